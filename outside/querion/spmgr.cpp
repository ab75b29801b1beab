/*
 * Connects a manager to a database server, either to a vault or to the catalogue itself, and hands
 * out the area objects that work on that connection. mhCreate checks the login against the
 * catalogue, opens the database and only then fills the shared state, which ends with a row in the
 * sessions table. Later calls take the recursive mutex and go through ready(), which renews that
 * row and notices when it was marked killed. Writes are judged by checkWrite against the vault
 * user bound at connect time. The destructor drops the areas first and the session row after them.
 */
#include "outside/querion/spmgr.h"

#include "outside/querion/catalogue.h"
#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spdictionary.h"
#include "outside/querion/spdocument.h"
#include "outside/querion/spfilefmt.h"
#include "outside/querion/spfrostvault.h"
#include "outside/querion/spitems.h"
#include "outside/querion/spmasterdb.h"
#include "outside/querion/spmessage.h"
#include "outside/querion/spmigration.h"
#include "outside/querion/sppicklore.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/sptasks.h"
#include "outside/querion/sptemplate.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spvariables.h"
#include "outside/querion/spwebservices.h"
#include "outside/querion/spworkflow.h"

#include "platform/hresult_codes.h"

#include <QDateTime>
#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>

#include <set>

#include <sqlite3.h>
#include <unistd.h>

using namespace querion;

namespace querion {
// Days since 30 December 1899, in UTC: 25569 is the day number of 1 January 1970. Noon on 2
// January 1970 is 129600000 ms, so 1.5 + 25569 = 25570.5.
double nowOleDate() { return double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0 + 25569.0; }
} // namespace querion

namespace {

// Seconds between heartbeats of a live session.
constexpr qint64 kHeartbeatMs = 60 * 1000;

QString programName()
{
    // The link /proc/self/exe names the running binary on Linux; where it can't be read the
    // session is recorded as "unknown".
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    return exe.isEmpty() ? QStringLiteral("unknown") : QFileInfo(exe).fileName();
}

// Records a failure for Sp::moGetLastError from outside an area class.
class ErrorSink : public Sp
{
public:
    static HRESULT fail(HRESULT hr, const QString &text) { return mhFail(hr, text); }
    // Every call starts without the text of an earlier one.
    static void clear() { mvClearError(); }
};

} // namespace

// The gate for calls that need a live connection. It expects the caller to hold the mutex, as it
// reads and changes the session's state without locking.
HRESULT SpMgr::Impl::ready()
{
    if (!connected || !db)
        return E_VONK_NOT_LOGGED_IN;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // At most one heartbeat a minute goes out, and only when some call arrives: an idle manager
    // sends none, so its row grows old while it is still connected.
    if (!sessionId.isEmpty() && now - lastBeatMs > kHeartbeatMs) {
        lastBeatMs = now;
        Rows rows;
        // One statement renews the heartbeat and brings back the killed flag, which saves a second
        // query. A failed update is not taken for a logout.
        if (SUCCEEDED(cat().exec("UPDATE sessions SET heartbeat = ? WHERE id = ? RETURNING killed",
                                 {nowOleDate(), sessionId}, &rows))
            && !rows.isEmpty() && rows.first().value(0).toLongLong() != 0)
            return E_VONK_NOT_LOGGED_IN;
    }
    return S_OK;
}

// Decides whether the connection may write in the name of uid. The right is looked up for the
// bound user, not for uid, so an administrator acting for someone else is judged by the
// administrator's own rights.
HRESULT SpMgr::Impl::checkWrite(long uid, unsigned right)
{
    // A maintenance connection has no vault user to check; mhCreate grants this mode on a vault
    // only to a login that owns the database.
    if (maintenance)
        return S_OK;
    if (boundUserId == 0)
        return E_VONK_PERMISSION_DENIED;
    // Users write only under their own id: with user 7 bound, uid 9 is refused, unless 7 is
    // kAdminUserId.
    if (uid != boundUserId && boundUserId != kAdminUserId)
        return E_VONK_PERMISSION_DENIED;
    if (right == 0)
        return S_OK;
    bool has = false;
    HRESULT hr = hasRight(boundUserId, right, has);
    if (FAILED(hr))
        return hr;
    return has ? S_OK : E_VONK_PERMISSION_DENIED;
}

