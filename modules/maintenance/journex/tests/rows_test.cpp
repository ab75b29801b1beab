// Record texts and rows: code names, column texts of the three layouts,
// sorting (file order for dates, numbers for document ids, the login date
// for equal login rows), and the exports' golden files.

#include "modules/maintenance/journex/jxcommon.h"
#include "modules/maintenance/journex/logexport.h"
#include "modules/maintenance/journex/logrows.h"
#include "modules/maintenance/journex/logview.h"
#include "modules/maintenance/journex/tests/fakesource.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "shared/infra/csvfilewriter.h"
#include "shared/infra/errlog.h"
#include "shared/infra/settings.h"
#include "testsupport/testenv.h"

#include "platform/hresult_codes.h"

#include <QFile>

#include <algorithm>

#include <gtest/gtest.h>

using namespace journex;
using namespace jxtest;

namespace {

// The "<missing>" answer keeps a file that cannot be opened apart from one that exists but is
// empty, which JsonConversionFailureIsLogged relies on.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Reads the bytes in place without a copy, so the byte array must outlive the reference.
const LogRecord &asRecord(const QByteArray &bytes) { return *reinterpret_cast<const LogRecord *>(bytes.constData()); }

// Sorts rows with their own compare and answers their indices.
template <typename Row> std::vector<int> sortedIndices(std::vector<RefPtr<Row>> rows, int key)
{
    // A key is the 1-based column, negative for descending, and miCompare applies the sign itself.
    // The stable sort leaves rows that compare equal in their incoming order, so any other order
    // in a result comes from miCompare.
    std::stable_sort(rows.begin(), rows.end(),
                     [key](const RefPtr<Row> &a, const RefPtr<Row> &b) { return a->miCompare(b.get(), key) < 0; });
    std::vector<int> out;
    for (const auto &r : rows)
        out.push_back(r->index());
    return out;
}

// Sets the user's Windows list separator, which the CSV export takes as its delimiter. A failed
// ASSERT here leaves only this helper, not the calling test. CsvGolden opens its FreshHivesScope
// before the first call.
void setListSeparator(const QString &sep)
{
    Registry key;
    ASSERT_TRUE(
        key.mbOpen(HKEY_CURRENT_USER, QStringLiteral("Control Panel\\International"), KEY_READ | KEY_WRITE, true));
    ASSERT_TRUE(key.mbSetString(QStringLiteral("sList"), sep));
}

// Pairs the application log's column names with its cell texts, so the exports show the same texts
// as the list. The record pointer is cast unchecked: use this spec only with sources that hold
// LogRecord data or nothing.
ExportSpec appSpec()
{
    return ExportSpec {LogListRow::exportNames(),
                       [](const void *r, int c) { return LogListRow::cellText(*static_cast<const LogRecord *>(r), c); },
                       QStringLiteral("LogView::mvExportJson")};
}

} // namespace

TEST(LogTexts, CodeNames)
{
    struct Case
    {
        const char *name;
        HRESULT code;
        const char *text;
    };
    // Codes in the range are numbered from 0x80040432: 0x80040433 gives 1, and 0x800404C4 lies
    // 0x92 above the base and gives 146. A failure code that is in neither the range nor the table
    // falls back to eight hex digits, and success codes, even positive ones, give no text.
    const Case cases[] = {
        {"table hit", E_ACCESSDENIED, "E_ACCESSDENIED"},
        {"one above the range start", HRESULT(0x80040433u), "E_FVC_RCE_ERR_1"},
        {"the range end", HRESULT(0x800404C4u), "E_FVC_RCE_ERR_146"},
        {"outside the range and the table", HRESULT(0x8004FFF1u), "0x8004FFF1"},
        {"success", S_OK, ""},
        {"positive success", 1, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeName(c.code), QString::fromLatin1(c.text));
    }
    CodeBlockCache codes;
    // Success adds no code lines to an entry. A failure block ends with a line break, so the text
    // that follows it starts on its own line.
    EXPECT_TRUE(codes.block(S_OK).isEmpty());
    EXPECT_TRUE(codes.block(E_ACCESSDENIED).startsWith(QStringLiteral("Code: E_ACCESSDENIED\nCode Description: ")));
    EXPECT_TRUE(codes.block(E_ACCESSDENIED).endsWith(QLatin1Char('\n')));
}

