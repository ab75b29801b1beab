// The revisions branch over the shared vault fixture: the right that guards
// it, the roots of an empty vault, deleting a used component (usage list,
// then the delete once it is free), usages with wide names, a delete whose
// check of the states that use a revision number fails (refused), and the
// revision-number dialog's checks, component names and saving; the stores
// and deletions also on a private PostgreSQL server.

#include "modules/numbering/iterane/compdlg.h"
#include "modules/numbering/iterane/revdlgs.h"
#include "modules/numbering/iterane/revnodes.h"
#include "modules/numbering/usagedlg/shared/tests/usageanswer.h"
#include "modules/numbering/usagedlg/shared/usagedlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"
#include "testsupport/vaultdb.h"

#include "platform/hresult_codes.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>

#include <gtest/gtest.h>

using namespace treetest;
using namespace iterane;

namespace {

// The helpers and tests reach the stored revision data through this one path, so what a dialog or
// node wrote is read back from the vault and not from the node's own copy.
SpRevGen *revsOf(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpRevGen>(); }

// Inserts a plain "%d" component as the vault's own user and returns its id, which the insert
// writes back into g. A failed insert is reported by EXPECT but does not stop the caller.
long addComponent(VaultInfo *vault, const QString &name)
{
    SpRevGen::RevGenerator g;
    g.moName = name;
    g.moFormat = QStringLiteral("%d");
    EXPECT_EQ(revsOf(vault)->mhInsertRevGenerator(long(vault->m_userId), g, false), S_OK);
    return g.mlID;
}

// The format refers to components by id, not by name: a component with id 7 is written "%7n". A
// number inserted with such a format is what makes that component used.
long addNumber(VaultInfo *vault, const QString &name, const QString &format)
{
    SpRevGen::RevisionNumber n;
    n.moName = name;
    n.moFormat = format;
    EXPECT_EQ(revsOf(vault)->mhInsertRevisionNumber(long(vault->m_userId), n, false), S_OK);
    return n.mlID;
}

// Gives back the reference held on each node and then empties the list, so that no released
// pointer stays behind in it.
void releaseAll(QList<AdminNode *> &nodes)
{
    for (AdminNode *n : nodes)
        n->mlRelease();
    nodes.clear();
}

// The children of one of the two roots below "Revisions".
QList<AdminNode *> itemsOf(VaultInfo *vault, int root)
{
    // Root 0 holds the revision numbers and root 1 the components. The roots are released once
    // their children are fetched; the children pass to the caller, who has to hand them to
    // releaseAll.
    Held<RevisionsRootNode> top(new RevisionsRootNode(vault));
    QList<AdminNode *> roots;
    top->mvGetChildren(roots);
    QList<AdminNode *> items;
    roots[root]->mvGetChildren(items);
    releaseAll(roots);
    return items;
}

// A used component is kept with the usage list, and goes once its user is
// gone; the usage names arrive whole.
void deleteUsedComponent(alertpane::Prompter &p, VaultInfo *vault)
{
    // A name outside Latin-1, so a narrowing conversion anywhere between the store and the usage
    // list would change it and fail the comparison below.
    const QString greek = QStringLiteral("Αναθεώρηση");
    const long component = addComponent(vault, QStringLiteral("Major"));
    const long number =
        addNumber(vault, greek, QStringLiteral("R%") + QString::number(component) + QStringLiteral("n"));
    QList<AdminNode *> items = itemsOf(vault, 1);
    // A failed ASSERT returns from this helper alone; the test that called it goes on with its
    // next statement.
    ASSERT_EQ(items.size(), 1);
    auto *node = static_cast<RevItemNode *>(items[0]);
    // The node's key is the component's id in decimal, which ties the node to the record inserted
    // above.
    EXPECT_EQ(node->moGetName(AdminNode::ntKey), QString::number(component));

    // No keeps it without asking the vault.
    p.pushAnswer(IDNO);
    EXPECT_EQ(node->meOnCommand(nullptr, cmdDelete), AdminNode::cmcNone);

    QStringList listed;
    QString message;
    // The answers are queued before the command because the prompts come up inside it. The two
    // locals are filled while the usage dialog is open and can be checked once the command has
    // returned.
    usagetest::answerYesAndReadUsage(p, &listed, &message);
    EXPECT_EQ(node->meOnCommand(nullptr, cmdDelete), AdminNode::cmcNone);
    EXPECT_EQ(listed, QStringList {greek});
    EXPECT_TRUE(message.contains(QStringLiteral("'Major' is currently being used"))) << message.toStdString();
    // The returned command code alone would not prove that the record survived, so the store is
    // asked for it.
    SpRevGen::RevGenerator probe;
    EXPECT_EQ(revsOf(vault)->mhGetRevGenerator(component, probe), S_OK);
    // Nothing left in the queue means that the delete really raised the prompts it was scripted
    // for.
    EXPECT_EQ(p.pendingAnswers(), 0);

    // Without users "Show usages..." says so.
    ASSERT_EQ(revsOf(vault)->mhDeleteRevisionNumber(long(vault->m_userId), number), S_OK);
    // Drops the messages of the earlier deletes, since the next check compares the whole list of
    // recorded messages.
    p.clearRecords();
    p.pushAnswer(IDOK);
    node->mvShowUsages(nullptr);
    EXPECT_EQ(messages(p),
              QStringList {QStringLiteral("The revision number component 'Major' is not being used by any \nrevision "
                                          "number.")});
    p.pushAnswer(IDYES);
    EXPECT_EQ(node->meOnCommand(nullptr, cmdDelete), AdminNode::cmcDeleted);
    // A missing record is reported as S_FALSE, which is a success code to SUCCEEDED(); the exact
    // value has to be compared.
    EXPECT_EQ(revsOf(vault)->mhGetRevGenerator(component, probe), S_FALSE);
    releaseAll(items);
}

// The dialog names the components, refuses a twice-used one and stores.
void newRevisionNumber(alertpane::Prompter &p, VaultInfo *vault)
{
    // The id is given by the vault, so the formats below are built from it and contain no fixed
    // number.
    const long c3 = addComponent(vault, QStringLiteral("Letter"));
    Held<RevNumberRoot> root(new RevNumberRoot(vault));
    QStringList shown;
    QStringList refused;
    p.clearRecords();
    // The answers are used up in the order pushed: the dialog is accepted with a repeated
    // component, the refusal is confirmed with OK, and the dialog is accepted again with a valid
    // format. The name is typed in the first round only and must survive the refusal.
    p.pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        findControlAs<QLineEdit>(&dlg, RevNumberDlg::idcName)->setText(QStringLiteral("Drawing"));
        auto *edit = dynamic_cast<RevNumberEdit *>(findControl(&dlg, RevNumberDlg::idcFormat));
        ASSERT_TRUE(edit);
        // With id 7 this gives "Rev %7n.%07n". The two spellings name the same component, so the
        // repeat has to be found by number and not by comparing text.
        const QString twice = QStringLiteral("Rev %") + QString::number(c3) + QStringLiteral("n.%0")
            + QString::number(c3) + QStringLiteral("n");
        edit->setStoredText(twice);
    });
    p.pushAnswer(IDOK);
    p.pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        auto *edit = dynamic_cast<RevNumberEdit *>(findControl(&dlg, RevNumberDlg::idcFormat));
        // "%999n" refers to a component that does not exist. The dialog displays it as "<error>"
        // but accepts the format and stores the reference unchanged.
        edit->setStoredText(QStringLiteral("R-%") + QString::number(c3) + QStringLiteral("n/%999n"));
        // The display names are copied out while the dialog is open and compared after the command
        // has ended.
        for (const BlobItem &item : edit->items())
            shown << item.moGetDisplayName();
    });
    // On success the command hands out the new node together with a reference, which has to be
    // released here.
    AdminNode *created = nullptr;
    EXPECT_EQ(root->meOnCommand(nullptr, cmdNew, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->moGetName(AdminNode::ntFullName), QStringLiteral("Drawing"));
    created->mlRelease();
    // The list holds the refusal of the repeat and nothing else, so the unknown component of the
    // second round raised no message.
    EXPECT_EQ(messages(p),
              QStringList {QStringLiteral("The revision number component 'Letter' occur more than once "
                                          "\nin the format string.")});
    EXPECT_EQ(shown, (QStringList {QStringLiteral("Letter"), QStringLiteral("<error>")}));

    QList<AdminNode *> items;
    root->mvGetChildren(items);
    ASSERT_EQ(items.size(), 1);
    auto *node = static_cast<RevItemNode *>(items[0]);
    SpRevGen::RevisionNumber stored;
    // Reads the vault to show that the stored form, with ids, was saved and not the names that the
    // box displays.
    ASSERT_EQ(revsOf(vault)->mhGetRevisionNumber(node->mlGetID(), stored), S_OK);
    EXPECT_EQ(stored.moFormat.moGetText(), QStringLiteral("R-%") + QString::number(c3) + QStringLiteral("n/%999n"));
    // Cancel in the properties still asks the shell to reload the node.
    p.pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(node->meOnCommand(nullptr, cmdProperties), AdminNode::cmcOpened);
    releaseAll(items);
}

