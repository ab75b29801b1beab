#pragma once
// Tasks, task instances, add-ins and the system history of the data layer:
// SpTasks (64), SpAddIns (39) and SpHistory (58) with their records.

#include "outside/querion/sp.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spstr.h"

#include "platform/com.h"
#include "platform/guid.h"
#include "platform/lst.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A task variable's value.
using SpVariant = Variant;

struct TaskUser
{
    long mlUserID = 0;
    SpStr moUserName;
    SpStr moUserInfo;
};

struct TaskGroup
{
    long mlGroupID = 0;
    SpStr moName;
};

// A notification sent when an execution succeeds or fails.
struct TaskNotification
{
    long mlNotifyID = 0;
    SpStr moSubject;
    SpStr moText;
    Lst<TaskUser> moUsers;
    Lst<TaskGroup> moGroups;
};

struct TaskHost
{
    long mlHostID = 0;
    SpStr moName;
    std::uint8_t mbHostFlag = 0;
};

struct TaskSchedule
{
    std::int32_t mlReserved0 = 0;
    std::int32_t mlOnce = 0; // bit 0: run once
    double mdStart = 0;
    double mdEnd = 0; // 0 = no end
    std::int32_t mlIntervalMinutes = 0;
    std::int32_t mlReserved1 = 0;
};

struct TaskMenu
{
    long mlCmdID = 0;
    SpStr moMenuText;
    long mlCmdFlags = 0;
    SpStr moStatusText;
};

struct TaskVar
{
    long mlVarID = 0; // 0 when set by name
    SpStr moName; // empty when set by id
    SpVariant moValue;
};

struct TaskSel
{
    long mlSelKind = 0; // 0, 1, 3 or 4
    long mlValue1 = 0;
    long mlValue2 = 0;
    long mlValue3 = 0;
    SpStr moReserved;
    long mlReserved = 0;
    SpStr moSelPath;
};

// The full record of one task.
struct TaskInfo
{
    SpStr moName;
    std::int64_t mllReserved0 = 0; // carried, not interpreted
    long mlTaskID = 0; // 0 = new task
    std::int32_t mlReserved1 = 0; // carried, not interpreted
    Guid moTaskGUID;
    SpStr moAddInName; // package file name of the add-in
    SpStr moCardName;
    SpStr moRunAsUser;
    // Never logged. Stored protected: sealed for the archive server that runs
    // the task (SpTasks::mbSealRunAsPassword), or, from a caller that did not
    // seal it, with the per-user key of the account that saved it. A stored
    // password this program cannot open is read as the stored text itself
    // (SpTasks::meRunAsPasswordForm tells which), and a save stores such a
    // text unchanged, so a task keeps its password until one is entered.
    SpStr moRunAsPassword;
    long mlRetries = 0;
    long mlTimeoutMinutes = 0;
    std::int64_t mllFlags = 0; // TaskFlag bits
    TaskNotification moSuccessNotification;
    TaskNotification moErrorNotification;
    long mlMaxResends = 0;
    long mlResendMinutes = 0;
    Lst<TaskHost> moHosts;
    Lst<TaskSchedule> moSchedules;
    Lst<TaskUser> moUsers;
    Lst<TaskGroup> moGroups;
    Lst<TaskMenu> moMenuCmds;
    Lst<TaskVar> moVars;
    Lst<TaskSel> moSelection;
    SpStr moComment;
};

// Bits of TaskInfo::mllFlags.
enum TaskFlag : std::int64_t {
    TaskFlag_Scheduled = 0x1,
    TaskFlag_ExecOnInitiator = 0x2,
    TaskFlag_ExecPrompt = 0x4,
    TaskFlag_ScheduleMode8 = 0x8,
    TaskFlag_ScheduleMode16 = 0x10,
    TaskFlag_ScheduleMode32 = 0x20,
    TaskFlag_InputForm = 0x40,
    TaskFlag_AddInBit1 = 0x80,
    TaskFlag_DetailsPage = 0x100,
    TaskFlag_Scheduling = 0x200,
    TaskFlag_AddInBit4 = 0x400, // also: may run from a workflow transition
    TaskFlag_NotifyLauncherOnSuccess = 0x800,
    TaskFlag_NotifyLauncherOnError = 0x1000,
    TaskFlag_AddInBits = 0x7C0,
};

