// The virtual list's rows without a display: filtering, display indices
// against array indices, removal, and sorting under a filter or a failing
// compare.
#include "shared/infra/softassert.h"
#include "shared/ui/vlistrows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

class TextRow : public VListCtrlItem
{
public:
    TextRow(QString name, QString kind, int *alive = nullptr)
        : m_name(std::move(name))
        , m_kind(std::move(kind))
        , m_alive(alive)
    {
        if (m_alive)
            ++*m_alive;
    }
    ~TextRow() override
    {
        if (m_alive)
            --*m_alive;
    }
    void mvGetText(int column, QString &text, int) override { text = column == 0 ? m_name : m_kind; }
    bool mbUsesDefaultCompare() const override { return true; }

private:
    QString m_name;
    QString m_kind;
    int *m_alive;
};

// A row whose compare throws once armed.
class ThrowingRow : public TextRow
{
public:
    using TextRow::TextRow;
    bool mbUsesDefaultCompare() const override { return false; }
    int miCompare(VListCtrlItem *other, int sortColumn) override
    {
        if (armed)
            throw std::runtime_error("compare failed");
        return VListCtrlItem::miCompare(other, sortColumn);
    }
    static inline bool armed = false;
};

QStringList names(const VListRows &rows, bool shownOnly)
{
    QStringList out;
    const int count = shownOnly ? rows.shownCount() : rows.arraySize();
    for (int i = 0; i < count; ++i) {
        QString text;
        VListCtrlItem *row = shownOnly ? rows.shownRow(i) : rows.arrayRow(i);
        if (row)
            row->mvGetText(0, text, 260);
        out << text;
    }
    return out;
}

QStringList S(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *t : texts)
        list << QString::fromLatin1(t);
    return list;
}

class VListRowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char *const data[][2] = {{"Anna", "user"},  {"bert", "group"}, {"Carla", "USER"},
                                       {"dora", "admin"}, {"Emil", "guest"}, {"anton", "Group"}};
        for (const auto &row : data)
            rows.add(new TextRow(QString::fromLatin1(row[0]), QString::fromLatin1(row[1]), &alive));
    }

    int alive = 0;
    VListRows rows;
};

} // namespace

TEST_F(VListRowsTest, FilterMatchesAnyGivenColumnIgnoringCase)
{
    struct Case
    {
        const char *name;
        const char *text;
        QList<unsigned> columns;
        QStringList shown;
    };
    const Case cases[] = {
        {"kind column", "user", {1}, S({"Anna", "Carla"})},
        {"either column", "er", {0, 1}, S({"Anna", "bert", "Carla"})},
        {"name column only", "group", {0}, S({})},
        {"no columns", "a", {}, S({})},
        {"empty text shows all", "", {0}, S({"Anna", "bert", "Carla", "dora", "Emil", "anton"})},
    };
    for (const Case &c : cases) {
        rows.filter(QString::fromLatin1(c.text), c.columns);
        EXPECT_EQ(names(rows, true), c.shown) << c.name;
        EXPECT_EQ(rows.arraySize(), 6) << c.name;
    }
}

TEST_F(VListRowsTest, DisplayIndicesCountShownRowsAndRemovalFollowsThem)
{
    rows.filter(QStringLiteral("a"), {0}); // Anna, Carla, dora, anton
    ASSERT_EQ(rows.shownCount(), 4);
    EXPECT_EQ(rows.shownRow(1), rows.arrayRow(2));
    EXPECT_EQ(rows.shownRow(4), nullptr);
    EXPECT_EQ(rows.shownRow(-1), nullptr);
    EXPECT_EQ(rows.indexOf(rows.shownRow(3)), 5);

    // Display indices 1 and 3 (Carla, anton), one named twice, one bad.
    QList<int> doomed {3, 1, 3, 9, -2};
    EXPECT_TRUE(rows.remove(doomed, true));
    EXPECT_EQ(alive, 4);
    EXPECT_EQ(names(rows, false), S({"Anna", "bert", "dora", "Emil"}));
    EXPECT_EQ(names(rows, true), S({"Anna", "dora"}));

    QList<int> none {7};
    EXPECT_FALSE(rows.remove(none, false));
    rows.clear();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(rows.shownCount(), 0);
    EXPECT_EQ(rows.firstRow(), nullptr);
}

TEST_F(VListRowsTest, SortingKeepsTheFilterAndEachDirection)
{
    rows.filter(QStringLiteral("group"), {1}); // bert, anton
    rows.sort(1);
    EXPECT_EQ(names(rows, false), S({"Anna", "anton", "bert", "Carla", "dora", "Emil"}));
    EXPECT_EQ(names(rows, true), S({"anton", "bert"}));
    rows.sort(-2); // by kind, descending; equal kinds keep their order
    EXPECT_EQ(names(rows, false), S({"Anna", "Carla", "Emil", "anton", "bert", "dora"}));
    EXPECT_EQ(names(rows, true), S({"anton", "bert"}));
    rows.sort(0); // no sort column: nothing moves
    EXPECT_EQ(names(rows, false), S({"Anna", "Carla", "Emil", "anton", "bert", "dora"}));
}

