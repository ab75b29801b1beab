/*
 * Tree nodes and their menus drive one column-set editor, ghEditColumnImpl, with kind 7 for
 * quick-search lists and kind 15 for assembly-visualisation lists. Expanding the tree node reads
 * the sets of kind 7 and wraps each in a node, which later passes its set's id to the editor. Menu
 * choices and the standard open command meet in the same handlers, whose return value tells the
 * caller what to refresh or select. Kind 15 goes through editAssemVisList, which follows a save by
 * changing the other lists of that kind.
 */
#include "modules/definitions/picklore/varlists.h"

#include "modules/columns/shared/coleditor.h"
#include "modules/definitions/common/shared/defcommon.h"
#include "modules/definitions/picklore/listnodes.h"

#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "shared/adminbase/fakeadminnode.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

#include <algorithm>
#include <memory>

namespace picklore {

namespace {

// The vault's lists of one kind, whole records in id order (the caller
// deletes them).
HRESULT listsOfKind(SpMgr *mgr, int kind, AutoLst<ColumnSet> &out)
{
    SpColumns *columns = mgr ? mgr->mpoGetSp<SpColumns>() : nullptr;
    if (!columns)
        return E_POINTER;
    AutoLst<ColumnSet> all;
    const HRESULT hr = columns->mhGetColumnSets(all, 0);
    if (FAILED(hr))
        return hr;
    // RemoveHead takes the set out of `all`, so from here it must either move to `out` or be
    // deleted, or it would leak. With sets of kinds 7, 15, 7 and `kind` 7, the first and third
    // move over in that order and the second is deleted.
    while (!all.IsEmpty()) {
        ColumnSet *set = all.RemoveHead();
        if (set->meKind == kind)
            out.AddTail(set);
        else
            delete set;
    }
    return hr;
}

// Manager 0 is preferred and manager 1 is the fallback. A null or logged-out vault gives null,
// which listsOfKind turns into E_POINTER, so mvGetChildren then shows an error and adds no
// children.
SpMgr *firstMgr(VaultInfo *vault)
{
    if (!vault || !vault->mbIsLoggedIn())
        return nullptr;
    SpMgr *mgr = vault->mpoGetSpMgr(0);
    return mgr ? mgr : vault->mpoGetSpMgr(1);
}

QString deletePrompt() { return text(40, QStringLiteral("Are you sure you want to erase the variable list '%s'?")); }

// Removes every id of `kept` from `ids`; true when one was removed.
bool removeMembers(Lst<long> &ids, const Lst<long> &kept, std::map<std::int32_t, bool> &preferred)
{
    bool changed = false;
    for (long id : kept) {
        // Find is asked afresh after each removal, since the removed position cannot be used
        // again, and repeated ids go too. The preferred entry leaves with its member, or the map
        // would keep a setting for an id that is gone. Ids 4, 7, 4 with kept 4, 9 end as 7.
        for (LstPos p = ids.Find(id); p; p = ids.Find(id)) {
            ids.RemoveAt(p);
            preferred.erase(std::int32_t(id));
            changed = true;
        }
    }
    return changed;
}

} // namespace

HRESULT editAssemVisList(long id, int vaultKind, QWidget *parent, SpMgr *mgr, long userId, QString &nameOut)
{
    QString name;
    HRESULT hr = ghEditColumnImpl(id, 15, vaultKind, parent, mgr, userId, &name);
    // Only S_OK goes on to the other lists. A failure or another success code is returned as it is
    // and leaves nameOut untouched.
    if (hr != S_OK)
        return hr;
    nameOut = name;
    SpColumns *columns = mgr ? mgr->mpoGetSp<SpColumns>() : nullptr;
    if (!columns)
        return E_POINTER;
    AutoLst<ColumnSet> lists;
    hr = listsOfKind(mgr, 15, lists);
    if (FAILED(hr) || lists.IsEmpty())
        return FAILED(hr) ? hr : E_FAIL;
    // The editor reports a name but no id, and a new list came in with id 0, so the saved list is
    // looked up by name. This needs the lists read after the editor has returned, or a new or
    // renamed one would not be found. An empty name keeps the id passed in.
    long keptId = id;
    if (!name.isEmpty()) {
        keptId = 0;
        for (const ColumnSet *set : lists) {
            if (set->moName.moGetText() == name)
                keptId = set->mlID;
        }
        if (keptId == 0)
            return E_FAIL;
    }
    AutoLst<ColumnSet> keptRead;
    hr = columns->mhGetColumnSets(keptRead, keptId);
    if (FAILED(hr))
        return hr;
    if (keptRead.IsEmpty())
        return E_UNEXPECTED;
    const ColumnSet &kept = *keptRead.GetHead();
    HRESULT last = S_OK;
    for (const ColumnSet *light : lists) {
        AutoLst<ColumnSet> whole;
        last = columns->mhGetColumnSets(whole, light->mlID);
        if (FAILED(last))
            continue;
        if (whole.IsEmpty()) {
            last = E_UNEXPECTED;
            continue;
        }
        ColumnSet *other = whole.GetHead();
        // `other` and `kept` come from separate reads, so without this test the saved list would
        // be stripped of its own members.
        if (other->mlID == kept.mlID)
            continue;
        // If the saved list has users 4 and 9 and this one has 4 and 7, this one goes to the store
        // with user 7; groups are treated alike.
        removeMembers(other->moUserIDs, kept.moUserIDs, other->moUserPreferred);
        removeMembers(other->moGroupIDs, kept.moGroupIDs, other->moGroupPreferred);
        Lst<ColumnSet *> store;
        store.AddTail(other);
        columns->mhUpdateColumnSets(store, Lst<long>(), userId, false);
    }
    return last;
}

} // namespace picklore

