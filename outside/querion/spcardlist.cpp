// SpCard: listing, renaming and deleting cards (the card editor's Open Card
// dialog), and the cards' history.

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spuser.h"

#include "outside/querion/sprecords.h"

#include "platform/hresult_codes.h"
#include "platform/paths.h"

#include <algorithm>
#include <map>
#include <memory>

using namespace querion;

namespace {

// The rights for search and template cards hold for the whole vault and are tested with hasRight.
// The third constant is asked per folder instead, through SpUser::mhHasFolderRight. mayChange
// picks between them by card type.
constexpr unsigned kRightSaveSearchCards = 0x1000000;
constexpr unsigned kRightSaveTemplateCards = 0x2000000;
constexpr std::int64_t kFolderRightCards = 0x10000;
// Guards a folder chain that loops.
constexpr int kMaxDepth = 1000;

// readList reads these columns by position (0 is id, 13 is text2), so a column added or moved here
// needs the same change there. The text ends before any WHERE, which lets each caller append its
// own filter and order.
const char kListColumns[] = "SELECT id, folder_id, name, type, extensions, web_view, width, height, result_type,"
                            " result_column_set, resizable, design_date, text1, text2 FROM cards";

// The folder's path below the vault root, "\A\B\" ("\" for the root).
HRESULT folderPath(querion::Db &db, qint64 folder, QString &path)
{
    QStringList parts;
    // Climbs from the folder to its parents and stops at id 1 or below, so the root adds no name.
    // With B (id 7, parent 5) and A (id 5, parent 1), folder 7 gives "\A\B\".
    for (int depth = 0; folder > 1 && depth < kMaxDepth; ++depth) {
        Rows f;
        const HRESULT hr = db.exec("SELECT parent_id, name FROM folders WHERE id = ?", {folder}, &f);
        if (FAILED(hr))
            return hr;
        // A folder id without a row ends the climb with S_OK, and the path then holds just the
        // names gathered so far.
        if (f.isEmpty())
            break;
        // Names are met from the innermost folder outwards, so each goes in front of the earlier
        // ones.
        parts.prepend(f.first().value(1).toString());
        folder = f.first().value(0).toLongLong();
    }
    path = QStringLiteral("\\");
    for (const QString &p : parts)
        path += p + QLatin1Char('\\');
    return S_OK;
}

// Runs a query built on kListColumns and appends one new CardNfoEx per row, in query order. On
// failure the cards already appended stay in the list, and both callers then clear it with
// freeList.
HRESULT readList(querion::Db &db, const QByteArray &sql, const QVariantList &args, Lst<CardNfoEx *> &cards)
{
    Rows rows;
    HRESULT hr = db.exec(sql.constData(), args, &rows);
    if (FAILED(hr))
        return hr;
    // Folder paths are cached by folder id for this call, so a hundred cards in one folder cost
    // one climb through the folder table rather than a hundred.
    std::map<qint64, QString> paths;
    for (const Row &r : rows) {
        auto card = std::make_unique<CardNfoEx>();
        card->mlCardID = std::int32_t(r.value(0).toLongLong());
        card->mlProjectID = std::int32_t(r.value(1).toLongLong());
        card->moName = r.value(2).toString();
        const qint64 type = r.value(3).toLongLong();
        // A stored type outside 0 to 4 is shown as a file card, so a 7 in the column never reaches
        // callers as an unknown enum value.
        card->meType = type >= 0 && type <= 4 ? CardType(type) : CardType_File;
        card->moExtensions = r.value(4).toString();
        card->mlWebView = std::int32_t(r.value(5).toLongLong());
        card->mlWidth = std::int32_t(r.value(6).toLongLong());
        card->mlHeight = std::int32_t(r.value(7).toLongLong());
        card->mlResultType = std::int32_t(r.value(8).toLongLong());
        card->mlResultColumnSetID = std::int32_t(r.value(9).toLongLong());
        card->mbResizable = r.value(10).toLongLong() != 0;
        card->mdDesignDate = r.value(11).toDouble();
        card->moText1 = r.value(12).toString();
        card->moText2 = r.value(13).toString();
        auto it = paths.find(card->mlProjectID);
        if (it == paths.end()) {
            QString path;
            if (FAILED(hr = folderPath(db, card->mlProjectID, path)))
                return hr;
            it = paths.emplace(card->mlProjectID, path).first;
        }
        card->moProjectPath = it->second;
        // Ownership passes to the list only here. Until then the unique_ptr frees the card if the
        // path lookup returns early.
        cards.AddTail(card.release());
    }
    return S_OK;
}

// Deletes the records as well as emptying the list, because the list holds plain pointers that it
// does not own.
void freeList(Lst<CardNfoEx *> &cards)
{
    for (CardNfoEx *c : cards)
        delete c;
    cards.RemoveAll();
}

} // namespace

