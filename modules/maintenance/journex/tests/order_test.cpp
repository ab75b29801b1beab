// The order the three log views sort into and the rows Find Next selects,
// through the real views over small logs with equal keys, mixed case, texts
// beyond the compared and searched lengths, 8-bit and non-ASCII texts. Every
// sort starts from the order the last one left, so equal keys must keep the
// order they had (in both directions); the expected orders come from the
// sorting rules applied with a plain stable sort over the shown texts.

#include "modules/maintenance/journex/lognode.h"
#include "modules/maintenance/journex/logview.h"
#include "modules/maintenance/journex/tests/fakesource.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "shared/ui/vlistctrl.h"

#include "platform/hresult_codes.h"

#include <QAbstractButton>
#include <QLineEdit>

#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

using namespace journex;
using namespace jxtest;

namespace {

std::unique_ptr<LogViewBase> openView(LogFileSrc *source, QWidget &host)
{
    std::unique_ptr<LogViewBase> view(makeLogView(source));
    EXPECT_TRUE(view->mbCreate(source, &host, 700, 500));
    return view;
}

// The record indices of the list's rows in display order.
std::vector<int> shownOrder(VListCtrl *list)
{
    std::vector<int> out;
    for (int i = 0; i < list->itemCount(); ++i) {
        RefPtr<VListCtrlItem> row = list->mpoGetItem(i, true);
        out.push_back(static_cast<LogRowBase *>(row.get())->index());
    }
    return out;
}

// The shown texts of every record, by record index and column.
std::vector<QStringList> shownTexts(VListCtrl *list, int columns)
{
    std::vector<QStringList> texts(std::size_t(list->itemCount()));
    for (int i = 0; i < list->itemCount(); ++i) {
        RefPtr<VListCtrlItem> row = list->mpoGetItem(i, true);
        QStringList &cells = texts[std::size_t(static_cast<LogRowBase *>(row.get())->index())];
        for (int c = 0; c < columns; ++c) {
            QString text;
            row->mvGetText(c, text, kTextBufferSize);
            cells.append(text);
        }
    }
    return texts;
}

// The sorting rules: the date column in file order, the numeric column by
// number, every other column by its first 256 characters without regard to
// case; equal login rows by login date, ascending in both directions. Equal
// keys keep the order they had.
struct Rules
{
    int numericColumn = -1;
    bool tieByLoginDate = false;
};

std::vector<int> expectedOrder(std::vector<int> order, const std::vector<QStringList> &texts, int sortColumn,
                               const Rules &rules)
{
    const int column = std::abs(sortColumn) - 1;
    const auto compare = [&](int a, int b) {
        int result = 0;
        if (column == 1) {
            result = a < b ? -1 : (a > b ? 1 : 0);
        } else if (column == rules.numericColumn) {
            const long long x = texts[std::size_t(a)][column].toLongLong();
            const long long y = texts[std::size_t(b)][column].toLongLong();
            result = x < y ? -1 : (x > y ? 1 : 0);
        } else {
            result = texts[std::size_t(a)][column].left(256).compare(texts[std::size_t(b)][column].left(256),
                                                                     Qt::CaseInsensitive);
            if (result == 0 && rules.tieByLoginDate)
                return texts[std::size_t(a)][1].compare(texts[std::size_t(b)][1], Qt::CaseInsensitive);
        }
        return sortColumn < 0 ? -result : result;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(a, b) < 0; });
    return order;
}

// Sorts every column up and down in turn, each sort from the order the last
// one left, and checks each order.
void checkEverySort(VListCtrl *list, int columns, const Rules &rules)
{
    const std::vector<QStringList> texts = shownTexts(list, columns);
    std::vector<int> order = shownOrder(list);
    for (int c = 1; c <= columns; ++c) {
        for (int sortColumn : {c, -c}) {
            SCOPED_TRACE(testing::Message() << "sort column " << sortColumn);
            order = expectedOrder(order, texts, sortColumn, rules);
            list->mvSortByColumn(sortColumn);
            ASSERT_EQ(shownOrder(list), order);
        }
    }
}

