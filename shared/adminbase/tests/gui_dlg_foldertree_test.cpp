// The vault folder tree over a small in-memory folder source: preparing once,
// lazy loading with one load per expansion, hidden children, sorted items,
// the items branch, item paths and data-layer failures shown to the user.
#include "shared/adminbase/vaultfoldertree.h"

#include "outside/alertpane/prompter.h"
#include "platform/hresult_codes.h"
#include "shared/ui/imagelist.h"

#include <QHash>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One folder of the fake. The child count inside a VaultFolderRecord is set apart from the length
// of this list, so sample data has to keep the two in step: "Alpha" is recorded with 2 children
// and lists two.
struct Folder
{
    QString name;
    QList<VaultFolderRecord> children;
};

// Folders by id; counts the loads of each folder's children.
class FakeFolders : public VaultFolderSource
{
public:
    // Held by shared_ptr because the tree takes the source itself by unique_ptr. The test keeps
    // its own pointer, so it can still read the load counts, change folders or plant a failure
    // after the tree has taken the source over.
    struct Shared
    {
        QHash<long, Folder> folders;
        // Raised by list() alone; reading a name or a child count leaves it as it is.
        QHash<long, int> loads;
        // An id entered here makes the matching call return the stored code and leave its output
        // parameter unwritten; an id that is not entered succeeds.
        QHash<long, HRESULT> failName, failCount, failList;
        // 0 stands for a vault without an items folder.
        long itemsId = 0;
    };

    explicit FakeFolders(std::shared_ptr<Shared> s) : m(std::move(s)) {}

    HRESULT mhGetProjName(long id, QString &name) override
    {
        if (m->failName.contains(id))
            return m->failName[id];
        // value() gives an empty Folder for an unknown id, so such an id reads as a nameless
        // folder with S_OK, and nothing is inserted by asking.
        name = m->folders.value(id).name;
        return S_OK;
    }
    HRESULT mhGetChildCount(long id, long &count, long &second, bool, bool) override
    {
        if (m->failCount.contains(id))
            return m->failCount[id];
        // Invisible children count too: folder 3 answers 2 although one of its children is hidden.
        count = long(m->folders.value(id).children.size());
        second = 0;
        return S_OK;
    }
    // Both list calls end in list(), so the counter holds whichever of them the tree uses. The
    // flags are ignored: hidden records are always handed out, and leaving them out is up to the
    // tree.
    HRESULT mhGetChildListInfo(long id, long, QList<VaultFolderRecord> &out, bool, bool, bool) override
    {
        return list(id, out);
    }
    HRESULT mhGetChildList(long id, long, QList<VaultFolderRecord> &out, bool, bool, bool, bool) override
    {
        return list(id, out);
    }
    HRESULT mhGetProjectIDFromPath(long &id, const QString &path) override
    {
        // Any other path gives id 0, still with S_OK.
        id = path == QStringLiteral("<items>") ? m->itemsId : 0;
        return S_OK;
    }

private:
    HRESULT list(long id, QList<VaultFolderRecord> &out)
    {
        // Counted before the failure check, so a load that fails is counted as well.
        ++m->loads[id];
        if (m->failList.contains(id))
            return m->failList[id];
        out = m->folders.value(id).children;
        return S_OK;
    }
    std::shared_ptr<Shared> m;
};

VaultFolderRecord rec(const char *name, long id, long childCount = 0, bool visible = true, long kind = 1)
{
    // The braces fill the record by position, and that order differs from the parameters: visible
    // and kind come before childCount.
    return VaultFolderRecord {QString::fromLatin1(name), id, visible, kind, childCount};
}

// Vault (1) with folders "beta" (2, holding "b" 4) and "Alpha" (3, holding
// "hidden" 5 marked invisible and "shown" 6).
std::shared_ptr<FakeFolders::Shared> sampleVault()
{
    auto s = std::make_shared<FakeFolders::Shared>();
    // "beta" stands before "Alpha", so a tree that kept the source's order would fail the sorting
    // check. The reload test relies on this order too.
    s->folders[1] = {QStringLiteral("root"), {rec("beta", 2, 1), rec("Alpha", 3, 2)}};
    s->folders[2] = {QStringLiteral("beta"), {rec("b", 4)}};
    s->folders[3] = {QStringLiteral("Alpha"), {rec("hidden", 5, 0, false), rec("shown", 6)}};
    s->folders[4] = {QStringLiteral("b"), {}};
    return s;
}

