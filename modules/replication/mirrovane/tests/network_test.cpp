// The replication node's view and dialogs on a vault with two archive
// servers: the test button's rules, schemas made, edited and removed, save
// with its notice to the archive server, the schema checks, the link test
// through the target server and its CSV file.

#include "modules/replication/mirrovane/shared/intervals.h"
#include "modules/replication/mirrovane/shared/networkgraph.h"
#include "modules/replication/mirrovane/shared/schemadlg.h"
#include "modules/replication/mirrovane/shared/testconnections.h"
#include "modules/replication/mirrovane/shared/tests/replworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "platform/hresult_codes.h"
#include "shared/infra/vlg.h"
#include "testsupport/fakeadminservices.h"
#include "testsupport/testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace repltest;
using namespace treetest;
using namespace replication;

namespace {

// The program's services as far as the view needs them: the tree's nodes
// and new archive-server managers.
using Services = FakeAdminServices;

// Each test gets a world in which the services object in this fixture is the one the program sees.
// Set-up publishes its address through a global pointer and tear-down withdraws it, so the two
// must stay paired, and one test at a time may rely on it. The tests then build a view, node or
// dialog directly on the vault from twoServerVault.
class Network : public ReplWorld
{
protected:
    void SetUp() override
    {
        ReplWorld::SetUp();
        // Each request for a manager yields a fresh one, so a test's managers share no login or
        // state through this hook.
        services.createManager = [] { return newArchiveManager(); };
        hs::setAdminServices(&services);
    }
    void TearDown() override
    {
        // Withdrawn before the base class takes its world down, so that nothing can reach the
        // services through the global pointer during or after that.
        hs::setAdminServices(nullptr);
        ReplWorld::TearDown();
    }
    // The vault with both servers; the destination holds the vault too.
    VaultInfo *twoServerVault(alertpane::Prompter &prompter)
    {
        // A null vault is handed on to the caller, which is why each test asserts on the result
        // before using it.
        VaultInfo *vault = resetVault(prompter);
        if (!vault)
            return nullptr;
        // EXPECT is used here and not ASSERT, because the fatal macros return without a value and
        // so work only in functions that return void.
        EXPECT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpArchive>()->mhAddServer(
                      kDestination, destination.port(), QStringLiteral("<local>\\Replicas"), kVault),
                  S_OK);
        // Key names and values are two parallel lists: Server is left empty and SQLDbName becomes
        // DemoDb.
        EXPECT_EQ(destination.state().addVault(QStringLiteral("<local>\\Replicas\\Demo"),
                                               {QStringLiteral("Server"), QStringLiteral("SQLDbName")},
                                               {QString(), QStringLiteral("DemoDb")}),
                  S_OK);
        QString login, password;
        // The login is read from the first server and written to the second, so that both hold the
        // same SQL login for the vault.
        EXPECT_EQ(daemon.state().sqlLogin(kVault, login, password), S_OK);
        EXPECT_EQ(destination.state().setSqlLogin(kVault, login, password), S_OK);
        services.mvAddServerNode(kSource, serverNamed(kSource));
        return vault;
    }
    static QTreeWidget *list(QWidget *w, int id) { return findControlAs<QTreeWidget>(w, id); }
    static QPushButton *button(QWidget *w, int id) { return findControlAs<QPushButton>(w, id); }

    Services services;
};

TEST_F(Network, TestButtonNeedsATickAndNoUnsavedChange)
{
    // Declared before the view, so it is destroyed after it and can still answer whatever the view
    // asks while closing.
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = twoServerVault(*prompter);
    ASSERT_TRUE(vault);
    // A plain QObject is enough as the document: the view reports its state through the dynamic
    // property "modified", which is read back below.
    QObject doc;
    NetworkGraphView view(vault, &doc);
    QTreeWidget *links = list(&view, idConnections);
    ASSERT_TRUE(links);
    ASSERT_EQ(links->topLevelItemCount(), 2);
    QPushButton *test = button(&view, idTest);
    EXPECT_FALSE(test->isEnabled());
    // The tick is the check box in column 0 and is separate from the row's selection. It chooses
    // links for the test and is not itself a change to save.
    links->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(test->isEnabled());
    EXPECT_FALSE(view.mbIsModified());

    // Selecting a link writes its address without a change; typing changes.
    links->topLevelItem(0)->setSelected(true);
    auto *address = findControlAs<QLineEdit>(&view, idAddress);
    EXPECT_FALSE(address->text().isEmpty());
    EXPECT_FALSE(view.mbIsModified());
    // setText emits textChanged but not textEdited, so it can stand for typing only as long as the
    // view listens to the former.
    address->setText(QStringLiteral("10.9.8.7"));
    EXPECT_TRUE(view.mbIsModified());
    EXPECT_TRUE(doc.property("modified").toBool());
    // The link is still ticked here, so it is the unsaved change alone that switches the button
    // off.
    EXPECT_FALSE(test->isEnabled());
    // Column 3 follows the address box at once, without waiting for a save.
    EXPECT_EQ(links->topLevelItem(0)->text(3), QStringLiteral("10.9.8.7"));
    // Typing while no single link is selected changes nothing.
    links->clearSelection();
    // The model is searched, not the list, because a stray write could reach the data without
    // showing in a row.
    address->setText(QStringLiteral("ignored"));
    QList<ArchiveServerEdge *> model;
    view.mroModel().mvGetLinks(model);
    for (const ArchiveServerEdge *l : model)
        EXPECT_NE(l->moSourceAddress, QStringLiteral("ignored"));
}

