// The data operations of the connection: every method checks its pointers,
// takes the call lock, checks the vault and the location, writes its
// arguments after the operation code, reads the reply items into the
// caller's out places and ends with the login information refresh.
#include "webconnection/connection.h"

#include "webconnection/records.h"

#include "platform/comvalue.h"
#include "platform/hresult.h"

#include <QMap>
#include <QStringList>

namespace hs::lathewire {

namespace {

// These codes are handed to the request as the operation to run, so a value may not be renumbered
// or reused on this side alone. They are a separate series from the reply tags below: kOpAddBegin
// is 15 while its reply arrives as kTagAddBegin, 21.
constexpr std::int32_t kOpEnumObjects = 4;
constexpr std::int32_t kOpEnumChanges = 5;
constexpr std::int32_t kOpEnumVersions = 6;
constexpr std::int32_t kOpGet = 8;
constexpr std::int32_t kOpGetStrFile = 9;
constexpr std::int32_t kOpProjectPath = 10;
constexpr std::int32_t kOpAddBegin = 15;
constexpr std::int32_t kOpAddProcess = 16;
constexpr std::int32_t kOpAddEnd = 17;
constexpr std::int32_t kOpAddFolders = 18;
constexpr std::int32_t kOpLockBegin = 19;
constexpr std::int32_t kOpLockEnd = 20;
constexpr std::int32_t kOpDelete = 21;
constexpr std::int32_t kOpExists = 23;
constexpr std::int32_t kOpPutArchiveFile = 26;
constexpr std::int32_t kOpSecondOwn = 27;
constexpr std::int32_t kOpThirdOwn = 28;
constexpr std::int32_t kOpRegistryEntries = 36;
constexpr std::int32_t kOpRegistryValues = 37;
constexpr std::int32_t kOpAddNewFolder = 57;
constexpr std::int32_t kOpGetCards = 59;
constexpr std::int32_t kOpSearch = 60;

// Tags tell a reader which reply item it has been given. Most handlers return quietly on a tag
// they do not know, but the file transfer handler raises, so Get fails on a tag outside 10 to 13.
constexpr std::int32_t kTagObjects = 5;
constexpr std::int32_t kTagChanges = 6;
constexpr std::int32_t kTagVersions = 7;
constexpr std::int32_t kTagProjectPath = 9;
constexpr std::int32_t kTagFileInit = 10;
constexpr std::int32_t kTagFileStart = 11;
constexpr std::int32_t kTagFileData = 12;
constexpr std::int32_t kTagFileEnd = 13;
constexpr std::int32_t kTagAddBegin = 21;
constexpr std::int32_t kTagAddProcess = 22;
constexpr std::int32_t kTagAddEnd = 23;
constexpr std::int32_t kTagAddFolders = 24;
constexpr std::int32_t kTagLockObjects = 25;
constexpr std::int32_t kTagDelete = 26;
constexpr std::int32_t kTagExists = 28;
constexpr std::int32_t kTagRegistryEntries = 44;
constexpr std::int32_t kTagRegistryValues = 45;
constexpr std::int32_t kTagStrFile = 49;
constexpr std::int32_t kTagNewFolder = 63;
constexpr std::int32_t kTagCards = 64;
constexpr std::int32_t kTagSearch = 65;

const QString kCallbackFailed = QStringLiteral("Callback returned error");

std::uint32_t packedVersion(unsigned major, unsigned minor, unsigned build)
{
    // The parts are packed from high to low so that a plain unsigned comparison orders versions by
    // major, then minor, then build. Version 6.3.38 gives 0x06030026 and 6.3.61 gives 0x0603003D,
    // which is larger. Bits beyond a part's width are cut off: a build of 65536 would count as 0.
    return ((major & 0xFFu) << 24) | ((minor & 0xFFu) << 16) | (build & 0xFFFFu);
}

// A received array replaces the out place; a missing one leaves it.
void readArrayInto(ArgumentMarshaller &m, SafeArrayPtr *out)
{
    // The read comes before the test of the out place, so an array nobody wants is still taken
    // from the item and the next read starts at the right value. Process relies on this when its
    // last out place is null.
    SafeArrayPtr array;
    if (m.readSafeArray(&array) && out)
        *out = std::move(array);
}

} // namespace

// One file-transfer item handed to the caller's callback.
void deliverFileItem(std::int32_t tag, ArgumentMarshaller &m, WebRequest &request, IFileCmdCallback *callback)
{
    HRESULT hr = S_OK;
    switch (tag) {
    case kTagFileInit: {
        // The total is read only after the count, in wire order. Init is called whether or not the
        // reads succeed, and a value that was not read goes out as the 0 it was set to here.
        std::int32_t count = 0;
        std::int64_t total = 0;
        if (m.readInt32(&count))
            m.readInt64(&total);
        hr = callback->Init(ULONG(count), std::uint64_t(total));
        break;
    }
    case kTagFileStart: {
        Variant idOrPath;
        std::int64_t size = 0;
        double date = 0;
        // The three values stand in the order id or path, size, date, and the chain stops at the
        // first one that cannot be read. StartFile still runs then, with the starting values for
        // the rest.
        if (m.readVariant(&idOrPath) && m.readInt64(&size))
            m.readDouble(&date);
        hr = callback->StartFile(idOrPath, size, date);
        break;
    }
    case kTagFileData: {
        QByteArray bytes;
        m.readBlob(&bytes);
        // The pointer belongs to the local byte array, so the callback may use it only until
        // WriteData returns.
        hr = callback->WriteData(ULONG(bytes.size()), reinterpret_cast<const std::uint8_t *>(bytes.constData()));
        break;
    }
    case kTagFileEnd: {
        std::int32_t result = 0;
        m.readInt32(&result);
        hr = callback->EndFile(result);
        break;
    }
    default:
        // Raising ends the transfer on an unknown tag, because skipping an item could leave the
        // callback with an incomplete file it takes for a whole one.
        raise(E_INVALIDARG, QStringLiteral("An invalid file transfer item was returned."));
    }
    // A failure of the callback cancels the request with the callback's own code, so the caller of
    // the transfer gets back the error it reported itself.
    if (FAILED(hr))
        request.cancel(hr, kCallbackFailed);
}

namespace {

// The record type of the vault client library by name.
std::shared_ptr<const RecordInfo> apiRecord(const Guid &guid)
{
    // The library id and the numbers 1 and 0 are the ones registerVelmoraApiRecords registers its
    // table under; the two places must stay in step or the lookup no longer names the same
    // library.
    std::shared_ptr<const RecordInfo> info;
    const HRESULT hr = GetRecordInfoFromGuids(kVelmoraApiLibrary, 1, 0, 9, guid, &info);
    if (FAILED(hr))
        raise(hr, QStringLiteral("Couldn't get record info from guids."));
    return info;
}

// Each of these ids repeats the id of an entry in the table of registerVelmoraApiRecords. A change
// on one side alone would make apiRecord ask for a type the table does not hold.
constexpr Guid kAddEndIn = Guid::literal("{FD3CB8C8-D36C-40DD-BEC9-D97C0FCEBFC8}");
constexpr Guid kOldAddEndIn = Guid::literal("{8E8D87CE-3723-4F03-8DBE-8C338A405D22}");
constexpr Guid kOldAddEndIn2 = Guid::literal("{D288302D-915C-4A16-89CC-ADB7D1525436}");
constexpr Guid kOldAddEndIn3 = Guid::literal("{16A3388B-91BB-4FF6-95E4-F15FBDBA9173}");
constexpr Guid kAddProcessOut = Guid::literal("{BEA3BB57-F54B-4086-8530-B485790D6099}");
constexpr Guid kDefaultValue = Guid::literal("{78093660-45CA-44C9-93BA-221860FA6D08}");
constexpr Guid kDefaultValueOld = Guid::literal("{D3403DFA-924E-47F7-95FF-9FD701E334E4}");
constexpr Guid kDefaultValueValue = Guid::literal("{84551B39-B057-4C9B-A410-184C45A29B99}");

// The records of an array (a null or empty array: none).
const std::vector<Record> &recordsOf(const ArrayValue *array)
{
    // The function returns a reference, so the empty result needs an object that outlives the
    // call. An array of another element type also counts as having no records. Any other result
    // points into the given array, which must stay alive while the records are used.
    static const std::vector<Record> none;
    if (!array || array->elementType() != VT_RECORD)
        return none;
    return array->recordElements();
}

// An array field of a record (false when the field holds no array).
bool arrayField(const Record &record, QStringView name, ArrayValue *out) { return record.value(name).toArray(out); }

// DefaultValue records to DefaultValueOld: the value of the first
// configuration only. A null array stays null.
Variant defaultValuesToOld(const Variant &field)
{
    ArrayValue values;
    // Two kinds of missing value are kept apart: an empty field stays empty, and any other field
    // without an array becomes a null array of records.
    if (!field.toArray(&values))
        return field.vt() == VT_EMPTY ? Variant() : Variant::fromNullArray(VT_RECORD);
    const auto info = apiRecord(kDefaultValueOld);
    std::vector<Record> converted;
    for (const Record &value : recordsOf(&values)) {
        Record old(info);
        // These five fields have the same name in both record types and are copied as they are.
        // The old type has no mbWritesAllCfgs field, so that flag is dropped here.
        for (const char *name : {"mlVariableID", "mlSerialNumberID", "mlCardID", "mlControlID", "mlSerialType"})
            old.putField(QString::fromLatin1(name), value.value(QString::fromLatin1(name)));
        BStr serialData;
        value.value(u"moSerialData").toBStr(&serialData);
        old.putField(u"moSerialData", Variant::fromBStr(serialData));
        // The array is declared inside the loop, so each record starts with an empty one and no
        // value of the previous record can leak into this one. It also has to outlive the
        // reference that recordsOf returns.
        ArrayValue configs;
        BStr first;
        if (arrayField(value, u"moValues", &configs) && !recordsOf(&configs).empty())
            recordsOf(&configs).front().value(u"mbsValue").toBStr(&first);
        // With the values ("Default", "A") and ("Large", "B") the old record carries "A" and both
        // configuration names are lost. Without any values the field is still written, from a
        // string that was never filled.
        old.putField(u"moValue", Variant::fromBStr(first));
        converted.push_back(std::move(old));
    }
    return Variant::fromArray(ArrayValue::records(info, std::move(converted)));
}

// The configuration names of every item of an AddProcessIn array, for
// servers that answer with one value per default value.
QMap<std::int32_t, QStringList> configNamesByItem(const ArrayValue *items)
{
    QMap<std::int32_t, QStringList> names;
    for (const Record &item : recordsOf(items)) {
        std::int32_t id = 0;
        item.value(u"mlItemID").toInt32(&id);
        ArrayValue configs;
        QStringList list;
        if (arrayField(item, u"mpoConfigs", &configs)) {
            // The record table declares mpoConfigs as an array of records, so the element type is
            // tested before the strings are read. A caller that passes configuration records to an
            // older server gets E_INVALIDARG before anything is sent.
            if (configs.elementType() != VT_BSTR)
                raise(E_INVALIDARG, QStringLiteral("The configurations of an item must be strings for this server."));
            for (const BStr &s : configs.stringElements())
                list << s.toString();
        }
        // An item without a configuration array is entered with an empty list, which
        // processOutFromOld treats differently from an id it cannot find. If two items share an
        // id, the later one replaces the earlier.
        names.insert(id, list);
    }
    return names;
}

// AddProcessOutOld records to AddProcessOut: every old default value gets
// one value per configuration of its item.
SafeArrayPtr processOutFromOld(const ArrayValue &old, const QMap<std::int32_t, QStringList> &names)
{
    // The three record types are looked up once, ahead of the loops: one for the items, one for
    // their default values and one for the pairs of configuration and value inside those.
    const auto outInfo = apiRecord(kAddProcessOut);
    const auto valueInfo = apiRecord(kDefaultValue);
    const auto pairInfo = apiRecord(kDefaultValueValue);
    std::vector<Record> converted;
    for (const Record &element : recordsOf(&old)) {
        Record out(outInfo);
        std::int32_t id = 0;
        element.value(u"mlItemID").toInt32(&id);
        out.putField(u"mlItemID", Variant::fromI4(id));
        ArrayValue errors;
        // The error list is required, and an empty list of numbers passes. The default values
        // further down are optional: an item without them keeps that field unset.
        if (!arrayField(element, u"mpoUniqueErrors", &errors) || errors.elementType() != VT_I4)
            raise(E_INVALIDARG, QStringLiteral("The unique errors of an added item are not numbers."));
        out.putField(u"mpoUniqueErrors", Variant::fromArray(errors));
        ArrayValue oldValues;
        if (arrayField(element, u"mpoDefaultValues", &oldValues)) {
            // If item 7 was sent with "Default" and "Large" and the server answers "A", the new
            // value holds the pairs ("Default", "A") and ("Large", "A"). An id that was not in the
            // request gets one pair with a null configuration name, while an item known to have no
            // configurations gets no pairs at all.
            const QStringList configs = names.contains(id) ? names.value(id) : QStringList {QString()};
            std::vector<Record> values;
            for (const Record &o : recordsOf(&oldValues)) {
                Record v(valueInfo);
                for (const char *name :
                     {"mlVariableID", "mlSerialNumberID", "mlCardID", "mlControlID", "mlSerialType", "moSerialData"})
                    v.putField(QString::fromLatin1(name), o.value(QString::fromLatin1(name)));
                // The old record has no such flag. It is set to true because the single old value
                // is repeated for all configurations of the item.
                v.putField(u"mbWritesAllCfgs", Variant::fromBool(true));
                BStr text;
                o.value(u"moValue").toBStr(&text);
                std::vector<Record> pairs;
                for (const QString &config : configs) {
                    Record pair(pairInfo);
                    pair.putField(u"mbsConfig", Variant::fromString(config));
                    pair.putField(u"mbsValue", Variant::fromBStr(text));
                    pairs.push_back(std::move(pair));
                }
                v.putField(u"moValues", Variant::fromArray(ArrayValue::records(pairInfo, std::move(pairs))));
                values.push_back(std::move(v));
            }
            out.putField(u"mpoDefaultValues", Variant::fromArray(ArrayValue::records(valueInfo, std::move(values))));
        }
        converted.push_back(std::move(out));
    }
    // The result has the newer item type, so callers of Process see one record form whatever the
    // server's version is.
    return std::make_shared<ArrayValue>(ArrayValue::records(outInfo, std::move(converted)));
}

// A string array of the caller's, or an empty one for none.
ArrayValue stringsOrEmpty(const ArrayValue *array)
{
    if (array)
        return *array;
    return ArrayValue::strings({});
}

} // namespace

// The bound is inclusive: a server of exactly the given version passes. The comparison holds only
// while serverVersion() returns a number packed the way packedVersion packs it.
bool CVelmoraLathewire::versionAtLeast(unsigned major, unsigned minor, unsigned build) const
{
    return serverVersion() >= packedVersion(major, minor, build);
}

// Called at the end of an operation, but it asks for the login information only while the cached
// user name is empty, as it is after loginAgain has cleared the cache. A failure is raised, so an
// operation whose own request succeeded can still report an error from here.
void CVelmoraLathewire::refreshLoginInfo()
{
    if (!m_loginCache.moUsername.isEmpty())
        return;
    m_loginCache = LoginOut();
    // The answer goes to a local first. If the call fails, the cache stays empty and the next
    // operation tries again.
    LoginOut fresh;
    const HRESULT hr = GetLoginInfo(&fresh);
    if (FAILED(hr)) {
        ComPtr<IErrorInfo> info;
        // An error object left by the failed call is passed on with the code because it carries
        // more detail than the general message below. GetErrorInfo also removes it from the
        // thread, so it cannot be taken for the error of a later call.
        if (GetErrorInfo(0, info.put()) == S_OK && info)
            throw ComError(hr, info);
        raise(hr, QStringLiteral("Failed to get login info for logged in user."));
    }
    m_loginCache = fresh;
}

// The common path of the HRESULT operations: the writer puts the arguments into the request, run
// hands each reply item to the handler, and guarded turns what is raised on the way into the
// returned code. The writer and the handlers may therefore raise freely. They capture the caller's
// arguments by reference, so they must not be kept after this returns.
HRESULT CVelmoraLathewire::remote(std::int32_t operation, bool pack, const WebRequest::Writer &writer,
                                  const std::function<void(std::int32_t, ArgumentMarshaller &, WebRequest &)> &items,
                                  bool refresh)
{
    // The mutex has to be a recursive one: Process already holds it when it arrives here through
    // processOnce.
    std::lock_guard lock(m_callLock);
    return guarded([&]() -> HRESULT {
        // This gives the same code as a session the server has ended. Process tells the two apart
        // by looking at m_vault itself, and logs in again only when a vault is set.
        if (m_vault.isNull())
            return E_VONK_NOT_LOGGED_IN;
        if (!m_soap)
            return E_VONK_NOT_INITIALIZED;
        HRESULT hr = S_OK;
        {
            // The inner block ends the request's lifetime before the login refresh, which may need
            // a call of its own.
            WebRequest request(m_worker, *m_soap, &m_lastCancelled, pack, false);
            hr = request.run(operation, writer, [&](std::int32_t tag, ArgumentMarshaller &m) {
                // An operation that expects no reply items passes a null handler, and items that
                // arrive anyway are dropped.
                if (items)
                    items(tag, m, request);
            });
        }
        // The refresh also runs when run returned a failure code; it is skipped when something was
        // raised. A failure of the refresh takes the place of hr.
        if (refresh)
            refreshLoginInfo();
        return hr;
    });
}

// ---------------------------------------------------------------------------
// The vault client interface

HRESULT CVelmoraLathewire::EnumObjects(LONG lProjectID, const BStr &oProjectPath, ULONG ulFlags,
                                       const ArrayValue *poLocalItems, SafeArrayPtr *ppoObjects)
{
    // Only the out place is required. The local items may be null and are handed to the marshaller
    // as they are.
    if (!ppoObjects)
        return E_POINTER;
    return remote(
        kOpEnumObjects, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(lProjectID);
            m.writeString(oProjectPath);
            // The cast keeps the bit pattern, so a flag in the top bit travels as a negative
            // number: 0x80000000 becomes -2147483648.
            m.writeInt32(std::int32_t(ulFlags));
            m.writeSafeArray(poLocalItems);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kTagObjects)
                readArrayInto(m, ppoObjects);
        });
}

