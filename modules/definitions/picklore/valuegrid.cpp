/*
 * Holds the rows of an editable table of values and aliases, together with the rules for typing,
 * pasting and moving through it. Rows are loaded with mvSetRows and changed by the editing
 * methods, which set the modified flag; meCollect then checks them and turns them into list rows.
 * Several edits end by making sure that a row with an empty value stands last, ready for new
 * input. Cut, copy and paste share an internal row clipboard, while miPaste takes plain text from
 * outside.
 */
#include "modules/definitions/picklore/valuegrid.h"

#include <QRegularExpression>

#include <algorithm>

namespace picklore {

// Loading is not an edit, so the modified flag is left alone, and no empty row is added; callers
// use mvAddPlaceholder for that.
void ValueGrid::mvSetRows(const QList<Row> &rows) { m_rows = rows; }

void ValueGrid::mvAddPlaceholder()
{
    // Only the value counts here: a last row with just an alias still serves as the placeholder,
    // so calling this repeatedly adds nothing.
    if (!m_rows.isEmpty() && m_rows.last().value.isEmpty())
        return;
    m_rows.append(Row());
}

void ValueGrid::mvSetText(int row, Column column, const QString &text)
{
    if (row < 0 || row >= m_rows.size())
        return;
    (column == colValue ? m_rows[row].value : m_rows[row].alias) = text;
    m_modified = true;
    if (!m_rows[row].value.isEmpty())
        mvAddPlaceholder();
}

QString ValueGrid::moGetText(int row, Column column) const
{
    if (row < 0 || row >= m_rows.size())
        return QString();
    return column == colValue ? m_rows[row].value : m_rows[row].alias;
}

// Goes value, alias, then the value of the next row; backwards it is the reverse. At either end of
// the grid the cell stays where it is.
void ValueGrid::mvNextCell(int &row, Column &column, bool backwards) const
{
    const int last = int(m_rows.size()) - 1;
    if (!backwards) {
        if (column == colValue)
            column = colAlias;
        else if (row < last) {
            ++row;
            column = colValue;
        }
        return;
    }
    if (column == colAlias)
        column = colValue;
    else if (row > 0) {
        --row;
        column = colAlias;
    }
}

// Text with a tab anywhere fills value and alias from each line; otherwise the lines go down the
// given column. The result is the index of the last row.
int ValueGrid::miPaste(int row, Column column, const QString &text)
{
    static const QRegularExpression kLineBreaks(QStringLiteral("[\r\n]+"));
    const QStringList lines = text.split(kLineBreaks, Qt::SkipEmptyParts);
    const bool tabbed = text.contains(QLatin1Char('\t'));
    row = std::max(row, 0);
    // Aliases alone must fit above the last row, or nothing is changed. With 4 rows and a start at
    // row 1, two lines fit (1 + 2 = 3), but three do not.
    if (!tabbed && column == colAlias && row + lines.size() > m_rows.size() - 1)
        return int(m_rows.size()) - 1;
    for (const QString &line : lines) {
        while (row >= m_rows.size())
            m_rows.append(Row());
        if (tabbed) {
            const QStringList parts = line.split(QLatin1Char('\t'), Qt::SkipEmptyParts);
            m_rows[row].value = parts.value(0);
            m_rows[row].alias = parts.value(1);
        } else {
            (column == colValue ? m_rows[row].value : m_rows[row].alias) = line;
        }
        ++row;
    }
    m_modified = true;
    if (!m_rows.isEmpty() && !m_rows.last().value.isEmpty())
        mvAddPlaceholder();
    return int(m_rows.size()) - 1;
}

bool ValueGrid::mbCanCutOrDelete(const QList<int> &selected) const
{
    return !(selected.size() == 1 && selected.first() == m_rows.size() - 1);
}

void ValueGrid::mvInsertAbove(const QList<int> &selected)
{
    const int at = selected.isEmpty() ? 0 : *std::min_element(selected.begin(), selected.end());
    m_rows.insert(std::clamp(at, 0, int(m_rows.size())), Row());
    m_modified = true;
}

void ValueGrid::mvInsertBelow(const QList<int> &selected)
{
    // Without a selection the new row goes to the end: with 3 rows, at is 2 and the insert
    // position 3.
    const int at = selected.isEmpty() ? int(m_rows.size()) - 1 : *std::max_element(selected.begin(), selected.end());
    m_rows.insert(std::clamp(at + 1, 0, int(m_rows.size())), Row());
    m_modified = true;
}

void ValueGrid::mvDelete(const QList<int> &selected)
{
    QList<int> sorted = selected;
    // Removing from the bottom up keeps the remaining indexes valid, and dropping duplicates keeps
    // a row that moved up from being removed too: 1, 3, 3 becomes 3, 1.
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int row : std::as_const(sorted))
        if (row >= 0 && row < m_rows.size())
            m_rows.removeAt(row);
    m_modified = true;
    mvAddPlaceholder();
}

void ValueGrid::mvCopy(const QList<int> &selected)
{
    // Rows are added to those already held, and mvPaste empties the clipboard afterwards.
    for (int row : selected)
        if (row >= 0 && row < m_rows.size())
            m_clipboard.append(m_rows[row]);
}

void ValueGrid::mvCut(const QList<int> &selected)
{
    mvCopy(selected);
    mvDelete(selected);
}

void ValueGrid::mvPaste(const QList<int> &selected)
{
    // Pasting overwrites rows from the topmost selected one, or from the last row if none is
    // selected, and extends the grid where needed.
    int row = selected.isEmpty() ? int(m_rows.size()) - 1 : *std::min_element(selected.begin(), selected.end());
    row = std::max(row, 0);
    for (const Row &copied : std::as_const(m_clipboard)) {
        while (row >= m_rows.size())
            m_rows.append(Row());
        m_rows[row++] = copied;
        m_modified = true;
    }
    mvAddPlaceholder();
    m_clipboard.clear();
}

// Both refusals return before anything is added to out. Rows are appended without clearing it
// first, and those with an empty value are left out.
ValueGrid::Refusal ValueGrid::meCollect(bool validate, std::vector<SpPicklore::CardListRow> &out) const
{
    if (validate) {
        for (int i = 0; i < m_rows.size(); ++i) {
            const QString value = m_rows[i].value.trimmed();
            if (value.isEmpty())
                continue;
            const QString alias = m_rows[i].alias.trimmed();
            for (int j = i + 1; j < m_rows.size(); ++j) {
                const QString otherValue = m_rows[j].value.trimmed();
                if (otherValue.isEmpty())
                    continue;
                if (value.compare(otherValue, Qt::CaseInsensitive) == 0
                    || alias.compare(m_rows[j].alias.trimmed(), Qt::CaseInsensitive) == 0)
                    return refusedNotUnique;
            }
        }
        for (const Row &row : m_rows)
            if (row.value.trimmed().isEmpty() && !row.alias.trimmed().isEmpty())
                return refusedEmptyValue;
    }
    for (const Row &row : m_rows)
        if (!row.value.isEmpty())
            out.push_back({SpStr(row.value), SpStr(row.alias)});
    return refusedNone;
}

} // namespace picklore
