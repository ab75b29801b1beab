// The card editor's frame as a designer meets it at 1024 by 768 pixels:
// every tool has a picture and can be reached (on its toolbar or through
// the Mode and Align menus), the properties bar shows every page whole at
// its starting width, a start without a card shows the commands' states and
// the bar, the bar's width is remembered, the recent cards name each card
// once, Export starts outside the working folder, and the View, Window,
// Edit and Help commands do what they say.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/design/carddlg.h"
#include "cards/design/comboadder.h"
#include "cards/design/ctrllogicdlg.h"
#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/design/propcard.h"
#include "cards/design/tests/exportanswer.h"
#include "cards/model/carddoc.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/fieldpad/fieldpad.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "platform/registry.h"
#include "shared/infra/archive.h"
#include "shared/infra/settings.h"
#include "shared/ui/progdlg.h"
#include "testsupport/widgetchecks.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <set>

using namespace dbtest;

namespace {

// A card with one control of every kind a file card holds, each bound to a
// variable where its page asks for one.
const char kFrameVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "users": [ { "login": "Admin", "fullName": "Administrator" } ],
  "variables": [
    { "name": "PartNo", "type": 1 },
    { "name": "Description", "type": 1 },
    { "name": "Approved", "type": 5 },
    { "name": "FreeText", "type": "0x10001" }
  ],
  "cards": [
    { "name": "Part Card", "type": 0, "folder": "Projects", "extensions": ["dwg"],
      "width": 420, "height": 300,
      "controls": [
        { "type": "text", "x": 10, "y": 10, "width": 80, "height": 16, "text": "Part number:" },
        { "type": "edit", "x": 10, "y": 40, "width": 200, "height": 20, "variable": "PartNo" }
      ] },
    { "name": "Every Control", "type": 0, "folder": "Projects", "extensions": ["prt"],
      "width": 460, "height": 420,
      "controls": [
        { "type": "icon", "x": 10, "y": 10, "width": 60, "height": 30 },
        { "type": "text", "x": 240, "y": 10, "width": 180, "height": 24, "text": "A static text" },
        { "type": "frame", "x": 10, "y": 50, "width": 180, "height": 30, "text": "A frame" },
        { "type": "edit", "x": 240, "y": 50, "width": 180, "height": 24, "variable": "PartNo" },
        { "type": "button", "x": 10, "y": 90, "width": 180, "height": 24, "text": "A button" },
        { "type": "radio", "x": 240, "y": 90, "width": 180, "height": 24, "text": "One", "variable": "PartNo" },
        { "type": "combo_simple", "x": 10, "y": 130, "width": 180, "height": 24, "variable": "Description" },
        { "type": "combo_dropdown", "x": 240, "y": 130, "width": 180, "height": 24, "variable": "Description" },
        { "type": "combo_droplist", "x": 10, "y": 170, "width": 180, "height": 24, "variable": "PartNo" },
        { "type": "listbox", "x": 240, "y": 170, "width": 180, "height": 40, "variable": "Description" },
        { "type": "checkbox", "x": 10, "y": 220, "width": 180, "height": 24, "text": "Checked",
          "variable": "PartNo" },
        { "type": "date", "x": 240, "y": 220, "width": 180, "height": 24, "variable": "Approved" },
        { "type": "tab", "x": 10, "y": 260, "width": 410, "height": 120, "text": "General\nMore" }
      ] }
  ]
})";

// A picture of a window for the screenshots folder beside the programs.
void shoot(QWidget *window, const char *name)
{
    QCoreApplication::processEvents();
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    dir.mkpath(QStringLiteral("screenshots"));
    EXPECT_TRUE(window->grab().save(dir.filePath(QStringLiteral("screenshots/") + QString::fromLatin1(name))));
}

class Frame : public EditorWorld
{
protected:
    const char *description() const override { return kFrameVault; }

    void SetUp() override
    {
        EditorWorld::SetUp();
        if (HasFatalFailure())
            return;
        forgetFrameValues();
    }

    void TearDown() override
    {
        forgetFrameValues();
        EditorWorld::TearDown();
    }

    // The remembered bar width and export folder are the user's: none of
    // this fixture's values stay.
    static void forgetFrameValues()
    {
        Registry reg;
        if (reg.mbOpen(HKEY_CURRENT_USER, formwrightKey(), KEY_ALL_ACCESS, false))
            reg.mbDeleteValue(QStringLiteral("ExportFolder"));
        if (reg.mbOpen(HKEY_CURRENT_USER, formwrightKey() + QStringLiteral("\\MainFrame"), KEY_ALL_ACCESS, false)) {
            reg.mbDeleteValue(QStringLiteral("PropertiesBarWidth"));
            reg.mbDeleteValue(QStringLiteral("MainFrameWnd"));
        }
    }

    // Starts the editor with the card open and the frame at 1024 by 768,
    // after the properties bar came up.
    CMainFrame *start(CFormwrightApp &app, const QString &card)
    {
        const long id = cardId(card);
        if (id == 0 || !app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))))
            return nullptr;
        CMainFrame *frame = app.mpoGetMainFrame();
        frame->resize(1024, 768);
        QTest::qWait(250);
        return frame;
    }

    static CFormwrightView *viewOf(CMainFrame *frame) { return frame->mpoActiveView(); }

    static void clickAt(QWidget *w, QPoint at)
    {
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }

    static bool paintsSomething(const QIcon &icon)
    {
        const QImage image = icon.pixmap(16, 16).toImage();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (qAlpha(image.pixel(x, y)) > 0)
                    return true;
        return false;
    }

    alertpane::ScriptedScope m_prompts;
};

