/*
 * Runs long vault jobs on threads of their own and keeps a status record for each, which clients
 * read as bytes, answer questions of or cancel. startUpgrade adds an item and starts runUpgrade on
 * it; the client calls change the item under m_mutex and wake the worker through m_cv. The worker
 * holds the same mutex except while it waits and while it records the new format, so a client
 * never reads a half-written status. The threads use the manager's members, so stopAll has to end
 * them before it goes.
 */
#include "outside/vaultkeeper/vkwork.h"

#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/hresult_codes.h"
#include "shared/infra/asheader.h"

#include <stdexcept>

namespace vk {

// The order of the fields is the layout that decode and the clients read, so a field moved here
// has to move there as well.
QByteArray WorkStatus::encode() const
{
    DataBlob b;
    b << title << description << state << flags << serverValue << log << progress << stepText << furtherValue
      << furtherText;
    return QByteArray(reinterpret_cast<const char *>(b.data()), int(b.usedLength()));
}

bool WorkStatus::decode(const QByteArray &bytes, WorkStatus &out)
{
    DataBlob b;
    b.mvAppend(bytes.constData(), std::uint32_t(bytes.size()));
    b.setPosition(0);
    // The reads write straight into out, so a false return can leave it with the fields read
    // before the bytes ran out.
    try {
        b >> out.title >> out.description >> out.state >> out.flags >> out.serverValue >> out.log >> out.progress
            >> out.stepText >> out.furtherValue >> out.furtherText;
    } catch (const std::runtime_error &) {
        return false;
    }
    return true;
}

WorkManager::WorkManager(ServerState &state) : m_state(state) {}

WorkManager::~WorkManager() { stopAll(); }

// Moves the threads out of their items under the lock and joins them after it: a worker needs
// m_mutex to wake, write its final state and return, so joining with the lock held would wait
// forever. A second call finds no joinable thread left.
void WorkManager::stopAll()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (auto &[id, item] : m_items)
            if (item->thread.joinable())
                threads.push_back(std::move(item->thread));
    }
    m_cv.notify_all();
    for (auto &t : threads)
        t.join();
}

// Callers hold m_mutex. Drops finished items once they are older than keepFinished (600 seconds by
// default); a running or waiting item stays however long it takes.
void WorkManager::prune()
{
    const auto now = std::chrono::steady_clock::now();
    for (auto it = m_items.begin(); it != m_items.end();) {
        Item &item = *it->second;
        if ((item.status.state & kWorkFinishedMask) && now - item.finishedAt > m_timing.keepFinished) {
            if (item.thread.joinable())
                item.thread.detach(); // it has ended: the state is final
            it = m_items.erase(it);
        } else {
            ++it;
        }
    }
}

HRESULT WorkManager::startUpgrade(const QString &vaultGuid, std::int32_t &workId)
{
    const auto vault = m_state.vaultByGuid(vaultGuid);
    if (!vault)
        return E_FVC_VAULT_DOESNT_EXIST;
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return E_FVC_SERVER_SHUTTING_DOWN;
    prune();
    // One unfinished upgrade per vault: a finished item that is still visible does not block a new
    // run.
    for (auto &[id, item] : m_items)
        if (item->kind == kWorkKindUpgrade && !(item->status.state & kWorkFinishedMask)
            && item->vault.compare(vault->name, Qt::CaseInsensitive) == 0)
            return E_FVC_INVALID_OPERATION;
    auto item = std::make_unique<Item>();
    item->id = m_nextId++;
    item->kind = kWorkKindUpgrade;
    item->vault = vault->name;
    item->status.title = QStringLiteral("Upgrade of the archives of %1").arg(vault->name);
    item->status.description =
        QStringLiteral("Upgrades the archive format of the vault to %1.").arg(formatText(kCurrentArchiveFormat));
    item->status.state = kWorkQueued;
    item->status.flags = kWorkFlagCancellable;
    Item *raw = item.get();
    workId = raw->id;
    m_items.emplace(raw->id, std::move(item));
    // The thread starts under the lock and runUpgrade first takes the same lock, so it does
    // nothing before the item is in the map and its thread is stored.
    raw->thread = std::thread([this, raw] { runUpgrade(raw); });
    return S_OK;
}

bool WorkManager::pause(Item *item, std::unique_lock<std::mutex> &lock)
{
    m_cv.wait_for(lock, m_timing.stepPause, [&] { return m_stopping || item->cancelRequested; });
    return !(m_stopping || item->cancelRequested);
}