HRESULT CVelmoraLathewire::EnumChanges(LONG lProjectID, SafeArrayPtr *ppoAdded, SafeArrayPtr *ppoChanged,
                                       SafeArrayPtr *ppoRemoved)
{
    if (!ppoAdded || !ppoChanged || !ppoRemoved)
        return E_POINTER;
    return remote(
        kOpEnumChanges, false, [&](ArgumentMarshaller &m) { m.writeInt32(lProjectID); },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagChanges)
                return;
            // All three arrays come in one item and carry nothing that tells them apart. The order
            // added, changed, removed is the only thing that puts them in the right out places.
            readArrayInto(m, ppoAdded);
            readArrayInto(m, ppoChanged);
            readArrayInto(m, ppoRemoved);
        });
}

HRESULT CVelmoraLathewire::EnumVersions(LONG lProjectID, LONG lDocumentID, SafeArrayPtr *ppoVersions)
{
    if (!ppoVersions)
        return E_POINTER;
    return remote(
        kOpEnumVersions, false,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(lProjectID);
            m.writeInt32(lDocumentID);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kTagVersions)
                readArrayInto(m, ppoVersions);
        });
}

HRESULT CVelmoraLathewire::Get(LONG eFileType, const ArrayValue *poDocuments, IFileCmdCallback *poCallback)
{
    if (!poDocuments || !poCallback)
        return E_POINTER;
    return remote(
        kOpGet, false,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(eFileType);
            m.writeSafeArray(poDocuments);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &request) {
            // No tag is filtered out here: the caller's callback receives the files piece by
            // piece, and deliverFileItem decides what is valid.
            deliverFileItem(tag, m, request, poCallback);
        });
}

