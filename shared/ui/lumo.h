#pragma once
// The window-less widgets: light drawing objects that a host window paints
// with a QPainter and hit-tests itself. Every widget is a Lumo::UIObject; a
// click is delivered to a Lumo::Callback. Text and Icon are the two content
// widgets that buttons, bars, menus and start pages are built from.
//
// Visual states passed to mvDraw: 0 normal, 1 hover, 2 pressed, 3 disabled.
// Coordinates are the owner's; mvDraw moves the widget by (dx, dy).

#include "platform/refobj.h"
#include "shared/ui/iconhandle.h"
#include "shared/ui/rect.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>

class QPainter;
class QWidget;

namespace Lumo {

class Callback;

// Sizes a font by a logical font height: a positive height is the cell
// height (ascent plus descent), a negative one the character height.
void setLogicalFontHeight(QFont &font, int height);

// A click of a plain callback reaches its window as a posted command event
// carrying the command id (the first parameter) and 0 (the second).
class CommandEvent : public QEvent
{
public:
    CommandEvent(int commandId, std::intptr_t lParam);
    static QEvent::Type eventType();
    int commandId() const { return m_commandId; }
    std::intptr_t lParam() const { return m_lParam; }

private:
    int m_commandId;
    std::intptr_t m_lParam;
};

// Visual states of mvDraw and answers of miHitTest.
enum State : int { StateNormal = 0, StateHover = 1, StatePressed = 2, StateDisabled = 3 };

class UIObject : public RefObj
{
public:
    UIObject() = default;
    ~UIObject() override;

    virtual void mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved) = 0;
    // 0 when the point is not on the widget, 1 hover, 2 pressed (with the
    // pressed flag), 3 for a widget that is switched off.
    virtual int miHitTest(int x, int y, bool pressed);
    virtual hs::Rect mvGetRect() const = 0;
    virtual void mvSetRect(const hs::Rect &rect);
    virtual RefPtr<Callback> moGetCallback() const;
    virtual bool mbIsText() const;
    // Places the vertical centre at y; answers half the height where a widget uses it.
    virtual int miCenterOn(int y);
    virtual void mvSetLeft(int x);
    // Describes the widget for tooltips and overflow menus; leaves what it
    // does not know unchanged (any pointer may be null).
    virtual void mvGetTipParts(QString *text, hs::IconHandle *icon, int *iconId, QString *iconName) const;
    virtual int miAdjust(int v);
    // The own tooltip text, else the described text without trailing dots
    // (unless it starts with "¤"); ampersands removed in both cases.
    virtual void moGetTooltip(QString &text) const;
    virtual bool mbClickOnPress() const;
    virtual bool mbIsClickable() const;
    // Repaints the widget's rectangle in the window.
    virtual void mvInvalidate(QWidget *window);
    // Base ignores the child.
    virtual void mvAddChild(UIObject *child);

    void mvSetTooltipText(const QString &text) { m_tooltip = text; }
    const QString &tooltipText() const { return m_tooltip; }
    int ownerValue() const { return m_ownerValue; }
    void setOwnerValue(int value) { m_ownerValue = value; }

    // True when the widget has no callback or a visible one.
    bool isShown() const;

protected:
    QString m_tooltip;
    int m_ownerValue = 0;
};

class Callback : public RefObj
{
public:
    explicit Callback(int commandId = 0) : m_commandId(commandId) {}
    ~Callback() override;

    // Counts the click and posts a command event with the command id to the window.
    virtual void mvOnClick(UIObject *source, int x, int y, QWidget *window, int a, int b);
    virtual bool mbIsMenu() const { return false; }
    virtual bool mbQueryFlag() const { return false; }
    virtual bool mbIsDisabled() const { return m_disabled; }
    virtual void mvNotify() {}
    virtual bool mbIsVisible() const { return m_visible; }

