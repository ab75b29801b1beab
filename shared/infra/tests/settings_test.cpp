/*
 * Checks how registry values are read, written and turned into settings: language, folders, vault
 * keys, product name and window placements, plus the regtool program. Tests put raw bytes into the
 * hives, bypassing the wrapper, then read them through the class under test and, where it writes
 * back, look at the stored result. Tables of rows cover damaged or unusual data, and output
 * variables often start with a marker value so that a refused read can be seen to leave them
 * alone. The hives and their read-only marks are shared by the whole process, so a mark has to be
 * lifted again after use.
 */
#include "shared/infra/settings.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using hs::test::putProductValue;

// Builds value data byte by byte, so a test controls the exact length and can leave out
// terminators or end in the middle of a 16-bit unit.
QByteArray bytes(std::initializer_list<int> list)
{
    QByteArray out;
    for (int b : list)
        out.append(char(b));
    return out;
}

// Text as a well-formed REG_SZ value: UTF-16LE with the closing zero unit. Rows that need
// unterminated data call hs::toUtf16Le without the flag.
QByteArray sz(const QString &s) { return hs::toUtf16Le(s, true); }

// Fresh hives for every test; values are written straight through the store.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override { hs::test::useFreshHives(); }
    // Lifts the mark here as well, so that a test that ends early cannot leave the machine hive
    // locked for the next one.
    void TearDown() override { hs::setRegistryHiveReadOnly(HKEY_LOCAL_MACHINE, false); }

    static QString get(HKEY root, const QString &subKey, const QString &name)
    {
        Registry key;
        QString value;
        // A missing key, a missing value and a value that is no text all give the same marker,
        // which cannot be confused with an empty string that was really stored.
        if (!key.mbOpen(root, hs::test::productKeyPath(subKey), KEY_READ, false) || !key.mbGetString(name, value))
            return QStringLiteral("<missing>");
        return value;
    }
};

// ---- Registry wrapper ------------------------------------------------------

TEST_F(SettingsTest, GetStringAcceptsOnlyTextTypesAndReadsUnsafeLengths)
{
    ::setenv("HS_SETTINGS_TEST_VAR", "/opt/tw", 1);
    struct Row
    {
        const char *name;
        DWORD type;
        QByteArray data;
        bool ok;
        QString text;
    };
    // Stored lengths are not relied on. Five bytes hold two whole units, so the lone 'c' is
    // dropped and "ab" remains; zero bytes are a valid empty text. An unknown variable keeps both
    // its percent signs, so the next '%' opens a new name: "%NO_SUCH_VAR_X%" stays and the
    // variable behind it is still expanded.
    const std::vector<Row> rows = {
        {"zero bytes", REG_SZ, QByteArray(), true, QString()},
        {"terminated", REG_SZ, sz(QStringLiteral("Quill")), true, QStringLiteral("Quill")},
        {"unterminated", REG_SZ, hs::toUtf16Le(QStringLiteral("abcd")), true, QStringLiteral("abcd")},
        {"odd byte count", REG_SZ, bytes({'a', 0, 'b', 0, 'c'}), true, QStringLiteral("ab")},
        {"stops at zero", REG_SZ, bytes({'a', 0, 0, 0, 'b', 0}), true, QStringLiteral("a")},
        {"expanded", REG_EXPAND_SZ, sz(QStringLiteral("%HS_SETTINGS_TEST_VAR%\\x")), true,
         QStringLiteral("/opt/tw\\x")},
        {"unknown variable kept", REG_EXPAND_SZ, sz(QStringLiteral("%NO_SUCH_VAR_X%%HS_SETTINGS_TEST_VAR%")), true,
         QStringLiteral("%NO_SUCH_VAR_X%/opt/tw")},
        {"dword is no text", REG_DWORD, bytes({1, 0, 0, 0}), false, QStringLiteral("unchanged")},
        {"multi is no text", REG_MULTI_SZ, bytes({'a', 0, 0, 0, 0, 0}), false, QStringLiteral("unchanged")},
    };
    for (const Row &r : rows)
        putProductValue(HKEY_CURRENT_USER, QStringLiteral("T"), QString::fromLatin1(r.name), r.type, r.data);
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\T"), KEY_READ, false));
    for (const Row &r : rows) {
        // The start value shows that a refused type leaves the caller's text as it was.
        QString text = QStringLiteral("unchanged");
        EXPECT_EQ(key.mbGetString(QString::fromLatin1(r.name), text), r.ok) << r.name;
        EXPECT_EQ(text, r.text) << r.name;
    }
    QString text;
    EXPECT_FALSE(key.mbGetString(QStringLiteral("missing"), text));
    EXPECT_EQ(key.mlLastResult(), ERROR_FILE_NOT_FOUND);
}

