#pragma once
// The start page painted on the background of a main window when no view
// covers it: a light blue area with the "Recently Used" heading, one link per
// recent entry (icon and text) between two rules, and a "Clear" link.
//
// The painter attaches to the background widget (an MDI area's viewport or a
// plain widget) with an event filter: it paints the page, tracks hover and
// clicks, and leaves every other event to the widget. Layout, painting and
// hit-testing are plain calls so that hosts and tests can drive them.

#include "platform/lst.h"
#include "platform/refobj.h"
#include "shared/ui/lumo.h"
#include "shared/ui/rect.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QStringList>

#include <functional>

class QTimer;
class QWidget;

class OvDesktopPainter : public QObject
{
public:
    // One entry: its text link and icon and the rectangle that hit-tests it
    // (page coordinates; empty while the entry is not laid out).
    class MruItem : public RefObj
    {
    public:
        // The text is a link with the callback; the icon may be null.
        MruItem(const QString &text, Lumo::Callback *callback, const hs::IconHandle &icon);
        ~MruItem() override;

        hs::Rect m_hit;
        RefPtr<Lumo::Text> m_text;
        RefPtr<Lumo::Icon> m_icon;
        hs::IconHandle m_loaded;
    };

    // The card editor's entry and clear callback: the click goes to the
    // painter's command handler (ids 109..115 open an entry, 117 clears)
    // instead of being posted.
    class MruCb : public Lumo::Callback
    {
    public:
        MruCb(OvDesktopPainter *painter, int commandId) : Lumo::Callback(commandId), m_painter(painter) {}
        void mvOnClick(Lumo::UIObject *source, int x, int y, QWidget *window, int a, int b) override;

    private:
        OvDesktopPainter *m_painter; // not owned; outlives its callbacks' clicks
    };

    static constexpr int kFirstEntryCommand = 109;
    static constexpr int kLastEntryCommand = 115;
    static constexpr int kClearCommand = 117;
    static constexpr int kOffsetX = 25;
    static constexpr int kOffsetY = 10;
    static constexpr int kHoverTimerMs = 300;
    static constexpr int kFadeTimerMs = 5;
    static constexpr int kFadeFrames = 70;

    // Empty texts become the translated "Recently Used" and "Clear".
    explicit OvDesktopPainter(const QString &heading = QString(), const QString &clear = QString(),
                              QObject *parent = nullptr);
    ~OvDesktopPainter() override;

    // Paints on and takes mouse input from the widget (turns on mouse tracking).
    void mvAttach(QWidget *window);
    QWidget *window() const { return m_window; }

    // The card editor's rebuild: one entry per display string, in order, with
    // command ids 109 to 115 (at most seven); creates the clear callback.
    void mvRebuild(QWidget *window, const QStringList &recent);
    // Replaces the entries with ready-made ones (hosts with their own
    // callbacks and icons) and repaints.
    void mvSetEntries(QWidget *window, const Lst<RefPtr<MruItem>> &entries);
    void mvSetClearCallback(Lumo::Callback *callback) { m_clearCb = callback; }
    Lumo::Callback *clearCallback() const { return m_clearCb.get(); }

    // Who handles the card editor's entry and clear commands.
    void setCommandHandler(std::function<void(int)> handler) { m_handler = std::move(handler); }
    void mvRunCommand(int commandId);

    // Lays the list out in `area` (page coordinates) and, with a painter,
    // draws it; answers the page size.
    QSize mvLayout(QPainter *g, const hs::Rect &area);
    // Paints the whole client area (border, background, page).
    void mvPaint(QPainter &g, const hs::Rect &client);

    // Mouse input in the window's client coordinates.
    void mvOnMouseMove(const QPoint &at);
    void mvOnLButtonDown();
    void mvOnLButtonUp(const QPoint &at);
    // Hover timer tick; `cursorInWindow` false clears the hover highlight.
    void mvOnHoverTimer(bool cursorInWindow);
    void mvOnFadeTimer();

    const Lst<RefPtr<MruItem>> &entries() const { return m_entries; }
    MruItem *hotEntry() const { return m_hot.get(); }
    int clearState() const { return m_clearState; }
    bool isClearShown() const { return m_clearShown; }
    bool rulesDrawn() const { return m_rulesDrawn; }
    Lumo::Text *clearText() const { return m_clearText.get(); }
    Lumo::Text *headingText() const { return m_heading.get(); }
    bool isHoverTimerRunning() const;
    bool isFading() const { return !m_fade.isNull(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    hs::Rect pageArea() const;
    void invalidate(const hs::Rect &pageRect);
    void invalidateAll();
    void startHoverTimer();

    QWidget *m_window = nullptr; // not owned
    RefPtr<Lumo::Callback> m_clearCb;
    Lst<RefPtr<MruItem>> m_entries;
    RefPtr<Lumo::Text> m_heading;
    RefPtr<Lumo::Text> m_clearText;
    RefPtr<Lumo::Icon> m_headingIcon;
    RefPtr<MruItem> m_hot;
    RefPtr<MruItem> m_pressed;
    int m_clearState = 0;
    int m_clearStateAtDown = 0;
    bool m_clearShown = false;
    bool m_rulesDrawn = false;
    QTimer *m_hoverTimer; // owned by this object (Qt parent)
    QTimer *m_fadeTimer;
    QImage m_cache;
    QImage m_fade;
    int m_fadeFrames = 0;
    std::function<void(int)> m_handler;
};