using namespace picklore;

// --- QSearchVarListTreeNode ------------------------------------------------------

QSearchVarListTreeNode::QSearchVarListTreeNode(VaultInfo *vault) : m_vault(vault) {}

QString QSearchVarListTreeNode::moGetName(NameType type) const
{
    // The key is a fixed text, so it does not vary with the translation that the other name types
    // get.
    if (type == ntKey)
        return QStringLiteral("Quick Search Variable Lists");
    return text(39, QStringLiteral("Quick Search Variable Lists"));
}

QIcon QSearchVarListTreeNode::mhGetIcon(IconType)
{
    return defs::namedIcon(QStringLiteral("PNG_QUICKSEARCH_VARIABLELIST"));
}

SysRightBit QSearchVarListTreeNode::meGetSysPerm() { return SysRightBit(kRightCardLists); }

void QSearchVarListTreeNode::mvGetChildren(QList<AdminNode *> &out)
{
    AutoLst<ColumnSet> lists;
    const HRESULT hr = listsOfKind(firstMgr(m_vault.get()), 7, lists);
    if (FAILED(hr)) {
        defs::showError(hr);
        return;
    }
    while (!lists.IsEmpty()) {
        // The node receives the set just taken off the list, and the reference added here goes
        // with the pointer in `out`, as a QList of raw pointers counts none itself.
        auto *node = new QSearchVarListNode(m_vault.get(), lists.RemoveHead());
        node->mlAddRef();
        out.append(node);
    }
}

QList<pillaret::MenuItem> QSearchVarListTreeNode::moMenuItems() const
{
    return {{cmdNew, text(16, QStringLiteral("New List"))}, {cmdExport, text(21, QStringLiteral("Export"))}};
}

