// A vault's logs, history and support information from its node: the
// file-access and login logs as log sources (load, delete after the
// question, nothing without a manager), their nodes in the log viewer, the
// system history in the history dialog, and the support wizard, which only
// the built-in administrator may start.

#include "admin/servertree/servernode.h"
#include "admin/servertree/vaultlogsrc.h"
#include "admin/servertree/vaultnode.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spsystem.h"
#include "outside/wordhall/controlid.h"
#include "shared/infra/errcode.h"
#include "shared/infra/errlog.h"
#include "shared/infra/vlg.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTreeWidget>

using namespace treetest;

namespace {

// Drives a vault's log sources, menu commands and support collection with a scripted prompter in
// place of the user. The fixture logs in, fills the file-access log with known entries, counts a
// source's records and can take the library folder away. A test queues its answers before the call
// that asks for them, then compares the recorded prompts with what the data layer, the viewer or
// the written archive holds. The records pile up, so tests clear them before a step whose prompts
// they count. withoutLibraries comes last in the tests that use it, because later library lookups
// are to fail.
class VaultLogs : public TreeWorld
{
protected:
    // The Demo vault logged in as that user, its node.
    VaultNode *loggedInNode(alertpane::Prompter &prompter, const QString &user = QStringLiteral("Admin"),
                            const QString &password = kAdminPassword)
    {
        VaultNode *node = demo(loopbackWithVaults(prompter));
        if (!node)
            return nullptr;
        // Queued before childNames, since listing the children is what brings up the login.
        gatepane::scriptLogin(prompter, user, password);
        childNames(node);
        // A failed login gives null, so callers have to check the node before they use it.
        return node->info()->mbIsLoggedIn() ? node : nullptr;
    }

    // Replaces the file-access log of the vault's archive server with n entries.
    static void seedGetLog(VaultInfo *info, int n)
    {
        auto *archive = info->mpoGetSpMgr(0)->mpoGetSp<SpArchive>();
        ASSERT_EQ(archive->mhEnableGetLogging(true), S_OK);
        // Earlier entries are deleted so that the log holds exactly n afterwards.
        ASSERT_EQ(archive->mhDeleteArchiveServerGetLogs(info->m_archiveServer), S_OK);
        for (int i = 0; i < n; ++i) {
            GetLogInfo e;
            // Times rise with the index, so order by time and order of insertion agree: part-0.prt
            // comes first.
            e.mdTime = 46000 + i;
            e.mlClientType = 2;
            e.moDocName = QStringLiteral("part-%1.prt").arg(i);
            e.mlDocID = i + 1;
            e.moArchiveServer = info->m_archiveServer;
            e.moUser = QStringLiteral("jane");
            ASSERT_EQ(archive->mhAddArchiveServerGetLog(info->m_archiveServer, e), S_OK);
        }
    }
    static int countRecords(LogFileSrc &source)
    {
        int n = 0;
        // mpoGetNextRecord moves pos on and sets it to null after the last record, which ends the
        // loop. The first call also loads the log if that has not happened yet, so callers need no
        // mhLoadAll before it.
        for (LogFileSrc::Position pos = source.miGetFirstOfLast(); pos && source.mpoGetNextRecord(pos);)
            ++n;
        return n;
    }
    // Points the library folder (Location) at an empty folder.
    static void withoutLibraries()
    {
        Registry machine;
        ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), hs::test::freshDir(QStringLiteral("empty"))));
    }
};

} // namespace

