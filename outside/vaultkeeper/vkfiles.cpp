/*
 * Stores system files on disk and decides, by ticket, which file operations may run. Apart from
 * the data connection's check, each file operation goes through checkRequest, which redeems the
 * ticket, counts the transfer and then looks at mode and vault. Uploads and text fills both write
 * to a temporary file that reaches its final name only on commit. The ticket of a download or
 * upload outlives its control request and is spent by mhAcceptData. Ticket state is shared by the
 * sessions under one mutex, and a session must be opened before tickets can be issued on it.
 */
#include "outside/vaultkeeper/vkfiles.h"

#include "outside/vaultkeeper/vkstate.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/infra/asheader.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/winsocket.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <mutex>

namespace vk {

namespace {

constexpr char kTempPrefix[] = ".upload-";

// Names that differ only in case share one folder: "Ab" and "AB" both become "6162".
QString vaultDirName(const QString &vault) { return QString::fromLatin1(vault.toLower().toUtf8().toHex()); }

// A rename lives in the folder, not in the file, so the folder needs its own flush before the new
// name is sure to survive a power loss.
bool syncDir(const QString &dir)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// A temporary file beside its target; removed unless committed.
class TempFile
{
public:
    // A constructor cannot return a failure, so callers must ask isOpen. m_path is set only once
    // the file exists, so discard never unlinks a name that was not created here.
    explicit TempFile(const QString &target) : m_target(target)
    {
        const QString dir = QFileInfo(target).absolutePath();
        if (!QDir().mkpath(dir))
            return;
        // mkostemp replaces the six X in place, so templ then holds the real name. Sharing the
        // target's folder keeps both names on one file system, which rename needs.
        QByteArray templ = QFile::encodeName(dir + u'/' + QLatin1String(kTempPrefix)) + "XXXXXX";
        m_fd = ::mkostemp(templ.data(), O_CLOEXEC);
        if (m_fd >= 0)
            m_path = templ;
    }
    ~TempFile() { discard(); }
    bool isOpen() const { return m_fd >= 0; }
    bool write(const void *data, std::size_t count)
    {
        const char *p = static_cast<const char *>(data);
        while (count > 0) {
            // The system may take fewer bytes than asked: if 4 of 10 are written, p moves on by 4
            // and the loop goes round with 6. An interrupted call is repeated and is no failure.
            const ssize_t n = ::write(m_fd, p, count);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            p += n;
            count -= std::size_t(n);
        }
        return true;
    }
    // Works once: afterwards the descriptor is closed and the path empty, so a second call answers
    // E_FVC_IO_ERROR and the destructor has nothing to remove.
    HRESULT commit()
    {
        if (m_fd < 0)
            return E_FVC_IO_ERROR;
        // The content must be flushed before the rename, or a crash could leave the final name on
        // a file whose bytes never reached the disk.
        const bool synced = ::fsync(m_fd) == 0;
        ::close(m_fd);
        m_fd = -1;
        // The rename replaces an existing target in one step. When the flush failed it is not
        // tried, and the old target stays as it was.
        if (!synced || ::rename(m_path.constData(), QFile::encodeName(m_target).constData()) != 0) {
            ::unlink(m_path.constData());
            m_path.clear();
            return E_FVC_ARCHIVE_DISK_FULL;
        }
        m_path.clear();
        // The result is ignored because the file already stands under its final name and can no
        // longer be taken back.
        syncDir(QFileInfo(m_target).absolutePath());
        return S_OK;
    }
    void discard()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        if (!m_path.isEmpty()) {
            ::unlink(m_path.constData());
            m_path.clear();
        }
    }

private:
    QString m_target;
    QByteArray m_path;
    int m_fd = -1;
};

class DiskStoredFile : public ASStoredFile
{
public:
    explicit DiskStoredFile(const QString &path) : m_file(path) {}
    bool open() { return m_file.open(QIODevice::ReadOnly); }
    std::int64_t size() const override { return m_file.size(); }
    // A short read counts as a failure, so callers must stay within size(): with 36 bytes left,
    // asking for 64 returns false.
    bool read(void *buffer, int count) override { return m_file.read(static_cast<char *>(buffer), count) == count; }

private:
    QFile m_file;
};

// Dropping the sink without a commit removes the temporary file through TempFile's destructor.
class DiskUploadSink : public ASUploadSink
{
public:
    explicit DiskUploadSink(const QString &target) : m_temp(target) {}
    bool isOpen() const { return m_temp.isOpen(); }
    // The sign is tested before the cast, which would turn -1 into an enormous length.
    bool write(const void *data, int count) override { return count >= 0 && m_temp.write(data, std::size_t(count)); }
    HRESULT commit() override { return m_temp.commit(); }
    void discard() override { m_temp.discard(); }

private:
    TempFile m_temp;
};

} // namespace