HRESULT CVelmoraLathewire::GetStrFile(const BStr &oFile, const BStr &oLanguage, IUnknown *poDst)
{
    // The destination is checked before anything is sent, so that the blob
    // never has nowhere to go.
    if (!poDst)
        return E_POINTER;
    ComPtr<ISequentialStream> destination;
    const HRESULT qi = poDst->QueryInterface(ISequentialStream::iid, destination.putVoid());
    if (FAILED(qi))
        return qi;
    return remote(
        kOpGetStrFile, false,
        [&](ArgumentMarshaller &m) {
            m.writeString(oFile);
            m.writeString(oLanguage);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &request) {
            if (tag != kTagStrFile)
                return;
            QByteArray bytes;
            if (!m.readBlob(&bytes))
                return;
            const char *p = bytes.constData();
            qsizetype left = bytes.size();
            // A stream may take fewer bytes than it was offered, so the rest is offered again. If
            // the first write takes 4 of 10 bytes, the next starts at byte 4 with 6 left. An empty
            // blob leads to no write at all.
            while (left > 0) {
                ULONG written = 0;
                // The piece is limited to 1 << 30 bytes so that the length fits into a ULONG even
                // when the blob's size does not.
                const HRESULT hr = destination->Write(p, ULONG(std::min<qsizetype>(left, 1 << 30)), &written);
                // A destination that fails or takes nothing ends the call
                // instead of looping for ever.
                if (FAILED(hr) || written == 0)
                    request.cancel(FAILED(hr) ? hr : E_FAIL,
                                   QStringLiteral("Failed to write the string file to the destination stream."));
                // The loop depends on cancel not returning: with nothing written, neither the
                // pointer nor the remaining size would change.
                p += written;
                left -= qsizetype(written);
            }
        });
}

