// The web API configuration client against the stand-in server: what each
// of the eight requests sends, how answers and error statuses are read, the
// encoding of vault names, a server that refuses connections, one that never
// answers, and answers too large to keep.

#include "modules/webservers/webapiclient.h"

#include "outside/netmoor/netmoor.h"

#include "outside/wordhall/controlid.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTimer>

#include <gtest/gtest.h>

using namespace netharbor;

namespace {

class WebApiClient : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The timeouts are static, shared by all clients. Setting them here undoes the 1500 and
        // 60000 that the hanging-server test leaves behind.
        WebAPIClient::mvSetTimeouts(2000, 5000);
        QString error;
        ASSERT_TRUE(server.start(error)) << error.toStdString();
        // The client can only be made now, since the port is known once the server has started.
        client = WebAPIClient(QStringLiteral("127.0.0.1"), QString::number(server.port()), false);
    }

    // Expects exactly one request since the last call and then clears the record, so every client
    // call in a test has to be followed by one call of this before the next. With no request,
    // value(0) gives a default-made one, so the checks after it fail without a crash.
    netmoor::Request only()
    {
        const QList<netmoor::Request> all = server.requests();
        EXPECT_EQ(all.size(), 1);
        server.clearRequests();
        return all.value(0);
    }
    static bool hasLine(const netmoor::Request &r, const QByteArray &line) { return r.headerLines.contains(line); }

    netmoor::Server server;
    WebAPIClient client;
};

} // namespace

// Walks through the eight calls in turn. Targets and bodies are compared byte for byte, so a
// change of letter case, field order or line break in the client fails here.
TEST_F(WebApiClient, EachRequestSendsItsMethodPathHeadersAndBody)
{
    netmoor::Vault eng;
    eng.name = QStringLiteral("Eng Vault #1");
    eng.databaseName = QStringLiteral("EngDb");
    eng.archiveServer = QStringLiteral("arch1");
    eng.archiveServerPort = 3030;
    server.setVaults({eng});

    QList<VaultRegInfo> vaults;
    ASSERT_TRUE(client.moGetVaults(vaults).success);
    netmoor::Request r = only();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/api/configuration/vaults");
    EXPECT_TRUE(hasLine(r, "Content-Type: application/xml"));
    EXPECT_TRUE(hasLine(r, "version: 331"));
    EXPECT_TRUE(r.body.isEmpty());
    ASSERT_EQ(vaults.size(), 1);
    EXPECT_EQ(vaults[0].Name, QStringLiteral("Eng Vault #1"));
    EXPECT_EQ(vaults[0].ArchiveServerPort, 3030u);

    VaultRegInfo one;
    ASSERT_TRUE(client.moGetVault(QStringLiteral("Eng Vault #1"), one).success);
    r = only();
    EXPECT_EQ(r.method, "GET");
    // The space becomes %20 and the "#" %23. Sent raw, the "#" would start a fragment and cut the
    // name short.
    EXPECT_EQ(r.target, "/api/configuration/vaults?vaultname=Eng%20Vault%20%231");
    EXPECT_TRUE(hasLine(r, "Content-Type: application/xml"));
    EXPECT_EQ(one.DatabaseName, QStringLiteral("EngDb"));

    VaultRegInfo add;
    // The values try the edges of the JSON text: a quote and a backslash that need escaping, the
    // largest 32-bit unsigned port, and a negative timeout.
    add.Name = QStringLiteral("Say \"hi\"");
    add.DatabaseName = QStringLiteral("Db\\1");
    add.ArchiveServer = QStringLiteral("arch2");
    add.ArchiveServerPort = 4294967295u;
    // This string holds two backslashes, and the body below holds the same two: this field is not
    // escaped again, unlike DatabaseName, whose single backslash is doubled. The server therefore
    // reads back one, as the check on databaseServer shows.
    add.DatabaseServer = QStringLiteral("SQL\\\\INST");
    add.CommandTimeOut = -5;
    add.IndexingUserId = 17;
    ASSERT_TRUE(client.moAddVault(add).success);
    r = only();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/configuration/vaults");
    EXPECT_TRUE(hasLine(r, "Content-Type: application/json"));
    EXPECT_EQ(r.body,
              "{\n\"Name\":\"Say \\\"hi\\\"\",\n\"DatabaseName\":\"Db\\\\1\",\n\"ArchiveServer\":\"arch2\",\n"
              "\"ArchiveServerPort\":4294967295,\n\"DatabaseServer\":\"SQL\\\\INST\",\n"
              "\"CommandTimeOut\":-5,\n\"IndexingUserId\":17\n}");
    // One vault was set at the start and one added. The stored copy shows that the body can be
    // parsed back, not only that its bytes match.
    EXPECT_EQ(server.vaults().size(), 2);
    EXPECT_EQ(server.vaults().last().name, QStringLiteral("Say \"hi\""));
    EXPECT_EQ(server.vaults().last().databaseServer, QStringLiteral("SQL\\INST"));

    // The failure is expected; what counts is the request it leaves behind, with the name as a
    // path segment and "&" written as %26.
    ASSERT_TRUE(client.moRemoveVault(QStringLiteral("A&B")).success == false); // no such vault: 404
    r = only();
    EXPECT_EQ(r.method, "DELETE");
    EXPECT_EQ(r.target, "/api/configuration/vaults/A%26B");
    EXPECT_TRUE(hasLine(r, "Content-Type: application/json"));
    EXPECT_TRUE(r.body.isEmpty());

    QString root;
    ASSERT_TRUE(client.moGetFileServerRoot(root).success);
    r = only();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/api/configuration/fileServerRoot");
    EXPECT_TRUE(hasLine(r, "Content-Type: text"));
    // The two plain-text reads send "Version: 34.2" and the content type "text", where the vault
    // list sent "version: 331" and XML.
    EXPECT_TRUE(hasLine(r, "Version: 34.2"));

    ASSERT_TRUE(client.moSetFileServerRoot(QStringLiteral("E:\\Web\\Root")).success);
    r = only();
    EXPECT_EQ(r.method, "POST");
    // This path is all lower case while the read above uses "fileServerRoot"; both spellings are
    // compared exactly.
    EXPECT_EQ(r.target, "/api/configuration/fileserverroot");
    // The body is one JSON string: quotes around it and each backslash doubled, so E:\Web\Root
    // travels as "E:\\Web\\Root".
    EXPECT_EQ(r.body, "\"E:\\\\Web\\\\Root\"");
    EXPECT_EQ(server.fileServerRoot(), QStringLiteral("E:\\Web\\Root"));

    // Only the request is checked for this call. The name has nothing but letters, digits and
    // "-._~", which pass unencoded.
    int user = -1;
    ASSERT_TRUE(client.moGetIndexingUser(QStringLiteral("vault-1.x_y~z"), user).success);
    r = only();
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/api/vault-1.x_y~z/configuration/indexinguser");
    EXPECT_TRUE(hasLine(r, "Content-Type: text"));
    EXPECT_TRUE(hasLine(r, "Version: 34.2"));

    ASSERT_TRUE(client.moSetIndexingUser(QStringLiteral("Eng Vault #1"), 42).success);
    r = only();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/api/Eng%20Vault%20%231/configuration/indexinguser");
    EXPECT_TRUE(hasLine(r, "Content-Type: application/json"));
    EXPECT_EQ(r.body, "42");
    EXPECT_EQ(server.indexingUser(QStringLiteral("Eng Vault #1")), 42);
}

