// Loads and saves a card of 500 controls through the card model on a SQLite
// vault, and, for comparison in the same run, lets the sqlite3 command line do
// the same reads and writes of that card's rows on a copy of the database
// (its work alone: the start of the program is taken off).
//
//   build/bench/cards_bench
//
// The aim: each card operation within 3x of its command-line counterpart.

#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spvariables.h"
#include "platform/hresult_codes.h"

#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kControls = 500;
const QString kLogin = QStringLiteral("bench_owner");
const QString kPassword = QStringLiteral("bench-password");
const QString kVault = QStringLiteral("CardBench");

struct World
{
    QTemporaryDir dir;
    RefPtr<SpMgr> manager;
    RefPtr<Db> db;
    long cardId = 0;
    QString dbFile;
    QString copyFile;
    QString readScript;
    QString writeScript;
    QString error;
};

World *g_world = nullptr;

QString sqlite(const QString &file, const QString &script, bool *ok = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), file});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    const bool done = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    return QString::fromUtf8(p.readAllStandardOutput());
}

World *world()
{
    if (g_world)
        return g_world;
    auto *w = new World;
    g_world = w;
    qputenv("QUERION_DATA_DIR", w->dir.path().toUtf8());
    if (querion::provisionLogin(QString(), kLogin, kPassword, false) != S_OK
        || querion::provisionVaultDatabase(QString(), kVault, kVault, kLogin) != S_OK) {
        w->error = QStringLiteral("cannot create the vault database");
        return w;
    }
    w->manager = RefPtr<SpMgr>(new SpMgr);
    SpConnectInfo ci;
    ci.moDatabase = kVault;
    ci.moLogin = kLogin;
    ci.moPassword = kPassword;
    ci.moVault = kVault;
    ci.moUser = QStringLiteral("Admin");
    if (w->manager->mhCreate(SpDbType_Database, ci) != S_OK) {
        w->error = QStringLiteral("cannot connect");
        return w;
    }
    // Ten variables for the controls.
    Lst<VarDefData *> defs;
    std::vector<std::unique_ptr<VarDefData>> keep;
    for (int i = 0; i < 10; ++i) {
        auto def = std::make_unique<VarDefData>();
        def->moName = QStringLiteral("Variable %1").arg(i);
        def->mlType = 1 + i % 5;
        defs.AddTail(def.get());
        keep.push_back(std::move(def));
    }
    w->manager->mpoGetSp<SpUpdateVariableDefinition>()->mhUpdateVariables(2, defs, Lst<long>(), nullptr);
    w->db = RefPtr<Db>(new Db);
    w->db->mvAttach(w->manager.get(), kVault, QStringLiteral("Admin"), 2);
    gAppState().db = w->db;
    gAppState().vaultName = kVault;
    VarLib::instance().mbInit(w->db.get(), kVault);

    // 25 tabs of 18 edit boxes each, and 25 texts: 500 controls.
    CFormwrightDoc doc;
    doc.mbInitNewCard(QStringLiteral("Big Card"), CardType_File);
    for (int t = 0; t < 25; ++t) {
        const hs::Rect tabRect(10, 10 + t * 10, 600, 400);
        CardCtrl *tab = doc.mpoCreateCtrl(kCtrlTab, &tabRect);
        tab->moText = QStringLiteral("Page A\nPage B");
        for (int e = 0; e < 18; ++e) {
            auto *edit = new CardCtrl(&doc);
            edit->mlType = kCtrlEdit;
            edit->mvSetRect(hs::Rect(20, 40 + e * 18, 300, 56 + e * 18));
            edit->mvSetVariable(QStringLiteral("Variable %1").arg(e % 10), 1 + (e % 10) % 5);
            edit->mlPageIndex = e % 2;
            edit->moTooltipTitle = QStringLiteral("Field %1").arg(e);
            tab->mbAddChild(edit);
        }
        const hs::Rect textRect(10, 420 + t * 18, 200, 436 + t * 18);
        doc.mpoCreateCtrl(kCtrlText, &textRect)->moText = QStringLiteral("Label %1").arg(t);
    }
    if (doc.miCountControls() != kControls
        || !doc.mbSaveCard(QStringLiteral("Big Card"), CardType_File, {QStringLiteral("dwg")}, ProjectID(1))) {
        w->error = QStringLiteral("cannot save the card");
        return w;
    }
    w->cardId = doc.moCard().mlGetCardID();

    // The command line's work: the same rows read, and written back in one
    // transaction, on a copy of the database.
    w->dbFile = w->dir.path() + QLatin1Char('/') + kVault + QStringLiteral(".sqlite");
    w->copyFile = w->dir.path() + QStringLiteral("/copy.sqlite");
    // The copy is made by sqlite3's backup, which reads through the data
    // layer's write-ahead log: a copy of the file alone would miss the rows
    // the log still holds (the card just saved).
    QFile::remove(w->copyFile);
    bool copied = false;
    sqlite(w->dbFile, QStringLiteral(".backup '%1'\n").arg(w->copyFile), &copied);
    const QString id = QString::number(w->cardId);
    if (!copied
        || sqlite(w->copyFile, QStringLiteral("SELECT count(*) FROM card_controls WHERE card_id = %1;\n").arg(id))
                .trimmed()
                .toInt()
            == 0) {
        w->error = QStringLiteral("cannot copy the database");
        return w;
    }
    const QStringList tables = {QStringLiteral("card_layout_records"), QStringLiteral("card_controls"),
                                QStringLiteral("card_serial_numbers"), QStringLiteral("card_default_values"),
                                QStringLiteral("card_users"),          QStringLiteral("card_groups"),
                                QStringLiteral("card_column_sets")};
    w->readScript = QStringLiteral("SELECT * FROM cards WHERE id = %1;\n").arg(id);
    for (const QString &t : tables)
        w->readScript += QStringLiteral("SELECT * FROM %1 WHERE card_id = %2;\n").arg(t, id);
    QString inserts;
    bool ok = false;
    inserts = sqlite(
        w->copyFile,
        QStringLiteral(".mode insert card_layout_records\nSELECT * FROM card_layout_records WHERE card_id = %1;\n"
                       ".mode insert card_controls\nSELECT * FROM card_controls WHERE card_id = %1;\n")
            .arg(id),
        &ok);
    if (!ok) {
        w->error = QStringLiteral("sqlite3 does not run");
        return w;
    }
    w->writeScript =
        QStringLiteral("BEGIN;\nUPDATE cards SET name = name, extensions = extensions WHERE id = %1;\n").arg(id);
    for (const QString &t : tables)
        w->writeScript += QStringLiteral("DELETE FROM %1 WHERE card_id = %2;\n").arg(t, id);
    w->writeScript += inserts + QStringLiteral("COMMIT;\n");
    return w;
}

