#include "outside/vaultkeeper/vkchannel.h"

#include "outside/vaultkeeper/vkdirectory.h"

#include "outside/vaultkeeper/vkadsync.h"
#include "outside/vaultkeeper/vkanalysis.h"
#include "outside/vaultkeeper/vkfiles.h"
#include "outside/vaultkeeper/vkindex.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/vaultkeeper/vkreplication.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/vaultkeeper/vkwork.h"
#include "platform/hresult_codes.h"
#include "platform/systime.h"
#include "platform/text.h"
#include "shared/infra/asheader.h"
#include "shared/infra/cryptsocket.h"
#include "shared/infra/vlg.h"
#include "shared/infra/winsocket.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QTcpSocket>

#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vk {

namespace {

// Most recent records the log reader hands out in one answer.
constexpr int kMaxLogRecords = 20000;

struct Call
{
    Services &svc;
    Session &s;
    const CHeader &h;
    DataBlob &in;
    DataBlob out;
    QString error;
    const CallbackSender *callback = nullptr;

    QString text() { return in.moReadBStr(); }
    // Sends a callback message to the client (entry, then an optional
    // number and a text) and answers the client's HRESULT.
    HRESULT report(std::uint32_t entry, const QString &text, std::int32_t number = 0)
    {
        if (!callback || !*callback)
            return S_OK;
        DataBlob m;
        m << entry;
        if (entry != kCallbackText)
            m << number;
        m.mvWriteBStr(text);
        return (*callback)(m);
    }
    std::int32_t i32()
    {
        std::int32_t v = 0;
        in >> v;
        return v;
    }
    QByteArray bytes()
    {
        std::uint32_t n = 0;
        in >> n;
        return in.moReadBytes(n);
    }
    void putText(const QString &t) { out.mvWriteBStr(t); }
    void putBytes(const QByteArray &b)
    {
        out << std::uint32_t(b.size());
        out.mvAppend(b.constData(), std::uint32_t(b.size()));
    }
    HRESULT fail(HRESULT hr, const QString &text)
    {
        error = text;
        return hr;
    }
    HRESULT needServerLogin()
    {
        return fail(E_VONK_PERMISSION_DENIED, QStringLiteral("Log in to the archive server first."));
    }
};

// Request ids whose directory request a client cancelled (CancelRequest
// arrives on another channel while the request runs).
std::mutex g_cancelMutex;
QSet<QByteArray> g_cancelled;

void markCancelled(const QByteArray &id)
{
    if (id.isEmpty())
        return;
    std::lock_guard lock(g_cancelMutex);
    if (g_cancelled.size() > 4096)
        g_cancelled.clear(); // ids of requests long gone
    g_cancelled.insert(id);
}

void forgetCancelled(const QByteArray &id)
{
    std::lock_guard lock(g_cancelMutex);
    g_cancelled.remove(id);
}

bool isCancelled(const QByteArray &id)
{
    if (id.isEmpty())
        return false;
    std::lock_guard lock(g_cancelMutex);
    return g_cancelled.contains(id);
}

HRESULT directoryFailure(Call &c, HRESULT hr)
{
    if (hr == E_ACCESSDENIED)
        return c.fail(hr, QStringLiteral("The directory refused the archive server's account."));
    if (hr == kDirectoryNoSuchObject)
        return c.fail(hr, QStringLiteral("There is no such object in the directory."));
    if (hr == E_VONK_CANCELLED_BY_USER)
        return c.fail(hr, QStringLiteral("The request was cancelled."));
    return c.fail(hr, QStringLiteral("The directory server cannot be reached."));
}

HRESULT vaultMissing(Call &c, const QString &vault)
{
    return c.fail(E_FVC_VAULT_DOESNT_EXIST, QStringLiteral("The vault '%1' does not exist on this server.").arg(vault));
}

// The vault's database login must accompany requests of a login object that
// is not logged in to the vault; a logged-in session or a server
// administrator may leave it out.
HRESULT checkDbCredentials(Call &c, const QString &vault, const QString &dbLogin, const QString &dbPassword)
{
    if (!c.svc.state.vaultExists(vault))
        return vaultMissing(c, vault);
    if (c.s.serverLoggedIn || (c.s.vaultLoggedIn && hs::equalsNoCase(c.s.vault, vault)))
        return S_OK;
    QString login, password;
    c.svc.state.sqlLogin(vault, login, password);
    if (dbLogin == login && dbPassword == password && !login.isEmpty())
        return S_OK;
    return c.fail(E_VONK_PERMISSION_DENIED, QStringLiteral("The database login of the vault is not valid."));
}

// The same check on the database login and password that come next in the
// request.
HRESULT readDbCredentials(Call &c, const QString &vault)
{
    const QString dbLogin = c.text();
    const QString dbPassword = c.text();
    return checkDbCredentials(c, vault, dbLogin, dbPassword);
}

std::int32_t valueNumber(const Vault &v, const QString &name, std::int32_t fallback)
{
    bool ok = false;
    const QString text = v.values.value(name);
    const std::int32_t n = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)
        ? std::int32_t(text.mid(2).toUInt(&ok, 16))
        : text.toInt(&ok);
    return ok ? n : fallback;
}

HRESULT vaultLogin(Call &c, const QString &vault, const Login &login)
{
    const auto v = c.svc.state.vault(vault);
    if (!v)
        return vaultMissing(c, vault);
    // A locked vault admits only its administrator, who must be able to
    // unlock it again.
    if (v->locked && !hs::equalsNoCase(login.name, QStringLiteral("Admin")))
        return c.fail(E_VONK_LOGIN_LOCK, QStringLiteral("The vault '%1' is locked.").arg(v->name));
    QString sqlLogin, sqlPassword;
    const HRESULT hr = c.svc.state.sqlLogin(vault, sqlLogin, sqlPassword);
    if (FAILED(hr))
        return c.fail(hr, QStringLiteral("The database login of the vault cannot be read on this server."));
    c.s.vault = v->name;
    c.s.vaultLoggedIn = true;
    c.s.vaultUser = login.name;
    c.putText(sqlLogin);
    c.putText(sqlPassword);
    return S_OK;
}

HRESULT opLoginByName(Call &c)
{
    c.text(); // server name and port: this server
    c.i32();
    const QString vault = c.text();
    const QString user = c.text();
    const QString password = c.text();
    if (!c.svc.state.vaultExists(vault))
        return vaultMissing(c, vault);
    const auto login = c.svc.state.findLogin(vault, user);
    // An unknown name costs the same hashing time as a wrong password.
    const bool valid = login && login->kind == kLoginArchiveServer ? verifyPassword(password, login->hash)
                                                                   : (spendVerifyTime(password), false);
    if (!valid)
        return c.fail(E_VONK_LOGIN_FAILED, QStringLiteral("Wrong user name or password."));
    return vaultLogin(c, vault, *login);
}

