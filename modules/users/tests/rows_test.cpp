// The list rows of users and groups over records in memory: the refuse-login
// check over a long selection, the protected users, the restore rule of the
// deleted-users list, deletion with the where-used answer scripted, and the
// group member rows.

#include "modules/users/memberrow.h"
#include "modules/users/ugitem.h"
#include "modules/users/whereused.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spumrecords.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/vlistctrl.h"

#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

namespace {

// This is bit 27, 134217728 in decimal. A record that carries it in its rights list shows a
// checked cell in column 3 of the users list, and a click on that cell gives or clears it.
constexpr unsigned kRefuse = 0x8000000;

// The rights list is either empty or holds kRefuse alone, so mbHasSystemPermission(kRefuse) starts
// out equal to `refused`. The callers put the new record straight into a RefPtr.
SpUmUser *makeUser(long id, const QString &login, const QString &full = QString(), bool refused = false)
{
    Lst<unsigned> rights;
    if (refused)
        rights.AddTail(kRefuse);
    return new SpUmUser(id, login, full, QString(), QString(), rights, QString(), false);
}

// A shown list with the users or deleted-users columns and one row per record.
class RowList
{
public:
    // `deleted` picks the column set here and is passed on to the rows in add(), so that the list
    // and its rows agree on what a column number means. The widget gets a real size and is shown
    // because click() works from cell rectangles.
    explicit RowList(bool deleted = false, VaultInfo *vault = nullptr)
    {
        UgItem::mzvInsertColumns(list, false, deleted);
        m_deleted = deleted;
        m_vault = vault;
        list.resize(900, 700);
        list.show();
    }
    // The list lets go of its rows first, while the references taken in add() still keep them
    // alive. Only then are those references given back.
    ~RowList()
    {
        list.mvDeleteAllItems();
        for (UgItem *row : std::as_const(rows))
            row->Release();
    }
    UgItem *add(SpUmUser *user, bool warn = false)
    {
        auto *row = new UgItem(user, true, m_deleted, warn);
        // This reference belongs to RowList and is paid back in the destructor. It keeps the
        // pointers in `rows` valid even after the list has dropped a row, as the deletion tests
        // make it do.
        row->AddRef();
        row->mvSetDb(m_vault);
        rows.append(row);
        list.mvAddItem(row);
        list.mvUpdateItems(false, true);
        return row;
    }
    // A click on the check cell of a display row, as the list hands it on.
    bool click(int item, int column)
    {
        // `item` serves both as the display position and as the index into `rows`. The two match
        // only while the list shows its rows in the order of the add() calls, so don't use click()
        // after sorting or filtering.
        const QPoint at = list.cellIconRect(item, column).center();
        return rows.at(item)->mbOnInput(VListBits_LButtonUp, at, 0, item, column, list);
    }
    VListCtrl list;
    QList<UgItem *> rows;

private:
    bool m_deleted = false;
    VaultInfo *m_vault = nullptr;
};

TEST(UgItemRows, RefuseLoginClickedOnALongSelectionChangesEveryRecord)
{
    RowList view;
    QList<RefPtr<SpUmUser>> users;
    for (int i = 0; i < 200; ++i) {
        users.append(makeUser(100 + i, QStringLiteral("user%1").arg(i)));
        view.add(users.last().get());
    }
    // With all 200 rows selected, a click on one row has to act on the whole selection, not just
    // on the row under the mouse.
    for (int i = 0; i < 200; ++i)
        view.list.selectItem(i, true);
    // Rows far below the visible part are never drawn; the click alone must
    // reach their records.
    ASSERT_TRUE(view.click(0, 3));
    for (const RefPtr<SpUmUser> &user : std::as_const(users)) {
        EXPECT_TRUE(user->mbHasSystemPermission(kRefuse)) << user->moGetName().moGetText().toStdString();
        // The flag matters as much as the right: it marks the record as changed, so a right set
        // without it would fail here.
        EXPECT_EQ(user->meGetModifiedFlag(), SpUmObj::Modified);
    }
    // A second click clears them all again.
    ASSERT_TRUE(view.click(150, 3));
    // Row 150 was checked by the first click, so this one switches it off, and the other 199
    // selected rows follow it.
    for (const RefPtr<SpUmUser> &user : std::as_const(users))
        EXPECT_FALSE(user->mbHasSystemPermission(kRefuse));
}

TEST(UgItemRows, AdminAndTheLoggedInUserKeepTheirRefuseLoginRight)
{
    RefPtr<VaultInfo> vault(new VaultInfo);
    // This makes user 7, "me", the logged-in user. The rows learn of it through mvSetDb, which
    // add() calls with this vault.
    vault->m_userId = 7;
    RowList view(false, vault.get());
    RefPtr<SpUmUser> admin(makeUser(2, QStringLiteral("Admin"), QString(), true));
    RefPtr<SpUmUser> self(makeUser(7, QStringLiteral("me"), QString(), true));
    RefPtr<SpUmUser> other(makeUser(8, QStringLiteral("other"), QString(), true));
    view.add(admin.get());
    view.add(self.get());
    view.add(other.get());
    // The first drawing adopts the record's state without changing it.
    EXPECT_EQ(view.rows[2]->miGetImage(3), UgItem::imgChecked);
    // Drawing must not count as an edit, or merely showing the list would leave changed records
    // behind.
    EXPECT_EQ(other->meGetModifiedFlag(), SpUmObj::Unchanged);
    // Nothing is selected here, so each click concerns its own row. The result of click() is not
    // checked, because the records below tell what happened.
    for (int item = 0; item < 3; ++item)
        view.click(item, 3);
    EXPECT_TRUE(admin->mbHasSystemPermission(kRefuse));
    EXPECT_TRUE(self->mbHasSystemPermission(kRefuse));
    EXPECT_EQ(admin->meGetModifiedFlag(), SpUmObj::Unchanged);
    EXPECT_EQ(self->meGetModifiedFlag(), SpUmObj::Unchanged);
    // Both protected records still hold the right, yet their cells show the disabled, unchecked
    // image. The image of a protected row therefore says nothing about the right itself.
    EXPECT_EQ(view.rows[0]->miGetImage(3), UgItem::imgDisabledUnchecked);
    EXPECT_EQ(view.rows[1]->miGetImage(3), UgItem::imgDisabledUnchecked);
    EXPECT_FALSE(other->mbHasSystemPermission(kRefuse));
}

// Deleted users carry their number in the name. The login is what remains without the number and
// the spaces before it, compared without case, so "Pat (11)" and "pat  (12)" both claim the login
// "pat".
TEST(UgItemRows, AMultiRowRestoreNeverRestoresTwoDeletedUsersOfOneLogin)
{
    RowList view(true);
    RefPtr<SpUmUser> first(makeUser(11, QStringLiteral("Pat (11)")));
    RefPtr<SpUmUser> second(makeUser(12, QStringLiteral("pat  (12)")));
    RefPtr<SpUmUser> namesake(makeUser(13, QStringLiteral("sam (13)")));
    RefPtr<SpUmUser> free(makeUser(14, QStringLiteral("kim (14)")));
    view.add(first.get());
    view.add(second.get());
    view.add(namesake.get(), true); // an active user holds "sam"
    view.add(free.get());
    for (int i = 0; i < 4; ++i)
        view.list.selectItem(i, true);
    // Column 4 holds the restore check. The first of the two namesakes in the list wins; the
    // second is passed over and gets the warning, as does the row whose login an active user
    // already holds.
    ASSERT_TRUE(view.click(0, 4));
    EXPECT_EQ(first->meGetModifiedFlag(), SpUmObj::Restored);
    EXPECT_NE(second->meGetModifiedFlag(), SpUmObj::Restored);
    EXPECT_TRUE(view.rows[1]->mbGetWarnRestoreLogin());
    EXPECT_NE(namesake->meGetModifiedFlag(), SpUmObj::Restored);
    EXPECT_TRUE(view.rows[2]->mbGetWarnRestoreLogin());
    EXPECT_EQ(free->meGetModifiedFlag(), SpUmObj::Restored);
    // The list shows the login and the warning.
    EXPECT_EQ(view.rows[1]->moText(0), QStringLiteral("pat"));
    EXPECT_EQ(view.rows[2]->miGetImage(4), UgItem::imgDisabledUnchecked);
    EXPECT_EQ(view.rows[2]->miGetImage(5), UgItem::imgWarning);
    EXPECT_FALSE(view.rows[2]->moText(5).isEmpty());
}

TEST(UgItemRows, TextsAndOrderOfTheDeletedUsersList)
{
    RowList view(true);
    RefPtr<SpUmUser> nine(makeUser(9, QStringLiteral("a (9)"), QStringLiteral("Ann")));
    RefPtr<SpUmUser> ten(makeUser(10, QStringLiteral("b (10)")));
    UgItem *r9 = view.add(nine.get());
    UgItem *r10 = view.add(ten.get());
    // The second argument is the column number plus one, and its sign gives the direction; column
    // 0 could not carry a sign otherwise. So 4 means column 3, the ID. Compared as text, "10"
    // would come before "9".
    EXPECT_LT(r9->miCompare(r10, 4), 0); // by ID: 9 before 10, not as text
    EXPECT_GT(r9->miCompare(r10, -4), 0);
    QString cut;
    r9->mvGetText(1, cut, 1);
    EXPECT_TRUE(cut.isEmpty()); // a buffer of one holds only the terminator
    // The length includes the terminator, so 3 leaves room for two characters and "Ann" is cut to
    // "An".
    r9->mvGetText(1, cut, 3);
    EXPECT_EQ(cut, QStringLiteral("An"));
    EXPECT_EQ(r9->moText(3), QStringLiteral("9"));
}

// The filter reads each cell through a view of the record's text; it must
// match what the list shows, cut where the list cuts it.
TEST(UgItemRows, TheFilterMatchesTheTextsTheListShows)
{
    RefPtr<SpUmUser> user(makeUser(7, QStringLiteral("jdoe"), QStringLiteral("Jane Doe")));
    RefPtr<SpUmUser> gone(makeUser(9, QStringLiteral("pat (9)"), QStringLiteral("Pat Gone")));
    RefPtr<SpUmUserGroup> group(
        new SpUmUserGroup(4, QStringLiteral("Designers"), Lst<unsigned>(), QStringLiteral("Draw the parts"), false));
    // The three rows cover an active user, a deleted user with the restore warning, and a group,
    // since the text of a column depends on the kind of row.
    RefPtr<UgItem> rows[] = {RefPtr<UgItem>(new UgItem(user.get(), true)),
                             RefPtr<UgItem>(new UgItem(gone.get(), true, true, true)),
                             RefPtr<UgItem>(new UgItem(group.get(), true))};
    for (const RefPtr<UgItem> &row : rows) {
        for (int column = 0; column < 6; ++column) {
            // 260 leaves these short texts whole, 4 leaves at most three characters, and 1 leaves
            // none.
            for (int length : {260, 4, 1}) {
                QString shown;
                row->mvGetText(column, shown, length);
                // The view may point into this string, so it has to outlive the view, which is
                // turned into a QString within the same statement.
                QString scratch;
                EXPECT_EQ(row->moTextView(column, length, scratch).toString(), shown)
                    << "column " << column << ", length " << length;
            }
        }
    }

    // A deleted user shows the login without its number, so the number does
    // not match; the login does.
    RowList view(true);
    view.add(gone.get(), true);
    // The record's name is "pat (9)", but columns 0 and 1 show "pat" and "Pat Gone", so the filter
    // finds nothing.
    view.list.mvFilterItems(QStringLiteral("(9)"), {0, 1});
    EXPECT_EQ(view.list.itemCount(), 0);
    // The new filter replaces the former one and brings the hidden row back. Case is ignored.
    view.list.mvFilterItems(QStringLiteral("PAT"), {0});
    EXPECT_EQ(view.list.itemCount(), 1);
}

TEST(UgItemRows, SortingByNameFollowsARenamedRecord)
{
    RowList view;
    RefPtr<SpUmUser> a(makeUser(30, QStringLiteral("alpha")));
    RefPtr<SpUmUser> b(makeUser(31, QStringLiteral("Beta")));
    UgItem *ra = view.add(a.get());
    UgItem *rb = view.add(b.get());
    EXPECT_LT(ra->miCompare(rb, 1), 0); // case ignored: alpha before Beta
    // Only the record is renamed and the row is not told. The comparison must read the name
    // afresh, because a name kept in the row would still sort as "alpha".
    a->mvSetName(QStringLiteral("gamma"));
    EXPECT_GT(ra->miCompare(rb, 1), 0);
    EXPECT_LT(ra->miCompare(rb, -1), 0);
}

// Deletion: 'Admin' is refused once; the others go unless the where-used
// answer names them, and nothing goes when the query fails.
class UgItemDelete : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The hooks outlive a single test, and the lambdas set in run() hold references to its
        // locals, which are gone once it returns. They must be removed before other code can call
        // them.
        WhereUsedCheck::setQueryForTests({});
        WhereUsedCheck::setShowForTests({});
    }
    // Plain values are copied out because the records, the list and the prompter all end with
    // run().
    struct Outcome
    {
        bool adminDeleted, aDeleted, bDeleted;
        int rowsLeft;
        int shown;
        QList<alertpane::PromptRecord> prompts;
    };
    // `answer` is what the scripted where-used query returns, and `used` makes it report one use,
    // of user "a" in a notification. S_FALSE counts as success, so it stands for a query that
    // worked and found nothing.
    Outcome run(HRESULT answer, bool used)
    {
        alertpane::ScriptedScope prompter;
        int shown = 0;
        WhereUsedCheck::setQueryForTests(
            [&](const std::vector<long> &ids, bool groups, SpMgr *, Lst<SpWhereUsedInfo> &uses) {
                // Admin's ID 2 must be gone before the query is made; only the users that may be
                // deleted are asked about.
                EXPECT_EQ(ids, (std::vector<long> {21, 22}));
                EXPECT_FALSE(groups);
                if (used && SUCCEEDED(answer)) {
                    SpWhereUsedInfo use;
                    use.moAgentName = QStringLiteral("a");
                    use.moWorkflow = QStringLiteral("Release");
                    uses.AddTail(use);
                }
                return answer;
            });
        WhereUsedCheck::setShowForTests([&](const WhereUsedCheck &) { ++shown; });
        RowList view;
        RefPtr<SpUmUser> admin(makeUser(2, QStringLiteral("Admin")));
        RefPtr<SpUmUser> a(makeUser(21, QStringLiteral("a")));
        RefPtr<SpUmUser> b(makeUser(22, QStringLiteral("b")));
        view.add(admin.get());
        view.add(a.get());
        view.add(b.get());
        // Answers are used in the order they are pushed, so the one for the refusal must come
        // before the one for the query's error.
        prompter->pushAnswer(IDOK); // the refusal for 'Admin'
        if (FAILED(answer))
            prompter->pushAnswer(IDOK); // the query's error
        QList<int> items {0, 1, 2};
        // The call goes through Admin's row, but the items passed decide what is deleted.
        view.rows[0]->mvDeleteItems(view.list, items);
        return {admin->mbIsDeleted(), a->mbIsDeleted(), b->mbIsDeleted(), view.list.itemCount(), shown,
                prompter->records()};
    }
};