// The format box takes 256 characters of stored form: a paste beyond is cut
// before the caret, the number is stored with the format the box showed
// and opening it again shows that format.
void revisionFormatKeepsItsLimit(alertpane::Prompter &p, VaultInfo *vault)
{
    const long c = addComponent(vault, QStringLiteral("Sheet"));
    const QString component = QStringLiteral("%") + QString::number(c) + QStringLiteral("n");
    // With id 7 the component is "%7n", three characters, and 254 letters stand before it: 257 in
    // all, one too many. Computing the letters from the component's length keeps the total at 257
    // however many digits the id has.
    const QString over = QString(257 - component.size(), QLatin1Char('r')) + component; // 257 characters
    Held<RevNumberRoot> root(new RevNumberRoot(vault));
    QString shown;
    p.pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        findControlAs<QLineEdit>(&dlg, RevNumberDlg::idcName)->setText(QStringLiteral("Long"));
        auto *edit = dynamic_cast<RevNumberEdit *>(findControl(&dlg, RevNumberDlg::idcFormat));
        ASSERT_TRUE(edit);
        // Goes through the clipboard and paste() because the limit on pasted text is what is
        // tested; setStoredText would enter the format another way.
        QApplication::clipboard()->setText(over);
        edit->paste();
        // Taken directly after the paste, so the later comparisons are made against what the box
        // itself kept.
        shown = edit->storedText();
    });
    AdminNode *created = nullptr;
    EXPECT_EQ(root->meOnCommand(nullptr, cmdNew, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    created->mlRelease();
    // The component goes whole: no stray "%" is left.
    EXPECT_EQ(shown, QString(257 - component.size(), QLatin1Char('r')));
    QList<AdminNode *> items;
    // Searches by name because the vault may already hold other revision numbers: the PostgreSQL
    // test runs newRevisionNumber first, which leaves "Drawing" behind.
    root->mvGetChildren(items);
    RevItemNode *node = nullptr;
    for (AdminNode *item : items) {
        if (item->moGetName(AdminNode::ntFullName) == QStringLiteral("Long"))
            node = static_cast<RevItemNode *>(item);
    }
    ASSERT_TRUE(node);
    SpRevGen::RevisionNumber stored;
    ASSERT_EQ(revsOf(vault)->mhGetRevisionNumber(node->mlGetID(), stored), S_OK);
    EXPECT_EQ(stored.moFormat.moGetText(), shown);
    QString reopened;
    // Rejected, so this second opening just reads the format back and saves nothing.
    p.pushModalAnswer(QDialog::Rejected, [&](QDialog &dlg) {
        reopened = dynamic_cast<RevNumberEdit *>(findControl(&dlg, RevNumberDlg::idcFormat))->storedText();
    });
    node->meOnCommand(nullptr, cmdProperties);
    EXPECT_EQ(reopened, shown);
    releaseAll(items);
}

// A revision number that a workflow state uses, deleted while the check for
// its states fails (`fail`, `mend` once the delete returned): the delete is
// refused with the failure's text (`said`) and the number stays; once the
// check answers, the delete lists the state and keeps the number.
void failedCheckKeepsTheNumber(alertpane::Prompter &p, VaultInfo *vault, const QString &name,
                               const std::function<void()> &fail, const std::function<void()> &mend,
                               const QString &said)
{
    // The component, workflow and number names derive from `name`, so the helper can run twice on
    // one vault, as the PostgreSQL test does with "Sheet" and "Plan".
    const long component = addComponent(vault, name + QStringLiteral(" step"));
    const long number = addNumber(vault, name, QStringLiteral("R%") + QString::number(component) + QStringLiteral("n"));
    {
        // The seeder lives in its own block and is destroyed before the delete is tried. It opens
        // the database by server and name, separately from the vault's own calls.
        querion::VaultSeeder seeder;
        ASSERT_EQ(seeder.open(vault->m_databaseServer, vault->m_databaseName), S_OK);
        long workflow = 0, state = 0;
        ASSERT_EQ(seeder.addWorkflow(name + QStringLiteral(" flow"), 0, workflow), S_OK);
        // The last argument links the state to the revision number; this is the use that the
        // delete has to find.
        ASSERT_EQ(seeder.addState(workflow, QStringLiteral("Released"), 0, state, QString(), number), S_OK);
    }
    // The node is built directly from name and id, so the test does not depend on walking the
    // tree.
    RevNumberNode node(vault, name, number);
    // Called after the seeding, which itself has to write a state and so needs the database whole.
    fail();
    p.clearRecords();
    // Yes answers the confirmation and OK closes the failure message; a failed check brings up no
    // usage list.
    p.pushAnswer(IDYES);
    p.pushAnswer(IDOK);
    EXPECT_EQ(node.meOnCommand(nullptr, cmdDelete), AdminNode::cmcNone);
    mend();
    // Comparing the complete list shows that the question came first, the failure second, and that
    // nothing followed them.
    EXPECT_EQ(
        messages(p),
        (QStringList {QStringLiteral("Are you sure you want to delete the revision number '%1'?").arg(name), said}));
    SpRevGen::RevisionNumber kept;
    // The check could not tell whether the number is used, so the record has to be there still,
    // under its old name.
    EXPECT_EQ(revsOf(vault)->mhGetRevisionNumber(number, kept), S_OK);
    EXPECT_EQ(kept.moName.moGetText(), name);

    QStringList listed;
    // The same node is used for the second delete: a failed check must not leave it in a state
    // that spoils a later one.
    usagetest::answerYesAndReadUsage(p, &listed);
    EXPECT_EQ(node.meOnCommand(nullptr, cmdDelete), AdminNode::cmcNone);
    EXPECT_EQ(listed, QStringList {QStringLiteral("Released")});
}

class IteraneVault : public TreeWorld
{
protected:
    // GoogleTest runs the static suite set-up once per suite; calling it here repeats it before
    // each test, ahead of the base's own SetUp. Tests below expect empty roots or exactly one
    // item, so they cannot share what another test stored.
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
};

} // namespace

