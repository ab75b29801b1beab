// Calls of the definition modules: a card list read and changed by name, the
// file types' flags, drawing extensions and duplicate-name rule, and the
// vault's settings dictionaries.

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/spdictionary.h"
#include "outside/querion/spfilefmt.h"
#include "outside/querion/sppicklore.h"

#include "platform/hresult_codes.h"

#include <QSet>

using namespace querion;

namespace {

// The two rights are bit masks handed to checkWrite before a change. The file-type right also
// covers the duplicate-name rule. The third value is the kind under which card-list changes enter
// the history.
constexpr unsigned kRightCardLists = 0x20000;
constexpr unsigned kRightFileTypes = 0x800000;
constexpr int kHistoryCardList = 41;

// The extensions of a drawing-extension text: comma-separated, blanks around
// each ignored, empty parts skipped.
QStringList drawingParts(const QString &text)
{
    // The text "dwg, ,pdf " gives "dwg" and "pdf". An empty text splits into one empty part, which
    // is skipped, so the result is an empty list.
    QStringList parts;
    for (const QString &p : text.split(QLatin1Char(','))) {
        const QString t = p.trimmed();
        if (!t.isEmpty())
            parts << t;
    }
    return parts;
}

} // namespace

// Uses list.moName as the search key and fills the rest of the record from the row found. The name
// is overwritten as well, so the caller gets the stored spelling back.
HRESULT SpPicklore::mhGetList(CardList &list)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr =
        d->db->exec("SELECT id, name, type, sql_command, sql_server, sql_database, sql_login, refresh_by_key,"
                    " refresh_minutes, registry_key FROM card_lists WHERE name_key = ?",
                    {nameKey(list.moName.moGetText().trimmed())}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // An unknown name isn't an error: the call succeeds and leaves the record as it came in. A
    // caller that must tell the two cases apart has to look at the record, for example at an id it
    // set beforehand.
    if (rows.isEmpty())
        return S_OK;
    const Row &r = rows.first();
    list.mlID = long(r.value(0).toLongLong());
    list.moName = r.value(1).toString();
    list.mlType = long(r.value(2).toLongLong());
    list.moSqlCommand = r.value(3).toString();
    list.moServer = r.value(4).toString();
    list.moDatabase = r.value(5).toString();
    list.moLogin = r.value(6).toString();
    list.mlRefreshByKey = long(r.value(7).toLongLong());
    list.mlRefreshMinutes = long(r.value(8).toLongLong());
    list.moRegistryKey = r.value(9).toString();
    return S_OK;
}

