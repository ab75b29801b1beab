/*
 * Carries calls to a web server as a request stream and a tagged reply, with a worker moving the
 * data. A WebRequest starts the exchange, writes the operation, arguments and streams, closes the
 * request end and reads items until the result arrives. The connection needs put_Connection for
 * the SOAP handler and Init for the session before Login can succeed. Its header callbacks send
 * session, vault and cancel state, and take the server's version from the reply. Failures travel
 * as ComError exceptions, which failureOf turns into an HRESULT with error information.
 */
#include "webconnection/connection.h"

#include "webconnection/records.h"
#include "webconnection/wireconst.h"

#include "platform/hresult.h"
#include "shared/infra/settings.h"

#include <QDomElement>

namespace hs::lathewire {

namespace {

// WebRequest::run writes such a code as the first value of the request. Logout has none: it passes
// 0 and is marked by the logout flag of the exchange.
constexpr std::int32_t kOpLogin = 1;
constexpr std::int32_t kOpGetLoginInfo = 2;
constexpr std::int32_t kTagLoginOut = 3;
constexpr std::int32_t kTagLoginInfo = 4;

// The interfaces whose failures carry error information.
constexpr Guid kErrorInfoInterfaces[] = {
    IVelmoraConnection::iid,
    Guid::literal("{679535B4-3DBF-4837-AF52-766A91855D08}"), // IXRefTreeLoader
    Guid::literal("{CB1755DE-031F-49A1-9279-1A72A9D39478}"), // IAddOperation
    Guid::literal("{53E3D9D8-6174-4EC4-A948-ACA702F81570}"), // IFileFmtRegistryAccess
    Guid::literal("{7D40156C-0AA3-490A-9457-A16BEE48AC9B}"), // ILockOperation
    Guid::literal("{81081CFF-9AC1-44A5-8E73-CBCD62B84DE9}"), // ICardOperation
    Guid::literal("{F6861E44-CF85-4B71-9565-F8D15FD85465}"), // IDeleteOperation
    Guid::literal("{65B48B86-79BA-45BA-B753-CA4349BEB8A0}"), // IAttMgrDb
    Guid::literal("{076AE303-7CBB-498E-9780-DFBB607834E5}"), // IWebAdmin
    Guid::literal("{AEBEB109-9014-47CE-ADDF-F2341128D488}"), // ISearchOperation
};

// The cookie object that Init hands out. Its identifier is made once and never changes, so
// connections initialized with the same cookie send the same Session header.
class CSessionHolder final : public ComObject<ISessionHolder>
{
public:
    HRESULT GetSessionID(GUID *session) override
    {
        if (!session)
            return E_POINTER;
        *session = m_session;
        return S_OK;
    }

private:
    const Guid m_session = Guid::create();
};

// The password is taken out and wiped before the structure is reset, since afterwards there would
// be no way to reach it.
void wipeLogin(LoginIn &login)
{
    QString password = login.moPassword.toString();
    login.moPassword = BStr();
    wipe(password);
    login = LoginIn();
}

} // namespace

// ---------------------------------------------------------------------------
// WebRequest

WebRequest::WebRequest(WebServerHandler &worker, SoapHandler &soap, std::atomic<bool> *cancelled, bool pack,
                       bool logout)
    : m_worker(worker)
    , m_soap(soap)
    , m_cancelled(cancelled)
{
    // The marshaller gets raw pointers to the two ends, which m_ends goes on owning. They must
    // therefore stay open for as long as anything is read or written.
    m_ends = m_worker.startExchange(pack, logout);
    m_marshaller = std::make_unique<ArgumentMarshaller>(m_ends.reply.get(), m_ends.request.get(), this);
}

WebRequest::~WebRequest()
{
    // Both ends are closed before the wait. In the other order this thread could wait for a worker
    // that is itself waiting on an end still held here.
    m_ends.request.reset();
    m_ends.reply.reset();
    m_worker.waitDone();
}

void WebRequest::endRequest()
{
    // Flushing comes first, because values still buffered in the marshaller could not follow once
    // the write side is shut down.
    if (m_ends.request) {
        m_marshaller->flush();
        m_ends.request->shutdownWrite();
    }
}

// Writes the whole request, then reads the reply. Operation 0 writes no code, and an empty writer
// or item reader is allowed; Logout uses all three.
HRESULT WebRequest::run(std::int32_t operation, const Writer &writer, const ItemReader &items)
{
    try {
        if (operation)
            m_marshaller->writeInt32(operation);
        if (writer)
            writer(*m_marshaller);
        // The streams were collected by mvWriteUnknown while the writer ran, so this must come
        // after it.
        sendStreams();
        endRequest();
    } catch (const ComError &writeError) {
        // The request is incomplete: the worker sends nothing more of it. When
        // the worker failed first, its error report explains why.
        m_ends.shared->abandon = true;
        // The abandon flag is set before the write side closes. Otherwise the worker could see the
        // end of the data and take the cut-off request for a complete one.
        if (m_ends.request)
            m_ends.request->shutdownWrite();
        try {
            // A success result in the reply is returned and the write error is dropped. A failure
            // result is raised as a ComError and sorted out below.
            return readReply(items);
        } catch (const ComError &replyError) {
            // This text means that no usable reply came, so the write error says more. The
            // comparison is on the exact wording: changing the message where it is raised means
            // changing it here as well.
            if (replyError.description() == QLatin1String("Failed to read arguments from server."))
                throw writeError;
            throw;
        }
    }
    return readReply(items);
}

HRESULT WebRequest::readReply(const ItemReader &items)
{
    // Handing over the flag lets a success result mark the session as established, which Logout
    // checks later.
    return readReplyItems(*m_marshaller, items, &m_soap.sessionEstablished);
}

// Reads items until tag 0 brings the result; nothing else ends the loop except an exception. The
// texts of tags 1 and 2 are only remembered, so they must arrive before the result. For example,
// tag 1 with "Locked" followed by tag 0 with E_FAIL raises E_FAIL with the text "Locked".
HRESULT readReplyItems(ArgumentMarshaller &m, const WebRequest::ItemReader &items, std::atomic<bool> *session)
{
    QString errorText, secondText;
    for (;;) {
        std::int32_t tag = 0;
        m.mbReadItem(&tag);
        if (tag == 1) {
            BStr text;
            m.readString(&text);
            errorText = text.toString();
        } else if (tag == 2) {
            BStr text;
            m.readString(&text);
            secondText = text.toString();
        } else if (tag == 0) {
            std::int32_t hr = 0;
            if (!m.readInt32(&hr))
                raise(E_INVALIDARG, QStringLiteral("An invalid response was returned."));
            // Any success code counts, S_FALSE included, and is returned unchanged. Texts received
            // before it are dropped.
            if (SUCCEEDED(hr)) {
                if (session)
                    *session = true;
                return hr;
            }
            if (!secondText.isEmpty())
                raiseWithDetails(hr, errorText, secondText);
            // Other tags belong to the operation. Without an item reader they are passed over and
            // the loop goes on.
            raise(hr, errorText);
        } else if (items) {
            items(tag, m);
        }
    }
}

// Objects travel only from client to server, so one in a reply is an error.
bool WebRequest::mvReadUnknown(ArgumentMarshaller &, ComPtr<IUnknown> *)
{
    raise(E_NOTIMPL, QStringLiteral("WebRequest::mvReadUnknown is not imlemented."));
}

void WebRequest::mvWriteUnknown(ArgumentMarshaller &m, IUnknown *unknown)
{
    // The presence byte; the contents of the streams follow the arguments.
    m.writeByte(unknown ? 1 : 0);
    if (!unknown)
        return;
    // An object without IStream is stored as a null entry rather than refused here; sendStreams
    // raises E_POINTER when it reaches that entry. Other failures are raised at once.
    ComPtr<IStream> stream;
    const HRESULT hr = unknown->QueryInterface(IStream::iid, stream.putVoid());
    if (FAILED(hr) && hr != E_NOINTERFACE)
        raise(hr, QStringLiteral("Failed to get IStream interface."));
    m_streams.push_back(stream);
}

// Does not return. The flag outlives this request, so the next header that mvWriteHeaders builds
// can report the cancellation to the server.
void WebRequest::cancel(HRESULT hr, const QString &text)
{
    if (m_cancelled)
        m_cancelled->store(true);
    raise(hr, text);
}

bool WebRequest::earlyReply() const { return m_ends.shared && m_ends.shared->earlyReply.load(); }

void WebRequest::sendStreams()
{
    // Swapping empties m_streams first, so no stream stays queued if sending one of them raises.
    std::vector<ComPtr<IStream>> streams;
    streams.swap(m_streams);
    for (const ComPtr<IStream> &stream : streams) {
        // Once the server has answered, the remaining streams are of no use to it. Leaving the
        // loop is not an error: run still closes the request and reads that answer.
        if (earlyReply())
            break;
        if (!stream)
            raise(E_POINTER, QStringLiteral("An object in the arguments is not a stream."));
        sendStream(stream.get(), true);
    }
}

// Sends a 72-byte statistics block, then the contents in pieces. With checked set, a failing
// stream cancels the request; without it, failed statistics are sent as an empty block and a
// failed read just ends the stream.
void WebRequest::sendStream(IStream *stream, bool checked)
{
    // The statistics block: the 32-bit layout of a stream's statistics,
    // little-endian, without the name.
    STATSTG stat;
    HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) {
        if (checked)
            cancel(hr, QStringLiteral("Failed to read Stat from IStream interface."));
        stat = STATSTG();
    }
    // Bytes 0 to 3 stay zero, being the place of the name pointer in the 32-bit layout. The
    // offsets are written out because the compiler's own layout differs between 32-bit and 64-bit
    // builds.
    QByteArray block(72, '\0');
    const auto put32 = [&](int at, std::uint32_t v) {
        // The lowest byte goes first: 0x01020304 at offset 4 becomes 04 03 02 01 in bytes 4 to 7.
        for (int i = 0; i < 4; ++i)
            block[at + i] = char(v >> (8 * i));
    };
    // The low half goes first as well, so a size of 0x100000002 puts 2 at offset 8 and 1 at offset
    // 12.
    const auto put64 = [&](int at, std::uint64_t v) {
        put32(at, std::uint32_t(v));
        put32(at + 4, std::uint32_t(v >> 32));
    };
    put32(4, stat.type);
    put64(8, stat.cbSize);
    put64(16, stat.mtime);
    put64(24, stat.ctime);
    put64(32, stat.atime);
    put32(40, stat.grfMode);
    put32(44, stat.grfLocksSupported);
    stat.clsid.toBytes(reinterpret_cast<std::uint8_t *>(block.data()) + 48);
    put32(64, stat.grfStateBits);
    put32(68, stat.reserved);
    m_marshaller->writeBlob(block);

