// Import into a logged-in vault (archive server in the process, vault
// database on SQLite) through the recording module: dependencies first, the
// vault's copy read before the replace question, its answers for all
// objects, unknown and out-of-range kinds, and how failures end the walk.
#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/tests/recording.h"
#include "admin/exportfile/vaultimport.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "platform/hresult_codes.h"
#include "shared/infra/errcode.h"
#include "testsupport/treeworld.h"

#include <gtest/gtest.h>

using namespace treetest;

namespace {

// Runs imports against a logged-in vault whose object types are played by a recording module:
// types.ctl holds what the vault is to contain, the failures to inject and the list of calls made.
// A test fills an ObjectFileImp through add() or sample(), queues the user's answers in a
// prompter, imports, and then compares the recorded calls, the prompts shown and the returned
// code. Answers have to be queued before the import, since the questions come up while it runs.
class Import : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        useModule(QStringLiteral("RecordingModule"));
        // A fatal failure here ends SetUp and keeps the test body from running, so the tests use
        // types.ctl without checking it. TearDown still runs.
        ASSERT_TRUE(types.ctl);
        // The environment gets only the address of the fixture's own table, so the entry is good
        // no longer than the fixture lives.
        exportfile::environment().types = &types.table;
        exportfile::environment().programFolder = QStringLiteral(HS_BIN_DIR);
    }
    void TearDown() override
    {
        // Puts a default environment back before the fixture goes, otherwise the pointer to its
        // type table would dangle in the next test of the process.
        exportfile::environment() = exportfile::Environment();
        TreeWorld::TearDown();
    }

    // Adds items to the file as read from disk.
    void add(ObjectFileImp &file, const RefPtr<ObjectFileItem> &item)
    {
        item->m_fromFile = true;
        // A kind without an entry in the table gives a null type; the folder is then made without
        // one and takes the names "Kind" and "Kinds". With a type, the type supplies the names and
        // these two are ignored.
        ObjectFileImp::TypeFolder *folder = file.mpoGetOrMakeFolder(
            item->m_kind, types.table.value(item->m_kind, nullptr), QStringLiteral("Kind"), QStringLiteral("Kinds"));
        // Appends directly instead of merging, so no dependency is pulled in and nothing is asked;
        // that is how a test can build a file whose dependency is absent. The folder's list holds
        // its own reference, which lets callers pass a temporary item.
        folder->mvAppend(item.get());
    }
    // User ann, group Designers of ann, workflow Review of both.
    RefPtr<ObjectFileImp> sample()
    {
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        // The objects are added with the most dependent first. The import walks the folders by
        // kind, so it still meets ann (0), then Designers (1), then Review (3).
        add(*file, makeItem(3, QStringLiteral("Review"), "w", {dep(1, "Designers"), dep(0, "ann")}));
        add(*file, makeItem(1, QStringLiteral("Designers"), "g", {dep(0, "ann")}));
        add(*file, makeItem(0, QStringLiteral("ann"), "u"));
        return file;
    }

    // Holds the type table the environment points to and, in ctl, the control of the recording
    // module.
    RecordingTypes types;
};

TEST_F(Import, WritesDependenciesFirstAndSkipsNothingTheVaultLacks)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // Empties the recorded calls and prompts once the login is done, so that the checks below see
    // the import alone.
    types.ctl->calls.clear();
    prompter->clearRecords();

    RefPtr<ObjectFileImp> file = sample();
    int options = 0;
    EXPECT_EQ(file->mhImportToVault(vault, &options, nullptr), S_OK);
    // Both Designers and Review depend on ann, yet ann is written once: an object already dealt
    // with in this import is not written again when another one needs it.
    EXPECT_EQ(types.calls(QStringLiteral("import")),
              (QStringList {QStringLiteral("import 0 ann"), QStringLiteral("import 1 Designers"),
                            QStringLiteral("import 3 Review")}));
    // The vault holds none of the three objects, so there is no version to replace and no question
    // to ask.
    EXPECT_TRUE(prompter->records().isEmpty());

    // Dependencies come first whatever their kinds: a user needing a workflow.
    types.ctl->reset();
    RefPtr<ObjectFileImp> reversed(new ObjectFileImp);
    // Here the order of kinds and the order of dependencies disagree. The walk starts at bob (kind
    // 0), writes Flow (kind 3) because bob needs it, then bob; on reaching kind 3 itself it does
    // not write Flow a second time.
    add(*reversed, makeItem(0, QStringLiteral("bob"), "u", {dep(3, "Flow")}));
    add(*reversed, makeItem(3, QStringLiteral("Flow"), "w"));
    EXPECT_EQ(reversed->mhImportToVault(vault, &options, nullptr), S_OK);
    EXPECT_EQ(types.calls(QStringLiteral("import")),
              (QStringList {QStringLiteral("import 3 Flow"), QStringLiteral("import 0 bob")}));
}