// An application-log record with 8-bit (Windows-1252) texts.
QByteArray record8Bit(const SYSTEMTIME &t, const QByteArray &module, const QByteArray &function,
                      const QByteArray &description)
{
    const QByteArray texts = module + function + description;
    return rawRecord(std::uint32_t(40 + texts.size()), t, S_OK, 0, std::uint32_t(module.size()),
                     std::uint32_t(function.size()), std::uint32_t(description.size()), texts);
}

// The application log: equal times, codes, modules and texts in mixed case.
RefPtr<FakeSource> applicationLog()
{
    const QString prefix(255, QLatin1Char('x'));
    struct Row
    {
        SYSTEMTIME time;
        HRESULT code;
        std::uint32_t flags;
        const char16_t *module;
        const char16_t *function;
        QString description;
    };
    const std::uint32_t error = LogRecord::kFlagError;
    const std::uint32_t warning = LogRecord::kFlagWarning;
    const std::vector<Row> rows = {
        {at(1, 1), S_OK, 0, u"Mod", u"Open", QStringLiteral("entry zero")}, // 0
        {at(1, 1), E_ACCESSDENIED, error, u"mod", u"open", QStringLiteral("Entry One")},
        {at(1, 1), S_OK, warning, u"MOD", u"Close", QStringLiteral("same text")},
        {at(1, 2), S_OK, 0, u"Alpha", u"close", QStringLiteral("Same Text")},
        {at(1, 2), HRESULT(0x80040433u), error, u"beta", u"Read", QStringLiteral("SAME TEXT")},
        {at(1, 2), S_OK, 0, u"Beta", u"read", QStringLiteral("line one\nline\ttwo")}, // 5
        {at(2, 3, 4), HRESULT(0x8004FFF1u), error, u"", u"Write", QStringLiteral(u"Ärger mit Straße")},
        {at(2, 3, 4), S_OK, warning, u"Alpha", u"", QStringLiteral(u"ärger MIT STRASSE")},
        {at(2, 3, 4), S_OK, 0, u"zeta", u"Write", QStringLiteral(u"İstanbul office")},
        {at(2, 3, 4, 5), E_ACCESSDENIED, error, u"Zeta", u"write", QStringLiteral("istanbul office")},
        // 10 and 11 are equal in their first 256 characters; 12 differs at the 256th.
        {at(3, 0), S_OK, 0, u"Mod", u"Open", prefix + QStringLiteral("Qb tail")}, // 10
        {at(3, 0), S_OK, 0, u"Mod", u"Open", prefix + QStringLiteral("qa tail")},
        {at(3, 0), S_OK, 0, u"Mod", u"Open", prefix + QStringLiteral("y")},
        {at(3, 0), S_OK, LogRecord::kFlagTruncated, u"Mod", u"Open", QStringLiteral("not shown")},
        // The word lies beyond the searched length.
        {at(4, 5, 6), S_OK, 0, u"Mod", u"Open", QString(3995, QLatin1Char('a')) + QStringLiteral("tailword")},
    };
    RefPtr<FakeSource> s(new FakeSource);
    for (const Row &r : rows)
        s->m_logRecords.push_back(record(r.time, r.code, r.flags, QString::fromUtf16(r.module),
                                         QString::fromUtf16(r.function), r.description));
    s->m_logRecords.push_back(record8Bit(at(4, 5, 6), "Caf\xe9", "Print", "R\xc9SUM\xc9 ready")); // 15
    const char16_t *modules[] = {u"Mod", u"mod", u"Alpha", u"ALPHA"};
    const HRESULT codes[] = {S_OK, E_ACCESSDENIED, E_FAIL};
    for (int i = 16; i < 36; ++i)
        s->m_logRecords.push_back(record(at(5, i % 3), codes[i % 3], i % 3 == 0 ? 0 : (i % 3 == 1 ? error : warning),
                                         QString::fromUtf16(modules[i % 4]), QStringLiteral("Fn"),
                                         i % 5 == 0 ? QStringLiteral("Same text") : QStringLiteral("entry %1").arg(i)));
    // Modules beyond the first plane in both cases, and one whose first
    // surrogate stands alone.
    const QString modulesBeyond[] = {QString::fromUtf16(u"\U00010400b"), QString::fromUtf16(u"\U00010428a"),
                                     QString(QChar(0xD801)) + QChar(0xE000) + QLatin1Char('c')};
    for (const QString &module : modulesBeyond)
        s->m_logRecords.push_back(
            record(at(6, 0), E_FAIL, error, module, QStringLiteral("Fn"), QStringLiteral("beyond")));
    return s;
}

} // namespace

