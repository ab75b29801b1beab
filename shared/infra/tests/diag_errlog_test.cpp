/*
 * Checks the binary error log from outside: entries go in through ErrLog, and the tests look at
 * the file as raw bytes or as records walked by hs::vlg::Reader. The ErrLogTest fixture gives its
 * tests a fresh folder, a fixed clock and a list of reported failure texts. Retry count, clock and
 * reporter are static settings of ErrLog, so they outlive a log object and have to be put back
 * after a test. Rotation is provoked by growing the file to ErrLog::kRotateSize before an entry is
 * added, and a busy file is imitated with flock. The last test sends failed soft asserts through
 * the shared gErrLog().
 */
#include "shared/infra/errlog.h"
#include "shared/infra/softassert.h"

#include "platform/hresult_codes.h"
#include "platform/paths.h"
#include "testsupport/testenv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace {

using hs::vlg::Reader;
using hs::vlg::Record;

// Stands still so that stored times and backup names can be foretold: this moment gives the stamp
// "2024-03-08 09.07" in a backup's name. The eight fields are all set because t is declared
// without an initializer.
SYSTEMTIME fixedTime()
{
    SYSTEMTIME t;
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDayOfWeek = 5;
    t.wDay = 8;
    t.wHour = 9;
    t.wMinute = 7;
    t.wSecond = 6;
    t.wMilliseconds = 5;
    return t;
}

class ErrLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Three attempts with 5 ms between them let a log that cannot open its file fail fast.
        // Tests about locking set their own numbers.
        ErrLog::setOpenRetry(3, 5);
        ErrLog::setClock(fixedTime);
        // The reporter collects its text in the fixture instead of showing it. It captures this,
        // so it must not stay installed once the fixture is gone.
        ErrLog::setFailureReporter([this](const QString &, const QString &text) { shown << text; });
        dir = hs::test::freshDir();
        path = dir + QStringLiteral("/Tarnwick Zef.vlg");
    }
    void TearDown() override
    {
        // These settings belong to the process, so without the reset the next test would run with
        // this test's retry count and clock, and the reporter would point at a destroyed fixture.
        ErrLog::setOpenRetry(ErrLog::kOpenAttempts, ErrLog::kOpenIntervalMs);
        ErrLog::setClock({});
        ErrLog::setFailureReporter({});
    }

    // Walks the file from its start until the reader gives something other than a record. A plain
    // end and a damaged record both stop the walk, so a caller who cares about the difference
    // passes damage; it comes back empty unless the reader stopped at damage.
    QList<Record> readAll(QString *damage = nullptr)
    {
        QList<Record> out;
        Reader r(path);
        Record rec;
        Reader::State s;
        while ((s = r.next(&rec)) == Reader::State::Record)
            out << rec;
        if (damage)
            *damage = s == Reader::State::Damaged ? r.damageText() : QString();
        return out;
    }

    // Writes records, then makes the file exactly `size` bytes (sparse).
    void makeBigLog(const QByteArray &head, qint64 size)
    {
        // WriteOnly empties a file that is already there, so earlier records vanish. The resize
        // then fills the space after head with zero bytes. A failed ASSERT leaves this helper
        // only, and the calling test goes on.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(head);
        ASSERT_TRUE(f.resize(size));
    }

    // Encodes one record with one-letter module and function texts, 2 bytes each. With the 40-byte
    // header that is 44 bytes plus 2 for each character of the description, so "one" gives 50.
    QByteArray record(const QString &description)
    {
        hs::vlg::RecordHeader h;
        h.time = fixedTime();
        h.status = E_FAIL;
        return hs::vlg::encode(h, QStringLiteral("m"), QStringLiteral("f"), description);
    }

    QString dir;
    QString path;
    QStringList shown;
};

