// The archive-status module over the shared vault fixture with two archive
// servers: the tree the module adds, the status view of each server, the
// archive server's vault analysis that finds a file deleted behind its back
// and fixes it, and the missing-files report that then lists that file.

#include "modules/replication/mirrovane/shared/networkgraph.h"
#include "modules/replication/mirrovane/shared/tests/replworld.h"
#include "modules/replication/storemeter/missingfiles.h"
#include "modules/replication/storemeter/nodes.h"
#include "modules/replication/storemeter/statusview.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/vaultkeeper/vkanalysis.h"
#include "outside/wordhall/controlid.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/ivaultnode.h"
#include "shared/infra/csvfilewriter.h"
#include "testsupport/fakeadminservices.h"
#include "testsupport/helppress.h"
#include "testsupport/pgvault.h"
#include "testsupport/testenv.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace repltest;
using namespace treetest;
using namespace storemeter;

namespace {

using Version = SpArchive::ArchiveFileVersion;

// Counts the analysis progress reports and stops at a chosen one.
class ProgressProbe : public IFileVaultClientCallback
{
public:
    HRESULT QueryInterface(const IID &, void **out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT mhSetTotal(std::int32_t n) override
    {
        total = n;
        return S_OK;
    }
    HRESULT mhSetProgress(std::int32_t) override
    {
        ++reports;
        return stopAt > 0 && reports >= stopAt ? E_VONK_CANCELLED_BY_USER : S_OK;
    }
    HRESULT mhReserved() override { return S_OK; }
    int total = -1;
    int reports = 0;
    int stopAt = 0;
};

class Storemeter : public ReplWorld
{
protected:
    void SetUp() override
    {
        ReplWorld::SetUp();
        hs::setAdminServices(&services);
        CsvFileWriter::setEncodingSetting(0);
        // The report is read where the desktop would open it.
        gvSetReportOpener([this](const QString &path) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            opened.append(QString::fromUtf8(file.readAll()));
            openedPaths.append(path);
            return true;
        });
    }
    void TearDown() override
    {
        gvSetReportOpener({});
        hs::setAdminServices(nullptr);
        ReplWorld::TearDown();
    }

    SpArchive *archive() { return vault->mpoGetSpMgr(0)->mpoGetSp<SpArchive>(); }
    long serverId(const QString &name)
    {
        long id = 0;
        EXPECT_EQ(archive()->mhGetArchiveServerID(name, id), S_OK);
        return id;
    }

