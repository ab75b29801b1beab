// Document types beyond their list: lookup by name, conditions, storing and
// deleting with the checks of the data layer, usages and history.

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/spworkflow.h"

#include "platform/hresult_codes.h"
#include "platform/textlength.h"

using namespace querion;

namespace {

// The right to change document types.
constexpr unsigned kRightDocTypes = 0x2000;
// Saving and deleting write history under this number and mhGetDocTypeHistory reads by it, so
// entries already stored depend on it staying the same.
constexpr int kHistoryDocType = 42;
constexpr long kDefaultDocType = 1;
constexpr int kMaxNameLength = 128;
constexpr int kMaxDescriptionLength = 256;

// Replaces the whole condition list of a type: the old rows go, then the new ones are numbered
// from 0 in vector order, the order mhGetConditions reads back. An empty vector just clears the
// list. It opens no transaction itself and relies on the one of mhSaveDocType.
HRESULT writeConditions(Db &db, qint64 id, const std::vector<TransCond> &conditions)
{
    HRESULT hr = db.exec("DELETE FROM doc_type_conditions WHERE doc_type_id = ?", {id});
    qint64 seq = 0;
    for (const TransCond &c : conditions) {
        // Tested at the top of the loop so that a failed delete also stops it before the first
        // insert; a failure of the last insert leaves through the return below.
        if (FAILED(hr))
            break;
        hr = db.exec("INSERT INTO doc_type_conditions (doc_type_id, seq, v1, v2, v3, kind, text1, text2, text3, v8,"
                     " v9) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     {id, seq++, qint64(c.ml1), qint64(c.ml2), qint64(c.ml3), qint64(c.mlKind), c.mo1.moGetText(),
                      c.mo2.moGetText(), c.mo3.moGetText(), qint64(c.ml8), qint64(c.ml9)});
    }
    return hr;
}

} // namespace

HRESULT SpDocType::mhGetID(const SpStr &name, long &id)
{
    QN_ENTER(d);
    // Cleared first, so a failed lookup does not leave the caller with an id from an earlier call.
    id = 0;
    HRESULT hr = S_OK;
    const QVariant v =
        d->db->scalar("SELECT id FROM doc_types WHERE name_key = ?", {nameKey(name.moGetText().trimmed())}, &hr);
    // Checked before the empty result, so that a database error is not reported as a missing name.
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!v.isValid())
        return mhFail(E_VONK_KEY_NOT_FOUND, QStringLiteral("No document type is named \"%1\".").arg(QString(name)));
    id = long(v.toLongLong());
    return S_OK;
}

// Appends new records to the list without clearing it, and the caller takes them over. A type
// without conditions and an id that does not exist look alike: nothing is added and the result is
// S_OK.
HRESULT SpDocType::mhGetConditions(long id, Lst<TransCond *> &conditions)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr = d->db->exec("SELECT v1, v2, v3, kind, text1, text2, text3, v8, v9 FROM doc_type_conditions"
                                   " WHERE doc_type_id = ? ORDER BY seq",
                                   {qint64(id)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *c = new TransCond;
        // The indexes follow the column order of the SELECT above; a column put in the middle
        // shifts all those after it.
        c->ml1 = std::int32_t(r[0].toLongLong());
        c->ml2 = std::int32_t(r[1].toLongLong());
        c->ml3 = std::int32_t(r[2].toLongLong());
        c->mlKind = std::int32_t(r[3].toLongLong());
        c->mo1 = r[4].toString();
        c->mo2 = r[5].toString();
        c->mo3 = r[6].toString();
        c->ml8 = std::int32_t(r[7].toLongLong());
        c->ml9 = std::int32_t(r[8].toLongLong());
        conditions.AddTail(c);
    }
    return S_OK;
}

