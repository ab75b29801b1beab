// The user and group dialogs' round trip through their tree nodes, on SQLite
// and on a private PostgreSQL server: every field of every page is set
// through the dialog's own controls and OK pressed; the node is opened
// again, and once more after a restart (a fresh connection and fresh nodes
// over the same vault), and every field shows what was set.

#include "modules/users/addmemberdlg.h"
#include "modules/users/columnspage.h"
#include "modules/users/folderrows.h"
#include "modules/users/groupdlg.h"
#include "modules/users/nodes.h"
#include "modules/users/objectpages.h"
#include "modules/users/optionpages.h"
#include "modules/users/rightspages.h"
#include "modules/users/tests/usertest.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/userpropmodel.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/tunebox/tunebox.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonloader.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"
#include "testsupport/widgetchecks.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace roundtriptest {
namespace {

using peoplextest::clickRow;
using treetest::messages;

// Folders, a workflow, search cards, bills of materials, column sets, tasks
// and templates for the rights pages; a user and a group with nothing set.
const char kRoundTripSeed[] = R"({
  "vault": "Demo", "database": "Demo", "login": "demo_owner", %SERVER%
  "folders": ["Projects", "Projects\\Gearbox", "Library"],
  "groups": [ { "name": "Reviewers" }, { "name": "Drafting" }, { "name": "Designers \u00fc" } ],
  "users": [
    { "login": "Admin", "rights": [134217728, 8388608] },
    { "login": "tom" }, { "login": "sue" },
    { "login": "ada", "fullName": "Ada King", "email": "ada@example.com", "groups": ["Designers \u00fc"] }
  ],
  "cards": [ { "name": "Find Drawings", "type": 3 }, { "name": "Find Parts", "type": 3 } ],
  "tasks": [ { "name": "Convert to PDF" }, { "name": "Print Drawings" } ],
  "fileTemplates": [ "Project Folder", "Standard Part" ],
  "columnSets": [ { "name": "Standard BOM", "kind": 2 }, { "name": "Details", "kind": 0 },
                  { "name": "Compact", "kind": 0 } ],
  "workflows": [ {
    "name": "Release Process", "initial": "Work in Progress",
    "states": [ { "name": "Work in Progress", "x": 40, "y": 140 }, { "name": "Released", "x": 440, "y": 140 } ],
    "transitions": [ { "name": "Approve", "from": "Work in Progress", "to": "Released",
                       "nodes": [[250, 167], [345, 167], [440, 167]], "middle": 2 } ]
  } ]
})";

// The seeding and connect() both use this value, so the demo_owner login made with the vault is
// the one each later connection presents.
const QString kOwnerPassword = QStringLiteral("roundtrip-owner-pw");

// The row of a list whose `get` answers `key`.
template <typename Row, typename Key> Row *listRow(VListCtrl *list, Key key, std::function<Key(Row *)> get)
{
    // A null list ends the loop before its size is asked, so a page without the list gives null
    // just as a missing row does. The cast is unchecked: the caller must name the row type the
    // list really holds. With duplicate keys the first row wins.
    for (int i = 0; list && i < list->arraySize(); ++i) {
        auto *row = static_cast<Row *>(list->arrayRow(i));
        if (get(row) == key)
            return row;
    }
    return nullptr;
}
FolderRightBitRow *rightBit(VListCtrl *list, std::uint64_t bit)
{
    // The template arguments are spelled out because a lambda does not let the compiler deduce Key
    // from std::function. Null comes back when no row carries exactly this bit.
    return listRow<FolderRightBitRow, std::uint64_t>(list, bit, [](FolderRightBitRow *r) { return r->meGetBit(); });
}
FolderOptRow *optionBit(VListCtrl *list, std::uint32_t bit)
{
    // The row's bit is converted to the unsigned type of `bit` first, so the comparison in listRow
    // is between equal types.
    return listRow<FolderOptRow, std::uint32_t>(list, bit,
                                                [](FolderOptRow *r) { return std::uint32_t(r->meGetBit()); });
}
template <typename Row> Row *rowNamed(const QMap<long, Row *> &rows, const QString &name)
{
    // QMap walks its values in ascending key order, so of two rows with one name the one with the
    // lowest key is found. The match is exact and case sensitive.
    for (Row *row : rows)
        if (QString(row->moGetName()) == name)
            return row;
    return nullptr;
}
QString boxText(QWidget *dialog, int id)
{
    // The single-line box is tried first, then the multi-line one; both edit kinds share one id
    // range in these dialogs, so the callers need not know which control stands behind an id.
    if (auto *line = findControlAs<QLineEdit>(dialog, id))
        return line->text();
    if (auto *multi = findControlAs<QPlainTextEdit>(dialog, id))
        return multi->toPlainText();
    // A missing box answers a marker, not an empty string, so the comparison with the expected
    // value fails and names the id, as in "<no box 4020>".
    return QStringLiteral("<no box %1>").arg(id);
}
void typeInto(QWidget *dialog, int id, const QString &value)
{
    // This looks for the controls in the same order as boxText, so a value is written to the box
    // it is later read from. A missing box fails the test but does not stop it, and the remaining
    // fields are still set.
    if (auto *line = findControlAs<QLineEdit>(dialog, id))
        line->setText(value);
    else if (auto *multi = findControlAs<QPlainTextEdit>(dialog, id))
        multi->setPlainText(value);
    else
        ADD_FAILURE() << "no box " << id;
}
// Check states are compared as text, since Field::read answers a QString for every kind of
// control.
QString number(int value) { return QString::number(value); }

// One field of a page: how the test sets it through the page's controls,
// how it reads what the page shows, and what it must show after the save.
struct Field
{
    // A page number of this test's own, common to both dialogs. userPage and groupPage translate
    // it: 7, the search cards, is descriptor 9 of the user dialog but slot 8 of the group dialog.
    int pageId;
    QString name;
    // Runs once, in the pass that ends with OK. The later passes call `read` alone, so what they
    // see can't come from a second click or a second typing.
    std::function<void(ItemPropDlg &)> set;
    // Has to bring the page to the right folder, state or operation itself, because it also runs
    // in a newly opened dialog where `set` has selected nothing. It answers a marker text when the
    // row or folder is absent.
    std::function<QString(ItemPropDlg &)> read;
    QString expected;
};

