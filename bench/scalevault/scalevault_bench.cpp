// A vault seeded through the data layer at scale, once in a SQLite database
// and once on PostgreSQL (a private server on loopback started here, or the
// one QUERION_BENCH_PG names): 100,000 users, 10,000 groups (one user a
// member of 200 of them), 10,000 variables, a card list of 100,000 values,
// 10,000 cards, 1,000 workflows of 50 states and 1,000 tasks with a queued
// run each. The real modules are timed over each, offscreen:
// - the Groups node expanded, the groups view opened, sorted by a column and
//   filtered by a text;
// - the Variables node expanded and the variables list its Open command
//   shows;
// - the page of the card list opened (100,000 values listed, drawn once);
// - the card editor's Open Card dialog listing the cards, and one card of
//   200 controls opened in the editor's window;
// - the Workflows node expanded and one workflow opened in the editor;
// - the task root node expanded and the task list opened;
// - one user's properties dialog opened as its node opens it, and its
//   Groups page.
// Every vault step runs on both backends ("/sqlite" and "/postgres" after its
// name). Besides, a local log of 1,000,000 records is opened through its
// node, sorted by its code and type columns and by its description (every
// text differs), and searched with Find Next.
// The anchors: the database's own client reading the same rows (sqlite3 or
// psql), grep -i over the group names, cat reading the log. The aim of every
// step is the one of an interactive step, under 1 s; the table shows the
// ratios for information. Each round runs each tool in turn with the code set
// against it; the peak memory is printed at the end.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/design/carddlg.h"
#include "cards/design/formview.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"

#include "modules/definitions/fieldsmith/varnodes.h"
#include "modules/definitions/picklore/cardlistdlg.h"
#include "modules/definitions/picklore/listnodes.h"
#include "modules/maintenance/journex/logfilesrcimp.h"
#include "modules/maintenance/journex/lognode.h"
#include "modules/maintenance/journex/logview.h"
#include "modules/tasks/nodes.h"
#include "modules/tasks/tasklist.h"
#include "modules/users/nodes.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/usersview.h"
#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/editor/wfnodes.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/querion/sptasks.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spvariables.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/vlg.h"
#include "shared/ui/iconiceditbox.h"
#include "shared/ui/vlistctrl.h"

#include "platform/hresult_codes.h"

#include "bench/benchsupport.h"
#include "bench/benchvault.h"

#include <benchmark/benchmark.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <cstdio>

#include <sys/resource.h>

namespace {

constexpr int kGroups = 10000;
constexpr int kVariables = 10000;
constexpr int kListValues = 100000;
constexpr int kCards = 10000;
constexpr int kUsers = 100000;
// The user whose properties open, "user0", is a member of the first
// kMemberships groups.
constexpr int kMemberships = 200;
constexpr int kTasks = 1000;
constexpr int kWorkflows = 1000;
constexpr int kWorkflowStates = 50;
// The workflow opened: "Workflow 0000", its states in a chain, each
// leading to the next and back.
const QString kOpenedWorkflow = QStringLiteral("Workflow 0000");
// The card opened: "Card 00000", of 100 texts and 100 edit boxes; every
// other card has two of each.
constexpr int kOpenedCardControls = 200;
// One group name matches: "group3141" (the names run from group0 to group9999).
const QString kGroupText = QStringLiteral("GROUP3141");

enum class Backend { Sqlite, Postgres };

// The vault: logged in as Admin (id 2) with two data-layer managers, as the
// program logs in, and seeded through the data layer.
struct World
{
    QTemporaryDir dir;
    Backend backend;
    QString server;
    QString database = QStringLiteral("bench");
    RefPtr<VaultInfo> vault;
    bool ready = false;

    explicit World(Backend b)
        : backend(b)
        , server(b == Backend::Sqlite ? QStringLiteral("localhost") : benchsupport::benchPgServer())
    {
        if (server.isEmpty())
            return;
        vault = benchsupport::openBenchVault(dir.path(), server, database);
        if (!vault)
            return;
        const auto start = std::chrono::steady_clock::now();
        ready = benchsupport::seedUsers(vault.get(), kUsers) && seedGroups() && seedVariables() && seedCardList()
            && seedCards() && seedWorkflows() && seedTasks();
        std::fprintf(stderr, "seeded the %s vault in %.1f s\n", backend == Backend::Sqlite ? "SQLite" : "PostgreSQL",
                     benchsupport::secondsSince(start));
    }

