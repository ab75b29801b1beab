// The file-types module over the shared vault fixture: the extensions the
// vault lists (markers beginning with "<" left out), the desktop's icon and
// type name or the unknown icon, the right that guards the tool, and the
// history with and without the history library.

#include "modules/definitions/kindmark/typenodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include "platform/registry.h"

#include <gtest/gtest.h>

using namespace treetest;
using namespace kindmark;

namespace {

class KindmarkVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }

    void addTypes(VaultInfo *vault)
    {
        querion::VaultSeeder seeder;
        ASSERT_EQ(seeder.open(vault->m_databaseServer, vault->m_databaseName), S_OK);
        long id = 0;
        ASSERT_EQ(seeder.addFileType(QStringLiteral("png"), 0, QString(), id), S_OK);
        ASSERT_EQ(seeder.addFileType(QStringLiteral("<folder>"), 0, QString(), id), S_OK);
        ASSERT_EQ(seeder.addFileType(QStringLiteral("zqvault"), 8, QStringLiteral("drw"), id), S_OK);
        unknownId = id;
    }

    long unknownId = 0;
};

// The nodes of the children, one reference each.
QList<FileTypeNode *> fileTypes(KindmarkNode &node)
{
    QList<AdminNode *> kids;
    node.mvGetChildren(kids);
    QList<FileTypeNode *> out;
    for (AdminNode *k : kids)
        out << static_cast<FileTypeNode *>(k);
    return out;
}

} // namespace

TEST_F(KindmarkVault, ListsExtensionsWithTheirDesktopTypeAndLeavesMarkersOut)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addTypes(vault);
    KindmarkNode root(vault);
    EXPECT_EQ(root.moGetName(AdminNode::ntTreeText), QStringLiteral("File Types"));
    EXPECT_EQ(root.meGetSysPerm(), SysRightBit(0x800000));
    QList<FileTypeNode *> types = fileTypes(root);
    QStringList names;
    for (FileTypeNode *t : types)
        names << t->moGetName(AdminNode::ntTreeText);
    EXPECT_EQ(names, (QStringList {QStringLiteral("png"), QStringLiteral("zqvault")}));
    ASSERT_EQ(types.size(), 2);
    // The desktop knows no such type: no name, the unknown icon.
    EXPECT_TRUE(types[1]->mbUsesUnknownIcon());
    EXPECT_TRUE(types[1]->moGetTypeName().isEmpty());
    EXPECT_FALSE(types[1]->mhGetIcon(AdminNode::IconType(1)).isNull());
    EXPECT_EQ(types[1]->record()->moDrawings.moGetText(), QStringLiteral("drw"));
    EXPECT_TRUE(types[1]->mbHasHistory());
    for (FileTypeNode *t : types)
        t->mlRelease();

    // A node of a type not stored in the vault has no history.
    auto *loose = new SpFileFmt::FileType;
    loose->moExtension = QStringLiteral("dwg");
    prompter->clearRecords();
    FileTypeNode fromFile(nullptr, loose);
    EXPECT_FALSE(fromFile.mbHasHistory());
    EXPECT_EQ(fromFile.meOnCommand(nullptr, cmdHistory), AdminNode::cmcNone);
    EXPECT_TRUE(prompter->records().isEmpty());
}

TEST_F(KindmarkVault, WithoutTheRightTheBranchStaysEmptyWithTheReason)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addTypes(vault);
    vault->m_rights.RemoveAll();
    vault->m_rights.AddTail(0x8000000);
    KindmarkNode root(vault);
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_TRUE(fileTypes(root).isEmpty());
    const QStringList shown = messages(*prompter);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("You don't have permission to use this tool.")));
    // The right by the name the user manager gives it, never "?".
    EXPECT_TRUE(shown[0].contains(QStringLiteral("labelled 'Administer the vault and file types' in the user manager")))
        << shown[0].toStdString();
    EXPECT_TRUE(root.mbIsDenied(*vault));
}

TEST_F(KindmarkVault, HistoryOpensTheLibraryOrSaysItCannot)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addTypes(vault);
    KindmarkNode root(vault);
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted);
    EXPECT_EQ(root.meOnCommand(nullptr, cmdHistory), AdminNode::cmcNone);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().first().kind, alertpane::PromptRecord::Kind::Modal);

    // An installation folder without the history library.
    const QString empty = hs::test::freshDir(QStringLiteral("nolib"));
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), empty + QLatin1Char('/')));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(root.meOnCommand(nullptr, cmdHistory), AdminNode::cmcNone);
    EXPECT_EQ(messages(*prompter), QStringList {QStringLiteral("Error displaying history dialog box.")});
}