// The screenshot test: at 1024 by 768 every button shows a picture, every
// tool of the Controls, Align and Gluing toolbars is on its toolbar or in a
// menu, the Mode menu chooses each tool and inserts a control, and the
// properties bar at its starting width shows the page of every kind of
// control, and the card's, without a cut control.
TEST_F(Frame, At1024x768EveryToolIsReachableAndNoPageIsCut)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Every Control"));
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), QSize(1024, 768));

    QStringList textOnly, unreachable;
    for (int resource : {128, 130, 149, 150}) {
        QToolBar *bar = frame->toolBar(resource);
        ASSERT_TRUE(bar) << resource;
        for (QAction *action : bar->actions()) {
            const int id = action->data().toInt();
            if (id == 0)
                continue;
            auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action));
            if (action->icon().isNull() || !paintsSomething(action->icon()) || !button
                || button->toolButtonStyle() != Qt::ToolButtonIconOnly)
                textOnly << QString::number(id);
            if (resource == 128)
                continue;
            const bool onBar = button && button->isVisible() && bar->rect().contains(button->geometry());
            QAction *item = frame->mpoMenuAction(id == 32836 ? 32825 : id);
            if (!onBar && !(item && menuOf(frame, item)))
                unreachable << QString::number(id);
        }
    }
    EXPECT_TRUE(textOnly.isEmpty()) << textOnly.join(u' ').toStdString();
    EXPECT_TRUE(unreachable.isEmpty()) << unreachable.join(u' ').toStdString();
    // At this size the Controls toolbar cannot show all 18 tools: the Mode
    // menu holds every one of them.
    QMenu *mode = menuOf(frame, frame->mpoMenuAction(32778));
    ASSERT_TRUE(mode);
    EXPECT_EQ(mode->title(), QStringLiteral("&Mode"));

    // Each tool of a file card is chosen through the Mode menu; the search
    // controls only on a search form.
    CFormwrightView *view = viewOf(frame);
    ASSERT_TRUE(view);
    for (int id : {32777, 32781, 32774, 32778, 32772, 32779, 32783, 32775, 32784, 32776, 32780, 32773, 32808}) {
        EXPECT_TRUE(choose(frame, id)) << id;
        EXPECT_EQ(view->miCurrentTool(), id);
        EXPECT_TRUE(frame->mpoMenuAction(id)->isChecked());
    }
    EXPECT_FALSE(choose(frame, 161));
    EXPECT_FALSE(choose(frame, 32817));
    ASSERT_TRUE(choose(frame, 32782));

    // The properties bar at its starting width: every page whole.
    PropertiesBar *bar = frame->mpoPropertiesBar();
    ASSERT_TRUE(bar->isVisible());
    auto *scroll = qobject_cast<QScrollArea *>(bar->widget());
    ASSERT_TRUE(scroll);
    CFormwrightDoc *doc = frame->mpoActiveFrame()->mpoGetDocument();
    // The list pages read the standard-value lists: this installation has
    // none, which is said once.
    m_prompts->setUnansweredHandler([](const alertpane::PromptRecord &r) {
        if (!r.text.startsWith(QStringLiteral("No standard-values file is installed")))
            ADD_FAILURE() << "unexpected prompt: " << r.text.toStdString();
    });
    const auto noHandler = qScopeGuard([this] { m_prompts->setUnansweredHandler({}); });
    std::set<int> pages;
    for (CardCtrl *ctrl : doc->moGetControls()) {
        clickAt(view, QPoint((ctrl->moRect.left + ctrl->moRect.right) / 2, ctrl->moRect.top + 5));
        ASSERT_EQ(bar->mpoGetCurrentCtrlView() ? bar->mpoGetCurrentCtrlView()->mpoGetCtrl() : nullptr, ctrl)
            << "type " << ctrl->mlType;
        PropVanilla *page = bar->mpoGetCurrentPage();
        ASSERT_TRUE(page);
        pages.insert(page->miTemplateId());
        const QStringList cut = hs::test::cutControls(page, scroll->viewport());
        EXPECT_TRUE(cut.isEmpty()) << "type " << ctrl->mlType << ": " << cut.join(u'\n').toStdString();
    }
    clickAt(view, QPoint(445, 405)); // the card itself
    ASSERT_TRUE(bar->mpoGetCurrentPage());
    pages.insert(bar->mpoGetCurrentPage()->miTemplateId());
    const QStringList cut = hs::test::cutControls(bar->mpoGetCurrentPage(), scroll->viewport());
    EXPECT_TRUE(cut.isEmpty()) << "card page: " << cut.join(u'\n').toStdString();
    EXPECT_GE(pages.size(), 9u);

    // A control inserted through the Mode menu, as the designer does it.
    const int before = doc->miCountControls();
    ASSERT_TRUE(choose(frame, 32781));
    clickAt(view, QPoint(300, 395));
    EXPECT_EQ(doc->miCountControls(), before + 1);

    // The picture the designer sees, in build/screenshots.
    QDir shots(QStringLiteral(HS_BIN_DIR));
    shots.cdUp();
    shots.mkpath(QStringLiteral("screenshots"));
    const QImage shot = frame->grab().toImage();
    EXPECT_EQ(shot.size(), QSize(1024, 768));
    EXPECT_TRUE(shot.save(shots.filePath(QStringLiteral("screenshots/formwright-frame-1024x768.png"))));
    doc->SetModifiedFlag(false);
}

// A start without a card: the card's commands are off, the properties bar
// is there, and it comes back at the width the user left it.
TEST_F(Frame, ARestartWithoutACardShowsTheStatesAndTheRememberedBar)
{
    int leftWidth = 0;
    {
        CFormwrightApp app;
        CMainFrame *frame = start(app, QStringLiteral("Part Card"));
        ASSERT_TRUE(frame);
        PropertiesBar *bar = frame->mpoPropertiesBar();
        ASSERT_TRUE(bar->isVisible());
        const int starting = bar->width();
        EXPECT_GE(starting, bar->miDefaultWidth() - 1);
        frame->resizeDocks({bar}, {starting + 60}, Qt::Horizontal);
        QCoreApplication::processEvents();
        leftWidth = bar->width();
        ASSERT_GT(leftWidth, starting);
        ASSERT_TRUE(frame->close());
        app.ExitInstance(0);
    }
    CFormwrightApp app;
    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright CardVault"))));
    CMainFrame *frame = app.mpoGetMainFrame();
    ASSERT_TRUE(frame->moCardFrames().isEmpty());
    QTest::qWait(250);
    EXPECT_TRUE(frame->mpoPropertiesBar()->isVisible());
    EXPECT_EQ(frame->mpoPropertiesBar()->width(), leftWidth);
    const auto enabled = [frame](int resource, int id) {
        for (QAction *a : frame->toolBar(resource)->actions())
            if (a->data().toInt() == id)
                return a->isEnabled();
        ADD_FAILURE() << id;
        return false;
    };
    EXPECT_TRUE(enabled(128, 57600));
    EXPECT_TRUE(enabled(128, 57601));
    for (int id : {57603, 57635, 57634, 57637, 57643, 32805})
        EXPECT_FALSE(enabled(128, id)) << id;
    for (int id : {32782, 32778, 32836, 32837})
        EXPECT_FALSE(enabled(130, id)) << id;
    EXPECT_FALSE(enabled(149, 32793));
    EXPECT_FALSE(enabled(150, 32812));
    // No card, no Window menu.
    EXPECT_FALSE(frame->mpoWindowMenu()->menuAction()->isVisible());
    // Every menu item says what it does in the status bar.
    for (QAction *top : frame->menuBar()->actions()) {
        for (QAction *a : top->menu()->actions()) {
            if (!a->isSeparator() && !a->menu()) {
                EXPECT_FALSE(a->statusTip().isEmpty()) << a->text().toStdString();
            }
        }
    }
}

