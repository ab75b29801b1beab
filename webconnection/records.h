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

// The card layout library: the records that a card layout reply carries,
// one type per kind of layout item (header, variable, list link value,
// control, validation range, logic action, logic node and logic value).
// The GUIDs are this library's own; client and server share them.
inline constexpr Guid kCardLayoutLibrary = Guid::literal("{B873E3FA-8A7B-4903-A7B4-1F1E1F19D991}");
inline constexpr Guid kCardLayoutHeaderRecord = Guid::literal("{A31FFD08-ECC3-4F24-9E1A-60D78FA59E0E}");
inline constexpr Guid kCardLayoutVariableRecord = Guid::literal("{FE353563-610F-464F-AD6A-520BCB4BD115}");
inline constexpr Guid kCardLayoutLinkValueRecord = Guid::literal("{69AFAE43-A1FB-48DD-A696-0A252DBED7F0}");
inline constexpr Guid kCardLayoutControlRecord = Guid::literal("{D41633CD-DDBC-4AF1-8765-80C16A1235ED}");
inline constexpr Guid kCardLayoutRangeRecord = Guid::literal("{8F423876-4242-4BB8-855B-29B54576AA6A}");
inline constexpr Guid kCardLayoutActionRecord = Guid::literal("{E5A42194-E1FA-48EB-AD9A-E593CB988C64}");
inline constexpr Guid kCardLayoutNodeRecord = Guid::literal("{F6BB9FB6-EE20-4020-96DE-41C8BB90F83F}");
inline constexpr Guid kCardLayoutValueRecord = Guid::literal("{3A3A432A-56AB-4017-A42E-98D70122C19B}");

// Registers the card layout library's record types (once).
void registerCardLayoutRecords();

// The unlock library's records that the unlock operations send and read.
// Most carry the library's own GUIDs; these are the connection's own for
// the forms that older servers send and for the file answer record.
inline constexpr Guid kUnlockItemRecord = Guid::literal("{0EBC565A-300E-4C8E-8A93-C2D7CF93112B}");
inline constexpr Guid kUnlockItemOldRecord = Guid::literal("{C99BCC0D-A6B5-4745-BE46-9D705F54CD58}");
inline constexpr Guid kUnlockFileDataRecord = Guid::literal("{EB4E8E94-EB75-498E-8DA2-564537C3498E}");
inline constexpr Guid kUnlockFileData8Record = Guid::literal("{0C6A66E8-063C-46B4-AD6F-667A80212F36}");
inline constexpr Guid kUnlockFileData7Record = Guid::literal("{CDDCE098-E77A-4B60-83F9-CCC0F151D1B4}");
inline constexpr Guid kUnlockResultRecord = Guid::literal("{C81BC5F1-D301-42F2-8D73-4D8CD285116E}");
inline constexpr Guid kUnlockResult9Record = Guid::literal("{6B6075D6-6DC9-40F1-9932-F1D6587E59B6}");
inline constexpr Guid kUnlockFileAnswerRecord = Guid::literal("{29550FEA-1A2C-4917-B2E8-CCF89607B8C9}");
inline constexpr Guid kResolveFirstRecord = Guid::literal("{91B5B981-4403-43A0-9EA2-FCA292D2CD89}");
inline constexpr Guid kResolveFirstOldRecord = Guid::literal("{C9DADC88-ADFE-4BE1-8DB3-2197453191DC}");
inline constexpr Guid kResolveSecondOldRecord = Guid::literal("{EB5BC719-D9CF-4CC5-A059-4B8C841C7808}");
inline constexpr Guid kResolveEntryRecord = Guid::literal("{652B748D-E10B-4AA5-ABF6-1FA71EA5F56D}");
inline constexpr Guid kResolveEntryOldRecord = Guid::literal("{FEF060AD-B23B-4B39-B422-23397634B8F8}");
inline constexpr Guid kResolvePairRecord = Guid::literal("{3B70B83D-524B-4E97-B700-290257223685}");
inline constexpr Guid kResolvePairOldRecord = Guid::literal("{A7A9C114-60D1-4CFE-B89B-76FBA6ADE016}");

// Registers the unlock library's record types (once).
void registerUnlockRecords();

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