// One schema is taken through its whole life on the same view. The steps build on each other: the
// removal at the end needs the schema saved before it, and the final modified check only means
// something because the save had cleared that state.
TEST_F(Network, SchemasAreMadeCancelledRemovedAndSavedWithANotice)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = twoServerVault(*prompter);
    ASSERT_TRUE(vault);
    QObject doc;
    NetworkGraphView view(vault, &doc);
    QTreeWidget *schemas = list(&view, idSchemas);

    // A cancelled new schema leaves model and list alone.
    prompter->pushModalAnswer(QDialog::Rejected);
    // The answer has to be queued before this call, because the dialog is modal and the call
    // returns only once it has been answered.
    view.mvOnNewSchema();
    QList<ReplicationSet *> sets;
    view.mroModel().mvGetSets(sets);
    EXPECT_TRUE(sets.isEmpty());
    EXPECT_EQ(schemas->topLevelItemCount(), 0);
    EXPECT_FALSE(view.mbIsModified());

    // A new schema over the vault root, replicated by every link.
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        // The blanks around the name are deliberate: the list must show it trimmed, as "Drawings".
        findControlAs<QLineEdit>(&d, idSchemaName)->setText(QStringLiteral("  Drawings  "));
        // An item constructed with a list as its parent adds itself to that list and is owned by
        // it, so the bare new needs no delete.
        new QListWidgetItem(QStringLiteral("\\Demo"), findControlAs<QListWidget>(&d, idFolderList));
        QTreeWidget *rows = findControlAs<QTreeWidget>(&d, idSchemaLinks);
        for (int i = 0; i < rows->topLevelItemCount(); ++i)
            rows->topLevelItem(i)->setSelected(true);
        auto *combo = findControlAs<QComboBox>(&d, idIntervalCombo);
        // Setting the index from code does not emit activated, which Qt keeps for a choice made by
        // the user. The signal is therefore sent by hand in the next step.
        combo->setCurrentIndex(2);
        emit combo->activated(2);
        d.accept();
    });
    view.mvOnNewSchema();
    ASSERT_EQ(schemas->topLevelItemCount(), 1);
    EXPECT_EQ(schemas->topLevelItem(0)->text(0), QStringLiteral("Drawings"));
    EXPECT_EQ(schemas->topLevelItem(0)->text(1), kVault); // the root is shown by the vault's name
    EXPECT_TRUE(view.mbIsModified());

    // Save: stored, read back, and the archive server is told.
    view.mvSave();
    EXPECT_FALSE(view.mbIsModified());
    // These are read back from storage and share nothing with the view's model, so they show what
    // was really written.
    std::vector<std::shared_ptr<ReplicationSet>> stored;
    std::vector<std::shared_ptr<ArchiveServerEdge>> edges;
    ASSERT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpArchive>()->mhLoadData(2, stored, edges), S_OK);
    ASSERT_EQ(stored.size(), 1u);
    // The folder was entered as \Demo, the vault's own name, and is stored as a single backslash.
    EXPECT_EQ(stored[0]->moFolders, std::vector<QString> {QStringLiteral("\\")});
    ASSERT_EQ(edges.size(), 2u);
    // Both link rows were selected in the dialog, so each edge must carry exactly one schedule,
    // with the interval that entry 2 of the combo box stands for.
    for (const auto &e : edges) {
        ASSERT_EQ(e->moSchedules.size(), 1u);
        EXPECT_EQ(e->moSchedules[0].moInterval, QStringLiteral("0 0 1-5"));
    }
    view.mroModel().mvGetSets(sets);
    ASSERT_EQ(sets.size(), 1);
    EXPECT_EQ(sets[0]->mlID, stored[0]->mlID); // the view shows the stored ids
    // The log is read to its end and the flag only ever turns true, so other records before or
    // after the notice do not matter.
    bool noticed = false;
    hs::vlg::Reader reader(daemon.logPath());
    hs::vlg::Record record;
    while (reader.next(&record) == hs::vlg::Reader::State::Record)
        noticed = noticed || record.description.contains(QStringLiteral("replication configuration of vault 'Demo'"));
    EXPECT_TRUE(noticed);

    // Removing the schema takes its schedules out of every link.
    schemas->topLevelItem(0)->setSelected(true);
    // Removal works on the selected rows and changes the model only, so the view counts as
    // modified again until the next save.
    view.mvOnRemoveSchemas();
    EXPECT_EQ(schemas->topLevelItemCount(), 0);
    QList<ArchiveServerEdge *> links;
    view.mroModel().mvGetLinks(links);
    for (const ArchiveServerEdge *l : links)
        EXPECT_TRUE(l->moSchedules.empty());
    EXPECT_TRUE(view.mbIsModified());
}

