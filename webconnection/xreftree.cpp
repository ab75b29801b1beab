// The reference tree loader of the connection: the requests that load a
// reference tree below root documents or one document, and the reply items
// that become calls on the caller's tree loader callback (tree items, their
// texts, document data and its values). Root objects travel field by field;
// from server version 10.0 each carries three more fields.
#include "webconnection/connection.h"

#include "platform/comvalue.h"
#include "platform/hresult.h"

namespace hs::lathewire {

namespace {

// These numbers may coincide with reply tags without being related: 14 is both kOpGetRootData and
// kTagDocumentData.
constexpr std::int32_t kOpLoadTree = 11;
constexpr std::int32_t kOpLoadDocumentTree = 12;
constexpr std::int32_t kOpCompleteEntries = 13;
constexpr std::int32_t kOpGetRootData = 14;
constexpr std::int32_t kOpConvertPath = 61;
constexpr std::int32_t kOpListItems = 63;

// Tags 14 to 17, 20 and 67 to 69 belong to tree replies and are handled by TreeReader. The other
// four, 18, 19, 70 and 71, are each awaited by a single method further down.
constexpr std::int32_t kTagDocumentData = 14;
constexpr std::int32_t kTagItemText = 15;
constexpr std::int32_t kTagItemTexts = 16;
constexpr std::int32_t kTagTreeItem = 17;
constexpr std::int32_t kTagEntries = 18;
constexpr std::int32_t kTagRootData = 19;
constexpr std::int32_t kTagDocumentValue = 20;
constexpr std::int32_t kTagItemReference = 67;
constexpr std::int32_t kTagItemDetails = 68;
constexpr std::int32_t kTagItemArray = 69;
constexpr std::int32_t kTagConvertPath = 70;
constexpr std::int32_t kTagListItems = 71;

constexpr Guid kTreeLoaderFirstVersion = Guid::literal("{679535B4-3DBF-4837-AF52-766A91855D08}");

const QString kCallbackError = QStringLiteral("Callback returned error");

// The kinds of the 31 values of a tree item, in wire order: i int32,
// I int64, d double, s string. The last one comes only from servers above
// 9.0.0.
constexpr char kTreeItemKinds[] = "iiIiiiIisidIssiisiisisiiiisiisi";
// 31 letters and the closing zero. The loop in treeItem indexes this text with 0 to 30, so a
// letter lost or added must fail at compile time rather than shift the values read after it.
static_assert(sizeof(kTreeItemKinds) == 32);

std::int32_t intField(const Record &root, QStringView name)
{
    // The result of the conversion is not looked at. Since v starts at 0, a field whose conversion
    // stores nothing is sent as 0 and the root keeps its full number of values.
    std::int32_t v = 0;
    root.value(name).toInt32(&v);
    return v;
}

BStr textField(const Record &root, QStringView name)
{
    // As with the numbers, a field that yields no text is sent as an empty string instead of being
    // left out.
    BStr s;
    root.value(name).toBStr(&s);
    return s;
}

// The four fields every root object sends, and from 10.0 three more.
void writeRoot(ArgumentMarshaller &m, const Record &root, bool extended)
{
    // The values carry no names, so order and number must match what the server expects: four
    // values, or seven when extended is set.
    m.writeInt32(intField(root, u"meType"));
    m.writeInt32(intField(root, u"mlDocumentID"));
    // The date is passed on as the Variant the record holds, without the conversion the other
    // fields get.
    m.writeVariant(root.value(u"moFileDate"));
    m.writeInt32(intField(root, u"mlProjectID"));
    if (!extended)
        return;
    m.writeString(textField(root, u"mbsConfig"));
    m.writeString(textField(root, u"mbsItemName"));
    m.writeInt32(intField(root, u"mlDestFolderID"));
}

// Each letter fixes both the wire read and the type of the Variant returned. Letters other than I,
// d and s fall to the default and are read as int32, which is how i is served. A read that stores
// nothing gives 0 or an empty text.
Variant readValue(ArgumentMarshaller &m, char kind)
{
    switch (kind) {
    case 'I': {
        std::int64_t v = 0;
        m.readInt64(&v);
        return Variant::fromI8(v);
    }
    case 'd': {
        double v = 0;
        m.readDouble(&v);
        return Variant::fromR8(v);
    }
    case 's': {
        BStr v;
        m.readString(&v);
        return Variant::fromBStr(v);
    }
    default: {
        std::int32_t v = 0;
        m.readInt32(&v);
        return Variant::fromI4(v);
    }
    }
}

// Turns the items of a tree loading reply into callback calls. The current
// document data object lives as long as the request.
class TreeReader
{
public:
    // The callback is kept as a plain pointer without a reference of its own, so the caller must
    // hold it until the request is over.
    TreeReader(IXRefTreeLoaderCallback *callback, std::uint32_t version) : m_callback(callback), m_version(version) {}

