#pragma once
// Transfer tickets of the archive server's file operations.
//
// A file operation (download, upload, delete, rollback, operation 16) arrives
// on a connection of its own, so it must show that a logged-in session asked
// for it. Before each operation the client asks the session's channel for a
// transfer ticket of the vault (a request on the logged-in, encrypted
// channel): an id and a secret key, good for one operation on that vault
// within a short life, and only while that session stays connected. The
// request header carries the id; a proof made with the key over the header
// and the key exchange of the request's own connection follows it
// (shared/infra/cryptsocket.h, gsTransferProof). A download's or upload's
// data connection proves the same ticket once more: its Op_Data header
// carries the id, and a proof over that header bound to the data
// connection's own exchange follows it. The key never leaves the
// channel, so a ticket seen on the wire cannot be used for another request
// or on another connection, and a replayed request is refused because the
// ticket was spent.
//
// This store keeps, for each server, its port and a vault (an empty vault: a
// server administrator's session, asked for tickets of any vault), the
// issuer that asks the logged-in channel. The store is one for the whole
// process, so it lives in the platform library: the program's client objects
// register their issuers at the login, and every module, which links its own
// copy of the shared code, finds them for its transfers.

#include "platform/hresult.h"
#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace ASTickets {

struct Ticket
{
    QString id; // 32 hexadecimal digits
    QByteArray key; // the secret the proof is made with
};

// Asks the server for a ticket of one operation on vault.
using Issuer = std::function<HRESULT(const QString &vault, Ticket &ticket)>;
// Whether the issuer's session still lives, answered without asking the
// server (a closed or destroyed channel: false).
using Alive = std::function<bool()>;
// What an issuer answers once its session has ended: the store forgets it.
inline constexpr HRESULT kSessionEnded = E_VONK_NOT_LOGGED_IN;

// Registers the issuer of a login to vault (empty: the server's) on
// server:port, before the earlier logins there, which stay to serve when it
// ends; an empty issuer forgets the entry. Earlier issuers whose session has
// ended (alive answers false) are forgotten first, so that short logins that
// came and went never push out a login that still lives (the tree's own);
// of the rest a few are kept, the latest first.
void store(const QString &server, std::uint32_t port, const QString &vault, Issuer issuer, Alive alive = {});
// A ticket for one file operation on vault, from the vault's own sessions
// (the latest first), else (when none can) from the server administrator's.
// E_VONK_PERMISSION_DENIED when no session of this process is logged in
// there, kSessionEnded when the vault's sessions had all ended (the server
// was restarted, for one); otherwise the refusal of the vault's own issuer.
HRESULT issue(const QString &server, std::uint32_t port, const QString &vault, Ticket &ticket);
// Whether an issuer is registered for vault (its own or the server's).
bool has(const QString &server, std::uint32_t port, const QString &vault);
// Forgets every issuer (tests, log-out of everything).
void clear();

} // namespace ASTickets
