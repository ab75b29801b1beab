// Throughput of one exchange of the web service connection: a 64 MiB blob
// sent in steps of 64 KiB and echoed back in 1 MiB records by the loopback
// peer, with packing off and on. The comparison is curl posting the same
// 64 MiB with --data-binary to the peer's echo page (the same bytes back).
// Each figure counts the bytes of both directions.
#include "webconnection/connection.h"
#include "webconnection/tests/peer/testpeer.h"

#include "bench/benchsupport.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace hs::lathewire;
using namespace hs::lathewire::testpeer;

namespace {

constexpr qsizetype kBytes = qsizetype(64) << 20;

// Text-like bytes: letters from a small alphabet, so packing has something
// to gain without the data being trivial.
QByteArray sampleBytes()
{
    QByteArray b(kBytes, Qt::Uninitialized);
    std::uint32_t x = 0x12345678u;
    for (qsizetype i = 0; i < b.size(); ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = char('a' + ((x >> 24) % 16));
    }
    return b;
}

const QByteArray &bytes()
{
    static const QByteArray b = sampleBytes();
    return b;
}

class NoHeaders final : public CHeaderHandler
{
public:
    bool mbGetHeaderName(QString *, QString *, bool *) override { return false; }
    void mvWriteHeaders(QList<QPair<QString, QString>> *) override {}
    void mvReadHeaders(const QDomElement &, const QString &, const QString &, bool *handled) override
    {
        *handled = true;
    }
};

void BM_LathewireEcho(benchmark::State &state)
{
    const bool pack = state.range(0) != 0;
    TestPeer peer;
    if (!peer.start()) {
        state.SkipWithError("the peer cannot listen");
        return;
    }
    Script s;
    s.packReplies = pack;
    peer.setScript(s);
    NoHeaders headers;
    auto soap = std::make_shared<SoapHandler>(peer.url() + QStringLiteral("/VelmoraWebService.asp"), &headers);
    WebServerHandler worker;
    worker.setSoapHandler(soap);
    std::atomic<bool> cancelled {false};
    const QByteArray &blob = bytes();
    for (auto _ : state) {
        QByteArray back;
        WebRequest request(worker, *soap, &cancelled, pack, false);
        const HRESULT hr = request.run(
            kOpEcho, [&](ArgumentMarshaller &m) { m.writeBlob(blob); },
            [&](std::int32_t tag, ArgumentMarshaller &m) {
                if (tag == kTagEcho)
                    m.readBlob(&back);
            });
        if (hr != S_OK || back.size() != blob.size()) {
            state.SkipWithError("the echo failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * 2 * kBytes);
}
BENCHMARK(BM_LathewireEcho)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("packing")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_CurlDataBinary(benchmark::State &state)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        state.SkipWithError("curl is not installed");
        return;
    }
    TestPeer peer;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("body.bin"));
    {
        QFile f(file);
        if (!peer.start() || !f.open(QIODevice::WriteOnly) || f.write(bytes()) != kBytes) {
            state.SkipWithError("cannot prepare the comparison");
            return;
        }
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/echo").arg(peer.port());
    for (auto _ : state) {
        QProcess p;
        p.start(curl,
                {QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-H"),
                 QStringLiteral("Expect:"), QStringLiteral("--data-binary"), QLatin1Char('@') + file, url});
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            state.SkipWithError("curl failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * 2 * kBytes);
}
BENCHMARK(BM_CurlDataBinary)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

// Each round runs the exchange both ways and curl in turn.
int main(int argc, char **argv)
{
    return benchsupport::runAlternating(
        argc, argv,
        {{"BM_CurlDataBinary", "BM_LathewireEcho/packing:0"}, {"BM_CurlDataBinary", "BM_LathewireEcho/packing:1"}});
}
