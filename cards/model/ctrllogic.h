#pragma once
// Control logic: the actions that grey out or hide a card control when
// conditions on variable values hold. The editor only stores this logic (the
// vault's clients evaluate it). Variables are held by id of the vault the card
// belongs to; whenever logic leaves the program it is written with variable
// names and types (the archive form below) and resolved again when read.
//
// Archive form (little-endian, strings in the framework archive form):
//   logic: uint32 1234, uint32 action count, per action int32 kind and the
//          root node, uint32 9876;
//   node:  uint32 334455, int32 kind, uint32 child count, the children,
//          uint32 value count, per value string name, int32 type, int32
//          operator, string text, uint32 112233.

#include "platform/lst.h"
#include "platform/refobj.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace hs {
class ArchiveReader;
class ArchiveWriter;
} // namespace hs

// One variable reference read by name and type that the current vault did not
// resolve at once. The target is the variable-id field of the control-logic
// value that holds it; the value clears it when it goes first.
class VarID : public RefObj
{
public:
    VarID(const QString &name, std::int32_t type, std::int32_t *target) : moName(name), mlType(type), mpTarget(target)
    {}
    QString moName;
    std::int32_t mlType = 0;
    std::int32_t *mpTarget = nullptr;
};

using VarIDList = Lst<RefPtr<VarID>>;

// Where control logic reads and writes its variable references.
class CtrlLogicVariableSrc
{
public:
    virtual ~CtrlLogicVariableSrc() = default;
    // The id of a variable by name, or by special type (types above 65535).
    virtual bool mbGetVariableID(const QString &name, std::int32_t type, std::int32_t &id) = 0;
    // The name and type of a variable by id.
    virtual bool mbGetVariableName(std::int32_t id, QString &name, std::int32_t &type) = 0;
    // Keeps a reference for later resolution.
    virtual void mvAddUnresolved(const RefPtr<VarID> &ref) = 0;
};

// Action kinds.
enum : std::int32_t {
    kLogicGreyOut = 100,
    kLogicHideClear = 200,
    kLogicHideRetain = 300,
};
// Node kinds.
enum : std::int32_t {
    kLogicAnd = 0,
    kLogicOr = 1,
};

// One condition on a variable.
class CtrlLogicValue
{
public:
    CtrlLogicValue() = default;
    ~CtrlLogicValue();
    CtrlLogicValue(const CtrlLogicValue &) = delete;
    CtrlLogicValue &operator=(const CtrlLogicValue &) = delete;

    std::int32_t mlReserved = 0;
    std::int32_t mlVariableID = 0;
    std::int32_t mlOperator = 0;
    QString moText;
    // Set while the variable is known by name only (see VarID).
    RefPtr<VarID> moVarID;
};

// One level of a condition tree.
class CtrlLogicNode
{
public:
    CtrlLogicNode() = default;
    virtual ~CtrlLogicNode() = default;
    CtrlLogicNode(const CtrlLogicNode &) = delete;
    CtrlLogicNode &operator=(const CtrlLogicNode &) = delete;

    // Adds, depth first, the variables of the children and then of the values.
    void mvCollectVariableIDs(std::map<std::int32_t, int> &ids) const;
    // Writes the node; false when a value's variable has no name in `src`.
    bool mbWriteArchive(hs::ArchiveWriter &out, CtrlLogicVariableSrc &src) const;
    // Reads one node, replacing children and values; false on malformed input.
    bool mbReadArchive(hs::ArchiveReader &in, CtrlLogicVariableSrc &src, int depth = 0);
    // A deep copy of kind, children and values (variable ids and pending
    // references included).
    void mvCopyFrom(const CtrlLogicNode &other);

    std::int32_t mlKind = kLogicAnd;
    std::vector<std::unique_ptr<CtrlLogicNode>> moChildren;
    std::vector<std::unique_ptr<CtrlLogicValue>> moValues;
};

// An action with the condition that triggers it (it is the tree's root).
class CtrlLogicAction : public CtrlLogicNode
{
public:
    std::int32_t mlReserved = 0;
    std::int32_t mlActionType = kLogicGreyOut;
};

class CtrlLogic
{
public:
    CtrlLogic() = default;
    virtual ~CtrlLogic() = default;
    CtrlLogic(const CtrlLogic &) = delete;
    CtrlLogic &operator=(const CtrlLogic &) = delete;

    bool mbIsEmpty() const { return moActions.empty(); }
    void mvClear() { moActions.clear(); }
    void mvCopyFrom(const CtrlLogic &other);
    void mvCollectVariableIDs(std::map<std::int32_t, int> &ids) const;

    // The archive form of the whole logic; false (nothing written that
    // counts) when a variable has no name.
    bool mbWriteArchive(hs::ArchiveWriter &out, CtrlLogicVariableSrc &src) const;
    // Appends the actions read; false on a wrong marker or short input.
    bool mbReadArchive(hs::ArchiveReader &in, CtrlLogicVariableSrc &src);
    // The same through a byte block.
    bool mbWriteBytes(QByteArray &bytes, CtrlLogicVariableSrc &src) const;
    bool mbReadBytes(const QByteArray &bytes, CtrlLogicVariableSrc &src);

    std::vector<std::unique_ptr<CtrlLogicAction>> moActions;
    // The control's number (control-logic conditions refer to controls by it).
    std::int32_t mlControlNumber = 0;
};

// Turns an automation date (days since 30 December 1899) into text in the
// vault's date format code. Mode 0: the pattern as it stands; 1 appends
// " hh:mm:ss" and 3 " hh:mm" to patterns without a time; 2 gives the date
// only. False (and no text) for a date of exactly 0.
bool gbFormatDate(double date, int code, int mode, QString &text);
