// Add-ins made from their files with the vault client object as the program
// loads it (its library, by the path registered for its class, probing in
// the helper program): "New Add-in..." with the sample task add-in, which
// the task wizard's add-in directory then lists; its properties edited and stored;
// its own menu command run in the add-in; the removal notice; the debug
// add-ins of this computer.

#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/objectfileimp.h"
#include "modules/addins/addinblock.h"
#include "modules/addins/debugaddins.h"
#include "modules/addins/itemtype.h"
#include "modules/addins/nodes.h"
#include "modules/addins/propdlg.h"

#include "admin/exportfile/tests/programtypes.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/vaultclient/addinkit.h"
#include "outside/vaultclient/addinmanager.h"
#include "outside/vaultclient/package.h"
#include "outside/vaultclient/vonkvault.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/vlistctrl.h"
#include "testsupport/dialogfields.h"
#include "testsupport/fakeadminservices.h"
#include "testsupport/keepingdoc.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"
#include "platform/registry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace treetest;
using namespace plugwell;

namespace {

const QString kSample = QStringLiteral(HS_BUILD_DIR "/testaddins/libSampleTaskAddIn.so");

// A second vault on the same archive server: its database, its SQL login
// and the Admin's login.
const char kTargetSeed[] = R"({
  "vault": "Target", "database": "TargetDb", "login": "target_owner",
  "users": [ { "login": "Admin", "rights": [134217728, 8388608] } ]
})";

using hs::test::ProgramTypes;

class AddInFiles : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        hs::setAdminServices(&services);
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_temp.filePath(QStringLiteral("cache"))));
        qputenv("HS_SAMPLE_ADDIN_LOG", QFile::encodeName(logPath()));
        vonk::setProbeProgram(QStringLiteral(HS_BUILD_DIR "/bin/vonkprobe"));
        hs::com::setInprocServerLookup([](const CLSID &clsid) {
            return clsid == vonk::CLSID_VonkVault ? QStringLiteral(HS_BUILD_DIR "/bin/VonkVault.so") : QString();
        });
    }
    void TearDown() override
    {
        hs::com::setInprocServerLookup({});
        vonk::setProbeProgram(QString());
        qunsetenv("HS_SAMPLE_ADDIN_LOG");
        qunsetenv("XDG_CACHE_HOME");
        hs::setAdminServices(nullptr);
        TreeWorld::TearDown();
    }

    QString logPath() const { return m_temp.filePath(QStringLiteral("sample.log")); }
    QStringList logLines() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // This computer's local view of the vault: the vault client logs in by
    // it, and the add-in commands need it.
    void addLocalView(VaultInfo *vault, const QString &folder = QStringLiteral("view"))
    {
        const QString view = m_temp.filePath(folder);
        QDir().mkpath(view);
        vault->m_localFolder = view + QLatin1Char('/');
        SettingsLight settings;
        Registry key;
        ASSERT_TRUE(settings.mbOpenVaultKey(vault->m_vaultName, key, nullptr, true,
                                            SettingsLight::UserListOnly | SettingsLight::ReadAccess
                                                | SettingsLight::WriteAccess));
        key.mbSetString(QStringLiteral("ShellRoot"), vault->m_localFolder);
        key.mbSetString(QStringLiteral("ServerLoc"), vault->m_archiveServer);
        key.mbSetDword(QStringLiteral("ServerPort"), DWORD(vault->m_archivePort));
        key.mbSetString(QStringLiteral("DbServer"), vault->m_databaseServer);
        key.mbSetString(QStringLiteral("DbName"), vault->m_databaseName);
    }

    QString dataFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(m_temp.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    }

    AdminNode *newAddIn(PlugwellNode &root)
    {
        AdminNode *created = nullptr;
        EXPECT_EQ(root.meOnMenuItem(nullptr, PlugwellNode::miNewAddIn, &created), AdminNode::cmcSelect);
        return created;
    }

    // Stores the sample add-in through "New Add-in..." (confirmed as it is).
    AddInNode *storeSample(alertpane::Prompter &prompter, PlugwellNode &root)
    {
        prompter.pushFileAnswer({kSample});
        prompter.pushModalAnswer(QDialog::Accepted, [](QDialog &d) { findControlAs<QPushButton>(&d, 1)->click(); });
        return static_cast<AddInNode *>(newAddIn(root));
    }

    void exportAfterTheUploadingSessionEnded();

    // A second vault "Target" on the same archive server: its database, its
    // SQL login and the Admin's login.
    void addTargetVault()
    {
        const QString seedFile = m_temp.filePath(QStringLiteral("target.json"));
        {
            QFile f(seedFile);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(kTargetSeed);
        }
        QString error;
        ASSERT_TRUE(seedVaults(seedFile, QStringLiteral("target-owner-pw"), &error)) << error.toStdString();
        vk::ServerState &state = daemon.state();
        ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\Target"),
                                 {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                  QStringLiteral("VaultID"), QStringLiteral("Description")},
                                 {QString(), QStringLiteral("TargetDb"), QStringLiteral("TargetDb"),
                                  QStringLiteral("0C6A2E51-7B3D-4E89-A1F2-3D4C5B6A7980"), QStringLiteral("Second")}),
                  S_OK);
        ASSERT_EQ(state.setSqlLogin(QStringLiteral("Target"), QStringLiteral("target_owner"),
                                    QStringLiteral("target-owner-pw")),
                  S_OK);
        ASSERT_EQ(state.setLogin(QStringLiteral("Target"), QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
    }

    // The base names of the record's files, sorted.
    static QStringList fileNames(const AddInData &record)
    {
        QStringList names;
        for (LstPos p = record.moFiles.GetHeadPosition(); p;)
            names << QFileInfo(record.moFiles.GetNext(p).moName.moGetText()).fileName();
        names.sort(Qt::CaseInsensitive);
        return names;
    }

    FakeAdminServices services;
    QTemporaryDir m_temp;
};

} // namespace

