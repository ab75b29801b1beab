/*
 * Carries out vault creation's server work over one administrator connection and hands query rows
 * back through typed getters. mhConnect builds the manager object, and most other calls fetch its
 * SpMasterDb through mpoGetMasterDb, giving E_VONK_DATABASE_ACCESS when there is none. The current
 * database name is shared state: it starts as the catalogue, mhUseDatabase changes it, and Execute
 * and Query pass it along. A setup batch therefore needs mhConnect, then mhUseDatabase with a
 * vault database, then Execute. Query wraps its rows in a result object whose getters all read
 * through cell.
 */
#include "modules/vaultcreation/dbdirect.h"

#include "outside/querion/spmasterdb.h"
#include "outside/querion/spmgr.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <QDateTime>
#include <QRegularExpression>

namespace {

const QString kOwnerRole = QStringLiteral("db_owner");

// The catalogue answers to two names, the literal "master" and the data layer's own name for it,
// both regardless of case.
bool isMasterName(const QString &name)
{
    return name.compare(QLatin1String("master"), Qt::CaseInsensitive) == 0
        || name.compare(QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName()), Qt::CaseInsensitive) == 0;
}

} // namespace

// --- result ---

HRESULT CDbDirectAccessResultImpl::cell(long row, long column, QVariant &out) const
{
    // A row outside the result gives S_FALSE, which is a success code: FAILED does not catch it,
    // so the getters compare with S_OK. With 3 rows, reading row 4 returns S_FALSE, which lets a
    // caller tell the end of the data from an error.
    if (row < 1 || row > m_rows.size())
        return S_FALSE;
    const QVariantList &r = m_rows.at(row - 1);
    // The width is that of this row, not the number of column names. A wrong column is a real
    // error, unlike a row past the end.
    if (column < 1 || column > r.size())
        return E_VONK_DATABASE_ACCESS;
    out = r.at(column - 1);
    return S_OK;
}

HRESULT CDbDirectAccessResultImpl::GetRowCount(long &count) const
{
    count = long(m_rows.size());
    return S_OK;
}

HRESULT CDbDirectAccessResultImpl::GetColumnCount(long &count) const
{
    if (!m_columns.isEmpty())
        count = long(m_columns.size());
    else
        count = m_rows.isEmpty() ? -1 : long(m_rows.first().size());
    return S_OK;
}

HRESULT CDbDirectAccessResultImpl::GetColumnName(long column, QString &out) const
{
    out.clear();
    long count = 0;
    GetColumnCount(count);
    // The second upper bound matters for results without names: with a first row 3 wide, count is
    // 3 while the name list is empty, and reading the list would run past its end.
    if (column < 1 || column > count || column > m_columns.size())
        return E_INVALIDARG;
    out = m_columns.at(column - 1);
    return S_OK;
}

HRESULT CDbDirectAccessResultImpl::GetString(long row, long column, QString &out) const
{
    // The output is cleared first, so it is empty on each path that finds no text. NULL also
    // returns S_OK with an empty text, so the caller cannot tell it from a stored empty string.
    out.clear();
    QVariant v;
    HRESULT hr = cell(row, column, v);
    if (hr != S_OK)
        return hr;
    if (!v.isNull())
        out = v.toString();
    return S_OK;
}

HRESULT CDbDirectAccessResultImpl::GetInt64(long row, long column, qint64 &out) const
{
    // Each failure leaves 0 in the output, including text that is not a number; the return code
    // says whether the 0 is a real value.
    out = 0;
    QVariant v;
    HRESULT hr = cell(row, column, v);
    if (hr != S_OK)
        return hr;
    if (v.isNull())
        return E_VONK_NULL_VALUE;
    bool ok = false;
    out = v.toLongLong(&ok);
    if (!ok) {
        out = 0;
        return E_VONK_DATABASE_ACCESS;
    }
    return S_OK;
}

HRESULT CDbDirectAccessResultImpl::GetLong(long row, long column, long &out) const
{
    qint64 v = 0;
    HRESULT hr = GetInt64(row, column, v);
    // Keeps the low 32 bits whatever the width of long on the platform, so 4294967297 reads as 1
    // with S_OK. Larger values need GetInt64.
    out = long(std::int32_t(v));
    return hr;
}

