#include "outside/vaultkeeper/vktasks.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/vaultclient/package.h"
#include "outside/vaultkeeper/vkfiles.h"
#include "outside/vaultkeeper/vkstate.h"

#include "platform/hresult_codes.h"
#include "platform/lst.h"
#include "platform/systime.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <dlfcn.h>

namespace vk {

namespace {

QString &helperPath()
{
    static QString path;
    return path;
}

std::atomic<long long> &pollMs()
{
    static std::atomic<long long> ms {250};
    return ms;
}

// The folder of the program or library this code is linked into: the
// helper is installed beside the archive server.
QString ownFolder()
{
    Dl_info info {};
    if (dladdr(reinterpret_cast<void *>(&ownFolder), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

double now() { return hs::oleDateFromDateTime(QDateTime::currentDateTime()); }

QString variantText(const Variant &v)
{
    BStr text;
    return v.toBStr(&text) ? text.toString() : QString();
}

// The add-in's own failure codes pass through; a crash, a hang or a helper
// that cannot start fail with this one.
constexpr HRESULT kRunFailed = E_FAIL;

class Releaser
{
public:
    explicit Releaser(SpMgr *mgr) : m_mgr(mgr) {}
    ~Releaser()
    {
        if (m_mgr)
            m_mgr->Release();
    }
    Releaser(const Releaser &) = delete;
    Releaser &operator=(const Releaser &) = delete;

private:
    SpMgr *m_mgr;
};

} // namespace

struct VaultWorker
{
    QString vault;
    QString dbServer;
    QString dbName;
    QString login;
    QString password;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false;
    std::atomic<bool> stop {false};
};

struct TaskRunner::Impl
{
    ServerState &state;
    DiskFileStore &files;
    QString dataDir;
    std::function<void(const QString &)> note;
    std::mutex mutex;
    QHash<QString, std::shared_ptr<VaultWorker>> workers;

    void tell(const QString &text)
    {
        if (note)
            note(text);
    }

    void loop(VaultWorker &w);
    void sweep(VaultWorker &w, SpMgr &mgr);
    void execute(VaultWorker &w, SpMgr &mgr, std::int64_t instanceId);
};

TaskRunner::TaskRunner(ServerState &state, DiskFileStore &files, const QString &dataDir,
                       std::function<void(const QString &)> note)
    : d(new Impl {state, files, dataDir, std::move(note), {}, {}})
{}

TaskRunner::~TaskRunner() { stop(); }

void TaskRunner::setHelperProgram(const QString &path) { helperPath() = path; }

void TaskRunner::setPollInterval(std::chrono::milliseconds interval) { pollMs() = interval.count(); }

HRESULT TaskRunner::run(const QString &vault, std::int64_t instanceId, QString *error)
{
    QStringList values;
    QString login, password;
    if (FAILED(d->state.values(vault, {QStringLiteral("Server"), QStringLiteral("SQLDbName")}, values))
        || values.size() != 2 || FAILED(d->state.sqlLogin(vault, login, password))) {
        if (error)
            *error = QStringLiteral("The vault '%1' cannot run tasks on this server.").arg(vault);
        return E_FVC_VAULT_DOESNT_EXIST;
    }
    std::lock_guard lock(d->mutex);
    std::shared_ptr<VaultWorker> &w = d->workers[vault.toLower()];
    if (!w) {
        w = std::make_shared<VaultWorker>();
        w->vault = vault;
        w->dbServer = values[0];
        w->dbName = values[1];
        w->login = login;
        w->password = password;
        VaultWorker *worker = w.get();
        w->thread = std::thread([this, worker] { d->loop(*worker); });
    }
    {
        std::lock_guard wl(w->mutex);
        w->pending = true;
    }
    w->wake.notify_one();
    d->tell(QStringLiteral("Task instance %1 of the vault %2 handed to the task runner.").arg(instanceId).arg(vault));
    return S_OK;
}

void TaskRunner::stop()
{
    QList<std::shared_ptr<VaultWorker>> all;
    {
        std::lock_guard lock(d->mutex);
        all = d->workers.values();
        d->workers.clear();
    }
    for (const auto &w : all) {
        {
            std::lock_guard wl(w->mutex);
            w->stop = true;
        }
        w->wake.notify_one();
    }
    for (const auto &w : all)
        if (w->thread.joinable())
            w->thread.join();
}

void TaskRunner::Impl::loop(VaultWorker &w)
{
    auto *mgr = new SpMgr;
    mgr->AddRef();
    Releaser release(mgr);
    SpConnectInfo info;
    info.moServer = w.dbServer;
    info.moDatabase = w.dbName;
    info.moLogin = w.login;
    info.moPassword = w.password;
    info.moVault = w.vault;
    const HRESULT hr = mgr->mhCreate(SpDbType_Database, info);
    info.moPassword = SpStr();
    if (FAILED(hr)) {
        tell(QStringLiteral("The task runner cannot open the database of the vault %1 (0x%2).")
                 .arg(w.vault)
                 .arg(quint32(hr), 8, 16, QLatin1Char('0')));
        return;
    }
    while (!w.stop) {
        sweep(w, *mgr);
        std::unique_lock lock(w.mutex);
        w.wake.wait_for(lock, std::chrono::milliseconds(pollMs().load()), [&] { return w.stop || w.pending; });
        w.pending = false;
    }
}

// Applies the requests of the task list and runs the queued instances, in
// the order they were queued.
void TaskRunner::Impl::sweep(VaultWorker &w, SpMgr &mgr)
{
    SpTasks *tasks = mgr.mpoGetSp<SpTasks>();
    if (!tasks)
        return;
    Lst<SpTasks::RunRequest> requests;
    if (FAILED(tasks->mhGetRunRequests(requests)))
        return;
    for (LstPos p = requests.GetHeadPosition(); p && !w.stop;) {
        const SpTasks::RunRequest r = requests.GetNext(p);
        if (r.mlRequested == 0) {
            execute(w, mgr, r.mllInstanceID);
            continue;
        }
        TaskInstanceEx inst;
        inst.mllInstanceID = r.mllInstanceID;
        if (FAILED(tasks->mhGetTaskInstance(inst)))
            continue;
        SpTasks::RunState s;
        s.mllInstanceID = inst.mllInstanceID;
        s.mlStatus = inst.mlStatus;
        s.mlAttempt = inst.mlAttempt;
        s.mlProgress = inst.mlProgress;
        s.mlProgressMax = inst.mlProgressMax;
        s.mdStartTime = inst.mdStartTime;
        s.mdEndTime = inst.mdEndTime;
        s.mlErrorCode = inst.mlErrorCode;
        s.moErrorText = inst.moErrorText;
        s.moExecutedAs = inst.moExecutedAs;
        s.mbClearRequest = true;
        const long status = inst.mlStatus;
        const bool waiting = status == SpTasks::TaskStatus_Restart || status == SpTasks::TaskStatus_FailedAttempt;
        switch (r.mlRequested) {
        case SpTasks::TaskStatus_Cancel:
            // A running instance is cancelled by its own run.
            if (status == SpTasks::TaskStatus_Running)
                continue;
            if (waiting || status == SpTasks::TaskStatus_Waiting || status == SpTasks::TaskStatus_Suspended) {
                s.mlStatus = SpTasks::TaskStatus_Cancelled;
                s.mdEndTime = s.mdStartTime != 0 ? now() : 0;
            }
            break;
        case SpTasks::TaskStatus_Suspend:
            if (waiting || status == SpTasks::TaskStatus_Waiting)
                s.mlStatus = SpTasks::TaskStatus_Suspended;
            break;
        case SpTasks::TaskStatus_Resume:
            if (status == SpTasks::TaskStatus_Suspended)
                s.mlStatus = SpTasks::TaskStatus_Restart;
            break;
        case SpTasks::TaskStatus_Restart:
            if (status == SpTasks::TaskStatus_Failed) {
                s.mlStatus = SpTasks::TaskStatus_Restart;
                s.mlAttempt = 0;
                s.mlProgress = s.mlProgressMax = 0;
                s.mdStartTime = s.mdEndTime = 0;
                s.mlErrorCode = 0;
                s.moErrorText = SpStr();
            }
            break;
        default:
            break;
        }
        tasks->mhSetRunState(s);
        if (s.mlStatus == SpTasks::TaskStatus_Restart)
            execute(w, mgr, r.mllInstanceID);
    }
}

void TaskRunner::Impl::execute(VaultWorker &w, SpMgr &mgr, std::int64_t instanceId)
{
    SpTasks *tasks = mgr.mpoGetSp<SpTasks>();
    SpAddIns *addIns = mgr.mpoGetSp<SpAddIns>();
    if (!tasks || !addIns)
        return;
    TaskInstanceEx inst;
    inst.mllInstanceID = instanceId;
    if (FAILED(tasks->mhGetTaskInstance(inst)))
        return;
    if (inst.mlStatus != SpTasks::TaskStatus_Restart && inst.mlStatus != SpTasks::TaskStatus_FailedAttempt)
        return;

    SpTasks::RunState s;
    s.mllInstanceID = instanceId;
    s.mlAttempt = inst.mlAttempt + 1;
    s.mdStartTime = now();
    s.moExecutedAs = inst.moExecutedAs;
    s.moHost = state.serverName();
    long retries = 0;
    bool cancelled = false;
    // Ends the run: success, a failed attempt that is tried again, or failure.
    const auto finish = [&](bool ok, HRESULT code, const QString &text) {
        s.mdEndTime = now();
        s.moHost = SpStr();
        if (ok) {
            s.mlStatus = SpTasks::TaskStatus_Succeeded;
            s.mlProgress = s.mlProgressMax = 1;
        } else if (cancelled) {
            s.mlStatus = SpTasks::TaskStatus_Cancelled;
            s.mbClearRequest = true;
        } else {
            s.mlStatus = s.mlAttempt <= retries ? SpTasks::TaskStatus_FailedAttempt : SpTasks::TaskStatus_Failed;
            s.mlErrorCode = long(code);
            s.moErrorText = text;
        }
        tasks->mhSetRunState(s);
        tell(QStringLiteral("Task instance %1 of the vault %2 ended with state %3.")
                 .arg(instanceId)
                 .arg(w.vault)
                 .arg(s.mlStatus));
    };

    // The task, its add-in and the add-in's library.
    Lst<TaskInfo *> found;
    const HRESULT read = tasks->mhGetTaskInfo(found, 0, inst.mlTaskID);
    std::unique_ptr<TaskInfo> task(SUCCEEDED(read) && !found.IsEmpty() ? found.RemoveHead() : nullptr);
    for (TaskInfo *t : found)
        delete t;
    if (!task)
        return finish(false, E_VONK_INVALID_ID, QStringLiteral("The task of this instance has been deleted."));
    retries = std::max(0L, task->mlRetries);
    Lst<AddInData *> records;
    if (inst.mlAddInID != 0)
        addIns->mhGetAddIns(records, inst.mlAddInID);
    std::unique_ptr<AddInData> addIn(records.IsEmpty() ? nullptr : records.RemoveHead());
    for (AddInData *a : records)
        delete a;
    if (!addIn)
        return finish(false, E_VONK_ADDIN_NOT_FOUND,
                      QStringLiteral("The add-in \"%1\" of the task is not stored in the vault.")
                          .arg(QString(task->moAddInName)));
    QFile packageFile(files.systemFilePath(w.vault, 2, std::int32_t(addIn->mlPackageFileID)));
    if (!packageFile.open(QIODevice::ReadOnly))
        return finish(false, E_FVC_FILE_NOT_FOUND,
                      QStringLiteral("The package of the add-in \"%1\" is missing on the archive server.")
                          .arg(addIn->moGetPackageName()));
    QString library, error;
    const HRESULT unpacked =
        vonk::unpackVerified(packageFile.readAll(), addIn->moPackageSha256, dataDir + QStringLiteral("/taskaddins"),
                             addIn->mlID, &library, &error);
    if (FAILED(unpacked))
        return finish(false, unpacked,
                      error.isEmpty() ? QStringLiteral("The add-in's package cannot be used.") : error);

    // Running: the helper gets the library, the add-in's class and, on its
    // standard input, the task's and the instance's variables.
    s.mlStatus = SpTasks::TaskStatus_Running;
    tasks->mhSetRunState(s);
    QJsonObject vars;
    for (const TaskVar &v : task->moVars)
        if (!QString(v.moName).isEmpty())
            vars.insert(QString(v.moName), variantText(v.moValue));
    for (const TaskVar &v : inst.moVars)
        if (!QString(v.moName).isEmpty())
            vars.insert(QString(v.moName), variantText(v.moValue));
    QJsonObject input;
    input.insert(QStringLiteral("task"), QString(task->moName));
    input.insert(QStringLiteral("taskGuid"), task->moTaskGUID.toString());
    input.insert(QStringLiteral("instance"), QString::number(instanceId));
    input.insert(QStringLiteral("instanceGuid"), inst.moInstanceGUID.toString());
    input.insert(QStringLiteral("status"), qint64(SpTasks::TaskStatus_Running));
    input.insert(QStringLiteral("vars"), vars);

    QProcess helper;
    helper.setProgram(helperPath().isEmpty() ? ownFolder() + QStringLiteral("/vonkrun") : helperPath());
    helper.setArguments({library, addIn->moClassID.toString()});
    helper.start();
    if (!helper.waitForStarted(10000))
        return finish(
            false, kRunFailed,
            QStringLiteral("The task helper %1 cannot be started.").arg(QFileInfo(helper.program()).fileName()));
    helper.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
    helper.closeWriteChannel();
    const qint64 timeoutMs = qint64(std::max(0L, task->mlTimeoutMinutes)) * 60000;
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    bool timedOut = false;
    QByteArray out;
    while (!helper.waitForFinished(int(pollMs().load()))) {
        out += helper.readAllStandardOutput();
        if (w.stop) {
            helper.kill();
            helper.waitForFinished(5000);
            return finish(false, kRunFailed, QStringLiteral("The archive server stopped while the task ran."));
        }
        Lst<SpTasks::RunRequest> requests;
        if (SUCCEEDED(tasks->mhGetRunRequests(requests)))
            for (const SpTasks::RunRequest &r : requests)
                if (r.mllInstanceID == instanceId && r.mlRequested == SpTasks::TaskStatus_Cancel)
                    cancelled = true;
        if (timeoutMs > 0 && QDateTime::currentMSecsSinceEpoch() - started > timeoutMs)
            timedOut = true;
        if (cancelled || timedOut) {
            helper.kill();
            helper.waitForFinished(5000);
            break;
        }
    }
    out += helper.readAllStandardOutput();
    if (cancelled)
        return finish(false, E_VONK_CANCELLED_BY_USER, QString());
    if (timedOut)
        return finish(false, kRunFailed,
                      QStringLiteral("The task did not finish within %1 minutes.").arg(task->mlTimeoutMinutes));
    if (helper.exitStatus() == QProcess::CrashExit)
        return finish(false, kRunFailed, QStringLiteral("The task's add-in crashed while it ran."));
    const QList<QByteArray> lines = out.trimmed().split('\n');
    const QJsonObject result = QJsonDocument::fromJson(lines.isEmpty() ? QByteArray() : lines.last()).object();
    if (helper.exitCode() != 0 || result.isEmpty()) {
        const QString why = QString::fromUtf8(helper.readAllStandardError()).trimmed().section(u'\n', -1);
        return finish(false, kRunFailed,
                      why.isEmpty()
                          ? QStringLiteral("The task's add-in ended its process (exit code %1).").arg(helper.exitCode())
                          : why);
    }
    const HRESULT hr = HRESULT(result.value(QStringLiteral("hr")).toInteger());
    const QString text = result.value(QStringLiteral("text")).toString();
    if (FAILED(hr))
        return finish(false, hr, text.isEmpty() ? QStringLiteral("The task's add-in reported a failure.") : text);
    tasks->mhSetInstanceVar(instanceId, QStringLiteral("Output"), Variant::fromString(text));
    finish(true, S_OK, QString());
}

} // namespace vk
