// The card editor's settings and message boxes.

#include "outside/keelcraft/keelcraft.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/database/tests/vaultworld.h"
#include "platform/hresult_codes.h"
#include "shared/infra/settings.h"

#include <QCoreApplication>

TEST(KeelcraftMessages, SilentModeAnswersTheNegativeButton)
{
    const struct
    {
        std::uint32_t style;
        int answer;
    } rows[] = {
        {MB_OK | MB_ICONWARNING, IDOK},     {MB_OKCANCEL, IDCANCEL},
        {MB_ABORTRETRYIGNORE, IDIGNORE},    {MB_YESNOCANCEL, IDCANCEL},
        {MB_YESNO | MB_ICONQUESTION, IDNO}, {MB_RETRYCANCEL, IDCANCEL},
        {MB_CANCELTRYCONTINUE, IDCANCEL},
    };
    // Puts the prompter into scripted mode, the state that leaving silent mode must bring back.
    alertpane::ScriptedScope scope;
    keelcraft::setSilent(true);
    EXPECT_TRUE(keelcraft::isSilent());
    for (const auto &row : rows) {
        SCOPED_TRACE(row.style);
        EXPECT_EQ(keelcraft::silentAnswer(row.style), row.answer);
        // Nothing has been queued, so the answer has to come from silentAnswer, this time through
        // the prompter.
        EXPECT_EQ(giMsg(QStringLiteral("question"), row.style), row.answer);
    }
    EXPECT_EQ(giMsgYesNoCancel(QStringLiteral("Save?")), IDCANCEL);
    keelcraft::setSilent(false);
    // Back in the scripted mode of the scope: answers come from the queue.
    EXPECT_EQ(scope->mode(), alertpane::Prompter::Mode::Scripted);
    scope->pushAnswer(IDNO);
    EXPECT_EQ(giMsgYesNoCancel(QStringLiteral("Save changes to \"A\"?")), IDNO);
    scope->pushAnswer(IDOK);
    // This overload looks up string 89 and falls back to the given text; the check below expects
    // that text with "Demo" in place of %s.
    gvMsgOk(89, QStringLiteral("Error reading the serial numbers from database \"%s\"."), QStringLiteral("Demo"));
    const QList<alertpane::PromptRecord> records = scope->records();
    ASSERT_GE(records.size(), 2);
    // Counted from the end, so the check holds whether or not the boxes answered in silent mode
    // were recorded.
    EXPECT_EQ(records.at(records.size() - 2).style & MB_TYPEMASK, MB_YESNOCANCEL);
    EXPECT_EQ(records.last().text, QStringLiteral("Error reading the serial numbers from database \"Demo\"."));
    EXPECT_EQ(records.last().style & MB_TYPEMASK, MB_OK);
}

TEST(KeelcraftSettings, FoldersAndVaultNames)
{
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), QStringLiteral("/opt/zef/")));
    // Written without the trailing separator, unlike Location above; moGetPath(2) is expected to
    // add it.
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("LanFileDir"), QStringLiteral("/opt/zef/lan")));
    // Created after the values are written, so the checks do not depend on when they are read.
    Settings settings;
    EXPECT_EQ(settings.moGetPath(2000), QStringLiteral("/opt/zef/"));
    EXPECT_EQ(settings.moGetPath(2), QStringLiteral("/opt/zef/lan/"));
    EXPECT_EQ(settings.moGetPath(2500), QCoreApplication::applicationDirPath() + QLatin1Char('/'));
    // An id without a folder gives an empty string.
    EXPECT_EQ(settings.moGetPath(7), QString());

    // Vault entries of both lists, each once; keys without an archive server
    // are not vaults.
    const struct
    {
        // "Beta" and "beta" differ only in case and stand in different lists, so they test that
        // duplicates are dropped across both.
        HKEY hive;
        const char *path;
    } entries[] = {{HKEY_CURRENT_USER, "\\Vaults\\Alpha"},
                   {HKEY_CURRENT_USER, "\\Vaults\\Beta"},
                   {HKEY_LOCAL_MACHINE, "\\Databases\\beta"},
                   {HKEY_LOCAL_MACHINE, "\\Databases\\Gamma"}};
    for (const auto &e : entries) {
        Registry key;
        ASSERT_TRUE(key.mbOpen(e.hive, hs::productRootKey() + QString::fromLatin1(e.path), KEY_ALL_ACCESS, true));
        // The listing only asks whether this value exists; its content plays no part.
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ServerLoc"), QStringLiteral("host")));
    }
    Registry global;
    // Puts "_-Global" among the user's vaults without a ServerLoc value, so the listing has to
    // pass over it.
    ASSERT_TRUE(global.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Vaults\\_-Global\\Settings"),
                              KEY_ALL_ACCESS, true));
    QStringList names;
    ASSERT_TRUE(settings.mbGetDbNames(names));
    // The user's names come first and "Beta" keeps the user's spelling; the machine's list adds
    // only "Gamma".
    EXPECT_EQ(names, (QStringList {QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")}));
}

namespace {

// Adds nothing to the vault fixture; it only gives these tests a suite name of their own.
class KeelcraftLogin : public dbtest::VaultWorld
{
};

} // namespace

TEST_F(KeelcraftLogin, VerifiesTheConnectionAndKnowsItsUser)
{
    Settings settings;
    long user = 0;
    // No application connection has been set yet, so there is no user to report.
    EXPECT_FALSE(settings.mbGetLoggedInUser(user));
    RefPtr<Db> db(new Db);
    // The connection exists but has not been opened, which must read as not logged in rather than
    // as another failure.
    EXPECT_EQ(settings.mhVerifyLogin(db.get(), 4, nullptr, nullptr, nullptr, nullptr, false), E_VONK_NOT_LOGGED_IN);
    db->mvSetLogin(QStringLiteral("Admin"));
    db->mvSetPassword(dbtest::kAdminPassword);
    // An assertion, because every check after it needs the open connection.
    ASSERT_EQ(db->mhOpen(132, dbtest::kVault, nullptr, nullptr, false), S_OK);
    EXPECT_EQ(settings.mhVerifyLogin(db.get(), 4, nullptr, nullptr, nullptr, nullptr, false), S_OK);
    // Takes a second reference beside the RefPtr's own.
    settings.mvSetApplicationDb(db.get());
    ASSERT_TRUE(settings.mbGetLoggedInUser(user));
    EXPECT_EQ(user, 2);
    EXPECT_EQ(settings.moGetShellRoot(dbtest::kVault), m_dir + QStringLiteral("/view/"));
    settings.mvSetApplicationDb(nullptr);
    // The one left is the RefPtr's, which shows that setting null gave back the settings object's
    // reference.
    EXPECT_EQ(db->refCount(), 1);
}
