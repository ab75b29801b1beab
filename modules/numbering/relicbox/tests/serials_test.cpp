// The older-tools module: the local settings branch and its tools, the right
// that guards "Serial Numbers", listing and deleting generators; the delete
// also on a private PostgreSQL server.

#include "modules/numbering/relicbox/relicnodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QDialog>

#include <gtest/gtest.h>

using namespace treetest;
using namespace relicbox;

namespace {

// Drives the tree nodes of the older-tools module and checks both the codes they return and what
// the vault holds afterwards. Generators are stored straight through the vault's SpSerialNo, so
// the nodes work on data they did not make. listAndDelete is the shared scenario, run once on the
// TreeWorld vault and once on a private PostgreSQL server. Message boxes are answered from the
// scripted prompter's queue, so an answer has to be pushed before the command that asks for it.
SpSerialNo *serialsOf(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpSerialNo>(); }

// The id is read back from def after the store, so the same object has to be passed in and
// returned from. EXPECT is used because gtest's ASSERT macros do not compile in a function that
// returns a value.
long addGenerator(VaultInfo *vault, const QString &name)
{
    SerNoDef def;
    def.moName = name;
    def.mlType = 1;
    def.moData = QStringLiteral("SN-%05d");
    def.mlCounter = 1;
    EXPECT_EQ(serialsOf(vault)->mhUpdateSerNoDef(def, long(vault->m_userId), false, SpStr()), S_OK);
    return def.mlID;
}

QStringList generatorNames(VaultInfo *vault)
{
    Lst<SerNoDef *> defs;
    EXPECT_EQ(serialsOf(vault)->mhGetSerialNumberGenerators(defs, 0, SpStr()), S_OK);
    QStringList names;
    for (SerNoDef *d : defs) {
        names << d->moName.moGetText();
        // The list holds plain pointers that the caller owns; each definition is freed as soon as
        // its name is taken.
        delete d;
    }
    return names;
}

// The generators show as children; No keeps one, Yes deletes it.
void listAndDelete(alertpane::Prompter &p, VaultInfo *vault)
{
    // The order of these two calls matters: the checks below expect "Drawing numbers" as kids[0]
    // and "Part numbers" as kids[1].
    addGenerator(vault, QStringLiteral("Drawing numbers"));
    addGenerator(vault, QStringLiteral("Part numbers"));
    Held<SerNoNode> root(new SerNoNode(vault));
    QList<AdminNode *> kids;
    root->mvGetChildren(kids);
    ASSERT_EQ(kids.size(), 2);
    EXPECT_EQ(kids[1]->moGetName(AdminNode::ntKey), QStringLiteral("Part numbers"));
    auto *gen = static_cast<SerNoGenNode *>(kids[0]);
    // Drops messages recorded earlier, such as during login, so that first() below is the question
    // of the refused delete.
    p.clearRecords();
    p.pushAnswer(IDNO);
    EXPECT_EQ(gen->meOnCommand(nullptr, cmdDelete, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(generatorNames(vault).size(), 2);
    p.pushAnswer(IDYES);
    // The same node is asked again after the No, so a refused delete must leave it usable.
    EXPECT_EQ(gen->meOnCommand(nullptr, cmdDelete, nullptr), AdminNode::cmcDeleted);
    EXPECT_EQ(generatorNames(vault), QStringList {QStringLiteral("Part numbers")});
    EXPECT_EQ(messages(p).first(),
              QStringLiteral("Are you sure you want to remove the serial number \"Drawing numbers\"?"));
    ChroniclexItem *items = nullptr;
    long count = 0;
    // The history is looked up by the id in the node's own definition, which outlives the stored
    // generator. The refused delete must add no entry, or the count would be 3.
    EXPECT_EQ(serialsOf(vault)->mhGetSerNoHistory(items, count, gen->definition().mlID), S_OK);
    EXPECT_EQ(count, 2); // made, deleted
    CoTaskMemFree(items);
    // mvGetChildren hands over one reference per child. They are released last because gen points
    // into this list.
    for (AdminNode *k : kids)
        k->mlRelease();
}

class RelicboxVault : public TreeWorld
{
protected:
    // The suite-wide setup runs again before each test of this fixture, ahead of the per-test
    // setup.
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
};

} // namespace

TEST(RelicboxTools, LocalSettingsBranchHoldsSettingsOnly)
{
    alertpane::ScriptedScope prompter;
    // Only branch kind 1 has nodes here; the other kinds tried must leave the list untouched.
    for (int kind : {2, 4}) {
        QList<AdminNode *> none;
        gvGetBranchNodes(kind, none);
        EXPECT_TRUE(none.isEmpty()) << kind;
    }
    // No policy editor exists on this platform, so "Group Policies" is not
    // offered; the node itself still reports the missing tool if reached.
    ASSERT_FALSE(PolicyNode::mbEditorPresent());
    QList<AdminNode *> nodes;
    gvGetBranchNodes(1, nodes);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0]->moGetName(AdminNode::ntKey), QStringLiteral("SettingsNode"));
    {
        Held<PolicyNode> policy(new PolicyNode);
        EXPECT_EQ(policy->moGetName(AdminNode::ntTreeText), QStringLiteral("Group Policies"));
        prompter->pushAnswer(IDOK);
        // The command answers cmcOpened even when the tool cannot start; the failure shows only in
        // the message box.
        EXPECT_EQ(policy->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
        ASSERT_EQ(messages(*prompter).size(), 1);
        EXPECT_TRUE(messages(*prompter)[0].startsWith(QStringLiteral("Could not run the command 'gpedit.msc'.\n")))
            << messages(*prompter)[0].toStdString();
    }

    // "Settings" opens the settings dialog object found by its class id; an
    // unregistered class is reported.
    auto *settings = static_cast<OldToolNode *>(nodes[0]);
    // A lookup that finds no library for any class id stands for an unregistered class.
    hs::com::setInprocServerLookup([](const CLSID &) { return QString(); });
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(settings->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_EQ(messages(*prompter), QStringList {ErrCode(REGDB_E_CLASSNOTREG).moGetText()});
    const QString lib = QStringLiteral(HS_TEST_BIN_DIR_FOR_LIBS "/SettingsDlg.so");
    hs::com::setInprocServerLookup([lib](const CLSID &) { return lib; });
    bool shown = false;
    // The callback runs while the dialog is up and identifies it by object name; Rejected then
    // closes it.
    prompter->pushModalAnswer(QDialog::Rejected,
                              [&shown](QDialog &dlg) { shown = dlg.objectName() == QStringLiteral("SettingsDlg"); });
    EXPECT_EQ(settings->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_TRUE(shown);
    // A leftover answer would mean that a message or dialog expected above never appeared.
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    // The lookup outlives this test unless it is reset, and later tests would then load the
    // library chosen here.
    hs::com::setInprocServerLookup(nullptr);
    for (AdminNode *n : nodes)
        n->mlRelease();
}

TEST_F(RelicboxVault, WithoutTheRightThereAreNoSerialNumbers)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.RemoveAll();
    // A different right stays in the list, so the denial must come from the missing right and not
    // from an empty list.
    vault->m_rights.AddTail(0x800000);
    Held<SerNoNode> root(new SerNoNode(vault));
    EXPECT_TRUE(root->mbIsDenied(*vault));
    vault->m_rights.AddTail(kRightSerialNumbers);
    // The same node now gives the other answer, so the rights are read at each call and not kept
    // from construction.
    EXPECT_FALSE(root->mbIsDenied(*vault));
    EXPECT_EQ(root->moGetName(AdminNode::ntTreeText), QStringLiteral("Serial Numbers"));
}

TEST_F(RelicboxVault, GeneratorsListAndDeleteAfterYes)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightSerialNumbers);
    listAndDelete(*prompter, vault);
}

TEST(RelicboxPostgres, GeneratorsListAndDeleteAfterYes)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    // Declared before the vault, so that reverse destruction lets go of the vault reference before
    // the server object goes.
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgSer"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    vault->m_rights.AddTail(kRightSerialNumbers);
    alertpane::ScriptedScope prompter;
    listAndDelete(*prompter, vault.get());
}
