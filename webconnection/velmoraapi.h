#pragma once
// The connection class of the web service connection and the interfaces of
// it that this library answers: the connection methods of the vault client
// interface, the session holder ("cookie"), the error object with a second
// text, and ISupportErrorInfo.

#include "platform/com.h"

#include <QString>

inline constexpr CLSID CLSID_VelmoraLathewire = Guid::literal("{A52CD42F-4E49-4410-BACC-5452E1CEE1DF}");

// Login data sent to the server (field by field, the password scrambled).
struct LoginIn
{
    Guid moVaultID;
    Guid moViewID;
    BStr moViewPath;
    BStr moComputer;
    BStr moDomain;
    BStr moUsername;
    BStr moPassword;
};

// What the server tells about the logged-in user.
struct LoginOut
{
    std::int32_t mlUserID = 0;
    std::uint64_t mulSystemRights = 0;
    BStr moUsername;
    std::int32_t mlDateFmt = 0;
    BStr moLanguage;
    VARIANT_BOOL mbAutoGetLatest = VARIANT_FALSE;
};

struct ISupportErrorInfo : IUnknown
{
    static constexpr IID iid = Guid::literal("{DF0B3D60-548F-101B-8E65-08002B2BD119}");
    virtual HRESULT InterfaceSupportsErrorInfo(const IID &iid) = 0;
};

struct ISessionHolder : IUnknown
{
    static constexpr IID iid = Guid::literal("{123F6915-3A43-41C6-A8C7-ACD6653E0EF3}");
    virtual HRESULT GetSessionID(GUID *session) = 0;
};

struct IErrorInfoEx : IUnknown
{
    static constexpr IID iid = Guid::literal("{F4B64130-BAD9-443A-BEA0-7789FF923011}");
    // The second text of a server error (null when there is none).
    virtual HRESULT GetDetails(BStr *details) = 0;
};

// The connection methods. The data methods of the interface are not offered
// yet: they answer E_NOTIMPL.
struct IVelmoraConnection : IUnknown
{
    static constexpr IID iid = Guid::literal("{F18203F0-3923-4A67-8CB4-633F44BD3EC7}");
    // Sets the server location ("http://host[:port]/path").
    virtual HRESULT put_Connection(const BStr &location) = 0;
    // Attaches the session holder given in *cookie, or creates one and
    // returns it there when *cookie is null.
    virtual HRESULT Init(IUnknown **cookie) = 0;
    virtual HRESULT Clone(IVelmoraConnection **out) = 0;
    virtual HRESULT Login(const LoginIn &in, LoginOut *out) = 0;
    virtual HRESULT GetLoginInfo(LoginOut *out) = 0;
    virtual HRESULT Logout() = 0;
    virtual HRESULT put_VaultGUID(const GUID &vault) = 0;
};
