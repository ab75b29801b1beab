#pragma once
// The column-set module's nodes of the administration tree: under every
// vault the "Bills of Material" root (its sets of kinds 2 to 5) and the
// "Columns" root with its groups of kinds, and one node per column set.

#include "shared/adminbase/adminnodeimp.h"

#include "outside/querion/spcolumnrecords.h"

#include "platform/refobj.h"

#include <QList>
#include <QString>

#include <memory>

class ExportFileDocument;
class SpColumns;
class VaultInfo;

namespace pillaret {

struct ImportVarMap;

inline constexpr GUID CLSID_ColumnsNode = GUID::literal("{EC81C563-408A-42AB-B2C1-62DA0562B7B2}");
inline constexpr GUID CLSID_ColumnTypeNode = GUID::literal("{37593B38-1B9F-414C-B504-CC997B9D9BA8}");
inline constexpr GUID CLSID_ColNode = GUID::literal("{6ED72C09-562A-4AEF-874C-EC4F2B8990AB}");

// The right to manage column sets; the shell hides the nodes without it.
inline constexpr std::uint32_t kRightColumns = 0x10000;

// One item of a node's context menu.
struct MenuItem
{
    int command;
    QString text;
    bool isDefault = false;
};

// The vault's column-set data access, or null.
SpColumns *columnsOf(VaultInfo *vault);

} // namespace pillaret

// "Bills of Material" (role 2) or "Columns" (role -1).
class ColumnsNode : public AdminNodeImp
{
public:
    enum Role { roleColumns = -1, roleBillsOfMaterial = 2 };
    enum Command { cmdNew = 1, cmdHistory = 2, cmdExport = 3 };

    ColumnsNode(VaultInfo *vault, Role role);

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    DWORD mdwGetFlags() override { return 0; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return pillaret::CLSID_ColumnsNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(0); }
    QIcon mhGetIcon(IconType type) override { return m_icon; }
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd) override { return false; }
    ContextMenuCmd meOnStdCmd(StdCmd, QWidget *) override { return cmcNone; }
    SysRightBit meGetSysPerm() override { return SysRightBit(pillaret::kRightColumns); }

    Role meGetRole() const { return m_role; }
    // The kind of a set made with "New Column Set..." here.
    int miNewKind() const { return m_role == roleBillsOfMaterial ? 2 : 0; }
    QList<pillaret::MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);
    // Reads the history of every column set and shows it in the history
    // window; nothing is shown when the history library is missing.
    void mvShowHistory(QWidget *parent);

private:
    RefPtr<VaultInfo> m_vault;
    Role m_role;
    QIcon m_icon;
};

// A group of kinds under "Columns": types 3 and 4 hold further groups, the
// others list the sets of one kind.
class ColumnTypeNode : public AdminNodeImp
{
public:
    enum Command { cmdNew = 1, cmdExport = 3 };

    ColumnTypeNode(VaultInfo *vault, int type);

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    DWORD mdwGetFlags() override { return 0; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return pillaret::CLSID_ColumnTypeNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(0); }
    QIcon mhGetIcon(IconType) override { return m_icon; }
    bool mbIsStdCmdEnabled(StdCmd) override { return false; }
    ContextMenuCmd meOnStdCmd(StdCmd, QWidget *) override { return cmcNone; }
    SysRightBit meGetSysPerm() override { return SysRightBit(pillaret::kRightColumns); }

    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    QList<pillaret::MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);
    // The kind of a set made with "New Column Set..." here.
    int miNewKind() const;

    int miGetType() const { return m_type; }
    bool mbIsContainer() const { return m_type == 3 || m_type == 4; }
    // The kind of set the group lists; -1 for containers.
    int miListedKind() const;

private:
    RefPtr<VaultInfo> m_vault;
    int m_type;
    QIcon m_icon;
};

// One column set.
class ColNode : public AdminNodeImp
{
public:
    enum Command { cmdOpen = 1, cmdDelete = 2, cmdExport = 3 };

    // Takes over the record; without one the node holds an empty set.
    ColNode(VaultInfo *vault, ColumnSet *set);
    ~ColNode() override;

    bool mbHasChildren() override { return false; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return pillaret::CLSID_ColNode; }
    WfIconID meGetIcon(IconType) override;
    QIcon mhGetIcon(IconType) override { return m_icon; }
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen; }
    // Open: the editor for this set.
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    SysRightBit meGetSysPerm() override { return SysRightBit(pillaret::kRightColumns); }
    // Writes the set into the export document (read again from the vault).
    HRESULT mhExport(ExportFileDocument *doc) override;

    const ColumnSet &moGetSet() const { return *m_set; }
    VaultInfo *mpoGetVault() const { return m_vault.get(); }
    // Opens the editor for the set: cmcCreatedRefreshParent after a save,
    // else cmcOpened.
    ContextMenuCmd meOpen(QWidget *parent);
    QList<pillaret::MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);
    // Asks with the question (the module's own text when empty; "%s" takes
    // the set's name), then deletes the set: cmcDeleted when it was deleted.
    ContextMenuCmd meDelete(QWidget *parent, const QString &question = QString());

private:
    RefPtr<VaultInfo> m_vault;
    std::unique_ptr<ColumnSet> m_set;
    QIcon m_icon;
    std::unique_ptr<pillaret::ImportVarMap> m_importVars;
};
