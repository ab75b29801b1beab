/*
 * Creates a vault as one undoable sequence: a database filled from a script and default data, its
 * entry in the master database, the vault on the archive server, the admin user and the tree node.
 * gbCheckDatabaseServer comes first, since it leaves the connection, server and login in the
 * logic; mvProgressInit then copies these into step objects and mvProgressRun executes them. The
 * steps share one state object for injected failures, observer calls, connections and a result
 * note, and VaultInfo carries the archive login from one step to a later one. mvProgressRun
 * empties the passwords at its end.
 */
#include "modules/vaultcreation/createvaultlogic.h"

#include "modules/replication/mirrovane/shared/addvaultnode.h"
#include "modules/vaultcreation/dbdirect.h"
#include "modules/vaultcreation/sqlbatches.h"
#include "modules/vaultcreation/sqlnames.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/setupdata.h"
#include "outside/querion/spfilefmt.h"
#include "outside/querion/spmasterdb.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spworkflow.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "platform/guid.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUuid>

#include <atomic>
#include <map>

namespace {

const QString kModuleFile = QStringLiteral("Hostwarden");
const QString kTessary = QStringLiteral("Tessary");

// Takes a text by group and id from the "Tessary" file, where hwText below uses group "TS" of the
// "Hostwarden" file. An id belongs to its helper: the same number can stand for another text in
// the other file.
QString tessary(std::uint32_t id, const char *group, const char *english)
{
    return TSS_internal(id, QLatin1String(group), kTessary, QString::fromUtf8(english));
}

QString messageText(HRESULT hr) { return ErrCode(hr).moGetText(); }

// The system rights of the creating administrator: the powers of two up to
// 2^30 without 8, 16, 32, 2048, 4096 and 2^27, then 1025 to 1034.
QList<std::uint32_t> creatorRights()
{
    // These are separate ids in a list, not bits to be joined into one mask: 1025 would overlap
    // 1024 and 1. Of the 31 powers from 2^0 to 2^30 six are left out, which makes 25, and the ten
    // numbers from 1025 on bring the list to 35. mvProgressInit gives the list to the vault
    // context and InitAdminUser gives it to the stored user, so both agree.
    QList<std::uint32_t> rights;
    for (int bit = 0; bit <= 30; ++bit) {
        const std::uint32_t v = 1u << bit;
        if (v == 8 || v == 16 || v == 32 || v == 2048 || v == 4096 || v == 134217728u)
            continue;
        rights.append(v);
    }
    for (std::uint32_t v = 1025; v <= 1034; ++v)
        rights.append(v);
    return rights;
}

// Waits between tries of a default-data table that the database held locked.
std::atomic<int> g_retryWaitMs {2000};

} // namespace

void gvShowErrorMessage(const QString &text, HRESULT, const QString &description)
{
    // Either part may be empty and is then left out. The HRESULT is not shown, so a caller that
    // wants the user to see a reason must put it into the description, as the steps do with
    // messageText(hr).
    QString box;
    if (!text.isEmpty())
        box = text + QStringLiteral("\n\n");
    if (!description.isEmpty())
        box += QLatin1Char('\n') + hwText(26, "Error Description:") + QLatin1Char(' ') + description;
    alertpane::prompter().messageBox(box, MB_OK | MB_ICONWARNING);
}

void gvThrowCreationError(HRESULT hr, const QString &description) { throw ComError(hr, description); }

void gvThrowIfFailed(HRESULT hr, const QString &description)
{
    if (SUCCEEDED(hr))
        return;
    // GetErrorInfo hands over the thread's error object and clears it, so it can be read only
    // once. It is preferred to the description passed in, which counts only when there is no such
    // object; with neither, the ComError carries the bare code.
    IErrorInfo *info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        // attach takes over the reference that GetErrorInfo returned, without adding one, so the
        // object is released properly when the throw leaves this block.
        ComPtr<IErrorInfo> held;
        held.attach(info);
        throw ComError(hr, held);
    }
    if (!description.isEmpty())
        gvThrowCreationError(hr, description);
    throw ComError(hr);
}

QString hwText(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("TS"), kModuleFile, QString::fromUtf8(english));
}

// What the steps of one run report to the logic.
struct CreateVaultLogic::Shared
{
    // Gets the name of a step that succeeded, and the name with a leading minus when a step is
    // undone. It may be empty, so it is tested before each call.
    std::function<void(const QString &)> observer;
    // Keyed by step name. mvProgressInit does not clear it, so an injected failure stays in force
    // for later runs of the same logic.
    std::map<QString, HRESULT> failures;
    HRESULT information = S_OK; // a success code with information for the run's result
    // The run's data-layer connections by their texts: steps that connect
    // with the same texts share one (each connection costs a login check).
    // Dropped when the run ends.
    std::map<QStringList, RefPtr<SpMgr>> connections;
};

namespace {

using SharedPtr = std::shared_ptr<CreateVaultLogic::Shared>;

// The base of the steps: a name for the observer and injected failures, and
// the error box of a failed step.
class Step : public Transaction::Op
{
public:
    Step(QString name, SharedPtr shared) : m_name(std::move(name)), m_shared(std::move(shared)) {}

    // Derived steps supply doStep, which can fail in two ways. A thrown ComError is shown here
    // with failureText and turned into its code, while a returned failure code is passed on
    // without a box, so a step that returns one must have shown its own message. The observer
    // hears only of success.
    HRESULT mhDo() final
    {
        // An injected failure takes the place of the work: doStep is not called, yet the box
        // appears as it would for a real failure.
        if (auto it = m_shared->failures.find(m_name); it != m_shared->failures.end()) {
            const HRESULT hr = it->second;
            report(ComError(hr, QStringLiteral("Injected failure.")));
            return hr;
        }
        HRESULT hr;
        try {
            hr = doStep();
        } catch (const ComError &e) {
            report(e);
            // The return value carries only the code, so the description is set as error
            // information beside it.
            hs::com::setError(e.error(), e.description());
            return e.error();
        }
        if (SUCCEEDED(hr) && m_shared->observer)
            m_shared->observer(m_name);
        return hr;
    }
    void mhUndo() final
    {
        // Announced before the work, for example as "-InstallVault", so the observer learns of the
        // undo even when undoStep then fails.
        if (m_shared->observer)
            m_shared->observer(QLatin1Char('-') + m_name);
        // A failing undo is shown and ends here. mhUndo has no result to report it with, and an
        // exception would go up into the caller in the middle of its undoing.
        try {
            undoStep();
        } catch (const ComError &e) {
            gvShowErrorMessage(QString(), e.error(), e.description());
        }
    }

protected:
    virtual HRESULT doStep() = 0;
    virtual void undoStep() {}
    // The step's own message for a failure.
    virtual QString failureText() = 0;

    void report(const ComError &e) { gvShowErrorMessage(failureText(), e.error(), e.description()); }

    // A data-layer manager connected with the step's texts; the run's
    // connection with the same texts when an earlier step made one.
    RefPtr<SpMgr> connect(const QString &server, const QString &database, const QString &login, const QString &password,
                          const QString &vault, const QString &user = QString())
    {
        // All six texts form the key, so another database or user means another connection. In a
        // run, UpdateStoredProcedures and the SysInfoStep steps pass the same texts and share one
        // manager, while AddToMasterDatabase names the master database and gets its own.
        const QStringList key {server, database, login, password, vault, user};
        if (auto it = m_shared->connections.find(key); it != m_shared->connections.end())
            return it->second;
        RefPtr<SpMgr> mgr(new SpMgr);
        SpConnectInfo info;
        info.moServer = server;
        info.moDatabase = database;
        info.moLogin = login;
        info.moPassword = password;
        info.moVault = vault;
        info.moUser = user;
        info.mlReserved = -1;
        const HRESULT hr = mgr->mhCreate(SpDbType_Database, info);
        // The throw comes before the manager enters the map, so a later call with the same texts
        // connects afresh and never finds an unconnected manager.
        if (FAILED(hr))
            gvThrowCreationError(hr, messageText(hr));
        m_shared->connections.emplace(key, mgr);
        return mgr;
    }

