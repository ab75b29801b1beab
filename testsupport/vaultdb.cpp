/*
 * Opens a separate connection to a vault's database and uses it to rename a table away and back
 * with one ALTER TABLE statement. The other way to make a query fail does not use that connection:
 * it is a pair of callbacks that run around a command and share one session-ending object.
 */
#include "testsupport/vaultdb.h"

#include "outside/querion/db.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgvault.h"

#include "platform/hresult_codes.h"

#include <QByteArray>

#include <gtest/gtest.h>

namespace treetest {

std::unique_ptr<querion::Db> vaultDb(VaultInfo *vault)
{
    querion::Location loc;
    std::unique_ptr<querion::Db> db;
    EXPECT_TRUE(querion::parseServer(vault->m_databaseServer, loc));
    EXPECT_EQ(querion::openDatabase(loc, vault->m_databaseName, false, db), S_OK);
    return db;
}

void takeTableAway(VaultInfo *vault, const char *table, bool away)
{
    const QByteArray name(table);
    const QByteArray moved = name + "_away";
    const QByteArray sql = "ALTER TABLE " + (away ? name : moved) + " RENAME TO " + (away ? moved : name);
    const std::unique_ptr<querion::Db> db = vaultDb(vault);
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(db->exec(sql.constData()), S_OK);
}

FailingQuery sessionEndedWaitingFor(VaultInfo *vault, const QString &table)
{
    // std::function needs a copyable callable, so both lambdas hold a shared_ptr to one slot. It
    // stays empty until `fail` fills it, and `mend` asserts that this happened.
    auto ender = std::make_shared<std::unique_ptr<querion::test::WaitingSessionEnd>>();
    return {[vault, table, ender] {
                *ender = std::make_unique<querion::test::WaitingSessionEnd>(vault->m_databaseServer,
                                                                            vault->m_databaseName, table);
            },
            [ender] {
                ASSERT_TRUE(*ender);
                QString why;
                EXPECT_TRUE((*ender)->mbEnded(why)) << why.toStdString();
            }};
}

} // namespace treetest
