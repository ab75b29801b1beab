// The unlock (check-in) operations of the connection. An unlock tree reply
// builds, through the caller's callback, a tree of child file objects that
// the server numbers; later items of the same reply name them as parents or
// set their local versions. The other operations send the caller's records
// as record values and read the server's answer back into the caller's
// places. Servers older than the record forms of the caller get the older
// forms where this connection knows them.
#include "webconnection/connection.h"
#include "webconnection/records.h"

#include "platform/comvalue.h"
#include "platform/hresult.h"

#include <functional>
#include <map>
#include <mutex>

namespace hs::lathewire {

namespace {

constexpr std::int32_t kOpReadUnlockTree = 24;
constexpr std::int32_t kOpUnlock = 25;
constexpr std::int32_t kOpUnlockFile = 29;
constexpr std::int32_t kOpUpdateFile = 30;
constexpr std::int32_t kOpSetFileRecord = 31;
constexpr std::int32_t kOpResolveItems = 32;
constexpr std::int32_t kOpListUnlockItems = 33;
constexpr std::int32_t kOpSubmitItems = 34;
constexpr std::int32_t kOpGetItemText = 56;
constexpr std::int32_t kOpCheckItems2 = 65;

constexpr std::int32_t kTagUnlock = 30;
constexpr std::int32_t kTagUnlockFile = 31;
constexpr std::int32_t kTagUpdateFile = 32;
constexpr std::int32_t kTagResolve = 33;
constexpr std::int32_t kUnlockTagListItems = 34;
constexpr std::int32_t kTagChildFile = 54;
constexpr std::int32_t kTagLocalChildFile = 55;
constexpr std::int32_t kTagAddSelection = 56;
constexpr std::int32_t kTagAddPath = 57;
constexpr std::int32_t kTagLocalVersion = 58;
constexpr std::int32_t kUnlockTagItemText = 62;
constexpr std::int32_t kUnlockTagItemArray = 69;
constexpr std::int32_t kTagCheck = 72;

constexpr Guid kUnlockFirstVersion = Guid::literal("{C325B538-6662-4E3E-A28B-0BC86B520FB3}");

constexpr std::uint32_t kVersion7_4 = 0x0704'0000u;
constexpr std::uint32_t kVersion8 = 0x0800'0000u;
constexpr std::uint32_t kVersion9 = 0x0900'0000u;
constexpr std::uint32_t kVersion9_4 = 0x0904'0000u;
constexpr std::uint32_t kVersion10 = 0x0A00'0000u;

std::shared_ptr<const RecordInfo> unlockType(const Guid &guid)
{
    registerUnlockRecords();
    std::shared_ptr<const RecordInfo> info;
    const HRESULT hr = GetRecordInfoFromGuids(kUnlockLibrary, 1, 0, 9, guid, &info);
    if (FAILED(hr))
        raise(hr, QStringLiteral("Couldn't get record info from guids."));
    return info;
}

// The zero value of a field type (what a field the source lacks gets).
Variant zeroOf(VARTYPE vt)
{
    switch (vt) {
    case VT_I4:
        return Variant::fromI4(0);
    case VT_I8:
        return Variant::fromI8(0);
    case VT_R8:
        return Variant::fromR8(0);
    case VT_BSTR:
        return Variant::fromBStr(BStr());
    default:
        return Variant();
    }
}

// A new record of `target` whose fields come from the source's fields at
// the given indexes (-1: the zero of the field's type); a field the source
// lacks is zero too.
Record fromFields(const Record &source, const Guid &target, const std::vector<int> &indexes)
{
    const std::shared_ptr<const RecordInfo> info = unlockType(target);
    Record out(info);
    for (size_t i = 0; i < info->fields.size(); ++i) {
        const int from = i < indexes.size() ? indexes[i] : -1;
        const VARTYPE vt = info->fields[i].vt;
        if (from < 0 || size_t(from) >= source.fieldCount() || source.field(size_t(from)).vt() == VT_EMPTY) {
            out.setField(i, zeroOf(vt));
            continue;
        }
        Variant v = source.field(size_t(from));
        // A narrower integer of an older form widens to the newer field.
        std::int64_t wide = 0;
        if (vt == VT_I8 && v.vt() == VT_I4 && v.toInt64(&wide))
            v = Variant::fromI8(wide);
        // An older form's 32-bit field takes the low half of a wider one.
        if (vt == VT_I4 && v.vt() == VT_I8 && v.toInt64(&wide))
            v = Variant::fromI4(std::int32_t(wide));
        out.setField(i, std::move(v));
    }
    return out;
}

std::vector<int> firstFields(int count)
{
    std::vector<int> indexes;
    for (int i = 0; i < count; ++i)
        indexes.push_back(i);
    return indexes;
}

// A child file record as the server's version sends it, as the newest form
// (from 9.0 as it came; the version 8 form lacks the fourth field and has a
// 32-bit sixth; the version 7 form also lacks the last two, which become 1
// and 0).
Record childFileRecord(const Record &received, std::uint32_t version)
{
    if (version >= kVersion9)
        return received;
    std::vector<int> indexes = {0, 1, 2, -1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    if (version >= kVersion8)
        return fromFields(received, kUnlockFileDataRecord, indexes);
    indexes.resize(16);
    Record out = fromFields(received, kUnlockFileDataRecord, indexes);
    out.setField(16, Variant::fromI4(1));
    out.setField(17, Variant::fromI4(0));
    return out;
}

// An unlock item of the older 8-byte form: its first two numbers.
Record olderUnlockItem(const Record &item) { return fromFields(item, kUnlockItemOldRecord, {0, 1}); }

// A received array of records, each converted by `convert`, replaces the
// place; a missing one leaves it.
void readConvertedInto(ArgumentMarshaller &m, SafeArrayPtr *out, const Guid &target,
                       const std::function<Record(const Record &)> &convert)
{
    SafeArrayPtr older;
    if (!m.readSafeArray(&older))
        return;
    std::vector<Record> converted;
    if (older) {
        for (const Record &r : older->recordElements())
            converted.push_back(convert(r));
    }
    *out = std::make_shared<ArrayValue>(ArrayValue::records(unlockType(target), std::move(converted)));
}

// A received array replaces the place; a missing one leaves it.
void readArrayInto(ArgumentMarshaller &m, SafeArrayPtr *out)
{
    SafeArrayPtr array;
    if (m.readSafeArray(&array))
        *out = std::move(array);
}

// Reads one record value into a caller's record (left as it was when the
// item ends first).
void readRecordInto(ArgumentMarshaller &m, Record *target)
{
    Record r;
    if (m.readRecord(&r))
        *target = std::move(r);
}

// The items of an unlock tree reply: child files (numbered by the server,
// kept while the reply lasts), local child files, selections, paths, local
// versions and arrays, each a call on the callback or on a child file.
class UnlockTreeReader
{
public:
    UnlockTreeReader(IUnlockCallback *callback, IUnknown *connection, std::uint32_t version)
        : m_callback(callback)
        , m_connection(connection)
        , m_version(version)
    {}

    void item(std::int32_t tag, ArgumentMarshaller &m, WebRequest &request)
    {
        switch (tag) {
        case kTagChildFile:
            childFile(m, request);
            break;
        case kTagLocalChildFile: {
            std::int32_t parent = 0, number1 = 0, number2 = 0;
            BStr text1, text2, text3;
            m.readInt32(&parent);
            m.readString(&text1);
            m.readString(&text2);
            m.readInt32(&number1);
            m.readString(&text3);
            m.readInt32(&number2);
            HRESULT hr = S_OK;
            if (parent == 0) {
                hr = m_callback->CreateLocalChildFile(text1, text2, number1, text3, number2);
            } else {
                IUnlockChildFile *owner = find(parent);
                if (!owner)
                    raise(E_INVALIDARG,
                          QStringLiteral("Tried to create local file for nonexisting parent during unlock."));
                hr = owner->CreateLocalChildFile(text1, text2, number1, text3, number2);
            }
            if (FAILED(hr))
                request.cancel(hr, QStringLiteral("Failed to create local child file object during unlock operation."));
            break;
        }
        case kTagAddSelection: {
            SafeArrayPtr array;
            m.readSafeArray(&array);
            const HRESULT hr = m_callback->AddSelection(m_connection, array.get());
            if (FAILED(hr))
                request.cancel(hr, QStringLiteral("AddSelection failed during unlock operation."));
            break;
        }
        case kTagAddPath: {
            std::int32_t number = 0;
            BStr path;
            m.readInt32(&number);
            m.readString(&path);
            const HRESULT hr = m_callback->AddPath(number, path);
            if (FAILED(hr))
                request.cancel(hr, QStringLiteral("AddPath failed during unlock operation."));
            break;
        }
        case kTagLocalVersion: {
            std::int32_t number = 0, version = 0;
            m.readInt32(&number);
            m.readInt32(&version);
            IUnlockChildFile *file = find(number);
            if (!file)
                raise(E_INVALIDARG, QStringLiteral("Tried to set local version for non existing file during unlock."));
            const HRESULT hr = file->SetLocalVersion(version);
            if (FAILED(hr))
                request.cancel(hr,
                               QStringLiteral("SetLocalVersion on child file object failed during unlock operation."));
            break;
        }
        case kUnlockTagItemArray: {
            SafeArrayPtr array;
            m.readSafeArray(&array);
            // Its result is not looked at.
            m_callback->ItemArray(array.get());
            break;
        }
        default:
            // Other items of an unlock tree reply are passed over.
            break;
        }
    }

private:
    IUnlockChildFile *find(std::int32_t number) const
    {
        const auto it = m_children.find(number);
        return it == m_children.end() ? nullptr : it->second.get();
    }

    void childFile(ArgumentMarshaller &m, WebRequest &request)
    {
        std::int32_t parent = 0;
        m.readInt32(&parent);
        Record received;
        m.readRecord(&received);
        const Record file = childFileRecord(received, m_version);
        std::uint8_t present = 0;
        m.readByte(&present);
        Record second;
        if (present) {
            Record r;
            m.readRecord(&r);
            second = childFileRecord(r, m_version);
        }
        IUnlockChildFile *created = nullptr;
        HRESULT hr = S_OK;
        if (parent == 0) {
            hr = m_callback->CreateChildFile(file, present ? &second : nullptr, &created);
        } else {
            IUnlockChildFile *owner = find(parent);
            if (!owner)
                raise(E_INVALIDARG, QStringLiteral("Tried to create child file for nonexisting parent during unlock."));
            hr = owner->CreateChildFile(file, present ? &second : nullptr, &created);
        }
        ComPtr<IUnlockChildFile> child;
        child.attach(created);
        if (FAILED(hr))
            request.cancel(hr, QStringLiteral("Failed to create child file object during unlock operation."));
        std::int32_t number = 0;
        m.readInt32(&number);
        // A number announced twice keeps its first object.
        if (child && !m_children.count(number))
            m_children.emplace(number, std::move(child));
    }

    IUnlockCallback *m_callback;
    IUnknown *m_connection;
    std::uint32_t m_version;
    std::map<std::int32_t, ComPtr<IUnlockChildFile>> m_children;
};

// Whether the file record of an UnlockFile or UpdateFile can travel in the
// form the server takes: as the caller gave it to servers from 10.0, and on
// a connection's first call (no reply has told the version yet). A server
// before 11.0 fails every reply at its header, so the first call succeeds
// only with a server that takes the caller's form. The forms of older major
// versions are not carried.
bool fileRecordTravels(std::uint32_t version) { return version == 0 || version >= kVersion10; }

// The record and the number of a file answer (tags 31 and 32): a presence
// byte and the record, a presence byte and the number, and the array that
// replaces the caller's. Servers before 8.0 end the item after the record:
// the reads past the item's end leave the number and the array as they
// were.
void readFileAnswer(ArgumentMarshaller &m, std::shared_ptr<Record> *out, std::int32_t *number, SafeArrayPtr *array)
{
    std::uint8_t present = 0;
    if (!m.readByte(&present))
        return;
    out->reset();
    if (present) {
        auto r = std::make_shared<Record>();
        m.readRecord(r.get());
        *out = std::move(r);
    }
    std::uint8_t hasNumber = 0;
    if (!m.readByte(&hasNumber))
        return;
    if (hasNumber)
        m.readInt32(number);
    readArrayInto(m, array);
}

} // namespace

void registerUnlockRecords()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const VARTYPE i4 = VT_I4, i8 = VT_I8, r8 = VT_R8, str = VT_BSTR;
        // A child file: the version 8 form lacks the date and has a 32-bit
        // size; the version 7 form also lacks the last two numbers. The
        // GUID travels as its text.
        std::vector<std::pair<const char *, VARTYPE>> file = {
            {"mlDocumentID", i4},   {"mlProjectID", i4}, {"mlVersion", i4},   {"mdDate", r8},        {"mdModified", r8},
            {"mllSize", i8},        {"mlState", i4},     {"mlUserID", i4},    {"moName", str},       {"mlFlags", i4},
            {"moPath", str},        {"moGuid", str},     {"moLockPath", str}, {"moLockDomain", str}, {"mlType", i4},
            {"mlLocalVersion", i4}, {"mlCopy", i4},      {"mlShared", i4}};
        std::vector<std::pair<const char *, VARTYPE>> file8 = file;
        file8.erase(file8.begin() + 3);
        file8[4].second = i4;
        std::vector<std::pair<const char *, VARTYPE>> file7 = file8;
        file7.resize(15);
        const std::vector<hs::com::RecordTypeDef> table = {
            {"UnlockItem",
             kUnlockItemRecord,
             {{"mlDocumentID", i4}, {"mlProjectID", i4}, {"mlVersion", i4}, {"mlFlags", i4}}},
            {"UnlockItemOld", kUnlockItemOldRecord, {{"mlDocumentID", i4}, {"mlProjectID", i4}}},
            {"UnlockFileData", kUnlockFileDataRecord, file},
            {"UnlockFileData8", kUnlockFileData8Record, file8},
            {"UnlockFileData7", kUnlockFileData7Record, file7},
            {"UnlockDocument",
             Guid::literal("{5E1D215F-004A-4FAF-BB61-9F9730BCCD1C}"),
             {{"mlDocumentID", i4}, {"mlProjectID", i4}, {"mlVersion", i4}, {"mlFlags", i4}, {"mlResult", i4}}},
            {"UnlockFolder",
             Guid::literal("{568B9BEF-31D2-4DC7-A8EA-F3A7AB848843}"),
             {{"mlProjectID", i4}, {"mlFlags", i4}, {"mlResult", i4}}},
            {"UnlockReference",
             Guid::literal("{59147259-E793-4DAB-8607-F8C5B60CDFBB}"),
             {{"mlDocumentID", i4}, {"mlProjectID", i4}, {"mlChildID", i4}, {"mlFlags", i4}, {"mlResult", i4}}},
            {"UnlockResult",
             kUnlockResultRecord,
             {{"mlDocumentID", i4},
              {"mlError", i4},
              {"moName", str},
              {"moText", str},
              {"mpoDetails", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"mllExtra", i8}}},
            {"UnlockResult9",
             kUnlockResult9Record,
             {{"mlDocumentID", i4},
              {"mlError", i4},
              {"moName", str},
              {"moText", str},
              {"mpoDetails", VARTYPE(VT_ARRAY | VT_RECORD)}}},
            {"UnlockFileIn",
             Guid::literal("{1DD92F44-037E-4762-893F-0C922BEB9C90}"),
             {{"mlDocumentID", i4},
              {"mlProjectID", i4},
              {"moPath", str},
              {"mpoFile", VARTYPE(VT_UNKNOWN)},
              {"mlResult", i4}}},
            {"UpdateFileIn",
             Guid::literal("{675EAA15-5EC0-4EB9-AA96-A34A1549CB04}"),
             {{"mlDocumentID", i4}, {"mlProjectID", i4}, {"moPath", str}}},
            {"UnlockFileAnswer",
             kUnlockFileAnswerRecord,
             {{"mlDocumentID", i4}, {"mlVersion", i4}, {"mdDate", r8}, {"mlFlags", i4}}},
            {"FileRecord",
             Guid::literal("{B46B3DEE-2A63-4AF3-B982-D063726140B8}"),
             {{"mlDocumentID", i4}, {"mlVersion", i4}, {"moText", str}}},
            {"ResolveFirst", kResolveFirstRecord, {{"mllDocumentID", i8}, {"mlProjectID", i4}, {"mdDate", r8}}},
            {"ResolveSecond",
             Guid::literal("{A42A6D44-0708-4A90-AF14-3C9382606901}"),
             {{"mlDocumentID", i4}, {"mlProjectID", i4}, {"moName", str}, {"moPath", str}, {"mdDate", r8}}},
            {"ResolveFirstOld", kResolveFirstOldRecord, {{"mlDocumentID", i4}, {"mlProjectID", i4}, {"mdDate", r8}}},
            {"ResolveSecondOld",
             kResolveSecondOldRecord,
             {{"mlDocumentID", i4}, {"mlProjectID", i4}, {"moName", str}, {"moPath", str}}},
            {"ResolveEntry",
             kResolveEntryRecord,
             {{"mlDocumentID", i4},
              {"mlProjectID", i4},
              {"moName", str},
              {"moPath", str},
              {"moGuid", str},
              {"mpoItems", VARTYPE(VT_ARRAY | VT_RECORD)},
              {"mllExtra", i8},
              {"mlFlag", i4}}},
            {"ResolveEntryOld",
             kResolveEntryOldRecord,
             {{"mlDocumentID", i4},
              {"mlProjectID", i4},
              {"moName", str},
              {"moPath", str},
              {"moGuid", str},
              {"mpoItems", VARTYPE(VT_ARRAY | VT_RECORD)}}},
            {"ResolvePair", kResolvePairRecord, {{"mlFirst", i4}, {"mlSecond", i4}}},
            {"ResolvePairOld", kResolvePairOldRecord, {{"mlFirst", i4}, {"mlSecond", i4}}},
            {"ResolveThird",
             Guid::literal("{29E45928-5EF6-41AB-B00F-4F26EA5AE231}"),
             {{"mlDocumentID", i4}, {"mlProjectID", i4}, {"mlFlags", i4}}},
        };
        hs::com::registerRecordTypes(kUnlockLibrary, 1, 0, table);
    });
}

