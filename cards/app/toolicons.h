#pragma once
// The pictures of the card editor's toolbar buttons and menu items. The
// standard file and edit commands take the desktop's icon theme when it has
// the icon; every other command, and every command on a desktop without a
// theme, gets a picture drawn here (16 by 16 units, scaled to the size
// asked for).

#include <QIcon>

class QPainter;

// The picture of a command id; a null icon for an id without one.
QIcon goCommandIcon(int commandId);
// The drawn picture of a command, on a 16 by 16 unit grid; false (nothing
// drawn) for an id without one.
bool gbPaintCommandPicture(QPainter &painter, int commandId);
