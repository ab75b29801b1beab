// The log views, the record details dialog and the log node, offscreen and
// driven by control ids: the tool row without refresh or delete, Find Next
// (wrapping, Enter in the list), Refresh after a sort, the full text's
// progress threshold, Prev and Next at both ends, the copy text, the node's
// menu, names and views.

#include "modules/maintenance/journex/logfilesrcimp.h"
#include "modules/maintenance/journex/lognode.h"
#include "modules/maintenance/journex/logview.h"
#include "modules/maintenance/journex/tests/fakesource.h"
#include "modules/maintenance/journex/viewrecorddlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "shared/adminbase/plugin.h"
#include "shared/infra/errlog.h"
#include "shared/ui/vlistctrl.h"
#include "testsupport/testenv.h"

#include "platform/dynlib.h"

#include "platform/hresult_codes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <memory>

#include <gtest/gtest.h>

using namespace journex;
using namespace jxtest;

namespace {

// Row i reads "entry i" and has minute i % 60, so the time stays valid for long logs: row 60 is
// back at minute 0. Row 1 alone is an error with E_ACCESSDENIED; the tests for details and full
// text rely on that, and a log of fewer than two rows has no error.
RefPtr<FakeSource> appSource(int count, QString kind = QStringLiteral("UserLog"))
{
    RefPtr<FakeSource> s(new FakeSource(std::move(kind)));
    for (int i = 0; i < count; ++i)
        s->m_logRecords.push_back(record(at(1, 1, i % 60), i == 1 ? E_ACCESSDENIED : S_OK,
                                         i == 1 ? LogRecord::kFlagError : 0, QStringLiteral("Mod"),
                                         QStringLiteral("Fn"), QStringLiteral("entry %1").arg(i)));
    return s;
}

// Declare host before the returned view so that the view is destroyed first. Otherwise Qt would
// delete a view still parented to host, and the unique_ptr would then delete it a second time.
std::unique_ptr<LogViewBase> makeView(LogFileSrc *source, QWidget &host)
{
    std::unique_ptr<LogViewBase> view(makeLogView(source));
    EXPECT_TRUE(view->mbCreate(source, &host, 700, 500));
    return view;
}

QList<int> selection(VListCtrl *list)
{
    QList<int> rows;
    list->mbGetSelectedItems(rows);
    return rows;
}

// Holds one reference of a node.
struct NodeRef
{
    // The reference is given back by the destructor, so the node is released even when an ASSERT
    // leaves the test early.
    explicit NodeRef(LogFileNode *n) : node(n) { node->mlAddRef(); }
    ~NodeRef() { node->mlRelease(); }
    LogFileNode *operator->() const { return node; }
    LogFileNode *get() const { return node; }
    LogFileNode *node;
};

// The pointer is used unchecked, so id must belong to an existing button. QAbstractButton::click()
// does nothing on a disabled button and does not move the keyboard focus; some tests below depend
// on both.
void click(QWidget *view, int id) { findControlAs<QAbstractButton>(view, id)->click(); }

} // namespace

TEST(LogViews, ToolRowWithoutRefreshAndDelete)
{
    QWidget host;
    RefPtr<FakeSource> full = appSource(2);
    auto normal = makeView(full.get(), host);
    // The x positions of the complete row serve as the reference, so the test needs no pixel
    // constants. Both views are created at the same size, which makes their positions comparable.
    const int refreshX = findControl(normal.get(), idRefresh)->x();
    const int deleteX = findControl(normal.get(), idDelete)->x();
    const int saveX = findControl(normal.get(), idSaveAs)->x();
    // isHidden() is used because host is never shown: isVisible() would be false for all its
    // children, whether they were hidden on purpose or not.
    EXPECT_FALSE(findControl(normal.get(), idRefresh)->isHidden());

    RefPtr<FakeSource> readOnly = appSource(2, QStringLiteral("ArchiveLog"));
    // The flags are set before makeView, since the layout is checked straight after creation.
    readOnly->m_canRefresh = false;
    readOnly->m_canDelete = false;
    auto view = makeView(readOnly.get(), host);
    EXPECT_TRUE(findControl(view.get(), idRefresh)->isHidden());
    EXPECT_TRUE(findControl(view.get(), idDelete)->isHidden());
    // Save As and Find Next moved two places to the left.
    EXPECT_EQ(findControl(view.get(), idSaveAs)->x(), refreshX);
    EXPECT_EQ(findControl(view.get(), idFindNext)->x(), deleteX);
    EXPECT_LT(findControl(view.get(), idSearchLabel)->x(), findControl(normal.get(), idSearchLabel)->x());
    (void)saveX;
}

