#include "testsupport/exitguard.h"

#include <QFile>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char **environ;

namespace hs::test {
namespace {

// $0 is the folder, $1 the process id, the rest the stop command. The outer
// shell puts the watcher in the background and ends, so the watcher is no
// child of this process (a kill of this process's tree does not reach it);
// it ignores the terminal's signals, reads the pipe (a background list reads
// /dev/null unless told otherwise, hence fd 3), and cleans up unless told
// "done".
const char kWatcher[] = "exec 3<&0 </dev/null\n"
                        "(\n"
                        "  trap '' INT TERM HUP\n"
                        "  if read -r word <&3 && [ \"$word\" = done ]; then exit 0; fi\n"
                        "  exec 3<&-\n"
                        "  pid=$1\n"
                        "  shift\n"
                        "  if [ \"$pid\" != 0 ] && kill \"$pid\" 2>/dev/null; then\n"
                        "    n=0\n"
                        "    while [ $n -lt 50 ] && kill -0 \"$pid\" 2>/dev/null; do sleep 0.1; n=$((n + 1)); done\n"
                        "  fi\n"
                        "  if [ $# -gt 0 ]; then \"$@\" >/dev/null 2>&1; fi\n"
                        "  if [ -n \"$0\" ]; then rm -rf -- \"$0\"; fi\n"
                        ") &\n";

} // namespace

ExitGuard::~ExitGuard()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool ExitGuard::arm(const QString &folder, const QStringList &command, qint64 pid)
{
    dismiss();
    // A socket pair in place of a pipe: telling a watcher that already
    // ended raises no SIGPIPE (MSG_NOSIGNAL).
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        return false;
    std::vector<std::string> args = {"/bin/sh", "-c", kWatcher, QFile::encodeName(folder).toStdString(),
                                     std::to_string(pid)};
    for (const QString &part : command)
        args.push_back(QFile::encodeName(part).toStdString());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The watcher gets the other end as its standard input, nothing on its
    // output, and none of this process's other files.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t shell = 0;
    const int spawned = ::posix_spawn(&shell, "/bin/sh", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (spawned != 0) {
        ::close(fds[1]);
        return false;
    }
    int status = 0;
    while (::waitpid(shell, &status, 0) < 0 && errno == EINTR) {}
    m_fd = fds[1];
    return true;
}

void ExitGuard::dismiss()
{
    if (m_fd < 0)
        return;
    const char done[] = "done\n";
    [[maybe_unused]] const ssize_t n = ::send(m_fd, done, sizeof done - 1, MSG_NOSIGNAL);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace hs::test
