/*
 * Removes a vault from an archive server as a list of steps that a transaction carries out and,
 * where possible, takes back. The constructor resolves the vault's description and logs the
 * archive manager in; mvProgressInit then asks for confirmation and picks the steps by the number
 * of servers holding the vault; mvProgressRun executes them and stores the result, so it needs
 * mvProgressInit before it. On a single server everything goes, the database last; on several,
 * only this server's copy. The steps share the hooks and the vault's description, so what one step
 * takes out of the description is gone for the next.
 */
#include "admin/servertree/removevaultlogic.h"

#include "admin/servertree/fvmanager.h"
#include "admin/servertree/localview.h"
#include "admin/servertree/removevaultdlg.h"
#include "admin/servertree/treetext.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmasterdb.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/ivaultnode.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"

#include <QApplication>
#include <QThread>

#include <memory>

namespace {

using HooksPtr = std::shared_ptr<RemoveVaultLogic::Hooks>;

QString hostwarden(std::uint32_t id, const QString &english)
{
    return hs::tree::text(id, QStringLiteral("TS"), QStringLiteral("Hostwarden"), english);
}

void wipe(QString &secret)
{
    secret.fill(QChar(0));
    secret.clear();
}

QString noObject(const char *name)
{
    return QStringLiteral("Could not get stored procedure object %1.").arg(QString::fromLatin1(name));
}

// The description a failed call left in the thread's error information,
// which stays in place for the transaction runner; the error's text when
// there is none.
QString failureDescription(HRESULT hr)
{
    IErrorInfo *info = nullptr;
    // GetErrorInfo takes the object off the thread, so reading the description here would lose it
    // for later readers unless it is put back.
    if (GetErrorInfo(0, &info) == S_OK && info) {
        ComPtr<IErrorInfo> held;
        // held took over the reference from GetErrorInfo and gives it back at the end of the
        // block.
        held.attach(info);
        const QString description = ComError(hr, held).description();
        // SetErrorInfo adds its own reference, so the object outlives held. It must come before
        // the early return.
        SetErrorInfo(0, info);
        if (!description.isEmpty())
            return description;
    }
    return ErrCode(hr).moGetText();
}

// A data-access manager connected with the connection record of the removal:
// the vault's database server, a database, a login, the vault and its user.
HRESULT connect(RefPtr<SpMgr> &out, const VaultInfo &vault, const QString &database, const QString &login,
                const QString &password, const QString &server = QString())
{
    out = new SpMgr;
    SpConnectInfo info;
    // DropDatabase passes the name of a secondary server here; the other callers leave it empty
    // and get the vault's own server.
    info.moServer = server.isEmpty() ? vault.m_databaseServer : server;
    info.moDatabase = database;
    info.moLogin = login;
    info.moPassword = password;
    info.moVault = vault.m_vaultName;
    // Keeps what follows the last backslash: "OFFICE\anna" becomes "anna", and a name without a
    // backslash stays whole.
    info.moUser = vault.m_userName.section(QLatin1Char('\\'), -1);
    info.mlReserved = -1;
    const HRESULT hr = out->mhCreate(SpDbType_Database, info);
    QString secret = info.moPassword;
    wipe(secret);
    // A failed connection leaves out null, so a step that keeps its manager can later tell from
    // the pointer whether it ever connected.
    if (FAILED(hr))
        out = nullptr;
    return hr;
}

// The base of the steps: the name the tests know it by, injected failures,
// and the warning box of a failing step.
class Step : public Transaction::Op
{
public:
    Step(QString name, HooksPtr hooks) : m_hooks(std::move(hooks)), m_name(std::move(name)) {}

