/*
 * Draws small pictures and puts them on menu items, which are found by the command id in their
 * data. The plus picture is drawn once and shared, while an icon picture is painted anew for each
 * call. Both setters return false and leave the menu unchanged when the item or the picture is
 * lacking.
 */
#include "modules/users/menupics.h"

#include "shared/ui/iconcache.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QStyle>

namespace peoplex {

namespace {

QAction *actionOf(QMenu *menu, int commandId)
{
    if (!menu)
        return nullptr;
    for (QAction *action : menu->actions()) {
        // An action without data would convert to 0 and so match command 0, hence the validity
        // test. Submenus are not searched.
        if (action->data().isValid() && action->data().toInt() == commandId)
            return action;
    }
    return nullptr;
}

} // namespace

QImage goMakePlusImage(int n, const QColor &menuColour)
{
    if (n <= 0)
        return QImage();
    QImage image(n, n, QImage::Format_RGB32);
    image.fill(menuColour);
    // For n = 13 the bounds are 4 and 8, both excluded, so the bars cover pixels 5 to 7. Below n =
    // 5 they coincide and nothing turns red.
    const int low = n / 2 - n / 5;
    const int high = n / 2 + n / 5;
    for (int i = 1; i < n - 1; ++i) {
        for (int j = 1; j < n - 1; ++j) {
            if ((low < j && j < high) || (low < i && i < high))
                image.setPixel(j, i, qRgb(255, 0, 0));
        }
    }
    return image;
}

QPixmap ghGetBlankMenuBitmap()
{
    // One picture for the process, kept until it ends.
    static const QPixmap plus = [] {
        const int n = QApplication::style()->pixelMetric(QStyle::PM_IndicatorWidth);
        return QPixmap::fromImage(goMakePlusImage(n, QApplication::palette().color(QPalette::Window)));
    }();
    return plus;
}

bool gbSetMenuItemBlankBitmap(QMenu *menu, int commandId)
{
    QAction *action = actionOf(menu, commandId);
    const QPixmap plus = ghGetBlankMenuBitmap();
    if (!action || plus.isNull())
        return false;
    action->setIcon(QIcon(plus));
    return true;
}

bool gbSetMenuItemIcon(QMenu *menu, int commandId, const QIcon &icon, int size)
{
    if (icon.isNull() || size <= 0)
        return false;
    QAction *action = actionOf(menu, commandId);
    if (!action)
        return false;
    QPixmap picture(size, size);
    // A new pixmap has undefined content; the white shows through where the icon is transparent.
    picture.fill(Qt::white);
    QPainter painter(&picture);
    icon.paint(&painter, QRect(0, 0, size, size));
    painter.end();
    action->setIcon(QIcon(picture));
    return true;
}

hs::IconHandle gpoFindIcon(WfIconID id) { return IconsManager::spoGetInstance()->mhGetCachedIcon(id); }

} // namespace peoplex
