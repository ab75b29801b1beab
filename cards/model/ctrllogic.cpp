/*
 * Stores control logic, a list of actions that each head a tree of nodes and values, in an archive
 * and loads, copies and scans it. Ids are not stored: the writer asks the variable source for a
 * name and type, and the reader asks it for the id that belongs to them. A variable the source
 * does not know does not stop the read; it is handed back as a pending reference that points into
 * the value. Start and end markers frame the whole and each node, so a shifted or cut input is
 * refused.
 */
#include "cards/model/ctrllogic.h"

#include "shared/infra/archive.h"
#include "shared/infra/vaultdate.h"

#include <QBuffer>

namespace {

constexpr std::uint32_t kLogicStart = 1234;
constexpr std::uint32_t kLogicEnd = 9876;
constexpr std::uint32_t kNodeStart = 334455;
constexpr std::uint32_t kNodeEnd = 112233;
// Deeper trees than this are not made by the editor; a deeper input is
// malformed (and would otherwise exhaust the stack).
constexpr int kMaxNodeDepth = 64;
// The smallest stored node and value, to check counts before allocating.
constexpr qint64 kMinNodeBytes = 16;
constexpr qint64 kMinValueBytes = 16;

} // namespace

// The pending list may hold the reference longer than the value lives. Clearing the target keeps a
// later resolve from writing into freed memory.
CtrlLogicValue::~CtrlLogicValue()
{
    if (moVarID)
        moVarID->mpTarget = nullptr;
}

void CtrlLogicNode::mvCollectVariableIDs(std::map<std::int32_t, int> &ids) const
{
    for (const auto &child : moChildren)
        child->mvCollectVariableIDs(ids);
    for (const auto &value : moValues)
        ids.emplace(value->mlVariableID, 0);
}

bool CtrlLogicNode::mbWriteArchive(hs::ArchiveWriter &out, CtrlLogicVariableSrc &src) const
{
    out.writeUInt32(kNodeStart);
    out.writeInt32(mlKind);
    out.writeUInt32(std::uint32_t(moChildren.size()));
    for (const auto &child : moChildren) {
        if (!child->mbWriteArchive(out, src))
            return false;
    }
    out.writeUInt32(std::uint32_t(moValues.size()));
    for (const auto &value : moValues) {
        QString name;
        std::int32_t type = 0;
        // One id without a name fails the whole write and leaves a partial archive behind;
        // mbWriteBytes shields its caller from that with a buffer.
        if (!src.mbGetVariableName(value->mlVariableID, name, type))
            return false;
        out.writeString(name);
        out.writeInt32(type);
        out.writeInt32(value->mlOperator);
        out.writeString(value->moText);
    }
    out.writeUInt32(kNodeEnd);
    return out.ok();
}

// On failure the part read so far stays in the node, so a caller must not use the tree after
// false.
bool CtrlLogicNode::mbReadArchive(hs::ArchiveReader &in, CtrlLogicVariableSrc &src, int depth)
{
    if (depth > kMaxNodeDepth)
        return false;
    moChildren.clear();
    moValues.clear();
    std::uint32_t marker = 0, count = 0;
    if (!in.readUInt32(marker) || marker != kNodeStart || !in.readInt32(mlKind) || !in.readUInt32(count))
        return false;
    // Counted in 64 bits, because a 32-bit product could wrap and let a huge count through. A
    // count of 1000 needs 16000 bytes ahead.
    if (qint64(count) * kMinNodeBytes > in.remaining())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto child = std::make_unique<CtrlLogicNode>();
        CtrlLogicNode *raw = child.get();
        moChildren.push_back(std::move(child));
        if (!raw->mbReadArchive(in, src, depth + 1))
            return false;
    }
    if (!in.readUInt32(count) || qint64(count) * kMinValueBytes > in.remaining())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto value = std::make_unique<CtrlLogicValue>();
        CtrlLogicValue *raw = value.get();
        moValues.push_back(std::move(value));
        QString name;
        std::int32_t type = 0;
        if (!in.readString(name) || !in.readInt32(type))
            return false;
        if (!src.mbGetVariableID(name, type, raw->mlVariableID)) {
            // The reference holds the address of the id inside the value. The value lives on the
            // heap behind a unique_ptr, so the address holds while the vector grows.
            raw->moVarID = RefPtr<VarID>(new VarID(name, type, &raw->mlVariableID));
            src.mvAddUnresolved(raw->moVarID);
        }
        if (!in.readInt32(raw->mlOperator) || !in.readString(raw->moText))
            return false;
    }
    return in.readUInt32(marker) && marker == kNodeEnd;
}

