// The older web servers of the "Web Servers" branch against the web service
// connection library and its loopback stand-in server (run as a program):
// the URL checks of the add dialog, the add flow with its login, its
// duplicate test and an unreachable server, the nodes listed from the
// registry with their configurations, published vaults and favourites, and
// Remove.

#include "modules/webservers/nhcommon.h"
#include "modules/webservers/weblog.h"
#include "modules/webservers/webservernode.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/wordhall/controlid.h"
#include "platform/dynlib.h"
#include "shared/infra/settings.h"
#include "shared/infra/vlg.h"
#include "testsupport/helppress.h"
#include "testsupport/testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace netharbor;

namespace {

class WebServers : public ::testing::Test
{
protected:
    // The order matters: the registry scope comes before the first registry write, the log file is
    // complete before the server starts, and the environment is fixed before start(). A failed
    // ASSERT ends SetUp() and the test body is then skipped, but TearDown() still runs.
    void SetUp() override
    {
        // Made before anything is written to the registry, so that the product key and the entries
        // of DllRegisterServer below land in this scope.
        hives = std::make_unique<hs::test::FreshHivesScope>();
        Registry machine;
        ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), QStringLiteral(HS_BUILD_DIR "/bin/")));
        // The stand-in speaks plain http on loopback: a login there needs no setting.
        ASSERT_TRUE(library.load(QStringLiteral(HS_BUILD_DIR "/bin/Lathewire.so")));
        // The library is registered through its own exported entry point, which gives seed() a
        // class to create with CoCreateInstance. A missing export yields a null pointer, and it is
        // tested before the call.
        const auto reg = library.resolveAs<HRESULT (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg);
        ASSERT_EQ(reg(), S_OK);

        // The web server's log: two records of the local log format.
        ASSERT_TRUE(folder.isValid());
        QFile log(folder.filePath(QStringLiteral("server.vlg")));
        ASSERT_TRUE(log.open(QIODevice::WriteOnly));
        // One header serves both records, so they carry the same time. The second record changes
        // the kind and adds a failure status, which is what
        // StoredServersAreListedLogInOnExpansionAndAreRemoved later sees as "(error)".
        hs::vlg::RecordHeader header;
        GetLocalTime(&header.time);
        header.kind = hs::vlg::kKindInformation;
        log.write(hs::vlg::encode(header, QStringLiteral("Netmoor"), QStringLiteral("Start"),
                                  QStringLiteral("The web server started.")));
        header.kind = hs::vlg::kKindError;
        header.status = E_FAIL;
        log.write(hs::vlg::encode(header, QStringLiteral("Netmoor"), QStringLiteral("Login"),
                                  QStringLiteral("A login failed.")));
        // QFile buffers its writes. Closing here puts both records on disk before the server can
        // read the file; the file name stays available after the close.
        log.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HS_PEER_WEB_LOG"), log.fileName());
        if (noUris)
            env.insert(QStringLiteral("HS_PEER_WEB_NO_URIS"), QStringLiteral("1"));
        // These go in last, so a derived fixture's value replaces one of the same name set above.
        for (auto it = peerEnv.cbegin(); it != peerEnv.cend(); ++it)
            env.insert(it.key(), it.value());
        peer.setProcessEnvironment(env);
        peer.start(QStringLiteral(HS_BUILD_DIR "/bin/lathewire-peer"), {});
        ASSERT_TRUE(peer.waitForStarted());
        // The server reports its address on its output. "listening on " is 13 characters long, so
        // mid(13) leaves the bare URL. The loop ends once a URL is found, or when
        // waitForReadyRead() gives up after 10 seconds without output or because the process has
        // ended; `url` is then still empty and the ASSERT below fails.
        while (url.isEmpty() && peer.waitForReadyRead(10000)) {
            const QString line = QString::fromLocal8Bit(peer.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("listening on ")))
                url = line.mid(13);
        }
        ASSERT_FALSE(url.isEmpty());
    }
    void TearDown() override
    {
        // Asks the process to end and gives it 5 seconds. For a server that a test has already
        // killed, or that was not started, both calls do nothing.
        peer.terminate();
        peer.waitForFinished(5000);
    }

    // The server's own state, set through the web administration interface.
    void seed()
    {
        // Comes first because the records filled in below are types of this library.
        gvRegisterWebServerLibrary();
        ComPtr<IVelmoraConnectionSetup> setup;
        ASSERT_EQ(CoCreateInstance(CLSID_VelmoraLathewire, IVelmoraConnectionSetup::iid, setup.putVoid()), S_OK);
        // Init() hands out a reference in `cookie` that belongs to the caller. Nothing here uses
        // it further, so it is given back at once.
        IUnknown *cookie = nullptr;
        ASSERT_EQ(setup->Init(&cookie), S_OK);
        cookie->Release();
        // The connection gets its URL before the administration interface is asked for and used.
        // This is the bare URL without a trailing slash.
        ASSERT_EQ(setup->put_Connection(url), S_OK);
        ComPtr<IWebAdmin> admin;
        ASSERT_EQ(setup->QueryInterface(IWebAdmin::iid, admin.putVoid()), S_OK);
        // The login comes before the Add calls below. The tests' scripted logins use this same
        // user and password.
        ASSERT_EQ(admin->Login(BStr(), QStringLiteral("admin"), QStringLiteral("secret")), S_OK);
        // Builds a complete configuration record. SSL stays off, in keeping with a server that has
        // no secure URL, which the add test checks through the disabled check box.
        const auto config = [](const QString &name, const QString &description) {
            Record r(webServerRecord(kWebConfigRecord));
            r.putField(u"moName", Variant::fromString(name));
            r.putField(u"moDescription", Variant::fromString(description));
            r.putField(u"moLanguage", Variant::fromString(QStringLiteral("en")));
            r.putField(u"mbUseSSL", Variant::fromBool(false));
            return r;
        };
        // The order counts: tests expect "Public" first and "Design" second, and pick "Design"
        // with at(1). "Public" gets no vault; the vault and the favourite both go to "Design".
        ASSERT_EQ(admin->AddConfiguration(config(QStringLiteral("Public"), QStringLiteral("Everyone"))), S_OK);
        ASSERT_EQ(admin->AddConfiguration(config(QStringLiteral("Design"), QStringLiteral("Engineers"))), S_OK);
        Record root(webServerRecord(kWebRootRecord));
        // Written in lower case and without braces. The node gives back a Guid that the add test
        // compares with the braced upper-case form, so the spelling plays no part.
        root.putField(u"moVaultGUID", Variant::fromString(QStringLiteral("0a0b0c0d-1111-2222-3333-444455556666")));
        root.putField(u"moVaultName", Variant::fromString(QStringLiteral("Demo")));
        root.putField(u"moASName", Variant::fromString(QStringLiteral("arch1")));
        root.putField(u"mlASPort", Variant::fromI4(3030));
        root.putField(u"moDbName", Variant::fromString(QStringLiteral("DemoDb")));
        root.putField(u"moDbServer", Variant::fromString(QString()));
        ASSERT_EQ(admin->AddRoot(QStringLiteral("Design"), root), S_OK);
        Record favourite(webServerRecord(kWebFavouriteRecord));
        favourite.putField(u"moName", Variant::fromString(QStringLiteral("Drawings")));
        favourite.putField(u"moDescription", Variant::fromString(QString()));
        favourite.putField(u"mlProjectID", Variant::fromI4(12));
        favourite.putField(u"moProjectPath", Variant::fromString(QStringLiteral("\\Drawings")));
        // A favourite is filed under a configuration and a vault: the configuration is named, and
        // the vault is given by the GUID of the root added just above.
        ASSERT_EQ(admin->AddFavourite(QStringLiteral("Design"), QStringLiteral("0a0b0c0d-1111-2222-3333-444455556666"),
                                      favourite),
                  S_OK);
    }

    static std::function<void(QDialog &)> fill(const QString &name, const QString &url, const QString &shot = {})
    {
        // The returned function runs later, when the dialog opens, after fill() and its arguments
        // are gone. The capture is therefore by value.
        return [=](QDialog &d) {
            // The casts are unchecked, so the result may be queued for a WebServerEditDlg and no
            // other dialog.
            static_cast<WebServerEditDlg &>(d).moEdit(WebServerEditDlg::idName)->setText(name);
            static_cast<WebServerEditDlg &>(d).moEdit(WebServerEditDlg::idUrl)->setText(url);
            if (!shot.isEmpty()) {
                d.show();
                // Creates the screenshot folder. The other pictures of the add test are saved
                // without this step, so they depend on its first dialog having been filled in with
                // a picture name.
                QDir().mkpath(QStringLiteral(HS_BUILD_DIR "/screenshots"));
                EXPECT_TRUE(d.grab().save(QStringLiteral(HS_BUILD_DIR "/screenshots/") + shot));
            }
            // Control 1 is the OK button, as in the standard IDOK. The click runs the dialog's own
            // checks, so bad input leads to a message at this point, while the handler is still
            // running.
            findControlAs<QPushButton>(&d, 1)->click();
        };
    }
    // The texts of the messages shown (dialogs record no text).
    static QStringList texts(alertpane::Prompter &prompter)
    {
        // The messages come out in the order they were shown. The list grows until clearRecords(),
        // so a test that checks one step clears the records before it.
        QStringList out;
        for (const auto &r : prompter.records())
            if (!r.text.isEmpty())
                out << r.text;
        return out;
    }
    // Lists the children's tree texts in the node's order. On a web server that has not been
    // loaded, asking for the children is what starts the login, so a test must have queued one
    // before it calls this.
    static QStringList names(AdminNode *node)
    {
        QList<AdminNode *> children;
        node->mvGetChildren(children);
        QStringList out;
        for (AdminNode *c : children) {
            out << c->moGetName(AdminNode::ntTreeText);
            // mvGetChildren() hands over a reference for each child. It is released once the name
            // has been copied.
            c->mlRelease();
        }
        return out;
    }
    // Reads a value of a web server's stored entry. A missing entry or value gives an empty text,
    // which tests use to show that nothing was stored. The key is opened without creating it, so
    // that looking does not make the entry exist.
    static QString stored(const QString &name, const QString &value)
    {
        Registry key;
        QString text;
        if (key.mbOpen(HKEY_CURRENT_USER, webServersKey() + QLatin1Char('\\') + name, KEY_READ, false))
            key.mbGetString(value, text);
        return text;
    }

    // Has to be set before WebServers::SetUp(), which turns it into an environment variable for
    // the server. A later change reaches nobody.
    bool noUris = false;
    QMap<QString, QString> peerEnv;
    // Declared ahead of the library and the process, so it is destroyed after them and the
    // registry scope outlasts both.
    std::unique_ptr<hs::test::FreshHivesScope> hives;
    // Holds the log file that the server is pointed to. The folder and its content go away with
    // the fixture.
    QTemporaryDir folder;
    hs::DynLib library;
    QProcess peer;
    // Has no trailing slash. The add dialog appends one, so tests compare with url + '/' where the
    // value has passed through a dialog, and with `url` itself where they wrote the registry entry
    // directly.
    QString url;
};