bool CVelmoraLathewire::queryUnlock(const IID &iid, void **ppv)
{
    if (iid != kUnlockFirstVersion)
        return false;
    *ppv = static_cast<IUnlockOpDb2 *>(this);
    return true;
}

HRESULT CVelmoraLathewire::ReadUnlockTree(const ArrayValue *poItems, IUnlockCallback *poCallback)
{
    if (!poCallback)
        return E_POINTER;
    ComPtr<IUnknown> self;
    const HRESULT hr = QueryInterface(IUnknown::iid, self.putVoid());
    if (FAILED(hr) && hr != E_NOINTERFACE)
        return hr;
    const std::uint32_t version = serverVersion();
    UnlockTreeReader reader(poCallback, self.get(), version);
    return remote(
        kOpReadUnlockTree, true,
        [&](ArgumentMarshaller &m) {
            if (version >= kVersion8 || !poItems) {
                m.writeSafeArray(poItems);
                return;
            }
            // Servers before 8.0 take the older 8-byte items.
            std::vector<Record> older;
            for (const Record &item : poItems->recordElements())
                older.push_back(olderUnlockItem(item));
            const ArrayValue array = ArrayValue::records(unlockType(kUnlockItemOldRecord), std::move(older));
            m.writeSafeArray(&array);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &request) { reader.item(tag, m, request); });
}

