// PostgreSQL backend: each vault database is a database on the server. The
// stand-in connects with one service role (libpq's own settings: PGUSER,
// PGPASSFILE, ...) and checks vault logins against its catalogue itself, or,
// for a login the catalogue does not hold, by asking the server to let that
// login's own role in; on a server that refuses the service role (one that
// wants passwords), it connects as the vault login's own role, whose
// password the server checks.

#include "outside/querion/db.h"

#include "outside/lazyload/pqapi.h"
#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QRegularExpression>

#include <poll.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace querion {
namespace {

// Rewrites "?" placeholders as "$1", "$2", ... (our statements hold no "?"
// inside literals).
std::string toDollarParams(const char *sql)
{
    std::string out;
    int n = 0;
    for (const char *p = sql; *p; ++p) {
        if (*p == '?')
            out += '$' + std::to_string(++n);
        else
            out += *p;
    }
    return out;
}

class PgDb final : public Db
{
public:
    ~PgDb() override
    {
        if (m_conn)
            m_pq->PQfinish(m_conn);
    }

    // Connects with libpq's own settings; when the server refuses that
    // account and the Location names a login, as that login's own role with
    // its password. A refused login answers E_VONK_LOGIN_FAILED, so that the
    // caller can ask for another one.
    HRESULT open(const Location &loc, const QString &dbName, QString *error)
    {
        // The client library is opened on the first connection; when it
        // cannot be, the connection fails with the reason.
        QString loadError;
        m_pq = hs::lazyload::pqApi(&loadError);
        if (!m_pq) {
            m_error = loadError;
            if (error)
                *error = loadError;
            return E_VONK_DATABASE_ACCESS;
        }
        // Where the connection goes, without the login's texts: a role
        // checked later (checkServerRole) is asked at the same place.
        m_where = loc;
        m_where.login.clear();
        m_where.password.clear();
        m_dbName = dbName;
        HRESULT hr = connect(loc, dbName, nullptr, nullptr, error);
        if (hr == E_VONK_LOGIN_FAILED && !loc.login.isEmpty()) {
            QByteArray user = loc.login.toUtf8();
            QByteArray password = loc.password.toUtf8();
            hr = connect(loc, dbName, user.constData(), password.constData(), error);
            password.fill('\0');
            if (SUCCEEDED(hr))
                m_serverLogin = loc.login;
        }
        if (FAILED(hr))
            return hr;
        m_pq->PQclear(m_pq->PQexec(m_conn, "SET client_min_messages=warning"));
        return S_OK;
    }

    QString serverLogin() const override { return m_serverLogin; }

    // A second connection as that role, closed again at once; the role this
    // connection was made as with libpq's own settings needs none when no
    // password is given, since that connection would be made just as this
    // one was (libpq takes an empty password as none given).
    HRESULT checkServerRole(const QString &login, const QString &password) override
    {
        if (login.isEmpty() || !m_conn)
            return E_VONK_LOGIN_FAILED;
        if (password.isEmpty() && m_serverLogin.isEmpty()) {
            if (m_ownRole.isEmpty()) {
                HRESULT hr = S_OK;
                m_ownRole = scalar("SELECT current_user", {}, &hr).toString();
                if (FAILED(hr))
                    return hr;
            }
            if (login == m_ownRole)
                return S_OK;
        }
        PgDb probe;
        probe.m_pq = m_pq;
        const QByteArray user = login.toUtf8();
        QByteArray secret = password.toUtf8();
        const HRESULT hr = probe.connect(m_where, m_dbName, user.constData(), secret.constData(), nullptr);
        secret.fill('\0');
        if (FAILED(hr))
            m_error = probe.m_error;
        return hr;
    }
    Engine engine() const override { return Engine::Postgres; }

