#pragma once
// The condition SQL of a transition: the list of its conditions becomes a
// query that selects the document (D.id) when every condition holds. The
// query is written for both of the vault's database engines: the text is
// made only of the builder's own fragments, every value the administrator
// typed travels as a "?" value in the order of the text, and operators come
// from the fixed operator table. The document and the user it is checked
// for come from a one-row context `ctx` that the check provides: doc_id,
// proj_path (the document's folder path without a leading and with a
// trailing backslash), child_doc_id (null without a referenced document),
// child_state_id, child_path (the referenced document's folder path with
// leading and trailing backslashes) and user_id.

#include "outside/querion/transcond.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <map>
#include <vector>

// A part of the query: its text and the values of its "?" marks in order.
struct WfSqlPart
{
    QString sql;
    QVariantList values;
    bool isEmpty() const { return sql.isEmpty(); }
    WfSqlPart &operator+=(const QString &text)
    {
        sql += text;
        return *this;
    }
    WfSqlPart &operator+=(const WfSqlPart &other)
    {
        sql += other.sql;
        values += other.values;
        return *this;
    }
};

class ConditionSQLBuilder
{
public:
    explicit ConditionSQLBuilder(bool nameLookUp) : m_nameLookUp(nameLookUp) {}

    // The conditions in order, and the variable ids by upper-case name.
    std::vector<TransCond> m_conditions;
    std::map<QString, int> m_variables;
    // The date style values are typed in (0: the user's locale).
    int m_dateFormat = 0;

    // Builds the query from the conditions (empty when none yields SQL).
    void mvBuildBody();
    const WfSqlPart &moGetBody() const { return m_body; }
    // Variable names of conditions that the map does not know.
    const QStringList &moGetMissingVariables() const { return m_missing; }

    // The select of one condition and whether it stands on the NOT IN side.
    WfSqlPart moGetConditionSelect(const TransCond &c, bool &negated, int kind, bool child);

    // The first of ">=", "<=", ">", "<", "!=", "!", "=" the value begins
    // with; false (op unchanged) when none.
    static bool mbParseOperator(const QString &value, QString &op);

private:
    struct Fragment
    {
        WfSqlPart first;
        WfSqlPart second; // a file path's second test
    };
    Fragment moGetValueFragment(QString value, int argumentType, int dataType, int comparison, bool &negated);
    WfSqlPart moStateSelect(const TransCond &c, int kind, bool child, bool &negated);

    bool m_nameLookUp;
    WfSqlPart m_body;
    QStringList m_missing;
};

// Reads a date typed in a date style (numbered as the database styles: 1
// to 7, 10 to 12 with two-digit years, 100 to 107, 109 to 113, 120, 121;
// 0 the user's locale) into an automation date (days since 30 December
// 1899). After a failure in a style, `example` (when given) receives the
// style's example text and the locale's forms are tried.
bool gbParseDateText(const QString &text, double *date, int style, QString *example = nullptr);

// Writes an automation date as year-month-day; false (nothing written) for 0.
bool gbFormatIsoDate(double date, QString &out);

// Two-way map between ids and display names.
class IdNameMap
{
public:
    void mvAdd(int id, const QString &name)
    {
        m_names[id] = name;
        m_ids[name] = id;
    }
    const std::map<int, QString> &moNames() const { return m_names; }
    const std::map<QString, int> &moIds() const { return m_ids; }

private:
    std::map<int, QString> m_names;
    std::map<QString, int> m_ids;
};