    // The vault on both servers with four files: two versions of a drawing
    // in folder "Parts", a deleted part, a picture (a system file). The
    // source holds every version, each with its archive file; the
    // destination holds only the first version of the drawing.
    void seedTwoServers(alertpane::Prompter &prompter)
    {
        vault = resetVault(prompter);
        ASSERT_TRUE(vault);
        ASSERT_EQ(archive()->mhAddServer(kDestination, destination.port(), QStringLiteral("<local>\\Replicas"), kVault),
                  S_OK);
        // The vault database lives as long as the suite: the folder may be there.
        SpProject *folders = vault->mpoGetSpMgr(0)->mpoGetSp<SpProject>();
        long folder = 0;
        ASSERT_EQ(folders->mhGetProjectIDFromPath(folder, QStringLiteral("Parts")), S_OK);
        if (folder == 0) {
            ASSERT_EQ(folders->mhAddFolder(2, 1, QStringLiteral("Parts"), folder), S_OK);
        }
        const struct
        {
            Version v;
            long folder;
            const char *name;
            bool deleted;
        } files[] = {
            {{1, 10, 1}, folder, "bracket.dwg", false},
            {{1, 10, 2}, folder, "bracket.dwg", false},
            {{1, 11, 1}, 0, "old.prt", true},
            {{2, 12, 1}, 0, "logo.png", false},
        };
        const QString folderOnDisk = daemon.archiveFolder(kVault);
        for (const auto &f : files) {
            ASSERT_EQ(archive()->mhAddArchiveVersion(f.v, f.folder, QString::fromLatin1(f.name), f.deleted), S_OK);
            ASSERT_EQ(archive()->mhAddServerCopy(serverId(kSource), f.v), S_OK);
            const QString path = vk::archiveFilePath(folderOnDisk, f.v.mlKind, f.v.mlFileID, f.v.mlVersion);
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_EQ(archive()->mhAddServerCopy(serverId(kDestination), files[0].v), S_OK);
    }

    // The source server's logged-in connection from the tree.
    ComPtr<IFVServer> sourceServer(alertpane::Prompter &prompter)
    {
        IServerNode *server = hs::serverNodeInterface(serverNamed(kSource));
        EXPECT_TRUE(server);
        gatepane::scriptLogin(prompter, kServerAdmin, kServerAdminPassword);
        ComPtr<IFVServer> held;
        IFVServer *connection = nullptr;
        if (server && SUCCEEDED(server->mhGetServer(&connection)) && connection)
            held.attach(connection);
        prompter.clearAnswers(); // the tree may have been logged in already
        return held;
    }

    static QString editText(QWidget *w, int id)
    {
        auto *edit = findControlAs<QLineEdit>(w, id);
        return edit ? edit->text() : QStringLiteral("<none>");
    }

    FakeAdminServices services;
    VaultInfo *vault = nullptr;
    QStringList opened;
    QStringList openedPaths;
};

TEST(StoremeterFigures, MissingTextsAndReplicatedShare)
{
    const struct
    {
        long missing, total;
        const char *text;
    } texts[] = {{3, 200, "3 (1.5%)"}, {0, 200, "0 (0%)"}, {0, 0, "0 (0%)"}, {12, 12, "12 (100.0%)"}};
    for (const auto &t : texts)
        EXPECT_EQ(goMissingText(t.missing, t.total), QString::fromLatin1(t.text)) << t.text;

    SpArchive::Storemeter f;
    EXPECT_EQ(giReplicatedPercent(f), 100); // nothing at all is missing
    f.mlExisting = 200;
    f.mlExistingMissing = 3;
    EXPECT_EQ(giReplicatedPercent(f), 99); // (1 - 3/200) * 100 + 0.5 = 99
    f.mlSystem = 2;
    f.mlSystemMissing = 2;
    EXPECT_EQ(giReplicatedPercent(f), 98); // 5 of 202 missing
}

TEST_F(Storemeter, TheModuleAddsReplicationWithArchiveStatusUnderTheVault)
{
    // The module as the program loads it, asked for the vault's nodes.
    useModule(QStringLiteral("Storemeter"));
    alertpane::ScriptedScope prompter;
    AdminNode *vaultNode = childNamed(asNode(loopbackWithVaults(*prompter)), kVault);
    ASSERT_TRUE(vaultNode);
    gatepane::scriptLogin(*prompter, QStringLiteral("Admin"), kAdminPassword);
    EXPECT_EQ(childNames(vaultNode), QStringList {QStringLiteral("Replication")});
    AdminNode *replication = childNamed(vaultNode, QStringLiteral("Replication"));
    vaultNode->mlRelease();
    ASSERT_TRUE(replication);
    EXPECT_EQ(replication->moGetName(AdminNode::ntKey), QStringLiteral("ReplicationNode"));
    EXPECT_EQ(replication->mdwGetFlags(), 0u);
    EXPECT_EQ(replication->meGetSysPerm(), SysRightBit(0));
    AdminNode *archiveNode = childNamed(replication, QStringLiteral("Archive"));
    ASSERT_TRUE(archiveNode);
    EXPECT_EQ(archiveNode->moGetName(AdminNode::ntKey), QStringLiteral("ArchiveBaseID"));
    EXPECT_EQ(childNames(archiveNode).value(0), QStringLiteral("Archive Status"));
    archiveNode->mlRelease();
    // "Database" follows "Archive", for users with the replication right.
    EXPECT_EQ(childNames(replication), (QStringList {QStringLiteral("Archive"), QStringLiteral("Database")}));
    AdminNode *database = childNamed(replication, QStringLiteral("Database"));
    ASSERT_TRUE(database);
    EXPECT_EQ(database->moGetName(AdminNode::ntKey), QStringLiteral("DatabaseNode"));
    EXPECT_EQ(database->meGetSysPerm(), SysRightBit(0x400000));
    EXPECT_EQ(database->mdwGetFlags(), DWORD(AdminNode::flOpensView | AdminNode::flNoDrag));
    database->mlRelease();
    replication->mlRelease();
}

TEST_F(Storemeter, TheNetworkNodeComesOnlyWithASecondServerAndOpensItsView)
{
    alertpane::ScriptedScope prompter;
    vault = resetVault(*prompter);
    ASSERT_TRUE(vault);
    {
        Held<ArchiveBaseNode> single(new ArchiveBaseNode(vault));
        EXPECT_EQ(childNames(single.get()), QStringList {QStringLiteral("Archive Status")});
    }
    ASSERT_EQ(archive()->mhAddServer(kDestination, destination.port(), QStringLiteral("<local>\\Replicas"), kVault),
              S_OK);
    Held<ReplicationBaseNode> top(new ReplicationBaseNode(vault));
    AdminNode *archiveNode = childNamed(top.get(), QStringLiteral("Archive"));
    ASSERT_TRUE(archiveNode);
    QList<AdminNode *> children;
    archiveNode->mvGetChildren(children);
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children[0]->moGetName(AdminNode::ntKey), QStringLiteral("StoremeterNode"));
    EXPECT_EQ(children[1]->moGetClassID(), replication::NetworkGraphNode::kClassId);
    // The network view opens from the node as the program opens it.
    QWidget frame;
    QObject doc;
    QWidget *view = children[1]->mhCreateWindow(frame, 900, 600, doc);
    ASSERT_TRUE(view);
    auto *links = findControlAs<QTreeWidget>(view, replication::idConnections);
    ASSERT_TRUE(links);
    EXPECT_EQ(links->topLevelItemCount(), 2);
    frame.resize(900, 600);
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    EXPECT_TRUE(view->grab().save(QStringLiteral(HS_SCREENSHOT_DIR "/replication-node-view.png")));
    for (AdminNode *child : children)
        child->mlRelease();
    archiveNode->mlRelease();
}

TEST_F(Storemeter, TheStatusViewShowsEachServerSortedWithItsFigures)
{
    alertpane::ScriptedScope prompter;
    seedTwoServers(*prompter);
    Held<StoremeterNode> node(new StoremeterNode(vault));
    QWidget frame;
    frame.resize(900, 620);
    QObject doc;
    QWidget *window = node->mhCreateWindow(frame, 900, 620, doc);
    ASSERT_TRUE(window);
    auto *servers = findControlAs<QComboBox>(window, idServerList);
    ASSERT_TRUE(servers);
    ASSERT_EQ(servers->count(), 2);
    // Sorted by name, the first selected: 127.0.0.1 before 127.0.0.2.
    EXPECT_EQ(servers->itemText(0), kSource);
    EXPECT_EQ(servers->currentIndex(), 0);
    EXPECT_EQ(editText(window, idReplicated), QStringLiteral("Yes"));
    // The source holds everything.
    EXPECT_EQ(editText(window, idExistingTotal), QStringLiteral("1"));
    EXPECT_EQ(editText(window, idExistingMissing), QStringLiteral("0 (0%)"));
    EXPECT_EQ(editText(window, idDeletedTotal), QStringLiteral("1"));
    EXPECT_EQ(editText(window, idSystemTotal), QStringLiteral("1"));
    EXPECT_EQ(findControlAs<QLabel>(window, idProgressLabel)->text(),
              QStringLiteral("Files fully replicated to this server... 100%"));
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    EXPECT_TRUE(window->grab().save(QStringLiteral(HS_SCREENSHOT_DIR "/archive-status.png")));

    // The destination lacks version 2 of the drawing and both other files.
    servers->setCurrentIndex(1);
    emit servers->activated(1);
    EXPECT_EQ(node->mpoGetView()->mlGetServerId(), serverId(kDestination));
    EXPECT_EQ(editText(window, idExistingMissing), QStringLiteral("1 (100.0%)"));
    EXPECT_EQ(editText(window, idDeletedMissing), QStringLiteral("1 (100.0%)"));
    EXPECT_EQ(editText(window, idSystemMissing), QStringLiteral("1 (100.0%)"));
    EXPECT_EQ(findControlAs<QProgressBar>(window, idProgress)->value(), 0);

    // Refresh with nothing changed writes no figure.
    const int writes = node->mpoGetView()->miGetWrites();
    findControlAs<QPushButton>(window, idRefresh)->click();
    EXPECT_EQ(node->mpoGetView()->miGetWrites(), writes);

    // F1 in the view and its Help button open the view's page, whose title
    // names the node, and nothing is told.
    frame.show();
    prompter->clearRecords();
    const hs::test::HelpPress help = hs::test::pressHelp(window);
    const QString page = hs::test::installedHelp() + QStringLiteral("/Storemeter/StoremeterPropDlg.html");
    EXPECT_EQ(help.byF1.toStdString(), page.toStdString());
    EXPECT_EQ(help.byButton.toStdString(), page.toStdString());
    EXPECT_TRUE(hs::test::helpTitleNames(hs::test::helpPageTitle(page), node->moGetName(AdminNode::ntTreeText)))
        << node->moGetName(AdminNode::ntTreeText).toStdString();
    EXPECT_TRUE(prompter->records().isEmpty());

    // A second window of the node replaces the first view.
    QPointer<QWidget> first = window;
    EXPECT_TRUE(node->mhCreateWindow(frame, 900, 620, doc));
    EXPECT_TRUE(first.isNull());
}

TEST_F(Storemeter, AnalysisFindsAFileDeletedBehindTheServerAndTheReportListsItAfterTheFix)
{
    alertpane::ScriptedScope prompter;
    seedTwoServers(*prompter);
    ComPtr<IFVServer> server = sourceServer(*prompter);
    ASSERT_TRUE(server);
    // Version 1 of the drawing goes missing from the source's archive, and a
    // stale lock and an unfinished transfer lie in it.
    const QString folder = daemon.archiveFolder(kVault);
    ASSERT_TRUE(QFile::remove(vk::archiveFilePath(folder, 1, 10, 1)));
    for (const char *name : {"/1/10/x.lck", "/1/11/y.rpl"}) {
        QFile marker(folder + QLatin1String(name));
        ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    }

    ProgressProbe probe;
    IFVAnalysis *analysis = nullptr;
    ASSERT_EQ(server->StartVaultAnalysis(BStr(kVault), &probe, &analysis), S_OK);
    ASSERT_TRUE(analysis);
    std::int32_t counts[4] = {-1, -1, -1, -1};
    EXPECT_EQ(analysis->ReadCounts(&counts[0], &counts[1], &counts[2], &counts[3]), S_OK);
    EXPECT_EQ(counts[0], 1); // the lock file
    EXPECT_EQ(counts[1], 1); // the replication file
    EXPECT_EQ(counts[2], 1); // the lost version
    // Every file of the folder and every version the server should hold is a step.
    EXPECT_EQ(probe.total, 5 + 4);
    EXPECT_EQ(probe.reports, probe.total);
    EXPECT_EQ(analysis->KeepAlive(), S_OK);
    EXPECT_EQ(analysis->Fix(), S_OK);
    EXPECT_EQ(analysis->ReadCounts(&counts[0], &counts[1], &counts[2], &counts[3]), S_OK);
    EXPECT_EQ(counts[0] + counts[1] + counts[2] + counts[3], 0);
    EXPECT_EQ(analysis->Close(), S_OK);
    analysis->Release();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/1/10/x.lck")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/1/11/y.rpl")));

    // The source now lacks that version: the status view and the report say so.
    Held<StoremeterNode> node(new StoremeterNode(vault));
    QWidget frame;
    QObject doc;
    QWidget *window = node->mhCreateWindow(frame, 900, 620, doc);
    EXPECT_EQ(editText(window, idExistingMissing), QStringLiteral("1 (100.0%)"));

    prompter->pushAnswer(IDNO); // no limit
    EXPECT_EQ(node->meOnMenuChoice(nullptr, StoremeterNode::cmdShowMissingFiles, nullptr), AdminNode::cmcNone);
    ASSERT_EQ(opened.size(), 1);
    const QStringList rows = opened.first().split(QLatin1Char('\r'), Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 2);
    EXPECT_EQ(rows[0], QStringLiteral("Type;Name;Missing version;Latest version;Server;Deleted;ID"));
    EXPECT_TRUE(rows.contains(QStringLiteral("File;\\Parts\\bracket.dwg;1;2;127.0.0.1;No;10")))
        << rows.join(u'|').toStdString();
    // The destination's gaps: version 2 of the drawing, the deleted part
    // (no folder) and the picture.
    EXPECT_TRUE(rows.contains(QStringLiteral("File;\\Parts\\bracket.dwg;2;2;127.0.0.2;No;10")));
    EXPECT_TRUE(rows.contains(QStringLiteral("File;old.prt;1;1;127.0.0.2;Yes;11")));
    EXPECT_TRUE(rows.contains(QStringLiteral("Image;logo.png;1;1;127.0.0.2;No;12")));
    EXPECT_EQ(rows.size(), 5);
}

