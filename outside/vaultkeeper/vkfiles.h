#pragma once
// The archive server's files on disk.
//
// System files (card images, user pictures, add-in packages) are kept per
// vault and mode as "<data>/files/<vault hex>/<mode>/<id>"; the vault folder
// is the hexadecimal form of the lower-cased vault name, so no name a client
// sends can reach outside the data folder. An upload is written to a
// temporary file beside its target and renamed into place only after the
// whole file arrived, its digest was verified and the client confirmed the
// transfer; a crash before that leaves a stray temporary file (removed at
// the next start) and never a partial stored file.
//
// Archive folders of the vaults are "<data>/archives/<folder>/<vault>/".
// Deleting a vault removes them except files that are in use: a file with a
// "<name>.lck" marker beside it stands for an archive file a vault client
// holds open; it and its marker stay, and the delete reports that files
// remained.

#include "outside/vaultkeeper/asserver.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace vk {

class ServerState;

// The transfer tickets of file operations (platform/asticket.h has the
// client's side). A logged-in session of the client-object channel asks for
// a ticket before each file operation; the ticket names the vault it was
// asked for and the session that asked, carries a secret key that travels
// only inside that session's channel, and allows one file operation on that
// vault whose header carries the ticket's id, proven with the key on that
// request's connection through the connection's own key exchange
// (shared/infra/cryptsocket.h; ASServer puts what the exchange gave into
// text D for the store). It is spent by that operation, gone when its
// session ends, and expires after kLifetimeMs. A download's or upload's
// ticket is spent in two steps: the control connection's request leaves it
// waiting for the data connection of that request, which must prove the
// same ticket through its own key exchange over its Op_Data header, so a
// request id seen on the wire gets no one the data connection. Kept in memory only: a
// restart asks every client to log in again. The oldest tickets go first
// beyond kMaxTickets, and a session's own oldest beyond kMaxPerSession.
class TicketBook
{
public:
    static constexpr int kMaxTickets = 4096;
    static constexpr int kMaxPerSession = 64;
    static constexpr qint64 kLifetimeMs = 60 * 1000;

    struct Ticket
    {
        QString id; // 32 hexadecimal digits; empty: none was issued
        QByteArray key; // 32 random bytes
    };

    TicketBook();
    ~TicketBook();
    TicketBook(const TicketBook &) = delete;
    TicketBook &operator=(const TicketBook &) = delete;

    // A connection of the channel begins or ends; ending drops its tickets.
    std::uint64_t openSession();
    void closeSession(std::uint64_t session);
    // A ticket of one file operation on vault for a login of user on the
    // session; none for a session that is not open. The operation is
    // counted for login (the key of the session's login), with the server's
    // administration right or without (admin).
    Ticket issue(std::uint64_t session, const QString &vault, const QString &user, const QString &login = QString(),
                 bool admin = false);
    // Whether the request's text D, as the server made it from the
    // connection's exchange, holds a live ticket of the request's vault with
    // a proof that fits the request and that connection's binding; the
    // ticket is spent then (a download's or upload's is kept for its data
    // connection, see redeemData). login and admin, when given, receive
    // what the ticket was issued for.
    bool redeem(const CHeader &request, QString *login = nullptr, bool *admin = nullptr);
    // Whether the Op_Data header's text D, as the server made it from the
    // data connection's exchange, holds the ticket that a download or upload
    // with the same request id redeemed, with a proof that fits the header
    // and that connection's binding; the ticket is spent then.
    bool redeemData(const CHeader &data);

    // The clock in milliseconds (tests move it forward).
    void setClock(std::function<qint64()> clock);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

class DiskFileStore : public ASFileStore
{
public:
    // Largest upload accepted (signed 32-bit sizes on the client).
    static constexpr std::int64_t kMaxUpload = 0x7FFFFFFF;

    DiskFileStore(ServerState &state, const QString &dataDir);

    // Removes temporary files that an earlier run left behind.
    void removeStaleUploads();

    HRESULT mhOpenForDownload(const CHeader &request, std::unique_ptr<ASStoredFile> &file) override;
    HRESULT mhBeginUpload(const CHeader &request, std::unique_ptr<ASUploadSink> &sink) override;
    HRESULT mhDelete(const CHeader &request) override;
    HRESULT mhRollback(const CHeader &request) override;
    HRESULT mhFillFromText(const CHeader &request) override;
    HRESULT mhAcceptData(const CHeader &data) override;
    void mvOtherRequest(const CHeader &request, CWinSocket &control) override;
    void mvTransferFailed(const CHeader &request, HRESULT hr, const QString &why) override;

    // Every other operation (the client-object channel) goes here.
    using OtherRequestHandler = std::function<void(const CHeader &, CWinSocket &)>;
    void setOtherRequestHandler(OtherRequestHandler handler) { m_other = std::move(handler); }
    // Called once per file request with its result, and again with the
    // reason when a download's or upload's data phase fails.
    using RequestLog = std::function<void(const CHeader &, HRESULT, const QString &why)>;
    void setRequestLog(RequestLog log) { m_log = std::move(log); }
    // Where a transfer that ran and failed (cut for its rate, broken off) is
    // logged: every one of them, since each ran with a login's ticket. The
    // request log when none is set.
    void setTransferLog(RequestLog log) { m_transferLog = std::move(log); }

    // Transfer tickets; file operations without a valid one are refused
    // with E_VONK_PERMISSION_DENIED and change nothing.
    TicketBook &tickets() { return m_tickets; }

    // Path of a stored system file (whether or not it exists).
    QString systemFilePath(const QString &vault, std::int32_t mode, std::int32_t fileId) const;
    // The physical archive folder of a vault.
    QString archiveFolder(const QString &vault) const;
    // Removes the vault's system files and archive folder: 0 when all went,
    // 1 when some files remained.
    HRESULT deleteVaultFiles(const QString &vault);

    // Stores bytes atomically (temporary file, flush, rename).
    static HRESULT writeAtomically(const QString &path, const QByteArray &bytes);

private:
    HRESULT checkRequest(const CHeader &request);

    ServerState &m_state;
    QString m_dir;
    TicketBook m_tickets;
    OtherRequestHandler m_other;
    RequestLog m_log;
    RequestLog m_transferLog;
    HRESULT logged(const CHeader &request, HRESULT hr)
    {
        if (m_log)
            m_log(request, hr, QString());
        return hr;
    }
};

} // namespace vk
