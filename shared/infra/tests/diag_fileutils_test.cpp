#include "shared/infra/fileutils.h"

#include "platform/hresult_codes.h"
#include "platform/paths.h"
#include "shared/infra/archive.h"
#include "shared/infra/asfilehandler.h"
#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

void touch(const QString &path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

// Collects names in the order the search gives them. The position lives inside dir, so one object
// can run one search at a time, and a first call that finds nothing leaves the list empty.
QStringList findAll(Directory &dir, const QString &pattern)
{
    QStringList out;
    QString name;
    for (bool ok = dir.mbFindFirstFile(name, pattern); ok; ok = dir.mbFindNextFile(name))
        out << name;
    return out;
}

TEST(Directory, ExactExtensionAndNoFolders)
{
    const QString folder = hs::test::freshDir();
    touch(folder + QStringLiteral("/a.lan"));
    touch(folder + QStringLiteral("/b.lanx"));
    touch(folder + QStringLiteral("/data.lin"));
    QDir(folder).mkdir(QStringLiteral("c.lan"));
    Directory dir(folder);
    // The extension must match in full, so b.lanx is left out, and so is the folder c.lan although
    // its name fits.
    EXPECT_EQ(findAll(dir, QStringLiteral("*.lan")), QStringList {QStringLiteral("a.lan")});
    EXPECT_EQ(findAll(dir, QStringLiteral("*.*")),
              QStringList({QStringLiteral("a.lan"), QStringLiteral("b.lanx"), QStringLiteral("data.lin")}));
    // A pattern whose extension contains a wildcard sets no wanted extension. This holds for "*.*"
    // and for "data.l?n" below, and it also clears what "*.lan" may have set.
    EXPECT_TRUE(dir.wantedExtension().isEmpty());
    EXPECT_EQ(findAll(dir, QStringLiteral("data.l?n")), QStringList {QStringLiteral("data.lin")});
    EXPECT_TRUE(dir.wantedExtension().isEmpty());
    // Without a folder there is nothing to search, and the first call just returns false.
    Directory none;
    QString name;
    EXPECT_FALSE(none.mbFindFirstFile(name, QStringLiteral("*.lan")));
}

// The archive form is a 4-byte length with the low byte first, then the bytes. An empty blob is
// four zero bytes, and "xyz" is 03000000 followed by 78797a.
TEST(CFileArchiver, ArchiveAndFiles)
{
    QByteArray bytes;
    hs::ArchiveWriter w(&bytes);
    CFileArchiver().store(w);
    CFileArchiver(QByteArray("xyz")).store(w);
    EXPECT_EQ(bytes.toHex(),
              QByteArray("00000000"
                         "03000000"
                         "78797a"));
    hs::ArchiveReader r(bytes);
    // Starting with "old" shows that loading an empty blob replaces earlier content. Both objects
    // read from the same reader, so the loads must follow the order of the stores.
    CFileArchiver a(QByteArray("old")), b;
    ASSERT_TRUE(a.load(r));
    ASSERT_TRUE(b.load(r));
    EXPECT_TRUE(a.bytes().isEmpty());
    EXPECT_EQ(b.bytes(), QByteArray("xyz"));
    // A cut blob leaves the object as it was.
    hs::ArchiveReader cut(QByteArray::fromHex("0500000061"));
    // The input announces 5 bytes but holds one.
    EXPECT_FALSE(b.load(cut));
    EXPECT_EQ(b.bytes(), QByteArray("xyz"));

    const QString path = hs::test::freshDir() + QStringLiteral("/blob.bin");
    ASSERT_TRUE(b.mbSaveToFile(path));
    CFileArchiver c;
    ASSERT_TRUE(c.mbLoadFromFile(path));
    EXPECT_EQ(c.bytes(), QByteArray("xyz"));
    EXPECT_FALSE(c.mbLoadFromFile(path + QStringLiteral(".missing")));
    // The folder part is cut at the backslash, whatever separator the platform itself uses.
    EXPECT_EQ(CFileArchiver::vaultFileName(QStringLiteral("C:\\Cards\\Std.crd")), QStringLiteral("Std.crd"));
}

// A catalog that knows every file under id 7.
class Catalog : public ASSysFileCatalog
{
public:
    HRESULT mhGetFiles(std::int32_t, QList<ASSysFileRecord> &, bool, bool, const QString &) override { return S_OK; }
    // Fills in the ids in place and notes the names it was asked for. Id 0 plays the file the
    // catalog does not know.
    HRESULT mhGetIDFromNameAndType(QList<ASSysFileRecord> &files) override
    {
        for (ASSysFileRecord &r : files) {
            names << r.name;
            r.id = known ? 7 : 0;
        }
        return S_OK;
    }
    HRESULT mhAddFiles(QList<ASSysFileRecord> &, bool) override { return E_FAIL; }
    HRESULT mhRemoveFiles(const QList<std::int32_t> &) override { return S_OK; }
    bool known = true;
    QStringList names;
};

// A failed download must return false, keep the blob's old bytes and leave nothing behind in the
// temporary folder.
TEST(CFileArchiver, FailedVaultLoadLeavesNoTemporaryFile)
{
    Catalog catalog;
    // Nothing listens on this port: the download fails.
    ASFileHandler handler(&catalog, QStringLiteral("vault"), QStringLiteral("127.0.0.1"), 1);
    CFileArchiver blob(QByteArray("keep"));
    EXPECT_FALSE(blob.mbLoadFromVault(handler, QStringLiteral("x\\StdVal.crd"), 3));
    // The caller gave a folder as well, but the catalog is asked for the bare file name.
    EXPECT_EQ(catalog.names, QStringList {QStringLiteral("StdVal.crd")});
    EXPECT_EQ(blob.bytes(), QByteArray("keep"));
    EXPECT_TRUE(QDir(hs::tempFolder()).entryList({QStringLiteral("Tarnwick Zef*")}, QDir::Files).isEmpty());
    // The lookup still returns S_OK but now gives id 0, and the load has to fail for that too.
    catalog.known = false;
    EXPECT_FALSE(blob.mbLoadFromVault(handler, QStringLiteral("StdVal.crd"), 3));
}

TEST(StrList, SortedInsertsPrefixAndCut)
{
    StrList list;
    for (const char *s : {"b", "A", "c"})
        list.list() << QString::fromLatin1(s);
    list.mvSort(true);
    EXPECT_EQ(list.list(), QStringList({QStringLiteral("A"), QStringLiteral("b"), QStringLiteral("c")}));
    list.mvSort(false);
    EXPECT_EQ(list.list(), QStringList({QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("A")}));
    list.mvSort(true);
    EXPECT_EQ(list.miSortedInsert(QStringLiteral("B"), true, true), 1) << "the existing text is kept";
    EXPECT_EQ(list.list().size(), 3);
    // Without the flags a second text is put in, and the list becomes A, B, b, c.
    EXPECT_EQ(list.miSortedInsert(QStringLiteral("B")), 1) << "before the first that sorts at or after it";
    EXPECT_EQ(list.miFind(QStringLiteral("b"), false), 2);
    // The search ignores case and starts after the given index: "B" itself stands at 1, yet the
    // answer is the "b" at 2.
    EXPECT_EQ(list.miFind(QStringLiteral("B"), true, 1), 2);

    QStringList cards {QStringLiteral("Card1"), QStringLiteral("card2")};
    // This StrList works on the caller's own list, so the cuts below change cards itself. The
    // common prefix is spelled as in the first text.
    StrList onCaller(&cards);
    EXPECT_EQ(onCaller.moCommonPrefix(true), QStringLiteral("Card"));
    EXPECT_TRUE(onCaller.moCommonPrefix(false).isEmpty());
    EXPECT_TRUE(StrList().moCommonPrefix(true).isEmpty());

    cards << QStringLiteral("Card");
    // Cutting 4 characters leaves "1", "2" and an empty text, which stays in the list. The next
    // cut passes true, which drops the texts that become empty, and so nothing is left.
    onCaller.mvCutLeft(4, false);
    EXPECT_EQ(cards, QStringList({QStringLiteral("1"), QStringLiteral("2"), QString()}));
    onCaller.mvCutLeft(1, true);
    EXPECT_TRUE(cards.isEmpty());
}

// Each character of the separator text separates by itself. Separators at either end give no empty
// piece, and a text made of separators alone gives no pieces.
TEST(StrTok, RunsOfSeparatorsCountAsOne)
{
    StrTok tok(QStringLiteral(",,a, b;;c,"));
    EXPECT_EQ(tok.moAll(QStringLiteral(",; ")),
              QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_TRUE(StrTok(QStringLiteral(";;")).moAll(QStringLiteral(";")).isEmpty());
}

} // namespace
