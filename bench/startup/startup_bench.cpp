// Start of the administration program as shipped, with the modules of its
// module list, offscreen: from exec until the program ends, which it does as
// soon as its main window is shown and its event loop runs
// (HS_HELMSTEAD_QUIT_AFTER_START). The anchor is a minimal Qt main-window
// program started the same way; the two run in turn. The aim: the program
// within 1.3x of the anchor. Each is timed twice over: by the clock, and by
// the processor time the started program used (user and system), which a
// loaded machine does not stretch.
#include "bench/benchsupport.h"

#include "testsupport/testenv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace {

// Starts a program with the current environment and waits for it; its exit
// status, or -1 when it could not start. `cpuSeconds` receives the user and
// system time the program used.
int runProgram(const QByteArray &path, double *cpuSeconds = nullptr)
{
    char *argv[] = {const_cast<char *>(path.constData()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid)
        return -1;
    if (cpuSeconds)
        *cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// By the clock, or (byCpu, with manual time) by the program's processor time.
void runTimed(benchmark::State &state, const QByteArray &path, bool byCpu)
{
    if (!QFile::exists(QString::fromLocal8Bit(path))) {
        state.SkipWithError("program not built");
        return;
    }
    for (auto _ : state) {
        double cpu = 0;
        if (runProgram(path, &cpu) != 0) {
            state.SkipWithError("the program failed");
            break;
        }
        if (byCpu)
            state.SetIterationTime(cpu);
    }
}

const QByteArray kAnchor = QByteArrayLiteral(HS_BENCH_ANCHOR);
const QByteArray kProgram = QByteArrayLiteral(HS_BIN_DIR "/Helmstead");

void BM_StartupAnchor(benchmark::State &state) { runTimed(state, kAnchor, false); }
BENCHMARK(BM_StartupAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartupHelmstead(benchmark::State &state) { runTimed(state, kProgram, false); }
BENCHMARK(BM_StartupHelmstead)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartupAnchorCpu(benchmark::State &state) { runTimed(state, kAnchor, true); }
BENCHMARK(BM_StartupAnchorCpu)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_StartupHelmsteadCpu(benchmark::State &state) { runTimed(state, kProgram, true); }
BENCHMARK(BM_StartupHelmsteadCpu)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    // Both programs start in a home of their own, on the offscreen platform,
    // and answer any message box unseen.
    hs::test::isolateEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("HS_HELMSTEAD_QUIT_AFTER_START", "1");
    qputenv("HS_HELMSTEAD_UNATTENDED", "1");
    // One start outside the measure fills the program's settings and the
    // system's file caches for both.
    runProgram(kAnchor);
    runProgram(kProgram);
    return benchsupport::runAlternating(
        argc, argv,
        {{"BM_StartupAnchor", "BM_StartupHelmstead", 1.3}, {"BM_StartupAnchorCpu", "BM_StartupHelmsteadCpu", 1.3}});
}
