// The variable lists of the card-lists module over the shared vault
// fixture: "Quick Search Variable Lists" under "Lists" with a list made in
// the column-set editor, and an assembly-visualisation list whose members
// leave every other such list when it is saved.

#include "modules/definitions/picklore/listnodes.h"
#include "modules/definitions/picklore/varlists.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/helppress.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;
using namespace picklore;

namespace {

// The suite's set-up runs before each test, so lists and variables made by one do not count in the
// next. The static helpers go straight to the stores, both to prepare data and to read back what
// the editor saved.
class VariableLists : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
    static SpColumns *columns(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpColumns>(); }
    static long addVariable(VaultInfo *vault, const QString &name)
    {
        auto *vars = vault->mpoGetSpMgr(1)->mpoGetSp<SpUpdateVariableDefinition>();
        VarDefData def;
        def.moName = name;
        def.mlType = VariableType_Text;
        // The list holds a pointer to the local def, which is enough because it is used only
        // during the call.
        Lst<VarDefData *> defs;
        defs.AddTail(&def);
        EXPECT_EQ(vars->mhUpdateVariables(2, defs, Lst<long>(), nullptr), S_OK);
        long id = 0;
        VariableType type = VariableType_None;
        // The update call is not given a place to return the new id, so it is looked up by name.
        // If that fails, the expectation is recorded and the function goes on.
        EXPECT_EQ(vars->mhGetVariableID(SpStr(name), id, type), S_OK);
        return id;
    }
    static long addList(VaultInfo *vault, const QString &name, int kind, QList<long> users)
    {
        ColumnSet set;
        set.moName = name;
        set.meKind = kind;
        // A user is entered twice, in the id list and in the map of preferred flags, and the two
        // have to name the same users.
        for (long u : users) {
            set.moUserIDs.AddTail(u);
            set.moUserPreferred[std::int32_t(u)] = false;
        }
        Lst<ColumnSet *> sets;
        sets.AddTail(&set);
        EXPECT_EQ(columns(vault)->mhUpdateColumnSets(sets, {}, 2, false), S_OK);
        // The id is read after the store call, which fills it in for a new set.
        return set.mlID;
    }
    // Reads the set anew from the store, so a test sees what was saved and not what a node holds.
    // The result is null when the call fails or nothing has that id.
    static std::unique_ptr<ColumnSet> read(VaultInfo *vault, long id)
    {
        AutoLst<ColumnSet> out;
        if (FAILED(columns(vault)->mhGetColumnSets(out, id)) || out.IsEmpty())
            return nullptr;
        // RemoveHead takes the set out of the list, so that the returned pointer is its only owner
        // once the list is destroyed.
        return std::unique_ptr<ColumnSet>(out.RemoveHead());
    }
    static QStringList rowTexts(QDialog &dialog)
    {
        QStringList out;
        // If the control is not found, the loop condition ends at once and the result is empty, so
        // the calling test fails on its count instead of crashing.
        auto *list = findControlAs<QTreeWidget>(&dialog, 1048);
        for (int i = 0; list && i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0);
        return out;
    }
};

} // namespace

