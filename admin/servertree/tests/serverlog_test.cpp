// The archive server's own log through the server node: the records read
// from the daemon with their status texts, refresh only, the native copy
// through a temporary file, and the node commands with and without the
// modules' exports.

#include "admin/servertree/arcservlogsrc.h"
#include "admin/servertree/rootnode.h"
#include "admin/servertree/servernode.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/controlid.h"
#include "shared/infra/vlg.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>

using namespace treetest;

namespace {

class ServerLog : public TreeWorld
{
protected:
    // Appends records to the daemon's own log.
    void appendToServerLog(int count, int firstHour = 0)
    {
        QFile log(daemon.logPath());
        ASSERT_TRUE(log.open(QIODevice::WriteOnly | QIODevice::Append));
        for (int i = 0; i < count; ++i) {
            hs::vlg::RecordHeader h;
            h.time.wYear = 2024;
            h.time.wMonth = 5;
            h.time.wDay = 1;
            h.time.wHour = WORD((firstHour + i / 60) % 24);
            h.time.wMinute = WORD(i % 60);
            h.status = i == 0 ? E_ACCESSDENIED : S_OK;
            h.kind = i == 0 ? hs::vlg::kKindError : hs::vlg::kKindInformation;
            log.write(hs::vlg::encode(h, QStringLiteral("vaultkeeperd"), QStringLiteral("function %1").arg(i),
                                      QStringLiteral("message %1").arg(i)));
        }
    }

    int countRecords(LogFileSrc &source)
    {
        int n = 0;
        LogFileSrc::Position pos = source.miGetFirstOfLast();
        while (pos && source.mpoGetNextRecord(pos))
            ++n;
        return n;
    }
};

} // namespace

TEST_F(ServerLog, RecordsComeFromTheDaemonWithStatusTexts)
{
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    QFile::remove(daemon.logPath());
    appendToServerLog(45);

    ComPtr<IFVServer> connection;
    ASSERT_EQ(server->mhGetServer(connection.put()), S_OK);
    QStringList status;
    RefPtr<ArcServLogSrc> source(
        new ArcServLogSrc(connection.get(), QStringLiteral("Main-Server 2"), [&](const QString &t) { status << t; }));
    EXPECT_EQ(countRecords(*source), 45);
    EXPECT_EQ(status,
              (QStringList {QStringLiteral("Reading record 0/45 from the server..."),
                            QStringLiteral("Reading record 20/45 from the server..."),
                            QStringLiteral("Reading record 40/45 from the server..."), QString()}));
    LogFileSrc::Position pos = source->miGetFirstOfLast();
    const auto *first = static_cast<const LogRecord *>(source->mpoGetNextRecord(pos));
    EXPECT_EQ(first->code(), E_ACCESSDENIED);
    EXPECT_TRUE(first->isError());
    EXPECT_EQ(first->text(LogRecord::Module), QStringLiteral("vaultkeeperd"));
    // The server's records keep their texts where its log file has them.
    EXPECT_EQ(first->text(LogRecord::Function), QStringLiteral("function 0"));
    EXPECT_EQ(first->text(LogRecord::Description), QStringLiteral("message 0"));
    EXPECT_EQ(first->time().wMonth, 5);
    EXPECT_TRUE(source->mbCanDo(LogFileSrc::cmdRefresh));
    EXPECT_FALSE(source->mbCanDo(LogFileSrc::cmdDelete)) << "the server's log is never deleted from here";
    EXPECT_FALSE(source->mbDeleteLog(nullptr));
    EXPECT_EQ(source->moGetKind(), QStringLiteral("ArchiveLog"));

    // A refresh reads what the server logged since.
    appendToServerLog(2, 5);
    status.clear();
    EXPECT_TRUE(source->mhLoadAll(nullptr));
    EXPECT_EQ(countRecords(*source), 47);

    // The native copy: the records as they are, through a temporary file
    // that does not outlive the call.
    const QString target = hs::test::freshDir() + QStringLiteral("/copy.vlg");
    const QStringList before = QDir::temp().entryList({QStringLiteral("Main_Server_2*")});
    ASSERT_TRUE(source->mbSaveCopy(target));
    EXPECT_EQ(QDir::temp().entryList({QStringLiteral("Main_Server_2*")}), before);
    hs::vlg::Reader reader(target);
    hs::vlg::Record r;
    int copied = 0;
    while (reader.next(&r) == hs::vlg::Reader::State::Record)
        ++copied;
    EXPECT_EQ(copied, 47);
    EXPECT_EQ(ArcServLogSrc::moTempBaseName(QStringLiteral("Main-Server 2")), QStringLiteral("Main_Server_2"));

    // An empty log: no records, the status pane cleared.
    QFile::remove(daemon.logPath());
    status.clear();
    EXPECT_TRUE(source->mhLoadAll(nullptr));
    EXPECT_EQ(source->miGetFirstOfLast(), nullptr);
    EXPECT_EQ(status, QStringList {QString()});
}

