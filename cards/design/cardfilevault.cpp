/*
 * Connects card files to a live vault in both directions. Writing a card pulls column sets,
 * variables, serial numbers, card lists, images and add-in packages out; reading one merges lists,
 * serial numbers, images and add-ins back in. The object keeps just the database handle and the
 * vault name: services are looked up anew in the calls that need them, and file handlers are built
 * per call. Variables and serial numbers go through shared library instances instead, so serial
 * numbers added here reach storage with the later commit call. A missing handle or service ends in
 * a failure result, except for images to store, which are then skipped.
 */
#include "cards/design/cardfilevault.h"

#include "cards/design/imagemgr.h"
#include "cards/model/serialnumberlib.h"
#include "cards/model/varlib.h"

#include "modules/columns/columnsetex.h"
#include "outside/database/database.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/querion/sptasks.h"
#include "outside/querion/spuser.h"
#include "outside/vaultclient/vaultobject.h"
#include "outside/vaultclient/vaultstore.h"
#include "platform/guid.h"
#include "platform/hresult_codes.h"
#include "shared/infra/archive.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"

namespace {
// Images are vault system files of type 0.
// The largest add-in package a card file may hand over.
constexpr qint64 kMaxAddInPackage = 256 * 1024 * 1024;
} // namespace

DbCardFileVault::DbCardFileVault(Db *db, const QString &vaultName) : m_db(db), m_vault(vaultName) {}

// Falls back to user 1 without a database or when the login lookup fails. The id is set again in
// the failure branch in case the failed lookup wrote to it.
long DbCardFileVault::userId() const
{
    long id = 1;
    if (!m_db || !m_db->mbGetLoggedInUsersID(id))
        id = 1;
    return id;
}

// Appends to `sets` in the order of `ids`. An id without a column set adds nothing and is no
// error, so positions in the two vectors need not match: for ids 4, 9, 7 with 9 unknown, two sets
// come back with S_OK. When a later id fails, sets appended before it stay in the vector.
HRESULT DbCardFileVault::mhGetColumnSets(const std::vector<std::int32_t> &ids,
                                         std::vector<std::unique_ptr<ColumnSetEx>> &sets)
{
    SpColumns *columns = m_db && m_db->mpoGetSp() ? m_db->mpoGetSp()->mpoGetSp<SpColumns>() : nullptr;
    if (!columns)
        return E_VONK_NOT_LOGGED_IN;
    for (std::int32_t id : ids) {
        Lst<ColumnSet *> found;
        const HRESULT hr = columns->mhGetColumnSets(found, id);
        if (FAILED(hr))
            return hr;
        if (!found.IsEmpty()) {
            auto set = std::make_unique<ColumnSetEx>();
            // Copies just the ColumnSet base part; what ColumnSetEx adds keeps its constructed
            // state.
            static_cast<ColumnSet &>(*set) = *found.GetHead();
            sets.push_back(std::move(set));
        }
        // The list holds raw pointers owned here, so they are freed once the first has been
        // copied.
        for (ColumnSet *c : found)
            delete c;
    }
    return S_OK;
}

bool DbCardFileVault::mbGetVariableForColumn(std::int32_t id, VarDefData &def)
{
    def.mlID = id;
    return VarLib::instance().mbGetVarDef(def, 1);
}

bool DbCardFileVault::mbGetSerialNumber(const QString &name, std::int32_t &type, QString &data, std::int32_t &counter)
{
    // The output arguments are left untouched when the name is unknown.
    SerialNumber found;
    if (!SerialNumberLib::instance().mbFindSerialNumber(name, found))
        return false;
    type = found.miType;
    data = found.moData;
    counter = std::int32_t(found.mlCounter);
    return true;
}

bool DbCardFileVault::mbWriteCardList(std::int32_t id, hs::ArchiveWriter &out)
{
    SpPicklore *lists = m_db && m_db->mpoGetSp() ? m_db->mpoGetSp()->mpoGetSp<SpPicklore>() : nullptr;
    if (!lists)
        return false;
    std::vector<SpPicklore::CardList *> all;
    if (FAILED(lists->mhGetLists(all)))
        return false;
    std::unique_ptr<SpPicklore::CardList> list;
    // Every record handed out must be freed here. The first one with the wanted id moves into
    // `list`; the rest, including a second match, are deleted.
    for (SpPicklore::CardList *l : all) {
        if (l->mlID == id && !list)
            list.reset(l);
        else
            delete l;
    }
    std::vector<SpPicklore::CardListRow> rows;
    // Nothing has been written up to here, so these failures leave the archive as it was. After
    // this, fields go out in a fixed order, with an empty string holding the password's place.
    if (!list || FAILED(lists->mhGetRows(id, rows)))
        return false;
    out.writeString(list->moName.moGetText());
    out.writeInt32(std::int32_t(list->mlType));
    out.writeString(list->moSqlCommand.moGetText());
    out.writeString(list->moServer.moGetText());
    out.writeString(list->moDatabase.moGetText());
    out.writeString(list->moLogin.moGetText());
    // The password never leaves the vault.
    out.writeString(QString());
    out.writeInt32(std::int32_t(list->mlRefreshByKey));
    out.writeInt32(std::int32_t(list->mlRefreshMinutes));
    out.writeString(list->moRegistryKey.moGetText());
    // A list of data type 2 carries its query but no rows. The zero count must still be written,
    // because the row count is part of the layout.
    if (list->mlType == 2) {
        out.writeInt32(0);
    } else {
        out.writeInt32(std::int32_t(rows.size()));
        for (const SpPicklore::CardListRow &r : rows) {
            out.writeString(r.moValue.moGetText());
            out.writeString(r.moAlias.moGetText());
        }
    }
    // The writes are not checked one by one; the archive's state is tested once at the end.
    return out.ok();
}