// Pins the stored layout byte by byte: total length at offset 0, the time at 4, status at 20, kind
// at 24, three text lengths at 28, 32 and 36, then the texts from offset 40. A reader depends on
// these offsets, so a change here is a change of file format.
TEST_F(ErrLogTest, EntryLayoutWithEmptyFunctionText)
{
    ErrLog log;
    log.mvSetLogPath(path);
    const QString module = QStringLiteral("Helmstead");
    hs::vlg::RecordHeader h;
    h.time = fixedTime();
    h.status = E_VONK_LOGIN_FAILED;
    h.kind = hs::vlg::kKindWarning;
    ASSERT_TRUE(log.mbWriteEntry(h, QString(), QStringLiteral("Bad"), &module));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    const char *p = bytes.constData();
    // Texts take 2 bytes a character: "Helmstead" has 9 characters and "Bad" has 3, so the whole
    // record is 40 + 18 + 6 = 64 bytes.
    const std::uint32_t moduleBytes = 18, descBytes = 6;
    ASSERT_EQ(bytes.size(), qsizetype(40 + moduleBytes + descBytes));
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(p), 40 + moduleBytes + descBytes);
    EXPECT_EQ(qFromLittleEndian<std::uint16_t>(p + 4), 2024);
    // The time is stored as eight 16-bit fields in SYSTEMTIME order. Offset 8 is therefore the day
    // of the week and offset 18 the milliseconds; both happen to be 5 in fixedTime.
    EXPECT_EQ(qFromLittleEndian<std::uint16_t>(p + 8), 5);
    EXPECT_EQ(qFromLittleEndian<std::uint16_t>(p + 18), 5);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(p + 20), 0x80040200u);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(p + 24), 0x1000u);
    // Each length word has its top bit set and counts bytes, not characters, in the rest. The
    // empty function text still carries the bit, which makes its word 0x80000000.
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(p + 28), 0x80000000u | moduleBytes);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(p + 32), 0x80000000u);
    EXPECT_EQ(qFromLittleEndian<std::uint32_t>(p + 36), 0x80000000u | descBytes);
    // The module text comes first after the header, in UTF-16 with the low byte first, so "He" is
    // stored as H, 0, e, 0.
    EXPECT_EQ(bytes.mid(40, 4), QByteArray("H\0e\0", 4));

    // mbAddEntry: kind error, the stored module name.
    ASSERT_TRUE(log.mbAddEntry(QStringLiteral("second"), E_FAIL, QStringLiteral("Outer<-Inner")));
    const QList<Record> recs = readAll();
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(recs[1].header.kind, hs::vlg::kKindError);
    // mbAddEntry was given no module. The name passed to mbWriteEntry earlier stayed with the log
    // object and is used again here.
    EXPECT_EQ(recs[1].module, module);
    EXPECT_EQ(recs[1].function, QStringLiteral("Outer<-Inner"));
    EXPECT_EQ(recs[1].description, QStringLiteral("second"));

    // mbAddInformation: an action that succeeded is information with S_OK.
    ASSERT_TRUE(log.mbAddInformation(QStringLiteral("stored"), QStringLiteral("Node::save")));
    const QList<Record> after = readAll();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[2].header.kind, hs::vlg::kKindInformation);
    EXPECT_EQ(after[2].header.status, S_OK);
    EXPECT_EQ(after[2].description, QStringLiteral("stored"));
}

// Tries both sides of the limit: a file one byte short of kRotateSize is appended to, and a file
// of exactly that size is moved to a backup first.
TEST_F(ErrLogTest, RotatesExactlyAtTheLimit)
{
    makeBigLog(QByteArray(), ErrLog::kRotateSize - 1);
    {
        ErrLog log;
        log.mvSetLogPath(path);
        ASSERT_TRUE(log.mbAddEntry(QStringLiteral("below"), E_FAIL, QString()));
    }
    // The entry adds 40 header bytes, 10 for "below", none for the empty function and 28 for the
    // 14 characters of the program's name, 78 together. The file ends 77 bytes above the limit
    // without a backup, because the size that counts is the one before the write.
    EXPECT_EQ(QFileInfo(path).size(),
              ErrLog::kRotateSize - 1 + 40 + 2 * 5 + 2 * 0 + 2 * qsizetype(std::strlen("hs_infra_tests")));
    EXPECT_FALSE(QFile::exists(ErrLog::backupPath(path, fixedTime())));

    // Another log object of the same process checks the file again.
    makeBigLog(QByteArray(), ErrLog::kRotateSize);
    ErrLog log;
    log.mvSetLogPath(path);
    ASSERT_TRUE(log.mbAddEntry(QStringLiteral("after"), E_FAIL, QString()));
    // Written out by hand and not taken from backupPath, so that the form of the name is itself
    // checked: the stamp goes between the base name and the extension, with a dot between hours
    // and minutes.
    const QString backup = dir + QStringLiteral("/Tarnwick Zef(Backup 2024-03-08 09.07).vlg");
    EXPECT_EQ(QFileInfo(backup).size(), ErrLog::kRotateSize);
    QString damage;
    const QList<Record> recs = readAll(&damage);
    EXPECT_TRUE(damage.isEmpty()) << "the walk after a rotation changes nothing";
    // The new file starts with a notice that names the backup, and the entry that caused the
    // rotation follows it. That entry is therefore not in the backup, whose size is still exactly
    // the limit.
    ASSERT_EQ(recs.size(), 2);
    EXPECT_EQ(recs[0].header.status, 0);
    EXPECT_EQ(recs[0].header.kind, hs::vlg::kKindInformation);
    EXPECT_EQ(recs[0].description, QStringLiteral("The log has been truncated! File backed up at: \n") + backup);
    EXPECT_EQ(recs[1].description, QStringLiteral("after"));
}