HRESULT CVelmoraLathewire::GetVaultID(GUID *poVault)
{
    if (!poVault)
        return E_POINTER;
    if (m_vault.isNull())
        return E_VONK_NOT_INITIALIZED;
    *poVault = m_vault;
    return S_OK;
}

HRESULT CVelmoraLathewire::GetItemText(LONG lNumber, BStr *pbsText)
{
    if (!versionAtLeast(6, 3, 20))
        return E_VONK_PROGRAM_VERSION_MISMATCH;
    if (!pbsText)
        return E_POINTER;
    return remote(
        kOpGetItemText, true, [&](ArgumentMarshaller &m) { m.writeInt32(lNumber); },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            BStr text;
            if (tag == kUnlockTagItemText && m.readString(&text))
                *pbsText = text;
        });
}

HRESULT CVelmoraLathewire::Unlock(UnlockArrays &a, SafeArrayPtr *ppoOut1, SafeArrayPtr *ppoOut2,
                                  SafeArrayPtr *ppoResults)
{
    if (!ppoOut1 || !ppoOut2 || !ppoResults)
        return E_POINTER;
    if (a.lCountA < 0 || a.lCountB < 0 || a.lCountC < 0 || a.lCountD < 0)
        return E_INVALIDARG;
    if ((a.lCountA && !a.poFirst) || (a.lCountB && !a.poSecond) || (a.lCountC && !a.plThird)
        || (a.lCountD && !a.poFourth))
        return E_POINTER;
    const std::uint32_t version = serverVersion();
    const auto writeRecords = [](ArgumentMarshaller &m, LONG count, const Record *records) {
        m.writeInt32(count);
        for (LONG i = 0; i < count; ++i)
            m.writeRecord(records[i]);
    };
    return remote(
        kOpUnlock, true,
        [&](ArgumentMarshaller &m) {
            writeRecords(m, a.lCountA, a.poFirst);
            writeRecords(m, a.lCountB, a.poSecond);
            m.writeInt32(a.lCountC);
            for (LONG i = 0; i < a.lCountC; ++i)
                m.writeInt32(a.plThird[i]);
            if (version >= kVersion8)
                writeRecords(m, a.lCountD, a.poFourth);
            if (version >= kVersion9)
                m.writeSafeArray(a.poArray);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagUnlock)
                return;
            for (LONG i = 0; i < a.lCountA; ++i)
                readRecordInto(m, &a.poFirst[i]);
            for (LONG i = 0; i < a.lCountB; ++i)
                readRecordInto(m, &a.poSecond[i]);
            readArrayInto(m, ppoOut1);
            readArrayInto(m, ppoOut2);
            if (version >= kVersion8) {
                for (LONG i = 0; i < a.lCountD; ++i)
                    readRecordInto(m, &a.poFourth[i]);
            }
            if (version >= kVersion9_4) {
                readArrayInto(m, ppoResults);
            } else if (version >= kVersion9) {
                // Results of 9.0 to 9.3 lack the last field, which is 0.
                SafeArrayPtr older;
                if (!m.readSafeArray(&older))
                    return;
                std::vector<Record> results;
                if (older) {
                    for (const Record &r : older->recordElements())
                        results.push_back(fromFields(r, kUnlockResultRecord, firstFields(5)));
                }
                *ppoResults = std::make_shared<ArrayValue>(
                    ArrayValue::records(unlockType(kUnlockResultRecord), std::move(results)));
            } else {
                *ppoResults = std::make_shared<ArrayValue>(ArrayValue::records(unlockType(kUnlockResultRecord), {}));
            }
        });
}