// A web server that has no public URL yet.
class WebServersWithoutUrls : public WebServers
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp(), since that call reads the flag and starts the server.
        noUris = true;
        WebServers::SetUp();
    }
};

// A web server that answers every request only after some "pending"
// answers.
class SlowWebServer : public WebServers
{
protected:
    void SetUp() override
    {
        peerEnv.insert(QStringLiteral("HS_PEER_PENDING"), QStringLiteral("3"));
        WebServers::SetUp();
    }
};

// A web server that answers every request with status 500 and a 50 MB page.
class FailingWebServer : public WebServers
{
protected:
    void SetUp() override
    {
        peerEnv.insert(QStringLiteral("HS_PEER_HTTP_STATUS"), QStringLiteral("500"));
        // 50 << 20 is 50 * 1,048,576 = 52,428,800 bytes, far beyond the 4096 characters that the
        // test allows the message.
        peerEnv.insert(QStringLiteral("HS_PEER_HTTP_BODY_BYTES"), QString::number(50 << 20));
        WebServers::SetUp();
    }
};

// A web server that hangs: it never answers (`silent`), or answers
// "pending" for ever.
class HangingWebServer : public WebServers, public ::testing::WithParamInterface<std::pair<const char *, const char *>>
{
protected:
    void SetUp() override
    {
        // The parameter is a pair: the name of an environment variable and its value. The test
        // thus runs once for each way of hanging listed at its instantiation.
        peerEnv.insert(QString::fromLatin1(GetParam().first), QString::fromLatin1(GetParam().second));
        WebServers::SetUp();
    }
};

// A web server with the configuration "Public" that stops answering after
// the requests of the login and the first read (login, URLs,
// configurations, the vaults of "Public").
class WebServerHangingLater : public WebServers
{
protected:
    void SetUp() override
    {
        // The configuration is given through the environment, so no seeding calls reach the server
        // before the login under test.
        peerEnv.insert(QStringLiteral("HS_PEER_WEB_CONFIGS"), QStringLiteral("Public=Everyone"));
        // Requests 1 to 4 are answered: login, URLs, configurations and the vaults of "Public".
        // Silence starts with the fifth, the first request made after the tree is loaded. A change
        // in the number of requests made while loading needs a new number here.
        peerEnv.insert(QStringLiteral("HS_PEER_SILENT_FROM"), QStringLiteral("5"));
        WebServers::SetUp();
    }
};

// Presses the Cancel button of the request wait as soon as it shows, as a
// user would, and notes when.
class WaitCanceller
{
public:
    // Polls every 50 ms. The timer can fire during a blocking call because the wait keeps the
    // event loop of this thread running. Create the object before the call that is to be cancelled
    // and keep it alive until that call has returned.
    WaitCanceller()
    {
        m_timer.setInterval(50);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                // The wait is recognised by its object name. A hidden one is passed over, because
                // a wait may exist before it is shown.
                if (w->objectName() != QStringLiteral("WebRequestWait") || !w->isVisible())
                    continue;
                auto *cancel = findControlAs<QPushButton>(w, 2);
                // A click on a disabled button does nothing. Testing for that keeps `clicks` a
                // count of presses that took effect.
                if (cancel && cancel->isEnabled()) {
                    // The time is taken before the click, because click() runs the button's
                    // handlers at once and the wait may end inside it.
                    clicks.push_back(std::chrono::steady_clock::now());
                    cancel->click();
                }
            }
        });
        m_timer.start();
    }
    // One entry for each press. Tests use the size to tell how many waits were cancelled, and the
    // time to measure how soon the cancelled command came back.
    std::vector<std::chrono::steady_clock::time_point> clicks;

private:
    QTimer m_timer;
};

} // namespace