TEST(LogTexts, ApplicationLogColumnsAndEntry)
{
    // The line break and the tab in the description tell the two forms apart: a cell turns each
    // into a space to stay on one line, while the full entry keeps them.
    const QByteArray warn = record(at(5, 7, 8, 9, 123), S_OK, LogRecord::kFlagWarning, QStringLiteral("Mod"),
                                   QStringLiteral("Fn"), QStringLiteral("line one\nline\ttwo"));
    const LogRecord &r = asRecord(warn);
    EXPECT_EQ(LogListRow::cellText(r, 0), QStringLiteral("Warning"));
    // A cell drops the milliseconds that the full entry below shows.
    EXPECT_EQ(LogListRow::cellText(r, 1), QStringLiteral("2024-03-05 07:08:09"));
    EXPECT_EQ(LogListRow::cellText(r, 2), QString());
    EXPECT_EQ(LogListRow::cellText(r, 3), QStringLiteral("line one line two"));
    CodeBlockCache codes;
    EXPECT_EQ(LogListRow::entryText(r, codes),
              QStringLiteral("Date: 2024-03-05 07:08:09.123\nModule: Mod\nFunction: Fn\nline one\nline\ttwo\n\n"));
    RefPtr<LogListRow> row(new LogListRow(warn.constData(), 0));
    EXPECT_EQ(row->miGetImage(), 1);
}

TEST(LogTexts, FileAccessAndLoginTexts)
{
    GetLogInfo a;
    a.mlFlags = 0;
    // The time counts days from 1899-12-30 with the time of day as the fraction, so .5 is noon
    // and, for the login below, .25 is six in the morning.
    a.mdTime = 45000.5; // 2023-03-15 12:00
    a.mlClientType = 5;
    EXPECT_EQ(FileLogListRow::cellText(a, 1), QStringLiteral("2023-03-15 12:00:00"));
    EXPECT_EQ(FileLogListRow::cellText(a, 2), QStringLiteral("Get via WebClassic"));
    a.mlClientType = 9;
    EXPECT_EQ(FileLogListRow::clientText(a), QStringLiteral("Get via Unknown client type"));
    // The client type is still the unknown 9 here, so the error flag is shown to win over it in
    // the client text.
    a.mlFlags = 1;
    EXPECT_EQ(FileLogListRow::cellText(a, 0), QStringLiteral("Error"));
    EXPECT_EQ(FileLogListRow::clientText(a), QStringLiteral("Could not complete request."));
    // A billion days lies millions of years ahead, beyond any date that can be shown, so the cell
    // gets a fixed text.
    a.mdTime = 1e9;
    EXPECT_EQ(FileLogListRow::cellText(a, 1), QStringLiteral("Invalid DateTime"));

    LoginLogEntry l;
    l.mdLoginTime = 45000.25;
    // Zero means no logout time and gives an empty cell rather than the date of day zero.
    l.mdLogoutTime = 0;
    l.mlApplication = 6;
    EXPECT_EQ(LoginLogListRow::cellText(l, 1), QStringLiteral("2023-03-15 06:00:00"));
    EXPECT_EQ(LoginLogListRow::cellText(l, 2), QString());
    EXPECT_EQ(LoginLogListRow::cellText(l, 4), QStringLiteral("ComAPI"));
    EXPECT_EQ(LoginLogListRow::applicationName(0), QStringLiteral("Unknown"));
}

