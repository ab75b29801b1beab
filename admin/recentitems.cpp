/*
 * Keeps the list of recently used items in memory and in the user's registry, and works out the
 * text and icon an entry shows. An item counts as a file when its path is empty and as a tree node
 * otherwise, and comparing, showing and opening all branch on that. Adding or removing an item
 * changes the list, calls the rebuild handler and rewrites the numbered registry values. Loading
 * parses those values back and turns to the older file list when they yield nothing. Opening is
 * left to the host, whose answer decides whether a node entry stays.
 */
#include "admin/recentitems.h"

#include "shared/adminbase/adminnode.h"
#include "shared/infra/settings.h"
#include "shared/ui/wficonid.h"

#include <QFileInfo>
#include <QStringList>

namespace {

const QChar kLf = QLatin1Char('\n');

struct ClassIcon
{
    Guid classId;
    int iconId;
};

// Node classes whose items take their icon from the class when they carry none.
constexpr ClassIcon kClassIcons[] = {
    {Guid::literal("{F303761D-C017-4BE2-8C30-24778896D22A}"), 916},
    {Guid::literal("{D7C67E75-9317-4E53-A17C-65B68F7DB700}"), 879},
    {Guid::literal("{ED5E58C0-44A8-4DFD-86D9-7A15699ACF8E}"), 911},
    {Guid::literal("{6ED72C09-562A-4AEF-874C-EC4F2B8990AB}"), 378},
    {Guid::literal("{F43CFE9C-8D22-4F88-986C-9042DCBFC7F2}"), 869},
    {Guid::literal("{4DCF4FC7-294F-43EB-814A-0068B7E90D06}"), 918},
    {Guid::literal("{9EC6D3F5-1E9F-4430-90DA-DE1CA3F2F88C}"), 179},
    {Guid::literal("{2B23E4D6-100A-487E-A8BF-446A97133FD3}"), 295},
    {Guid::literal("{A2662533-5CAD-49C9-B9A7-ABA3495ECC0D}"), 921},
    {Guid::literal("{20926E0E-8B80-4F93-B9C8-E1B69A1CE1A7}"), 873},
    {Guid::literal("{7022131E-6CC3-4B6A-8F8E-55D4A56F6A7C}"), 362},
    {Guid::literal("{F0560D96-C963-4CFF-922E-7F9DC691E098}"), 919},
    {Guid::literal("{B628D95C-FC84-4E07-86C6-C69245578FF2}"), 425},
    {Guid::literal("{1AABDADC-972F-4969-831B-E05B184B140D}"), 920},
    {Guid::literal("{52343E1F-52D0-4E0E-8BBB-4AE1A92A89F2}"), 920},
    {Guid::literal("{2BFB2896-BEE3-404B-972C-938BC03F55CE}"), 912},
    {Guid::literal("{1600FA4D-09A8-47BE-99E9-CE71E20EF9D9}"), 912},
    {Guid::literal("{C6B7B662-0196-47A3-868A-201DCF962F81}"), 913},
    {Guid::literal("{228999B0-D55B-4C40-AEE4-A3589D5DCAA9}"), 914},
    {Guid::literal("{01CF58B2-FFC7-494A-8783-4BB9350EB3D3}"), 914},
    {Guid::literal("{7A8111CA-AADC-4E59-A735-8886BE76D0E7}"), 915},
    {Guid::literal("{7704F211-3F2C-4230-B0E4-D4ACAE497493}"), 915},
    {Guid::literal("{68F30B8D-39B0-44FA-AF76-A4D9B290AAAF}"), 128}, // archive-server node
    {kVaultNodeClassId, 746},
};

// Used when neither the item nor the class table gives an icon.
constexpr int kDefaultNodeIcon = 442;
constexpr int kFileIcon = 924;

QString helmsteadKey() { return hs::productRootKey() + QStringLiteral("\\Helmstead"); }

} // namespace

// ---------------------------------------------------------------- MruItem

MruItem::~MruItem() = default;

