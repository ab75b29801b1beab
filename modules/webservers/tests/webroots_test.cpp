// Publishing vaults of the tree on an older web server and their favourite
// folders, against the web service connection's loopback stand-in server
// (run as a program) and an archive server with the "Demo" vault in the
// test's process: Add Vault and Remove, the export right, Add Favourite
// through the folder picker, changing and deleting a favourite.

#include "modules/webservers/webservernode.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/fakeadminservices.h"
#include "testsupport/treeworld.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTreeWidget>
#include <functional>

#include <gtest/gtest.h>

using namespace netharbor;
using namespace treetest;

namespace {

class PublishedVaults : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        hs::setAdminServices(&services);
        Registry machine;
        ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
        // The folder picker library is found in the shared folder.
        ASSERT_TRUE(machine.mbSetString(QStringLiteral("SharedLocation"), QStringLiteral(HS_BUILD_DIR "/bin/")));
        ASSERT_TRUE(library.load(QStringLiteral(HS_BUILD_DIR "/bin/Lathewire.so")));
        const auto reg = library.resolveAs<HRESULT (*)()>("DllRegisterServer");
        ASSERT_TRUE(reg);
        ASSERT_EQ(reg(), S_OK);

        // The web server: the configuration "Design", publishing a vault
        // that is not in the tree.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HS_PEER_WEB_CONFIGS"), QStringLiteral("Design=Engineers"));
        env.insert(QStringLiteral("HS_PEER_WEB_VAULTS"), QStringLiteral("Design=Elsewhere"));
        env.insert(QStringLiteral("HS_PEER_WEB_REFUSED_FAVOURITE"), QStringLiteral("Refused"));
        peer.setProcessEnvironment(env);
        peer.start(QStringLiteral(HS_BUILD_DIR "/bin/lathewire-peer"), {});
        ASSERT_TRUE(peer.waitForStarted());
        while (url.isEmpty() && peer.waitForReadyRead(10000)) {
            const QString line = QString::fromLocal8Bit(peer.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("listening on ")))
                url = line.mid(13);
        }
        ASSERT_FALSE(url.isEmpty());
        Registry key;
        ASSERT_TRUE(
            key.mbOpen(HKEY_CURRENT_USER, webServersKey() + QStringLiteral("\\Intranet"), hs::kUserKeyAccess, true));
        ASSERT_TRUE(key.mbSetString(QStringLiteral("ConnectionString"), url));
    }
    void TearDown() override
    {
        if (server)
            server->mlRelease();
        peer.terminate();
        peer.waitForFinished(5000);
        hs::setAdminServices(nullptr);
        TreeWorld::TearDown();
    }

    // The stored web server, logged in, with its configuration "Design".
    WebConfigurationNode *design(alertpane::Prompter &prompter)
    {
        QList<AdminNode *> nodes;
        gvListWebServers(nullptr, nodes);
        EXPECT_EQ(nodes.size(), 1);
        if (nodes.isEmpty())
            return nullptr;
        server = static_cast<WebServerNode *>(nodes[0]);
        gatepane::scriptLogin(prompter, QStringLiteral("admin"), QStringLiteral("secret"));
        EXPECT_EQ(childNames(server), QStringList {QStringLiteral("Design")});
        return server->moConfigurations().value(0);
    }
    // The tree with the "Demo" vault, logged in as `user`.
    VaultInfo *treeWithDemo(alertpane::Prompter &prompter, const QString &user = QStringLiteral("Admin"),
                            const QString &password = kAdminPassword)
    {
        VaultInfo *vault = loggedInVaultAs(prompter, user, password);
        services.rootNode = root;
        return vault;
    }
    // What the web server keeps, read through its own interface: for each
    // record its name and one more field, joined by "|".
    QStringList served(const std::function<HRESULT(IWebAdmin *, SafeArrayPtr *)> &read, QStringView nameField,
                       QStringView detailField)
    {
        SafeArrayPtr list;
        server->mvCall([&](IWebAdmin *c) { return read(c, &list); }, QString());
        QStringList out;
        for (const Record &r : list ? list->recordElements() : std::vector<Record>()) {
            BStr name, text;
            std::int32_t number = 0;
            r.value(nameField).toBStr(&name);
            const Variant detail = r.value(detailField);
            out << name.toString() + QLatin1Char('|')
                    + (detail.toBStr(&text) ? text.toString()
                                            : (detail.toInt32(&number) ? QString::number(number) : QString()));
        }
        return out;
    }
    QStringList servedRoots()
    {
        return served([](IWebAdmin *c, SafeArrayPtr *l) { return c->GetRoots(QStringLiteral("Design"), l); },
                      u"moVaultName", u"moVaultGUID");
    }
    // The favourites of "Demo": name, path and project id.
    QStringList servedFavourites()
    {
        const auto read = [](IWebAdmin *c, SafeArrayPtr *l) {
            return c->GetFavourites(QStringLiteral("Design"), kVaultGuid.toLower(), l);
        };
        QStringList out = served(read, u"moName", u"moProjectPath");
        const QStringList ids = served(read, u"moDescription", u"mlProjectID");
        for (qsizetype i = 0; i < out.size() && i < ids.size(); ++i)
            out[i] += QLatin1Char('|') + ids[i];
        return out;
    }
    static QString screenshot(QDialog &d, const QString &name)
    {
        QDir().mkpath(QStringLiteral(HS_BUILD_DIR "/screenshots"));
        d.show();
        const QString path = QStringLiteral(HS_BUILD_DIR "/screenshots/") + name;
        EXPECT_TRUE(d.grab().save(path));
        return path;
    }

    FakeAdminServices services;
    hs::DynLib library;
    QProcess peer;
    QString url;
    WebServerNode *server = nullptr;
};

} // namespace