    // Runs the step's own doStep and adds what all steps have in common. A failure is shown in its
    // box before it is returned, so the user reads the reason before the transaction reacts to it.
    // Success codes other than S_OK pass through unchanged.
    HRESULT mhDo() final
    {
        HRESULT hr;
        // An entry under this step's name replaces the work: doStep is not run at all. setError
        // leaves a description behind, so the box below is filled in the same way as for a real
        // failure.
        if (auto it = m_hooks->failures.find(m_name); it != m_hooks->failures.end()) {
            hr = it->second;
            hs::com::setError(hr, QStringLiteral("Injected failure."));
        } else {
            hr = doStep();
        }
        if (FAILED(hr)) {
            // An empty text means no box here, as with LockVault, whose node has already spoken to
            // the user.
            const QString message = failureText();
            if (!message.isEmpty())
                gvShowErrorDescription(message, hr, failureDescription(hr));
            return hr;
        }
        // Called only after success, so the observer's record lists the steps that were really
        // carried out.
        if (m_hooks->observer)
            m_hooks->observer(m_name);
        return hr;
    }
    void mhUndo() final
    {
        undoStep();
        // An undo is reported with a minus sign before the name, such as "-LockVault".
        if (m_hooks->observer)
            m_hooks->observer(QLatin1Char('-') + m_name);
    }
    const QString &name() const { return m_name; }

protected:
    virtual HRESULT doStep() = 0;
    virtual void undoStep() {}
    // The box of a failure; empty for a step that reports its own.
    virtual QString failureText() { return QString(); }

