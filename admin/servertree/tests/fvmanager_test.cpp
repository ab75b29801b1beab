/*
 * Drives FVManager against a scripted COM server: connecting, logging in, walking the vault list,
 * and reading, writing and deleting vault values. The fixture registers the fake class with a
 * shared script; a test sets the answers in that script before it calls the manager, and
 * afterwards reads the counters and requests the script has recorded. FVManagerLogin starts
 * without a connection, while FVManagerVaults connects in SetUp because its calls need one. Where
 * a login dialog may appear, a ScriptedScope supplies the answer and keeps a record of what was
 * shown.
 */
#include "admin/servertree/fvmanager.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "shared/infra/settings.h"
#include "testsupport/fakefvserver.h"

#include <gtest/gtest.h>

#include <future>

namespace {

class FVManagerLogin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The script is shared by pointer, so answers a test sets after this registration still
        // reach the fake server.
        FakeFVServer::registerClass(script);
        // The login dialog library is found through the install folder.
        Registry r;
        ASSERT_TRUE(r.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(r.mbSetString(QStringLiteral("Location"), QStringLiteral(HS_BIN_DIR "/")));
    }
    void TearDown() override { hs::com::unregisterClass(kClsidFVServer); }

    std::shared_ptr<FakeServerScript> script = std::make_shared<FakeServerScript>();
    RefPtr<FVManager> manager {new FVManager};
    // mhConnect takes these three by reference: a login through the dialog writes the user and
    // domain back, a silent accept leaves user and password as they were.
    QString user = QStringLiteral("given");
    QString password = QStringLiteral("secret");
    QString domain;
};

} // namespace

TEST_F(FVManagerLogin, ASilentAcceptShowsNoDialogAndKeepsTheCallersStrings)
{
    alertpane::ScriptedScope prompter; // a dialog would be an unanswered prompt
    script->acceptSilent = true;
    EXPECT_EQ(manager->mhConnect(QStringLiteral("Arch1"), 3030, user, password, domain, false), S_OK);
    EXPECT_TRUE(prompter->records().isEmpty());
    EXPECT_EQ(user, QStringLiteral("given"));
    EXPECT_EQ(password, QStringLiteral("secret"));
    // Three empty parts were sent although the caller passed "given" and "secret": the silent
    // attempt does not use the caller's strings.
    EXPECT_EQ(script->logins, QStringList {QStringLiteral("||")});

    // The same server in other letters reuses the connection.
    EXPECT_EQ(manager->mhConnect(QStringLiteral("ARCH1"), 3030, user, password, domain, false), S_OK);
    // Still 1 after two successful connects: "Arch1" and "ARCH1" compare equal without regard to
    // case, so neither the open nor the login is repeated.
    EXPECT_EQ(script->openCount, 1);
    EXPECT_EQ(script->loginCount, 1);
    // Another server is a new connection.
    EXPECT_EQ(manager->mhConnect(QStringLiteral("arch2"), 3030, user, password, domain, false), S_OK);
    EXPECT_EQ(script->openCount, 2);
}

TEST_F(FVManagerLogin, TheNoDialogFlagReturnsTheRefusal)
{
    alertpane::ScriptedScope prompter;
    script->refusal = E_VONK_LOGIN_FAILED;
    EXPECT_EQ(manager->mhConnect(QStringLiteral("arch1"), 3030, user, password, domain, true), E_VONK_LOGIN_FAILED);
    EXPECT_FALSE(manager->mbIsConnected());
    // A second code shows that the refusal is passed on as it came, not folded into one login
    // error.
    script->refusal = E_VONK_PERMISSION_DENIED;
    EXPECT_EQ(manager->mhConnect(QStringLiteral("arch1"), 3030, user, password, domain, true),
              E_VONK_PERMISSION_DENIED);
    EXPECT_TRUE(prompter->records().isEmpty());
}

TEST_F(FVManagerLogin, TheDialogSplitsTheUserAtTheFirstAtSign)
{
    alertpane::ScriptedScope prompter;
    script->acceptUser = QStringLiteral("bob");
    script->acceptPassword = QStringLiteral("pw");
    script->acceptDomain = QStringLiteral("corp@hq");
    gatepane::scriptLogin(*prompter, QStringLiteral("bob@corp@hq"), QStringLiteral("pw"));
    ASSERT_EQ(manager->mhConnect(QStringLiteral("arch1"), 3030, user, password, domain, false), S_OK);
    EXPECT_EQ(user, QStringLiteral("bob"));
    EXPECT_EQ(domain, QStringLiteral("corp@hq"));
    EXPECT_EQ(manager->m_user, QStringLiteral("bob"));
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].dialogName, QStringLiteral("Gatepane"));

    // Cancelling the dialog is the user's cancel.
    RefPtr<FVManager> other(new FVManager);
    // A new manager has no connection to reuse, so the same server name leads to the dialog again.
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(other->mhConnect(QStringLiteral("arch1"), 3030, user, password, domain, false), E_VONK_CANCELLED_BY_USER);
}