    HRESULT exec(const char *sql, const QVariantList &params, Rows *rows) override
    {
        if (m_aborted)
            return m_abortHr;
        if (HRESULT hr = live(); FAILED(hr))
            return hr;
        // A statement not prepared yet is prepared outside the pipeline.
        if (m_pipelined && m_names.find(sql) == m_names.end())
            if (HRESULT hr = flushWrites(); FAILED(hr))
                return hr;
        const bool send = m_defer && !rows;
        if (!send && m_pipelined)
            if (HRESULT hr = flushWrites(); FAILED(hr))
                return hr;
        const std::string *name = prepare(sql);
        if (!name)
            return E_VONK_DATABASE_ACCESS;
        const Bound bound(params);
        const int n = bound.count();
        if (send) {
            if (!m_pipelined) {
                if (m_pq->PQenterPipelineMode(m_conn) != 1)
                    return fail(nullptr);
                m_pipelined = true;
            }
            if (m_pq->PQsendQueryPrepared(m_conn, name->c_str(), n, bound.values.data(), bound.lengths.data(),
                                          bound.formats.data(), 0)
                != 1)
                return refuseRest(fail(nullptr));
            // The answers are read in batches so that neither side blocks on
            // a full socket buffer.
            if (++m_sent >= kPipelineBatch)
                return flushWrites();
            return S_OK;
        }
        PGresult *res = m_pq->PQexecPrepared(m_conn, name->c_str(), n, bound.values.data(), bound.lengths.data(),
                                             bound.formats.data(), 0);
        const ExecStatusType st = m_pq->PQresultStatus(res);
        if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
            HRESULT hr = refuseRest(fail(res));
            m_pq->PQclear(res);
            return hr;
        }
        if (rows && st == PGRES_TUPLES_OK)
            appendRows(res, *rows);
        m_pq->PQclear(res);
        return S_OK;
    }

    HRESULT columnNames(const char *sql, QStringList &names) override
    {
        names.clear();
        if (m_aborted)
            return m_abortHr;
        if (HRESULT hr = live(); FAILED(hr))
            return hr;
        if (m_pipelined)
            if (HRESULT hr = flushWrites(); FAILED(hr))
                return hr;
        const std::string *name = prepare(sql);
        if (!name)
            return E_VONK_DATABASE_ACCESS;
        PGresult *res = m_pq->PQdescribePrepared(m_conn, name->c_str());
        if (m_pq->PQresultStatus(res) != PGRES_COMMAND_OK) {
            const HRESULT hr = fail(res);
            m_pq->PQclear(res);
            return hr;
        }
        const int n = m_pq->PQnfields(res);
        names.reserve(n);
        for (int c = 0; c < n; ++c)
            names.append(QString::fromUtf8(m_pq->PQfname(res, c)));
        m_pq->PQclear(res);
        return S_OK;
    }

    HRESULT begin() override
    {
        if (m_inTx)
            return E_FAIL;
        if (HRESULT hr = flushWrites(); FAILED(hr))
            return hr;
        if (HRESULT hr = live(); FAILED(hr))
            return hr;
        HRESULT hr = simple("BEGIN");
        m_inTx = SUCCEEDED(hr);
        return hr;
    }
    HRESULT commit() override
    {
        // A deferred write that failed has aborted the transaction: the
        // server would answer COMMIT by rolling back, which is no success.
        const HRESULT flushed = flushWrites();
        if (FAILED(flushed)) {
            rollback();
            return flushed;
        }
        HRESULT hr = simple("COMMIT");
        m_inTx = false;
        return hr;
    }
    HRESULT rollback() override
    {
        flushWrites();
        m_inTx = false;
        m_aborted = false;
        return simple("ROLLBACK");
    }

    void setDeferWrites(bool on) override
    {
        if (!on)
            flushWrites();
        m_defer = on;
    }

