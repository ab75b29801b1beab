/*
 * Opens a vault's indexing settings from its tree node: the context menu and the standard open
 * command both end in meOnStdCmd, which runs the dialog and returns only after it has closed.
 */
#include "modules/maintenance/seekwell/seekwellnode.h"

#include "modules/maintenance/seekwell/indexingdlg.h"
#include "modules/maintenance/seekwell/swcommon.h"

#include "outside/vaultkeeper/vkinterfaces.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/wficonloader.h"

#include <QMenu>

namespace seekwell {

SeekwellNode::SeekwellNode(VaultInfo *vault) : m_vault(vault)
{
    m_icon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_INDEXING"), 3).icon();
}

SeekwellNode::~SeekwellNode() = default;

QString SeekwellNode::moGetName(NameType type) const
{
    if (type == ntKey)
        return QStringLiteral("SeekwellNode");
    return tss(1, u"Indexing");
}

AdminNode::ContextMenuCmd SeekwellNode::meShowContextMenu(QWidget *parent, const QPoint &at, AdminNode **)
{
    QMenu menu(parent);
    QAction *open = menu.addAction(tss(2, u"Open..."));
    menu.setDefaultAction(open);
    return menu.exec(at) == open ? meOnStdCmd(scOpen, parent) : cmcNone;
}

AdminNode::ContextMenuCmd SeekwellNode::meOnStdCmd(StdCmd cmd, QWidget *)
{
    if (cmd == scOpen) {
        IndexingTuneboxDlg dlg(m_vault.get(), m_icon, nullptr);
        dlg.mvSetServer(m_server.get());
        dlg.miRun();
        // Taken back after a cancelled or failed opening too, since loading may have logged in or
        // dropped a dead connection; the next opening starts with whatever is left here.
        m_server = ComPtr<IFVServer>(dlg.mpoGetServer());
    }
    return cmcOpened;
}

} // namespace seekwell