// The parameter picks the database: false runs on SQLite, true on a PostgreSQL server started for
// the one test. Every test seeds its own vault in SetUp, so tests may rename and change the seeded
// objects freely.
class DialogRoundTrip : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        // The server has to run before the seeding, because its address goes into the seed. On
        // SQLite `server` stays empty, which connect() takes as its cue to use "localhost".
        if (GetParam()) {
            // Skipping leaves SetUp at once, so neither the seeding nor the test body runs. A
            // machine without PostgreSQL reports a skip and not a failure.
            if (querion::test::PgServer::binFolder().isEmpty())
                GTEST_SKIP() << "PostgreSQL is not installed";
            pg = std::make_unique<querion::test::PgServer>();
            QString error;
            ASSERT_TRUE(pg->start(error)) << error.toStdString();
            server = pg->serverText();
        }
        hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                                  hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
        hs::ui::resetIconLibraryBindings();
        // Set ahead of the seeding, so the seeding and each connection made later in the test run
        // with the same data folder.
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("roundtrip-data")).toUtf8());
        QString error;
        // The fatal assertion keeps the test body from running against a vault that was only
        // partly made; `error` is filled by the call and printed with the failure.
        ASSERT_TRUE(treetest::seedVaultsOn(QByteArray(kRoundTripSeed), server, QStringLiteral("roundtrip-seed"),
                                           kOwnerPassword, &error))
            << error.toStdString();
        vault = connect();
        ASSERT_TRUE(vault);
    }
    void TearDown() override
    {
        // The connection is let go before its server is stopped; the other way round it would be
        // closed against a server that has gone. On SQLite `pg` is null and the reset does
        // nothing.
        vault = {};
        pg.reset();
    }

    // The program's connection to the vault, as a start makes it.
    RefPtr<VaultInfo> connect()
    {
        // Each call makes a new VaultInfo with managers of its own. The tests rely on this for
        // three roles: a restart, a second program beside the first, and a fresh reader that sees
        // what is stored and not what an open dialog holds.
        RefPtr<VaultInfo> made(new VaultInfo);
        made->m_vaultName = QStringLiteral("Demo");
        made->m_databaseName = QStringLiteral("Demo");
        // All connections carry the same user id, so two "programs" are one person on two
        // connections. The question about overwriting is therefore expected to name Admin
        // whichever of them saved.
        made->m_userId = 2;
        made->m_rights.AddTail(1);
        const HRESULT hr =
            querion::test::connectVaultManagers(*made, server.isEmpty() ? QStringLiteral("localhost") : server,
                                                QStringLiteral("Demo"), QStringLiteral("demo_owner"), kOwnerPassword);
        // Not a fatal assertion, because those can't be used in a function that returns a value. A
        // failed connection is recorded here and answered as null, and the callers that go on to
        // use the connection assert on it.
        EXPECT_EQ(hr, S_OK);
        return SUCCEEDED(hr) ? made : RefPtr<VaultInfo>();
    }
    // The manager is reached through the connection, so it must not be kept longer than `on`. In
    // users(connect().get()) the temporary connection lives to the end of the full expression,
    // which covers the call made on the manager.
    SpUserMgr *users(VaultInfo *on) { return on->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>(); }
    long folderId(const QString &path)
    {
        long id = 0;
        vault->mpoGetSpMgr(1)->mpoGetSp<SpProject>()->mhGetProjectIDFromPath(id, path);
        return id;
    }

    // The tree node of a user or a group, as a list of the tree makes it.
    AdminNode *userNode(VaultInfo *on, const QString &login)
    {
        // The login must match exactly one user, otherwise the answer is null. After the dialog
        // renames "tom" to "tom.r", only the new login finds him.
        Lst<SpUmUser *> found;
        EXPECT_EQ(users(on)->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
        if (found.GetCount() != 1)
            return nullptr;
        auto *node = new AdminNodeUser;
        // This reference belongs to the caller, who gives it back with mlRelease() when done with
        // the node.
        node->mlAddRef();
        node->mbInitFromUser(on, found.GetHead(), true, nullptr);
        // The search hands over a reference on each user found. They are dropped after the node
        // has been filled from the first entry, not before.
        for (SpUmUser *u : found)
            u->Release();
        return node;
    }
    AdminNode *groupNode(VaultInfo *on, const QString &name)
    {
        // Works as userNode does, by group name: null unless exactly one group matches, and a node
        // holding one reference for the caller.
        Lst<SpUmUserGroup *> found;
        EXPECT_EQ(users(on)->mhGetGroups(found, 0, name, 0, 0), S_OK);
        if (found.GetCount() != 1)
            return nullptr;
        auto *node = new AdminNodeGroup;
        node->mlAddRef();
        node->mvInit(on, found.GetHead(), true);
        // Released after mvInit has used the group, for the same reason as the users above.
        for (SpUmUserGroup *g : found)
            g->Release();
        return node;
    }

    // The fields both dialogs share: the permission and option pages.
    QList<Field> sharedFields()
    {
        // The list is built anew for each test and works on a user or a group with nothing set, so
        // a single click takes a check from empty to granted. Field lambdas capture by value,
        // since they are called long after the variables of this function are gone.
        QList<Field> out;
        const QString granted = number(CheckState_Granted);
        // Administrative permissions: "Define Workflows" (8).
        out.append({2, QStringLiteral("administrative permission 8"),
                    [](ItemPropDlg &d) { EXPECT_TRUE(clickRow(d.sysList(), d.model()->mpoSysRow(8))); },
                    [](ItemPropDlg &d) { return number(d.model()->mpoSysRow(8)->miGetCheck(0)); }, number(1)});
        // Folder permissions on Library.
        for (std::uint64_t bit : {std::uint64_t(0x1), std::uint64_t(0x4)}) {
            // Two bits on one folder make two fields: the second click must leave the first bit
            // alone, as both are read back afterwards. The bit is written in base 16, giving
            // "folder permission 0x4 on Library".
            out.append({3, QStringLiteral("folder permission 0x%1 on Library").arg(bit, 0, 16),
                        [bit](ItemPropDlg &d) {
                            FolderPermPage *page = d.rightsPages()->folderPage();
                            // The rights list shows the selected folder, so the selection comes
                            // before the row lookup. A fatal assertion leaves just this lambda;
                            // the dialog's remaining fields are still handled.
                            ASSERT_TRUE(page->mbSelectFolder(QStringLiteral("Library")));
                            EXPECT_TRUE(clickRow(page->rightsList(), rightBit(page->rightsList(), bit)));
                        },
                        [bit](ItemPropDlg &d) {
                            FolderPermPage *page = d.rightsPages()->folderPage();
                            // The reading lambdas return a value and so can't use a fatal
                            // assertion. The marker text makes the comparison fail instead, with
                            // the reason in the message.
                            if (!page->mbSelectFolder(QStringLiteral("Library")))
                                return QStringLiteral("<no Library>");
                            return number(rightBit(page->rightsList(), bit)->miGetCheck(0));
                        },
                        granted});
        }
        out.append({4, QStringLiteral("state permission 0x4 on Released"),
                    [](ItemPropDlg &d) {
                        WorkflowPermPage *page = d.rightsPages()->statePage();
                        // The state is selected before the row is looked up, because the rights
                        // list belongs to the selection. The reading lambda repeats the selection
                        // for a newly opened dialog.
                        page->mvSelectByText({QStringLiteral("Released")});
                        EXPECT_TRUE(clickRow(page->rightsList(), rightBit(page->rightsList(), 0x4)));
                    },
                    [](ItemPropDlg &d) {
                        WorkflowPermPage *page = d.rightsPages()->statePage();
                        page->mvSelectByText({QStringLiteral("Released")});
                        FolderRightBitRow *row = rightBit(page->rightsList(), 0x4);
                        return row ? number(row->miGetCheck(0)) : QStringLiteral("<no row>");
                    },
                    granted});
        out.append({5, QStringLiteral("transition permission on Approve"),
                    [](ItemPropDlg &d) {
                        WorkflowPermPage *page = d.rightsPages()->transitionPage();
                        // Same steps as for the state, on the transition's own page and with right
                        // 0x1, so the two pages are told apart by object and by bit.
                        page->mvSelectByText({QStringLiteral("Approve")});
                        EXPECT_TRUE(clickRow(page->rightsList(), rightBit(page->rightsList(), 0x1)));
                    },
                    [](ItemPropDlg &d) {
                        WorkflowPermPage *page = d.rightsPages()->transitionPage();
                        page->mvSelectByText({QStringLiteral("Approve")});
                        FolderRightBitRow *row = rightBit(page->rightsList(), 0x1);
                        return row ? number(row->miGetCheck(0)) : QStringLiteral("<no row>");
                    },
                    granted});
        // Page 6 is left out between 5 and 7: the files page exists in the user dialog alone, and
        // that test adds its field itself.
        out.append({7, QStringLiteral("search card Find Parts"),
                    [](ItemPropDlg &d) {
                        ObjectRightsPages *o = d.rightsPages()->objectPages();
                        // Column 1 holds the check on these object lists; the name is in front of
                        // it. The row is found by name, so the order of the seeded cards does not
                        // matter. "Find Drawings" stays unset as the neighbour.
                        EXPECT_TRUE(clickRow(o->searchCardList(),
                                             rowNamed(o->searchCardRows(), QStringLiteral("Find Parts")), 1));
                    },
                    [](ItemPropDlg &d) {
                        RightsRow *row =
                            rowNamed(d.rightsPages()->objectPages()->searchCardRows(), QStringLiteral("Find Parts"));
                        return row ? number(row->meGetCheckState()) : QStringLiteral("<no row>");
                    },
                    granted});
        out.append({8, QStringLiteral("bill of materials Standard BOM, activate"),
                    [](ItemPropDlg &d) {
                        ObjectRightsPages *o = d.rightsPages()->objectPages();
                        // The activate right has a column and a getter of its own, so the click
                        // and the later read must both mean column 1.
                        EXPECT_TRUE(clickRow(o->bomList(), rowNamed(o->bomRows(), QStringLiteral("Standard BOM")), 1));
                    },
                    [](ItemPropDlg &d) {
                        BOMRightsRow *row =
                            rowNamed(d.rightsPages()->objectPages()->bomRows(), QStringLiteral("Standard BOM"));
                        return row ? number(row->meGetActivateRight()) : QStringLiteral("<no row>");
                    },
                    granted});
        out.append({9, QStringLiteral("column set Compact, view and preferred"),
                    [](ItemPropDlg &d) {
                        ColumnOptionsPage *page = d.rightsPages()->columnsPage();
                        ColumnSetRightsRow *row = rowNamed(page->rows(), QStringLiteral("Compact"));
                        // One user's list has a groups mark after each check.
                        EXPECT_TRUE(clickRow(page->list(), row, 1));
                        // The second check moves with the marks. Without them view is column 1 and
                        // preferred column 2; with them the columns are view 1, mark 2, preferred
                        // 3.
                        EXPECT_TRUE(clickRow(page->list(), row, page->mbShowsInherited() ? 3 : 2));
                    },
                    [](ItemPropDlg &d) {
                        ColumnSetRightsRow *row =
                            rowNamed(d.rightsPages()->columnsPage()->rows(), QStringLiteral("Compact"));
                        // Both checks are read into one text, such as "view/preferred" as two
                        // numbers, so a failure shows which of the two did not come back.
                        return row
                            ? QStringLiteral("%1/%2").arg(int(row->meGetCanView())).arg(int(row->meGetIsDefault()))
                            : QStringLiteral("<no row>");
                    },
                    QStringLiteral("%1/%2").arg(int(ColumnSetRightsRow::Check)).arg(int(ColumnSetRightsRow::Check))});
        out.append({10, QStringLiteral("task Print Drawings"),
                    [](ItemPropDlg &d) {
                        ObjectRightsPages *o = d.rightsPages()->objectPages();
                        // Tasks, and the templates after them, follow the search card pattern: a
                        // click in column 1, then the row's check state read by name.
                        EXPECT_TRUE(
                            clickRow(o->taskList(), rowNamed(o->taskRows(), QStringLiteral("Print Drawings")), 1));
                    },
                    [](ItemPropDlg &d) {
                        RightsRow *row =
                            rowNamed(d.rightsPages()->objectPages()->taskRows(), QStringLiteral("Print Drawings"));
                        return row ? number(row->meGetCheckState()) : QStringLiteral("<no row>");
                    },
                    granted});
        out.append({11, QStringLiteral("template Standard Part"),
                    [](ItemPropDlg &d) {
                        ObjectRightsPages *o = d.rightsPages()->objectPages();
                        EXPECT_TRUE(clickRow(o->templateList(),
                                             rowNamed(o->templateRows(), QStringLiteral("Standard Part")), 1));
                    },
                    [](ItemPropDlg &d) {
                        RightsRow *row =
                            rowNamed(d.rightsPages()->objectPages()->templateRows(), QStringLiteral("Standard Part"));
                        return row ? number(row->meGetCheckState()) : QStringLiteral("<no row>");
                    },
                    granted});
        // Warnings: "Change State" (operation 3) blocks on a missing
        // referenced file.
        const auto missingFile = [](ItemPropDlg &d) -> VListCtrlItem * {
            // Selects the operation before searching, because the warnings list belongs to the
            // chosen operation. Setting and reading both go through here, so each is sure to look
            // at operation 3 and not at whichever one the dialog opened with.
            WarningsPage *page = d.rightsPages()->warningsPage();
            // The entry is found by its data value and not by its position, so reordering the box
            // leaves the test intact.
            page->operationBox()->setCurrentIndex(page->operationBox()->findData(3));
            VListCtrl *list = page->warningsList();
            for (int i = 0; i < list->arraySize(); ++i) {
                QString text;
                list->arrayRow(i)->mvGetText(0, text, 260);
                // The start of the text is compared, so whatever follows this sentence in the row
                // does not matter. If no row matches, the lambda answers null and each caller
                // deals with that.
                if (text.startsWith(QStringLiteral("A referenced file is not found")))
                    return list->arrayRow(i);
            }
            return nullptr;
        };
        out.append({12, QStringLiteral("blocking warning of Change State"),
                    [missingFile](ItemPropDlg &d) {
                        VListCtrlItem *row = missingFile(d);
                        // Without the row there is nothing to click; the assertion ends this field
                        // and the pass goes on to the next.
                        ASSERT_TRUE(row);
                        EXPECT_TRUE(clickRow(d.rightsPages()->warningsPage()->warningsList(), row));
                    },
                    [missingFile](ItemPropDlg &d) {
                        VListCtrlItem *row = missingFile(d);
                        return row ? number(row->miGetCheck(0)) : QStringLiteral("<no row>");
                    },
                    number(1)});
        // The three folder option pages, each on a folder of its own.
        const std::pair<int, const char *> options[] = {{13, "Library"}, {14, "Projects"}, {15, "Projects\\Gearbox"}};
        // Each page sets the same option bit 1 but on another folder. Gearbox lies inside
        // Projects, so pages 14 and 15 also cover a parent and its child being set in one save.
        for (const auto &[pageId, folder] : options) {
            const QString path = QString::fromLatin1(folder);
            // A plain copy, because a structured binding can't be captured by a lambda before
            // C++20.
            const int id = pageId;
            out.append({pageId, QStringLiteral("folder option 1 of page %1 on %2").arg(pageId).arg(path),
                        [id, path](ItemPropDlg &d) {
                            FolderOptionsPage *page = d.rightsPages()->optionsPage(id);
                            // The options shown are those of the selected folder, so the folder
                            // comes first, both here and when reading.
                            ASSERT_TRUE(page->mbSelectFolder(path));
                            EXPECT_TRUE(clickRow(page->optionList(), optionBit(page->optionList(), 1)));
                        },
                        [id, path](ItemPropDlg &d) {
                            FolderOptionsPage *page = d.rightsPages()->optionsPage(id);
                            if (!page->mbSelectFolder(path))
                                return QStringLiteral("<no folder>");
                            FolderOptRow *row = optionBit(page->optionList(), 1);
                            return row ? number(row->miGetCheck(0)) : QStringLiteral("<no row>");
                        },
                        granted});
        }
        return out;
    }

    // Opens a node's dialog, shows each field's page and runs `each` on it;
    // answers the dialog with OK when `ok`, else with Cancel.
    template <typename Dlg>
    void throughDialog(AdminNode *node, const QList<Field> &fields, std::function<bool(Dlg &, int)> goTo,
                       std::function<void(ItemPropDlg &, const Field &)> each, bool ok)
    {
        // The callback runs only if a dialog really appears. Without this flag a command that
        // opened nothing would check no field and still pass.
        bool opened = false;
        // The answer is queued before the command, since the modal dialog does not return until it
        // is closed. The callback captures by reference, which holds because it runs inside the
        // meOnStdCmd call below while these locals are alive.
        prompter->pushModalAnswer(ok ? QDialog::Accepted : QDialog::Rejected, [&](QDialog &shown) {
            auto *dialog = dynamic_cast<Dlg *>(&shown);
            ASSERT_TRUE(dialog);
            opened = true;
            for (const Field &field : fields) {
                // A page that can't be shown ends the callback at once, with the field's name in
                // the message: reading or clicking on the wrong page would only add misleading
                // failures.
                ASSERT_TRUE(goTo(*dialog, field.pageId)) << field.name.toStdString();
                each(*dialog, field);
            }
            // Button 1 is OK and 2 is Cancel. The real button is clicked, so the dialog runs its
            // own save or its own discard.
            findControlAs<QPushButton>(&shown, ok ? 1 : 2)->click();
        });
        node->meOnStdCmd(AdminNode::scOpen, nullptr);
        EXPECT_TRUE(opened);
    }
    template <typename Dlg>
    void expectShown(AdminNode *node, const QList<Field> &fields, std::function<bool(Dlg &, int)> goTo,
                     const char *when)
    {
        // Ends with Cancel, so a reading pass stores nothing, and the pass after the restart still
        // sees what the first OK wrote.
        throughDialog<Dlg>(
            node, fields, goTo,
            [when](ItemPropDlg &d, const Field &f) {
                // Converted to std::string so that a mismatch prints as readable text. `when`
                // tells the reopened pass from the one after the restart.
                EXPECT_EQ(f.read(d).toStdString(), f.expected.toStdString())
                    << f.name.toStdString() << " (" << when << ")";
            },
            false);
    }

    // Null on SQLite. Declared ahead of `vault`, and members are destroyed in reverse order, so
    // the connection would go before the server here too.
    std::unique_ptr<querion::test::PgServer> pg;
    QString server;
    // Holds the queued answers and the record of messages for the whole test, so each test starts
    // with both empty. Answers are queued before the action that needs them.
    alertpane::ScriptedScope prompter;
    RefPtr<VaultInfo> vault;
};