    HRESULT flushWrites() override
    {
        if (!m_pipelined)
            return m_aborted ? m_abortHr : S_OK;
        HRESULT first = S_OK;
        if (m_pq->PQpipelineSync(m_conn) != 1) {
            first = fail(nullptr);
        } else {
            // Every answer up to the sync; between two statements' answers
            // PQgetResult gives one null.
            int nulls = 0;
            for (;;) {
                PGresult *res = m_pq->PQgetResult(m_conn);
                if (!res) {
                    if (++nulls > 1 || m_pq->PQstatus(m_conn) == CONNECTION_BAD) {
                        if (SUCCEEDED(first))
                            first = fail(nullptr);
                        break;
                    }
                    continue;
                }
                nulls = 0;
                const ExecStatusType st = m_pq->PQresultStatus(res);
                if (st == PGRES_PIPELINE_SYNC) {
                    m_pq->PQclear(res);
                    break;
                }
                if (st == PGRES_FATAL_ERROR && SUCCEEDED(first))
                    first = fail(res);
                m_pq->PQclear(res);
            }
        }
        m_pq->PQexitPipelineMode(m_conn);
        m_pipelined = false;
        m_sent = 0;
        if (FAILED(first))
            return refuseRest(first);
        return m_aborted ? m_abortHr : S_OK;
    }
    bool inTransaction() const override { return m_inTx; }
    QString lastError() const override { return m_error; }

    // Many rows go in by one COPY: the server parses each row's text as it
    // parses a bound text value, without a statement per row. Each value is
    // written as exec binds it (see copyValue), so a row stores what an
    // INSERT of it would; a failure (a duplicate key, say) fails the whole
    // COPY and, in a transaction, refuses the rest of it as exec does.
    HRESULT insertRows(const char *table, const char *columns, int width, const QVariantList &values) override
    {
        if (width <= 0 || values.size() % width != 0)
            return E_INVALIDARG;
        if (values.isEmpty())
            return S_OK;
        if (m_aborted)
            return m_abortHr;
        // COPY cannot run inside a pipeline: the writes sent ahead go first.
        if (HRESULT hr = flushWrites(); FAILED(hr))
            return hr;
        if (HRESULT hr = live(); FAILED(hr))
            return hr;
        const QByteArray sql = QByteArray("COPY ") + table + " (" + columns + ") FROM STDIN";
        PGresult *res = m_pq->PQexec(m_conn, sql.constData());
        if (m_pq->PQresultStatus(res) != PGRES_COPY_IN) {
            const HRESULT hr = refuseRest(fail(res));
            m_pq->PQclear(res);
            return hr;
        }
        m_pq->PQclear(res);
        QByteArray data;
        constexpr qsizetype kChunk = 256 * 1024;
        data.reserve(kChunk + 4096);
        bool sent = true;
        for (qsizetype i = 0; i < values.size() && sent; ++i) {
            copyValue(values.at(i), data);
            data += (i + 1) % width == 0 ? '\n' : '\t';
            if (data.size() >= kChunk) {
                sent = m_pq->PQputCopyData(m_conn, data.constData(), int(data.size())) == 1;
                data.clear();
            }
        }
        if (sent && !data.isEmpty())
            sent = m_pq->PQputCopyData(m_conn, data.constData(), int(data.size())) == 1;
        // A COPY whose data could not all be sent is ended with an error, so
        // that the server stores none of it.
        if (m_pq->PQputCopyEnd(m_conn, sent ? nullptr : "the rows could not be sent") != 1)
            sent = false;
        HRESULT hr = S_OK;
        while (PGresult *r = m_pq->PQgetResult(m_conn)) {
            if (SUCCEEDED(hr) && m_pq->PQresultStatus(r) != PGRES_COMMAND_OK)
                hr = fail(r);
            m_pq->PQclear(r);
        }
        if (SUCCEEDED(hr) && !sent)
            hr = fail(nullptr);
        return FAILED(hr) ? refuseRest(hr) : S_OK;
    }