TEST_F(IteraneVault, WithoutTheRightThereAreNoRevisionsAndEmptyRootsKeepTheirMark)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.RemoveAll();
    // Holding some other right is not enough: the branch stays denied until kRightRevisions is
    // added too.
    vault->m_rights.AddTail(0x800000);
    Held<RevisionsRootNode> top(new RevisionsRootNode(vault));
    EXPECT_TRUE(top->mbIsDenied(*vault));
    vault->m_rights.AddTail(kRightRevisions);
    EXPECT_FALSE(top->mbIsDenied(*vault));
    EXPECT_EQ(top->moGetName(AdminNode::ntTreeText), QStringLiteral("Revisions"));
    QList<AdminNode *> roots;
    top->mvGetChildren(roots);
    ASSERT_EQ(roots.size(), 2);
    EXPECT_EQ(roots[0]->moGetName(AdminNode::ntTreeText), QStringLiteral("Revision numbers"));
    EXPECT_EQ(roots[1]->moGetName(AdminNode::ntKey), QStringLiteral("RevComponentRoot"));
    // The children are fetched first and mbHasChildren is asked afterwards, so an empty result is
    // shown not to clear the mark.
    for (AdminNode *r : roots) {
        QList<AdminNode *> kids;
        r->mvGetChildren(kids);
        EXPECT_TRUE(r->mbHasChildren());
        EXPECT_TRUE(kids.isEmpty());
    }
    releaseAll(roots);
}

