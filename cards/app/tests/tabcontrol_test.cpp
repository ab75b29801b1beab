// A tab control as a designer edits it in the card editor's frame: the card
// is opened from the vault as the Open Card dialog opens it, the tab control
// is chosen with a click on its header, and its names are retyped with the
// keyboard in the properties bar; every page keeps its controls through the
// typing, the save and the next opening of the card.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/design/propcard.h"
#include "cards/design/propvalue.h"
#include "cards/design/tests/exportanswer.h"
#include "cards/model/carddoc.h"
#include "cards/model/cardxml.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

// A card saved with a three-page tab control, one edit box on each page.
const char kTabVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "users": [ { "login": "Admin", "fullName": "Administrator" } ],
  "variables": [
    { "name": "PartNo", "type": 1 },
    { "name": "Description", "type": 1 },
    { "name": "Material", "type": 1 }
  ],
  "cards": [
    { "name": "Tab Card", "type": 0, "folder": "Projects", "extensions": ["dwg"],
      "width": 460, "height": 320,
      "controls": [
        { "type": "tab", "x": 10, "y": 10, "width": 400, "height": 200, "text": "One\nTwo\nThree",
          "children": [
            { "type": "edit", "x": 20, "y": 50, "width": 200, "height": 20, "variable": "PartNo", "page": 0 },
            { "type": "edit", "x": 20, "y": 50, "width": 200, "height": 20, "variable": "Description", "page": 1 },
            { "type": "edit", "x": 20, "y": 50, "width": 200, "height": 20, "variable": "Material", "page": 2 }
          ] }
      ] }
  ]
})";

constexpr int kSave = 57603;
constexpr int kExport = 32789;
constexpr int kUndo = 57643;
constexpr int kDelete = 32794;
constexpr int kEditBoxTool = 32778;
constexpr int kTabPage = 180;

class TabControl : public EditorWorld
{
protected:
    const char *description() const override { return kTabVault; }

    static CardCtrl *tabOf(CFormwrightDoc *doc)
    {
        for (CardCtrl *c : doc->moGetControls())
            if (c->mlType == kCtrlTab)
                return c;
        return nullptr;
    }

    // The variable of each page's controls, page by page.
    static std::vector<QStringList> pagesOf(CardCtrl *tab)
    {
        std::vector<QStringList> pages(std::size_t(tab->moText.count(QLatin1Char('\n')) + 1));
        for (const CardCtrl *c : tab->moGetChildren())
            if (c->mlPageIndex >= 0 && std::size_t(c->mlPageIndex) < pages.size())
                pages[std::size_t(c->mlPageIndex)].append(c->moVariable);
        return pages;
    }

    static QTabBar *headerOf(CardCtrl *tab, CFormwrightView *view)
    {
        CardCtrlView *tabView = tab->mpoGetView(view);
        return tabView ? qobject_cast<QTabBar *>(tabView->mpoGetWnd()) : nullptr;
    }

