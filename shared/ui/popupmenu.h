#pragma once
// A context menu built from a list of items with icons, shown at a point;
// answers the chosen command. Every item is drawn by the menu itself (icon of
// any size, check mark in place of the icon, embossed disabled text) in the
// font the user set for menus; item texts are translated strings.

#include "shared/ui/iconhandle.h"
#include "shared/ui/wficonid.h"

#include <QFont>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QPainter;
class QPoint;
class QRect;
class QWidget;

class PopupMenu
{
public:
    struct Item
    {
        QString text; // empty: separator
        hs::IconHandle icon;
        PopupMenu *subMenu = nullptr; // owned by the caller
        unsigned id = 0;
        bool enabled = true;
        bool checked = false;
        int iconSize = 0;
    };

    // Where icon resources by number or name are found: a module hands in
    // the loader of its own icons (number first, name when the number is 0;
    // a picture `size` pixels square). Null: the menu's own, else the icon
    // library.
    using ResourceHandle = std::function<hs::IconHandle(unsigned resourceId, const QString &name, int size)>;

    PopupMenu();
    virtual ~PopupMenu();

    void mvInitStrings(const QString &section, const QString &module);
    // The resources that icon-resource items load from when they name none.
    void mvSetResourceHandle(ResourceHandle resources);

    // An item whose icon is given (or none).
    void mvAddItem(unsigned id, int stringId, const QString &defaultText, const hs::IconHandle &icon, bool enabled,
                   bool checked, int iconSize);
    // An item whose icon comes from the process-wide icon manager by id and
    // PNG name, at the menu's image size.
    void mvAddItem(unsigned id, int stringId, const QString &defaultText, WfIconID iconId, const QString &iconName,
                   bool enabled, bool checked);
    // An item whose icon is the one cached under the id, loaded and cached
    // when missing.
    void mvAddItem(unsigned id, int stringId, const QString &defaultText, WfIconID iconId, bool enabled, bool checked,
                   int iconSize);
    // An item whose icon is `icon`; without one, and when an icon resource
    // number or name is given, the icon is loaded at `iconSize` from
    // `resources`, else the menu's resource handle, else the icon library;
    // the number wins over the name.
    void mvAddItem(unsigned id, int stringId, const QString &defaultText, unsigned iconResource, bool enabled,
                   bool checked, int iconSize, const QString &iconResourceName, const ResourceHandle &resources,
                   const hs::IconHandle &icon);
    void mvAddSeparator();
    void mvAddSubMenu(PopupMenu *subMenu, int stringId, const QString &defaultText, WfIconID iconId,
                      const QString &iconName, bool enabled);
    void mvAddSubMenu(PopupMenu *subMenu, int stringId, const QString &defaultText, WfIconID iconId, bool enabled,
                      int iconSize);
    void mvAddSubMenu(PopupMenu *subMenu, unsigned id, int stringId, const QString &defaultText, unsigned iconResource,
                      bool enabled, int iconSize, const QString &iconResourceName, const ResourceHandle &resources);
    // Sets icon and icon size of every item with the command id.
    void mvSetMenuItemIcon(unsigned id, const hs::IconHandle &icon, int size);
    // Sorts the items by text without regard to case; equal texts keep their
    // order and separators come first.
    void mvSortItems();

    // Builds and shows the menu at the point (else the cursor position).
    // With `result`, stores the chosen command (0 when cancelled) and answers
    // whether one was chosen; without, answers whether the menu was shown.
    bool mbCreate(QWidget *owner, const QPoint *point = nullptr, unsigned *result = nullptr);

    const QList<Item> &items() const { return m_items; }
    int imageSize() const { return m_imageSize; }
    int itemWidth() const { return m_itemWidth; }
    int itemHeight() const { return m_itemHeight; }
    const QFont &menuFont() const { return m_font; }

    // Draws one item into its rectangle (used by the shown menu; callable for
    // a picture of an item).
    virtual void DrawItem(QPainter &painter, const QRect &rect, const Item &item, bool selected) const;
    virtual void MeasureItem(int &width, int &height) const;

    // How a built menu is run; tests replace it (null restores the default).
    // Answers the triggered action or null when cancelled.
    using Runner = std::function<QAction *(QMenu &menu, const QPoint &at)>;
    static void setRunner(Runner runner);

    // Builds the menu (font: the menu's font when given) without showing it;
    // the caller owns the result.
    QMenu *mhCreatePopup(const QFont *font, QWidget *parent = nullptr);
    void mvCalcItemSize();

    // The font of a LOGFONT record (92 bytes); nothing for another length.
    static std::optional<QFont> fontFromLogFont(const QByteArray &logFont);

protected:
    virtual QString moGetString(int id, const QString &defaultText) const;

private:
    QList<Item> m_items;
    QFont m_font;
    bool m_hasFont = false;
    QString m_section;
    QString m_module;
    ResourceHandle m_resources;
    int m_itemWidth = 0;
    int m_itemHeight = 0;
    int m_imageSize;
};
