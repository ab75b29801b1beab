// The source over a local log file with hand-made files: intact records,
// a cut or inconsistent record (the damaged marker ends the walk), crafted
// lengths that would wrap around, mixed encodings, empty and missing files,
// and deleting and copying the file.

#include "modules/maintenance/journex/logfilesrcimp.h"
#include "modules/maintenance/journex/tests/fakesource.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "testsupport/testenv.h"

#include "platform/hresult_codes.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace jxtest;

namespace {

// Gives back the path only after the QFile destructor has closed the file, so the bytes are
// flushed before a test opens it. The open is checked with EXPECT because a googletest ASSERT
// returns without a value and so needs a void function. The default name can be replaced when a
// test wants a recognisable second file.
QString writeFile(const QByteArray &bytes, const QString &name = QStringLiteral("log.vlg"))
{
    const QString path = hs::test::freshDir() + QLatin1Char('/') + name;
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// The texts are held as QString and the time by value, so the results can be checked without
// keeping a pointer to a record of the source.
struct Seen
{
    QString description;
    HRESULT code;
    SYSTEMTIME time;
};

// Follows the cursor protocol of the source: miGetFirstOfLast gives the first position, and
// mpoGetNextRecord returns the record there while moving pos on, with a null pos meaning the end.
// There is no load call here, so the source has to load its file by itself.
std::vector<Seen> walk(LogFileSrcImp &source)
{
    std::vector<Seen> out;
    LogFileSrc::Position pos = source.miGetFirstOfLast();
    // The cap of 100 turns a position that never becomes null into a failed size check instead of
    // a hanging test.
    while (pos && out.size() < 100) {
        // The cast is unchecked, so this helper fits only sources whose records are LogRecord
        // objects.
        const auto *r = static_cast<const LogRecord *>(source.mpoGetNextRecord(pos));
        if (!r)
            break;
        out.push_back({r->text(LogRecord::Description), r->code(), r->time()});
    }
    return out;
}

const QString kDamaged = QString::fromLatin1(LogFileSrcImp::kDamagedText);

} // namespace

TEST(LogFileSource, ThreeRecordsInOrder)
{
    // The third record has empty module and function texts, which shows that two zero lengths in
    // front do not shift where the description is read. The hours 9, 10 and 11 tell the records
    // apart by time.
    const QByteArray bytes =
        record(at(1, 9), 0, 0, QStringLiteral("Helmstead"), QStringLiteral("f1"), QStringLiteral("one"))
        + record(at(1, 10), E_FAIL, LogRecord::kFlagError, QStringLiteral("M"), QStringLiteral("f2"),
                 QStringLiteral("two"))
        + record(at(1, 11), 1, LogRecord::kFlagWarning, QString(), QString(), QStringLiteral("three"));
    RefPtr<LogFileSrcImp> source(new LogFileSrcImp(writeFile(bytes)));
    const auto seen = walk(*source);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].description, QStringLiteral("one"));
    EXPECT_EQ(seen[1].code, E_FAIL);
    EXPECT_EQ(seen[2].description, QStringLiteral("three"));
    EXPECT_EQ(seen[2].time.wHour, 11);
    EXPECT_EQ(source->moGetKind(), QStringLiteral("UserLog"));
    EXPECT_TRUE(source->mbCanDo(1) && source->mbCanDo(2) && !source->mbCanDo(3));
    EXPECT_TRUE(source->mbCanView(1) && source->mbCanView(4) && !source->mbCanView(5));
}

