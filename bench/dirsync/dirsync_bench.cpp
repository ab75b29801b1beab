// Validates the logins of 10,000 directory users: the login object asks the
// archive server (in this process, on loopback) to resolve them, and the
// server lists the users of a private slapd filled from a generated LDIF.
// In the same run ldapsearch lists the same entries to /dev/null. The aim:
// within 3x of ldapsearch. Each round runs ldapsearch and the validation
// in turn.

#include "outside/vaultkeeper/vkclient.h"
#include "outside/vaultkeeper/vkdaemon.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/vaultkeeper/vkldap.h"
#include "outside/vaultkeeper/vkstate.h"
#include "testsupport/slapdserver.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include "bench/benchsupport.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>

namespace {

constexpr int kUsers = 10000;

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QByteArray generatedLdif()
{
    QByteArray ldif = "dn: ou=people,dc=example,dc=test\nobjectClass: organizationalUnit\nou: people\n\n";
    for (int i = 0; i < kUsers; ++i) {
        const QByteArray uid = "user" + QByteArray::number(i);
        ldif += "dn: uid=" + uid + ",ou=people,dc=example,dc=test\nobjectClass: inetOrgPerson\nuid: " + uid
            + "\ncn: User " + QByteArray::number(i) + "\nsn: Number" + "\nmail: " + uid + "@example.test\n\n";
    }
    return ldif;
}

// ldapsearch's arguments: bound as the manager, listing the user entries
// (`list`) or, for the idle start, reading the base entry alone with no
// attribute (the same program, connection and bind, no entries listed).
QStringList ldapsearchArgs(const hs::test::SlapdServer &ldap, bool list)
{
    QStringList args = {QStringLiteral("-x"), QStringLiteral("-LLL"),
                        QStringLiteral("-H"), ldap.uri(),
                        QStringLiteral("-D"), hs::test::SlapdServer::managerDn(),
                        QStringLiteral("-y"), ldap.passwordFile(),
                        QStringLiteral("-b"), hs::test::SlapdServer::suffix()};
    if (list)
        args << QStringLiteral("(&(uid=*)(!(objectClass=groupOfNames)))") << QStringLiteral("uid");
    else
        args << QStringLiteral("-s") << QStringLiteral("base") << QStringLiteral("(objectClass=*)")
             << QStringLiteral("1.1");
    return args;
}

// The directory, the archive server and a logged-in session, made once for
// the run.
struct World
{
    hs::test::SlapdServer ldap;
    QTemporaryDir serverDir;
    vk::Daemon daemon;
    ComPtr<IFVLogin> login;
    const QString vault = QStringLiteral("Bench");
    QString names;
    QString error;

    World()
    {
        if (!ldap.start(generatedLdif(), error))
            return;
        vk::setHashIterations(1000);
        vk::registerClientClasses();
        vk::ClientOptions::instance().useLocalSocket = false;
        vk::DaemonConfig config;
        config.dataDir = serverDir.path();
        config.port = 0;
        config.discovery = false;
        config.socketPath = QStringLiteral("-");
        config.logRequests = false;
        if (!daemon.start(config, &error)) {
            error = QStringLiteral("cannot start the archive server");
            return;
        }
        daemon.state().addVault(QStringLiteral("<local>\\Archives\\Bench"), {}, {});
        daemon.state().setSqlLogin(vault, QStringLiteral("bench_sa"), QStringLiteral("bench-pw"));
        daemon.state().setLogin(vault, QStringLiteral("Admin"), QStringLiteral("admin-pw"), 0);
        vk::DirectoryConfig c;
        c.uri = ldap.uri();
        c.base = hs::test::SlapdServer::suffix();
        c.bindDn = hs::test::SlapdServer::managerDn();
        c.password = hs::test::SlapdServer::password();
        c.loginAttribute = QStringLiteral("uid");
        c.nameAttribute = QStringLiteral("cn");
        c.groupClass = QStringLiteral("groupOfNames");
        daemon.state().setDirectory(vk::makeLdapDirectory(c, &error));
        // A session logged in to the vault, as the program's vault login is:
        // before a login the server takes only small requests.
        ComPtr<IUnknown> unknown;
        BStr sqlLogin, sqlPassword;
        if (FAILED(CoCreateInstance(kClsidFVLogin, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid()))
            || FAILED(OleRun(unknown.get())) || FAILED(unknown.as(login))
            || FAILED(login->LoginByName(QStringLiteral("127.0.0.1"), daemon.port(), vault, QStringLiteral("Admin"),
                                         QStringLiteral("admin-pw"), &sqlLogin, &sqlPassword))) {
            error = QStringLiteral("cannot log in to the vault");
            return;
        }
        error.clear();
        for (int i = 0; i < kUsers; ++i)
            names += QStringLiteral("user%1\n").arg(i);
    }
    ~World()
    {
        login = ComPtr<IFVLogin>();
        daemon.stop();
    }
};

World *g_world = nullptr;

World *world(benchmark::State &state)
{
    if (!g_world)
        g_world = new World;
    if (!g_world->error.isEmpty()) {
        state.SkipWithError(g_world->error.toStdString().c_str());
        return nullptr;
    }
    return g_world;
}

// ldapsearch's work alone: its start, connection and bind are taken off by
// timing the same program started the same way for the base entry alone
// (benchsupport::timeToolWork), as our login resolution runs in a server
// already connected.
void BM_Ldapsearch(benchmark::State &state)
{
    World *w = world(state);
    if (!w)
        return;
    benchsupport::runToolWork(state, QStringLiteral("ldapsearch"), {ldapsearchArgs(w->ldap, true), {}},
                              {ldapsearchArgs(w->ldap, false), {}});
}
BENCHMARK(BM_Ldapsearch)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ValidateDirectoryLogins(benchmark::State &state)
{
    World *w = world(state);
    if (!w)
        return;
    qsizetype resolvedCount = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BStr resolved;
        const HRESULT hr = w->login->ResolveLogins(w->vault, w->names, QStringLiteral("bench_sa"),
                                                   QStringLiteral("bench-pw"), &resolved);
        state.SetIterationTime(secondsSince(start));
        if (FAILED(hr)) {
            state.SkipWithError("the validation failed");
            return;
        }
        resolvedCount = resolved.toString().count(u'\n') + 1;
    }
    state.counters["users_resolved"] = double(resolvedCount);
}
BENCHMARK(BM_ValidateDirectoryLogins)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int code = benchsupport::runAlternating(argc, argv, {{"BM_Ldapsearch", "BM_ValidateDirectoryLogins", 3.0}});
    delete g_world;
    return code;
}
