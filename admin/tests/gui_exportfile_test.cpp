// Export-file documents and their view, offscreen: opening (again, quoted,
// through a symbolic link, damaged), the tree and its context menu, the
// collapsed state kept across a rebuild, document ids, and a picture of the
// view of a file of users and groups.
#include "admin/exportfile/tests/recording.h"
#include "admin/exportfile/vxpformat.h"
#include "admin/exportfiledoc.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/adminnodeimp.h"
#include "testsupport/testenv.h"
#include "testsupport/widgetchecks.h"

#include <QLabel>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QTest>

#include <unistd.h>

#include <gtest/gtest.h>

namespace {

const QString kFixture = QStringLiteral(HS_TEST_FIXTURES "/users-and-groups.vxp");

// Gives a test its own copy of the fixture, so edits and saves leave the original alone. An older
// file of that name is removed first because QFile::copy refuses to overwrite; the permissions are
// then set because the copy takes over the source's, which may be read-only.
QString copyFixture(const QString &dir, const QString &name = QStringLiteral("users-and-groups.vxp"))
{
    const QString path = dir + QLatin1Char('/') + name;
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(kFixture, path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Reads column 0 of the direct children, in tree order. A null item gives an empty list, so a
// missing branch shows as a mismatch and not as a crash.
QStringList childTexts(QTreeWidgetItem *item)
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

class ExportFileViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mdi.resize(640, 480);
        dir = hs::test::freshDir();
    }
    // Declared before `docs`, which takes its address on construction; members are destroyed in
    // reverse order, so the area outlives the documents object.
    QMdiArea mdi;
    ExportFileDocs docs {nullptr, &mdi};
    QString dir;
};

// Walks the tree from the file's name at the root, through one folder for each kind, to the
// objects. The empty record list at the end shows that a good file opens without a message.
TEST_F(ExportFileViews, ShowsKindsAndObjectsOfAUsersAndGroupsFile)
{
    alertpane::ScriptedScope prompter;
    ExportFileDoc *doc = docs.mpoOpenExportFile(copyFixture(dir), true);
    ASSERT_TRUE(doc);
    ExportFileView *view = doc->mpoView();
    ASSERT_TRUE(view);
    QTreeWidgetItem *root = view->topLevelItem(0);
    ASSERT_TRUE(root);
    EXPECT_EQ(root->text(0), QStringLiteral("users-and-groups.vxp"));
    EXPECT_EQ(childTexts(root), (QStringList {QStringLiteral("Users"), QStringLiteral("Groups")}));
    EXPECT_EQ(childTexts(root->child(0)), (QStringList {QStringLiteral("Admin"), QStringLiteral("jane")}));
    EXPECT_EQ(childTexts(root->child(1)), (QStringList {QStringLiteral("Designers"), QStringLiteral("Reviewers")}));
    EXPECT_TRUE(prompter->records().isEmpty());

    // A picture of the view for a look by eye.
    mdi.show();
    doc->mpoView()->parentWidget()->resize(420, 300);
    QDir shots(QStringLiteral(HS_BIN_DIR));
    // One level up from the binaries: with /build/bin the picture lands in /build/screenshots.
    // mkpath also succeeds when the folder exists.
    shots.cdUp();
    shots.mkpath(QStringLiteral("screenshots"));
    const QPixmap picture = mdi.grab();
    EXPECT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(shots.filePath(QStringLiteral("screenshots/exportfile-view.png"))));
}

// The same file is asked for four times: by its path twice, in quotes, and through a symbolic
// link. The same document pointer must come back each time, with one document and one window at
// the end.
TEST_F(ExportFileViews, AFileOpenAlreadyIsActivatedAndPathsAreNormalised)
{
    alertpane::ScriptedScope prompter;
    const QString path = copyFixture(dir);
    ExportFileDoc *first = docs.mpoOpenExportFile(path, true);
    ASSERT_TRUE(first);
    EXPECT_EQ(docs.mpoOpenExportFile(path, true), first);
    EXPECT_EQ(docs.mpoOpenExportFile(QLatin1Char('"') + path + QLatin1Char('"'), true), first);
    ASSERT_TRUE(QFile::link(path, dir + QStringLiteral("/shortcut.vxp")));
    EXPECT_EQ(docs.mpoOpenExportFile(dir + QStringLiteral("/shortcut.vxp"), true), first);
    EXPECT_EQ(docs.documents().size(), 1);
    EXPECT_EQ(mdi.subWindowList().size(), 1);
}