    // Shared with RemoveVaultLogic and all other steps: settings are read when a step runs, and
    // the servers DropDatabase adds to unreachable can be seen by the owner.
    HooksPtr m_hooks;

private:
    QString m_name;
};

class LockVault : public Step
{
public:
    LockVault(IVaultNode *node, HooksPtr hooks) : Step(QStringLiteral("LockVault"), std::move(hooks)), m_node(node) {}
    QString moGetText(bool undo) override
    {
        return undo ? hs::tree::tsText(73, QStringLiteral("Unlocking file vault..."))
                    : hs::tree::tsText(72, QStringLiteral("Locking file vault..."));
    }

protected:
    // The lock reports its own failures; a refused connection list cancels.
    HRESULT doStep() override { return m_node->mbLock() ? S_OK : E_VONK_CANCELLED_BY_USER; }
    void undoStep() override { m_node->mbUnlock(false); }

private:
    // Not owned, no reference is added; the node has to outlive the step.
    IVaultNode *m_node;
};

// The mirror image of LockVault, used only when the vault lives on at other servers and has to be
// opened again at the end. Its undo locks the vault once more.
class UnlockVault : public Step
{
public:
    UnlockVault(IVaultNode *node, HooksPtr hooks) : Step(QStringLiteral("UnlockVault"), std::move(hooks)), m_node(node)
    {}
    QString moGetText(bool undo) override
    {
        return undo ? hs::tree::tsText(72, QStringLiteral("Locking file vault..."))
                    : hs::tree::tsText(73, QStringLiteral("Unlocking file vault..."));
    }

protected:
    HRESULT doStep() override
    {
        // The step counts as done whatever mbUnlock does.
        m_node->mbUnlock(false);
        return S_OK;
    }
    void undoStep() override { m_node->mbLock(); }

private:
    IVaultNode *m_node;
};

// Opens a connection of its own to the vault database with the login from the confirmation, and
// keeps it in m_mgr so that an undo can create the link again without a password.
class DropIndexServerLink : public Step
{
public:
    DropIndexServerLink(VaultInfo *vault, QString login, QString password, HooksPtr hooks)
        : Step(QStringLiteral("DropIndexServerLink"), std::move(hooks))
        , m_vault(vault)
        , m_login(std::move(login))
        , m_password(std::move(password))
    {}
    ~DropIndexServerLink() override
    {
        wipe(m_login);
        wipe(m_password);
    }
    QString moGetText(bool undo) override
    {
        return undo ? hostwarden(80, QStringLiteral("Creating Index Server link..."))
                    : hostwarden(81, QStringLiteral("Removing Index Server link..."));
    }

protected:
    HRESULT doStep() override
    {
        HRESULT hr = connect(m_mgr, *m_vault, m_vault->m_databaseName, m_login, m_password);
        // The password is needed for this one connection only, so it is dropped even when
        // connecting failed. A second run of the step would have none.
        wipe(m_password);
        if (FAILED(hr))
            return hr;
        auto *sysInfo = m_mgr->mpoGetSp<SpSysInfo>();
        // setError leaves the text as the thread's error information, where failureDescription
        // picks it up for the box.
        if (!sysInfo)
            return hs::com::setError(E_POINTER, noObject("SpSysInfo"));
        return sysInfo->mhDropIndexServerLink();
    }
    void undoStep() override
    {
        // m_mgr is null when the step never connected; that case is reported as E_POINTER. An undo
        // cannot return an error, so a box is all it can do.
        auto *sysInfo = m_mgr ? m_mgr->mpoGetSp<SpSysInfo>() : nullptr;
        const HRESULT hr = sysInfo ? sysInfo->mhCreateIndexServerLink() : E_POINTER;
        if (FAILED(hr))
            gvShowErrorDescription(hostwarden(79, QStringLiteral("Could not create the Index Server link.")), hr,
                                   failureDescription(hr));
    }
    QString failureText() override { return hostwarden(78, QStringLiteral("Could not remove the Index Server link.")); }

private:
    RefPtr<VaultInfo> m_vault;
    QString m_login;
    QString m_password;
    RefPtr<SpMgr> m_mgr;
};

// Takes the vault's two data-access managers out of its description. They
// are kept until the removal ends: the vault's lock belongs to their
// session, so an undo puts them back and the lock can be lifted through
// them (a new login would be refused while the vault is locked).
class CloseDatabaseConnection : public Step
{
public:
    CloseDatabaseConnection(VaultInfo *vault, HooksPtr hooks)
        : Step(QStringLiteral("CloseDatabaseConnection"), std::move(hooks))
        , m_vault(vault)
    {}
    ~CloseDatabaseConnection() override
    {
        // Only managers still held are released. After an undo both entries are null, because
        // their references went back to the description.
        for (SpMgr *&mgr : m_held)
            if (mgr)
                std::exchange(mgr, nullptr)->Release();
    }
    QString moGetText(bool) override { return hs::tree::tsText(80, QStringLiteral("Closing database connection...")); }

protected:
    HRESULT doStep() override
    {
        for (int i = 0; i < 2; ++i) {
            m_held[i] = m_vault->mpoGetSpMgr(i);
            // The reference is added before the description lets go of the manager, so the session
            // survives the next line. A slot without a manager stays null.
            if (m_held[i])
                m_held[i]->AddRef();
            // From here on mpoGetSpMgr gives null for this vault, so each later step of the
            // single-server removal connects for itself.
            m_vault->mvSetSpMgr<SpMgr>(i, nullptr);
        }
        return S_OK;
    }
    void undoStep() override
    {
        // The description takes over the references.
        for (int i = 0; i < 2; ++i)
            m_vault->mvSetSpMgr<SpMgr>(i, std::exchange(m_held[i], nullptr));
    }

private:
    RefPtr<VaultInfo> m_vault;
    SpMgr *m_held[2] = {nullptr, nullptr}; // one reference each
};

// Takes the vault's entry out of the catalogue. Unlike the steps around the database itself, it
// uses the login stored in the vault's description, not the one entered in the confirmation.
class RemoveFromMasterDatabase : public Step
{
public:
    RemoveFromMasterDatabase(VaultInfo *vault, HooksPtr hooks)
        : Step(QStringLiteral("RemoveFromMasterDatabase"), std::move(hooks))
        , m_vault(vault)
    {}
    QString moGetText(bool undo) override
    {
        return hs::format(
            undo ? hs::tree::tsText(67,
                                    QStringLiteral("Undoing removal of vault '%s' from the Velmora master "
                                                   "database..."))
                 : hostwarden(10, QStringLiteral("Removing vault '%s' from the Velmora master database...")),
            m_vault->m_vaultName);
    }

protected:
    HRESULT doStep() override
    {
        HRESULT hr = connect(m_mgr, *m_vault, QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName()),
                             m_vault->m_dbLoginName, m_vault->m_dbLoginPassword);
        if (FAILED(hr))
            return hr;
        auto *master = m_mgr->mpoGetSp<SpMasterDb>();
        if (!master)
            return hs::com::setError(E_POINTER, noObject("SpMasterDb"));
        // The database name is enough to remove the entry; the undo needs the vault's name as well
        // to write it again.
        return master->mhRemoveVault(m_vault->m_databaseName);
    }
    void undoStep() override
    {
        // Works over the connection doStep left in m_mgr. Without one there is nothing to undo
        // through, and the box reports E_POINTER.
        auto *master = m_mgr ? m_mgr->mpoGetSp<SpMasterDb>() : nullptr;
        const HRESULT hr =
            master ? master->mhUndoRemoveVault(m_vault->m_vaultName, m_vault->m_databaseName) : E_POINTER;
        if (FAILED(hr))
            gvShowErrorDescription(
                hs::format(hs::tree::tsText(66,
                                            QStringLiteral("Could not undo removal of vault '%s' from the Velmora "
                                                           "master database '%s'.")),
                           m_vault->m_vaultName, QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName())),
                hr, failureDescription(hr));
    }
    QString failureText() override
    {
        return hs::format(hs::tree::tsText(65,
                                           QStringLiteral("Could not remove vault '%s' from the Velmora master "
                                                          "database '%s'.")),
                          m_vault->m_vaultName, QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName()));
    }

