#pragma once
// Failure injection for tests.
//
// FailingDevice: a write-only QIODevice that takes bytes until a set count
// and refuses every write after it, to prove that writers report an error
// instead of truncating silently.
//
// FaultProxy: a TCP relay on loopback between a client and a server. Each
// connection through it is sorted into a class by its first bytes (a
// classifier the test gives) and the faults of its class apply: stop relaying one direction after some bytes
// (the far end hears nothing more), close both ends after some bytes, or
// flip a bit in the last bytes of the server's stream before its end (a
// digest that no longer matches). Tests aim a client at the proxy's port to
// see how both ends handle a peer that misbehaves, without any fault
// switches in the code under test.

#include <QByteArray>
#include <QIODevice>

#include <cstdint>
#include <functional>
#include <memory>

namespace hs::test {

class FailingDevice : public QIODevice
{
public:
    // Takes up to limit bytes; a write that would pass it fails whole.
    explicit FailingDevice(qint64 limit);
    const QByteArray &written() const { return m_written; }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    qint64 m_limit;
    QByteArray m_written;
};

class FaultProxy
{
public:
    struct Faults
    {
        // Client to server, server to client: bytes relayed before that
        // direction goes silent (negative: never). A silent direction does
        // not pass on the end of its stream either: the far end waits.
        std::int64_t silenceUpAfter = -1;
        std::int64_t silenceDownAfter = -1;
        // Both ends are closed once this many client bytes went up.
        std::int64_t dropAfterUp = -1;
        // Holds back the server's last corruptTail bytes and flips a bit in
        // the first of them when the server's end follows within 200 ms
        // (0: off); a pause of the server lets them pass unchanged.
        int corruptTail = 0;
    };

    // Relays to 127.0.0.1:serverPort from a free port of its own.
    explicit FaultProxy(std::uint16_t serverPort);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    std::uint16_t port() const;
    // Sorts each new connection into a class by its first headBytes client
    // bytes (fewer when the client ends sooner). Without it every
    // connection is of class 0.
    void setClassifier(int headBytes, std::function<int(const QByteArray &head)> classify);
    // The faults of the connections of a class that arrive from now on.
    void setFaults(int connectionClass, const Faults &faults);
    // Connections accepted so far.
    int connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace hs::test
