#pragma once
// The rows of a virtual list, without widgets: the array of rows (one
// reference each), the sort column and its sort, the filter, and the cached
// display order (the array indices of the shown rows). The list control and
// its Qt model read the rows from here; sorting and filtering are tested
// without a display.

#include "shared/ui/vlistctrlitem.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class VListRows
{
public:
    VListRows() = default;
    VListRows(const VListRows &) = delete;
    VListRows &operator=(const VListRows &) = delete;

    // Takes one reference and appends the row (a null row is ignored).
    void add(VListCtrlItem *row);
    // Releases every row.
    void clear();
    // Number of rows in the array, and of the shown rows.
    int arraySize() const { return int(m_rows.size()); }
    int shownCount() const { return int(shownIndices().size()); }

    // The row at an array index or a display index (counting shown rows
    // only), without a reference for the caller; null outside.
    VListCtrlItem *arrayRow(int index) const;
    VListCtrlItem *shownRow(int item) const;
    // Array index of a row object, -1 when absent.
    int indexOf(const VListCtrlItem *row) const;
    // The first row of the array (null when empty); it hears of scrolling.
    VListCtrlItem *firstRow() const { return m_rows.empty() ? nullptr : m_rows.front().get(); }

    // Removes the rows with the given indices (display indices with
    // shownOnly); bad indices are skipped and an index named twice is
    // removed once. Sorts `indices`. True when a row went.
    bool remove(QList<int> &indices, bool shownOnly);

    // The sort column: column n + 1 ascending, -(n + 1) descending, 0 none.
    int sortColumn() const { return m_sortColumn; }
    void setSortColumn(int sortColumn) { m_sortColumn = sortColumn; }
    // Sorts the array by a sort column (a non-zero one; 0 does nothing),
    // stably, by the rows' miCompare, or by the folded column texts when
    // every row keeps the default compare. The array is unchanged when a
    // row's compare throws.
    void sort(int sortColumn);

    // Shows the rows whose text in one of the columns contains the text
    // (case ignored); an empty text shows every row.
    void filter(const QString &text, const QList<unsigned> &columns);

    // The owner reports every change of its rows' texts and of anything
    // their order depends on (rowsChanged); rows added, removed or sorted
    // the list knows of itself. The list then keeps one contiguous
    // case-folded copy of the texts of the filter's columns (built by
    // prepareFilter, dropped on every change), which the filter searches
    // instead of reading every row, and knows that rows sorted by the sort
    // column stay so until a change: a sort by it again moves nothing, so it
    // reads no row. An empty list of columns stops the tracking.
    void track(const QList<unsigned> &filterColumns);
    bool isTracked() const { return m_tracked; }
    void rowsChanged();
    // Builds the copy of the texts when the rows are tracked and it is
    // missing.
    void prepareFilter();

private:
    // The texts of the tracked filter columns, in array order: each cell
    // folded as the filter folds it, in UTF-8, followed by a byte that no
    // UTF-8 text holds, so a search finds no text across two cells or two
    // rows; rowStart[i] is where row i begins (one more entry for the end).
    struct FoldedTexts
    {
        std::string bytes;
        std::vector<std::uint32_t> rowStart;
        bool valid = false;
    };
    bool buildFoldedTexts();
    bool filterByFoldedTexts(const QString &text);
    void dropFoldedTexts();

private:
    std::vector<std::uint32_t> sortOrderByRows(int sortColumn) const;
    std::vector<std::uint32_t> sortOrderByKeys(int sortColumn) const;
    const std::vector<int> &shownIndices() const;

    std::vector<RefPtr<VListCtrlItem>> m_rows;
    int m_sortColumn = 1;
    mutable std::vector<int> m_shown; // array indices of the shown rows
    mutable bool m_shownValid = false;
    mutable unsigned m_shownGeneration = 0;
    bool m_tracked = false;
    QList<unsigned> m_trackedColumns;
    FoldedTexts m_folded;
    // The sort column the array is in order by (tracked rows only), 0 when
    // not known.
    int m_sortedBy = 0;
};
