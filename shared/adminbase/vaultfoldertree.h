#pragma once
// A tree of a vault's folders, loaded level by level from the vault database
// while the user expands it; optionally with the vault's item folders as a
// branch with their own icons. Dialogs use it to pick folders.
//
// Tree items: text = folder name, data (Qt::UserRole) = folder id, data
// (kImageRole) = image index; a folder with children has one dummy child
// (empty text, id 0) until it is expanded.

#include "platform/hresult.h"

#include <QList>
#include <QString>
#include <QTreeWidget>

#include <memory>

class ImageListXP;
class SpMgr;

// One child folder as the data layer describes it.
struct VaultFolderRecord
{
    QString name;
    long id = 0;
    bool visible = true;
    long kind = 1; // 2 = item folder
    long childCount = 0;
};

// The folder calls the tree makes. The program answers them from the vault's
// folder data access (makeSpProjectFolderSource); tests give their own.
class VaultFolderSource
{
public:
    virtual ~VaultFolderSource();
    virtual HRESULT mhGetProjName(long folderId, QString &name) = 0;
    virtual HRESULT mhGetChildCount(long folderId, long &count, long &secondCount, bool flag, bool itemBranch) = 0;
    virtual HRESULT mhGetChildListInfo(long folderId, long userId, QList<VaultFolderRecord> &children, bool unused,
                                       bool flag, bool itemBranch) = 0;
    virtual HRESULT mhGetChildList(long folderId, long userId, QList<VaultFolderRecord> &children, bool unused1,
                                   bool unused2, bool flag, bool itemBranch) = 0;
    virtual HRESULT mhGetProjectIDFromPath(long &id, const QString &path) = 0;
};

// The source over a vault's data-access manager; holds one reference of the
// manager while it lives. Null for a null manager or one without folder data
// access.
std::unique_ptr<VaultFolderSource> makeSpProjectFolderSource(SpMgr *mgr);

class VaultFolderTreeCtrl : public QTreeWidget
{
public:
    static constexpr int kImageRole = Qt::UserRole + 1;
    // Images of the image list, in order.
    enum Image : int { imgVault = 0, imgFolder, imgFolderOpen, imgItemFolder, imgItemFolderOpen, imgItem };

    explicit VaultFolderTreeCtrl(QWidget *parent = nullptr);
    ~VaultFolderTreeCtrl() override;

    // Prepares the tree once (E_FAIL when it is prepared already): builds the
    // image list from the icon names, reads the root's name and child count
    // and inserts the expanded root. A data-layer failure is shown and
    // returned.
    HRESULT mhInitialize(long userId, SpMgr *mgr, long rootFolderId, const QString &vaultIcon,
                         const QString &folderIcon, const QString &openFolderIcon, bool showAll, bool itemBranch,
                         const QString &itemFolderIcon, const QString &openItemFolderIcon, const QString &itemIcon,
                         bool dataFlag);
    // The same over any folder source (the tree owns it).
    HRESULT mhInitialize(long userId, std::unique_ptr<VaultFolderSource> source, long rootFolderId,
                         const QString &vaultIcon, const QString &folderIcon, const QString &openFolderIcon,
                         bool showAll, bool itemBranch, const QString &itemFolderIcon,
                         const QString &openItemFolderIcon, const QString &itemIcon, bool dataFlag);

    // Deletes everything under the root item and loads the root's children
    // again.
    void mvReload();

    // Walks from the item up to the root: appends each level's folder id to
    // `ids`, and builds `path` as "\root\a\b\" (the items folder's level
    // named `itemsFolderName` when one is given). Null arguments are skipped.
    void mvGetItemPath(QTreeWidgetItem *item, QList<long> *ids, QString *path,
                       const QString *itemsFolderName = nullptr) const;

    // 0 for the vault root (id 1); 1 or 2 (closed, open) for folders; 3 or 4
    // for item folders.
    virtual int miGetFolderImage(long folderId, bool open, bool itemFolder) const;

    QTreeWidgetItem *mpoGetRootItem() const;
    static long slGetFolderId(const QTreeWidgetItem *item);
    static bool sbIsDummy(const QTreeWidgetItem *item);
    const ImageListXP *mpoGetImageList() const { return m_images.get(); }
    bool mbIsInitialized() const { return m_source != nullptr; }

private:
    void onExpanded(QTreeWidgetItem *item);
    void onCollapsed(QTreeWidgetItem *item);
    void onCurrentChanged(QTreeWidgetItem *current, QTreeWidgetItem *previous);
    // Loads the children of an item; false when the data layer failed.
    bool loadChildren(QTreeWidgetItem *parent, bool reload);
    void insertSorted(QTreeWidgetItem *parent, QTreeWidgetItem *child);
    void addDummy(QTreeWidgetItem *item);
    void setImage(QTreeWidgetItem *item, int image);
    int imageFor(const QTreeWidgetItem *item, bool open);
    bool isItemsFolder(long id);
    QString shownName(const QString &name) const;
    void showError(HRESULT hr);

    long m_userId = 0;
    long m_rootId = 0;
    std::unique_ptr<VaultFolderSource> m_source; // null until prepared
    std::unique_ptr<ImageListXP> m_images;
    bool m_showAll = false;
    QString m_text;
    long m_itemsFolderId = 0; // 0 until asked
    bool m_itemsFolderAsked = false;
    bool m_itemBranch = false;
    bool m_dataFlag = false;
    QList<long> m_itemFolderIds;
};
