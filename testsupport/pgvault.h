#pragma once
// A vault context over a fresh vault database on a private PostgreSQL
// server: the database provisioned for an owner login, and the two
// data-access managers connected as Admin (user 2), as a logged-in vault
// holds them.

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

class VaultInfo;

namespace querion {
class Db;
}

namespace querion::test {

// Null with *error when the login, the database or a connection fails.
// The database name is the vault name in lower case.
RefPtr<VaultInfo> pgVault(const QString &server, const QString &vaultName, QString *error);

// Connects the vault context's two data-access managers to a vault database
// of any backend as Admin, for the context's vault name, as a logged-in vault
// holds them. S_OK, or the first failure (the managers connected before it
// stay set).
HRESULT connectVaultManagers(VaultInfo &vault, const QString &server, const QString &database, const QString &login,
                             const QString &password);

// Ends the session that waits for a table, as a restart of the database
// server ends its sessions: from its construction another session holds the
// table of the database locked; the first statement of another session that
// waits for it has its session ended by the server (pg_terminate_backend),
// and the lock goes. A thread of its own watches for the wait (at most 30 s).
class WaitingSessionEnd
{
public:
    // `table` is the test's own name of a table of the vault schema.
    WaitingSessionEnd(const QString &server, const QString &database, const QString &table);
    ~WaitingSessionEnd();
    WaitingSessionEnd(const WaitingSessionEnd &) = delete;
    WaitingSessionEnd &operator=(const WaitingSessionEnd &) = delete;
    // After the statement that waited: true when its session was ended,
    // else false with the reason.
    bool mbEnded(QString &error);

private:
    std::unique_ptr<Db> m_holder;
    std::thread m_watch;
    std::atomic<bool> m_ended {false};
    QString m_error;
};

} // namespace querion::test
