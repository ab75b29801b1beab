// The attribute manager operations of the connection and the variable lists
// they carry. A list travels field by field: the number of entries, then
// per entry its numbers, path and flags, its attribute values, its variable
// values in the order of their lower-cased names (each opened by the byte
// 0) and the byte 1 that ends them.
#include "webconnection/connection.h"

#include "platform/comvalue.h"
#include "platform/hresult.h"

namespace hs::lathewire {

namespace {

// Each operation that carries data back writes its arguments in one lambda, passes it to remote
// with an operation number, and reads the reply in a second lambda that acts on a single tag.
// Request and reply are plain sequences of fields, so writer and reader must go through them in
// the same order. Variable lists go through VariableLstMarshall, whose two methods mirror each
// other. Where fields depend on the server's version, the version is tested once before the call,
// so that both lambdas follow the same decision.
constexpr std::int32_t kOpReadVariables = 38;
constexpr std::int32_t kOpWriteVariables = 39;
constexpr std::int32_t kOpSetFileFlag = 40;
constexpr std::int32_t kOpWriteVariables2 = 41;

// Reply tags are numbers apart from the operation numbers: operation 38 is answered by an item
// tagged 46. SetFileFlag has no tag because it reads no reply item.
constexpr std::int32_t kTagReadVariables = 46;
constexpr std::int32_t kTagWriteVariables = 47;
constexpr std::int32_t kTagWriteVariables2 = 48;

// The third output of WriteVariables when the server does not send it.
constexpr std::int32_t kThirdOutputDefault = 121;

} // namespace

// A change to the fields or their order here needs the same change in mvRead. The entries are
// dereferenced without a test, so the list must hold no null pointers.
void VariableLstMarshall::mvWrite(const VariableList &list)
{
    m_marshaller.writeInt32(std::int32_t(list.size()));
    for (const auto &entry : list) {
        m_marshaller.writeInt32(entry->mlFirst);
        m_marshaller.writeInt32(entry->mlSecond);
        m_marshaller.writeString(entry->moPath);
        // No count goes before the flags, so the receiving side has to expect the same number of
        // them.
        for (std::uint8_t flag : entry->mabFlags)
            m_marshaller.writeByte(flag);
        m_marshaller.writeInt32(std::int32_t(entry->moAttributes.size()));
        for (const AttributeData &a : entry->moAttributes) {
            m_marshaller.writeInt32(a.mlNumber);
            m_marshaller.writeString(a.moFirst);
            m_marshaller.writeString(a.moSecond);
            m_marshaller.writeVariant(a.moValue);
            m_marshaller.writeByte(a.mbFlag1);
            m_marshaller.writeByte(a.mbFlag2);
        }
        // The map's key is not sent; the name is, and mvRead makes the key again by lower-casing
        // it. Two values travel as 0, value, 0, value, followed by the closing 1.
        for (const auto &[key, value] : entry->moValues) {
            m_marshaller.writeByte(0);
            m_marshaller.writeString(value.moName);
            m_marshaller.writeVariant(value.moValue);
            m_marshaller.writeByte(value.mbFlag1);
            m_marshaller.writeByte(value.mbFlag2);
        }
        // Sent for an entry without values too; without it the reader would take the next entry's
        // first byte as an opening mark.
        m_marshaller.writeByte(1);
    }
}

// Appends to the list without clearing it and reports no status. An item that ends in the middle
// of an entry still adds that entry, with the fields read so far.
void VariableLstMarshall::mvRead(VariableList &list)
{
    std::int32_t count = 0;
    if (!m_marshaller.readInt32(&count))
        return;
    // Entries are made as their bytes arrive, so a large count the bytes
    // do not back ends with the item.
    for (std::int32_t i = 0; i < count && !m_marshaller.endFlag(); ++i) {
        auto entry = std::make_unique<VariableData>();
        m_marshaller.readInt32(&entry->mlFirst);
        m_marshaller.readInt32(&entry->mlSecond);
        m_marshaller.readString(&entry->moPath);
        for (std::uint8_t &flag : entry->mabFlags)
            m_marshaller.readByte(&flag);
        std::int32_t attributes = 0;
        m_marshaller.readInt32(&attributes);
        // The count alone doesn't bound this loop: a failed read of the number, the first field of
        // an attribute, ends it, so a count larger than the bytes stops when they run out. A zero
        // or negative count reads nothing.
        for (std::int32_t a = 0; a < attributes; ++a) {
            AttributeData data;
            if (!m_marshaller.readInt32(&data.mlNumber))
                break;
            m_marshaller.readString(&data.moFirst);
            m_marshaller.readString(&data.moSecond);
            m_marshaller.readVariant(&data.moValue);
            m_marshaller.readByte(&data.mbFlag1);
            m_marshaller.readByte(&data.mbFlag2);
            entry->moAttributes.push_back(std::move(data));
        }
        for (;;) {
            // A failed read ends the values just as the byte 1 does, so a cut-off item can't loop
            // forever. Any other byte opens a value, although mvWrite sends 0.
            std::uint8_t end = 1;
            if (!m_marshaller.readByte(&end) || end == 1)
                break;
            // The key is the lower-cased name, so Title and TITLE in one entry share the key
            // title. The key is built as a string of its own before try_emplace moves the value,
            // whose name it is taken from.
            VariableValue value;
            m_marshaller.readString(&value.moName);
            m_marshaller.readVariant(&value.moValue);
            m_marshaller.readByte(&value.mbFlag1);
            m_marshaller.readByte(&value.mbFlag2);
            // The first value of a name stays.
            entry->moValues.try_emplace(value.moName.toString().toLower(), std::move(value));
        }
        list.push_back(std::move(entry));
    }
}

// The five direct outputs are required and a null one is refused before anything is sent. The
// outputs in optional may be null, which means not wanted. Both lists are appended to, so a caller
// wanting just this reply's entries passes empty ones.
HRESULT CVelmoraLathewire::ReadVariables(std::int32_t l1, std::int32_t l2, std::int32_t l3, double d4, std::int64_t ll5,
                                         const Guid &g6, std::uint8_t b7, std::int32_t *pl1, std::int32_t *pl2,
                                         std::uint8_t *pbFlag, VariableList *poList, std::vector<NamedValue> *poNamed,
                                         const ReadVariablesOptional &optional)
{
    if (!pl1 || !pl2 || !pbFlag || !poList || !poNamed)
        return E_POINTER;
    // The major version is the top byte of the version number. Versions 9 to 12 add the seventh
    // optional output; 13 and above add the eighth and ninth as well.
    const unsigned major = serverVersion() >> 24;
    const bool seventh = major >= 9;
    const bool last = major >= 13;
    // Set before the call because an older server is never asked for this output, and the caller's
    // string would otherwise keep its former content.
    if (optional.pbs7)
        *optional.pbs7 = BStr(QString());
    return remote(
        kOpReadVariables, false,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(l1);
            m.writeInt32(l2);
            m.writeInt32(l3);
            m.writeDouble(d4);
            m.writeInt64(ll5);
            m.writeGuid(g6);
            m.writeByte(b7);
            // Sends one byte per optional output, 1 for wanted and 0 for not, so an unwanted
            // output keeps its place in the request. The casts bring the different pointer types
            // into one list.
            for (const void *place :
                 {static_cast<const void *>(optional.pbs1), static_cast<const void *>(optional.pl2),
                  static_cast<const void *>(optional.pbs3), static_cast<const void *>(optional.pbs4),
                  static_cast<const void *>(optional.pbs5), static_cast<const void *>(optional.pb6)})
                m.writeByte(place ? 1 : 0);
            if (seventh)
                m.writeByte(optional.pbs7 ? 1 : 0);
            if (last) {
                m.writeByte(optional.pl8 ? 1 : 0);
                m.writeByte(optional.pl9 ? 1 : 0);
            }
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagReadVariables)
                return;
            m.readInt32(pl1);
            m.readInt32(pl2);
            m.readByte(pbFlag);
            VariableLstMarshall(m).mvRead(*poList);
            // The named values are bounded like the variable list: the loop ends with the count,
            // with the item, or at a name that can't be read.
            std::int32_t count = 0;
            m.readInt32(&count);
            for (std::int32_t i = 0; i < count && !m.endFlag(); ++i) {
                NamedValue named;
                if (!m.readString(&named.moName))
                    break;
                m.readInt64(&named.mllValue);
                poNamed->push_back(std::move(named));
            }
            // Wanted outputs come back in the order of their presence bytes, with nothing in place
            // of the others. Each test here must therefore match the one that wrote its byte, or
            // the fields after it would be read from the wrong place.
            if (optional.pbs1)
                m.readString(optional.pbs1);
            if (optional.pl2)
                m.readInt32(optional.pl2);
            if (optional.pbs3)
                m.readString(optional.pbs3);
            if (optional.pbs4)
                m.readString(optional.pbs4);
            if (optional.pbs5)
                m.readString(optional.pbs5);
            if (optional.pb6)
                m.readByte(optional.pb6);
            if (seventh && optional.pbs7)
                m.readString(optional.pbs7);
            if (last && optional.pl8)
                m.readInt32(optional.pl8);
            if (last && optional.pl9)
                m.readInt32(optional.pl9);
        });
}