TEST_F(UgItemDelete, AdminIsRefusedOnceAndTheOthersAreDeleted)
{
    const Outcome out = run(S_FALSE, false);
    EXPECT_FALSE(out.adminDeleted);
    EXPECT_TRUE(out.aDeleted);
    EXPECT_TRUE(out.bDeleted);
    EXPECT_EQ(out.rowsLeft, 1);
    EXPECT_EQ(out.shown, 0);
    ASSERT_EQ(out.prompts.size(), 1);
    EXPECT_TRUE(out.prompts[0].text.contains(QLatin1String("'Admin'")));
}

TEST_F(UgItemDelete, AUseInANotificationKeepsEveryone)
{
    const Outcome out = run(S_OK, true);
    EXPECT_FALSE(out.aDeleted);
    // The answer names only "a", yet "b" stays too: a single use stops the whole deletion.
    EXPECT_FALSE(out.bDeleted);
    EXPECT_EQ(out.rowsLeft, 3);
    EXPECT_EQ(out.shown, 1);
}

TEST_F(UgItemDelete, AFailingWhereUsedQueryDeletesNothing)
{
    const Outcome out = run(E_FAIL, false);
    EXPECT_FALSE(out.aDeleted);
    EXPECT_FALSE(out.bDeleted);
    EXPECT_EQ(out.rowsLeft, 3);
    EXPECT_EQ(out.shown, 0);
    EXPECT_EQ(out.prompts.size(), 2); // the refusal, then the query's error
}

