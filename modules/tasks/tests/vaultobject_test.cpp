// The vault client object as the program loads it (its library, by the path
// registered for its class), over the shared vault fixture: the logins, the
// task add-in directory and add-ins made from the package the vault stores.

#include "modules/tasks/nodes.h"
#include "modules/tasks/taskexport.h"
#include "modules/tasks/wizard.h"

#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/vaultimport.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/vaultclient/addinkit.h"
#include "outside/vaultclient/addinmanager.h"
#include "outside/vaultclient/vaultobject.h"
#include "outside/vaultclient/vonkvault.h"
#include "outside/vaultkeeper/vkdaemon.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "platform/protect.h"
#include "platform/registry.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace treetest;
using namespace choreling;

namespace {

class VaultObject : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
        vonk::setProbeProgram(QStringLiteral(HS_BUILD_DIR "/bin/vonkprobe"));
        hs::com::setInprocServerLookup([](const CLSID &clsid) {
            return clsid == vonk::CLSID_VonkVault ? QStringLiteral(HS_BUILD_DIR "/bin/VonkVault.so") : QString();
        });
    }
    void TearDown() override
    {
        hs::com::setInprocServerLookup({});
        qunsetenv("XDG_CACHE_HOME");
        TreeWorld::TearDown();
    }

    // This computer's local view of the vault, which the object logs in by.
    void addLocalView(VaultInfo *vault)
    {
        SettingsLight settings;
        Registry key;
        const QString shellRoot = QStringLiteral("ShellRoot");
        ASSERT_TRUE(settings.mbOpenVaultKey(vault->m_vaultName, key, nullptr, true,
                                            SettingsLight::UserListOnly | SettingsLight::ReadAccess
                                                | SettingsLight::WriteAccess));
        key.mbSetString(shellRoot, m_cache.filePath(QStringLiteral("view")) + QLatin1Char('/'));
        key.mbSetString(QStringLiteral("ServerLoc"), vault->m_archiveServer);
        key.mbSetDword(QStringLiteral("ServerPort"), DWORD(vault->m_archivePort));
        key.mbSetString(QStringLiteral("DbServer"), vault->m_databaseServer);
        key.mbSetString(QStringLiteral("DbName"), vault->m_databaseName);
    }

    // Stores the sample task add-in's package in the vault as the add-in
    // module does: the record, then the package as its system file.
    long storeSample(VaultInfo *vault)
    {
        vonk::AddInManager manager;
        QByteArray package;
        vonk::AddInProbeInfo info;
        QString error;
        EXPECT_EQ(manager.AddFromFiles({QStringLiteral(HS_BUILD_DIR "/testaddins/libSampleTaskAddIn.so")}, &package,
                                       &info, &error),
                  S_OK)
            << error.toStdString();
        SpMgr *mgr = vault->mpoGetSpMgr(0);
        AddInData a;
        a.moClassID = info.classIds.value(0);
        a.mlVersion = info.version;
        a.moName = info.name;
        a.mvSetPackageName(QStringLiteral("Sample.VAF"));
        a.moPackageSha256 = vonk::sha256Hex(package);
        EXPECT_EQ(mgr->mpoGetSp<SpAddIns>()->mhAddAddIn(a, 2), S_OK);
        ASSysFileCatalogQuerion catalog(mgr);
        ASFileHandler transfer(&catalog, vault->m_vaultName, vault->m_archiveServer,
                               std::uint32_t(vault->m_archivePort));
        QList<ASSysFileRecord> files {
            {std::int32_t(a.mlPackageFileID), vonk::kAddInPackageFileType, a.moGetPackageName(), QString(), package}};
        EXPECT_EQ(catalog.mhAddFiles(files, true), S_OK);
        EXPECT_EQ(transfer.mhAddFiles(files, true, true), S_OK);
        m_package = package;
        return a.mlID;
    }

    static ComPtr<IUnknown> makeObject()
    {
        ComPtr<IUnknown> object;
        EXPECT_EQ(CoCreateInstance(vonk::CLSID_VonkVault, nullptr, CLSCTX_ALL, IUnknown::iid, object.putVoid()), S_OK);
        return object;
    }
    static HRESULT privateLogin(IUnknown *object, const QString &access, const QString &password)
    {
        ComPtr<IVonkPrivateLogin> login;
        if (FAILED(ComPtr<IUnknown>(object).as(login)))
            return E_NOINTERFACE;
        return login->Login(access, QStringLiteral("Admin"), password, kVault);
    }

    // The fixture's archive server started again on its port, with the data
    // (and key) it had; false with the reason printed.
    bool startServerAgain(std::uint16_t port)
    {
        vk::DaemonConfig config;
        config.dataDir = dir + QStringLiteral("/vault-server");
        config.port = port;
        config.discovery = false;
        config.socketPath = QStringLiteral("-");
        config.logRequests = false;
        QString error;
        const bool started = daemon.start(config, &error);
        if (!started)
            ADD_FAILURE() << error.toStdString();
        return started;
    }

    QTemporaryDir m_cache;
    QByteArray m_package;
};

} // namespace