TEST_F(VariableLists, ANewQuickSearchListIsMadeInTheEditorAndShownUnderLists)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // Six variables are one more than a list may hold. When the Add button goes grey after five,
    // it is therefore the limit that did it and not a lack of unused variables.
    const QStringList names = {QStringLiteral("Alpha"), QStringLiteral("Beta"),    QStringLiteral("Gamma"),
                               QStringLiteral("Delta"), QStringLiteral("Epsilon"), QStringLiteral("Zeta")};
    for (const QString &n : names)
        addVariable(vault, n);
    // A set of another kind, which must not turn up under the variable lists.
    addList(vault, QStringLiteral("A column set"), 0, {});

    CardListRootNode root(vault);
    // The node lives on the stack, so this reference is never given back; the count then cannot
    // fall to zero through a balanced pair of calls elsewhere.
    root.mlAddRef();
    EXPECT_EQ(childNames(&root),
              QStringList({QStringLiteral("Card Lists"), QStringLiteral("Quick Search Variable Lists")}));
    QSearchVarListTreeNode node(vault);
    node.mlAddRef();
    EXPECT_TRUE(childNames(&node).isEmpty());
    EXPECT_EQ(node.meGetSysPerm(), SysRightBit(0x20000));

    prompter->clearRecords();
    // The callback is queued now and runs later, while the command below has the editor open. A
    // failed ASSERT inside it leaves only the callback, not the test.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        EXPECT_TRUE(dialog.windowTitle().startsWith(QStringLiteral("Customize Variables - New Variable List")));
        auto *add = findControlAs<QPushButton>(&dialog, 1167);
        ASSERT_TRUE(add);
        // Each new column takes the first variable no column uses.
        for (int i = 0; i < 5; ++i)
            add->click();
        // The rows are read once after five clicks; turning them into a set then shows that no
        // variable was taken twice.
        const QStringList made = rowTexts(dialog);
        EXPECT_EQ(made.size(), 5);
        EXPECT_FALSE(add->isEnabled()); // at most five variables
        EXPECT_EQ(QSet<QString>(made.begin(), made.end()).size(), 5);
        // A variable chosen twice is refused with a message.
        auto *variable = findControlAs<QComboBox>(&dialog, 1171);
        const QString first = rowTexts(dialog).first();
        // The answer must be waiting before the selection changes, because the refusal is shown
        // from within setCurrentIndex.
        prompter->pushAnswer(IDOK);
        variable->setCurrentIndex(variable->findText(first));
        EXPECT_EQ(messages(*prompter).last(),
                  QStringLiteral("The selected variable already exists.\nPlease select a different variable."));
        // Only Admin uses the list.
        auto *users = findControlAs<QListWidget>(&dialog, 1159);
        ASSERT_TRUE(users);
        // An exact match, so that a user whose name merely contains 'Admin' cannot be ticked by
        // mistake.
        const QList<QListWidgetItem *> admin = users->findItems(QStringLiteral("Admin"), Qt::MatchExactly);
        ASSERT_EQ(admin.size(), 1);
        admin.first()->setCheckState(Qt::Checked);
        findControlAs<QLineEdit>(&dialog, 1154)->setText(QStringLiteral("Quick vars"));
        // Presses the dialog's OK button, whose id is 1. The result is checked right after, as an
        // editor that refused the input would stay open without being accepted.
        findControlAs<QPushButton>(&dialog, 1)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    AdminNode *created = nullptr;
    // The editor opens and closes inside this call, so all the steps queued above are done when it
    // returns.
    EXPECT_EQ(node.meOnCommand(nullptr, QSearchVarListTreeNode::cmdNew, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->moGetName(AdminNode::ntTreeText), QStringLiteral("Quick vars"));
    EXPECT_EQ(created->moGetClassID(), CLSID_QSearchVarListNode);
    created->mlRelease();

    // The new list is the node's only child; the column set is not.
    QList<AdminNode *> kids;
    node.mvGetChildren(kids);
    ASSERT_EQ(kids.size(), 1);
    EXPECT_EQ(kids[0]->moGetName(AdminNode::ntTreeText), QStringLiteral("Quick vars"));
    EXPECT_EQ(kids[0]->moGetClassID(), CLSID_QSearchVarListNode);
    EXPECT_EQ(kids[0]->meGetSysPerm(), SysRightBit(0x20000));
    // The class id checked above makes this cast valid. The pointer borrows the reference in kids,
    // which is released after the deletion.
    auto *list = static_cast<QSearchVarListNode *>(kids[0]);
    QStringList menu;
    for (const pillaret::MenuItem &m : list->moMenuItems())
        menu << m.text;
    EXPECT_EQ(menu, QStringList({QStringLiteral("Open"), QStringLiteral("Delete..."), QStringLiteral("Export")}));
    std::unique_ptr<ColumnSet> stored = read(vault, list->moGetSet().mlID);
    ASSERT_TRUE(stored);
    // Quick-search lists are stored as kind 7; the plain column set made at the start has kind 0.
    EXPECT_EQ(stored->meKind, 7);
    EXPECT_EQ(stored->moColumns.GetCount(), 5);
    ASSERT_EQ(stored->moUserIDs.GetCount(), 1);
    // Id 2 is the user Admin, the one ticked in the editor.
    EXPECT_EQ(stored->moUserIDs.GetHead(), 2);
    EXPECT_TRUE(stored->moGroupIDs.IsEmpty());

    // Deleting asks with the list's own question.
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(list->meOnCommand(nullptr, QSearchVarListNode::cmdDelete, nullptr), AdminNode::cmcDeleted);
    EXPECT_EQ(messages(*prompter).first(),
              QStringLiteral("Are you sure you want to erase the variable list 'Quick vars'?"));
    for (AdminNode *k : kids)
        k->mlRelease();
    // Only the variable list was under this node, so it is empty again; the column set is still
    // not shown.
    EXPECT_TRUE(childNames(&node).isEmpty());
}

