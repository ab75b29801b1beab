// Sorting the virtual list's rows (without a display): the merge sort under
// inconsistent comparisons, and the same order whether rows compare through
// their own miCompare or through the folded texts of rows that keep the
// default compare.
#include "shared/ui/vlistrows.h"
#include "shared/ui/vlistsort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

class SortRow : public VListCtrlItem
{
public:
    SortRow(QString text, int id, bool declaresDefault) : m_text(std::move(text)), m_id(id), m_default(declaresDefault)
    {}
    void mvGetText(int, QString &text, int) override
    {
        ++reads;
        text = m_text;
    }
    bool mbUsesDefaultCompare() const override { return m_default; }
    int id() const { return m_id; }
    int reads = 0;

private:
    QString m_text;
    int m_id;
    bool m_default;
};

// A row that orders by a number of its own, whatever its text says.
class NumberRow : public SortRow
{
public:
    NumberRow(int number, int id) : SortRow(QString::number(number), id, false), m_number(number) {}
    int miCompare(VListCtrlItem *other, int sortColumn) override
    {
        ++compares;
        const int diff = m_number - static_cast<NumberRow *>(other)->m_number;
        return sortColumn < 0 ? -diff : diff;
    }
    int compares = 0;

private:
    int m_number;
};

std::vector<int> idsOf(const VListRows &list)
{
    std::vector<int> ids;
    for (int i = 0; i < list.arraySize(); ++i)
        ids.push_back(static_cast<SortRow *>(list.arrayRow(i))->id());
    return ids;
}

// Texts that differ by case, past the ASCII range, only after the 256
// characters that take part, and by a supplementary-plane letter.
QStringList awkwardTexts()
{
    const QString longA = QString(256, QLatin1Char('x')) + QStringLiteral("a");
    const QString longB = QString(256, QLatin1Char('X')) + QStringLiteral("b");
    return {QStringLiteral("beta"),
            QStringLiteral("Alpha"),
            QStringLiteral("alpha"),
            QStringLiteral("ALPHA2"),
            QString(),
            QStringLiteral("\u00c4rger"),
            QStringLiteral("\u00e4rger"),
            QStringLiteral("Zebra"),
            QStringLiteral("_under"),
            QStringLiteral("[bracket"),
            QStringLiteral("\u03a3igma"),
            QStringLiteral("\u03c3igma"),
            QString::fromUcs4(U"\U00010400x"),
            QString::fromUcs4(U"\U00010428y"),
            longB,
            longA,
            QStringLiteral("beta"),
            QStringLiteral("ab"),
            QStringLiteral("ab") + QChar(0),
            QStringLiteral("abcdefgh"),
            QStringLiteral("ABCDEFGHi"),
            QStringLiteral("abcdefgH")};
}

// The order the default compare defines: the texts compared without regard
// to case over 256 characters, equal texts in their old order.
std::vector<int> expectedOrder(const QStringList &texts, int sortColumn)
{
    std::vector<int> ids(std::size_t(texts.size()));
    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = int(i);
    std::stable_sort(ids.begin(), ids.end(), [&](int a, int b) {
        const int r = QStringView(texts[a]).left(256).compare(QStringView(texts[b]).left(256), Qt::CaseInsensitive);
        return (sortColumn < 0 ? -r : r) < 0;
    });
    return ids;
}

} // namespace

TEST(VListSortTest, MergeSortIsStableAndSurvivesInconsistentAnswers)
{
    std::mt19937 random(7);
    std::vector<std::pair<int, int>> items;
    for (int i = 0; i < 1000; ++i)
        items.emplace_back(int(random() % 10), i);
    std::vector<std::pair<int, int>> expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](auto &a, auto &b) { return a.first < b.first; });
    hs::ui::safeMergeSort(items, [](auto &a, auto &b) { return a.first < b.first; });
    EXPECT_EQ(items, expected);

    // A comparison that answers at random: the sort ends, and every item is
    // still there exactly once.
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(15), std::size_t(17), std::size_t(4099)}) {
        std::vector<int> values(n);
        for (std::size_t i = 0; i < n; ++i)
            values[i] = int(i);
        hs::ui::safeMergeSort(values, [&random](int, int) { return random() % 2 == 0; });
        std::sort(values.begin(), values.end());
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(values[i], int(i)) << n;
    }
}

TEST(VListSortTest, ASortedListIsCheckedOnceAndKeepsItsOrder)
{
    // Sorted, with runs of equal keys: n - 1 comparisons and nothing moves.
    std::vector<std::pair<int, int>> items;
    for (int i = 0; i < 5000; ++i)
        items.emplace_back(i / 3, i);
    const std::vector<std::pair<int, int>> before = items;
    long comparisons = 0;
    hs::ui::safeMergeSort(items, [&comparisons](auto &a, auto &b) {
        ++comparisons;
        return a.first < b.first;
    });
    EXPECT_EQ(items, before);
    EXPECT_EQ(comparisons, long(items.size()) - 1);

    // One row out of place at the end is still sorted in.
    items.emplace_back(-1, 5000);
    hs::ui::safeMergeSort(items, [](auto &a, auto &b) { return a.first < b.first; });
    EXPECT_EQ(items.front(), std::make_pair(-1, 5000));
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), [](auto &a, auto &b) { return a.first < b.first; }));
}

TEST(VListSortTest, BothPathsGiveTheDefaultCompareOrder)
{
    const QStringList texts = awkwardTexts();
    for (const bool declaresDefault : {true, false}) {
        for (const int sortColumn : {1, -1}) {
            VListRows list;
            std::vector<SortRow *> rows;
            for (int i = 0; i < texts.size(); ++i) {
                rows.push_back(new SortRow(texts[i], i, declaresDefault));
                list.add(rows.back());
            }
            list.sort(sortColumn);
            EXPECT_EQ(idsOf(list), expectedOrder(texts, sortColumn))
                << "declares default " << declaresDefault << ", column " << sortColumn;
            // Each row's text is read once per sort, not once per comparison.
            for (SortRow *row : rows)
                EXPECT_EQ(row->reads, 1);
        }
    }
}

TEST(VListSortTest, RowsWithTheirOwnCompareAreAskedEveryTime)
{
    VListRows list;
    // Number order differs from text order ("10" sorts before "9" as text).
    const int numbers[] = {10, 9, 100, 1, 25};
    std::vector<NumberRow *> rows;
    for (int i = 0; i < 5; ++i) {
        rows.push_back(new NumberRow(numbers[i], i));
        list.add(rows.back());
    }
    list.sort(1);
    EXPECT_EQ(idsOf(list), (std::vector<int> {3, 1, 0, 4, 2}));
    list.sort(-1);
    EXPECT_EQ(idsOf(list), (std::vector<int> {2, 4, 0, 1, 3}));
    int compares = 0;
    for (NumberRow *row : rows)
        compares += row->compares;
    EXPECT_GT(compares, 0);

    // Outside a sort the default compare reads the texts afresh.
    SortRow a(QStringLiteral("abc"), 0, true);
    SortRow b(QStringLiteral("ABD"), 1, true);
    EXPECT_LT(a.miCompare(&b, 1), 0);
    EXPECT_GT(a.miCompare(&b, -1), 0);
    EXPECT_EQ(a.reads, 2);
}
