/*
 * Carries out login and user administration for one vault through COM objects of the archive
 * server, and starts directory synchronisation on the vault's servers. Attaching stores the vault
 * and a reference to its existing login object together; the vault's names and credentials go into
 * the later calls. Some calls use that attached login, while others create and open a fresh object
 * that lives for one call. Methods talking to the login objects turn a thrown ComError into its
 * HRESULT, so callers need only check the return value.
 */
#include "modules/users/arcserv.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/ifvmanager.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

// The result of attaching is dropped here. After a failed attach no login is held, and calls that
// need one return E_UNEXPECTED.
ArcServ::ArcServ(VaultInfo *vault)
{
    if (vault)
        mhAttach(vault);
}

ArcServ::~ArcServ()
{
    if (m_login)
        m_login->Release();
}

// Works once per object: a second call returns E_UNEXPECTED and keeps the first vault. Nothing is
// stored until the interface query has succeeded, so a failure leaves the object unattached.
HRESULT ArcServ::mhAttach(VaultInfo *vault)
{
    if (m_login || !vault || !vault->mpoGetArchiveLogin())
        return E_UNEXPECTED;
    ComPtr<IUnknown> unknown(vault->mpoGetArchiveLogin());
    ComPtr<IFVLogin> login;
    const HRESULT hr = unknown.as(login);
    if (FAILED(hr) || !login)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    m_vault = vault;
    // detach hands the reference over to m_login without releasing it; the destructor gives it
    // back.
    m_login = login.detach();
    return S_OK;
}

// On failure flags keeps the caller's value.
HRESULT ArcServ::mhGetVaultFlags(int &flags)
{
    if (!m_login)
        return E_UNEXPECTED;
    try {
        std::int32_t options = 0;
        const HRESULT hr = m_login->GetVaultOptions(m_vault->m_vaultName, &options);
        if (SUCCEEDED(hr))
            flags = options;
        return hr;
    } catch (const ComError &e) {
        return e.error();
    }
}

HRESULT ArcServ::mhIsLoginCreationEnabled(bool &enabled)
{
    enabled = false;
    int flags = 0;
    const HRESULT hr = mhGetVaultFlags(flags);
    // Bit 1 of the options decides: options 3 give 3 & 2 = 2, enabled; options 5 give 0, disabled.
    // A failed query leaves enabled false.
    if (SUCCEEDED(hr))
        enabled = (flags & 2) != 0;
    return hr;
}

HRESULT ArcServ::mhCreateServerUser(const QString &login, const QString &password)
{
    if (!m_login)
        return E_UNEXPECTED;
    try {
        return m_login->CreateLogin(login, password, m_vault->m_vaultName, m_vault->m_dbLoginName,
                                    m_vault->m_dbLoginPassword, m_vault->m_archiveServer,
                                    std::uint16_t(m_vault->m_archivePort));
    } catch (const ComError &e) {
        return e.error();
    }
}

// On success the caller owns the returned reference; on failure *out stays null. Each step runs
// only if the one before succeeded: create, run, open the vault, then query the login interface.
HRESULT ArcServ::freshLogin(IFVLogin **out)
{
    *out = nullptr;
    if (!m_vault)
        return E_UNEXPECTED;
    ComPtr<IUnknown> unknown;
    HRESULT hr = CoCreateInstance(kClsidFVLogin, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid());
    if (SUCCEEDED(hr))
        hr = OleRun(unknown.get());
    ComPtr<IFVLoginVault> vault;
    if (SUCCEEDED(hr))
        hr = unknown.as(vault);
    if (SUCCEEDED(hr) && vault)
        hr = vault->OpenVault(m_vault->m_vaultName, m_vault->m_archiveServer, std::uint16_t(m_vault->m_archivePort));
    ComPtr<IFVLogin> login;
    if (SUCCEEDED(hr))
        hr = unknown.as(login);
    if (FAILED(hr))
        return hr;
    *out = login.detach();
    return S_OK;
}

