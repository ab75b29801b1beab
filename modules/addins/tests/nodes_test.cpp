// The add-in module over the shared vault fixture: add-ins stored with their
// package in one transaction (names, lengths, failures of the record, the
// upload and the archive server), the tree texts, broadcasts, the removal
// with its usage check, the histories, export by name, packages opened as
// export data and imported after the identity question.

#include "modules/addins/addinblock.h"
#include "modules/addins/itemtype.h"
#include "modules/addins/nodes.h"
#include "modules/addins/plcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spvariables.h"
#include "outside/vaultclient/addinmanager.h"
#include "outside/vaultclient/package.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/broadcastdata.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"
#include "shared/infra/settings.h"
#include "testsupport/dialogfields.h"
#include "testsupport/fakeadminservices.h"
#include "testsupport/keepingdoc.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;
using namespace plugwell;

namespace {

using KeepingDoc = hs::test::KeepingDoc;

QByteArray makePackage(const QString &module, const Guid &classId, const QString &company, int version)
{
    vonk::Package p;
    p.manifest.name = module.section(QLatin1Char('.'), 0, 0);
    p.manifest.version = version;
    p.manifest.classId = classId;
    p.manifest.company = company;
    p.manifest.kinds = 1;
    p.files.append({module, vonk::kFileAddIn64, QByteArray("library of ") + module.toUtf8()});
    return vonk::writePackage(p);
}

class AddInsVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        hs::setAdminServices(&services);
    }
    void TearDown() override
    {
        hs::setAdminServices(nullptr);
        setHistoryShower({});
        TreeWorld::TearDown();
    }

    void setShellRoot(VaultInfo *vault, const QString &folder)
    {
        Registry key;
        ASSERT_TRUE(SettingsLight().mbOpenVaultKey(vault->m_vaultName, key, nullptr, false,
                                                   SettingsLight::UserListFirst | SettingsLight::WriteAccess));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ShellRoot"), folder));
    }

    // Stores a package as an add-in; the package name may be given.
    HRESULT store(VaultInfo *vault, const QByteArray &package, AddInData *stored = nullptr,
                  const QString &packageName = QString())
    {
        auto *node = new AddInNode(nullptr, nullptr, vault, false);
        node->mlAddRef();
        HRESULT hr = describePackage(package, node->record());
        if (SUCCEEDED(hr)) {
            if (!packageName.isNull())
                node->record().mvSetPackageName(packageName);
            node->mvSetPackage(package);
            hr = node->mhAddToVault();
        }
        if (stored) {
            stored->mlID = node->record().mlID;
            stored->mlPackageFileID = node->record().mlPackageFileID;
            stored->mvSetPackageName(node->record().moGetPackageName());
            stored->moClassID = node->record().moClassID;
        }
        node->mlRelease();
        return hr;
    }

    SpAddIns *addInsOf(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpAddIns>(); }
    int addInCount(VaultInfo *vault)
    {
        AutoLst<AddInData> list;
        EXPECT_EQ(addInsOf(vault)->mhGetAddIns(list, 0), S_OK);
        return list.GetCount();
    }

    QStringList childTexts(PlugwellNode &root)
    {
        QList<AdminNode *> kids;
        root.mvGetChildren(kids);
        QStringList names;
        for (AdminNode *n : kids) {
            names << n->moGetName(AdminNode::ntTreeText);
            n->mlRelease();
        }
        return names;
    }

    // The first child with that package name, one reference; null when none.
    AddInNode *child(PlugwellNode &root, const QString &package)
    {
        QList<AdminNode *> kids;
        root.mvGetChildren(kids);
        AddInNode *found = nullptr;
        for (AdminNode *n : kids) {
            auto *node = static_cast<AddInNode *>(n);
            if (!found && node->record().moGetPackageName() == package)
                found = node;
            else
                n->mlRelease();
        }
        return found;
    }

    // Whether the archive server holds the add-in's package: S_OK, or the
    // failure of its download.
    HRESULT packageOnServer(VaultInfo *vault, const AddInData &addIn)
    {
        ASSysFileCatalogQuerion catalog(vault->mpoGetSpMgr(0));
        ASFileHandler transfer(&catalog, vault->m_vaultName, vault->m_archiveServer,
                               std::uint32_t(vault->m_archivePort));
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        return transfer.mhGetFile(sink, std::int32_t(addIn.mlPackageFileID), kPackageFileType);
    }

    // Moves the logged-in vault's records to a fresh database of the
    // PostgreSQL server (the archive server stays the fixture's).
    bool onPostgres(VaultInfo *vault, const QString &server)
    {
        static int made = 0;
        const QString database = QStringLiteral("addins%1").arg(++made);
        pgDatabase = database;
        const QString login = database + QStringLiteral("_owner");
        const QString password = QStringLiteral("pg-addins-pw");
        querion::dropVaultDatabase(server, database);
        return querion::provisionLogin(server, login, password, false) == S_OK
            && querion::provisionVaultDatabase(server, vault->m_vaultName, database, login) == S_OK
            && querion::test::connectVaultManagers(*vault, server, database, login, password) == S_OK;
    }

    void removal(alertpane::Prompter &prompter, VaultInfo *vault);

    QString pgDatabase; // the database onPostgres made last

    FakeAdminServices services;
};

} // namespace

