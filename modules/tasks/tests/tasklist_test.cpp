// The task list over the shared vault fixture with the sample task add-in
// stored in the vault: tasks launched with "Add Task..." and dropped from the
// tree run on the archive server in its helper and finish; a crashing add-in
// fails its instance and not the server; the commands follow the selection;
// the options are kept in the vault. Also the themed check box.

#include "modules/tasks/nodes.h"
#include "modules/tasks/pages.h"
#include "modules/tasks/taskdetails.h"
#include "modules/tasks/tasklist.h"
#include "outside/mailconfig/mailconfigdlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/spdictionary.h"
#include "outside/querion/spmessage.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/vaultclient/addinkit.h"
#include "outside/vaultclient/addinmanager.h"
#include "outside/vaultclient/package.h"
#include "outside/vaultclient/vaultobject.h"
#include "outside/vaultclient/vonkvault.h"
#include "outside/vaultkeeper/vktasks.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"
#include "shared/ui/vlistctrl.h"
#include "testsupport/helppress.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"
#include "platform/registry.h"
#include "platform/systime.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <tuple>

#include <gtest/gtest.h>

using namespace treetest;
using namespace choreling;

namespace {

bool waitFor(const std::function<bool()> &done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return done();
}

// A field of the options dialog (its template number is one of its ids).
QSpinBox *limitField(QDialog &d, int id)
{
    for (QSpinBox *box : d.findChildren<QSpinBox *>())
        if (controlId(box) == id)
            return box;
    return nullptr;
}

// A small SMTP server on loopback for the notification mails: it accepts
// every command and keeps each message with its recipients.
class MailCatcher : public QObject
{
public:
    MailCatcher()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *peer = m_server.nextPendingConnection()) {
                peer->setParent(this);
                peer->write("220 catcher ESMTP\r\n");
                auto *buffer = new QByteArray;
                auto *inData = new bool(false);
                auto *rcpt = new QStringList;
                // The peer itself is the context: the catcher's own context is
                // gone by the time its children (the peers) are destroyed.
                QObject::connect(peer, &QObject::destroyed, peer, [buffer, inData, rcpt] {
                    delete buffer;
                    delete inData;
                    delete rcpt;
                });
                QObject::connect(peer, &QTcpSocket::readyRead, this, [this, peer, buffer, inData, rcpt] {
                    *buffer += peer->readAll();
                    qsizetype end;
                    while ((end = buffer->indexOf("\r\n")) >= 0) {
                        const QByteArray line = buffer->left(end);
                        buffer->remove(0, end + 2);
                        if (*inData) {
                            if (line == ".") {
                                *inData = false;
                                messages.append(QString::fromUtf8(m_message));
                                recipients.append(rcpt->join(u','));
                                rcpt->clear();
                                m_message.clear();
                                peer->write("250 queued\r\n");
                            } else {
                                m_message += line + "\n";
                            }
                            continue;
                        }
                        const QByteArray command = line.left(4).toUpper();
                        if (command == "RCPT")
                            rcpt->append(QString::fromUtf8(line.mid(line.indexOf('<') + 1).chopped(1)));
                        if (command == "DATA") {
                            *inData = true;
                            peer->write("354 go ahead\r\n");
                        } else if (command == "QUIT") {
                            peer->write("221 bye\r\n");
                            peer->disconnectFromHost();
                        } else {
                            peer->write("250 ok\r\n");
                        }
                    }
                });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QStringList messages;
    QStringList recipients;

private:
    QTcpServer m_server;
    QByteArray m_message;
};

class TaskListWorld : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
        vonk::setProbeProgram(QStringLiteral(HS_BUILD_DIR "/bin/vonkprobe"));
        vk::TaskRunner::setHelperProgram(QStringLiteral(HS_BUILD_DIR "/bin/vonkrun"));
        vk::TaskRunner::setPollInterval(std::chrono::milliseconds(50));
        hs::com::setInprocServerLookup([](const CLSID &clsid) {
            return clsid == vonk::CLSID_VonkVault ? QStringLiteral(HS_BUILD_DIR "/bin/VonkVault.so") : QString();
        });
    }
    void TearDown() override
    {
        m_list.reset();
        TaskListDlg::setMenuRunner({});
        hs::com::setInprocServerLookup({});
        qunsetenv("XDG_CACHE_HOME");
        TreeWorld::TearDown();
    }

    // The vault logged in, with a local view on this computer and the sample
    // add-in stored.
    VaultInfo *prepare(alertpane::Prompter &prompter)
    {
        VaultInfo *vault = loggedInVault(prompter);
        if (!vault)
            return nullptr;
        SettingsLight settings;
        Registry key;
        const QString view = m_cache.filePath(QStringLiteral("view")) + QLatin1Char('/');
        QDir().mkpath(view);
        EXPECT_TRUE(settings.mbOpenVaultKey(vault->m_vaultName, key, nullptr, true,
                                            SettingsLight::UserListOnly | SettingsLight::ReadAccess
                                                | SettingsLight::WriteAccess));
        key.mbSetString(QStringLiteral("ShellRoot"), view);
        key.mbSetString(QStringLiteral("ServerLoc"), vault->m_archiveServer);
        key.mbSetDword(QStringLiteral("ServerPort"), DWORD(vault->m_archivePort));
        key.mbSetString(QStringLiteral("DbServer"), vault->m_databaseServer);
        key.mbSetString(QStringLiteral("DbName"), vault->m_databaseName);
        QSettings(view + QStringLiteral("desktop.ini"), QSettings::IniFormat)
            .setValue(QStringLiteral("Velmora/VaultID"), Guid(vault->m_vaultGuid).toString());
        storeSample(vault);
        return vault;
    }

    void storeSample(VaultInfo *vault)
    {
        vonk::AddInManager manager;
        QByteArray package;
        vonk::AddInProbeInfo info;
        QString error;
        ASSERT_EQ(manager.AddFromFiles({QStringLiteral(HS_BUILD_DIR "/testaddins/libSampleTaskAddIn.so")}, &package,
                                       &info, &error),
                  S_OK)
            << error.toStdString();
        storePackage(vault, package, QStringLiteral("Sample.VAF"), info.classIds.value(0), info.name, info.version);
    }

    // Stores a package as the add-in module does: the record, then the
    // package as the record's system file on the archive server.
    static long storePackage(VaultInfo *vault, const QByteArray &package, const QString &packageName,
                             const Guid &classId, const QString &name, long version)
    {
        SpMgr *mgr = vault->mpoGetSpMgr(0);
        AddInData a;
        a.moClassID = classId;
        a.mlVersion = version;
        a.moName = name;
        a.mvSetPackageName(packageName);
        a.moPackageSha256 = vonk::sha256Hex(package);
        EXPECT_EQ(mgr->mpoGetSp<SpAddIns>()->mhAddAddIn(a, 2), S_OK);
        ASSysFileCatalogQuerion catalog(mgr);
        ASFileHandler transfer(&catalog, vault->m_vaultName, vault->m_archiveServer,
                               std::uint32_t(vault->m_archivePort));
        QList<ASSysFileRecord> files {
            {std::int32_t(a.mlPackageFileID), vonk::kAddInPackageFileType, a.moGetPackageName(), QString(), package}};
        EXPECT_EQ(catalog.mhAddFiles(files, true), S_OK);
        EXPECT_EQ(transfer.mhAddFiles(files, true, true), S_OK);
        return a.mlID;
    }

    static SpTasks *tasksOf(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>(); }

    // A task of the sample add-in that runs where it is started.
    long addTask(VaultInfo *vault, const QString &name, const QList<QPair<QString, QString>> &vars,
                 std::int64_t flags = TaskFlag_ExecOnInitiator)
    {
        TaskInfo t;
        t.moName = name;
        t.moAddInName = QStringLiteral("Sample.VAF");
        t.mllFlags = flags;
        for (const auto &[n, v] : vars)
            t.moVars.AddTail(TaskVar {0, n, Variant::fromString(v)});
        EXPECT_EQ(tasksOf(vault)->mhUpdateTask(t, 2), S_OK);
        return t.mlTaskID;
    }

    TaskListDlg *openList(VaultInfo *vault)
    {
        m_list = std::make_unique<TaskListDlg>(vault, tasksOf(vault));
        EXPECT_TRUE(m_list->mbCreate(&m_parent, 900, 600));
        return m_list.get();
    }

    static QList<TaskInstance> instances(VaultInfo *vault)
    {
        Lst<TaskInstance *> list;
        tasksOf(vault)->mhGetTaskInstances(2, list, 1);
        QList<TaskInstance> out;
        for (TaskInstance *i : list) {
            out.append(*i);
            delete i;
        }
        return out;
    }

    static bool allCompleted(VaultInfo *vault, int count)
    {
        const QList<TaskInstance> all = instances(vault);
        return all.size() == count && std::all_of(all.cbegin(), all.cend(), [](const TaskInstance &i) {
                   return isCompletedStatus(i.mlStatus);
               });
    }

    static QString output(VaultInfo *vault, std::int64_t id)
    {
        TaskInstanceEx ex;
        ex.mllInstanceID = id;
        tasksOf(vault)->mhGetTaskInstance(ex);
        for (const TaskVar &v : ex.moVars)
            if (QString(v.moName) == QLatin1String("Output")) {
                BStr text;
                v.moValue.toBStr(&text);
                return text.toString();
            }
        return QString();
    }

    static QStringList column(VListCtrl *list, int column)
    {
        QStringList texts;
        for (int i = 0; i < list->itemCount(); ++i) {
            QString text;
            list->shownRow(i)->mvGetText(column, text, 260);
            texts.append(text);
        }
        return texts;
    }

    QTemporaryDir m_cache;
    QWidget m_parent;
    std::unique_ptr<TaskListDlg> m_list;
};

} // namespace

