#pragma once
// Sp: the base of the data layer's area classes. Each area object belongs to
// one SpMgr (the manager owns it; callers never delete it) and runs its calls
// on the manager's connection under the manager's lock.

#include "platform/hresult.h"

#include <QString>

class SpMgr;

// Area identifiers for SpMgr::mpoGetProc.
enum SPID : long {
    SPID_SpUpdateVariableDefinition = 2,
    SPID_SpCard = 11,
    SPID_SpSerialNo = 14,
    SPID_SpColumns = 18,
    SPID_SpProject = 22,
    SPID_SpUser = 23,
    SPID_SpWorkflow = 27,
    SPID_SpAddIns = 39,
    SPID_SpUserMgr = 40,
    SPID_SpHistory = 58,
    SPID_SpDictionary = 31,
    SPID_SpTasks = 64,
    SPID_SpSysInfo = 101,
    SPID_SpSettings = 102,
    SPID_SpMenu = 103,
    SPID_SpArchive = 104,
    SPID_SpDbReplicas = 106,
    SPID_SpLoginAudit = 107,
    SPID_SpSysFile = 109,
    SPID_SpUserGroup = 110,
    SPID_SpRevGen = 111,
    SPID_SpDocType = 112,
    SPID_SpDocument = 113,
    SPID_SpTradewick = 114,
    SPID_SpMasterDb = 105,
    SPID_SpFileFmt = 117,
    SPID_SpPicklore = 120,
    SPID_SpFrostvault = 121,
    SPID_SpItems = 62,
    SPID_SpMessage = 118,
    SPID_SpPlatformMigration = 108,
    SPID_SpWebServices = 122,
};

class Sp
{
public:
    explicit Sp(SpMgr *mgr) : m_mgr(mgr) {}
    virtual ~Sp() = default;
    Sp(const Sp &) = delete;
    Sp &operator=(const Sp &) = delete;

    // The last error text of the data layer on the calling thread.
    static QString moGetLastError();

    SpMgr *mpoGetMgr() const { return m_mgr; }

protected:
    // Records a failure for moGetLastError (and passes hr through).
    static HRESULT mhFail(HRESULT hr, const QString &text);
    static void mvClearError();

    SpMgr *m_mgr; // owner; outlives this object
};
