#pragma once
// Globally unique identifiers in the Windows layout: a 32-bit Data1, two
// 16-bit fields and eight bytes. On disk and on the wire the first three
// fields are stored little-endian, the eight bytes as they stand.
//
// Text forms: braced "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) and
// the plain form without braces. Parsing is strict: exact length, dashes in
// their places, hexadecimal digits only (either case).

#include <QtCore/qglobal.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

class QByteArray;
class QString;
class QStringView;

struct Guid
{
    std::uint32_t Data1 = 0;
    std::uint16_t Data2 = 0;
    std::uint16_t Data3 = 0;
    std::array<std::uint8_t, 8> Data4 {};

    // A new random (version 4) identifier from the system's secure generator.
    static Guid create();

    // An identifier written in the source as "{8-4-4-4-12}"; a malformed
    // literal fails to compile where the value is a constant expression.
    static constexpr Guid literal(const char (&text)[39]);

    // The all-zero identifier (GUID_NULL).
    static constexpr Guid null() { return Guid {}; }
    bool isNull() const;

    // The 16 bytes in the Windows order; fromBytes needs exactly 16 bytes.
    QByteArray toBytes() const;
    void toBytes(std::uint8_t out[16]) const;
    static std::optional<Guid> fromBytes(const QByteArray &bytes);
    static Guid fromBytes(const std::uint8_t in[16]);

    // "{8-4-4-4-12}" in upper case / the same without braces.
    QString toString() const;
    QString toPlainString() const;

    // Strict parsers: parseBraced needs the braces, parsePlain refuses them,
    // parse accepts either form.
    static std::optional<Guid> parseBraced(QStringView text);
    static std::optional<Guid> parsePlain(QStringView text);
    static std::optional<Guid> parse(QStringView text);

    friend bool operator==(const Guid &, const Guid &) = default;
    // Orders by Data1, Data2, Data3, then Data4 bytes.
    friend auto operator<=>(const Guid &, const Guid &) = default;
};

namespace hs::detail {
// Reached only for a malformed Guid::literal text: not usable in a constant
// expression (so the compiler rejects it there), aborts at run time.
[[noreturn]] void badGuidLiteral();

constexpr int guidHexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    badGuidLiteral();
}
} // namespace hs::detail

constexpr Guid Guid::literal(const char (&text)[39])
{
    if (text[0] != '{' || text[37] != '}' || text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-')
        hs::detail::badGuidLiteral();
    std::uint8_t b[16] {};
    int n = 0;
    for (int i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24)
            continue;
        const int v = hs::detail::guidHexDigit(text[i]);
        b[n / 2] = std::uint8_t(b[n / 2] | (n % 2 == 0 ? v << 4 : v));
        ++n;
    }
    Guid g;
    g.Data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    g.Data2 = std::uint16_t((b[4] << 8) | b[5]);
    g.Data3 = std::uint16_t((b[6] << 8) | b[7]);
    for (int i = 0; i < 8; ++i)
        g.Data4[size_t(i)] = b[8 + i];
    return g;
}

using GUID = Guid;
using IID = Guid;
using CLSID = Guid;
using REFGUID = const Guid &;
using REFIID = const Guid &;
using REFCLSID = const Guid &;

size_t qHash(const Guid &guid, size_t seed = 0) noexcept;

template <> struct std::hash<Guid>
{
    size_t operator()(const Guid &g) const noexcept { return qHash(g); }
};