// A card opened, made a search form and saved (search forms keep no
// folder), exported (the document then names no folder) and opened again
// stands once in the File menu and in the stored list.
TEST_F(Frame, TheRecentCardsNameEachCardOnce)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Part Card"));
    ASSERT_TRUE(frame);
    const long id = cardId(QStringLiteral("Part Card"));
    ASSERT_TRUE(choose(frame, 32822));
    ASSERT_TRUE(choose(frame, 57603));
    ASSERT_FALSE(frame->mpoActiveFrame()->mpoGetDocument()->IsModified());
    QTemporaryDir dir;
    exporttest::pushExportAnswer(*m_prompts, dir.filePath(QStringLiteral("part.crd")));
    ASSERT_TRUE(choose(frame, 32789));
    app.mvOpenCard(id, 2); // open already: its window comes to the front
    ASSERT_EQ(frame->moCardFrames().size(), 1);

    QMenu *file = menuOf(frame, frame->mpoMenuAction(57600));
    ASSERT_TRUE(file);
    emit file->aboutToShow();
    QStringList entries;
    for (QAction *a : file->actions())
        if (a->data().toInt() >= MruRowList::kFirstCommand && a->data().toInt() <= MruRowList::kLastCommand)
            entries << a->text().mid(2);
    EXPECT_EQ(entries.count(QStringLiteral("Part Card")), 1) << entries.join(u'|').toStdString();
    MruRowList stored;
    ASSERT_TRUE(stored.mbLoad(dbtest::kVault));
    int rows = 0;
    for (const MruRow &row : stored.rows())
        rows += row.cardId == id ? 1 : 0;
    EXPECT_EQ(rows, 1);
}

// File > Export... starts in the documents folder (or the home folder when
// there is none), then in the folder of the last export; never in the
// working folder.
TEST_F(Frame, ExportStartsInTheDocumentsOrTheLastFolder)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Part Card"));
    ASSERT_TRUE(frame);
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(documents).isDir())
        documents = QDir::homePath();
    EXPECT_EQ(CardDesignDoc::soExportFolder(), documents);
    EXPECT_NE(CardDesignDoc::soExportFolder(), QDir::currentPath());

    QTemporaryDir dir;
    exporttest::pushExportAnswer(*m_prompts, dir.filePath(QStringLiteral("exported.crd")));
    ASSERT_TRUE(choose(frame, 32789));
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("exported.crd"))));
    const QString used = QFileInfo(dir.path()).absoluteFilePath();
    EXPECT_EQ(QFileInfo(CardDesignDoc::soExportFolder()).absoluteFilePath(), used);
    // A cancelled export changes nothing.
    m_prompts->pushModalAnswer(QDialog::Rejected);
    ASSERT_TRUE(choose(frame, 32789));
    EXPECT_EQ(QFileInfo(CardDesignDoc::soExportFolder()).absoluteFilePath(), used);
}

// In the design view a simple combo box names its variable in its edit line,
// as the other combo boxes do, and a list box draws its scroll bar at its
// right edge, leaving its left part to the items.
TEST_F(Frame, ASimpleComboNamesItsVariableAndAListBoxScrollsOnTheRight)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Every Control"));
    ASSERT_TRUE(frame);
    CFormwrightView *view = viewOf(frame);
    ASSERT_TRUE(view);
    CFormwrightDoc *doc = view->mpoGetDocument();
    CardCtrl *simple = nullptr, *list = nullptr;
    for (CardCtrl *c : doc->moGetControls()) {
        if (c->mlType == kCtrlComboSimple)
            simple = c;
        else if (c->mlType == kCtrlListBox)
            list = c;
    }
    ASSERT_TRUE(simple && list);
    QWidget *simpleWnd = simple->mpoGetView(view)->mpoGetWnd();
    ASSERT_TRUE(simpleWnd);
    auto *line = simpleWnd->findChild<QLineEdit *>();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QStringLiteral("Description"));

    QWidget *listWnd = list->mpoGetView(view)->mpoGetWnd();
    ASSERT_TRUE(listWnd);
    const QImage image = listWnd->grab().toImage();
    const int bar = listWnd->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, listWnd);
    const QColor base = listWnd->palette().color(QPalette::Base);
    // Columns inside the frame, at mid height: the left strip is the list's
    // background, the right strip is the scroll bar's.
    const auto differs = [&](int x0, int x1) {
        int n = 0;
        for (int x = x0; x < x1; ++x)
            for (int y = 4; y < image.height() - 4; ++y)
                n += image.pixelColor(x * image.width() / listWnd->width(), y * image.height() / listWnd->height())
                        != base
                    ? 1
                    : 0;
        return n;
    };
    EXPECT_EQ(differs(1, 3), 0) << "nothing over the left of the items";
    EXPECT_GT(differs(listWnd->width() - bar, listWnd->width() - 2), 0) << "the scroll bar on the right";
    shoot(frame, "formwright-every-control.png");
}