TEST_F(PublishedVaults, AddVaultPublishesATreeVaultAndRemoveWithdrawsIt)
{
    alertpane::ScriptedScope prompter;
    ASSERT_TRUE(treeWithDemo(*prompter));
    WebConfigurationNode *config = design(*prompter);
    ASSERT_TRUE(config);
    EXPECT_EQ(childNames(config), QStringList {QStringLiteral("Elsewhere")});
    EXPECT_EQ(config->moMenuItems().value(0).text, QStringLiteral("Add Vault..."));

    // The dialog lists the tree's vault with its archive server; OK
    // publishes it with the vault's GUID.
    prompter->clearRecords();
    QStringList listed;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto *list = findControlAs<QComboBox>(&d, WebRootEditDlg::idVault);
        for (int i = 0; i < list->count(); ++i)
            listed << list->itemText(i);
        screenshot(d, QStringLiteral("web-vault-add.png"));
        findControlAs<QPushButton>(&d, 1)->click();
    });
    EXPECT_EQ(config->meOnCommand(nullptr, WebConfigurationNode::cmdAddVault), AdminNode::cmcReload)
        << messages(*prompter).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(listed, QStringList {QStringLiteral("Demo  (127.0.0.1)")});
    EXPECT_EQ(childNames(config), (QStringList {QStringLiteral("Elsewhere"), kVault}));
    const QString elsewhere = QStringLiteral("Elsewhere|0a0b0c0d-1111-2222-3333-000000000001");
    EXPECT_EQ(servedRoots(), (QStringList {elsewhere, kVault + QLatin1Char('|') + kVaultGuid.toLower()}));
    EXPECT_EQ(served([](IWebAdmin *c, SafeArrayPtr *l) { return c->GetRoots(QStringLiteral("Design"), l); },
                     u"moDbName", u"moASName")
                  .last(),
              QStringLiteral("DemoDb|127.0.0.1"));

    // Published already: nothing is sent and nothing is said.
    prompter->pushModalAnswer(QDialog::Accepted);
    EXPECT_EQ(config->meOnCommand(nullptr, WebConfigurationNode::cmdAddVault), AdminNode::cmcNone);
    EXPECT_EQ(servedRoots().size(), 2);
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(QLatin1Char('|')).toStdString();

    // Remove asks; No keeps the vault published, Yes withdraws it.
    Held<WebRootNode> published(config->moRoots().last());
    EXPECT_EQ(published->moMenuItems().value(0).text, QStringLiteral("Add Favourite..."));
    EXPECT_EQ(published->moMenuItems().value(1).text, QStringLiteral("Remove"));
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(published->meOnCommand(nullptr, WebRootNode::cmdRemove), AdminNode::cmcNone);
    EXPECT_EQ(servedRoots().size(), 2);
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(published->meOnCommand(nullptr, WebRootNode::cmdRemove), AdminNode::cmcDeleted);
    const QString question = QStringLiteral("Are you sure you want to remove the vault 'Demo' from the\n"
                                            "configuration? \n(This will not affect the vault itself).");
    EXPECT_EQ(messages(*prompter), (QStringList {question, question}));
    EXPECT_EQ(childNames(config), QStringList {QStringLiteral("Elsewhere")});
    EXPECT_EQ(servedRoots(), QStringList {elsewhere});

    // A published vault that the tree does not hold can neither be
    // withdrawn nor get favourites: the right test fails without a word.
    prompter->clearRecords();
    WebRootNode *other = config->moRoots().first();
    EXPECT_EQ(other->meOnCommand(nullptr, WebRootNode::cmdRemove), AdminNode::cmcNone);
    EXPECT_EQ(other->meOnCommand(nullptr, WebRootNode::cmdAddFavourite), AdminNode::cmcNone);
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(servedRoots(), QStringList {elsewhere});

    // The web server refuses (its configuration is gone): its message, and
    // the tree stays as it was.
    server->mvCall([](IWebAdmin *c) { return c->RemoveConfiguration(QStringLiteral("Design")); }, QString());
    prompter->pushModalAnswer(QDialog::Accepted);
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(config->meOnCommand(nullptr, WebConfigurationNode::cmdAddVault), AdminNode::cmcNone);
    const QStringList shown = messages(*prompter);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Could not create web vault."))) << shown[0].toStdString();
    EXPECT_TRUE(shown[0].contains(QStringLiteral("The configuration does not exist."))) << shown[0].toStdString();
    EXPECT_EQ(childNames(config), QStringList {QStringLiteral("Elsewhere")});
}