// Each button of the tool row shows a picture, never a letter: with the
// desktop's icon theme and without one (the module draws its own then), the
// button has no text, its icon paints a visible shape at 16 by 16 pixels,
// and its tooltip names the command.
TEST(LogViews, ToolRowButtonsArePicturesWithTooltips)
{
    const std::pair<int, const char *> buttons[] = {{idSummary, "Show summary"}, {idFullLog, "Show full log"},
                                                    {idRefresh, "Refresh"},      {idDelete, "Empty the log"},
                                                    {idSaveAs, "Save log file"}, {idFindNext, "Find Next"}};
    // The theme name is global to the application, so it is remembered here and put back after the
    // loop.
    const QString theme = QIcon::themeName();
    for (const bool withTheme : {true, false}) {
        QIcon::setThemeName(withTheme ? theme : QStringLiteral("no-such-theme"));
        // Host and view are built anew in each pass so that the icons are made under the theme
        // just set.
        QWidget host;
        RefPtr<FakeSource> source = appSource(2);
        auto view = makeView(source.get(), host);
        for (const auto &[id, tooltip] : buttons) {
            auto *button = findControlAs<QAbstractButton>(view.get(), id);
            ASSERT_TRUE(button) << id;
            const std::string what = std::to_string(id) + (withTheme ? " with the theme" : " without a theme");
            EXPECT_TRUE(button->text().isEmpty()) << what << " reads \"" << button->text().toStdString() << "\"";
            EXPECT_EQ(button->toolTip(), QString::fromLatin1(tooltip)) << what;
            ASSERT_FALSE(button->icon().isNull()) << what;
            const QImage picture =
                button->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            // Counts pixels with an alpha above 64 of 255, so a faint haze does not pass as a
            // picture. At least 12 of the 256 pixels of a 16 by 16 image are needed, which lets
            // thin line drawings pass while a null or fully transparent image fails.
            int inked = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x)
                    inked += qAlpha(picture.pixel(x, y)) > 64 ? 1 : 0;
            EXPECT_GE(inked, 12) << what << ": the picture is blank";
        }
    }
    QIcon::setThemeName(theme);
}

TEST(LogViews, FindNextWrapsAndStartsOver)
{
    alertpane::ScriptedScope script;
    QWidget host;
    RefPtr<FakeSource> source = appSource(5);
    auto view = makeView(source.get(), host);
    VListCtrl *list = view->list();
    auto *search = findControlAs<QLineEdit>(view.get(), idSearchText);
    EXPECT_TRUE(search->text().isEmpty()) << "the search box starts empty";

    // The rows hold "entry" in lower case, so a hit also proves that the search ignores case.
    search->setText(QStringLiteral("ENTRY"));
    // The focus set here is still in force when the command runs, because the click does not take
    // it away. Enter in the list opens the details, as the next test shows, so the focus is kept
    // in the search box for a plain search.
    search->setFocus();
    click(view.get(), idFindNext);
    EXPECT_EQ(selection(list), QList<int> {0}) << "no selection: from row 0";
    list->selectItem(4, false);
    search->setFocus();
    click(view.get(), idFindNext);
    EXPECT_EQ(selection(list), QList<int> {0}) << "after the last row: from row 0";
    // From row 2 the search passes rows 3 and 4, goes on at row 0 and hits row 1. It therefore
    // also finds matches that lie before the selection.
    list->selectItem(2, false);
    search->setFocus();
    search->setText(QStringLiteral("entry 1"));
    click(view.get(), idFindNext);
    EXPECT_EQ(selection(list), QList<int> {1}) << "wraps past the end";

    search->setText(QStringLiteral("nowhere"));
    script->pushAnswer(IDOK);
    click(view.get(), idFindNext);
    // This is the first message of the whole test, so the wrapped searches above were silent.
    EXPECT_EQ(script->records().value(0).text, QStringLiteral("The text was not found."));
}