TEST(IteraneNodes, FailingUsageQueryShowsItsText)
{
    alertpane::ScriptedScope prompter;
    // A vault that is not logged in answers no data-layer call.
    RefPtr<VaultInfo> offline(new VaultInfo);
    // The id is made up. The usage query fails before it could matter, and the node still reports
    // it as its key.
    RevComponentNode node(offline.get(), QStringLiteral("Major"), 5);
    prompter->pushAnswer(IDOK);
    node.mvShowUsages(nullptr);
    // The expected text is taken from ErrCode, so the test fixes which error is shown and not its
    // wording.
    EXPECT_EQ(messages(*prompter), QStringList {ErrCode(E_VONK_DATABASE_ACCESS).moGetText()});
    EXPECT_EQ(node.moGetName(AdminNode::ntKey), QStringLiteral("5"));
}

TEST_F(IteraneVault, UsedComponentIsKeptWithItsUsageList)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightRevisions);
    deleteUsedComponent(*prompter, vault);
}

TEST_F(IteraneVault, ADeleteWhoseUsageCheckFailsIsRefused)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightRevisions);
    // With the "states" table taken away, the query for the states that use the number fails;
    // giving the table back lets the second delete inside the helper find the state.
    failedCheckKeepsTheNumber(
        *prompter, vault, QStringLiteral("Sheet"), [vault] { takeTableAway(vault, "states", true); },
        [vault] { takeTableAway(vault, "states", false); },
        QStringLiteral("Could not access the item in the database."));
}