TEST_F(WebServers, UrlChecks)
{
    struct Case
    {
        const char *in;
        QList<int> protocols;
        const char *out; // null: refused
        // The beginning of the message expected on a refusal. The message may go on after it.
        const char *message;
    };
    // A text without a protocol is refused for its protocol and not as unreadable, while a space
    // in the host name cannot be parsed at all. The same https address passes with {0, 1} and
    // fails with {0}.
    const Case cases[] = {
        {"http://web.example:8080/app", {0, 1}, "http://web.example:8080/app", nullptr},
        {"https://web.example/", {0, 1}, "https://web.example/", nullptr},
        {"web.example/app", {0, 1}, nullptr, "The URL must use one of the following protocols: http://, https://"},
        {"https://web.example/", {0}, nullptr, "The URL must use one of the following protocols: http://"},
        {"http://web.example/", {1}, nullptr, "The URL must use one of the following protocols: https://"},
        {"http://web example/%zz", {0, 1}, nullptr, "Could not parse the URL.\n"},
        // A space in the path is escaped, as canonicalising does.
        {"http://web.example/my files/", {0, 1}, "http://web.example/my%20files/", nullptr},
        // An empty URL says why.
        {"", {0}, nullptr, "Could not parse the URL.\nThe URL is empty."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        // gbValidateUrl() works on this text in place: on success it holds the canonical form, for
        // example "my files" turned into "my%20files".
        QString text = QString::fromLatin1(c.in);
        QString message;
        const bool ok = gbValidateUrl(text, c.protocols, message);
        EXPECT_EQ(ok, c.out != nullptr);
        if (c.out)
            EXPECT_EQ(text, QString::fromLatin1(c.out));
        else
            EXPECT_TRUE(message.startsWith(QString::fromLatin1(c.message))) << message.toStdString();
        // A parse failure must also say why. section('\n', 1) is everything after the first line:
        // for the empty URL that is "The URL is empty.". This also covers the case whose expected
        // text stops at the line break.
        if (message.startsWith(QStringLiteral("Could not parse"))) {
            EXPECT_FALSE(message.section(QLatin1Char('\n'), 1).trimmed().isEmpty()) << "a reason line";
        }
    }
    // Adding the slash twice changes nothing, and an empty text stays empty, so that an unset URL
    // does not turn into "/".
    EXPECT_EQ(gvEnsureTrailingSlash(QStringLiteral("http://a")), QStringLiteral("http://a/"));
    EXPECT_EQ(gvEnsureTrailingSlash(QStringLiteral("http://a/")), QStringLiteral("http://a/"));
    EXPECT_EQ(gvEnsureTrailingSlash(QString()), QString());

    // The dialog refuses an empty name and a bare "http://" before looking
    // at the protocol, and keeps its values.
    alertpane::ScriptedScope prompter;
    prompter->pushModalAnswer(QDialog::Rejected, [](QDialog &d) {
        auto *dialog = static_cast<WebServerEditDlg *>(&d);
        findControlAs<QPushButton>(&d, 1)->click();
        static_cast<WebServerEditDlg &>(d).moEdit(WebServerEditDlg::idName)->setText(QStringLiteral("Web"));
        findControlAs<QPushButton>(&d, 1)->click();
        static_cast<WebServerEditDlg &>(d).moEdit(WebServerEditDlg::idUrl)->setText(QStringLiteral("http://web/x"));
        findControlAs<QPushButton>(&d, 1)->click();
        EXPECT_EQ(dialog->moUrl, QStringLiteral("http://web/x/"));
    });
    // Two answers for the two messages of the refused presses. They are queued behind the dialog
    // because the messages appear while its handler is running.
    prompter->pushAnswer(IDOK);
    prompter->pushAnswer(IDOK);
    WebServerEditDlg dialog(QString(), QStringLiteral("http://"));
    EXPECT_EQ(dialog.DoModal(), int(QDialog::Rejected));
    EXPECT_EQ(texts(*prompter),
              (QStringList {QStringLiteral("Please enter a name for the web server."),
                            QStringLiteral("Please enter the URL which is used for connecting to Velmora on the web "
                                           "server.")}));
}

TEST_F(WebServers, AddFlowLogsInAndShowsConfigurationsVaultsAndFavourites)
{
    seed();
    alertpane::ScriptedScope prompter;
    // A wrong password asks again (the script then cancels): the add dialog
    // comes back with the values entered, and the right one adds the server.
    QString addTitle;
    // Four dialogs are queued for the one call below: the add dialog, a login with a wrong
    // password, the add dialog again and a login that works. The queue must follow the order in
    // which they open.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        addTitle = d.windowTitle();
        fill(QStringLiteral("Intranet"), url, QStringLiteral("web-server-add.png"))(d);
    });
    // The login names the server as its location; there is no domain to
    // type over.
    QString location;
    // Starts as true so that the later EXPECT_FALSE also fails if the login handler has not run.
    bool domainBox = true;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        if (auto *label = findControlAs<QLabel>(&d, gatepane::kIdLocation))
            location = label->text();
        domainBox = findControl(&d, gatepane::kIdDomain) != nullptr;
        d.show();
        EXPECT_TRUE(d.grab().save(QStringLiteral(HS_BUILD_DIR "/screenshots/web-server-login.png")));
        findControlAs<QLineEdit>(&d, gatepane::kIdUser)->setText(QStringLiteral("admin"));
        findControlAs<QLineEdit>(&d, gatepane::kIdPassword)->setText(QStringLiteral("wrong"));
        findControlAs<QPushButton>(&d, gatepane::kIdOk)->click();
    });
    QString shownAgain;
    // Changes nothing and presses OK. The second round can succeed just because the dialog has
    // kept the name and URL of the first.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        shownAgain = static_cast<WebServerEditDlg &>(d).moEdit(WebServerEditDlg::idUrl)->text();
        findControlAs<QPushButton>(&d, 1)->click();
    });
    gatepane::scriptLogin(*prompter, QStringLiteral("admin"), QStringLiteral("secret"));
    // The node comes back with a reference that belongs to the test. It is released at the very
    // end, after the nodes below it have been used.
    AdminNode *node = gpoCreateWebServerNodeImpl(nullptr);
    ASSERT_TRUE(node) << texts(*prompter).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(addTitle, QStringLiteral("Add Web Server"));
    EXPECT_EQ(location, QStringLiteral("Intranet"));
    EXPECT_FALSE(domainBox);
    // The entered URL had no trailing slash. The first OK added it, and the dialog shows that form
    // when it returns.
    EXPECT_EQ(shownAgain, url + QLatin1Char('/'));
    EXPECT_EQ(stored(QStringLiteral("Intranet"), QStringLiteral("ConnectionString")), url + QLatin1Char('/'));
    EXPECT_EQ(stored(QStringLiteral("Intranet"), QStringLiteral("LastUser")), QStringLiteral("admin"));
    EXPECT_EQ(node->moGetName(AdminNode::ntFullName), QStringLiteral("WebServer Properties - Intranet"));

    // The children carry the order in which seed() added the configurations, so at(1) below is
    // "Design".
    EXPECT_EQ(names(node), (QStringList {QStringLiteral("Public"), QStringLiteral("Design")}));
    auto *server = static_cast<WebServerNode *>(node);
    WebConfigurationNode *design = server->moConfigurations().at(1);
    EXPECT_EQ(design->moDescription, QStringLiteral("Engineers"));
    EXPECT_EQ(names(design), QStringList {QStringLiteral("Demo")});
    WebRootNode *demo = design->moRoots().at(0);
    EXPECT_EQ(demo->moGetVaultGuid(), Guid::literal("{0A0B0C0D-1111-2222-3333-444455556666}"));
    EXPECT_EQ(names(demo), QStringList {QStringLiteral("Drawings")});
    EXPECT_EQ(demo->moFavourites().at(0)->moPath, QStringLiteral("\\Drawings"));
    // Connected: no "Login..." on the menu.
    ASSERT_EQ(server->moMenuItems().size(), 4);
    EXPECT_EQ(server->moMenuItems()[0].text, QStringLiteral("Add Configuration..."));
    EXPECT_EQ(server->moMenuItems()[1].text, QStringLiteral("Properties"));
    EXPECT_EQ(server->moMenuItems()[2].command, int(WebServerNode::cmdRemove));
    EXPECT_EQ(server->moMenuItems()[3].text, QStringLiteral("Show the Web Server Log"));

    // A configuration: a taken name is refused and the dialog comes back;
    // the new one is on the server and in the tree.
    prompter->clearRecords();
    // Works like fill(), for the configuration dialog. The inner function copies its arguments,
    // since it runs when the dialog opens.
    const auto configure = [](const QString &name, const QString &description, const QString &shot = {}) {
        return [=](QDialog &d) {
            findControlAs<QLineEdit>(&d, WebConfigEditDlg::idName)->setText(name);
            findControlAs<QLineEdit>(&d, WebConfigEditDlg::idDescription)->setText(description);
            EXPECT_FALSE(findControlAs<QCheckBox>(&d, WebConfigEditDlg::idUseSsl)->isEnabled())
                << "the server has no secure URL";
            if (!shot.isEmpty()) {
                d.show();
                EXPECT_TRUE(d.grab().save(QStringLiteral(HS_BUILD_DIR "/screenshots/") + shot));
            }
            findControlAs<QPushButton>(&d, 1)->click();
        };
    };
    // "public" collides with the seeded "Public", so names are compared without regard to case.
    // The answers are the first dialog, the message that refuses the name, and the dialog again,
    // now with a free name.
    prompter->pushModalAnswer(QDialog::Accepted, configure(QStringLiteral("public"), QString()));
    prompter->pushAnswer(IDOK);
    prompter->pushModalAnswer(QDialog::Accepted,
                              configure(QStringLiteral("Sales"), QStringLiteral("Sales office"),
                                        QStringLiteral("web-configuration-add.png")));
    EXPECT_EQ(server->meOnCommand(nullptr, WebServerNode::cmdAddConfiguration), AdminNode::cmcReload);
    EXPECT_EQ(texts(*prompter),
              QStringList {QStringLiteral("There is already a configuration with name 'public' on this web server.")});
    EXPECT_EQ(names(node).last(), QStringLiteral("Sales"));
    // Properties renames it on the server; Delete asks, then removes it.
    WebConfigurationNode *sales = server->moConfigurations().last();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Change WebConfiguration Properties"));
        EXPECT_EQ(findControlAs<QLineEdit>(&d, WebConfigEditDlg::idDescription)->text(),
                  QStringLiteral("Sales office"));
        findControlAs<QLineEdit>(&d, WebConfigEditDlg::idName)->setText(QStringLiteral("Sales EU"));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    EXPECT_EQ(sales->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcRenamedOpened);
    // The list is read from the server again, so the names checked next show that the rename
    // arrived there and not just in the local node.
    ASSERT_TRUE(server->mbLoadConfigurations());
    EXPECT_EQ(names(node),
              (QStringList {QStringLiteral("Public"), QStringLiteral("Design"), QStringLiteral("Sales EU")}));
    // Fetched anew, because reading the list may have replaced the nodes and the earlier pointer
    // must not be used after that.
    sales = server->moConfigurations().last();
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(sales->meOnCommand(nullptr, WebConfigurationNode::cmdDelete), AdminNode::cmcDeleted);
    EXPECT_EQ(texts(*prompter),
              QStringList {QStringLiteral("Are you sure you want to delete the configuration 'Sales EU'?")});
    ASSERT_TRUE(server->mbLoadConfigurations());
    EXPECT_EQ(names(node), (QStringList {QStringLiteral("Public"), QStringLiteral("Design")}));

    // The branch as the tree shows it after the add.
    {
        QTreeWidget tree;
        tree.setHeaderHidden(true);
        auto *branch = new QTreeWidgetItem(&tree, {QStringLiteral("Web Servers")});
        branch->setIcon(0, namedIcon(QStringLiteral("PNG_WEB_SERVERS")));
        // Copies a node and everything below it into the tree widget. It is a std::function
        // because it calls itself, and it releases each child after that child's own subtree is
        // done.
        std::function<void(AdminNode *, QTreeWidgetItem *)> add = [&](AdminNode *n, QTreeWidgetItem *parentItem) {
            auto *item = new QTreeWidgetItem(parentItem, {n->moGetName(AdminNode::ntTreeText)});
            item->setIcon(0, n->mhGetIcon(AdminNode::itTree));
            QList<AdminNode *> children;
            n->mvGetChildren(children);
            for (AdminNode *c : children) {
                add(c, item);
                c->mlRelease();
            }
        };
        add(node, branch);
        tree.expandAll();
        tree.resize(300, 200);
        EXPECT_TRUE(tree.grab().save(QStringLiteral(HS_BUILD_DIR "/screenshots/web-servers.png")));
    }

    // The view's pane: name and URL, no public URL line while there is none.
    {
        QWidget view;
        QObject doc;
        QWidget *pane = node->mhCreateWindow(view, 420, 120, doc);
        ASSERT_TRUE(pane);
        EXPECT_EQ(node->mdwGetFlags(), DWORD(AdminNode::flOpensView));
        EXPECT_EQ(findControlAs<QLineEdit>(pane, WebServerPropDlg::idName)->text(), QStringLiteral("Intranet"));
        EXPECT_EQ(findControlAs<QLineEdit>(pane, WebServerPropDlg::idUrl)->text(), url + QLatin1Char('/'));
        // isHidden() tells whether the field itself was hidden. isVisible() would be no test here:
        // it is false for every field as long as `view` has not been shown.
        EXPECT_TRUE(findControlAs<QLineEdit>(pane, WebServerPropDlg::idPublicUrl)->isHidden());
        view.resize(420, 120);
        view.show();
        EXPECT_TRUE(view.grab().save(QStringLiteral(HS_BUILD_DIR "/screenshots/web-server-pane.png")));
    }

    // The same name again is not added, without a message and without a login.
    prompter->clearRecords();
    // One dialog and no login are queued. The name is already taken, so the call has to give up
    // before it contacts the server.
    prompter->pushModalAnswer(QDialog::Accepted, fill(QStringLiteral("Intranet"), url));
    EXPECT_EQ(gpoCreateWebServerNodeImpl(nullptr), nullptr);
    EXPECT_TRUE(texts(*prompter).isEmpty()) << texts(*prompter).join(QLatin1Char('|')).toStdString();
    node->mlRelease();
}

