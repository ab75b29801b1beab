#pragma once
// Archive-server discovery: one request datagram to the LAN broadcast
// address, then the replies that arrive within the listen time, queued for
// the window that started the run. A receiver thread collects the replies;
// it posts one item message per queued server and a done message at the end
// to the target window (window messages as posted events).
//
// Replies come from the network and are not trusted: a datagram of any other
// length than the reply's 516 bytes, one whose version word is too old, and
// one whose name is missing are dropped; the name is read within the
// datagram only.

#include "admin/servertree/fvmanager.h"

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

// One archive server as the tree and the add-server dialog know it. Each
// item holds a fresh, unconnected archive-server connection; a copy shares
// the connection.
class ASItem
{
public:
    ASItem();
    ASItem(const QString &name, std::int32_t port);
    ASItem(const QString &address, std::int32_t port, const QString &name, std::uint32_t version,
           std::int32_t discovered, std::uint32_t extra);

    QString address; // dotted IPv4 address of the replying host; empty when typed
    QString name;
    std::int32_t port = 0;
    std::uint32_t version = 0;
    std::int32_t discovered = 0;
    std::uint32_t extra = 0;
    RefPtr<FVManager> connection;
};

namespace hs::discovery {

inline constexpr std::uint32_t kRequestMagic = 0x22020002u;
inline constexpr int kRequestSize = 512;
inline constexpr int kReplySize = 516;
inline constexpr std::uint32_t kMinVersion = 0x08000000u;
inline constexpr std::uint16_t kDefaultPort = 3030;
inline constexpr int kListenSeconds = 5;
inline constexpr int kPollMs = 100;
inline constexpr int kStopWaitMs = 1000;

// The 512-byte request with a 16-byte identifier (shorter: zero-padded).
QByteArray buildRequest(const QByteArray &identifier);
// The server of a reply from `senderAddress`, or nothing when the datagram
// is to be ignored. An empty name is replaced by `lookupName(address)` (the
// reverse name look-up), and by the address when that finds nothing.
std::optional<ASItem> parseReply(const QByteArray &datagram, const QString &senderAddress,
                                 QString (*lookupName)(const QString &) = nullptr);
// The reverse name look-up of the program: empty when none.
QString reverseLookup(const QString &address);

} // namespace hs::discovery

class ASBroadcast
{
public:
    ASBroadcast();
    ~ASBroadcast(); // stops a run still going
    ASBroadcast(const ASBroadcast &) = delete;
    ASBroadcast &operator=(const ASBroadcast &) = delete;

    // Sends the request to the broadcast address (only when that fails: to
    // 127.0.0.1) on `port` and starts the receiver for `seconds`. 0 at once;
    // 0x80040415 when the socket cannot be set up, 0x8004041C when no send
    // succeeded, the stop's failure when an earlier run does not end.
    HRESULT mhStart(QObject *target, std::uint16_t port, const QByteArray &identifier, int seconds,
                    std::uint32_t itemMessage, std::uint32_t doneMessage);
    // Ends the run: S_OK when none runs or it ended within 1000 ms, E_FAIL
    // when the receiver is still busy (it ends on its own later).
    HRESULT mhStop();
    // Receiver side: queues a copy and posts the item message.
    bool mbPush(const ASItem &item);
    // Window side: takes the most recently found server; false when none.
    bool mbPop(ASItem &item);

    // Where the request goes (tests send to loopback addresses of their
    // own); every address gets one datagram. Default: 255.255.255.255.
    void mvSetDestinations(const QStringList &addresses) { m_destinations = addresses; }
    // Replies are read this long; tests shorten it (0: seconds * 1000).
    void mvSetListenMs(int ms) { m_listenOverride = ms; }

private:
    struct Run;
    std::shared_ptr<Run> m_run; // shared with the receiver thread
    QStringList m_destinations;
    int m_listenOverride = 0;
};
