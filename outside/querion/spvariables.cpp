/*
 * Stores variable definitions and serial number generators in the database and reads them back as
 * object trees. A definition spans several tables: its row, its links, its attributes and each
 * attribute's extensions. Writers check the caller's right first, then work inside one
 * transaction, where the parent row is written before its child rows because a new row's id comes
 * from that first step. Child rows are not compared with the stored ones but deleted and inserted
 * again, with a running seq that keeps the list order for the readers. The variable update also
 * stamps one shared row with the time, which callers can query to learn whether their copy is
 * outdated.
 */
#include "outside/querion/spvariables.h"

#include "outside/querion/cardusage.h"
#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"

using namespace querion;

namespace {

// The right to change variables and serial numbers.
constexpr unsigned kRightUpdateVariables = 0x4000;
constexpr unsigned kRightUpdateSerialNumbers = 0x40000;
// History entries of variables (object kind of the history table) and the
// kinds of change they record.
constexpr int kHistoryVariable = 40;

// Makes sure the counter row exists before nextId is asked for an id. An existing row is left as
// it stands, so the call can be repeated before every new id without setting the counter back.
HRESULT ensureCounter(querion::Db &db, const char *name)
{
    return db.exec("INSERT INTO counters (name, next_id) VALUES (?, 1) ON CONFLICT (name) DO NOTHING",
                   {QString::fromLatin1(name)});
}

// The table holds a single row with id 1: the first call inserts it, later calls hit the conflict
// and overwrite its time. mhGetLastVariableChange reads the same row.
HRESULT touchVariables(querion::Db &db)
{
    return db.exec("INSERT INTO variable_change (id, changed) VALUES (1, ?)"
                   " ON CONFLICT (id) DO UPDATE SET changed = excluded.changed",
                   {nowOleDate()});
}

// Reads the variables, then for each one its links and attributes, and for each attribute its
// extensions, with separate queries. nameKey must already be a key as the nameKey function makes
// it, not a plain name; null reads all variables.
HRESULT readDefinitions(querion::Db &db, const QString *nameKey, Lst<VarDefData *> &out)
{
    Rows rows;
    // Both statements must list the same columns in the same order, since the loop below reads
    // them by position.
    HRESULT hr = nameKey
        ? db.exec("SELECT id, name, type, unique_flag, mandatory, third, version_free, fifth FROM variables"
                  " WHERE name_key = ? ORDER BY id",
                  {*nameKey}, &rows)
        : db.exec("SELECT id, name, type, unique_flag, mandatory, third, version_free, fifth FROM variables"
                  " ORDER BY id",
                  {}, &rows);
    if (FAILED(hr))
        return hr;
    for (const Row &r : rows) {
        auto *def = new VarDefData;
        // The object joins the list before its child rows are read, so when a later query fails it
        // is still reachable through out. The caller may therefore find a partly filled list along
        // with an error.
        out.AddTail(def);
        def->mlID = std::int32_t(r.value(0).toLongLong());
        def->moName = r.value(1).toString();
        def->mlType = std::int32_t(r.value(2).toLongLong());
        def->mbUnique = r.value(3).toLongLong() != 0;
        def->mbMandatory = r.value(4).toLongLong() != 0;
        def->mbThird = r.value(5).toLongLong() != 0;
        def->mbVersionFree = r.value(6).toLongLong() != 0;
        def->mbFifth = r.value(7).toLongLong() != 0;
        Rows links;
        if (FAILED(hr = db.exec("SELECT value FROM variable_links WHERE variable_id = ? ORDER BY seq",
                                {qint64(def->mlID)}, &links)))
            return hr;
        for (const Row &l : links)
            def->moIDs.AddTail(long(l.value(0).toLongLong()));
        Rows attrs;
        if (FAILED(hr = db.exec("SELECT id, name, second_name, flags FROM attribute_defs WHERE variable_id = ?"
                                " ORDER BY seq",
                                {qint64(def->mlID)}, &attrs)))
            return hr;
        for (const Row &a : attrs) {
            auto *attr = new AttribDefData;
            def->moAttributes.AddTail(attr);
            attr->mlID = std::int32_t(a.value(0).toLongLong());
            attr->moName = a.value(1).toString();
            attr->moSecondName = a.value(2).toString();
            attr->miFlags = std::int32_t(a.value(3).toLongLong());
            Rows exts;
            if (FAILED(hr = db.exec("SELECT extension FROM attribute_extensions WHERE attribute_id = ? ORDER BY seq",
                                    {qint64(attr->mlID)}, &exts)))
                return hr;
            for (const Row &e : exts)
                attr->moExtensions.AddTail(SpStr(e.value(0).toString()));
        }
    }
    return S_OK;
}

// Checks the stored values against the unique and mandatory flags.
HRESULT checkValues(querion::Db &db, const VarDefData &def)
{
    // A definition without an id has no stored values yet, so there is nothing to check.
    if (def.mlID <= 0)
        return S_OK;
    // Empty texts are left out, so any number of files may have no value for a unique variable.
    // Stored texts \"A\", \"A\", \"\" and \"\" give one group with more than one row, and the flag
    // is refused; \"A\", \"\" and \"\" give none, and it is accepted.
    if (def.mbUnique) {
        const QVariant dup = db.scalar("SELECT COUNT(*) FROM (SELECT value_text FROM document_values"
                                       " WHERE variable_id = ? AND value_text <> '' GROUP BY value_text"
                                       " HAVING COUNT(*) > 1) d",
                                       {qint64(def.mlID)});
        if (dup.toLongLong() > 0)
            return E_VONK_VALUE_NOT_UNIQUE;
    }
    // Only stored rows with an empty text count here; a document that has no row at all for the
    // variable does not block the flag.
    if (def.mbMandatory) {
        const QVariant empty = db.scalar(
            "SELECT COUNT(*) FROM document_values WHERE variable_id = ? AND value_text = ''", {qint64(def.mlID)});
        if (empty.toLongLong() > 0)
            return E_VONK_MISSING_MANDATORY_VALUE;
    }
    return S_OK;
}

// Inserts a definition whose mlID is 0 or less, and updates it otherwise. The name and the stored
// values are checked before the first write. def is changed on the way: a new variable receives
// its id, and its attributes receive theirs. It opens no transaction itself, so the caller must
// provide one to keep the row and its child rows together.
HRESULT writeDefinition(querion::Db &db, VarDefData &def, qint64 seq)
{
    HRESULT hr = S_OK;
    const QString name = def.moName.moGetText().trimmed();
    if (name.isEmpty())
        return E_VONK_INVALID_NAME;
    // The variable's own row is excluded, so that saving it under an unchanged name is no clash.
    // For a new definition the excluded id is 0. The comparison uses the name key, not the name as
    // typed.
    const QVariant clash = db.scalar("SELECT id FROM variables WHERE name_key = ? AND id <> ?",
                                     {nameKey(name), qint64(def.mlID > 0 ? def.mlID : 0)});
    if (clash.isValid())
        return E_VONK_NAME_ALREADY_EXISTS;
    if (FAILED(hr = checkValues(db, def)))
        return hr;
    // These five values are spliced into the parameters of both statements below, so their order
    // must match the columns from unique_flag to fifth in each.
    const QVariantList flags = {qint64(def.mbUnique), qint64(def.mbMandatory), qint64(def.mbThird),
                                qint64(def.mbVersionFree), qint64(def.mbFifth)};
    if (def.mlID <= 0) {
        qint64 id = 0;
        if (FAILED(hr = ensureCounter(db, "variables")) || FAILED(hr = nextId(db, "variables", id)))
            return hr;
        def.mlID = std::int32_t(id);
        // Ten parameters: four before the flags, the five flags, and seq last. Only a new row
        // stores seq; the UPDATE below leaves the existing position alone.
        hr = db.exec("INSERT INTO variables (id, name, name_key, type, unique_flag, mandatory, third, version_free,"
                     " fifth, seq) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                     QVariantList {id, name, nameKey(name), qint64(def.mlType)} + flags + QVariantList {seq});
    } else {
        // An UPDATE that matches no row is not an error in SQL, so without this query an unknown
        // id would go on to get links and attributes without a variable.
        if (!db.scalar("SELECT id FROM variables WHERE id = ?", {qint64(def.mlID)}).isValid())
            return E_VONK_INVALID_ID;
        hr = db.exec("UPDATE variables SET name = ?, name_key = ?, type = ?, unique_flag = ?, mandatory = ?,"
                     " third = ?, version_free = ?, fifth = ? WHERE id = ?",
                     QVariantList {name, nameKey(name), qint64(def.mlType)} + flags + QVariantList {qint64(def.mlID)});
    }
    if (FAILED(hr))
        return hr;
    const qint64 id = def.mlID;
    // Deleting first lets the same code serve new and existing variables, and removes links that
    // are no longer in the list.
    if (FAILED(hr = db.exec("DELETE FROM variable_links WHERE variable_id = ?", {id})))
        return hr;
    qint64 n = 0;
    for (long value : def.moIDs) {
        if (FAILED(hr = db.exec("INSERT INTO variable_links (variable_id, seq, value) VALUES (?, ?, ?)",
                                {id, n++, qint64(value)})))
            return hr;
    }
    // The extensions must go first: they are found through the attribute_defs rows, which the
    // second statement removes.
    if (FAILED(hr = db.exec("DELETE FROM attribute_extensions WHERE attribute_id IN"
                            " (SELECT id FROM attribute_defs WHERE variable_id = ?)",
                            {id}))
        || FAILED(hr = db.exec("DELETE FROM attribute_defs WHERE variable_id = ?", {id})))
        return hr;
    n = 0;
    // Attributes get a new id on each save, even when nothing about them changed, so an attribute
    // id read earlier no longer holds after the variable is written again.
    for (AttribDefData *attr : def.moAttributes) {
        qint64 attrId = 0;
        if (FAILED(hr = ensureCounter(db, "attribute_defs")) || FAILED(hr = nextId(db, "attribute_defs", attrId)))
            return hr;
        attr->mlID = std::int32_t(attrId);
        if (FAILED(hr = db.exec("INSERT INTO attribute_defs (id, variable_id, seq, name, second_name, flags)"
                                " VALUES (?, ?, ?, ?, ?, ?)",
                                {attrId, id, n++, attr->moName.moGetText(), attr->moSecondName.moGetText(),
                                 qint64(attr->miFlags)})))
            return hr;
        // Counts from 0 again for each attribute, as seq orders the extensions only within their
        // attribute.
        qint64 e = 0;
        for (const SpStr &ext : attr->moExtensions) {
            if (FAILED(hr = db.exec("INSERT INTO attribute_extensions (attribute_id, seq, extension) VALUES (?, ?, ?)",
                                    {attrId, e++, ext.moGetText()})))
                return hr;
        }
    }
    return S_OK;
}

} // namespace

// Without a name, or with an empty one, all variables are read; otherwise those whose name key
// matches. The last two parameters are not used.
HRESULT SpUpdateVariableDefinition::mhGetVariables(Lst<VarDefData *> &out, const SpStr *name, void *, bool)
{
    QN_ENTER(d);
    const bool byName = name && !name->IsEmpty();
    const QString key = byName ? nameKey(name->moGetText()) : QString();
    const HRESULT hr = readDefinitions(*d->db, byName ? &key : nullptr, out);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpUpdateVariableDefinition::mhGetLastVariableChange(double &when)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    const QVariant v = d->db->scalar("SELECT changed FROM variable_change WHERE id = 1", {}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Without a stamp row the answer is 0.0, which stands for no recorded change.
    when = v.isValid() ? v.toDouble() : 0.0;
    return S_OK;
}

HRESULT SpUpdateVariableDefinition::mhGetSearchVarID(long type, long &id)
{
    QN_ENTER(d);
    // Search variables have types above 0xFFFF, as mhCreateSearchVariables gives them: 0x10001
    // passes, 0xFFFF is refused.
    if (type <= 0xFFFF)
        return mhFail(E_INVALIDARG, QStringLiteral("%1 is not a search variable type.").arg(type));
    const QVariant v = d->db->scalar("SELECT id FROM variables WHERE type = ? ORDER BY id", {qint64(type)});
    if (!v.isValid())
        return mhFail(E_VONK_KEY_NOT_FOUND, QStringLiteral("No search variable has the type 0x%1.").arg(type, 0, 16));
    id = long(v.toLongLong());
    return S_OK;
}

// Writes the definitions first, then deletes, then stamps the change, all in one transaction. A
// variable that is still in use is passed over without an error, so S_OK does not mean that every
// id in deleteIds is gone.
HRESULT SpUpdateVariableDefinition::mhUpdateVariables(long uid, Lst<VarDefData *> &defs, const Lst<long> &deleteIds,
                                                      void *)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightUpdateVariables);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change variables."));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = S_OK;
        // Each definition takes the next number, but only new ones store it. With a highest seq of
        // 7 and a list of one existing and one new variable, the existing one uses up 8 and the
        // new one is stored with 9.
        qint64 seq = d->db->scalar("SELECT COALESCE(MAX(seq), 0) FROM variables").toLongLong();
        for (VarDefData *def : defs) {
            if (!def)
                continue;
            // Must be read before writeDefinition, which fills in mlID; afterwards a new variable
            // would look like a changed one in the history.
            const bool isNew = def->mlID <= 0;
            if (FAILED(r = writeDefinition(*d->db, *def, ++seq))
                || FAILED(r = d->addHistory(kHistoryVariable, def->mlID, def->moName.moGetText().trimmed(),
                                            isNew ? kChangeCreated : kChangeChanged, uid)))
                return r;
        }
        for (long id : deleteIds) {
            // A variable that files hold values of or that a card names stays
            // (the caller checks afterwards). A check that fails refuses the
            // deletion: only a query that answers tells that the variable
            // exists and that no file holds a value of it.
            const QVariant name = d->db->scalar("SELECT name FROM variables WHERE id = ?", {qint64(id)}, &r);
            if (FAILED(r))
                return r;
            // An id that no longer exists is skipped, so deleting the same variable twice is no
            // error.
            if (!name.isValid())
                continue;
            // Rows with an empty text count too: a variable stays as long as any value row refers
            // to it.
            const QVariant values =
                d->db->scalar("SELECT COUNT(*) FROM document_values WHERE variable_id = ?", {qint64(id)}, &r);
            if (FAILED(r))
                return r;
            if (values.toLongLong() > 0)
                continue;
            QStringList cards;
            if (FAILED(r = cardsUsingVariable(*d->db, id, name.toString(), cards)))
                return r;
            if (!cards.isEmpty())
                continue;
            if (FAILED(r = d->addHistory(kHistoryVariable, id, name.toString(), kChangeDeleted, uid)))
                return r;
            // From the innermost table outwards: the extensions are found through the attributes,
            // so they must go before them.
            if (FAILED(r = d->db->exec("DELETE FROM attribute_extensions WHERE attribute_id IN"
                                       " (SELECT id FROM attribute_defs WHERE variable_id = ?)",
                                       {qint64(id)}))
                || FAILED(r = d->db->exec("DELETE FROM attribute_defs WHERE variable_id = ?", {qint64(id)}))
                || FAILED(r = d->db->exec("DELETE FROM variable_links WHERE variable_id = ?", {qint64(id)}))
                || FAILED(r = d->db->exec("DELETE FROM variables WHERE id = ?", {qint64(id)})))
                return r;
        }
        // Part of the same transaction, so the new time and the changes it announces become
        // visible together.
        return touchVariables(*d->db);
    });
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    return S_OK;
}

