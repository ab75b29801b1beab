/*
 * Packs a list of controls, with their children and control logic, into one block of bytes and
 * rebuilds controls from such a block. ClipboardData is the stream underneath: the same write
 * calls either count bytes or fill a block, and the read calls throw at the block's end.
 * FormwrightClipboardData walks the control tree over it; its write and read walks must keep the
 * same field order, since the block holds no field names. VarSrc swaps variable ids in control
 * logic for names and back, and names it cannot match wait in a list resolved after the walk.
 */
#include "cards/model/clipboarddata.h"

#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/msgbox.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/wordhall.h"

#include <cstring>

namespace {

// First word of the payload, stored low byte first as the bytes 0 and 1. mbRead refuses a block
// that starts with another word.
constexpr std::uint16_t kMarker = 256;
// Children of children: the editor nests tab pages and frames a few levels
// deep; a deeper payload is malformed.
constexpr int kMaxDepth = 32;
// The smallest control record (every string empty, no children).
// The smallest control record: colour 4, font 92, type 2, rectangle 16,
// eleven empty strings of 2 bytes, page index, special index, list id, logic
// length and child count 4 each, two doubles 16, two words and the default
// type 6, and nine flag bytes.
constexpr std::size_t kMinRecordBytes = 4 + 92 + 2 + 16 + 11 * 2 + 5 * 4 + 16 + 6 + 9;

} // namespace

// Picks the lookup by the size of the type: above 0xFFFF the type alone selects a search variable
// and the name is ignored, otherwise the name decides. gbResolveVariableIDs splits at the same
// border, so keep the two in step.
bool VarSrc::mbGetVariableID(const QString &name, std::int32_t type, std::int32_t &id)
{
    if (type > 0xFFFF)
        return m_lib.mbGetSearchVarID(type, id);
    VarDefData def;
    def.moName = name;
    if (!m_lib.mbGetVarDef(def, 0))
        return false;
    id = def.mlID;
    return true;
}

bool VarSrc::mbGetVariableName(std::int32_t id, QString &name, std::int32_t &type)
{
    VarDefData def;
    def.mlID = id;
    if (!m_lib.mbGetVarDef(def, 1))
        return false;
    name = def.moName;
    type = def.mlType;
    return true;
}

// Shares the reference with the pending list, so a later resolve can write the id straight into
// the logic value. Without a list the reference is dropped and the value stays unresolved.
void VarSrc::mvAddUnresolved(const RefPtr<VarID> &ref)
{
    if (m_pending)
        m_pending->AddTail(ref);
}

bool gbResolveVariableIDs(VarIDList &pending, VarLib &lib)
{
    QString failed;
    // Takes the references off one by one, so the list is empty at the end whether or not they
    // were found. A name referenced twice and not found appears twice in the message.
    while (!pending.IsEmpty()) {
        RefPtr<VarID> ref = pending.RemoveHead();
        std::int32_t id = 0;
        bool found = false;
        if (ref->mlType < 0x10000) {
            VarDefData def;
            def.moName = ref->moName;
            found = lib.mbGetVarDef(def, 0);
            id = def.mlID;
        } else {
            found = lib.mbGetSearchVarID(ref->mlType, id);
        }
        if (found) {
            // The target is null once the logic value was destroyed, which happens when a failed
            // paste deletes controls; the id then has nowhere to go.
            if (ref->mpTarget)
                *ref->mpTarget = id;
        } else {
            failed += QLatin1Char('\n') + ref->moName;
        }
    }
    if (failed.isEmpty())
        return true;
    giMsg(QStringLiteral("Failed to load the following variables\n") + failed, MB_OK);
    return false;
}

ClipboardData::ClipboardData() : m_mode(Mode::Measure) {}

ClipboardData::ClipboardData(unsigned char *block, std::size_t capacity)
    : m_mode(Mode::Write)
    , m_out(block)
    , m_size(capacity)
{}

// The constness of the pointer selects this constructor over the writing one. The block is
// borrowed, not copied, and must outlive the stream.
ClipboardData::ClipboardData(const unsigned char *block, std::size_t size)
    : m_mode(Mode::Read)
    , m_in(block)
    , m_size(size)
{}

// Every other write call ends here, so the measuring and the writing pass cannot disagree on the
// size of a field.
void ClipboardData::mvWriteRaw(const void *data, std::size_t size)
{
    if (m_mode == Mode::Measure) {
        m_size += size;
        return;
    }
    // The position never passes the size, so the subtraction cannot wrap, whereas adding the
    // position to a huge size could. A write that fills the block exactly is accepted; one that
    // does not fit copies nothing.
    if (m_mode != Mode::Write || size > m_size - m_pos)
        throw WriteOverrun;
    // Empty control logic may come with any pointer, and memcpy must not be given a null one even
    // for zero bytes.
    if (size)
        std::memcpy(m_out + m_pos, data, size);
    m_pos += size;
}

