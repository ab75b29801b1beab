#pragma once
// The web server's type library as this module uses it: the web
// administration interface of the web service connection, its three record
// types, and the connection's vault client interface, whose first two
// methods the module calls before logging in.

#include "platform/com.h"
#include "platform/comvalue.h"
#include "webconnection/velmoraapi.h"

#include <memory>

namespace netharbor {

using ::CLSID_VelmoraLathewire;
using ::kWebServerLibrary;
inline constexpr Guid kWebConfigRecord = Guid::literal("{BD4806FB-5CC1-43C3-B0AA-9198E2E55918}");
inline constexpr Guid kWebRootRecord = Guid::literal("{386F7620-2B87-41F7-A93D-1579EDCFE64E}");
inline constexpr Guid kWebFavouriteRecord = Guid::literal("{4CD583D2-F9CF-480E-B651-11535F8E53A6}");

// Registers WebConfig, WebRoot and WebFavourite with the process's record
// types (version 1.0 of the library; later calls replace the same types).
void gvRegisterWebServerLibrary();
// Registers the library with the workstation as the module's
// self-registration does: the record types in this process and the
// library's key (version 1.0, the module's file, no help folder) under the
// classes root. S_OK, or E_FAIL when the key cannot be written.
HRESULT ghRegisterWebServerLibrary(const QString &modulePath);
// The record type of the library (null when it is not registered).
std::shared_ptr<const RecordInfo> webServerRecord(const Guid &record);

using ::SafeArrayPtr;

// The interfaces of the web service connection are the ones its library
// declares: a call goes through the very interface type the connection
// object implements (a copy of its first slots under another name would be
// another type, and calling through it undefined).
using IVelmoraConnectionSetup = ::IVelmoraConnection;
using ::IFileCmdCallback;
using ::IWebAdmin;

} // namespace netharbor