// A log object that lives long (a server's) rotates when the file reaches
// the limit while it runs, not only at its first entry.
TEST_F(ErrLogTest, ARunningWriterRotatesWhenTheLimitIsReached)
{
    // Starting from an empty file, the first entry finds nothing to rotate, and the same log
    // object has written once before the limit is reached.
    makeBigLog(QByteArray(), 0);
    ErrLog log;
    log.mvSetLogPath(path);
    ASSERT_TRUE(log.mbAddEntry(QStringLiteral("first"), E_FAIL, QString()));
    // This also wipes "first", so the two records read at the end can only be the rotation notice
    // and "later".
    makeBigLog(QByteArray(), ErrLog::kRotateSize); // the log grew to the limit since
    ASSERT_TRUE(log.mbAddEntry(QStringLiteral("later"), E_FAIL, QString()));
    EXPECT_EQ(QFileInfo(ErrLog::backupPath(path, fixedTime())).size(), ErrLog::kRotateSize);
    QString damage;
    const QList<Record> recs = readAll(&damage);
    ASSERT_EQ(recs.size(), 2);
    EXPECT_TRUE(recs[0].description.startsWith(QStringLiteral("The log has been truncated! File backed up at:")));
    EXPECT_EQ(recs[1].description, QStringLiteral("later"));
}