TEST(LogRows, SortOrders)
{
    // Equal times: the date column keeps file order, both ways.
    std::vector<QByteArray> recs;
    // The descriptions run 3, 2, 1, 0 against the file order, so sorting by description must
    // reverse the rows while sorting by date leaves them alone.
    for (int i = 0; i < 4; ++i)
        recs.push_back(record(at(1, 1), 0, 0, QString(), QString(), QString::number(3 - i)));
    std::vector<RefPtr<LogListRow>> appRows;
    for (int i = 0; i < 4; ++i)
        appRows.push_back(new LogListRow(recs[i].constData(), i));
    EXPECT_EQ(sortedIndices(appRows, 2), (std::vector<int> {0, 1, 2, 3}));
    // Descending gives 3, 2, 1, 0 although all times are equal: the date column compares the
    // record index, so no two rows tie and the sign turns the whole order round.
    EXPECT_EQ(sortedIndices(appRows, -2), (std::vector<int> {3, 2, 1, 0}));
    EXPECT_EQ(sortedIndices(appRows, 4), (std::vector<int> {3, 2, 1, 0})) << "description texts";

    // Document ids compare as numbers.
    std::vector<GetLogInfo> access(3);
    // Chosen so that text and number order differ: as text "100" comes before "20" and "9", as
    // numbers 9, 20, 100 gives the indices 1, 2, 0.
    access[0].mlDocID = 100;
    access[1].mlDocID = 9;
    access[2].mlDocID = 20;
    std::vector<RefPtr<FileLogListRow>> fileRows;
    for (int i = 0; i < 3; ++i)
        fileRows.push_back(new FileLogListRow(&access[i], i));
    EXPECT_EQ(sortedIndices(fileRows, 7), (std::vector<int> {1, 2, 0}));
    EXPECT_EQ(sortedIndices(fileRows, -7), (std::vector<int> {0, 2, 1}));

    // Equal users: by login date text, ascending in both directions.
    std::vector<LoginLogEntry> logins(3);
    // "bob" and "Bob" are equal without regard to case, so only the login date can order them.
    logins[0].moUserName = QStringLiteral("bob");
    logins[0].mdLoginTime = 45002;
    logins[1].moUserName = QStringLiteral("Bob");
    logins[1].mdLoginTime = 45001;
    logins[2].moUserName = QStringLiteral("amy");
    logins[2].mdLoginTime = 45003;
    std::vector<RefPtr<LoginLogListRow>> loginRows;
    for (int i = 0; i < 3; ++i)
        loginRows.push_back(new LoginLogListRow(&logins[i], i));
    EXPECT_EQ(sortedIndices(loginRows, 9), (std::vector<int> {2, 1, 0}));
    // Descending puts amy last, but the two equal users stay at 45001 before 45002: the sign is
    // not applied to the tie-break.
    EXPECT_EQ(sortedIndices(loginRows, -9), (std::vector<int> {1, 0, 2}));
}