// Copies the tree below the node but not an action's type, which CtrlLogic::mvCopyFrom adds. The
// source must not be this node or lie below it, since its own children are cleared first.
void CtrlLogicNode::mvCopyFrom(const CtrlLogicNode &other)
{
    mlKind = other.mlKind;
    moChildren.clear();
    moValues.clear();
    for (const auto &child : other.moChildren) {
        auto copy = std::make_unique<CtrlLogicNode>();
        copy->mvCopyFrom(*child);
        moChildren.push_back(std::move(copy));
    }
    for (const auto &value : other.moValues) {
        auto copy = std::make_unique<CtrlLogicValue>();
        // Only the id is copied, not the pending reference: an id resolved later reaches the
        // original alone, so resolve before copying.
        copy->mlVariableID = value->mlVariableID;
        copy->mlOperator = value->mlOperator;
        copy->moText = value->moText;
        moValues.push_back(std::move(copy));
    }
}

void CtrlLogic::mvCopyFrom(const CtrlLogic &other)
{
    // Without this test, clearing the actions would empty the source as well.
    if (this == &other)
        return;
    moActions.clear();
    for (const auto &action : other.moActions) {
        auto copy = std::make_unique<CtrlLogicAction>();
        copy->mlActionType = action->mlActionType;
        copy->mvCopyFrom(*action);
        moActions.push_back(std::move(copy));
    }
}

void CtrlLogic::mvCollectVariableIDs(std::map<std::int32_t, int> &ids) const
{
    for (const auto &action : moActions)
        action->mvCollectVariableIDs(ids);
}

bool CtrlLogic::mbWriteArchive(hs::ArchiveWriter &out, CtrlLogicVariableSrc &src) const
{
    out.writeUInt32(kLogicStart);
    out.writeUInt32(std::uint32_t(moActions.size()));
    for (const auto &action : moActions) {
        out.writeInt32(action->mlActionType);
        if (!action->mbWriteArchive(out, src))
            return false;
    }
    out.writeUInt32(kLogicEnd);
    return out.ok();
}

bool CtrlLogic::mbReadArchive(hs::ArchiveReader &in, CtrlLogicVariableSrc &src)
{
    std::uint32_t marker = 0, count = 0;
    if (!in.readUInt32(marker) || marker != kLogicStart || !in.readUInt32(count))
        return false;
    // Each action has its 4-byte type in front of its node, so 5 actions need at least 5 * (4 +
    // 16) = 100 bytes.
    if (qint64(count) * (4 + kMinNodeBytes) > in.remaining())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        auto action = std::make_unique<CtrlLogicAction>();
        CtrlLogicAction *raw = action.get();
        // Actions are added to those already there; unlike a node's read, this one does not clear
        // first, so read into an empty object.
        moActions.push_back(std::move(action));
        if (!in.readInt32(raw->mlActionType) || !raw->mbReadArchive(in, src))
            return false;
    }
    return in.readUInt32(marker) && marker == kLogicEnd;
}

bool CtrlLogic::mbWriteBytes(QByteArray &bytes, CtrlLogicVariableSrc &src) const
{
    QByteArray buffer;
    hs::ArchiveWriter out(&buffer);
    if (!mbWriteArchive(out, src))
        return false;
    // Assigned only after the whole logic was written, so a failure leaves the caller's bytes as
    // they were.
    bytes = buffer;
    return true;
}

bool CtrlLogic::mbReadBytes(const QByteArray &bytes, CtrlLogicVariableSrc &src)
{
    hs::ArchiveReader in(bytes);
    return mbReadArchive(in, src);
}

bool gbFormatDate(double date, int code, int mode, QString &text)
{
    return hs::formatVaultDate(date, code, mode, text);
}