TEST_F(WebServers, UnreachableServerIsReportedByTheLogin)
{
    alertpane::ScriptedScope prompter;
    // Port 1 on loopback, where normally nothing listens, so the connection is refused quickly.
    // The name and URL pass the dialog's checks and the failure comes out during the login.
    prompter->pushModalAnswer(QDialog::Accepted, fill(QStringLiteral("Gone"), QStringLiteral("http://127.0.0.1:1/")));
    gatepane::scriptLogin(*prompter, QStringLiteral("admin"), QStringLiteral("secret"));
    // Acknowledges the failure message. The add dialog then returns, and the Rejected queued next
    // ends the call without a node.
    prompter->pushAnswer(IDOK);
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(gpoCreateWebServerNodeImpl(nullptr), nullptr);
    const QStringList shown = texts(*prompter);
    // Compares the beginning only, since the rest of the message depends on the kind of connection
    // failure.
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString &t) {
        return t.startsWith(QStringLiteral("Failed to contact Velmora web server."));
    })) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(stored(QStringLiteral("Gone"), QStringLiteral("ConnectionString")).isEmpty());
}

TEST_F(WebServers, StoredServersAreListedLogInOnExpansionAndAreRemoved)
{
    seed();
    {
        // The entry is written directly, without the add dialog, so the URL stays as it is, with
        // no slash added. The braces close the key before the servers are listed.
        Registry key;
        ASSERT_TRUE(
            key.mbOpen(HKEY_CURRENT_USER, webServersKey() + QStringLiteral("\\Intranet"), hs::kUserKeyAccess, true));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ConnectionString"), url));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("LastUser"), QStringLiteral("admin")));
    }
    QList<AdminNode *> nodes;
    gvListWebServers(nullptr, nodes);
    ASSERT_EQ(nodes.size(), 1);
    auto *server = static_cast<WebServerNode *>(nodes[0]);
    EXPECT_EQ(server->moGetUrl(), url);
    // Says yes before anything has been read, so the tree can offer to expand the server. No login
    // is queued at this point: listing the servers must not contact them.
    EXPECT_TRUE(server->mbHasChildren()) << "not loaded yet";
    ASSERT_EQ(server->moMenuItems().size(), 5);
    EXPECT_EQ(server->moMenuItems()[4].text, QStringLiteral("Login..."));

    alertpane::ScriptedScope prompter;
    // Queued before names(), whose request for the children starts the login.
    gatepane::scriptLogin(*prompter, QStringLiteral("admin"), QStringLiteral("secret"));
    EXPECT_EQ(names(server), (QStringList {QStringLiteral("Public"), QStringLiteral("Design")}));

    // The log arrives in a temporary file and reads as the viewer shows it;
    // the file goes with the log source.
    QString path;
    {
        // The block limits the life of the log source. Its path is copied out, so that the file
        // can be looked for after the source is gone.
        RefPtr<WebLog> log(new WebLog(server));
        path = log->moGetPath();
        EXPECT_TRUE(path.contains(QStringLiteral("/weblog"))) << path.toStdString();
        // Fetches the log from the server. The two records read below are those written to
        // server.vlg in SetUp().
        ASSERT_TRUE(log->mhLoadAll(nullptr)) << texts(*prompter).join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(QFile::exists(path));
        EXPECT_EQ(log->moGetKind(), QStringLiteral("Web Server Log"));
        QStringList read;
        LogFileSrc::Position at = log->miGetFirstOfLast();
        // mpoGetNextRecord() moves `at` forward itself. The loop ends when it becomes null after
        // the last record.
        while (at) {
            const auto *record = static_cast<const LogRecord *>(log->mpoGetNextRecord(at));
            read << record->text(LogRecord::Description) + (record->isError() ? QStringLiteral(" (error)") : QString());
        }
        EXPECT_EQ(read,
                  (QStringList {QStringLiteral("The web server started."), QStringLiteral("A login failed. (error)")}));
    }
    EXPECT_FALSE(QFile::exists(path));
    // Without the log viewer's module there is no node to show.
    AdminNode *created = server;
    EXPECT_EQ(server->meOnCommand(nullptr, WebServerNode::cmdShowLog, &created), AdminNode::cmcNone);
    EXPECT_EQ(created, nullptr);

    // Remove asks; No keeps the entry, Yes removes it.
    prompter->clearRecords();
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(server->meOnCommand(nullptr, WebServerNode::cmdRemove), AdminNode::cmcNone);
    EXPECT_EQ(stored(QStringLiteral("Intranet"), QStringLiteral("ConnectionString")), url);
    prompter->pushAnswer(IDYES);
    // The command removes the stored entry and reports the deletion, but the test still holds its
    // reference to the node and releases it below.
    EXPECT_EQ(server->meOnCommand(nullptr, WebServerNode::cmdRemove), AdminNode::cmcDeleted);
    EXPECT_TRUE(stored(QStringLiteral("Intranet"), QStringLiteral("ConnectionString")).isEmpty());
    EXPECT_TRUE(
        texts(*prompter)[0].startsWith(QStringLiteral("Are you sure you want to remove the webserver 'Intranet'")));
    server->mlRelease();
}

