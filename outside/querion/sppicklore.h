#pragma once
// Card lists (SpPicklore): named lists of values that card controls offer,
// as plain texts, texts with an alias, or rows an SQL command reads; their
// rows and their history.

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"

#include <vector>

class SpPicklore : public Sp
{
public:
    static constexpr long kSpid = SPID_SpPicklore;
    using Sp::Sp;

    struct CardList
    {
        SpStr moName;
        long mlType = 1; // 1 text, 2 from an SQL database, 3 text with alias
        long mlID = -1; // -1: not stored yet
        SpStr moSqlCommand;
        SpStr moServer;
        SpStr moDatabase;
        SpStr moLogin;
        SpStr moPassword; // held in memory only, never stored in the clear
        long mlRefreshByKey = 0;
        long mlRefreshMinutes = 0;
        SpStr moRegistryKey;
    };
    struct CardListRow
    {
        SpStr moValue;
        SpStr moAlias;
    };
    struct History
    {
        double mdDate = 0;
        long mlNumber = 0;
        SpStr moName;
        long mlKind = 0; // 1 added, 2 modified, 3 deleted
    };

    // One new record per list (the caller deletes them), ordered by name.
    HRESULT mhGetLists(std::vector<CardList *> &out);
    // Stores a new list as user `uid` (right 0x20000) and sets its id.
    // E_VONK_NAME_ALREADY_EXISTS (0x8004020F) when the name is taken; with
    // `rename` the record then already carries a free name for the next call.
    HRESULT mhAddList(CardList &list, long uid, bool rename);
    // The rows of a list in order.
    HRESULT mhGetRows(long listId, std::vector<CardListRow> &rows);
    // Replaces the rows of a list (right 0x20000).
    HRESULT mhSetRows(long listId, const std::vector<CardListRow> &rows, long uid);
    // The names of the cards whose controls take their values from the list.
    HRESULT mhGetCardsUsedBy(long listId, std::vector<SpStr> &cards);
    // Deletes a list and its rows (right 0x20000); E_ACCESSDENIED when
    // a card still uses it.
    HRESULT mhDeleteList(CardList &list, long uid);
    // Fills the record from the stored list of the record's name (without
    // regard to case); the record stays as it is when no list has the name.
    HRESULT mhGetList(CardList &list);
    // Stores name, type, SQL source and refresh settings of a stored list
    // (right 0x20000); E_VONK_NAME_ALREADY_EXISTS when another list has the
    // name.
    HRESULT mhUpdateList(CardList &list, long uid);
    // An SQL list keeps no rows of its own: its values are read from its
    // source. Rows left from an earlier type of the list are removed (right
    // 0x20000); E_INVALIDARG for a list of another type.
    HRESULT mhSaveValues(CardList &list, long uid);
    // Stores a list's record (new for id -1, else changed) and its rows (none
    // for an SQL list) in one transaction, or inside the caller's open one
    // (right 0x20000): a store that fails midway leaves the vault as it was,
    // never a record with the rows it had before, and the record as it was
    // passed (a new list has no id). The failure of the step that failed.
    HRESULT mhStoreWhole(CardList &list, const std::vector<CardListRow> &rows, long uid);
    // Runs an SQL list's command at its source and returns the first column
    // of each row as the value. `server` names an ODBC data source, or is a
    // connection string ("Driver=...;Server=...") when it holds "=". The
    // command runs in a transaction that is rolled back and, where the
    // driver allows, read-only; it may run for kExtTimeoutSeconds and give
    // at most kExtRowCap rows. On failure moGetLastError has the driver's
    // text.
    static constexpr int kExtTimeoutSeconds = 30;
    static constexpr std::size_t kExtRowCap = 10000;
    HRESULT mhGetExtValues(const SpStr &server, const SpStr &database, const SpStr &login, const SpStr &password,
                           const SpStr &command, std::vector<CardListRow> &rows);
    // The changes of one list, or of every list for -1 (new records, oldest
    // first; the caller deletes them).
    HRESULT mhGetHistory(long listId, std::vector<History *> &out);
};
