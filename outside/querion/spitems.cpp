/*
 * Keeps the vault's item settings, a single row with id 1 in item_admin_info, and finds the
 * variables that item cards use. Saving checks the right and then the ids the settings point to,
 * before it replaces the row and notes the change in the history. Loading gives the defaults of
 * ItemAdminInfo when no row exists. The variable search joins cards and variables by card name,
 * folded with nameKey on both sides.
 */
#include "outside/querion/spitems.h"

#include "outside/querion/cardusage.h"
#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"

using namespace querion;

namespace {
// The right to change the item settings.
constexpr unsigned kRightItems = 0x200000;
// The card type of item cards.
constexpr qint64 kItemCard = 4;
} // namespace

HRESULT SpItems::mhLoadItemAdminInfo(ItemAdminInfo &info, long, bool)
{
    QN_ENTER(d);
    Rows rows;
    const HRESULT hr = d->db->exec("SELECT descriptive_var_id, item_id_var_id, generator_id, flag FROM item_admin_info"
                                   " WHERE id = 1",
                                   {}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // The reset waits until the query has succeeded, so a failed load leaves the caller's settings
    // as they were.
    info = ItemAdminInfo();
    if (!rows.isEmpty()) {
        info.mlDescriptiveVarID = long(rows.first()[0].toLongLong());
        info.mlItemIdVarID = long(rows.first()[1].toLongLong());
        info.mlGeneratorID = long(rows.first()[2].toLongLong());
        info.mbFlag = static_cast<unsigned char>(rows.first()[3].toLongLong());
    }
    return S_OK;
}

HRESULT SpItems::mhSaveItemAdminInfo(const ItemAdminInfo &info, long uid, long)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightItems);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change the item settings."));
    // Ids 0 and 1 are stored without a lookup, since they mean none; from 2 on the generator must
    // exist.
    if (info.mlGeneratorID >= 2
        && !d->db->scalar("SELECT id FROM serial_generators WHERE id = ?", {qint64(info.mlGeneratorID)}).isValid())
        return mhFail(E_VONK_INVALID_SERIAL_NUMBER_NAME, QStringLiteral("The serial number does not exist."));
    for (long var : {info.mlItemIdVarID, info.mlDescriptiveVarID})
        if (var >= 2 && !d->db->scalar("SELECT id FROM variables WHERE id = ?", {qint64(var)}).isValid())
            return mhFail(E_VONK_VARIABLE_NOT_FOUND, QStringLiteral("The variable does not exist."));
    // Delete and insert replace the row whether or not there was one. The history entry shares the
    // transaction, so a failure to write it fails the save too.
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = d->db->exec("DELETE FROM item_admin_info WHERE id = 1", {});
        if (SUCCEEDED(r))
            r = d->db->exec("INSERT INTO item_admin_info (id, descriptive_var_id, item_id_var_id, generator_id, flag)"
                            " VALUES (1, ?, ?, ?, ?)",
                            {qint64(info.mlDescriptiveVarID), qint64(info.mlItemIdVarID), qint64(info.mlGeneratorID),
                             qint64(info.mbFlag)});
        if (SUCCEEDED(r))
            r = d->addHistory(int(kHistoryItemSettings), 1, QStringLiteral("Item Manager"), kChangeChanged, uid);
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpItems::mhGetItemCardVars(long, GUID &, Lst<UpdVarData *> &vars)
{
    QN_ENTER(d);
    Rows cards;
    HRESULT hr = d->db->exec("SELECT name FROM cards WHERE type = ?", {kItemCard}, &cards);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Without an item card the call succeeds and adds nothing to the list.
    if (cards.isEmpty())
        return S_OK;
    QStringList itemCards;
    for (const Row &c : cards)
        itemCards << nameKey(c[0].toString());
    Rows rows;
    if (FAILED(hr = d->db->exec("SELECT id, name FROM variables ORDER BY name_key", {}, &rows)))
        return mhFail(hr, d->db->lastError());
    for (const Row &r : rows) {
        QStringList using_;
        if (FAILED(hr = cardsUsingVariable(*d->db, long(r[0].toLongLong()), r[1].toString(), using_)))
            return mhFail(hr, d->db->lastError());
        // The flag collects over all cards of the variable, so one that stands on two item cards
        // is still added once.
        bool onItemCard = false;
        for (const QString &card : using_)
            onItemCard = onItemCard || itemCards.contains(nameKey(card));
        if (!onItemCard)
            continue;
        // The record belongs to the caller as soon as it is in the list. If a later variable's
        // lookup fails, the records added so far stay there and need deleting as well.
        auto *v = new UpdVarData;
        v->mlID = long(r[0].toLongLong());
        v->moName = r[1].toString();
        vars.AddTail(v);
    }
    return S_OK;
}
