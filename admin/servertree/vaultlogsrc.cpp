/*
 * Feeds the log viewer with records read from a vault's database. The shared template keeps them
 * in a vector and walks it by raw pointer, while the two concrete sources supply the read and the
 * delete. A walk begins with miGetFirstOfLast, which loads on first use, and goes on with
 * mpoGetNextRecord until the position turns null. A reload replaces the vector, so positions and
 * record pointers taken earlier must not be used after it.
 */
#include "admin/servertree/vaultlogsrc.h"

#include "admin/servertree/treetext.h"
#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "outside/querion/spsystem.h"

template <typename Record> VaultDbLogSrc<Record>::VaultDbLogSrc(SpMgr *mgr) : m_mgr(mgr)
{
    if (m_mgr)
        m_mgr->AddRef();
}

template <typename Record> VaultDbLogSrc<Record>::~VaultDbLogSrc()
{
    if (m_mgr)
        m_mgr->Release();
}

template <typename Record> LogFileSrc::Position VaultDbLogSrc<Record>::miGetFirstOfLast()
{
    if (!m_loaded)
        mhLoadAll(nullptr);
    return m_records.empty() ? nullptr : m_records.data();
}

template <typename Record> const void *VaultDbLogSrc<Record>::mpoGetNextRecord(Position &position)
{
    auto *p = static_cast<const Record *>(position);
    if (!p || m_records.empty() || p < m_records.data() || p >= m_records.data() + m_records.size()) {
        position = nullptr;
        return nullptr;
    }
    // The position turns null along with the last record: of three records, the third call returns
    // the last one and already marks the end.
    position = p + 1 == m_records.data() + m_records.size() ? nullptr : p + 1;
    return p;
}

template <typename Record> bool VaultDbLogSrc<Record>::mhLoadAll(QWidget *)
{
    m_loaded = true;
    if (!m_mgr)
        return false;
    Lst<Record> read;
    if (!mbRead(*m_mgr, read))
        return false;
    std::vector<Record> records;
    records.reserve(std::size_t(read.GetCount()));
    for (Record &record : read)
        records.push_back(std::move(record));
    m_records = std::move(records);
    return true;
}

template <typename Record> bool VaultDbLogSrc<Record>::mbDeleteLog(QWidget *parent)
{
    // A log that has not been loaded yet counts as empty too, so a load has to come before the
    // delete.
    if (m_records.empty())
        return false;
    if (hs::tree::messageBox(hs::tree::text(44, QStringLiteral("TS"), QStringLiteral("Journex"),
                                            QStringLiteral("Are you sure you want to delete the following log?")),
                             MB_YESNO | MB_ICONQUESTION, parent)
        != IDYES)
        return false;
    // The records in memory stay as they are; mhLoadAll has to run again to show the emptied log.
    return m_mgr && mbDelete(*m_mgr);
}

// The template's bodies live in this source file, so a further record type needs its own
// instantiation here or it will not link.
template class VaultDbLogSrc<GetLogInfo>;
template class VaultDbLogSrc<LoginLogEntry>;

ArcServGetLogSrc::ArcServGetLogSrc(SpMgr *mgr, const QString &archiveServer, const QString &vaultName)
    : VaultDbLogSrc(mgr)
    , m_server(archiveServer)
    , m_vault(vaultName)
{}

ArcServGetLogSrc::~ArcServGetLogSrc() = default;

QString ArcServGetLogSrc::moGetDisplayName() { return m_vault + QStringLiteral(" (") + m_server + QLatin1Char(')'); }

bool ArcServGetLogSrc::mbRead(SpMgr &mgr, Lst<GetLogInfo> &records)
{
    auto *archive = mgr.mpoGetSp<SpArchive>();
    return archive && SUCCEEDED(archive->mhReadArchiveServerGetLogs(m_server, records));
}

bool ArcServGetLogSrc::mbDelete(SpMgr &mgr)
{
    // The server's name alone selects the records; m_vault serves the display name.
    auto *archive = mgr.mpoGetSp<SpArchive>();
    return archive && SUCCEEDED(archive->mhDeleteArchiveServerGetLogs(m_server));
}

LoginLogSrc::LoginLogSrc(SpMgr *mgr, const QString &vaultName) : VaultDbLogSrc(mgr), m_vault(vaultName) {}

LoginLogSrc::~LoginLogSrc() = default;

bool LoginLogSrc::mbRead(SpMgr &mgr, Lst<LoginLogEntry> &records)
{
    auto *audit = mgr.mpoGetSp<SpLoginAudit>();
    return audit && audit->mbGetLoginLogs(records);
}

bool LoginLogSrc::mbDelete(SpMgr &mgr)
{
    auto *audit = mgr.mpoGetSp<SpLoginAudit>();
    return audit && audit->mbDeleteLoginLogs();
}
