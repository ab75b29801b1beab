/*
 * Sets up a replicated copy of a vault on a destination archive server, as a queue of steps that
 * can be undone. AddVaultLogic needs its calls in order: the constructor logs in to the
 * destination, mhConnectSource connects the source, mhLoginSourceVault has the user log in through
 * VaultGatepane and keeps the resulting database manager, mvProgressInit builds the queue and
 * mvProgressRun executes it. The steps share the two server managers, the SpArchive object of the
 * source vault and the test hooks. A step reports failure by HRESULT, while mvProgressInit throws
 * ComError.
 */
#include "modules/replication/mirrovane/addvaultlogic.h"

#include "modules/replication/mirrovane/mvcommon.h"
#include "modules/replication/mirrovane/shared/addvaultnode.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "platform/guid.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/aslogin.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/vaultinfo.h"

#include <QGuiApplication>

using namespace mirrovane;

namespace {

// Overwrites a secret before its memory is given back.
void wipe(QString &secret)
{
    secret.fill(QLatin1Char(' '));
    secret.clear();
}

// Shows the wait cursor until the scope ends, early returns included. Qt keeps override cursors on
// a stack, so each one set must be restored exactly once.
class WaitCursor
{
public:
    WaitCursor()
    {
        // Override cursors need a QGuiApplication. With a plain QCoreApplication, or no
        // application object, the cast gives null and m_active turns false, so that the destructor
        // restores nothing.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            m_active = false;
    }
    ~WaitCursor()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool m_active = true;
};

using HooksPtr = std::shared_ptr<AddVaultLogic::Hooks>;

// The base of the job's steps: the name the tests know it by, injected
// failures, and the error box of a failing step.
class Step : public Transaction::Op
{
public:
    Step(QString name, HooksPtr hooks) : m_name(std::move(name)), m_hooks(std::move(hooks)) {}