HRESULT opLoginWindows(Call &c)
{
    const QString vault = c.text();
    if (!c.s.local || c.s.osUser.isEmpty())
        return c.fail(E_VONK_LOGIN_FAILED,
                      QStringLiteral("A login as the operating-system user is possible only on this computer."));
    if (!c.svc.state.vaultExists(vault))
        return vaultMissing(c, vault);
    const QString account = c.svc.state.domain() + u'\\' + c.s.osUser;
    for (const Login &l : c.svc.state.logins(vault)) {
        if (l.kind != kLoginWindows)
            continue;
        const QString bare = l.name.contains(u'\\') ? l.name.section(u'\\', 1) : l.name;
        if (hs::equalsNoCase(l.name, account) || hs::equalsNoCase(bare, c.s.osUser)) {
            const HRESULT hr = vaultLogin(c, vault, l);
            if (SUCCEEDED(hr))
                c.putText(account);
            return hr;
        }
    }
    return c.fail(E_VONK_LOGIN_FAILED, QStringLiteral("The account %1 may not log in to this vault.").arg(account));
}

HRESULT opServerLogin(Call &c)
{
    const QString user = c.text();
    const QString password = c.text();
    const QString domain = c.text();
    if (user.isEmpty() && password.isEmpty()) {
        // The silent attempt: the local OS user, proven by the socket.
        if (c.s.local && c.svc.localAdmin && c.svc.localAdmin(c.s.peerUid, c.s.osUser)) {
            c.s.serverLoggedIn = true;
            c.s.serverUser = c.s.osUser;
            return S_OK;
        }
        return c.fail(E_VONK_LOGIN_FAILED, QStringLiteral("A user name and password are needed."));
    }
    // The session is the stored login's: every spelling that folds to its
    // name is that one login.
    QString stored;
    if (!c.svc.state.checkServerAdmin(user, password, &stored))
        return c.fail(E_VONK_LOGIN_FAILED, QStringLiteral("Wrong user name or password."));
    (void)domain;
    c.s.serverLoggedIn = true;
    c.s.serverUser = stored;
    return S_OK;
}

HRESULT opGetLog(Call &c)
{
    if (!c.s.serverLoggedIn)
        return c.needServerLogin();
    // The newest records, kept in a ring: once it is full each record
    // replaces the oldest one (and reuses its text storage).
    std::vector<hs::vlg::Record> ring;
    std::size_t oldest = 0;
    if (QFileInfo::exists(c.svc.logPath)) {
        hs::vlg::Reader reader(c.svc.logPath);
        hs::vlg::Record r;
        while (reader.next(&r) == hs::vlg::Reader::State::Record) {
            if (ring.size() < std::size_t(kMaxLogRecords)) {
                ring.push_back(r);
            } else {
                std::swap(ring[oldest], r);
                oldest = (oldest + 1) % ring.size();
            }
        }
    }
    c.out << std::uint32_t(ring.size());
    for (std::size_t i = 0; i < ring.size(); ++i) {
        const hs::vlg::Record &r = ring[(oldest + i) % ring.size()];
        DATE date = 0;
        SystemTimeToVariantTime(&r.header.time, &date);
        c.out << std::int32_t(r.header.status) << std::uint32_t(r.header.kind) << double(date);
        // The reader's texts are message, module and details; the program's
        // log source files them as function, module and description, so the
        // record's function text goes first and its description last.
        c.putText(r.function);
        c.putText(r.module);
        c.putText(r.description);
    }
    return S_OK;
}

// The link test: this server (the link's target) reads the vault's archive
// servers from the vault database with the vault's own database login, and
// tries to reach the source server of that id on its port. The answer code
// is negative when it cannot.
HRESULT opTestLink(Call &c)
{
    const std::int32_t sourceId = c.i32();
    const QString vault = c.text();
    ServerState &st = c.svc.state;
    QStringList values;
    if (FAILED(st.values(vault, {QStringLiteral("Server"), QStringLiteral("SQLDbName")}, values)) || values.size() != 2)
        return vaultMissing(c, vault);
    QString login, password;
    if (FAILED(st.sqlLogin(vault, login, password)))
        return c.fail(E_FVC_VAULT_DOESNT_EXIST, QStringLiteral("The database login of the vault is not known here."));
    QString name;
    long port = 0;
    const HRESULT found = findVaultServer(values[0], values[1], login, password, vault, sourceId, name, port);
    password.fill(QLatin1Char(' '));
    if (FAILED(found)) {
        c.out << std::int32_t(found);
        c.putText(QStringLiteral("The archive server %1 is not a server of the vault.").arg(sourceId));
        return S_OK;
    }
    QTcpSocket socket;
    socket.connectToHost(name, quint16(port));
    if (socket.waitForConnected(c.svc.linkTestMs)) {
        socket.disconnectFromHost();
        c.out << std::int32_t(0);
        c.putText(QStringLiteral("Reached %1 on port %2.").arg(name).arg(port));
    } else {
        c.out << std::int32_t(HRESULT(0x8007274Du)); // the connection was refused or timed out
        c.putText(QStringLiteral("Could not reach %1 on port %2: %3").arg(name).arg(port).arg(socket.errorString()));
    }
    return S_OK;
}

// A directory synchronisation run of a vault, for the vault user who asked:
// the run reads the vault database with the vault's own database login and
// asks the server's directory. The answer is the number of changes.
HRESULT opStartAdSync(Call &c)
{
    const std::int32_t userId = c.i32();
    const std::int32_t syncId = c.i32();
    const QString vault = c.text();
    ServerState &st = c.svc.state;
    QStringList values;
    if (FAILED(st.values(vault, {QStringLiteral("Server"), QStringLiteral("SQLDbName")}, values)) || values.size() != 2)
        return vaultMissing(c, vault);
    const std::shared_ptr<Directory> directory = st.directory();
    if (!directory)
        return c.fail(kDirectoryUnavailable, QStringLiteral("No directory is configured on this archive server."));
    AdSyncTarget target;
    target.dbServer = values[0];
    target.database = values[1];
    target.vault = vault;
    target.server = st.serverName();
    if (FAILED(st.sqlLogin(vault, target.login, target.password)))
        return c.fail(E_FVC_VAULT_DOESNT_EXIST, QStringLiteral("The database login of the vault is not known here."));
    AdSyncReport report;
    const HRESULT hr = runAdSync(target, *directory, userId, syncId, &report);
    target.password.fill(QLatin1Char(' '));
    if (c.svc.note) {
        for (const QString &change : std::as_const(report.changes))
            c.svc.note(QStringLiteral("Directory sync of vault '%1': %2").arg(vault, change));
        // Every run is recorded with the user who asked, the directory that
        // answered and its outcome.
        const QString answered = directory->name().isEmpty() ? QStringLiteral("(unnamed)") : directory->name();
        c.svc.note(SUCCEEDED(hr) ? QStringLiteral("Directory sync %1 of vault '%2' for user %3 ran with directory %4: "
                                                  "%5 change(s).")
                                       .arg(syncId)
                                       .arg(vault)
                                       .arg(userId)
                                       .arg(answered)
                                       .arg(report.changes.size())
                                 : QStringLiteral("Directory sync %1 of vault '%2' for user %3 with directory %4 "
                                                  "failed (0x%5).")
                                       .arg(syncId)
                                       .arg(vault)
                                       .arg(userId)
                                       .arg(answered)
                                       .arg(quint32(hr), 8, 16, QLatin1Char('0')));
    }
    if (hr == E_ACCESSDENIED)
        return c.fail(hr, QStringLiteral("The user may not administer the users and groups of vault '%1'.").arg(vault));
    if (hr == kDirectoryUnavailable)
        return directoryFailure(c, hr);
    if (FAILED(hr))
        return c.fail(hr, QStringLiteral("The directory synchronisation of vault '%1' failed.").arg(vault));
    c.out << std::int32_t(report.changes.size());
    return S_OK;
}