// A rotation keeps the newest backups only, so a log that fills again and
// again takes a bounded room.
TEST_F(ErrLogTest, RotationKeepsTheNewestBackups)
{
    // Year, month, day, hour and minute are padded with zeros, so the stamps sort as text in the
    // order of time. The rotation below adds a fifth backup, 09.07, one minute newer than the last
    // of these.
    const QStringList older = {QStringLiteral("2023-01-02 03.04"), QStringLiteral("2023-11-30 23.59"),
                               QStringLiteral("2024-02-01 00.00"), QStringLiteral("2024-03-08 09.06")};
    const auto backupOf = [this](const QString &stamp) -> QString {
        return dir + QStringLiteral("/Tarnwick Zef(Backup ") + stamp + QStringLiteral(").vlg");
    };
    for (const QString &stamp : older) {
        QFile f(backupOf(stamp));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Another log's backup in the same folder is not this log's.
    const QString other = dir + QStringLiteral("/Other(Backup 2020-01-01 00.00).vlg");
    // The temporary QFile creates an empty file and closes it at once. Its stamp is older than the
    // others, so pruning that went by the stamp and ignored the log's name would take it first.
    ASSERT_TRUE(QFile(other).open(QIODevice::WriteOnly));
    makeBigLog(QByteArray(), ErrLog::kRotateSize);
    ErrLog log;
    log.mvSetLogPath(path);
    ASSERT_TRUE(log.mbAddEntry(QStringLiteral("after"), E_FAIL, QString()));
    // The name filter leaves out the live log, which has no "(Backup" part, and the other log's
    // backup, so the count is of this log's backups alone.
    QStringList kept = QDir(dir).entryList({QStringLiteral("Tarnwick Zef(Backup *")}, QDir::Files, QDir::Name);
    ASSERT_EQ(kept.size(), ErrLog::kKeepBackups);
    // The older backups were created empty. The full size shows that this one is the log that was
    // just moved away.
    EXPECT_EQ(QFileInfo(backupOf(QStringLiteral("2024-03-08 09.07"))).size(), ErrLog::kRotateSize);
    EXPECT_TRUE(QFile::exists(backupOf(QStringLiteral("2024-03-08 09.06"))));
    EXPECT_TRUE(QFile::exists(backupOf(QStringLiteral("2024-02-01 00.00"))));
    EXPECT_FALSE(QFile::exists(backupOf(QStringLiteral("2023-11-30 23.59"))));
    EXPECT_TRUE(QFile::exists(other));
}

// When the full log cannot be renamed, it is walked instead and cut after its last good record.
// What should remain is the two good records, a notice about the damage and the new entry, for
// either kind of damage.
TEST_F(ErrLogTest, DamagedTailIsCutWhenTheBackupNameIsTaken)
{
    struct Case
    {
        const char *label;
        QByteArray tail; // placed after two good records
        qint64 lastLength; // or: a record that runs past the end by this many bytes
    };
    const QByteArray good = record(QStringLiteral("one")) + record(QStringLiteral("two"));
    QByteArray badLength = record(QStringLiteral("bad"));
    // The record for "bad" is 50 bytes long but now claims 52, while its three text lengths still
    // add up to 50. The two statements contradict each other, though the record lies well inside
    // the file.
    qToLittleEndian<std::uint32_t>(std::uint32_t(badLength.size() + 2), badLength.data());
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant == 0 ? "length field disagrees" : "last record cut short");
        // A folder with content at the backup name makes the rename fail.
        const QString backup = ErrLog::backupPath(path, fixedTime());
        QDir().mkpath(backup + QStringLiteral("/keep"));
        if (variant == 0) {
            makeBigLog(good + badLength, ErrLog::kRotateSize);
        } else {
            // One record whose texts run 10 bytes past the end of the file.
            QByteArray big = record(QString());
            // The good records take 100 bytes and the bare record 44. With this description length
            // the last record ends at 100 + 44 + (kRotateSize - 144 + 10), which is kRotateSize +
            // 10.
            const std::uint32_t desc = std::uint32_t(ErrLog::kRotateSize - good.size() - big.size() + 10);
            // The total length and the description length are changed together so that they agree.
            // The end of the file is then what the record breaks, not its own header.
            qToLittleEndian<std::uint32_t>(std::uint32_t(big.size()) + desc, big.data());
            qToLittleEndian<std::uint32_t>(0x80000000u | desc, big.data() + 36);
            makeBigLog(good + big, ErrLog::kRotateSize);
        }
        ErrLog log;
        log.mvSetLogPath(path);
        ASSERT_TRUE(log.mbAddEntry(QStringLiteral("new"), E_FAIL, QString()));
        QString damage;
        const QList<Record> recs = readAll(&damage);
        EXPECT_TRUE(damage.isEmpty()) << qPrintable(damage);
        ASSERT_EQ(recs.size(), 4);
        EXPECT_EQ(recs[1].description, QStringLiteral("two"));
        // This notice differs from the one after a rotation: it is an error with E_UNEXPECTED, and
        // it has neither module nor function text.
        EXPECT_EQ(recs[2].header.status, E_UNEXPECTED);
        EXPECT_EQ(recs[2].header.kind, hs::vlg::kKindError);
        EXPECT_TRUE(recs[2].module.isEmpty());
        EXPECT_TRUE(recs[2].function.isEmpty());
        EXPECT_EQ(recs[2].description, QStringLiteral("The log has been truncated! Damaged entry was detected!"));
        EXPECT_EQ(recs[3].description, QStringLiteral("new"));
        QDir(backup).removeRecursively();
    }
}

