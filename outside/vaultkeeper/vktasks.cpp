#include "outside/vaultkeeper/vktasks.h"

#include "outside/querion/spmessage.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/querion/spuser.h"
#include "outside/vaultclient/addinkit.h"
#include "outside/vaultclient/package.h"
#include "outside/vaultkeeper/vkfiles.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/vaultkeeper/vktasknotify.h"

#include "shared/infra/cryptsocket.h"

#include "platform/hresult_codes.h"
#include "platform/lst.h"
#include "platform/protect.h"
#include "platform/systime.h"
#include "platform/text.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <dlfcn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <signal.h>
#include <sys/types.h>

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

std::atomic<long long> &scheduleMs()
{
    static std::atomic<long long> ms {15000};
    return ms;
}

std::atomic<long long> &minuteMs()
{
    static std::atomic<long long> ms {60000};
    return ms;
}

// The start of a schedule entry that is due at `at` (OLE dates): the entry's
// start for a single run, else the latest repetition at or before `at` (and
// at or before the entry's end); 0 when nothing is due yet.
double dueStart(const TaskSchedule &e, double at)
{
    if (e.mdStart <= 0 || at < e.mdStart)
        return 0;
    const double interval = double(e.mlIntervalMinutes) / 1440.0;
    if ((e.mlOnce & 1) || interval <= 0)
        return e.mdStart;
    const double last = e.mdEnd > 0 ? std::min(at, e.mdEnd) : at;
    if (last < e.mdStart)
        return 0;
    // A little slack so that a repetition exactly at `at` counts despite
    // the rounding of the day fractions.
    const double k = std::floor((last - e.mdStart) / interval + 1e-9);
    return e.mdStart + k * interval;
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

// The schedule modes of a task's flags: once, periodic, advanced.
constexpr std::int64_t kScheduleModes = 0x38;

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
    std::atomic<bool> alive {true}; // false once the loop ended
    qint64 lastScheduleMs = 0;
    // Error notifications still to be sent again, by instance: while the
    // instance stays failed, every `everyMs` until none is left.
    struct Resend
    {
        TaskMail mail;
        int left = 0;
        qint64 everyMs = 0;
        qint64 nextMs = 0;
    };
    QHash<std::int64_t, Resend> resends;
    // The add-ins this server has registered itself as the task host of,
    // once each while it runs: a computer the administrator removed from
    // an add-in stays removed until the server starts again.
    QSet<long> announcedAddIns;
};

struct TaskRunner::Impl
{
    Impl(ServerState &s, DiskFileStore &f, const QString &dir, std::function<void(const QString &)> n)
        : state(s)
        , files(f)
        , dataDir(dir)
        , note(std::move(n))
    {}

    ServerState &state;
    DiskFileStore &files;
    QString dataDir;
    std::function<void(const QString &)> note;
    std::mutex mutex;
    QHash<QString, std::shared_ptr<VaultWorker>> workers;
    // Once schedules run: the thread that gives every vault its worker.
    std::atomic<bool> schedules {false};
    std::thread watcher;
    std::mutex watchMutex;
    std::condition_variable watchWake;
    bool watchStop = false;
    // Vaults whose database could not be opened, told once until it opens.
    QSet<QString> told;

    // Every vault of this server, folder by folder.
    QStringList allVaults()
    {
        QStringList vaults;
        std::function<void(const QString &)> collect = [&](const QString &key) {
            vaults += state.vaultsOf(key, 1);
            for (const QString &child : state.subKeys(key))
                collect(key + u'\\' + child);
        };
        collect(QString::fromUtf16(kLocalKey));
        return vaults;
    }

    void tell(const QString &text)
    {
        if (note)
            note(text);
    }

