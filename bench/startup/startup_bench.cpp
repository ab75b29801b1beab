// Start of the administration program as shipped, with the modules of its
// module list, offscreen: from exec until the program ends, which it does as
// soon as its main window is shown and its event loop runs
// (HS_HELMSTEAD_QUIT_AFTER_START). The anchor is a minimal Qt main-window
// program started the same way; the two run in turn. The aim: the program
// within 1.3x of the anchor.
#include "bench/benchsupport.h"

#include "testsupport/testenv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace {

// Starts a program with the current environment and waits for it; its exit
// status, or -1 when it could not start.
int runProgram(const QByteArray &path)
{
    char *argv[] = {const_cast<char *>(path.constData()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, path.constData(), nullptr, nullptr, argv, environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void runTimed(benchmark::State &state, const QByteArray &path)
{
    if (!QFile::exists(QString::fromLocal8Bit(path))) {
        state.SkipWithError("program not built");
        return;
    }
    for (auto _ : state) {
        if (runProgram(path) != 0) {
            state.SkipWithError("the program failed");
            break;
        }
    }
}

void BM_StartupAnchor(benchmark::State &state) { runTimed(state, QByteArrayLiteral(HS_BENCH_ANCHOR)); }
BENCHMARK(BM_StartupAnchor)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_StartupHelmstead(benchmark::State &state) { runTimed(state, QByteArrayLiteral(HS_BIN_DIR "/Helmstead")); }
BENCHMARK(BM_StartupHelmstead)->Unit(benchmark::kMillisecond)->Iterations(5);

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
    runProgram(QByteArrayLiteral(HS_BENCH_ANCHOR));
    runProgram(QByteArrayLiteral(HS_BIN_DIR "/Helmstead"));
    return benchsupport::runAlternating(argc, argv, {{"BM_StartupAnchor", "BM_StartupHelmstead", 1.3}});
}