    // Starts the editor with the card open, as the Open Card dialog opens
    // it, in an active window.
    void start(CFormwrightApp &app)
    {
        m_id = cardId(QStringLiteral("Tab Card"));
        ASSERT_NE(m_id, 0);
        ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(m_id))));
        m_frame = app.mpoGetMainFrame();
        m_frame->resize(1100, 800);
        activate();
        m_view = m_frame->mpoActiveView();
        ASSERT_TRUE(m_view);
        m_doc = m_view->mpoGetDocument();
        m_tab = tabOf(m_doc);
        ASSERT_TRUE(m_tab);
        m_bar = m_frame->mpoPropertiesBar();
    }

    void activate()
    {
        m_frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame));
    }

    PropVanilla *page() const { return m_bar->mpoGetCurrentPage(); }
    template <class T> T *ctl(int id) const { return page() ? findControlAs<T>(page(), id) : nullptr; }

    // Chooses the tab control with a click on its first tab.
    void clickHeader()
    {
        QTabBar *header = headerOf(m_tab, m_view);
        ASSERT_TRUE(header);
        QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, header->tabRect(0).center());
        QCoreApplication::processEvents();
        ASSERT_TRUE(page());
        ASSERT_EQ(page()->miTemplateId(), kTabPage);
    }

    // Types into the widget that has the focus, as the keyboard does; the
    // focus must stay on `box` through every key.
    static void typeKeys(QWidget *box, const QString &typed)
    {
        for (QChar c : typed) {
            QWidget *focus = QApplication::focusWidget();
            ASSERT_EQ(focus, box) << "before " << QString(c).toStdString() << " the focus is on "
                                  << (focus ? focus->metaObject()->className() : "nothing");
            if (c == u'\n')
                QTest::keyClick(focus, Qt::Key_Return);
            else
                QTest::keyClick(focus, c.toLatin1());
            QCoreApplication::processEvents();
        }
    }

    // Retypes every tab name: a click into the names box, Ctrl+A, the keys.
    void retypeNames(const QString &typed)
    {
        auto *names = ctl<QPlainTextEdit>(PropTab::IDC_NAMES);
        ASSERT_TRUE(names);
        QTest::mouseClick(names->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(names->hasFocus());
        QTest::keyClick(names, Qt::Key_A, Qt::ControlModifier);
        typeKeys(names, typed);
        EXPECT_EQ(names->toPlainText(), typed);
    }

    // Saves with the File menu's Save, closes the card and opens it again
    // from the vault; hands back the tab control of the card opened again.
    CardCtrl *saveAndOpenAgain(CFormwrightApp &app)
    {
        EXPECT_TRUE(choose(m_frame, kSave));
        EXPECT_FALSE(m_doc->IsModified());
        m_frame->mpoActiveFrame()->close();
        QCoreApplication::processEvents();
        EXPECT_TRUE(m_frame->moCardFrames().isEmpty());
        app.mvOpenCard(m_id, 2);
        if (m_frame->moCardFrames().size() != 1)
            return nullptr;
        return tabOf(m_frame->moCardFrames().first()->mpoGetDocument());
    }

    alertpane::ScriptedScope m_prompts;
    long m_id = 0;
    CMainFrame *m_frame = nullptr;
    CFormwrightView *m_view = nullptr;
    CFormwrightDoc *m_doc = nullptr;
    CardCtrl *m_tab = nullptr;
    PropertiesBar *m_bar = nullptr;
};

// The designer's way: a new edit box without a variable stops the save
// ("The control must be connected to a variable."), the box gets its
// variable, the tab control is chosen with a click on its header and its
// three names are retyped with the keys: the names box keeps the focus
// after every key, each page keeps its control, and the save and the next
// opening give the names and the pages back.
TEST_F(TabControl, NamesRetypedAfterARefusedSaveKeepEveryPagesControls)
{
    CFormwrightApp app;
    start(app);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<QStringList> before = pagesOf(m_tab);
    ASSERT_EQ(before,
              (std::vector<QStringList> {
                  {QStringLiteral("PartNo")}, {QStringLiteral("Description")}, {QStringLiteral("Material")}}));

    // A new edit box below the tab control: Save refuses it, the card stays
    // open and modified.
    ASSERT_TRUE(choose(m_frame, kEditBoxTool));
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 260));
    QCoreApplication::processEvents();
    ASSERT_EQ(m_view->moSelectedCtrls().size(), 1u);
    CardCtrl *added = m_view->moSelectedCtrls().front();
    m_prompts->pushAnswer(IDOK);
    ASSERT_TRUE(choose(m_frame, kSave));
    ASSERT_FALSE(m_prompts->records().isEmpty());
    EXPECT_EQ(m_prompts->records().last().text, QStringLiteral("The control must be connected to a variable."));
    EXPECT_TRUE(m_doc->IsModified());
    EXPECT_EQ(m_frame->moCardFrames().size(), 1);
    choose(ctl<QComboBox>(PropValue::IDC_VARIABLE), QStringLiteral("PartNo"));
    EXPECT_EQ(added->moVariable, QStringLiteral("PartNo"));
    activate();

    clickHeader();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(ctl<QPlainTextEdit>(PropTab::IDC_NAMES)->toPlainText(), QStringLiteral("One\nTwo\nThree"));
    const QString typed = QStringLiteral("Main\nMore\nLast");
    retypeNames(typed);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(m_tab->moText, typed);
    EXPECT_EQ(pagesOf(m_tab), before);

    CardCtrl *back = saveAndOpenAgain(app);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->moText, typed);
    EXPECT_EQ(pagesOf(back), before);
}