    HRESULT ensureWorker(const QString &vault, QString *error, std::shared_ptr<VaultWorker> &out);
    void loop(VaultWorker &w);
    void schedule(VaultWorker &w, SpMgr &mgr);
    // Registers this server as the task host of every add-in of the vault
    // that offers tasks and that it has not registered yet.
    void announce(VaultWorker &w, SpMgr &mgr);
    // Sends the success or error notification of an ended instance; the
    // reason when it could not be sent, else empty.
    QString notify(VaultWorker &w, SpMgr &mgr, const TaskInfo &task, std::int64_t instanceId, bool success);
    void sendAgain(VaultWorker &w, SpMgr &mgr);
    // Empty when the mail went out or had nobody to go to; else the reason.
    QString send(VaultWorker &w, SpMgr &mgr, const TaskMail &mail);
    void sweep(VaultWorker &w, SpMgr &mgr);
    void execute(VaultWorker &w, SpMgr &mgr, std::int64_t instanceId);
};

TaskRunner::TaskRunner(ServerState &state, DiskFileStore &files, const QString &dataDir,
                       std::function<void(const QString &)> note)
    : d(std::make_unique<Impl>(state, files, dataDir, std::move(note)))
{}

TaskRunner::~TaskRunner() { stop(); }

void TaskRunner::setHelperProgram(const QString &path) { helperPath() = path; }

void TaskRunner::setPollInterval(std::chrono::milliseconds interval) { pollMs() = interval.count(); }

void TaskRunner::setScheduleInterval(std::chrono::milliseconds interval) { scheduleMs() = interval.count(); }

void TaskRunner::setResendMinute(std::chrono::milliseconds minute) { minuteMs() = minute.count(); }

HRESULT TaskRunner::Impl::ensureWorker(const QString &vault, QString *error, std::shared_ptr<VaultWorker> &out)
{
    QStringList values;
    QString login, password;
    if (FAILED(state.values(vault, {QStringLiteral("Server"), QStringLiteral("SQLDbName")}, values))
        || values.size() != 2 || FAILED(state.sqlLogin(vault, login, password))) {
        if (error)
            *error = QStringLiteral("The vault '%1' cannot run tasks on this server.").arg(vault);
        return E_FVC_VAULT_DOESNT_EXIST;
    }
    std::lock_guard lock(mutex);
    std::shared_ptr<VaultWorker> &w = workers[vault.toLower()];
    // A worker whose database could not be opened has ended: try again.
    if (w && !w->alive) {
        if (w->thread.joinable())
            w->thread.join();
        w.reset();
    }
    if (!w) {
        w = std::make_shared<VaultWorker>();
        w->vault = vault;
        w->dbServer = values[0];
        w->dbName = values[1];
        w->login = login;
        w->password = password;
        VaultWorker *worker = w.get();
        w->thread = std::thread([this, worker] { loop(*worker); });
    }
    out = w;
    return S_OK;
}

HRESULT TaskRunner::run(const QString &vault, std::int64_t instanceId, QString *error)
{
    std::shared_ptr<VaultWorker> w;
    if (HRESULT hr = d->ensureWorker(vault, error, w); FAILED(hr))
        return hr;
    {
        std::lock_guard wl(w->mutex);
        w->pending = true;
    }
    w->wake.notify_one();
    d->tell(QStringLiteral("Task instance %1 of the vault %2 handed to the task runner.").arg(instanceId).arg(vault));
    return S_OK;
}

void TaskRunner::startSchedules()
{
    if (d->schedules.exchange(true))
        return;
    for (const QString &vault : d->allVaults()) {
        std::shared_ptr<VaultWorker> w;
        d->ensureWorker(vault, nullptr, w);
    }
    // Vaults added by any way (the channel, the admin command) and workers
    // that ended are looked at as often as the schedules.
    d->watcher = std::thread([impl = d.get()] {
        std::unique_lock lock(impl->watchMutex);
        while (!impl->watchWake.wait_for(lock, std::chrono::milliseconds(scheduleMs().load()),
                                         [impl] { return impl->watchStop; })) {
            lock.unlock();
            for (const QString &vault : impl->allVaults()) {
                std::shared_ptr<VaultWorker> w;
                impl->ensureWorker(vault, nullptr, w);
            }
            lock.lock();
        }
    });
}