TEST_F(Network, NodeOffersSaveOnlyWhileTheViewHoldsAChange)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = twoServerVault(*prompter);
    ASSERT_TRUE(vault);
    auto *node = new NetworkGraphNode(vault);
    // The node is reference counted. This reference keeps it alive through both windows and is
    // given back at the end, while the parent widget and the document still exist.
    node->mlAddRef();
    EXPECT_EQ(node->moGetName(AdminNode::ntKey), QStringLiteral("NetworkGraphNode"));
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Replication"));
    // The window's title names the vault.
    EXPECT_EQ(node->moGetName(AdminNode::ntFullName), QStringLiteral("Replication - ") + vault->m_vaultName);
    EXPECT_EQ(std::uint32_t(node->meGetSysPerm()), 0x400000u);
    EXPECT_FALSE(node->mbIsStdCmdEnabled(AdminNode::scSave)); // no view yet
    QWidget parent;
    QObject doc;
    ASSERT_TRUE(node->mhCreateWindow(parent, 600, 400, doc));
    EXPECT_FALSE(node->mbIsStdCmdEnabled(AdminNode::scSave));
    QTreeWidget *links = list(node->mpoGetView(), idConnections);
    // The row must be selected first, because the address box writes to a link only while that
    // single link is selected.
    links->topLevelItem(0)->setSelected(true);
    findControlAs<QLineEdit>(node->mpoGetView(), idAddress)->setText(QStringLiteral("10.0.0.9"));
    EXPECT_TRUE(node->mbIsStdCmdEnabled(AdminNode::scSave));
    EXPECT_FALSE(node->mbIsStdCmdEnabled(AdminNode::scPrint));
    // Saving goes through the node's command here and not through the view, and the command must
    // then switch itself off.
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
    EXPECT_FALSE(node->mbIsStdCmdEnabled(AdminNode::scSave));
    // A second window replaces the first view and reads the stored state.
    ASSERT_TRUE(node->mhCreateWindow(parent, 600, 400, doc));
    EXPECT_FALSE(node->mbIsStdCmdEnabled(AdminNode::scSave));
    QList<ArchiveServerEdge *> model;
    // The view is fetched again, since the second window replaced the first one. The pointers
    // taken from the old view, such as links, must not be used from here on.
    node->mpoGetView()->mroModel().mvGetLinks(model);
    QStringList addresses;
    for (const ArchiveServerEdge *l : model)
        addresses << l->moSourceAddress;
    EXPECT_TRUE(addresses.contains(QStringLiteral("10.0.0.9")));
    node->mlRelease();
}

