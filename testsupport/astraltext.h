#pragma once
// Texts for the limits of boxes that count characters.
#include <QString>

namespace hs::test {

// `count` characters outside the Basic Multilingual Plane (an emoji and a
// CJK ideograph in turn), two UTF-16 code units each.
inline QString astral(int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += i % 2 ? QStringLiteral("\U00020000") : QStringLiteral("\U0001F600");
    return out;
}

} // namespace hs::test