HRESULT CVelmoraLathewire::UnlockFile(const BStr &bsText1, double d1, double d2, const BStr &bsText2, Record *poFile,
                                      std::shared_ptr<Record> *ppoOut, SafeArrayPtr *ppoArray)
{
    if (!poFile || !ppoOut || !ppoArray)
        return E_POINTER;
    if (!fileRecordTravels(serverVersion()))
        return E_VONK_PROGRAM_VERSION_MISMATCH;
    std::int32_t number = 0;
    const HRESULT hr = remote(
        kOpUnlockFile, true,
        [&](ArgumentMarshaller &m) {
            m.writeString(bsText1);
            m.writeDouble(d1);
            m.writeDouble(d2);
            m.writeString(bsText2);
            m.writeRecord(*poFile);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kTagUnlockFile)
                readFileAnswer(m, ppoOut, &number, ppoArray);
        });
    if (SUCCEEDED(hr) && number != 0)
        poFile->putField(u"mlResult", Variant::fromI4(number));
    return hr;
}

HRESULT CVelmoraLathewire::updateFile(const BStr &bsText1, double d1, const BStr &bsText2, std::int32_t *plPlace,
                                      const Record &oFile, std::shared_ptr<Record> *ppoOut, SafeArrayPtr *ppoArray)
{
    if (!plPlace || !ppoOut || !ppoArray)
        return E_POINTER;
    if (!fileRecordTravels(serverVersion()))
        return E_VONK_PROGRAM_VERSION_MISMATCH;
    std::int32_t number = 0;
    const HRESULT hr = remote(
        kOpUpdateFile, true,
        [&](ArgumentMarshaller &m) {
            m.writeString(bsText1);
            m.writeDouble(d1);
            m.writeString(bsText2);
            m.writeRecord(oFile);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kTagUpdateFile)
                readFileAnswer(m, ppoOut, &number, ppoArray);
        });
    if (FAILED(hr))
        return hr;
    if (number != 0)
        *plPlace = number;
    return S_OK;
}

