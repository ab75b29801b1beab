#pragma once
// The vault dictionary (31): named entries, each a set of key and value
// texts that hold for every workstation of the vault.

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"

class SpDictionary : public Sp
{
public:
    static constexpr long kSpid = SPID_SpDictionary;
    using Sp::Sp;

    // The id of the entry of that name; with create non-zero a missing entry
    // is made, else E_VONK_INVALID_NAME when there is none.
    HRESULT mhGetDicID(const SpStr &name, long create, long &id);
    // The value of a key: found -1 and the text, or found 0 and an empty text.
    HRESULT mhGetAt(long id, const SpStr &key, SpStr &value, long &found);
    HRESULT mhSetAt(long id, const SpStr &key, const SpStr &value);
};