// The problems the check finds in a vault's archive folder, and what each
// repair mode does about them. Problems are marked by files (Linux has no
// index files to compare): "<name>.lck" without its file is a stale lock,
// "<name>.gz.badname" a wrongly named archive, "<name>.baddate" a date that
// differs from the database, "<name>.baduid" an index entry with another UID,
// "<name>.missing" a replicated file that never arrived.
struct ArchiveProblem
{
    const char *suffix;
    std::int32_t mode; // the repair mode that mends it (-1: every repair)
    const char *found;
    const char *repaired;
};

const ArchiveProblem kArchiveProblems[] = {
    {".lck", -1, "Stale lock marker %1.", "Removed the stale lock marker %1."},
    {".gz.badname", 1, "Incorrectly named GZ file %1.", "Renamed the GZ file %1."},
    {".baddate", 2, "Mismatched date in %1.", "Updated the date of %1."},
    {".baduid", 3, "Mismatched UID in %1.", "Repaired the UID of %1."},
    {".missing", 5, "Missing replicated file %1.", "Fetched the replicated file %1."},
};

// Mends one problem: the GZ name loses its marker, every other marker file
// goes away.
bool repairProblem(const QString &path, const ArchiveProblem &p)
{
    if (std::strcmp(p.suffix, ".gz.badname") == 0) {
        const QString target = path.chopped(int(std::strlen(".badname")));
        return !QFileInfo::exists(target) && QFile::rename(path, target);
    }
    return QFile::remove(path);
}

HRESULT opCheckRepair(Call &c)
{
    if (!c.s.serverLoggedIn)
        return c.needServerLogin();
    const QString vault = c.text();
    const std::int32_t mode = c.i32();
    const std::int32_t skip = c.i32();
    if (!c.svc.state.vaultExists(vault))
        return vaultMissing(c, vault);
    const QString folder = c.svc.files.archiveFolder(vault);
    QStringList paths;
    if (QFileInfo::exists(folder)) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.append(it.next());
        paths.sort();
    }
    // Each file is one step; the client hears of every step and may stop the
    // job at any report.
    HRESULT answer =
        c.report(kCallbackStart, QStringLiteral("Checking the archives of %1").arg(vault), std::int32_t(paths.size()));
    if (answer == E_VONK_CANCELLED_BY_USER)
        return c.fail(answer, QStringLiteral("Cancelled by the user."));
    if (!QFileInfo::exists(folder) && std::uint16_t(skip) != 0xFFFF) {
        answer = c.report(kCallbackText, QStringLiteral("The archive folder of the vault is missing."));
    }
    int found = 0, repaired = 0;
    for (int i = 0; i < paths.size(); ++i) {
        const QString &path = paths.at(i);
        QString line;
        for (const ArchiveProblem &p : kArchiveProblems) {
            if (!path.endsWith(QLatin1String(p.suffix)))
                continue;
            if (p.mode == -1 && QFileInfo::exists(path.chopped(int(std::strlen(p.suffix)))))
                continue; // a lock with its file is in use
            ++found;
            const QString rel = QDir(folder).relativeFilePath(path);
            const bool mends = mode != 0 && (p.mode == mode || p.mode == -1);
            if (mends && repairProblem(path, p)) {
                ++repaired;
                line = QString::fromLatin1(p.repaired).arg(rel);
            } else {
                line = QString::fromLatin1(p.found).arg(rel);
            }
            break;
        }
        answer = c.report(kCallbackProgress, line, i + 1);
        if (answer == E_VONK_CANCELLED_BY_USER)
            return c.fail(answer, QStringLiteral("Cancelled by the user."));
    }
    c.report(
        kCallbackText,
        QStringLiteral("%1 files checked, %2 problems found, %3 repaired.").arg(paths.size()).arg(found).arg(repaired));
    c.out << std::int32_t(paths.size());
    return S_OK;
}

// The login object's directory queries. Results go to the client as
// callbacks in batches; the client's answer E_VONK_CANCELLED_BY_USER (its
// handler said stop) or a CancelRequest for this session's request id ends
// the query with that code.
HRESULT opDirectory(Call &c, std::int32_t op)
{
    const QString vault = c.text();
    QString filter, group, login, attributes;
    HRESULT hr = S_OK;
    switch (op) {
    case kOpFindAdGroups:
        filter = c.text();
        hr = readDbCredentials(c, vault);
        break;
    case kOpFindAdUsers:
        hr = readDbCredentials(c, vault);
        break;
    case kOpGetAdGroupMembers:
        hr = readDbCredentials(c, vault);
        group = c.text();
        attributes = c.text();
        break;
    case kOpGetAllAdUsers:
        c.i32(); // the listing mode: every mode lists every user
        attributes = c.text();
        hr = readDbCredentials(c, vault);
        break;
    default: // kOpGetAdUser
        hr = readDbCredentials(c, vault);
        login = c.text();
        attributes = c.text();
        break;
    }
    if (FAILED(hr))
        return hr;
    const std::shared_ptr<Directory> directory = c.svc.state.directory();
    if (!directory)
        return c.fail(kDirectoryUnavailable, QStringLiteral("No directory is configured for this server."));

    // Items wait in a batch and go out together: one round trip per batch.
    constexpr int kBatch = 200;
    const std::uint32_t entry =
        op == kOpFindAdGroups ? kCallbackDirGroups : (op == kOpFindAdUsers ? kCallbackDirUsers : kCallbackDirRecords);
    QList<QStringList> batch;
    const auto flush = [&]() -> HRESULT {
        if (batch.isEmpty())
            return S_OK;
        DataBlob m;
        m << entry << std::int32_t(batch.size());
        for (const QStringList &item : batch)
            for (const QString &t : item)
                m.mvWriteBStr(t);
        batch.clear();
        if (isCancelled(c.s.requestId))
            return E_VONK_CANCELLED_BY_USER;
        if (!c.callback || !*c.callback)
            return S_OK;
        const HRESULT answer = (*c.callback)(m);
        return answer == S_OK ? S_OK : (FAILED(answer) ? answer : E_VONK_CANCELLED_BY_USER);
    };
    const auto add = [&](QStringList item) -> HRESULT {
        batch.append(std::move(item));
        return batch.size() >= kBatch ? flush() : S_OK;
    };
    const auto onRecord = [&](const DirectoryUserRecord &r) -> HRESULT {
        if (op == kOpFindAdUsers)
            return add({r[0], r[1], r[7]});
        QStringList texts;
        texts.reserve(int(r.size()));
        for (const QString &t : r)
            texts.append(t);
        return add(std::move(texts));
    };
    switch (op) {
    case kOpFindAdGroups:
        hr = directory->findGroups(filter, [&](const QString &name) { return add({name}); });
        break;
    case kOpGetAdGroupMembers:
        hr = directory->groupMembers(group, attributes, onRecord);
        break;
    case kOpGetAdUser:
        hr = directory->user(login, attributes, onRecord);
        break;
    default:
        hr = directory->allUsers(attributes, onRecord);
        break;
    }
    if (SUCCEEDED(hr))
        hr = flush();
    return FAILED(hr) ? directoryFailure(c, hr) : S_OK;
}