TEST(LogFileSource, DamagedRecordsEndTheWalkWithTheMarker)
{
    // The intact record in front proves that damage further on does not cost the records already
    // read. Several cases also put it behind the damage, where it must not turn up: the walk does
    // not look for a new start after a damaged record.
    const QByteArray good = record(at(2, 8), 0, 0, QStringLiteral("m"), QStringLiteral("f"), QStringLiteral("good"));
    const QByteArray failing = record(at(2, 9, 30), E_ACCESSDENIED, LogRecord::kFlagError, QStringLiteral("m"),
                                      QStringLiteral("f"), QStringLiteral("cut failure"));
    const QByteArray succeeding =
        record(at(2, 10, 15), S_OK, 0, QStringLiteral("m"), QStringLiteral("f"), QStringLiteral("cut success"));
    // The low 31 bits are the largest byte length that fits beside the wide flag. Three of them
    // plus the 40 header bytes need more than 32 bits, so a sum kept in 32 bits would come out far
    // too small.
    const std::uint32_t huge = 0x7FFFFFFFu | LogRecord::kWideFlag;
    struct Case
    {
        const char *name;
        QByteArray bytes;
        // A failure code that can still be read from the damaged record is kept, so the original
        // error stays visible. A success code would make the marker look like a good entry and is
        // replaced by E_UNEXPECTED.
        HRESULT markerCode;
        int markerHour;
    };
    // Worked lengths, with a 40 byte header: 44 disagrees with 40 + 2 for the text "ab"; 80 agrees
    // with 40 + 40, but only 10 text bytes follow; the wrapping expression leaves 0x8000002D in
    // the length field. Cutting at 50 keeps the whole header and 10 text bytes, while cutting at
    // 30 still leaves the time and the code readable, so both are expected in the marker.
    const Case cases[] = {
        {"last record cut inside its texts keeps its failure code", good + failing.left(failing.size() - 3),
         E_ACCESSDENIED, 9},
        {"a success code becomes E_UNEXPECTED", good + succeeding.left(50), E_UNEXPECTED, 10},
        {"length 0", good + rawRecord(0, at(2, 11), E_FAIL, 0, 0, 0, 0, QByteArray()) + good, E_FAIL, 11},
        {"length disagreeing with the texts", good + rawRecord(44, at(2, 12), 0, 0, 2, 0, 0, "ab") + good, E_UNEXPECTED,
         12},
        {"text lengths that wrap around in 32 bits",
         good + rawRecord(40 + 3 * 0x7FFFFFFFu + 8, at(2, 13), 0, 0, huge, huge, huge, QByteArray(8, 'x')) + good,
         E_UNEXPECTED, 13},
        {"length running past the end", good + rawRecord(80, at(2, 14), 0, 0, 40, 0, 0, QByteArray(10, 'y')),
         E_UNEXPECTED, 14},
        {"header cut short", good + failing.left(30), E_ACCESSDENIED, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<LogFileSrcImp> source(new LogFileSrcImp(writeFile(c.bytes)));
        const auto seen = walk(*source);
        // Exactly two entries: the good record and one marker. This must hold before seen[1] is
        // read, hence ASSERT.
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].description, QStringLiteral("good"));
        EXPECT_EQ(seen[1].description, kDamaged);
        EXPECT_EQ(seen[1].code, c.markerCode);
        EXPECT_EQ(seen[1].time.wHour, c.markerHour);
    }
    // Fewer than 20 bytes of a header: no time to take.
    RefPtr<LogFileSrcImp> source(new LogFileSrcImp(writeFile(good + QByteArray(12, '\x01'))));
    const auto seen = walk(*source);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].code, E_UNEXPECTED);
    EXPECT_EQ(seen[1].time.wYear, 0);
}

