// Protocol headers: body layout, frames and their refusals.
#include "sock_support.h"

#include <netinet/in.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace socktest;

namespace {

// Checks headers by writing them to a DataBlob or a plain socket and reading them back, and by
// feeding CHeader hand-built frames that it must refuse. Such a frame is 16 id bytes followed by
// 32-bit words, low byte first: the marker 0xFFFFFFFF, the body length, then the body, which
// starts with the version. A blob has one position for reading, so a test sets it to 0 after
// writing.
void putU32(QByteArray &b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char(v >> (8 * i)));
}

TEST(SockHeader, BodySizes)
{
    CHeader h;
    h.mvSetDeleteRequest(1, 7, QString());
    DataBlob blob;
    h.mvWriteTo(blob);
    EXPECT_EQ(blob.usedLength(), 101u);

    CHeader u;
    u.mvSetUpdateVersionsRequest(pattern(40), QStringLiteral("V"));
    DataBlob ublob;
    u.mvWriteTo(ublob);
    // 159 bytes in all: the 101 of a header without strings or payload, and 58 more, of which 40
    // are the payload itself.
    EXPECT_EQ(ublob.usedLength(), 101u + 2 + 4 + 4 + 8 + 40);
    ublob.setPosition(0);
    CHeader back;
    ASSERT_TRUE(back.mbReadFrom(ublob));
    EXPECT_EQ(back.payload(), pattern(40));
    EXPECT_EQ(back.vaultName(), QStringLiteral("V"));
    EXPECT_EQ(back.requestId(), u.requestId());

    // The same operation with payload length 0 leaves no payload.
    CHeader empty;
    empty.mvSetUpdateVersionsRequest(QByteArray(), QString());
    DataBlob eblob;
    empty.mvWriteTo(eblob);
    eblob.setPosition(0);
    // back still holds the 40 bytes read before, so this also shows that a read clears an old
    // payload.
    ASSERT_TRUE(back.mbReadFrom(eblob));
    EXPECT_TRUE(back.payload().isEmpty());
}

TEST(SockHeader, PlainFrameRoundTrip)
{
    Pair p;
    CHeader h;
    h.mvSetGetFileRequest(2, 42, 1, 0, 0, QStringLiteral("Vault"), QStringLiteral("a"), QStringLiteral("bb"));
    h.mvSendHeader(p.client, 5);
    EXPECT_EQ(p.server.mhIsDataAvailable(1), S_OK);
    CHeader got;
    got.mvReceiveHeader(p.server, 5);
    EXPECT_EQ(got.operation(), Op_GetFile);
    EXPECT_EQ(got.kind(), 0);
    EXPECT_EQ(got.mode(), 2);
    EXPECT_EQ(got.fileId(), 42);
    EXPECT_EQ(got.revision(), 1);
    EXPECT_EQ(got.textB(), QStringLiteral("bb"));
    EXPECT_EQ(got.requestId(), h.requestId());
    EXPECT_EQ(goOperationName(got.operation()), QStringLiteral("Op_GetFile"));
    EXPECT_TRUE(goOperationName(16).isEmpty());

    InfoHeader info;
    info.values[2] = 9;
    info.text = QStringLiteral("note");
    info.mvSendHeader(p.server);
    InfoHeader infoGot;
    infoGot.mvReceiveHeader(p.client, 5);
    EXPECT_EQ(infoGot.values[2], 9);
    EXPECT_EQ(infoGot.text, QStringLiteral("note"));
}