TEST_F(SettingsTest, GetDwordNeedsFourBytesAndConvertsBigEndian)
{
    struct Row
    {
        const char *name;
        DWORD type;
        QByteArray data;
        bool ok;
        DWORD value;
    };
    // 258 is 0x0102, so the two byte orders store it differently and have to give the same number.
    // The size must be exactly four: eight bytes are refused just like three. REG_BINARY is
    // refused for its type although its size fits.
    const std::vector<Row> rows = {
        {"little endian", REG_DWORD, bytes({0x02, 0x01, 0, 0}), true, 258},
        {"big endian", REG_DWORD_BIG_ENDIAN, bytes({0, 0, 0x01, 0x02}), true, 258},
        {"three bytes", REG_DWORD, bytes({1, 0, 0}), false, 77},
        {"eight bytes", REG_DWORD, bytes({1, 0, 0, 0, 0, 0, 0, 0}), false, 77},
        {"binary of four", REG_BINARY, bytes({1, 0, 0, 0}), false, 77},
    };
    for (const Row &r : rows)
        putProductValue(HKEY_CURRENT_USER, QStringLiteral("D"), QString::fromLatin1(r.name), r.type, r.data);
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\D"), KEY_READ, false));
    for (const Row &r : rows) {
        // 77 occurs in no row's data, so finding it afterwards proves that nothing was written.
        DWORD v = 77;
        EXPECT_EQ(key.mbGetDword(QString::fromLatin1(r.name), v), r.ok) << r.name;
        EXPECT_EQ(v, r.value) << r.name;
    }
}

TEST_F(SettingsTest, MultiStrings)
{
    struct Row
    {
        const char *name;
        DWORD type;
        QByteArray data;
        bool ok;
        QStringList list;
    };
    // An empty string ends the list, so data behind it is ignored. A last string without
    // terminator still counts. With an odd count the lone last byte is taken as the low half of a
    // unit and gives "b", whereas mbGetString drops such a byte. Two bytes alone give an empty
    // list.
    const std::vector<Row> rows = {
        {"a and b",
         REG_MULTI_SZ,
         bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}),
         true,
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"two bytes", REG_MULTI_SZ, bytes({'a', 0}), true, {}},
        {"unterminated",
         REG_MULTI_SZ,
         bytes({'a', 0, 0, 0, 'b', 0, 'c', 0}),
         true,
         {QStringLiteral("a"), QStringLiteral("bc")}},
        {"odd count", REG_MULTI_SZ, bytes({'a', 0, 0, 0, 'b'}), true, {QStringLiteral("a"), QStringLiteral("b")}},
        {"stops at empty string", REG_MULTI_SZ, bytes({'a', 0, 0, 0, 0, 0, 'b', 0, 0, 0}), true, {QStringLiteral("a")}},
        {"sz is no list", REG_SZ, sz(QStringLiteral("abc")), false, {}},
    };
    for (const Row &r : rows)
        putProductValue(HKEY_CURRENT_USER, QStringLiteral("M"), QString::fromLatin1(r.name), r.type, r.data);
    Registry key;
    // Opened with full access because the second half of the test writes through the same key.
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\M"), KEY_ALL_ACCESS, false));
    for (const Row &r : rows) {
        // Unlike the text and number reads, this one empties its output even when it refuses the
        // type, so the old entry must be gone in the last row too.
        QStringList list {QStringLiteral("stale")};
        EXPECT_EQ(key.mbGetMultiString(QString::fromLatin1(r.name), list), r.ok) << r.name;
        EXPECT_EQ(list, r.list) << r.name;
    }
    const QStringList written {QStringLiteral("Vault A"), QStringLiteral("Ünïcode")};
    ASSERT_TRUE(key.mbSetMultiString(QStringLiteral("w"), written));
    QByteArray raw;
    ASSERT_TRUE(key.mbGetBinary(QStringLiteral("w"), raw));
    // The stored form is each string with its own zero unit, then one more zero unit that closes
    // the list.
    EXPECT_EQ(raw, sz(written[0]) + sz(written[1]) + bytes({0, 0}));
    QStringList back;
    ASSERT_TRUE(key.mbGetMultiString(QStringLiteral("w"), back));
    EXPECT_EQ(back, written);
}

