#pragma once
// Constants of the web service protocol that this client and a server must
// share: the service page, the namespaces and action URIs of the SOAP
// messages, the Info header, the password scrambling, the fixed vault GUID of
// the web administration session and the client's versions. The test peer
// includes this header too.

#include "platform/guid.h"

#include <cstdint>

namespace hs::lathewire {

// The page appended to the configured location.
inline constexpr char kServicePage[] = "VelmoraWebService.asp";

inline constexpr char kSoapEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr char kSoapEncodingNs[] = "http://schemas.xmlsoap.org/soap/encoding/";
inline constexpr char kXsdNs[] = "http://www.w3.org/2001/XMLSchema";
inline constexpr char kXsiNs[] = "http://www.w3.org/2001/XMLSchema-instance";

// The placeholder host of the service's message namespace and actions, and
// the host of the Info header namespace.
inline constexpr char kMessageNs[] = "http://velmora.lathewire.invalid/VelmoraWebService/message/";
inline constexpr char kActionSendRequest[] =
    "\"http://velmora.lathewire.invalid/VelmoraWebService/action/VelmoraServer.SendRequest\"";
inline constexpr char kActionPendingRequest[] =
    "\"http://velmora.lathewire.invalid/VelmoraWebService/action/VelmoraServer.PendingRequest\"";
inline constexpr char kActionLogoutRequest[] =
    "\"http://velmora.lathewire.invalid/VelmoraWebService/action/VelmoraServer.LogoutRequest\"";
inline constexpr char kInfoHeaderNs[] = "http://header.lathewire.invalid/InfoHeader";
inline constexpr char kInfoHeaderName[] = "Info";

// The ID of the envelope record of a DIME message.
inline constexpr char kEnvelopeRecordId[] = "uuid:714C6C40-4531-442E-A498-3AC614200295";

// Protocol version 2.0 and the client's program version 34.2.2.
inline constexpr unsigned kProtocolMajor = 2;
inline constexpr unsigned kProtocolMinor = 0;
inline constexpr unsigned kClientMajor = 34;
inline constexpr unsigned kClientMinor = 2;
inline constexpr unsigned kClientBuild = 2;

// Servers of this major version or older are refused.
inline constexpr unsigned kOldestRefusedMajor = 10;
// The version taken when a reply header carries none (6.2.42).
inline constexpr unsigned kMissingVersionMajor = 6;
inline constexpr unsigned kMissingVersionMinor = 2;
inline constexpr unsigned kMissingVersionBuild = 42;

// Password scrambling: a 10-character prefix put before the password, and an
// 18-entry key whose low 16 bits are XORed in turn over the text's units.
// Kept for the server's sake only: it hides nothing from anyone who reads
// this header.
inline constexpr char16_t kScramblePrefix[11] = u"Lw#7q!Zr2%";
inline constexpr std::uint32_t kScrambleKey[18] = {0x5A3C, 0x1F27, 0x6B91, 0x0C4E, 0x7D02, 0x33A8,
                                                   0x4E6F, 0x2B15, 0x6094, 0x19D3, 0x7240, 0x0E8B,
                                                   0x55C6, 0x3A71, 0x4409, 0x28E5, 0x6F3A, 0x11BC};

// The vault GUID of a web administration session.
inline constexpr Guid kWebAdminVaultGuid = Guid::literal("{7C4D1E2A-5B39-4F80-9A6D-3E21C0B8F514}");

// Steps of a request carry at most this many request bytes.
inline constexpr std::uint32_t kStepBytes = 65535;

} // namespace hs::lathewire
