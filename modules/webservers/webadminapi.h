#pragma once
// The web server's type library as this module carries it: the web
// administration interface of the web service connection, its three record
// types, and the two connection methods the module calls before logging in
// (the first slots of the connection's vault client interface).

#include "platform/com.h"
#include "platform/comvalue.h"

#include <memory>

namespace netharbor {

inline constexpr CLSID CLSID_VelmoraLathewire = Guid::literal("{A52CD42F-4E49-4410-BACC-5452E1CEE1DF}");
inline constexpr Guid kWebServerLibrary = Guid::literal("{5C4303D6-4DF8-45F7-9B16-8AECFBE7EDE8}");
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

using SafeArrayPtr = std::shared_ptr<ArrayValue>;

// The connection's vault client interface up to Init: the location and the
// session holder ("cookie", created on the first call when *cookie is null).
struct IVelmoraConnectionSetup : IUnknown
{
    static constexpr IID iid = Guid::literal("{F18203F0-3923-4A67-8CB4-633F44BD3EC7}");
    virtual HRESULT put_Connection(const BStr &location) = 0;
    virtual HRESULT Init(IUnknown **cookie) = 0;
};

// Receives the files a web server streams: Init once, then per file
// StartFile, WriteData for each piece and EndFile with the file's result.
struct IFileCmdCallback : IUnknown
{
    static constexpr IID iid = Guid::literal("{CB928842-45C3-420C-A3CF-2F03A8CA4816}");
    virtual HRESULT Init(ULONG ulCount, std::uint64_t ulTotalSize) = 0;
    virtual HRESULT StartFile(const Variant &oIDOrPath, std::int64_t lSize, double oDate) = 0;
    virtual HRESULT WriteData(ULONG count, const std::uint8_t *bytes) = 0;
    virtual HRESULT EndFile(HRESULT hResult) = 0;
};

struct IWebAdmin : IUnknown
{
    static constexpr IID iid = Guid::literal("{076AE303-7CBB-498E-9780-DFBB607834E5}");
    virtual HRESULT Login(const BStr &bsDomain, const BStr &bsUser, const BStr &bsPassword) = 0;
    virtual HRESULT AddConfiguration(const Record &oConfig) = 0;
    virtual HRESULT RemoveConfiguration(const BStr &bsConfig) = 0;
    virtual HRESULT EditConfiguration(const BStr &bsConfig, const Record &oConfig) = 0;
    virtual HRESULT GetConfigurations(SafeArrayPtr *ppoConfigs) = 0;
    virtual HRESULT AddRoot(const BStr &bsConfig, const Record &oRoot) = 0;
    virtual HRESULT RemoveRoot(const BStr &bsConfig, const BStr &bsVaultGUID) = 0;
    virtual HRESULT GetRoots(const BStr &bsConfig, SafeArrayPtr *ppoRoots) = 0;
    virtual HRESULT AddFavourite(const BStr &bsConfig, const BStr &bsVaultGUID, const Record &oFavourite) = 0;
    virtual HRESULT RemoveFavourite(const BStr &bsConfig, const BStr &bsVaultGUID, LONG lProjectID) = 0;
    virtual HRESULT GetFavourites(const BStr &bsConfig, const BStr &bsVaultGUID, SafeArrayPtr *ppoFavourites) = 0;
    virtual HRESULT SetURIs(const BStr &oPublicURI, const BStr &oSecureURI) = 0;
    virtual HRESULT GetURIs(BStr *poPublicURI, BStr *poSecureURI) = 0;
    virtual HRESULT GetLogFile(IUnknown *poCallback) = 0;
};

} // namespace netharbor
