#pragma once
// A command-line database tool (psql, sqlite3) kept open as one session, so
// that an anchor times the tool's work alone: the process start and the
// connection happen before the clock starts, as they do for our code, whose
// connection is open before it is timed.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace benchsupport {

class ToolSession
{
public:
    // `echo` is the tool's command that prints its argument on a line of its
    // own ("\\echo" for psql, ".print" for sqlite3); the tool must stop at the
    // first failed command (psql -v ON_ERROR_STOP=1, sqlite3 -bail).
    ToolSession(const QString &tool, const QStringList &args, const QString &echo);
    ~ToolSession();
    ToolSession(const ToolSession &) = delete;
    ToolSession &operator=(const ToolSession &) = delete;

    // Starts the tool and waits until it answers; false when it cannot.
    bool start();
    // Sends `commands` and waits until the tool has run them all; the seconds
    // that took, or -1 when the tool failed (its error is printed). With
    // `output`, what the tool printed meanwhile is put there.
    double run(const QString &commands, QByteArray *output = nullptr);

private:
    bool waitFor(const QByteArray &marker, QByteArray *output);

    QString m_tool;
    QStringList m_args;
    QString m_echo;
    QProcess m_process;
    QByteArray m_output;
    int m_marks = 0;
};

} // namespace benchsupport