    // The statements go out in one pipeline and their answers are read after
    // one sync: one wait for all of them.
    HRESULT readAll(const QList<Query> &queries, QList<Rows> &results) override
    {
        results.clear();
        results.resize(queries.size());
        if (m_aborted)
            return m_abortHr;
        if (HRESULT hr = flushWrites(); FAILED(hr))
            return hr;
        if (HRESULT hr = live(); FAILED(hr))
            return hr;
        std::vector<const std::string *> names;
        names.reserve(size_t(queries.size()));
        for (const Query &q : queries) {
            const std::string *name = prepare(q.sql.constData());
            if (!name)
                return E_VONK_DATABASE_ACCESS;
            names.push_back(name);
        }
        if (m_pq->PQenterPipelineMode(m_conn) != 1)
            return fail(nullptr);
        HRESULT first = S_OK;
        qsizetype sent = 0;
        for (; sent < queries.size(); ++sent) {
            const Bound bound(queries[sent].params);
            if (m_pq->PQsendQueryPrepared(m_conn, names[size_t(sent)]->c_str(), bound.count(), bound.values.data(),
                                          bound.lengths.data(), bound.formats.data(), 0)
                != 1) {
                first = fail(nullptr);
                break;
            }
        }
        if (m_pq->PQpipelineSync(m_conn) != 1) {
            if (SUCCEEDED(first))
                first = fail(nullptr);
        } else {
            // Each statement's result, then a null; the sync's result last.
            qsizetype at = 0;
            int nulls = 0;
            for (;;) {
                PGresult *res = m_pq->PQgetResult(m_conn);
                if (!res) {
                    ++at;
                    if (++nulls > 1 || m_pq->PQstatus(m_conn) == CONNECTION_BAD) {
                        if (SUCCEEDED(first))
                            first = fail(nullptr);
                        break;
                    }
                    continue;
                }
                nulls = 0;
                const ExecStatusType st = m_pq->PQresultStatus(res);
                if (st == PGRES_PIPELINE_SYNC) {
                    m_pq->PQclear(res);
                    break;
                }
                if (st == PGRES_TUPLES_OK && at < results.size())
                    appendRows(res, results[at]);
                else if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK && SUCCEEDED(first))
                    first = fail(res);
                m_pq->PQclear(res);
            }
        }
        m_pq->PQexitPipelineMode(m_conn);
        return FAILED(first) ? refuseRest(first) : S_OK;
    }

