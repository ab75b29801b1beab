// SQLite backend: one database file per vault database in the data folder.

#include "outside/querion/db.h"

#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <sqlite3.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <unordered_map>

namespace querion {
namespace {

std::atomic<int> g_busyTimeoutMs {10000};

// One connection with a cache of prepared statements keyed by SQL text. Reads, writes and the
// transaction commands all go through run(), which takes its statement from prepare() and turns a
// failed step into an HRESULT through fail(). The message of the last failure stays in m_error
// until another one replaces it; a success does not clear it.
class SqliteDb final : public Db
{
public:
    ~SqliteDb() override { close(); }

    HRESULT open(const QString &path, bool create, QString *error)
    {
        // NOMUTEX leaves out SQLite's own lock on the connection, so two threads must not use one
        // object at the same time.
        int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
        if (create)
            flags |= SQLITE_OPEN_CREATE;
        int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // SQLite usually hands back a handle even when opening fails, and the message lives in
            // it, so it is read before close() frees the handle.
            if (error)
                *error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("cannot open the database");
            close();
            return E_VONK_DATABASE_ACCESS;
        }
        // Extended codes tell a duplicate key from the other constraint
        // failures (NOT NULL, foreign key, check).
        sqlite3_extended_result_codes(m_db, 1);
        // The timeout is read here once; a later setSqliteBusyTimeoutMs() reaches databases opened
        // afterwards, not this one.
        sqlite3_busy_timeout(m_db, sqliteBusyTimeoutMs());
        sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
        return S_OK;
    }

    Engine engine() const override { return Engine::Sqlite; }

    HRESULT exec(const char *sql, const QVariantList &params, Rows *rows) override
    {
        if (!rows)
            return run(sql, params, nullptr);
        // Rows are added to what the caller's list already holds, and those read before a failure
        // stay in it. Moving the row out is allowed because run() clears it before filling it
        // again.
        const std::function<void(Row &)> keep = [rows](Row &row) { rows->append(std::move(row)); };
        return run(sql, params, &keep);
    }

    // The callback sees each row only for the length of its call. It must not run the same SQL
    // text on this object, since that would reset the cached statement being stepped here.
    HRESULT eachRow(const char *sql, const QVariantList &params, const std::function<void(const Row &)> &each) override
    {
        const std::function<void(Row &)> pass = [&each](Row &row) { each(row); };
        return run(sql, params, &pass);
    }

