// The card layout operations of the connection: a card's layout, asked for
// by the document it belongs to or by the card's id, arrives as a sequence
// of reply items that become calls on the caller's card layout creator, in
// the order the server sends them. The layout records travel as record
// values of the card layout library registered here.
#include "webconnection/connection.h"
#include "webconnection/records.h"

#include "outside/querion/spcard.h"

#include "platform/comvalue.h"
#include "platform/gditypes.h"
#include "platform/hresult.h"
#include "platform/text.h"

#include <cstring>
#include <mutex>

namespace hs::lathewire {

namespace {

// Both requests go through cardLayout, which finds the creator interface on the caller's object,
// registers the record types and passes each reply item to a CardLayoutReader. The reader picks a
// creator call by the item's tag and fills its argument from loose fields or from a record whose
// fields are fetched by name. Registration comes before the request, so the record types are known
// when items arrive. Nothing is gathered here: the creator gets the items one at a time, and after
// a failure it may already hold part of a layout.
constexpr std::int32_t kOpGetCardLayout = 35;
constexpr std::int32_t kOpGetCardWithIDLayout = 58;

// Tags number the reply items and are apart from the operation numbers, though 35 occurs as both.
// The two operations share this one set.
constexpr std::int32_t kTagHeader = 35;
constexpr std::int32_t kTagFontA = 36;
constexpr std::int32_t kTagVariable = 37;
constexpr std::int32_t kTagText = 38;
constexpr std::int32_t kTagListLinkValue = 39;
constexpr std::int32_t kTagList = 40;
constexpr std::int32_t kTagSpecialList = 41;
constexpr std::int32_t kTagControl = 42;
constexpr std::int32_t kTagValidation = 43;
constexpr std::int32_t kTagLogicAction = 59;
constexpr std::int32_t kTagLogicNode = 60;
constexpr std::int32_t kTagLogicValue = 61;
constexpr std::int32_t kTagFontW = 66;

// The bytes of the two font structures on the wire.
constexpr qsizetype kLogFontABytes = 60;
// In both structures 28 bytes of numbers come before the face name of 32 characters: 28 + 32
// single bytes make 60, and 28 + 32 two-byte units make 92.
constexpr qsizetype kLogFontWBytes = 92;

// The conversion's result is not looked at. The variable starts at zero, so a conversion that
// leaves it untouched gives 0 and not an error; doubleOf works the same way.
std::int32_t intOf(const Record &r, QStringView name)
{
    std::int32_t v = 0;
    r.value(name).toInt32(&v);
    return v;
}

double doubleOf(const Record &r, QStringView name)
{
    double v = 0;
    r.value(name).toDouble(&v);
    return v;
}

// Goes through a BStr and a QString because the record's value, like its field type, is a COM
// string while the layout structures hold SpStr.
SpStr textOf(const Record &r, QStringView name)
{
    BStr s;
    r.value(name).toBStr(&s);
    return SpStr(s.toString());
}

// A font record of the older single-byte form: its numbers copied, its face
// name (up to the first NUL) converted from the ANSI code page. A blob
// shorter than the structure counts its missing bytes as zero.
LOGFONTW fontFromNarrow(const QByteArray &blob)
{
    // Cutting and then padding gives exactly 60 bytes: a blob of 40 gets 20 zero bytes, one of 70
    // loses its last 10. The fixed offsets below rely on this.
    QByteArray bytes = blob.left(kLogFontABytes);
    bytes.append(QByteArray(kLogFontABytes - bytes.size(), '\0'));
    unsigned char wide[kLogFontWBytes] = {};
    // Just the 28 bytes of numbers have the same layout in both forms. The face name part of the
    // wide buffer stays zero and is filled from the converted text below.
    std::memcpy(wide, bytes.constData(), 28);
    LOGFONTW font = hs::logFontFromBytes(wide);
    const QByteArray face = bytes.mid(28, 32);
    // A face name may fill its 32 bytes without a NUL; indexOf then gives -1 and the whole field
    // is taken.
    const qsizetype end = face.indexOf('\0');
    const QString name = hs::fromCp1252(end < 0 ? face : face.left(end));
    // At most 31 characters are copied, which leaves index 31 for the closing NUL. A name of 32
    // characters loses its last one, while Arial gives n = 5 and a NUL at index 5.
    const qsizetype n = std::min<qsizetype>(name.size(), LF_FACESIZE - 1);
    for (qsizetype i = 0; i < n; ++i)
        font.lfFaceName[i] = name[i].unicode();
    font.lfFaceName[n] = 0;
    return font;
}

// A font record as it stands; a short blob is completed with zero bytes and
// the face name always ends in a NUL.
LOGFONTW fontFromWide(const QByteArray &blob)
{
    // The same cut and padding as for the narrow form, here to 92 bytes, so that the conversion
    // below finds a full structure behind the pointer.
    QByteArray bytes = blob.left(kLogFontWBytes);
    bytes.append(QByteArray(kLogFontWBytes - bytes.size(), '\0'));
    LOGFONTW font = hs::logFontFromBytes(reinterpret_cast<const unsigned char *>(bytes.constData()));
    // Overwrites index 31 whatever it held: a shorter name is unaffected, and one that fills the
    // field loses its last character.
    font.lfFaceName[LF_FACESIZE - 1] = 0;
    return font;
}

// Turns the items of a card layout reply into calls on the creator. The
// creator's results are not looked at: a failing call does not stop the
// layout.
class CardLayoutReader
{
public:
    // Keeps a plain pointer and takes no reference, so the creator has to outlive the reader;
    // cardLayout sees to that with its ComPtr.
    explicit CardLayoutReader(ICardNfoLayoutCreator *creator) : m_creator(creator) {}