TEST_F(WebServers, PropertiesRenameTheEntryAndSetThePublicUrls)
{
    seed();
    for (const QString &name : {QStringLiteral("Intranet"), QStringLiteral("Other")}) {
        Registry key;
        ASSERT_TRUE(
            key.mbOpen(HKEY_CURRENT_USER, webServersKey() + QLatin1Char('\\') + name, hs::kUserKeyAccess, true));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ConnectionString"), url + QLatin1Char('/')));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("LastUser"), QStringLiteral("admin")));
        // A subkey of its own travels with a renamed entry.
        ASSERT_TRUE(key.mbOpenSubKey(QStringLiteral("Extra"), hs::kUserKeyAccess, true));
        // After mbOpenSubKey() the key object stands for "Extra", so the mark is written there and
        // the strings had to be set before. The mark is the length of the name, 8 for "Intranet"
        // and 5 for "Other", and tells later which entry has moved.
        ASSERT_TRUE(key.mbSetDword(QStringLiteral("Mark"), name.size()));
    }
    QList<AdminNode *> nodes;
    gvListWebServers(nullptr, nodes);
    ASSERT_EQ(nodes.size(), 2);
    WebServerNode *server = nullptr;
    // Finds the node by name, so the order of the list does not matter, and releases the one that
    // is not needed.
    for (AdminNode *n : nodes) {
        if (n->moGetName(AdminNode::ntTreeText) == QStringLiteral("Intranet"))
            server = static_cast<WebServerNode *>(n);
        else
            n->mlRelease();
    }
    ASSERT_TRUE(server);
    // Makes a handler for the properties dialog. `check` runs before the name is entered and OK is
    // pressed, so it can look at the initial state or press OK itself on input that will be
    // refused.
    const auto rename = [](const QString &name, std::function<void(WebServerEditDlg &)> check = {}) {
        return [=](QDialog &d) {
            auto &dialog = static_cast<WebServerEditDlg &>(d);
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Change WebServer Properties"));
            if (check)
                check(dialog);
            dialog.moEdit(WebServerEditDlg::idName)->setText(name);
            findControlAs<QPushButton>(&d, 1)->click();
        };
    };

    // Not connected: no URL section. The name of another stored web server
    // is refused and nothing changes.
    alertpane::ScriptedScope prompter;
    prompter->pushModalAnswer(QDialog::Accepted, rename(QStringLiteral("Other"), [](WebServerEditDlg &d) {
                                  EXPECT_TRUE(
                                      findControlAs<QGroupBox>(&d, WebServerEditDlg::idPublicGroup)->isHidden());
                              }));
    // Acknowledges the refusal. No dialog is queued after it, since the command ends here instead
    // of asking again.
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(server->meOnCommand(nullptr, WebServerNode::cmdProperties), AdminNode::cmcNone);
    EXPECT_EQ(texts(*prompter), QStringList {QStringLiteral("Could not rename registry section.")});
    EXPECT_EQ(server->moGetName(AdminNode::ntTreeText), QStringLiteral("Intranet"));
    EXPECT_EQ(stored(QStringLiteral("Intranet"), QStringLiteral("LastUser")), QStringLiteral("admin"));

    // Connected: the URL section takes part. An empty public URL and an
    // https:// one are refused in that field; then the entry moves with its
    // values and subkey, and the server keeps the new URLs.
    gatepane::scriptLogin(*prompter, QStringLiteral("admin"), QStringLiteral("secret"));
    // Asking for the children connects the server with the login just queued. This is what turns
    // the URL section on for the next dialog.
    ASSERT_EQ(names(server), (QStringList {QStringLiteral("Public"), QStringLiteral("Design")}));
    ASSERT_TRUE(server->mbIsConnected());
    prompter->clearRecords();
    hs::test::HelpPress help;
    prompter->pushModalAnswer(
        QDialog::Accepted, rename(QStringLiteral("Intranet 2"), [&help](WebServerEditDlg &d) {
            // F1 and Help open the dialog's page, whose title names it.
            d.show();
            help = hs::test::pressHelp(&d);
            EXPECT_FALSE(findControlAs<QGroupBox>(&d, WebServerEditDlg::idPublicGroup)->isHidden());
            EXPECT_TRUE(d.moEdit(WebServerEditDlg::idPublic)->text().isEmpty());
            findControlAs<QPushButton>(&d, 1)->click();
            d.moEdit(WebServerEditDlg::idPublic)->setText(QStringLiteral("https://www.example.com"));
            findControlAs<QPushButton>(&d, 1)->click();
            d.moEdit(WebServerEditDlg::idPublic)->setText(QStringLiteral("http://www.example.com"));
            d.moEdit(WebServerEditDlg::idSecure)->setText(QStringLiteral("https://secure.example.com"));
        }));
    prompter->pushAnswer(IDOK);
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(server->meOnCommand(nullptr, WebServerNode::cmdProperties), AdminNode::cmcRenamed)
        << texts(*prompter).join(QLatin1Char('|')).toStdString();
    const QStringList shown = texts(*prompter);
    // The first message is about the empty URL and the second about the protocol. The size is
    // checked before shown[1] is read.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], QStringLiteral("The URL must use one of the following protocols: http://"));
    EXPECT_EQ(server->moGetName(AdminNode::ntTreeText), QStringLiteral("Intranet 2"));
    const QString page = hs::test::installedHelp() + QStringLiteral("/Netharbor/WebServerDlg.html");
    EXPECT_EQ(help.byF1.toStdString(), page.toStdString());
    EXPECT_EQ(help.byButton.toStdString(), page.toStdString());
    EXPECT_TRUE(hs::test::helpTitleNames(hs::test::helpPageTitle(page), QStringLiteral("Change WebServer Properties")));
    EXPECT_TRUE(stored(QStringLiteral("Intranet"), QStringLiteral("ConnectionString")).isEmpty());
    EXPECT_EQ(stored(QStringLiteral("Intranet 2"), QStringLiteral("ConnectionString")), url + QLatin1Char('/'));
    EXPECT_EQ(stored(QStringLiteral("Intranet 2"), QStringLiteral("LastUser")), QStringLiteral("admin"));
    {
        Registry extra;
        DWORD mark = 0;
        ASSERT_TRUE(
            extra.mbOpen(HKEY_CURRENT_USER, webServersKey() + QStringLiteral("\\Intranet 2\\Extra"), KEY_READ, false));
        EXPECT_TRUE(extra.mbGetDword(QStringLiteral("Mark"), mark));
        // 8 is the length of "Intranet", the old name. The subkey has moved with its content and
        // was not made anew.
        EXPECT_EQ(mark, DWORD(8));
    }
    EXPECT_EQ(server->moGetPublicUrl(), QStringLiteral("http://www.example.com/"));
    BStr publicUrl, secureUrl;
    // Asks the server itself and not the node's copy. Both URLs come back with a slash that was
    // not typed.
    server->mvCall([&](IWebAdmin *c) { return c->GetURIs(&publicUrl, &secureUrl); }, QString());
    EXPECT_EQ(publicUrl.toString(), QStringLiteral("http://www.example.com/"));
    EXPECT_EQ(secureUrl.toString(), QStringLiteral("https://secure.example.com/"));
    server->mlRelease();
}