namespace {

// Writes only the generator's own row. replaceCounter matters only for an existing generator; a
// new one always stores def.mlCounter. A new id is put into def, where writeSerial needs it for
// the value list.
HRESULT writeSerialRow(querion::Db &db, SerNoDef &def, bool replaceCounter)
{
    const QString name = def.moName.moGetText().trimmed();
    if (name.isEmpty())
        return E_VONK_INVALID_NAME;
    HRESULT hr = S_OK;
    const QVariant clash = db.scalar("SELECT id FROM serial_generators WHERE name_key = ? AND id <> ?",
                                     {nameKey(name), qint64(def.mlID > 0 ? def.mlID : 0)});
    if (clash.isValid())
        return E_VONK_SERIAL_NUMBER_NAME_ALREADY_EXISTS;
    if (def.mlID <= 0) {
        qint64 id = 0;
        if (FAILED(hr = ensureCounter(db, "serial_generators")) || FAILED(hr = nextId(db, "serial_generators", id)))
            return hr;
        def.mlID = long(id);
        return db.exec(
            "INSERT INTO serial_generators (id, name, name_key, type, data, counter) VALUES (?, ?, ?, ?, ?, ?)",
            {id, name, nameKey(name), qint64(def.mlType), def.moData.moGetText(), qint64(def.mlCounter)});
    }
    if (!db.scalar("SELECT id FROM serial_generators WHERE id = ?", {qint64(def.mlID)}).isValid())
        return E_VONK_INVALID_ID;
    if (replaceCounter)
        return db.exec(
            "UPDATE serial_generators SET name = ?, name_key = ?, type = ?, data = ?, counter = ? WHERE id = ?",
            {name, nameKey(name), qint64(def.mlType), def.moData.moGetText(), qint64(def.mlCounter), qint64(def.mlID)});
    // The counter column is left out, so a definition that was read some time ago does not
    // overwrite the count reached since.
    return db.exec("UPDATE serial_generators SET name = ?, name_key = ?, type = ?, data = ? WHERE id = ?",
                   {name, nameKey(name), qint64(def.mlType), def.moData.moGetText(), qint64(def.mlID)});
}

// The row and the value list of a generator.
HRESULT writeSerial(querion::Db &db, SerNoDef &def, bool replaceCounter)
{
    // The row comes first because it gives a new generator the id under which its values are
    // stored.
    HRESULT hr = writeSerialRow(db, def, replaceCounter);
    if (SUCCEEDED(hr))
        hr = db.exec("DELETE FROM serial_values WHERE generator_id = ?", {qint64(def.mlID)});
    qint64 seq = 0;
    for (const SpStr &v : def.moValues) {
        // Tested at the top of the loop, so a failure of the row, of the deletion or of the
        // previous insert stops the writing and is the result returned.
        if (FAILED(hr))
            break;
        hr = db.exec("INSERT INTO serial_values (generator_id, seq, value) VALUES (?, ?, ?)",
                     {qint64(def.mlID), seq++, v.moGetText()});
    }
    return hr;
}

} // namespace

