// The pieces of the vault login that stand on their own: the version check,
// the remembered login settings and their older form, and the connection's
// text helpers.

#include "admin/servertree/fvhelpers.h"
#include "admin/servertree/vaultlogin.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/errno_map.h"
#include "platform/text.h"
#include "shared/infra/settings.h"
#include "shared/infra/vaultloginsettings.h"
#include "testsupport/treeworld.h"

using namespace treetest;

// Two plain tests feed fixed values to the version check and to the text and address helpers; the
// tests on LoginSettings then run a VaultLoginSettings object against a registry entry and a test
// server. In those, the server's flags are set first, the entry is left missing, filled by hand or
// written with mbWrite, and then mbRead is called. Checked afterwards are the object, the values
// in the entry and the questions the scripted prompter recorded. Object and entry meet only
// through the key path built from server and vault name, so settings() and entry() must use the
// same pair.
TEST(VersionCheck, DatabaseAndRequiredClientVersions)
{
    struct Row
    {
        const char *name;
        long dbVersion;
        const char *required;
        bool ok;
    };
    // The minor number counts only when the majors are equal: against this client, 3402.1, a
    // required 3402.2 fails on the minor, while 3401.5 passes although 5 is above 1.
    const Row rows[] = {
        {"below the range", 3399, "", false},
        {"lowest", 3400, "", true},
        {"above the range", 3500, "", false},
        {"this client exactly", 3402, "3402.1", true},
        {"newer minor", 3402, "3402.2", false},
        {"newer major", 3402, "3403", false},
        {"older major with a higher minor", 3402, "3401.5", true},
        {"zero", 3402, "0", true},
        {"empty", 3402, "", true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row, so that no state or message of one row reaches the next.
        CCheckClientCompitability check;
        EXPECT_EQ(check.mbCheck(row.dbVersion, 7, QString::fromLatin1(row.required)), row.ok);
    }
    CCheckClientCompitability check;
    ASSERT_FALSE(check.mbCheck(3402, 7, QStringLiteral("3403.2")));
    // The versions are shown split by hundreds: 3402 with the second argument 7 reads 34.2.7, and
    // the required 3403.2 reads 34.3.2.
    EXPECT_EQ(check.moGetMessage(),
              QStringLiteral("Server version 34.2.7 requires client version 34.3.2 or later\n\n"
                             "Client version installed: 34.2.1\nServer version installed: 34.2.7"));
}

TEST(ConnectionText, JoinSplitAndAnswerLists)
{
    EXPECT_EQ(goJoinStrings({}, QLatin1Char('\n')), QString());
    // The separator follows the last piece too, which the split below has to undo.
    EXPECT_EQ(goJoinStrings({QStringLiteral("a"), QStringLiteral("b")}, QLatin1Char('\n')), QStringLiteral("a\nb\n"));
    QStringList pieces;
    gvSplitString(QStringLiteral("a\n\nb\n"), QLatin1Char('\n'), pieces);
    // The empty piece in the middle is kept, but the separator at the end does not start another
    // piece.
    EXPECT_EQ(pieces, (QStringList {QStringLiteral("a"), QString(), QStringLiteral("b")}));
    pieces.clear();
    gvSplitString(QString(), QLatin1Char('\n'), pieces);
    EXPECT_TRUE(pieces.isEmpty());
    QStringList answer;
    // The literal is A, two backslashes, B at run time; each backslash separates, so an empty
    // answer stands between them.
    gvSplitAnswerList(QStringLiteral("A\\\\B"), answer);
    EXPECT_EQ(answer, (QStringList {QStringLiteral("A"), QString(), QStringLiteral("B")}));
    answer.clear();
    gvSplitAnswerList(QString(), answer);
    EXPECT_TRUE(answer.isEmpty());

    QString address;
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int error = -1;
    EXPECT_TRUE(gbResolveHostAddress("127.0.0.1", address, error));
    EXPECT_EQ(address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(error, 0);
    // The top-level name "invalid" is reserved and never resolves, so the failure does not depend
    // on the network.
    EXPECT_FALSE(gbResolveHostAddress("no-such-host.invalid", address, error));
    EXPECT_NE(error, 0);
    EXPECT_FALSE(gbResolveHostName(QStringLiteral("no-such-host.invalid"), address));
    EXPECT_TRUE(address.isEmpty());
}

namespace {

class LoginSettings : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        registerServer();
    }
    VaultLoginSettings settings()
    {
        VaultLoginSettings s;
        s.m_vaultName = kVault;
        s.m_serverName = QStringLiteral("127.0.0.1");
        return s;
    }
    void setServerFlags(int flags)
    {
        // ASSERT_EQ returns from this helper only, so it must be void, and the calling test goes
        // on after a failure.
        ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("LoginFlags")}, {QString::number(flags)}), S_OK);
    }
    std::unique_ptr<Registry> entry()
    {
        auto key = std::make_unique<Registry>();
        // EXPECT_TRUE and not ASSERT_TRUE, because the helper returns a value. Two tests call it
        // before the first mbRead to prepare the entry.
        EXPECT_TRUE(key->mbOpen(HKEY_CURRENT_USER,
                                VaultLoginSettings::moVaultKeyPath(QStringLiteral("127.0.0.1"), kVault), KEY_ALL_ACCESS,
                                true));
        return key;
    }
};

} // namespace