    bool seedGroups()
    {
        auto *users = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
        long member = 0;
        if (vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>()->mhGetUserID(QStringLiteral("user0"), member) != S_OK
            || member <= 0) {
            std::fprintf(stderr, "the user user0 is not in the vault\n");
            return false;
        }
        Lst<SpUmUserGroup *> list;
        for (int i = 0; i < kGroups; ++i) {
            auto *g = new SpUmUserGroup(0, QStringLiteral("group%1").arg(i), Lst<unsigned>(),
                                        QStringLiteral("Group number %1").arg(i), false);
            g->AddRef();
            if (i < kMemberships)
                g->mvAddMember(member, QStringLiteral("user0"), QStringLiteral("User Number 0"),
                               QStringLiteral("user0@bench.example"));
            g->mvSetModifiedFlag(SpUmObj::New);
            list.AddTail(g);
        }
        const HRESULT hr = users->mhSaveGroups(2, list);
        while (!list.IsEmpty())
            list.RemoveHead()->Release();
        if (hr != S_OK)
            std::fprintf(stderr, "seeding the groups failed: 0x%08x\n", unsigned(hr));
        return hr == S_OK;
    }

    bool seedVariables()
    {
        Lst<VarDefData *> defs;
        for (int i = 0; i < kVariables; ++i) {
            auto *def = new VarDefData;
            def->moName = QStringLiteral("Variable %1").arg(i);
            def->mlType = 1 + i % 5;
            defs.AddTail(def);
        }
        const HRESULT hr = vault->mpoGetSpMgr(1)->mpoGetSp<SpUpdateVariableDefinition>()->mhUpdateVariables(
            2, defs, Lst<long>(), nullptr);
        for (VarDefData *def : defs)
            delete def;
        if (hr != S_OK)
            std::fprintf(stderr, "seeding the variables failed: 0x%08x\n", unsigned(hr));
        return hr == S_OK;
    }

    // One "Text" card list of 100,000 values.
    bool seedCardList()
    {
        auto *lists = vault->mpoGetSpMgr(1)->mpoGetSp<SpPicklore>();
        cardList.moName = QStringLiteral("Part numbers");
        cardList.mlType = 1;
        std::vector<SpPicklore::CardListRow> rows;
        rows.reserve(kListValues);
        for (int i = 0; i < kListValues; ++i)
            rows.push_back({QStringLiteral("PN-%1").arg(i, 6, 10, QLatin1Char('0')), SpStr()});
        HRESULT hr = lists->mhAddList(cardList, 2, false);
        if (hr == S_OK)
            hr = lists->mhSetRows(cardList.mlID, rows, 2);
        if (hr != S_OK)
            std::fprintf(stderr, "seeding the card list failed: 0x%08x\n", unsigned(hr));
        return hr == S_OK;
    }

    SpPicklore::CardList cardList;

    // kWorkflows workflows of kWorkflowStates states each, saved as the
    // workflow editor saves a new workflow, each state leading to the next
    // and back (98 transitions), all rights of Admin on each.
    bool seedWorkflows()
    {
        for (int w = 0; w < kWorkflows; ++w) {
            RefPtr<WorkflowGraph> graph(new WorkflowGraph(vault.get()));
            std::vector<WorkflowObjectState *> states;
            for (int i = 0; i < kWorkflowStates; ++i) {
                RefPtr<WorkflowObjectState> state(new WorkflowObjectState(graph));
                state->mvSetName(QStringLiteral("State %1").arg(i));
                state->mvSetPosition((i % 10) * 250, (i / 10) * 150);
                graph->mvAddObject(state);
                state->mvGrantAllRights(2, true);
                states.push_back(state.get());
            }
            for (int i = 0; i + 1 < kWorkflowStates; ++i)
                for (const auto &[from, to] : {std::pair(i, i + 1), std::pair(i + 1, i)}) {
                    RefPtr<WorkflowObjectTransition> t(
                        new WorkflowObjectTransition(graph, states[size_t(from)], states[size_t(to)]));
                    t->mvSetName(QStringLiteral("To %1").arg(to));
                    graph->mvAddObject(t);
                    t->mvGrantAllRights(2, true);
                }
            states.front()->mvMakeInitialState();
            const QString name = QStringLiteral("Workflow %1").arg(w, 4, 10, QLatin1Char('0'));
            const HRESULT hr = graph->mhSaveToDatabase(name, vault.get(), true, false);
            graph->mvClear();
            if (hr != S_OK) {
                std::fprintf(stderr, "seeding workflow %d failed: 0x%08x\n", w, unsigned(hr));
                return false;
            }
        }
        return true;
    }

    // kTasks tasks saved as the task wizard's Finish saves them, each with
    // one instance queued as a start from a client does, so that the task
    // list has a row per task.
    bool seedTasks()
    {
        auto *tasks = vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>();
        for (int i = 0; i < kTasks; ++i) {
            TaskInfo task;
            task.moName = QStringLiteral("Task %1").arg(i, 4, 10, QLatin1Char('0'));
            task.moComment = QStringLiteral("Converts the files of batch %1").arg(i);
            HRESULT hr = tasks->mhUpdateTask(task, 2);
            if (hr == S_OK) {
                TaskInstanceEx instance;
                instance.mlTaskID = task.mlTaskID;
                instance.moInstanceText = QStringLiteral("Batch %1").arg(i);
                hr = tasks->mhQueueTaskInstance(instance, 2, QStringLiteral("Admin"), QStringLiteral("BENCH"));
            }
            if (hr != S_OK) {
                std::fprintf(stderr, "seeding task %d failed: 0x%08x\n", i, unsigned(hr));
                return false;
            }
        }
        return true;
    }

