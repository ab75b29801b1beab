/*
 * Gives each icon a number that stands for its picture in image lists of several sizes, and
 * composes overlaid variants on demand. A request by id or file path looks for an IconData entry,
 * whose images array holds the plain picture's number in slot 0 and overlaid ones in slots 1 to 4,
 * with -1 for one not made. A miss loads the picture, takes a new number and stores it through
 * mbSetImage. The methods call one another while holding m_lock, so it has to be recursive.
 */
#include "shared/ui/iconcache.h"

#include "controls/dpihelper.h"
#include "platform/dynlib.h"
#include "shared/ui/wficonloader.h"

#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>

namespace {

RefPtr<IconsManager> &managerSlot()
{
    static RefPtr<IconsManager> instance;
    return instance;
}

struct StdIcon
{
    WfIconID id;
    const char16_t *name;
};

// Loaded into slot 0 on the first request of every cache.
const StdIcon kStandardIcons[IconCache::kStandardIconCount] = {
    {WfIconID(127), u"PNG_UNKNOWN"},
    {WfIconID(121), u"PNG_FOLDER_VAULT"},
    {WfIconID(126), u"PNG_FOLDER_VAULT"},
    {WfIconID(122), u"PNG_FOLDER_GRAY"},
    {WfIconID(123), u"PNG_OPEN_FOLDER_GRAY"},
    {WfIconID(125), u"PNG_FOLDER_OFFLINE"},
    {WfIconID(120), u"PNG_OPEN_OFFLINE"},
    {WfIconID(124), u"PNG_OVERLAY_SHARED"},
    {WfIconID(128), u"PNG_COMPUTER"},
    {WfIconID(130), u"PNG_LINK"},
    {WfIconID(986), u"PNG_OVERLAY_LNK_ARROW"},
    {WfIconID(131), u"PNG_WORKFLOW"},
    {WfIconID(314), u"PNG_IGNORE_PREV_STATE_PARAM"},
};

// The icon drawn over a base for each overlay.
StdIcon overlayIcon(int overlay)
{
    switch (overlay) {
    case 1:
        return {WfIconID(124), u"PNG_OVERLAY_SHARED"};
    case 2:
        return {WfIconID(130), u"PNG_LINK"};
    case 4:
        return {WfIconID(986), u"PNG_OVERLAY_LNK_ARROW"};
    // Overlay 3 lands here: miGetOverlayImage has already refused numbers outside 1 to 4.
    default:
        return {WfIconID(314), u"PNG_IGNORE_PREV_STATE_PARAM"};
    }
}

// File-type icons from the freedesktop MIME database and the icon theme. A
// type the database knows but the theme has no picture for shows the
// library's plain file picture.
int freedesktopFileIcons(const QString &path, int smallSize, int largeSize, hs::IconHandle *small,
                         hs::IconHandle *large, int *iconFlags, QString *description)
{
    static const QMimeDatabase db;
    // Matched by the extension alone, so the content is not read and the file need not exist.
    const QMimeType mime = db.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (description)
        *description = mime.isValid() && !mime.isDefault() ? mime.comment() : QString();
    if (iconFlags)
        *iconFlags = 0;
    if (!mime.isValid() || mime.isDefault())
        return 1;
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(mime.genericIconName());
    if (!icon.isNull()) {
        *small = hs::IconHandle(icon.pixmap(smallSize, smallSize).toImage());
        *large = hs::IconHandle(icon.pixmap(largeSize, largeSize).toImage());
    } else {
        *small = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_FILE"), 3);
        *large = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_FILE"), 4);
    }
    return small->isNull() && large->isNull() ? 1 : 0;
}

} // namespace

// ---------------------------------------------------------------- IconsManager

IconsManager *IconsManager::spoGetInstance()
{
    RefPtr<IconsManager> &slot = managerSlot();
    if (!slot)
        slot = new IconsManager();
    return slot.get();
}

void IconsManager::spvResetInstance() { managerSlot().reset(); }

hs::IconHandle IconsManager::mhGetCachedIcon(WfIconID id) const
{
    const auto it = m_icons.find(unsigned(id));
    return it == m_icons.end() ? hs::IconHandle() : it->second;
}

