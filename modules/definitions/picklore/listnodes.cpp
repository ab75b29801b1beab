/*
 * Builds the tree branch for card lists and carries out its commands: creating, opening, saving,
 * exporting and deleting lists and showing their history. A list node works in one of two modes:
 * with m_vault set it goes through the vault's SpPicklore, with m_item set it reads and writes the
 * block of an export item. Lists made by "New List" are also noted in freshLists(), which the tree
 * node fills, page creation and closing count, and saving or deleting clears. That order matters:
 * a list must be noted before its first page opens, or closing the page would not remove it.
 */
#include "modules/definitions/picklore/listnodes.h"
#include "modules/definitions/picklore/varlists.h"

#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/picklore/cardlistdlg.h"
#include "modules/definitions/picklore/listblock.h"
#include "modules/definitions/picklore/listexport.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "shared/adminbase/historylib.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/vaultwindow.h"
#include "shared/ui/waitcursor.h"

#include "platform/hresult_codes.h"

#include <QHash>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cstring>

using namespace picklore;

namespace {

const QString kModule = QStringLiteral("Picklore");

SpPicklore *listsOf(VaultInfo *vault)
{
    SpMgr *mgr = defs::spMgr(vault);
    return mgr ? mgr->mpoGetSp<SpPicklore>() : nullptr;
}

// The export document a node writes into (null for a vault's node).
ExportFileDocument *exportDocumentOf(AdminNode *node)
{
    void *itf = nullptr;
    // The id asked for and the type in the cast below must stay a pair, because the void pointer
    // is cast back without any check.
    if (FAILED(node->mhQueryInterface(hs::ids::IID_IExportDocumentNode, &itf)) || !itf)
        return nullptr;
    return static_cast<IExportDocumentNode *>(itf)->mpoGetExportDocument();
}

// Lists "New List" stored and no save has filled since, by vault, with the
// number of pages showing each. "New List" has to store the list for the
// tree to find and open it; a list left that way when its last page closes
// (the user abandoned it) is removed again, so that no empty "New" list
// stays behind. A page recreated in place (the tree reloads after "New
// List") keeps it: the check waits until the events of the close are done.
struct FreshList
{
    // Stays 0 from "New List" until mhCreateWindow opens the first page.
    int pages = 0;
};
QHash<VaultInfo *, QHash<long, FreshList>> &freshLists()
{
    static QHash<VaultInfo *, QHash<long, FreshList>> lists;
    return lists;
}

// value() gives an empty table for an unknown vault, so asking adds no entry, as operator[] would.
bool isFresh(VaultInfo *vault, long id) { return freshLists().value(vault).contains(id); }

// Does nothing for a list that is not noted, so saving and deleting can call it for any list. The
// vault's entry goes with its last list.
void forgetFresh(VaultInfo *vault, long id)
{
    auto it = freshLists().find(vault);
    if (it == freshLists().end())
        return;
    it->remove(id);
    if (it->isEmpty())
        freshLists().erase(it);
}

// Runs while a page is being destroyed and takes the record by value, since the node may be gone
// before the timer fires. For a page recreated in place the count goes 1 to 0 here and the timer
// is queued; the new page raises it to 1, and the timer then finds 1 and keeps the list. Without a
// new page it finds 0 and deletes.
void pageClosed(const RefPtr<VaultInfo> &vault, SpPicklore::CardList list)
{
    auto it = freshLists().find(vault.get());
    if (it == freshLists().end() || !it->contains(list.mlID))
        return;
    if (--(*it)[list.mlID].pages > 0)
        return;
    QTimer::singleShot(0, [vault, list]() mutable {
        // Looked up afresh, because by now the list may have been saved, deleted or opened again,
        // and the earlier iterator may no longer be valid.
        auto again = freshLists().find(vault.get());
        if (again == freshLists().end() || !again->contains(list.mlID) || again->value(list.mlID).pages > 0)
            return;
        // Forgotten before the deletion, so a deletion that fails is reported once and not tried
        // again.
        forgetFresh(vault.get(), list.mlID);
        if (SpPicklore *lists = listsOf(vault.get())) {
            const HRESULT hr = lists->mhDeleteList(list, long(vault->m_userId));
            if (FAILED(hr))
                defs::showError(hr);
        }
    });
}

// Empty until setHistoryShower fills it; showHistory then falls back to the history library's
// dialog.
HistoryShower &historyShower()
{
    static HistoryShower shower;
    return shower;
}

// Copies at most 255 UTF-16 units and always ends with a zero: a name of 300 units fills out[0] to
// out[254] and the zero goes to out[255].
void copyName(char16_t (&out)[256], const QString &name)
{
    const qsizetype n = std::min<qsizetype>(name.size(), 255);
    std::memcpy(out, name.utf16(), size_t(n) * sizeof(char16_t));
    out[n] = 0;
}

} // namespace

