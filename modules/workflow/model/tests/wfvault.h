#pragma once
// A vault for the workflow model tests: a fresh SQLite vault database made
// by the data layer's provisioning, both data-access managers logged in as
// Admin, and the seeder for content the administration only reads.

#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"

#include "platform/hresult_codes.h"
#include "testsupport/pgvault.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

namespace wftest {

inline const QString kServer = QStringLiteral("localhost");
inline const QString kLogin = QStringLiteral("vault_owner");
inline const QString kPassword = QStringLiteral("pw-for-tests");

class VaultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("querion")).toUtf8());
        static int n = 0;
        m_db = QStringLiteral("wfvault%1").arg(++n);
        ASSERT_EQ(querion::provisionLogin(kServer, kLogin, kPassword, false), S_OK);
        ASSERT_EQ(querion::provisionVaultDatabase(kServer, QStringLiteral("Demo"), m_db, kLogin), S_OK);
        ASSERT_EQ(seed.open(kServer, m_db), S_OK);
        vault = new VaultInfo;
        vault->m_vaultName = QStringLiteral("Demo");
        vault->m_databaseName = m_db;
        vault->m_userId = 2;
        ASSERT_EQ(querion::test::connectVaultManagers(*vault, kServer, m_db, kLogin, kPassword), S_OK);
        wf::mvResetTemporaryIds();
        WorkflowDatabase::mvResetTemporaryIds();
        WorkflowGraph::mvSetArchiveSwitch(true);
    }
    void TearDown() override
    {
        vault.reset();
        querion::dropVaultDatabase(kServer, m_db);
    }

    QString m_db;
    querion::VaultSeeder seed;
    RefPtr<VaultInfo> vault;
};

// Adds a group and a user of the vault through the data layer; answers their ids.
inline long addGroup(VaultInfo *vault, const QString &name)
{
    RefPtr<SpUmUserGroup> g(new SpUmUserGroup(0, name, Lst<unsigned>(), QString(), false));
    Lst<SpUmUserGroup *> list;
    list.AddTail(g.get());
    EXPECT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpUserMgr>()->mhSaveGroups(2, list), S_OK);
    return g->mlGetID();
}

inline long addUser(VaultInfo *vault, const QString &login)
{
    RefPtr<SpUmUser> u(new SpUmUser(0, login, QString(), QString(), QString(), Lst<unsigned>(), QString()));
    Lst<SpUmUser *> list;
    list.AddTail(u.get());
    EXPECT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpUserMgr>()->mhSaveUsers(2, SpStr(), list), S_OK);
    return u->mlGetID();
}

} // namespace wftest
