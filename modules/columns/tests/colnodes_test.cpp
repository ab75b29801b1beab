// The column-set module over the shared vault fixture: both roots and the
// groups of kinds with the sets they list, names, icons and the permission
// the shell checks, deleting a set, a failing read, the history window, and
// a screenshot of the branch.

#include "modules/columns/shared/colnodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QDialog>
#include <QDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;
using namespace pillaret;

namespace {

// Gives each test a vault with the module loaded. Sets go in through the vault's own column
// manager, and nodes come out either from the host, as roots, or from another node, as children.
// Node lists obtained here hold references, which the test hands back with release.
class ColumnsVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        // GoogleTest runs this once for a whole suite. Calling it here repeats it before every
        // test, which matters because the tests alter the vault and one of them drops a table.
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        useModule(QStringLiteral("Pillaret"));
    }

    // The set lives on the stack and the list only points to it during the call. The manager
    // writes the new id into that object, so the id is read afterwards. EXPECT is used because
    // ASSERT cannot return from a function that has a result.
    long addSet(VaultInfo *vault, const QString &name, int kind)
    {
        ColumnSet set;
        set.moName = name;
        set.meKind = kind;
        Lst<ColumnSet *> sets;
        sets.AddTail(&set);
        EXPECT_EQ(columnsOf(vault)->mhUpdateColumnSets(sets, {}, long(vault->m_userId), false), S_OK);
        return set.mlID;
    }
    static QList<AdminNode *> children(AdminNode *node)
    {
        QList<AdminNode *> out;
        node->mvGetChildren(out);
        return out;
    }
    static QStringList names(const QList<AdminNode *> &nodes, AdminNode::NameType type = AdminNode::ntTreeText)
    {
        QStringList out;
        for (AdminNode *n : nodes)
            out << n->moGetName(type);
        return out;
    }
    // Gives back one reference for each node and empties the list, so that no pointer is left that
    // could be used or released again.
    static void release(QList<AdminNode *> &nodes)
    {
        for (AdminNode *n : nodes)
            n->mlRelease();
        nodes.clear();
    }
    // The vault's nodes as the shell gets them from the module.
    QList<AdminNode *> roots(VaultInfo *vault)
    {
        QList<AdminNode *> nodes;
        host->mvGetVaultNodes(vault, nodes);
        return nodes;
    }
};

} // namespace

// Checks the fixed part of the tree, which must be there before any set exists. Nothing but the
// sets themselves depends on the database content.
TEST_F(ColumnsVault, AVaultWithoutSetsShowsBothRootsAndEmptyGroups)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // Login may have left records. They are cleared so that the check at the end covers only what
    // reading the tree has shown.
    prompter->clearRecords();
    QList<AdminNode *> top = roots(vault);
    ASSERT_EQ(names(top), (QStringList {QStringLiteral("Bills of Material"), QStringLiteral("Columns")}));
    for (AdminNode *n : top) {
        EXPECT_EQ(n->moGetClassID(), CLSID_ColumnsNode);
        EXPECT_TRUE(n->mbHasChildren());
        EXPECT_FALSE(n->mhGetIcon(AdminNode::itTree).isNull());
    }
    // This root lists its sets directly, without groups in between, so it is empty in a vault
    // without sets.
    QList<AdminNode *> boms = children(top[0]);
    EXPECT_TRUE(boms.isEmpty());
    QList<AdminNode *> groups = children(top[1]);
    EXPECT_EQ(names(groups),
              (QStringList {QStringLiteral("File Details Columns"), QStringLiteral("File List Columns"),
                            QStringLiteral("File Operations Columns"), QStringLiteral("Quick Search Result Columns"),
                            QStringLiteral("Search Result Columns")}));
    QList<AdminNode *> details = children(groups[0]);
    EXPECT_EQ(names(details), (QStringList {QStringLiteral("Contains"), QStringLiteral("Where Used")}));
    QList<AdminNode *> operations = children(groups[2]);
    EXPECT_EQ(names(operations),
              (QStringList {QStringLiteral("Change State"), QStringLiteral("Check In"), QStringLiteral("Check Out"),
                            QStringLiteral("Get"), QStringLiteral("Undo Check out")}));
    for (QList<AdminNode *> *level : {&groups, &details, &operations}) {
        for (AdminNode *g : *level) {
            EXPECT_EQ(g->moGetClassID(), CLSID_ColumnTypeNode);
            EXPECT_FALSE(g->mhGetIcon(AdminNode::itTree).isNull()) << g->moGetName(AdminNode::ntTreeText).toStdString();
            auto *type = static_cast<ColumnTypeNode *>(g);
            // A container holds further groups, not sets, so its children are not expected to be
            // empty. File Details and File Operations are the ones whose children are read above.
            if (type->mbIsContainer())
                continue;
            QList<AdminNode *> sets = children(g);
            EXPECT_TRUE(sets.isEmpty());
        }
    }
    EXPECT_TRUE(prompter->records().isEmpty());
    // The lists are released from the deepest level upwards, so parents go after their children.
    release(operations);
    release(details);
    release(groups);
    release(top);
}

