// The vault analysis dialog over the archive server in the process: the
// counts the server found, the fix with its message, the abort while the
// worker waits, and the vault menu's command that locks the vault around it.

#include "modules/replication/mirrovane/analyzevault.h"
#include "modules/replication/mirrovane/contexts.h"
#include "modules/replication/mirrovane/shared/tests/replworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/vaultkeeper/vkanalysis.h"
#include "outside/wordhall/controlid.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/ivaultnode.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace repltest;
using namespace treetest;
using namespace mirrovane;

namespace {

// Runs AnalyzeVaultDlg over a vault that seed() prepares on the source server, through the
// logged-in connection that sourceServer() fetches. The dialog's worker starts on construction and
// reports through the event loop, so the tests never call exec but wait for the labels, buttons or
// scripted answers to change. The menu test instead reaches the dialog through the context menu
// extension and looks at it while it is open. The keep-alive interval is a static setting shared
// by all dialogs, so it is changed and restored around each test.
class Analysis : public ReplWorld
{
protected:
    void SetUp() override
    {
        ReplWorld::SetUp();
        AnalyzeVaultDlg::mvSetKeepAliveInterval(std::chrono::milliseconds(50));
    }
    void TearDown() override
    {
        AnalyzeVaultDlg::mvSetKeepAliveInterval(std::chrono::milliseconds(3000));
        ReplWorld::TearDown();
    }

    // The vault on the source server with one file of two versions in its
    // archive; with `damage`, version 1 is gone from the disk and a stale
    // lock and an unfinished transfer lie in the archive.
    void seed(alertpane::Prompter &prompter, bool damage)
    {
        // The checks below need the vault's records and the files on disk to agree, so both are
        // written from the same numbers.
        vault = resetVault(prompter);
        ASSERT_TRUE(vault);
        SpArchive *archive = vault->mpoGetSpMgr(0)->mpoGetSp<SpArchive>();
        long source = 0;
        ASSERT_EQ(archive->mhGetArchiveServerID(kSource, source), S_OK);
        const QString folder = daemon.archiveFolder(kVault);
        for (long version : {1L, 2L}) {
            // The same numbers go into the record and into archiveFilePath, which has to give a
            // place under /1/40 for the marker files below to lie beside the versions.
            const SpArchive::ArchiveFileVersion v {1, 40, version};
            ASSERT_EQ(archive->mhAddArchiveVersion(v, 0, QStringLiteral("plate.dwg"), false), S_OK);
            ASSERT_EQ(archive->mhAddServerCopy(source, v), S_OK);
            const QString path = vk::archiveFilePath(folder, 1, 40, version);
            // QFile does not create missing folders, so the directory has to exist before the file
            // is opened.
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
            QFile file(path);
            // Opening for writing is enough to create the file. It stays empty, and the undamaged
            // vault still counts no mismatch.
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        if (!damage)
            return;
        // The record and the server copy stay while the file goes, which is the one mismatch the
        // dialog should report. The two marker files then make one lock file and one replication
        // file.
        ASSERT_TRUE(QFile::remove(vk::archiveFilePath(folder, 1, 40, 1)));
        for (const char *name : {"/1/40/x.lck", "/1/40/y.rpl"}) {
            QFile marker(folder + QLatin1String(name));
            ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
        }
    }

    // The source server's logged-in connection from the tree.
    ComPtr<IFVServer> sourceServer(alertpane::Prompter &prompter)
    {
        IServerNode *server = hs::serverNodeInterface(serverNamed(kSource));
        EXPECT_TRUE(server);
        gatepane::scriptLogin(prompter, kServerAdmin, kServerAdminPassword);
        ComPtr<IFVServer> held;
        IFVServer *connection = nullptr;
        // attach takes over the reference that mhGetServer handed out without adding another, so
        // the ComPtr releases it exactly once.
        if (server && SUCCEEDED(server->mhGetServer(&connection)) && connection)
            held.attach(connection);
        // A login left in the queue would be counted by the later checks that wait for no pending
        // answers.
        prompter.clearAnswers(); // the tree may have been logged in already
        return held;
    }

    static QString label(QWidget *w, int id) { return findControlAs<QLabel>(w, id)->text(); }

    VaultInfo *vault = nullptr;
};

TEST_F(Analysis, TheDialogShowsTheCountsAndFixesThem)
{
    alertpane::ScriptedScope prompter;
    seed(*prompter, true);
    ComPtr<IFVServer> server = sourceServer(*prompter);
    ASSERT_TRUE(server);
    AnalyzeVaultDlg dlg(server.get(), kVault);
    auto *fix = findControlAs<QPushButton>(&dlg, idAnalyzeFix);
    auto *close = findControlAs<QPushButton>(&dlg, idAnalyzeClose);
    EXPECT_FALSE(fix->isEnabled());
    EXPECT_EQ(close->text(), QStringLiteral("&Abort"));
    // The count arrives from the worker, so the wait has to keep the event loop running; a plain
    // comparison would read the label too early.
    QTRY_COMPARE_WITH_TIMEOUT(label(&dlg, idVersionMismatches), QStringLiteral("1"), 20000);
    EXPECT_EQ(label(&dlg, idLockFiles), QStringLiteral("1"));
    EXPECT_EQ(label(&dlg, idReplicationFiles), QStringLiteral("1"));
    auto *progress = findControlAs<QProgressBar>(&dlg, idAnalyzeProgress);
    QTRY_COMPARE(progress->value(), progress->maximum());
    EXPECT_TRUE(fix->isEnabled());
    EXPECT_EQ(close->text(), QStringLiteral("&Close"));
    // The worker keeps the connection alive while the administrator decides.
    QTest::qWait(200);
    prompter->pushAnswer(IDOK);
    fix->click();
    EXPECT_FALSE(fix->isEnabled());
    EXPECT_EQ(close->text(), QStringLiteral("&Abort"));
    // The answer is used up only when the closing message has been shown, so an empty queue marks
    // the end of the fix.
    QTRY_COMPARE_WITH_TIMEOUT(prompter->pendingAnswers(), 0, 20000);
    EXPECT_EQ(messages(*prompter).last(), QStringLiteral("All errors/inconsistencies were sucessfully fixed."));
    EXPECT_TRUE(label(&dlg, idVersionMismatches).isEmpty());
    EXPECT_EQ(close->text(), QStringLiteral("&Close"));
    close->click();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const QString folder = daemon.archiveFolder(kVault);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/1/40/x.lck")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/1/40/y.rpl")));
}

