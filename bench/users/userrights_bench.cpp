// A user's Properties opened, and its OK pressed, for a user holding 50,000
// state and 50,000 transition permissions (as Admin holds one for every
// state and transition placed in the workflow editor), on SQLite and on
// PostgreSQL. The open reads the user with its permissions and builds the
// dialog; the OK merges the permissions with what the vault holds now (the
// workflow editor writes the same rows) and saves the user. The anchor is
// the same open and OK of a user of the same vault without workflow
// permissions: what the rows add shows beside the dialog's own cost. The aim
// is each step under 1 s for the large user (the ratio is shown for
// information).
//
// The vault holds one workflow of 100 states and 99 transitions made through
// the editor's save, whose permissions the large user holds, and 499 empty
// workflows; its other rows are added by SQL and name those workflows, with
// states and transitions numbered apart.

#include "modules/users/generaluserdlg.h"
#include "modules/users/nodes.h"
#include "modules/users/userpropdlg.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"

#include "bench/benchsupport.h"
#include "bench/benchvault.h"
#include "testsupport/pgvault.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>

namespace {

constexpr int kRights = 50000; // of each kind
constexpr int kWorkflows = 500;
constexpr int kStates = 100;
const QString kServer = QStringLiteral("localhost");
const QString kLogin = QStringLiteral("bench_owner");
const QString kPassword = QStringLiteral("bench-pw");
const QString kDatabase = QStringLiteral("rights");
const QString kLarge = QStringLiteral("planner"); // the user of 100,000 rows
const QString kSmall = QStringLiteral("clerk"); // the user of none

RefPtr<VaultInfo> connectTo(const QString &server)
{
    RefPtr<VaultInfo> info(new VaultInfo);
    info->m_vaultName = kDatabase;
    info->m_databaseName = kDatabase;
    info->m_userId = 2;
    info->m_rights.AddTail(1);
    info->m_rights.AddTail(2);
    if (FAILED(querion::test::connectVaultManagers(*info, server, kDatabase, kLogin, kPassword)))
        return {};
    return info;
}

long userId(VaultInfo *vault, const QString &login)
{
    Lst<SpUmUser *> found;
    long id = 0;
    if (SUCCEEDED(vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(found, true, 0, login, 0, 0))
        && found.GetCount() == 1)
        id = found.GetHead()->mlGetID();
    for (SpUmUser *u : found)
        u->Release();
    return id;
}

// The two users, the workflow the large one may act in throughout and the
// empty ones; the large user's id (0 on failure).
long makeVault(VaultInfo *vault)
{
    Lst<SpUmUser *> list;
    for (const QString &login : {kLarge, kSmall}) {
        auto *u = new SpUmUser(0, login, login, QString(), SpStr(), Lst<unsigned>(),
                               QString(login + QStringLiteral("@bench")));
        u->AddRef();
        list.AddTail(u);
    }
    const HRESULT hr = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhSaveUsers(2, SpStr(), list);
    while (!list.IsEmpty())
        list.RemoveHead()->Release();
    const long large = userId(vault, kLarge);
    if (FAILED(hr) || large == 0)
        return 0;
    RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
    std::vector<WorkflowObjectState *> states;
    for (int i = 0; i < kStates; ++i) {
        RefPtr<WorkflowObjectState> s(new WorkflowObjectState(g));
        s->mvSetName(QStringLiteral("State %1").arg(i));
        s->mvSetPosition((i % 10) * 300, (i / 10) * 150);
        g->mvAddObject(s);
        s->mvGrantAllRights(large, true);
        states.push_back(s.get());
    }
    for (int i = 0; i + 1 < kStates; ++i) {
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, states[i], states[i + 1]));
        t->mvSetName(QStringLiteral("T %1").arg(i));
        g->mvAddObject(t);
        t->mvGrantAllRights(large, true);
    }
    states.front()->mvMakeInitialState();
    const bool saved = g->mhSaveToDatabase(QStringLiteral("Large"), vault, true, false) == S_OK;
    g->mvClear();
    if (!saved)
        return 0;
    SpWorkflow *sp = vault->mpoGetSpMgr(0)->mpoGetSp<SpWorkflow>();
    for (int i = 1; i < kWorkflows; ++i) {
        SpWorkflowInfo info;
        info.moName = QStringLiteral("Workflow %1").arg(i);
        if (FAILED(sp->mhCreateNewWorkflow(info, 2)))
            return 0;
    }
    return large;
}

