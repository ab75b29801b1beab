/*
 * Does the server-level work behind vaults: it keeps the catalogue's rows on vaults, logins,
 * access and sessions, creates and drops vault databases, and fills new ones with tables and
 * default data. Rights are settled first, by requireOwner for work on one database, which falls
 * back on requireAdmin, or by requireAdmin directly. Work inside a vault database goes through
 * vaultDb, which keeps one open connection in m_cache; mhDropDatabase has to close it before the
 * drop. A few methods take a server text instead and work without this object's connection.
 */
#include "outside/querion/spmasterdb.h"

#include "outside/querion/catalogue.h"
#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/setupdata.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QFile>
#include <QSysInfo>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

using namespace querion;

// Holds one open vault database at a time; asking vaultDb for another name replaces it. After
// mhDropDatabase the name remains while db is null, so both must be tested before reuse.
struct SpMasterDb::Cache
{
    QString name;
    std::unique_ptr<Db> db;
};

namespace {

// Files larger than this are not default data.
constexpr qint64 kMaxDefaultDataBytes = 64 * 1024 * 1024;

// The default file extensions of a new vault with their flags.
const struct
{
    // Plain ASCII, since mhWriteVaultDefaults reads it with fromLatin1 and derives the lookup key
    // from it.
    const char *extension;
    long flags;
} kDefaultExtensions[] = {{"vmkdrw", 36}, {"vmkasm", 52}, {"vmkprt", 16}, {"drw", 0}, {"idw", 0},   {"prt", 52},
                          {"asm", 52},    {"frm", 52},    {"par", 52},    {"dft", 0}, {"easm", 36}, {"eprt", 36},
                          {"ipj", 0},     {"ipt", 16},    {"iam", 16},    {"ipn", 0}, {"dwg", 16},  {"dxf", 16}};

// The tokens of one statement: words (upper-cased), quoted names and texts
// (kept whole, so nothing inside them counts), numbers and single marks.
// False for what no setup statement holds: comments and unclosed quotes.
bool setupTokens(const QString &text, QStringList &tokens)
{
    // For example, create table "a b" (id int) gives the seven tokens CREATE, TABLE, "a b", (, ID,
    // INT and ).
    tokens.clear();
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c.isLetter() || c == QLatin1Char('_')) {
            const qsizetype start = i;
            while (i < n && (text.at(i).isLetterOrNumber() || text.at(i) == QLatin1Char('_')))
                ++i;
            // Upper case lets isSetupStatement compare keywords directly. The tokens serve the
            // check alone; what mhRunSetupBatch executes is the batch as it was given.
            tokens << text.mid(start, i - start).toUpper();
        } else if (c.isDigit()) {
            // Only digits and dots belong to a number, so 1.5 is one token while 2e3 becomes 2 and
            // E3.
            const qsizetype start = i;
            while (i < n && (text.at(i).isDigit() || text.at(i) == QLatin1Char('.')))
                ++i;
            tokens << text.mid(start, i - start);
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            // The token starts at the opening mark and keeps it, so a quoted "SELECT" never equals
            // the keyword SELECT.
            const qsizetype start = i++;
            for (;;) {
                // The text ended before the closing mark came.
                if (i >= n)
                    return false;
                if (text.at(i) == close) {
                    // A doubled quote stands for itself.
                    if (close != QLatin1Char(']') && i + 1 < n && text.at(i + 1) == close) {
                        // In 'it''s' the inner pair is stepped over and the whole stays one token.
                        // Brackets have no such pair: [a]] ends at the first ] and the second
                        // becomes a mark of its own.
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            tokens << text.mid(start, i - start);
        } else if ((c == QLatin1Char('-') && i + 1 < n && text.at(i + 1) == QLatin1Char('-'))
                   || (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*'))) {
            // A single - or / does not come here; it becomes a mark in the branch below.
            return false;
        } else {
            // Each other character is a token of its own, which is why brackets, dots and
            // semicolons can be compared as whole tokens later.
            tokens << QString(c);
            ++i;
        }
    }
    return true;
}

bool isNameToken(const QString &t)
{
    // Texts in single quotes, numbers and marks are no names. Keywords are not told apart from
    // names, so a word such as TABLE passes here too.
    return !t.isEmpty()
        && (t.at(0).isLetter() || t.at(0) == QLatin1Char('_') || t.at(0) == QLatin1Char('"')
            || t.at(0) == QLatin1Char('['));
}

// Whether a batch is one statement of the two forms a vault's set-up script
// may hold: CREATE TABLE name (definitions) and CREATE [UNIQUE] INDEX name ON
// table (columns), each optionally with IF NOT EXISTS and schema-qualified
// names. The statement is read as tokens, so a form that only starts like
// one (CREATE TABLE t AS SELECT ..., a second statement after a ';', a
// query inside the definitions) is refused.
bool isSetupStatement(const QString &batch)
{
    QStringList t;
    if (!setupTokens(batch, t))
        return false;
    // Semicolons at the end are harmless to the form and dropped; one that stands earlier stays
    // and makes a later test fail.
    while (!t.isEmpty() && t.last() == QLatin1String(";"))
        t.removeLast();
    qsizetype i = 0;
    // Moves on only when the word matches. A false leaves the position alone, so optional words
    // can simply be tried.
    const auto take = [&t, &i](const char *word) {
        if (i < t.size() && t.at(i) == QLatin1String(word)) {
            ++i;
            return true;
        }
        return false;
    };
    // Takes one name or a qualified pair: main.t uses up three tokens. Of a.b.c only a.b is taken,
    // and the leftover dot then fails whatever is expected next.
    const auto name = [&t, &i]() {
        if (i >= t.size() || !isNameToken(t.at(i)))
            return false;
        ++i;
        if (i + 1 < t.size() && t.at(i) == QLatin1String(".") && isNameToken(t.at(i + 1)))
            i += 2;
        return true;
    };
    // A parenthesised list to its matching close, holding no second
    // statement and no query.
    const auto list = [&t, &i]() {
        if (i >= t.size() || t.at(i) != QLatin1String("("))
            return false;
        // For (a INT, b INT CHECK (b > 0)) the depth runs 1, 2, 1, 0, and the list ends at the
        // last bracket.
        int depth = 0;
        for (; i < t.size(); ++i) {
            // A closing bracket that leaves the depth above 0 has already been counted by its
            // condition; it then matches none of the remaining tests and the loop goes on.
            const QString &tok = t.at(i);
            if (tok == QLatin1String("("))
                ++depth;
            else if (tok == QLatin1String(")") && --depth == 0) {
                ++i;
                return true;
            } else if (tok == QLatin1String(";") || tok == QLatin1String("SELECT") || tok == QLatin1String("WITH")
                       || tok == QLatin1String("VALUES"))
                return false;
        }
        // The tokens ran out before the outermost bracket was closed.
        return false;
    };
    if (!take("CREATE"))
        return false;
    if (take("TABLE")) {
        // Once IF is taken, NOT EXISTS has to follow, so an unquoted table name IF is refused.
        if (take("IF") && !(take("NOT") && take("EXISTS")))
            return false;
        if (!name() || !list())
            return false;
        // SQLite's one table option.
        if (take("WITHOUT") && !take("ROWID"))
            return false;
        // Nothing may be left over. For CREATE TABLE t (a INT) x there are 8 tokens and i stops at
        // 7, so the batch is refused.
        return i == t.size();
    }
    // The result is ignored on purpose, because the word is optional.
    take("UNIQUE");
    if (!take("INDEX"))
        return false;
    if (take("IF") && !(take("NOT") && take("EXISTS")))
        return false;
    if (!name() || !take("ON") || !name() || !list())
        return false;
    // A condition after the column list, as in an index with WHERE, leaves tokens over and is
    // refused.
    return i == t.size();
}

// The comparison ignores case, so no other spelling of the catalogue's name gets past the checks
// that keep it from being treated as a vault.
bool isMaster(const QString &name) { return name.compare(QString::fromUtf16(kMasterDbName), Qt::CaseInsensitive) == 0; }

} // namespace

// Closes the cached vault database too, as Cache owns it. The delete has to stand after the
// definition of Cache, because it needs the complete type.
SpMasterDb::~SpMasterDb() { delete m_cache; }

const char16_t *SpMasterDb::mzpcGetMasterDbName() { return kMasterDbName; }

// Passes a login whose database_access row has is_owner set. Without such a row the value reads as
// 0 and requireAdmin decides, so the error a caller sees is the one about administrative rights.
// The login is folded with nameKey, but the database name must match as written.
HRESULT SpMasterDb::requireOwner(const QString &dbName)
{
    SpMgr::Impl *d = m_mgr->impl();
    const QVariant owner =
        d->cat().scalar("SELECT is_owner FROM database_access WHERE login_key = ? AND database_name = ?",
                        {nameKey(QString(d->info.moLogin)), dbName});
    if (owner.toLongLong() != 0)
        return S_OK;
    return requireAdmin();
}

namespace {

// An embedded data folder has no server of its own: its catalogue and
// databases are files of the account that made them, which can do anything
// with them anyway. A login of that account, checked by its password, has
// the server-level rights there; no further administrator login exists to
// ask for.
bool ownsEmbeddedCatalogue(const Location &loc)
{
    // On other engines the files say nothing about the login, so the logins table alone decides.
    if (loc.engine != Engine::Sqlite)
        return false;
    struct stat st
    {
    };
    const QByteArray path = QFile::encodeName(sqlitePath(loc, QString::fromUtf16(kMasterDbName)));
    // A catalogue file that cannot be examined counts as not owned. The effective user id is
    // compared, the same test that mhIsDatabaseFileOwner makes.
    return ::stat(path.constData(), &st) == 0 && st.st_uid == ::geteuid();
}

} // namespace

HRESULT SpMasterDb::requireAdmin()
{
    // Owning the catalogue database (the role a vault's login gets there) is
    // not enough: server-level work needs a catalogue administrator.
    SpMgr::Impl *d = m_mgr->impl();
    // isMaster is tested first, so a connection to a vault's own database is refused whoever the
    // login is. File ownership comes next, and only then is the logins table asked.
    const bool admin = d->isMaster
        && (ownsEmbeddedCatalogue(d->loc)
            || d->cat()
                    .scalar("SELECT is_admin FROM logins WHERE name_key = ?", {nameKey(QString(d->info.moLogin))})
                    .toLongLong()
                != 0);
    if (!admin)
        return mhFail(E_VONK_PERMISSION_DENIED,
                      QStringLiteral("The login has no administrative rights on the server."));
    return S_OK;
}

// The pointer handed out still belongs to the cache. It holds until vaultDb is called with another
// name or mhDropDatabase drops the database, so callers must not keep or delete it.
HRESULT SpMasterDb::vaultDb(const QString &dbName, Db *&out)
{
    out = nullptr;
    SpMgr::Impl *d = m_mgr->impl();
    // The catalogue is refused here, which keeps set-up batches, queries and default data out of
    // it.
    if (!isValidDatabaseName(dbName) || isMaster(dbName))
        return mhFail(E_INVALIDARG, QStringLiteral("The database name is not valid."));
    // The names are compared exactly, so another spelling in upper or lower case opens a new
    // connection and replaces this one.
    if (m_cache && m_cache->name == dbName && m_cache->db) {
        out = m_cache->db.get();
        return S_OK;
    }
    std::unique_ptr<Db> db;
    QString error;
    // The new database is opened before the cache is touched; if that fails, the connection cached
    // so far stays usable.
    HRESULT hr = openDatabase(d->loc, dbName, false, db, &error);
    if (FAILED(hr))
        return mhFail(hr, error);
    if (!m_cache)
        m_cache = new Cache;
    m_cache->name = dbName;
    // The assignment closes the database that was cached before.
    m_cache->db = std::move(db);
    out = m_cache->db.get();
    return S_OK;
}

HRESULT SpMasterDb::mhAddVault(const SpStr &vaultName, const SpStr &dbName, long engineEdition)
{
    QN_ENTER(d);
    if (!d->isMaster)
        return mhFail(E_INVALIDARG, QStringLiteral("The connection is not one to the catalogue."));
    if (!isValidDatabaseName(dbName))
        return mhFail(E_INVALIDARG, QStringLiteral("The database name is not valid."));
    // requireOwner has already set the error, so its result is passed on unchanged.
    if (HRESULT r = requireOwner(dbName); FAILED(r))
        return r;
    HRESULT hr = registerVault(d->cat(), vaultName, dbName, int(engineEdition));
    return FAILED(hr) ? mhFail(hr, d->cat().lastError()) : S_OK;
}

HRESULT SpMasterDb::mhRemoveVault(const SpStr &dbName)
{
    QN_ENTER(d);
    if (!d->isMaster)
        return mhFail(E_INVALIDARG, QStringLiteral("The connection is not one to the catalogue."));
    if (HRESULT r = requireOwner(dbName); FAILED(r))
        return r;
    // The row is only marked. mhGetDatabases then skips the vault, while mhUndoRemoveVault can
    // still read its engine edition.
    HRESULT hr = d->cat().exec("UPDATE vaults SET removed = 1 WHERE database_name = ?", {QString(dbName)});
    return FAILED(hr) ? mhFail(hr, d->cat().lastError()) : S_OK;
}

HRESULT SpMasterDb::mhUndoRemoveVault(const SpStr &vaultName, const SpStr &dbName)
{
    QN_ENTER(d);
    if (!d->isMaster)
        return mhFail(E_INVALIDARG, QStringLiteral("The connection is not one to the catalogue."));
    if (!isValidDatabaseName(dbName))
        return mhFail(E_INVALIDARG, QStringLiteral("The database name is not valid."));
    if (HRESULT r = requireOwner(dbName); FAILED(r))
        return r;
    // The row of the removal keeps its engine edition; a vault whose row is
    // gone is registered anew.
    const QVariant edition =
        d->cat().scalar("SELECT engine_edition FROM vaults WHERE database_name = ?", {QString(dbName)});
    // The fallback 3 is the same value that mhGetEngineEdition reports, so the two should change
    // together.
    HRESULT hr = registerVault(d->cat(), vaultName, dbName, edition.isValid() ? int(edition.toLongLong()) : 3);
    return FAILED(hr) ? mhFail(hr, d->cat().lastError()) : S_OK;
}

HRESULT SpMasterDb::mhGetDatabseUsers(const SpStr &dbName, Lst<DbUser> &users)
{
    QN_ENTER(d);
    users.RemoveAll();
    const QString name = dbName;
    // On a catalogue connection the login needs rights on the database asked about; on a vault
    // connection the database must be the connection's own, and no further right is asked.
    if (d->isMaster) {
        if (HRESULT r = requireOwner(name); FAILED(r))
            return r;
    } else if (name.compare(QString(d->info.moDatabase), Qt::CaseInsensitive) != 0) {
        return mhFail(E_VONK_PERMISSION_DENIED, QStringLiteral("Only the connection's own database may be asked."));
    }
    // Live sessions only: ended by an administrator or silent for longer
    // than the expiry, a session holds nothing.
    const double fresh = nowOleDate() - double(kSessionExpirySeconds) / 86400.0;
    Rows rows;
    HRESULT hr = d->cat().exec("SELECT program, computer, os_user, pid FROM sessions WHERE database_name = ?"
                               " AND killed = 0 AND heartbeat > ? ORDER BY started, id",
                               {name, fresh}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->cat().lastError());
    const QString computer = QSysInfo::machineHostName();
    const qint64 pid = qint64(::getpid());
    for (const Row &r : rows) {
        // Leaves out the caller's own process. Computer and process id must both match, since
        // another machine may use the same process id. mhDropDatabase applies the same rule in
        // SQL, and the two should stay alike.
        if (r.value(1).toString() == computer && r.value(3).toLongLong() == pid)
            continue;
        DbUser user;
        user.moProgram = r.value(0).toString();
        user.moComputer = r.value(1).toString();
        user.moUser = r.value(2).toString();
        user.mlProcessId = long(r.value(3).toLongLong());
        users.AddTail(user);
    }
    return S_OK;
}

HRESULT SpMasterDb::mhDropSecondaryDatabase(const SpStr &dbName)
{
    QN_ENTER(d);
    const QString name = dbName;
    // The copy is the database this connection is made to, by its owner.
    if (d->isMaster || name.compare(QString(d->info.moDatabase), Qt::CaseInsensitive) != 0)
        return mhFail(E_INVALIDARG, QStringLiteral("The connection is not one to that database."));
    if (!d->isOwner)
        return mhFail(E_VONK_PERMISSION_DENIED, QStringLiteral("Only the database's owner may drop it."));
    // The connection's own session is left out by its id; all others on this database are marked
    // as ended before the drop.
    d->cat().exec("UPDATE sessions SET killed = 1 WHERE database_name = ? AND id <> ?", {name, d->sessionId});
    // The drop comes after this connection is closed, because an open one would hold the database.
    // From here on the manager counts as not connected, even if the drop fails.
    d->db.reset();
    d->connected = false;
    HRESULT hr = dropDatabase(d->loc, name);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("The database could not be removed."));
    // The catalogue rows go only after the drop has succeeded, so a database that could not be
    // removed stays registered.
    d->cat().exec("DELETE FROM database_access WHERE database_name = ?", {name});
    d->cat().exec("DELETE FROM vaults WHERE database_name = ?", {name});
    return S_OK;
}

HRESULT SpMasterDb::mhCleanUpDatabaseReplication(const SpStr &dbName)
{
    QN_ENTER(d);
    if (!d->isMaster)
        return mhFail(E_INVALIDARG, QStringLiteral("The connection is not one to the catalogue."));
    if (HRESULT r = requireOwner(dbName); FAILED(r))
        return r;
    // Only the catalogue's record of the secondaries goes; no database is opened or dropped here.
    HRESULT hr = d->cat().exec("DELETE FROM secondaries WHERE database_name = ?", {QString(dbName)});
    return FAILED(hr) ? mhFail(hr, d->cat().lastError()) : S_OK;
}

HRESULT SpMasterDb::mhCleanUpLoginLogSQLJob(const SpStr &)
{
    QN_ENTER(d);
    return S_OK;
}

bool SpMasterDb::mbServerHasLogins(const SpStr &server)
{
    Location loc;
    // A server text that cannot be parsed gives false as well, so false alone does not prove an
    // embedded data folder.
    return parseServer(server, loc) && loc.engine == Engine::Postgres;
}

// Needs no connection and sets no error text. S_OK means the file belongs to the running account
// and S_FALSE that it belongs to another; both count as success, so callers must compare with
// S_OK.
HRESULT SpMasterDb::mhIsDatabaseFileOwner(const SpStr &server, const SpStr &dbName)
{
    Location loc;
    if (!parseServer(server, loc) || loc.engine != Engine::Sqlite || !isValidDatabaseName(dbName))
        return E_INVALIDARG;
    const QByteArray path = QFile::encodeName(sqlitePath(loc, dbName));
    struct stat st
    {
    };
    if (::stat(path.constData(), &st) != 0)
        return E_VONK_DATABASE_ACCESS;
    return st.st_uid == ::geteuid() ? S_OK : S_FALSE;
}

HRESULT SpMasterDb::mhCheckLogin(const SpStr &server, const SpStr &login, const SpStr &password, bool &isAdmin)
{
    // Uses no QN_ENTER, as it works on a catalogue it opens itself, and so clears the last error
    // by hand.
    mvClearError();
    isAdmin = false;
    Location loc;
    if (!parseServer(server, loc))
        return mhFail(E_INVALIDARG, QStringLiteral("The database server text is not valid."));
    loc.login = login;
    loc.password = password;
    std::unique_ptr<Db> cat;
    QString error;
    HRESULT hr = openCatalogue(loc, cat, &error);
    if (FAILED(hr))
        return mhFail(hr, error);
    // Opening the catalogue comes first, since the login is checked against it. A wrong login gets
    // its own text; for other failures the database's message is passed on.
    hr = checkServerLogin(*cat, login, password, isAdmin);
    if (hr == E_VONK_LOGIN_FAILED)
        return mhFail(hr, QStringLiteral("Login failed."));
    if (FAILED(hr))
        return mhFail(hr, cat->lastError());
    // This has to stay behind the login check: owning the files raises an accepted login to
    // administrator but never stands in for the password.
    isAdmin = isAdmin || ownsEmbeddedCatalogue(loc);
    return S_OK;
}

HRESULT SpMasterDb::mhGetServerAccount(const SpStr &server, SpStr &login, bool &isAdmin)
{
    mvClearError();
    login = SpStr();
    isAdmin = false;
    Location loc;
    // Only a server with roles of its own can answer; an embedded folder has none.
    if (!parseServer(server, loc) || loc.engine != Engine::Postgres)
        return mhFail(E_INVALIDARG, QStringLiteral("The database server has no account of the data layer's own."));
    std::unique_ptr<Db> cat;
    QString error;
    HRESULT hr = openCatalogue(loc, cat, &error);
    if (FAILED(hr))
        return mhFail(hr, error);
    Rows rows;
    // No login is put into loc, so current_user is the role the data layer itself connects with.
    // Being a superuser or having the right to create databases counts as administrator here.
    hr = cat->exec("SELECT rolname, rolsuper OR rolcreatedb FROM pg_roles WHERE rolname = current_user", {}, &rows);
    // An empty result carries no failure code of its own, so one is supplied.
    if (FAILED(hr) || rows.isEmpty())
        return mhFail(FAILED(hr) ? hr : E_VONK_DATABASE_ACCESS, cat->lastError());
    login = rows.first().value(0).toString();
    isAdmin = rows.first().value(1).toLongLong() != 0;
    return S_OK;
}

HRESULT SpMasterDb::mhIsServerAdmin(const SpStr &login, bool &isAdmin)
{
    QN_ENTER(d);
    isAdmin = false;
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    Rows rows;
    HRESULT hr = d->cat().exec("SELECT is_admin FROM logins WHERE name_key = ?", {nameKey(login)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->cat().lastError());
    // A login without a row is answered with false and S_OK, not with an error. Only the stored
    // flag counts here, not the ownership of files that requireAdmin also accepts.
    isAdmin = !rows.isEmpty() && rows.first().value(0).toLongLong() != 0;
    return S_OK;
}

HRESULT SpMasterDb::mhDatabaseExists(const SpStr &name)
{
    QN_ENTER(d);
    // A name that could not be a database is answered as not existing, not as an error.
    if (!isValidDatabaseName(name))
        return S_FALSE;
    // The catalogue's own name is answered without a lookup. The || binds before the ?:, so either
    // test gives S_OK.
    return isMaster(name) || databaseExists(d->loc, name) ? S_OK : S_FALSE;
}

HRESULT SpMasterDb::mhGetDatabases(QStringList &names)
{
    QN_ENTER(d);
    names.clear();
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    Rows rows;
    // COALESCE makes a NULL in removed count as not removed.
    HRESULT hr = d->cat().exec("SELECT database_name FROM vaults WHERE COALESCE(removed, 0) = 0"
                               " ORDER BY database_name",
                               {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->cat().lastError());
    names.append(QString::fromUtf16(kMasterDbName));
    // A vault can be registered while its database is gone; such rows are skipped, so each name
    // returned had a database when it was looked up.
    for (const Row &r : rows)
        if (databaseExists(d->loc, r.value(0).toString()))
            names.append(r.value(0).toString());
    return S_OK;
}

HRESULT SpMasterDb::mhCreateVaultDatabase(const SpStr &name, const SpStr &ownerLogin)
{
    QN_ENTER(d);
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    if (!isValidDatabaseName(name) || isMaster(name))
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("The database name is not valid."));
    // Tested before the open below, which is asked to create the database and should not meet an
    // existing one.
    if (databaseExists(d->loc, name))
        return mhFail(E_VONK_NAME_ALREADY_EXISTS, QStringLiteral("A database with that name already exists."));
    std::unique_ptr<Db> db;
    QString error;
    HRESULT hr = openDatabase(d->loc, name, true, db, &error);
    if (FAILED(hr))
        return mhFail(hr, error);
    // The connection was needed only to create the database; vaultDb opens its own when the set-up
    // goes on.
    db.reset();
    // The grant is what lets this login pass requireOwner for the new database afterwards, for
    // example in mhAddVault.
    hr = grantDatabase(d->cat(), ownerLogin, name, true);
    return FAILED(hr) ? mhFail(hr, d->cat().lastError()) : S_OK;
}

HRESULT SpMasterDb::mhDropDatabase(const SpStr &name, bool killUsers)
{
    QN_ENTER(d);
    if (!isValidDatabaseName(name) || isMaster(name))
        return mhFail(E_INVALIDARG, QStringLiteral("The database name is not valid."));
    // As on a database server, the database's owner may drop it.
    if (HRESULT hr = requireOwner(name); FAILED(hr))
        return hr;
    const QString dbName = name;
    if (!killUsers) {
        // The connections of other processes hold the database (the ones
        // mhGetDatabseUsers lists); the caller's own it ends itself.
        const double fresh = nowOleDate() - double(kSessionExpirySeconds) / 86400.0;
        // Counts live sessions of other processes. A session on another computer counts even if
        // its process id equals the caller's, because NOT applies to the pair.
        const QVariant live = d->cat().scalar("SELECT COUNT(*) FROM sessions WHERE database_name = ? AND killed = 0"
                                              " AND heartbeat > ? AND NOT (computer = ? AND pid = ?)",
                                              {dbName, fresh, QSysInfo::machineHostName(), qint64(::getpid())});
        if (live.toLongLong() > 0)
            return mhFail(E_VONK_LOCKED, QStringLiteral("The database is in use."));
    }
    d->cat().exec("UPDATE sessions SET killed = 1 WHERE database_name = ? AND id <> ?", {dbName, d->sessionId});
    // The cached connection would hold the database during the drop. Only db is reset and the name
    // stays, which is why vaultDb tests both.
    if (m_cache && m_cache->name == dbName)
        m_cache->db.reset();
    HRESULT hr = dropDatabase(d->loc, dbName);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("The database could not be removed."));
    // As these rows go only after a successful drop, a failed one leaves access, registration and
    // secondaries in place for another try.
    d->cat().exec("DELETE FROM database_access WHERE database_name = ?", {dbName});
    d->cat().exec("DELETE FROM vaults WHERE database_name = ?", {dbName});
    d->cat().exec("DELETE FROM secondaries WHERE database_name = ?", {dbName});
    return S_OK;
}

HRESULT SpMasterDb::mhCreateLogin(const SpStr &login, const SpStr &password)
{
    QN_ENTER(d);
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    HRESULT hr = createLogin(d->cat(), login, password, false);
    return FAILED(hr) ? mhFail(hr, d->cat().lastError()) : S_OK;
}

HRESULT SpMasterDb::mhGetDatabaseAccess(const SpStr &dbName, const SpStr &login, bool &isUser, bool &isOwner)
{
    QN_ENTER(d);
    isUser = isOwner = false;
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    Rows rows;
    HRESULT hr = d->cat().exec("SELECT is_owner FROM database_access WHERE login_key = ? AND database_name = ?",
                               {nameKey(login), QString(dbName)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->cat().lastError());
    // A row makes the login a user and its flag makes it an owner, so isOwner is never true
    // without isUser.
    isUser = !rows.isEmpty();
    isOwner = isUser && rows.first().value(0).toLongLong() != 0;
    return S_OK;
}

HRESULT SpMasterDb::mhAddDatabaseUser(const SpStr &dbName, const SpStr &login)
{
    QN_ENTER(d);
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    // An existing row is left alone, so adding a login that already owns the database does not
    // take its ownership away.
    HRESULT hr = d->cat().exec("INSERT INTO database_access (login_key, database_name, is_owner) VALUES (?, ?, 0)"
                               " ON CONFLICT (login_key, database_name) DO NOTHING",
                               {nameKey(login), QString(dbName)});
    return FAILED(hr) ? mhFail(hr, d->cat().lastError()) : S_OK;
}

HRESULT SpMasterDb::mhDropDatabaseUser(const SpStr &dbName, const SpStr &login)
{
    QN_ENTER(d);
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    // Removes the whole row, and with it any ownership; mhRevokeDatabaseOwner clears the flag
    // only.
    HRESULT hr = d->cat().exec("DELETE FROM database_access WHERE login_key = ? AND database_name = ?",
                               {nameKey(login), QString(dbName)});
    return FAILED(hr) ? mhFail(hr, d->cat().lastError()) : S_OK;
}

HRESULT SpMasterDb::mhGrantDatabaseOwner(const SpStr &dbName, const SpStr &login)
{
    QN_ENTER(d);
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    HRESULT hr = grantDatabase(d->cat(), login, dbName, true);
    return FAILED(hr) ? mhFail(hr, d->cat().lastError()) : S_OK;
}

HRESULT SpMasterDb::mhRevokeDatabaseOwner(const SpStr &dbName, const SpStr &login)
{
    QN_ENTER(d);
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    // The row stays, so the login remains a plain user of the database.
    HRESULT hr = d->cat().exec("UPDATE database_access SET is_owner = 0 WHERE login_key = ? AND database_name = ?",
                               {nameKey(login), QString(dbName)});
    return FAILED(hr) ? mhFail(hr, d->cat().lastError()) : S_OK;
}

HRESULT SpMasterDb::mhGetEngineEdition(long &edition)
{
    QN_ENTER(d);
    edition = 3;
    return S_OK;
}

HRESULT SpMasterDb::mhRunSetupBatch(const SpStr &dbName, const SpStr &batch)
{
    QN_ENTER(d);
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    // The batch is judged before the vault database is opened, so a refused one touches nothing.
    if (!isSetupStatement(batch))
        return mhFail(E_INVALIDARG, QStringLiteral("Only statements that create tables and indexes may run here."));
    Db *db = nullptr;
    if (HRESULT hr = vaultDb(dbName, db); FAILED(hr))
        return hr;
    // The bytes need a variable of their own, because constData points into them and must stay
    // valid during exec.
    const QByteArray sql = QString(batch).toUtf8();
    HRESULT hr = db->exec(sql.constData());
    return FAILED(hr) ? mhFail(hr, db->lastError()) : S_OK;
}

HRESULT SpMasterDb::mhQuery(const SpStr &dbName, const SpStr &sql, QList<QVariantList> &rows, QStringList *columns)
{
    QN_ENTER(d);
    rows.clear();
    if (columns)
        columns->clear();
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    const QString text = QString(sql).trimmed();
    // The semicolon test does not look at quotes, so a query with ';' inside a text is refused
    // too, as is one that begins with WITH.
    if (!text.startsWith(QLatin1String("select"), Qt::CaseInsensitive) || text.contains(QLatin1Char(';')))
        return mhFail(E_INVALIDARG, QStringLiteral("Only one select query may run here."));
    Db *db = nullptr;
    if (HRESULT hr = vaultDb(dbName, db); FAILED(hr))
        return hr;
    // Whatever the query does is rolled back.
    HRESULT hr = db->begin();
    if (FAILED(hr))
        return mhFail(hr, db->lastError());
    const QByteArray bytes = text.toUtf8();
    hr = db->exec(bytes.constData(), {}, &rows);
    // The names come from the statement just run (the backend keeps it
    // prepared), so nothing of the text is run twice.
    if (SUCCEEDED(hr) && columns)
        hr = db->columnNames(bytes.constData(), *columns);
    // The message is fetched before the rollback, which is a database action itself and could
    // replace it.
    const QString error = db->lastError();
    db->rollback();
    return FAILED(hr) ? mhFail(hr, error) : S_OK;
}

HRESULT SpMasterDb::mhGetColumnCount(const SpStr &dbName, const SpStr &table, long &count)
{
    QN_ENTER(d);
    count = 0;
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    // A table name cannot be passed as a parameter in an INSERT, so mhLoadDefaultData relies on
    // this test before it puts the name into its SQL.
    if (!isDefaultDataTable(table))
        return mhFail(E_INVALIDARG, QStringLiteral("The table is not one of the default-data tables."));
    Db *db = nullptr;
    if (HRESULT hr = vaultDb(dbName, db); FAILED(hr))
        return hr;
    Rows rows;
    // Each backend describes its tables in its own way; on the server engine only the schema
    // public is looked at.
    HRESULT hr = db->engine() == Engine::Sqlite
        ? db->exec("SELECT COUNT(*) FROM pragma_table_info(?)", {QString(table)}, &rows)
        : db->exec("SELECT COUNT(*) FROM information_schema.columns WHERE table_schema = 'public'"
                   " AND table_name = ?",
                   {QString(table)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, db->lastError());
    // A table that does not exist gives 0 here and S_OK; mhLoadDefaultData turns the 0 into an
    // error.
    count = rows.isEmpty() ? 0 : long(rows.first().value(0).toLongLong());
    return S_OK;
}

namespace {

// Names the first character of text that a text value cannot hold as it
// stands (empty when there is none).
QString unstorableCharacter(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A proper pair is one character in two units and is stepped over whole: D83D DE00 moves i
        // by 2.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        // Pairs are gone by now, so this is a high half without its low one or a low half that
        // stands alone.
        if (c.isSurrogate())
            return QStringLiteral("an unpaired surrogate half");
        if (c.unicode() == 0)
            return QStringLiteral("a NUL character");
        if (c.unicode() == 0xFEFF || c.unicode() == 0xFFFE)
            return QStringLiteral("a byte order mark");
    }
    return {};
}

} // namespace

HRESULT SpMasterDb::mhLoadDefaultData(const SpStr &dbName, const SpStr &path, const SpStr &table,
                                      const SpStr &separator, const SpStr &terminator, long &rowCount)
{
    QN_ENTER(d);
    rowCount = 0;
    long columns = 0;
    // This call also checks the administrator right and the table name, so it must stay ahead of
    // everything that uses them.
    if (HRESULT hr = mhGetColumnCount(dbName, table, columns); FAILED(hr))
        return hr;
    if (columns <= 0)
        return mhFail(E_VONK_INVALID_FILE, QStringLiteral("The table \"%1\" has no columns.").arg(QString(table)));
    const QString sep = separator;
    const QString term = terminator;
    if (sep.isEmpty() || term.isEmpty())
        return mhFail(E_INVALIDARG, QStringLiteral("The separators must not be empty."));

    QFile file(path);
    // The Win32 code 2, file not found, is returned for any reason the file could not be opened.
    if (!file.open(QIODevice::ReadOnly))
        return mhFail(HRESULT_FROM_WIN32(2), QStringLiteral("Cannot open the file \"%1\".").arg(QString(path)));
    // Tested before readAll, so an oversized file is never taken into memory.
    if (file.size() > kMaxDefaultDataBytes)
        return mhFail(E_VONK_INVALID_FILE, QStringLiteral("The file \"%1\" is too large.").arg(QString(path)));
    QByteArray bytes = file.readAll();
    // The little-endian byte order mark is optional: text without it is read in the same way.
    if (bytes.startsWith("\xFF\xFE"))
        bytes.remove(0, 2);
    // UTF-16 units take two bytes each, so an odd count cannot be whole text.
    if (bytes.size() % 2 != 0)
        return mhFail(E_VONK_INVALID_FILE, QStringLiteral("The file \"%1\" is not UTF-16 text.").arg(QString(path)));
    // A file that ends with the terminator yields an empty last piece, which is dropped. Only that
    // one goes: with "|" as terminator, "a||b|" still gives the rows a, an empty one and b.
    QStringList lines = hs::fromUtf16Le(bytes).split(term);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return mhFail(E_VONK_INVALID_FILE, QStringLiteral("The file \"%1\" holds no rows.").arg(QString(path)));
    // Text the database cannot keep as it stands is refused before anything
    // is written: a NUL ends text on both backends, an unpaired surrogate
    // half is no character at all, and a byte order mark inside the text
    // would be dropped or kept depending on where it stands.
    for (qsizetype row = 0; row < lines.size(); ++row) {
        // Rows are counted from 1 in the message, hence row + 1 below.
        if (const QString what = unstorableCharacter(lines.at(row)); !what.isEmpty())
            return mhFail(E_VONK_INVALID_FILE,
                          QStringLiteral("Row %1 of the file \"%2\" holds %3, which a text value "
                                         "cannot store; nothing of the file was loaded.")
                              .arg(row + 1)
                              .arg(QString(path), what));
    }

    Db *db = nullptr;
    if (HRESULT hr = vaultDb(dbName, db); FAILED(hr))
        return hr;
    // An empty value is NULL, except in a text column that must hold a value.
    Rows info;
    // Both queries return the type and a 0 or 1 for NOT NULL, in column order, so that entry i of
    // emptyText belongs to value i of a row.
    HRESULT hr = db->engine() == Engine::Sqlite
        ? db->exec("SELECT type, \"notnull\" FROM pragma_table_info(?) ORDER BY cid", {QString(table)}, &info)
        : db->exec("SELECT data_type, CASE WHEN is_nullable = 'NO' THEN 1 ELSE 0 END"
                   " FROM information_schema.columns WHERE table_schema = 'public' AND table_name = ?"
                   " ORDER BY ordinal_position",
                   {QString(table)}, &info);
    // The count has to agree with the one from mhGetColumnCount, because emptyText is indexed by
    // value position below.
    if (FAILED(hr) || info.size() != columns)
        return mhFail(FAILED(hr) ? hr : E_UNEXPECTED, db->lastError());
    QList<bool> emptyText;
    // True only for a text column that forbids NULL. There an empty value is stored as an empty
    // text; in an integer column it becomes NULL even if the column forbids that, and the database
    // then refuses the row.
    for (const Row &c : info)
        emptyText.append(c.value(0).toString().contains(QLatin1String("text"), Qt::CaseInsensitive)
                         && c.value(1).toLongLong() != 0);
    // With three columns this ends in VALUES (?, ?, ?). No columns are named, so the values of a
    // row must stand in the table's own order.
    QByteArray sql = "INSERT INTO " + QString(table).toLatin1() + " VALUES (";
    for (long i = 0; i < columns; ++i)
        sql += i ? ", ?" : "?";
    sql += ")";
    long inserted = 0;
    hr = inTransaction(*db, [&]() -> HRESULT {
        for (const QString &line : lines) {
            const QStringList values = line.split(sep);
            // There is no quoting: a separator inside a value counts as a column border. A row
            // with the wrong count fails the whole load, not just itself.
            if (values.size() != columns)
                return E_VONK_INVALID_FILE;
            QVariantList params;
            params.reserve(values.size());
            for (qsizetype i = 0; i < values.size(); ++i)
                params.append(values[i].isEmpty() && !emptyText[i] ? QVariant() : QVariant(values[i]));
            if (HRESULT r = db->exec(sql.constData(), params); FAILED(r))
                return r;
            ++inserted;
        }
        return S_OK;
    });
    // Inside the transaction the code for an invalid file marks a row with the wrong number of
    // values; for other failures the database's message tells more.
    if (FAILED(hr))
        return mhFail(hr,
                      hr == E_VONK_INVALID_FILE
                          ? QStringLiteral("A row of \"%1\" does not fit the table.").arg(QString(path))
                          : db->lastError());
    // Set only after the transaction has succeeded, so a failed load reports 0 rows even if some
    // had been inserted before the failure.
    rowCount = inserted;
    return S_OK;
}

HRESULT SpMasterDb::mhWriteVaultDefaults(const SpStr &dbName, const VaultDefaults &v)
{
    QN_ENTER(d);
    if (HRESULT hr = requireAdmin(); FAILED(hr))
        return hr;
    // QUuid turns text it cannot parse into the null id, so this one test catches malformed ids as
    // well.
    const QUuid guid(v.vaultId);
    if (guid.isNull())
        return mhFail(E_INVALIDARG, QStringLiteral("The vault id is not valid."));
    Db *db = nullptr;
    if (HRESULT hr = vaultDb(dbName, db); FAILED(hr))
        return hr;
    HRESULT hr = inTransaction(*db, [&]() -> HRESULT {
        // These two updates change rows that must already be there, sysinfo 1 and user 2. The id
        // is stored with braces and in upper case.
        HRESULT r = db->exec("UPDATE sysinfo SET db_version = ?, date_style = ?, vault_guid = ? WHERE id = 1",
                             {qint64(kDbVersion), qint64(v.dateFormat), guid.toString(QUuid::WithBraces).toUpper()});
        if (FAILED(r))
            return r;
        r = db->exec("UPDATE users SET full_name = ?, user_data = ? WHERE id = 2",
                     {v.adminFullName, v.adminDescription});
        if (FAILED(r))
            return r;
        qint64 id = 0;
        // The variable id is used again for the file types below, each time overwritten by nextId.
        if (r = nextId(*db, "archive_servers", id); FAILED(r))
            return r;
        r = db->exec("INSERT INTO archive_servers (id, name, port, root_folder, vault_name) VALUES (?, ?, ?, ?, ?)",
                     {id, v.archiveServerName, qint64(v.archiveServerPort), v.archiveFolder, v.vaultName});
        if (FAILED(r))
            return r;
        // Makes sure the counter for file_types exists before the loop draws ids from it. One that
        // is already there keeps its value, so ids go on from where they stood.
        r = db->exec("INSERT INTO counters (name, next_id) VALUES ('file_types', 1) ON CONFLICT (name) DO NOTHING");
        if (FAILED(r))
            return r;
        for (const auto &e : kDefaultExtensions) {
            // Each extension draws an id of its own, so the entries are numbered in the order of
            // kDefaultExtensions.
            if (r = nextId(*db, "file_types", id); FAILED(r))
                return r;
            const QString ext = QString::fromLatin1(e.extension);
            r = db->exec(
                "INSERT INTO file_types (id, extension, extension_key, flags, drawings) VALUES (?, ?, ?, ?, '')",
                {id, ext, nameKey(ext), qint64(e.flags)});
            if (FAILED(r))
                return r;
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, db->lastError()) : S_OK;
}
