#pragma once
// The vault login: the callbacks the login dialog drives for a vault
// (VaultInfoGatepane), the check that program and vault versions fit, the
// copy of the user's settings into the registry and the vault's login log.

#include "outside/gatepane/logindialog.h"
#include "platform/hresult.h"

#include <QString>

#include <cstdint>

class AdminNode;
class SpMgr;
class VaultInfo;
class VaultLoginQuestions;

namespace hs::tree {
// The administration program's side of reading a vault's login settings:
// the archive server's defaults, its own texts and its prompter.
VaultLoginQuestions &loginQuestions();
} // namespace hs::tree

// Whether this program may work with a vault database of a given version,
// revision and required client version.
class CCheckClientCompitability
{
public:
    static constexpr int kProgramMajor = 34;
    static constexpr int kProgramMinor = 2;
    static constexpr int kProgramRevision = 1;
    static constexpr long kDbVersion = 3402;
    static constexpr long kMinDbVersion = 3400;
    static constexpr long kMaxDbVersion = 3499;

    // False (with the message prepared) when the vault's database version
    // lies outside 3400..3499, or when the vault requires a client version
    // ("major.minor", major in database-version form) newer than this one.
    // Versions compare as whole numbers: major first, then minor.
    bool mbCheck(long dbVersion, long revision, const QString &requiredClientVersion);
    // The message, two line feeds and the installed versions.
    QString moGetMessage() const;

private:
    QString m_message;
    long m_dbVersion = 0;
    long m_revision = 0;
    QString m_required;
};

// The login dialog's callbacks for one vault, and the two logins that the
// vault node tries before showing the dialog. Results: 1 logged in, 8 ask
// again, 0 failed (the user has been told, or there was nothing to do).
class VaultInfoGatepane : public LoginDialog
{
public:
    // Holds a reference of the vault context.
    VaultInfoGatepane(VaultInfo *vault, AdminNode *node);
    virtual ~VaultInfoGatepane();
    VaultInfoGatepane(const VaultInfoGatepane &) = delete;
    VaultInfoGatepane &operator=(const VaultInfoGatepane &) = delete;

    int miGetOptions() override;
    int miGetDefaultUser(QString &user) override;
    int miGetSavePassword(bool &save) override;
    int miGetDefaultDomain(QString &location) override;
    int miGetPrompt(QString &prompt) override;
    int miLoginNoDomain(const QString &user, const QString &password, QWidget *window) override;
    int miGetDomainList(QStringList &domains) override;
    int miLogin(const QString &user, const QString &password, const QString &domain, QWidget *window) override;

    // Logs in with the entered name (a "DOMAIN\" part is dropped from the
    // name kept in the vault context) and password.
    int miLoginUser(const QString &user, const QString &password);
    // Logs in with the vault's remembered login settings, or as the OS user
    // when the vault logs in automatically; 0 when neither applies.
    int miLoginAutomatic();
    // The first failure of the archive server's login (the server could not
    // be reached, refused the login, ...); S_OK when none failed.
    HRESULT mhGetArchiveFailure() const { return m_archiveFailure; }

private:
    bool mbPrepare();
    int miComplete(HRESULT hr, const QString &lastUser);

    VaultInfo *m_vault; // one reference
    AdminNode *m_node; // not referenced
    HRESULT m_archiveFailure = S_OK;
};

// Copies the user's settings of the vault into the registry (per vault and
// user, and the global copy the clients read) unless they are current.
HRESULT ghSyncUserSettings(const QString &vaultName, SpMgr *mgr, long settingsVersion, const QString &userName);

// Writes a login (1) or log-out (2) record into the vault's login log through
// manager 0; false when there is none or the log refused it.
bool gbWriteLoginLog(VaultInfo *vault, long event);

// Reads the logged-in user's id and system rights of a logged-in vault again
// into its context; E_FAIL when the vault is not logged in, else the read's
// result (the context keeps its rights when the read fails).
HRESULT ghReloadRights(VaultInfo *vault);

namespace hs::tree {
// The registry key of the last user name typed into a vault login.
QString lastUserKeyPath();
// The computer's name as the login log and the session check use it.
QString computerName();
} // namespace hs::tree
