// The archive server's request handling on the client-object channel after
// a login. Each input starts from the same server state, logs in (as the
// server's administrator or as a vault's user, by the first byte) and then
// sends up to eight requests, each an operation, a vault and argument
// bytes from the input. For every request: the reply is well formed (tag 0,
// a status word); a refused request leaves the state file's bytes as they
// were; and the state file, read anew by a second server, holds what the
// running server holds.

#include "fuzz/fuzz_support.h"

#include "outside/vaultkeeper/vkchannel.h"
#include "outside/vaultkeeper/vkfiles.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/vaultkeeper/vkwork.h"
#include "shared/infra/asheader.h"

#include "platform/hresult_codes.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QTemporaryDir>

#include <iterator>
#include <memory>

namespace {

// Drives the archive server's request handler by direct calls, with no network in between.
// LLVMFuzzerInitialize builds one World, sets up its state and keeps the resulting file bytes;
// LLVMFuzzerTestOneInput writes those bytes back and reloads them before each input, so state
// changes made by one input don't reach the next. Requests go through run, which checks the reply,
// while summary turns the running server and the reread one into texts that can be compared. These
// helpers reach the server through g_world, so none of them may be called before it is set.
const QString kVault = QStringLiteral("Plans");
const QString kAdmin = QStringLiteral("Keeper");
const QString kAdminPassword = QStringLiteral("keeper-pw");
const QString kUser = QStringLiteral("Admin");
const QString kUserPassword = QStringLiteral("vault-pw");

// Built once and shared by all inputs. The last three parts are pointers because they can only be
// made once the state is loaded, and services is given the other two, so it comes last.
struct World
{
    QTemporaryDir dir {QDir::tempPath() + QStringLiteral("/hs-fuzz-vksession-XXXXXX")};
    vk::ServerState state;
    std::unique_ptr<vk::WorkManager> work;
    std::unique_ptr<vk::DiskFileStore> files;
    std::unique_ptr<vk::Services> services;
    QByteArray seed; // the state file every input starts from
};

World *g_world = nullptr;

QString statePath() { return g_world->dir.path() + QStringLiteral("/state.json"); }

// A file that can't be opened gives an empty array, so it compares as empty instead of stopping
// the run here.
QByteArray stateBytes()
{
    QFile f(statePath());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a server holds, as far as the requests can change it, for the
// vaults named in the state file and the seed's vault.
QString summary(const vk::ServerState &s)
{
    // The names come from the file for both servers being compared, so a vault that only one of
    // them knows shows up in one text and not in the other. Starting with kVault keeps the seed's
    // vault in the comparison after a request has removed it from the file.
    QSet<QString> names {kVault};
    for (const QJsonValue &v : QJsonDocument::fromJson(stateBytes()).object().value(QLatin1String("vaults")).toArray())
        names.insert(v.toObject().value(QLatin1String("name")).toString());
    // A QSet has no fixed order; without the sort two equal servers could give different texts.
    QStringList sorted(names.begin(), names.end());
    sorted.sort();
    QString out =
        s.serverName() + u'|' + s.domain() + u'|' + s.defaultSqlLogin() + u'|' + s.remoteComputers().join(u',') + u'\n';
    // Keeps neighbouring fields apart: joined directly, "ab" and "c" would give the same text as
    // "a" and "bc".
    const QChar sep(0x1F);
    auto logins = [&out, sep](const std::vector<vk::Login> &list) {
        for (const vk::Login &l : list)
            out += QStringLiteral(" login") + sep + l.name + sep + QString::number(l.kind) + sep + l.hash + sep
                + QString::number(l.flags) + sep + l.fullName + sep + l.email + u'\n';
    };
    // An empty vault name stands for the server's own logins, where the setup also puts the
    // administrator.
    logins(s.logins(QString()));
    for (const QString &name : std::as_const(sorted)) {
        const auto v = s.vault(name);
        if (!v)
            continue;
        out += QStringLiteral("vault") + sep + v->name + sep + v->folder + sep + QString::number(v->format) + sep
            + v->sqlLogin + sep + QString::fromLatin1(v->sqlPasswordProtected.toBase64()) + sep
            + QString::number(int(v->locked)) + u'\n';
        for (auto it = v->values.cbegin(); it != v->values.cend(); ++it)
            out += QStringLiteral(" value") + sep + it.key() + sep + it.value() + u'\n';
        logins(v->logins);
    }
    return out;
}

// An input byte picks its entry by remainder: with 37 entries, byte 40 gives index 3,
// kOpGetSubKeys. Adding, removing or moving an entry therefore changes what existing corpus files
// do.
constexpr std::int32_t kOps[] = {
    vk::kOpGetLoginState,    vk::kOpGetCurrentUser,     vk::kOpGetLoginTexts,
    vk::kOpGetSubKeys,       vk::kOpGetVaultList,       vk::kOpGetOldVaultList,
    vk::kOpVaultExists,      vk::kOpGetValues,          vk::kOpSetValues,
    vk::kOpAddVault,         vk::kOpRemoveVault,        vk::kOpDeleteVault,
    vk::kOpGetServerName,    vk::kOpGetArchiveFolders,  vk::kOpGetLog,
    vk::kOpSetSqlLogin,      vk::kOpPrepareReplication, vk::kOpGetWorkIds,
    vk::kOpGetWorkStatus,    vk::kOpCancelWork,         vk::kOpGetWorkRequest,
    vk::kOpSendWorkAnswer,   vk::kOpGetVaultLoginData,  vk::kOpGetVaultLoginFlags,
    vk::kOpLoginByName,      vk::kOpGetLogins,          vk::kOpCreateLogin,
    vk::kOpCheckLogin,       vk::kOpGetVaultOptions,    vk::kOpLookupLogin,
    vk::kOpOpenVault,        vk::kOpGetArchiveFormat,   vk::kOpGetLoginType,
    vk::kOpResolveLogins,    vk::kOpSetRequest,         vk::kOpLogin,
    vk::kOpReplicationSaved,
};

// Runs one request; answers its status word after checking the reply.
HRESULT run(vk::Session &session, std::int32_t op, const QString &vault, const DataBlob &args)
{
    CHeader request;
    request.mvSetVaultRequest(op, vault);
    DataBlob in;
    if (args.usedLength() > 0)
        in.mvAppend(args.data(), args.usedLength());
    // The handler has to read the arguments from their first byte.
    in.setPosition(0);
    DataBlob reply;
    vk::handleRequest(*g_world->services, session, request, in, reply);
    reply.setPosition(0);
    // Four bytes of tag and four of status must be there before the reads below.
    HS_FUZZ_CHECK(reply.usedLength() >= 8);
    // Starts off different from the expected tag 0, so a read that stored nothing can't pass the
    // check.
    std::uint32_t tag = 1;
    std::int32_t hr = 0;
    reply >> tag >> hr;
    HS_FUZZ_CHECK(tag == vk::kReplyTag);
    return HRESULT(hr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Every input logs in and so pays for a password check; one iteration keeps that cheap. It is
    // set before setLogin stores the first password.
    vk::setHashIterations(1);
    g_world = new World;
    vk::ServerState &st = g_world->state;
    // The steps run left to right and stop at the first failure. The vault has to exist before its
    // login and SQL login are set.
    if (!st.load(g_world->dir.path(), nullptr)
        || FAILED(st.addVault(QString::fromUtf16(vk::kLocalKey) + QStringLiteral("\\Archives\\") + kVault,
                              {QStringLiteral("Description")}, {QStringLiteral("Drawings")}))
        || FAILED(st.setLogin(QString(), kAdmin, kAdminPassword, vk::kLoginFlagServerAdmin))
        || FAILED(st.setLogin(kVault, kUser, kUserPassword, 0))
        || FAILED(st.setSqlLogin(kVault, QStringLiteral("plans_sql"), QStringLiteral("sql-pw"))))
        std::abort();
    // Taken after the last setup change, so every restored file holds the vault and both logins
    // that the login step relies on.
    g_world->seed = stateBytes();
    g_world->work = std::make_unique<vk::WorkManager>(st);
    g_world->files = std::make_unique<vk::DiskFileStore>(st, g_world->dir.path());
    g_world->services.reset(new vk::Services {
        st, *g_world->work, *g_world->files, g_world->dir.path() + QStringLiteral("/server.vlg"), {}, {}, nullptr});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        // The inner block closes the file, which flushes it, before load reads it.
        QFile f(statePath());
        HS_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate)
                      && f.write(g_world->seed) == g_world->seed.size());
    }
    HS_FUZZ_CHECK(g_world->state.load(g_world->dir.path(), nullptr));

