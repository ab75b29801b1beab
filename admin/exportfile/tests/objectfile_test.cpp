// The object file in memory: dependencies pulled in through the modules'
// item types, a second export of one object, the removal of an object with
// its dependents, cycles, names without regard to case, merging a dropped
// file, and kinds no module handles.
#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/tests/recording.h"

#include "admin/exportfile/vxpformat.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/testenv.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Every test starts from the same stored chain, where workflow Review needs group Designers, which
// needs user ann. The fixture points the shared export environment at the recording module's type
// table and collects the status texts that the export code publishes. A test then hands items to a
// document or an object file and checks its folders, the module's recorded calls and the scripted
// prompter's questions.
class ObjectFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A null ctl means the module or its two functions could not be loaded. The fatal assert
        // ends SetUp before put() goes through it, and the test body is then skipped.
        ASSERT_TRUE(types.ctl);
        exportfile::environment().types = &types.table;
        exportfile::environment().statusText = [this](const QString &t) { status << t; };
        // A user, a group of that user and a workflow of that group.
        types.ctl->put(0, QStringLiteral("ann"), "u-ann");
        types.ctl->put(1, QStringLiteral("Designers"), "g-designers", {dep(0, "ann")});
        types.ctl->put(3, QStringLiteral("Review"), "w-review", {dep(1, "Designers")});
    }
    // The environment outlives the fixture, while its table pointer and the lambda's captured this
    // do not, so both are dropped here before the members are destroyed.
    void TearDown() override { exportfile::environment() = exportfile::Environment(); }

    // What a node's export hands to the document.
    RefPtr<ObjectFileItem> exported(ObjectFileItemTypeID kind, const char *name, const QByteArray &data)
    {
        // Only the dependencies come from the stored object; the data is the caller's, so a test
        // can tell a handed-in item from one the module exported.
        const recording::StoredObject stored =
            types.ctl->vault.value(recording::Control::key(kind, QString::fromLatin1(name)));
        return makeItem(kind, QString::fromLatin1(name), data, stored.dependencies);
    }
    static QStringList names(ObjectFileImp &file, ObjectFileItemTypeID kind)
    {
        QStringList out;
        std::intptr_t pos = file.moGetFirstPosition(kind);
        // mpoGetNextItem moves pos forward and the walk ends at zero. Names come out in folder
        // order, so comparing the lists checks the order too.
        while (pos) {
            if (ObjectFileItem *item = file.mpoGetNextItem(pos))
                out << item->m_name;
        }
        return out;
    }

    RecordingTypes types;
    QStringList status;
};

TEST_F(ObjectFiles, ExportPullsInIndirectDependenciesAndASecondExportReplacesWithoutAsking)
{
    alertpane::ScriptedScope prompter; // any question would fail the test
    RefPtr<ExportFileDataImp> data(new ExportFileDataImp(QStringLiteral("Exporting")));
    EXPECT_EQ(status.value(0), QStringLiteral("Exporting..."));
    // Only Review is handed in; Designers follows from its dependency and ann from that of
    // Designers.
    ASSERT_EQ(data->mhAddItem(exported(3, "Review", "w-review").get(), nullptr), S_OK);
    ObjectFileImp &file = *data->mpoGetObjectFile();
    EXPECT_EQ(names(file, 3), QStringList {QStringLiteral("Review")});
    EXPECT_EQ(names(file, 1), QStringList {QStringLiteral("Designers")});
    EXPECT_EQ(names(file, 0), QStringList {QStringLiteral("ann")});
    // Review is absent because its data came from the caller; only the two objects pulled in were
    // fetched through the module.
    EXPECT_EQ(types.calls(QStringLiteral("export")),
              (QStringList {QStringLiteral("export 1 Designers"), QStringLiteral("export 0 ann")}));
    EXPECT_EQ(status.value(1), QStringLiteral("Exporting Review..."));

    // Again with other data: replaced without a question, the old
    // dependencies kept, the dependencies made in memory not exported again.
    types.ctl->calls.clear();
    // The name differs from the stored one only in case, and the new item carries no dependencies
    // of its own.
    ASSERT_EQ(data->mhAddItem(makeItem(3, QStringLiteral("REVIEW"), "w-review-2").get(), nullptr), S_OK);
    ObjectFileItem *review = file.mpoFindItem(QStringLiteral("review"), 3);
    ASSERT_TRUE(review);
    EXPECT_EQ(review->m_data, QByteArray("w-review-2"));
    // Review was handed in with one dependency, Designers. The second is the indirect one, ann,
    // and both outlive a replacement that brought none.
    EXPECT_EQ(review->m_dependencies.size(), 2);
    EXPECT_EQ(names(file, 3).size(), 1);
    EXPECT_TRUE(types.calls(QStringLiteral("export")).isEmpty());
    EXPECT_TRUE(prompter->records().isEmpty());

    data.reset();
    EXPECT_EQ(status.last(), QString());
}