TEST_F(AddInsVault, StoredAddInsListWithTreeTextsAndExportTheirPackage)
{
    alertpane::ScriptedScope prompter;
    useModule(QStringLiteral("Plugwell"));
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const QByteArray audit = makePackage(QStringLiteral("Audit.so"), Guid::create(), QStringLiteral("Acme"), 3);
    const QByteArray plain = makePackage(QStringLiteral("Plain.so"), Guid::create(), QString(), 1);
    AddInData stored;
    ASSERT_EQ(store(vault, audit, &stored), S_OK);
    ASSERT_EQ(store(vault, plain), S_OK);
    // Every store is announced to the running administration programs.
    ASSERT_EQ(services.refreshes.size(), 2);
    EXPECT_EQ(services.refreshes[0].kind, 1);
    EXPECT_EQ(services.refreshes[0].code, 25);
    EXPECT_EQ(services.refreshes[0].objectId, std::uint32_t(stored.mlID));

    PlugwellNode root(vault);
    root.mlAddRef();
    EXPECT_EQ(root.moGetName(AdminNode::ntTreeText), QStringLiteral("Add-ins"));
    EXPECT_EQ(root.meGetSysPerm(), SysRightBit(4));
    EXPECT_TRUE(root.mbHasChildren());
    EXPECT_EQ(childTexts(root), (QStringList {QStringLiteral("Audit - 3 (Acme)"), QStringLiteral("Plain - 1")}));

    // A record without package name shows the add-in's name.
    AddInNode bare(nullptr, nullptr, nullptr, false);
    bare.mlAddRef();
    bare.record().moName = QStringLiteral("Checker");
    bare.record().mlVersion = 2;
    EXPECT_EQ(bare.moGetName(AdminNode::ntTreeText), QStringLiteral("Checker - 2"));

    // The export carries the package as the archive server holds it, and a
    // node made from that item exports the same bytes again.
    AddInNode *node = child(root, QStringLiteral("Audit.VAF"));
    ASSERT_TRUE(node);
    KeepingDoc doc;
    doc.AddRef();
    ASSERT_EQ(node->mhExport(&doc), S_OK);
    node->mlRelease();
    ASSERT_EQ(doc.items.size(), 1);
    EXPECT_EQ(doc.items[0]->m_kind, 25);
    EXPECT_EQ(doc.items[0]->m_name, QStringLiteral("Audit"));
    AddInData read;
    QByteArray package;
    ASSERT_TRUE(readAddInBlock(doc.items[0]->m_data, read, package));
    EXPECT_EQ(package, audit);
    AddInItemType type;
    type.AddRef();
    AdminNode *shown = nullptr;
    ASSERT_EQ(type.mhCreateNode(doc.items[0].get(), nullptr, nullptr, &shown), S_OK);
    KeepingDoc again;
    again.AddRef();
    ASSERT_EQ(shown->mhExport(&again), S_OK);
    shown->mlRelease();
    ASSERT_EQ(again.items.size(), 1);
    EXPECT_EQ(again.items[0]->m_data, doc.items[0]->m_data);

    // The module hands the shell the Add-ins node.
    QList<AdminNode *> nodes;
    host->mvGetVaultNodes(vault, nodes);
    ASSERT_EQ(nodes.size(), 1);
    EXPECT_EQ(nodes[0]->moGetClassID(), CLSID_PlugwellNode);
    for (AdminNode *n : nodes)
        n->mlRelease();
}