RefPtr<MruItem> MruItem::spoFile(const QString &path)
{
    RefPtr<MruItem> item(new MruItem);
    item->m_name = path;
    return item;
}

// One null node discards the whole item, because a path with a gap could not be followed from the
// root. The name stays empty, since a node item is shown by its last step's tree text.
RefPtr<MruItem> MruItem::spoFromNodePath(const QList<AdminNode *> &rootFirst)
{
    if (rootFirst.isEmpty())
        return RefPtr<MruItem>();
    RefPtr<MruItem> item(new MruItem);
    for (AdminNode *node : rootFirst) {
        if (!node)
            return RefPtr<MruItem>();
        item->addStep(node->moGetName(AdminNode::ntTreeText), node->moGetName(AdminNode::ntKey), node->moGetClassID());
    }
    item->m_iconId = int(rootFirst.back()->meGetIcon(AdminNode::itTree));
    return item;
}

void MruItem::addStep(const QString &treeText, const QString &key, const Guid &classId)
{
    m_path.AddTail(RefPtr<TreeNodeID>(new TreeNodeID(treeText, key, classId)));
}

bool MruItem::mbEquals(const MruItem &other) const
{
    if (isFile() != other.isFile())
        return false;
    if (isFile())
        return m_name.compare(other.m_name, Qt::CaseInsensitive) == 0;
    // Without this check the loop below would stop at the end of the shorter path and report a
    // parent as equal to its child.
    if (m_path.GetCount() != other.m_path.GetCount())
        return false;
    LstPos a = m_path.GetHeadPosition();
    LstPos b = other.m_path.GetHeadPosition();
    while (a && b) {
        const TreeNodeID *x = m_path.GetNext(a);
        const TreeNodeID *y = other.m_path.GetNext(b);
        if (x->m_classId != y->m_classId)
            return false;
        // Where a key exists the tree text is not compared, so a node whose displayed text has
        // changed still matches its old entry.
        if (!x->m_key.isEmpty()) {
            if (x->m_key != y->m_key)
                return false;
        } else if (x->m_treeText.compare(y->m_treeText, Qt::CaseInsensitive) != 0) {
            return false;
        }
    }
    return true;
}

// Writes three header fields and three more per step, so a path of two steps gives nine fields. A
// file item ends after the count 0.
QString MruItem::moToText() const
{
    QString text = QString::number(m_iconId) + kLf + m_name + kLf + QString::number(m_path.GetCount());
    for (const RefPtr<TreeNodeID> &step : m_path)
        text += kLf + step->m_classId.toPlainString().toLower() + kLf + step->m_treeText + kLf + step->m_key;
    return text;
}

bool MruItem::mbHasLineFeed() const
{
    if (m_name.contains(kLf))
        return true;
    for (const RefPtr<TreeNodeID> &step : m_path) {
        if (step->m_treeText.contains(kLf) || step->m_key.contains(kLf))
            return true;
    }
    return false;
}

// The result is not null even for unusable text: numbers that cannot be read become 0 and missing
// fields become empty. The caller has to check for an item with neither name nor path.
RefPtr<MruItem> MruItem::spoParse(const QString &text)
{
    // Empty parts must be kept because fields are found by position; dropping an empty key would
    // shift every field after it.
    const QStringList fields = text.split(kLf, Qt::KeepEmptyParts);
    RefPtr<MruItem> item(new MruItem);
    item->m_iconId = fields.value(0).toInt();
    item->m_name = fields.value(1);
    const int steps = fields.value(2).toInt();
    // The count is outside input: steps are read only while whole groups remain.
    for (qsizetype i = 0; i < steps; ++i) {
        // Step 0 starts at field 3 and step 1 at field 6. Step 1 therefore needs fields 6 to 8,
        // and a text of only eight fields yields just step 0.
        const qsizetype at = 3 + 3 * i;
        if (at + 2 >= fields.size())
            break;
        const std::optional<Guid> classId = Guid::parsePlain(fields.at(at));
        if (!classId)
            break;
        item->addStep(fields.at(at + 1), fields.at(at + 2), *classId);
    }
    return item;
}