TEST_F(AddInFiles, NewAddInFromTheSampleFilesIsStoredAndItsTasksReachTheWizard)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    PlugwellNode root(vault);
    root.mlAddRef();

    // Without a local view the command stops at once.
    vault->m_localFolder = QStringLiteral("<No local view>");
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    AdminNode *created = nullptr;
    EXPECT_EQ(root.meOnMenuItem(nullptr, PlugwellNode::miNewAddIn, &created), AdminNode::cmcNone);
    EXPECT_EQ(messages(*prompter),
              QStringList {QStringLiteral("You must have a local view of the vault in order to run this command.")
                           + hs::localViewHint()});

    // Data files alone are refused and the files are asked again; a library
    // that fails while it is loaded is named; then the sample's library with
    // a data file is taken, shown and stored.
    addLocalView(vault);
    const QString readme = dataFile(QStringLiteral("readme.txt"), "notes");
    prompter->clearRecords();
    prompter->pushFileAnswer({readme});
    prompter->pushAnswer(IDOK);
    prompter->pushFileAnswer({QStringLiteral(HS_BUILD_DIR "/testaddins/libExitThreeAddIn.so"), readme});
    prompter->pushAnswer(IDOK);
    prompter->pushFileAnswer({kSample, readme});
    QStringList summary;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        summary << d.windowTitle();
        for (int id : {idSummaryName, idSummaryCompany, idSummaryVersion, idSummaryPackage})
            summary << findControlAs<QLineEdit>(&d, id)->text();
        summary << QString::number(static_cast<AddInPropDlg &>(d).files()->list()->itemCount());
        findControlAs<QPushButton>(&d, 1)->click();
    });
    created = newAddIn(root);
    ASSERT_TRUE(created);
    const QStringList shown = messages(*prompter);
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], QStringLiteral("The file 'readme.txt' is not an add-in library of this system."));
    EXPECT_EQ(shown[1], QStringLiteral("\"libExitThreeAddIn.so\" failed while it was loaded."));
    EXPECT_EQ(summary,
              (QStringList {QStringLiteral("Properties - AddIn - Sample Task Add-in"),
                            QStringLiteral("Sample Task Add-in"), QStringLiteral("Helmstead"), QStringLiteral("3"),
                            QStringLiteral("libSampleTaskAddIn.VAF"), QStringLiteral("2")}));
    EXPECT_EQ(created->moGetName(AdminNode::ntTreeText), QStringLiteral("libSampleTaskAddIn - 3 (Helmstead)"));
    const AddInData record = static_cast<AddInNode *>(created)->record();
    EXPECT_NE(record.mlID, 0);
    EXPECT_EQ(fileNames(record), (QStringList {QStringLiteral("libSampleTaskAddIn.so"), QStringLiteral("readme.txt")}));
    ASSERT_EQ(record.moCommands.GetCount(), 1);
    EXPECT_EQ(record.moCommands.GetHead().moMenuText.moGetText(), QStringLiteral("Run sample"));
    created->mlRelease();
    EXPECT_EQ(childNames(&root), QStringList {QStringLiteral("libSampleTaskAddIn - 3 (Helmstead)")});

    // The task wizard lists the task add-ins the vault client's directory
    // names: the stored add-in is among them, and the add-in made from it
    // runs here.
    ComPtr<IUnknown> object;
    ASSERT_EQ(CoCreateInstance(vonk::CLSID_VonkVault, nullptr, CLSCTX_ALL, IUnknown::iid, object.putVoid()), S_OK);
    ComPtr<IVonkPrivateLogin> login;
    ASSERT_EQ(object.as(login), S_OK);
    ASSERT_EQ(login->Login(vonk::privateLoginAccessString(), QStringLiteral("Admin"), kAdminPassword, kVault), S_OK);
    ComPtr<IVonkVaultAddIns> addIns;
    ASSERT_EQ(object.as(addIns), S_OK);
    ComPtr<IUnknown> utility;
    ASSERT_EQ(addIns->CreateUtility(vonk::kUtilityTaskAddInDirectory, utility.put()), S_OK);
    ComPtr<IVonkTaskAddInDirectory> directory;
    ASSERT_EQ(utility.as(directory), S_OK);
    QList<VonkTaskAddInEntry> entries;
    ASSERT_EQ(directory->GetTaskAddIns(&entries), S_OK);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].moName, QStringLiteral("Sample Task Add-in"));
    EXPECT_EQ(entries[0].mlAddInID, std::int32_t(record.mlID));
    ComPtr<IUnknown> made;
    ASSERT_EQ(addIns->GetAddIn(entries[0].mlAddInID, made.put()), S_OK);
    ComPtr<IVonkAddIn5> addIn;
    EXPECT_EQ(made.as(addIn), S_OK);
}

