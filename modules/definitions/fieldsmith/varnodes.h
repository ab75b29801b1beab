#pragma once
// The variables module's nodes: "Variables" under every vault, one node per
// variable below it, and the editing context handed to the variable editor.

#include "shared/adminbase/adminnodeimp.h"
#include "shared/infra/querionlink/storedchange.h"

#include "outside/fieldpad/fieldpad.h"
#include "outside/querion/spstr.h"

#include "platform/refobj.h"

#include <QList>
#include <QString>

#include <memory>

class SpUpdateVariableDefinition;
class VaultInfo;
struct WhereUsedVar;

namespace fieldsmith {

inline constexpr GUID CLSID_VariableNode = GUID::literal("{F9399E08-B27D-4C44-9036-9DDE0E2F8D0B}");
inline constexpr GUID CLSID_VarNode = GUID::literal("{9E2EAC5C-B5E6-4762-8553-DF48498196E5}");
// The system right of the module's nodes.
inline constexpr std::uint32_t kRightVariables = 0x4000;

// Menu commands of the two nodes.
enum Command {
    cmdOpen = 1,
    cmdHistory = 2,
    cmdExport = 3,
    cmdNewVariable = 4,
    cmdDelete = 4,
    cmdWhereUsed = 5,
    cmdClearDeletedVars = 5
};

// Text `id` of the module's string file.
QString text(std::uint32_t id, const QString &englishDefault);
// The variables area of the vault's data layer, or null.
SpUpdateVariableDefinition *variablesOf(VaultInfo *vault);
// True for the four variables the vault keeps for itself (without regard to
// case); they cannot be deleted.
bool isReservedName(const QString &name);
// The where-used names, one a line, in the order of the lists.
QString whereUsedLines(const WhereUsedVar &where);

// The editing context of one editor call: the two lists of the grid, saving
// through the vault (nothing without one) and the duplicate values.
class EditVarContextImp final : public EditVarContext
{
public:
    explicit EditVarContextImp(VaultInfo *vault) : m_vault(vault) {}

    // Fills both lists from the vault; a failure is shown and the lists stay
    // empty.
    void mvLoadComboLists(QWidget *parent);

    void mvGetFirstComboList(SpStr &out) override { out = m_first; }
    void mvGetSecondComboList(SpStr &out) override { out = m_second; }
    // Before the save of a stored variable: another program's save since
    // the note is asked about; No answers kFieldpadSaveDeclined (nothing written, the
    // editor stays open with its edits).
    HRESULT mhSaveVariable(VarDefData *def) override;
    HRESULT mhGetDuplicateValues(long variableId, SpStr &text, SpStr &out, int number) override;
    // Notes the vault's history of the variable as the editor reads it.
    void mvNoteLoaded(long variableId, const QString &name);

    SpStr m_first;
    SpStr m_second;

private:
    VaultInfo *m_vault; // not referenced: lives only for one editor call
    hs::StoredChangeGuard m_stored;
    QString m_loadedName;
};

} // namespace fieldsmith

class VariableNode : public AdminNodeImp
{
public:
    explicit VariableNode(VaultInfo *vault);

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    DWORD mdwGetFlags() override { return 0; }
    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return fieldsmith::CLSID_VariableNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(436); }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen; }
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    int miOnPrint(int, PrintInfo *, QPainter *) override { return 1; }
    SysRightBit meGetSysPerm() override { return SysRightBit(fieldsmith::kRightVariables); }
    ContextMenuCmd meOnBroadcast(const BroadcastData &event) override;
    // Writes every variable of the vault.
    HRESULT mhExport(ExportFileDocument *doc) override;

    struct MenuItem
    {
        int command;
        QString text;
    };
    QList<MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);

private:
    ContextMenuCmd meNewVariable(QWidget *parent, AdminNode **created);
    void mvShowHistory(QWidget *parent);

    RefPtr<VaultInfo> m_vault;
};

class VarNode : public AdminNodeImp
{
public:
    VarNode(VaultInfo *vault, const QString &name, long id);
    // A variable of an export file: the node owns its definition.
    explicit VarNode(std::unique_ptr<VarDefData> def);
    ~VarNode() override;

    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return fieldsmith::CLSID_VarNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(436); }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen; }
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    int miOnPrint(int, PrintInfo *, QPainter *) override { return 1; }
    SysRightBit meGetSysPerm() override { return SysRightBit(fieldsmith::kRightVariables); }
    ContextMenuCmd meOnBroadcast(const BroadcastData &event) override;
    HRESULT mhExport(ExportFileDocument *doc) override;

    using MenuItem = VariableNode::MenuItem;
    QList<MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command);

    ContextMenuCmd meOpen(QWidget *parent);
    ContextMenuCmd meDelete(QWidget *parent);
    ContextMenuCmd meWhereUsed(QWidget *parent);
    long mlGetID() const { return m_id; }
    const VarDefData *mpoGetDefinition() const { return m_def.get(); }

private:
    ContextMenuCmd meOpenFromFile(QWidget *parent);

    RefPtr<VaultInfo> m_vault;
    std::unique_ptr<VarDefData> m_def;
    QString m_name;
    long m_id;
};