void ClipboardData::mvWriteWord(std::uint16_t v)
{
    // Low byte first whatever the machine's byte order: 0x1234 becomes 0x34, 0x12. mwReadWord puts
    // them together the same way.
    const unsigned char b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    mvWriteRaw(b, 2);
}

void ClipboardData::mvWriteInt(std::int32_t v)
{
    const auto u = std::uint32_t(v);
    const unsigned char b[4] = {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16), std::uint8_t(u >> 24)};
    mvWriteRaw(b, 4);
}

void ClipboardData::mvWriteDouble(double v)
{
    std::uint64_t bits = 0;
    // Copies the bit pattern rather than converting the number, so the value returns bit for bit.
    // 1.0 is 0x3FF0000000000000 and is stored as six zero bytes, then 0xF0, 0x3F.
    std::memcpy(&bits, &v, 8);
    unsigned char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = std::uint8_t(bits >> (8 * i));
    mvWriteRaw(b, 8);
}

// Two bytes per UTF-16 unit and a zero unit as terminator, with no length in front: "AB" takes 6
// bytes and an empty string 2.
void ClipboardData::mvWriteString(const QString &text)
{
    for (const QChar c : text)
        mvWriteWord(c.unicode());
    mvWriteWord(0);
}

// Moves nothing, so callers use it to test a count or length from the block before they allocate
// for it.
void ClipboardData::mvNeed(std::size_t size) const
{
    if (m_mode != Mode::Read || size > m_size - m_pos)
        throw ReadOverrun;
}

void ClipboardData::mvReadRaw(void *out, std::size_t size)
{
    mvNeed(size);
    if (size)
        std::memcpy(out, m_in + m_pos, size);
    m_pos += size;
}

std::uint8_t ClipboardData::mbyReadByte()
{
    std::uint8_t v = 0;
    mvReadRaw(&v, 1);
    return v;
}

std::uint16_t ClipboardData::mwReadWord()
{
    unsigned char b[2];
    mvReadRaw(b, 2);
    return std::uint16_t(b[0] | (b[1] << 8));
}

std::int32_t ClipboardData::miReadInt()
{
    unsigned char b[4];
    mvReadRaw(b, 4);
    return std::int32_t(std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16)
                        | (std::uint32_t(b[3]) << 24));
}

double ClipboardData::mdReadDouble()
{
    unsigned char b[8];
    mvReadRaw(b, 8);
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= std::uint64_t(b[i]) << (8 * i);
    double v = 0;
    std::memcpy(&v, &bits, 8);
    return v;
}

QString ClipboardData::moReadString()
{
    // The loop below indexes the block directly instead of going through mvReadRaw, so the mode
    // has to be checked here.
    if (m_mode != Mode::Read)
        throw ReadOverrun;
    // Find the terminating zero inside the block before copying anything.
    std::size_t end = m_pos;
    for (;;) {
        // Also catches a single byte left over at the end, which cannot hold a unit.
        if (m_size - end < 2)
            throw ReadOverrun;
        if (m_in[end] == 0 && m_in[end + 1] == 0)
            break;
        // Steps by whole units, so two zero bytes that belong to different units do not end the
        // string: 41 00 00 42 is U+0041 followed by U+4200.
        end += 2;
    }
    QString text;
    text.reserve(qsizetype((end - m_pos) / 2));
    for (std::size_t i = m_pos; i < end; i += 2)
        text.append(QChar(char16_t(m_in[i] | (m_in[i + 1] << 8))));
    m_pos = end + 2;
    return text;
}

FormwrightClipboardData::FormwrightClipboardData(std::vector<CardCtrl *> &controls, CFormwrightDoc *doc, VarLib &lib)
    : m_controls(controls)
    , m_doc(doc)
    , m_lib(lib)
{}

// Runs unchanged for measuring and for writing; the mode of the stream decides which it is. A
// block that is too small ends in the catch and gives false.
bool FormwrightClipboardData::mbWrite(ClipboardData &data)
{
    try {
        data.mvWriteWord(kMarker);
        VarIDList pending;
        VarSrc src(m_lib, &pending);
        if (!mbWriteControls(data, m_controls, src))
            return false;
        return gbResolveVariableIDs(pending, m_lib);
    } catch (ClipboardData::ClipboardDataException) {
        return false;
    }
}