// Case is ignored beyond ASCII too, a letter outside the basic plane (a
// surrogate pair) included; a letter is folded to one letter, never to two.
TEST(VListRowsFilterTest, CaseIsIgnoredBeyondAscii)
{
    VListRows rows;
    const QString deseret = QString::fromUtf8("\xF0\x90\x90\xA8"
                                              "bc"); // small long I, then "bc"
    for (const QString &name : {QString::fromUtf8("\xC3\x84rger"),
                                QString::fromUtf8("Stra\xC3\x9F"
                                                  "e"),
                                deseret})
        rows.add(new TextRow(name, QStringLiteral("x")));
    rows.filter(QString::fromUtf8("\xC3\xA4R"), {0});
    EXPECT_EQ(names(rows, true), QStringList {QString::fromUtf8("\xC3\x84rger")});
    rows.filter(QString::fromUtf8("\xF0\x90\x90\x80"
                                  "B"),
                {0}); // capital long I
    EXPECT_EQ(names(rows, true), QStringList {deseret});
    rows.filter(QStringLiteral("STRASSE"), {0});
    EXPECT_EQ(rows.shownCount(), 0);
}

// Two lists over the same rows share their shown flags: each list's display
// follows the filter applied last, whichever list applied it, through a
// re-sort that finds the rows in order and a row added afterwards.
TEST_F(VListRowsTest, ListsSharingRowsShowWhatTheLastFilterSet)
{
    VListRows other;
    for (int i = 0; i < rows.arraySize(); ++i)
        other.add(rows.arrayRow(i));
    rows.filter(QStringLiteral("a"), {0});
    EXPECT_EQ(names(rows, true), S({"Anna", "Carla", "dora", "anton"}));
    EXPECT_EQ(names(other, true), S({"Anna", "Carla", "dora", "anton"}));

    other.filter(QStringLiteral("group"), {1});
    EXPECT_EQ(names(other, true), S({"bert", "anton"}));
    EXPECT_EQ(names(rows, true), S({"bert", "anton"}));

    other.sort(2); // the other list's own array moves, not this one's
    rows.sort(1);
    rows.sort(1); // in order already: nothing moves
    EXPECT_EQ(names(rows, false), S({"Anna", "anton", "bert", "Carla", "dora", "Emil"}));
    EXPECT_EQ(names(rows, true), S({"anton", "bert"}));
    rows.add(new TextRow(QStringLiteral("Bart"), QStringLiteral("group"), &alive));
    EXPECT_EQ(names(rows, true), S({"anton", "bert", "Bart"}));
    rows.filter(QString(), {0});
    EXPECT_EQ(rows.shownCount(), 7);
    EXPECT_EQ(other.shownCount(), 6);
}

TEST(VListRowsSortTest, AThrowingCompareLeavesTheArrayAsItWas)
{
    int alive = 0;
    {
        VListRows rows;
        for (const char *name : {"c", "a", "b"})
            rows.add(new ThrowingRow(QString::fromLatin1(name), QString(), &alive));
        ThrowingRow::armed = true;
        EXPECT_THROW(rows.sort(1), std::runtime_error);
        ThrowingRow::armed = false;
        EXPECT_EQ(names(rows, false), S({"c", "a", "b"}));
        EXPECT_EQ(alive, 3);
        rows.sort(1);
        EXPECT_EQ(names(rows, false), S({"a", "b", "c"}));
    }
    EXPECT_EQ(alive, 0);
}

// Tracked rows are filtered through their folded copy: over rows of varied
// lengths, where a text falls at every place of a block of the search, each
// text finds the rows that rows read one by one find.
TEST(VListRowsFilterTest, TrackedRowsFindWhatRowsReadOneByOneFind)
{
    VListRows read;
    VListRows tracked;
    tracked.track({0, 1});
    const QString letters = QString::fromUtf8("abAB\xC3\xA9\xC3\x89 ");
    std::uint32_t seed = 12345;
    for (int i = 0; i < 300; ++i) {
        QString cells[2];
        for (QString &cell : cells) {
            seed = seed * 1103515245u + 12345u;
            const int length = int((seed >> 16) % 40);
            for (int c = 0; c < length; ++c) {
                seed = seed * 1103515245u + 12345u;
                cell += letters.at(int((seed >> 16) % std::uint32_t(letters.size())));
            }
        }
        auto *row = new TextRow(cells[0], cells[1]);
        read.add(row);
        tracked.add(row);
    }
    tracked.prepareFilter();
    const auto shownOf = [](VListRows &rows) {
        std::vector<const VListCtrlItem *> shown;
        for (int i = 0; i < rows.shownCount(); ++i)
            shown.push_back(rows.shownRow(i));
        return shown;
    };
    for (const char *text : {"a", "B", "ab", "ba", "\xC3\xA9", "A\xC3\x89", "bab", "aBaB", "ab ba", "abab\xC3\xA9",
                             "  ", "bbbbb", "b a b a"}) {
        read.filter(QString::fromUtf8(text), {0, 1});
        const auto expected = shownOf(read);
        tracked.filter(QString::fromUtf8(text), {0, 1});
        EXPECT_EQ(shownOf(tracked), expected) << text;
        EXPECT_GT(expected.size(), 0u) << text;
    }
}
