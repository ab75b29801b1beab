#pragma once
// The loaders of the icon library. Each binds its export of the library by
// name on first use and keeps it for the life of the process. The library is
// "Glyphery.dll" (Glyphery.so here) in the folder named by the value
// "Location" of the machine product key; when that value is missing the
// program folder is used, which is where the build puts the library.
//
// Every result is a new picture that belongs to the caller (an IconHandle
// value); a null handle means that there is no such icon or no library, and
// callers then show nothing or fall back to another icon.

#include "shared/ui/iconhandle.h"
#include "shared/ui/wficonid.h"

#include <QByteArray>
#include <QString>

// An icon by id: ids 400..950 through the PNG exports (type 1 as an icon,
// other types as an image), other ids through the icon-resource export.
// Callers pass type 1, flags 0x8000 and 0 x 0 (default size) or 16 x 16.
hs::IconHandle ghLoadWfIcon(WfIconID id, unsigned type, unsigned flags, unsigned width, int height);
// A PNG image by id as an icon of the library's default size.
hs::IconHandle ghLoadWfPNGImageIcon(WfIconID id, unsigned flags, unsigned a, unsigned b);
// A PNG image by resource name as an icon of the pixel size of an image use
// (3 small, 4 large: CDPIHelper::getDesiredBitmapImageSz of that use).
hs::IconHandle ghLoadWfPngIconAsPerDPI(const QString &resourceName, unsigned imageUse);
// The same picture as a bitmap.
hs::IconHandle ghLoadWfPngImageAsPerDPI(const QString &resourceName, unsigned imageUse);
// A bitmap resource of the library by number (about-box banners, product bitmap).
hs::IconHandle ghLoadWfBitmapResource(int id);
// A sound resource of the library by number, as WAV bytes (empty when none).
QByteArray ghLoadWfSoundResource(int id);

// The library's path: "Location" of the machine product key (at most 260
// characters) with a trailing separator, else the program folder, then
// "Glyphery.dll".
QString goGetGlypheryDllPath();

namespace hs::ui {
// Forgets every bound export and unloads the library, so that the next call
// binds again (for tests that move the library).
void resetIconLibraryBindings();
} // namespace hs::ui