void TaskRunner::vaultChanged(const QString &vault)
{
    if (!d->schedules)
        return;
    std::shared_ptr<VaultWorker> w;
    d->ensureWorker(vault, nullptr, w);
}

void TaskRunner::stop()
{
    {
        std::lock_guard lock(d->watchMutex);
        d->watchStop = true;
    }
    d->watchWake.notify_all();
    if (d->watcher.joinable())
        d->watcher.join();
    d->schedules = false;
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
    {
        // A database that stays closed is told once, not at every try.
        std::lock_guard lock(mutex);
        const bool first = !told.contains(w.vault.toLower());
        if (FAILED(hr))
            told.insert(w.vault.toLower());
        else
            told.remove(w.vault.toLower());
        if (FAILED(hr) && first)
            tell(QStringLiteral("The task runner cannot open the database of the vault %1 (0x%2).")
                     .arg(w.vault)
                     .arg(quint32(hr), 8, 16, QLatin1Char('0')));
    }
    if (FAILED(hr)) {
        w.alive = false;
        return;
    }
    while (!w.stop) {
        const qint64 at = QDateTime::currentMSecsSinceEpoch();
        if (w.lastScheduleMs == 0 || at - w.lastScheduleMs >= scheduleMs().load()) {
            w.lastScheduleMs = at;
            announce(w, *mgr);
            schedule(w, *mgr);
        }
        sendAgain(w, *mgr);
        sweep(w, *mgr);
        std::unique_lock lock(w.mutex);
        w.wake.wait_for(lock, std::chrono::milliseconds(pollMs().load()), [&] { return w.stop || w.pending; });
        w.pending = false;
    }
}

QString TaskRunner::Impl::send(VaultWorker &w, SpMgr &mgr, const TaskMail &mail)
{
    SpMessage *messages = mgr.mpoGetSp<SpMessage>();
    MailSettings settings;
    QString error;
    HRESULT hr = E_FAIL;
    if (!messages || FAILED(messages->mhGetMailSettings(settings)))
        error = QStringLiteral("The message system's settings cannot be read.");
    else
        hr = sendTaskMail(settings, mail, &error);
    if (FAILED(hr)) {
        tell(QStringLiteral("A task notification of the vault %1 was not sent: %2").arg(w.vault, error));
        return error.isEmpty() ? QStringLiteral("The mail could not be sent.") : error;
    }
    return QString();
}

QString TaskRunner::Impl::notify(VaultWorker &w, SpMgr &mgr, const TaskInfo &task, std::int64_t instanceId,
                                 bool success)
{
    SpTasks *tasks = mgr.mpoGetSp<SpTasks>();
    TaskInstanceEx inst;
    inst.mllInstanceID = instanceId;
    if (!tasks || FAILED(tasks->mhGetTaskInstance(inst)))
        return QString();
    const TaskMail mail = composeTaskMail(mgr, task, inst, success, state.serverName(), QDateTime::currentDateTime());
    if (mail.to.isEmpty())
        return QString();
    const QString error = send(w, mgr, mail);
    if (!success && task.mlMaxResends > 0 && task.mlResendMinutes > 0) {
        const qint64 every = qint64(task.mlResendMinutes) * minuteMs().load();
        w.resends.insert(
            instanceId,
            VaultWorker::Resend {mail, int(task.mlMaxResends), every, QDateTime::currentMSecsSinceEpoch() + every});
    }
    return error;
}

void TaskRunner::Impl::sendAgain(VaultWorker &w, SpMgr &mgr)
{
    if (w.resends.isEmpty())
        return;
    SpTasks *tasks = mgr.mpoGetSp<SpTasks>();
    const qint64 at = QDateTime::currentMSecsSinceEpoch();
    for (auto it = w.resends.begin(); it != w.resends.end();) {
        VaultWorker::Resend &r = it.value();
        if (at < r.nextMs) {
            ++it;
            continue;
        }
        // A removed or restarted instance needs no reminder.
        TaskInstanceEx inst;
        inst.mllInstanceID = it.key();
        if (!tasks || FAILED(tasks->mhGetTaskInstance(inst)) || inst.mlStatus != SpTasks::TaskStatus_Failed) {
            it = w.resends.erase(it);
            continue;
        }
        send(w, mgr, r.mail);
        r.nextMs = at + r.everyMs;
        if (--r.left <= 0)
            it = w.resends.erase(it);
        else
            ++it;
    }
}