TEST_F(TaskListWorld, TasksAddedAndDroppedRunOnTheServerAndFinish)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = prepare(*prompter);
    ASSERT_TRUE(vault);
    const long convert = addTask(vault, QStringLiteral("Convert"), {{QStringLiteral("Format"), QStringLiteral("PDF")}});
    const long archive = addTask(vault, QStringLiteral("Archive"), {{QStringLiteral("Format"), QStringLiteral("ZIP")}});
    addTask(vault, QStringLiteral("Nightly"), {}, 0); // runs where the system picks: not offered
    TaskListDlg *list = openList(vault);
    EXPECT_TRUE(findControl(list, idAddTask)->isEnabled());

    // "Add Task..." offers the tasks in the reverse of the order received
    // (by name) and launches the one chosen.
    QStringList offered;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto *combo = findControlAs<QComboBox>(&d, idTaskCombo);
        for (int i = 0; i < combo->count(); ++i)
            offered << combo->itemText(i);
        // The dialog says which tasks it offers.
        EXPECT_EQ(findControlAs<QLabel>(&d, idAddTaskNote)->text(),
                  QStringLiteral("Only tasks that are executed on the computer where they are initiated can be "
                                 "added here."));
        combo->setCurrentIndex(combo->findText(QStringLiteral("Convert")));
    });
    findControlAs<QPushButton>(list, idAddTask)->click();
    EXPECT_EQ(offered, (QStringList {QStringLiteral("Convert"), QStringLiteral("Archive")}));
    ASSERT_EQ(instances(vault).size(), 1);

    // A task node of this vault dropped on the window: the payload and the
    // vault's drag format, as the tree's drag source offers them.
    QMimeData data;
    data.setData(QString::fromLatin1(kTaskClipboardFormat), taskPayload(vault->m_vaultGuid, archive));
    data.setData(TaskListDlg::soVaultDragFormat(vault->m_vaultName), QByteArray());
    const QPoint inside(list->width() / 2, list->height() / 2);
    QDragEnterEvent enter(inside, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(inside), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &drop);
    EXPECT_TRUE(waitFor([&] { return instances(vault).size() == 2; }, 10000));

    ASSERT_TRUE(waitFor([&] { return allCompleted(vault, 2); })) << messages(*prompter).join(u'\n').toStdString();
    list->mvRefresh(false);
    EXPECT_EQ(list->mpoList(true)->itemCount(), 0);
    ASSERT_EQ(list->mpoList(false)->itemCount(), 2);
    // The newest on top; both succeeded on this server.
    EXPECT_EQ(column(list->mpoList(false), 0), (QStringList {QStringLiteral("Archive"), QStringLiteral("Convert")}));
    // A click on the header sorts; a refresh keeps the rows where they are.
    list->mpoList(false)->mvSortByColumn(-1);
    EXPECT_EQ(column(list->mpoList(false), 0), (QStringList {QStringLiteral("Convert"), QStringLiteral("Archive")}));
    list->mvRefresh(false);
    EXPECT_EQ(column(list->mpoList(false), 0), (QStringList {QStringLiteral("Convert"), QStringLiteral("Archive")}));
    for (const TaskInstance &i : instances(vault)) {
        EXPECT_EQ(i.mlStatus, SpTasks::TaskStatus_Succeeded);
        EXPECT_EQ(i.mlAttempt, 1);
        EXPECT_FALSE(QString(i.moHost.moName).isEmpty());
        EXPECT_EQ(QString(i.moStartedBy), QStringLiteral("Admin"));
        EXPECT_EQ(output(vault, i.mllInstanceID),
                  QString(i.moName) + QStringLiteral(" ran with format ")
                      + (i.mlTaskID == convert ? QStringLiteral("PDF") : QStringLiteral("ZIP")));
    }
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'\n').toStdString();
    // The start and end times fit their columns.
    VListCtrl *completed = list->mpoList(false);
    for (int c : {3, 4}) {
        for (const QString &time : column(completed, c)) {
            EXPECT_FALSE(time.isEmpty());
            EXPECT_GT(completed->columnWidth(c), completed->fontMetrics().horizontalAdvance(time))
                << time.toStdString();
        }
    }

    // The details of a task that ran: F1 and the Help button each open the
    // dialog's own page of the installed help, whose title names it.
    completed->clearSelection();
    completed->selectItem(0, true);
    list->mvSetPendingFocused(false);
    hs::test::HelpPress help;
    QString detailsTitle;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        d.show();
        QCoreApplication::processEvents();
        detailsTitle = d.windowTitle();
        help = hs::test::pressHelp(&d);
    });
    findControlAs<QPushButton>(list, idDetails)->click();
    const QString page = hs::test::installedHelp() + QStringLiteral("/Choreling/TaskDetailsDlg.html");
    EXPECT_EQ(help.byF1.toStdString(), page.toStdString());
    EXPECT_TRUE(help.hasButton);
    EXPECT_EQ(help.byButton.toStdString(), page.toStdString());
    EXPECT_TRUE(hs::test::helpTitleNames(hs::test::helpPageTitle(page), detailsTitle)) << detailsTitle.toStdString();
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'\n').toStdString();

    // What the administrator sees: both finished in the completed list.
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(list->grab().save(folder + QStringLiteral("/task-list.png")));
}

// Return in "Add Task" presses OK, as in the program's other dialogs: the
// chosen task is launched.
TEST_F(TaskListWorld, ReturnInAddTaskPressesOk)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = prepare(*prompter);
    ASSERT_TRUE(vault);
    addTask(vault, QStringLiteral("Convert"), {{QStringLiteral("Format"), QStringLiteral("PDF")}});
    TaskListDlg *list = openList(vault);
    bool closedByReturn = false;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        d.show();
        auto *combo = findControlAs<QComboBox>(&d, idTaskCombo);
        combo->setFocus();
        QTest::keyClick(combo, Qt::Key_Return);
        closedByReturn = !d.isVisible() && d.result() == QDialog::Accepted;
    });
    findControlAs<QPushButton>(list, idAddTask)->click();
    EXPECT_TRUE(closedByReturn);
    EXPECT_EQ(instances(vault).size(), 1);
}

