/*
 * Runs a command-line tool as a child process and splits its continuous output into separate timed
 * runs. After start() succeeds, run() writes commands plus a numbered marker, and waitFor()
 * gathers output in m_output until that marker returns.
 */
#include "bench/querion/toolsession.h"

#include <QStandardPaths>

#include <chrono>

namespace benchsupport {

ToolSession::ToolSession(const QString &tool, const QStringList &args, const QString &echo)
    : m_tool(tool)
    , m_args(args)
    , m_echo(echo)
{}

ToolSession::~ToolSession()
{
    // Closing its input lets the tool finish and exit by itself; the kill comes only after 10
    // seconds.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
}

bool ToolSession::start()
{
    const QString path = QStandardPaths::findExecutable(m_tool);
    if (path.isEmpty())
        return false;
    m_process.start(path, m_args);
    if (!m_process.waitForStarted())
        return false;
    // An empty run returns only once the tool answers, which keeps its startup out of later
    // timings.
    return run(QString()) >= 0;
}

double ToolSession::run(const QString &commands, QByteArray *output)
{
    // Each run ends with a marker of its own; the run is over when the tool
    // prints it, which it does only after every command before it.
    const QByteArray marker = "-- end of run " + QByteArray::number(++m_marks) + " --";
    // The newline after the commands ends a last line such as "COMMIT;", so the echo command
    // starts on its own line.
    const QByteArray input = commands.toUtf8() + '\n' + m_echo.toUtf8() + ' ' + marker + '\n';
    const auto start = std::chrono::steady_clock::now();
    m_process.write(input);
    if (!waitFor(marker, output))
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool ToolSession::waitFor(const QByteArray &marker, QByteArray *output)
{
    const QByteArray line = marker + '\n';
    for (;;) {
        m_output += m_process.readAllStandardOutput();
        const qsizetype at = m_output.indexOf(line);
        if (at >= 0) {
            if (output)
                *output = m_output.left(at);
            m_output.remove(0, at + line.size());
            return true;
        }
        // The ten minutes limit each wait for new output, not the whole run.
        if (m_process.state() == QProcess::NotRunning || !m_process.waitForReadyRead(600000)) {
            // The marker may have arrived just before the tool exited, so look once more before
            // failing.
            m_output += m_process.readAllStandardOutput();
            if (m_output.contains(line))
                continue;
            qWarning("%s failed: %s", qPrintable(m_tool), m_process.readAllStandardError().constData());
            return false;
        }
    }
}

} // namespace benchsupport