// Each call wraps the same shared state in a new FakeFolders, so a second call on one tree still
// counts into the same loads. The root is folder 1.
HRESULT init(VaultFolderTreeCtrl &tree, const std::shared_ptr<FakeFolders::Shared> &s, bool showAll = false,
             bool itemBranch = false)
{
    return tree.mhInitialize(7, std::make_unique<FakeFolders>(s), 1, QStringLiteral("PNG_VELMORA"),
                             QStringLiteral("PNG_FOLDER_VAULT"), QStringLiteral("PNG_FOLDER_VAULT"), showAll,
                             itemBranch, QStringLiteral("PNG_ITEM_FOLDER"), QStringLiteral("PNG_ITEM_FOLDER_OPEN"),
                             QStringLiteral("PNG_ITEM"), false);
}

// Compares the shown text exactly, case included, and returns the first match, or null when there
// is none.
QTreeWidgetItem *childNamed(QTreeWidgetItem *parent, const QString &name)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == name)
            return parent->child(i);
    }
    return nullptr;
}

// Keeps the tree's order and does not skip a dummy child, so comparing the result checks order and
// content together.
QStringList childNames(QTreeWidgetItem *item)
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

// An item without a stored image also reads as 0, since toInt() of an empty QVariant is 0.
int imageOf(const QTreeWidgetItem *item) { return item->data(0, VaultFolderTreeCtrl::kImageRole).toInt(); }

} // namespace

TEST(VaultFolderTree, PreparesOnceWithExpandedRootAndSortedChildren)
{
    auto s = sampleVault();
    VaultFolderTreeCtrl tree;
    ASSERT_EQ(init(tree, s), S_OK);
    QTreeWidgetItem *root = tree.mpoGetRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->text(0), QStringLiteral("root"));
    EXPECT_EQ(imageOf(root), VaultFolderTreeCtrl::imgVault);
    EXPECT_TRUE(root->isExpanded());
    // Sorted by text without regard to case; folders with children carry
    // the dummy child.
    EXPECT_EQ(childNames(root), (QStringList {QStringLiteral("Alpha"), QStringLiteral("beta")}));
    EXPECT_TRUE(VaultFolderTreeCtrl::sbIsDummy(childNamed(root, QStringLiteral("beta"))->child(0)));
    EXPECT_EQ(imageOf(childNamed(root, QStringLiteral("beta"))), VaultFolderTreeCtrl::imgFolder);

    // Taken after the first preparation. The check below compares against this figure, so it holds
    // however many loads preparing needs.
    const int rootLoads = s->loads.value(1);
    // The second call asks for hidden folders as well, yet it must fail and leave the root item,
    // the single top-level entry and the load count as they were.
    EXPECT_EQ(init(tree, s, true), E_FAIL);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.mpoGetRootItem(), root);
    EXPECT_EQ(s->loads.value(1), rootLoads);
}

TEST(VaultFolderTree, RootWithoutChildrenHasNoExpander)
{
    auto s = std::make_shared<FakeFolders::Shared>();
    s->folders[1] = {QStringLiteral("empty vault"), {}};
    VaultFolderTreeCtrl tree;
    ASSERT_EQ(init(tree, s), S_OK);
    // Not even the dummy child may be there, as it would give the root an expander with nothing
    // behind it.
    EXPECT_EQ(tree.mpoGetRootItem()->childCount(), 0);
}

