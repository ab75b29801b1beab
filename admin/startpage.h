#pragma once
// The start page of the administration program: the recently used items as
// links under the "Recently Used" heading, with a "Clear" link, painted by
// the shared start-page painter on a widget of its own that the main window
// shows when no node view covers its client area.

#include "admin/recentitems.h"
#include "shared/ui/lumo.h"

#include <QWidget>

class OvDesktopPainter;

// The click callback of one entry: opens its item.
class MruCb : public Lumo::Callback
{
public:
    MruCb(MruItem *item, RecentItems *list, int tableIcon);
    void mvOnClick(Lumo::UIObject *source, int x, int y, QWidget *window, int a, int b) override;
    MruItem *item() const { return m_item.get(); }
    // The icon the entry took from the class table (0 when none).
    int tableIcon() const { return m_tableIcon; }

private:
    RefPtr<MruItem> m_item;
    RecentItems *m_list; // not owned; the list outlives the page's entries
    int m_tableIcon;
};

// The callback of the "Clear" link: empties the list.
class ClearMruCb : public Lumo::Callback
{
public:
    explicit ClearMruCb(RecentItems *list) : m_list(list) {}
    void mvOnClick(Lumo::UIObject *source, int x, int y, QWidget *window, int a, int b) override;

private:
    RecentItems *m_list; // not owned
};

class StartPage : public QWidget
{
public:
    // Rebuilds its entries whenever the list changes.
    explicit StartPage(RecentItems &list, QWidget *parent = nullptr);
    ~StartPage() override;

    OvDesktopPainter &painter() const { return *m_painter; }
    // Rebuilds the entries from the list (in list order, each with its icon).
    void mvRebuild();

private:
    RecentItems &m_list;
    OvDesktopPainter *m_painter; // owned (Qt child)
};