AdminNode::ContextMenuCmd QSearchVarListTreeNode::meShowContextMenu(QWidget *parent, const QPoint &at,
                                                                    AdminNode **created)
{
    QList<defs::MenuItem> items;
    for (const pillaret::MenuItem &m : moMenuItems())
        items.append({m.command, m.text});
    // 0 means that nothing was chosen, which is why the Command values start at 1.
    const int chosen = defs::trackMenu(items, parent, at);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

AdminNode::ContextMenuCmd QSearchVarListTreeNode::meOnCommand(QWidget *parent, int command, AdminNode **created)
{
    if (command == cmdExport)
        return cmcExport;
    if (command != cmdNew)
        return cmcNone;
    SpMgr *mgr = defs::spMgr(m_vault.get());
    if (!mgr)
        return cmcNone;
    QString name;
    // Id 0 asks for a new list. No node is built for it here; its name and class id go out through
    // `created` together with cmcSelect.
    if (ghEditColumnImpl(0, 7, int(m_vault->m_vaultType), parent, mgr, long(m_vault->m_userId), &name) != S_OK)
        return cmcNone;
    FakeAdminNode::svHandOut(name, CLSID_QSearchVarListNode, created);
    return cmcSelect;
}

// --- QSearchVarListNode ------------------------------------------------------------

QSearchVarListNode::QSearchVarListNode(VaultInfo *vault, ColumnSet *set) : ColNode(vault, set) {}

QIcon QSearchVarListNode::mhGetIcon(IconType)
{
    return defs::namedIcon(QStringLiteral("PNG_QUICKSEARCH_VARIABLELIST"));
}

SysRightBit QSearchVarListNode::meGetSysPerm() { return SysRightBit(kRightCardLists); }

QList<pillaret::MenuItem> QSearchVarListNode::moMenuItems() const
{
    return {{cmdOpen, text(13, QStringLiteral("Open")), true},
            {cmdDelete, text(14, QStringLiteral("Delete")) + QStringLiteral("...")},
            {cmdExport, text(21, QStringLiteral("Export"))}};
}

AdminNode::ContextMenuCmd QSearchVarListNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    QList<defs::MenuItem> items;
    for (const pillaret::MenuItem &m : moMenuItems())
        items.append({m.command, m.text});
    const int chosen = defs::trackMenu(items, parent, at);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

AdminNode::ContextMenuCmd QSearchVarListNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    VaultInfo *vault = mpoGetVault();
    SpMgr *mgr = defs::spMgr(vault);
    if (cmd != scOpen || !mgr)
        return cmcNone;
    // The parent is refreshed only after S_OK; other answers give cmcOpened. No name is requested,
    // since the id already identifies the set.
    const HRESULT hr =
        ghEditColumnImpl(moGetSet().mlID, 7, int(vault->m_vaultType), window, mgr, long(vault->m_userId), nullptr);
    return hr == S_OK ? cmcCreatedRefreshParent : cmcOpened;
}

AdminNode::ContextMenuCmd QSearchVarListNode::meOnCommand(QWidget *parent, int command, AdminNode **)
{
    // Open goes to meOnStdCmd, so the menu and the standard command share one editor call;
    // AssemVisVarListNode routes it the other way round.
    switch (command) {
    case cmdOpen:
        return meOnStdCmd(scOpen, parent);
    case cmdDelete:
        return meDelete(parent, deletePrompt());
    case cmdExport:
        return cmcExport;
    default:
        return cmcNone;
    }
}

// --- AssemVisVarListNode -----------------------------------------------------------

AssemVisVarListNode::AssemVisVarListNode(VaultInfo *vault, ColumnSet *set) : ColNode(vault, set) {}

QIcon AssemVisVarListNode::mhGetIcon(IconType) { return defs::namedIcon(QStringLiteral("PNG_ASSEMBLY")); }

SysRightBit AssemVisVarListNode::meGetSysPerm() { return SysRightBit(kRightCardLists); }

QList<pillaret::MenuItem> AssemVisVarListNode::moMenuItems() const
{
    return {{cmdOpen, text(13, QStringLiteral("Open")), true},
            {cmdDelete, text(14, QStringLiteral("Delete"))},
            {cmdExport, text(21, QStringLiteral("Export"))}};
}

AdminNode::ContextMenuCmd AssemVisVarListNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **created)
{
    QList<defs::MenuItem> items;
    for (const pillaret::MenuItem &m : moMenuItems())
        items.append({m.command, m.text});
    const int chosen = defs::trackMenu(items, parent, at);
    return chosen ? meOnCommand(parent, chosen, created) : cmcNone;
}

AdminNode::ContextMenuCmd AssemVisVarListNode::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    return cmd == scOpen ? meOnCommand(window, cmdOpen, nullptr) : cmcNone;
}

AdminNode::ContextMenuCmd AssemVisVarListNode::meOnCommand(QWidget *parent, int command, AdminNode **)
{
    VaultInfo *vault = mpoGetVault();
    if (!vault || command == 0)
        return cmcNone;
    switch (command) {
    // The braces give the locals their own scope; without them the later case labels would jump
    // past initialisations, which C++ rejects.
    case cmdOpen: {
        SpMgr *mgr = defs::spMgr(vault);
        if (!mgr)
            return cmcNone;
        QString name;
        const HRESULT hr =
            editAssemVisList(moGetSet().mlID, int(vault->m_vaultType), parent, mgr, long(vault->m_userId), name);
        return hr == S_OK ? cmcCreatedRefreshParent : cmcOpened;
    }
    case cmdDelete:
        return meDelete(parent, deletePrompt());
    case cmdExport:
        return cmcExport;
    default:
        return cmcNone;
    }
}