TEST_F(SettingsTest, OpenSubKeyAndDeleteTree)
{
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), hs::kUserKeyAccess, true));
    // Kept for comparison: mbOpenSubKey swaps the held handle for the subkey's, but only once that
    // has been opened.
    const HKEY root = key.mhKey();
    EXPECT_FALSE(key.mbOpenSubKey(QStringLiteral("Helmstead"), KEY_READ, false));
    EXPECT_EQ(key.mlLastResult(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.mhKey(), root); // unchanged on failure
    ASSERT_TRUE(key.mbOpenSubKey(QStringLiteral("Helmstead"), hs::kUserKeyAccess, true));
    EXPECT_NE(key.mhKey(), root);
    ASSERT_TRUE(key.mbSetString(QStringLiteral("x"), QStringLiteral("y")));

    Registry records;
    // Creating the deepest key creates the ones above it as well, so the later delete has to go
    // down more than one level.
    ASSERT_TRUE(records.mbOpen(key.mhKey(), QStringLiteral("RefreshMsgs\\1\\deep"), hs::kUserKeyAccess, true));
    ASSERT_TRUE(records.mbOpen(key.mhKey(), QStringLiteral("RefreshMsgs\\2"), hs::kUserKeyAccess, true));
    // Lets go of the handle inside the tree before the tree is deleted.
    records.mvClose();
    ASSERT_TRUE(key.mbDeleteKeyTree(QStringLiteral("RefreshMsgs")));
    EXPECT_FALSE(records.mbOpen(key.mhKey(), QStringLiteral("RefreshMsgs"), KEY_READ, false));
    // A second delete reports the missing key as a failure and does not pass it off as success.
    EXPECT_FALSE(key.mbDeleteKeyTree(QStringLiteral("RefreshMsgs")));
    EXPECT_EQ(key.mlLastResult(), ERROR_FILE_NOT_FOUND);
    QString name;
    // With the only subtree gone, even index 0 is past the end. Outputs that are not wanted may be
    // null.
    EXPECT_FALSE(key.mbEnumKey(0, &name, nullptr, nullptr));
    EXPECT_EQ(key.mlLastResult(), ERROR_NO_MORE_ITEMS);
}

// ---- language --------------------------------------------------------------

TEST_F(SettingsTest, LanguageFromUserSettingOrMachineDefault)
{
    const QString settings = QStringLiteral("Vaults\\_-Global\\Settings");
    // Nothing anywhere: "GB".
    EXPECT_EQ(SettingsLight().moGetLanguage(), QStringLiteral("GB"));

    // An outdated "s" counts as missing: the machine default is returned and
    // copied into the user's settings.
    putProductValue(HKEY_CURRENT_USER, settings, QStringLiteral("0"), REG_SZ, sz(QStringLiteral("s")));
    putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("DefaultLanguage"), REG_SZ, sz(QStringLiteral("DE")));
    EXPECT_EQ(SettingsLight().moGetLanguage(), QStringLiteral("DE"));
    EXPECT_EQ(get(HKEY_CURRENT_USER, settings, QStringLiteral("0")), QStringLiteral("DE"));
    // The adopted language is stored in two places, the global vault settings and the user's root
    // key, and both have to agree.
    EXPECT_EQ(get(HKEY_CURRENT_USER, QString(), QStringLiteral("Language")), QStringLiteral("DE"));

    // The user's own setting wins from then on.
    putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("DefaultLanguage"), REG_SZ, sz(QStringLiteral("FR")));
    // The "DE" copied before is found first, so the changed machine default is not consulted.
    EXPECT_EQ(SettingsLight().moGetLanguage(), QStringLiteral("DE"));
}