// Holds the lock through a second descriptor of the same process. flock ties a lock to the opened
// file, not to the process, so this shuts the log out just as another program would.
TEST_F(ErrLogTest, GivesUpWhileAnotherWriterHoldsTheFile)
{
    const int holder = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // With 19 pauses of 5 ms, a run that uses up its attempts lasts at least 95 ms, which the
    // timer checks below.
    constexpr int kIntervalMs = 5;
    ErrLog::setOpenRetry(ErrLog::kOpenAttempts, kIntervalMs);

    ErrLog log;
    log.mvSetLogPath(path);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(log.mbAddEntry(QStringLiteral("lost"), E_FAIL, QString()));
    // 20 attempts have 19 pauses between them.
    EXPECT_GE(timer.elapsed(), (ErrLog::kOpenAttempts - 1) * kIntervalMs);
    // The failure is reported once for the whole run of attempts, not once for each attempt.
    EXPECT_EQ(shown, QStringList {QStringLiteral("Can't open log file ") + path});

    // A holder that lets go while the attempts go on does not lose the entry.
    {
        // Pauses of 50 ms stretch the attempts over about 950 ms, so the unlock after 100 ms falls
        // well within them.
        ErrLog::setOpenRetry(ErrLog::kOpenAttempts, 50);
        std::thread release([holder] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::flock(holder, LOCK_UN);
        });
        shown.clear();
        EXPECT_TRUE(log.mbAddEntry(QStringLiteral("late"), E_FAIL, QString()));
        // The thread must be finished before the lock is taken again, or its unlock could free the
        // new lock.
        release.join();
        EXPECT_TRUE(shown.isEmpty());
        ASSERT_EQ(::flock(holder, LOCK_EX), 0);
        ErrLog::setOpenRetry(ErrLog::kOpenAttempts, kIntervalMs);
    }

    shown.clear();
    // Quiet suppresses the report but not the result: the caller still gets false for the lost
    // entry.
    log.setQuiet(true);
    EXPECT_FALSE(log.mbAddEntry(QStringLiteral("lost"), E_FAIL, QString()));
    EXPECT_TRUE(shown.isEmpty());

    // Once the holder lets go, entries land again.
    ::close(holder);
    EXPECT_TRUE(log.mbAddEntry(QStringLiteral("kept"), E_FAIL, QString()));
    // The two records are "late" and "kept". Neither of the "lost" entries left anything in the
    // file.
    EXPECT_EQ(readAll().size(), 2);
}

// Four threads share one log object and write 50 entries each. A dropped entry would make the
// count less than 200, and mixed bytes would show as damage.
TEST_F(ErrLogTest, ConcurrentWritersKeepEveryRecordWhole)
{
    // Up to 2000 attempts 1 ms apart give a thread about two seconds to get its turn. With the
    // fixture's three attempts, an entry could be given up while the others write.
    ErrLog::setOpenRetry(2000, 1);
    ErrLog log;
    log.mvSetLogPath(path);
    const QString module = QStringLiteral("mod");
    // Preparing before the threads start settles the module name while a single thread uses the
    // log.
    log.mvPrepare(&module);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The number t is captured by value because the loop goes on changing it. The log is
        // captured by reference, which holds because the threads are joined before it goes out of
        // scope.
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 50; ++i)
                log.mbAddEntry(QStringLiteral("thread %1 entry %2").arg(t).arg(i), E_FAIL, QStringLiteral("f"));
        });
    }
    for (std::thread &th : threads)
        th.join();
    QString damage;
    EXPECT_EQ(readAll(&damage).size(), 200);
    EXPECT_TRUE(damage.isEmpty());
}

// Checks the host name rule by itself, then its use in mvPrepare. The module name does not take
// part in the rule: a log prepared as w3wp.exe still reports its failures.
TEST(ErrLogHost, ServiceProgramsLogQuietly)
{
    EXPECT_TRUE(ErrLog::isQuietHost(QStringLiteral("w3wp.exe")));
    EXPECT_TRUE(ErrLog::isQuietHost(QStringLiteral("VAULTKEEPER.EXE")));
    EXPECT_TRUE(ErrLog::isQuietHost(QStringLiteral("vaultkeeperd")));
    EXPECT_FALSE(ErrLog::isQuietHost(QStringLiteral("Helmstead")));
    // A log first prepared with a module name is never quiet; without one it
    // takes the program's name.
    ErrLog named;
    const QString w3wp = QStringLiteral("w3wp.exe");
    named.mvSetLogPath(hs::test::freshDir() + QStringLiteral("/a.vlg"));
    named.mvPrepare(&w3wp);
    EXPECT_FALSE(named.isQuiet());
    ErrLog unnamed;
    unnamed.mvSetLogPath(hs::test::freshDir() + QStringLiteral("/b.vlg"));
    unnamed.mvPrepare(nullptr);
    // The test program's name is not one of the service programs, so the log that falls back on it
    // is not quiet either.
    EXPECT_EQ(unnamed.moduleName(), QStringLiteral("hs_infra_tests"));
    EXPECT_FALSE(unnamed.isQuiet());
}

} // namespace

