// The add-in block of export items and the reading of package files: round
// trips, the markers, counts and lengths that claim more than the bytes
// hold, file names that leave their folder, and the package names that
// module files give.

#include "modules/addins/addinblock.h"
#include "modules/addins/nodes.h"

#include "outside/querion/sptasks.h"
#include "outside/vaultclient/package.h"
#include "shared/infra/archive.h"

#include "platform/hresult_codes.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace plugwell;

namespace {

// The record has no files, no commands and no ids, so the same base serves the empty and the
// filled case; a test adds what it needs.
AddInData sampleRecord()
{
    AddInData a;
    a.moClassID = Guid::parse(QStringLiteral("{0C1A7E33-5A44-4C1B-9F0E-2B1D7A66C001}")).value();
    a.mlVersion = 7;
    a.mvSetPackageName(QStringLiteral("Audit.VAF"));
    a.moName = QStringLiteral("Audit");
    a.moCompany = QStringLiteral("Acme");
    a.mlRequiredMajor = 31;
    a.mlRequiredMinor = 2;
    a.moDescription = QStringLiteral("Checks the files.");
    return a;
}

// The block of a record with its fields written by hand up to the package
// length, so that tests can put any count or length there.
QByteArray blockHead(std::int32_t version = 1)
{
    // Fields stand in the order of the record: start marker, block version, class id, add-in
    // version, package name, name, company, required major and minor, description. The head stops
    // there, so the file count is the next thing a caller must append.
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeString(QStringLiteral("AddInNodeStart"));
    // This is the version of the block's layout, which the tests vary; the 1 after the class id is
    // the add-in's own version and stays fixed.
    w.writeInt32(version);
    w.writeBytes(QByteArray(16, '\x11'));
    w.writeInt32(1);
    w.writeString(QStringLiteral("A.VAF"));
    w.writeString(QStringLiteral("A"));
    w.writeString(QString());
    w.writeInt32(0);
    w.writeInt32(0);
    w.writeString(QString());
    return out;
}

// Gives the 32 raw digest bytes, not hex text, because they are put into the package as they are.
QByteArray sha(const QByteArray &b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha256); }

// Package bytes laid out by hand, so that a file name the writer refuses can
// be put in.
QByteArray handMadePackage(const QByteArray &fileName)
{
    // The buffer already holds the four leading bytes when the writer is opened on it, and the
    // writer appends after them.
    QByteArray out = "VAFK";
    hs::ArchiveWriter w(&out);
    w.writeUInt16(1);
    w.writeUInt16(0);
    const QByteArray manifest =
        R"({"name":"X","version":1,"classId":"{0C1A7E33-5A44-4C1B-9F0E-2B1D7A66C002}","kinds":1})";
    // Every variable part is preceded by its size: 32 bits for the manifest, 16 bits for the file
    // name, 64 bits for the content. The sizes are taken from the data, so a longer name still
    // gives a well-formed package and only the name itself can be refused.
    w.writeUInt32(std::uint32_t(manifest.size()));
    w.writeBytes(manifest);
    w.writeUInt32(1);
    w.writeUInt16(std::uint16_t(fileName.size()));
    w.writeBytes(fileName);
    w.writeUInt32(8);
    // These bytes are no loadable library, yet the package with a plain name reads with S_OK:
    // reading does not depend on loading the content.
    const QByteArray content = "library bytes";
    w.writeUInt64(std::uint64_t(content.size()));
    w.writeBytes(sha(content));
    w.writeBytes(content);
    // The digest is computed from the buffer before it is appended, so it covers everything from
    // the leading bytes to the file content. It has to stay the last step, as a later write would
    // not be covered.
    out += sha(out);
    return out;
}

} // namespace

