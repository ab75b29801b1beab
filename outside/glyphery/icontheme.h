#pragma once
// The icon theme of the process: the desktop's theme when it has one, else
// the first installed of Breeze, Tango and Adwaita, made the application's
// theme (with the freedesktop icon folders added to Qt's search path where
// the platform gave none). The icon library and the file-type icons of the
// toolkit both ask here, so they agree whichever comes first.

#include <QString>

namespace glyphery {

// The chosen theme's name; empty without a GUI application or an installed
// theme. Chosen once per process, on the GUI thread.
QString activeIconTheme();

} // namespace glyphery