// Adds sets of twelve kinds and looks for each one where it belongs. "Quick vars" and "Visual", of
// kinds 7 and 15, are stored like the others but are expected in no list.
TEST_F(ColumnsVault, EachGroupListsItsKindAndVariableListsAppearNowhere)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    struct Set
    {
        const char *name;
        int kind;
    } const sets[] = {{"Files", 0},    {"Search", 1},      {"BOM", 2},   {"Cut list", 3},
                      {"Weldment", 4}, {"Items", 5},       {"Quick", 6}, {"Quick vars", 7},
                      {"Contains", 8}, {"Get dialog", 10}, {"Undo", 14}, {"Visual", 15}};
    std::map<QString, long> ids;
    for (const Set &s : sets)
        ids[QString::fromLatin1(s.name)] = addSet(vault, QString::fromLatin1(s.name), s.kind);

    ColumnsNode bomRoot(vault, ColumnsNode::roleBillsOfMaterial);
    // The node is on the stack and takes a reference that is never given back, so that balanced
    // calls by others cannot bring its count to zero.
    bomRoot.mlAddRef();
    QList<AdminNode *> boms = children(&bomRoot);
    // The order is not alphabetical, as Weldment comes before Items. It follows the kinds 2, 3, 4
    // and 5, which is also the order in which the sets were added.
    EXPECT_EQ(names(boms),
              (QStringList {QStringLiteral("BOM"), QStringLiteral("Cut list"), QStringLiteral("Weldment"),
                            QStringLiteral("Items")}));
    std::vector<int> icons;
    for (AdminNode *n : boms) {
        icons.push_back(int(n->meGetIcon(AdminNode::itTree)));
        EXPECT_EQ(n->moGetClassID(), CLSID_ColNode);
        EXPECT_FALSE(n->mbHasChildren());
        // The key is the database id as decimal text, compared with the id kept when the set was
        // added.
        EXPECT_EQ(n->moGetName(AdminNode::ntKey), QString::number(ids[n->moGetName(AdminNode::ntTreeText)]));
    }
    // The icon depends on the kind: 2 and 4 share 478, while 3 has 280 and 5 has 484.
    EXPECT_EQ(icons, (std::vector<int> {478, 280, 478, 484}));

    // These numbers are column types and not kinds. Kind 6 is type 5, and kinds 8, 10 and 14 are
    // types 6, 8 and 12. Types 7 and 9 stand for kinds 9 and 11, of which no set was added, so
    // their lists must be empty.
    struct Group
    {
        int type;
        QStringList sets;
    } const groups[] = {
        {0, {QStringLiteral("Files")}},
        {1, {QStringLiteral("Search")}},
        {5, {QStringLiteral("Quick")}},
        {6, {QStringLiteral("Contains")}},
        {7, {}},
        {8, {QStringLiteral("Get dialog")}},
        {9, {}},
        {12, {QStringLiteral("Undo")}},
    };
    for (const Group &g : groups) {
        ColumnTypeNode node(vault, g.type);
        node.mlAddRef();
        QList<AdminNode *> kids = children(&node);
        EXPECT_EQ(names(kids), g.sets) << g.type;
        for (AdminNode *k : kids)
            EXPECT_EQ(int(k->meGetIcon(AdminNode::itTree)), 378);
        // The group node ends with this pass of the loop, so its children are released before
        // that.
        release(kids);
    }
    release(boms);
}

