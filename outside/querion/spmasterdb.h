#pragma once
// SpMasterDb: the catalogue ("master") database of a database server: the
// registered vaults, and the server-level work of vault creation (databases,
// logins, database owners, the setup script and the default data of a new
// vault). Offered on a manager connected to the catalogue; the server-level
// calls need a catalogue administrator's login.
//
// Names reach the databases only as bound values or as validated, quoted
// identifiers; the one text that runs as SQL is a batch of the installation's
// setup script, and only in a vault database this login created.

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"

#include "platform/lst.h"

#include <QList>
#include <QStringList>
#include <QVariant>

namespace querion {
class Db;
}

class SpMasterDb : public Sp
{
public:
    static constexpr long kSpid = SPID_SpMasterDb;
    using Sp::Sp;
    ~SpMasterDb() override;

    // "VelmoraMasterDb".
    static const char16_t *mzpcGetMasterDbName();

    // Registration needs a catalogue administrator or the database's owner.
    HRESULT mhAddVault(const SpStr &vaultName, const SpStr &dbName, long engineEdition);
    // Marks the vault removed (its row stays, so the removal can be undone
    // until the database is dropped); mhUndoRemoveVault registers it again.
    HRESULT mhRemoveVault(const SpStr &dbName);
    HRESULT mhUndoRemoveVault(const SpStr &vaultName, const SpStr &dbName);

    // One live connection to a database, as its session row records it.
    struct DbUser
    {
        SpStr moProgram;
        SpStr moComputer;
        SpStr moUser;
        long mlProcessId = 0;
    };
    // The live connections to a database other than those of this process
    // (they would be cut by a drop). On a vault connection only its own
    // database may be asked; on the catalogue the database's owner may ask.
    HRESULT mhGetDatabseUsers(const SpStr &dbName, Lst<DbUser> &users);
    // Drops the copy of the vault database on a secondary server: called on
    // a connection to that copy (its owner's login).
    HRESULT mhDropSecondaryDatabase(const SpStr &dbName);
    // Forgets the secondary servers of a database.
    HRESULT mhCleanUpDatabaseReplication(const SpStr &dbName);
    // The catalogue schedules no login-log clean-up: nothing to remove.
    HRESULT mhCleanUpLoginLogSQLJob(const SpStr &dbName);

    // Whether the database server checks logins with passwords (PostgreSQL);
    // false for the SQLite data folder, where the files' owner decides.
    static bool mbServerHasLogins(const SpStr &server);
    // SQLite: S_OK when the user running this process owns the database's
    // file, S_FALSE when not, E_VONK_DATABASE_ACCESS when there is no such
    // file; E_INVALIDARG for a server with logins.
    static HRESULT mhIsDatabaseFileOwner(const SpStr &server, const SpStr &dbName);

    // S_OK when the login and password are a login of the server (one of
    // the catalogue's, or on a database server a role that the server lets
    // in with that password), with whether it is a catalogue administrator;
    // E_VONK_LOGIN_FAILED when not (also when the server refuses the data
    // layer's own account and the login as its own role).
    static HRESULT mhCheckLogin(const SpStr &server, const SpStr &login, const SpStr &password, bool &isAdmin);
    // The data layer's own account on a database server (libpq's own
    // settings, no login given): S_OK with the role the server let it in as
    // and whether it may create databases (a catalogue administrator; as a
    // login with no password it passes mhCheckLogin); E_VONK_LOGIN_FAILED
    // when the server refuses it; E_INVALIDARG for the embedded data
    // folder, which has no such account.
    static HRESULT mhGetServerAccount(const SpStr &server, SpStr &login, bool &isAdmin);

    // Server-level calls (a catalogue administrator's connection).
    HRESULT mhIsServerAdmin(const SpStr &login, bool &isAdmin);
    // S_OK when a database of that name exists, S_FALSE when not.
    HRESULT mhDatabaseExists(const SpStr &name);
    HRESULT mhGetDatabases(QStringList &names);
    // Creates an empty database owned by the login; E_VONK_NAME_ALREADY_EXISTS
    // when it exists.
    HRESULT mhCreateVaultDatabase(const SpStr &name, const SpStr &ownerLogin);
    // Drops a database (its owner or a catalogue administrator); with
    // killUsers the sessions on it end first, without it E_VONK_LOCKED while
    // a session holds it. Its catalogue entries go with it.
    HRESULT mhDropDatabase(const SpStr &name, bool killUsers);
    HRESULT mhCreateLogin(const SpStr &login, const SpStr &password);
    // Database users: whether the login may use the database and whether it
    // owns it; adding makes a user, granting makes an owner (a user as well).
    HRESULT mhGetDatabaseAccess(const SpStr &dbName, const SpStr &login, bool &isUser, bool &isOwner);
    HRESULT mhAddDatabaseUser(const SpStr &dbName, const SpStr &login);
    HRESULT mhDropDatabaseUser(const SpStr &dbName, const SpStr &login);
    HRESULT mhGrantDatabaseOwner(const SpStr &dbName, const SpStr &login);
    HRESULT mhRevokeDatabaseOwner(const SpStr &dbName, const SpStr &login);
    // The engine edition (3 here: no edition limits).
    HRESULT mhGetEngineEdition(long &edition);

    // A batch of the installation's setup script, in a database that has no
    // vault schema yet or is being set up (only statements that create
    // tables and indexes).
    HRESULT mhRunSetupBatch(const SpStr &dbName, const SpStr &batch);
    // A read-only query ("select ...") in a database (rolled back after);
    // columns (when asked) receive the names of the result columns, also
    // when no row came.
    HRESULT mhQuery(const SpStr &dbName, const SpStr &sql, QList<QVariantList> &rows, QStringList *columns = nullptr);
    // Loads one default-data file (UTF-16, values separated by `separator`,
    // rows ended by `terminator`, an empty value is NULL) into a table of the
    // vault schema, in one transaction; rows receives the count.
    // E_VONK_INVALID_FILE for a file without rows or with rows of another
    // width than the table.
    HRESULT mhLoadDefaultData(const SpStr &dbName, const SpStr &path, const SpStr &table, const SpStr &separator,
                              const SpStr &terminator, long &rows);
    // The number of columns of a table of the vault schema (0 when none).
    HRESULT mhGetColumnCount(const SpStr &dbName, const SpStr &table, long &count);

    // The values a new vault gets after its default data.
    struct VaultDefaults
    {
        QString vaultName;
        QString vaultId; // 36 characters, no braces
        QString archiveServerName;
        long archiveServerPort = 0;
        QString archiveFolder;
        long dateFormat = 120;
        QString adminFullName;
        QString adminDescription;
    };
    HRESULT mhWriteVaultDefaults(const SpStr &dbName, const VaultDefaults &values);

private:
    struct Cache;
    HRESULT vaultDb(const QString &dbName, querion::Db *&out);
    HRESULT requireAdmin();
    HRESULT requireOwner(const QString &dbName);
    Cache *m_cache = nullptr; // owned
};
