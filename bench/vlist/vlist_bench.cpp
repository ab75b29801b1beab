// A virtual list of 1,000,000 rows: filling, sorting by a text column (rows
// that keep the default compare and say so, and rows that compare through
// their own miCompare each time), filtering, and painting the first screen.
// The sort runs beside plain code that folds each text once and sorts the
// folded texts stably (as the list does), the filter beside a plain loop of QString::contains
// over the same texts; each anchor runs in turn with its list benchmark.
#include "bench/benchsupport.h"
#include "shared/ui/vlistctrl.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#ifndef HS_BENCH_ROWS
#define HS_BENCH_ROWS 1000000
#endif

namespace {

class BenchRow : public VListCtrlItem
{
public:
    BenchRow(int n, bool declaresDefaultCompare)
        : m_name(QStringLiteral("Row %1").arg(qint64(n) * 7919 % 1000003))
        , m_kind(QString::number(n % 97))
        , m_declaresDefault(declaresDefaultCompare)
    {}
    void mvGetText(int column, QString &text, int) override { text = column == 0 ? m_name : m_kind; }
    bool mbUsesDefaultCompare() const override { return m_declaresDefault; }

private:
    QString m_name;
    QString m_kind;
    bool m_declaresDefault;
};

constexpr int kRows = HS_BENCH_ROWS;

void fill(VListCtrl &list, bool declaresDefaultCompare = true)
{
    for (int i = 0; i < kRows; ++i)
        list.mvAddItem(new BenchRow(i, declaresDefaultCompare));
}

VListCtrl *makeList(bool declaresDefaultCompare)
{
    auto *l = new VListCtrl;
    l->resize(800, 600);
    l->miInsertColumn(0, QStringLiteral("Name"), 300);
    l->miInsertColumn(1, QStringLiteral("Kind"), 100);
    fill(*l, declaresDefaultCompare);
    l->mvUpdateItems(false, true);
    return l;
}

// The list as it is once shown: sorted by its first column.
VListCtrl &sharedList()
{
    static VListCtrl *list = [] {
        VListCtrl *l = makeList(true);
        l->mvSortByColumn(1);
        return l;
    }();
    return *list;
}

// The texts of the list's first column, as the rows give them.
std::vector<QString> &sharedTexts()
{
    static std::vector<QString> texts = [] {
        std::vector<QString> out;
        out.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            BenchRow row(i, true);
            QString text;
            row.mvGetText(0, text, 256);
            out.push_back(text);
        }
        return out;
    }();
    return texts;
}

// The anchor of the sort, doing what the list's sort does with plain code:
// each text of the column folded to one case once (the first 256
// characters, as the list compares them), a vector of (folded text, index)
// sorted stably by the folded texts, and the texts put in that order;
// ascending and descending in turn as the list benchmark sorts them.
void BM_SortAnchor(benchmark::State &state)
{
    std::vector<QString> &texts = sharedTexts();
    using Entry = std::pair<QString, std::uint32_t>;
    std::vector<Entry> entries;
    std::vector<QString> sorted;
    bool ascending = true;
    for (auto _ : state) {
        entries.clear();
        entries.reserve(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i)
            entries.emplace_back(texts[i].left(256).toCaseFolded(), std::uint32_t(i));
        if (ascending)
            std::stable_sort(entries.begin(), entries.end(),
                             [](const Entry &a, const Entry &b) { return a.first < b.first; });
        else
            std::stable_sort(entries.begin(), entries.end(),
                             [](const Entry &a, const Entry &b) { return b.first < a.first; });
        sorted.clear();
        sorted.reserve(texts.size());
        for (const Entry &e : entries)
            sorted.push_back(std::move(texts[e.second]));
        texts.swap(sorted);
        ascending = !ascending;
    }
}
BENCHMARK(BM_SortAnchor)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Fill(benchmark::State &state)
{
    for (auto _ : state) {
        VListCtrl list;
        list.miInsertColumn(0, QStringLiteral("Name"), 300);
        fill(list);
        list.mvUpdateItems(false, true);
        benchmark::DoNotOptimize(list.itemCount());
    }
}
BENCHMARK(BM_Fill)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SortByText(benchmark::State &state)
{
    VListCtrl &list = sharedList();
    int column = 1;
    for (auto _ : state) {
        list.mvSortByColumn(column);
        column = -column;
    }
}
BENCHMARK(BM_SortByText)->Unit(benchmark::kMillisecond)->Iterations(2);

// The same sort through every row's own miCompare (the default one, which
// reads each row's folded text once per sort).
void BM_SortByRowCompare(benchmark::State &state)
{
    static VListCtrl *list = makeList(false);
    int column = 1;
    for (auto _ : state) {
        list->mvSortByColumn(column);
        column = -column;
    }
}
BENCHMARK(BM_SortByRowCompare)->Unit(benchmark::kMillisecond)->Iterations(2);

// The anchor of the filter: the same texts searched by a plain loop, the
// outcome kept per row. The texts are taken (untimed) in the order the list
// holds its rows at that moment, sharing the rows' characters, so both walk
// the same memory in the same order: a list sorted by another benchmark
// reads its rows' texts scattered over the heap, and a loop over the texts in
// the order they were made would not.
void BM_FilterAnchor(benchmark::State &state)
{
    VListCtrl &list = sharedList();
    const QString needle = QStringLiteral("99");
    std::vector<QString> texts;
    std::vector<char> shown;
    for (auto _ : state) {
        state.PauseTiming();
        texts.clear();
        texts.reserve(std::size_t(list.arraySize()));
        for (int i = 0; i < list.arraySize(); ++i) {
            QString text;
            list.arrayRow(i)->mvGetText(0, text, 260);
            texts.push_back(std::move(text));
        }
        shown.assign(texts.size(), 0);
        state.ResumeTiming();
        for (std::size_t i = 0; i < texts.size(); ++i)
            shown[i] = texts[i].contains(needle, Qt::CaseInsensitive);
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_FilterAnchor)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Filter(benchmark::State &state)
{
    VListCtrl &list = sharedList();
    for (auto _ : state) {
        list.mvFilterItems(QStringLiteral("99"), {0u});
        state.PauseTiming();
        list.mvFilterItems(QStringLiteral(""), {0u});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_FirstScreen(benchmark::State &state)
{
    VListCtrl &list = sharedList();
    QImage target(list.size(), QImage::Format_RGB32);
    for (auto _ : state) {
        list.lrOnRedrawAll();
        list.render(&target);
    }
}
BENCHMARK(BM_FirstScreen)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return benchsupport::runAlternating(argc, argv,
                                        {{"BM_SortAnchor", "BM_SortByText", 1.5},
                                         {"BM_SortAnchor", "BM_SortByRowCompare", 0},
                                         {"BM_FilterAnchor", "BM_Filter", 3.0}});
}
