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
    // login, those that neither logged in nor proved a ticket within a
    // second of their first header (of their connecting, when none came) go
    // first, whether or not they ran a key exchange: a key exchange costs a
    // flood nothing and is no progress. Nor is a request before a login
    // other than the login itself, answered or refused
    // (markCurrentRequestBeforeLogin): such a connection goes before the
    // young ones below, the oldest first, whatever the server does for it,
    // and past the second with those without progress. Then the young ones, those the
    // server has waited on longest first (not while it works on a request
    // they sent, markCurrentWorking, nor while their bytes wait to be
    // read): first those before their key exchange or that keep the server
    // waiting after it, then those past it that answer at once; last those
    // that proved a ticket. An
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
    // A file operation is counted for the account whose session asked for
    // its ticket (markCurrentTransfer; one name logged in to several vaults
    // is one account): one account runs at most maxTransfersPerLogin at a
    // time, and the connections of transfers of logins without the
    // administration right share the slots those logins' sessions may hold,
    // so transfers cannot keep the administrators out either. A download or
    // upload is charged what the daemon holds for it while it runs (its
    // buffers, the enciphered messages and the threads' working memory:
    // transferCharge) out of a budget of transferBytes for all transfers;
    // of that budget, transferBytesReserved is left to the server's
    // administrators alone, so no number of accounts without the right can
    // take every transfer of theirs. One that finds the
    // budget taken is answered kServerBusy. The room goes back as soon as
    // the data phase ends (when it is cut too), not after the client's
    // result word.
    //
    // A data phase that moves less than minTransferRate bytes a second over
    // a window of transferWindowMs (the first window after transferGraceMs)
    // is cut; a download is judged over its last three windows together,
    // since what a client acknowledged rises in steps as its receive
    // buffers free room. What counts is what the connection really moved, as its TCP
    // stack reports it: the bytes the peer acknowledged of a download
    // (however the sending thread handed them over) and the bytes received
    // of an upload. A download's last bytes are followed while they are
    // still in flight (the rate rule goes on until the peer acknowledged
    // them), and the client's result word after them is awaited for the
    // transfer time-out plus the time the least rate takes to read what its
    // receive buffers may still hold (kPeerBufferBytes of the file at most),
    // so a client that reads at the least rate finishes.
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
        std::int64_t transferBytesReserved = std::int64_t(32) * 1024 * 1024;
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
    // The connection the calling thread serves ran its key exchange: the
    // server waits on its client from now on. That is no progress: until
    // it logs in it is evicted as one without progress once the grace has
    // passed.
    static void markCurrentProgress();
    // The connection the calling thread serves had a request before a
    // login that was not the login itself, answered or refused: that is no
    // progress. From now on what the server does for it (its requests
    // being read or worked on, its answers) no longer spares it: it goes
    // before the young ones on their way to a login and, past the grace,
    // with those that made no progress.
    static void markCurrentRequestBeforeLogin();
    // The server works on a request of the connection the calling thread
    // serves (working) or has answered it and waits on its client again:
    // the time it works does not count as the client's waiting.
    static void markCurrentWorking(bool working);
    // A login arrived on the connection the calling thread serves: what
    // markCurrentRequestBeforeLogin marked ends, so a client that asked the
    // login state before its login ranks as one on its way to a login while
    // the server checks it (a refused login marks it again).
    static void markCurrentLoginArrived();

    // The room a download or upload of n bytes is charged in the transfer
    // budget: what the daemon holds while it runs, as measured (see
    // docs/vaultkeeperd.md).
    static std::int64_t transferCharge(std::int64_t n, bool upload);
    // A client's receive buffers hold at most this much of a download that
    // the server sees acknowledged but the client has not read yet.
    static constexpr std::int64_t kPeerBufferBytes = std::int64_t(8) * 1024 * 1024;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    std::uint16_t m_port = 0;
    int m_keepAliveSecs = 20;
    Limits m_limits;
};
