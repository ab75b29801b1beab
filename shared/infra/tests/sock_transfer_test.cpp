// File transfer between the handler and the server on loopback.
#include "sock_support.h"

#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>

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
