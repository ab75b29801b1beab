// Upload and download of a 256 MiB file (see kFileSize) through the
// archive-server transfer over loopback (AES-256-CBC with the SHA-1 check),
// printed as MB/s beside the same cryptographic work done in this process
// without a transfer: the same bytes enciphered, deciphered and hashed on
// both sides with the transfer's own calls; the three run in turn. The aims,
// run on two cores (taskset -c 4,5): the download as fast as the upload, and
// both at least 0.6 of the anchor's speed (within 1/0.6 of its time).
#include "outside/vaultkeeper/asserver.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/asheader.h"
#include "shared/infra/cryptsocket.h"

#include "bench/benchsupport.h"

#include "platform/hresult_codes.h"

#include <QIODevice>

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// 256 MiB unless HS_BENCH_TRANSFER_MIB names another size (a profiler run
// under valgrind wants a few MiB only).
const qsizetype kFileSize = [] {
    bool ok = false;
    const int mib = qEnvironmentVariableIntValue("HS_BENCH_TRANSFER_MIB", &ok);
    return qsizetype(ok && mib > 0 && mib <= 4096 ? mib : 256) << 20;
}();

// One stored file kept in memory; uploads are counted and dropped.
class BenchStore : public ASFileStore
{
public:
    explicit BenchStore(const QByteArray &bytes) : m_bytes(bytes) {}
    struct Reader : ASStoredFile
    {
        explicit Reader(const QByteArray &b) : bytes(b) {}
        std::int64_t size() const override { return bytes.size(); }
        bool read(void *buffer, int count) override
        {
            std::memcpy(buffer, bytes.constData() + pos, size_t(count));
            pos += count;
            return true;
        }
        const QByteArray &bytes;
        qsizetype pos = 0;
    };
    struct Sink : ASUploadSink
    {
        bool write(const void *, int count) override
        {
            received += count;
            return true;
        }
        HRESULT commit() override { return S_OK; }
        void discard() override {}
        qint64 received = 0;
    };
    HRESULT mhOpenForDownload(const CHeader &, std::unique_ptr<ASStoredFile> &file) override
    {
        file = std::make_unique<Reader>(m_bytes);
        return S_OK;
    }
    HRESULT mhBeginUpload(const CHeader &, std::unique_ptr<ASUploadSink> &sink) override
    {
        sink = std::make_unique<Sink>();
        return S_OK;
    }
    HRESULT mhDelete(const CHeader &) override { return S_OK; }

private:
    const QByteArray &m_bytes;
};

class Catalog : public ASSysFileCatalog
{
public:
    HRESULT mhGetFiles(std::int32_t, QList<ASSysFileRecord> &, bool, bool, const QString &) override { return S_OK; }
    HRESULT mhGetIDFromNameAndType(QList<ASSysFileRecord> &) override { return S_OK; }
    HRESULT mhAddFiles(QList<ASSysFileRecord> &files, bool) override
    {
        for (auto &f : files)
            f.id = 1;
        return S_OK;
    }
    HRESULT mhRemoveFiles(const QList<std::int32_t> &) override { return S_OK; }
};

const QByteArray &fileBytes()
{
    static const QByteArray bytes = [] {
        QByteArray b(kFileSize, Qt::Uninitialized);
        std::uint32_t x = 1;
        for (qsizetype i = 0; i < b.size(); i += 4) {
            x = x * 1664525u + 1013904223u;
            std::memcpy(b.data() + i, &x, 4);
        }
        return b;
    }();
    return bytes;
}

struct Peer
{
    Peer() : store(fileBytes()), server(store)
    {
        ServerKeyPins::setCurrent(&pins);
        server.mvInitServer(QStringLiteral("127.0.0.1"), 0);
        server.mvStart();
    }
    ~Peer()
    {
        server.mvStop();
        ServerKeyPins::setCurrent(nullptr);
    }
    BenchStore store;
    MemoryServerKeyPins pins;
    ASServer server;
    Catalog catalog;
};

// The anchor: the transfer's cryptographic work on the same bytes, with the
// same calls, and nothing else (no socket, no protocol, no copy of the
// plain text). The sending side hashes each chunk on its checksum worker
// while it enciphers it (CryptHandles::mhAesEncrypt, one message per chunk of
// the transfer's buffer size); the receiving side, on a thread of its own as
// the peer is, deciphers each message (miAesDecryptInto) into one of two
// buffers in turn and hashes it on its own worker; the two digests must
// agree. Two cipher buffers pass between the sides, as the transfer keeps
// two messages in flight, so the work spreads over the cores the program is
// pinned to as the transfer's does.
class CryptoPipe
{
public:
    explicit CryptoPipe(int buffers) : m_messages(std::size_t(buffers))
    {
        for (std::size_t i = 0; i < m_messages.size(); ++i)
            m_free.push_back(i);
    }
    // The sending side takes a free message buffer, fills it and hands it over.
    std::size_t takeFree()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_free.empty(); });
        const std::size_t slot = m_free.front();
        m_free.pop_front();
        return slot;
    }
    void handOver(std::size_t slot)
    {
        {
            std::lock_guard lock(m_mutex);
            m_full.push_back(slot);
        }
        m_cv.notify_all();
    }
    // The receiving side takes the next filled one and gives it back once read.
    std::size_t takeFull()
    {
        std::unique_lock lock(m_mutex);
        m_cv.wait(lock, [this] { return !m_full.empty(); });
        const std::size_t slot = m_full.front();
        m_full.pop_front();
        return slot;
    }
    void giveBack(std::size_t slot)
    {
        {
            std::lock_guard lock(m_mutex);
            m_free.push_back(slot);
        }
        m_cv.notify_all();
    }
    std::vector<std::uint8_t> &message(std::size_t slot) { return m_messages[slot]; }