// An add-in stored through "New Add-in..." is exported with its package once
// the session that uploaded it has ended: the tree's Export downloads the
// package with the tree's own login, three times in a row.
void AddInFiles::exportAfterTheUploadingSessionEnded()
{
    alertpane::ScriptedScope prompter;
    // The tree shows the tasks module's nodes under the vault.
    useModule(QStringLiteral("Choreling"));
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addLocalView(vault);
    PlugwellNode root(vault);
    root.mlAddRef();
    AddInNode *stored = storeSample(*prompter, root);
    ASSERT_TRUE(stored);
    stored->mlRelease();
    QFile library(kSample);
    ASSERT_TRUE(library.open(QIODevice::ReadOnly));
    const QByteArray libraryBytes = library.readAll();
    AdminNode *node = childNamed(&root, QStringLiteral("libSampleTaskAddIn - 3 (Helmstead)"));
    ASSERT_TRUE(node);
    // The add-in's properties looked at a few times: each look is a session
    // of the vault's client object of its own, ended when the dialog closes.
    for (int look = 0; look < 8; ++look) {
        prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) { findControlAs<QPushButton>(&d, 1)->click(); });
        EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened) << look;
    }
    for (int round = 0; round < 3; ++round) {
        prompter->clearRecords();
        EXPECT_EQ(static_cast<AddInNode *>(node)->meOnMenuItem(nullptr, AddInNode::miExport), AdminNode::cmcExport);
        hs::test::KeepingDoc doc;
        doc.AddRef();
        EXPECT_EQ(node->mhExport(&doc), S_OK) << round;
        EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
        ASSERT_EQ(doc.items.size(), 1) << round;
        AddInData read;
        QByteArray package;
        ASSERT_TRUE(readAddInBlock(doc.items[0]->m_data, read, package));
        vonk::Package contents;
        ASSERT_TRUE(vonk::readPackage(package, &contents));
        ASSERT_FALSE(contents.files.isEmpty());
        EXPECT_EQ(contents.files[0].name, QStringLiteral("libSampleTaskAddIn.so"));
        EXPECT_EQ(contents.files[0].data, libraryBytes);
    }
    node->mlRelease();

    // A task that uses the add-in: the tree's Export of the task brings the
    // add-in it depends on into the export file, with its package.
    SpTasks *tasks = vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>();
    ASSERT_TRUE(tasks);
    TaskInfo task;
    task.moName = QStringLiteral("Convert drawings");
    task.moAddInName = QStringLiteral("libSampleTaskAddIn.VAF");
    task.moTaskGUID = Guid::create();
    ASSERT_EQ(tasks->mhUpdateTask(task, long(vault->m_userId)), S_OK);
    ProgramTypes types({QStringLiteral("Plugwell"), QStringLiteral("Choreling")});
    AdminNode *taskNode = nullptr;
    QList<AdminNode *> level;
    host->mvGetVaultNodes(vault, level);
    for (int depth = 0; depth < 3 && !taskNode; ++depth) {
        QList<AdminNode *> next;
        for (AdminNode *n : std::as_const(level)) {
            if (!taskNode && n->moGetName(AdminNode::ntTreeText) == task.moName) {
                taskNode = n;
                continue;
            }
            n->mvGetChildren(next);
            n->mlRelease();
        }
        level = next;
    }
    for (AdminNode *n : std::as_const(level))
        n->mlRelease();
    ASSERT_TRUE(taskNode) << "the task is listed in the tree";
    prompter->clearRecords();
    RefPtr<ExportFileDataImp> exported(new ExportFileDataImp(QStringLiteral("Exporting")));
    EXPECT_EQ(taskNode->mhExport(exported.get()), S_OK);
    taskNode->mlRelease();
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
    ASSERT_EQ(exported->mpoGetObjectFile()->miItemCount(), 2);
    std::intptr_t at = exported->moGetFirstPosition(ObjectFileItemTypeID(25));
    ObjectFileItem *addInItem = exported->mpoGetNextItem(at);
    ASSERT_TRUE(addInItem);
    AddInData record;
    QByteArray package;
    ASSERT_TRUE(readAddInBlock(addInItem->m_data, record, package));
    vonk::Package contents;
    ASSERT_TRUE(vonk::readPackage(package, &contents));
    ASSERT_FALSE(contents.files.isEmpty());
    EXPECT_EQ(contents.files[0].data, libraryBytes);
}

