#pragma once
// CardSurface: the surface one card window shows: the card's background,
// a control window for every control, painting of the windowless ones and
// hit-testing. It is the control windows' design view: they hand it their
// clicks and ask it for the selection and the properties. Selecting, moving
// and sizing controls, the tracker and the properties bar build on it.

#include "cards/model/cardctrl.h"

#include <QPoint>
#include <QWidget>

#include <functional>
#include <vector>

class CardCtrlView;
class CFormwrightDoc;
class QBrush;
class QColor;
class QPainter;

// The brush of the card's background: the colour with a black dot at every
// snap point. The brush's origin decides where the dots lie.
QBrush gGridBrush(int snap, const QColor &background);
// Fills the area with that brush, at the painter's brush origin.
void gvFillGrid(QPainter &painter, const QRect &area, int snap, const QColor &background);

class CardSurface : public QWidget, public CtrlViewFactory
{
public:
    explicit CardSurface(CFormwrightDoc *doc, QWidget *parent = nullptr);
    ~CardSurface() override;

    CFormwrightDoc *mpoGetDocument() const { return m_doc; }
    // Makes the control windows of every control of the card (a tab makes
    // those of its pages) and sizes the surface to cover them.
    void mvBuild();
    // Removes every control window.
    void mvClearViews();
    // Puts the control windows in the card's order, the order in which
    // opening the card (or an undo) makes them: each later control stands
    // over the earlier ones, a tab control's header over the controls of its
    // pages. Called after a change of that order (a control moved onto a tab
    // page or off it, a paste onto a page), so that the card shows what it
    // shows once saved and opened again.
    void mvRestack();

    CardCtrlView *mpoMakeCtrlView(CardCtrl &ctrl) override;
    void mvRemoveCtrlView(CardCtrl &ctrl, CardCtrlView *view) override;
    const std::vector<CardCtrlView *> &moViews() const { return m_views; }

    // The control window at a point (the smallest one a tab's shown page
    // offers), or null.
    CardCtrlView *mpoHitTest(const QPoint &point) const;
    // The container a control would be dropped into, or null.
    CardCtrlView *mpoFindContainer(CardCtrlView *candidate) const;

    // Left clicks, on the surface or handed over by a control window.
    virtual void mvOnLButtonDown(Qt::KeyboardModifiers modifiers, const QPoint &at);
    virtual void mvOnLButtonUp(Qt::KeyboardModifiers modifiers, const QPoint &at);
    // Mouse moves, on the surface or handed over by a control window.
    virtual void mvOnMouseMove(Qt::MouseButtons, const QPoint &) {}
    CardCtrlView *mpoLastClicked() const { return m_lastClicked; }
    int miClickCount() const { return m_clicks; }

    // The selection's and properties' side: every selection change may be
    // refused by the properties of the shown control (the hooks decide; by
    // default nothing refuses). With `noCommit` the shown page is left
    // without storing or checking its data (its control is going away).
    std::function<bool(CardCtrlView *keep)> deselectAll;
    std::function<bool(CardCtrlView *view, bool noCommit)> showProperties;
    bool mbDeselectAll(CardCtrlView *keep);
    bool mbShowControlProperties(CardCtrlView *view, bool noCommit = false);

    int miSnapSize() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    // The surface's own drawing (the grid and the windowless controls),
    // under the control windows.
    void mvPaintSurface(QPainter &painter) const;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void buildViews(CardCtrl *ctrl);
    // The control windows in the card's order (see mvRestack).
    void collectInCardOrder(CardCtrl *ctrl, std::vector<CardCtrlView *> &out);

    CFormwrightDoc *m_doc; // not owned
    std::vector<CardCtrlView *> m_views; // owned
    CardCtrlView *m_lastClicked = nullptr;
    int m_clicks = 0;
    bool m_clearing = false;
};
