/*
 * Turns a server text into a Location and routes opening, finding and dropping a database to the
 * SQLite or PostgreSQL functions by that Location's engine. Each route checks the database name
 * first, because the PostgreSQL side only quotes it into its SQL. The bulk and read methods of Db
 * here are built on the virtual exec, so a backend gets them for free and overrides those it can
 * do faster: PgDb replaces insertRows and readAll but keeps eachRow and scalar.
 */
#include "outside/querion/db.h"

#include "platform/hresult_codes.h"
#include "platform/paths.h"

#include <QRegularExpression>

namespace querion {

// db.h does not declare these six, so their definitions must keep these exact parameter types, in
// this namespace and outside an unnamed one, or the link fails.
HRESULT openSqlite(const Location &, const QString &, bool, std::unique_ptr<Db> &, QString *);
bool sqliteExists(const Location &, const QString &);
HRESULT sqliteDrop(const Location &, const QString &);
HRESULT openPostgres(const Location &, const QString &, bool, std::unique_ptr<Db> &, QString *);
bool postgresExists(const Location &, const QString &);
HRESULT postgresDrop(const Location &, const QString &);

// Nothing is ever queued at this level. A backend that overrides setDeferWrites to queue must
// override this too, or DeferredWrites::finish() would report success for writes still waiting.
HRESULT Db::flushWrites() { return S_OK; }

HRESULT Db::checkServerRole(const QString &, const QString &) { return E_VONK_LOGIN_FAILED; }

namespace {

// The most rows one statement takes: far below the parameter limits of both
// backends for the widest row written so.
constexpr int kRowsPerStatement = 512;

} // namespace

// Opens no transaction: when a later statement fails, rows of earlier ones stay unless the caller
// has a transaction to roll back.
HRESULT Db::insertRows(const char *table, const char *columns, int width, const QVariantList &values)
{
    // The width test comes first because it guards the modulo. An empty list passes and returns
    // S_OK without running a statement.
    if (width <= 0 || values.size() % width != 0)
        return E_INVALIDARG;
    qsizetype left = values.size() / width;
    qsizetype at = 0;
    QByteArray one = "(";
    for (int i = 0; i < width; ++i)
        one += i ? ", ?" : "?";
    one += ')';
    while (left > 0) {
        // Full statements while there are enough rows, then halves, so that
        // few statement texts are prepared.
        int n = kRowsPerStatement;
        // Sizes are powers of two from 512 down to 1, so at most ten texts exist per table and
        // column list. 700 rows go as 512, 128, 32, 16, 8 and 4.
        while (n > left)
            n /= 2;
        QByteArray sql = QByteArray("INSERT INTO ") + table + " (" + columns + ") VALUES ";
        for (int r = 0; r < n; ++r) {
            if (r)
                sql += ", ";
            sql += one;
        }
        const qsizetype count = qsizetype(n) * width;
        const HRESULT hr = exec(sql.constData(), at == 0 && count == values.size() ? values : values.mid(at, count));
        if (FAILED(hr))
            return hr;
        at += count;
        left -= n;
    }
    return S_OK;
}

HRESULT Db::readAll(const QList<Query> &queries, QList<Rows> &results)
{
    results.clear();
    // Sized up front so that results[i] exists for each query; after a failure the later entries
    // stay empty.
    results.resize(queries.size());
    for (qsizetype i = 0; i < queries.size(); ++i) {
        const HRESULT hr = exec(queries[i].sql.constData(), queries[i].params, &results[i]);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// The whole result is collected before the first call, so a failed statement hands over no rows.
HRESULT Db::eachRow(const char *sql, const QVariantList &params, const std::function<void(const Row &)> &each)
{
    Rows rows;
    const HRESULT hr = exec(sql, params, &rows);
    if (SUCCEEDED(hr))
        for (const Row &row : std::as_const(rows))
            each(row);
    return hr;
}

// An invalid QVariant can mean failure or no row; only hr tells them apart.
QVariant Db::scalar(const char *sql, const QVariantList &params, HRESULT *hr)
{
    Rows rows;
    HRESULT r = exec(sql, params, &rows);
    if (hr)
        *hr = r;
    if (FAILED(r) || rows.isEmpty() || rows.first().isEmpty())
        return QVariant();
    return rows.first().first();
}

bool isValidDatabaseName(const QString &name)
{
    // Letters, digits, "_", "-", "." and blanks; no leading dot or blank; at
    // most 63 characters (PostgreSQL's identifier limit).
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_ .-]{0,62}$"));
    // The pattern alone would accept "a..b" and "a ".
    return re.match(name).hasMatch() && !name.contains(QStringLiteral("..")) && !name.endsWith(QLatin1Char(' '));
}

QString defaultDataFolder()
{
    const QString env = qEnvironmentVariable("QUERION_DATA_DIR");
    if (!env.isEmpty())
        return hs::withoutTrailingSeparator(env);
    return hs::userDataFolder() + QStringLiteral("/helmstead/querion");
}

bool parseServer(const QString &server, Location &out)
{
    static const QString scheme = QStringLiteral("postgresql://");
    if (server.startsWith(scheme, Qt::CaseInsensitive)) {
        static const QRegularExpression re(
            QStringLiteral("^([A-Za-z0-9_.-]+|\\[[0-9A-Fa-f:]+\\])(?::([0-9]{1,5}))?/?$"));
        const auto m = re.match(server.mid(scheme.size()));
        if (!m.hasMatch())
            return false;
        out.engine = Engine::Postgres;
        out.host = m.captured(1);
        // The brackets only separate an IPv6 address from the port: "[::1]" is stored as "::1".
        if (out.host.startsWith(QLatin1Char('[')))
            out.host = out.host.mid(1, out.host.size() - 2);
        out.port = m.captured(2).isEmpty() ? 5432 : m.captured(2).toInt();
        return out.port > 0 && out.port < 65536;
    }
    // Any other text (a computer name, "server\instance", empty) names the
    // local data folder.
    out.engine = Engine::Sqlite;
    out.dataFolder = defaultDataFolder();
    return true;
}

HRESULT openDatabase(const Location &loc, const QString &dbName, bool create, std::unique_ptr<Db> &out, QString *error)
{
    if (!isValidDatabaseName(dbName)) {
        if (error)
            *error = QStringLiteral("The database name is not valid.");
        return E_INVALIDARG;
    }
    return loc.engine == Engine::Sqlite ? openSqlite(loc, dbName, create, out, error)
                                        : openPostgres(loc, dbName, create, out, error);
}

// False does not prove absence: the PostgreSQL check also answers false when it cannot connect.
bool databaseExists(const Location &loc, const QString &dbName)
{
    if (!isValidDatabaseName(dbName))
        return false;
    return loc.engine == Engine::Sqlite ? sqliteExists(loc, dbName) : postgresExists(loc, dbName);
}

// On PostgreSQL a missing database counts as success, and sessions still connected to it are
// ended.
HRESULT dropDatabase(const Location &loc, const QString &dbName)
{
    if (!isValidDatabaseName(dbName))
        return E_INVALIDARG;
    return loc.engine == Engine::Sqlite ? sqliteDrop(loc, dbName) : postgresDrop(loc, dbName);
}

} // namespace querion
