#pragma once
// The progress dialog that drives a job (ProgressLogic): a caption from the
// job, a step text, a progress bar and a Cancel button. exec() runs the job's
// mvProgressInit on the calling (UI) thread, then its mvProgressRun on a
// worker thread, and returns when the job has ended. Cancel asks the job's
// cancel question (through the prompter); only Yes sets the cancelled flag,
// which the job polls between its steps.
//
// With the prompter interactive the dialog is shown; unattended or scripted
// it stays hidden and exec() waits for the job in a local event loop.
//
// Work that must stay on the UI thread (filling widgets) runs in steps
// instead: mvBeginSteps shows the dialog modal (user input to the other
// windows is blocked), the work reports through callback() and polls its
// cancelled flag between its chunks while it lets events through, and
// mvEndSteps closes the dialog. Without a job, or with an empty cancel
// question, Cancel stops the work at once.

#include <QDialog>

#include <memory>

class ProgressCallback;
class ProgressLogic;

class ProgressDialog : public QDialog
{
public:
    // Control ids of the dialog.
    enum : int { IDC_PROGRESS_TEXT = 1001, IDC_PROGRESS_BAR = 1002, IDC_PROGRESS_CANCEL = 2 };

    // `job` is not owned and must outlive the dialog's run. The flag is kept
    // for the callers' argument list; it changes nothing.
    ProgressDialog(ProgressLogic *job, QWidget *parent, bool flag = false);
    ~ProgressDialog() override;

    // The resource module and template of the dialog: always present, so the
    // callers' path that needs them runs.
    static void *mpGetResourceModule();
    static int miGetTemplateId();

    // Runs the job (see above). A COM error thrown by mvProgressInit is
    // thrown on to the caller; anything mvProgressRun throws is caught on the
    // job thread (the job keeps its own result). Answers QDialog::Accepted
    // when the job ran to its end and Rejected when it was cancelled.
    int exec() override;

    // State as the job reported it (for tests and the caller).
    int miPosition() const;
    int miMaximum() const;
    QString moText() const;
    bool mbCancelEnabled() const;
    bool mbCancelled() const;

    // Steps on the UI thread (see above); the caption is the window title.
    void mvBeginSteps(const QString &caption);
    void mvEndSteps();
    ProgressCallback &callback();

    // Test seam: before step `step` (1-based: the step-th poll of the
    // cancelled flag) the dialog acts as if Cancel were pressed, asking the
    // cancel question through the prompter.
    void mvScriptCancelBeforeStep(int step);

protected:
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Asks the cancel question; Yes sets the cancelled flag.
    void askCancel();

    struct Impl;
    std::unique_ptr<Impl> d;
};
