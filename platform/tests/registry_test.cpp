/*
 * Runs the registry calls against hives stored as folders on disk, from this process, its threads
 * and helper processes. The fixture supplies fresh hives for a test and closes the handles
 * collected by create(). Much of the checking goes through the calls alone: write, then read back,
 * often by another handle or another spelling. Other tests go beneath them to damage a values
 * file, block the lock, compare inodes or count file opens. Those rely on the disk layout, with
 * lower-case key folders and a .values file for a key's values.
 */
#include "platform/registry.h"
#include "platform/registrycache.h"
#include "platform/systime.h"
#include "platform/text.h"

#include "testsupport/testenv.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Takes ints because 0xFF in a braced list of char would be a narrowing error where char is
// signed; each number is cut to one byte here.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

std::uint64_t toU64(const FILETIME &ft) { return hs::fileTimeToUInt64(ft); }

// HS_BIN_DIR must be a string literal macro, since it is joined to the file name at compile time.
QString helperPath() { return QStringLiteral(HS_BIN_DIR "/reghelper"); }

// Each test gets hives of its own; helper processes inherit them.
class RegistryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const hs::test::Hives hives = hs::test::useFreshHives();
        m_user = hives.user;
        m_machine = hives.machine;
    }
    // Runs after a failed assertion as well, so handles are closed and both hives are writable
    // again for the next test even when a test stops halfway.
    void TearDown() override
    {
        for (HKEY k : m_open)
            RegCloseKey(k);
        hs::setRegistryHiveReadOnly(HKEY_LOCAL_MACHINE, false);
        hs::setRegistryHiveReadOnly(HKEY_CURRENT_USER, false);
    }

    // Opens the key or creates it with its missing parents, and leaves the closing to TearDown().
    // A failure is recorded but does not stop the test, in which case the handle returned may be
    // null. Pass disp to learn whether the key was new.
    HKEY create(HKEY root, const QString &path, REGSAM access = KEY_ALL_ACCESS, DWORD *disp = nullptr)
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyEx(root, path, 0, access, &key, disp), ERROR_SUCCESS) << path.toStdString();
        m_open.push_back(key);
        return key;
    }

    QString m_user;
    QString m_machine;
    // Handles that TearDown() closes. A test that closes a handle itself keeps it out of this
    // list.
    std::vector<HKEY> m_open;
};