TEST_F(LoginSettings, AVaultWithoutEntryOnAnAutomaticServerFollowsTheServer)
{
    alertpane::ScriptedScope prompter;
    setServerFlags(0x21);
    VaultLoginSettings s = settings();
    EXPECT_TRUE(s.mbRead(nullptr, hs::tree::loginQuestions())); // the result of writing the new entry
    // 9 is neither of the values expected below, so a value that was not filled in shows up.
    DWORD fromServer = 9, automatic = 9;
    ASSERT_TRUE(entryDword(QStringLiteral("SettingsFromServer"), fromServer));
    ASSERT_TRUE(entryDword(QStringLiteral("SinglePointLogin"), automatic));
    EXPECT_EQ(fromServer, 1u);
    // The server's automatic login is not copied into the entry: the local value stays 0, and
    // SettingsFromServer at 1 records that the server decides.
    EXPECT_EQ(automatic, 0u);
    EXPECT_TRUE(prompter->records().isEmpty());
}

TEST_F(LoginSettings, LocalAutomaticLoginAgainstAServerWithoutItAsksAndNoKeepsTheLocalChoice)
{
    alertpane::ScriptedScope prompter;
    setServerFlags(0x01);
    {
        // The key is closed again at the end of this block, before mbRead works on the same entry.
        auto key = entry();
        ASSERT_TRUE(key->mbSetDword(QStringLiteral("SinglePointLogin"), 1));
    }
    // The answer must be queued before mbRead, which asks the question while it runs.
    prompter->pushAnswer(IDNO);
    VaultLoginSettings s = settings();
    s.mbRead(nullptr, hs::tree::loginQuestions());
    ASSERT_EQ(prompter->records().size(), 1);
    const QString text = prompter->records()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("You have set the vault Demo to use automatic login as\n"
                                               "the currently logged in user in windows.")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("The archive server is set to not use automatic login.")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("Do you wish to use the server default?")));
    // The mask leaves only the button set, so an icon or default button in the style does not
    // matter here.
    EXPECT_EQ(prompter->records()[0].style & MB_TYPEMASK, MB_YESNO);
    DWORD fromServer = 9;
    ASSERT_TRUE(entryDword(QStringLiteral("SettingsFromServer"), fromServer));
    EXPECT_EQ(fromServer, 0u);
    EXPECT_FALSE(s.m_fromServer);
}