// Edit > Delete of a new edit box that has no variable yet deletes it
// without a word: its page is left without checking its data, since its
// control goes away.
TEST_F(TabControl, DeletingANewControlWithoutAVariableAsksNothing)
{
    CFormwrightApp app;
    start(app);
    ASSERT_FALSE(HasFatalFailure());
    const int controls = m_doc->miCountControls();
    ASSERT_TRUE(choose(m_frame, kEditBoxTool));
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 260));
    QCoreApplication::processEvents();
    ASSERT_EQ(m_doc->miCountControls(), controls + 1);
    ASSERT_EQ(ctl<QComboBox>(PropValue::IDC_VARIABLE)->currentText(), QString());
    ASSERT_TRUE(choose(m_frame, kDelete));
    EXPECT_TRUE(m_prompts->records().isEmpty()) << m_prompts->records().value(0).text.toStdString();
    EXPECT_EQ(m_doc->miCountControls(), controls);
    ASSERT_TRUE(page());
    EXPECT_EQ(page()->miTemplateId(), 185) << "the card's page";
}

// A card closed without saving while a new edit box without a variable is
// selected asks only whether to save: its page is not checked any more.
TEST_F(TabControl, ClosingUnsavedAsksNothingOfTheSelectedControl)
{
    CFormwrightApp app;
    start(app);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(choose(m_frame, kEditBoxTool));
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 260));
    QCoreApplication::processEvents();
    ASSERT_EQ(page()->miTemplateId(), 131);
    m_prompts->pushAnswer(IDNO);
    m_prompts->pushAnswer(IDOK);
    m_frame->mpoActiveFrame()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_frame->moCardFrames().isEmpty());
    ASSERT_FALSE(m_prompts->records().isEmpty());
    EXPECT_EQ(m_prompts->records().size(), 1) << m_prompts->records().last().text.toStdString();
    EXPECT_EQ(m_prompts->records().first().text,
              QStringLiteral("Do you want to save the changes you made to Tab Card?"));
    m_prompts->clearAnswers();
}

// A click on another tab while the shown control refuses to be left (a new
// edit box without a variable) keeps the page that was shown: its header
// and its controls stay together. The wheel over the header turns the
// pages with their controls.
TEST_F(TabControl, ARefusedPageChangeKeepsTheHeaderWithItsControls)
{
    CFormwrightApp app;
    start(app);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(choose(m_frame, kEditBoxTool));
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 260));
    QCoreApplication::processEvents();
    ASSERT_EQ(m_view->moSelectedCtrls().size(), 1u);
    QTabBar *header = headerOf(m_tab, m_view);
    ASSERT_TRUE(header);
    auto *tabView = dynamic_cast<CardCtrlViewTab *>(m_tab->mpoGetView(m_view));
    ASSERT_TRUE(tabView);
    // The controls shown on the card, by variable.
    const auto shown = [this] {
        QStringList variables;
        for (const CardCtrl *c : m_tab->moGetChildren())
            if (CardCtrlView *v = c->mpoGetView(m_view); v && v->mbIsVisible())
                variables.append(c->moVariable);
        return variables;
    };
    ASSERT_EQ(shown(), QStringList {QStringLiteral("PartNo")});

    m_prompts->pushAnswer(IDOK);
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, header->tabRect(1).center());
    QCoreApplication::processEvents();
    ASSERT_EQ(m_prompts->records().size(), 1);
    EXPECT_EQ(m_prompts->records().last().text, QStringLiteral("The control must be connected to a variable."));
    EXPECT_EQ(tabView->miSelected(), 0);
    EXPECT_EQ(header->currentIndex(), 0) << "the header shows the page whose controls show";
    EXPECT_EQ(shown(), QStringList {QStringLiteral("PartNo")});

    // With a variable the box lets the selection go: the wheel over the
    // header turns to the next page and its controls.
    choose(ctl<QComboBox>(PropValue::IDC_VARIABLE), QStringLiteral("Material"));
    activate();
    QWheelEvent wheel(header->tabRect(0).center(), header->mapToGlobal(header->tabRect(0).center()), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(header, &wheel);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->currentIndex(), tabView->miSelected());
    EXPECT_EQ(shown(), QStringList {m_tab->moGetChildren().at(std::size_t(header->currentIndex()))->moVariable});
}

