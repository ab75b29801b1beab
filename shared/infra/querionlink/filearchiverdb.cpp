// The file archiver's vault load and save over a card-model vault connection.

#include "outside/database/database.h"
#include "shared/infra/fileutils.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"

#include <functional>

namespace {

// Runs `work` with a file handler on the connection's data-access manager,
// set on the connection's vault; false when there is no open connection or
// the vault's archive server is not configured.
bool withVaultHandler(Db *db, const std::function<bool(ASFileHandler &)> &work)
{
    SpMgr *manager = db ? db->mpoGetSp() : nullptr;
    QString vault;
    if (!manager || !db->mbGetDataSourceName(vault))
        return false;
    ASSysFileCatalogQuerion catalog(manager);
    ASFileHandler handler(&catalog, QString(), QString(), 0);
    if (FAILED(handler.mhSetVault(vault)))
        return false;
    return work(handler);
}

} // namespace

bool CFileArchiver::mbLoadFromVault(Db *db, const QString &path, std::int32_t fileType)
{
    return withVaultHandler(db, [&](ASFileHandler &handler) { return mbLoadFromVault(handler, path, fileType); });
}

bool CFileArchiver::mbSaveToVault(Db *db, const QString &path, std::int32_t fileType) const
{
    return withVaultHandler(db, [&](ASFileHandler &handler) { return mbSaveToVault(handler, path, fileType); });
}