namespace picklore {

QString text(std::uint32_t id, const QString &englishDefault) { return defs::text(kModule, id, englishDefault); }

// Makes up to 101 calls, the first and 100 retries, and stops at the first answer that is not a
// name clash. The list is passed by reference, so the id that `add` fills in reaches the caller.
HRESULT addWithRetries(SpPicklore::CardList &list, const std::function<HRESULT(SpPicklore::CardList &)> &add)
{
    HRESULT hr = add(list);
    for (int retry = 0; hr == E_VONK_NAME_ALREADY_EXISTS && retry < kMaxNameRetries; ++retry)
        hr = add(list);
    return hr;
}

std::vector<ChroniclexItem> historyItems(const std::vector<SpPicklore::History *> &records)
{
    // Sorts a copy of the pointers, leaving the caller's order and ownership alone. Records with
    // date and number (10, 1), (10, 2) and (12, 3) come out as numbers 3, 2, 1.
    std::vector<const SpPicklore::History *> sorted(records.begin(), records.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const SpPicklore::History *a, const SpPicklore::History *b) {
        // Changes of one moment keep their recorded order.
        return a->mdDate != b->mdDate ? a->mdDate > b->mdDate : a->mlNumber > b->mlNumber;
    });
    std::vector<ChroniclexItem> items(sorted.size());
    for (size_t i = 0; i < sorted.size(); ++i) {
        ChroniclexItem &item = items[i];
        // Clears the fields not set below and the rest of the name buffer; this works only while
        // ChroniclexItem is plain data.
        std::memset(&item, 0, sizeof item);
        item.mlNumber = std::int32_t(sorted[i]->mlNumber);
        item.mdDate = sorted[i]->mdDate;
        copyName(item.mzName, sorted[i]->moName.moGetText());
        // The data layer's kind (1 added, 2 modified, 3 deleted), named by the
        // history table like every other history.
        item.mlKind = std::int32_t(sorted[i]->mlKind);
    }
    return items;
}

void setHistoryShower(HistoryShower shower) { historyShower() = std::move(shower); }

bool showHistory(VaultInfo *vault, long listId, QWidget *parent)
{
    SpPicklore *lists = listsOf(vault);
    if (!lists)
        return false;
    std::vector<SpPicklore::History *> records;
    const HRESULT hr = lists->mhGetHistory(listId, records);
    const std::vector<ChroniclexItem> items = historyItems(records);
    // The records belong to this function. They are freed before the result is tested, so a failed
    // read that delivered some leaks none; the items hold their own copies of the names.
    for (SpPicklore::History *r : records)
        delete r;
    if (FAILED(hr)) {
        defs::showError(hr, parent);
        return false;
    }
    if (historyShower()) {
        historyShower()(items, vault, parent);
        return true;
    }
    static const int kCodes[] = {2, 3, 4};
    hs::gbRunChroniclexDlg(text(22, QStringLiteral("History")), items.data(), long(items.size()),
                           text(23, QStringLiteral("Listname")), nullptr,
                           text(24, QStringLiteral("Added\nModified\nDeleted\n")), kCodes, vault->mpoGetSpMgr(0),
                           parent, long(vault->m_userId), QStringLiteral("HistoryPicklore"));
    return true;
}

} // namespace picklore

// --- CardListRootNode ----------------------------------------------------------

CardListRootNode::CardListRootNode(VaultInfo *vault) : m_vault(vault) {}

QString CardListRootNode::moGetName(NameType) const { return text(10, QStringLiteral("Lists")); }

QIcon CardListRootNode::mhGetIcon(IconType) { return defs::namedIcon(QStringLiteral("PNG_CARD_LIST")); }

