// Context menus of the tree pane and the one reaction to every node command
// result, whether it comes from a menu, a view, the open command or a
// broadcast.

#include "admin/mainwindow.h"
#include "admin/modulemgr.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"
#include "admin/shellcontrols.h"
#include "admin/shellhost.h"
#include "admin/shellnodes.h"

#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace {

// One renumbered item of a shell-built menu.
struct MenuEntry
{
    ContextMenuExt *owner; // null: the node's own item
    // The id the item had before renumbering. Its owner gets this one back in meOnMenuCmd, since
    // the shell id means nothing to it.
    std::uint32_t command;
};

// Gives every action that is not a separator and has an id below the first
// shell id the next shell id, descending into sub-menus; actions numbered
// before (already in the table) are skipped because their ids are shell ids.
void renumber(QMenu *menu, ContextMenuExt *owner, QList<MenuEntry> &table)
{
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (QMenu *sub = action->menu()) {
            // The same table is passed down, so items of sub-menus and of the top level share one
            // run of ids. The action that opens a sub-menu gets no entry itself.
            renumber(sub, owner, table);
            continue;
        }
        if (action->isSeparator())
            continue;
        bool ok = false;
        const std::uint32_t id = action->data().toUInt(&ok);
        // An item without a usable number keeps its data and gets no entry, so choosing it later
        // runs no command.
        if (!ok || id == 0 || id >= std::uint32_t(PropertiesBar::kShellMenuFirstId))
            continue;
        // The shell id is the first shell id plus the entry's index, so it must be set before the
        // append raises the size. With two entries in the table, an item with command 5 gets first
        // + 2 and its entry lands at index 2.
        action->setData(
            QVariant::fromValue<std::uint32_t>(std::uint32_t(PropertiesBar::kShellMenuFirstId + table.size())));
        table.append({owner, id});
    }
}

// A menu of separators alone counts as empty and is not shown. A sub-menu's action counts as an
// item, whatever the sub-menu holds.
bool menuHasItems(const QMenu &menu)
{
    const QList<QAction *> actions = menu.actions();
    for (const QAction *action : actions)
        if (!action->isSeparator())
            return true;
    return false;
}

} // namespace

void PropertiesBar::mvOnRightClick(const QPoint &viewportPoint)
{
    // Starting a running QTimer again restarts its interval, so the next sync comes a full
    // interval after this click.
    m_syncTimer->start(syncTimerMs());
    QTreeWidgetItem *item = m_tree->itemAt(viewportPoint);
    AdminNode *node = TreeCtrl2::mpoGetItemNode(item);
    if (!node)
        return;
    // A vault keeps its own menu (its Refresh, its Log Out) when its rights
    // cannot be read now, its database server being down: the check has
    // said why, and the menu offers what the rights read last allow.
    if (!mbCheckAccess(item, node, nullptr) && node->moGetClassID() != hs::ids::CLSID_VaultNode)
        return;
    m_tree->setCurrentItem(item);
    node->mlAddRef(); // the command may delete the item
    const QPoint screen = m_tree->viewport()->mapToGlobal(viewportPoint);
    // A command may hand out a node it created, with one reference that this method must release.
    // It ends up in `created`, to be opened in a window, or in `record`, to be entered in the
    // recent list, or in both after a reload.
    AdminNode *created = nullptr;
    AdminNode::ContextMenuCmd r = adminNodeHasFlag(node->mdwGetFlags(), AdminNode::flShellMenu)
        ? meShowShellMenu(node, screen, &created)
        : node->meShowContextMenu(this, screen, &created);
    AdminNode *record = nullptr;
    // With cmcSelect the new node is only recorded, not opened. Moving the pointer over moves its
    // reference too, so the opening branch below is skipped.
    if (r == AdminNode::cmcSelect && created) {
        record = created;
        created = nullptr;
    } else if (created) {
        // A created node turns a plain result into its "opened" or "created" form, which makes
        // mvApplyCmdResult also record the clicked node as recent. For example, cmcRefreshParent
        // becomes cmcCreatedRefreshParent: the parent is still refreshed, and the node is recorded
        // first.
        if (r == AdminNode::cmcNone)
            r = AdminNode::cmcOpened;
        else if (r == AdminNode::cmcRefreshParent)
            r = AdminNode::cmcCreatedRefreshParent;
        else if (r == AdminNode::cmcRefreshGrandparent)
            r = AdminNode::cmcCreatedRefreshGrandparent;
    }
    // The result is applied before the created node is looked up, because a reload or select
    // refreshes the clicked item, and the search below goes through that item's children.
    mvApplyCmdResult(r, item, node);
    // The clicked item may be gone after the result.
    QTreeWidgetItem *clicked = mbHasItem(item) ? item : mpFindItem(node);
    if (created) {
        // If the tree already shows the created object, the tree's own node is opened in place of
        // the command's. The tree's node is borrowed, so it gains a reference before the command's
        // copy loses its own, and `created` still owns exactly one.
        if (QTreeWidgetItem *same = clicked ? mpoFindChildLike(clicked, created) : nullptr) {
            AdminNode *child = TreeCtrl2::mpoGetItemNode(same);
            child->mlAddRef();
            created->mlRelease();
            created = child;
        }
        if (r == AdminNode::cmcReload) {
            // After a reload the node is both opened and recorded. The extra reference is needed
            // because each of the two blocks below releases one.
            created->mlAddRef();
            if (record)
                record->mlRelease();
            record = created;
        }
        m_frame.docTemplate().mhActivateNodeView(created);
        created->mlRelease();
    }
    if (record) {
        mvRecordCreated(clicked, record);
        record->mlRelease();
    }
    node->mlRelease();
}

