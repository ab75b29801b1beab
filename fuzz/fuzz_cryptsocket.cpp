// The encrypted channel (CryptSocket) reading what its peer sends, over a
// local socket pair whose other end the target plays. The first input byte
// picks the case:
//
// 0  the server's key exchange, the input as the client's bytes: it ends in
//    a socket error or a key (never another exception), and a socket that
//    failed is not enciphering;
// 1  the client's key exchange, the input as the server's bytes: a key the
//    client accepts is pinned, so a later server with another key under the
//    same name is refused; what the client sends back is one length word
//    and that many bytes, a multiple of the RSA block;
// 2  messages after a real key exchange of the two ends: the input
//    describes messages (requested length, sent length, a byte to spoil,
//    bytes cut off), which the server end enciphers and the client end
//    reads. An unspoiled message of the requested length reads back as
//    sent; one of another plain length in the same number of cipher blocks
//    is refused; a read that is not refused gives the requested length.
//    After the first message that is not clean no more is read (the stream
//    is out of step, and the caller closes the connection).

#include "fuzz/fuzz_support.h"

#include "shared/infra/cryptsocket.h"
#include "shared/infra/winsocket.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kServerName = QStringLiteral("fuzz-server:3030");

QByteArray u32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

// A connected pair: the channel's end and the peer's end.
struct Pair
{
    int fds[2] = {-1, -1};
    Pair() { HS_FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0); }
    ~Pair()
    {
        // The sockets share the handles without closing them.
        ::close(fds[0]);
        ::close(fds[1]);
    }
    // The peer's bytes, then the peer's end shut for writing (reads then end).
    void send(const QByteArray &bytes)
    {
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fds[1], bytes.constData() + done, size_t(bytes.size() - done), MSG_NOSIGNAL);
            HS_FUZZ_CHECK(n > 0);
            done += n;
        }
        ::shutdown(fds[1], SHUT_WR);
    }
    // What the channel sent to the peer.
    QByteArray received()
    {
        QByteArray out;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fds[1], buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0)
                break;
            out.append(buf, qsizetype(n));
        }
        return out;
    }
};

QByteArray g_serverBlob; // the public key blob of the process's server key

void serverExchange(const QByteArray &bytes)
{
    Pair pair;
    pair.send(bytes);
    CWinSocket base(pair.fds[0]);
    CryptSocket socket(base);
    try {
        socket.mvInitServer();
    } catch (const CWinSocketException &) {
        HS_FUZZ_CHECK(!socket.mbIsInitialised());
        return;
    }
    HS_FUZZ_CHECK(socket.mbIsInitialised());
}

// The client's key exchange with the bytes as the server's; true when the
// client accepted them.
bool clientExchange(const QByteArray &bytes, QByteArray *sent)
{
    Pair pair;
    pair.send(bytes);
    CWinSocket base(pair.fds[0]);
    CryptSocket socket(base);
    socket.mvSetServerIdentity(kServerName);
    try {
        socket.mvInitClient();
    } catch (const CWinSocketException &) {
        HS_FUZZ_CHECK(!socket.mbIsInitialised());
        return false;
    }
    HS_FUZZ_CHECK(socket.mbIsInitialised());
    *sent = pair.received();
    return true;
}

void clientCase(const QByteArray &bytes)
{
    MemoryServerKeyPins pins;
    ServerKeyPins::setCurrent(&pins);
    QByteArray sent;
    const bool accepted = clientExchange(bytes, &sent);
    if (accepted) {
        HS_FUZZ_CHECK(sent.size() >= 4);
        std::uint32_t len = 0;
        for (int i = 0; i < 4; ++i)
            len |= std::uint32_t(quint8(sent[i])) << (8 * i);
        HS_FUZZ_CHECK(len > 0 && len % 256 == 0 && len <= kMaxWrappedKey && sent.size() == 4 + qsizetype(len));
        HS_FUZZ_CHECK(pins.pinnedKey(kServerName).has_value());
        // The same name with the process's own server key: refused unless
        // the accepted key was that one.
        const QByteArray real = u32(std::uint32_t(g_serverBlob.size())) + g_serverBlob;
        const bool sameKey =
            *pins.pinnedKey(kServerName) == QCryptographicHash::hash(g_serverBlob.mid(12), QCryptographicHash::Sha256);
        QByteArray again;
        HS_FUZZ_CHECK(clientExchange(real, &again) == sameKey);
    } else {
        HS_FUZZ_CHECK(!pins.pinnedKey(kServerName).has_value());
    }
    ServerKeyPins::setCurrent(nullptr);
}

// One message of the input: the length the reader asks for, the plain bytes
// sent (another length when asked), a byte to spoil, bytes cut off.
struct Message
{
    int requested = 1;
    QByteArray plain;
    int spoilAt = -1;
    int cut = 0;
    bool whole = false; // read with mvReadMessage instead of mvRead
};

constexpr int kMaxMessage = 4096;