TEST_F(TaskListWorld, DropsFromAnotherVaultOrViewLaunchNothing)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = prepare(*prompter);
    ASSERT_TRUE(vault);
    const long task = addTask(vault, QStringLiteral("Convert"), {{QStringLiteral("Format"), QStringLiteral("PDF")}});
    TaskListDlg *list = openList(vault);
    const struct
    {
        const char *what;
        QByteArray payload;
        QString dragFormat;
        bool accepted;
    } rows[] = {
        {"another vault's tree", taskPayload(vault->m_vaultGuid, task),
         TaskListDlg::soVaultDragFormat(QStringLiteral("Other")), false},
        {"another vault's GUID", taskPayload(Guid::create(), task), TaskListDlg::soVaultDragFormat(vault->m_vaultName),
         true},
        {"a payload cut short", taskPayload(vault->m_vaultGuid, task).left(20),
         TaskListDlg::soVaultDragFormat(vault->m_vaultName), true},
    };
    for (const auto &row : rows) {
        QMimeData data;
        data.setData(QString::fromLatin1(kTaskClipboardFormat), row.payload);
        data.setData(row.dragFormat, QByteArray());
        EXPECT_EQ(list->mbCheckDrop(&data), row.accepted) << row.what;
        list->mvDrop(&data);
        EXPECT_TRUE(instances(vault).isEmpty()) << row.what;
    }
    EXPECT_TRUE(messages(*prompter).isEmpty());
}

TEST_F(TaskListWorld, ACrashingAddInFailsItsInstanceAndTheServerRunsOn)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = prepare(*prompter);
    ASSERT_TRUE(vault);
    const long crash = addTask(vault, QStringLiteral("Crash"), {{QStringLiteral("Crash"), QStringLiteral("yes")}});
    const long fail = addTask(vault, QStringLiteral("Refuse"), {{QStringLiteral("Fail"), QStringLiteral("disk full")}});
    const long fine = addTask(vault, QStringLiteral("Fine"), {{QStringLiteral("Format"), QStringLiteral("TXT")}});
    TaskListDlg *list = openList(vault);
    list->mvLaunchTask(crash);
    list->mvLaunchTask(fail);
    ASSERT_TRUE(waitFor([&] { return allCompleted(vault, 2); }));
    list->mvLaunchTask(fine);
    ASSERT_TRUE(waitFor([&] { return allCompleted(vault, 3); }));
    for (const TaskInstance &i : instances(vault)) {
        if (i.mlTaskID == crash) {
            EXPECT_EQ(i.mlStatus, SpTasks::TaskStatus_Failed);
            EXPECT_EQ(QString(i.moErrorText), QStringLiteral("The task's add-in crashed while it ran."));
        } else if (i.mlTaskID == fail) {
            EXPECT_EQ(i.mlStatus, SpTasks::TaskStatus_Failed);
            EXPECT_EQ(QString(i.moErrorText), QStringLiteral("disk full"));
            EXPECT_EQ(HRESULT(i.mlErrorCode), E_FAIL);
        } else {
            EXPECT_EQ(i.mlStatus, SpTasks::TaskStatus_Succeeded);
        }
    }
    // The failed rows show their reason and may be restarted.
    list->mvRefresh(false);
    VListCtrl *completed = list->mpoList(false);
    const QStringList errors = column(completed, 7);
    EXPECT_TRUE(errors.contains(QStringLiteral("The task's add-in crashed while it ran.")));
    completed->setFocus();
    list->mvSetPendingFocused(false);
    const int failedRow = int(column(completed, 0).indexOf(QStringLiteral("Refuse")));
    completed->selectItem(failedRow, false);
    EXPECT_TRUE(findControl(list, idRestart)->isEnabled());
    EXPECT_EQ(findControlAs<QPushButton>(list, idRemoveOrCancel)->text(), QStringLiteral("Remove"));
    // Restarting runs it again (and it fails again, a second time).
    findControlAs<QPushButton>(list, idRestart)->click();
    ASSERT_TRUE(waitFor([&] {
        const QList<TaskInstance> all = instances(vault);
        return std::any_of(all.cbegin(), all.cend(),
                           [&](const TaskInstance &i) {
                               return i.mlTaskID == fail && i.mlStatus == SpTasks::TaskStatus_Failed && i.mdEndTime > 0
                                   && i.mlAttempt == 1 && !QString(i.moErrorText).isEmpty();
                           })
            && allCompleted(vault, 3);
    }));
    // Removing the selected completed record takes it out of the vault.
    list->mvRefresh(false);
    const int again = int(column(completed, 0).indexOf(QStringLiteral("Refuse")));
    completed->clearSelection();
    completed->selectItem(again, false);
    list->mvSetPendingFocused(false);
    findControlAs<QPushButton>(list, idRemoveOrCancel)->click();
    EXPECT_EQ(instances(vault).size(), 2);
    EXPECT_EQ(completed->itemCount(), 2);
}

// A task that runs as a login runs only while the vault still lets that
// login in, as a login to the vault checks: after the tree's Delete of the
// user (Users > jane > Delete > Yes) the run is refused in words that say
// so, with no "Executed by", though the archive server still knows the
// login and its password. A blocked user, a task that holds no password (as
// an import stores it) and a stored value damaged out of every form a
// password is kept in are each refused in their own words, never as a wrong
// password.
TEST_F(TaskListWorld, ARunAsLoginTheVaultDeletedOrCannotUseIsRefusedInWords)
{
    alertpane::ScriptedScope prompter;
    useModule(QStringLiteral("Peoplex"));
    VaultInfo *vault = prepare(*prompter);
    ASSERT_TRUE(vault);
    QByteArray serverKey;
    ASSERT_EQ(ghFetchServerPublicKey(vault->m_archiveServer, vault->m_archivePort, &serverKey), S_OK);
    // A task of the sample add-in run as `user`, its password sealed for the
    // archive server as the program's save does.
    const auto runAs = [&](const QString &name, const QString &user, const QString &password) {
        TaskInfo t;
        t.moName = name;
        t.moAddInName = QStringLiteral("Sample.VAF");
        t.mllFlags = TaskFlag_ExecOnInitiator;
        t.moRunAsUser = user;
        t.moRunAsPassword = password;
        // No password is stored as the import stores it.
        if (!password.isEmpty()) {
            EXPECT_TRUE(SpTasks::mbSealRunAsPassword(t, serverKey));
        }
        EXPECT_EQ(tasksOf(vault)->mhUpdateTask(t, 2), S_OK);
        return t.mlTaskID;
    };
    const long asJane = runAs(QStringLiteral("As jane"), QStringLiteral("jane"), QStringLiteral("jane-pw"));
    TaskListDlg *list = openList(vault);
    const auto runOnce = [&](long taskId) {
        const qsizetype before = instances(vault).size();
        list->mvLaunchTask(taskId);
        TaskInstance last;
        EXPECT_TRUE(waitFor([&] { return allCompleted(vault, int(before) + 1); }));
        for (const TaskInstance &i : instances(vault))
            if (i.mlTaskID == taskId && i.mllInstanceID > last.mllInstanceID)
                last = i;
        return last;
    };
    const TaskInstance ran = runOnce(asJane);
    EXPECT_EQ(ran.mlStatus, SpTasks::TaskStatus_Succeeded) << QString(ran.moErrorText).toStdString();
    EXPECT_EQ(QString(ran.moExecutedAs), QStringLiteral("jane"));

    // Users > jane > Delete > Yes in the tree.
    QList<AdminNode *> nodes;
    host->mvGetVaultNodes(vault, nodes);
    ASSERT_EQ(nodes.size(), 1);
    AdminNode *users = childNamed(nodes.first(), QStringLiteral("Users"));
    ASSERT_TRUE(users) << childNames(nodes.first()).join(u'|').toStdString();
    AdminNode *jane = nullptr;
    QList<AdminNode *> kids;
    users->mvGetChildren(kids);
    users->mlRelease();
    for (AdminNode *k : kids)
        if (!jane && k->moGetName(AdminNode::ntTreeText).startsWith(QStringLiteral("jane ")))
            jane = k;
    ASSERT_TRUE(jane) << childNames(users).join(u'|').toStdString();
    QTimer::singleShot(0, [] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu) << "the user's menu";
        for (QAction *action : menu->actions())
            if (action->text() == QStringLiteral("Delete..."))
                menu->setActiveAction(action);
        EXPECT_TRUE(menu->activeAction());
        if (menu->activeAction())
            QTest::keyClick(menu, Qt::Key_Return);
        else
            menu->close();
    });
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(jane->meShowContextMenu(nullptr, QPoint(), nullptr), AdminNode::cmcDeleted);
    EXPECT_TRUE(messages(*prompter).value(0).startsWith(QStringLiteral("Are you sure you want to remove the user")))
        << messages(*prompter).join(u'|').toStdString();
    for (AdminNode *n : kids + nodes)
        n->mlRelease();

    struct Case
    {
        const char *name;
        long taskId;
        HRESULT code;
        QString text;
    };
    const long asBlocked = runAs(QStringLiteral("As blocked"), QStringLiteral("blocked"), QStringLiteral("blocked-pw"));
    const long imported = runAs(QStringLiteral("Imported"), QStringLiteral("js"), QString());
    const long damaged = runAs(QStringLiteral("Damaged"), QStringLiteral("js"), QStringLiteral("js-pw"));
    {
        // Damaged out of every stored form, as a broken row would hold it.
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(vault->m_databaseServer, loc));
        std::unique_ptr<querion::Db> db;
        ASSERT_EQ(querion::openDatabase(loc, vault->m_databaseName, false, db), S_OK);
        ASSERT_EQ(db->exec("UPDATE task_details SET run_as_password = ? WHERE task_id = ?",
                           {QStringLiteral("not a stored password"), qint64(damaged)}),
                  S_OK);
    }
    const Case cases[] = {
        {"deleted", asJane, E_VONK_INVALID_NAME,
         QStringLiteral("The task cannot run as \"jane\": the vault Demo has no active user \"jane\" (the user was "
                        "deleted or made inactive). Choose another user to run the task as.")},
        {"blocked", asBlocked, E_VONK_USER_BLOCKED,
         QStringLiteral("The task cannot run as \"blocked\": the vault Demo blocks the login of its user "
                        "\"blocked\".")},
        {"no password", imported, E_VONK_LOGIN_FAILED,
         QStringLiteral("The task cannot run as \"js\": it holds no password for that login (an imported task holds "
                        "none: export files carry no passwords). Open the task, enter the password of \"js\" and save "
                        "it.")},
        {"damaged", damaged, kNteBadData,
         QStringLiteral("The task cannot run as \"js\": its stored password cannot be read (it is damaged). Open the "
                        "task, enter the password of \"js\" again and save it.")},
    };
    for (const Case &c : cases) {
        const TaskInstance refused = runOnce(c.taskId);
        EXPECT_EQ(refused.mlStatus, SpTasks::TaskStatus_Failed) << c.name;
        EXPECT_EQ(HRESULT(refused.mlErrorCode), c.code) << c.name;
        EXPECT_EQ(QString(refused.moErrorText).toStdString(), c.text.toStdString()) << c.name;
        EXPECT_TRUE(QString(refused.moExecutedAs).isEmpty()) << c.name;
    }
}