    // The card editor's login on this vault (its Db over the vault's first
    // data-layer manager), made the editor's current one: the card store
    // saves and loads through it.
    RefPtr<Db> cardDb;
    void useCardDb()
    {
        if (!cardDb) {
            cardDb = RefPtr<Db>(new Db);
            cardDb->mvAttach(vault->mpoGetSpMgr(0), vault->m_vaultName, QStringLiteral("Admin"), 2);
        }
        gAppState().db = cardDb;
        gAppState().vaultName = vault->m_vaultName;
    }

    // kCards file cards in the root folder, each saved as the editor's Save
    // does (the card store's own save); the first of 200 controls.
    long openedCardId = 0;
    bool seedCards()
    {
        useCardDb();
        for (int i = 0; i < kCards; ++i) {
            const QString name = QStringLiteral("Card %1").arg(i, 5, 10, QLatin1Char('0'));
            CFormwrightDoc doc;
            doc.mbInitNewCard(name, CardType_File);
            const int pairs = i == 0 ? kOpenedCardControls / 2 : 2;
            for (int c = 0; c < pairs; ++c) {
                const int x = 10 + (c % 4) * 220, y = 10 + (c / 4) * 26;
                const hs::Rect label(x, y, x + 80, y + 22);
                doc.mpoCreateCtrl(kCtrlText, &label)->moText = QStringLiteral("Field %1").arg(c);
                const hs::Rect box(x + 90, y, x + 210, y + 22);
                CardCtrl *edit = doc.mpoCreateCtrl(kCtrlEdit, &box);
                edit->mvSetVariable(QStringLiteral("Variable %1").arg(c % 50), 1 + (c % 50) % 5);
            }
            if (!doc.mbSaveCard(name, CardType_File, {QStringLiteral("dwg")}, ProjectID(1))) {
                std::fprintf(stderr, "seeding card %d failed\n", i);
                return false;
            }
            if (i == 0)
                openedCardId = doc.moCard().mlGetCardID();
        }
        return openedCardId > 0;
    }

    // The database's own client reading `sql` (sqlite3 on the vault's file,
    // psql on its database), timed each iteration.
    void runClient(benchmark::State &state, const QString &sql) const
    {
        if (backend == Backend::Sqlite)
            benchsupport::runTool(state, QStringLiteral("sqlite3"), {benchsupport::benchDatabaseFile(dir.path()), sql});
        else
            benchsupport::runPsql(state, server, database, sql);
    }
};

World &world(Backend backend)
{
    static World sqlite(Backend::Sqlite);
    if (backend == Backend::Sqlite)
        return sqlite;
    static World postgres(Backend::Postgres);
    return postgres;
}

// The backend's vault, or null with the benchmark skipped when it could not
// be made and seeded.
World *ready(benchmark::State &state, Backend backend)
{
    World &w = world(backend);
    if (w.ready)
        return &w;
    state.SkipWithError(w.server.isEmpty() ? "no PostgreSQL server" : "cannot seed the vault");
    return nullptr;
}

// Registers a benchmark for each backend: NAME/sqlite and NAME/postgres.
#define SCALE_BENCHMARK(fn, iterations)                                                                                \
    BENCHMARK_CAPTURE(fn, sqlite, Backend::Sqlite)                                                                     \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->Iterations(iterations)                                                                                       \
        ->UseManualTime();                                                                                             \
    BENCHMARK_CAPTURE(fn, postgres, Backend::Postgres)                                                                 \
        ->Unit(benchmark::kMillisecond)                                                                                \
        ->Iterations(iterations)                                                                                       \
        ->UseManualTime()

// --- Groups --------------------------------------------------------------------

void BM_ClientReadsGroups(benchmark::State &state, Backend backend)
{
    if (World *w = ready(state, backend))
        w->runClient(state, QStringLiteral("SELECT * FROM groups_"));
}
SCALE_BENCHMARK(BM_ClientReadsGroups, 3);

// Expands the Groups node: the node lists its children, one node made per
// group, as the tree asks when the node is double-clicked (the tree's own
// part, sorting and inserting the items, is bench_scale's).
void BM_ExpandGroupsNode(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    auto *node = new AdminNodeUsers;
    node->mlAddRef();
    node->mbInit(w->vault.get(), true);
    benchsupport::timeChildren(state, node, kGroups, "the node does not list every group");
    node->mlRelease();
}
SCALE_BENCHMARK(BM_ExpandGroupsNode, 3);

// Opens the groups view: the list node's rows, the window with its list
// filled and sorted by name.
void BM_OpenGroupsView(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto *node = new AdminNodeUsers;
        node->mlAddRef();
        node->mbInit(w->vault.get(), true);
        auto *view = static_cast<UsersViewDlg *>(node->mpoGetViewNode());
        QWidget frame;
        QObject doc;
        view->mhCreateWindow(frame, 800, 600, doc);
        state.SetIterationTime(benchsupport::secondsSince(start));
        if (view->mpoGetWindow()->list()->itemCount() < kGroups)
            state.SkipWithError("the view does not show every group");
        view->mlRelease();
        node->mlRelease();
    }
}
SCALE_BENCHMARK(BM_OpenGroupsView, 3);

