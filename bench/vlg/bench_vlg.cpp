// Local log throughput: appending 1,000,000 records through the log writer
// (one open, lock, write and close per entry, as the writer works), reading
// them back with the record reader (all texts decoded, and headers only),
// and reading the same file raw (like "cat FILE > /dev/null") for
// comparison. HS_VLG_BENCH_RECORDS changes the record count; TMPDIR chooses
// the folder of the file.

#include "shared/infra/errlog.h"
#include "shared/infra/vlg.h"

#include "platform/hresult_codes.h"
#include "platform/paths.h"

#include "bench/benchsupport.h"

#include <QFile>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace {

qint64 recordCount()
{
    if (const char *env = std::getenv("HS_VLG_BENCH_RECORDS"))
        return std::max(1LL, std::atoll(env));
    return 1000000;
}

QString benchPath() { return hs::tempFolder() + QStringLiteral("/bench_vlg-%1.vlg").arg(::getpid()); }

void appendRecords(benchmark::State &state)
{
    const qint64 n = recordCount();
    const QString path = benchPath();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        ErrLog log;
        log.mvSetLogPath(path);
        const QString module = QStringLiteral("bench_vlg");
        log.mvPrepare(&module);
        const QString function = QStringLiteral("Outer<-Inner");
        state.ResumeTiming();
        for (qint64 i = 0; i < n; ++i) {
            if (!log.mbAddEntry(QStringLiteral("Entry number %1 of the benchmark.").arg(i), E_FAIL, function)) {
                state.SkipWithError("append failed");
                break;
            }
        }
    }
    state.counters["records/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}

void readRecords(benchmark::State &state)
{
    const QString path = benchPath();
    qint64 n = 0;
    for (auto _ : state) {
        hs::vlg::Reader reader(path);
        hs::vlg::Record rec;
        n = 0;
        while (reader.next(&rec) == hs::vlg::Reader::State::Record)
            ++n;
        benchmark::DoNotOptimize(rec);
    }
    if (n != recordCount())
        state.SkipWithError("record count differs");
    state.counters["records/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    state.counters["MB"] = double(QFile(path).size()) / 1e6;
}

// The header of every record, its texts left undecoded (a viewer that
// filters by time, status or kind first).
void readRecordViews(benchmark::State &state)
{
    const QString path = benchPath();
    qint64 n = 0;
    for (auto _ : state) {
        hs::vlg::Reader reader(path);
        hs::vlg::RecordView view;
        n = 0;
        while (reader.next(&view) == hs::vlg::Reader::State::Record)
            ++n;
        benchmark::DoNotOptimize(view.header);
    }
    if (n != recordCount())
        state.SkipWithError("record count differs");
    state.counters["records/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
}

void readRaw(benchmark::State &state)
{
    const QString path = benchPath();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        if (fd < 0) {
            state.SkipWithError("cannot open");
            break;
        }
        while (::read(fd, buffer.data(), buffer.size()) > 0) {}
        ::close(fd);
    }
    state.counters["MB"] = double(QFile(path).size()) / 1e6;
}

void removeFile(benchmark::State &state)
{
    for (auto _ : state)
        QFile::remove(benchPath());
}

} // namespace

BENCHMARK(appendRecords)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readRecords)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readRecordViews)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(readRaw)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(removeFile)->Iterations(1);

// Each round appends the records, reads them every way and removes the
// file; the raw read runs in turn with the readers.
int main(int argc, char **argv)
{
    return benchsupport::runAlternating(argc, argv, {{"readRaw", "readRecords"}, {"readRaw", "readRecordViews"}});
}
