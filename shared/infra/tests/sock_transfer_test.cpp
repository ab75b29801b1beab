// File transfer between the handler and the server on loopback.
#include "sock_support.h"

#include "testsupport/faults.h"
#include "testsupport/testenv.h"

#include "platform/com.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace socktest;

namespace {

class TransferTest : public ::testing::Test
{
protected:
    SwitchGuard guard;
    RunningServer peer;
    MemoryCatalog catalog;
};

TEST_F(TransferTest, UploadThenDownloadKeepsTheBytes)
{
    // 2,500,000 bytes travel as three messages of 1,048,576, 1,048,576 and 402,848 bytes.
    const QByteArray bytes = pattern(2500000);
    ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), peer.server.port());
    std::int32_t id = 0;
    ASSERT_EQ(h.mhAddFileFromBuffer(QStringLiteral("a.png"), 0, true, bytes.constData(), bytes.size(), &id), S_OK);
    EXPECT_EQ(id, 100);
    EXPECT_EQ(peer.store.files[id], bytes);

    QByteArray back;
    ASSERT_EQ(h.mhGetFileToBuffer(id, 0, back), S_OK);
    EXPECT_EQ(back, bytes);

    // The download reads the file message by message: each message is one
    // write to the local file.
    struct Recorder : QIODevice
    {
        qint64 readData(char *, qint64) override { return -1; }
        qint64 writeData(const char *data, qint64 n) override
        {
            sizes << n;
            bytes.append(data, n);
            return n;
        }
        QList<qint64> sizes;
        QByteArray bytes;
    } recorder;
    recorder.open(QIODevice::WriteOnly);
    ASSERT_EQ(h.mhGetFile(recorder, id, 0), S_OK);
    EXPECT_EQ(recorder.sizes, (QList<qint64> {1048576, 1048576, 402848}));
    EXPECT_EQ(recorder.bytes, bytes);
}

TEST_F(TransferTest, ZeroByteFile)
{
    ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), peer.server.port());
    std::int32_t id = 0;
    ASSERT_EQ(h.mhAddFileFromBuffer(QStringLiteral("empty"), 1, true, "", 0, &id), S_OK);
    ASSERT_TRUE(peer.store.files.count(id));
    EXPECT_TRUE(peer.store.files[id].isEmpty());
    QByteArray back("x");
    EXPECT_EQ(h.mhGetFileToBuffer(id, 1, back), S_OK);
    EXPECT_TRUE(back.isEmpty());
}

TEST_F(TransferTest, UnknownIdIsNotFound)
{
    ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), peer.server.port());
    QByteArray back;
    EXPECT_EQ(h.mhGetFileToBuffer(4711, 0, back), E_FVC_FILE_NOT_FOUND);
    EXPECT_EQ(h.mhDeleteFile(4711, 0), E_FVC_FILE_NOT_FOUND);
}

} // namespace

namespace {

// Failures on the wire come from a relay between the handler and the
// server that sorts connections into control and data connections by the
// operation of their first header.
class TransferFailureTest : public TransferTest
{
protected:
    enum Role { Control = 0, Data = 1 };
    TransferFailureTest()
    {
        proxy.setClassifier(48, [](const QByteArray &head) {
            // Plain frame: request id (16), marker (4), length (4), then the
            // body's version (4), request id (16) and operation (4).
            if (head.size() < 48)
                return int(Control);
            const auto *p = reinterpret_cast<const unsigned char *>(head.constData() + 44);
            return (p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24) == std::uint32_t(Op_Data) ? int(Data)
                                                                                                         : int(Control);
        });
    }
    hs::test::FaultProxy proxy {peer.server.port()};
};

TEST_F(TransferFailureTest, DigestMismatchKeepsNoNewLocalFile)
{
    peer.store.files[7] = pattern(5000);
    // The digest is the last 20 bytes the server sends on a data connection.
    hs::test::FaultProxy::Faults corrupt;
    corrupt.corruptTail = 20;
    proxy.setFaults(Data, corrupt);
    const QString dir = hs::test::freshDir();
    QList<ASSysFileRecord> list(1);
    list[0].id = 7;
    list[0].localPath = dir + QStringLiteral("/new.bin");
    ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), proxy.port());
    EXPECT_EQ(h.mhGetFiles(list, false), kNteBadData);
    EXPECT_FALSE(QFile::exists(list[0].localPath));
    // The text of the failure reaches the caller's thread.
    {
        ComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, info.put()), S_OK);
        BStr text;
        info->GetDescription(&text);
        EXPECT_EQ(text.toString(), QStringLiteral("Checksum verification failed"));
    }

    // An existing file keeps its contents when the download fails.
    {
        QFile f(list[0].localPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    EXPECT_EQ(h.mhGetFiles(list, false), kNteBadData);
    QFile f(list[0].localPath);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));

    proxy.setFaults(Data, {});
    EXPECT_EQ(h.mhGetFiles(list, false), S_OK);
    // A later transfer that succeeds leaves no stale text behind.
    {
        ComPtr<IErrorInfo> info;
        EXPECT_EQ(GetErrorInfo(0, info.put()), S_FALSE);
    }
    QFile again(list[0].localPath);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), pattern(5000));
}

