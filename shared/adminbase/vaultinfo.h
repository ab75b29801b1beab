#pragma once
// The description of one vault, shared by the shell and every module: names,
// the open data-access connections, the logged-in user with his system rights
// and a few values that identify the vault. A plain record with public
// fields; reference counted (created with a count of 0, held through RefPtr).
//
// The vault node fills the names when it is built and the rest when the
// administrator logs in; modules only read it. A context handed to
// gbGetVaultNodes is always logged in; one kept by a node may belong to a
// vault that was logged out meanwhile, so check mbIsLoggedIn().
//
// Owned objects (the two data-access managers and the archive login object)
// are released when replaced and when the context is destroyed, on whatever
// thread releases the last reference. The wait command is borrowed.

#include "platform/guid.h"
#include "platform/lst.h"
#include "platform/refobj.h"

#include <QString>

#include <cstdint>
#include <memory>

class SpMgr;
class IWaitCmd;
struct IUnknown;

// Kind of a vault as the login determines it; the values are assigned by the
// vault login.
enum ZefVaultType : std::int32_t;

class VaultInfo : public RefObj
{
public:
    VaultInfo();
    ~VaultInfo() override;

    // Puts a data-access manager (0 or 1) into the context, which takes over
    // the caller's reference; the previous one is released. Null empties the
    // slot. Instantiated where SpMgr is complete (the vault login).
    template <typename Mgr = SpMgr> void mvSetSpMgr(int index, Mgr *mgr)
    {
        if (index < 0 || index > 1)
            return;
        m_spMgr[index] = mgr ? std::shared_ptr<SpMgr>(mgr, [](Mgr *p) { p->Release(); }) : std::shared_ptr<SpMgr>();
    }
    // Data-access manager 0 or 1 (no reference added), null when not logged in.
    SpMgr *mpoGetSpMgr(int index) const { return index >= 0 && index <= 1 ? m_spMgr[index].get() : nullptr; }
    bool mbIsLoggedIn() const { return m_spMgr[0] && m_spMgr[1]; }

    // The archive server's login object of this vault; the context takes over
    // the caller's reference.
    template <typename Obj = IUnknown> void mvSetArchiveLogin(Obj *login)
    {
        m_archiveLogin =
            login ? std::shared_ptr<IUnknown>(login, [](Obj *p) { p->Release(); }) : std::shared_ptr<IUnknown>();
    }
    IUnknown *mpoGetArchiveLogin() const { return m_archiveLogin.get(); }

    // Whether the logged-in user's right list holds a right (one forward
    // walk with equality on the value).
    bool mbHasRight(std::uint32_t right) const;

    // Whether two contexts stand for one vault: the same object, or the same
    // vault name on the same archive server (names without regard to case,
    // as the tree compares them). Two null contexts (nodes of no vault) are
    // one; a null and a vault's context are not. Nodes that find their open
    // window by identity compare their vaults with it, so that the same
    // object id in another vault gets a window of its own.
    static bool mbIsSameVault(const VaultInfo *a, const VaultInfo *b);

    // 1-5: names.
    QString m_vaultName; // as the archive server lists it
    QString m_archiveServer; // name of the archive server holding the vault
    QString m_databaseName;
    QString m_databaseServer;
    QString m_localFolder; // the vault's local view folder on this workstation
private:
    // 6-7: the two data-access managers, both null (not logged in) or both open.
    std::shared_ptr<SpMgr> m_spMgr[2];

public:
    std::uint32_t m_userId = 0; // 8
private:
    std::shared_ptr<IUnknown> m_archiveLogin; // 9
public:
    QString m_dbLoginName; // 10: as the archive server hands it out
    QString m_dbLoginPassword; // 11: kept in memory only, never written out
    QString m_userName; // 12
    QString m_userPassword; // 13: kept in memory only, never written out
    std::int32_t m_archiveVaultId = 0; // 14: the vault's number on its archive server
    bool m_carried = false; // 15: taken over from a vault description file
    Lst<std::uint32_t> m_rights; // 16: the user's system rights, one value each
    std::uint32_t m_loginTime = 0; // 17: tick count when the login finished
    GUID m_vaultGuid; // 18: refresh broadcasts name vaults by it
    QString m_archiveVersion; // 19: "%d.%d"
    QString m_description; // 20
    IWaitCmd *m_waitCmd = nullptr; // 21: borrowed; null: run jobs directly
    bool m_unattendedLogin = false; // 22: log in with the stored name and password
    std::uint64_t m_reserved = 0; // 23
    ZefVaultType m_vaultType {}; // 24
    std::int32_t m_archivePort = 0; // archive-server port of the vault's server
};