HRESULT CDbDirectAccessResultImpl::GetBool(long row, long column, long &out) const
{
    qint64 v = 0;
    HRESULT hr = GetInt64(row, column, v);
    // A stored 5 gives -1 just as 1 does. After a failure GetInt64 has left 0, so the output reads
    // as false beside the error code.
    out = v != 0 ? -1 : 0;
    return hr;
}

HRESULT CDbDirectAccessResultImpl::GetDate(long row, long column, double &out) const
{
    out = 0;
    QVariant v;
    HRESULT hr = cell(row, column, v);
    if (hr != S_OK)
        return hr;
    if (v.isNull())
        return E_VONK_NULL_VALUE;
    bool ok = false;
    // A value that converts to a number is taken as an OLE date already; only other text is parsed
    // as an ISO date.
    out = v.toDouble(&ok);
    if (ok)
        return S_OK;
    const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        return E_VONK_DATABASE_ACCESS;
    // Milliseconds become days, and 25569 is the number of days from the OLE epoch, 30 December
    // 1899, to 1 January 1970. "1970-01-02T12:00:00Z" is 1.5 days after the Unix epoch and gives
    // 25570.5.
    out = double(t.toMSecsSinceEpoch()) / 86400000.0 + 25569.0;
    return S_OK;
}

// --- connection ---

CDbDirectAccessImpl::CDbDirectAccessImpl() = default;

CDbDirectAccessImpl::~CDbDirectAccessImpl() { mhDisconnect(); }

HRESULT CDbDirectAccessImpl::mhConnect(const QString &server, const QString &database, const QString &login,
                                       const QString &password, bool)
{
    // An existing connection is dropped before the arguments are checked, so a failed call always
    // leaves the object disconnected.
    mhDisconnect();
    if (!database.isEmpty() && !isMasterName(database))
        return E_INVALIDARG;
    SpMgr *mgr = new SpMgr;
    // This takes the one reference the object holds on the manager. It is released below on
    // failure, otherwise in mhDisconnect.
    mgr->AddRef();
    SpConnectInfo info;
    info.moServer = server;
    info.moDatabase = QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName());
    info.moLogin = login;
    info.moPassword = password;
    const HRESULT hr = mgr->mhCreate(SpDbType_Database, info);
    // A manager that was created but offers no SpMasterDb is treated as a refused login, because
    // the other methods depend on that object.
    if (FAILED(hr) || !mgr->mpoGetSp<SpMasterDb>()) {
        mgr->Release();
        return FAILED(hr) ? hr : E_VONK_LOGIN_FAILED;
    }
    m_mgr = mgr;
    m_server = server;
    m_login = login;
    m_current = QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName());
    return S_OK;
}

// May be called repeatedly or without a connection; the destructor and mhConnect rely on that. The
// current database is forgotten along with the login.
HRESULT CDbDirectAccessImpl::mhDisconnect()
{
    if (m_mgr)
        m_mgr->Release();
    m_mgr = nullptr;
    m_server.clear();
    m_login.clear();
    m_current.clear();
    return S_OK;
}

SpMasterDb *CDbDirectAccessImpl::mpoGetMasterDb() const { return m_mgr ? m_mgr->mpoGetSp<SpMasterDb>() : nullptr; }

// Only records the name, which Execute and Query then pass with each call. On failure the previous
// choice stays in force.
HRESULT CDbDirectAccessImpl::mhUseDatabase(const QString &database)
{
    SpMasterDb *master = mpoGetMasterDb();
    if (!master)
        return E_VONK_DATABASE_ACCESS;
    if (isMasterName(database)) {
        m_current = QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName());
        return S_OK;
    }
    const HRESULT hr = master->mhDatabaseExists(database);
    // Any code but S_OK means the database cannot be used. A success code such as S_FALSE would
    // look like success to callers testing FAILED, so it is turned into an error with a text.
    if (hr != S_OK)
        return FAILED(hr) ? hr
                          : hs::com::setError(E_VONK_DATABASE_ACCESS,
                                              QStringLiteral("The database \"%1\" does not exist.").arg(database));
    m_current = database;
    return S_OK;
}

