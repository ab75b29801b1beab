// The "Web API Servers" branch against the stand-in server: server nodes
// from the registry with their cached vaults, the add procedure with its
// dialog and duplicate test, expansion and refresh with the cache, removal,
// the branch's refresh, and screenshots of the branch, the URL pane and the
// add dialog.

#include "modules/webservers/webapinodes.h"

#include "modules/webservers/nhcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/netmoor/netmoor.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/settings.h"
#include "testsupport/testenv.h"

#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace netharbor;

namespace {

// A stand-in of the tree's branch node: its children come from the
// module's kind-4 nodes on every call, as the tree's branch builds them.
class Branch : public AdminNodeImp
{
public:
    // Counts its calls, asks the module for the server nodes and appends the extra nodes after
    // them, so server nodes come first in the list.
    void mvGetChildren(QList<AdminNode *> &out) override
    {
        ++rebuilds;
        gvGetServerNodes(kWebApiServersKind, this, out);
        for (AdminNode *n : extra) {
            // The list hands out one reference per node, which release() gives back later; without
            // this, releasing the list would take the test's own reference.
            n->mlAddRef();
            out.append(n);
        }
    }
    QString moGetName(NameType) const override { return QStringLiteral("Web API Servers"); }
    GUID moGetClassID() const override { return GUID::literal("{11111111-2222-3333-4444-555555555555}"); }
    QIcon mhGetIcon(IconType) override { return {}; }
    int rebuilds = 0;
    QList<AdminNode *> extra;
};

// A node with a class id other than CLSID_ZefWebServerNode, put beside server nodes to show that
// the branch's refresh passes it by.
class OtherNode : public AdminNodeImp
{
public:
    QString moGetName(NameType) const override { return QStringLiteral("Other"); }
    GUID moGetClassID() const override { return GUID::literal("{99999999-2222-3333-4444-555555555555}"); }
    QIcon mhGetIcon(IconType) override { return {}; }
};

// Gives each test fresh registry hives and a running server. Entries are written straight to the
// registry and read back there, so the tests see what the module stored and not only what its
// nodes report.
class WebApiServers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Made before anything else, so that the Location value below and the server entries of
        // the tests are written within this scope.
        hives = std::make_unique<hs::test::FreshHivesScope>();
        // Icons come from the icon library of the install folder.
        Registry machine;
        ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), QStringLiteral(HS_BIN_DIR "/")));
        // The timeouts are static, so values from another test in the same run could still be in
        // force.
        WebAPIClient::mvSetTimeouts(2000, 5000);
        QString error;
        ASSERT_TRUE(server.start(error)) << error.toStdString();
        url = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
    }
    void TearDown() override { server.stop(); }

    // Creates the entry for one server. A null url leaves the URL value out, and an empty list
    // leaves Vaults out, which makes incomplete entries possible. A failed ASSERT ends only this
    // helper, not the calling test.
    static void writeServer(const QString &name, const QString *url, const QStringList &vaults = {})
    {
        Registry key;
        ASSERT_TRUE(
            key.mbOpen(HKEY_CURRENT_USER, webApiServersKey() + QLatin1Char('\\') + name, hs::kUserKeyAccess, true));
        if (url) {
            ASSERT_TRUE(key.mbSetString(QStringLiteral("URL"), *url));
        }
        if (!vaults.isEmpty()) {
            ASSERT_TRUE(key.mbSetMultiString(QStringLiteral("Vaults"), vaults));
        }
    }
    // Gives the vault names stored for a server. A missing key, a missing value and an empty list
    // all come back as an empty list, so a test that must tell them apart also needs keyExists.
    static QStringList cached(const QString &name)
    {
        Registry key;
        QStringList names;
        if (key.mbOpen(HKEY_CURRENT_USER, webApiServersKey() + QLatin1Char('\\') + name, hs::kUserKeyAccess, false))
            key.mbGetMultiString(QStringLiteral("Vaults"), names);
        return names;
    }
    static bool keyExists(const QString &path)
    {
        Registry key;
        // Opened with false as the last argument, unlike writeServer, so looking for a key does
        // not create it.
        return key.mbOpen(HKEY_CURRENT_USER, path, KEY_READ, false);
    }
    // Gives back the one reference the list holds for each node, then empties it, so the list can
    // be filled again and no node is released twice.
    static void release(QList<AdminNode *> &nodes)
    {
        for (AdminNode *n : nodes)
            n->mlRelease();
        nodes.clear();
    }
    static netmoor::Vault vault(const QString &name)
    {
        netmoor::Vault v;
        v.name = name;
        return v;
    }
    // Fills the add dialog and presses OK.
    static std::function<void(QDialog &)> fill(const QString &name, const QString &host, const QString &port,
                                               bool https = false)
    {
        // Captures by value: the function runs later, when the dialog is shown, and the strings
        // passed to fill() may be gone by then.
        return [=](QDialog &d) {
            findControlAs<QLineEdit>(&d, AddZefWebServerDlg::idName)->setText(name);
            findControlAs<QLineEdit>(&d, AddZefWebServerDlg::idHost)->setText(host);
            findControlAs<QLineEdit>(&d, AddZefWebServerDlg::idPort)->setText(port);
            if (https)
                findControlAs<QRadioButton>(&d, AddZefWebServerDlg::idHttps)->click();
            // Button 1 is OK, which tests the connection first; the dialog closes only if that
            // test succeeds.
            findControlAs<QPushButton>(&d, 1)->click();
        };
    }

    // Declared before the server and so destroyed after it.
    std::unique_ptr<hs::test::FreshHivesScope> hives;
    netmoor::Server server;
    QString url;
};

} // namespace