struct ShortTaskInfo
{
    SpStr moName;
    std::int64_t mllFlags = 0;
    long mlTaskID = 0;
};

// A computer to take off an add-in's computers.
struct HostReactor
{
    SpStr moName;
    long mlAddInID = 0;
    std::uint8_t mbHostFlag = 1;
};

// A task that uses a computer.
struct TaskData
{
    long mlAddInID = 0;
    SpStr moName;
    SpStr moDetail;
};

// One task instance (TaskInstanceEx adds variables and selection).
struct TaskInstance
{
    std::int64_t mllInstanceID = 0;
    Guid moInstanceGUID;
    long mlTaskID = 0;
    long mlAddInID = 0;
    SpStr moName;
    Guid moTaskGUID;
    TaskHost moHost;
    double mdStartTime = 0;
    double mdEndTime = 0;
    long mlStatus = 0;
    long mlAttempt = 0;
    long mlProgress = 0;
    long mlProgressMax = 0;
    long mlErrorCode = 0;
    SpStr moErrorText;
    SpStr moInstanceText;
    long mlReserved0 = 0;
    SpStr moStartedBy;
    SpStr moStartedFrom;
    long mlReserved1 = 0;
    SpStr moExecutedAs;
    std::int64_t mllTaskFlags = 0;
};

struct TaskInstanceEx : TaskInstance
{
    Lst<TaskVar> moVars;
    Lst<TaskSel> moSelection;
};

class SpTasks : public Sp
{
public:
    static constexpr long kSpid = SPID_SpTasks;
    using Sp::Sp;

    using TaskInfo = ::TaskInfo;
    using ShortTaskInfo = ::ShortTaskInfo;
    using TaskHost = ::TaskHost;
    using HostReactor = ::HostReactor;
    using TaskData = ::TaskData;
    using TaskSchedule = ::TaskSchedule;
    using TaskUser = ::TaskUser;
    using TaskGroup = ::TaskGroup;
    using TaskMenu = ::TaskMenu;
    using TaskVar = ::TaskVar;
    using TaskSel = ::TaskSel;
    using TaskInstance = ::TaskInstance;
    using TaskInstanceEx = ::TaskInstanceEx;

    enum TaskStatus : long {
        TaskStatus_Restart = 1,
        TaskStatus_Waiting = 2,
        TaskStatus_Running = 3,
        TaskStatus_FailedAttempt = 4,
        TaskStatus_Suspended = 5,
        TaskStatus_Cancel = 6,
        TaskStatus_Succeeded = 7,
        TaskStatus_Cancelled = 8,
        TaskStatus_Failed = 9,
        TaskStatus_Suspend = 10,
        TaskStatus_Resume = 11,
    };

    // An object that uses a task (3 = a workflow).
    struct Usage
    {
        long mlObjectType = 0;
        std::u16string moObjectName;
        long mlReserved = 0;
        std::u16string moObjectDetail;
        std::uint8_t mlRemovable = 1; // 0 = the use forbids removing the task
    };

    // Every task the user may see, by name.
    HRESULT mhGetShortTaskInfo(Lst<ShortTaskInfo> &tasks, long userId);
    // Every task (taskId 0) or the one task with that id (0x80040207 when
    // there is none). The caller deletes the records.
    HRESULT mhGetTaskInfo(Lst<TaskInfo *> &tasks, long userId, long taskId = 0, const char16_t *name = nullptr);
    // Creates (mlTaskID 0: the id is assigned) or replaces a task with every
    // member of the record; 0x8004020F when another task has the name.
    HRESULT mhUpdateTask(TaskInfo &task, long userId);
    HRESULT mhDeleteTask(long taskId, long userId);

