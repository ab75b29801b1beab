/*
 * Translates between the transfer layer's ASSysFileRecord and the data layer's SysFileInfo, and
 * hands each call to the manager's SpSysFile area. Calls that send records build a vector of
 * SysFileInfo plus a list of pointers into it; the ids the data layer writes there are then copied
 * back by position. A listing goes the other way, from the data layer's own records to new
 * transfer records. HRESULTs of the data layer are returned unchanged.
 */
#include "shared/infra/querionlink/assysfilecatalog_querion.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"

#include "platform/hresult_codes.h"

#include <QFileInfo>

#include <algorithm>
#include <vector>

namespace {

// The size is stored as a signed 32-bit number: 2147483647 bytes still pass, one more is refused
// before the cast below could wrap it.
constexpr qint64 kMaxRecordedSize = 0x7FFFFFFF;

// Fills a data-layer record from a transfer record.
HRESULT toInfo(const ASSysFileRecord &from, SysFileInfo &to)
{
    qint64 size = 0;
    // An empty path selects the memory block. Its bytes are not copied, so `from` must stay alive
    // and unmodified while `to` is in use.
    if (from.localPath.isEmpty()) {
        size = from.data.size();
        to.mpData = from.data.isEmpty() ? nullptr : from.data.constData();
    } else {
        const QFileInfo info(from.localPath);
        // A local file that does not exist counts as 0 bytes and is no error here.
        size = info.exists() ? info.size() : 0;
        const qsizetype n = std::min<qsizetype>(from.localPath.size(), 259);
        std::copy_n(reinterpret_cast<const char16_t *>(from.localPath.utf16()), n, to.mzLocalPath);
        to.mzLocalPath[n] = 0;
    }
    if (size > kMaxRecordedSize)
        return E_VONK_BAD_LENGTH;
    to.mlID = from.id;
    to.mlType = from.type;
    to.mvSetName(from.name);
    to.mlDataSize = std::int32_t(size);
    return S_OK;
}

// Data-layer records for a list of transfer records; the pointers refer
// into `storage`, which must stay alive while the list is used.
HRESULT toInfoList(const QList<ASSysFileRecord> &files, std::vector<SysFileInfo> &storage, Lst<SysFileInfo *> &list)
{
    // Sized once, before any address is taken: growing the vector later would move its elements
    // and leave the list with dangling pointers.
    storage.assign(size_t(files.size()), SysFileInfo());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const HRESULT hr = toInfo(files[i], storage[size_t(i)]);
        if (FAILED(hr))
            return hr;
        list.AddTail(&storage[size_t(i)]);
    }
    return S_OK;
}

} // namespace

ASSysFileCatalogQuerion::ASSysFileCatalogQuerion(SpMgr *manager)
    : m_manager(manager)
    , m_sysFile(manager ? manager->mpoGetSp<SpSysFile>() : nullptr)
{
    // m_sysFile belongs to the manager, so this reference is also what keeps that pointer valid.
    if (m_manager)
        m_manager->AddRef();
}

ASSysFileCatalogQuerion::~ASSysFileCatalogQuerion()
{
    if (m_manager)
        m_manager->Release();
}

HRESULT ASSysFileCatalogQuerion::mhGetFiles(std::int32_t type, QList<ASSysFileRecord> &files, bool flagA, bool flagB,
                                            const QString &marker)
{
    if (!m_sysFile)
        return E_NOINTERFACE;
    AutoLst<SysFileInfo> found; // the data layer's new records, deleted here
    const HRESULT hr = m_sysFile->mhGetFiles(type, found, flagA, flagB, SpStr(marker));
    if (FAILED(hr))
        return hr;
    // Records are appended, and entries already in `files` stay. Only id, type and name are filled
    // in.
    for (const SysFileInfo *f : found) {
        if (!f)
            continue;
        ASSysFileRecord r;
        r.id = std::int32_t(f->mlID);
        r.type = std::int32_t(f->mlType);
        r.name = f->moGetName();
        files.append(r);
    }
    return hr;
}

HRESULT ASSysFileCatalogQuerion::mhGetIDFromNameAndType(QList<ASSysFileRecord> &files)
{
    if (!m_sysFile)
        return E_NOINTERFACE;
    std::vector<SysFileInfo> storage;
    Lst<SysFileInfo *> list;
    HRESULT hr = toInfoList(files, storage, list);
    if (FAILED(hr))
        return hr;
    hr = m_sysFile->mhGetIDFromNameAndType(list);
    // On failure the caller's ids keep their old values, unlike in mhAddFiles.
    if (SUCCEEDED(hr))
        for (qsizetype i = 0; i < files.size(); ++i)
            files[i].id = std::int32_t(storage[size_t(i)].mlID);
    return hr;
}

HRESULT ASSysFileCatalogQuerion::mhAddFiles(QList<ASSysFileRecord> &files, bool registration)
{
    if (!m_sysFile)
        return E_NOINTERFACE;
    std::vector<SysFileInfo> storage;
    Lst<SysFileInfo *> list;
    HRESULT hr = toInfoList(files, storage, list);
    // A record refused during conversion ends the call before the data layer is reached, with the
    // ids as the caller passed them.
    if (FAILED(hr))
        return hr;
    hr = m_sysFile->mhAddFiles(list, registration);
    // The data layer sets the ids it gave back to 0 when it fails.
    for (qsizetype i = 0; i < files.size(); ++i)
        files[i].id = std::int32_t(storage[size_t(i)].mlID);
    return hr;
}

HRESULT ASSysFileCatalogQuerion::mhRemoveFiles(const QList<std::int32_t> &ids)
{
    if (!m_sysFile)
        return E_NOINTERFACE;
    Lst<long> list;
    for (std::int32_t id : ids)
        list.AddTail(long(id));
    return m_sysFile->mhRemoveFiles(list);
}