// Sorts the open view by the description, then back by the name, as two
// clicks on the column headers do (the list numbers its sort columns from 1).
void BM_SortGroupsView(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    benchsupport::OpenedUsersView open(w->vault.get(), true);
    VListCtrl *list = open.view->mpoGetWindow()->list();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        list->mvSortByColumn(3);
        const int byDescription = list->sortColumn();
        list->mvSortByColumn(1);
        state.SetIterationTime(benchsupport::secondsSince(start) / 2);
        if (byDescription != 3 || list->sortColumn() != 1) {
            state.SkipWithError("the view did not sort by the column");
            break;
        }
    }
}
SCALE_BENCHMARK(BM_SortGroupsView, 5);

// grep over the same texts the filter looks at (the group names, one a line).
void BM_GrepGroupNames(benchmark::State &state)
{
    static QTemporaryDir scratch;
    const QString path = scratch.filePath(QStringLiteral("names.txt"));
    if (!QFile::exists(path)) {
        QFile rows(path);
        if (!rows.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the names");
            return;
        }
        for (int i = 0; i < kGroups; ++i)
            rows.write(QStringLiteral("group%1\n").arg(i).toUtf8());
    }
    benchsupport::runTool(state, QStringLiteral("grep"), {QStringLiteral("-i"), kGroupText, path});
}
BENCHMARK(BM_GrepGroupNames)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// Filters the open view by a text (quick-search box), then clears it.
void BM_FilterGroupsView(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    benchsupport::OpenedUsersView open(w->vault.get(), true);
    CIconicEditBox *box = open.view->mpoGetWindow()->searchBox();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        box->setText(kGroupText);
        state.SetIterationTime(benchsupport::secondsSince(start));
        if (open.view->mpoGetWindow()->list()->itemCount() != 1) {
            state.SkipWithError("the filter does not find the one group");
            break;
        }
        box->setText(QString());
    }
}
SCALE_BENCHMARK(BM_FilterGroupsView, 5);

// --- Variables -----------------------------------------------------------------

void BM_ClientReadsVariables(benchmark::State &state, Backend backend)
{
    if (World *w = ready(state, backend))
        w->runClient(state, QStringLiteral("SELECT * FROM variables"));
}
SCALE_BENCHMARK(BM_ClientReadsVariables, 3);

// Expands the Variables node: one node made per variable.
void BM_ExpandVariablesNode(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    auto *node = new VariableNode(w->vault.get());
    node->mlAddRef();
    benchsupport::timeChildren(state, node, kVariables, "the node does not list every variable");
    node->mlRelease();
}
SCALE_BENCHMARK(BM_ExpandVariablesNode, 3);

// Opens the Variables node as its Open command does: the list of variables
// read and filled, shown and drawn once, then closed (the prompter ends the
// modal run once the window has been drawn).
void BM_OpenVariablesList(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    auto *node = new VariableNode(w->vault.get());
    node->mlAddRef();
    QWidget window;
    for (auto _ : state) {
        alertpane::ScriptedScope scripted;
        int shown = -1;
        scripted->pushModalAnswer(QDialog::Rejected, [&shown](QDialog &dialog) {
            dialog.show();
            QApplication::processEvents();
            const auto *list = dialog.findChild<QListWidget *>();
            shown = list ? list->count() : -1;
        });
        const auto start = std::chrono::steady_clock::now();
        node->meOnStdCmd(AdminNode::scOpen, &window);
        state.SetIterationTime(benchsupport::secondsSince(start));
        if (shown < kVariables) {
            state.SkipWithError("the list does not show every variable");
            break;
        }
    }
    node->mlRelease();
}
SCALE_BENCHMARK(BM_OpenVariablesList, 3);

// --- Card list -------------------------------------------------------------------

void BM_ClientReadsCardListRows(benchmark::State &state, Backend backend)
{
    if (World *w = ready(state, backend))
        w->runClient(state, QStringLiteral("SELECT * FROM card_list_rows"));
}
SCALE_BENCHMARK(BM_ClientReadsCardListRows, 3);

// Opens the page of the card list of 100,000 values in a shown frame, as
// selecting its node does: the list and its rows read, the values box and
// the grid filled, the page drawn once.
void BM_OpenCardListPage(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    for (auto _ : state) {
        QWidget frame;
        frame.resize(800, 600);
        frame.show();
        QObject doc;
        const auto start = std::chrono::steady_clock::now();
        auto *node = new CardListNode(w->vault.get(), w->cardList);
        node->mlAddRef();
        node->mhCreateWindow(frame, 800, 600, doc);
        QApplication::processEvents();
        state.SetIterationTime(benchsupport::secondsSince(start));
        picklore::CardListDlg *page = node->mpoGetPage();
        const auto *values = page ? page->findChild<QPlainTextEdit *>() : nullptr;
        if (!values || values->blockCount() < kListValues || page->moGetGrid().miCount() < kListValues)
            state.SkipWithError("the page does not show every value");
        delete page;
        node->mlRelease();
    }
}
SCALE_BENCHMARK(BM_OpenCardListPage, 3);