private:
    RefPtr<VaultInfo> m_vault;
    RefPtr<SpMgr> m_mgr;
};

class RemoveVault : public Step
{
public:
    RemoveVault(RefPtr<IFVManager> manager, HooksPtr hooks)
        : Step(QStringLiteral("RemoveVault"), std::move(hooks))
        , m_manager(std::move(manager))
    {}
    // Deleted files cannot be brought back, so the class has no undoStep of its own.
    bool mbIsIrreversible() override { return true; }
    QString moGetText(bool) override
    {
        return hs::format(hostwarden(3, QStringLiteral("Removing vault '%s' from the archive server...")),
                          m_manager->moGetCurrentVault());
    }

protected:
    HRESULT doStep() override
    {
        // Deletes the vault that the RemoveVaultLogic constructor set as the manager's current
        // one.
        const HRESULT hr = m_manager->mhDeleteVault();
        // 1 is S_FALSE, a success code: the vault is gone but some files are left. The user is
        // told, and the step still counts as done.
        if (hr == 1)
            hs::tree::messageBox(hs::tree::tsText(44,
                                                  QStringLiteral("Some of the physical files on the archive server "
                                                                 "could not be deleted.\nThese files can be "
                                                                 "removed manually.")),
                                 MB_OK | MB_ICONWARNING);
        return hr;
    }
    QString failureText() override
    {
        return hs::format(hostwarden(15, QStringLiteral("Could not remove vault '%s' from the archive server.")),
                          m_manager->moGetCurrentVault());
    }

private:
    RefPtr<IFVManager> m_manager;
};

// The local view of this workstation: its entry in the user's vault list,
// its marker files and its folder when that is empty. Files the user keeps
// in the folder stay where they are.
class RemoveView : public Step
{
public:
    RemoveView(VaultInfo *vault, HooksPtr hooks) : Step(QStringLiteral("RemoveView"), std::move(hooks)), m_vault(vault)
    {}
    bool mbIsIrreversible() override { return true; }
    QString moGetText(bool) override { return hostwarden(74, QStringLiteral("Removing local view")); }

protected:
    HRESULT doStep() override
    {
        SettingsLight settings;
        const QString folder = settings.moGetShellRoot(m_vault->m_vaultName);
        // No folder is recorded for this vault, so this workstation has no view to remove.
        if (folder.isEmpty())
            return S_OK;
        VaultItem item;
        item.vaultName = m_vault->m_vaultName;
        item.viewFolder = folder;
        // hr alone does not decide. The step succeeds once the recorded folder is gone, even if hr
        // is a failure; if it is still recorded, hr's failure is returned, or E_FAIL when hr
        // claimed success.
        const HRESULT hr = item.mhRemoveLocalView();
        // A folder that still holds files is left; the view itself is gone.
        return settings.moGetShellRoot(m_vault->m_vaultName).isEmpty() ? S_OK : (FAILED(hr) ? hr : E_FAIL);
    }

private:
    RefPtr<VaultInfo> m_vault;
};

