#pragma once
// Item settings (SpItems): which serial-number generator makes item ids,
// which file variable may supply an id instead, and which item-card variable
// names items.

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"

#include "platform/guid.h"
#include "platform/lst.h"

// The stored settings; an id below 2 means none.
struct ItemAdminInfo
{
    long mlDescriptiveVarID = 0;
    long mlItemIdVarID = 0;
    long mlGeneratorID = 0;
    unsigned char mbFlag = 1;
};

// One item-card variable: its id and name.
struct UpdVarData
{
    long mlID = 0;
    SpStr moName;
};

// The history kind of item settings changes.
inline constexpr long kHistoryItemSettings = 54;

class SpItems : public Sp
{
public:
    static constexpr long kSpid = SPID_SpItems;
    using Sp::Sp;

    // The stored settings; ids 0 and flag 1 when none were stored.
    HRESULT mhLoadItemAdminInfo(ItemAdminInfo &info, long uid, bool reserved);
    // Stores the settings as user `uid` (right 0x200000).
    HRESULT mhSaveItemAdminInfo(const ItemAdminInfo &info, long uid, long actingUid);
    // The variables the vault's item card uses, by name (new records; the
    // caller deletes them); none without an item card.
    HRESULT mhGetItemCardVars(long uid, GUID &reserved, Lst<UpdVarData *> &vars);
};