TEST_F(IteraneVault, RevisionNumberDialogNamesComponentsAndRefusesRepeats)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightRevisions);
    // With no component the menu offers only the (greyed) new command.
    DbRevNumDataStore store(vault->mpoGetSpMgr(1));
    {
        // The menu is checked before newRevisionNumber adds a component, since the single entry
        // holds just for a vault without any. The dialog is built but not run, and is gone at the
        // end of the block.
        RevNumberDlg dlg(RevNumberDlg::modeNew, vault->mpoGetSpMgr(1), 2, 0, &store, nullptr);
        const auto menu = dlg.moComponentMenu();
        ASSERT_EQ(menu.size(), 1);
        EXPECT_TRUE(menu[0].separatorBefore);
        EXPECT_EQ(menu[0].command, RevNumberDlg::kNewComponent);
    }
    newRevisionNumber(*prompter, vault);
}

TEST_F(IteraneVault, RevisionFormatBoxTakesTwoHundredFiftySixCharactersAsStored)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightRevisions);
    revisionFormatKeepsItsLimit(*prompter, vault);
}

TEST(IteranePostgres, StoresDeletesAndGuardsUsedComponents)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    // Declared ahead of the vault and the prompter, so it is destroyed after them and the server
    // outlives the vault reference held here.
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgRev"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    vault->m_rights.AddTail(kRightRevisions);
    alertpane::ScriptedScope prompter;
    // The order of the helpers matters. This one expects exactly one component in the vault and
    // removes it again; newRevisionNumber expects to find no other revision number;
    // revisionFormatKeepsItsLimit copes with leftovers.
    deleteUsedComponent(*prompter, vault.get());
    // A duplicate name is refused on this backend too.
    addComponent(vault.get(), QStringLiteral("Minor"));
    // "minor" differs from the stored "Minor" in case alone, and the insert still has to report an
    // existing component.
    SpRevGen::RevGenerator twin;
    twin.moName = QStringLiteral("minor");
    EXPECT_EQ(revsOf(vault.get())->mhInsertRevGenerator(2, twin, false), E_VONK_REVGEN_EXISTS);
    newRevisionNumber(*prompter, vault.get());
    revisionFormatKeepsItsLimit(*prompter, vault.get());
}