// The final step of the single-server removal: it drops the copies on secondary servers, clears
// replication and job entries, and then drops the database itself with the login given to the
// constructor.
class DropDatabase : public Step
{
public:
    DropDatabase(VaultInfo *vault, QString login, QString password, HooksPtr hooks)
        : Step(QStringLiteral("DropDatabase"), std::move(hooks))
        , m_vault(vault)
        , m_login(std::move(login))
        , m_password(std::move(password))
    {}
    ~DropDatabase() override
    {
        wipe(m_login);
        wipe(m_password);
    }
    bool mbIsIrreversible() override { return true; }
    QString moGetText(bool) override
    {
        return hs::format(hostwarden(5, QStringLiteral("Removing database '%s'...")), m_vault->m_databaseName);
    }

protected:
    HRESULT doStep() override
    {
        // The work sits in drop(), which has many returns, so that the password is wiped here
        // after every one of them.
        const HRESULT hr = drop();
        wipe(m_password);
        return hr;
    }
    QString failureText() override
    {
        return hs::format(hostwarden(17, QStringLiteral("Could not remove the database '%s'.")),
                          m_vault->m_databaseName);
    }

private:
    HRESULT drop()
    {
        const QString dbName = m_vault->m_databaseName;
        RefPtr<SpMgr> mgr;
        // The connection goes to the catalogue, because a server such as PostgreSQL refuses to
        // drop the database a session is connected to.
        HRESULT hr = connect(mgr, *m_vault, QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName()), m_login, m_password);
        if (FAILED(hr))
            return hr;
        auto *master = mgr->mpoGetSp<SpMasterDb>();
        if (!master)
            return hs::com::setError(E_POINTER, noObject("SpMasterDb"));
        auto *replicas = mgr->mpoGetSp<SpDbReplicas>();
        if (!replicas)
            return hs::com::setError(E_POINTER, noObject("SpDbReplicas"));
        Lst<SpStr> secondaries;
        // Failing to read the list ends the step before anything has been dropped.
        if (hr = replicas->mhGetSecondaryServers(secondaries); FAILED(hr))
            return hr;
        for (LstPos p = secondaries.GetHeadPosition(); p;) {
            const QString server = secondaries.GetNext(p);
            if (server.isEmpty())
                continue;
            // A copy that cannot be reached stays; the caller reports it.
            RefPtr<SpMgr> copy;
            // The same login is tried on the secondary server, this time against the database
            // itself.
            HRESULT reached = connect(copy, *m_vault, dbName, m_login, m_password, server);
            auto *copyMaster = SUCCEEDED(reached) ? copy->mpoGetSp<SpMasterDb>() : nullptr;
            // Failing to connect, a missing object and a failed drop are all treated alike: the
            // server's name is noted and the loop goes on, so one lost copy does not hold up the
            // removal.
            if (!copyMaster || FAILED(copyMaster->mhDropSecondaryDatabase(dbName)))
                m_hooks->unreachable << server;
        }
        // Both clean-ups have to succeed before the drop; a failure here leaves the main database
        // in place.
        if (hr = master->mhCleanUpDatabaseReplication(dbName); FAILED(hr))
            return hr;
        if (hr = master->mhCleanUpLoginLogSQLJob(dbName); FAILED(hr))
            return hr;
        // Connections still held close while the database is dropped; one
        // that stays in use is waited for a bounded number of times.
        for (int attempt = 0;; ++attempt) {
            Lst<SpMasterDb::DbUser> users;
            // Read again on every try, since connections may have come or gone during the pause.
            if (hr = master->mhGetDatabseUsers(dbName, users); FAILED(hr))
                return hr;
            // The second argument is true only when there are connections to cut.
            hr = master->mhDropDatabase(dbName, !users.IsEmpty());
            // Only a locked database is tried again. With dropAttempts at 3 the tries are 0, 1 and
            // 2 with two pauses between them, and the third result is returned as it is; with 1 or
            // less there is a single try.
            if (hr != E_VONK_LOCKED || attempt + 1 >= m_hooks->dropAttempts)
                return hr;
            // Blocks the thread that runs the step for the whole pause.
            QThread::msleep(std::uint32_t(m_hooks->dropPauseMs));
        }
    }

    RefPtr<VaultInfo> m_vault;
    QString m_login;
    QString m_password;
};