TEST_F(SettingsTest, OutdatedMachineDefaultBecomesGbAndIsWrittenBackWhereAllowed)
{
    // A capital "S" counts as outdated just like the small one in the user's settings.
    putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("DefaultLanguage"), REG_SZ, sz(QStringLiteral("S")));
    // A user who may not write the machine root: the answer is the same, the
    // machine value stays as it was.
    hs::setRegistryHiveReadOnly(HKEY_LOCAL_MACHINE, true);
    // The failed write to the machine hive must not reach the caller; the language is still
    // returned.
    EXPECT_EQ(SettingsLight().moGetLanguage(), QStringLiteral("GB"));
    hs::setRegistryHiveReadOnly(HKEY_LOCAL_MACHINE, false);
    EXPECT_EQ(get(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("DefaultLanguage")), QStringLiteral("S"));

    // Now the copy is no longer wanted (the user has "GB"); a fresh user gets
    // the machine value rewritten.
    RegDeleteTree(HKEY_CURRENT_USER, hs::productRootKey());
    // With the user's settings deleted, the lookup reaches the machine's "S" again, and this time
    // the replacement can be written.
    EXPECT_EQ(SettingsLight().moGetLanguage(), QStringLiteral("GB"));
    EXPECT_EQ(get(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("DefaultLanguage")), QStringLiteral("GB"));
}

// ---- folders ---------------------------------------------------------------

TEST_F(SettingsTest, FolderKindsAndFallbacks)
{
    struct Row
    {
        const char *name;
        // Values placed below the machine root before the lookup; an empty list means nothing is
        // configured.
        QList<QPair<QString, QString>> machine; // value name, text
        int kind;
        QString expected;
    };
    const QString lan = QStringLiteral("LanFileDir");
    const QString shared = QStringLiteral("SharedLocation");
    const QString loc = QStringLiteral("Location");
    // The added separator follows the style of the path: "/opt/tw/lan" gets a slash, "C:\TW\Lan" a
    // backslash, and a doubled one shrinks to one. Kind 4 tries LanFileDir, then SharedLocation
    // plus "LanFiles", then a bare relative name, and an empty value counts as missing. Kind 12
    // takes the folder kind 4 would give and drops its last part. Kinds outside the known range
    // give an empty string, as does kind 0 with no install folder.
    const std::vector<Row> rows = {
        {"lan dir gets its separator", {{lan, QStringLiteral("/opt/tw/lan")}}, 4, QStringLiteral("/opt/tw/lan/")},
        {"windows form keeps backslash", {{lan, QStringLiteral("C:\\TW\\Lan")}}, 4, QStringLiteral("C:\\TW\\Lan\\")},
        {"one separator only", {{lan, QStringLiteral("/opt/lan//")}}, 4, QStringLiteral("/opt/lan/")},
        {"lan from shared", {{shared, QStringLiteral("/opt/shared")}}, 4, QStringLiteral("/opt/shared/LanFiles/")},
        {"lan with nothing", {}, 4, QStringLiteral("LanFiles\\")},
        {"empty value falls back",
         {{lan, QString()}, {shared, QStringLiteral("/s/")}},
         4,
         QStringLiteral("/s/LanFiles/")},
        {"inso bin", {{shared, QStringLiteral("/s")}}, 6, QStringLiteral("/s/FileFormats/InsoBin/")},
        {"parent of lan dir", {{lan, QStringLiteral("/opt/shared/LanFiles")}}, 12, QStringLiteral("/opt/shared/")},
        {"install folder", {{loc, QStringLiteral("/opt/tw")}}, 0, QStringLiteral("/opt/tw/")},
        {"install folder kind 5", {{loc, QStringLiteral("/opt/tw")}}, 5, QStringLiteral("/opt/tw/")},
        {"64-bit view", {{loc, QStringLiteral("/opt/tw")}}, 7, QStringLiteral("/opt/tw/")},
        {"32-bit view", {{loc, QStringLiteral("/opt/tw")}}, 16, QStringLiteral("/opt/tw/")},
        {"default data", {{loc, QStringLiteral("/opt/tw")}}, 10, QStringLiteral("/opt/tw/Default Data/")},
        {"default cards own value",
         {{QStringLiteral("DefaultCardDir"), QStringLiteral("/c")}},
         11,
         QStringLiteral("/c/")},
        {"configurations ini",
         {{loc, QStringLiteral("/opt/tw")}},
         14,
         QStringLiteral("/opt/tw/Default Configurations/VaultConfigurations.ini")},
        {"help folder by language", {{loc, QStringLiteral("/opt/tw")}}, 8, QStringLiteral("/opt/tw/Lang/GB/")},
        {"no install folder", {}, 0, QString()},
        {"kind 17", {{loc, QStringLiteral("/opt/tw")}}, 17, QString()},
        {"negative kind", {{loc, QStringLiteral("/opt/tw")}}, -1, QString()},
    };
    for (const Row &r : rows) {
        // Clears what the previous row stored; a leftover LanFileDir, for example, would hide the
        // fallback to SharedLocation.
        RegDeleteTree(HKEY_LOCAL_MACHINE, hs::productRootKey());
        for (const auto &[name, text] : r.machine)
            putProductValue(HKEY_LOCAL_MACHINE, QString(), name, REG_SZ, sz(text));
        // Needs a new object per row, because folders already looked up are remembered in the
        // object.
        EXPECT_EQ(SettingsLight().moGetPath(r.kind), r.expected) << r.name;
    }
    // Kind 15 returns a pattern, with the "%s" still to be filled in by the caller.
    EXPECT_TRUE(SettingsLight().moGetPath(15).contains(QStringLiteral("%s")));
}