// Finds a direct child standing for the same object as `like`. Class and tree text are compared,
// not pointers, because the tree may hold a different node object for it. The first match wins,
// and the result is null without a parent, a node or a match.
QTreeWidgetItem *PropertiesBar::mpoFindChildLike(QTreeWidgetItem *parent, AdminNode *like) const
{
    if (!parent || !like)
        return nullptr;
    const GUID cls = like->moGetClassID();
    const QString text = like->moGetName(AdminNode::ntTreeText);
    for (int i = 0; i < parent->childCount(); ++i) {
        AdminNode *child = TreeCtrl2::mpoGetItemNode(parent->child(i));
        if (child && child->moGetClassID() == cls && child->moGetName(AdminNode::ntTreeText) == text)
            return parent->child(i);
    }
    return nullptr;
}

void PropertiesBar::mvRecordCreated(QTreeWidgetItem *clicked, AdminNode *record)
{
    // The tree's own node and item are recorded, not the node passed in. If the clicked item is
    // gone or has no such child, nothing is recorded.
    QTreeWidgetItem *found = mpoFindChildLike(clicked, record);
    if (found)
        mvRecordRecent(TreeCtrl2::mpoGetItemNode(found), found, false);
}

// Builds one menu from the node's items and those of the extensions, then sends the chosen command
// back to whoever added it. The table made by renumber links the two: two owners may use the same
// command number, but their shell ids differ. The result is cmcNone when nothing is chosen.
AdminNode::ContextMenuCmd PropertiesBar::meShowShellMenu(AdminNode *node, const QPoint &screenPoint,
                                                         AdminNode **created)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("ShellMenu"));
    QList<ContextMenuExt *> exts;
    if (ModuleMgr *modules = m_host.mpoModuleMgr())
        modules->mvGetContextMenuExts(node, exts);
    VaultInfo *vault = nullptr; // one reference when handed out
    // The node goes first and may hand out its vault, which the extensions then receive. It can
    // still be null when they add their items.
    node->mvAddMenuItems(&menu, &vault);
    QList<MenuEntry> table;
    renumber(&menu, nullptr, table);
    for (ContextMenuExt *ext : std::as_const(exts)) {
        ext->mvAddMenuItems(&menu, vault);
        // Renumbering after each extension is what ties items to their owner: only those just
        // added still have ids below the first shell id. If the node has three items, the first
        // extension's start at index 3.
        renumber(&menu, ext, table);
    }
    AdminNode::ContextMenuCmd r = AdminNode::cmcNone;
    if (menuHasItems(menu)) {
        QAction *choice = m_menuRunner ? m_menuRunner(menu, screenPoint) : nullptr;
        bool ok = false;
        // The subtraction is signed, so an id below the first shell id gives a negative index and
        // is rejected instead of wrapping round. First + 3 gives index 3, and a dismissed menu
        // gives -1.
        const qint64 index = choice ? qint64(choice->data().toUInt(&ok)) - kShellMenuFirstId : -1;
        if (ok && index >= 0 && index < table.size()) {
            const MenuEntry &entry = table[index];
            if (!entry.owner) {
                r = node->meOnMenuCmd(this, entry.command, created);
            } else {
                bool haveVault = vault != nullptr;
                // The login is put off until a chosen command needs a vault and the node gave
                // none. If it fails, the command is not run and the result stays cmcNone.
                if (!haveVault && entry.owner->mbNeedsVault()) {
                    AdminNode *vaultNode = nullptr;
                    moGetItemVault(mpFindItem(node), &vaultNode);
                    if (vaultNode && m_host.mbLoginVault(vaultNode, QString(), QString()))
                        vault = m_host.mpoGetVaultInfo(vaultNode);
                    haveVault = vault != nullptr;
                    if (!haveVault)
                        r = AdminNode::cmcNone;
                }
                // A command that needs no vault runs even with a null one.
                if (haveVault || !entry.owner->mbNeedsVault()) {
                    r = entry.owner->meOnMenuCmd(this, entry.command, vault, created);
                    if (r == AdminNode::cmcNavigate) {
                        NavigationRecord record;
                        // A navigation request is carried out here and replaced by the record's
                        // own result, whether or not the target opened. Without a record, or with
                        // kind 1, cmcNavigate itself is returned.
                        if (entry.owner->mbGetNavigation(this, entry.command, vault, record) && record.kind != 1) {
                            mbOpenNavigationTarget(record);
                            r = AdminNode::ContextMenuCmd(record.result);
                        }
                    }
                }
            }
        }
        // A vault whose context has a logged-in user shows the user's name.
        if (node->moGetClassID() == hs::ids::CLSID_VaultNode) {
            VaultInfo *info = m_host.mpoGetVaultInfo(node);
            if (info) {
                // This also runs when the menu was dismissed. The item is looked up anew because
                // the command may have rebuilt the tree.
                if (!info->m_userName.isEmpty() && info->m_userId != 0)
                    if (QTreeWidgetItem *item = mpFindItem(node))
                        mvShowVaultUser(item, node, *info);
                info->Release();
            }
        }
    }
    // The table holds plain pointers to the extensions, so their references are given back only
    // after the last use of an entry.
    for (ContextMenuExt *ext : std::as_const(exts))
        ext->mlRelease();
    // Covers both sources of the reference: the node while it filled the menu, or the login made
    // for the command.
    if (vault)
        vault->Release();
    return r;
}

