// The consistency check over the test archive server: Start waits for a
// vault, a declined repair sends nothing, a check streams its lines and
// progress, Stop before the first report ends the run there, closing during
// a run waits for it without a deadlock, and the node and its export.

#include "modules/maintenance/trueline/truelinenode.h"
#include "modules/maintenance/trueline/truelineview.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/iservernode.h"
#include "shared/infra/errcode.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using namespace treetest;
using namespace trueline;

namespace {

// A check-and-repair object that holds each run at a gate before its first
// report and then reports like a server: start, two steps, a last text.
class GatedRepair : public ComObject<IFVCheckRepair>
{
public:
    // Blocks the calling thread until open(). After that it ends at the first report that is
    // answered with a cancel, and other results of the callback are ignored.
    HRESULT CheckRepair(const BStr &, std::int32_t, std::int16_t, IFVCheckRepairCallback *cb) override
    {
        {
            // The inner block gives the mutex back before the callbacks run. The condition is
            // tested before sleeping, so a gate that was opened earlier lets the run through at
            // once.
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [this] { return m_open; });
        }
        // Counts the runs that got past the gate, not those that still wait at it.
        ++calls;
        HRESULT hr = cb->OnStart(2, BStr(QStringLiteral("start")));
        if (hr == E_VONK_CANCELLED_BY_USER)
            return hr;
        // A step without a text, which moves the progress but should add no line to the results.
        hr = cb->OnProgress(1, BStr(QString()));
        if (hr == E_VONK_CANCELLED_BY_USER)
            return hr;
        hr = cb->OnProgress(2, BStr(QStringLiteral("step two")));
        if (hr == E_VONK_CANCELLED_BY_USER)
            return hr;
        cb->OnText(BStr(QStringLiteral("done")));
        return S_OK;
    }
    HRESULT NotifyReplicationSaved(const BStr &) override { return S_OK; }

    // The gate stays open afterwards, so later runs of the same object don't wait. The flag is set
    // under the mutex, so a run can't miss the wake-up between its test and its sleep.
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_cv.notify_all();
    }
    // Atomic because the worker thread counts while the test's thread reads.
    std::atomic<int> calls {0};

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_open = false;
};

QStringList lines(QWidget *view)
{
    QStringList out;
    auto *list = findControlAs<QListWidget>(view, idResults);
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

bool enabled(QWidget *view, int id) { return findControl(view, id)->isEnabled(); }
QString status(QWidget *view) { return findControlAs<QLabel>(view, idStatus)->text(); }

class Trueline : public TreeWorld
{
protected:
    // Takes the connection of the logged-in server node in the tree. The result is null when the
    // node or its connection is not there, so callers test it before use.
    ComPtr<IFVServer> connect(alertpane::Prompter &prompter)
    {
        IServerNode *server = hs::serverNodeInterface(asNode(loopbackWithVaults(prompter)));
        ComPtr<IFVServer> s;
        if (server) {
            // An EXPECT, because an ASSERT can't be used in a function that returns a value.
            EXPECT_EQ(server->mhGetServer(s.put()), S_OK);
        }
        return s;
    }
    // Creates an empty file in the vault's archive folder. The test server tells a problem by the
    // name alone, such as ".baduid" or ".baddate".
    void marker(const char *name)
    {
        const QString folder = daemon.archiveFolder(kVault);
        QDir().mkpath(folder);
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    bool exists(const char *name)
    {
        return QFileInfo::exists(daemon.archiveFolder(kVault) + QLatin1Char('/') + QLatin1String(name));
    }
};

} // namespace

TEST_F(Trueline, StartWaitsForAVaultAndADeclinedRepairSendsNothing)
{
    alertpane::ScriptedScope prompter;
    ComPtr<IFVServer> server = connect(*prompter);
    ASSERT_TRUE(server);
    marker("0001.gz.baduid");
    QWidget host;
    {
        // The server's only vault is selected at once: Start is ready.
        TruelineView only(server.get(), {kVault});
        ASSERT_TRUE(only.mbCreate(&host, 700, 450));
        EXPECT_EQ(findControlAs<QComboBox>(&only, idVaults)->currentText(), kVault);
        EXPECT_TRUE(enabled(&only, idStart));
        // The check box's whole text stands clear of the repair group and
        // above the status line.
        auto *skip = findControlAs<QCheckBox>(&only, idSkip);
        auto *group = findControl(&only, idModeGroup);
        ASSERT_TRUE(skip && group);
        EXPECT_GE(skip->width(), skip->sizeHint().width()) << "the text is cut";
        // right() is the last column inside the check box. With right() at 192 the group may start
        // at 200, which leaves the 7 columns from 193 to 199 free.
        EXPECT_LE(skip->geometry().right() + 8, group->x()) << "the text runs into the repair group";
        EXPECT_LT(skip->geometry().bottom(), findControl(&only, idStatus)->y());
        // simplified() turns line breaks and runs of spaces into single spaces, so a wrapped text
        // compares equal.
        EXPECT_EQ(skip->text().simplified(), QStringLiteral("Skip missing physical file archives"));
    }
    // With two vaults, Start waits for a choice.
    TruelineView view(server.get(), {QStringLiteral("Other"), kVault});
    ASSERT_TRUE(view.mbCreate(&host, 700, 450));
    // The index -1 means that no vault is chosen yet.
    EXPECT_EQ(findControlAs<QComboBox>(&view, idVaults)->currentIndex(), -1);
    EXPECT_FALSE(enabled(&view, idStart));
    EXPECT_FALSE(enabled(&view, idStop));
    EXPECT_TRUE(findControlAs<QAbstractButton>(&view, idCheckOnly)->isChecked());
    findControlAs<QComboBox>(&view, idVaults)->setCurrentIndex(0);
    EXPECT_TRUE(enabled(&view, idStart));

    findControlAs<QAbstractButton>(&view, idRepairUid)->setChecked(true);
    prompter->clearRecords();
    // Start asks for confirmation before a repair, so the answer has to be queued before the
    // click.
    prompter->pushAnswer(IDNO);
    findControlAs<QAbstractButton>(&view, idStart)->click();
    view.mvWaitForRun();
    // The question is the only message: a declined repair is not reported as an error.
    EXPECT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].caption, QStringLiteral("Archive repair tool"));
    EXPECT_TRUE(enabled(&view, idStart));
    EXPECT_FALSE(enabled(&view, idStop));
    EXPECT_TRUE(status(&view).isEmpty());
    EXPECT_TRUE(lines(&view).isEmpty());
    // The marker file is still there, which shows that the server did no repair.
    EXPECT_TRUE(exists("0001.gz.baduid"));

    // Yes: the repair runs on the server.
    prompter->pushAnswer(IDYES);
    findControlAs<QAbstractButton>(&view, idStart)->click();
    // Read before mvWaitForRun, while the view still counts the run as going on.
    EXPECT_FALSE(enabled(&view, idStart));
    EXPECT_TRUE(enabled(&view, idStop));
    view.mvWaitForRun();
    // The repair takes the marker away, unlike the declined run above.
    EXPECT_FALSE(exists("0001.gz.baduid"));
    EXPECT_EQ(status(&view), QStringLiteral("Operation completed successfully"));
    EXPECT_TRUE(enabled(&view, idStart));
}

