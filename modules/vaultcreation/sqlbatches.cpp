#include "modules/vaultcreation/sqlbatches.h"

namespace {

bool isIdentifierChar(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        || c == QLatin1Char('_') || c == QLatin1Char('"');
}

// Upper case one character at a time, so that positions stay those of the text.
QString upperSameLength(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        c = c.toUpper();
    return out;
}

QString withoutTrailingBlanksAndSemicolons(QString text)
{
    qsizetype n = text.size();
    while (n > 0 && (text.at(n - 1).isSpace() || text.at(n - 1) == QLatin1Char(';')))
        --n;
    text.truncate(n);
    return text;
}

// Whether a "--" stands between the start of the line and pos.
bool inLineComment(const QString &search, qsizetype pos)
{
    const qsizetype lineStart = pos > 0 ? search.lastIndexOf(QLatin1Char('\n'), pos - 1) + 1 : 0;
    return search.mid(lineStart, pos - lineStart).contains(QStringLiteral("--"));
}

// True when the "GO" at go lies inside a block comment. Quotes inside the
// comments before it become "_" in the search copy, so they open no literal.
bool inBlockComment(QString &search, qsizetype go)
{
    qsizetype p = 0;
    for (;;) {
        const qsizetype open = search.indexOf(QStringLiteral("/*"), p);
        if (open < 0 || open >= go)
            return false;
        if (inLineComment(search, open)) {
            p = open + 2;
            continue;
        }
        qsizetype end = search.indexOf(QStringLiteral("*/"), open + 2);
        qsizetype scan = open + 2;
        while (end >= 0) {
            const qsizetype nested = search.indexOf(QStringLiteral("/*"), scan);
            if (nested < 0 || nested >= end)
                break;
            scan = nested + 2;
            end = search.indexOf(QStringLiteral("*/"), end + 2);
        }
        if (end < 0)
            return false; // an unterminated comment hides nothing
        for (qsizetype i = open; i < end; ++i)
            if (search.at(i) == QLatin1Char('\''))
                search[i] = QLatin1Char('_');
        if (go < end)
            return true;
        p = end + 2;
    }
}

// When the "GO" at go lies inside a string literal, the position after the
// literal's closing quote; otherwise -1.
qsizetype literalEnd(const QString &search, qsizetype go)
{
    qsizetype p = 0;
    for (;;) {
        const qsizetype quote = search.indexOf(QLatin1Char('\''), p);
        if (quote < 0 || quote >= go)
            return -1;
        if (inLineComment(search, quote)) {
            p = quote + 1;
            continue;
        }
        const qsizetype close = search.indexOf(QLatin1Char('\''), quote + 1);
        if (close < 0)
            return -1; // an unclosed literal: the test stops
        if (close > go)
            return close + 1;
        p = close + 1;
    }
}

} // namespace

void gvSplitSqlBatches(const QString &script, QStringList &batches)
{
    QString text = withoutTrailingBlanksAndSemicolons(script);
    QString search = upperSameLength(text);
    qsizetype from = 0;
    for (;;) {
        const qsizetype go = search.indexOf(QStringLiteral("GO"), from);
        if (go < 0) {
            const QString rest = text.trimmed();
            if (!rest.isEmpty())
                batches.append(rest);
            return;
        }
        if ((go > 0 && isIdentifierChar(search.at(go - 1)))
            || (go + 2 < search.size() && isIdentifierChar(search.at(go + 2))) || inLineComment(search, go)
            || inBlockComment(search, go)) {
            from = go + 2;
            continue;
        }
        if (const qsizetype after = literalEnd(search, go); after >= 0) {
            from = after;
            continue;
        }
        const QString batch = text.left(go).trimmed();
        if (!batch.isEmpty())
            batches.append(batch);
        // Both copies continue after the separator, trimmed alike.
        QString restText = text.mid(go + 2);
        QString restSearch = search.mid(go + 2);
        qsizetype lead = 0;
        while (lead < restText.size() && restText.at(lead).isSpace())
            ++lead;
        qsizetype tail = restText.size();
        while (tail > lead && restText.at(tail - 1).isSpace())
            --tail;
        text = restText.mid(lead, tail - lead);
        search = restSearch.mid(lead, tail - lead);
        from = 0;
    }
}