bool DbCardFileVault::mbGetImage(const QString &name, QByteArray &bytes)
{
    if (!m_db || !m_db->mpoGetSp())
        return false;
    ASSysFileCatalogQuerion catalog(m_db->mpoGetSp());
    ASFileHandler handler(&catalog, m_vault, QString(), 0);
    std::int32_t id = 0;
    // Order matters: the vault is selected, then the name gives an id, then the id gives the
    // bytes. A lookup that succeeds with id 0 counts as not found.
    return SUCCEEDED(handler.mhSetVault(m_vault)) && SUCCEEDED(handler.mhGetSysFileID(name, kImageFileType, id))
        && id > 0 && SUCCEEDED(handler.mhGetFileToBuffer(id, kImageFileType, bytes));
}

bool DbCardFileVault::mbHasSystemRight(unsigned right)
{
    SpUser *users = m_db && m_db->mpoGetSp() ? m_db->mpoGetSp()->mpoGetSp<SpUser>() : nullptr;
    // Compared with S_OK rather than tested with SUCCEEDED, since S_FALSE is also a success code
    // and must not grant the right.
    return users && users->mhHasSystemRight(userId(), right) == S_OK;
}

bool DbCardFileVault::mbReloadSerialNumbers() { return SerialNumberLib::instance().mbLoad(m_db); }

void DbCardFileVault::mvAddSerialNumber(const QString &name, std::int32_t type, const QString &data,
                                        std::int32_t counter)
{
    SerialNumberLib::instance().mvAddIfMissing(name, type, data, counter);
}

HRESULT DbCardFileVault::mhCommitSerialNumbers() { return SerialNumberLib::instance().mhCommit(); }

HRESULT DbCardFileVault::mhAddCardList(const CardList &list, std::int32_t &newId)
{
    SpPicklore *lists = m_db && m_db->mpoGetSp() ? m_db->mpoGetSp()->mpoGetSp<SpPicklore>() : nullptr;
    if (!lists)
        return E_VONK_NOT_LOGGED_IN;
    // A list of the same name that holds the same definition and rows is the
    // same list (a card file coming back into its own vault): it is used as
    // it is. A namesake that differs is left to the vault, which refuses it.
    std::vector<SpPicklore::CardList *> all;
    HRESULT hr = lists->mhGetLists(all);
    std::int32_t sameId = 0;
    for (SpPicklore::CardList *l : all) {
        // The fetch result is tested inside the loop so that the records are freed even when the
        // fetch failed.
        if (SUCCEEDED(hr) && !sameId && l->moName.moGetText() == list.name && l->mlType == list.dataType
            && l->moSqlCommand.moGetText() == list.query && l->moServer.moGetText() == list.server
            && l->moDatabase.moGetText() == list.database && l->moLogin.moGetText() == list.login
            && l->mlRefreshByKey == list.refreshKind && l->mlRefreshMinutes == list.refreshMinutes
            && l->moRegistryKey.moGetText() == list.registryKey)
            sameId = std::int32_t(l->mlID);
        delete l;
    }
    if (FAILED(hr))
        return hr;
    if (sameId) {
        std::vector<SpPicklore::CardListRow> rows;
        if (FAILED(hr = lists->mhGetRows(sameId, rows)))
            return hr;
        // Rows are compared pairwise and in order: A, B against B, A differs and goes on to be
        // stored as a new list. Type 2 skips the comparison, matching mbWriteCardList, which
        // writes no rows for it.
        bool same = list.dataType == 2 || rows.size() == list.rows.size();
        for (std::size_t i = 0; same && list.dataType != 2 && i < rows.size(); ++i)
            same =
                rows[i].moValue.moGetText() == list.rows[i].first && rows[i].moAlias.moGetText() == list.rows[i].second;
        if (same) {
            newId = sameId;
            return S_OK;
        }
    }
    SpPicklore::CardList record;
    record.moName = list.name;
    record.mlType = list.dataType;
    // Placeholder until mhStoreWhole succeeds; the new id is read back from the record afterwards.
    record.mlID = -1;
    record.moSqlCommand = list.query;
    record.moServer = list.server;
    record.moDatabase = list.database;
    record.moLogin = list.login;
    record.mlRefreshByKey = list.refreshKind;
    record.mlRefreshMinutes = list.refreshMinutes;
    record.moRegistryKey = list.registryKey;
    const long uid = userId();
    std::vector<SpPicklore::CardListRow> rows;
    for (const auto &[value, alias] : list.rows)
        rows.push_back({SpStr(value), SpStr(alias)});
    // The record and its rows in one transaction: a merge that fails midway
    // leaves no list without its rows.
    if (FAILED(hr = lists->mhStoreWhole(record, rows, uid)))
        return hr;
    newId = std::int32_t(record.mlID);
    return S_OK;
}