// Names are turned into UTF-8 before the percent encoding. U+00FC is the bytes C3 BC, hence
// %C3%BC, where Latin-1 would give %FC. U+0141 is C5 81, although its low byte 41 is the code of
// "A".
TEST_F(WebApiClient, NamesAreEncodedFromUtf8)
{
    const struct
    {
        const char16_t *name;
        const char *encoded;
    } rows[] = {
        {u"Eng Vault #1", "Eng%20Vault%20%231"},
        {u"A&B", "A%26B"},
        {u"vault-1.x_y~z", "vault-1.x_y~z"},
        {u"W\u00fcrth", "W%C3%BCrth"},
        // Two names whose characters share their low bytes stay apart.
        {u"\u0141", "%C5%81"},
        {u"A", "A"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(WebAPIClient::moEncodeName(QString::fromUtf16(r.name)), QString::fromLatin1(r.encoded));
    VaultRegInfo v;
    // Sends a non-ASCII name through a real request as well, so the query string is covered and
    // not just the static helper.
    ASSERT_TRUE(client.moGetVault(QStringLiteral("W\u00fcrth"), v).success);
    EXPECT_EQ(only().target, "/api/configuration/vaults?vaultname=W%C3%BCrth");
}

TEST_F(WebApiClient, ErrorStatusesGiveTheStatusAndTheBody)
{
    server.script(netmoor::Route::Vaults, 404, "Not found");
    // Starts with one empty record, so that a list left alone (size 1) can be told from one that
    // was cleared (size 0).
    QList<VaultRegInfo> vaults {VaultRegInfo {}};
    const HttpResult r = client.moGetVaults(vaults);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.message, QStringLiteral("Request returned an error (404)\nNot found"));
    EXPECT_EQ(vaults.size(), 1); // left as it was

    server.script(netmoor::Route::SetIndexingUser, 500, "boom");
    // The same message form is expected from a call that sends a body and reads no list.
    const HttpResult s = client.moSetIndexingUser(QStringLiteral("X"), 1);
    EXPECT_FALSE(s.success);
    EXPECT_EQ(s.message, QStringLiteral("Request returned an error (500)\nboom"));

    // An empty host or port opens nothing.
    QString root;
    EXPECT_FALSE(WebAPIClient(QString(), QStringLiteral("1"), false).moGetFileServerRoot(root).success);
}

// The order of the result is by element kind, not by place in the document: both VaultProperties
// records come first, then the VaultProperties2 one, although it stands first in the text. Element
// names match in any letter case, and the Name under Unrelated is not picked up.
TEST_F(WebApiClient, VaultListsAreReadKindByKind)
{
    server.script(netmoor::Route::Vaults, 200,
                  "<?xml version=\"1.0\"?><Root>"
                  "<VaultProperties2><Name>Second</Name><ArchiveServerPort>12</ArchiveServerPort></VaultProperties2>"
                  "<vaultproperties><NAME>First</NAME><DatabaseServer>db\\x</DatabaseServer><Webhooks><a/></Webhooks>"
                  "<CommandTimeOut>30s</CommandTimeOut><IndexingUserId>x</IndexingUserId><Other>1</Other>"
                  "</vaultproperties><Unrelated><Name>No</Name></Unrelated>"
                  "<VaultProperties/></Root>");
    QList<VaultRegInfo> vaults;
    ASSERT_TRUE(client.moGetVaults(vaults).success);
    ASSERT_EQ(vaults.size(), 3);
    EXPECT_EQ(vaults[0].Name, QStringLiteral("First"));
    EXPECT_EQ(vaults[0].DatabaseServer, QStringLiteral("db\\x"));
    // Numbers are read from their leading digits: "30s" gives 30, and "x", which has none, gives
    // 0.
    EXPECT_EQ(vaults[0].CommandTimeOut, 30);
    EXPECT_EQ(vaults[0].IndexingUserId, 0);
    EXPECT_TRUE(vaults[1].Name.isEmpty()); // a record without a name is kept
    EXPECT_EQ(vaults[2].Name, QStringLiteral("Second"));
    EXPECT_EQ(vaults[2].ArchiveServerPort, 12u);

    server.script(netmoor::Route::Vaults, 200, "<ArrayOfVaultProperties/>");
    // An answer without records is a success and replaces the three vaults of the call before with
    // an empty list.
    ASSERT_TRUE(client.moGetVaults(vaults).success);
    EXPECT_TRUE(vaults.isEmpty());

    // A vault the server no longer has leaves the caller's record alone.
    server.script(netmoor::Route::Vault, 200, "<ArrayOfVaultProperties/>");
    VaultRegInfo kept;
    kept.Name = QStringLiteral("Kept");
    // Success here only means that the answer could be read. A caller who needs to know whether
    // the vault exists has to look at the record.
    ASSERT_TRUE(client.moGetVault(QStringLiteral("Gone"), kept).success);
    EXPECT_EQ(kept.Name, QStringLiteral("Kept"));

    // Not a document: a failure, nothing read.
    server.script(netmoor::Route::Vaults, 200, "");
    vaults = {VaultRegInfo {}};
    EXPECT_FALSE(client.moGetVaults(vaults).success);
    EXPECT_EQ(vaults.size(), 1);
}

TEST_F(WebApiClient, TextAnswersOfFileServerRootAndIndexingUser)
{
    QString root;
    server.script(netmoor::Route::GetFileServerRoot, 200, "\"D:\\\\WebApiRoot\"");
    ASSERT_TRUE(client.moGetFileServerRoot(root).success);
    EXPECT_EQ(root, QStringLiteral("D:\\WebApiRoot"));
    // An empty or non-numeric answer is a success with id 0, and a sign is kept. The id starts at
    // 99 below, so a 0 must have been written by the client.
    const struct
    {
        QByteArray answer;
        int id;
    } rows[] = {{"\"17\"", 17}, {"", 0}, {"\"abc\"", 0}, {"\"-3\"", -3}};
    for (const auto &r : rows) {
        server.script(netmoor::Route::GetIndexingUser, 200, r.answer);
        int id = 99;
        ASSERT_TRUE(client.moGetIndexingUser(QStringLiteral("V"), id).success);
        EXPECT_EQ(id, r.id) << r.answer.constData();
    }
}

// A refused connection comes back as an ordinary failure result, and the same client object works
// again as soon as the server accepts.
TEST_F(WebApiClient, ARefusedConnectionIsAFailureResult)
{
    server.setRefusing(true);
    QList<VaultRegInfo> vaults;
    const HttpResult r = client.moGetVaults(vaults);
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Could not connect to the specified endpoint.")))
        << r.message.toStdString();
    EXPECT_TRUE(server.requests().isEmpty());
    server.setRefusing(false);
    EXPECT_TRUE(client.moGetVaults(vaults).success);
}

// The first half lets the deadline end the request, the second half the Cancel button. Both must
// finish within 10000 ms, and the cancelled flag tells the two apart.
TEST_F(WebApiClient, AHangingServerEndsAtTheDeadlineOrWhenCancelled)
{
    server.setHanging(true);
    WebAPIClient::mvSetTimeouts(2000, 1500);
    QList<VaultRegInfo> vaults;
    QElapsedTimer clock;
    clock.start();
    HttpResult r = client.moGetVaults(vaults);
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_FALSE(r.success);
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(r.message.startsWith(QStringLiteral("Could not connect to the specified endpoint.\n")))
        << r.message.toStdString();
    EXPECT_LT(r.message.size(), 300);
    EXPECT_EQ(server.requests().size(), 1); // the request arrived, no answer came

    // With the full deadline the wait dialog appears while the user-interface
    // thread goes on, and its Cancel ends the request at once.
    WebAPIClient::mvSetTimeouts(2000, 60000);
    bool sawModalDialog = false;
    QTimer finder;
    finder.setInterval(50);
    // moGetVaults does not return before the request ends, so the dialog can only be reached from
    // a timer that fires inside the wait's own event loop.
    QObject::connect(&finder, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *wait = qobject_cast<QProgressDialog *>(w);
            if (!wait || wait->objectName() != QLatin1String("WebRequestWait") || !wait->isVisible())
                continue;
            // The dialog is found by the object name that gvRunOffUiThread gives it, and its
            // button by control id 2. Modality is read before the click, while the dialog is still
            // up.
            sawModalDialog = wait->windowModality() == Qt::ApplicationModal;
            if (auto *cancel = findControlAs<QPushButton>(wait, 2))
                cancel->click();
            finder.stop();
        }
    });
    finder.start();
    clock.restart();
    r = client.moGetVaults(vaults);
    // The deadline is now 60000, so ending below 10000 proves that the click did it.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(sawModalDialog);
    EXPECT_FALSE(r.success);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.message, QStringLiteral("The request was cancelled."));
    server.setHanging(false);
    EXPECT_TRUE(client.moGetVaults(vaults).success);
}