TEST_F(AddInsVault, StoringFailsWholeOnNameLengthRecordUploadOrServer)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // A package name of 259 characters is stored; 260 are refused.
    const QString name259 = QString(255, QLatin1Char('p')) + QStringLiteral(".VAF");
    ASSERT_EQ(store(vault, makePackage(QStringLiteral("Long.so"), Guid::create(), QString(), 1), nullptr, name259),
              S_OK);
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    AddInNode uploader(nullptr, nullptr, vault, false);
    uploader.mlAddRef();
    EXPECT_EQ(uploader.mhUploadPackage("bytes", QLatin1Char('q') + name259, 0), E_FAIL);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text, QStringLiteral("System file name too long"));
    EXPECT_EQ(addInCount(vault), 1);

    // A record that cannot be written (the class id of one add-in with the
    // package name of another) is rolled back before the message shows.
    AddInData first;
    ASSERT_EQ(store(vault, makePackage(QStringLiteral("First.so"), Guid::create(), QString(), 1), &first), S_OK);
    SpMgr *mgr = vault->mpoGetSpMgr(0);
    bool openAtMessage = true;
    prompter->clearRecords();
    prompter->setUnansweredHandler(
        [&](const alertpane::PromptRecord &) { openAtMessage = mgr->mhCommitTransaction() != E_FAIL; });
    EXPECT_EQ(store(vault, makePackage(QStringLiteral("Second.so"), first.moClassID, QString(), 1), nullptr, name259),
              E_VONK_NAME_ALREADY_EXISTS);
    prompter->setUnansweredHandler({});
    EXPECT_EQ(prompter->records().size(), 1);
    EXPECT_FALSE(openAtMessage);
    EXPECT_EQ(addInCount(vault), 2);

    // An upload that fails (the archive server is gone) returns its failure
    // and leaves no record.
    daemon.stop();
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    const HRESULT hr = store(vault, makePackage(QStringLiteral("Third.so"), Guid::create(), QString(), 1));
    EXPECT_TRUE(FAILED(hr)) << std::hex << hr;
    EXPECT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(addInCount(vault), 2);
}

TEST_F(AddInsVault, BroadcastsPassOnCloseOrRename)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    AddInData stored;
    ASSERT_EQ(store(vault, makePackage(QStringLiteral("Audit.so"), Guid::create(), QString(), 1), &stored), S_OK);
    auto *record = new AddInData;
    record->mlID = stored.mlID;
    AddInNode node(record, nullptr, vault, false);
    node.mlAddRef();
    const std::uint32_t id = std::uint32_t(stored.mlID);
    struct Case
    {
        const char *name;
        BroadcastData event;
        AdminNode::ContextMenuCmd result;
    };
    const Case cases[] = {
        {"other code", {1, 24, id, {}, 0}, AdminNode::cmcNone},
        {"other add-in", {2, 25, id + 1, {}, 0}, AdminNode::cmcNone},
        {"removed", {2, 25, id, {}, 0}, AdminNode::cmcDeleted},
        {"changed", {1, 25, id, {}, 0}, AdminNode::cmcRenamed},
        {"other kind", {3, 25, id, {}, 0}, AdminNode::cmcNone},
    };
    for (const Case &c : cases)
        EXPECT_EQ(node.meOnBroadcast(c.event), c.result) << c.name;
    // The change re-read the record.
    EXPECT_EQ(node.record().moGetPackageName(), QStringLiteral("Audit.VAF"));
}

