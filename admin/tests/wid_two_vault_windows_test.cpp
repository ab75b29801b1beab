// Two vaults of one archive server whose objects share ids, "Demo" on SQLite
// and "Pgdemo" on PostgreSQL, both logged in in the program's own tree: a
// window opened for an object of one vault is never the window of the other
// vault's object. The card list "Materials" (the same list id in both) opens
// a window of its own in each vault, titled with its vault, and Ctrl+S in one
// vault's window changes that vault's rows only. The workflow editor, the
// task list, the archive status, the replication network, the secondary
// database servers and the vault's logs are each vault's own window as well.
// A second archive server holding a vault of the first vault's name, "Demo"
// on PostgreSQL, gets windows of its own too, titled apart, and a save in
// each window goes into that window's vault; a vault's branch collapsed with
// its windows open leaves each window's save working.
#include "admin/nodedoc.h"
#include "admin/servertree/rootnode.h"
#include "admin/servertree/servernode.h"
#include "admin/servertree/vaultnode.h"
#include "admin/tests/programworld.h"

#include "outside/gatepane/gatepane.h"
#include "outside/querion/spdictionary.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spworkflow.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/vaultloginsettings.h"
#include "testsupport/dialogfields.h"
#include "testsupport/pgserver.h"
#include "testsupport/pump.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace treetest;

namespace twovaults {

const QString kPgVault = QStringLiteral("Pgdemo");
// The archive servers: the fixture's, and a second one on another address.
const QString kFirstServer = QStringLiteral("127.0.0.1");
const QString kSecondServer = QStringLiteral("127.0.0.2");

// What each vault holds: the administrator with the rights of users and
// groups, tasks and the task list, card lists, vault management and
// replication; the card list "Materials" with two rows, and a workflow.
// The second vault's copy names its vault, database, owner and database
// server, and holds other rows.
const char kSeed[] = R"({
  "vault": "Demo", "database": "DemoDb", "login": "demo_owner",
  "users": [
    { "login": "Admin", "rights": [1, 2, 1025, 1034, 131072, 4194304, 8388608, 134217728] },
    { "login": "omar", "fullName": "Omar Said" }
  ],
  "cardLists": [ { "name": "Materials", "type": 1, "rows": [ "Steel", "Oak" ] } ],
  "workflows": [
    { "name": "Review", "initial": "Draft",
      "states": [ { "name": "Draft", "x": 40, "y": 140 }, { "name": "Approved", "x": 440, "y": 140 } ],
      "transitions": [ { "name": "Approve", "from": "Draft", "to": "Approved" } ] }
  ]
})";

// The card list's data box in its window (the card-list dialog's control id).
constexpr int kCardListData = 12008;
// The users list of the Users window, the task list's Options button, and
// the options' choice to keep some failed records and its number.
constexpr int kUsersList = 4000;
constexpr int kTaskOptions = 1005;
constexpr int kKeepSomeFailed = 1141;
constexpr int kFailedLimit = 1142;
// The user's right "Refuse login".
constexpr unsigned kRefuseLoginRight = 0x8000000;

