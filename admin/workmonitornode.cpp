/*
 * Wraps the work monitor window in a node: it answers for the node's name, class id, icons and
 * marker interface, and builds the window on request. The node keeps one window at a time behind a
 * QPointer, which turns null by itself when the parent widget deletes the window first.
 */
#include "admin/workmonitornode.h"

#include "admin/work/workmonitor.h"

#include "shared/adminbase/shellids.h"
#include "shared/ui/wficonloader.h"

#include "controls/dpihelper.h"

#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"

#include <QApplication>
#include <QStyle>

WorkMonitorNode::WorkMonitorNode(WorkManager *manager, std::shared_ptr<MsgWorkNotifyCallback> callback)
    : m_manager(manager)
    , m_callback(std::move(callback))
{}

// If the parent has already destroyed the window, the pointer is null and the delete does nothing.
WorkMonitorNode::~WorkMonitorNode() { delete m_monitor.data(); }

CWorkMonitor *WorkMonitorNode::mpoMonitor() const { return static_cast<CWorkMonitor *>(m_monitor.data()); }

HRESULT WorkMonitorNode::mhQueryInterface(REFIID iid, void **out)
{
    if (out && iid == hs::ids::IID_IWorkMonitorNode) {
        *out = static_cast<IWorkMonitorNode *>(this);
        return S_OK;
    }
    return AdminNodeImp::mhQueryInterface(iid, out);
}

// Runs before each use of the icons and returns at once when both are loaded; a missing picture is
// replaced by a standard one.
void WorkMonitorNode::mvLoadIcons()
{
    if (!m_treeIcon.isNull() && !m_windowIcon.isNull())
        return;
    // The program's own pictures: the hourglass of the job pane for both.
    m_treeIcon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_HOURGLASS"), eImageSmallIcon).icon();
    if (m_treeIcon.isNull())
        m_treeIcon = QApplication::style()->standardIcon(QStyle::SP_BrowserReload);
    m_windowIcon = m_treeIcon;
}

QWidget *WorkMonitorNode::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &)
{
    mvLoadIcons();
    // A second call replaces the earlier window, so mpoMonitor() refers to the newest.
    delete m_monitor.data();
    auto *monitor = new CWorkMonitor(m_manager, m_callback, &parent);
    m_monitor = monitor;
    monitor->setGeometry(0, 0, cx, cy);
    monitor->show();
    return monitor;
}

QString WorkMonitorNode::moGetName(NameType type) const
{
    if (type == ntKey)
        return QStringLiteral("WorkMonitorNode");
    return TSS_internal(92, QStringLiteral("TS"), QStringLiteral("Helmstead"), QStringLiteral("Work Monitor"));
}

GUID WorkMonitorNode::moGetClassID() const { return hs::ids::CLSID_WorkMonitorNode; }

QIcon WorkMonitorNode::mhGetIcon(IconType type)
{
    mvLoadIcons();
    return type == itWindow ? m_windowIcon : m_treeIcon;
}