HRESULT SpCard::mhGetFolderCards(long folderId, Lst<CardNfoEx *> &cards, const CardType *type)
{
    QN_ENTER(d);
    QByteArray sql = QByteArray(kListColumns) + " WHERE folder_id = ?";
    QVariantList args {qint64(folderId)};
    if (type) {
        // The type argument must follow the folder id, since the placeholders are bound in the
        // order they appear in the SQL.
        sql += " AND type = ?";
        args.append(qint64(*type));
    }
    sql += " ORDER BY name_key";
    const HRESULT hr = readList(*d->db, sql, args, cards);
    if (FAILED(hr)) {
        // A failure empties the whole list, including records that were in it before the call, so
        // no partial result reaches the caller.
        freeList(cards);
        return mhFail(hr, d->db->lastError());
    }
    return S_OK;
}

HRESULT SpCard::mhGetCards(Lst<CardNfoEx *> &cards, const CardType *type, long, bool, bool)
{
    QN_ENTER(d);
    QByteArray sql = kListColumns;
    QVariantList args;
    // Without a type there is no WHERE clause and no argument, and the cards of all folders and
    // types come back ordered by name_key.
    if (type) {
        sql += " WHERE type = ?";
        args.append(qint64(*type));
    }
    sql += " ORDER BY name_key";
    const HRESULT hr = readList(*d->db, sql, args, cards);
    if (FAILED(hr)) {
        freeList(cards);
        return mhFail(hr, d->db->lastError());
    }
    return S_OK;
}

namespace {

// The right to change a card of that type in that folder: S_OK, S_FALSE or a
// failure.
HRESULT mayChange(SpMgr::Impl *d, SpMgr *mgr, long uid, CardType type, long folder)
{
    // Maintenance mode passes every request before any user or right is looked at.
    if (d->maintenance)
        return S_OK;
    // A user bound to the manager takes precedence over the uid passed in; the uid counts only
    // when boundUserId is 0.
    const long acting = d->boundUserId ? d->boundUserId : uid;
    // Template and search cards ignore the folder: the vault-wide right alone decides, wherever
    // the card lies.
    if (type == CardType_Template || type == CardType_Search) {
        bool has = false;
        const HRESULT hr =
            d->hasRight(acting, type == CardType_Template ? kRightSaveTemplateCards : kRightSaveSearchCards, has);
        return FAILED(hr) ? hr : (has ? S_OK : S_FALSE);
    }
    SpUser *users = mgr->mpoGetSp<SpUser>();
    return users ? users->mhHasFolderRight(acting, folder, kFolderRightCards) : E_VONK_DATABASE_ACCESS;
}

} // namespace

HRESULT SpCard::mhRenameCard(long cardId, const SpStr &name, long uid)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, 0);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to rename cards as this user."));
    // The trimmed name is used for the empty test, the clash test, the stored row and the history,
    // so a name of blanks is refused and "  Part " is kept as "Part".
    const QString trimmed = name.moGetText().trimmed();
    if (trimmed.isEmpty())
        return mhFail(E_VONK_INVALID_NAME, QStringLiteral("A card needs a name."));
    Rows rows;
    if (FAILED(hr = d->db->exec("SELECT type, folder_id FROM cards WHERE id = ?", {qint64(cardId)}, &rows)))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No card has the id %1.").arg(cardId));
    const CardType type = CardType(rows.first().value(0).toLongLong());
    const qint64 folder = rows.first().value(1).toLongLong();
    hr = mayChange(d, m_mgr, uid, type, long(folder));
    if (FAILED(hr))
        return hr;
    // S_FALSE counts as success for FAILED, so a refusal has to be tested separately from an
    // error.
    if (hr == S_FALSE)
        return mhFail(E_VONK_PERMISSION_DENIED, QStringLiteral("You have no permission to rename this card."));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        // Names clash by their key, and only within the same type and folder. Leaving out the
        // card's own id lets a rename that keeps the same key go through.
        const QVariant clash =
            d->db->scalar("SELECT id FROM cards WHERE name_key = ? AND type = ? AND folder_id = ? AND id <> ?",
                          {nameKey(trimmed), qint64(type), folder, qint64(cardId)});
        if (clash.isValid())
            return E_VONK_NAME_ALREADY_EXISTS;
        const HRESULT r = d->db->exec("UPDATE cards SET name = ?, name_key = ? WHERE id = ?",
                                      {trimmed, nameKey(trimmed), qint64(cardId)});
        // The history entry carries the new name and is written in the same transaction as the
        // update.
        return FAILED(r) ? r : addCardHistory(*d, cardId, trimmed, long(folder), kChangeChanged, uid);
    });
    if (hr == E_VONK_NAME_ALREADY_EXISTS)
        return mhFail(hr, QStringLiteral("A card named \"%1\" already exists there.").arg(trimmed));
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

