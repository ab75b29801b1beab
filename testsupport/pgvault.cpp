/*
 * Builds a logged-in vault context on a test server and can break one of its sessions on purpose.
 * pgVault() provisions the login, then the database, and has connectVaultManagers() fill the
 * context. WaitingSessionEnd works with two sessions: one holds a table lock, the other, on its
 * own thread, looks for a session that waits and ends it. The thread is joined before its result
 * is read.
 */
#include "testsupport/pgvault.h"

#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

#include <chrono>

namespace querion::test {

RefPtr<VaultInfo> pgVault(const QString &server, const QString &vaultName, QString *error)
{
    // "TestVault" gives the database testvault and the login testvault_owner. The quote and the
    // semicolon in the password matter wherever it is put into SQL or connection text.
    const QString database = vaultName.toLower();
    const QString login = database + QStringLiteral("_owner");
    const QString password = database + QStringLiteral("-pass'word;");
    const auto failed = [error](const QString &what, HRESULT hr) {
        // Shows the code as eight hex digits, for example 0x80004005.
        if (error)
            *error = QStringLiteral("%1 failed: 0x%2").arg(what).arg(std::uint32_t(hr), 8, 16, QLatin1Char('0'));
        return RefPtr<VaultInfo>();
    };
    HRESULT hr = querion::provisionLogin(server, login, password, false);
    if (FAILED(hr))
        return failed(QStringLiteral("The owner login"), hr);
    // Comes after the login, which it names as the owner.
    hr = querion::provisionVaultDatabase(server, vaultName, database, login);
    if (FAILED(hr))
        return failed(QStringLiteral("The vault database"), hr);
    RefPtr<VaultInfo> vault(new VaultInfo);
    vault->m_vaultName = vaultName;
    vault->m_databaseServer = server;
    vault->m_databaseName = database;
    vault->m_userId = 2;
    hr = connectVaultManagers(*vault, server, database, login, password);
    if (FAILED(hr))
        return failed(QStringLiteral("A connection"), hr);
    return vault;
}

HRESULT connectVaultManagers(VaultInfo &vault, const QString &server, const QString &database, const QString &login,
                             const QString &password)
{
    for (int i = 0; i < 2; ++i) {
        RefPtr<SpMgr> mgr(new SpMgr);
        SpConnectInfo ci;
        ci.moServer = server;
        ci.moDatabase = database;
        ci.moLogin = login;
        ci.moPassword = password;
        // Read from the context, so the caller must set m_vaultName before the call.
        ci.moVault = vault.m_vaultName;
        ci.moUser = QStringLiteral("Admin");
        const HRESULT hr = mgr->mhCreate(SpDbType_Database, ci);
        if (FAILED(hr))
            return hr;
        mgr->AddRef(); // the reference the vault context takes over
        vault.mvSetSpMgr(i, mgr.get());
    }
    return S_OK;
}

WaitingSessionEnd::WaitingSessionEnd(const QString &server, const QString &database, const QString &table)
{
    Location loc;
    if (!parseServer(server, loc) || FAILED(openDatabase(loc, database, false, m_holder, &m_error))) {
        m_error = QStringLiteral("The database does not open: ") + m_error;
        m_holder.reset();
        return;
    }
    // This mode conflicts with every other table lock, so even a plain SELECT waits. The lock
    // lasts as long as the transaction begun below.
    const QByteArray lock = "LOCK TABLE " + table.toUtf8() + " IN ACCESS EXCLUSIVE MODE";
    if (FAILED(m_holder->begin()) || FAILED(m_holder->exec(lock.constData()))) {
        m_error = QStringLiteral("The table is not locked: ") + m_holder->lastError();
        m_holder.reset();
        return;
    }
    // Server and database are captured by copy because the thread outlives the constructor's
    // arguments.
    m_watch = std::thread([this, loc, database] {
        std::unique_ptr<Db> watch;
        QString why;
        if (FAILED(openDatabase(loc, database, false, watch, &why))) {
            m_error = QStringLiteral("The watching session does not open: ") + why;
            m_holder->rollback();
            return;
        }
        for (int i = 0; i < 1500; ++i) {
            // Finds any session of this database that waits for a lock, whatever the table, so a
            // test should have just one waiting.
            const QVariant pid = watch->scalar("SELECT pid FROM pg_stat_activity WHERE datname = current_database()"
                                               " AND wait_event_type = 'Lock' AND pid <> pg_backend_pid()");
            if (pid.isValid()) {
                m_ended = watch->scalar("SELECT pg_terminate_backend(?)", {pid}).toBool();
                if (!m_ended)
                    m_error = QStringLiteral("The waiting session was not ended: ") + watch->lastError();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!m_ended && m_error.isEmpty())
            m_error = QStringLiteral("No session waited for the table.");
        // Only now may the lock go: released earlier, the waiting statement would go through
        // instead of losing its session.
        m_holder->rollback();
    });
}

WaitingSessionEnd::~WaitingSessionEnd()
{
    // Destroying a thread that is still joinable would end the program, and this one uses the
    // members.
    if (m_watch.joinable())
        m_watch.join();
}

bool WaitingSessionEnd::mbEnded(QString &error)
{
    // The join makes m_error readable here, as the thread writes it without a lock.
    if (m_watch.joinable())
        m_watch.join();
    error = m_error;
    return m_ended;
}

} // namespace querion::test