// The vault analysis and its fix (vkanalysis.h) for the server's
// administrator: progress goes to the client as callbacks, whose answer may
// stop the work; the reply holds the four counts.
HRESULT opAnalyze(Call &c, bool fix)
{
    const QString vault = c.text();
    ServerState &st = c.svc.state;
    QStringList values;
    if (FAILED(st.values(vault, {QStringLiteral("Server"), QStringLiteral("SQLDbName")}, values)) || values.size() != 2)
        return vaultMissing(c, vault);
    AnalysisTarget target;
    if (FAILED(st.sqlLogin(vault, target.dbLogin, target.dbPassword)))
        return c.fail(E_FVC_VAULT_DOESNT_EXIST, QStringLiteral("The database login of the vault is not known here."));
    target.archiveFolder = c.svc.files.archiveFolder(vault);
    target.dbServer = values[0];
    target.database = values[1];
    target.vault = vault;
    target.isThisServer = c.svc.isThisServer;
    auto send = [&c](std::uint32_t entry, std::int32_t number) -> HRESULT {
        if (!c.callback || !*c.callback)
            return S_OK;
        DataBlob m;
        m << entry << number;
        return (*c.callback)(m);
    };
    AnalysisProgress progress;
    progress.total = [&send](std::int32_t n) { return send(kAnalysisTotal, n); };
    progress.position = [&send](std::int32_t n) { return send(kAnalysisPosition, n); };
    AnalysisCounts counts;
    QString error;
    const HRESULT hr = analyseVault(target, fix, progress, counts, &error);
    target.dbPassword.fill(QLatin1Char(' '));
    if (hr == E_VONK_CANCELLED_BY_USER)
        return c.fail(hr, QStringLiteral("Cancelled by the user."));
    if (FAILED(hr))
        return c.fail(hr, error);
    c.out << counts.lockFiles << counts.replicationFiles << counts.versionMismatches << counts.notDeleted;
    return S_OK;
}

// A database-server command for a vault (its GUID): the server's
// administrator or a session logged in to that vault may send it. The
// command's own result travels inside the reply bytes.
HRESULT opCallDbServer(Call &c)
{
    const QString guid = c.text();
    const QByteArray request = c.bytes();
    if (!c.svc.indexes)
        return c.fail(REGDB_E_CLASSNOTREG, QStringLiteral("This archive server does not support an indexing service."));
    if (!c.s.serverLoggedIn) {
        const auto vault = c.svc.state.vaultByGuid(guid);
        if (!c.s.vaultLoggedIn || !vault || vault->name.compare(c.s.vault, Qt::CaseInsensitive) != 0)
            return c.needServerLogin();
    }
    c.putBytes(c.svc.indexes->handle(request));
    return S_OK;
}