// On PostgreSQL a failing query, and the check's session ended by the
// server while the check waits (as a restart of the server ends it; the
// statements after it go to a new session).
TEST(IteranePostgres, ADeleteWhoseUsageCheckFailsIsRefused)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgRevChecks"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    vault->m_rights.AddTail(kRightRevisions);
    alertpane::ScriptedScope prompter;
    VaultInfo *v = vault.get();
    // The first round makes the query itself fail while the server goes on running, and expects
    // the text for an item that cannot be accessed.
    failedCheckKeepsTheNumber(
        *prompter, v, QStringLiteral("Sheet"), [v] { takeTableAway(v, "states", true); },
        [v] { takeTableAway(v, "states", false); }, QStringLiteral("Could not access the item in the database."));

    // The second round fails in another way and must show another text, that of a database that
    // cannot be opened. It uses the name "Plan" because the records of "Sheet" are still in this
    // vault.
    const FailingQuery ended = sessionEndedWaitingFor(v, QStringLiteral("states"));
    failedCheckKeepsTheNumber(
        *prompter, v, QStringLiteral("Plan"), ended.fail, ended.mend,
        QStringLiteral("Could not open database. This could happen if the network connection is broken or if the "
                       "database has been removed."));
}

namespace {

// A component store that keeps one record and what the dialog asked of it.
class MemGenStore final : public RevGenDataStore
{
public:
    // Ignores the id and returns the kept record, so a test prepares an edit by setting `stored`
    // before it opens the dialog.
    bool mbGet(long, RevComponentRecord &record) override
    {
        record = stored;
        return true;
    }
    HRESULT mhInsert(long, RevComponentRecord &record, bool) override
    {
        ++inserts;
        // The fixed id goes back through the reference; the dialog has to pick it up from there,
        // which the test sees in mlGetID().
        record.id = 77;
        stored = record;
        return S_OK;
    }
    bool mbUpdate(long, const RevComponentRecord &record, bool changed) override
    {
        // Stands for a record deleted by someone else: the update reports false and leaves
        // `stored` as it was.
        if (gone)
            return false;
        // Keeps the dialog's own verdict on whether the list changed, which cannot be derived from
        // the stored values.
        listChanged = changed;
        stored = record;
        return true;
    }
    QList<RecipientEntry> moGetGroups() override { return groups; }
    QList<RecipientEntry> moGetUsers() override { return users; }
    // Whatever the name, the answer is 1, the same value that a record without a mail group
    // carries in these tests.
    long miGetGroupId(const QString &) override { return 1; }
    QString moGetGroupName(long) override { return QString(); }

    RevComponentRecord stored;
    QList<RecipientEntry> groups;
    QList<RecipientEntry> users;
    bool gone = false;
    bool listChanged = false;
    int inserts = 0;
};

// Gives null when the control with this id is not a T.
template <typename T> T *control(QDialog &dlg, int id) { return dynamic_cast<T *>(findControl(&dlg, id)); }

} // namespace

