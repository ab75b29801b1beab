/*
 * Holds a text and edits it in place, with a narrow copy that is built lazily from it. Edits to an
 * existing text end in changed(), which drops that copy, so the next mpcGetNarrow() converts
 * afresh. The replacing methods share one helper that works on a single piece of text.
 */
#include "shared/infra/str.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

Str::Str(QStringView text, qsizetype maxChars) : m_text(maxChars < 0 ? text.toString() : text.left(maxChars).toString())
{}

Str::Str(QStringView text, qsizetype &pos, int width)
{
    if (width < 1 || width > 4 || pos < 0 || pos > text.size() || text.size() - pos < width)
        throw ComError(E_FAIL);
    const QStringView field = text.mid(pos, width);
    for (QChar c : field) {
        if (c < u'0' || c > u'9')
            throw ComError(E_FAIL);
    }
    m_text = field.toString();
    pos += width;
}

Str::~Str() = default;

void Str::changed()
{
    m_narrow.clear();
    m_narrowValid = false;
}

void Str::mvSetText(const QString &text)
{
    m_text = text;
    changed();
}

const char *Str::mpcGetNarrow() const
{
    if (!m_narrowValid) {
        m_narrow = hs::toCp1252(m_text);
        m_narrowValid = true;
    }
    return m_narrow.constData();
}

void Str::mvAppend(const QString &text)
{
    m_text += text;
    changed();
}

int Str::miFind(const QString &what, int from) const
{
    if (from < 0 || from > m_text.size())
        return -1;
    // A start equal to the length passes the check above, so an empty search text is still found
    // at the very end.
    return int(m_text.indexOf(what, from));
}

namespace {

// Replaces inside one piece; the count.
int replaceIn(QString &piece, const QString &from, const QString &to)
{
    if (from.isEmpty())
        return 0;
    int count = 0;
    QString out;
    qsizetype start = 0;
    // The search runs over the original piece while the result grows in `out`, so a `to` that
    // contains `from` is not replaced again: "a" to "aa" in "aba" gives "aabaa" and a count of 2.
    for (qsizetype at = piece.indexOf(from); at >= 0; at = piece.indexOf(from, start)) {
        out += QStringView(piece).mid(start, at - start);
        out += to;
        start = at + from.size();
        ++count;
    }
    if (count) {
        out += QStringView(piece).mid(start);
        piece = std::move(out);
    }
    return count;
}

} // namespace

int Str::miReplace(const QString &from, const QString &to)
{
    const int count = replaceIn(m_text, from, to);
    if (count)
        changed();
    return count;
}

int Str::mvReplaceExcept(const QString &from, const QString &to, const QString &keep)
{
    if (keep.isEmpty())
        return miReplace(from, to);
    int count = 0;
    QString out;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = m_text.indexOf(keep, start);
        // Without a further `keep` the length is -1, which takes the rest of the text as the last
        // piece.
        QString piece = m_text.mid(start, at < 0 ? -1 : at - start);
        count += replaceIn(piece, from, to);
        out += piece;
        if (at < 0)
            break;
        out += keep;
        start = at + keep.size();
    }
    if (count) {
        m_text = std::move(out);
        changed();
    }
    return count;
}

void Str::mvSubstituteFirstArg(const QString &value)
{
    // With the value "x", "%%1 %1" is cut after "%%" into "1 %1", which becomes "1 x", so the
    // result is "%%1 x".
    mvReplaceExcept(QStringLiteral("%1"), value, QStringLiteral("%%"));
}

StrComp::StrComp(std::uint32_t value, int width, bool zeroPad)
{
    const int number = int(value);
    // Value 7 with width 3 and zero padding builds the format "%03d" and gives "007".
    if (width <= 0)
        mvSetText(QString::number(number));
    else
        mvFormat(QStringLiteral("%") + (zeroPad ? QStringLiteral("0") : QString()) + QString::number(width)
                     + QStringLiteral("d"),
                 number);
}

StrComp::StrComp(const QString &text, int width)
{
    // A text already as long as the width is kept whole, not cut.
    mvSetText(width > 0 && text.size() < width ? QString(width - text.size(), QLatin1Char(' ')) + text : text);
}

StrComp::~StrComp() = default;
