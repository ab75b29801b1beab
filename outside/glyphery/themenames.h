#pragma once
// Which icon of the desktop's icon theme shows each picture of the library.
// Names follow the freedesktop icon naming rules, so any complete theme
// (Breeze, Tango, Adwaita's older sets) answers them.

#include <QString>
#include <QStringList>

#include "outside/glyphery/icontheme.h"

namespace glyphery {

// The theme icon name for a picture name ("PNG_SEARCH", "IDI_147"); empty
// when the library draws that picture itself because no standard icon fits
// (the numbered state markers, product and workflow marks).
QString themeIconName(const QString &pictureName);

// True when the picture has an entry of its own: a theme name or the note
// that it is drawn. Every picture of the catalogue has one.
bool hasThemeEntry(const QString &pictureName);

} // namespace glyphery