// The card type chosen on the card page rebuilds the page at once: a search
// form shows its search settings and none of a file card's, and back to a
// file card the search settings go.
TEST_F(Frame, TheCardPageFollowsTheCardTypeAtOnce)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Part Card"));
    ASSERT_TRUE(frame);
    PropertiesBar *bar = frame->mpoPropertiesBar();
    ASSERT_TRUE(bar);
    ASSERT_TRUE(bar->mpoGetCurrentPage());
    ASSERT_EQ(bar->mpoGetCurrentPage()->miTemplateId(), 185);
    const auto shown = [bar](int id) {
        QWidget *page = bar->mpoGetCurrentPage();
        QWidget *w = page ? findControl(page, id) : nullptr;
        return w && w->isVisibleTo(page);
    };
    const int fileOnly[] = {PropCard::IDC_EXT_LABEL, PropCard::IDC_EXTENSIONS};
    const int searchOnly[] = {PropCard::IDC_RESULT_LABEL, PropCard::IDC_RESULT_TYPE, PropCard::IDC_USERS,
                              PropCard::IDC_GROUPS};
    for (int id : fileOnly)
        EXPECT_TRUE(shown(id)) << id;
    auto *type = findControlAs<QComboBox>(bar->mpoGetCurrentPage(), PropCard::IDC_TYPE);
    ASSERT_TRUE(type);
    choose(type, QStringLiteral("Search Form"));
    ASSERT_EQ(frame->mpoActiveFrame()->mpoGetDocument()->moCard().meGetType(), CardType_Search);
    for (int id : fileOnly)
        EXPECT_FALSE(shown(id)) << "search form: " << id;
    EXPECT_FALSE(shown(PropCard::IDC_CONFIGURE_WEB)) << "no web configuration for a search form";
    for (int id : searchOnly)
        EXPECT_TRUE(shown(id)) << "search form: " << id;
    QCoreApplication::processEvents();
    shoot(frame, "formwright-card-page-search-form.png");
    type = findControlAs<QComboBox>(bar->mpoGetCurrentPage(), PropCard::IDC_TYPE);
    ASSERT_TRUE(type);
    choose(type, QStringLiteral("File Card"));
    for (int id : searchOnly)
        EXPECT_FALSE(shown(id)) << "file card: " << id;
    for (int id : fileOnly)
        EXPECT_TRUE(shown(id)) << "file card: " << id;

    // The Edit menu's card type and an undo change the page as well: its
    // box names the card's type, and no field of another type stays.
    const auto typeShown = [&] {
        auto *box = findControlAs<QComboBox>(bar->mpoGetCurrentPage(), PropCard::IDC_TYPE);
        return box ? box->currentText() : QString();
    };
    ASSERT_TRUE(choose(frame, 32822)); // Edit > Search Form
    ASSERT_EQ(frame->mpoActiveFrame()->mpoGetDocument()->moCard().meGetType(), CardType_Search);
    EXPECT_EQ(typeShown(), QStringLiteral("Search Form"));
    for (int id : fileOnly)
        EXPECT_FALSE(shown(id)) << "search form from the menu: " << id;
    for (int id : searchOnly)
        EXPECT_TRUE(shown(id)) << "search form from the menu: " << id;
    ASSERT_TRUE(choose(frame, 57643)); // Edit > Undo
    ASSERT_EQ(frame->mpoActiveFrame()->mpoGetDocument()->moCard().meGetType(), CardType_File);
    EXPECT_EQ(typeShown(), QStringLiteral("File Card"));
    for (int id : searchOnly)
        EXPECT_FALSE(shown(id)) << "file card after the undo: " << id;
    for (int id : fileOnly)
        EXPECT_TRUE(shown(id)) << "file card after the undo: " << id;
    // A change made in the page's box is one undo step too.
    type = findControlAs<QComboBox>(bar->mpoGetCurrentPage(), PropCard::IDC_TYPE);
    ASSERT_TRUE(type);
    choose(type, QStringLiteral("Search Form"));
    ASSERT_TRUE(choose(frame, 57643));
    EXPECT_EQ(frame->mpoActiveFrame()->mpoGetDocument()->moCard().meGetType(), CardType_File);
    EXPECT_EQ(typeShown(), QStringLiteral("File Card"));
    for (int id : searchOnly)
        EXPECT_FALSE(shown(id)) << "file card after undoing the box: " << id;
    frame->mpoActiveFrame()->mpoGetDocument()->SetModifiedFlag(false);
}