// User dialog descriptor of a page id.
bool userPage(UserPropDlg &d, int pageId)
{
    // Indexed by the test's page number, 0 to 15, without a range check. The numbers drift apart
    // because descriptors 2 and 8 have no field here: page 2 is descriptor 3, and page 7 is
    // descriptor 9.
    static const int descriptor[] = {0, 1, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    return d.mbGoToDescriptor(descriptor[pageId]);
}
// Group dialog slot of a page id (the group dialog has no per-file page).
bool groupPage(GroupPropDlg &d, int pageId)
{
    // Slots 2 and 7 have no field here, so page 2 is slot 3 and page 15 is slot 16. The -1 keeps
    // page 6 in the table so that later indexes stay aligned with userPage; no group field uses
    // it.
    static const int slot[] = {0, 1, 3, 4, 5, 6, -1, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    return d.mbGoToSlot(slot[pageId]);
}

// The General page of the user dialog: its boxes are looked for there, as
// other pages reuse some of their ids.
QWidget *general(ItemPropDlg &d) { return static_cast<UserPropDlg &>(d).generalPage(); }

// One pass sets all fields and presses OK, then two passes only read: the same node again, and a
// new node on a new connection. The first shows that the open program kept up with its own save,
// the second that the values reached the database.
TEST_P(DialogRoundTrip, EveryFieldOfTheUserDialogComesBackAfterReopeningAndARestart)
{
    QList<Field> fields;
    // General: the login, every text box, the four web links and the
    // presence note.
    fields.append({0, QStringLiteral("login name"),
                   [](ItemPropDlg &d) { typeInto(general(d), 4001, QStringLiteral("tom.r")); },
                   [](ItemPropDlg &d) { return boxText(general(d), 4001); }, QStringLiteral("tom.r")});
    const int boxes[] = {4004, 4018, 4161, 4163, 4165, 4167, 4169, 4022, 4171, 4173, 4020, 4175, 4177,
                         4045, 4179, 4046, 4181, 4183, 4185, 4187, 4189, 4191, 4193, 4195, 4197};
    // Each box gets a value made from its own id, such as "v4018", so two boxes swapped on the way
    // to the database show up. Box 4020 gets two lines to see that the line break survives.
    for (int id : boxes) {
        const QString value = id == 4020 ? QStringLiteral("line one\nline two") : QStringLiteral("v%1").arg(id);
        fields.append({0, QStringLiteral("box %1").arg(id),
                       [id, value](ItemPropDlg &d) { typeInto(general(d), id, value); },
                       [id](ItemPropDlg &d) { return boxText(general(d), id); }, value});
    }
    const int links[4][2] = {{4051, 4056}, {4058, 4059}, {4063, 4064}, {4079, 4080}};
    // Each pair is the box of the address and the box of its tip. Both are filled by one field and
    // read back joined by a bar. The lambdas copy the pair, because the loop's reference ends with
    // each round.
    for (const auto &link : links) {
        const QString address = QStringLiteral("https://example.com/%1").arg(link[0]);
        const QString tip = QStringLiteral("Tip %1").arg(link[1]);
        fields.append({0, QStringLiteral("web link %1").arg(link[0]),
                       [link, address, tip](ItemPropDlg &d) {
                           typeInto(general(d), link[0], address);
                           typeInto(general(d), link[1], tip);
                       },
                       [link](ItemPropDlg &d) {
                           return QStringLiteral("%1|%2").arg(boxText(general(d), link[0]),
                                                              boxText(general(d), link[1]));
                       },
                       QStringLiteral("%1|%2").arg(address, tip)});
    }
    fields.append({0, QStringLiteral("presence note"),
                   [](ItemPropDlg &d) { typeInto(general(d), 4081, QStringLiteral("Back on Monday")); },
                   [](ItemPropDlg &d) { return boxText(general(d), 4081); }, QStringLiteral("Back on Monday")});
    // Groups: a membership of "Reviewers" at the vault root.
    fields.append({1, QStringLiteral("membership"),
                   [this](ItemPropDlg &d) {
                       // Queued before the click on 4009, because that click opens the add dialog
                       // and returns only when it has closed. The inner dialog is thus answered
                       // while the user dialog is still open.
                       prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &a) {
                           auto &add = static_cast<AddMemberDlg &>(a);
                           for (GroupMemberRow *row : add.candidates()) {
                               // The candidates offered to a user are groups, and the row's
                               // m_login then carries the group's name.
                               if (row->m_login == QLatin1String("Reviewers")) {
                                   EXPECT_TRUE(clickRow(add.list(), row));
                               }
                           }
                           findControlAs<QPushButton>(&a, 1)->click();
                       });
                       findControlAs<QPushButton>(&d, 4009)->click();
                   },
                   [](ItemPropDlg &d) {
                       QStringList shown;
                       // Collects each checked membership and not just the wanted one, so an extra
                       // group would lengthen the text and fail the comparison.
                       for (GroupMemberRow *row : static_cast<UserPropDlg &>(d).memberships())
                           if (row->miGetCheck(0) != 0)
                               shown.append(row->m_login);
                       return shown.join(u',');
                   },
                   QStringLiteral("Reviewers")});
    // Permissions per file: only the selected group "Drafting" sees them.
    fields.append({6, QStringLiteral("files seen by Drafting only"),
                   [](ItemPropDlg &d) {
                       // The choice "selected groups" is made before a group is checked, since the
                       // check belongs to that choice.
                       findControlAs<QRadioButton>(&d, 4054)->click();
                       auto &user = static_cast<UserPropDlg &>(d);
                       RightsRow *drafting = nullptr;
                       for (RightsRow *row : user.userModel().fileRows())
                           if (QString(row->moGetName()) == QLatin1String("Drafting"))
                               drafting = row;
                       EXPECT_TRUE(clickRow(user.fileList(), drafting));
                   },
                   [](ItemPropDlg &d) {
                       QStringList shown;
                       // The radio button and the checked groups are read into one text. A lost
                       // choice gives "Drafting" alone, and a second granted group would add its
                       // name.
                       if (findControlAs<QRadioButton>(&d, 4054)->isChecked())
                           shown.append(QStringLiteral("selected groups"));
                       for (RightsRow *row : static_cast<UserPropDlg &>(d).userModel().fileRows())
                           if (row->meGetCheckState() == CheckState_Granted)
                               shown.append(row->moGetName());
                       return shown.join(u',');
                   },
                   QStringLiteral("selected groups,Drafting")});
    // The shared pages come last, so the login has already been retyped when the permission pages
    // are filled. One OK then has to save the new login and the rights together.
    fields += sharedFields();

    const auto goTo = [](UserPropDlg &d, int pageId) { return userPage(d, pageId); };
    AdminNode *node = userNode(vault.get(), QStringLiteral("tom"));
    ASSERT_TRUE(node);
    // The dialog type is given explicitly, because it can't be deduced from a lambda passed for a
    // std::function.
    throughDialog<UserPropDlg>(
        node, fields, goTo, [](ItemPropDlg &d, const Field &f) { f.set(d); }, true);
    // The save must be silent. A message would mean that some part of it was questioned or
    // refused, even if the dialog closed.
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
    // The same node opened again.
    expectShown<UserPropDlg>(node, fields, goTo, "reopened");
    // The node was made on the old connection, so it is given up before that connection is
    // replaced.
    node->mlRelease();

    // A restart: a new connection and a new node over the same vault.
    vault = connect();
    ASSERT_TRUE(vault);
    // Finding the user by "tom.r" already shows that the new login was stored; with the old one
    // the node would be null.
    node = userNode(vault.get(), QStringLiteral("tom.r"));
    ASSERT_TRUE(node);
    expectShown<UserPropDlg>(node, fields, goTo, "after a restart");
    node->mlRelease();
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
}