private:
    // One connection attempt, as `user` with `password` when given, else as
    // libpq's own settings say (PGUSER, PGPASSFILE, ...).
    HRESULT connect(const Location &loc, const QString &dbName, const char *user, const char *password, QString *error)
    {
        if (m_conn)
            m_pq->PQfinish(m_conn);
        const QByteArray host = loc.host.toUtf8();
        const QByteArray port = QByteArray::number(loc.port);
        const QByteArray db = dbName.toUtf8();
        std::vector<const char *> keys = {"host",           "port", "dbname", "application_name", "client_encoding",
                                          "connect_timeout"};
        std::vector<const char *> vals = {host.constData(), port.constData(), db.constData(), "querion", "UTF8", "10"};
        if (user) {
            keys.insert(keys.end(), {"user", "password"});
            vals.insert(vals.end(), {user, password});
        }
        keys.push_back(nullptr);
        vals.push_back(nullptr);
        m_conn = m_pq->PQconnectdbParams(keys.data(), vals.data(), 0);
        if (m_conn && m_pq->PQstatus(m_conn) == CONNECTION_OK)
            return S_OK;
        m_error = m_conn ? QString::fromUtf8(m_pq->PQerrorMessage(m_conn)).trimmed()
                         : QStringLiteral("cannot connect to the database server");
        if (error)
            *error = m_error;
        const bool refused = m_conn && (m_pq->PQconnectionNeedsPassword(m_conn) || refusedLogin(m_error));
        if (m_conn)
            m_pq->PQfinish(m_conn);
        m_conn = nullptr;
        return refused ? E_VONK_LOGIN_FAILED : E_VONK_DATABASE_ACCESS;
    }

    // Whether the server refused the account itself: a password missing or
    // wrong, or a role it does not have (libpq gives a connection's failure
    // as text only).
    static bool refusedLogin(const QString &message)
    {
        static const QRegularExpression refusals(
            QStringLiteral("no password supplied|authentication failed|role \"[^\"]*\" does not exist"));
        return refusals.match(message).hasMatch();
    }

    // The parameters of a statement as libpq takes them: text, except bytes,
    // which go as binary; null for a null or invalid value.
    struct Bound
    {
        explicit Bound(const QVariantList &params)
            : data(size_t(params.size()))
            , values(size_t(params.size()))
            , lengths(size_t(params.size()))
            , formats(size_t(params.size()))
        {
            for (qsizetype i = 0; i < params.size(); ++i) {
                const QVariant &v = params.at(i);
                const size_t at = size_t(i);
                if (v.isNull() || !v.isValid())
                    continue;
                switch (v.typeId()) {
                case QMetaType::Bool:
                case QMetaType::Int:
                case QMetaType::UInt:
                case QMetaType::Long:
                case QMetaType::LongLong:
                case QMetaType::ULong:
                case QMetaType::ULongLong:
                    data[at] = QByteArray::number(v.toLongLong());
                    break;
                case QMetaType::Double:
                case QMetaType::Float:
                    data[at] = QByteArray::number(v.toDouble(), 'g', 17);
                    break;
                case QMetaType::QByteArray:
                    data[at] = v.toByteArray();
                    formats[at] = 1;
                    break;
                default:
                    data[at] = v.toString().toUtf8();
                }
                values[at] = data[at].constData();
                lengths[at] = int(data[at].size());
            }
        }
        int count() const { return int(values.size()); }

        std::vector<QByteArray> data;
        std::vector<const char *> values;
        std::vector<int> lengths;
        std::vector<int> formats;
    };

    // Appends the rows of a result set, each value converted by its column's
    // type.
    void appendRows(PGresult *res, Rows &rows)
    {
        const int nr = m_pq->PQntuples(res), nc = m_pq->PQnfields(res);
        rows.reserve(rows.size() + nr);
        for (int r = 0; r < nr; ++r) {
            Row row;
            row.reserve(nc);
            for (int c = 0; c < nc; ++c) {
                if (m_pq->PQgetisnull(res, r, c)) {
                    row.append(QVariant());
                    continue;
                }
                const char *text = m_pq->PQgetvalue(res, r, c);
                const int len = m_pq->PQgetlength(res, r, c);
                switch (m_pq->PQftype(res, c)) {
                case 20:
                case 21:
                case 23: // int8, int2, int4
                    row.append(QVariant(QByteArray(text, len).toLongLong()));
                    break;
                case 16: // bool
                    row.append(QVariant(qint64(text[0] == 't' ? 1 : 0)));
                    break;
                case 700:
                case 701:
                case 1700:
                    row.append(QVariant(QByteArray(text, len).toDouble()));
                    break;
                case 17: { // bytea, hex text form
                    size_t out = 0;
                    unsigned char *b = m_pq->PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &out);
                    row.append(QVariant(QByteArray(reinterpret_cast<const char *>(b), qsizetype(out))));
                    m_pq->PQfreemem(b);
                    break;
                }
                default:
                    row.append(QVariant(QString::fromUtf8(text, len)));
                }
            }
            rows.append(std::move(row));
        }
    }

    // One value in COPY's text form, as exec binds it: null as \N, numbers
    // as their text, bytes as bytea's hex text, any other value as its UTF-8
    // text. A text parameter ends at its first NUL character, so the text
    // written here ends there too (the server's text holds no NUL); the
    // characters COPY gives a meaning (backslash, tab, line ends) are
    // escaped.
    static void copyValue(const QVariant &v, QByteArray &out)
    {
        if (v.isNull() || !v.isValid()) {
            out += "\\N";
            return;
        }
        switch (v.typeId()) {
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            out += QByteArray::number(v.toLongLong());
            return;
        case QMetaType::Double:
        case QMetaType::Float:
            out += QByteArray::number(v.toDouble(), 'g', 17);
            return;
        case QMetaType::QByteArray:
            out += "\\\\x";
            out += v.toByteArray().toHex();
            return;
        default:
            break;
        }
        const QByteArray text = v.toString().toUtf8();
        for (const char c : text) {
            switch (c) {
            case '\0':
                return;
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
            }
        }
    }

    // A connection the server has ended (it was stopped or restarted) is
    // found before a statement goes out: the socket of an idle connection
    // can be read only when the server sent something nobody asked for, its
    // last message and the connection's end among them. Outside a
    // transaction such a connection is opened again with the settings it was
    // made with, so the statement goes to the server that answers now; a
    // transaction went with its connection, so its statements fail until
    // the caller ends it. A connection whose end shows only when a
    // statement fails is opened again by the next call.
    HRESULT live()
    {
        if (!m_conn)
            return notConnected();
        if (m_pipelined)
            return S_OK;
        if (!m_inTx) {
            for (int i = 0; i < 4 && m_pq->PQstatus(m_conn) == CONNECTION_OK && readable(); ++i) {
                if (m_pq->PQconsumeInput(m_conn) != 1)
                    break;
            }
        }
        if (m_pq->PQstatus(m_conn) == CONNECTION_OK)
            return S_OK;
        if (m_inTx)
            return lost();
        m_pq->PQreset(m_conn);
        // The prepared statements went with the old connection.
        m_names.clear();
        m_sent = 0;
        m_aborted = false;
        if (m_pq->PQstatus(m_conn) != CONNECTION_OK)
            return lost();
        m_pq->PQclear(m_pq->PQexec(m_conn, "SET client_min_messages=warning"));
        return S_OK;
    }
    // Whether the connection's socket has something to read now.
    bool readable() const
    {
        pollfd p {};
        p.fd = m_pq->PQsocket(m_conn);
        p.events = POLLIN;
        return p.fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
    // The database server cannot be reached: the connection is lost and
    // could not be opened again (yet).
    HRESULT lost()
    {
        m_error = QString::fromUtf8(m_pq->PQerrorMessage(m_conn)).trimmed();
        if (m_error.isEmpty())
            m_error = QStringLiteral("The connection to the database server was lost.");
        return E_VONK_CANT_OPEN_DATABASE;
    }

    HRESULT simple(const char *sql)
    {
        if (!m_conn)
            return notConnected();
        PGresult *res = m_pq->PQexec(m_conn, sql);
        HRESULT hr = m_pq->PQresultStatus(res) == PGRES_COMMAND_OK ? S_OK : fail(res);
        m_pq->PQclear(res);
        return hr;
    }
    const std::string *prepare(const char *sql)
    {
        if (!m_conn) {
            notConnected();
            return nullptr;
        }
        auto it = m_names.find(sql);
        if (it != m_names.end())
            return &it->second;
        std::string name = "q" + std::to_string(m_names.size() + 1);
        const std::string text = toDollarParams(sql);
        PGresult *res = m_pq->PQprepare(m_conn, name.c_str(), text.c_str(), 0, nullptr);
        if (m_pq->PQresultStatus(res) != PGRES_COMMAND_OK) {
            fail(res);
            m_pq->PQclear(res);
            return nullptr;
        }
        m_pq->PQclear(res);
        return &m_names.emplace(sql, std::move(name)).first->second;
    }
    // Inside a transaction a failed deferred write refuses the rest of it.
    HRESULT refuseRest(HRESULT hr)
    {
        if (m_inTx) {
            m_aborted = true;
            m_abortHr = hr;
        }
        return hr;
    }
    HRESULT notConnected()
    {
        m_error = QStringLiteral("There is no connection to the database server.");
        return E_VONK_DATABASE_ACCESS;
    }
    HRESULT fail(PGresult *res)
    {
        m_error = QString::fromUtf8(res ? m_pq->PQresultErrorMessage(res) : m_pq->PQerrorMessage(m_conn)).trimmed();
        const char *state = res ? m_pq->PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        const std::string s = state ? state : "";
        if (s == "23505")
            return E_VONK_NAME_ALREADY_EXISTS;
        if (s == "40P01" || s == "55P03" || s == "55006")
            return E_VONK_LOCKED;
        // The server ended the connection (it is stopping, restarting or
        // cannot take it), or the connection broke: the database cannot be
        // reached, and the next call opens the connection again.
        if (s.rfind("08", 0) == 0 || s == "57P01" || s == "57P02" || s == "57P03"
            || (m_conn && m_pq->PQstatus(m_conn) == CONNECTION_BAD))
            return E_VONK_CANT_OPEN_DATABASE;
        return E_VONK_DATABASE_ACCESS;
    }

    const hs::lazyload::PqApi *m_pq = nullptr; // set once open has found the client library
    PGconn *m_conn = nullptr;
    QString m_serverLogin;
    Location m_where; // host and port, no login
    QString m_dbName;
    QString m_ownRole; // the role of libpq's own settings, once asked
    std::unordered_map<std::string, std::string> m_names;
    QString m_error;
    bool m_inTx = false;
    static constexpr int kPipelineBatch = 1000;
    bool m_defer = false;
    bool m_pipelined = false;
    int m_sent = 0;
    bool m_aborted = false;
    HRESULT m_abortHr = S_OK;
};