TEST_F(ServerLog, TheNodeCommandsFindTheirModules)
{
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    AdminNode *created = nullptr;
    // Without the log viewer and the consistency check: their messages only.
    for (const auto &[command, text] :
         {std::pair {ServerNode::cmdLog, "The function gpoCreateLogNode is missing in Journex.so"},
          std::pair {ServerNode::cmdCheck, "The function gpoCreateTruelineNode is missing in Trueline.so"}}) {
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        EXPECT_EQ(server->meOnMenuCmd(nullptr, command, &created), AdminNode::cmcNone);
        EXPECT_EQ(created, nullptr);
        ASSERT_EQ(prompter->records().size(), 1);
        EXPECT_EQ(prompter->records()[0].text, QString::fromLatin1(text));
    }
}

TEST_F(ServerLog, TheLogViewerShowsTheServersLog)
{
    // With the log viewer: its node over the server's log, which is read
    // when the view asks for it.
    useModule(QStringLiteral("Journex"));
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    AdminNode *created = nullptr;
    QFile::remove(daemon.logPath());
    appendToServerLog(3);
    EXPECT_EQ(server->meOnMenuCmd(nullptr, ServerNode::cmdLog, &created), AdminNode::cmcOpened);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->moGetName(AdminNode::ntFullName), QStringLiteral("Log File - 127.0.0.1"));
    QWidget host;
    QObject doc;
    QWidget *view = created->mhCreateWindow(host, 600, 400, doc);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(findControl(view, 11009)->isHidden()) << "no delete for the server's log";
    QAbstractItemModel *rows = view->findChild<QAbstractItemView *>()->model();
    EXPECT_EQ(rows->rowCount(), 3);
    created->mlRelease();

    // What the server itself logs: a refused request's message lies in the
    // Description column, the operation in the one-line Function column.
    ComPtr<IFVServer> connection;
    ASSERT_EQ(server->mhGetServer(connection.put()), S_OK);
    BStr values;
    EXPECT_TRUE(FAILED(connection->GetValues(QStringLiteral("Ghost"), QStringLiteral("A\n"), &values)));
    ASSERT_EQ(server->meOnMenuCmd(nullptr, ServerNode::cmdLog, &created), AdminNode::cmcOpened);
    view = created->mhCreateWindow(host, 600, 400, doc);
    ASSERT_NE(view, nullptr);
    rows = view->findChild<QAbstractItemView *>()->model();
    ASSERT_EQ(rows->rowCount(), 4);
    const QString description = rows->index(3, 3).data().toString();
    const QString function = rows->index(3, 5).data().toString();
    EXPECT_TRUE(description.contains(QStringLiteral("Ghost"))) << description.toStdString();
    EXPECT_FALSE(function.contains(QStringLiteral("Ghost"))) << function.toStdString();
    EXPECT_FALSE(function.isEmpty());
    // The record's details (Return in the list) show the message whole in
    // their Description box (11013).
    auto *list = view->findChild<QAbstractItemView *>();
    list->setCurrentIndex(rows->index(3, 0));
    list->selectionModel()->select(rows->index(3, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list->setFocus();
    QString shown;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        if (auto *box = findControlAs<QPlainTextEdit>(&dlg, 11013))
            shown = box->toPlainText();
    });
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    EXPECT_EQ(shown, QStringLiteral("The vault 'Ghost' does not exist on this server."));
    created->mlRelease();
}