    // Final, so that a derived step can't bypass the hooks or the error box; it supplies doStep,
    // undoStep and failureText instead.
    HRESULT mhDo() final
    {
        HRESULT hr;
        // The name is the key. An injected failure replaces doStep, so the real action isn't
        // carried out at all, and it then takes the same error path as a real one.
        if (auto it = m_hooks->failures.find(m_name); it != m_hooks->failures.end()) {
            hr = it->second;
            hs::com::setError(hr, QStringLiteral("Injected failure."));
        } else {
            hr = doStep();
        }
        if (FAILED(hr)) {
            QString description;
            IErrorInfo *info = nullptr;
            // GetErrorInfo hands over the thread's error object and clears it there. The reference
            // now belongs to this code, and held releases it at the end of the block.
            if (GetErrorInfo(0, &info) == S_OK && info) {
                ComPtr<IErrorInfo> held;
                held.attach(info);
                description = ComError(hr, held).description();
                // Put back after reading, so that whoever receives the failed HRESULT can still
                // fetch the description.
                SetErrorInfo(0, info);
            }
            // Without a description from the failing call, the general text for the code is shown.
            gvShowErrorMessage(failureText(), hr, description.isEmpty() ? messageText(hr) : description);
            return hr;
        }
        // The observer hears of a step only once it has succeeded; a failed one has returned
        // above.
        if (m_hooks->observer)
            m_hooks->observer(m_name);
        return hr;
    }
    void mhUndo() final
    {
        // An undone step is reported with a leading minus, after its undo: "AddServer" on the way
        // forward, "-AddServer" on the way back.
        undoStep();
        if (m_hooks->observer)
            m_hooks->observer(QLatin1Char('-') + m_name);
    }
    const QString &name() const { return m_name; }

protected:
    virtual HRESULT doStep() = 0;
    virtual void undoStep() = 0;
    virtual QString failureText() = 0;

private:
    QString m_name;
    // Shared with AddVaultLogic, so a hook changed after the queue was built still reaches the
    // queued steps.
    HooksPtr m_hooks;
};

// Works on the source vault's database. The SpArchive pointer is borrowed, so the manager it came
// from must outlive this step.
class InitReplication : public Step
{
public:
    InitReplication(SpArchive *archive, HooksPtr hooks)
        : Step(QStringLiteral("InitReplication"), hooks)
        , m_archive(archive)
    {}
    QString moGetText(bool undo) override
    {
        return undo ? text(32, "Uninitializing replication...") : text(31, "Initializing replication...");
    }

protected:
    HRESULT doStep() override { return m_archive->mhInitReplication(); }
    void undoStep() override { m_archive->mhUnInitReplication(); }
    QString failureText() override { return text(44, "Could not initialize replication."); }

private:
    SpArchive *m_archive;
};

// Sets one server property and remembers the value it had. The job uses it for both servers, hence
// the name passed in: the two instances must differ for the hooks and the observer.
class SetServerProp : public Step
{
public:
    SetServerProp(const QString &name, RefPtr<IFVManager> manager, QString property, QString value, HooksPtr hooks)
        : Step(name, hooks)
        , m_manager(std::move(manager))
        , m_property(std::move(property))
        , m_value(std::move(value))
    {}
    QString moGetText(bool undo) override
    {
        return hs::format(undo ? text(34, "Restoring server property '%s'...")
                               : text(33, "Setting server property '%s'..."),
                          m_property);
    }

protected:
    HRESULT doStep() override
    {
        // The old value is read before anything is written; if that read fails, the property stays
        // untouched, since undo would have nothing to restore.
        HRESULT hr = m_manager->mhGetValue(m_property, m_old);
        if (SUCCEEDED(hr))
            hr = m_manager->mhSetValue(m_property, m_value);
        return hr;
    }
    void undoStep() override { m_manager->mhSetValue(m_property, m_old); }
    QString failureText() override { return hs::format(text(45, "Could not set server property '%s'."), m_property); }

private:
    RefPtr<IFVManager> m_manager;
    QString m_property;
    QString m_value;
    QString m_old;
};

class SetupReplicatedUsers : public Step
{
public:
    SetupReplicatedUsers(RefPtr<IFVManager> manager, HooksPtr hooks)
        : Step(QStringLiteral("SetupReplicatedUsers"), hooks)
        , m_manager(std::move(manager))
    {}
    QString moGetText(bool undo) override
    {
        return undo ? text(49, "Rollback replication of users...") : text(48, "Preparing for replication of users...");
    }

protected:
    HRESULT doStep() override
    {
        // Read before the preparation, because undoStep needs the setting as it was beforehand.
        HRESULT hr = m_manager->mhGetValue(QStringLiteral("UseDefaultUsers"), m_old);
        if (SUCCEEDED(hr))
            hr = m_manager->mhPrepareUserReplication();
        return hr;
    }
    // Turns the saved text back into a flag: "1" gives true, while "0", an empty text or one that
    // isn't a number gives false.
    void undoStep() override { m_manager->mhSetUseDefaultUsers(m_old.trimmed().toInt() != 0); }
    QString failureText() override { return text(50, "Could not prepare users for replication."); }

private:
    RefPtr<IFVManager> m_manager;
    QString m_old;
};

// Registers the vault on the destination server and gives it its database login. Both calls, the
// undo and the texts act on the manager's current vault, which mvProgressInit sets before it
// queues this step.
class InstallVault : public Step
{
public:
    InstallVault(RefPtr<IFVManager> manager, QStringList names, QStringList values, QString sqlUser,
                 QString sqlPassword, HooksPtr hooks)
        : Step(QStringLiteral("InstallVault"), hooks)
        , m_manager(std::move(manager))
        , m_names(std::move(names))
        , m_values(std::move(values))
        , m_sqlUser(std::move(sqlUser))
        , m_sqlPassword(std::move(sqlPassword))
    {}
    ~InstallVault() override
    {
        wipe(m_sqlUser);
        wipe(m_sqlPassword);
    }
    QString moGetText(bool undo) override
    {
        return hs::format(undo ? textOf("Hostwarden", 3, "Removing vault '%s' from the archive server...")
                               : textOf("Hostwarden", 2, "Installing vault '%s' on archive server..."),
                          m_manager->moGetCurrentVault());
    }

protected:
    HRESULT doStep() override
    {
        // Two calls make up this step, and the vault has to exist before its credentials can be
        // set. The result of the clean-up delete is ignored, so the caller sees why the
        // credentials failed.
        HRESULT hr = m_manager->mhAddVault(m_names, m_values);
        if (SUCCEEDED(hr)) {
            hr = m_manager->mhSetSQLCredentials(m_sqlUser, m_sqlPassword);
            // A vault without its database login is no use: take it off again.
            if (FAILED(hr))
                m_manager->mhDeleteVault();
        }
        // The password is dropped right after use, whether or not the calls succeeded. The step
        // can therefore run once only; another attempt needs a queue rebuilt by mvProgressInit.
        wipe(m_sqlPassword);
        return hr;
    }
    void undoStep() override { m_manager->mhDeleteVault(); }
    QString failureText() override
    {
        return hs::format(textOf("Hostwarden", 14, "Could not install vault '%s' on the archive server."),
                          m_manager->moGetCurrentVault());
    }

private:
    RefPtr<IFVManager> m_manager;
    QStringList m_names;
    QStringList m_values;
    QString m_sqlUser;
    QString m_sqlPassword;
};

// Records the destination server, with its port, root folder and vault, in the source vault's
// database. The undo finds the entry by the server name alone.
class AddServer : public Step
{
public:
    AddServer(SpArchive *archive, QString server, QString rootFolder, QString vault, long port, HooksPtr hooks)
        : Step(QStringLiteral("AddServer"), hooks)
        , m_archive(archive)
        , m_server(std::move(server))
        , m_rootFolder(std::move(rootFolder))
        , m_vault(std::move(vault))
        , m_port(port)
    {}
    QString moGetText(bool undo) override
    {
        return hs::format(undo ? text(36, "Removing server '%s' from database...")
                               : text(35, "Adding server '%s' to database..."),
                          m_server);
    }

protected:
    HRESULT doStep() override { return m_archive->mhAddServer(m_server, m_port, m_rootFolder, m_vault); }
    void undoStep() override { m_archive->mhRemoveServer(m_server); }
    QString failureText() override
    {
        return hs::format(text(46, "Could not add server '%s' to the database."), m_server);
    }

private:
    SpArchive *m_archive;
    QString m_server;
    QString m_rootFolder;
    QString m_vault;
    long m_port;
};

// The tree step of the kit, named for the observer.
class AddNode : public Step
{
public:
    AddNode(IServerNode *node, VaultInfo *vault, HooksPtr hooks)
        : Step(QStringLiteral("AddVaultNode"), hooks)
        , m_inner(node, vault)
    {}
    QString moGetText(bool undo) override { return m_inner.moGetText(undo); }

protected:
    // The wrapped operation does the work; running it through Step adds the injected failures, the
    // observer and the error box.
    HRESULT doStep() override { return m_inner.mhDo(); }
    void undoStep() override { m_inner.mhUndo(); }
    // Has no sentence of its own, so the error box gets just the code and its description.
    QString failureText() override { return QString(); }

private:
    AddVaultNode m_inner;
};

} // namespace