TEST(LogViews, EnterInTheListOpensDetailsOnlyForApplicationLogs)
{
    alertpane::ScriptedScope script;
    QWidget host;
    RefPtr<FakeSource> app = appSource(3);
    auto view = makeView(app.get(), host);
    view->list()->selectItem(1, false);
    view->list()->setFocus();
    QString shown;
    // The callback runs while the dialog is open and copies the text out, as the dialog is gone
    // once the key event has been handled.
    script->pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        shown = findControlAs<QPlainTextEdit>(&dlg, idDescription)->toPlainText();
    });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent delivers the key at once and leaves the event with the caller, so the same stack
    // object can be sent again to the second list.
    QApplication::sendEvent(view->list(), &enter);
    EXPECT_EQ(shown, QStringLiteral("entry 1"));
    // Zero pending answers proves that a modal dialog really opened and took the queued one.
    EXPECT_EQ(script->pendingAnswers(), 0);

    // The kind is written in lower case here and in mixed case in the screenshot test, so it has
    // to be matched without regard to case. The 11 columns show that the file access view was
    // chosen.
    RefPtr<FakeSource> access(new FakeSource(QStringLiteral("fileaccesslog")));
    access->m_access.resize(2);
    auto fileView = makeView(access.get(), host);
    EXPECT_EQ(fileView->list()->columnCount(), 11);
    fileView->list()->selectItem(0, false);
    fileView->list()->setFocus();
    QApplication::sendEvent(fileView->list(), &enter);
    // The one record is the details dialog of the first half. A dialog or a message opened by the
    // second Enter would make it two.
    EXPECT_TRUE(script->records().size() == 1) << "no dialog and no search message";
}

TEST(LogViews, RefreshAfterSortRestoresFileOrder)
{
    QWidget host;
    RefPtr<FakeSource> source = appSource(4);
    auto view = makeView(source.get(), host);
    VListCtrl *list = view->list();
    // The negative argument sorts in descending order here, which brings the last of the four
    // records to the top.
    list->mvSortByColumn(-2);
    RefPtr<VListCtrlItem> first = list->mpoGetItem(0, true);
    // index() is the record's place in the file and stays with the row through a sort, unlike the
    // row number passed to mpoGetItem.
    EXPECT_EQ(static_cast<LogRowBase *>(first.get())->index(), 3);
    click(view.get(), idRefresh);
    // The first load came from creating the view, the second from Refresh. Comparing row and index
    // afterwards shows that the reload also drops the sort.
    EXPECT_EQ(source->m_loads, 2);
    for (int i = 0; i < 4; ++i) {
        RefPtr<VListCtrlItem> row = list->mpoGetItem(i, true);
        EXPECT_EQ(static_cast<LogRowBase *>(row.get())->index(), i);
    }
}

TEST(LogViews, FullTextProgressAboveFiveHundredRows)
{
    QWidget host;
    // The two counts sit on either side of the threshold: 500 rows are still built without a
    // progress bar, 501 with one.
    for (int count : {500, 501}) {
        SCOPED_TRACE(count);
        RefPtr<FakeSource> source = appSource(count);
        auto view = makeView(source.get(), host);
        click(view.get(), idFullLog);
        EXPECT_EQ(view->lastBuildShowedProgress(), count > 500);
        // The bar exists only during the build, so after the click the test has to ask
        // lastBuildShowedProgress() whether it was there.
        EXPECT_EQ(findControl(view.get(), idProgress), nullptr) << "the bar is gone afterwards";
        EXPECT_FALSE(findControl(view.get(), idSaveAs)->isHidden()) << "the tool row is back";
        EXPECT_TRUE(view->fullText()->toPlainText().contains(QStringLiteral("Code: E_ACCESSDENIED")));
        EXPECT_TRUE(view->list()->isHidden());
    }
    // A source without records gets the placeholder text instead of an empty page, even though the
    // source object itself exists.
    RefPtr<FakeSource> empty = appSource(0);
    auto view = makeView(empty.get(), host);
    click(view.get(), idFullLog);
    EXPECT_TRUE(view->fullText()->toPlainText().contains(QStringLiteral("<Log file not found.>")));
}

TEST(LogViews, DeleteReloadsOnlyWhenTheSourceSaysSo)
{
    QWidget host;
    RefPtr<FakeSource> source = appSource(2);
    auto view = makeView(source.get(), host);
    // The source refuses at first: the delete request reaches it, but the load count stays at the
    // 1 from creation, so the view keeps its rows.
    click(view.get(), idDelete);
    EXPECT_EQ(source->m_deletes, 1);
    EXPECT_EQ(source->m_loads, 1);
    source->m_deleteAnswer = true;
    // Emptied before the click, because the reload happens during the click and reads this list.
    source->m_logRecords.clear();
    click(view.get(), idDelete);
    EXPECT_EQ(source->m_loads, 2);
    EXPECT_EQ(view->list()->itemCount(), 0);
}