// The fixture holds four objects, two users and two groups. Without its last 60 bytes the last
// group cannot be read, so three objects must remain and the document must still get a view.
TEST_F(ExportFileViews, ADamagedFileOpensWithWhatCouldBeRead)
{
    alertpane::ScriptedScope prompter;
    QFile in(kFixture);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray whole = in.readAll();
    const QString path = dir + QStringLiteral("/damaged.vxp");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(whole.left(whole.size() - 60)); // the last group is cut off
    out.close();
    prompter->pushAnswer(IDOK);
    ExportFileDoc *doc = docs.mpoOpenExportFile(path, true);
    ASSERT_TRUE(doc);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text,
              QStringLiteral("Error reading the file '") + path
                  + QStringLiteral("'.\nThe file is damaged or cut short."));
    EXPECT_EQ(doc->mpoGetObjectFile()->miItemCount(), 3);
    EXPECT_TRUE(doc->mpoView());
}

// Checks the menus first, then collapses Groups and removes an object, which rebuilds the tree.
// Groups must come back collapsed and Users expanded, so the state is kept for each folder and not
// set alike for both.
TEST_F(ExportFileViews, ContextMenuAndCollapsedStateAcrossARebuild)
{
    alertpane::ScriptedScope prompter;
    ExportFileDoc *doc = docs.mpoOpenExportFile(copyFixture(dir), true);
    ExportFileView *view = doc->mpoView();
    QTreeWidgetItem *users = view->topLevelItem(0)->child(0);
    QTreeWidgetItem *groups = view->topLevelItem(0)->child(1);
    EXPECT_EQ(view->moMenuCommands(users->child(0)), (QList<int> {ExportFileView::cmdOpen, ExportFileView::cmdRemove}));
    const QList<int> folderMenu = view->moMenuCommands(groups);
    // A folder may offer Expand or Collapse, but not both together; this one is expanded, so the
    // next check expects Collapse.
    EXPECT_FALSE(folderMenu.contains(ExportFileView::cmdExpand) && folderMenu.contains(ExportFileView::cmdCollapse));
    EXPECT_EQ(folderMenu, (QList<int> {ExportFileView::cmdCollapse, ExportFileView::cmdCloseAll}));

    view->mvRunCommand(ExportFileView::cmdCollapse, groups);
    // Reviewers depends on nobody: removed without a question.
    view->mvRemoveItem(view->topLevelItem(0)->child(1)->child(1));
    // Fetched again from the root: the rebuild may have replaced the items, so the pointer taken
    // before the removal must not be used.
    groups = view->topLevelItem(0)->child(1);
    EXPECT_EQ(childTexts(groups), QStringList {QStringLiteral("Designers")});
    EXPECT_FALSE(groups->isExpanded());
    EXPECT_TRUE(view->topLevelItem(0)->child(0)->isExpanded());
    EXPECT_TRUE(doc->isModified());

    view->mvRunCommand(ExportFileView::cmdExpandAll, view->topLevelItem(0));
    EXPECT_TRUE(view->topLevelItem(0)->child(1)->isExpanded());
    view->mvRunCommand(ExportFileView::cmdCloseAll, view->topLevelItem(0));
    EXPECT_FALSE(view->topLevelItem(0)->isExpanded());
}

// An id starts with a fixed text, the process id and a dash; process 4321 gives "...4321-". The
// dash keeps a longer number from passing for this one. Two documents of one process must still
// get different ids.
TEST_F(ExportFileViews, DocumentsHaveDistinctIdsCarryingTheProcess)
{
    ExportFileDoc *a = docs.mpoNewExportFile(false);
    ExportFileDoc *b = docs.mpoNewExportFile(false);
    EXPECT_NE(a->moGetDocumentId(), b->moGetDocumentId());
    const QString prefix = QStringLiteral("<<<;:---___@\u00A3$") + QString::number(::getpid()) + QLatin1Char('-');
    EXPECT_TRUE(a->moGetDocumentId().startsWith(prefix)) << a->moGetDocumentId().toStdString();
}

// Compares bytes, which is stricter than reading the file back: an unchanged document must be
// saved exactly as the fixture was.
TEST_F(ExportFileViews, SavingWritesAFileThatReadsBack)
{
    alertpane::ScriptedScope prompter;
    ExportFileDoc *doc = docs.mpoOpenExportFile(copyFixture(dir), false);
    const QString saved = dir + QStringLiteral("/saved.vxp");
    prompter->pushFileAnswer({saved});
    ASSERT_TRUE(doc->mbSaveAs());
    EXPECT_EQ(doc->moGetPathName(), saved);
    QFile a(kFixture), b(saved);
    // Both opens are checked because two unopened files would each read as empty and compare
    // equal.
    ASSERT_TRUE(a.open(QIODevice::ReadOnly));
    ASSERT_TRUE(b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());
}

