#pragma once
// The shell's wait command: runs a job on a worker thread while the user
// waits, and shows a "Please Wait" dialog when the job takes longer than 10
// seconds. Modules find it in the vault context (VaultInfo::m_waitCmd); when
// it is null they run the job directly.

#include <QString>

class QWidget;

// A job run under the wait command. miRun runs on a worker thread: it must not
// touch widgets. The other operations run on the user-interface thread.
class IWaitLogic
{
public:
    virtual QString moGetTitle() = 0; // caption of the wait dialog
    virtual QString moGetText() = 0; // its message
    virtual int miRun() = 0; // the job; its result is passed back unchanged
    virtual ~IWaitLogic() = default;
};

class IWaitCmd
{
public:
    // Runs the job and returns its result when it has ended. Called on the
    // user-interface thread.
    virtual int miRun(IWaitLogic *job, QWidget *parent) = 0;

protected:
    ~IWaitCmd() = default;
};