// Takes this archive server off the vault's server list. With two servers
// the other one keeps the vault alone and stops replicating; its connection
// is made on the user-interface thread beforehand (it may ask for a login).
class RemoveReplicatedServer : public Step
{
public:
    RemoveReplicatedServer(VaultInfo *vault, QString server, RefPtr<IFVManager> other, HooksPtr hooks)
        : Step(QStringLiteral("RemoveReplicatedServer"), std::move(hooks))
        , m_vault(vault)
        , m_server(std::move(server))
        , m_other(std::move(other))
    {}
    bool mbIsIrreversible() override { return true; }
    QString moGetText(bool) override
    {
        return hs::format(hs::tree::tsText(69, QStringLiteral("Removing archive server '%s' from the replication...")),
                          m_server);
    }

protected:
    HRESULT doStep() override
    {
        // Uses the vault's own open manager, which is still in place because the replicated
        // removal has no CloseDatabaseConnection step.
        SpMgr *mgr = m_vault->mpoGetSpMgr(0);
        auto *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
        if (!archive)
            return hs::com::setError(E_POINTER, noObject("SpArchive"));
        if (m_other) {
            // The surviving copy stays on its server: only its replication
            // ends (taking the vault off that server would lose it).
            m_other->mvSetCurrentVault(m_vault->m_vaultName);
            // Done before the server leaves the list: if the other server cannot be told, the step
            // fails with the list unchanged.
            if (HRESULT hr = m_other->mhSetValue(QStringLiteral("Replicate"), QStringLiteral("0")); FAILED(hr))
                return hr;
        }
        return archive->mhRemoveServer(m_server);
    }
    QString failureText() override
    {
        return hs::format(hs::tree::tsText(68,
                                           QStringLiteral("Could not remove the archive server '%s' from the list "
                                                          "of replicated servers.")),
                          m_server);
    }

private:
    RefPtr<VaultInfo> m_vault;
    QString m_server;
    // Null when three or more servers hold the vault, as the remaining ones go on replicating
    // among themselves.
    RefPtr<IFVManager> m_other;
};

// The other archive server of a vault on exactly two, connected.
RefPtr<IFVManager> connectOtherServer(SpArchive &archive, const QString &self)
{
    AutoLst<SpArchiveServerInfo> servers;
    HRESULT hr = archive.mhGetServerList(servers, -1);
    if (FAILED(hr))
        throw ComError(hr, failureDescription(hr));
    SpArchiveServerInfo *other = nullptr;
    // Stops at the first server that is not this one. With "ALPHA" and "beta" listed and self
    // given as "alpha", the comparison without case skips the first and picks "beta".
    for (LstPos p = servers.GetHeadPosition(); p && !other;) {
        SpArchiveServerInfo *server = servers.GetNext(p);
        if (QString(server->moName).compare(self, Qt::CaseInsensitive) != 0)
            other = server;
    }
    if (!other)
        throw ComError(E_UNEXPECTED, QStringLiteral("The vault's other archive server is not listed."));
    // The manager connects while servers is still alive, because other points into that list.
    RefPtr<IFVManager> manager(new FVManager);
    QString user, password, domain;
    // The credentials go in empty; whatever the call fills in is dropped again, the password by
    // wiping.
    hr = manager->mhConnect(other->moName, std::int32_t(other->mlPort), user, password, domain, false);
    wipe(password);
    if (FAILED(hr))
        throw ComError(hr, failureDescription(hr));
    return manager;
}

// Used only when two servers shrink to one. Like RemoveReplicatedServer it works through the
// vault's own manager, so it must run while the description still has one.
class UnInitReplication : public Step
{
public:
    UnInitReplication(VaultInfo *vault, HooksPtr hooks)
        : Step(QStringLiteral("UnInitReplication"), std::move(hooks))
        , m_vault(vault)
    {}
    bool mbIsIrreversible() override { return true; }
    QString moGetText(bool) override
    {
        return hs::tree::text(32, QStringLiteral("TS"), QStringLiteral("Mirrovane"),
                              QStringLiteral("Uninitializing replication..."));
    }

protected:
    HRESULT doStep() override
    {
        SpMgr *mgr = m_vault->mpoGetSpMgr(0);
        auto *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
        if (!archive)
            return hs::com::setError(E_POINTER, noObject("SpArchive"));
        return archive->mhUnInitReplication();
    }
    QString failureText() override
    {
        return hs::tree::tsText(70, QStringLiteral("Could not uninitialize replication."));
    }

private:
    RefPtr<VaultInfo> m_vault;
};