// Collects the rights a user holds directly (agent_kind 1) and through groups (agent_kind 2),
// where a membership counts only with a nonzero member_flag. hasRight uses the same conditions, so
// a change to one query belongs in the other too.
HRESULT SpMgr::Impl::effectiveRights(long userId, Lst<unsigned> &rights)
{
    rights.RemoveAll();
    Rows rows;
    HRESULT hr = db->exec("SELECT DISTINCT right_value FROM agent_system_rights r WHERE"
                          " (r.agent_kind = 1 AND r.agent_id = ?) OR (r.agent_kind = 2 AND r.agent_id IN"
                          " (SELECT m.group_id FROM memberships m WHERE m.user_id = ? AND m.member_flag <> 0))"
                          " ORDER BY right_value",
                          {qint64(userId), qint64(userId)}, &rows);
    if (FAILED(hr))
        return hr;
    // The built-in administrator holds every system right whatever the table
    // says (hasRight answers so too): the powers of two up to 2^30 that name
    // system rights, then the ten values 1025 to 1034.
    std::set<unsigned> values;
    // The set removes duplicates between the table and the built-in values and keeps the result in
    // ascending order.
    for (const Row &r : rows)
        values.insert(unsigned(r.value(0).toLongLong()));
    if (userId == kAdminUserId) {
        for (int bit = 0; bit <= 30; ++bit) {
            const unsigned value = 1u << bit;
            // The powers of two left out here are the ones that are no system rights;
            // kRightBlocked would take access away rather than give it. Bit 10 adds 1024, so the
            // loop below can start at 1025.
            if (value != 8 && value != 16 && value != 32 && value != 2048 && value != 4096 && value != kRightBlocked)
                values.insert(value);
        }
        for (unsigned value = 1025; value <= 1034; ++value)
            values.insert(value);
    }
    for (unsigned value : values)
        rights.AddTail(value);
    return S_OK;
}

HRESULT SpMgr::Impl::hasRight(long userId, unsigned right, bool &has)
{
    has = false;
    // Answered without a query, so the administrator keeps these rights even with an empty table,
    // and a row with kRightBlocked can't lock the account out through this call.
    if (userId == kAdminUserId) {
        has = right != kRightBlocked;
        return S_OK;
    }
    Rows rows;
    HRESULT hr = db->exec("SELECT 1 FROM agent_system_rights r WHERE r.right_value = ? AND"
                          " ((r.agent_kind = 1 AND r.agent_id = ?) OR (r.agent_kind = 2 AND r.agent_id IN"
                          " (SELECT m.group_id FROM memberships m WHERE m.user_id = ? AND m.member_flag <> 0)))"
                          " LIMIT 1",
                          {qint64(right), qint64(userId), qint64(userId)}, &rows);
    if (FAILED(hr))
        return hr;
    has = !rows.isEmpty();
    return S_OK;
}

// Returns 0 both for an unknown login and for a failed query. mhCreate stores that 0 as the bound
// user, and checkWrite reads it as nobody and refuses.
long SpMgr::Impl::userIdByLogin(const QString &login, bool activeOnly)
{
    Rows rows;
    if (FAILED(db->exec(activeOnly ? "SELECT id FROM users WHERE login_key = ? AND active <> 0"
                                   : "SELECT id FROM users WHERE login_key = ?",
                        {nameKey(login)}, &rows))
        || rows.isEmpty())
        return 0;
    return long(rows.first().value(0).toLongLong());
}