TEST_F(SettingsTest, CachedFolderIsReadOncePerObject)
{
    putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ, sz(QStringLiteral("/one")));
    SettingsLight settings;
    EXPECT_EQ(settings.moGetPath(0), QStringLiteral("/one/"));
    putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ, sz(QStringLiteral("/two")));
    // Kind 2 is asked for the first time here and still gives the old folder, so it shares the
    // remembered value with kind 0. Only a new object sees the change.
    EXPECT_EQ(settings.moGetPath(2), QStringLiteral("/one/"));
    EXPECT_EQ(SettingsLight().moGetPath(0), QStringLiteral("/two/"));
}

TEST_F(SettingsTest, HelpFileFallsBackToGbFolder)
{
    const QString install = hs::test::freshDir(QStringLiteral("install"));
    putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ, sz(install));
    putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("DefaultLanguage"), REG_SZ, sz(QStringLiteral("DE")));
    const QString de = install + QStringLiteral("/Lang/DE/Vaultview.chm");
    const QString gb = install + QStringLiteral("/Lang/GB/Vaultview.chm");
    EXPECT_EQ(SettingsLight().moGetPath(9), de); // neither exists: the language's own path
    QDir().mkpath(install + QStringLiteral("/Lang/GB"));
    // The file only has to exist, so opening it for writing is enough; the temporary closes it at
    // the end of the statement.
    QFile(gb).open(QIODevice::WriteOnly);
    EXPECT_EQ(SettingsLight().moGetPath(9), gb);
    QDir().mkpath(install + QStringLiteral("/Lang/DE"));
    QFile(de).open(QIODevice::WriteOnly);
    // As soon as the file for the user's own language exists, it is preferred to the GB one.
    EXPECT_EQ(SettingsLight().moGetPath(9), de);
}