TEST_F(Import, AMissingDependencyEndsBeforeItsDependentIsWritten)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    types.ctl->calls.clear();
    prompter->clearRecords();

    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    add(*file, makeItem(0, QStringLiteral("ann"), "u"));
    // The first dependency can be met and the second cannot. One missing object is enough to keep
    // Review from being written, whatever was resolved before it.
    add(*file, makeItem(3, QStringLiteral("Review"), "w", {dep(0, "ann"), dep(1, "Absent")}));
    prompter->pushAnswer(IDOK);
    int options = 0;
    // The import is not undone on failure: ann, written during the pass over kind 0, stays in the
    // vault although the call returns E_FAIL.
    EXPECT_EQ(file->mhImportToVault(vault, &options, nullptr), E_FAIL);
    EXPECT_EQ(types.calls(QStringLiteral("import")), QStringList {QStringLiteral("import 0 ann")});
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text.toStdString(),
              "Unresolved dependency during import!\nThe object 'Review' "
              "(Workflow) needs 'Absent' (Group), which the file does not "
              "hold.");

    // Through the Import command: the message names the object and what it
    // misses (the missing kind by its type's name, though the file has no
    // such folder), and the report names the object the import stopped at
    // and the one it wrote before.
    types.ctl->reset();
    prompter->clearRecords();
    prompter->pushAnswer(IDOK); // the unresolved dependency
    prompter->pushAnswer(IDOK); // the report
    // True although the file failed: the result does not say that the files were imported. What
    // became of each file is told in its report, while false is what a call without a login
    // returns.
    EXPECT_TRUE(vaultimport::mbImportFiles(vault, [&] {
        return QList<vaultimport::OpenedFile> {{QStringLiteral("/x/f.vxp"), file.get(), [] {}}};
    }));
    ASSERT_EQ(prompter->records().size(), 2);
    EXPECT_EQ(prompter->records()[1].text.toStdString(),
              "Failed to import the file '/x/f.vxp'.\nCause: An unspecified error occurred.\nThe object 'Review' "
              "(Workflow) could not be imported; the import stopped there.\nThese objects were imported before "
              "the import stopped:\nann (User)");
}

TEST_F(Import, AnIdenticalObjectIsNotWrittenButItsDependenciesAre)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // The content "g" equals that of Designers in sample(), so the two versions do not differ:
    // nothing is asked and nothing is written for it. Review, which depends on Designers, is still
    // imported, because the vault's copy satisfies the dependency.
    types.ctl->put(1, QStringLiteral("Designers"), "g");
    types.ctl->calls.clear();
    int options = 0;
    EXPECT_EQ(sample()->mhImportToVault(vault, &options, nullptr), S_OK);
    EXPECT_EQ(types.calls(QStringLiteral("import")),
              (QStringList {QStringLiteral("import 0 ann"), QStringLiteral("import 3 Review")}));
}

