#include "testsupport/testenv.h"

#include "testsupport/exitguard.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include <stdlib.h>

namespace hs::test {
namespace {
QString g_scratch;
std::atomic<int> g_counter {0};

void setEnv(const char *name, const QString &value) { ::setenv(name, QFile::encodeName(value).constData(), 1); }

// The runtime folder (XDG_RUNTIME_DIR) holds the local sockets of the servers
// the tests start (the archive server's helmstead/vaultkeeper-PORT.sock), and
// a socket's path takes at most 107 bytes. Below the scratch folder, which
// lies in the build folder, a checkout at a deep path would pass that limit,
// so the runtime folder is a short owner-only folder of its own in /tmp,
// whatever the checkout's path. It is removed when the binary ends, however
// it ends (the exit guard's watcher).
QString shortRuntimeDir()
{
    static hs::test::ExitGuard guard;
    QByteArray tmpl = "/tmp/hs-run-XXXXXX";
    if (!::mkdtemp(tmpl.data())) {
        // No /tmp to write: the temporary folder the binary was given.
        tmpl = QFile::encodeName(QDir::tempPath()) + "/hs-run-XXXXXX";
        if (!::mkdtemp(tmpl.data())) {
            const QString fallback = g_scratch + QStringLiteral("/run");
            QDir().mkpath(fallback);
            QFile::setPermissions(fallback, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            return fallback;
        }
    }
    const QString dir = QFile::decodeName(tmpl);
    guard.arm(dir);
    return dir;
}
} // namespace

void isolateEnvironment()
{
    QString base = QString::fromLocal8Bit(qgetenv("HS_TEST_TMP"));
    if (base.isEmpty())
        base = QDir::tempPath() + QStringLiteral("/hs-tests");
    QDir().mkpath(base);
    static std::unique_ptr<QTemporaryDir> dir;
    dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/run-XXXXXX"));
    g_scratch = dir->path();
    const QString home = g_scratch + QStringLiteral("/home");
    const QString tmp = g_scratch + QStringLiteral("/tmp");
    const QStringList dirs {home, tmp, g_scratch + QStringLiteral("/registry/user"),
                            g_scratch + QStringLiteral("/registry/machine")};
    for (const QString &d : dirs)
        QDir().mkpath(d);
    setEnv("HOME", home);
    setEnv("TMPDIR", tmp);
    setEnv("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    setEnv("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    setEnv("XDG_CACHE_HOME", home + QStringLiteral("/.cache"));
    setEnv("XDG_RUNTIME_DIR", shortRuntimeDir());
    setEnv("HS_REGISTRY_USER_DIR", g_scratch + QStringLiteral("/registry/user"));
    setEnv("HS_REGISTRY_MACHINE_DIR", g_scratch + QStringLiteral("/registry/machine"));
}

QString scratchDir() { return g_scratch; }

QString freshDir(const QString &hint)
{
    QString name = hint;
    if (name.isEmpty()) {
        const ::testing::TestInfo *info = ::testing::UnitTest::GetInstance()->current_test_info();
        name = info
            ? QString::fromLatin1(info->test_suite_name()) + QLatin1Char('.') + QString::fromLatin1(info->name())
            : QStringLiteral("dir");
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
    }
    const QString path = g_scratch + QStringLiteral("/t/") + name + QLatin1Char('-') + QString::number(++g_counter);
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

Hives useFreshHives()
{
    const QString base = freshDir();
    const Hives hives {base + QStringLiteral("/user"), base + QStringLiteral("/machine")};
    QDir().mkpath(hives.user);
    QDir().mkpath(hives.machine);
    setEnv("HS_REGISTRY_USER_DIR", hives.user);
    setEnv("HS_REGISTRY_MACHINE_DIR", hives.machine);
    return hives;
}

FreshHivesScope::FreshHivesScope()
    : m_oldUser(qgetenv("HS_REGISTRY_USER_DIR"))
    , m_oldMachine(qgetenv("HS_REGISTRY_MACHINE_DIR"))
    , m_hives(useFreshHives())
{}

FreshHivesScope::~FreshHivesScope()
{
    qputenv("HS_REGISTRY_USER_DIR", m_oldUser);
    qputenv("HS_REGISTRY_MACHINE_DIR", m_oldMachine);
}

} // namespace hs::test