int giClassIcon(const Guid &classId)
{
    for (const ClassIcon &row : kClassIcons) {
        if (row.classId == classId)
            return row.iconId;
    }
    // No row of the table uses 0, so it can stand for "not found".
    return 0;
}

// The item's own icon wins, then the icon of its last step's class, then a default. An item with
// neither path nor name counts as a file here but gets the node default.
int giEntryIconId(const MruItem &item)
{
    if (item.m_iconId != 0)
        return item.m_iconId;
    if (!item.isFile()) {
        const int icon = giClassIcon(item.m_path.GetTail()->m_classId);
        return icon != 0 ? icon : kDefaultNodeIcon;
    }
    return item.m_name.isEmpty() ? kDefaultNodeIcon : kFileIcon;
}

QString goEntryText(const MruItem &item, int vaultCount)
{
    if (item.isFile())
        return item.m_name;
    QString text = item.m_path.GetTail()->m_treeText;
    // The vault is looked for at the third step, below root and server. A path of root, server,
    // vault and node "Jobs" reads "Jobs (vault)", while the three-step path of the vault itself
    // gets no suffix.
    if (vaultCount > 1 && item.m_path.GetCount() > 3) {
        const MruItem::TreeNodeID *third = item.m_path[2];
        if (third->m_classId == kVaultNodeClassId)
            text += QStringLiteral(" (") + third->m_treeText + QLatin1Char(')');
    }
    return text;
}

// ---------------------------------------------------------------- RecentItems

RecentItemsHost::~RecentItemsHost() = default;
RecentItems::~RecentItems() = default;

QString RecentItems::soMruKey() { return helmsteadKey() + QStringLiteral("\\MRU"); }
QString RecentItems::soRecentFileListKey() { return helmsteadKey() + QStringLiteral("\\Recent File List"); }

// Removes the first match only and returns whether there was one. The stored entry is the left
// side of the comparison, so its keys decide between key and tree text.
bool RecentItems::removeEqual(const MruItem &item)
{
    for (LstPos pos = m_items.GetHeadPosition(); pos;) {
        // GetNext moves the position on, so the current one is saved for RemoveAt.
        const LstPos at = pos;
        if (m_items.GetNext(pos)->mbEquals(item)) {
            m_items.RemoveAt(at);
            return true;
        }
    }
    return false;
}

void RecentItems::mvAddRecentItem(MruItem *item)
{
    if (!m_enabled || !item)
        return;
    // The caller may pass an entry of this list, and removeEqual could then release its last
    // reference before it is added again.
    const RefPtr<MruItem> keep(item);
    // Removing the equal entry first moves a reused item to the front instead of listing it twice,
    // and the new object brings its current icon and texts.
    removeEqual(*item);
    m_items.AddHead(keep);
    while (m_items.GetCount() > kMaxItems)
        m_items.RemoveTail();
    mvRebuildStartPage();
    mvSaveRecentItems();
}

void RecentItems::mvRemoveRecentItem(const MruItem &item)
{
    const RefPtr<MruItem> keep(const_cast<MruItem *>(&item)); // the item may be one of the list's own
    // The rebuild and the save follow even when nothing matched.
    removeEqual(item);
    mvRebuildStartPage();
    mvSaveRecentItems();
}

void RecentItems::mvOpenRecentItem(MruItem *item)
{
    if (!item)
        return;
    // Keeps the item alive through the host call and the removal, either of which may drop it from
    // the list.
    const RefPtr<MruItem> keep(item);
    if (!item->isFile()) {
        // Only the answer 2 removes the entry; a vault that did not open (1) leaves it for another
        // try.
        if (m_host && m_host->miOpenRecentPath(*item) == 2)
            mvRemoveRecentItem(*item);
        return;
    }
    if (!item->m_name.isEmpty() && QFileInfo::exists(item->m_name)) {
        if (m_host)
            m_host->mvOpenFile(item->m_name);
        return;
    }
    // Reached for a file that no longer exists or has an empty name, with or without a host.
    mvRemoveRecentItem(*item);
}

