#pragma once
// The variable lists of the card-lists module: quick-search variable lists
// (column sets of kind 7) under "Lists", and assembly-visualisation variable
// lists (kind 15), whose node and editor the module offers to outside
// callers. Both are column sets made and changed in the column-set editor;
// a user or group belongs to at most one assembly-visualisation list.

#include "modules/columns/shared/colnodes.h"

#include "shared/adminbase/adminnodeimp.h"

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QList>
#include <QString>

class SpMgr;
class VaultInfo;

namespace picklore {

inline constexpr GUID CLSID_QSearchVarListTreeNode = GUID::literal("{9F8F459C-A17B-40A9-8ECE-F4D381DA6F75}");
inline constexpr GUID CLSID_QSearchVarListNode = GUID::literal("{6FCD9450-C473-4367-AF43-A99E73A02741}");
inline constexpr GUID CLSID_AssemVisVarListNode = GUID::literal("{2BF64404-6429-42B3-8573-1837E8998961}");

// Edits or makes (id 0) an assembly-visualisation variable list; after a
// save, the members of the saved list leave every other list of kind 15.
// S_OK, the editor's other answer, E_FAIL when no list bears the saved
// name, or the last list's read failure.
HRESULT editAssemVisList(long id, int vaultKind, QWidget *parent, SpMgr *mgr, long userId, QString &nameOut);

} // namespace picklore

// "Quick Search Variable Lists" under "Lists": one child per list.
class QSearchVarListTreeNode : public AdminNodeImp
{
public:
    enum Command { cmdNew = 1, cmdExport = 2 };

    explicit QSearchVarListTreeNode(VaultInfo *vault);

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return picklore::CLSID_QSearchVarListTreeNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(0); }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd) override { return false; }
    ContextMenuCmd meOnStdCmd(StdCmd, QWidget *) override { return cmcNone; }
    SysRightBit meGetSysPerm() override;

    QList<pillaret::MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);

private:
    RefPtr<VaultInfo> m_vault;
};

// One quick-search variable list.
class QSearchVarListNode : public ColNode
{
public:
    enum Command { cmdOpen = 1, cmdDelete = 2, cmdExport = 3 };

    QSearchVarListNode(VaultInfo *vault, ColumnSet *set);

    GUID moGetClassID() const override { return picklore::CLSID_QSearchVarListNode; }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    SysRightBit meGetSysPerm() override;

    QList<pillaret::MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);
};

// One assembly-visualisation variable list.
class AssemVisVarListNode : public ColNode
{
public:
    enum Command { cmdOpen = 1, cmdDelete = 2, cmdExport = 3 };

    AssemVisVarListNode(VaultInfo *vault, ColumnSet *set);

    GUID moGetClassID() const override { return picklore::CLSID_AssemVisVarListNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(488); }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    SysRightBit meGetSysPerm() override;

    QList<pillaret::MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);
};
