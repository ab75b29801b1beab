/*
 * Reads, stores, deletes and looks up column sets, each spread over one row of column_sets and
 * child rows in five other tables. Reading selects rows with kSetColumns and hands each one to
 * readSet, which fills the record from the row and then collects its child rows. Storing works the
 * other way: setValues supplies the main row, and writeSetRows writes the child rows after
 * deleteSetRows has cleared the old ones. Both directions rely on the same column order and on seq
 * numbers that keep list order. Names are trimmed and passed through nameKey before they are
 * compared, so lookups and updates must both keep doing so.
 */
#include "outside/querion/spcolumns.h"

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"

using namespace querion;

namespace {

// The two column lists of a set as stored.
constexpr int kListColumns = 0;
// The list number is part of each stored row's key: columns and configuration names are found by
// set id and list number together, so changing either value would lose the rows already stored.
constexpr int kListStandard = 1;
// Entries of the user and group tables: the list of who may use the set,
// and the map of who has it as the preferred set.
constexpr int kEntryList = 0;
// Both values are stored in entry_kind. readAgents tests for kEntryList alone and takes every
// other value as a map entry, so a third kind would need a branch of its own there.
constexpr int kEntryMap = 1;

// Appends the stored columns of one list to out, in seq order. It doesn't clear out first, so the
// caller passes a list that is still empty. The new records belong to the list, which a ColumnSet
// frees in its destructor.
HRESULT readColumns(Db &db, qint64 setId, int listNo, Lst<ColumnInfo *> &out)
{
    Rows rows, names;
    HRESULT hr = db.exec("SELECT seq, position, variable_id, header, flags, width, kind, lookup_mode FROM columns"
                         " WHERE set_id = ? AND list_no = ? ORDER BY seq",
                         {setId, qint64(listNo)}, &rows);
    // The configuration names of the whole list come in one query instead of one query for each
    // column. Ordering by column_seq and then seq keeps each column's names in their stored order.
    if (SUCCEEDED(hr))
        hr = db.exec("SELECT column_seq, name FROM column_config_names WHERE set_id = ? AND list_no = ?"
                     " ORDER BY column_seq, seq",
                     {setId, qint64(listNo)}, &names);
    // Both queries are finished before the first ColumnInfo is allocated, so a failure here leaves
    // out as it was and nothing to free.
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        auto *c = new ColumnInfo;
        c->mlPosition = std::int32_t(L(r[1]));
        c->mlVariableID = std::int32_t(L(r[2]));
        c->moHeader = r[3].toString();
        c->mlFlags = std::int32_t(L(r[4]));
        c->mlWidth = std::int32_t(L(r[5]));
        c->mlKind = std::int32_t(L(r[6]));
        c->mlLookupMode = std::int32_t(L(r[7]));
        // Picks this column's names out of the common result by comparing column_seq with seq.
        // With the name rows (0, "Default"), (2, "A") and (2, "B"), column 0 gets "Default",
        // column 1 gets none and column 2 gets "A" and then "B".
        for (const Row &n : names)
            if (n[0].toLongLong() == r[0].toLongLong())
                c->moConfigurations.AddTail(SpStr(n[1].toString()));
        out.AddTail(c);
    }
    return S_OK;
}

// Reads the users or the groups of a set, depending on the table and id column given. One table
// feeds both results: list entries go to list in seq order, the others go to map with their
// preferred flag. An id may stand in both.
HRESULT readAgents(Db &db, const char *table, const char *idColumn, qint64 setId, Lst<long> &list,
                   std::map<std::int32_t, bool> &map)
{
    Rows rows;
    // Table and column names can't be bound as parameters, so they are put into the text; the
    // callers here pass literals. The set id is still bound.
    const QString sql = QStringLiteral("SELECT entry_kind, %1, preferred FROM %2 WHERE set_id = ? ORDER BY seq")
                            .arg(QLatin1String(idColumn), QLatin1String(table));
    HRESULT hr = db.exec(sql.toLatin1().constData(), {setId}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        // The preferred value of a list row isn't looked at; writeAgents stores 0 there.
        if (r[0].toLongLong() == kEntryList)
            list.AddTail(L(r[1]));
        else
            map[std::int32_t(L(r[1]))] = r[2].toLongLong() != 0;
    }
    return S_OK;
}

