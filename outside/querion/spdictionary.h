#pragma once
// SpDictionary: named dictionaries of vault-wide settings, each a set of
// key and value texts.

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"

class SpDictionary : public Sp
{
public:
    static constexpr long kSpid = SPID_SpDictionary;
    using Sp::Sp;

    // The id of the dictionary of that name (without regard to case); with
    // `create` 1 a missing dictionary is made, else E_VONK_KEY_NOT_FOUND.
    HRESULT mhGetDicID(const SpStr &name, long create, long &id);
    // The value of a key; *found (when given) is -1 when the key exists, else
    // 0 and the value is empty (a missing key is not a failure).
    HRESULT mhGetAt(long id, const SpStr &key, SpStr &value, short *found);
    // Stores the value of a key, replacing an earlier one.
    HRESULT mhSetAt(long id, const SpStr &key, const SpStr &value);
};
