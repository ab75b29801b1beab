/*
 * Runs ASLogin against a fake server whose script decides which credentials and states it answers
 * with and records the logins that reach it. Message boxes go to a scripted prompter, which keeps
 * their texts and returns queued answers, so no window is needed. The tests cover single login
 * steps, the silent login, the values offered to the dialog and a dialog library that cannot be
 * loaded.
 */
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "shared/adminbase/aslogin.h"
#include "shared/infra/settings.h"
#include "testsupport/fakefvserver.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

namespace {

// The script is shared with the server, so a test can change the answers after the server exists
// and read back what arrived.
ComPtr<IFVServer> makeServer(const std::shared_ptr<FakeServerScript> &script)
{
    return makeComObject<IFVServer, FakeFVServer>(script);
}

} // namespace

TEST(ASLogin, LoginStepSplitsAtTheFirstAtSignAndAsksAgainOnRefusal)
{
    alertpane::ScriptedScope prompter;
    auto script = std::make_shared<FakeServerScript>();
    script->acceptUser = QStringLiteral("ann");
    script->acceptPassword = QStringLiteral("pw");
    script->acceptDomain = QStringLiteral("corp@x");
    auto server = makeServer(script);
    ASLogin login(server.get(), 1, QString(), nullptr);

    // In these tests miLogin answers 8 when the credentials were refused and may be entered again,
    // 1 when the login succeeded and 0 when another failure ended it.
    EXPECT_EQ(login.miLogin(QStringLiteral("ann"), QStringLiteral("wrong"), QString(), nullptr), 8);
    EXPECT_EQ(login.mhGetLastLoginResult(), E_VONK_LOGIN_FAILED);
    // The split is at the first at sign: the user becomes ann and the domain corp@x, with its own
    // at sign kept. A domain in the user text wins over the one passed separately.
    EXPECT_EQ(login.miLogin(QStringLiteral("ann@corp@x"), QStringLiteral("pw"), QStringLiteral("ignored"), nullptr), 1);
    EXPECT_EQ(login.moGetUser(), QStringLiteral("ann"));
    EXPECT_EQ(login.moGetDomain(), QStringLiteral("corp@x"));
    EXPECT_EQ(script->logins.last(), QStringLiteral("ann|pw|corp@x"));
    EXPECT_TRUE(prompter->records().isEmpty());
}

TEST(ASLogin, TryLoginRules)
{
    auto script = std::make_shared<FakeServerScript>();
    auto server = makeServer(script);
    ASLogin login(server.get(), 2, QString(), nullptr);

    script->stateBefore = 5; // usable: the state itself, no login call
    // The state comes back as a positive HRESULT, which counts as success, so callers must not
    // compare the result with S_OK alone.
    EXPECT_EQ(login.mhTryLogin(false), HRESULT(5));
    EXPECT_EQ(script->loginCount, 0);

    // Accepted, but the server still wants credentials: no permission.
    script->stateBefore = 1;
    script->stateAfter = 1;
    script->acceptSilent = true;
    EXPECT_EQ(login.mhTryLogin(false), E_VONK_PERMISSION_DENIED);

    // Without a server there is no result to return, so the call throws instead of answering a
    // failure code.
    ASLogin unconnected(nullptr, 1, QString(), nullptr);
    EXPECT_THROW(unconnected.mhTryLogin(true), ComError);
}

TEST(ASLogin, OtherFailuresEndTheLoginAndTheDialogAnswersItsDefaults)
{
    alertpane::ScriptedScope prompter;
    auto script = std::make_shared<FakeServerScript>();
    // A failure other than a refused login: trying other credentials would not help, so the step
    // answers 0 instead of 8.
    script->refusal = E_ACCESSDENIED;
    auto server = makeServer(script);
    ASLogin login(server.get(), 1, QString(), nullptr);
    // Without a window nothing is shown.
    EXPECT_EQ(login.miLogin(QStringLiteral("a"), QStringLiteral("b"), QString(), nullptr), 0);
    EXPECT_EQ(login.mhGetLastLoginResult(), E_ACCESSDENIED);
    EXPECT_TRUE(prompter->records().isEmpty());
    EXPECT_EQ(login.miGetOptions(), 8);
    QString prompt;
    login.miGetPrompt(prompt);
    EXPECT_EQ(prompt, QStringLiteral("Enter a valid account for this resource."));
    QStringList domains;
    // Set before the list is asked for, because the default domain is expected at its head.
    login.mvSetDefaultDomain(QStringLiteral("CORP"));
    login.miGetDomainList(domains);
    ASSERT_FALSE(domains.isEmpty());
    EXPECT_EQ(domains.first(), QStringLiteral("CORP"));
}

TEST(GiRunLoginDialog, AMissingLibraryIsReportedAndShowsNoDialog)
{
    alertpane::ScriptedScope prompter;
    Registry r;
    ASSERT_TRUE(r.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    // A fresh folder holds no library, so loading has to fail. The trailing slash matters, as the
    // file name is joined directly to the location in the expected message.
    const QString location = hs::test::freshDir() + QStringLiteral("/");
    ASSERT_TRUE(r.mbSetString(QStringLiteral("Location"), location));
    auto script = std::make_shared<FakeServerScript>();
    auto server = makeServer(script);
    ASLogin login(server.get(), 1, QString(), nullptr);
    // The failure is shown in a message box, which needs an answer waiting in the queue.
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(giRunLoginDialog(&login, nullptr), 0);
    ASSERT_EQ(prompter->records().size(), 1);
    const QString text = prompter->records().at(0).text;
    // The message names the real file looked for, the loader's reason and
    // how to build the library; nothing of another system.
    EXPECT_TRUE(text.startsWith(QStringLiteral("Could not load the dynamic link library '") + location
                                + QStringLiteral("Gatepane.so'.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Gatepane.so: No such file or directory"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("scripts/build.sh Gatepane"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral(".dll"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Win32"))) << text.toStdString();
    // The dialog's result maps the missing dialog to the last login's failure.
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(login.mhRunDialog(), E_FAIL);
}