// Fills s from a row selected with kSetColumns and from the child tables. The lists are appended
// to, so s must be a fresh ColumnSet; reading into a filled one would double its columns and
// rights. After a failure s is only partly filled, and its destructor frees what was added.
HRESULT readSet(Db &db, const Row &r, ColumnSet &s)
{
    // The indexes from 0 to 14 follow the column order of kSetColumns. A column inserted in the
    // middle of that text shifts every index after it.
    const qint64 id = r[0].toLongLong();
    s.mlID = std::int32_t(id);
    s.moName = r[1].toString();
    s.moSecondText = r[2].toString();
    s.meKind = std::int32_t(L(r[3]));
    s.moBOMSettings.mlInUse = std::int32_t(L(r[4]));
    s.moBOMSettings.mlWeldment = std::int32_t(L(r[5]));
    s.moBOMSettings.mlView = std::int32_t(L(r[6]));
    s.moBOMSettings.mlTree = std::int32_t(L(r[7]));
    s.moBOMSettings.mlSelectedFile = std::int32_t(L(r[8]));
    s.moBOMSettings.mlReferenceVersion = std::int32_t(L(r[9]));
    // The byte flags are reduced to 0 or 1, so any stored value other than 0 reads as 1. setValues
    // does the same when writing.
    s.moBOMSettings.mbyDerivedReferences = std::uint8_t(L(r[10]) != 0);
    s.mlSortColumn = std::int32_t(L(r[11]));
    s.mlSortOrder = std::int32_t(L(r[12]));
    s.mbySearchCard = std::uint8_t(L(r[13]) != 0);
    s.mbyLocalize = std::uint8_t(L(r[14]) != 0);
    // A record just read matches the database, so it starts out unmodified.
    s.mlModified = 0;
    HRESULT hr = readColumns(db, id, kListColumns, s.moColumns);
    if (SUCCEEDED(hr))
        hr = readColumns(db, id, kListStandard, s.moStandardColumns);
    if (SUCCEEDED(hr))
        hr = readAgents(db, "column_set_users", "user_id", id, s.moUserIDs, s.moUserPreferred);
    if (SUCCEEDED(hr))
        hr = readAgents(db, "column_set_groups", "group_id", id, s.moGroupIDs, s.moGroupPreferred);
    if (FAILED(hr))
        return hr;
    Rows rights;
    if (FAILED(hr = db.exec("SELECT agent_id, name, is_user, rights FROM column_set_rights WHERE set_id = ?"
                            " ORDER BY seq",
                            {id}, &rights)))
        return hr;
    for (const Row &x : rights) {
        auto *cr = new ColumnSetRights;
        cr->mlID = std::int32_t(L(x[0]));
        cr->moName = x[1].toString();
        cr->mbIsUser = x[2].toLongLong() != 0;
        cr->mlRights = std::int32_t(L(x[3]));
        s.moRights.AddTail(cr);
    }
    return S_OK;
}

// Ends before any condition, so that the callers can add their own WHERE and ORDER BY. readSet
// depends on the order of these 15 columns.
const char *const kSetColumns = "SELECT id, name, second_text, kind, bom_in_use, bom_weldment, bom_view, bom_tree,"
                                " bom_selected_file, bom_reference_version, bom_derived, sort_column, sort_order,"
                                " search_card, localize FROM column_sets";

