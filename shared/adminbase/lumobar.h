#pragma once
// Header bars, toolbars and buttons: a window-less strip of widgets that a
// dialog or pane paints and feeds with mouse input. It lays its items out
// from the left and from the right, moves items that do not fit into an
// overflow menu behind a ">>" button, tracks hover and pressed states, fires
// the items' callbacks and supplies tooltip rectangles.
//
// Item coordinates are relative to the bar's top-left corner; the bar adds
// its own position (x, y in the host's client coordinates) when it paints,
// hit-tests or invalidates.

#include "platform/lst.h"
#include "shared/adminbase/lumomenu.h"
#include "shared/ui/lumo.h"

#include <QImage>

class QWidget;

namespace Lumo {

// 1 on the oldest supported systems (dark toolbar text), 2 otherwise; this
// platform always answers 2.
int giGetWinVersionKind();

class Button : public UIObject
{
public:
    // The content (an icon or a text) is placed in button coordinates; the
    // two unnamed arguments are accepted for the call's shape and not used.
    Button(UIObject *content, Callback *callback, const QString &text, int, int, int x, int y, bool sizeFlag,
           int ownerValue);
    ~Button() override;

    void mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved) override;
    int miHitTest(int x, int y, bool pressed) override;
    hs::Rect mvGetRect() const override;
    void mvSetRect(const hs::Rect &rect) override;
    RefPtr<Callback> moGetCallback() const override { return m_callback; }
    int miCenterOn(int y) override;
    void mvSetLeft(int x) override { m_x = x; }
    void mvGetTipParts(QString *text, hs::IconHandle *icon, int *iconId, QString *iconName) const override;
    virtual void mvSetContent(UIObject *content);

    void mvSetCallback(Callback *callback) { m_callback = callback; }
    UIObject *content() const { return m_content.get(); }
    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    RefPtr<UIObject> m_content;
    RefPtr<Callback> m_callback;
    QString m_text;
    int m_x;
    int m_y;
    int m_width = 0;
    int m_height = 0;
};

// Two widgets side by side (a picture beside its text, for example): the
// second always sits at the first one's right edge plus the gap.
class Pair : public UIObject
{
public:
    // The value is kept as the owner value; the pair uses neither it nor
    // the size flag.
    Pair(UIObject *first, UIObject *second, int gap, bool sizeFlag, int value);
    ~Pair() override;

    void mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved) override;
    int miHitTest(int x, int y, bool pressed) override;
    hs::Rect mvGetRect() const override;
    int miCenterOn(int y) override;
    void mvSetLeft(int x) override;
    void mvGetTipParts(QString *text, hs::IconHandle *icon, int *iconId, QString *iconName) const override;

    UIObject *first() const { return m_first.get(); }
    UIObject *second() const { return m_second.get(); }

private:
    RefPtr<UIObject> m_first;
    RefPtr<UIObject> m_second;
    int m_gap;
};

class HeaderBar : public UIObject
{
public:
    class HdrItem : public RefObj
    {
    public:
        HdrItem(UIObject *object, int spacing) : m_object(object), m_spacing(spacing) {}
        RefPtr<UIObject> m_object;
        int m_spacing;
    };

    struct Tooltip
    {
        hs::Rect rect; // host coordinates
        QString text;
    };

    HeaderBar(int x, int y, int width, int height, QRgb upper, QRgb lower, QRgb divider1, QRgb divider2,
              bool colourScheme);
    ~HeaderBar() override;

    void mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved) override;
    hs::Rect mvGetRect() const override { return hs::Rect::fromSize(m_x, m_y, m_width, m_height); }

    virtual QRgb moGetTextColor() const { return 0xFFFAFAFA; }
    virtual QRgb moGetHighlightColor() const { return 0xFF89B5ED; }
    virtual QRgb moGetAccentColor() const { return 0xFFFDC237; }
    virtual void mvGetTooltips(Lst<Tooltip> &out);
    virtual void mvOnMouseMove(QWidget *window, int x, int y);
    virtual void mvSetBounds(QWidget *window, int x, int y, int width, int height);
    virtual void mvDrawBackgroundHook(QPainter &g, const hs::Rect &rect);
    virtual void mvDrawCorners(QPainter &g, int dx, int dy);
    virtual int miGetMenuItemFlags(int index, UIObject *object);
    virtual void mvPaintItems(QPainter &g, int dx, int dy, int, int);
    virtual void mvDrawBackground(QPainter &g, const hs::Rect &rect);
    // Lays the items out with overflow handling; true when the overflow button is shown.
    virtual bool mbLayout();

    void mvAddItem(UIObject *object, int spacing, bool left);
    void mvOnLButtonDown(QWidget *window, int x, int y);
    void mvOnLButtonUp(QWidget *window, int x, int y);

    void mvSetOverflow(bool on) { m_overflow = on; }
    void mvSetOverflowTooltip(const QString &text) { m_overflowTip = text; }
    void mvSetEraseFlag(int erase) { m_erase = erase; }

    const Lst<RefPtr<UIObject>> &shownObjects() const { return m_shown; }
    Button *overflowButton() const { return m_overflowButton.get(); }
    CallbackMenu *overflowMenu() const { return m_overflowMenu.get(); }
    UIObject *hotItem() const { return m_hot.get(); }
    int hotState() const { return m_hotState; }
    QWidget *captureWindow() const { return m_capture; }
    int imageSize() const { return m_imageSize; }