// --- VaultGatepane ---

VaultGatepane::VaultGatepane(const QString &server, std::uint16_t port, const QString &dbServer,
                             const QString &database, const QString &vault)
    : m_server(server)
    , m_port(port)
    , m_dbServer(dbServer)
    , m_database(database)
    , m_vault(vault)
{}

// Releases a manager that was created by a successful login but not collected with mpoTakeManager.
VaultGatepane::~VaultGatepane()
{
    if (m_manager)
        m_manager->Release();
}

int VaultGatepane::miGetDefaultUser(QString &user)
{
    user = QStringLiteral("admin");
    return 0;
}

int VaultGatepane::miGetSavePassword(bool &save)
{
    save = false;
    return 0;
}

int VaultGatepane::miGetDefaultDomain(QString &domain)
{
    // Offers the vault's name as the domain; miLogin ignores whatever domain comes back.
    domain = m_vault;
    return 0;
}

int VaultGatepane::miLogin(const QString &user, const QString &password, const QString &, QWidget *window)
{
    return miLoginNoDomain(user, password, window);
}

// Logs in twice. The archive server checks the typed user and answers with the database login of
// the vault, and that login then opens the SpMgr connection. The result tells the login dialog
// what to do: accept, ask again or give up.
int VaultGatepane::miLoginNoDomain(const QString &user, const QString &password, QWidget *)
{
    WaitCursor wait;
    ComPtr<IFVLogin> login;
    if (FAILED(CoCreateInstance(kClsidFVLogin, IFVLogin::iid, reinterpret_cast<void **>(login.put()))) || !login) {
        alertpane::prompter().messageBox(QStringLiteral("Error creating archive server interface."), MB_OK);
        return kLoginFailed;
    }
    BStr sqlLogin, sqlPassword;
    const HRESULT hr =
        login->LoginByName(BStr(m_server), m_port, BStr(m_vault), BStr(user), BStr(password), &sqlLogin, &sqlPassword);
    login = ComPtr<IFVLogin>();
    // The archive server got the name as typed; the data layer gets it without a domain prefix.
    const QString plainUser = soDataLayerUser(user);
    if (FAILED(hr)) {
        // A wrong user or password gives no message box here, just the request to ask again. The
        // other failures are explained in a box and end the login.
        if (hr == E_VONK_LOGIN_FAILED)
            return kLoginAskAgain;
        if (hr == E_FVC_COULD_NOT_REPLICATE) {
            alertpane::prompter().messageBox(hs::notReplicatedLoginText(), MB_OK);
            return kLoginFailed;
        }
        alertpane::prompter().messageBox(messageText(hr), MB_OK | MB_ICONWARNING);
        return kLoginFailed;
    }
    // A manager left from an earlier successful attempt is released before its pointer is
    // overwritten.
    if (m_manager)
        m_manager->Release();
    m_manager = new SpMgr;
    m_manager->AddRef();
    SpConnectInfo info;
    info.moServer = m_dbServer;
    info.moDatabase = m_database;
    info.moLogin = QString(sqlLogin);
    info.moPassword = QString(sqlPassword);
    info.moVault = m_vault;
    info.moUser = plainUser;
    info.mlReserved = -1;
    const HRESULT created = m_manager->mhCreate(SpDbType_Database, info);
    QString secret = info.moPassword;
    wipe(secret);
    // Clearing the pointer after the release keeps the destructor from releasing it a second time
    // and makes mpoTakeManager return null.
    if (FAILED(created)) {
        m_manager->Release();
        m_manager = nullptr;
        if (created == E_VONK_LOGIN_FAILED)
            return kLoginAskAgain;
        alertpane::prompter().messageBox(messageText(created), MB_OK | MB_ICONWARNING);
        return kLoginFailed;
    }
    return kLoginAccepted;
}

