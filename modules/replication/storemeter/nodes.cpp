/*
 * Builds the branch of the administration tree that deals with a vault's replication, and the
 * views behind its leaves. Container nodes create their children in their constructors and hold
 * one reference to each; whoever asks for the children gets a further reference of their own. The
 * two leaf nodes, archive status and database, create their view on demand and keep at most one at
 * a time. Commands from the archive status menu either hand the node back to be opened or run the
 * missing-files report directly.
 */
#include "modules/replication/storemeter/nodes.h"

#include "modules/replication/mirrovane/shared/networkgraph.h"
#include "modules/replication/storemeter/dbreplicas.h"
#include "modules/replication/storemeter/missingfiles.h"
#include "modules/replication/storemeter/smcommon.h"
#include "modules/replication/storemeter/statusview.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/vaultwindow.h"
#include "shared/ui/wficonid.h"
#include "shared/ui/wficonloader.h"

#include <QMenu>

namespace storemeter {

namespace {

// The small icon of an image of the icon library (none when it is missing).
QIcon smallIcon(const QString &resource) { return ghLoadWfPngIconAsPerDPI(resource, 3).icon(); }

} // namespace

// A null vault, a missing interface and a failed query all count as "not replicated". One server
// gives false, two give true.
bool gbIsReplicated(VaultInfo *vault)
{
    SpMgr *mgr = vault ? vault->mpoGetSpMgr(0) : nullptr;
    SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    long count = 0;
    return archive && SUCCEEDED(archive->mhGetServerCount(count)) && count > 1;
}

// ---------------------------------------------------------------- containers

ContainerNode::ContainerNode(VaultInfo *vault, const QString &name, const QString &key, const GUID &classId,
                             WfIconID iconId, const QString &iconResource)
    : m_vault(vault)
    , m_name(name)
    , m_key(key)
    , m_classId(classId)
    , m_iconId(iconId)
    , m_icon(smallIcon(iconResource))
{
    mvSetVaultInfo(vault);
}

// Gives back the references taken in addChild. A child that someone else still holds outlives the
// container.
ContainerNode::~ContainerNode()
{
    while (!m_children.isEmpty())
        m_children.takeFirst()->mlRelease();
}

// The container takes its own reference; the constructors below pass a fresh object and keep no
// pointer to it.
void ContainerNode::addChild(AdminNode *child)
{
    child->mlAddRef();
    m_children.append(child);
}

// Appends to the list without clearing it. The caller must release each node it receives, and
// repeated calls return the same objects, not copies.
void ContainerNode::mvGetChildren(QList<AdminNode *> &out)
{
    for (AdminNode *child : std::as_const(m_children)) {
        child->mlAddRef();
        out.append(child);
    }
}

ReplicationBaseNode::ReplicationBaseNode(VaultInfo *vault)
    : ContainerNode(vault, text(21, "Replication"), QStringLiteral("ReplicationNode"), CLSID_ReplicationBaseNode,
                    WfIcon_NetworkReplication, QStringLiteral("PNG_NETWORK_REPLICATION"))
{
    // The archive branch is built right here, so creating this node already runs the server count
    // query of gbIsReplicated.
    addChild(new ArchiveBaseNode(vault));
    addChild(new DatabaseNode(vault));
}

ArchiveBaseNode::ArchiveBaseNode(VaultInfo *vault)
    : ContainerNode(vault, text(22, "Archive"), QStringLiteral("ArchiveBaseID"), CLSID_ArchiveBaseNode,
                    WfIcon_ArchiveReplication, QStringLiteral("PNG_ARCHIVE_REPLICATION"))
{
    addChild(new StoremeterNode(vault));
    // The network node exists only for a vault on several archive servers;
    // whether it does is decided once, when the tree is built.
    if (gbIsReplicated(vault))
        addChild(new replication::NetworkGraphNode(vault));
}

// ---------------------------------------------------------------- archive status

StoremeterNode::StoremeterNode(VaultInfo *vault) : m_vault(vault), m_icon(smallIcon(QStringLiteral("PNG_STOREMETER")))
{
    mvSetVaultInfo(vault);
}

// The view also has a Qt parent that may destroy it first. This relies on m_view being null by
// then, as deleting null does nothing.
StoremeterNode::~StoremeterNode() { delete m_view.data(); }

StoremeterPropDlg *StoremeterNode::mpoGetView() const { return m_view.data(); }

// The key is a fixed text that is not looked up by number like the visible name, so it can
// identify the node whatever the display text is.
QString StoremeterNode::moGetName(NameType type) const
{
    return type == ntKey ? QStringLiteral("StoremeterNode")
                         : vaultwindow::titled(type, text(5, "Archive Status"), m_vault.get());
}

bool StoremeterNode::mbIsSameNode(AdminNode *other) { return vaultwindow::isSameNodeOfVault(*this, other); }

QWidget *StoremeterNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &)
{
    // The previous view goes first, because m_view can track only one and would lose sight of the
    // old one when it is assigned again.
    delete m_view.data();
    SectionScope section;
    m_view = new StoremeterPropDlg(m_vault.get(), &parent);
    m_view->setGeometry(0, 0, cx, cy);
    m_view->show();
    return m_view.data();
}