protected:
    void mvLayoutItems();
    void invalidate(QWidget *window, const hs::Rect &barRect, bool erase);

    int m_x;
    int m_y;
    int m_width;
    int m_height;

private:
    bool layoutPass(int limit, bool fillMenu);

    int m_imageSize;
    int m_erase = 0;
    QRgb m_upper;
    QRgb m_lower;
    QRgb m_divider1;
    QRgb m_divider2;
    RefPtr<UIObject> m_hot;
    RefPtr<UIObject> m_pressed;
    int m_hotState = 0;
    bool m_buttonDown = false;
    QWidget *m_capture = nullptr; // the host window while the bar holds its mouse capture
    Lst<RefPtr<UIObject>> m_all;
    Lst<RefPtr<HdrItem>> m_left;
    Lst<RefPtr<HdrItem>> m_right;
    Lst<RefPtr<HdrItem>> m_laidOut;
    Lst<RefPtr<UIObject>> m_shown;
    RefPtr<Button> m_overflowButton;
    RefPtr<CallbackMenu> m_overflowMenu;
    bool m_overflow = false;
    QString m_overflowTip;
};

class Win7Toolbar : public HeaderBar
{
public:
    Win7Toolbar(int x, int y, int width, int height);
    ~Win7Toolbar() override;

    QRgb moGetTextColor() const override;
    void mvDrawCorners(QPainter &, int, int) override {}
    void mvDrawBackground(QPainter &g, const hs::Rect &rect) override;

    void mvSetBackgroundImage(const QImage &image) { m_image = image; }

private:
    QImage m_image;
};

class FlatToolbar : public Win7Toolbar
{
public:
    FlatToolbar(int x, int y, int width, int height);
    ~FlatToolbar() override;
    void mvDrawBackground(QPainter &g, const hs::Rect &rect) override;
    // The fill; fully transparent as created.
    void mvSetFillColour(QRgb colour) { m_brush = colour; }

private:
    QRgb m_brush = 0;
};

} // namespace Lumo

// A toolbar button with a second click target: with a callback menu it shows
// a drop-down arrow after its content, and a click on the arrow opens the
// menu while a click on the content runs the button's own command. Without a
// menu it behaves as a plain button. Enabling and disabling go through the
// button's own callback and take the arrow with it.
class CLumoButtonEx : public Lumo::Button
{
public:
    // The callback a bar asks the button for: it holds the button and
    // decides by the click point which of the two targets runs.
    class CLumoButtonExCallback : public Lumo::Callback
    {
    public:
        explicit CLumoButtonExCallback(CLumoButtonEx *button);
        ~CLumoButtonExCallback() override;
        void mvOnClick(Lumo::UIObject *source, int x, int y, QWidget *window, int a, int b) override;
        // Greyed in an overflow menu while the button is switched off.
        bool mbIsDisabled() const override;

    private:
        RefPtr<CLumoButtonEx> m_button;
    };

    // The two command arguments are those of Lumo::Button; the menu may be null.
    CLumoButtonEx(Lumo::UIObject *content, Lumo::Callback *click, Lumo::CallbackMenu *menu, const QString &text, int,
                  int);
    ~CLumoButtonEx() override;

    // A new callback bound to this button on every call.
    RefPtr<Lumo::Callback> moGetCallback() const override;
    // With a menu the content is shown beside the arrow.
    void mvSetContent(Lumo::UIObject *content) override;
    // Gives the button a menu (null: none); the arrow comes and goes with
    // it. The caller repaints the bar.
    void mvSetMenu(Lumo::CallbackMenu *menu);

    Lumo::CallbackMenu *menu() const { return m_menu.get(); }
    Lumo::Callback *ownCallback() const { return Button::moGetCallback().get(); }
    // The arrow's rectangle in the bar's coordinates; empty without a menu.
    hs::Rect moArrowRect() const;

private:
    RefPtr<Lumo::UIObject> withArrow(Lumo::UIObject *content) const;

    RefPtr<Lumo::CallbackMenu> m_menu;
    RefPtr<Lumo::UIObject> m_plain;
    RefPtr<Lumo::Icon> m_arrow;
};
