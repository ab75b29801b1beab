/*
 * Keeps the cold storage schemas of a vault, each a row of settings plus an ordered list of
 * folders in a second table. Loading all schemas and fetching one by name share readSchemas, which
 * hands out new records that its callers must free on failure. Saving and deleting check the right
 * first, then change both tables and add a history entry in one transaction.
 */
#include "outside/querion/spfrostvault.h"

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"
#include "platform/textlength.h"

#include <cstdint>
#include <limits>

using namespace querion;

namespace {

// The right to administer cold storage.
constexpr unsigned kRightColdStore = 0x10000000;
// Shared by the save, the deletion and mhGetHistory; entries are found again only under the number
// they were written with.
constexpr int kHistoryColdStore = 43;

// The column order fixes the indexes 0 to 8 in readSchemas. The text ends before any WHERE or
// ORDER BY, because readSchemas adds the one it needs.
const char kColumns[] = "SELECT id, name, archive_server, method, media_name, target_folder, schedule,"
                        " versions_keep, never_move_revisions FROM cold_store_schemas";

// Reads the schema with the given name key, or with a null filter all of them in name order. No
// match is a success with nothing added. After a failure the records read so far remain in the
// list, and the caller has to free them.
HRESULT readSchemas(Db &db, const QString *nameKeyFilter, Lst<FrostvaultSchema *> &out)
{
    Rows rows;
    const QByteArray sql = QByteArray(kColumns) + (nameKeyFilter ? " WHERE name_key = ?" : " ORDER BY name_key");
    HRESULT hr = db.exec(sql.constData(), nameKeyFilter ? QVariantList {*nameKeyFilter} : QVariantList {}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        auto *s = new FrostvaultSchema;
        // Put on the list before it is filled, so that a failing folder query below leaves it
        // where freeAll can reach it.
        out.AddTail(s);
        s->mlID = long(r[0].toLongLong());
        s->moName = r[1].toString();
        s->moArchiveServer = r[2].toString();
        s->mlMethod = long(r[3].toLongLong());
        s->moMediaName = r[4].toString();
        s->moTargetFolder = r[5].toString();
        s->moSchedule = r[6].toString();
        s->mlVersionsToKeep = long(r[7].toLongLong());
        s->mbNeverMoveRevisions = r[8].toLongLong() != 0;
        Rows folders;
        // Folders come from their own query for each schema, in the seq order mhSaveSchema gave
        // them.
        if (FAILED(hr = db.exec("SELECT folder FROM cold_store_folders WHERE schema_id = ? ORDER BY seq",
                                {qint64(s->mlID)}, &folders)))
            return hr;
        for (const Row &f : folders)
            s->moFolders.AddTail(SpStr(f[0].toString()));
    }
    return S_OK;
}

// Deletes the records and then empties the list, so that no dangling pointers stay behind for the
// caller.
void freeAll(Lst<FrostvaultSchema *> &list)
{
    for (FrostvaultSchema *s : list)
        delete s;
    list.RemoveAll();
}

} // namespace

// On success the caller owns the records. The list should come in empty, because a failure deletes
// everything in it, including records that were there before the call.
HRESULT SpFrostvault::mhLoadSchemas(Lst<FrostvaultSchema *> &schemas)
{
    QN_ENTER(d);
    const HRESULT hr = readSchemas(*d->db, nullptr, schemas);
    if (FAILED(hr)) {
        freeAll(schemas);
        return mhFail(hr, d->db->lastError());
    }
    return S_OK;
}