TEST_F(VaultLogs, BothSourcesLoadAndDeleteOnlyAfterTheQuestion)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *info = loggedInVault(*prompter);
    ASSERT_TRUE(info);
    seedGetLog(info, 3);
    SpMgr *mgr = info->mpoGetSpMgr(0);
    struct Case
    {
        const char *name;
        // A factory and not a finished source, because each case needs two: one with the manager
        // and one with null.
        std::function<LogFileSrc *(SpMgr *)> make;
        const char *displayName;
        const char *kind;
    };
    const Case cases[] = {
        {"get log", [&](SpMgr *m) -> LogFileSrc * { return new ArcServGetLogSrc(m, info->m_archiveServer, kVault); },
         "Demo (127.0.0.1)", "FileAccessLog"},
        {"login log", [&](SpMgr *m) -> LogFileSrc * { return new LoginLogSrc(m, kVault); }, "Demo", "LoginLog"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<LogFileSrc> source(c.make(mgr));
        EXPECT_EQ(source->moGetDisplayName(), QString::fromLatin1(c.displayName));
        EXPECT_EQ(source->moGetKind(), QString::fromLatin1(c.kind));
        EXPECT_TRUE(source->mbCanDo(LogFileSrc::cmdDelete));
        EXPECT_FALSE(source->mbSaveCopy(hs::test::freshDir() + QStringLiteral("/x.vlg")));
        // Remembered and not compared with a fixed number, as the login log holds whatever logins
        // were made so far.
        const int records = countRecords(*source);
        EXPECT_GE(records, 1);

        // "No" keeps the log; "Yes" empties it, and the reload finds nothing.
        prompter->clearRecords();
        // Must be queued before mbDeleteLog, which returns false when the question is answered
        // with No.
        prompter->pushAnswer(IDNO);
        EXPECT_FALSE(source->mbDeleteLog(nullptr));
        ASSERT_EQ(prompter->records().size(), 1);
        EXPECT_EQ(prompter->records()[0].text, QStringLiteral("Are you sure you want to delete the following log?"));
        EXPECT_EQ(prompter->records()[0].style, std::uint32_t(MB_YESNO | MB_ICONQUESTION));
        // Loaded again so that the count comes from the stored log and not from the records
        // already held in memory.
        EXPECT_TRUE(source->mhLoadAll(nullptr));
        EXPECT_EQ(countRecords(*source), records);
        prompter->pushAnswer(IDYES);
        EXPECT_TRUE(source->mbDeleteLog(nullptr));
        EXPECT_TRUE(source->mhLoadAll(nullptr));
        // The source stays usable after the delete: the reload succeeds and finds an empty log,
        // which is not a failure.
        EXPECT_EQ(countRecords(*source), 0);

        // An empty log asks nothing and deletes nothing.
        prompter->clearRecords();
        // No answer is queued here; the empty log has to be noticed before the question is asked.
        EXPECT_FALSE(source->mbDeleteLog(nullptr));
        EXPECT_TRUE(prompter->records().isEmpty());

        // Without a manager: nothing loads, the walk does not retry, and
        // nothing is deleted.
        RefPtr<LogFileSrc> none(c.make(nullptr));
        // Here loading itself fails, unlike for the empty log above, where it succeeds with no
        // records.
        EXPECT_FALSE(none->mhLoadAll(nullptr));
        EXPECT_EQ(none->miGetFirstOfLast(), nullptr);
        EXPECT_FALSE(none->mbDeleteLog(nullptr));
        EXPECT_TRUE(prompter->records().isEmpty());
    }
    // The records are those of the data layer, in order.
    seedGetLog(info, 2);
    RefPtr<ArcServGetLogSrc> source(new ArcServGetLogSrc(mgr, info->m_archiveServer, kVault));
    LogFileSrc::Position pos = source->miGetFirstOfLast();
    const auto *first = static_cast<const GetLogInfo *>(source->mpoGetNextRecord(pos));
    const auto *second = static_cast<const GetLogInfo *>(source->mpoGetNextRecord(pos));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(QString(first->moDocName), QStringLiteral("part-0.prt"));
    EXPECT_EQ(QString(second->moDocName), QStringLiteral("part-1.prt"));
    // Null right after the second record, without a further call: the position already tells that
    // nothing follows.
    EXPECT_EQ(pos, nullptr);
}

TEST_F(VaultLogs, WithoutTheLogViewerTheLogCommandsGiveNoNode)
{
    alertpane::ScriptedScope prompter;
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    for (auto command : {VaultNode::cmdGetLog, VaultNode::cmdLoginLog}) {
        prompter->clearRecords();
        // Answers the error message that appears in place of the log.
        prompter->pushAnswer(IDOK);
        // A pointer that is neither null nor usable: the check for null below passes only if the
        // command itself resets it.
        AdminNode *created = reinterpret_cast<AdminNode *>(1);
        EXPECT_EQ(node->meOnMenuCmd(nullptr, command, &created), AdminNode::cmcNone);
        EXPECT_EQ(created, nullptr);
        ASSERT_EQ(prompter->records().size(), 1);
        EXPECT_EQ(prompter->records()[0].text, QStringLiteral("The function gpoCreateLogNode is missing in Journex"));
    }
}