TEST(RecordDetails, PrevNextAndCopy)
{
    alertpane::ScriptedScope script;
    hs::test::FreshHivesScope hives;
    QWidget host;
    RefPtr<FakeSource> source = appSource(3);
    auto view = makeView(source.get(), host);
    VListCtrl *list = view->list();
    RefPtr<VListCtrlItem> row0 = list->mpoGetItem(0, true);
    // The dialog is given the address of the record inside the row, so row0 has to keep the row
    // alive for as long as the dialog is used. It is declared earlier and therefore destroyed
    // later.
    ViewRecordDlg dlg(&static_cast<LogListRow *>(row0.get())->rec(), 0, list, nullptr);
    EXPECT_FALSE(findControl(&dlg, idPrev)->isEnabled());
    EXPECT_TRUE(findControl(&dlg, idNext)->isEnabled());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Information"));

    click(&dlg, idNext);
    EXPECT_EQ(dlg.index(), 1);
    // Next moves the list's selection along with the dialog, so the list shows the same record
    // when the dialog closes.
    EXPECT_EQ(selection(list), QList<int> {1});
    // The title follows the record's flags: row 0 has none and reads "Information", row 1 carries
    // kFlagError.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Error"));
    EXPECT_EQ(findControlAs<QLineEdit>(&dlg, idCodeEdit)->text(), QStringLiteral("E_ACCESSDENIED"));
    click(&dlg, idNext);
    EXPECT_EQ(dlg.index(), 2);
    EXPECT_FALSE(findControl(&dlg, idNext)->isEnabled());
    // Called directly because a click on the disabled button would do nothing. This checks that
    // the handler itself stops at the end of the list.
    dlg.mvOnNext();
    EXPECT_EQ(dlg.index(), 2) << "stays on the last row";
    // Lines end in CR LF. Entry 2 was made with hour 1 and minute 2, hence 01:02:00, and has the
    // code S_OK, for which both the error code and its general description stay empty while their
    // headings remain.
    EXPECT_EQ(dlg.moCopyText(),
              QStringLiteral("Description:\r\nentry 2\r\n\r\n"
                             "Date: 2024-03-01 01:02:00\r\n"
                             "Module: Mod\r\n"
                             "Function: Fn\r\n"
                             "Error code: \r\n"
                             "\r\nError code general description:\r\n"));
    click(&dlg, idPrev);
    click(&dlg, idPrev);
    EXPECT_EQ(dlg.index(), 0);
    EXPECT_FALSE(findControl(&dlg, idPrev)->isEnabled());

    // The place where it was closed is where it opens next.
    dlg.setGeometry(37, 41, 500, 520);
    // done() ends the dialog without it ever having been shown, and the geometry is kept at that
    // point. The second dialog is a new object, so it can only get the geometry from outside the
    // first.
    dlg.done(QDialog::Accepted);
    ViewRecordDlg again(&static_cast<LogListRow *>(row0.get())->rec(), 0, list, nullptr);
    EXPECT_EQ(again.geometry(), QRect(37, 41, 500, 520));
}

