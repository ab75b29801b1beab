#pragma once
// Controls that take part in their dialog's event handling without the
// dialog class knowing them. The first custom control attached to a dialog
// hooks the dialog with one shared event filter, which offers every event of
// the dialog to its custom controls, in attach order, before the dialog's
// own handling; a control that answers true keeps the event from the dialog.
// The dialog's record is dropped when the dialog is destroyed.
//
// DeviderLine replaces a placeholder control of a dialog (a group box) by an
// etched horizontal line painted on the dialog itself.

#include <QPointer>
#include <QRect>

#include <cstdint>

class QEvent;
class QFont;
class QWidget;

class CustomCtrl
{
public:
    CustomCtrl();
    // Leaves its dialog's list, so no event reaches a destroyed control.
    virtual ~CustomCtrl();
    CustomCtrl(const CustomCtrl &) = delete;
    CustomCtrl &operator=(const CustomCtrl &) = delete;

    // An event of the parent. True keeps it from the parent's own handling
    // (the last control that answers true sets the result); base: false.
    virtual bool mbOnParentMessage(QWidget *parent, QEvent *event, std::intptr_t &result);
    // Called when the control has joined its parent's list; base: true.
    virtual bool mbOnAttach(QWidget *parent, unsigned id);

    // Attaches to the parent's control `id`: keeps the control and its
    // rectangle in the parent's client coordinates and joins the parent's
    // list (hooking the parent for its first control). False when the
    // parent has no control with that id.
    bool mbAttach(QWidget *parent, unsigned id);

    unsigned muGetId() const { return m_id; }
    QWidget *mpoGetCtrl() const { return m_ctrl; }
    QWidget *mpoGetParent() const { return m_parent; }
    QRect moGetRect() const { return m_rect; }

    // Whether the parent is hooked, and how many parents are (tests and
    // diagnostics).
    static bool sbIsHooked(const QWidget *parent);
    static int snHookedCount();

protected:
    unsigned m_id = 0;
    QPointer<QWidget> m_ctrl;
    QPointer<QWidget> m_parent;
    QRect m_rect; // in the parent's client coordinates
};

class DeviderLine : public CustomCtrl
{
public:
    // Binds the object to the dialog's placeholder control (as a dialog
    // binds a control member to its template control). False when there is
    // no such control.
    bool mbBindCtrl(QWidget *dialog, unsigned id);
    // Takes the placeholder's top edge as the line, hides the placeholder and
    // attaches to the dialog. Needs a bound placeholder.
    bool mvInitialize();

    // Paints the line on the parent's paint events, which then do not reach
    // the parent's own painting.
    bool mbOnParentMessage(QWidget *parent, QEvent *event, std::intptr_t &result) override;

    int miLeft() const { return m_left; }
    int miRight() const { return m_right; }
    int miTop() const { return m_top; }

private:
    int m_left = 0;
    int m_right = 0; // exclusive
    int m_top = 0;
};

// The pop-up dialogs' font: "Segoe UI", height -16 scaled to the screen's
// vertical DPI (a character height), normal weight. Returns the height.
int goGetSegoeUiLogFont(QFont &out);
// Moves the window so that its top-left corner is at the mouse cursor,
// without changing its size, stacking or activation.
void gvMoveWindowToCursor(QWidget *window);
