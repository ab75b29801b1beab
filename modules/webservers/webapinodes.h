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

// A vault the web API server serves: its name and icon (its configuration
// record is kept for the commands that edit it).
class ZefVaultNode : public AdminNodeImp
{
public:
    ZefVaultNode(AdminNode *parent, const QString &name);

    bool mbHasChildren() override { return false; }
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override { return netharbor::CLSID_ZefVaultNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(923); }
    QIcon mhGetIcon(IconType) override;

    netharbor::VaultRegInfo moInfo;

private:
    AdminNode *m_parent; // no reference held
    QString m_name;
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
