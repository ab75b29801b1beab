#include "testsupport/testenv.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>

namespace hs::test {
namespace {
QString g_scratch;
std::atomic<int> g_counter {0};

void setEnv(const char *name, const QString &value) { ::setenv(name, QFile::encodeName(value).constData(), 1); }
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
    setEnv("XDG_RUNTIME_DIR", g_scratch + QStringLiteral("/run"));
    QDir().mkpath(g_scratch + QStringLiteral("/run"));
    QFile::setPermissions(g_scratch + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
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