TEST_F(ObjectFiles, DependenciesReadFromAFileAreRefreshedFromTheVault)
{
    alertpane::ScriptedScope prompter;
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    RefPtr<ObjectFileItem> old = makeItem(1, QStringLiteral("Designers"), "old");
    // This flag makes the item eligible for a refresh; dependencies made in memory are left alone,
    // as the previous test shows.
    old->m_fromFile = true;
    file->mpoGetAddType(1, types.table)->mvAppend(old.get());
    // Without a vault context the copy from the file stays.
    file->mvAddItems({exported(3, "Review", "w").get()}, types.table, nullptr, ofaReplaceDifferent);
    EXPECT_EQ(file->mpoFindItem(QStringLiteral("Designers"), 1)->m_data, QByteArray("old"));
    // With one it is replaced by the vault's current version.
    RefPtr<VaultInfo> vault(new VaultInfo);
    file->mvAddItems({exported(3, "Review", "w").get()}, types.table, vault.get(), ofaReplaceDifferent);
    // "g-designers" is what SetUp stored, so this data can only have come through the module's
    // export.
    EXPECT_EQ(file->mpoFindItem(QStringLiteral("Designers"), 1)->m_data, QByteArray("g-designers"));
}

TEST_F(ObjectFiles, RemovingAUserListsAndRemovesWhatDependsOnIt)
{
    alertpane::ScriptedScope prompter;
    RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
    ASSERT_EQ(data->mhAddItem(exported(3, "Review", "w").get(), nullptr), S_OK);
    ObjectFileImp &file = *data->mpoGetObjectFile();

    // Answers are queued before the call that asks, because the prompter replies from the script
    // while mhRemoveItem is still running.
    prompter->pushAnswer(IDNO);
    // Declining gives S_FALSE, which is still a success code, so a caller has to compare with S_OK
    // to know that something was removed.
    EXPECT_EQ(data->mhRemoveItem(QStringLiteral("ANN"), 0), S_FALSE);
    EXPECT_EQ(file.miItemCount(), 3);
    ASSERT_EQ(prompter->records().size(), 1);
    const QString question = prompter->records()[0].text;
    // The question uses the stored spelling 'ann', not the "ANN" that was passed in.
    EXPECT_TRUE(question.startsWith(QStringLiteral("The following objects depend on 'ann' (User).")));
    // Review depends on ann only through Designers, yet it is listed as well: the search covers
    // indirect dependents.
    EXPECT_TRUE(question.endsWith(QStringLiteral("\n\nDesigners (Group)\nReview (Workflow)")))
        << question.toStdString();

    prompter->pushAnswer(IDYES);
    EXPECT_EQ(data->mhRemoveItem(QStringLiteral("ann"), 0), S_OK);
    EXPECT_EQ(file.miItemCount(), 0);
    // Folders left without items go too, not just the three items.
    EXPECT_TRUE(file.folders().empty());
    // No answer is queued here: removing a name that is not present returns S_FALSE without a
    // question.
    EXPECT_EQ(data->mhRemoveItem(QStringLiteral("ann"), 0), S_FALSE);

    // The one-item document keeps only the last item and removes nothing.
    RefPtr<ExportFileDataSimp> one(new ExportFileDataSimp);
    one->mhAddItem(makeItem(0, QStringLiteral("a"), {}).get(), nullptr);
    one->mhAddItem(makeItem(0, QStringLiteral("b"), {}).get(), nullptr);
    EXPECT_EQ(one->mpoGetItem()->m_name, QStringLiteral("b"));
    EXPECT_EQ(one->mhRemoveItem(QStringLiteral("b"), 0), E_NOTIMPL);
}

TEST_F(ObjectFiles, ADependencyCycleEnds)
{
    alertpane::ScriptedScope prompter;
    // A needs B and B needs A, so following dependencies without noticing objects already visited
    // would never finish.
    types.ctl->put(3, QStringLiteral("A"), "a", {dep(3, "B")});
    types.ctl->put(3, QStringLiteral("B"), "b", {dep(3, "A")});
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    file->mvAddItems({exported(3, "A", "a").get()}, types.table, nullptr, ofaReplaceDifferent);
    // Each object appears once, and B stands before A because a dependency is added ahead of the
    // item that needs it.
    EXPECT_EQ(names(*file, 3), (QStringList {QStringLiteral("B"), QStringLiteral("A")}));
}