AdminNode::ContextMenuCmd StoremeterNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **out)
{
    // Stays 0 when the menu is dismissed, so neither command may have the value 0. The inner block
    // ends the menu and its scope before the chosen command runs.
    std::uint32_t command = 0;
    {
        SectionScope section;
        QMenu menu(parent);
        QAction *open = menu.addAction(textOf("Helmstead", 17, "Open"));
        open->setData(int(cmdOpen));
        menu.setDefaultAction(open);
        menu.addAction(text(6, "Show Missing Files"))->setData(int(cmdShowMissingFiles));
        if (QAction *chosen = menu.exec(at))
            command = chosen->data().toUInt();
    }
    return meOnMenuChoice(parent, command, out);
}

AdminNode::ContextMenuCmd StoremeterNode::meOnMenuChoice(QWidget *owner, std::uint32_t command, AdminNode **out)
{
    if (command == cmdOpen) {
        if (!out)
            return cmcNone;
        // The node hands itself out as the one to open, with a reference that the caller must
        // release. Without an out pointer there is nowhere to put it, and the command has no
        // effect.
        mlAddRef();
        *out = this;
        return cmcOpened;
    }
    if (command == cmdShowMissingFiles)
        mvShowMissingFiles(owner);
    return cmcNone;
}

void StoremeterNode::mvShowMissingFiles(QWidget *owner)
{
    // The scope around the menu has ended by the time the command runs, so the report needs its
    // own.
    SectionScope section;
    gvShowMissingFiles(m_vault.get(), owner);
}

// ---------------------------------------------------------------- secondary servers

DatabaseNode::DatabaseNode(VaultInfo *vault) : m_vault(vault), m_icon(smallIcon(QStringLiteral("PNG_DB_REPLICATION")))
{
    mvSetVaultInfo(vault);
}

DatabaseNode::~DatabaseNode() { delete m_view.data(); }

DatabaseDlg *DatabaseNode::mpoGetView() const { return m_view.data(); }

QString DatabaseNode::moGetName(NameType type) const
{
    return type == ntKey ? QStringLiteral("DatabaseNode")
                         : vaultwindow::titled(type, text(23, "Database"), m_vault.get());
}

bool DatabaseNode::mbIsSameNode(AdminNode *other) { return vaultwindow::isSameNodeOfVault(*this, other); }

QWidget *DatabaseNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &)
{
    delete m_view.data();
    SectionScope section;
    // The view keeps a counted reference to the vault, while its parent is the window passed in.
    // As in the archive status node, an earlier view is deleted before this one is made.
    m_view = new DatabaseDlg(m_vault.get(), &parent);
    m_view->setGeometry(0, 0, cx, cy);
    m_view->show();
    return m_view.data();
}

} // namespace storemeter