TEST_F(WebServersWithoutUrls, TheFirstLoginAsksForThePublicUrl)
{
    seed();
    {
        Registry key;
        ASSERT_TRUE(
            key.mbOpen(HKEY_CURRENT_USER, webServersKey() + QStringLiteral("\\Intranet"), hs::kUserKeyAccess, true));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ConnectionString"), url + QLatin1Char('/')));
    }
    QList<AdminNode *> nodes;
    gvListWebServers(nullptr, nodes);
    ASSERT_EQ(nodes.size(), 1);
    auto *server = static_cast<WebServerNode *>(nodes[0]);
    alertpane::ScriptedScope prompter;
    gatepane::scriptLogin(*prompter, QStringLiteral("admin"), QStringLiteral("secret"));
    // The connection URL is proposed; an https address is refused in the
    // public field, then an http one is taken with a trailing "/".
    QString proposed;
    // One dialog takes both attempts: the first OK is refused with a message and leaves it open,
    // the second is accepted. The same control is used again without looking it up.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto *publicUrl = findControlAs<QLineEdit>(&d, PublicURIDlg::idPublic);
        proposed = publicUrl->text();
        publicUrl->setText(QStringLiteral("https://www.example.com/web"));
        findControlAs<QPushButton>(&d, 1)->click();
        publicUrl->setText(QStringLiteral("http://www.example.com/web"));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    prompter->pushAnswer(IDOK);
    // This one request for the children brings up the login, then the question for the public URL,
    // and then reads the configurations.
    EXPECT_EQ(names(server), (QStringList {QStringLiteral("Public"), QStringLiteral("Design")}));
    EXPECT_EQ(proposed, url + QLatin1Char('/'));
    EXPECT_EQ(texts(*prompter),
              QStringList {QStringLiteral("The URL must use one of the following protocols: http://")});
    EXPECT_EQ(server->moGetPublicUrl(), QStringLiteral("http://www.example.com/web/"));
    EXPECT_TRUE(server->moGetSecureUrl().isEmpty());
    // The server keeps it: a new connection reads it without asking.
    prompter->clearRecords();
    // A new connection followed by a fresh read, so the URL checked next comes from the server and
    // not from the answer given in the dialog.
    ASSERT_TRUE(server->mbReconnect());
    server->mvReadURIs();
    EXPECT_EQ(server->moGetPublicUrl(), QStringLiteral("http://www.example.com/web/"));
    EXPECT_TRUE(texts(*prompter).isEmpty());

    // The web client's URL of a configuration goes to the clipboard: on the
    // public URL, with the client page (the workstation's own when set).
    WebConfigurationNode *design = server->moConfigurations().at(1);
    EXPECT_EQ(design->meOnCommand(nullptr, WebConfigurationNode::cmdCopyUrl), AdminNode::cmcNone);
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->text(), QStringLiteral("http://www.example.com/web/Client.asp?config=Design"));
    EXPECT_EQ(copied->html(),
              QStringLiteral("<a href=\"http://www.example.com/web/Client.asp?config=Design\">Design</a>"));
    EXPECT_TRUE(copied->hasFormat(QStringLiteral("UniformResourceLocatorW")));
    {
        Registry key;
        ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, webServersKey(), hs::kUserKeyAccess, true));
        // Set after the node was loaded. moGetURL() picks the page up without a new connection or
        // a reload.
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ClientAspPage"), QStringLiteral("web.asp")));
    }
    EXPECT_EQ(design->moGetURL(), QStringLiteral("http://www.example.com/web/web.asp?config=Design"));
    // The space becomes %20, while "/" and the parentheses stay. The a-umlaut is written as its
    // two UTF-8 bytes, c3 and a4, in lower-case hex.
    EXPECT_EQ(gvEscapeUrlPart(QStringLiteral("Sales EU/\u00e4(1)")), QStringLiteral("Sales%20EU/%c3%a4(1)"));
    server->mlRelease();
}

