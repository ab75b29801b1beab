#pragma once
// Icon caches. IconsManager keeps single icons by id for the whole process;
// IconCache keeps one image list per pixel size and hands out image numbers
// that are the same in every size, for icons by id, by PNG name and by file
// (file-type icons, with overlays for shared, linked and shortcut items).

#include "platform/refobj.h"
#include "shared/ui/iconhandle.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/wficonid.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace hs {
class DynLib;
}

// The process-wide cache of single icons by id. Created on first use on the
// user-interface thread and kept until the process ends (or a test resets it).
class IconsManager : public RefObj
{
public:
    static IconsManager *spoGetInstance();
    // Drops the instance and its icons; the next spoGetInstance makes a new one.
    static void spvResetInstance();

    // The cached icon of the id; otherwise, with a name, loads the named PNG
    // for the image use and caches it under the id (the first request decides
    // the size for later ones). Null when it cannot be loaded; the id is
    // tried again next time.
    hs::IconHandle mhGetIcon(WfIconID id, const QString &pngName, unsigned imageUse);
    // The cached icon of the id; otherwise loads it by id (ids 400..950 as
    // PNG icons, others as icon resources at width x height) and caches it.
    hs::IconHandle mhGetWfIcon(WfIconID id, unsigned flags, unsigned width, int height);
    // The icon cached under the id (null when none), and storing one when the
    // id has no entry yet.
    hs::IconHandle mhGetCachedIcon(WfIconID id) const;
    void mvCacheIcon(WfIconID id, const hs::IconHandle &icon);
    std::size_t cachedCount() const { return m_icons.size(); }

private:
    IconsManager() = default;
    std::map<unsigned, hs::IconHandle> m_icons;
};

// A picture made of a base image with an overlay drawn over it.
class CIcon
{
public:
    CIcon(const ImageListXP &list, int baseIndex, int overlayIndex);
    CIcon(const hs::IconHandle &base, const hs::IconHandle &overlay);
    bool isNull() const { return m_icon.isNull(); }
    const hs::IconHandle &handle() const { return m_icon; }

private:
    hs::IconHandle m_icon;
};

// The PNG picture of an old state icon name: the name is looked up in lower
// case in the map, and the mapped resource is loaded at the pixel size of
// the image use; null without a mapping.
hs::IconHandle gpoLoadMappedPngIcon(const StatusIconNames &names, const QString &iconName, unsigned imageUse);

class IconCache
{
public:
    // The caller's views, for icons that belong to one file rather than to its type.
    enum ViewID : std::int32_t { DefaultView = 0 };

    // Image numbers of one icon: slot 0 plain, 1 shared overlay, 2 link
    // overlay, 3 status overlay, 4 shortcut arrow (-1 when absent).
    struct IconData
    {
        int images[5] = {-1, -1, -1, -1, -1};
        QString displayName;
        int value = 0;
        bool library = false; // loaded by id or name (not a file icon)
    };
    using Entry = std::shared_ptr<IconData>;

    // How the icons of a file are found (the freedesktop MIME database and
    // icon theme by default). Returns 1 when none was found, else 0 or 2;
    // fills the icons, the icon flags (0x02 or 0x10: per-file icon) and the
    // type description.
    using FileIconProvider = std::function<int(const QString &path, int smallSize, int largeSize, hs::IconHandle *small,
                                               hs::IconHandle *large, int *iconFlags, QString *description)>;

    static constexpr int kStandardIconCount = 13;

    IconCache();
    virtual ~IconCache();
    IconCache(const IconCache &) = delete;
    IconCache &operator=(const IconCache &) = delete;

    // The image number of an icon by id in a slot, loaded on first use; -1 on
    // failure. The first call of a cache loads the standard icons first.
    int miGetImageIndex(WfIconID id, int slot = 0, const QString &pngName = QString(), unsigned imageUse = 3);
    // Loads an icon into a new number in the small and large sizes and records
    // it under the id (and in `entry` when given); with a slot, builds that overlay.
    int miAddWfIcon(WfIconID id, int slot, IconData *entry, const QString &pngName, unsigned imageUse);
    // Adds the picture of a state icon named in the vault (an old icon name,
    // looked up in the status name map) under a new image number: at the
    // pixel size of the image use and at the size of use 4. The entry (a new
    // one when none is given) is filed under the key text and, for a
    // positive id, under the id. -1 when either size cannot be loaded (the
    // cache is unchanged then) or cannot be stored (the number stays used).
    // The pixel size follows from the image use; the argument is not used.
    int miAddPngIcon(const QString &iconName, WfIconID id, const QString &key, IconData *entry, int pixelSize,
                     unsigned imageUse);
    // The entry filed under a key text or under an id (null when none).
    IconData *mpoFindKey(const QString &key);
    IconData *mpoFindId(WfIconID id);
    // Loads the icon of an id at one size and stores it under a number.
    bool mbLoadImage(WfIconID id, int size, int number);
    // Builds overlay `overlay` (1 shared, 2 link, 4 shortcut, 3 status) of an entry.
    int miGetOverlayImage(int overlay, IconData *entry, int kind);
    // The image number of a file's icon by its extension (or by its path for
    // per-file icons and shortcuts); the unknown-file icon for a path without
    // an extension. `displayName` (may be null) gets the type description.
    int miGetFileIconIndex(const QString &path, int slot, ViewID view, QString *displayName = nullptr);
    int miGetFileImage(const QString &extension, const QString &path, int slot, ViewID view, QString *displayName);
    // Stores a picture under a number in the image list of a size.
    bool mbSetImage(int number, const hs::IconHandle &image, int size, int type);
    // The image list of a pixel size, created when missing.
    IconImageList *mpoGetImageList(int size);
    // The index of a number in the list of a size (-1 when not stored).
    int imageListIndex(int number, int size);
    // Loads the icon library once; false when it is not there.
    bool mbLoadIconLibrary();

    // The PNG name of an old workflow status icon name (empty when none).
    QString statusIconName(const QString &oldName) const;
    // The kind recorded for an image number (0 for library icons).
    int imageKind(int number) const;
    int nextImageNumber() const { return m_nextNumber; }
    // Image lists without a mask from now on.
    void setNoMask(bool noMask) { m_noMask = noMask; }
    void setFileIconProvider(FileIconProvider provider);

    // Pixel size of an image use (the DPI helper's rule).
    static int imageSizeForUse(unsigned imageUse);

private:
    int newNumber(int kind);
    int slotOf(IconData *entry, int slot, int kind);
    void loadStandardIcons();

    mutable std::recursive_mutex m_lock;
    std::map<int, int> m_kinds;
    std::map<QString, Entry> m_byExtension;
    std::map<QString, Entry> m_byType;
    std::map<ViewID, std::map<QString, Entry>> m_views;
    std::map<int, std::shared_ptr<IconImageList>> m_lists;
    std::map<WfIconID, Entry> m_byId;
    std::map<QString, Entry> m_byKey;
    StatusIconNames m_statusNames;
    std::unique_ptr<hs::DynLib> m_library;
    int m_nextNumber = 1;
    bool m_standardLoaded = false;
    unsigned m_defaultUse = 3;
    bool m_noMask = false;
    FileIconProvider m_fileIcons;
};
