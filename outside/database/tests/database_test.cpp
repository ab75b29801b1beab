// The card model's vault connection against an archive server and a seeded
// vault database, and the small records around it.

#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/database/tests/vaultworld.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "platform/hresult_codes.h"
#include "shared/infra/vaultloginsettings.h"

using namespace dbtest;

namespace {

// Gives this file's vault tests their own suite name. GoogleTest runs the inherited SetUp before
// each test, so logins or settings saved by one test start over in the next.
class DbOpen : public VaultWorld
{
};

// Returns the connection even when the login fails. The outcome travels through `hr`, so a caller
// can still inspect the closed object.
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
    // The failing start value of `hr` means S_OK can only have come from mhOpen.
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
    // The same right is asked again for jane below and must be refused, which shows that the
    // answer depends on the user logged in.
    EXPECT_TRUE(db->mbCanSystemRights(0x4000));

    RefPtr<Db> jane = openAs(QStringLiteral("jane"), kJanePassword, hr);
    ASSERT_EQ(hr, S_OK);
    UserID janeId;
    // Uses the UserID overload. Valid means 2 or higher, and 2 is excluded below, so jane's id
    // must be at least 3.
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
    // A closed connection must answer false here rather than report a user.
    long id = 0;
    EXPECT_FALSE(db->mbGetLoggedInUsersID(id));

    RefPtr<Db> other(new Db);
    other->mvSetLogin(QStringLiteral("Admin"));
    other->mvSetPassword(kAdminPassword);
    // The credentials set above are the valid ones, so this code points to the vault name and not
    // to a refused login.
    EXPECT_EQ(other->mhOpen(132, QStringLiteral("NoSuchVault"), nullptr, nullptr, false), E_VONK_DATASOURCE_NOT_FOUND);
    // A name reaching into another key is no vault name.
    EXPECT_EQ(other->mhOpen(132, QStringLiteral("..\\Vaults"), nullptr, nullptr, false), E_VONK_DATASOURCE_NOT_FOUND);
    EXPECT_FALSE(other->mbIsOpen());
}

// The usual login: the remembered login first, then the login dialog.
TEST_F(DbOpen, TheUsualLoginUsesTheRememberedLoginThenTheDialog)
{
    alertpane::ScriptedScope prompter;
    // Each call builds a new connection, so no login state carries over between the steps. The
    // pair keeps the connection alive for the checks that follow.
    const auto open = [] {
        RefPtr<Db> db(new Db(QString(), false));
        const DWORD result =
            db->mdwOpen(kVault, true, true, false, true, false, false, false, nullptr, false, false, false);
        return std::make_pair(result, db);
    };

    // Nothing remembered: the dialog asks; Cancel gives its own code.
    prompter->pushModalAnswer(0);
    auto [cancelled, none] = open();
    // mdwOpen returns a DWORD while the code is a signed HRESULT, hence the cast to compare the
    // same bits.
    EXPECT_EQ(cancelled, DWORD(E_VONK_CANCELLED_BY_USER));
    EXPECT_FALSE(none->mbIsOpen());
    // One record means the dialog was shown once and not repeated after Cancel.
    ASSERT_EQ(prompter->records().size(), 1);

    // The account entered in the dialog logs in.
    prompter->clearRecords();
    gatepane::scriptLogin(*prompter, QStringLiteral("jane"), kJanePassword);
    auto [entered, viaDialog] = open();
    EXPECT_EQ(entered, 0u);
    QString login;
    ASSERT_TRUE(viaDialog->mbGetLogin(login));
    EXPECT_EQ(login, QStringLiteral("jane"));

    // A remembered login is used without any dialog.
    VaultLoginSettings stored;
    stored.m_vaultName = kVault;
    stored.m_serverName = QStringLiteral("127.0.0.1");
    stored.m_user = QStringLiteral("Admin");
    stored.m_password = kAdminPassword;
    stored.m_remember = true;
    stored.m_fromServer = false;
    // Written only after the two dialog steps: a remembered login is tried first, so storing it
    // earlier would keep the dialog from appearing.
    ASSERT_TRUE(stored.mbWrite());
    prompter->clearRecords();
    auto [remembered, db] = open();
    EXPECT_EQ(remembered, 0u);
    EXPECT_TRUE(prompter->records().isEmpty());
    long id = 0;
    ASSERT_TRUE(db->mbGetLoggedInUsersID(id));
    // Id 2 is Admin, the stored user, and not jane, who logged in through the dialog before.
    EXPECT_EQ(id, 2);

    // A vault without an entry is reported without asking.
    RefPtr<Db> other(new Db);
    EXPECT_EQ(other->mdwOpen(QStringLiteral("NoSuchVault"), true, true, false, true, false, false, false, nullptr,
                             false, false, false),
              DWORD(E_VONK_DATASOURCE_NOT_FOUND));
}

TEST(DbRecords, IdValidityAndCardExtensions)
{
    // Folder ids are invalid at exactly 0 and 2. Testing 1 and 3 on either side of the marker
    // rules out a simple lower limit, which is the rule for UserID.
    EXPECT_FALSE(ProjectID(0).mbIsValid());
    EXPECT_TRUE(ProjectID(1).mbIsValid());
    EXPECT_FALSE(ProjectID(2).mbIsValid());
    EXPECT_TRUE(ProjectID(3).mbIsValid());
    EXPECT_FALSE(UserID(1).mbIsValid());
    EXPECT_TRUE(UserID(2).mbIsValid());

    Card card;
    // Splitting at ";" gives seven pieces: two empty, "dwg", a blank, "prt" and two empty. Empty
    // and blank pieces are dropped, so two extensions remain.
    card.moInfo().moExtensions = QStringLiteral(";;dwg; ;prt;;");
    QStringList extensions;
    card.mvGetExtensions(extensions);
    EXPECT_EQ(extensions, (QStringList {QStringLiteral("dwg"), QStringLiteral("prt")}));
    card.mvSetExtensions({QStringLiteral("a"), QStringLiteral("b")});
    EXPECT_EQ(card.moInfo().moExtensions.moGetText(), QStringLiteral("a;b"));

    // A card holds its connection while it lives; copies hold their own.
    RefPtr<Db> db(new Db);
    {
        Card bound(db.get(), CardNfoEx());
        Card copy(bound);
        EXPECT_EQ(copy.mpoGetDb(), db.get());
        // One reference each for the RefPtr, `bound` and `copy`. Leaving the block destroys both
        // cards and brings the count back to 1.
        EXPECT_EQ(db->refCount(), 3);
    }
    EXPECT_EQ(db->refCount(), 1);
}