// Follows the same three passes as the user test. It differs in what opening costs: each opening
// of a group dialog shows one message, which needs an answer queued ahead of it.
TEST_P(DialogRoundTrip, EveryFieldOfTheGroupDialogComesBackAfterReopeningAndARestart)
{
    QList<Field> fields;
    fields.append({0, QStringLiteral("group name"),
                   [](ItemPropDlg &d) { typeInto(&d, 4001, QStringLiteral("Reviewers Team")); },
                   [](ItemPropDlg &d) { return boxText(&d, 4001); }, QStringLiteral("Reviewers Team")});
    fields.append({0, QStringLiteral("description"),
                   [](ItemPropDlg &d) { typeInto(&d, 4004, QStringLiteral("Checks drawings\nbefore release")); },
                   [](ItemPropDlg &d) { return boxText(&d, 4004); },
                   QStringLiteral("Checks drawings\nbefore release")});
    // The seed leaves this box unchecked, so one click must end at Qt::Checked. The state is
    // compared as a number in text form.
    fields.append({0, QStringLiteral("new users added automatically"),
                   [](ItemPropDlg &d) { static_cast<GroupPropDlg &>(d).autoAddBox()->click(); },
                   [](ItemPropDlg &d) { return number(static_cast<GroupPropDlg &>(d).autoAddBox()->checkState()); },
                   number(Qt::Checked)});
    fields.append({1, QStringLiteral("members"),
                   [this](ItemPropDlg &d) {
                       prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &a) {
                           auto &add = static_cast<AddMemberDlg &>(a);
                           for (GroupMemberRow *row : add.candidates()) {
                               // Members of a group are users, so here m_login is a login. Two are
                               // picked in one go, to cover more than one added row.
                               if (row->m_login == QLatin1String("tom") || row->m_login == QLatin1String("sue")) {
                                   EXPECT_TRUE(clickRow(add.list(), row));
                               }
                           }
                           findControlAs<QPushButton>(&a, 1)->click();
                       });
                       findControlAs<QPushButton>(&d, 4009)->click();
                   },
                   [](ItemPropDlg &d) {
                       QStringList shown;
                       for (GroupMemberRow *row : static_cast<GroupPropDlg &>(d).members())
                           if (row->miGetCheck(0) != 0)
                               shown.append(row->m_login);
                       // Sorted so that the result does not depend on the order of the rows: tom
                       // is seeded before sue, yet the text is "sue,tom".
                       shown.sort();
                       return shown.join(u',');
                   },
                   QStringLiteral("sue,tom")});
    fields += sharedFields();

    const auto goTo = [](GroupPropDlg &d, int pageId) { return groupPage(d, pageId); };
    // Without an archive server each opening says so once and goes on.
    const QStringList noServer {QStringLiteral("Failed to contact archive server.\nAn unspecified error occurred.")};
    // One answer per opening: the message appears while the dialog is being opened, before any
    // field callback can run.
    prompter->pushAnswer(IDOK);
    AdminNode *node = groupNode(vault.get(), QStringLiteral("Reviewers"));
    ASSERT_TRUE(node);
    throughDialog<GroupPropDlg>(
        node, fields, goTo, [](ItemPropDlg &d, const Field &f) { f.set(d); }, true);
    // Comparing the whole list covers two things: the message came once, and pressing OK added no
    // other.
    EXPECT_EQ(messages(*prompter), noServer);
    // The record is emptied and a new answer queued for the second opening; the one queued earlier
    // has been used up.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    expectShown<GroupPropDlg>(node, fields, goTo, "reopened");
    node->mlRelease();

    vault = connect();
    ASSERT_TRUE(vault);
    // The group is looked up by its new name, so a rename that was not stored fails here, before
    // any page is read.
    node = groupNode(vault.get(), QStringLiteral("Reviewers Team"));
    ASSERT_TRUE(node);
    // Drops the message of the reopened pass, so that the comparison at the end counts this last
    // opening alone.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    expectShown<GroupPropDlg>(node, fields, goTo, "after a restart");
    node->mlRelease();
    EXPECT_EQ(messages(*prompter), noServer);
}