TEST_F(LoginSettings, PasswordsAreProtectedAndForgottenWithoutRemember)
{
    alertpane::ScriptedScope prompter;
    setServerFlags(0);
    VaultLoginSettings s = settings();
    s.m_user = QStringLiteral("jane");
    // The umlaut makes the round trip depend on the encoding as well; a plain ASCII password would
    // not show a wrong one.
    s.m_password = QStringLiteral("Pässword-42");
    s.m_remember = true;
    s.m_fromServer = false;
    ASSERT_TRUE(s.mbWrite());
    // Kept beyond this block, since the damaged entry at the end of the test is made from these
    // bytes.
    QByteArray config;
    {
        auto key = entry();
        ASSERT_TRUE(key->mbGetBinary(QStringLiteral("Config"), config));
    }
    // Looked for as UTF-16 and as UTF-8, as the plain text could have been stored in either form.
    EXPECT_FALSE(config.contains(hs::toUtf16Le(QStringLiteral("Pässword-42"))));
    EXPECT_FALSE(config.contains(QStringLiteral("Pässword-42").toUtf8()));
    VaultLoginSettings read = settings();
    EXPECT_TRUE(read.mbRead(nullptr, hs::tree::loginQuestions()));
    EXPECT_EQ(read.m_password, QStringLiteral("Pässword-42"));
    EXPECT_TRUE(read.m_remember);

    // Remember off: the next write empties the password.
    read.m_remember = false;
    // Turning the flag off changes only the object; the stored password goes with this write,
    // while the user name stays.
    ASSERT_TRUE(read.mbWrite());
    VaultLoginSettings after = settings();
    EXPECT_TRUE(after.mbRead(nullptr, hs::tree::loginQuestions()));
    EXPECT_EQ(after.m_user, QStringLiteral("jane"));
    EXPECT_TRUE(after.m_password.isEmpty());
    EXPECT_FALSE(after.m_remember);

    // A Config that this user's key did not make reads as no password.
    {
        auto key = entry();
        // Flipping one bit always changes the byte. The bytes are from the first write, which held
        // the password, so an empty result below comes from the damage and not from the emptied
        // Config.
        config[config.size() - 1] = char(config.at(config.size() - 1) ^ 0x40);
        ASSERT_TRUE(key->mbSetBinary(QStringLiteral("Config"), config));
    }
    VaultLoginSettings tampered = settings();
    EXPECT_FALSE(tampered.mbRead(nullptr, hs::tree::loginQuestions()));
    EXPECT_TRUE(tampered.m_password.isEmpty());
    // A damaged Config is reported by the result of mbRead alone, without a message to the user.
    EXPECT_TRUE(prompter->records().isEmpty());
}

TEST_F(LoginSettings, TheOlderFormIsConvertedOnTheFirstRead)
{
    alertpane::ScriptedScope prompter;
    setServerFlags(0);
    // Older form: prefix (character 14 the remember flag), password,
    // suffix, each byte combined with the low byte of the key.
    QByteArray plain = QByteArray(VaultLoginSettings::kLegacyPrefix, 'x');
    plain[14] = '1';
    plain += hs::toCp1252(QStringLiteral("old-pw"));
    plain += QByteArray(VaultLoginSettings::kLegacySuffix, 'y');
    const auto &key = VaultLoginSettings::legacyKey();
    QByteArray legacy(plain);
    // The key repeats over the whole text, byte i using element i modulo the key's size. XOR is
    // its own inverse, so the same step turns the bytes back into plain text.
    for (qsizetype i = 0; i < legacy.size(); ++i)
        legacy[i] = char(std::uint8_t(legacy[i]) ^ std::uint8_t(key[size_t(i) % key.size()] & 0xFF));
    {
        auto k = entry();
        ASSERT_TRUE(k->mbSetString(QStringLiteral("User"), QStringLiteral("olduser")));
        ASSERT_TRUE(k->mbSetDword(QStringLiteral("SettingsFromServer"), 0));
        ASSERT_TRUE(k->mbSetBinary(QStringLiteral("Config"), legacy));
        // The length of the whole blob, not of the password: prefix plus 6 bytes for "old-pw" plus
        // suffix.
        ASSERT_TRUE(k->mbSetDword(QStringLiteral("Cache"), DWORD(legacy.size())));
    }
    VaultLoginSettings s = settings();
    EXPECT_TRUE(s.mbRead(nullptr, hs::tree::loginQuestions()));
    EXPECT_EQ(s.m_user, QStringLiteral("olduser"));
    EXPECT_EQ(s.m_password, QStringLiteral("old-pw"));
    EXPECT_TRUE(s.m_remember);
    // Only the presence of the two values matters, not the number read: after the conversion
    // CacheW is there and Cache is gone.
    DWORD length = 0;
    EXPECT_TRUE(entryDword(QStringLiteral("CacheW"), length));
    EXPECT_FALSE(entryDword(QStringLiteral("Cache"), length));
    auto k = entry();
    QByteArray config;
    ASSERT_TRUE(k->mbGetBinary(QStringLiteral("Config"), config));
    // The read itself must have rewritten Config, as no mbWrite is called in this test.
    EXPECT_NE(config, legacy);
    EXPECT_FALSE(config.contains("old-pw"));
}