// The module's self-registration registers the web server's type library
// with the module's own file, and its record types become known.
TEST(WebServerModule, RegistersItsTypeLibrary)
{
    // This test does not use the WebServers fixture, so it needs a registry scope of its own. It
    // is declared before the module and therefore outlasts it.
    hs::test::FreshHivesScope hives;
    hs::DynLib module;
    const QString path = QStringLiteral(HS_BUILD_DIR "/bin/Netharbor.so");
    ASSERT_TRUE(module.load(path));
    const auto reg = module.resolveAs<HRESULT (*)()>("DllRegisterServer");
    ASSERT_TRUE(reg);
    ASSERT_EQ(reg(), S_OK);
    const QString key = QStringLiteral("TypeLib\\") + kWebServerLibrary.toString() + QStringLiteral("\\1.0");
    Registry version;
    ASSERT_TRUE(version.mbOpen(HKEY_CLASSES_ROOT, key, KEY_READ, false));
    QString name;
    ASSERT_TRUE(version.mbGetString(QString(), name));
    EXPECT_EQ(name, QStringLiteral("VelmoraWebServerLib"));
    Registry file;
    // Below the version come the locale, 0 for neutral, and the platform, whose key names the file
    // that holds the library.
    ASSERT_TRUE(file.mbOpen(HKEY_CLASSES_ROOT, key + QStringLiteral("\\0\\linux"), KEY_READ, false));
    QString registered;
    ASSERT_TRUE(file.mbGetString(QString(), registered));
    // Canonical paths are compared because the same file can be registered under another spelling,
    // for example through a symbolic link.
    EXPECT_EQ(QFileInfo(registered).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
    // The three record types are looked up by library, version 1.0 and locale 0, which works once
    // the registration above has been made.
    for (const Guid &record : {kWebConfigRecord, kWebRootRecord, kWebFavouriteRecord}) {
        std::shared_ptr<const RecordInfo> info;
        EXPECT_EQ(GetRecordInfoFromGuids(kWebServerLibrary, 1, 0, 0, record, &info), S_OK);
    }
}

// The configuration dialog's language list: the installation's language
// files by their names (the code when the file has none), ordered by text
// after "<Browser default>"; the configuration's code chooses the entry.
TEST(WebConfigLanguages, ListsTheLanguageFilesAndSelectsTheCode)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The name to show is entry 0 of the section [LangName]. The files cover the cases: two with a
    // name, one of them with a lower-case extension, one without that section, one with an
    // unrelated name, and a folder that is named like a language file.
    write(QStringLiteral("Settings_eng.Lan"), "\xa7[LangName]\r\n0 [English]\r\n");
    write(QStringLiteral("Settings_deu.lan"), "\xa7[LangName]\r\n0 [Deutsch]\r\n");
    write(QStringLiteral("Settings_fra.Lan"), "\xa7[Other]\r\n0 [Autre]\r\n");
    write(QStringLiteral("Readme.txt"), "not a language");
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("Settings_dir.Lan")));

    // The code is what stands between the underscore and the extension. A name without an
    // underscore has no code.
    EXPECT_EQ(WebConfigEditDlg::moGetLanguageCode(QStringLiteral("Settings_fra.Lan")), QStringLiteral("fra"));
    EXPECT_EQ(WebConfigEditDlg::moGetLanguageCode(QStringLiteral("Settings.Lan")), QString());
    QStringList shown, codes;
    for (const auto &entry : WebConfigEditDlg::soReadLanguages(folder.path())) {
        shown << entry.text;
        codes << entry.code;
    }
    EXPECT_EQ(shown,
              (QStringList {QStringLiteral("<Browser default>"), QStringLiteral("Deutsch"), QStringLiteral("English"),
                            QStringLiteral("fra")}));
    // The codes run parallel to the texts, with an empty one for the browser default. "fra" shows
    // up in both lists because that file gives no name.
    EXPECT_EQ(codes, (QStringList {QString(), QStringLiteral("deu"), QStringLiteral("eng"), QStringLiteral("fra")}));
    // Without a folder the list still has the browser default.
    EXPECT_EQ(WebConfigEditDlg::soReadLanguages(QString()).size(), 1);

    // In the dialog (the installation's folder is a setting).
    hs::test::FreshHivesScope hives;
    Registry machine;
    ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("LanFileDir"), folder.path()));
    // The indexes follow the order above: 0 browser default, 1 Deutsch, 2 English, 3 fra. "ENG"
    // finds entry 2 in spite of its case. "xx" matches no file and falls back to 0, but the
    // configuration keeps its code.
    for (const auto &[code, index] : {std::pair {QStringLiteral("ENG"), 2}, std::pair {QStringLiteral("xx"), 0}}) {
        WebConfigEditDlg dialog(true, false);
        // Set before Create(), which fills the list and chooses the entry by this code.
        dialog.moLanguage = code;
        // Creates the controls without running the dialog, so no scripted answer is needed.
        ASSERT_TRUE(dialog.Create(WebConfigEditDlg::kTemplate, nullptr));
        auto *list = findControlAs<QComboBox>(&dialog, WebConfigEditDlg::idLanguage);
        ASSERT_TRUE(list);
        EXPECT_EQ(list->count(), 4);
        EXPECT_EQ(list->currentIndex(), index) << code.toStdString();
        EXPECT_EQ(dialog.moLanguage, code) << "kept until the user chooses";
    }
}

// Calls to the web server run on a worker thread: the user-interface thread
// keeps serving its events, and a call that lasts shows a wait with Cancel.
TEST_F(SlowWebServer, CallsLeaveTheUserInterfaceThreadFree)
{
    {
        Registry key;
        ASSERT_TRUE(
            key.mbOpen(HKEY_CURRENT_USER, webServersKey() + QStringLiteral("\\Intranet"), hs::kUserKeyAccess, true));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ConnectionString"), url));
    }
    QList<AdminNode *> nodes;
    gvListWebServers(nullptr, nodes);
    ASSERT_EQ(nodes.size(), 1);
    auto *server = static_cast<WebServerNode *>(nodes[0]);
    alertpane::ScriptedScope prompter;
    gatepane::scriptLogin(*prompter, QStringLiteral("admin"), QStringLiteral("secret"));
    int ticks = 0;
    bool waitShown = false, cancelOffered = false;
    QTimer timer;
    timer.setInterval(50);
    // Runs on the thread that makes the call below. A tick can therefore come in only if that
    // thread goes on handling events while the call is under way.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (w->objectName() == QStringLiteral("WebRequestWait") && w->isVisible()) {
                waitShown = true;
                // Kept once seen, as the wait has closed again by the time the result is checked.
                cancelOffered = cancelOffered || !w->findChildren<QPushButton *>().isEmpty();
            }
        }
    });
    timer.start();
    // Returns when the configurations have been read, with the login and the "pending" answers in
    // between. The seeded content is not needed here, success of the call is enough.
    EXPECT_TRUE(server->mbLoadConfigurations()) << texts(*prompter).join(QLatin1Char('|')).toStdString();
    timer.stop();
    EXPECT_TRUE(server->mbIsConnected());
    // More than five ticks of 50 ms mean that events were served for about a quarter of a second
    // or longer.
    EXPECT_GT(ticks, 5);
    EXPECT_TRUE(waitShown);
    EXPECT_TRUE(cancelOffered);
    server->mlRelease();
}

// Add Configuration and a configuration's Properties, failing at the web
// server (stopped): the failure is reported and the dialog comes back with
// what was typed; its Cancel ends the command and nothing changes.
TEST_F(WebServers, AFailedAddShowsTheConfigurationDialogAgainWithItsEntries)
{
    seed();
    {
        Registry key;
        ASSERT_TRUE(
            key.mbOpen(HKEY_CURRENT_USER, webServersKey() + QStringLiteral("\\Intranet"), hs::kUserKeyAccess, true));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ConnectionString"), url));
    }
    QList<AdminNode *> nodes;
    gvListWebServers(nullptr, nodes);
    ASSERT_EQ(nodes.size(), 1);
    auto *server = static_cast<WebServerNode *>(nodes[0]);
    alertpane::ScriptedScope prompter;
    gatepane::scriptLogin(*prompter, QStringLiteral("admin"), QStringLiteral("secret"));
    ASSERT_EQ(names(server), (QStringList {QStringLiteral("Public"), QStringLiteral("Design")}));
    // Stopped after the tree has been loaded, so the failure hits the command and not the login.
    // Waiting for the end makes sure that the server is gone before the first command runs.
    peer.kill();
    peer.waitForFinished(5000);

    struct Row
    {
        const char *name;
        // Called in the loop and not when the table is built, so the first configuration is looked
        // up at the time of the command.
        std::function<AdminNode::ContextMenuCmd()> command;
        QString reported;
    };
    const Row rows[] = {
        {"add", [&] { return server->meOnCommand(nullptr, WebServerNode::cmdAddConfiguration); },
         QStringLiteral("Could not create web configuration.")},
        {"edit",
         [&] { return server->moConfigurations().front()->meOnCommand(nullptr, WebConfigurationNode::cmdProperties); },
         QStringLiteral("Could not edit web configuration.")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        prompter->clearRecords();
        prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
            findControlAs<QLineEdit>(&d, WebConfigEditDlg::idName)->setText(QStringLiteral("Sales"));
            findControlAs<QLineEdit>(&d, WebConfigEditDlg::idDescription)->setText(QStringLiteral("Sales office"));
            findControlAs<QPushButton>(&d, 1)->click();
        });
        // Answers the failure message, which appears between the two showings of the dialog.
        prompter->pushAnswer(IDOK);
        QString nameAgain, descriptionAgain;
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            nameAgain = findControlAs<QLineEdit>(&d, WebConfigEditDlg::idName)->text();
            descriptionAgain = findControlAs<QLineEdit>(&d, WebConfigEditDlg::idDescription)->text();
        });
        // Turns any prompt beyond the queued ones into a test failure that names it. It is taken
        // off again right after the command.
        prompter->setUnansweredHandler([](const alertpane::PromptRecord &r) {
            ADD_FAILURE() << "unexpected prompt: " << r.caption.toStdString() << " / " << r.text.toStdString();
        });
        row.command();
        prompter->setUnansweredHandler({});
        const QStringList shown = texts(*prompter);
        ASSERT_EQ(shown.size(), 1) << shown.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(shown[0].startsWith(row.reported)) << shown[0].toStdString();
        // Zero means that the second dialog was really shown. If it had not come back, its answer
        // would still be in the queue.
        EXPECT_EQ(prompter->pendingAnswers(), 0) << "the dialog did not come back";
        EXPECT_EQ(nameAgain, QStringLiteral("Sales"));
        EXPECT_EQ(descriptionAgain, QStringLiteral("Sales office"));
        QStringList held;
        // Reads the node's own list, which hands out no references, so nothing is released here,
        // unlike in names().
        for (const WebConfigurationNode *c : server->moConfigurations())
            held << c->moGetName(AdminNode::ntTreeText);
        EXPECT_EQ(held, (QStringList {QStringLiteral("Public"), QStringLiteral("Design")}));
    }
    server->mlRelease();
}

