#pragma once
// Clean-up that runs when the process ends, however it ends.
//
// A test or benchmark that starts a server or fills a folder stops and
// removes it at its normal end; an uncaught exception, an abort, a crash or
// SIGKILL ends the process before that code runs. The guard hands the
// clean-up to a small watcher process of its own (a shell that is no child
// of this process and ignores the terminal's signals) that holds one end of
// a socket pair: when this process ends in any way the other end closes, and
// the watcher stops the process given, runs the stop command and removes the
// folder.
// dismiss() after a normal clean-up ends the watcher without doing anything.

#include <QString>
#include <QStringList>

namespace hs::test {

class ExitGuard
{
public:
    ExitGuard() = default;
    // Closes the pipe: a guard that was not dismissed cleans up now.
    ~ExitGuard();
    ExitGuard(const ExitGuard &) = delete;
    ExitGuard &operator=(const ExitGuard &) = delete;

    // Arms the guard (a guard armed before is dismissed first): at the end it
    // sends SIGTERM to process pid (when not 0) and waits up to 5 seconds
    // for its end, runs the stop command (when not empty, its output
    // dropped) and removes the folder (when not empty). False when the
    // watcher cannot be started.
    bool arm(const QString &folder, const QStringList &command = {}, qint64 pid = 0);
    // Ends the watcher without its clean-up.
    void dismiss();
    bool armed() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

} // namespace hs::test