void IconsManager::mvCacheIcon(WfIconID id, const hs::IconHandle &icon)
{
    // A null icon is not stored, so a failed load is tried again on the next request. emplace
    // keeps an icon already stored under the id.
    if (!icon.isNull())
        m_icons.emplace(unsigned(id), icon);
}

// The id alone is the key: pngName and imageUse count only for the load on a miss, so a later
// request with another imageUse gets the first picture.
hs::IconHandle IconsManager::mhGetIcon(WfIconID id, const QString &pngName, unsigned imageUse)
{
    const auto it = m_icons.find(unsigned(id));
    if (it != m_icons.end())
        return it->second;
    if (pngName.isEmpty())
        return hs::IconHandle();
    hs::IconHandle icon = ghLoadWfPngIconAsPerDPI(pngName, imageUse);
    mvCacheIcon(id, icon);
    return icon;
}

hs::IconHandle IconsManager::mhGetWfIcon(WfIconID id, unsigned flags, unsigned width, int height)
{
    const auto it = m_icons.find(unsigned(id));
    if (it != m_icons.end())
        return it->second;
    hs::IconHandle icon =
        isWfPngId(id) ? ghLoadWfPNGImageIcon(id, flags, 0, 0) : ghLoadWfIcon(id, 1, flags, width, height);
    mvCacheIcon(id, icon);
    return icon;
}

// ---------------------------------------------------------------- CIcon

CIcon::CIcon(const hs::IconHandle &base, const hs::IconHandle &overlay)
{
    if (base.isNull() || overlay.isNull())
        return;
    QImage image = base.image().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    // The overlay is stretched to the base's full rectangle: a 16-pixel overlay on a 32-pixel base
    // is drawn at 32 by 32.
    p.drawImage(image.rect(), overlay.image());
    p.end();
    m_icon = hs::IconHandle(image.convertToFormat(QImage::Format_ARGB32));
}

CIcon::CIcon(const ImageListXP &list, int baseIndex, int overlayIndex)
    : CIcon(list.icon(baseIndex), list.icon(overlayIndex))
{}

// ---------------------------------------------------------------- IconCache

IconCache::IconCache() : m_statusNames(buildStatusIconNames()), m_fileIcons(freedesktopFileIcons) {}

IconCache::~IconCache()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_views.clear();
    m_byExtension.clear();
    m_byType.clear();
    m_byId.clear();
    m_lists.clear();
    m_library.reset();
}

int IconCache::imageSizeForUse(unsigned imageUse)
{
    // A use beyond eImageJumbo gives 0, which mpoGetImageList refuses, so mbSetImage fails instead
    // of making a list of no size.
    if (imageUse > unsigned(eImageJumbo))
        return 0;
    return CDPIHelper::get()->getDesiredBitmapImageSz(e_zefImageUseType(imageUse));
}

void IconCache::setFileIconProvider(FileIconProvider provider)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_fileIcons = provider ? std::move(provider) : FileIconProvider(freedesktopFileIcons);
}

QString IconCache::statusIconName(const QString &oldName) const
{
    const auto it = m_statusNames.find(oldName);
    return it == m_statusNames.end() ? QString() : it->second;
}

int IconCache::imageKind(int number) const
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const auto it = m_kinds.find(number);
    return it == m_kinds.end() ? -1 : it->second;
}

bool IconCache::mbLoadIconLibrary()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_library)
        return true;
    auto lib = std::make_unique<hs::DynLib>();
    if (!lib->load(goGetGlypheryDllPath()))
        return false;
    m_library = std::move(lib);
    return true;
}

// Numbers only go up and are used up even when the load that follows fails, so gaps are normal.
// The kind is kept for imageKind, which file icons use when an overlay is made later.
int IconCache::newNumber(int kind)
{
    const int n = m_nextNumber++;
    m_kinds[n] = kind;
    return n;
}

void IconCache::loadStandardIcons()
{
    // Set before the loop, so the batch runs once even when loads fail; an icon still missing is
    // then loaded by its own request.
    m_standardLoaded = true;
    for (const StdIcon &icon : kStandardIcons) {
        const auto it = m_byId.find(icon.id);
        // Ids loaded earlier keep their number. Null is passed even for an entry without a
        // picture, as miAddWfIcon finds it again in m_byId.
        if (it == m_byId.end() || it->second->images[0] == -1)
            miAddWfIcon(icon.id, 0, nullptr, QString::fromUtf16(icon.name), m_defaultUse);
    }
}