// Two programs on one vault, each with its tree: the second program's
// dialog is open while the first saves the same object through its own
// dialog. The second's OK asks before it overwrites that save (naming who
// and when); No saves nothing and keeps the dialog with its edits, Yes
// overwrites. A dialog opened after the save asks nothing.
struct TwoProgramsCase
{
    // Shown by SCOPED_TRACE with each failure, so that a message from the shared loop body tells
    // which case it belongs to.
    const char *name;
    // Decides which kind of node is made, and whether an answer to the archive server message is
    // queued before an opening.
    bool group;
    QString object; // login or group name
    std::function<void(ItemPropDlg &)> firstEdit; // the first program's change
    std::function<void(ItemPropDlg &)> secondEdit; // the second program's change
    std::function<QString(ItemPropDlg &)> secondShown; // the second's edit as its dialog shows it
    QString secondValue;
    // The page holding box 4004 (full name, description), edited once more
    // after the saves.
    std::function<QWidget *(ItemPropDlg &)> namePage;
    // What the vault holds of the object, as read by a fresh connection.
    std::function<QString(SpUserMgr *)> stored;
    // Texts in the form that `stored` answers: what the vault must hold once the first program has
    // saved, and again once the second has answered Yes.
    QString afterFirst, afterYes;
};

// The dialogs are nested: the first program's opens and closes inside the callback of the
// second's. So the second dialog has read the object before the first save, which is the situation
// the question is meant for.
TEST_P(DialogRoundTrip, TwoProgramsSavingOneUserOrGroupAskBeforeOverwriting)
{
    const auto userText = [](SpUserMgr *users) {
        Lst<SpUmUser *> found;
        EXPECT_EQ(users->mhGetUsers(found, true, 0, QStringLiteral("ada"), 0, 0), S_OK);
        QString out = found.IsEmpty() ? QStringLiteral("<no ada>")
                                      : QStringLiteral("%1|%2").arg(QString(found.GetHead()->moGetFullName()),
                                                                    QString(found.GetHead()->moGetEmail()));
        // The references are dropped after the text has been built from the first user.
        for (SpUmUser *u : found)
            u->Release();
        return out;
    };
    // Answers "description|members". The seeded group has no description and one member, so it
    // starts as "|ada"; removing her leaves "|".
    const auto groupText = [](SpUserMgr *users) {
        Lst<SpUmUserGroup *> found;
        EXPECT_EQ(users->mhGetGroups(found, 0, QStringLiteral("Designers \u00fc"), 0, 0), S_OK);
        QString out = QStringLiteral("<no group>");
        if (!found.IsEmpty()) {
            QStringList members;
            for (const SpUmUserGroup::Member &m : found.GetHead()->moGetMembers())
                members.append(m.moLogin);
            // Sorted, so the text does not depend on the order in which members are stored.
            members.sort();
            out = QStringLiteral("%1|%2").arg(QString(found.GetHead()->moGetDescription()), members.join(u','));
        }
        for (SpUmUserGroup *g : found)
            g->Release();
        return out;
    };
    // Null when the login is not among the members; the caller asserts on it before selecting the
    // row.
    const auto memberRow = [](ItemPropDlg &d, const QString &login) -> GroupMemberRow * {
        for (GroupMemberRow *row : static_cast<GroupPropDlg &>(d).members())
            if (row->m_login == login)
                return row;
        return nullptr;
    };
    // In the user case Yes brings back "Ada King": the second dialog still held the name it had
    // read and writes it along with its new email. In the group case the removal survives, since
    // that dialog changed the description and no membership.
    const TwoProgramsCase cases[] = {
        {"user", false, QStringLiteral("ada"),
         [](ItemPropDlg &d) { typeInto(general(d), 4004, QStringLiteral("Ada A-edit")); },
         [](ItemPropDlg &d) { typeInto(general(d), 4022, QStringLiteral("ada.b@example.com")); },
         [](ItemPropDlg &d) { return boxText(general(d), 4022); }, QStringLiteral("ada.b@example.com"),
         [](ItemPropDlg &d) { return general(d); }, userText, QStringLiteral("Ada A-edit|ada@example.com"),
         QStringLiteral("Ada King|ada.b@example.com")},
        {"group", true, QStringLiteral("Designers \u00fc"),
         [memberRow](ItemPropDlg &d) {
             // Slot 1 is the members page and must be shown before its list is used. Button 4010
             // works on the selection, so the row is selected first.
             ASSERT_TRUE(static_cast<GroupPropDlg &>(d).mbGoToSlot(1));
             GroupMemberRow *ada = memberRow(d, QStringLiteral("ada"));
             ASSERT_TRUE(ada);
             VListCtrl *list = static_cast<GroupPropDlg &>(d).memberList();
             list->selectItem(list->miGetItemIndex(ada), false);
             findControlAs<QPushButton>(&d, 4010)->click();
         },
         [](ItemPropDlg &d) {
             ASSERT_TRUE(static_cast<GroupPropDlg &>(d).mbGoToSlot(0));
             typeInto(&d, 4004, QStringLiteral("B's description"));
         },
         [](ItemPropDlg &d) { return boxText(&d, 4004); }, QStringLiteral("B's description"),
         [](ItemPropDlg &d) -> QWidget * {
             // Goes to the first page before handing out the dialog, so that box 4004 is looked
             // for with the description's page shown.
             EXPECT_TRUE(static_cast<GroupPropDlg &>(d).mbGoToSlot(0));
             return &d;
         },
         // The members the second dialog left as read follow the vault: ada
         // stays out.
         groupText, QStringLiteral("|"), QStringLiteral("B's description|")},
    };
    for (const TwoProgramsCase &c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<VaultInfo> second = connect();
        ASSERT_TRUE(second);
        // The same object is opened through two connections, so each program has a node of its own
        // and does not see the other's.
        const auto nodeOn = [&](VaultInfo *on) { return c.group ? groupNode(on, c.object) : userNode(on, c.object); };
        // Without an archive server a group dialog says so as it opens.
        const auto opening = [&] {
            if (c.group)
                prompter->pushAnswer(IDOK);
        };
        AdminNode *nodeA = nodeOn(vault.get());
        AdminNode *nodeB = nodeOn(second.get());
        ASSERT_TRUE(nodeA && nodeB);
        // Kept for the comparison after Yes, where the stored text must differ from this one.
        const QString before = c.stored(users(vault.get()));
        bool ranB = false;
        // Queued for the second program's dialog. The first program's own opening, inside the
        // callback, queues its answer separately.
        opening();
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &shownB) {
            auto &b = dynamic_cast<ItemPropDlg &>(shownB);
            ranB = true;
            // The first program saves the object through its own dialog.
            opening();
            prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &shownA) {
                c.firstEdit(dynamic_cast<ItemPropDlg &>(shownA));
                // Empties the record just before OK. What the opening said is dropped, and the
                // check below judges the save alone.
                prompter->clearRecords();
                findControlAs<QPushButton>(&shownA, 1)->click();
                EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
            });
            nodeA->meOnStdCmd(AdminNode::scOpen, nullptr);
            // Read over a new connection while the second dialog is still open, so it shows the
            // first program's save and nothing of the second's pending edit.
            const QString afterFirst = c.stored(users(connect().get()));
            EXPECT_EQ(afterFirst.toStdString(), c.afterFirst.toStdString());

            // The second program changes another field: OK asks; No saves
            // nothing and keeps the dialog with its edit.
            c.secondEdit(b);
            prompter->clearRecords();
            // No is answered first, so the same dialog can be pressed a second time with its edit
            // still in place.
            prompter->pushAnswer(IDNO);
            findControlAs<QPushButton>(&shownB, 1)->click();
            const QStringList asked = messages(*prompter);
            // Fatal because the next lines take the first message, which an empty list does not
            // have.
            ASSERT_EQ(asked.size(), 1) << asked.join(u'|').toStdString();
            EXPECT_TRUE(asked.front().contains(QStringLiteral("\"%1\" was saved by another program").arg(c.object)))
                << asked.front().toStdString();
            EXPECT_TRUE(asked.front().contains(QStringLiteral("last by Admin on "))) << asked.front().toStdString();
            // Not accepted means the dialog did not close. The two checks after it look at both
            // sides of No: the vault still holds the first save, and the box still holds the
            // second edit.
            EXPECT_NE(shownB.result(), QDialog::Accepted);
            EXPECT_EQ(c.stored(users(connect().get())).toStdString(), c.afterFirst.toStdString());
            EXPECT_EQ(c.secondShown(b).toStdString(), c.secondValue.toStdString());

            // Asked again, Yes: the second program's dialog overwrites.
            prompter->clearRecords();
            prompter->pushAnswer(IDYES);
            findControlAs<QPushButton>(&shownB, 1)->click();
            // The question comes again on the second press: the earlier No has not been remembered
            // as an answer.
            EXPECT_EQ(messages(*prompter).size(), 1);
            EXPECT_EQ(shownB.result(), QDialog::Accepted);
        });
        nodeB->meOnStdCmd(AdminNode::scOpen, nullptr);
        EXPECT_TRUE(ranB);
        EXPECT_NE(before.toStdString(), c.afterYes.toStdString());
        EXPECT_EQ(c.stored(users(connect().get())).toStdString(), c.afterYes.toStdString());

        // Opened after those saves, a dialog of either program asks nothing.
        int round = 0;
        // The order A, B, A makes each opening follow a save by the other program, the first one
        // following B's overwrite. The nodes are reused from before, so a dialog has to read the
        // object afresh to stay silent.
        for (AdminNode *node : {nodeA, nodeB, nodeA}) {
            // A new text each round, "Round 1" to "Round 3", so that every OK has a real change to
            // save.
            const QString typed = QStringLiteral("Round %1").arg(++round);
            prompter->clearRecords();
            opening();
            prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &shown) {
                typeInto(c.namePage(dynamic_cast<ItemPropDlg &>(shown)), 4004, typed);
                findControlAs<QPushButton>(&shown, 1)->click();
                EXPECT_EQ(shown.result(), QDialog::Accepted);
            });
            node->meOnStdCmd(AdminNode::scOpen, nullptr);
            // Searches for the question's wording and does not demand an empty record, because a
            // group's opening leaves the archive server message there.
            for (const QString &m : messages(*prompter))
                EXPECT_FALSE(m.contains(QStringLiteral("another program"))) << m.toStdString();
            // The bar closes the first half, so the whole name or description must match; what
            // follows the bar is not judged here.
            EXPECT_TRUE(c.stored(users(connect().get())).startsWith(typed + QLatin1Char('|')))
                << c.stored(users(connect().get())).toStdString();
        }
        nodeA->mlRelease();
        nodeB->mlRelease();
    }
}