TEST_F(AddInFiles, TheTreesExportDownloadsThePackageAfterTheUploadingSessionEnded)
{
    exportAfterTheUploadingSessionEnded();
}

// The same where the program reaches the archive server on its local socket
// (its default on this computer), the server logged in by the account.
class AddInFilesLocalSocket : public AddInFiles
{
protected:
    AddInFilesLocalSocket() { localSocket = true; }
};

TEST_F(AddInFilesLocalSocket, TheTreesExportDownloadsThePackageAfterTheUploadingSessionEnded)
{
    exportAfterTheUploadingSessionEnded();
}

TEST_F(AddInFiles, PropertiesStoreOnlyAChangedFileListAndCheckTheLibraries)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addLocalView(vault);
    PlugwellNode root(vault);
    root.mlAddRef();
    AddInNode *stored = storeSample(*prompter, root);
    ASSERT_TRUE(stored);
    stored->mlRelease();
    AdminNode *node = childNamed(&root, QStringLiteral("libSampleTaskAddIn - 3 (Helmstead)"));
    ASSERT_TRUE(node);
    auto *addIn = static_cast<AddInNode *>(node);
    const long packageFile = addIn->record().mlPackageFileID;

    // Confirmed without a change: nothing is stored, the view only reloads.
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) { findControlAs<QPushButton>(&d, 1)->click(); });
    EXPECT_EQ(addIn->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_TRUE(services.refreshes.isEmpty());

    // Removing the add-in library is refused on OK; a data file added
    // beside it is stored with the library as it was stored before.
    const QString notes = dataFile(QStringLiteral("notes.txt"), "more notes");
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        AddInFilesDlg *files = static_cast<AddInPropDlg &>(d).files();
        VListCtrl *list = files->list();
        list->selectItem(0, false);
        files->OnRemoveFiles();
        EXPECT_EQ(findControlAs<QLineEdit>(&d, idSummaryName)->text(), QString()) << "the identity went with it";
        findControlAs<QPushButton>(&d, 1)->click();
        EXPECT_EQ(d.result(), 0) << "refused without an add-in library";
        files->mvAddFile(kSample);
        files->mvAddFile(notes);
        EXPECT_EQ(list->itemCount(), 2);
        findControlAs<QPushButton>(&d, 1)->click();
    });
    prompter->pushAnswer(IDOK);
    prompter->clearRecords();
    EXPECT_EQ(addIn->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_EQ(messages(*prompter).value(0),
              QStringLiteral("Please select at least one DLL implementing the IVonkAddIn5 interface."));
    node->mlRelease();
    node = childNamed(&root, QStringLiteral("libSampleTaskAddIn - 3 (Helmstead)"));
    ASSERT_TRUE(node);
    addIn = static_cast<AddInNode *>(node);
    EXPECT_EQ(fileNames(addIn->record()),
              (QStringList {QStringLiteral("libSampleTaskAddIn.so"), QStringLiteral("notes.txt")}));
    EXPECT_EQ(addIn->record().mlPackageFileID, packageFile) << "the add-in was replaced, not added";
    EXPECT_EQ(childNames(&root).size(), 1);
    node->mlRelease();
}

