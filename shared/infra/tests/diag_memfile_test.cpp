/*
 * Tests HexStringFile, a file kept in memory with a length, a position and a capacity that move
 * separately. The capitalised methods throw a FileException for a refused seek, while the
 * lower-case device methods return false, and both work on the same bytes and position. Several
 * tests rely on a shorter length hiding bytes without erasing them.
 */
#include "shared/infra/memfile.h"

#include <gtest/gtest.h>

namespace {

// Turns the exception of a refused seek into a value that can be compared, and checks that it
// names the file's path. A seek that succeeds gives Cause(0).
hs::FileException::Cause seekCause(HexStringFile &f, qint64 offset, int origin)
{
    try {
        f.Seek(offset, origin);
    } catch (const hs::FileException &e) {
        EXPECT_EQ(e.path(), f.GetFilePath());
        return e.cause();
    }
    return hs::FileException::Cause(0);
}

// Origin 0 counts from the start, 1 from the position and 2 from the end; 3 is refused. From 10, a
// step of -4 gives 6, and from there -7 would be -1 and is refused.
TEST(HexStringFile, SeekStaysWithinZeroAndLengthInclusive)
{
    HexStringFile f;
    f.SetFilePath(QStringLiteral("snapshot"));
    // An empty file: the start (which is the end) is a valid position.
    EXPECT_EQ(f.Seek(0, 0), 0);
    EXPECT_EQ(f.Seek(0, 2), 0);
    EXPECT_EQ(seekCause(f, 1, 0), hs::FileException::BadSeek);

    f.Write("0123456789", 10);
    EXPECT_EQ(f.Seek(0, 2), 10); // the end itself
    EXPECT_EQ(f.Seek(-4, 1), 6);
    EXPECT_EQ(seekCause(f, 1, 2), hs::FileException::BadSeek);
    EXPECT_EQ(seekCause(f, -7, 1), hs::FileException::BadSeek);
    EXPECT_EQ(seekCause(f, 0, 3), hs::FileException::BadSeek);
    EXPECT_EQ(f.GetPosition(), 6) << "a refused seek leaves the position";
}

TEST(HexStringFile, CapacityGrowsByCountPlusReserve)
{
    HexStringFile f;
    f.Write("0123456789", 10);
    // The buffer grew to the 10 bytes needed plus 1024 in reserve.
    EXPECT_EQ(f.capacity(), 1034);
    EXPECT_EQ(f.GetLength(), 10);
    const QByteArray more(1025, 'x');
    f.Write(more.constData(), more.size());
    // The second write ends at 1035, one byte past the capacity, so the buffer grows by the 1025
    // bytes written and another 1024, to 3083.
    EXPECT_EQ(f.capacity(), 1034 + 1025 + 1024);
    EXPECT_EQ(f.GetLength(), 1035);
    // SetLength grows to exactly n and never shrinks.
    f.SetLength(5000);
    EXPECT_EQ(f.capacity(), 5000);
    f.SetLength(3);
    EXPECT_EQ(f.capacity(), 5000);
    EXPECT_EQ(f.GetLength(), 3);
}

TEST(HexStringFile, ReadsStopAtLengthAndSurviveClose)
{
    HexStringFile f;
    f.Write("abcdef", 6);
    f.SetLength(2); // now below the position
    char buf[8] = {};
    // The position is 6 and the length 2, so nothing is left to read and the count is 0, not
    // negative.
    EXPECT_EQ(f.Read(buf, 8), 0);

    f.Close();
    // Closing keeps the bytes, and the object can be read again without being opened.
    f.Seek(0, 0);
    EXPECT_EQ(f.Read(buf, 8), 2);
    EXPECT_EQ(QByteArray(buf, 2), QByteArray("ab"));
}

TEST(HexStringFile, DuplicateIsIndependent)
{
    HexStringFile f;
    f.Open(QStringLiteral("clip"), 0x1002);
    f.Write("hello", 5);
    f.Seek(1, 0);
    auto copy = f.Duplicate();
    EXPECT_EQ(copy->GetFilePath(), QStringLiteral("clip"));
    EXPECT_EQ(copy->openFlags(), 0x1002u);
    EXPECT_EQ(copy->GetPosition(), 1);
    EXPECT_EQ(copy->capacity(), f.capacity());
    // The copy starts at position 1, so the write replaces its "e" and leaves the original alone.
    copy->Write("J", 1);
    EXPECT_EQ(copy->data(), QByteArray("hJllo"));
    EXPECT_EQ(f.data(), QByteArray("hello"));
}

TEST(HexStringFile, PositionPastAShortenedLength)
{
    // A shorter length leaves the position where it was; an empty write then
    // makes the length the position's, and a duplicate keeps the position.
    HexStringFile f;
    f.Write("abcdef", 6);
    f.SetLength(2);
    EXPECT_EQ(f.GetPosition(), 6);
    auto copy = f.Duplicate();
    EXPECT_EQ(copy->GetPosition(), 6);
    EXPECT_EQ(copy->GetLength(), 2);
    // Writing nothing at position 6 still moves the length up to 6, and the four hidden bytes come
    // back into view.
    f.Write("", 0);
    EXPECT_EQ(f.GetLength(), 6);
    EXPECT_EQ(f.GetPosition(), 6);
    EXPECT_EQ(f.data(), QByteArray("abcdef"));
    copy->Write("X", 1);
    // The copy had length 2, yet "cdef" is there: the duplicate took over the hidden bytes as
    // well.
    EXPECT_EQ(copy->data(), QByteArray("abcdefX"));
}

TEST(HexStringFile, DeviceInterfaceSharesBytesAndPosition)
{
    HexStringFile f;
    EXPECT_EQ(f.write("xyz", 3), 3);
    EXPECT_EQ(f.GetPosition(), 3);
    EXPECT_EQ(f.Seek(0, 0), 0);
    EXPECT_EQ(f.pos(), 0);
    EXPECT_EQ(f.read(2), QByteArray("xy"));
    EXPECT_EQ(f.GetPosition(), 2);
    // Position 3 is the end and allowed; 4 lies past it.
    EXPECT_FALSE(f.seek(4));
    EXPECT_TRUE(f.seek(3));
    EXPECT_TRUE(f.atEnd());
}

} // namespace