// The outputs pl1 and pbs2 may be null, and a presence byte tells the server so. The output pl3 is
// required and has no such byte: the server's version alone decides whether it is sent.
HRESULT CVelmoraLathewire::WriteVariables(std::int32_t l1, std::int32_t l2, const Guid &g3, const VariableList &oList,
                                          std::int32_t *pl1, BStr *pbs2, std::uint8_t b4, std::int32_t *pl3)
{
    if (!pl3)
        return E_POINTER;
    // Servers up to 6.3.19 do not send the third output.
    const bool third = serverVersion() > ((6u << 24) | (3u << 16) | 19u);
    // The limit packs to 0x06030013 and the test is strictly greater, so 6.3.20 is the first
    // version from which the value is read. For older servers the default is in place even if the
    // call then fails.
    if (!third)
        *pl3 = kThirdOutputDefault;
    return remote(
        kOpWriteVariables, false,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(l1);
            m.writeInt32(l2);
            m.writeGuid(g3);
            VariableLstMarshall(m).mvWrite(oList);
            m.writeByte(b4);
            m.writeByte(pl1 ? 1 : 0);
            m.writeByte(pbs2 ? 1 : 0);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagWriteVariables)
                return;
            if (pl1)
                m.readInt32(pl1);
            if (pbs2)
                m.readString(pbs2);
            if (third)
                m.readInt32(pl3);
        });
}

