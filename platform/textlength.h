#pragma once
// Lengths of texts as a person counts them. A QString counts UTF-16 code
// units, so a character outside the Basic Multilingual Plane (an emoji, many
// CJK ideographs) counts twice there; the limits of names and texts that the
// program states "in characters" count each such character once.

#include <QString>

namespace hs {

// The number of characters (Unicode code points) of a text: a surrogate pair
// is one character, a lone surrogate one too.
inline qsizetype characterCount(const QString &text)
{
    qsizetype count = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i, ++count) {
        if (text.at(i).isHighSurrogate() && i + 1 < size && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return count;
}

// The first `characters` characters of a text, a surrogate pair never split.
inline QString leftCharacters(const QString &text, qsizetype characters)
{
    qsizetype units = 0;
    const qsizetype size = text.size();
    for (qsizetype n = 0; n < characters && units < size; ++n) {
        if (text.at(units).isHighSurrogate() && units + 1 < size && text.at(units + 1).isLowSurrogate())
            ++units;
        ++units;
    }
    return text.left(units);
}

} // namespace hs