TEST(VaultFolderTree, ExpandingLoadsChildrenOncePerExpansion)
{
    auto s = sampleVault();
    VaultFolderTreeCtrl tree;
    ASSERT_EQ(init(tree, s), S_OK);
    QTreeWidgetItem *beta = childNamed(tree.mpoGetRootItem(), QStringLiteral("beta"));
    ASSERT_NE(beta, nullptr);
    // Preparing the tree put the dummy under "beta" without reading that folder's list.
    EXPECT_EQ(s->loads.value(2), 0);

    beta->setExpanded(true);
    // Expanding an item that is already open must not load again, so the count stays at 1.
    beta->setExpanded(true);
    EXPECT_EQ(s->loads.value(2), 1);
    EXPECT_EQ(childNames(beta), QStringList {QStringLiteral("b")});
    EXPECT_EQ(imageOf(beta), VaultFolderTreeCtrl::imgFolderOpen);

    beta->setExpanded(false);
    // "b" was a single child as well, so this count alone proves little; the dummy check that
    // follows shows that the loaded child was replaced.
    EXPECT_EQ(beta->childCount(), 1);
    EXPECT_TRUE(VaultFolderTreeCtrl::sbIsDummy(beta->child(0)));
    EXPECT_EQ(imageOf(beta), VaultFolderTreeCtrl::imgFolder);

    beta->setExpanded(true);
    // Collapsing threw the children away, so opening again reads the folder a second time.
    EXPECT_EQ(s->loads.value(2), 2);
    EXPECT_EQ(childNames(beta), QStringList {QStringLiteral("b")});
}

TEST(VaultFolderTree, InvisibleChildrenOnlyWithShowAll)
{
    // A tree can be prepared only once, so each setting gets its own tree and its own data.
    for (const bool showAll : {false, true}) {
        SCOPED_TRACE(showAll);
        auto s = sampleVault();
        VaultFolderTreeCtrl tree;
        ASSERT_EQ(init(tree, s, showAll), S_OK);
        QTreeWidgetItem *alpha = childNamed(tree.mpoGetRootItem(), QStringLiteral("Alpha"));
        alpha->setExpanded(true);
        const QStringList expected = showAll ? QStringList {QStringLiteral("hidden"), QStringLiteral("shown")}
                                             : QStringList {QStringLiteral("shown")};
        EXPECT_EQ(childNames(alpha), expected);
    }
}

TEST(VaultFolderTree, ItemPathRunsFromRootWithBackslashes)
{
    auto s = sampleVault();
    VaultFolderTreeCtrl tree;
    ASSERT_EQ(init(tree, s), S_OK);
    QTreeWidgetItem *beta = childNamed(tree.mpoGetRootItem(), QStringLiteral("beta"));
    beta->setExpanded(true);
    QTreeWidgetItem *b = childNamed(beta, QStringLiteral("b"));
    ASSERT_NE(b, nullptr);

    QList<long> ids;
    // The old text must be replaced, not added to.
    QString path = QStringLiteral("stale");
    tree.mvGetItemPath(b, &ids, &path);
    EXPECT_EQ(path, QStringLiteral("\\root\\beta\\b\\"));
    // The ids run the other way from the path: the item first (4), then its parent (2), the root
    // last (1).
    EXPECT_EQ(ids, (QList<long> {4, 2, 1}));

    // The id list may be null when only the path is wanted.
    tree.mvGetItemPath(tree.mpoGetRootItem(), nullptr, &path);
    EXPECT_EQ(path, QStringLiteral("\\root\\"));
}

TEST(VaultFolderTree, ItemsBranchHasItsOwnImagesAndName)
{
    auto s = std::make_shared<FakeFolders::Shared>();
    // The same id has to stand in the "<items>" record below, because the path lookup answers with
    // this one.
    s->itemsId = 9;
    s->folders[1] = {QStringLiteral("Vault"), {rec("<items>", 9, 1, true, 2), rec("Docs", 2)}};
    s->folders[9] = {QStringLiteral("<items>"), {rec("Parts", 10, 0, true, 2)}};
    VaultFolderTreeCtrl tree;
    ASSERT_EQ(init(tree, s, false, true), S_OK);
    EXPECT_EQ(tree.mpoGetImageList()->count(), 6);

    // The source calls this folder "<items>"; the tree shows it as "Items".
    QTreeWidgetItem *items = childNamed(tree.mpoGetRootItem(), QStringLiteral("Items"));
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(imageOf(items), VaultFolderTreeCtrl::imgItem);
    // Unlike an ordinary folder, the items entry keeps its image when it is opened.
    items->setExpanded(true);
    EXPECT_EQ(imageOf(items), VaultFolderTreeCtrl::imgItem);
    QTreeWidgetItem *parts = childNamed(items, QStringLiteral("Parts"));
    ASSERT_NE(parts, nullptr);
    EXPECT_EQ(imageOf(parts), VaultFolderTreeCtrl::imgItemFolder);

    // The selected item folder shows open; the one left behind closed.
    tree.setCurrentItem(parts);
    EXPECT_EQ(imageOf(parts), VaultFolderTreeCtrl::imgItemFolderOpen);
    tree.setCurrentItem(childNamed(tree.mpoGetRootItem(), QStringLiteral("Docs")));
    EXPECT_EQ(imageOf(parts), VaultFolderTreeCtrl::imgItemFolder);

    const QString itemsName = QStringLiteral("<items>");
    QString path;
    // With a name passed in, the path carries that name for the items folder; without one, as in
    // the next call, it carries the shown text "Items".
    tree.mvGetItemPath(parts, nullptr, &path, &itemsName);
    EXPECT_EQ(path, QStringLiteral("\\Vault\\<items>\\Parts\\"));
    tree.mvGetItemPath(parts, nullptr, &path);
    EXPECT_EQ(path, QStringLiteral("\\Vault\\Items\\Parts\\"));
}

