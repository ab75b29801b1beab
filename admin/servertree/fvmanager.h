#pragma once
// The reference-counted connection to one archive server over its client
// object: connecting and logging in, the vault list and the named values of
// a vault, taking a vault off or deleting it, and the work-item calls of the
// background monitor. Used by the user-interface thread and by worker
// threads at once; the lock serialises the use of the server interface and
// of the current vault.

#include "shared/adminbase/ifvmanager.h"

#include "platform/com.h"
#include "platform/refobj.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <mutex>
#include <vector>

class DataBlob;
class QWidget;
struct IFVServer;
struct WorkItemStatus;

class FVManager : public IFVManager
{
public:
    FVManager();
    ~FVManager() override;
    FVManager(const FVManager &) = delete;
    FVManager &operator=(const FVManager &) = delete;

    // Creates the client object, opens the server (empty name: this
    // computer) and logs in. The same server under any letter case is
    // reused without a new login.
    HRESULT mhConnect(const QString &server, std::int32_t connectionValue, QString &user, QString &password,
                      QString &domain, bool noDialog) override;
    // Logs in on the given connection: silently first, then with the login
    // dialog when the server asks for an account (unless noDialog).
    HRESULT mhLogin(IFVServer *connection, QString &user, QString &password, QString &domain, bool noDialog) override;
    void mvSetFirstClient(bool firstClient) override;
    void mvGetLoginTexts(QString &text1, QString &text2, QString &text3) const override;
    void mvSetCurrentVault(const QString &vault) override;
    QString moGetCurrentVault() const override;
    void mvSetArchiveFolder(const QString &folder) override;

    // The vault names of the whole key tree: first from the top-level keys,
    // then from "<local>"; the names of each kind into their list. E_FAIL
    // without a connection; the first failing call ends the walk.
    HRESULT mhGetVaults(QStringList &first, QStringList &second) override;
    HRESULT mhWalkVaults(const QString &key, QStringList &first, QStringList &second, int depth = 0);
    HRESULT mhGetSubKeys(const QString &key, QStringList &list) override;
    HRESULT mhGetVaultList(const QString &key, QStringList &list);
    HRESULT mhGetExtraVaultList(const QString &key, QStringList &list);

    // Named values of the current vault: E_FAIL without a connection,
    // E_INVALIDARG without a current vault (or lists of different length),
    // E_UNEXPECTED when the server answers another number of values.
    HRESULT mhGetValues(const QStringList &names, QStringList &values) override;
    HRESULT mhGetValue(const QString &name, QString &value) override;
    HRESULT mhSetValues(const QStringList &names, const QStringList &values) override;
    HRESULT mhSetValue(const QString &name, const QString &value) override;
    HRESULT mhGetServerName(QString &name) override;
    // Takes the current vault off the server / deletes it (1: some physical
    // files could not be deleted).
    HRESULT mhRemoveVault(bool flag) override;
    HRESULT mhDeleteVault() override;
    HRESULT mhVaultExists(const QString &name) override;
    HRESULT mhAddVault(const QStringList &names, const QStringList &values) override;
    HRESULT mhUninstallVault() override;
    HRESULT mhSetSQLCredentials(const QString &login, const QString &password) override;
    HRESULT mhPrepareUserReplication() override;
    HRESULT mhSetUseDefaultUsers(bool useDefault) override;
    HRESULT mhGetVaultLoginData(QString &sqlLogin, QString &sqlPassword) override;
    HRESULT mhTestLink(std::int32_t sourceServerId, const QString &vault, std::int32_t &code, QString &text) override;
    HRESULT mhStartAdSync(std::int32_t userId, std::int32_t syncId, const QString &vault) override;

    // Work items of the server.
    // Ids of the server's work items of a kind (255: all); throws ComError
    // E_POINTER without a connection.
    HRESULT mhGetWorkIds(std::int32_t kind, std::vector<std::int32_t> &ids);
    // 0x80040405 when the vault's archives are being upgraded already.
    HRESULT mhStartArchiveUpgrade(const GUID &vault, std::int32_t &workId);
    HRESULT mhGetWorkItemStatus(std::int32_t workId, WorkItemStatus &status);
    void mvCancelWorkItem(std::int32_t workId);
    HRESULT mhGetWorkItemData(std::int32_t workId, DataBlob &blob);
    HRESULT mhSendWorkItemData(std::int32_t workId, DataBlob &blob);

    // The connection (one reference for the caller), null when none.
    ComPtr<IFVServer> connection() const;
    bool mbIsConnected() const override;

    // The vault the value and vault operations act on; empty when none.
    // Set and cleared under m_lock.
    QString m_currentVault;
    // The archive folder below which mhAddVault creates the current vault.
    QString m_archiveFolder;
    // The database login last stored with mhSetSQLCredentials.
    QString m_sqlLogin;
    QString m_sqlPassword;
    // Members that the connection and login read and write, in this order.
    QString m_loginText1;
    QString m_text2;
    QString m_text3;
    QString m_loginText2;
    QString m_loginText3;
    bool m_firstClient = true; // log in as client type 1, read no login texts
    bool m_noLoginNeeded = false; // mhLogin answers S_OK at once
    ComPtr<IFVServer> m_connection;
    QStringList m_list;
    QString m_user;
    QString m_password;
    QString m_serverName;
    mutable std::recursive_mutex m_lock;

private:
    // Runs one call of the server interface under the lock: E_FAIL without a
    // connection, E_INVALIDARG when the call needs a current vault and there
    // is none, and a thrown ComError gives its error as the result.
    template <typename Call> HRESULT callServer(bool needsVault, Call &&call);
    HRESULT listVaults(const QString &key, int kind, QStringList &list);
    HRESULT loginLocked(std::unique_lock<std::recursive_mutex> &lock, IFVServer *connection, QString &user,
                        QString &password, QString &domain, bool noDialog);
    void clearLoginTexts();
};