// The same three kinds of node are asked twice, without and with the right, so the outcome can
// only come from the rights list.
TEST_F(ColumnsVault, TheShellRefusesUsersWithoutTheColumnsRight)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addSet(vault, QStringLiteral("Files"), 0);
    ColumnsNode root(vault, ColumnsNode::roleColumns);
    ColumnTypeNode group(vault, 0);
    // A node without a set is enough here, because the permission must not depend on which set it
    // shows.
    ColNode set(vault, nullptr);
    root.mlAddRef();
    group.mlAddRef();
    set.mlAddRef();
    // The list belongs to the vault object, so a copy is kept and put back at the end.
    const Lst<std::uint32_t> saved = vault->m_rights;
    for (bool granted : {false, true}) {
        vault->m_rights.RemoveAll();
        // Another right is present in both passes. Without the columns right the user is therefore
        // refused although the list is not empty.
        vault->m_rights.AddTail(1);
        if (granted)
            vault->m_rights.AddTail(kRightColumns);
        for (AdminNode *n : std::initializer_list<AdminNode *> {&root, &group, &set}) {
            EXPECT_EQ(std::uint32_t(n->meGetSysPerm()), kRightColumns);
            EXPECT_EQ(n->mbIsDenied(*vault), !granted);
        }
    }
    vault->m_rights = saved;
}

// Goes through one node's life: the menu, a refused delete, a confirmed one, and a further delete
// of a set that no longer exists.
TEST_F(ColumnsVault, DeleteAsksThenDeletesAndShowsAFailure)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addSet(vault, QStringLiteral("Old list"), 0);
    ColumnTypeNode group(vault, 0);
    group.mlAddRef();
    QList<AdminNode *> kids = children(&group);
    ASSERT_EQ(kids.size(), 1);
    auto *node = static_cast<ColNode *>(kids[0]);
    QStringList texts;
    for (const MenuItem &item : node->moMenuItems())
        texts << item.text;
    EXPECT_EQ(texts, QStringList({QStringLiteral("Open..."), QStringLiteral("Export"), QStringLiteral("Delete...")}));
    EXPECT_TRUE(node->moMenuItems().first().isDefault);
    // Export only returns a code; carrying it out is left to the caller.
    EXPECT_EQ(node->meOnCommand(nullptr, ColNode::cmdExport, nullptr), AdminNode::cmcExport);

    prompter->clearRecords();
    // Answers are queued before the command that asks for them, since the question is answered
    // while the command runs.
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(node->meOnCommand(nullptr, ColNode::cmdDelete, nullptr), AdminNode::cmcNone);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().text,
              QStringLiteral("Are you sure you want to erase the column set 'Old list'?"));
    // The low four bits of a message box style hold its buttons, so other style bits do not
    // disturb the comparison.
    EXPECT_EQ(prompter->records().first().style & 0xF, std::uint32_t(MB_YESNO));
    QList<AdminNode *> still = children(&group);
    // The children are read again from the vault, which shows that answering No left the stored
    // set alone.
    EXPECT_EQ(still.size(), 1);
    release(still);

    prompter->pushAnswer(IDYES);
    // This code, unlike the one after No, tells the caller that the set is gone.
    EXPECT_EQ(node->meOnCommand(nullptr, ColNode::cmdDelete, nullptr), AdminNode::cmcDeleted);
    QList<AdminNode *> gone = children(&group);
    EXPECT_TRUE(gone.isEmpty());

    // The set is gone already: the failure is shown and nothing is reloaded.
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    // Two boxes are expected this time: the question, answered with Yes, and then the error,
    // closed with OK.
    prompter->pushAnswer(IDOK);
    // The node can still be used after its set was deleted, because the list from the first read
    // holds a reference to it until the end of the test. The set name replaces %s in the question.
    EXPECT_EQ(node->meDelete(nullptr, QStringLiteral("Erase %s?")), AdminNode::cmcNone);
    ASSERT_EQ(prompter->records().size(), 2);
    EXPECT_EQ(prompter->records()[0].text, QStringLiteral("Erase Old list?"));
    // This mask picks the icon bits of the style, which show that the second box is an error.
    EXPECT_EQ(prompter->records()[1].style & 0xF0, std::uint32_t(MB_ICONERROR));
    release(kids);
}