// --- Cards -------------------------------------------------------------------------

void BM_ClientReadsCards(benchmark::State &state, Backend backend)
{
    if (World *w = ready(state, backend))
        w->runClient(state, QStringLiteral("SELECT * FROM cards"));
}
SCALE_BENCHMARK(BM_ClientReadsCards, 3);

// The card editor's Open Card dialog as its Open command shows it: made,
// its controls filled (the folders and the vault's file cards of every
// folder listed), shown and drawn once.
void BM_OpenCardDialog(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    w->useCardDb();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CardDlg dialog(true, 2, w->vault->mpoGetSpMgr(0), w->vault->m_vaultName);
        dialog.OnInitDialog();
        dialog.show();
        QApplication::processEvents();
        state.SetIterationTime(benchsupport::secondsSince(start));
        if (dialog.miRowCount() < kCards) {
            state.SkipWithError("the dialog does not list every card");
            break;
        }
    }
}
SCALE_BENCHMARK(BM_OpenCardDialog, 3);

// The rows of the opened card's controls read by the database's client.
void BM_ClientReadsCardControls(benchmark::State &state, Backend backend)
{
    if (World *w = ready(state, backend))
        w->runClient(state, QStringLiteral("SELECT * FROM card_controls WHERE card_id = %1").arg(w->openedCardId));
}
SCALE_BENCHMARK(BM_ClientReadsCardControls, 3);

// Opens one card of 200 controls in the card editor's main window as its
// Open command does (the card loaded through the card store, its window
// added, the first update and paint), then closes the window.
void BM_OpenCard(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    w->useCardDb();
    CFormwrightApp app;
    CMainFrame frame(&app);
    if (!frame.mbCreate()) {
        state.SkipWithError("the editor's window cannot be made");
        return;
    }
    frame.resize(1280, 900);
    frame.show();
    QApplication::processEvents();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto doc = std::make_unique<CardDesignDoc>();
        if (!doc->mbLoadCard(gpoGetDb(), w->openedCardId)) {
            state.SkipWithError("the card does not load");
            break;
        }
        CChildFrame *card = frame.mpoAddCardFrame(doc.release());
        card->mvInitialUpdate();
        card->show();
        QApplication::processEvents();
        state.SetIterationTime(benchsupport::secondsSince(start));
        const int controls = card->mpoGetDocument()->miCountControls();
        card->mpoGetDocument()->SetModifiedFlag(false);
        card->close();
        QApplication::processEvents();
        if (controls != kOpenedCardControls || !frame.moCardFrames().isEmpty()) {
            state.SkipWithError("the card opened without all its controls, or its window stayed");
            break;
        }
    }
}
SCALE_BENCHMARK(BM_OpenCard, 3);

// --- Workflows -----------------------------------------------------------------------

void BM_ClientReadsWorkflows(benchmark::State &state, Backend backend)
{
    if (World *w = ready(state, backend))
        w->runClient(state, QStringLiteral("SELECT * FROM workflows"));
}
SCALE_BENCHMARK(BM_ClientReadsWorkflows, 3);

// Expands the Workflows node: the node made (it reads the vault's
// workflows, one node each) and its children listed as the tree asks.
void BM_ExpandWorkflowsNode(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto *root = new WorkflowRootNode(w->vault.get());
        root->mlAddRef();
        QList<AdminNode *> children;
        root->mvGetChildren(children);
        state.SetIterationTime(benchsupport::secondsSince(start));
        const qsizetype count = children.size();
        for (AdminNode *child : children)
            child->mlRelease();
        root->mlRelease();
        if (count < kWorkflows) {
            state.SkipWithError("the node does not list every workflow");
            break;
        }
    }
}
SCALE_BENCHMARK(BM_ExpandWorkflowsNode, 3);

// The opened workflow's states and transitions read by the database's client.
void BM_ClientReadsWorkflowStates(benchmark::State &state, Backend backend)
{
    if (World *w = ready(state, backend))
        w->runClient(state,
                     QStringLiteral("SELECT * FROM states s JOIN workflows w ON w.id = s.workflow_id WHERE "
                                    "w.name = '%1'; SELECT * FROM transitions t JOIN workflows w ON w.id = "
                                    "t.workflow_id WHERE w.name = '%1'")
                         .arg(kOpenedWorkflow));
}
SCALE_BENCHMARK(BM_ClientReadsWorkflowStates, 3);