    HRESULT columnNames(const char *sql, QStringList &names) override
    {
        names.clear();
        // Preparing is enough to know the result columns; the statement is not run, so no
        // parameters are needed.
        sqlite3_stmt *st = prepare(sql);
        if (!st)
            return E_VONK_DATABASE_ACCESS;
        const int n = sqlite3_column_count(st);
        names.reserve(n);
        for (int c = 0; c < n; ++c)
            names.append(QString::fromUtf8(sqlite3_column_name(st, c)));
        return S_OK;
    }

private:
    // Runs a statement; each result row goes to `sink` (none: rows are
    // stepped over). The row handed over is reused for the next one.
    HRESULT run(const char *sql, const QVariantList &params, const std::function<void(Row &)> *sink)
    {
        sqlite3_stmt *st = prepare(sql);
        if (!st)
            return E_VONK_DATABASE_ACCESS;
        // A cached statement can still be where an earlier run left it, for example after a failed
        // bind. Binding needs a reset statement, and a reset alone keeps the old values.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        // SQLite reports the highest parameter index, so a text that uses ?1 twice expects one
        // value.
        if (params.size() != sqlite3_bind_parameter_count(st)) {
            m_error = QStringLiteral("wrong number of parameters");
            return E_INVALIDARG;
        }
        for (int i = 0; i < params.size(); ++i) {
            const QVariant &v = params.at(i);
            int rc = SQLITE_OK;
            // An empty QVariant is stored as NULL; parameters are numbered from 1, hence i + 1.
            if (v.isNull() || !v.isValid()) {
                rc = sqlite3_bind_null(st, i + 1);
            } else {
                switch (v.typeId()) {
                case QMetaType::Bool:
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::Long:
                case QMetaType::LongLong:
                case QMetaType::ULong:
                case QMetaType::ULongLong:
                    rc = sqlite3_bind_int64(st, i + 1, v.toLongLong());
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    rc = sqlite3_bind_double(st, i + 1, v.toDouble());
                    break;
                case QMetaType::QByteArray: {
                    const QByteArray b = v.toByteArray();
                    // TRANSIENT makes SQLite copy the bytes, because b is gone before the
                    // statement is stepped.
                    rc = sqlite3_bind_blob64(st, i + 1, b.constData(), sqlite3_uint64(b.size()), SQLITE_TRANSIENT);
                    break;
                }
                default: {
                    const QString s = v.toString();
                    // Types without a case of their own are stored as their text. The length is in
                    // bytes, two per UTF-16 unit: "abc" passes 6.
                    rc = sqlite3_bind_text16(st, i + 1, s.utf16(), int(s.size() * 2), SQLITE_TRANSIENT);
                    break;
                }
                }
            }
            if (rc != SQLITE_OK)
                return fail();
        }
        Row row;
        for (;;) {
            int rc = sqlite3_step(st);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW) {
                // The error is taken before the reset, which is itself a call on the connection.
                HRESULT hr = fail();
                sqlite3_reset(st);
                return hr;
            }
            // Without a sink the loop still steps to the end, so that the statement completes.
            if (!sink)
                continue;
            const int n = sqlite3_column_count(st);
            row.clear();
            row.reserve(n);
            for (int c = 0; c < n; ++c) {
                // The type is that of the stored value, not of the declared column, so one column
                // can give different QVariant types from row to row.
                switch (sqlite3_column_type(st, c)) {
                case SQLITE_INTEGER:
                    row.append(QVariant(qint64(sqlite3_column_int64(st, c))));
                    break;
                case SQLITE_FLOAT:
                    row.append(QVariant(sqlite3_column_double(st, c)));
                    break;
                case SQLITE_TEXT: {
                    // The database holds UTF-8: decoding it here saves SQLite
                    // a converted copy of every text.
                    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, c));
                    // Asked after sqlite3_column_text, so that the count is of the UTF-8 bytes.
                    const int bytes = sqlite3_column_bytes(st, c);
                    row.append(QVariant(QString::fromUtf8(p, bytes)));
                    break;
                }
                case SQLITE_BLOB: {
                    const void *p = sqlite3_column_blob(st, c);
                    const int bytes = sqlite3_column_bytes(st, c);
                    row.append(QVariant(QByteArray(static_cast<const char *>(p), bytes)));
                    break;
                }
                default:
                    row.append(QVariant());
                }
            }
            (*sink)(row);
        }
        sqlite3_reset(st);
        return S_OK;
    }

public:
    HRESULT begin() override
    {
        if (m_inTx)
            return E_FAIL;
        // IMMEDIATE takes the write lock now, so a competing writer shows here as E_VONK_LOCKED
        // once the busy timeout has passed, not halfway through the caller's writes.
        HRESULT hr = exec("BEGIN IMMEDIATE", {}, nullptr);
        m_inTx = SUCCEEDED(hr);
        return hr;
    }
    // A failed commit is rolled back, so the caller need not do it. The commit's own code is
    // returned, and its message stays in m_error unless the rollback fails too.
    HRESULT commit() override
    {
        HRESULT hr = exec("COMMIT", {}, nullptr);
        if (SUCCEEDED(hr))
            m_inTx = false;
        else
            rollback();
        return hr;
    }
    HRESULT rollback() override
    {
        m_inTx = false;
        // SQLite ends a transaction by itself after some errors, such as a full disk. Autocommit
        // is then on again and a ROLLBACK would fail, so that state counts as success.
        return sqlite3_get_autocommit(m_db) ? S_OK : exec("ROLLBACK", {}, nullptr);
    }
    bool inTransaction() const override { return m_inTx; }
    QString lastError() const override { return m_error; }

    // Outside a transaction the statements share one read transaction (a
    // plain BEGIN takes no lock until the first read), so that they see one
    // state of the database and take its locks once instead of once each.
    HRESULT readAll(const QList<Query> &queries, QList<Rows> &results) override
    {
        if (m_inTx || !sqlite3_get_autocommit(m_db))
            return Db::readAll(queries, results);
        if (HRESULT hr = exec("BEGIN", {}, nullptr); FAILED(hr))
            return hr;
        // This transaction does not set m_inTx, so inTransaction() stays false during the reads.
        // The result of the reads is what the caller gets; a failed COMMIT only leads to a
        // ROLLBACK that leaves the connection out of the transaction.
        const HRESULT hr = Db::readAll(queries, results);
        if (FAILED(exec("COMMIT", {}, nullptr)) && !sqlite3_get_autocommit(m_db))
            exec("ROLLBACK", {}, nullptr);
        return hr;
    }