// File > Import... of a card file that cannot be read names the reason every
// time: a file cut anywhere is cut short, a file of other bytes is no card
// file, and a newer version is one this program does not read. Nothing opens.
TEST_F(Frame, ImportOfABrokenCardFileNamesTheReason)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Every Control"));
    ASSERT_TRUE(frame);
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.crd"));
    exporttest::pushExportAnswer(*m_prompts, good);
    ASSERT_TRUE(choose(frame, 32789));
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    ASSERT_GT(whole.size(), 200);
    const int frames = frame->moCardFrames().size();

    const auto import = [&](const QByteArray &bytes) {
        const QString path = dir.filePath(QStringLiteral("broken.crd"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        m_prompts->clearRecords();
        m_prompts->pushFileAnswer({path});
        m_prompts->pushAnswer(IDOK);
        EXPECT_TRUE(choose(frame, 32788));
        EXPECT_EQ(m_prompts->pendingAnswers(), 0);
        EXPECT_EQ(frame->moCardFrames().size(), frames) << "no card opens";
        for (const alertpane::PromptRecord &r : m_prompts->records())
            if (r.kind == alertpane::PromptRecord::Kind::Message)
                return r.text;
        return QString();
    };
    const int step = std::max<int>(1, whole.size() / 150);
    for (int cut = 1; cut < whole.size(); cut += step) {
        const QString text = import(whole.left(cut));
        const QStringList parts = text.split(QStringLiteral("\n\n"));
        ASSERT_EQ(parts.size(), 2) << "cut at " << cut << ": " << text.toStdString();
        EXPECT_TRUE(parts[1].contains(QStringLiteral("cut short")))
            << "cut at " << cut << ": " << parts[1].toStdString();
    }
    const QString other = import(QByteArray("PK\x03\x04 this is an archive, not a card").repeated(20));
    EXPECT_TRUE(other.contains(QStringLiteral("is not a card file"))) << other.toStdString();

    // The same file with a version above the program's.
    hs::ArchiveReader reader(whole);
    QString signature;
    std::uint32_t version = 0;
    ASSERT_TRUE(reader.readString(signature) && reader.readUInt32(version));
    QByteArray newer;
    hs::ArchiveWriter writer(&newer);
    writer.writeString(signature);
    writer.writeUInt32(version + 1);
    newer += whole.mid(whole.size() - reader.remaining());
    const QString later = import(newer);
    EXPECT_TRUE(later.contains(QStringLiteral("does not read"))) << later.toStdString();
}

// File > Export...: a name typed without an extension takes the chosen
// filter's before the dialog looks for an existing file, the format follows
// the filter (or the extension typed), and only a file that would be replaced
// brings the replace question; a No leaves it as it was.
TEST_F(Frame, ExportWritesTheChosenFormatAndAsksBeforeReplacing)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Part Card"));
    ASSERT_TRUE(frame);
    using exporttest::kAllFiles;
    using exporttest::kCardFiles;
    using exporttest::kXmlFiles;
    struct Case
    {
        int filter;
        const char *typed;
        const char *existing; // a file there before, or null
        int answer; // the answer to the replace question; 0: none asked
        const char *written; // the file that holds the card after, or null
        bool xml;
    };
    const Case cases[] = {
        {kCardFiles, "pk", nullptr, 0, "pk.crd", false},      {kCardFiles, "pk", "pk.crd", IDYES, "pk.crd", false},
        {kCardFiles, "pk", "pk.crd", IDNO, nullptr, false},   {kCardFiles, "pk", "pk.crdx", 0, "pk.crd", false},
        {kCardFiles, "pk.crd", nullptr, 0, "pk.crd", false},  {kCardFiles, "pk.crd", "pk.crd", IDYES, "pk.crd", false},
        {kXmlFiles, "pk", nullptr, 0, "pk.crdx", true},       {kXmlFiles, "pk", "pk.crd", 0, "pk.crdx", true},
        {kXmlFiles, "pk", "pk.crdx", IDYES, "pk.crdx", true}, {kXmlFiles, "pk", "pk.crdx", IDNO, nullptr, true},
        {kXmlFiles, "pk.crdx", nullptr, 0, "pk.crdx", true},  {kXmlFiles, "pk.crdx", "pk.crdx", IDNO, nullptr, true},
        {kAllFiles, "pk", nullptr, 0, "pk.crd", false},       {kAllFiles, "pk.crdx", "pk.crdx", IDYES, "pk.crdx", true},
    };
    const QByteArray before("not a card: the file the user had");
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "filter " << c.filter << ", typed " << c.typed << ", existing "
                                        << (c.existing ? c.existing : "none") << ", answer " << c.answer);
        QTemporaryDir dir;
        if (c.existing) {
            QFile old(dir.filePath(QString::fromLatin1(c.existing)));
            ASSERT_TRUE(old.open(QIODevice::WriteOnly));
            old.write(before);
        }
        m_prompts->clearRecords();
        exporttest::pushExportAnswer(*m_prompts, dir.path(), QString::fromLatin1(c.typed), c.filter);
        if (c.answer)
            m_prompts->pushAnswer(c.answer);
        ASSERT_TRUE(choose(frame, 32789));
        EXPECT_EQ(m_prompts->pendingAnswers(), 0);
        int questions = 0;
        for (const alertpane::PromptRecord &r : m_prompts->records())
            if (r.kind == alertpane::PromptRecord::Kind::Message) {
                ++questions;
                EXPECT_TRUE(r.text.contains(QDir::toNativeSeparators(dir.filePath(QString::fromLatin1(c.existing)))))
                    << r.text.toStdString();
            }
        EXPECT_EQ(questions, c.answer ? 1 : 0);
        // The file the user had is replaced only when the user said so.
        if (c.existing && !(c.written && QLatin1String(c.written) == QLatin1String(c.existing))) {
            QFile old(dir.filePath(QString::fromLatin1(c.existing)));
            ASSERT_TRUE(old.open(QIODevice::ReadOnly));
            EXPECT_EQ(old.readAll(), before) << "the existing file is left as it was";
        }
        const QStringList files = QDir(dir.path()).entryList(QDir::Files);
        EXPECT_EQ(files.size(),
                  (c.existing ? 1 : 0)
                      + (c.written && (!c.existing || QLatin1String(c.written) != QLatin1String(c.existing)) ? 1 : 0))
            << files.join(u',').toStdString();
        if (!c.written)
            continue;
        QFile written(dir.filePath(QString::fromLatin1(c.written)));
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << c.written;
        const QByteArray head = written.read(64);
        EXPECT_NE(head, before.left(64));
        EXPECT_EQ(head.trimmed().startsWith("<?xml"), c.xml) << head.toHex().toStdString();
    }
}

// File > Export... with a named pipe typed as the file: the dialog refuses
// it with the reason and stays open (the export would wait for a reader for
// good); nothing is written.
TEST_F(Frame, ExportRefusesANamedPipeAndWritesNothing)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Part Card"));
    ASSERT_TRUE(frame);
    QTemporaryDir dir;
    const QString pipe = dir.filePath(QStringLiteral("pk.crd"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    m_prompts->clearRecords();
    exporttest::pushExportAnswer(*m_prompts, dir.path(), QStringLiteral("pk.crd"), exporttest::kCardFiles);
    m_prompts->pushAnswer(IDOK);
    ASSERT_TRUE(choose(frame, 32789));
    EXPECT_EQ(m_prompts->pendingAnswers(), 0);
    QStringList said;
    for (const alertpane::PromptRecord &r : m_prompts->records())
        if (r.kind == alertpane::PromptRecord::Kind::Message)
            said << r.text;
    ASSERT_EQ(said.size(), 1) << said.join(u'|').toStdString();
    EXPECT_TRUE(said[0].contains(QStringLiteral("is a named pipe, a device or a socket, not a regular file")))
        << said[0].toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System), QStringList {QStringLiteral("pk.crd")});
    EXPECT_FALSE(QFileInfo(pipe).isFile());
}