TEST_F(Network, SchemaDialogChecksNameAndFoldersAndStoresTheRootAsABackslash)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = twoServerVault(*prompter);
    ASSERT_TRUE(vault);
    // The model is loaded without any view. The dialog works on one set of it and writes name and
    // folders there when it is accepted.
    ReplicationModel model;
    ASSERT_EQ(model.mhLoad(vault->mpoGetSpMgr(0), 2), S_OK);
    ReplicationSet *set = model.mpoNewSet();
    SchemaDlg dlg(vault, set, &model, false, nullptr);
    auto *name = findControlAs<QLineEdit>(&dlg, idSchemaName);
    auto *folders = findControlAs<QListWidget>(&dlg, idFolderList);
    // Three blanks must count as no name at all, because the text is trimmed before it is checked.
    name->setText(QStringLiteral("   "));
    // Old records are dropped, so that the first one read below is the message this attempt
    // produced.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    ASSERT_FALSE(prompter->records().isEmpty());
    EXPECT_EQ(prompter->records().first().text, QStringLiteral("Please enter a name for the schema."));
    name->setText(QStringLiteral(" Parts "));
    // No folder: the message, then the picker (cancelled here).
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    prompter->pushFileAnswer({});
    // The name now passes, so the check goes on to the folders. With the picker cancelled the list
    // stays empty and the dialog stays open.
    dlg.accept();
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // A folder outside the vault is refused and the picker asked again.
    prompter->pushFileAnswer({QStringLiteral("/elsewhere")});
    prompter->pushAnswer(IDOK); // "Invalid folder"
    prompter->pushFileAnswer({QStringLiteral("\\Demo\\A\\B")});
    dlg.mvOnAddFolder();
    ASSERT_EQ(folders->count(), 1);
    // Items put straight into the list go round the picker and its check, which is the simple way
    // to get the root in twice.
    new QListWidgetItem(QStringLiteral("\\Demo"), folders);
    new QListWidgetItem(QStringLiteral("\\Demo"), folders); // twice: stored once
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(set->moName, QStringLiteral("Parts"));
    EXPECT_EQ(set->moFolders, (std::vector<QString> {QStringLiteral("\\A\\B\\"), QStringLiteral("\\")}));
}

// The schema name (100) and the interval (32) count characters: a text of
// characters outside the Basic Multilingual Plane at the limit is taken
// whole, a paste of one more is cut to the limit; OK keeps the whole name.
TEST_F(Network, SchemaDialogBoxesCountCharactersAndAPasteIsCutToTheLimit)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = twoServerVault(*prompter);
    ASSERT_TRUE(vault);
    ReplicationModel model;
    ASSERT_EQ(model.mhLoad(vault->mpoGetSpMgr(0), 2), S_OK);
    ReplicationSet *set = model.mpoNewSet();
    SchemaDlg dlg(vault, set, &model, false, nullptr);
    // Builds a text of count characters that each take two UTF-16 units, so astral(100) has a
    // QString length of 200. A limit that counted units would cut it after 50 characters. Two
    // different characters alternate, so a cut at the wrong place shows up in the comparison.
    const auto astral = [](int count) {
        QString out;
        for (int i = 0; i < count; ++i)
            out += i % 2 ? QStringLiteral("\U00020000") : QStringLiteral("\U0001F600");
        return out;
    };
    for (const auto &[id, limit] : {std::pair {idSchemaName, 100}, std::pair {idIntervalEdit, 32}}) {
        auto *box = findControlAs<QLineEdit>(&dlg, id);
        ASSERT_TRUE(box) << id;
        // With everything selected, insert replaces the old text just as a paste would.
        box->selectAll();
        box->insert(astral(limit));
        EXPECT_EQ(box->text(), astral(limit)) << id;
        box->selectAll();
        box->insert(astral(limit + 1));
        EXPECT_EQ(box->text(), astral(limit)) << id;
    }
    findControlAs<QLineEdit>(&dlg, idSchemaName)->setText(astral(100));
    // OK is refused without a folder, so one is needed before the name can be stored.
    new QListWidgetItem(QStringLiteral("\\Demo"), findControlAs<QListWidget>(&dlg, idFolderList));
    dlg.accept();
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(set->moName, astral(100));
}