TEST(AddInBlock, RoundTripsWithAndWithoutFilesAndCommands)
{
    struct Case
    {
        const char *name;
        bool lists;
        QByteArray package;
    };
    // The bare case makes both counts and the package length zero, so the reader must also accept
    // a block in which nothing follows them.
    const Case cases[] = {{"bare", false, QByteArray()}, {"full", true, QByteArray("VAFK package bytes")}};
    for (const Case &c : cases) {
        AddInData a = sampleRecord();
        // Both ids are set to values other than 0 so that the checks for 0 after reading show that
        // the block does not carry them.
        a.mlID = 12;
        a.mlPackageFileID = 40;
        if (c.lists) {
            a.moFiles.AddTail(AddInFile {8, QStringLiteral("libaudit.so")});
            a.moFiles.AddTail(AddInFile {0, QStringLiteral("audit.ini")});
            a.moCommands.AddTail(AddInCommand {5, QStringLiteral("Run audit"), QStringLiteral("Runs it")});
        }
        const QByteArray block = writeAddInBlock(a, c.package);
        AddInData b;
        // The target starts with an old file and old package bytes. Reading has to replace them:
        // if it appended, the full case would count 3 files instead of 2 and the bare case 1
        // instead of 0.
        b.moFiles.AddTail(AddInFile {1, QStringLiteral("stale")});
        QByteArray package = "stale";
        QString error;
        ASSERT_TRUE(readAddInBlock(block, b, package, &error)) << c.name << error.toStdString();
        EXPECT_EQ(b.mlID, 0) << c.name;
        EXPECT_EQ(b.mlPackageFileID, 0) << c.name;
        EXPECT_EQ(b.moClassID, a.moClassID) << c.name;
        EXPECT_EQ(b.mlVersion, 7) << c.name;
        EXPECT_EQ(b.moGetPackageName(), QStringLiteral("Audit.VAF")) << c.name;
        EXPECT_EQ(QString(b.moName), QStringLiteral("Audit")) << c.name;
        EXPECT_EQ(QString(b.moCompany), QStringLiteral("Acme")) << c.name;
        EXPECT_EQ(b.mlRequiredMajor, 31) << c.name;
        EXPECT_EQ(b.mlRequiredMinor, 2) << c.name;
        EXPECT_EQ(QString(b.moDescription), QStringLiteral("Checks the files.")) << c.name;
        EXPECT_EQ(b.moFiles.GetCount(), c.lists ? 2 : 0) << c.name;
        EXPECT_EQ(b.moCommands.GetCount(), c.lists ? 1 : 0) << c.name;
        if (c.lists) {
            EXPECT_EQ(b.moFiles.GetHead().mlFlags, 8);
            EXPECT_EQ(QString(b.moFiles.GetTail().moName), QStringLiteral("audit.ini"));
            EXPECT_EQ(b.moCommands.GetHead().mlID, 5);
            EXPECT_EQ(QString(b.moCommands.GetHead().moStatusText), QStringLiteral("Runs it"));
        }
        EXPECT_EQ(package, c.package) << c.name;
        // Written again, the block is the same bytes.
        EXPECT_EQ(writeAddInBlock(b, package), block) << c.name;
    }
}

// A package name that begins with U+FFFE or U+FEFF (a character of the name,
// not a byte-order mark) comes back as it was written, and so reads again.
TEST(AddInBlock, ANameBeginningWithAByteOrderMarkCharacterReadsBackAsWritten)
{
    // U+FEFF is the byte-order mark and U+FFFE is the same mark with its bytes swapped. A decoder
    // that honoured either at the start of a string would drop the character or swap the bytes of
    // the rest.
    for (const char16_t first : {u'\uFFFE', u'\uFEFF'}) {
        AddInData a = sampleRecord();
        const QString name = QString(QChar(first)) + QStringLiteral("\u0700a_\u5F5F.VAF");
        a.mvSetPackageName(name);
        // The setter and getter are checked before the block is written, so a name changed there
        // is not blamed on the reading.
        EXPECT_EQ(a.moGetPackageName(), name);
        const QByteArray block = writeAddInBlock(a, QByteArray("bytes"));
        AddInData b;
        QByteArray package;
        QString error;
        ASSERT_TRUE(readAddInBlock(block, b, package, &error)) << error.toStdString();
        EXPECT_EQ(b.moGetPackageName(), name);
        EXPECT_EQ(writeAddInBlock(b, package), block);
    }
}