TEST_F(Trueline, ACheckShowsTheServersLinesAndProgress)
{
    alertpane::ScriptedScope prompter;
    ComPtr<IFVServer> server = connect(*prompter);
    ASSERT_TRUE(server);
    marker("0001.gz");
    marker("0002.gz.baddate");
    marker("0003.gz");
    QWidget host;
    TruelineView view(server.get(), {kVault});
    ASSERT_TRUE(view.mbCreate(&host, 700, 450));
    findControlAs<QComboBox>(&view, idVaults)->setCurrentIndex(0);
    findControlAs<QAbstractButton>(&view, idStart)->click();
    view.mvWaitForRun();
    // Steps without a text add no line; the last text comes once although
    // the completion is handled twice.
    EXPECT_EQ(lines(&view),
              (QStringList {QStringLiteral("Checking the archives of Demo"),
                            QStringLiteral("Mismatched date in 0002.gz.baddate."),
                            QStringLiteral("3 files checked, 1 problems found, 0 repaired.")}));
    auto *bar = findControlAs<QProgressBar>(&view, idProgress);
    // The maximum comes from the server's start report: three files give three steps, and the bar
    // ends at the last one.
    EXPECT_EQ(bar->maximum(), 3);
    EXPECT_EQ(bar->value(), 3);
    EXPECT_EQ(status(&view), QStringLiteral("Operation completed successfully"));
    // A check without repair finds the problem and leaves the file alone.
    EXPECT_TRUE(exists("0002.gz.baddate"));

    auto *list = findControlAs<QListWidget>(&view, idResults);
    list->item(0)->setSelected(true);
    list->item(2)->setSelected(true);
    EXPECT_EQ(view.moSelectedText(),
              QStringLiteral("Checking the archives of Demo\r\n3 files checked, 1 problems "
                             "found, 0 repaired.\r\n"));

    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    host.resize(view.size());
    host.show();
    EXPECT_TRUE(view.grab().save(folder + QStringLiteral("/consistency-check-finished.png")));
}