HRESULT CVelmoraLathewire::UpdateFile(const BStr &bsText1, double d1, const BStr &bsText2, std::int32_t *plPlace,
                                      const Record &oFile, std::shared_ptr<Record> *ppoOut, SafeArrayPtr *ppoArray)
{
    return updateFile(bsText1, d1, bsText2, plPlace, oFile, ppoOut, ppoArray);
}

HRESULT CVelmoraLathewire::UpdateFile2(const BStr &bsText1, double d1, const BStr &bsText2, std::int32_t *plPlace,
                                       const Record &oFile, std::shared_ptr<Record> *ppoOut, SafeArrayPtr *ppoArray,
                                       std::int64_t)
{
    return updateFile(bsText1, d1, bsText2, plPlace, oFile, ppoOut, ppoArray);
}

HRESULT CVelmoraLathewire::SetFileRecord(const Record &oRecord, const BStr &bsText)
{
    return remote(
        kOpSetFileRecord, true,
        [&](ArgumentMarshaller &m) {
            m.writeRecord(oRecord);
            m.writeString(bsText);
        },
        nullptr);
}

HRESULT CVelmoraLathewire::ResolveItems(const ResolveArrays &a, std::vector<Record> *poFirstOut,
                                        SafeArrayPtr *ppoSecond, SafeArrayPtr *ppoThird, SafeArrayPtr *ppoLast)
{
    if (!poFirstOut || !ppoSecond || !ppoThird || !ppoLast)
        return E_POINTER;
    if (a.lCountA < 0 || a.lCountB < 0 || a.lCountC < 0)
        return E_INVALIDARG;
    if ((a.lCountA && !a.poFirst) || (a.lCountB && !a.poSecond) || (a.lCountC && !a.poThird))
        return E_POINTER;
    // Servers before 7.4 take the first two lists in older forms and answer
    // the first records and the last array in older forms; servers before
    // 9.0 answer the second array in an older form.
    const std::uint32_t version = serverVersion();
    const bool from74 = version >= kVersion7_4;
    using Convert = std::function<Record(const Record &)>;
    const auto writeRecords = [](ArgumentMarshaller &m, LONG count, const Record *records, const Convert &older) {
        m.writeInt32(count);
        for (LONG i = 0; i < count; ++i)
            m.writeRecord(older ? older(records[i]) : records[i]);
    };
    // The first list's first field narrowed, its number and its date; the
    // second list's two numbers and two texts.
    const Convert firstOlder = from74 ? Convert() : Convert([](const Record &r) {
        return fromFields(r, kResolveFirstOldRecord, {0, 1, 2});
    });
    const Convert secondOlder = from74 ? Convert() : Convert([](const Record &r) {
        return fromFields(r, kResolveSecondOldRecord, {0, 1, 2, 3});
    });
    return remote(
        kOpResolveItems, true,
        [&](ArgumentMarshaller &m) {
            writeRecords(m, a.lCountA, a.poFirst, firstOlder);
            writeRecords(m, a.lCountB, a.poSecond, secondOlder);
            writeRecords(m, a.lCountC, a.poThird, nullptr);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagResolve)
                return;
            // A new array of as many records as were sent, zero at first.
            const std::shared_ptr<const RecordInfo> info = unlockType(kResolveFirstRecord);
            std::vector<Record> first(size_t(a.lCountA), fromFields(Record(info), kResolveFirstRecord, {}));
            for (Record &r : first) {
                if (from74) {
                    readRecordInto(m, &r);
                    continue;
                }
                // Two numbers: the first widened, the second as it is.
                Record older;
                if (m.readRecord(&older))
                    r = fromFields(older, kResolveFirstRecord, {0, 1});
            }
            *poFirstOut = std::move(first);
            if (version >= kVersion9) {
                readArrayInto(m, ppoSecond);
            } else {
                // The older entries lack the last two fields: 0 and 1.
                readConvertedInto(m, ppoSecond, kResolveEntryRecord, [](const Record &r) {
                    Record entry = fromFields(r, kResolveEntryRecord, firstFields(6));
                    entry.setField(7, Variant::fromI4(1));
                    return entry;
                });
            }
            readArrayInto(m, ppoThird);
            if (from74)
                readArrayInto(m, ppoLast);
            else
                readConvertedInto(m, ppoLast, kResolvePairRecord, [](const Record &r) {
                    return fromFields(r, kResolvePairRecord, {0, 1});
                });
        });
}