    void setDisabled(bool disabled) { m_disabled = disabled; }
    void setVisible(bool visible) { m_visible = visible; }
    int commandId() const { return m_commandId; }
    int clickCount() const { return m_clicks; }
    int imageUse() const { return m_imageUse; }
    void setImageUse(int use) { m_imageUse = use; }

protected:
    bool m_disabled = false;
    bool m_visible = true;
    int m_clicks = 0;
    int m_commandId = 0;
    int m_imageUse = 3;
};

// A text; a link when it has a callback.
class Text : public UIObject
{
public:
    // height 0: the 9-point default; alignment 0 near, 1 centre, 2 far.
    Text(const QString &text, QRgb normal, Callback *callback, QRgb hover, QRgb disabled, int x, int y, int height,
         int weight, int extraWidth, int alignment, bool underlineOnHover, const QString &face);
    ~Text() override;

    void mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved) override;
    int miHitTest(int x, int y, bool pressed) override;
    hs::Rect mvGetRect() const override;
    void mvSetRect(const hs::Rect &rect) override;
    RefPtr<Callback> moGetCallback() const override { return m_callback; }
    bool mbIsText() const override { return true; }
    int miCenterOn(int y) override;
    void mvSetLeft(int x) override;
    void mvGetTipParts(QString *text, hs::IconHandle *icon, int *iconId, QString *iconName) const override;
    bool mbIsClickable() const override { return !m_callback.isNull(); }

    // The string as mvDraw draws it at offset dx with that right limit: cut
    // with an ellipsis when the rectangle reaches beyond the limit or is
    // narrower than the text.
    QString moDrawnText(int dx, int rightLimit) const;
    // The colour of a state (a text without callback always uses the normal one).
    QRgb colourOf(int state) const;

    const QString &text() const { return m_text; }
    const QRectF &layoutRect() const { return m_rect; }
    const QFont &font() const { return m_font; }

private:
    QString m_text;
    QRectF m_rect;
    QRgb m_normal;
    QRgb m_hover;
    QRgb m_disabled;
    QFont m_font;
    QFont m_underlined;
    bool m_hasUnderlined = false;
    RefPtr<Callback> m_callback;
    int m_alignment = 0;
    int m_logicalHeight = 0;
};

// An icon picture.
class Icon : public UIObject
{
public:
    // A null icon with fixAlpha set is looked up by id or PNG name (from the
    // process-wide icon manager); width/height 0 take the picture's size.
    Icon(const hs::IconHandle &icon, int width, int height, bool fixAlpha, int x, int y, bool reflection, int iconId,
         const QString &iconName, int imageUse, int ownerValue);
    ~Icon() override;

    void mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved) override;
    hs::Rect mvGetRect() const override { return hs::Rect::fromSize(m_x, m_y, m_width, m_height); }
    int miCenterOn(int y) override;
    void mvSetLeft(int x) override { m_x = x; }
    void mvGetTipParts(QString *text, hs::IconHandle *icon, int *iconId, QString *iconName) const override;
    bool mbIsClickable() const override { return false; }

    bool hasPicture() const { return !m_image.isNull(); }
    const hs::IconHandle &handle() const { return m_handle; }
    // The picture as drawn in the normal and the disabled state (made on first need).
    const QImage &normalImage() const { return m_image; }
    const QImage &greyedImage();

    // Grey copy of a picture: g = (R+G+B)/3, at least 90 when below 100, alpha halved.
    static QImage greyed(const QImage &image);
    // The upper half of the vertically flipped picture with alpha fading from 0.6 by 0.1 per row.
    static QImage reflection(const QImage &image);

private:
    int m_x;
    int m_y;
    int m_width;
    int m_height;
    hs::IconHandle m_handle;
    QImage m_image;
    QImage m_grey;
    QImage m_reflection;
    QImage m_greyReflection;
    bool m_reflect;
    int m_iconId;
    QString m_iconName;
};

} // namespace Lumo