TEST_F(TransferFailureTest, FailingSecondOfThreeUploadsRemovesAll)
{
    QList<ASSysFileRecord> list(3);
    for (int i = 0; i < 3; ++i) {
        list[i].name = QStringLiteral("f%1").arg(i);
        list[i].type = 1;
        list[i].data = pattern(1000 + i);
    }
    peer.store.failUploadIds.insert(101); // the second registered id
    ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), peer.server.port());
    EXPECT_EQ(h.mhAddFiles(list, true, false), E_FVC_ARCHIVE_DISK_FULL);
    EXPECT_TRUE(peer.store.files.empty());
    EXPECT_TRUE(catalog.records.isEmpty());
    EXPECT_EQ(catalog.removed, (QList<std::int32_t> {100, 101, 102}));
    // Every id was deleted again on the server.
    for (std::int32_t id : {100, 101, 102})
        EXPECT_EQ(std::count(peer.store.deletes.begin(), peer.store.deletes.end(), id), 1) << id;
}

TEST_F(TransferFailureTest, FailedReplacementLeavesTheStoredFile)
{
    // Replacing the content of registered ids: the first goes through, the
    // second fails, and its stored copy stays as it was (no delete came
    // before the upload, none after).
    peer.store.files[200] = pattern(300);
    peer.store.files[201] = pattern(400);
    QList<ASSysFileRecord> list(2);
    list[0].id = 200;
    list[0].type = 1;
    list[0].data = pattern(3000);
    list[1].id = 201;
    list[1].type = 1;
    list[1].data = pattern(4000);
    peer.store.failUploadIds.insert(201);
    ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), peer.server.port());
    EXPECT_EQ(h.mhAddFiles(list, true, true), E_FVC_ARCHIVE_DISK_FULL);
    EXPECT_EQ(peer.store.files[200], pattern(3000));
    EXPECT_EQ(peer.store.files[201], pattern(400));
    EXPECT_TRUE(peer.store.deletes.empty());
}

TEST_F(TransferFailureTest, SendFailureInPipelinedUploadLeavesNothing)
{
    // 64 KiB messages; the server drops the data connection after four of
    // the file's 256, while the client still has messages queued and on
    // the wire.
    SocketSwitches::instance().bufferSizeMultiplier = 16;
    hs::test::FaultProxy::Faults drop;
    drop.dropAfterUp = 4 << 16;
    proxy.setFaults(Data, drop);
    const QByteArray bytes = pattern(16 << 20);
    const int before = threadCount();
    ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), proxy.port());
    std::int32_t id = -1;
    EXPECT_EQ(h.mhAddFileFromBuffer(QStringLiteral("big.bin"), 1, true, bytes.constData(), bytes.size(), &id),
              E_FVC_SOCKET_CANT_SEND);
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(peer.store.files.empty());
    EXPECT_TRUE(catalog.records.isEmpty());
    EXPECT_EQ(catalog.removed, QList<std::int32_t> {100});
    // The new id was deleted again once, with its registration.
    EXPECT_EQ(std::count(peer.store.deletes.begin(), peer.store.deletes.end(), 100), 1);
    // No thread of the transfer is left on either end.
    EXPECT_EQ(settledThreadCount(before), before);

    // The handler's next upload goes through whole.
    proxy.setFaults(Data, {});
    ASSERT_EQ(h.mhAddFileFromBuffer(QStringLiteral("big.bin"), 1, true, bytes.constData(), bytes.size(), &id), S_OK);
    EXPECT_EQ(peer.store.files[id], bytes);
}

TEST_F(TransferFailureTest, DownloadBrokenOffByTheClientStopsTheServersSends)
{
    // The local file stops taking bytes after four of 256 messages; the
    // client drops the data connection, and the server's queued sends must
    // fail at once instead of waiting for their time-out.
    SocketSwitches::instance().bufferSizeMultiplier = 16;
    peer.store.files[8] = pattern(16 << 20);
    const int before = threadCount();
    ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), peer.server.port());
    hs::test::FailingDevice disk(4 << 16);
    EXPECT_EQ(h.mhGetFile(disk, 8, 1), E_VONK_DISK_FULL);
    EXPECT_EQ(settledThreadCount(before), before);

    QByteArray back;
    ASSERT_EQ(h.mhGetFileToBuffer(8, 1, back), S_OK);
    EXPECT_EQ(back, peer.store.files[8]);
}

TEST_F(TransferFailureTest, SilentControlConnectionTimesOut)
{
    SocketTimeouts::instance().transferSecs = 1;
    peer.store.files[5] = pattern(100);
    // The first status word gets through, then the control connection is
    // silent for the whole data phase.
    hs::test::FaultProxy::Faults silent;
    silent.silenceDownAfter = 4;
    proxy.setFaults(Control, silent);
    ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), proxy.port());
    QByteArray back;
    EXPECT_EQ(h.mhGetFileToBuffer(5, 0, back), E_FVC_SOCKET_RECEIVE_TIMEOUT);
}

