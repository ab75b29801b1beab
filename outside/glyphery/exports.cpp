// The exported functions of the icon library (see glyphery.h for the
// contract). Each call draws a new picture; the caller owns the result.
#include "outside/glyphery/artwork.h"
#include "outside/glyphery/catalogue.h"
#include "outside/glyphery/glyphery.h"

#include <QByteArray>
#include <QImage>

#define GLYPHERY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Longest resource name the library reads from a caller's text.
constexpr int kMaxNameLength = 260;

QString nameFromCaller(const char16_t *name)
{
    if (!name)
        return QString();
    int length = 0;
    while (length <= kMaxNameLength && name[length] != 0)
        ++length;
    if (length > kMaxNameLength)
        return QString();
    return QString::fromUtf16(name, length);
}

QImage *newPicture(const QString &resource, int size)
{
    if (resource.isEmpty())
        return nullptr;
    QImage image = glyphery::themePicture(resource, size);
    if (image.isNull())
        image = glyphery::drawPicture(resource, size);
    return image.isNull() ? nullptr : new QImage(std::move(image));
}

// The library's default size: the small icon size.
int defaultSize() { return glyphery::pixelSizeForUse(3); }

QString pngIdResource(std::int32_t id)
{
    return id >= 400 && id <= 950 ? glyphery::numberedResourceName(id) : QString();
}

} // namespace

GLYPHERY_EXPORT QImage *ghLoadWfIconImpl(std::int32_t id, unsigned type, unsigned flags, unsigned width, int height)
{
    Q_UNUSED(type);
    Q_UNUSED(flags);
    if (id >= 400 && id <= 950)
        return nullptr; // PNG images are served by the PNG exports only
    if (glyphery::isWizardBandBitmap(id)) {
        QImage image = glyphery::drawBitmap(id);
        return image.isNull() ? nullptr : new QImage(std::move(image));
    }
    if (width > 1024 || height < 0 || height > 1024)
        return nullptr;
    // Pictures are square; a width or height of 0 takes the other one, both 0 the default size.
    int size = int(width != 0 ? width : unsigned(height));
    if (size == 0)
        size = defaultSize();
    return newPicture(glyphery::numberedResourceName(id), size);
}

GLYPHERY_EXPORT QImage *ghLoadWfPNGImageImpl(std::int32_t id, unsigned flags, unsigned a, unsigned b)
{
    Q_UNUSED(flags);
    Q_UNUSED(a);
    Q_UNUSED(b);
    return newPicture(pngIdResource(id), defaultSize());
}

GLYPHERY_EXPORT QImage *ghLoadWfPNGImageIconImpl(std::int32_t id, unsigned flags, unsigned a, unsigned b)
{
    Q_UNUSED(flags);
    Q_UNUSED(a);
    Q_UNUSED(b);
    return newPicture(pngIdResource(id), defaultSize());
}

GLYPHERY_EXPORT QImage *ghLoadWFPngImageIconAsPerDPI(const char16_t *name, unsigned imageUse)
{
    return newPicture(glyphery::pngResourceName(nameFromCaller(name)), glyphery::pixelSizeForUse(imageUse));
}

GLYPHERY_EXPORT QImage *ghLoadWFPNGImageAsPerDPI(const char16_t *name, unsigned imageUse)
{
    return newPicture(glyphery::pngResourceName(nameFromCaller(name)), glyphery::pixelSizeForUse(imageUse));
}

GLYPHERY_EXPORT QImage *glyLoadBitmapResource(std::int32_t id)
{
    QImage image = glyphery::drawBitmap(id);
    return image.isNull() ? nullptr : new QImage(std::move(image));
}

GLYPHERY_EXPORT QByteArray *glyLoadSoundResource(std::int32_t id)
{
    return id == 251 ? new QByteArray(glyphery::clickSound()) : nullptr;
}
