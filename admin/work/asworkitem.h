#pragma once
// Background items that follow jobs running inside the archive server: the
// worker polls the server job until it has finished, forwards cancel
// requests, and pauses the local job while the server job waits for an
// answer, so that the work monitor can ask the user. How a question is asked
// depends on its kind; a process-wide factory maps each kind to a client.

#include "admin/work/workitem.h"
#include "platform/refobj.h"
#include "shared/adminbase/workstatus.h"
#include "shared/infra/asheader.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

class AdminNode;
class FVManager;
class QWidget;

// Kind of a server question; the first 32-bit value of every request and
// answer.
using ResolveType = std::uint32_t;
inline constexpr ResolveType kResolveMessageBox = 0;

class ResolveCmdClient
{
public:
    virtual ~ResolveCmdClient() = default;
    virtual void mvRun(QWidget *owner) = 0;
    virtual ResolveType meGetType() = 0;
    virtual void mvWriteResult(DataBlob &blob) = 0;
    // Reads the question (after the type).
    virtual void mvReadRequest(DataBlob &blob) = 0;
};

// A message-box question: text and style in, the box's answer out.
class ResolveAlertpaneClient : public ResolveCmdClient
{
public:
    void mvRun(QWidget *owner) override;
    ResolveType meGetType() override { return kResolveMessageBox; }
    void mvWriteResult(DataBlob &blob) override;
    void mvReadRequest(DataBlob &blob) override;

    QString moGetText() const { return m_text; }
    std::uint32_t muGetStyle() const { return m_style; }
    // The style bits that come from the server, reduced to the buttons,
    // icons and default button that a box knows: an unknown button set
    // becomes OK, an unknown icon none.
    static std::uint32_t sanitizeStyle(std::uint32_t style);
    // The caption of server questions: the product root's default value
    // (machine first, then user), else "TARNWICK ZEF".
    static QString caption();

private:
    QString m_text;
    std::uint32_t m_style = 0;
    std::int32_t m_result = 0;
};

// Process-wide map from question kind to a creator of its client.
class Factory
{
public:
    using Creator = std::function<std::shared_ptr<ResolveCmdClient>()>;

    class KeyNotFoundError : public std::exception
    {
    public:
        const char *what() const noexcept override { return "Key was not found."; }
    };

    static Factory &instance();
    // Adds the creator when the kind has none; false when it has one.
    bool mbRegister(ResolveType type, Creator creator);
    // A new client for the kind; throws KeyNotFoundError when none.
    std::shared_ptr<ResolveCmdClient> mpoCreate(ResolveType type) const;

private:
    Factory() = default;
    mutable std::mutex m_lock;
    std::map<ResolveType, Creator> m_creators;
};

// Registers this program's kinds of question (run during static
// initialisation; calling it again changes nothing).
void gvRegisterResolveClients();

class ASWorkMonitorItem : public WorkItem
{
public:
    ASWorkMonitorItem(std::int32_t serverJobId, FVManager *connection, std::function<void()> completion);
    ~ASWorkMonitorItem() override;

    bool mbCanQueue() override { return true; }
    std::uint32_t miRun(Work::Order *order) override;
    HRESULT mhOnCompleted(std::intptr_t argument) override;
    // Asks the user the server job's pending question. Throws ComError
    // E_UNEXPECTED (with the text) for a question of an unknown kind or a
    // truncated request; the job then stays paused.
    void mvResolveSuspended(QWidget *owner) override;
    void mvAddStatusDetails(WorkItemStatus &status) override;

    std::int32_t miGetServerJobId() const { return m_serverJobId; }

    // Pause between two polls of the server job (ms); tests shorten it.
    static void setPollIntervalMs(std::uint32_t ms);
    // The icon resource id for a state at a tick (ms since system start):
    // animation frames 157-172 while queued or running, 175 failed or
    // cancelled, 155 suspended, 0 (none) otherwise.
    static int iconIdFor(std::uint32_t state, std::uint32_t tickMs);

private:
    std::int32_t m_serverJobId;
    RefPtr<FVManager> m_connection;
    WorkItemStatus m_cached; // guarded by m_lock
    std::uint32_t m_serverValue = 0;
    mutable std::mutex m_lock;
    DataBlob m_request;
    std::function<void()> m_completion;
};

// The item a vault node queues: keeps the node alive while the job is
// followed.
class ASWorkMonitorItemVaultNode : public ASWorkMonitorItem
{
public:
    ASWorkMonitorItemVaultNode(std::int32_t serverJobId, FVManager *connection, std::function<void()> completion,
                               AdminNode *vaultNode);
    ~ASWorkMonitorItemVaultNode() override;

private:
    AdminNode *m_vaultNode; // one counted reference
};