// The View menu's toggles, the Window menu, Edit > Variables... and the
// web-help switch, through the frame's own menus.
TEST_F(Frame, ViewWindowVariablesAndWebHelpCommands)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Part Card"));
    ASSERT_TRUE(frame);
    app.mvOpenCard(cardId(QStringLiteral("Every Control")), 2);
    ASSERT_EQ(frame->moCardFrames().size(), 2);

    // Main toolbar: off and on again.
    QAction *main = frame->mpoViewToggle(59392);
    ASSERT_TRUE(main);
    main->trigger();
    EXPECT_FALSE(frame->toolBar(128)->isVisible());
    main->trigger();
    EXPECT_TRUE(frame->toolBar(128)->isVisible());
    // Properties: greyed while the card page shows, offered with a control.
    QAction *properties = frame->mpoViewToggle(32792);
    ASSERT_TRUE(properties);
    frame->mvUpdateCommandUI();
    EXPECT_FALSE(properties->isEnabled());
    EXPECT_TRUE(properties->isChecked());
    CFormwrightView *view = viewOf(frame);
    CardCtrl *first = frame->mpoActiveFrame()->mpoGetDocument()->moGetControls().front();
    clickAt(view, QPoint((first->moRect.left + first->moRect.right) / 2, first->moRect.top + 5));
    frame->mvUpdateCommandUI();
    ASSERT_TRUE(properties->isEnabled());
    properties->trigger();
    EXPECT_FALSE(frame->mpoPropertiesBar()->isVisible());
    EXPECT_FALSE(properties->isChecked());
    properties->trigger();
    EXPECT_TRUE(frame->mpoPropertiesBar()->isVisible());

    // Window: both cards listed, the active one checked; choosing the other
    // activates it; Tile lays them side by side.
    QMenu *window = frame->mpoWindowMenu();
    EXPECT_TRUE(window->menuAction()->isVisible());
    emit window->aboutToShow();
    QList<QAction *> entries;
    for (QAction *a : window->actions())
        if (a->data().toInt() >= CMainFrame::kFirstCardWindowCommand)
            entries << a;
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("&1 Part Card"));
    EXPECT_EQ(entries[1]->text(), QStringLiteral("&2 Every Control"));
    EXPECT_TRUE(entries[1]->isChecked());
    entries[0]->trigger();
    EXPECT_EQ(frame->mpoActiveFrame(), frame->moCardFrames().first());
    ASSERT_TRUE(choose(frame, 57651));
    const QRect a = frame->moCardFrames()[0]->geometry(), b = frame->moCardFrames()[1]->geometry();
    EXPECT_FALSE(a.intersects(b));
    ASSERT_TRUE(choose(frame, 57650));
    EXPECT_TRUE(frame->moCardFrames()[0]->geometry().intersects(frame->moCardFrames()[1]->geometry()));

    // Edit > Variables...: the vault's variable list; New makes "Material".
    m_prompts->pushModalAnswer(QDialog::Rejected, [this](QDialog &list) {
        m_prompts->pushModalAnswer(QDialog::Accepted, [](QDialog &editor) {
            findControlAs<QLineEdit>(&editor, fieldpad::idcName)->setText(QStringLiteral("Material"));
        });
        findControlAs<QPushButton>(&list, fieldpad::idcNew)->click();
    });
    ASSERT_TRUE(choose(frame, 32801));
    EXPECT_EQ(m_prompts->pendingAnswers(), 0);
    VarDefData def;
    def.moName = QStringLiteral("Material");
    EXPECT_TRUE(VarLib::instance().mbGetVarDef(def, 0));

    // Help > "Use Tarnwick Web Help" turns the switch over.
    const bool on = gbIsWebHelpOn();
    QAction *web = frame->mpoMenuAction(32828);
    ASSERT_TRUE(web);
    ASSERT_TRUE(choose(frame, 32828));
    EXPECT_EQ(gbIsWebHelpOn(), !on);
    emit menuOf(frame, web)->aboutToShow();
    EXPECT_EQ(web->isChecked(), !on);
    ASSERT_TRUE(choose(frame, 32828));
    EXPECT_EQ(gbIsWebHelpOn(), on);
}