DiskFileStore::DiskFileStore(ServerState &state, const QString &dataDir) : m_state(state), m_dir(dataDir) {}

// Must run before uploads are accepted: it cannot tell a running upload's temporary file from one
// left behind. The names start with a dot, hence the Hidden filter.
void DiskFileStore::removeStaleUploads()
{
    QDirIterator it(QDir(m_dir).filePath(QStringLiteral("files")), {QLatin1String(kTempPrefix) + u'*'},
                    QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        QFile::remove(it.next());
}

// Vault "Ab", mode 1 and id 7 give "<data>/files/6162/1/7".
QString DiskFileStore::systemFilePath(const QString &vault, std::int32_t mode, std::int32_t fileId) const
{
    return QStringLiteral("%1/files/%2/%3/%4").arg(m_dir, vaultDirName(vault)).arg(mode).arg(fileId);
}

// Folder "A\B" and vault "V" give "<data>/archives/A/B/V"; an empty folder gives
// "<data>/archives/V". An unknown vault gives an empty string, which callers must test before
// using it as a path.
QString DiskFileStore::archiveFolder(const QString &vault) const
{
    const auto v = m_state.vault(vault);
    if (!v)
        return QString();
    QString folder = v->folder;
    folder.replace(u'\\', u'/');
    return QStringLiteral("%1/archives/%2%3%4")
        .arg(m_dir, folder, folder.isEmpty() ? QString() : QStringLiteral("/"), v->name);
}

// The helpers here take no lock; their callers hold the mutex. Each id in entries is also in
// order, while order may still hold ids whose entry is gone.
struct TicketBook::Impl
{
    struct Entry
    {
        std::uint64_t session = 0;
        QString vault;
        QString user;
        QByteArray key;
        qint64 issued = 0;
        // Set once a download or upload redeemed it: the request id whose
        // data connection may still prove it.
        QByteArray dataFor;
        // The login the operation is counted for, and its right.
        QString login;
        bool admin = false;
    };
    std::mutex mutex;
    std::uint64_t nextSession = 1;
    QSet<std::uint64_t> sessions;
    QHash<QString, Entry> entries;
    std::deque<QString> order; // oldest first; spent ids are skipped when met
    std::function<qint64()> clock = [] { return QDateTime::currentMSecsSinceEpoch(); };

    void drop(const QString &id)
    {
        // An id in the middle of the order stays there, which saves a search; prune discards it
        // once it reaches the front.
        entries.remove(id);
        if (!order.empty() && order.front() == id)
            order.pop_front();
    }
    // Forgets spent and expired tickets at the front of the order, and the
    // oldest live ones beyond the cap.
    void prune(qint64 now)
    {
        while (!order.empty()) {
            const auto it = entries.constFind(order.front());
            // Ids are queued as they are issued, so the first live ticket within age and cap ends
            // the work. With 4097 tickets the oldest goes even if still valid, and the loop stops
            // at 4096. An age of exactly kLifetimeMs still counts as live.
            if (it != entries.constEnd() && now - it->issued <= kLifetimeMs && int(entries.size()) <= kMaxTickets)
                break;
            if (it != entries.constEnd())
                entries.erase(it);
            order.pop_front();
        }
    }
};

TicketBook::TicketBook() : d(std::make_unique<Impl>()) {}
TicketBook::~TicketBook() = default;

void TicketBook::setClock(std::function<qint64()> clock)
{
    std::lock_guard lock(d->mutex);
    d->clock = std::move(clock);
}

std::uint64_t TicketBook::openSession()
{
    std::lock_guard lock(d->mutex);
    // Numbers are not used twice, so a ticket can never pass to a later session.
    const std::uint64_t id = d->nextSession++;
    d->sessions.insert(id);
    return id;
}

void TicketBook::closeSession(std::uint64_t session)
{
    std::lock_guard lock(d->mutex);
    d->sessions.remove(session);
    for (auto it = d->entries.begin(); it != d->entries.end();)
        it = it->session == session ? d->entries.erase(it) : std::next(it);
}

TicketBook::Ticket TicketBook::issue(std::uint64_t session, const QString &vault, const QString &user,
                                     const QString &login, bool admin)
{
    unsigned char raw[16 + 32];
    // One draw serves both parts: the first 16 bytes become the id's 32 hexadecimal digits, the
    // other 32 the key. If it fails, the returned ticket has an empty id.
    if (RAND_bytes(raw, sizeof raw) != 1)
        return {};
    Ticket t;
    t.id = QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), 16).toHex());
    t.key = QByteArray(reinterpret_cast<const char *>(raw) + 16, 32);
    OPENSSL_cleanse(raw, sizeof raw);
    std::lock_guard lock(d->mutex);
    // Tested under the same lock as the insert, so a session closing at this moment cannot leave a
    // ticket behind.
    if (!d->sessions.contains(session))
        return {};
    const qint64 now = d->clock();
    // A session holds a few tickets at a time; its oldest goes first.
    QString oldest;
    qint64 oldestAt = 0;
    int held = 0;
    for (auto it = d->entries.cbegin(); it != d->entries.cend(); ++it) {
        if (it->session != session)
            continue;
        ++held;
        if (oldest.isEmpty() || it->issued < oldestAt) {
            oldest = it.key();
            oldestAt = it->issued;
        }
    }
    // Making room before the insert keeps a session at 64: the 65th ticket pushes out its oldest.
    if (held >= kMaxPerSession)
        d->drop(oldest);
    // The values are matched to Entry's fields by position, so a change in the order of those
    // fields must be repeated here.
    d->entries.insert(t.id, {session, vault, user, t.key, now, QByteArray(), login, admin});
    d->order.push_back(t.id);
    d->prune(now);
    return t;
}