    QString m_name;
    SharedPtr m_shared;
};

// The five connection texts most steps copy.
struct ConnTexts
{
    QString server, database, login, password, vault;
};

// Makes the database through the connection that gbCheckDatabaseServer opened. Its undo drops the
// database with all its contents, which is why the steps that only fill it, such as the script and
// data imports, have no undo of their own.
class CreateDatabaseObject : public Step
{
public:
    CreateDatabaseObject(SharedPtr s, QString db, RefPtr<CDbDirectAccessImpl> conn, QString owner)
        : Step(QStringLiteral("CreateDatabaseObject"), std::move(s))
        , m_db(std::move(db))
        , m_conn(std::move(conn))
        , m_owner(std::move(owner))
    {}
    QString moGetText(bool undo) override
    {
        return hs::format(undo ? hwText(5, "Removing database '%s'...") : hwText(4, "Creating database '%s'..."), m_db);
    }

protected:
    HRESULT doStep() override
    {
        if (!m_conn)
            gvThrowCreationError(E_POINTER, QStringLiteral("There is no connection to the database server."));
        // The database belongs to the vault's login, which the later steps
        // connect with (an administrative connection may make it for another).
        gvThrowIfFailed(m_conn->mhCreateDatabase(m_db, m_owner));
        // The connection continues in the new database; a failure now drops it again.
        const HRESULT hr = m_conn->mhUseDatabase(m_db);
        if (FAILED(hr)) {
            // The error is built before the drop, so what gets thrown is the reason why the
            // database could not be used, whatever the drop returns.
            const ComError e(hr, messageText(hr));
            m_conn->mhDropDatabase(m_db);
            throw e;
        }
        return S_OK;
    }
    void undoStep() override
    {
        const HRESULT hr = m_conn ? m_conn->mhDropDatabase(m_db) : E_POINTER;
        if (FAILED(hr))
            gvShowErrorMessage(hs::format(hwText(17, "Could not remove the database '%s'."), m_db), hr,
                               messageText(hr));
    }
    QString failureText() override { return hs::format(hwText(16, "Could not create the database '%s'."), m_db); }

private:
    QString m_db;
    RefPtr<CDbDirectAccessImpl> m_conn;
    QString m_owner;
};

class ImportDatabaseScript : public Step
{
public:
    ImportDatabaseScript(SharedPtr s, QString db, RefPtr<CDbDirectAccessImpl> conn, QString script, QString folder)
        : Step(QStringLiteral("ImportDatabaseScript"), std::move(s))
        , m_db(std::move(db))
        , m_conn(std::move(conn))
        , m_script(std::move(script))
        , m_folder(std::move(folder))
    {}
    QString moGetText(bool) override { return hs::format(hwText(6, "Importing database script '%s'..."), m_script); }

protected:
    HRESULT doStep() override
    {
        // The script has to land in the new database, so that one is selected here again and the
        // step does not depend on where the connection was left.
        gvThrowIfFailed(m_conn->mhUseDatabase(m_db));
        // Folder and name are joined without a separator, so the folder text must end with one.
        QFile file(m_folder + m_script);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            // Qt's OpenError becomes Win32 code 2, as an HRESULT 0x80070002; any other error of
            // the open becomes 30, which is 0x8007001E. Qt's own text, cut to 300 characters, goes
            // along as the description.
            const int code = file.error() == QFileDevice::OpenError ? 2 : 30; // not found, read fault
            gvThrowCreationError(HRESULT_FROM_WIN32(DWORD(code)), file.errorString().left(300));
        }
        // The bytes are taken as Windows-1252, not UTF-8, so an accented letter is one byte in the
        // script. The Text flag has already turned CR LF into a single LF before the text is
        // split.
        const QString text = hs::fromCp1252(file.readAll());
        QStringList batches;
        gvSplitSqlBatches(text, batches);
        // Batches run in the order of the list, and the first failure ends the step. What ran
        // before it stays in the database until the undo of CreateDatabaseObject drops the whole.
        for (const QString &batch : batches)
            gvThrowIfFailed(m_conn->Execute(batch));
        return S_OK;
    }
    QString failureText() override
    {
        return hs::format(hwText(18, "Could not import the database script '%s'."), m_script);
    }

private:
    QString m_db;
    RefPtr<CDbDirectAccessImpl> m_conn;
    QString m_script, m_folder;
};

// Loads the CSV tables that are the same for every vault of a language, then writes the values
// that belong to this one vault. Both go through the SpMasterDb object of the direct connection,
// not through a manager from connect.
class ImportDefaultData : public Step
{
public:
    struct Values
    {
        QString db, language, dataFolder, vault, archiveFolder, vaultId, archiveServer;
        std::int32_t port = 0, dateFormat = 120;
    };
    ImportDefaultData(SharedPtr s, RefPtr<CDbDirectAccessImpl> conn, Values v)
        : Step(QStringLiteral("ImportDefaultData"), std::move(s))
        , m_conn(std::move(conn))
        , m_v(std::move(v))
    {}
    QString moGetText(bool) override { return hwText(7, "Importing default database values..."); }

    // The file of the data folder; the language code in a file name is
    // matched without regard to case ("_gb" of a language file finds the
    // data written for "GB").
    static QString dataFile(const QString &folder, const QString &name)
    {
        // The exact name is tried first, and the folder is searched only when that fails. Without
        // a match the plain path is returned, so the caller gets a path in any case and the load
        // has to report the missing file.
        const QString path = folder + name;
        if (QFileInfo::exists(path))
            return path;
        for (const QString &entry : QDir(folder).entryList(QDir::Files))
            if (entry.compare(name, Qt::CaseInsensitive) == 0)
                return folder + entry;
        return path;
    }

protected:
    HRESULT doStep() override
    {
        SpMasterDb *master = m_conn ? m_conn->mpoGetMasterDb() : nullptr;
        if (!master)
            gvThrowCreationError(E_POINTER, QStringLiteral("There is no connection to the database server."));
        for (const querion::DefaultDataTable &t : querion::defaultDataTables()) {
            // A per-language table with file "X" and language "GB" is read from X_GB.csv, where a
            // record ends with two CR LF pairs. Without perLanguage it is X.csv and one pair. The
            // terminator must fit the layout of the data file, so the two choices belong together.
            const QString file = QLatin1String(t.file) + (t.perLanguage ? QLatin1Char('_') + m_v.language : QString());
            const QString terminator = t.perLanguage ? QStringLiteral("\r\n\r\n") : QStringLiteral("\r\n");
            // Up to six tries for each table: a lock on tries 1 to 5 waits and tries again, while
            // one on the sixth is final. With the preset 2000 ms that adds up to 10 seconds of
            // waiting for a table. Any failure other than a lock ends the step at once.
            for (int attempt = 1;; ++attempt) {
                long rows = 0;
                const HRESULT hr =
                    master->mhLoadDefaultData(m_v.db, dataFile(m_v.dataFolder, file + QStringLiteral(".csv")),
                                              QString::fromLatin1(t.table), QStringLiteral(";"), terminator, rows);
                if (SUCCEEDED(hr))
                    break;
                if (hr == E_VONK_LOCKED && attempt < 6) {
                    QThread::msleep(unsigned(g_retryWaitMs.load()));
                    continue;
                }
                // The backend's own diagnostic is the description.
                const QString why = Sp::moGetLastError().isEmpty() ? messageText(hr) : Sp::moGetLastError();
                // The failure is returned and not thrown, because mhDo would show a thrown one in
                // a second box, with a text that names no file. For the same reason the error
                // information, which mhDo sets only for exceptions, is set here.
                gvShowErrorMessage(hs::format(hwText(19, "Could not import default data from '%s'."), file), hr, why);
                hs::com::setError(hr, why);
                m_tableFailed = true;
                return hr;
            }
        }
        // The vault's own name, id, archive place and date format follow once all tables are
        // loaded; a failed table has already left the step above.
        SpMasterDb::VaultDefaults d;
        d.vaultName = m_v.vault;
        d.vaultId = m_v.vaultId;
        d.archiveServerName = m_v.archiveServer;
        d.archiveServerPort = m_v.port;
        d.archiveFolder = m_v.archiveFolder;
        d.dateFormat = m_v.dateFormat;
        // Name and description of the admin account are looked up once, here, and stored in the
        // database as plain texts.
        d.adminFullName =
            TSS_internal(195, QStringLiteral("TS"), QStringLiteral("Peoplex"), QStringLiteral("System Administrator"));
        d.adminDescription = TSS_internal(
            214, QStringLiteral("TS"), QStringLiteral("Peoplex"),
            QStringLiteral("This is the system administrator account.The Admin account cannot be deleted."));
        gvThrowIfFailed(master->mhWriteVaultDefaults(m_v.db, d));
        return S_OK;
    }
    QString failureText() override { return hwText(20, "Could not import default values to the database."); }

private:
    RefPtr<CDbDirectAccessImpl> m_conn;
    Values m_v;
    bool m_tableFailed = false;
};

