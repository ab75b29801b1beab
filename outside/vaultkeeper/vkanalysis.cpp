/*
 * Compares a vault's archive folder with the list of copies its database keeps for this server,
 * and can clear the differences. The path is open the database, find, then count; with a fix, the
 * found items are removed and a second find supplies the counts. The finder only reads, so all
 * changes happen in the fix branch of the entry function. The database manager and server id from
 * the opening step serve both passes.
 */
#include "outside/vaultkeeper/vkanalysis.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "platform/hresult_codes.h"
#include "platform/lst.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <vector>

namespace vk {

namespace {

// Progress reports of one pass at most (besides the last step).
constexpr std::int64_t kMaxReports = 200;

// Keeps the items themselves and not just their counts, because the fix deletes these paths and
// hands these version records to the database.
struct Found
{
    QStringList lockFiles;
    QStringList replicationFiles;
    std::vector<SpArchive::ArchiveFileVersion> mismatches;
};

// The vault database with the vault's own login, and this server's id in it.
HRESULT openDatabase(const AnalysisTarget &t, SpMgr *&mgr, long &serverId, QString *error)
{
    // The caller owns this reference from here on, also when a later step fails, so the early
    // returns below don't release it.
    mgr = new SpMgr;
    mgr->AddRef();
    SpConnectInfo info;
    info.moServer = t.dbServer;
    info.moDatabase = t.database;
    info.moLogin = t.dbLogin;
    info.moPassword = t.dbPassword;
    info.moVault = t.vault;
    HRESULT hr = mgr->mhCreate(SpDbType_Database, info);
    if (FAILED(hr)) {
        if (error)
            *error =
                QStringLiteral("The database of the vault cannot be opened: %1").arg(QString(Sp::moGetLastError()));
        return hr;
    }
    AutoLst<SpArchiveServerInfo> servers;
    hr = mgr->mpoGetSp<SpArchive>()->mhGetServerList(servers, -1);
    if (FAILED(hr))
        return hr;
    for (LstPos p = servers.GetHeadPosition(); p;) {
        const SpArchiveServerInfo *s = servers.GetNext(p);
        // Without an isThisServer callback no entry matches, and the search ends in the error
        // below.
        if (t.isThisServer && t.isThisServer(s->moName, s->mlPort)) {
            serverId = s->mlID;
            return S_OK;
        }
    }
    if (error)
        *error = QStringLiteral("This archive server is not a server of the vault %1.").arg(t.vault);
    return E_FVC_VAULT_DOESNT_EXIST;
}

HRESULT find(const AnalysisTarget &t, SpMgr *mgr, long serverId, const AnalysisProgress &progress, Found &found)
{
    QStringList paths;
    // A missing folder is not a failure: it yields no paths, so each version listed for this
    // server counts as a mismatch.
    if (QFileInfo::exists(t.archiveFolder)) {
        QDirIterator it(t.archiveFolder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.append(it.next());
        paths.sort();
    }
    std::vector<SpArchive::ArchiveFileVersion> copies;
    HRESULT hr = mgr->mpoGetSp<SpArchive>()->mhGetServerCopies(serverId, copies);
    if (FAILED(hr))
        return hr;
    // One step per file of the folder and per version the server should hold.
    // Each report is a round trip to the client, so a large archive reports
    // only when the step reaches the next of kMaxReports marks.
    const std::int32_t total = std::int32_t(paths.size() + qsizetype(copies.size()));
    // Only the cancel code stops the pass; other failures of a progress callback are ignored.
    if (progress.total && (hr = progress.total(total)) == E_VONK_CANCELLED_BY_USER)
        return hr;
    std::int32_t step = 0;
    std::int64_t reported = -1;
    auto advance = [&]() -> HRESULT {
        ++step;
        // With 1000 steps, step 1 reports mark 0, steps 2 to 4 stay silent and step 5 reports mark
        // 1. The 64-bit product keeps step * 200 from overflowing in huge archives.
        const std::int64_t mark = std::int64_t(step) * kMaxReports / qMax(total, 1);
        if (!progress.position || (mark == reported && step != total))
            return S_OK;
        reported = mark;
        return progress.position(step);
    };
    for (const QString &path : std::as_const(paths)) {
        // A lock marker beside its file belongs to a file in use; only a
        // marker whose file is gone is an error.
        if (path.endsWith(QLatin1String(".lck")) && !QFileInfo::exists(path.chopped(4)))
            found.lockFiles.append(path);
        else if (path.endsWith(QLatin1String(".rpl"), Qt::CaseInsensitive))
            found.replicationFiles.append(path);
        if ((hr = advance()) == E_VONK_CANCELLED_BY_USER)
            return hr;
    }
    for (const SpArchive::ArchiveFileVersion &v : copies) {
        // Only existence is tested, so a file of the wrong size or content is no mismatch.
        if (!QFileInfo::exists(archiveFilePath(t.archiveFolder, v.mlKind, v.mlFileID, v.mlVersion)))
            found.mismatches.push_back(v);
        if ((hr = advance()) == E_VONK_CANCELLED_BY_USER)
            return hr;
    }
    return S_OK;
}

void count(const Found &found, AnalysisCounts &counts)
{
    counts.lockFiles = std::int32_t(found.lockFiles.size());
    counts.replicationFiles = std::int32_t(found.replicationFiles.size());
    counts.versionMismatches = std::int32_t(found.mismatches.size());
}

} // namespace

// Kind 1, file 42, version 3 gives "1/42/3" below the folder.
QString archiveFilePath(const QString &archiveFolder, long kind, long fileId, long version)
{
    return QDir(archiveFolder).filePath(QStringLiteral("%1/%2/%3").arg(kind).arg(fileId).arg(version));
}

HRESULT analyseVault(const AnalysisTarget &target, bool fix, const AnalysisProgress &progress, AnalysisCounts &counts,
                     QString *error)
{
    counts = AnalysisCounts();
    SpMgr *mgr = nullptr;
    long serverId = 0;
    HRESULT hr = openDatabase(target, mgr, serverId, error);
    // Placed before the failure check so that a failed opening also releases the manager.
    struct Release
    {
        SpMgr *m;
        ~Release()
        {
            if (m)
                m->Release();
        }
    } release {mgr};
    if (FAILED(hr))
        return hr;
    Found found;
    if (FAILED(hr = find(target, mgr, serverId, progress, found)))
        return hr;
    if (!fix) {
        count(found, counts);
        return S_OK;
    }
    std::int32_t notDeleted = 0;
    // A file that vanished by itself is not counted as undeleted. A lock file that stays shows up
    // only in the second pass.
    for (const QStringList *list : {&found.lockFiles, &found.replicationFiles})
        for (const QString &path : *list)
            if (!QFile::remove(path) && QFileInfo::exists(path) && list == &found.replicationFiles)
                ++notDeleted;
    if (!found.mismatches.empty()) {
        hr = mgr->mpoGetSp<SpArchive>()->mhRemoveServerCopies(serverId, found.mismatches);
        if (FAILED(hr)) {
            if (error)
                *error = QString(Sp::moGetLastError());
            return hr;
        }
    }
    // What is left after the fix.
    Found left;
    // This pass announces a total and counts steps from 1 again. If it fails or is cancelled, the
    // fix stays done while the counts remain zero.
    if (FAILED(hr = find(target, mgr, serverId, progress, left)))
        return hr;
    count(left, counts);
    counts.notDeleted = notDeleted;
    return S_OK;
}

} // namespace vk
