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
    std::array<std::uint8_t, 8> Data4{};

    // A new random (version 4) identifier from the system's secure generator.
    static Guid create();

    // The all-zero identifier (GUID_NULL).
    static constexpr Guid null() { return Guid{}; }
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

using GUID = Guid;
using IID = Guid;
using CLSID = Guid;
using REFGUID = const Guid &;
using REFIID = const Guid &;
using REFCLSID = const Guid &;

size_t qHash(const Guid &guid, size_t seed = 0) noexcept;

template<>
struct std::hash<Guid>
{
    size_t operator()(const Guid &g) const noexcept { return qHash(g); }
};