// The first step that connects over the data layer with the vault's login instead of using the
// direct connection, so a login that cannot enter the new database shows up here.
class UpdateStoredProcedures : public Step
{
public:
    UpdateStoredProcedures(SharedPtr s, ConnTexts c)
        : Step(QStringLiteral("UpdateStoredProcedures"), std::move(s))
        , m_c(std::move(c))
    {}
    QString moGetText(bool) override { return hwText(8, "Updating stored procedures..."); }

protected:
    HRESULT doStep() override
    {
        m_mgr = connect(m_c.server, m_c.database, m_c.login, m_c.password, m_c.vault);
        // Held for the whole update and released by its destructor, also when the throw below
        // leaves the function.
        SpMgrLock lock(m_mgr.get());
        const HRESULT hr = m_mgr->mhUpdateStoredProcedures(true);
        if (FAILED(hr))
            gvThrowCreationError(hr, messageText(hr));
        return S_OK;
    }
    QString failureText() override
    {
        return hs::format(hwText(21, "Could not update stored procedures in the database '%s'."), m_c.database);
    }

private:
    ConnTexts m_c;
    RefPtr<SpMgr> m_mgr;
};

// Enters the vault in the master database with its name, database and engine edition. The edition
// comes from gbCheckDatabaseServer by way of the logic.
class AddToMasterDatabase : public Step
{
public:
    AddToMasterDatabase(SharedPtr s, ConnTexts c, std::int32_t edition)
        : Step(QStringLiteral("AddToMasterDatabase"), std::move(s))
        , m_c(std::move(c))
        , m_edition(edition)
    {}
    QString moGetText(bool undo) override
    {
        return hs::format(undo ? hwText(10, "Removing vault '%s' from the Velmora master database...")
                               : hwText(9, "Adding vault '%s' to the Velmora master database..."),
                          m_c.vault);
    }

protected:
    HRESULT doStep() override
    {
        // The login is the one the other steps use, only the database differs. The manager is kept
        // in m_mgr because undoStep works through the same connection.
        m_mgr = connect(m_c.server, QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName()), m_c.login, m_c.password,
                        m_c.vault);
        SpMasterDb *master = m_mgr->mpoGetSp<SpMasterDb>();
        if (!master)
            gvThrowCreationError(E_POINTER, QStringLiteral("Could not get stored procedure object SpMasterDb."));
        const HRESULT hr = master->mhAddVault(m_c.vault, m_c.database, m_edition);
        if (FAILED(hr))
            gvThrowCreationError(hr, messageText(hr));
        return S_OK;
    }
    void undoStep() override
    {
        // m_mgr is empty when the connection was never made, so it is tested before it is asked
        // for the object.
        SpMasterDb *master = m_mgr ? m_mgr->mpoGetSp<SpMasterDb>() : nullptr;
        if (!master) {
            gvShowErrorMessage(QStringLiteral("Could not get stored procedure object SpMasterDb."), E_POINTER,
                               messageText(E_POINTER));
            return;
        }
        // The entry is taken out by its database name, although it was added with both the vault
        // name and the database name.
        const HRESULT hr = master->mhRemoveVault(m_c.database);
        if (FAILED(hr))
            gvShowErrorMessage(
                hs::format(hwText(23, "Could not remove vault '%s' from the Velmora master database '%s'."), m_c.vault,
                           QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName())),
                hr, messageText(hr));
    }
    QString failureText() override
    {
        return hs::format(hwText(22, "Could not add vault '%s' to the Velmora master database '%s'."), m_c.vault,
                          QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName()));
    }

private:
    ConnTexts m_c;
    std::int32_t m_edition;
    RefPtr<SpMgr> m_mgr;
};

// Gives a login a user and a role in one database. It records what it had to add itself, so that
// undo takes away just that and leaves a user or membership that was there before.
class AddToDatabaseRole : public Step
{
public:
    AddToDatabaseRole(SharedPtr s, RefPtr<CDbDirectAccessImpl> conn, QString db, QString user, QString role)
        : Step(QStringLiteral("AddToDatabaseRole"), std::move(s))
        , m_conn(std::move(conn))
        , m_db(std::move(db))
        , m_user(std::move(user))
        , m_role(std::move(role))
    {}
    QString moGetText(bool undo) override
    {
        return hs::format(undo ? hwText(85, "Removing user '%s' from database role '%s' in database '%s'...")
                               : hwText(86, "Adding user '%s' to database role '%s' in database '%s'..."),
                          m_user, m_role, m_db);
    }

protected:
    HRESULT doStep() override
    {
        long exists = 0;
        gvThrowIfFailed(m_conn->mhUserExists(m_user, m_db, exists));
        if (!exists) {
            gvThrowIfFailed(m_conn->mhAddUser(m_user, m_db));
            m_userAdded = true;
        }
        long member = 0;
        HRESULT hr = m_conn->mhIsRoleMember(member, m_user, m_role, m_db);
        // An existing membership counts as success. m_memberAdded stays false, so undo will not
        // remove a membership that this step did not make.
        if (SUCCEEDED(hr) && member)
            return S_OK;
        if (SUCCEEDED(hr))
            hr = m_conn->mhAddRoleMember(m_role, m_user, m_db);
        if (FAILED(hr)) {
            // The user this step added goes again, so that nothing is left behind.
            const ComError e(hr, messageText(hr));
            if (m_userAdded)
                m_conn->mhDropUser(m_user, m_db);
            // Cleared so that a later undoStep does not try to drop the same user a second time.
            m_userAdded = false;
            throw e;
        }
        m_memberAdded = true;
        return S_OK;
    }
    void undoStep() override
    {
        HRESULT hr = S_OK;
        // Dropping the user ends its membership too, so one call is enough. User added: drop the
        // user. Only the membership added: drop the membership. Neither added: hr keeps S_OK and
        // nothing happens.
        if (m_userAdded)
            hr = m_conn->mhDropUser(m_user, m_db);
        else if (m_memberAdded)
            hr = m_conn->mhDropRoleMember(m_role, m_user, m_db);
        if (FAILED(hr))
            gvShowErrorMessage(
                hs::format(hwText(84, "Failed to remove user '%s' from database role '%s' in database '%s'."), m_user,
                           m_role, m_db),
                hr, messageText(hr));
    }
    QString failureText() override
    {
        return hs::format(hwText(83, "Failed to add user '%s' to database role '%s' in database '%s'."), m_user, m_role,
                          m_db);
    }

private:
    RefPtr<CDbDirectAccessImpl> m_conn;
    QString m_db, m_user, m_role;
    bool m_userAdded = false;
    bool m_memberAdded = false;
};