TEST_F(Storemeter, CancellingTheAnalysisStopsTheServerAtThatReport)
{
    alertpane::ScriptedScope prompter;
    seedTwoServers(*prompter);
    ComPtr<IFVServer> server = sourceServer(*prompter);
    ASSERT_TRUE(server);
    ProgressProbe probe;
    probe.stopAt = 2;
    IFVAnalysis *analysis = nullptr;
    EXPECT_EQ(server->StartVaultAnalysis(BStr(kVault), &probe, &analysis), E_VONK_CANCELLED_BY_USER);
    EXPECT_FALSE(analysis);
    EXPECT_GT(probe.total, 2);
    EXPECT_EQ(probe.reports, 2);

    // A vault the server does not hold fails with the server's text.
    EXPECT_EQ(server->StartVaultAnalysis(BStr(QStringLiteral("Nowhere")), &probe, &analysis), E_FVC_VAULT_DOESNT_EXIST);
}

TEST_F(Storemeter, TheMissingFilesReportIsForTheAdministratorAndFindsAFreeName)
{
    alertpane::ScriptedScope prompter;
    seedTwoServers(*prompter);
    Held<StoremeterNode> node(new StoremeterNode(vault));

    // "Open" hands the node itself back.
    AdminNode *out = nullptr;
    EXPECT_EQ(node->meOnMenuChoice(nullptr, StoremeterNode::cmdOpen, &out), AdminNode::cmcOpened);
    EXPECT_EQ(out, node.get());
    out->mlRelease();

    // Cancel asks nothing further; another user sees only the warning.
    prompter->pushAnswer(IDCANCEL);
    node->mvShowMissingFiles(nullptr);
    EXPECT_TRUE(opened.isEmpty());
    const std::uint32_t admin = vault->m_userId;
    vault->m_userId = 7;
    prompter->pushAnswer(IDOK);
    node->mvShowMissingFiles(nullptr);
    vault->m_userId = admin;
    EXPECT_EQ(messages(*prompter).last(),
              QStringLiteral("You must be logged in as the 'Admin' user to run this command."));
    EXPECT_TRUE(opened.isEmpty());

    // With "Missing Files.txt" and the name for 1 taken, the report takes 2;
    // Yes limits the answer (here to all three gaps).
    const QString temp = QDir::tempPath();
    for (const char *name : {"/Missing Files.txt", "/Missing Files1.txt"}) {
        QFile taken(temp + QLatin1String(name));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(goMissingFilesPath(temp), temp + QStringLiteral("/Missing Files2.txt"));
    prompter->pushAnswer(IDYES);
    node->mvShowMissingFiles(nullptr);
    ASSERT_EQ(openedPaths.size(), 1);
    EXPECT_EQ(openedPaths.first(), temp + QStringLiteral("/Missing Files2.txt"));
    EXPECT_EQ(opened.first().count(QLatin1Char('\r')), 4);
    // The temporary report stays for a viewer that starts late, and goes
    // when the program ends.
    EXPECT_TRUE(QFileInfo::exists(openedPaths.first()));
    gvRemoveTemporaryReports();
    EXPECT_FALSE(QFileInfo::exists(openedPaths.first()));

    // No program to open it: the message names the file, which is deleted.
    gvSetReportOpener([](const QString &) { return false; });
    prompter->pushAnswer(IDNO);
    prompter->pushAnswer(IDOK);
    node->mvShowMissingFiles(nullptr);
    EXPECT_TRUE(messages(*prompter).last().startsWith(
        QStringLiteral("Could not open the program associated with the temporary file")));
    EXPECT_FALSE(QFileInfo::exists(temp + QStringLiteral("/Missing Files2.txt")));
}

// The desktop's own opener (xdg-open on the path): one that fails says so
// and the report goes; one that succeeds, or still shows the file when the
// wait ends, keeps it.
TEST_F(Storemeter, TheDesktopOpenerThatFindsNoProgramIsReported)
{
    alertpane::ScriptedScope prompter;
    seedTwoServers(*prompter);
    Held<StoremeterNode> node(new StoremeterNode(vault));
    gvSetReportOpener({});
    gvSetOpenerWait(std::chrono::milliseconds(1500));
    const QString bin = dir + QStringLiteral("/bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toLocal8Bit() + ':' + oldPath);
    const auto fakeOpener = [&](const QByteArray &body) {
        QFile script(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n" + body + "\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const QString report = goMissingFilesPath(QDir::tempPath());
    const struct
    {
        const char *name;
        QByteArray body;
        bool opened;
    } rows[] = {
        {"no program", "exit 3", false},
        {"handed on", "cp \"$1\" \"$1.seen\"; exit 0", true},
        {"viewer in the foreground", "sleep 3; exit 0", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        fakeOpener(row.body);
        prompter->clearRecords();
        prompter->pushAnswer(IDNO);
        prompter->pushAnswer(IDOK);
        node->mvShowMissingFiles(nullptr);
        const QStringList texts = messages(*prompter);
        if (row.opened) {
            EXPECT_EQ(texts.size(), 1) << texts.join(u'|').toStdString();
            EXPECT_TRUE(QFileInfo::exists(report));
        } else {
            ASSERT_EQ(texts.size(), 2);
            EXPECT_TRUE(
                texts[1].startsWith(QStringLiteral("Could not open the program associated with the temporary file")));
            EXPECT_FALSE(QFileInfo::exists(report));
        }
        gvRemoveTemporaryReports();
        EXPECT_FALSE(QFileInfo::exists(report));
    }
    QFile::remove(report + QStringLiteral(".seen"));
    qputenv("PATH", oldPath);
    gvSetOpenerWait(std::chrono::milliseconds(2000));
}

// The demo vault as the demo set-up makes it: the seed tool given this
// computer's archive server, its port and archive folder records the server
// in the vault, so the archive status names it.
TEST(StoremeterDemo, TheDemoVaultNamesItsArchiveServer)
{
    FakeAdminServices services;
    hs::setAdminServices(&services);
    const QByteArray oldData = qgetenv("QUERION_DATA_DIR");
    qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("storemeter-demo")).toUtf8());
    const QString password = QStringLiteral("demo-owner-for-tests");
    QProcess seed;
    seed.start(QStringLiteral(HS_SEED_TOOL),
               {QStringLiteral("--password-stdin"), QStringLiteral("--replace"), QStringLiteral("--archive-server"),
                QStringLiteral("Demohost"), QStringLiteral("--archive-port"), QStringLiteral("3181"),
                QStringLiteral("--archive-folder"), QStringLiteral("Archives"), QStringLiteral(HS_DEMO_JSON)});
    ASSERT_TRUE(seed.waitForStarted());
    seed.write(password.toUtf8() + '\n');
    seed.closeWriteChannel();
    ASSERT_TRUE(seed.waitForFinished(120000));
    ASSERT_EQ(seed.exitCode(), 0) << seed.readAllStandardError().toStdString();
    {
        RefPtr<VaultInfo> vault(new VaultInfo);
        vault->m_vaultName = QStringLiteral("Demo");
        vault->m_databaseName = QStringLiteral("Demo");
        vault->m_userId = 2;
        ASSERT_EQ(querion::test::connectVaultManagers(*vault, QStringLiteral("localhost"), QStringLiteral("Demo"),
                                                      QStringLiteral("demo_owner"), password),
                  S_OK);
        Held<StoremeterNode> node(new StoremeterNode(vault.get()));
        QWidget frame;
        QObject doc;
        QWidget *window = node->mhCreateWindow(frame, 900, 620, doc);
        ASSERT_TRUE(window);
        auto *servers = findControlAs<QComboBox>(window, idServerList);
        ASSERT_TRUE(servers);
        ASSERT_EQ(servers->count(), 1);
        EXPECT_EQ(servers->itemText(0), QStringLiteral("Demohost"));
        EXPECT_EQ(servers->currentIndex(), 0);
    }
    qputenv("QUERION_DATA_DIR", oldData);
    hs::setAdminServices(nullptr);
}

} // namespace
