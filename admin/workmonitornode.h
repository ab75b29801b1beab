#pragma once
// The node that shows the work monitor as a node view: it has no place in
// the tree; the main frame opens its view from the status bar's job pane,
// the View menu and when closing is refused while jobs run. Two monitor
// nodes are the same node (class id and full name), so at most one monitor
// view is open.

#include "shared/adminbase/adminnodeimp.h"

#include <QIcon>
#include <QPointer>

#include <memory>

class CWorkMonitor;
class MsgWorkNotifyCallback;
class WorkManager;

// Marker interface of the work monitor node (no operations).
class IWorkMonitorNode
{
protected:
    ~IWorkMonitorNode() = default;
};

class WorkMonitorNode : public AdminNodeImp, public IWorkMonitorNode
{
public:
    // The manager is not owned and must outlive the node's window.
    WorkMonitorNode(WorkManager *manager, std::shared_ptr<MsgWorkNotifyCallback> callback);
    ~WorkMonitorNode() override;

    HRESULT mhQueryInterface(REFIID iid, void **out) override;
    QWidget *mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc) override;
    QString moGetName(NameType type) const override;
    GUID moGetClassID() const override;
    QIcon mhGetIcon(IconType type) override;

    // The monitor window while it exists.
    CWorkMonitor *mpoMonitor() const;

private:
    void mvLoadIcons();

    WorkManager *m_manager; // not owned
    std::shared_ptr<MsgWorkNotifyCallback> m_callback;
    QPointer<QWidget> m_monitor; // the CWorkMonitor, a child of the view; deleted with the node
    QIcon m_treeIcon;
    QIcon m_windowIcon;
};