private:
    // Returns the cached statement of a text or compiles and keeps it until close(). Values belong
    // in parameters: each different text adds another entry. Only the first statement of a text is
    // compiled, as the rest is not asked for.
    sqlite3_stmt *prepare(const char *sql)
    {
        auto it = m_cache.find(sql);
        if (it != m_cache.end())
            return it->second;
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return nullptr;
        }
        m_cache.emplace(sql, st);
        return st;
    }
    HRESULT fail()
    {
        // Describes the latest failed call on the connection, so fail() has to run before another
        // call.
        const int code = sqlite3_extended_errcode(m_db);
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        // Only a duplicate key means the name exists; a missing value or a
        // broken reference is a failure of the statement, as on PostgreSQL.
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
            return E_VONK_NAME_ALREADY_EXISTS;
        // The low byte of an extended code is the primary one: SQLITE_BUSY_SNAPSHOT is 517, and
        // 517 & 0xFF gives 5, SQLITE_BUSY.
        if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED)
            return E_VONK_LOCKED;
        return E_VONK_DATABASE_ACCESS;
    }
    void close()
    {
        // Statements go first: sqlite3_close refuses to close a connection that still has some. A
        // second call finds an empty cache and a null handle and does nothing.
        for (auto &e : m_cache)
            sqlite3_finalize(e.second);
        m_cache.clear();
        if (m_db)
            sqlite3_close(m_db);
        m_db = nullptr;
    }

    sqlite3 *m_db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt *> m_cache;
    QString m_error;
    // Set by a successful begin(), cleared by commit() and rollback(), even when the ROLLBACK
    // itself fails.
    bool m_inTx = false;
};

} // namespace

void setSqliteBusyTimeoutMs(int ms) { g_busyTimeoutMs = ms; }

int sqliteBusyTimeoutMs() { return g_busyTimeoutMs.load(); }

// For the folder "/data" and the name "vault" this gives "/data/vault.sqlite".
QString sqlitePath(const Location &loc, const QString &dbName)
{
    return loc.dataFolder + QLatin1Char('/') + dbName + QStringLiteral(".sqlite");
}

std::unique_ptr<Db> makeSqliteDb() { return std::make_unique<SqliteDb>(); }

// On failure out keeps what it held.
HRESULT openSqlite(const Location &loc, const QString &dbName, bool create, std::unique_ptr<Db> &out, QString *error)
{
    const QString path = sqlitePath(loc, dbName);
    if (!create && !QFile::exists(path)) {
        if (error)
            *error = QStringLiteral("The database \"%1\" does not exist.").arg(dbName);
        return E_VONK_DATABASE_ACCESS;
    }
    if (create && !QDir().mkpath(loc.dataFolder)) {
        if (error)
            *error = QStringLiteral("Cannot create the data folder \"%1\".").arg(loc.dataFolder);
        return E_VONK_DATABASE_ACCESS;
    }
    if (create) {
        // A new database file is readable by its owner only from the moment
        // it exists (SQLite gives its journal files the same mode); an
        // existing one is left as it is.
        const QByteArray native = QFile::encodeName(path);
        // O_EXCL makes the call fail with EEXIST when the file is there, which is the accepted
        // case below. SQLite takes the empty file made here for a new database.
        const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
        } else if (errno != EEXIST) {
            if (error)
                *error = QStringLiteral("Cannot create the database file \"%1\".").arg(path);
            return E_VONK_DATABASE_ACCESS;
        }
    }
    auto db = std::make_unique<SqliteDb>();
    HRESULT hr = db->open(path, create, error);
    if (FAILED(hr))
        return hr;
    out = std::move(db);
    return S_OK;
}

bool sqliteExists(const Location &loc, const QString &dbName) { return QFile::exists(sqlitePath(loc, dbName)); }

HRESULT sqliteDrop(const Location &loc, const QString &dbName)
{
    const QString path = sqlitePath(loc, dbName);
    // SQLite's side files are usually gone once the last connection has closed, so a failed
    // removal of them is not an error.
    QFile::remove(path + QStringLiteral("-wal"));
    QFile::remove(path + QStringLiteral("-shm"));
    // A database that was not there counts as dropped; the call fails only if the file still
    // exists afterwards.
    return QFile::remove(path) || !QFile::exists(path) ? S_OK : E_VONK_DATABASE_ACCESS;
}

} // namespace querion