// Opens one workflow of 50 states as a double-click on its node does: the
// workflow loaded into its document node, the editor made in a shown frame
// and drawn once; then the editor is closed.
void BM_OpenWorkflowEditor(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    auto *root = new WorkflowRootNode(w->vault.get());
    root->mlAddRef();
    QList<AdminNode *> children;
    root->mvGetChildren(children);
    WorkflowNode *node = nullptr;
    for (AdminNode *child : std::as_const(children))
        if (auto *candidate = dynamic_cast<WorkflowNode *>(child);
            candidate && candidate->moGetWorkflowName() == kOpenedWorkflow)
            node = candidate;
    for (auto _ : state) {
        if (!node) {
            state.SkipWithError("the workflow is not listed");
            break;
        }
        QWidget frame;
        frame.resize(1280, 900);
        frame.show();
        QObject doc;
        const auto start = std::chrono::steady_clock::now();
        auto *view = static_cast<WorkflowDocNode *>(node->mpoGetViewNode());
        QWidget *editor = view ? view->mhCreateWindow(frame, 1280, 900, doc) : nullptr;
        if (editor)
            editor->show();
        QApplication::processEvents();
        state.SetIterationTime(benchsupport::secondsSince(start));
        const size_t objects = view ? view->mpoGetGraph()->moGetObjects().size() : 0;
        delete editor;
        if (view)
            view->mlRelease();
        if (objects < size_t(kWorkflowStates)) {
            state.SkipWithError("the editor does not show the workflow's states");
            break;
        }
    }
    for (AdminNode *child : children)
        child->mlRelease();
    root->mlRelease();
}
SCALE_BENCHMARK(BM_OpenWorkflowEditor, 3);

// --- Tasks -------------------------------------------------------------------------

void BM_ClientReadsTasks(benchmark::State &state, Backend backend)
{
    if (World *w = ready(state, backend))
        w->runClient(state, QStringLiteral("SELECT * FROM tasks"));
}
SCALE_BENCHMARK(BM_ClientReadsTasks, 3);

// Expands the task root node: the Task List node and one node per task.
void BM_ExpandTasksNode(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    auto *node = new TaskRootNode(w->vault.get());
    node->mlAddRef();
    benchsupport::timeChildren(state, node, kTasks + 1, "the node does not list every task");
    node->mlRelease();
}
SCALE_BENCHMARK(BM_ExpandTasksNode, 3);

void BM_ClientReadsTaskInstances(benchmark::State &state, Backend backend)
{
    if (World *w = ready(state, backend))
        w->runClient(state, QStringLiteral("SELECT * FROM task_instances"));
}
SCALE_BENCHMARK(BM_ClientReadsTaskInstances, 3);

// Opens the Task List node's view in a shown frame: the instances read and
// the lists filled, drawn once.
void BM_OpenTaskList(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    auto *root = new TaskRootNode(w->vault.get());
    root->mlAddRef();
    for (auto _ : state) {
        QWidget frame;
        frame.resize(1000, 700);
        frame.show();
        QObject doc;
        const auto start = std::chrono::steady_clock::now();
        auto *node = new TaskListNode(w->vault.get(), root->mpoGetTasks());
        node->mlAddRef();
        node->mhCreateWindow(frame, 1000, 700, doc);
        QApplication::processEvents();
        state.SetIterationTime(benchsupport::secondsSince(start));
        choreling::TaskListDlg *window = node->mpoGetWindow();
        const int rows = window ? window->mpoList(true)->itemCount() : 0;
        node->mlRelease();
        if (rows < kTasks) {
            state.SkipWithError("the task list does not show every queued task");
            break;
        }
    }
    root->mlRelease();
}
SCALE_BENCHMARK(BM_OpenTaskList, 3);

// --- One user's properties --------------------------------------------------------

void BM_ClientReadsUsers(benchmark::State &state, Backend backend)
{
    if (World *w = ready(state, backend))
        w->runClient(state, QStringLiteral("SELECT * FROM users"));
}
SCALE_BENCHMARK(BM_ClientReadsUsers, 3);

// The user "user0" as the expanded Users node lists it, held while alive.
struct UserZero
{
    AdminNodeUsers *users = new AdminNodeUsers;
    QList<AdminNode *> children;
    AdminNodeUser *node = nullptr;

    explicit UserZero(VaultInfo *vault)
    {
        users->mlAddRef();
        users->mbInit(vault, false);
        users->mvGetChildren(children);
        for (AdminNode *child : std::as_const(children))
            if (auto *user = dynamic_cast<AdminNodeUser *>(child); user && user->moGetLoginName() == u"user0")
                node = user;
    }
    ~UserZero()
    {
        for (AdminNode *child : std::as_const(children))
            child->mlRelease();
        users->mlRelease();
    }
    UserZero(const UserZero &) = delete;
    UserZero &operator=(const UserZero &) = delete;
};