// Checks the right, the name and name clashes before the transaction, then writes the type, its
// details, its conditions and a history entry together. An id of 0 or less asks for a new type,
// unless an import finds one of the same name.
HRESULT SpDocType::mhSaveDocType(long uid, DocType &type, const std::vector<TransCond> &conditions, bool import)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightDocTypes);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change document types."));
    const QString name = type.moName.moGetText().trimmed();
    if (name.isEmpty() || name.startsWith(QLatin1Char('!')) || hs::characterCount(name) > kMaxNameLength)
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("\"%1\" is not a valid document type name.").arg(name));
    // A description that is too long is cut to the limit, whereas a name that is too long is
    // refused above.
    const QString description = hs::leftCharacters(type.moDescription.moGetText(), kMaxDescriptionLength);
    // The type's own row is left out, so saving type 5 under its present name is no clash. A new
    // type compares with 0, which leaves out no stored id.
    const QVariant clash = d->db->scalar("SELECT id FROM doc_types WHERE name_key = ? AND id <> ?",
                                         {nameKey(name), qint64(type.mlID > 0 ? type.mlID : 0)});
    // An imported type (the flag set, no id) replaces the type of its name.
    if (clash.isValid() && import && type.mlID <= 0)
        type.mlID = long(clash.toLongLong());
    else if (clash.isValid())
        return mhFail(E_VONK_NAME_ALREADY_EXISTS, QStringLiteral("A document type named \"%1\" exists.").arg(name));
    // Must come after the import branch: an import with id 0 whose name belongs to type 7 arrives
    // here with 7 and so takes the UPDATE path.
    qint64 id = type.mlID;
    const bool isNew = id <= 0;
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = S_OK;
        if (isNew) {
            // nextId sets the id captured by reference, which the later statements, the history
            // entry and the final write-back all use.
            if (FAILED(r = nextId(*d->db, "doc_types", id))
                || FAILED(r = d->db->exec("INSERT INTO doc_types (id, name, name_key) VALUES (?, ?, ?)",
                                          {id, name, nameKey(name)})))
                return r;
        } else {
            // An UPDATE that matches no row still succeeds, so without this test an unknown id
            // would get details and conditions without a type.
            if (!d->db->scalar("SELECT id FROM doc_types WHERE id = ?", {id}).isValid())
                return E_VONK_INVALID_ID;
            if (FAILED(r = d->db->exec("UPDATE doc_types SET name = ?, name_key = ? WHERE id = ?",
                                       {name, nameKey(name), id})))
                return r;
        }
        // Deleting and inserting serves new and existing types alike, as a new type has no details
        // row to remove.
        if (FAILED(r = d->db->exec("DELETE FROM doc_type_details WHERE doc_type_id = ?", {id}))
            || FAILED(r = d->db->exec("INSERT INTO doc_type_details (doc_type_id, description, further)"
                                      " VALUES (?, ?, ?)",
                                      {id, description, qint64(type.mlFurther)}))
            || FAILED(r = writeConditions(*d->db, id, conditions)))
            return r;
        // The result of the history entry is the result of the whole transaction, so a change that
        // cannot be recorded counts as failed.
        return d->addHistory(kHistoryDocType, long(id), name, isNew ? kChangeCreated : kChangeChanged, uid);
    });
    // The invalid id is found by the lambda and not reported by the database, so it needs its own
    // text instead of lastError.
    if (FAILED(hr))
        return mhFail(hr,
                      hr == E_VONK_INVALID_ID ? QStringLiteral("No document type has the id %1.").arg(id)
                                              : d->db->lastError());
    // Written back after success only: a new type learns its id here, and the caller sees the name
    // as stored, without outer blanks.
    type.mlID = long(id);
    type.moName = name;
    return S_OK;
}

// Refuses in a fixed order: missing right, default type, unknown id, type in use. The name is read
// before the rows go because the history entry still needs it afterwards.
HRESULT SpDocType::mhDeleteDocType(long uid, long id)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightDocTypes);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change document types."));
    if (id == kDefaultDocType)
        return mhFail(E_ACCESSDENIED, QStringLiteral("The default document type cannot be deleted."));
    // A check that fails refuses the deletion: only a query that answers
    // tells that the type exists and that no document is of it.
    const QVariant name = d->db->scalar("SELECT name FROM doc_types WHERE id = ?", {qint64(id)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!name.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No document type has the id %1.").arg(id));
    // Documents point to their type through category_id; a single one is enough to refuse the
    // deletion.
    const QVariant documents = d->db->scalar("SELECT COUNT(*) FROM documents WHERE category_id = ?", {qint64(id)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (documents.toLongLong() > 0)
        return mhFail(E_VONK_DOCTYPE_IN_USE, QStringLiteral("Documents are of the type \"%1\".").arg(name.toString()));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = S_OK;
        // The dependent rows go before the type itself, and the first failing statement ends the
        // transaction's work.
        for (const char *sql :
             {"DELETE FROM doc_type_conditions WHERE doc_type_id = ?",
              "DELETE FROM doc_type_details WHERE doc_type_id = ?", "DELETE FROM doc_types WHERE id = ?"})
            if (FAILED(r = d->db->exec(sql, {qint64(id)})))
                return r;
        return d->addHistory(kHistoryDocType, id, name.toString(), kChangeDeleted, uid);
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Appends the names of the documents of a type in name order. A limit of 0 or less means no limit;
// the query reads all rows in either case and the limit just shortens the list.
HRESULT SpDocType::mhGetDocTypeUsages(long id, long limit, Lst<SpStr> &names)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr =
        d->db->exec("SELECT name FROM documents WHERE category_id = ? ORDER BY name", {qint64(id)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    long n = 0;
    for (const Row &r : rows) {
        // With limit 2 the rows are tested with n at 0, 1 and 2, and the third one stops the loop
        // after two names.
        if (limit > 0 && n++ >= limit)
            break;
        names.AddTail(SpStr(r[0].toString()));
    }
    return S_OK;
}

HRESULT SpDocType::mhGetDocTypeHistory(ChroniclexItem *&items, long &count)
{
    QN_ENTER(d);
    // Passes 0 where an item's id would go, since the caller has no way to ask for one type.
    const HRESULT hr = appendHistory(*d->db, kHistoryDocType, 0, items, count);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}