TEST(WhereUsedTexts, TitleAndHeadingCountUses)
{
    WhereUsedCheck check;
    // The first field of a row is the name. Both rows name "jane", and the title still speaks of
    // multiple users, because it goes by the number of rows and not by distinct names.
    check.rows = {
        {QStringLiteral("jane"), QStringLiteral("W"), QStringLiteral("T"), QStringLiteral("S"), QStringLiteral("D")},
        {QStringLiteral("jane"), QStringLiteral("W"), QStringLiteral("T2"), QStringLiteral("S"), QStringLiteral("D")}};
    EXPECT_EQ(check.moTitle(), QStringLiteral("Remove - <multiple users>"));
    EXPECT_TRUE(check.moHeading().startsWith(QLatin1String("Selected users")));
    check.groups = true;
    check.rows.removeLast();
    check.rows[0][0] = QStringLiteral("Design");
    EXPECT_EQ(check.moTitle(), QStringLiteral("Remove - Design"));
    EXPECT_EQ(check.moHeading(), QStringLiteral("Design is being used in following conditional notifications:"));
}

TEST(UgItemState, BlockWarningsAndAssignmentKeepTheirCounts)
{
    RefPtr<SpUmUserGroup> group(new SpUmUserGroup(5, QStringLiteral("G"), {}, QString(), false));
    Lst<SpUmAgent::BlockWarning> old;
    old.AddTail({44, 1});
    group->mvSetBlockingWarnings(old, false);
    RefPtr<UgItem> row(new UgItem(group.get(), true));
    EXPECT_FALSE(row->mpoGetUser());
    row->mvSetBlockWarning(2, 55, 2);
    // Pending warnings are keyed by the first two arguments, so this call replaces the value 2
    // under {2, 55} with 1 and adds no second entry.
    row->mvSetBlockWarning(2, 55, 1);
    EXPECT_EQ(row->pendingBlockWarnings().size(), 1u);
    EXPECT_EQ(row->pendingBlockWarnings().at({2, 55}), 1);
    row->mvCommitBlockWarnings();
    // A commit replaces the group's list instead of adding to it: the old warning 44 is gone and
    // only 55 remains.
    ASSERT_EQ(group->moGetBlockingWarnings().GetCount(), 1);
    EXPECT_EQ(group->moGetBlockingWarnings().GetHead().mlWarning, 55);
    row->mvCommitBlockWarnings(); // nothing pending: no warnings left
    EXPECT_TRUE(group->moGetBlockingWarnings().IsEmpty());

    const int before = group->refCount();
    RefPtr<UgItem> copy(new UgItem(group.get(), false));
    // The counts are compared with each other and not with fixed numbers, so the test does not
    // depend on how many references a row takes.
    const int withCopy = group->refCount();
    *copy = *row;
    EXPECT_EQ(group->refCount(), withCopy); // same records: no count changes
    *copy = *copy;
    EXPECT_EQ(group->refCount(), withCopy);
    copy.reset();
    EXPECT_EQ(group->refCount(), before);
}