bool TicketBook::redeem(const CHeader &request, QString *login, bool *admin)
{
    QString id;
    QByteArray proof, binding;
    if (!gbSplitTransferTicketText(request.textD(), id, proof, binding))
        return false;
    std::lock_guard lock(d->mutex);
    const auto it = d->entries.find(id);
    // A filled dataFor means a request already used this ticket and only its data connection may
    // still come, so a second request is refused.
    if (it == d->entries.end() || !it->dataFor.isEmpty())
        return false;
    if (d->clock() - it->issued > kLifetimeMs) {
        d->drop(id);
        return false;
    }
    // A wrong vault or proof leaves the ticket for its own request.
    if (!hs::equalsNoCase(it->vault, request.vaultName())
        || !gbSameProof(gsTransferProof(it->key, request, binding), proof))
        return false;
    if (login)
        *login = it->login;
    if (admin)
        *admin = it->admin;
    const int op = request.operation();
    // The issue time is not renewed: a ticket issued at 0 s and redeemed at 50 s still needs its
    // data connection by 60 s.
    if (op == Op_GetFile || op == Op_AddFile) {
        const RequestId &rid = request.requestId();
        it->dataFor = QByteArray(reinterpret_cast<const char *>(rid.data()), int(rid.size()));
        return true;
    }
    d->drop(id);
    return true;
}