// Opens the properties of "user0" as a double-click on its node does (the
// user read, the dialog made and filled, shown and drawn once); with
// `groupsPage`, then shows its Groups page (the user's 200 groups among the
// vault's 10,000 read, listed and drawn). Returns the seconds of the open
// and of the page switch, and the memberships the page lists.
struct UserDialogTimes
{
    double open = -1;
    double groupsPage = -1;
    qsizetype memberships = -1;
};
UserDialogTimes openUserDialog(AdminNodeUser *node, bool groupsPage)
{
    UserDialogTimes times;
    QWidget window;
    alertpane::ScriptedScope scripted;
    std::chrono::steady_clock::time_point start;
    scripted->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        dialog.show();
        QApplication::processEvents();
        times.open = benchsupport::secondsSince(start);
        auto *properties = dynamic_cast<UserPropDlg *>(&dialog);
        if (!groupsPage || !properties)
            return;
        const auto page = std::chrono::steady_clock::now();
        if (!properties->mbGoToDescriptor(1))
            return;
        QApplication::processEvents();
        times.groupsPage = benchsupport::secondsSince(page);
        times.memberships = properties->memberships().size();
    });
    start = std::chrono::steady_clock::now();
    node->meOnStdCmd(AdminNode::scOpen, &window);
    return times;
}

void BM_OpenUserDialog(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    UserZero user(w->vault.get());
    for (auto _ : state) {
        if (!user.node) {
            state.SkipWithError("the Users node does not list user0");
            break;
        }
        const UserDialogTimes times = openUserDialog(user.node, false);
        if (times.open < 0) {
            state.SkipWithError("the properties dialog did not open");
            break;
        }
        state.SetIterationTime(times.open);
    }
}
SCALE_BENCHMARK(BM_OpenUserDialog, 3);

void BM_UserDialogGroupsPage(benchmark::State &state, Backend backend)
{
    World *w = ready(state, backend);
    if (!w)
        return;
    UserZero user(w->vault.get());
    for (auto _ : state) {
        if (!user.node) {
            state.SkipWithError("the Users node does not list user0");
            break;
        }
        const UserDialogTimes times = openUserDialog(user.node, true);
        if (times.groupsPage < 0 || times.memberships != kMemberships) {
            state.SkipWithError("the Groups page does not list the user's groups");
            break;
        }
        state.SetIterationTime(times.groupsPage);
    }
}
SCALE_BENCHMARK(BM_UserDialogGroupsPage, 3);

// --- The local log -------------------------------------------------------------------

constexpr int kLogRecords = 1000000;
// Found in the last record only: the search runs through every row.
const QString kLogText = QStringLiteral("ENTRY NUMBER 999999.");

// A local log of 1,000,000 records as the log writer writes them (a failure
// every tenth), written once; its path, empty when it cannot be written.
QString logFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("scale.vlg"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly))
            return QString();
        QByteArray chunk;
        for (int i = 0; i < kLogRecords; ++i) {
            hs::vlg::RecordHeader h;
            h.time.wYear = 2026;
            h.time.wMonth = 6;
            h.time.wDay = WORD(1 + i % 28);
            h.time.wHour = WORD(i % 24);
            h.status = i % 10 == 0 ? E_ACCESSDENIED : S_OK;
            h.kind = i % 10 == 0 ? hs::vlg::kKindError : hs::vlg::kKindInformation;
            chunk += hs::vlg::encode(h, QStringLiteral("Helmstead"), QStringLiteral("VaultNode::mbLogIn"),
                                     QStringLiteral("Entry number %1.").arg(i));
            if (chunk.size() > (1 << 20)) {
                out.write(chunk);
                chunk.clear();
            }
        }
        return out.write(chunk) == chunk.size() ? file : QString();
    }();
    return path;
}

// The log view of the log, opened as its node opens it, in a shown frame.
struct OpenedLog
{
    QWidget frame;
    QObject doc;
    journex::LogFileNode *node = nullptr;
    journex::LogViewBase *view = nullptr;

    OpenedLog()
    {
        frame.resize(1000, 700);
        frame.show();
        RefPtr<LogFileSrcImp> source(new LogFileSrcImp(logFile()));
        node = new journex::LogFileNode(source.get());
        node->mlAddRef();
        view = dynamic_cast<journex::LogViewBase *>(node->mhCreateWindow(frame, 1000, 700, doc));
        QApplication::processEvents();
    }
    ~OpenedLog() { node->mlRelease(); }
    OpenedLog(const OpenedLog &) = delete;
    OpenedLog &operator=(const OpenedLog &) = delete;
    int rows() const { return view ? view->list()->itemCount() : -1; }
};