    // Called once for each reply item. Each case reads its fields in wire order before it calls
    // the callback, and most callback results go through check, which cancels the request on
    // failure.
    void item(std::int32_t tag, ArgumentMarshaller &m, WebRequest &request)
    {
        switch (tag) {
        case kTagDocumentData: {
            std::int32_t number = 0;
            m.readInt32(&number);
            // The former object is dropped before the new one is asked for, so values that follow
            // a failed AddDocumentData cannot land in the wrong document.
            m_data.reset();
            IXRefDocumentData *data = nullptr;
            check(request, m_callback->AddDocumentData(number, &data));
            // Takes over the reference that AddDocumentData handed out, without adding another.
            m_data.attach(data);
            break;
        }
        case kTagItemText: {
            std::int32_t number = 0;
            BStr text;
            m.readInt32(&number);
            m.readString(&text);
            check(request, m_callback->ItemText(number, text));
            break;
        }
        case kTagItemTexts: {
            std::int32_t number = 0;
            BStr first, second;
            m.readInt32(&number);
            m.readString(&first);
            m.readString(&second);
            check(request, m_callback->ItemTexts(number, first, second));
            break;
        }
        case kTagTreeItem:
            treeItem(m, request);
            break;
        case kTagDocumentValue: {
            std::int32_t number = 0;
            Variant value;
            m.readInt32(&number);
            m.readVariant(&value);
            // A value belongs to the latest document data item. In the order 14, 20, 20 both
            // values go to the same object; a 20 with no object before it ends in this error.
            if (!m_data)
                raise(E_VONK_NOT_INITIALIZED, QStringLiteral("AddDocumentData has not been called"));
            check(request, m_data->SetValue(number, value));
            break;
        }
        case kTagItemReference: {
            std::int32_t first = 0, second = 0;
            BStr text;
            m.readInt32(&first);
            m.readString(&text);
            // The second number follows the text on the wire, so these reads cannot be grouped by
            // type.
            m.readInt32(&second);
            check(request, m_callback->ItemReference(first, text, second));
            break;
        }
        case kTagItemDetails: {
            std::int32_t first = 0, second = 0;
            double value = 0;
            BStr text1, text2;
            // All five fields are read before the callback is asked for its second interface, so
            // they are consumed even when nobody takes them.
            m.readInt32(&first);
            m.readInt32(&second);
            m.readDouble(&value);
            m.readString(&text1);
            m.readString(&text2);
            // Only for a callback that has the second interface; its result
            // does not stop the reply.
            ComPtr<IXRefTreeLoaderCallback2> details;
            if (m_callback->QueryInterface(IXRefTreeLoaderCallback2::iid, details.putVoid()) == S_OK && details)
                details->ItemDetails(first, second, value, text1, text2);
            break;
        }
        case kTagItemArray: {
            SafeArrayPtr array;
            m.readSafeArray(&array);
            // An array that could not be read is not passed on, and the callback's result is
            // ignored, so this item cannot cancel the request.
            if (array)
                m_callback->ItemArray(array.get());
            break;
        }
        default:
            // Stricter than the other reply handlers in this file, which pass over tags they do
            // not expect.
            raise(E_INVALIDARG, QStringLiteral("The reference tree reply holds an unknown item."));
        }
    }

private:
    void check(WebRequest &request, HRESULT hr)
    {
        // Only failure codes cancel; S_FALSE and other success codes let the reply go on. The
        // callback's own code is what the request is cancelled with.
        if (FAILED(hr))
            request.cancel(hr, kCallbackError);
    }

    // The 31 values; the callback takes them with a 0 after the 19th and
    // the 31st before the 28th.
    void treeItem(ArgumentMarshaller &m, WebRequest &request)
    {
        std::vector<Variant> read;
        // The major version sits in the top byte, so 9.0.0 is 0x09000000 and the comparison is
        // strict. For 9.0.0 itself the 31st value is not read but set to 0; trying to read it
        // would take bytes that belong to something else.
        const bool last = m_version > (9u << 24);
        for (size_t i = 0; i < 31; ++i)
            read.push_back((i < 30 || last) ? readValue(m, kTreeItemKinds[i]) : Variant::fromI4(0));
        // Everything is read in wire order first and rearranged afterwards. By index, read 0-18
        // stay in place, 19 is the fixed 0, read 19-26 become 20-27, read 30 becomes 28 and read
        // 27-29 become 29-31. The callback thus gets 32 values whatever the server version.
        std::vector<Variant> values(read.begin(), read.begin() + 19);
        values.push_back(Variant::fromI4(0));
        values.insert(values.end(), read.begin() + 19, read.begin() + 27);
        values.push_back(read[30]);
        values.insert(values.end(), read.begin() + 27, read.begin() + 30);
        check(request, m_callback->TreeItem(values));
    }

