#pragma once
// Peers for the socket tests: an archive-server store kept in memory, a
// system-file catalog kept in memory, and a running server on 127.0.0.1 with
// a free port and pinned keys kept in memory.

#include "outside/vaultkeeper/asserver.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/asheader.h"
#include "shared/infra/cryptsocket.h"

#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QScopeGuard>

#include <netinet/in.h>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace socktest {

class MemoryStore : public ASFileStore
{
public:
    struct Sink : ASUploadSink
    {
        Sink(MemoryStore &s, std::int32_t id) : store(s), fileId(id) {}
        bool write(const void *data, int count) override
        {
            bytes.append(static_cast<const char *>(data), count);
            return true;
        }
        HRESULT commit() override
        {
            std::lock_guard lock(store.mutex);
            store.files[fileId] = bytes;
            return S_OK;
        }
        void discard() override { bytes.clear(); }
        MemoryStore &store;
        std::int32_t fileId;
        QByteArray bytes;
    };
    struct Stored : ASStoredFile
    {
        explicit Stored(QByteArray b) : bytes(std::move(b)) {}
        std::int64_t size() const override { return bytes.size(); }
        bool read(void *buffer, int count) override
        {
            if (bytes.size() - pos < count)
                return false;
            std::memcpy(buffer, bytes.constData() + pos, size_t(count));
            pos += count;
            return true;
        }
        QByteArray bytes;
        qsizetype pos = 0;
    };

    HRESULT mhOpenForDownload(const CHeader &h, std::unique_ptr<ASStoredFile> &file) override
    {
        std::lock_guard lock(mutex);
        auto it = files.find(h.fileId());
        if (it == files.end())
            return E_FVC_FILE_NOT_FOUND;
        file = std::make_unique<Stored>(it->second);
        return S_OK;
    }
    HRESULT mhBeginUpload(const CHeader &h, std::unique_ptr<ASUploadSink> &sink) override
    {
        std::lock_guard lock(mutex);
        if (failUploadIds.count(h.fileId()))
            return E_FVC_ARCHIVE_DISK_FULL;
        sink = std::make_unique<Sink>(*this, h.fileId());
        return S_OK;
    }
    HRESULT mhDelete(const CHeader &h) override
    {
        std::lock_guard lock(mutex);
        deletes.push_back(h.fileId());
        return files.erase(h.fileId()) ? S_OK : E_FVC_FILE_NOT_FOUND;
    }
    HRESULT mhFillFromText(const CHeader &h) override
    {
        std::lock_guard lock(mutex);
        files[h.fileId()] = h.textA().toUtf8();
        return S_OK;
    }

    std::mutex mutex;
    std::map<std::int32_t, QByteArray> files;
    std::set<std::int32_t> failUploadIds;
    std::vector<std::int32_t> deletes;
};

class MemoryCatalog : public ASSysFileCatalog
{
public:
    HRESULT mhGetFiles(std::int32_t type, QList<ASSysFileRecord> &out, bool, bool, const QString &) override
    {
        for (const auto &r : records)
            if (r.type == type)
                out.append(r);
        return S_OK;
    }
    HRESULT mhGetIDFromNameAndType(QList<ASSysFileRecord> &files) override
    {
        for (auto &f : files) {
            f.id = 0;
            for (const auto &r : records)
                if (r.name == f.name && r.type == f.type)
                    f.id = r.id;
        }
        return S_OK;
    }
    HRESULT mhAddFiles(QList<ASSysFileRecord> &files, bool) override
    {
        for (auto &f : files) {
            f.id = nextId++;
            records.append(f);
        }
        return S_OK;
    }
    HRESULT mhRemoveFiles(const QList<std::int32_t> &ids) override
    {
        removed += ids;
        records.removeIf([&](const ASSysFileRecord &r) { return ids.contains(r.id); });
        return S_OK;
    }

    QList<ASSysFileRecord> records;
    QList<std::int32_t> removed;
    std::int32_t nextId = 100;
};

// A server on 127.0.0.1 with a free port, stopped on destruction. Pins go to
// a memory store for the lifetime of the object.
struct RunningServer
{
    RunningServer() : server(store)
    {
        ServerKeyPins::setCurrent(&pins);
        server.mvInitServer(QStringLiteral("127.0.0.1"), 0);
        server.mvStart();
    }
    ~RunningServer()
    {
        server.mvStop();
        ServerKeyPins::setCurrent(nullptr);
    }
    MemoryStore store;
    MemoryServerKeyPins pins;
    ASServer server;
};

inline SocketAddressEntry loopback(std::uint16_t port)
{
    SocketAddressList list;
    EXPECT_EQ(giResolveHost(QStringLiteral("127.0.0.1"), QString::number(port), list), 0);
    return list.front();
}

// A connected pair of blocking sockets on loopback.
struct Pair
{
    Pair()
    {
        listener.mvCreate(loopback(0), true);
        listener.mvBind(loopback(0));
        listener.mvListen();
        sockaddr_storage a {};
        socklen_t len = sizeof a;
        listener.mvGetSockAddr(a, len);
        port = ntohs(reinterpret_cast<sockaddr_in *>(&a)->sin_port);
        client.mvCreate(loopback(port), true);
        client.mvConnect(loopback(port));
        SOCKET s = INVALID_SOCKET;
        EXPECT_TRUE(listener.mbAccept(s));
        server.setHandle(s);
    }
    ~Pair()
    {
        client.mvCloseQuietly();
        server.mvCloseQuietly();
        listener.mvCloseQuietly();
    }
    CWinSocket listener, client, server;
    std::uint16_t port = 0;
};

// Restores the process-wide switches and time-outs after a test.
struct SwitchGuard
{
    SwitchGuard()
        : sockets(SocketSwitches::instance())
        , timeouts(SocketTimeouts::instance())
        , crypt(CryptSwitches::instance())
    {}
    ~SwitchGuard()
    {
        SocketSwitches::instance() = sockets;
        SocketTimeouts::instance() = timeouts;
        CryptSwitches::instance() = crypt;
    }
    SocketSwitches sockets;
    SocketTimeouts timeouts;
    CryptSwitches crypt;
};

// Runs both ends of a key exchange; the server end on a thread.
inline void keyExchange(CryptSocket &client, CryptSocket &server)
{
    std::thread t([&] {
        try {
            server.mvInitServer();
        } catch (const CWinSocketException &) {}
    });
    // A failing client end wakes the server end before it is joined.
    auto join = qScopeGuard([&] {
        if (!client.mbIsInitialised())
            client.mvShutdownQuietly();
        t.join();
    });
    client.mvInitClient();
}

// The threads this process runs now.
inline int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Waits up to five seconds for the process to be back at `expected` threads
// (a joined thread leaves the task list a moment after its join returned,
// and server threads end a moment after their connection) and returns the
// count seen last.
inline int settledThreadCount(int expected)
{
    QDeadlineTimer deadline(5000);
    int n = threadCount();
    while (n != expected && !deadline.hasExpired()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        n = threadCount();
    }
    return n;
}

inline QByteArray pattern(qsizetype size)
{
    QByteArray b(size, Qt::Uninitialized);
    std::uint32_t x = 0x12345678u;
    for (qsizetype i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = char(x >> 24);
    }
    return b;
}

} // namespace socktest
