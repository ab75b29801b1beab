// Login validation of the Users node: which users' logins the archive server
// knows, and the login kind each user gets from it.

#include "modules/users/loginvalidation.h"

#include "modules/users/arcserv.h"
#include "modules/users/dirsync.h"
#include "modules/users/nodes.h"
#include "modules/users/pxcommon.h"
#include "modules/users/savelogic.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/waitcursor.h"

#include "platform/hresult_codes.h"

using namespace peoplex;

namespace {

// The job behind the wait dialog: one question to the archive server.
class ValidateLoginsWaitLogic : public IWaitLogic
{
public:
    ValidateLoginsWaitLogic(VaultInfo *vault, QSet<QString> &names) : m_vault(vault), m_names(names) {}
    QString moGetTitle() override { return text(210, QStringLiteral("Validate Logins")); }
    QString moGetText() override { return text(210, QStringLiteral("Validate Logins")) + QStringLiteral("..."); }
    int miRun() override
    {
        ArcServ server;
        HRESULT hr = server.mhAttach(m_vault);
        QStringList known;
        if (SUCCEEDED(hr))
            hr = server.mhGetServerUsers(known);
        if (FAILED(hr))
            return hr;
        gvDropKnownLogins(m_names, known);
        // A vault that synchronises with a directory also knows the logins
        // the directory resolves.
        int flags = 0;
        if (!m_names.isEmpty() && SUCCEEDED(server.mhGetVaultFlags(flags)) && (flags & 1)) {
            std::set<QString> resolved(m_names.cbegin(), m_names.cend());
            hr = ghResolveAdLogins(m_vault, resolved);
            if (FAILED(hr))
                return hr;
            for (const QString &login : resolved)
                m_names.remove(login);
        }
        return S_OK;
    }

private:
    VaultInfo *m_vault;
    QSet<QString> &m_names;
};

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

HRESULT ghValidateLogins(VaultInfo *vault, QSet<QString> &names, QWidget *parent)
{
    ValidateLoginsWaitLogic job(vault, names);
    return ghRunWaitLogic(&job, vault, parent);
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
    bool cancelled = FAILED(hr);
    if (FAILED(hr))
        showError(hr, text(73, QStringLiteral("Failed to contact archive server.")));
    else if (FAILED(hr = ghValidateLogins(m_vault.get(), names, nullptr))) {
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