// Suspending a running task stops its helper on the server: the instance
// shows Suspended and does not finish until it is resumed.
TEST_F(TaskListWorld, ARunningTaskIsSuspendedAndResumedOnTheServer)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = prepare(*prompter);
    ASSERT_TRUE(vault);
    const long slow =
        addTask(vault, QStringLiteral("Slow"),
                {{QStringLiteral("Wait"), QStringLiteral("3000")}, {QStringLiteral("Format"), QStringLiteral("TXT")}});
    TaskListDlg *list = openList(vault);
    list->mvLaunchTask(slow);
    const auto status = [&] {
        const QList<TaskInstance> all = instances(vault);
        return all.isEmpty() ? 0L : all.first().mlStatus;
    };
    ASSERT_TRUE(waitFor([&] { return status() == SpTasks::TaskStatus_Running; }));
    const std::int64_t id = instances(vault).first().mllInstanceID;
    ASSERT_EQ(tasksOf(vault)->mhSetTaskStatus(id, SpTasks::TaskStatus_Suspend, 2, 0, nullptr, nullptr, nullptr), S_OK);
    ASSERT_TRUE(waitFor([&] { return status() == SpTasks::TaskStatus_Suspended; }));
    // Well past the time the add-in needs, it is still suspended.
    QThread::msleep(3500);
    EXPECT_EQ(status(), SpTasks::TaskStatus_Suspended);
    list->mvRefresh(false);
    EXPECT_TRUE(column(list->mpoList(true), 0).contains(QStringLiteral("Slow")));
    // The pending row says who suspended it.
    QStringList cells;
    for (int c = 0; c < 9; ++c)
        cells += column(list->mpoList(true), c);
    EXPECT_TRUE(cells.contains(QStringLiteral("Suspended by Admin"))) << cells.join(u'|').toStdString();
    QDir().mkpath(QStringLiteral(HS_BUILD_DIR "/screenshots"));
    list->resize(900, 500);
    EXPECT_TRUE(list->grab().save(QStringLiteral(HS_BUILD_DIR "/screenshots/task-list-suspended.png")));
    ASSERT_EQ(tasksOf(vault)->mhSetTaskStatus(id, SpTasks::TaskStatus_Resume, 2, 0, nullptr, nullptr, nullptr), S_OK);
    ASSERT_TRUE(waitFor([&] { return status() == SpTasks::TaskStatus_Succeeded; }));
    EXPECT_EQ(output(vault, id), QStringLiteral("Slow ran with format TXT"));
}

// The archive server starts scheduled tasks itself: a single run at its
// time, and a repetition whose starts were missed runs once, not once per
// missed start.
TEST_F(TaskListWorld, ScheduledTasksStartOnTheServerAtTheirTimes)
{
    vk::TaskRunner::setScheduleInterval(std::chrono::milliseconds(100));
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = prepare(*prompter);
    ASSERT_TRUE(vault);
    const double nowOle = hs::oleDateFromDateTime(QDateTime::currentDateTime());
    const double minute = 1.0 / 1440.0;
    const double onceAt = nowOle + 3.0 / 86400.0;
    TaskSchedule once;
    once.mlOnce = 1;
    once.mdStart = onceAt;
    const long single = addTask(vault, QStringLiteral("Once"), {{QStringLiteral("Format"), QStringLiteral("ONE")}},
                                TaskFlag_Scheduling | TaskFlag_ScheduleMode8);
    TaskSchedule every;
    every.mlOnce = 2;
    // Two starts missed; the next one is a minute away.
    every.mdStart = nowOle - 5 * minute;
    every.mlIntervalMinutes = 2;
    const long repeated =
        addTask(vault, QStringLiteral("Every minute"), {}, TaskFlag_Scheduling | TaskFlag_ScheduleMode16);
    // A schedule without a schedule mode is not run.
    const long unscheduled = addTask(vault, QStringLiteral("Not scheduled"), {}, 0);
    for (auto [id, entry] : {std::pair {single, once}, std::pair {repeated, every}, std::pair {unscheduled, once}}) {
        Lst<TaskInfo *> read;
        ASSERT_EQ(tasksOf(vault)->mhGetTaskInfo(read, 2, id), S_OK);
        std::unique_ptr<TaskInfo> t(read.RemoveHead());
        t->moSchedules.AddTail(entry);
        ASSERT_EQ(tasksOf(vault)->mhUpdateTask(*t, 2), S_OK);
    }
    // Any run wakes the vault's worker on the server; from then on it
    // looks at the schedules by itself.
    const long kick = addTask(vault, QStringLiteral("Kick"), {});
    TaskListDlg *list = openList(vault);
    list->mvLaunchTask(kick);
    ASSERT_TRUE(waitFor([&] { return allCompleted(vault, 3); }, 30000));
    QThread::msleep(500);
    QList<TaskInstance> all = instances(vault);
    ASSERT_EQ(all.size(), 3);
    for (const TaskInstance &i : all) {
        EXPECT_NE(i.mlTaskID, unscheduled);
        EXPECT_EQ(i.mlStatus, SpTasks::TaskStatus_Succeeded) << i.mlTaskID;
        if (i.mlTaskID == single) {
            EXPECT_GE(i.mdStartTime, onceAt - 1.0 / 86400.0) << "not before its time";
            EXPECT_EQ(output(vault, i.mllInstanceID), QStringLiteral("Once ran with format ONE"));
        }
        if (i.mlTaskID != kick) {
            EXPECT_EQ(QString(i.moStartedBy), QStringLiteral("Admin"));
        }
    }
    vk::TaskRunner::setScheduleInterval(std::chrono::milliseconds(15000));
}