// Steps that call one area of the vault database's manager.
class SysInfoStep : public Step
{
public:
    // The kind selects the step's name, its texts and the stored procedure object it calls, so a
    // new kind needs a case in each of the switches below. Only CreateIndexServerLink does
    // anything on undo.
    enum Kind { GrantViewServerState, CreateIndexServerLink, CreateSearchVariables, InitializeSQLDatabase };
    // name gets the parameter and not m_kind, and is static, because the Step base is built before
    // the members of this class: m_kind has no value yet at that point.
    SysInfoStep(SharedPtr s, Kind kind, ConnTexts c) : Step(name(kind), std::move(s)), m_kind(kind), m_c(std::move(c))
    {}
    QString moGetText(bool undo) override
    {
        switch (m_kind) {
        case GrantViewServerState:
            return hs::format(hwText(99999, "Granting view server state for user '%s'..."), m_c.login);
        case CreateIndexServerLink:
            return undo ? hwText(81, "Removing Index Server link...") : hwText(80, "Creating Index Server link...");
        case CreateSearchVariables:
            return hwText(11, "Creating search tool variables...");
        case InitializeSQLDatabase:
            return hwText(98, "Adding default database values...");
        }
        return QString();
    }

protected:
    static QString name(Kind k)
    {
        switch (k) {
        case GrantViewServerState:
            return QStringLiteral("GrantViewServerState");
        case CreateIndexServerLink:
            return QStringLiteral("CreateIndexServerLink");
        case CreateSearchVariables:
            return QStringLiteral("CreateSearchVariables");
        case InitializeSQLDatabase:
            return QStringLiteral("InitializeSQLDatabase");
        }
        return QString();
    }
    HRESULT doStep() override
    {
        // The connection is made before the switch, so each kind needs the vault's database and
        // login to work, and a failure to connect is reported with the failure text of that kind.
        m_mgr = connect(m_c.server, m_c.database, m_c.login, m_c.password, m_c.vault);
        HRESULT hr = S_OK;
        switch (m_kind) {
        case GrantViewServerState:
        case CreateIndexServerLink: {
            SpSysInfo *sys = m_mgr->mpoGetSp<SpSysInfo>();
            if (!sys)
                gvThrowCreationError(E_POINTER, QStringLiteral("Could not get stored procedure object SpSysInfo."));
            hr = m_kind == GrantViewServerState ? sys->mhGrantViewServerState(m_c.login)
                                                : sys->mhCreateIndexServerLink();
            break;
        }
        case CreateSearchVariables: {
            auto *vars = m_mgr->mpoGetSp<SpUpdateVariableDefinition>();
            if (!vars)
                gvThrowCreationError(
                    E_POINTER, QStringLiteral("Could not get stored procedure object SpUpdateVariableDefinition."));
            hr = vars->mhCreateSearchVariables();
            break;
        }
        case InitializeSQLDatabase: {
            SpFileFmt *fmt = m_mgr->mpoGetSp<SpFileFmt>();
            if (!fmt)
                gvThrowCreationError(E_POINTER, QStringLiteral("Could not get stored procedure object SpFileFmt."));
            hr = fmt->mhInitializeDrawingExtensions();
            if (FAILED(hr)) {
                // The vault is still made; the run's result tells of it.
                gvShowErrorMessage(hs::format(hwText(36, "Could not setup default data for vault '%s'."), m_c.vault),
                                   hr, messageText(hr));
                // 0x00040001 has its top bit clear, so SUCCEEDED accepts it although it differs
                // from S_OK; mvProgressRun returns it when the steps themselves ended with S_OK.
                // The step goes on as done, so the failure text of this kind is left for a failed
                // connection, a missing SpFileFmt object or an injected failure.
                m_shared->information = kDrawingExtensionsMissing;
                return S_OK;
            }
            break;
        }
        }
        if (FAILED(hr))
            gvThrowCreationError(hr, messageText(hr));
        return S_OK;
    }
    void undoStep() override
    {
        if (m_kind != CreateIndexServerLink)
            return;
        SpSysInfo *sys = m_mgr ? m_mgr->mpoGetSp<SpSysInfo>() : nullptr;
        if (!sys) {
            gvShowErrorMessage(QStringLiteral("Could not get stored procedure object SpSysInfo."), E_POINTER,
                               messageText(E_POINTER));
            return;
        }
        const HRESULT hr = sys->mhDropIndexServerLink();
        if (FAILED(hr))
            gvShowErrorMessage(hwText(78, "Could not remove the Index Server link."), hr, messageText(hr));
    }
    QString failureText() override
    {
        switch (m_kind) {
        case GrantViewServerState:
            return hs::format(hwText(99999, "Could not grant user '%s' view server state."), m_c.login);
        case CreateIndexServerLink:
            return hwText(79, "Could not create the Index Server link.");
        case CreateSearchVariables:
            return hwText(24, "Could not create search tool variables.");
        case InitializeSQLDatabase:
            return hwText(97, "Could not add default values to the database.");
        }
        return QString();
    }

public:
    // S_FALSE-like information: the vault exists but its drawing extensions
    // were not set.
    static constexpr HRESULT kDrawingExtensionsMissing = HRESULT(0x00040001);

private:
    Kind m_kind;
    ConnTexts m_c;
    RefPtr<SpMgr> m_mgr;
};

// Puts the vault on the archive server and logs in to it. The login stays in the VaultInfo, where
// SetAdminPassword fetches it, so this step has to run before that one.
class InstallVault : public Step
{
public:
    struct Values
    {
        QString server, db, vault, archiveFolder, description, vaultId, defaultAdminPassword;
    };
    InstallVault(SharedPtr s, IFVManager *manager, VaultInfo *vault, Values v)
        : Step(QStringLiteral("InstallVault"), std::move(s))
        , m_manager(manager)
        , m_vault(vault)
        , m_v(std::move(v))
    {
        // Tested at construction, so a missing manager throws out of mvProgressInit, before any
        // step has touched a server.
        if (!m_manager)
            gvThrowCreationError(E_INVALIDARG, QStringLiteral("The archive server connection object is invalid."));
    }
    QString moGetText(bool undo) override
    {
        return hs::format(undo ? hwText(3, "Removing vault '%s' from the archive server...")
                               : hwText(2, "Installing vault '%s' on archive server..."),
                          m_v.vault);
    }

protected:
    HRESULT doStep() override
    {
        // Names and values are matched by position, so a new entry must go into both lists at the
        // same place. The vault type is sent as a decimal number and read from the VaultInfo when
        // the step runs.
        const QStringList names = {QStringLiteral("DbName"),  QStringLiteral("Description"),
                                   QStringLiteral("Server"),  QStringLiteral("SQLDbName"),
                                   QStringLiteral("VaultID"), QStringLiteral("VaultType")};
        const QStringList values = {m_v.vault, m_v.description, m_v.server,
                                    m_v.db,    m_v.vaultId,     QString::number(int(m_vault->m_vaultType))};
        // The manager works on a current vault that it remembers between calls, and
        // mbValidateVaultName sets that to an empty name. The steps that use the manager therefore
        // name their vault first.
        m_manager->mvSetCurrentVault(m_v.vault);
        m_manager->mvSetArchiveFolder(m_v.archiveFolder);
        HRESULT hr = m_manager->mhAddVault(names, values);
        if (FAILED(hr))
            gvThrowCreationError(hr, messageText(hr));
        // Log in on the new vault as its administrator; a failure takes the
        // vault off the server again, so that nothing is left behind.
        try {
            m_vault->mvSetArchiveLogin(static_cast<IFVLogin *>(nullptr));
            IFVLogin *login = nullptr;
            hr = CoCreateInstance(kClsidFVLogin, IFVLogin::iid, reinterpret_cast<void **>(&login));
            if (FAILED(hr) || !login)
                gvThrowCreationError(FAILED(hr) ? hr : E_NOINTERFACE,
                                     QStringLiteral("Could not create IFVLogin interface."));
            m_vault->mvSetArchiveLogin(login);
            BStr sqlLogin, sqlPassword;
            // The login uses the default admin password even when the user chose another one,
            // because the chosen one is set only later, by SetAdminPassword. The SQL login and
            // password that come back are not used here.
            hr = login->LoginByName(BStr(m_vault->m_archiveServer), std::uint16_t(m_vault->m_archivePort),
                                    BStr(m_v.vault), BStr(QStringLiteral("Admin")), BStr(m_v.defaultAdminPassword),
                                    &sqlLogin, &sqlPassword);
            if (FAILED(hr))
                gvThrowCreationError(hr, messageText(hr));
        } catch (const ComError &) {
            // The login is let go before the uninstall, in the same order as in undoStep, so the
            // VaultInfo does not keep a login to a vault that is being removed. The bare throw
            // passes the first error on, whatever the uninstall returns.
            m_vault->mvSetArchiveLogin(static_cast<IFVLogin *>(nullptr));
            m_manager->mvSetCurrentVault(m_v.vault);
            m_manager->mhUninstallVault();
            throw;
        }
        return S_OK;
    }
    void undoStep() override
    {
        m_vault->mvSetArchiveLogin(static_cast<IFVLogin *>(nullptr));
        m_manager->mvSetCurrentVault(m_v.vault);
        const HRESULT hr = m_manager->mhUninstallVault();
        if (FAILED(hr))
            gvShowErrorMessage(
                hs::format(hwText(15, "Could not remove vault '%s' from the archive server."), m_v.vault), hr,
                messageText(hr));
    }
    QString failureText() override
    {
        return hs::format(hwText(14, "Could not install vault '%s' on the archive server."), m_v.vault);
    }

private:
    IFVManager *m_manager; // not counted: the logic keeps it
    RefPtr<VaultInfo> m_vault;
    Values m_v;
};