    hs::fuzz::Input in(data, size);
    vk::Session session;
    session.peerAddress = QStringLiteral("192.0.2.7");
    DataBlob login;
    // An odd first byte logs in as the administrator, an even one as the vault's user. Either
    // login must succeed, or the requests below would run without the rights they are meant to be
    // tried with.
    if (in.byte() & 1) {
        login.mvWriteBStr(kAdmin);
        login.mvWriteBStr(kAdminPassword);
        login.mvWriteBStr(QString());
        HS_FUZZ_CHECK(run(session, vk::kOpLogin, QString(), login) == S_OK && session.serverLoggedIn);
    } else {
        login.mvWriteBStr(QStringLiteral("localhost"));
        login << std::int32_t(3030);
        login.mvWriteBStr(kVault);
        login.mvWriteBStr(kUser);
        login.mvWriteBStr(kUserPassword);
        HS_FUZZ_CHECK(run(session, vk::kOpLoginByName, kVault, login) == S_OK && session.vaultLoggedIn);
    }

    // A request takes four bytes, for the operation, the vault and a length of up to 65535, and
    // then its arguments. The session is kept between requests, so a login operation among them
    // can affect the later ones.
    for (int i = 0; i < 8 && !in.empty(); ++i) {
        const std::int32_t op = kOps[in.byte() % std::size(kOps)];
        const std::uint8_t vaultChoice = in.byte();
        const std::size_t wanted = in.byte() | (std::size_t(in.byte()) << 8);
        std::size_t n = 0;
        // The input may hold fewer bytes than wanted, so only n is used from here on.
        const std::uint8_t *p = in.take(wanted, &n);
        // Remainder 0 gives the seed's vault, 1 no vault and 2 a name the seed doesn't hold; a
        // choice of 7 leaves 1, so no vault.
        const QString vault = vaultChoice % 3 == 0 ? kVault
            : vaultChoice % 3 == 1                 ? QString()
                                                   : QStringLiteral("Other");
        DataBlob args;
        if (n > 0)
            args.mvAppend(p, std::uint32_t(n));
        // Read anew for each request, because an earlier accepted one may have changed the file.
        const QByteArray before = stateBytes();
        const HRESULT hr = run(session, op, vault, args);
        if (FAILED(hr))
            HS_FUZZ_CHECK(stateBytes() == before);
        // A fresh object has nothing in memory from before, so a change the running server made
        // but didn't save shows up as a difference.
        vk::ServerState reread;
        HS_FUZZ_CHECK(reread.load(g_world->dir.path(), nullptr));
        HS_FUZZ_CHECK(summary(reread) == summary(g_world->state));
    }
    return 0;
}