// Returns the icon's number for a slot, or -1 on failure. Asking first for id 127 in slot 2 loads
// the standard icons, which fill slot 0 of its entry; slot 2 is still -1, so miAddWfIcon only
// composes that base with PNG_LINK and the new number goes into images[2].
int IconCache::miGetImageIndex(WfIconID id, int slot, const QString &pngName, unsigned imageUse)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (slot < 0 || slot > 4)
        return -1;
    if (!m_standardLoaded)
        loadStandardIcons();
    const auto it = m_byId.find(id);
    if (it != m_byId.end() && it->second->images[slot] != -1)
        return it->second->images[slot];
    return miAddWfIcon(id, slot, it != m_byId.end() ? it->second.get() : nullptr, pngName, imageUse);
}

int IconCache::miAddWfIcon(WfIconID id, int slot, IconData *entry, const QString &pngName, unsigned imageUse)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (slot < 0 || slot > 4 || !mbLoadIconLibrary())
        return -1;
    const int largeSize = imageSizeForUse(4);
    if (entry && entry->images[0] != -1 && slot != 0)
        return miGetOverlayImage(slot, entry, 0);
    const int n = newNumber(0);
    bool ok = false;
    if (!pngName.isEmpty()) {
        const hs::IconHandle asked = ghLoadWfPngIconAsPerDPI(pngName, imageUse);
        const hs::IconHandle large = ghLoadWfPngIconAsPerDPI(pngName, 4);
        ok = !asked.isNull() && !large.isNull() && mbSetImage(n, large, largeSize, 1)
            && mbSetImage(n, asked, imageSizeForUse(imageUse), 1);
    } else {
        ok = mbLoadImage(id, imageSizeForUse(3), n) && mbLoadImage(id, largeSize, n);
    }
    if (!ok)
        return -1;
    // An entry is made only once its pictures are in the lists, so a failed load leaves no new one
    // in m_byId.
    if (!entry) {
        Entry &stored = m_byId[id];
        if (!stored)
            stored = std::make_shared<IconData>();
        entry = stored.get();
    }
    entry->images[0] = n;
    entry->library = true;
    return slot != 0 ? miGetOverlayImage(slot, entry, 0) : n;
}

hs::IconHandle gpoLoadMappedPngIcon(const StatusIconNames &names, const QString &iconName, unsigned imageUse)
{
    // The lookup is in lower case, so the map's keys must be lower case too.
    const auto it = names.find(iconName.toLower());
    if (it == names.end())
        return {};
    return ghLoadWfPngIconAsPerDPI(it->second, imageUse);
}

int IconCache::miAddPngIcon(const QString &iconName, WfIconID id, const QString &key, IconData *entry, int,
                            unsigned imageUse)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (iconName.isEmpty() || !mbLoadIconLibrary())
        return -1;
    // Both sizes first: a missing one leaves the cache as it was.
    const hs::IconHandle asked = gpoLoadMappedPngIcon(m_statusNames, iconName, imageUse);
    const hs::IconHandle other = gpoLoadMappedPngIcon(m_statusNames, iconName, 4);
    if (asked.isNull() || other.isNull())
        return -1;
    const int n = newNumber(0);
    if (!mbSetImage(n, asked, imageSizeForUse(imageUse), 1) || !mbSetImage(n, other, imageSizeForUse(4), 1))
        return -1;
    Entry shared;
    // The caller has only a raw pointer, so the owning Entry is looked up in m_byKey to share it
    // with m_byId. When no key holds it, shared stays null and the id is not registered.
    if (entry) {
        for (const auto &[text, known] : m_byKey) {
            if (known.get() == entry)
                shared = known;
        }
    } else {
        shared = std::make_shared<IconData>();
        m_byKey[key] = shared;
        entry = shared.get();
    }
    if (int(id) > 0 && shared)
        m_byId[id] = shared;
    entry->images[0] = n;
    entry->library = true;
    return n;
}