TEST(LogOrder, ApplicationLogSortsEveryColumnBothWays)
{
    QWidget host;
    RefPtr<FakeSource> source = applicationLog();
    auto view = openView(source.get(), host);
    VListCtrl *list = view->list();
    ASSERT_EQ(list->itemCount(), 39);

    // From file order: equal descriptions stay in file order both ways, the
    // first 256 characters decide.
    const auto position = [list](int index) {
        const std::vector<int> order = shownOrder(list);
        return int(std::find(order.begin(), order.end(), index) - order.begin());
    };
    list->mvSortByColumn(4);
    EXPECT_EQ(position(3), position(2) + 1);
    EXPECT_EQ(position(4), position(3) + 1);
    EXPECT_EQ(position(11), position(10) + 1);
    EXPECT_GT(position(12), position(11));
    list->mvSortByColumn(-4);
    EXPECT_EQ(position(3), position(2) + 1);
    EXPECT_EQ(position(4), position(3) + 1);
    EXPECT_EQ(position(11), position(10) + 1);
    EXPECT_LT(position(12), position(10));

    view->mvReload();
    checkEverySort(list, 6, Rules());
    // Again, from the orders the first round left.
    checkEverySort(list, 6, Rules());
}

TEST(LogOrder, FileAccessAndLoginLogsSortEveryColumnBothWays)
{
    QWidget host;
    RefPtr<FakeSource> access(new FakeSource(QStringLiteral("FileAccessLog")));
    const char16_t *users[] = {u"ann", u"Ann", u"bob", u"ANN", u"carl"};
    for (int i = 0; i < 14; ++i) {
        GetLogInfo a;
        a.mlFlags = i % 4 == 0 ? 1 : 0;
        a.mdTime = 45000 + (i % 3) * 0.25;
        a.mlClientType = i % 7;
        a.moDestMachine = i % 2 ? QStringLiteral("PC-%1").arg(i % 3) : QStringLiteral("pc-%1").arg(i % 3);
        a.moDestIP = QStringLiteral("10.0.0.%1").arg(i % 5);
        a.moUser = QString::fromUtf16(users[i % 5]);
        a.mlDocID = (i * 37) % 11 * (i % 2 ? 10 : 1);
        a.moDocName = i % 3 ? QStringLiteral("Part.sldprt") : QStringLiteral("PART.SLDPRT");
        a.mlVersion = i % 4;
        a.moDocPath = QStringLiteral("C:\\Vault\\%1").arg(i % 2 ? u"A" : u"a");
        a.moArchiveServer = QStringLiteral("arch");
        access->m_access.push_back(a);
    }
    auto accessView = openView(access.get(), host);
    ASSERT_EQ(accessView->list()->itemCount(), 14);
    checkEverySort(accessView->list(), 11, Rules {6, false});

    RefPtr<FakeSource> logins(new FakeSource(QStringLiteral("LoginLog")));
    for (int i = 0; i < 14; ++i) {
        LoginLogEntry l;
        l.mdLoginTime = 45010 - (i % 4) * 0.5;
        l.mdLogoutTime = i % 3 ? 45011 - i * 0.01 : 0;
        l.mlApplication = i % 7;
        l.moComputer = i % 2 ? QStringLiteral("PC") : QStringLiteral("pc");
        l.moIP = QStringLiteral("10.0.0.%1").arg(i % 3);
        l.moLogoutDetails = i % 5 ? QStringLiteral("Normal") : QStringLiteral("normal");
        l.moProcess = QStringLiteral("helm%1").arg(i % 2);
        l.moUserName = QString::fromUtf16(users[i % 5]);
        logins->m_logins.push_back(l);
    }
    auto loginView = openView(logins.get(), host);
    ASSERT_EQ(loginView->list()->itemCount(), 14);
    checkEverySort(loginView->list(), 9, Rules {-1, true});
}

