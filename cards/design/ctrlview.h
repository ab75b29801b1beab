#pragma once
// Control windows: one CardCtrlView per control of a card on each design
// surface that shows it. Most types own a real widget (button, edit box,
// combo box, list box, static text, date edit, tab bar); frames, images and
// the two search controls are painted by the surface. The control window
// keeps no card data of its own: rectangle, texts, font and flags live in the
// CardCtrl, and the window reads them and writes back through the control.
//
// Control windows take no input: an event filter on each widget (and the
// parts of a combo box) hands left clicks to the surface at the same place
// and swallows every other mouse and key event. A tab bar's header switches
// pages itself.

#include "cards/design/animctrl.h"
#include "cards/model/cardctrl.h"

#include "platform/gditypes.h"
#include "shared/ui/rect.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

class CardSurface;
class QPainter;
class QTabBar;

class CtrlLogicIndicator;

class CardCtrlView
{
public:
    CardCtrlView(CardCtrl *ctrl, CardSurface *surface, int defaultWidth, int defaultHeight);
    virtual ~CardCtrlView();
    CardCtrlView(const CardCtrlView &) = delete;
    CardCtrlView &operator=(const CardCtrlView &) = delete;

    // Slots of every type.
    virtual void mvOnInserted() {}
    virtual void mvShowVariable(const QString &) {}
    virtual QString moGetText() const { return m_ctrl->moText; }
    virtual void mvSetText(const QString &text);
    virtual bool mbResetSize() { return true; }
    virtual QWidget *mpoGetWnd() const { return nullptr; }
    virtual void mvMove(const hs::Rect &rect);
    virtual void mvDraw(QPainter &) {}
    virtual CardCtrlView *mpoHitTest(const QPoint &point);
    virtual CardCtrlView *mpoFindContainer(CardCtrlView *) { return nullptr; }
    virtual void mvShow(bool show);
    virtual void mvAdjustRect(hs::Rect &) {}
    virtual void mvSetDefaultText(CardCtrl &ctrl) = 0;
    virtual QWidget *mpoCreateWnd(QWidget *) { return nullptr; }

    // The common creation steps; subclasses call it from their constructor.
    void mvCreate();
    void mvSetFont(const LOGFONTW &font, COLORREF colour);
    hs::Rect moGetRect() const { return m_ctrl->moRect; }
    COLORREF miGetTextColour() const { return m_ctrl->mlColour; }
    void mvSetModified();
    bool mbIsParentIn(const std::vector<CardCtrlView *> &views) const;
    void mvAddChild(CardCtrlView *child);
    void mvRemoveChild(CardCtrlView *child);

    CardCtrl *mpoGetCtrl() const { return m_ctrl; }
    CardSurface *mpoGetSurface() const { return m_surface; }
    bool mbIsVisible() const { return m_visible; }
    bool mbIsShown() const { return m_visible; }
    // The control-logic mark: shown while the control has logic and the
    // marks are switched on (made when first needed).
    void mvUpdateLogicIndicator();
    QWidget *mpoLogicIndicator() const;
    int miDefaultWidth() const { return m_defaultWidth; }
    int miDefaultHeight() const { return m_defaultHeight; }

protected:
    // Extra widgets whose input is filtered too (the parts of a combo box).
    std::vector<QWidget *> m_children;
    // Turns off input on the widget and its parts; clicks reach the surface.
    void mvHookWindows(QWidget *window);

    CardCtrl *m_ctrl; // not owned
    CardSurface *m_surface; // not owned
    int m_defaultWidth;
    int m_defaultHeight;
    bool m_visible = true;
    QObject *m_hook = nullptr; // owned: the event filter
    QPointer<QWidget> m_window; // owned: what mpoCreateWnd made
    QPointer<CtrlLogicIndicator> m_indicator; // owned
};

// The control-window factory: the control window for a control type,
// or null for types without one (the file viewer, unknown codes).
CardCtrlView *gpoMakeCtrlView(CardCtrl &ctrl, CardSurface *surface);

