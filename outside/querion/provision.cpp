/*
 * Sets up logins, vault databases and test values, and removes vault databases again. The
 * functions share no state: each parses the server text into a Location, opens the databases it
 * needs and returns the first failing HRESULT of those steps. A login is independent of the
 * vaults, but ownerLogin is used only at the end of vault creation, after the database has its
 * schema and its catalogue entry.
 */
#include "outside/querion/provision.h"

#include "outside/querion/catalogue.h"
#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"

namespace querion {

HRESULT provisionLogin(const QString &server, const QString &login, const QString &password, bool catalogueAdmin)
{
    Location loc;
    if (!parseServer(server, loc))
        return E_INVALIDARG;
    std::unique_ptr<Db> cat;
    HRESULT hr = openCatalogue(loc, cat);
    if (FAILED(hr))
        return hr;
    return createLogin(*cat, login, password, catalogueAdmin);
}

HRESULT provisionVaultDatabase(const QString &server, const QString &vaultName, const QString &dbName,
                               const QString &ownerLogin)
{
    Location loc;
    if (!parseServer(server, loc) || !isValidDatabaseName(dbName))
        return E_INVALIDARG;
    // The catalogue's own name is refused whatever its case, so a vault cannot be set up in that
    // database.
    if (dbName.compare(QString::fromUtf16(kMasterDbName), Qt::CaseInsensitive) == 0)
        return E_VONK_INVALID_NAME;
    std::unique_ptr<Db> cat;
    HRESULT hr = openCatalogue(loc, cat);
    if (FAILED(hr))
        return hr;
    if (databaseExists(loc, dbName))
        return E_VONK_NAME_ALREADY_EXISTS;
    std::unique_ptr<Db> db;
    hr = openDatabase(loc, dbName, true, db);
    if (FAILED(hr))
        return hr;
    hr = installVaultSchema(*db);
    if (FAILED(hr))
        return hr;
    // Registered only once the schema is in place, so the catalogue does not list a vault without
    // tables.
    hr = registerVault(*cat, vaultName, dbName, 0);
    if (FAILED(hr))
        return hr;
    return grantDatabase(*cat, ownerLogin, dbName, true);
}

HRESULT provisionDocumentValues(const QString &server, const QString &dbName, long variableId,
                                const QStringList &values, long firstDocument)
{
    Location loc;
    if (!parseServer(server, loc) || !isValidDatabaseName(dbName))
        return E_INVALIDARG;
    std::unique_ptr<Db> db;
    HRESULT hr = openDatabase(loc, dbName, false, db);
    if (FAILED(hr))
        return hr;
    return inTransaction(*db, [&]() -> HRESULT {
        qint64 document = firstDocument;
        for (const QString &value : values) {
            // With firstDocument 10, two values become documents 10 and 11. No row in documents is
            // needed, as document_values has no foreign key.
            if (HRESULT r = db->exec("INSERT INTO document_values (document_id, variable_id, value_text)"
                                     " VALUES (?, ?, ?)",
                                     {document++, qint64(variableId), value});
                FAILED(r))
                return r;
        }
        return S_OK;
    });
}

HRESULT dropVaultDatabase(const QString &server, const QString &dbName)
{
    Location loc;
    if (!parseServer(server, loc) || !isValidDatabaseName(dbName))
        return E_INVALIDARG;
    std::unique_ptr<Db> cat;
    HRESULT hr = openCatalogue(loc, cat);
    if (FAILED(hr))
        return hr;
    cat->exec("DELETE FROM vaults WHERE database_name = ?", {dbName});
    cat->exec("DELETE FROM database_access WHERE database_name = ?", {dbName});
    cat->exec("DELETE FROM sessions WHERE database_name = ?", {dbName});
    return dropDatabase(loc, dbName);
}

} // namespace querion