TEST(AddInBlock, RefusesBadMarkersVersionsCountsLengthsAndNames)
{
    const QByteArray good = writeAddInBlock(sampleRecord(), "pkg");
    // Writes the two counts and the package length without the entries they announce, followed
    // directly by the given rest. The length is signed so that -1 can be passed.
    const auto tail = [](std::uint32_t files, std::uint32_t commands, std::int32_t length, const QByteArray &rest) {
        QByteArray out;
        hs::ArchiveWriter w(&out);
        w.writeUInt32(files);
        w.writeUInt32(commands);
        w.writeInt32(length);
        out += rest;
        return out;
    };
    QByteArray endMarker;
    // The marker goes through the writer to get the same form as in a real block; its size is then
    // exactly what must be cut from the end of a good block to remove it.
    hs::ArchiveWriter(&endMarker).writeString(QStringLiteral("AddInNodeEnd"));
    // Only one byte changes and the size stays the same, so this block is not short of bytes and
    // the marker's text has to be compared.
    QByteArray altered = good;
    altered[altered.size() - 2] = 'x'; // "AddInNodeEnd" becomes "AddInNodeEnx"
    QByteArray badFile = blockHead();
    {
        hs::ArchiveWriter w(&badFile);
        // A count of one is followed by one entry, its flags and then its name.
        w.writeUInt32(1);
        w.writeInt32(8);
        w.writeString(QStringLiteral("../x"));
    }
    struct Case
    {
        const char *name;
        QByteArray block;
    };
    // The large values also test the arithmetic of a bounds check. For example, 0x40000000 entries
    // of four bytes make 2^32, which is 0 in 32 bits, and 0x7FFFFFF0 plus a position of 16 or more
    // leaves the signed 32-bit range.
    const Case cases[] = {
        {"end marker missing", good.left(good.size() - endMarker.size())},
        {"end marker altered", altered},
        {"version 2", blockHead(2) + tail(0, 0, 0, endMarker)},
        {"file count beyond the bytes", blockHead() + tail(0x7FFFFFFF, 0, 0, endMarker)},
        {"command count beyond the bytes", blockHead() + tail(0, 0x40000000, 0, endMarker)},
        {"package longer than the block", blockHead() + tail(0, 0, 0x7FFFFFF0, endMarker)},
        {"negative package length", blockHead() + tail(0, 0, -1, endMarker)},
        {"file name leaving its folder", badFile},
        {"empty", QByteArray()},
    };
    for (const Case &c : cases) {
        AddInData a;
        QByteArray package;
        QString error;
        EXPECT_FALSE(readAddInBlock(c.block, a, package, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        // The oversized claims were refused before anything was made.
        EXPECT_LE(a.moFiles.GetCount(), 1) << c.name;
        EXPECT_TRUE(package.isEmpty()) << c.name;
    }
    // The well-formed head with nothing in it reads.
    AddInData a;
    // This is the control for the cases built with the tail helper: the same head with zero counts
    // and length 0 passes, so the refusals come from the one value each case changes.
    QByteArray package;
    EXPECT_TRUE(readAddInBlock(blockHead() + tail(0, 0, 0, endMarker), a, package));
}

TEST(AddInBlock, ModuleFilesNameThePackage)
{
    // 252 characters and the four of ".dll" make 256. With ".VAF" in place of ".dll" the name
    // would be just as long, and at this length the module's name is expected back unchanged.
    const QString longName = QString(252, QLatin1Char('m')) + QStringLiteral(".dll"); // 256 characters
    struct Case
    {
        QString module;
        QString package;
    };
    // Only the last extension is replaced, so "my.report.so" keeps its first dot; a name without
    // an extension gets one, and a leading "lib" stays.
    const Case cases[] = {
        {QStringLiteral("Report.dll"), QStringLiteral("Report.VAF")},
        {QStringLiteral("Report"), QStringLiteral("Report.VAF")},
        {QStringLiteral("libreport.so"), QStringLiteral("libreport.VAF")},
        {QStringLiteral("my.report.so"), QStringLiteral("my.report.VAF")},
        {longName, longName},
    };
    for (const Case &c : cases)
        EXPECT_EQ(packageNameForModule(c.module), c.package) << c.module.left(20).toStdString();
}

TEST(AddInBlock, PackageFilesAreReadWholeAndCheckedNames)
{
    QTemporaryDir dir;
    // The file object closes when the lambda returns, so the bytes are written out before the
    // caller opens the returned path.
    const auto save = [&](const QString &name, const QByteArray &bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    // One add-in library and one data file, the library listed last names
    // the package.
    vonk::Package p;
    p.manifest.name = QStringLiteral("Report");
    p.manifest.version = 3;
    p.manifest.classId = Guid::create();
    p.manifest.company = QStringLiteral("Acme");
    p.files.append({QStringLiteral("report.ini"), 0, "x=1"});
    p.files.append({QStringLiteral("libreport32.so"), vonk::kFileAddIn32, "lib32"});
    p.files.append({QStringLiteral("libreport.so"), vonk::kFileAddIn64, "lib64"});
    const QByteArray bytes = vonk::writePackage(p);
    ASSERT_FALSE(bytes.isEmpty());
    AddInData a;
    // A value other than 0 is set first, so that the 0 expected below shows that reading a package
    // resets the id.
    a.mlID = 5;
    QByteArray package;
    ASSERT_EQ(readPackageFile(save(QStringLiteral("r.VAF"), bytes), a, package), S_OK);
    // The caller gets the file's bytes unchanged, not a package written anew from the parsed
    // contents.
    EXPECT_EQ(package, bytes);
    EXPECT_EQ(a.mlID, 0);
    EXPECT_EQ(a.moClassID, p.manifest.classId);
    EXPECT_EQ(a.mlVersion, 3);
    EXPECT_EQ(QString(a.moCompany), QStringLiteral("Acme"));
    // Neither the file on disk, "r.VAF", nor the manifest's name, "Report", gives the package
    // name; it comes from "libreport.so".
    EXPECT_EQ(a.moGetPackageName(), QStringLiteral("libreport.VAF"));
    EXPECT_EQ(a.moFiles.GetCount(), 3);

    // A hand-made package reads with a plain name and is refused with one
    // that climbs out of its folder.
    ASSERT_EQ(readPackageFile(save(QStringLiteral("plain.VAF"), handMadePackage("x")), a, package), S_OK);
    package.clear();
    QString error;
    EXPECT_EQ(readPackageFile(save(QStringLiteral("climb.VAF"), handMadePackage("../x")), a, package, &error),
              E_VONK_INVALID_FILE);
    // The package was cleared after the successful read before, so this shows that the refused
    // read handed out no bytes.
    EXPECT_TRUE(package.isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("../x")));
    // A missing file has its own result code, apart from the one for a file whose contents are
    // refused.
    EXPECT_EQ(readPackageFile(dir.filePath(QStringLiteral("missing.VAF")), a, package), E_VONK_FILE_NOT_FOUND);
}

TEST(AddInRemoval, UsageListNamesAForbiddingUseAlone)
{
    const auto use = [](const char *name, long kind, bool warnOnly) {
        SpAddIns::Usage u;
        u.moObjectName = QString::fromLatin1(name).toStdU16String();
        u.mlObjectType = kind;
        // The flag is a number in the usage record: 1 for a use that only warns, 0 for one that
        // forbids the removal.
        u.mbWarnOnly = warnOnly ? 1 : 0;
        return u;
    };
    struct Case
    {
        const char *name;
        QList<SpAddIns::Usage> uses;
        bool forbidden;
        QString text;
    };
    // One forbidding use drops the allowing ones from the text, so A and C vanish beside B;
    // without one, all uses are listed in their order. Each line is the name, three spaces and the
    // kind in brackets, and a kind without a name of its own shows its number, as 5 does.
    const Case cases[] = {
        {"allowing A, forbidding B, allowing C",
         {use("A", 26, true), use("B", 26, false), use("C", 26, true)},
         true,
         QStringLiteral("B   (Task)\n")},
        {"two allowing",
         {use("A", 26, true), use("C", 17, true)},
         false,
         QStringLiteral("A   (Task)\nC   (Serial Number)\n")},
        {"other kind", {use("Z", 5, true)}, false, QStringLiteral("Z   (ObjectType=5)\n")},
    };
    for (const Case &c : cases) {
        Lst<SpAddIns::Usage> uses;
        for (const SpAddIns::Usage &u : c.uses)
            uses.AddTail(u);
        // The flag starts as the opposite of the expected value, so a call that leaves it
        // untouched fails in both directions.
        bool forbidden = !c.forbidden;
        EXPECT_EQ(usageListText(uses, &forbidden), c.text) << c.name;
        EXPECT_EQ(forbidden, c.forbidden) << c.name;
    }
}