// Writes one history row through the connection's own database handle, so it joins a transaction
// the caller has open there, as the mail settings save relies on.
HRESULT SpMgr::Impl::addHistory(int objectKind, long objectId, const QString &name, int changeKind, long uid,
                                const QString &text, qint64 historyId, const QString *userName)
{
    qint64 id = historyId;
    // Zero asks for a fresh id; a caller that has already drawn one from the history counter
    // passes it in.
    if (id == 0) {
        HRESULT hr = nextId(*db, "history", id);
        if (FAILED(hr))
            return hr;
    }
    QString who;
    // A given name is stored as it is, even when empty, and spares the lookup. Otherwise the login
    // belonging to uid is used, or an empty name when no such user exists.
    if (userName) {
        who = *userName;
    } else {
        Rows rows;
        db->exec("SELECT login FROM users WHERE id = ?", {qint64(uid)}, &rows);
        who = rows.isEmpty() ? QString() : rows.first().value(0).toString();
    }
    return db->exec(
        "INSERT INTO history (id, object_kind, object_id, name, changed, change_kind, user_id, user_name,"
        " text) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {id, qint64(objectKind), qint64(objectId), name, nowOleDate(), qint64(changeKind), qint64(uid), who, text});
}

// Safe to call twice or on a manager that never connected: the session id is then empty and no
// statement is sent.
void SpMgr::Impl::endSession()
{
    if (!sessionId.isEmpty() && (catalogue || db))
        cat().exec("DELETE FROM sessions WHERE id = ?", {sessionId});
    sessionId.clear();
}

SpMgr::SpMgr() : m_impl(std::make_unique<Impl>()) {}

SpMgr::~SpMgr()
{
    std::lock_guard<std::recursive_mutex> g(m_impl->mutex);
    // The areas were built with a pointer to this manager, so they go while it is still whole. The
    // lock ends with this body, before m_impl and the mutex inside it are destroyed.
    m_impl->areas.clear();
    m_impl->endSession();
}

// Works on local handles until every check has passed, so a refused attempt leaves the manager
// unconnected and mhCreate can be called again. Once it has succeeded, a second call fails: a
// manager serves one connection for its lifetime.
HRESULT SpMgr::mhCreate(SpDbType type, const SpConnectInfo &info)
{
    ErrorSink::clear();
    Impl *d = m_impl.get();
    std::lock_guard<std::recursive_mutex> g(d->mutex);
    if (d->connected)
        return ErrorSink::fail(E_FAIL, QStringLiteral("The manager is already connected."));
    if (type != SpDbType_Database)
        return ErrorSink::fail(E_INVALIDARG, QStringLiteral("Unknown database type."));
    Location loc;
    if (!parseServer(info.moServer, loc))
        return ErrorSink::fail(E_INVALIDARG, QStringLiteral("The database server text is not valid."));
    // A server that refuses the data layer's own account is asked as the
    // SQL login's own role.
    loc.login = info.moLogin;
    loc.password = info.moPassword;
    const QString dbName = info.moDatabase;
    if (!isValidDatabaseName(dbName))
        return ErrorSink::fail(E_INVALIDARG, QStringLiteral("The database name is not valid."));

    QString error;
    std::unique_ptr<Db> cat;
    HRESULT hr = openCatalogue(loc, cat, &error);
    if (FAILED(hr))
        return ErrorSink::fail(hr, error);
    bool owner = false;
    // The name comparison ignores case, so any spelling of the catalogue's name leads to a
    // catalogue connection.
    const bool master = dbName.compare(QString::fromUtf16(kMasterDbName), Qt::CaseInsensitive) == 0;
    hr = checkLogin(*cat, info.moLogin, info.moPassword, dbName, owner);
    // Every login of the server may use the catalogue (as every login of a
    // server may use its master database); what it may do there is checked
    // by each catalogue call.
    if (master && hr == E_VONK_LOGIN_FAILED) {
        bool admin = false;
        hr = checkServerLogin(*cat, info.moLogin, info.moPassword, admin);
        owner = admin;
    }
    // This must stay ahead of the move below, as the error text is read from cat. A wrong login
    // gets the bare "Login failed." while other failures carry the database's own text.
    if (FAILED(hr))
        return ErrorSink::fail(hr, hr == E_VONK_LOGIN_FAILED ? QStringLiteral("Login failed.") : cat->lastError());

    std::unique_ptr<Db> db;
    if (master) {
        // The catalogue is the working database here. The move leaves cat empty, so d->catalogue
        // stays null and d->db is the only handle, which is why endSession tests for either one.
        db = std::move(cat);
    } else {
        hr = openDatabase(loc, dbName, false, db, &error);
        if (FAILED(hr))
            return ErrorSink::fail(hr, error);
        // A newer schema is refused and an equal one is completed; an older one is opened as it
        // stands, with no tables added here.
        const int version = vaultSchemaVersion(*db);
        if (version > kVaultSchemaVersion)
            return ErrorSink::fail(E_VONK_VERSION_MISMATCH,
                                   QStringLiteral("The database was made by a newer version."));
        // Tables added since the vault was made: without them its workflows
        // and other objects could not be read. A login that may not create
        // tables still logs in; the calls that need them report it.
        if (version == kVaultSchemaVersion)
            addMissingVaultTables(*db);
    }
    const QString user = info.moUser;
    // An empty user name turns on maintenance mode, which passes checkWrite without any right, so
    // on a vault it is accepted only from an owner's login.
    if (user.isEmpty() && !owner && !master)
        return ErrorSink::fail(E_VONK_LOGIN_FAILED, QStringLiteral("Login failed."));

    // From here on the connection counts as made. The handles have to be in place before the user
    // lookup, which reads d->db, and before the session insert, which goes through cat().
    d->loc = loc;
    d->db = std::move(db);
    d->catalogue = std::move(cat);
    d->info = info;
    d->isOwner = owner;
    d->isMaster = master;
    d->maintenance = user.isEmpty();
    // A "DOMAIN\" prefix is the caller's to strip; the bound user is looked up as given.
    d->boundUserId = (user.isEmpty() || master) ? 0 : d->userIdByLogin(user);
    d->connected = true;

    d->sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Set together with the row's first heartbeat, so ready() sends the next one only after a full
    // interval.
    d->lastBeatMs = QDateTime::currentMSecsSinceEpoch();
    d->cat().exec("INSERT INTO sessions (id, database_name, program, computer, os_user, pid, vault_user_id, started,"
                  " heartbeat, killed) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 0)",
                  {d->sessionId, dbName, programName(), QSysInfo::machineHostName(), qEnvironmentVariable("USER"),
                   qint64(::getpid()), qint64(d->boundUserId), nowOleDate(), nowOleDate()});
    return S_OK;
}

// Creates an area on first request and returns the same object from then on. The manager owns it,
// so callers must not delete the pointer or use it after the manager is gone. Null means a
// withheld or unknown id, or an area that is refused on a catalogue connection.
Sp *SpMgr::mpoGetProc(long spid)
{
    std::lock_guard<std::recursive_mutex> g(m_impl->mutex);
    // Tested before the cache, so withholding also hides an area that was created earlier; that
    // object stays alive for those who already hold it.
    if (m_impl->withheld.count(spid))
        return nullptr;
    auto it = m_impl->areas.find(spid);
    if (it != m_impl->areas.end())
        return it->second.get();
    std::unique_ptr<Sp> sp;
    switch (spid) {
    case SPID_SpSysInfo:
        sp = std::make_unique<SpSysInfo>(this);
        break;
    case SPID_SpUser:
        sp = std::make_unique<SpUser>(this);
        break;
    case SPID_SpUserMgr:
        sp = std::make_unique<SpUserMgr>(this);
        break;
    case SPID_SpUserGroup:
        sp = std::make_unique<SpUserGroup>(this);
        break;
    case SPID_SpSettings:
        sp = std::make_unique<SpSettings>(this);
        break;
    case SPID_SpMenu:
        sp = std::make_unique<SpMenu>(this);
        break;
    case SPID_SpLoginAudit:
        sp = std::make_unique<SpLoginAudit>(this);
        break;
    case SPID_SpArchive:
        sp = std::make_unique<SpArchive>(this);
        break;
    case SPID_SpProject:
        sp = std::make_unique<SpProject>(this);
        break;
    case SPID_SpSysFile:
        sp = std::make_unique<SpSysFile>(this);
        break;
    case SPID_SpDbReplicas:
        sp = std::make_unique<SpDbReplicas>(this);
        break;
    case SPID_SpWorkflow:
        sp = std::make_unique<SpWorkflow>(this);
        break;
    case SPID_SpUpdateVariableDefinition:
        sp = std::make_unique<SpUpdateVariableDefinition>(this);
        break;
    case SPID_SpRevGen:
        sp = std::make_unique<SpRevGen>(this);
        break;
    case SPID_SpDocType:
        sp = std::make_unique<SpDocType>(this);
        break;
    case SPID_SpTradewick:
        sp = std::make_unique<SpTradewick>(this);
        break;
    case SPID_SpTasks:
        sp = std::make_unique<SpTasks>(this);
        break;
    case SPID_SpAddIns:
        sp = std::make_unique<SpAddIns>(this);
        break;
    case SPID_SpHistory:
        sp = std::make_unique<SpHistory>(this);
        break;
    case SPID_SpDictionary:
        sp = std::make_unique<SpDictionary>(this);
        break;
    case SPID_SpSerialNo:
        sp = std::make_unique<SpSerialNo>(this);
        break;
    case SPID_SpCard:
        sp = std::make_unique<SpCard>(this);
        break;
    case SPID_SpPicklore:
        sp = std::make_unique<SpPicklore>(this);
        break;
    case SpTemplate::kSpid:
        // The areas with this test are refused on the catalogue; the others are created on either
        // kind of connection. A refusal is not cached.
        if (m_impl->isMaster)
            return nullptr;
        sp = std::make_unique<SpTemplate>(this);
        break;
    case SPID_SpFrostvault:
        sp = std::make_unique<SpFrostvault>(this);
        break;
    case SPID_SpWebServices:
        sp = std::make_unique<SpWebServices>(this);
        break;
    case SPID_SpColumns:
        if (m_impl->isMaster)
            return nullptr;
        sp = std::make_unique<SpColumns>(this);
        break;
    case SPID_SpItems:
        sp = std::make_unique<SpItems>(this);
        break;
    case SPID_SpMasterDb:
        // On a vault connection only the calls about that database answer
        // (its connected users, dropping it as a secondary copy).
        sp = std::make_unique<SpMasterDb>(this);
        break;
    case SPID_SpDocument:
        if (m_impl->isMaster)
            return nullptr;
        sp = std::make_unique<SpDocument>(this);
        break;
    case SPID_SpFileFmt:
        if (m_impl->isMaster)
            return nullptr;
        sp = std::make_unique<SpFileFmt>(this);
        break;
    case SPID_SpMessage:
        if (m_impl->isMaster)
            return nullptr;
        sp = std::make_unique<SpMessage>(this);
        break;
    case SPID_SpPlatformMigration:
        if (m_impl->isMaster)
            return nullptr;
        sp = std::make_unique<SpPlatformMigration>(this);
        break;
    default:
        return nullptr;
    }
    // Taken before the move, which leaves sp empty.
    Sp *raw = sp.get();
    m_impl->areas.emplace(spid, std::move(sp));
    return raw;
}

void SpMgr::mvWithholdProc(long spid)
{
    std::lock_guard<std::recursive_mutex> g(m_impl->mutex);
    m_impl->withheld.insert(spid);
}

// Replaces the origin that mhCreate recorded for this process, for a caller that connects on
// behalf of another program. Before mhCreate there is no row, and the call does nothing.
void SpMgr::mvSetSessionOrigin(const SpStr &program, const SpStr &computer, const SpStr &user, long processId)
{
    std::lock_guard<std::recursive_mutex> g(m_impl->mutex);
    if (m_impl->connected && !m_impl->sessionId.isEmpty())
        m_impl->cat().exec("UPDATE sessions SET program = ?, computer = ?, os_user = ?, pid = ? WHERE id = ?",
                           {QString(program), QString(computer), QString(user), qint64(processId), m_impl->sessionId});
}

// Lets a caller keep several calls together. The mutex is recursive, so the holding thread can
// still use the manager's methods, but each mvLock needs its own mvUnlock on the same thread.
void SpMgr::mvLock() { m_impl->mutex.lock(); }

void SpMgr::mvUnlock() { m_impl->mutex.unlock(); }

// Accepts three fixed texts, ignoring case and outer blanks, and ignores both flags: " COMMIT "
// commits, while "commit;" is refused. No lock is taken here because the methods it forwards to
// take their own.
HRESULT SpMgr::mhExecute(const SpStr &sql, bool, bool)
{
    ErrorSink::clear();
    const QString text = QString(sql).trimmed();
    if (text.compare(QLatin1String("Begin Transaction"), Qt::CaseInsensitive) == 0)
        return mhBeginTransaction();
    if (text.compare(QLatin1String("Commit"), Qt::CaseInsensitive) == 0)
        return mhCommitTransaction();
    if (text.compare(QLatin1String("Rollback"), Qt::CaseInsensitive) == 0)
        return mhRollbackTransaction();
    // No raw SQL passes through the data layer.
    return ErrorSink::fail(E_INVALIDARG, QStringLiteral("The statement is not supported."));
}

HRESULT SpMgr::mhBeginTransaction()
{
    ErrorSink::clear();
    std::lock_guard<std::recursive_mutex> g(m_impl->mutex);
    if (HRESULT hr = m_impl->ready(); FAILED(hr))
        return hr;
    return m_impl->db->begin();
}

HRESULT SpMgr::mhCommitTransaction()
{
    ErrorSink::clear();
    std::lock_guard<std::recursive_mutex> g(m_impl->mutex);
    if (HRESULT hr = m_impl->ready(); FAILED(hr))
        return hr;
    // A commit with no open transaction is E_FAIL and never reaches the database; the rollback
    // below follows the same rule.
    return m_impl->db->inTransaction() ? m_impl->db->commit() : E_FAIL;
}

HRESULT SpMgr::mhRollbackTransaction()
{
    ErrorSink::clear();
    std::lock_guard<std::recursive_mutex> g(m_impl->mutex);
    if (HRESULT hr = m_impl->ready(); FAILED(hr))
        return hr;
    return m_impl->db->inTransaction() ? m_impl->db->rollback() : E_FAIL;
}

long SpMgr::mlGetDbVersion()
{
    ErrorSink::clear();
    std::lock_guard<std::recursive_mutex> g(m_impl->mutex);
    // Zero stands for no version: not connected, session killed, or a catalogue connection, where
    // no vault version is read.
    if (FAILED(m_impl->ready()) || m_impl->isMaster)
        return 0;
    return long(m_impl->db->scalar("SELECT db_version FROM sysinfo WHERE id = 1").toLongLong());
}

bool SpMgr::mbGetConnectInfo(SpConnectInfo &out) const
{
    std::lock_guard<std::recursive_mutex> g(m_impl->mutex);
    if (!m_impl->connected)
        return false;
    // The copy is what mhCreate was given, password included. Without a connection, out is left as
    // it was.
    out = m_impl->info;
    return true;
}

HRESULT SpMgr::mhUpdateStoredProcedures(bool)
{
    ErrorSink::clear();
    std::lock_guard<std::recursive_mutex> g(m_impl->mutex);
    if (HRESULT hr = m_impl->ready(); FAILED(hr))
        return hr;
    if (m_impl->isMaster)
        return installCatalogueSchema(*m_impl->db);
    // Changing a vault's schema takes a maintenance connection or the built-in administrator;
    // other bound users are refused whatever rights they hold.
    if (!m_impl->maintenance && m_impl->boundUserId != kAdminUserId)
        return ErrorSink::fail(E_VONK_PERMISSION_DENIED, QStringLiteral("Permission denied."));
    HRESULT hr = installVaultSchema(*m_impl->db);
    return FAILED(hr) ? ErrorSink::fail(hr, m_impl->db->lastError()) : hr;
}

HRESULT SpMgr::mhGetServerVersion(SpStr &out)
{
    ErrorSink::clear();
    std::lock_guard<std::recursive_mutex> g(m_impl->mutex);
    if (HRESULT hr = m_impl->ready(); FAILED(hr))
        return hr;
    // SQLite has no server to ask, so the version of the library loaded in this process is
    // reported.
    if (m_impl->db->engine() == Engine::Sqlite) {
        out = QString::fromLatin1(sqlite3_libversion());
        return S_OK;
    }
    const QString v = m_impl->db->scalar("SHOW server_version").toString();
    // "15.4 (Debian ...)" → "15.4.0"
    QStringList parts = v.section(QLatin1Char(' '), 0, 0).split(QLatin1Char('.'));
    // Pads or cuts to exactly three parts: "16" becomes "16.0.0", and a fourth part would be
    // dropped.
    while (parts.size() < 3)
        parts.append(QStringLiteral("0"));
    out = parts.mid(0, 3).join(QLatin1Char('.'));
    return S_OK;
}

HRESULT SpMgr::mhCheckDatabaseAccess(const SpStr &dbName)
{
    ErrorSink::clear();
    std::lock_guard<std::recursive_mutex> g(m_impl->mutex);
    if (HRESULT hr = m_impl->ready(); FAILED(hr))
        return hr;
    // Compares names only and sends no query of its own about dbName: a connection has access to
    // the one database it was opened on, and any other name is refused even if it exists.
    return QString(dbName).compare(QString(m_impl->info.moDatabase), Qt::CaseInsensitive) == 0 ? S_OK
                                                                                               : E_VONK_DATABASE_ACCESS;
}
