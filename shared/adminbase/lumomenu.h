#pragma once
// Widget menus. A Lumo::CallbackMenu is a widget callback that opens a popup
// menu instead of firing a command: its entries carry their own callbacks,
// an entry whose callback is itself a menu opens a sub-menu, and the chosen
// entry's callback runs as if its widget had been clicked. Lumo::PopupMenu is
// the menu built for one showing.
//
// Command numbers run 1, 2, 3 ... over all entries with text in depth-first
// order: a sub-menu entry takes one number and its entries follow it.

#include "platform/lst.h"
#include "platform/refobj.h"
#include "shared/ui/iconhandle.h"
#include "shared/ui/lumo.h"
#include "shared/ui/rect.h"

#include <QFont>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QFontMetrics;
class QMenu;
class QPainter;
class QPalette;
class QSize;
class QStyle;
class QWidget;

namespace Lumo {

// Menu flags of the entries (the framework's values).
constexpr int MF_GRAYED = 0x1;
constexpr int MF_DISABLED = 0x2;
constexpr int MF_CHECKED = 0x8;
constexpr int MF_POPUP = 0x10;
constexpr int MF_SEPARATOR = 0x800;
constexpr int MF_OWNERDRAW = 0x100;
// The menu's default entry, shown in bold.
constexpr int MF_DEFAULT = 0x1000;

// Messages sent to the window that holds the mouse capture around a showing.
constexpr std::uint32_t kMsgMenuStarts = 0x465; // WM_USER + 101
constexpr std::uint32_t kMsgMenuEnded = 0x466; // WM_USER + 102

class PopupMenu
{
public:
    struct PopupMenuItem
    {
        QString text; // empty: separator
        PopupMenu *subMenu = nullptr; // owned by the menu's owner (the sub-menu's callback)
        hs::IconHandle icon; // belongs to the cache or the entry's owner
        int commandId = 0;
        int flags = 0;
        int imageSize = 16;
        int ownerValue = 0;
        int imageUse = 3;
        RefPtr<Lumo::Icon> iconWidget;
    };

    PopupMenu();
    ~PopupMenu();
    PopupMenu(const PopupMenu &) = delete;
    PopupMenu &operator=(const PopupMenu &) = delete;

    void mvAddItem(PopupMenuItem item) { m_items.append(std::move(item)); }
    // Computes the sizes and creates the menu (owned by this object, replaced
    // by the next call). The menu's window measures and draws its items
    // through MeasureItem and DrawItem.
    QMenu *mhCreatePopupMenu(QWidget *parent = nullptr);
    void mvCalcSizes();

    // Size of an item in the shown menu: items with text max(item height,
    // menu bar height) high, separators half the menu bar height; every item
    // max(item width, minimum width) wide.
    QSize MeasureItem(const PopupMenuItem &item) const;
    // Paints the item into r in the palette's colours (see lumomenustyle.h).
    void DrawItem(QPainter &painter, const hs::Rect &r, const PopupMenuItem &item, bool selected, bool hotLit,
                  const QPalette &palette) const;
    // The item an action of the created menu stands for; null for others.
    const PopupMenuItem *itemOf(const QAction *action) const;

    // A new minimum takes effect in the created menu's next layout.
    void setMinimumItemWidth(int width);
    int minimumItemWidth() const { return m_minItemWidth; }
    int itemWidth() const { return m_itemWidth; }
    int itemHeight() const { return m_itemHeight; }
    int largestImageSize() const { return m_largestImage; }
    const QList<PopupMenuItem> &items() const { return m_items; }
    const QFont &font() const { return m_font; }
    QMenu *menu() const;

    // The widest text an item may show: the reference text in the font of
    // the first menu that asks (once per process).
    static int siMaxTextWidth(const QFontMetrics &fm);
    // A text wider than maxWidth as a prefix followed by "..." that fits.
    static QString soShortenText(const QString &text, const QFontMetrics &fm, int maxWidth);
    static void spvResetMaxTextWidth();

private:
    QList<PopupMenuItem> m_items;
    QFont m_font;
    int m_itemWidth = 0;
    int m_minItemWidth = 0;
    int m_itemHeight = 0;
    int m_largestImage = 16;
    // The style the menu's window is drawn with; declared before the menu so
    // it outlives it.
    std::unique_ptr<QStyle> m_style;
    // The menu's window; its parent window may delete it first when it goes
    // before this object, so it is watched rather than owned outright.
    QPointer<QMenu> m_menu;
};

class CallbackMenu : public Callback
{
public:
    class Item : public RefObj
    {
    public:
        QString m_text;
        hs::IconHandle m_icon;
        int m_iconId = 0;
        QString m_iconName;
        RefPtr<Callback> m_callback;
        int m_extraFlags = 0;
        int m_ownerValue = 0;
        int m_imageUse = 3;
        int m_imageSize = 0;
    };

    // How a built menu is shown: answers the chosen command number (0 when
    // cancelled). Tests replace it; null restores the default (exec).
    using Runner = std::function<int(QMenu &menu, const QPoint &globalAt)>;
    static void setRunner(Runner runner);

    explicit CallbackMenu(int commandId = -1, int imageUse = 3);
    ~CallbackMenu() override;

    void mvOnClick(UIObject *source, int x, int y, QWidget *window, int a, int b) override;
    bool mbIsMenu() const override { return true; }

    // Builds the menu with numbers from idBase + 1; null when there are no entries.
    virtual QMenu *mhBuildMenu(QWidget *window, int idBase);
    virtual void mvRunCommand(UIObject *source, int x, int y, QWidget *window, int a, int b, int command);

    void mvAddItem(const QString &text, Callback *callback, const hs::IconHandle &icon = hs::IconHandle(),
                   int iconId = 0, int extraFlags = 0, int ownerValue = 0, int imageSize = 0,
                   const QString &iconName = QString());
    void mvClear();
    int miGetItemCount() const;

    const Lst<RefPtr<Item>> &entries() const { return m_entries; }
    PopupMenu *popupMenu() const { return m_popup.get(); }

private:
    void fillPopup(PopupMenu &popup, int idBase);

    Lst<RefPtr<Item>> m_entries;
    int m_textCount = 0;
    std::unique_ptr<PopupMenu> m_popup;
};

} // namespace Lumo
