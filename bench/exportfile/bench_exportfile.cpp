// Export-file throughput: writing an export file of 20,000 objects with a
// 1 KiB data block and a dependency each, reading it back into an object
// file, and for comparison running "cat FILE > /dev/null" on the same file
// and reading it raw in this process (the read loop of cat without its
// start), beside the bare cost of holding that many data blocks: heap blocks
// of 1 KiB allocated, written once and freed. HS_VXP_BENCH_OBJECTS
// changes the object count; TMPDIR chooses the folder of the file.

#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/vxpformat.h"

#include "platform/paths.h"

#include "bench/benchsupport.h"

#include <QFile>
#include <QSaveFile>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int objectCount()
{
    if (const char *env = std::getenv("HS_VXP_BENCH_OBJECTS"))
        return std::max(1, std::atoi(env));
    return 20000;
}

QString benchPath() { return hs::tempFolder() + QStringLiteral("/bench_exportfile-%1.vxp").arg(::getpid()); }

// Half users, half groups each needing one user; 1 KiB of data each.
RefPtr<ObjectFileImp> makeFile()
{
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    const int n = objectCount();
    ObjectFileImp::TypeFolder *users =
        file->mpoGetOrMakeFolder(0, nullptr, QStringLiteral("User"), QStringLiteral("Users"));
    ObjectFileImp::TypeFolder *groups =
        file->mpoGetOrMakeFolder(1, nullptr, QStringLiteral("Group"), QStringLiteral("Groups"));
    const QByteArray data(1024, 'x');
    for (int i = 0; i < n; ++i) {
        RefPtr<ObjectFileItem> item(new ObjectFileItem);
        item->m_data = data;
        if (i % 2 == 0) {
            item->m_kind = 0;
            item->m_name = QStringLiteral("user-%1").arg(i);
            users->mvAppend(item.get());
        } else {
            item->m_kind = 1;
            item->m_name = QStringLiteral("group-%1").arg(i);
            item->m_dependencies.append(ObjectFileDependency {0, QStringLiteral("user-%1").arg(i - 1)});
            groups->mvAppend(item.get());
        }
    }
    return file;
}

void writeFile(benchmark::State &state)
{
    RefPtr<ObjectFileImp> file = makeFile();
    for (auto _ : state) {
        QSaveFile out(benchPath());
        if (!out.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot create");
            break;
        }
        VxpWriter::write(*file, out, false);
        if (!out.commit()) {
            state.SkipWithError("cannot write");
            break;
        }
    }
    state.counters["objects/s"] = benchmark::Counter(double(objectCount()), benchmark::Counter::kIsRate);
    state.counters["MB"] = double(QFile(benchPath()).size()) / 1e6;
}

void readFile(benchmark::State &state)
{
    int count = 0;
    for (auto _ : state) {
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        QFile in(benchPath());
        if (!in.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot open");
            break;
        }
        VxpReader::read(*file, in, ObjectFileTypeTable(), false);
        count = file->miItemCount();
        benchmark::DoNotOptimize(file.get());
        // Freeing the objects belongs to closing the document, not to
        // reading it: outside the measure.
        state.PauseTiming();
        file.reset();
        benchsupport::settleAllocator();
        state.ResumeTiming();
    }
    if (count != objectCount())
        state.SkipWithError("object count differs");
    state.counters["objects/s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
}

// "cat FILE > /dev/null", started as a shell starts it.
void catFile(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(benchPath());
    char cat[] = "cat";
    char *argv[] = {cat, const_cast<char *>(path.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) != 0 || ::waitpid(pid, &status, 0) != pid
            || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("cat failed");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

void readRaw(benchmark::State &state)
{
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(QFile::encodeName(benchPath()).constData(), O_RDONLY);
        if (fd < 0) {
            state.SkipWithError("cannot open");
            break;
        }
        while (::read(fd, buffer.data(), buffer.size()) > 0) {}
        ::close(fd);
    }
    state.counters["MB"] = double(QFile(benchPath()).size()) / 1e6;
}

// The least any reader that keeps the objects pays: one heap block per
// object's data, written once and freed, without reading a file.
void touchBlocks(benchmark::State &state)
{
    const int n = objectCount();
    std::vector<char *> blocks(std::size_t(n), nullptr);
    for (auto _ : state) {
        for (char *&block : blocks) {
            block = static_cast<char *>(std::malloc(1024));
            std::memset(block, 'x', 1024);
        }
        benchmark::DoNotOptimize(blocks.data());
        for (char *block : blocks)
            std::free(block);
    }
}

void removeFile(benchmark::State &state)
{
    for (auto _ : state)
        QFile::remove(benchPath());
}

} // namespace

BENCHMARK(writeFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(readFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(catFile)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(readRaw)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(touchBlocks)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(removeFile)->Iterations(1);

// Each round writes the file, reads it every way and removes it; the
// anchors run in turn with the reads.
int main(int argc, char **argv)
{
    return benchsupport::runAlternating(
        argc, argv, {{"readRaw", "writeFile"}, {"readRaw", "readFile"}, {"touchBlocks", "readFile"}});
}