    // Handles one reply item per call and keeps no state between calls. Loose fields must be read
    // in the order they were sent, whereas record fields are looked up by name, so the order of
    // those assignments doesn't matter.
    void item(std::int32_t tag, ArgumentMarshaller &m)
    {
        switch (tag) {
        case kTagHeader: {
            // The type is checked before any field is fetched, here and in the other record cases,
            // so a wrong record never reaches the creator.
            const Record r = record(m, kCardLayoutHeaderRecord);
            CardLayoutHeader header;
            header.mlCardID = intOf(r, u"mlCardID");
            header.ml1 = intOf(r, u"ml1");
            header.mo1 = textOf(r, u"mo1");
            header.ml2 = intOf(r, u"ml2");
            header.md8 = doubleOf(r, u"md8");
            header.ml3 = intOf(r, u"ml3");
            header.mlWidth = intOf(r, u"mlWidth");
            header.mlHeight = intOf(r, u"mlHeight");
            header.mo2 = textOf(r, u"mo2");
            header.ml4 = intOf(r, u"ml4");
            m_creator->mvSetHeader(header);
            break;
        }
        case kTagFontA:
        case kTagFontW: {
            std::int32_t number = 0, colour = 0;
            QByteArray blob;
            m.readInt32(&number);
            m.readInt32(&colour);
            m.readBlob(&blob);
            // The tag alone decides the form of the blob; its length is not consulted, since a
            // short blob is padded in either case.
            const LOGFONTW font = tag == kTagFontA ? fontFromNarrow(blob) : fontFromWide(blob);
            // The font is a local of this case, so the pointer handed over is good for the
            // duration of the call.
            m_creator->mvAddFont(number, COLORREF(colour), &font);
            break;
        }
        case kTagVariable: {
            const Record r = record(m, kCardLayoutVariableRecord);
            CardLayoutVar var;
            var.mlNumber = intOf(r, u"mlNumber");
            var.mlType = intOf(r, u"mlType");
            var.moName = textOf(r, u"moName");
            m_creator->mvAddVariable(var);
            break;
        }
        case kTagText: {
            // A text that came is never null, even when empty; a missing
            // one is.
            BStr text;
            QString value;
            if (m.readString(&text)) {
                value = text.toString();
                // QString tells null from empty. The literal gives a string that is empty but not
                // null, so an empty text is handed over differently from a failed read, which
                // leaves value null.
                if (value.isNull())
                    value = QStringLiteral("");
            }
            m_creator->mvAddText(SpStr(value));
            break;
        }
        case kTagListLinkValue: {
            const Record r = record(m, kCardLayoutLinkValueRecord);
            CardLayoutLinkValue value;
            value.mlVariable = intOf(r, u"mlVariable");
            value.mlControl = intOf(r, u"mlControl");
            value.mlValue = intOf(r, u"mlValue");
            value.moText = textOf(r, u"moText");
            m_creator->mvAddListLinkValue(value);
            break;
        }
        // The list's number comes first, then its values and its aliases as two separate texts.
        // The special list below has no alias text.
        case kTagList: {
            std::int32_t list = 0;
            BStr values, aliases;
            m.readInt32(&list);
            m.readString(&values);
            m.readString(&aliases);
            m_creator->mvAddList(list, SpStr(values.toString()), SpStr(aliases.toString()));
            break;
        }
        case kTagSpecialList: {
            std::int32_t special = 0;
            BStr values;
            m.readInt32(&special);
            m.readString(&values);
            m_creator->mvAddSpecialList(special, SpStr(values.toString()));
            break;
        }
        // The control record has by far the most fields, so its copying is kept in a helper; the
        // type check still happens here first.
        case kTagControl:
            m_creator->mvAddControl(control(record(m, kCardLayoutControlRecord)));
            break;
        case kTagValidation: {
            const Record r = record(m, kCardLayoutRangeRecord);
            CardLayoutRange range;
            range.mlControl = intOf(r, u"mlControl");
            range.mulFlags = std::uint32_t(intOf(r, u"mulFlags"));
            range.mdMin = doubleOf(r, u"mdMin");
            range.mdMax = doubleOf(r, u"mdMax");
            m_creator->mvSetValidation(range);
            break;
        }
        case kTagLogicAction: {
            const Record r = record(m, kCardLayoutActionRecord);
            CardLayoutAction action;
            action.mlNumber = intOf(r, u"mlNumber");
            action.mlControl = intOf(r, u"mlControl");
            action.mlKind = intOf(r, u"mlKind");
            m_creator->mvAddLogicAction(action);
            break;
        }
        case kTagLogicNode: {
            const Record r = record(m, kCardLayoutNodeRecord);
            CardLayoutNode node;
            node.mlNumber = intOf(r, u"mlNumber");
            node.mlParent = intOf(r, u"mlParent");
            node.mlAction = intOf(r, u"mlAction");
            node.mlData = intOf(r, u"mlData");
            m_creator->mvAddLogicNode(node);
            break;
        }
        case kTagLogicValue: {
            const Record r = record(m, kCardLayoutValueRecord);
            CardLayoutValue value;
            value.mlNode = intOf(r, u"mlNode");
            value.ml1 = intOf(r, u"ml1");
            value.ml2 = intOf(r, u"ml2");
            value.moText = textOf(r, u"moText");
            m_creator->mvAddLogicValue(value);
            break;
        }
        default:
            // An unknown tag is an error and is not skipped, so a new kind of reply item needs its
            // own case here before a server may send it.
            raise(E_INVALIDARG, QStringLiteral("The card layout reply holds an unknown item."));
        }
    }

private:
    // The item's record, which must be of the type its tag carries: the
    // creator is handed typed layout data, never another record's fields.
    static Record record(ArgumentMarshaller &m, const Guid &expected)
    {
        // A read that yields no record leaves info() null. That test must stay first, because the
        // two comparisons after it go through the pointer. The library is compared as well as the
        // type's id, so both have to match.
        Record r;
        m.readRecord(&r);
        if (!r.info() || r.info()->guid != expected || r.info()->library != kCardLayoutLibrary)
            raise(E_INVALIDARG, QStringLiteral("The card layout reply holds a record of another type."));
        return r;
    }