TEST_F(Import, ToAllAnswersLastForTheRestOfTheImport)
{
    // Each row gives the first answer, the writes it must lead to and the option value left in the
    // caller's variable: 4 is ioReplaceAll, 8 is ioKeepAll, and 0 means that no answer for all
    // objects was given.
    struct Row
    {
        const char *name;
        int answer;
        QStringList written;
        int optionsAfter;
    };
    // Both objects differ from the vault's. Yes to All (100) at ann sets 4, and bob is replaced
    // unasked; No to All (101) sets 8, and neither is written; a plain Yes covers ann alone, so
    // bob is asked about separately and the value stays 0.
    const Row rows[] = {
        {"Yes to All", 100, {QStringLiteral("import 0 ann"), QStringLiteral("import 0 bob")}, 4},
        {"No to All", 101, {}, 8},
        {"Yes, then No", IDYES, {QStringLiteral("import 0 ann")}, 0},
    };
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        types.ctl->reset();
        types.ctl->put(0, QStringLiteral("ann"), "old");
        types.ctl->put(0, QStringLiteral("bob"), "old");
        prompter->clearRecords();
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        add(*file, makeItem(0, QStringLiteral("ann"), "new"));
        add(*file, makeItem(0, QStringLiteral("bob"), "new"));
        prompter->pushAnswer(row.answer);
        // Only the plain Yes leaves a second question open, the one for bob; after an answer for
        // all objects a second one would not be used.
        if (row.answer == IDYES)
            prompter->pushAnswer(IDNO);
        // Must start at 0 for each row. A 4 or 8 carried over from the row before would settle ann
        // without a question, and there would be no prompt to look at.
        int options = 0;
        // Keeping the vault's version is a normal outcome, so even the row that writes nothing
        // returns S_OK.
        EXPECT_EQ(file->mhImportToVault(vault, &options, nullptr), S_OK);
        EXPECT_EQ(types.calls(QStringLiteral("import")), row.written);
        EXPECT_EQ(options, row.optionsAfter);
        ASSERT_FALSE(prompter->records().isEmpty());
        const alertpane::PromptRecord question = prompter->records()[0];
        EXPECT_EQ(question.kind, alertpane::PromptRecord::Kind::Custom);
        EXPECT_EQ(
            question.text,
            QStringLiteral("The file vault already contains a different version of the object 'ann' (User)\nDo you "
                           "want to replace it with the new object?"));
        // The default caption from goProductCaption(), used when the product key holds no
        // non-empty string.
        EXPECT_EQ(question.caption, QStringLiteral("Tarnwick Zef"));
        EXPECT_EQ(question.buttons,
                  (QStringList {QStringLiteral("Yes"), QStringLiteral("Yes to All"), QStringLiteral("No"),
                                QStringLiteral("No to All"), QStringLiteral("Cancel")}));
    }

    // Cancel ends the import.
    types.ctl->reset();
    types.ctl->put(0, QStringLiteral("ann"), "old");
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    add(*file, makeItem(0, QStringLiteral("ann"), "new"));
    prompter->pushAnswer(IDCANCEL);
    int options = 0;
    // Cancel differs from No: it returns a code of its own and ends the walk, where No returns
    // S_OK and goes on to the next object.
    EXPECT_EQ(file->mhImportToVault(vault, &options, nullptr), E_VONK_CANCELLED_BY_USER);
    EXPECT_TRUE(types.calls(QStringLiteral("import")).isEmpty());
}

TEST_F(Import, UnknownKindsGiveSFalseAndKindsAbove36AreNeverImported)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    types.ctl->calls.clear();
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    add(*file, makeItem(0, QStringLiteral("ann"), "u"));
    // This folder has no type to import its object with. The walk passes over it, goes on, and
    // reports the gap as S_FALSE, which still counts as success for SUCCEEDED().
    add(*file, makeItem(20, QStringLiteral("Unknown"), "x"));
    // A module that claims kind 37 is still never asked.
    file->mpoGetOrMakeFolder(37, types.table.value(0), QString(), QString())
        ->mvAppend(makeItem(37, QStringLiteral("Far"), "x").get());
    int options = 0;
    EXPECT_EQ(file->mhImportToVault(vault, &options, nullptr), S_FALSE);
    // Compares the whole list of calls, not just the writes, which also fixes the steps for one
    // object: check the right, read the vault's copy, then write. Neither Unknown nor Far causes a
    // call; Far's folder does have a type, so it is the limit kLastImportKind (36) that keeps it
    // out.
    EXPECT_EQ(types.ctl->calls,
              (QStringList {QStringLiteral("canImport 0 ann"), QStringLiteral("export 0 ann"),
                            QStringLiteral("import 0 ann")}));
}