// Edit > Variables... > Delete: a variable the cards use stays, and the
// designer is told so with the cards named.
TEST_F(Frame, DeletingAVariableInUseNamesTheCards)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Part Card"));
    ASSERT_TRUE(frame);
    const auto deleteVariable = [this](const QString &name, bool inUse) {
        m_prompts->pushModalAnswer(QDialog::Rejected, [this, name, inUse](QDialog &list) {
            auto *variables = findControlAs<QListWidget>(&list, fieldpad::idcVariables);
            ASSERT_TRUE(variables);
            const QList<QListWidgetItem *> items = variables->findItems(name, Qt::MatchExactly);
            QStringList all;
            for (int i = 0; i < variables->count(); ++i)
                all << variables->item(i)->text();
            ASSERT_EQ(items.size(), 1) << name.toStdString() << ": " << all.join(u',').toStdString();
            variables->setCurrentItem(items.first());
            m_prompts->pushAnswer(IDYES);
            if (inUse)
                m_prompts->pushAnswer(IDOK);
            findControlAs<QPushButton>(&list, fieldpad::idcDelete)->click();
        });
    };
    m_prompts->clearRecords();
    deleteVariable(QStringLiteral("PartNo"), true);
    ASSERT_TRUE(choose(frame, 32801));
    QString told;
    for (const alertpane::PromptRecord &r : m_prompts->records())
        if (r.kind == alertpane::PromptRecord::Kind::Message && r.text.contains(QStringLiteral("used")))
            told = r.text;
    EXPECT_TRUE(told.contains(QStringLiteral("'PartNo'"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Part Card"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QStringLiteral("Every Control"))) << told.toStdString();
    VarDefData def;
    def.moName = QStringLiteral("PartNo");
    EXPECT_TRUE(VarLib::instance().mbGetVarDef(def, 0));

    EXPECT_EQ(m_prompts->pendingAnswers(), 0);
}

// Edit > Control Logic... with one control selected: the dialog's Help
// button opens the dialog's own installed page.
// A paste into a multi-line box of the properties bar (the text of a static
// text) from a clipboard whose owner has gone. Such a clipboard hands out
// data with no format at all (which is how the offscreen clipboard is given
// it here): the Qt text control ends the program on it unless the program's
// start-up guards every box. The paste inserts nothing, the editor goes on,
// and a paste of text afterwards works as before.
TEST_F(Frame, APasteFromAClipboardWhoseOwnerHasGoneInsertsNothingAndTheEditorGoesOn)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Part Card"));
    ASSERT_TRUE(frame);
    PropertiesBar *bar = frame->mpoPropertiesBar();
    QPlainTextEdit *box = nullptr;
    for (CardCtrl *ctrl : frame->mpoActiveFrame()->mpoGetDocument()->moGetControls()) {
        clickAt(viewOf(frame), QPoint((ctrl->moRect.left + ctrl->moRect.right) / 2, ctrl->moRect.top + 5));
        if (PropVanilla *page = bar->mpoGetCurrentPage()) {
            for (QPlainTextEdit *candidate : page->findChildren<QPlainTextEdit *>()) {
                if (!box && candidate->isVisible() && candidate->isEnabled() && !candidate->isReadOnly())
                    box = candidate;
            }
        }
        if (box)
            break;
    }
    ASSERT_TRUE(box) << "no page of the card's controls shows a multi-line box";
    box->setFocus();
    QTest::keyClick(box, Qt::Key_End, Qt::ControlModifier);
    const QString before = box->toPlainText();
    QGuiApplication::clipboard()->setMimeData(new QMimeData);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(box->toPlainText(), before);
    QGuiApplication::clipboard()->setText(QStringLiteral(" pasted"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->toPlainText(), before + QStringLiteral(" pasted"));
}

TEST_F(Frame, TheControlLogicDialogsHelpOpensItsPage)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Part Card"));
    ASSERT_TRUE(frame);
    CardCtrl *edit = nullptr;
    for (CardCtrl *c : frame->mpoActiveFrame()->mpoGetDocument()->moGetControls())
        if (c->mlType == kCtrlEdit)
            edit = c;
    ASSERT_TRUE(edit);
    clickAt(viewOf(frame), QPoint((edit->moRect.left + edit->moRect.right) / 2, edit->moRect.top + 5));
    QStringList opened;
    StrWnd::mvSetHelpFolder(QStringLiteral(HS_BIN_DIR "/help"));
    StrWnd::mvSetHelpOpener([&opened](const QUrl &url) {
        opened << url.toLocalFile();
        return true;
    });
    m_prompts->pushModalAnswer(QDialog::Rejected, [](QDialog &dialog) {
        auto *help = findControlAs<QPushButton>(&dialog, CtrlLogicDlg::IDC_HELP);
        ASSERT_TRUE(help && help->isVisibleTo(&dialog));
        help->click();
    });
    const bool chosen = choose(frame, 32825);
    StrWnd::mvSetHelpOpener({});
    StrWnd::mvSetHelpFolder(QString());
    ASSERT_TRUE(chosen);
    EXPECT_EQ(opened, QStringList {QStringLiteral(HS_BIN_DIR "/help/Formwright/ControlLogic.html")});
}

// The value page's variable combo on a search form: plain variables and
// special search types show different pictures, and the drop-down list is
// as wide as its longest entry.
TEST_F(Frame, TheVariableComboShowsPlainAndSpecialVariablesApart)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Part Card"));
    ASSERT_TRUE(frame);
    ASSERT_TRUE(choose(frame, 32822)); // Search Form
    CardCtrl *edit = nullptr;
    for (CardCtrl *c : frame->mpoActiveFrame()->mpoGetDocument()->moGetControls())
        if (c->mlType == kCtrlEdit)
            edit = c;
    ASSERT_TRUE(edit);
    clickAt(viewOf(frame), QPoint((edit->moRect.left + edit->moRect.right) / 2, edit->moRect.top + 5));
    PropVanilla *page = frame->mpoPropertiesBar()->mpoGetCurrentPage();
    ASSERT_TRUE(page);
    auto *combo = findControlAs<QComboBox>(page, 1006);
    ASSERT_TRUE(combo);
    int plain = -1, special = -1, widest = 0;
    for (int i = 0; i < combo->count(); ++i) {
        (combo->itemData(i).toInt() < 0x10000 ? plain : special) = i;
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)) + 20);
    }
    ASSERT_GE(plain, 0);
    ASSERT_GE(special, 0) << "a search form offers the special search types";
    const QImage a = combo->itemIcon(plain).pixmap(16, 16).toImage();
    const QImage b = combo->itemIcon(special).pixmap(16, 16).toImage();
    EXPECT_FALSE(a.isNull());
    EXPECT_FALSE(b.isNull());
    EXPECT_NE(a, b);
    EXPECT_GE(combo->view()->minimumWidth(), widest);
    frame->mpoActiveFrame()->mpoGetDocument()->SetModifiedFlag(false);
}

// Watches the progress windows shown over the frame: each one's caption,
// whether the frame took input meanwhile, and whether Esc closed it.
class ProgressWatch : public QObject
{
public:
    explicit ProgressWatch(QWidget *frame) : m_frame(frame) { qApp->installEventFilter(this); }
    ~ProgressWatch() override { qApp->removeEventFilter(this); }
    QStringList shown;
    // The bar positions each window showed (as parts of a thousand): a
    // window with one step shows only empty and full.
    QList<std::set<int>> steps;
    bool frameDisabled = true;
    bool closedByEsc = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *owner = widget ? dynamic_cast<ProgDlg *>(widget->window()) : nullptr;
        if (owner && !steps.isEmpty())
            if (auto *bar = owner->findChild<QProgressBar *>(); bar && bar->maximum() > 0)
                steps.last().insert(bar->value() * 1000 / bar->maximum());
        auto *dialog = dynamic_cast<ProgDlg *>(watched);
        if (dialog && event->type() == QEvent::Show) {
            steps << std::set<int> {};
            shown << dialog->windowTitle();
            frameDisabled = frameDisabled && !m_frame->isEnabled();
            QTest::keyClick(dialog, Qt::Key_Escape);
            closedByEsc = closedByEsc || !dialog->isVisible();
        }
        return false;
    }

private:
    QWidget *m_frame;
};