TEST(LogNode, NamesMenuAndViews)
{
    const QString ownLog = hs::test::freshDir() + QStringLiteral("/own.vlg");
    // Has to come before the node is made: a LogFileSrcImp built without a path takes the
    // program's own log, and the names below contain this path.
    gErrLog().mvSetLogPath(ownLog);
    NodeRef own(new LogFileNode(new LogFileSrcImp));
    EXPECT_EQ(own->moGetName(AdminNode::ntFullName), QStringLiteral("Log File - ") + ownLog);
    EXPECT_EQ(own->moGetName(AdminNode::ntTreeText), QStringLiteral("Log File"));
    EXPECT_EQ(own->moGetName(AdminNode::ntKey), QStringLiteral("LogFileNode"));
    EXPECT_EQ(own->mdwGetFlags(), DWORD(9));
    EXPECT_EQ(own->moMenuItems().size(), 2);

    RefPtr<FakeSource> readOnly = appSource(1);
    readOnly->m_canDelete = false;
    NodeRef node(new LogFileNode(readOnly.get()));
    const auto items = node->moMenuItems();
    // With deletion refused by the source, Open is the only item left of the two that the own log
    // offers.
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].text, QStringLiteral("Open"));
    AdminNode *created = nullptr;
    EXPECT_EQ(node->meOnCommand(nullptr, LogFileNode::cmdOpen, &created), AdminNode::cmcOpened);
    EXPECT_EQ(created, node.get());
    // The command hands out the node itself with an extra reference, which the caller must
    // release. Without this the node would outlive its NodeRef.
    created->mlRelease();

    QWidget host;
    QObject doc;
    QWidget *first = node->mhCreateWindow(host, 600, 400, doc);
    ASSERT_NE(first, nullptr);
    QWidget *second = node->mhCreateWindow(host, 600, 400, doc);
    // Asking for a window twice must leave a single view directly under host. The second result is
    // compared with the node's current view and not with first, so the test does not depend on the
    // old pointer remaining valid.
    EXPECT_EQ(host.findChildren<LogViewBase *>(Qt::FindDirectChildrenOnly).size(), 1);
    EXPECT_EQ(second, node->view());

    RefPtr<FakeSource> logins(new FakeSource(QStringLiteral("LOGINLOG")));
    NodeRef loginNode(new LogFileNode(logins.get()));
    loginNode->mhCreateWindow(host, 600, 400, doc);
    EXPECT_EQ(loginNode->view()->list()->columnCount(), 9);

    // A file that does not exist still gives a node; its view shows no rows.
    NodeRef missing(new LogFileNode(new LogFileSrcImp(ownLog + QStringLiteral(".none"))));
    ASSERT_NE(missing->mhCreateWindow(host, 600, 400, doc), nullptr);
    EXPECT_EQ(missing->view()->list()->itemCount(), 0);
}

TEST(LogViews, Screenshots)
{
    alertpane::ScriptedScope script;
    hs::test::FreshHivesScope hives;
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);

    RefPtr<FakeSource> app(new FakeSource);
    app->m_logRecords.push_back(record(at(3, 9, 12, 5), S_OK, 0, QStringLiteral("Helmstead"),
                                       QStringLiteral("VaultNode::mbLogIn"), QStringLiteral("Logged in to Demo.")));
    app->m_logRecords.push_back(record(at(3, 9, 14, 41), E_ACCESSDENIED, LogRecord::kFlagError,
                                       QStringLiteral("Helmstead"), QStringLiteral("UserNode::mbSave"),
                                       QStringLiteral("The user could not be saved.")));
    app->m_logRecords.push_back(record(at(3, 9, 20, 0), S_OK, LogRecord::kFlagWarning, QStringLiteral("Peoplex"),
                                       QStringLiteral("UsersView::mvReload"),
                                       QStringLiteral("Two users share an e-mail address.")));
    RefPtr<FakeSource> access(new FakeSource(QStringLiteral("FileAccessLog")));
    access->m_access.resize(2);
    access->m_access[0].mdTime = 45410.4;
    access->m_access[0].mlClientType = 1;
    access->m_access[0].moDestMachine = QStringLiteral("WS-017");
    access->m_access[0].moDestIP = QStringLiteral("10.0.0.17");
    access->m_access[0].moUser = QStringLiteral("jane");
    access->m_access[0].mlDocID = 1042;
    access->m_access[0].moDocName = QStringLiteral("bracket.sldprt");
    access->m_access[0].mlVersion = 3;
    // Copies the filled entry and then changes its flags, so the two rows of the picture differ in
    // nothing else.
    access->m_access[1] = access->m_access[0];
    access->m_access[1].mlFlags = 1;
    RefPtr<FakeSource> logins(new FakeSource(QStringLiteral("LoginLog")));
    logins->m_logins.resize(1);
    logins->m_logins[0].mdLoginTime = 45410.35;
    logins->m_logins[0].mdLogoutTime = 45410.6;
    logins->m_logins[0].mlApplication = 1;
    logins->m_logins[0].moUserName = QStringLiteral("Admin");
    logins->m_logins[0].moComputer = QStringLiteral("WS-001");
    logins->m_logins[0].moProcess = QStringLiteral("Helmstead");

    // The table holds plain pointers; the three RefPtr variables above keep the sources alive
    // until the end of the test.
    const std::pair<LogFileSrc *, const char *> shots[] = {
        {app.get(), "log-application.png"}, {access.get(), "log-file-access.png"}, {logins.get(), "log-login.png"}};
    for (const auto &[source, name] : shots) {
        QWidget host;
        host.resize(900, 360);
        auto view = makeView(source, host);
        // makeView creates the view at 700 by 500, so it is resized to fill the 900 by 360 host
        // before the grab.
        view->resize(900, 360);
        host.show();
        // The test fails only if no picture can be written; the look of the views is not compared
        // with anything.
        EXPECT_TRUE(host.grab().save(folder + QLatin1Char('/') + QLatin1String(name)));
    }
    QWidget host;
    auto view = makeView(app.get(), host);
    RefPtr<VListCtrlItem> row = view->list()->mpoGetItem(1, true);
    ViewRecordDlg dlg(&static_cast<LogListRow *>(row.get())->rec(), 1, view->list(), nullptr);
    // show() returns at once, where exec() would wait for an answer.
    dlg.show();
    EXPECT_TRUE(dlg.grab().save(folder + QStringLiteral("/log-record-details.png")));
}