void CardListRootNode::mvGetChildren(QList<AdminNode *> &out)
{
    WaitCursor wait;
    auto *tree = new CardListTreeNode(m_vault.get());
    // Each child enters the list with a reference of its own, as a new node does in the other
    // places that hand one out.
    tree->mlAddRef();
    out.append(tree);
    auto *variableLists = new QSearchVarListTreeNode(m_vault.get());
    variableLists->mlAddRef();
    out.append(variableLists);
}

// --- CardListTreeNode ----------------------------------------------------------

CardListTreeNode::CardListTreeNode(VaultInfo *vault) : m_vault(vault) {}

QString CardListTreeNode::moGetName(NameType type) const
{
    // The key is a fixed text and is not translated, so it is the same in every interface
    // language.
    if (type == ntKey)
        return QStringLiteral("Card Lists");
    return text(38, QStringLiteral("Card Lists"));
}

QIcon CardListTreeNode::mhGetIcon(IconType) { return defs::namedIcon(QStringLiteral("PNG_CARD_LIST")); }

void CardListTreeNode::mvGetChildren(QList<AdminNode *> &out)
{
    SpPicklore *lists = listsOf(m_vault.get());
    if (!lists)
        return;
    std::vector<SpPicklore::CardList *> records;
    const HRESULT hr = lists->mhGetLists(records);
    if (FAILED(hr))
        defs::showError(hr);
    // Runs after a failed read as well, because every record has to be deleted; nodes are made
    // only on success. A node copies its record, so deleting it here does not affect the node.
    for (SpPicklore::CardList *record : records) {
        if (SUCCEEDED(hr)) {
            auto *node = new CardListNode(m_vault.get(), *record);
            node->mlAddRef();
            out.append(node);
        }
        delete record;
    }
}

AdminNode::ContextMenuCmd CardListTreeNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    // The command numbers start at 1 because 0 means that nothing was chosen.
    const int chosen = defs::trackMenu({{cmdNewList, text(16, QStringLiteral("New List"))},
                                        {cmdTreeHistory, text(17, QStringLiteral("History"))},
                                        {cmdTreeExport, text(21, QStringLiteral("Export"))}},
                                       parent, at);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

AdminNode::ContextMenuCmd CardListTreeNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    if (command == cmdTreeHistory)
        return showHistory(m_vault.get(), -1, parent) ? cmcNone : cmcSaveFailed;
    if (command == cmdTreeExport)
        return cmcExport;
    if (command != cmdNewList)
        return cmcNone;
    SpPicklore *lists = listsOf(m_vault.get());
    // A missing data layer matters only without addList, since the default call below is the one
    // that uses `lists`.
    if (!lists && !addList)
        return cmcNone;
    SpPicklore::CardList list;
    list.moName = text(18, QStringLiteral("New"));
    const long uid = long(m_vault->m_userId);
    const HRESULT hr = addWithRetries(
        list, addList ? addList : [lists, uid](SpPicklore::CardList &l) { return lists->mhAddList(l, uid, true); });
    if (FAILED(hr)) {
        defs::showError(hr, parent);
        return cmcSaveFailed;
    }
    // Noted under the id the add call has filled in, and before the node is handed out, so that
    // its first page is already counted.
    freshLists()[m_vault.get()].insert(list.mlID, FreshList {});
    auto *node = new CardListNode(m_vault.get(), list);
    node->mlAddRef();
    // The reference goes to the caller if it wants the node; otherwise releasing it frees the
    // node, and the reload reads the stored list from the vault.
    if (created)
        *created = node;
    else
        node->mlRelease();
    return cmcReload;
}

// --- CardListNode --------------------------------------------------------------

CardListNode::CardListNode(VaultInfo *vault, const SpPicklore::CardList &list) : m_vault(vault), m_list(list)
{
    // The list's window saves into the vault: tied to the vault, it keeps
    // the vault from logging out while it is open.
    mvSetVaultInfo(vault);
}

// Leaves m_vault null, which is what turns off deletion, history and the counting of new lists for
// this node.
CardListNode::CardListNode(ObjectFileItem *item, ObjectFile *file, const SpPicklore::CardList &list)
    : m_list(list)
    , m_item(item)
    , m_file(file)
{}

