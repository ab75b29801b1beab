// The item settings: the dialog's choices and refusals over a scripted
// source, and the vault's settings (the placeholder variable, saving the same
// choices, no item card) on SQLite and on a private PostgreSQL server.

#include "modules/definitions/partloom/itemnodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QComboBox>

#include <gtest/gtest.h>

using namespace treetest;
using namespace partloom;

namespace {

// A settings source with fixed lists that keeps what is saved.
class ScriptedUser final : public ItemTuneboxUser
{
public:
    // Copies out whatever the test put into the fields and never fails, so the dialog's own checks
    // decide the outcome.
    HRESULT mhLoad(QString &g, QString &i, QString &d, int &flag, QStringList &gs, QStringList &is,
                   QStringList &ds) override
    {
        g = generator;
        i = itemIdVar;
        d = descriptiveVar;
        flag = 1;
        gs = generators;
        is = itemIdVars;
        ds = descriptiveVars;
        return S_OK;
    }
    HRESULT mhSave(const QString &g, const QString &i, const QString &d, int) override
    {
        // Each save replaces the one before, in the order generator, item ID variable, descriptive
        // variable. A list that is still empty shows that nothing was saved.
        saved = {g, i, d};
        return S_OK;
    }
    bool mbCanShowHistory() override { return false; }
    void mvShowHistory(QWidget *) override {}

    QString generator, itemIdVar, descriptiveVar;
    QStringList generators, itemIdVars, descriptiveVars;
    QStringList saved;
};

// Counts the history entries for item settings. The tests compare the count before and after a
// save to see whether the save wrote anything.
long historyCount(VaultInfo *vault)
{
    static const long kKinds[] = {kHistoryItemSettings, 0};
    SystemHistory request(QString(), 0, kKinds);
    EXPECT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpHistory>()->mhGetSystemHistory(request), S_OK);
    return request.mlCount;
}

// The vault's settings: the placeholder item-id variable stores id 1, the
// same choices again write nothing, and without an item card the name box
// is disabled and stores id 1.
void vaultSettings(alertpane::Prompter &p, VaultInfo *vault)
{
    // After the update, def.mlID has to hold the id of the new definition, because the stored
    // generator id is compared with it further down.
    SerNoDef def;
    def.moName = QStringLiteral("Item numbers");
    def.mlType = 1;
    def.moData = QStringLiteral("IT-%05d");
    ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpSerialNo>()->mhUpdateSerNoDef(def, 2, false, SpStr()), S_OK);
    PartloomNode *node = new PartloomNode(vault);
    // The test holds its own reference for as long as it uses the node and gives it back at the
    // end.
    node->mlAddRef();
    // Runs while the dialog is up and makes the same choices each time, so that the second save
    // has nothing new to store.
    auto choose = [](QDialog &dlg) {
        auto *generator = findControlAs<QComboBox>(&dlg, ItemTunebox::idcGenerator);
        generator->setCurrentIndex(generator->findText(QStringLiteral("Item numbers")));
        auto *itemId = findControlAs<QComboBox>(&dlg, ItemTunebox::idcItemIdVar);
        EXPECT_EQ(itemId->itemText(0), QStringLiteral("<Do not read the ID from a variable>"));
        itemId->setCurrentIndex(0);
        EXPECT_FALSE(findControl(&dlg, ItemTunebox::idcDescriptive)->isEnabled());
    };
    const long before = historyCount(vault);
    p.pushModalAnswer(QDialog::Accepted, choose);
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    ItemAdminInfo info;
    ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpItems>()->mhLoadItemAdminInfo(info, 2, true), S_OK);
    EXPECT_EQ(info.mlGeneratorID, def.mlID);
    // Neither the first entry of the item ID box nor the empty text of the disabled name box
    // matches a variable, so both ids fall back to 1.
    EXPECT_EQ(info.mlItemIdVarID, 1);
    EXPECT_EQ(info.mlDescriptiveVarID, 1);
    EXPECT_EQ(historyCount(vault), before + 1);
    // The second dialog loads what the first one stored, and mhSave returns before writing. A
    // count that began at 4 would be 5 after the first save and still 5 now.
    p.pushModalAnswer(QDialog::Accepted, choose);
    node->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_EQ(historyCount(vault), before + 1);
    // No answers left over means that both dialogs really were shown.
    EXPECT_EQ(p.pendingAnswers(), 0);
    node->mlRelease();
}

class PartloomVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
};

} // namespace

// The stored name is missing from the offered generators, so the placeholder is selected and the
// first OK is refused. The queued answers follow that path: accept the dialog, confirm the
// message, then accept again after choosing real entries.
TEST(ItemTunebox, StoredAddInGeneratorIsShownUnchosenAndRefusedUntilOneIsPicked)
{
    alertpane::ScriptedScope prompter;
    auto &p = *prompter;
    ScriptedUser user;
    user.generator = QStringLiteral("From add-in");
    user.generators = {QStringLiteral("Parts"), QStringLiteral("Assemblies")};
    user.itemIdVars = {QStringLiteral("Number")};
    user.descriptiveVars = {QStringLiteral("Title")};
    QString shown;
    p.pushModalAnswer(QDialog::Accepted, [&shown](QDialog &dlg) {
        shown = findControlAs<QComboBox>(&dlg, ItemTunebox::idcGenerator)->currentText();
    });
    p.pushAnswer(IDOK);
    p.pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        auto *generator = findControlAs<QComboBox>(&dlg, ItemTunebox::idcGenerator);
        generator->setCurrentIndex(generator->findText(QStringLiteral("Parts")));
        auto *itemId = findControlAs<QComboBox>(&dlg, ItemTunebox::idcItemIdVar);
        itemId->setCurrentIndex(itemId->findText(QStringLiteral("Number")));
    });
    ItemTunebox dlg(&user, nullptr);
    EXPECT_TRUE(dlg.mbRun());
    EXPECT_EQ(shown, QStringLiteral("<no generator selected>"));
    EXPECT_EQ(messages(p), QStringList {QStringLiteral("Unexpected error, Invalid serial ID.")});
    // The placeholder of the name box passes as its text (it matches no
    // variable, so the vault stores none).
    EXPECT_EQ(
        user.saved,
        (QStringList {QStringLiteral("Parts"), QStringLiteral("Number"), QStringLiteral("<no variable selected>")}));
}

TEST(ItemTunebox, NoUsableGeneratorSaysSoAndCloses)
{
    alertpane::ScriptedScope prompter;
    ScriptedUser user;
    // Only the message needs an answer. No modal answer is queued because a failed load keeps the
    // dialog from being run.
    prompter->pushAnswer(IDOK);
    ItemTunebox dlg(&user, nullptr);
    EXPECT_FALSE(dlg.mbRun());
    ASSERT_EQ(messages(*prompter).size(), 1);
    EXPECT_TRUE(messages(*prompter)[0].startsWith(QStringLiteral("No serial number is defined")));
    EXPECT_TRUE(user.saved.isEmpty());
}

TEST_F(PartloomVault, PlaceholderStoresIdOneAndTheSameChoicesWriteNothing)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightItems);
    vaultSettings(*prompter, vault);
}

TEST(PartloomPostgres, PlaceholderStoresIdOneAndTheSameChoicesWriteNothing)
{
    // On machines without the server binaries the test is skipped and does not fail.
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    // Declared before the vault, so the server is still there when the vault's reference is
    // released at the end of the test.
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgItem"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    vault->m_rights.AddTail(kRightItems);
    alertpane::ScriptedScope prompter;
    vaultSettings(*prompter, vault.get());
}