HRESULT DbCardFileVault::mhStoreImage(const QString &name, const QByteArray &bytes)
{
    if (!m_db || !m_db->mpoGetSp())
        return S_FALSE;
    ASSysFileCatalogQuerion catalog(m_db->mpoGetSp());
    ASFileHandler handler(&catalog, m_vault, QString(), 0);
    // Having no vault to store into skips the image, whereas a failed upload further down is
    // reported as an error.
    if (FAILED(handler.mhSetVault(m_vault)))
        return S_FALSE;
    std::int32_t id = 0;
    const HRESULT found = handler.mhGetSysFileID(name, kImageFileType, id);
    // A failed lookup is treated like an absent image, and the add below decides the outcome.
    if (SUCCEEDED(found) && id > 0)
        return S_OK; // an existing image is not replaced
    const HRESULT hr =
        handler.mhAddFileFromBuffer(name, kImageFileType, false, bytes.constData(), bytes.size(), nullptr);
    // Other success codes are folded into S_OK, because the caller would take S_FALSE as a skipped
    // image.
    return FAILED(hr) ? hr : S_OK;
}

bool DbCardFileVault::mbHasSerialNumber(const QString &name)
{
    SerialNumber found;
    return SerialNumberLib::instance().mbFindSerialNumber(name, found);
}

HRESULT DbCardFileVault::mhWriteAddInPackage(const QString &classId, hs::ArchiveWriter &out)
{
    const std::optional<Guid> id = Guid::parse(classId);
    SpMgr *mgr = m_db ? m_db->mpoGetSp() : nullptr;
    SpAddIns *addIns = mgr ? mgr->mpoGetSp<SpAddIns>() : nullptr;
    if (!id || !addIns)
        return !id ? E_INVALIDARG : E_VONK_NOT_LOGGED_IN;
    Lst<AddInData *> records;
    HRESULT hr = addIns->mhGetAddIns(records);
    long packageFileId = 0;
    for (AddInData *r : records) {
        // A matching record without a package file does not end the search; the first one with a
        // nonzero file id wins.
        if (SUCCEEDED(hr) && r->moClassID == *id && !packageFileId)
            packageFileId = r->mlPackageFileID;
        delete r;
    }
    if (FAILED(hr))
        return hr;
    if (!packageFileId)
        return E_VONK_ADDIN_NOT_FOUND;
    ASSysFileCatalogQuerion catalog(mgr);
    ASFileHandler handler(&catalog, m_vault, QString(), 0);
    QByteArray package;
    // Each step assigns `hr`, so the result returned belongs to the step that failed.
    if (FAILED(hr = handler.mhSetVault(m_vault))
        || FAILED(hr = handler.mhGetFileToBuffer(std::int32_t(packageFileId), vonk::kAddInPackageFileType, package)))
        return hr;
    out.writeBlock(package);
    return out.ok() ? S_OK : E_FAIL;
}

HRESULT DbCardFileVault::mhReadAddInPackage(hs::ArchiveReader &in, const QString &classId, bool install)
{
    std::uint32_t size = 0;
    QByteArray package;
    // The size is checked against the bytes left and the cap before anything is read. Exactly
    // 268435456 bytes still pass; one more is refused even if the file holds them.
    if (!in.readUInt32(size) || qint64(size) > in.remaining() || qint64(size) > kMaxAddInPackage
        || !in.readBytes(package, qint64(size)))
        return E_VONK_INVALID_FILE;
    // Only the add-in the serial number names is taken, and only a package
    // that reads whole with its digests: checked also when the file is only
    // read through, so a bad package refuses the file before anything of it
    // is written.
    AddInData record;
    HRESULT hr = vonk::describePackage(package, record);
    const std::optional<Guid> id = Guid::parse(classId);
    if (FAILED(hr) || !id || record.moClassID != *id)
        return E_VONK_INVALID_FILE;
    // By now the block has been consumed, so the archive stands behind it whether or not the
    // package is installed. This check-only path needs no login.
    if (!install)
        return S_OK;
    SpMgr *mgr = m_db ? m_db->mpoGetSp() : nullptr;
    if (!mgr)
        return E_VONK_NOT_LOGGED_IN;
    ASSysFileCatalogQuerion catalog(mgr);
    ASFileHandler handler(&catalog, m_vault, QString(), 0);
    if (FAILED(hr = handler.mhSetVault(m_vault)))
        return hr;
    // The server location and port are taken from the handler after mhSetVault has selected the
    // vault.
    const vonk::VaultPlace place {m_vault, handler.serverLocation(), handler.serverPort()};
    return vonk::storeAddIn(mgr, place, record, package, userId());
}
