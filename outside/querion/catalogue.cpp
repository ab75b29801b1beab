#include "outside/querion/catalogue.h"

#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace querion {
namespace {

constexpr int kIterations = 60000;

QByteArray pbkdf2(const QByteArray &password, const QByteArray &salt, int iterations)
{
    QByteArray out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()), iterations,
                          EVP_sha256(), int(out.size()), reinterpret_cast<unsigned char *>(out.data()))
        != 1)
        return QByteArray();
    return out;
}

QString key(const QString &name) { return name.toCaseFolded(); }

// The password field of a login that only the database server checks: no
// password verifies against it.
const QString kServerChecked = QStringLiteral("server-checked");

// A login the database server has authenticated itself (the catalogue is
// open as that login's own role, or the server let that role in when asked):
// the server checked its password, and a role that may create databases is
// a catalogue administrator. The login is recorded in the catalogue (a new
// one without a password of its own), so that the calls that read the
// catalogue's logins know it.
HRESULT recordServerLogin(Db &catalogue, const QString &login, bool &isAdmin)
{
    HRESULT hr = S_OK;
    const QVariant mayCreate =
        catalogue.scalar("SELECT rolsuper OR rolcreatedb FROM pg_roles WHERE rolname = ?", {login}, &hr);
    if (FAILED(hr))
        return hr;
    isAdmin = mayCreate.toLongLong() != 0;
    Rows rows;
    hr = catalogue.exec("SELECT is_admin FROM logins WHERE name_key = ?", {key(login)}, &rows);
    if (FAILED(hr))
        return hr;
    if (!rows.isEmpty() && (rows.first().value(0).toLongLong() != 0) == isAdmin)
        return S_OK;
    return catalogue.exec("INSERT INTO logins (name, name_key, password_hash, is_admin) VALUES (?, ?, ?, ?)"
                          " ON CONFLICT (name_key) DO UPDATE SET is_admin = excluded.is_admin",
                          {login, key(login), kServerChecked, qint64(isAdmin ? 1 : 0)});
}

// Whether the login and password are a login of the server; isAdmin: a
// catalogue administrator.
HRESULT serverLogin(Db &catalogue, const QString &login, const QString &password, bool &isAdmin)
{
    isAdmin = false;
    const QString checkedByServer = catalogue.serverLogin();
    if (!checkedByServer.isEmpty())
        return checkedByServer == login ? recordServerLogin(catalogue, login, isAdmin) : E_VONK_LOGIN_FAILED;
    Rows rows;
    HRESULT hr = catalogue.exec("SELECT password_hash, is_admin FROM logins WHERE name_key = ?", {key(login)}, &rows);
    if (FAILED(hr))
        return hr;
    // A login of the catalogue's own is checked by its password alone.
    if (!rows.isEmpty() && rows.first().value(0).toString() != kServerChecked) {
        if (!verifyPassword(password, rows.first().value(0).toString()))
            return E_VONK_LOGIN_FAILED;
        isAdmin = rows.first().value(1).toLongLong() != 0;
        return S_OK;
    }
    // Any other login is one of the server when the server lets its role in
    // with that password: a server that trusts a role takes it with any
    // password, as it would from anyone who connects as that role.
    hr = catalogue.checkServerRole(login, password);
    if (FAILED(hr))
        return hr;
    return recordServerLogin(catalogue, login, isAdmin);
}

} // namespace

// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>"
QString hashPassword(const QString &password)
{
    QByteArray salt(16, '\0');
    RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), int(salt.size()));
    const QByteArray hash = pbkdf2(password.toUtf8(), salt, kIterations);
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(kIterations)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(hash.toHex()));
}

bool verifyPassword(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1000 || iterations > 10000000)
        return false;
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromHex(parts[3].toLatin1());
    if (salt.isEmpty() || expected.size() != 32)
        return false;
    const QByteArray got = pbkdf2(password.toUtf8(), salt, iterations);
    return got.size() == expected.size()
        && CRYPTO_memcmp(got.constData(), expected.constData(), size_t(got.size())) == 0;
}

HRESULT openCatalogue(const Location &loc, std::unique_ptr<Db> &out, QString *error)
{
    std::unique_ptr<Db> db;
    HRESULT hr = openDatabase(loc, QString::fromUtf16(kMasterDbName), true, db, error);
    if (FAILED(hr))
        return hr;
    // A catalogue at the current version needs no schema work (on a database
    // server the checks of every table cost a round trip each).
    HRESULT current = E_FAIL;
    const QVariant version = db->scalar("SELECT MAX(version) FROM catalogue_version", {}, &current);
    if (SUCCEEDED(current) && version.toLongLong() == kCatalogueVersion) {
        out = std::move(db);
        return S_OK;
    }
    hr = installCatalogueSchema(*db);
    if (FAILED(hr)) {
        if (error)
            *error = db->lastError();
        return hr;
    }
    out = std::move(db);
    return S_OK;
}

HRESULT checkLogin(Db &catalogue, const QString &login, const QString &password, const QString &dbName, bool &isOwner)
{
    isOwner = false;
    bool admin = false;
    HRESULT hr = serverLogin(catalogue, login, password, admin);
    if (FAILED(hr))
        return hr;
    if (admin) {
        isOwner = true;
        return S_OK;
    }
    Rows rows;
    hr = catalogue.exec("SELECT is_owner FROM database_access WHERE login_key = ? AND database_name = ?",
                        {key(login), dbName}, &rows);
    if (FAILED(hr))
        return hr;
    if (rows.isEmpty())
        return E_VONK_LOGIN_FAILED;
    isOwner = rows.first().value(0).toLongLong() != 0;
    return S_OK;
}

HRESULT checkServerLogin(Db &catalogue, const QString &login, const QString &password, bool &isAdmin)
{
    return serverLogin(catalogue, login, password, isAdmin);
}

HRESULT createLogin(Db &catalogue, const QString &login, const QString &password, bool admin)
{
    if (login.trimmed().isEmpty() || login.size() > 128)
        return E_INVALIDARG;
    return catalogue.exec("INSERT INTO logins (name, name_key, password_hash, is_admin) VALUES (?, ?, ?, ?)"
                          " ON CONFLICT (name_key) DO UPDATE SET password_hash = excluded.password_hash,"
                          " is_admin = excluded.is_admin",
                          {login, key(login), hashPassword(password), qint64(admin ? 1 : 0)});
}

HRESULT grantDatabase(Db &catalogue, const QString &login, const QString &dbName, bool owner)
{
    return catalogue.exec("INSERT INTO database_access (login_key, database_name, is_owner) VALUES (?, ?, ?)"
                          " ON CONFLICT (login_key, database_name) DO UPDATE SET is_owner = excluded.is_owner",
                          {key(login), dbName, qint64(owner ? 1 : 0)});
}

HRESULT registerVault(Db &catalogue, const QString &vaultName, const QString &dbName, int engineEdition)
{
    return catalogue.exec("INSERT INTO vaults (vault_name, database_name, engine_edition, removed) VALUES (?, ?, ?, 0)"
                          " ON CONFLICT (database_name) DO UPDATE SET vault_name = excluded.vault_name, removed = 0",
                          {vaultName, dbName, qint64(engineEdition)});
}

} // namespace querion
