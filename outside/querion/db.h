#pragma once
// The backend interface of the data layer (internal). One Db is one open
// connection to one database; it is used only under its owner's mutex.
// Statements are written with "?" placeholders and always take bound
// parameters; the backend translates the placeholder style.

#include "platform/hresult.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace querion {

// A column value as a long (ids, flags and counts of the vault's tables).
inline long L(const QVariant &v) { return long(v.toLongLong()); }

using Row = QVariantList;
using Rows = QList<Row>;

enum class Engine { Sqlite, Postgres };

// Where a database lives: the SQLite data folder or a PostgreSQL server.
struct Location
{
    Engine engine = Engine::Sqlite;
    QString dataFolder; // SQLite
    QString host; // PostgreSQL
    int port = 5432;
    // PostgreSQL: the connection's SQL login. When the server refuses the
    // account of libpq's own settings, the login is tried as a role of the
    // server with its password (a server that wants passwords). Never
    // written anywhere.
    QString login;
    QString password;
};

class Db
{
public:
    virtual ~Db() = default;
    virtual Engine engine() const = 0;
    // Runs a statement; rows (when asked) receive the result set.
    virtual HRESULT exec(const char *sql, const QVariantList &params = {}, Rows *rows = nullptr) = 0;
    // Runs a query and hands each row to `each` as it is read, without
    // keeping the result set (the row is reused: copy what is kept).
    virtual HRESULT eachRow(const char *sql, const QVariantList &params, const std::function<void(const Row &)> &each);
    // The names of the result columns of a statement, in order, as the
    // backend describes the prepared statement (nothing runs); empty for a
    // statement without result columns.
    virtual HRESULT columnNames(const char *sql, QStringList &names) = 0;
    virtual HRESULT begin() = 0;
    virtual HRESULT commit() = 0;
    virtual HRESULT rollback() = 0;
    virtual bool inTransaction() const = 0;
    virtual QString lastError() const = 0;
    // The login the database server authenticated this connection as, when
    // it is made as the Location's login (the server checked its password);
    // empty when the connection uses the data layer's own account.
    virtual QString serverLogin() const { return QString(); }
    // A database server's own check of a login that the connection was not
    // made as: S_OK when the server lets that role in with that password
    // (it checks the password, or trusts the role without one),
    // E_VONK_LOGIN_FAILED when it refuses it, or when the backend has no
    // logins of its own (SQLite); another failure when the server cannot
    // be asked. The password is used for that one check and not kept.
    virtual HRESULT checkServerRole(const QString &login, const QString &password);

    // Convenience: the first column of the first row, or an invalid QVariant.
    QVariant scalar(const char *sql, const QVariantList &params = {}, HRESULT *hr = nullptr);

    // While on, statements that ask for no rows may be sent without waiting
    // for each answer; their first failure is returned by the next statement
    // that asks for rows, by flushWrites() or by commit(), and the rest of the
    // transaction is then refused. Turning it off flushes. A backend without
    // a cost per answer runs every statement at once.
    virtual void setDeferWrites(bool on) { (void)on; }
    virtual HRESULT flushWrites();

    // Inserts rows into `table`: `values` holds `width` values per row, in
    // the order of `columns` ("a, b, c"); names are the caller's own, never
    // user input. Values are bound as exec binds them, so a row stores what
    // one INSERT of it would. This runs INSERT statements of many rows each;
    // a backend with a faster bulk path may use it instead.
    virtual HRESULT insertRows(const char *table, const char *columns, int width, const QVariantList &values);

    // Runs statements that read, in order, and gives each its result set
    // (results[i] the rows of queries[i]); the first failure is returned. A
    // backend with a cost per answer sends them all before it reads the
    // answers, so that a record spread over many tables costs one wait.
    struct Query
    {
        QByteArray sql;
        QVariantList params;
    };
    virtual HRESULT readAll(const QList<Query> &queries, QList<Rows> &results);
};

// Defers the writes of one batch (see Db::setDeferWrites) for its lifetime;
// finish() answers the first failure among them.
class DeferredWrites
{
public:
    explicit DeferredWrites(Db &db) : m_db(db) { m_db.setDeferWrites(true); }
    ~DeferredWrites() { m_db.setDeferWrites(false); }
    DeferredWrites(const DeferredWrites &) = delete;
    DeferredWrites &operator=(const DeferredWrites &) = delete;
    HRESULT finish() { return m_db.flushWrites(); }

private:
    Db &m_db;
};

// How long a SQLite connection opened from now on waits for another
// connection's lock before its statement fails with E_VONK_LOCKED (10000 ms;
// tests shorten it).
void setSqliteBusyTimeoutMs(int ms);
int sqliteBusyTimeoutMs();

// Validates a database name that becomes a file name or a quoted identifier.
bool isValidDatabaseName(const QString &name);

// Parses the database-server text: "postgresql://host[:port]" selects
// PostgreSQL; anything else is the SQLite data folder (QUERION_DATA_DIR, else
// the per-user data folder + "/helmstead/querion").
bool parseServer(const QString &server, Location &out);
QString defaultDataFolder();

// Opens (create = also creates when missing) one database.
HRESULT openDatabase(const Location &loc, const QString &dbName, bool create, std::unique_ptr<Db> &out,
                     QString *error = nullptr);
bool databaseExists(const Location &loc, const QString &dbName);
HRESULT dropDatabase(const Location &loc, const QString &dbName);
// The file of a SQLite database.
QString sqlitePath(const Location &loc, const QString &dbName);

// Runs fn inside one transaction (or inside the caller's open one): commit on
// success, roll back on failure.
template <typename Fn> HRESULT inTransaction(Db &db, Fn fn)
{
    if (db.inTransaction())
        return fn();
    HRESULT hr = db.begin();
    if (FAILED(hr))
        return hr;
    hr = fn();
    if (FAILED(hr)) {
        db.rollback();
        return hr;
    }
    HRESULT c = db.commit();
    return FAILED(c) ? c : hr;
}

std::unique_ptr<Db> makeSqliteDb();
std::unique_ptr<Db> makePostgresDb();

} // namespace querion
