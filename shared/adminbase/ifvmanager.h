#pragma once
// The archive-server manager as modules use it: one reference-counted
// connection to an archive server (connect and log in, or log in on the
// connection of a server node), the vault list, the named values of the
// current vault, and the vault operations of vault creation, removal and
// replication. The program implements it; a module gets a fresh manager
// from IAdminServices::mpoCreateFVManager and never names the class behind it.
//
// Every vault operation acts on the current vault (mvSetCurrentVault): it
// answers E_FAIL when the manager is not connected and E_INVALIDARG when no
// current vault is set. A failing call of the server answers its HRESULT;
// the server's error text is then in the calling thread's error information.

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QString>
#include <QStringList>

#include <cstdint>

struct IFVServer;

class IFVManager : public util::RefCount
{
public:
    // Creates the client object, opens the server (empty name: this
    // computer) on the port and logs in. The same server under any letter
    // case is reused without a new login.
    virtual HRESULT mhConnect(const QString &server, std::int32_t port, QString &user, QString &password,
                              QString &domain, bool noDialog) = 0;
    // Logs in on a connection that already exists (a server node's,
    // IServerNode::mhGetServer): silently first, then with the login dialog
    // when the server asks for an account (unless noDialog).
    virtual HRESULT mhLogin(IFVServer *connection, QString &user, QString &password, QString &domain,
                            bool noDialog) = 0;
    virtual bool mbIsConnected() const = 0;
    // Whether the next login reads the server's login texts (the database
    // login the server hands out): false reads them, true (the default) does not.
    virtual void mvSetFirstClient(bool firstClient) = 0;
    // The texts read at the last login (empty when not read).
    virtual void mvGetLoginTexts(QString &text1, QString &text2, QString &text3) const = 0;

    // The vault the vault operations act on, and the archive folder below
    // which mhAddVault creates it.
    virtual void mvSetCurrentVault(const QString &vault) = 0;
    virtual QString moGetCurrentVault() const = 0;
    virtual void mvSetArchiveFolder(const QString &folder) = 0;

    // The vault names of the server (first: vaults, second: the extra list).
    virtual HRESULT mhGetVaults(QStringList &first, QStringList &second) = 0;
    virtual HRESULT mhGetSubKeys(const QString &key, QStringList &list) = 0;
    virtual HRESULT mhGetServerName(QString &name) = 0;
    // Named values of the current vault (E_UNEXPECTED when the server answers
    // another number of values).
    virtual HRESULT mhGetValues(const QStringList &names, QStringList &values) = 0;
    virtual HRESULT mhGetValue(const QString &name, QString &value) = 0;
    virtual HRESULT mhSetValues(const QStringList &names, const QStringList &values) = 0;
    virtual HRESULT mhSetValue(const QString &name, const QString &value) = 0;

    // S_OK when a vault of that name exists on the server, S_FALSE when not.
    virtual HRESULT mhVaultExists(const QString &name) = 0;
    // Creates the current vault below the archive folder with the named
    // values (E_INVALIDARG also without an archive folder or for lists of
    // different length). A server without access to its archive folder or
    // its settings is first reported to the user.
    virtual HRESULT mhAddVault(const QStringList &names, const QStringList &values) = 0;
    // Takes the current vault off the server (undo of mhAddVault).
    virtual HRESULT mhUninstallVault() = 0;
    // Takes the current vault off the server; `flag` 1 keeps files that
    // could not be deleted from failing the call.
    virtual HRESULT mhRemoveVault(bool flag) = 0;
    virtual HRESULT mhDeleteVault() = 0;
    // Stores the database login the server hands out for the current vault.
    virtual HRESULT mhSetSQLCredentials(const QString &login, const QString &password) = 0;
    // Replication: prepares the current vault's users for replication, and
    // sets its "use default users" value.
    virtual HRESULT mhPrepareUserReplication() = 0;
    virtual HRESULT mhSetUseDefaultUsers(bool useDefault) = 0;
    // The database login the server keeps for the current vault (login name
    // and password), read for installing the vault on a further server.
    virtual HRESULT mhGetVaultLoginData(QString &sqlLogin, QString &sqlPassword) = 0;
    // Asks the server to reach the vault's archive server of that id (the
    // vault database's id): a negative code means it could not; E_NOINTERFACE
    // when the server offers no link test. Safe to call from a worker thread.
    virtual HRESULT mhTestLink(std::int32_t sourceServerId, const QString &vault, std::int32_t &code,
                               QString &text) = 0;
    // Starts the directory synchronisation run `syncId` of the vault for the
    // vault user `userId`; E_NOINTERFACE when the server offers no
    // synchronisation.
    virtual HRESULT mhStartAdSync(std::int32_t userId, std::int32_t syncId, const QString &vault)
    {
        (void)userId;
        (void)syncId;
        (void)vault;
        return HRESULT(0x80004002u); // E_NOINTERFACE
    }
};
