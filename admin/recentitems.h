#pragma once
// The recently used items of the administration program: export files and
// tree nodes (reached by a path of node identities from the root down), at
// most ten, most recent first, kept per user in the registry under the
// program's key ("MRU", with the framework's "Recent File List" as the
// fallback of older installations).

#include "platform/guid.h"
#include "platform/lst.h"
#include "platform/refobj.h"

#include <QList>
#include <QString>

#include <functional>

class AdminNode;

class MruItem : public RefObj
{
public:
    // One step of a node path: the node's tree text (name type 0), its key
    // (name type 2) and its class id.
    class TreeNodeID : public RefObj
    {
    public:
        TreeNodeID(const QString &treeText, const QString &key, const Guid &classId)
            : m_treeText(treeText)
            , m_key(key)
            , m_classId(classId)
        {}
        QString m_treeText;
        QString m_key;
        Guid m_classId;
    };

    MruItem() = default;
    ~MruItem() override;

    // A file item (no path, the file's path as name, icon id 0).
    static RefPtr<MruItem> spoFile(const QString &path);
    // The item of the last node of a path given from the root down; null when
    // a node is missing or the path is empty.
    static RefPtr<MruItem> spoFromNodePath(const QList<AdminNode *> &rootFirst);

    bool isFile() const { return m_path.IsEmpty(); }
    // Files by name ignoring case; nodes step by step by class id and key
    // (case-sensitive) or, where this item's step has no key, tree text
    // ignoring case. A file never equals a node.
    bool mbEquals(const MruItem &other) const;

    // The stored text form: "%d\n%s\n%d" (icon id, name, step count), then
    // "\n%s\n%s\n%s" per step (class id in lower case without braces, tree
    // text, key).
    QString moToText() const;
    // Parses the text form; stops early, keeping the steps read so far, at
    // the end of the text or at a class id that cannot be read.
    static RefPtr<MruItem> spoParse(const QString &text);
    // True when a text of the item holds a line feed, which the text form
    // cannot carry.
    bool mbHasLineFeed() const;

    void addStep(const QString &treeText, const QString &key, const Guid &classId);

    Lst<RefPtr<TreeNodeID>> m_path;
    QString m_name;
    int m_iconId = 0;
};

// The icon of a node class from the fixed table; 0 when the class is not in it.
int giClassIcon(const Guid &classId);
// The icon id an entry of the start page shows for an item.
int giEntryIconId(const MruItem &item);
// The text an entry shows; with more than one vault in the tree, node items
// below the vault level get " (" vault ")" appended.
QString goEntryText(const MruItem &item, int vaultCount);

// The class id of vault nodes.
inline constexpr Guid kVaultNodeClassId = Guid::literal("{0D2F82F8-7228-463B-A57B-6071EE069AD2}");

// What the list needs from the main frame and tree pane.
class RecentItemsHost
{
public:
    virtual ~RecentItemsHost();
    // 0 opened, 1 stopped (the item stays), 2 not found (the item is removed).
    virtual int miOpenRecentPath(const MruItem &item) = 0;
    virtual void mvOpenFile(const QString &path) = 0;
    virtual int miCountVaults() = 0;
};

class RecentItems
{
public:
    static constexpr int kMaxItems = 10;

    explicit RecentItems(RecentItemsHost *host = nullptr) : m_host(host) {}
    virtual ~RecentItems();

    // The registry keys (below the per-user hive).
    static QString soMruKey();
    static QString soRecentFileListKey();

    void mvAddRecentItem(MruItem *item);
    void mvRemoveRecentItem(const MruItem &item);
    void mvOpenRecentItem(MruItem *item);
    void mvLoadRecentItems();
    void mvSaveRecentItems();
    void mvClearRecentItems();
    void mvRebuildStartPage();

    // Recording is off while a vault is being set up.
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }
    // Called after every change of the list (the start page rebuilds its entries).
    void setRebuildHandler(std::function<void()> handler) { m_rebuild = std::move(handler); }
    RecentItemsHost *host() const { return m_host; }
    void setHost(RecentItemsHost *host) { m_host = host; }

    const Lst<RefPtr<MruItem>> &items() const { return m_items; }

private:
    bool removeEqual(const MruItem &item);

    RecentItemsHost *m_host; // not owned
    Lst<RefPtr<MruItem>> m_items;
    bool m_enabled = true;
    std::function<void()> m_rebuild;
};