TEST(VaultFolderTree, DataLayerFailuresAreShownAndKeepTheTree)
{
    {
        alertpane::ScriptedScope scope;
        // The answer is queued first because the message appears while init() is still running.
        scope->pushAnswer(1);
        auto s = sampleVault();
        s->failName[1] = E_VONK_DATABASE_ACCESS;
        VaultFolderTreeCtrl tree;
        EXPECT_EQ(init(tree, s), E_VONK_DATABASE_ACCESS);
        // When the root's name cannot be read, no half-built root stays behind.
        EXPECT_EQ(tree.topLevelItemCount(), 0);
        EXPECT_EQ(scope->records().size(), 1);
    }
    {
        alertpane::ScriptedScope scope;
        scope->pushAnswer(1);
        auto s = sampleVault();
        s->failList[2] = E_VONK_PERMISSION_DENIED;
        VaultFolderTreeCtrl tree;
        ASSERT_EQ(init(tree, s), S_OK);
        QTreeWidgetItem *beta = childNamed(tree.mpoGetRootItem(), QStringLiteral("beta"));
        beta->setExpanded(true);
        // The failed load leaves neither children nor a dummy under "beta", while its siblings
        // under the root remain.
        EXPECT_EQ(beta->childCount(), 0);
        ASSERT_EQ(scope->records().size(), 1);
        EXPECT_FALSE(scope->records().first().text.isEmpty());
        EXPECT_EQ(childNames(tree.mpoGetRootItem()).size(), 2);
    }
}

TEST(VaultFolderTree, ReloadReadsTheRootAgainAndStopsOnAFailingCount)
{
    auto s = sampleVault();
    VaultFolderTreeCtrl tree;
    ASSERT_EQ(init(tree, s), S_OK);
    // The tree already owns its source, so this changes the data behind it; "gamma" shows up only
    // after the reload.
    s->folders[1].children.append(rec("gamma", 8));
    tree.mvReload();
    EXPECT_EQ(childNames(tree.mpoGetRootItem()),
              (QStringList {QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));

    // Opened after the successful reload, so its one record belongs to the failing reload alone.
    alertpane::ScriptedScope scope;
    scope->pushAnswer(1);
    s->failCount[2] = E_VONK_DATABASE_ACCESS;
    tree.mvReload();
    // "beta" comes first in the data layer's order; its failing count stops
    // the loading after it.
    EXPECT_EQ(childNames(tree.mpoGetRootItem()), QStringList {QStringLiteral("beta")});
    EXPECT_EQ(scope->records().size(), 1);
}

TEST(VaultFolderTree, NullManagerIsRefused)
{
    VaultFolderTreeCtrl tree;
    // The cast selects the overload that takes a manager instead of the one that takes a folder
    // source.
    EXPECT_EQ(tree.mhInitialize(1, static_cast<SpMgr *>(nullptr), 1, QString(), QString(), QString(), false, false,
                                QString(), QString(), QString(), false),
              E_POINTER);
    EXPECT_FALSE(tree.mbIsInitialized());
}
