#pragma once
// Serial-number generators (SpSerialNo). The variable area
// SpUpdateVariableDefinition is declared with the workflow areas
// (spworkflow.h); its full definitions are implemented in spvariables.cpp.

#include "outside/querion/sp.h"
#include "outside/querion/spvarrecords.h"
#include "outside/querion/spworkflow.h"

#include "platform/lst.h"

#include <cstdint>

// A serial-number generator as the data layer stores it.
struct ChroniclexItem;

struct SerNoDef
{
    long mlID = 0;
    SpStr moName;
    long mlType = 0;
    SpStr moData;
    std::int64_t mlCounter = 0;
    // 1: the stored counter is replaced by mlCounter; otherwise it is kept.
    long mlUpdateCounter = 0;
    // The values of a list generator, in order.
    Lst<SpStr> moValues;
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
    // for a new generator whose name is taken. A new generator takes the
    // record's counter; a stored one only when mlUpdateCounter is 1.
    HRESULT mhUpdateSerNoDef(SerNoDef &def, long uid, bool import, const SpStr &comment);
    // Replaces the whole set in one transaction: generators named in the list
    // are updated (counter included) or created, the others removed.
    HRESULT mhSetSerialNumbers(long uid, const Lst<SerNoDef *> &defs);
    // Deletes a generator as user `uid` (right 0x40000); E_VONK_INVALID_ID
    // when there is none with that id.
    HRESULT mhRemoveSerNoDef(long id, long uid, bool reserved);
    // Fills the definition from the vault by its id; E_VONK_INVALID_ID when
    // there is none.
    HRESULT mhGetSerNoDef(SerNoDef &def);
    // The history of one generator (0: of all) in task memory, freed by the
    // caller with CoTaskMemFree.
    HRESULT mhGetSerNoHistory(ChroniclexItem *&items, long &count, long id);
    // Takes the next number of a generator as user `uid`: the counter is
    // read and advanced in one transaction, so two connections never take
    // the same number. A string generator renders its pattern with the
    // counter and today's date ("%4y", "%2y", "%2m", "%2D", "%D"; the counter
    // "%d", "%x", "%X", zero-padded as "%05d"); a list generator hands out
    // its values in order, the counter 1 taking the first, and answers
    // E_VONK_END_OF_SN_FILE once they are used up (the counter stays). Other
    // kinds are made by add-ins or files, not here: E_NOTIMPL.
    // E_VONK_INVALID_ID when there is no such generator.
    HRESULT mhTakeSerialNumber(long id, long uid, SpStr &number);
};