HRESULT CDbDirectAccessImpl::Execute(const QString &sql)
{
    SpMasterDb *master = mpoGetMasterDb();
    if (!master)
        return E_VONK_DATABASE_ACCESS;
    // Keeps setup batches out of the catalogue, which is the current database right after
    // connecting. Query has no such check and may read there.
    if (isMasterName(m_current))
        return hs::com::setError(E_VONK_DATABASE_ACCESS, QStringLiteral("No vault database is selected."));
    return master->mhRunSetupBatch(m_current, sql);
}

HRESULT CDbDirectAccessImpl::Query(const QString &sql, RefPtr<CDbDirectAccessResultImpl> &out)
{
    // The output stays null until the query has succeeded, so callers must check the return code
    // before using it.
    out = nullptr;
    SpMasterDb *master = mpoGetMasterDb();
    if (!master)
        return E_VONK_DATABASE_ACCESS;
    QList<QVariantList> rows;
    QStringList columns;
    const HRESULT hr = master->mhQuery(m_current, sql, rows, &columns);
    if (FAILED(hr))
        return hr;
    out = new CDbDirectAccessResultImpl(std::move(rows), std::move(columns));
    return S_OK;
}

HRESULT CDbDirectAccessImpl::mhIsSrvRoleMember(const QString &login, const QString &role, long &member)
{
    member = 0;
    static const QStringList roles = {QStringLiteral("sysadmin"),     QStringLiteral("dbcreator"),
                                      QStringLiteral("bulkadmin"),    QStringLiteral("diskadmin"),
                                      QStringLiteral("processadmin"), QStringLiteral("serveradmin"),
                                      QStringLiteral("setupadmin"),   QStringLiteral("securityadmin")};
    // The role name is checked before the connection and must match in case; "public" gives
    // E_INVALIDARG even when not connected.
    if (!roles.contains(role))
        return E_INVALIDARG;
    SpMasterDb *master = mpoGetMasterDb();
    if (!master)
        return E_VONK_DATABASE_ACCESS;
    // Every server role is held by the catalogue's administrators only.
    bool admin = false;
    const HRESULT hr = master->mhIsServerAdmin(login, admin);
    member = admin ? 1 : 0;
    return hr;
}

HRESULT CDbDirectAccessImpl::mhGetEngineEdition(long &edition)
{
    SpMasterDb *master = mpoGetMasterDb();
    return master ? master->mhGetEngineEdition(edition) : E_VONK_DATABASE_ACCESS;
}

HRESULT CDbDirectAccessImpl::mhGetVersion(long &major, long &minor, long &build)
{
    if (!m_mgr)
        return E_VONK_DATABASE_ACCESS;
    SpStr text;
    const HRESULT hr = m_mgr->mhGetServerVersion(text);
    if (FAILED(hr))
        return hr;
    // Parts that are absent or not plain numbers count as 0, so "16.4" gives 16, 4 and 0. If the
    // version cannot be read, the outputs are not touched.
    const QStringList parts = QString(text).split(QLatin1Char('.'));
    major = parts.value(0).toLong();
    minor = parts.value(1).toLong();
    build = parts.value(2).toLong();
    return S_OK;
}

HRESULT CDbDirectAccessImpl::mhGetDatabases(QStringList &names)
{
    SpMasterDb *master = mpoGetMasterDb();
    return master ? master->mhGetDatabases(names) : E_VONK_DATABASE_ACCESS;
}

// Reads the first column of the first row. A query without rows still returns S_OK, with noValue
// left true. A NULL cell gives an empty text with noValue false, because GetString reports S_OK
// for it.
HRESULT CDbDirectAccessImpl::mhQueryString(const QString &sql, QString &out, bool &noValue)
{
    noValue = true;
    out.clear();
    RefPtr<CDbDirectAccessResultImpl> result;
    const HRESULT hr = Query(sql, result);
    if (FAILED(hr))
        return hr;
    long rows = 0;
    result->GetRowCount(rows);
    if (rows > 0 && result->GetString(1, 1, out) == S_OK)
        noValue = false;
    return S_OK;
}