    // The bytes, one piece at a time: no stream is held in memory whole.
    QByteArray piece(4096, Qt::Uninitialized);
    // Each piece is preceded by its length. With full reads, 10000 bytes go out as 4096, 4096 and
    // 1808. Reading starts at the stream's current position, as nothing here seeks back to the
    // beginning.
    for (;;) {
        if (earlyReply())
            return;
        ULONG got = 0;
        hr = stream->Read(piece.data(), ULONG(piece.size()), &got);
        if (FAILED(hr)) {
            if (checked)
                cancel(hr, QStringLiteral("Failed to read from IStream interface."));
            return;
        }
        if (got == 0)
            return;
        // A read may deliver less than asked for, so the count actually received is written, not
        // the buffer size.
        m_marshaller->writeInt32(std::int32_t(got));
        m_marshaller->mvWriteUnit(piece.constData(), got);
    }
}

// ---------------------------------------------------------------------------
// The connection

CVelmoraLathewire::CVelmoraLathewire() : m_objectGuid(Guid::create())
{
    // The record types are registered here so that they are known before the first call can
    // marshal one.
    registerVelmoraApiRecords();
    registerCardLayoutRecords();
    registerUnlockRecords();
    // The worker keeps a pointer to this member, the same flag that WebRequest::cancel sets and
    // mvWriteHeaders clears.
    m_worker.setCancelledFlag(&m_lastCancelled);
}