TEST_F(WebApiServers, ServerNodesComeFromTheRegistryWithTheirCachedVaults)
{
    Branch branch;
    // The branch lives on the stack, so the test takes this reference and never gives it back.
    branch.mlAddRef();
    QList<AdminNode *> nodes;
    // Kinds 1 and 2 are not served by this function: they add no node, and they do not create the
    // registry key either.
    gvGetServerNodes(1, &branch, nodes);
    gvGetServerNodes(2, &branch, nodes);
    EXPECT_TRUE(nodes.isEmpty());
    EXPECT_FALSE(keyExists(webApiServersKey()));
    // A missing key gives an empty branch and is created.
    gvGetServerNodes(kWebApiServersKind, &branch, nodes);
    EXPECT_TRUE(nodes.isEmpty());
    EXPECT_TRUE(keyExists(webApiServersKey()));

    const QString bad = QStringLiteral("no port here");
    writeServer(QStringLiteral("Main"), &url, {QStringLiteral("A"), QStringLiteral("B")});
    writeServer(QStringLiteral("NoUrl"), nullptr);
    writeServer(QStringLiteral("Bad"), &bad);
    gvGetServerNodes(kWebApiServersKind, &branch, nodes);
    // Three entries were written and one node comes back: the entry without a URL and the one
    // whose URL cannot be split are passed over without an error.
    ASSERT_EQ(nodes.size(), 1);
    auto *main = static_cast<ZefWebServerNode *>(nodes[0]);
    EXPECT_EQ(main->moGetClassID(), CLSID_ZefWebServerNode);
    EXPECT_EQ(main->moGetName(AdminNode::ntTreeText), QStringLiteral("Main"));
    EXPECT_EQ(main->moGetName(AdminNode::ntFullName), QStringLiteral("Main Properties"));
    EXPECT_EQ(main->mdwGetFlags(), DWORD(AdminNode::flOpensView));
    EXPECT_EQ(int(main->meGetIcon(AdminNode::itTree)), 923);
    // The children are known from the cached names alone, which the check for no requests below
    // confirms.
    EXPECT_TRUE(main->mbHasChildren());
    EXPECT_EQ(main->moChildNames(), (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(server.requests().isEmpty()); // listed before any request
    release(nodes);
}

// A URL needs a scheme, a host and a colon with a port. The scheme matches in any letter case, the
// host keeps its own, and everything after the colon counts as the port, so ":443/api" gives
// "443/api". Host and port are not compared for rows that fail.
TEST_F(WebApiServers, SplittingServerUrls)
{
    const struct
    {
        const char *url;
        bool ok;
        const char *host, *port;
    } rows[] = {
        {"http://web1:65453", true, "web1", "65453"},
        {"https://web1.example.org:443/api", true, "web1.example.org", "443/api"},
        {"HTTPS://Web1:8080", true, "Web1", "8080"},
        {"http://web1", false, "", ""},
        {"web1:80", false, "", ""},
        {"no url", false, "", ""},
    };
    for (const auto &r : rows) {
        QString host, port;
        EXPECT_EQ(gbSplitServerUrl(QString::fromLatin1(r.url), host, port), r.ok) << r.url;
        if (r.ok) {
            EXPECT_EQ(host, QString::fromLatin1(r.host));
            EXPECT_EQ(port, QString::fromLatin1(r.port));
        }
    }
    // Only the exact lower-case "http://" makes a server plain HTTP.
    ZefWebServerNode node(nullptr);
    node.mlAddRef();
    // The splitter ignores the case of the scheme, so setting the server succeeds; the difference
    // only shows when a request is sent.
    ASSERT_TRUE(node.mbSetServer(QStringLiteral("S"), QStringLiteral("HTTP://127.0.0.1:%1").arg(server.port())));
    QString root;
    EXPECT_FALSE(node.moClient().moGetFileServerRoot(root).success); // TLS to a plain server
}

// Goes through the add procedure from dialog to registry: cancelled, accepted, then refused twice
// as a duplicate.
TEST_F(WebApiServers, AddingAServer)
{
    alertpane::ScriptedScope prompter;
    server.setVaults({vault(QStringLiteral("A")), vault(QStringLiteral("B"))});
    Branch branch;
    branch.mlAddRef();

    // Cancelled: nothing.
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(gpoCreateServerNode(&branch), nullptr);
    EXPECT_FALSE(keyExists(webApiServersKey() + QStringLiteral("\\Main")));

    // Filled and tested at OK: the key and the vaults from the server.
    prompter->clearRecords();
    prompter->pushModalAnswer(
        QDialog::Accepted, fill(QStringLiteral("Main"), QStringLiteral("127.0.0.1"), QString::number(server.port())));
    AdminNode *node = gpoCreateServerNode(&branch);
    ASSERT_TRUE(node);
    auto *main = static_cast<ZefWebServerNode *>(node);
    EXPECT_EQ(main->moGetUrl(), url);
    EXPECT_EQ(main->moChildNames(), (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    // The vault names have to be in the registry as well as in the node, since a later listing of
    // the branch reads them from there.
    EXPECT_EQ(cached(QStringLiteral("Main")), (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    // The dialog itself counts as a record, so a size of 1 means that no message box followed.
    ASSERT_EQ(prompter->records().size(), 1); // the dialog only
    // The new node comes with a reference that belongs to the caller.
    node->mlRelease();

    // The same name in other letters, or the same URL: refused.
    const QString upper = QStringLiteral("HTTP://127.0.0.1:%1").arg(server.port());
    writeServer(QStringLiteral("Elsewhere"), &upper);
    // Each row matches on one point only. "MAIN" with localhost has a URL that no entry holds, so
    // its name must be the cause; "New" is an unused name, so its URL must be.
    for (const auto &[name, host] : {std::pair {QStringLiteral("MAIN"), QStringLiteral("localhost")},
                                     std::pair {QStringLiteral("New"), QStringLiteral("127.0.0.1")}}) {
        prompter->clearRecords();
        prompter->pushModalAnswer(QDialog::Accepted, fill(name, host, QString::number(server.port())));
        prompter->pushAnswer(IDOK);
        EXPECT_EQ(gpoCreateServerNode(&branch), nullptr) << name.toStdString();
        // Record 0 is the dialog and record 1 the message box, for which the IDOK above was
        // queued.
        ASSERT_EQ(prompter->records().size(), 2);
        EXPECT_EQ(prompter->records()[1].text, QStringLiteral("Server is already added"));
        // The mask 0xF0 keeps the icon bits of the style and drops the button bits, so the check
        // does not depend on which buttons are shown.
        EXPECT_EQ(prompter->records()[1].style & 0xF0, std::uint32_t(MB_ICONWARNING));
    }
    EXPECT_FALSE(keyExists(webApiServersKey() + QStringLiteral("\\New")));
}

// Follows one dialog through failure, success, a change of protocol and a new test. The tested
// state belongs to the values as they stood: changing the protocol clears it.
TEST_F(WebApiServers, TheAddDialogTestsTheConnectionBeforeItCloses)
{
    alertpane::ScriptedScope prompter;
    AddZefWebServerDlg dialog;
    // Create builds the controls without running the dialog modally, so the test can click the
    // buttons itself and look at the dialog between the clicks.
    ASSERT_TRUE(dialog.Create(AddZefWebServerDlg::kTemplate, nullptr));
    auto *name = findControlAs<QLineEdit>(&dialog, AddZefWebServerDlg::idName);
    auto *host = findControlAs<QLineEdit>(&dialog, AddZefWebServerDlg::idHost);
    auto *port = findControlAs<QLineEdit>(&dialog, AddZefWebServerDlg::idPort);
    auto *preview = findControlAs<QLineEdit>(&dialog, AddZefWebServerDlg::idPreview);
    auto *ok = findControlAs<QPushButton>(&dialog, 1);
    auto *test = findControlAs<QPushButton>(&dialog, AddZefWebServerDlg::idTest);
    ASSERT_TRUE(name && host && port && preview && ok && test);
    EXPECT_EQ(port->text(), QStringLiteral("65453"));
    EXPECT_FALSE(ok->isEnabled()); // no host yet
    EXPECT_FALSE(test->isEnabled());
    EXPECT_FALSE(preview->isEnabled());

    name->setText(QStringLiteral("Main"));
    host->setText(QStringLiteral("127.0.0.1"));
    server.setRefusing(true);
    // The port is filled in while the server refuses connections: the buttons and the preview
    // depend on the fields alone, not on whether the server can be reached.
    port->setText(QString::number(server.port()));
    EXPECT_TRUE(ok->isEnabled());
    EXPECT_EQ(preview->text(), url);

    // A failing test at OK shows the error and keeps the dialog.
    prompter->pushAnswer(IDOK);
    ok->click();
    // A result of 0 is the starting value; an accepted dialog would have 1.
    EXPECT_EQ(dialog.result(), 0);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].style & 0xF0, std::uint32_t(MB_ICONERROR));
    EXPECT_FALSE(dialog.mbIsTested());

    // The server is back: Test connection says so.
    server.setRefusing(false);
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    // The Test button reports success in a box, while OK stays silent on success and just closes
    // the dialog, as the empty record list further down shows.
    test->click();
    EXPECT_TRUE(dialog.mbIsTested());
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text, QStringLiteral("Connection to the Web API server succeeded."));

    // A protocol change after the test: untested; OK tests again (HTTPS to a
    // plain server fails).
    server.clearRequests();
    findControlAs<QRadioButton>(&dialog, AddZefWebServerDlg::idHttps)->click();
    EXPECT_FALSE(dialog.mbIsTested());
    EXPECT_EQ(preview->text(), QStringLiteral("https://127.0.0.1:%1").arg(server.port()));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    ok->click();
    EXPECT_EQ(dialog.result(), 0);
    EXPECT_EQ(prompter->records().size(), 1);

    // Going back to HTTP restores the URL that passed before, but not the tested state, so OK has
    // to send one more request.
    findControlAs<QRadioButton>(&dialog, AddZefWebServerDlg::idHttp)->click();
    server.clearRequests();
    prompter->clearRecords();
    ok->click();
    EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
    EXPECT_EQ(server.requests().size(), 1); // tested again
    EXPECT_TRUE(prompter->records().isEmpty());
    EXPECT_EQ(dialog.moGetName(), QStringLiteral("Main"));
    EXPECT_EQ(dialog.moGetUrl(), url);

    // Empty fields: told, the dialog stays.
    AddZefWebServerDlg empty;
    ASSERT_TRUE(empty.Create(AddZefWebServerDlg::kTemplate, nullptr));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    // Called directly: OK is disabled without a host, and click() does nothing on a disabled
    // button.
    empty.accept();
    EXPECT_EQ(empty.result(), 0);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(prompter->records()[0].text.startsWith(QStringLiteral("Port Number, Name and URI")));
}

// Covers the two ways the cache is rebuilt, expanding the node and refreshing it, with an error,
// two vaults and none as the answers. The registry copy and the node's own child list must agree
// each time.
TEST_F(WebApiServers, ExpandAndRefreshRebuildTheCacheFromTheServersAnswer)
{
    alertpane::ScriptedScope prompter;
    writeServer(QStringLiteral("Main"), &url, {QStringLiteral("Old")});
    ZefWebServerNode node(nullptr);
    node.mlAddRef();
    ASSERT_TRUE(node.mbSetServer(QStringLiteral("Main"), url));

    // An error answer on expand: shown, and the cached vaults are gone
    // rather than shown as if current.
    server.script(netmoor::Route::Vaults, 500, "Database offline");
    // The box opens inside mvGetChildren, so its answer has to be queued first.
    prompter->pushAnswer(IDOK);
    QList<AdminNode *> kids;
    node.mvGetChildren(kids);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text, QStringLiteral("Request returned an error (500)\nDatabase offline"));
    // "Old" was cached before the failed request and must not survive it.
    EXPECT_TRUE(cached(QStringLiteral("Main")).isEmpty());
    EXPECT_TRUE(kids.isEmpty());
    EXPECT_FALSE(node.mbHasChildren());
    release(kids);

    // The server answers A and B: exactly those, in order.
    server.clearScripts();
    server.setVaults({vault(QStringLiteral("A")), vault(QStringLiteral("B"))});
    prompter->clearRecords();
    // Here the refresh runs as a menu command and must ask for a reload; further down mvRefresh is
    // called directly and has to update the cache just the same.
    EXPECT_EQ(node.meOnCommand(nullptr, ZefWebServerNode::cmdRefresh, nullptr), AdminNode::cmcReload);
    EXPECT_TRUE(prompter->records().isEmpty());
    EXPECT_EQ(cached(QStringLiteral("Main")), (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_EQ(node.moChildNames(), (QStringList {QStringLiteral("A"), QStringLiteral("B")}));

    // A server without vaults leaves no cached names.
    server.setVaults({});
    node.mvRefresh();
    EXPECT_TRUE(cached(QStringLiteral("Main")).isEmpty());
    EXPECT_FALSE(node.mbHasChildren());
}

// gvRefreshServers asks the branch for its children once and refreshes the server nodes among
// them. The second rebuild is made by the test itself and shows that the new names were stored.
TEST_F(WebApiServers, TheBranchRefreshRebuildsRefreshesAndRebuilds)
{
    writeServer(QStringLiteral("Main"), &url, {QStringLiteral("Old")});
    server.setVaults({vault(QStringLiteral("A")), vault(QStringLiteral("B"))});
    Branch branch;
    branch.mlAddRef();
    auto *other = new OtherNode;
    // The test's own reference; the counts checked below include it.
    other->mlAddRef();
    branch.extra.append(other);
    gvRefreshServers(&branch);
    EXPECT_EQ(branch.rebuilds, 1);
    // Listing the branch sends nothing, so this one request comes from refreshing "Main".
    EXPECT_EQ(server.requests().size(), 1); // the other node is left alone
    QList<AdminNode *> rebuilt;
    branch.mvGetChildren(rebuilt);
    // "Main" comes first and the extra node second, which makes the cast of rebuilt[0] below
    // valid.
    ASSERT_EQ(rebuilt.size(), 2);
    EXPECT_EQ(static_cast<ZefWebServerNode *>(rebuilt[0])->moChildNames(),
              (QStringList {QStringLiteral("A"), QStringLiteral("B")}));
    // One reference is the test's and one the new list's. If gvRefreshServers had kept the one
    // from its own listing, this would be 3.
    EXPECT_EQ(other->mlRefCount(), 2);
    release(rebuilt);
    EXPECT_EQ(other->mlRefCount(), 1);
    other->mlRelease();
}

// Answers No and then Yes to the question. Only Yes deletes the registry entry, and the server is
// never contacted, so its vaults are untouched.
TEST_F(WebApiServers, RemoveAsksThenDeletesTheEntryOnly)
{
    alertpane::ScriptedScope prompter;
    writeServer(QStringLiteral("Main"), &url, {QStringLiteral("A")});
    ZefWebServerNode node(nullptr);
    node.mlAddRef();
    ASSERT_TRUE(node.mbSetServer(QStringLiteral("Main"), url));
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(node.meOnCommand(nullptr, ZefWebServerNode::cmdRemove, nullptr), AdminNode::cmcNone);
    EXPECT_TRUE(keyExists(webApiServersKey() + QStringLiteral("\\Main")));
    // Records are not cleared between the two commands, so index 0 stays the first question.
    EXPECT_TRUE(prompter->records()[0].text.startsWith(
        QStringLiteral("Are you sure you want to remove the Web API server 'Main' from the tree?")));
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(node.meOnCommand(nullptr, ZefWebServerNode::cmdRemove, nullptr), AdminNode::cmcDeleted);
    EXPECT_FALSE(keyExists(webApiServersKey() + QStringLiteral("\\Main")));
    EXPECT_TRUE(server.requests().isEmpty());
}

// Saves three pictures and checks along the way the child count and the URL pane. The tree is put
// together by hand from the texts and icons the nodes supply.
TEST_F(WebApiServers, Screenshots)
{
    alertpane::ScriptedScope prompter;
    netmoor::Vault eng = vault(QStringLiteral("Engineering"));
    server.setVaults({eng, vault(QStringLiteral("Demo")), vault(QStringLiteral("Archive 2019"))});
    writeServer(QStringLiteral("Web API (main office)"), &url);
    Branch branch;
    branch.mlAddRef();
    QList<AdminNode *> servers;
    gvGetServerNodes(kWebApiServersKind, &branch, servers);
    ASSERT_EQ(servers.size(), 1);
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    auto *branchItem = new QTreeWidgetItem(&tree, {branch.moGetName(AdminNode::ntTreeText)});
    branchItem->setIcon(0, namedIcon(QStringLiteral("PNG_WEBAPI_SERVERS")));
    auto *serverItem = new QTreeWidgetItem(branchItem, {servers[0]->moGetName(AdminNode::ntTreeText)});
    serverItem->setIcon(0, servers[0]->mhGetIcon(AdminNode::itTree));
    QList<AdminNode *> vaults;
    // No names were cached for this entry, so the three vaults must come from the server's answer.
    servers[0]->mvGetChildren(vaults);
    ASSERT_EQ(vaults.size(), 3);
    for (AdminNode *v : vaults) {
        auto *item = new QTreeWidgetItem(serverItem, {v->moGetName(AdminNode::ntTreeText)});
        item->setIcon(0, v->mhGetIcon(AdminNode::itTree));
    }
    tree.expandAll();
    tree.resize(300, 200);
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    // Saving an image does not create missing folders, so the path is made first.
    QDir().mkpath(folder);
    EXPECT_TRUE(tree.grab().save(folder + QStringLiteral("/web-api-servers.png")));

    QWidget view;
    view.resize(480, 140);
    QObject doc;
    QWidget *pane = servers[0]->mhCreateWindow(view, 480, 140, doc);
    ASSERT_TRUE(pane);
    // The URL field is found by its control id 1068. It must show the URL and be disabled, since
    // the pane only displays it.
    auto *urlEdit = findControlAs<QLineEdit>(pane, 1068);
    ASSERT_TRUE(urlEdit);
    EXPECT_EQ(urlEdit->text(), url);
    EXPECT_FALSE(urlEdit->isEnabled());
    EXPECT_TRUE(view.grab().save(folder + QStringLiteral("/web-api-server-url.png")));

    AddZefWebServerDlg dialog;
    ASSERT_TRUE(dialog.Create(AddZefWebServerDlg::kTemplate, nullptr));
    findControlAs<QLineEdit>(&dialog, AddZefWebServerDlg::idName)->setText(QStringLiteral("Web API (main office)"));
    findControlAs<QLineEdit>(&dialog, AddZefWebServerDlg::idHost)->setText(QStringLiteral("webapi.example.org"));
    EXPECT_TRUE(dialog.grab().save(folder + QStringLiteral("/web-api-add-server.png")));
    // The tree items hold their own copies of texts and icons, so the nodes can be released while
    // the tree still exists.
    release(vaults);
    release(servers);
}

// The add dialog's title and the vault's "Configure" command are two
// texts: a language that translates text 54 ("Configure") leaves the title.
TEST(WebApiTexts, TheAddDialogsTitleIsNotTheConfigureCommand)
{
    // Translates just text 54 in section "TS" of this module. For any other text it returns
    // nothing, and the English default is used, which is why the title stays English.
    class Texts final : public wordhall::StringSource
    {
    public:
        std::optional<QString> lookup(const QString &file, const QString &, const QString &, const QString &section,
                                      std::uint32_t id) override
        {
            if (file == QLatin1String("Netharbor") && section == QLatin1String("TS") && id == 54)
                return QStringLiteral("Einrichten");
            return std::nullopt;
        }
    };
    // The string source is global to the process, so it has to be in place before the dialog and
    // the menu texts are made.
    wordhall::setStringSource(std::make_unique<Texts>());
    AddZefWebServerDlg dialog;
    const bool created = dialog.Create(AddZefWebServerDlg::kTemplate, nullptr);
    ZefVaultNode vault(nullptr, QStringLiteral("Demo"));
    vault.mlAddRef();
    const auto items = vault.moMenuItems();
    // Reset before the first ASSERT: a failing one returns from the test at once and would leave
    // the translation in force for the tests after it. That is why created and items are collected
    // beforehand.
    wordhall::setStringSource(nullptr);
    ASSERT_TRUE(created);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add Web API Server"));
    ASSERT_EQ(items.size(), 3);
    // Item 1 is the Configure command. Its translation proves that the source was in use, so the
    // unchanged title is not just the result of a lookup that never happened.
    EXPECT_EQ(items[1].text, QStringLiteral("Einrichten"));
}