// Gives the archive server the SQL login it is to use for this vault. mvProgressInit adds the step
// only when that login is not the archive server's own.
class SetSQLCredentials : public Step
{
public:
    SetSQLCredentials(SharedPtr s, IFVManager *manager, QString vault, QString login, QString password)
        : Step(QStringLiteral("SetSQLCredentials"), std::move(s))
        , m_manager(manager)
        , m_vaultName(std::move(vault))
        , m_login(std::move(login))
        , m_password(std::move(password))
    {}
    // QString copies share one buffer, and fill on a shared text first makes a private copy and
    // overwrites only that. The real characters are reached by the last holder, so mvProgressRun
    // clears the steps before it wipes the copies of the logic.
    ~SetSQLCredentials() override { m_password.fill(QLatin1Char(' ')); }
    QString moGetText(bool) override { return hwText(70, "Setting SQL username and password on the file vault..."); }

protected:
    HRESULT doStep() override
    {
        m_manager->mvSetCurrentVault(m_vaultName);
        const HRESULT hr = m_manager->mhSetSQLCredentials(m_login, m_password);
        if (FAILED(hr))
            gvThrowCreationError(hr, messageText(hr));
        return S_OK;
    }
    QString failureText() override
    {
        return hs::format(hwText(69, "Could not set SQL username and password for the file vault '%s'."), m_vaultName);
    }

private:
    // Not counted; it stays valid because the logic holds the manager and clears its steps in its
    // destructor before its members go.
    IFVManager *m_manager;
    QString m_vaultName, m_login, m_password;
};

// Connects the description's data-access managers to its database as its user.
void gvConnectVaultInfo(VaultInfo &vault)
{
    // Slot 0 tells whether a connection exists: InitAdminUser normally makes it and FinalizeVault
    // finds it. mvProgressInit empties the slot, so a new run connects with its own texts.
    if (vault.mpoGetSpMgr(0))
        return;
    SpMgr *mgr = new SpMgr;
    mgr->AddRef();
    SpConnectInfo info;
    info.moServer = vault.m_databaseServer;
    info.moDatabase = vault.m_databaseName;
    info.moLogin = vault.m_dbLoginName;
    info.moPassword = vault.m_dbLoginPassword;
    info.moVault = vault.m_vaultName;
    // Set to "Admin" by mvProgressInit. The managers from Step::connect get no user from the steps
    // here, so this connection is not one of those shared ones.
    info.moUser = vault.m_userName;
    info.mlReserved = -1;
    const HRESULT hr = mgr->mhCreate(SpDbType_Database, info);
    if (FAILED(hr)) {
        // No slot holds the manager yet, so the reference taken above has to be given back here.
        mgr->Release();
        gvThrowCreationError(hr, messageText(hr));
    }
    // One manager goes into both slots, so a second reference is taken and there is one for each.
    // Slot 0, the one tested at the top, is filled last.
    mgr->AddRef();
    vault.mvSetSpMgr(1, mgr);
    vault.mvSetSpMgr(0, mgr);
}

// Sets up the admin user in the new database: the menu template, system rights, folder rights,
// blocking warnings and the language setting. It works over the connection of the VaultInfo, which
// is made as that user.
class InitAdminUser : public Step
{
public:
    InitAdminUser(SharedPtr s, QString db, QString vault, QString language, VaultInfo *info)
        : Step(QStringLiteral("InitAdminUser"), std::move(s))
        , m_db(std::move(db))
        , m_vaultName(std::move(vault))
        , m_language(std::move(language))
        , m_vault(info)
    {}
    QString moGetText(bool) override { return hwText(32, "Initializing 'admin' user..."); }

protected:
    HRESULT doStep() override
    {
        gvConnectVaultInfo(*m_vault);
        SpMgr *mgr = m_vault->mpoGetSpMgr(1);
        SpMenu *menu = mgr->mpoGetSp<SpMenu>();
        if (!menu)
            gvThrowCreationError(E_POINTER, QStringLiteral("Could not get stored procedure object SpMenu."));
        Lst<RefPtr<MenuCmdInfo>> items;
        MenuData::mzvGetCompleteDefaultMenu(items, false);
        menu->mhSetMenuTemplate(items);
        SpUserMgr *users = mgr->mpoGetSp<SpUserMgr>();
        if (!users)
            gvThrowCreationError(E_POINTER, QStringLiteral("Could not get stored procedure object SpUserMgr."));
        Lst<SpUmUser *> list;
        HRESULT hr = users->mhGetUsers(list, false, 2, SpStr(), 0, 0);
        if (FAILED(hr))
            gvThrowCreationError(hr, messageText(hr));
        // The list holds bare pointers whose references must be given back. The guard does this on
        // each way out from here on, also for the throws below. It is declared after the list and
        // so destroyed before it, while the list it refers to still exists.
        struct Release
        {
            Lst<SpUmUser *> &l;
            ~Release()
            {
                for (LstPos p = l.GetHeadPosition(); p;)
                    l.GetNext(p)->Release();
            }
        } release {list};
        if (list.IsEmpty())
            gvThrowCreationError(E_POINTER, QStringLiteral("Could not get the 'admin' user object."));
        // Only the first user of the answer is changed, and the test above makes sure there is
        // one. The pointer is good only as long as the guard has not released the list.
        SpUmUser *admin = list.GetHead();
        Lst<unsigned> rights;
        for (std::uint32_t r : creatorRights())
            rights.AddTail(r);
        admin->mvSetSystemPermissions(rights, true);
        admin->mvModifyFolderRightAssignment(1, 0xFFFFFFFFFLL);
        // Starts from the warnings the user already has and adds only the missing pairs. If 44
        // with 4 is present, that pair is skipped and the other five are still looked at. The
        // merged list is then set as a whole, so nothing the user had is lost.
        Lst<SpUmAgent::BlockWarning> warnings = admin->moGetBlockingWarnings();
        const long pairs[][2] = {{44, 4}, {44, 2}, {55, 4}, {10007, 4}, {44, 3}, {66, 3}};
        for (const auto &p : pairs) {
            SpUmAgent::BlockWarning w;
            w.mlWarning = p[0];
            w.mlNodeType = p[1];
            if (!warnings.Find(w))
                warnings.AddTail(w);
        }
        admin->mvSetBlockingWarnings(warnings, true);
        // The changes so far were made on the user object in memory. This call hands over the list
        // that contains it, so a new change to the user has to come before this line.
        hr = users->mhSaveUsers(2, SpStr(), list, 0, false, false, -1, -1, 8);
        if (FAILED(hr))
            gvThrowCreationError(hr, messageText(hr));
        hr = users->mhInitAdminUser();
        if (FAILED(hr))
            gvThrowCreationError(hr, messageText(hr));
        SpSettings *settings = mgr->mpoGetSp<SpSettings>();
        if (!settings)
            gvThrowCreationError(E_POINTER, QStringLiteral("Could not get stored procedure object SpSettings."));
        SpSettingsData data;
        // Defaults first, then the language: in the other order the reset would overwrite variable
        // 0 again.
        data.mvSetToDefault(false);
        data.mvSetVar(0, m_language);
        // The same 2 that mvProgressInit puts into m_userId beside the name "Admin". The 1 in the
        // call is the length of this array and must grow with it.
        const long ids[] = {2};
        hr = settings->mhSetUserSettings(ids, 1, data, 2, false);
        if (FAILED(hr))
            gvThrowCreationError(hr, messageText(hr));
        return S_OK;
    }
    QString failureText() override { return hwText(31, "Could not set default values for the 'admin' user."); }

private:
    QString m_db, m_vaultName, m_language;
    RefPtr<VaultInfo> m_vault;
};

