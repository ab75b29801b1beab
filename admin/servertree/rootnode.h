#pragma once
// The root of the administration tree and its fixed branches: the archive
// servers the workstation knows (the registry list, the local vault views
// and the archive server of this computer), "Local Settings", and the web
// server branches that the web server module fills.

#include "shared/adminbase/adminnodeimp.h"
#include "shared/infra/settings.h"

#include <QList>
#include <QString>
#include <QStringList>

class ServerNode;
class SettingsLight;
class TreeHost;

// The root node of the tree pane, with one reference for the caller. The
// host answers the tree's questions about modules and documents and must
// outlive the node.
AdminNode *gpoCreateRootNode(TreeHost &host);

// A branch whose children come from the modules' nodes of one kind.
class ModuleBranchNode : public AdminNodeImp
{
public:
    ModuleBranchNode(AdminNode *parent, TreeHost &host, int kind, QString name, GUID classId, QString iconName);
    ~ModuleBranchNode() override;

    bool mbHasChildren() override;
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return m_classId; }
    QIcon mhGetIcon(IconType type) override;

protected:
    // Releases the children and asks the modules again.
    void mvReload();
    // Appends the current children, one reference each.
    void mvCopyChildren(QList<AdminNode *> &out);
    bool mbCallCreateExport(const char *function);

    AdminNode *m_parent; // not referenced
    TreeHost &m_host;
    int m_kind;
    QString m_name;
    GUID m_classId;
    QString m_iconName;
    QList<AdminNode *> m_children; // one reference each
};

// "Local Settings": the modules' nodes of kind 1, asked on every expansion.
class LocalSettingsNode : public ModuleBranchNode
{
public:
    LocalSettingsNode(AdminNode *parent, TreeHost &host);
    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    QString moGetName(NameType type) const override;
};

// "Web Servers": the modules' nodes of kind 2, asked at construction and on
// Refresh.
class WebServersNode : public ModuleBranchNode
{
public:
    WebServersNode(AdminNode *parent, TreeHost &host);
    void mvGetChildren(QList<AdminNode *> &out) override;
    WfIconID meGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbAddServer();
};

// "Web API Servers": the modules' nodes of kind 4, asked on every expansion.
class ZefWebServicesNode : public ModuleBranchNode
{
public:
    ZefWebServicesNode(AdminNode *parent, TreeHost &host);
    void mvGetChildren(QList<AdminNode *> &out) override;
    WfIconID meGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbAddServer();
    bool mbRefreshServers();
};

class RootNode : public AdminNodeImp
{
public:
    explicit RootNode(TreeHost &host);
    ~RootNode() override;

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override;
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;

    // The server node of that name (without regard to case); with `create`
    // a missing one is made and written to the registry. Borrowed pointer.
    ServerNode *mpFindServerNode(const QString &name, bool create, const QString &user, int port);
    // Appends a server node (taking over its reference) unless one of that
    // name is listed.
    void mvAppendServer(ServerNode *server);
    // Deletes the server's registry key and drops its node.
    bool mbRemoveServer(ServerNode *server);
    // Adds the vault of a local view to its server unless it is listed.
    void mvAddLocalViewVault(const QString &vault, const QString &archiveServer, const QString &dbServer,
                             const QString &dbName, const QString &localFolder, int port, const GUID &guid,
                             const QString &placeholder);
    void mvAddLocalViewVaults();
    void mvAddLocalArchiveServer();

    TreeHost &host() const { return m_host; }
    const QList<ServerNode *> &servers() const { return m_servers; }
    // The open key of Helmstead\Servers.
    Registry &serversKey() { return m_serversKey; }

private:
    TreeHost &m_host;
    QString m_text;
    QList<ServerNode *> m_servers; // one reference each
    AdminNode *m_localSettings = nullptr; // one reference
    Registry m_serversKey;
    AdminNode *m_webServers = nullptr; // one reference; null when the web client is off
    AdminNode *m_webApiServers = nullptr; // one reference
};

// Appends the server list's new node through the add-server dialog.
bool gbCreateServerNode(RootNode *root);
// Whether per-user Helmstead\UseWebClient is set.
bool gbIsWebClientEnabled();
// Appends the names of the vaults with a usable local view (machine list
// first, then the per-user list); always true.
bool gbGetLocalViewVaults(SettingsLight &settings, QStringList &names);
