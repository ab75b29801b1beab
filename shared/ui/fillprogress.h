#pragma once
// Progress and Cancel for a long fill on the user-interface thread (a tree
// node's children, a list's rows). The fill makes its items in chunks and
// calls mbStep between them. Once the fill has run longer than a moment
// (kThresholdMs on the elapsed-time source), a progress dialog with a Cancel
// button appears, modal so that no other input reaches the program's windows,
// and every later step lets pending events through so the dialog repaints
// and its Cancel is seen. A cancelled fill is told by mbStep answering false;
// the fill then undoes what it made.
//
// A fill whose long part is one call that touches no widgets (a read of the
// data layer, which serves several threads) runs that call on a worker
// thread instead, through mbRunOnWorker: the window stays live and Cancel
// answers at once, while the abandoned call ends on its own.

#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>

class ProgressDialog;
class QWidget;

class FillProgress
{
public:
    static constexpr int kThresholdMs = 500;
    // Items made between two steps: small enough that a chunk takes a few
    // milliseconds, large enough that the steps cost nothing beside it.
    static constexpr int kChunk = 1000;
    // How often a wait for a worker looks at it and at the events.
    static constexpr int kPollMs = 10;

    // The elapsed-time source: milliseconds on a monotonic clock. Empty
    // restores the real clock; tests give one of their own.
    using Clock = std::function<std::int64_t()>;
    static void setClock(Clock clock);

    // True while any fill of the process runs (its steps let events
    // through: closing the window under it must wait).
    static bool mbAnyRunning();

    // A fill of `total` items under the owner window; the caption names what
    // is filled (the node's or the view's own name).
    FillProgress(QWidget *owner, const QString &caption, int total);
    ~FillProgress();
    FillProgress(const FillProgress &) = delete;
    FillProgress &operator=(const FillProgress &) = delete;

    // `done` items are made. Shows the dialog once the threshold has passed
    // and then lets events through. False when the user cancelled.
    bool mbStep(int done);
    bool mbCancelled() const { return m_cancelled; }

    // Runs `work` on a worker thread and waits for it, the dialog (with a
    // busy bar) up once the threshold has passed. True when the work ended;
    // false when the user cancelled first: the work then runs to its end on
    // its own and `discard` is called after it, on whichever thread comes
    // last, to drop what it made. Both must hold (by shared ownership)
    // everything they touch.
    bool mbRunOnWorker(std::function<void()> work, std::function<void()> discard);
    // The dialog, null until it has appeared.
    ProgressDialog *dialog() const { return m_dialogAlive ? m_dialog : nullptr; }

private:
    // Shows the dialog once the threshold has passed; true when it is up.
    bool mbShowWhenDue();

    QPointer<QWidget> m_owner;
    QString m_caption;
    int m_total = 0;
    std::int64_t m_start = 0;
    bool m_cancelled = false;
    ProgressDialog *m_dialog = nullptr; // owned; a child of the owner's window
    QPointer<QWidget> m_dialogAlive; // the same dialog, null once the window took it down
};
