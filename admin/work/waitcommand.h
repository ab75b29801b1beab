#pragma once
// The shell's wait command: runs a job on a worker thread while the user
// interface waits (it keeps painting and handling timers but takes no user
// input), and shows the "Please Wait" dialog when the job takes longer than
// the dialog delay (10 seconds).

#include "shared/adminbase/waitcmd.h"

#include <QDialog>

#include <cstdint>

class QTimer;
namespace hs {
class Event;
}

class WaitCmd : public IWaitCmd
{
public:
    WaitCmd();
    virtual ~WaitCmd();
    WaitCmd(const WaitCmd &) = delete;
    WaitCmd &operator=(const WaitCmd &) = delete;

    int miRun(IWaitLogic *job, QWidget *parent) override;

    // How long a job runs before the dialog shows (ms); tests shorten it.
    static void setDialogDelayMs(std::uint32_t ms);
    static std::uint32_t dialogDelayMs();

private:
    int m_result = 0;
};

// The "Please Wait" dialog: the job's title and text over a busy indicator;
// it ends by itself once the job has ended.
class WaitDialog : public QDialog
{
public:
    static constexpr int kIdText = 1569;
    static constexpr int kIdAnimation = 1570;

    WaitDialog(hs::Event *done, IWaitLogic *job, QWidget *parent);

private:
    void check();

    hs::Event *m_done; // not owned
    QTimer *m_timer;
};
