#pragma once
// The web API servers of the "Web API Servers" branch: one node per server
// registered on this workstation (name and URL in the per-user registry,
// its vault names cached beside them), its vault nodes, the dialog that adds
// a server with a connection test, and the read-only pane a node's view
// shows.

#include "modules/webservers/webapiclient.h"

#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/dlldlg.h"

#include <QList>
#include <QPointer>
#include <QString>

namespace netharbor {

inline constexpr GUID CLSID_ZefWebServerNode = GUID::literal("{B135C8CC-83B7-45F5-99D1-CDBBDC508D8B}");
inline constexpr GUID CLSID_ZefVaultNode = GUID::literal("{0D1A5C54-6B70-4C40-ACD6-9F5E1E1AAC98}");

// The per-user key below which every server has its subkey.
QString webApiServersKey();
// Splits "scheme://host:port[/...]" into host and port; false when the URL
// does not parse.
bool gbSplitServerUrl(const QString &url, QString &host, QString &port);
// Creates or opens the server's subkey and writes its URL.
void gvWriteWebAPIServerKey(const QString &name, const QString &url);
// The module's dialog templates.
const DlgResources *netharborResources();

// The kind of the "Web API Servers" branch.
inline constexpr int kWebApiServersKind = 4;
// The branch's children of that kind: one server node per subkey with a
// URL that splits, its vaults from the cache, in registry order (the key is
// created when missing). Other kinds append nothing.
void gvGetServerNodes(int kind, AdminNode *parent, QList<AdminNode *> &nodes);
// A new server node after the add procedure, with one reference; null when
// cancelled or refused.
AdminNode *gpoCreateServerNode(AdminNode *parent);
// Asks the branch for its children and refreshes each web API server node
// among them (up to the first null entry).
void gvRefreshServers(AdminNode *parent);

} // namespace netharbor

class ZefWebServerNode;
class PropDlg;
class SpMgr;

// A vault the web API server serves: its name and icon, its configuration
// record as the server last returned it (empty for a node made from the
// cache), and the administrator login that its commands need.
class ZefVaultNode : public AdminNodeImp
{
public:
    enum Command { cmdProperties = 1, cmdConfigure = 2, cmdRemove = 3 };
    struct MenuItem
    {
        int command;
        QString text;
    };

    ZefVaultNode(ZefWebServerNode *parent, const QString &name);
    ~ZefVaultNode() override;

    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    bool mbHasChildren() override { return false; }
    DWORD mdwGetFlags() override { return flOpensView; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return netharbor::CLSID_ZefVaultNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(923); }
    QIcon mhGetIcon(IconType) override;
    // Logs in when needed; null (no view) when the login fails.
    AdminNode *mpoGetViewNode() override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;

    QList<MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);

    // The administrator login, kept by the node once it succeeded for a
    // user id above 1.
    bool mbLogin();
    bool mbIsLoggedIn() const { return m_manager && m_userId > 1; }
    long mlGetUserId() const { return m_userId; }
    // The record is complete and the server still has the vault.
    bool mbCheckConfigured(QWidget *parent = nullptr);
    // The server's file server root and the vault's indexing user, by the
    // vault's "Admin" user only.
    bool mbConfigure(QWidget *parent = nullptr);
    // Asks, then takes the vault off the server (recorded in the vault
    // database when the archive server still holds it).
    bool mbRemove(QWidget *parent = nullptr);
    bool mbUnregisterInVault(SpMgr *manager, QWidget *parent = nullptr);
    bool mbDeleteFromServer(QWidget *parent = nullptr);
    void mvUncacheVaultName();
    // The pane's two texts: the root and the indexing user's name.
    bool mbReadPaneTexts(QString &root, QString &user, QWidget *parent = nullptr);

    netharbor::VaultRegInfo moInfo;