TEST_F(WebApiClient, LargeAndGarbageAnswersGiveShortMessages)
{
    // 50 << 20 is 52,428,800 bytes, far above the 4 MiB (4,194,304 bytes) named in the expected
    // message.
    const QByteArray huge(50 << 20, 'x');
    QByteArray garbage(1024, '\0');
    // 131 is odd, so any 256 steps in a row give every byte value once: 7, 138, 13 and so on. The
    // 1024 bytes hold each value four times, zero bytes included.
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 131 + 7) & 0xff);
    // The last column bounds the message length: a long error text may be shown in part, up to
    // 4200 characters in all, while an unusable success answer gives only a short sentence.
    const struct
    {
        const char *name;
        int status;
        QByteArray body;
        QString start;
        int longest;
    } rows[] = {
        {"50 MB error text", 500, huge, QStringLiteral("Request returned an error (500)\nxxxx"), 4200},
        {"50 MB success answer", 200, huge, QStringLiteral("The answer of the server is larger than 4 MiB."), 100},
        {"binary answer", 200, garbage, QStringLiteral("Encountered an improper argument"), 100},
    };
    for (const auto &row : rows) {
        server.script(netmoor::Route::Vaults, row.status, row.body);
        QList<VaultRegInfo> vaults {VaultRegInfo {}};
        QElapsedTimer clock;
        clock.start();
        const HttpResult r = client.moGetVaults(vaults);
        EXPECT_LT(clock.elapsed(), 10000) << row.name;
        EXPECT_FALSE(r.success) << row.name;
        // The message is cut to 80 characters in the failure output, since a failing row could
        // otherwise print megabytes.
        EXPECT_TRUE(r.message.startsWith(row.start)) << row.name << ": " << r.message.left(80).toStdString();
        EXPECT_LE(r.message.size(), row.longest) << row.name;
        EXPECT_EQ(vaults.size(), 1) << row.name; // left as it was
    }
    // The cut error text says that it goes on.
    server.script(netmoor::Route::Vaults, 500, huge);
    QList<VaultRegInfo> vaults;
    EXPECT_TRUE(client.moGetVaults(vaults).message.endsWith(QStringLiteral("x...")));
}