TEST_F(ObjectFiles, DroppedFileAsksOncePerDifferingObjectAndCancelKeepsWhatWasMerged)
{
    alertpane::ScriptedScope prompter;
    RefPtr<ObjectFileImp> mine(new ObjectFileImp);
    ObjectFileImp::TypeFolder *users = mine->mpoGetAddType(0, types.table);
    users->mvAppend(makeItem(0, QStringLiteral("ann"), "mine").get());
    users->mvAppend(makeItem(0, QStringLiteral("bob"), "mine").get());

    RefPtr<ObjectFileImp> dropped(new ObjectFileImp);
    ObjectFileImp::TypeFolder *theirs = dropped->mpoGetAddType(0, types.table);
    // The order of these four matters: Ann differs and is answered with yes, carl is new and needs
    // no question, bob differs and is cancelled, and dora comes after the cancel.
    theirs->mvAppend(makeItem(0, QStringLiteral("Ann"), "theirs").get());
    theirs->mvAppend(makeItem(0, QStringLiteral("carl"), "theirs").get());
    theirs->mvAppend(makeItem(0, QStringLiteral("bob"), "theirs").get());
    theirs->mvAppend(makeItem(0, QStringLiteral("dora"), "theirs").get());

    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDCANCEL);
    EXPECT_FALSE(mine->mbMergeFile(*dropped));
    // Four objects arrive but only Ann and bob clash with differing data, hence two questions.
    EXPECT_EQ(prompter->records().size(), 2);
    // Cancelling does not roll back: the replacement of ann and the added carl stay, bob keeps his
    // old data and dora is never reached.
    EXPECT_EQ(mine->mpoFindItem(QStringLiteral("ann"), 0)->m_data, QByteArray("theirs"));
    EXPECT_EQ(mine->mpoFindItem(QStringLiteral("bob"), 0)->m_data, QByteArray("mine"));
    EXPECT_TRUE(mine->mpoFindItem(QStringLiteral("carl"), 0));
    EXPECT_FALSE(mine->mpoFindItem(QStringLiteral("dora"), 0));
}

TEST_F(ObjectFiles, AMissingGroupIsReportedAndSkippedAndAnUnknownKindIsRefused)
{
    alertpane::ScriptedScope prompter;
    prompter->pushAnswer(IDOK);
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    // Gone is not in the vault, ann is, and kind 2 has no type in the table. Only the missing
    // group leads to a message, and neither it nor the kind 2 entry stops W and ann from being
    // added.
    file->mvAddItems({makeItem(3, QStringLiteral("W"), "w", {dep(1, "Gone"), dep(0, "ann"), dep(2, "@(x)")}).get()},
                     types.table, nullptr, ofaReplaceDifferent);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(
        prompter->records()[0].text,
        QStringLiteral("Group \"Gone\" could not be accessed. This group's entry in the vault database is corrupt."));
    EXPECT_TRUE(file->mpoFindItem(QStringLiteral("W"), 3));
    EXPECT_TRUE(file->mpoFindItem(QStringLiteral("ann"), 0));

    // Clearing the records lets the next size check count only the message about the unknown kind.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    file->mvAddItems({makeItem(20, QStringLiteral("X"), "x").get()}, types.table, nullptr, ofaReplaceDifferent);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text, QStringLiteral("Unknown object type in ObjectFile::mpoGetAddType"));
    // The refusal leaves no empty folder behind for kind 20.
    EXPECT_FALSE(file->mpoGetFolder(20));
}

TEST_F(ObjectFiles, SavingWritesTheFileAndAFailedSaveSaysSo)
{
    alertpane::ScriptedScope prompter;
    RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
    ASSERT_EQ(data->mhAddItem(exported(3, "Review", "w").get(), nullptr), S_OK);
    const QString dir = hs::test::freshDir();
    ASSERT_TRUE(data->mbSaveAs(dir + QStringLiteral("/out.vxp")));
    // A successful save also makes the path the document's own.
    EXPECT_EQ(data->moGetPath(), dir + QStringLiteral("/out.vxp"));
    QFile f(dir + QStringLiteral("/out.vxp"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    RefPtr<ObjectFileImp> back(new ObjectFileImp);
    VxpReader::read(*back, f, types.table, false);
    // Review, Designers and ann all come back, so the objects pulled in are written along with the
    // one that was added.
    EXPECT_EQ(back->miItemCount(), 3);
    EXPECT_EQ(back->mpoGetFolder(3)->m_pluralName, QStringLiteral("Workflows"));

    prompter->pushAnswer(IDOK);
    // The parent folder is missing and saving does not create it; the call returns false after one
    // message that names both the file and the cause.
    EXPECT_FALSE(data->mbSaveAs(dir + QStringLiteral("/no/such/folder/out.vxp")));
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text,
              QStringLiteral("Error writing the file '") + dir
                  + QStringLiteral("/no/such/folder/out.vxp'.\nCause: The folder '") + dir
                  + QStringLiteral("/no/such/folder' does not exist."));
}

} // namespace
