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
#include "cards/model/carddoc.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"

#include <QApplication>
#include <QComboBox>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>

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
constexpr int kEditBoxTool = 32778;
constexpr int kTabPage = 180;

class TabControl : public EditorWorld
{
protected:
    const char *description() const override { return kTabVault; }

    static long cardId()
    {
        RefPtr<Db> db(new Db);
        db->mvSetLogin(QStringLiteral("Admin"));
        db->mvSetPassword(kAdminPassword);
        if (db->mhOpen(132, kVault, nullptr, nullptr, false) != S_OK)
            return 0;
        long id = 0;
        SpCard *cards = db->mpoGetSp()->mpoGetSp<SpCard>();
        return cards->mhCardExists(SpStr(QStringLiteral("Tab Card")), CardType_File, 2, &id) == S_OK ? id : 0;
    }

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

    alertpane::ScriptedScope m_prompts;
};

// The designer's way: a new edit box without a variable stops the save
// ("The control must be connected to a variable."), the box gets its
// variable, the tab control is chosen with a click on its header and its
// three names are retyped with the keys: the names box keeps the focus
// after every key, each page keeps its control, and the save and the next
// opening give the names and the pages back.
TEST_F(TabControl, NamesRetypedAfterARefusedSaveKeepEveryPagesControls)
{
    const long id = cardId();
    ASSERT_NE(id, 0);
    CFormwrightApp app;
    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))));
    CMainFrame *frame = app.mpoGetMainFrame();
    frame->resize(1100, 800);
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    CFormwrightView *view = frame->mpoActiveView();
    ASSERT_TRUE(view);
    CFormwrightDoc *doc = view->mpoGetDocument();
    CardCtrl *tab = tabOf(doc);
    ASSERT_TRUE(tab);
    const std::vector<QStringList> before = pagesOf(tab);
    ASSERT_EQ(before,
              (std::vector<QStringList> {
                  {QStringLiteral("PartNo")}, {QStringLiteral("Description")}, {QStringLiteral("Material")}}));
    PropertiesBar *bar = frame->mpoPropertiesBar();

    // A new edit box below the tab control: Save refuses it, the card stays
    // open and modified.
    ASSERT_TRUE(choose(frame, kEditBoxTool));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(60, 260));
    QCoreApplication::processEvents();
    ASSERT_EQ(view->moSelectedCtrls().size(), 1u);
    CardCtrl *added = view->moSelectedCtrls().front();
    m_prompts->pushAnswer(IDOK);
    ASSERT_TRUE(choose(frame, kSave));
    ASSERT_FALSE(m_prompts->records().isEmpty());
    EXPECT_EQ(m_prompts->records().last().text, QStringLiteral("The control must be connected to a variable."));
    EXPECT_TRUE(doc->IsModified());
    EXPECT_EQ(frame->moCardFrames().size(), 1);
    choose(findControlAs<QComboBox>(bar->mpoGetCurrentPage(), PropValue::IDC_VARIABLE), QStringLiteral("PartNo"));
    EXPECT_EQ(added->moVariable, QStringLiteral("PartNo"));
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));

    // The tab control chosen by its header.
    QTabBar *header = headerOf(tab, view);
    ASSERT_TRUE(header);
    QTest::mouseClick(header, Qt::LeftButton, Qt::NoModifier, header->tabRect(0).center());
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar->mpoGetCurrentPage());
    ASSERT_EQ(bar->mpoGetCurrentPage()->miTemplateId(), kTabPage);
    auto *names = findControlAs<QPlainTextEdit>(bar->mpoGetCurrentPage(), PropTab::IDC_NAMES);
    ASSERT_TRUE(names);
    EXPECT_EQ(names->toPlainText(), QStringLiteral("One\nTwo\nThree"));

    // Every name retyped with the keys, the focus checked after each one.
    QTest::mouseClick(names->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(names->hasFocus());
    QTest::keyClick(names, Qt::Key_A, Qt::ControlModifier);
    const QString typed = QStringLiteral("Main\nMore\nLast");
    for (QChar c : typed) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_EQ(focus, names) << "before " << QString(c).toStdString() << " the focus is on "
                                << (focus ? focus->metaObject()->className() : "nothing");
        if (c == u'\n')
            QTest::keyClick(focus, Qt::Key_Return);
        else
            QTest::keyClick(focus, c.toLatin1());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(names->toPlainText(), typed);
    EXPECT_EQ(tab->moText, typed);
    EXPECT_EQ(pagesOf(tab), before);

    // Saved and opened again: the names and each page's control.
    ASSERT_TRUE(choose(frame, kSave));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(pagesOf(tab), before);
    frame->mpoActiveFrame()->close();
    QCoreApplication::processEvents();
    ASSERT_TRUE(frame->moCardFrames().isEmpty());
    app.mvOpenCard(id, 2);
    ASSERT_EQ(frame->moCardFrames().size(), 1);
    CardCtrl *back = tabOf(frame->moCardFrames().first()->mpoGetDocument());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->moText, typed);
    EXPECT_EQ(pagesOf(back), before);
}

} // namespace