    // What a task's run-as password holds as it was read: the password in
    // the clear, a password sealed for an archive server (its private key
    // opens it, hs::openSealedSecret), or one protected with another
    // account's per-user key, which no other account can read.
    enum RunAsPasswordForm { RunAsPlain, RunAsSealed, RunAsOtherAccount };
    static RunAsPasswordForm meRunAsPasswordForm(const SpStr &password);
    // The sealed form's bytes (empty for the other forms).
    static QByteArray moSealedRunAsPassword(const SpStr &password);
    // Seals the task's run-as password for the archive server whose public
    // key (DER SubjectPublicKeyInfo) is given, so that server can check it
    // whichever account saved the task; a task without a run-as login, or
    // whose password is sealed or unreadable already, is left as it is.
    static bool mbSealRunAsPassword(TaskInfo &task, const QByteArray &serverPublicKey, QString *error = nullptr);
    // Whether the task's stored run-as password is empty (S_FALSE: none was
    // stored, as for a task an import made) or holds a value (S_OK), which a
    // read gives back empty when it is no form a password is stored in (a
    // damaged value).
    HRESULT mhHasStoredRunAsPassword(long taskId);
    // The objects that use the task: workflows whose transitions run it by
    // an "Execute task" action (kind 3, the transition as the detail); each
    // forbids the removal.
    HRESULT mhCheckTaskUsage(long taskId, Lst<Usage> &uses);
    // Computers where a task host serves the add-in (-1: every computer).
    // The caller deletes the records.
    HRESULT mhGetReactorHosts(long addInId, Lst<TaskHost *> &hosts);
    // Tasks that may run on the computer. The caller deletes the records.
    HRESULT mhGetTaskList(const SpStr &computer, Lst<TaskData *> &tasks);
    HRESULT mhRemoveTaskHostsComputers(const Lst<HostReactor> &computers);
    // Instances of the tasks the user may see. The caller deletes the records.
    HRESULT mhGetTaskInstances(long userId, Lst<TaskInstance *> &instances, long flag = 1);
    // 0x80040241 when the instance is gone.
    HRESULT mhGetTaskInstance(TaskInstanceEx &instance);
    HRESULT mhSetTaskStatus(std::int64_t instanceId, long status, long userId, long = 0, const char16_t * = nullptr,
                            const char16_t * = nullptr, const char16_t * = nullptr);
    HRESULT mhDeleteTaskInstances(const Lst<std::int64_t> &ids, long userId);
    HRESULT mhGetLaunchTaskInfo(long taskId, std::int64_t &taskFlags, long &value);

    // Registers a computer's task host for an add-in (the task host's own
    // call; tests and the demo set-up use it).
    HRESULT mhAddReactorHost(const SpStr &computer, long addInId, long &hostId);

    // Queues a new instance of the task (status 1, attempt 0) started by the
    // user from the computer, with the launch record's variables; fills the
    // record's instance id and GUID. E_VONK_INVALID_ID when the task is gone.
    HRESULT mhQueueTaskInstance(TaskInstanceEx &instance, long userId, const SpStr &startedBy,
                                const SpStr &startedFrom);

    // What the archive server's task runner asks of the instances: those
    // queued (status 1) or waiting for another attempt (4), and those with
    // a state request pending.
    struct RunRequest
    {
        std::int64_t mllInstanceID = 0;
        long mlStatus = 0;
        long mlRequested = 0; // 0 = none
    };
    HRESULT mhGetRunRequests(Lst<RunRequest> &requests);
    // The runner's report of an instance: its state, attempt, progress,
    // times, error and the computer it runs on (registered as a task host of
    // the task's add-in when new). The pending request is cleared when asked.
    struct RunState
    {
        std::int64_t mllInstanceID = 0;
        long mlStatus = 0;
        long mlAttempt = 0;
        long mlProgress = 0;
        long mlProgressMax = 0;
        double mdStartTime = 0;
        double mdEndTime = 0;
        long mlErrorCode = 0;
        SpStr moErrorText;
        SpStr moExecutedAs;
        SpStr moHost; // empty: unchanged
        bool mbClearRequest = false;
    };
    HRESULT mhSetRunState(const RunState &state);
    // Stores a variable of the instance (replacing one of the same name):
    // the runner keeps the add-in's output there.
    HRESULT mhSetInstanceVar(std::int64_t instanceId, const SpStr &name, const SpVariant &value);
    // Takes the start `due` of a task's schedule entry for the archive
    // server's scheduler: S_OK when no start at or after it was taken
    // before (the caller then starts the task), S_FALSE when one was.
    HRESULT mhTakeScheduledStart(long taskId, long entry, double due);
};

// A file of an add-in and its AddInFileFlags (1 32-bit COM module, 2 32-bit
// add-in, 4 64-bit COM module, 8 64-bit add-in, 0 data file).
struct AddInFile
{
    long mlFlags = 0;
    SpStr moName;
};

struct AddInCommand
{
    long mlID = 0;
    SpStr moMenuText;
    SpStr moStatusText;
};