TEST_F(IteraneVault, ComponentDialogStoresListsRulesAndRecipients)
{
    alertpane::ScriptedScope prompter;
    auto &p = *prompter;
    // The lines a, an empty one and b with a final line break: four values.
    MemGenStore store;
    // One user and no group, so once mail is switched on this user is the recipient: the record
    // ends with mailUser 5 and mailGroup 1.
    store.users = {{5, QStringLiteral("Eva Berg (eva)")}};
    p.pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        control<QLineEdit>(dlg, RevComponentDlg::idcName)->setText(QString(64, QLatin1Char('n')));
        // List mode is chosen before the mail box is used, because the recipient is disabled in
        // format mode, as the third run below shows.
        control<QRadioButton>(dlg, RevComponentDlg::idcListRadio)->click();
        control<QPlainTextEdit>(dlg, RevComponentDlg::idcList)->setPlainText(QStringLiteral("a\n\nb\n"));
        control<QRadioButton>(dlg, RevComponentDlg::idcRefuse)->click();
        auto *mail = control<QCheckBox>(dlg, RevComponentDlg::idcMail);
        EXPECT_TRUE(mail->isEnabled());
        mail->click();
    });
    {
        RevComponentDlg dlg(RevComponentDlg::modeNew, 2, 0, &store, nullptr);
        ASSERT_TRUE(dlg.mbRun());
        EXPECT_EQ(dlg.mlGetID(), 77);
    }
    // The text "a\n\nb\n" is split at each line break, so both the empty line and the end after
    // the last break count as values.
    EXPECT_EQ(store.stored.values, (QStringList {QStringLiteral("a"), QString(), QStringLiteral("b"), QString()}));
    EXPECT_EQ(store.stored.kind, 1);
    // The "refuse" button is stored as the end-of-list rule 2.
    EXPECT_EQ(store.stored.endOfList, 2);
    EXPECT_EQ(store.stored.mailUser, 5);
    EXPECT_EQ(store.stored.mailGroup, 1);

    // Editing: a trailing blank alone is a changed list; format mode keeps
    // the rule and recipient of the disabled controls; a 256-character
    // format passes.
    store.stored.values = {QStringLiteral("a"), QStringLiteral("b")};
    p.pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        auto *list = control<QPlainTextEdit>(dlg, RevComponentDlg::idcList);
        EXPECT_EQ(list->toPlainText(), QStringLiteral("a\nb"));
        // Qt reads "\r\n" as one line break, so the text differs from the loaded one by the blank
        // after "b" and by nothing else.
        list->setPlainText(QStringLiteral("a\r\nb "));
    });
    {
        RevComponentDlg dlg(RevComponentDlg::modeEdit, 2, 77, &store, nullptr);
        ASSERT_TRUE(dlg.mbRun());
    }
    EXPECT_TRUE(store.listChanged);
    // The blank is trimmed and the values equal the old ones. The changed flag is set all the
    // same, so it cannot come from comparing the trimmed values.
    EXPECT_EQ(store.stored.values, (QStringList {QStringLiteral("a"), QStringLiteral("b")}));
    p.pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        control<QRadioButton>(dlg, RevComponentDlg::idcFormatRadio)->click();
        EXPECT_FALSE(findControl(&dlg, RevComponentDlg::idcRecipient)->isEnabled());
        // 252 letters and the four characters of "%03d" make exactly 256, the largest size that is
        // accepted.
        dynamic_cast<BlobRichEdit *>(findControl(&dlg, RevComponentDlg::idcFormat))
            ->setStoredText(QString(252, QLatin1Char('x')) + QStringLiteral("%03d"));
    });
    {
        RevComponentDlg dlg(RevComponentDlg::modeEdit, 2, 77, &store, nullptr);
        ASSERT_TRUE(dlg.mbRun());
    }
    EXPECT_EQ(store.stored.kind, 0);
    EXPECT_EQ(store.stored.format.size(), 256);
    // Switching to format mode drops the list values, while the end-of-list rule and the mail user
    // stay as they were.
    EXPECT_TRUE(store.stored.values.isEmpty());
    EXPECT_EQ(store.stored.endOfList, 2);
    EXPECT_EQ(store.stored.mailUser, 5);

    // A component deleted meanwhile is offered for re-creation.
    store.gone = true;
    p.pushModalAnswer(QDialog::Accepted);
    // Yes to the question makes the dialog insert the record anew, since the update has failed.
    p.pushAnswer(IDYES);
    {
        RevComponentDlg dlg(RevComponentDlg::modeEdit, 2, 77, &store, nullptr);
        ASSERT_TRUE(dlg.mbRun());
    }
    // One insert comes from the new component at the start and one from the re-creation; the edits
    // between them went through mbUpdate.
    EXPECT_EQ(store.inserts, 2);
    EXPECT_EQ(p.pendingAnswers(), 0);

    // No groups and no users: no e-mail, stored as none.
    MemGenStore lonely;
    lonely.stored.name = QStringLiteral("Solo");
    lonely.stored.kind = 1;
    lonely.stored.values = {QStringLiteral("x")};
    // User 9 is in neither list. With nobody to choose from, the mail box comes up disabled and
    // unchecked, and saving replaces the 9 with 1, the value for no recipient.
    lonely.stored.mailUser = 9;
    p.pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        EXPECT_FALSE(findControl(&dlg, RevComponentDlg::idcMail)->isEnabled());
        EXPECT_FALSE(control<QCheckBox>(dlg, RevComponentDlg::idcMail)->isChecked());
    });
    {
        RevComponentDlg dlg(RevComponentDlg::modeEdit, 2, 77, &lonely, nullptr);
        ASSERT_TRUE(dlg.mbRun());
    }
    EXPECT_EQ(lonely.stored.mailUser, 1);
    EXPECT_EQ(lonely.stored.mailGroup, 1);
}