// There is no reply reader, so the result of remote is all the caller learns.
HRESULT CVelmoraLathewire::SetFileFlag(std::int32_t l1, std::uint8_t b2)
{
    return remote(
        kOpSetFileFlag, false,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(l1);
            m.writeByte(b2);
        },
        nullptr);
}

// Unlike WriteVariables it sends no Guid and no extra byte and has no third output, so it doesn't
// depend on the server's version. The reply has a tag of its own.
HRESULT CVelmoraLathewire::WriteVariables2(std::int32_t l1, std::int32_t l2, const VariableList &oList,
                                           std::int32_t *pl1, BStr *pbs2)
{
    return remote(
        kOpWriteVariables2, false,
        [&](ArgumentMarshaller &m) {
            m.writeInt32(l1);
            m.writeInt32(l2);
            VariableLstMarshall(m).mvWrite(oList);
            m.writeByte(pl1 ? 1 : 0);
            m.writeByte(pbs2 ? 1 : 0);
        },
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagWriteVariables2)
                return;
            if (pl1)
                m.readInt32(pl1);
            if (pbs2)
                m.readString(pbs2);
        });
}

// Answers without contacting the server, as does the method below.
HRESULT CVelmoraLathewire::ReadTexts(BStr, BStr) { return E_NOTIMPL; }

HRESULT CVelmoraLathewire::Reserved() { return E_NOTIMPL; }

} // namespace hs::lathewire