TEST_F(VaultLogs, TheLogCommandsOpenTheLogViewer)
{
    alertpane::ScriptedScope prompter;
    // The one difference in setup from the test before: with this module present the commands can
    // create their node.
    useModule(QStringLiteral("Journex"));
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    seedGetLog(node->info(), 4);
    const QString folder = QStringLiteral(HS_SCREENSHOT_DIR);
    // Saving the image does not create folders, so the folder has to exist first.
    QDir().mkpath(folder);
    struct Case
    {
        VaultNode::Command command;
        const char *title;
        const char *screenshot;
    };
    for (const Case &c : {Case {VaultNode::cmdGetLog, "Demo (127.0.0.1)", "vault-get-log.png"},
                          Case {VaultNode::cmdLoginLog, "Demo", "vault-login-log.png"}}) {
        SCOPED_TRACE(c.screenshot);
        AdminNode *created = nullptr;
        // The new node comes back through the last argument; the return value is cmcNone here as
        // well as when no node is made.
        EXPECT_EQ(node->meOnMenuCmd(nullptr, c.command, &created), AdminNode::cmcNone);
        ASSERT_NE(created, nullptr);
        EXPECT_TRUE(created->moGetName(AdminNode::ntFullName).contains(QString::fromLatin1(c.title)))
            << created->moGetName(AdminNode::ntFullName).toStdString();
        QWidget host;
        QObject doc;
        QWidget *view = created->mhCreateWindow(host, 900, 420, doc);
        ASSERT_NE(view, nullptr);
        // Counted in the model, so it does not depend on how many rows fit into the window.
        const int rows = view->findChild<QAbstractItemView *>()->model()->rowCount();
        if (c.command == VaultNode::cmdGetLog)
            EXPECT_EQ(rows, 4);
        else
            EXPECT_GE(rows, 1) << "the login of this test is in the log";
        // isHidden and not isVisible, since the host is not shown yet and isVisible would be false
        // for any control in it.
        EXPECT_FALSE(findControl(view, 11009)->isHidden()) << "the vault's logs can be deleted";
        host.resize(900, 420);
        host.show();
        // Only the saving is checked; the picture is not compared with another one.
        EXPECT_TRUE(host.grab().save(folder + QLatin1Char('/') + QString::fromLatin1(c.screenshot)));
        // The view goes first, while the node that created it and the host widget still exist.
        delete view;
        created->mlRelease();
    }
}

TEST_F(VaultLogs, TheSystemHistoryOpensInTheHistoryDialog)
{
    // The object name: the local folder without trailing separators.
    struct Name
    {
        const char *folder;
        const char *name;
    };
    // Separators of both kinds are cut off however many there are, those inside the path stay, and
    // an empty folder stays empty: two backslashes after Demo both go.
    for (const Name &n : {Name {"", ""}, Name {"C:\\Vaults\\Demo\\\\", "C:\\Vaults\\Demo"},
                          Name {"/home/u/Demo/", "/home/u/Demo"}, Name {"/home/u/Demo", "/home/u/Demo"}})
        EXPECT_EQ(VaultNode::moHistoryObjectName(QString::fromLatin1(n.folder)), QString::fromLatin1(n.name))
            << n.folder;

    alertpane::ScriptedScope prompter;
    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    // -1 and the empty caption would remain if the dialog never opened, and the checks below would
    // then fail.
    int rows = -1;
    QString caption;
    // The callback runs while the dialog exists, so it only copies what is needed; the comparisons
    // follow after it has closed.
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &shown) {
        caption = shown.windowTitle();
        rows = shown.findChild<QTreeWidget *>(QStringLiteral("history"))->topLevelItemCount();
    });
    EXPECT_EQ(node->meOnMenuCmd(nullptr, VaultNode::cmdSystemHistory, nullptr), AdminNode::cmcNone);
    // The queued answer was used, so a modal dialog did open.
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    EXPECT_EQ(caption, QStringLiteral("System History"));
    EXPECT_GT(rows, 0) << "the seeded users and groups left history entries";

    // Without the history library: its message.
    withoutLibraries();
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    // Called directly this time, without the menu command; the node is still logged in from above.
    node->mvShowSystemHistory(nullptr);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text, QStringLiteral("Failed to display the history dialog box."));
}

