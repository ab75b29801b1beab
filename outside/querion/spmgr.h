#pragma once
// SpMgr: one open connection to one vault database or to the catalogue. It is
// reference counted (the last Release closes the connection and ends its
// session record) and safe to use from several threads: every call takes the
// manager's recursive mutex, which mvLock/mvUnlock also take.

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"

#include "platform/refobj.h"

#include <memory>

enum SpDbType : long {
    SpDbType_Database = 1, // a vault or catalogue database
};

// The connection record: database server ("postgresql://host[:port]" selects
// the PostgreSQL backend, anything else the local SQLite data folder),
// database name, SQL login and password, vault name, vault user name (empty
// for a maintenance connection, which needs the database owner's login) and a
// reserved number (always -1).
struct SpConnectInfo
{
    SpStr moServer;
    SpStr moDatabase;
    SpStr moLogin;
    SpStr moPassword;
    SpStr moVault;
    SpStr moUser;
    long mlReserved = -1;
};

class SpMgr : public RefObj
{
public:
    SpMgr();
    ~SpMgr() override;
    SpMgr(const SpMgr &) = delete;
    SpMgr &operator=(const SpMgr &) = delete;

    // Connects. E_VONK_LOGIN_FAILED when the SQL login or password is refused
    // (by the catalogue, or by a database server that wants a password and
    // refuses it), E_INVALIDARG for a database type other than 1 or a bad
    // server text.
    HRESULT mhCreate(SpDbType type, const SpConnectInfo &info);

    // The area object (owned by the manager) or null when not offered.
    Sp *mpoGetProc(long spid);
    template <class T> T *mpoGetSp() { return static_cast<T *>(mpoGetProc(T::kSpid)); }

    void mvLock();
    void mvUnlock();

    // Only "Begin Transaction", "Commit" and "Rollback" are accepted (mapped
    // to the calls below); any other text gives E_INVALIDARG.
    HRESULT mhExecute(const SpStr &sql, bool flag1, bool flag2);
    HRESULT mhBeginTransaction();
    HRESULT mhCommitTransaction();
    HRESULT mhRollbackTransaction();

    long mlGetDbVersion();
    bool mbGetConnectInfo(SpConnectInfo &out) const;
    // Installs or upgrades the schema of the connected database.
    HRESULT mhUpdateStoredProcedures(bool flag);
    // A dotted "major.minor.build" version of the database engine.
    HRESULT mhGetServerVersion(SpStr &out);
    // S_OK when this manager's database is dbName and its login may use it.
    HRESULT mhCheckDatabaseAccess(const SpStr &dbName);

    // Tests: makes mpoGetProc answer null for one area.
    void mvWithholdProc(long spid);
    // Tests: makes this manager's session look like one of another program
    // (as another process on another computer would record it).
    void mvSetSessionOrigin(const SpStr &program, const SpStr &computer, const SpStr &user, long processId);

    struct Impl;
    Impl *impl() const { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};

// Holds the manager's lock for a scope.
class SpMgrLock
{
public:
    explicit SpMgrLock(SpMgr *mgr) : m_mgr(mgr) { m_mgr->mvLock(); }
    ~SpMgrLock() { m_mgr->mvUnlock(); }
    SpMgrLock(const SpMgrLock &) = delete;
    SpMgrLock &operator=(const SpMgrLock &) = delete;

private:
    SpMgr *m_mgr;
};