// A page holds a reference to its node: while it lives the node does too, so
// the page is the view's to delete.
CardListNode::~CardListNode() = default;

picklore::CardListDlg *CardListNode::mpoGetPage() const { return m_page.data(); }

QWidget *CardListNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc)
{
    // The old page has to go first: its destroyed signal lowers the count at once, and the new
    // page raises it again below before the queued check runs. Deleting is harmless when no page
    // is open.
    delete m_page.data();
    SpMgr *mgr = m_item ? nullptr : defs::spMgr(m_vault.get());
    // The page gets a pointer to the node's own record, so the node has to outlive it. For an
    // export item it gets no data layer, and the rows are put in from the block.
    auto *page = new CardListDlg(mgr ? mgr->mpoGetSp<SpPicklore>() : nullptr, &m_list, this, &parent, &doc);
    m_page = page;
    if (m_item) {
        SpPicklore::CardList read;
        std::vector<SpPicklore::CardListRow> rows;
        if (readCardListBlock(m_item->m_data, read, rows))
            page->mvPutRows(rows);
    }
    if (m_vault && isFresh(m_vault.get(), m_list.mlID)) {
        ++freshLists()[m_vault.get()][m_list.mlID].pages;
        // Connected only for a page that was counted, so each increment has one matching
        // decrement. The lambda copies the vault and record instead of using `this`, as the node
        // may not exist any more when the page is destroyed.
        QObject::connect(page, &QObject::destroyed, [vault = m_vault, list = m_list] { pageClosed(vault, list); });
    }
    page->setGeometry(0, 0, cx, cy);
    page->show();
    return page;
}

bool CardListNode::mbIsStdCmdEnabled(StdCmd cmd) { return cmd == scSave && m_page && m_page->mbIsModified(); }

AdminNode::ContextMenuCmd CardListNode::meOnStdCmd(StdCmd cmd, QWidget *)
{
    if (!m_page)
        return cmcNone;
    // An export item knows only the save command; the others are ignored.
    if (m_item)
        return cmd == scSave ? meSaveToItem() : cmcNone;
    const ContextMenuCmd result = m_page->meOnStdCmd(cmd, m_vault ? long(m_vault->m_userId) : 0);
    // A saved list is the user's: it stays when its page closes.
    if (cmd == scSave && result != cmcSaveFailed && m_vault)
        forgetFresh(m_vault.get(), m_list.mlID);
    return result;
}

// Writes the page's content back into the export item in memory. If the page does not give its
// content, the item and the node's record stay as they were.
AdminNode::ContextMenuCmd CardListNode::meSaveToItem()
{
    SpPicklore::CardList record;
    std::vector<SpPicklore::CardListRow> rows;
    if (!m_page->mbTakeContent(record, rows))
        return cmcSaveFailed;
    // Compared before the name is overwritten, or a rename would never be noticed.
    const bool renamed = m_item->m_name != record.moName.moGetText();
    m_item->m_name = record.moName.moGetText();
    m_item->m_data = writeCardListBlock(record, rows);
    // Keeps the node's title and a later mhExport, which takes the record from m_list, in step
    // with the item.
    m_list = record;
    // Told last, so that whoever reacts finds the new name and data in place.
    if (renamed && m_file)
        m_file->mvNotifyChanged();
    return cmcNone;
}

// Combines the node's record with rows from their source: the item's block for an export file, the
// data layer for a vault. Rows of a vault list are the stored ones, not those an open page has yet
// to save.
HRESULT CardListNode::mhExport(ExportFileDocument *doc)
{
    if (!doc)
        return E_POINTER;
    std::vector<SpPicklore::CardListRow> rows;
    if (m_item) {
        SpPicklore::CardList read;
        readCardListBlock(m_item->m_data, read, rows);
    } else if (m_list.mlType != 2) {
        SpPicklore *lists = listsOf(m_vault.get());
        if (!lists)
            return E_UNEXPECTED;
        const HRESULT hr = lists->mhGetRows(m_list.mlID, rows);
        if (FAILED(hr))
            return hr;
    }
    const RefPtr<ObjectFileItem> item = newCardListItem(m_list, rows);
    doc->mhAddItem(item.get(), nullptr);
    return S_OK;
}

