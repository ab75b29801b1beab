/*
 * Turns a list of transition conditions into one SQL body that selects the current document when
 * it meets them, and reads the dates that such conditions compare with. mvBuildBody walks the
 * list, asks moGetConditionSelect for a select per condition and joins the selects with AND, or
 * with OR inside a group. That method takes the test on the value from moGetValueFragment and
 * leaves states of referenced documents to moStateSelect. Some tests come back as their opposite
 * with a negated flag, and the select must then stand behind NOT IN. The selects read a row named
 * ctx, which the statement around the body must supply, and typed values are bound in the order of
 * the question marks.
 */
#include "modules/workflow/model/wfcondsql.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTime>

#include <cmath>

namespace {

// ---------------------------------------------------------------- value tests

bool isDigits(const QString &s)
{
    // A number of eighteen digits fits a 64-bit integer, so toLongLong cannot overflow on an
    // accepted text; nineteen digits could. Signs, blanks and an empty text are refused.
    if (s.isEmpty() || s.size() > 18)
        return false;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Digits and at most one point (commas already turned into points).
bool isDecimal(const QString &s)
{
    // A lone point would pass the loop below, so it is refused here. "5." and ".5" are accepted,
    // signs and exponents are not. decimalExpression sets the same limit of 30 characters for the
    // stored text.
    if (s.isEmpty() || s.size() > 30 || s == QLatin1String("."))
        return false;
    int points = 0;
    for (QChar c : s) {
        if (c == QLatin1Char('.'))
            ++points;
        else if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return points <= 1;
}

// Takes off the space character alone, while trimStart takes any white space. A tab in front of a
// value therefore stays and hides an operator behind it.
QString trimBlanks(QString s)
{
    while (s.startsWith(QLatin1Char(' ')))
        s.remove(0, 1);
    while (s.endsWith(QLatin1Char(' ')))
        s.chop(1);
    return s;
}

QString trimStart(QString s)
{
    int i = 0;
    while (i < s.size() && s[i].isSpace())
        ++i;
    return s.mid(i);
}

// The operator of the fixed table as SQL.
QString sqlOperator(const QString &op)
{
    if (op == QLatin1String("!=") || op == QLatin1String("!"))
        return QStringLiteral("<>");
    return op;
}

// A pattern as the LIKE tests read it: the backslash is their escape
// character, so a typed backslash stands for itself.
QString pattern(const QString &typed)
{
    // Percent signs and underscores stay wildcards: \Docs\% becomes \\Docs\\%, which matches
    // whatever follows \Docs\.
    QString p = typed;
    p.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return p;
}

// Both sides are lowered so that case does not count, and the cast gives the question mark a type.
// The expression goes into the SQL as it is, so it must be one written in this code and not a
// typed value.
WfSqlPart likeTest(const QString &expression, bool notLike, const QString &typed)
{
    WfSqlPart p;
    p.sql = QStringLiteral("LOWER(%1) %2 LOWER(CAST(? AS TEXT)) ESCAPE '\\'")
                .arg(expression, notLike ? QStringLiteral("NOT LIKE") : QStringLiteral("LIKE"));
    p.values << pattern(typed);
    return p;
}

// The stored text read as a number when it is one (and null otherwise), so
// no engine fails on a value that is no number.
QString digitsOnly(const QString &e)
{
    // Ten nested REPLACE calls take out one digit each. What is left is empty when the text holds
    // nothing but digits: '120' leaves '', '12a' leaves 'a'. An empty stored text leaves '' too,
    // so the callers test for that separately.
    QString stripped = e;
    for (int d = 0; d <= 9; ++d)
        stripped = QStringLiteral("REPLACE(%1, '%2', '')").arg(stripped).arg(d);
    return stripped;
}

// The limit of 18 characters is that of isDigits, for the same reason. A comparison with the null
// of any other text is not true, so such a document is not selected.
QString integerExpression(const QString &e)
{
    return QStringLiteral("CASE WHEN %1 <> '' AND LENGTH(%1) <= 18 AND %2 = '' THEN CAST(%1 AS BIGINT) END")
        .arg(e, digitsOnly(e));
}

// Points are counted as the length lost when they are removed. '1,5' is read as 1.5, while
// '1.234,5' has two points after the replacement and gives null.
QString decimalExpression(const QString &raw)
{
    const QString e = QStringLiteral("REPLACE(%1, ',', '.')").arg(raw);
    const QString rest = digitsOnly(QStringLiteral("REPLACE(%1, '.', '')").arg(e));
    return QStringLiteral(
               "CASE WHEN %1 <> '' AND %1 <> '.' AND LENGTH(%1) <= 30 AND LENGTH(%1) - LENGTH(REPLACE(%1, '.', "
               "'')) <= 1 AND %2 = '' THEN CAST(%1 AS DOUBLE PRECISION) END")
        .arg(e, rest);
}

// ISO dates order correctly as text, so the first ten characters are enough and a time behind them
// drops out: '2024-03-05 14:10' counts as 2024-03-05. The underscores check the shape, not that
// digits stand there.
QString dateExpression(const QString &e)
{
    return QStringLiteral("CASE WHEN %1 LIKE '____-__-__%' THEN SUBSTR(%1, 1, 10) END").arg(e);
}

// These expressions depend on the aliases of the selects they are put into: V for variable values,
// R for revisions, D1 for the document of a file path test and C for the referenced document. An
// alias renamed there must be renamed here.
const QString kValue = QStringLiteral("V.value_text");
const QString kComment = QStringLiteral("R.comment");
const QString kFilePath = QStringLiteral("(ctx.proj_path || D1.name)");
const QString kChildPath = QStringLiteral("(ctx.child_path || C.name)");
const QString kDoubleQuotes = QStringLiteral("\"\"");

WfSqlPart fragment(const QString &text, const QVariantList &values = {})
{
    WfSqlPart p;
    p.sql = text;
    p.values = values;
    return p;
}

} // namespace

bool ConditionSQLBuilder::mbParseOperator(const QString &value, QString &op)
{
    // Longer operators stand before the shorter ones they begin with; otherwise ">=5" would be
    // read as ">" with "=5" left over. The caller's op is untouched when no operator is found.
    static const char *const kOperators[] = {">=", "<=", ">", "<", "!=", "!", "="};
    for (const char *o : kOperators) {
        if (value.startsWith(QLatin1String(o))) {
            op = QLatin1String(o);
            return true;
        }
    }
    return false;
}

ConditionSQLBuilder::Fragment ConditionSQLBuilder::moGetValueFragment(QString value, int argumentType, int dataType,
                                                                      int comparison, bool &negated)
{
    negated = false;
    Fragment out;
    value = trimBlanks(value);
    // Ids and names: the value itself, after an optional negation.
    if (argumentType == 4 || argumentType == 5 || argumentType == 8 || argumentType == 9
        || (argumentType == 7 && comparison != 108)) {
        // "!=" is tried before "!", or the "=" would stay in the value: "!=12" gives "12". A lone
        // "!" is one character long and is kept as the value.
        if (value.size() > 1 && value.startsWith(QLatin1String("!="))) {
            value = value.mid(2);
            negated = true;
        } else if (value.size() > 1 && value.startsWith(QLatin1Char('!'))) {
            value = value.mid(1);
            negated = true;
        }
        out.first.values << value;
        return out;
    }
    const bool stateName = argumentType == 7;
    const bool filePath = argumentType == 1;
    // Revision conditions test the comment of the latest revision, the
    // others the variable's value.
    const bool revision = argumentType == 3;
    const QString target = revision ? kComment : kValue;
    enum class Form { Pattern, Integer, Decimal, Date, YesNo, None } form = Form::None;
    // The data type and the comparison choose the form together. Data type 2 is a text pattern
    // with comparison 104 but a whole number with 160; data type 1 is a pattern unless the
    // comparison lies in 120 to 125 or 130 to 135.
    switch (dataType) {
    case 1:
        form = comparison >= 130 && comparison <= 135 ? Form::Date
            : comparison >= 120 && comparison <= 125  ? Form::Decimal
                                                      : Form::Pattern;
        break;
    case 2:
        form = comparison >= 100 && comparison <= 108 ? Form::Pattern : Form::Integer;
        break;
    case 3:
        form = comparison >= 100 && comparison <= 108 ? Form::Pattern : Form::Decimal;
        break;
    case 4:
        form = Form::YesNo;
        break;
    case 5:
        form = comparison >= 100 && comparison <= 108 ? Form::Pattern : Form::Date;
        break;
    default:
        break;
    }
    if (stateName || filePath)
        form = form == Form::None ? Form::Pattern : form;
    QString op;
    const bool hasOperator = mbParseOperator(value, op);
    switch (form) {
    case Form::YesNo:
        // Both words must match exactly, case included. "No" looks for numbers other than 0 and
        // negates, so a document without a value counts as No: a stored '0' is not found and
        // passes, a stored '1' is found and excluded.
        if (value == QLatin1String("Yes")) {
            out.first = fragment(QStringLiteral("AND %1 = 1").arg(integerExpression(target)));
        } else if (value == QLatin1String("No")) {
            out.first = fragment(QStringLiteral("AND %1 <> 0").arg(integerExpression(target)));
            negated = true;
        }
        return out;
    case Form::Integer: {
        const int dash = value.indexOf(QLatin1Char('-'));
        const QString e = integerExpression(target);
        // A dash is looked for before an operator and makes a range with both ends included:
        // "10-20" tests >= 10 and <= 20. A leading dash leaves the lower end empty, so "-5" gives
        // no test.
        if (dash >= 0) {
            const QString low = value.left(dash).trimmed(), high = value.mid(dash + 1).trimmed();
            if (isDigits(low) && isDigits(high))
                out.first =
                    fragment(QStringLiteral("AND %1 >= ? AND %1 <= ?").arg(e), {low.toLongLong(), high.toLongLong()});
        } else if (hasOperator) {
            // "!=" stays inside the SQL as "<>" here. A document whose value is missing or is no
            // whole number is not selected, since null <> 5 is not true.
            const QString rest = trimStart(value.mid(op.size()));
            if (isDigits(rest))
                out.first = fragment(QStringLiteral("AND %1 %2 ?").arg(e, sqlOperator(op)), {rest.toLongLong()});
        } else if (isDigits(value)) {
            out.first = fragment(QStringLiteral("AND %1 = ?").arg(e), {value.toLongLong()});
        }
        return out;
    }
    case Form::Decimal: {
        value.replace(QLatin1Char(','), QLatin1Char('.'));
        const int dash = value.indexOf(QLatin1Char('-'));
        const QString e = decimalExpression(target);
        if (dash >= 0) {
            const QString low = value.left(dash).trimmed(), high = value.mid(dash + 1).trimmed();
            if (isDecimal(low) && isDecimal(high))
                out.first =
                    fragment(QStringLiteral("AND %1 >= ? AND %1 <= ?").arg(e), {low.toDouble(), high.toDouble()});
        } else if (hasOperator) {
            // Unlike in the integer form, "!=2,5" selects the documents with 2.5 and has the
            // caller exclude them. Documents with no value, or with one that is no number,
            // therefore satisfy the condition.
            if (op == QLatin1String("!=") || op == QLatin1String("!")) {
                negated = true;
                value = QLatin1Char('=') + value.mid(op.size());
                op = QStringLiteral("=");
            }
            const QString rest = trimStart(value.mid(op.size()));
            if (isDecimal(rest))
                out.first = fragment(QStringLiteral("AND %1 %2 ?").arg(e, op), {rest.toDouble()});
        } else if (isDecimal(value)) {
            out.first = fragment(QStringLiteral("AND %1 = ?").arg(e), {value.toDouble()});
        }
        return out;
    }
    case Form::Date: {
        QString rest = value;
        if (hasOperator) {
            if (op == QLatin1String("!=") || op == QLatin1String("!")) {
                negated = true;
                rest = value.mid(op.size());
                op = QStringLiteral("=");
            } else {
                rest = value.mid(op.size());
            }
        } else {
            op = QStringLiteral("=");
        }
        double date = 0;
        QString written;
        // The typed date is rewritten as year-month-day so that it compares as text with what
        // dateExpression yields. In style 103, ">=31/12/1999" ends as >= '1999-12-31'.
        if (!gbParseDateText(rest.trimmed(), &date, m_dateFormat) || !gbFormatIsoDate(date, written))
            return out;
        out.first = fragment(QStringLiteral("AND %1 %2 ?").arg(dateExpression(target), op), {written});
        return out;
    }
    case Form::Pattern:
        break;
    case Form::None:
        return out;
    }

    // Pattern form.
    if (!hasOperator) {
        // The pattern is matched without a leading backslash. "%\" in front asks for a folder
        // before the name, which a path at the top does not have, so the rest is tried alone as
        // well: "%\a.txt" finds "x\a.txt" by the first test and "a.txt" by the second.
        if (filePath) {
            if (value.startsWith(QLatin1Char('\\')))
                value.remove(0, 1);
            out.first = likeTest(kFilePath, false, value);
            if (value.startsWith(QLatin1String("%\\")))
                out.second = likeTest(kFilePath, false, value.mid(2));
            return out;
        }
        // A state may be named alone or with its workflow, as "Approved" or "Release.Approved". S
        // and W are tables that moStateSelect joins, and the brackets keep the OR together behind
        // the AND written there.
        if (stateName) {
            WfSqlPart p = fragment(QStringLiteral("("));
            p += likeTest(QStringLiteral("S.name"), false, value);
            p += QStringLiteral(" OR ");
            p += likeTest(QStringLiteral("W.name || '.' || S.name"), false, value);
            p += QStringLiteral(")");
            out.first = p;
            return out;
        }
        if (revision) {
            out.first = fragment(QStringLiteral("AND "));
            out.first += likeTest(target, false, value);
            return out;
        }
        // A document without a row for the variable can be caught only from outside, because no
        // select on the values returns it. The test therefore finds documents that have a text and
        // negates.
        if (value.isEmpty() || value == kDoubleQuotes) {
            // The variable has no value.
            out.first = fragment(QStringLiteral("AND %1 <> ''").arg(target));
            negated = true;
            return out;
        }
        out.first = fragment(QStringLiteral("AND "));
        out.first += likeTest(target, false, value);
        return out;
    }
    if (op == QLatin1String("!")) {
        value.replace(QLatin1String("!"), QLatin1String("!="));
        op = QStringLiteral("!=");
    }
    QString rest = trimStart(value.mid(op.size()));
    if (filePath) {
        if (rest.startsWith(QLatin1Char('\\')))
            rest.remove(0, 1);
        out.first = likeTest(kFilePath, true, rest);
        if (rest.startsWith(QLatin1String("%\\")))
            out.second = likeTest(kFilePath, true, rest.mid(2));
        return out;
    }
    if (revision) {
        if (rest == kDoubleQuotes) {
            // Two double quotes stand for themselves after "=" and "!=".
            if (op != QLatin1String("!=") && op != QLatin1String("="))
                return out;
            out.first = fragment(QStringLiteral("AND "));
            out.first += likeTest(target, op == QLatin1String("!="), rest);
            return out;
        }
        // The test is turned inside the SQL and negated stays false, so a document without a
        // revision record does not satisfy "!=".
        if (op == QLatin1String("!=")) {
            out.first = fragment(QStringLiteral("AND "));
            out.first += likeTest(target, true, rest);
            return out;
        }
    }
    if (op == QLatin1String("!=")) {
        if (stateName) {
            if (rest.isEmpty()) {
                out.first = fragment(QStringLiteral("S.name <> ''"));
            } else {
                // The opposite of the bracketed OR above: neither the plain name nor the name with
                // its workflow may match.
                WfSqlPart p = fragment(QStringLiteral("("));
                p += likeTest(QStringLiteral("S.name"), true, rest);
                p += QStringLiteral(" AND ");
                p += likeTest(QStringLiteral("W.name || '.' || S.name"), true, rest);
                p += QStringLiteral(")");
                out.first = p;
            }
            return out;
        }
        if (rest.isEmpty() || rest == kDoubleQuotes) {
            // The variable has a value.
            out.first = fragment(QStringLiteral("AND %1 <> ''").arg(target));
            return out;
        }
        // Finds the documents with the unwanted text and excludes them, so a document without a
        // value satisfies "!=text" too.
        out.first = fragment(QStringLiteral("AND "));
        out.first += likeTest(target, false, rest);
        negated = true;
        return out;
    }
    if (rest == kDoubleQuotes) {
        // Only "!=" gives meaning to an empty comparison text.
        return out;
    }
    // The operators left are >=, <=, >, < and =, and they compare plain text: "=A%" needs the very
    // text A%, while "A%" alone is a pattern. Numbers compare by character here, so '9' is greater
    // than '10'. The state form has no leading AND because moStateSelect writes the joining word.
    out.first = fragment(QStringLiteral("%1 %2 CAST(? AS TEXT)")
                             .arg(stateName ? QStringLiteral("S.name") : QStringLiteral("AND ") + target, op),
                         {rest});
    return out;
}

// Tests the state of the document that ctx gives as the referenced one. Comparisons 100, 160 and
// 101 go by the state's id and 108 by its name; others give an empty part, which the callers leave
// out.
WfSqlPart ConditionSQLBuilder::moStateSelect(const TransCond &c, int kind, bool child, bool &negated)
{
    const int comparison = c.ml9;
    const QString filter = QString(c.mo2).trimmed();
    WfSqlPart path;
    if (!filter.isEmpty()) {
        const QString p = filter.startsWith(QLatin1Char('\\')) || filter.startsWith(QLatin1Char('%'))
            ? filter
            : QLatin1Char('\\') + filter;
        // In a group the referenced document must lie in the folder and have the state. A
        // condition standing alone concerns the folder's documents only: one outside passes by NOT
        // LIKE, which is joined to the state test with OR. A filter "Docs\%" is matched as
        // "\Docs\%".
        path = likeTest(kChildPath, kind != 4, p);
    }
    const bool strict = kind == 4 && child; // a referenced document is required
    if (comparison == 100 || comparison == 160 || comparison == 101) {
        // A value such as "!12" sets negated while the SQL still tests for 12; comparison 101 puts
        // "<>" into the SQL itself.
        const Fragment f = moGetValueFragment(c.mo3, 7, c.ml8, comparison, negated);
        const QString value = f.first.values.isEmpty() ? QString() : f.first.values.first().toString();
        if (!isDigits(value))
            return WfSqlPart();
        const QVariantList id {value.toLongLong()};
        const QString eq = comparison == 101 ? QStringLiteral("<>") : QStringLiteral("=");
        if (path.isEmpty()) {
            return fragment(strict ? QStringLiteral("SELECT ctx.doc_id WHERE ctx.child_doc_id IS NOT NULL AND "
                                                    "ctx.child_state_id %1 ?")
                                         .arg(eq)
                                   : QStringLiteral("SELECT ctx.doc_id WHERE ctx.child_doc_id IS NULL OR "
                                                    "ctx.child_state_id %1 ?")
                                         .arg(eq),
                            id);
        }
        WfSqlPart s;
        // AND binds tighter than OR, so this reads: no reference, or the joined row C with the
        // bracketed tests. The id's question mark comes before the path's, so the path must be
        // added after it. Without a reference the id can come back once per row of documents,
        // which makes no difference to IN.
        if (kind == 4)
            s = fragment(QStringLiteral("SELECT ctx.doc_id FROM documents C WHERE %1 C.id = ctx.child_doc_id AND "
                                        "(ctx.child_state_id %2 ? AND ")
                             .arg(strict ? QStringLiteral("ctx.child_doc_id IS NOT NULL AND")
                                         : QStringLiteral("ctx.child_doc_id IS NULL OR"),
                                  eq),
                         id);
        else
            s = fragment(QStringLiteral("SELECT ctx.doc_id FROM documents C WHERE ctx.child_doc_id IS NULL OR "
                                        "C.id = ctx.child_doc_id AND (ctx.child_state_id %1 ? OR ")
                             .arg(eq),
                         id);
        s += path;
        s += QStringLiteral(")");
        return s;
    }
    if (comparison != 108)
        return WfSqlPart();
    // Data type 1 is passed in place of the condition's own because with comparison 108 it leads
    // to the pattern form; data type 4 would lead to the yes/no form.
    const Fragment f = moGetValueFragment(c.mo3, 7, 1, comparison, negated);
    if (f.first.isEmpty())
        return WfSqlPart();
    // A missing reference is settled first: 0 where a reference is required, else the document's
    // own id. The inner select then gives the id when the state matches and null when it does not,
    // and null makes IN untrue. The documents table is joined just when there is a path to test.
    WfSqlPart s = fragment(QStringLiteral("SELECT CASE WHEN ctx.child_doc_id IS NULL THEN %1 ELSE (SELECT ctx.doc_id "
                                          "FROM %2states S JOIN workflows W ON W.id = S.workflow_id WHERE "
                                          "S.id = ctx.child_state_id AND ")
                               .arg(strict ? QStringLiteral("0") : QStringLiteral("ctx.doc_id"),
                                    path.isEmpty() ? QString() : QStringLiteral("documents C, ")));
    if (path.isEmpty()) {
        s += f.first;
    } else {
        s += QStringLiteral("C.id = ctx.child_doc_id AND (");
        s += path;
        s += kind == 4 ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
        s += f.first;
        s += QStringLiteral(")");
    }
    s += QStringLiteral(" LIMIT 1) END");
    return s;
}

// The select returns the id of the document at hand when the test holds, for use inside IN, or NOT
// IN when negated comes back true. An empty part means that the condition gives no test and is
// left out. The kind and child arguments matter to state conditions alone.
WfSqlPart ConditionSQLBuilder::moGetConditionSelect(const TransCond &c, bool &negated, int kind, bool child)
{
    negated = false;
    const int argumentType = c.mlKind, dataType = c.ml8, comparison = c.ml9;
    QString value = c.mo3;
    // A typed quote becomes the wildcard for one character: in a pattern, O'Neil is looked for as
    // O_Neil, which finds the quote too.
    value.replace(QLatin1Char('\''), QLatin1Char('_'));
    if (argumentType == 7) {
        TransCond copy = c;
        copy.mo3 = value;
        return moStateSelect(copy, kind, child, negated);
    }
    switch (argumentType) {
    case 1: {
        const Fragment f = moGetValueFragment(value, 1, dataType, comparison, negated);
        if (f.first.isEmpty())
            return WfSqlPart();
        WfSqlPart s = fragment(QStringLiteral("SELECT D1.id FROM documents D1 WHERE D1.id = ctx.doc_id AND "));
        s += f.first;
        if (!f.second.isEmpty()) {
            // The OR is not bracketed with the test on the id, so rows of other documents can come
            // through. They yield their own ids, and the callers ask about the document at hand
            // alone.
            s += f.second.sql.contains(QLatin1String("NOT LIKE")) ? QStringLiteral(" AND ") : QStringLiteral(" OR ");
            s += f.second;
        }
        return s;
    }
    case 2: {
        int id = 0;
        const QString name = c.mo1;
        // With the look-up on, the condition names its variable and the map must be keyed by
        // upper-case names, so case does not count. A name not found is noted in m_missing and the
        // condition drops out. With it off, the same field must hold the id as decimal text.
        if (m_nameLookUp) {
            const auto it = m_variables.find(name.toUpper());
            if (it == m_variables.end()) {
                if (!m_missing.contains(name))
                    m_missing << name;
                return WfSqlPart();
            }
            id = it->second;
        } else {
            bool ok = false;
            id = name.toInt(&ok);
            if (!ok)
                return WfSqlPart();
        }
        const Fragment f = moGetValueFragment(value, 2, dataType, comparison, negated);
        WfSqlPart s = fragment(QStringLiteral("SELECT V.document_id FROM document_values V WHERE V.document_id = "
                                              "ctx.doc_id AND V.variable_id = ?"),
                               {qint64(id)});
        // The vault keeps no values per configuration: a value in a named
        // configuration never exists.
        if (!QString(c.mo2).isEmpty())
            s += QStringLiteral(" AND 1 = 0");
        // When the form rejects the value, no value test is added and a row for the variable is
        // enough.
        if (!f.first.isEmpty()) {
            s += QStringLiteral(" ");
            s += f.first;
        }
        return s;
    }
    case 3: {
        // The comment of the latest revision record of the document's
        // latest version; a value the form rejects leaves only that test.
        const Fragment f = moGetValueFragment(value, 3, dataType, comparison, negated);
        WfSqlPart s = fragment(QStringLiteral(
            "SELECT R.document_id FROM document_revisions R JOIN documents D3 ON D3.id = R.document_id WHERE "
            "R.document_id = ctx.doc_id AND R.version = D3.latest_version AND R.seq = (SELECT MAX(R2.seq) FROM "
            "document_revisions R2 WHERE R2.document_id = R.document_id AND R2.version = D3.latest_version)"));
        if (!f.first.isEmpty()) {
            s += QStringLiteral(" ");
            s += f.first;
        }
        return s;
    }
    case 5: {
        if (comparison != 100 && comparison != 160 && comparison != 101)
            return WfSqlPart();
        const Fragment f = moGetValueFragment(value, 5, dataType, comparison, negated);
        const QString id = f.first.values.value(0).toString();
        if (!isDigits(id))
            return WfSqlPart();
        return fragment(QStringLiteral("SELECT O.document_id FROM document_object_types O WHERE O.document_id = "
                                       "ctx.doc_id AND O.object_type_id %1 ?")
                            .arg(comparison == 101 ? QStringLiteral("<>") : QStringLiteral("=")),
                        {id.toLongLong()});
    }
    case 4: {
        const Fragment f = moGetValueFragment(value, 4, dataType, comparison, negated);
        WfSqlPart s = fragment(QStringLiteral("SELECT D4.id FROM documents D4 JOIN doc_types T ON T.id = "
                                              "D4.category_id WHERE D4.id = ctx.doc_id AND "));
        // The category is matched by name, wildcards included, and the comparison is not looked
        // at. "!=Draft%" still selects the matching category here and leaves the exclusion to
        // negated.
        s += likeTest(QStringLiteral("T.name"), false, f.first.values.value(0).toString());
        return s;
    }
    case 8:
    case 9: {
        if (comparison != 100 && comparison != 160 && comparison != 101)
            return WfSqlPart();
        const Fragment f = moGetValueFragment(value, argumentType, dataType, comparison, negated);
        const QString id = f.first.values.value(0).toString();
        if (!isDigits(id))
            return WfSqlPart();
        if (argumentType == 8)
            return fragment(QStringLiteral("SELECT ctx.doc_id WHERE ctx.user_id %1 ?")
                                .arg(comparison == 101 ? QStringLiteral("<>") : QStringLiteral("=")),
                            {id.toLongLong()});
        // Comparison 101 needs NOT EXISTS. With M.group_id <> 3 instead, a user in groups 3 and 7
        // would pass through the row of group 7.
        return fragment(QStringLiteral("SELECT ctx.doc_id WHERE %1EXISTS (SELECT 1 FROM memberships M WHERE "
                                       "M.user_id = ctx.user_id AND M.group_id = ?)")
                            .arg(comparison == 101 ? QStringLiteral("NOT ") : QString()),
                        {id.toLongLong()});
    }
    default:
        return WfSqlPart();
    }
}

// Conditions of kind 3 must hold one and all. Kind 2 opens a group, in which one condition of kind
// 4 is enough. With a standing alone and b, c and a negated d in a group, the tests become AND
// D.id IN (a) AND (D.id IN (b UNION ALL c) OR D.id NOT IN (d)).
void ConditionSQLBuilder::mvBuildBody()
{
    m_body = WfSqlPart();
    m_missing.clear();
    struct FilteredEntry
    {
        // s1 requires a referenced document, while s0 also selects a document without one.
        WfSqlPart s1, s0;
        QString filter;
    };
    struct Group
    {
        std::vector<WfSqlPart> positive, negated;
        // State conditions are kept in both versions, s1 first, because the choice depends on
        // whether the group has other conditions, which is known only at its end.
        std::vector<std::pair<WfSqlPart, WfSqlPart>> plainStates, negatedStates;
        std::vector<FilteredEntry> filtered;
        bool open = false;
    };
    std::vector<WfSqlPart> alone, aloneNegated;
    std::vector<Group> closed;
    Group group;
    // An empty part would give "IN ()" and break the statement, so a condition without a select is
    // left out here.
    auto add = [](std::vector<WfSqlPart> &list, const WfSqlPart &s) {
        if (!s.isEmpty())
            list.push_back(s);
    };
    auto close = [&] {
        Group g = std::move(group);
        group = Group();
        // This has to be taken before the state selects join the lists. With other conditions in
        // the group, a missing reference does not by itself satisfy a state condition that has no
        // negation; in a group of states alone it does.
        const bool flag = !g.positive.empty() || !g.negated.empty();
        for (auto &pair : g.plainStates)
            add(g.positive, flag ? pair.first : pair.second);
        for (auto &pair : g.negatedStates)
            add(g.negated, flag ? pair.first : pair.second);
        if (!g.filtered.empty()) {
            // The merged select: a referenced document outside every
            // filtered folder is judged by the group's other conditions;
            // one inside is also accepted by the state conditions.
            WfSqlPart m = fragment(QStringLiteral("SELECT ctx.doc_id FROM documents D2 WHERE "));
            if (!flag)
                m += QStringLiteral("ctx.child_doc_id IS NULL OR ");
            m += QStringLiteral("D2.id = ctx.child_doc_id AND 1 = CASE WHEN ");
            for (size_t i = 0; i < g.filtered.size(); ++i) {
                if (i > 0)
                    m += QStringLiteral(" AND ");
                m += likeTest(QStringLiteral("ctx.child_path || D2.name"), true, g.filtered[i].filter);
            }
            m += QStringLiteral(" AND (");
            // Both texts keep their last bracket open, because they are used twice and the second
            // use adds the folder states to the list of a. With p and q positive and n negated, a
            // is "ctx.doc_id IN (p UNION ALL q" and b is ") OR ctx.doc_id NOT IN (n".
            WfSqlPart a, b;
            for (const WfSqlPart &p : g.positive) {
                a += a.isEmpty() ? QStringLiteral("ctx.doc_id IN (") : QStringLiteral(" UNION ALL ");
                a += p;
            }
            for (size_t i = 0; i < g.negated.size(); ++i) {
                if (i == 0)
                    b += (a.isEmpty() ? QString() : QStringLiteral(") OR ")) + QStringLiteral("ctx.doc_id NOT IN (");
                else
                    b += QStringLiteral(") OR ctx.doc_id NOT IN (");
                b += g.negated[i];
            }
            // The group has nothing but folder states, so a referenced document outside those
            // folders passes.
            if (a.isEmpty() && b.isEmpty()) {
                m += QStringLiteral("ctx.doc_id IN (SELECT ctx.doc_id)");
            } else {
                m += a;
                m += b;
                m += QStringLiteral(")");
            }
            m += QStringLiteral(") THEN 1 WHEN ");
            // The bracket closed before ELSE needs a partner. Without b that is the open IN list;
            // with b the list is closed earlier and this bracket takes its place.
            if (!b.isEmpty())
                m += QStringLiteral("(");
            m += a;
            bool wrote = !a.isEmpty();
            for (const FilteredEntry &e : g.filtered) {
                const WfSqlPart &v = flag ? e.s1 : e.s0;
                if (v.isEmpty())
                    continue;
                m += wrote ? QStringLiteral(" UNION ALL ") : QStringLiteral("ctx.doc_id IN (");
                m += v;
                wrote = true;
            }
            // Neither the other conditions nor the folder states gave a select, so one without
            // rows stands in and a referenced document inside a filtered folder fails.
            if (!wrote && b.isEmpty())
                m += QStringLiteral("ctx.doc_id IN (SELECT ctx.doc_id WHERE 1 = 0");
            if (!b.isEmpty()) {
                if (wrote && a.isEmpty())
                    m += QStringLiteral(") OR ");
                m += b;
                m += QStringLiteral(")");
            }
            m += QStringLiteral(") THEN 1 ELSE 0 END");
            // The merged select already contains the group's other conditions, so it replaces both
            // lists.
            g.positive = {m};
            g.negated.clear();
        }
        // A group whose conditions have all dropped out adds no test, rather than one that no
        // document could pass.
        if (!g.positive.empty() || !g.negated.empty())
            closed.push_back(std::move(g));
    };
    for (const TransCond &c : m_conditions) {
        bool negated = false;
        switch (c.ml3) {
        case 3: {
            const WfSqlPart s = moGetConditionSelect(c, negated, 3, true);
            add(negated ? aloneNegated : alone, s);
            break;
        }
        case 4:
            if (c.mlKind == 7) {
                bool n1 = false, n0 = false;
                WfSqlPart s1 = moGetConditionSelect(c, n1, 4, true);
                WfSqlPart s0 = moGetConditionSelect(c, n0, 4, false);
                if (n1)
                    group.negatedStates.emplace_back(s1, s0);
                else if (QString(c.mo2).trimmed().isEmpty())
                    group.plainStates.emplace_back(s1, s0);
                else {
                    FilteredEntry e {s1, s0, QString(c.mo2)};
                    auto at = group.filtered.begin();
                    // The entries are sorted by the SQL text of their two selects, not by the
                    // order of the list. Using <= steps past equal texts, so those keep their
                    // order of arrival.
                    while (at != group.filtered.end()
                           && std::make_pair(at->s1.sql, at->s0.sql) <= std::make_pair(e.s1.sql, e.s0.sql))
                        ++at;
                    group.filtered.insert(at, e);
                }
            } else if (group.open) {
                const WfSqlPart s = moGetConditionSelect(c, negated, 4, true);
                add(negated ? group.negated : group.positive, s);
            } else {
                moGetConditionSelect(c, negated, 4, true); // notes a missing variable
            }
            break;
        case 2:
            close();
            group.open = true;
            break;
        default:
            break;
        }
    }
    close();

    WfSqlPart body = fragment(QStringLiteral("SELECT D.id FROM documents D, ctx WHERE D.id = ctx.doc_id"));
    // The length of the bare select shows at the end whether a test was added; if none was, m_body
    // stays empty.
    const int start = int(body.sql.size());
    for (const WfSqlPart &s : alone) {
        body += QStringLiteral(" AND D.id IN (");
        body += s;
        body += QStringLiteral(")");
    }
    for (const WfSqlPart &s : aloneNegated) {
        body += QStringLiteral(" AND D.id NOT IN (");
        body += s;
        body += QStringLiteral(")");
    }
    for (const Group &g : closed) {
        if (!g.positive.empty()) {
            body += QStringLiteral(" AND (D.id IN (");
            for (size_t i = 0; i < g.positive.size(); ++i) {
                if (i > 0)
                    body += QStringLiteral(" UNION ALL ");
                body += g.positive[i];
            }
            body += QStringLiteral(")");
            if (!g.negated.empty())
                body += QStringLiteral(" OR ");
        } else {
            body += QStringLiteral(" AND (");
        }
        for (size_t i = 0; i < g.negated.size(); ++i) {
            if (i > 0)
                body += QStringLiteral(" OR ");
            body += QStringLiteral("D.id NOT IN (");
            body += g.negated[i];
            body += QStringLiteral(")");
        }
        body += QStringLiteral(")");
    }
    if (int(body.sql.size()) > start)
        m_body = body;
}

// ---------------------------------------------------------------- dates

namespace {

const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A cursor over the text, whose reading methods skip separators before they read a part at pos. A
// failed read can leave pos moved, so a caller that wants to go on must put it back. The text is
// held by reference and must outlive the reader.
struct DateReader
{
    const QString &text;
    int pos = 0;
    // Separators are interchangeable here: a style whose example is "12/31/99" also reads
    // "12-31-1999". The capital T is one because ISO text puts it between date and time.
    bool isSeparator(QChar c) const { return QStringLiteral("T \t:-/\\.,;").contains(c); }
    void skip()
    {
        while (pos < text.size() && isSeparator(text[pos]))
            ++pos;
    }
    bool number(int low, int high, int &out)
    {
        skip();
        if (pos >= text.size() || !text[pos].isDigit())
            return false;
        qint64 v = 0;
        // The loop stops once v has six digits, so it cannot overflow, and a number that large is
        // outside the ranges the callers ask for.
        while (pos < text.size() && text[pos].isDigit() && v < 100000)
            v = v * 10 + text[pos++].digitValue();
        if (v < low || v > high)
            return false;
        out = int(v);
        return true;
    }
    bool monthName(int &out)
    {
        skip();
        const int begin = pos;
        while (pos < text.size() && text[pos].isLetter())
            ++pos;
        const QString word = text.mid(begin, pos - begin);
        // The table holds three-letter names, so "dec" gives 12 and "June" fails.
        if (word.size() != 3)
            return false;
        for (int m = 0; m < 12; ++m) {
            if (word.compare(QLatin1String(kMonths[m]), Qt::CaseInsensitive) == 0) {
                out = m + 1;
                return true;
            }
        }
        return false;
    }
    static bool yearOf(const QString &digits, int &out)
    {
        // Two digits below 50 belong to the 2000s: 49 gives 2049 and 50 gives 1950. Years of other
        // lengths than two or four digits are refused.
        if (digits.size() == 2) {
            const int v = digits.toInt();
            out = v < 50 ? 2000 + v : 1900 + v;
            return true;
        }
        if (digits.size() == 4) {
            out = digits.toInt();
            return true;
        }
        return false;
    }
    bool year(int &out)
    {
        skip();
        const int begin = pos;
        while (pos < text.size() && text[pos].isDigit())
            ++pos;
        return yearOf(text.mid(begin, pos - begin), out);
    }
    bool compact(int yearWidth, int &y, int &m, int &d)
    {
        skip();
        // Fixed widths take the place of separators: with a year of two digits, "991231" is cut
        // into 99, 12 and 31. Text behind these digits is not looked at.
        const int need = yearWidth + 4;
        if (pos + need > text.size())
            return false;
        const QString slice = text.mid(pos, need);
        for (QChar c : slice) {
            if (!c.isDigit())
                return false;
        }
        pos += need;
        m = slice.mid(yearWidth, 2).toInt();
        d = slice.mid(yearWidth + 2, 2).toInt();
        return yearOf(slice.left(yearWidth), y) && m >= 1 && m <= 12 && d >= 1 && d <= 31;
    }
    // A time of day; false leaves midnight.
    QTime time(bool twelveHour)
    {
        int h = 0, mi = 0, s = 0, ms = 0;
        if (!number(twelveHour ? 1 : 0, twelveHour ? 12 : 23, h) || !number(0, 60, mi))
            return QTime(0, 0);
        // Seconds and milliseconds may be missing. A failed number() has already moved past
        // separators or digits, so the position is put back for what is read next.
        const int save = pos;
        if (!number(0, 60, s)) {
            pos = save;
            s = 0;
        } else {
            const int save2 = pos;
            if (!number(0, 999, ms)) {
                pos = save2;
                ms = 0;
            }
        }
        if (twelveHour) {
            skip();
            const QString rest = text.mid(pos, 2).toUpper();
            if (rest == QLatin1String("AM")) {
                // keeps the hour
            } else if (rest == QLatin1String("PM")) {
                h = h == 12 ? 0 : h + 12;
            } else {
                return QTime(0, 0);
            }
        }
        // The reader lets minutes and seconds reach 60, which would make the QTime invalid, so
        // they are held at 59.
        return QTime(std::min(h, 23), std::min(mi, 59), std::min(s, 59), ms);
    }
};

double toAutomationDate(const QDateTime &dt)
{
    // Whole days count from 30 December 1899 and the time of day is the fraction: 1999-12-31 18:00
    // gives 36525.75. The fraction also counts forward on days before the base.
    const QDate base(1899, 12, 30);
    const double days = double(base.daysTo(dt.date()));
    return days + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

bool localeConversion(const QString &text, double *date)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    const QLocale locale = QLocale::system();
    // The first format that fits wins, so the system's own formats come before the fixed ones for
    // an ambiguous text such as 3/4/2024. These formats hold no time and give midnight; the ISO
    // attempt after the loop can read one.
    const QList<QString> formats {locale.dateFormat(QLocale::ShortFormat),
                                  locale.dateFormat(QLocale::LongFormat),
                                  QStringLiteral("yyyy-MM-dd"),
                                  QStringLiteral("yyyy/MM/dd"),
                                  QStringLiteral("d.M.yyyy"),
                                  QStringLiteral("M/d/yyyy"),
                                  QStringLiteral("d MMM yyyy"),
                                  QStringLiteral("MMM d, yyyy")};
    for (const QString &f : formats) {
        QDate d = locale.toDate(t, f);
        if (!d.isValid())
            d = QDate::fromString(t, f);
        if (d.isValid()) {
            *date = toAutomationDate(QDateTime(d, QTime(0, 0)));
            return true;
        }
    }
    const QDateTime iso = QDateTime::fromString(t, Qt::ISODate);
    if (iso.isValid()) {
        *date = toAutomationDate(iso);
        return true;
    }
    return false;
}

// Doubles as the list of known styles: null makes gbParseDateText refuse the style, so a new one
// needs an entry here as well as a case there.
const char *exampleOf(int style)
{
    switch (style) {
    case 1:
        return "12/31/99";
    case 2:
        return "99.12.31";
    case 3:
        return "31/12/99";
    case 4:
        return "31.12.99";
    case 5:
        return "31-12-99";
    case 6:
        return "31 Dec 99";
    case 7:
        return "Dec 31, 99";
    case 10:
        return "12-31-99";
    case 11:
        return "99/12/31";
    case 12:
        return "991231";
    case 100:
        return "Dec 31 1999 03:45 AM/PM";
    case 101:
        return "12/31/1999";
    case 102:
        return "1999.12.31";
    case 103:
        return "31/12/1999";
    case 104:
        return "31.12.1999";
    case 105:
        return "31-12-1999";
    case 106:
        return "31 Dec 1999";
    case 107:
        return "Dec 31, 1999";
    case 109:
        return "Dec 31 1999 03:45:59:745 AM/PM";
    case 110:
        return "12-31-1999";
    case 111:
        return "1999/12/31";
    case 112:
        return "19991231";
    case 113:
        return "31 December 1999 23:45:59:745";
    case 120:
        return "1999-12-31";
    case 121:
        return "1999-12-31 23:45:59.745";
    case 130:
        return "29 ??? 1415 03:45:59:745 AM/PM";
    case 131:
        return "29/12/1415 03:45:59.745 AM/PM";
    default:
        return nullptr;
    }
}

} // namespace

// Reads the parts in the order the style sets and falls back to the locale's formats when that
// fails. The example is filled on that fallback, so it can hold a text although the result is
// true. The date is written on success alone.
bool gbParseDateText(const QString &text, double *date, int style, QString *example)
{
    if (example)
        example->clear();
    if (style == 0)
        return localeConversion(text, date);
    const char *ex = exampleOf(style);
    if (!ex)
        return false;
    DateReader r {text};
    int y = 0, m = 0, d = 0;
    QTime time(0, 0);
    bool ok = false;
    switch (style) {
    case 1:
    case 10:
    case 101:
    case 110:
        ok = r.number(1, 12, m) && r.number(1, 31, d) && r.year(y);
        break;
    case 2:
    case 11:
    case 102:
    case 111:
    case 120:
        ok = r.year(y) && r.number(1, 12, m) && r.number(1, 31, d);
        break;
    case 3:
    case 4:
    case 5:
    case 103:
    case 104:
    case 105:
        ok = r.number(1, 31, d) && r.number(1, 12, m) && r.year(y);
        break;
    case 6:
    case 106:
        ok = r.number(1, 31, d) && r.monthName(m) && r.year(y);
        break;
    case 7:
    case 107:
        ok = r.monthName(m) && r.number(1, 31, d) && r.year(y);
        break;
    case 12:
        ok = r.compact(2, y, m, d);
        break;
    case 112:
        ok = r.compact(4, y, m, d);
        break;
    case 100:
    case 109:
        ok = r.monthName(m) && r.number(1, 31, d) && r.year(y);
        // A time that cannot be read leaves midnight and does not spoil the date.
        if (ok)
            time = r.time(true);
        break;
    case 113:
        ok = r.number(1, 31, d) && r.monthName(m) && r.year(y);
        if (ok)
            time = r.time(false);
        break;
    case 121: {
        r.skip();
        const int begin = r.pos;
        while (r.pos < text.size() && text[r.pos].isDigit())
            ++r.pos;
        if (!DateReader::yearOf(text.mid(begin, r.pos - begin), y))
            break;
        // This style insists on a dash directly after the year and after the month. Another
        // character ends the call without an example or a try by the locale, whereas an unreadable
        // number breaks out and gets both.
        if (r.pos >= text.size() || text[r.pos] != QLatin1Char('-'))
            return false;
        ++r.pos;
        if (!r.number(1, 12, m))
            break;
        if (r.pos >= text.size() || text[r.pos] != QLatin1Char('-'))
            return false;
        ++r.pos;
        ok = r.number(1, 31, d);
        if (ok)
            time = r.time(false);
        break;
    }
    default: // the Hijri styles are not read
        break;
    }
    if (ok) {
        // The readers let a day of 31 through in any month, so the calendar decides here. 31
        // February fails at once, without a try by the locale.
        const QDate day(y, m, d);
        if (day.isValid()) {
            *date = toAutomationDate(QDateTime(day, time));
            return true;
        }
        return false;
    }
    if (example)
        *example = QString::fromLatin1(ex);
    return localeConversion(text, date);
}

bool gbFormatIsoDate(double date, QString &out)
{
    // Zero, midnight of the base day 1899-12-30, counts as no date, so a condition on that day
    // gets no test.
    if (date == 0)
        return false;
    // Rounding down drops the time of day for negative values too: -0.25 is 18:00 on 29 December
    // 1899, which a cut towards zero would move to the 30th.
    const QDate d = QDate(1899, 12, 30).addDays(qint64(std::floor(date)));
    out = QString::asprintf("%04d-%02d-%02d", d.year(), d.month(), d.day());
    return true;
}
