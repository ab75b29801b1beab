// Validates the logins of 10,000 directory users: the login object asks the
// archive server (in this process, on loopback) to resolve them, and the
// server lists the users of a private slapd filled from a generated LDIF.
// In the same run ldapsearch lists the same entries to /dev/null. The aim:
// within 3x of ldapsearch. The ratio is a counter.

#include "outside/vaultkeeper/vkclient.h"
#include "outside/vaultkeeper/vkdaemon.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/vaultkeeper/vkldap.h"
#include "outside/vaultkeeper/vkstate.h"
#include "testsupport/slapdserver.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QProcess>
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

double ldapsearchList(const hs::test::SlapdServer &ldap)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    p.start(QStringLiteral("/usr/bin/ldapsearch"),
            {QStringLiteral("-x"), QStringLiteral("-LLL"), QStringLiteral("-H"), ldap.uri(), QStringLiteral("-D"),
             hs::test::SlapdServer::managerDn(), QStringLiteral("-y"), ldap.passwordFile(), QStringLiteral("-b"),
             hs::test::SlapdServer::suffix(), QStringLiteral("(&(uid=*)(!(objectClass=groupOfNames)))"),
             QStringLiteral("uid")});
    if (!p.waitForFinished(600000) || p.exitCode() != 0)
        return -1;
    return secondsSince(start);
}

void BM_ValidateDirectoryLogins(benchmark::State &state)
{
    hs::test::SlapdServer ldap;
    QString error;
    if (!ldap.start(generatedLdif(), error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    QTemporaryDir serverDir;
    vk::setHashIterations(1000);
    vk::registerClientClasses();
    vk::ClientOptions::instance().useLocalSocket = false;
    vk::DaemonConfig config;
    config.dataDir = serverDir.path();
    config.port = 0;
    config.discovery = false;
    config.socketPath = QStringLiteral("-");
    config.logRequests = false;
    vk::Daemon daemon;
    if (!daemon.start(config, &error)) {
        state.SkipWithError("cannot start the archive server");
        return;
    }
    const QString vault = QStringLiteral("Bench");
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
    ComPtr<IFVLogin> login;
    BStr sqlLogin, sqlPassword;
    if (FAILED(CoCreateInstance(kClsidFVLogin, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid()))
        || FAILED(OleRun(unknown.get())) || FAILED(unknown.as(login))
        || FAILED(login->LoginByName(QStringLiteral("127.0.0.1"), daemon.port(), vault, QStringLiteral("Admin"),
                                     QStringLiteral("admin-pw"), &sqlLogin, &sqlPassword))) {
        state.SkipWithError("cannot log in to the vault");
        return;
    }
    QString names;
    for (int i = 0; i < kUsers; ++i)
        names += QStringLiteral("user%1\n").arg(i);

    double validateSeconds = 0;
    qsizetype resolvedCount = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        BStr resolved;
        const HRESULT hr =
            login->ResolveLogins(vault, names, QStringLiteral("bench_sa"), QStringLiteral("bench-pw"), &resolved);
        validateSeconds += secondsSince(start);
        if (FAILED(hr)) {
            state.SkipWithError("the validation failed");
            return;
        }
        resolvedCount = resolved.toString().count(u'\n') + 1;
    }
    const double perRun = validateSeconds / double(state.iterations());
    state.counters["users_resolved"] = double(resolvedCount);
    state.counters["validate_s"] = perRun;
    const double tool = ldapsearchList(ldap);
    state.counters["ldapsearch_s"] = tool;
    if (tool > 0)
        state.counters["validate_over_ldapsearch"] = perRun / tool;
    daemon.stop();
}

BENCHMARK(BM_ValidateDirectoryLogins)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
