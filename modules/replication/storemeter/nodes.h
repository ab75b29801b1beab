#pragma once
// The replication area under a vault: "Replication" holding "Archive",
// which holds "Archive Status" and, for a vault on more than one archive
// server, the replication network node of the replication kit.

#include "shared/adminbase/adminnodeimp.h"

#include "platform/refobj.h"
#include "shared/ui/wficonid.h"

#include <QIcon>
#include <QList>
#include <QPointer>

class VaultInfo;

namespace storemeter {

class DatabaseDlg;
class StoremeterPropDlg;

inline constexpr GUID CLSID_ReplicationBaseNode = Guid::literal("{72FBD6A7-ECDF-4543-A49E-990DAE3C94A9}");
inline constexpr GUID CLSID_ArchiveBaseNode = Guid::literal("{56D15762-0E52-464E-9778-E937207EF543}");
inline constexpr GUID CLSID_StoremeterNode = Guid::literal("{F43CFE9C-8D22-4F88-986C-9042DCBFC7F2}");
inline constexpr GUID CLSID_DatabaseNode = Guid::literal("{6CBF9C5B-DD3C-445F-BDEC-567E5DAB0075}");

// Whether the vault is kept on more than one archive server (its database
// lists them); false when that cannot be read.
bool gbIsReplicated(VaultInfo *vault);

// A node that only groups its children: it opens no view, has no menu and
// needs no permission. It holds one reference on each child.
class ContainerNode : public AdminNodeImp
{
public:
    ContainerNode(VaultInfo *vault, const QString &name, const QString &key, const GUID &classId, WfIconID iconId,
                  const QString &iconResource);
    ~ContainerNode() override;

    QWidget *mhCreateWindow(QWidget &, int, int, QObject &) override { return nullptr; }
    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return !m_children.isEmpty(); }
    DWORD mdwGetFlags() override { return 0; }
    QString moGetName(NameType type) const override { return type == ntKey ? m_key : m_name; }
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return m_classId; }
    WfIconID meGetIcon(IconType) override { return m_iconId; }
    QIcon mhGetIcon(IconType) override { return m_icon; }
    ContextMenuCmd meShowContextMenu(QWidget *, const QPoint &, AdminNode **) override { return cmcNone; }
    bool mbIsStdCmdEnabled(StdCmd) override { return false; }
    ContextMenuCmd meOnStdCmd(StdCmd, QWidget *) override { return cmcNone; }
    int miOnPrint(int, PrintInfo *, QPainter *) override { return 1; }
    SysRightBit meGetSysPerm() override { return SysRightBit(0); }

protected:
    // Takes one reference on the child and appends it.
    void addChild(AdminNode *child);
    VaultInfo *m_vault; // not counted: the vault node that made this tree keeps it

private:
    QString m_name;
    QString m_key;
    GUID m_classId;
    WfIconID m_iconId;
    QIcon m_icon;
    QList<AdminNode *> m_children;
};

class ReplicationBaseNode : public ContainerNode
{
public:
    explicit ReplicationBaseNode(VaultInfo *vault);
};

class ArchiveBaseNode : public ContainerNode
{
public:
    explicit ArchiveBaseNode(VaultInfo *vault);
};

// "Archive Status": its view shows how much of the vault each archive
// server holds; its menu opens the view or writes the missing-files report.
class StoremeterNode : public AdminNodeImp
{
public:
    enum MenuCommand : std::uint32_t { cmdOpen = 1, cmdShowMissingFiles = 2 };

    explicit StoremeterNode(VaultInfo *vault);
    ~StoremeterNode() override;

    // Class and full name, and the same vault: each vault's status has a
    // window of its own.
    bool mbIsSameNode(AdminNode *other) override;

    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    void mvGetChildren(QList<AdminNode *> &) override {}
    bool mbHasChildren() override { return false; }
    DWORD mdwGetFlags() override { return flOpensView | flNoDrag; }
    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return CLSID_StoremeterNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(0); }
    QIcon mhGetIcon(IconType) override { return m_icon; }
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **out) override;
    bool mbIsStdCmdEnabled(StdCmd) override { return false; }
    ContextMenuCmd meOnStdCmd(StdCmd, QWidget *) override { return cmcNone; }
    int miOnPrint(int, PrintInfo *, QPainter *) override { return 1; }
    SysRightBit meGetSysPerm() override { return SysRightBit(0); }

    // Runs a command of the node's menu.
    ContextMenuCmd meOnMenuChoice(QWidget *owner, std::uint32_t command, AdminNode **out);
    // The missing-files report.
    void mvShowMissingFiles(QWidget *owner);

    StoremeterPropDlg *mpoGetView() const;

private:
    RefPtr<VaultInfo> m_vault;
    QPointer<StoremeterPropDlg> m_view; // owned while it exists
    QIcon m_icon;
};

// "Database": its view lists the vault's secondary database servers. Only
// users with the replication right see it.
class DatabaseNode : public AdminNodeImp
{
public:
    explicit DatabaseNode(VaultInfo *vault);
    ~DatabaseNode() override;

    // Class and full name, and the same vault: each vault's list of servers
    // has a window of its own.
    bool mbIsSameNode(AdminNode *other) override;

    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    void mvGetChildren(QList<AdminNode *> &) override {}
    bool mbHasChildren() override { return false; }
    DWORD mdwGetFlags() override { return flOpensView | flNoDrag; }
    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return CLSID_DatabaseNode; }
    WfIconID meGetIcon(IconType) override { return WfIcon_DbReplication; }
    QIcon mhGetIcon(IconType) override { return m_icon; }
    ContextMenuCmd meShowContextMenu(QWidget *, const QPoint &, AdminNode **) override { return cmcNone; }
    bool mbIsStdCmdEnabled(StdCmd) override { return false; }
    ContextMenuCmd meOnStdCmd(StdCmd, QWidget *) override { return cmcNone; }
    int miOnPrint(int, PrintInfo *, QPainter *) override { return 1; }
    SysRightBit meGetSysPerm() override { return SysRightBit(0x400000); }

    DatabaseDlg *mpoGetView() const;

private:
    RefPtr<VaultInfo> m_vault;
    QPointer<DatabaseDlg> m_view; // owned while it exists
    QIcon m_icon;
};

} // namespace storemeter