CVelmoraLathewire::~CVelmoraLathewire() { clearLoginCopy(); }

// Turns a caught exception into a return code and leaves its description as the thread's error
// information. bad_alloc has to be caught ahead of std::exception, its base class, or it would
// come back as E_FAIL.
HRESULT CVelmoraLathewire::failureOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ComError &e) {
        SetErrorInfo(0, e.errorInfo().get());
        return e.error();
    } catch (const std::bad_alloc &) {
        return hs::com::setError(E_OUTOFMEMORY, QStringLiteral("Out of memory"));
    } catch (const std::exception &e) {
        return hs::com::setError(E_FAIL, QString::fromLocal8Bit(e.what()));
    }
}

bool CVelmoraLathewire::plainHttpLoginAllowed()
{
    // A missing key or value leaves 0, which means not allowed; any other number allows it. The
    // setting is read afresh on each call, so a change applies to the next login.
    Registry reg;
    DWORD allowed = 0;
    if (reg.mbOpen(HKEY_CURRENT_USER, QString::fromUtf16(kProductRootKey) + QStringLiteral("\\Lathewire"),
                   KEY_QUERY_VALUE, false))
        reg.mbGetDword(QStringLiteral("AllowPlainHttpLogin"), allowed);
    return allowed != 0;
}