TEST(GroupMemberRows, ChecksImagesAndOrder)
{
    RefPtr<GroupMemberRow> partly(
        new GroupMemberRow(3, QStringLiteral("jo"), QStringLiteral("Jo"), 3, 0, 1, QStringLiteral("Demo\\"), true));
    // Two of the three members are in, which gives check state 2, neither clear nor fully checked.
    // Checking the row then raises the count to 3.
    partly->m_memberIn = 2;
    EXPECT_EQ(partly->miGetCheck(1), 2);
    EXPECT_EQ(partly->miGetImage(), 2);
    partly->mvSetCheck(1, 1);
    EXPECT_EQ(partly->m_memberIn, 3);
    EXPECT_TRUE(partly->m_memberMark);
    EXPECT_EQ(partly->m_modified, 1);
    EXPECT_EQ(partly->moGetKey(), QStringLiteral("3_1"));

    RefPtr<GroupMemberRow> locked(
        new GroupMemberRow(4, QStringLiteral("al"), QStringLiteral("al"), QStringLiteral("a@x"), 1, 0, false, 0));
    // This row does not accept the check: the count stays 0 and the row is not marked as modified.
    locked->mvSetCheck(1, 1);
    EXPECT_EQ(locked->m_memberIn, 0);
    EXPECT_EQ(locked->m_modified, 0);

    RefPtr<GroupMemberRow> b(
        new GroupMemberRow(5, QStringLiteral("x"), QStringLiteral("bob"), 1, 0, 1, QString(), true));
    RefPtr<GroupMemberRow> a(
        new GroupMemberRow(6, QStringLiteral("y"), QStringLiteral("Alice"), 1, 0, 1, QString(), true));
    // Sort argument 2 means column 1, the full name. The logins "x" and "y" would give the
    // opposite order, so the result shows which text is compared.
    EXPECT_GT(b->miCompare(a.get(), 2), 0); // "bob" after "Alice", case ignored
    EXPECT_LT(b->miCompare(a.get(), -2), 0); // descending
    EXPECT_EQ(partly->miGetImage(3), 18); // root folder
}

} // namespace