// A user's settings are written by the Settings command without a history
// row: the user dialog of a second program, opened before, writes only the
// settings it changed, so its OK keeps the first program's setting and asks
// nothing.
TEST_P(DialogRoundTrip, AUserDialogKeepsSettingsAnotherProgramSaved)
{
    RefPtr<VaultInfo> second = connect();
    ASSERT_TRUE(second);
    AdminNode *nodeB = userNode(second.get(), QStringLiteral("ada"));
    ASSERT_TRUE(nodeB);
    long adaId = 0;
    // The id is needed because the settings calls take user ids, while the dialog is opened from a
    // node found by login.
    ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>()->mhGetUserID(QStringLiteral("ada"), adaId), S_OK);
    const int var = 7;
    bool ran = false;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &b) {
        ran = true;
        // The first program's Settings command stores one value.
        ShowSettingsData settings;
        // Runs on the first connection while the second program's dialog is already open. The
        // settings are loaded before one value is changed, and then saved for ada alone.
        ASSERT_TRUE(settings.mbLoad(nullptr, vault->mpoGetSpMgr(1), 2, {adaId}));
        settings.mvSetVal(var, QStringLiteral("from A"));
        ASSERT_TRUE(settings.mbSave(nullptr, vault->mpoGetSpMgr(1), {adaId}, 2, QStringLiteral("Demo")));
        // An unrelated field is edited so that OK has something to write; the email is checked at
        // the end to show that this save took place.
        typeInto(general(static_cast<ItemPropDlg &>(b)), 4022, QStringLiteral("ada.b@example.com"));
        prompter->clearRecords();
        findControlAs<QPushButton>(&b, 1)->click();
        EXPECT_EQ(b.result(), QDialog::Accepted);
        EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
    });
    nodeB->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_TRUE(ran);
    nodeB->mlRelease();
    // Neither program's connection is used for the final look, so the values can't come from what
    // one of them holds in memory.
    RefPtr<VaultInfo> fresh = connect();
    SpSettingsData stored;
    ASSERT_EQ(fresh->mpoGetSpMgr(1)->mpoGetSp<SpSettings>()->mhGetUserSettings(adaId, stored, false), S_OK);
    // Had the dialog written back the settings it read on opening, the value saved in the meantime
    // would be lost here.
    EXPECT_EQ(QString(stored.moGetVar(var)), QStringLiteral("from A"));
    Lst<SpUmUser *> found;
    ASSERT_EQ(users(fresh.get())->mhGetUsers(found, true, 0, QStringLiteral("ada"), 0, 0), S_OK);
    ASSERT_EQ(found.GetCount(), 1);
    EXPECT_EQ(QString(found.GetHead()->moGetEmail()), QStringLiteral("ada.b@example.com"));
    for (SpUmUser *u : found)
        u->Release();
}