// Writes the count, then each control followed at once by its own children, depth first. A field
// added, dropped or moved here needs the same change in mbReadControls and in kMinRecordBytes.
bool FormwrightClipboardData::mbWriteControls(ClipboardData &out, const std::vector<CardCtrl *> &controls, VarSrc &src)
{
    out.mvWriteUInt(std::uint32_t(controls.size()));
    for (const CardCtrl *c : controls) {
        out.mvWriteInt(std::int32_t(c->mlColour));
        unsigned char font[92];
        hs::logFontToBytes(c->moFont, font);
        out.mvWriteRaw(font, sizeof font);
        out.mvWriteWord(std::uint16_t(c->mlType));
        out.mvWriteInt(c->moRect.left);
        out.mvWriteInt(c->moRect.top);
        out.mvWriteInt(c->moRect.right);
        out.mvWriteInt(c->moRect.bottom);
        out.mvWriteString(c->moText);
        out.mvWriteString(c->moVariable);
        out.mvWriteWord(std::uint16_t(c->mlSpecialValue));
        out.mvWriteInt(c->mlPageIndex);
        out.mvWriteByte(c->mbPreview ? 1 : 0);
        out.mvWriteByte(c->mbReadOnly ? 1 : 0);
        out.mvWriteByte(c->mbMultiLine ? 1 : 0);
        out.mvWriteByte(c->mbDefaultOverwrites ? 1 : 0);
        out.mvWriteDouble(c->mdMin);
        out.mvWriteDouble(c->mdMax);
        out.mvWriteByte(c->mbHasMin ? 1 : 0);
        out.mvWriteByte(c->mbHasMax ? 1 : 0);
        out.mvWriteWord(std::uint16_t(c->mlDefaultType));
        out.mvWriteString(c->moDefault);
        out.mvWriteWord(std::uint16_t(c->mlDefaultSpecial));
        out.mvWriteString(c->moSerialName);
        out.mvWriteString(c->moCommand);
        out.mvWriteString(c->moFormula);
        out.mvWriteByte(c->mbAllConfigurations ? 1 : 0);
        out.mvWriteString(c->moSpecialExtra);
        out.mvWriteString(c->moSourceVariable);
        out.mvWriteInt(c->mlSpecialIndex);
        out.mvWriteString(c->moGetConfigurations());
        out.mvWriteByte(c->mbShowInWeb ? 1 : 0);
        out.mvWriteString(c->moTooltipTitle);
        out.mvWriteString(c->moTooltipBody);
        out.mvWriteUInt(std::uint32_t(c->mlCardListID));
        out.mvWriteByte(c->mbExact ? 1 : 0);
        // The logic goes to a buffer first because its length must stand before its bytes. A
        // variable id without a name in the library makes this fail, and with it the whole copy.
        QByteArray logic;
        if (!c->moLogic.mbWriteBytes(logic, src))
            return false;
        out.mvWriteUInt(std::uint32_t(logic.size()));
        out.mvWriteRaw(logic.constData(), std::size_t(logic.size()));
        if (!mbWriteControls(out, c->moGetChildren(), src))
            return false;
    }
    return true;
}

bool FormwrightClipboardData::mbRead(ClipboardData &data, std::size_t)
{
    try {
        if (data.mwReadWord() != kMarker) {
            giMsg(TSS_internal(78, QStringLiteral("TS"), QString(), QStringLiteral("Invalid clipboard data.")), MB_OK);
            return false;
        }
        // Reached only after the marker matched, so a foreign payload leaves the caller's list as
        // it was. Clearing drops the pointers without deleting the controls, which stay the
        // caller's.
        m_controls.clear();
        VarIDList pending;
        VarSrc src(m_lib, &pending);
        const bool read = mbReadControls(m_controls, data, src, 0);
        // Runs also after a read that returned false, so unknown names are still reported; a read
        // that throws skips it.
        const bool resolved = gbResolveVariableIDs(pending, m_lib);
        return read && resolved;
    } catch (ClipboardData::ClipboardDataException) {
        return false;
    }
}