// Changes an existing card list, found by its id; it never creates one. All checks come before the
// transaction, each with its own error code, and the record passed in changes only at the very
// end.
HRESULT SpPicklore::mhUpdateList(CardList &list, long uid)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightCardLists);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change card lists."));
    const QString name = list.moName.moGetText().trimmed();
    if (name.isEmpty() || name.size() > 255)
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("A card list needs a name of 1 to 255 characters."));
    // Only types 1, 2 and 3 are accepted; 0 and 4 are both refused.
    if (list.mlType < 1 || list.mlType > 3)
        return mhFail(E_INVALIDARG, QStringLiteral("%1 is not a card-list type.").arg(list.mlType));
    // A query that fails (the database cannot be reached) says so; only a
    // query that answers without the list means there is none.
    const QVariant found = d->db->scalar("SELECT id FROM card_lists WHERE id = ?", {qint64(list.mlID)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!found.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No card list has the id %1.").arg(list.mlID));
    // Leaving out the list's own row lets it keep its name or change only the case of it. Without
    // that condition every update that keeps the name would be refused as a duplicate.
    const QVariant other = d->db->scalar("SELECT id FROM card_lists WHERE name_key = ? AND id <> ?",
                                         {nameKey(name), qint64(list.mlID)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (other.isValid())
        return mhFail(E_VONK_NAME_ALREADY_EXISTS, QStringLiteral("A card list named \"%1\" exists.").arg(name));
    // The change and its history entry share one transaction, so that neither is stored without
    // the other.
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        const HRESULT r = d->db->exec(
            "UPDATE card_lists SET name = ?, name_key = ?, type = ?, sql_command = ?, sql_server = ?,"
            " sql_database = ?, sql_login = ?, refresh_by_key = ?, refresh_minutes = ?, registry_key = ? WHERE id = ?",
            {name, nameKey(name), qint64(list.mlType), list.moSqlCommand.moGetText(), list.moServer.moGetText(),
             list.moDatabase.moGetText(), list.moLogin.moGetText(), qint64(list.mlRefreshByKey),
             qint64(list.mlRefreshMinutes), list.moRegistryKey.moGetText(), qint64(list.mlID)});
        if (FAILED(r))
            return r;
        return d->addHistory(kHistoryCardList, list.mlID, name, kChangeChanged, uid);
    });
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // The caller's record takes the trimmed name only after the update has succeeded, so that it
    // matches the stored row.
    list.moName = name;
    return S_OK;
}

// Gives the same result as mhGetExtensionsWithDrawings, so a change made there shows in both
// calls.
HRESULT SpFileFmt::mhGetExtensions(Lst<FileType *> &types) { return mhGetExtensionsWithDrawings(types); }

// Adds or updates the file types given and leaves all others in the vault alone; nothing is
// deleted. The whole list is checked before the first write, so one bad entry refuses the call
// before anything is stored.
HRESULT SpFileFmt::mhUpdateExtensionsWithDrawings(long uid, Lst<FileType *> &types)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightFileTypes);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change file types."));
    // Every drawing extension must be a file type of the vault, or one of
    // the types stored by this call.
    Rows rows;
    if (FAILED(hr = d->db->exec("SELECT extension_key FROM file_types", {}, &rows)))
        return mhFail(hr, d->db->lastError());
    // Holds extension keys made by nameKey, as stored in extension_key. Every lookup has to go
    // through nameKey too, or a difference in spelling would count as an unknown type.
    QSet<QString> known;
    for (const Row &r : rows)
        known.insert(r.value(0).toString());
    // The types of this call are added before any is checked, so their order doesn't matter: a
    // type may name as its drawing extension one that comes later in the list.
    for (const FileType *t : types)
        known.insert(nameKey(t->moExtension.moGetText().trimmed()));
    for (const FileType *t : types) {
        const QString ext = t->moExtension.moGetText().trimmed();
        if (ext.isEmpty() || ext.size() > 255)
            return mhFail(E_VONK_INVALID_USER_DATA, QStringLiteral("A file type needs an extension."));
        // The drawing text is split only for this check. It is stored as given, blanks and empty
        // parts included, so whoever reads it has to split it with the same tolerance.
        for (const QString &drawing : drawingParts(t->moDrawings.moGetText()))
            if (!known.contains(nameKey(drawing)))
                return mhFail(E_VONK_INVALID_USER_DATA,
                              QStringLiteral("\"%1\" is not a file type of the vault.").arg(drawing));
    }
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        for (FileType *t : types) {
            const QString ext = t->moExtension.moGetText().trimmed();
            HRESULT r = S_OK;
            // A type with an id is looked up by that id, one with id 0 by its extension. Passing
            // an extension the vault already has with id 0 therefore updates the existing type
            // instead of adding a second one.
            QVariant id = t->mlID
                ? d->db->scalar("SELECT id FROM file_types WHERE id = ?", {qint64(t->mlID)}, &r)
                : d->db->scalar("SELECT id FROM file_types WHERE extension_key = ?", {nameKey(ext)}, &r);
            if (FAILED(r))
                return r;
            // An update touches only the flags and the drawing extensions; the stored extension
            // stays, even if the record spells it differently. An id that isn't found leads to the
            // insert and is replaced by a new one.
            if (id.isValid()) {
                r = d->db->exec("UPDATE file_types SET flags = ?, drawings = ? WHERE id = ?",
                                {qint64(t->mlFlags), t->moDrawings.moGetText(), id.toLongLong()});
            } else {
                // Takes the number after the highest id, or 1 when the table is empty, since MAX
                // gives null there. Ids 1, 2 and 7 lead to 8. The query runs again for each new
                // type and so counts those inserted earlier in this transaction.
                const qint64 next =
                    d->db->scalar("SELECT COALESCE(MAX(id), 0) + 1 FROM file_types", {}, &r).toLongLong();
                if (FAILED(r))
                    return r;
                r = d->db->exec("INSERT INTO file_types (id, extension, extension_key, flags, drawings)"
                                " VALUES (?, ?, ?, ?, ?)",
                                {next, ext, nameKey(ext), qint64(t->mlFlags), t->moDrawings.moGetText()});
                id = next;
            }
            if (FAILED(r))
                return r;
            // The caller's record gets the id of its row, whether that was found or just made.
            t->mlID = long(id.toLongLong());
        }
        return S_OK;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Returns the duplicate-name rule in flags and appends one record for each extension the rule