HRESULT SpCard::mhDeleteCard(long cardId, long uid, long *activeCardId)
{
    QN_ENTER(d);
    // Cleared before any check, so a caller that gets an error finds 0 here and not an old id.
    if (activeCardId)
        *activeCardId = 0;
    HRESULT hr = d->checkWrite(uid, 0);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to delete cards as this user."));
    Rows rows;
    if (FAILED(hr = d->db->exec("SELECT type, folder_id, extensions, name FROM cards WHERE id = ?", {qint64(cardId)},
                                &rows)))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No card has the id %1.").arg(cardId));
    const CardType type = CardType(rows.first().value(0).toLongLong());
    const qint64 folder = rows.first().value(1).toLongLong();
    // The extensions column doubles as the in-use mark for folder and item cards: any text in it
    // means in use. For other types the value is read but has no effect.
    const bool inUse = !rows.first().value(2).toString().isEmpty();
    // Name and folder are read before the delete because the history entry needs them once the row
    // is gone.
    const QString name = rows.first().value(3).toString();
    hr = mayChange(d, m_mgr, uid, type, long(folder));
    if (FAILED(hr))
        return hr;
    if (hr == S_FALSE)
        return mhFail(E_VONK_PERMISSION_DENIED, QStringLiteral("You have no permission to delete this card."));
    qint64 next = 0;
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = S_OK;
        // The records that refer to the card go before the card itself. The history tables are not
        // in this list, so the card's past stays readable after the delete.
        for (const char *table : {"card_layout_records", "card_controls", "card_serial_numbers", "card_default_values",
                                  "card_users", "card_groups", "card_column_sets"}) {
            const QByteArray sql = QByteArray("DELETE FROM ") + table + " WHERE card_id = ?";
            if (FAILED(r = d->db->exec(sql.constData(), {qint64(cardId)})))
                return r;
        }
        if (FAILED(r = d->db->exec("DELETE FROM cards WHERE id = ?", {qint64(cardId)}))
            || FAILED(r = addCardHistory(*d, cardId, name, long(folder), kChangeDeleted, uid)))
            return r;
        // One folder or item card of a folder is the one in use: deleting it
        // hands the use to the next card of its type there.
        if (inUse && (type == CardType_Folder || type == CardType_Item)) {
            // The deleted row is already gone at this point, so the query cannot return it. The
            // lowest remaining id takes over: with cards 4, 6 and 9 and 6 deleted, the use goes to
            // 4.
            const QVariant v = d->db->scalar("SELECT id FROM cards WHERE type = ? AND folder_id = ? ORDER BY id",
                                             {qint64(type), folder}, &r);
            if (FAILED(r))
                return r;
            if (v.isValid()) {
                next = v.toLongLong();
                // A single dot is enough to make the extensions text non-empty, which is what
                // marks the card as in use.
                if (FAILED(r = d->db->exec("UPDATE cards SET extensions = '.' WHERE id = ?", {next})))
                    return r;
            }
        }
        return S_OK;
    });
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    // Handed out only after the transaction has succeeded, so the caller never gets a successor
    // whose mark was not stored.
    if (activeCardId)
        *activeCardId = long(next);
    return S_OK;
}

// --- history ---