void RecentItems::mvLoadRecentItems()
{
    m_items.RemoveAll();
    Registry mru;
    if (mru.mbOpen(HKEY_CURRENT_USER, soMruKey(), KEY_READ, false)) {
        for (int i = 0; i < kMaxItems; ++i) {
            QString text;
            // The first missing number ends the list, which relies on the gapless numbering that
            // saving keeps.
            if (!mru.mbGetString(QString::number(i), text))
                break;
            RefPtr<MruItem> item = MruItem::spoParse(text);
            // An empty or unusable text parses to such an item, and reading ends there.
            if (item->m_name.isEmpty() && item->m_path.IsEmpty())
                break;
            m_items.AddTail(item);
        }
    }
    if (!m_items.IsEmpty()) {
        mvRebuildStartPage();
        return;
    }
    Registry files;
    if (!files.mbOpen(HKEY_CURRENT_USER, soRecentFileListKey(), KEY_READ, false))
        return;
    // The older list counts from File1 to File10, unlike the MRU values, which start at 0. An
    // empty path is skipped without ending the loop.
    for (int i = 1; i <= kMaxItems; ++i) {
        QString path;
        if (!files.mbGetString(QStringLiteral("File%1").arg(i), path))
            break;
        if (!path.isEmpty())
            m_items.AddTail(MruItem::spoFile(path));
    }
    if (!m_items.IsEmpty()) {
        // Stores the fallback entries under the MRU key, so the next load finds them there.
        mvSaveRecentItems();
        mvRebuildStartPage();
    }
}

void RecentItems::mvSaveRecentItems()
{
    Registry mru;
    if (!mru.mbOpen(HKEY_CURRENT_USER, soMruKey(), hs::kUserKeyAccess, true))
        return;
    // All ten numbers are cleared first. If the list shrank from five items to three, the old
    // values 3 and 4 would otherwise be loaded again.
    for (int i = 0; i < kMaxItems; ++i)
        mru.mbDeleteValue(QString::number(i));
    // A text holding a line feed would split into wrong fields on reading:
    // such an item is kept in memory but not written, and the numbering
    // stays without gaps so the items after it still load.
    int number = 0;
    for (const RefPtr<MruItem> &item : m_items) {
        if (item->mbHasLineFeed())
            continue;
        mru.mbSetString(QString::number(number++), item->moToText());
    }
}

// The older file list has to go too: loading falls back to it when the MRU values are empty, so
// cleared files would return at the next start.
void RecentItems::mvClearRecentItems()
{
    Registry files;
    if (files.mbOpen(HKEY_CURRENT_USER, soRecentFileListKey(), KEY_READ | KEY_SET_VALUE, false)) {
        QStringList names;
        QString name;
        DWORD type = 0;
        QByteArray data;
        // Names are collected before anything is deleted, because deleting during the enumeration
        // shifts the indexes and would skip values.
        for (DWORD i = 0; RegEnumValue(files.mhKey(), i, &name, &type, &data) == ERROR_SUCCESS; ++i)
            names << name;
        for (const QString &value : std::as_const(names))
            files.mbDeleteValue(value); // one that cannot be deleted is skipped
        // This handle is closed before the key itself is deleted through its parent, as Windows
        // keeps a deleted key until its last handle closes.
        files.mvClose();
        Registry parent;
        if (parent.mbOpen(HKEY_CURRENT_USER, helmsteadKey(), KEY_READ | REG_DELETE, false))
            RegDeleteKey(parent.mhKey(), QStringLiteral("Recent File List"));
    }
    m_items.RemoveAll();
    // Saving the empty list is what deletes the numbered MRU values.
    mvSaveRecentItems();
    mvRebuildStartPage();
}

void RecentItems::mvRebuildStartPage()
{
    // The handler is optional; without one the list still changes and is saved.
    if (m_rebuild)
        m_rebuild();
}
