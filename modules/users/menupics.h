#pragma once
// Pictures on menu items: the red plus sign that marks an item as checked
// (one picture for the process, made on first use at the style's check-mark
// size), an icon as the picture of an item, and finding an icon of the
// shared icon manager by id.

#include "shared/ui/iconhandle.h"
#include "shared/ui/wficonid.h"

#include <QColor>
#include <QImage>
#include <QPixmap>

class QIcon;
class QMenu;

namespace peoplex {

// The plus picture of n x n pixels: the menu colour with a red (255, 0, 0)
// plus sign. Pixel (row i, column j) is red when 0 < i < n - 1 and
// 0 < j < n - 1 and (n/2 - n/5 < j < n/2 + n/5 or n/2 - n/5 < i < n/2 + n/5),
// in integer division.
QImage goMakePlusImage(int n, const QColor &menuColour);
// The plus picture of the process (made on first use at the style's
// check-mark size; the same picture afterwards).
QPixmap ghGetBlankMenuBitmap();
// Gives the item of that command id (the number its action carries in
// data()) the plus picture; false when the menu has no such item.
bool gbSetMenuItemBlankBitmap(QMenu *menu, int commandId);
// Gives the item a picture made from the icon at size x size; false without
// icon or item.
bool gbSetMenuItemIcon(QMenu *menu, int commandId, const QIcon &icon, int size);
// The icon the shared icon manager holds for the id; null when none.
hs::IconHandle gpoFindIcon(WfIconID id);

} // namespace peoplex