HRESULT CVelmoraLathewire::get_ProjectPath(LONG lProjectID, BStr *poPath)
{
    if (!poPath)
        return E_POINTER;
    return remote(
        kOpProjectPath, false, [&](ArgumentMarshaller &m) { m.writeInt32(lProjectID); },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kTagProjectPath) {
                BStr path;
                if (m.readString(&path))
                    *poPath = path;
            }
        });
}

// ---------------------------------------------------------------------------
// Adding

HRESULT CVelmoraLathewire::Begin(LONG lTargetProjectID, const ArrayValue *poItems, SafeArrayPtr *ppoData,
                                 SafeArrayPtr *ppoAttribExtMap)
{
    if (!poItems || !ppoData || !ppoAttribExtMap)
        return E_POINTER;
    return remote(
        kOpAddBegin, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(lTargetProjectID);
            m.writeSafeArray(poItems);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagAddBegin)
                return;
            // The item data comes first and the attribute map second, both in the same item. An
            // array that is missing leaves the caller's out place as it was.
            readArrayInto(m, ppoData);
            readArrayInto(m, ppoAttribExtMap);
        });
}

HRESULT CVelmoraLathewire::processOnce(const ArrayValue *poIn, SafeArrayPtr *ppoOut, SafeArrayPtr *ppoSn,
                                       SafeArrayPtr *ppoSerNoValues)
{
    // Servers before 9.0 answer with one value per default value; the
    // configuration names to spread it over come from the request.
    const bool oldAnswer = !versionAtLeast(9, 0, 0);
    QMap<std::int32_t, QStringList> names;
    if (oldAnswer) {
        // The names are collected before remote is entered, so this step needs a guard of its own
        // to turn a raised error into a code. A request that cannot be converted later is refused
        // here, before it is sent.
        const HRESULT hr = guarded([&] {
            names = configNamesByItem(poIn);
            return S_OK;
        });
        if (FAILED(hr))
            return hr;
    }
    // A server from version 8.0 on sends a third array with the serial number values. For an older
    // one it is not read, and the caller's place for it stays unchanged.
    const bool serialValues = versionAtLeast(8, 0, 0);
    return remote(
        kOpAddProcess, true, [&](ArgumentMarshaller &m) { m.writeSafeArray(poIn); },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagAddProcess)
                return;
            SafeArrayPtr out;
            // The null test is needed because an old answer may hold a null array, which is passed
            // on as null instead of being dereferenced for the conversion.
            if (m.readSafeArray(&out))
                *ppoOut = oldAnswer && out ? processOutFromOld(*out, names) : out;
            readArrayInto(m, ppoSn);
            if (serialValues)
                readArrayInto(m, ppoSerNoValues);
        });
}

