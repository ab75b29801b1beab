// Login validation of the Users node: which users' logins the archive server
// knows, and the login kind each user gets from it.

#include "modules/users/loginvalidation.h"

#include "modules/users/arcserv.h"
#include "modules/users/dirsync.h"
#include "modules/users/nodes.h"
#include "modules/users/pxcommon.h"
#include "modules/users/savelogic.h"
#include "modules/users/validatedlg.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"

#include "platform/hresult_codes.h"

#include <memory>
#include <thread>

using namespace peoplex;

namespace {

// What the login check's worker hands back; the user-interface thread reads
// it only after joining the worker, and never after a cancel.
struct LoginCheck
{
    RefPtr<VaultInfo> vault;
    QSet<QString> names; // in: every login; out: those nobody knows
    Guid requestId;
    HRESULT result = S_OK;
    std::shared_ptr<ValidationLink> link = std::make_shared<ValidationLink>();
};

// The worker: the archive server's own logins, then, for a vault that
// synchronises with a directory, the logins the directory resolves (under
// the request id, so that a cancel ends that question).
void checkLogins(const std::shared_ptr<LoginCheck> &check)
{
    ArcServ server;
    HRESULT hr = server.mhAttach(check->vault.get());
    QStringList known;
    if (SUCCEEDED(hr))
        hr = server.mhGetServerUsers(known);
    QSet<QString> names = check->names;
    if (SUCCEEDED(hr))
        gvDropKnownLogins(names, known);
    int flags = 0;
    if (SUCCEEDED(hr) && !names.isEmpty() && !check->link->cancelled.load() && SUCCEEDED(server.mhGetVaultFlags(flags))
        && (flags & 1)) {
        std::set<QString> resolved(names.cbegin(), names.cend());
        server.mvSetRequest((flags & 8) != 0, check->requestId);
        hr = ghResolveAdLogins(server, resolved);
        if (SUCCEEDED(hr))
            for (const QString &login : resolved)
                names.remove(login);
    }
    check->result = hr;
    if (SUCCEEDED(hr))
        check->names = names;
    gvPostValidationDone(check->link);
}

} // namespace

namespace peoplex {

void gvDropKnownLogins(QSet<QString> &names, const QStringList &known)
{
    // A Windows login is known with its domain ("DOMAIN\name"); the vault
    // may keep it with or without.
    QSet<QString> keys;
    for (const QString &login : known) {
        keys.insert(login.toLower());
        keys.insert(login.section(QLatin1Char('\\'), -1).toLower());
    }
    for (auto it = names.begin(); it != names.end();) {
        if (keys.contains(it->toLower()) || keys.contains(it->section(QLatin1Char('\\'), -1).toLower()))
            it = names.erase(it);
        else
            ++it;
    }
}

HRESULT ghValidateLogins(VaultInfo *vault, QSet<QString> &names, bool &cancelled)
{
    cancelled = false;
    if (!vault)
        return E_POINTER;
    auto check = std::make_shared<LoginCheck>();
    check->vault = vault;
    check->names = names;
    check->requestId = Guid::create();
    CADValidateUsersDlg waiting(false, nullptr);
    std::thread worker(checkLogins, check);
    if (giRunValidationDialog(waiting, check->link) == 1) {
        worker.join();
        if (SUCCEEDED(check->result))
            names = check->names;
        return check->result;
    }
    // The user cancelled: the archive server ends the worker's question,
    // whose answer nobody reads; the worker ends on its own.
    ArcServ server;
    if (SUCCEEDED(server.mhAttach(vault))) {
        server.mvSetRequest(false, check->requestId);
        server.mhCancelRequest();
    }
    gvKeepCancelledWorker(std::move(worker));
    names.clear();
    cancelled = true;
    return S_OK;
}

} // namespace peoplex

void AdminNodeUsers::mvGetValidatedUsers(QList<AdminNode *> &out)
{
    SpUserMgr *users = userMgr(m_vault.get());
    if (!users)
        return;
    Lst<SpUmUser *> all;
    HRESULT hr = users->mhGetUsers(all, true, 0, SpStr(), 0, 0);
    if (FAILED(hr)) {
        for (SpUmUser *u : all)
            u->Release();
        showError(hr, text(5, QStringLiteral("Failed to read users from database.\nCause: %s")));
        return;
    }
    QSet<QString> names;
    for (SpUmUser *u : all)
        names.insert(u->moGetName());

    ArcServ server;
    int flags = 0;
    hr = server.mhAttach(m_vault.get());
    if (SUCCEEDED(hr))
        hr = server.mhGetVaultFlags(flags);
    // Without an answer of the archive server nothing is marked.
    // Nothing is marked or changed when the user cancelled.
    bool cancelled = FAILED(hr);
    if (FAILED(hr))
        showError(hr, text(73, QStringLiteral("Failed to contact archive server.")));
    else if (FAILED(hr = ghValidateLogins(m_vault.get(), names, cancelled))) {
        showError(hr, text(73, QStringLiteral("Failed to contact archive server.")));
        cancelled = true;
    }

    SpSettingsData settings;
    if (!all.IsEmpty()) {
        SpMgr *first = spMgr(m_vault.get(), 0);
        if (SpSettings *store = first ? first->mpoGetSp<SpSettings>() : nullptr)
            store->mhGetUserSettings(long(m_vault->m_userId), settings, false);
    }
    const bool serverLogins = flags & 4;
    const bool windowsLogins = flags & 8;
    Lst<SpUmUser *> switched;
    long lastKind = 0;
    for (SpUmUser *user : all) {
        auto *node = new AdminNodeUser;
        node->mbInitFromUser(m_vault.get(), user, m_editable, &settings);
        node->mlAddRef();
        out.append(node);
        if (cancelled)
            continue;
        const long type = user->mlGetUserType();
        long newType = type;
        if (names.contains(user->moGetName())) {
            node->mvSetInvalidLogin(true);
            if (serverLogins && !windowsLogins && type == 2)
                newType = 1;
            else if (windowsLogins && !serverLogins && type == 1)
                newType = 2;
        } else if (windowsLogins || serverLogins) {
            int reported = 8;
            if (SUCCEEDED(server.mhGetLoginType(user->moGetName(), reported))) {
                if (windowsLogins && reported == 2 && type == 1)
                    newType = 2;
                else if (reported == 1 && type == 2)
                    newType = 1;
            }
        }
        if (newType != type) {
            user->mvSetUserType(newType, true);
            node->mvSetWindowsLogin(newType == 2);
            switched.AddTail(user);
            lastKind = newType;
        }
    }
    if (!switched.IsEmpty()) {
        SettingsLight workstation;
        users->mhSaveUsers(long(m_vault->m_userId), workstation.moGetLanguage(), switched, 0, true, false, -1, -1,
                           lastKind);
    }
    for (SpUmUser *u : all)
        u->Release();
}
