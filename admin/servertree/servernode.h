#pragma once
// The tree node of one archive server: it remembers the server in the
// per-user registry (Helmstead\Servers\<name>), connects to it on demand and
// lists one vault node per vault the server holds.

#include "platform/com.h"
#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/iservernode.h"
#include "shared/infra/settings.h"
#include "shared/infra/vaultloginsettings.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>

#include <memory>

class FVManager;
class PrintHelper;
class RootNode;
class TreeHost;
class LogFileSrc;
class VaultNode;
struct IFVServer;

class ServerNode : public AdminNodeImp, public IServerNode
{
public:
    // Menu commands.
    enum Command : std::uint32_t { cmdProperties = 1, cmdRefresh = 2, cmdRemove = 3, cmdLog = 4, cmdCheck = 5 };
    // Controls of the properties window.
    static constexpr int kIdPort = 1512;
    static constexpr int kIdPortLabel = 1513;
    static constexpr int kIdHelp = 57671;
    static constexpr int kDefaultPort = 3030;

    explicit ServerNode(RootNode *parent);
    ~ServerNode() override;

    // AdminNode
    HRESULT mhQueryInterface(REFIID iid, void **out) override;
    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override;
    DWORD mdwGetFlags() override;
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override;
    WfIconID meGetIcon(IconType type) override;
    QIcon mhGetIcon(IconType type) override;
    // Print is the one standard command: the server's properties.
    bool mbIsStdCmdEnabled(StdCmd cmd) override { return cmd == scPrint; }
    int miOnPrint(int stage, PrintInfo *info, QPainter *painter) override;
    void mvAddMenuItems(QMenu *menu, VaultInfo **vault) override;
    ContextMenuCmd meOnMenuCmd(QWidget *parent, std::uint32_t command, AdminNode **created) override;

    // IServerNode
    int miGetPort() override { return m_port; }
    QString moGetServerName() override { return m_name; }
    bool mbAddVault(VaultInfo *vault) override;
    HRESULT mhGetServer(IFVServer **out) override;
    AdminNode *mpoFindVault(const QString &name) override;
    HRESULT mhSetupVault(VaultInfo *vault, const SetupData &setup) override;
    void mvRemoveVault(AdminNode *vaultNode) override;

    // A new server: name (normalised), user and port, written to the
    // registry (Login, ArchivePort). "Could not create registry section."
    // and false when that fails. No vault is read.
    bool mbInit(const QString &name, const QString &user, int port);
    // A server of the registry list: its Login, ArchivePort (3030 written
    // when missing) and the vault nodes of its FileVaults entries. Always true.
    bool mbInitFromRegistry(const QString &name);
    // A server named in the add-server dialog: after the dialog connected
    // and logged in, the server key is written and the vault list read
    // through that connection, which the node keeps. When the list cannot
    // be read the key is deleted again and the dialog comes back. False
    // when the user cancels.
    bool mbInitFromDialog();
    // Reads the vault list again from the archive server; the vaults' login
    // settings survive. False when the server cannot be reached or the login
    // is refused or cancelled; the tree then stays as it was.
    bool mbRefresh();
    // Builds one vault node per vault of the server through the connection.
    bool mbReadVaults(FVManager *manager);
    // Asks, then removes the server from the tree and the registry.
    bool mbRemoveFromTree();

    // The log node over the archive server's own log (one reference for the
    // caller), or null after telling why.
    AdminNode *mpoCreateLogNode();
    // The log viewer module's maker of log nodes; null after showing
    // `missingText` when the module or its export is not loaded.
    AdminNode *(*mpfLogNodeMaker(const QString &missingText) const)(LogFileSrc *);
    // The consistency-check node over the server's vaults (one reference for
    // the caller), or null: the module or its export is missing (told), the
    // server offers no check (silent), or the login or vault list failed.
    AdminNode *mpoCreateConsistencyNode();

    // Forgets the cached server interface (a lost connection); the next
    // mhGetServer opens a new one.
    void mvDropServer();

    RootNode *mpoGetRoot() const { return m_parent; }
    TreeHost *mpoGetHost() const;
    const QList<VaultNode *> &vaults() const { return m_vaults; }
    QString moGetUser() const { return m_user; }

private:
    void mvDropVaults();

    QString m_password; // of the last login, in memory only
    QString m_domain;
    QString m_name;
    QString m_user;
    int m_port = kDefaultPort;
    RootNode *m_parent; // not referenced
    Registry m_serverKey;
    QList<VaultNode *> m_vaults; // one reference each
    QPointer<QWidget> m_window;
    ComPtr<IFVServer> m_server;
    QMap<QString, SavedLoginSettings> m_savedLogins;
    std::unique_ptr<PrintHelper> m_print; // the layout of the last print
};