private:
    std::vector<std::vector<std::uint8_t>> m_messages;
    std::deque<std::size_t> m_free;
    std::deque<std::size_t> m_full;
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

void BM_CryptoWork(benchmark::State &state)
{
    const QByteArray &bytes = fileBytes();
    const int chunk = SocketSwitches::instance().transferBufferSize();
    CryptHandles sender;
    CryptHandles receiver;
    if (!sender.mhGenerateAesKey() || !receiver.mhImportAesKey(sender.moExportAesKey())) {
        state.SkipWithError("cannot make the key");
        return;
    }
    for (auto _ : state) {
        CryptoPipe pipe(2);
        QByteArray receivedDigest;
        bool receivedOk = true;
        std::thread peer([&] {
            std::vector<std::uint8_t> plain[2];
            plain[0].resize(std::size_t(chunk));
            plain[1].resize(std::size_t(chunk));
            ChecksumWorker hash;
            int turn = 0;
            for (qsizetype left = bytes.size(); left > 0;) {
                const int n = int(std::min<qsizetype>(left, chunk));
                const std::size_t slot = pipe.takeFull();
                std::vector<std::uint8_t> &message = pipe.message(slot);
                std::uint8_t *out = plain[turn].data();
                turn ^= 1;
                receivedOk = receivedOk && receiver.miAesDecryptInto(message.data(), int(message.size()), out, n) == n;
                pipe.giveBack(slot);
                receivedOk = receivedOk && hash.mbAdd(out, std::size_t(n));
                left -= n;
            }
            receivedDigest = hash.moFinish();
        });
        ChecksumWorker hash;
        bool sentOk = true;
        for (qsizetype done = 0; done < bytes.size();) {
            const int n = int(std::min<qsizetype>(bytes.size() - done, chunk));
            const auto *in = reinterpret_cast<const std::uint8_t *>(bytes.constData() + done);
            sentOk = sentOk && hash.mbWait() && hash.mbAdd(in, std::size_t(n));
            const std::size_t slot = pipe.takeFree();
            sentOk = sentOk && sender.mhAesEncrypt(in, n, pipe.message(slot));
            pipe.handOver(slot);
            done += n;
        }
        const QByteArray sentDigest = hash.moFinish();
        peer.join();
        if (!sentOk || !receivedOk || sentDigest.isEmpty() || sentDigest != receivedDigest)
            state.SkipWithError("the digests of the two sides differ");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFileSize);
}
BENCHMARK(BM_CryptoWork)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Upload256MiB(benchmark::State &state)
{
    Peer peer;
    ASFileHandler h(&peer.catalog, QStringLiteral("Bench"), QStringLiteral("127.0.0.1"), peer.server.port());
    const QByteArray &bytes = fileBytes();
    for (auto _ : state) {
        ASFileHandler::LocalDataSrcBin src(bytes.constData(), bytes.size());
        if (h.mhSendFile(src, 1, 1) != S_OK)
            state.SkipWithError("upload failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFileSize);
}
BENCHMARK(BM_Upload256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Counts what the download hands it and keeps nothing, as the store's
// upload sink does, so that neither side pays for storing the bytes.
class CountingDevice : public QIODevice
{
public:
    qint64 received = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        received += length;
        return length;
    }
};

void BM_Download256MiB(benchmark::State &state)
{
    Peer peer;
    ASFileHandler h(&peer.catalog, QStringLiteral("Bench"), QStringLiteral("127.0.0.1"), peer.server.port());
    for (auto _ : state) {
        CountingDevice target;
        target.open(QIODevice::WriteOnly);
        if (h.mhGetFile(target, 1, 1) != S_OK || target.received != kFileSize)
            state.SkipWithError("download failed");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFileSize);
}
BENCHMARK(BM_Download256MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return benchsupport::runAlternating(argc, argv,
                                        {{"BM_CryptoWork", "BM_Upload256MiB", 1 / 0.6},
                                         {"BM_CryptoWork", "BM_Download256MiB", 1 / 0.6},
                                         {"BM_Upload256MiB", "BM_Download256MiB", 1.0}});
}
