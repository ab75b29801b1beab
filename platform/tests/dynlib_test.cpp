/*
 * Checks that DynLib finds a Linux library under its Windows-style name, resolves functions from
 * it and explains failures through errorString().
 */
#include "platform/dynlib.h"

#include "testsupport/testenv.h"

#include <QFile>

#include <gtest/gtest.h>

using hs::DynLib;

namespace {

const QString kBin = QStringLiteral(HS_BIN_DIR);

} // namespace

TEST(DynLib, DllNameFindsSoFileRegardlessOfCase)
{
    // Three spellings, with different case and suffix, must all end at the one file Sample.so.
    // Each round uses a new DynLib, so no earlier load can help.
    for (const QString &name :
         {QStringLiteral("Sample.dll"), QStringLiteral("sample.DLL"), QStringLiteral("SAMPLE.so")}) {
        DynLib lib;
        ASSERT_TRUE(lib.load(kBin + QLatin1Char('/') + name)) << qPrintable(lib.errorString());
        EXPECT_TRUE(lib.filePath().endsWith(QLatin1String("/Sample.so")));
        auto fn = lib.resolveAs<int (*)(int)>("hsSampleAnswer");
        ASSERT_NE(fn, nullptr);
        EXPECT_EQ(fn(20), 41);
    }
}

TEST(DynLib, BackslashFolderAndUnload)
{
    DynLib lib;
    QString path = kBin + QStringLiteral("/Sample.dll");
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    ASSERT_TRUE(lib.load(path)) << qPrintable(lib.errorString());
    lib.unload();
    EXPECT_FALSE(lib.isLoaded());
    // After unloading, a lookup must fail with an error text and not return an old address.
    EXPECT_EQ(lib.resolve("hsSampleAnswer"), nullptr);
    EXPECT_FALSE(lib.errorString().isEmpty());
}

TEST(DynLib, MissingLibraryAndSymbolGiveErrors)
{
    DynLib lib;
    EXPECT_FALSE(lib.load(kBin + QStringLiteral("/NoSuchLibrary.dll")));
    EXPECT_TRUE(lib.errorString().contains(QLatin1String("NoSuchLibrary.dll")));
    EXPECT_FALSE(lib.isLoaded());

    // The same object loads a library after a failed attempt, so a failure must not leave it
    // unusable.
    ASSERT_TRUE(lib.load(kBin + QStringLiteral("/Sample.dll")));
    EXPECT_EQ(lib.resolve("noSuchFunction"), nullptr);
    EXPECT_TRUE(lib.errorString().contains(QLatin1String("noSuchFunction")));
}

TEST(DynLib, FileThatIsNotALibraryIsRefused)
{
    const QString dir = hs::test::freshDir();
    QFile f(dir + QStringLiteral("/Broken.so"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not an ELF file");
    f.close();
    DynLib lib;
    // The lookup turns broken.dll into Broken.so, so the file is found and the refusal comes from
    // loading it. The message checked below tells this case apart from a missing file.
    EXPECT_FALSE(lib.load(dir + QStringLiteral("/broken.dll")));
    EXPECT_TRUE(lib.errorString().contains(QLatin1String("could not be loaded")));
}