// The archive server registers itself as the task host of each add-in that
// offers tasks, without a run of it, so that the wizard's computer list
// fills; a computer the administrator removed from an add-in stays removed.
TEST_F(TaskListWorld, TheServerRegistersItselfAsTheHostOfTheAddInsThatOfferTasks)
{
    vk::TaskRunner::setScheduleInterval(std::chrono::milliseconds(100));
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = prepare(*prompter);
    ASSERT_TRUE(vault);
    SpTasks *tasks = tasksOf(vault);
    auto hostsOf = [&](long addInId) {
        AutoLst<TaskHost> hosts;
        EXPECT_EQ(tasks->mhGetReactorHosts(addInId, hosts), S_OK);
        QStringList names;
        for (const TaskHost *h : hosts)
            names << QString(h->moName);
        return names;
    };
    // A second add-in that offers tasks (never run here) and one that does not.
    QFile sampleFile(QStringLiteral(HS_BUILD_DIR "/testaddins/libSampleTaskAddIn.so"));
    vonk::Package offering;
    {
        vonk::AddInManager manager;
        QByteArray bytes;
        vonk::AddInProbeInfo info;
        ASSERT_EQ(manager.AddFromFiles({sampleFile.fileName()}, &bytes, &info, nullptr), S_OK);
        ASSERT_TRUE(vonk::readPackage(bytes, &offering));
    }
    offering.manifest.classId = Guid::create();
    const long second = storePackage(vault, vonk::writePackage(offering), QStringLiteral("Second.VAF"),
                                     offering.manifest.classId, QStringLiteral("Second"), 1);
    vonk::Package plain = offering;
    plain.manifest.kinds = 0;
    plain.manifest.classId = Guid::create();
    const long noTasks = storePackage(vault, vonk::writePackage(plain), QStringLiteral("Plain.VAF"),
                                      plain.manifest.classId, QStringLiteral("Plain"), 1);
    ASSERT_TRUE(second > 0 && noTasks > 0);
    EXPECT_TRUE(hostsOf(second).isEmpty());

    // A run of another task wakes the vault's worker on the server.
    const long kick = addTask(vault, QStringLiteral("Kick"), {});
    openList(vault)->mvLaunchTask(kick);
    ASSERT_TRUE(waitFor([&] { return hostsOf(second).size() == 1; }, 30000));
    const QString server = hostsOf(second).first();
    EXPECT_FALSE(server.isEmpty());
    ASSERT_TRUE(waitFor([&] { return allCompleted(vault, 1); }, 30000));
    EXPECT_EQ(QString(instances(vault).first().moHost.moName), server);
    EXPECT_TRUE(hostsOf(noTasks).isEmpty());

    // "Remove from..." on the wizard's list takes the server off the add-in;
    // the server's later looks do not put it back.
    Lst<HostReactor> removals;
    removals.AddTail(HostReactor {server, second, 1});
    ASSERT_EQ(tasks->mhRemoveTaskHostsComputers(removals), S_OK);
    QThread::msleep(600);
    EXPECT_TRUE(hostsOf(second).isEmpty());
    EXPECT_TRUE(hostsOf(noTasks).isEmpty());
    vk::TaskRunner::setScheduleInterval(std::chrono::milliseconds(15000));
}

// An ended instance's notification goes out as mail through the vault's
// message system: the success mail to the chosen users with its patterns
// filled in, the error mail to the user who started the task and again,
// as often as the task asks, while the instance stays failed.
TEST_F(TaskListWorld, NotificationsGoOutAsMailWhenInstancesEnd)
{
    MailCatcher catcher;
    ASSERT_NE(catcher.port(), 0);
    vk::TaskRunner::setResendMinute(std::chrono::milliseconds(300));
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = prepare(*prompter);
    ASSERT_TRUE(vault);
    MailSettings mail;
    mail.mbEnabled = true;
    mail.moSmtpServer = QStringLiteral("127.0.0.1");
    mail.mlPort = catcher.port();
    mail.moSenderAddress = QStringLiteral("tasks@vault.example");
    mail.moSenderName = QStringLiteral("Vault Tasks");
    ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpMessage>()->mhSetMailSettings(mail, 2), S_OK);
    {
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(vault->m_databaseServer, loc));
        std::unique_ptr<querion::Db> db;
        ASSERT_EQ(querion::openDatabase(loc, vault->m_databaseName, false, db), S_OK);
        ASSERT_EQ(db->exec("UPDATE users SET email = 'admin@vault.example' WHERE id = 2"), S_OK);
    }
    const auto withNotes = [&](long id, auto change) {
        Lst<TaskInfo *> read;
        ASSERT_EQ(tasksOf(vault)->mhGetTaskInfo(read, 2, id), S_OK);
        std::unique_ptr<TaskInfo> t(read.RemoveHead());
        change(*t);
        ASSERT_EQ(tasksOf(vault)->mhUpdateTask(*t, 2), S_OK);
    };
    const long fine = addTask(vault, QStringLiteral("Told"), {{QStringLiteral("Format"), QStringLiteral("TXT")}});
    withNotes(fine, [](TaskInfo &t) {
        t.moSuccessNotification.moSubject = QStringLiteral("Done on %hostcomputer%");
        t.moSuccessNotification.moText = QStringLiteral("%initiatedby% ran it as %executedas%.\n.dot line");
        t.moSuccessNotification.moUsers.AddTail(TaskUser {2, {}, {}});
    });
    const long broken =
        addTask(vault, QStringLiteral("Breaks"), {{QStringLiteral("Fail"), QStringLiteral("disk full")}},
                TaskFlag_ExecOnInitiator | TaskFlag_NotifyLauncherOnError);
    withNotes(broken, [](TaskInfo &t) {
        t.moErrorNotification.moSubject = QStringLiteral("Failed");
        t.moErrorNotification.moText = QStringLiteral("It failed.");
        t.mlMaxResends = 2;
        t.mlResendMinutes = 1;
    });
    TaskListDlg *list = openList(vault);
    list->mvLaunchTask(fine);
    list->mvLaunchTask(broken);
    ASSERT_TRUE(waitFor([&] { return catcher.messages.size() >= 4; }, 30000)) << catcher.messages.size();
    QThread::msleep(1000);
    QCoreApplication::processEvents();
    // One success mail, the error mail and its two reminders, no more.
    ASSERT_EQ(catcher.messages.size(), 4);
    EXPECT_EQ(catcher.recipients, QStringList(4, QStringLiteral("admin@vault.example")));
    const QString done = catcher.messages.first();
    EXPECT_TRUE(done.contains(QStringLiteral("From: Vault Tasks <tasks@vault.example>"))) << done.toStdString();
    EXPECT_TRUE(done.contains(QStringLiteral("Subject: Done on "))) << done.toStdString();
    EXPECT_FALSE(done.contains(QStringLiteral("%hostcomputer%")));
    EXPECT_TRUE(done.contains(QStringLiteral("Admin ran it as Admin.\n..dot line"))) << done.toStdString();
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(catcher.messages[i].contains(QStringLiteral("Subject: Failed"))) << i;
    vk::TaskRunner::setResendMinute(std::chrono::milliseconds(60000));
}