bool CardListNode::mbIsSameNode(AdminNode *other)
{
    if (other == this)
        return true;
    // The class is compared before the text, since an identity is often a bare number that a node
    // of another class could also have.
    if (!other || other->moGetClassID() != moGetClassID() || other->moGetName(ntIdentity) != moGetName(ntIdentity))
        return false;
    // List ids count within one vault or one export file: the same id in
    // another one is another list, with a window that saves there.
    return VaultInfo::mbIsSameVault(other->mpoVaultInfo(), mpoVaultInfo())
        && exportDocumentOf(other) == mpoGetExportDocument();
}

QString CardListNode::moGetName(NameType type) const
{
    // A list with id 12 gives "12" for both types. Lists read from a block have the id -1 in
    // common, so their identity falls through to the titled name, while their key is still "-1".
    if (type == ntKey || (type == ntIdentity && m_list.mlID != -1))
        return QString::number(m_list.mlID);
    return vaultwindow::titled(type, m_list.moName.moGetText(), m_vault.get());
}

void CardListNode::mvSetName(NameType type, const QString &name)
{
    // Changes only the record in memory; nothing is written to the vault or the item here.
    if (type == ntTreeText)
        m_list.moName = name;
}

QIcon CardListNode::mhGetIcon(IconType) { return defs::namedIcon(QStringLiteral("PNG_CARD_LIST")); }

AdminNode::ContextMenuCmd CardListNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    QList<defs::MenuItem> items {{cmdOpen, text(13, QStringLiteral("Open")), true, true}};
    // A list of an export file has no vault to delete it from or to read
    // its history in.
    if (m_vault)
        items.append({cmdDelete, text(14, QStringLiteral("Delete")) + QStringLiteral("...")});
    items.append({cmdListExport, text(21, QStringLiteral("Export"))});
    if (m_vault)
        items.append({cmdListHistory, text(15, QStringLiteral("History")) + QStringLiteral("...")});
    const int chosen = defs::trackMenu(items, parent, at);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

AdminNode::ContextMenuCmd CardListNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    switch (command) {
    case cmdOpen:
        if (created) {
            // The caller receives this same node and with it a reference of its own to release.
            mlAddRef();
            *created = this;
        }
        return cmcOpened;
    case cmdDelete:
        // The menu leaves this command out without a vault, but meOnCommand is public and can be
        // called directly.
        return m_vault ? meDelete(parent) : cmcNone;
    case cmdListHistory:
        if (!m_vault)
            return cmcNone;
        return showHistory(m_vault.get(), m_list.mlID, parent) ? cmcNone : cmcSaveFailed;
    case cmdListExport:
        return cmcExport;
    default:
        return cmcNone;
    }
}

// Asks the user, then looks for cards that use the list, then deletes. All outcomes but a
// completed deletion return cmcNone, so the node stays in the tree.
AdminNode::ContextMenuCmd CardListNode::meDelete(QWidget *parent)
{
    SpPicklore *lists = listsOf(m_vault.get());
    if (!lists)
        return cmcNone;
    const QString name = m_list.moName.moGetText();
    if (defs::messageBox(text(19, QStringLiteral("Do you want to delete the list '%1'?")).arg(name),
                         MB_YESNO | MB_ICONQUESTION, parent)
        != IDYES)
        return cmcNone;
    std::vector<SpStr> cards;
    HRESULT hr = lists->mhGetCardsUsedBy(m_list.mlID, cards);
    // A failed query must not pass for "used by no card": it skips this branch and the deletion,
    // and ends in the error message below.
    if (SUCCEEDED(hr) && !cards.empty()) {
        QString message =
            text(25, QStringLiteral("The list '%1' cannot be deleted because it is used by this card(s):\n\n"))
                .arg(name);
        for (const SpStr &card : cards)
            message += QStringLiteral("   ") + card.moGetText() + QLatin1Char('\n');
        defs::messageBox(message, MB_OK, parent);
        return cmcNone;
    }
    if (SUCCEEDED(hr))
        hr = lists->mhDeleteList(m_list, long(m_vault->m_userId));
    if (FAILED(hr)) {
        defs::showError(hr, parent);
        return cmcNone;
    }
    // Done only after the deletion has succeeded; otherwise closing the page of a new list would
    // try to delete it a second time.
    forgetFresh(m_vault.get(), m_list.mlID);
    return cmcDeleted;
}
