// The properties bar and its first pages: which page shows, refusals that
// keep everything where it is, the page state of inactive card windows, the
// modified rule, Ctrl+Z routing, and the text page's special values.

#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// A page that refuses to store while `refuse` is set.
class RefusingPage : public PropVanilla
{
public:
    // Id 182 is the template the bar looks up for check boxes, so once installed this page takes
    // their place in the bar, and clicking the fixture's check box brings it up.
    RefusingPage() : PropVanilla(182, QStringLiteral("PropCheck")) {}
    // A call with save set counts as a store attempt, even a refused one, and answers from
    // `refuse`; a load goes to the base class, so `refuse` never blocks showing the page.
    bool mbUpdateData(bool save) override
    {
        if (save)
            ++stores;
        return save ? !refuse : PropVanilla::mbUpdateData(false);
    }
    bool refuse = false;
    int stores = 0;
};

// One card window without a frame: a document and the view on it. The document is declared first
// because the view is built from pointers into it and must be destroyed before it.
struct Window
{
    Window()
    {
        view.resize(500, 400);
        view.show();
    }
    // The defaults flag is set and the text filled in before the control is registered. The
    // document keeps the control, so callers use the returned pointer but do not delete it.
    CardCtrl *add(std::int32_t type, hs::Rect rect, const QString &text = QStringLiteral("Label"))
    {
        CardCtrl *c = doc.mpoCreateCtrl(type, &rect);
        c->moText = text;
        c->mbDefaultsApplied = true;
        doc.mvRegisterCtrl(c, true);
        return c;
    }
    // Calls the view's handlers directly with press and release at one point, so nothing moves in
    // between and the click selects instead of dragging.
    void click(QPoint at)
    {
        view.mvOnLButtonDown(Qt::NoModifier, at);
        view.mvOnLButtonUp(Qt::NoModifier, at);
    }
    CardDesignDoc doc;
    CFormwrightView view {&doc, &doc.moUndo};
};

class PropBar : public ::testing::Test
{
protected:
    // Controls go in before the view is attached and updated. The modified flag is cleared last in
    // each round, so tests that check it start from an unmodified card. Window A ends up current.
    PropBar()
    {
        alertpane::prompter().setUnattended();
        m_a.add(kCtrlText, hs::Rect(10, 10, 110, 30));
        m_a.add(kCtrlCheckBox, hs::Rect(10, 50, 110, 70));
        m_a.add(kCtrlPropSearch, hs::Rect(10, 90, 200, 190));
        m_b.add(kCtrlFrame, hs::Rect(20, 20, 220, 120));
        for (Window *w : {&m_a, &m_b}) {
            m_bar.mvAttach(&w->view);
            w->view.mvInitialUpdate();
            w->doc.SetModifiedFlag(false);
        }
        m_bar.mvSetView(&m_a.view);
    }
    CardCtrl *ctrl(Window &w, int i) { return w.doc.moGetControls().at(std::size_t(i)); }
    PropVanilla *page() const { return m_bar.mpoGetCurrentPage(); }
    // Looks in the page that shows at the time of the call, so a pointer from an earlier call may
    // belong to a page that has since been replaced.
    template <class T> T *ctl(int id) const { return findControlAs<T>(page(), id); }

    // Members are destroyed in reverse order: the bar goes before the windows whose views it is
    // attached to, and the prompt scope outlives them all.
    alertpane::ScriptedScope m_prompts;
    Window m_a;
    Window m_b;
    PropertiesBar m_bar;
};

} // namespace

TEST_F(PropBar, PagesFollowTheSelectionAndTheSameControlReloadsNothing)
{
    EXPECT_EQ(page()->miTemplateId(), 185) << "no control: the card's page";
    // The point lies in the text control (10,10)-(110,30). Further down, (100,150) hits the search
    // control and (450,350) hits no control but is still inside the 500 by 400 view.
    m_a.click(QPoint(20, 15));
    ASSERT_EQ(page()->miTemplateId(), 178);
    EXPECT_EQ(m_bar.meGetCtrlType(), kCtrlText);
    const int loads = page()->miLoads;
    EXPECT_TRUE(m_bar.mbSetCurrentCtrl(m_bar.mpoGetCurrentCtrlView()));
    EXPECT_EQ(page()->miLoads, loads);
    m_a.click(QPoint(100, 150));
    EXPECT_EQ(page()->miTemplateId(), 186) << "the property search control shows the empty page";
    m_a.click(QPoint(450, 350));
    EXPECT_EQ(page()->miTemplateId(), 185);
    EXPECT_EQ(m_bar.meGetCtrlType(), 0);
}