TEST(SockHeader, BadFramesAreRefused)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
        HRESULT code;
        const char *message;
    };
    const QByteArray id(16, '\x01');
    QByteArray zeroMarker = id;
    putU32(zeroMarker, 0); // nothing follows: refused before any body
    QByteArray shortBody = id;
    putU32(shortBody, 0xFFFFFFFFu);
    // The 8 declared bytes all arrive, version 2 and one more word, so the refusal is about a body
    // too small for its fields and not about a read that ran out of data.
    putU32(shortBody, 8);
    putU32(shortBody, 2);
    putU32(shortBody, 0);
    QByteArray badVersion = id;
    putU32(badVersion, 0xFFFFFFFFu);
    putU32(badVersion, 4);
    // The body is just these four bytes, yet the expected error is the version's: the version is
    // judged before the body is found too short.
    putU32(badVersion, 3);
    QByteArray huge = id;
    putU32(huge, 0xFFFFFFFFu);
    // Nothing follows this length of almost 2 GiB. It has to be refused before the body is read,
    // or the call would wait for bytes that do not come.
    putU32(huge, 0x7FFFFFF0u);
    const Row rows[] = {
        {"marker 0", zeroMarker, E_VONK_PROGRAM_VERSION_MISMATCH, "Invalid version of header received from client."},
        {"short body", shortBody, E_INVALIDARG, "Invalid header received from client."},
        {"version 3", badVersion, E_VONK_PROGRAM_VERSION_MISMATCH, "Invalid version of header received from client."},
        {"oversized body", huge, E_INVALIDARG, "Invalid header received from client."},
    };
    for (const Row &r : rows) {
        Pair p;
        p.client.miWrite(r.bytes.constData(), int(r.bytes.size()), 5);
        CHeader h;
        try {
            h.mvReceiveHeader(p.server, 2);
            ADD_FAILURE() << r.name;
        } catch (const CWinSocketException &e) {
            EXPECT_EQ(e.mhGetCode(), r.code) << r.name;
            EXPECT_EQ(e.moGetMessage(), QString::fromLatin1(r.message)) << r.name;
            EXPECT_EQ(e.moGetLocation(), QStringLiteral("CHeader::mvReceiveHeader")) << r.name;
        }
    }
}

TEST(SockHeader, IsValid)
{
    // The rows stand on both sides of the limits: operations 19 and 100 pass while 20 and 99 fail,
    // and 260 passes while 261 fails. With operation 12, flags 0x22 pass but 3 and 0x42 do not.
    struct Row
    {
        int op, flags, mode;
        bool valid;
    } rows[] = {
        {19, 2, 0, true},  {20, 2, 0, false},   {99, 2, 0, false},    {100, 2, 0, true},
        {260, 2, 6, true}, {261, 2, 0, false},  {-1, 2, 0, false},    {12, 2, 5, false},
        {12, 3, 0, false}, {12, 0x22, 4, true}, {12, 0x42, 0, false}, {16, 2, 7, false},
    };
    for (const Row &r : rows) {
        CHeader h;
        h.setOperation(r.op);
        h.setFlags(r.flags);
        h.setMode(r.mode);
        EXPECT_EQ(h.mbIsValid(), r.valid) << r.op << " " << r.flags << " " << r.mode;
    }
}

TEST(SockHeader, DataBlob)
{
    DataBlob b;
    const char one = 1;
    b.mvAppend(&one, 1);
    EXPECT_EQ(b.capacity(), 2u);
    b.mvAppend(&one, 1);
    b.mvAppend("abc", 3);
    EXPECT_EQ(b.capacity(), 6u);

    DataBlob s;
    s << std::uint32_t(6);
    s.mvAppend("a\0b\0c\0", 6);
    // This count is in characters, so 6 stands for 12 bytes of UTF-16; the count before the first
    // string is in bytes, where 6 means three characters.
    s << std::uint32_t(6);
    const QByteArray twelve = QByteArray("d\0e\0f\0g\0h\0i\0", 12);
    s.mvAppend(twelve.constData(), 12);
    s.setPosition(0);
    EXPECT_EQ(s.moReadCString(), QStringLiteral("abc"));
    EXPECT_EQ(s.moReadBStr(), QStringLiteral("defghi"));
    EXPECT_EQ(s.remaining(), 0u);

    DataBlob lie;
    lie << std::uint32_t(1000); // a count beyond the data
    lie.setPosition(0);
    EXPECT_THROW(lie.moReadCString(), std::runtime_error);
    std::int32_t v;
    // The failed string read used up the four count bytes, so nothing is left for another integer.
    EXPECT_THROW(lie >> v, std::runtime_error);
}

} // namespace
