// The rows behind the folder, state and transition permission lists over
// user records in memory: the merged states of several users and folders,
// what a click writes into each user, inheritance from parent folders, the
// linked transition bits, and the rules of the warnings page.

#include "modules/users/folderrows.h"
#include "modules/users/rightspages.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropmodel.h"

#include "outside/querion/spumrecords.h"
#include "shared/infra/settings.h"
#include "shared/ui/vlistctrl.h"

#include <QCheckBox>
#include <QComboBox>

#include <gtest/gtest.h>

namespace {

// A test creates its users with user() first and then its permission rows with rowFor(), because
// rowFor() goes through the users present at that moment. Both lists hold a reference on what they
// contain, so the raw pointers handed to a test stay usable until the test ends.
class FolderRows : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // Pairs with the AddRef in user(). The list holds plain pointers, so clearing it would
        // give back no reference.
        for (UgItem *item : std::as_const(items))
            item->Release();
    }

    // A user row over a new record, with folder rights (folder id, rights).
    UgItem *user(const QString &login, std::initializer_list<std::pair<long, std::uint64_t>> rights = {},
                 bool editable = true)
    {
        // The local reference ends with this method while the tests still reach the record through
        // mpoGetItem(), so the item has to hold one of its own.
        RefPtr<SpUmUser> record(new SpUmUser(0, login, QString(), QString(), QString(), {}, QString(), false));
        for (const auto &[folder, mask] : rights)
            record->mvAddFolderRights(folder, QStringLiteral("\\A\\B\\"), std::int64_t(mask), false);
        // Has to follow the loop above: once the flag is reset here, a Modified seen later can
        // only come from the row under test.
        record->mvSetModifiedFlag(SpUmObj::Unchanged); // as read from the vault
        auto *item = new UgItem(record.get(), editable);
        item->AddRef();
        items.append(item);
        return item;
    }
    static std::uint64_t rightsOf(UgItem *item, long folder)
    {
        return std::uint64_t(item->mpoGetItem()->mllGetFolderRights(folder));
    }
    static bool hasRecord(UgItem *item, long folder)
    {
        // Searches for the record itself, because a mask read from a user does not tell whether an
        // assignment exists.
        for (const auto &r : item->mpoGetItem()->moGetFolderRights()) {
            if (r->mlGetFolderID() == folder)
                return true;
        }
        return false;
    }
    // The assignment row of a folder over the items' records, as list 4014
    // builds it.
    FolderRightAssignmentRow *rowFor(long folder, const QString &path = QStringLiteral("\\A\\B\\"))
    {
        // The row is given all users, yet only the records found for the folder become
        // assignments. That difference is what makes a bit mixed: with three users and one record,
        // two users count as not holding it.
        auto *row = new FolderRightAssignmentRow(QStringLiteral("C:\\Vault\\"), nullptr, items, path);
        for (UgItem *item : std::as_const(items)) {
            for (const auto &r : item->mpoGetItem()->moGetFolderRights()) {
                if (r->mlGetFolderID() == folder)
                    row->mvAddAssignment(r.get());
            }
        }
        // The row is returned as a raw pointer, so this reference is what keeps it alive for the
        // caller.
        held.append(RefPtr<FolderRightAssignmentRow>(row));
        return row;
    }

    QList<UgItem *> items;
    QList<RefPtr<FolderRightAssignmentRow>> held;
};

TEST_F(FolderRows, ABitOneOfThreeUsersHoldsIsMixedAndACheckGivesItToAll)
{
    // User a starts with 0xA, while b and c have no record for folder 7 at all.
    UgItem *a = user(QStringLiteral("a"), {{7, 0x2 | 0x8}});
    UgItem *b = user(QStringLiteral("b"));
    UgItem *c = user(QStringLiteral("c"));
    FolderRightAssignmentRow *row = rowFor(7);
    // One of three users holds 0x2, which gives mixed; nobody holds 0x4, which gives not granted
    // rather than mixed.
    EXPECT_EQ(row->meGetRightState(0x2), CheckState_Mixed);
    EXPECT_EQ(row->meGetRightState(0x4), CheckState_NotGranted);
    row->mvSetRightState(0x2, true);
    EXPECT_EQ(row->meGetRightState(0x2), CheckState_Granted);
    // Every uniform bit goes out again; the mixed 0x8 stays each user's own.
    EXPECT_EQ(rightsOf(a, 7), 0x2u | 0x8u);
    // Users b and c receive 0x2 alone. Had the mixed 0x8 been written as granted, they would read
    // 0xA here; written as not granted, it would have been lost from user a above.
    EXPECT_EQ(rightsOf(b, 7), 0x2u);
    EXPECT_EQ(rightsOf(c, 7), 0x2u);
    EXPECT_TRUE(hasRecord(b, 7) && hasRecord(c, 7));
    // The change marks the record, so that the save writes it.
    EXPECT_EQ(a->mpoGetItem()->meGetModifiedFlag(), SpUmObj::Modified);

    // Clearing works bit by bit as well: user a goes from 0xA to 0x8 and b from 0x2 to 0.
    row->mvSetRightState(0x2, false);
    EXPECT_EQ(rightsOf(a, 7), 0x8u);
    EXPECT_EQ(rightsOf(b, 7), 0u);
}