#include "shared/infra/settings.h"

namespace {

TEST(ErrLogHost, DefaultFileIsInTheProductDataFolder)
{
    QString dir;
    ASSERT_TRUE(SUCCEEDED(ghGetLocalAppDataDir(dir)));
    ErrLog log;
    // No path was set before, so mvPrepare has to supply the default one. The test compares paths
    // and adds no entry.
    log.mvPrepare(nullptr);
    EXPECT_EQ(log.logPath(), hs::withTrailingSeparator(dir, QLatin1Char('/')) + QStringLiteral("Tarnwick Zef.vlg"));
    EXPECT_TRUE(log.logPath().endsWith(QStringLiteral("/Tarnwick/Tarnwick Zef/Tarnwick Zef.vlg")));
}

} // namespace

// A failed soft assert writes the condition with its file and line to the
// deliverable's log and runs the recovery; a passing one does neither. A
// test's handler replaces the logging.
TEST_F(ErrLogTest, SoftAssertLogsAndRecovers)
{
    // The deliverable's log is prepared first, so its own path comes back.
    gErrLog().mvPrepare(nullptr);
    // gErrLog() is shared by the whole program, so its path is only borrowed and must be put back.
    const QString previousPath = gErrLog().logPath();
    ASSERT_FALSE(previousPath.isEmpty());
    gErrLog().mvSetLogPath(path);
    auto guarded = [](int *value) -> int {
        // The recovery is a statement run in the lambda itself, so return -1 leaves the lambda
        // before the null pointer is read. The expected line number is counted back from __LINE__
        // below; adding or removing a line between here and there means changing the 7.
        HS_ASSERT(value, return -1);
        return *value;
    };
    int seven = 7;
    EXPECT_EQ(guarded(&seven), 7);
    EXPECT_TRUE(readAll().isEmpty());
    EXPECT_EQ(guarded(nullptr), -1);
    const int line = __LINE__ - 7;
    // Put back before the next ASSERT, which could leave the test early and keep the shared log
    // pointed at this test's folder.
    gErrLog().mvSetLogPath(previousPath);

    const QList<hs::vlg::Record> recs = readAll();
    ASSERT_EQ(recs.size(), 1);
    EXPECT_EQ(recs[0].header.status, E_UNEXPECTED);
    EXPECT_TRUE(recs[0].description.contains(QStringLiteral("\"value\"")));
    EXPECT_TRUE(recs[0].function.endsWith(QStringLiteral("diag_errlog_test.cpp:") + QString::number(line)))
        << recs[0].function.toStdString();

    QStringList seen;
    // The handler receives the condition's text, the file and the line; the file is ignored here.
    // It writes to the local list seen by reference.
    hs::setSoftAssertHandler([&seen](const char *condition, const char *, int at) {
        seen << QString::fromUtf8(condition) + u'@' + QString::number(at);
    });
    int recovered = 0;
    for (int i = 0; i < 3; ++i) {
        // The condition fails for i = 1 only, so of three rounds one reaches the handler and the
        // recovery. The recovery may hold several statements, and its continue acts on this loop.
        HS_ASSERT(i != 1, ++recovered; continue);
    }
    // Takes the handler off while the list it refers to still exists. Later soft asserts in the
    // program must not reach it.
    EXPECT_TRUE(hs::setSoftAssertHandler({}));
    EXPECT_EQ(recovered, 1);
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen[0].startsWith(QStringLiteral("i != 1@")));
    EXPECT_EQ(readAll().size(), 1);
}
