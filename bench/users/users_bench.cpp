// Over a vault of 100,000 users: expands the Users node (its children read
// through the data layer and made), opens the users view (rows read, the
// list filled and sorted), sorts the open view by a column and filters it by
// a text, and in the same run times the command-line tools on the same data:
// sqlite3 reading the users table ("SELECT * FROM users") and grep -i over
// the 100,000 row texts, each timed without its start (our code runs in
// this process and starts nothing). The aims: the view within 3x of sqlite3, the filter
// within 2x of grep; expanding and sorting, like every interactive step,
// under 1 s. Each round runs each tool in turn with the code set against it.

#include "modules/users/nodes.h"
#include "modules/users/usersview.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/iconiceditbox.h"
#include "shared/ui/vlistctrl.h"

#include "platform/hresult_codes.h"

#include "bench/benchsupport.h"
#include "bench/benchvault.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>

namespace {

constexpr int kUsers = 100000;
const QString kText = QStringLiteral("number 31415");

struct World
{
    QTemporaryDir dir;
    RefPtr<VaultInfo> vault;
    bool ready = false;

    World() : vault(benchsupport::openBenchVault(dir.path()))
    {
        if (!vault)
            return;
        Lst<SpUmUser *> list;
        for (int i = 0; i < kUsers; ++i) {
            auto *u = new SpUmUser(0, QStringLiteral("user%1").arg(i), QStringLiteral("User Number %1").arg(i),
                                   QStringLiteral("UN"), SpStr(), Lst<unsigned>(),
                                   QStringLiteral("user%1@bench.example").arg(i));
            u->AddRef();
            u->mvSetModifiedFlag(SpUmObj::New);
            list.AddTail(u);
        }
        const HRESULT hr = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhSaveUsers(2, SpStr(), list);
        while (!list.IsEmpty())
            list.RemoveHead()->Release();
        ready = hr == S_OK;
    }
    QString databaseFile() const { return benchsupport::benchDatabaseFile(dir.path()); }
};

World &world()
{
    static World w;
    return w;
}

// sqlite3's work alone: the same program started on the same file with a
// query that opens the database and reads its schema but no row is taken
// from its time (benchsupport::timeToolWork), as our view reads through a
// vault already open.
void BM_Sqlite3Users(benchmark::State &state)
{
    World &w = world();
    if (!w.ready) {
        state.SkipWithError("cannot create the vault");
        return;
    }
    benchsupport::runToolWork(state, QStringLiteral("sqlite3"),
                              {{w.databaseFile(), QStringLiteral("SELECT * FROM users")}, {}},
                              {{w.databaseFile(), QStringLiteral("SELECT * FROM users LIMIT 0")}, {}});
}
BENCHMARK(BM_Sqlite3Users)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Opens the view: the list node's rows, the window with its list filled and
// sorted by name.
void BM_OpenUsersView(benchmark::State &state)
{
    World &w = world();
    if (!w.ready) {
        state.SkipWithError("cannot create the vault");
        return;
    }
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto *node = new AdminNodeUsers;
        node->mlAddRef();
        node->mbInit(w.vault.get(), false);
        auto *view = static_cast<UsersViewDlg *>(node->mpoGetViewNode());
        state.counters["rows_s"] = benchsupport::secondsSince(start);
        QWidget frame;
        QObject doc;
        view->mhCreateWindow(frame, 800, 600, doc);
        state.SetIterationTime(benchsupport::secondsSince(start));
        if (view->mpoGetWindow()->list()->itemCount() != kUsers + 1)
            state.SkipWithError("the view does not show every user");
        view->mlRelease();
        node->mlRelease();
    }
}
BENCHMARK(BM_OpenUsersView)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Expands the Users node: the node lists its children, one node made per
// user, as the tree asks when the node is double-clicked (the tree's own
// part, sorting and inserting the items, is bench_scale's).
void BM_ExpandUsersNode(benchmark::State &state)
{
    World &w = world();
    if (!w.ready) {
        state.SkipWithError("cannot create the vault");
        return;
    }
    auto *node = new AdminNodeUsers;
    node->mlAddRef();
    node->mbInit(w.vault.get(), false);
    benchsupport::timeChildren(state, node, kUsers + 1, "the node does not list every user");
    node->mlRelease();
}
BENCHMARK(BM_ExpandUsersNode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Sorts the open view by the full name, then back by the login, as two
// clicks on the column headers do.
void BM_SortUsersView(benchmark::State &state)
{
    World &w = world();
    if (!w.ready) {
        state.SkipWithError("cannot create the vault");
        return;
    }
    benchsupport::OpenedUsersView opened(w.vault.get(), false);
    auto *list = opened.view->mpoGetWindow()->list();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        list->mvSortByColumn(2);
        const int byName = list->sortColumn();
        list->mvSortByColumn(1);
        state.SetIterationTime(benchsupport::secondsSince(start) / 2);
        if (byName != 2 || list->sortColumn() != 1) {
            state.SkipWithError("the view did not sort by the column");
            break;
        }
    }
}
BENCHMARK(BM_SortUsersView)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// grep's work alone over the same row texts as the filter (name and full
// name, one row a line): grep started over the rows less grep started the
// same way over an empty file (benchsupport::timeToolWork). The rows are
// named kGrepPasses times in one start, so that grep's few milliseconds of
// work stand above the noise of a start.
constexpr int kGrepPasses = 50;

void BM_GrepRows(benchmark::State &state)
{
    static QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("rows.txt"));
    const QString empty = scratch.filePath(QStringLiteral("empty.txt"));
    if (!QFile::exists(path)) {
        QFile rows(path);
        QFile none(empty);
        if (!rows.open(QIODevice::WriteOnly) || !none.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the rows");
            return;
        }
        for (int i = 0; i < kUsers; ++i)
            rows.write(QStringLiteral("user%1\tUser Number %1\n").arg(i).toUtf8());
    }
    QStringList work = {QStringLiteral("-i"), QStringLiteral("-h"), kText};
    QStringList idle = work;
    for (int i = 0; i < kGrepPasses; ++i) {
        work.append(path);
        idle.append(empty);
    }
    benchsupport::runToolWork(state, QStringLiteral("grep"), {work, {}}, {idle, {}, 1}, kGrepPasses, 3);
}
BENCHMARK(BM_GrepRows)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Filters the open view by a text (quick-search box), then clears it.
void BM_FilterUsersView(benchmark::State &state)
{
    World &w = world();
    if (!w.ready) {
        state.SkipWithError("cannot create the vault");
        return;
    }
    benchsupport::OpenedUsersView opened(w.vault.get(), false);
    UsersViewDlg *view = opened.view;
    CIconicEditBox *box = view->mpoGetWindow()->searchBox();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        box->setText(kText);
        state.SetIterationTime(benchsupport::secondsSince(start));
        if (view->mpoGetWindow()->list()->itemCount() != 1) {
            state.SkipWithError("the filter does not find the one user");
            break;
        }
        box->setText(QString());
    }
}
BENCHMARK(BM_FilterUsersView)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    alertpane::prompter().setUnattended();
    // Each round runs each program in turn with the view it is set against.
    return benchsupport::runAlternating(argc, argv,
                                        {{"BM_Sqlite3Users", "BM_OpenUsersView", 3.0},
                                         {"BM_Sqlite3Users", "BM_ExpandUsersNode", 0},
                                         {"BM_Sqlite3Users", "BM_SortUsersView", 0},
                                         {"BM_GrepRows", "BM_FilterUsersView", 2.0}});
}
