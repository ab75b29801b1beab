#include "bench/benchsupport.h"

#include "shared/infra/allocator.h"
#include "testsupport/exitguard.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>

namespace benchsupport {
namespace {

// The console report, and beside it each run's time per iteration by name.
class RecordingReporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, std::vector<double>> times; // nanoseconds per iteration
    std::map<std::string, std::vector<double>> cpu; // this process's CPU, the same way
    std::vector<std::string> order;

    void ReportRuns(const std::vector<Run> &reports) override
    {
        for (const Run &run : reports) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            // Named by function and arguments: the pairs name them so, without
            // the iteration and timing settings the library appends.
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            if (!times.count(name))
                order.push_back(name);
            times[name].push_back(run.real_accumulated_time * 1e9 / double(run.iterations));
            cpu[name].push_back(run.cpu_accumulated_time * 1e9 / double(run.iterations));
        }
        ConsoleReporter::ReportRuns(reports);
    }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string shown(double ns)
{
    char text[32];
    if (ns >= 1e6)
        std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    else if (ns >= 1e3)
        std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f ns", ns);
    return text;
}

bool g_defaultMalloc = false;

} // namespace

bool defaultMalloc() { return g_defaultMalloc; }

void usePrivateTempFolder()
{
    QByteArray folder = QDir::tempPath().toLocal8Bit() + "/hs-bench-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return;
    // Others may pass (not list): the private PostgreSQL server runs as the
    // postgres user when the benchmark runs as root (testsupport/pgserver.h).
    ::chmod(folder.constData(), 0711);
    // A server still running in the folder is stopped before the folder
    // goes (its own guard may come later). Never deleted: the guard's end is
    // the program's end.
    auto *guard = new hs::test::ExitGuard;
    guard->arm(
        QString::fromLocal8Bit(folder),
        {QStringLiteral("/bin/sh"), QStringLiteral("-c"),
         QStringLiteral("for f in \"$1\"/*/data/postmaster.pid; do\n"
                        "  [ -f \"$f\" ] || continue\n"
                        "  pid=$(head -n 1 \"$f\")\n"
                        "  kill -QUIT \"$pid\" 2>/dev/null || continue\n"
                        "  n=0\n"
                        "  while [ $n -lt 100 ] && kill -0 \"$pid\" 2>/dev/null; do sleep 0.1; n=$((n + 1)); done\n"
                        "done"),
         QStringLiteral("sh"), QString::fromLocal8Bit(folder)});
    ::setenv("TMPDIR", folder.constData(), 1);
}

int runAlternating(int argc, char **argv, const std::vector<Pair> &pairs)
{
    usePrivateTempFolder();
    int rounds = 3;
    std::string summaryPath;
    const char *env = std::getenv("HS_BENCH_DEFAULT_MALLOC");
    g_defaultMalloc = env && std::strcmp(env, "1") == 0;
    // Our own flags are taken out before the benchmark library reads the rest.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(3, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--default-malloc") == 0)
            g_defaultMalloc = true;
        else if (std::strncmp(argv[i], "--summary=", 10) == 0)
            summaryPath = argv[i] + 10;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    if (!g_defaultMalloc)
        hs::infra::tuneAllocator();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    RecordingReporter reporter;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("--- round %d of %d%s\n", round, rounds,
                    g_defaultMalloc ? " (allocator defaults)" : " (allocator as the programs set it)");
        std::fflush(stdout);
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();

    std::printf("\n%-58s %12s %12s %5s\n", "benchmark (time per iteration)", "min", "median", "runs");
    for (const std::string &name : reporter.order) {
        const std::vector<double> &t = reporter.times[name];
        std::printf("%-58s %12s %12s %5zu\n", name.c_str(), shown(*std::min_element(t.begin(), t.end())).c_str(),
                    shown(median(t)).c_str(), t.size());
    }
    // The pairs, one line each and tab-separated, for bench/run-all.sh:
    // measured, anchor, measured min and median, anchor min and median (ns),
    // aim (0: none).
    std::FILE *summary = summaryPath.empty() ? nullptr : std::fopen(summaryPath.c_str(), "a");
    bool header = false;
    for (const Pair &pair : pairs) {
        const auto a = reporter.times.find(pair.anchor);
        const auto m = reporter.times.find(pair.measured);
        if (a == reporter.times.end() || m == reporter.times.end())
            continue;
        if (!header) {
            std::printf("\n%-58s %9s %9s %6s %10s\n", "measured / anchor", "min", "median", "aim", "cpu median");
            header = true;
        }
        const double minRatio = *std::min_element(m->second.begin(), m->second.end())
            / *std::min_element(a->second.begin(), a->second.end());
        const double medianRatio = median(m->second) / median(a->second);
        if (summary)
            std::fprintf(summary, "%s\t%s\t%.1f\t%.1f\t%.1f\t%.1f\t%.2f\n", pair.measured.c_str(), pair.anchor.c_str(),
                         *std::min_element(m->second.begin(), m->second.end()), median(m->second),
                         *std::min_element(a->second.begin(), a->second.end()), median(a->second), pair.aim);
        char aim[16] = "-";
        if (pair.aim > 0)
            std::snprintf(aim, sizeof aim, "%.2fx", pair.aim);
        // The ratio of this process's CPU time says more on a loaded machine
        // where both sides run on this thread, and nothing where either side
        // waits for another thread or program.
        const double cpuRatio = median(reporter.cpu[pair.measured]) / median(reporter.cpu[pair.anchor]);
        std::printf("%-58s %8.2fx %8.2fx %6s %9.2fx%s\n", (pair.measured + " / " + pair.anchor).c_str(), minRatio,
                    medianRatio, aim, cpuRatio, pair.aim > 0 ? (medianRatio <= pair.aim ? "  met" : "  missed") : "");
    }
    if (summary)
        std::fclose(summary);
    std::fflush(stdout);
    return 0;
}

namespace {

// One start of `path` from its start to its end, in seconds, its output
// dropped; -1 when it does not end with the call's good exit code.
double timeOneStart(const QString &path, const ToolCall &call)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    if (call.input.isEmpty())
        process.setStandardInputFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    process.start(path, call.args);
    if (!process.waitForStarted())
        return -1;
    if (!call.input.isEmpty()) {
        process.write(call.input);
        process.closeWriteChannel();
    }
    if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != call.goodExit)
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

double timeToolWork(const QString &tool, const ToolCall &work, const ToolCall &idle, int passes, int pairs)
{
    const QString path = QStandardPaths::findExecutable(tool);
    if (path.isEmpty() || passes < 1 || pairs < 1)
        return -1;
    std::vector<double> worked;
    std::vector<double> idled;
    for (int i = 0; i < pairs; ++i) {
        const double idleSeconds = timeOneStart(path, idle);
        const double workSeconds = timeOneStart(path, work);
        if (idleSeconds < 0 || workSeconds < 0)
            return -1;
        idled.push_back(idleSeconds);
        worked.push_back(workSeconds);
    }
    // A difference lost in the noise of the starts is shown as a
    // microsecond, never as nothing or less.
    return std::max(1e-6, (median(worked) - median(idled)) / passes);
}

void runToolWork(benchmark::State &state, const QString &tool, const ToolCall &work, const ToolCall &idle, int passes,
                 int pairs)
{
    for (auto _ : state) {
        const double seconds = timeToolWork(tool, work, idle, passes, pairs);
        if (seconds < 0) {
            state.SkipWithError("the program did not run");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

} // namespace benchsupport