// Reads into a temporary list and copies the hit into the caller's record, which stays untouched
// when the lookup fails.
HRESULT SpFrostvault::mhGetSchema(const SpStr &name, FrostvaultSchema &schema)
{
    QN_ENTER(d);
    Lst<FrostvaultSchema *> found;
    const QString key = nameKey(name.moGetText().trimmed());
    HRESULT hr = readSchemas(*d->db, &key, found);
    // readSchemas does not treat a missing row as a failure, so the empty result gets its error
    // code here.
    if (SUCCEEDED(hr) && found.IsEmpty())
        hr = E_VONK_KEY_NOT_FOUND;
    if (SUCCEEDED(hr)) {
        FrostvaultSchema *s = found.GetHead();
        // Copied field by field: a new field of FrostvaultSchema needs a line here as well as in
        // readSchemas and mhSaveSchema.
        schema.mlID = s->mlID;
        schema.moName = s->moName;
        schema.moArchiveServer = s->moArchiveServer;
        schema.mlMethod = s->mlMethod;
        schema.moMediaName = s->moMediaName;
        schema.moTargetFolder = s->moTargetFolder;
        schema.moSchedule = s->moSchedule;
        schema.moFolders = s->moFolders;
        schema.mlVersionsToKeep = s->mlVersionsToKeep;
        schema.mbNeverMoveRevisions = s->mbNeverMoveRevisions;
    }
    // Success and failure both pass through here, which also frees records left by a read that
    // broke off halfway.
    freeAll(found);
    if (hr == E_VONK_KEY_NOT_FOUND)
        return mhFail(hr, QStringLiteral("No cold storage schema is named \"%1\".").arg(QString(name)));
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// All checks of the input come before the transaction, so a refused schema writes nothing. An id
// of 0 or less creates a schema, any other id must exist already.
HRESULT SpFrostvault::mhSaveSchema(long uid, FrostvaultSchema &schema)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightColdStore);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change cold storage schemas."));
    const QString name = schema.moName.moGetText().trimmed();
    if (name.isEmpty() || hs::characterCount(name) > 256)
        return mhFail(E_VONK_INVALID_NAME,
                      QStringLiteral("A cold storage schema needs a name of 1 to 256 characters."));
    if (schema.mlVersionsToKeep < 1)
        return mhFail(E_INVALIDARG, QStringLiteral("At least one version of each file must stay."));
    // The number is 32-bit signed wherever it is written (the export too).
    if (schema.mlVersionsToKeep > std::numeric_limits<std::int32_t>::max())
        return mhFail(E_INVALIDARG,
                      QStringLiteral("At most %1 versions of each file can be kept.")
                          .arg(std::numeric_limits<std::int32_t>::max()));
    for (const SpStr &f : schema.moFolders) {
        const QString folder = f.moGetText();
        // "\Parts\" passes, while "Parts\", "\Parts" and an empty text are refused. A lone
        // backslash satisfies both tests.
        if (!folder.startsWith(QLatin1Char('\\')) || !folder.endsWith(QLatin1Char('\\')))
            return mhFail(E_INVALIDARG, QStringLiteral("\"%1\" is not a vault folder.").arg(folder));
    }
    // Leaves out the schema's own row, so that saving schema 4 without renaming it is no clash;
    // for a new schema the 0 leaves out none.
    const QVariant clash = d->db->scalar("SELECT id FROM cold_store_schemas WHERE name_key = ? AND id <> ?",
                                         {nameKey(name), qint64(schema.mlID > 0 ? schema.mlID : 0)});
    if (clash.isValid())
        return mhFail(E_VONK_COLD_STORE_SCHEMA_EXISTS,
                      QStringLiteral("Saving the cold storage schema failed since the name is already used by another "
                                     "schema."));
    qint64 id = schema.mlID;
    // Decided before nextId changes id, because the history entry at the end still has to tell
    // created from changed.
    const bool isNew = id <= 0;
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = S_OK;
        // One list serves both statements: the INSERT puts the id in front of these nine values,
        // the UPDATE puts it behind them for its WHERE. The columns of both statements must
        // therefore keep this order.
        const QVariantList values = {name,
                                     nameKey(name),
                                     schema.moArchiveServer.moGetText().trimmed(),
                                     qint64(schema.mlMethod),
                                     schema.moMediaName.moGetText(),
                                     schema.moTargetFolder.moGetText(),
                                     schema.moSchedule.moGetText().trimmed(),
                                     qint64(schema.mlVersionsToKeep),
                                     qint64(schema.mbNeverMoveRevisions ? 1 : 0)};
        if (isNew) {
            if (FAILED(r = nextId(*d->db, "cold_store_schemas", id))
                || FAILED(r = d->db->exec("INSERT INTO cold_store_schemas (id, name, name_key, archive_server, method,"
                                          " media_name, target_folder, schedule, versions_keep, never_move_revisions)"
                                          " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                          QVariantList {id} + values)))
                return r;
        } else {
            // Without this test an unknown id would update no row, still succeed, and leave
            // folders that belong to no schema.
            if (!d->db->scalar("SELECT id FROM cold_store_schemas WHERE id = ?", {id}).isValid())
                return E_VONK_INVALID_ID;
            if (FAILED(r = d->db->exec("UPDATE cold_store_schemas SET name = ?, name_key = ?, archive_server = ?,"
                                       " method = ?, media_name = ?, target_folder = ?, schedule = ?,"
                                       " versions_keep = ?, never_move_revisions = ? WHERE id = ?",
                                       values + QVariantList {id})))
                return r;
        }
        // The folder list is replaced as a whole, so folders the caller dropped disappear and seq
        // runs from 0 without gaps.
        if (FAILED(r = d->db->exec("DELETE FROM cold_store_folders WHERE schema_id = ?", {id})))
            return r;
        qint64 seq = 0;
        for (const SpStr &f : schema.moFolders)
            if (FAILED(r = d->db->exec("INSERT INTO cold_store_folders (schema_id, seq, folder) VALUES (?, ?, ?)",
                                       {id, seq++, f.moGetText()})))
                return r;
        return d->addHistory(kHistoryColdStore, long(id), name, isNew ? kChangeCreated : kChangeChanged, uid);
    });
    // An invalid id is the lambda's own finding, so lastError would have nothing fitting to say
    // about it.
    if (FAILED(hr))
        return mhFail(hr,
                      hr == E_VONK_INVALID_ID ? QStringLiteral("No cold storage schema has the id %1.").arg(id)
                                              : d->db->lastError());
    // The caller's record changes only after success; it then holds the new id and the trimmed
    // name.
    schema.mlID = long(id);
    schema.moName = name;
    return S_OK;
}

HRESULT SpFrostvault::mhDeleteSchema(long uid, long id)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightColdStore);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change cold storage schemas."));
    // Serves as the test that the schema exists and keeps its name for the history entry, which is
    // written after the row is gone.
    const QVariant name = d->db->scalar("SELECT name FROM cold_store_schemas WHERE id = ?", {qint64(id)});
    if (!name.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No cold storage schema has the id %1.").arg(id));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        // Folders go before their schema, and each further step runs only if the one before it
        // succeeded.
        HRESULT r = d->db->exec("DELETE FROM cold_store_folders WHERE schema_id = ?", {qint64(id)});
        if (SUCCEEDED(r))
            r = d->db->exec("DELETE FROM cold_store_schemas WHERE id = ?", {qint64(id)});
        if (SUCCEEDED(r))
            r = d->addHistory(kHistoryColdStore, id, name.toString(), kChangeDeleted, uid);
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Passes the id on to appendHistory, along with the caller's items and count. The key is a fixed
// text and is set only on success.
HRESULT SpFrostvault::mhGetHistory(ChroniclexItem *&items, long &count, SpStr &key, long id)
{
    QN_ENTER(d);
    const HRESULT hr = appendHistory(*d->db, kHistoryColdStore, id, items, count);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    key = QStringLiteral("HistoryFrostvault");
    return S_OK;
}
