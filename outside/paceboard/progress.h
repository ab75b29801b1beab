#pragma once
// The job side of the progress dialog: the callback the dialog offers to the
// job it runs, and the job interface the dialog drives. Header only, so code
// that builds steps (transactions) needs no link to the dialog.

#include <QString>

// Offered by the progress dialog to the running job. Safe to call from the
// job's thread: the dialog updates itself through queued calls.
class ProgressCallback
{
public:
    virtual ~ProgressCallback() = default;
    virtual void mvSetRange(int low, int high) = 0;
    // +1 per step done, -1 per step undone.
    virtual void mvStep(int delta) = 0;
    virtual void mvSetText(const QString &text) = 0;
    // The user asked to cancel and confirmed the question.
    virtual bool mbIsCancelled() = 0;
    // From now on the job cannot be cancelled (rolling back, or a step that
    // cannot be taken back).
    virtual void mvDisableCancel() = 0;
};

// A job run under the progress dialog. `mvProgressInit` runs on the UI
// thread before the work starts and may throw a ComError (the dialog's run
// then throws it to its caller and `mvProgressRun` is not called);
// `mvProgressRun` runs on the dialog's job thread. The job keeps its own
// result for the code that started the dialog.
class ProgressLogic
{
public:
    virtual ~ProgressLogic() = default;
    virtual QString moProgressGetCaption() = 0;
    virtual QString moProgressGetCancelMsg() = 0;
    virtual void mvProgressInit() = 0;
    virtual void mvProgressRun(ProgressCallback &callback) = 0;
};