// A blank tab name is a page like any other: the page shows no message (a
// name is blank for a moment whenever it is retyped), and the blank page
// keeps its control and its place through the vault, a card file and an
// XML card file.
TEST_F(TabControl, ABlankNameKeepsItsPageThroughTheVaultAndBothCardFiles)
{
    CFormwrightApp app;
    start(app);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<QStringList> before = pagesOf(m_tab);
    clickHeader();
    ASSERT_FALSE(HasFatalFailure());
    const QString typed = QStringLiteral("Main\n\nLast");
    retypeNames(typed);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(pagesOf(m_tab), before);
    CardCtrl *back = saveAndOpenAgain(app);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->moText, typed);
    EXPECT_EQ(pagesOf(back), before);
    EXPECT_TRUE(m_prompts->records().isEmpty());

    // The card file opened in the editor; the XML card file, which the
    // editor does not open, read back by its reader.
    QTemporaryDir dir;
    const QString crd = dir.filePath(QStringLiteral("tabs.crd"));
    const QString crdx = dir.filePath(QStringLiteral("tabs.crdx"));
    for (const QString &file : {crd, crdx}) {
        exporttest::pushExportAnswer(*m_prompts, file);
        ASSERT_TRUE(choose(m_frame, kExport));
        ASSERT_TRUE(QFile::exists(file)) << file.toStdString();
    }
    app.mvOpenCardFile(crd);
    CChildFrame *opened = m_frame->mpoActiveFrame();
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->mpoGetDocument()->moGetPathName(), crd);
    CardCtrl *fromFile = tabOf(opened->mpoGetDocument());
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(fromFile->moText, typed);
    EXPECT_EQ(pagesOf(fromFile), before);
    QFile xml(crdx);
    ASSERT_TRUE(xml.open(QIODevice::ReadOnly));
    CFormwrightDoc fromXml;
    QString error;
    ASSERT_TRUE(gbReadCardXml(fromXml, xml.readAll(), &error)) << error.toStdString();
    CardCtrl *xmlTab = tabOf(&fromXml);
    ASSERT_TRUE(xmlTab);
    EXPECT_EQ(xmlTab->moText, typed);
    EXPECT_EQ(pagesOf(xmlTab), before);
}

