// The folder tree over a real vault database (the embedded backend in a
// scratch data folder): names, child lists and the manager reference that
// the tree holds while it lives.
#include "shared/adminbase/vaultfoldertree.h"

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "platform/hresult_codes.h"
#include "testsupport/testenv.h"

#include <gtest/gtest.h>

namespace {

// Provisioning and the later connection both use these three values, so the login that is created
// is the one that connects.
const QString kServer = QStringLiteral("localhost");
const QString kLogin = QStringLiteral("tree_owner");
const QString kPassword = QStringLiteral("tree-pw");

// Returns the first child whose text matches exactly, or null.
QTreeWidgetItem *treeChildNamed(QTreeWidgetItem *parent, const QString &name)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == name)
            return parent->child(i);
    }
    return nullptr;
}

} // namespace

TEST(VaultFolderTreeVault, LoadsTheVaultsFoldersAndHoldsTheManager)
{
    // Set before the first call into querion, so that the login and the database are created in
    // the fresh folder.
    qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("querion-data")).toUtf8());
    ASSERT_EQ(querion::provisionLogin(kServer, kLogin, kPassword, false), S_OK);
    ASSERT_EQ(querion::provisionVaultDatabase(kServer, QStringLiteral("Demo"), QStringLiteral("tree_db"), kLogin),
              S_OK);

    RefPtr<SpMgr> mgr(new SpMgr);
    SpConnectInfo ci;
    ci.moServer = kServer;
    ci.moDatabase = QStringLiteral("tree_db");
    ci.moLogin = kLogin;
    ci.moPassword = kPassword;
    ci.moVault = QStringLiteral("Demo");
    ci.moUser = QStringLiteral("Admin");
    ASSERT_EQ(mgr->mhCreate(SpDbType_Database, ci), S_OK);
    auto *project = mgr->mpoGetSp<SpProject>();
    ASSERT_NE(project, nullptr);
    // mhAddFolder writes the new folder's id to its last argument. "Projects" goes under folder 1,
    // and its id is then the parent of "Bridge", so the order of the two calls matters.
    long a = 0, b = 0;
    ASSERT_EQ(project->mhAddFolder(2, 1, QStringLiteral("Projects"), a), S_OK);
    ASSERT_EQ(project->mhAddFolder(2, a, QStringLiteral("Bridge"), b), S_OK);

    // The test's own RefPtr already counts, so the checks compare with this starting figure and
    // assume no fixed number.
    const int before = mgr->refCount();
    {
        // The block ends the tree's life while the manager is still held, so that the release of
        // its reference can be seen afterwards.
        VaultFolderTreeCtrl tree;
        ASSERT_EQ(tree.mhInitialize(2, mgr.get(), 1, QStringLiteral("PNG_VELMORA"), QStringLiteral("PNG_FOLDER_VAULT"),
                                    QStringLiteral("PNG_FOLDER_VAULT"), false, true, QStringLiteral("PNG_ITEM_FOLDER"),
                                    QStringLiteral("PNG_ITEM_FOLDER_OPEN"), QStringLiteral("PNG_ITEM"), false),
                  S_OK);
        EXPECT_EQ(mgr->refCount(), before + 1);
        // A second preparation is refused with a manager too. The count after the block also shows
        // that the refused call kept no reference.
        EXPECT_EQ(tree.mhInitialize(2, mgr.get(), 1, QString(), QString(), QString(), false, false, QString(),
                                    QString(), QString(), false),
                  E_FAIL);

        QTreeWidgetItem *projects = treeChildNamed(tree.mpoGetRootItem(), QStringLiteral("Projects"));
        ASSERT_NE(projects, nullptr);
        projects->setExpanded(true);
        QTreeWidgetItem *bridge = treeChildNamed(projects, QStringLiteral("Bridge"));
        ASSERT_NE(bridge, nullptr);
        QList<long> ids;
        QString path;
        tree.mvGetItemPath(bridge, &ids, &path);
        // Item first, root last: "Bridge", "Projects", then folder 1.
        EXPECT_EQ(ids, (QList<long> {b, a, 1}));
        // Only the end of the path is compared, so the test does not depend on the root's shown
        // name.
        EXPECT_TRUE(path.endsWith(QStringLiteral("\\Projects\\Bridge\\"))) << path.toStdString();

        // The vault's items folder is shown under its translated name with
        // the item image.
        QTreeWidgetItem *items = treeChildNamed(tree.mpoGetRootItem(), QStringLiteral("Items"));
        ASSERT_NE(items, nullptr);
        EXPECT_EQ(items->data(0, VaultFolderTreeCtrl::kImageRole).toInt(), VaultFolderTreeCtrl::imgItem);
    }
    // Back to the starting figure: the tree gave up the one reference it took.
    EXPECT_EQ(mgr->refCount(), before);
    querion::dropVaultDatabase(kServer, QStringLiteral("tree_db"));
}