HRESULT CVelmoraLathewire::Process(const ArrayValue *poIn, SafeArrayPtr *ppoOut, SafeArrayPtr *ppoSn,
                                   SafeArrayPtr *ppoSerNoValues)
{
    // The place for the serial number values is not checked, since a null one is accepted further
    // down.
    if (!poIn || !ppoOut || !ppoSn)
        return E_POINTER;
    // Held over both tries and the login between them, so that no call from another thread can
    // slip in while the session is being replaced.
    std::lock_guard lock(m_callLock);
    HRESULT hr = processOnce(poIn, ppoOut, ppoSn, ppoSerNoValues);
    // A second try makes sense only if the session was lost, a vault is still set and there is
    // stored login data to use. In all other cases the first result stands.
    if (hr != E_VONK_NOT_LOGGED_IN || m_vault.isNull() || m_loginCopy.moUsername.isEmpty())
        return hr;
    // The server's session is gone: log in again with the stored login data
    // and try once more.
    const HRESULT login = loginAgain();
    if (FAILED(login))
        return login;
    // The whole step is repeated, including the version tests and the collecting of names. If the
    // session is missing again, that code goes to the caller and there is no third try.
    return processOnce(poIn, ppoOut, ppoSn, ppoSerNoValues);
}

HRESULT CVelmoraLathewire::loginAgain()
{
    // Cleared before the login, so that data of the ended session does not remain if the login
    // fails, and refreshLoginInfo will fetch it again while the user name is empty.
    m_loginCache = LoginOut();
    LoginIn copy = m_loginCopy;
    LoginOut out;
    const HRESULT login = Login(copy, &out);
    QString password = copy.moPassword.toString();
    copy.moPassword = BStr();
    wipe(password);
    return login;
}

