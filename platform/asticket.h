#pragma once
// Session tickets of the archive server's file operations.
//
// A file operation (download, upload, delete, rollback, operation 16) needs
// a session that logged in to its vault. The login on the client-object
// channel answers, after its own results, with a ticket: 32 hexadecimal
// digits the server drew at random. The client keeps it here, keyed by the
// server, its port and the vault (an empty vault: a server administrator's
// ticket, good for every vault of that server), and every file request
// carries it in text D of its header, a field the file operations leave
// empty otherwise. Tickets live in memory only, on both ends.
//
// The store is one for the whole process, so it lives in the platform
// library: the program's client objects store the ticket at the login, and
// every module, which links its own copy of the shared code, finds it for
// its transfers.

#include <QString>

#include <cstdint>

namespace ASTickets {

// Stores the ticket of a login to vault (empty: the server's) on
// server:port; an empty ticket forgets the entry.
void store(const QString &server, std::uint32_t port, const QString &vault, const QString &ticket);
// The ticket for a file operation on vault: the vault's own, else the
// server administrator's; empty when there is none.
QString find(const QString &server, std::uint32_t port, const QString &vault);
// Forgets every ticket (tests, log-out of everything).
void clear();

} // namespace ASTickets