// The removal through the node's Delete command on the vault as it stands
// (its data-access managers on either backend, the archive server of the
// fixture): the uses that forbid it, then a removal that takes both sides
// and one the archive server cannot serve, which takes neither.
void AddInsVault::removal(alertpane::Prompter &prompter, VaultInfo *vault)
{
    AddInData audit, other;
    ASSERT_EQ(store(vault, makePackage(QStringLiteral("Audit.so"), Guid::create(), QString(), 1), &audit), S_OK);
    ASSERT_EQ(store(vault, makePackage(QStringLiteral("Other.so"), Guid::create(), QString(), 1), &other), S_OK);
    PlugwellNode root(vault);
    root.mlAddRef();
    AddInNode *node = child(root, QStringLiteral("Audit.VAF"));
    ASSERT_TRUE(node);

    // Without a local view nothing happens but the message.
    prompter.clearRecords();
    prompter.pushAnswer(IDOK);
    EXPECT_EQ(node->meOnStdCmd(AddInNode::scDelete, nullptr), AdminNode::cmcNone);
    ASSERT_EQ(prompter.records().size(), 1);
    EXPECT_TRUE(prompter.records()[0].text.startsWith(QStringLiteral("You must have a local view")));

    // A task that runs the add-in and a serial-number generator that asks it
    // for numbers forbid the removal; the first use met is named.
    setShellRoot(vault, dir + QStringLiteral("/view"));
    TaskInfo task;
    task.moName = QStringLiteral("Nightly audit");
    task.moAddInName = QStringLiteral("Audit.VAF");
    SpTasks *tasks = vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>();
    ASSERT_EQ(tasks->mhUpdateTask(task, long(vault->m_userId)), S_OK);
    prompter.clearRecords();
    prompter.pushAnswer(IDOK);
    EXPECT_EQ(node->meOnStdCmd(AddInNode::scDelete, nullptr), AdminNode::cmcNone);
    ASSERT_EQ(prompter.records().size(), 1);
    EXPECT_EQ(prompter.records()[0].text,
              QStringLiteral("Removal of the add-in 'Audit.VAF' is not permitted since it is used by the following "
                             "object:\nNightly audit   (Task)"));
    ASSERT_EQ(tasks->mhDeleteTask(task.mlTaskID, long(vault->m_userId)), S_OK);
    SerNoDef serial;
    serial.moName = QStringLiteral("GUI2 Serial");
    serial.mlType = 3; // numbers from an add-in, named in the data
    serial.moData = QStringLiteral("AUDIT");
    SpSerialNo *serials = vault->mpoGetSpMgr(1)->mpoGetSp<SpSerialNo>();
    ASSERT_EQ(serials->mhUpdateSerNoDef(serial, long(vault->m_userId), false, SpStr()), S_OK);
    prompter.clearRecords();
    prompter.pushAnswer(IDOK);
    EXPECT_EQ(node->meOnStdCmd(AddInNode::scDelete, nullptr), AdminNode::cmcNone);
    ASSERT_EQ(prompter.records().size(), 1);
    EXPECT_EQ(prompter.records()[0].text,
              QStringLiteral("Removal of the add-in 'Audit.VAF' is not permitted since it is used by the following "
                             "object:\nGUI2 Serial   (Serial Number)"));
    EXPECT_EQ(addInCount(vault), 2);
    ASSERT_EQ(serials->mhRemoveSerNoDef(serial.mlID, long(vault->m_userId), false), S_OK);

    // Without uses: declining keeps it; agreeing removes the records and the
    // package on the archive server, says nothing more, and announces it.
    prompter.clearRecords();
    prompter.pushAnswer(IDNO);
    EXPECT_EQ(node->meOnStdCmd(AddInNode::scDelete, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(prompter.records()[0].text, QStringLiteral("Are you sure you want to remove the Add-in \"Audit.VAF\"?"));
    EXPECT_EQ(packageOnServer(vault, audit), S_OK);
    services.refreshes.clear();
    prompter.clearRecords();
    prompter.pushAnswer(IDYES);
    EXPECT_EQ(node->meOnStdCmd(AddInNode::scDelete, nullptr), AdminNode::cmcDeleted);
    node->mlRelease();
    EXPECT_EQ(messages(prompter),
              QStringList {QStringLiteral("Are you sure you want to remove the Add-in \"Audit.VAF\"?")});
    EXPECT_EQ(addInCount(vault), 1);
    EXPECT_EQ(packageOnServer(vault, audit), E_FVC_FILE_NOT_FOUND);
    ASSERT_EQ(services.refreshes.size(), 1);
    EXPECT_EQ(services.refreshes[0].kind, 2);
    EXPECT_EQ(services.refreshes[0].objectId, std::uint32_t(audit.mlID));

    // The archive server cannot delete the package: message 78 with the
    // cause, and the add-in stays in the vault with its package.
    node = child(root, QStringLiteral("Other.VAF"));
    ASSERT_TRUE(node);
    daemon.stop();
    prompter.clearRecords();
    prompter.pushAnswer(IDYES);
    prompter.pushAnswer(IDOK);
    EXPECT_EQ(node->meOnStdCmd(AddInNode::scDelete, nullptr), AdminNode::cmcNone);
    node->mlRelease();
    ASSERT_EQ(prompter.records().size(), 2);
    EXPECT_TRUE(
        prompter.records()[1].text.startsWith(QStringLiteral("Error removing add-in from archive server.\nCause: ")));
    EXPECT_GT(prompter.records()[1].text.size(), 52);
    EXPECT_EQ(addInCount(vault), 1);
    EXPECT_EQ(childTexts(root), QStringList {QStringLiteral("Other - 1")});
}

TEST_F(AddInsVault, RemovalChecksUsesAndTakesBothSidesOrNeither)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    removal(*prompter, vault);
}

// The same with the vault's records on the private PostgreSQL server.
TEST_F(AddInsVault, RemovalChecksUsesAndTakesBothSidesOrNeitherOnPostgres)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    QString error;
    const QString server = querion::test::sharedServerText(&error);
    if (server.isEmpty()) {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        FAIL() << error.toStdString();
    }
    ASSERT_TRUE(onPostgres(vault, server));
    removal(*prompter, vault);
}