TEST_F(VaultObject, LogsInByUserAndPasswordWhateverTheAccessString)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addLocalView(vault);
    ComPtr<IUnknown> object = makeObject();
    ASSERT_TRUE(object);
    const QString access = vonk::privateLoginAccessString();
    EXPECT_EQ(privateLogin(object.get(), access, QStringLiteral("wrong")), E_VONK_LOGIN_FAILED);
    EXPECT_EQ(privateLogin(object.get(), QStringLiteral("another access"), kAdminPassword), E_VONK_LOGIN_FAILED);
    EXPECT_EQ(privateLogin(object.get(), access, kAdminPassword), S_OK);
    ComPtr<IVonkVault> plain;
    ASSERT_EQ(object.as(plain), S_OK);
    EXPECT_EQ(plain->Login(QStringLiteral("Admin"), QStringLiteral("wrong"), kVault), E_VONK_LOGIN_FAILED);
    // A vault without a local view here cannot be found.
    EXPECT_EQ(plain->Login(QStringLiteral("Admin"), kAdminPassword, QStringLiteral("Elsewhere")),
              E_FVC_CANT_OPEN_REGISTRY);
}

TEST_F(VaultObject, MakesAddInsOnlyFromThePackageThatWasStored)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addLocalView(vault);
    const long id = storeSample(vault);
    ComPtr<IUnknown> object = makeObject();
    ComPtr<IVonkVaultAddIns> addIns;
    ASSERT_EQ(object.as(addIns), S_OK);
    ComPtr<IUnknown> made;
    EXPECT_EQ(addIns->GetAddIn(std::int32_t(id), made.put()), E_VONK_NOT_LOGGED_IN);
    ASSERT_EQ(privateLogin(object.get(), vonk::privateLoginAccessString(), kAdminPassword), S_OK);

    // The directory lists the stored task add-in by its id.
    ComPtr<IUnknown> utility;
    ASSERT_EQ(addIns->CreateUtility(vonk::kUtilityTaskAddInDirectory, utility.put()), S_OK);
    ComPtr<IVonkTaskAddInDirectory> directory;
    ASSERT_EQ(utility.as(directory), S_OK);
    QList<VonkTaskAddInEntry> entries;
    ASSERT_EQ(directory->GetTaskAddIns(&entries), S_OK);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].mlAddInID, id);

    ASSERT_EQ(addIns->GetAddIn(std::int32_t(id), made.put()), S_OK);
    ComPtr<IVonkAddIn5> addIn;
    EXPECT_EQ(made.as(addIn), S_OK);
    EXPECT_EQ(addIns->GetAddIn(std::int32_t(id + 100), made.put()), E_VONK_ADDIN_NOT_FOUND);

    // Other bytes on the archive server under the stored package's name are
    // not loaded.
    SpMgr *mgr = vault->mpoGetSpMgr(0);
    Lst<AddInData *> records;
    ASSERT_EQ(mgr->mpoGetSp<SpAddIns>()->mhGetAddIns(records, id), S_OK);
    ASSERT_EQ(records.GetCount(), 1);
    AddInData stored = *records.GetHead();
    for (AddInData *r : records)
        delete r;
    QByteArray other = m_package;
    other[other.size() / 2] = char(other[other.size() / 2] ^ 0x55);
    ASSysFileCatalogQuerion catalog(mgr);
    ASFileHandler transfer(&catalog, vault->m_vaultName, vault->m_archiveServer, std::uint32_t(vault->m_archivePort));
    ASFileHandler::LocalDataSrcBin source(other.constData(), other.size());
    ASSERT_EQ(transfer.mhSendFile(source, std::int32_t(stored.mlPackageFileID), vonk::kAddInPackageFileType), S_OK);
    QDir(m_cache.path()).removeRecursively();
    EXPECT_EQ(addIns->GetAddIn(std::int32_t(id), made.put()), E_VONK_INVALID_FILE);
    EXPECT_FALSE(made);
}