IconCache::IconData *IconCache::mpoFindKey(const QString &key)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const auto it = m_byKey.find(key);
    return it == m_byKey.end() ? nullptr : it->second.get();
}

IconCache::IconData *IconCache::mpoFindId(WfIconID id)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const auto it = m_byId.find(id);
    return it == m_byId.end() ? nullptr : it->second.get();
}

bool IconCache::mbLoadImage(WfIconID id, int size, int number)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const hs::IconHandle icon =
        isWfPngId(id) ? ghLoadWfIcon(id, 1, 0x8000, 0, 0) : ghLoadWfIcon(id, 1, 0, unsigned(size), size);
    return !icon.isNull() && mbSetImage(number, icon, size, 1);
}

IconImageList *IconCache::mpoGetImageList(int size)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (size <= 0)
        return nullptr;
    std::shared_ptr<IconImageList> &list = m_lists[size];
    if (!list)
        list = std::make_shared<IconImageList>(size, !m_noMask);
    return list.get();
}

int IconCache::imageListIndex(int number, int size)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    const auto it = m_lists.find(size);
    return it == m_lists.end() ? -1 : it->second->indexOf(number);
}

// Puts a picture into the list of one size under a cache-wide number. Each list keeps its own map
// from number to index, so one number can sit at different indexes in different sizes.
bool IconCache::mbSetImage(int number, const hs::IconHandle &image, int size, int type)
{
    Q_UNUSED(type); // icons and bitmaps are both pictures here
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    IconImageList *list = mpoGetImageList(size);
    if (!list || image.isNull() || number < 0)
        return false;
    if (number < list->mappedCount()) {
        // A mapped number keeps its index and only the picture changes. One without an index takes
        // a free one, or a new one from add, where a negative result means failure.
        const int index = list->indexOf(number);
        if (index >= 0)
            return list->replace(index, image);
        int fresh = list->takeFreeIndex();
        if (fresh >= 0 ? !list->replace(fresh, image) : (fresh = list->add(image)) < 0)
            return false;
        list->map(number, fresh);
        return true;
    }
    // Numbers this list has not seen yet get the same picture.
    for (int k = list->mappedCount(); k <= number; ++k) {
        // With three numbers mapped, storing number 5 gives 3, 4 and 5 an index each and leaves
        // the mapped count at 6. A later call for number 4 then finds its own index and replaces
        // only that picture.
        int index = list->takeFreeIndex();
        if (index >= 0 ? !list->replace(index, image) : (index = list->add(image)) < 0)
            return false;
        list->map(k, index);
        // Raised after each mapping, so a failure midway leaves the count in step with the numbers
        // already mapped.
        list->setMappedCount(k + 1);
    }
    return true;
}

// Composes the entry's plain picture with an overlay under a new number and records it in
// images[overlay]. Slot 0 must be filled already, or the result is -1.
int IconCache::miGetOverlayImage(int overlay, IconData *entry, int kind)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Only the four overlay slots exist.
    if (!entry || overlay < 1 || overlay > 4)
        return -1;
    const StdIcon icon = overlayIcon(overlay);
    // Slot 0 needs no overlay, so this call does not come back here.
    const int overlayNumber = miGetImageIndex(icon.id, 0, QString::fromUtf16(icon.name), m_defaultUse);
    const int m = newNumber(kind);
    if (entry->images[0] < 0 || overlayNumber < 0)
        return -1;
    // mbSetImage asks for sizes already in m_lists, so it inserts nothing while this loop walks
    // the map. One size that fails ends the overlay and leaves images[overlay] as it was.
    for (const auto &[size, list] : m_lists) {
        const CIcon composed(*list, list->indexOf(entry->images[0]), list->indexOf(overlayNumber));
        if (composed.isNull() || !mbSetImage(m, composed.handle(), size, 1))
            return -1;
    }
    entry->images[overlay] = m;
    return m;
}

// entry must not be null. An unset plain picture is returned as -1 and not loaded; only overlays
// are made on demand.
int IconCache::slotOf(IconData *entry, int slot, int kind)
{
    if (slot < 0 || slot > 4)
        return -1;
    if (entry->images[slot] != -1 || slot == 0)
        return entry->images[slot];
    return miGetOverlayImage(slot, entry, kind);
}