TEST_F(Network, AdvancedSettingsConvertTheTimeLimitAndClampItsEdits)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = twoServerVault(*prompter);
    ASSERT_TRUE(vault);
    // Each row gives the stored minutes, the two boxes that must show them and the minutes given
    // back on OK. 150 is 2 * 60 + 30. 1500 is 25 hours, which is more than the boxes can show, so
    // it becomes 23 hours and 0 minutes, and 23 * 60 = 1380 comes back.
    struct Row
    {
        const char *name;
        long stored;
        const char *hours;
        const char *minutes;
        long saved;
    } rows[] = {{"two and a half hours", 150, "2", "30", 150},
                {"1500 minutes cap at 23 hours", 1500, "23", "0", 1380},
                {"no limit", 0, "0", "0", 0}};
    for (const Row &r : rows) {
        // The options value 5 goes in unchanged and must come out unchanged, whatever happens to
        // the time limit.
        CAdvancedSchemaDlg dlg(vault, r.stored, 5, {}, nullptr);
        ASSERT_TRUE(dlg.mbStatesRead()) << r.name;
        EXPECT_EQ(findControlAs<QLineEdit>(&dlg, idHours)->text(), QString::fromLatin1(r.hours)) << r.name;
        EXPECT_EQ(findControlAs<QLineEdit>(&dlg, idMinutes)->text(), QString::fromLatin1(r.minutes)) << r.name;
        dlg.accept();
        EXPECT_EQ(dlg.mlStopAfter(), r.saved) << r.name;
        EXPECT_EQ(dlg.muOptions(), 5u) << r.name;
    }
    CAdvancedSchemaDlg dlg(vault, 0, 0, {}, nullptr);
    auto *minutes = findControlAs<QLineEdit>(&dlg, idMinutes);
    auto *hours = findControlAs<QLineEdit>(&dlg, idHours);
    // A value out of range is replaced as soon as it is set, not only on OK: 75 minutes become 59,
    // and 30 hours become 23.
    minutes->setText(QStringLiteral("75"));
    EXPECT_EQ(minutes->text(), QStringLiteral("59"));
    hours->setText(QStringLiteral("30"));
    EXPECT_EQ(hours->text(), QStringLiteral("23"));
    hours->setText(QStringLiteral("2"));
    minutes->setText(QStringLiteral("30"));
    // The dialog was opened with no limit, so the box is ticked before the hours and minutes are
    // taken over as 2 * 60 + 30 = 150.
    findControlAs<QCheckBox>(&dlg, idStopAfter)->setChecked(true);
    dlg.accept();
    EXPECT_EQ(dlg.mlStopAfter(), 150);
}

TEST_F(Network, LinkTestAsksTheTargetAndSavesACsv)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = twoServerVault(*prompter);
    ASSERT_TRUE(vault);
    // Target comes before source in a row. The first target exists, while "gone" is a name no
    // server has, so one run covers both outcomes.
    std::vector<ConnectionTestRow> rows {{QString(), kDestination, kSource, QString(), QString()},
                                         {QString(), QStringLiteral("gone"), kSource, QString(), QString()}};
    CTestConnectionsDlg dlg(vault, rows, nullptr);
    // The login answer is queued before the test starts, because the target server asks for one on
    // the way.
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    dlg.mvOnTest();
    // qWait keeps the event loop running while it waits. The loop gives up after about 1000 * 10
    // ms, so a test that hangs fails at the assertion below and does not block the run.
    for (int i = 0; i < 1000 && dlg.mbIsTesting(); ++i)
        QTest::qWait(10);
    ASSERT_FALSE(dlg.mbIsTesting());
    const auto result = dlg.moRows();
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].status, QStringLiteral("Succeeded")) << result[0].result.toStdString();
    EXPECT_TRUE(result[0].errorCode.isEmpty());
    EXPECT_TRUE(result[0].result.contains(QString::number(daemon.port()))) << result[0].result.toStdString();
    EXPECT_EQ(result[1].status, QStringLiteral("Failed"));
    EXPECT_FALSE(result[1].errorCode.isEmpty());

    const QString file = hs::test::freshDir(QStringLiteral("csv")) + QStringLiteral("/TestResult.csv");
    prompter->pushFileAnswer({file});
    dlg.mvOnSave();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The file must not begin with the UTF-8 byte order mark.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    // One heading and two results. A line break after the last row would make split return a
    // fourth, empty piece.
    const QList<QByteArray> lines = bytes.split('\n');
    EXPECT_EQ(lines.size(), 3);
}