TEST_F(VaultObject, TheTaskWizardListsTheVaultsTaskAddIns)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addLocalView(vault);
    storeSample(vault);
    TaskInfo task;
    TaskPropertyDlg dlg(vault, &task, nullptr);
    ASSERT_TRUE(dlg.Create(1009, nullptr));
    ASSERT_TRUE(dlg.mbStarted());
    auto *list = findControlAs<QComboBox>(dlg.mpoGetAddInPage(), idAddInList);
    ASSERT_EQ(list->count(), 2);
    list->setCurrentIndex(1);
    // The add-in's page follows the module's own and comes before the
    // permission and notification pages.
    EXPECT_EQ(dlg.moPageTitles().value(3), QStringLiteral("Sample Settings"));
    EXPECT_EQ(dlg.moPageTitles().last(), QStringLiteral("Error Notifications"));
}

TEST_F(VaultObject, AddInManagerStoresDescribesAndWritesOutAnAddIn)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addLocalView(vault);
    ComPtr<IUnknown> object = makeObject();
    ComPtr<IVonkAddInManager> manager;
    ASSERT_EQ(object.as(manager), S_OK);
    const QStringList files {QStringLiteral(HS_BUILD_DIR "/testaddins/libSampleTaskAddIn.so")};
    std::int32_t id = 0;
    EXPECT_EQ(manager->AddFromFiles(files, 1, &id), E_VONK_NOT_LOGGED_IN);
    ASSERT_EQ(privateLogin(object.get(), vonk::privateLoginAccessString(), kAdminPassword), S_OK);
    ASSERT_EQ(manager->AddFromFiles(files, 1, &id), S_OK);
    ASSERT_GT(id, 0);

    // Stored with its package: described, and its files written out.
    vonk::PackageManifest info;
    QList<VonkAddInFile> stored;
    ASSERT_EQ(manager->GetAddInInfo(id, &info, &stored), S_OK);
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored[0].moName, QStringLiteral("libSampleTaskAddIn.so"));
    EXPECT_TRUE(info.kinds & vonk::kKindTasks);
    QStringList written;
    ASSERT_EQ(manager->ExtractFiles(id, m_cache.filePath(QStringLiteral("out")), &written), S_OK);
    ASSERT_EQ(written.size(), 1);
    QFile out(written[0]);
    QFile in(files[0]);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly) && in.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), in.readAll());

    // Storing it again replaces the add-in under its id; an unknown id to
    // replace is refused.
    std::int32_t again = id;
    ASSERT_EQ(manager->AddFromFiles(files, 1, &again), S_OK);
    EXPECT_EQ(again, id);
    std::int32_t unknown = id + 100;
    EXPECT_EQ(manager->AddFromFiles(files, 1, &unknown), E_VONK_ADDIN_NOT_FOUND);
}