void TaskRunner::Impl::announce(VaultWorker &w, SpMgr &mgr)
{
    SpTasks *tasks = mgr.mpoGetSp<SpTasks>();
    SpAddIns *addIns = mgr.mpoGetSp<SpAddIns>();
    if (!tasks || !addIns)
        return;
    Lst<AddInData *> records;
    const HRESULT read = addIns->mhGetAddIns(records);
    for (AddInData *record : records) {
        std::unique_ptr<AddInData> addIn(record);
        if (FAILED(read) || w.announcedAddIns.contains(addIn->mlID))
            continue;
        // What the add-in offers is in its package's manifest; a package
        // that is missing or does not read is looked at again next time.
        QFile packageFile(files.systemFilePath(w.vault, 2, std::int32_t(addIn->mlPackageFileID)));
        vonk::Package package;
        if (!packageFile.open(QIODevice::ReadOnly) || !vonk::readPackage(packageFile.readAll(), &package))
            continue;
        if (package.manifest.kinds & vonk::kKindTasks) {
            long hostId = 0;
            const HRESULT hr = tasks->mhAddReactorHost(state.serverName(), addIn->mlID, hostId);
            if (FAILED(hr))
                continue;
            tell(QStringLiteral("This server runs the tasks of the add-in \"%1\" of the vault %2.")
                     .arg(addIn->moGetPackageName(), w.vault));
        }
        w.announcedAddIns.insert(addIn->mlID);
    }
}