// The large user's other rows, spread over the empty workflows (`numbers`
// gives 0 .. kRights - 1; the rows the editor wrote are left out).
QByteArray rightsRows(long user, const QByteArray &numbers)
{
    const QByteArray id = QByteArray::number(qlonglong(user));
    const QByteArray workflow =
        "(SELECT MIN(id) FROM workflows WHERE name <> 'Large') + n.i % " + QByteArray::number(kWorkflows - 1);
    return "INSERT INTO agent_state_rights (agent_kind, agent_id, workflow_id, state_name, mask) SELECT 1, " + id + ", "
        + workflow + ", 'State ' || n.i, 68719476735 FROM " + numbers + " WHERE n.i >= " + QByteArray::number(kStates)
        + "; INSERT INTO agent_transition_rights (agent_kind, agent_id, workflow_id, transition_id, mask) SELECT 1, "
        + id + ", " + workflow + ", 1000000 + n.i, 7 FROM " + numbers
        + " WHERE n.i >= " + QByteArray::number(kStates - 1) + ";";
}

// Whether the large user holds kRights rows of each kind.
bool holdsEveryRow(VaultInfo *vault)
{
    Lst<SpUmUser *> found;
    bool every = false;
    if (SUCCEEDED(vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(found, true, 0, kLarge, 0, 0))
        && found.GetCount() == 1) {
        Lst<SpUmUser *> one;
        const long id = found.GetHead()->mlGetID();
        if (SUCCEEDED(vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(one, true, id, SpStr(), 0, 0))
            && one.GetCount() == 1)
            every = one.GetHead()->moGetStatusRightsList().GetCount() == kRights
                && one.GetHead()->moGetTransitionRightsList().GetCount() == kRights;
        for (SpUmUser *u : one)
            u->Release();
    }
    for (SpUmUser *u : found)
        u->Release();
    return every;
}

struct Vault
{
    RefPtr<VaultInfo> info;
    bool ok = false;
};

QTemporaryDir &dataDir()
{
    static QTemporaryDir dir;
    return dir;
}

Vault &sqliteVault()
{
    static Vault v = [] {
        Vault out;
        qputenv("QUERION_DATA_DIR", dataDir().path().toUtf8());
        if (FAILED(querion::provisionLogin(kServer, kLogin, kPassword, false))
            || FAILED(querion::provisionVaultDatabase(kServer, kDatabase, kDatabase, kLogin)))
            return out;
        long large = 0;
        {
            RefPtr<VaultInfo> made = connectTo(kServer);
            if (!made || (large = makeVault(made.get())) == 0)
                return out;
        }
        const QByteArray sql = "BEGIN; "
            + rightsRows(large,
                         "(WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < "
                             + QByteArray::number(kRights - 1) + ") SELECT i FROM n) AS n")
            + " COMMIT;";
        sqlite3 *db = nullptr;
        const QString file = dataDir().path() + QLatin1Char('/') + kDatabase + QStringLiteral(".sqlite");
        const bool added = sqlite3_open(QFile::encodeName(file).constData(), &db) == SQLITE_OK
            && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        out.info = connectTo(kServer);
        out.ok = added && out.info && holdsEveryRow(out.info.get());
        return out;
    }();
    return v;
}

Vault &pgVault()
{
    static Vault v = [] {
        Vault out;
        const QString server = benchsupport::benchPgServer();
        const QString prefix = QStringLiteral("postgresql://");
        if (!server.startsWith(prefix))
            return out;
        qputenv("QUERION_DATA_DIR", dataDir().path().toUtf8());
        if (FAILED(querion::provisionLogin(server, kLogin, kPassword, false))
            || FAILED(querion::provisionVaultDatabase(server, kDatabase, kDatabase, kLogin)))
            return out;
        out.info = connectTo(server);
        const long large = out.info ? makeVault(out.info.get()) : 0;
        if (large == 0)
            return out;
        const QStringList hostPort = server.mid(prefix.size()).split(QLatin1Char(':'));
        QProcess psql;
        psql.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        psql.start(QStringLiteral("psql"),
                   {QStringLiteral("-h"), hostPort.value(0), QStringLiteral("-p"),
                    hostPort.value(1, QStringLiteral("5432")), QStringLiteral("-d"), kDatabase, QStringLiteral("-q"),
                    QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-c"),
                    QString::fromUtf8(
                        rightsRows(large, "generate_series(0, " + QByteArray::number(kRights - 1) + ") AS n(i)"))});
        out.ok = psql.waitForFinished(600000) && psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0
            && holdsEveryRow(out.info.get());
        return out;
    }();
    return v;
}