bool TicketBook::redeemData(const CHeader &data)
{
    QString id;
    QByteArray proof, binding;
    if (data.operation() != Op_Data || !gbSplitTransferTicketText(data.textD(), id, proof, binding))
        return false;
    std::lock_guard lock(d->mutex);
    const auto it = d->entries.find(id);
    // An empty dataFor means no request has redeemed the ticket yet, so a data connection cannot
    // come first.
    if (it == d->entries.end() || it->dataFor.isEmpty())
        return false;
    if (d->clock() - it->issued > kLifetimeMs) {
        d->drop(id);
        return false;
    }
    const RequestId &rid = data.requestId();
    // A mismatch keeps the ticket, so a stray connection does not spoil the transfer for the right
    // one.
    if (it->dataFor != QByteArray(reinterpret_cast<const char *>(rid.data()), int(rid.size()))
        || !gbSameProof(gsTransferProof(it->key, data, binding), proof))
        return false;
    d->drop(id);
    return true;
}

HRESULT DiskFileStore::checkRequest(const CHeader &request)
{
    // Every file operation needs a transfer ticket of a logged-in session,
    // with its proof in text D, and is counted for that session's login:
    // beyond the login's share of running transfers (or, without the
    // administration right, beyond the slots left to such logins) it is
    // answered "server busy".
    QString login;
    bool admin = false;
    // The ticket comes first, so a caller without one gets the same answer whatever mode or vault
    // it names. It is used up even if a later check refuses the request; a retry needs a new one.
    if (!m_tickets.redeem(request, &login, &admin))
        return E_VONK_PERMISSION_DENIED;
    if (const HRESULT counted = ASServer::markCurrentTransfer(login, admin); FAILED(counted))
        return counted;
    if (request.mode() != 1 && request.mode() != 2 && request.mode() != 7)
        return E_FVC_WRONG_MODE;
    // The vault may have been deleted after the ticket was issued.
    if (!m_state.vaultExists(request.vaultName()))
        return E_FVC_VAULT_DOESNT_EXIST;
    return S_OK;
}

HRESULT DiskFileStore::mhOpenForDownload(const CHeader &request, std::unique_ptr<ASStoredFile> &file)
{
    const HRESULT hr = checkRequest(request);
    if (FAILED(hr))
        return logged(request, hr);
    auto f = std::make_unique<DiskStoredFile>(systemFilePath(request.vaultName(), request.mode(), request.fileId()));
    if (!f->open())
        return logged(request, E_FVC_FILE_NOT_FOUND);
    file = std::move(f);
    return logged(request, S_OK);
}

HRESULT DiskFileStore::mhBeginUpload(const CHeader &request, std::unique_ptr<ASUploadSink> &sink)
{
    const HRESULT hr = checkRequest(request);
    if (FAILED(hr))
        return logged(request, hr);
    if (request.fileSize() < 0)
        return logged(request, E_INVALIDARG);
    // The limit is 2147483647 bytes; one more is refused before any temporary file is made. A size
    // of 0 is accepted.
    if (request.fileSize() > kMaxUpload)
        return logged(request, E_FVC_ARCHIVE_DISK_FULL);
    auto s = std::make_unique<DiskUploadSink>(systemFilePath(request.vaultName(), request.mode(), request.fileId()));
    if (!s->isOpen())
        return logged(request, E_FVC_CANT_OPEN_TEMPFILE);
    sink = std::move(s);
    // Success here means only that data can be received; the stored file changes when the sink is
    // committed.
    return logged(request, S_OK);
}

HRESULT DiskFileStore::mhDelete(const CHeader &request)
{
    const HRESULT hr = checkRequest(request);
    if (FAILED(hr))
        return logged(request, hr);
    const QString path = systemFilePath(request.vaultName(), request.mode(), request.fileId());
    if (!QFileInfo::exists(path))
        return logged(request, E_FVC_FILE_NOT_FOUND);
    return logged(request, QFile::remove(path) ? S_OK : E_FVC_IO_ERROR);
}

