// Files through the web service connection against the loopback peer,
// which runs as a program of its own so that the figures are the
// connection's alone:
// - a 1 GiB file up (an add's End with the file's stream) and down (Get into
//   a folder on disk), with the process's peak resident memory, which must
//   stay under 64 MiB;
// - 256 MiB down through the connection beside curl fetching the same bytes
//   from the same peer.
// The settings of the run live in a temporary home.
#include "testsupport/exitguard.h"
#include "webconnection/connection.h"
#include "webconnection/filetransfer.h"
#include "webconnection/records.h"
#include "webconnection/tests/peer/testpeer.h"

#include "shared/infra/settings.h"

#include "platform/comvalue.h"

#include "bench/benchsupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <sys/resource.h>

using namespace hs::lathewire;
using namespace hs::lathewire::testpeer;

namespace {

constexpr qint64 kGiB = qint64(1) << 30;
constexpr qint64 kCompared = qint64(256) << 20;
constexpr std::int32_t kBigFile = 7;
constexpr std::int32_t kComparedFile = 8;
// Compared with peakKiB() directly, so it is in KiB too: 64 * 1024 = 65,536 KiB, which is 64 MiB.
constexpr qint64 kPeakLimitKiB = 64 * 1024;

// Reads the high-water mark the kernel keeps for this process, which Linux gives in KiB. It never
// falls during a process's life, so a benchmark also reports any higher peak reached before it.
// Child processes are not part of RUSAGE_SELF, which leaves the peer and curl out of the figure.
long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The peer program, started once for all benchmarks.
class PeerProcess
{
public:
    // Starts the peer and polls its log until the address appears. A false return can leave the
    // process running; the destructor then stops it.
    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Tells the peer which file ids exist and how long each is, here
        // "7=1073741824,8=268435456". The ids must be the ones documents() is given, and the
        // environment must be set before the process starts.
        env.insert(QStringLiteral("HS_PEER_FILES"),
                   QStringLiteral("%1=%2,%3=%4").arg(kBigFile).arg(kGiB).arg(kComparedFile).arg(kCompared));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Its log goes to a file, so that it never waits for a reader.
        const QString log = m_dir.filePath(QStringLiteral("peer.log"));
        m_process.setStandardOutputFile(log);
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/lathewire-peer"), {});
        if (!m_process.waitForStarted(10000))
            return false;
        // Stopped when the program ends in any way, also without this
        // object's end.
        m_guard.arm(QString(), {}, m_process.processId());
        // "listening on URL" is the first line.
        for (int i = 0; i < 200; ++i) {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly)) {
                const QString line = QString::fromLocal8Bit(f.readLine()).trimmed();
                if (line.startsWith(QStringLiteral("listening on "))) {
                    // 13 is the length of "listening on " with its trailing space; the rest of the
                    // line is the address.
                    m_url = line.mid(13);
                    return true;
                }
            }
            QThread::msleep(50);
        }
        return false;
    }
    // Asks the peer to end and gives it up to 10 seconds. The guard is dismissed only afterwards,
    // so it still covers the peer while this wait runs.
    ~PeerProcess()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
        m_guard.dismiss();
    }
    const QString &url() const { return m_url; }

private:
    // Declared before the process and so destroyed after it: the folder holding the log outlives
    // the program writing to it.
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_url;
    hs::test::ExitGuard m_guard;
};

// Not owned: points to the peer in main(), which sets it before the benchmarks run and clears it
// afterwards. The benchmarks use it without a null check.
PeerProcess *g_peer = nullptr;

// A stream of `size` bytes made as they are read (the peer's file bytes).
class GeneratedStream final : public ComObject<IStream>
{
public:
    explicit GeneratedStream(qint64 size) : m_size(size) {}
    // Computes each byte from its position, so a 1 GiB source needs no buffer of its own and does
    // not distort the memory figure. The count is cut to what is left: with 10 bytes in all and 8
    // read, a request for 4 yields 2. At the end it returns S_OK with a count of 0. `read` must
    // not be null.
    HRESULT Read(void *buffer, ULONG count, ULONG *read) override
    {
        const qint64 n = std::min<qint64>(count, m_size - m_pos);
        auto *out = static_cast<char *>(buffer);
        for (qint64 i = 0; i < n; ++i)
            out[i] = fileByte(m_pos + i);
        m_pos += n;
        *read = ULONG(n);
        return S_OK;
    }
    HRESULT Write(const void *, ULONG, ULONG *) override { return E_NOTIMPL; }
    HRESULT Stat(STATSTG *stat, DWORD) override
    {
        *stat = STATSTG();
        stat->type = STGTY_STREAM;
        // Gives the full length, whatever has been read so far.
        stat->cbSize = std::uint64_t(m_size);
        return S_OK;
    }

private:
    qint64 m_size;
    // Only moves forward, so a stream serves one pass and each upload needs a new one.
    qint64 m_pos = 0;
};

