// The log record reader: records that straddle its read blocks, 8-bit texts
// (which leave later records at odd offsets), texts decoded on request, a
// Record handed in again while copies of its texts are still held, and the
// damage that stops the walk.
#include "shared/infra/vlg.h"

#include "platform/hresult_codes.h"
#include "testsupport/testenv.h"

#include <QFile>
#include <QList>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using hs::vlg::Reader;
using hs::vlg::Record;
using hs::vlg::RecordView;

// A record with 8-bit texts, written by hand (the writer only writes UTF-16LE).
QByteArray narrowRecord(HRESULT status, const QByteArray &module, const QByteArray &function,
                        const QByteArray &description)
{
    // The fixed header is 40 bytes. Fields not set below stay zero, and the texts follow directly
    // with no terminators.
    QByteArray out(40, '\0');
    char *p = out.data();
    // The first field is the length of the whole record, header included. The reader compares it
    // with the three text lengths, so it has to be their sum plus 40.
    qToLittleEndian<quint32>(quint32(40 + module.size() + function.size() + description.size()), p);
    qToLittleEndian<quint16>(2023, p + 4);
    qToLittleEndian<quint32>(quint32(status), p + 20);
    // Text lengths are in bytes, and leaving out kWideFlag marks the text as 8-bit. The three
    // lengths stand in the same order as the texts behind the header.
    qToLittleEndian<quint32>(quint32(module.size()), p + 28);
    qToLittleEndian<quint32>(quint32(function.size()), p + 32);
    qToLittleEndian<quint32>(quint32(description.size()), p + 36);
    return out + module + function + description;
}

QByteArray wideRecord(HRESULT status, const QString &module, const QString &function, const QString &description)
{
    hs::vlg::RecordHeader h;
    h.time.wYear = 2024;
    h.time.wMilliseconds = 999;
    h.status = status;
    h.kind = hs::vlg::kKindWarning;
    return hs::vlg::encode(h, module, function, description);
}

