// The wizard base: the buttons follow the page's place and answer, the sheet
// moves between pages only when a page lets it, owns its pages and shows
// Help only with a help file.
#include "shared/adminbase/wizard.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "testsupport/testenv.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace hs::wizard;

namespace {

// A page whose answer a check box gives, as a page with a required choice.
class ChoicePage : public CWizardPage
{
public:
    // The interior flag picks the page kind and also whether the two heading texts are filled; an
    // exterior page passes them empty.
    ChoicePage(const QString &section, const QString &title, bool interior)
        : CWizardPage(interior ? pkInterior : pkExterior, section, title,
                      interior ? QStringLiteral("Choose the archive server") : QString(),
                      interior ? QStringLiteral("The vault's files are kept there.") : QString())
    {
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("This wizard creates a vault."), this));
        agree = new QCheckBox(QStringLiteral("I have chosen"), this);
        // Ticked before the signal is connected, so the handler does not run while the page
        // belongs to no sheet yet.
        agree->setChecked(true);
        layout->addWidget(agree);
        layout->addStretch();
        connect(agree, &QCheckBox::toggled, this, [this] { mvSetWizardButtons(); });
    }
    // Read from the box at each call, so a toggle changes the answer at once and the connected
    // handler only has to refresh the buttons.
    bool mbCanProceed() override { return agree->isChecked(); }
    // A second hurdle apart from mbCanProceed: Next may be enabled and the page can still refuse
    // the move.
    bool mbOnWizardNext() override { return acceptNext; }
    void mvUpdatePolicies() override { ++policyUpdates; }

    QCheckBox *agree;
    bool acceptNext = true;
    int policyUpdates = 0;
};

QString screenshotPath(const QString &name)
{
    // The pictures go to a folder beside the binary folder; mkpath also succeeds when that folder
    // already exists.
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    dir.mkpath(QStringLiteral("screenshots"));
    return dir.filePath(QStringLiteral("screenshots/") + name);
}

} // namespace

TEST(WizardButtons, FollowThePagesPlaceAndAnswer)
{
    struct Row
    {
        bool first, last, canProceed;
        std::uint32_t buttons;
    };
    // All eight combinations. On the last page Finish takes the place of Next, and when the page
    // cannot proceed Finish stays as a disabled button, whereas Next is just left out.
    const Row rows[] = {
        {true, false, true, bNext},           {true, false, false, 0},
        {true, true, true, bFinish},          {true, true, false, bDisabledFinish},
        {false, false, true, bBack | bNext},  {false, false, false, bBack},
        {false, true, true, bBack | bFinish}, {false, true, false, bBack | bDisabledFinish},
    };
    for (const Row &row : rows)
        EXPECT_EQ(buttonsFor(row.first, row.last, row.canProceed), row.buttons)
            << "first " << row.first << " last " << row.last << " proceed " << row.canProceed;
}

