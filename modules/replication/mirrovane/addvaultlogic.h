#pragma once
// The job behind "Add replicated vault...": connects to the source archive
// server (which hosts the vault) and the destination (the node the command
// was given on), logs in to the source vault's database, and runs the
// undoable steps that install the vault on the destination server and
// register that server in the vault's database. A vault not yet replicated
// anywhere first gets replication initialised, "Replicate" set and its users
// prepared. A failing step undoes the steps done, last first.
//
// The vault's database login that the source server hands out is kept only
// for the run and wiped afterwards; it is never shown or logged.

#include "outside/gatepane/logindialog.h"
#include "outside/paceboard/progress.h"
#include "platform/hresult.h"
#include "platform/hresult_codes.h"
#include "platform/refobj.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/adminbase/transaction.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class IServerNode;
class SpArchive;
class SpMgr;
class VaultInfo;

// The vault already exists on the destination server.
inline constexpr HRESULT E_MV_VAULT_ON_DESTINATION = HRESULT(0x8004024Du);
// The source server did not answer the five vault values.
inline constexpr HRESULT E_MV_TOO_FEW_VALUES = HRESULT(0x80040407u);

// The login dialog's callback for the source vault: the archive server
// checks the account and hands out the vault's database login, with which a
// data-access manager of the vault is made.
class VaultGatepane : public LoginDialog
{
public:
    VaultGatepane(const QString &server, std::uint16_t port, const QString &dbServer, const QString &database,
                  const QString &vault);
    virtual ~VaultGatepane();
    VaultGatepane(const VaultGatepane &) = delete;
    VaultGatepane &operator=(const VaultGatepane &) = delete;

    int miGetOptions() override { return 0; }
    int miGetDefaultUser(QString &user) override;
    int miGetSavePassword(bool &save) override;
    int miGetDefaultDomain(QString &domain) override;
    int miGetPrompt(QString &) override { return 0; }
    int miLoginNoDomain(const QString &user, const QString &password, QWidget *window) override;
    int miGetDomainList(QStringList &) override { return 0; }
    int miLogin(const QString &user, const QString &password, const QString &domain, QWidget *window) override;

    // The user name the data layer gets: the part after the first
    // backslash of what was typed (the archive server checks it whole).
    static QString soDataLayerUser(const QString &typed);
    // The manager of the last successful login, handed over with its reference.
    SpMgr *mpoTakeManager();

private:
    SpMgr *m_manager = nullptr; // one reference
    QString m_server;
    std::uint16_t m_port;
    QString m_dbServer;
    QString m_database;
    QString m_vault;
};

class AddVaultLogic : public ProgressLogic
{
public:
    // Logs in on the destination node's server connection. Managers are made
    // by the program's services when not given. Throws a ComError when the
    // destination cannot be reached.
    explicit AddVaultLogic(IServerNode *destination, RefPtr<IFVManager> source = RefPtr<IFVManager>(),
                           RefPtr<IFVManager> destinationManager = RefPtr<IFVManager>());
    ~AddVaultLogic() override;
    AddVaultLogic(const AddVaultLogic &) = delete;
    AddVaultLogic &operator=(const AddVaultLogic &) = delete;

    HRESULT mhConnectSource(const QString &server, std::uint16_t port);
    HRESULT mhGetSourceVaults(QStringList &vaults);
    // Refuses a vault the destination has already (E_MV_VAULT_ON_DESTINATION),
    // then runs the login dialog; 0x80040226 when it was not logged in.
    HRESULT mhLoginSourceVault(QWidget *parent, const QString &vault);
    // The folder of the destination server under which the vault is placed.
    void mvSetDestinationFolder(const QString &folder);

    QString moProgressGetCaption() override;
    QString moProgressGetCancelMsg() override;
    void mvProgressInit() override;
    void mvProgressRun(ProgressCallback &callback) override;

    HRESULT mhGetLastResult() const { return m_lastResult; }
    int miRunCount() const { return m_runs; }
    QString moGetSourceServer() const { return m_sourceServer; }
    QString moGetSourceVault() const;
    VaultInfo *mpoGetVaultInfo() const { return m_vault.get(); }
    IFVManager *mpoGetDestination() const { return m_destination.get(); }
    IFVManager *mpoGetSource() const { return m_source.get(); }
    // The names of the queued steps (after mvProgressInit).
    QStringList moGetStepNames() const;

    // Tests: told of every step done ("Name") and undone ("-Name"); a step
    // of that name fails with the code instead of running; the values read
    // from the source server are replaced before they are checked.
    struct Hooks
    {
        std::function<void(const QString &)> observer;
        std::map<QString, HRESULT> failures;
        std::function<void(QStringList &names, QStringList &values)> editValues;
    };
    Hooks &mroHooks() { return *m_hooks; }

private:
    HRESULT m_lastResult = S_OK;
    int m_runs = 0;
    IServerNode *m_destinationNode; // not counted: the tree keeps it
    Transaction m_steps;
    SpArchive *m_archive = nullptr; // of the source vault manager
    RefPtr<VaultInfo> m_vault;
    QString m_sourceServer;
    std::uint16_t m_sourcePort = 0;
    RefPtr<IFVManager> m_source;
    RefPtr<IFVManager> m_destination;
    SpMgr *m_sourceVaultManager = nullptr; // one reference
    QString m_rootFolder;
    QStringList m_stepNames;
    std::shared_ptr<Hooks> m_hooks;
};
