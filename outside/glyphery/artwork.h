#pragma once
// The library's own pictures, drawn at load time: each resource name gives a
// shape and a colour, so every picture is distinct and recognisable; no picture
// carries letters.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

class QPainter;

namespace glyphery {

// A square ARGB32 picture of `size` pixels for a resource name (a PNG name or
// "IDI_<number>"). A null image for a size below 1 or above 1024.
QImage drawPicture(const QString &name, int size);
// Paints that picture on `p` in the square (0, 0, size, size).
void paintPicture(QPainter &p, const QString &name, int size);
// The picture from the icon theme (see themenames.h), `size` pixels square
// and centred; a null image when it has no theme icon or no theme answers.
QImage themePicture(const QString &name, int size);
// A banner (about header), product or wizard band bitmap by number.
QImage drawBitmap(std::int32_t id);
// The bytes of a short WAV click.
QByteArray clickSound();

} // namespace glyphery