class TwoVaultWindows : public ProgramWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        QString error;
        ASSERT_TRUE(
            seedVaultsOn(QByteArray(kSeed), QString(), QStringLiteral("demo-seed"), QStringLiteral("owner-pw"), &error))
            << error.toStdString();
        pg = std::make_unique<querion::test::PgServer>();
        ASSERT_TRUE(pg->start(error)) << error.toStdString();
        QByteArray seed(kSeed);
        seed.replace(R"("vault": "Demo", "database": "DemoDb", "login": "demo_owner",)",
                     R"("vault": "Pgdemo", "database": "PgdemoDb", "login": "pgdemo_owner", %SERVER%)");
        seed.replace(R"([ "Steel", "Oak" ])", R"([ "Brass", "Pine" ])");
        ASSERT_TRUE(
            seedVaultsOn(seed, pg->serverText(), QStringLiteral("pgdemo-seed"), QStringLiteral("pg-pw"), &error))
            << error.toStdString();
        ASSERT_NO_FATAL_FAILURE(addPgVault(daemon.state(), kPgVault, QStringLiteral("PgdemoDb"),
                                           QStringLiteral("2C7E9A41-5D3B-4F86-A0B2-6E1F8D4C3A57"),
                                           QStringLiteral("pgdemo_owner"), QStringLiteral("pg-pw")));
        if (withSecondServer) {
            ASSERT_NO_FATAL_FAILURE(startSecondServer(seed));
        }

        ASSERT_NO_FATAL_FAILURE(
            startProgram({QStringLiteral("Peoplex"), QStringLiteral("Workflow"), QStringLiteral("Choreling"),
                          QStringLiteral("Picklore"), QStringLiteral("Storemeter"), QStringLiteral("Journex")}));
        // The test's own logins (a tree of the test's, beside the program's)
        // read what the program saved; each vault gets further archive
        // servers before the program reads it, so each shows its replication
        // network too.
        readers = loggedInVaultsNamed(**prompter, {kVault, kPgVault});
        ASSERT_EQ(readers.size(), 2);
        if (withSecondServer) {
            auto *server = static_cast<RootNode *>(root)->mpFindServerNode(kSecondServer, false, QString(), 0);
            ASSERT_TRUE(server);
            auto *node = static_cast<VaultNode *>(server->mpoFindVault(kVault));
            ASSERT_TRUE(node);
            gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
            childNames(node);
            ASSERT_TRUE(node->info() && node->info()->mbIsLoggedIn());
            readers.append(node->info());
        }
        for (VaultInfo *reader : std::as_const(readers)) {
            ASSERT_TRUE(reader);
            SpArchive *archive = reader->mpoGetSpMgr(0)->mpoGetSp<SpArchive>();
            for (const QString &name : {QStringLiteral("archive-two"), QStringLiteral("archive-three")})
                ASSERT_EQ(archive->mhAddServer(SpStr(name), 3031, SpStr(QStringLiteral("<local>\\Replicas")),
                                               SpStr(reader->m_vaultName)),
                          S_OK);
            long servers = 0;
            ASSERT_EQ(archive->mhGetServerCount(servers), S_OK);
            ASSERT_GT(servers, 1) << reader->m_vaultName.toStdString();
        }
    }
    void TearDown() override
    {
        ProgramWorld::TearDown();
        second.stop();
        pg.reset();
    }

    // Puts the vault whose database `database` the seed made on the
    // PostgreSQL server on the archive server, with the database owner's
    // login and the administrator's.
    void addPgVault(vk::ServerState &state, const QString &vault, const QString &database, const QString &guid,
                    const QString &owner, const QString &ownerPassword)
    {
        ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\") + vault,
                                 {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                  QStringLiteral("VaultID"), QStringLiteral("Description")},
                                 {pg->serverText(), database, database, guid, vault}),
                  S_OK);
        ASSERT_EQ(state.setSqlLogin(vault, owner, ownerPassword), S_OK);
        ASSERT_EQ(state.setLogin(vault, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
    }

    // The second archive server, on 127.0.0.2, holding a vault "Demo" of its
    // own: the fixture's seed (`seed`, made for Pgdemo) as "Demo" on
    // PostgreSQL with other rows. The program's tree lists the server with
    // its vault, as the first server's vault list is read before it starts.
    void startSecondServer(QByteArray seed)
    {
        seed.replace(R"("vault": "Pgdemo", "database": "PgdemoDb", "login": "pgdemo_owner",)",
                     R"("vault": "Demo", "database": "DemotwoDb", "login": "demotwo_owner",)");
        seed.replace(R"([ "Brass", "Pine" ])", R"([ "Copper", "Ash" ])");
        QString error;
        ASSERT_TRUE(
            seedVaultsOn(seed, pg->serverText(), QStringLiteral("demotwo-seed"), QStringLiteral("two-pw"), &error))
            << error.toStdString();
        vk::DaemonConfig config;
        config.dataDir = dir + QStringLiteral("/second-server");
        config.host = kSecondServer;
        config.port = 0;
        config.discovery = false;
        config.socketPath = QStringLiteral("-");
        config.serverName = kSecondServer;
        config.logRequests = false;
        ASSERT_TRUE(second.start(config, &error)) << error.toStdString();
        ASSERT_EQ(second.state().setLogin(QString(), kServerAdmin, kServerAdminPassword, vk::kLoginFlagServerAdmin),
                  S_OK);
        ASSERT_NO_FATAL_FAILURE(addPgVault(second.state(), kVault, QStringLiteral("DemotwoDb"),
                                           QStringLiteral("9D4B2E61-7A3C-4E85-B1F0-3C6A8E2D5F94"),
                                           QStringLiteral("demotwo_owner"), QStringLiteral("two-pw")));
        Registry key;
        ASSERT_TRUE(
            key.mbOpen(HKEY_CURRENT_USER, VaultLoginSettings::moServerKeyPath(kSecondServer), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(key.mbSetDword(QStringLiteral("ArchivePort"), second.port()));
        key.mvClose();
        if (!prompter)
            prompter = std::make_unique<alertpane::ScriptedScope>();
        RootNode *tree = makeRoot();
        ASSERT_TRUE(tree);
        ServerNode *server = tree->mpFindServerNode(kSecondServer, false, QString(), 0);
        ASSERT_TRUE(server);
        gatepane::scriptLogin(**prompter, kServerAdmin, kServerAdminPassword);
        ASSERT_TRUE(server->mbRefresh());
    }

    // The vault's item, logged in as the administrator (its children listed).
    QTreeWidgetItem *loggedInVaultItem(const QString &name, const QString &server = kFirstServer)
    {
        QTreeWidgetItem *serverItem = childItem(pane->tree()->topLevelItem(0), server);
        if (!serverItem) {
            ADD_FAILURE() << "the tree has no item of the server " << server.toStdString();
            return nullptr;
        }
        gatepane::scriptLogin(**prompter, QStringLiteral("Admin"), kAdminPassword);
        QTreeWidgetItem *item = childItem(serverItem, name);
        if (item)
            pane->mvExpandItem(item);
        return item;
    }
    // The item of a vault that is logged in already, found afresh (a login
    // to another vault of the server makes the server's items anew).
    QTreeWidgetItem *vaultItem(const QString &name, const QString &server = kFirstServer)
    {
        return childItem(childItem(pane->tree()->topLevelItem(0), server), name);
    }
    using ProgramWorld::below;
    using ProgramWorld::runCommandOf;
    // The item at the end of the path of tree texts below the vault's item.
    QTreeWidgetItem *below(const QString &vaultName, const QStringList &path, const QString &server = kFirstServer)
    {
        return below(vaultItem(vaultName, server), path);
    }
    // Runs the command of the vault item's menu (or of one of its
    // submenus) whose text starts with the text.
    bool runCommandOf(const QString &vaultName, const QString &text, const QString &server = kFirstServer)
    {
        QTreeWidgetItem *vault = vaultItem(vaultName, server);
        return vault && runCommandOf(vault, text);
    }
    // The card list "Materials" of the reader's vault: its id and values.
    static long listId(VaultInfo *reader)
    {
        std::vector<SpPicklore::CardList *> lists;
        if (FAILED(reader->mpoGetSpMgr(1)->mpoGetSp<SpPicklore>()->mhGetLists(lists)))
            return -1;
        long id = -1;
        for (SpPicklore::CardList *list : lists) {
            if (list->moName.moGetText() == QStringLiteral("Materials"))
                id = list->mlID;
            delete list;
        }
        return id;
    }
    static QStringList storedValues(VaultInfo *reader)
    {
        std::vector<SpPicklore::CardListRow> rows;
        if (FAILED(reader->mpoGetSpMgr(1)->mpoGetSp<SpPicklore>()->mhGetRows(listId(reader), rows)))
            return {QStringLiteral("<unreadable>")};
        QStringList values;
        for (const SpPicklore::CardListRow &row : rows)
            values << row.moValue.moGetText();
        return values;
    }

    // Whether the reader's vault holds omar with the right "Refuse login".
    static QString omarsLogin(VaultInfo *reader)
    {
        Lst<SpUmUser *> found;
        reader->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(found, true, 0, QStringLiteral("omar"), 0, 0);
        QString state = found.IsEmpty() ? QStringLiteral("<no omar>") : QStringLiteral("allowed");
        for (SpUmUser *u : found) {
            if (u->mbHasSystemPermission(kRefuseLoginRight))
                state = QStringLiteral("refused");
            u->Release();
        }
        return state;
    }
    // The top of the state "Approved" of the workflow "Review" as the
    // reader's vault holds it.
    static QString approvedTop(VaultInfo *reader)
    {
        SpWorkflow *area = reader->mpoGetSpMgr(0)->mpoGetSp<SpWorkflow>();
        AutoLst<SpWorkflowInfo> all;
        if (FAILED(area->mhGetWorkflows(all)))
            return QStringLiteral("<unreadable>");
        for (LstPos p = all.GetHeadPosition(); p;) {
            const SpWorkflowInfo *w = all.GetNext(p);
            if (QString(w->moName) != QStringLiteral("Review"))
                continue;
            AutoLst<SpWfObject> records;
            if (FAILED(area->mhGetWorkflowGUIInfo(w->mlID, records)))
                return QStringLiteral("<unreadable>");
            for (LstPos q = records.GetHeadPosition(); q;) {
                const SpWfObject *r = records.GetNext(q);
                if (r->mlType == 2
                    && QString(static_cast<const SpWfStateInfo *>(r)->moName) == QStringLiteral("Approved"))
                    return QString::number(static_cast<const SpWfStateInfo *>(r)->mlTop);
            }
        }
        return QStringLiteral("<none>");
    }
    // The number of failed task records the reader's vault keeps, as the
    // task list's options store it.
    static QString keptFailedTasks(VaultInfo *reader)
    {
        auto *dictionary = reader->mpoGetSpMgr(1)->mpoGetSp<SpDictionary>();
        long entry = 0;
        if (dictionary->mhGetDicID(QStringLiteral("TaskOptions{80D596E5-ADE2-4873-B920-0364E071CD7E}"), 0, entry)
            != S_OK)
            return QStringLiteral("<no options>");
        SpStr text;
        short found = 0;
        dictionary->mhGetAt(entry, QStringLiteral("KeepFailRecordsNum"), text, &found);
        return found ? QString(text) : QStringLiteral("<none>");
    }

    // Ctrl+S pressed in the window, made the active one, with the focus on
    // the widget; true when the window's document holds no edit after it.
    bool pressSave(QMdiSubWindow *window, QWidget *focus)
    {
        mdi->setActiveSubWindow(window);
        focus->setFocus();
        QCoreApplication::processEvents();
        QAction *save = frame->mpoCommandAction(MainFrame::kCmdSave);
        if (!save || !hs::test::pump([&] { return save->isEnabled(); }, 2000)) {
            ADD_FAILURE() << "nothing to save in " << window->windowTitle().toStdString();
            return false;
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QCoreApplication::processEvents();
        HelmsteadView *view = window->findChild<HelmsteadView *>();
        return view && view->document() && !view->document()->isModified();
    }
    // Edits as the user does, each making the window's object hold a value
    // of its own for `tag`, and saves; `reader` reads the window's vault.
    // The card list's values typed over in its data box.
    bool editCardList(QMdiSubWindow *window, int tag, VaultInfo *)
    {
        auto *data = findControlAs<QPlainTextEdit>(window->widget(), kCardListData);
        if (!data)
            return false;
        mdi->setActiveSubWindow(window);
        QTest::mouseClick(data->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
        if (!hs::test::pump([&] { return QApplication::focusWidget() == data; }))
            return false;
        QTest::keyClick(data, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(data, QStringLiteral("Typed%1").arg(tag));
        QCoreApplication::processEvents();
        return pressSave(window, data);
    }
    // The state "Approved" dragged down in the workflow editor, farther for
    // each tag.
    bool editWorkflow(QMdiSubWindow *window, int tag, VaultInfo *reader)
    {
        mdi->setActiveSubWindow(window);
        QAbstractScrollArea *editor = largestScrollArea(window);
        bool stored = false;
        const int top = approvedTop(reader).toInt(&stored);
        if (!editor || !stored)
            return false;
        // The body of "Approved" (seeded at 440, 140, and where the last
        // save put it); the editor moves what it drags on its 25 ms tick.
        const QPoint body(440 + 30, top + 40);
        const QPoint to = body + QPoint(0, 20 * (tag + 1));
        QTest::mousePress(editor->viewport(), Qt::LeftButton, {}, body);
        QTest::mouseMove(editor->viewport(), body + QPoint(0, 10));
        QTest::qWait(80);
        QTest::mouseMove(editor->viewport(), to);
        QTest::qWait(80);
        QTest::mouseRelease(editor->viewport(), Qt::LeftButton, {}, to);
        QCoreApplication::processEvents();
        return pressSave(window, editor->viewport());
    }
    // omar's "Refuse login" ticked in the Users window (the tag makes no
    // difference: a vault not yet edited holds him allowed).
    bool editUsers(QMdiSubWindow *window, int, VaultInfo *)
    {
        mdi->setActiveSubWindow(window);
        auto *list = findControlAs<QTableView>(window->widget(), kUsersList);
        if (!list)
            return false;
        int row = -1;
        for (int i = 0; i < list->model()->rowCount() && row < 0; ++i) {
            if (list->model()->index(i, 0).data().toString() == QStringLiteral("omar"))
                row = i;
        }
        if (row < 0)
            return false;
        // The check is drawn at the cell's left.
        const QRect cell = list->visualRect(list->model()->index(row, 3));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
        return pressSave(window, list);
    }
    // The task list's Options: some failed records kept, their number set
    // by the tag; OK stores them.
    bool editTaskOptions(QMdiSubWindow *window, int tag, VaultInfo *)
    {
        mdi->setActiveSubWindow(window);
        auto *options = findControlAs<QPushButton>(window->widget(), kTaskOptions);
        if (!options)
            return false;
        bool filled = false;
        (*prompter)->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            auto *some = findControlAs<QRadioButton>(&d, kKeepSomeFailed);
            QSpinBox *limit = nullptr;
            for (QSpinBox *box : d.findChildren<QSpinBox *>())
                if (controlId(box) == kFailedLimit)
                    limit = box;
            if (!some || !limit)
                return;
            some->setChecked(true);
            limit->setValue(20 + tag);
            filled = true;
            d.accept();
        });
        options->click();
        QCoreApplication::processEvents();
        return filled;
    }

    // Set before SetUp: the second archive server with its vault "Demo".
    bool withSecondServer = false;
    vk::Daemon second;
    std::unique_ptr<querion::test::PgServer> pg;
    QList<VaultInfo *> readers; // Demo's, Pgdemo's, then the second server's Demo's
};

// The card list of the same id in the other vault, opened with a double
// click while the first vault's is open, opens a second window titled with
// its vault; an edit and Ctrl+S there change that vault's rows only.
// Parameter: the window edited is Pgdemo's (PostgreSQL) or Demo's (SQLite).
class TwoVaultCardLists : public TwoVaultWindows, public ::testing::WithParamInterface<bool>
{
};

TEST_P(TwoVaultCardLists, TheSameListIdOfTheOtherVaultOpensItsOwnWindowAndSavesThere)
{
    const bool editPg = GetParam();
    const QString first = editPg ? kVault : kPgVault;
    const QString second = editPg ? kPgVault : kVault;
    ASSERT_EQ(readers.size(), 2);
    VaultInfo *edited = readers[editPg ? 1 : 0];
    VaultInfo *kept = readers[editPg ? 0 : 1];
    ASSERT_GE(listId(edited), 0);
    ASSERT_EQ(listId(edited), listId(kept)) << "the vaults' lists should share their id";
    const QStringList keptBefore = storedValues(kept);
    ASSERT_EQ(keptBefore.size(), 2);

    const QStringList materials {QStringLiteral("Lists"), QStringLiteral("Card Lists"), QStringLiteral("Materials")};
    ASSERT_TRUE(loggedInVaultItem(first));
    QTreeWidgetItem *firstList = below(first, materials);
    ASSERT_TRUE(firstList);
    QPointer<QMdiSubWindow> firstWindow = openInTree(firstList);
    ASSERT_TRUE(firstWindow);
    ASSERT_EQ(mdi->subWindowList().size(), 1);

    ASSERT_TRUE(loggedInVaultItem(second));
    QTreeWidgetItem *secondList = below(second, materials);
    ASSERT_TRUE(secondList);
    QPointer<QMdiSubWindow> secondWindow = openInTree(secondList);
    ASSERT_EQ(mdi->subWindowList().size(), 2) << "the other vault's list brought up the first vault's window";
    ASSERT_TRUE(secondWindow);
    ASSERT_NE(secondWindow.data(), firstWindow.data());
    EXPECT_EQ(firstWindow->windowTitle(), QStringLiteral("Materials - ") + first);
    EXPECT_EQ(secondWindow->windowTitle(), QStringLiteral("Materials - ") + second);

    // The second window shows its own vault's values; they are typed over
    // in its data box, and Ctrl+S pressed there.
    auto *data = findControlAs<QPlainTextEdit>(secondWindow->widget(), kCardListData);
    ASSERT_TRUE(data);
    const QStringList shown = data->toPlainText().split(QRegularExpression(QStringLiteral("[\\r\\n]+")));
    EXPECT_EQ(shown, storedValues(edited));
    const QStringList typed {QStringLiteral("Bronze"), shown.value(1)};
    (*prompter)->clearRecords();
    mdi->setActiveSubWindow(secondWindow);
    QTest::mouseClick(data->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_TRUE(hs::test::pump([&] { return QApplication::focusWidget() == data; }));
    QTest::keyClick(data, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(data, typed[0]);
    QTest::keyClick(data, Qt::Key_Return);
    QTest::keyClicks(data, typed[1]);
    QCoreApplication::processEvents();
    HelmsteadView *secondView = secondWindow->findChild<HelmsteadView *>();
    ASSERT_TRUE(secondView && secondView->document());
    ASSERT_TRUE(secondView->document()->isModified());
    QAction *save = frame->mpoCommandAction(MainFrame::kCmdSave);
    ASSERT_TRUE(save);
    ASSERT_TRUE(hs::test::pump([&] { return save->isEnabled(); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_TRUE(messages(**prompter).isEmpty()) << messages(**prompter).join(u'|').toStdString();
    EXPECT_FALSE(secondView->document()->isModified());
    EXPECT_EQ(storedValues(edited), typed);
    EXPECT_EQ(storedValues(kept), keptBefore) << "the save went into the other vault";
    HelmsteadView *firstView = firstWindow->findChild<HelmsteadView *>();
    ASSERT_TRUE(firstView && firstView->document());
    EXPECT_FALSE(firstView->document()->isModified());

    // A double click on either list again brings up that list's own window.
    firstList = below(first, materials);
    ASSERT_TRUE(firstList);
    openInTree(firstList);
    EXPECT_EQ(mdi->subWindowList().size(), 2);
    EXPECT_EQ(mdi->activeSubWindow(), firstWindow.data());
    secondList = below(second, materials);
    ASSERT_TRUE(secondList);
    openInTree(secondList);
    EXPECT_EQ(mdi->subWindowList().size(), 2);
    EXPECT_EQ(mdi->activeSubWindow(), secondWindow.data());
}

INSTANTIATE_TEST_SUITE_P(Backends, TwoVaultCardLists, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("EditOnPostgreSQL") : std::string("EditOnSQLite");
                         });

// The fixture with the second archive server and its vault "Demo".
class ThreeVaultWindows : public TwoVaultWindows
{
protected:
    ThreeVaultWindows() { withSecondServer = true; }

    // A vault as the tree shows it: its server and name, and its reader.
    struct At
    {
        QString server;
        QString name;
        int reader;
    };
    const QList<At> vaults {{kFirstServer, kVault, 0}, {kFirstServer, kPgVault, 1}, {kSecondServer, kVault, 2}};

    // A kind of window a vault's node opens with a double click or a vault
    // command, and for a window that saves: its edit and save as the user
    // makes them, and what the vault holds of the edited object.
    struct Kind
    {
        const char *name;
        QStringList path; // tree texts below the vault, opened by a double click
        // or the command that opens it: of that item's own menu, or without
        // a path of the vault item's menu
        const char *command;
        bool (ThreeVaultWindows::*edit)(QMdiSubWindow *, int, VaultInfo *) = nullptr;
        QString (*stored)(VaultInfo *) = nullptr;
    };
    const Kind kWorkflowEditor {"workflow editor",
                                {QStringLiteral("Workflows"), QStringLiteral("Review")},
                                nullptr,
                                &ThreeVaultWindows::editWorkflow,
                                &ThreeVaultWindows::approvedTop};
    const Kind kUsers {"users list",
                       {QStringLiteral("Users and Groups Management"), QStringLiteral("Users")},
                       "Open",
                       &ThreeVaultWindows::editUsers,
                       &ThreeVaultWindows::omarsLogin};
    const Kind kTaskList {"task list",
                          {QStringLiteral("Tasks"), QStringLiteral("Task List")},
                          nullptr,
                          &ThreeVaultWindows::editTaskOptions,
                          &ThreeVaultWindows::keptFailedTasks};
    const Kind kCardList {"card list",
                          {QStringLiteral("Lists"), QStringLiteral("Card Lists"), QStringLiteral("Materials")},
                          nullptr,
                          &ThreeVaultWindows::editCardList,
                          [](VaultInfo *reader) { return storedValues(reader).join(u'|'); }};

    // Runs the command of a node's own menu (a popup of the node's) whose
    // text starts with the text, chosen with the keyboard; false when the
    // menu has none.
    bool runNodeMenuCommand(QTreeWidgetItem *item, const QString &text)
    {
        const bool chosen = hs::test::chooseInPopup(
            [&] {
                pane->tree()->scrollToItem(item);
                QCoreApplication::processEvents();
                pane->mvOnRightClick(pane->tree()->visualItemRect(item).center());
            },
            [&](const QString &offered) { return offered.startsWith(text); });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        return chosen;
    }

    // Opens the kind in the vault: the window it opened, else the window
    // then active.
    QMdiSubWindow *open(const Kind &kind, const At &at)
    {
        const QList<QMdiSubWindow *> before = mdi->subWindowList();
        QTreeWidgetItem *item = kind.path.isEmpty() ? nullptr : below(at.name, kind.path, at.server);
        if (!kind.path.isEmpty() && !item) {
            ADD_FAILURE() << "no item " << kind.path.join(u'>').toStdString() << " in " << at.server.toStdString()
                          << " > " << at.name.toStdString();
            return nullptr;
        }
        if (kind.command) {
            const QString command = QString::fromLatin1(kind.command);
            if (!(item ? runNodeMenuCommand(item, command) : runCommandOf(at.name, command, at.server))) {
                ADD_FAILURE() << "no command " << kind.command << " in " << at.name.toStdString();
                return nullptr;
            }
        } else {
            openInTree(item);
        }
        hs::test::pump([&] { return mdi->subWindowList().size() > before.size(); }, 2000);
        for (QMdiSubWindow *window : mdi->subWindowList())
            if (!before.contains(window))
                return window;
        return mdi->activeSubWindow();
    }
    // Closes every window (none holds an edit).
    void closeAll()
    {
        for (QMdiSubWindow *window : mdi->subWindowList())
            window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

// Each kind opened as the user opens it in Demo, in Pgdemo and in the
// second server's Demo: each opens a window of its own, titled apart and
// with its vault, and opening either again brings up that vault's window.
// A window that saves is edited and saved in each vault in turn: each save
// changes its own vault and no other.
TEST_F(ThreeVaultWindows, EveryKindOfWindowIsEachVaultsOwnAndSavesThere)
{
    const QList<Kind> kinds {
        kWorkflowEditor,
        kUsers,
        kTaskList,
        kCardList,
        {"archive status",
         {QStringLiteral("Replication"), QStringLiteral("Archive"), QStringLiteral("Archive Status")},
         nullptr},
        {"replication network",
         {QStringLiteral("Replication"), QStringLiteral("Archive"), QStringLiteral("Replication")},
         nullptr},
        {"secondary database servers", {QStringLiteral("Replication"), QStringLiteral("Database")}, nullptr},
        {"get log", {}, "Show the Get Log"},
        {"login log", {}, "show the Log-in and Log-out Log"},
    };
    for (const At &at : vaults)
        ASSERT_TRUE(loggedInVaultItem(at.name, at.server)) << at.server.toStdString();
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(mdi->subWindowList().isEmpty());
        (*prompter)->clearRecords();
        QList<QPointer<QMdiSubWindow>> windows;
        for (const At &at : vaults) {
            SCOPED_TRACE(QString(at.server + QStringLiteral(" > ") + at.name).toStdString());
            windows.append(open(kind, at));
            ASSERT_TRUE(windows.last()) << messages(**prompter).join(u'|').toStdString();
        }
        // A kind that fails goes no further, and the next kind is tried.
        EXPECT_EQ(mdi->subWindowList().size(), vaults.size()) << "a vault's node brought up another's window";
        if (mdi->subWindowList().size() == vaults.size()) {
            QStringList titles;
            for (int i = 0; i < vaults.size(); ++i) {
                titles << windows[i]->windowTitle();
                EXPECT_TRUE(titles.last().contains(vaults[i].name)) << titles.last().toStdString();
            }
            EXPECT_EQ(QSet<QString>(titles.begin(), titles.end()).size(), vaults.size())
                << titles.join(u'|').toStdString();

            // Opened again, each vault's node brings up its own window.
            for (int i = 0; i < vaults.size(); ++i)
                EXPECT_EQ(open(kind, vaults[i]), windows[i].data()) << i;
            EXPECT_EQ(mdi->subWindowList().size(), vaults.size());

            if (kind.edit) {
                QStringList before;
                for (const At &at : vaults)
                    before << kind.stored(readers[at.reader]);
                QStringList after = before;
                for (int i = 0; i < vaults.size(); ++i) {
                    SCOPED_TRACE(titles[i].toStdString());
                    ASSERT_TRUE(windows[i]);
                    EXPECT_TRUE((this->*kind.edit)(windows[i], i, readers[vaults[i].reader]));
                    after[i] = kind.stored(readers[vaults[i].reader]);
                    EXPECT_NE(after[i], before[i]) << "the save did not reach its vault";
                    for (int j = 0; j < vaults.size(); ++j)
                        EXPECT_EQ(kind.stored(readers[vaults[j].reader]), j <= i ? after[j] : before[j])
                            << "the save changed " << titles[j].toStdString();
                }
                EXPECT_TRUE(messages(**prompter).isEmpty()) << messages(**prompter).join(u'|').toStdString();
            }
        }
        closeAll();
    }
}

// With the windows that save open in both vaults named Demo, and each opened
// a second time from the tree as it stands, a vault's branch is collapsed: a
// save in each window still goes into its vault and the program keeps
// running; so after the other vault's branch is collapsed as well.
TEST_F(ThreeVaultWindows, ASaveAfterAVaultsBranchWasCollapsedKeepsTheProgramRunning)
{
    const QList<Kind> kinds {kWorkflowEditor, kUsers, kCardList};
    const QList<At> demos {vaults[0], vaults[2]};
    for (const At &at : demos)
        ASSERT_TRUE(loggedInVaultItem(at.name, at.server)) << at.server.toStdString();
    QList<QPointer<QMdiSubWindow>> windows; // per kind, then per vault
    for (const Kind &kind : kinds) {
        for (const At &at : demos) {
            windows.append(open(kind, at));
            ASSERT_TRUE(windows.last()) << kind.name;
        }
    }
    ASSERT_EQ(mdi->subWindowList().size(), kinds.size() * demos.size());
    // The item at the path below the vault as the tree shows it now: only
    // a collapsed branch on the way is expanded (an open one is not listed
    // again).
    const auto shown = [&](const At &at, const QStringList &path) -> QTreeWidgetItem * {
        QTreeWidgetItem *item = pane->tree()->topLevelItem(0);
        for (const QString &text : QStringList {at.server, at.name} + path) {
            if (item && !item->isExpanded())
                pane->mvExpandItem(item);
            QTreeWidgetItem *next = nullptr;
            for (int i = 0; item && i < item->childCount() && !next; ++i)
                if (item->child(i)->text(0).startsWith(text))
                    next = item->child(i);
            item = next;
        }
        return item;
    };
    // The user opens each again in the tree as it stands: the window open
    // is brought up.
    for (int k = 0; k < kinds.size(); ++k) {
        for (int v = 0; v < demos.size(); ++v) {
            SCOPED_TRACE(std::string(kinds[k].name) + " of " + demos[v].server.toStdString());
            QTreeWidgetItem *item = shown(demos[v], kinds[k].path);
            ASSERT_TRUE(item);
            if (kinds[k].command)
                ASSERT_TRUE(runNodeMenuCommand(item, QString::fromLatin1(kinds[k].command)));
            else
                openInTree(item);
            EXPECT_EQ(mdi->activeSubWindow(), windows[k * demos.size() + v].data());
        }
    }
    ASSERT_EQ(mdi->subWindowList().size(), kinds.size() * demos.size());

    // Collapses the vault's branch as the user does: the vault's item
    // chosen, and the Left key.
    const auto collapse = [&](const At &at) {
        QTreeWidgetItem *item = shown(at, {});
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->isExpanded());
        QTreeWidget *tree = pane->tree();
        tree->scrollToItem(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        ASSERT_EQ(tree->currentItem(), item);
        QTest::keyClick(tree, Qt::Key_Left);
        QCoreApplication::processEvents();
        ASSERT_FALSE(item->isExpanded());
    };
    int tag = 0;
    for (const At &collapsed : demos) {
        SCOPED_TRACE("collapsed: " + collapsed.server.toStdString());
        ASSERT_NO_FATAL_FAILURE(collapse(collapsed));
        for (int k = 0; k < kinds.size(); ++k) {
            for (int v = 0; v < demos.size(); ++v) {
                QPointer<QMdiSubWindow> window = windows[k * demos.size() + v];
                SCOPED_TRACE(std::string(kinds[k].name) + " of " + demos[v].server.toStdString());
                ASSERT_TRUE(window);
                VaultInfo *reader = readers[demos[v].reader];
                VaultInfo *other = readers[demos[1 - v].reader];
                const QString before = kinds[k].stored(reader);
                const QString otherBefore = kinds[k].stored(other);
                // The users list toggles omar: a second save gives him his
                // login back.
                EXPECT_TRUE((this->*kinds[k].edit)(window, tag++, reader));
                EXPECT_NE(kinds[k].stored(reader), before);
                EXPECT_EQ(kinds[k].stored(other), otherBefore);
                EXPECT_TRUE(frame->isVisible());
            }
        }
    }
    EXPECT_EQ(mdi->subWindowList().size(), kinds.size() * demos.size());
    closeAll();
}

} // namespace twovaults