// The caller must have checked m_soap. The tests run from left to right, so the registry is read
// only for a plain http location on another host.
void CVelmoraLathewire::refuseUnencryptedLogin() const
{
    // A password sent over plain http to this computer never crosses a
    // network; to any other host it would travel unencrypted, so that needs
    // the user's explicit setting.
    if (!m_soap->isSecure() && !m_soap->isLoopback() && !plainHttpLoginAllowed())
        raise(E_ACCESSDENIED,
              QStringLiteral("The login is refused: the web server's location does not use https:, so the "
                             "password would travel unencrypted to another computer. Use an https: location, or "
                             "allow logins over plain http with the DWORD value AllowPlainHttpLogin = 1 in the "
                             "user's settings key %1\\Lathewire.")
                  .arg(QString::fromUtf16(kProductRootKey)));
}

void CVelmoraLathewire::clearLoginCopy() { wipeLogin(m_loginCopy); }

HRESULT CVelmoraLathewire::CancelRequests(VARIANT_BOOL bCancel)
{
    // Without the call lock: the call being ended holds it.
    m_worker.setCancelRequests(bCancel != VARIANT_FALSE);
    return S_OK;
}

HRESULT CVelmoraLathewire::put_Connection(const BStr &location)
{
    std::lock_guard lock(m_callLock);
    return guarded([&] {
        QString url = location.toString();
        // Backslashes become slashes and a missing final one is added before the page name: "a\b"
        // turns into "a/b/" plus the page.
        url.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (!url.endsWith(QLatin1Char('/')))
            url += QLatin1Char('/');
        url += QLatin1String(kServicePage);
        m_soap = std::make_shared<SoapHandler>(url, this);
        // The worker must get the same handler as m_soap, because the login check and the session
        // mark look at m_soap while the worker does the sending.
        m_worker.setSoapHandler(m_soap);
        return S_OK;
    });
}

