/*
 * Checks a yes/no question whose answer can be remembered as a registry DWORD, where 1 stands for
 * Yes and 0 for No. The tests seed the value, ask, and compare the returned button id, the
 * remembered answer and the number of dialogs the scripted prompter recorded. Registry values
 * outlive a test, so both tests clear them at the start and again at the end.
 */
#include "admin/work/question.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"

#include <QAbstractButton>
#include <QCheckBox>

#include <gtest/gtest.h>

namespace {

const QString kName = QStringLiteral("AlwaysResolveSuspended");

void setValue(HKEY hive, const QString &key, DWORD value)
{
    Registry r;
    ASSERT_TRUE(r.mbOpen(hive, key, KEY_ALL_ACCESS, true));
    ASSERT_TRUE(r.mbSetDword(kName, value));
}

void clearValues()
{
    // Both hives are cleared: a policy value left behind would override the user value that the
    // next test seeds.
    for (auto [hive, key] :
         {std::pair<HKEY, QString> {HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead")},
          std::pair<HKEY, QString> {HKEY_LOCAL_MACHINE,
                                    QStringLiteral("Software\\Policies\\Tarnwick\\Quillbrook Tidewell\\Helmstead")}}) {
        Registry r;
        if (r.mbOpen(hive, key, KEY_ALL_ACCESS, false))
            r.mbDeleteValue(kName);
    }
}

// Answers the next question by clicking a button, with the box checked or not.
void answerWith(alertpane::Prompter &p, int buttonId, bool doNotAsk)
{
    // The box is set before the click, because the click ends the question with whatever the box
    // holds at that moment.
    p.pushModalAnswer(QDialog::Rejected, [buttonId, doNotAsk](QDialog &d) {
        findControlAs<QCheckBox>(&d, CQuestion::kIdDoNotAsk)->setChecked(doNotAsk);
        findControlAs<QAbstractButton>(&d, buttonId)->click();
    });
}

int ask()
{
    CQuestion q(QStringLiteral("Resolve now?"), kName, nullptr);
    return q.DoModal();
}

} // namespace

TEST(CQuestion, RememberedAnswersAnswerWithoutTheDialog)
{
    clearValues();
    alertpane::ScriptedScope prompter;
    setValue(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), 1);
    EXPECT_EQ(ask(), IDYES);
    setValue(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), 0);
    EXPECT_EQ(ask(), IDNO);
    EXPECT_TRUE(prompter->records().isEmpty());

    // A policy value overrides the user's.
    setValue(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\Policies\\Tarnwick\\Quillbrook Tidewell\\Helmstead"), 1);
    // The user value is still 0 here, so Yes can come only from the policy's 1.
    EXPECT_EQ(ask(), IDYES);
    clearValues();
}

TEST(CQuestion, TheBoxDecidesWhetherTheAnswerIsStored)
{
    clearValues();
    alertpane::ScriptedScope prompter;
    // A stored 2 is no answer: the dialog shows.
    setValue(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), 2);
    answerWith(*prompter, CQuestion::kIdYes, false);
    EXPECT_EQ(ask(), IDYES);
    // The unchecked box leaves the seeded 2 in place, which reads as Other.
    EXPECT_EQ(QuestionMemory(kName).meRead(), QuestionMemory::Other);

    prompter->pushModalAnswer(QDialog::Rejected); // Escape
    EXPECT_EQ(ask(), IDCANCEL);
    EXPECT_EQ(QuestionMemory(kName).meRead(), QuestionMemory::Other);

    answerWith(*prompter, CQuestion::kIdNo, true);
    EXPECT_EQ(ask(), IDNO);
    EXPECT_EQ(QuestionMemory(kName).meRead(), QuestionMemory::No);
    EXPECT_EQ(ask(), IDNO); // now without the dialog
    // Four questions but three dialogs: Yes, Escape and No were clicked or pressed, the fourth
    // came from the stored No.
    EXPECT_EQ(prompter->records().size(), 3);
    clearValues();
}
