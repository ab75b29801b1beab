#pragma once
// The record types of the vault client interface's type library, the login
// records that travel field by field, and the password scrambling.

#include "platform/com.h"

#include <QString>

namespace hs::lathewire {

// The vault client interface's type library, version 1.0.
inline constexpr Guid kVelmoraApiLibrary = Guid::literal("{2AD42553-0C16-46B0-B449-10C9D68DB993}");

// Registers every record type of the library with the process's record-type
// registry (once; later calls do nothing).
void registerVelmoraApiRecords();

// Scrambles a password for the wire: the fixed prefix and the password,
// every unit XORed with the key stream. The result is 10 units longer.
QString scramblePassword(const QString &password);
// Reverses scramblePassword: XOR with the key stream, then the first 10
// units dropped (an input shorter than that gives an empty text).
QString unscramblePassword(const QString &scrambled);

// Overwrites a text's characters before it is released (best effort for
// passwords received or typed).
void wipe(QString &text);

} // namespace hs::lathewire
