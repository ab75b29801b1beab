#pragma once
// The rows of a "Text With Alias" card list as its page edits them: value
// and alias of each row, the empty placeholder row that always ends the
// grid, Tab navigation, multi-line pastes, the row menu's commands with their
// private row clipboard, and the collection of the rows for saving with the
// rules on duplicates and empty values. No widgets: the page's grid shows
// these rows.

#include "outside/querion/sppicklore.h"

#include <QList>
#include <QString>

#include <vector>

namespace picklore {

class ValueGrid
{
public:
    struct Row
    {
        QString value;
        QString alias;
    };
    // Columns of the grid's cells.
    enum Column { colValue = 1, colAlias = 2 };
    // Why collecting refused.
    enum Refusal { refusedNone, refusedNotUnique, refusedEmptyValue };

    const QList<Row> &rows() const { return m_rows; }
    int miCount() const { return int(m_rows.size()); }
    bool mbModified() const { return m_modified; }
    void mvSetModified(bool modified) { m_modified = modified; }

    // Replaces the rows (no placeholder added).
    void mvSetRows(const QList<Row> &rows);
    // Appends an empty row unless the last row's value is already empty.
    void mvAddPlaceholder();
    // A typed cell text; a row whose value is not empty gets a placeholder
    // row after the grid's end.
    void mvSetText(int row, Column column, const QString &text);
    QString moGetText(int row, Column column) const;

    // The cell Tab (or Shift+Tab) moves to from a cell.
    void mvNextCell(int &row, Column &column, bool backwards) const;

    // Distributes a pasted text from a cell downwards: lines (empty ones
    // dropped), each split at tabs into value and alias when the text holds
    // a tab, else each into the column pasted into. Rows are appended where
    // the grid ends; a text without a tab pasted into the alias column is
    // ignored unless all its lines fit on rows before the last row. Returns
    // the row that becomes current (the last row).
    int miPaste(int row, Column column, const QString &text);

    // The row menu on the selected rows (indexes in selection order).
    bool mbCanCutOrDelete(const QList<int> &selected) const;
    bool mbCanPaste() const { return !m_clipboard.isEmpty(); }
    void mvInsertAbove(const QList<int> &selected);
    void mvInsertBelow(const QList<int> &selected);
    void mvDelete(const QList<int> &selected);
    void mvCopy(const QList<int> &selected);
    void mvCut(const QList<int> &selected);
    void mvPaste(const QList<int> &selected);

    // The rows to store, in grid order, leaving out rows with an empty
    // value. With `validate`: values and aliases are compared trimmed and
    // without regard to case; two rows of equal values or aliases (two empty
    // aliases are equal), or a row with an alias but no value, refuse.
    Refusal meCollect(bool validate, std::vector<SpPicklore::CardListRow> &out) const;

private:
    QList<Row> m_rows;
    QList<Row> m_clipboard;
    bool m_modified = false;
};

} // namespace picklore
