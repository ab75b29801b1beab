/*
 * Runs an archive server inside the benchmark process, creates vault databases registered with it,
 * and builds a VaultInfo that is logged in to both the database and the archive server. The calls
 * go in the order start, makeVault, logIn: makeVault adds entries to the daemon's state, and logIn
 * needs the daemon's port. The login constants tie the steps together, since makeVault stores the
 * same credentials that logIn later presents.
 */
#include "bench/userimport/importvault.h"

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/vaultkeeper/vkclient.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/vaultkeeper/vkstate.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <QUuid>

namespace benchsupport {

namespace {

const QString kLogin = QStringLiteral("bench_owner");
const QString kPassword = QStringLiteral("bench-password");
const QString kAdminPassword = QStringLiteral("admin-pw");

} // namespace

ImportServer::~ImportServer()
{
    // Set only after the daemon has started, so a failed or absent start leaves nothing to stop.
    if (m_started)
        m_daemon.stop();
}

bool ImportServer::start(QString &error)
{
    vk::setHashIterations(1000);
    vk::registerClientClasses();
    vk::ClientOptions::instance().useLocalSocket = false;
    vk::DaemonConfig config;
    config.dataDir = m_dir.path();
    // Port 0 lets the system pick a free port; logIn asks the daemon for the actual number.
    config.port = 0;
    config.discovery = false;
    config.socketPath = QStringLiteral("-");
    config.logRequests = false;
    if (!m_daemon.start(config, &error)) {
        error = QStringLiteral("cannot start the archive server: ") + error;
        return false;
    }
    m_started = true;
    return true;
}

bool ImportServer::makeVault(const QString &vault, const QString &server, const QString &db, QString &error)
{
    querion::dropVaultDatabase(server, db);
    // The login comes first because provisioning the database names it; if it fails, the database
    // step is skipped.
    if (querion::provisionLogin(server, kLogin, kPassword, false) != S_OK
        || querion::provisionVaultDatabase(server, vault, db, kLogin) != S_OK) {
        error = QStringLiteral("cannot create the vault database %1").arg(db);
        return false;
    }
    vk::ServerState &state = m_daemon.state();
    // A second call with the same vault name gets a new database but keeps the existing archive
    // entry, including its VaultID.
    if (!state.vaultExists(vault)) {
        const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        // Names and values pair by position: for vault Bench, the path ends in Archives\Bench,
        // Server is empty, and SQLDbName and DbName both hold db.
        state.addVault(QStringLiteral("<local>\\Archives\\") + vault,
                       {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                        QStringLiteral("VaultID"), QStringLiteral("Description")},
                       {QString(), db, db, guid, vault});
        state.setSqlLogin(vault, kLogin, kPassword);
        state.setLogin(vault, QStringLiteral("Admin"), kAdminPassword, 0);
    }
    return true;
}

RefPtr<VaultInfo> ImportServer::logIn(const QString &vault, const QString &server, const QString &db, QString &error)
{
    RefPtr<VaultInfo> info(new VaultInfo);
    info->m_vaultName = vault;
    info->m_archiveServer = QStringLiteral("127.0.0.1");
    info->m_archivePort = m_daemon.port();
    info->m_userId = 2;
    info->m_rights.AddTail(1);
    for (int i = 0; i < 2; ++i) {
        auto *mgr = new SpMgr;
        // This reference is released here only if connecting fails; otherwise the manager goes to
        // info in slot 0 or 1.
        mgr->AddRef();
        SpConnectInfo ci;
        ci.moServer = server;
        ci.moDatabase = db;
        ci.moLogin = kLogin;
        ci.moPassword = kPassword;
        ci.moVault = vault;
        ci.moUser = QStringLiteral("Admin");
        if (mgr->mhCreate(SpDbType_Database, ci) != S_OK) {
            mgr->Release();
            error = QStringLiteral("cannot connect to %1").arg(db);
            return {};
        }
        info->mvSetSpMgr(i, mgr);
    }
    ComPtr<IUnknown> unknown;
    ComPtr<IFVLogin> login;
    BStr sqlLogin, sqlPassword;
    // The chain stops at the first failure, so LoginByName runs only on a non-null login.
    if (FAILED(CoCreateInstance(kClsidFVLogin, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid()))
        || FAILED(OleRun(unknown.get())) || FAILED(unknown.as(login)) || !login
        || FAILED(login->LoginByName(info->m_archiveServer, std::uint16_t(info->m_archivePort), vault,
                                     QStringLiteral("Admin"), kAdminPassword, &sqlLogin, &sqlPassword))) {
        error = QStringLiteral("cannot log in to the archive server");
        return {};
    }
    info->m_dbLoginName = sqlLogin.toString();
    info->m_dbLoginPassword = sqlPassword.toString();
    // detach gives up the pointer without releasing it, so the login outlives this function's
    // ComPtr.
    info->mvSetArchiveLogin<IFVLogin>(login.detach());
    return info;
}

} // namespace benchsupport