TEST_F(SettingsTest, UserDataFolderIsMadeBelowXdgData)
{
    const QString expected =
        QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + QStringLiteral("/Tarnwick/Tarnwick Zef/");
    // Removed first, so that the folder found afterwards must have been made by the call.
    QDir(expected).removeRecursively();
    QString dir;
    EXPECT_EQ(ghGetLocalAppDataDir(dir), S_OK);
    EXPECT_EQ(dir, expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    EXPECT_EQ(SettingsLight().moGetPath(3), expected);

    QString path;
    EXPECT_TRUE(gbGetSpecialFolderPath(nullptr, path, CSIDL_APPDATA | CSIDL_FLAG_CREATE, false));
    // This function returns the bare folder, without the closing separator that
    // ghGetLocalAppDataDir adds.
    EXPECT_EQ(path, QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")));
    // An id with no folder behind it is reported as false.
    EXPECT_FALSE(gbGetSpecialFolderPath(nullptr, path, 0x7F, true));
}

// ---- vault keys ------------------------------------------------------------

TEST_F(SettingsTest, VaultKeySearchOrderAndRequiredValue)
{
    // Vault present in both lists, "DbName" only in the machine list.
    putProductValue(HKEY_LOCAL_MACHINE, QStringLiteral("Databases\\Tide"), QStringLiteral("DbName"), REG_SZ,
                    sz(QStringLiteral("m")));
    putProductValue(HKEY_CURRENT_USER, QStringLiteral("Vaults\\Tide"), QStringLiteral("Where"), REG_SZ,
                    sz(QStringLiteral("user")));
    const QString dbName = QStringLiteral("DbName");
    SettingsLight settings;
    Registry key;
    QString text;

    // The user list comes first in this mode, but its "Tide" has no "DbName". Asking for that
    // value makes the search pass over the key and go on to the machine list.
    ASSERT_TRUE(settings.mbOpenVaultKey(QStringLiteral("Tide"), key, &dbName, false, 8 | 0x100));
    ASSERT_TRUE(key.mbGetString(dbName, text));
    EXPECT_EQ(text, QStringLiteral("m"));

    // Without a value name the user list answers first in mode 8, the
    // machine list in mode 4.
    ASSERT_TRUE(settings.mbOpenVaultKey(QStringLiteral("tide"), key, nullptr, false, 8 | 0x100));
    // The two keys hold different values, so the value found tells which list answered. The
    // lower-case "tide" also shows that vault names ignore case.
    EXPECT_TRUE(key.mbHasValue(QStringLiteral("Where")));
    ASSERT_TRUE(settings.mbOpenVaultKey(QStringLiteral("tide"), key, nullptr, false, 4 | 0x100));
    EXPECT_TRUE(key.mbHasValue(dbName));

    // Mode 2 never looks at the machine list.
    EXPECT_FALSE(settings.mbOpenVaultKey(QStringLiteral("Tide"), key, &dbName, false, 2 | 0x100));
    // The key was open from the call before. A failed search closes it, so a caller cannot go on
    // working with the previous vault by mistake.
    EXPECT_FALSE(key.mbIsOpen());

    struct Row
    {
        const char *name;
        QString vault;
        std::uint16_t flags;
    };
    // Mode 3 is refused although it contains the bit of mode 2, so modes cannot be combined
    // freely. A name with backslashes is refused outright, since as part of a key path it would
    // lead away from the vault list.
    const std::vector<Row> refused = {
        {"empty name", QString(), 8 | 0x100},
        {"unknown mode", QStringLiteral("Tide"), 3 | 0x100},
        {"mode zero", QStringLiteral("Tide"), 0x100},
        {"name reaching another key", QStringLiteral("Tide\\..\\Other"), 8 | 0x100},
        {"absent vault", QStringLiteral("Nope"), 4 | 0x100},
    };
    for (const Row &r : refused)
        EXPECT_FALSE(settings.mbOpenVaultKey(r.vault, key, nullptr, false, r.flags)) << r.name;

    // Creating in the user list with write access.
    ASSERT_TRUE(settings.mbOpenVaultKey(QStringLiteral("New"), key, nullptr, true, 2 | 0x300));
    EXPECT_TRUE(key.mbSetString(QStringLiteral("DbServer"), QStringLiteral("local")));
    // Read back through a separate key, which shows that the vault was created in the user's list
    // and not just that the open handle accepts the value.
    EXPECT_EQ(get(HKEY_CURRENT_USER, QStringLiteral("Vaults\\New"), QStringLiteral("DbServer")),
              QStringLiteral("local"));
}

TEST_F(SettingsTest, ShellRoot)
{
    putProductValue(HKEY_CURRENT_USER, QStringLiteral("Vaults\\A"), QStringLiteral("ShellRoot"), REG_SZ,
                    sz(QStringLiteral("/home/u/A")));
    putProductValue(HKEY_CURRENT_USER, QStringLiteral("Vaults\\B"), QStringLiteral("ShellRoot"), REG_SZ, QByteArray());
    putProductValue(HKEY_LOCAL_MACHINE, QStringLiteral("Databases\\C"), QStringLiteral("ShellRoot"), REG_SZ,
                    sz(QStringLiteral("D:\\Vaults\\C\\")));
    SettingsLight settings;
    EXPECT_EQ(settings.moGetShellRoot(QStringLiteral("A")), QStringLiteral("/home/u/A/"));
    // A stored but empty root stays empty. Adding the separator here would turn it into "/", the
    // root of the file system.
    EXPECT_EQ(settings.moGetShellRoot(QStringLiteral("B")), QString());
    // Found through the machine list, and already ending in a backslash, so nothing is added.
    EXPECT_EQ(settings.moGetShellRoot(QStringLiteral("C")), QStringLiteral("D:\\Vaults\\C\\"));
    EXPECT_EQ(settings.moGetShellRoot(QStringLiteral("Z")), QString());
}

// ---- product name ----------------------------------------------------------

TEST_F(SettingsTest, ProductName)
{
    const QString fallback = QString::fromUtf16(hs::kDefaultProductName);
    EXPECT_EQ(goGetProductName(fallback), fallback);
    // The empty value name addresses the default value of the product's root key. The machine's is
    // asked first, then the user's, then the fallback passed in.
    putProductValue(HKEY_CURRENT_USER, QString(), QString(), REG_SZ, sz(QStringLiteral("User Name")));
    EXPECT_EQ(goGetProductName(fallback), QStringLiteral("User Name"));
    putProductValue(HKEY_LOCAL_MACHINE, QString(), QString(), REG_SZ, QByteArray()); // empty counts as missing
    EXPECT_EQ(goGetProductName(fallback), QStringLiteral("User Name"));
    // 600 characters and the terminator take 1202 bytes. A name over the limit is passed over like
    // a missing one, not cut short.
    putProductValue(HKEY_LOCAL_MACHINE, QString(), QString(), REG_SZ,
                    sz(QString(600, QLatin1Char('x')))); // > 1,024 bytes
    EXPECT_EQ(goGetProductName(fallback), QStringLiteral("User Name"));
    putProductValue(HKEY_LOCAL_MACHINE, QString(), QString(), REG_SZ, sz(QStringLiteral("Machine Name")));
    EXPECT_EQ(goGetProductName(fallback), QStringLiteral("Machine Name"));
}

// ---- window placements -----------------------------------------------------

TEST_F(SettingsTest, WndRegistryChecksSizesAndTypes)
{
    WndRegistry wnd;
    ASSERT_TRUE(wnd.mbIsKeyOpen());
    // Negative coordinates are ordinary on a desktop with several screens, so the sign has to
    // survive being stored as bytes.
    const WndRegistry::Rect r {-10, 20, 300, -1};
    ASSERT_TRUE(wnd.mbSetRect(QStringLiteral("Main"), r));
    WndRegistry::Rect back;
    ASSERT_TRUE(wnd.mbGetRect(QStringLiteral("Main"), back));
    EXPECT_EQ(back.left, -10);
    EXPECT_EQ(back.top, 20);
    EXPECT_EQ(back.right, 300);
    EXPECT_EQ(back.bottom, -1);

    // A rectangle is four 32-bit numbers, 16 bytes. "Short" fails on its size; "Typed" has the
    // right size but is not binary. Neither may touch the caller's rectangle.
    putProductValue(HKEY_CURRENT_USER, QStringLiteral("Formwright"), QStringLiteral("Short"), REG_BINARY,
                    QByteArray(12, '\1'));
    putProductValue(HKEY_CURRENT_USER, QStringLiteral("Formwright"), QStringLiteral("Typed"), REG_SZ,
                    QByteArray(16, '\1'));
    WndRegistry::Rect untouched {1, 2, 3, 4};
    EXPECT_FALSE(wnd.mbGetRect(QStringLiteral("Short"), untouched));
    EXPECT_FALSE(wnd.mbGetRect(QStringLiteral("Typed"), untouched));
    EXPECT_EQ(untouched.left, 1);

    ASSERT_TRUE(wnd.mbSetLocation(QStringLiteral("Bar"), QByteArray(8, '\2')));
    QByteArray loc;
    EXPECT_TRUE(wnd.mbGetLocation(QStringLiteral("Bar"), loc));
    EXPECT_EQ(loc, QByteArray(8, '\2'));
    // Storing seven bytes succeeds; the length of 8 is checked when the location is read.
    ASSERT_TRUE(wnd.mbSetLocation(QStringLiteral("Bad"), QByteArray(7, '\2')));
    EXPECT_FALSE(wnd.mbGetLocation(QStringLiteral("Bad"), loc));

    bool flag = false;
    ASSERT_TRUE(wnd.mbSetFloating(QStringLiteral("Bar"), true));
    EXPECT_TRUE(wnd.mbGetFloating(QStringLiteral("Bar"), flag));
    EXPECT_TRUE(flag);
    putProductValue(HKEY_CURRENT_USER, QStringLiteral("Formwright"), QStringLiteral("OddFloat"), REG_DWORD,
                    bytes({3, 0, 0, 0}));
    // The name asked for is "Odd" and the value read is "OddFloat": the method adds the suffix
    // itself. The stored 3 is not 1, so the window is not floating, while mbGetBool looks at bit 0
    // of the same 3 and gives true.
    EXPECT_TRUE(wnd.mbGetFloating(QStringLiteral("Odd"), flag));
    EXPECT_FALSE(flag); // only 1 means floating
    EXPECT_TRUE(wnd.mbGetBool(QStringLiteral("OddFloat"), flag));
    EXPECT_TRUE(flag); // the lowest bit is the flag
    ASSERT_TRUE(wnd.mbSetBool(QStringLiteral("B"), false));
    EXPECT_TRUE(wnd.mbGetBool(QStringLiteral("B"), flag));
    EXPECT_FALSE(flag);
}

TEST_F(SettingsTest, WndRegistryWithoutKeyRefusesAtOnce)
{
    // The key is opened in the constructor, so the hive only has to be locked while the object is
    // made.
    hs::setRegistryHiveReadOnly(HKEY_CURRENT_USER, true);
    WndRegistry wnd;
    // Unlocked again before the calls, so that their refusal comes from the key that never opened
    // and not from the hive.
    hs::setRegistryHiveReadOnly(HKEY_CURRENT_USER, false);
    EXPECT_FALSE(wnd.mbIsKeyOpen());
    bool flag = false;
    WndRegistry::Rect r;
    EXPECT_FALSE(wnd.mbGetRect(QStringLiteral("Main"), r));
    EXPECT_FALSE(wnd.mbSetFloating(QStringLiteral("Bar"), true));
    EXPECT_FALSE(wnd.mbGetBool(QStringLiteral("B"), flag));
}

// ---- regtool ---------------------------------------------------------------

TEST_F(SettingsTest, RegtoolSetThenGet)
{
    const QString tool = QStringLiteral(HS_BIN_DIR "/regtool");
    const QString path = QStringLiteral("Software\\Tarnwick\\Applications\\Quillbrook Tidewell\\X");
    QProcess set;
    // Arguments go as a list without a shell, so the space and the backslashes in the key path
    // arrive unchanged.
    set.start(tool,
              {QStringLiteral("set"), QStringLiteral("HKCU"), path, QStringLiteral("v"), QStringLiteral("dword"),
               QStringLiteral("5")});
    // Waits at most 30 seconds. Asserting here keeps the exit code of a process that has not
    // finished from being read.
    ASSERT_TRUE(set.waitForFinished(30000));
    ASSERT_EQ(set.exitCode(), 0) << set.readAllStandardError().toStdString();
    // Hides the fixture's `get` helper for the rest of this test.
    QProcess get;
    get.start(tool, {QStringLiteral("get"), QStringLiteral("HKCU"), path, QStringLiteral("v")});
    ASSERT_TRUE(get.waitForFinished(30000));
    ASSERT_EQ(get.exitCode(), 0) << get.readAllStandardError().toStdString();
    // trimmed() takes off the line end, so only the number itself is compared.
    EXPECT_EQ(get.readAllStandardOutput().trimmed(), QByteArray("5"));
    Registry key;
    DWORD v = 0;
    // Reads the value in this process too, which shows that the tool and the library use the same
    // store. mbGetDword accepts only number types, so the tool cannot have stored the 5 as text.
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, path, KEY_READ, false));
    EXPECT_TRUE(key.mbGetDword(QStringLiteral("v"), v));
    EXPECT_EQ(v, 5u);
}

} // namespace