    // Expects a record that record() has already checked. Field names are looked up at run time,
    // so a name misspelled here, or not matching the registration table, isn't caught by the
    // compiler.
    static CardLayoutCtrl control(const Record &r)
    {
        CardLayoutCtrl c;
        c.mlID = intOf(r, u"mlID");
        c.mlX = intOf(r, u"mlX");
        c.mlY = intOf(r, u"mlY");
        c.mlWidth = intOf(r, u"mlWidth");
        c.mlHeight = intOf(r, u"mlHeight");
        c.mlType = intOf(r, u"mlType");
        c.mlParent = intOf(r, u"mlParent");
        c.mlPage = intOf(r, u"mlPage");
        c.mlVariable = intOf(r, u"mlVariable");
        c.mlDefaultType = intOf(r, u"mlDefaultType");
        c.moDefault = textOf(r, u"moDefault");
        c.mlDefaultSpecial = intOf(r, u"mlDefaultSpecial");
        c.mlSerial = intOf(r, u"mlSerial");
        c.mlFolderVariable = intOf(r, u"mlFolderVariable");
        c.mlFont = intOf(r, u"mlFont");
        c.moCommand = textOf(r, u"moCommand");
        c.moFormula = textOf(r, u"moFormula");
        c.mulFlags = std::uint32_t(intOf(r, u"mulFlags"));
        c.mlCardList = intOf(r, u"mlCardList");
        c.mlSpecialValue = intOf(r, u"mlSpecialValue");
        c.moText = textOf(r, u"moText");
        c.moTooltipTitle = textOf(r, u"moTooltipTitle");
        c.moTooltipBody = textOf(r, u"moTooltipBody");
        return c;
    }