TEST_F(PublishedVaults, OnlyTreeVaultsWithTheExportRightArePublished)
{
    alertpane::ScriptedScope prompter;
    WebConfigurationNode *config = design(*prompter);
    ASSERT_TRUE(config);
    // No vault in the tree.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(config->meOnCommand(nullptr, WebConfigurationNode::cmdAddVault), AdminNode::cmcNone);
    EXPECT_EQ(messages(*prompter), QStringList {QStringLiteral("There are no vaults available for web exportation.")});

    // A vault user without the right: refused before anything is sent.
    ASSERT_TRUE(treeWithDemo(*prompter, QStringLiteral("jane"), QStringLiteral("jane-pw")));
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted);
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(config->meOnCommand(nullptr, WebConfigurationNode::cmdAddVault), AdminNode::cmcNone);
    EXPECT_EQ(messages(*prompter),
              QStringList {QStringLiteral("You have no right to export folders to the web from this vault.")});
    EXPECT_EQ(servedRoots().size(), 1);
}

TEST_F(PublishedVaults, FavouritesArePickedChangedAndDeleted)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *demo = treeWithDemo(*prompter);
    ASSERT_TRUE(demo);
    auto *folders = demo->mpoGetSpMgr(0)->mpoGetSp<SpProject>();
    long projects = 0, pumps = 0;
    ASSERT_EQ(folders->mhAddFolder(2, 1, QStringLiteral("Projects"), projects), S_OK);
    ASSERT_EQ(folders->mhAddFolder(2, projects, QStringLiteral("Pumps"), pumps), S_OK);
    WebConfigurationNode *config = design(*prompter);
    ASSERT_TRUE(config);
    prompter->pushModalAnswer(QDialog::Accepted);
    ASSERT_EQ(config->meOnCommand(nullptr, WebConfigurationNode::cmdAddVault), AdminNode::cmcReload);
    WebRootNode *published = config->moRoots().last();

    // The picker starts at the vault's root, shown by the vault's name; the
    // folder is chosen below it.
    const auto pick = [](const QStringList &path, const QString &shot = {}) {
        return [=](QDialog &d) {
            EXPECT_EQ(d.windowTitle(), QStringLiteral("Add Web Share"));
            auto *tree = findControlAs<QTreeWidget>(&d, 1001);
            ASSERT_TRUE(tree);
            QTreeWidgetItem *item = tree->topLevelItem(0);
            EXPECT_EQ(item->text(0), QStringLiteral("Demo"));
            for (const QString &name : path) {
                item->setExpanded(true);
                QTreeWidgetItem *next = nullptr;
                for (int i = 0; i < item->childCount() && !next; ++i)
                    if (item->child(i)->text(0) == name)
                        next = item->child(i);
                ASSERT_TRUE(next) << name.toStdString();
                item = next;
            }
            tree->setCurrentItem(item);
            if (!shot.isEmpty())
                screenshot(d, shot);
        };
    };
    prompter->clearRecords();
    prompter->pushModalAnswer(
        QDialog::Accepted,
        pick({QStringLiteral("Projects"), QStringLiteral("Pumps")}, QStringLiteral("web-favourite-pick.png")));
    EXPECT_EQ(published->meOnCommand(nullptr, WebRootNode::cmdAddFavourite), AdminNode::cmcReload)
        << messages(*prompter).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(childNames(published), QStringList {QStringLiteral("Pumps")});
    const QString pumpsId = QString::number(pumps);
    EXPECT_EQ(servedFavourites(), QStringList {QStringLiteral("Pumps|\\Projects\\Pumps\\||") + pumpsId});

    // The same folder again, or a cancelled pick: nothing new, nothing said.
    prompter->pushModalAnswer(QDialog::Accepted, pick({QStringLiteral("Projects"), QStringLiteral("Pumps")}));
    EXPECT_EQ(published->meOnCommand(nullptr, WebRootNode::cmdAddFavourite), AdminNode::cmcNone);
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(published->meOnCommand(nullptr, WebRootNode::cmdAddFavourite), AdminNode::cmcNone);
    EXPECT_EQ(servedFavourites().size(), 1);
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(QLatin1Char('|')).toStdString();

    // Properties: the vault path is shown read-only; the web server gets
    // the new texts for the same folder.
    Held<WebFavouriteNode> favourite(published->moFavourites().first());
    ASSERT_EQ(favourite->moMenuItems().size(), 2);
    EXPECT_EQ(favourite->moMenuItems()[0].text, QStringLiteral("Properties"));
    EXPECT_EQ(favourite->moMenuItems()[1].text, QStringLiteral("Delete"));
    const auto edit = [](const QString &name, const QString &description, const QString &shot = {}) {
        return [=](QDialog &d) {
            auto *path = findControlAs<QPlainTextEdit>(&d, WebFavEditDlg::idPath);
            ASSERT_TRUE(path);
            EXPECT_TRUE(path->isReadOnly());
            EXPECT_EQ(path->toPlainText(), QStringLiteral("\\Projects\\Pumps\\"));
            findControlAs<QLineEdit>(&d, WebFavEditDlg::idName)->setText(name);
            findControlAs<QLineEdit>(&d, WebFavEditDlg::idDescription)->setText(description);
            if (!shot.isEmpty())
                screenshot(d, shot);
            findControlAs<QPushButton>(&d, 1)->click();
        };
    };
    prompter->pushModalAnswer(QDialog::Accepted,
                              edit(QStringLiteral("Pump Drawings"), QStringLiteral("Current"),
                                   QStringLiteral("web-favourite-properties.png")));
    EXPECT_EQ(favourite->meOnCommand(nullptr, WebFavouriteNode::cmdProperties), AdminNode::cmcRenamedOpened);
    EXPECT_EQ(favourite->moGetName(AdminNode::ntTreeText), QStringLiteral("Pump Drawings"));
    const QStringList changed {QStringLiteral("Pump Drawings|\\Projects\\Pumps\\|Current|") + pumpsId};
    EXPECT_EQ(servedFavourites(), changed);

    // A name the web server refuses: its message; the favourite it had
    // removed is put back, so it still keeps what the tree shows.
    prompter->pushModalAnswer(QDialog::Accepted, edit(QStringLiteral("Refused"), QString()));
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(favourite->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    const QStringList shown = messages(*prompter);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Could not create web favourite."))) << shown[0].toStdString();
    EXPECT_EQ(favourite->moGetName(AdminNode::ntTreeText), QStringLiteral("Pump Drawings"));
    EXPECT_EQ(servedFavourites(), changed);

    // Delete asks, then the favourite leaves the web server and the tree.
    prompter->clearRecords();
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(favourite->meOnCommand(nullptr, WebFavouriteNode::cmdDelete), AdminNode::cmcNone);
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(favourite->meOnCommand(nullptr, WebFavouriteNode::cmdDelete), AdminNode::cmcDeleted);
    EXPECT_EQ(messages(*prompter).value(1),
              QStringLiteral("Are you sure you want to delete the favourite 'Pump Drawings'?"));
    EXPECT_TRUE(childNames(published).isEmpty());
    EXPECT_TRUE(servedFavourites().isEmpty());
}

