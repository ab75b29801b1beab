// Cold-storage schemas in export files over the shared vault fixture: a
// schema that deletes archives is confirmed before it is imported (Cancel
// stops the import, No skips the schema), the never-move flag of any
// non-zero value, and blocks of another version refused.

#include "modules/definitions/frostvault/fvexport.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

using namespace treetest;
using namespace frostvault;

namespace {

QByteArray block(std::int32_t version, std::int32_t method, std::int32_t neverMove)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeInt32(version);
    w.writeString(QStringLiteral("Purge"));
    w.writeInt32(method);
    w.writeString(QStringLiteral("localhost"));
    w.writeString(QStringLiteral("0 3 *"));
    w.writeString(QString());
    w.writeString(QString());
    w.writeInt32(4);
    w.writeInt32(neverMove);
    w.writeInt32(2);
    w.writeString(QStringLiteral("\\A\\"));
    w.writeString(QStringLiteral("\\B\\"));
    return out;
}

class FrostvaultExport : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
};

} // namespace

TEST_F(FrostvaultExport, DeletingSchemasAreConfirmedBeforeTheyAreImported)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kSchemaKind;
    item->m_name = QStringLiteral("Purge");
    item->m_data = block(1, 1, 7);
    SpFrostvault *schemas = vault->mpoGetSpMgr(1)->mpoGetSp<SpFrostvault>();
    FrostvaultSchema probe;

    prompter->pushAnswer(IDCANCEL);
    EXPECT_EQ(importSchema(item.get(), vault), E_VONK_CANCELLED_BY_USER);
    const QStringList asked = messages(*prompter);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("Importing cold storage schema 'Purge'.\n\n")));
    EXPECT_TRUE(asked[0].contains(QStringLiteral("except the 4 latest")));
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(importSchema(item.get(), vault), S_OK);
    EXPECT_EQ(schemas->mhGetSchema(SpStr(QStringLiteral("Purge")), probe), E_VONK_KEY_NOT_FOUND);
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(importSchema(item.get(), vault), S_OK);
    ASSERT_EQ(schemas->mhGetSchema(SpStr(QStringLiteral("Purge")), probe), S_OK);
    EXPECT_TRUE(probe.mbNeverMoveRevisions);
    ASSERT_EQ(probe.moFolders.GetCount(), 2);

    // Written again, the flag of 7 is 1.
    FrostvaultSchema read;
    ASSERT_TRUE(readSchemaBlock(item->m_data, read));
    EXPECT_EQ(writeSchemaBlock(read), block(1, 1, 1));

    // Another version is no schema block.
    item->m_data = block(2, 0, 0);
    AdminNode *node = nullptr;
    EXPECT_EQ(createSchemaNode(item.get(), nullptr, &node), E_VONK_INVALID_FILE);
    EXPECT_FALSE(node);
}