// Each change made in the properties bar with the mouse and the keys is an
// undo step of its own: a click anywhere in a page (into a box, on a button
// inside a group) records the state before the next change, so one undo
// takes back the last change only.
TEST_F(TabControl, EachChangeInThePropertiesBarIsItsOwnUndoStep)
{
    CFormwrightApp app;
    start(app);
    ASSERT_FALSE(HasFatalFailure());
    // The edit box of the first page, chosen with a click.
    CardCtrl *edit = m_tab->moGetChildren().front();
    ASSERT_EQ(edit->moVariable, QStringLiteral("PartNo"));
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, edit->moRect.toQRect().center());
    QCoreApplication::processEvents();
    ASSERT_EQ(m_view->moSelectedCtrls(), std::vector<CardCtrl *> {edit});
    auto *title = ctl<QLineEdit>(PropVanilla::IDC_TOOLTIP_TITLE);
    auto *body = ctl<QPlainTextEdit>(PropVanilla::IDC_TOOLTIP_BODY);
    auto *readOnly = ctl<QCheckBox>(PropValue::IDC_READONLY);
    ASSERT_TRUE(title && body && readOnly);
    QTest::mouseClick(title, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    typeKeys(title, QStringLiteral("Tip"));
    // Tab and Shift+Tab, as a click does, record the state before the next
    // change.
    ASSERT_TRUE(m_view->moUndo().mbPending());
    QTest::keyClick(title, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_FALSE(m_view->moUndo().mbPending()) << "Shift+Tab recorded the state";
    QTest::mouseClick(body->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    typeKeys(body, QStringLiteral("More"));
    QTest::mouseClick(readOnly, Qt::LeftButton, Qt::NoModifier, QPoint(5, readOnly->height() / 2));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(readOnly->isChecked());

    struct State
    {
        const char *title;
        const char *body;
        bool readOnly;
    };
    for (const State &s : {State {"Tip", "More", false}, State {"Tip", "", false}, State {"", "", false}}) {
        ASSERT_TRUE(choose(m_frame, kUndo)) << s.title << "/" << s.body;
        CardCtrl *now = nullptr;
        std::vector<CardCtrl *> all;
        for (CardCtrl *c : m_doc->moGetControls()) {
            all.push_back(c);
            c->mvCollectDescendants(all);
        }
        for (CardCtrl *c : all)
            if (c->moVariable == QStringLiteral("PartNo"))
                now = c;
        ASSERT_TRUE(now);
        EXPECT_EQ(now->moTooltipTitle, QString::fromLatin1(s.title));
        EXPECT_EQ(now->moTooltipBody, QString::fromLatin1(s.body));
        EXPECT_EQ(now->mbReadOnly, s.readOnly);
    }

    // On the tab page: a letter added to a name, then "Controlled by
    // variable:" clicked; the undo takes back the click only.
    m_tab = tabOf(m_doc);
    clickHeader();
    ASSERT_FALSE(HasFatalFailure());
    auto *names = ctl<QPlainTextEdit>(PropTab::IDC_NAMES);
    QTest::mouseClick(names->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::keyClick(names, Qt::Key_Home);
    typeKeys(names, QStringLiteral("x"));
    auto *byVariable = ctl<QRadioButton>(PropTab::IDC_BY_VARIABLE);
    QTest::mouseClick(byVariable, Qt::LeftButton, Qt::NoModifier, QPoint(5, byVariable->height() / 2));
    ASSERT_EQ(m_tab->moText, QStringLiteral("xOne\nTwo\nThree"));
    ASSERT_FALSE(m_tab->moFormula.isEmpty());
    ASSERT_TRUE(choose(m_frame, kUndo));
    m_tab = tabOf(m_doc);
    EXPECT_EQ(m_tab->moText, QStringLiteral("xOne\nTwo\nThree"));
    EXPECT_TRUE(m_tab->moFormula.isEmpty());
    ASSERT_TRUE(choose(m_frame, kUndo));
    m_tab = tabOf(m_doc);
    EXPECT_EQ(m_tab->moText, QStringLiteral("One\nTwo\nThree"));
}

// A refused save of a new edit box on the second page, then a click on the
// third tab: the box refuses once more (once), and while its message shows
// and after it, the header names the page whose controls show.
TEST_F(TabControl, AClickAfterARefusedSaveKeepsHeaderAndPageTogether)
{
    CFormwrightApp app;
    start(app);
    ASSERT_FALSE(HasFatalFailure());
    QTabBar *header = headerOf(m_tab, m_view);
    ASSERT_TRUE(header);
    auto *tabView = dynamic_cast<CardCtrlViewTab *>(m_tab->mpoGetView(m_view));
    ASSERT_TRUE(tabView);
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, header->tabRect(1).center());
    QCoreApplication::processEvents();
    ASSERT_EQ(tabView->miSelected(), 1);
    ASSERT_TRUE(choose(m_frame, kEditBoxTool));
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(250, 150));
    QCoreApplication::processEvents();
    ASSERT_EQ(m_view->moSelectedCtrls().size(), 1u);
    CardCtrl *added = m_view->moSelectedCtrls().front();
    ASSERT_EQ(added->mpoGetParent(), m_tab);
    ASSERT_EQ(added->mlPageIndex, 1);
    m_prompts->pushAnswer(IDOK);
    ASSERT_TRUE(choose(m_frame, kSave));
    ASSERT_EQ(m_prompts->records().size(), 1);
    ASSERT_EQ(m_prompts->records().last().text, QStringLiteral("The control must be connected to a variable."));

    // The page number of the controls shown, or -1 when they differ.
    const auto shownPage = [this] {
        int page = -2;
        for (const CardCtrl *c : m_tab->moGetChildren())
            if (CardCtrlView *v = c->mpoGetView(m_view); v && v->mbIsVisible())
                page = page == -2 || page == c->mlPageIndex ? c->mlPageIndex : -1;
        return page;
    };
    ASSERT_EQ(shownPage(), 1);
    m_prompts->clearRecords();
    int headerDuring = -1, shownDuring = -1;
    m_prompts->setUnansweredHandler([&](const alertpane::PromptRecord &) {
        headerDuring = header->currentIndex();
        shownDuring = shownPage();
    });
    activate();
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, header->tabRect(2).center());
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    m_prompts->setUnansweredHandler({});
    EXPECT_EQ(m_prompts->records().size(), 1) << "the box refuses once";
    EXPECT_EQ(headerDuring, 1) << "while the message shows";
    EXPECT_EQ(shownDuring, 1);
    EXPECT_EQ(header->currentIndex(), 1);
    EXPECT_EQ(tabView->miSelected(), 1);
    EXPECT_EQ(shownPage(), 1);
}