// Queues an instance of every scheduled task whose next start has come: the
// latest start due of each schedule entry, once (a start missed while the
// server was down runs when it looks next, a run of missed repetitions
// only once).
void TaskRunner::Impl::schedule(VaultWorker &w, SpMgr &mgr)
{
    SpTasks *tasks = mgr.mpoGetSp<SpTasks>();
    if (!tasks)
        return;
    Lst<TaskInfo *> all;
    if (FAILED(tasks->mhGetTaskInfo(all, 0))) {
        for (TaskInfo *t : all)
            delete t;
        return;
    }
    const double at = now();
    for (TaskInfo *t : all) {
        std::unique_ptr<TaskInfo> task(t);
        if ((task->mllFlags & kScheduleModes) == 0)
            continue;
        long entry = 0;
        for (const TaskSchedule &e : task->moSchedules) {
            const double due = dueStart(e, at);
            if (due > 0 && tasks->mhTakeScheduledStart(task->mlTaskID, entry, due) == S_OK) {
                TaskInstanceEx inst;
                inst.mlTaskID = task->mlTaskID;
                // Scheduled runs act for the vault's built-in administrator.
                if (SUCCEEDED(tasks->mhQueueTaskInstance(inst, 2, QStringLiteral("Admin"), state.serverName())))
                    tell(QStringLiteral("Scheduled task %1 of the vault %2 queued as instance %3.")
                             .arg(QString(task->moName), w.vault)
                             .arg(inst.mllInstanceID));
            }
            ++entry;
        }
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
    // The name the run acts for is kept once the run-as check below passed.
    s.moHost = state.serverName();
    long retries = 0;
    bool cancelled = false;
    std::unique_ptr<TaskInfo> task;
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
        if (task && (s.mlStatus == SpTasks::TaskStatus_Succeeded || s.mlStatus == SpTasks::TaskStatus_Failed)) {
            const bool succeeded = s.mlStatus == SpTasks::TaskStatus_Succeeded;
            const QString unsent = notify(w, mgr, *task, instanceId, succeeded);
            // A success whose notification did not go out says so in the
            // task list (the failure of a failed run keeps its own text).
            if (succeeded && !unsent.isEmpty()) {
                s.moErrorText = QStringLiteral("The success notification was not sent: %1").arg(unsent);
                tasks->mhSetRunState(s);
            }
        }
    };

    // The task, its add-in and the add-in's library.
    Lst<TaskInfo *> found;
    const HRESULT read = tasks->mhGetTaskInfo(found, 0, inst.mlTaskID);
    task.reset(SUCCEEDED(read) && !found.IsEmpty() ? found.RemoveHead() : nullptr);
    for (TaskInfo *t : found)
        delete t;
    if (!task)
        return finish(false, E_VONK_INVALID_ID, QStringLiteral("The task of this instance has been deleted."));
    retries = std::max(0L, task->mlRetries);
    // The task runs as the login its wizard names: that login and its
    // password are checked as a login to the vault is checked, and a run
    // whose login fails is refused instead of being recorded as that login's
    // (it keeps no run-as name). The password was sealed for this server
    // when the task was saved, whichever account saved it; one this server
    // cannot read is refused as such, never as a wrong password.
    if (const QString runAs = QString(task->moRunAsUser); !runAs.isEmpty()) {
        const auto refuse = [&](HRESULT code, const QString &text) { finish(false, code, text); };
        QString password = QString(task->moRunAsPassword);
        const SpTasks::RunAsPasswordForm form = SpTasks::meRunAsPasswordForm(task->moRunAsPassword);
        switch (form) {
        case SpTasks::RunAsSealed: {
            QByteArray plain;
            QString why;
            // The server's own key, held while it is used.
            EVP_PKEY *key = CryptContext::instance().serverKey();
            const bool held = key && EVP_PKEY_up_ref(key) == 1;
            const bool opened =
                held && hs::openSealedSecret(SpTasks::moSealedRunAsPassword(task->moRunAsPassword), key, &plain, &why);
            if (held)
                EVP_PKEY_free(key);
            if (!opened)
                return refuse(kNteBadData,
                              QStringLiteral("The task cannot run as \"%1\": its password was protected for another "
                                             "archive server, and this server cannot read it (%2). Open the task, "
                                             "enter the password of \"%1\" again and save it.")
                                  .arg(runAs, why));
            password = QString::fromUtf8(plain);
            OPENSSL_cleanse(plain.data(), size_t(plain.size()));
            break;
        }
        case SpTasks::RunAsOtherAccount:
            return refuse(kNteBadData,
                          QStringLiteral("The task cannot run as \"%1\": its password was stored with the key of the "
                                         "account that saved the task, which the archive server cannot read. Open "
                                         "the task, enter the password of \"%1\" again and save it.")
                              .arg(runAs));
        case SpTasks::RunAsPlain:
            break;
        }
        const auto login = state.findLogin(w.vault, runAs);
        // An unknown name costs the same hashing time as a wrong password.
        const bool valid = login && login->kind == kLoginArchiveServer ? verifyPassword(password, login->hash)
                                                                       : (spendVerifyTime(password), false);
        if (!valid && password.isEmpty()) {
            // No password: none was stored (an imported task holds none,
            // export files carry no passwords), or the stored value is in no
            // form a password is kept in (damaged), which reads as none.
            const HRESULT stored =
                form == SpTasks::RunAsPlain ? tasks->mhHasStoredRunAsPassword(task->mlTaskID) : S_FALSE;
            if (stored == S_OK)
                return refuse(kNteBadData,
                              QStringLiteral("The task cannot run as \"%1\": its stored password cannot be read (it "
                                             "is damaged). Open the task, enter the password of \"%1\" again and save "
                                             "it.")
                                  .arg(runAs));
            if (stored == S_FALSE)
                return refuse(E_VONK_LOGIN_FAILED,
                              QStringLiteral("The task cannot run as \"%1\": it holds no password for that login (an "
                                             "imported task holds none: export files carry no passwords). Open the "
                                             "task, enter the password of \"%1\" and save it.")
                                  .arg(runAs));
        }
        if (!valid)
            return refuse(E_VONK_LOGIN_FAILED,
                          QStringLiteral("The task cannot run as \"%1\": that login of the vault %2 was refused "
                                         "(wrong user name or password).")
                              .arg(runAs, w.vault));
        const auto v = state.vault(w.vault);
        if (v && v->locked && !hs::equalsNoCase(login->name, QStringLiteral("Admin")))
            return refuse(E_VONK_LOGIN_LOCK,
                          QStringLiteral("The task cannot run as \"%1\": the vault %2 is locked.").arg(runAs, w.vault));
        // The vault itself must still let the login in, as a login to the
        // vault checks after the archive server's: a user the vault deleted
        // or made inactive, or whose login it blocks, is refused. The
        // archive server's login list keeps such a login.
        SpUser *users = mgr.mpoGetSp<SpUser>();
        long userId = 0;
        long settingsVersion = 0;
        Lst<unsigned> rights;
        const HRESULT user = users ? users->mhGetAdminLoginInfo(runAs, userId, rights, settingsVersion) : E_POINTER;
        if (user == E_VONK_INVALID_NAME)
            return refuse(E_VONK_INVALID_NAME,
                          QStringLiteral("The task cannot run as \"%1\": the vault %2 has no active user \"%1\" (the "
                                         "user was deleted or made inactive). Choose another user to run the task "
                                         "as.")
                              .arg(runAs, w.vault));
        if (user == E_VONK_LOCKED)
            return refuse(E_VONK_LOCKED,
                          QStringLiteral("The task cannot run as \"%1\": the vault %2 is locked.").arg(runAs, w.vault));
        if (FAILED(user))
            return refuse(user,
                          QStringLiteral("The task cannot run as \"%1\": the vault %2 cannot tell whether "
                                         "its user \"%1\" may log in: %3")
                              .arg(runAs, w.vault, Sp::moGetLastError()));
        // The right that blocks a user's login (the vault's Admin, user 2,
        // is never blocked).
        constexpr unsigned kLoginBlockedRight = 0x8000000;
        if (userId != 2 && rights.Find(kLoginBlockedRight))
            return refuse(E_VONK_USER_BLOCKED,
                          QStringLiteral("The task cannot run as \"%1\": the vault %2 blocks the login of its user "
                                         "\"%1\".")
                              .arg(runAs, w.vault));
    }
    s.moExecutedAs = inst.moExecutedAs;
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
    // A suspended run is a stopped helper process; the time it stood still
    // does not count towards the time-out.
    bool suspended = false;
    qint64 suspendedAt = 0, pausedMs = 0;
    const auto answer = [&](long status) {
        s.mlStatus = status;
        s.mbClearRequest = true;
        tasks->mhSetRunState(s);
        s.mbClearRequest = false;
    };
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
            for (const SpTasks::RunRequest &r : requests) {
                if (r.mllInstanceID != instanceId)
                    continue;
                const qint64 at = QDateTime::currentMSecsSinceEpoch();
                if (r.mlRequested == SpTasks::TaskStatus_Cancel) {
                    cancelled = true;
                } else if (r.mlRequested == SpTasks::TaskStatus_Suspend) {
                    if (!suspended && ::kill(pid_t(helper.processId()), SIGSTOP) == 0) {
                        suspended = true;
                        suspendedAt = at;
                        tell(
                            QStringLiteral("Task instance %1 of the vault %2 suspended.").arg(instanceId).arg(w.vault));
                    }
                    answer(suspended ? SpTasks::TaskStatus_Suspended : SpTasks::TaskStatus_Running);
                } else if (r.mlRequested == SpTasks::TaskStatus_Resume) {
                    if (suspended && ::kill(pid_t(helper.processId()), SIGCONT) == 0) {
                        suspended = false;
                        pausedMs += at - suspendedAt;
                        tell(QStringLiteral("Task instance %1 of the vault %2 resumed.").arg(instanceId).arg(w.vault));
                    }
                    answer(suspended ? SpTasks::TaskStatus_Suspended : SpTasks::TaskStatus_Running);
                }
            }
        const qint64 ran = QDateTime::currentMSecsSinceEpoch() - started - pausedMs;
        if (!suspended && timeoutMs > 0 && ran > timeoutMs)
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
