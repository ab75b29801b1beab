#pragma once
// One received refresh broadcast, as it is offered to the nodes of a vault
// (AdminNode::meOnBroadcast): another tool changed an object of that vault.

#include "platform/guid.h"

#include <cstdint>

struct BroadcastData
{
    std::int32_t kind = 0; // 1 to 4: low word of the message's first parameter
    std::int32_t code = 0; // 0 to 36: its high word
    std::uint32_t objectId = 0; // the record's "ObjectID"
    GUID vaultId; // the record's "VaultID"
    std::uint32_t number = 0; // the record number
};