TEST_F(FVManagerLogin, TheLoginDialogRunsWithoutTheManagersLock)
{
    // While the user types, another thread can still ask the manager.
    alertpane::ScriptedScope prompter;
    // Declared outside the callback because the destructor of a std::async future waits for its
    // thread; inside, a held lock would block the dialog itself.
    std::future<bool> other;
    bool answeredDuringDialog = false;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &) {
        // Asked from a second thread, since a recursive lock would let the dialog's own thread
        // through. The wait ends after ten seconds, so a held lock gives a failed expectation, not
        // a hang.
        other = std::async(std::launch::async, [this] { return manager->mbIsConnected(); });
        answeredDuringDialog = other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    });
    EXPECT_EQ(manager->mhConnect(QStringLiteral("arch1"), 3030, user, password, domain, false),
              E_VONK_CANCELLED_BY_USER);
    // The future is valid only when the callback ran; get() on an invalid one is undefined, hence
    // the assertion.
    ASSERT_TRUE(other.valid()) << "the dialog was not shown";
    EXPECT_TRUE(answeredDuringDialog);
    EXPECT_TRUE(other.get()) << "the connection being logged in is visible";
    EXPECT_FALSE(manager->mbIsConnected());
}

TEST_F(FVManagerLogin, ASecondClientReadsTheServersLoginTexts)
{
    script->acceptSilent = true;
    manager->m_firstClient = false;
    ASSERT_EQ(manager->mhConnect(QStringLiteral("arch1"), 3030, user, password, domain, true), S_OK);
    EXPECT_EQ(manager->m_loginText1, QStringLiteral("sqluser"));
    EXPECT_EQ(manager->m_loginText3, QStringLiteral("adminpw"));
}

namespace {

class FVManagerVaults : public FVManagerLogin
{
protected:
    void SetUp() override
    {
        // The base SetUp must run first: it registers the class that the connect below creates.
        FVManagerLogin::SetUp();
        script->acceptSilent = true;
        ASSERT_EQ(manager->mhConnect(QStringLiteral("arch1"), 3030, user, password, domain, true), S_OK);
    }
};

} // namespace

TEST_F(FVManagerVaults, TheWalkTakesEveryVaultBelowTheRemoteKeysAndLocal)
{
    QStringList first, second;
    // A server without keys and vaults: two empty lists.
    EXPECT_EQ(manager->mhGetVaults(first, second), S_OK);
    EXPECT_TRUE(first.isEmpty());
    EXPECT_TRUE(second.isEmpty());

    script->subKeys.insert(QString(), QStringLiteral("S1"));
    script->vaults.insert(QStringLiteral("S1"), QStringLiteral("A"));
    script->subKeys.insert(QStringLiteral("S1"), QStringLiteral("F"));
    script->vaults.insert(QStringLiteral("S1\\F"), QStringLiteral("B"));
    script->vaults.insert(QStringLiteral("<local>"), QStringLiteral("L"));
    // A backslash separates names within one entry: "X\\Y" gives the keys X and Y, and "M\\N"
    // below gives the vaults M and N, listed apart in the result.
    script->subKeys.insert(QStringLiteral("<local>"), QStringLiteral("X\\Y"));
    script->vaults.insert(QStringLiteral("<local>\\X"), QStringLiteral("M\\N"));
    script->olderVaults.insert(QStringLiteral("<local>\\Y"), QStringLiteral("Old"));
    EXPECT_EQ(manager->mhGetVaults(first, second), S_OK);
    EXPECT_EQ(first,
              (QStringList {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("L"), QStringLiteral("M"),
                            QStringLiteral("N")}));
    EXPECT_EQ(second, QStringList {QStringLiteral("Old")});

    // The first failing call ends the walk with its result.
    script->failKey = QStringLiteral("<local>\\X");
    first.clear();
    second.clear();
    EXPECT_EQ(manager->mhGetVaults(first, second), E_VONK_PERMISSION_DENIED);

    RefPtr<FVManager> offline(new FVManager);
    EXPECT_EQ(offline->mhGetVaults(first, second), E_FAIL);
}

TEST_F(FVManagerVaults, ValuesNeedACurrentVaultAndOneAnswerPerName)
{
    const QStringList five = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                              QStringLiteral("e")};
    QStringList values;
    EXPECT_EQ(manager->mhGetValues(five, values), E_INVALIDARG); // no current vault
    manager->m_currentVault = QStringLiteral("Vault1");
    // Four lines for five names: the counts differ, so the answer is refused and no value is
    // paired with a wrong name. The request did go out, each name closed by a line feed.
    script->valuesAnswer = QStringLiteral("1\n2\n3\n4\n");
    EXPECT_EQ(manager->mhGetValues(five, values), E_UNEXPECTED);
    EXPECT_EQ(script->valueRequests.last(), QStringLiteral("Vault1|a\nb\nc\nd\ne\n"));

    script->valuesAnswer = QStringLiteral("9.0\n");
    QString value;
    EXPECT_EQ(manager->mhGetValue(QStringLiteral("FileVersion"), value), S_OK);
    EXPECT_EQ(value, QStringLiteral("9.0"));

    // Lists of different length are refused without a call.
    EXPECT_EQ(manager->mhSetValues({QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("1")}), E_INVALIDARG);
    EXPECT_EQ(script->setValuesCalls, 0);
    EXPECT_EQ(manager->mhSetValue(QStringLiteral("Replicate"), QStringLiteral("0")), S_OK);
    EXPECT_EQ(script->setValuesCalls, 1);

    // Deletion passes "some files remained" on.
    script->deleteResult = 1;
    EXPECT_EQ(manager->mhDeleteVault(), 1);
    manager->m_currentVault.clear();
    EXPECT_EQ(manager->mhDeleteVault(), E_INVALIDARG);
}