TEST_F(IteraneVault, ComponentMadeFromTheRevisionNumberDialogRefreshesBothRoots)
{
    alertpane::ScriptedScope prompter;
    auto &p = *prompter;
    VaultInfo *vault = loggedInVault(p);
    ASSERT_TRUE(vault);
    vault->m_rights.AddTail(kRightRevisions);
    Held<RevNumberRoot> root(new RevNumberRoot(vault));
    p.pushModalAnswer(QDialog::Accepted, [&p](QDialog &dlg) {
        control<QLineEdit>(dlg, RevNumberDlg::idcName)->setText(QStringLiteral("Sheet"));
        // The inner answer is queued while the outer dialog is already running, just before the
        // command that opens the inner one, so it is next in line when that dialog appears.
        p.pushModalAnswer(QDialog::Accepted, [](QDialog &inner) {
            control<QLineEdit>(inner, RevComponentDlg::idcName)->setText(QStringLiteral("Step"));
            dynamic_cast<BlobRichEdit *>(findControl(&inner, RevComponentDlg::idcFormat))
                ->setStoredText(QStringLiteral("%d"));
        });
        // Calls the handler directly in place of a click in the menu. The new component is put
        // into the format box by this call, which is why one item is found although the test typed
        // none.
        static_cast<RevNumberDlg &>(dlg).mvOnComponentCommand(RevNumberDlg::kNewComponent);
        auto *edit = dynamic_cast<RevNumberEdit *>(findControl(&dlg, RevNumberDlg::idcFormat));
        ASSERT_EQ(edit->items().size(), 1);
        EXPECT_EQ(edit->items()[0].moGetDisplayName(), QStringLiteral("Step"));
    });
    AdminNode *created = nullptr;
    // A component was made as well, so reloading one root would not be enough: the command asks
    // for the parent to be refreshed and hands out no node to select.
    EXPECT_EQ(root->meOnCommand(nullptr, cmdNew, &created), AdminNode::cmcRefreshParent);
    EXPECT_FALSE(created);
    long id = 0;
    EXPECT_EQ(revsOf(vault)->mhGetRevisionGeneratorID(SpStr(QStringLiteral("Step")), id), S_OK);
    SpRevGen::RevisionNumber stored;
    long numberId = 0;
    ASSERT_EQ(revsOf(vault)->mhGetRevisionNumberID(SpStr(QStringLiteral("Sheet")), numberId), S_OK);
    ASSERT_EQ(revsOf(vault)->mhGetRevisionNumber(numberId, stored), S_OK);
    // The format holds the id that the vault gave to "Step"; with id 7 it would be "%7n".
    EXPECT_EQ(stored.moFormat.moGetText(), QStringLiteral("%") + QString::number(id) + QStringLiteral("n"));
}

// The component's format box takes 256 characters of stored form: a paste
// beyond is cut before the caret with its last pattern whole, and the
// component is stored with the format the box showed.
TEST_F(IteraneVault, ComponentFormatBoxTakesTwoHundredFiftySixCharactersAsStored)
{
    alertpane::ScriptedScope prompter;
    // The dialog works against this store and not the vault, so the stored format can be compared
    // directly.
    MemGenStore store;
    QString shown;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        control<QLineEdit>(dlg, RevComponentDlg::idcName)->setText(QStringLiteral("Step"));
        control<QRadioButton>(dlg, RevComponentDlg::idcFormatRadio)->click();
        auto *edit = control<BlobRichEdit>(dlg, RevComponentDlg::idcFormat);
        ASSERT_TRUE(edit);
        // 253 letters and "%03d" are one character over the limit. Cutting just the last character
        // would leave a broken "%03"; the whole pattern goes and 253 letters remain.
        QApplication::clipboard()->setText(QString(253, QLatin1Char('x')) + QStringLiteral("%03d")); // 257
        edit->paste();
        shown = edit->storedText();
    });
    {
        RevComponentDlg dlg(RevComponentDlg::modeNew, 2, 0, &store, nullptr);
        ASSERT_TRUE(dlg.mbRun());
    }
    EXPECT_EQ(shown, QString(253, QLatin1Char('x')));
    EXPECT_EQ(store.stored.format, shown);
}