// The text an edit box shows for a variable name: a multi-variable source
// "@(" list ")(...)" shows only its list.
QString gsEditDisplayText(const QString &variable);

class CardCtrlViewButtonBase : public CardCtrlView
{
public:
    using CardCtrlView::CardCtrlView;
    QWidget *mpoGetWnd() const override { return m_wnd; }
    QWidget *mpoCreateWnd(QWidget *parent) override;
    // The button on the card shows a new caption at once.
    void mvSetText(const QString &text) override;
    // 0 push button, 1 radio button, 2 check box.
    virtual int miGetStyle() const = 0;

protected:
    QPointer<QWidget> m_wnd;
};

class CardCtrlViewButton : public CardCtrlViewButtonBase
{
public:
    CardCtrlViewButton(CardCtrl *ctrl, CardSurface *surface);
    void mvSetDefaultText(CardCtrl &ctrl) override;
    int miGetStyle() const override { return 0; }
};

class CardCtrlViewRadio : public CardCtrlViewButtonBase
{
public:
    CardCtrlViewRadio(CardCtrl *ctrl, CardSurface *surface);
    void mvSetDefaultText(CardCtrl &ctrl) override;
    int miGetStyle() const override { return 1; }
};

class CardCtrlViewCheck : public CardCtrlViewButtonBase
{
public:
    CardCtrlViewCheck(CardCtrl *ctrl, CardSurface *surface);
    void mvSetDefaultText(CardCtrl &ctrl) override;
    int miGetStyle() const override { return 2; }
};

class QLineEdit;

class CardCtrlViewCombo : public CardCtrlView
{
public:
    CardCtrlViewCombo(CardCtrl *ctrl, CardSurface *surface);
    void mvShowVariable(const QString &name) override;
    void mvSetText(const QString &text) override;
    QWidget *mpoGetWnd() const override { return m_wnd; }
    void mvAdjustRect(hs::Rect &rect) override;
    void mvSetDefaultText(CardCtrl &ctrl) override;
    QWidget *mpoCreateWnd(QWidget *parent) override;
    // The items the window shows, and the drop-down's shown item.
    QStringList moItems() const;
    QString moCurrentText() const;

private:
    QPointer<QWidget> m_wnd;
    QPointer<QWidget> m_list; // the list part of a simple combo box
    QPointer<QLineEdit> m_edit; // its edit line, which names the variable
};

class CardCtrlViewDatePicker : public CardCtrlView
{
public:
    CardCtrlViewDatePicker(CardCtrl *ctrl, CardSurface *surface);
    QWidget *mpoGetWnd() const override { return m_wnd; }
    void mvSetDefaultText(CardCtrl &ctrl) override { ctrl.moText.clear(); }
    QWidget *mpoCreateWnd(QWidget *parent) override;

private:
    QPointer<QWidget> m_wnd;
};

class CardCtrlViewEdit : public CardCtrlView
{
public:
    CardCtrlViewEdit(CardCtrl *ctrl, CardSurface *surface);
    void mvShowVariable(const QString &name) override;
    QWidget *mpoGetWnd() const override { return m_wnd; }
    void mvSetDefaultText(CardCtrl &ctrl) override;
    QWidget *mpoCreateWnd(QWidget *parent) override;

private:
    QPointer<QWidget> m_wnd;
};

class CardCtrlViewFrame : public CardCtrlView
{
public:
    CardCtrlViewFrame(CardCtrl *ctrl, CardSurface *surface);
    void mvDraw(QPainter &painter) override;
    void mvSetDefaultText(CardCtrl &ctrl) override;
    // The caption cut from the end until it is at least 20 pixels narrower
    // than the frame.
    static QString soFitCaption(const QString &caption, int frameWidth,
                                const std::function<int(const QString &)> &measure);
};