template <typename I> HRESULT ArcServ::freshInterface(ComPtr<IFVLogin> &object, ComPtr<I> &out)
{
    IFVLogin *raw = nullptr;
    HRESULT hr = freshLogin(&raw);
    if (FAILED(hr))
        return hr;
    *object.put() = raw;
    hr = object.as(out);
    if (FAILED(hr) || !out)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    return S_OK;
}

// The list is cleared first, so a failure leaves it empty. The server answers with one login per
// line, and blank lines are skipped: "anna\n\nben\n" gives "anna" and "ben".
HRESULT ArcServ::mhGetServerUsers(QStringList &logins)
{
    logins.clear();
    try {
        IFVLogin *raw = nullptr;
        HRESULT hr = freshLogin(&raw);
        if (FAILED(hr))
            return hr;
        ComPtr<IFVLogin> login;
        *login.put() = raw;
        BStr text;
        hr = login->GetLogins(m_vault->m_vaultName, m_vault->m_dbLoginName, m_vault->m_dbLoginPassword, &text);
        if (SUCCEEDED(hr))
            logins = text.toString().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return hr;
    } catch (const ComError &e) {
        return e.error();
    }
}

HRESULT ArcServ::mhGetLoginType(const QString &login, int &kind)
{
    try {
        // The vault's own login object is logged in, which the question
        // needs; a fresh one (opened, not logged in) serves otherwise.
        ComPtr<IFVLogin> object;
        HRESULT hr = S_OK;
        if (m_login) {
            // The smart pointer releases its reference when it goes out of scope. Without this
            // AddRef it would use up the one m_login holds.
            m_login->AddRef();
            *object.put() = m_login;
        } else {
            IFVLogin *raw = nullptr;
            hr = freshLogin(&raw);
            if (FAILED(hr))
                return hr;
            *object.put() = raw;
        }
        ComPtr<IFVLoginType> types;
        hr = object.as(types);
        if (FAILED(hr) || !types)
            return FAILED(hr) ? hr : E_NOINTERFACE;
        // The caller's kind is passed in as the starting value and is overwritten only on success.
        std::int32_t value = kind;
        hr = types->GetLoginType(m_vault->m_vaultName, login, &value);
        if (SUCCEEDED(hr))
            kind = value;
        return hr;
    } catch (const ComError &e) {
        return e.error();
    }
}

HRESULT ArcServ::mhLookupLogin(const QString &login, QString &account)
{
    account.clear();
    try {
        ComPtr<IFVLogin> object;
        ComPtr<IFVLoginLookup> lookup;
        HRESULT hr = freshInterface(object, lookup);
        if (FAILED(hr))
            return hr;
        BStr text;
        hr =
            lookup->LookupLogin(m_vault->m_vaultName, m_vault->m_dbLoginName, m_vault->m_dbLoginPassword, login, &text);
        if (SUCCEEDED(hr))
            account = text.toString();
        return hr;
    } catch (const ComError &e) {
        return e.error();
    }
}

HRESULT ArcServ::mhGetAdPictures(const QString &account, const QString &principalNames, QString &answer)
{
    answer.clear();
    try {
        ComPtr<IFVLogin> object;
        ComPtr<IFVLoginAd> directory;
        HRESULT hr = freshInterface(object, directory);
        if (FAILED(hr))
            return hr;
        // Only the part after the last backslash is sent: "DOM\anna" gives "anna". Without a
        // backslash lastIndexOf is -1, so mid(0) keeps the whole name.
        const QString user = account.mid(account.lastIndexOf(QLatin1Char('\\')) + 1);
        BStr text;
        hr = directory->GetAdPictures(m_vault->m_vaultName, m_vault->m_dbLoginName, m_vault->m_dbLoginPassword, user,
                                      principalNames, &text);
        if (SUCCEEDED(hr))
            answer = text.toString();
        return hr;
    } catch (const ComError &e) {
        return e.error();
    }
}

