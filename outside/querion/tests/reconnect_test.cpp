// A data-access manager on a PostgreSQL server that is stopped and started
// again under it: the call after the restart reaches the server that answers
// now, a call while the server is down says the database cannot be reached,
// and a transaction open across the restart fails whole.
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/querion/tests/mgrptr.h"
#include "platform/hresult_codes.h"
#include "testsupport/pgserver.h"

#include <gtest/gtest.h>

namespace reconnect {

TEST(QuerionReconnect, CallsAfterTheServerRestartedWorkAndATransactionAcrossItFails)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    const QString server = pg.serverText();
    const QString login = QStringLiteral("restart_owner");
    const QString password = QStringLiteral("restart-pw");
    ASSERT_EQ(querion::provisionLogin(server, login, password, false), S_OK);
    ASSERT_EQ(querion::provisionVaultDatabase(server, QStringLiteral("Demo"), QStringLiteral("restart_db"), login),
              S_OK);
    auto *made = new SpMgr;
    made->AddRef();
    MgrPtr mgr(made);
    SpConnectInfo info;
    info.moServer = server;
    info.moDatabase = QStringLiteral("restart_db");
    info.moLogin = login;
    info.moPassword = password;
    info.moVault = QStringLiteral("Demo");
    info.moUser = QStringLiteral("Admin");
    ASSERT_EQ(mgr->mhCreate(SpDbType_Database, info), S_OK);
    SpUser *user = mgr->mpoGetSp<SpUser>();
    ASSERT_TRUE(user);
    Lst<unsigned> rights;
    ASSERT_EQ(user->mhGetSystemRights(2, rights), S_OK);

    // Restarted while the connection was idle: the next call is answered.
    ASSERT_TRUE(pg.pause(error)) << error.toStdString();
    ASSERT_TRUE(pg.resume(error)) << error.toStdString();
    EXPECT_EQ(user->mhGetSystemRights(2, rights), S_OK);

    // Down: the database cannot be reached; back: the next call is answered.
    ASSERT_TRUE(pg.pause(error)) << error.toStdString();
    EXPECT_EQ(user->mhGetSystemRights(2, rights), E_VONK_CANT_OPEN_DATABASE);
    EXPECT_EQ(user->mhGetSystemRights(2, rights), E_VONK_CANT_OPEN_DATABASE);
    ASSERT_TRUE(pg.resume(error)) << error.toStdString();
    EXPECT_EQ(user->mhGetSystemRights(2, rights), S_OK);

    // A transaction went with its connection: nothing in it is answered by a
    // new one, and its commit fails; the call after it is answered.
    ASSERT_EQ(mgr->mhBeginTransaction(), S_OK);
    ASSERT_TRUE(pg.pause(error)) << error.toStdString();
    ASSERT_TRUE(pg.resume(error)) << error.toStdString();
    EXPECT_EQ(user->mhGetSystemRights(2, rights), E_VONK_CANT_OPEN_DATABASE);
    EXPECT_EQ(user->mhGetSystemRights(2, rights), E_VONK_CANT_OPEN_DATABASE);
    EXPECT_TRUE(FAILED(mgr->mhCommitTransaction()));
    EXPECT_EQ(user->mhGetSystemRights(2, rights), S_OK);
    mgr.reset();
    querion::dropVaultDatabase(server, QStringLiteral("restart_db"));
}

} // namespace reconnect