// A success whose notification the archive server cannot send (a mail
// password it cannot read, as a vault seeded without one has) says so in
// the task list's Status column, whole at the list's first widths, with the
// reason in the Error Message column and in its Details; a success that had
// nothing to send shows the success text of its code there, as every other
// success row does.
TEST_F(TaskListWorld, ASuccessWhoseNotificationFailedSaysSoAndAPlainSuccessShowsTheSuccessText)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = prepare(*prompter);
    ASSERT_TRUE(vault);
    {
        // The vault's mail settings as the mail configuration editor saves
        // them: an account to log in with, but no password given for it.
        mailconfig::MailConfigDlg dlg(vault->mpoGetSpMgr(1)->mpoGetSp<SpMessage>(), 2, vault->m_vaultName);
        ASSERT_EQ(dlg.mhLoad(QStringLiteral("Admin"), QStringLiteral("admin@vault.example")), S_OK);
        findControlAs<QCheckBox>(&dlg, mailconfig::idEnabled)->setChecked(true);
        findControlAs<QLineEdit>(&dlg, mailconfig::idServer)->setText(QStringLiteral("127.0.0.1"));
        findControlAs<QSpinBox>(&dlg, mailconfig::idPort)->setValue(9); // never reached: the password is read first
        findControlAs<QLineEdit>(&dlg, mailconfig::idSenderAddress)->setText(QStringLiteral("tasks@vault.example"));
        findControlAs<QCheckBox>(&dlg, mailconfig::idAuthenticate)->setChecked(true);
        findControlAs<QLineEdit>(&dlg, mailconfig::idUser)->setText(QStringLiteral("mailer"));
        dlg.accept();
        ASSERT_EQ(dlg.result(), QDialog::Accepted) << messages(*prompter).join(u'\n').toStdString();
    }
    {
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(vault->m_databaseServer, loc));
        std::unique_ptr<querion::Db> db;
        ASSERT_EQ(querion::openDatabase(loc, vault->m_databaseName, false, db), S_OK);
        ASSERT_EQ(db->exec("UPDATE users SET email = 'admin@vault.example' WHERE id = 2"), S_OK);
    }
    const long told = addTask(vault, QStringLiteral("Told"), {{QStringLiteral("Format"), QStringLiteral("TXT")}});
    {
        Lst<TaskInfo *> read;
        ASSERT_EQ(tasksOf(vault)->mhGetTaskInfo(read, 2, told), S_OK);
        std::unique_ptr<TaskInfo> t(read.RemoveHead());
        t->moSuccessNotification.moSubject = QStringLiteral("Done");
        t->moSuccessNotification.moUsers.AddTail(TaskUser {2, {}, {}});
        ASSERT_EQ(tasksOf(vault)->mhUpdateTask(*t, 2), S_OK);
    }
    const long quiet = addTask(vault, QStringLiteral("Quiet"), {{QStringLiteral("Format"), QStringLiteral("TXT")}});
    TaskListDlg *list = openList(vault);
    list->mvLaunchTask(told);
    list->mvLaunchTask(quiet);
    ASSERT_TRUE(waitFor([&] { return allCompleted(vault, 2); })) << messages(*prompter).join(u'\n').toStdString();
    // The note of the failed notification follows the end of the run.
    ASSERT_TRUE(waitFor([&] {
        for (const TaskInstance &i : instances(vault))
            if (i.mlTaskID == told && !QString(i.moErrorText).isEmpty())
                return true;
        return false;
    }));
    list->mvRefresh(false);
    VListCtrl *completed = list->mpoList(false);
    ASSERT_EQ(completed->itemCount(), 2);
    QMap<QString, QString> errors, states;
    const QStringList names = column(completed, 0), errorTexts = column(completed, 7),
                      stateTexts = column(completed, 1);
    for (int i = 0; i < names.size(); ++i) {
        errors.insert(names[i], errorTexts[i]);
        states.insert(names[i], stateTexts[i]);
    }
    const QString unsent = QStringLiteral("Succeeded, notification not sent");
    EXPECT_EQ(states.value(QStringLiteral("Told")), unsent);
    EXPECT_EQ(states.value(QStringLiteral("Quiet")), QStringLiteral("Succeeded"));
    // The cell's text starts right of its 16-pixel image: 24 pixels go to the image and the margins.
    EXPECT_GE(completed->columnWidth(1), completed->fontMetrics().horizontalAdvance(unsent) + 24)
        << "the status is cut";
    const QString reason = QStringLiteral("The success notification was not sent: The password of the mail account "
                                          "cannot be read here: The protected value is not in a known format.");
    EXPECT_EQ(errors.value(QStringLiteral("Told")), reason);
    EXPECT_EQ(errors.value(QStringLiteral("Quiet")), QStringLiteral("The method was successfully executed."));
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'\n').toStdString();

    // Details (a double click on the row) shows the status as the list does
    // and the reason from its start (the one-line box is narrower than the
    // reason); a plain success shows no error message.
    for (const QString &name : {QStringLiteral("Told"), QStringLiteral("Quiet")}) {
        const int at = names.indexOf(name);
        ASSERT_GE(at, 0);
        bool shown = false;
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            auto *page = static_cast<TaskDetailsDlg &>(d).mpoGeneralPage();
            auto *message = findControlAs<QLineEdit>(page, idFieldErrorMessage);
            auto *status = findControlAs<QLineEdit>(page, idFieldStatus);
            ASSERT_TRUE(message && status);
            shown = true;
            EXPECT_EQ(status->text(), states.value(name)) << name.toStdString();
            EXPECT_EQ(message->isVisibleTo(page), name == QStringLiteral("Told")) << name.toStdString();
            if (name == QStringLiteral("Told")) {
                EXPECT_EQ(message->text(), reason);
                EXPECT_LT(message->width(), message->fontMetrics().horizontalAdvance(reason));
                EXPECT_EQ(message->cursorPosition(), 0) << "the message is shown from its end";
            }
        });
        completed->shownRow(at)->mbOnInput(VListBits_LDoubleClick, QPoint(), 0, at, 0, *completed);
        EXPECT_TRUE(shown) << name.toStdString();
    }
}