TEST_F(Import, FailuresEndTheImportAndNameTheFailedItem)
{
    // The failure text is the call as the recorder writes it down, operation, kind and name; the
    // code is what that call then returns and what the import must pass on unchanged.
    struct Row
    {
        const char *name;
        const char *failure;
        HRESULT code;
        const char *failedItem; // null: none
    };
    // Only a failed permission check or a failed write sets the failed item. When reading the
    // vault's copy fails, the import ends with the error but names no object.
    const Row rows[] = {
        {"reading the vault's copy fails", "export 1 Designers", E_ACCESSDENIED, nullptr},
        {"missing right", "canImport 1 Designers", E_VONK_PERMISSION_DENIED, "Designers"},
        {"writing fails", "import 1 Designers", E_OUTOFMEMORY, "Designers"},
    };
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        types.ctl->reset();
        types.ctl->failures.insert(QString::fromLatin1(row.failure), row.code);
        RefPtr<ObjectFileImp> file = sample();
        int options = 0;
        EXPECT_EQ(file->mhImportToVault(vault, &options, nullptr), row.code);
        // In each row ann is written first and Review is not reached. The call for Designers
        // appears only in the last row, since a write is recorded even when it fails, while the
        // other two failures come before the write.
        EXPECT_EQ(types.calls(QStringLiteral("import")),
                  QStringList {QStringLiteral("import 0 ann")}
                      + (qstrcmp(row.failure, "import 1 Designers") == 0
                             ? QStringList {QStringLiteral("import 1 Designers")}
                             : QStringList()));
        // The failed item is returned without an added reference; it is read here while the file
        // that holds it is still alive.
        if (row.failedItem)
            EXPECT_EQ(file->mpoGetFailedItem() ? file->mpoGetFailedItem()->m_name : QString(),
                      QString::fromLatin1(row.failedItem));
        else
            EXPECT_FALSE(file->mpoGetFailedItem());
    }
}

TEST_F(Import, TheCallbackSeesEachTopLevelObjectAndCanCancel)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    struct Stopper : ImportUICallback
    {
        QStringList seen;
        bool mbOnItem(ObjectFileItem *item) override
        {
            seen << item->m_name;
            // The name is added before the test: after ann the size is 1 and the import goes on,
            // after Designers it is 2 and the import stops.
            return seen.size() < 2;
        }
    } callback;
    types.ctl->reset();
    int options = 0;
    EXPECT_EQ(sample()->mhImportToVault(vault, &options, &callback), E_VONK_CANCELLED_BY_USER);
    // Designers was shown to the callback but not written, so the callback is asked before an
    // object is imported and refusing keeps that very object out.
    EXPECT_EQ(callback.seen, (QStringList {QStringLiteral("ann"), QStringLiteral("Designers")}));
    EXPECT_EQ(types.calls(QStringLiteral("import")), QStringList {QStringLiteral("import 0 ann")});
}

} // namespace

namespace {

// Four files go through one command: one that raises a question, one that is denied, one that
// could not be opened as an object file (null), and one that relies on the first file's answer. A
// failure in one does not keep the later ones from being imported.
TEST_F(Import, ImportCommandSharesToAllAnswersNamesAFailingFileAndClosesEveryFile)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    types.ctl->reset();
    types.ctl->put(0, QStringLiteral("ann"), "old");
    types.ctl->put(0, QStringLiteral("bob"), "old");
    types.ctl->failures.insert(QStringLiteral("canImport 1 Designers"), E_VONK_PERMISSION_DENIED);
    prompter->clearRecords();

    RefPtr<ObjectFileImp> first(new ObjectFileImp);
    add(*first, makeItem(0, QStringLiteral("ann"), "new"));
    RefPtr<ObjectFileImp> failing(new ObjectFileImp);
    add(*failing, makeItem(1, QStringLiteral("Designers"), "g"));
    RefPtr<ObjectFileImp> second(new ObjectFileImp);
    add(*second, makeItem(0, QStringLiteral("bob"), "new"));
    QStringList closed;
    // The close action copies the path, because the parameter may refer to a temporary that is
    // gone when the action runs; the list is captured by reference, so it has to outlive the
    // command.
    auto opened = [&](const QString &path, ObjectFileImp *file) {
        return vaultimport::OpenedFile {path, file, [&closed, path] { closed << path; }};
    };