TEST(ResultCsv, QuotesAndNeutralisesServerTexts)
{
    const QByteArray csv =
        goResultCsv({QStringLiteral("Status"), QStringLiteral("Target Server"), QStringLiteral("Source Server"),
                     QStringLiteral("Result"), QStringLiteral("Error Code")},
                    {{QStringLiteral("Succeeded"), QStringLiteral("Zürich"), QStringLiteral("B"),
                      QStringLiteral("ok; fine"), QString()},
                     {QStringLiteral("Failed"), QStringLiteral("A"), QStringLiteral("B"),
                      QStringLiteral("=HYPERLINK(\"x\")"), QStringLiteral("0x8007274D")}});
    // Lines are parted by CR LF and split cuts at the LF, so all but the last piece keep their CR.
    const QList<QByteArray> lines = csv.split('\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QByteArray("Status;Target Server;Source Server;Result;Error Code\r"));
    // The result text holds the separator and is therefore quoted. The empty error code still gets
    // its place, which leaves a semicolon at the end, and the umlaut is written as UTF-8.
    EXPECT_EQ(lines[1], QByteArray("Succeeded;Z\xC3\xBCrich;B;\"ok; fine\";\r"));
    // An apostrophe goes before the leading equals sign, so that a spreadsheet takes the cell as
    // text and not as a formula. Quotes inside the cell are doubled.
    EXPECT_EQ(lines[2], QByteArray("Failed;A;B;\"'=HYPERLINK(\"\"x\"\")\";0x8007274D"));
}

// A target that answers a positive code: shown, and still a success.
class PositiveTarget : public IFVManager
{
public:
    // The call has two outcomes: the HRESULT tells whether the target could be asked, and code
    // carries what it found. Here the first is S_OK and the second is 5.
    HRESULT mhTestLink(std::int32_t, const QString &, std::int32_t &code, QString &text) override
    {
        code = 5;
        text = QStringLiteral("slow but there");
        return S_OK;
    }
    // The remaining calls that return an HRESULT refuse with E_NOTIMPL, so a link test that came
    // to depend on one of them would get a failure.
    HRESULT mhConnect(const QString &, std::int32_t, QString &, QString &, QString &, bool) override
    {
        return E_NOTIMPL;
    }
    HRESULT mhLogin(IFVServer *, QString &, QString &, QString &, bool) override { return E_NOTIMPL; }
    bool mbIsConnected() const override { return true; }
    void mvSetFirstClient(bool) override {}
    void mvGetLoginTexts(QString &, QString &, QString &) const override {}
    void mvSetCurrentVault(const QString &) override {}
    QString moGetCurrentVault() const override { return QString(); }
    void mvSetArchiveFolder(const QString &) override {}
    HRESULT mhGetVaults(QStringList &, QStringList &) override { return E_NOTIMPL; }
    HRESULT mhGetSubKeys(const QString &, QStringList &) override { return E_NOTIMPL; }
    HRESULT mhGetServerName(QString &) override { return E_NOTIMPL; }
    HRESULT mhGetValues(const QStringList &, QStringList &) override { return E_NOTIMPL; }
    HRESULT mhGetValue(const QString &, QString &) override { return E_NOTIMPL; }
    HRESULT mhSetValues(const QStringList &, const QStringList &) override { return E_NOTIMPL; }
    HRESULT mhSetValue(const QString &, const QString &) override { return E_NOTIMPL; }
    HRESULT mhVaultExists(const QString &) override { return E_NOTIMPL; }
    HRESULT mhAddVault(const QStringList &, const QStringList &) override { return E_NOTIMPL; }
    HRESULT mhUninstallVault() override { return E_NOTIMPL; }
    HRESULT mhRemoveVault(bool) override { return E_NOTIMPL; }
    HRESULT mhDeleteVault() override { return E_NOTIMPL; }
    HRESULT mhSetSQLCredentials(const QString &, const QString &) override { return E_NOTIMPL; }
    HRESULT mhPrepareUserReplication() override { return E_NOTIMPL; }
    HRESULT mhSetUseDefaultUsers(bool) override { return E_NOTIMPL; }
    HRESULT mhGetVaultLoginData(QString &, QString &) override { return E_NOTIMPL; }
};

TEST(LinkTest, APositiveCodeIsShownAndStillSucceeds)
{
    PreparedTest test;
    test.target = RefPtr<IFVManager>(new PositiveTarget);
    ConnectionTestRow row;
    // The return value tells success, while the code is still written out as eight hex digits, so
    // 5 reads 0x00000005.
    EXPECT_TRUE(gbRunPreparedTest(test, row));
    EXPECT_EQ(row.errorCode, QStringLiteral("0x00000005"));
    EXPECT_EQ(row.result, QStringLiteral("slow but there"));
    // This one has no target, only a failure noted while it was prepared. Code and text of that
    // failure must go into the row, replacing what the first test left there.
    PreparedTest failed;
    failed.failure = HRESULT(0x80040400u);
    failed.failureText = QStringLiteral("Failed to get info about target server from database!");
    EXPECT_FALSE(gbRunPreparedTest(failed, row));
    EXPECT_EQ(row.errorCode, QStringLiteral("0x80040400"));
    EXPECT_EQ(row.result, failed.failureText);
}

} // namespace