// The anchor: cat reading the log's file.
void BM_CatLog(benchmark::State &state)
{
    if (logFile().isEmpty()) {
        state.SkipWithError("cannot write the log");
        return;
    }
    benchsupport::runTool(state, QStringLiteral("cat"), {logFile()});
}
BENCHMARK(BM_CatLog)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Opens the log's node: the view made, the records read and listed, drawn
// once (bench_journex times the view's reload alone).
void BM_OpenLogView(benchmark::State &state)
{
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        OpenedLog log;
        state.SetIterationTime(benchsupport::secondsSince(start));
        if (log.rows() != kLogRecords) {
            state.SkipWithError("the view does not list every record");
            break;
        }
    }
}
BENCHMARK(BM_OpenLogView)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Sorts the open log by its third column and back by the first, as two
// clicks on the column headers do.
void BM_SortLogView(benchmark::State &state)
{
    OpenedLog log;
    if (log.rows() != kLogRecords) {
        state.SkipWithError("the view does not list every record");
        return;
    }
    VListCtrl *list = log.view->list();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        list->mvSortByColumn(3);
        const int byThird = list->sortColumn();
        list->mvSortByColumn(1);
        state.SetIterationTime(benchsupport::secondsSince(start) / 2);
        if (byThird != 3 || list->sortColumn() != 1) {
            state.SkipWithError("the view did not sort by the column");
            break;
        }
    }
}
BENCHMARK(BM_SortLogView)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Sorts the open log by its description, where every record's text differs
// and all share their first characters, as a click on its header does (the
// sort back by the first column is not timed).
void BM_SortLogViewByDescription(benchmark::State &state)
{
    OpenedLog log;
    if (log.rows() != kLogRecords) {
        state.SkipWithError("the view does not list every record");
        return;
    }
    VListCtrl *list = log.view->list();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        list->mvSortByColumn(4);
        state.SetIterationTime(benchsupport::secondsSince(start));
        const int byDescription = list->sortColumn();
        list->mvSortByColumn(1);
        if (byDescription != 4 || list->sortColumn() != 1) {
            state.SkipWithError("the view did not sort by the column");
            break;
        }
    }
}
BENCHMARK(BM_SortLogViewByDescription)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Find Next in the open log for a text only the last record holds, typed
// in the search box (the search runs through every row's texts).
void BM_FindInLogView(benchmark::State &state)
{
    OpenedLog log;
    auto *box = log.view ? findControlAs<QLineEdit>(log.view, journex::idSearchText) : nullptr;
    if (!box || log.rows() != kLogRecords) {
        state.SkipWithError("the view does not list every record");
        return;
    }
    box->setText(kLogText);
    VListCtrl *list = log.view->list();
    for (auto _ : state) {
        list->selectItem(0, false);
        box->setFocus();
        const auto start = std::chrono::steady_clock::now();
        log.view->mvOnFindNext();
        state.SetIterationTime(benchsupport::secondsSince(start));
        QList<int> selected;
        list->mbGetSelectedItems(selected);
        if (selected.size() != 1 || selected.first() != kLogRecords - 1) {
            state.SkipWithError("Find Next does not find the last record");
            break;
        }
    }
}
BENCHMARK(BM_FindInLogView)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Each step beside its anchor, on both backends.
std::vector<benchsupport::Pair> pairs()
{
    const std::vector<std::pair<std::string, std::string>> steps = {
        {"BM_ClientReadsGroups", "BM_ExpandGroupsNode"},
        {"BM_ClientReadsGroups", "BM_OpenGroupsView"},
        {"BM_ClientReadsGroups", "BM_SortGroupsView"},
        {"", "BM_FilterGroupsView"},
        {"BM_ClientReadsVariables", "BM_ExpandVariablesNode"},
        {"BM_ClientReadsVariables", "BM_OpenVariablesList"},
        {"BM_ClientReadsCardListRows", "BM_OpenCardListPage"},
        {"BM_ClientReadsCards", "BM_OpenCardDialog"},
        {"BM_ClientReadsCardControls", "BM_OpenCard"},
        {"BM_ClientReadsWorkflows", "BM_ExpandWorkflowsNode"},
        {"BM_ClientReadsWorkflowStates", "BM_OpenWorkflowEditor"},
        {"BM_ClientReadsTasks", "BM_ExpandTasksNode"},
        {"BM_ClientReadsTaskInstances", "BM_OpenTaskList"},
        {"BM_ClientReadsUsers", "BM_OpenUserDialog"},
        {"BM_ClientReadsUsers", "BM_UserDialogGroupsPage"},
    };
    std::vector<benchsupport::Pair> out = {{"BM_CatLog", "BM_OpenLogView", 0},
                                           {"BM_CatLog", "BM_SortLogView", 0},
                                           {"BM_CatLog", "BM_SortLogViewByDescription", 0},
                                           {"BM_CatLog", "BM_FindInLogView", 0}};
    for (const char *backend : {"/sqlite", "/postgres"})
        for (const auto &[anchor, measured] : steps)
            out.push_back(
                {anchor.empty() ? std::string("BM_GrepGroupNames") : anchor + backend, measured + backend, 0});
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    alertpane::prompter().setUnattended();
    // Each round runs each program in turn with the code it is set against.
    const int rc = benchsupport::runAlternating(argc, argv, pairs());
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\npeak memory (max resident set): %.1f MiB\n", double(usage.ru_maxrss) / 1024.0);
    return rc;
}