TEST(LogExports, CsvGolden)
{
    hs::test::FreshHivesScope hives;
    alertpane::ScriptedScope script;
    RefPtr<FakeSource> source(new FakeSource);
    // The description holds both separators, quotes and a line break, so each pass below has
    // something to convert.
    source->m_logRecords.push_back(record(at(1, 2, 3, 4), E_ACCESSDENIED, LogRecord::kFlagError, QStringLiteral("M"),
                                          QStringLiteral("F"), QStringLiteral("a,b \"q\";c\r\nd")));
    source->m_logRecords.push_back(record(at(1, 2, 3, 5), S_OK, 0, QString(), QString(), QStringLiteral("ok")));
    const QString path = hs::test::freshDir() + QStringLiteral("/out.csv");

    setListSeparator(QStringLiteral(";"));
    ASSERT_TRUE(exportCsv(*source, appSpec(), path, nullptr, 0));
    // With a semicolon as separator, the one inside the description becomes a colon and the quotes
    // stay as they are. The CR LF pair becomes a single space, and each line ends with CR alone.
    EXPECT_EQ(readAll(path),
              QByteArray("Type;Date;Code;Description;Module;Function\r"
                         "Error;2024-03-01 02:03:04;E_ACCESSDENIED;a,b \"q\":c d;M;F\r"
                         "Information;2024-03-01 02:03:05;;ok;;\r"));
    setListSeparator(QStringLiteral(","));
    ASSERT_TRUE(exportCsv(*source, appSpec(), path, nullptr, 0));
    // With a comma, the separator inside the text is kept: the field is put in quotes and its own
    // quotes are doubled. The semicolon is now plain text and stays.
    EXPECT_EQ(readAll(path),
              QByteArray("Type,Date,Code,Description,Module,Function\r"
                         "Error,2024-03-01 02:03:04,E_ACCESSDENIED,\"a,b \"\"q\"\";c d\",M,F\r"
                         "Information,2024-03-01 02:03:05,,ok,,\r"));
    ASSERT_TRUE(exportCsv(*source, appSpec(), path, nullptr, 1));
    // The last argument 1 selects UTF-16 with a byte order mark. The length 10 is the mark plus
    // four two-byte characters; without it the literal would end at its first zero byte.
    EXPECT_TRUE(readAll(path).startsWith(QByteArray("\xFF\xFET\0y\0p\0e\0", 10)));

    // An empty log: the header line alone.
    RefPtr<FakeSource> empty(new FakeSource);
    ASSERT_TRUE(exportCsv(*empty, appSpec(), path, nullptr, 0));
    EXPECT_EQ(readAll(path), QByteArray("Type,Date,Code,Description,Module,Function\r"));

    // A folder that does not exist: told, no file.
    script->pushAnswer(IDOK);
    EXPECT_FALSE(exportCsv(*source, appSpec(), path + QStringLiteral(".d/x.csv"), nullptr, 0));
    EXPECT_EQ(script->records().value(0).text,
              QStringLiteral("Error occured while opening file ") + path + QStringLiteral(".d/x.csv"));
}

TEST(LogExports, JsonGolden)
{
    RefPtr<FakeSource> source(new FakeSource);
    // The description ends in a lone CR and a backslash. The CR comes out as the escaped pair
    // \r\n, the quotes and the backslash are escaped, and the slash in "F/x" is left alone.
    source->m_logRecords.push_back(
        record(at(1, 2, 3, 4), S_OK, 0, QStringLiteral("M"), QStringLiteral("F/x"), QStringLiteral("say \"hi\"\r\\")));
    // The tab is already a space in the cell text, so the JSON needs no escape for it.
    source->m_logRecords.push_back(
        record(at(1, 2, 3, 5), S_OK, LogRecord::kFlagWarning, QString(), QString(), QStringLiteral("tab\there")));
    EXPECT_EQ(jsonDocument(*source, appSpec(), QStringLiteral("2024-01-02 03:04:05"), QStringLiteral("box")),
              QStringLiteral("{\n"
                             "\"LogType\":\"UserLog\",\n"
                             "\"ExportTime\":\"2024-01-02 03:04:05\",\n"
                             "\"MachineName\":\"box\",\n"
                             "\"LogEntries\":[\n"
                             "{\n"
                             "\"Type\":\"Information\",\n"
                             "\"Date\":\"2024-03-01 02:03:04\",\n"
                             "\"Code\":\"\",\n"
                             "\"Description\":\"say \\\"hi\\\"\\r\\n\\\\\",\n"
                             "\"Module\":\"M\",\n"
                             "\"Function\":\"F/x\"\n"
                             "},\n"
                             "{\n"
                             "\"Type\":\"Warning\",\n"
                             "\"Date\":\"2024-03-01 02:03:05\",\n"
                             "\"Code\":\"\",\n"
                             "\"Description\":\"tab here\",\n"
                             "\"Module\":\"\",\n"
                             "\"Function\":\"\"\n"
                             "}\n"
                             "]\n"
                             "}\r\n"));
    RefPtr<FakeSource> empty(new FakeSource(QStringLiteral("LoginLog")));
    // The log type comes from the source's kind, not from the spec, which is still that of the
    // application log.
    EXPECT_TRUE(
        jsonDocument(*empty, appSpec(), QString(), QString()).contains(QStringLiteral("\"LogType\":\"LoginLog\",\n")));
    EXPECT_TRUE(
        jsonDocument(*empty, appSpec(), QString(), QString()).contains(QStringLiteral("\"LogEntries\":[\n]\n")));
}