TEST_F(FolderRows, AReadOnlyRowChangesNothing)
{
    UgItem *a = user(QStringLiteral("a"), {{7, 0x1}}, false);
    FolderRightAssignmentRow *row = rowFor(7);
    // The call returns nothing and reports no refusal, so the test compares both the mask and the
    // flag. The flag matters by itself, since a record marked as modified would be saved even with
    // an unchanged mask.
    row->mvSetRightState(0x4, true);
    EXPECT_EQ(rightsOf(a, 7), 0x1u);
    EXPECT_EQ(a->mpoGetItem()->meGetModifiedFlag(), SpUmObj::Unchanged);
}

TEST_F(FolderRows, TextPicturesAndListedBitsFollowTheFolder)
{
    // Both folders need a record here, otherwise rowFor() would build a row with no assignment for
    // one of the cases.
    user(QStringLiteral("a"), {{1, 0x1}, {7, 0x1}});
    struct Case
    {
        const char *name;
        long folder;
        QString path;
        int image;
        int rows;
    };
    // The last two cases share folder 7 and its record and differ only in the path, so the path
    // decides between picture 4 with 35 rows and picture 19 with 29 rows.
    const Case cases[] = {
        {"root", 1, QStringLiteral("\\"), 18, 35},
        {"folder", 7, QStringLiteral("\\A\\B\\"), 4, 35},
        {"item folder", 7, QStringLiteral("\\<items>\\B\\"), 19, 29},
    };
    for (const Case &c : cases) {
        FolderRightAssignmentRow *row = rowFor(c.folder, c.path);
        EXPECT_EQ(row->miGetImage(), c.image) << c.name;
        VListCtrl list;
        list.miInsertColumn(0, QString());
        row->mvAddRightsToList(list, row->meGetFolderType());
        EXPECT_EQ(list.arraySize(), c.rows) << c.name;
        list.mvDeleteAllItems();
    }
    QString text;
    // The root "C:\Vault\" and the path "\A\B\" both bring a backslash to the joint. The text
    // keeps one of them and drops the one at the end.
    rowFor(7)->mvGetText(0, text, 260);
    EXPECT_EQ(text, QStringLiteral("C:\\Vault\\A\\B"));
    EXPECT_EQ(FolderRightAssignmentRow::miGetRightsCount(), 35);
    // The state permissions: the folder bits a state grants, without the
    // bit that carries no permission, each with its name.
    EXPECT_EQ(StateRightSelectionRow::miGetRightsCount(), 18);
    // Built without any user, since the bits to be listed do not depend on who is selected.
    RefPtr<StateRightSelectionRow> states(new StateRightSelectionRow(1, {QStringLiteral("Released")}, {}));
    VListCtrl stateList;
    stateList.miInsertColumn(0, QString());
    states->mvAddStateRightsToList(stateList);
    ASSERT_EQ(stateList.arraySize(), 18);
    for (int i = 0; i < stateList.arraySize(); ++i) {
        QString name;
        stateList.arrayRow(i)->mvGetText(0, name, 260);
        EXPECT_FALSE(name.isEmpty()) << i;
    }
    stateList.mvDeleteAllItems();
    for (std::uint64_t bit : folderrows::allFolderBits())
        EXPECT_NE(folderrows::gsFolderBitName(bit), QStringLiteral("?")) << bit;
}

TEST_F(FolderRows, RemovingAnAssignmentDropsOnlyEqualRecordsAndLowersTheCounts)
{
    user(QStringLiteral("a"), {{7, 0x3}});
    user(QStringLiteral("b"), {{7, 0x1}});
    FolderRightAssignmentRow *row = rowFor(7);
    EXPECT_EQ(row->moGetBitCountMap()->value(0x1), 2);
    // The argument is compared with the whole mask of a record, not bit by bit. The record 0x3
    // goes, while 0x1 stays although it shares a bit with it. The count of bit 0x1 falls from 2 to
    // 1 and that of bit 0x2 from 1 to 0.
    row->mvRemoveAssignment(0x3);
    EXPECT_EQ(row->assignments().size(), 1);
    EXPECT_EQ(row->moGetBitCountMap()->value(0x1), 1);
    EXPECT_EQ(row->moGetBitCountMap()->value(0x2), 0);
}

