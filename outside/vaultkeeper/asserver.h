#pragma once
// Server side of the archive-server socket protocol, as the archive server
// (vaultkeeperd) runs it. Tests that need a peer misbehaving on the wire put
// testsupport/faults.h's FaultProxy between it and the client.
//
// ASServer binds and listens on one address, accepts connections on its own
// thread and serves each connection on a thread of its own. The first frame
// of every connection is a plain CHeader:
//   - Op_Data frames belong to a pending transfer (same request id) and hand
//     their connection to the control connection that waits for it, once
//     the store accepted the frame (ASFileStore::mhAcceptData): a transfer
//     whose request carried a ticket takes only a data connection that
//     proves the same ticket through its own key exchange;
//   - Op_GetFile and Op_AddFile run the two-connection file transfer;
//   - Op_Delete, Op_Rollback and operation 16 are control-only requests;
//   - every other operation goes to ASFileStore::mhOtherRequest.
// A file request (download, upload, delete, roll back, operation 16, and the
// Op_Data frame of a transfer) whose text D is a transfer ticket's id runs the connection's key exchange and
// reads the ticket's proof next (shared/infra/cryptsocket.h); the store gets
// text D as made from that exchange, and an empty text D for any other
// text the wire brought.
// A header that cannot be read or is not valid is answered with the refusing
// HRESULT as the status word and the connection is closed.
//
// What happens to stored bytes is the store's business: the daemon implements
// ASFileStore (open a stored file for download, take an upload that is
// committed only after the client confirmed it, delete, roll back, fill from
// a text). Status words are 4-byte HRESULTs; while a transfer runs the server
// sends E_FVC_WAIT on the control connection every keepAliveSecs so the
// client's watcher never times out.
//
// Failures of a peer's connection go to the local log once per peer and
// interval (vk::RefusalThrottle), the rest in a summary line, so a peer that
// keeps sending garbage cannot fill the log.
//
// Stopping: mvStop sets a flag and shuts the listening socket and every open
// connection down, then joins all threads; no socket is closed under a thread
// still using it.

#include "platform/hresult.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

class CHeader;
class CWinSocket;

// Bytes of one stored file offered for download.
class ASStoredFile
{
public:
    virtual ~ASStoredFile();
    virtual std::int64_t size() const = 0;
    // Delivers exactly count bytes; false on a read error.
    virtual bool read(void *buffer, int count) = 0;
};

// Receives one upload; nothing is kept unless commit is called.
class ASUploadSink
{
public:
    virtual ~ASUploadSink();
    virtual bool write(const void *data, int count) = 0;
    // Makes the received bytes the stored file; the result is the final
    // status word sent to the client.
    virtual HRESULT commit() = 0;
    // Throws the received bytes away (also when the sink is destroyed
    // without commit).
    virtual void discard() = 0;
};

class ASFileStore
{
public:
    virtual ~ASFileStore();
    // Op_GetFile: the stored file of (vault, file id); E_FVC_FILE_NOT_FOUND
    // for an unknown id.
    virtual HRESULT mhOpenForDownload(const CHeader &request, std::unique_ptr<ASStoredFile> &file) = 0;
    // Op_AddFile: a sink for request.fileSize() bytes.
    virtual HRESULT mhBeginUpload(const CHeader &request, std::unique_ptr<ASUploadSink> &sink) = 0;
    // Op_Delete: E_FVC_FILE_NOT_FOUND for an unknown id.
    virtual HRESULT mhDelete(const CHeader &request) = 0;
    // Op_Rollback.
    virtual HRESULT mhRollback(const CHeader &request);
    // Operation 16: fill the file from request.textA().
    virtual HRESULT mhFillFromText(const CHeader &request);
    // Op_Data: whether the data connection whose header this is may carry
    // the pending transfer of its request id (its text D made from the data
    // connection's own exchange, as for the requests). The default takes a
    // frame without a ticket: a store that asks for no tickets.
    virtual HRESULT mhAcceptData(const CHeader &data);
    // Any other operation; the header has been read from control, whose
    // handle the server closes afterwards. The default answers E_NOTIMPL as
    // the status word.
    virtual void mvOtherRequest(const CHeader &request, CWinSocket &control);
    // Older scheme: the vault's key material and its time stamp. The default
    // keeps random material per vault (lower-cased name) for the process.
    virtual HRESULT mhGetVaultKey(const QString &vault, QByteArray &material, std::int64_t &timeStamp);
    // A download's or upload's data phase failed with hr (the word its
    // client is given) for the reason why (a cut for a slow link says so).
    // The default does nothing.
    virtual void mvTransferFailed(const CHeader &request, HRESULT hr, const QString &why);
};

class ASServer
{
public:
    // The store must outlive the server.
    explicit ASServer(ASFileStore &store);
    ~ASServer();
    ASServer(const ASServer &) = delete;
    ASServer &operator=(const ASServer &) = delete;

    // Binds and listens on host:port (port 0 picks a free one). Throws
    // CWinSocketException on failure.
    void mvInitServer(const QString &host, std::uint16_t port);
    std::uint16_t port() const { return m_port; }
    // Starts accepting on a thread of its own.
    void mvStart();
    // Stops accepting, wakes and joins every connection thread.
    void mvStop();