QString writeFile(const QByteArray &bytes)
{
    const QString path = hs::test::freshDir() + QStringLiteral("/log.vlg");
    QFile f(path);
    // A failed open or a short write gives an empty path, which the tests assert on before they
    // read the file.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}

struct Walk
{
    QList<Record> records;
    Reader::State last = Reader::State::Error;
    // Stays -1 unless the walk ended at damage.
    qint64 damageOffset = -1;
};

Walk readAll(const QString &path, std::size_t block)
{
    Walk w;
    Reader r(path, block);
    Record rec;
    // The state is stored inside the condition, so the one that ended the loop is kept for the
    // caller.
    while ((w.last = r.next(&rec)) == Reader::State::Record)
        w.records << rec; // shares the texts with `rec`, which is refilled next
    if (w.last == Reader::State::Damaged)
        w.damageOffset = r.damageOffset();
    return w;
}

TEST(VlgReader, RecordsAcrossBlocksAndOddOffsets)
{
    // Each euro sign takes two bytes in UTF-16, so this text alone is 6000 bytes and spans many of
    // the small blocks below. It also cannot be stored as Latin-1, so a wrong decoding would show.
    const QString longText(3000, QChar(0x20AC));
    QByteArray bytes;
    bytes += wideRecord(E_FAIL, QStringLiteral("Helmstead"), QStringLiteral("Outer<-Inner"), longText);
    // 40 + 7 + 2 + 4 = 53. The UTF-16 units of the following records then lie at odd addresses,
    // where the reader may not rely on 16-bit alignment.
    bytes += narrowRecord(S_OK, "old8bit", "fn", "caf\xe9"); // 53 bytes: the next record starts odd
    bytes += wideRecord(E_UNEXPECTED, QStringLiteral("Formwright"), QString(), QStringLiteral("third"));
    bytes += wideRecord(S_FALSE, QString(), QString(), QString());
    const QString path = writeFile(bytes);
    ASSERT_FALSE(path.isEmpty());

    // Blocks smaller than a record, of odd size, and the default.
    for (std::size_t block : {std::size_t(1), std::size_t(41), std::size_t(97), Reader::kDefaultBlock}) {
        // With a block of 1 even the header has to be put together from many reads; 41 is one byte
        // more than a header. The result must not depend on the size.
        SCOPED_TRACE(block);
        const Walk w = readAll(path, block);
        EXPECT_EQ(w.last, Reader::State::End);
        // Stops here if a record is missing, because the checks below index up to 3.
        ASSERT_EQ(w.records.size(), 4);
        EXPECT_EQ(w.records[0].module, QStringLiteral("Helmstead"));
        EXPECT_EQ(w.records[0].function, QStringLiteral("Outer<-Inner"));
        EXPECT_EQ(w.records[0].description, longText);
        EXPECT_EQ(w.records[0].header.time.wMilliseconds, 999);
        EXPECT_EQ(w.records[0].header.kind, hs::vlg::kKindWarning);
        EXPECT_EQ(w.records[1].header.status, S_OK);
        EXPECT_EQ(w.records[1].header.time.wYear, 2023);
        EXPECT_EQ(w.records[1].module, QStringLiteral("old8bit"));
        EXPECT_EQ(w.records[1].description, QStringLiteral("caf\u00e9"));
        EXPECT_EQ(w.records[2].header.status, E_UNEXPECTED);
        EXPECT_EQ(w.records[2].module, QStringLiteral("Formwright"));
        EXPECT_TRUE(w.records[2].function.isEmpty());
        EXPECT_EQ(w.records[2].description, QStringLiteral("third"));
        EXPECT_TRUE(w.records[3].module.isEmpty());
        EXPECT_TRUE(w.records[3].description.isEmpty());
    }
}

TEST(VlgReader, ViewDecodesTextsOnRequest)
{
    const QString path =
        writeFile(narrowRecord(E_FAIL, "m", "", "abc")
                  + wideRecord(E_FAIL, QStringLiteral("mod"), QStringLiteral("f"), QStringLiteral("d\u00fcr")));
    ASSERT_FALSE(path.isEmpty());
    Reader r(path);
    RecordView v;
    ASSERT_EQ(r.next(&v), Reader::State::Record);
    EXPECT_FALSE(v.isWide(RecordView::Description));
    // textBytes counts stored bytes, not characters: 3 for the 8-bit "abc", but 6 for the wide
    // "mod" in the next record.
    EXPECT_EQ(v.textBytes(RecordView::Description), 3u);
    EXPECT_EQ(v.textBytes(RecordView::Function), 0u);
    EXPECT_EQ(v.description(), QStringLiteral("abc"));
    ASSERT_EQ(r.next(&v), Reader::State::Record);
    EXPECT_TRUE(v.isWide(RecordView::Module));
    EXPECT_EQ(v.textBytes(RecordView::Module), 6u);
    QString shared = QStringLiteral("held elsewhere");
    // Both strings now share one buffer. readText fills its target in place, so it has to detach
    // first or `copy` would change with it.
    const QString copy = shared;
    v.readText(RecordView::Description, shared);
    EXPECT_EQ(shared, QStringLiteral("d\u00fcr"));
    EXPECT_EQ(copy, QStringLiteral("held elsewhere"));
    EXPECT_EQ(v.module(), QStringLiteral("mod"));
    EXPECT_EQ(r.next(&v), Reader::State::End);
    // After the end no record is filled in, so a null pointer is accepted. The cast picks the
    // Record overload over the RecordView one.
    EXPECT_EQ(r.next(static_cast<Record *>(nullptr)), Reader::State::End);
}

TEST(VlgReader, DamageStopsTheWalkAtTheBadRecord)
{
    const QByteArray good = wideRecord(E_FAIL, QStringLiteral("m"), QStringLiteral("f"), QStringLiteral("good"));
    QByteArray disagrees = wideRecord(E_FAIL, QStringLiteral("m"), QString(), QStringLiteral("x"));
    // Raises the total by 2 while the text lengths stay: the parts add up to 44, the header now
    // claims 46.
    qToLittleEndian<quint32>(quint32(disagrees.size() + 2), disagrees.data());
    // Consistent lengths that promise more than the reader accepts.
    QByteArray huge(40, '\0');
    // The total matches the text lengths, so the agreement check passes and only the size limit
    // can refuse this record.
    qToLittleEndian<quint32>(40 + Reader::kMaxRecord + 2, huge.data());
    // The flag shares one field with the byte count, so the reader has to mask it off before it
    // compares lengths.
    qToLittleEndian<quint32>(hs::vlg::kWideFlag | (Reader::kMaxRecord + 2), huge.data() + 36);
    qToLittleEndian<quint32>(hs::vlg::kWideFlag, huge.data() + 28);
    qToLittleEndian<quint32>(hs::vlg::kWideFlag, huge.data() + 32);
    struct Case
    {
        const char *name;
        QByteArray bad;
        bool last; // a cut record is the end of the file
    };
    // The cut records lack a single byte, the smallest possible damage. In the fourth row the
    // length field says 16, less than the 40 bytes of a header.
    const Case cases[] = {
        {"header cut short", good.left(39), true},
        {"record cut short", good.left(good.size() - 1), true},
        {"length disagrees with the texts", disagrees, false},
        {"length below a header", QByteArray("\x10\0\0\0", 4) + QByteArray(36, '\0'), false},
        {"record too large", huge, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A cut record must come last, since bytes after it would fill the gap. Behind the other
        // kinds a good record follows, to show that the reader does not skip the damage and carry
        // on.
        const QString path = writeFile(good + good + c.bad + (c.last ? QByteArray() : good));
        ASSERT_FALSE(path.isEmpty());
        // A good record has 52 bytes, so with blocks of 64 the second one straddles a block
        // boundary.
        for (std::size_t block : {std::size_t(64), Reader::kDefaultBlock}) {
            const Walk w = readAll(path, block);
            EXPECT_EQ(w.last, Reader::State::Damaged);
            EXPECT_EQ(w.records.size(), 2);
            // The offset is where the bad record starts, not where the fault was noticed: 2 * 52 =
            // 104.
            EXPECT_EQ(w.damageOffset, 2 * good.size());
        }
    }

    // A missing file shows up as Error from next, not as End, so it can be told from an empty log.
    Reader missing(hs::test::freshDir() + QStringLiteral("/none.vlg"));
    EXPECT_FALSE(missing.isOpen());
    Record rec;
    EXPECT_EQ(missing.next(&rec), Reader::State::Error);
}

} // namespace
