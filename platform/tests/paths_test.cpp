/*
 * Tests separator handling, folder lookup, temporary files and the scope guard. The separator
 * cases are tables of input and expected output, while the temporary file and guard cases rely on
 * inner blocks whose end triggers the destructor under test.
 */
#include "platform/paths.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

TEST(Paths, TrailingSeparatorRule)
{
    struct Row
    {
        const char *in;
        char sep;
        const char *out;
    };
    // Several trailing separators collapse into one, and one of the other kind is replaced by the
    // kind asked for. An empty path stays empty; adding a slash would turn it into the root.
    const Row with[] = {
        {"C:\\Vault", '\\', "C:\\Vault\\"},
        {"C:\\Vault\\", '\\', "C:\\Vault\\"},
        {"C:\\Vault\\\\", '\\', "C:\\Vault\\"},
        {"/tmp/a", '/', "/tmp/a/"},
        {"/tmp/a/", '/', "/tmp/a/"},
        {"/tmp/a\\", '/', "/tmp/a/"},
        {"/", '/', "/"},
        {"", '/', ""},
    };
    for (const Row &r : with)
        EXPECT_EQ(hs::withTrailingSeparator(QString::fromLatin1(r.in), QLatin1Char(r.sep)), QString::fromLatin1(r.out))
            << r.in;

    // The root keeps its slash, since stripping it would leave an empty path.
    const std::pair<const char *, const char *> without[] = {
        {"C:\\Vault\\", "C:\\Vault"}, {"/tmp/a//", "/tmp/a"}, {"/tmp/a", "/tmp/a"}, {"/", "/"}, {"", ""}};
    for (const auto &[in, out] : without)
        EXPECT_EQ(hs::withoutTrailingSeparator(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(Paths, FoldersComeFromTheEnvironment)
{
    EXPECT_EQ(hs::userDataFolder(), hs::withoutTrailingSeparator(qEnvironmentVariable("XDG_DATA_HOME")));
    EXPECT_EQ(hs::tempFolder(), hs::withoutTrailingSeparator(qEnvironmentVariable("TMPDIR")));
    // The program folder is the one that holds the running test binary, so this depends on the
    // binary's name.
    EXPECT_TRUE(QFileInfo(hs::programFolder() + QStringLiteral("/platform_tests")).isFile());
}

TEST(Paths, TempFileIsPrivateAndRemovedAtScopeEnd)
{
    // Declared outside the block so the path is still known after the TempFile is destroyed.
    QString path;
    {
        hs::TempFile tf(QStringLiteral("probe"), QStringLiteral(".tmp"));
        ASSERT_TRUE(tf.isValid()) << qPrintable(tf.errorString());
        path = tf.path();
        EXPECT_TRUE(path.startsWith(hs::tempFolder() + QStringLiteral("/probe")));
        EXPECT_TRUE(path.endsWith(QLatin1String(".tmp")));
        struct stat st
        {
        };
        ASSERT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
        // The mask removes the file type bits that st_mode also carries, leaving the permissions.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_GE(tf.fd(), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(path));

    hs::TempFile kept;
    // After release() the destructor no longer removes the file, so the test has to do it.
    const QString keptPath = kept.release();
    EXPECT_TRUE(QFileInfo::exists(keptPath));
    QFile::remove(keptPath);

    // Failure to create the file is reported through isValid() and errorString(), so a caller must
    // ask before using the object.
    hs::TempFile bad(QStringLiteral("x"), QString(), QStringLiteral("/no/such/folder"));
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(bad.errorString().isEmpty());
}

TEST(Paths, ScopeGuardRunsUnlessDismissed)
{
    int runs = 0;
    {
        hs::ScopeGuard g([&runs] { ++runs; });
    }
    {
        hs::ScopeGuard g([&runs] { ++runs; });
        g.dismiss();
    }
    // Only the first guard has run; the dismissed one added nothing.
    EXPECT_EQ(runs, 1);
}