// The task wizard's OK seals the run-as password for the vault's archive
// server. While that cannot be done the wizard stays open with every edit,
// whatever the server does: stopped (the wizard could not even be opened
// again then), or answering with another key than the one pinned for it
// (the refusal's own words are shown). Once the server is back with its key,
// OK stores the task with the password sealed for it.
TEST_F(VaultObject, TheWizardStaysOpenWithItsEditsWhileTheServerCannotSealThePassword)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addLocalView(vault);
    storeSample(vault);
    prompter->clearRecords();
    TaskRootNode root(vault);
    root.mlAddRef();
    const std::uint16_t port = daemon.port();
    ServerKeyPins &pins = *ServerKeyPins::current();
    const QString entry = vault->m_archiveServer + u':' + QString::number(vault->m_archivePort);
    QStringList refusals;
    bool openAfterStop = false, openAfterKeyChange = false;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto &wizard = static_cast<TaskPropertyDlg &>(d);
        wizard.show();
        findControlAs<QLineEdit>(&wizard, idNameEdit)->setText(QStringLiteral("Sealed"));
        findControlAs<QComboBox>(wizard.mpoGetAddInPage(), idAddInList)->setCurrentIndex(1);
        QWidget *settings = nullptr;
        ASSERT_FALSE(wizard.moAddInPageList().isEmpty());
        wizard.moAddInPageList().first().page->GetWindow(&settings);
        ASSERT_TRUE(settings);
        settings->findChild<QLineEdit *>(QStringLiteral("format"))->setText(QStringLiteral("PDF"));
        QWidget *page = wizard.mpoGetAddInPage();
        auto *users = findControlAs<QComboBox>(page, idUserList);
        users->setCurrentIndex(users->findText(QStringLiteral("Admin")));
        findControlAs<QLineEdit>(page, idPassword)->setText(QStringLiteral("pw-run"));
        findControlAs<QSpinBox>(page, idRetries)->setValue(3);
        const auto stillHoldsTheEdits = [&] {
            return wizard.result() != QDialog::Accepted
                && findControlAs<QLineEdit>(&wizard, idNameEdit)->text() == QStringLiteral("Sealed")
                && findControlAs<QLineEdit>(page, idPassword)->text() == QStringLiteral("pw-run")
                && findControlAs<QSpinBox>(page, idRetries)->value() == 3;
        };
        auto *ok = findControlAs<QPushButton>(&wizard, 1);

        // The server stopped.
        daemon.stop();
        prompter->pushAnswer(IDOK);
        ok->click();
        openAfterStop = stillHoldsTheEdits();
        // Back on its port with its key, but another key pinned for it.
        ASSERT_TRUE(startServerAgain(port));
        const std::optional<QByteArray> pinned = pins.pinnedKey(entry);
        ASSERT_TRUE(pinned);
        ASSERT_TRUE(pins.storePin(entry, QByteArray(32, 'x')));
        prompter->pushAnswer(IDOK);
        ok->click();
        openAfterKeyChange = stillHoldsTheEdits();
        refusals = messages(*prompter);
        // Its own key pinned again: OK goes through.
        ASSERT_TRUE(pins.storePin(entry, *pinned));
        ok->click();
        EXPECT_EQ(wizard.result(), QDialog::Accepted);
    });
    AdminNode *created = nullptr;
    EXPECT_EQ(root.meOnCommand(nullptr, TaskRootNode::cmdNewTask, &created), AdminNode::cmcSelect);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    EXPECT_TRUE(openAfterStop) << "the wizard stays open with its edits while the server is stopped";
    EXPECT_TRUE(openAfterKeyChange) << "and while it shows another key than the one pinned";
    ASSERT_EQ(refusals.size(), 2) << refusals.join(u'|').toStdString();
    const QString start = QStringLiteral("The password of \"Admin\" cannot be protected for the archive server %1, "
                                         "which checks it when the task runs: ")
                              .arg(vault->m_archiveServer);
    for (const QString &refusal : refusals) {
        EXPECT_TRUE(refusal.startsWith(start)) << refusal.toStdString();
        EXPECT_TRUE(refusal.endsWith(QStringLiteral("\nThe task is not saved."))) << refusal.toStdString();
    }
    EXPECT_TRUE(refusals.value(1).contains(QStringLiteral("presented a different public key than on first contact")))
        << refusals.value(1).toStdString();
    ASSERT_TRUE(created);
    const long id = created->moGetName(AdminNode::ntKey).toLong();
    created->mlRelease();

    AutoLst<TaskInfo> read;
    ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>()->mhGetTaskInfo(read, 2, id), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(read.GetHead()->mlRetries, 3);
    const SpStr stored = read.GetHead()->moRunAsPassword;
    EXPECT_EQ(SpTasks::meRunAsPasswordForm(stored), SpTasks::RunAsSealed);
    QByteArray opened;
    EXPECT_TRUE(
        hs::openSealedSecret(SpTasks::moSealedRunAsPassword(stored), CryptContext::instance().serverKey(), &opened));
    EXPECT_EQ(opened, QByteArray("pw-run"));
}

// A task that runs as a login comes out of an export file without its
// password (export files carry none): the vault's Import command says so
// and what to do, instead of "All objects ... were imported.". In the demo
// vault (SQLite) and in a vault on a private PostgreSQL server.
TEST_F(VaultObject, AnImportedTaskThatRunsAsALoginIsReportedWithoutItsPassword)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    TaskObjectType type;
    type.AddRef();
    ObjectFileTypeTable table;
    table.insert(kTaskItemKind, &type);
    exportfile::environment().types = &table;
    const auto resetTypes = qScopeGuard([] { exportfile::environment().types = nullptr; });
    TaskInfo task;
    task.moName = QStringLiteral("Runs as jane");
    task.moAddInName = QStringLiteral("Sample.VAF");
    task.moRunAsUser = QStringLiteral("jane");
    const auto importInto = [&](VaultInfo *into) {
        RefPtr<ObjectFileItem> item(new ObjectFileItem);
        item->m_kind = kTaskItemKind;
        item->m_name = task.moName;
        item->m_data = writeTaskBlock(task);
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        EXPECT_TRUE(file->mbAddItems({item.get()}, table, into, ofaSkipDependencies));
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        EXPECT_TRUE(vaultimport::mbImportFiles(into, [&] {
            return QList<vaultimport::OpenedFile> {{QStringLiteral("tasks.vxp"), file.get(), {}}};
        }));
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        return messages(*prompter).join(u'\n');
    };
    const QString left = QStringLiteral("These parts of the objects imported were left out:\nThe password of \"jane\", "
                                        "the user the task 'Runs as jane' runs as: export files carry no passwords. "
                                        "Open the task and enter the password of \"jane\", or the task cannot run.");
    const QString report = importInto(vault);
    EXPECT_TRUE(report.contains(left)) << report.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("All objects from the file"))) << report.toStdString();

    QString error;
    const QString pgServer = querion::test::sharedServerText(&error);
    if (pgServer.isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            ADD_FAILURE() << error.toStdString();
        GTEST_SKIP() << "PostgreSQL is not installed";
    }
    RefPtr<VaultInfo> pg = querion::test::pgVault(pgServer, QStringLiteral("PgImport"), &error);
    ASSERT_TRUE(pg) << error.toStdString();
    for (LstPos p = vault->m_rights.GetHeadPosition(); p;)
        pg->m_rights.AddTail(vault->m_rights.GetNext(p));
    const QString pgReport = importInto(pg.get());
    EXPECT_TRUE(pgReport.contains(left)) << pgReport.toStdString();
}

