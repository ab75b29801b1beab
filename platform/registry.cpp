#include "platform/registry.h"
#include "platform/registrycache.h"

#include "platform/paths.h"
#include "platform/systime.h"
#include "platform/text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kKeyFile[] = ".key";
constexpr char kValuesFile[] = ".values";
constexpr char kValuesTemp[] = ".values.tmp";
constexpr char kLockFile[] = ".lock";
constexpr char kMagic[4] = {'H', 'S', 'R', 'V'};
constexpr std::uint32_t kVersion = 1;
// Caps on what a values file may hold; a file beyond them is corrupt.
constexpr qint64 kMaxValuesFile = 64 * 1024 * 1024;
constexpr int kMaxKeyNameLength = 255;
constexpr int kMaxValueNameLength = 16383;
constexpr int kMaxEncodedName = 200;
constexpr std::uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

enum class HiveKind { User, Machine };

std::atomic<bool> g_readOnly[2] = {false, false};

struct KeyObject
{
    HiveKind hive;
    QString hiveDir;
    QString dir;
    QByteArray id; // empty for a hive root whose identity could not be made
    REGSAM access = 0;
};

using KeyPtr = std::shared_ptr<const KeyObject>;

std::mutex g_handleMutex;
std::unordered_map<std::uintptr_t, KeyPtr> g_handles;
std::uintptr_t g_nextHandle = 0x1000;

QByteArray encodePath(const QString &path) { return QFile::encodeName(path); }

bool isPredefined(HKEY key)
{
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

LONG errnoToError(int err)
{
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENAMETOOLONG:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_REGISTRY_IO_FAILED;
    }
}

bool hasWriteRights(REGSAM access) { return (access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) != 0; }

bool hiveWritable(HiveKind hive, const QString &dir)
{
    if (g_readOnly[int(hive)].load())
        return false;
    return ::access(encodePath(dir).constData(), W_OK) == 0;
}

// ---- names ------------------------------------------------------------

QString fold(const QString &name) { return name.toCaseFolded(); }

QString encodeComponent(const QString &name)
{
    const QByteArray utf8 = fold(name).toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x20 || c == 0x7F || c == '%' || c == '/' || (i == 0 && c == '.')) {
            static const char hex[] = "0123456789ABCDEF";
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += char(c);
        }
    }
    if (out.size() > kMaxEncodedName)
        return QStringLiteral("%H")
            + QString::fromLatin1(QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex());
    return QString::fromUtf8(out);
}

// Splits a "\"-separated key path into its names; empty pieces are skipped.
bool splitPath(const QString &path, QStringList *parts)
{
    *parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString &p : *parts)
        if (p.size() > kMaxKeyNameLength)
            return false;
    return true;
}

// ---- small file helpers ----------------------------------------------

bool readSmallFile(const QString &path, qint64 cap, QByteArray *out, int *err)
{
    const int fd = ::open(encodePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = errno;
        return false;
    }
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || st.st_size < 0 || st.st_size > cap) {
        *err = EFBIG;
        ::close(fd);
        return false;
    }
    out->resize(qsizetype(st.st_size));
    qsizetype done = 0;
    while (done < out->size()) {
        const ssize_t n = ::read(fd, out->data() + done, size_t(out->size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    out->truncate(done);
    ::close(fd);
    return true;
}

int writeWholeFile(const QString &path, const QByteArray &data)
{
    const int fd = ::open(encodePath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno;
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int e = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(encodePath(path).constData());
            return e;
        }
        done += n;
    }
    // The data reaches the disk before the caller renames the file over the
    // old one, so a crash leaves the old or the new file, never an empty one.
    if (::fdatasync(fd) != 0 && errno != EINVAL) {
        const int e = errno;
        ::close(fd);
        ::unlink(encodePath(path).constData());
        return e;
    }
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(encodePath(path).constData());
        return e;
    }
    return 0;
}

QByteArray randomId()
{
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // The identity must only differ from earlier ones; fall back to a
        // mix of the clock, the process and a counter.
        static std::atomic<std::uint64_t> counter {0};
        timespec ts {};
        ::clock_gettime(CLOCK_REALTIME, &ts);
        const std::uint64_t a = std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
        const std::uint64_t b = (std::uint64_t(::getpid()) << 32) ^ ++counter;
        std::memcpy(bytes, &a, 8);
        std::memcpy(bytes + 8, &b, 8);
    }
    return QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex();
}