// Runs the confirmation on the user-interface thread; kYes gives the login
// and password entered (both empty when none are asked).
bool confirm(const VaultInfo &vault, const QString &message, QString &login, QString &password)
{
    RemoveVaultDialog dialog(
        vault.m_databaseServer, vault.m_databaseName, QApplication::activeWindow(), QApplication::applicationName(),
        message,
        hs::tree::tsText(190,
                         QStringLiteral("I understand that the operation cannot be undone without a full backup")));
    // The dialog closes with kYes only after its own ownership check, so a true result means that
    // the user agreed and the check passed. Any other result counts as a no, and login and
    // password stay untouched.
    if (alertpane::prompter().runModal(dialog) != RemoveVaultDialog::kYes)
        return false;
    // Both have to be taken before the dialog goes out of scope, because its destructor wipes
    // them.
    login = dialog.moTakeUser();
    password = dialog.moTakePassword();
    return true;
}

} // namespace

// Prepares everything the steps rely on: a vault description with an open manager, and an archive
// manager logged in to the node's server. Anything missing is thrown as a ComError, so a finished
// object can count on both.
RemoveVaultLogic::RemoveVaultLogic(IVaultNode *node, RefPtr<IFVManager> manager)
    : m_node(node)
    , m_manager(std::move(manager))
    , m_hooks(std::make_shared<Hooks>())
{
    if (!node)
        throw ComError(E_POINTER, QStringLiteral("Could not get the vault node object."));
    VaultInfo *vault = node->mpoGetVaultInfo();
    if (!vault)
        throw ComError(E_POINTER, QStringLiteral("Could not get the vault info object."));
    // m_vault has to take its own reference before the line below gives the other one back.
    m_vault = vault;
    vault->Release(); // mpoGetVaultInfo's reference; m_vault holds its own
    if (!m_vault->mpoGetSpMgr(0))
        throw ComError(E_POINTER, noObject("SpMgr"));
    // A manager passed in by the caller is used as it is; otherwise a new one is made.
    if (!m_manager)
        m_manager = new FVManager;
    m_manager->mvSetCurrentVault(m_vault->m_vaultName);
    m_manager->mvSetFirstClient(true);
    IServerNode *serverNode = node->mpoGetServerNode();
    if (!serverNode)
        throw ComError(E_POINTER, QStringLiteral("Could not get the archive server node object."));
    IFVServer *server = nullptr;
    HRESULT hr = serverNode->mhGetServer(&server);
    ComPtr<IFVServer> held;
    // mhGetServer hands out a reference, which held takes over before hr is tested, so it is
    // released on the throwing paths too.
    held.attach(server);
    if (SUCCEEDED(hr)) {
        QString user, password, domain;
        hr = m_manager->mhLogin(server, user, password, domain, false);
        wipe(password);
    }
    // Catches both a server object that could not be had and a refused login; the two share one
    // message.
    if (FAILED(hr))
        throw ComError(hr, hostwarden(29, QStringLiteral("Could not initialize archive server connection.")));
    // The name is used to find this server in the vault's list, for the check whether it can be
    // removed, and in the questions to the user.
    hr = m_manager->mhGetServerName(m_serverName);
    if (FAILED(hr))
        throw ComError(hr, hostwarden(30, QStringLiteral("Could not retrieve the archive server name.")));
}

// Drops the steps before the members go; a step's destructor wipes its login or releases the
// managers it took.
RemoveVaultLogic::~RemoveVaultLogic() { m_steps.mvClear(); }

QString RemoveVaultLogic::moProgressGetCaption()
{
    return hs::tree::tsText(71, QStringLiteral("Removing file vault..."));
}

QString RemoveVaultLogic::moProgressGetCancelMsg()
{
    return hostwarden(34, QStringLiteral("Are you sure that you want to cancel the operation?"));
}