    prompter->pushAnswer(100); // Yes to All, at the first file's question
    for (int i = 0; i < 3; ++i)
        prompter->pushAnswer(IDOK); // the three reports
    EXPECT_TRUE(vaultimport::mbImportFiles(vault, [&] {
        return QList<vaultimport::OpenedFile> {opened(QStringLiteral("/x/first.vxp"), first.get()),
                                               opened(QStringLiteral("/x/failing.vxp"), failing.get()),
                                               opened(QStringLiteral("/x/notes.txt"), nullptr),
                                               opened(QStringLiteral("/x/second.vxp"), second.get())};
    }));
    // bob differs from the vault's copy and is replaced without a question: the Yes to All given
    // for ann in the first file holds for the whole command, across files.
    EXPECT_EQ(types.calls(QStringLiteral("import")),
              (QStringList {QStringLiteral("import 0 ann"), QStringLiteral("import 0 bob")}));
    // Every entry is closed, including the file that failed and the one with a null object file.
    EXPECT_EQ(closed.size(), 4);
    QStringList texts;
    for (const alertpane::PromptRecord &r : prompter->records())
        texts << r.text;
    // One question and three reports; the null entry adds no text. The check is fatal because the
    // lines below index into the list.
    ASSERT_EQ(texts.size(), 4) << texts.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("Import completed.\nAll objects from the file '/x/first.vxp' were imported."));
    EXPECT_TRUE(texts[2].startsWith(QStringLiteral("Failed to import 'Designers' (Group) from the file "
                                                   "'/x/failing.vxp'\nsince you do not have permission")));
    EXPECT_EQ(texts[3], QStringLiteral("Import completed.\nAll objects from the file '/x/second.vxp' were imported."));

    // Without a login nothing is asked and nothing opened.
    bool asked = false;
    // The function that supplies the files is not called without a vault, so a user who is not
    // logged in is not made to choose files in vain.
    EXPECT_FALSE(vaultimport::mbImportFiles(nullptr, [&] {
        asked = true;
        return QList<vaultimport::OpenedFile>();
    }));
    EXPECT_FALSE(asked);
    EXPECT_EQ(vaultimport::mhImportObjectFile(nullptr, first.get(), 0), E_VONK_NOT_LOGGED_IN);
}

// An object the vault took under a new name (a copy of a workflow it holds)
// is named in the final report with that name, after what was kept.
TEST_F(Import, TheReportNamesObjectsImportedUnderANewName)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    types.ctl->reset();
    // Makes the module store Review under another name in both files, so the same closing text is
    // expected in both reports.
    types.ctl->renames.insert(recording::Control::key(3, QStringLiteral("Review")), QStringLiteral("Review (2)"));
    types.ctl->put(0, QStringLiteral("ann"), "old");
    prompter->clearRecords();
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    add(*file, makeItem(3, QStringLiteral("Review"), "w"));
    RefPtr<ObjectFileImp> kept(new ObjectFileImp);
    add(*kept, makeItem(3, QStringLiteral("Review"), "w"));
    // Although added last, ann is met first, as kind 0 comes before kind 3. The prompts are
    // therefore the first file's report, the question about ann and the second file's report,
    // which is why texts[2] is the one compared below.
    add(*kept, makeItem(0, QStringLiteral("ann"), "new"));
    prompter->pushAnswer(IDOK);
    prompter->pushAnswer(IDNO); // keeps the vault's ann
    prompter->pushAnswer(IDOK);
    EXPECT_TRUE(vaultimport::mbImportFiles(vault, [&] {
        return QList<vaultimport::OpenedFile> {{QStringLiteral("/x/copy.vxp"), file.get(), {}},
                                               {QStringLiteral("/x/kept.vxp"), kept.get(), {}}};
    }));
    QStringList texts;
    for (const alertpane::PromptRecord &r : prompter->records())
        texts << r.text;
    ASSERT_EQ(texts.size(), 3) << texts.join(QLatin1Char('|')).toStdString();
    const QString renamed = QStringLiteral("These objects were imported under a new name, since the vault holds an "
                                           "object of their name:\n'Review' (Workflow) as 'Review (2)'");
    const QString copied =
        QStringLiteral("Import completed.\nAll objects from the file '/x/copy.vxp' were imported.\n") + renamed;
    const QString keptToo = QStringLiteral("Import completed.\nThese objects from the file '/x/kept.vxp' were not "
                                           "imported; the file vault keeps its own version:\nann (User)\n")
        + renamed;
    EXPECT_EQ(texts[0].toStdString(), copied.toStdString());
    EXPECT_EQ(texts[2].toStdString(), keptToo.toStdString());
}

