// Messages sent by a thread of their own while the next one is enciphered.
#include "sock_support.h"

#include <gtest/gtest.h>

#include <thread>

using namespace socktest;

namespace {

class PipelineTest : public ::testing::Test
{
protected:
    PipelineTest() { ServerKeyPins::setCurrent(&pins); }
    ~PipelineTest() override { ServerKeyPins::setCurrent(nullptr); }

    SwitchGuard guard;
    MemoryServerKeyPins pins;
};

TEST_F(PipelineTest, PutsTheSameBytesOnTheWireAsDirectWrites)
{
    // The same messages go out once through miWrite and once through the
    // pipeline; with the all-zero IV of every message the two streams must
    // match byte for byte, and the peer must decipher the pipelined one.
    struct Row
    {
        const char *name;
        bool oldScheme;
        int block;
    };
    const Row rows[] = {{"AES", false, 16}, {"DES", true, 8}};
    const int sizes[] = {1, 15, 16, 1000, 1 << 20, (1 << 20) + 3};
    for (const Row &r : rows) {
        CryptSwitches::instance().useOldCrypt = r.oldScheme;
        Pair p;
        CryptSocket client(p.client), server(p.server);
        keyExchange(client, server);
        ASSERT_TRUE(client.mbIsInitialised()) << r.name;

        int wireSize = 0;
        for (int n : sizes)
            wireSize += r.block * (n / r.block + 1);
        QByteArray direct(wireSize, Qt::Uninitialized), piped(wireSize, Qt::Uninitialized);
        std::thread reader([&] {
            p.server.mvRead(direct.data(), wireSize, 10);
            p.server.mvRead(piped.data(), wireSize, 10);
        });
        for (int n : sizes) {
            const QByteArray msg = pattern(n);
            client.miWrite(msg.constData(), n, 10);
        }
        {
            SendPipeline pipeline(client, 10);
            for (int n : sizes) {
                QByteArray msg = pattern(n);
                pipeline.mvWrite(msg.constData(), n);
                msg.fill('\0'); // the caller may reuse its buffer at once
            }
            pipeline.mvFinish();
        }
        reader.join();
        EXPECT_EQ(piped, direct) << r.name;
        EXPECT_NE(piped.left(1000), pattern(1000).left(1000)) << r.name;
        EXPECT_EQ(p.server.mhIsDataAvailable(0), S_FALSE) << r.name;

        // The peer reads the pipelined messages with the sizes they had.
        std::thread writer([&] {
            SendPipeline pipeline(client, 10);
            for (int n : sizes)
                pipeline.mvWrite(pattern(n).constData(), n);
            pipeline.mvFinish();
        });
        for (int n : sizes) {
            QByteArray got(n, Qt::Uninitialized);
            server.mvRead(got.data(), n, 10);
            EXPECT_EQ(got, pattern(n)) << r.name << " " << n;
        }
        writer.join();
    }
}

TEST_F(PipelineTest, FailedSendIsThrownAndEndsTheThread)
{
    const int before = threadCount();
    Pair p;
    const QByteArray chunk = pattern(1 << 20);
    {
        SendPipeline pipeline(p.client, 10);
        pipeline.mvWrite(chunk.constData(), int(chunk.size()));
        char first[100];
        p.server.mvRead(first, 100, 10);
        // Closing with bytes unread resets the connection.
        p.server.mvCloseQuietly();
        HRESULT failure = S_OK;
        for (int i = 0; i < 64 && failure == S_OK; ++i) {
            try {
                pipeline.mvWrite(chunk.constData(), int(chunk.size()));
            } catch (const CWinSocketException &e) {
                failure = e.mhGetCode();
                EXPECT_TRUE(e.moGetLocation().startsWith(QLatin1String("SendPipeline::mvWrite<-CWinSocket::miWrite")))
                    << e.moGetLocation().toStdString();
                EXPECT_NE(e.miGetWsaError(), 0);
                EXPECT_EQ(gWSAGetLastError(), e.miGetWsaError());
            }
        }
        EXPECT_EQ(failure, E_FVC_SOCKET_CANT_SEND);
        // The end of the stream reports the failure too.
        try {
            pipeline.mvFinish();
            ADD_FAILURE() << "mvFinish after a failed send succeeded";
        } catch (const CWinSocketException &e) {
            EXPECT_EQ(e.mhGetCode(), E_FVC_SOCKET_CANT_SEND);
        }
    }
    EXPECT_EQ(settledThreadCount(before), before);
}

TEST_F(PipelineTest, AbandonedPipelineWakesASendThePeerDoesNotTake)
{
    // The peer reads nothing, so the first message waits on the wire and the
    // second in the queue. Leaving the pipeline must not wait for the send's
    // long time-out: the connection goes down and the thread is joined.
    const int before = threadCount();
    Pair p;
    const QByteArray chunk = pattern(8 << 20);
    {
        SendPipeline pipeline(p.client, SocketTimeouts::instance().transferSecs);
        pipeline.mvWrite(chunk.constData(), int(chunk.size()));
        pipeline.mvWrite(chunk.constData(), int(chunk.size()));
    }
    EXPECT_EQ(settledThreadCount(before), before);
    // The peer gets what was sent before the first message was cut short,
    // then the end of the stream.
    QByteArray sink(1 << 20, Qt::Uninitialized);
    qint64 total = 0;
    bool ended = false;
    try {
        for (int n; !ended; total += n)
            ended = (n = p.server.miReceive(sink.data(), int(sink.size()), 5)) == 0;
    } catch (const CWinSocketException &e) {
        ADD_FAILURE() << e.moGetFullText().toStdString();
    }
    EXPECT_TRUE(ended);
    EXPECT_LT(total, chunk.size());
}

} // namespace