    ICardNfoLayoutCreator *m_creator;
};

} // namespace

// May be called before each request and from several threads: call_once runs the registration a
// single time, and a caller arriving meanwhile waits until it has finished.
void registerCardLayoutRecords()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Field order is the declaration order, which is the wire order.
        const std::vector<hs::com::RecordTypeDef> table = {
            {"CardLayoutHeader",
             kCardLayoutHeaderRecord,
             {{"mlCardID", VARTYPE(VT_I4)},
              {"ml1", VARTYPE(VT_I4)},
              {"mo1", VARTYPE(VT_BSTR)},
              {"ml2", VARTYPE(VT_I4)},
              {"md8", VARTYPE(VT_R8)},
              {"ml3", VARTYPE(VT_I4)},
              {"mlWidth", VARTYPE(VT_I4)},
              {"mlHeight", VARTYPE(VT_I4)},
              {"mo2", VARTYPE(VT_BSTR)},
              {"ml4", VARTYPE(VT_I4)}}},
            {"CardLayoutVar",
             kCardLayoutVariableRecord,
             {{"mlNumber", VARTYPE(VT_I4)}, {"mlType", VARTYPE(VT_I4)}, {"moName", VARTYPE(VT_BSTR)}}},
            {"CardLayoutLinkValue",
             kCardLayoutLinkValueRecord,
             {{"mlVariable", VARTYPE(VT_I4)},
              {"mlControl", VARTYPE(VT_I4)},
              {"mlValue", VARTYPE(VT_I4)},
              {"moText", VARTYPE(VT_BSTR)}}},
            {"CardLayoutCtrl",
             kCardLayoutControlRecord,
             {{"mlID", VARTYPE(VT_I4)},
              {"mlX", VARTYPE(VT_I4)},
              {"mlY", VARTYPE(VT_I4)},
              {"mlWidth", VARTYPE(VT_I4)},
              {"mlHeight", VARTYPE(VT_I4)},
              {"mlType", VARTYPE(VT_I4)},
              {"mlParent", VARTYPE(VT_I4)},
              {"mlPage", VARTYPE(VT_I4)},
              {"mlVariable", VARTYPE(VT_I4)},
              {"mlDefaultType", VARTYPE(VT_I4)},
              {"moDefault", VARTYPE(VT_BSTR)},
              {"mlDefaultSpecial", VARTYPE(VT_I4)},
              {"mlSerial", VARTYPE(VT_I4)},
              {"mlFolderVariable", VARTYPE(VT_I4)},
              {"mlFont", VARTYPE(VT_I4)},
              {"moCommand", VARTYPE(VT_BSTR)},
              {"moFormula", VARTYPE(VT_BSTR)},
              {"mulFlags", VARTYPE(VT_UI4)},
              {"mlCardList", VARTYPE(VT_I4)},
              {"mlSpecialValue", VARTYPE(VT_I4)},
              {"moText", VARTYPE(VT_BSTR)},
              {"moTooltipTitle", VARTYPE(VT_BSTR)},
              {"moTooltipBody", VARTYPE(VT_BSTR)}}},
            {"CardLayoutRange",
             kCardLayoutRangeRecord,
             {{"mlControl", VARTYPE(VT_I4)},
              {"mulFlags", VARTYPE(VT_UI4)},
              {"mdMin", VARTYPE(VT_R8)},
              {"mdMax", VARTYPE(VT_R8)}}},
            {"CardLayoutAction",
             kCardLayoutActionRecord,
             {{"mlNumber", VARTYPE(VT_I4)}, {"mlControl", VARTYPE(VT_I4)}, {"mlKind", VARTYPE(VT_I4)}}},
            {"CardLayoutNode",
             kCardLayoutNodeRecord,
             {{"mlNumber", VARTYPE(VT_I4)},
              {"mlParent", VARTYPE(VT_I4)},
              {"mlAction", VARTYPE(VT_I4)},
              {"mlData", VARTYPE(VT_I4)}}},
            {"CardLayoutValue",
             kCardLayoutValueRecord,
             {{"mlNode", VARTYPE(VT_I4)},
              {"ml1", VARTYPE(VT_I4)},
              {"ml2", VARTYPE(VT_I4)},
              {"moText", VARTYPE(VT_BSTR)}}},
        };
        // Registers the types under the library id that CardLayoutReader compares with. The names
        // in the table are the ones the reader fetches fields by, so renaming a field means
        // changing both places.
        hs::com::registerRecordTypes(kCardLayoutLibrary, 1, 0, table);
    });
}