TEST_F(ExportFileViews, AnObjectWithoutANodeShowsItsNameAndKind)
{
    alertpane::ScriptedScope prompter;
    RecordingTypes types; // its kinds have no nodes (E_NOTIMPL)
    ExportFileDoc *doc = docs.mpoNewExportFile(true);
    ObjectFileImp::TypeFolder *users = doc->mpoGetObjectFile()->mpoGetAddType(0, types.table);
    users->mvAppend(makeItem(0, QStringLiteral("ann"), "user").get());
    // The object was appended to the object file directly, so the view has to be told before its
    // row can be looked up.
    doc->mvRefreshViews();
    ExportFileView *view = doc->mpoView();
    QTreeWidgetItem *ann = view->topLevelItem(0)->child(0)->child(0);
    ASSERT_NE(view->mpoItemObject(ann), nullptr);
    QString name, kind;
    QStringList bare;
    // The callback reads the labels while the dialog exists and copies them into locals it
    // captured by reference, which must therefore still be alive when the command runs. Control
    // 1538 shows the name, 1540 the kind.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        name = findControlAs<QLabel>(&dialog, 1538)->text();
        kind = findControlAs<QLabel>(&dialog, 1540)->text();
        bare = hs::test::mnemonicLabelsWithoutBuddy(&dialog);
    });
    view->mvRunCommand(ExportFileView::cmdOpen, ann);
    EXPECT_EQ(name, QStringLiteral("ann"));
    EXPECT_EQ(kind, users->m_name);
    EXPECT_EQ(bare, QStringList()) << "the captions' mnemonics have somewhere to go";
    // The document's folder holds a type of the module, which goes first.
    docs.mvCloseDocument(doc);
    // Runs the pending deleteLater calls now, since the test enters no event loop that would.
    // `types` is a local and goes before the fixture's `docs`, so the document must be gone by
    // then.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A kind whose items become nodes that open nothing outside a vault (a column
// set read from the file has no vault to edit it in).
class NodeWithoutOpen final : public AdminNodeImp
{
public:
    QString moGetName(NameType) const override { return QStringLiteral("Standard File List"); }
    GUID moGetClassID() const override { return GUID {}; }
    QIcon mhGetIcon(IconType) override { return QIcon(); }
};

// The counterpart of RecordingTypes: its one kind, 4, does give nodes. `made` counts them, so a
// test can tell that the node was tried before the plain dialog appeared.
class TypeWithNodes final : public ObjectFileItemType
{
public:
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override { kinds << 4; }
    QString moGetName(ObjectFileItemTypeID) override { return QStringLiteral("Column Set"); }
    QIcon mhGetIcon(ObjectFileItemTypeID) override { return QIcon(); }
    QString moGetPluralName(ObjectFileItemTypeID) override { return QStringLiteral("Column Sets"); }
    QIcon mhGetFolderIcon(ObjectFileItemTypeID) override { return QIcon(); }
    HRESULT mhExportByName(const QString &, ObjectFileItemTypeID, VaultInfo *, ExportFileDocument *) override
    {
        return E_NOTIMPL;
    }
    HRESULT mhCanImport(ObjectFileItem *, VaultInfo *) override { return S_OK; }
    HRESULT mhImport(ObjectFileItem *, VaultInfo *) override { return S_OK; }
    // Makes a new node for each call and adds a reference for the caller, who has to release it.
    HRESULT mhCreateNode(ObjectFileItem *, ObjectFile *, VaultInfo *, AdminNode **node) override
    {
        *node = new NodeWithoutOpen;
        (*node)->mlAddRef();
        ++made;
        return S_OK;
    }
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 0; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override { return mhImport(item, vault); }
    int made = 0;
};

// "Open..." on an object whose node cannot be opened in the file still shows
// the object, never nothing.
TEST_F(ExportFileViews, AnObjectWhoseNodeOpensNothingShowsItsNameAndKind)
{
    alertpane::ScriptedScope prompter;
    RefPtr<TypeWithNodes> type(new TypeWithNodes);
    ObjectFileTypeTable table;
    table.insert(4, type.get());
    ExportFileDoc *doc = docs.mpoNewExportFile(true);
    ObjectFileImp::TypeFolder *sets = doc->mpoGetObjectFile()->mpoGetAddType(4, table);
    sets->mvAppend(makeItem(4, QStringLiteral("Standard File List"), "set").get());
    doc->mvRefreshViews();
    ExportFileView *view = doc->mpoView();
    QTreeWidgetItem *set = view->topLevelItem(0)->child(0)->child(0);
    ASSERT_NE(view->mpoItemObject(set), nullptr);
    QString name, kind;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        name = findControlAs<QLabel>(&dialog, 1538)->text();
        kind = findControlAs<QLabel>(&dialog, 1540)->text();
    });
    view->mvRunCommand(ExportFileView::cmdOpen, set);
    // One node was made, so the name and kind came from the fallback after a try at opening, not
    // from skipping the node.
    EXPECT_EQ(type->made, 1);
    EXPECT_EQ(name, QStringLiteral("Standard File List"));
    EXPECT_EQ(kind, sets->m_name);
    docs.mvCloseDocument(doc);
    // The document must be deleted while the local `type` and `table` still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A save that cannot write (a folder that is gone, a "folder" that is a