// Deleting the name line of a page that holds controls asks first: No
// brings the names and the page back, Yes deletes the page with its control,
// and undo restores both.
TEST_F(TabControl, DeletingAPageWithControlsAsksFirst)
{
    CFormwrightApp app;
    start(app);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<QStringList> before = pagesOf(m_tab);
    // Leaves the names box with a click on the card outside the tab.
    const auto leave = [this] {
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(430, 290));
        QCoreApplication::processEvents();
    };
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDYES ? "Yes" : "No");
        m_tab = tabOf(m_doc);
        clickHeader();
        ASSERT_FALSE(HasFatalFailure());
        m_prompts->clearRecords();
        retypeNames(QStringLiteral("One\nThree"));
        ASSERT_FALSE(HasFatalFailure());
        m_prompts->pushAnswer(answer);
        leave();
        EXPECT_EQ(m_prompts->pendingAnswers(), 0);
        ASSERT_EQ(m_prompts->records().size(), 1);
        EXPECT_TRUE(m_prompts->records().first().text.contains(QStringLiteral("\"Two\"")))
            << m_prompts->records().first().text.toStdString();
        m_tab = tabOf(m_doc);
        if (answer == IDNO) {
            EXPECT_EQ(m_tab->moText, QStringLiteral("One\nTwo\nThree"));
            EXPECT_EQ(pagesOf(m_tab), before);
        } else {
            EXPECT_EQ(m_tab->moText, QStringLiteral("One\nThree"));
            EXPECT_EQ(pagesOf(m_tab),
                      (std::vector<QStringList> {{QStringLiteral("PartNo")}, {QStringLiteral("Material")}}));
        }
    }
    ASSERT_TRUE(choose(m_frame, kUndo));
    m_tab = tabOf(m_doc);
    EXPECT_EQ(m_tab->moText, QStringLiteral("One\nTwo\nThree"));
    EXPECT_EQ(pagesOf(m_tab), before);

    // A name emptied key by key, then its line: the question names the page
    // as it was, and No brings the name back with the page.
    m_prompts->clearRecords();
    ASSERT_TRUE(m_view->mbDeselectAll(nullptr));
    clickHeader();
    ASSERT_FALSE(HasFatalFailure());
    auto *names = ctl<QPlainTextEdit>(PropTab::IDC_NAMES);
    ASSERT_TRUE(names);
    QTest::mouseClick(names->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(names->hasFocus());
    QTest::keyClick(names, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(names, Qt::Key_Down);
    QTest::keyClick(names, Qt::Key_End);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(names, Qt::Key_Backspace);
    ASSERT_EQ(names->toPlainText(), QStringLiteral("One\nThree"));
    m_prompts->pushAnswer(IDNO);
    leave();
    ASSERT_EQ(m_prompts->records().size(), 1);
    EXPECT_TRUE(m_prompts->records().first().text.contains(QStringLiteral("\"Two\"")))
        << m_prompts->records().first().text.toStdString();
    m_tab = tabOf(m_doc);
    EXPECT_EQ(m_tab->moText, QStringLiteral("One\nTwo\nThree"));
    EXPECT_EQ(pagesOf(m_tab), before);

    // A line deleted from a page without controls goes without a question.
    m_prompts->clearRecords();
    ASSERT_TRUE(m_view->mbDeselectAll(nullptr));
    clickHeader();
    ASSERT_FALSE(HasFatalFailure());
    retypeNames(QStringLiteral("One\nTwo\nThree\nFour"));
    ASSERT_FALSE(HasFatalFailure());
    leave();
    m_tab = tabOf(m_doc);
    clickHeader();
    ASSERT_FALSE(HasFatalFailure());
    retypeNames(QStringLiteral("One\nTwo\nThree"));
    ASSERT_FALSE(HasFatalFailure());
    leave();
    EXPECT_TRUE(m_prompts->records().isEmpty()) << m_prompts->records().value(0).text.toStdString();
    EXPECT_EQ(pagesOf(tabOf(m_doc)), before);
}

// Ctrl+A in the design view selects every control of the card (the tab
// control with its pages, and the box beside it), and the Edit menu shows
// each command's key.
TEST_F(TabControl, CtrlASelectsTheShownControlsAndTheEditMenuShowsKeys)
{
    CFormwrightApp app;
    start(app);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(choose(m_frame, kEditBoxTool));
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 260));
    QCoreApplication::processEvents();
    choose(ctl<QComboBox>(PropValue::IDC_VARIABLE), QStringLiteral("Description"));
    activate();
    QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(430, 290));
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_view->moSelectedCtrls().empty());
    QTest::keyClick(m_view, Qt::Key_A, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QStringList selected;
    for (const CardCtrl *c : m_view->moSelectedCtrls())
        selected.append(c->mlType == kCtrlTab ? QStringLiteral("tab") : c->moVariable);
    selected.sort();
    EXPECT_EQ(selected, (QStringList {QStringLiteral("Description"), QStringLiteral("tab")}));

    const std::pair<int, const char *> keys[] = {{kUndo, "Ctrl+Z"}, {57635, "Ctrl+X"}, {57634, "Ctrl+C"},
                                                 {57637, "Ctrl+V"}, {kDelete, "Del"},  {32800, "Ctrl+A"}};
    for (const auto &[id, key] : keys) {
        QAction *a = m_frame->mpoMenuAction(id);
        ASSERT_TRUE(a) << id;
        EXPECT_EQ(a->shortcut().toString(), QString::fromLatin1(key)) << id;
    }
}

} // namespace