// Cuts everything up to the first backslash: "CORP\ann" gives "ann", and "ann" stays as it is
// because indexOf returns -1.
QString VaultGatepane::soDataLayerUser(const QString &typed)
{
    const qsizetype slash = typed.indexOf(QLatin1Char('\\'));
    return slash >= 0 ? typed.mid(slash + 1) : typed;
}

// Passes the reference on to the caller, who must release it. The member is cleared, so the
// destructor leaves the manager alone and a second call returns null.
SpMgr *VaultGatepane::mpoTakeManager()
{
    SpMgr *m = m_manager;
    m_manager = nullptr;
    return m;
}

// --- AddVaultLogic ---

AddVaultLogic::AddVaultLogic(IServerNode *destination, RefPtr<IFVManager> source, RefPtr<IFVManager> destinationManager)
    : m_destinationNode(destination)
    , m_vault(new VaultInfo)
    , m_source(std::move(source))
    , m_destination(std::move(destinationManager))
    , m_hooks(std::make_shared<Hooks>())
{
    // Managers given by the caller are kept; a missing one is created by the admin services, if
    // there are any. If one is still missing after that, construction fails.
    if (!m_source && hs::adminServices())
        m_source = hs::adminServices()->mpoCreateFVManager();
    if (!m_destination && hs::adminServices())
        m_destination = hs::adminServices()->mpoCreateFVManager();
    if (!destination || !m_source || !m_destination)
        throw ComError(E_POINTER, textOf("Hostwarden", 29, "Could not initialize archive server connection."));
    m_destination->mvSetFirstClient(true);
    IFVServer *server = nullptr;
    HRESULT hr = destination->mhGetServer(&server);
    ComPtr<IFVServer> held;
    // Takes over the reference that mhGetServer returned, so it is released even when the login
    // below throws.
    held.attach(server);
    if (SUCCEEDED(hr)) {
        // The three strings go in empty, so no credentials are supplied from here.
        QString user, password, domain;
        hr = m_destination->mhLogin(server, user, password, domain, false);
    }
    if (FAILED(hr))
        gvThrowIfFailed(hr);
}

AddVaultLogic::~AddVaultLogic()
{
    // The queued steps hold plain pointers to the SpArchive object, which came from
    // m_sourceVaultManager, so they have to go before that manager is released.
    m_steps.mvClear();
    if (m_sourceVaultManager)
        m_sourceVaultManager->Release();
}