// The identity and the name as created, from a key folder's ".key".
bool readKeyFileFromDisk(const QString &dir, QByteArray *id, QString *name)
{
    QByteArray raw;
    int err = 0;
    if (!readSmallFile(dir + QLatin1Char('/') + QLatin1String(kKeyFile), 4096, &raw, &err))
        return false;
    const qsizetype nl = raw.indexOf('\n');
    if (nl <= 0)
        return false;
    if (id)
        *id = raw.left(nl);
    if (name)
        *name = QString::fromUtf8(raw.mid(nl + 1));
    return true;
}

void touchDir(const QString &dir)
{
    timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[1] = times[0];
    ::utimensat(AT_FDCWD, encodePath(dir).constData(), times, 0);
}

FILETIME dirTime(const QString &dir)
{
    struct stat st
    {
    };
    std::uint64_t ft = 0;
    if (::stat(encodePath(dir).constData(), &st) == 0) {
        ft = std::uint64_t(st.st_mtim.tv_sec) * 10000000ull + std::uint64_t(st.st_mtim.tv_nsec) / 100u
            + kUnixEpochAsFileTime;
    }
    return hs::fileTimeFromUInt64(ft);
}

bool isDir(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(encodePath(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names of the subkey folders of a key folder, sorted.
QStringList childFoldersFromDisk(const QString &dir)
{
    QStringList out;
    DIR *d = ::opendir(encodePath(dir).constData());
    if (!d)
        return out;
    while (dirent *e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        const QString name = QFile::decodeName(e->d_name);
        if (e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && isDir(dir + QLatin1Char('/') + name)))
            out.append(name);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

// ---- read cache -------------------------------------------------------

// A process reads each key file, values file and subkey list of a hive once
// and serves later reads from memory. Every change made through the store
// appends one byte to the hive's lock file while it holds the exclusive lock,
// so the lock file's identity, size and times (one stat, no open) tell a
// reader whether any process has changed the hive since it filled its
// cache; only then does it read the files again. Changes still reach the
// files at once, and a writer reads the values it changes from the file.

struct LockStamp
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime {};
    timespec ctime {};

    bool operator==(const LockStamp &o) const
    {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec
            && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

LockStamp stampOf(const struct stat &st)
{
    LockStamp s;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
    return s;
}

struct Value
{
    QString name;
    DWORD type = REG_NONE;
    QByteArray data;
};

struct KeyFileEntry
{
    bool exists = false;
    QByteArray id;
    QString name;
};

struct HiveCache
{
    bool valid = false;
    LockStamp stamp;
    std::map<QString, KeyFileEntry> keyFiles; // key folder -> its ".key"
    std::map<QString, std::vector<Value>> values; // key folder -> its values (read without error)
    std::map<QString, QStringList> children; // key folder -> its subkey folders

    void clear()
    {
        keyFiles.clear();
        values.clear();
        children.clear();
    }
    // Forgets a key folder and everything below it, and its parent's list.
    void forget(const QString &dir)
    {
        const QString below = dir + QLatin1Char('/');
        auto drop = [&](auto &map) {
            for (auto it = map.lower_bound(dir); it != map.end() && (it->first == dir || it->first.startsWith(below));)
                it = map.erase(it);
        };
        drop(keyFiles);
        drop(values);
        drop(children);
        children.erase(dir.left(dir.lastIndexOf(QLatin1Char('/'))));
    }
};

// Taken before any hive lock, so a thread waiting for a hive lock never
// holds up another thread of this process that holds it.
std::recursive_mutex g_cacheMutex;
std::map<QString, HiveCache> g_caches; // hive folder -> what this process has read of it
class HiveLock;
thread_local HiveLock *t_scope = nullptr;

// ---- hive lock --------------------------------------------------------

// flock on a descriptor opened for this one operation: separate opens are
// separate lock owners, so this serialises threads as well as processes.
// A change made without the exclusive lock could interleave with another
// writer's, so every writer checks locked() and fails instead; a reader of a
// hive it cannot lock (a read-only hive without a lock file) still reads,
// as every file it reads is replaced whole by a rename.
// The lock is also the scope of one operation's use of the read cache: a
// reader whose cache is current takes no lock at all, and a writer that
// changed something stamps the lock file before it lets go.
class HiveLock
{
public:
    HiveLock(const QString &hiveDir, bool exclusive)
        : m_guard(g_cacheMutex)
        , m_previous(t_scope)
        , m_exclusive(exclusive)
    {
        t_scope = this;
        HiveCache &cache = g_caches[hiveDir];
        const QByteArray path = encodePath(hiveDir + QLatin1Char('/') + QLatin1String(kLockFile));
        struct stat st
        {
        };
        if (!exclusive && cache.valid && ::stat(path.constData(), &st) == 0 && stampOf(st) == cache.stamp) {
            m_locked = true; // nothing changed since the cache was filled
            m_cache = &cache;
            return;
        }
        // A writer must be able to stamp the lock file (see the read cache).
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0 && !exclusive)
            m_fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0) {
            m_error = errno;
            cache.valid = false;
            cache.clear();
            return;
        }
        int rc;
        while ((rc = ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH)) != 0 && errno == EINTR) {}
        if (rc == 0)
            m_locked = true;
        else
            m_error = errno;
        if (m_locked && ::fstat(m_fd, &st) == 0) {
            if (!cache.valid || !(stampOf(st) == cache.stamp)) {
                cache.clear();
                cache.stamp = stampOf(st);
                cache.valid = true;
            }
            m_cache = &cache;
        } else {
            cache.valid = false;
            cache.clear();
        }
    }
    ~HiveLock()
    {
        if (m_changed) {
            // Tells every process that has read the hive that it changed.
            // A lock file grown large starts again empty.
            struct stat st
            {
            };
            bool stamped = m_exclusive && m_fd >= 0 && ::fstat(m_fd, &st) == 0;
            if (stamped && st.st_size >= 1024 * 1024)
                stamped = ::ftruncate(m_fd, 0) == 0;
            else if (stamped)
                stamped = ::pwrite(m_fd, "\n", 1, st.st_size) == 1;
            if (m_cache && stamped && ::fstat(m_fd, &st) == 0) {
                m_cache->stamp = stampOf(st);
            } else if (m_cache) {
                m_cache->valid = false;
                m_cache->clear();
            }
        }
        if (m_fd >= 0)
            ::close(m_fd); // closing the only descriptor releases the lock
        t_scope = m_previous;
    }
    HiveLock(const HiveLock &) = delete;
    HiveLock &operator=(const HiveLock &) = delete;
    bool locked() const { return m_locked; }
    // The error a writer reports when the lock could not be taken.
    LONG error() const { return m_locked ? ERROR_SUCCESS : errnoToError(m_error); }
    // The cache of this operation's hive; null when it cannot be used.
    HiveCache *cache() const { return m_cache; }
    void setChanged() { m_changed = true; }

private:
    std::lock_guard<std::recursive_mutex> m_guard;
    HiveLock *m_previous;
    bool m_exclusive;
    HiveCache *m_cache = nullptr;
    int m_fd = -1;
    bool m_locked = false;
    bool m_changed = false;
    int m_error = 0;
};

HiveCache *currentCache() { return t_scope ? t_scope->cache() : nullptr; }

// Records that the running operation changed files of its hive, and drops
// what the cache held of the key folder `dir` (and below) when not empty.
void noteChange(const QString &dir)
{
    if (!t_scope)
        return;
    t_scope->setChanged();
    if (HiveCache *cache = t_scope->cache(); cache && !dir.isEmpty())
        cache->forget(dir);
}

// The reads below go through the running operation's cache when it has one.

bool readKeyFile(const QString &dir, QByteArray *id, QString *name)
{
    HiveCache *cache = currentCache();
    if (!cache)
        return readKeyFileFromDisk(dir, id, name);
    auto it = cache->keyFiles.find(dir);
    if (it == cache->keyFiles.end()) {
        KeyFileEntry entry;
        entry.exists = readKeyFileFromDisk(dir, &entry.id, &entry.name);
        it = cache->keyFiles.emplace(dir, std::move(entry)).first;
    }
    if (!it->second.exists)
        return false;
    if (id)
        *id = it->second.id;
    if (name)
        *name = it->second.name;
    return true;
}

QStringList childFolders(const QString &dir)
{
    HiveCache *cache = currentCache();
    if (!cache)
        return childFoldersFromDisk(dir);
    auto it = cache->children.find(dir);
    if (it == cache->children.end())
        it = cache->children.emplace(dir, childFoldersFromDisk(dir)).first;
    return it->second;
}

// ---- values file ------------------------------------------------------

void putU32(QByteArray &out, std::uint32_t v)
{
    char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    out.append(b, 4);
}

bool getU32(const QByteArray &in, qsizetype &pos, std::uint32_t *v)
{
    if (in.size() - pos < 4)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(in.constData() + pos);
    *v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    pos += 4;
    return true;
}

LONG loadValuesFromDisk(const QString &dir, std::vector<Value> *values)
{
    values->clear();
    QByteArray raw;
    int err = 0;
    if (!readSmallFile(dir + QLatin1Char('/') + QLatin1String(kValuesFile), kMaxValuesFile, &raw, &err))
        return err == ENOENT ? ERROR_SUCCESS : (err == EFBIG ? ERROR_REGISTRY_CORRUPT : errnoToError(err));
    if (raw.isEmpty())
        return ERROR_SUCCESS;
    qsizetype pos = 4;
    std::uint32_t version = 0;
    std::uint32_t count = 0;
    if (raw.size() < 4 || std::memcmp(raw.constData(), kMagic, 4) != 0 || !getU32(raw, pos, &version)
        || version != kVersion || !getU32(raw, pos, &count))
        return ERROR_REGISTRY_CORRUPT;
    // Each value takes at least 12 bytes, which bounds the count by the file.
    if (count > std::uint32_t((raw.size() - pos) / 12))
        return ERROR_REGISTRY_CORRUPT;
    values->reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t nameBytes = 0;
        std::uint32_t type = 0;
        std::uint32_t dataBytes = 0;
        if (!getU32(raw, pos, &nameBytes) || nameBytes % 2 != 0 || nameBytes > std::uint32_t(raw.size() - pos))
            return ERROR_REGISTRY_CORRUPT;
        Value v;
        v.name = hs::fromUtf16Le(raw.constData() + pos, nameBytes);
        pos += nameBytes;
        if (!getU32(raw, pos, &type) || !getU32(raw, pos, &dataBytes) || dataBytes > std::uint32_t(raw.size() - pos))
            return ERROR_REGISTRY_CORRUPT;
        v.type = type;
        v.data = raw.mid(pos, dataBytes);
        pos += dataBytes;
        values->push_back(std::move(v));
    }
    return ERROR_SUCCESS;
}

// The values of a key folder; a file that cannot be read is read again on
// the next call.
LONG loadValues(const QString &dir, std::vector<Value> *values)
{
    HiveCache *cache = currentCache();
    if (!cache)
        return loadValuesFromDisk(dir, values);
    auto it = cache->values.find(dir);
    if (it == cache->values.end()) {
        if (const LONG rc = loadValuesFromDisk(dir, values))
            return rc;
        it = cache->values.emplace(dir, *values).first;
        return ERROR_SUCCESS;
    }
    *values = it->second;
    return ERROR_SUCCESS;
}

LONG storeValuesToDisk(const QString &dir, const std::vector<Value> &values)
{
    const QString target = dir + QLatin1Char('/') + QLatin1String(kValuesFile);
    if (values.empty()) {
        if (::unlink(encodePath(target).constData()) != 0 && errno != ENOENT)
            return errnoToError(errno);
        return ERROR_SUCCESS;
    }
    QByteArray out;
    out.append(kMagic, 4);
    putU32(out, kVersion);
    putU32(out, std::uint32_t(values.size()));
    for (const Value &v : values) {
        const QByteArray name = hs::toUtf16Le(v.name);
        putU32(out, std::uint32_t(name.size()));
        out += name;
        putU32(out, v.type);
        putU32(out, std::uint32_t(v.data.size()));
        out += v.data;
    }
    if (out.size() > kMaxValuesFile)
        return ERROR_NOT_ENOUGH_MEMORY;
    const QString temp = dir + QLatin1Char('/') + QLatin1String(kValuesTemp);
    if (const int e = writeWholeFile(temp, out))
        return errnoToError(e);
    if (::rename(encodePath(temp).constData(), encodePath(target).constData()) != 0) {
        const int e = errno;
        ::unlink(encodePath(temp).constData());
        return errnoToError(e);
    }
    return ERROR_SUCCESS;
}

// Writes a key folder's values and keeps the running operation's cache in
// step with the file.
LONG storeValues(const QString &dir, const std::vector<Value> &values)
{
    const LONG rc = storeValuesToDisk(dir, values);
    noteChange(QString());
    if (HiveCache *cache = currentCache()) {
        if (rc == ERROR_SUCCESS)
            cache->values[dir] = values;
        else
            cache->values.erase(dir);
    }
    return rc;
}

std::vector<Value>::iterator findValue(std::vector<Value> &values, const QString &name)
{
    const QString folded = fold(name);
    return std::find_if(values.begin(), values.end(), [&](const Value &v) { return fold(v.name) == folded; });
}

// ---- keys -------------------------------------------------------------

// Checks that the handle's key still exists as the key it opened.
LONG checkAlive(const KeyObject &key)
{
    if (key.id.isEmpty())
        return isDir(key.dir) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
    QByteArray id;
    if (!readKeyFile(key.dir, &id, nullptr) || id != key.id)
        return ERROR_KEY_DELETED;
    return ERROR_SUCCESS;
}

// Creates the key folder `dir` named `name` (caller holds the exclusive lock
// and has checked that it is absent).
LONG makeKeyFolder(const QString &hiveDir, const QString &dir, const QString &name, QByteArray *idOut)
{
    noteChange(dir);
    const QString temp = hiveDir + QStringLiteral("/.new-") + QString::fromLatin1(randomId());
    if (::mkdir(encodePath(temp).constData(), 0755) != 0)
        return errnoToError(errno);
    const QByteArray id = randomId();
    if (const int e = writeWholeFile(temp + QLatin1Char('/') + QLatin1String(kKeyFile), id + '\n' + name.toUtf8())) {
        ::rmdir(encodePath(temp).constData());
        return errnoToError(e);
    }
    touchDir(temp);
    if (::rename(encodePath(temp).constData(), encodePath(dir).constData()) != 0) {
        const int e = errno;
        QDir(temp).removeRecursively();
        return errnoToError(e);
    }
    *idOut = id;
    return ERROR_SUCCESS;
}

// Makes sure the hive folder exists and has its root identity. Returns the
// identity (empty when the hive cannot be written and has none yet).
QByteArray ensureHiveRoot(HiveKind hive, const QString &hiveDir)
{
    QByteArray id;
    {
        HiveLock read(hiveDir, false);
        if (readKeyFile(hiveDir, &id, nullptr))
            return id;
    }
    if (g_readOnly[int(hive)].load())
        return QByteArray();
    QDir().mkpath(hiveDir);
    HiveLock lock(hiveDir, true);
    if (!lock.locked())
        return QByteArray();
    if (readKeyFile(hiveDir, &id, nullptr))
        return id;
    id = randomId();
    noteChange(hiveDir);
    const QString temp = hiveDir + QStringLiteral("/.key.tmp");
    if (writeWholeFile(temp, id + '\n') != 0
        || ::rename(encodePath(temp).constData(),
                    encodePath(hiveDir + QLatin1Char('/') + QLatin1String(kKeyFile)).constData())
            != 0)
        return QByteArray();
    return id;
}

QString hiveFolder(HiveKind hive)
{
    const char *var = hive == HiveKind::User ? "HS_REGISTRY_USER_DIR" : "HS_REGISTRY_MACHINE_DIR";
    const QByteArray env = qgetenv(var);
    if (!env.isEmpty())
        return hs::withoutTrailingSeparator(QFile::decodeName(env));
    return hs::userConfigFolder()
        + (hive == HiveKind::User ? QStringLiteral("/helmstead/registry")
                                  : QStringLiteral("/helmstead/registry-machine"));
}

LONG openPath(const KeyObject &parent, const QStringList &parts, bool create, REGSAM access, KeyObject *out,
              DWORD *disposition);

// A key object for a predefined root, as the environment names its hive now.
LONG resolvePredefined(HKEY key, KeyObject *out)
{
    const HiveKind hive = key == HKEY_LOCAL_MACHINE ? HiveKind::Machine : HiveKind::User;
    KeyObject root;
    root.hive = hive;
    root.hiveDir = hiveFolder(hive);
    root.dir = root.hiveDir;
    root.id = ensureHiveRoot(hive, root.hiveDir);
    root.access = KEY_ALL_ACCESS;
    if (key != HKEY_CLASSES_ROOT) {
        *out = root;
        return ERROR_SUCCESS;
    }
    const QStringList classes {QStringLiteral("Software"), QStringLiteral("Classes")};
    LONG rc = openPath(root, classes, false, KEY_ALL_ACCESS, out, nullptr);
    if (rc == ERROR_FILE_NOT_FOUND && hiveWritable(hive, root.hiveDir))
        rc = openPath(root, classes, true, KEY_ALL_ACCESS, out, nullptr);
    return rc;
}

LONG lookupHandle(HKEY key, KeyPtr *out)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (isPredefined(key)) {
        auto obj = std::make_shared<KeyObject>();
        const LONG rc = resolvePredefined(key, obj.get());
        if (rc != ERROR_SUCCESS)
            return rc;
        *out = std::move(obj);
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> guard(g_handleMutex);
    const auto it = g_handles.find(reinterpret_cast<std::uintptr_t>(key));
    if (it == g_handles.end())
        return ERROR_INVALID_HANDLE;
    *out = it->second;
    return ERROR_SUCCESS;
}

HKEY addHandle(KeyObject obj)
{
    std::lock_guard<std::mutex> guard(g_handleMutex);
    const std::uintptr_t h = g_nextHandle;
    g_nextHandle += 4;
    g_handles.emplace(h, std::make_shared<const KeyObject>(std::move(obj)));
    return reinterpret_cast<HKEY>(h);
}

LONG openPath(const KeyObject &parent, const QStringList &parts, bool create, REGSAM access, KeyObject *out,
              DWORD *disposition)
{
    const bool wantsWrite = create || hasWriteRights(access);
    if (wantsWrite && !hiveWritable(parent.hive, parent.hiveDir))
        return ERROR_ACCESS_DENIED;

    HiveLock lock(parent.hiveDir, create);
    if (create && !lock.locked())
        return lock.error();
    if (const LONG rc = checkAlive(parent))
        return rc;

    QString dir = parent.dir;
    QByteArray id = parent.id;
    bool created = false;
    for (const QString &name : parts) {
        const QString child = dir + QLatin1Char('/') + encodeComponent(name);
        QByteArray childId;
        if (readKeyFile(child, &childId, nullptr)) {
            dir = child;
            id = childId;
            continue;
        }
        if (!create)
            return ERROR_FILE_NOT_FOUND;
        // Creating below the handle needs its create right; keys further
        // down are created below keys made here.
        if (dir == parent.dir && !(parent.access & KEY_CREATE_SUB_KEY))
            return ERROR_ACCESS_DENIED;
        if (isDir(child)) { // a folder without identity: left over, not a key
            noteChange(child);
            QDir(child).removeRecursively();
        }
        if (const LONG rc = makeKeyFolder(parent.hiveDir, child, name, &childId))
            return rc;
        touchDir(dir);
        dir = child;
        id = childId;
        created = true;
    }
    out->hive = parent.hive;
    out->hiveDir = parent.hiveDir;
    out->dir = dir;
    out->id = id;
    out->access = access & ~(KEY_WOW64_32KEY | KEY_WOW64_64KEY);
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

LONG openOrCreate(HKEY parent, const QString &subKey, REGSAM access, HKEY *out, DWORD *disposition, bool create)
{
    if (!out)
        return ERROR_INVALID_PARAMETER;
    *out = nullptr;
    QStringList parts;
    if (!splitPath(subKey, &parts))
        return ERROR_INVALID_PARAMETER;
    KeyPtr p;
    if (const LONG rc = lookupHandle(parent, &p))
        return rc;
    KeyObject obj;
    // A key that exists opens as it does without create: from what this
    // process has read, without the hive's exclusive lock.
    if (create && openPath(*p, parts, false, access, &obj, disposition) == ERROR_SUCCESS) {
        *out = addHandle(std::move(obj));
        return ERROR_SUCCESS;
    }
    if (const LONG rc = openPath(*p, parts, create, access, &obj, disposition))
        return rc;
    *out = addHandle(std::move(obj));
    return ERROR_SUCCESS;
}

// Removes a key folder: renamed out of the tree first so the key disappears
// at once, then deleted.
LONG removeKeyFolder(const QString &hiveDir, const QString &dir)
{
    noteChange(dir);
    const QString trash = hiveDir + QStringLiteral("/.trash-") + QString::fromLatin1(randomId());
    if (::rename(encodePath(dir).constData(), encodePath(trash).constData()) != 0)
        return errnoToError(errno);
    QDir(trash).removeRecursively();
    return ERROR_SUCCESS;
}

// Looks up a handle and checks the access bits the call needs (none when 0)
// and, for a change, that the hive may be written; then runs f on the key
// under the hive's lock (exclusive for a change) once the key is known to
// be alive.
template <typename F> LONG withKey(HKEY key, REGSAM need, bool change, F &&f)
{
    KeyPtr k;
    if (const LONG rc = lookupHandle(key, &k))
        return rc;
    if ((need && !(k->access & need)) || (change && !hiveWritable(k->hive, k->hiveDir)))
        return ERROR_ACCESS_DENIED;
    HiveLock lock(k->hiveDir, change);
    if (change && !lock.locked())
        return lock.error();
    if (const LONG rc = checkAlive(*k))
        return rc;
    return f(*k);
}

// The values of a key readable through the handle.
LONG readValues(HKEY key, std::vector<Value> *values)
{
    return withKey(key, KEY_QUERY_VALUE, false, [&](const KeyObject &k) { return loadValues(k.dir, values); });
}

// The answer of a change that leaves the values as they are: nothing is
// written and the key's write time stays.
constexpr LONG kValuesUnchanged = -1;

LONG changeValues(HKEY key, const std::function<LONG(std::vector<Value> &)> &change)
{
    return withKey(key, KEY_SET_VALUE, true, [&](const KeyObject &k) {
        // A change starts from the file, never from what was read before.
        std::vector<Value> values;
        if (const LONG rc = loadValuesFromDisk(k.dir, &values))
            return rc;
        if (const LONG rc = change(values))
            return rc == kValuesUnchanged ? LONG(ERROR_SUCCESS) : rc;
        if (const LONG rc = storeValues(k.dir, values))
            return rc;
        touchDir(k.dir);
        return LONG(ERROR_SUCCESS);
    });
}

} // namespace

LONG RegOpenKeyEx(HKEY parent, const QString &subKey, DWORD options, REGSAM access, HKEY *out)
{
    return openOrCreate(parent, subKey, access, out, nullptr, false);
}

LONG RegCreateKeyEx(HKEY parent, const QString &subKey, DWORD options, REGSAM access, HKEY *out, DWORD *disposition)
{
    if (options & ~REG_OPTION_VOLATILE)
        return ERROR_INVALID_PARAMETER;
    return openOrCreate(parent, subKey, access, out, disposition, true);
}

LONG RegCloseKey(HKEY key)
{
    if (!key)
        return ERROR_INVALID_HANDLE;
    if (isPredefined(key))
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(g_handleMutex);
    return g_handles.erase(reinterpret_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegQueryValueEx(HKEY key, const QString &name, DWORD *type, QByteArray *data)
{
    std::vector<Value> values;
    if (const LONG rc = readValues(key, &values))
        return rc;
    const auto it = findValue(values, name);
    if (it == values.end())
        return ERROR_FILE_NOT_FOUND;
    if (type)
        *type = it->type;
    if (data)
        *data = std::move(it->data);
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const QString &name, DWORD type, const QByteArray &data)
{
    if (name.size() > kMaxValueNameLength || data.size() > kMaxValuesFile / 2)
        return ERROR_INVALID_PARAMETER;
    return changeValues(key, [&](std::vector<Value> &values) {
        const auto it = findValue(values, name);
        // Setting a value to what it holds writes nothing: the program sets
        // its window and vault values each time it ends, mostly unchanged.
        if (it != values.end() && it->type == type && it->data == data)
            return kValuesUnchanged;
        if (it != values.end()) {
            it->type = type;
            it->data = data;
        } else {
            values.push_back(Value {name, type, data});
        }
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteValue(HKEY key, const QString &name)
{
    return changeValues(key, [&](std::vector<Value> &values) {
        const auto it = findValue(values, name);
        if (it == values.end())
            return ERROR_FILE_NOT_FOUND;
        values.erase(it);
        return ERROR_SUCCESS;
    });
}

namespace {

// Deletes `subKey` of the handle (the handle's own key when empty); with
// `tree`, its subkeys go too, otherwise a key with subkeys is refused.
LONG deleteKey(HKEY key, const QString &subKey, bool tree)
{
    QStringList parts;
    if (!splitPath(subKey, &parts))
        return ERROR_INVALID_PARAMETER;
    return withKey(key, 0, true, [&](const KeyObject &k) -> LONG {
        QString dir = k.dir;
        for (const QString &name : parts) {
            dir += QLatin1Char('/') + encodeComponent(name);
            if (!readKeyFile(dir, nullptr, nullptr))
                return ERROR_FILE_NOT_FOUND;
        }
        if (dir == k.hiveDir)
            return ERROR_ACCESS_DENIED; // a hive root is never deleted
        if (!tree && !childFolders(dir).isEmpty())
            return ERROR_ACCESS_DENIED;
        const QString parentDir = dir.left(dir.lastIndexOf(QLatin1Char('/')));
        if (const LONG rc = removeKeyFolder(k.hiveDir, dir))
            return rc;
        touchDir(parentDir);
        return ERROR_SUCCESS;
    });
}

} // namespace

LONG RegDeleteKey(HKEY key, const QString &subKey) { return deleteKey(key, subKey, false); }

LONG RegDeleteTree(HKEY key, const QString &subKey)
{
    if (!subKey.split(QLatin1Char('\\'), Qt::SkipEmptyParts).isEmpty())
        return deleteKey(key, subKey, true);
    // Empty subkey: empty the key itself, keeping it.
    return withKey(key, 0, true, [&](const KeyObject &k) -> LONG {
        for (const QString &child : childFolders(k.dir))
            if (const LONG rc = removeKeyFolder(k.hiveDir, k.dir + QLatin1Char('/') + child))
                return rc;
        if (const LONG rc = storeValues(k.dir, {}))
            return rc;
        touchDir(k.dir);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyEx(HKEY key, DWORD index, QString *name, FILETIME *lastWriteTime)
{
    return withKey(key, KEY_ENUMERATE_SUB_KEYS, false, [&](const KeyObject &k) -> LONG {
        const QStringList children = childFolders(k.dir);
        if (index >= DWORD(children.size()))
            return ERROR_NO_MORE_ITEMS;
        const QString childDir = k.dir + QLatin1Char('/') + children[qsizetype(index)];
        QString original;
        if (!readKeyFile(childDir, nullptr, &original))
            return ERROR_REGISTRY_CORRUPT;
        if (name)
            *name = original;
        if (lastWriteTime)
            *lastWriteTime = dirTime(childDir);
        return ERROR_SUCCESS;
    });
}

LONG RegEnumValue(HKEY key, DWORD index, QString *name, DWORD *type, QByteArray *data)
{
    std::vector<Value> values;
    if (const LONG rc = readValues(key, &values))
        return rc;
    if (index >= values.size())
        return ERROR_NO_MORE_ITEMS;
    Value &v = values[index];
    if (name)
        *name = v.name;
    if (type)
        *type = v.type;
    if (data)
        *data = std::move(v.data);
    return ERROR_SUCCESS;
}

LONG RegQueryInfoKey(HKEY key, DWORD *subKeyCount, DWORD *valueCount, FILETIME *lastWriteTime)
{
    return withKey(key, 0, false, [&](const KeyObject &k) -> LONG {
        if (subKeyCount)
            *subKeyCount = DWORD(childFolders(k.dir).size());
        if (valueCount) {
            std::vector<Value> values;
            if (const LONG rc = loadValues(k.dir, &values))
                return rc;
            *valueCount = DWORD(values.size());
        }
        if (lastWriteTime)
            *lastWriteTime = dirTime(k.dir);
        return ERROR_SUCCESS;
    });
}

namespace hs {

QString registryHiveFolder(HKEY root)
{
    return hiveFolder(root == HKEY_LOCAL_MACHINE ? HiveKind::Machine : HiveKind::User);
}

void forgetRegistryReads()
{
    std::lock_guard<std::recursive_mutex> guard(g_cacheMutex);
    for (auto &[dir, cache] : g_caches) {
        cache.valid = false;
        cache.clear();
    }
}

void setRegistryHiveReadOnly(HKEY root, bool readOnly)
{
    g_readOnly[int(root == HKEY_LOCAL_MACHINE ? HiveKind::Machine : HiveKind::User)].store(readOnly);
}

QString registryErrorText(LONG error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return QStringLiteral("The operation completed successfully.");
    case ERROR_FILE_NOT_FOUND:
        return QStringLiteral("The system cannot find the file specified.");
    case ERROR_ACCESS_DENIED:
        return QStringLiteral("Access is denied.");
    case ERROR_INVALID_HANDLE:
        return QStringLiteral("The handle is invalid.");
    case ERROR_INVALID_PARAMETER:
        return QStringLiteral("The parameter is incorrect.");
    case ERROR_MORE_DATA:
        return QStringLiteral("More data is available.");
    case ERROR_NO_MORE_ITEMS:
        return QStringLiteral("No more data is available.");
    case ERROR_REGISTRY_CORRUPT:
        return QStringLiteral("The registry is corrupted.");
    case ERROR_REGISTRY_IO_FAILED:
        return QStringLiteral("An I/O operation initiated by the registry failed.");
    case ERROR_KEY_DELETED:
        return QStringLiteral("Illegal operation attempted on a registry key that has been marked for deletion.");
    case ERROR_NOT_ENOUGH_MEMORY:
        return QStringLiteral("Not enough memory resources are available to process this command.");
    default:
        return QStringLiteral("Registry error %1.").arg(error);
    }
}

} // namespace hs