TEST_F(AddInFiles, TheAddInsCommandRunsInTheAddInAndItHearsOfItsRemoval)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addLocalView(vault);
    PlugwellNode root(vault);
    root.mlAddRef();
    AddInNode *node = storeSample(*prompter, root);
    ASSERT_TRUE(node);

    // The command follows the node's own items after a separator.
    const QList<QPair<int, QString>> items = node->moMenuItems();
    ASSERT_EQ(items.size(), 6);
    EXPECT_EQ(items[4], qMakePair(0, QString()));
    EXPECT_EQ(items[5], qMakePair(int(AddInNode::miFirstCommand), QStringLiteral("Run sample")));
    EXPECT_EQ(node->meOnMenuItem(nullptr, AddInNode::miFirstCommand), AdminNode::cmcNone);
    EXPECT_EQ(logLines(), QStringList {QStringLiteral("command 1 vault 1")});
    // The user is told that it ran.
    QMessageBox *done = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("SampleCommandDone") && w->isVisible())
            done = qobject_cast<QMessageBox *>(w);
    ASSERT_TRUE(done) << "no message after the command";
    EXPECT_EQ(done->text(), QStringLiteral("The sample command ran."));
    EXPECT_EQ(done->windowTitle(), QStringLiteral("Sample Task Add-in"));
    done->close();

    // Without a local view the command warns under its own text and the
    // add-in is not asked.
    {
        SettingsLight settings;
        Registry key;
        ASSERT_TRUE(settings.mbOpenVaultKey(vault->m_vaultName, key, nullptr, false,
                                            SettingsLight::UserListOnly | SettingsLight::WriteAccess));
        key.mbDeleteValue(QStringLiteral("ShellRoot"));
    }
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    node->meOnMenuItem(nullptr, AddInNode::miFirstCommand);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].caption, QStringLiteral("Run sample"));
    EXPECT_TRUE(prompter->records()[0].text.contains(QStringLiteral("in order to run the 'Run sample' tool.")));
    EXPECT_TRUE(prompter->records()[0].text.endsWith(hs::localViewHint()));
    EXPECT_EQ(logLines().size(), 1);

    // The add-in asked for the removal notice: it gets it before it goes.
    addLocalView(vault);
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(node->meOnStdCmd(AddInNode::scDelete, nullptr), AdminNode::cmcDeleted);
    EXPECT_EQ(logLines(), (QStringList {QStringLiteral("command 1 vault 1"), QStringLiteral("uninstall vault 1")}));
    EXPECT_TRUE(childNames(&root).isEmpty());
    node->mlRelease();
}