HRESULT DiskFileStore::mhRollback(const CHeader &request)
{
    // One revision is kept per system file: rolling back to it changes nothing.
    const HRESULT hr = checkRequest(request);
    if (FAILED(hr))
        return hr;
    return QFileInfo::exists(systemFilePath(request.vaultName(), request.mode(), request.fileId()))
        ? S_OK
        : E_FVC_FILE_NOT_FOUND;
}

HRESULT DiskFileStore::mhFillFromText(const CHeader &request)
{
    // The text is the base64 picture content that the server handed out
    // itself; the file is a system file of type 0 (mode 1).
    const HRESULT hr = checkRequest(request);
    if (FAILED(hr))
        return logged(request, hr);
    // Characters outside Latin-1 turn into "?", which is not base64, so the strict decoding below
    // rejects them.
    const QByteArray text = request.textA().toLatin1();
    auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    // Empty text decodes without error to no bytes, so it needs its own test or it would replace
    // the picture with an empty file.
    if (!decoded || text.isEmpty())
        return logged(request, E_INVALIDARG);
    return logged(request, writeAtomically(systemFilePath(request.vaultName(), 1, request.fileId()), *decoded));
}

HRESULT DiskFileStore::mhAcceptData(const CHeader &data)
{
    // The data connection proves the ticket its request redeemed.
    return m_tickets.redeemData(data) ? S_OK : logged(data, E_VONK_PERMISSION_DENIED);
}

void DiskFileStore::mvTransferFailed(const CHeader &request, HRESULT hr, const QString &why)
{
    // Only one of the two logs gets the failure, so it is not recorded twice.
    if (m_transferLog)
        m_transferLog(request, hr, why);
    else if (m_log)
        m_log(request, hr, why);
}

void DiskFileStore::mvOtherRequest(const CHeader &request, CWinSocket &control)
{
    if (m_other)
        m_other(request, control);
    else
        ASFileStore::mvOtherRequest(request, control);
}

// On an early return the previous file is untouched, and TempFile's destructor removes what was
// written.
HRESULT DiskFileStore::writeAtomically(const QString &path, const QByteArray &bytes)
{
    TempFile temp(path);
    if (!temp.isOpen())
        return E_FVC_CANT_OPEN_TEMPFILE;
    if (!temp.write(bytes.constData(), std::size_t(bytes.size())))
        return E_FVC_ARCHIVE_DISK_FULL;
    return temp.commit();
}

// Call it while the state still knows the vault; otherwise archiveFolder is empty and the archives
// are left alone. S_FALSE is a success code, so FAILED does not reveal that files remained.
HRESULT DiskFileStore::deleteVaultFiles(const QString &vault)
{
    bool remained = false;
    QDir files(QDir(m_dir).filePath(QStringLiteral("files/") + vaultDirName(vault)));
    if (files.exists() && !files.removeRecursively())
        remained = true;
    const QString archive = archiveFolder(vault);
    if (!archive.isEmpty() && QFileInfo::exists(archive)) {
        // Depth-first so that emptied folders can go too.
        QStringList dirs;
        QDirIterator it(archive, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo fi = it.fileInfo();
            // isDir follows links, so a link to a folder is sorted out here and removed as a file,
            // leaving the folder it points to alone.
            if (fi.isDir() && !fi.isSymLink()) {
                // A folder is met before its content, so prepending puts "a/b" ahead of "a".
                dirs.prepend(path);
                continue;
            }
            const bool marker = path.endsWith(QLatin1String(".lck"));
            // Both halves of a pair test for the other: "x.lck" looks for "x", and "x" for
            // "x.lck". As neither is removed, the order in which they are met does not matter. A
            // marker without its file is deleted like the rest.
            const bool inUse = marker ? QFileInfo::exists(path.chopped(4)) : QFileInfo::exists(path + u".lck");
            if (inUse || !QFile::remove(path))
                remained = true;
        }
        dirs.append(archive);
        // rmdir takes only empty folders, so a kept file also keeps the folders above it.
        for (const QString &d : dirs)
            if (!QDir().rmdir(d) && QFileInfo::exists(d))
                remained = true;
    }
    return remained ? S_FALSE : S_OK;
}

} // namespace vk
