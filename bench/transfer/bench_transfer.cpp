// Upload and download of a 256 MiB file (see kFileSize) through the archive-server transfer
// over loopback (AES-256-CBC with the SHA-1 check), printed as MB/s beside
// the single-core AES-256-CBC encryption of the same amount measured
// in-process; the three run in turn. The aims, run on two cores
// (taskset -c 4,5): the download as fast as the upload, and both at least
// 0.6 of the single-core encryption speed (within 1/0.6 of its time).
#include "outside/vaultkeeper/asserver.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/asheader.h"
#include "shared/infra/cryptsocket.h"

#include "bench/benchsupport.h"

#include "platform/hresult_codes.h"

#include <QIODevice>

#include <openssl/evp.h>

#include <benchmark/benchmark.h>

#include <cstring>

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

// The file's size encrypted in 1 MiB pieces on one thread.
void BM_AesCbc256SingleCore(benchmark::State &state)
{
    const int chunk = 1 << 20;
    std::vector<unsigned char> in(chunk, 0x5A), out(chunk + 16);
    unsigned char key[32] = {1}, iv[16] = {};
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    for (auto _ : state) {
        for (qsizetype done = 0; done < kFileSize; done += chunk) {
            int n = 0, m = 0;
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, iv);
            EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), chunk);
            EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
            benchmark::DoNotOptimize(out.data());
        }
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFileSize);
}
BENCHMARK(BM_AesCbc256SingleCore)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
                                        {{"BM_AesCbc256SingleCore", "BM_Upload256MiB", 1 / 0.6},
                                         {"BM_AesCbc256SingleCore", "BM_Download256MiB", 1 / 0.6},
                                         {"BM_Upload256MiB", "BM_Download256MiB", 1.0}});
}
