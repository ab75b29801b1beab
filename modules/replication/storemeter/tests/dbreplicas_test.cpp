// The vault's secondary database servers: the list of the "Database" node
// over a vault on a private PostgreSQL server (add, edit with a rename,
// cancel, delete, the records of all three tables), the editor's checks
// and its real connection test, and the note of a vault kept in an
// embedded database file.

#include "modules/replication/storemeter/dbreplicas.h"
#include "modules/replication/storemeter/nodes.h"

#include "controls/dpihelper.h"
#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/wficonloader.h"
#include "testsupport/lumobars.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/productvalues.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

using namespace storemeter;

namespace {

class SecondaryServers : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QString error;
        server = querion::test::sharedServerText(&error);
        if (server.isEmpty())
            GTEST_SKIP() << "No PostgreSQL server: " << error.toStdString();
        gvSetServerFinder([] { return QStringList {QStringLiteral("found:5432")}; });
        gvSetConnectionTester([this](const SpConnectInfo &info) {
            tried.append(info);
            return QString(info.moServer).contains(QLatin1String("down")) ? E_FAIL : S_OK;
        });
    }
    void TearDown() override
    {
        gvSetServerFinder({});
        gvSetConnectionTester({});
    }
    SpDbReplicas *replicas(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpDbReplicas>(); }
    QStringList members(VaultInfo *vault, const QString &name, bool groups)
    {
        std::vector<dbSecondaryMember> list;
        EXPECT_EQ(groups ? replicas(vault)->mhGetSecondaryGroupInfo(name, list)
                         : replicas(vault)->mhGetSecondaryUserInfo(name, list),
                  S_OK);
        QStringList out;
        for (const auto &m : list)
            out << QStringLiteral("%1:%2").arg(m.mlID).arg(QString(m.moName));
        return out;
    }
    static QStringList row(QTreeWidgetItem *item)
    {
        return {item->text(0), item->text(1), item->text(2), item->text(3)};
    }

    QString server;
    QList<SpConnectInfo> tried;
};

QStringList sl(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}

QList<alertpane::PromptRecord> messages(alertpane::Prompter &prompter)
{
    QList<alertpane::PromptRecord> out;
    for (const auto &r : prompter.records())
        if (r.kind == alertpane::PromptRecord::Kind::Message)
            out << r;
    return out;
}

template <typename W> W *control(QWidget *parent, int id) { return qobject_cast<W *>(findControl(parent, id)); }