// A picked folder becomes a favourite named by its last folder, with the
// path below the vault's root; the root folder itself keeps its name.
TEST(WebFavourites, PickedFoldersAndTheRootFolder)
{
    const struct
    {
        QString picked, name, path;
    } rows[] = {
        {QStringLiteral("$\\Projects\\Pumps\\"), QStringLiteral("Pumps"), QStringLiteral("\\Projects\\Pumps\\")},
        {QStringLiteral("$\\Projects"), QStringLiteral("Projects"), QStringLiteral("\\Projects")},
        {QStringLiteral("$\\"), QStringLiteral("$"), QStringLiteral("\\")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.picked.toStdString());
        const auto [name, path] = goFavouriteFromFolder(row.picked);
        EXPECT_EQ(name, row.name);
        EXPECT_EQ(path, row.path);
    }
    WebFavouriteNode root(nullptr, nullptr, nullptr, QStringLiteral("$"), QString(), 1, QStringLiteral("\\"));
    ASSERT_EQ(root.moMenuItems().size(), 1);
    EXPECT_EQ(root.moMenuItems()[0].text, QStringLiteral("Delete"));
    EXPECT_TRUE(root.mbIsStdCmdEnabled(AdminNode::scOpen));
    EXPECT_EQ(goVaultGuidText(Guid::literal("{6B1F8D2A-3C4E-4F50-9A7B-0C1D2E3F4A5B}")),
              QStringLiteral("6b1f8d2a-3c4e-4f50-9a7b-0c1d2e3f4a5b"));
}