TEST_F(VaultLogs, OnlyTheAdministratorCollectsSupportInformation)
{
    alertpane::ScriptedScope prompter;
    {
        // Another user with the management right: message 142, no wizard.
        VaultNode *node = loggedInNode(*prompter, QStringLiteral("jane"), QStringLiteral("jane-pw"));
        ASSERT_TRUE(node);
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        EXPECT_EQ(node->meOnMenuCmd(nullptr, VaultNode::cmdSupportInfo, nullptr), AdminNode::cmcNone);
        ASSERT_EQ(prompter->records().size(), 1);
        // A record of kind Message, and the only one, shows that the wizard was not opened before
        // the refusal.
        EXPECT_EQ(prompter->records()[0].kind, alertpane::PromptRecord::Kind::Message);
        EXPECT_EQ(prompter->records()[0].text,
                  QStringLiteral("You need to be logged in as Admin to run this command."));
    }

    VaultNode *node = loggedInNode(*prompter);
    ASSERT_TRUE(node);
    // The archive server's log holds two records, the local log one.
    QFile::remove(daemon.logPath());
    {
        // WriteOnly empties the file, and the end of this block closes it, so both records are on
        // disk before the wizard reads them.
        QFile log(daemon.logPath());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        for (int i = 0; i < 2; ++i) {
            hs::vlg::RecordHeader h;
            h.time.wYear = 2026;
            h.time.wMonth = 3;
            h.time.wDay = 2;
            h.status = S_OK;
            h.kind = hs::vlg::kKindInformation;
            log.write(hs::vlg::encode(h, QStringLiteral("vaultkeeperd"), QStringLiteral("details %1").arg(i),
                                      QStringLiteral("message %1").arg(i)));
        }
    }
    ASSERT_TRUE(gErrLog().mbAddEntry(QStringLiteral("support test entry"), E_FAIL, QStringLiteral("test")));
    QFile localLog(gErrLog().logPath());
    ASSERT_TRUE(localLog.open(QIODevice::ReadOnly));
    // A copy of the local log as it is before the wizard runs, for comparison with the one in the
    // archive.
    const QByteArray localBytes = localLog.readAll();

    const QString dir = hs::test::freshDir(QStringLiteral("support"));
    prompter->clearRecords();
    // Answers are used in the order they were queued: first the wizard, whose callback enters the
    // target path before it is accepted, then the message that reports the saved file.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &shown) {
        findControlAs<QLineEdit>(&shown, 1010)->setText(dir + QStringLiteral("/support.tar.gz"));
    });
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(node->meOnMenuCmd(nullptr, VaultNode::cmdSupportInfo, nullptr), AdminNode::cmcNone);
    ASSERT_EQ(prompter->records().size(), 2);
    EXPECT_EQ(prompter->records()[0].dialogName, QStringLiteral("SupportWizard"));
    EXPECT_TRUE(prompter->records()[1].text.startsWith(QStringLiteral("The support information was saved")))
        << prompter->records()[1].text.toStdString();

    // The archive, unpacked by the system's tar.
    QProcess tar;
    tar.start(QStringLiteral("tar"),
              {QStringLiteral("-xzf"), dir + QStringLiteral("/support.tar.gz"), QStringLiteral("-C"), dir});
    // The wait is limited to 30 seconds, and the exit code is asserted too, as the checks below
    // need the unpacked files.
    ASSERT_TRUE(tar.waitForFinished(30000));
    ASSERT_EQ(tar.exitCode(), 0);
    QFile local(dir + QStringLiteral("/local-log.vlg"));
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    // Compared by its beginning only, because the log may have grown between the copy above and
    // the collecting.
    EXPECT_TRUE(local.readAll().startsWith(localBytes));
    hs::vlg::Reader reader(dir + QStringLiteral("/archive-server-log.vlg"));
    hs::vlg::Record r;
    int records = 0;
    // Ends at the first state other than Record, so damage after the first record would give a
    // count below 2.
    while (reader.next(&r) == hs::vlg::Reader::State::Record)
        ++records;
    EXPECT_EQ(records, 2);
    QFile facts(dir + QStringLiteral("/vault.txt"));
    ASSERT_TRUE(facts.open(QIODevice::ReadOnly));
    const QByteArray text = facts.readAll();
    EXPECT_TRUE(text.contains("File vault: Demo\n"));
    // The facts may name the vault but must not contain the password used for the login.
    EXPECT_FALSE(text.contains(kAdminPassword.toUtf8()));
    // An empty array counts as contained in every other one, so without this condition the check
    // would fail for a vault with no database password.
    if (!node->info()->m_dbLoginPassword.isEmpty()) {
        EXPECT_FALSE(text.contains(node->info()->m_dbLoginPassword.toUtf8()));
    }

    // Without the wizard library: the text of its error code.
    withoutLibraries();
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    node->mvCollectSupportInfo(nullptr);
    ASSERT_EQ(prompter->records().size(), 1);
    // The expected text is taken from ErrCode, so the test ties the message to the error code and
    // not to a wording.
    EXPECT_EQ(prompter->records()[0].text, ErrCode(E_VONK_MISSING_VELMORA_MODULE).moGetText());
}
