#include "outside/querion/spmigration.h"

#include "outside/querion/mgrimpl.h"

#include "platform/hresult_codes.h"

namespace {

// The switch has a table of its own (one row). A vault made before the table
// existed gets it on first use: reading a vault without it answers "off".
constexpr const char *kTable = "CREATE TABLE IF NOT EXISTS platform_migration (id BIGINT PRIMARY KEY,"
                               " ops_on_migrated BIGINT NOT NULL)";

} // namespace

HRESULT SpPlatformMigration::mhIsOperationsOnMigratedFilesAllowed(bool &allowed)
{
    QN_ENTER(d);
    allowed = false;
    HRESULT hr = d->db->exec(kTable);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    querion::Rows rows;
    hr = d->db->exec("SELECT ops_on_migrated FROM platform_migration WHERE id = 1", {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    allowed = !rows.isEmpty() && rows.first().value(0).toLongLong() != 0;
    return S_OK;
}

HRESULT SpPlatformMigration::mhEnableOpOnMigratedFiles(bool allowed)
{
    QN_ENTER(d);
    if (HRESULT hr = d->checkWrite(d->boundUserId, querion::kRightVaultAdmin); FAILED(hr))
        return mhFail(hr, QStringLiteral("Permission denied."));
    HRESULT hr = d->db->exec(kTable);
    if (SUCCEEDED(hr))
        hr = d->db->exec("INSERT INTO platform_migration (id, ops_on_migrated) VALUES (1, ?)"
                         " ON CONFLICT (id) DO UPDATE SET ops_on_migrated = excluded.ops_on_migrated",
                         {qint64(allowed ? 1 : 0)});
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}
