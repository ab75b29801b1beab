// The web administration interface of the connection: the administrator's
// login to an older web server, its configurations, published vaults
// ("roots"), favourites, connection URLs and log. Every method is one
// remote operation without the pack flag and without the login information
// refresh; a web administration session has no vault, only the fixed
// session GUID in the vault's place.
#include "webconnection/connection.h"

#include "webconnection/records.h"
#include "webconnection/wireconst.h"

#include "platform/comvalue.h"
#include "platform/hresult.h"

namespace hs::lathewire {

namespace {

// Operation numbers and reply item tags are separate number spaces: 50 is kOpAddFavourite here and
// kTagConfigurations below. An operation number goes out with a request, while a tag is compared
// only with what a reply item reports.
constexpr std::int32_t kOpAdminLogin = 42;
constexpr std::int32_t kOpAddConfiguration = 43;
constexpr std::int32_t kOpRemoveConfiguration = 44;
constexpr std::int32_t kOpEditConfiguration = 45;
constexpr std::int32_t kOpGetConfigurations = 46;
constexpr std::int32_t kOpAddRoot = 47;
constexpr std::int32_t kOpRemoveRoot = 48;
constexpr std::int32_t kOpGetRoots = 49;
constexpr std::int32_t kOpAddFavourite = 50;
constexpr std::int32_t kOpRemoveFavourite = 51;
constexpr std::int32_t kOpGetFavourites = 52;
constexpr std::int32_t kOpGetURIs = 53;
constexpr std::int32_t kOpSetURIs = 54;
constexpr std::int32_t kOpGetLogFile = 55;

constexpr std::int32_t kTagConfigurations = 50;
constexpr std::int32_t kTagRoots = 51;
constexpr std::int32_t kTagFavourites = 52;
constexpr std::int32_t kTagURIs = 53;

using Items = std::function<void(std::int32_t, ArgumentMarshaller &, WebRequest &)>;

// Reads the array of the reply item `tag` into the caller's place.
Items arrayInto(std::int32_t tag, SafeArrayPtr *out)
{
    // The returned function outlives this call, so tag and out are captured by value. out still
    // points at the caller's variable, which must stay valid until the request has finished.
    return [tag, out](std::int32_t got, ArgumentMarshaller &m, WebRequest &) {
        // An item with another tag is passed over unread and raises no error.
        if (got != tag)
            return;
        // Reading into a local array first means a failed read leaves the caller's earlier array
        // in place. If the tag came twice, the later array would replace the earlier one.
        SafeArrayPtr array;
        if (m.readSafeArray(&array))
            *out = std::move(array);
    };
}

} // namespace

// Builds its own WebRequest instead of going through remote like the other operations here,
// because the session GUID is only provisional until the reply is in.
HRESULT CVelmoraLathewire::Login(const BStr &bsDomain, const BStr &bsUser, const BStr &bsPassword)
{
    // Held until the return, so a getter on another thread, which takes the same lock before
    // testing m_vault, cannot mistake the provisional GUID for a finished login.
    std::lock_guard lock(m_callLock);
    if (!m_soap)
        return E_VONK_NOT_INITIALIZED;
    // The session is the web administration's, not a vault's; until the
    // server accepts the login no other call may run.
    m_vault = kWebAdminVaultGuid;
    const HRESULT hr = guarded([&] {
        // Has to stay ahead of the request, before any of the credentials are written.
        refuseUnencryptedLogin();
        WebRequest request(m_worker, *m_soap, &m_lastCancelled, false, false);
        return request.run(
            kOpAdminLogin,
            [&](ArgumentMarshaller &m) {
                // The values are written without names, so their order is the contract: domain,
                // user, scrambled password.
                m.writeString(bsDomain);
                m.writeString(bsUser);
                QString scrambled = scramblePassword(bsPassword.toString());
                m.writeString(scrambled);
                // Wiping has to follow writeString, which still needs the text.
                wipe(scrambled);
            },
            nullptr);
    });
    // With the GUID null again, the getters answer E_VONK_NOT_LOGGED_IN. A vault GUID held before
    // this login is not brought back, so a failed attempt also ends that state.
    if (FAILED(hr))
        m_vault = Guid();
    return hr;
}

HRESULT CVelmoraLathewire::AddConfiguration(const Record &oConfig)
{
    // The lambda captures the caller's record by reference and is meant to run within this call.
    // The null handler means that no reply item is looked at: the HRESULT is the whole result. The
    // other add, remove, edit and set operations work the same way.
    return remote(
        kOpAddConfiguration, false, [&](ArgumentMarshaller &m) { m.writeRecord(oConfig); }, nullptr, false);
}

HRESULT CVelmoraLathewire::RemoveConfiguration(const BStr &bsConfig)
{
    return remote(
        kOpRemoveConfiguration, false, [&](ArgumentMarshaller &m) { m.writeString(bsConfig); }, nullptr, false);
}

HRESULT CVelmoraLathewire::EditConfiguration(const BStr &bsConfig, const Record &oConfig)
{
    return remote(
        kOpEditConfiguration, false,
        [&](ArgumentMarshaller &m) {
            // The name goes ahead of the record and is sent apart from it, so it is not taken from
            // a field of oConfig.
            m.writeString(bsConfig);
            m.writeRecord(oConfig);
        },
        nullptr, false);
}

// The session is tested before the pointer, so a null pointer without a login gives
// E_VONK_NOT_LOGGED_IN, not E_POINTER. On success without a matching item the caller's array keeps
// its old content, so callers should start with an empty one.
HRESULT CVelmoraLathewire::GetConfigurations(SafeArrayPtr *ppoConfigs)
{
    // One hold of the lock covers both the session test and the request, so a login on another
    // thread cannot change m_vault between them.
    std::lock_guard lock(m_callLock);
    if (m_vault.isNull())
        return E_VONK_NOT_LOGGED_IN;
    if (!ppoConfigs)
        return E_POINTER;
    return remote(kOpGetConfigurations, false, nullptr, arrayInto(kTagConfigurations, ppoConfigs), false);
}

HRESULT CVelmoraLathewire::AddRoot(const BStr &bsConfig, const Record &oRoot)
{
    return remote(
        kOpAddRoot, false,
        [&](ArgumentMarshaller &m) {
            m.writeString(bsConfig);
            m.writeRecord(oRoot);
        },
        nullptr, false);
}

HRESULT CVelmoraLathewire::RemoveRoot(const BStr &bsConfig, const BStr &bsVaultGUID)
{
    return remote(
        kOpRemoveRoot, false,
        [&](ArgumentMarshaller &m) {
            // Both keys travel as text; the vault GUID is not parsed or checked here.
            m.writeString(bsConfig);
            m.writeString(bsVaultGUID);
        },
        nullptr, false);
}

HRESULT CVelmoraLathewire::GetRoots(const BStr &bsConfig, SafeArrayPtr *ppoRoots)
{
    std::lock_guard lock(m_callLock);
    if (m_vault.isNull())
        return E_VONK_NOT_LOGGED_IN;
    if (!ppoRoots)
        return E_POINTER;
    // The configuration name is the only argument; the roots come back as one array under
    // kTagRoots.
    return remote(
        kOpGetRoots, false, [&](ArgumentMarshaller &m) { m.writeString(bsConfig); }, arrayInto(kTagRoots, ppoRoots),
        false);
}

HRESULT CVelmoraLathewire::AddFavourite(const BStr &bsConfig, const BStr &bsVaultGUID, const Record &oFavourite)
{
    return remote(
        kOpAddFavourite, false,
        [&](ArgumentMarshaller &m) {
            // Keys run from the outside in, configuration then vault, with the record last.
            // RemoveFavourite keeps this order and puts the project number where the record stands
            // here.
            m.writeString(bsConfig);
            m.writeString(bsVaultGUID);
            m.writeRecord(oFavourite);
        },
        nullptr, false);
}

HRESULT CVelmoraLathewire::RemoveFavourite(const BStr &bsConfig, const BStr &bsVaultGUID, LONG lProjectID)
{
    return remote(
        kOpRemoveFavourite, false,
        [&](ArgumentMarshaller &m) {
            m.writeString(bsConfig);
            m.writeString(bsVaultGUID);
            m.writeInt32(lProjectID);
        },
        nullptr, false);
}

HRESULT CVelmoraLathewire::GetFavourites(const BStr &bsConfig, const BStr &bsVaultGUID, SafeArrayPtr *ppoFavourites)
{
    std::lock_guard lock(m_callLock);
    if (m_vault.isNull())
        return E_VONK_NOT_LOGGED_IN;
    if (!ppoFavourites)
        return E_POINTER;
    return remote(
        kOpGetFavourites, false,
        [&](ArgumentMarshaller &m) {
            m.writeString(bsConfig);
            m.writeString(bsVaultGUID);
        },
        arrayInto(kTagFavourites, ppoFavourites), false);
}

HRESULT CVelmoraLathewire::SetURIs(const BStr &oPublicURI, const BStr &oSecureURI)
{
    return remote(
        kOpSetURIs, false,
        [&](ArgumentMarshaller &m) {
            // Public before secure, the same order in which GetURIs reads them back.
            m.writeString(oPublicURI);
            m.writeString(oSecureURI);
        },
        nullptr, false);
}

HRESULT CVelmoraLathewire::GetURIs(BStr *poPublicURI, BStr *poSecureURI)
{
    std::lock_guard lock(m_callLock);
    if (m_vault.isNull())
        return E_VONK_NOT_LOGGED_IN;
    // Both places are required; there is no way to ask for just one of the two.
    if (!poPublicURI || !poSecureURI)
        return E_POINTER;
    return remote(
        kOpGetURIs, false, nullptr,
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &) {
            if (tag != kTagURIs)
                return;
            // Both texts sit in one item, so they must be read one after the other.
            BStr text;
            // If the first text cannot be read, neither place is changed. If only the second
            // fails, the public one is already stored and the secure one keeps its old value.
            if (!m.readString(&text))
                return;
            *poPublicURI = text;
            if (m.readString(&text))
                *poSecureURI = text;
        },
        false);
}

HRESULT CVelmoraLathewire::GetLogFile(IUnknown *poCallback)
{
    std::lock_guard lock(m_callLock);
    if (m_vault.isNull())
        return E_VONK_NOT_LOGGED_IN;
    if (!poCallback)
        return E_POINTER;
    // An object that cannot take the file is refused before anything is
    // sent, so that no item is ever handed to it.
    ComPtr<IFileCmdCallback> callback;
    const HRESULT qi = poCallback->QueryInterface(IFileCmdCallback::iid, callback.putVoid());
    // A QueryInterface that reports success but yields no pointer is turned into E_NOINTERFACE;
    // otherwise its own error code is passed on.
    if (FAILED(qi) || !callback)
        return FAILED(qi) ? qi : E_NOINTERFACE;
    return remote(
        kOpGetLogFile, false, nullptr,
        [&](std::int32_t tag, ArgumentMarshaller &m, WebRequest &request) {
            // Items are not filtered by tag here, so deliverFileItem gets every one with its tag.
            // The pointer is borrowed: the local ComPtr keeps the callback alive until remote
            // returns.
            deliverFileItem(tag, m, request, callback.get());
        },
        false);
}

} // namespace hs::lathewire
