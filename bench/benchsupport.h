#pragma once
// Helpers shared by the benchmarks.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <string>
#include <vector>

namespace benchsupport {

// A teardown that frees many small blocks leaves them for the allocator to
// merge at its next large request. One large request made here does that
// merging while the timer is paused, as the teardown itself is; the memory
// stays with the process.
inline void settleAllocator()
{
    void *p = std::malloc(64 * 1024);
    benchmark::DoNotOptimize(p);
    std::free(p);
}

// A benchmark of our code and the anchor it is measured against: a piece of
// plain code (or a plain program) doing the same work under the same
// settings. Both are named by function and arguments ("BM_Filter",
// "BM_Copy/64"), without the iteration or timing settings. `aim` is the ratio the measured code should stay within (0
// when the pair has none and is shown for information).
struct Pair
{
    std::string anchor;
    std::string measured;
    double aim = 0;
};

// Runs the registered benchmarks (those the --benchmark_filter selects) in
// rounds: each round runs every benchmark once, in the order they were
// registered, so an anchor registered next to its measured code runs in turn
// with it and both see the same load on a shared machine. Prints each
// benchmark's minimum and median time per iteration over the rounds, and for
// each pair whose two sides ran the ratio of the minima and of the medians.
// The rounds are --rounds=N (default 3, at least 3); the benchmark library's
// own flags are passed on. Returns the process exit code.
// Calls usePrivateTempFolder first.
int runAlternating(int argc, char **argv, const std::vector<Pair> &pairs);

// Points the temporary folder (TMPDIR) at a folder of this run's own, which
// is removed when the program ends however it ends (an uncaught exception
// and a crash included), with every PostgreSQL server whose data folder is
// in it stopped first: no folder or server of a benchmark outlives it.
void usePrivateTempFolder();

// Whether the allocator set-up of the programs was left out for this run
// (--default-malloc on the command line or HS_BENCH_DEFAULT_MALLOC=1), so that
// a benchmark can be shown with the programs' allocator settings and without.
// When not left out, the set-up is applied by runAlternating before the first
// round.
bool defaultMalloc();

// One start of a command-line program: its arguments, what it reads on its
// standard input (nothing when empty) and the exit code of a good run (grep
// ends with 1 when no line matches).
struct ToolCall
{
    QStringList args;
    QByteArray input;
    int goodExit = 0;
};

// The time of a started program's work alone, in seconds; -1 when it cannot
// run. Our code is measured inside this process, where nothing is started,
// so an anchor that is a program counts neither its start: the program is
// started with `work` and, the same way, with `idle` (an empty input: the
// same program and libraries loaded, the same files or server opened, no
// rows), alternately `pairs` times each (the idle start first), and the median of the idle runs is
// taken from the median of the work runs. A start costs several
// milliseconds and varies by as much on a shared machine, so a program whose
// work is short does it `passes` times in one start (the same input named
// that many times) and the difference is divided by `passes`. Where the work
// is small beside the variation of a start, one iteration's figure is rough
// and the minimum over the rounds means little: the table compares medians.
double timeToolWork(const QString &tool, const ToolCall &work, const ToolCall &idle, int passes = 1, int pairs = 1);
// Times timeToolWork each iteration (manual time); skips the benchmark when
// the program cannot run.
void runToolWork(benchmark::State &state, const QString &tool, const ToolCall &work, const ToolCall &idle,
                 int passes = 1, int pairs = 1);

} // namespace benchsupport
