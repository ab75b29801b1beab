#pragma once
// TCP stream sockets of the archive-server connections.
//
// CWinSocket creates, connects, binds, listens and accepts, and sends and
// receives with time-outs counted in whole seconds (a negative time-out means
// no limit where an operation says so). Every failure is thrown as a
// CWinSocketException *by value*; catch it by reference, add the operation's
// name to its location chain when passing it on, and turn it into an HRESULT
// at the outermost operation.
//
// The socket does not close its handle in its destructor: the owner closes it
// (mvClose / mvCloseQuietly). Several socket objects may therefore share one
// handle; an encrypting socket is built on the handle of a plain socket that
// stays the handle's owner.
//
// Error numbers are the Windows Sockets numbers (10035 would block, 10060
// timed out, 10061 refused, ...), mapped from errno.

#include "platform/hresult.h"

#include <QString>

#include <sys/socket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

using SOCKET = int;
inline constexpr SOCKET INVALID_SOCKET = -1;

// Little-endian 32-bit words, the integer form of every length and status
// word on the archive-server connections.
inline void gPutU32Le(std::uint8_t *p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

inline std::uint32_t guGetU32Le(const void *data)
{
    const auto *p = static_cast<const std::uint8_t *>(data);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// Windows Sockets error numbers the socket layer reports.
namespace wsa {
inline constexpr int kInterrupted = 10004;
inline constexpr int kAccessDenied = 10013;
inline constexpr int kInvalid = 10022;
inline constexpr int kWouldBlock = 10035;
inline constexpr int kNotSocket = 10038;
inline constexpr int kMessageSize = 10040;
inline constexpr int kAddressInUse = 10048;
inline constexpr int kConnectionAborted = 10053;
inline constexpr int kConnectionReset = 10054;
inline constexpr int kShutdown = 10058;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnectionRefused = 10061;
} // namespace wsa

// The Windows Sockets error of the calling thread's last socket call.
int gWSAGetLastError();
void gWSASetLastError(int error);
// The Windows Sockets number of an errno value (the platform's mapping,
// hs::wsaErrorFromErrno).
int giWsaErrorFromErrno(int err);

class CWinSocketException
{
public:
    CWinSocketException(const QString &message, HRESULT hr, const QString &location = QString());
    virtual ~CWinSocketException();

    // Copies the full text into buf (cut to size characters, always
    // terminated). False for a null buffer or a size of 0.
    virtual bool mbGetErrorMessage(char16_t *buf, int size) const;

    HRESULT mhGetCode() const { return m_hr; }
    const QString &moGetMessage() const { return m_message; }
    const QString &moGetLocation() const { return m_location; }
    // Prepends an operation name: "name<-old location".
    void mvAddLocation(const QString &operation);
    // The message, plus " (socket error #n: text)" when an error is set
    // (for the log, where the socket layer's number is kept).
    QString moGetFullText() const;
    // The message for the user of this system: plus " (text, system error
    // n)" in the system's own words and number when the error came from one;
    // plus " (text)" where only the socket layer has a text for it; the full
    // text otherwise.
    QString moGetUserText() const;

    int miGetWsaError() const { return m_wsaError; }
    void mvSetWsaError(int error) { m_wsaError = error; }

private:
    int m_wsaError;
    HRESULT m_hr;
    QString m_message;
    QString m_location;
};

// One address a socket can connect to or bind on.
struct SocketAddressEntry
{
    int family = 0;
    sockaddr_storage address {};
    socklen_t length = 0;
};
using SocketAddressList = std::vector<SocketAddressEntry>;

// Resolves host and service (port text) for stream sockets of any family.
// On success the list holds the resolver's entries in reverse order (callers
// take the first entry, i.e. the last one the resolver returned) and 0 is
// returned; otherwise the resolver's error as a Windows Sockets number
// (11001 host not found, 11002 try again, ...; always non-zero), which also
// becomes the thread's last error.
int giResolveHost(const QString &host, const QString &service, SocketAddressList &out);

// Process-wide socket switches: DWORD values under the machine root's key
// "ArchiveServer" (EnableSendSelect, AdjustBufSize: non-zero = on;
// BufferSizeMultiplier: the power of two of the transfer buffer). A value
// counts only when it reads as 4 bytes; a missing one keeps the default.
// instance() reads them once, on first use; tests and the server may set the
// fields directly afterwards.
struct SocketSwitches
{
    bool enableSendSelect = false;
    bool adjustBufSize = true;
    int bufferSizeMultiplier = 20;

    static SocketSwitches &instance();
    // The switches as the registry store holds them now (defaults where a
    // value is missing).
    static SocketSwitches fromRegistry();
    // The transfer buffer and chunk size: 2^multiplier bytes; a multiplier
    // outside 0..30 gives the default 1,048,576.
    int transferBufferSize() const;
};

// Time-outs that the protocol fixes; tests shorten them.
struct SocketTimeouts
{
    int connectSecs = 60; // non-blocking connect
    int transferSecs = 60; // status words, headers, data of a transfer
    int wouldBlockSecs = 5; // wait after a refused send/receive
    int unlimitedWaitSecs = 5; // one wait of a receive without limit

    static SocketTimeouts &instance();
};

class CWinSocket
{
public:
    CWinSocket();
    explicit CWinSocket(SOCKET handle);
    virtual ~CWinSocket();
    CWinSocket(const CWinSocket &) = delete;
    CWinSocket &operator=(const CWinSocket &) = delete;

    // One send; returns the count actually sent (may be less than length).
    virtual int miSend(const void *data, int length, int seconds);
    // Sends the whole buffer.
    virtual void miWrite(const void *data, int length, int seconds);
    // One receive; 0 means the peer closed the connection.
    virtual int miReceive(void *buffer, int length, int seconds);
    // Receives exactly length bytes.
    virtual void mvRead(void *buffer, int length, int seconds);
    // The bytes miWrite would send for this buffer, made without sending
    // them (an enciphering socket enciphers; a plain socket copies). A
    // length of 0 or less gives an empty message.
    virtual void mvEncipher(const void *data, int length, std::vector<std::uint8_t> &message);
    // One whole message of length bytes into out, as this plain socket
    // receives it. The storage grows with the bytes that arrive, never ahead
    // of them from the length alone, so a peer that announces much and sends
    // little costs little memory. Enciphering sockets override it.
    virtual void mvReadMessage(std::vector<std::uint8_t> &out, int length, int seconds);

    // A deadline for every later send and receive on this object, on top of
    // their own time-outs: once it has passed they fail with a time-out
    // (WSAETIMEDOUT), however steadily the peer trickles bytes. Cleared by
    // mvClearDeadline.
    void mvSetDeadlineMs(std::int64_t msFromNow);
    void mvClearDeadline() { m_deadlineMs = -1; }
    bool mbHasDeadline() const { return m_deadlineMs >= 0; }
    // One little-endian 32-bit word (a status word or a length) through
    // miWrite / mvRead, so an encrypting socket sends it encrypted.
    void mvWriteWord(std::uint32_t word, int seconds);
    std::uint32_t muReadWord(int seconds);

    void mvCreate(const SocketAddressEntry &entry, bool keepBlocking);
    void mvConnect(const SocketAddressEntry &entry, bool logFailures = true);
    void mvBind(const SocketAddressEntry &entry);
    void mvListen();
    // Waits for an incoming connection; true with the new (blocking) handle,
    // false once mvStopAccept was called or the listening socket is gone.
    bool mbAccept(SOCKET &accepted);
    // Makes a waiting or later mbAccept return false (from any thread). The
    // handle stays open; its owner closes it after the accepting thread ended.
    void mvStopAccept();

    void mvClose();
    void mvCloseQuietly();
    // Shuts both directions so a thread blocked on the socket wakes up;
    // never throws. The handle stays open.
    void mvShutdownQuietly();

    // S_FALSE when nothing arrived within seconds, S_OK when data waits,
    // E_FVC_SOCKET_CLOSED when the peer closed the connection.
    HRESULT mhIsDataAvailable(int seconds);

    void mvGetPeerAddr(sockaddr_storage &address, socklen_t &length);
    void mvGetSockAddr(sockaddr_storage &address, socklen_t &length);

    SOCKET handle() const { return m_handle; }
    void setHandle(SOCKET handle) { m_handle = handle; }
    bool hasHandle() const { return m_handle != INVALID_SOCKET; }

    // Numeric address text (no port), "<unknown host>" when it cannot be made.
    static QString addressText(const sockaddr *address, socklen_t length);
    static QString addressText(const SocketAddressEntry &entry);
    // The peer's address text, "<unknown host>" when there is none.
    QString peerAddressText() const;

protected:
    SOCKET m_handle = INVALID_SOCKET;

private:
    [[noreturn]] void throwSendError(int error);
    [[noreturn]] void throwReceiveError(int error, const char *location);
    // The wait in milliseconds for a call allowed seconds (negative:
    // unlimited, given as unlimitedMs) and bounded by the deadline; -2 when
    // the deadline has passed. *bounded tells whether the deadline set it.
    int waitBudgetMs(int seconds, int unlimitedMs, bool *bounded) const;

    std::int64_t m_deadlineMs = -1; // steady-clock milliseconds, -1 = none

    std::atomic<bool> m_stopAccept {false};
};

// Sends a stream of messages on a thread of its own while the caller
// prepares the next one. mvWrite makes the message with the writer's
// mvEncipher on the calling thread and hands it to the sending thread, which
// puts it on the writer's handle with a plain send. Two message buffers take
// turns, so enciphering message k + 1 overlaps sending message k; the bytes
// on the wire are those of writer.miWrite for the same buffers.
//
// A failed send ends the sending thread; its exception is thrown from the
// next mvWrite and from mvFinish. The thread starts with the first message
// and never outlives the object: a pipeline destroyed with messages still
// queued or on the wire (the caller failed on its own side) shuts the
// connection down, which wakes a send that waits for the peer, and joins the
// thread. The writer must outlive the pipeline, and nothing else may write
// on the connection until mvFinish has returned.
class SendPipeline
{
public:
    // seconds: the time-out of each send, as for miWrite.
    SendPipeline(CWinSocket &writer, int seconds);
    ~SendPipeline();
    SendPipeline(const SendPipeline &) = delete;
    SendPipeline &operator=(const SendPipeline &) = delete;

    // Makes the message and queues it; returns once the caller may reuse
    // data. Waits while both message buffers are in use.
    void mvWrite(const void *data, int length);
    // Waits until every queued message is sent and ends the thread.
    void mvFinish();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