TEST_F(TaskListWorld, CommandsFollowTheStatesOfTheSelectedRows)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const long task = addTask(vault, QStringLiteral("Convert"), {});
    SpTasks *tasks = tasksOf(vault);
    // Instances in the states the table needs, as a task host reports them.
    QHash<long, std::int64_t> byStatus;
    for (long status : {1L, 2L, 5L, 6L, 9L}) {
        TaskInstanceEx launch;
        launch.mlTaskID = task;
        ASSERT_EQ(tasks->mhQueueTaskInstance(launch, 2, QStringLiteral("Admin"), QStringLiteral("pc")), S_OK);
        SpTasks::RunState s;
        s.mllInstanceID = launch.mllInstanceID;
        s.mlStatus = status;
        s.mlAttempt = 1;
        ASSERT_EQ(tasks->mhSetRunState(s), S_OK);
        byStatus.insert(status, launch.mllInstanceID);
    }
    TaskListDlg *list = openList(vault);
    VListCtrl *pending = list->mpoList(true);
    ASSERT_EQ(pending->itemCount(), 4);
    ASSERT_EQ(list->mpoList(false)->itemCount(), 1);
    const auto select = [&](VListCtrl *l, const QList<long> &statuses) {
        l->clearSelection();
        for (int i = 0; i < l->itemCount(); ++i)
            if (statuses.contains(static_cast<TaskInstanceRow *>(l->shownRow(i))->moRecord().mlStatus))
                l->selectItem(i, true);
        list->mvSetPendingFocused(l == pending);
    };
    const struct
    {
        QList<long> selected;
        bool details, cancel, suspend, resume;
    } rows[] = {
        {{2}, true, true, true, false},
        {{5, 1}, false, true, false, true},
        {{6}, true, false, false, false},
        {{}, false, false, false, false},
    };
    for (const auto &row : rows) {
        select(pending, row.selected);
        EXPECT_EQ(findControl(list, idDetails)->isEnabled(), row.details);
        EXPECT_EQ(findControl(list, idRemoveOrCancel)->isEnabled(), row.cancel);
        EXPECT_EQ(findControl(list, idSuspend)->isEnabled(), row.suspend);
        EXPECT_EQ(findControl(list, idResume)->isEnabled(), row.resume);
        EXPECT_FALSE(findControl(list, idRestart)->isEnabled());
        EXPECT_EQ(findControlAs<QPushButton>(list, idRemoveOrCancel)->text(), QStringLiteral("Cancel"));
    }
    // Suspend on a running and a suspended instance asks only the running one.
    select(pending, {2, 5});
    findControlAs<QPushButton>(list, idSuspend)->click();
    Lst<SpTasks::RunRequest> requests;
    ASSERT_EQ(tasks->mhGetRunRequests(requests), S_OK);
    QHash<std::int64_t, long> requested;
    for (const SpTasks::RunRequest &r : requests)
        requested.insert(r.mllInstanceID, r.mlRequested);
    EXPECT_EQ(requested.value(byStatus[2]), SpTasks::TaskStatus_Suspend);
    EXPECT_EQ(requested.value(byStatus[5]), 0);

    // The row menu acts on the row clicked: Details shows the instance.
    TaskListDlg::setMenuRunner([](QMenu &menu, const QPoint &) {
        EXPECT_EQ(menu.actions().size(), 4);
        return menu.actions().first();
    });
    select(pending, {2});
    std::int64_t shown = 0;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto *page = static_cast<TaskDetailsDlg &>(d).mpoGeneralPage();
        shown = findControlAs<QLineEdit>(page, idFieldTask) ? 1 : 0;
        EXPECT_EQ(findControlAs<QLineEdit>(page, idFieldTask)->text(), QStringLiteral("Convert"));
        EXPECT_EQ(findControlAs<QLineEdit>(page, idFieldAttempt)->text(), QStringLiteral("1"));
        // The state by its name, as the list names it.
        EXPECT_EQ(findControlAs<QLineEdit>(page, idFieldStatus)->text(), QStringLiteral("Waiting"));
    });
    auto *row =
        static_cast<TaskInstanceRow *>(pending->shownRow(pending->selectionModel()->selectedRows().first().row()));
    row->mbOnInput(VListBits_RButtonDown, QPoint(), 0, pending->selectionModel()->selectedRows().first().row(), 0,
                   *pending);
    EXPECT_EQ(shown, 1);
}

TEST_F(TaskListWorld, OptionsAndTheRefreshIntervalAreKeptInTheVault)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    TaskListDlg *list = openList(vault);
    // No local view on this computer: nothing can be added from here.
    EXPECT_FALSE(findControl(list, idAddTask)->isEnabled());
    EXPECT_TRUE(findControl(list, idOptions)->isEnabled());
    EXPECT_FALSE(findControl(list, idDetails)->isEnabled());

    // Keep all successful and 20 failed records.
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        EXPECT_TRUE(findControlAs<QRadioButton>(&d, idKeepAllSucc)->isChecked());
        EXPECT_FALSE(limitField(d, idFailLimit)->isEnabled());
        findControlAs<QRadioButton>(&d, idKeepSomeFail)->setChecked(true);
        limitField(d, idFailLimit)->setValue(20);
        d.accept();
    });
    findControlAs<QPushButton>(list, idOptions)->click();
    auto *dictionary = vault->mpoGetSpMgr(1)->mpoGetSp<SpDictionary>();
    long entry = 0;
    ASSERT_EQ(dictionary->mhGetDicID(QStringLiteral("TaskOptions{80D596E5-ADE2-4873-B920-0364E071CD7E}"), 0, entry),
              S_OK);
    const auto value = [&](const char *key) {
        SpStr text;
        short found = 0;
        dictionary->mhGetAt(entry, QString::fromLatin1(key), text, &found);
        return QString(text);
    };
    EXPECT_EQ(value("KeepSuccRecordsNum"), QStringLiteral("-1"));
    EXPECT_EQ(value("KeepFailRecordsNum"), QStringLiteral("20"));

    // A stored limit out of range opens with the limited choice and blocks
    // OK, even when its group is switched to keep all.
    ASSERT_EQ(dictionary->mhSetAt(entry, QStringLiteral("KeepSuccRecordsNum"), QStringLiteral("2000000")), S_OK);
    prompter->pushModalAnswer(QDialog::Rejected, [](QDialog &d) {
        EXPECT_TRUE(findControlAs<QRadioButton>(&d, idKeepSomeSucc)->isChecked());
        EXPECT_EQ(limitField(d, idSuccLimit)->value(), 2000000);
        findControlAs<QRadioButton>(&d, idKeepAllSucc)->setChecked(true);
        alertpane::prompter().pushAnswer(IDOK);
        d.accept();
        EXPECT_FALSE(d.result() == QDialog::Accepted);
    });
    findControlAs<QPushButton>(list, idOptions)->click();

    // Ctrl and the right button on the background: the interval menu.
    int shownDefault = -1;
    TaskListDlg::setMenuRunner([&](QMenu &menu, const QPoint &) {
        const QList<QAction *> actions = menu.actions();
        shownDefault = int(actions.indexOf(menu.defaultAction()));
        return actions.at(7); // "45"
    });
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::RightButton, Qt::NoButton,
                        Qt::ControlModifier);
    QCoreApplication::sendEvent(list, &release);
    EXPECT_EQ(shownDefault, 4); // "10"
    EXPECT_EQ(list->miRefreshInterval(), 45);
    EXPECT_EQ(value("RefreshInterval"), QStringLiteral("45"));
    // A new window reads the stored interval.
    TaskListDlg again(vault, tasksOf(vault));
    ASSERT_TRUE(again.mbCreate(&m_parent, 600, 400));
    EXPECT_EQ(again.miRefreshInterval(), 45);
}

TEST(TaskCheckBox, ClicksReachTheOwnerAndTheClassicBoxDrawsTheMark)
{
    QWidget panel;
    panel.resize(300, 40);
    CCheckBox box;
    ASSERT_TRUE(
        box.mbCreate(QStringLiteral("&Notify the user who launched the task."), QRect(0, 0, 200, 20), &panel, true));
    int command = 0;
    box.mvSetOwner([&](int id) { command = id; });
    box.show();
    box.click();
    EXPECT_EQ(command, idThemedCheckBox);
    // Before the keyboard is used the ampersand is not drawn.
    EXPECT_EQ(box.moShownCaption(), QStringLiteral("Notify the user who launched the task."));
    // The dotted focus frame stays inside the control.
    EXPECT_LE(box.moFocusRect().right(), box.rect().right());

    CCheckBox::setThemed(false);
    box.setCheckState(Qt::PartiallyChecked);
    QImage image(box.size(), QImage::Format_ARGB32);
    box.render(&image);
    CCheckBox::setThemed(true);
    const int top = box.height() / 2 - 13 / 2;
    // The inner box starts two pixels in; the mark's pixel (7,1) is grey.
    EXPECT_EQ(QColor(image.pixel(2 + 7, top + 2 + 1)), QColor(127, 127, 127));
    EXPECT_EQ(QColor(image.pixel(2 + 3, top + 2 + 1)), box.palette().color(QPalette::Base));
}