TEST_F(PropBar, ARefusingPageKeepsTheSelectionAndTheView)
{
    auto *refusing = new RefusingPage;
    m_bar.mvInstallPage(refusing);
    m_a.click(QPoint(20, 55));
    ASSERT_EQ(page(), refusing);
    CardCtrl *check = ctrl(m_a, 1);
    // Refusing starts only after the page is up, so the selection of the check box itself goes
    // through.
    refusing->refuse = true;
    m_a.click(QPoint(20, 15));
    EXPECT_EQ(m_a.view.moSelectedCtrls(), std::vector<CardCtrl *> {check});
    EXPECT_EQ(page(), refusing);
    // Changing the view has to store the current page first, so a refusal leaves the bar on window
    // A.
    m_bar.mvSetView(&m_b.view);
    EXPECT_EQ(m_bar.mpoGetCurrentView(), &m_a.view);
    refusing->refuse = false;
    m_a.click(QPoint(20, 15));
    EXPECT_EQ(page()->miTemplateId(), 178);
}

TEST_F(PropBar, TwoWindowsKeepTheirPageStates)
{
    m_a.click(QPoint(20, 15));
    auto *body = ctl<QPlainTextEdit>(PropVanilla::IDC_TOOLTIP_BODY);
    ASSERT_NE(body, nullptr);
    body->setPlainText(QStringLiteral("shown in A"));
    m_bar.mvSetView(&m_b.view);
    EXPECT_EQ(page()->miTemplateId(), 185);
    m_b.click(QPoint(100, 110));
    EXPECT_EQ(page()->miTemplateId(), 177);
    m_bar.mvSetView(&m_a.view);
    ASSERT_EQ(page()->miTemplateId(), 178);
    EXPECT_EQ(m_bar.mpoGetCurrentCtrlView()->mpoGetCtrl(), ctrl(m_a, 0));
    EXPECT_EQ(ctl<QPlainTextEdit>(PropVanilla::IDC_TOOLTIP_BODY)->toPlainText(), QStringLiteral("shown in A"));
    m_bar.mvSetView(&m_b.view);
    EXPECT_EQ(page()->miTemplateId(), 177) << "B's frame page comes back too";
}

TEST_F(PropBar, LoadingNeverMarksModifiedAndTypingDoes)
{
    // 120 characters exceed the limit. Loading must neither cut the title nor count as a change.
    // Backspace to 119 is accepted although that is still too long; only growth is refused, with a
    // message that names 99.
    ctrl(m_a, 0)->moTooltipTitle = QString(120, QLatin1Char('t'));
    m_a.click(QPoint(20, 15));
    EXPECT_FALSE(m_a.doc.IsModified());
    auto *title = ctl<QLineEdit>(PropVanilla::IDC_TOOLTIP_TITLE);
    EXPECT_EQ(title->text().size(), 120) << "a stored title longer than the limit is shown whole";
    title->setFocus();
    QTest::keyClick(title, Qt::Key_End);
    QTest::keyClick(title, Qt::Key_Backspace);
    EXPECT_TRUE(m_a.doc.IsModified());
    EXPECT_EQ(ctrl(m_a, 0)->moTooltipTitle.size(), 119);
    // Typing more is refused with the message.
    alertpane::prompter().clearRecords();
    QTest::keyClick(title, Qt::Key_A);
    EXPECT_EQ(ctrl(m_a, 0)->moTooltipTitle.size(), 119);
    ASSERT_EQ(alertpane::prompter().records().size(), 1);
    EXPECT_TRUE(alertpane::prompter().records().front().text.contains(QStringLiteral("99")));
}