TEST_F(ColumnsVault, AFailingReadShowsTheErrorAndNoSets)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    querion::Location loc;
    ASSERT_TRUE(querion::parseServer(vault->m_databaseServer, loc));
    std::unique_ptr<querion::Db> db;
    // A separate connection to the vault's database is opened, so the table can be removed behind
    // the back of the module.
    ASSERT_EQ(querion::openDatabase(loc, vault->m_databaseName, false, db), S_OK);
    // The login is already done at this point. Only the reading of the sets, which comes next,
    // meets the missing table.
    ASSERT_EQ(db->exec("DROP TABLE column_sets"), S_OK);
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    ColumnsNode bomRoot(vault, ColumnsNode::roleBillsOfMaterial);
    bomRoot.mlAddRef();
    QList<AdminNode *> kids = children(&bomRoot);
    EXPECT_TRUE(kids.isEmpty());
    // The user gets one error, and the root simply stays without children.
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().style & 0xF0, std::uint32_t(MB_ICONERROR));
}

TEST_F(ColumnsVault, HistoryOpensTheHistoryWindowOnlyWhenItsLibraryIsThere)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addSet(vault, QStringLiteral("Files"), 0);
    ColumnsNode root(vault, ColumnsNode::roleColumns);
    root.mlAddRef();
    ASSERT_EQ(root.moMenuItems().size(), 3);
    EXPECT_EQ(root.moMenuItems().last().command, int(ColumnsNode::cmdHistory));

    prompter->clearRecords();
    // The window is modal, so its answer must be queued first for the command to return.
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(root.meOnCommand(nullptr, ColumnsNode::cmdHistory, nullptr), AdminNode::cmcNone);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().kind, alertpane::PromptRecord::Kind::Modal);
    // The record names the dialog that was opened, which proves that the right window came up and
    // not just some modal one.
    EXPECT_EQ(prompter->records().first().dialogName, QStringLiteral("ChroniclexDlg"));

    // An install folder without the history library: nothing is shown.
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    // The library is looked for in the install folder named by this value. Pointing it to an empty
    // folder makes the library unavailable without touching any file.
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), hs::test::freshDir(QStringLiteral("empty-install"))));
    prompter->clearRecords();
    EXPECT_EQ(root.meOnCommand(nullptr, ColumnsNode::cmdHistory, nullptr), AdminNode::cmcNone);
    // A missing library is passed over in silence: the command returns the same code as before,
    // and no error box appears.
    EXPECT_TRUE(prompter->records().isEmpty());
    // The value is stored outside the test's own objects, so it is set to the build's program
    // folder again for the tests that follow.
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), QStringLiteral(HS_BIN_DIR "/")));
}

// Draws the tree from real nodes in a plain tree widget. The picture is saved for people to look
// at and is not compared with an earlier one.
TEST_F(ColumnsVault, ScreenshotOfTheColumnSetBranches)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addSet(vault, QStringLiteral("Standard File List"), 0);
    addSet(vault, QStringLiteral("Search Results"), 1);
    addSet(vault, QStringLiteral("Assembly BOM"), 2);
    addSet(vault, QStringLiteral("Cut List"), 3);
    addSet(vault, QStringLiteral("Get Dialog"), 10);
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    auto *vaultItem = new QTreeWidgetItem(&tree, {vault->m_vaultName});
    QList<AdminNode *> held;
    // The lambda calls itself for each child, which needs a named std::function, since a lambda
    // cannot refer to its own auto variable. It goes down until a node reports no children.
    std::function<void(AdminNode *, QTreeWidgetItem *)> add = [&](AdminNode *node, QTreeWidgetItem *parent) {
        auto *item = new QTreeWidgetItem(parent, {node->moGetName(AdminNode::ntTreeText)});
        item->setIcon(0, node->mhGetIcon(AdminNode::itTree));
        if (!node->mbHasChildren())
            return;
        QList<AdminNode *> kids = children(node);
        // Children of all levels are collected in one list and kept until the picture is taken.
        held += kids;
        for (AdminNode *k : kids)
            add(k, item);
    };
    QList<AdminNode *> top = roots(vault);
    for (AdminNode *n : top)
        add(n, vaultItem);
    // Without this only the top item would be visible in the picture, as tree items start
    // collapsed.
    tree.expandAll();
    tree.resize(320, 560);
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    // Saving does not create folders, so the folder has to exist first. An existing one is no
    // error.
    QDir().mkpath(folder);
    EXPECT_TRUE(tree.grab().save(folder + QStringLiteral("/column-sets.png")));
    release(held);
    release(top);
}
