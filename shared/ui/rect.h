#pragma once
// A rectangle of the widget layouts: integer edges with the right and bottom
// edges exclusive, as the layout arithmetic of the widgets counts them
// (QRect's right() and bottom() are inclusive, so conversions go through
// toQRect / fromQRect).

#include <QRect>

namespace hs {

struct Rect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr Rect() = default;
    constexpr Rect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}

    static constexpr Rect fromSize(int x, int y, int width, int height) { return Rect(x, y, x + width, y + height); }
    static Rect fromQRect(const QRect &r) { return Rect(r.x(), r.y(), r.x() + r.width(), r.y() + r.height()); }
    QRect toQRect() const { return QRect(left, top, right - left, bottom - top); }

    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    // Nothing inside: right not beyond left or bottom not below top.
    constexpr bool isEmpty() const { return right <= left || bottom <= top; }
    constexpr bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    constexpr Rect translated(int dx, int dy) const { return Rect(left + dx, top + dy, right + dx, bottom + dy); }

    friend constexpr bool operator==(const Rect &, const Rect &) = default;
};

} // namespace hs