// The far end of a silenced direction hears nothing more, not even the end
// of the stream: a peer that gives up must not turn the other's time-out
// into a closed connection.
TEST(FaultProxyTest, SilencedDirectionPassesNoEnd)
{
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    hs::test::FaultProxy proxy {listener.serverPort()};
    hs::test::FaultProxy::Faults silent;
    silent.silenceDownAfter = 4;
    proxy.setFaults(0, silent);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, proxy.port());
    ASSERT_TRUE(client.waitForConnected(5000));
    ASSERT_TRUE(listener.waitForNewConnection(5000));
    QTcpSocket *server = listener.nextPendingConnection();
    server->write("12345678");
    ASSERT_TRUE(server->waitForBytesWritten(5000));
    server->disconnectFromHost();
    QByteArray got;
    while (got.size() < 4 && client.waitForReadyRead(5000))
        got += client.readAll();
    EXPECT_EQ(got, QByteArray("1234"));
    EXPECT_FALSE(client.waitForReadyRead(500));
    EXPECT_EQ(client.state(), QAbstractSocket::ConnectedState);
}

TEST_F(TransferFailureTest, UnknownHostAndOversizedUpload)
{
    ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("no-such-host.invalid"), 3030);
    QByteArray back;
    EXPECT_EQ(h.mhGetFileToBuffer(1, 0, back), E_FVC_SOCKET_CANT_GET_HOSTBYNAME);
    EXPECT_EQ(h.mhDeleteFile(1, 0), E_FVC_SOCKET_CANT_GET_HOSTBYNAME);

    struct Huge : ASFileHandler::LocalDataSrc
    {
        std::int64_t miGetSize() override { return std::int64_t(1) << 31; }
        bool mbRead(void *, int) override { return false; }
    } huge;
    ASFileHandler ok(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), peer.server.port());
    EXPECT_EQ(ok.mhSendFile(huge, 9, 0), E_VONK_BAD_LENGTH);
    EXPECT_TRUE(peer.store.deletes.empty()); // nothing went on the wire
}

TEST_F(TransferFailureTest, RefusedHeaderGetsItsCodeAsVerdictAndTheConnectionIsClosed)
{
    // A peer sending an invalid header, or a header body longer than the
    // cap, gets the refusal as its status word and then a closed connection.
    CHeader unknownOperation;
    unknownOperation.setOperation(50);
    QByteArray oversized(16, '\x02'); // request id
    for (std::uint32_t v : {0xFFFFFFFFu, kMaxHeaderBody + 1})
        for (int i = 0; i < 4; ++i)
            oversized.append(char(v >> (8 * i)));
    const struct
    {
        const char *name;
        bool viaHeader;
    } rows[] = {{"unknown operation", true}, {"body over the cap", false}};
    for (const auto &r : rows) {
        SocketAddressList list;
        ASSERT_EQ(giResolveHost(QStringLiteral("127.0.0.1"), QString::number(peer.server.port()), list), 0);
        CWinSocket s;
        s.mvCreate(list.front(), true);
        s.mvConnect(list.front());
        if (r.viaHeader)
            unknownOperation.mvSendHeader(s, 5);
        else
            s.miWrite(oversized.constData(), int(oversized.size()), 5);
        std::uint8_t word[4];
        s.mvRead(word, 4, 5);
        EXPECT_EQ(HRESULT(word[0] | word[1] << 8 | word[2] << 16 | std::uint32_t(word[3]) << 24), E_INVALIDARG)
            << r.name;
        EXPECT_EQ(s.mhIsDataAvailable(5), E_FVC_SOCKET_CLOSED) << r.name;
        s.mvCloseQuietly();
    }
}

TEST_F(TransferFailureTest, OlderSchemeTransfer)
{
    CryptSwitches::instance().useOldCrypt = true;
    VaultKeyCache::instance().clear();
    const QByteArray bytes = pattern(300000);
    ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), peer.server.port());
    std::int32_t id = 0;
    ASSERT_EQ(h.mhAddFileFromBuffer(QStringLiteral("old"), 0, true, bytes.constData(), bytes.size(), &id), S_OK);
    EXPECT_EQ(peer.store.files[id], bytes);
    QByteArray back;
    ASSERT_EQ(h.mhGetFileToBuffer(id, 0, back), S_OK);
    EXPECT_EQ(back, bytes);
}

TEST_F(TransferFailureTest, TextFillAndRemoval)
{
    ASFileHandler h(&catalog, QStringLiteral("Vault"), QStringLiteral("127.0.0.1"), peer.server.port());
    std::int32_t id = 0;
    ASSERT_EQ(h.mhAddFileWithText(QStringLiteral("pic"), QStringLiteral("aGVsbG8="), id), S_OK);
    EXPECT_EQ(peer.store.files[id], QByteArray("aGVsbG8="));
    // An id the server does not know is still removed from the database.
    EXPECT_EQ(h.mhRemoveFiles({id, 999}, 0), S_OK);
    EXPECT_EQ(catalog.removed, (QList<std::int32_t> {id, 999}));
    EXPECT_TRUE(peer.store.files.empty());
}

} // namespace