TEST(WizardSheet, TwoPagesMoveOnlyWhenThePageLetsThemAndTheSheetOwnsThem)
{
    // A QPointer turns null when its object is deleted, which lets the end of the test see that
    // the sheet deleted both pages.
    QPointer<ChoicePage> welcome = new ChoicePage(QStringLiteral("SampleWelcome"), QStringLiteral("Welcome"), false);
    QPointer<ChoicePage> server =
        new ChoicePage(QStringLiteral("SampleServer"), QStringLiteral("Archive Server"), true);
    {
        CWizardSheet sheet(QStringLiteral("New Vault"));
        sheet.mvAddOwnedPage(welcome);
        sheet.mvAddOwnedPage(server);
        EXPECT_EQ(sheet.mpoGetWizardPage(1), server.data());
        // With two pages the valid indexes are 0 and 1.
        EXPECT_THROW(sheet.mpoGetWizardPage(2), std::invalid_argument);
        EXPECT_EQ(gpoGetSheet(server), &sheet);
        sheet.resize(480, 320);
        sheet.show();
        ASSERT_EQ(sheet.miActiveIndex(), 0);
        EXPECT_EQ(sheet.muButtons(), bNext);
        // Showing the sheet makes the first page active, and that updates its policies exactly
        // once.
        EXPECT_EQ(welcome->policyUpdates, 1);
        // Without a help file there is no Help button.
        EXPECT_FALSE(findControl(&sheet, CWizardSheet::kIdHelp)->isVisible());

        // A page that may not proceed disables Next; one that refuses its
        // Next keeps the wizard where it is.
        welcome->agree->setChecked(false);
        // The toggle alone refreshed the buttons. A first page that is not the last has no Back,
        // so without Next nothing is left.
        EXPECT_EQ(sheet.muButtons(), 0u);
        EXPECT_FALSE(findControl(&sheet, CWizardSheet::kIdNext)->isEnabled());
        // With the box ticked again, the refusal in mbOnWizardNext is all that holds the wizard on
        // this page.
        welcome->agree->setChecked(true);
        welcome->acceptNext = false;
        sheet.mvOnNext();
        EXPECT_EQ(sheet.miActiveIndex(), 0);
        welcome->acceptNext = true;
        findControlAs<QPushButton>(&sheet, CWizardSheet::kIdNext)->click();
        ASSERT_EQ(sheet.miActiveIndex(), 1);
        EXPECT_EQ(sheet.muButtons(), bBack | bFinish);
        EXPECT_TRUE(findControl(&sheet, CWizardSheet::kIdFinish)->isVisible());
        ASSERT_TRUE(sheet.grab().toImage().save(screenshotPath(QStringLiteral("wizard.png"))));
        server->agree->setChecked(false);
        EXPECT_EQ(sheet.muButtons(), bBack | bDisabledFinish);
        EXPECT_FALSE(findControl(&sheet, CWizardSheet::kIdFinish)->isEnabled());
        // Back does not depend on the page's answer: it works although the server page cannot
        // proceed.
        findControlAs<QPushButton>(&sheet, CWizardSheet::kIdBack)->click();
        EXPECT_EQ(sheet.miActiveIndex(), 0);
        findControlAs<QPushButton>(&sheet, CWizardSheet::kIdNext)->click();
        // The box was left unticked before going back. It has to be ticked before the next line,
        // since click() does nothing on a disabled button.
        server->agree->setChecked(true);
        findControlAs<QPushButton>(&sheet, CWizardSheet::kIdFinish)->click();
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
    }
    // The sheet went out of scope with the block and took its pages with it.
    EXPECT_TRUE(welcome.isNull());
    EXPECT_TRUE(server.isNull());
}

TEST(WizardSheet, ASinglePageShowsFinishAndNoBackAndHelpNeedsAHelpFile)
{
    // The last argument names the help file, which is what makes the Help button visible below.
    CWizardSheet sheet(QStringLiteral("One Page"), nullptr, 0, false, QStringLiteral("Helmstead"));
    auto *only = new ChoicePage(QStringLiteral("SampleOnly"), QStringLiteral("Only"), false);
    sheet.mvAddOwnedPage(only);
    sheet.show();
    // The only page is both first and last, so it gets Finish and no Back.
    EXPECT_EQ(sheet.muButtons(), bFinish);
    EXPECT_FALSE(findControl(&sheet, CWizardSheet::kIdBack)->isEnabled());
    EXPECT_TRUE(findControl(&sheet, CWizardSheet::kIdHelp)->isVisible());
    only->agree->setChecked(false);
    EXPECT_EQ(sheet.muButtons(), bDisabledFinish);

    // Help that cannot open (no help folder here) is told, not passed over.
    alertpane::ScriptedScope prompter;
    // The fresh folder has no "missing" subfolder, so help cannot open, and the message can be
    // recognised by that word.
    StrWnd::mvSetHelpFolder(hs::test::freshDir(QStringLiteral("no-help")) + QStringLiteral("/missing"));
    // Queued before the click, because the message is answered while click() is still running.
    prompter->pushAnswer(IDOK);
    qobject_cast<QPushButton *>(findControl(&sheet, CWizardSheet::kIdHelp))->click();
    // The help folder is a static setting that other tests share. It is cleared before the checks,
    // so a failing ASSERT cannot leave it set.
    StrWnd::mvSetHelpFolder(QString());
    // No answer left over means that the message was really shown and took it.
    EXPECT_EQ(prompter->pendingAnswers(), 0) << "the help's failure was not told";
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(prompter->records().first().text.contains(QStringLiteral("missing")))
        << prompter->records().first().text.toStdString();
}