// lists. The records are allocated here and not freed here, so they pass to whoever holds the
// list.
HRESULT SpFileFmt::mhGetUniqueNameExtensions(Lst<FileType *> &types, long &flags)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    const QVariant stored = d->db->scalar("SELECT flags FROM unique_name_rule WHERE id = 1", {}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Without a stored rule the result is 1, one of the three values that
    // mhUpdateUniqueNameExtensions accepts.
    flags = stored.isValid() ? long(stored.toLongLong()) : 1;
    Rows rows;
    if (FAILED(hr = d->db->exec("SELECT extension FROM unique_name_extensions ORDER BY extension_key", {}, &rows)))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *t = new FileType;
        // The value 8 marks an extension as listed. The update stores exactly the types carrying
        // it, so a list read here can be passed back unchanged and keeps the same extensions.
        t->mlFlags = 8;
        t->moExtension = r.value(0).toString();
        types.AddTail(t);
    }
    return S_OK;
}

// Sets the rule and changes the extension list entry by entry: a type with flags 8 is put in, one
// with other flags is taken out, and an extension not passed stays as it is. To remove one, the
// caller must pass it with other flags.
HRESULT SpFileFmt::mhUpdateUniqueNameExtensions(Lst<FileType *> &types, long flags)
{
    QN_ENTER(d);
    // The call has no user parameter, so the right is checked for the bound user.
    HRESULT hr = d->checkWrite(d->boundUserId, kRightFileTypes);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change file types."));
    if (flags != 1 && flags != 2 && flags != 8)
        return mhFail(E_INVALIDARG, QStringLiteral("%1 is not a duplicate-name rule.").arg(flags));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        // The rule is a single row with id 1. Deleting and inserting it works whether or not it
        // existed before, where an UPDATE would do nothing on an empty table.
        HRESULT r = d->db->exec("DELETE FROM unique_name_rule WHERE id = 1");
        if (SUCCEEDED(r))
            r = d->db->exec("INSERT INTO unique_name_rule (id, flags) VALUES (1, ?)", {qint64(flags)});
        for (const FileType *t : types) {
            // Tested at the start of each round so that a failure of the rule statements above
            // also stops the loop before its first change.
            if (FAILED(r))
                break;
            const QString ext = t->moExtension.moGetText().trimmed();
            // A blank extension is passed over without an error, unlike in
            // mhUpdateExtensionsWithDrawings, which refuses the call.
            if (ext.isEmpty())
                continue;
            // The old row goes in either case. For flags 8 this avoids a second row with the same
            // key and renews the spelling; for other flags the deletion is the whole change. If an
            // extension occurs twice in the list, the last one decides.
            r = d->db->exec("DELETE FROM unique_name_extensions WHERE extension_key = ?", {nameKey(ext)});
            if (SUCCEEDED(r) && t->mlFlags == 8)
                r = d->db->exec("INSERT INTO unique_name_extensions (extension_key, extension) VALUES (?, ?)",
                                {nameKey(ext), ext});
        }
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Finds a dictionary by name and, if create is exactly 1, makes a missing one. The name is
// compared through nameKey but not trimmed, so blanks around it count.
HRESULT SpDictionary::mhGetDicID(const SpStr &name, long create, long &id)
{
    QN_ENTER(d);
    const QString text = name.moGetText();
    HRESULT hr = S_OK;
    const QVariant found = d->db->scalar("SELECT id FROM dictionaries WHERE name_key = ?", {nameKey(text)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (found.isValid()) {
        id = long(found.toLongLong());
        return S_OK;
    }
    // Any value other than 1 means look up only, including other values that aren't zero.
    if (create != 1)
        return mhFail(E_VONK_KEY_NOT_FOUND, QStringLiteral("No dictionary is named \"%1\".").arg(text));
    qint64 made = 0;
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = S_OK;
        // The next number is taken inside the transaction that uses it; the first dictionary gets
        // 1.
        made = d->db->scalar("SELECT COALESCE(MAX(id), 0) + 1 FROM dictionaries", {}, &r).toLongLong();
        if (SUCCEEDED(r))
            r = d->db->exec("INSERT INTO dictionaries (id, name, name_key) VALUES (?, ?, ?)",
                            {made, text, nameKey(text)});
        return r;
    });
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // The id is handed out only after the transaction has succeeded, so a failed call leaves the
    // caller's value alone.
    id = long(made);
    return S_OK;
}

// Reads one value of a dictionary. A missing key isn't an error: the call returns S_OK with an
// empty value, and a dictionary id that doesn't exist looks just the same. Only found tells a
// missing entry from one whose text is empty.
HRESULT SpDictionary::mhGetAt(long id, const SpStr &key, SpStr &value, short *found)
{
    QN_ENTER(d);
    HRESULT hr = S_OK;
    // The key goes into the query as given, not through nameKey as dictionary names do. mhSetAt
    // stores it the same way, and the two must stay alike.
    const QVariant v = d->db->scalar("SELECT value FROM dictionary_values WHERE dictionary_id = ? AND entry_key = ?",
                                     {qint64(id), key.moGetText()}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    value = v.isValid() ? v.toString() : QString();
    // The flag follows the COM convention, where true is -1 and not 1, so it should be tested
    // against 0. A caller that doesn't need it passes null.
    if (found)
        *found = v.isValid() ? -1 : 0;
    return S_OK;
}

// Stores a value under a key, replacing the one that was there. An empty value isn't treated as a
// deletion; its row is still written.
HRESULT SpDictionary::mhSetAt(long id, const SpStr &key, const SpStr &value)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(d->boundUserId, 0);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change the vault's settings."));
    // Checks that the dictionary exists, so that no value is stored under an id without a
    // dictionary, where mhGetDicID could never lead to it.
    const QVariant found = d->db->scalar("SELECT id FROM dictionaries WHERE id = ?", {qint64(id)}, &hr);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (!found.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No dictionary has the id %1.").arg(id));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        // Deleting first lets the same two statements serve new and existing keys. In one
        // transaction, a failed insert doesn't cost the old value.
        HRESULT r = d->db->exec("DELETE FROM dictionary_values WHERE dictionary_id = ? AND entry_key = ?",
                                {qint64(id), key.moGetText()});
        if (SUCCEEDED(r))
            r = d->db->exec("INSERT INTO dictionary_values (dictionary_id, entry_key, value) VALUES (?, ?, ?)",
                            {qint64(id), key.moGetText(), value.moGetText()});
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}
