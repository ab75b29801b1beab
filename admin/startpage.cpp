/*
 * Shows the recently used items as clickable entries and keeps them in step with the list. The
 * page registers a rebuild handler with the list, and each rebuild hands the painter newly made
 * entries, each with a callback that holds a reference to its item. A click goes back through that
 * callback to the list. The handler captures the page, so the destructor must take it off, and the
 * list has to outlive the page.
 */
#include "admin/startpage.h"

#include "controls/dpihelper.h"
#include "shared/ui/iconcache.h"
#include "shared/ui/ovdesktop.h"
#include "shared/ui/wficonid.h"

namespace {

// The picture of an icon id at the small-icon size: by its PNG name when the
// id table names one, else by id.
hs::IconHandle entryIcon(int iconId)
{
    IconsManager *icons = IconsManager::spoGetInstance();
    const QString name = CWfIconToStrMapping().getWFIconStr(WfIconID(iconId));
    if (!name.isEmpty())
        return icons->mhGetIcon(WfIconID(iconId), name, eImageSmallIcon);
    const int size = CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon);
    return icons->mhGetWfIcon(WfIconID(iconId), 0x8000, unsigned(size), size);
}

} // namespace

MruCb::MruCb(MruItem *item, RecentItems *list, int tableIcon) : m_item(item), m_list(list), m_tableIcon(tableIcon) {}

void MruCb::mvOnClick(Lumo::UIObject *, int, int, QWidget *, int, int)
{
    ++m_clicks;
    const RefPtr<MruItem> item = m_item; // opening may rebuild the entries and drop this callback
    if (m_list)
        m_list->mvOpenRecentItem(item);
}

void ClearMruCb::mvOnClick(Lumo::UIObject *, int, int, QWidget *, int, int)
{
    ++m_clicks;
    if (m_list)
        m_list->mvClearRecentItems();
}

StartPage::StartPage(RecentItems &list, QWidget *parent)
    : QWidget(parent)
    , m_list(list)
    , m_painter(new OvDesktopPainter(QString(), QString(), this))
{
    m_painter->mvSetClearCallback(RefPtr<Lumo::Callback>(new ClearMruCb(&m_list)));
    m_painter->mvAttach(this);
    m_list.setRebuildHandler([this] { mvRebuild(); });
    mvRebuild();
}

StartPage::~StartPage() { m_list.setRebuildHandler(nullptr); }

void StartPage::mvRebuild()
{
    // Without a host the count is 0; the entry texts are built with it.
    const int vaults = m_list.host() ? m_list.host()->miCountVaults() : 0;
    Lst<RefPtr<OvDesktopPainter::MruItem>> entries;
    for (const RefPtr<MruItem> &item : m_list.items()) {
        const int iconId = giEntryIconId(*item);
        // The class table is asked only when the item has no icon id of its own and is not a file.
        // The class is that of the last path element, so such an item needs a path that is not
        // empty.
        const int tableIcon =
            item->m_iconId == 0 && !item->isFile() ? giClassIcon(item->m_path.GetTail()->m_classId) : 0;
        RefPtr<Lumo::Callback> cb(new MruCb(item, &m_list, tableIcon));
        entries.AddTail(RefPtr<OvDesktopPainter::MruItem>(
            new OvDesktopPainter::MruItem(goEntryText(*item, vaults), cb, entryIcon(iconId))));
    }
    m_painter->mvSetEntries(this, entries);
}