TEST_F(Analysis, NothingFoundLeavesFixOffAndCloseEndsTheWaitingWorker)
{
    alertpane::ScriptedScope prompter;
    seed(*prompter, false);
    ComPtr<IFVServer> server = sourceServer(*prompter);
    ASSERT_TRUE(server);
    AnalyzeVaultDlg dlg(server.get(), kVault);
    // Waits for the text "0" and not for an empty label, since an empty label would not show that
    // a result came in.
    QTRY_COMPARE_WITH_TIMEOUT(label(&dlg, idLockFiles), QStringLiteral("0"), 20000);
    EXPECT_EQ(label(&dlg, idVersionMismatches), QStringLiteral("0"));
    EXPECT_FALSE(findControlAs<QPushButton>(&dlg, idAnalyzeFix)->isEnabled());
    // Escape does not end the dialog; closing the window does.
    QTest::keyClick(&dlg, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), 0);
    dlg.reject();
    // QDialog's own reject would give Rejected; this dialog turns it into Accepted, whichever way
    // it is closed.
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(Analysis, AnArchiveServerFailureIsShownAndOnlyCloseRemains)
{
    alertpane::ScriptedScope prompter;
    seed(*prompter, false);
    ComPtr<IFVServer> server = sourceServer(*prompter);
    ASSERT_TRUE(server);
    // Queued before the dialog exists, because the worker starts with it and may fail at once.
    prompter->pushAnswer(IDOK);
    AnalyzeVaultDlg dlg(server.get(), QStringLiteral("Nowhere"));
    QTRY_COMPARE_WITH_TIMEOUT(prompter->pendingAnswers(), 0, 20000);
    EXPECT_FALSE(findControlAs<QPushButton>(&dlg, idAnalyzeFix)->isEnabled());
    EXPECT_EQ(findControlAs<QPushButton>(&dlg, idAnalyzeClose)->text(), QStringLiteral("&Close"));
}

TEST_F(Analysis, TheVaultMenuRunsTheAnalysisOnTheLockedVault)
{
    alertpane::ScriptedScope prompter;
    seed(*prompter, false);
    AdminNode *vaultNode = childNamed(serverNamed(kSource), kVault);
    ASSERT_TRUE(vaultNode);
    vaultNode->mlRelease(); // the server keeps it
    ContextMenuExt *ext = gpoCreateContextMenuExt(vaultNode);
    ASSERT_TRUE(ext);
    bool locked = false;
    // meOnMenuCmd does not return until the dialog is closed, so the lock can only be observed
    // from inside this callback. It also waits for the analysis to finish before the dialog is
    // accepted.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        EXPECT_EQ(dlg.objectName(), QStringLiteral("AnalyzeVaultDlg"));
        VelmoraSysInfo info;
        EXPECT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpSysInfo>()->mhGetSysInfo(info), S_OK);
        locked = info.mbLocked;
        QTRY_COMPARE_WITH_TIMEOUT(label(&dlg, idVersionMismatches), QStringLiteral("0"), 20000);
    });
    EXPECT_EQ(ext->meOnMenuCmd(nullptr, 1, vault, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    // Starts as false and is set only in the callback, so this also proves that the dialog was
    // really opened.
    EXPECT_TRUE(locked);
    // The vault is unlocked again afterwards.
    VelmoraSysInfo info;
    EXPECT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpSysInfo>()->mhGetSysInfo(info), S_OK);
    EXPECT_FALSE(info.mbLocked);
    ext->mlRelease();
}

} // namespace