// Opening a card and saving it in place show the progress window over the
// frame; Esc does not close it, and the frame takes input again after.
TEST_F(Frame, LoadingAndSavingACardShowTheProgressWindow)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Part Card"));
    ASSERT_TRUE(frame);
    ProgressWatch watch(frame);
    app.mvOpenCard(cardId(QStringLiteral("Every Control")), 2);
    ASSERT_EQ(frame->moCardFrames().size(), 2);
    ASSERT_TRUE(choose(frame, 57603));
    EXPECT_EQ(watch.shown,
              (QStringList {QStringLiteral("Loading card controls..."), QStringLiteral("Saving card controls...")}));
    EXPECT_TRUE(watch.frameDisabled);
    EXPECT_FALSE(watch.closedByEsc);
    EXPECT_TRUE(frame->isEnabled());
    EXPECT_FALSE(frame->mpoActiveFrame()->mpoGetDocument()->IsModified());

    // Export and Import of a card file: a step for each control.
    const int controls = frame->mpoActiveFrame()->mpoGetDocument()->miCountControls();
    ASSERT_GT(controls, 1);
    watch.shown.clear();
    watch.steps.clear();
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("every.crd"));
    exporttest::pushExportAnswer(*m_prompts, file);
    ASSERT_TRUE(choose(frame, 32789));
    m_prompts->pushFileAnswer({file});
    ASSERT_TRUE(choose(frame, 32788));
    ASSERT_EQ(frame->moCardFrames().size(), 3);
    EXPECT_EQ(watch.shown,
              (QStringList {QStringLiteral("Saving card controls..."), QStringLiteral("Loading card controls...")}));
    ASSERT_EQ(watch.steps.size(), 2);
    for (const std::set<int> &positions : watch.steps)
        EXPECT_GE(int(positions.size()), controls / 2) << "a step for each control";
    EXPECT_TRUE(frame->isEnabled());

    // Save As shows the window as Save does.
    watch.shown.clear();
    m_prompts->pushModalAnswer(QDialog::Accepted, [](QDialog &dialog) {
        findControlAs<QLineEdit>(&dialog, CardDlg::kNameEdit)->setText(QStringLiteral("Every Control Copy"));
        findControlAs<QPushButton>(&dialog, CardDlg::kOk)->click();
    });
    ASSERT_TRUE(choose(frame, 57604));
    EXPECT_EQ(watch.shown, QStringList {QStringLiteral("Saving card controls...")});
    EXPECT_TRUE(frame->isEnabled());
    frame->mpoActiveFrame()->mpoGetDocument()->SetModifiedFlag(false);
}

TEST(ComboWidth, TheDropDownFitsTheLongestTextAndTheScreen)
{
    const struct
    {
        int widest, left, screen, expected;
    } rows[] = {
        {0, 10, 1024, 0}, // nothing added: unchanged
        {100, 10, 1024, 100 + 6 + 2 * 2 + 16}, // text, a character, the frame and a scroll bar
        {100, 900, 1024, 124}, // never past the screen's right edge
        {100, 904, 1024, 120}, // exactly reaching it is cut too
    };
    for (const auto &r : rows)
        EXPECT_EQ(ComboWidthHandler::siDropDownWidth(r.widest, 6, 2, 16, r.left, r.screen), r.expected)
            << r.widest << " " << r.left;
}

} // namespace

// F1 as the designer presses it: on each control of the card the page of the
// control properties, which names the heading the properties bar shows for
// it; on the card itself the card editor's help; and in the dialogs of the
// File and View commands, their own pages, never the index.
TEST_F(Frame, F1OpensThePageOfTheSelectedControlAndOfEachDialog)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app, QStringLiteral("Every Control"));
    ASSERT_TRUE(frame);
    CFormwrightView *view = viewOf(frame);
    ASSERT_TRUE(view);
    PropertiesBar *bar = frame->mpoPropertiesBar();
    ASSERT_TRUE(bar);
    const QString help = QStringLiteral(HS_BIN_DIR "/help");
    QStringList opened;
    StrWnd::mvSetHelpFolder(help);
    StrWnd::mvSetHelpOpener([&opened](const QUrl &url) {
        opened << url.toLocalFile();
        return true;
    });
    const auto restore = qScopeGuard([] {
        StrWnd::mvSetHelpOpener({});
        StrWnd::mvSetHelpFolder(QString());
    });
    m_prompts->setUnansweredHandler([](const alertpane::PromptRecord &r) {
        if (!r.text.startsWith(QStringLiteral("No standard-values file is installed")))
            ADD_FAILURE() << "unexpected prompt: " << r.text.toStdString();
    });
    const auto noHandler = qScopeGuard([this] { m_prompts->setUnansweredHandler({}); });
    const auto textOf = [](const QString &page) {
        QFile f(page);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const QString properties = help + QStringLiteral("/Formwright/ControlProperties.html");
    // F1 is the frame's shortcut: the frame is the active window, as the
    // designer has it.
    frame->show();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    CFormwrightDoc *doc = frame->mpoActiveFrame()->mpoGetDocument();
    for (CardCtrl *ctrl : doc->moGetControls()) {
        clickAt(view, QPoint((ctrl->moRect.left + ctrl->moRect.right) / 2, ctrl->moRect.top + 5));
        PropVanilla *page = bar->mpoGetCurrentPage();
        ASSERT_TRUE(page) << "type " << ctrl->mlType;
        opened.clear();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F1);
        ASSERT_EQ(opened, QStringList {properties}) << "type " << ctrl->mlType;
        // The heading of the bar's page ("Editbox Properties").
        QString heading;
        for (QLabel *label : page->findChildren<QLabel *>())
            if (heading.isEmpty() && label->text().endsWith(QStringLiteral("properties"), Qt::CaseInsensitive))
                heading = label->text();
        ASSERT_FALSE(heading.isEmpty()) << "type " << ctrl->mlType;
        EXPECT_TRUE(textOf(properties).contains(heading, Qt::CaseInsensitive))
            << "type " << ctrl->mlType << ": the page does not name \"" << heading.toStdString() << "\"";
    }
    clickAt(view, QPoint(445, 405)); // the card itself
    opened.clear();
    QTest::keyClick(view, Qt::Key_F1);
    EXPECT_EQ(opened, QStringList {help + QStringLiteral("/Formwright/index.html")});

    // The dialogs: F1 inside each, as the designer presses it there.
    struct Row
    {
        int command;
        const char *page;
    };
    for (const Row &row : {Row {57601, "CardDlg.html"}, Row {32802, "GridSettings.html"}}) {
        opened.clear();
        QString title;
        m_prompts->pushModalAnswer(QDialog::Rejected, [&title](QDialog &dialog) {
            dialog.show();
            title = dialog.windowTitle();
            QWidget *target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
            QTest::keyClick(target, Qt::Key_F1);
        });
        ASSERT_TRUE(choose(frame, row.command)) << row.command;
        const QString page = help + QStringLiteral("/Formwright/") + QLatin1String(row.page);
        EXPECT_EQ(opened, QStringList {page}) << row.command;
        const QString text = textOf(page);
        const QString name = text.section(QStringLiteral("<title>"), 1).section(QStringLiteral("</title>"), 0, 0);
        EXPECT_TRUE(!title.isEmpty() && name.contains(title))
            << "\"" << name.toStdString() << "\" for \"" << title.toStdString() << "\"";
    }
}
