// The log viewer at scale: a local log of 1,000,000 records (HS_JOURNEX_BENCH
// _RECORDS changes the count) loaded by the application-log view (the
// source's load and one row per record), the source's load and walk alone,
// beside the anchor, a raw read of the same file in this process (1 MiB
// reads into one buffer), which runs in turn with each of them. The log dump
// tool with its output discarded and "cat FILE > /dev/null" are shown for
// information: each pays a process start.

#include "modules/maintenance/journex/logfilesrcimp.h"
#include "modules/maintenance/journex/logview.h"

#include "shared/infra/vlg.h"
#include "shared/ui/vlistctrl.h"

#include "platform/hresult_codes.h"
#include "platform/paths.h"

#include "bench/benchsupport.h"

#include <QApplication>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include <unistd.h>

namespace {

qint64 recordCount()
{
    if (const char *env = std::getenv("HS_JOURNEX_BENCH_RECORDS"))
        return std::max(1LL, std::atoll(env));
    return 1000000;
}

const QString &benchPath()
{
    static const QString path = hs::tempFolder() + QStringLiteral("/bench_journex-%1.vlg").arg(::getpid());
    return path;
}

// Writes the log once: records as the log writer writes them, a failure
// every tenth.
void writeLog()
{
    QFile f(benchPath());
    if (!f.open(QIODevice::WriteOnly))
        std::abort();
    QByteArray chunk;
    for (qint64 i = 0; i < recordCount(); ++i) {
        hs::vlg::RecordHeader h;
        h.time.wYear = 2024;
        h.time.wMonth = 6;
        h.time.wDay = WORD(1 + i % 28);
        h.time.wHour = WORD(i % 24);
        h.status = i % 10 == 0 ? E_ACCESSDENIED : S_OK;
        h.kind = i % 10 == 0 ? hs::vlg::kKindError : hs::vlg::kKindInformation;
        chunk += hs::vlg::encode(h, QStringLiteral("Helmstead"), QStringLiteral("VaultNode::mbLogIn"),
                                 QStringLiteral("Entry number %1 of the benchmark.").arg(i));
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
}

// The anchor: the file read whole, as the source reads it, with nothing made
// of the bytes.
void BM_RawRead(benchmark::State &state)
{
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (auto _ : state) {
        QFile f(benchPath());
        if (!f.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open the log");
            return;
        }
        qint64 total = 0;
        for (qint64 n; (n = f.read(buffer.data(), buffer.size())) > 0;)
            total += n;
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ViewLoadsTheLog(benchmark::State &state)
{
    QWidget host;
    RefPtr<LogFileSrcImp> source(new LogFileSrcImp(benchPath()));
    journex::LogView view;
    if (!view.mbCreate(source.get(), &host, 800, 600)) {
        state.SkipWithError("no view");
        return;
    }
    for (auto _ : state)
        view.mvReload();
    if (view.list()->itemCount() != recordCount())
        state.SkipWithError("row count differs");
    state.counters["records"] = double(view.list()->itemCount());
}
BENCHMARK(BM_ViewLoadsTheLog)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SourceLoadAndWalk(benchmark::State &state)
{
    RefPtr<LogFileSrcImp> source(new LogFileSrcImp(benchPath()));
    qint64 n = 0;
    for (auto _ : state) {
        source->mhLoadAll(nullptr);
        n = 0;
        LogFileSrc::Position pos = source->miGetFirstOfLast();
        while (pos && source->mpoGetNextRecord(pos))
            ++n;
    }
    if (n != recordCount())
        state.SkipWithError("record count differs");
}
BENCHMARK(BM_SourceLoadAndWalk)->Unit(benchmark::kMillisecond)->Iterations(3);

void runDiscarding(benchmark::State &state, const QString &program, const QStringList &args)
{
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(program, args);
        if (!p.waitForFinished(-1) || p.exitCode() != 0) {
            state.SkipWithError("the program failed");
            return;
        }
    }
}

void BM_VlgdumpToNull(benchmark::State &state)
{
    runDiscarding(state, QStringLiteral(HS_BIN_DIR "/vlgdump"), {benchPath()});
}
BENCHMARK(BM_VlgdumpToNull)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CatToNull(benchmark::State &state) { runDiscarding(state, QStringLiteral("cat"), {benchPath()}); }
BENCHMARK(BM_CatToNull)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    writeLog();
    const int code = benchsupport::runAlternating(argc, argv,
                                                  {{"BM_RawRead", "BM_ViewLoadsTheLog", 0},
                                                   {"BM_RawRead", "BM_SourceLoadAndWalk", 0},
                                                   {"BM_RawRead", "BM_VlgdumpToNull", 0},
                                                   {"BM_RawRead", "BM_CatToNull", 0}});
    QFile::remove(benchPath());
    return code;
}
