// Add-in packages and the probe: what a package holds comes back only when
// every check passes, its files land only in the folder asked for, and a
// library that crashes while it is probed fails without harming the caller.

#include "outside/vaultclient/addinkit.h"
#include "outside/vaultclient/addinmanager.h"
#include "outside/vaultclient/package.h"

#include "platform/hresult_codes.h"
#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <functional>

#include <gtest/gtest.h>

using namespace vonk;

namespace {

// The probe program, the test add-ins and the libraries that are no add-ins are found under this
// build folder.
const QString kBuild = QStringLiteral(HS_BUILD_DIR);

// The class id is new on each call, so two sample packages differ in their bytes and digest; a
// test that compares has to keep the one it wrote. Tests below rely on version 3 and on the order
// of the two files.
Package samplePackage()
{
    Package p;
    p.manifest.name = QStringLiteral("Sample");
    p.manifest.version = 3;
    p.manifest.classId = Guid::create();
    p.manifest.kinds = kKindTasks;
    // The literal is split after \x7f because a hex escape takes in the hex digits that follow it:
    // joined with "ELF" it would be read as \x7fE.
    p.files.append({QStringLiteral("libsample.so"), kFileAddIn64,
                    QByteArray("\x7f"
                               "ELF library bytes")});
    p.files.append({QStringLiteral("readme.txt"), 0, QByteArray("hello")});
    return p;
}

// Recomputes the package digest after a test changed bytes before it.
void reseal(QByteArray &bytes)
{
    // The digest is the last 32 bytes. It is cut off first so that the hash covers just what
    // stands before it; sha256Hex gives 64 hex digits, which fromHex turns back into 32 raw bytes.
    bytes.chop(32);
    bytes.append(QByteArray::fromHex(sha256Hex(bytes)));
}

// A test that probes, directly or through AddInManager::AddFromFiles, needs this fixture, because
// probing runs the helper program set here.
class ProbeTest : public ::testing::Test
{
protected:
    void SetUp() override { setProbeProgram(kBuild + QStringLiteral("/bin/vonkprobe")); }
};

} // namespace