TEST_F(VariableLists, SavingAnAssemblyVisualisationListTakesItsMembersFromTheOthers)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // Gives the editor a variable to add as a column; the test needs that change so that OK has
    // something to store.
    addVariable(vault, QStringLiteral("Colour"));
    // Admin (user 2) uses "Shown" and "Other"; user 7 is not a user the
    // editor lists, so only the lists it does not open keep it.
    const long edited = addList(vault, QStringLiteral("Shown"), 15, {2});
    const long other = addList(vault, QStringLiteral("Other"), 15, {2, 7});
    const long unrelated = addList(vault, QStringLiteral("Unrelated"), 15, {7});
    const long quick = addList(vault, QStringLiteral("Quick"), 7, {2});

    prompter->clearRecords();
    // Declared outside the callback because the pages it records are compared after the editor has
    // closed.
    hs::test::HelpPress help;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        // F1 and Help open the editor's own page, whose title names the window.
        dialog.show();
        help = hs::test::pressHelp(&dialog);
        EXPECT_TRUE(hs::test::helpTitleNames(
            hs::test::helpPageTitle(hs::test::installedHelp() + QStringLiteral("/Picklore/AssemblyVis.html")),
            dialog.windowTitle()))
            << dialog.windowTitle().toStdString();
        findControlAs<QPushButton>(&dialog, 1167)->click(); // a change, so OK stores
        findControlAs<QPushButton>(&dialog, 1)->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    QString name;
    // Saving 'Shown' with Admin as a member takes user 2 out of 'Other', whose members go from 2
    // and 7 to 7 alone. 'Unrelated' has no member in common and keeps user 7.
    EXPECT_EQ(editAssemVisList(edited, 0, nullptr, vault->mpoGetSpMgr(1), 2, name), S_OK);
    EXPECT_EQ(name, QStringLiteral("Shown"));
    const QString page = hs::test::installedHelp() + QStringLiteral("/Picklore/AssemblyVis.html");
    EXPECT_EQ(help.byF1.toStdString(), page.toStdString());
    EXPECT_EQ(help.byButton.toStdString(), page.toStdString());
    // The edited list itself must not lose its member when the others are gone through.
    EXPECT_EQ(read(vault, edited)->moUserIDs.GetCount(), 1);
    std::unique_ptr<ColumnSet> o = read(vault, other);
    ASSERT_EQ(o->moUserIDs.GetCount(), 1);
    EXPECT_EQ(o->moUserIDs.GetHead(), 7);
    EXPECT_EQ(read(vault, unrelated)->moUserIDs.GetCount(), 1);
    EXPECT_EQ(read(vault, quick)->moUserIDs.GetCount(), 1); // another kind keeps its members

    // Cancelled: the editor's answer comes back and nothing else happens.
    prompter->pushModalAnswer(QDialog::Rejected);
    // The value 1 is S_FALSE, which SUCCEEDED also accepts, so a caller has to compare with S_OK
    // to tell a saved list from a cancelled one.
    EXPECT_EQ(editAssemVisList(edited, 0, nullptr, vault->mpoGetSpMgr(1), 2, name), HRESULT(1));

    // The node of an outside caller opens the same editor.
    AssemVisVarListNode node(vault, read(vault, unrelated).release());
    // The set was released from its unique_ptr into the node, so the test no longer frees it. The
    // node is on the stack and keeps this reference, as the ones in the test above do.
    node.mlAddRef();
    EXPECT_EQ(node.moGetClassID(), CLSID_AssemVisVarListNode);
    EXPECT_EQ(node.meGetIcon(AdminNode::itTree), WfIconID(488));
    prompter->pushModalAnswer(QDialog::Rejected);
    // The command reports that the list was opened even though the editor was cancelled.
    EXPECT_EQ(node.meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
}