bool FormwrightClipboardData::mbReadControls(std::vector<CardCtrl *> &controls, ClipboardData &in, VarSrc &src,
                                             int depth)
{
    // The top list has depth 0. Each control reads a child list one level deeper even when it is
    // empty, so 32 levels of controls can be read and a control at depth 32 fails on its list at
    // depth 33.
    if (depth > kMaxDepth)
        return false;
    const std::uint32_t count = in.muReadUInt();
    // Every record takes at least kMinRecordBytes: a larger count cannot be
    // in the block.
    in.mvNeed(std::size_t(count) * kMinRecordBytes);
    for (std::uint32_t i = 0; i < count; ++i) {
        auto *c = new CardCtrl(m_doc);
        // Listed before its fields are read, so that a throw further down leaves it where the
        // owner of the list can find it.
        controls.push_back(c);
        c->mbDefaultsApplied = true; // a pasted control keeps the copied texts
        const auto colour = COLORREF(in.miReadInt());
        unsigned char font[92];
        in.mvReadRaw(font, sizeof font);
        c->mvSetFont(hs::logFontFromBytes(font), colour);
        c->mlType = in.mwReadWord();
        hs::Rect r;
        r.left = in.miReadInt();
        r.top = in.miReadInt();
        r.right = in.miReadInt();
        r.bottom = in.miReadInt();
        c->mvSetRect(r);
        c->moText = in.moReadString();
        c->moVariable = in.moReadString();
        c->mlSpecialValue = in.mwReadWord();
        c->mlPageIndex = in.miReadInt();
        c->mbPreview = in.mbyReadByte() != 0;
        c->mbReadOnly = in.mbyReadByte() != 0;
        c->mbMultiLine = in.mbyReadByte() != 0;
        c->mbDefaultOverwrites = in.mbyReadByte() != 0;
        c->mdMin = in.mdReadDouble();
        c->mdMax = in.mdReadDouble();
        c->mbHasMin = in.mbyReadByte() != 0;
        c->mbHasMax = in.mbyReadByte() != 0;
        c->mlDefaultType = in.mwReadWord();
        c->moDefault = in.moReadString();
        c->mlDefaultSpecial = in.mwReadWord();
        c->moSerialName = in.moReadString();
        // A multi-variable source is kept as it is; a button command is
        // normalised.
        const QString command = in.moReadString();
        if (command.startsWith(QLatin1String("@(")))
            c->moCommand = command;
        else
            c->mvSetCommand(command);
        c->moFormula = in.moReadString();
        c->mbAllConfigurations = in.mbyReadByte() != 0;
        c->moSpecialExtra = in.moReadString();
        c->moSourceVariable = in.moReadString();
        c->mlSpecialIndex = in.miReadInt();
        c->mvSetConfigurations(in.moReadString());
        c->mbShowInWeb = in.mbyReadByte() != 0;
        c->moTooltipTitle = in.moReadString();
        c->moTooltipBody = in.moReadString();
        c->mlCardListID = std::int32_t(in.muReadUInt());
        c->mbExact = in.mbyReadByte() != 0;
        const std::uint32_t logicLength = in.muReadUInt();
        // mbReadBytes would fail on an empty array for lack of a start marker, so length 0 means a
        // control without logic. The length is tested against the block before the array is
        // allocated.
        if (logicLength != 0) {
            in.mvNeed(logicLength);
            QByteArray logic(qsizetype(logicLength), Qt::Uninitialized);
            in.mvReadRaw(logic.data(), logicLength);
            if (!c->moLogic.mbReadBytes(logic, src))
                return false;
        }
        c->moRecord->mbModified = true;
        // The children read so far always end up owned by the control, also
        // when the block ends in the middle of one of them.
        std::vector<CardCtrl *> children;
        // Hands the children over until one is refused; that one and all after it are deleted,
        // since nothing else would own them. Example: of four children with the second refused,
        // the first is kept and three are deleted.
        const auto adopt = [c, &children] {
            bool added = true;
            for (CardCtrl *child : children) {
                if (added && c->mbAddChild(child))
                    continue;
                added = false;
                delete child;
            }
            children.clear();
            return added;
        };
        bool childrenRead = false;
        try {
            childrenRead = mbReadControls(children, in, src, depth + 1);
        } catch (...) {
            // The result does not matter here, as the exception already fails the paste; the call
            // only settles who owns the children.
            adopt();
            throw;
        }
        // Keep adopt() on the left: with the operands swapped, a failed child read would skip it
        // and leak the children.
        if (!adopt() || !childrenRead)
            return false;
    }
    return true;
}

// Two passes over the same controls, which must not change in between: the first finds the size,
// the second fills a block of just that size. No controls at all give 6 bytes, the marker and a
// zero count.
QByteArray FormwrightClipboardData::moCopy()
{
    ClipboardData measure;
    if (!mbWrite(measure))
        return QByteArray();
    QByteArray block(qsizetype(measure.miSize()), Qt::Uninitialized);
    ClipboardData writer(reinterpret_cast<unsigned char *>(block.data()), std::size_t(block.size()));
    if (!mbWrite(writer))
        return QByteArray();
    return block;
}

bool FormwrightClipboardData::mbPaste(const QByteArray &bytes)
{
    // The const cast selects the reading constructor. The stream points into the caller's array
    // for the length of this call.
    ClipboardData reader(reinterpret_cast<const unsigned char *>(bytes.constData()), std::size_t(bytes.size()));
    return mbRead(reader, std::size_t(bytes.size()));
}