HRESULT dispatch(Call &c)
{
    auto &st = c.svc.state;
    const std::int32_t op = c.h.operation();
    switch (op) {
    // --- server interface: connection and login ---
    case kOpGetLoginState:
        c.out << std::int32_t(c.s.serverLoggedIn ? 0 : 1);
        return S_OK;
    case kOpLogin:
        return opServerLogin(c);
    case kOpGetCurrentUser:
        c.putText(c.s.serverLoggedIn ? c.s.serverUser : c.s.osUser);
        return S_OK;
    case kOpGetServerName:
        c.putText(st.serverName());
        return S_OK;
    default:
        break;
    }

    switch (op) {
    // --- login object ---
    case kOpLoginByName:
        return opLoginByName(c);
    case kOpLoginWindows:
        return opLoginWindows(c);
    case kOpOpenVault: {
        const QString vault = c.text();
        const auto v = st.vault(vault);
        if (!v)
            return vaultMissing(c, vault);
        if (!hs::equalsNoCase(c.s.vault, v->name))
            c.s.vaultLoggedIn = false;
        c.s.vault = v->name;
        return S_OK;
    }
    case kOpGetArchiveFormat: {
        const auto v = st.vault(c.s.vault);
        if (!v)
            return c.fail(E_VONK_NOT_INITIALIZED, QStringLiteral("No vault is open."));
        c.out << std::int32_t(v->format);
        return S_OK;
    }
    case kOpGetVaultLoginFlags:
    case kOpGetVaultOptions: {
        const QString vault = c.text();
        const auto v = st.vault(vault);
        if (!v)
            return vaultMissing(c, vault);
        c.out << (op == kOpGetVaultLoginFlags ? valueNumber(*v, QStringLiteral("LoginFlags"), kDefaultLoginFlags)
                                              : valueNumber(*v, QStringLiteral("VaultOptions"), kDefaultVaultOptions));
        return S_OK;
    }
    case kOpGetLogins: {
        const QString vault = c.text();
        const HRESULT hr = readDbCredentials(c, vault);
        if (FAILED(hr))
            return hr;
        QStringList names;
        for (const Login &l : st.logins(vault))
            names.append(l.name);
        c.putText(names.join(u'\n'));
        return S_OK;
    }
    case kOpCreateLogin: {
        const QString login = c.text();
        const QString password = c.text();
        const QString vault = c.text();
        const HRESULT hr = readDbCredentials(c, vault);
        if (FAILED(hr))
            return hr;
        return st.setLogin(vault, login, password, 0);
    }
    case kOpCheckLogin: {
        const QString vault = c.text();
        const QString login = c.text();
        const HRESULT hr = readDbCredentials(c, vault);
        if (FAILED(hr))
            return hr;
        return st.findLogin(vault, login) ? S_OK : S_FALSE;
    }
    case kOpGetLoginType: {
        const QString vault = c.text();
        const QString login = c.text();
        std::int32_t kind = c.i32();
        if (!c.s.local && !c.s.serverLoggedIn && !(c.s.vaultLoggedIn && hs::equalsNoCase(c.s.vault, vault)))
            return c.fail(E_VONK_PERMISSION_DENIED, QStringLiteral("Log in to the vault first."));
        // A Windows login is kept with or without the server's domain, as
        // the login by the operating-system account accepts both.
        auto found = st.findLogin(vault, login);
        if (!found && !login.contains(u'\\'))
            found = st.findLogin(vault, st.domain() + u'\\' + login);
        if (found)
            kind = found->kind;
        c.out << kind;
        return S_OK;
    }
    case kOpResolveLogins: {
        const QString vault = c.text();
        const QStringList names = splitLf(c.text());
        const HRESULT hr = readDbCredentials(c, vault);
        if (FAILED(hr))
            return hr;
        // With a directory: the names it knows; else the names that can
        // log in as OS logins of the vault.
        QStringList resolved;
        if (const std::shared_ptr<Directory> directory = st.directory()) {
            const HRESULT found =
                directory->resolveLogins(names, resolved, [&c] { return isCancelled(c.s.requestId); });
            if (isCancelled(c.s.requestId))
                return c.fail(E_VONK_CANCELLED_BY_USER, QStringLiteral("The request was cancelled."));
            if (FAILED(found))
                return directoryFailure(c, found);
            c.putText(resolved.join(u'\n'));
            return S_OK;
        }
        for (const QString &n : names) {
            if (n.isEmpty())
                continue;
            const auto l = st.findLogin(vault, n);
            if (l && l->kind == kLoginWindows)
                resolved.append(n);
        }
        c.putText(resolved.join(u'\n'));
        return S_OK;
    }
    case kOpLookupLogin: {
        const QString vault = c.text();
        const QString dbLogin = c.text();
        const QString dbPassword = c.text();
        const QString login = c.text();
        const HRESULT hr = checkDbCredentials(c, vault, dbLogin, dbPassword);
        if (FAILED(hr))
            return hr;
        const auto l = st.findLogin(vault, login);
        QString account;
        if (l && l->kind == kLoginWindows)
            account = l->name.contains(u'\\') ? l->name : st.domain() + u'\\' + l->name;
        c.putText(account);
        return S_OK;
    }
    case kOpGetAdPictures: {
        const QString vault = c.text();
        const HRESULT hr = readDbCredentials(c, vault);
        if (FAILED(hr))
            return hr;
        c.text(); // the administrator's login: the directory is asked with the server's own account
        const QStringList names = splitLf(c.text());
        const std::shared_ptr<Directory> directory = st.directory();
        if (!directory)
            return c.fail(kDirectoryUnavailable, QStringLiteral("No directory is configured for this server."));
        // A picture larger than this is left out; the answer stays small.
        constexpr qsizetype kMaxPicture = 4 * 1024 * 1024;
        QString answer;
        for (const QString &name : names) {
            if (name.isEmpty())
                continue;
            QByteArray bytes;
            const HRESULT found = directory->picture(name, bytes);
            if (FAILED(found) || bytes.isEmpty() || bytes.size() > kMaxPicture)
                continue;
            QString file;
            for (const QChar ch : name)
                file += ch.isLetterOrNumber() && ch.unicode() < 0x80 ? ch : QLatin1Char('_');
            answer += name + u'\n' + QString::fromLatin1(bytes.toBase64()) + u'\n' + file + QStringLiteral(".jpg\n");
        }
        c.putText(answer);
        return S_OK;
    }
    case kOpGetAdTextAttributes: {
        const QString vault = c.text();
        const HRESULT hr = readDbCredentials(c, vault);
        if (FAILED(hr))
            return hr;
        const std::shared_ptr<Directory> directory = st.directory();
        if (!directory)
            return c.fail(kDirectoryUnavailable, QStringLiteral("No directory is configured for this server."));
        QStringList names;
        const HRESULT read = directory->textAttributes(names);
        if (FAILED(read))
            return c.fail(read, QStringLiteral("The directory's attributes could not be read."));
        c.putText(names.join(u'\n'));
        return S_OK;
    }
    case kOpRunTask: {
        // Only a session logged in to the vault may run its tasks; who may
        // run which task was checked when the instance was queued.
        const QString vault = c.text();
        const std::uint32_t low = std::uint32_t(c.i32());
        const std::int64_t id = (std::int64_t(c.i32()) << 32) | low;
        if (!c.s.vaultLoggedIn || !hs::equalsNoCase(c.s.vault, vault))
            return c.fail(E_VONK_PERMISSION_DENIED, QStringLiteral("Log in to the vault first."));
        if (!c.svc.runTask)
            return c.fail(E_NOTIMPL, QStringLiteral("This archive server runs no tasks."));
        QString error;
        const HRESULT hr = c.svc.runTask(c.s.vault, id, &error);
        return FAILED(hr) ? c.fail(hr, error) : hr;
    }
    case kOpGetTransferTicket: {
        // One file operation on the header's vault, for a session logged in
        // to that vault or to the server; the key leaves only through this
        // channel.
        const QString vault = c.h.vaultName();
        QString user;
        if (c.s.vaultLoggedIn && hs::equalsNoCase(c.s.vault, vault))
            user = c.s.vaultUser;
        else if (c.s.serverLoggedIn && c.svc.state.vaultExists(vault))
            user = c.s.serverUser;
        else
            return c.fail(E_VONK_PERMISSION_DENIED, QStringLiteral("Log in to the vault first."));
        // The transfer is counted for the session's account (the same name
        // logged in to several vaults is one), with the session's right.
        const TicketBook::Ticket t =
            c.svc.files.tickets().issue(c.s.ticketSession, vault, user, accountKey(c.s), c.s.serverLoggedIn);
        if (t.id.isEmpty())
            return c.fail(E_VONK_PERMISSION_DENIED, QStringLiteral("This connection cannot be given a ticket."));
        c.putText(t.id);
        c.putText(QString::fromLatin1(t.key.toHex()));
        return S_OK;
    }
    case kOpSetRequest: {
        c.i32(); // the request flag: every request of this server is answered alike
        const QByteArray id = c.bytes();
        c.s.requestId = id.left(16);
        forgetCancelled(c.s.requestId);
        return S_OK;
    }
    case kOpCancelRequest: {
        const QString vault = c.text();
        const QByteArray id = c.bytes().left(16);
        if (!c.s.local && !c.s.serverLoggedIn && !hs::equalsNoCase(c.s.vault, vault))
            return c.fail(E_VONK_PERMISSION_DENIED, QStringLiteral("Open the vault first."));
        markCancelled(id);
        return S_OK;
    }
    case kOpFindAdGroups:
    case kOpFindAdUsers:
    case kOpGetAdGroupMembers:
    case kOpGetAllAdUsers:
    case kOpGetAdUser:
        return opDirectory(c, op);
    default:
        break;
    }

    // --- everything below administers the server ---
    if (!c.s.serverLoggedIn)
        return c.needServerLogin();

    switch (op) {
    case kOpGetLoginTexts:
        c.putText(st.defaultSqlLogin());
        c.putText(st.defaultSqlPassword());
        c.putText(st.defaultAdminPassword());
        return S_OK;
    case kOpGetSubKeys:
        c.putText(st.subKeys(c.text()).join(u'\\'));
        return S_OK;
    case kOpGetVaultList:
    case kOpGetOldVaultList:
        c.putText(st.vaultsOf(c.text(), op == kOpGetVaultList ? 1 : 2).join(u'\\'));
        return S_OK;
    case kOpVaultExists:
        return st.vaultExists(c.text()) ? S_OK : S_FALSE;
    case kOpGetValues: {
        const QString vault = c.text();
        QStringList values;
        const HRESULT hr = st.values(vault, splitLf(c.text()), values);
        if (FAILED(hr))
            return vaultMissing(c, vault);
        c.putText(joinLf(values));
        return S_OK;
    }
    case kOpSetValues: {
        const QString vault = c.text();
        const QStringList names = splitLf(c.text());
        const QStringList values = splitLf(c.text());
        if (names.size() != values.size())
            return c.fail(E_INVALIDARG, QStringLiteral("The counts of names and values differ."));
        const HRESULT hr = st.setValues(vault, names, values);
        if (hr == E_FVC_VAULT_DOESNT_EXIST)
            return vaultMissing(c, vault);
        if (SUCCEEDED(hr) && c.svc.vaultChanged)
            c.svc.vaultChanged(vault);
        return hr;
    }
    case kOpAddVault: {
        const QString key = c.text();
        const QStringList names = splitLf(c.text());
        const QStringList values = splitLf(c.text());
        const HRESULT hr = st.addVault(key, names, values);
        if (hr == E_FVC_VAULT_EXISTS)
            return c.fail(hr, QStringLiteral("A vault of this name exists on the server."));
        if (hr == E_FVC_CANT_CREATE_DIR)
            return c.fail(hr, QStringLiteral("The archive folder '%1' cannot be created.").arg(key));
        if (SUCCEEDED(hr)) {
            const QString name = key.section(u'\\', -1, -1, QString::SectionSkipEmpty);
            if (!QDir().mkpath(c.svc.files.archiveFolder(name))) {
                st.removeVault(name, true);
                return c.fail(E_FVC_CANT_CREATE_DIR, QStringLiteral("The archive folder cannot be created."));
            }
            if (c.svc.vaultChanged)
                c.svc.vaultChanged(name);
        }
        return hr;
    }
    case kOpRemoveVault: {
        const QString vault = c.text();
        const std::int32_t flag = c.i32();
        return st.removeVault(vault, flag != 0);
    }
    case kOpDeleteVault: {
        const QString vault = c.text();
        if (!st.vaultExists(vault))
            return vaultMissing(c, vault);
        const HRESULT files = c.svc.files.deleteVaultFiles(vault);
        const HRESULT hr = st.removeVault(vault, true);
        if (FAILED(hr))
            return hr;
        return files == S_FALSE ? HRESULT(1) : S_OK;
    }
    case kOpGetArchiveFolders: {
        const QString vault = c.text();
        const QString key = st.vaultKey(vault);
        if (key.isEmpty())
            return vaultMissing(c, vault);
        c.putText(key + u'\\');
        return S_OK;
    }
    case kOpSetSqlLogin: {
        const QString vault = c.text();
        const QString login = c.text();
        const QString password = c.text();
        const HRESULT hr = st.setSqlLogin(vault, login, password);
        if (SUCCEEDED(hr) && c.svc.vaultChanged)
            c.svc.vaultChanged(vault);
        return hr;
    }
    case kOpPrepareReplication:
        return st.prepareUserReplication(c.text());
    case kOpGetVaultLoginData: {
        const QString vault = c.text();
        QString login, password;
        const HRESULT hr = st.sqlLogin(vault, login, password);
        if (hr == E_FVC_VAULT_DOESNT_EXIST)
            return vaultMissing(c, vault);
        if (FAILED(hr))
            return c.fail(hr, QStringLiteral("The database login of the vault cannot be read on this server."));
        c.putText(QString());
        c.putText(QString());
        c.putText(login);
        c.putText(password);
        return S_OK;
    }
    case kOpStartUpgrade: {
        std::int32_t id = 0;
        const HRESULT hr = c.svc.work.startUpgrade(c.text(), id);
        if (hr == E_FVC_INVALID_OPERATION)
            return c.fail(hr, QStringLiteral("The vault is already being upgraded."));
        if (SUCCEEDED(hr))
            c.out << id;
        return hr;
    }
    case kOpGetWorkIds: {
        const auto ids = c.svc.work.ids(c.i32());
        c.out << std::uint32_t(ids.size());
        for (std::int32_t id : ids)
            c.out << id;
        return S_OK;
    }
    case kOpGetWorkStatus:
    case kOpGetWorkRequest: {
        QByteArray bytes;
        const std::int32_t id = c.i32();
        const HRESULT hr = op == kOpGetWorkStatus ? c.svc.work.status(id, bytes) : c.svc.work.pendingRequest(id, bytes);
        if (hr == E_FVC_FILE_NOT_FOUND)
            return c.fail(hr, QStringLiteral("The server does not know the work item %1.").arg(id));
        if (SUCCEEDED(hr))
            c.putBytes(bytes);
        return hr;
    }
    case kOpSendWorkAnswer: {
        const std::int32_t id = c.i32();
        return c.svc.work.answer(id, c.bytes());
    }
    case kOpCancelWork:
        return c.svc.work.cancel(c.i32());
    case kOpCallDbServer:
        return opCallDbServer(c);
    case kOpGetLog:
        return opGetLog(c);
    case kOpCheckRepair:
        return opCheckRepair(c);
    case kOpTestLink:
        return opTestLink(c);
    case kOpStartAdSync:
        return opStartAdSync(c);
    case kOpAnalyzeVault:
    case kOpAnalysisFix:
        return opAnalyze(c, op == kOpAnalysisFix);
    case kOpReplicationSaved: {
        const QString vault = c.text();
        if (!st.vaultExists(vault))
            return vaultMissing(c, vault);
        if (c.svc.note)
            c.svc.note(QStringLiteral("The replication configuration of vault '%1' was saved.").arg(vault));
        return S_OK;
    }
    default:
        return c.fail(E_NOTIMPL, QStringLiteral("The archive server does not offer operation %1.").arg(op));
    }
}

} // namespace