std::shared_ptr<ArrayValue> CVelmoraLathewire::addEndRecordsFor(const ArrayValue &items, std::uint32_t version)
{
    // This undoes packedVersion: 0x06030026 gives major 6 and minor 3. The build plays no part in
    // choosing the record type.
    const unsigned major = version >> 24;
    const unsigned minor = (version >> 16) & 0xFF;
    // Null means that no conversion is needed, and End then sends the caller's own array.
    if (major >= 10)
        return nullptr;
    Guid target;
    bool thumbnail = true;
    bool oldValues = true;
    if (major == 9) {
        // The ninth version's record declares its default values with the
        // newer type: they go as the caller gave them.
        target = kOldAddEndIn3;
        oldValues = false;
    } else if (major > 6 || (major == 6 && minor >= 3)) {
        // Versions 6.3 up to the last 8.x take this form. Its field list in the record table
        // equals that of the ninth version's type; the difference lies in the id and in the older
        // default values put into it.
        target = kOldAddEndIn2;
    } else {
        target = kOldAddEndIn;
        // The oldest type has no thumbnail field, so the copy below must leave it out. A server of
        // version 6.2 ends up here, one of 6.3 does not.
        thumbnail = false;
    }
    const auto info = apiRecord(target);
    std::vector<Record> converted;
    for (const Record &item : recordsOf(&items)) {
        Record old(info);
        // The fields are copied one by one because the types differ in what they declare. The
        // document flag of the newest type is in none of the older ones and is not carried over.
        old.putField(u"mlItemID", item.value(u"mlItemID"));
        old.putField(u"moDstFileDate", item.value(u"moDstFileDate"));
        old.putField(u"mlDstFileSize", item.value(u"mlDstFileSize"));
        BStr name;
        item.value(u"moProjectName").toBStr(&name);
        old.putField(u"moProjectName", Variant::fromBStr(name));
        old.putField(u"mpoFile", item.value(u"mpoFile"));
        if (thumbnail)
            old.putField(u"mpoThumbStream", item.value(u"mpoThumbStream"));
        old.putField(u"mpoSerials", item.value(u"mpoSerials"));
        old.putField(u"mpoDefValues",
                     oldValues ? defaultValuesToOld(item.value(u"mpoDefValues")) : item.value(u"mpoDefValues"));
        converted.push_back(std::move(old));
    }
    return std::make_shared<ArrayValue>(ArrayValue::records(info, std::move(converted)));
}

HRESULT CVelmoraLathewire::End(const ArrayValue *poItems, SafeArrayPtr *ppoFailures)
{
    if (!poItems || !ppoFailures)
        return E_POINTER;
    return remote(
        kOpAddEnd, true,
        [&](ArgumentMarshaller &m) {
            // The records go in the form the server's version knows; the
            // contents of their streams follow the array.
            const std::shared_ptr<ArrayValue> older = addEndRecordsFor(*poItems, serverVersion());
            // The local pointer keeps the converted array alive while it is written. The caller's
            // array is left unchanged in both cases.
            m.writeSafeArray(older ? older.get() : poItems);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kTagAddEnd)
                readArrayInto(m, ppoFailures);
        });
}

HRESULT CVelmoraLathewire::AddFolders(LONG lTargetProjectID, const ArrayValue *poItems, SafeArrayPtr *ppoData)
{
    if (!poItems || !ppoData)
        return E_POINTER;
    return remote(
        kOpAddFolders, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(lTargetProjectID);
            m.writeSafeArray(poItems);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kTagAddFolders)
                readArrayInto(m, ppoData);
        });
}