TEST_F(AddInFiles, DebugAddInsAreListedAddedAndRemovedOnlyOnOk)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addLocalView(vault);
    {
        Registry key;
        if (key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\VaultClient"), KEY_ALL_ACCESS,
                       false))
            key.mbDeleteValue(QStringLiteral("DebugAddIns"));
    }
    const auto open = [&](DebugAddins &dlg) {
        EXPECT_TRUE(dlg.Create(kTemplateDebugAddins, nullptr));
        EXPECT_TRUE(dlg.mbStarted()) << messages(*prompter).join(QLatin1Char('\n')).toStdString();
        return dlg.list();
    };
    const auto texts = [](VListCtrl *list, int row) {
        QStringList out;
        for (int column = 0; column < 3; ++column) {
            QString text;
            list->shownRow(row)->mvGetText(column, text, 260);
            out << text;
        }
        return out;
    };
    QString classId;
    {
        DebugAddins dlg(vault, nullptr);
        VListCtrl *list = open(dlg);
        EXPECT_EQ(list->columnCount(), 3);
        EXPECT_EQ(list->itemCount(), 0);
        EXPECT_FALSE(findControl(&dlg, idDebugRemove)->isEnabled());
        // A library that is no add-in is refused with its reason; the sample
        // added twice gives two rows.
        prompter->clearRecords();
        prompter->pushFileAnswer({QStringLiteral(HS_BUILD_DIR "/testaddins/libLyingAddIn.so")});
        prompter->pushAnswer(IDOK);
        findControlAs<QPushButton>(&dlg, idDebugAdd)->click();
        EXPECT_TRUE(messages(*prompter).value(0).contains(QStringLiteral("claims 64 class ids")));
        for (int i = 0; i < 2; ++i) {
            prompter->pushFileAnswer({kSample});
            findControlAs<QPushButton>(&dlg, idDebugAdd)->click();
        }
        ASSERT_EQ(list->itemCount(), 2);
        const QStringList row = texts(list, 0);
        EXPECT_EQ(row[0], QStringLiteral("Sample Task Add-in"));
        EXPECT_EQ(row[1], kSample);
        classId = row[2];
        findControlAs<QPushButton>(&dlg, 1)->click();
    }
    {
        // Both rows were written; removing the selection and cancelling
        // changes nothing.
        DebugAddins dlg(vault, nullptr);
        VListCtrl *list = open(dlg);
        ASSERT_EQ(list->itemCount(), 2);
        EXPECT_EQ(texts(list, 1)[2], classId);
        list->selectItem(0, false);
        list->selectItem(1, true);
        EXPECT_TRUE(findControl(&dlg, idDebugRemove)->isEnabled());
        findControlAs<QPushButton>(&dlg, idDebugRemove)->click();
        EXPECT_EQ(list->itemCount(), 0);
        findControlAs<QPushButton>(&dlg, 2)->click();
    }
    {
        DebugAddins dlg(vault, nullptr);
        VListCtrl *list = open(dlg);
        ASSERT_EQ(list->itemCount(), 2);
        list->selectItem(1, false);
        findControlAs<QPushButton>(&dlg, idDebugRemove)->click();
        findControlAs<QPushButton>(&dlg, 1)->click();
    }
    // Without the add-in right the list is read-only.
    vault->m_rights.RemoveAll();
    DebugAddins dlg(vault, nullptr);
    VListCtrl *list = open(dlg);
    ASSERT_EQ(list->itemCount(), 1);
    EXPECT_FALSE(findControl(&dlg, idDebugAdd)->isEnabled());
    list->selectItem(0, false);
    EXPECT_FALSE(findControl(&dlg, idDebugRemove)->isEnabled());
}

namespace {

using KeptItems = hs::test::KeepingDoc;

} // namespace