namespace {

// A page deleted in the names box, its name first and then its line, and
// the deletion agreed to: one undo brings back the page, its name (on the
// header too) and its control.
TEST_F(TabControl, OneUndoBringsBackADeletedPageWithItsNameAndControls)
{
    CFormwrightApp app;
    start(app);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<QStringList> before = pagesOf(m_tab);
    struct Way
    {
        const char *name;
        std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    };
    const Way ways[] = {
        {"key by key",
         {{Qt::Key_Backspace, Qt::NoModifier},
          {Qt::Key_Backspace, Qt::NoModifier},
          {Qt::Key_Backspace, Qt::NoModifier},
          {Qt::Key_Backspace, Qt::NoModifier}}},
        {"the name selected, then its line",
         {{Qt::Key_Home, Qt::ShiftModifier}, {Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_Backspace, Qt::NoModifier}}},
    };
    for (const Way &way : ways) {
        SCOPED_TRACE(way.name);
        m_tab = tabOf(m_doc);
        ASSERT_TRUE(m_view->mbDeselectAll(nullptr));
        clickHeader();
        ASSERT_FALSE(HasFatalFailure());
        auto *names = ctl<QPlainTextEdit>(PropTab::IDC_NAMES);
        ASSERT_TRUE(names);
        QTest::mouseClick(names->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        ASSERT_TRUE(names->hasFocus());
        QTest::keyClick(names, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClick(names, Qt::Key_Down);
        QTest::keyClick(names, Qt::Key_End);
        for (const auto &[key, modifiers] : way.keys)
            QTest::keyClick(names, key, modifiers);
        ASSERT_EQ(names->toPlainText(), QStringLiteral("One\nThree"));
        m_prompts->clearRecords();
        m_prompts->pushAnswer(IDYES);
        QTest::mouseClick(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(430, 290));
        QCoreApplication::processEvents();
        ASSERT_EQ(m_prompts->records().size(), 1);
        m_tab = tabOf(m_doc);
        ASSERT_EQ(m_tab->moText, QStringLiteral("One\nThree"));
        ASSERT_EQ(pagesOf(m_tab),
                  (std::vector<QStringList> {{QStringLiteral("PartNo")}, {QStringLiteral("Material")}}));

        ASSERT_TRUE(choose(m_frame, kUndo));
        m_tab = tabOf(m_doc);
        EXPECT_EQ(m_tab->moText, QStringLiteral("One\nTwo\nThree"));
        EXPECT_EQ(pagesOf(m_tab), before);
        QTabBar *header = headerOf(m_tab, m_view);
        ASSERT_TRUE(header);
        ASSERT_EQ(header->count(), 3);
        EXPECT_EQ(header->tabText(1), QStringLiteral("Two"));
    }
}

// The question whether a page goes with its controls, a real box answered
// with the keyboard (Y for Yes), after the names box was left with a click
// on the card or with the Tab key: Ctrl+Z undoes the deletion at once.
TEST_F(TabControl, CtrlZUndoesAPageDeletionAnsweredWithTheKeyboard)
{
    CFormwrightApp app;
    start(app);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<QStringList> before = pagesOf(m_tab);
    const auto cleanUp = qScopeGuard([] { alertpane::prompter().setScripted(); });
    for (const char *way : {"a click on the card", "the Tab key"}) {
        SCOPED_TRACE(way);
        m_tab = tabOf(m_doc);
        ASSERT_TRUE(m_view->mbDeselectAll(nullptr));
        clickHeader();
        ASSERT_FALSE(HasFatalFailure());
        retypeNames(QStringLiteral("One\nThree"));
        ASSERT_FALSE(HasFatalFailure());
        QString question;
        int ticksOpen = 0;
        QTimer watcher;
        watcher.setInterval(20);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            QWidget *box = QApplication::activeModalWidget();
            if (!box)
                return;
            if (ticksOpen++ == 0) {
                for (QLabel *label : box->findChildren<QLabel *>())
                    question += label->text();
                // The press brought the question up before the card got it;
                // the hand lets the button go while the question is open, so
                // the release never reaches the card.
                if (way[0] == 'a')
                    QTest::mouseRelease(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(430, 290));
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Y);
                return;
            }
            // Offscreen, a box is not always the active window yet when the
            // key comes (under load), and the key goes elsewhere: the box is
            // then answered by its Yes button, so the run never waits; what
            // follows checks Ctrl+Z once the question has closed.
            watcher.stop();
            if (auto *message = qobject_cast<QMessageBox *>(box); message && message->button(QMessageBox::Yes))
                message->button(QMessageBox::Yes)->click();
            else
                box->close();
        });
        alertpane::prompter().setInteractive();
        watcher.start();
        if (way[0] == 'a')
            QTest::mousePress(m_view, Qt::LeftButton, Qt::NoModifier, QPoint(430, 290));
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        alertpane::prompter().setScripted();
        ASSERT_TRUE(question.contains(QStringLiteral("\"Two\""))) << question.toStdString();
        m_tab = tabOf(m_doc);
        ASSERT_EQ(m_tab->moText, QStringLiteral("One\nThree"));

        // Ctrl+Z as the keyboard gives it: to the widget that has the focus,
        // else to the main window.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : m_frame, Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::processEvents();
        m_tab = tabOf(m_doc);
        EXPECT_EQ(m_tab->moText, QStringLiteral("One\nTwo\nThree"))
            << "the focus is on " << (focus ? focus->metaObject()->className() : "nothing");
        EXPECT_EQ(pagesOf(m_tab), before);
    }
}

} // namespace