// Counts the bytes of the files it is given.
class CountingCallback final : public ComObject<IFileCmdCallback>
{
public:
    HRESULT Init(ULONG, std::uint64_t) override { return S_OK; }
    HRESULT StartFile(const Variant &, std::int64_t, double) override { return S_OK; }
    // Drops the data and keeps only the count, as curl does by writing to /dev/null, so neither
    // side of the comparison pays for a disk.
    HRESULT WriteData(ULONG count, const std::uint8_t *) override
    {
        bytes += count;
        return S_OK;
    }
    HRESULT EndFile(HRESULT) override { return S_OK; }
    // Summed over all files and never reset; a counter is therefore made for each download.
    qint64 bytes = 0;
};

// Returns a logged-in connection, or a null pointer when any step fails, which callers must test.
// The address is set first, then Init, then Login.
ComPtr<CVelmoraLathewire> connect()
{
    auto c = makeComObject<CVelmoraLathewire, CVelmoraLathewire>();
    IUnknown *cookie = nullptr;
    if (c->put_Connection(g_peer->url()) != S_OK || c->Init(&cookie) != S_OK)
        return ComPtr<CVelmoraLathewire>();
    // Nothing here uses the cookie, so its reference is given back at once.
    cookie->Release();
    LoginIn in;
    in.moVaultID = Guid::literal("{0A0B0C0D-1111-2222-3333-444455556666}");
    in.moUsername = QStringLiteral("Admin");
    in.moPassword = QStringLiteral("secret");
    LoginOut out;
    if (c->Login(in, &out) != S_OK)
        return ComPtr<CVelmoraLathewire>();
    return c;
}

// Builds the one-record array that Get takes, with the file's id in field 0.
ArrayValue documents(std::int32_t id)
{
    std::shared_ptr<const RecordInfo> info;
    GetRecordInfoFromGuids(kVelmoraApiLibrary, 1, 0, 9, Guid::literal("{5785EAFC-B74E-479C-A664-46D1EBB6BFEC}"), &info);
    Record r(info);
    r.setField(0, Variant::fromI4(id));
    return ArrayValue::records(info, {r});
}

void reportPeak(benchmark::State &state)
{
    const long peak = peakKiB();
    state.counters["peak_rss_MiB"] = double(peak) / 1024.0;
    // Reaching the limit exactly already fails the run: 65,536 KiB is an error, 65,535 is not.
    if (peak >= kPeakLimitKiB)
        state.SkipWithError("the peak resident memory reached 64 MiB");
}

