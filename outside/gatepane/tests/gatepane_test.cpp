/*
 * Tests the login dialog through a fake callback that returns scripted answers and records the
 * login calls it receives. Most of the work goes through showGatepane with a ScriptedScope
 * prompter, which fills in and confirms the dialog. The focus and width tests construct the dialog
 * directly and inspect it without running it.
 */
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/gatepane/logindialog.h"

#include "outside/wordhall/controlid.h"

#include <QFontMetrics>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// A callback object that records which login slot the dialog called.
class Callback : public LoginDialog
{
public:
    // The answers are used up front to back, one for each login call.
    Callback(int options, std::vector<int> answers) : m_options(options), m_answers(std::move(answers)) {}
    int miGetOptions() override { return m_options; }
    int miGetDefaultUser(QString &u) override
    {
        u = defaultUser;
        return 0;
    }
    int miGetSavePassword(bool &s) override
    {
        s = false;
        return 0;
    }
    int miGetDefaultDomain(QString &d) override
    {
        d = QStringLiteral("CORP");
        return 0;
    }
    int miGetPrompt(QString &p) override
    {
        p = QStringLiteral("Log in");
        return 0;
    }
    // 7 and 10 are the slot numbers noted beside the two login operations in logindialog.h; they
    // show in the record which one was called.
    int miLoginNoDomain(const QString &u, const QString &p, QWidget *) override { return next(7, u, p, QString()); }
    int miGetDomainList(QStringList &l) override
    {
        l << QStringLiteral("CORP") << QStringLiteral("LAB");
        return 0;
    }
    int miLogin(const QString &u, const QString &p, const QString &d, QWidget *) override { return next(10, u, p, d); }

    std::vector<QString> calls;
    QString defaultUser = QStringLiteral("admin");

private:
    // Records a call as "slot:user|password|domain", for example "10:bob|pw|LAB", and returns the
    // next scripted answer. The domain part is empty for slot 7.
    int next(int slot, const QString &u, const QString &p, const QString &d)
    {
        calls.push_back(QString::number(slot) + QLatin1Char(':') + u + QLatin1Char('|') + p + QLatin1Char('|') + d);
        // With no answers left the call returns 0, which the dialog treats as a failed login.
        const int a = m_answers.empty() ? 0 : m_answers.front();
        if (!m_answers.empty())
            m_answers.erase(m_answers.begin());
        return a;
    }
    int m_options;
    std::vector<int> m_answers;
};

} // namespace

TEST(Gatepane, TheDomainOptionChoosesTheLoginSlot)
{
    struct Case
    {
        const char *name;
        int options;
        QString expected;
    };
    // Both cases script the domain LAB. Without the option there is no domain box to fill, so the
    // expected record ends in an empty domain.
    const Case cases[] = {
        {"with domain", LoginDialog::kOptionDomain, QStringLiteral("10:bob|pw|LAB")},
        {"without domain", 0, QStringLiteral("7:bob|pw|")},
    };
    for (const Case &c : cases) {
        // A new scope and callback for each case keep scripted answers and recorded calls from
        // carrying over.
        alertpane::ScriptedScope prompter;
        Callback cb(c.options, {1});
        gatepane::scriptLogin(*prompter, QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("LAB"));
        EXPECT_EQ(gatepane::showGatepane(nullptr, &cb), gatepane::kResultLoggedIn) << c.name;
        ASSERT_EQ(cb.calls.size(), 1u) << c.name;
        EXPECT_EQ(cb.calls[0], c.expected) << c.name;
    }
}

TEST(Gatepane, AskAgainKeepsTheDialogOpenAndCancelAnswersTwo)
{
    alertpane::ScriptedScope prompter;
    // 8 is LoginDialog::kLoginAskAgain. A second login call would get 0 and turn the result into
    // failed, so the cancelled result and the single call together show that the login was tried
    // once.
    Callback cb(LoginDialog::kOptionDomain, {8});
    gatepane::scriptLogin(*prompter, QStringLiteral("bob"), QStringLiteral("bad"), QStringLiteral("CORP"));
    // The login asked again; the script then closes the dialog: cancelled.
    EXPECT_EQ(gatepane::showGatepane(nullptr, &cb), gatepane::kResultCancelled);
    EXPECT_EQ(cb.calls.size(), 1u);

    // The answer 0 closes the dialog at once with the failed result, unlike the refused attempt
    // above.
    Callback failing(LoginDialog::kOptionDomain, {0});
    gatepane::scriptLogin(*prompter, QStringLiteral("bob"), QStringLiteral("x"), QStringLiteral("CORP"));
    EXPECT_EQ(gatepane::showGatepane(nullptr, &failing), gatepane::kResultFailed);

    // Unattended runs show nothing and answer cancelled.
    prompter->setUnattended();
    Callback unused(0, {});
    EXPECT_EQ(gatepane::showGatepane(nullptr, &unused), gatepane::kResultCancelled);
    EXPECT_TRUE(unused.calls.empty());
}

TEST(Gatepane, ARememberedUserKeepsItsCaseAndLeavesTheFocusInThePassword)
{
    struct Case
    {
        const char *name;
        QString remembered;
        int focused;
    };
    const Case cases[] = {
        {"remembered", QStringLiteral("Admin"), gatepane::kIdPassword},
        {"none remembered", QString(), gatepane::kIdUser},
    };
    for (const Case &c : cases) {
        Callback cb(0, {});
        cb.defaultUser = c.remembered;
        gatepane::GatepaneDialog dialog(&cb, nullptr);
        auto *user = findControlAs<QLineEdit>(&dialog, gatepane::kIdUser);
        ASSERT_NE(user, nullptr) << c.name;
        EXPECT_EQ(user->text(), c.remembered) << c.name;
        // focusWidget() reports the child that last received setFocus() even while the window is
        // hidden, so the dialog need not be shown.
        ASSERT_NE(dialog.focusWidget(), nullptr) << c.name;
        EXPECT_EQ(dialog.focusWidget(), findControl(&dialog, c.focused)) << c.name;
    }
}

TEST(Gatepane, TheDialogIsWideEnoughForItsTitle)
{
    Callback cb(0, {});
    gatepane::GatepaneDialog dialog(&cb, nullptr);
    // miTitleWidth reads the current title on each call, so changing it after construction affects
    // the result.
    dialog.setWindowTitle(QStringLiteral("Log In to the vault Engineering Documents"));
    const int needed = QFontMetrics(dialog.font()).horizontalAdvance(dialog.windowTitle());
    // The dialog adds 160 pixels to the bold title, so asking for 100 over the regular font leaves
    // some slack.
    EXPECT_GT(dialog.miTitleWidth(), needed + 100);
    gatepane::GatepaneDialog plain(&cb, nullptr);
    // adjustSize respects the minimum width set in the constructor, which was computed from the
    // default title.
    plain.adjustSize();
    EXPECT_GE(plain.width(), plain.miTitleWidth());
    EXPECT_GE(plain.width(), QFontMetrics(plain.font()).horizontalAdvance(plain.windowTitle()) + 100);
}
