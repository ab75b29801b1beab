/*
 * Holds the binary archive reader and writer to byte sequences written out by hand, so that they
 * agree with a fixed format and not merely with each other. Strings start with a length that
 * widens from one byte to two, four or eight, behind a marker when the text is UTF-16, and counts
 * widen in a similar way from two bytes. A reader keeps one status, and after its first failure it
 * gives nothing more. The later tests repeat the calls over a memory file and a Qt device, and
 * settle when returned bytes are shared, copied or seen in place.
 */
#include "shared/infra/archive.h"
#include "shared/infra/memfile.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *h) { return QByteArray::fromHex(QByteArray(h)); }

QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(HS_TEST_SOURCE_DIR "/tests/fixtures/") + QString::fromLatin1(name));
    // EXPECT is used because ASSERT can't stand in a function that returns a value. A missing
    // fixture is reported by name and the test goes on with empty bytes.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

struct StringForm
{
    const char *label;
    // Counted in characters, so a wide string takes twice as many bytes.
    int length;
    bool wide;
    const char *prefix; // hex of the bytes before the text
};

TEST(Archive, StringLengthPrefixFormsRoundTrip)
{
    // A field filled with ones means that a wider length follows: 255 is ff then ff00, and 65534
    // is ff, ffff, then feff0000. The 16-bit form ends at 65533 because 0xFFFE in that place is
    // the UTF-16 marker, seen as fffeff. After the marker the length starts over at one byte.
    const StringForm forms[] = {
        {"8-bit empty", 0, false, "00"},
        {"8-bit 254", 254, false, "fe"},
        {"8-bit 255", 255, false, "ffff00"},
        {"8-bit 65533", 0xFFFD, false, "fffdff"},
        {"8-bit 65534", 0xFFFE, false,
         "ffffff"
         "feff0000"},
        {"8-bit 70000", 70000, false,
         "ffffff"
         "70110100"},
        {"utf16 empty", 0, true,
         "fffeff"
         "00"},
        {"utf16 3", 3, true,
         "fffeff"
         "03"},
        {"utf16 255", 255, true,
         "fffeff"
         "ffff00"},
        {"utf16 65534", 0xFFFE, true,
         "fffeff"
         "ffffff"
         "feff0000"},
    };
    for (const StringForm &f : forms) {
        // The wide case uses a character outside ASCII, while the narrow one uses a letter that
        // takes one byte in the 8-bit form.
        const QString text(f.length, QChar(f.wide ? u'\u00e9' : u'e'));
        QByteArray bytes;
        {
            hs::ArchiveWriter w(&bytes);
            if (f.wide)
                w.writeString(text);
            else
                w.writeAnsiString(text);
            ASSERT_TRUE(w.ok()) << f.label;
        }
        const QByteArray prefix = hex(f.prefix);
        EXPECT_EQ(bytes.left(prefix.size()).toHex(), prefix.toHex()) << f.label;
        // The total size proves that nothing else is written, such as a closing zero. For 65534
        // wide characters that is 10 prefix bytes plus 131068.
        EXPECT_EQ(bytes.size(), prefix.size() + f.length * (f.wide ? 2 : 1)) << f.label;

        hs::ArchiveReader r(bytes);
        QString back;
        ASSERT_TRUE(r.readString(back)) << f.label;
        EXPECT_EQ(back, text) << f.label;
        EXPECT_TRUE(r.atEnd()) << f.label;
    }
}

TEST(Archive, HandMadeStringsDecode)
{
    // "Hi" in both forms, then a 32-bit value.
    hs::ArchiveReader r(hex("024869"
                            "fffeff0248006900"
                            "78563412"));
    QString a, b;
    std::uint32_t v = 0;
    // The caller doesn't say which form it expects, since the prefix decides. In the second string
    // the length 02 counts characters, so four bytes of text follow.
    ASSERT_TRUE(r.readString(a));
    ASSERT_TRUE(r.readString(b));
    ASSERT_TRUE(r.readUInt32(v));
    EXPECT_EQ(a, QStringLiteral("Hi"));
    EXPECT_EQ(b, QStringLiteral("Hi"));
    EXPECT_EQ(v, 0x12345678u);
    // 8-bit strings are Windows-1252.
    hs::ArchiveReader e(hex("0180"));
    QString euro;
    ASSERT_TRUE(e.readString(euro));
    // Byte 80 tells the code pages apart: it is the euro sign in Windows-1252 but a control
    // character in Latin-1.
    EXPECT_EQ(euro, QString(QChar(0x20AC)));
}

struct BadInput
{
    const char *label;
    QByteArray bytes;
    // The limit passed to setMaxLength. For strings it is compared with the size in bytes, not
    // characters.
    qint64 cap;
    hs::ArchiveStatus status;
};