namespace {

// Limits of this process for one test: the size a written file may reach
// (a write past it fails instead of raising SIGXFSZ) and the number of file
// descriptors.
class ResourceLimit
{
public:
    ResourceLimit(int resource, rlim_t soft) : m_resource(resource)
    {
        getrlimit(m_resource, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = soft;
        m_set = setrlimit(m_resource, &limit) == 0;
        m_oldSignal = signal(SIGXFSZ, SIG_IGN);
    }
    ~ResourceLimit()
    {
        setrlimit(m_resource, &m_old);
        signal(SIGXFSZ, m_oldSignal);
    }
    bool isSet() const { return m_set; }

private:
    int m_resource;
    rlimit m_old {};
    bool m_set = false;
    sighandler_t m_oldSignal = nullptr;
};

// The lowest descriptor number that leaves exactly `spare` free ones below it.
rlim_t descriptorLimitWithSpare(int spare)
{
    int fd = 0;
    for (int free = 0;; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && ++free > spare)
            return rlim_t(fd);
    }
}

int vlgRecords(const QString &path)
{
    hs::vlg::Reader reader(path);
    hs::vlg::Record r;
    int n = 0;
    while (reader.next(&r) == hs::vlg::Reader::State::Record)
        ++n;
    return n;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// "Save As" of the server's log view over a log file that is there: a copy
// that fails on the way (a write refused, too few file descriptors to copy
// a finished temporary file) keeps the old file whole, says so, and leaves
// no temporary file; a copy that goes through replaces it.
TEST_F(ServerLog, ACopyThatFailsKeepsTheOldFile)
{
    useModule(QStringLiteral("Journex"));
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    QFile::remove(daemon.logPath());
    appendToServerLog(40);
    AdminNode *created = nullptr;
    ASSERT_EQ(server->meOnMenuCmd(nullptr, ServerNode::cmdLog, &created), AdminNode::cmcOpened);
    ASSERT_NE(created, nullptr);
    QWidget host;
    QObject doc;
    QWidget *view = created->mhCreateWindow(host, 600, 400, doc);
    ASSERT_NE(view, nullptr);
    auto *saveAs = qobject_cast<QAbstractButton *>(findControl(view, 11025));
    ASSERT_NE(saveAs, nullptr);

    const QString folder = hs::test::freshDir(QStringLiteral("saved"));
    const QString target = folder + QStringLiteral("/server.vlg");
    const QByteArray old = QByteArrayLiteral("the copy saved last week");
    auto writeOld = [&] {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(old);
    };
    auto saveCopy = [&] {
        prompter->clearRecords();
        prompter->pushFileAnswer({target});
        prompter->setUnansweredHandler([](const alertpane::PromptRecord &) {});
        saveAs->click();
    };
    auto said = [&] {
        QStringList texts;
        for (const alertpane::PromptRecord &r : prompter->records()) {
            if (r.kind == alertpane::PromptRecord::Kind::Message)
                texts << r.text;
        }
        return texts;
    };

    // A write refused past the first bytes.
    writeOld();
    {
        ResourceLimit limit(RLIMIT_FSIZE, 64);
        ASSERT_TRUE(limit.isSet());
        saveCopy();
    }
    EXPECT_EQ(fileBytes(target), old);
    EXPECT_EQ(said(), QStringList {QStringLiteral("Could not write temporary copy of log. Out of disk?")});
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("server.vlg")});

    // One file descriptor to spare: enough to write a file, not to copy one
    // file into another.
    writeOld();
    {
        ResourceLimit limit(RLIMIT_NOFILE, descriptorLimitWithSpare(1));
        ASSERT_TRUE(limit.isSet());
        saveCopy();
    }
    const QByteArray kept = fileBytes(target);
    EXPECT_TRUE(kept == old || vlgRecords(target) == 40) << "the old file is lost: " << said().join(u'|').toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("server.vlg")});

    // Nothing in the way: the records replace the old file.
    writeOld();
    saveCopy();
    EXPECT_EQ(said(), QStringList());
    EXPECT_EQ(vlgRecords(target), 40);
    created->mlRelease();
}