// An add-in that a serial-number generator asks for its numbers, the
// generator made in the serial-number dialog of the serial-number module as
// the program loads it: the add-in node's Remove is refused naming the
// generator and removes nothing; once the generator gives its numbers from a
// list, Remove takes the add-in from the vault and its package from the
// archive server.
TEST_F(AddInsVault, AGeneratorMadeInTheSerialNumberDialogForbidsTheRemoval)
{
    // The serial-number dialog's fields, by the ids the dialog gives them.
    enum : int { kSerName = 10001, kSerKind = 10003, kSerAddIn = 10007, kSerList = 10010 };
    constexpr std::uint32_t kRightSerialNumbers = 0x40000;
    useModule(QStringLiteral("Relicbox"));
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ASSERT_TRUE(grantRight(vault, kRightSerialNumbers));
    setShellRoot(vault, dir + QStringLiteral("/view"));
    AddInData audit;
    ASSERT_EQ(store(vault, makePackage(QStringLiteral("Audit.so"), Guid::create(), QString(), 1), &audit), S_OK);

    // The vault's "Serial Numbers" branch from the module, as the tree asks
    // for it; New Serial Number from its menu, the add-in chosen in the
    // dialog.
    QList<AdminNode *> branches;
    host->mvGetVaultNodes(vault, branches);
    AdminNode *serials = nullptr;
    for (AdminNode *n : std::as_const(branches)) {
        if (!serials && n->moGetName(AdminNode::ntTreeText) == QStringLiteral("Serial Numbers"))
            serials = n;
        else
            n->mlRelease();
    }
    ASSERT_TRUE(serials);
    Held<AdminNode> serialBranch(serials);
    serials->mlRelease();
    QStringList offered;
    prompter->pushModalAnswer(QDialog::Accepted, [&offered](QDialog &d) {
        findControlAs<QLineEdit>(&d, kSerName)->setText(QStringLiteral("GUI2 Serial"));
        auto *kind = findControlAs<QComboBox>(&d, kSerKind);
        const int fromAddIn = kind->findText(QStringLiteral("Serial number from add-in"));
        ASSERT_GE(fromAddIn, 0);
        kind->setCurrentIndex(fromAddIn);
        auto *addIns = findControlAs<QComboBox>(&d, kSerAddIn);
        for (int i = 0; i < addIns->count(); ++i)
            offered << addIns->itemText(i);
        addIns->setCurrentIndex(addIns->findText(QStringLiteral("Audit")));
    });
    AdminNode *created = nullptr;
    AdminNode::ContextMenuCmd made = AdminNode::cmcNone;
    ASSERT_TRUE(hs::test::chooseInPopup([&] { made = serialBranch->meShowContextMenu(nullptr, QPoint(), &created); },
                                        QStringLiteral("New Serial Number")));
    EXPECT_EQ(offered, QStringList {QStringLiteral("Audit")});
    ASSERT_EQ(made, AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    Held<AdminNode> generator(created);
    created->mlRelease();
    EXPECT_EQ(prompter->pendingAnswers(), 0);

    // Remove from the add-in node's menu: refused, the generator named as
    // tasks are, nothing removed.
    PlugwellNode root(vault);
    root.mlAddRef();
    const auto remove = [&root, this](AdminNode::ContextMenuCmd &result) {
        AddInNode *node = child(root, QStringLiteral("Audit.VAF"));
        ASSERT_TRUE(node);
        ASSERT_TRUE(hs::test::chooseInPopup([&] { result = node->meShowContextMenu(nullptr, QPoint(), nullptr); },
                                            QStringLiteral("Remove...")));
        node->mlRelease();
    };
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    AdminNode::ContextMenuCmd result = AdminNode::cmcDeleted;
    remove(result);
    EXPECT_EQ(result, AdminNode::cmcNone);
    EXPECT_EQ(messages(*prompter),
              QStringList {QStringLiteral("Removal of the add-in 'Audit.VAF' is not permitted since it is used by the "
                                          "following object:\nGUI2 Serial   (Serial Number)")});
    EXPECT_EQ(addInCount(vault), 1);
    EXPECT_EQ(packageOnServer(vault, audit), S_OK);

    // The generator switched to a list in its dialog: Remove asks, then
    // takes the add-in from the vault and its package from the archive
    // server.
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        auto *kind = findControlAs<QComboBox>(&d, kSerKind);
        kind->setCurrentIndex(kind->findText(QStringLiteral("List")));
        findControlAs<QPlainTextEdit>(&d, kSerList)->setPlainText(QStringLiteral("A\nB"));
    });
    ASSERT_NE(generator->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    remove(result);
    EXPECT_EQ(result, AdminNode::cmcDeleted);
    EXPECT_EQ(messages(*prompter),
              QStringList {QStringLiteral("Are you sure you want to remove the Add-in \"Audit.VAF\"?")});
    EXPECT_EQ(addInCount(vault), 0);
    EXPECT_EQ(packageOnServer(vault, audit), E_FVC_FILE_NOT_FOUND);
}

