// Where a variable is used and the custom-property setting, over the shared
// vault fixture: the list names the card and the workflow state that use a
// variable (data cards below the local view root), an unused variable gives
// a message instead of the list, and the setting is read, asked about and
// stored in the vault's dictionary. Also the variable block's older forms,
// from hand-made bytes.

#include "modules/definitions/fieldsmith/varexport.h"
#include "modules/definitions/fieldsmith/varnodes.h"
#include "modules/definitions/fieldsmith/whereused.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spdictionary.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spvariables.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace fieldsmith;
using namespace treetest;

namespace {

// Gives each test a vault plus two ways around the code under test: a direct database connection
// for planting uses of a variable, and a read of the stored setting that doesn't go through the
// dialog.
class WhereUsedVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
    long addVariable(VaultInfo *vault, const QString &name)
    {
        VarDefData def;
        def.moName = name;
        def.mlType = 1;
        Lst<VarDefData *> one;
        one.AddTail(&def);
        // EXPECT and not ASSERT, because a GoogleTest ASSERT returns without a value and can't be
        // used in a function that returns one. The store fills in the id that is returned.
        EXPECT_EQ(variablesOf(vault)->mhUpdateVariables(long(vault->m_userId), one, Lst<long>(), nullptr), S_OK);
        return def.mlID;
    }
    std::unique_ptr<querion::Db> db(VaultInfo *vault)
    {
        querion::Location loc;
        std::unique_ptr<querion::Db> out;
        // If the server text can't be parsed the result stays null, so the caller has to check it
        // before use.
        if (querion::parseServer(vault->m_databaseServer, loc))
            querion::openDatabase(loc, vault->m_databaseName, false, out);
        return out;
    }
    QString setting(VaultInfo *vault)
    {
        SpDictionary *d = vault->mpoGetSpMgr(1)->mpoGetSp<SpDictionary>();
        long id = 0;
        EXPECT_EQ(d->mhGetDicID(SpStr(kClearDeletedVarsDictionary), 1, id), S_OK);
        SpStr value;
        short found = 0;
        EXPECT_EQ(d->mhGetAt(id, SpStr(kClearDeletedVarsKey), value, &found), S_OK);
        // A key that was never written gives "none", which keeps it apart from a stored "0".
        return found ? value.moGetText() : QStringLiteral("none");
    }
};

} // namespace

TEST(WhereUsedRows, CardsMeetTheRootWithOneBackslash)
{
    WhereUsedVar where;
    where.moCards.AddTail(SpStr(QStringLiteral("\\\\Projects\\Pump")));
    where.moWorkflowStates.AddTail(SpStr(QStringLiteral("Released")));
    where.moQuickSearchLists.AddTail(SpStr(QStringLiteral("Quick")));
    // The root ends in a backslash and the card's path starts with two, yet the joined path must
    // have just one between them: "C:\Vault\" and "\\Projects\Pump" become
    // "C:\Vault\Projects\Pump".
    const QList<WhereUsedRow> rows = whereUsedRows(where, QStringLiteral("C:\\Vault\\"));
    // The rows come in a fixed order, cards, then workflow states, then quick search lists, and
    // the checks by index depend on it.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].name, QStringLiteral("C:\\Vault\\Projects\\Pump"));
    EXPECT_EQ(rows[0].type, QStringLiteral("Card"));
    EXPECT_EQ(rows[1].type, QStringLiteral("Workflow State"));
    EXPECT_EQ(rows[2].type, QStringLiteral("Quick Search Variable List"));
}

TEST_F(WhereUsedVault, TheListNamesTheCardAndTheWorkflowState)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const long weight = addVariable(vault, QStringLiteral("Weight"));
    addVariable(vault, QStringLiteral("Unused"));
    {
        // The connection lives only in this block, so it is closed before the node runs its own
        // search.
        std::unique_ptr<querion::Db> d = db(vault);
        ASSERT_TRUE(d);
        ASSERT_EQ(d->exec("INSERT INTO cards (id, name, name_key, type) VALUES (901, 'Pump Card', 'pump card', 0)"),
                  S_OK);
        // The first use: a default value on the card, tied to the variable by id.
        ASSERT_EQ(d->exec("INSERT INTO card_default_values (card_id, seq, variable_id, value) VALUES (901, 0, ?, '1')",
                          {qint64(weight)}),
                  S_OK);
        ASSERT_EQ(d->exec("INSERT INTO workflows (id, name, name_key) VALUES (902, 'Release', 'release')"), S_OK);
        // The second use: the state refers to the variable through rev_variable_id. Its workflow,
        // 902, is inserted before it.
        ASSERT_EQ(d->exec("INSERT INTO states (id, workflow_id, name, name_key, rev_variable_id)"
                          " VALUES (903, 902, 'Weighed', 'weighed', ?)",
                          {qint64(weight)}),
                  S_OK);
    }
    QStringList shown;
    QString title;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        title = dlg.windowTitle();
        auto *list = findControlAs<QTreeWidget>(&dlg, WhereUsedVarDlg::idcList);
        ASSERT_TRUE(list);
        // Each row is flattened to "name/type", so that one comparison covers both columns.
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            shown << list->topLevelItem(i)->text(0) + QLatin1Char('/') + list->topLevelItem(i)->text(1);
    });
    VarNode node(vault, QStringLiteral("Weight"), weight);
    EXPECT_EQ(node.meOnCommand(nullptr, cmdWhereUsed), AdminNode::cmcNone);
    EXPECT_EQ(title, QStringLiteral("Where is Variable Used - Weight"));
    // An ASSERT, since the next checks index both rows.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("Pump Card")) && shown[0].endsWith(QStringLiteral("/Card")));
    // A state is listed by its bare name, with neither a path nor its workflow in front, so the
    // whole row can be compared.
    EXPECT_EQ(shown[1], QStringLiteral("Weighed/Workflow State"));

    // An unused variable: a message, no list.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    // This node is given id 0 and not the id that addVariable returned; the message takes its text
    // from the node's name.
    VarNode unused(vault, QStringLiteral("Unused"), 0);
    EXPECT_EQ(unused.meOnCommand(nullptr, cmdWhereUsed), AdminNode::cmcNone);
    EXPECT_EQ(messages(*prompter), QStringList {QStringLiteral("The variable 'Unused' is not used anywhere.")});
    EXPECT_EQ(prompter->pendingAnswers(), 0);
}

