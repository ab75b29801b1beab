#pragma once
// The connection class: one object is one connection to a web server. It
// keeps the location, the session holder, the vault, the login data and the
// server's version, supplies and reads the SOAP Info header, and runs every
// remote operation as one WebRequest under its call lock.

#include "webconnection/marshaller.h"
#include "webconnection/soap.h"
#include "webconnection/transport.h"
#include "webconnection/velmoraapi.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace hs::lathewire {

class CVelmoraLathewire;

// One remote operation on the calling thread: starts the exchange, writes
// the request through its marshaller and reads the reply items.
class WebRequest final : public InterfaceMarshaller
{
public:
    WebRequest(WebServerHandler &worker, SoapHandler &soap, std::atomic<bool> *cancelled, bool pack, bool logout);
    ~WebRequest() override;
    WebRequest(const WebRequest &) = delete;
    WebRequest &operator=(const WebRequest &) = delete;

    ArgumentMarshaller &marshaller() { return *m_marshaller; }

    using Writer = std::function<void(ArgumentMarshaller &)>;
    using ItemReader = std::function<void(std::int32_t tag, ArgumentMarshaller &)>;
    // Writes the operation code (unless 0) and the arguments, ends the
    // request and runs the reply item loop. Returns the reply's HRESULT when
    // it is not negative; throws the server's error otherwise.
    HRESULT run(std::int32_t operation, const Writer &writer, const ItemReader &items);

    bool mvReadUnknown(ArgumentMarshaller &m, ComPtr<IUnknown> *out) override;
    void mvWriteUnknown(ArgumentMarshaller &m, IUnknown *unknown) override;

private:
    HRESULT readReply(const ItemReader &items);
    void endRequest();

    WebServerHandler &m_worker;
    SoapHandler &m_soap;
    CallerEnds m_ends;
    std::unique_ptr<ArgumentMarshaller> m_marshaller;
};

// The reply item loop: tag 1 and 2 keep the error texts (a later one
// wins), other tags go to `items`, tag 0 ends with the HRESULT. A success
// marks the session as established; a failure is thrown with the texts (the
// second one through IErrorInfoEx).
HRESULT readReplyItems(ArgumentMarshaller &m, const WebRequest::ItemReader &items, std::atomic<bool> *session);

class CVelmoraLathewire final : public ComObject<IVelmoraConnection, ISupportErrorInfo>, public CHeaderHandler
{
public:
    CVelmoraLathewire();
    ~CVelmoraLathewire() override;

    // IVelmoraConnection
    HRESULT put_Connection(const BStr &location) override;
    HRESULT Init(IUnknown **cookie) override;
    HRESULT Clone(IVelmoraConnection **out) override;
    HRESULT Login(const LoginIn &in, LoginOut *out) override;
    HRESULT GetLoginInfo(LoginOut *out) override;
    HRESULT Logout() override;
    HRESULT put_VaultGUID(const GUID &vault) override;

    // ISupportErrorInfo
    HRESULT InterfaceSupportsErrorInfo(const IID &iid) override;

    // CHeaderHandler
    bool mbGetHeaderName(QString *name, QString *ns, bool *mustUnderstand) override;
    void mvWriteHeaders(QList<QPair<QString, QString>> *children) override;
    void mvReadHeaders(const QDomElement &header, const QString &localName, const QString &ns, bool *handled) override;

    // The server's version: major in the top byte, minor in the next, build
    // in the low 16 bits; 0 until a reply header carried it.
    std::uint32_t serverVersion() const { return m_serverVersion.load(); }

    // Whether a login may travel over plain http (a setting of ours, off by
    // default).
    static bool plainHttpLoginAllowed();

private:
    template <typename F> HRESULT guarded(F &&body);
    void refuseUnencryptedLogin() const;
    void writeLoginIn(ArgumentMarshaller &m, const LoginIn &in);
    static void readLoginOut(ArgumentMarshaller &m, LoginOut *out);
    void clearLoginCopy();

    std::recursive_mutex m_callLock;
    std::mutex m_sessionMutex;
    std::shared_ptr<SoapHandler> m_soap;
    QString m_packResponse = QStringLiteral("default");
    ComPtr<ISessionHolder> m_session;
    Guid m_objectGuid;
    Guid m_vault;
    LoginIn m_loginCopy;
    LoginOut m_loginCache;
    std::atomic<bool> m_lastCancelled {false};
    std::atomic<std::uint32_t> m_serverVersion {0};
    // Declared last: its thread ends first when the object goes.
    WebServerHandler m_worker;
};

// The class object factory of the connection class.
HRESULT createConnectionClassObject(const IID &iid, void **ppv);

} // namespace hs::lathewire
