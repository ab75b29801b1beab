/*
 * Looks up one archive server of a vault in the vault's database. A temporary SpMgr is opened with
 * the given login, its SpArchive lists the servers, and the entry whose id matches supplies the
 * name and port.
 */
#include "outside/vaultkeeper/vkreplication.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "platform/hresult_codes.h"
#include "platform/lst.h"

namespace vk {

HRESULT findVaultServer(const QString &dbServer, const QString &database, const QString &login, const QString &password,
                        const QString &vault, long serverId, QString &name, long &port)
{
    auto *mgr = new SpMgr;
    mgr->AddRef();
    // Gives back the reference taken by AddRef on every return below, the early failures included.
    struct Release
    {
        SpMgr *m;
        ~Release() { m->Release(); }
    } release {mgr};
    SpConnectInfo info;
    info.moServer = dbServer;
    info.moDatabase = database;
    info.moLogin = login;
    info.moPassword = password;
    info.moVault = vault;
    HRESULT hr = mgr->mhCreate(SpDbType_Database, info);
    if (FAILED(hr))
        return hr;
    SpArchive *archive = mgr->mpoGetSp<SpArchive>();
    if (!archive)
        return E_POINTER;
    AutoLst<SpArchiveServerInfo> servers;
    hr = archive->mhGetServerList(servers, -1);
    if (FAILED(hr))
        return hr;
    for (LstPos p = servers.GetHeadPosition(); p;) {
        const SpArchiveServerInfo *s = servers.GetNext(p);
        if (s->mlID == serverId) {
            name = s->moName;
            port = s->mlPort;
            return S_OK;
        }
    }
    // On this and the earlier failures, name and port keep the caller's values.
    return E_FVC_FILE_NOT_FOUND;
}

} // namespace vk