// Removes the child rows of a set and, with withSet, the set itself. An update passes false: the
// main row keeps its id and only the child rows are cleared for rewriting. It stops at the first
// failure and leaves undoing to the caller's transaction.
HRESULT deleteSetRows(Db &db, qint64 id, bool withSet)
{
    static const char *const kTables[] = {
        "DELETE FROM columns WHERE set_id = ?",           "DELETE FROM column_config_names WHERE set_id = ?",
        "DELETE FROM column_set_rights WHERE set_id = ?", "DELETE FROM column_set_users WHERE set_id = ?",
        "DELETE FROM column_set_groups WHERE set_id = ?",
    };
    for (const char *sql : kTables) {
        HRESULT hr = db.exec(sql, {id});
        if (FAILED(hr))
            return hr;
    }
    return withSet ? db.exec("DELETE FROM column_sets WHERE id = ?", {id}) : S_OK;
}

// Stores one column list, numbering the rows from 0 in list order. That seq is separate from
// mlPosition, so reading gives the columns back in the same order even when positions repeat or
// have gaps. Rows of this set and list must have been deleted beforehand.
HRESULT writeColumns(Db &db, qint64 setId, int listNo, const Lst<ColumnInfo *> &columns)
{
    qint64 seq = 0;
    for (const ColumnInfo *c : columns) {
        HRESULT hr = db.exec("INSERT INTO columns (set_id, list_no, seq, position, variable_id, header, flags, width,"
                             " kind, lookup_mode) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             {setId, qint64(listNo), seq, qint64(c->mlPosition), qint64(c->mlVariableID),
                              c->moHeader.moGetText(), qint64(c->mlFlags), qint64(c->mlWidth), qint64(c->mlKind),
                              qint64(c->mlLookupMode)});
        if (FAILED(hr))
            return hr;
        // Names are numbered from 0 again for each column. The column's own seq goes in as
        // column_seq, which is how readColumns finds the names, so seq may only advance once the
        // names are written.
        qint64 n = 0;
        for (const SpStr &name : c->moConfigurations) {
            hr = db.exec("INSERT INTO column_config_names (set_id, list_no, column_seq, seq, name)"
                         " VALUES (?, ?, ?, ?, ?)",
                         {setId, qint64(listNo), seq, n++, name.moGetText()});
            if (FAILED(hr))
                return hr;
        }
        ++seq;
    }
    return S_OK;
}

