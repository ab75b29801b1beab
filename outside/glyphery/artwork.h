#pragma once
// The library's own pictures, drawn at load time: each resource name gives a
// shape, a colour and a letter, so every picture is distinct and recognisable.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>

namespace glyphery {

// A square ARGB32 picture of `size` pixels for a resource name (a PNG name or
// "IDI_<number>"). A null image for a size below 1 or above 1024.
QImage drawPicture(const QString &name, int size);
// The picture from the icon theme (see themenames.h), `size` pixels square
// and centred; a null image when it has no theme icon or no theme answers.
QImage themePicture(const QString &name, int size);
// A banner (about header) or product bitmap by number.
QImage drawBitmap(std::int32_t id);
// The bytes of a short WAV click.
QByteArray clickSound();

} // namespace glyphery
