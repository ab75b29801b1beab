#pragma once
// The work monitor: the window in which the administrator watches the
// background jobs, answers their questions, cancels them, reads their logs
// and clears finished ones. The row rules (order, texts, progress, blinking)
// are plain functions; the widgets paint and forward what the user did.

#include "outside/wordhall/strwnd.h"
#include "shared/adminbase/workstatus.h"

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class MsgWorkNotifyCallback;
class QListWidget;
class QPushButton;
class QTimer;
class WorkManager;

namespace Work {

// Row order: unreadable rows first; equal states by title (case-
// insensitive); otherwise suspended, running, queued, completed, failed,
// cancelled, then states outside that sequence (among them by title).
// Negative, zero or positive like a comparison function.
int compareRows(const WorkItemStatus *a, const WorkItemStatus *b);

// The status line of a row, and whether a progress bar follows it.
QString statusLine(const WorkItemStatus &status, bool *showProgress);

// The filled width of a progress bar of the given width.
int progressFill(int width, double progress);

// Whether an unselected row is drawn in the highlight colours at this tick:
// a suspended row blinks (the first 300 ms of every second).
bool rowHighlighted(std::uint32_t state, bool selected, std::uint32_t tickMs);

} // namespace Work

class CWorkMonitor : public QWidget, public StrWnd
{
public:
    static constexpr int kIdList = 1552;
    static constexpr int kIdShowLog = 1559;
    static constexpr int kIdResolve = 1554;
    static constexpr int kIdCancel = 1558;
    static constexpr int kIdClearAll = 1555;
    static constexpr int kIdHelp = 57671;
    static constexpr int kIdSizeGrip = 0xFFFF;
    static constexpr int kTimerMs = 200;

    // Subscribes to the callback for its messages while it lives.
    CWorkMonitor(WorkManager *manager, std::shared_ptr<MsgWorkNotifyCallback> callback, QWidget *parent = nullptr);
    ~CWorkMonitor() override;

    // The order numbers of the rows, top to bottom.
    std::vector<std::int32_t> rowOrderIds() const;
    WorkManager *manager() const { return m_manager; }

    void onCancel();
    void onResolve();
    void onShowLog();
    void onClearAll();

protected:
    bool event(QEvent *e) override;

private:
    void addRow(std::int32_t orderId);
    bool hasRow(std::int32_t orderId) const;
    void sortRows();
    void updateButtons();
    void onSuspended(std::int32_t orderId);
    void resolve(std::int32_t orderId);
    std::vector<std::int32_t> selectedIds() const;
    void showContextMenu(const QPoint &pos);

    WorkManager *m_manager; // not owned
    std::shared_ptr<MsgWorkNotifyCallback> m_callback;
    QListWidget *m_list = nullptr;
    QPushButton *m_showLog = nullptr;
    QPushButton *m_resolve = nullptr;
    QPushButton *m_cancel = nullptr;
    QTimer *m_timer = nullptr;
};

// Shows one job's log.
class CWorkViewer : public QDialog, public StrWnd
{
public:
    static constexpr int kIdLog = 1550;

    CWorkViewer(const WorkItemStatus &status, QWidget *parent);
};