// Replaces the default admin password with the chosen one. It works through the login that
// InstallVault left in the VaultInfo; without one it fails with E_POINTER.
class SetAdminPassword : public Step
{
public:
    SetAdminPassword(SharedPtr s, QString vault, QString password, QString server, std::int32_t port, VaultInfo *info)
        : Step(QStringLiteral("SetAdminPassword"), std::move(s))
        , m_vaultName(std::move(vault))
        , m_password(std::move(password))
        , m_server(std::move(server))
        , m_port(port)
        , m_vault(info)
    {}
    ~SetAdminPassword() override { m_password.fill(QLatin1Char(' ')); }
    QString moGetText(bool) override { return hwText(28, "Changing password on the 'admin' user..."); }

protected:
    HRESULT doStep() override
    {
        ComPtr<IFVLogin> login;
        // The stored login comes as IUnknown, so the interface needed is asked for, and the ComPtr
        // releases the reference that QueryInterface adds. A missing login and a missing interface
        // both leave the pointer empty and meet in the test below.
        if (IUnknown *unk = m_vault->mpoGetArchiveLogin())
            unk->QueryInterface(IFVLogin::iid, reinterpret_cast<void **>(login.put()));
        if (!login)
            gvThrowCreationError(E_POINTER, messageText(E_POINTER));
        const HRESULT hr = login->ChangePassword(BStr(QStringLiteral("Admin")), BStr(m_password), BStr(m_vaultName),
                                                 BStr(m_vault->m_dbLoginName), BStr(m_vault->m_dbLoginPassword),
                                                 BStr(m_server), std::uint16_t(m_port));
        if (FAILED(hr))
            gvThrowCreationError(hr, messageText(hr));
        return S_OK;
    }
    QString failureText() override { return hwText(27, "Could not change password for the 'admin' user."); }

private:
    QString m_vaultName, m_password, m_server;
    std::int32_t m_port;
    RefPtr<VaultInfo> m_vault;
};

// Lets the server node finish the vault with the setup data. After a failure or an undo both
// manager slots are emptied, so the VaultInfo does not hold on to a connection to a database that
// CreateDatabaseObject may drop in its own undo.
class FinalizeVault : public Step
{
public:
    FinalizeVault(SharedPtr s, VaultInfo *info, const SetupData *setup, IServerNode *node)
        : Step(QStringLiteral("FinalizeVault"), std::move(s))
        , m_vault(info)
        , m_setup(setup)
        , m_node(node)
    {}
    QString moGetText(bool) override { return hwText(35, "Finalizing vault installation..."); }

protected:
    HRESULT doStep() override
    {
        try {
            gvConnectVaultInfo(*m_vault);
            const HRESULT hr = m_node ? m_node->mhSetupVault(m_vault.get(), *m_setup) : E_POINTER;
            gvThrowIfFailed(hr, messageText(hr));
        } catch (const ComError &) {
            clearManagers();
            throw;
        }
        return S_OK;
    }
    void undoStep() override { clearManagers(); }
    QString failureText() override
    {
        return hs::format(hwText(36, "Could not setup default data for vault '%s'."), m_vault->m_vaultName);
    }

private:
    void clearManagers()
    {
        m_vault->mvSetSpMgr(0, static_cast<SpMgr *>(nullptr));
        m_vault->mvSetSpMgr(1, static_cast<SpMgr *>(nullptr));
    }
    RefPtr<VaultInfo> m_vault;
    // Points at the member of the logic and is read only when the step runs, so the logic must
    // outlive the step. The node is not counted either.
    const SetupData *m_setup;
    IServerNode *m_node;
};

// The tree step, told to the observer like the others.
class ObservedAddVaultNode : public AddVaultNode
{
public:
    ObservedAddVaultNode(SharedPtr s, IServerNode *node, VaultInfo *vault)
        : AddVaultNode(node, vault)
        , m_shared(std::move(s))
    {}
    // AddVaultNode is not derived from Step, so the injected failure and the calls to the observer
    // are repeated here. Unlike in Step, an injected failure returns its code without a box.
    HRESULT mhDo() override
    {
        if (auto it = m_shared->failures.find(QStringLiteral("AddVaultNode")); it != m_shared->failures.end())
            return it->second;
        const HRESULT hr = AddVaultNode::mhDo();
        if (SUCCEEDED(hr) && m_shared->observer)
            m_shared->observer(QStringLiteral("AddVaultNode"));
        return hr;
    }
    void mhUndo() override
    {
        if (m_shared->observer)
            m_shared->observer(QStringLiteral("-AddVaultNode"));
        AddVaultNode::mhUndo();
    }

private:
    SharedPtr m_shared;
};

// Empties a text that held a secret; the characters are overwritten when no
// other text shares them (overwriting a shared text would only copy it).
void wipeSecret(QString &secret)
{
    // Example: the database password of the vault context and m_sqlPassword share one buffer. The
    // first of them to come here is not detached and is only cleared; if no one else holds the
    // buffer, the second is then its sole owner and overwrites it. A new holder must therefore be
    // wiped or let go as well.
    if (secret.isDetached())
        secret.fill(QChar(0));
    secret.clear();
}

} // namespace

// --- the logic ---

CreateVaultLogic::CreateVaultLogic(IServerNode *serverNode, RefPtr<IFVManager> manager)
    : m_manager(std::move(manager))
    , m_serverNode(serverNode)
    , m_vault(new VaultInfo)
    , m_shared(std::make_shared<Shared>())
{
    // The folders read here are later joined directly to file names, so they are expected to end
    // with a separator, as "Default Vault Data/" does. SystemInfo.csv stands for the whole set of
    // data files when the folder is chosen.
    SettingsLight settings;
    m_setup.secondText = settings.moGetLanguage();
    m_installFolder = settings.moGetPath(0);
    m_sharedDataFolder = settings.moGetPath(12);
    // The default data the build writes beside the program, when the shared
    // data folder holds none.
    if (m_sharedDataFolder.isEmpty() || !QFile::exists(m_sharedDataFolder + QStringLiteral("SystemInfo.csv")))
        m_sharedDataFolder = m_installFolder + QStringLiteral("Default Vault Data/");
    // Must stand before the first use of the node below. From here on each failure throws, so a
    // logic that has been constructed has a node, a manager logged in to the archive server, a
    // server name and a vault id.
    if (!serverNode)
        gvThrowCreationError(E_POINTER, hwText(29, "Could not initialize archive server connection."));
    m_archiveServerName = serverNode->moGetServerName();
    m_archiveServerPort = serverNode->miGetPort();
    m_flavour = goReadFlavour(m_installFolder);
    // A manager passed in by the caller is used as it is; one is created only when none was given
    // and the admin services exist.
    if (!m_manager && hs::adminServices())
        m_manager = hs::adminServices()->mpoCreateFVManager();
    if (!m_manager)
        gvThrowCreationError(E_FAIL, hwText(29, "Could not initialize archive server connection."));

    m_manager->mvSetFirstClient(false);
    IFVServer *server = nullptr;
    HRESULT hr = serverNode->mhGetServer(&server);
    ComPtr<IFVServer> held;
    // Takes over the reference from mhGetServer, so the server object is released on each way out
    // of the constructor, also by a throw.
    held.attach(server);
    if (SUCCEEDED(hr)) {
        QString user, password, domain;
        hr = m_manager->mhLogin(server, user, password, domain, false);
    }
    if (FAILED(hr))
        gvThrowCreationError(hr, hwText(29, "Could not initialize archive server connection."));
    // The archive server supplies the first values. gbCheckDatabaseServer tries the SQL login and
    // may replace it, while the default admin password is needed unchanged by InstallVault for the
    // first login to the new vault.
    m_manager->mvGetLoginTexts(m_sqlLogin, m_sqlPassword, m_defaultAdminPassword);
    m_adminPassword = m_defaultAdminPassword;
    QString name;
    hr = m_manager->mhGetServerName(name);
    if (FAILED(hr))
        gvThrowCreationError(hr, hwText(30, "Could not retrieve the archive server name."));
    // The name the server reports takes precedence over the node's; an empty answer keeps the
    // node's name.
    if (!name.isEmpty())
        m_archiveServerName = name;
    const QUuid id = QUuid::createUuid();
    if (id.isNull())
        gvThrowCreationError(E_FAIL, hwText(13, "Could not create a new GUID."));
    // 36 characters with four hyphens and no braces. mvProgressInit parses this form with
    // Guid::parsePlain, and the same text goes into the default data and the VaultID entry of the
    // archive server, so all three name the same vault.
    m_vaultId = id.toString(QUuid::WithoutBraces);
}

CreateVaultLogic::~CreateVaultLogic()
{
    // The steps go first: they hold uncounted pointers to the manager and to m_setup, and copies
    // of the passwords that would keep the buffers below shared.
    m_steps.mvClear();
    for (QString *secret : {&m_sqlPassword, &m_adminPassword, &m_defaultAdminPassword})
        wipeSecret(*secret);
}

void CreateVaultLogic::mvSetStepObserver(std::function<void(const QString &)> observer)
{
    m_shared->observer = std::move(observer);
}