// The common path of both operations, which differ in the operation number and the argument
// writer. It returns early with E_POINTER for a null object or with the failure of the interface
// query; otherwise the caller gets the result of remote.
HRESULT CVelmoraLathewire::cardLayout(std::int32_t operation, IUnknown *creatorObject, const WebRequest::Writer &writer)
{
    if (!creatorObject)
        return E_POINTER;
    // Holds its own reference to the creator until the request is over, since the reader keeps
    // just a plain pointer.
    ComPtr<ICardNfoLayoutCreator> creator;
    const HRESULT hr = creatorObject->QueryInterface(ICardNfoLayoutCreator::iid, creator.putVoid());
    if (FAILED(hr))
        return hr;
    // Covers an object that reports success but hands back no pointer.
    if (!creator)
        return E_NOINTERFACE;
    registerCardLayoutRecords();
    // The reply lambda refers to this local, so the items have to be handled before remote
    // returns.
    CardLayoutReader reader(creator.get());
    return remote(operation, false, writer,
                  [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) { reader.item(tag, m); });
}

// Asks by document. The two ids and the text must be written in this order, and there is no
// version test as there is for the request by card id.
HRESULT CVelmoraLathewire::GetCardLayout(LONG lProjID, LONG lDocID, const BStr &bsExt,
                                         IUnknown *poICardNfoLayoutCreator)
{
    return cardLayout(kOpGetCardLayout, poICardNfoLayoutCreator, [&](ArgumentMarshaller &m) {
        m.writeInt32(lProjID);
        m.writeInt32(lDocID);
        m.writeString(bsExt);
    });
}

HRESULT CVelmoraLathewire::GetCardWithIDLayout(LONG lCardID, IUnknown *poICardNfoLayoutCreator)
{
    // The version is tested before the creator pointer, so an older version gives the mismatch
    // code even when the creator is null, and nothing is sent. Version 6.3.60 is refused and
    // 6.3.61 goes through.
    if (!versionAtLeast(6, 3, 61))
        return E_VONK_PROGRAM_VERSION_MISMATCH;
    // The card's id is the whole request; the reply is read by the same reader as for a request by
    // document.
    return cardLayout(kOpGetCardWithIDLayout, poICardNfoLayoutCreator,
                      [&](ArgumentMarshaller &m) { m.writeInt32(lCardID); });
}

} // namespace hs::lathewire