HRESULT CVelmoraLathewire::Init(IUnknown **cookie)
{
    if (!cookie)
        return E_POINTER;
    return guarded([&] {
        // A cookie passed in joins its session; an empty one is filled with a new session for
        // other connections to join. An object that is no session holder leaves holder null and
        // ends in E_INVALIDARG.
        if (*cookie) {
            ComPtr<ISessionHolder> holder;
            const HRESULT hr = (*cookie)->QueryInterface(ISessionHolder::iid, holder.putVoid());
            if (FAILED(hr) && hr != E_NOINTERFACE)
                return hr;
            std::lock_guard lock(m_sessionMutex);
            m_session = holder;
            if (!m_session)
                raise(E_INVALIDARG, QStringLiteral("Invalid cookie sent to CVelmoraLathewire::Init."));
            return S_OK;
        }
        auto holder = makeComObject<ISessionHolder, CSessionHolder>();
        {
            // m_session has its own mutex because Init does not take the call lock, while
            // mvWriteHeaders reads the member during a request.
            std::lock_guard lock(m_sessionMutex);
            m_session = holder;
        }
        *cookie = ComPtr<IUnknown>(holder.get()).detach();
        // The detached reference now belongs to the caller, who has to release the cookie.
        return S_OK;
    });
}

HRESULT CVelmoraLathewire::Clone(IVelmoraConnection **out)
{
    // The output is cleared even though the call fails, so the caller is not left with a stray
    // pointer.
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

// The order of the fields is the wire format, and GetLoginInfo reads them back in the same order.
// The scrambled text is wiped too, since unscramblePassword can turn it back into the password.
void CVelmoraLathewire::writeLoginIn(ArgumentMarshaller &m, const LoginIn &in)
{
    m.writeGuid(in.moVaultID);
    m.writeGuid(in.moViewID);
    m.writeString(in.moViewPath);
    m.writeString(in.moComputer);
    m.writeString(in.moDomain);
    m.writeString(in.moUsername);
    QString scrambled = scramblePassword(in.moPassword.toString());
    m.writeString(scrambled);
    wipe(scrambled);
}

// Reading stops at the first missing field. Fields before it are already stored, and those after
// it keep the values the caller had.
void CVelmoraLathewire::readLoginOut(ArgumentMarshaller &m, LoginOut *out)
{
    std::int32_t userId = 0;
    std::int64_t rights = 0;
    BStr text;
    std::int16_t autoGet = 0;
    if (!m.readInt32(&userId))
        return;
    out->mlUserID = userId;
    if (!m.readInt64(&rights))
        return;
    // The rights travel as a signed number but are a set of bits. The cast keeps them all: -1
    // becomes 64 set bits.
    out->mulSystemRights = std::uint64_t(rights);
    if (!m.readString(&text))
        return;
    out->moUsername = text;
    if (!m.readString(&text))
        return;
    out->moLanguage = text;
    if (m.readInt16(&autoGet))
        out->mbAutoGetLatest = autoGet;
}

HRESULT CVelmoraLathewire::Login(const LoginIn &in, LoginOut *out)
{
    std::lock_guard lock(m_callLock);
    return guarded([&] {
        if (!out)
            return E_POINTER;
        // The vault must be known before the request because mvWriteHeaders sends it. One set
        // earlier through put_VaultGUID takes precedence over the one in the argument.
        if (m_vault.isNull())
            m_vault = in.moVaultID;
        if (!m_soap)
            return E_VONK_NOT_INITIALIZED;
        refuseUnencryptedLogin();
        WebRequest request(m_worker, *m_soap, &m_lastCancelled, true, false);
        const HRESULT hr = request.run(
            kOpLogin, [&](ArgumentMarshaller &m) { writeLoginIn(m, in); },
            [&](std::int32_t tag, ArgumentMarshaller &m) {
                if (tag == kTagLoginOut)
                    readLoginOut(m, out);
            });
        // Reached only after a success result, as a failure is raised out of run. A refused login
        // therefore keeps the previous copy. The old password is wiped before the new data
        // replaces it.
        clearLoginCopy();
        m_loginCopy = in;
        m_loginCache = *out;
        return hr;
    });
}

HRESULT CVelmoraLathewire::GetLoginInfo(LoginOut *out)
{
    std::lock_guard lock(m_callLock);
    return guarded([&] {
        if (m_vault.isNull())
            return E_VONK_NOT_LOGGED_IN;
        if (!out)
            return E_POINTER;
        if (!m_soap)
            return E_VONK_NOT_INITIALIZED;
        // Login fills both records, so after it the answer comes without a request. Logout empties
        // the copy, which sends the next call to the server again.
        if (!m_loginCopy.moUsername.isEmpty() && !m_loginCache.moUsername.isEmpty()) {
            *out = m_loginCache;
            return S_OK;
        }
        // The reply brings a scrambled password back, so the same rule for the connection applies
        // as when one is sent.
        refuseUnencryptedLogin();
        LoginIn received;
        WebRequest request(m_worker, *m_soap, &m_lastCancelled, false, false);
        const HRESULT hr = request.run(kOpGetLoginInfo, nullptr, [&](std::int32_t tag, ArgumentMarshaller &m) {
            if (tag != kTagLoginInfo)
                return;
            BStr text;
            if (!m.readGuid(&received.moVaultID) || !m.readGuid(&received.moViewID))
                return;
            // The pointers are listed in wire order; rearranging them would put texts into the
            // wrong fields.
            BStr *strings[] = {&received.moViewPath, &received.moComputer, &received.moDomain, &received.moUsername};
            for (BStr *s : strings) {
                if (!m.readString(s))
                    return;
            }
            if (!m.readString(&text))
                return;
            QString scrambled = text.toString();
            text = BStr();
            received.moPassword = unscramblePassword(scrambled);
            wipe(scrambled);
            readLoginOut(m, out);
        });
        clearLoginCopy();
        m_loginCopy = received;
        // The connection has its own copy by now, so the password in the local record is wiped.
        wipeLogin(received);
        return hr;
    });
}

HRESULT CVelmoraLathewire::Logout()
{
    std::lock_guard lock(m_callLock);
    return guarded([&] {
        if (!m_soap)
            return E_VONK_NOT_INITIALIZED;
        // Without a vault or an established session there is nothing to end, and the call succeeds
        // without contacting the server.
        if (m_vault.isNull() || !m_soap->sessionEstablished)
            return S_OK;
        HRESULT hr = S_OK;
        {
            // The block destroys the request, and so waits for the worker, before the session mark
            // is cleared.
            WebRequest request(m_worker, *m_soap, &m_lastCancelled, false, true);
            hr = request.run(0, nullptr, nullptr);
        }
        // Clearing has to follow run, because the success result of the logout itself sets this
        // mark to true in readReplyItems.
        m_soap->sessionEstablished = false;
        clearLoginCopy();
        return hr;
    });
}

HRESULT CVelmoraLathewire::put_VaultGUID(const GUID &vault)
{
    std::lock_guard lock(m_callLock);
    // A null GUID is accepted: the next Login then takes the vault from its argument, and until
    // then GetLoginInfo answers E_VONK_NOT_LOGGED_IN.
    m_vault = vault;
    return S_OK;
}

HRESULT CVelmoraLathewire::InterfaceSupportsErrorInfo(const IID &iid)
{
    // Only for the listed interfaces that this object answers: one that is
    // not offered has no failures to describe.
    for (const Guid &g : kErrorInfoInterfaces) {
        if (g != iid)
            continue;
        // The holder releases the reference that the test query obtains. The cast is needed
        // because QueryInterface is not const.
        ComPtr<IUnknown> offered;
        if (const_cast<CVelmoraLathewire *>(this)->QueryInterface(iid, offered.putVoid()) == S_OK)
            return S_OK;
        return S_FALSE;
    }
    return S_FALSE;
}

// ---------------------------------------------------------------------------
// The Info header

bool CVelmoraLathewire::mbGetHeaderName(QString *name, QString *ns, bool *mustUnderstand)
{
    *name = QLatin1String(kInfoHeaderName);
    *ns = QLatin1String(kInfoHeaderNs);
    *mustUnderstand = true;
    return true;
}

void CVelmoraLathewire::mvWriteHeaders(QList<QPair<QString, QString>> *children)
{
    if (!children)
        raise(E_POINTER, QStringLiteral("NULL pointer in call to write SOAP headers."));
    // The pointer is copied under the lock and used outside it, so the holder stays alive even if
    // Init replaces m_session meanwhile.
    ComPtr<ISessionHolder> holder;
    {
        std::lock_guard lock(m_sessionMutex);
        holder = m_session;
    }
    if (!holder)
        raise(E_POINTER, QStringLiteral("IVelmoraConnection::Init must be called before any other calls."));
    Guid session;
    hs::com::throwIfFailed(holder->GetSessionID(&session));
    children->append({QStringLiteral("Version"), QStringLiteral("%1.%2").arg(kProtocolMajor).arg(kProtocolMinor)});
    children->append({QStringLiteral("ProgramVersion"),
                      QStringLiteral("%1.%2.%3").arg(kClientMajor).arg(kClientMinor).arg(kClientBuild)});
    children->append({QStringLiteral("Session"), guidText(session)});
    children->append({QStringLiteral("Vault"), guidText(m_vault)});
    children->append({QStringLiteral("Object"), guidText(m_objectGuid)});
    children->append({QStringLiteral("PackResponse"), m_packResponse});
    // Reading and clearing are one atomic step. A cancellation is thus reported in one header, and
    // one set at the same moment is not lost between a read and a separate reset.
    const bool cancelled = m_lastCancelled.exchange(false);
    children->append({QStringLiteral("LastCancelled"), cancelled ? QStringLiteral("true") : QStringLiteral("false")});
}

void CVelmoraLathewire::mvReadHeaders(const QDomElement &header, const QString &localName, const QString &ns,
                                      bool *handled)
{
    if (!handled)
        raise(E_POINTER, QStringLiteral("NULL pointer in call to read SOAP headers."));
    *handled = false;
    if (localName != QLatin1String(kInfoHeaderName) || ns != QLatin1String(kInfoHeaderNs))
        return;
    *handled = true;
    const QString text = header.firstChildElement(QStringLiteral("ProgramVersion")).text().trimmed();
    // These values stand when the element is missing or empty. Once there is a text, all three
    // start from 0 instead, so "9.x.5" gives 9.0.0.
    unsigned major = kMissingVersionMajor, minor = kMissingVersionMinor, build = kMissingVersionBuild;
    if (!text.isEmpty()) {
        // "%u.%u.%u": the numbers read up to the first that does not parse.
        const QStringList parts = text.split(QLatin1Char('.'));
        unsigned *numbers[] = {&major, &minor, &build};
        major = minor = build = 0;
        for (int i = 0; i < 3 && i < parts.size(); ++i) {
            bool ok = false;
            const unsigned v = parts[i].toUInt(&ok);
            if (!ok)
                break;
            *numbers[i] = v;
        }
    }
    // Major takes 8 bits, minor 8 and build 16: 10.2.300 becomes 0x0A02012C. Versions can so be
    // compared as plain numbers, which changeState relies on.
    m_serverVersion = ((major & 0xFFu) << 24) | ((minor & 0xFFu) << 16) | (build & 0xFFFFu);
    // The test uses the full major number, not the masked byte. The packed version is already
    // stored when this raises.
    if (major <= kOldestRefusedMajor)
        raise(E_VONK_PROGRAM_VERSION_MISMATCH, QStringLiteral("The web server version is too old!"));
}

// ---------------------------------------------------------------------------
// Class object

namespace {

// Creation is left to the shared factory helper. LockServer reports success and keeps no count.
class ConnectionFactory final : public ComObject<IClassFactory>
{
public:
    HRESULT CreateInstance(IUnknown *outer, const IID &iid, void **ppv) override
    {
        return hs::com::factoryOf<CVelmoraLathewire>()(outer, iid, ppv);
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

} // namespace

HRESULT createConnectionClassObject(const IID &iid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // The query takes the reference that the caller receives, and the temporary one goes at the
    // end of the statement. If the identifier is not supported, the factory is destroyed there and
    // *ppv remains null.
    return makeComObject<IClassFactory, ConnectionFactory>()->QueryInterface(iid, ppv);
}

} // namespace hs::lathewire
