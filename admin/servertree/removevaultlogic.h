#pragma once
// The job behind the vault node's "Remove...": asks for confirmation (and,
// on a database server with logins, for the vault database owner's login),
// then takes the vault apart as undoable steps under the progress dialog.
//
// A vault on one archive server: lock, drop the index-server link, close the
// vault's connections, unregister it from the catalogue, delete it on the
// archive server, remove the local view, and last drop the database with
// its copies on secondary servers. Dropping the database cannot be undone,
// so it runs only after every other step succeeded; a failure before it
// undoes the done steps, last first, and unlocks the vault again.
//
// A vault on several archive servers: only this server's copy goes; with
// exactly two servers the other one is left as a standalone vault.
//
// Secondary servers that cannot be reached keep their copy of the database;
// their names are kept for the caller to report.

#include "outside/paceboard/progress.h"
#include "platform/hresult.h"
#include "platform/hresult_codes.h"
#include "platform/refobj.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/adminbase/transaction.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

class IVaultNode;
class VaultInfo;

class RemoveVaultLogic : public ProgressLogic
{
public:
    // Tests: told of every step done ("Name") and undone ("-Name"); a step
    // of that name fails with the code instead of running.
    struct Hooks
    {
        std::function<void(const QString &)> observer;
        std::map<QString, HRESULT> failures;
        // Limit and pause of the retries while the database is in use.
        int dropAttempts = 20;
        int dropPauseMs = 250;
        QStringList unreachable; // secondary servers passed over
    };

    // Logs in on the vault's archive server through the parent server node's
    // connection and reads the server's own name. Throws a ComError when
    // that cannot be done. The manager is the program's when not given.
    explicit RemoveVaultLogic(IVaultNode *node, RefPtr<IFVManager> manager = RefPtr<IFVManager>());
    ~RemoveVaultLogic() override;
    RemoveVaultLogic(const RemoveVaultLogic &) = delete;
    RemoveVaultLogic &operator=(const RemoveVaultLogic &) = delete;

    QString moProgressGetCaption() override;
    QString moProgressGetCancelMsg() override;
    // Asks and builds the steps; a refusal throws 0x80040226, a failure its
    // error. The result is set to the thrown code too.
    void mvProgressInit() override;
    void mvProgressRun(ProgressCallback &callback) override;

    // S_OK until a run or a refusal says otherwise.
    HRESULT mhGetResult() const { return m_result; }
    // The archive server's name as it reports it.
    QString moGetServerName() const { return m_serverName; }
    QStringList moGetStepNames() const { return m_stepNames; }
    QStringList moGetUnreachableSecondaries() const { return m_hooks->unreachable; }
    Hooks &mroHooks() { return *m_hooks; }

private:
    Transaction m_steps;
    HRESULT m_result = S_OK;
    IVaultNode *m_node; // not counted: the tree keeps it
    RefPtr<VaultInfo> m_vault;
    RefPtr<IFVManager> m_manager;
    QString m_serverName;
    QStringList m_stepNames;
    std::shared_ptr<Hooks> m_hooks;
};
