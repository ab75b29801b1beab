#pragma once
// Work items of the archive server: long jobs (the archive upgrade) that
// clients watch through status bytes, answer questions of and cancel.
//
// Status bytes (the clients' fixed layout, integers little-endian, texts in
// the byte-counted UTF-16LE form): title, description, state u32, flags u32,
// server value u32, log, progress (IEEE double, 0..100), step text, further
// value i64, further text. A pending question: u32 type 0, message text,
// u32 message-box style; its answer: u32 type 0, u32 message-box result.

#include "platform/hresult.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vk {

class ServerState;

struct WorkStatus
{
    QString title;
    QString description;
    std::uint32_t state = 1;
    std::uint32_t flags = 0;
    std::uint32_t serverValue = 0;
    QString log;
    double progress = 0;
    QString stepText;
    std::int64_t furtherValue = 0;
    QString furtherText;

    QByteArray encode() const;
    // False when the bytes run out before the ten fields.
    static bool decode(const QByteArray &bytes, WorkStatus &out);
};

class WorkManager
{
public:
    // Pacing of the upgrade job: steps and the pause after each.
    struct Timing
    {
        int upgradeSteps = 10;
        std::chrono::milliseconds stepPause {300};
        // How long finished items stay visible.
        std::chrono::seconds keepFinished {600};
    };

    explicit WorkManager(ServerState &state);
    ~WorkManager();
    WorkManager(const WorkManager &) = delete;
    WorkManager &operator=(const WorkManager &) = delete;

    Timing &timing() { return m_timing; }

    // Starts the upgrade of the vault with this "VaultID". 0x80040405 while
    // an upgrade of the same vault is not finished.
    HRESULT startUpgrade(const QString &vaultGuid, std::int32_t &workId);
    std::vector<std::int32_t> ids(std::int32_t kind);
    HRESULT status(std::int32_t id, QByteArray &bytes);
    HRESULT pendingRequest(std::int32_t id, QByteArray &bytes);
    HRESULT answer(std::int32_t id, const QByteArray &bytes);
    HRESULT cancel(std::int32_t id);
    // Ends every job (daemon shutdown).
    void stopAll();

private:
    struct Item
    {
        std::int32_t id = 0;
        std::int32_t kind = 0;
        QString vault;
        WorkStatus status;
        QByteArray request; // pending question, empty when none
        QByteArray answer; // its answer once given
        bool cancelRequested = false;
        std::chrono::steady_clock::time_point finishedAt {};
        std::thread thread;
    };

    void runUpgrade(Item *item);
    // Waits a step; false when the job was cancelled or the manager stops.
    bool pause(Item *item, std::unique_lock<std::mutex> &lock);
    void prune();

    ServerState &m_state;
    Timing m_timing;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stopping = false;
    std::int32_t m_nextId = 1;
    std::map<std::int32_t, std::unique_ptr<Item>> m_items;
};

} // namespace vk
