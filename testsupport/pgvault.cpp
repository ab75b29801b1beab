#include "testsupport/pgvault.h"

#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

namespace querion::test {

RefPtr<VaultInfo> pgVault(const QString &server, const QString &vaultName, QString *error)
{
    const QString database = vaultName.toLower();
    const QString login = database + QStringLiteral("_owner");
    const QString password = database + QStringLiteral("-pass'word;");
    const auto failed = [error](const QString &what, HRESULT hr) {
        if (error)
            *error = QStringLiteral("%1 failed: 0x%2").arg(what).arg(std::uint32_t(hr), 8, 16, QLatin1Char('0'));
        return RefPtr<VaultInfo>();
    };
    HRESULT hr = querion::provisionLogin(server, login, password, false);
    if (FAILED(hr))
        return failed(QStringLiteral("The owner login"), hr);
    hr = querion::provisionVaultDatabase(server, vaultName, database, login);
    if (FAILED(hr))
        return failed(QStringLiteral("The vault database"), hr);
    RefPtr<VaultInfo> vault(new VaultInfo);
    vault->m_vaultName = vaultName;
    vault->m_databaseServer = server;
    vault->m_databaseName = database;
    vault->m_userId = 2;
    hr = connectVaultManagers(*vault, server, database, login, password);
    if (FAILED(hr))
        return failed(QStringLiteral("A connection"), hr);
    return vault;
}

HRESULT connectVaultManagers(VaultInfo &vault, const QString &server, const QString &database, const QString &login,
                             const QString &password)
{
    for (int i = 0; i < 2; ++i) {
        RefPtr<SpMgr> mgr(new SpMgr);
        SpConnectInfo ci;
        ci.moServer = server;
        ci.moDatabase = database;
        ci.moLogin = login;
        ci.moPassword = password;
        ci.moVault = vault.m_vaultName;
        ci.moUser = QStringLiteral("Admin");
        const HRESULT hr = mgr->mhCreate(SpDbType_Database, ci);
        if (FAILED(hr))
            return hr;
        mgr->AddRef(); // the reference the vault context takes over
        vault.mvSetSpMgr(i, mgr.get());
    }
    return S_OK;
}

} // namespace querion::test