HRESULT ArcServ::mhCheckServerUser(const QString &login)
{
    try {
        ComPtr<IFVLogin> object;
        ComPtr<IFVLoginAd> ad;
        HRESULT hr = freshInterface(object, ad);
        if (FAILED(hr))
            return hr;
        // The request is set on the same object that then runs the check, so it has to come first.
        // m_requestId stays in this object for mhCancelRequest.
        hr = ad->SetRequest(m_requestFlag, &m_requestId);
        if (FAILED(hr))
            return hr;
        return object->CheckLogin(m_vault->m_vaultName, login, m_vault->m_dbLoginName, m_vault->m_dbLoginPassword);
    } catch (const ComError &e) {
        return e.error();
    }
}

// Works through an object of its own, not the one running the check; the request is identified by
// m_requestId alone.
HRESULT ArcServ::mhCancelRequest()
{
    try {
        ComPtr<IFVLogin> login;
        ComPtr<IFVLoginAd> ad;
        HRESULT hr = freshInterface(login, ad);
        if (FAILED(hr))
            return hr;
        return ad->CancelRequest(m_vault->m_vaultName, &m_requestId);
    } catch (const ComError &e) {
        return e.error();
    }
}

HRESULT ArcServ::mhProcessUserList(const QStringList &) { return S_OK; }

// ran receives the number of servers where the synchronisation was started and may be null.
// Missing preconditions return S_OK with a count of 0, so callers need the count to tell whether
// anything ran.
HRESULT ArcServ::mhRunAdSync(int *ran)
{
    if (ran)
        *ran = 0;
    if (!m_login || !m_vault || !m_vault->mbIsLoggedIn())
        return S_OK;
    SpMgr *mgr = m_vault->mpoGetSpMgr(2);
    if (!mgr)
        mgr = m_vault->mpoGetSpMgr(1);
    SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr;
    IAdminServices *services = hs::adminServices();
    if (!archive || !services)
        return S_OK;
    // One id is fetched before the loop and passed to every server, so all starts belong to the
    // same synchronisation.
    long syncId = 0;
    if (FAILED(archive->mhGetNewADSyncID(syncId, true)))
        return S_OK;
    Lst<SpArchiveServerInfo *> servers;
    const HRESULT listed = archive->mhGetServerList(servers, -1);
    // The server the vault was opened through is one of the vault's servers
    // even where the list keeps another port for its host; it is asked first
    // and other entries of that host are left out.
    QList<QPair<QString, int>> targets;
    if (!m_vault->m_archiveServer.isEmpty())
        targets.append({m_vault->m_archiveServer, int(m_vault->m_archivePort)});
    // The entries are owned here and deleted as they are read. The listing result is checked only
    // after the loop, so that entries of a failed listing are freed too.
    for (SpArchiveServerInfo *server : servers) {
        const QPair<QString, int> target {QString(server->moName), int(server->mlPort)};
        // With the vault opened through "arc1" port 80, a listed "ARC1" port 90 is dropped, while
        // "arc2" port 80 is added once even if listed twice.
        if (target.first.compare(m_vault->m_archiveServer, Qt::CaseInsensitive) != 0 && !targets.contains(target))
            targets.append(target);
        delete server;
    }
    if (FAILED(listed))
        return S_OK;
    HRESULT hr = S_OK;
    for (const auto &[name, port] : std::as_const(targets)) {
        RefPtr<IFVManager> manager = services->mpoCreateFVManager();
        if (!manager)
            continue;
        QString user, password, domain;
        // A server that cannot be reached is left out.
        if (FAILED(manager->mhConnect(name, port, user, password, domain, false)))
            continue;
        hr = manager->mhStartAdSync(std::int32_t(m_vault->m_userId), std::int32_t(syncId), m_vault->m_vaultName);
        if (SUCCEEDED(hr) && ran)
            ++*ran;
        if (hr == E_NOINTERFACE)
            return hs::com::setError(
                hr, QStringLiteral("Failed to get IFVServer5 interface! Make sure the client is properly installed."),
                QStringLiteral("Peoplex"), IID());
        // A failed start ends the run, unlike a failed connection. Servers already started stay
        // started and remain counted in ran.
        if (FAILED(hr))
            return hr;
    }
    return hr;
}