void WorkManager::runUpgrade(Item *item)
{
    std::unique_lock lock(m_mutex);
    // Needs the lock. Flags go to 0 so that a finished item is neither cancellable nor awaiting an
    // answer; finishedAt starts the time that prune counts.
    auto finish = [&](std::uint32_t state, const QString &text) {
        item->status.state = state;
        item->status.flags = 0;
        item->status.stepText = text;
        item->status.log += text + u'\n';
        item->request.clear();
        item->finishedAt = std::chrono::steady_clock::now();
    };
    item->status.state = kWorkRunning;
    const auto vault = m_state.vault(item->vault);
    // A vault whose "UpgradeQuestion" value is "1" asks once before it
    // converts the archives (the question the monitor shows).
    const bool ask = vault && vault->values.value(QStringLiteral("UpgradeQuestion")) == u"1";
    const int steps = std::max(1, m_timing.upgradeSteps);
    for (int step = 0; step < steps; ++step) {
        if (!pause(item, lock)) {
            finish(kWorkCancelled, QStringLiteral("The upgrade was cancelled."));
            return;
        }
        // With 10 steps the question comes at step 5, after progress has reached 50; with a single
        // step it comes right after the first pause.
        if (ask && step == steps / 2) {
            DataBlob q;
            q << std::uint32_t(0) << QStringLiteral("Convert the archives of %1 now?").arg(item->vault)
              << std::uint32_t(0x24); // MB_YESNO | MB_ICONQUESTION
            item->request = QByteArray(reinterpret_cast<const char *>(q.data()), int(q.usedLength()));
            item->answer.clear();
            item->status.state = kWorkWaiting;
            item->status.flags |= kWorkFlagNeedsAnswer;
            m_cv.wait(lock, [&] { return m_stopping || item->cancelRequested || !item->answer.isEmpty(); });
            item->status.flags &= ~kWorkFlagNeedsAnswer;
            item->request.clear();
            if (m_stopping || item->cancelRequested) {
                finish(kWorkCancelled, QStringLiteral("The upgrade was cancelled."));
                return;
            }
            item->status.state = kWorkRunning;
            DataBlob a;
            a.mvAppend(item->answer.constData(), std::uint32_t(item->answer.size()));
            a.setPosition(0);
            // These defaults count as a refusal, so an answer that cannot be read declines the
            // upgrade instead of letting it go on.
            std::uint32_t type = 1, result = 0;
            try {
                a >> type >> result;
            } catch (const std::runtime_error &) {}
            if (type != 0 || result != 6) { // anything but IDYES stops the job
                finish(kWorkCancelled, QStringLiteral("The upgrade was declined."));
                return;
            }
        }
        item->status.progress = 100.0 * (step + 1) / steps;
        item->status.stepText = QStringLiteral("Converting archives (%1 of %2)").arg(step + 1).arg(steps);
    }
    // The format is recorded without the lock, so that status calls are not held up by it.
    // item->vault can be read here because nothing changes it after startUpgrade.
    lock.unlock();
    const HRESULT hr = m_state.setFormat(item->vault, kCurrentArchiveFormat);
    lock.lock();
    if (FAILED(hr)) {
        item->status.serverValue = std::uint32_t(hr);
        finish(kWorkFailed, QStringLiteral("The new archive format could not be recorded."));
        return;
    }
    finish(kWorkCompleted, QStringLiteral("The archives were upgraded to %1.").arg(formatText(kCurrentArchiveFormat)));
}

std::vector<std::int32_t> WorkManager::ids(std::int32_t kind)
{
    std::lock_guard lock(m_mutex);
    prune();
    std::vector<std::int32_t> out;
    for (auto &[id, item] : m_items)
        if (kind == kWorkAllKinds || item->kind == kind)
            out.push_back(id);
    return out;
}

HRESULT WorkManager::status(std::int32_t id, QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(id);
    if (it == m_items.end())
        return E_FVC_FILE_NOT_FOUND;
    bytes = it->second->status.encode();
    return S_OK;
}

HRESULT WorkManager::pendingRequest(std::int32_t id, QByteArray &bytes)
{
    std::lock_guard lock(m_mutex);
    auto it = m_items.find(id);
    if (it == m_items.end())
        return E_FVC_FILE_NOT_FOUND;
    if (it->second->request.isEmpty())
        return E_FVC_INVALID_OPERATION;
    bytes = it->second->request;
    return S_OK;
}

HRESULT WorkManager::answer(std::int32_t id, const QByteArray &bytes)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_items.find(id);
        if (it == m_items.end())
            return E_FVC_FILE_NOT_FOUND;
        if (it->second->request.isEmpty())
            return E_FVC_INVALID_OPERATION;
        // The answer is two 32-bit values, 8 bytes; refusing less also keeps an empty answer from
        // looking like none to the waiting worker.
        if (bytes.size() < 8)
            return E_INVALIDARG;
        it->second->answer = bytes;
    }
    m_cv.notify_all();
    return S_OK;
}

HRESULT WorkManager::cancel(std::int32_t id)
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_items.find(id);
        if (it == m_items.end())
            return E_FVC_FILE_NOT_FOUND;
        // Cancelling a finished item succeeds and leaves its status as it is, so a client that
        // comes late gets no error.
        if (!(it->second->status.flags & kWorkFlagCancellable) && !(it->second->status.state & kWorkFinishedMask))
            return E_FVC_INVALID_OPERATION;
        it->second->cancelRequested = true;
    }
    m_cv.notify_all();
    return S_OK;
}

} // namespace vk