// An add-in made with "New Add-in..." from the sample's library and a data
// file, OK pressed; its properties opened again from its node ("Open") show
// every field as entered; exported from the node and imported into a second
// vault of the archive server, they show the same there.
TEST_F(AddInFiles, PropertiesComeBackFromTheTreeAndFromASecondVault)
{
    addTargetVault();
    vk::ServerState &state = daemon.state();
    QString error;
    // And a third on a private PostgreSQL server, when there is one.
    QStringList names {kVault, QStringLiteral("Target")};
    const QString pgServer = querion::test::sharedServerText(&error);
    if (!pgServer.isEmpty()) {
        ASSERT_TRUE(querion::test::pgVault(pgServer, QStringLiteral("PgTarget"), &error)) << error.toStdString();
        ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\PgTarget"),
                                 {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                  QStringLiteral("VaultID"), QStringLiteral("Description")},
                                 {pgServer, QStringLiteral("pgtarget"), QStringLiteral("pgtarget"),
                                  QStringLiteral("5D7E9F10-2A3B-4C5D-8E6F-708192A3B4C5"), QStringLiteral("Third")}),
                  S_OK);
        // The owner login the PostgreSQL fixture made for the database.
        ASSERT_EQ(state.setSqlLogin(QStringLiteral("PgTarget"), QStringLiteral("pgtarget_owner"),
                                    QStringLiteral("pgtarget-pass'word;")),
                  S_OK);
        ASSERT_EQ(state.setLogin(QStringLiteral("PgTarget"), QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
        names << QStringLiteral("PgTarget");
    } else if (qEnvironmentVariableIsSet("CI")) {
        ADD_FAILURE() << error.toStdString();
    }

    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = loggedInVaultsNamed(*prompter, names);
    ASSERT_EQ(vaults.size(), names.size());
    VaultInfo *vault = vaults[0];
    VaultInfo *target = vaults[1];
    ASSERT_TRUE(vault && target);
    // Only the first vault has a local view on this computer: the add-in
    // is imported into and opened from the others without one.
    addLocalView(vault);
    prompter->clearRecords();

    // Every field as OK leaves it.
    const QString readme = dataFile(QStringLiteral("readme.txt"), "notes");
    QStringList entered;
    {
        Held<PlugwellNode> root(new PlugwellNode(vault));
        prompter->pushFileAnswer({kSample, readme});
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            entered = hs::test::fieldsOf(&d);
            EXPECT_TRUE(hs::test::pressOk(d));
            EXPECT_EQ(d.result(), QDialog::Accepted) << "OK keeps the dialog open";
        });
        AdminNode *created = nullptr;
        EXPECT_TRUE(hs::test::chooseInPopup([&] { root->meShowContextMenu(nullptr, QPoint(10, 10), &created); },
                                            QStringLiteral("New Add-in...")));
        ASSERT_TRUE(created);
        created->mlRelease();
    }
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
    ASSERT_FALSE(entered.isEmpty());
    // The new add-in's files are listed as picked (with their folders, in
    // the order chosen); stored, by their names in the order of names.
    const QString fileRow = QStringLiteral("VListCtrl#%1 row: ").arg(idFilesList);
    QStringList files;
    for (const QString &line : entered)
        if (line.startsWith(fileRow))
            files << fileRow + line.mid(fileRow.size()).section(QLatin1Char('/'), -1);
    ASSERT_EQ(files.size(), 2);
    files.sort(Qt::CaseInsensitive);
    entered.erase(
        std::remove_if(entered.begin(), entered.end(), [&](const QString &line) { return line.startsWith(fileRow); }),
        entered.end());
    entered << files;

    const QString name = QStringLiteral("libSampleTaskAddIn - 3 (Helmstead)");
    const auto shownIn = [&](VaultInfo *in) {
        QStringList shown;
        Held<PlugwellNode> root(new PlugwellNode(in));
        AdminNode *node = childNamed(root.get(), name);
        EXPECT_TRUE(node) << childNames(root.get()).join(u',').toStdString();
        if (!node)
            return shown;
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) { shown = hs::test::fieldsOf(&d); });
        EXPECT_TRUE(hs::test::chooseInPopup([&] { node->meShowContextMenu(nullptr, QPoint(10, 10), nullptr); },
                                            QStringLiteral("Open")));
        node->mlRelease();
        return shown;
    };
    EXPECT_EQ(hs::test::lines(shownIn(vault)), hs::test::lines(entered));

    KeptItems doc;
    doc.AddRef();
    {
        Held<PlugwellNode> root(new PlugwellNode(vault));
        AdminNode *node = childNamed(root.get(), name);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->mhExport(&doc), S_OK);
        node->mlRelease();
    }
    ASSERT_EQ(doc.items.size(), 1);
    AddInItemType type;
    type.AddRef();
    for (VaultInfo *into : vaults.mid(1)) {
        ASSERT_TRUE(into);
        prompter->clearRecords();
        prompter->pushAnswer(IDYES); // the add-in's identity
        ASSERT_EQ(type.mhImport(doc.items.first().get(), into), S_OK) << messages(*prompter).join(u'|').toStdString();
        prompter->clearRecords();
        EXPECT_EQ(hs::test::lines(shownIn(into)), hs::test::lines(entered)) << into->m_vaultName.toStdString();
        EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
    }
}
