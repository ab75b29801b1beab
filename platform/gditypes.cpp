/*
 * Converts a font record to and from a fixed 92-byte little-endian image, field by field, so the
 * result does not depend on the byte order of the host. Both directions use the same offsets: five
 * 32-bit values at 0 to 19, eight single bytes at 20 to 27, then 32 UTF-16 units at 28 to 91. An
 * offset changed in one function must change in the other.
 */
#include "platform/gditypes.h"

namespace hs {

namespace {

void put32(unsigned char *p, std::int32_t v)
{
    // Shifting the unsigned value keeps negative numbers exact: -12 is 0xFFFFFFF4 and is stored as
    // F4 FF FF FF.
    const auto u = std::uint32_t(v);
    p[0] = std::uint8_t(u);
    p[1] = std::uint8_t(u >> 8);
    p[2] = std::uint8_t(u >> 16);
    p[3] = std::uint8_t(u >> 24);
}

std::int32_t get32(const unsigned char *p)
{
    return std::int32_t(std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
                        | (std::uint32_t(p[3]) << 24));
}

} // namespace

void logFontToBytes(const LOGFONTW &font, unsigned char out[92])
{
    put32(out, font.lfHeight);
    put32(out + 4, font.lfWidth);
    put32(out + 8, font.lfEscapement);
    put32(out + 12, font.lfOrientation);
    put32(out + 16, font.lfWeight);
    out[20] = font.lfItalic;
    out[21] = font.lfUnderline;
    out[22] = font.lfStrikeOut;
    out[23] = font.lfCharSet;
    out[24] = font.lfOutPrecision;
    out[25] = font.lfClipPrecision;
    out[26] = font.lfQuality;
    out[27] = font.lfPitchAndFamily;
    // The whole array is written, including units after a terminating zero.
    for (int i = 0; i < LF_FACESIZE; ++i) {
        out[28 + 2 * i] = std::uint8_t(font.lfFaceName[i]);
        out[29 + 2 * i] = std::uint8_t(font.lfFaceName[i] >> 8);
    }
}

LOGFONTW logFontFromBytes(const unsigned char *bytes)
{
    LOGFONTW font;
    font.lfHeight = get32(bytes);
    font.lfWidth = get32(bytes + 4);
    font.lfEscapement = get32(bytes + 8);
    font.lfOrientation = get32(bytes + 12);
    font.lfWeight = get32(bytes + 16);
    font.lfItalic = bytes[20];
    font.lfUnderline = bytes[21];
    font.lfStrikeOut = bytes[22];
    font.lfCharSet = bytes[23];
    font.lfOutPrecision = bytes[24];
    font.lfClipPrecision = bytes[25];
    font.lfQuality = bytes[26];
    font.lfPitchAndFamily = bytes[27];
    for (int i = 0; i < LF_FACESIZE; ++i)
        font.lfFaceName[i] = char16_t(bytes[28 + 2 * i] | (bytes[29 + 2 * i] << 8));
    return font;
}

} // namespace hs
