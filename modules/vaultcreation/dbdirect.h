#pragma once
// The direct connection of vault creation to a database server, before the
// vault database exists and while it is made: a catalogue administrator's
// connection of the data layer, with the result-set rules the creation code
// relies on (1-based rows and columns; a NULL text reads as an empty
// text, a NULL number as E_VONK_NULL_VALUE and 0). Its server work (databases,
// users, owners) goes through the data layer's catalogue calls; the only SQL
// it sends is the installation's setup script and read-only queries.
//
// One thread at a time: the wizard's page, then the creation run.

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class SpMgr;
class SpMasterDb;

class CDbDirectAccessResultImpl : public RefObj
{
public:
    explicit CDbDirectAccessResultImpl(QList<QVariantList> rows, QStringList columns = QStringList())
        : m_rows(std::move(rows))
        , m_columns(std::move(columns))
    {}

    HRESULT GetRowCount(long &count) const;
    // The number of named columns; without names the width of the first
    // row, -1 when there is none.
    HRESULT GetColumnCount(long &count) const;
    // The name of a column (1-based); E_INVALIDARG with an empty text for a
    // column below 1 or above the column count.
    HRESULT GetColumnName(long column, QString &out) const;
    HRESULT GetString(long row, long column, QString &out) const;
    HRESULT GetLong(long row, long column, long &out) const;
    HRESULT GetInt64(long row, long column, qint64 &out) const;
    HRESULT GetBool(long row, long column, long &out) const; // -1 true, 0 false
    HRESULT GetDate(long row, long column, double &out) const; // OLE date

private:
    HRESULT cell(long row, long column, QVariant &out) const;
    QList<QVariantList> m_rows;
    QStringList m_columns;
};

class CDbDirectAccessImpl : public RefObj
{
public:
    CDbDirectAccessImpl();
    ~CDbDirectAccessImpl() override;

    // Connects a catalogue administrator's login to the server (the database
    // is always the catalogue; "master" names it). E_VONK_LOGIN_FAILED for a
    // refused login or one without administrative rights.
    HRESULT mhConnect(const QString &server, const QString &database, const QString &login, const QString &password,
                      bool windowsAuthentication);
    HRESULT mhDisconnect();
    bool mbIsConnected() const { return m_mgr != nullptr; }
    const QString &moGetServer() const { return m_server; }
    const QString &moGetLogin() const { return m_login; }

    // Runs a batch of the setup script in the current database.
    HRESULT Execute(const QString &sql);
    // A read-only query in the current database.
    HRESULT Query(const QString &sql, RefPtr<CDbDirectAccessResultImpl> &out);
    // "use": the current database of the connection (the catalogue by default).
    HRESULT mhUseDatabase(const QString &database);
    const QString &moGetCurrentDatabase() const { return m_current; }

    // Server checks.
    HRESULT mhIsSrvRoleMember(const QString &login, const QString &role, long &member);
    HRESULT mhGetEngineEdition(long &edition);
    // The engine's version, major and build (third part).
    HRESULT mhGetVersion(long &major, long &minor, long &build);
    HRESULT mhGetDatabases(QStringList &names);
    HRESULT mhQueryString(const QString &sql, QString &out, bool &noValue);

    // Databases, users and the owner role ("db_owner") of a database.
    // Creates a database owned by `owner` (the connection's login when empty).
    HRESULT mhCreateDatabase(const QString &database, const QString &owner = QString());
    HRESULT mhDropDatabase(const QString &database);
    HRESULT mhUserExists(const QString &user, const QString &database, long &exists);
    HRESULT mhAddUser(const QString &user, const QString &database);
    HRESULT mhDropUser(const QString &user, const QString &database);
    HRESULT mhIsRoleMember(long &member, const QString &user, const QString &role, const QString &database);
    HRESULT mhAddRoleMember(const QString &role, const QString &user, const QString &database);
    HRESULT mhDropRoleMember(const QString &role, const QString &user, const QString &database);

    // The catalogue calls of the connection (null when not connected).
    SpMasterDb *mpoGetMasterDb() const;

private:
    HRESULT checkRole(const QString &role) const;

    SpMgr *m_mgr = nullptr; // one reference
    QString m_server;
    QString m_login;
    QString m_current;
};