// A commit that fails after the archive server deleted the package (here a
// deferred check of the vault's database refuses the deletion at commit):
// the records stay, the package is put back under its id with its bytes, the
// node stays and the failure is told.
TEST_F(AddInsVault, ACommitThatFailsAfterThePackageWentPutsThePackageBack)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    QString error;
    const QString server = querion::test::sharedServerText(&error);
    if (server.isEmpty()) {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        FAIL() << error.toStdString();
    }
    ASSERT_TRUE(onPostgres(vault, server));
    const QByteArray package = makePackage(QStringLiteral("Audit.so"), Guid::create(), QString(), 1);
    AddInData audit;
    ASSERT_EQ(store(vault, package, &audit), S_OK);
    setShellRoot(vault, dir + QStringLiteral("/view"));
    {
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(server, loc));
        std::unique_ptr<querion::Db> db;
        ASSERT_EQ(querion::openDatabase(loc, pgDatabase, false, db), S_OK);
        ASSERT_EQ(db->exec("CREATE FUNCTION keep_addins() RETURNS trigger LANGUAGE plpgsql AS"
                           " 'BEGIN RAISE EXCEPTION ''add-ins are kept''; END;'"),
                  S_OK)
            << db->lastError().toStdString();
        ASSERT_EQ(db->exec("CREATE CONSTRAINT TRIGGER addins_kept AFTER DELETE ON addins DEFERRABLE INITIALLY"
                           " DEFERRED FOR EACH ROW EXECUTE FUNCTION keep_addins()"),
                  S_OK)
            << db->lastError().toStdString();
    }
    PlugwellNode root(vault);
    root.mlAddRef();
    AddInNode *node = child(root, QStringLiteral("Audit.VAF"));
    ASSERT_TRUE(node);
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(node->meOnStdCmd(AddInNode::scDelete, nullptr), AdminNode::cmcNone);
    node->mlRelease();
    ASSERT_EQ(prompter->records().size(), 2);
    EXPECT_FALSE(prompter->records()[1].text.isEmpty());
    EXPECT_EQ(addInCount(vault), 1);
    EXPECT_EQ(childTexts(root), QStringList {QStringLiteral("Audit - 1")});
    ASSysFileCatalogQuerion catalog(vault->mpoGetSpMgr(0));
    ASFileHandler transfer(&catalog, vault->m_vaultName, vault->m_archiveServer, std::uint32_t(vault->m_archivePort));
    QByteArray back;
    ASSERT_EQ(transfer.mhGetFileToBuffer(std::int32_t(audit.mlPackageFileID), kPackageFileType, back), S_OK);
    EXPECT_EQ(back, package);
}