HRESULT CVelmoraLathewire::ListUnlockItems(LONG lCount, const Record *poItems, double dValue, const BStr &bsText,
                                           SafeArrayPtr *ppoOut)
{
    if (!ppoOut || (lCount > 0 && !poItems))
        return E_POINTER;
    if (lCount < 0)
        return E_INVALIDARG;
    const std::uint32_t version = serverVersion();
    return remote(
        kOpListUnlockItems, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(lCount);
            for (LONG i = 0; i < lCount; ++i)
                m.writeRecord(version >= kVersion8 ? poItems[i] : olderUnlockItem(poItems[i]));
            m.writeDouble(dValue);
            m.writeString(bsText);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kUnlockTagListItems)
                readArrayInto(m, ppoOut);
        });
}

HRESULT CVelmoraLathewire::SubmitItems(const ArrayValue *poItems)
{
    return remote(
        kOpSubmitItems, true, [&](ArgumentMarshaller &m) { m.writeSafeArray(poItems); }, nullptr);
}

HRESULT CVelmoraLathewire::GetEmptyText(std::int32_t, std::int32_t, BStr *pbsText)
{
    if (!pbsText)
        return E_POINTER;
    *pbsText = BStr(QStringLiteral(""));
    return S_OK;
}

HRESULT CVelmoraLathewire::CheckItems2(LONG l1, LONG l2, const ArrayValue *poItems, std::int16_t *piResult)
{
    if (!piResult)
        return E_POINTER;
    return remote(
        kOpCheckItems2, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(l1);
            m.writeInt32(l2);
            m.writeSafeArray(poItems);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kTagCheck)
                m.readInt16(piResult);
        });
}

HRESULT CVelmoraLathewire::Reserved8() { return E_NOTIMPL; }
HRESULT CVelmoraLathewire::Reserved9() { return E_NOTIMPL; }
HRESULT CVelmoraLathewire::Reserved10() { return E_NOTIMPL; }
HRESULT CVelmoraLathewire::Reserved11() { return E_NOTIMPL; }
HRESULT CVelmoraLathewire::Reserved19() { return E_NOTIMPL; }
HRESULT CVelmoraLathewire::Reserved20() { return E_NOTIMPL; }
HRESULT CVelmoraLathewire::Reserved21() { return E_NOTIMPL; }
HRESULT CVelmoraLathewire::Reserved22() { return E_NOTIMPL; }
HRESULT CVelmoraLathewire::Reserved23() { return E_NOTIMPL; }

} // namespace hs::lathewire