QStringList splitLf(const QString &text)
{
    QStringList out;
    if (text.isEmpty())
        return out;
    out = text.split(u'\n');
    if (text.endsWith(u'\n'))
        out.removeLast();
    return out;
}

QString joinLf(const QStringList &items)
{
    QString out;
    for (const QString &i : items)
        out += i + u'\n';
    return out;
}

QByteArray blobBytes(const DataBlob &blob)
{
    return QByteArray(reinterpret_cast<const char *>(blob.data()), int(blob.usedLength()));
}

void sendMessage(CWinSocket &socket, const DataBlob &blob, int seconds)
{
    const std::uint32_t n = blob.usedLength();
    socket.mvWriteWord(n, seconds);
    if (n > 0)
        socket.miWrite(blob.data(), int(n), seconds);
}

bool receiveMessage(CWinSocket &socket, DataBlob &blob, int seconds, std::uint32_t cap, const TakeRoom &take,
                    const MinimumRate &rate, const GiveRoom &giveBack)
{
    static const QString loc = QStringLiteral("vk::receiveMessage");
    const std::uint32_t n = socket.muReadWord(seconds);
    if (n > cap) {
        gWSASetLastError(0);
        throw CWinSocketException(QStringLiteral("The peer sent a length beyond the accepted limit."), E_INVALIDARG,
                                  loc);
    }
    blob.mvFree();
    blob.setUsedLength(0);
    blob.setPosition(0);
    if (n == 0)
        return true;
    auto *secure = dynamic_cast<CryptSocket *>(&socket);
    const bool enciphered = secure && secure->mbIsInitialised();
    const bool oldScheme = enciphered && secure->mbUsesOldScheme();
    // One enciphered message is its plain text padded to the next whole
    // block (16 bytes, 8 in the older scheme).
    const std::uint32_t block = oldScheme ? 8u : 16u;
    const std::uint32_t wire = enciphered ? block * (n / block + 1u) : n;
    // Reads away, without keeping them, the bytes still to come, so the
    // next message starts where it should.
    const auto readAway = [&](std::uint32_t left) {
        char away[65536];
        while (left > 0) {
            const int count = int(std::min<std::uint32_t>(left, sizeof away));
            socket.CWinSocket::mvRead(away, count, seconds);
            left -= std::uint32_t(count);
        }
    };
    if (oldScheme) {
        // The older scheme deciphers through a buffer of its own.
        if (take && !take(n, n)) {
            if (giveBack)
                giveBack();
            readAway(wire);
            return false;
        }
        std::vector<std::uint8_t> bytes;
        socket.mvReadMessage(bytes, int(n), seconds);
        std::memcpy(blob.mpReserve(n), bytes.data(), n);
        blob.setUsedLength(n);
        return true;
    }
    // The storage is allocated once and not touched ahead of the bytes, so
    // a peer that announces much and sends little costs little memory.
    std::uint8_t *p;
    try {
        p = blob.mpReserve(wire);
    } catch (const std::exception &) {
        gWSASetLastError(0);
        throw CWinSocketException(QStringLiteral("Not enough memory for the message."), E_OUTOFMEMORY, loc);
    }
    // The rate rule: after the grace, each window must bring its share of
    // the bytes (or the rest of the message).
    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    auto windowEnd = started + std::chrono::milliseconds(std::int64_t(rate.graceMs) + rate.windowMs);
    std::uint32_t windowStart = 0;
    const std::int64_t perWindow = rate.bytesPerSec * rate.windowMs / 1000;
    std::uint32_t have = 0;
    const auto checkRate = [&] {
        if (rate.bytesPerSec <= 0 || Clock::now() < windowEnd)
            return;
        if (std::int64_t(have - windowStart) < std::min<std::int64_t>(perWindow, wire - windowStart)) {
            blob.mvFree();
            blob.setUsedLength(0);
            gWSASetLastError(10060);
            throw CWinSocketException(QStringLiteral("The request's bytes arrived below the least rate accepted."),
                                      E_FVC_SOCKET_RECEIVE_TIMEOUT, loc);
        }
        windowStart = have;
        windowEnd = Clock::now() + std::chrono::milliseconds(rate.windowMs);
    };
    // How many bytes have arrived and may be read now, at most left: room
    // is taken for those alone, never for a step the peer has not sent.
    const auto arrived = [&](std::uint32_t left) -> std::uint32_t {
        constexpr std::uint32_t kChunk = 1024u * 1024u;
        const std::uint32_t most = std::min(left, kChunk);
        for (;;) {
            int waitMs = seconds < 0 ? 5000 : seconds * 1000;
            if (rate.bytesPerSec > 0)
                waitMs = int(std::clamp<std::int64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(windowEnd - Clock::now()).count() + 1, 0,
                    waitMs));
            pollfd pfd {int(socket.handle()), POLLIN, 0};
            const int ready = ::poll(&pfd, 1, waitMs);
            if (ready > 0) {
                int queued = 0;
                if (::ioctl(int(socket.handle()), FIONREAD, &queued) != 0 || queued <= 0)
                    return 1; // closed or failed: the read says which
                return std::min(most, std::uint32_t(queued));
            }
            if (ready < 0 && errno != EINTR)
                return most; // the read reports the failure
            if (rate.bytesPerSec <= 0)
                return most; // the read waits (and times out) on its own
            checkRate();
        }
    };
    // A message refused room is read away (under the same rate) without
    // being kept, so the next message starts where it should. What it kept
    // is freed and its room given back before that: a refused message
    // holds none of the budget while its rest arrives, so messages refused
    // together cannot keep the room from each other (and from everyone)
    // until all of them are read away.
    bool keep = true;
    std::vector<char> away;
    while (have < wire) {
        std::uint32_t step = arrived(wire - have);
        if (keep && take && !take(step, n)) {
            keep = false;
            blob.mvFree();
            if (giveBack)
                giveBack();
            away.resize(65536);
        }
        if (keep) {
            socket.CWinSocket::mvRead(p + have, int(step), seconds);
        } else {
            step = std::min<std::uint32_t>(step, std::uint32_t(away.size()));
            socket.CWinSocket::mvRead(away.data(), int(step), seconds);
        }
        have += step;
        if (have < wire)
            checkRate();
    }
    if (!keep)
        return false;
    if (enciphered) {
        // Deciphered where it lies: CBC deciphering may write over its own
        // input, so the message needs no second buffer.
        const int plain = secure->handles().miAesDecryptInto(p, int(wire), p, int(n));
        if (plain != int(n)) {
            blob.mvFree();
            gWSASetLastError(0);
            throw CWinSocketException(QStringLiteral("Size of decrypted data does not match requested size."),
                                      plain < 0 ? kNteBadData : E_FVC_UNKNOWN_ERROR, loc);
        }
    }
    blob.setUsedLength(n);
    blob.setPosition(0);
    return true;
}

