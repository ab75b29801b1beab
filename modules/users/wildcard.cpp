/*
 * Decides which list rows a filter leaves visible and applies that to a list control.
 * goWildcardShown works on plain texts: it upper-cases rows and filter, then picks one kind of
 * filter in a fixed order, with "*" or "%" first, then "?", then bracket ranges, and plain text
 * last. gvWildcardFilter reads the texts out of the control, calls it and sets the rows'
 * visibility by index.
 */
#include "modules/users/wildcard.h"

#include "shared/ui/vlistctrl.h"

namespace peoplex {

namespace {

// An empty part is contained in every text, so the empty pieces left by splitting "*A" or "A?"
// exclude no row that has at least one column.
bool containsAny(const QStringList &columns, const QString &part)
{
    for (const QString &text : columns) {
        if (text.contains(part))
            return true;
    }
    return false;
}

bool containsAll(const QStringList &columns, QChar c)
{
    for (const QString &text : columns) {
        if (!text.contains(c))
            return false;
    }
    // Without this test a row with no columns would count as containing the character.
    return !columns.isEmpty();
}

// One column against a filter of single-character gaps ("?").
bool gapsMatch(const QString &text, const QString &filter, const QStringList &parts)
{
    const bool leading = filter.startsWith(QLatin1Char('?'));
    const bool trailing = filter.endsWith(QLatin1Char('?'));
    if (leading || trailing) {
        // For "?AB" the parts are "" and "AB", so "AB" must stand directly after the first
        // character, as in "XABC".
        if (leading && !(parts.size() > 1 && text.mid(1).startsWith(parts[1])))
            return false;
        if (trailing) {
            const QString &part = parts.size() > 1 ? parts[parts.size() - 2] : parts.first();
            // Exactly one character must follow the last part: for "AB?" and "XABC" the position
            // is 4 - 1 - 2 = 1, where "AB" is found. A lone "?" needs a text of at least one
            // character, since an empty one gives -1.
            const qsizetype at = text.size() - 1 - part.size();
            if (at < 0 || text.mid(at, part.size()) != part)
                return false;
        }
        return true;
    }
    if (parts.size() < 2)
        return text.contains(filter);
    QString remaining = text;
    bool result = false;
    for (qsizetype p = 0; p + 1 < parts.size(); ++p) {
        const QString &a = parts[p];
        const QString &b = parts[p + 1];
        if (remaining.isEmpty() && b.isEmpty())
            return false;
        bool found = false;
        bool matched = false;
        qsizetype from = 0;
        while (remaining.size() > 1) {
            const qsizetype at = remaining.indexOf(a, from);
            if (at < 0)
                break;
            found = true;
            const qsizetype gap = at + a.size();
            // One character is skipped between the two parts. For "A?C" in "AXAYC" the first A
            // fails, the search resumes at 2, and the second A is followed by Y and C. The rest
            // then begins with the part just matched, which is the first part of the next pair.
            if (gap < remaining.size() && remaining.mid(gap + 1).startsWith(b)) {
                matched = true;
                remaining = remaining.mid(gap + 1);
                break;
            }
            from = gap + 1;
            if (from >= remaining.size())
                break;
        }
        if (found)
            result = matched;
        if (!matched)
            break;
    }
    return result;
}

} // namespace

QList<bool> goWildcardShown(const QList<QStringList> &rows, const QString &filter)
{
    QList<QStringList> upper;
    upper.reserve(rows.size());
    for (const QStringList &row : rows) {
        QStringList columns;
        for (const QString &text : row)
            columns.append(text.toUpper());
        upper.append(columns);
    }
    QList<bool> shown(rows.size(), true);
    const QString p = filter.toUpper();
    auto plain = [&] {
        if (p.isEmpty())
            return;
        for (qsizetype i = 0; i < upper.size(); ++i)
            shown[i] = containsAny(upper[i], p);
    };
    if (p.contains(QLatin1Char('*')) || p.contains(QLatin1Char('%'))) {
        // When both signs occur, "*" separates and "%" is searched for as an ordinary character.
        const QChar separator = p.contains(QLatin1Char('*')) ? QLatin1Char('*') : QLatin1Char('%');
        for (const QString &part : p.split(separator)) {
            for (qsizetype i = 0; i < upper.size(); ++i)
                shown[i] = shown[i] && containsAny(upper[i], part);
        }
        return shown;
    }
    if (!p.contains(QLatin1Char('?'))) {
        if (p.contains(QLatin1String("[!")) || p.contains(QLatin1String("[^"))) {
            const QChar marker = p.contains(QLatin1Char('!')) ? QLatin1Char('!') : QLatin1Char('^');
            const qsizetype at = p.indexOf(marker);
            // The two ends stand one and three places after the marker, as A and C in "[!A-C]".
            // Ends that are missing or not ascending make the filter plain text.
            if (at + 3 < p.size() && p[at + 3] > p[at + 1]) {
                for (char16_t c = p[at + 1].unicode(); c <= p[at + 3].unicode(); ++c) {
                    for (qsizetype i = 0; i < upper.size(); ++i) {
                        // A row is hidden when one character of the range occurs in all its
                        // columns. For A to C, "ANNA" with "BAR" is hidden because of the A, while
                        // "ANNA" with "BOB" stays.
                        if (shown[i] && containsAll(upper[i], QChar(c)))
                            shown[i] = false;
                    }
                }
                return shown;
            }
            plain();
            return shown;
        }
        const qsizetype open = p.indexOf(QLatin1Char('['));
        const qsizetype close = p.indexOf(QLatin1Char(']'));
        const qsizetype dash = p.indexOf(QLatin1Char('-'));
        if (open >= 0 && dash >= 0 && close > open && dash > open && dash < close && open + 3 < p.size()
            && p[open + 3] > p[open + 1]) {
            // Here rows start hidden, and a single character of the range in any column is enough
            // to show one.
            shown.fill(false);
            for (char16_t c = p[open + 1].unicode(); c <= p[open + 3].unicode(); ++c) {
                for (qsizetype i = 0; i < upper.size(); ++i) {
                    if (!shown[i] && containsAny(upper[i], QString(QChar(c))))
                        shown[i] = true;
                }
            }
            return shown;
        }
        plain();
        return shown;
    }
    const QStringList parts = p.split(QLatin1Char('?'));
    // A first sieve: each part must occur somewhere in the row. The position of the gaps is then
    // tested per column, and one matching column is enough.
    for (const QString &part : parts) {
        for (qsizetype i = 0; i < upper.size(); ++i)
            shown[i] = shown[i] && containsAny(upper[i], part);
    }
    for (qsizetype i = 0; i < upper.size(); ++i) {
        if (!shown[i])
            continue;
        bool any = false;
        for (const QString &text : upper[i])
            any = any || gapsMatch(text, p, parts);
        shown[i] = any;
    }
    return shown;
}

void gvWildcardFilter(VListCtrl &list, const QString *filter, const QList<unsigned> &columns)
{
    if (!filter)
        return;
    QList<QStringList> rows;
    QList<VListCtrlItem *> items;
    for (int i = 0; i < list.arraySize(); ++i) {
        VListCtrlItem *row = list.arrayRow(i);
        // Null rows are left out of both lists, so that an index in shown always refers to the
        // same entry in items.
        if (!row)
            continue;
        QStringList texts;
        for (unsigned column : columns) {
            QString text;
            row->mvGetText(int(column), text, 260);
            texts.append(text);
        }
        rows.append(texts);
        items.append(row);
    }
    const QList<bool> shown = goWildcardShown(rows, *filter);
    for (qsizetype i = 0; i < items.size(); ++i)
        items[i]->setShown(shown[i]);
    if (filter->isEmpty())
        list.clearSelection();
    list.mvUpdateItems(true, true);
}

} // namespace peoplex
