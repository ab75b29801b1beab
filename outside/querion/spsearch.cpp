/*
 * Builds and takes apart the text forms of a search: sources that name several variables, and
 * formulas of values joined by "&" and "|". Sources are written and read with the same start and
 * end marks, so both directions must change together. A formula first loses its prefix in body;
 * then scan gathers what the syntax check reports as flags, or the conversion copies it with its
 * bare values quoted. Nothing is kept between calls.
 */
#include "outside/querion/spsearch.h"

#include <algorithm>

namespace {

const QString kSourceStart = QStringLiteral("@(");
const QString kSourceEnd = QStringLiteral(")(...)");

// Quotes, blanks and the signs "=", "<" and ">" are not included; callers to which they matter
// test for them separately.
bool isSpecial(QChar c)
{
    return c == QLatin1Char('&') || c == QLatin1Char('|') || c == QLatin1Char('(') || c == QLatin1Char(')')
        || c == QLatin1Char('{') || c == QLatin1Char('}');
}

// Doubling the inner quotes keeps them from ending the value: 5" pipe becomes "5"" pipe".
QString quoted(const QString &text)
{
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// The formula without its "@:" or ":" prefix, and that prefix's flag.
QString body(const QString &formula, std::uint32_t *flag)
{
    const QString text = formula.trimmed();
    if (text.startsWith(QLatin1String("@:"))) {
        *flag = SpSearch::kFlagAdvanced;
        return text.mid(2);
    }
    if (text.startsWith(QLatin1Char(':'))) {
        *flag = SpSearch::kFlagSimple;
        return text.mid(1);
    }
    *flag = 0;
    return text;
}

// Walks the expression outside groups: terms, operators, and whether one
// group encloses it whole.
struct Scan
{
    bool ands = false;
    bool ors = false;
    int terms = 0;
    // Set by a term outside groups that starts with neither "=", "<" nor ">"; such a start sets
    // compared instead. Both can be true for one formula, and a group sets neither.
    bool plain = false;
    bool compared = false;
    bool grouped = false;
};

// For example a & >5 | (b & c) gives three terms with ands, ors, plain and compared set; the "&"
// inside the group is not looked at, and grouped stays false because the text does not start with
// the group.
Scan scan(const QString &expr)
{
    Scan s;
    const QString text = expr.trimmed();
    int depth = 0;
    bool inQuotes = false;
    bool termStarted = false;
    int firstGroupEnd = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"'))
                    ++i;
                else
                    inQuotes = false;
            }
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char('{')) {
            if (depth == 0 && !termStarted) {
                termStarted = true;
                ++s.terms;
            }
            ++depth;
            continue;
        }
        if (c == QLatin1Char(')') || c == QLatin1Char('}')) {
            // Held at 0, since after a stray closing bracket a negative depth would make the next
            // group's content count as lying outside.
            depth = std::max(0, depth - 1);
            if (depth == 0 && firstGroupEnd < 0)
                firstGroupEnd = i;
            continue;
        }
        if (depth > 0)
            continue;
        if (c == QLatin1Char('&') || c == QLatin1Char('|')) {
            (c == QLatin1Char('&') ? s.ands : s.ors) = true;
            // Only an operator ends a term. Blanks do not, so a b & c counts as two terms.
            termStarted = false;
            continue;
        }
        if (c.isSpace())
            continue;
        if (!termStarted) {
            termStarted = true;
            ++s.terms;
            if (c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('>'))
                s.compared = true;
            else
                s.plain = true;
        }
        if (c == QLatin1Char('"'))
            inQuotes = true;
    }
    const QChar first = text.isEmpty() ? QChar() : text.front();
    // The group that closes first must close at the very end: ((a)|(b)) is grouped, (a)|(b) is
    // not. For an empty text both positions are -1, and only the test of the first character keeps
    // the result false.
    s.grouped = (first == QLatin1Char('(') || first == QLatin1Char('{')) && firstGroupEnd == text.size() - 1;
    return s;
}

} // namespace

