#pragma once
// The condition list the condition builders edit, without widgets: rows of
// condition records with the five columns a builder shows (argument kind,
// name or variable, comparison, value, configuration). Fields a builder
// does not show, and kinds and comparisons it has no name for, are kept as
// they are.

#include "outside/querion/transcond.h"

#include <QList>
#include <QString>

#include <vector>

namespace clausewright {

enum Column { colKind = 0, colName, colComparison, colValue, colConfiguration, columnCount };

// A value with its display name.
struct Choice
{
    int value;
    QString text;
};

class TransCondModel
{
public:
    void mvSetConditions(const std::vector<TransCond> &conditions) { m_rows = conditions; }
    const std::vector<TransCond> &moConditions() const { return m_rows; }

    int miRowCount() const { return int(m_rows.size()); }
    // Appends a condition of the kind with the default comparison; its row.
    int miAddRow(int kind);
    bool mbRemoveRow(int row);

    // The text of a cell; kinds and comparisons by name (or "(n)" when the
    // value has none).
    QString moCellText(int row, int column) const;
    // Sets a text column (name, value, configuration).
    bool mbSetText(int row, int column, const QString &text);
    bool mbSetKind(int row, int kind);
    bool mbSetComparison(int row, int comparison);
    int miKind(int row) const { return valid(row) ? m_rows[size_t(row)].mlKind : 0; }
    int miComparison(int row) const { return valid(row) ? m_rows[size_t(row)].ml8 : 0; }

    // The kinds and comparisons the builders offer.
    static QList<Choice> kinds();
    static QList<Choice> comparisons();
    static QString choiceText(const QList<Choice> &choices, int value);

    static constexpr int kKindVariable = 2;
    static constexpr int kDefaultComparison = 160;

private:
    bool valid(int row) const { return row >= 0 && row < miRowCount(); }

    std::vector<TransCond> m_rows;
};

} // namespace clausewright
