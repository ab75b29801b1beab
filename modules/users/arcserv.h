#pragma once
// ArcServ: the users module's connection to a vault's archive server, over
// the vault's login object (which the vault login keeps) and fresh login
// objects for the queries that open the vault on their own. Failures come
// back as HRESULTs.

#include "platform/guid.h"
#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QString>
#include <QStringList>

#include <cstdint>

struct IFVLogin;
class VaultInfo;
template <typename T> class ComPtr;

class ArcServ
{
public:
    explicit ArcServ(VaultInfo *vault = nullptr);
    ~ArcServ();
    ArcServ(const ArcServ &) = delete;
    ArcServ &operator=(const ArcServ &) = delete;

    // E_UNEXPECTED when already attached or the vault has no login object.
    HRESULT mhAttach(VaultInfo *vault);
    bool mbIsAttached() const { return m_login != nullptr; }
    // The vault's option bits: 1 directory sync, 2 login creation, 4 archive-
    // server logins, 8 Windows logins. Unchanged on failure.
    HRESULT mhGetVaultFlags(int &flags);
    HRESULT mhIsLoginCreationEnabled(bool &enabled);
    // Creates the archive-server login with the password, or sets the
    // password of an existing one.
    HRESULT mhCreateServerUser(const QString &login, const QString &password);
    // Every login name the archive server knows for the vault.
    HRESULT mhGetServerUsers(QStringList &logins);
    // 1 archive-server login, 2 Windows login; `kind` unchanged (callers
    // start it at 8) when the server has no such login.
    HRESULT mhGetLoginType(const QString &login, int &kind);
    HRESULT mhLookupLogin(const QString &login, QString &account);
    // Whether the archive server has a login of that name for the vault:
    // S_FALSE (1) when it has none, another success value when it has one.
    // Sends the request flag and id (mvSetRequest) along.
    HRESULT mhCheckServerUser(const QString &login);
    // The directory pictures of principal names (each followed by LF): lines
    // in groups of three (principal name, picture as text, picture name).
    // account: the administrator's account; only its part after the last
    // backslash is sent.
    HRESULT mhGetAdPictures(const QString &account, const QString &principalNames, QString &answer);
    // Starts the directory synchronisation of the attached vault on its
    // archive servers, in turn, under a new synchronisation id: S_OK when
    // nothing could be started (unattached, no id, no server list, no server
    // reached), else the result of the last start; a failing start ends the
    // run. `ran`, when given, receives the number of servers that ran it.
    HRESULT mhRunAdSync(int *ran = nullptr);
    // The request flag and id that the next cancellable directory request
    // sends (the id starts all-zero); mhCancelRequest asks the archive
    // server to end the request running under the same id, on any object.
    void mvSetRequest(bool flag, const Guid &id)
    {
        m_requestFlag = flag;
        m_requestId = id;
    }
    bool mbGetRequestFlag() const { return m_requestFlag; }
    const Guid &moGetRequestId() const { return m_requestId; }
    HRESULT mhCancelRequest();
    VaultInfo *mpoGetVault() const { return m_vault.get(); }
    // Walks the list of new users' logins; nothing to contact.
    HRESULT mhProcessUserList(const QStringList &logins);

private:
    // A fresh login object with the vault opened on it (one reference).
    HRESULT freshLogin(IFVLogin **out);
    // A fresh login object and its interface I (E_NOINTERFACE without it).
    template <typename I> HRESULT freshInterface(ComPtr<IFVLogin> &object, ComPtr<I> &out);

    RefPtr<VaultInfo> m_vault;
    IFVLogin *m_login = nullptr; // one reference held while attached
    bool m_requestFlag = false;
    Guid m_requestId;
};
