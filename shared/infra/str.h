#pragma once
// A plain text holder with the replacements the message code needs, and
// StrComp, a text value made from a number or a padded text for such
// messages. A narrow (Windows-1252) copy is made on request and dropped by
// every change.

#include "platform/text.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class Str
{
public:
    Str() = default;
    Str(const QString &text) : m_text(text) {}
    // At most `maxChars` characters of `text` (all when maxChars is negative).
    Str(QStringView text, qsizetype maxChars);
    // A field of exactly `width` (1 to 4) decimal digits starting at `pos`
    // in `text`; `pos` then moves past it. Throws ComError(E_FAIL), `pos`
    // unchanged, when fewer characters remain or one is not a digit.
    Str(QStringView text, qsizetype &pos, int width);
    virtual ~Str();
    Str(const Str &) = default;
    Str &operator=(const Str &) = default;

    const QString &text() const { return m_text; }
    void mvSetText(const QString &text);
    qsizetype length() const { return m_text.size(); }
    bool isEmpty() const { return m_text.isEmpty(); }

    // The Windows-1252 copy, zero-terminated, made on the first request;
    // valid until the text changes or the object goes.
    const char *mpcGetNarrow() const;

    // Replaces the text with printf-style formatting (hs::format rules).
    template <typename... Args> void mvFormat(const QString &format, const Args &...args)
    {
        mvSetText(hs::format(format, args...));
    }

    void mvAppend(const QString &text);
    void mvAppend(const Str &other) { mvAppend(other.m_text); }

    // The position of the first occurrence of `what` from `from` on; -1 when
    // there is none, `from` (0) for an empty text.
    int miFind(const QString &what, int from = 0) const;
    // Replaces every occurrence of `from` by `to`, left to right without
    // overlaps; the count. An empty `from` replaces nothing.
    int miReplace(const QString &from, const QString &to);
    // Replaces every occurrence of `from` by `to` while occurrences of
    // `keep` stay untouched: the text is cut at each `keep` (found left to
    // right) and only the pieces between are replaced, so `from` never
    // matches across or inside a kept occurrence. The count of replacements.
    int mvReplaceExcept(const QString &from, const QString &to, const QString &keep);
    int mvReplaceProtected(const QString &from, const QString &to, const QString &keep)
    {
        return mvReplaceExcept(from, to, keep);
    }
    // Puts `value` in place of every "%1"; a "%%" pair stays as it is and
    // does not start a "%1".
    void mvSubstituteFirstArg(const QString &value);

private:
    void changed();

    QString m_text;
    mutable QByteArray m_narrow;
    mutable bool m_narrowValid = false;
};

// A text value for messages.
class StrComp : public Str
{
public:
    // "%d" of the value (so a status code reads as a signed number); with a
    // positive width right-aligned in it, padded with zeros when asked.
    StrComp(std::uint32_t value, int width = 0, bool zeroPad = false);
    // The text, right-aligned in the width when the width is positive.
    StrComp(const QString &text, int width);
    ~StrComp() override;
};