HRESULT AddVaultLogic::mhConnectSource(const QString &server, std::uint16_t port)
{
    // Kept for mhLoginSourceVault, which needs the address again to log in to the chosen vault.
    m_sourceServer = server;
    m_sourcePort = port;
    m_source->mvSetFirstClient(true);
    QString user, password, domain;
    return m_source->mhConnect(server, port, user, password, domain, false);
}

HRESULT AddVaultLogic::mhGetSourceVaults(QStringList &vaults)
{
    // Emptied first, so that a failure doesn't leave the caller with an old list. Of the two lists
    // the server gives, just the first is passed on.
    vaults.clear();
    QStringList first, second;
    const HRESULT hr = m_source->mhGetVaults(first, second);
    if (FAILED(hr))
        return hr;
    vaults = first;
    return hr;
}

// Checks that the destination doesn't have the vault yet, selects it on the source, runs the login
// dialog and keeps the database manager that results. Errors are thrown inside and turned at the
// end into an HRESULT with error information; a cancelled login comes back as
// E_VONK_CANCELLED_BY_USER.
HRESULT AddVaultLogic::mhLoginSourceVault(QWidget *parent, const QString &vault)
{
    try {
        QStringList first, second;
        gvThrowIfFailed(m_destination->mhGetVaults(first, second));
        // The archive server takes vault names without regard to case: a
        // "DEMO" there already holds the name "Demo".
        const auto taken = [&vault](const QString &name) { return hs::equalsNoCase(name, vault); };
        // Both lists count here, unlike in mhGetSourceVaults: a name in either one is taken.
        if (std::any_of(first.cbegin(), first.cend(), taken) || std::any_of(second.cbegin(), second.cend(), taken))
            throw ComError(
                E_MV_VAULT_ON_DESTINATION,
                QStringLiteral("The vault '%1' exists on the destination archive server already.").arg(vault));
        m_source->mvSetCurrentVault(vault);
        m_source->mvSetArchiveFolder(QString());
        QStringList values;
        gvThrowIfFailed(m_source->mhGetValues({QStringLiteral("Server"), QStringLiteral("SQLDbName")}, values));
        // The values are used by position below, the database server first and the database name
        // second, so any other count is refused.
        if (values.size() != 2)
            throw ComError(E_UNEXPECTED, QStringLiteral("The archive server answered another number of values."));
        VaultGatepane login(m_sourceServer, m_sourcePort, values[0], values[1], vault);
        if (giRunLoginDialog(&login, parent) != LoginDialog::kLoginAccepted)
            return E_VONK_CANCELLED_BY_USER;
        // A second login replaces the first one, whose manager is released before the new one is
        // stored.
        if (m_sourceVaultManager)
            m_sourceVaultManager->Release();
        m_sourceVaultManager = login.mpoTakeManager();
        return m_sourceVaultManager ? S_OK : E_VONK_CANCELLED_BY_USER;
    } catch (const ComError &e) {
        // Deselects the vault after an error, so that moGetSourceVault doesn't report one that was
        // refused.
        m_source->mvSetCurrentVault(QString());
        m_source->mvSetArchiveFolder(QString());
        hs::com::setError(e.error(), e.description());
        return e.error();
    }
}

void AddVaultLogic::mvSetDestinationFolder(const QString &folder)
{
    // Kept here as well as in the manager, because mvProgressInit sets the folder again after
    // choosing the vault and the AddServer step records it.
    m_rootFolder = folder;
    m_destination->mvSetArchiveFolder(folder);
}

QString AddVaultLogic::moGetSourceVault() const { return m_source->moGetCurrentVault(); }

QStringList AddVaultLogic::moGetStepNames() const { return m_stepNames; }

QString AddVaultLogic::moProgressGetCaption() { return text(43, "Configuring replicated vault..."); }

QString AddVaultLogic::moProgressGetCancelMsg()
{
    return textOf("Hostwarden", 34, "Are you sure that you want to cancel the operation?");
}