HRESULT CVelmoraLathewire::AddNewFolder(LONG lParentProjectID, const BStr &bsBasename, const ArrayValue *poLocalItems,
                                        BStr *pbsNewName, LONG *plNewID)
{
    // The version is tested ahead of the pointers, so an old server gives the version mismatch
    // even if an out place is null.
    if (!versionAtLeast(6, 3, 38))
        return E_VONK_PROGRAM_VERSION_MISMATCH;
    if (!pbsNewName || !plNewID)
        return E_POINTER;
    return remote(
        kOpAddNewFolder, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(lParentProjectID);
            m.writeString(bsBasename);
            // The array has to be a named local because its address is passed on. A null from the
            // caller becomes an array of no strings, so an array is written in either case.
            const ArrayValue items = stringsOrEmpty(poLocalItems);
            m.writeSafeArray(&items, VT_BSTR);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagNewFolder)
                return;
            BStr name;
            if (!m.readString(&name))
                return;
            *pbsNewName = name;
            // The name has already been handed over at this point. If the id cannot be read, the
            // caller keeps the new name together with its own old id.
            std::int32_t id = 0;
            if (m.readInt32(&id))
                *plNewID = id;
        });
}

// ---------------------------------------------------------------------------
// Locking, deleting, cards, existence, search

HRESULT CVelmoraLathewire::Begin(const ArrayValue *poDocuments, IFileCmdCallback *poCallback, SafeArrayPtr *ppoObjects)
{
    if (!poDocuments || !poCallback || !ppoObjects)
        return E_POINTER;
    return remote(
        kOpLockBegin, true, [&](ArgumentMarshaller &m) { m.writeSafeArray(poDocuments); },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &request) {
            // One reply mixes two things: the array of locked objects and the file contents.
            // Everything that is not the array goes to the file handler, which raises on tags it
            // does not know.
            if (tag == kTagLockObjects)
                readArrayInto(m, ppoObjects);
            else
                deliverFileItem(tag, m, request, poCallback);
        });
}

// Nothing is written after the operation code and no reply items are expected, so both functions
// are null.
HRESULT CVelmoraLathewire::End() { return remote(kOpLockEnd, false, nullptr, nullptr); }

HRESULT CVelmoraLathewire::Delete(const ArrayValue *poItems, DeleteOut *poOut)
{
    if (!poItems || !poOut)
        return E_POINTER;
    return remote(
        kOpDelete, true, [&](ArgumentMarshaller &m) { m.writeSafeArray(poItems); },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagDelete)
                return;
            // The five arrays are read in the order in which the DeleteOut record declares its
            // fields. One that is missing leaves the caller's field as it was, so a reused
            // structure can keep older contents.
            readArrayInto(m, &poOut->moErrors);
            readArrayInto(m, &poOut->moLockInfo);
            readArrayInto(m, &poOut->moParentMapping);
            readArrayInto(m, &poOut->moDocuments);
            readArrayInto(m, &poOut->moProjects);
        });
}

HRESULT CVelmoraLathewire::GetCards(LONG eCardType, SafeArrayPtr *ppoData)
{
    // The version bounds differ between operations: a server of 6.3.38 can add a new folder but is
    // refused here, and 6.3.67 is needed for a search.
    if (!versionAtLeast(6, 3, 61))
        return E_VONK_PROGRAM_VERSION_MISMATCH;
    if (!ppoData)
        return E_POINTER;
    return remote(
        kOpGetCards, false, [&](ArgumentMarshaller &m) { m.writeInt32(eCardType); },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kTagCards)
                readArrayInto(m, ppoData);
        });
}

HRESULT CVelmoraLathewire::Exists(const ArrayValue *poItemsIn, SafeArrayPtr *ppoItemsOut)
{
    if (!ppoItemsOut)
        return E_POINTER;
    return remote(
        kOpExists, true, [&](ArgumentMarshaller &m) { m.writeSafeArray(poItemsIn); },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kTagExists)
                readArrayInto(m, ppoItemsOut);
        });
}

HRESULT CVelmoraLathewire::Search(const ArrayValue *poSearchCriteria, LONG lSearchRootFolderID, LONG lMaxResults,
                                  VARIANT_BOOL *pbMoreResults, SafeArrayPtr *ppoObjects)
{
    if (!versionAtLeast(6, 3, 67))
        return E_VONK_PROGRAM_VERSION_MISMATCH;
    if (!poSearchCriteria || !pbMoreResults || !ppoObjects)
        return E_POINTER;
    return remote(
        kOpSearch, true,
        [&](ArgumentMarshaller &m) {
            m.writeSafeArray(poSearchCriteria);
            m.writeInt32(lSearchRootFolderID);
            m.writeInt32(lMaxResults);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagSearch)
                return;
            // The flag stands before the array. Without it the array is not read either, and both
            // out places stay unchanged. The 16 bits are passed on as they came, so a true value
            // keeps its VARIANT_BOOL form.
            std::int16_t more = 0;
            if (!m.readInt16(&more))
                return;
            *pbMoreResults = more;
            readArrayInto(m, ppoObjects);
        });
}

