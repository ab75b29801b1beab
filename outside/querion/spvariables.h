#pragma once
// Areas of variables and serial-number generators: SpUpdateVariableDefinition
// (variable definitions, their attribute definitions, the time of the last
// change and the special search variables) and SpSerialNo.

#include "outside/querion/sp.h"
#include "outside/querion/spvarrecords.h"

#include "platform/lst.h"

#include <cstdint>

class SpUpdateVariableDefinition : public Sp
{
public:
    static constexpr long kSpid = SPID_SpUpdateVariableDefinition;
    using Sp::Sp;

    // Full definitions, one new record per variable (the caller deletes
    // them): every variable when `name` is null or empty, else those of that
    // name (no regard to case). `all` is accepted as callers pass it.
    HRESULT mhGetVariables(Lst<VarDefData *> &out, const SpStr *name, void *reserved, bool all);
    // S_OK + id and type; E_VONK_KEY_NOT_FOUND when no variable has the name.
    HRESULT mhGetVariableID(const SpStr &name, long &id, long &type);
    HRESULT mhGetVariableName(long id, SpStr &name);
    // The time (OLE date) of the last change of any variable definition.
    HRESULT mhGetLastVariableChange(double &when);
    // The id of the special search variable of that type (0x10000 and up).
    HRESULT mhGetSearchVarID(long type, long &id);
    // Writes definitions (id 0 or negative creates) and deletes ids, in one
    // transaction, as user `uid` (right 0x4000). E_VONK_VALUE_NOT_UNIQUE
    // when the unique flag is set and stored values of the variable repeat;
    // E_VONK_MISSING_MANDATORY_VALUE when the mandatory flag is set and a
    // stored value is empty.
    HRESULT mhUpdateVariables(long uid, Lst<VarDefData *> &defs, const Lst<long> &deleteIds, void *reserved);
};

// A serial-number generator as the data layer stores it.
struct SerNoDef
{
    long mlID = 0;
    SpStr moName;
    long mlType = 0;
    SpStr moData;
    std::int64_t mlCounter = 0;
    // 1: the stored counter is replaced by mlCounter; otherwise it is kept.
    long mlUpdateCounter = 0;
};

class SpSerialNo : public Sp
{
public:
    static constexpr long kSpid = SPID_SpSerialNo;
    using Sp::Sp;

    // One new record per generator (the caller deletes them), in id order;
    // `filter` non-empty keeps the generator of that name only.
    HRESULT mhGetSerialNumberGenerators(Lst<SerNoDef *> &out, long reserved, const SpStr &filter);
    // Stores one generator (id 0 creates); E_VONK_SERIAL_NUMBER_NAME_ALREADY_EXISTS
    // for a new generator whose name is taken.
    HRESULT mhUpdateSerNoDef(SerNoDef &def, long uid, bool import, const SpStr &comment);
    // Replaces the whole set in one transaction: generators named in the list
    // are updated (counter included) or created, the others removed.
    HRESULT mhSetSerialNumbers(long uid, const Lst<SerNoDef *> &defs);
};