TEST_F(RegistryTest, EveryValueTypeRoundTripsByteForByte)
{
    struct Row
    {
        const char *name;
        DWORD type;
        QByteArray data;
    };
    // Some rows do not fit their type on purpose: a string without a terminator, one with an odd
    // byte count, a DWORD of two bytes. The store has to keep type and bytes as given instead of
    // checking or repairing them.
    const std::vector<Row> rows = {
        {"sz", REG_SZ, hs::toUtf16Le(QStringLiteral("Tidewell"), true)},
        {"sz unterminated", REG_SZ, hs::toUtf16Le(QStringLiteral("abc"))},
        {"sz odd length", REG_SZ, bytes({'a', 0, 'b'})},
        {"sz empty", REG_SZ, QByteArray()},
        {"expand", REG_EXPAND_SZ, hs::toUtf16Le(QStringLiteral("%HOME%\\x"), true)},
        {"multi", REG_MULTI_SZ, bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})},
        {"dword", REG_DWORD, bytes({5, 0, 0, 0})},
        {"dword be", REG_DWORD_BIG_ENDIAN, bytes({0, 0, 1, 2})},
        {"qword", REG_QWORD, bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"binary", REG_BINARY, bytes({0, 0xFF, 0x10, 0})},
        {"none", REG_NONE, bytes({7})},
        {"dword of wrong size", REG_DWORD, bytes({1, 2})},
    };
    HKEY key = create(HKEY_CURRENT_USER, QStringLiteral("Software\\Types"));
    for (const Row &r : rows)
        ASSERT_EQ(RegSetValueEx(key, QString::fromLatin1(r.name), r.type, r.data), ERROR_SUCCESS) << r.name;
    // Read back through a second handle so nothing comes from the first one.
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Types"), 0, KEY_READ, &again), ERROR_SUCCESS);
    m_open.push_back(again);
    for (const Row &r : rows) {
        // The odd starting values make a call that reports success without filling its outputs
        // fail the comparison.
        DWORD type = 99;
        QByteArray data("junk");
        ASSERT_EQ(RegQueryValueEx(again, QString::fromLatin1(r.name), &type, &data), ERROR_SUCCESS) << r.name;
        EXPECT_EQ(type, r.type) << r.name;
        EXPECT_EQ(data, r.data) << r.name;
    }
    // The default value has the empty name; overwriting keeps one value.
    ASSERT_EQ(RegSetValueEx(key, QString(), REG_SZ, hs::toUtf16Le(QStringLiteral("d"), true)), ERROR_SUCCESS);
    // Differs from the row named "dword" in case alone, so it must replace that value and not add
    // one.
    ASSERT_EQ(RegSetValueEx(key, QStringLiteral("DWORD"), REG_DWORD, bytes({6, 0, 0, 0})), ERROR_SUCCESS);
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, &values, nullptr), ERROR_SUCCESS);
    // Twelve rows and the default value make 13; a second entry for "DWORD" would make 14.
    EXPECT_EQ(values, DWORD(rows.size() + 1));
    QByteArray data;
    ASSERT_EQ(RegQueryValueEx(key, QStringLiteral("dword"), nullptr, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, bytes({6, 0, 0, 0}));
    EXPECT_EQ(RegQueryValueEx(key, QStringLiteral("missing"), nullptr, &data), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirSpelling)
{
    HKEY key = create(HKEY_CURRENT_USER, QStringLiteral("Software\\Tarnwick\\MixedCase"));
    ASSERT_EQ(RegSetValueEx(key, QStringLiteral("ServerPort"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);
    DWORD disp = 0;
    // The same path in another case must open the existing key, which disp confirms.
    HKEY same = create(HKEY_CURRENT_USER, QStringLiteral("SOFTWARE\\tarnwick\\mixedcase"), KEY_ALL_ACCESS, &disp);
    EXPECT_EQ(disp, DWORD(REG_OPENED_EXISTING_KEY));
    QByteArray data;
    EXPECT_EQ(RegQueryValueEx(same, QStringLiteral("SERVERPORT"), nullptr, &data), ERROR_SUCCESS);

    HKEY parent = create(HKEY_CURRENT_USER, QStringLiteral("software\\TARNWICK"));
    QString name;
    ASSERT_EQ(RegEnumKeyEx(parent, 0, &name), ERROR_SUCCESS);
    // The spelling given at creation is the one reported, although the key was since opened in
    // lower case.
    EXPECT_EQ(name, QStringLiteral("MixedCase"));
    ASSERT_EQ(RegEnumValue(same, 0, &name, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(name, QStringLiteral("ServerPort"));

    // Names the file system cares about are ordinary key names here.
    for (const QString &odd :
         {QStringLiteral(".."), QStringLiteral("a/b"), QStringLiteral("100%"), QString(250, QLatin1Char('x'))}) {
        // These names would be trouble as plain folder names: ".." is the parent folder and "a/b"
        // a nested path. Only the backslash separates keys here, so each must become one direct
        // subkey.
        HKEY k = create(parent, odd);
        ASSERT_NE(k, nullptr);
        HKEY reopened = nullptr;
        EXPECT_EQ(RegOpenKeyEx(parent, odd.toUpper(), 0, KEY_READ, &reopened), ERROR_SUCCESS) << odd.toStdString();
        RegCloseKey(reopened);
    }
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKey(parent, &subKeys, nullptr, nullptr), ERROR_SUCCESS);
    // MixedCase and the four odd names; a slash treated as a separator or a ".." that climbed up
    // would change this number.
    EXPECT_EQ(subKeys, 5u);
    HKEY tooLong = nullptr;
    // A name of 250 characters was accepted above, while 256 is refused as a bad parameter and not
    // cut.
    EXPECT_EQ(RegCreateKeyEx(parent, QString(256, QLatin1Char('y')), 0, KEY_ALL_ACCESS, &tooLong, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, OpenCreateAndHandles)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Nope"), 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // A failed open leaves the handle null, so there is nothing to close.
    EXPECT_EQ(key, nullptr);
    DWORD disp = 0;
    // One call makes A, B and C; the disposition speaks of the last key in the path.
    create(HKEY_CURRENT_USER, QStringLiteral("Software\\A\\B\\C"), KEY_ALL_ACCESS, &disp);
    EXPECT_EQ(disp, DWORD(REG_CREATED_NEW_KEY));
    create(HKEY_CURRENT_USER, QStringLiteral("Software\\A\\B\\C"), KEY_ALL_ACCESS, &disp);
    EXPECT_EQ(disp, DWORD(REG_OPENED_EXISTING_KEY));

    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\A"), 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A closed handle is recognised as such, so a second close or a later query gives an error and
    // does not reach some other key.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
    // The predefined roots are not opened by the caller; closing one succeeds, and the root goes
    // on working below.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);

    // The classes root is the user hive's Software\Classes.
    HKEY ext = create(HKEY_CLASSES_ROOT, QStringLiteral(".vxp"));
    ASSERT_EQ(RegSetValueEx(ext, QString(), REG_SZ, hs::toUtf16Le(QStringLiteral("X"), true)), ERROR_SUCCESS);
    HKEY viaUser = nullptr;
    // Looks up the key made through the classes root by its full path in the user hive, again in
    // another case.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\.VXP"), 0, KEY_READ, &viaUser),
              ERROR_SUCCESS);
    RegCloseKey(viaUser);

    // The machine hive is a separate store.
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\A"), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AccessRightsAreEnforced)
{
    create(HKEY_CURRENT_USER, QStringLiteral("Software\\R"));
    HKEY readOnly = nullptr;
    // Rights belong to the handle and are fixed when it is opened; the key itself was created with
    // full access.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\R"), 0, KEY_READ, &readOnly), ERROR_SUCCESS);
    m_open.push_back(readOnly);
    EXPECT_EQ(RegSetValueEx(readOnly, QStringLiteral("v"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_ACCESS_DENIED);
    // The value does not exist, yet the answer is access denied and not file not found: the right
    // is checked before the lookup.
    EXPECT_EQ(RegDeleteValue(readOnly, QStringLiteral("v")), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    EXPECT_EQ(RegCreateKeyEx(readOnly, QStringLiteral("S"), 0, KEY_ALL_ACCESS, &sub, nullptr), ERROR_ACCESS_DENIED);
    // Opening an existing subkey through create needs no create right.
    create(HKEY_CURRENT_USER, QStringLiteral("Software\\R\\Existing"));
    DWORD disp = 0;
    // The same call that was refused for a missing subkey succeeds here, because nothing has to be
    // created.
    ASSERT_EQ(RegCreateKeyEx(readOnly, QStringLiteral("Existing"), 0, KEY_READ, &sub, &disp), ERROR_SUCCESS);
    EXPECT_EQ(disp, DWORD(REG_OPENED_EXISTING_KEY));
    RegCloseKey(sub);

    HKEY writeOnly = nullptr;
    // The right to set values does not include reading them. The value v exists by the time of the
    // query below, so its refusal comes from the missing right alone.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, QStringLiteral("Software\\R"), 0, KEY_SET_VALUE, &writeOnly),
              ERROR_SUCCESS);
    m_open.push_back(writeOnly);
    EXPECT_EQ(RegSetValueEx(writeOnly, QStringLiteral("v"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueEx(writeOnly, QStringLiteral("v"), nullptr, nullptr), ERROR_ACCESS_DENIED);
    QString name;
    EXPECT_EQ(RegEnumKeyEx(writeOnly, 0, &name), ERROR_ACCESS_DENIED);

    // A machine hive the user may not write: reading works, asking for write
    // access or writing is refused.
    HKEY machine = create(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\M"));
    hs::setRegistryHiveReadOnly(HKEY_LOCAL_MACHINE, true);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\M"), 0, KEY_READ | KEY_WRITE, &key),
              ERROR_ACCESS_DENIED);
    // Asks for no more than read access, but the key is missing and creating it would write to the
    // hive.
    EXPECT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\N"), 0, KEY_READ, &key, nullptr),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetValueEx(machine, QStringLiteral("v"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\M")), ERROR_ACCESS_DENIED);
    // Also proves that the refused delete above left the key in place.
    ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, QStringLiteral("Software\\M"), 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

TEST_F(RegistryTest, EnumerationAndInfo)
{
    HKEY parent = create(HKEY_CURRENT_USER, QStringLiteral("Software\\E"));
    for (const char *n : {"beta", "Alpha", "gamma"})
        create(parent, QString::fromLatin1(n));
    for (const char *n : {"z", "y", "x"})
        ASSERT_EQ(RegSetValueEx(parent, QString::fromLatin1(n), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);

    QStringList keys;
    QString name;
    DWORD i = 0;
    LONG rc = ERROR_SUCCESS;
    // The index moves on after each success, and rc keeps the code that ended the loop. Checking
    // it afterwards tells a normal end from an error that cut the list short.
    while ((rc = RegEnumKeyEx(parent, i++, &name)) == ERROR_SUCCESS)
        keys << name;
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    // Subkeys come back in name order, although beta was created before Alpha.
    EXPECT_EQ(keys, (QStringList {QStringLiteral("Alpha"), QStringLiteral("beta"), QStringLiteral("gamma")}));

    QStringList values;
    i = 0;
    DWORD type = 0;
    QByteArray data;
    while ((rc = RegEnumValue(parent, i++, &name, &type, &data)) == ERROR_SUCCESS) {
        values << name;
        EXPECT_EQ(type, REG_DWORD);
    }
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    // Values keep the order in which they were set, unlike subkeys, which come sorted by name.
    EXPECT_EQ(values, (QStringList {QStringLiteral("z"), QStringLiteral("y"), QStringLiteral("x")}));

    DWORD subKeys = 0;
    DWORD valueCount = 0;
    ASSERT_EQ(RegQueryInfoKey(parent, &subKeys, &valueCount, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 3u);
    EXPECT_EQ(valueCount, 3u);
    // Removes the value stored as "y", since value names ignore case here too; the second delete
    // then finds nothing.
    ASSERT_EQ(RegDeleteValue(parent, QStringLiteral("Y")), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(parent, QStringLiteral("y")), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegQueryInfoKey(parent, nullptr, &valueCount, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(valueCount, 2u);
}

TEST_F(RegistryTest, DeleteKeyAndTree)
{
    HKEY root = create(HKEY_CURRENT_USER, QStringLiteral("Software\\D"));
    create(root, QStringLiteral("a\\b\\c"));
    HKEY a = create(root, QStringLiteral("a"));
    ASSERT_EQ(RegSetValueEx(a, QStringLiteral("v"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKey(root, QStringLiteral("a")), ERROR_ACCESS_DENIED); // has subkeys
    // A path of several parts removes just its last key; a and b remain.
    EXPECT_EQ(RegDeleteKey(root, QStringLiteral("a\\b\\c")), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKey(root, QStringLiteral("a\\b\\c")), ERROR_FILE_NOT_FOUND);
    // Gives the tree two levels below b again, so the next call has to work through nested keys.
    create(root, QStringLiteral("a\\b\\c2\\d"));

    // An empty subkey empties the key and keeps it.
    ASSERT_EQ(RegDeleteTree(a, QString()), ERROR_SUCCESS);
    // Nonzero start values show that the call really wrote the zeros.
    DWORD subKeys = 9;
    DWORD values = 9;
    ASSERT_EQ(RegQueryInfoKey(a, &subKeys, &values, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);

    // The handle a is still valid because the key was emptied and not removed. New subkeys go
    // below it so that the next delete removes a filled tree.
    create(root, QStringLiteral("a\\b\\c3"));
    // Named in upper case, so tree deletion ignores case as well. With a name given, the key
    // itself goes along with its subtree.
    ASSERT_EQ(RegDeleteTree(root, QStringLiteral("A")), ERROR_SUCCESS);
    HKEY gone = nullptr;
    EXPECT_EQ(RegOpenKeyEx(root, QStringLiteral("a\\b"), 0, KEY_READ, &gone), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(root, QStringLiteral("a")), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegQueryInfoKey(root, &subKeys, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    // No half-deleted folders are left in the hive.
    const QStringList leftovers =
        QDir(m_user).entryList({QStringLiteral(".trash-*"), QStringLiteral(".new-*")}, QDir::Dirs | QDir::Hidden);
    EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(QLatin1Char(' ')).toStdString();
}

TEST_F(RegistryTest, HandleToDeletedKeyFails)
{
    HKEY key = create(HKEY_CURRENT_USER, QStringLiteral("Software\\Gone\\K"));
    // A handle below the deleted key must notice the deletion too, not just a handle to the key
    // named in the call.
    HKEY sub = create(key, QStringLiteral("child"));
    ASSERT_EQ(RegDeleteTree(HKEY_CURRENT_USER, QStringLiteral("Software\\Gone\\K")), ERROR_SUCCESS);
    // The error tells a deleted key from a missing value or a bad handle, so callers can react to
    // each.
    EXPECT_EQ(RegSetValueEx(key, QStringLiteral("v"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueEx(sub, QStringLiteral("v"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_KEY_DELETED);
    HKEY child = nullptr;
    EXPECT_EQ(RegCreateKeyEx(key, QStringLiteral("x"), 0, KEY_ALL_ACCESS, &child, nullptr), ERROR_KEY_DELETED);

    // A key of the same name made later is another key.
    HKEY fresh = create(HKEY_CURRENT_USER, QStringLiteral("Software\\Gone\\K"));
    // The old handle is bound to the key it opened and not to the path; following the path would
    // write into the new key.
    EXPECT_EQ(RegSetValueEx(key, QStringLiteral("v"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_KEY_DELETED);
    EXPECT_EQ(RegQueryValueEx(key, QStringLiteral("v"), nullptr, nullptr), ERROR_KEY_DELETED);
    EXPECT_EQ(RegSetValueEx(fresh, QStringLiteral("v"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);

    // Deleted by another process.
    QProcess helper;
    helper.start(helperPath(), {QStringLiteral("delete"), QStringLiteral("Software\\Gone"), QStringLiteral("K")});
    ASSERT_TRUE(helper.waitForFinished(30000));
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    // The deletion took place in another process, and the next call through the handle still sees
    // it.
    EXPECT_EQ(RegSetValueEx(fresh, QStringLiteral("v"), REG_DWORD, bytes({2, 0, 0, 0})), ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, LastWriteTimeMovesOnChange)
{
    HKEY key = create(HKEY_CURRENT_USER, QStringLiteral("Software\\T"));
    FILETIME before {};
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, &before), ERROR_SUCCESS);
    // FILETIME counts from 1601: a time of this century is past 1.2e17.
    EXPECT_GT(toU64(before), 120000000000000000ull);

    ASSERT_EQ(RegSetValueEx(key, QStringLiteral("v"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);
    FILETIME afterValue {};
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, &afterValue), ERROR_SUCCESS);
    // Strictly greater, so two changes made in quick succession still need distinct times.
    EXPECT_GT(toU64(afterValue), toU64(before));

    create(key, QStringLiteral("sub"));
    FILETIME afterSubKey {};
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, &afterSubKey), ERROR_SUCCESS);
    // Adding a direct subkey counts as a change to the parent key, even though none of its values
    // changed.
    EXPECT_GT(toU64(afterSubKey), toU64(afterValue));

    FILETIME enumerated {};
    QString name;
    ASSERT_EQ(RegEnumKeyEx(HKEY_CURRENT_USER, 0, &name, &enumerated), ERROR_SUCCESS);
    EXPECT_NE(toU64(enumerated), 0u);
}

// A value set to what it already holds (same type, same bytes) leaves the
// key's values file and its write time as they were: the program sets its
// window and vault values every time it ends. A change of type alone is a
// change.
TEST_F(RegistryTest, SettingAValueToWhatItHoldsWritesNothing)
{
    HKEY key = create(HKEY_CURRENT_USER, QStringLiteral("Software\\Same"));
    ASSERT_EQ(RegSetValueEx(key, QStringLiteral("v"), REG_DWORD, bytes({7, 0, 0, 0})), ERROR_SUCCESS);
    QString valuesFile;
    // Finds the values file by searching for a folder named "same" in any case, so the test does
    // not depend on how the store spells folder names.
    for (QDirIterator it(m_user, {QStringLiteral(".values")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        if (QFileInfo(path).dir().dirName().compare(QStringLiteral("same"), Qt::CaseInsensitive) == 0)
            valuesFile = path;
    }
    ASSERT_TRUE(QFile::exists(valuesFile)) << valuesFile.toStdString();
    // A values file written again appears as a new file with another inode, which makes the inode
    // a sign of rewriting. A failed stat gives 0, which differs from the inode of a file that
    // exists.
    const auto inode = [&] {
        struct stat st
        {
        };
        return ::stat(QFile::encodeName(valuesFile).constData(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const ino_t written = inode();
    FILETIME before {};
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, &before), ERROR_SUCCESS);

    // The name is given in another case; it is still the same value with the same content, so
    // neither the file nor the stored spelling may be written.
    ASSERT_EQ(RegSetValueEx(key, QStringLiteral("V"), REG_DWORD, bytes({7, 0, 0, 0})), ERROR_SUCCESS);
    EXPECT_EQ(inode(), written) << "the file was written again";
    FILETIME after {};
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, &after), ERROR_SUCCESS);
    EXPECT_EQ(toU64(after), toU64(before));

    // The bytes are unchanged and just the type differs, so comparing data alone would wrongly
    // skip this write.
    ASSERT_EQ(RegSetValueEx(key, QStringLiteral("v"), REG_BINARY, bytes({7, 0, 0, 0})), ERROR_SUCCESS);
    EXPECT_NE(inode(), written) << "a new type is a change";
    DWORD type = 0;
    QByteArray data;
    ASSERT_EQ(RegQueryValueEx(key, QStringLiteral("v"), &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_BINARY));
    EXPECT_EQ(data, bytes({7, 0, 0, 0}));
}

TEST_F(RegistryTest, CorruptValuesFileIsReportedNotTrusted)
{
    HKEY key = create(HKEY_CURRENT_USER, QStringLiteral("Software\\C"));
    // Creates the values file that the rows below overwrite.
    ASSERT_EQ(RegSetValueEx(key, QStringLiteral("v"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);
    const QString file = m_user + QStringLiteral("/software/c/.values");
    ASSERT_TRUE(QFile::exists(file));
    struct Row
    {
        const char *name;
        QByteArray content;
    };
    // The size rows claim more entries, a longer name or more data than the file holds. The reader
    // has to compare such numbers with the bytes present before it uses them to allocate or to
    // move ahead.
    const std::vector<Row> rows = {
        {"wrong magic", bytes({'X', 'S', 'R', 'V', 1, 0, 0, 0, 0, 0, 0, 0})},
        {"huge count", bytes({'H', 'S', 'R', 'V', 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"name past end", bytes({'H',  'S',  'R', 'V', 1, 0, 0, 0, 1, 0, 0, 0, 0xF0, 0xFF,
                                 0xFF, 0xFF, 0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0,    0})},
        {"data past end", bytes({'H', 'S', 'R', 'V', 1, 0, 0, 0, 1,    0,    0,    0,    2, 0,
                                 0,   0,   'v', 0,   4, 0, 0, 0, 0x00, 0x00, 0x00, 0x10, 1})},
    };
    for (const Row &r : rows) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(r.content);
        f.close();
        hs::forgetRegistryReads(); // the file changed behind the store's back
        EXPECT_EQ(RegQueryValueEx(key, QStringLiteral("v"), nullptr, nullptr), ERROR_REGISTRY_CORRUPT) << r.name;
        // Setting another value has to take in the existing ones first. Refusing keeps the damaged
        // file as it is; starting from an empty list would drop whatever it still held.
        EXPECT_EQ(RegSetValueEx(key, QStringLiteral("w"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_REGISTRY_CORRUPT)
            << r.name;
    }
}

TEST_F(RegistryTest, TwoProcessesCreatingKeysLoseNone)
{
    const QString parent = QStringLiteral("Software\\Many");
    QProcess a;
    QProcess b;
    // The parent does not exist yet, so both helpers also compete to create it before they add
    // keys of their own below it.
    a.start(helperPath(), {QStringLiteral("create-many"), parent, QStringLiteral("a"), QStringLiteral("500")});
    b.start(helperPath(), {QStringLiteral("create-many"), parent, QStringLiteral("b"), QStringLiteral("500")});
    ASSERT_TRUE(a.waitForFinished(120000));
    ASSERT_TRUE(b.waitForFinished(120000));
    ASSERT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
    ASSERT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, parent, 0, KEY_READ, &key), ERROR_SUCCESS);
    m_open.push_back(key);
    DWORD subKeys = 0;
    ASSERT_EQ(RegQueryInfoKey(key, &subKeys, nullptr, nullptr), ERROR_SUCCESS);
    // Two helpers with 500 keys each; a lost update to the parent would show as a smaller number.
    EXPECT_EQ(subKeys, 1000u);
    for (const char *prefix : {"a", "b"}) {
        // Steps of 37 sample 14 keys for a prefix, from 0 to 481, which keeps the check short.
        for (int i = 0; i < 500; i += 37) {
            HKEY k = nullptr;
            ASSERT_EQ(RegOpenKeyEx(key, QString::fromLatin1(prefix) + QString::number(i), 0, KEY_READ, &k),
                      ERROR_SUCCESS);
            QByteArray data;
            EXPECT_EQ(RegQueryValueEx(k, QStringLiteral("n"), nullptr, &data), ERROR_SUCCESS);
            // The helper stores the four bytes of a DWORD in memory order, so the int is compared
            // in the same form.
            EXPECT_EQ(data, QByteArray(reinterpret_cast<const char *>(&i), 4));
            RegCloseKey(k);
        }
    }
}

// Opens of files and folders of a hive, counted by the kernel (inotify) for
// the hive's root and the key folders given.
class OpenCounter
{
public:
    // Watches are not recursive, so the caller lists each folder level of interest. One folder
    // that cannot be watched makes ok() false, since the counts would then be too low.
    explicit OpenCounter(const QStringList &dirs)
    {
        // Non-blocking mode lets take() read until the queue is empty and return; a blocking read
        // would hang there.
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (const QString &dir : dirs)
            if (m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), IN_OPEN) < 0)
                m_ok = false;
        m_ok = m_ok && m_fd >= 0;
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }
    // The opens since the last call.
    int take()
    {
        int count = 0;
        // Events are read in place through a cast pointer, so the buffer needs their alignment.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            // An empty queue makes the read return -1, which is the normal way out of the loop.
            if (n <= 0)
                return count;
            // One read can deliver several events of different lengths, placed one after another.
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // The kernel may also queue notices that were not asked for, such as an overflow,
                // and those are not opens.
                if (event->mask & IN_OPEN)
                    ++count;
                // len covers the name and its padding after the fixed part, so the sum leads to
                // the next event.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd = -1;
    bool m_ok = true;
};

// A process reads the files of a key once: repeated opens, reads and
// enumerations open nothing, until another process changes the hive; the
// change is seen, read once, and a change made here is on disk at once (the
// other process reads it).
TEST_F(RegistryTest, ReadsOpenEachFileOncePerChange)
{
    const QString parent = QStringLiteral("Software\\Warm");
    HKEY key = create(HKEY_CURRENT_USER, parent + QStringLiteral("\\k0"));
    ASSERT_EQ(RegSetValueEx(key, QStringLiteral("n"), REG_DWORD, bytes({7, 0, 0, 0})), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, QStringLiteral("s"), REG_SZ, bytes({'a', 0})), ERROR_SUCCESS);
    // Set up after the writes, so that the folders exist to be watched and the opens made by the
    // writes are not counted.
    OpenCounter opens({m_user, m_user + QStringLiteral("/software"), m_user + QStringLiteral("/software/warm"),
                       m_user + QStringLiteral("/software/warm/k0")});
    ASSERT_TRUE(opens.ok());

    // Goes through open, query and enumeration with new handles for 20 rounds, so results
    // remembered by a single handle would not be enough. A failed ASSERT leaves just the lambda,
    // not the test.
    const auto readAll = [&](QByteArray *n) {
        for (int round = 0; round < 20; ++round) {
            HKEY k = nullptr;
            ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, parent + QStringLiteral("\\K0"), 0, KEY_READ, &k), ERROR_SUCCESS);
            ASSERT_EQ(RegQueryValueEx(k, QStringLiteral("n"), nullptr, n), ERROR_SUCCESS);
            QString name;
            // Index 1 is "s", the second value set above.
            ASSERT_EQ(RegEnumValue(k, 1, &name, nullptr, nullptr), ERROR_SUCCESS);
            EXPECT_EQ(name, QStringLiteral("s"));
            RegCloseKey(k);
            HKEY p = nullptr;
            ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, parent, 0, KEY_READ, &p), ERROR_SUCCESS);
            ASSERT_EQ(RegEnumKeyEx(p, 0, &name), ERROR_SUCCESS);
            EXPECT_EQ(name, QStringLiteral("k0"));
            DWORD subKeys = 0;
            ASSERT_EQ(RegQueryInfoKey(p, &subKeys, nullptr, nullptr), ERROR_SUCCESS);
            EXPECT_EQ(subKeys, 1u);
            RegCloseKey(p);
        }
    };
    QByteArray n;
    readAll(&n);
    EXPECT_EQ(n, bytes({7, 0, 0, 0}));
    // The bound is below the 20 rounds, so opening even one file per round would exceed it. It
    // leaves room for the several folders and files on the path.
    EXPECT_LE(opens.take(), 12) << "each file once, not once per read";
    readAll(&n);
    EXPECT_EQ(opens.take(), 0) << "read from memory";

    // Another process sets n = 0.
    QProcess helper;
    // Prefix "k" and count 1 make the helper open the existing k0 and set its n to 0, replacing
    // the 7.
    helper.start(helperPath(), {QStringLiteral("create-many"), parent, QStringLiteral("k"), QStringLiteral("1")});
    ASSERT_TRUE(helper.waitForFinished(30000));
    ASSERT_EQ(helper.exitCode(), 0) << helper.readAllStandardError().toStdString();
    // The kernel counts opens by any process, so those of the helper are thrown away before the
    // next measurement.
    opens.take();
    readAll(&n);
    EXPECT_EQ(n, bytes({0, 0, 0, 0})) << "the other process's change is seen";
    // Kept in a variable because take() empties the count, and two checks need it.
    const int reread = opens.take();
    // At least one open proves that the new value came from disk and not from a stale copy.
    EXPECT_GT(reread, 0);
    EXPECT_LE(reread, 12) << "each file once, not once per read";
    readAll(&n);
    EXPECT_EQ(opens.take(), 0);

    // A change goes to the file at once: the other process deletes what it
    // finds there.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, parent + QStringLiteral("\\Gone"), 0, KEY_ALL_ACCESS, &key, nullptr),
              ERROR_SUCCESS);
    m_open.push_back(key);
    QProcess remover;
    remover.start(helperPath(), {QStringLiteral("delete"), parent, QStringLiteral("Gone")});
    ASSERT_TRUE(remover.waitForFinished(30000));
    EXPECT_EQ(remover.exitCode(), 0) << remover.readAllStandardError().toStdString();
    // The handle was opened before the helper removed the key, so the copy kept in memory must not
    // hide the deletion.
    EXPECT_EQ(RegQueryValueEx(key, QStringLiteral("x"), nullptr, nullptr), ERROR_KEY_DELETED);
}

// Three helper processes and three threads create the same 40 keys. Each creation that reports a
// new key counts as a win, and in the end each key must have exactly one, whichever contender got
// it.
TEST_F(RegistryTest, CreateIfAbsentHasExactlyOneWinner)
{
    const QString parent = QStringLiteral("Software\\Race");
    constexpr int kCount = 40;
    std::vector<QProcess *> procs;
    for (int p = 0; p < 3; ++p) {
        auto *proc = new QProcess;
        proc->start(helperPath(), {QStringLiteral("race"), parent, QString::number(kCount)});
        procs.push_back(proc);
    }
    // Each thread appends to a vector of its own, so the threads need no lock between them.
    std::vector<std::vector<int>> threadWins(3);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 1; i <= kCount; ++i) {
                HKEY key = nullptr;
                DWORD disp = 0;
                // A failed call is skipped without a report from the thread; if nobody creates
                // that key, its count of 0 fails the final check.
                if (RegCreateKeyEx(HKEY_CURRENT_USER, parent + QLatin1Char('\\') + QString::number(i), 0,
                                   KEY_ALL_ACCESS, &key, &disp)
                    != ERROR_SUCCESS)
                    continue;
                RegCloseKey(key);
                if (disp == REG_CREATED_NEW_KEY)
                    threadWins[size_t(t)].push_back(i);
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    // Keys are numbered from 1, so index 0 stays unused and the size is 41.
    std::vector<int> winsPerKey(kCount + 1, 0);
    for (const auto &wins : threadWins)
        for (int i : wins)
            ++winsPerKey[size_t(i)];
    for (QProcess *proc : procs) {
        // Output and exit code are read after the process has ended, when all its lines have
        // arrived.
        ASSERT_TRUE(proc->waitForFinished(60000));
        EXPECT_EQ(proc->exitCode(), 0) << proc->readAllStandardError().toStdString();
        const QList<QByteArray> lines = proc->readAllStandardOutput().split('\n');
        // The output ends in a newline, so splitting leaves an empty last piece that must not be
        // taken for key 0.
        for (const QByteArray &line : lines)
            if (!line.trimmed().isEmpty())
                ++winsPerKey[size_t(line.trimmed().toInt())];
        delete proc;
    }
    for (int i = 1; i <= kCount; ++i)
        EXPECT_EQ(winsPerKey[size_t(i)], 1) << "key " << i;
}

} // namespace

// A writer that cannot take the hive's exclusive lock changes nothing and
// reports the failure; readers still read. (The lock file is made a link to
// itself, which no process can open.)
TEST_F(RegistryTest, WritesWithoutTheHiveLockFailAndChangeNothing)
{
    HKEY key = create(HKEY_CURRENT_USER, QStringLiteral("Software\\Locked"));
    // Stores a known value while the lock still works, to compare with after the refused write.
    ASSERT_EQ(RegSetValueEx(key, QStringLiteral("v"), REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);
    // The lock file lies at the root of the user hive, so blocking it affects writes to all keys
    // there.
    const QByteArray lockPath = QFile::encodeName(m_user + QStringLiteral("/.lock"));
    ::unlink(lockPath.constData());
    ASSERT_EQ(::symlink(lockPath.constData(), lockPath.constData()), 0);

    // The check asks for failure without naming a particular error code.
    EXPECT_NE(RegSetValueEx(key, QStringLiteral("v"), REG_DWORD, bytes({2, 0, 0, 0})), ERROR_SUCCESS);
    HKEY sub = nullptr;
    EXPECT_NE(RegCreateKeyEx(key, QStringLiteral("Sub"), 0, KEY_ALL_ACCESS, &sub, nullptr), ERROR_SUCCESS);
    // A refused create leaves the handle null, so it needs no closing.
    EXPECT_EQ(sub, nullptr);
    QByteArray data;
    ASSERT_EQ(RegQueryValueEx(key, QStringLiteral("v"), nullptr, &data), ERROR_SUCCESS);
    // The old value is still there, and reading it worked although the lock file could not be
    // opened.
    EXPECT_EQ(data, bytes({1, 0, 0, 0}));

    // Removing the link ends the blockage. The next write succeeds through the same handle, so a
    // refused write does not spoil the handle or the hive.
    ASSERT_EQ(::unlink(lockPath.constData()), 0);
    EXPECT_EQ(RegSetValueEx(key, QStringLiteral("v"), REG_DWORD, bytes({2, 0, 0, 0})), ERROR_SUCCESS);
    ASSERT_EQ(RegQueryValueEx(key, QStringLiteral("v"), nullptr, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, bytes({2, 0, 0, 0}));
}
