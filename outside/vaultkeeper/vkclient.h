#pragma once
// The archive server's client objects on the COM-like layer (interfaces in
// vkinterfaces.h) and the channel they talk to the server over.
//
// Local servers (an empty name, "localhost", "127.0.0.1", "::1" or this
// computer's host name) are reached over the server's Unix socket when it
// exists, so that logins as the OS user work; every other server over TCP
// with the socket protocol's key exchange, the server's key pinned per
// "host:port" (a changed key is refused).

#include "platform/asticket.h"
#include "platform/hresult.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class CWinSocket;
class CryptSocket;
class DataBlob;

namespace vk {

// Registers the client object and the login object in the class registry.
void registerClientClasses();

// Switches of the client objects (tests and tools).
struct ClientOptions
{
    // Use the local socket for local servers.
    std::atomic<bool> useLocalSocket {true};
    // A channel that holds a session (it logged in, or the local socket
    // logged it in by its account) asks the server for its login state
    // when it has sent nothing for this many seconds, so the server's idle
    // limit for logged-in sessions does not end a session its program
    // keeps open.
    std::atomic<int> keepAliveSecs {240};
    static ClientOptions &instance();
};

// Requests this process has sent to archive servers (all channels).
std::uint64_t clientRequestCount();

class ClientChannel
{
public:
    ClientChannel();
    ~ClientChannel();
    ClientChannel(const ClientChannel &) = delete;
    ClientChannel &operator=(const ClientChannel &) = delete;

    // Connects (closing an earlier connection). A failure carries a text.
    HRESULT open(const QString &server, int port, QString *error);
    bool isOpen() const;
    bool isLocal() const { return m_local; }
    const QString &server() const { return m_server; }
    int port() const { return m_port; }
    void close();

    // One request: sends op with the vault and arguments, waits for the
    // reply. Returns the server's HRESULT (with its description in error)
    // or the transport failure; the results follow in results.
    // Callback messages that arrive before the reply go to onCallback (the
    // message after its tag); its HRESULT is sent back as the answer. Without
    // a handler callbacks are answered S_OK.
    HRESULT call(std::int32_t op, const QString &vault, const DataBlob &args, DataBlob &results, QString *error,
                 const std::function<HRESULT(DataBlob &message)> &onCallback = {});

    // An issuer of transfer tickets over this channel's present session
    // (platform/asticket.h): it asks nothing once the channel has been
    // closed, opened again or destroyed, as the session it spoke for is gone.
    ASTickets::Issuer ticketIssuer();
    // Whether that session still lives: the channel neither closed, opened
    // again nor destroyed since (asks nothing of the server).
    ASTickets::Alive ticketIssuerAlive();

private:
    struct Link;
    std::uint64_t generation() const;
    // One request on the open connection, under m_mutex.
    HRESULT exchange(std::int32_t op, const QString &vault, const DataBlob &args, DataBlob &results, QString *error,
                     const std::function<HRESULT(DataBlob &message)> &onCallback, bool counted);
    // Under m_mutex: the channel now holds a session worth keeping alive.
    void keepSession();
    void keepAliveLoop();

    mutable std::mutex m_mutex;
    std::unique_ptr<CWinSocket> m_socket;
    std::unique_ptr<CryptSocket> m_secure;
    bool m_local = false;
    QString m_server;
    int m_port = 0;
    std::uint64_t m_generation = 0; // grows at every close
    // A transport failure dropped the connection (not a close asked for):
    // the next request connects again to the same server.
    bool m_lost = false;
    std::shared_ptr<Link> m_link;
    // The keep-alive: whether the connection holds a session, when the last
    // request went out, and the thread that sends the keep-alives (started
    // with the first session).
    bool m_session = false;
    std::chrono::steady_clock::time_point m_lastRequest {};
    bool m_stopKeepAlive = false;
    std::condition_variable m_keepAliveCv;
    std::thread m_keepAlive;
};

} // namespace vk