TEST_F(AddInsVault, HistoryOfAllPassesTheUserAndOfOneAddInZero)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    AddInData one;
    ASSERT_EQ(store(vault, makePackage(QStringLiteral("One.so"), Guid::create(), QString(), 1), &one), S_OK);
    ASSERT_EQ(store(vault, makePackage(QStringLiteral("Two.so"), Guid::create(), QString(), 1)), S_OK);
    QList<HistoryRequest> shown;
    QList<QStringList> names;
    setHistoryShower([&](const HistoryRequest &r) {
        shown.append(r);
        QStringList n;
        for (long i = 0; i < r.count; ++i)
            n << QString::fromUtf16(r.items[i].mzName) + QLatin1Char('|') + QString::fromUtf16(r.items[i].mzText);
        names.append(n);
    });
    PlugwellNode root(vault);
    root.mlAddRef();
    EXPECT_EQ(root.meOnMenuItem(nullptr, PlugwellNode::miHistory), AdminNode::cmcNone);
    AddInNode *node = child(root, QStringLiteral("One.VAF"));
    ASSERT_TRUE(node);
    EXPECT_EQ(node->meOnMenuItem(nullptr, AddInNode::miHistory), AdminNode::cmcNone);
    node->mlRelease();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].userId, long(vault->m_userId));
    EXPECT_NE(shown[0].userId, 0);
    EXPECT_EQ(shown[1].userId, 0);
    EXPECT_EQ(shown[0].caption, QStringLiteral("Add-in Management History"));
    EXPECT_EQ(shown[0].settingsKey, QStringLiteral("HistoryAddIns"));
    EXPECT_EQ(shown[0].secondColumn, QStringLiteral("Class ID"));
    EXPECT_EQ(names[0].size(), 2);
    EXPECT_EQ(names[1], QStringList {QStringLiteral("One.VAF|") + one.moClassID.toString()});
}

