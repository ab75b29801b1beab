#pragma once
// The archive server's task runs. A client queues a task instance in the
// vault database and asks the server to run it; the runner of that vault
// (one worker thread per vault, started with the first run) picks up the
// queued instances and the state requests of the task list (cancel,
// suspend, resume, restart; a running instance is suspended by stopping its
// helper process and resumed by continuing it), and runs each task's add-in
// in a helper
// process of its own ("vonkrun"), so an add-in that crashes or hangs fails
// its instance and never the server. The instance's states, times, error
// and the add-in's output (instance variable "Output") go to the vault
// database. An ended instance's success or error notification goes out as
// mail through the vault's message system.

#include "platform/hresult.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace vk {

class ServerState;
class DiskFileStore;

class TaskRunner
{
public:
    // dataDir holds the runner's cache of unpacked add-ins ("taskaddins").
    TaskRunner(ServerState &state, DiskFileStore &files, const QString &dataDir,
               std::function<void(const QString &)> note = {});
    ~TaskRunner();
    TaskRunner(const TaskRunner &) = delete;
    TaskRunner &operator=(const TaskRunner &) = delete;

    // Wakes the vault's runner for a queued instance; a failure when the
    // vault or its database login is unknown here.
    HRESULT run(const QString &vault, std::int64_t instanceId, QString *error);
    // Starts the worker of every vault of this server, so that scheduled
    // tasks start at their times without a client asking; from then on a
    // vault added later gets its worker too (at once through vaultChanged,
    // else at the next look for scheduled tasks), and a worker whose
    // database could not be opened is tried again then.
    void startSchedules();
    // A vault was added or its settings changed: once schedules run, its
    // worker starts unless it runs already.
    void vaultChanged(const QString &vault);
    // Stops every worker; a running helper is ended and its instance fails.
    void stop();

    // The helper program (empty: "vonkrun" beside this program or library).
    static void setHelperProgram(const QString &path);
    // How often a worker looks for queued instances and requests.
    static void setPollInterval(std::chrono::milliseconds interval);
    // How often a worker looks for scheduled tasks whose start has come.
    static void setScheduleInterval(std::chrono::milliseconds interval);
    // The length of the minutes in which error notifications are sent
    // again (a minute unless a test makes them shorter).
    static void setResendMinute(std::chrono::milliseconds minute);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace vk
