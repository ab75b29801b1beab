// The variable editor library: the list of a vault's variables creates and deletes
// through the vault (a variable in use stays), and the editor of one
// variable keeps what no control shows and saves only through its context.

#include "outside/fieldpad/fieldpad.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spvariables.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace treetest;
using namespace fieldpad;

namespace {

// Runs the variable dialogs without a user: answers are queued on a scripted prompter first, then
// the modal call is made and takes them as its dialogs open. One test edits a single record
// against a recording context, which can refuse a save. The other uses this fixture's vault,
// stores a variable, gives it a document value and then works the list's buttons. Checks made
// inside a dialog sit in the queued callbacks, since the controls are reached through the dialog
// passed to them.
class FieldpadVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
};

// Records what the editor hands its context.
class RecordingContext final : public EditVarContext
{
public:
    void mvGetFirstComboList(SpStr &out) override { out = QStringLiteral("TITLE\nNUMBER"); }
    void mvGetSecondComboList(SpStr &out) override { out = QStringLiteral("dwg, dxf"); }
    HRESULT mhSaveVariable(VarDefData *def) override
    {
        // Stores a copy for each attempt, refused ones included, so the list's size counts the
        // save calls.
        saved.append(*def);
        // Queued results are used up first and S_OK follows: with one refusal queued, the first
        // save fails and the second succeeds.
        return answers.isEmpty() ? S_OK : answers.takeFirst();
    }
    HRESULT mhGetDuplicateValues(long, SpStr &, SpStr &, int) override { return E_NOTIMPL; }

    QList<VarDefData> saved;
    QList<HRESULT> answers;
};

QStringList listed(QDialog &dlg)
{
    auto *list = findControlAs<QListWidget>(&dlg, idcVariables);
    QStringList names;
    // A missing list control gives an empty result, not a crash, so the comparison in the test
    // fails instead.
    for (int i = 0; list && i < list->count(); ++i)
        names << list->item(i)->text();
    return names;
}

} // namespace

TEST(Fieldpad, EditorKeepsHiddenFlagsAndReopensAfterARefusedSave)
{
    alertpane::ScriptedScope prompter;
    VarDefData def;
    def.moName = QStringLiteral("Drawing Title");
    def.mlType = 1;
    def.mbThird = true;
    def.mbFifth = true;
    auto *attr = new AttribDefData;
    attr->moName = QStringLiteral("TB");
    attr->moSecondName = QStringLiteral("TITLE");
    attr->moExtensions.AddTail(SpStr(QStringLiteral("dwg")));
    attr->miFlags = 7;
    def.moAttributes.AddTail(attr);
    RecordingContext context;
    // Only the first save is refused, which forces the editor to open a second time.
    context.answers << E_VONK_VALUE_NOT_UNIQUE;
    prompter->pushModalAnswer(QDialog::Accepted,
                              [](QDialog &dlg) { findControlAs<QCheckBox>(&dlg, idcUnique)->setChecked(true); });
    // Answers the message about the refused save, so it has to be queued between the two editor
    // answers.
    prompter->pushAnswer(IDOK);
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        // The editor is still as left.
        EXPECT_TRUE(findControlAs<QCheckBox>(&dlg, idcUnique)->isChecked());
        EXPECT_EQ(findControlAs<QTableWidget>(&dlg, idcAttributes)->rowCount(), 1);
    });
    EXPECT_TRUE(gbEditVariable(nullptr, QStringLiteral("Demo"), &def, &context));
    // One refused save plus one accepted save.
    ASSERT_EQ(context.saved.size(), 2);
    EXPECT_TRUE(def.mbUnique);
    EXPECT_TRUE(def.mbThird);
    EXPECT_TRUE(def.mbFifth);
    ASSERT_EQ(def.moAttributes.GetCount(), 1);
    EXPECT_EQ(def.moAttributes.GetHead()->miFlags, 7);
    EXPECT_EQ(def.moAttributes.GetHead()->moSecondName.moGetText(), QStringLiteral("TITLE"));

    // Cancel leaves the record as it was.
    prompter->pushModalAnswer(QDialog::Rejected, [](QDialog &dlg) {
        findControlAs<QLineEdit>(&dlg, idcName)->setText(QStringLiteral("Other"));
    });
    EXPECT_FALSE(gbEditVariable(nullptr, QStringLiteral("Demo"), &def, &context));
    EXPECT_EQ(def.moName.moGetText(), QStringLiteral("Drawing Title"));
}

TEST_F(FieldpadVault, ListCreatesAndDeletesAndKeepsAVariableInUse)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    auto *vars = vault->mpoGetSpMgr(1)->mpoGetSp<SpUpdateVariableDefinition>();
    VarDefData used;
    used.moName = QStringLiteral("Part Number");
    used.mlType = 1;
    Lst<VarDefData *> one;
    one.AddTail(&used);
    // The save has to come before the provisioning below, which uses used.mlID to attach the value
    // GB-100 and so puts the variable in use.
    ASSERT_EQ(vars->mhUpdateVariables(long(vault->m_userId), one, Lst<long>(), nullptr), S_OK);
    ASSERT_EQ(querion::provisionDocumentValues(vault->m_databaseServer, vault->m_databaseName, used.mlID,
                                               {QStringLiteral("GB-100")}, 1),
              S_OK);

    QStringList before, afterNew, afterDeletes;
    // Drops what was recorded up to here, login included, so the search at the end sees only the
    // list's own messages.
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dlg) {
        before = listed(dlg);
        // Queued just before the click, because the click opens the editor modally and returns
        // once it has closed; the list can then be read again at once.
        prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &editor) {
            findControlAs<QLineEdit>(&editor, idcName)->setText(QStringLiteral("Finish"));
        });
        findControlAs<QPushButton>(&dlg, idcNew)->click();
        afterNew = listed(dlg);
        auto *list = findControlAs<QListWidget>(&dlg, idcVariables);
        for (const char *name : {"Finish", "Part Number"}) {
            list->setCurrentItem(list->findItems(QString::fromLatin1(name), Qt::MatchExactly).value(0));
            // Each deletion takes a Yes, and Part Number takes an OK as well for the refusal, so
            // the loop queues three answers in all.
            prompter->pushAnswer(IDYES);
            // A variable in use is kept, and the refusal says so.
            if (QString::fromLatin1(name) == QStringLiteral("Part Number"))
                prompter->pushAnswer(IDOK);
            findControlAs<QPushButton>(&dlg, idcDelete)->click();
        }
        afterDeletes = listed(dlg);
    });
    // Expected to be true even though the list is closed with Rejected, unlike the single editor,
    // where cancelling gives false.
    EXPECT_TRUE(gbEditVariables(nullptr, vault->mpoGetSpMgr(1), vault->m_vaultName, long(vault->m_userId), nullptr));
    EXPECT_EQ(before, QStringList {QStringLiteral("Part Number")});
    // The new variable comes after the existing one, not in alphabetical order, which would put
    // Finish first.
    EXPECT_EQ(afterNew, (QStringList {QStringLiteral("Part Number"), QStringLiteral("Finish")}));
    EXPECT_EQ(afterDeletes, QStringList {QStringLiteral("Part Number")});
    // Nothing left over shows that every expected question was really asked, the refusal included.
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    bool told = false;
    for (const alertpane::PromptRecord &r : prompter->records())
        told = told || r.text.startsWith(QStringLiteral("The variable 'Part Number' is used in the following card(s)"));
    EXPECT_TRUE(told);
}
