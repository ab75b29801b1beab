/*
 * Finds or creates a named dictionary and reads and writes the texts stored under its id. A caller
 * turns a name into an id with mhGetDicID first and passes that id to mhGetAt and mhSetAt, which
 * work on the values table alone. Names are trimmed and matched through nameKey, while value keys
 * are used exactly as given.
 */
#include "outside/querion/spdictionary.h"

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"

using namespace querion;

HRESULT SpDictionary::mhGetDicID(const SpStr &name, long create, long &id)
{
    QN_ENTER(d);
    const QString text = QString(name).trimmed();
    if (text.isEmpty())
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("A dictionary entry needs a name."));
    Db &db = *d->db;
    qint64 found = 0;
    HRESULT hr = inTransaction(db, [&]() -> HRESULT {
        found = db.scalar("SELECT id FROM dictionaries WHERE name_key = ?", {nameKey(text)}).toLongLong();
        // A hit, or a miss without create, ends here with S_OK; a miss leaves found at 0 and
        // becomes a failure after the transaction.
        if (found || !create)
            return S_OK;
        // Ids start at 1, so 0 stays free to mean "not found": an empty table gives 0 + 1 = 1, a
        // highest id of 7 gives 8.
        found = db.scalar("SELECT COALESCE(MAX(id), 0) + 1 FROM dictionaries", {}).toLongLong();
        return db.exec("INSERT INTO dictionaries (id, name, name_key) VALUES (?, ?, ?)", {found, text, nameKey(text)});
    });
    if (FAILED(hr))
        return mhFail(hr, db.lastError());
    if (!found)
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("There is no dictionary entry \"%1\".").arg(text));
    id = long(found);
    return S_OK;
}

HRESULT SpDictionary::mhGetAt(long id, const SpStr &key, SpStr &value, long &found)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr = d->db->exec("SELECT value FROM dictionary_values WHERE dic_id = ? AND dic_key = ?",
                                   {qint64(id), QString(key)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // A stored empty text and a missing key both give an empty value, so only found tells them
    // apart.
    found = rows.isEmpty() ? 0 : -1;
    value = rows.isEmpty() ? QString() : rows[0][0].toString();
    return S_OK;
}

HRESULT SpDictionary::mhSetAt(long id, const SpStr &key, const SpStr &value)
{
    QN_ENTER(d);
    Db &db = *d->db;
    // Between the delete and the insert the key has no value, so both run in one transaction.
    // Deleting nothing is no failure, which lets the same path store a new key.
    const HRESULT hr = inTransaction(db, [&]() -> HRESULT {
        HRESULT h =
            db.exec("DELETE FROM dictionary_values WHERE dic_id = ? AND dic_key = ?", {qint64(id), QString(key)});
        return FAILED(h) ? h
                         : db.exec("INSERT INTO dictionary_values (dic_id, dic_key, value) VALUES (?, ?, ?)",
                                   {qint64(id), QString(key), QString(value)});
    });
    return FAILED(hr) ? mhFail(hr, db.lastError()) : S_OK;
}
