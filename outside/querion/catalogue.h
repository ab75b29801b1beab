#pragma once
// The catalogue database (internal): logins with salted password hashes,
// which databases each login may use, registered vaults and live sessions.

#include "outside/querion/db.h"

namespace querion {

inline constexpr char16_t kMasterDbName[] = u"VelmoraMasterDb";

QString hashPassword(const QString &password);
bool verifyPassword(const QString &password, const QString &stored);

HRESULT openCatalogue(const Location &loc, std::unique_ptr<Db> &out, QString *error = nullptr);

// E_VONK_LOGIN_FAILED for an unknown login, a wrong password or a database the
// login may not use. isOwner: the login owns that database or is a catalogue
// administrator. On a catalogue the server opened as the login's own role
// (Db::serverLogin) the server has checked the password: the role is a login
// of the server, an administrator when it may create databases. On one opened
// with the data layer's own account, a login the catalogue does not hold with
// a password of its own is a login of the server when the server lets its
// role in with the password given (Db::checkServerRole).
HRESULT checkLogin(Db &catalogue, const QString &login, const QString &password, const QString &dbName, bool &isOwner);

// S_OK when the login and password are a login of the server (isAdmin: a
// catalogue administrator), E_VONK_LOGIN_FAILED when not.
HRESULT checkServerLogin(Db &catalogue, const QString &login, const QString &password, bool &isAdmin);

HRESULT createLogin(Db &catalogue, const QString &login, const QString &password, bool admin);
HRESULT grantDatabase(Db &catalogue, const QString &login, const QString &dbName, bool owner);
HRESULT registerVault(Db &catalogue, const QString &vaultName, const QString &dbName, int engineEdition);

// Seconds after which a session without a heartbeat counts as gone.
inline constexpr int kSessionExpirySeconds = 300;

} // namespace querion
