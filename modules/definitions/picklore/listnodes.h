#pragma once
// The card-lists module's nodes: "Lists" under every vault, its "Card Lists"
// branch and one node per card list.

#include "shared/adminbase/adminnodeimp.h"

#include "outside/querion/sppicklore.h"

#include "platform/refobj.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class ObjectFile;
class ObjectFileItem;
class VaultInfo;
struct ChroniclexItem;

namespace picklore {

class CardListDlg;

inline constexpr GUID CLSID_CardListRootNode = GUID::literal("{384B5F92-E4F9-4C27-9356-13D1B014A43B}");
inline constexpr GUID CLSID_CardListTreeNode = GUID::literal("{EBC5343A-04B1-48CE-A70E-95281375FC6B}");
inline constexpr GUID CLSID_CardListNode = GUID::literal("{ED5E58C0-44A8-4DFD-86D9-7A15699ACF8E}");
// The system right of the module's nodes.
inline constexpr std::uint32_t kRightCardLists = 0x20000;
// How often "New List" asks the data layer again after a name clash.
inline constexpr int kMaxNameRetries = 100;

// Menu commands.
enum TreeCommand { cmdNewList = 1, cmdTreeHistory = 2, cmdTreeExport = 3 };
enum ListCommand { cmdOpen = 1, cmdDelete = 2, cmdListHistory = 3, cmdListExport = 4 };

QString text(std::uint32_t id, const QString &englishDefault);

// Stores a new list through `add`, asking again while it answers a name
// clash, at most kMaxNameRetries more times; the last answer.
HRESULT addWithRetries(SpPicklore::CardList &list, const std::function<HRESULT(SpPicklore::CardList &)> &add);

// The history entries of card-list changes, latest first, each keeping the
// data layer's kind of change.
std::vector<ChroniclexItem> historyItems(const std::vector<SpPicklore::History *> &records);

// Shows card-list history entries; by default the history library.
using HistoryShower = std::function<void(const std::vector<ChroniclexItem> &items, VaultInfo *vault, QWidget *parent)>;
void setHistoryShower(HistoryShower shower);

// Reads the history of one list (-1: all lists) and shows it; false when
// the history could not be read (the error is shown).
bool showHistory(VaultInfo *vault, long listId, QWidget *parent);

} // namespace picklore

class CardListRootNode : public AdminNodeImp
{
public:
    explicit CardListRootNode(VaultInfo *vault);

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return picklore::CLSID_CardListRootNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(0); }
    QIcon mhGetIcon(IconType type) override;
    SysRightBit meGetSysPerm() override { return SysRightBit(picklore::kRightCardLists); }

private:
    RefPtr<VaultInfo> m_vault;
};

class CardListTreeNode : public AdminNodeImp
{
public:
    explicit CardListTreeNode(VaultInfo *vault);

    void mvGetChildren(QList<AdminNode *> &out) override;
    bool mbHasChildren() override { return true; }
    QString moGetName(NameType type) const override;
    void mvSetName(NameType, const QString &) override {}
    GUID moGetClassID() const override { return picklore::CLSID_CardListTreeNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(0); }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    SysRightBit meGetSysPerm() override { return SysRightBit(picklore::kRightCardLists); }

    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created);
    // The data layer's add call (tests give one that never renames).
    std::function<HRESULT(SpPicklore::CardList &)> addList;

private:
    RefPtr<VaultInfo> m_vault;
};

class CardListNode : public AdminNodeImp
{
public:
    CardListNode(VaultInfo *vault, const SpPicklore::CardList &list);
    // A list of an export file: the node shows the item and writes its page
    // back into it; a rename tells the file.
    CardListNode(ObjectFileItem *item, ObjectFile *file, const SpPicklore::CardList &list);
    ~CardListNode() override;

    bool mbIsSameNode(AdminNode *other) override;
    QString moGetName(NameType type) const override;
    void mvSetName(NameType type, const QString &name) override;
    GUID moGetClassID() const override { return picklore::CLSID_CardListNode; }
    WfIconID meGetIcon(IconType) override { return WfIconID(911); }
    QIcon mhGetIcon(IconType type) override;
    ContextMenuCmd meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created) override;
    SysRightBit meGetSysPerm() override { return SysRightBit(picklore::kRightCardLists); }
    DWORD mdwGetFlags() override { return 1; }
    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    bool mbIsStdCmdEnabled(StdCmd cmd) override;
    ContextMenuCmd meOnStdCmd(StdCmd cmd, QWidget *window) override;
    HRESULT mhExport(ExportFileDocument *doc) override;

    ContextMenuCmd meOnCommand(QWidget *parent, int command, AdminNode **created = nullptr);
    const SpPicklore::CardList &moGetList() const { return m_list; }
    picklore::CardListDlg *mpoGetPage() const;

    // Name type whose text identifies a list among nodes of this class.
    static constexpr NameType ntIdentity = NameType(699);

private:
    ContextMenuCmd meDelete(QWidget *parent);

    ContextMenuCmd meSaveToItem();

    RefPtr<VaultInfo> m_vault;
    SpPicklore::CardList m_list;
    RefPtr<ObjectFileItem> m_item; // export-file node
    RefPtr<ObjectFile> m_file;
    QPointer<picklore::CardListDlg> m_page;
};