Message nextMessage(hs::fuzz::Input &in)
{
    Message m;
    m.requested = 1 + int(in.u32() % kMaxMessage);
    const std::uint8_t op = in.byte();
    const int sent = (op & 1) ? 1 + int(in.u32() % kMaxMessage) : m.requested;
    std::size_t got = 0;
    const std::uint8_t *p = in.take(std::size_t(sent), &got);
    m.plain = QByteArray(reinterpret_cast<const char *>(p), qsizetype(got));
    m.plain.append(QByteArray(sent - int(got), '\0'));
    if (op & 2)
        m.spoilAt = int(in.u32() & 0x7FFFFFFF);
    if (op & 4)
        m.cut = 1 + in.byte() % 16;
    m.whole = (op & 8) != 0;
    return m;
}

void messageCase(hs::fuzz::Input &in)
{
    Pair pair;
    const int *fds = pair.fds;
    CWinSocket clientBase(fds[0]);
    CWinSocket serverBase(fds[1]);
    CryptSocket client(clientBase);
    CryptSocket server(serverBase);
    client.mvSetServerIdentity(kServerName);
    MemoryServerKeyPins pins;
    ServerKeyPins::setCurrent(&pins);
    // The two honest ends' key exchange is not under test: it gets a time-out
    // a busy machine cannot run out of (a starved run once took more than the
    // two seconds that keep the fuzzing of silent peers quick).
    SocketTimeouts &timeouts = SocketTimeouts::instance();
    const int quick = timeouts.transferSecs;
    timeouts.transferSecs = 120;
    bool serverFailed = false;
    std::thread serverSide([&server, &serverFailed] {
        try {
            server.mvInitServer();
        } catch (const CWinSocketException &) {
            serverFailed = true;
        }
    });
    bool clientFailed = false;
    try {
        client.mvInitClient();
    } catch (const CWinSocketException &) {
        clientFailed = true;
    }
    serverSide.join();
    timeouts.transferSecs = quick;
    HS_FUZZ_CHECK(!serverFailed && !clientFailed);
    ServerKeyPins::setCurrent(nullptr);
    HS_FUZZ_CHECK(client.mbIsInitialised() && server.mbIsInitialised());

    // The peer's messages, enciphered by the server end and sent raw.
    std::vector<Message> messages;
    QByteArray wire;
    while (!in.empty() && messages.size() < 16) {
        Message m = nextMessage(in);
        std::vector<std::uint8_t> cipher;
        server.mvEncipher(m.plain.constData(), int(m.plain.size()), cipher);
        HS_FUZZ_CHECK(cipher.size() == 16 * (std::size_t(m.plain.size()) / 16 + 1));
        if (m.spoilAt >= 0)
            cipher[std::size_t(m.spoilAt) % cipher.size()] ^= 0x5A;
        if (m.cut > 0)
            cipher.resize(cipher.size() - std::size_t(std::min<int>(m.cut, int(cipher.size()))));
        wire.append(reinterpret_cast<const char *>(cipher.data()), qsizetype(cipher.size()));
        messages.push_back(m);
    }
    qsizetype done = 0;
    while (done < wire.size()) {
        const ssize_t n = ::send(fds[1], wire.constData() + done, size_t(wire.size() - done), MSG_NOSIGNAL);
        HS_FUZZ_CHECK(n > 0);
        done += n;
    }
    ::shutdown(fds[1], SHUT_WR);

    for (const Message &m : messages) {
        const bool clean = m.spoilAt < 0 && m.cut == 0;
        const bool sameLength = m.plain.size() == m.requested;
        const bool sameBlocks = m.plain.size() / 16 == m.requested / 16;
        QByteArray read;
        bool refused = false;
        try {
            if (m.whole) {
                std::vector<std::uint8_t> out;
                client.mvReadMessage(out, m.requested, 2);
                read = QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size()));
            } else {
                read.resize(m.requested);
                client.mvRead(read.data(), m.requested, 2);
            }
        } catch (const CWinSocketException &) {
            refused = true;
        }
        if (clean && sameLength) {
            HS_FUZZ_CHECK(!refused && read == m.plain);
            continue;
        }
        if (clean && sameBlocks)
            HS_FUZZ_CHECK(refused);
        else if (!refused)
            HS_FUZZ_CHECK(read.size() == m.requested);
        // The stream is out of step now: the caller would close it.
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    std::signal(SIGPIPE, SIG_IGN);
    SocketTimeouts::instance().transferSecs = 2;
    CryptSwitches::instance().useOldCrypt = false;
    // The public key blob the process's server sends first.
    Pair pair;
    pair.send(QByteArray());
    {
        CWinSocket base(pair.fds[0]);
        CryptSocket socket(base);
        try {
            socket.mvInitServer();
        } catch (const CWinSocketException &) {}
    }
    const QByteArray sent = pair.received();
    if (sent.size() < 16)
        std::abort();
    g_serverBlob = sent.mid(4);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    const int kind = in.byte() % 3;
    if (kind == 2) {
        messageCase(in);
        return 0;
    }
    std::size_t n = 0;
    const std::uint8_t *rest = in.rest(&n);
    const QByteArray bytes(reinterpret_cast<const char *>(rest), qsizetype(n));
    if (kind == 0)
        serverExchange(bytes);
    else
        clientCase(bytes);
    return 0;
}