QString loginKey(const Session &session)
{
    if (session.serverLoggedIn)
        return QStringLiteral("server\n") + session.serverUser.toCaseFolded();
    if (session.vaultLoggedIn)
        return QStringLiteral("vault\n") + session.vault.toCaseFolded() + u'\n' + session.vaultUser.toCaseFolded();
    return QString();
}

QString accountKey(const Session &session)
{
    if (session.serverLoggedIn)
        return QStringLiteral("server\n") + session.serverUser.toCaseFolded();
    if (session.vaultLoggedIn)
        return QStringLiteral("account\n") + session.vaultUser.toCaseFolded();
    return QString();
}

bool RequestBudget::take(const QString &account, std::int64_t count, bool mayUseReserve)
{
    std::lock_guard lock(m_mutex);
    const std::int64_t ceiling = mayUseReserve ? m_total : m_total - m_reserved;
    std::int64_t &own = m_byAccount[account];
    if (m_inUse + count > ceiling || own + count > m_perAccount) {
        if (own == 0)
            m_byAccount.erase(account);
        return false;
    }
    own += count;
    m_inUse += count;
    return true;
}

void RequestBudget::giveBack(const QString &account, std::int64_t count)
{
    if (count <= 0)
        return;
    std::lock_guard lock(m_mutex);
    const auto it = m_byAccount.find(account);
    if (it != m_byAccount.end() && (it->second -= count) <= 0)
        m_byAccount.erase(it);
    m_inUse -= count;
    // Large requests leave freed pages in the allocator's arenas (one per
    // thread); once none is being read, the trimming thread gives them back
    // to the system.
    if (count >= std::int64_t(1) << 20)
        m_trimDue = true;
    if (m_inUse != 0 || !m_trimDue)
        return;
    if (!m_trimThread.joinable())
        m_trimThread = std::thread([this] { trimLoop(); });
    m_trimCv.notify_all();
}

RequestBudget::~RequestBudget()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_trimCv.notify_all();
    if (m_trimThread.joinable())
        m_trimThread.join();
}