// Works in two stages: the target node is found through the host by server, vault and class, then
// the tree is opened up to its vault and the node activated. True means it was activated;
// otherwise the record's message, if it has one, is shown.
bool PropertiesBar::mbOpenNavigationTarget(NavigationRecord &record)
{
    AdminNode *target = nullptr;
    RefPtr<VaultInfo> context;
    if (AdminNode *root = mpoGetRootNode()) {
        AdminNode *server = m_host.mpoFindServerNode(root, record.serverName, false, QString(), false);
        AdminNode *vaultNode = server ? m_host.mpoFindVaultNode(server, record.vaultName) : nullptr;
        if (VaultInfo *info = vaultNode ? m_host.mpoGetVaultInfo(vaultNode) : nullptr) {
            context = info;
            // The context keeps its own reference for the login further down, so the one handed
            // out can be given back at once.
            info->Release();
            QList<AdminNode *> children;
            vaultNode->mvGetChildren(children);
            for (AdminNode *child : std::as_const(children)) {
                if (child && child->moGetClassID() == record.classId) {
                    // Each child comes with a reference that is either kept in `target` or
                    // released. If several children have the class, the last one is kept.
                    if (target)
                        target->mlRelease();
                    target = child;
                } else if (child) {
                    child->mlRelease();
                }
            }
        }
        root->mlRelease();
    }
    // A target is only ever set after the context was, so the context can be used below without a
    // null check.
    if (target) {
        // Make the vault visible and logged in with the context's user.
        if (QTreeWidgetItem *first = m_tree->topLevelItem(0))
            if (!first->isExpanded())
                mvExpandItem(first);
        bool done = false;
        for (int i = 0; i < m_tree->topLevelItemCount() && !done; ++i) {
            QTreeWidgetItem *top = m_tree->topLevelItem(i);
            QList<QTreeWidgetItem *> candidates;
            // Both levels below a top item are collected, so a vault is found whether it sits
            // directly under the top item or under a server.
            for (int s = 0; s < top->childCount(); ++s) {
                candidates.append(top->child(s));
                for (int v = 0; v < top->child(s)->childCount(); ++v)
                    candidates.append(top->child(s)->child(v));
            }
            for (QTreeWidgetItem *item : std::as_const(candidates)) {
                AdminNode *node = TreeCtrl2::mpoGetItemNode(item);
                if (!node || node->moGetClassID() != hs::ids::CLSID_VaultNode
                    || !hs::equalsNoCase(node->moGetName(AdminNode::ntTreeText), record.vaultName))
                    continue;
                if (m_host.mbLoginVault(node, context->m_userName, context->m_userPassword)) {
                    mvExpandItem(item);
                    m_tree->scrollToItem(item);
                }
                // The search ends at the first matching vault even if its login failed; activating
                // the target is still tried.
                done = true;
                break;
            }
        }
        const bool activated = mbActivateNode(mpFindItem(target), target);
        target->mlRelease();
        if (activated)
            return true;
    }
    if (!record.message.isEmpty())
        alertpane::prompter().messageBox(record.message, MB_OK, QString(), this);
    return false;
}

