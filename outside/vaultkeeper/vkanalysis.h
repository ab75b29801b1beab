#pragma once
// The vault analysis of the archive server: what in a vault's archive
// folder stands in the way of replication, and its fix.
//
// Three kinds of error are counted:
//   - lock files: "<name>.lck" markers in the archive folder whose file is
//     gone (a marker beside its file belongs to a file in use);
//   - replication files: "<name>.rpl" markers of transfers that never ended;
//   - version mismatches: file versions the vault database says this server
//     holds while its archive has no such file (deleted behind the server's
//     back). A version's archive file is "<kind>/<file id>/<version>" below
//     the vault's archive folder.
// The fix deletes the lock and replication files (those that cannot be
// deleted are counted) and takes the mismatched versions off this server in
// the vault database, so that the vault's replication brings them again and
// the reports list them as missing meanwhile.

#include "platform/hresult.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace vk {

struct AnalysisCounts
{
    std::int32_t lockFiles = 0;
    std::int32_t replicationFiles = 0;
    std::int32_t versionMismatches = 0;
    std::int32_t notDeleted = 0;
};

// Where the vault is and how its database is reached.
struct AnalysisTarget
{
    QString archiveFolder;
    QString dbServer;
    QString database;
    QString dbLogin;
    QString dbPassword;
    QString vault;
    // Whether an archive server of the vault's database (name, port) is
    // this server.
    std::function<bool(const QString &, long)> isThisServer;
};

// Progress: the total once, then each position; an answer of
// E_VONK_CANCELLED_BY_USER stops the work with that code.
struct AnalysisProgress
{
    std::function<HRESULT(std::int32_t)> total;
    std::function<HRESULT(std::int32_t)> position;
};

// The archive file of one version below an archive folder.
QString archiveFilePath(const QString &archiveFolder, long kind, long fileId, long version);

// Counts the errors; with `fix` mends them and counts again (notDeleted:
// replication files the fix could not delete). `error` takes a text on a
// failure.
HRESULT analyseVault(const AnalysisTarget &target, bool fix, const AnalysisProgress &progress, AnalysisCounts &counts,
                     QString *error);

} // namespace vk