TEST_F(AddInsVault, ExportByNameExtractAndImportAfterTheIdentityQuestion)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    ASSERT_EQ(store(vault, makePackage(QStringLiteral("A.so"), Guid::create(), QString(), 1), nullptr,
                    QStringLiteral("Audit.VAF")),
              S_OK);
    ASSERT_EQ(store(vault, makePackage(QStringLiteral("B.so"), Guid::create(), QString(), 1), nullptr,
                    QStringLiteral("AUDIT.pkg")),
              S_OK);
    ASSERT_EQ(store(vault, makePackage(QStringLiteral("C.so"), Guid::create(), QString(), 1)), S_OK);
    AddInItemType type;
    type.AddRef();
    KeepingDoc byName;
    byName.AddRef();
    EXPECT_EQ(type.mhExportByName(QStringLiteral("audit"), 25, vault, &byName), S_OK);
    ASSERT_EQ(byName.items.size(), 2);
    EXPECT_EQ(type.mhExportByName(QStringLiteral("audit"), 26, vault, &byName), E_INVALIDARG);

    // A package opens as export data under ".vaf" in any case; other
    // extensions are left alone without a message.
    QTemporaryDir files;
    const Guid classId = Guid::create();
    const QByteArray package = makePackage(QStringLiteral("Report.so"), classId, QStringLiteral("Acme"), 4);
    struct Case
    {
        const char *file;
        bool opened;
    };
    const Case cases[] = {{"r1.vaf", true}, {"r2.VaF", true}, {"r3.VAF", true}, {"r4.zip", false}, {"r5", false}};
    KeepingDoc extracted;
    extracted.AddRef();
    prompter->clearRecords();
    for (const Case &c : cases) {
        QFile f(files.filePath(QString::fromLatin1(c.file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(package);
        f.close();
        const qsizetype before = extracted.items.size();
        EXPECT_EQ(extractExportFile(f.fileName(), &extracted), c.opened) << c.file;
        EXPECT_EQ(extracted.items.size() - before, c.opened ? 1 : 0) << c.file;
    }
    EXPECT_TRUE(prompter->records().isEmpty());
    ObjectFileItem *item = extracted.items[0].get();
    EXPECT_EQ(item->m_name, QStringLiteral("Report"));

    // Importing asks with the add-in's identity (default No) and stores
    // nothing unless the answer is Yes.
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(type.mhImport(item, vault), E_VONK_CANCELLED_BY_USER);
    ASSERT_EQ(prompter->records().size(), 1);
    const alertpane::PromptRecord question = prompter->records()[0];
    EXPECT_TRUE(question.style & MB_DEFBUTTON2);
    for (const QString &part :
         {QStringLiteral("Report"), QStringLiteral("Acme"), classId.toString(), QStringLiteral("Version: 4")})
        EXPECT_TRUE(question.text.contains(part)) << part.toStdString();
    EXPECT_EQ(addInCount(vault), 3);
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(type.mhImport(item, vault), S_OK);
    EXPECT_EQ(addInCount(vault), 4);
    PlugwellNode root(vault);
    root.mlAddRef();
    EXPECT_TRUE(childTexts(root).contains(QStringLiteral("Report - 4 (Acme)")));

    // An item whose package is not the add-in it names is refused.
    AddInData other;
    other.moClassID = Guid::create();
    other.mvSetPackageName(QStringLiteral("Forged.VAF"));
    RefPtr<ObjectFileItem> forged(new ObjectFileItem);
    forged->m_kind = 25;
    forged->m_name = QStringLiteral("Forged");
    forged->m_data = writeAddInBlock(other, package);
    prompter->pushAnswer(IDYES);
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(type.mhImport(forged.get(), vault), E_VONK_INVALID_FILE);
    EXPECT_EQ(addInCount(vault), 4);
    EXPECT_EQ(type.mhCanImport(item, nullptr), E_INVALIDARG);
    EXPECT_EQ(type.mhCanImport(item, vault), S_OK);
}

TEST_F(AddInsVault, ScreenshotOfTheSampleAddInImportedFromItsPackage)
{
    alertpane::ScriptedScope prompter;
    useModule(QStringLiteral("Plugwell"));
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // The sample add-in's package, made as the add-in manager makes it (the
    // library probed in the helper program).
    vonk::setProbeProgram(QStringLiteral(HS_BUILD_DIR "/bin/vonkprobe"));
    QByteArray bytes;
    vonk::AddInProbeInfo probed;
    QString why;
    ASSERT_EQ(vonk::AddInManager().AddFromFiles({QStringLiteral(HS_BUILD_DIR "/testaddins/libSampleTaskAddIn.so")},
                                                &bytes, &probed, &why),
              S_OK)
        << why.toStdString();
    vonk::setProbeProgram(QString());
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("SampleTaskAddIn.VAF"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Opened as export data, then imported after the identity question.
    auto extract = reinterpret_cast<PFN_gbExtractExportFile>(host->module.resolve(hs::exports::gbExtractExportFile));
    ASSERT_TRUE(extract);
    KeepingDoc doc;
    doc.AddRef();
    ASSERT_TRUE(extract(path, &doc));
    ASSERT_EQ(doc.items.size(), 1);
    AddInItemType type;
    type.AddRef();
    prompter->pushAnswer(IDYES);
    ASSERT_EQ(type.mhImport(doc.items[0].get(), vault), S_OK);
    EXPECT_TRUE(prompter->records().last().text.contains(probed.classIds.first().toString()));

    QList<AdminNode *> nodes;
    host->mvGetVaultNodes(vault, nodes);
    ASSERT_EQ(nodes.size(), 1);
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    auto *vaultItem = new QTreeWidgetItem(&tree, {vault->m_vaultName});
    auto *addInsItem = new QTreeWidgetItem(vaultItem, {nodes[0]->moGetName(AdminNode::ntTreeText)});
    addInsItem->setIcon(0, nodes[0]->mhGetIcon(AdminNode::itTree));
    QList<AdminNode *> kids;
    nodes[0]->mvGetChildren(kids);
    QStringList names;
    for (AdminNode *k : kids) {
        names << k->moGetName(AdminNode::ntTreeText);
        (new QTreeWidgetItem(addInsItem, {names.last()}))->setIcon(0, k->mhGetIcon(AdminNode::itTree));
        k->mlRelease();
    }
    EXPECT_EQ(names, QStringList {QStringLiteral("libSampleTaskAddIn - %1 (Helmstead)").arg(probed.version)});
    tree.expandAll();
    tree.resize(320, 120);
    tree.show();
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(tree.grab().save(folder + QStringLiteral("/addins-node.png")));
    for (AdminNode *n : nodes)
        n->mlRelease();
}

TEST_F(AddInsVault, VaultSetUpInstallsThePackagesAmongItsFiles)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    QTemporaryDir files;
    const auto save = [&](const char *name, const QByteArray &bytes) {
        QFile f(files.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    QStringList setup = {save("Audit.vaf", makePackage(QStringLiteral("Audit.so"), Guid::create(), QString(), 1)),
                         save("readme.txt", "not a package"),
                         save("Plain.VAF", makePackage(QStringLiteral("Plain.so"), Guid::create(), QString(), 2))};
    prompter->clearRecords();
    EXPECT_EQ(setupVault(*vault, setup), S_OK);
    EXPECT_EQ(addInCount(vault), 2);
    EXPECT_TRUE(prompter->records().isEmpty()) << "the set-up stores without asking";

    // The first package that cannot be read ends the set-up with its result.
    setup = {save("Broken.VAF", "no package"),
             save("Later.VAF", makePackage(QStringLiteral("Later.so"), Guid::create(), QString(), 1))};
    EXPECT_EQ(setupVault(*vault, setup), E_VONK_INVALID_FILE);
    EXPECT_EQ(addInCount(vault), 2);
}