void RequestBudget::trimLoop()
{
    // Trimming walks and locks every arena: it runs at most once per
    // interval, and a trim due within one runs when the interval ends.
    constexpr auto kTrimInterval = std::chrono::seconds(2);
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_trimCv.wait(lock, [this] { return m_stopping || (m_trimDue && m_inUse == 0); });
        if (m_stopping)
            return;
        const auto at = m_lastTrim + kTrimInterval;
        if (m_lastTrim != std::chrono::steady_clock::time_point {}
            && m_trimCv.wait_until(lock, at, [this] { return m_stopping; }))
            return;
        // A request begun meanwhile wakes this thread again when it ends.
        if (m_inUse != 0)
            continue;
        m_trimDue = false;
        lock.unlock();
        ::malloc_trim(0);
        lock.lock();
        m_lastTrim = std::chrono::steady_clock::now();
    }
}

std::int64_t RequestBudget::inUse() const
{
    std::lock_guard lock(m_mutex);
    return m_inUse;
}

void handleRequest(Services &services, Session &session, const CHeader &request, DataBlob &args, DataBlob &reply,
                   const CallbackSender &callback)
{
    Call c {services, session, request, args, DataBlob(), QString()};
    c.callback = &callback;
    HRESULT hr;
    try {
        hr = dispatch(c);
    } catch (const std::runtime_error &) {
        // Arguments ran out: a malformed request changes nothing.
        hr = E_INVALIDARG;
        c.error = QStringLiteral("Invalid request received from client.");
        c.out.mvFree();
    }
    if (FAILED(hr))
        c.out.mvFree();
    reply << kReplyTag << std::int32_t(hr);
    reply.mvWriteCString(c.error);
    if (c.out.usedLength() > 0)
        reply.mvAppend(c.out.data(), c.out.usedLength());
    if (services.log)
        services.log(session, request.operation(), request.vaultName(), hr, c.error);
}

void serveChannel(Services &services, Session &session, CWinSocket &messages)
{
    // The session's transfer tickets live as long as its channel.
    TicketBook &tickets = services.files.tickets();
    session.ticketSession = tickets.openSession();
    struct EndTickets
    {
        TicketBook &book;
        Session &s;
        ~EndTickets()
        {
            book.closeSession(s.ticketSession);
            s.ticketSession = 0;
        }
    } endTickets {tickets, session};
    const int secs = SocketTimeouts::instance().transferSecs;
    const std::int64_t requestMs = std::int64_t(services.requestSecs) * 1000;
    for (;;) {
        // Waiting for the next request: a connection ends when idle, one
        // without a login soon, a logged-in session after a longer time
        // that each of its requests (its client's keep-alive too) starts
        // again.
        const bool loggedIn = session.serverLoggedIn || session.vaultLoggedIn;
        messages.mvClearDeadline();
        if (messages.mhIsDataAvailable(loggedIn ? services.loginIdleSecs : services.idleSecs) != S_OK)
            return;
        const std::uint32_t cap = loggedIn ? kMaxMessage : kMaxPreLoginMessage;
        messages.mvSetDeadlineMs(requestMs);
        CHeader h;
        h.mvRecvHeaderEncrypted(messages, secs, loggedIn ? kMaxChannelHeader : kMaxPreLoginMessage);
        if (h.operation() == kOpClose)
            return;
        // After a login the arguments' bytes come out of the shared budget
        // as they arrive, under the share of the session's account, and go
        // back once the request has been handled (a refused request's at
        // once, as its bytes are freed). Small requests and the server's
        // administrators may use the budget's reserve.
        const QString login = loggedIn ? loginKey(session) : QString();
        const QString account = loggedIn ? accountKey(session) : QString();
        const bool administrator = session.serverLoggedIn;
        std::int64_t taken = 0;
        const TakeRoom take = [&](std::uint32_t count, std::uint32_t length) {
            if (!loggedIn || !services.requestBudget)
                return true;
            if (!services.requestBudget->take(account, count, administrator || length <= kSmallRequest))
                return false;
            taken += count;
            return true;
        };
        const GiveRoom giveBack = [&] {
            if (taken > 0)
                services.requestBudget->giveBack(account, taken);
            taken = 0;
        };
        struct GiveBack
        {
            RequestBudget *budget;
            const QString &account;
            std::int64_t &taken;
            DataBlob args;
            ~GiveBack()
            {
                args.mvFree();
                if (budget)
                    budget->giveBack(account, taken);
            }
        } room {services.requestBudget, account, taken, DataBlob()};
        DataBlob &args = room.args;
        if (!receiveMessage(messages, args, secs, cap, take, loggedIn ? services.requestRate : MinimumRate {},
                            giveBack)) {
            messages.mvClearDeadline();
            DataBlob busy;
            const QString text = QStringLiteral(
                "The archive server is receiving as many request bytes as it accepts at the moment. Try again later.");
            busy << kReplyTag << std::int32_t(kServerBusy);
            busy.mvWriteCString(text);
            if (services.log)
                services.log(session, h.operation(), h.vaultName(), kServerBusy, text);
            messages.mvSetDeadlineMs(requestMs);
            sendMessage(messages, busy, secs);
            continue;
        }
        // The work itself is not bounded here; the reply has a deadline of
        // its own, so a peer that does not read cannot hold the thread.
        messages.mvClearDeadline();
        struct Working
        {
            std::function<void(bool)> tell;
            explicit Working(std::function<void(bool)> t) : tell(std::move(t))
            {
                if (tell)
                    tell(true);
            }
            ~Working()
            {
                if (tell)
                    tell(false);
            }
        } working {loggedIn ? std::function<void(bool)>() : services.working};
        const std::int32_t op = h.operation();
        if (!loggedIn && services.loginArrived && (op == kOpLogin || op == kOpLoginByName || op == kOpLoginWindows))
            services.loginArrived();
        DataBlob reply;
        // Callback messages go out while the request runs; each answer is
        // read with the transfer time-out.
        const CallbackSender callback = [&](const DataBlob &message) {
            DataBlob tagged;
            tagged << kCallbackTag;
            tagged.mvAppend(message.data(), message.usedLength());
            sendMessage(messages, tagged, secs);
            DataBlob answer;
            receiveMessage(messages, answer, secs, 64);
            std::int32_t hr = 0;
            answer >> hr;
            return HRESULT(hr);
        };
        handleRequest(services, session, h, args, reply, callback);
        // A first login, and a later one under another login or right, is
        // counted by the server.
        if ((session.serverLoggedIn || session.vaultLoggedIn) && services.loggedIn
            && (!loggedIn || loginKey(session) != login)) {
            // The server may hold no more sessions of this login (or of
            // logins without the administration right): the login is
            // answered "server busy" and the connection ends with it.
            QString why;
            const HRESULT admitted = services.loggedIn(session, &why);
            if (FAILED(admitted)) {
                session.serverLoggedIn = session.vaultLoggedIn = false;
                if (services.log)
                    services.log(session, h.operation(), h.vaultName(), admitted, why);
                DataBlob refused;
                refused << kReplyTag << std::int32_t(admitted);
                refused.mvWriteCString(why);
                messages.mvSetDeadlineMs(requestMs);
                sendMessage(messages, refused, secs);
                return;
            }
        }
        messages.mvSetDeadlineMs(requestMs);
        sendMessage(messages, reply, secs);
    }
}

} // namespace vk