TEST_F(WhereUsedVault, CustomPropertySettingAsksBeforeRemovingValues)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    VariableNode node(vault);
    // The starting point matters: nothing is stored until the dialog is confirmed, so the "1"
    // below must come from it.
    EXPECT_EQ(setting(vault), QStringLiteral("none"));

    // Remove: the question; No keeps the dialog open, Yes closes it.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        findControlAs<QRadioButton>(&dlg, ClearDeletedVars::idcRemove)->setChecked(true);
        // The question is raised inside accept(), so its answer has to be queued right before that
        // call. After No, accept() returns with the dialog still open, which is why it can be
        // called a second time.
        prompter->pushAnswer(IDNO);
        dlg.accept();
        EXPECT_NE(dlg.result(), int(QDialog::Accepted));
        prompter->pushAnswer(IDYES);
        dlg.accept();
        EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    });
    EXPECT_EQ(node.meOnCommand(nullptr, cmdClearDeletedVars, nullptr), AdminNode::cmcNone);
    // "1" stands for removing the values and "0" for retaining them, as the second half of the
    // test shows.
    EXPECT_EQ(setting(vault), QStringLiteral("1"));

    // OK without a change writes nothing; back to retain asks nothing.
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        // The dialog opens with Remove checked, so it reads the stored setting back and doesn't
        // start from a default.
        EXPECT_TRUE(findControlAs<QRadioButton>(&dlg, ClearDeletedVars::idcRemove)->isChecked());
        findControlAs<QRadioButton>(&dlg, ClearDeletedVars::idcRetain)->setChecked(true);
        dlg.accept();
    });
    node.meOnCommand(nullptr, cmdClearDeletedVars, nullptr);
    // No answer was queued for a question, and no message was recorded: only the change to Remove
    // has to be confirmed.
    EXPECT_TRUE(messages(*prompter).isEmpty());
    // Going back to retain writes "0"; it doesn't take the key away, or this would read "none".
    EXPECT_EQ(setting(vault), QStringLiteral("0"));
}

TEST(VariableBlock, OlderItemsReadTheirOwnLayout)
{
    // An old item (version 3) whose first byte is 0xFF: Unique, then the
    // block of version 0 (no third, version-free or fifth flag, no numbers).
    QByteArray old;
    hs::ArchiveWriter w(&old);
    // In an item of version 3 this byte is the Unique flag itself, and any value but 0 means set.
    // From item version 4 on the same byte would announce a block version.
    w.writeUInt8(0xFF);
    w.writeUInt8(0);
    // The variable's type, followed by the number of mappings.
    w.writeInt32(1);
    w.writeInt32(1);
    w.writeString(QStringLiteral("Title"));
    w.writeString(QStringLiteral("TITLE"));
    // The text count comes right after the two names, because block version 0 stores no number for
    // a mapping.
    w.writeInt32(1);
    w.writeString(QStringLiteral("dwg"));
    VarDefData def;
    ASSERT_EQ(readVariableBlock(old, 3, def), S_OK);
    EXPECT_TRUE(def.mbUnique);
    EXPECT_FALSE(def.mbMandatory);
    ASSERT_EQ(def.moAttributes.GetCount(), 1);
    // -1 marks a mapping for which no number was stored.
    EXPECT_EQ(def.moAttributes.GetHead()->miFlags, -1);

    // Block version 2: version-free and fifth flag, numbers, no third flag.
    QByteArray v2;
    hs::ArchiveWriter w2(&v2);
    w2.writeUInt8(0xFF);
    w2.writeInt32(2);
    // In stream order: Unique off, Mandatory on, version-free on, fifth off. Version 2 has no byte
    // for the third flag, so a fifth byte here would shift all that follows.
    for (std::uint8_t flag : {0, 1, 1, 0})
        w2.writeUInt8(flag);
    w2.writeInt32(3);
    w2.writeInt32(1);
    w2.writeString(QStringLiteral("Sheet"));
    w2.writeString(QStringLiteral("MASS"));
    w2.writeInt16(7);
    // No extensions: the block ends with this 4-byte count.
    w2.writeInt32(0);
    VarDefData second;
    ASSERT_EQ(readVariableBlock(v2, 5, second), S_OK);
    EXPECT_TRUE(second.mbMandatory && second.mbVersionFree && !second.mbThird && !second.mbFifth);
    EXPECT_EQ(second.mlType, 3);
    EXPECT_EQ(second.moAttributes.GetHead()->miFlags, 7);

    // Cut short: refused, not taken half.
    VarDefData cut;
    // Dropping 3 bytes leaves one byte of the last count, so the names and the number still read
    // well and the failure comes at the very end.
    EXPECT_EQ(readVariableBlock(v2.left(v2.size() - 3), 5, cut), E_VONK_INVALID_FILE);
}