HRESULT CVelmoraLathewire::PutArchiveFile(LONG first, LONG second, IUnknown *object)
{
    return remote(
        kOpPutArchiveFile, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(first);
            m.writeInt32(second);
            // A null object is treated like one without the interface and gives the same error.
            // The pointer holds its own reference until sendStream has returned. The cast further
            // down requires that the marshaller's interface object really is the WebRequest.
            ComPtr<IStream> stream;
            const HRESULT hr = object ? object->QueryInterface(IStream::iid, stream.putVoid()) : E_NOINTERFACE;
            if (hr == E_NOINTERFACE)
                raise(E_NOINTERFACE, QStringLiteral("Failed to get IStream interface in PutArchiveFile request."));
            if (FAILED(hr))
                raise(hr, QStringLiteral("Failed to get IStream interface in PutArchiveFile request."));
            // The writer is given the request through the interface marshaller.
            static_cast<WebRequest *>(m.interfaces())->sendStream(stream.get(), false);
        },
        nullptr);
}

HRESULT CVelmoraLathewire::SecondOwnOperation(LONG first, LONG second)
{
    return remote(
        kOpSecondOwn, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(first);
            m.writeInt32(second);
        },
        nullptr);
}

HRESULT CVelmoraLathewire::ThirdOwnOperation(LONG first, LONG second)
{
    return remote(
        kOpThirdOwn, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(first);
            m.writeInt32(second);
        },
        nullptr);
}

// ---------------------------------------------------------------------------
// The file format registry: its methods raise instead of returning.

void CVelmoraLathewire::readRegistry(std::int32_t operation,
                                     const std::function<void(std::int32_t, ArgumentMarshaller &)> &items)
{
    std::lock_guard lock(m_callLock);
    // The same two conditions as in remote, but thrown, because there is no guard here to turn
    // them into codes. The login refresh is not part of this path either.
    if (m_vault.isNull())
        throw ComError(E_VONK_NOT_LOGGED_IN);
    if (!m_soap)
        raise(E_VONK_NOT_INITIALIZED, QStringLiteral("Unininitilaized call in VelmoraLathewire."));
    WebRequest request(m_worker, *m_soap, &m_lastCancelled, false, false);
    request.run(operation, nullptr, items);
}

void CVelmoraLathewire::ReadRegistryEntries(std::vector<std::shared_ptr<FileFmtRegistryEntry>> &entries)
{
    // Kept in a variable because both tries below use it. Entries are appended, so what the
    // caller's vector already holds stays in front.
    const auto items = [&](std::int32_t tag, ArgumentMarshaller &m) {
        if (tag != kTagRegistryEntries)
            return;
        std::int32_t count = 0;
        if (!m.readInt32(&count))
            return;
        for (std::int32_t i = 0; i < count; ++i) {
            auto entry = std::make_shared<FileFmtRegistryEntry>();
            BStr name, data;
            // The three reads follow the wire order and stop at the first failure, since the
            // position of the next entry is then unknown. Entries completed before that remain in
            // the list. A count of zero or less adds nothing.
            if (!m.readGuid(&entry->moID) || !m.readString(&name) || !m.readString(&data))
                return;
            entry->moName = name.toString();
            entry->moData = data.toString();
            entries.push_back(std::move(entry));
        }
    };
    std::lock_guard lock(m_callLock);
    try {
        readRegistry(kOpRegistryEntries, items);
        return;
    } catch (const ComError &e) {
        // The same test as in Process, made on the thrown error. Anything else is thrown on
        // unchanged.
        if (e.error() != E_VONK_NOT_LOGGED_IN || m_vault.isNull() || m_loginCopy.moUsername.isEmpty())
            throw;
    }
    // The server's session ended: one new login, then once more.
    if (FAILED(loginAgain()))
        throw ComError(E_VONK_NOT_LOGGED_IN);
    // This stands outside the try block, so an error of the second read goes straight to the
    // caller. A login that fails is reported as not logged in, whereas Process returns the login's
    // own code.
    readRegistry(kOpRegistryEntries, items);
}

void CVelmoraLathewire::ReadRegistryValues(std::vector<FileFmtRegistryValue> &values)
{
    // There is no second login here: a lost session reaches the caller as the raised error.
    readRegistry(kOpRegistryValues, [&](std::int32_t tag, ArgumentMarshaller &m) {
        if (tag != kTagRegistryValues)
            return;
        std::int32_t count = 0;
        if (!m.readInt32(&count))
            return;
        for (std::int32_t i = 0; i < count; ++i) {
            FileFmtRegistryValue value;
            BStr key, name;
            // Key, name and number are read in this order, and a value is appended only when all
            // three were there.
            if (!m.readString(&key) || !m.readString(&name) || !m.readInt32(&value.mlValue))
                return;
            value.moKey = key.toString();
            value.moName = name.toString();
            values.push_back(std::move(value));
        }
    });
}

void CVelmoraLathewire::GetNumbers(std::int32_t *first, std::int32_t *second)
{
    // No server call is made: both results are -1, and a null place is skipped.
    if (first)
        *first = -1;
    if (second)
        *second = -1;
}

} // namespace hs::lathewire