// The name is the one the observer gets, such as "InstallVault". Both role steps are called
// "AddToDatabaseRole", so that name strikes the first of them.
void CreateVaultLogic::mvInjectFailure(const QString &step, HRESULT hr) { m_shared->failures[step] = hr; }

// One value for the whole process, not for one logic. It is read anew before each wait, so a
// change also reaches an import that is already running; 0 retries without a pause.
void CreateVaultLogic::mzvSetLockRetryWaitMs(int ms) { g_retryWaitMs = ms; }

bool CreateVaultLogic::mzbVerifyDatabaseNameSyntax(const QString &name, bool silent)
{
    // "my-vault_1" is refused, while "my-vault-1" and "my_vault_1" pass. mbValidateVaultName
    // applies the same rule to vault names.
    if (name.contains(QLatin1Char('-')) && name.contains(QLatin1Char('_'))) {
        if (!silent)
            alertpane::prompter().messageBox(
                tessary(94, "TS", "Warning: You can either have an underscore or a hyphen in the database name."),
                MB_OK);
        return false;
    }
    return true;
}

bool CreateVaultLogic::mzbVerifyDatabaseName(const QString &name, bool silent)
{
    // The two tests are tried in turn and only the first that fails gives the message. The rule on
    // hyphen and underscore is not part of this and has to be asked for separately.
    QString message;
    if (!gbIsValidSQLIdentifier(name))
        message = hwText(121,
                         "The database name must begin with a letter, \"_\" or \"#\", hold no blank and be no "
                         "reserved word of SQL.");
    else if (!querion::isValidDatabaseName(name))
        message = hwText(122,
                         "The database server accepts only letters, digits, \"_\", \"-\", \".\" and blanks in a "
                         "database name, at most 63 characters, not beginning with a dot or a blank.");
    if (message.isEmpty())
        return true;
    if (!silent)
        alertpane::prompter().messageBox(message, MB_OK | MB_ICONWARNING);
    return false;
}

bool CreateVaultLogic::mbValidateVaultName(const QString &name, bool silent) const
{
    if (!mzbVerifyDatabaseNameSyntax(name, silent))
        return false;
    QString message;
    // Besides the characters a data source name cannot hold, those the
    // archive server refuses in a vault name: "/", line breaks and the other
    // control characters (found here, not after the database work of Finish).
    static const QString kBadChars = QStringLiteral("[]{}(),.;?*=!@\\/");
    bool badChar = false;
    // "Sales.2" is refused for its dot, while "Sales 2" passes, since a blank is not in the list.
    // Tabs and line breaks fall under Other_Control. The list in the message below is a separate
    // text and must be kept in step with kBadChars.
    for (QChar c : name)
        badChar = badChar || kBadChars.contains(c) || c.category() == QChar::Other_Control;
    // The cheap tests come first, so the archive server is asked only about a name that could be
    // used at all.
    if (name.isEmpty()) {
        message = tessary(9000, "Step2", "You must enter a name of your file vault.");
    } else if (badChar) {
        message = hs::format(tessary(9002, "Step2",
                                     "The name \"%s\" is not valid as datasource name.\nDatasource names must, for "
                                     "instance, not contain any of the following\ncharacters: \"%s\"."),
                             name, QStringLiteral("[ ] { } ( ) , . ; ? * = ! @ \\ /"));
    } else {
        m_manager->mvSetCurrentVault(QString());
        // S_OK means that the vault exists, and another success code means that the name is free.
        // A failed call also refuses the name, because nothing is then known about it.
        const HRESULT hr = m_manager->mhVaultExists(name);
        if (FAILED(hr))
            message = tessary(184, "TS", "Error accessing file vault server.");
        else if (hr == S_OK)
            message = hs::format(tessary(201, "TS",
                                         "The vault \"%s\" already exists on the archive server \"%s\". Please choose "
                                         "a different name."),
                                 name, m_archiveServerName);
    }
    if (message.isEmpty())
        return true;
    if (!silent)
        alertpane::prompter().messageBox(message, MB_OK | MB_ICONWARNING);
    return false;
}

QString CreateVaultLogic::moProgressGetCaption() { return hwText(33, "Installing vault..."); }

QString CreateVaultLogic::moProgressGetCancelMsg()
{
    return hwText(34, "Are you sure that you want to cancel the operation?");
}

void CreateVaultLogic::mvProgressInit()
{
    // Steps, names and result note of an earlier run are dropped, so this may be called again to
    // plan anew from the current values. The steps copy their texts here, and a later change of a
    // member does not reach them. A finished run has emptied the passwords, so they must be set
    // again before another plan.
    m_steps.mvClear();
    m_stepNames.clear();
    m_shared->information = S_OK;

    VaultInfo &v = *m_vault;
    // Without this, gvConnectVaultInfo would find the old manager and keep working on the database
    // of the previous plan.
    v.mvSetSpMgr(0, static_cast<SpMgr *>(nullptr));
    v.m_userId = 2;
    v.m_rights.RemoveAll();
    // AddHead puts each right in front of the one before, so the list runs from 1034 down to 1,
    // the reverse of creatorRights.
    for (std::uint32_t r : creatorRights())
        v.m_rights.AddHead(r);
    v.m_userName = QStringLiteral("Admin");
    v.m_userPassword = m_useDefaultAdminPassword ? m_defaultAdminPassword : m_adminPassword;
    v.m_vaultName = m_vaultName;
    v.m_archiveServer = m_archiveServerName;
    v.m_archivePort = m_archiveServerPort;
    v.m_databaseServer = m_sqlServer;
    v.m_databaseName = m_databaseName;
    v.m_localFolder.clear();
    v.m_description = m_description;
    v.m_dbLoginName = m_sqlLogin;
    v.m_dbLoginPassword = m_sqlPassword;
    v.m_vaultType = ZefVaultType(m_vaultKind);
    // An id that does not parse leaves the GUID of the vault context as it was.
    if (const auto g = Guid::parsePlain(m_vaultId))
        v.m_vaultGuid = *g;
    v.m_archiveVersion = QStringLiteral("%1.%2").arg(9).arg(0);
    m_setup.firstText = m_flavour;

    const ConnTexts conn {m_sqlServer, m_databaseName, m_sqlLogin, m_sqlPassword, m_vaultName};
    // Adds the step and its name together, so that m_stepNames stays in the same order and length
    // as m_steps.
    auto add = [&](Transaction::Op *op, const char *name) {
        m_steps.mvAdd(op);
        m_stepNames.append(QLatin1String(name));
    };
    // Twelve steps are always added, and up to five more depend on the login and the admin
    // password. The order matters: the database must exist before anything fills or connects to
    // it, InstallVault must precede the steps that use its vault or login, and the tree node comes
    // last, when there is a complete vault to show.
    add(new CreateDatabaseObject(m_shared, m_databaseName, m_direct, m_sqlLogin), "CreateDatabaseObject");
    add(new ImportDatabaseScript(m_shared, m_databaseName, m_direct, QStringLiteral("Empty.SQL"), m_installFolder),
        "ImportDatabaseScript");
    ImportDefaultData::Values dd;
    dd.db = m_databaseName;
    dd.language = m_setup.secondText;
    dd.dataFolder = m_sharedDataFolder;
    dd.vault = m_vaultName;
    dd.archiveFolder = m_archiveFolder;
    dd.vaultId = m_vaultId;
    dd.archiveServer = m_archiveServerName;
    dd.port = m_archiveServerPort;
    dd.dateFormat = m_dateFormat;
    add(new ImportDefaultData(m_shared, m_direct, dd), "ImportDefaultData");
    add(new UpdateStoredProcedures(m_shared, conn), "UpdateStoredProcedures");
    add(new AddToMasterDatabase(m_shared, conn, m_engineEdition), "AddToMasterDatabase");
    // True when the vault's login works but has no right to create databases, so another login did
    // the administrative work. The vault's login is then made db_owner in the new database and in
    // the master database and gets the view server state.
    if (m_adminLoginCreated) {
        add(new AddToDatabaseRole(m_shared, m_direct, m_databaseName, m_sqlLogin, QStringLiteral("db_owner")),
            "AddToDatabaseRole");
        add(new AddToDatabaseRole(m_shared, m_direct, QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName()), m_sqlLogin,
                                  QStringLiteral("db_owner")),
            "AddToDatabaseRole");
        add(new SysInfoStep(m_shared, SysInfoStep::GrantViewServerState, conn), "GrantViewServerState");
    }
    add(new SysInfoStep(m_shared, SysInfoStep::CreateIndexServerLink, conn), "CreateIndexServerLink");
    add(new SysInfoStep(m_shared, SysInfoStep::CreateSearchVariables, conn), "CreateSearchVariables");
    InstallVault::Values iv {m_sqlServer,   m_databaseName, m_vaultName,           m_archiveFolder,
                             m_description, m_vaultId,      m_defaultAdminPassword};
    add(new InstallVault(m_shared, m_manager.get(), m_vault.get(), iv), "InstallVault");
    // Needed when gbCheckDatabaseServer replaced the vault's login by the one entered, which the
    // archive server does not know yet.
    if (!m_sqlLoginIsServers)
        add(new SetSQLCredentials(m_shared, m_manager.get(), m_vaultName, m_sqlLogin, m_sqlPassword),
            "SetSQLCredentials");
    add(new InitAdminUser(m_shared, m_databaseName, m_vaultName, m_setup.secondText, m_vault.get()), "InitAdminUser");
    // InstallVault logged in with the default password; with the default chosen there is nothing
    // to change.
    if (!m_useDefaultAdminPassword)
        add(new SetAdminPassword(m_shared, m_vaultName, m_adminPassword, m_archiveServerName, m_archiveServerPort,
                                 m_vault.get()),
            "SetAdminPassword");
    add(new SysInfoStep(m_shared, SysInfoStep::InitializeSQLDatabase, conn), "InitializeSQLDatabase");
    add(new FinalizeVault(m_shared, m_vault.get(), &m_setup, m_serverNode), "FinalizeVault");
    add(new ObservedAddVaultNode(m_shared, m_serverNode, m_vault.get()), "AddVaultNode");
}

