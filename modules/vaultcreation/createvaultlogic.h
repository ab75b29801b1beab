#pragma once
// The engine of vault creation: the inputs the create-vault wizard collects,
// the archive-server connection on which the vault is made, the description of
// the new vault, and the undoable steps that create its database, fill it,
// register it in the catalogue, install it on the archive server, prepare its
// first administrator, run every module's set-up and add it to the tree. The
// progress dialog drives it: mvProgressInit on the UI thread, mvProgressRun on
// its worker. A failing step undoes the done steps, last first, so that a
// failed creation leaves no database, catalogue entry, archive-server vault or
// tree node behind.

#include "modules/vaultcreation/dbdirect.h"
#include "modules/vaultcreation/vaultconfig.h"

#include "outside/paceboard/progress.h"
#include "platform/hresult.h"
#include "platform/refobj.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/transaction.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class CDbDirectAccessImpl;
class IFVManager;
class IServerNode;
class VaultInfo;

// The error box of vault creation: the text, two line breaks, then
// "Error Description:" and the description (the code is not shown).
void gvShowErrorMessage(const QString &text, HRESULT hr, const QString &description);
// Throws a COM error with the code and a description (never with error
// information left pending by an earlier call).
[[noreturn]] void gvThrowCreationError(HRESULT hr, const QString &description);
// Nothing for success; else throws with the thread's pending error
// information, else with the text.
void gvThrowIfFailed(HRESULT hr, const QString &description = QString());
// A text of the module's string file.
QString hwText(std::uint32_t id, const char *english);

class CreateVaultLogic : public ProgressLogic
{
public:
    // Logs in on the node's archive server with the manager (a new one of the
    // program's services when none is given) and reads its name and texts.
    // Throws a ComError when the server cannot be reached or named.
    explicit CreateVaultLogic(IServerNode *serverNode, RefPtr<IFVManager> manager = RefPtr<IFVManager>());
    ~CreateVaultLogic() override;
    CreateVaultLogic(const CreateVaultLogic &) = delete;
    CreateVaultLogic &operator=(const CreateVaultLogic &) = delete;

    // Name checks of the name page (shown unless silent).
    bool mbValidateVaultName(const QString &name, bool silent) const;
    static bool mzbVerifyDatabaseNameSyntax(const QString &name, bool silent);
    // The database name rule of the backend, after the identifier rule
    // (shown unless silent).
    static bool mzbVerifyDatabaseName(const QString &name, bool silent);

    HRESULT mhGetLastResult() const { return m_lastResult; }
    VaultInfo *mpGetVaultInfo() const { return m_vault; }
    // The archive-server connection of the wizard's pages.
    IFVManager *mpoGetManager() const { return m_manager.get(); }

    QString moProgressGetCaption() override;
    QString moProgressGetCancelMsg() override;
    void mvProgressInit() override;
    void mvProgressRun(ProgressCallback &callback) override;

    // The names of the queued steps (after mvProgressInit).
    QStringList moGetStepNames() const { return m_stepNames; }
    // Tests: told of every step done ("Name") and undone ("-Name").
    void mvSetStepObserver(std::function<void(const QString &)> observer);
    // Tests: the step of that name fails with the code instead of running.
    void mvInjectFailure(const QString &step, HRESULT hr);
    // Tests: the wait before a default-data table that the database held
    // locked is tried again (2000 ms; at most six tries per table).
    static void mzvSetLockRetryWaitMs(int ms);

    // The inputs (fields of the wizard's pages).
    QString m_vaultName;
    QString m_description;
    QString m_archiveFolder;
    QString m_vaultId; // 36 characters, no braces
    std::int32_t m_vaultKind = 0;
    QString m_archiveServerName;
    std::int32_t m_archiveServerPort = 0;
    bool m_useDefaultAdminPassword = true;
    QString m_defaultAdminPassword;
    QString m_adminPassword;
    std::int32_t m_engineEdition = -1;
    bool m_sqlLoginIsServers = true;
    bool m_adminLoginCreated = false;
    QString m_sqlLogin;
    QString m_sqlPassword;
    QString m_databaseName;
    QString m_sqlServer;
    RefPtr<CDbDirectAccessImpl> m_direct;
    std::int32_t m_dateFormat = 120;
    QString m_flavour;
    std::int32_t m_useStandardConfig = 1;
    RefPtr<VaultConfigFile::Configuration> m_configuration;
    QString m_exportFile;
    SetupData m_setup;
    // Where the setup script and the default data are (the installation's
    // folders unless a test sets them).
    QString m_installFolder;
    QString m_sharedDataFolder;

    struct Shared; // what the steps of a run report back

private:
    RefPtr<IFVManager> m_manager;
    IServerNode *m_serverNode; // not counted
    RefPtr<VaultInfo> m_vault;
    Transaction m_steps;
    QStringList m_stepNames;
    HRESULT m_lastResult = 0;
    std::shared_ptr<Shared> m_shared;
};

// Whether the database-server check lets the database page go on. The
// vault's SQL login is tried first; when it is refused or lacks the
// administrator role, `askLogin` asks for an administrative login (false:
// cancelled); a login asked for because the vault's own was refused becomes
// the vault's login only when the administrator confirms it.
using SqlLoginRequest = std::function<bool(const QString &server, QString &login, QString &password)>;
bool gbCheckDatabaseServer(CreateVaultLogic &logic, const QString &server, const SqlLoginRequest &askLogin);
