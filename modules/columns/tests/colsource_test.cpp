// The editor's column data source over a logged-in vault: loading and
// storing a set, and the name check against the vault's other sets with its
// questions and refusals.

#include "modules/columns/colsource.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

using namespace treetest;

namespace {

// Repeats the suite-level setup for each test and adds a helper that puts column sets straight
// into the vault, so a test can prepare name clashes without going through the source it is
// checking.
class ColumnSource : public TreeWorld
{
protected:
    void SetUp() override
    {
        // Called by hand so that it runs before every test and not just once for the suite. It has
        // to come before the per-test setup.
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
    long addSet(VaultInfo *vault, const QString &name, int kind)
    {
        ColumnSet set;
        set.moName = name;
        set.meKind = kind;
        Lst<ColumnSet *> sets;
        sets.AddTail(&set);
        // The list holds the address of the local set, so the id the store assigns can be read
        // from that object afterwards. This is an EXPECT because a fatal assertion cannot be used
        // in a function that returns a value.
        EXPECT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpColumns>()->mhUpdateColumnSets(sets, {}, 2, false), S_OK);
        return set.mlID;
    }
};

} // namespace

TEST_F(ColumnSource, LoadsAndStoresThroughTheVault)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const long id = addSet(vault, QStringLiteral("Files"), 0);
    ColumnSrcDb source(vault->mpoGetSpMgr(1), long(vault->m_userId));
    EXPECT_EQ(source.miGetUserID(), long(vault->m_userId));
    ColumnSet *set = nullptr;
    ASSERT_EQ(source.mhLoadColumnSet(id, &set), S_OK);
    ASSERT_TRUE(set);
    EXPECT_EQ(QString(set->moName), QStringLiteral("Files"));
    // The loaded set belongs to the caller, who may edit it, store it and must then delete it. The
    // second load shows that the new name reached the vault and not just this object.
    set->moName = QStringLiteral("Renamed");
    EXPECT_EQ(source.mhStoreColumnSet(set), S_OK);
    delete set;
    ColumnSet *again = nullptr;
    ASSERT_EQ(source.mhLoadColumnSet(id, &again), S_OK);
    EXPECT_EQ(QString(again->moName), QStringLiteral("Renamed"));
    delete again;
    // No set has this id. The pointer still holds the address of the set just deleted, so finding
    // it null proves that a failed load clears its output.
    EXPECT_EQ(source.mhLoadColumnSet(id + 100, &again), E_UNEXPECTED);
    EXPECT_EQ(again, nullptr);
    Lst<SpUmUser *> users;
    ASSERT_EQ(source.mhGetUsers(users), S_OK);
    EXPECT_GE(users.GetCount(), 1);
    // Each user in the list comes with a reference that the caller has to give back.
    while (!users.IsEmpty())
        users.RemoveHead()->Release();
}

TEST_F(ColumnSource, NameCheckAgainstTheVaultsOtherSets)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const long files = addSet(vault, QStringLiteral("Files"), 0);
    addSet(vault, QStringLiteral("Results"), 1);
    addSet(vault, QStringLiteral("Parts BOM"), 2);
    addSet(vault, QStringLiteral("Quick vars"), 7);
    ColumnSrcDb source(vault->mpoGetSpMgr(1), long(vault->m_userId));
    // An empty prompt on a row with an answer means that a question is expected but its wording is
    // not compared. A setId of 0 stands for a set not yet in the vault.
    struct Case
    {
        const char *name;
        long setId;
        int kind;
        int answer; // 0: no prompt expected
        bool result;
        const char *prompt;
    } const cases[] = {
        {"Fresh", 0, 0, 0, true, ""},
        {"files", files, 0, 0, true, ""}, // the set itself
        {"Results", files, 0, IDYES, true,
         "The file vault already contains a column set named 'Results'.\nDo you want to replace 'Results' column "
         "set?"},
        {"Results", 0, 6, IDNO, false, ""},
        {"parts bom", 0, 4, IDYES, true,
         "The file vault already contains a column set named 'parts bom'.\nDo you want to replace 'Parts BOM' column "
         "set?"},
        {"Quick vars", 0, 7, IDYES, true,
         "The file vault already contains a Quick Search Variable List named 'Quick vars'.\nDo you want to replace "
         "it?"},
        {"Files", 0, 7, IDOK, false,
         "The name 'Files' is being currently used for column set.\nPlease specify name that do not match with "
         "column set name."},
        {"Quick vars", 0, 0, IDOK, false,
         "The name 'Quick vars' is being currently used for Quick Search variable list.\nPlease specify name that "
         "do not match with Quick Search variable list name."},
    };
    // Names clash regardless of case and across kinds: 'parts bom' of kind 4 meets the stored
    // 'Parts BOM' of kind 2. Kind 7 stands apart: against the other kinds it is refused outright,
    // with no offer to replace.
    for (const Case &c : cases) {
        // Drops the previous row's prompts so that the count below covers this row alone.
        prompter->clearRecords();
        if (c.answer)
            prompter->pushAnswer(c.answer);
        EXPECT_EQ(source.mbCheckName(QString::fromLatin1(c.name), c.setId, nullptr, c.kind), c.result) << c.name;
        // Fatal, because the text comparison below takes the first record and needs one to exist.
        ASSERT_EQ(prompter->records().size(), c.answer ? 1 : 0) << c.name;
        if (c.answer && *c.prompt) {
            EXPECT_EQ(prompter->records().first().text, QString::fromLatin1(c.prompt)) << c.name;
        }
    }
}