TEST(Archive, BadStringsAreRefusedAndStopTheReader)
{
    // The cap cases sit one step over the limit: 5 bytes against 4, and 3 wide characters, which
    // are 6 bytes, against 5. In the last case each length field is all ones until the 64-bit one,
    // whose huge value must be refused as too large before the lack of data matters.
    const BadInput cases[] = {
        {"utf16 cut", fixture("archive-utf16-string-truncated.bin"), hs::ArchiveReader::kDefaultMaxLength,
         hs::ArchiveStatus::Truncated},
        {"huge 32-bit length", fixture("archive-string-length-oversized.bin"), hs::ArchiveReader::kDefaultMaxLength,
         hs::ArchiveStatus::TooLarge},
        {"length prefix cut", hex("ff10"), hs::ArchiveReader::kDefaultMaxLength, hs::ArchiveStatus::Truncated},
        {"8-bit over cap", hex("05") + "abcde", 4, hs::ArchiveStatus::TooLarge},
        {"utf16 over cap in bytes", hex("fffeff03") + "abcdef", 5, hs::ArchiveStatus::TooLarge},
        {"marker twice",
         hex("fffeff"
             "fffeff"
             "00"),
         hs::ArchiveReader::kDefaultMaxLength, hs::ArchiveStatus::BadData},
        {"64-bit length",
         hex("ffffffffffffff"
             "ffffffffffffff7f"),
         hs::ArchiveReader::kDefaultMaxLength, hs::ArchiveStatus::TooLarge},
    };
    for (const BadInput &c : cases) {
        // One more byte follows the bad string, which a reader that skipped the string and carried
        // on could still return.
        QByteArray bytes = c.bytes + hex("01");
        hs::ArchiveReader r(bytes);
        r.setMaxLength(c.cap);
        // A failed read must leave the caller's variable alone, so it starts with a value that can
        // be recognised.
        QString s = QStringLiteral("untouched");
        EXPECT_FALSE(r.readString(s)) << c.label;
        EXPECT_EQ(r.status(), c.status) << c.label;
        EXPECT_EQ(s, QStringLiteral("untouched")) << c.label;
        EXPECT_FALSE(r.errorString().isEmpty()) << c.label;
        // Nothing further is consumed once the reader has failed.
        const qint64 left = r.remaining();
        std::uint8_t b;
        EXPECT_FALSE(r.readUInt8(b)) << c.label;
        EXPECT_EQ(r.remaining(), left) << c.label;
    }
}

TEST(Archive, CountsIntegersDoublesAndBlocks)
{
    QByteArray bytes;
    hs::ArchiveWriter w(&bytes);
    w.writeCount(3);
    w.writeCount(0xFFFF);
    w.writeInt8(-2);
    w.writeInt16(-3);
    w.writeInt64(-5);
    w.writeDouble(2.5);
    w.writeBlock(QByteArray("abc"));
    ASSERT_TRUE(w.ok());
    // 3 fits in the two bytes 0300. 0xFFFF is itself the sign for a wider count, so it is written
    // as ffff followed by the 32-bit ffff0000, which makes eight bytes in all.
    EXPECT_EQ(bytes.left(8).toHex(), QByteArray("0300ffffffff0000"));

    hs::ArchiveReader r(bytes);
    std::uint64_t c1 = 0, c2 = 0;
    std::int8_t i8 = 0;
    std::int16_t i16 = 0;
    std::int64_t i64 = 0;
    double d = 0;
    QByteArray block;
    // The reads must follow the order of the writes, because the bytes carry no type marks. The
    // chain stops at the first read that fails.
    ASSERT_TRUE(r.readCount(c1) && r.readCount(c2) && r.readInt8(i8) && r.readInt16(i16) && r.readInt64(i64)
                && r.readDouble(d) && r.readBlock(block));
    EXPECT_EQ(c1, 3u);
    EXPECT_EQ(c2, 0xFFFFu);
    EXPECT_EQ(i8, -2);
    EXPECT_EQ(i16, -3);
    EXPECT_EQ(i64, -5);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(block, QByteArray("abc"));
    EXPECT_TRUE(r.atEnd());
}

TEST(Archive, CountsAndBlocksAboveTheCapAreRefused)
{
    hs::ArchiveReader counts(hex("ffff"
                                 "40420f00")); // 1,000,000
    // The cap covers counts as well as strings, so a damaged count is refused before a caller
    // loops or reserves memory by it.
    counts.setMaxLength(1000);
    std::uint64_t c = 0;
    EXPECT_FALSE(counts.readCount(c));
    EXPECT_EQ(counts.status(), hs::ArchiveStatus::TooLarge);

    // The four-byte length claims 16 bytes but only two follow, so this block fails for lack of
    // data and not because of the cap.
    hs::ArchiveReader block(hex("10000000"
                                "0102"));
    QByteArray b;
    EXPECT_FALSE(block.readBlock(b));
    EXPECT_EQ(block.status(), hs::ArchiveStatus::Truncated);
}