TEST(LogFileSource, MixedEncodingsAndTruncationMarker)
{
    // The explicit size 4 is needed because the text holds zero bytes; without it QByteArray would
    // stop after the "M".
    const QByteArray module = QByteArray("M\0\xFC\0", 4); // UTF-16 "Mü"
    const QByteArray description("caf\xE9 au lait"); // Windows-1252
    // The three lengths count bytes, not characters: 4 for two UTF-16 units, 0 for the function
    // and 12 for the single-byte description. The wide flag is set on the module's length alone,
    // so the encoding is chosen for each text separately. The total is 40 + 4 + 12 = 56.
    QByteArray bytes = rawRecord(40 + 4 + 12, at(3, 1), 0, LogRecord::kFlagTruncated, 4 | LogRecord::kWideFlag, 0, 12,
                                 module + description);
    RefPtr<LogFileSrcImp> source(new LogFileSrcImp(writeFile(bytes)));
    LogFileSrc::Position pos = source->miGetFirstOfLast();
    const auto *r = static_cast<const LogRecord *>(source->mpoGetNextRecord(pos));
    ASSERT_NE(r, nullptr);
    // The position is already null after the only record was fetched, so the end is known without
    // another call.
    EXPECT_EQ(pos, nullptr);
    EXPECT_EQ(r->text(LogRecord::Module), QStringLiteral("M\u00fc"));
    EXPECT_EQ(r->text(LogRecord::Function), QString());
    EXPECT_EQ(r->text(LogRecord::Description), QStringLiteral("caf\u00e9 au lait"));
}

TEST(LogFileSource, EmptyAndMissingFiles)
{
    RefPtr<LogFileSrcImp> empty(new LogFileSrcImp(writeFile(QByteArray())));
    EXPECT_EQ(empty->miGetFirstOfLast(), nullptr);
    // Nothing was loaded explicitly, and a null first position does not mean a failed load: an
    // empty file counts as loaded, with no records.
    EXPECT_TRUE(empty->isLoaded());

    RefPtr<LogFileSrcImp> missing(new LogFileSrcImp(hs::test::freshDir() + QStringLiteral("/none.vlg")));
    EXPECT_FALSE(missing->mhLoadAll(nullptr));
    EXPECT_EQ(missing->miGetFirstOfLast(), nullptr);
}

TEST(LogFileSource, DeleteAsksAndReports)
{
    alertpane::ScriptedScope script;
    // A missing file: told, and reported as done so the view reloads.
    RefPtr<LogFileSrcImp> missing(new LogFileSrcImp(hs::test::freshDir() + QStringLiteral("/none.vlg")));
    // Answers are queued before the call that shows the message, because the call does not return
    // until its message box has been answered.
    script->pushAnswer(IDOK);
    EXPECT_TRUE(missing->mbDeleteLog(nullptr));
    ASSERT_EQ(script->records().size(), 1);
    EXPECT_EQ(script->records()[0].text, QStringLiteral("There is no log file to delete."));

    const QString path = writeFile(record(at(1, 1), 0, 0, QString(), QString(), QStringLiteral("x")));
    RefPtr<LogFileSrcImp> source(new LogFileSrcImp(path));
    // Drops the message of the first half so that records()[0] is the confirmation question below.
    script->clearRecords();
    script->pushAnswer(IDNO);
    EXPECT_FALSE(source->mbDeleteLog(nullptr));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(script->records()[0].text,
              QStringLiteral("Are you sure you want to delete the following log file?\n\n") + path);
    script->pushAnswer(IDYES);
    EXPECT_TRUE(source->mbDeleteLog(nullptr));
    EXPECT_FALSE(QFile::exists(path));
}

TEST(LogFileSource, SaveCopyReplacesTheTarget)
{
    alertpane::ScriptedScope script;
    const QByteArray bytes = record(at(1, 1), 0, 0, QString(), QString(), QStringLiteral("copy me"));
    RefPtr<LogFileSrcImp> source(new LogFileSrcImp(writeFile(bytes)));
    // The target already exists with other content, so the exact comparison below fails if the
    // copy is appended or the old file is kept. No answer is queued, as replacing it must not ask.
    const QString target = writeFile("old content", QStringLiteral("copy.vlg"));
    EXPECT_TRUE(source->mbSaveCopy(target));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);

    script->pushAnswer(IDOK);
    EXPECT_FALSE(source->mbSaveCopy(hs::test::freshDir() + QStringLiteral("/no/such/folder/x.vlg")));
    // value(0) gives an empty record instead of failing on an empty list. Being the first record,
    // it also shows that the successful copy above displayed no message.
    EXPECT_EQ(script->records().value(0).text, QStringLiteral("Error saving the file."));
}