int IconCache::miGetFileIconIndex(const QString &path, int slot, ViewID view, QString *displayName)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The extension follows the last dot of the file name; a dot in a folder
    // name does not count.
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Both separators count. In a.b/readme the dot at 1 comes before the separator at 3, so there
    // is no extension; a trailing dot gives none either.
    const qsizetype sep = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    if (dot < 0 || dot < sep || dot == path.size() - 1) {
        if (displayName)
            displayName->clear();
        return miGetImageIndex(WfIcon_Unknown, slot, QStringLiteral("PNG_UNKNOWN"), m_defaultUse);
    }
    const QString extension = path.mid(dot + 1).toLower();
    const QString lowerPath = path.toLower();
    // Shortcuts skip the entry shared by extension, since each may have its own picture, and are
    // looked up by path below.
    if (extension != QLatin1String("lnk")) {
        const auto it = m_byExtension.find(extension);
        if (it != m_byExtension.end()) {
            if (displayName)
                *displayName = it->second->displayName;
            return slotOf(it->second.get(), slot, imageKind(it->second->images[0]));
        }
    }
    const auto viewIt = m_views.find(view);
    if (viewIt != m_views.end()) {
        const auto it = viewIt->second.find(lowerPath);
        if (it != viewIt->second.end()) {
            if (displayName)
                *displayName = it->second->displayName;
            return slotOf(it->second.get(), slot, imageKind(it->second->images[0]));
        }
    }
    return miGetFileImage(extension, lowerPath, slot, view, displayName);
}

int IconCache::miGetFileImage(const QString &extension, const QString &path, int slot, ViewID view,
                              QString *displayName)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (slot < 0 || slot > 4)
        return -1;
    // Another view already knows this file: share its entry.
    for (auto &[otherView, map] : m_views) {
        if (otherView == view)
            continue;
        const auto it = map.find(path);
        if (it != map.end()) {
            // The entry itself is shared, so an overlay made for one view serves the other too.
            // The function returns after the insert, so the loop does not go on over a changed
            // m_views.
            Entry entry = it->second;
            m_views[view][path] = entry;
            if (displayName)
                *displayName = entry->displayName;
            return slotOf(entry.get(), slot, imageKind(entry->images[0]));
        }
    }

    const int smallSize = imageSizeForUse(3);
    const int largeSize = imageSizeForUse(4);
    Entry entry = std::make_shared<IconData>();
    hs::IconHandle small;
    hs::IconHandle large;
    int flags = 0;
    const int found = m_fileIcons(path, smallSize, largeSize, &small, &large, &flags, &entry->displayName);
    if (displayName)
        *displayName = entry->displayName;

    // Decides how widely the icon is shared. With flags 0, report.pdf is stored under pdf and
    // miGetFileIconIndex answers the next pdf file from m_byExtension; a lnk, or flags with 0x02
    // or 0x10 set, is kept by view and path.
    const bool perFile = extension == QLatin1String("lnk") || (flags & 0x02) || (flags & 0x10);
    if (!perFile && !m_byExtension.count(extension))
        m_byExtension[extension] = entry;
    else
        m_views[view][path] = entry;
    if (!m_byType.count(extension))
        m_byType[extension] = entry;

    // The entry is already in its map, so a file without an icon is remembered with the
    // unknown-file numbers and the provider is not asked again for it.
    if (found == 1 || (small.isNull() && large.isNull())) {
        // No icon: the unknown-file icon in every slot.
        for (int k = 0; k < 5; ++k)
            entry->images[k] = miGetImageIndex(WfIcon_Unknown, k, QStringLiteral("PNG_UNKNOWN"), m_defaultUse);
        return entry->images[slot];
    }
    const int n = newNumber(flags);
    // A missing size is filled with the other picture, so both lists get one under n.
    if (!mbSetImage(n, large.isNull() ? small : large, largeSize, 1)
        || !mbSetImage(n, small.isNull() ? large : small, smallSize, 1))
        return -1;
    entry->images[0] = n;
    return slot != 0 ? miGetOverlayImage(slot, entry.get(), flags) : n;
}
