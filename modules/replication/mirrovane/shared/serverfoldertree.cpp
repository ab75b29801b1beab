/*
 * Shows a server's folders as a tree that reads one level at a time. mhInitialize() sets the
 * manager and builds the top items, and the expand and collapse handlers then load and drop
 * children. An unread branch holds an empty placeholder child so that it can be opened. m_filling
 * keeps the handlers quiet while the code itself changes the tree, so each path that sets it must
 * also reset it.
 */
#include "modules/replication/mirrovane/shared/serverfoldertree.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/infra/errcode.h"

#include <QHeaderView>

namespace replication {

namespace {
// A null item gives -1, the same value as a placeholder, so callers need no null test of their
// own.
int kindOf(const QTreeWidgetItem *item) { return item ? item->data(0, Qt::UserRole).toInt() : -1; }
} // namespace

VaultFolderTreeCtrl::VaultFolderTreeCtrl(QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) { onExpanded(item); });
    connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem *item) { onCollapsed(item); });
}

VaultFolderTreeCtrl::~VaultFolderTreeCtrl() = default;

void VaultFolderTreeCtrl::addPlaceholder(QTreeWidgetItem *item)
{
    // An item without children has no expand arrow. This blank child provides one without reading
    // the folders below; onExpanded() removes it.
    auto *placeholder = new QTreeWidgetItem(item);
    placeholder->setData(0, Qt::UserRole, int(ikPlaceholder));
}

HRESULT VaultFolderTreeCtrl::mhInitialize(IFVManager *manager)
{
    if (!manager)
        return E_INVALIDARG;
    m_manager = RefPtr<IFVManager>(manager);
    QString server;
    HRESULT hr = manager->mhGetServerName(server);
    if (FAILED(hr)) {
        alertpane::prompter().messageBox(ErrCode(hr).moGetText(), MB_OK | MB_ICONWARNING);
        return hr;
    }
    m_filling = true;
    clear();
    // The server by the name the program's tree gives it: a capital first
    // letter, the rest small (the server answers with its host name as it
    // is written).
    if (!server.isEmpty())
        server = server.left(1).toUpper() + server.mid(1).toLower();
    auto *serverItem = new QTreeWidgetItem(this, {server});
    serverItem->setData(0, Qt::UserRole, int(ikComputer));
    serverItem->setIcon(0, QIcon::fromTheme(QStringLiteral("computer")));
    addPlaceholder(serverItem);
    QStringList remotes;
    hr = manager->mhGetSubKeys(QString(), remotes);
    if (FAILED(hr)) {
        m_filling = false;
        alertpane::prompter().messageBox(ErrCode(hr).moGetText(), MB_OK | MB_ICONWARNING);
        return hr;
    }
    if (!remotes.isEmpty()) {
        auto *group = new QTreeWidgetItem(
            {TSS_internal(190, QStringLiteral("TS"), QStringLiteral("Tessary"), QStringLiteral("Remote Computers"))});
        group->setData(0, Qt::UserRole, int(ikRemoteGroup));
        group->setIcon(0, QIcon::fromTheme(QStringLiteral("network-workgroup")));
        // The group goes above the server item, and only when the server knows other computers.
        insertTopLevelItem(0, group);
        addPlaceholder(group);
    }
    m_filling = false;
    // m_filling must be false by now: expanding runs onExpanded(), which swaps the placeholder for
    // the real folders, and the first of them is then selected.
    serverItem->setExpanded(true);
    if (serverItem->childCount() > 0)
        setCurrentItem(serverItem->child(0));
    return S_OK;
}

QString VaultFolderTreeCtrl::moGetItemPath(QTreeWidgetItem *item) const
{
    QString path;
    for (QTreeWidgetItem *i = item; i; i = i->parent()) {
        QString part;
        // A top-level computer is written as "<local>", so its displayed name never enters a path.
        // The remote group adds nothing, so folder A below S1 gives "S1\A".
        if (!i->parent()) {
            if (kindOf(i) != ikComputer)
                break;
            part = QStringLiteral("<local>");
        } else {
            part = i->text(0);
        }
        path = part + QLatin1Char('\\') + path;
    }
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

bool VaultFolderTreeCtrl::mbGetSelectedFolder(QString &path) const
{
    QTreeWidgetItem *item = currentItem();
    // An item can be current without being selected, so both are required.
    if (!item || !item->isSelected() || kindOf(item) != ikFolder)
        return false;
    path = moGetItemPath(item);
    return true;
}

bool VaultFolderTreeCtrl::mbHasSubFolders(QTreeWidgetItem *item) const
{
    if (!m_manager)
        return false;
    QStringList keys;
    ++m_reads;
    // A failed read counts as no sub-folders; the item then gets no placeholder and cannot be
    // opened.
    return SUCCEEDED(m_manager->mhGetSubKeys(moGetItemPath(item), keys)) && !keys.isEmpty();
}

void VaultFolderTreeCtrl::onExpanded(QTreeWidgetItem *item)
{
    if (m_filling || !m_manager || !item)
        return;
    m_filling = true;
    // Old children go first, whether placeholder or folders. If the read below fails or finds
    // nothing, the branch stays empty.
    qDeleteAll(item->takeChildren());
    QStringList keys;
    ++m_reads;
    // A failure is not reported: only the keys read are shown.
    if (SUCCEEDED(m_manager->mhGetSubKeys(kindOf(item) == ikRemoteGroup ? QString() : moGetItemPath(item), keys))) {
        keys.sort(Qt::CaseInsensitive);
        for (const QString &key : keys) {
            // The child is created inside its parent because mbHasSubFolders() climbs the parents
            // to build the path. Each child costs one more read: a branch with 10 folders takes
            // 11.
            auto *child = new QTreeWidgetItem(item, {key});
            const bool remote = kindOf(item) == ikRemoteGroup;
            child->setData(0, Qt::UserRole, int(remote ? ikComputer : ikFolder));
            child->setIcon(0, QIcon::fromTheme(remote ? QStringLiteral("computer") : QStringLiteral("folder")));
            if (mbHasSubFolders(child))
                addPlaceholder(child);
        }
    }
    m_filling = false;
}

void VaultFolderTreeCtrl::onCollapsed(QTreeWidgetItem *item)
{
    if (m_filling || !item)
        return;
    m_filling = true;
    const bool had = item->childCount() > 0;
    qDeleteAll(item->takeChildren());
    // The placeholder lets the branch open again, which reads it afresh.
    if (had)
        addPlaceholder(item);
    m_filling = false;
}

} // namespace replication