HRESULT querion::addCardHistory(SpMgr::Impl &d, long cardId, const QString &name, long folderId, int changeKind,
                                long uid)
{
    // One id ties the general history row to the card_history row that adds the folder;
    // mhGetCardHistory joins on it. Rename and delete call this inside their transaction, so both
    // inserts belong to the same unit as the change itself.
    qint64 id = 0;
    HRESULT hr = nextId(*d.db, "history", id);
    if (FAILED(hr) || FAILED(hr = d.addHistory(kHistoryCard, cardId, name, changeKind, uid, QString(), id)))
        return hr;
    return d.db->exec("INSERT INTO card_history (history_id, folder_id) VALUES (?, ?)", {id, qint64(folderId)});
}

namespace {

// What the history shows for a folder: the local view folder followed by
// the folder's path in the view's separator (the vault path "\A\B\" without
// a view), or `deleted` when the folder is gone.
HRESULT folderText(querion::Db &db, qint64 folder, const QString &view, const QString &deleted, QString &text)
{
    HRESULT hr = S_OK;
    // An invalid result means either no such folder or a failed query. The returned hr tells them
    // apart, with S_OK for the missing folder.
    if (!db.scalar("SELECT id FROM folders WHERE id = ?", {folder}, &hr).isValid()) {
        text = deleted;
        return hr;
    }
    QString path;
    if (FAILED(hr = folderPath(db, folder, path)))
        return hr;
    if (view.isEmpty()) {
        text = path;
        return S_OK;
    }
    const QChar sep = view.contains(QLatin1Char('/')) ? QLatin1Char('/') : QLatin1Char('\\');
    // The path's leading backslash is dropped because the view already ends in a separator. View
    // "C:/V" and path "\A\B\" give "C:/V/A/B/"; the root folder gives just "C:/V/".
    text = hs::withTrailingSeparator(view, sep) + path.mid(1).replace(QLatin1Char('\\'), sep);
    return S_OK;
}

} // namespace

HRESULT SpCard::mhGetCardHistory(ChroniclexItem *&items, long &count, const SpStr &viewFolder,
                                 const SpStr &deletedFolder, long cardId)
{
    QN_ENTER(d);
    // Entries are appended after those the caller already has, so only indexes from here on get a
    // folder text.
    const long first = count;
    HRESULT hr = appendHistory(*d->db, kHistoryCard, cardId, items, count);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (count == first)
        return S_OK;
    // The folder of each event, shown in the entry's text.
    Rows rows;
    // The card filter and its argument are both added only for a non-zero cardId, which keeps
    // placeholders and values in step.
    const QByteArray sql = QByteArray("SELECT c.history_id, c.folder_id FROM card_history c JOIN history h"
                                      " ON h.id = c.history_id WHERE h.object_kind = ?")
        + (cardId ? " AND h.object_id = ?" : "");
    QVariantList args {qint64(kHistoryCard)};
    if (cardId)
        args.append(qint64(cardId));
    if (FAILED(hr = d->db->exec(sql.constData(), args, &rows)))
        return mhFail(hr, d->db->lastError());
    std::map<qint64, qint64> folderOf;
    for (const Row &r : rows)
        folderOf[r.value(0).toLongLong()] = r.value(1).toLongLong();
    std::map<qint64, QString> texts;
    for (long i = first; i < count; ++i) {
        ChroniclexItem &item = items[i];
        const auto folder = folderOf.find(item.mlNumber);
        // An entry with no card_history row keeps the text it had from appendHistory.
        if (folder == folderOf.end())
            continue;
        auto text = texts.find(folder->second);
        if (text == texts.end()) {
            QString shown;
            if (FAILED(
                    hr = folderText(*d->db, folder->second, viewFolder.moGetText(), deletedFolder.moGetText(), shown)))
                return mhFail(hr, d->db->lastError());
            text = texts.emplace(folder->second, shown).first;
        }
        // Longer texts are cut to fit, with one place kept for the closing zero: an array of 100
        // would take at most 99 UTF-16 units.
        const qsizetype n = std::min<qsizetype>(text->second.size(), qsizetype(std::size(item.mzText)) - 1);
        std::copy_n(reinterpret_cast<const char16_t *>(text->second.utf16()), n, item.mzText);
        item.mzText[n] = 0;
    }
    return S_OK;
}
