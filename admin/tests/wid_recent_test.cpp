// Recently used items: text form, list rules, registry keys and the start page entries.

#include "admin/recentitems.h"
#include "admin/startpage.h"
#include "shared/infra/settings.h"
#include "shared/ui/ovdesktop.h"
#include "testsupport/testenv.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The class ids the test paths are built from; the vault step takes kVaultNodeClassId from the
// program's own headers. Two values matter beyond being distinct: a path ending in kUsers must
// find its icon in the class table, and kRoot must have no entry there.
const Guid kRoot = Guid::literal("{11111111-2222-3333-4444-555555555555}");
const Guid kServer = Guid::literal("{68F30B8D-39B0-44FA-AF76-A4D9B290AAAF}");
const Guid kUsers = Guid::literal("{F303761D-C017-4BE2-8C30-24778896D22A}");

// Builds a path item from the top level down. A step is written here as class id, tree text, key,
// while addStep takes text, key, id. Icon 0 means the item has no icon of its own, so its class
// decides.
RefPtr<MruItem> node(std::initializer_list<std::tuple<Guid, QString, QString>> steps, int icon = 0)
{
    RefPtr<MruItem> item(new MruItem);
    for (const auto &[id, text, key] : steps)
        item->addStep(text, key, id);
    item->m_iconId = icon;
    return item;
}

// A four-step path with the vault at index 2 and Users at the end. The vault's key is the part the
// tests vary: left empty, two paths are compared by their tree text instead.
RefPtr<MruItem> usersOf(const QString &vault, const QString &key = QString())
{
    return node({{kRoot, QStringLiteral("Servers"), QString()},
                 {kServer, QStringLiteral("srv1"), QStringLiteral("srv1")},
                 {kVaultNodeClassId, vault, key},
                 {kUsers, QStringLiteral("Users"), QString()}});
}

// Stands in for the program around the list: it records what it is asked to open and gives the
// answers a test sets beforehand.
struct Host : RecentItemsHost
{
    // What opening a node path reports: 1 keeps the item in the list, 2 removes it.
    int pathAnswer = 0;
    // With more than one vault, the start page adds the vault name to an entry's text.
    int vaults = 1;
    QStringList opened;
    int paths = 0;
    int miOpenRecentPath(const MruItem &) override
    {
        ++paths;
        return pathAnswer;
    }
    void mvOpenFile(const QString &path) override { opened << path; }
    int miCountVaults() override { return vaults; }
};

// The list lives under the current user's registry hive and outlasts a test, so both keys are
// deleted before each one. The host is declared before the list because the list is given its
// address and must be destroyed first.
struct RecentFixture : ::testing::Test
{
    void SetUp() override
    {
        RegDeleteTree(HKEY_CURRENT_USER, RecentItems::soMruKey());
        RegDeleteTree(HKEY_CURRENT_USER, RecentItems::soRecentFileListKey());
    }
    // Reads the stored texts directly, without RecentItems, so a test can compare storage with
    // memory. Values are named 0, 1, 2 and so on, and reading stops at the first missing number. A
    // key that does not exist gives an empty list.
    QStringList mruValues()
    {
        QStringList out;
        Registry key;
        if (!key.mbOpen(HKEY_CURRENT_USER, RecentItems::soMruKey(), KEY_READ, false))
            return out;
        QString text;
        for (int i = 0; key.mbGetString(QString::number(i), text); ++i)
            out << text;
        return out;
    }
    Host host;
    RecentItems list {&host};
};

} // namespace

