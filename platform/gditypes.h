#pragma once
// The two drawing records that travel in stored cards, clipboard payloads and
// registry values with their Windows layout: the font record LOGFONTW
// (exactly 92 bytes, little-endian, face name in UTF-16) and the colour
// COLORREF (0x00BBGGRR).

#include <cstdint>

using COLORREF = std::uint32_t;

constexpr COLORREF RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}
constexpr std::uint8_t GetRValue(COLORREF c) { return std::uint8_t(c & 0xFF); }
constexpr std::uint8_t GetGValue(COLORREF c) { return std::uint8_t((c >> 8) & 0xFF); }
constexpr std::uint8_t GetBValue(COLORREF c) { return std::uint8_t((c >> 16) & 0xFF); }

constexpr int LF_FACESIZE = 32;

struct LOGFONTW
{
    std::int32_t lfHeight = 0;
    std::int32_t lfWidth = 0;
    std::int32_t lfEscapement = 0;
    std::int32_t lfOrientation = 0;
    std::int32_t lfWeight = 0;
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    char16_t lfFaceName[LF_FACESIZE] = {};

    bool operator==(const LOGFONTW &o) const = default;
};
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW keeps its stored size");

namespace hs {

// The record as its 92 stored bytes (little-endian) and back. `bytes` of
// fromBytes must hold at least 92 bytes.
void logFontToBytes(const LOGFONTW &font, unsigned char out[92]);
LOGFONTW logFontFromBytes(const unsigned char *bytes);

} // namespace hs
