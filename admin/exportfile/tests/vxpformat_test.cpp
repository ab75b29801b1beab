// The export-file bytes: sizes of the smallest file and of the worked
// example in both string forms, the version window, folders of one kind
// merged, the drag and plain forms told apart, translated names, and the
// reader's checks of lengths and counts against the bytes left.
#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/tests/recording.h"
#include "admin/exportfile/vxpformat.h"

#include "platform/text.h"
#include "shared/infra/memfile.h"
#include "shared/infra/settings.h"

#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// Hand-made bytes of the format, in either string form.
class Bytes
{
public:
    // Writes the 22 bytes that precede the first count: 17 letters and a zero byte as the
    // signature, then the version. The version kept here also picks the string form in str, so the
    // same chain of calls builds either form.
    explicit Bytes(std::int32_t version = 5) : m_version(version)
    {
        m_bytes.append("VelmoraObjectFile", 17);
        m_bytes.append('\0');
        i32(version);
    }
    // Four bytes, little-endian on every host. Like str and raw it returns the object, so a test
    // can list a file's fields in their order as one chain.
    Bytes &i32(std::int32_t v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_bytes.append(b, 4);
        return *this;
    }
    // The length counts characters, not bytes: "Group" takes 4 + 5 bytes in version 1 and 4 + 10
    // in the UTF-16 versions.
    Bytes &str(const QString &s)
    {
        i32(std::int32_t(s.size()));
        m_bytes += m_version == 1 ? hs::toCp1252(s) : hs::toUtf16Le(s);
        return *this;
    }
    // Adds no length of its own; where the format wants one before the bytes, the caller writes it
    // with i32 first.
    Bytes &raw(const QByteArray &b)
    {
        m_bytes += b;
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

private:
    std::int32_t m_version;
    QByteArray m_bytes;
};

// The worked example: folder "Group"/"Groups" of kind 1, one item Designers
// needing the user Admin, three data bytes.
QByteArray workedExample(std::int32_t version)
{
    // Order of the fields after the version: folder count; the folder's kind, two names and item
    // count; the item's index, name, dependency count, the dependency's kind and name, data length
    // and data; at the very end the number of items in the whole file.
    return Bytes(version)
        .i32(1)
        .i32(1)
        .str(QStringLiteral("Group"))
        .str(QStringLiteral("Groups"))
        .i32(1)
        .i32(0)
        .str(QStringLiteral("Designers"))
        .i32(1)
        .i32(0)
        .str(QStringLiteral("Admin"))
        .i32(3)
        .raw(QByteArray("\x01\x02\x03", 3))
        .i32(1)
        .bytes();
}

// For bytes expected to be sound: a format error is not caught here and fails the calling test.
// The type table is empty, so no kind has a handler and folder names come from the bytes.
RefPtr<ObjectFileImp> readBytes(const QByteArray &bytes, bool itemVersions = false)
{
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    VxpReader::read(*file, bytes, ObjectFileTypeTable(), itemVersions);
    return file;
}

// Reads and answers whether it failed with a format error; the file keeps
// what was read before.
bool readFails(ObjectFileImp &file, const QByteArray &bytes, bool itemVersions = false)
{
    try {
        VxpReader::read(file, bytes, ObjectFileTypeTable(), itemVersions);
    } catch (const hs::FileException &e) {
        // A wrong cause is recorded as a test failure, yet the answer stays true. Exceptions of
        // other types pass through to the test.
        EXPECT_EQ(e.cause(), hs::FileException::InvalidFile);
        return true;
    }
    return false;
}

TEST(VxpFormat, AnEmptyFileIs30Bytes)
{
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    const QByteArray bytes = VxpWriter::toBytes(*file, false);
    // 18 bytes of signature, 4 of version, 4 for the folder count and 4 for the total.
    EXPECT_EQ(bytes.size(), 30);
    EXPECT_EQ(bytes, Bytes().i32(0).i32(0).bytes());
    EXPECT_TRUE(readBytes(bytes)->folders().empty());
}

TEST(VxpFormat, TheWorkedExampleIs123BytesAnd98InVersion1)
{
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    ObjectFileImp::TypeFolder *folder =
        file->mpoGetOrMakeFolder(1, nullptr, QStringLiteral("Group"), QStringLiteral("Groups"));
    folder->mvAppend(makeItem(1, QStringLiteral("Designers"), QByteArray("\x01\x02\x03", 3),
                              {ObjectFileDependency {0, QStringLiteral("Admin")}})
                         .get());
    const QByteArray written = VxpWriter::toBytes(*file, false);
    // Header 22, folder count 4, kind 4, names 14 and 16, item count 4, index 4, "Designers" 22,
    // dependency count 4, its kind 4, "Admin" 14, data length 4, data 3, total 4: 123 bytes.
    EXPECT_EQ(written.size(), 123);
    EXPECT_EQ(written, workedExample(5));
    // The four strings have 5 + 6 + 9 + 5 = 25 characters, each one byte shorter in version 1: 123
    // - 25 = 98. This measures the hand-made bytes, which the loop below then reads.
    EXPECT_EQ(workedExample(1).size(), 98);

    for (std::int32_t version : {1, 3, 5}) {
        SCOPED_TRACE(version);
        RefPtr<ObjectFileImp> back = readBytes(workedExample(version));
        // Asked for in lower case on purpose: the lookup ignores case, while the item keeps the
        // spelling of the file.
        ObjectFileItem *item = back->mpoFindItem(QStringLiteral("designers"), 1);
        ASSERT_TRUE(item);
        EXPECT_EQ(item->m_name, QStringLiteral("Designers"));
        EXPECT_TRUE(item->m_fromFile);
        // In the plain form items carry no version of their own, so each takes the one from the
        // file's header.
        EXPECT_EQ(item->m_version, version);
        EXPECT_EQ(item->m_data, QByteArray("\x01\x02\x03", 3));
        ASSERT_EQ(item->m_dependencies.size(), 1);
        EXPECT_EQ(item->m_dependencies[0].kind, 0);
        EXPECT_EQ(item->m_dependencies[0].name, QStringLiteral("Admin"));
        // No module handles the kind: the folder keeps the file's names.
        EXPECT_EQ(back->mpoGetFolder(1)->m_pluralName, QStringLiteral("Groups"));
        EXPECT_FALSE(back->mpoGetFolder(1)->m_type);
    }
}

TEST(VxpFormat, Version1NamesAreWindows1252)
{
    // The euro sign is what tells the code pages apart: Windows-1252 has it as the single byte
    // 0x80, Latin-1 has none, while the accented e is the same in both.
    const QString name = QStringLiteral("Caf\u00E9 \u20AC");
    const QByteArray bytes =
        Bytes(1).i32(1).i32(0).str(QString()).str(QString()).i32(1).i32(0).str(name).i32(0).i32(0).i32(1).bytes();
    EXPECT_EQ(readBytes(bytes)->mpoFindItem(name, 0)->m_name, name);
}

TEST(VxpFormat, VersionsOutsideOneToFiveAreRefusedBeforeAnyFolder)
{
    // 0 and 6 lie just outside the window on either side; -1 covers a negative number.
    for (std::int32_t version : {0, 6, -1}) {
        SCOPED_TRACE(version);
        QByteArray bytes = workedExample(5);
        // Overwrites the version in place, just past the 18 bytes of the signature; the rest of
        // the file stays well formed, so only the version can cause the refusal.
        qToLittleEndian(version, bytes.data() + 18);
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        EXPECT_TRUE(readFails(*file, bytes));
        EXPECT_TRUE(file->folders().empty());
    }
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    QByteArray badSignature = workedExample(5);
    badSignature[17] = 'x'; // the zero byte belongs to the signature
    EXPECT_TRUE(readFails(*file, badSignature));
}

TEST(VxpFormat, TwoFoldersOfOneKindBecomeOne)
{
    // The item index runs on across folders: 0 in the first, 1 and 2 in the second, then the total
    // 3. An index that began again at 0 in the second folder would be out of sequence.
    const QByteArray bytes = Bytes()
                                 .i32(2)
                                 .i32(3)
                                 .str(QStringLiteral("Workflow"))
                                 .str(QStringLiteral("Workflows"))
                                 .i32(1)
                                 .i32(0)
                                 .str(QStringLiteral("A"))
                                 .i32(0)
                                 .i32(0)
                                 .i32(3)
                                 .str(QStringLiteral("Other"))
                                 .str(QStringLiteral("Others"))
                                 .i32(2)
                                 .i32(1)
                                 .str(QStringLiteral("B"))
                                 .i32(0)
                                 .i32(0)
                                 .i32(2)
                                 .str(QStringLiteral("C"))
                                 .i32(0)
                                 .i32(0)
                                 .i32(3)
                                 .bytes();
    RefPtr<ObjectFileImp> file = readBytes(bytes);
    ASSERT_EQ(file->folders().size(), 1u);
    const ObjectFileImp::TypeFolder *folder = file->mpoGetFolder(3);
    // The names of the first folder win; "Other" and "Others" are dropped.
    EXPECT_EQ(folder->m_name, QStringLiteral("Workflow"));
    QStringList names;
    for (const auto &item : folder->m_items)
        names << item->m_name;
    EXPECT_EQ(names, (QStringList {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    // Written back, the merged folder is one folder.
    EXPECT_EQ(readBytes(VxpWriter::toBytes(*file, false))->miItemCount(), 3);
}

TEST(VxpFormat, DragAndPlainFormsDoNotMix)
{
    RefPtr<ObjectFileImp> two(new ObjectFileImp);
    ObjectFileImp::TypeFolder *folder =
        two->mpoGetOrMakeFolder(0, nullptr, QStringLiteral("User"), QStringLiteral("Users"));
    folder->mvAppend(makeItem(0, QStringLiteral("ann"), QByteArray("a")).get());
    folder->mvAppend(makeItem(0, QStringLiteral("bob"), QByteArray("b")).get());

    // Drag form read plainly: the version 5 looks like the second index.
    RefPtr<ObjectFileImp> plain(new ObjectFileImp);
    // In the drag form a version follows each item's data. The plain reader expects index 1 there,
    // so it stops with the first item already stored.
    EXPECT_TRUE(readFails(*plain, VxpWriter::toBytes(*two, true), false));
    EXPECT_EQ(plain->miItemCount(), 1);
    // Plain form read as the drag form: the second index is taken for the
    // first item's version.
    RefPtr<ObjectFileImp> drag(new ObjectFileImp);
    // With the 1 used up as a version, the next number, the length 3 of "bob", stands where index
    // 1 is expected.
    EXPECT_TRUE(readFails(*drag, VxpWriter::toBytes(*two, false), true));
    EXPECT_EQ(drag->miItemCount(), 1);

    // A single item fails at the total.
    RefPtr<ObjectFileImp> one(new ObjectFileImp);
    one->mpoGetOrMakeFolder(0, nullptr, QString(), QString())->mvAppend(makeItem(0, QStringLiteral("ann"), {}).get());
    RefPtr<ObjectFileImp> back(new ObjectFileImp);
    // No second index follows here, so the item's version is compared with the total, which should
    // be 1.
    EXPECT_TRUE(readFails(*back, VxpWriter::toBytes(*one, true), false));
    EXPECT_EQ(back->miItemCount(), 1);

    // The drag form read as such keeps each item's own version.
    one->mpoFindItem(QStringLiteral("ann"), 0)->m_version = 3;
    // Version 3 would be lost if the reader gave the item the header's version, as it does in the
    // plain form.
    RefPtr<ObjectFileImp> same = readBytes(VxpWriter::toBytes(*one, true), true);
    EXPECT_EQ(same->mpoFindItem(QStringLiteral("ann"), 0)->m_version, 3);
}

TEST(VxpFormat, LengthsAndCountsAreCheckedAgainstTheBytesLeft)
{
    struct Row
    {
        const char *name;
        QByteArray bytes;
        // Items read completely before the fault; they stay in the file object although the read
        // throws.
        int itemsKept;
    };
    // Only the part from byte 22 on is used below, since Bytes() writes its own header: folder
    // count 1, kind 0 and two empty names. The next number in a row is therefore the item count.
    const QByteArray head = Bytes().i32(1).i32(0).str(QString()).str(QString()).bytes();
    // Enough bytes that the count checks pass and the field itself is tested.
    const QByteArray pad(32, '\0');
    // Some values are chosen to overflow 32-bit sums: 0x40000000 characters of two bytes, or
    // 0x10000000 dependencies of at least eight, both make 2^31 bytes. In the row cut short, the
    // 12 last bytes leave room for two smallest items of 16 bytes, so the count passes and the
    // name of 50 characters, 100 bytes, is what fails.
    const Row rows[] = {
        {"huge folder count", Bytes().i32(0x7FFFFFFF).bytes(), 0},
        {"negative folder count", Bytes().i32(-1).bytes(), 0},
        {"huge item count", Bytes().i32(1).i32(0).str(QString()).str(QString()).i32(0x7FFFFFFF).bytes(), 0},
        {"huge name length", Bytes().raw(head.mid(22)).i32(1).i32(0).i32(0x40000000).raw(pad).bytes(), 0},
        {"negative name length", Bytes().raw(head.mid(22)).i32(1).i32(0).i32(-5).raw(pad).bytes(), 0},
        {"huge dependency count",
         Bytes().raw(head.mid(22)).i32(1).i32(0).str(QStringLiteral("x")).i32(0x10000000).raw(pad).bytes(), 0},
        {"data longer than the file",
         Bytes().raw(head.mid(22)).i32(1).i32(0).str(QStringLiteral("x")).i32(0).i32(-1).raw(pad).bytes(), 0},
        {"second item cut short",
         Bytes()
             .raw(head.mid(22))
             .i32(2)
             .i32(0)
             .str(QStringLiteral("x"))
             .i32(0)
             .i32(0)
             .i32(1)
             .i32(50)
             .raw(QByteArray(12, 0))
             .bytes(),
         1},
        {"index out of sequence",
         Bytes().raw(head.mid(22)).i32(2).i32(0).str(QStringLiteral("x")).i32(0).i32(0).i32(5).raw(pad).bytes(), 1},
        {"wrong total", Bytes().raw(head.mid(22)).i32(1).i32(0).str(QStringLiteral("x")).i32(0).i32(0).i32(7).bytes(),
         1},
        {"nothing after the signature", QByteArray("VelmoraObjectFile", 18), 0},
        {"empty", QByteArray(), 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        EXPECT_TRUE(readFails(*file, row.bytes));
        // Checks that a failed read neither drops finished items nor leaves a half-read one
        // behind.
        EXPECT_EQ(file->miItemCount(), row.itemsKept);
    }
}

// The setting lives in the registry and its cached value in VxpFormat, so both outlast a test.
// With a cache time of 0 a change made by setTranslate counts at the next read.
class TranslatedNames : public ::testing::Test
{
protected:
    void SetUp() override { VxpFormat::setTranslateSettingCacheMs(0); }
    void TearDown() override
    {
        // Leaves translation on for later tests, whatever the value was before.
        setTranslate(1);
        VxpFormat::setTranslateSettingCacheMs(VxpFormat::kTranslateSettingCacheMs);
    }
    // The assertions leave only this function, so a caller goes on even when the key cannot be
    // opened; TearDown thus still resets the cache time.
    static void setTranslate(DWORD value)
    {
        Registry key;
        ASSERT_TRUE(key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(key.mbSetDword(QStringLiteral("TranslateVxp"), value));
    }
};

TEST_F(TranslatedNames, AreTranslatedUnlessTheSettingIsOff)
{
    const QString stored = QStringLiteral("\u00A7(12,TS,Peoplex)Admins");
    // The marked name stands both as the item's name and as its dependency's, because both have to
    // be translated alike for a dependency to match the item it names.
    const QByteArray bytes = Bytes()
                                 .i32(1)
                                 .i32(1)
                                 .str(QStringLiteral("Group"))
                                 .str(QStringLiteral("Groups"))
                                 .i32(1)
                                 .i32(0)
                                 .str(stored)
                                 .i32(1)
                                 .i32(0)
                                 .str(stored)
                                 .i32(0)
                                 .i32(1)
                                 .bytes();
    setTranslate(1);
    RefPtr<ObjectFileImp> on = readBytes(bytes);
    ASSERT_TRUE(on->mpoFindItem(QStringLiteral("Admins"), 1));
    EXPECT_EQ(on->mpoFindItem(QStringLiteral("Admins"), 1)->m_dependencies[0].name, QStringLiteral("Admins"));

    setTranslate(0);
    RefPtr<ObjectFileImp> off = readBytes(bytes);
    // With the setting off the item is found only under the full stored text, prefix included.
    EXPECT_TRUE(off->mpoFindItem(stored, 1));

    // The setting is kept between reads for the cache time.
    VxpFormat::setTranslateSettingCacheMs(60000);
    // Answers 0 whether it reads the registry or uses the value of the read above; from here on
    // that value is held for a minute, so the change to 1 goes unseen.
    EXPECT_FALSE(VxpFormat::translationOn());
    setTranslate(1);
    EXPECT_FALSE(VxpFormat::translationOn());
    // A cache time of 0 takes effect at once, also for a value already held.
    VxpFormat::setTranslateSettingCacheMs(0);
    EXPECT_TRUE(VxpFormat::translationOn());
}

TEST_F(TranslatedNames, NamesNotFollowingThePatternStayAsStored)
{
    struct Row
    {
        const char16_t *stored;
        const char16_t *read;
    };
    // The pattern is the section sign, an opening bracket, digits, a comma, a second field, a
    // comma, a third field and a closing bracket. Each row that stays unchanged breaks one part: a
    // letter in the number, either comma missing, no closing bracket, no section sign, or no
    // prefix at all.
    const Row rows[] = {
        {u"\u00A7(12,TS,Peoplex)Admins", u"Admins"},
        {u"\u00A7(99999999999,TS,Peoplex)Admins", u"Admins"}, // an id beyond 32 bits still follows it
        {u"\u00A7(x12,TS,Peoplex)Admins", u"\u00A7(x12,TS,Peoplex)Admins"},
        {u"\u00A7(12TS,Peoplex)Admins", u"\u00A7(12TS,Peoplex)Admins"},
        {u"\u00A7(12,TS Peoplex)Admins", u"\u00A7(12,TS Peoplex)Admins"},
        {u"\u00A7(12,TS,Peoplex Admins", u"\u00A7(12,TS,Peoplex Admins"},
        {u"(12,TS,Peoplex)Admins", u"(12,TS,Peoplex)Admins"},
        {u"Plain", u"Plain"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(QString::fromUtf16(row.stored).toStdString());
        EXPECT_EQ(VxpFormat::translateName(QString::fromUtf16(row.stored)), QString::fromUtf16(row.read));
    }
}

} // namespace
