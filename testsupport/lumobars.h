#pragma once
// Driving a header bar or toolbar window as the user does: the items it
// shows after a paint, clicks at an item's place (move, press, release), and
// the ">>" overflow menu opened with a click and an entry chosen in it.

#include "shared/adminbase/lumobar.h"
#include "shared/adminbase/lumobarwindow.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

namespace hs::test {

// The text that names a bar item: a button's own text, else its content's.
inline QString barItemText(Lumo::UIObject *item)
{
    QString text;
    item->mvGetTipParts(&text, nullptr, nullptr, nullptr);
    return text;
}

// The items the bar shows once its window has painted, in screen order; the
// overflow button is listed as ">>".
inline QStringList shownBarItems(Lumo::BarWindow *window)
{
    window->grab(); // lays the bar out as a paint does
    QStringList out;
    for (const RefPtr<Lumo::UIObject> &item : window->bar()->shownObjects())
        out << (item.get() == window->bar()->overflowButton() ? QStringLiteral(">>") : barItemText(item.get()));
    return out;
}

// The shown item of that text (">>" for the overflow button); null when it is
// not shown.
inline Lumo::UIObject *shownBarItem(Lumo::BarWindow *window, const QString &text)
{
    window->grab();
    for (const RefPtr<Lumo::UIObject> &item : window->bar()->shownObjects()) {
        const bool overflow = item.get() == window->bar()->overflowButton();
        if (overflow ? text == QLatin1String(">>") : barItemText(item.get()) == text)
            return item.get();
    }
    return nullptr;
}

// Whether the picture of the shown button with that text is drawn in a
// grab of the bar (or of a window whose top left corner the bar shares):
// more than an eighth of the picture's pixels differ from the button's
// background. False when no such button is shown.
inline bool barPictureDrawn(Lumo::BarWindow *window, const QString &text, const QImage &shot)
{
    auto *button = static_cast<Lumo::Button *>(shownBarItem(window, text));
    if (!button)
        return false;
    // The picture sits in button coordinates; the button in the bar's.
    const hs::Rect at = button->mvGetRect();
    const hs::Rect picture =
        static_cast<Lumo::Pair *>(button->content())->first()->mvGetRect().translated(at.left, at.top);
    const QRgb background = shot.pixel(at.left + 1, at.top + 1);
    int drawn = 0;
    for (int y = picture.top; y < picture.bottom; ++y)
        for (int x = picture.left; x < picture.right; ++x)
            drawn += shot.pixel(x, y) != background ? 1 : 0;
    return drawn > picture.width() * picture.height() / 8;
}

// Whether a shown item takes clicks (a switched-off button answers 3).
inline bool barItemEnabled(Lumo::BarWindow *window, const QString &text)
{
    Lumo::UIObject *item = shownBarItem(window, text);
    if (!item)
        return false;
    const hs::Rect r = item->mvGetRect();
    return item->miHitTest(r.left + r.width() / 2, r.top + r.height() / 2, false) != Lumo::StateDisabled;
}

// Moves the mouse onto the point, presses and releases the left button there,
// and delivers the commands the click posted.
inline void clickBarAt(Lumo::BarWindow *window, const QPoint &at)
{
    QTest::mouseMove(window, at);
    QTest::mousePress(window, Qt::LeftButton, {}, at);
    QTest::mouseRelease(window, Qt::LeftButton, {}, at);
    QCoreApplication::sendPostedEvents();
}

// Clicks the middle of a shown item; false when the bar does not show it.
inline bool clickBarItem(Lumo::BarWindow *window, const QString &text)
{
    Lumo::UIObject *item = shownBarItem(window, text);
    if (!item)
        return false;
    const hs::Rect r = item->mvGetRect();
    clickBarAt(window, QPoint(r.left + r.width() / 2, r.top + r.height() / 2));
    return true;
}

// Runs the click that opens a menu and chooses the entry of that text in the
// menu that comes up (an empty text, or one the menu lacks, closes it without
// a choice). Answers the menu's entries as the user reads them ("-" for a
// separator, a greyed entry in brackets); empty when no menu opened.
inline QStringList chooseFromMenu(const std::function<bool()> &open, const QString &choose)
{
    QStringList entries;
    int attempts = 0;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu) {
            if (++attempts > 100)
                poll.stop();
            return;
        }
        poll.stop();
        QAction *chosen = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator()) {
                entries << QStringLiteral("-");
                continue;
            }
            entries << (action->isEnabled() ? action->text() : QLatin1Char('[') + action->text() + QLatin1Char(']'));
            if (!choose.isEmpty() && action->text() == choose)
                chosen = action;
        }
        if (chosen)
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
        else
            menu->close();
    });
    poll.start();
    if (!open())
        return {};
    poll.stop();
    QCoreApplication::sendPostedEvents();
    return entries;
}

// Opens the overflow menu with a click on ">>" and chooses the entry of that
// text, as chooseFromMenu.
inline QStringList chooseFromOverflow(Lumo::BarWindow *window, const QString &choose)
{
    return chooseFromMenu([&] { return clickBarItem(window, QStringLiteral(">>")); }, choose);
}

// Clicks the middle of the drop-down arrow of a shown button that carries a
// menu; false when the bar shows no such button or it has no arrow.
inline bool clickBarArrow(Lumo::BarWindow *window, const QString &text)
{
    auto *button = dynamic_cast<CLumoButtonEx *>(shownBarItem(window, text));
    if (!button || button->moArrowRect().isEmpty())
        return false;
    const hs::Rect r = button->moArrowRect();
    clickBarAt(window, QPoint(r.left + r.width() / 2, r.top + r.height() / 2));
    return true;
}

} // namespace hs::test