TEST_F(PropBar, CtrlZUndoesInTheEditOrTheCard)
{
    m_a.click(QPoint(20, 15));
    auto *body = ctl<QPlainTextEdit>(PropVanilla::IDC_TOOLTIP_BODY);
    m_bar.show();
    QTest::mouseClick(body->viewport(), Qt::LeftButton);
    QTest::keyClicks(body, QStringLiteral("ab"));
    ASSERT_EQ(ctrl(m_a, 0)->moTooltipBody, QStringLiteral("ab"));
    QTest::keyClick(body, Qt::Key_Z, Qt::ControlModifier);
    // How much one undo takes back is up to the edit, so the test asks only that the text is no
    // longer "ab".
    EXPECT_NE(body->toPlainText(), QStringLiteral("ab")) << "the edit's own undo";
    EXPECT_EQ(m_a.doc.moGetControls().size(), 3u);

    // A card change, then Ctrl+Z on a radio button of the page undoes it.
    m_a.view.moUndo().mvSaveState();
    // Press, move and release drag the text control by (60,100). The state saved just before is
    // what the card's undo returns to.
    m_a.view.mvOnLButtonDown(Qt::NoModifier, QPoint(20, 15));
    m_a.view.mvOnMouseMove(Qt::LeftButton, QPoint(80, 115));
    m_a.view.mvOnLButtonUp(Qt::NoModifier, QPoint(80, 115));
    ASSERT_NE(ctrl(m_a, 0)->moRect, hs::Rect(10, 10, 110, 30));
    ASSERT_TRUE(m_a.doc.moUndo.mbCanUndo());
    auto *radio = ctl<QRadioButton>(PropText::IDC_FREE_TEXT);
    radio->setFocus();
    QTest::keyClick(radio, Qt::Key_Z, Qt::ControlModifier);
    // The control is searched for again by type, because undo may put back other objects than the
    // ones the test held.
    const auto it = std::find_if(m_a.doc.moGetControls().begin(), m_a.doc.moGetControls().end(),
                                 [](CardCtrl *c) { return c->mlType == kCtrlText; });
    ASSERT_NE(it, m_a.doc.moGetControls().end());
    EXPECT_EQ((*it)->moRect, hs::Rect(10, 10, 110, 30));
}

TEST_F(PropBar, TextPageSpecialValues)
{
    CardCtrl *text = ctrl(m_a, 0);
    text->mlSpecialValue = 9999; // not in the table
    m_a.click(QPoint(20, 15));
    ASSERT_EQ(page()->miTemplateId(), 178);
    EXPECT_TRUE(ctl<QRadioButton>(PropText::IDC_SPECIAL)->isChecked());
    EXPECT_FALSE(ctl<QPlainTextEdit>(PropText::IDC_TEXT)->isEnabled());
    EXPECT_TRUE(ctl<QComboBox>(PropText::IDC_SPECIAL_COMBO)->isEnabled());
    // The combo shows its first entry for lack of a match, but showing it must not write it: the
    // stored 9999 stays and the card stays unmodified.
    EXPECT_EQ(ctl<QComboBox>(PropText::IDC_SPECIAL_COMBO)->currentIndex(), 0);
    EXPECT_FALSE(ctl<QComboBox>(PropText::IDC_USER_COMBO)->isEnabled());
    EXPECT_EQ(text->mlSpecialValue, 9999) << "the code stays until a value is chosen";
    EXPECT_FALSE(m_a.doc.IsModified());

    // Back to free text: the edit's text and special value 0.
    ctl<QRadioButton>(PropText::IDC_FREE_TEXT)->click();
    EXPECT_EQ(text->mlSpecialValue, 0);
    EXPECT_EQ(text->moText, QStringLiteral("Label"));
    EXPECT_TRUE(m_a.doc.IsModified());
    // And to a special value: the first entry at once.
    ctl<QRadioButton>(PropText::IDC_SPECIAL)->click();
    EXPECT_EQ(text->mlSpecialValue, ctl<QComboBox>(PropText::IDC_SPECIAL_COMBO)->itemData(0).toInt());
    // An entry without data would read as 0 and satisfy the line above, so 0 is ruled out
    // separately.
    EXPECT_NE(text->mlSpecialValue, 0);
}