TEST_F(FolderRows, AGroupOfTwoFoldersMergesAndSetsBoth)
{
    UgItem *a = user(QStringLiteral("a"), {{7, 0x8 | 0x1}, {9, 0x1}});
    FolderRightAssignmentRow *seven = rowFor(7);
    FolderRightAssignmentRow *nine = rowFor(9);
    RefPtr<FolderRightAssignmentGroup> group(new FolderRightAssignmentGroup(QString(), items));
    // With no row added there is nothing to merge, and the group answers 16. Rows have to be added
    // before a merged state can be read.
    EXPECT_EQ(group->meGetRightState(0x8), CheckState(16));
    group->mvAddRow(seven);
    group->mvAddRow(nine);
    // Folder 7 holds 0x9 and folder 9 holds 0x1 for the same user. Bit 0x8 is in one of the two
    // and therefore mixed, bit 0x1 is in both and therefore granted.
    EXPECT_EQ(group->meGetRightState(0x8), CheckState_Mixed);
    EXPECT_EQ(group->meGetRightState(0x1), CheckState_Granted);
    // The group passes the change to each of its rows: folder 7 stays at 0x9 and folder 9 goes
    // from 0x1 to 0x9.
    group->mvSetRightState(0x8, true);
    EXPECT_EQ(rightsOf(a, 7), 0x9u);
    EXPECT_EQ(rightsOf(a, 9), 0x9u);
    group->mvClearRows();
}

TEST_F(FolderRows, AFolderWithoutRecordInheritsFromItsNearestAssignedParent)
{
    // Folder 3 below 2 below the root 1; the user holds rights on 2 only.
    UgItem *a = user(QStringLiteral("a"), {{2, 0x5}, {1, 0x1}});
    // The ids run from the folder up to the root and the first one with a record answers. Folder 3
    // has none, folder 2 gives 0x5, and the root's own record is not consulted or merged in.
    EXPECT_EQ(a->meGetRightsInFolder({3, 2, 1}), 0x5u);
    // No id in this list has a record, so the answer is no rights.
    EXPECT_EQ(a->meGetRightsInFolder({4}), 0u);
    // The folder page builds a row over the inherited value; a click makes
    // an assignment on the folder itself and leaves the parent alone.
    RefPtr<FolderRightAssignmentRow> row(
        new FolderRightAssignmentRow(QString(), nullptr, items, QStringLiteral("\\P\\C\\")));
    // This rights object belongs to no user record. It only tells the row what to show for folder
    // 3, so the user still has no assignment there until the click below.
    row->mvAddAssignment(RefPtr<SpUmFolderRights>(new SpUmFolderRights(3, 0x5, QStringLiteral("\\P\\C\\"))).get());
    EXPECT_EQ(row->meGetRightState(0x4), CheckState_Granted);
    // Taking 0x4 from the shown 0x5 leaves 0x1, which is written as a new record on folder 3. From
    // then on that folder is the nearest one with a record, so the lookup gives 0x1 instead of the
    // parent's 0x5.
    row->mvSetRightState(0x4, false);
    EXPECT_EQ(rightsOf(a, 3), 0x1u);
    EXPECT_EQ(rightsOf(a, 2), 0x5u);
    EXPECT_EQ(a->meGetRightsInFolder({3, 2, 1}), 0x1u);
}

TEST_F(FolderRows, StateRightsMergeOverUsersAndStates)
{
    UgItem *a = user(QStringLiteral("a"));
    UgItem *b = user(QStringLiteral("b"));
    // Two users and two states make four combinations, and only b with "Review" lacks 0x4. That
    // single gap makes the bit mixed for the row over both states, while a row over "Draft" alone
    // finds it granted.
    a->mpoGetItem()->mvSetStatusRights(5, QStringLiteral("Draft"), 0x4, false);
    a->mpoGetItem()->mvSetStatusRights(5, QStringLiteral("Review"), 0x4, false);
    b->mpoGetItem()->mvSetStatusRights(5, QStringLiteral("Draft"), 0x4, false);
    RefPtr<StateRightSelectionRow> both(
        new StateRightSelectionRow(5, {QStringLiteral("Draft"), QStringLiteral("Review")}, items));
    EXPECT_EQ(both->meGetRightState(0x4), CheckState_Mixed);
    RefPtr<StateRightSelectionRow> draft(new StateRightSelectionRow(5, {QStringLiteral("Draft")}, items));
    EXPECT_EQ(draft->meGetRightState(0x4), CheckState_Granted);
    EXPECT_EQ(draft->meGetRightState(0x1), CheckState_NotGranted);
    // The write fills the gap: b now gets 0x4 for "Review" too, and all four combinations agree.
    both->mvSetRightState(0x4, true);
    EXPECT_EQ(b->mpoGetItem()->meGetStatusRights(5, QStringLiteral("Review")), 0x4);
    EXPECT_EQ(both->meGetRightState(0x4), CheckState_Granted);
}