// A web server that answers with a huge error page: the login reports it in
// a short message and the web server is not added.
TEST_F(FailingWebServer, AHugeErrorPageGivesAShortMessage)
{
    alertpane::ScriptedScope prompter;
    prompter->pushModalAnswer(QDialog::Accepted, fill(QStringLiteral("Broken"), url));
    gatepane::scriptLogin(*prompter, QStringLiteral("admin"), QStringLiteral("secret"));
    // Answers the failure message. The add dialog comes back after it and is cancelled, which ends
    // the call.
    prompter->pushAnswer(IDOK);
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(gpoCreateWebServerNodeImpl(nullptr), nullptr);
    // Narrowed to the contact failure, of which there must be exactly one. The status code has to
    // be in it, but not the page.
    const QStringList shown = texts(*prompter).filter(QStringLiteral("Failed to contact Velmora web server."));
    ASSERT_EQ(shown.size(), 1) << texts(*prompter).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("500"))) << shown[0].toStdString();
    EXPECT_LT(shown[0].size(), 4096);
    EXPECT_TRUE(stored(QStringLiteral("Broken"), QStringLiteral("ConnectionString")).isEmpty());
}

// The login of "Add Web Server..." against a server that hangs: the wait's
// Cancel ends it at once, without a message, and the add dialog comes back
// with what was entered; nothing is stored.
TEST_P(HangingWebServer, CancelEndsTheLoginAndTheAddDialogComesBackWithItsValues)
{
    alertpane::ScriptedScope prompter;
    prompter->pushModalAnswer(QDialog::Accepted, fill(QStringLiteral("Intranet"), url));
    gatepane::scriptLogin(*prompter, QStringLiteral("boss"), QStringLiteral("secret"));
    QString nameAgain, urlAgain, userAgain;
    // Reads the fields and presses nothing. The queued Accepted lets the flow go on to a second
    // login, which is cancelled before a request is sent, and the add dialog that follows is
    // cancelled too.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        nameAgain = static_cast<WebServerEditDlg &>(d).moEdit(WebServerEditDlg::idName)->text();
        urlAgain = static_cast<WebServerEditDlg &>(d).moEdit(WebServerEditDlg::idUrl)->text();
    });
    // Tried again: the login proposes the user name typed before.
    prompter->pushModalAnswer(QDialog::Rejected,
                              [&](QDialog &d) { userAgain = findControlAs<QLineEdit>(&d, gatepane::kIdUser)->text(); });
    prompter->pushModalAnswer(QDialog::Rejected);
    // Must exist before the call, since the hanging login comes back only when its Cancel is
    // pressed.
    WaitCanceller canceller;
    EXPECT_EQ(gpoCreateWebServerNodeImpl(nullptr), nullptr);
    EXPECT_EQ(userAgain, QStringLiteral("boss"));
    const auto returned = std::chrono::steady_clock::now();
    // Exactly one wait was cancelled: the second login did not get as far as a request.
    ASSERT_EQ(canceller.clicks.size(), 1u) << "the wait offers Cancel";
    EXPECT_LT(returned - canceller.clicks[0], std::chrono::seconds(10)) << "not at a time limit";
    EXPECT_EQ(nameAgain, QStringLiteral("Intranet"));
    // The slash was added by the first OK, before the login started.
    EXPECT_EQ(urlAgain, url + QLatin1Char('/'));
    EXPECT_TRUE(texts(*prompter).isEmpty()) << texts(*prompter).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(stored(QStringLiteral("Intranet"), QStringLiteral("ConnectionString")).isEmpty());
}

// The first pair keeps silent from the first request on, the second answers "pending" a billion
// times, so neither login can finish within the test.
INSTANTIATE_TEST_SUITE_P(SilentOrPendingForEver, HangingWebServer,
                         ::testing::Values(std::pair {"HS_PEER_SILENT_FROM", "1"},
                                           std::pair {"HS_PEER_PENDING", "1000000000"}));

// A connected web server stops answering: Cancel ends "Add Configuration"
// and shows its dialog again with the values entered, and a cancelled
// reading of the configurations leaves the tree as it was.
TEST_F(WebServerHangingLater, CancelKeepsTheEditsAndTheTree)
{
    {
        Registry key;
        ASSERT_TRUE(
            key.mbOpen(HKEY_CURRENT_USER, webServersKey() + QStringLiteral("\\Intranet"), hs::kUserKeyAccess, true));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ConnectionString"), url));
    }
    QList<AdminNode *> nodes;
    gvListWebServers(nullptr, nodes);
    ASSERT_EQ(nodes.size(), 1);
    auto *server = static_cast<WebServerNode *>(nodes[0]);
    alertpane::ScriptedScope prompter;
    gatepane::scriptLogin(*prompter, QStringLiteral("admin"), QStringLiteral("secret"));
    // Uses up the four requests that the server answers. The next one, from the add command, gets
    // no reply.
    ASSERT_EQ(names(server), QStringList {QStringLiteral("Public")});

    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        findControlAs<QLineEdit>(&d, WebConfigEditDlg::idName)->setText(QStringLiteral("Sales"));
        findControlAs<QLineEdit>(&d, WebConfigEditDlg::idDescription)->setText(QStringLiteral("Sales office"));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    QString nameAgain, descriptionAgain;
    // Follows the first dialog directly, with no message to answer in between, because a cancelled
    // request reports nothing.
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        nameAgain = findControlAs<QLineEdit>(&d, WebConfigEditDlg::idName)->text();
        descriptionAgain = findControlAs<QLineEdit>(&d, WebConfigEditDlg::idDescription)->text();
    });
    WaitCanceller canceller;
    EXPECT_EQ(server->meOnCommand(nullptr, WebServerNode::cmdAddConfiguration), AdminNode::cmcNone);
    ASSERT_EQ(canceller.clicks.size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - canceller.clicks[0], std::chrono::seconds(10));
    EXPECT_EQ(nameAgain, QStringLiteral("Sales"));
    EXPECT_EQ(descriptionAgain, QStringLiteral("Sales office"));
    EXPECT_EQ(names(server), QStringList {QStringLiteral("Public")});

    // Remembers the node itself, so that the check below can tell a kept node from a new one of
    // the same name.
    WebConfigurationNode *before = server->moConfigurations().at(0);
    EXPECT_FALSE(server->mbLoadConfigurations());
    // The second press belongs to this reading. The count was 1 before, so names() above was
    // answered from the loaded nodes without a new wait.
    EXPECT_EQ(canceller.clicks.size(), 2u);
    ASSERT_EQ(server->moConfigurations().size(), 1);
    EXPECT_EQ(server->moConfigurations().at(0), before) << "the same node: the tree is as it was";
    // Giving up on a request does not end the connection.
    EXPECT_TRUE(server->mbIsConnected());
    EXPECT_TRUE(texts(*prompter).isEmpty()) << texts(*prompter).join(QLatin1Char('|')).toStdString();
    server->mlRelease();
}