// Memberships belong to a user and a group at once: the user dialog and the
// group dialog each write only the memberships they changed. A second
// program's group dialog, opened before the first removed ada through ada's
// user dialog, keeps her out; its user dialog of ada, opened before the first
// added her to "Reviewers" through the group dialog, keeps her in. Neither
// asks (each object's own history has no save in between).
TEST_P(DialogRoundTrip, MembershipsChangedThroughTheOtherDialogStay)
{
    RefPtr<VaultInfo> second = connect();
    ASSERT_TRUE(second);
    // Opens a connection for each call, so it may be used in the middle of nested dialogs and
    // still answers what is stored at that moment. The names are sorted to make the comparison
    // independent of their order.
    const auto membershipsOfAda = [this] {
        RefPtr<VaultInfo> fresh = connect();
        Lst<SpUmUser *> found;
        EXPECT_EQ(users(fresh.get())->mhGetUsers(found, true, 0, QStringLiteral("ada"), 0, 0), S_OK);
        QStringList out;
        if (found.GetCount() == 1)
            for (const SpUmUser::MemberOf &m : found.GetHead()->moGetMemberships())
                out << m.moGroupName;
        for (SpUmUser *u : found)
            u->Release();
        out.sort();
        return out;
    };
    // Checked first with a name in the list, so the empty answers expected later stand for a
    // removal.
    ASSERT_EQ(membershipsOfAda(), QStringList {QStringLiteral("Designers \u00fc")});

    // The group dialog of the second program; the first removes ada from the
    // group on the Groups page of her dialog.
    AdminNode *groupB = groupNode(second.get(), QStringLiteral("Designers \u00fc"));
    // The two nodes are on different connections: the group on the second program's, ada on the
    // first's.
    AdminNode *adaA = userNode(vault.get(), QStringLiteral("ada"));
    ASSERT_TRUE(groupB && adaA);
    bool ran = false;
    // One answer is enough for this half: a single group dialog is opened, and the user dialog
    // shows no such message.
    prompter->pushAnswer(IDOK); // no archive server
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &b) {
        ran = true;
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &a) {
            auto &user = static_cast<UserPropDlg &>(a);
            ASSERT_TRUE(userPage(user, 1));
            GroupMemberRow *row = nullptr;
            for (GroupMemberRow *r : user.memberships())
                if (r->m_login == QStringLiteral("Designers \u00fc"))
                    row = r;
            ASSERT_TRUE(row);
            // The row is selected before 4010 removes it; the removal reaches the vault with the
            // OK that follows.
            user.membershipList()->selectItem(user.membershipList()->miGetItemIndex(row), false);
            findControlAs<QPushButton>(&a, 4010)->click();
            findControlAs<QPushButton>(&a, 1)->click();
            EXPECT_EQ(a.result(), QDialog::Accepted);
        });
        adaA->meOnStdCmd(AdminNode::scOpen, nullptr);
        // Looked at before the second program saves, so a later empty answer is known to start
        // from a removal that was stored.
        EXPECT_TRUE(membershipsOfAda().isEmpty());
        prompter->clearRecords();
        // Changing the description gives the group dialog a save of its own, during which it could
        // write back the membership it read on opening.
        typeInto(&b, 4004, QStringLiteral("Designers of parts"));
        findControlAs<QPushButton>(&b, 1)->click();
        EXPECT_EQ(b.result(), QDialog::Accepted);
        EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
    });
    groupB->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_TRUE(ran);
    // The same question after the group dialog's save: ada is still out, although that dialog had
    // listed her as a member.
    EXPECT_TRUE(membershipsOfAda().isEmpty());

    // The user dialog of the second program; the first adds ada to
    // "Reviewers" on that group's Members page.
    AdminNode *adaB = userNode(second.get(), QStringLiteral("ada"));
    // The roles are swapped: now the second program holds the user dialog and the first changes
    // the group. Ada is in no group at this point.
    AdminNode *reviewersA = groupNode(vault.get(), QStringLiteral("Reviewers"));
    ASSERT_TRUE(adaB && reviewersA);
    // Reset because the flag is still true from the first half and would hide a dialog that never
    // opened.
    ran = false;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &b) {
        ran = true;
        // Queued inside the callback, since here the group dialog is the inner one and its message
        // comes after the user dialog has opened.
        prompter->pushAnswer(IDOK); // no archive server
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &a) {
            ASSERT_TRUE(static_cast<GroupPropDlg &>(a).mbGoToSlot(1));
            // A third dialog inside the other two; its answer is queued before the click on 4009
            // that opens it.
            prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &add) {
                for (GroupMemberRow *row : static_cast<AddMemberDlg &>(add).candidates())
                    if (row->m_login == QLatin1String("ada")) {
                        EXPECT_TRUE(clickRow(static_cast<AddMemberDlg &>(add).list(), row));
                    }
                findControlAs<QPushButton>(&add, 1)->click();
            });
            findControlAs<QPushButton>(&a, 4009)->click();
            // The add dialog only changes the list of the open group dialog; this OK stores it.
            findControlAs<QPushButton>(&a, 1)->click();
            EXPECT_EQ(a.result(), QDialog::Accepted);
        });
        reviewersA->meOnStdCmd(AdminNode::scOpen, nullptr);
        EXPECT_EQ(membershipsOfAda(), QStringList {QStringLiteral("Reviewers")});
        prompter->clearRecords();
        typeInto(general(static_cast<ItemPropDlg &>(b)), 4022, QStringLiteral("ada.b@example.com"));
        findControlAs<QPushButton>(&b, 1)->click();
        EXPECT_EQ(b.result(), QDialog::Accepted);
        EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
    });
    adaB->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_TRUE(ran);
    // The user dialog had read ada without any group. Its save of the email must not carry that
    // empty list into the vault.
    EXPECT_EQ(membershipsOfAda(), QStringList {QStringLiteral("Reviewers")});
    // All four nodes are kept until both halves are done and released while their connections are
    // still held.
    for (AdminNode *node : {groupB, adaA, adaB, reviewersA})
        node->mlRelease();
}

// Each test of the suite runs once per value, SQLite first.
INSTANTIATE_TEST_SUITE_P(Backends, DialogRoundTrip, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names and requires them to be distinct. They end the test's full
                             // name and can be used to filter by database.
                             return info.param ? std::string("PostgreSQL") : std::string("SQLite");
                         });

} // namespace
} // namespace roundtriptest