HRESULT CDbDirectAccessImpl::mhCreateDatabase(const QString &database, const QString &owner)
{
    SpMasterDb *master = mpoGetMasterDb();
    // Without an owner the login given to mhConnect becomes the owner.
    return master ? master->mhCreateVaultDatabase(database, owner.isEmpty() ? m_login : owner) : E_VONK_DATABASE_ACCESS;
}

HRESULT CDbDirectAccessImpl::mhDropDatabase(const QString &database)
{
    SpMasterDb *master = mpoGetMasterDb();
    if (!master)
        return E_VONK_DATABASE_ACCESS;
    // The current database goes back to the catalogue before the drop, so a later Execute is
    // refused instead of being sent to a database that is gone. This holds even if the drop fails.
    if (m_current.compare(database, Qt::CaseInsensitive) == 0)
        m_current = QString::fromUtf16(SpMasterDb::mzpcGetMasterDbName());
    // Open sessions on it are ended first.
    return master->mhDropDatabase(database, true);
}

// "db_owner" is the one role supported, spelled exactly so; the three role methods ask here before
// they look for a connection.
HRESULT CDbDirectAccessImpl::checkRole(const QString &role) const { return role == kOwnerRole ? S_OK : E_INVALIDARG; }

HRESULT CDbDirectAccessImpl::mhUserExists(const QString &user, const QString &database, long &exists)
{
    exists = 0;
    SpMasterDb *master = mpoGetMasterDb();
    if (!master)
        return E_VONK_DATABASE_ACCESS;
    bool isUser = false, isOwner = false;
    // One catalogue call answers both questions: this method uses the user flag, mhIsRoleMember
    // the owner flag.
    const HRESULT hr = master->mhGetDatabaseAccess(database, user, isUser, isOwner);
    exists = isUser ? 1 : 0;
    return hr;
}

HRESULT CDbDirectAccessImpl::mhAddUser(const QString &user, const QString &database)
{
    SpMasterDb *master = mpoGetMasterDb();
    // The catalogue calls take the database first and the user second, the reverse of the methods
    // here. Both are QString, so the compiler would not notice a swap.
    return master ? master->mhAddDatabaseUser(database, user) : E_VONK_DATABASE_ACCESS;
}

HRESULT CDbDirectAccessImpl::mhDropUser(const QString &user, const QString &database)
{
    SpMasterDb *master = mpoGetMasterDb();
    return master ? master->mhDropDatabaseUser(database, user) : E_VONK_DATABASE_ACCESS;
}

HRESULT CDbDirectAccessImpl::mhIsRoleMember(long &member, const QString &user, const QString &role,
                                            const QString &database)
{
    member = 0;
    if (HRESULT hr = checkRole(role); FAILED(hr))
        return hr;
    SpMasterDb *master = mpoGetMasterDb();
    if (!master)
        return E_VONK_DATABASE_ACCESS;
    bool isUser = false, isOwner = false;
    const HRESULT hr = master->mhGetDatabaseAccess(database, user, isUser, isOwner);
    member = isOwner ? 1 : 0;
    return hr;
}

HRESULT CDbDirectAccessImpl::mhAddRoleMember(const QString &role, const QString &user, const QString &database)
{
    if (HRESULT hr = checkRole(role); FAILED(hr))
        return hr;
    SpMasterDb *master = mpoGetMasterDb();
    // Membership of the role is expressed as ownership: adding a member grants it, and
    // mhDropRoleMember revokes it.
    return master ? master->mhGrantDatabaseOwner(database, user) : E_VONK_DATABASE_ACCESS;
}

HRESULT CDbDirectAccessImpl::mhDropRoleMember(const QString &role, const QString &user, const QString &database)
{
    if (HRESULT hr = checkRole(role); FAILED(hr))
        return hr;
    SpMasterDb *master = mpoGetMasterDb();
    return master ? master->mhRevokeDatabaseOwner(database, user) : E_VONK_DATABASE_ACCESS;
}