// file, a folder the user may not write into) names the file and the cause;
// the window keeps its changes and its unsaved mark, and closing it asks the
// question every document view asks.
TEST_F(ExportFileViews, ASaveThatCannotWriteNamesTheFileAndTheCauseAndKeepsTheChanges)
{
    alertpane::ScriptedScope prompter;
    ExportFileDoc *doc = docs.mpoOpenExportFile(copyFixture(dir), true);
    ASSERT_TRUE(doc);
    ExportFileView *view = doc->mpoView();
    QTreeWidgetItem *reviewers = view->topLevelItem(0)->child(1)->child(1);
    ASSERT_EQ(reviewers->text(0), QStringLiteral("Reviewers"));
    // The Delete key acts on the current item, so Reviewers is made current first. The removal is
    // the unsaved change that the failed saves must not lose.
    view->setCurrentItem(reviewers);
    QTest::keyClick(view, Qt::Key_Delete);
    ASSERT_TRUE(doc->isModified());
    QWidget *frame = view->parentWidget();
    // The view may sit several widgets deep, so the climb goes on until it meets the subwindow;
    // without one, `frame` ends up null and the next check stops the test.
    while (frame && !qobject_cast<QMdiSubWindow *>(frame))
        frame = frame->parentWidget();
    ASSERT_TRUE(frame);

    const QString plainFile = dir + QStringLiteral("/plain");
    QFile plain(plainFile);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString locked = dir + QStringLiteral("/locked");
    ASSERT_TRUE(QDir().mkpath(locked));
    // Read and execute without write: the folder can be entered, but no file can be created in it.
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner);
    struct Row
    {
        const char *name;
        QString target;
        QString cause; // empty: any cause the system gives
    };
    QList<Row> rows {
        {"no such folder", dir + QStringLiteral("/gone/saved.vxp"),
         QStringLiteral("The folder '") + dir + QStringLiteral("/gone' does not exist.")},
        {"the folder is a file", plainFile + QStringLiteral("/saved.vxp"), QString()},
    };
    if (::geteuid() != 0) // the superuser writes everywhere
        rows.append({"no permission", locked + QStringLiteral("/saved.vxp"), QStringLiteral("Permission denied")});
    // Each row records two prompts, the file dialog at index 0 and the error box at index 1;
    // clearing the records first keeps those indexes right in later rows.
    for (const Row &row : rows) {
        prompter->clearRecords();
        prompter->pushFileAnswer({row.target});
        prompter->pushAnswer(IDOK);
        EXPECT_TRUE(docs.mbSaveExportFile(frame, true)) << row.name << ": the frame holds the file";
        ASSERT_EQ(prompter->records().size(), 2) << row.name;
        const QString said = prompter->records().at(1).text;
        const QString named = QStringLiteral("Error writing the file '") + row.target + QStringLiteral("'.\nCause: ");
        EXPECT_TRUE(said.startsWith(named)) << row.name << ": " << said.toStdString();
        // With the same length the message would end after "Cause: " and name none.
        EXPECT_GT(said.size(), named.size()) << row.name << ": no cause";
        if (!row.cause.isEmpty()) {
            EXPECT_EQ(said.mid(named.size()), row.cause) << row.name;
        }
        EXPECT_TRUE(doc->isModified()) << row.name;
        EXPECT_FALSE(QFile::exists(row.target)) << row.name;
    }
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(view->topLevelItem(0)->child(1)->childCount(), 1) << "the removal is kept";

    // Closing asks as the other document views do; Cancel keeps the window.
    prompter->clearRecords();
    prompter->pushAnswer(IDCANCEL);
    // close() returns false when the window refuses to close, which is what Cancel must bring
    // about.
    EXPECT_FALSE(frame->close());
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records().at(0).text,
              QStringLiteral("users-and-groups.vxp has been changed. Do you want to save the changes?"));
    EXPECT_TRUE(doc->isModified());
    EXPECT_TRUE(docs.documents().contains(doc));
}

} // namespace