TEST(LogViews, HelpTopicsHavePages)
{
    const QString folder = QStringLiteral(HS_TEST_SOURCE_DIR "/../../../../docs/help");
    // Only the file name is compared, so the result does not depend on where the source tree lies.
    EXPECT_EQ(
        QFileInfo(StrWnd::moResolveHelpPage(folder, QStringLiteral("LogView"), QStringLiteral("Journex"))).fileName(),
        QStringLiteral("LogView.html"));
}

TEST(LogModule, Exports)
{
    // Declared first so that it is destroyed last: the nodes below run code from the module and
    // must be released while it is still loaded.
    hs::DynLib lib;
    ASSERT_TRUE(lib.load(QStringLiteral(HS_BIN_DIR "/Journex.so"))) << lib.errorString().toStdString();
    auto getNodes = lib.resolveAs<PFN_gbGetNodes>(hs::exports::gbGetNodes);
    auto getTypes = lib.resolveAs<PFN_gvGetRegExtensions>(hs::exports::gvGetRegExtensions);
    auto openFile = lib.resolveAs<PFN_gbOpenRegExtensionFile>(hs::exports::gbOpenRegExtensionFile);
    auto createNode = lib.resolveAs<PFN_gpoCreateLogNode>(hs::exports::gpoCreateLogNode);
    // All four functions are checked before the first call, because calling an unresolved one
    // would crash the test program.
    ASSERT_TRUE(getNodes && getTypes && openFile && createNode);

    // Local Settings gets the program's own log; other branches nothing.
    QList<AdminNode *> nodes;
    // The result is true although no node is added, so true does not tell the caller that the
    // branch has nodes; the list does.
    EXPECT_TRUE(getNodes(2, nullptr, nodes));
    EXPECT_TRUE(getNodes(4, nullptr, nodes));
    EXPECT_TRUE(nodes.isEmpty());
    EXPECT_TRUE(getNodes(1, nullptr, nodes));
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0]->moGetName(AdminNode::ntTreeText), QStringLiteral("Log File"));
    // The module picks the log path by itself, so only the start is checked: the slash shows that
    // the path is absolute.
    EXPECT_TRUE(nodes[0]->moGetName(AdminNode::ntFullName).startsWith(QStringLiteral("Log File - /")));
    // Nodes put into the list arrive with a reference that belongs to the caller, as do those from
    // openFile and createNode below.
    nodes[0]->mlRelease();

    QList<RegExtInfo> types;
    getTypes(types);
    ASSERT_EQ(types.size(), 1);
    EXPECT_EQ(types[0].extension, QStringLiteral(".vlg"));
    EXPECT_EQ(types[0].progId, QStringLiteral("VelmoraLogFile"));
    EXPECT_EQ(types[0].flags, 3u);

    // A file that does not exist still opens as a node.
    const QString missing = hs::test::freshDir() + QStringLiteral("/gone.vlg");
    AdminNode *opened = nullptr;
    EXPECT_TRUE(openFile(missing, &opened));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->moGetName(AdminNode::ntFullName), QStringLiteral("Log File - ") + missing);
    opened->mlRelease();

    // A source of the caller's: the node takes its own reference.
    RefPtr<FakeSource> source = appSource(1);
    AdminNode *node = createNode(source.get());
    ASSERT_NE(node, nullptr);
    // One reference is held by the RefPtr and one by the node. The count falling back to 1 after
    // the release proves that the node was destroyed with it and gave its source back.
    EXPECT_EQ(source->refCount(), 2);
    EXPECT_EQ(node->moGetName(AdminNode::ntFullName), QStringLiteral("Log File - fake"));
    node->mlRelease();
    EXPECT_EQ(source->refCount(), 1);
}