// After the archive server was restarted the vault's session on it is gone,
// though the tree still shows the vault logged in. Exporting a task then
// needs its add-in's package from the server: the export says that the
// session ended and what to do, and names the task it left out, instead of
// "You don't have permission to perform this action." alone.
TEST_F(VaultObject, AnExportAfterTheServerRestartedSaysTheSessionEndedAndWhatItLeftOut)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addLocalView(vault);
    storeSample(vault);
    // The item types of the tasks module and of the add-ins module, as the
    // program's export file uses them.
    TaskObjectType taskType;
    taskType.AddRef();
    ObjectFileTypeTable table;
    table.insert(kTaskItemKind, &taskType);
    hs::DynLib addIns;
    ASSERT_TRUE(addIns.load(QStringLiteral(HS_BUILD_DIR "/bin/Plugwell.so"))) << addIns.errorString().toStdString();
    auto getTypes = addIns.resolveAs<PFN_gvGetObjectFileTypes>("gvGetObjectFileTypes");
    ASSERT_TRUE(getTypes);
    QList<ObjectFileItemType *> addInTypes;
    getTypes(addInTypes);
    for (ObjectFileItemType *t : std::as_const(addInTypes)) {
        QList<ObjectFileItemTypeID> kinds;
        t->mvGetTypeIDs(kinds);
        for (ObjectFileItemTypeID kind : kinds)
            table.insert(kind, t);
    }
    exportfile::environment().types = &table;
    const auto resetTypes = qScopeGuard([&] {
        exportfile::environment().types = nullptr;
        for (ObjectFileItemType *t : std::as_const(addInTypes))
            t->Release();
    });
    TaskInfo task;
    task.moName = QStringLiteral("Convert");
    task.moAddInName = QStringLiteral("Sample.VAF");
    ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>()->mhUpdateTask(task, 2), S_OK);
    const auto exportTask = [&] {
        RefPtr<ExportFileDataImp> doc(new ExportFileDataImp);
        Held<TaskRootNode> root(new TaskRootNode(vault));
        AdminNode *node = childNamed(root.get(), QStringLiteral("Convert"));
        EXPECT_TRUE(node);
        if (!node)
            return std::pair {E_FAIL, 0};
        const HRESULT hr = node->mhExport(doc.get());
        node->mlRelease();
        return std::pair {hr, doc->mpoGetObjectFile()->miItemCount()};
    };
    prompter->setUnansweredHandler(
        [](const alertpane::PromptRecord &r) { ADD_FAILURE() << "unanswered prompt: " << r.text.toStdString(); });
    // Before the restart the task goes in with its add-in.
    prompter->clearRecords();
    EXPECT_EQ(exportTask(), std::pair(S_OK, 2));
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();

    const std::uint16_t port = daemon.port();
    daemon.stop();
    ASSERT_TRUE(startServerAgain(port));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    prompter->pushAnswer(IDOK);
    const auto [hr, items] = exportTask();
    EXPECT_EQ(items, 0);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    EXPECT_EQ(hr, S_FALSE) << "nothing added";
    // The add-in's download says that the vault's session is gone, and the
    // export names the task it left out.
    EXPECT_EQ(messages(*prompter).join(u'|').toStdString(),
              QStringLiteral("Can't download add-in 'Sample.VAF' from archive server.\nCause: You are not logged in "
                             "to the vault.|'Convert' (Task) is not in the export file: it depends on 'Sample' "
                             "(Add-in), which could not be exported.")
                  .toStdString());
}