TEST(Package, RoundTripsAndRefusesEveryDamage)
{
    const Package original = samplePackage();
    const QByteArray bytes = writePackage(original);
    ASSERT_FALSE(bytes.isEmpty());
    Package read;
    ASSERT_TRUE(readPackage(bytes, &read));
    EXPECT_EQ(read.manifest.name, QStringLiteral("Sample"));
    EXPECT_EQ(read.manifest.classId, original.manifest.classId);
    ASSERT_EQ(read.files.size(), 2);
    EXPECT_EQ(read.files[0].flags, kFileAddIn64);
    EXPECT_EQ(read.files[1].data, QByteArray("hello"));

    struct Case
    {
        const char *name;
        std::function<void(QByteArray &)> damage;
    };
    // A damage without a reseal can be caught by the closing digest. The resealed ones carry a
    // digest that matches, so their refusal has to come from the reader's other checks.
    const Case cases[] = {
        {"flipped content byte", [](QByteArray &b) { b[b.size() - 40] = char(b[b.size() - 40] ^ 1); }},
        {"flipped content, resealed",
         [](QByteArray &b) {
             // Index size - 40 lies 8 bytes ahead of the 32-byte digest, so the flip hits content
             // and leaves the digest bytes alone.
             b[b.size() - 40] = char(b[b.size() - 40] ^ 1);
             reseal(b);
         }},
        {"truncated", [](QByteArray &b) { b.chop(10); }},
        {"huge file count, resealed",
         [](QByteArray &b) {
             // The little-endian number at offset 8 is the length of the block that starts at
             // offset 12, and the file count follows that block. Setting the count's top byte
             // turns 2 into 0x7f000002, about 2.1 billion files.
             const qsizetype at = 12 + qsizetype(qFromLittleEndian<std::uint32_t>(b.constData() + 8));
             b[at + 3] = char(0x7f);
             reseal(b);
         }},
        {"wrong magic", [](QByteArray &b) { b[0] = 'X'; }},
        {"trailing bytes, resealed",
         [](QByteArray &b) {
             // The two bytes go in ahead of the digest, so that reseal still cuts off the old
             // digest and then hashes them too.
             b.insert(b.size() - 32, QByteArray("xx"));
             reseal(b);
         }},
    };
    for (const Case &c : cases) {
        QByteArray damaged = bytes;
        c.damage(damaged);
        Package out;
        // The marker shows that a refused read leaves the caller's package as it was.
        out.manifest.name = QStringLiteral("untouched");
        QString error;
        EXPECT_FALSE(readPackage(damaged, &out, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_EQ(out.manifest.name, QStringLiteral("untouched")) << c.name;
    }
}

TEST(Package, ExtractFilesWritesOnlyBaseNames)
{
    Package p = samplePackage();
    p.files.append({QStringLiteral("../evil"), 0, QByteArray("x")});
    EXPECT_TRUE(writePackage(p).isEmpty()) << "the writer refuses a path";

    // A package made elsewhere with a path as a file name is refused whole.
    p.files.last().name = QStringLiteral("zzXevil");
    QByteArray bytes = writePackage(p);
    ASSERT_FALSE(bytes.isEmpty());
    // "zzXevil" is as long as "../evil", so overwriting its first three bytes keeps the stored
    // name length right and the name is the one thing wrong with the package.
    const qsizetype at = bytes.indexOf("zzXevil");
    ASSERT_GT(at, 0);
    bytes[at] = '.';
    bytes[at + 1] = '.';
    bytes[at + 2] = '/';
    reseal(bytes);
    const QString root = hs::test::freshDir(QStringLiteral("extract"));
    // Seen from this folder, "../evil" would land directly in root, where the test looks for it
    // afterwards.
    const QString folder = root + QStringLiteral("/into");
    QString error;
    EXPECT_EQ(extractFiles(bytes, folder, nullptr, &error), E_INVALIDARG);
    EXPECT_TRUE(error.contains(QStringLiteral("../evil")));
    EXPECT_FALSE(QFile::exists(root + QStringLiteral("/evil")));
    // libsample.so stands ahead of the bad name in the package, so its absence shows that the
    // names are checked before the first file is written.
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/libsample.so"))) << "nothing of a refused package is written";

    QStringList written;
    ASSERT_EQ(extractFiles(writePackage(samplePackage()), folder, &written), S_OK);
    EXPECT_EQ(written,
              (QStringList {folder + QStringLiteral("/libsample.so"), folder + QStringLiteral("/readme.txt")}));
}

TEST(Package, OnlyAPackageWithTheRecordedDigestIsUnpacked)
{
    const QByteArray bytes = writePackage(samplePackage());
    const QString cache = hs::test::freshDir(QStringLiteral("cache"));
    QString library, error;
    // Sixty-four letters "a" have the form of a SHA-256 digest in hex but are not the digest of
    // this package.
    EXPECT_EQ(unpackVerified(bytes, QByteArray(64, 'a'), cache, 7, &library, &error), E_VONK_INVALID_FILE);
    EXPECT_TRUE(library.isEmpty());
    EXPECT_FALSE(QDir(cache + QStringLiteral("/7")).exists());
    // An empty recorded digest is a mismatch too, not leave to skip the check.
    EXPECT_EQ(unpackVerified(bytes, QByteArray(), cache, 7, &library), E_VONK_INVALID_FILE);

    // Upper-case hex digits match as well. The library lands under the add-in id and then the
    // package version, here 7 and 3.
    ASSERT_EQ(unpackVerified(bytes, sha256Hex(bytes).toUpper(), cache, 7, &library), S_OK);
    EXPECT_EQ(library, cache + QStringLiteral("/7/3/libsample.so"));
    // Masking with the two read bits and comparing with no permissions shows that neither the
    // group nor others can read the folder.
    EXPECT_EQ(QFile::permissions(cache + QStringLiteral("/7/3")) & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());
}

TEST_F(ProbeTest, AnAddInDescribesItselfAndABrokenOneFailsWithoutHarm)
{
    AddInProbeInfo info;
    QString error;
    ASSERT_TRUE(probeLibrary(kBuild + QStringLiteral("/testaddins/libSampleTaskAddIn.so"), &info, &error))
        << error.toStdString();
    EXPECT_EQ(info.name, QStringLiteral("Sample Task Add-in"));
    EXPECT_EQ(info.version, 3);
    ASSERT_EQ(info.classIds.size(), 1);
    EXPECT_EQ(info.kinds, kKindTasks);

    // The library's manifest has no company and no commands. They come from the add-in's GetInfo,
    // so these checks show that the probe also created the add-in and called it.
    EXPECT_EQ(info.company, QStringLiteral("Helmstead"));
    ASSERT_EQ(info.commands.size(), 1);
    EXPECT_EQ(info.commands[0].id, 1);
    EXPECT_EQ(info.commands[0].menuText, QStringLiteral("Run sample"));

    // Libraries that fail while they are loaded, whatever they print or the
    // status they end with, libraries that are no add-in, and a manifest that
    // claims more class ids than the library holds.
    struct Case
    {
        const char *library;
        HRESULT code;
        const char *text;
    };
    // The code tells the kinds of failure apart: E_FAIL when loading ended the helper,
    // E_VONK_INVALID_FILE for a false manifest, and E_VONK_NOT_A_COM_DLL for a file that is no
    // add-in.
    const Case cases[] = {
        {"/testaddins/libCrashingAddIn.so", E_FAIL, "failed while it was loaded"},
        {"/testaddins/libExitingAddIn.so", E_FAIL, "failed while it was loaded"},
        {"/testaddins/libExitThreeAddIn.so", E_FAIL, "failed while it was loaded"},
        {"/testaddins/libChattyAddIn.so", E_FAIL, "failed while it was loaded"},
        {"/testaddins/libLyingAddIn.so", E_VONK_INVALID_FILE, "claims 64 class ids"},
        {"/bin/libplatform.so", E_VONK_NOT_A_COM_DLL, "not an add-in"},
        {"/bin/vonkprobe", E_VONK_NOT_A_COM_DLL, "not an add-in"},
    };
    for (const Case &c : cases) {
        HRESULT code = S_OK;
        // Cleared because the successful probe above left a name in it, which would fail the check
        // that a failed probe fills in nothing.
        info = AddInProbeInfo();
        EXPECT_FALSE(probeLibrary(kBuild + QLatin1String(c.library), &info, &error, &code)) << c.library;
        EXPECT_EQ(code, c.code) << c.library;
        EXPECT_TRUE(error.contains(QLatin1String(c.text))) << c.library << ": " << error.toStdString();
        EXPECT_TRUE(info.name.isEmpty()) << c.library;
    }

    AddInManager manager;
    QByteArray package;
    const QString folder = hs::test::freshDir(QStringLiteral("addfrom"));
    QFile readme(folder + QStringLiteral("/readme.txt"));
    ASSERT_TRUE(readme.open(QIODevice::WriteOnly));
    readme.write("notes");
    readme.close();
    EXPECT_EQ(manager.AddFromFiles({kBuild + QStringLiteral("/testaddins/libCrashingAddIn.so"), readme.fileName()},
                                   &package, &info, &error),
              E_INVALIDARG);
    // One library that fails its probe is enough to refuse the package, even beside a good file.
    EXPECT_TRUE(package.isEmpty());
    // A library whose manifest lies refuses the whole package.
    ASSERT_EQ(manager.AddFromFiles({kBuild + QStringLiteral("/testaddins/libSampleTaskAddIn.so"),
                                    kBuild + QStringLiteral("/testaddins/libLyingAddIn.so")},
                                   &package, &info, &error),
              E_INVALIDARG);

    ASSERT_EQ(manager.AddFromFiles({kBuild + QStringLiteral("/testaddins/libSampleTaskAddIn.so"), readme.fileName()},
                                   &package, &info, &error),
              S_OK)
        << error.toStdString();
    PackageManifest manifest;
    ASSERT_EQ(manager.GetAddInInfo(package, &manifest), S_OK);
    EXPECT_EQ(manifest.name, QStringLiteral("Sample Task Add-in"));
    // The package takes over what the probe found, its class id and commands included, so
    // GetAddInInfo can answer from the package bytes.
    EXPECT_EQ(manifest.classId, info.classIds.first());
    EXPECT_EQ(manifest.commands, info.commands);
    QList<QPair<QString, std::uint32_t>> files;
    ASSERT_EQ(manager.GetPackageInfo(package, &files), S_OK);
    // The files keep the order in which they were given and lose their folders; the library is
    // flagged as an add-in, the text file has no flags.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].second, kFileAddIn64);
    EXPECT_EQ(files[1], qMakePair(QStringLiteral("readme.txt"), std::uint32_t(0)));
}