VaultInfo *backend(benchmark::State &state)
{
    Vault &v = state.range(0) != 0 ? pgVault() : sqliteVault();
    return v.ok ? v.info.get() : nullptr;
}

// The user's node as the tree makes it.
AdminNodeUser *userNode(VaultInfo *vault, const QString &login)
{
    Lst<SpUmUser *> found;
    AdminNodeUser *node = nullptr;
    if (SUCCEEDED(vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(found, true, 0, login, 0, 0))
        && found.GetCount() == 1) {
        node = new AdminNodeUser;
        node->mlAddRef();
        node->mbInitFromUser(vault, found.GetHead(), true, nullptr);
    }
    for (SpUmUser *u : found)
        u->Release();
    return node;
}

// Opens the user's Properties as a double-click does; `inDialog` runs while
// the dialog is up (the time from the command to the dialog is `opened`),
// and the dialog then ends with `result`.
bool showProperties(VaultInfo *vault, const QString &login, double &opened, int result,
                    const std::function<void(QDialog &)> &inDialog)
{
    AdminNodeUser *node = userNode(vault, login);
    if (!node)
        return false;
    bool ran = false;
    const auto start = std::chrono::steady_clock::now();
    alertpane::prompter().pushModalAnswer(result, [&](QDialog &dialog) {
        opened = benchsupport::secondsSince(start);
        ran = true;
        inDialog(dialog);
    });
    node->meOnStdCmd(AdminNode::scOpen, nullptr);
    node->mlRelease();
    alertpane::prompter().clearAnswers();
    return ran;
}

void open(benchmark::State &state, const QString &login)
{
    VaultInfo *vault = backend(state);
    if (!vault)
        return state.SkipWithError("the vault could not be made");
    for (auto _ : state) {
        double opened = 0;
        if (!showProperties(vault, login, opened, QDialog::Rejected, [](QDialog &) {}))
            return state.SkipWithError("the dialog did not open");
        state.SetIterationTime(opened);
    }
}

// OK after a new e-mail address: the merge with the vault's permissions and
// the save of the user.
void ok(benchmark::State &state, const QString &login)
{
    VaultInfo *vault = backend(state);
    if (!vault)
        return state.SkipWithError("the vault could not be made");
    static int round = 0;
    for (auto _ : state) {
        double opened = 0, took = -1;
        bool accepted = false;
        const QString mail = QStringLiteral("%1.%2@bench").arg(login).arg(++round);
        const bool ran = showProperties(vault, login, opened, QDialog::Accepted, [&](QDialog &dialog) {
            auto *mailBox = findControlAs<QLineEdit>(static_cast<UserPropDlg &>(dialog).generalPage(), 4022);
            auto *okButton = findControlAs<QPushButton>(&dialog, 1);
            if (!mailBox || !okButton)
                return;
            mailBox->setText(mail);
            const auto start = std::chrono::steady_clock::now();
            okButton->click();
            took = benchsupport::secondsSince(start);
            accepted = dialog.result() == QDialog::Accepted;
        });
        if (!ran || !accepted || took < 0)
            return state.SkipWithError("the OK did not save");
        state.SetIterationTime(took);
    }
}

void BM_OpenUserWithoutRights(benchmark::State &state) { open(state, kSmall); }
void BM_OpenUserWithRights(benchmark::State &state) { open(state, kLarge); }
void BM_OkUserWithoutRights(benchmark::State &state) { ok(state, kSmall); }
void BM_OkUserWithRights(benchmark::State &state) { ok(state, kLarge); }

// Argument 0: SQLite, 1: PostgreSQL.
BENCHMARK(BM_OpenUserWithoutRights)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OpenUserWithRights)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OkUserWithoutRights)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(BM_OkUserWithRights)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    alertpane::prompter().setScripted();
    const int code = benchsupport::runAlternating(argc, argv,
                                                  {{"BM_OpenUserWithoutRights/0", "BM_OpenUserWithRights/0", 0},
                                                   {"BM_OkUserWithoutRights/0", "BM_OkUserWithRights/0", 0},
                                                   {"BM_OpenUserWithoutRights/1", "BM_OpenUserWithRights/1", 0},
                                                   {"BM_OkUserWithoutRights/1", "BM_OkUserWithRights/1", 0}});
    for (Vault *v : {&sqliteVault(), &pgVault()})
        v->info.reset();
    return code;
}
