// The archive server's request handling on the client-object channel, as a
// client that has not logged in reaches it. The input picks an operation and
// a vault and supplies the argument bytes. Whatever it sends, the reply is
// well formed (tag 0, a status word) and nothing of the server's state
// changes: the state file keeps its bytes.

#include "fuzz/fuzz_support.h"

#include "outside/vaultkeeper/vkchannel.h"
#include "outside/vaultkeeper/vkfiles.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/vaultkeeper/vkwork.h"
#include "shared/infra/asheader.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <iterator>
#include <memory>

namespace {

// Sends one request per input to a server built once and shared by all runs, then compares the
// state file's bytes from before and after. Initialization must fill the world first, because each
// run dereferences it. Only the session, request and reply are new for each run, so a change to
// the shared state would carry over into later inputs.
struct World
{
    QTemporaryDir dir {QDir::tempPath() + QStringLiteral("/hs-fuzz-vkchannel-XXXXXX")};
    vk::ServerState state;
    std::unique_ptr<vk::WorkManager> work;
    std::unique_ptr<vk::DiskFileStore> files;
    std::unique_ptr<vk::Services> services;
};

// Null until LLVMFuzzerInitialize sets it; nothing deletes it afterwards, so the server lives as
// long as the process.
World *g_world = nullptr;

// A file that can't be opened reads as empty, so a request that creates a non-empty state file
// also shows up as a change.
QByteArray stateBytes()
{
    QFile f(g_world->dir.path() + QStringLiteral("/state.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The input selects by position, modulo the table's size: with 40 entries, byte 43 gives index 3,
// kOpGetSubKeys. Inserting or reordering entries changes which operation a stored input reaches.
constexpr std::int32_t kOps[] = {
    vk::kOpGetLoginState,  vk::kOpGetCurrentUser,     vk::kOpGetLoginTexts,
    vk::kOpGetSubKeys,     vk::kOpGetVaultList,       vk::kOpGetOldVaultList,
    vk::kOpVaultExists,    vk::kOpGetValues,          vk::kOpSetValues,
    vk::kOpAddVault,       vk::kOpRemoveVault,        vk::kOpDeleteVault,
    vk::kOpGetServerName,  vk::kOpGetArchiveFolders,  vk::kOpGetLog,
    vk::kOpSetSqlLogin,    vk::kOpPrepareReplication, vk::kOpStartUpgrade,
    vk::kOpGetWorkIds,     vk::kOpGetWorkStatus,      vk::kOpCancelWork,
    vk::kOpGetWorkRequest, vk::kOpSendWorkAnswer,     vk::kOpGetVaultLoginData,
    vk::kOpCallDbServer,   vk::kOpCheckRepair,        vk::kOpGetVaultLoginFlags,
    vk::kOpLoginWindows,   vk::kOpLoginByName,        vk::kOpGetLogins,
    vk::kOpCreateLogin,    vk::kOpCheckLogin,         vk::kOpGetVaultOptions,
    vk::kOpLookupLogin,    vk::kOpOpenVault,          vk::kOpGetArchiveFormat,
    vk::kOpGetLoginType,   vk::kOpResolveLogins,      vk::kOpSetRequest,
    vk::kOpLogin,
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    vk::setHashIterations(1);
    g_world = new World;
    if (!g_world->state.load(g_world->dir.path(), nullptr))
        std::abort();
    // The vault that requests name as "Plans", so that operations can also get past the lookup of
    // a vault.
    g_world->state.addVault(QString::fromUtf16(vk::kLocalKey) + QStringLiteral("\\Archives\\Plans"),
                            {QStringLiteral("Description")}, {QStringLiteral("Drawings")});
    g_world->work = std::make_unique<vk::WorkManager>(g_world->state);
    g_world->files = std::make_unique<vk::DiskFileStore>(g_world->state, g_world->dir.path());
    // Built last, since it dereferences the work manager and the file store.
    g_world->services.reset(new vk::Services {g_world->state,
                                              *g_world->work,
                                              *g_world->files,
                                              g_world->dir.path() + QStringLiteral("/server.vlg"),
                                              {},
                                              {},
                                              nullptr});
    return 0;
}

// Byte 0 picks the operation, byte 1 the vault, and the rest are arguments. An empty input still
// runs: both picks become 0, giving the first operation on "Plans" without arguments.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    const std::int32_t op = kOps[in.byte() % std::size(kOps)];
    const std::uint8_t vaultChoice = in.byte();
    std::size_t n = 0;
    const std::uint8_t *args = in.rest(&n);

    // The known name, no name, or the known name in other case; a choice of 5 leaves remainder 2
    // and gives "plans".
    const QString vault = vaultChoice % 3 == 0 ? QStringLiteral("Plans")
        : vaultChoice % 3 == 1                 ? QString()
                                               : QStringLiteral("plans");
    CHeader request;
    request.mvSetVaultRequest(op, vault);
    DataBlob argBlob;
    if (n > 0)
        argBlob.mvAppend(args, std::uint32_t(n));
    argBlob.setPosition(0);
    // A new session each time, so no login can carry over from an earlier input.
    vk::Session session;
    session.peerAddress = QStringLiteral("192.0.2.7");
    const QByteArray before = stateBytes();
    DataBlob reply;
    vk::handleRequest(*g_world->services, session, request, argBlob, reply);
    HS_FUZZ_CHECK(stateBytes() == before);
    // The table includes the login operations, so this also requires that none of them succeeds in
    // logging in to the server.
    HS_FUZZ_CHECK(!session.serverLoggedIn);
    reply.setPosition(0);
    // Two 32-bit words, tag and status, must be there before the tag is read.
    HS_FUZZ_CHECK(reply.usedLength() >= 8);
    // Starts at a value other than the expected tag, so a read that leaves it untouched fails the
    // check.
    std::uint32_t tag = 1;
    reply >> tag;
    HS_FUZZ_CHECK(tag == vk::kReplyTag);
    return 0;
}