private:
    ZefWebServerNode *m_parent; // no reference held
    QString m_name;
    SpMgr *m_manager = nullptr; // one reference
    long m_userId = 0;
    QPointer<PropDlg> m_pane;
};

// The read-only pane of a node's view (template 1067): kind 1 shows a web
// API server's URL; kind 0 a vault's file server root and indexing user.
class PropDlg : public CDllDlg
{
public:
    PropDlg(int kind, const QString &first, const QString &second, QWidget *parent);
    bool OnInitDialog() override;

private:
    int m_kind;
    QString m_first;
    QString m_second;
};

// The dialog that adds a web API server (template 1039).
class AddZefWebServerDlg : public CDllDlg
{
public:
    enum : int {
        kTemplate = 1039,
        idName = 1077,
        idHost = 1041,
        idPort = 1054,
        idHttp = 1063,
        idHttps = 1064,
        idPreview = 1056,
        idTest = 1057,
        idHelp = 1075,
    };
    explicit AddZefWebServerDlg(QWidget *parent = nullptr);
    bool OnInitDialog() override;
    void accept() override;

    // Asks the server for its file server root with the dialog's host, port
    // and protocol; with `tell` a success is reported too.
    bool mbTestConnection(bool tell);
    bool mbIsTested() const { return m_tested; }
    QString moGetName() const { return m_name; }
    QString moGetUrl() const { return m_url; }

private:
    QString moText(int id) const;
    void mvChanged(bool hostOrPort);

    bool m_tested = false;
    QString m_name;
    QString m_url;
};

class ZefWebServerNode : public AdminNodeImp
{
public:
    enum Command { cmdProperties = 1, cmdAddVault = 2, cmdRemove = 3, cmdRefresh = 4 };
    struct MenuItem
    {
        int command;
        QString text;
    };

    explicit ZefWebServerNode(AdminNode *parent);
    ~ZefWebServerNode() override;

    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return !m_children.isEmpty(); }
    DWORD mdwGetFlags() override { return flOpensView; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return netharbor::CLSID_ZefWebServerNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(923); }
    QIcon mhGetIcon(IconType) override;
    AdminNode *mpoGetViewNode() override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scOpen; }

    // Keeps name, host, port and URL; false when the URL does not split.
    bool mbSetServer(const QString &name, const QString &url);
    // The add procedure: dialog, duplicate test, registry entry, first
    // refresh. False when cancelled or refused.
    bool mbAddServer(QWidget *parent = nullptr);
    // Add Vault: picks a registered vault, logs in to it as its
    // administrator, records this server in the vault and adds the vault to
    // the server. `created` is set to null.
    bool mbAddVault(AdminNode **created, QWidget *parent = nullptr);
    // Records this server in the vault database; gives up the manager
    // reference it is handed.
    bool mbRegisterInVault(SpMgr *manager, QWidget *parent = nullptr);
    bool mbPostVault(const netharbor::VaultRegInfo &vault, QWidget *parent = nullptr);
    // Asks, then removes the registry entry; true when it is gone.
    bool mbRemoveServer(QWidget *parent = nullptr);
    // Reads the vaults from the server and, once it answered, rewrites the
    // cached names; an error is shown and the cache kept.
    void mvRefresh(QWidget *parent = nullptr);
    // Children from the cached names, without a request.
    void mvLoadVaultsFromCache();

    QList<MenuItem> moMenuItems() const;
    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);

    const QString &moGetServerName() const { return m_name; }
    const QString &moGetUrl() const { return m_url; }
    const QString &moGetHost() const { return m_host; }
    netharbor::WebAPIClient moClient() const;
    // The names of the children in order.
    QStringList moChildNames() const;

private:
    void mvReleaseChildren();

    AdminNode *m_parent; // no reference held
    QString m_name;
    QString m_host;
    QString m_port;
    QString m_url;
    QList<ZefVaultNode *> m_children; // one reference each
    QPointer<PropDlg> m_pane;
};