TEST_F(FolderRows, TransitionBitTwoIncludesBitOne)
{
    UgItem *a = user(QStringLiteral("a"));
    RefPtr<TransitionRightSelectionRow> row(new TransitionRightSelectionRow(5, {11, 12}, items));
    // Setting 2 also sets 1, so both transitions hold 3.
    row->mvSetRightState(2, true);
    EXPECT_EQ(a->mpoGetItem()->meGetTransitionRights(5, 11), 3u);
    EXPECT_EQ(a->mpoGetItem()->meGetTransitionRights(5, 12), 3u);
    row->mvSetRightState(4, true);
    // The link works downwards too. After 4 was added the value is 7, and clearing 1 takes 2 along
    // with it, which leaves 4.
    row->mvSetRightState(1, false);
    EXPECT_EQ(a->mpoGetItem()->meGetTransitionRights(5, 11), 4u);
    EXPECT_EQ(row->meGetRightState(2), CheckState_NotGranted);
}

TEST_F(FolderRows, WarningsFollowTheRegistrySwitchesAndCantIgnoreLocksTheList)
{
    Registry helmstead;
    ASSERT_TRUE(helmstead.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"),
                                 KEY_ALL_ACCESS, true));
    Registry changeState;
    ASSERT_TRUE(changeState.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Linkwise\\ChangeState"),
                                   KEY_ALL_ACCESS, true));
    // Missing values count as set.
    EXPECT_TRUE(WarningsPage::soOfferedStatuses(3).contains(66));
    EXPECT_TRUE(WarningsPage::soOfferedStatuses(3).contains(68));
    // The first value governs 66 and the second one 68. The same call gives a different answer
    // right after the write, so the values are read on each call and not kept from the first one.
    helmstead.mbSetDword(QStringLiteral("HasChildRefState"), 0);
    changeState.mbSetDword(QStringLiteral("DoCheckAssemblyLWRMode"), 0);
    EXPECT_FALSE(WarningsPage::soOfferedStatuses(3).contains(66));
    EXPECT_FALSE(WarningsPage::soOfferedStatuses(3).contains(68));
    EXPECT_TRUE(WarningsPage::soOfferedStatuses(3).contains(67));
    EXPECT_TRUE(WarningsPage::soOfferedStatuses(4).contains(68)); // only Change State looks at it
    // Puts 66 back among the offered numbers before the page is built and asked about it.
    helmstead.mbSetDword(QStringLiteral("HasChildRefState"), 1);

    // A user blocking the older number 47 blocks 66; the other does not.
    UgItem *a = user(QStringLiteral("a"));
    user(QStringLiteral("b"));
    Lst<SpUmAgent::BlockWarning> blocks;
    blocks.AddTail(SpUmAgent::BlockWarning {47, 3});
    a->mpoGetItem()->mvSetBlockingWarnings(blocks, false);
    ItemPropModel model(items, nullptr, peoplex::kPropFlagEditable);
    // Reads the users' states into the model before the page is created on top of it.
    model.mvReadSystemStates();
    WarningsPage page(model, nullptr);
    EXPECT_EQ(page.miGetBlockState(3, 66), CheckState_Mixed);
    // Neither user blocks 5, so the result is a plain not granted.
    EXPECT_EQ(page.miGetBlockState(3, 5), CheckState_NotGranted);

    // "Can't ignore warnings" toggles between unchecked and checked, locks
    // the list while checked and is system permission 4096.
    page.cantIgnoreBox()->click();
    EXPECT_EQ(page.cantIgnoreBox()->checkState(), Qt::Checked);
    EXPECT_FALSE(page.warningsList()->isEnabled());
    EXPECT_FALSE(page.operationBox()->isEnabled());
    // The click reaches the model's row at once, without a separate step to apply it.
    EXPECT_EQ(model.mpoCantIgnoreWarningsRow()->miGetState(), 1);
    page.cantIgnoreBox()->click();
    EXPECT_EQ(page.cantIgnoreBox()->checkState(), Qt::Unchecked);
    EXPECT_TRUE(page.warningsList()->isEnabled());
    EXPECT_EQ(model.mpoCantIgnoreWarningsRow()->miGetState(), 0);
}

} // namespace
