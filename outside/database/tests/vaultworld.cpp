/*
 * Builds a complete vault environment before each test and takes it down afterwards. An external
 * tool seeds the database, a daemon inside the test process serves the logins, and registry
 * entries let the client find both. SetUp takes the description and the server text from virtual
 * methods, so a derived fixture can replace either and keep the rest. The order matters: old
 * registry keys go first, and the vault's entry comes last because it records the port of the
 * running daemon.
 */
#include "outside/database/tests/vaultworld.h"

#include "outside/vaultkeeper/vkclient.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/hresult_codes.h"
#include "shared/infra/settings.h"
#include "testsupport/testenv.h"

#include <QFile>
#include <QProcess>

namespace dbtest {

namespace {

// Used twice: the seed tool receives it, and the daemon stores it as the SQL password of
// card_owner. Both must agree, or the login handed out would not open the database.
const QString kOwnerPassword = QStringLiteral("owner-pw");

} // namespace

// The raw string leaves escapes to the JSON parser: "General\nDetails" reaches it as backslash and
// n and becomes two lines, one for each tab page, matching "page" 0 and 1. The type 0x10001 is
// quoted because JSON has no hexadecimal numbers.
const char *VaultWorld::description() const
{
    return R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "users": [
    { "login": "Admin", "fullName": "Administrator" },
    { "login": "jane", "fullName": "Jane Doe" }
  ],
  "variables": [
    { "name": "PartNo", "type": 1, "values": ["A-1", "A-1", "B-2"] },
    { "name": "Description", "type": 1 },
    { "name": "Weight", "type": 3 },
    { "name": "Approved", "type": 5 },
    { "name": "FreeText", "type": "0x10001" }
  ],
  "serialNumbers": [
    { "name": "Serial", "type": 1, "data": "SN-%d", "counter": 7 },
    { "name": "Drawing", "type": 1, "data": "DR-%d", "counter": 1 }
  ],
  "cards": [
    { "name": "Part Card", "type": 0, "folder": "Projects", "extensions": ["dwg", "prt"],
      "width": 420, "height": 300,
      "controls": [
        { "type": "text", "x": 10, "y": 10, "width": 80, "height": 16, "text": "Part number:" },
        { "type": "tab", "x": 10, "y": 40, "width": 380, "height": 200, "text": "General\nDetails",
          "children": [
            { "type": "edit", "x": 20, "y": 70, "width": 200, "height": 20, "variable": "PartNo", "page": 0,
              "tooltip": "The part's number" },
            { "type": "edit", "x": 20, "y": 70, "width": 300, "height": 60, "variable": "Description", "page": 1,
              "flags": 256 }
          ] },
        { "type": "date", "x": 10, "y": 250, "width": 120, "height": 20, "variable": "Approved" }
      ] }
  ]
})";
}

void VaultWorld::seed(const char *description, const QString &server)
{
    const QString json = hs::test::freshDir(QStringLiteral("seed")) + QStringLiteral("/vault.json");
    QFile f(json);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(description);
    // Closing flushes the buffered text, so the tool started below reads the whole description.
    f.close();
    QProcess seed;
    QStringList args {QStringLiteral("--password-stdin"), QStringLiteral("--replace"), json};
    if (!server.isEmpty())
        args = QStringList {QStringLiteral("--server"), server} + args;
    seed.start(QStringLiteral(HS_BIN_DIR "/querion-seed"), args);
    ASSERT_TRUE(seed.waitForStarted());
    // The password goes through standard input, which keeps it off the command line. The newline
    // ends it, and closing the channel signals end of input.
    seed.write(kOwnerPassword.toUtf8() + '\n');
    seed.closeWriteChannel();
    // Waits up to 60 seconds. The exit code is meaningful only once the process has ended.
    ASSERT_TRUE(seed.waitForFinished(60000));
    ASSERT_EQ(seed.exitCode(), 0) << seed.readAllStandardError().constData();
}

void VaultWorld::SetUp()
{
    const QString server = databaseServer();
    seed(description(), server);
    // A failed ASSERT inside seed returns from seed alone, so SetUp has to check for it and stop
    // here itself.
    if (HasFatalFailure())
        return;
    Registry root;
    ASSERT_TRUE(root.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_ALL_ACCESS, true));
    // Clears what earlier tests left below these two keys. The results are not asserted, so a
    // missing key does not stop the setup.
    root.mbDeleteKeyTree(QStringLiteral("Servers"));
    root.mbDeleteKeyTree(QStringLiteral("Vaults"));
    // The login dialog library is found through the install folder.
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), QStringLiteral(HS_BIN_DIR "/")));

    m_dir = hs::test::freshDir();
    vk::setHashIterations(1000);
    vk::registerClientClasses();
    // This option is shared by the whole process, which is why TearDown sets it back.
    vk::ClientOptions::instance().useLocalSocket = false;
    vk::DaemonConfig config;
    config.dataDir = m_dir + QStringLiteral("/vault-server");
    // Port 0 lets the system pick a free port; m_daemon.port() supplies the real number for the
    // registry entry below.
    config.port = 0;
    config.discovery = false;
    config.socketPath = QStringLiteral("-");
    config.logRequests = false;
    QString error;
    ASSERT_TRUE(m_daemon.start(config, &error)) << error.toStdString();
    vk::ServerState &state = m_daemon.state();
    // Names and values pair up by position: Server gets `server`, while SQLDbName and DbName both
    // get kVault.
    ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\") + kVault,
                             {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName")},
                             {server, kVault, kVault}),
              S_OK);
    ASSERT_EQ(state.setSqlLogin(kVault, QStringLiteral("card_owner"), kOwnerPassword), S_OK);
    ASSERT_EQ(state.setLogin(kVault, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
    ASSERT_EQ(state.setLogin(kVault, QStringLiteral("jane"), kJanePassword, 0), S_OK);

    // The vault's entry in the user's vault list, as a local view writes it.
    Registry entry;
    // Has to follow the removal of the "Vaults" tree above, which would delete this entry too.
    ASSERT_TRUE(entry.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Vaults\\") + kVault,
                             KEY_ALL_ACCESS, true));
    ASSERT_TRUE(entry.mbSetString(QStringLiteral("ServerLoc"), QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(entry.mbSetDword(QStringLiteral("ServerPort"), m_daemon.port()));
    ASSERT_TRUE(entry.mbSetString(QStringLiteral("DbName"), kVault));
    ASSERT_TRUE(entry.mbSetString(QStringLiteral("DbServer"), server));
    ASSERT_TRUE(entry.mbSetString(QStringLiteral("ShellRoot"), m_dir + QStringLiteral("/view/")));
}

void VaultWorld::TearDown()
{
    // GoogleTest calls TearDown even when SetUp ended at a failed assertion, so this can run for a
    // daemon that was never started.
    m_daemon.stop();
    vk::ClientOptions::instance().useLocalSocket = true;
}

} // namespace dbtest