    IXRefTreeLoaderCallback *m_callback;
    std::uint32_t m_version;
    ComPtr<IXRefDocumentData> m_data;
};

// A received array replaces the place.
void readInto(ArgumentMarshaller &m, SafeArrayPtr *out)
{
    // Goes through a local array so that a failed read leaves the caller's place as it was.
    SafeArrayPtr array;
    if (m.readSafeArray(&array))
        *out = std::move(array);
}

} // namespace

bool CVelmoraLathewire::queryTreeLoader(const IID &iid, void **ppv)
{
    // For another IID, *ppv is left untouched and false is returned. On a match the reference
    // count is not raised here.
    if (iid != kTreeLoaderFirstVersion)
        return false;
    *ppv = static_cast<IXRefTreeLoader2 *>(this);
    return true;
}

HRESULT CVelmoraLathewire::LoadTree(LONG lFirst, LONG lCount, const Record *poRoots, LONG lSecond,
                                    const Variant &oValue, IXRefTreeLoaderCallback *poCallback)
{
    // poRoots must not be null even when lCount is 0.
    if (!poRoots || !poCallback)
        return E_POINTER;
    if (lCount < 0)
        return E_INVALIDARG;
    // Taken once, so that the root format sent and the tree item format expected in the reply rest
    // on the same version.
    const std::uint32_t version = serverVersion();
    TreeReader reader(poCallback, version);
    return remote(
        kOpLoadTree, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(lFirst);
            m.writeInt32(lCount);
            // The count just written tells how many roots follow. Two roots make 8 values for a
            // 9.x server and 14 from 10.0 (0x0A000000) on.
            for (LONG i = 0; i < lCount; ++i)
                writeRoot(m, poRoots[i], version >= (10u << 24));
            m.writeInt32(lSecond);
            m.writeVariant(oValue);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &request) { reader.item(tag, m, request); });
}

HRESULT CVelmoraLathewire::LoadDocumentTree(LONG l1, LONG l2, LONG l3, LONG l4, LONG l5, const Variant &oValue,
                                            IXRefTreeLoaderCallback *poCallback)
{
    if (!poCallback)
        return E_POINTER;
    // The reader lives on this stack frame and is captured by reference, so it serves exactly one
    // reply and its document data object is released on return.
    TreeReader reader(poCallback, serverVersion());
    return remote(
        kOpLoadDocumentTree, false,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(l1);
            m.writeInt32(l2);
            m.writeInt32(l3);
            // Only the low 16 bits travel, so l4 has to lie between -32768 and 32767; 70000 would
            // arrive as 4464.
            m.writeInt16(std::int16_t(l4));
            m.writeInt32(l5);
            m.writeVariant(oValue);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &request) { reader.item(tag, m, request); });
}

// Works in place on the caller's array: first, value and value8 are sent, then filled and value8
// are overwritten from the reply. A null array is accepted only with a count of 0.
HRESULT CVelmoraLathewire::CompleteEntries(LONG lCount, XRefPositionEntry *poEntries)
{
    if (lCount < 0)
        return E_INVALIDARG;
    if (lCount > 0 && !poEntries)
        return E_POINTER;
    return remote(
        kOpCompleteEntries, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(lCount);
            for (LONG i = 0; i < lCount; ++i) {
                m.writeInt32(poEntries[i].first);
                m.writeDouble(poEntries[i].value);
                m.writeInt64(poEntries[i].value8);
            }
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagEntries)
                return;
            // The pairs are matched to the entries by position alone, so the reply must keep the
            // order of the request. The loop runs over the caller's count, which keeps the writes
            // inside the array.
            for (LONG i = 0; i < lCount; ++i) {
                m.readInt32(&poEntries[i].filled);
                m.readInt64(&poEntries[i].value8);
            }
        });
}

HRESULT CVelmoraLathewire::GetRootData(LONG lCount, const Record *poRoots, SafeArrayPtr *ppoOut)
{
    if (!poRoots || !ppoOut)
        return E_POINTER;
    if (lCount < 0)
        return E_INVALIDARG;
    return remote(
        kOpGetRootData, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(lCount);
            // Sends the four-field form for every server version, unlike LoadTree.
            for (LONG i = 0; i < lCount; ++i)
                writeRoot(m, poRoots[i], false);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag == kTagRootData)
                readInto(m, ppoOut);
        });
}

HRESULT CVelmoraLathewire::ConvertPath(const BStr &bsPath, BStr *pbsOut)
{
    if (!pbsOut)
        return E_POINTER;
    return remote(
        kOpConvertPath, true, [&](ArgumentMarshaller &m) { m.writeString(bsPath); },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            BStr text;
            // The tag is tested first, so an item of another kind is not read, and *pbsOut changes
            // only after a successful read.
            if (tag == kTagConvertPath && m.readString(&text))
                *pbsOut = text;
        });
}

HRESULT CVelmoraLathewire::ListItems(LONG l1, LONG l2, std::int16_t i3, SafeArrayPtr *ppoOut)
{
    if (!ppoOut)
        return E_POINTER;
    return remote(
        kOpListItems, true,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(l1);
            m.writeInt32(l2);
            m.writeInt16(i3);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            // If no such item arrives, *ppoOut keeps its old content, so the HRESULT alone does
            // not show that a list was received.
            if (tag == kTagListItems)
                readInto(m, ppoOut);
        });
}

} // namespace hs::lathewire
