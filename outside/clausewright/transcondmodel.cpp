/*
 * Holds conditions as plain records and gives them out as cell texts, changing one field per edit.
 * Rows are addressed by index, and a bad index is answered with false or an empty text instead of
 * a failure. Kind and comparison are numbers with a table of names beside them, and the numbers
 * are stored as given, so values outside the tables survive.
 */
#include "outside/clausewright/transcondmodel.h"

namespace clausewright {

QList<Choice> TransCondModel::kinds()
{
    return {{1, QStringLiteral("File name")},
            {kKindVariable, QStringLiteral("Variable")},
            {3, QStringLiteral("File extension")},
            {4, QStringLiteral("Folder")}};
}

QList<Choice> TransCondModel::comparisons()
{
    return {{kDefaultComparison, QStringLiteral("is equal to")},
            {161, QStringLiteral("is not equal to")},
            {162, QStringLiteral("contains")},
            {163, QStringLiteral("begins with")},
            {164, QStringLiteral("ends with")},
            {165, QStringLiteral("is empty")}};
}

// The first match wins; 162 among the comparisons gives "contains", while 999 gives "(999)".
QString TransCondModel::choiceText(const QList<Choice> &choices, int value)
{
    for (const Choice &c : choices)
        if (c.value == value)
            return c.text;
    return QStringLiteral("(%1)").arg(value);
}

// The index returned is that of the last row: adding to a list of two gives 2.
int TransCondModel::miAddRow(int kind)
{
    TransCond c;
    c.mlKind = kind;
    c.ml8 = kDefaultComparison;
    m_rows.push_back(c);
    return miRowCount() - 1;
}

bool TransCondModel::mbRemoveRow(int row)
{
    if (!valid(row))
        return false;
    // Later rows move down by one, so row numbers a caller kept from before no longer fit.
    m_rows.erase(m_rows.begin() + row);
    return true;
}

QString TransCondModel::moCellText(int row, int column) const
{
    if (!valid(row))
        return {};
    const TransCond &c = m_rows[size_t(row)];
    switch (column) {
    case colKind:
        return choiceText(kinds(), c.mlKind);
    case colName:
        return c.mo1.moGetText();
    case colComparison:
        return choiceText(comparisons(), c.ml8);
    case colValue:
        return c.mo2.moGetText();
    case colConfiguration:
        return c.mo3.moGetText();
    default:
        return {};
    }
}

// Takes the three text columns; kind and comparison have setters of their own because they are
// stored as numbers.
bool TransCondModel::mbSetText(int row, int column, const QString &text)
{
    if (!valid(row))
        return false;
    TransCond &c = m_rows[size_t(row)];
    switch (column) {
    case colName:
        c.mo1 = text;
        return true;
    case colValue:
        c.mo2 = text;
        return true;
    case colConfiguration:
        c.mo3 = text;
        return true;
    default:
        return false;
    }
}

bool TransCondModel::mbSetKind(int row, int kind)
{
    if (!valid(row))
        return false;
    // Not checked against kinds(), so an unnamed kind can be set as well.
    m_rows[size_t(row)].mlKind = kind;
    return true;
}

bool TransCondModel::mbSetComparison(int row, int comparison)
{
    if (!valid(row))
        return false;
    m_rows[size_t(row)].ml8 = comparison;
    return true;
}

} // namespace clausewright
