#pragma once
// The resources of the icon library and the pixel size of each image use.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace glyphery {

// The canonical (upper-case) name of a PNG resource, empty when the library
// has no resource of that name. Names are compared without regard to case.
QString pngResourceName(const QString &name);
// The picture name of a numbered icon or PNG image ("PNG_SEARCH", or
// "IDI_147" for an icon that has only a number); empty when none.
QString numberedResourceName(std::int32_t id);

QStringList allPngNames();
QList<std::int32_t> allNumberedIds();

// Banner bitmaps of the about box (by small-icon width) and the product bitmaps.
bool isBannerBitmap(std::int32_t id);
bool isProductBitmap(std::int32_t id);
// The wizard band's background (249) and title (235) pictures: bitmaps as
// large as a band, asked for through the icon call.
bool isWizardBandBitmap(std::int32_t id);

// Pixel size of an image use as the DPI helper gives it; 0 for a use that
// has no fixed size.
int pixelSizeForUse(unsigned imageUse);

} // namespace glyphery
