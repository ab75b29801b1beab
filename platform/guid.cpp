/*
 * Creates, serialises, prints, parses and hashes 16-byte identifiers. Two byte orders meet here:
 * the binary form stores Data1 to Data3 least significant byte first, while the text form gives
 * them most significant first, so parsePlain assembles its fields itself instead of calling
 * fromBytes. The QByteArray overloads wrap the raw-pointer ones, and both parse and parseBraced
 * end in parsePlain.
 */
#include "platform/guid.h"

#include <QByteArray>
#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <openssl/rand.h>

#include <cstring>
#include <random>

void hs::detail::badGuidLiteral() { qFatal("Malformed GUID literal"); }

Guid Guid::create()
{
    std::uint8_t bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // The secure generator failed (no entropy source): fall back to the
        // system's random device rather than hand out a predictable value.
        std::random_device rd;
        for (auto &b : bytes)
            b = std::uint8_t(rd());
    }
    // The random bytes are decoded first so that the version can be set on Data3 as a number; in
    // this byte order its top four bits lie in bytes[7], not bytes[6].
    Guid g = fromBytes(bytes);
    g.Data3 = std::uint16_t((g.Data3 & 0x0FFFu) | 0x4000u); // version 4
    g.Data4[0] = std::uint8_t((g.Data4[0] & 0x3Fu) | 0x80u); // RFC 4122 variant
    return g;
}

bool Guid::isNull() const { return *this == Guid {}; }

void Guid::toBytes(std::uint8_t out[16]) const
{
    // A Data1 of 0x01020304 is stored as 04 03 02 01.
    out[0] = std::uint8_t(Data1);
    out[1] = std::uint8_t(Data1 >> 8);
    out[2] = std::uint8_t(Data1 >> 16);
    out[3] = std::uint8_t(Data1 >> 24);
    out[4] = std::uint8_t(Data2);
    out[5] = std::uint8_t(Data2 >> 8);
    out[6] = std::uint8_t(Data3);
    out[7] = std::uint8_t(Data3 >> 8);
    std::memcpy(out + 8, Data4.data(), 8);
}

QByteArray Guid::toBytes() const
{
    QByteArray out(16, '\0');
    toBytes(reinterpret_cast<std::uint8_t *>(out.data()));
    return out;
}

Guid Guid::fromBytes(const std::uint8_t in[16])
{
    Guid g;
    g.Data1 = std::uint32_t(in[0]) | (std::uint32_t(in[1]) << 8) | (std::uint32_t(in[2]) << 16)
        | (std::uint32_t(in[3]) << 24);
    g.Data2 = std::uint16_t(in[4] | (in[5] << 8));
    g.Data3 = std::uint16_t(in[6] | (in[7] << 8));
    std::memcpy(g.Data4.data(), in + 8, 8);
    return g;
}

std::optional<Guid> Guid::fromBytes(const QByteArray &bytes)
{
    // The raw overload reads 16 bytes without knowing the length, so the size must be checked
    // before calling it.
    if (bytes.size() != 16)
        return std::nullopt;
    return fromBytes(reinterpret_cast<const std::uint8_t *>(bytes.constData()));
}

QString Guid::toPlainString() const
{
    return QString::asprintf("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", unsigned(Data1), unsigned(Data2),
                             unsigned(Data3), Data4[0], Data4[1], Data4[2], Data4[3], Data4[4], Data4[5], Data4[6],
                             Data4[7]);
}

QString Guid::toString() const { return QLatin1Char('{') + toPlainString() + QLatin1Char('}'); }

namespace {

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    // Zero is a valid digit value, so a negative result marks a character that is not hexadecimal.
    return -1;
}

} // namespace

std::optional<Guid> Guid::parsePlain(QStringView text)
{
    // 8-4-4-4-12: 36 characters, dashes at 8, 13, 18 and 23.
    if (text.size() != 36)
        return std::nullopt;
    // 36 characters less the four dashes leave exactly 32 digits, so n stays within the array.
    std::uint8_t nibbles[32];
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dashPlace = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dashPlace) {
            if (text[i] != QLatin1Char('-'))
                return std::nullopt;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0)
            return std::nullopt;
        nibbles[n++] = std::uint8_t(v);
    }
    std::uint8_t b[16];
    // The first digit of each pair is the high half: 4 then F gives 0x4F.
    for (int i = 0; i < 16; ++i)
        b[i] = std::uint8_t((nibbles[2 * i] << 4) | nibbles[2 * i + 1]);
    // The text gives Data1..Data3 most significant first.
    Guid g;
    g.Data1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    g.Data2 = std::uint16_t((b[4] << 8) | b[5]);
    g.Data3 = std::uint16_t((b[6] << 8) | b[7]);
    std::memcpy(g.Data4.data(), b + 8, 8);
    return g;
}

std::optional<Guid> Guid::parseBraced(QStringView text)
{
    // The size test comes first, so front and back are not called on an empty view.
    if (text.size() != 38 || text.front() != QLatin1Char('{') || text.back() != QLatin1Char('}'))
        return std::nullopt;
    return parsePlain(text.mid(1, 36));
}

std::optional<Guid> Guid::parse(QStringView text)
{
    // The first character alone picks the parser: a text with an opening brace but no closing one
    // is refused, not retried as plain.
    if (!text.isEmpty() && text.front() == QLatin1Char('{'))
        return parseBraced(text);
    return parsePlain(text);
}

size_t qHash(const Guid &guid, size_t seed) noexcept
{
    // Equal identifiers give equal bytes, so the hash agrees with operator==.
    std::uint8_t b[16];
    guid.toBytes(b);
    return qHashBits(b, sizeof b, seed);
}