// Asks every question and builds the step list without removing anything, so a cancelled
// confirmation leaves the vault as it was.
void RemoveVaultLogic::mvProgressInit()
{
    // Starts from nothing, so a repeated call does not add to the steps, names or unreachable
    // servers of an earlier run.
    m_steps.mvClear();
    m_stepNames.clear();
    m_hooks->unreachable.clear();
    auto add = [&](Step *step) {
        // The name is read before the step is handed over; m_stepNames thus has the same order as
        // the steps.
        m_stepNames << step->name();
        m_steps.mvAdd(step);
    };
    try {
        // Only queued here. The vault is locked when the transaction runs, not while the dialogs
        // are open.
        add(new LockVault(m_node, m_hooks));
        SpMgr *mgr = m_vault->mpoGetSpMgr(0);
        auto *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
        if (!archive)
            throw ComError(E_POINTER, noObject("SpArchive"));
        long count = 0;
        if (HRESULT hr = archive->mhGetServerCount(count); FAILED(hr))
            throw ComError(hr, failureDescription(hr));
        QString login, password;
        // A count of 0 is handled like a single server: there is no other copy to keep.
        if (count <= 1) {
            const QString message =
                hs::format(hs::tree::tsText(45,
                                            QStringLiteral("Are you sure you want to remove vault %s from archive "
                                                           "server %s?\nAll files, including the database, will be "
                                                           "permanently lost.")),
                           m_vault->m_vaultName, m_serverName);
            if (!confirm(*m_vault, message, login, password))
                throw ComError(E_VONK_CANCELLED_BY_USER, ErrCode(E_VONK_CANCELLED_BY_USER).moGetText());
            // Without logins (a data folder) the vault's own database login
            // does the work; its owner was checked by the confirmation.
            if (!SpMasterDb::mbServerHasLogins(m_vault->m_databaseServer)) {
                login = m_vault->m_dbLoginName;
                password = m_vault->m_dbLoginPassword;
            }
            // The order matters: the four steps that can be undone come before the three that
            // cannot. A failure up to the catalogue entry can therefore still be taken back
            // completely, while from RemoveVault on data is lost.
            add(new DropIndexServerLink(m_vault.get(), login, password, m_hooks));
            add(new CloseDatabaseConnection(m_vault.get(), m_hooks));
            add(new RemoveFromMasterDatabase(m_vault.get(), m_hooks));
            add(new RemoveVault(m_manager, m_hooks));
            add(new RemoveView(m_vault.get(), m_hooks));
            // Last: nothing can bring a dropped database back.
            add(new DropDatabase(m_vault.get(), login, password, m_hooks));
        } else {
            HRESULT hr = archive->mhCanRemoveServer(m_serverName);
            if (FAILED(hr))
                throw ComError(hr, failureDescription(hr));
            // S_FALSE is a success code and passes the FAILED test above, so the "no" has to be
            // checked on its own.
            if (hr == S_FALSE) {
                hs::tree::messageBox(hs::tree::tsText(43,
                                                      QStringLiteral("The vault contain files that are not yet "
                                                                     "available on any other archive server and "
                                                                     "can therefore not be deleted.")),
                                     MB_OK | MB_ICONWARNING);
                throw ComError(E_FVC_INVALID_OPERATION, ErrCode(E_FVC_INVALID_OPERATION).moGetText());
            }
            const QString message = hs::format(
                hs::tree::tsText(46,
                                 QStringLiteral("Are you sure you want to remove the vault %s from archive server "
                                                "%s?\nSince this vault is part of a replicated network of vaults, "
                                                "only\nthe local copy of these files will be deleted.")),
                m_vault->m_vaultName, m_serverName);
            if (!confirm(*m_vault, message, login, password))
                throw ComError(E_VONK_CANCELLED_BY_USER, ErrCode(E_VONK_CANCELLED_BY_USER).moGetText());
            // The login served only for the ownership check inside the dialog; the steps of this
            // branch work through managers that are already connected.
            wipe(login);
            wipe(password);
            // Connected now and not inside the step, because this may open a login dialog. A
            // failure throws before any step has run.
            RefPtr<IFVManager> other = count == 2 ? connectOtherServer(*archive, m_serverName) : nullptr;
            add(new RemoveReplicatedServer(m_vault.get(), m_serverName, other, m_hooks));
            add(new RemoveVault(m_manager, m_hooks));
            // With two servers only one is left afterwards, so replication ends; with three, two
            // are left and it continues.
            if (count == 2)
                add(new UnInitReplication(m_vault.get(), m_hooks));
            add(new UnlockVault(m_node, m_hooks));
        }
        // The steps hold strings of their own, so overwriting these does not touch the login they
        // will use.
        wipe(login);
        wipe(password);
    } catch (const ComError &e) {
        // The job counts as not done: the vault node reads the result.
        m_steps.mvClear();
        // The error is stored as well as thrown on, so it can be read from m_result even though
        // mvProgressRun is never reached.
        m_result = e.error();
        throw;
    }
}

// Executes whatever mvProgressInit has queued and keeps the transaction's result, replacing any
// earlier one.
void RemoveVaultLogic::mvProgressRun(ProgressCallback &callback) { m_result = m_steps.mhExecute(&callback); }