// An empty filter reads all generators, otherwise the name key must match. As in readDefinitions,
// an error while reading the values leaves the generators read so far in out.
HRESULT SpSerialNo::mhGetSerialNumberGenerators(Lst<SerNoDef *> &out, long, const SpStr &filter)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr = filter.IsEmpty()
        ? d->db->exec("SELECT id, name, type, data, counter FROM serial_generators ORDER BY id", {}, &rows)
        : d->db->exec("SELECT id, name, type, data, counter FROM serial_generators WHERE name_key = ? ORDER BY id",
                      {nameKey(filter)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *def = new SerNoDef;
        def->mlID = long(r.value(0).toLongLong());
        def->moName = r.value(1).toString();
        def->mlType = long(r.value(2).toLongLong());
        def->moData = r.value(3).toString();
        def->mlCounter = r.value(4).toLongLong();
        out.AddTail(def);
        Rows values;
        if (FAILED(hr = d->db->exec("SELECT value FROM serial_values WHERE generator_id = ? ORDER BY seq",
                                    {qint64(def->mlID)}, &values)))
            return mhFail(hr, d->db->lastError());
        for (const Row &v : values)
            def->moValues.AddTail(SpStr(v.value(0).toString()));
    }
    return S_OK;
}

HRESULT SpSerialNo::mhUpdateSerNoDef(SerNoDef &def, long uid, bool, const SpStr &)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightUpdateSerialNumbers);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change serial numbers."));
    // Read before writeSerial fills in the id, so that the history can tell a new generator from a
    // changed one.
    const bool isNew = def.mlID <= 0;
    hr = inTransaction(*d->db, [&] {
        // Only the value 1 replaces the stored counter of an existing generator.
        HRESULT r = writeSerial(*d->db, def, def.mlUpdateCounter == 1);
        if (SUCCEEDED(r))
            r = d->addHistory(querion::kHistorySerialNumber, def.mlID, def.moName.moGetText().trimmed(), isNew ? 1 : 2,
                              uid);
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// The list is the complete set wanted: generators not in it are deleted, and an empty list deletes
// them all. With 1, 2 and 3 stored and a list of 2 and one new name, 2 and the new one remain.
// Counters are replaced by those in the list.
HRESULT SpSerialNo::mhSetSerialNumbers(long uid, const Lst<SerNoDef *> &defs)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightUpdateSerialNumbers);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change serial numbers."));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        QList<qint64> keep;
        for (SerNoDef *def : defs) {
            if (!def)
                continue;
            // A generator named in the list keeps its row (matched by name
            // when the list does not carry its id).
            if (def->mlID <= 0) {
                // Without this lookup writeSerialRow would take the entry for a new generator and
                // refuse it because its name exists. It also finds rows written earlier in this
                // loop, so of two entries with the same name and no id the second overwrites the
                // first.
                const QVariant existing = d->db->scalar("SELECT id FROM serial_generators WHERE name_key = ?",
                                                        {nameKey(def->moName.moGetText().trimmed())});
                if (existing.isValid())
                    def->mlID = long(existing.toLongLong());
            }
            if (HRESULT r = writeSerial(*d->db, *def, true); FAILED(r))
                return r;
            // Only after writeSerial, since a new generator has no id before; without it in keep,
            // the loop below would delete the row just written.
            keep.append(def->mlID);
        }
        Rows rows;
        HRESULT r = d->db->exec("SELECT id FROM serial_generators", {}, &rows);
        if (FAILED(r))
            return r;
        for (const Row &row : rows) {
            const qint64 id = row.value(0).toLongLong();
            if (!keep.contains(id)
                && (FAILED(r = d->db->exec("DELETE FROM serial_generators WHERE id = ?", {id}))
                    || FAILED(r = d->db->exec("DELETE FROM serial_values WHERE generator_id = ?", {id}))))
                return r;
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Adds the search variables that are missing, recognised by type and not by name, so it can be run
// again without creating duplicates. Outside maintenance only the administrator may call it.
HRESULT SpUpdateVariableDefinition::mhCreateSearchVariables()
{
    QN_ENTER(d);
    if (!d->maintenance && d->boundUserId != kAdminUserId)
        return mhFail(E_VONK_PERMISSION_DENIED, QStringLiteral("Permission denied."));
    // The search tool's own variables: name, folder, state, checked-out user,
    // category, version and the file's full text.
    static const struct
    {
        long type;
        const char *name;
    } kSearchVariables[] = {{0x10001, "<File name>"},      {0x10002, "<Folder>"},   {0x10003, "<State>"},
                            {0x10004, "<Checked out by>"}, {0x10005, "<Category>"}, {0x10006, "<Version>"},
                            {0x10007, "<Contents>"}};
    Db &db = *d->db;
    HRESULT hr = inTransaction(db, [&]() -> HRESULT {
        HRESULT r = ensureCounter(db, "variables");
        if (FAILED(r))
            return r;
        // Only variables that are really inserted advance seq. With a highest seq of 12 and two of
        // the seven present, the other five get 13 to 17.
        qint64 seq = db.scalar("SELECT COALESCE(MAX(seq), 0) FROM variables").toLongLong();
        for (const auto &v : kSearchVariables) {
            if (db.scalar("SELECT id FROM variables WHERE type = ?", {qint64(v.type)}).isValid())
                continue;
            qint64 id = 0;
            if (FAILED(r = nextId(db, "variables", id)))
                return r;
            const QString name = QString::fromLatin1(v.name);
            r = db.exec("INSERT INTO variables (id, name, name_key, type, unique_flag, mandatory, third, version_free,"
                        " fifth, seq) VALUES (?, ?, ?, ?, 0, 0, 0, 0, 0, ?)",
                        {id, name, nameKey(name), qint64(v.type), ++seq});
            if (FAILED(r))
                return r;
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, db.lastError()) : S_OK;
}

// Fills two texts with one entry per line: the distinct second names of attributes, and the
// distinct extension lists, each joined with commas.
HRESULT SpUpdateVariableDefinition::mhGetEditVarComboLists(SpStr &attributeNames, SpStr &extensionLists)
{
    QN_ENTER(d);
    Rows names;
    HRESULT hr = d->db->exec("SELECT DISTINCT second_name FROM attribute_defs WHERE second_name <> ''"
                             " ORDER BY second_name",
                             {}, &names);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    QStringList first;
    for (const Row &r : names)
        first.append(r.value(0).toString());
    Rows exts;
    // Ordering by attribute keeps the rows of one list together, which the grouping below relies
    // on.
    if (FAILED(hr = d->db->exec("SELECT attribute_id, extension FROM attribute_extensions ORDER BY attribute_id, seq",
                                {}, &exts)))
        return mhFail(hr, d->db->lastError());
    // One line per attribute definition's extension list, each list once.
    QStringList second;
    QStringList current;
    qint64 owner = -1;
    // Closes the list gathered so far, dropping it if empty or already present. Attributes 5 and 6
    // with \"doc\", \"txt\" and attribute 7 with \"dwg\" give two lines, \"doc, txt\" and \"dwg\".
    // The same extensions in another order make a line of their own.
    auto flush = [&]() {
        const QString line = current.join(QStringLiteral(", "));
        if (!line.isEmpty() && !second.contains(line))
            second.append(line);
        current.clear();
    };
    for (const Row &r : exts) {
        // A new attribute id ends the previous list. On the first row owner is still -1 and
        // nothing is gathered, so that flush adds no line.
        if (r.value(0).toLongLong() != owner) {
            flush();
            owner = r.value(0).toLongLong();
        }
        current.append(r.value(1).toString());
    }
    // The last attribute has no following row to close its list.
    flush();
    attributeNames = first.join(QLatin1Char('\n'));
    extensionLists = second.join(QLatin1Char('\n'));
    return S_OK;
}

// Appends the cards that use the variable and the workflow states that name it as rev_variable_id.
// An unknown id is an error here, not an empty result.
HRESULT SpUpdateVariableDefinition::mhGetWhereUsedVariable(long id, WhereUsedVar &where)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    const QVariant name = d->db->scalar("SELECT name FROM variables WHERE id = ?", {qint64(id)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!name.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No variable has the id %1.").arg(id));
    QStringList cards;
    if (FAILED(hr = cardsUsingVariable(*d->db, id, name.toString(), cards)))
        return mhFail(hr, d->db->lastError());
    for (const QString &card : cards)
        where.moCards.AddTail(SpStr(card));
    Rows states;
    if (FAILED(
            hr = d->db->exec("SELECT name FROM states WHERE rev_variable_id = ? ORDER BY name", {qint64(id)}, &states)))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : states)
        where.moWorkflowStates.AddTail(SpStr(r.value(0).toString()));
    return S_OK;
}

HRESULT SpUpdateVariableDefinition::mhGetVariableHistory(ChroniclexItem *&items, long &count)
{
    QN_ENTER(d);
    const HRESULT hr = appendHistory(*d->db, kHistoryVariable, 0, items, count);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Lists the documents that hold the value, ignoring case, so \"a1\" also finds \"A1\". The outer
// join keeps values whose document row is absent.
HRESULT SpUpdateVariableDefinition::mhGetDuplicateValues(long id, const SpStr &value, Lst<SpStr> &names, long limit)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr = d->db->exec("SELECT v.document_id, doc.name FROM document_values v"
                                   " LEFT JOIN documents doc ON doc.id = v.document_id"
                                   " WHERE v.variable_id = ? AND LOWER(v.value_text) = LOWER(?)"
                                   " ORDER BY doc.name, v.document_id",
                                   {qint64(id), value.moGetText()}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    long n = 0;
    for (const Row &r : rows) {
        // A limit of 0 or less means no limit. With a limit of 2 the first two rows pass while n
        // is 0 and 1, and the third ends the loop.
        if (limit > 0 && n++ >= limit)
            break;
        const QString name = r.value(1).toString();
        // A document without a name is shown by its id, such as #57 for document 57, so that it
        // still appears in the list.
        names.AddTail(SpStr(name.isEmpty() ? QStringLiteral("#%1").arg(r.value(0).toLongLong()) : name));
    }
    return S_OK;
}