// Stores the list and the map of a set in one table, the counterpart of readAgents.
HRESULT writeAgents(Db &db, const char *table, const char *idColumn, qint64 setId, const Lst<long> &list,
                    const std::map<std::int32_t, bool> &map)
{
    const QByteArray sql = QStringLiteral("INSERT INTO %1 (set_id, entry_kind, seq, %2, preferred)"
                                          " VALUES (?, ?, ?, ?, ?)")
                               .arg(QLatin1String(table), QLatin1String(idColumn))
                               .toLatin1();
    // The count runs on from the list into the map. A list of 5 and 9 with a map entry for 5 gives
    // seq 0 and 1 with kind kEntryList and seq 2 with kind kEntryMap.
    qint64 seq = 0;
    for (long id : list) {
        HRESULT hr = db.exec(sql.constData(), {setId, qint64(kEntryList), seq++, qint64(id), qint64(0)});
        if (FAILED(hr))
            return hr;
    }
    for (const auto &[id, preferred] : map) {
        HRESULT hr = db.exec(sql.constData(), {setId, qint64(kEntryMap), seq++, qint64(id), qint64(preferred)});
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Writes all the child rows of a set and expects none to exist for this id: either the id is new
// or deleteSetRows ran just before. Each step runs only if the ones before it succeeded, and the
// first failure is returned.
HRESULT writeSetRows(Db &db, qint64 id, const ColumnSet &s)
{
    HRESULT hr = writeColumns(db, id, kListColumns, s.moColumns);
    if (SUCCEEDED(hr))
        hr = writeColumns(db, id, kListStandard, s.moStandardColumns);
    if (SUCCEEDED(hr))
        hr = writeAgents(db, "column_set_users", "user_id", id, s.moUserIDs, s.moUserPreferred);
    if (SUCCEEDED(hr))
        hr = writeAgents(db, "column_set_groups", "group_id", id, s.moGroupIDs, s.moGroupPreferred);
    qint64 seq = 0;
    // The success test in the loop condition also skips the rights altogether when one of the
    // earlier steps failed.
    for (LstPos p = s.moRights.GetHeadPosition(); p && SUCCEEDED(hr);) {
        const ColumnSetRights *r = s.moRights.GetNext(p);
        hr = db.exec("INSERT INTO column_set_rights (set_id, seq, agent_id, name, is_user, rights)"
                     " VALUES (?, ?, ?, ?, ?, ?)",
                     {id, seq++, qint64(r->mlID), r->moName.moGetText(), qint64(r->mbIsUser), qint64(r->mlRights)});
    }
    return hr;
}

// Gives the 15 values that the INSERT and the UPDATE of column_sets share, in the order of their
// column lists. The id isn't among them, because INSERT needs it first and UPDATE last. The name
// is passed separately since the caller has trimmed it, while s.moName may still carry blanks.
QVariantList setValues(const ColumnSet &s, const QString &name)
{
    const BOMViewSettingStruct &b = s.moBOMSettings;
    return {name,
            nameKey(name),
            s.moSecondText.moGetText(),
            qint64(s.meKind),
            qint64(b.mlInUse),
            qint64(b.mlWeldment),
            qint64(b.mlView),
            qint64(b.mlTree),
            qint64(b.mlSelectedFile),
            qint64(b.mlReferenceVersion),
            qint64(b.mbyDerivedReferences != 0),
            qint64(s.mlSortColumn),
            qint64(s.mlSortOrder),
            qint64(s.mbySearchCard != 0),
            qint64(s.mbyLocalize != 0)};
}

} // namespace

HRESULT SpColumns::mhGetColumnSets(Lst<ColumnSet *> &out, long id)
{
    QN_ENTER(d);
    Db &db = *d->db;
    Rows rows;
    const QByteArray sql = QByteArray(kSetColumns) + (id ? " WHERE id = ? ORDER BY id" : " ORDER BY id");
    // An id of 0 leaves the statement without a placeholder, so the value list must be empty too.
    // Both branches name QVariantList to give the conditional expression one type.
    HRESULT hr = db.exec(sql.constData(), id ? QVariantList {qint64(id)} : QVariantList {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    for (const Row &r : rows) {
        auto *s = new ColumnSet;
        if (FAILED(hr = readSet(db, r, *s))) {
            // The set isn't in out yet, so it must be freed here; its destructor also frees the
            // columns and rights read so far.
            delete s;
            return mhFail(hr, db.lastError());
        }
        out.AddTail(s);
    }
    return S_OK;
}

// Checks the right and all names first, then deletes and stores in one transaction, and touches
// the caller's records only once that has succeeded. Every set passed is written, whatever its
// mlModified says.
HRESULT SpColumns::mhUpdateColumnSets(Lst<ColumnSet *> &sets, const Lst<long> &deleteIds, long uid, bool)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightColumnSets);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You do not have permission to change column sets."));
    for (const ColumnSet *s : sets) {
        // The length counts after trimming, so a name of blanks only is refused as empty, and
        // blanks around a name of 255 characters do no harm.
        const QString name = QString(s->moName).trimmed();
        if (name.isEmpty() || name.size() > ColumnSet::kMaxName)
            return mhFail(E_VONK_INVALID_NAME, QStringLiteral("A column set needs a name of at most 255 characters."));
    }
    Db &db = *d->db;
    // Collects the final ids in the order of sets. They are kept apart until the transaction has
    // succeeded, so a failed call leaves new sets with id 0.
    std::vector<qint64> stored;
    hr = inTransaction(db, [&]() -> HRESULT {
        HRESULT h = S_OK;
        // Deletions come before the sets, which frees their names. If set 4 is deleted and a new
        // set of the same name is stored in one call, the new set gets its own id and doesn't take
        // over 4.
        for (long del : deleteIds) {
            // The name is read before the row goes, because the history entry needs it. As stored
            // names are never blank here, an empty result is taken to mean that the id doesn't
            // exist.
            const QString name = db.scalar("SELECT name FROM column_sets WHERE id = ?", {qint64(del)}).toString();
            if (name.isEmpty())
                return E_VONK_INVALID_ID;
            if (FAILED(h = deleteSetRows(db, del, true))
                || FAILED(h = d->addHistory(kHistoryColumnSet, del, name, kChangeDeleted, uid)))
                return h;
        }
        for (const ColumnSet *s : sets) {
            const QString name = QString(s->moName).trimmed();
            qint64 id = s->mlID;
            // A set of the same name is replaced: the editor asked first.
            Rows same;
            if (FAILED(h = db.exec("SELECT id FROM column_sets WHERE name_key = ? AND id <> ?", {nameKey(name), id},
                                   &same)))
                return h;
            for (const Row &r : same) {
                // A new set takes over the id of the set holding its name and so becomes an
                // update. A set that has an id keeps it, and the other holder of the name is
                // deleted with a history entry. Storing set 7 under the name of set 3 removes 3
                // and updates 7; storing it with id 0 updates 3.
                if (id == 0) {
                    id = r[0].toLongLong();
                } else if (FAILED(h = deleteSetRows(db, r[0].toLongLong(), true))
                           || FAILED(h = d->addHistory(kHistoryColumnSet, L(r[0]), name, kChangeDeleted, uid))) {
                    return h;
                }
            }
            QVariantList values = setValues(*s, name);
            bool created = false;
            if (id == 0) {
                if (FAILED(h = nextId(db, "column_sets", id)))
                    return h;
                // The id goes in front because the INSERT names it first; the UPDATE below has it
                // in its WHERE clause and takes it last.
                values.prepend(id);
                h = db.exec("INSERT INTO column_sets (id, name, name_key, second_text, kind, bom_in_use,"
                            " bom_weldment, bom_view, bom_tree, bom_selected_file, bom_reference_version,"
                            " bom_derived, sort_column, sort_order, search_card, localize)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            values);
                created = true;
            } else {
                // An UPDATE that matches no row still succeeds in SQL, so a set that has been
                // deleted meanwhile must be looked for explicitly. Otherwise its child rows would
                // be written without a main row.
                if (db.scalar("SELECT COUNT(*) FROM column_sets WHERE id = ?", {id}).toLongLong() == 0)
                    return E_VONK_INVALID_ID;
                values.append(id);
                h = db.exec("UPDATE column_sets SET name = ?, name_key = ?, second_text = ?, kind = ?,"
                            " bom_in_use = ?, bom_weldment = ?, bom_view = ?, bom_tree = ?, bom_selected_file = ?,"
                            " bom_reference_version = ?, bom_derived = ?, sort_column = ?, sort_order = ?,"
                            " search_card = ?, localize = ? WHERE id = ?",
                            values);
                // The child rows are replaced as a whole instead of being compared one by one.
                // This has to happen before writeSetRows, which numbers its rows from 0 again.
                if (SUCCEEDED(h))
                    h = deleteSetRows(db, id, false);
            }
            if (FAILED(h) || FAILED(h = writeSetRows(db, id, *s))
                || FAILED(h = d->addHistory(kHistoryColumnSet, long(id), name,
                                            created ? kChangeCreated : kChangeChanged, uid)))
                return h;
            stored.push_back(id);
        }
        return S_OK;
    });
    // This code comes from the checks inside the transaction, with no database error behind it, so
    // it gets a message of its own.
    if (hr == E_VONK_INVALID_ID)
        return mhFail(hr, QStringLiteral("The column set no longer exists."));
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    // One id was stored for each set, in the same order, so counting along pairs them up. Two new
    // sets of the same name in one call end up with the same id, since the second replaces the
    // first.
    size_t i = 0;
    for (ColumnSet *s : sets) {
        s->mlID = std::int32_t(stored[i++]);
        s->mlModified = 0;
    }
    return S_OK;
}

// Looks the name up in the form in which mhUpdateColumnSets stores it, trimmed and through
// nameKey. On any failure id keeps its old value.
HRESULT SpColumns::mhGetColumnSetID(const SpStr &name, long &id)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    const QVariant v =
        d->db->scalar("SELECT id FROM column_sets WHERE name_key = ?", {nameKey(QString(name).trimmed())}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // The query itself worked at this point, so an absent value means that no set has the name,
    // not that the database failed.
    if (!v.isValid() || v.isNull())
        return mhFail(E_VONK_KEY_NOT_FOUND, QStringLiteral("There is no column set named \"%1\".").arg(QString(name)));
    id = L(v);
    return S_OK;
}

HRESULT SpColumns::mhGetColumnSetByName(const SpStr &name, ColumnSet &set)
{
    QN_ENTER(d);
    Db &db = *d->db;
    Rows rows;
    const QByteArray sql = QByteArray(kSetColumns) + " WHERE name_key = ?";
    HRESULT hr = db.exec(sql.constData(), {nameKey(QString(name).trimmed())}, &rows);
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    // S_FALSE passes a SUCCEEDED test, so a caller must compare with S_OK before using set, which
    // is left unchanged here.
    if (rows.isEmpty())
        return S_FALSE;
    // Reading into a local set gives readSet the empty lists it needs and keeps the caller's
    // record intact if a query fails. The assignment then makes a deep copy, replacing and freeing
    // what set held before.
    ColumnSet read;
    if (FAILED(hr = readSet(db, rows.first(), read)))
        return mhFail(hr, db.lastError());
    set = read;
    return S_OK;
}

HRESULT SpColumns::mhGetColumnHistory(ChroniclexItem *&items, long &count)
{
    QN_ENTER(d);
    HRESULT hr = appendHistory(*d->db, kHistoryColumnSet, 0, items, count);
    // Any success code of appendHistory is returned as plain S_OK.
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

Lst<long> SpColumns::soGetStandardColumns(long kind)
{
    // The order within each list is part of the result and isn't numeric: the search list starts
    // 1, 5, 2. Sorting the codes would change what callers get.
    static const std::vector<long> kFileList = {1, 2, 3, 6, 7, 8, 10, 12, 32};
    static const std::vector<long> kSearch = {1, 5, 2, 3, 9, 21, 6, 7, 8, 10, 12};
    static const std::vector<long> kDetails = {0, 1, 2, 4, 5, 6, 18, 19, 29, 30};
    static const std::vector<long> kGet = {0, 1, 2, 4, 5, 7, 10, 14, 18, 19, 68};
    static const std::vector<long> kCheckIn = {0, 1, 2, 3, 4, 5, 6, 8, 9, 13, 14, 15, 18, 57, 69};
    static const std::vector<long> kCheckOut = {0, 1, 2, 3, 4, 5, 6, 7, 10, 14, 18, 69};
    static const std::vector<long> kChangeState = {0, 1, 2, 4, 7, 18, 19, 22, 68};
    static const std::vector<long> kUndo = {0, 1, 2, 3, 4, 5, 6, 10, 12, 13, 14, 15, 18, 69};
    // Stays null for kinds without a list, such as 2 to 5, 7 and 15, and the result is then empty.
    // Kinds 1 and 6 share one list, as do 8 and 9.
    const std::vector<long> *codes = nullptr;
    switch (kind) {
    case 0:
        codes = &kFileList;
        break;
    case 1:
    case 6:
        codes = &kSearch;
        break;
    case 8:
    case 9:
        codes = &kDetails;
        break;
    case 10:
        codes = &kGet;
        break;
    case 11:
        codes = &kCheckIn;
        break;
    case 12:
        codes = &kCheckOut;
        break;
    case 13:
        codes = &kChangeState;
        break;
    case 14:
        codes = &kUndo;
        break;
    default:
        break;
    }
    Lst<long> out;
    if (codes)
        for (long c : *codes)
            out.AddTail(c);
    return out;
}