void BM_LoadCard(benchmark::State &state)
{
    World *w = world();
    if (!w->error.isEmpty()) {
        state.SkipWithError(w->error.toUtf8().constData());
        return;
    }
    for (auto _ : state) {
        CFormwrightDoc doc;
        if (!doc.mbLoadCard(w->db.get(), w->cardId) || doc.miCountControls() != kControls) {
            state.SkipWithError("load failed");
            return;
        }
    }
}

void BM_SaveCard(benchmark::State &state)
{
    World *w = world();
    if (!w->error.isEmpty()) {
        state.SkipWithError(w->error.toUtf8().constData());
        return;
    }
    CFormwrightDoc doc;
    if (!doc.mbLoadCard(w->db.get(), w->cardId)) {
        state.SkipWithError("load failed");
        return;
    }
    for (auto _ : state) {
        if (FAILED(doc.mhSaveCardLayout(w->manager.get(), 2))) {
            state.SkipWithError("save failed");
            return;
        }
    }
}

// The command line's work alone: sqlite3 started on the copy with the
// script named kCliPasses times less sqlite3 started the same way with a
// script that opens the database and reads its schema and nothing else
// (benchsupport::timeToolWork), as our card model works on a vault already
// open. A start costs more than the work, so the script runs several times
// in one start.
constexpr int kCliPasses = 100;

void runCli(benchmark::State &state, const QString &script)
{
    World *w = world();
    if (!w->error.isEmpty()) {
        state.SkipWithError(w->error.toUtf8().constData());
        return;
    }
    const QStringList args = {QStringLiteral("-batch"), w->copyFile};
    benchsupport::runToolWork(state, QStringLiteral("sqlite3"), {args, script.repeated(kCliPasses).toUtf8()},
                              {args, QByteArrayLiteral("SELECT * FROM cards LIMIT 0;\n")}, kCliPasses, 3);
}

void BM_Sqlite3CliRead(benchmark::State &state) { runCli(state, world()->readScript); }

void BM_Sqlite3CliWrite(benchmark::State &state) { runCli(state, world()->writeScript); }

BENCHMARK(BM_LoadCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3CliRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_SaveCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite3CliWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    alertpane::prompter().setUnattended();
    // Each round runs each card operation in turn with its command-line counterpart.
    const int code = benchsupport::runAlternating(
        argc, argv, {{"BM_Sqlite3CliRead", "BM_LoadCard", 3.0}, {"BM_Sqlite3CliWrite", "BM_SaveCard", 3.0}});
    gAppState().db = RefPtr<Db>();
    VarLib::instance().mbInit(nullptr, QString());
    delete g_world;
    return code;
}