void BM_UploadGiB(benchmark::State &state)
{
    auto c = connect();
    if (!c) {
        state.SkipWithError("cannot log in to the peer");
        return;
    }
    std::shared_ptr<const RecordInfo> info;
    GetRecordInfoFromGuids(kVelmoraApiLibrary, 1, 0, 9, Guid::literal("{FD3CB8C8-D36C-40DD-BEC9-D97C0FCEBFC8}"), &info);
    for (auto _ : state) {
        auto stream = makeComObject<GeneratedStream, GeneratedStream>(kGiB);
        Record item(info);
        item.setField(0, Variant::fromI4(1));
        // The record carries the stream object rather than the bytes, so the file is never held
        // whole as a value.
        item.setField(4, Variant::fromUnknown(ComPtr<IUnknown>(static_cast<IStream *>(stream.get()))));
        const ArrayValue items = ArrayValue::records(info, {item});
        SafeArrayPtr failures;
        if (c->End(&items, &failures) != S_OK) {
            // Hides the record `info` of the outer scope within this block. The error's
            // description goes to stderr because the benchmark's own message is fixed.
            ComPtr<IErrorInfo> info;
            BStr text;
            if (GetErrorInfo(0, info.put()) == S_OK && info)
                info->GetDescription(&text);
            std::fprintf(stderr, "%s\n", text.toString().toLocal8Bit().constData());
            state.SkipWithError("the upload failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kGiB);
    reportPeak(state);
}
// Wall-clock time, since part of the work happens in the peer's process and would be missing from
// this process's CPU time.
BENCHMARK(BM_UploadGiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_DownloadGiBToDisk(benchmark::State &state)
{
    auto c = connect();
    QTemporaryDir folder;
    if (!c || !folder.isValid()) {
        state.SkipWithError("cannot log in to the peer");
        return;
    }
    const ArrayValue docs = documents(kBigFile);
    for (auto _ : state) {
        auto download = makeComObject<FileDownload, FileDownload>(folder.path());
        // Success needs all three: the call's result, exactly one completed file, and its full
        // length on disk.
        if (c->Get(2, &docs, download.get()) != S_OK || download->completed().size() != 1
            || QFileInfo(download->completed().first()).size() != kGiB) {
            state.SkipWithError("the download failed");
            break;
        }
        // Removed within the timed loop, so the folder holds no more than one big file at a time.
        QFile::remove(download->completed().first());
    }
    state.SetBytesProcessed(state.iterations() * kGiB);
    reportPeak(state);
}
BENCHMARK(BM_DownloadGiBToDisk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Download256MiB(benchmark::State &state)
{
    auto c = connect();
    if (!c) {
        state.SkipWithError("cannot log in to the peer");
        return;
    }
    const ArrayValue docs = documents(kComparedFile);
    for (auto _ : state) {
        auto counter = makeComObject<CountingCallback, CountingCallback>();
        // The byte count is checked as well, so a short transfer cannot pass as a fast one.
        if (c->Get(2, &docs, counter.get()) != S_OK || counter->bytes != kCompared) {
            state.SkipWithError("the download failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kCompared);
}
BENCHMARK(BM_Download256MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Curl256MiB(benchmark::State &state)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        state.SkipWithError("curl is not installed");
        return;
    }
    const QUrl base(g_peer->url());
    // Takes the port from the peer's address and puts the length, 268435456, in the path.
    const QString url = QStringLiteral("http://127.0.0.1:%1/file/%2").arg(base.port()).arg(kCompared);
    for (auto _ : state) {
        QProcess p;
        // Starting curl falls inside the timed loop, whereas BM_Download256MiB logs in before its
        // loop begins.
        p.start(curl, {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), url});
        // A curl still running after 120 seconds counts as failed and is killed when `p` is
        // destroyed.
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kCompared);
}
BENCHMARK(BM_Curl256MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // A home of the run's own: the setting below must not reach the user's.
    QTemporaryDir home;
    // Set before the application object and the first use of the settings, so that paths derived
    // from these variables lead into the temporary home.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    QCoreApplication app(argc, argv);
    // Comes before the benchmarks, which look up record descriptions by GUID to build their
    // arguments.
    registerVelmoraApiRecords();
    {
        // Written before connect() logs in, as the peer is reached over plain http. The inner
        // scope ends the Registry object before the peer starts.
        Registry reg;
        if (!reg.mbOpen(HKEY_CURRENT_USER, QString::fromUtf16(hs::kProductRootKey) + QStringLiteral("\\Lathewire"),
                        KEY_ALL_ACCESS, true)
            || !reg.mbSetDword(QStringLiteral("AllowPlainHttpLogin"), 1)) {
            std::fprintf(stderr, "cannot write the run's settings\n");
            return 1;
        }
    }
    // Created after the application object, whose directory start() uses to find the peer program.
    PeerProcess peer;
    if (!peer.start()) {
        std::fprintf(stderr, "the peer program did not start\n");
        return 1;
    }
    g_peer = &peer;
    // Each round sends and fetches the big file once (the peer keeps
    // nothing it is sent) and runs the 256 MiB download in turn with curl.
    const int code = benchsupport::runAlternating(argc, argv, {{"BM_Curl256MiB", "BM_Download256MiB"}});
    g_peer = nullptr;
    return code;
}