// Carries out a command's result in a fixed order: the open documents are told, the recent list is
// updated, then the tree is changed. Results without a case of their own change nothing in the
// tree.
void PropertiesBar::mvApplyCmdResult(AdminNode::ContextMenuCmd r, QTreeWidgetItem *item, AdminNode *node)
{
    if (r != AdminNode::cmcNone && r != AdminNode::cmcOpened)
        m_frame.docTemplate().mvNotifyDocuments(r, node);
    if (r == AdminNode::cmcOpened || r == AdminNode::cmcCreatedRefreshParent
        || r == AdminNode::cmcCreatedRefreshGrandparent || r == AdminNode::cmcRenamedOpened)
        mvRecordRecent(node, item, false);
    // Both are read before the switch because some cases remove the item, after which its parents
    // could no longer be reached through it.
    QTreeWidgetItem *parent = item ? item->parent() : nullptr;
    QTreeWidgetItem *grandparent = parent ? parent->parent() : nullptr;
    switch (r) {
    case AdminNode::cmcDeleted:
        m_frame.docTemplate().mvCloseNodeViews(node);
        mvRemoveItem(item);
        break;
    case AdminNode::cmcRenamed:
    case AdminNode::cmcRenamedOpened:
        if (item && node) {
            const QString text = node->moGetName(AdminNode::ntTreeText);
            item->setText(0, text);
            AdminNode *held = TreeCtrl2::mpoGetItemNode(item);
            // The command may have run on another node object than the one the tree holds. That
            // one gets the new text too, so later lookups by tree text find the renamed item.
            if (held && held != node)
                held->mvSetName(AdminNode::ntTreeText, text);
        }
        break;
    case AdminNode::cmcReload:
        mvRefreshItem(item, node);
        break;
    case AdminNode::cmcExport:
        if (node && mbCheckAccess(item, node, nullptr)) {
            const HRESULT hr = m_host.mhExportNode(node);
            // Only S_FALSE, an export without content, is reported here; other results pass
            // without a message.
            if (hr == S_FALSE)
                alertpane::prompter().messageBox(TSS_internal(88, QStringLiteral("TS"), QStringLiteral("Helmstead"),
                                                              QStringLiteral("There was nothing to export.")),
                                                 MB_OK | MB_ICONINFORMATION, QString(), this);
        }
        break;
    case AdminNode::cmcRefreshParent:
    case AdminNode::cmcCreatedRefreshParent:
        mvQueueRefresh(parent);
        break;
    case AdminNode::cmcRefreshGrandparent:
    case AdminNode::cmcCreatedRefreshGrandparent:
        mvQueueRefresh(grandparent);
        break;
    case AdminNode::cmcNoPermission:
        mvShowPermissionDenied();
        break;
    case AdminNode::cmcSelect:
        mvRefreshItem(item, node);
        // Checked after the refresh, which may have changed whether the item is expanded.
        if (item && !item->isExpanded())
            mvExpandItem(item);
        break;
    case AdminNode::cmcStateIconChanged:
        if (item && node)
            item->setIcon(0, node->mhGetStateIcon());
        break;
    case AdminNode::cmcLoggedOut:
        if (item && node) {
            const QString vault = moGetItemVault(item);
            // The watch entries are keyed by the vault's name in lower case, so a vault shown as
            // "Sales" is removed under "sales".
            if (!vault.isEmpty())
                m_syncWatch.remove(vault.toLower());
            mvSetItemExpanded(item, false);
            // Puts back the node's plain name in place of the text that showed the logged-in user.
            item->setText(0, node->moGetName(AdminNode::ntTreeText));
            // The module nodes went with the login: the next expansion asks
            // the vault again, which logs in.
            mvDeleteChildren(item);
            // The placeholder keeps the emptied item expandable, and it is that expansion which
            // triggers the new login.
            if (node->mbHasChildren())
                mvAddPlaceholder(item);
        }
        break;
    case AdminNode::cmcClosedRefreshGrandparent:
        m_frame.docTemplate().mvCloseNodeViews(node);
        mvQueueRefresh(grandparent);
        mvRemoveItem(item);
        break;
    default:
        break;
    }
}