class CardCtrlViewIcon : public CardCtrlView
{
public:
    CardCtrlViewIcon(CardCtrl *ctrl, CardSurface *surface);
    ~CardCtrlViewIcon() override;
    void mvSetText(const QString &text) override;
    bool mbResetSize() override;
    QWidget *mpoGetWnd() const override;
    void mvDraw(QPainter &painter) override;
    void mvSetDefaultText(CardCtrl &ctrl) override;
    void mvSetLockAspectRatio(bool on);
    void mvFreeAnimation();
    void mvFreeGif();
    double mdAspectRatio() const { return m_aspect; }
    bool mbIsAspectLocked() const { return m_lockAspect; }
    CardAviCtrl *mpoAnimation() const { return m_animation; }
    CardGifCtrl *mpoGif() const { return m_gif; }

private:
    bool m_lockAspect = true;
    double m_aspect = 1.0;
    QPointer<CardGifCtrl> m_gif;
    QPointer<CardAviCtrl> m_animation;
    hs::Rect m_lastShown;
    QString m_animationTried;
};

class CardCtrlViewList : public CardCtrlView
{
public:
    CardCtrlViewList(CardCtrl *ctrl, CardSurface *surface);
    void mvOnInserted() override { m_ctrl->mbExact = true; }
    void mvSetText(const QString &text) override;
    QWidget *mpoGetWnd() const override { return m_wnd; }
    void mvSetDefaultText(CardCtrl &ctrl) override;
    QWidget *mpoCreateWnd(QWidget *parent) override;

private:
    QPointer<QWidget> m_wnd;
};

class CardCtrlViewPropSearch : public CardCtrlView
{
public:
    CardCtrlViewPropSearch(CardCtrl *ctrl, CardSurface *surface);
    void mvDraw(QPainter &painter) override;
    void mvSetDefaultText(CardCtrl &ctrl) override;
};

class CardCtrlViewText : public CardCtrlView
{
public:
    CardCtrlViewText(CardCtrl *ctrl, CardSurface *surface);
    QWidget *mpoGetWnd() const override { return m_wnd; }
    void mvSetText(const QString &text) override;
    void mvSetDefaultText(CardCtrl &ctrl) override;
    QWidget *mpoCreateWnd(QWidget *parent) override;

private:
    QPointer<QWidget> m_wnd;
};

// The first page whose name line no longer matches the page's name (a line
// being typed matches the name it begins or is begun by), or -1.
int giFirstChangedTabPage(const QStringList &old, const QStringList &names, const QString &marker);
// The pages that go when the name lines `old` become `names` (fewer lines).
std::vector<int> goTabPagesGoing(const QStringList &old, const QStringList &names);

class CardCtrlViewTab : public CardCtrlView
{
public:
    CardCtrlViewTab(CardCtrl *ctrl, CardSurface *surface);
    ~CardCtrlViewTab() override;
    void mvOnInserted() override;
    QString moGetText() const override;
    void mvSetText(const QString &text) override;
    QWidget *mpoGetWnd() const override;
    void mvMove(const hs::Rect &rect) override;
    void mvDraw(QPainter &painter) override;
    CardCtrlView *mpoHitTest(const QPoint &point) override;
    CardCtrlView *mpoFindContainer(CardCtrlView *candidate) override;
    void mvShow(bool show) override;
    void mvSetDefaultText(CardCtrl &ctrl) override;
    QWidget *mpoCreateWnd(QWidget *parent) override;

    bool mbCreateChildViews();
    bool mbShowPage(bool notify);
    bool mbFitHeader();
    int miGetCurPage() const { return m_curPage; }
    void mvRestorePage();
    void mvRebuildPages(bool notify);
    void mvRenumberPages(int oldCount, int firstDifference);
    // The page names shown, and the selected page (-1 when none).
    QStringList moPages() const { return m_items; }
    int miSelected() const { return m_selected; }
    // Selects a page as a click on its header does.
    void mvSelectPage(int page);

private:
    int headerHeight() const;

    QPointer<QTabBar> m_wnd;
    QStringList m_items;
    int m_selected = -1;
    int m_curPage = 0;
    QString m_marker;
    bool m_rebuilding = false;
    // The tab of a click whose page change was refused, until the header
    // (which turns to a clicked tab after reporting the click) is turned
    // back; -1 without one.
    int m_refusedTab = -1;
};
