#pragma once
// Column sets of a vault (SpColumns): reading them whole, storing and
// deleting them in one call, looking one up by name, their history, and the
// standard columns each kind of set admits.

#include "outside/querion/sp.h"
#include "outside/querion/spcolumnrecords.h"
#include "outside/querion/sprecords.h"

#include "platform/lst.h"

// The system right that lets a user change column sets.
inline constexpr unsigned kRightColumnSets = 0x10000;
// The history kind of column sets.
inline constexpr int kHistoryColumnSet = 18;

class SpColumns : public Sp
{
public:
    static constexpr long kSpid = SPID_SpColumns;
    using Sp::Sp;

    // Complete records (the caller deletes them) in id order: every set when
    // `id` is 0, else the set with that id (an empty list when there is none).
    HRESULT mhGetColumnSets(Lst<ColumnSet *> &out, long id);
    // Stores the sets (id 0 creates; a set whose name another set holds,
    // compared without regard to case, replaces that set) and deletes the
    // ids, in one transaction, as user `uid` (right 0x10000). Stored sets get
    // their ids.
    HRESULT mhUpdateColumnSets(Lst<ColumnSet *> &sets, const Lst<long> &deleteIds, long uid, bool reserved);
    // The id of the set of that name (no regard to case);
    // E_VONK_KEY_NOT_FOUND when there is none.
    HRESULT mhGetColumnSetID(const SpStr &name, long &id);
    // S_OK and the record when a set has the name; S_FALSE when none has.
    HRESULT mhGetColumnSetByName(const SpStr &name, ColumnSet &set);
    // The history of every column set, appended to a task-memory array the
    // caller frees.
    HRESULT mhGetColumnHistory(ChroniclexItem *&items, long &count);

    // The standard column codes of a kind, in the order lists offer them;
    // empty for kinds that have none.
    static Lst<long> soGetStandardColumns(long kind);
    // Kinds 7 and 15 are variable lists rather than column sets.
    static bool soIsVarList(long kind) { return kind == 7 || kind == 15; }
};