TEST(TruelineRun, StopBeforeTheFirstReportEndsThereAndClosingWaits)
{
    auto repair = makeComObject<IFVCheckRepair, GatedRepair>();
    // A plain pointer to the object that repair owns, needed to open the gate from the test.
    auto *gated = static_cast<GatedRepair *>(repair.get());
    QWidget host;
    {
        TruelineView view(repair.get(), {QStringLiteral("V")});
        ASSERT_TRUE(view.mbCreate(&host, 600, 400));
        findControlAs<QComboBox>(&view, idVaults)->setCurrentIndex(0);
        // The order of these calls is the test. The worker can't get past the closed gate, so the
        // stop is set before the first report however the threads are timed.
        view.mvOnStart();
        view.mvOnStop();
        gated->open();
        view.mvWaitForRun();
        // The first report still shows; the job ends at it.
        EXPECT_EQ(lines(&view), QStringList {QStringLiteral("start")});
        EXPECT_EQ(status(&view), ErrCode(E_VONK_CANCELLED_BY_USER).moGetText());
        EXPECT_TRUE(enabled(&view, idStart));
        // The run ended before its first OnProgress, so the bar has not moved.
        EXPECT_EQ(findControlAs<QProgressBar>(&view, idProgress)->value(), 0);
    }
    // Closing while a run waits at the server: the view stops it and waits
    // for the worker, which ends once the server answers.
    auto second = makeComObject<IFVCheckRepair, GatedRepair>();
    auto *gate = static_cast<GatedRepair *>(second.get());
    auto view = std::make_unique<TruelineView>(second.get(), QStringList {QStringLiteral("V")});
    ASSERT_TRUE(view->mbCreate(&host, 600, 400));
    findControlAs<QComboBox>(view.get(), idVaults)->setCurrentIndex(0);
    view->mvOnStart();
    // The gate has to be opened from another thread, because reset() below blocks this one. The 50
    // milliseconds give the closing time to begin while the run still waits.
    std::thread opener([gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate->open();
    });
    // Returns only after the worker has ended, so the count read below can't change any more.
    view.reset();
    // A thread that is still joinable when it is destroyed would end the program.
    opener.join();
    EXPECT_EQ(gate->calls.load(), 1);
}

TEST_F(Trueline, TheExportAndTheNode)
{
    useModule(QStringLiteral("Trueline"));
    alertpane::ScriptedScope prompter;
    ComPtr<IFVServer> server = connect(*prompter);
    ASSERT_TRUE(server);
    auto create = host->module.resolveAs<PFN_gpoCreateTruelineNode>(hs::exports::gpoCreateTruelineNode);
    ASSERT_TRUE(create);
    // A null server and an empty list of vaults each give no node.
    EXPECT_EQ(create(nullptr, {kVault}), nullptr);
    // The copy adds a reference and detach hands it to the export, which takes it over even when
    // it refuses. The test's own pointer stays valid.
    EXPECT_EQ(create(ComPtr<IFVServer>(server).detach(), {}), nullptr);
    AdminNode *node = create(ComPtr<IFVServer>(server).detach(), {kVault});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->moGetName(AdminNode::ntKey), QStringLiteral("TruelineNode"));
    EXPECT_TRUE(node->moGetName(AdminNode::ntFullName).startsWith(QStringLiteral("Consistency Check - ")));
    // From here on host is this widget and hides the fixture's member of that name, which was used
    // above to find the export.
    QWidget host;
    QObject doc;
    ASSERT_NE(node->mhCreateWindow(host, 600, 400, doc), nullptr);
    // The second call must reuse the view of the first, so host ends up with one view and not two.
    ASSERT_NE(node->mhCreateWindow(host, 600, 400, doc), nullptr);
    EXPECT_EQ(host.findChildren<TruelineView *>(Qt::FindDirectChildrenOnly).size(), 1);
    node->mlRelease();
}

TEST_F(Trueline, TheServerNodeOpensTheCheckOverItsVaults)
{
    useModule(QStringLiteral("Trueline"));
    alertpane::ScriptedScope prompter;
    ServerNode *server = loopbackWithVaults(*prompter);
    ASSERT_TRUE(server);
    AdminNode *node = asNode(server);
    // Kept for its address: the same pointer afterwards shows that the tree did not build its
    // vault nodes anew.
    AdminNode *vaultBefore = hs::serverNodeInterface(node)->mpoFindVault(kVault);
    ASSERT_NE(vaultBefore, nullptr);
    // Drops the records of the first login, so any record found below would come from opening the
    // check.
    prompter->clearRecords();
    AdminNode *created = nullptr;
    // The new node comes back through created with a reference that the test releases at the end.
    EXPECT_EQ(node->meOnMenuCmd(nullptr, 5, &created), AdminNode::cmcOpened);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->moGetName(AdminNode::ntKey), QStringLiteral("TruelineNode"));
    EXPECT_TRUE(prompter->records().isEmpty()) << "the server's login is reused silently";
    EXPECT_EQ(hs::serverNodeInterface(node)->mpoFindVault(kVault), vaultBefore) << "the tree's vaults stay";
    QWidget host;
    QObject doc;
    QWidget *view = created->mhCreateWindow(host, 600, 400, doc);
    ASSERT_NE(view, nullptr);
    auto *combo = findControlAs<QComboBox>(view, idVaults);
    // findText gives -1 for a name that is not in the list, so the vault known to the server node
    // is offered here.
    EXPECT_NE(combo->findText(kVault), -1);
    created->mlRelease();
}