void CreateVaultLogic::mvProgressRun(ProgressCallback &callback)
{
    gvPushDefaultFile(kModuleFile);
    // Takes the default text file off again on each way out, also when an exception that is no
    // ComError passes through the steps.
    struct Pop
    {
        ~Pop() { gvPopDefaultFile(); }
    } pop;
    m_lastResult = m_steps.mhExecute(&callback);
    m_shared->connections.clear();
    // The note replaces only a plain S_OK, so a failure or another result of the transaction is
    // not hidden by it.
    if (m_lastResult == S_OK && m_shared->information != S_OK)
        m_lastResult = m_shared->information;
    // The passwords of the run are not kept beyond it: not in its steps, not
    // in the logic, and not in the vault context that the new tree node
    // holds (a login of the node fills them again). A text shared by several
    // holders is overwritten by the last one to let it go.
    m_steps.mvClear();
    // Runs after the connections and the steps are gone, since their copies would keep the texts
    // shared and wipeSecret could then only clear them. It happens after a failed run too.
    VaultInfo &v = *m_vault;
    for (QString *secret :
         {&v.m_userPassword, &v.m_dbLoginPassword, &m_sqlPassword, &m_adminPassword, &m_defaultAdminPassword})
        wipeSecret(*secret);
}

// --- the database-server check ---

bool gbCheckDatabaseServer(CreateVaultLogic &logic, const QString &server, const SqlLoginRequest &askLogin)
{
    // A local connection until all checks have passed. A true result means that the logic holds an
    // administrative connection to a server on which the database name is still free, which is
    // what mvProgressInit needs.
    RefPtr<CDbDirectAccessImpl> conn(new CDbDirectAccessImpl);
    bool adminLogin = false;
    // A login the server refuses (also a database server that refuses the
    // data layer's own account, where the login entered is tried as a role
    // of its own) leads to the login request; every other failure (a server
    // that is down) ends the check with the backend's reason, since no login
    // typed in could mend it.
    const auto checkLogin = [&server](const QString &login, const QString &password, bool &isAdmin) {
        // Three outcomes: true for a login that works, false for one the server refuses, and an
        // exception for all else, which ends in the message box of the catch below. isAdmin means
        // something only after true.
        const HRESULT hr = SpMasterDb::mhCheckLogin(server, login, password, isAdmin);
        if (FAILED(hr) && hr != E_VONK_LOGIN_FAILED)
            gvThrowIfFailed(hr, Sp::moGetLastError());
        return SUCCEEDED(hr);
    };
    try {
        bool vaultLoginIsAdmin = false;
        const bool vaultLoginValid = checkLogin(logic.m_sqlLogin, logic.m_sqlPassword, vaultLoginIsAdmin);
        if (vaultLoginValid && vaultLoginIsAdmin) {
            // The connection goes to "master" because the vault's database does not exist yet;
            // CreateDatabaseObject later moves it there.
            gvThrowIfFailed(
                conn->mhConnect(server, QStringLiteral("master"), logic.m_sqlLogin, logic.m_sqlPassword, false),
                hwText(1, "Could not connect to the server."));
        } else {
            // True: the vault's login is valid but no administrator, so it stays the vault's login
            // and gets its rights from extra steps. False: it was refused, and the login that
            // succeeds below takes its place.
            adminLogin = vaultLoginValid;
            // A database server that lets the data layer's own account in
            // (libpq's own settings) with the right to create databases
            // needs no login entered where the vault's login does not work:
            // that account is taken as the login the administrator would
            // enter. Any other case asks.
            SpStr account;
            bool accountIsAdmin = false;
            // The tests run from left to right, so the account is asked about only when the
            // vault's login was refused and the server has logins.
            bool fromAccount = !vaultLoginValid && SpMasterDb::mbServerHasLogins(server)
                && SUCCEEDED(SpMasterDb::mhGetServerAccount(server, account, accountIsAdmin)) && accountIsAdmin;
            // Ends with an administrator's login, with false when the request is cancelled or
            // there is no askLogin, or with an exception. A login that is refused or is no
            // administrator leads to a message and another round. The server account is tried at
            // most once.
            for (;;) {
                QString login, password;
                if (fromAccount)
                    login = account.moGetText();
                else if (!askLogin || !askLogin(server, login, password))
                    return false;
                bool isAdmin = false;
                if (checkLogin(login, password, isAdmin) && isAdmin) {
                    gvThrowIfFailed(conn->mhConnect(server, QStringLiteral("master"), login, password, false));
                    // This is stored before the database name is checked. If that check then
                    // refuses the name, the next call starts with the login entered here, finds it
                    // to be an administrator and does not ask again.
                    if (!adminLogin) {
                        // The vault's own login did not work: the login
                        // entered becomes the vault's, and the archive server
                        // keeps it for the vault.
                        logic.m_sqlLogin = login;
                        logic.m_sqlPassword = password;
                        logic.m_sqlLoginIsServers = false;
                    }
                    break;
                }
                password.fill(QLatin1Char(' '));
                if (fromAccount) {
                    // The account failed without the user having typed anything, so the next round
                    // asks for a login and the message about the rights is left out.
                    fromAccount = false;
                    continue;
                }
                alertpane::prompter().messageBox(tessary(83, "TS",
                                                         "To create the database you need to login in as \"sa\"\nor "
                                                         "another user with \"sysadmin\" rights."),
                                                 MB_OK | MB_ICONWARNING);
            }
        }
        long edition = 0;
        gvThrowIfFailed(conn->mhGetEngineEdition(edition));
        logic.m_engineEdition = std::int32_t(edition);
        // The server is asked, not only the catalogue: a database someone
        // else made there is taken as well.
        SpMasterDb *master = conn->mpoGetMasterDb();
        const HRESULT exists = master ? master->mhDatabaseExists(logic.m_databaseName) : E_VONK_DATABASE_ACCESS;
        // Failures leave here, so the comparison below sees only success codes: S_OK for a name
        // that is taken, another one for a free name. Without a master object the question cannot
        // be answered, and that counts as a failure too.
        gvThrowIfFailed(exists);
        if (exists == S_OK) {
            alertpane::prompter().messageBox(
                tessary(72, "TS", "A database with that name already exists on the server."), MB_OK | MB_ICONWARNING);
            return false;
        }
    } catch (const ComError &e) {
        gvShowErrorMessage(hs::format(hwText(1, "Could not connect to the server '%s'."), server), e.error(),
                           e.description());
        return false;
    }
    // Set only after all checks, so a refused or cancelled check leaves the connection, role flag
    // and server of an earlier successful one in place.
    logic.m_direct = conn;
    logic.m_adminLoginCreated = adminLogin;
    logic.m_sqlServer = server;
    return true;
}
