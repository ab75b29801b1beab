/*
 * Reads and writes card lists, their rows and their change history in the vault database. A list
 * is one row of card_lists and its values are rows of card_list_rows, tied to it by list id and
 * ordered by seq. The methods that add, delete or replace rows check the user's right first,
 * validate next and write last, inside a transaction. Storing a whole list chains the add or
 * update step with the row step in one outer transaction, so the id that the first step puts into
 * the record is what the second one works on. Readers append to the caller's vector only once
 * their query has succeeded.
 */
#include "outside/querion/sppicklore.h"

#include "outside/querion/cardusage.h"
#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"

#include <algorithm>

using namespace querion;

namespace {

// The right to administer card lists.
constexpr unsigned kRightCardLists = 0x20000;
// History entries of card lists (object kind of the history table).
constexpr int kHistoryCardList = 41;

// "New", "New (2)", "New (3)", ...: the first name after `name` that no list
// has.
QString freeName(Db &db, const QString &name)
{
    // Cuts an earlier suffix so that numbers do not pile up: with "New" and "New (2)" taken, the
    // name "New (2)" gives base "New", then tries "New (2)" and returns "New (3)". The tail in
    // brackets need not be a number: "Cards (old)" leads to "Cards (2)".
    QString base = name;
    const qsizetype open = base.lastIndexOf(QStringLiteral(" ("));
    // A position above 0 keeps the base from becoming empty; a name without " (" gives -1 and
    // stays whole.
    if (open > 0 && base.endsWith(QLatin1Char(')')))
        base.truncate(open);
    for (int n = 2;; ++n) {
        const QString candidate = QStringLiteral("%1 (%2)").arg(base).arg(n);
        // Compares by name key, the same test mhAddList makes, so the name found here passes that
        // test on the next call as long as no other list takes it first.
        if (!db.scalar("SELECT id FROM card_lists WHERE name_key = ?", {nameKey(candidate)}).isValid())
            return candidate;
    }
}

} // namespace

// The records carry no password, since none is read from the table; moPassword keeps its empty
// default. Existing entries of the vector are kept.
HRESULT SpPicklore::mhGetLists(std::vector<CardList *> &out)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr = d->db->exec("SELECT id, name, type, sql_command, sql_server, sql_database, sql_login,"
                                   " refresh_by_key, refresh_minutes, registry_key FROM card_lists ORDER BY name_key",
                                   {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *list = new CardList;
        list->mlID = long(r.value(0).toLongLong());
        list->moName = r.value(1).toString();
        list->mlType = long(r.value(2).toLongLong());
        list->moSqlCommand = r.value(3).toString();
        list->moServer = r.value(4).toString();
        list->moDatabase = r.value(5).toString();
        list->moLogin = r.value(6).toString();
        list->mlRefreshByKey = long(r.value(7).toLongLong());
        list->mlRefreshMinutes = long(r.value(8).toLongLong());
        list->moRegistryKey = r.value(9).toString();
        out.push_back(list);
    }
    return S_OK;
}

HRESULT SpPicklore::mhAddList(CardList &list, long uid, bool rename)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightCardLists);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change card lists."));
    // The trimmed text is what gets checked, stored and written back, so a name of blanks only
    // counts as empty.
    const QString name = list.moName.moGetText().trimmed();
    if (name.isEmpty() || name.size() > 255)
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("A card list needs a name of 1 to 255 characters."));
    if (list.mlType < 1 || list.mlType > 3)
        return mhFail(E_INVALIDARG, QStringLiteral("%1 is not a card-list type.").arg(list.mlType));
    if (d->db->scalar("SELECT id FROM card_lists WHERE name_key = ?", {nameKey(name)}).isValid()) {
        // The call still fails after a rename: nothing is stored, and the caller has to call again
        // with the new name.
        if (rename)
            list.moName = freeName(*d->db, name);
        return mhFail(E_VONK_NAME_ALREADY_EXISTS, QStringLiteral("A card list named \"%1\" exists.").arg(name));
    }
    // Held outside the record until the transaction has succeeded, so a failed insert leaves
    // list.mlID unchanged.
    qint64 id = 0;
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = nextId(*d->db, "card_lists", id);
        if (FAILED(r))
            return r;
        if (FAILED(r = d->db->exec("INSERT INTO card_lists (id, name, name_key, type, sql_command, sql_server,"
                                   " sql_database, sql_login, refresh_by_key, refresh_minutes, registry_key)"
                                   " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                                   {id, name, nameKey(name), qint64(list.mlType), list.moSqlCommand.moGetText(),
                                    list.moServer.moGetText(), list.moDatabase.moGetText(), list.moLogin.moGetText(),
                                    qint64(list.mlRefreshByKey), qint64(list.mlRefreshMinutes),
                                    list.moRegistryKey.moGetText()})))
            return r;
        // Written in the same transaction as the list, so neither is kept without the other.
        return d->addHistory(kHistoryCardList, long(id), name, kChangeCreated, uid);
    });
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    list.mlID = long(id);
    list.moName = name;
    return S_OK;
}