    // Seconds between E_FVC_WAIT words during a transfer (default 20).
    void setKeepAliveSecs(int seconds) { m_keepAliveSecs = seconds; }

    // What one peer, and all peers together, may hold of the server. A
    // connection beyond a cap is answered with kServerBusy as its status
    // word and closed at once, without a thread of its own.
    //
    // A connection counts as without a login until its channel logs in or
    // its file request (or data connection) has proven its ticket. Those
    // may hold no more than maxConnections - reservedForLogins of the
    // slots, and maxPendingPerAddress from one address; when their share is
    // full, a newcomer takes the slot of the oldest connection without a
    // login of the addresses that hold the most of them (more than the
    // newcomer's), else it is refused. A newcomer whose own address holds
    // its maxPendingPerAddress takes the slot of that address's oldest
    // connection without a login instead of being refused, so silent
    // connections of an address (on loopback: every local account) cannot
    // lock out a client that goes on to log in. Of connections without a
    // login, those that made no progress within a second (no first header,
    // or no key exchange or ticket proof after it) go first, then the young
    // ones without progress yet, then those past their key exchange. An
    // evicted connection's slot is free at once; the connection itself is
    // cut a quarter of a second later (and can do nothing meanwhile), so
    // clients that connect again whenever they are cut cannot turn an
    // address's slots over faster than a newcomer sends its first bytes.
    //
    // A channel that logs in names its login (markCurrentLoggedIn): one
    // login holds at most maxSessionsPerLogin sessions, and sessions of
    // logins without the server's administration right leave
    // reservedForAdmins slots free, so neither one login nor many can keep
    // the server's administrators out. A login beyond either is refused
    // with kServerBusy.
    //
    // A file operation is counted for the login whose session asked for its
    // ticket (markCurrentTransfer): one login runs at most
    // maxTransfersPerLogin at a time, and the connections of transfers of
    // logins without the administration right share the slots those
    // logins' sessions may hold, so transfers cannot keep the
    // administrators out either. A download's or upload's buffers come out
    // of a budget of transferBytes for all transfers; one that finds it
    // taken is answered kServerBusy. A data phase that moves less than
    // minTransferRate bytes a second over a window of transferWindowMs
    // (the first window after transferGraceMs) is cut.
    //
    // The first header (and a ticket's proof) must arrive whole within
    // headerSecs, however steadily its bytes trickle in. Its body may hold
    // maxFirstHeader bytes; operation 16, whose text is a picture, may hold
    // more, out of a budget of preLoginBytes shared by all connections. The
    // budget is taken as the bytes arrive, not for the length a header
    // announces; a header that finds it full is answered kServerBusy.
    struct Limits
    {
        int maxConnections = 256; // open connections, data connections included
        int maxConnectionsPerAddress = 32; // of those, from one peer address
        int requestSecs = 120;
        int headerSecs = 10;
        int reservedForLogins = 64;
        int maxPendingPerAddress = 8;
        int maxSessionsPerLogin = 16;
        int reservedForAdmins = 16;
        std::uint32_t maxFirstHeader = 64 * 1024;
        std::int64_t preLoginBytes = 32 * 1024 * 1024;
        int maxTransfersPerLogin = 8;
        std::int64_t transferBytes = std::int64_t(128) * 1024 * 1024;
        std::int64_t minTransferRate = 16 * 1024; // bytes a second; 0: none
        int transferGraceMs = 10000;
        int transferWindowMs = 10000;
    };
    void setLimits(const Limits &limits) { m_limits = limits; }
    const Limits &limits() const { return m_limits; }
    // Open connections now (for tests and the log).
    int openConnections() const;
    // The peer address of the connection the calling thread serves (empty
    // on a thread of no connection): the store's hooks run on that thread.
    static QString currentPeer();
    // The connection the calling thread serves has logged in as `login` (a
    // key that names the login), with the server's administration right or
    // without: it leaves the share of connections without a login and
    // counts towards its login's sessions. kServerBusy, with the reason in
    // why, when the login holds its maxSessionsPerLogin or, without the
    // administration right, the slots left to logins like it are taken; the
    // caller then ends the connection. S_OK on a thread of no connection.
    static HRESULT markCurrentLoggedIn(const QString &login, bool admin, QString *why = nullptr);
    // The file operation the calling thread serves was asked for by a
    // session of `login` (with the administration right or without): it
    // leaves the share of connections without a login and counts as one of
    // that login's running transfers (its data connection, when it has
    // one, is counted with it). kServerBusy when the login runs its
    // maxTransfersPerLogin or, without the right, the slots left to logins
    // like it are taken. S_OK on a thread of no connection.
    static HRESULT markCurrentTransfer(const QString &login, bool admin);
    // The connection the calling thread serves made progress past its first
    // header (a channel's key exchange is done): it is evicted after those
    // that made none.
    static void markCurrentProgress();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    std::uint16_t m_port = 0;
    int m_keepAliveSecs = 20;
    Limits m_limits;
};
