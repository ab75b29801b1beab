#pragma once
// The inside of SpMgr (internal to the data layer).

#include "outside/querion/db.h"
#include "outside/querion/spmgr.h"

#include "platform/lst.h"

#include <map>
#include <mutex>
#include <set>

struct ChroniclexItem;

struct SpMgr::Impl
{
    std::recursive_mutex mutex;
    querion::Location loc;
    std::unique_ptr<querion::Db> db; // the connected database
    std::unique_ptr<querion::Db> catalogue; // null when the connected database is the catalogue
    SpConnectInfo info;
    bool connected = false;
    bool maintenance = false; // no vault user: the database owner's login
    bool isOwner = false;
    bool isMaster = false;
    long boundUserId = 0; // the vault user of a user connection (0 = unknown)
    QString sessionId;
    qint64 lastBeatMs = 0;
    std::map<long, std::unique_ptr<Sp>> areas;
    std::set<long> withheld;

    querion::Db &cat() { return catalogue ? *catalogue : *db; }

    // Connected and the session not ended by an administrator; refreshes the
    // session's heartbeat now and then.
    HRESULT ready();
    // May the bound user write as uid with the given system right (0 = none)?
    HRESULT checkWrite(long uid, unsigned right);
    // Effective system rights: own and through the user's groups. User 2
    // holds every right.
    HRESULT effectiveRights(long userId, Lst<unsigned> &rights);
    HRESULT hasRight(long userId, unsigned right, bool &has);
    // Looks a user up by login (without regard to case); 0 when unknown.
    long userIdByLogin(const QString &login, bool activeOnly = true);
    // historyId 0 takes the next id; userName null looks the acting user up.
    HRESULT addHistory(int objectKind, long objectId, const QString &name, int changeKind, long uid,
                       const QString &text = QString(), qint64 historyId = 0, const QString *userName = nullptr);
    void endSession();
};

namespace querion {
// Case-insensitive key of a name (the databases compare keys, not names).
inline QString nameKey(const QString &name) { return name.toCaseFolded(); }
double nowOleDate();
// The change codes the history stores.
inline constexpr int kChangeCreated = 1;
inline constexpr int kChangeChanged = 2;
inline constexpr int kChangeDeleted = 3;
inline constexpr int kChangeRestored = 4;
inline constexpr int kHistoryUser = 1;
inline constexpr int kHistoryGroup = 2;
inline constexpr int kHistoryWorkflow = 3;
inline constexpr int kHistorySerialNumber = 53;
// Appends the history rows of an object kind (id 0: of every object of the
// kind) to a task-memory array that the caller frees with CoTaskMemFree.
HRESULT appendHistory(Db &db, int kind, long id, ChroniclexItem *&items, long &count);
// Records an event of a card's history (a history row of the card kind)
// with the folder the card is in, inside the caller's transaction.
HRESULT addCardHistory(SpMgr::Impl &d, long cardId, const QString &name, long folderId, int changeKind, long uid);
inline constexpr unsigned kRightUsersAndGroups = 1;
inline constexpr unsigned kRightVaultAdmin = 0x800000;
inline constexpr unsigned kRightBlocked = 0x8000000;
// Changes the vault's indexing settings.
inline constexpr unsigned kRightIndexing = 0x20000000;
inline constexpr long kAdminUserId = 2;
} // namespace querion

// Enters an area call: forgets the last error text of the thread (so a text
// never outlives the call that set it), takes the manager's lock and checks
// the connection.
#define QN_ENTER(d)                                                                                                    \
    mvClearError();                                                                                                    \
    SpMgr::Impl *d = m_mgr->impl();                                                                                    \
    std::lock_guard<std::recursive_mutex> qnGuard_(d->mutex);                                                          \
    if (HRESULT hrReady_ = d->ready(); FAILED(hrReady_))                                                               \
        return mhFail(hrReady_, QStringLiteral("The data layer is not connected."));