HRESULT SpPicklore::mhGetRows(long listId, std::vector<CardListRow> &rows)
{
    QN_ENTER(d);
    Rows found;
    const HRESULT hr =
        d->db->exec("SELECT value, alias FROM card_list_rows WHERE list_id = ? ORDER BY seq", {qint64(listId)}, &found);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : found)
        rows.push_back({SpStr(r.value(0).toString()), SpStr(r.value(1).toString())});
    return S_OK;
}

HRESULT SpPicklore::mhSetRows(long listId, const std::vector<CardListRow> &rows, long uid)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightCardLists);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change card lists."));
    // Checked before the delete, so an unknown id is reported and no rows are written for a list
    // that does not exist.
    if (!d->db->scalar("SELECT id FROM card_lists WHERE id = ?", {qint64(listId)}).isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No card list has the id %1.").arg(listId));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = d->db->exec("DELETE FROM card_list_rows WHERE list_id = ?", {qint64(listId)});
        // Numbers the rows 0, 1, 2 in the order passed, which is the order mhGetRows returns. An
        // empty vector just clears the list.
        qint64 seq = 0;
        for (const CardListRow &row : rows) {
            // Catches a failed delete as well as a failed insert of the row before; the last
            // insert's result is returned after the loop.
            if (FAILED(r))
                break;
            r = d->db->exec("INSERT INTO card_list_rows (list_id, seq, value, alias) VALUES (?, ?, ?, ?)",
                            {qint64(listId), seq++, row.moValue.moGetText(), row.moAlias.moGetText()});
        }
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpPicklore::mhStoreWhole(CardList &list, const std::vector<CardListRow> &rows, long uid)
{
    QN_ENTER(d);
    // The add step sets the id and trimmed name in the record before the outer transaction ends.
    // This copy undoes that when a later step or the commit fails; otherwise the record would
    // carry the id of a list that was rolled back.
    const CardList before = list;
    // The steps keep their own failure texts; a failed commit gives the
    // database's.
    bool stepFailed = false;
    const HRESULT hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = list.mlID == -1 ? mhAddList(list, uid, false) : mhUpdateList(list, uid);
        // For type 2 the rows argument is ignored.
        if (SUCCEEDED(r))
            r = list.mlType == 2 ? mhSaveValues(list, uid) : mhSetRows(list.mlID, rows, uid);
        // Stays false when the steps succeeded but the transaction itself failed; only then is the
        // database's error text reported below.
        stepFailed = FAILED(r);
        return r;
    });
    if (FAILED(hr)) {
        list = before;
        if (!stepFailed)
            return mhFail(hr, d->db->lastError());
    }
    return hr;
}

HRESULT SpPicklore::mhGetCardsUsedBy(long listId, std::vector<SpStr> &cards)
{
    QN_ENTER(d);
    QStringList names;
    const HRESULT hr = cardsUsingCardList(*d->db, listId, names);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const QString &name : names)
        cards.emplace_back(name);
    return S_OK;
}

// Works from the id alone: the other fields of the record are neither read nor changed.
HRESULT SpPicklore::mhDeleteList(CardList &list, long uid)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightCardLists);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change card lists."));
    // Cards that use the list block the delete, and their names go into the error text.
    QStringList cards;
    if (FAILED(hr = cardsUsingCardList(*d->db, list.mlID, cards)))
        return mhFail(hr, d->db->lastError());
    if (!cards.isEmpty())
        return mhFail(E_ACCESSDENIED,
                      QStringLiteral("The card list is used by: %1.").arg(cards.join(QStringLiteral(", "))));
    // Read before the delete because the history entry needs the stored name, which may differ
    // from the one in the record. An invalid value means there is no such list.
    const QVariant name = d->db->scalar("SELECT name FROM card_lists WHERE id = ?", {qint64(list.mlID)});
    if (!name.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No card list has the id %1.").arg(list.mlID));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = d->db->exec("DELETE FROM card_list_rows WHERE list_id = ?", {qint64(list.mlID)});
        if (SUCCEEDED(r))
            r = d->db->exec("DELETE FROM card_lists WHERE id = ?", {qint64(list.mlID)});
        if (SUCCEEDED(r))
            r = d->addHistory(kHistoryCardList, list.mlID, name.toString(), kChangeDeleted, uid);
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpPicklore::mhGetHistory(long listId, std::vector<History *> &out)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr = listId == -1
        ? d->db->exec("SELECT changed, id, name, change_kind FROM history WHERE object_kind = ? ORDER BY id",
                      {qint64(kHistoryCardList)}, &rows)
        : d->db->exec("SELECT changed, id, name, change_kind FROM history WHERE object_kind = ? AND object_id = ?"
                      " ORDER BY id",
                      {qint64(kHistoryCardList), qint64(listId)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        auto *h = new History;
        h->mdDate = r.value(0).toDouble();
        // The number of the history entry itself, not the id of the list it concerns.
        h->mlNumber = long(r.value(1).toLongLong());
        h->moName = r.value(2).toString();
        h->mlKind = long(r.value(3).toLongLong());
        out.push_back(h);
    }
    return S_OK;
}