TEST(WidMruItem, TextFormRoundTrip)
{
    RefPtr<MruItem> item = usersOf(QStringLiteral("Vault A"), QStringLiteral("7"));
    item->m_iconId = 149;
    const QString text = item->moToText();
    // One field per line: icon 149, an empty file name, 4 steps, then three fields for each step,
    // here the root's class id without braces, "Servers" and an empty key.
    EXPECT_TRUE(text.startsWith(QStringLiteral("149\n\n4\n11111111-2222-3333-4444-555555555555\nServers\n\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("0d2f82f8-7228-463b-a57b-6071ee069ad2\nVault A\n7")));
    const RefPtr<MruItem> back = MruItem::spoParse(text);
    EXPECT_TRUE(back->mbEquals(*item));
    EXPECT_EQ(back->m_iconId, 149);
    EXPECT_EQ(back->moToText(), text);

    const RefPtr<MruItem> file = MruItem::spoFile(QStringLiteral("/tmp/export.vxp"));
    // A file has its name in the second field and a step count of 0.
    EXPECT_EQ(file->moToText(), QStringLiteral("0\n/tmp/export.vxp\n0"));
    EXPECT_TRUE(MruItem::spoParse(file->moToText())->mbEquals(*file));
}

TEST(WidMruItem, ParseStopsEarlyAndTrustsNoCount)
{
    struct Row
    {
        const char *name;
        QString text;
        int steps;
    };
    // A step counts once all three of its fields are there. "A" followed by a line feed leaves an
    // empty third field, so the step is complete; "A" at the very end gives two fields and no
    // step. The count of 2000000000 must therefore end with the text after one step.
    const Row rows[] = {
        {"bad class id keeps steps before it",
         QStringLiteral("0\n\n3\n11111111-2222-3333-4444-555555555555\nA\n\n{bad}\nB\n\nx\ny\nz"), 1},
        {"count far beyond the fields", QStringLiteral("0\n\n2000000000\n11111111-2222-3333-4444-555555555555\nA\n"),
         1},
        {"braced class id is refused", QStringLiteral("0\n\n1\n{11111111-2222-3333-4444-555555555555}\nA\n"), 0},
        {"truncated group", QStringLiteral("0\n\n1\n11111111-2222-3333-4444-555555555555\nA"), 0},
        {"negative count", QStringLiteral("5\nname\n-3"), 0},
    };
    for (const Row &row : rows)
        EXPECT_EQ(MruItem::spoParse(row.text)->m_path.GetCount(), row.steps) << row.name;
}

TEST(WidMruItem, EqualityByKeyOrTreeText)
{
    // With a key the key decides, even when the tree text changed.
    EXPECT_TRUE(usersOf(QStringLiteral("Vault A"), QStringLiteral("7"))
                    ->mbEquals(*usersOf(QStringLiteral("Renamed"), QStringLiteral("7"))));
    EXPECT_FALSE(usersOf(QStringLiteral("Vault A"), QStringLiteral("7"))
                     ->mbEquals(*usersOf(QStringLiteral("Vault A"), QStringLiteral("8"))));
    // Without a key the tree text decides, ignoring case.
    EXPECT_TRUE(usersOf(QStringLiteral("Vault A"))->mbEquals(*usersOf(QStringLiteral("VAULT a"))));
    EXPECT_FALSE(usersOf(QStringLiteral("Vault A"))->mbEquals(*usersOf(QStringLiteral("Vault B"))));
    // Files by name ignoring case; a file never equals a node.
    EXPECT_TRUE(MruItem::spoFile(QStringLiteral("/a/B.vxp"))->mbEquals(*MruItem::spoFile(QStringLiteral("/A/b.VXP"))));
    // Both carry the text "x", so matching text alone must not make them equal.
    EXPECT_FALSE(MruItem::spoFile(QStringLiteral("x"))->mbEquals(*usersOf(QStringLiteral("x"))));
}

TEST(WidMruItem, EntryIconAndText)
{
    EXPECT_EQ(giEntryIconId(*usersOf(QStringLiteral("V"))), 916) << "class table";
    EXPECT_EQ(giEntryIconId(*node({{kRoot, QStringLiteral("R"), QString()}})), 442) << "class not in table";
    EXPECT_EQ(giEntryIconId(*node({{kRoot, QStringLiteral("R"), QString()}}, 150)), 150) << "own icon";
    EXPECT_EQ(giEntryIconId(*MruItem::spoFile(QStringLiteral("/x.vxp"))), 924);
    // With neither a name nor steps there is nothing to look up, so the general icon 442 is used,
    // as for an unknown class.
    EXPECT_EQ(giEntryIconId(*MruItem::spoFile(QString())), 442);

    // The second argument is the number of vaults: one vault needs no suffix, two make it
    // necessary to tell the Users nodes apart.
    EXPECT_EQ(goEntryText(*usersOf(QStringLiteral("Vault A")), 1), QStringLiteral("Users"));
    EXPECT_EQ(goEntryText(*usersOf(QStringLiteral("Vault A")), 2), QStringLiteral("Users (Vault A)"));
    const RefPtr<MruItem> vault = node({{kRoot, QStringLiteral("Servers"), QString()},
                                        {kServer, QStringLiteral("srv1"), QString()},
                                        {kVaultNodeClassId, QStringLiteral("Vault A"), QString()}});
    EXPECT_EQ(goEntryText(*vault, 2), QStringLiteral("Vault A")) << "the vault level itself has no suffix";
}

TEST_F(RecentFixture, ElevenItemsKeepTenAndRecordingTwiceMovesToTop)
{
    for (int i = 0; i < 11; ++i)
        list.mvAddRecentItem(MruItem::spoFile(QStringLiteral("/f%1.vxp").arg(i)));
    ASSERT_EQ(list.items().GetCount(), 10);
    // The newest item is at the head. Adding f0 to f10 pushes out f0, so f1 is left at the tail.
    EXPECT_EQ(list.items().GetHead()->m_name, QStringLiteral("/f10.vxp"));
    EXPECT_EQ(list.items().GetTail()->m_name, QStringLiteral("/f1.vxp"));
    EXPECT_EQ(mruValues().size(), 10);

    // Equal to /f5.vxp when case is ignored, so the older entry gives way: the count stays 10 and
    // the head shows the new spelling.
    list.mvAddRecentItem(MruItem::spoFile(QStringLiteral("/F5.VXP")));
    EXPECT_EQ(list.items().GetCount(), 10);
    EXPECT_EQ(list.items().GetHead()->m_name, QStringLiteral("/F5.VXP"));

    RecentItems reloaded;
    reloaded.mvLoadRecentItems();
    ASSERT_EQ(reloaded.items().GetCount(), 10);
    EXPECT_EQ(reloaded.items().GetHead()->m_name, QStringLiteral("/F5.VXP"));

    // Nothing is recorded while the list is switched off.
    list.setEnabled(false);
    list.mvAddRecentItem(MruItem::spoFile(QStringLiteral("/new.vxp")));
    EXPECT_EQ(list.items().GetHead()->m_name, QStringLiteral("/F5.VXP"));
}

TEST_F(RecentFixture, KeyBeatsChangedTreeText)
{
    list.mvAddRecentItem(usersOf(QStringLiteral("Vault A"), QStringLiteral("7")));
    list.mvAddRecentItem(MruItem::spoFile(QStringLiteral("/x.vxp")));
    list.mvAddRecentItem(usersOf(QStringLiteral("Vault renamed"), QStringLiteral("7")));
    ASSERT_EQ(list.items().GetCount(), 2);
    // Index 2 is the vault step; the newer tree text has replaced the old one.
    EXPECT_EQ(list.items().GetHead()->m_path[2]->m_treeText, QStringLiteral("Vault renamed"));
    // Removal uses the same equality: key 7 matches despite the other text, and the file remains.
    list.mvRemoveRecentItem(*usersOf(QStringLiteral("other text"), QStringLiteral("7")));
    EXPECT_EQ(list.items().GetCount(), 1);
}

TEST_F(RecentFixture, FallbackToRecentFileListAndClearEmptiesBoth)
{
    {
        Registry files;
        ASSERT_TRUE(files.mbOpen(HKEY_CURRENT_USER, RecentItems::soRecentFileListKey(), hs::kUserKeyAccess, true));
        files.mbSetString(QStringLiteral("File1"), QStringLiteral("/a.vxp"));
        files.mbSetString(QStringLiteral("File2"), QString());
        files.mbSetString(QStringLiteral("File3"), QStringLiteral("/c.vxp"));
        // File4 is missing, so reading ends there and this value is not taken. The empty File2 is
        // merely skipped, which leaves /a.vxp and /c.vxp.
        files.mbSetString(QStringLiteral("File5"), QStringLiteral("/after-gap.vxp"));
    }
    list.mvLoadRecentItems();
    ASSERT_EQ(list.items().GetCount(), 2);
    EXPECT_EQ(list.items()[1]->m_name, QStringLiteral("/c.vxp"));
    EXPECT_EQ(mruValues().size(), 2) << "the files are saved in the new form";

    list.mvClearRecentItems();
    EXPECT_TRUE(list.items().IsEmpty());
    EXPECT_TRUE(mruValues().isEmpty());
    Registry files;
    // The older key must go too, or the next load would fall back to it and bring the cleared
    // files back.
    EXPECT_FALSE(files.mbOpen(HKEY_CURRENT_USER, RecentItems::soRecentFileListKey(), KEY_READ, false));
    RecentItems next;
    next.mvLoadRecentItems();
    EXPECT_TRUE(next.items().IsEmpty());
}

TEST_F(RecentFixture, LineFeedInATextDoesNotCorruptTheStoredList)
{
    list.mvAddRecentItem(MruItem::spoFile(QStringLiteral("/first.vxp")));
    // Line feeds separate the fields of the stored form, so this vault name would read back as two
    // fields and shift the rest. The item stays in memory but is absent after a reload, while its
    // neighbours survive.
    list.mvAddRecentItem(usersOf(QStringLiteral("Bad\nvault")));
    list.mvAddRecentItem(MruItem::spoFile(QStringLiteral("/last.vxp")));
    EXPECT_EQ(list.items().GetCount(), 3);
    RecentItems reloaded;
    reloaded.mvLoadRecentItems();
    ASSERT_EQ(reloaded.items().GetCount(), 2);
    EXPECT_EQ(reloaded.items()[0]->m_name, QStringLiteral("/last.vxp"));
    EXPECT_EQ(reloaded.items()[1]->m_name, QStringLiteral("/first.vxp"));
}

TEST_F(RecentFixture, OpeningItems)
{
    const QString existing = hs::test::freshDir() + QStringLiteral("/kept.vxp");
    QFile f(existing);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    const QString deleted = hs::test::freshDir() + QStringLiteral("/gone.vxp");
    // Added oldest first, so the list reads: node path at 0, existing file at 1, deleted file at
    // 2.
    list.mvAddRecentItem(MruItem::spoFile(deleted));
    list.mvAddRecentItem(MruItem::spoFile(existing));
    list.mvAddRecentItem(usersOf(QStringLiteral("V")));

    list.mvOpenRecentItem(list.items()[1]);
    EXPECT_EQ(host.opened, QStringList {existing});
    EXPECT_EQ(list.items().GetCount(), 3);

    list.mvOpenRecentItem(list.items()[2]);
    EXPECT_EQ(host.opened.size(), 1) << "a deleted file is not opened";
    EXPECT_EQ(list.items().GetCount(), 2);

    host.pathAnswer = 1; // vault did not open: the item stays
    // Index 0 is still the node path, since opening the file above did not move it to the top.
    list.mvOpenRecentItem(list.items()[0]);
    EXPECT_EQ(list.items().GetCount(), 2);
    host.pathAnswer = 2; // node not found: removed
    list.mvOpenRecentItem(list.items()[0]);
    EXPECT_EQ(list.items().GetCount(), 1);
    EXPECT_EQ(mruValues().size(), 1);
}

TEST_F(RecentFixture, StartPageEntriesFollowTheList)
{
    host.vaults = 2;
    // The page is built while the list is empty, so its entries can come only from following later
    // changes.
    StartPage page(list);
    page.resize(600, 400);
    list.mvAddRecentItem(MruItem::spoFile(QStringLiteral("/x.vxp")));
    list.mvAddRecentItem(usersOf(QStringLiteral("Vault A")));
    const auto &entries = page.painter().entries();
    ASSERT_EQ(entries.GetCount(), 2);
    EXPECT_EQ(entries[0]->m_text->text(), QStringLiteral("Users (Vault A)"));
    EXPECT_EQ(entries[1]->m_text->text(), QStringLiteral("/x.vxp"));

    // A click on the first entry opens its node path through the host.
    entries[0]->m_text->moGetCallback()->mvOnClick(entries[0]->m_text, 0, 0, &page, 0, 0);
    EXPECT_EQ(host.paths, 1);

    // The clear link empties the list and the page.
    page.painter().clearCallback()->mvOnClick(nullptr, 0, 0, &page, 0, 0);
    EXPECT_TRUE(list.items().IsEmpty());
    EXPECT_TRUE(page.painter().entries().IsEmpty());
}