TEST_F(SecondaryServers, TheListAddsEditsRenamesAndDeletesServersInAllThreeTables)
{
    QString error;
    RefPtr<VaultInfo> vault = querion::test::pgVault(server, QStringLiteral("PgReplicas"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    ASSERT_TRUE(gbSupportsSecondaries(vault.get()));
    // A server already there, and the delay measured for one still to come.
    ASSERT_EQ(
        replicas(vault.get())->mhSetSecondary({}, dbSecondaryInfo {QStringLiteral("zeta:5432"), {}, 10, 0}, {}, {}),
        S_OK);
    ASSERT_EQ(replicas(vault.get())->mhSetSecondaryDelay(QStringLiteral("alpha:5432"), 12), S_OK);

    alertpane::ScriptedScope prompter;
    DatabaseDlg view(vault.get());
    view.resize(800, 300);
    DatabaseList *list = view.mpoGetList();
    Lumo::BarWindow *bar = view.toolbar();
    ASSERT_TRUE(list && bar);
    EXPECT_EQ(hs::test::shownBarItems(bar),
              sl({"Secondary SQL Servers", "Add Server", "Edit Server", "Delete Server"}));
    const auto enabled = [bar](const char *text) { return hs::test::barItemEnabled(bar, QString::fromLatin1(text)); };
    const auto click = [bar](const char *text) {
        ASSERT_TRUE(hs::test::clickBarItem(bar, QString::fromLatin1(text))) << text;
    };
    EXPECT_FALSE(control<QLabel>(&view, idNoSecondaries)->isVisibleTo(&view));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(row(list->topLevelItem(0)), sl({"zeta:5432", "", "0", "10"}));
    EXPECT_TRUE(enabled("Add Server"));
    EXPECT_FALSE(enabled("Edit Server"));
    EXPECT_FALSE(enabled("Delete Server"));

    // Add: a new server opens with the found servers, lag 5 and OK off
    // until a test succeeds; the members come from the members dialog
    // (Admin ticked) and more are added; they are shown sorted by name.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        auto &editor = static_cast<DbReplicaAddGroups &>(dialog);
        editor.mvInitialize();
        auto *name = control<QComboBox>(&editor, idServerName);
        EXPECT_EQ(name->currentText(), QStringLiteral("found:5432"));
        EXPECT_EQ(control<QLineEdit>(&editor, idMaxLag)->text(), QStringLiteral("5"));
        EXPECT_FALSE(findControl(&editor, 1)->isEnabled());
        name->setEditText(QStringLiteral("alpha:5432"));
        control<QPushButton>(&editor, idTestSettings)->click();
        EXPECT_TRUE(findControl(&editor, 1)->isEnabled());
        prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &members) {
            auto *all = control<QListWidget>(&members, 1002);
            ASSERT_TRUE(all);
            for (int i = 0; i < all->count(); ++i)
                if (all->item(i)->text().startsWith(QLatin1String("Admin")))
                    all->item(i)->setCheckState(Qt::Checked);
        });
        ASSERT_TRUE(hs::test::clickBarItem(editor.toolbar(), QStringLiteral("Add Member")));
        std::vector<MemberInfo> chosen = editor.moGetMembers();
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_EQ(chosen[0].id, 2);
        chosen.push_back({8, QStringLiteral("Bob"), {}, 0});
        chosen.push_back({3, QStringLiteral("Eng"), {}, 1});
        chosen.push_back({7, QStringLiteral("ann"), {}, 0});
        editor.mvSetMembers(chosen);
        editor.mvFillMemberList();
        auto *shown = control<QListWidget>(&editor, idMemberList);
        QStringList names;
        for (int i = 0; i < shown->count(); ++i)
            names << shown->item(i)->text();
        EXPECT_EQ(names, sl({"Admin", "ann", "Bob", "Eng"}));
        control<QPushButton>(&editor, 1)->click();
    });
    click("Add Server");
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(row(list->topLevelItem(0)), sl({"alpha:5432", "Admin;ann;Bob;Eng", "12", "5"}));
    EXPECT_FALSE(enabled("Edit Server"));
    EXPECT_FALSE(enabled("Delete Server"));
    ASSERT_FALSE(tried.isEmpty());
    SpConnectInfo own;
    ASSERT_TRUE(vault->mpoGetSpMgr(1)->mbGetConnectInfo(own));
    // The test reaches the typed server with the vault's own database and login.
    EXPECT_EQ(QString(tried.last().moServer), QStringLiteral("postgresql://alpha:5432"));
    EXPECT_EQ(QString(tried.last().moDatabase), QString(own.moDatabase));
    EXPECT_EQ(QString(tried.last().moLogin), QString(own.moLogin));
    EXPECT_EQ(members(vault.get(), QStringLiteral("alpha:5432"), false), sl({"2:Admin", "7:ann", "8:Bob"}));
    EXPECT_EQ(members(vault.get(), QStringLiteral("alpha:5432"), true), sl({"3:Eng"}));
    long seconds = 0;
    EXPECT_EQ(replicas(vault.get())->mhGetSecondaryLagThreshold(QStringLiteral("alpha:5432"), seconds), S_OK);
    EXPECT_EQ(seconds, 300);

    // Edit: the server opens with its name, lag and members; renaming it to
    // another server's name (in any case) or a lag outside 1 to 60 keeps the
    // dialog open; two removed rows take exactly those members.
    list->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(enabled("Edit Server"));
    EXPECT_TRUE(enabled("Delete Server"));
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        auto &editor = static_cast<DbReplicaAddGroups &>(dialog);
        editor.mvInitialize();
        auto *name = control<QComboBox>(&editor, idServerName);
        auto *lag = control<QLineEdit>(&editor, idMaxLag);
        EXPECT_EQ(name->currentText(), QStringLiteral("alpha:5432"));
        EXPECT_EQ(lag->text(), QStringLiteral("5"));
        EXPECT_TRUE(findControl(&editor, 1)->isEnabled());
        auto *shown = control<QListWidget>(&editor, idMemberList);
        ASSERT_EQ(shown->count(), 4);
        shown->item(1)->setSelected(true);
        shown->item(3)->setSelected(true);
        EXPECT_TRUE(hs::test::barItemEnabled(editor.toolbar(), QStringLiteral("Remove Member")));
        ASSERT_TRUE(hs::test::clickBarItem(editor.toolbar(), QStringLiteral("Remove Member")));
        EXPECT_FALSE(hs::test::barItemEnabled(editor.toolbar(), QStringLiteral("Remove Member")));
        ASSERT_EQ(editor.moGetMembers().size(), 2u);
        EXPECT_EQ(editor.moGetMembers()[0].name, QStringLiteral("Admin"));
        EXPECT_EQ(editor.moGetMembers()[1].name, QStringLiteral("Bob"));
        auto *ok = control<QPushButton>(&editor, 1);
        name->setEditText(QStringLiteral("ZETA:5432"));
        prompter->pushAnswer(IDOK);
        ok->click();
        // The refused name turned OK off; a successful test turns it on.
        EXPECT_FALSE(ok->isEnabled());
        name->setEditText(QStringLiteral("beta:5432"));
        control<QPushButton>(&editor, idTestSettings)->click();
        EXPECT_TRUE(ok->isEnabled());
        for (const char *bad : {"0", "61"}) {
            lag->setText(QString::fromLatin1(bad));
            prompter->pushAnswer(IDOK);
            ok->click();
        }
        EXPECT_EQ(editor.result(), 0);
        lag->setText(QStringLiteral("7"));
        ok->click();
    });
    click("Edit Server");
    const QList<alertpane::PromptRecord> said = messages(*prompter);
    ASSERT_GE(said.size(), 3);
    EXPECT_EQ(said[0].text, QStringLiteral("A server named ZETA:5432 already exists"));
    EXPECT_EQ(said[1].text, QStringLiteral("Enter a value between 1 and 60 for Max. Lag from Primary"));
    EXPECT_EQ(said[2].text, said[1].text);
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(row(list->topLevelItem(0)), sl({"beta:5432", "Admin;Bob", "12", "7"}));
    EXPECT_TRUE(members(vault.get(), QStringLiteral("alpha:5432"), false).isEmpty());
    EXPECT_TRUE(members(vault.get(), QStringLiteral("alpha:5432"), true).isEmpty());
    EXPECT_EQ(members(vault.get(), QStringLiteral("beta:5432"), false), sl({"2:Admin", "8:Bob"}));
    EXPECT_TRUE(members(vault.get(), QStringLiteral("beta:5432"), true).isEmpty());
    std::vector<dbSecondaryInfo> stored;
    ASSERT_EQ(replicas(vault.get())->mhGetSecondaries(stored), S_OK);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(QString(stored[0].moServer), QStringLiteral("beta:5432"));
    EXPECT_EQ(QString(stored[0].moMembers), QStringLiteral("Admin;Bob"));
    EXPECT_EQ(stored[0].mlMaxLag, 7);
    EXPECT_EQ(stored[0].mlCurrentDelay, 12);

    // Cancel changes nothing.
    list->topLevelItem(1)->setSelected(true);
    prompter->pushModalAnswer(QDialog::Rejected);
    click("Edit Server");
    ASSERT_EQ(replicas(vault.get())->mhGetSecondaries(stored), S_OK);
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(row(list->topLevelItem(1)), sl({"zeta:5432", "", "0", "10"}));

    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    view.show();
    EXPECT_TRUE(view.grab().save(QStringLiteral(HS_SCREENSHOT_DIR "/secondary-sql-servers.png")));

    // Delete: the row goes at once, without a question, with its records.
    prompter->clearRecords();
    list->topLevelItem(0)->setSelected(true);
    click("Delete Server");
    EXPECT_TRUE(messages(*prompter).isEmpty());
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("zeta:5432"));
    EXPECT_TRUE(members(vault.get(), QStringLiteral("beta:5432"), false).isEmpty());
    ASSERT_EQ(replicas(vault.get())->mhGetSecondaries(stored), S_OK);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(enabled("Edit Server"));

    // A reopened view shows what the tables hold.
    DatabaseDlg again(vault.get());
    ASSERT_EQ(again.mpoGetList()->topLevelItemCount(), 1);
    EXPECT_EQ(again.mpoGetList()->topLevelItem(0)->text(0), QStringLiteral("zeta:5432"));
}

