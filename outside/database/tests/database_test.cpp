// The card model's vault connection against an archive server and a seeded
// vault database, and the small records around it.

#include "outside/database/database.h"
#include "outside/database/tests/vaultworld.h"
#include "outside/querion/spmgr.h"
#include "platform/hresult_codes.h"

using namespace dbtest;

namespace {

class DbOpen : public VaultWorld
{
};

RefPtr<Db> openAs(const QString &user, const QString &password, HRESULT &hr)
{
    RefPtr<Db> db(new Db(QString(), false));
    db->mvSetLogin(user);
    db->mvSetPassword(password);
    hr = db->mhOpen(132, kVault, nullptr, nullptr, false);
    return db;
}

} // namespace

TEST_F(DbOpen, LogsInAndAnswersTheVaultAndTheUser)
{
    HRESULT hr = E_FAIL;
    RefPtr<Db> db = openAs(QStringLiteral("Admin"), kAdminPassword, hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(db->mbIsOpen());
    ASSERT_NE(db->mpoGetSp(), nullptr);
    QString name, login;
    EXPECT_TRUE(db->mbGetDataSourceName(name));
    EXPECT_EQ(name, kVault);
    EXPECT_TRUE(db->mbGetLogin(login));
    EXPECT_EQ(login, QStringLiteral("Admin"));
    long id = 0;
    ASSERT_TRUE(db->mbGetLoggedInUsersID(id));
    EXPECT_EQ(id, 2);
    EXPECT_TRUE(db->mbCanSystemRights(0x4000));

    RefPtr<Db> jane = openAs(QStringLiteral("jane"), kJanePassword, hr);
    ASSERT_EQ(hr, S_OK);
    UserID janeId;
    ASSERT_TRUE(jane->mbGetLoggedInUsersID(janeId));
    EXPECT_TRUE(janeId.mbIsValid());
    EXPECT_NE(janeId.mlGet(), 2);
    EXPECT_FALSE(jane->mbCanSystemRights(0x4000));
}

TEST_F(DbOpen, FailuresLeaveTheConnectionClosed)
{
    HRESULT hr = S_OK;
    RefPtr<Db> db = openAs(QStringLiteral("Admin"), QStringLiteral("wrong"), hr);
    EXPECT_EQ(hr, E_VONK_LOGIN_FAILED);
    EXPECT_FALSE(db->mbIsOpen());
    EXPECT_EQ(db->mpoGetSp(), nullptr);
    long id = 0;
    EXPECT_FALSE(db->mbGetLoggedInUsersID(id));

    RefPtr<Db> other(new Db);
    other->mvSetLogin(QStringLiteral("Admin"));
    other->mvSetPassword(kAdminPassword);
    EXPECT_EQ(other->mhOpen(132, QStringLiteral("NoSuchVault"), nullptr, nullptr, false), E_VONK_DATASOURCE_NOT_FOUND);
    // A name reaching into another key is no vault name.
    EXPECT_EQ(other->mhOpen(132, QStringLiteral("..\\Vaults"), nullptr, nullptr, false), E_VONK_DATASOURCE_NOT_FOUND);
    EXPECT_FALSE(other->mbIsOpen());
}

TEST(DbRecords, IdValidityAndCardExtensions)
{
    EXPECT_FALSE(ProjectID(0).mbIsValid());
    EXPECT_TRUE(ProjectID(1).mbIsValid());
    EXPECT_FALSE(ProjectID(2).mbIsValid());
    EXPECT_TRUE(ProjectID(3).mbIsValid());
    EXPECT_FALSE(UserID(1).mbIsValid());
    EXPECT_TRUE(UserID(2).mbIsValid());

    Card card;
    card.moInfo().moExtensions = QStringLiteral(";;dwg; ;prt;;");
    QStringList extensions;
    card.mvGetExtensions(extensions);
    EXPECT_EQ(extensions, (QStringList{QStringLiteral("dwg"), QStringLiteral("prt")}));
    card.mvSetExtensions({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(card.moInfo().moExtensions.moGetText(), QStringLiteral("a;b"));

    // A card holds its connection while it lives; copies hold their own.
    RefPtr<Db> db(new Db);
    {
        Card bound(db.get(), CardNfoEx());
        Card copy(bound);
        EXPECT_EQ(copy.mpoGetDb(), db.get());
        EXPECT_EQ(db->refCount(), 3);
    }
    EXPECT_EQ(db->refCount(), 1);
}