TEST(LogOrder, FindNextSelectsTheSameRows)
{
    alertpane::ScriptedScope script;
    QWidget host;
    RefPtr<FakeSource> source = applicationLog();
    auto view = openView(source.get(), host);
    VListCtrl *list = view->list();
    auto *search = findControlAs<QLineEdit>(view.get(), idSearchText);
    auto *find = findControlAs<QAbstractButton>(view.get(), idFindNext);

    struct Case
    {
        const char16_t *text;
        int selected; // the row selected before, -1 for none
        int found; // the record selected after, -1 for "not found"
    };
    const Case cases[] = {
        {u"ENTRY", -1, 0},
        {u"entry one", 0, 1},
        {u"same text", 1, 2},
        {u"same text", 2, 3},
        {u"same text", 19, 20}, // a filler row
        {u"Same Text", 38, 2}, // past the last row: from the first
        {u"LINE TWO", -1, 5}, // a tab shown as a space
        {u"ÄRGER", -1, 6},
        {u"ärger", 6, 7},
        {u"STRASSE", -1, 7}, // "ß" is not "ss"
        {u"istanbul", -1, 9},
        {u"e_accessdenied", 1, 9}, // the code's name
        {u"E_FVC", -1, 4},
        {u"error", 1, 4}, // the type
        {u"warning", 7, 17},
        {u"2024-03-02 03:04:05", -1, 9}, // the date
        {u"03:04:0", 6, 7},
        {u"xqb tail", -1, 10},
        {u"maximum file size", -1, 13},
        {u"tailword", -1, -1}, // beyond the searched length
        {u"aaatail", -1, 14}, // the text up to that length is searched
        {u"café", -1, 15}, // an 8-bit text
        {u"résumé", 14, 15},
        {u"", 3, 4}, // an empty text: the next row
        {u"information", 38, 0},
        {u"nowhere", 4, -1},
        {u"write", 6, 8}, // the function
        {u"alpha", 30, 31}, // the module
    };
    int messages = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
        if (c.selected >= 0)
            list->selectItem(c.selected, false);
        else
            list->clearSelection();
        search->setText(QString::fromUtf16(c.text));
        search->setFocus();
        if (c.found < 0)
            script->pushAnswer(IDOK);
        find->click();
        if (c.found < 0) {
            ++messages;
            ASSERT_EQ(script->records().size(), messages);
            EXPECT_EQ(script->records().last().text, QStringLiteral("The text was not found."));
            continue;
        }
        EXPECT_EQ(script->records().size(), messages) << "no message";
        QList<int> selected;
        list->mbGetSelectedItems(selected);
        ASSERT_EQ(selected.size(), 1);
        RefPtr<VListCtrlItem> row = list->mpoGetItem(selected.first(), true);
        EXPECT_EQ(static_cast<LogRowBase *>(row.get())->index(), c.found);
    }

    // In the sorted order: the first row shown whose texts hold the text.
    list->mvSortByColumn(5);
    list->clearSelection();
    search->setText(QStringLiteral("mod"));
    search->setFocus();
    find->click();
    QList<int> selected;
    list->mbGetSelectedItems(selected);
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first(), 16) << "after the empty module and the Alpha, beta and Caf\u00e9 rows";
    RefPtr<VListCtrlItem> row = list->mpoGetItem(selected.first(), true);
    EXPECT_EQ(static_cast<LogRowBase *>(row.get())->index(), 0);
}
