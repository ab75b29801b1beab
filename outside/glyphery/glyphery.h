#pragma once
// The icon library's exported functions (C linkage), as the loaders of the
// tools bind them by name at run time. The library holds every picture of the
// tools: icons by numeric id, PNG images by id (400 to 950) or by resource
// name, a few banner bitmaps and a click sound.
//
// Ownership: every non-null result is a new object allocated with `new`; it
// belongs to the caller, who deletes it (the loaders in shared/ui take it
// over at once). Null means that the library has no such resource, or that
// the arguments ask for nothing it can give (a zero-sized image).
//
// Image uses are those of the DPI helper: 3 small icon, 4 large icon, and so
// on; the library draws each picture at the pixel size of that use.

#include <cstdint>

class QImage;
class QByteArray;

extern "C" {

// An icon resource by numeric id (any id the library holds, in practice ids
// outside 400..950). type 1 asks for an icon, anything else for a bitmap;
// width and height 0 mean the library's default size (the small icon size).
using GhLoadWfIconImplFn = QImage *(*)(std::int32_t id, unsigned type, unsigned flags, unsigned width, int height);
// A PNG image by id, as a bitmap. a and b are reserved and passed as 0.
using GhLoadWfPNGImageImplFn = QImage *(*)(std::int32_t id, unsigned flags, unsigned a, unsigned b);
// A PNG image by id, as an icon of the library's default size.
using GhLoadWfPNGImageIconImplFn = QImage *(*)(std::int32_t id, unsigned flags, unsigned a, unsigned b);
// A PNG image by resource name (compared without regard to case; a
// zero-terminated UTF-16 text) as an icon of the pixel size of an image use.
using GhLoadWFPngImageIconAsPerDPIFn = QImage *(*)(const char16_t *name, unsigned imageUse);
// The same, as a bitmap.
using GhLoadWFPNGImageAsPerDPIFn = QImage *(*)(const char16_t *name, unsigned imageUse);
// A bitmap resource by number (banner and product bitmaps).
using GlyLoadBitmapResourceFn = QImage *(*)(std::int32_t id);
// A sound resource by number, as the bytes of a WAV file.
using GlyLoadSoundResourceFn = QByteArray *(*)(std::int32_t id);

} // extern "C"

// The export names, for binding.
namespace glyphery {
constexpr const char *kLoadWfIconImpl = "ghLoadWfIconImpl";
constexpr const char *kLoadWfPNGImageImpl = "ghLoadWfPNGImageImpl";
constexpr const char *kLoadWfPNGImageIconImpl = "ghLoadWfPNGImageIconImpl";
constexpr const char *kLoadWFPngImageIconAsPerDPI = "ghLoadWFPngImageIconAsPerDPI";
constexpr const char *kLoadWFPNGImageAsPerDPI = "ghLoadWFPNGImageAsPerDPI";
constexpr const char *kLoadBitmapResource = "glyLoadBitmapResource";
constexpr const char *kLoadSoundResource = "glyLoadSoundResource";
} // namespace glyphery