// Builds the queue anew from the current state of both servers. With replication off on the source
// it holds seven steps, otherwise four: InstallVault, AddServer, SetServerProp(destination) and
// AddVaultNode. Needs a successful mhLoginSourceVault, since the SpArchive object comes from its
// manager.
void AddVaultLogic::mvProgressInit()
{
    SectionScope section;
    m_steps.mvClear();
    m_stepNames.clear();
    const QString vault = m_source->moGetCurrentVault();
    m_destination->mvSetCurrentVault(vault);
    m_destination->mvSetArchiveFolder(m_rootFolder);

    m_archive = m_sourceVaultManager ? m_sourceVaultManager->mpoGetSp<SpArchive>() : nullptr;
    if (!m_archive)
        throw ComError(E_POINTER, QStringLiteral("Could not get stored procedure object SpArchive."));

    // Records the name beside the step, so moGetStepNames lists the steps in the order they were
    // queued. The step itself is handed over to m_steps.
    auto add = [&](Step *step) {
        m_stepNames << step->name();
        m_steps.mvAdd(step);
    };
    auto must = [](HRESULT hr) {
        if (FAILED(hr))
            throw ComError(hr, messageText(hr));
    };

    QString replicate;
    must(m_source->mhGetValue(QStringLiteral("Replicate"), replicate));
    // An empty text or one that isn't a number converts to 0 and so counts as not replicating. A
    // source that already has "1" skips these three steps, so an undo of this job won't switch its
    // replication off.
    if (replicate.trimmed().toInt() == 0) {
        add(new InitReplication(m_archive, m_hooks));
        add(new SetServerProp(QStringLiteral("SetServerProp(source)"), m_source, QStringLiteral("Replicate"),
                              QStringLiteral("1"), m_hooks));
        add(new SetupReplicatedUsers(m_source, m_hooks));
    }

    QString destinationName;
    must(m_destination->mhGetServerName(destinationName));
    QStringList names {QStringLiteral("VaultID"), QStringLiteral("Description"), QStringLiteral("SQLDbName"),
                       QStringLiteral("Server")};
    QStringList values;
    must(m_source->mhGetValues(names, values));
    // The server supplies four values; the vault's own name is added as the fifth pair, so both
    // lists should now hold five entries.
    names << QStringLiteral("DbName");
    values << vault;
    if (m_hooks->editValues)
        m_hooks->editValues(names, values);

    QString sqlUser, sqlPassword;
    gvThrowIfFailed(m_source->mhGetVaultLoginData(sqlUser, sqlPassword));

    const long port = m_destinationNode->miGetPort();
    // Checked before a step is queued, so that nothing runs.
    if (values.size() != 5 || names.size() != 5) {
        wipe(sqlPassword);
        m_steps.mvClear();
        m_stepNames.clear();
        throw ComError(E_MV_TOO_FEW_VALUES, QStringLiteral("To few vault values returned."));
    }
    add(new InstallVault(m_destination, names, values, sqlUser, sqlPassword, m_hooks));
    wipe(sqlPassword);
    add(new AddServer(m_archive, destinationName, m_rootFolder, vault, port, m_hooks));
    add(new SetServerProp(QStringLiteral("SetServerProp(destination)"), m_destination, QStringLiteral("Replicate"),
                          QStringLiteral("1"), m_hooks));

    // The positions follow the names list: 0 VaultID, 1 Description, 2 SQLDbName, 3 Server, 4
    // DbName. Read after editValues, so a changed value also reaches the tree node.
    m_vault->m_vaultName = values[4];
    m_vault->m_archiveServer = destinationName;
    m_vault->m_archivePort = std::int32_t(port);
    m_vault->m_databaseServer = values[3];
    m_vault->m_databaseName = values[2];
    m_vault->m_localFolder.clear();
    m_vault->m_description = values[1];
    // An id that can't be parsed doesn't stop the job; m_vaultGuid then keeps the value it had.
    if (const auto guid = Guid::parsePlain(values[0]))
        m_vault->m_vaultGuid = *guid;
    m_vault->m_archiveVersion = QStringLiteral("%1.%2").arg(9).arg(0);
    // The step gets a plain pointer, so m_vault must stay alive as long as the queue does.
    add(new AddNode(m_destinationNode, m_vault.get(), m_hooks));
}

void AddVaultLogic::mvProgressRun(ProgressCallback &callback)
{
    SectionScope section;
    // Counts every run, including one that fails or is cancelled.
    ++m_runs;
    // The method returns nothing, so the outcome is kept in m_lastResult.
    m_lastResult = m_steps.mhExecute(&callback);
}