TEST(LogExports, JsonConversionFailureIsLogged)
{
    const QString logPath = hs::test::freshDir() + QStringLiteral("/own.vlg");
    // Sends the program's own log to a new file before the export runs, so the first record read
    // back is the one the failure writes.
    gErrLog().mvSetLogPath(logPath);
    RefPtr<FakeSource> source(new FakeSource);
    // A high surrogate without its partner has no UTF-8 form, so the conversion fails.
    source->m_logRecords.push_back(record(at(1, 1), 0, 0, QString(), QString(), QString(QChar(0xD800))));
    const QString path = hs::test::freshDir() + QStringLiteral("/out.json");
    ExportSpec spec = appSpec();
    // A name other than the one appSpec sets shows that the logged function is taken from the
    // spec.
    spec.jsonFunction = QStringLiteral("LogViewLogin::mvExportJson");
    EXPECT_FALSE(exportJson(*source, spec, path, nullptr));
    // Empty, not "<missing>": the output file has been created by the time the conversion fails,
    // and nothing is written to it.
    EXPECT_EQ(readAll(path), QByteArray());
    hs::vlg::Reader reader(logPath);
    hs::vlg::Record entry;
    ASSERT_EQ(reader.next(&entry), hs::vlg::Reader::State::Record);
    EXPECT_EQ(entry.function, QStringLiteral("LogViewLogin::mvExportJson"));
    EXPECT_EQ(entry.description, QStringLiteral("Error in converting data to UTF-8"));
    EXPECT_EQ(entry.header.kind, hs::vlg::kKindError);
}

TEST(LogExports, SaveAsChoosesByExtension)
{
    hs::test::FreshHivesScope hives;
    alertpane::ScriptedScope script;
    RefPtr<FakeSource> source(new FakeSource);
    source->m_logRecords.push_back(record(at(1, 1), 0, 0, QString(), QString(), QStringLiteral("x")));
    const QString dir = hs::test::freshDir();

    // The upper-case extension still counts as the native format, so the source is asked for a
    // copy under the name exactly as chosen.
    script->pushFileAnswer({dir + QStringLiteral("/copy.VLG")});
    saveLogAs(*source, appSpec(), nullptr);
    EXPECT_EQ(source->m_copies, QStringList {dir + QStringLiteral("/copy.VLG")});
    EXPECT_TRUE(script->records().value(0).text.startsWith(QStringLiteral("Log file (*.vlg)|*.vlg|Text Files")));

    // A name without an extension gets ".txt" and the text export, whose first column header is
    // "Type".
    script->pushFileAnswer({dir + QStringLiteral("/plain")});
    saveLogAs(*source, appSpec(), nullptr);
    EXPECT_TRUE(readAll(dir + QStringLiteral("/plain.txt")).startsWith("Type"));

    script->pushFileAnswer({dir + QStringLiteral("/doc.Json")});
    saveLogAs(*source, appSpec(), nullptr);
    EXPECT_TRUE(readAll(dir + QStringLiteral("/doc.Json")).startsWith("{\n\"LogType\""));

    // Without the native format a ".vlg" name writes nothing.
    source->m_canNative = false;
    // Clears the earlier dialogs so that record 0 is the one opened next.
    script->clearRecords();
    script->pushFileAnswer({dir + QStringLiteral("/second.vlg")});
    saveLogAs(*source, appSpec(), nullptr);
    // The one copy is still that of the first save. The filter list below also lacks the "*.vlg"
    // entry.
    EXPECT_EQ(source->m_copies.size(), 1);
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/second.vlg")));
    EXPECT_EQ(script->records().value(0).text,
              QStringLiteral("Text Files (*.txt)|*.txt|Comma-separated Files "
                             "(*.csv)|*.csv|JSON file (*.json)|*.json|All Files "
                             "(*.*)|*.*||"));
}