// For example @("Width";#17)(...) gives the name Width and the id 17. The outputs are reset first,
// so a text without the start mark returns false with empty lists. A "#" item that is no number is
// skipped and does not make the call fail.
bool SpSearch::mzbParseMultiVariableSource(const SpStr &source, QStringList &names, QList<long> &ids,
                                           QStringList &list3, QList<long> &list4, bool &flag, long &variableType)
{
    names.clear();
    ids.clear();
    list3.clear();
    list4.clear();
    flag = false;
    variableType = 0;
    QString text = source.moGetText();
    if (!text.startsWith(kSourceStart))
        return false;
    text = text.mid(kSourceStart.size());
    if (text.endsWith(kSourceEnd))
        text.chop(kSourceEnd.size());
    else if (text.endsWith(QLatin1Char(')')))
        text.chop(1);
    for (const QString &raw : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString item = raw.trimmed();
        if (item.startsWith(QLatin1Char('#'))) {
            bool ok = false;
            const long id = item.mid(1).toLong(&ok);
            if (ok)
                ids.append(id);
            continue;
        }
        QString name = item;
        if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
            name = name.mid(1, name.size() - 2);
        if (!name.isEmpty())
            names.append(name);
    }
    return true;
}

SpStr SpSearch::mzoMakeMultiVariableSource(const SpStr &name)
{
    const QString text = name.moGetText();
    return SpStr(kSourceStart + (text.isEmpty() ? QString() : quoted(text)) + kSourceEnd);
}

bool SpSearch::mzbMakeMultiVariableSource(const QList<QPair<QString, long>> &variables, SpStr &source, bool)
{
    if (variables.isEmpty())
        return false;
    QStringList items;
    for (const auto &[name, id] : variables) {
        // The parser splits at each ";" and takes off only the outer quotes, so a name holding
        // either sign would not come back as it was. The source is left unchanged then.
        if (name.contains(QLatin1Char('"')) || name.contains(QLatin1Char(';')))
            return false;
        // The id is written only for a variable without a name; otherwise the name stands alone
        // and the id is dropped.
        items.append(name.isEmpty() ? QString(QLatin1Char('#') + QString::number(id)) : quoted(name));
    }
    source = SpStr(kSourceStart + items.join(QLatin1Char(';')) + kSourceEnd);
    return true;
}

SpStr SpSearch::mzoGetCorrectPattern(const SpStr &text, std::uint32_t, bool)
{
    const QString value = text.moGetText().trimmed();
    // Comparison signs do not call for quotes, so >5 passes unchanged, while a b becomes "a b".
    const bool needsQuotes = std::any_of(value.begin(), value.end(),
                                         [](QChar c) { return c.isSpace() || c == QLatin1Char('"') || isSpecial(c); });
    return SpStr(needsQuotes ? quoted(value) : value);
}

SpSearch::FormulaStatistics SpSearch::mzoCheckSyntax(const SpStr &formula)
{
    std::uint32_t prefix = 0;
    const Scan s = scan(body(formula.moGetText(), &prefix));
    FormulaStatistics stats;
    stats.mulFlags = prefix;
    if (s.grouped)
        stats.mulFlags |= kFlagGrouped;
    if (s.plain)
        stats.mulFlags |= kFlagPlainTerms;
    if (s.compared)
        stats.mulFlags |= kFlagOperatorTerms;
    if (s.ands)
        stats.mulFlags |= kFlagAnd;
    if (s.ors)
        stats.mulFlags |= kFlagOr;
    stats.mulTerms = std::uint32_t(s.terms);
    return stats;
}

// Puts quotes around bare values and copies the rest: :bolt & >5 becomes "bolt" & >"5". The prefix
// is not written back.
void SpSearch::mzvConvertSyntaxToAdvanced(SpStr &formula)
{
    std::uint32_t prefix = 0;
    const QString text = body(formula.moGetText(), &prefix);
    QString out;
    int i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            // A quoted value stays as it is.
            int j = i + 1;
            while (j < text.size()) {
                if (text.at(j) == QLatin1Char('"')) {
                    if (j + 1 < text.size() && text.at(j + 1) == QLatin1Char('"')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            // Without a closing quote j stands at the end of the text; the rest is then copied as
            // it is and the loop ends.
            out += text.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        if (c.isSpace() || isSpecial(c) || c == QLatin1Char('=') || c == QLatin1Char('<') || c == QLatin1Char('>')) {
            out += c;
            ++i;
            continue;
        }
        // A bare value runs to the next blank, special character or quote.
        int j = i;
        // Comparison signs do not stop the run, so they act as operators only in front of a value:
        // a=b becomes "a=b". The branches above have taken each character that would stop it at
        // once, so the run holds at least one character and the outer loop moves on.
        while (j < text.size() && !text.at(j).isSpace() && !isSpecial(text.at(j)) && text.at(j) != QLatin1Char('"'))
            ++j;
        out += quoted(text.mid(i, j - i));
        i = j;
    }
    formula = SpStr(out);
}
