#pragma once
// The vault analysis of the vault node's menu: the vault's archive server
// checks the archive for lock files, replication files and versions that
// the vault database says it holds but its archive lacks, and on request
// fixes them. The work runs on a worker thread that talks to the archive
// server and posts its progress and results to the dialog as numbered
// messages; Abort stops it at the next progress report.

#include "platform/hresult.h"

#include <QDialog>
#include <QEvent>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class QLabel;
class QProgressBar;
class QPushButton;
struct IFVServer;

namespace mirrovane {

enum AnalyzeDlgId : int {
    idAnalyzeClose = 1055,
    idAnalyzeFix = 1047,
    idErrorsGroup = 1051,
    idLockFiles = 1044,
    idReplicationFiles = 1045,
    idVersionMismatches = 1046,
    idAnalyzeProgress = 1049
};

// The messages the worker posts to the dialog (WM_USER + n).
enum AnalyzeMessage : std::uint32_t {
    amStarted = 0x400 + 1, // total
    amProgress = 0x400 + 2, // position
    amAnalysed = 0x400 + 3,
    amFixed = 0x400 + 4,
    amFailed = 0x400 + 5 // HRESULT
};

class AnalyzeEvent : public QEvent
{
public:
    AnalyzeEvent(std::uint32_t message, std::intptr_t param) : QEvent(eventType()), m_message(message), m_param(param)
    {}
    static QEvent::Type eventType();
    std::uint32_t message() const { return m_message; }
    std::intptr_t param() const { return m_param; }

private:
    std::uint32_t m_message;
    std::intptr_t m_param;
};

class AnalyzeThread;

class AnalyzeVaultDlg : public QDialog
{
public:
    // Starts the analysis of the vault on the connected, logged-in archive
    // server (the dialog takes its own reference).
    AnalyzeVaultDlg(IFVServer *server, const QString &vault, QWidget *parent = nullptr);
    ~AnalyzeVaultDlg() override;

    void mvOnFix();
    // Close or Abort: stops the worker, waits for it and ends the dialog.
    void mvOnClose();
    void reject() override { mvOnClose(); }

    // How long the worker waits for the administrator between two keep-alive
    // calls to the archive server.
    static void mvSetKeepAliveInterval(std::chrono::milliseconds interval);

protected:
    bool event(QEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    void setCloseText(bool running);

    AnalyzeThread *m_thread; // one reference
    QPushButton *m_close;
    QPushButton *m_fix;
    QLabel *m_counts[3];
    QProgressBar *m_progress;
};

} // namespace mirrovane