// The record of one add-in of a vault.
struct AddInData
{
    long mlID = 0;
    Guid moClassID;
    long mlVersion = 0;
    long mlPackageFileID = 0; // system file that holds the package
    char16_t mzPackageName[260] = {}; // e.g. "MyAddIn.VAF"
    long mlReserved = 1;
    SpStr moName;
    SpStr moCompany;
    long mlRequiredMinor = 0;
    long mlRequiredMajor = 0;
    SpStr moDescription;
    Lst<AddInFile> moFiles;
    Lst<AddInCommand> moCommands;
    std::uint8_t mbVersionSupported = 1;
    QByteArray moPackageSha256; // hex digest of the package recorded at upload

    // Taken as stored: a leading U+FFFE or U+FEFF is a character of the
    // name, not a byte-order mark.
    QString moGetPackageName() const { return QStringView(mzPackageName).toString(); }
    void mvSetPackageName(const QString &name);
};

class SpAddIns : public Sp
{
public:
    static constexpr long kSpid = SPID_SpAddIns;
    using Sp::Sp;

    // Every add-in (id 0) or the one with that id (empty list when none).
    // The caller deletes the records.
    HRESULT mhGetAddIns(Lst<AddInData *> &addIns, long addInId = 0);
    // S_OK when the vault has add-ins, S_FALSE when it has none.
    HRESULT mhHasAddIns();
    // Stores an add-in: a new one gets its id and the id of the system file
    // its package will be registered under; an add-in with the same class id
    // or package name is replaced (its id and package file id are kept).
    HRESULT mhAddAddIn(AddInData &addIn, long userId, bool = true);

    // An object that uses an add-in: kind 26 a task (17 a serial number).
    struct Usage
    {
        long mlObjectType = 0;
        std::u16string moObjectName;
        long mlReserved = 0;
        std::uint8_t mbWarnOnly = 1; // 0 = the use forbids removing the add-in
    };
    // The objects that use the add-in: tasks that run it (kind 26) and
    // serial-number generators that ask it for numbers (kind 17), by name.
    // Each forbids the removal.
    HRESULT mhCheckAddInUsage(long addInId, Lst<Usage> &uses);
    // Removes the add-in's records (right 4) and hands back the system-file
    // ids of its package, which the caller deletes on the archive server.
    // E_VONK_ADDIN_NOT_FOUND when there is no such add-in. When given,
    // removeFiles is called with those ids before the removal is committed
    // (the archive server's side); its failure rolls the records back and
    // is returned.
    HRESULT mhRemoveAddIn(long addInId, long userId, Lst<long> &fileIds,
                          const std::function<HRESULT(const Lst<long> &fileIds)> &removeFiles = {});
    // The history of one add-in (id 0: of every add-in): name, kind of
    // change, user and the class id as text. Task memory, freed by the caller
    // with CoTaskMemFree.
    HRESULT mhGetHistory(ChroniclexItem *&items, long &count, long addInId);
};

// A system history request: the object's name (the local view folder), one
// object id (0 = all) and the object kinds (empty = all). The call fills
// the result array (task memory, freed by the destructor).
struct SystemHistory
{
    SystemHistory(const QString &name, long objectId, const long *kinds /* zero-terminated, may be null */);
    ~SystemHistory();
    SystemHistory(const SystemHistory &) = delete;
    SystemHistory &operator=(const SystemHistory &) = delete;

    char16_t mzName[261] = {};
    long mlObjectID = 0;
    std::vector<long> moKinds;
    // Only the rows numbered above this (0: all), read through the history's
    // primary key: a reader that noted the newest number reads only what
    // came after it, whatever the history holds.
    long mlAfter = 0;
    ChroniclexItem *mpItems = nullptr;
    long mlCount = 0;
};

class SpHistory : public Sp
{
public:
    static constexpr long kSpid = SPID_SpHistory;
    using Sp::Sp;

    HRESULT mhGetSystemHistory(SystemHistory &request);
    // The number of the newest history row of the vault (0: none), read from
    // the end of the history's primary key.
    HRESULT mhGetNewestHistoryNumber(long &number);
};

namespace querion {
inline constexpr int kHistoryAddIn = 25;
inline constexpr int kHistoryTask = 26;
inline constexpr unsigned kRightTasks = 1025;
} // namespace querion