TEST(Archive, WorksOverTheMemoryFile)
{
    HexStringFile file;
    hs::ArchiveWriter w(&file);
    w.writeString(QStringLiteral("Card"));
    w.writeUInt32(7);
    ASSERT_TRUE(w.ok());
    // Writer and reader share the file's one position, which stands at the end after writing.
    // Without going back to the start the reader would find nothing.
    file.Seek(0, 0);
    hs::ArchiveReader r(&file);
    QString s;
    std::uint32_t v = 0;
    ASSERT_TRUE(r.readString(s));
    ASSERT_TRUE(r.readUInt32(v));
    EXPECT_EQ(s, QStringLiteral("Card"));
    EXPECT_EQ(v, 7u);
    EXPECT_FALSE(r.readUInt32(v));
    EXPECT_EQ(r.status(), hs::ArchiveStatus::Truncated);
}

} // namespace

TEST(Archive, SharedBytesAreTheBytesAndStayApartFromTheirSource)
{
    QByteArray source = QByteArrayLiteral("headBODYtail");
    QByteArray head, body;
    {
        hs::ArchiveReader in(source);
        ASSERT_TRUE(in.readSharedBytes(head, 4));
        ASSERT_TRUE(in.readSharedBytes(body, 4));
        EXPECT_EQ(in.remaining(), 4);
        // More than is left stops the reader and gives nothing.
        QByteArray tooMuch;
        // Four bytes are left and five are asked for. The request fails as a whole instead of
        // handing out the four.
        EXPECT_FALSE(in.readSharedBytes(tooMuch, 5));
        EXPECT_EQ(in.status(), hs::ArchiveStatus::Truncated);
    }
    EXPECT_EQ(head, QByteArrayLiteral("head"));
    EXPECT_EQ(body, QByteArrayLiteral("BODY"));
    // Changing a slice or the source leaves the other as it was, and a slice
    // outlives its source.
    body[0] = 'b';
    body.append("!!");
    EXPECT_EQ(source, QByteArrayLiteral("headBODYtail"));
    EXPECT_EQ(body, QByteArrayLiteral("bODY!!"));
    // Index 4 is where the body slice began, so this write would show up in a slice that still
    // shared its memory with the source.
    source[4] = 'X';
    source.clear();
    EXPECT_EQ(head, QByteArrayLiteral("head"));
    head.append('+');
    EXPECT_EQ(head, QByteArrayLiteral("head+"));

    // Bytes the reader does not own (a raw view) are copied.
    char raw[] = "abcdef";
    QByteArray copied;
    {
        hs::ArchiveReader in(QByteArray::fromRawData(raw, 6));
        ASSERT_TRUE(in.readSharedBytes(copied, 3));
    }
    // Had the reader shared the raw memory, this change would turn the result into "Zbc".
    raw[0] = 'Z';
    EXPECT_EQ(copied, QByteArrayLiteral("abc"));
}

TEST(Archive, ViewsSeeTheBytesInPlaceOrThroughACopyFromADevice)
{
    const QByteArray source = QByteArrayLiteral("headBODYtail");
    {
        hs::ArchiveReader in(source);
        QByteArrayView head, body;
        ASSERT_TRUE(in.readView(head, 4));
        ASSERT_TRUE(in.readView(body, 4));
        // In place: both views stay valid while the reader lives.
        EXPECT_EQ(head.data(), source.constData());
        EXPECT_EQ(head, QByteArrayView("head"));
        EXPECT_EQ(body, QByteArrayView("BODY"));
        QByteArrayView tooMuch;
        EXPECT_FALSE(in.readView(tooMuch, 5));
        EXPECT_EQ(in.status(), hs::ArchiveStatus::Truncated);
    }
    QByteArray copy = source;
    QBuffer device(&copy);
    ASSERT_TRUE(device.open(QIODevice::ReadOnly));
    hs::ArchiveReader in(&device);
    QByteArrayView view;
    ASSERT_TRUE(in.readView(view, 4));
    // Over a device each view is compared before the next readView call, unlike the in-place case
    // above, where both are compared after both reads.
    EXPECT_EQ(view, QByteArrayView("head"));
    ASSERT_TRUE(in.readView(view, 8));
    EXPECT_EQ(view, QByteArrayView("BODYtail"));
    // The views of 4 and 8 bytes used up all 12, so even one more byte is too many.
    EXPECT_FALSE(in.readView(view, 1));
    EXPECT_EQ(in.status(), hs::ArchiveStatus::Truncated);
}
