#pragma once
// The refresh broadcast: a tool that changed a vault object tells every
// running administration program, which then refreshes the nodes of that
// vault. The message travels in two pieces: a numbered record under the
// user's "RefreshMsgs" key holding the vault and the object, and a signal on
// the session bus carrying the kind of change, the object class and the
// record number.
//
// The signal stands in for a registered window message broadcast to all
// applications: path kRefreshBusPath, interface kRefreshBusInterface, member
// kRefreshBusMember, arguments (message name "s", first parameter "t" with
// the code in bits 16-31 sign-extended and the kind in bits 0-15, second
// parameter "t" with the record number). Receivers ignore signals sent from
// their own bus connection.

#include "platform/guid.h"

#include <QString>

#include <cstdint>

class Registry;

namespace hs::refresh {

// The name under which the message is registered.
inline constexpr char16_t kRefreshMessageName[] = u"Admin{4A4FA158-1188-418d-833C-25ED27EA486D}";
inline constexpr char kRefreshBusPath[] = "/com/tarnwick/RegisteredMessage";
inline constexpr char kRefreshBusInterface[] = "com.tarnwick.RegisteredMessage";
inline constexpr char kRefreshBusMember[] = "Broadcast";

// Kinds the card editor sends; the receiver accepts 1 to 4.
enum Kind : int { kindChanged = 1, kindLeftClass = 2, kindJoinedClass = 3 };
// Object classes in use; 37 and above are refused by the receiver.
enum Code : int { codeVariable = 2, codeCardType0 = 20, codeAddIn = 25, codeUnset = 37 };

// The registered message number of the refresh message (0xC000 and above),
// the same for the whole life of the process; made on first use.
std::uint32_t refreshMessageId();

// The first message parameter: the code shifted into the high word
// (sign-extended to 64 bits) or-ed with the kind's low 16 bits.
std::uint64_t packParam(std::int32_t kind, std::int32_t code);

} // namespace hs::refresh

// Formats the record key path of number n below the user's product root and
// opens it with read, create-subkey and set-value access; with `create` it
// is made when missing. True when the key is open in `key`.
bool goGetRefreshMsgKey(std::uint32_t n, Registry &key, bool create);

// One refresh record.
class RefreshMsg
{
public:
    std::int32_t kind = 0;
    std::int32_t code = hs::refresh::codeUnset;
    std::uint32_t objectId = 0;
    Guid vaultId;

    // Writes the record under the first free number from the tick count on
    // and broadcasts it. Every failure ends the send silently. `busName` is
    // the name of an open bus connection (QDBusConnection::connectToBus);
    // empty means the session bus. Answers the number used, 0 when nothing
    // was sent (for tests and logs; callers need not look).
    std::uint32_t mvSend(const QString &busName = QString()) const;
};

// The card editor's sender: reads the vault's view folder from the vault
// list and the vault GUID from its marker file, and sends code 20 + card
// type for card types 0 to 4; anything missing sends nothing.
void gvPostCardRefreshMsg(int cardType, int cardId, int kind, const QString &vaultName);