TEST_F(TaskListWorld, ASchedulePutOnThePageIsStoredAndReadBack)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const QDate friday(2030, 3, 15);
    const int style = 103;
    struct Kind
    {
        const char *what;
        int radio;
        std::function<void(QWidget &)> set;
        long mode;
        std::vector<const char *> cells; // of the first entry: start, execute, end, interval
        std::function<void(QWidget &)> check;
    };
    const auto combo = [](QWidget &page, int id) { return findControlAs<QComboBox>(&page, id); };
    const auto date = [](QWidget &page, int id) { return findControlAs<QDateTimeEdit>(&page, id); };
    const Kind kinds[] = {
        {"not scheduled", idNotScheduled, [](QWidget &) {}, 0, {}, [](QWidget &) {}},
        {"once",
         idOnce,
         [&](QWidget &p) {
             date(p, idOnceDate)->setDate(friday);
             combo(p, idOnceTime)->setCurrentIndex(19);
         },
         8,
         {"15/03/2030 09:30", "Once", "", ""},
         [&](QWidget &p) {
             EXPECT_EQ(date(p, idOnceDate)->date(), friday);
             EXPECT_EQ(combo(p, idOnceTime)->currentIndex(), 19);
         }},
        {"every second day",
         idPeriodic,
         [&](QWidget &p) {
             combo(p, idPeriod)->setCurrentIndex(1);
             date(p, idPeriodStart)->setDate(friday);
             combo(p, idPeriodTime)->setCurrentIndex(24);
         },
         16,
         {"15/03/2030 12:00", "Repeatedly", "-", "2 Days"},
         [&](QWidget &p) { EXPECT_EQ(combo(p, idPeriod)->currentText(), QStringLiteral("Second day")); }},
        {"every Wednesday from a Friday",
         idPeriodic,
         [&](QWidget &p) {
             combo(p, idPeriod)->setCurrentIndex(8);
             date(p, idPeriodStart)->setDate(friday);
             combo(p, idPeriodTime)->setCurrentIndex(24);
             date(p, idPeriodEnd)->setDate(QDate(2030, 4, 1));
             combo(p, idPeriodEndTime)->setCurrentIndex(36);
         },
         16,
         {"20/03/2030 12:00", "Repeatedly", "01/04/2030 18:00", "7 Days"},
         [&](QWidget &p) {
             EXPECT_EQ(combo(p, idPeriod)->currentText(), QStringLiteral("Wednesday"));
             EXPECT_EQ(date(p, idPeriodEnd)->date(), QDate(2030, 4, 1));
             EXPECT_TRUE(findControl(&p, idPeriodEndTime)->isEnabled());
         }},
        {"advanced",
         idAdvanced,
         [&](QWidget &p) {
             prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
                 auto &dlg = static_cast<AdvancedScheduleDlg &>(d);
                 // With nothing selected only "New" is offered.
                 EXPECT_FALSE(findControl(&d, idRunOnce)->isEnabled());
                 EXPECT_TRUE(findControl(&d, idScheduleNew)->isEnabled());
                 findControlAs<QPushButton>(&d, idScheduleNew)->click();
                 QString text;
                 dlg.mpoList()->shownRow(0)->mvGetText(1, text, 260);
                 EXPECT_EQ(text, QStringLiteral("Once"));
                 findControlAs<QRadioButton>(&d, idRunRepeatedly)->setChecked(true);
                 findControlAs<QDateTimeEdit>(&d, idStartDate)->setDate(QDate(2030, 3, 15));
                 findControlAs<QDateTimeEdit>(&d, idStartTime)->setTime(QTime(8, 0));
                 findControlAs<QComboBox>(&d, idIntervalUnit)->setCurrentIndex(0);
                 findControlAs<QSpinBox>(&d, idIntervalSpin)->setValue(90);
                 d.accept();
             });
             findControlAs<QPushButton>(&p, idAdvancedDetails)->click();
         },
         32,
         {"15/03/2030 08:00", "Repeatedly", "-", "90 Minutes"},
         [](QWidget &) {}},
    };
    SpTasks *tasks = tasksOf(vault);
    int n = 0;
    for (const Kind &kind : kinds) {
        TaskPropertyPageScheduling page(nullptr, style, 0, {});
        ASSERT_TRUE(page.Create(1014, nullptr));
        findControlAs<QRadioButton>(&page, kind.radio)->setChecked(true);
        kind.set(page);
        page.mvUpdateData();
        TaskInfo t;
        t.moName = QStringLiteral("Scheduled %1").arg(++n);
        t.mllFlags = TaskFlag_Scheduling | page.m_mode;
        t.moSchedules = page.m_schedules;
        ASSERT_EQ(tasks->mhUpdateTask(t, 2), S_OK) << kind.what;

        Lst<TaskInfo *> read;
        ASSERT_EQ(tasks->mhGetTaskInfo(read, 2, t.mlTaskID), S_OK);
        std::unique_ptr<TaskInfo> stored(read.RemoveHead());
        EXPECT_EQ(stored->mllFlags & 0x38, kind.mode) << kind.what;
        EXPECT_EQ(stored->moSchedules.GetCount(), kind.cells.empty() ? 0 : 1) << kind.what;
        if (!kind.cells.empty() && !stored->moSchedules.IsEmpty()) {
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(scheduleCellText(stored->moSchedules.GetHead(), c, style).toStdString(), kind.cells[c])
                    << kind.what << " column " << c;
        }
        const long mode = stored->mllFlags & 0x38;
        TaskPropertyPageScheduling again(nullptr, style, mode, stored->moSchedules);
        ASSERT_TRUE(again.Create(1014, nullptr));
        EXPECT_TRUE(findControlAs<QRadioButton>(&again, kind.radio)->isChecked()) << kind.what;
        kind.check(again);
    }
}

// The page keeps a start out of the past: a day before today becomes today,
// and on today a time before the current half hour moves to it. The end
// date may lie anywhere after the start.
TEST(TaskSchedulePage, AStartDateOrTimeInThePastIsMovedToNow)
{
    TaskPropertyPageScheduling page(nullptr, 0, 0, {});
    ASSERT_TRUE(page.Create(1014, nullptr));
    const QDate today = QDate::currentDate();
    const QTime now = QTime::currentTime();
    const int current = (now.hour() * 60 + now.minute() + 29) / 30;
    for (auto [radio, dateId, timeId] :
         {std::tuple {idOnce, idOnceDate, idOnceTime}, std::tuple {idPeriodic, idPeriodStart, idPeriodStartTime}}) {
        findControlAs<QRadioButton>(&page, radio)->setChecked(true);
        auto *picker = findControlAs<QDateTimeEdit>(&page, dateId);
        auto *times = findControlAs<QComboBox>(&page, timeId);
        picker->setDate(today.addDays(5));
        times->setCurrentIndex(0);
        EXPECT_EQ(times->currentIndex(), 0) << "a later day keeps any time";
        picker->setDate(today.addDays(-3));
        EXPECT_EQ(picker->date(), today) << dateId;
        if (current < 48) {
            EXPECT_EQ(times->currentIndex(), current) << dateId;
            if (current > 0) {
                times->setCurrentIndex(current - 1);
                EXPECT_EQ(times->currentIndex(), current) << "an earlier time on today " << dateId;
            }
            times->setCurrentIndex(47);
            EXPECT_EQ(times->currentIndex(), 47) << "a later time stays " << dateId;
        }
    }
    // The end date is not a start: it may be set to any day after the start.
    auto *end = findControlAs<QDateTimeEdit>(&page, idPeriodEnd);
    end->setDate(today.addDays(30));
    EXPECT_EQ(end->date(), today.addDays(30));
}

TEST(TaskProgress, HalfDoneFillsTheLeftHalfAndANarrowCellShowsNoBar)
{
    QImage image(200, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    const QRect cell(0, 0, 200, 20);
    // Text 58 wide: the frame starts at 69, the bar at 70 and is 128 wide.
    ASSERT_TRUE(drawProgress(painter, cell, 58, 50, 100));
    painter.end();
    const int top = 2;
    EXPECT_EQ(QColor(image.pixel(70, top)), QColor(171, 237, 171)) << "done, first row";
    EXPECT_EQ(QColor(image.pixel(70 + 63, top)), QColor(171, 237, 171));
    EXPECT_EQ(QColor(image.pixel(70 + 65, top)), QColor(243, 243, 243)) << "not done yet";
    EXPECT_EQ(QColor(image.pixel(60, top)), QColor(Qt::white)) << "the text's place stays";
    QImage narrow(20, 20, QImage::Format_ARGB32);
    QPainter small(&narrow);
    EXPECT_FALSE(drawProgress(small, QRect(0, 0, 20, 20), 8, 50, 100));
    EXPECT_FALSE(drawProgress(small, QRect(0, 0, 200, 20), 8, 50, 0));
}