QByteArray quoteIdent(const QString &name)
{
    QByteArray s = name.toUtf8();
    s.replace('"', "\"\"");
    return '"' + s + '"';
}

} // namespace

std::unique_ptr<Db> makePostgresDb() { return std::make_unique<PgDb>(); }

HRESULT openPostgres(const Location &loc, const QString &dbName, bool create, std::unique_ptr<Db> &out, QString *error)
{
    if (create) {
        auto admin = std::make_unique<PgDb>();
        HRESULT hr = admin->open(loc, QStringLiteral("postgres"), error);
        if (FAILED(hr))
            return hr;
        Rows rows;
        hr = admin->exec("SELECT 1 FROM pg_database WHERE datname = ?", {dbName}, &rows);
        if (FAILED(hr))
            return hr;
        if (rows.isEmpty()) {
            // CREATE DATABASE takes no parameters: the name is validated by the
            // caller and quoted here.
            const QByteArray sql = "CREATE DATABASE " + quoteIdent(dbName) + " ENCODING 'UTF8' TEMPLATE template0";
            hr = admin->exec(sql.constData(), {}, nullptr);
            if (FAILED(hr) && hr != E_VONK_NAME_ALREADY_EXISTS) {
                if (error)
                    *error = admin->lastError();
                return hr;
            }
        }
    }
    auto db = std::make_unique<PgDb>();
    HRESULT hr = db->open(loc, dbName, error);
    if (FAILED(hr))
        return hr;
    out = std::move(db);
    return S_OK;
}

bool postgresExists(const Location &loc, const QString &dbName)
{
    PgDb admin;
    if (FAILED(admin.open(loc, QStringLiteral("postgres"), nullptr)))
        return false;
    Rows rows;
    return SUCCEEDED(admin.exec("SELECT 1 FROM pg_database WHERE datname = ?", {dbName}, &rows)) && !rows.isEmpty();
}

HRESULT postgresDrop(const Location &loc, const QString &dbName)
{
    PgDb admin;
    HRESULT hr = admin.open(loc, QStringLiteral("postgres"), nullptr);
    if (FAILED(hr))
        return hr;
    const QByteArray sql = "DROP DATABASE IF EXISTS " + quoteIdent(dbName) + " WITH (FORCE)";
    return admin.exec(sql.constData(), {}, nullptr);
}

} // namespace querion