// On a 144-DPI screen the view at its smallest cannot show the title and
// all three buttons: those that do not fit are offered behind ">>", greyed
// as their buttons are, and an entry chosen there runs its command.
TEST_F(SecondaryServers, ButtonsThatDoNotFitAreOfferedInTheOverflowMenu)
{
    CDPIHelper::setScreen(CDPIHelper::Screen::atDpi(144));
    CDPIHelper::deleteInstance();
    struct Reset
    {
        ~Reset()
        {
            CDPIHelper::resetScreen();
            CDPIHelper::deleteInstance();
        }
    } reset;
    // The pictures come from the icon library of the build.
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
    hs::ui::resetIconLibraryBindings();
    QString error;
    RefPtr<VaultInfo> vault = querion::test::pgVault(server, QStringLiteral("PgReplicaBar"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    ASSERT_EQ(
        replicas(vault.get())->mhSetSecondary({}, dbSecondaryInfo {QStringLiteral("zeta:5432"), {}, 10, 0}, {}, {}),
        S_OK);

    // The view as the "Database" node opens it, made as small as it goes.
    alertpane::ScriptedScope prompter;
    const auto release = [](AdminNode *n) { n->mlRelease(); };
    std::unique_ptr<DatabaseNode, decltype(release)> node(new DatabaseNode(vault.get()), release);
    node->mlAddRef(); // the reference the release gives back
    QWidget frame;
    QObject doc;
    auto *view = static_cast<DatabaseDlg *>(node->mhCreateWindow(frame, 900, 300, doc));
    ASSERT_TRUE(view);
    view->resize(100, 100);
    EXPECT_EQ(view->width(), 600);
    frame.show();
    Lumo::BarWindow *bar = view->toolbar();
    EXPECT_EQ(bar->width(), 600);
    const QStringList narrow = hs::test::shownBarItems(bar);
    ASSERT_FALSE(narrow.isEmpty());
    EXPECT_EQ(narrow.first(), QStringLiteral("Secondary SQL Servers"));
    EXPECT_EQ(narrow.last(), QStringLiteral(">>"));
    EXPECT_FALSE(narrow.contains(QStringLiteral("Delete Server")));
    // Once one button overflows, every later one does: the menu holds the
    // buttons left out, in their order on the bar.
    QStringList hidden;
    for (const char *b : {"Add Server", "Edit Server", "Delete Server"})
        if (!narrow.contains(QString::fromLatin1(b)))
            hidden << QString::fromLatin1(b);
    QStringList expected;
    for (const QString &b : hidden)
        expected << (b == QLatin1String("Add Server") ? b : QLatin1Char('[') + b + QLatin1Char(']'));
    EXPECT_EQ(hs::test::chooseFromOverflow(bar, QString()), expected);

    // The screenshot shows what the user reads: the title and ">>" at the
    // right edge in the bar's text colour.
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    QImage shot = view->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/secondary-sql-servers-overflow.png")));
    const auto inks = [&shot](const hs::Rect &r, QRgb colour) {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += (shot.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF) ? 1 : 0;
        return n;
    };
    Lumo::Button *arrows = bar->bar()->overflowButton();
    ASSERT_TRUE(arrows);
    const hs::Rect arrowsRect = arrows->mvGetRect();
    EXPECT_EQ(arrowsRect.right, 600 - 5);
    EXPECT_GT(inks(arrowsRect, bar->bar()->moGetTextColor()), 0);

    // With the row chosen, Delete Server from the menu deletes it.
    view->mpoGetList()->topLevelItem(0)->setSelected(true);
    QStringList enabled;
    for (const QString &b : hidden)
        enabled << b;
    EXPECT_EQ(hs::test::chooseFromOverflow(bar, QStringLiteral("Delete Server")), enabled);
    EXPECT_EQ(view->mpoGetList()->topLevelItemCount(), 0);
    std::vector<dbSecondaryInfo> stored;
    ASSERT_EQ(replicas(vault.get())->mhGetSecondaries(stored), S_OK);
    EXPECT_TRUE(stored.empty());

    // Wide enough, every button is on the bar with its picture, and ">>" is
    // gone.
    view->resize(1200, 300);
    EXPECT_EQ(hs::test::shownBarItems(bar),
              sl({"Secondary SQL Servers", "Add Server", "Edit Server", "Delete Server"}));
    shot = view->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/secondary-sql-servers-wide.png")));
    for (const char *text : {"Add Server", "Edit Server", "Delete Server"}) {
        ASSERT_TRUE(hs::test::shownBarItem(bar, QString::fromLatin1(text))) << text;
        // The bar lies at the view's top left corner.
        EXPECT_TRUE(hs::test::barPictureDrawn(bar, QString::fromLatin1(text), shot)) << text << " shows no picture";
    }
}

TEST_F(SecondaryServers, TheEditorChecksTheNameAndReallyConnects)
{
    QString error;
    RefPtr<VaultInfo> vault = querion::test::pgVault(server, QStringLiteral("PgReplicaTest"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    gvSetConnectionTester({});
    alertpane::ScriptedScope prompter;
    DbReplicaAddGroups editor(vault.get(), false);
    editor.mvSetMaxLag(5);
    editor.mvInitialize();
    auto *name = control<QComboBox>(&editor, idServerName);
    auto *test = control<QPushButton>(&editor, idTestSettings);
    QWidget *ok = findControl(&editor, 1);
    const QString port = server.mid(server.lastIndexOf(QLatin1Char(':')) + 1);
    const struct
    {
        QString typed;
        QString message; // empty: the test succeeds
    } rows[] = {
        {QString(), QStringLiteral("Enter Secondary Server name")},
        // The vault's own database server is not a secondary one.
        {server.mid(int(qstrlen("postgresql://"))), QStringLiteral("A server named %1 already exists")},
        {QStringLiteral("127.0.0.1:1"),
         QStringLiteral("SQL server/replicated vault database does not exist or invalid credentials")},
        // Another name of the same server holds the same database and login.
        {QStringLiteral("localhost:") + port, QString()},
    };
    for (const auto &r : rows) {
        prompter->clearRecords();
        if (!r.message.isEmpty())
            prompter->pushAnswer(IDOK);
        name->setEditText(r.typed);
        test->click();
        const QList<alertpane::PromptRecord> said = messages(*prompter);
        if (r.message.isEmpty()) {
            EXPECT_TRUE(said.isEmpty()) << r.typed.toStdString();
            EXPECT_TRUE(ok->isEnabled()) << r.typed.toStdString();
        } else {
            ASSERT_EQ(said.size(), 1) << r.typed.toStdString();
            EXPECT_EQ(said[0].text, r.message.contains(QLatin1String("%1")) ? r.message.arg(r.typed) : r.message);
            EXPECT_FALSE(ok->isEnabled()) << r.typed.toStdString();
        }
    }
    // The arrows stop at 1 and 60 and write the edit's number.
    auto *spin = control<QSpinBox>(&editor, idMaxLagSpin);
    spin->setValue(60);
    spin->stepBy(1);
    EXPECT_EQ(control<QLineEdit>(&editor, idMaxLag)->text(), QStringLiteral("60"));
}

// A vault kept in an embedded database file has no secondary servers: the
// view says so and offers nothing.
TEST(SecondaryServersEmbedded, TheViewSaysThereAreNone)
{
    RefPtr<VaultInfo> vault(new VaultInfo);
    DatabaseDlg view(vault.get());
    EXPECT_FALSE(gbSupportsSecondaries(vault.get()));
    EXPECT_TRUE(control<QLabel>(&view, idNoSecondaries)->isVisibleTo(&view));
    EXPECT_FALSE(view.mpoGetList()->isEnabled());
    EXPECT_FALSE(hs::test::barItemEnabled(view.toolbar(), QStringLiteral("Add Server")));
    EXPECT_FALSE(hs::test::barItemEnabled(view.toolbar(), QStringLiteral("Edit Server")));
}

} // namespace

// The server editor opened by "Add Server" of the list: F1 and its Help
// button each open the editor's own page of the installed help, whose title
// names the editor.
TEST_F(SecondaryServers, TheEditorsHelpOpensItsPage)
{
    QString error;
    RefPtr<VaultInfo> vault = querion::test::pgVault(server, QStringLiteral("PgReplicaHelp"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    alertpane::ScriptedScope prompter;
    DatabaseDlg view(vault.get());
    view.resize(800, 300);
    const QString help = QStringLiteral(HS_BIN_DIR "/help");
    ASSERT_TRUE(QFileInfo(help + QStringLiteral("/Storemeter/DbReplicaAddGroups.html")).isFile())
        << "the build copies docs/help to " << help.toStdString();
    // F1 as the program has it from its start.
    StrWnd::mvInstallHelpKey();
    QStringList opened;
    StrWnd::mvSetHelpFolder(help);
    StrWnd::mvSetHelpOpener([&opened](const QUrl &url) {
        opened << url.toLocalFile();
        return true;
    });
    QString title, byF1, byButton;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        auto &editor = static_cast<DbReplicaAddGroups &>(dialog);
        editor.mvInitialize();
        editor.show();
        title = editor.windowTitle();
        auto *name = control<QComboBox>(&editor, idServerName);
        ASSERT_TRUE(name);
        name->setFocus();
        QTest::keyClick(name, Qt::Key_F1);
        byF1 = opened.join(u',');
        opened.clear();
        QAbstractButton *button = StrWnd::mpoHelpButton(&editor);
        ASSERT_TRUE(button);
        button->click();
        byButton = opened.join(u',');
    });
    ASSERT_TRUE(hs::test::clickBarItem(view.toolbar(), QStringLiteral("Add Server")));
    StrWnd::mvSetHelpOpener({});
    StrWnd::mvSetHelpFolder(QString());
    const QString page = help + QStringLiteral("/Storemeter/DbReplicaAddGroups.html");
    EXPECT_EQ(byF1.toStdString(), page.toStdString());
    EXPECT_EQ(byButton.toStdString(), page.toStdString());
    EXPECT_TRUE(messages(*prompter).isEmpty());
    QFile f(page);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("<title>") + title + QStringLiteral("</title>"), Qt::CaseInsensitive))
        << title.toStdString();
}