TEST_F(Import, AnOpenFileReportsFailuresButNotACancel)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    types.ctl->reset();
    types.ctl->failures.insert(QStringLiteral("canImport 0 ann"), E_VONK_PERMISSION_DENIED);
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    add(*file, makeItem(0, QStringLiteral("ann"), "u"));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(vaultimport::mhImportObjectFile(vault, file.get(), 0), E_VONK_PERMISSION_DENIED);
    ASSERT_EQ(prompter->records().size(), 1);
    // Only the beginning is compared here; the full text of the refusal, with the list of kept
    // objects after it, is checked in the table further down.
    EXPECT_TRUE(prompter->records()[0].text.startsWith(QStringLiteral(
        "Failed to import 'ann' (User) since you do not have permission to\nimport objects of type 'User'.")));

    // A failure of one object names it and the objects answered No; a
    // refusal names the objects answered No after its own text.
    const QString keptBob =
        QStringLiteral("These objects were not imported; the file vault keeps its own version:\nbob (User)");
    struct Failure
    {
        const char *at;
        HRESULT code;
        QString report;
    };
    // The same file fails at two different steps. A failed write gives the general message with
    // the error's cause, taken from ErrCode so that the wording is not repeated here; a missing
    // right gives the text about permissions. Both end with bob, and neither lists objects
    // imported before, as none were written.
    const Failure failures[] = {
        {"import 0 ann", E_OUTOFMEMORY,
         QStringLiteral("Failed to import data.\nCause: ") + ErrCode(E_OUTOFMEMORY).moGetText()
             + QStringLiteral("\nThe object 'ann' (User) could not be imported; the import stopped there.\n")
             + keptBob},
        {"canImport 0 ann", E_VONK_PERMISSION_DENIED,
         QStringLiteral("Failed to import 'ann' (User) since you do not have permission to\nimport objects of type "
                        "'User'.\n\nPlease ask your system administrator to grant you permission\nif you feel "
                        "that you should be able to do this.\n")
             + keptBob},
    };
    for (const Failure &failure : failures) {
        SCOPED_TRACE(failure.at);
        types.ctl->reset();
        types.ctl->put(0, QStringLiteral("bob"), "old");
        types.ctl->failures.insert(QString::fromLatin1(failure.at), failure.code);
        RefPtr<ObjectFileImp> two(new ObjectFileImp);
        // The order matters: both are of kind 0 and a folder keeps the order of adding, so bob is
        // asked about and kept before ann fails. The other way round the import would stop at ann,
        // and the report would have no kept object to name.
        add(*two, makeItem(0, QStringLiteral("bob"), "new"));
        add(*two, makeItem(0, QStringLiteral("ann"), "u"));
        prompter->clearRecords();
        prompter->pushAnswer(IDNO); // keep the vault's bob
        prompter->pushAnswer(IDOK);
        EXPECT_EQ(vaultimport::mhImportObjectFile(vault, two.get(), 0), failure.code);
        ASSERT_EQ(prompter->records().size(), 2);
        EXPECT_EQ(prompter->records()[1].text, failure.report) << prompter->records()[1].text.toStdString();
    }

    types.ctl->reset();
    types.ctl->put(0, QStringLiteral("ann"), "old");
    prompter->clearRecords();
    prompter->pushAnswer(IDCANCEL);
    // The caller still learns of the cancel from the code, but the user, who chose it, gets no
    // report: the only prompt recorded is the replace question.
    EXPECT_EQ(vaultimport::mhImportObjectFile(vault, file.get(), 0), E_VONK_CANCELLED_BY_USER);
    EXPECT_EQ(prompter->records().size(), 1) << "only the replace question";
}

} // namespace
