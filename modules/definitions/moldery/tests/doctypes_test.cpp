// The document-types module over the shared vault fixture: the default type
// cannot be deleted, a type in use lists its documents, a type in use
// without documents is deleted on the one retry, a delete whose check of the
// type's documents fails is refused, a name the vault refuses keeps the
// dialog open, and conditions round-trip through the builder; the stores and
// deletions also on a private PostgreSQL server.

#include "modules/definitions/moldery/docnodes.h"
#include "modules/definitions/moldery/doctypedlg.h"
#include "modules/numbering/usagedlg/shared/tests/usageanswer.h"
#include "modules/numbering/usagedlg/shared/usagedlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/clausewright/clausewright.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/astraltext.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"
#include "testsupport/vaultdb.h"

#include "platform/hresult_codes.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace treetest;
using namespace moldery;

namespace {

// Queues the answer to the next modal dialog: it types the name, runs `more` for further edits,
// then accepts. The lambda runs only when the code under test opens the dialog, after this
// function has returned, so it captures both arguments by value.
void answerDialog(alertpane::Prompter &p, const QString &name, std::function<void(QDialog &)> more = {})
{
    p.pushModalAnswer(QDialog::Accepted, [name, more](QDialog &dlg) {
        auto *edit = findControlAs<QLineEdit>(&dlg, DocTypeDlg::idcName);
        ASSERT_TRUE(edit);
        // The name goes in before `more` runs, so `more` finds it already in the field and has the
        // last word on the dialog's contents.
        edit->setText(name);
        if (more)
            more(dlg);
    });
}

// Saves a type straight through the document-type store, without a dialog. The id returned is the
// one the save leaves in `type.mlID`. The check is an EXPECT because ASSERT can only be used in a
// function returning void.
long storeType(VaultInfo *vault, const QString &name, const std::vector<TransCond> &conditions = {})
{
    SpDocType::DocType type;
    type.moName = name;
    EXPECT_EQ(docTypesOf(vault)->mhSaveDocType(long(vault->m_userId), type, conditions, false), S_OK);
    return type.mlID;
}

// Adds documents of the given type through a seeder opened on the vault's own server and database.
// A failing ASSERT leaves only this helper; the caller runs on and fails at its own checks.
void addDocuments(VaultInfo *vault, long typeId, const QStringList &names)
{
    querion::VaultSeeder seeder;
    ASSERT_EQ(seeder.open(vault->m_databaseServer, vault->m_databaseName), S_OK);
    for (const QString &n : names) {
        long id = 0;
        ASSERT_EQ(seeder.addTypedDocument(1, n, typeId, id), S_OK);
    }
}

// The default type, a type in use, a new type after a refused name; on
// either backend.
void defaultInUseAndNew(alertpane::Prompter &p, VaultInfo *vault)
{
    // The default type every vault is made with.
    {
        // The row is inserted with plain SQL because its id has to be exactly 1, while storeType
        // returns whatever id the store gives. The inner block closes this extra connection before
        // the test goes on.
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(vault->m_databaseServer, loc));
        std::unique_ptr<querion::Db> db;
        ASSERT_EQ(querion::openDatabase(loc, vault->m_databaseName, false, db), S_OK);
        ASSERT_EQ(db->exec("INSERT INTO doc_types (id, name, name_key) VALUES (1, 'General', 'general')"), S_OK);
    }
    const long drawing = storeType(vault, QStringLiteral("Drawing"));
    // The names are added out of alphabetical order on purpose: pump, axle, gear go in, and the
    // usage list is expected as axle, gear, pump.
    addDocuments(vault, drawing, {QStringLiteral("pump.dwg"), QStringLiteral("axle.dwg"), QStringLiteral("gear.dwg")});

    // The node gets the id 0 and only a name, so the next check shows that mlGetID finds the id of
    // the stored row by name.
    Held<DocTypeNode> general(new DocTypeNode(vault, QStringLiteral("General"), 0));
    EXPECT_EQ(general->mlGetID(), kDefaultDocType);
    // The first menu entry is off for this type, yet the delete command is sent below all the
    // same: the command has to refuse by itself and not rely on the menu.
    EXPECT_FALSE(general->moMenuItems().at(0).enabled);
    p.clearRecords();
    // One OK is all that is queued. The refusal comes without a confirmation question before it,
    // which the single recorded message confirms.
    p.pushAnswer(IDOK);
    EXPECT_EQ(general->meOnCommand(nullptr, cmdDelete), AdminNode::cmcNone);
    EXPECT_EQ(messages(p), QStringList {QStringLiteral("The default document type cannot be deleted.")});

    Held<DocTypeNode> used(new DocTypeNode(vault, QStringLiteral("Drawing"), drawing));
    EXPECT_TRUE(used->moMenuItems().at(0).enabled);
    QStringList listed;
    QString message;
    // Answers the confirmation with Yes and copies what the usage dialog shows into `listed` and
    // `message`, to be compared after the delete returns.
    usagetest::answerYesAndReadUsage(p, &listed, &message);
    EXPECT_EQ(used->meDelete(nullptr), AdminNode::cmcNone);
    EXPECT_EQ(listed,
              (QStringList {QStringLiteral("axle.dwg"), QStringLiteral("gear.dwg"), QStringLiteral("pump.dwg")}));
    EXPECT_TRUE(message.startsWith(QStringLiteral("The document type 'Drawing' is currently assigned")));
    // Only the result code matters here: S_OK means the name is still found, so the refused delete
    // left the type in the store.
    long stillThere = 0;
    EXPECT_EQ(docTypesOf(vault)->mhGetID(SpStr(QStringLiteral("Drawing")), stillThere), S_OK);

    Held<DocTypeRootNode> root(new DocTypeRootNode(vault));
    p.clearRecords();
    // The answers are used up in the order they are queued. The blank name brings a message, OK
    // brings the dialog back, "!Hidden" brings the second message, and OK brings the dialog back
    // for "Model". One command thus takes five answers.
    answerDialog(p, QStringLiteral("  "));
    p.pushAnswer(IDOK);
    answerDialog(p, QStringLiteral("!Hidden"));
    p.pushAnswer(IDOK);
    answerDialog(p, QStringLiteral("Model"));
    AdminNode *created = nullptr;
    EXPECT_EQ(root->meOnCommand(nullptr, cmdNewDocType, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->moGetName(AdminNode::ntFullName), QStringLiteral("Model"));
    EXPECT_EQ(created->moGetClassID(), CLSID_DocTypeNode);
    // The command hands the new node over with a reference that the caller has to release. The
    // node is not used after this line.
    created->mlRelease();
    EXPECT_EQ(messages(p),
              (QStringList {QStringLiteral("Enter a name for the category."),
                            QStringLiteral("The name \"!Hidden\" is not a valid name for a category.\nA "
                                           "category name must not begin with \"!\".")}));
    // A fresh node with the id 0 looks "Model" up by name, so an id above that of "Drawing" proves
    // that the type was stored and not merely shown.
    Held<DocTypeNode> model(new DocTypeNode(vault, QStringLiteral("Model"), 0));
    EXPECT_GT(model->mlGetID(), drawing);
    // No document is of this type, so the Yes to the confirmation is the only answer the delete
    // needs.
    p.pushAnswer(IDYES);
    EXPECT_EQ(model->meDelete(nullptr), AdminNode::cmcDeleted);
}

// A type that a document is of, deleted while the check for its documents
// fails (`fail`, `mend` once the delete returned): the delete is refused
// with the failure's text (`said`) and the type stays; once the check
// answers, the delete lists the document and keeps the type.
void failedCheckKeepsTheType(alertpane::Prompter &p, VaultInfo *vault, const QString &type,
                             const std::function<void()> &fail, const std::function<void()> &mend, const QString &said)
{
    // The type, its document and the node are all set up before `fail` runs, so that the failure
    // hits the delete and not the preparation.
    const long id = storeType(vault, type);
    addDocuments(vault, id, {QStringLiteral("frame.dwg")});
    Held<DocTypeNode> node(new DocTypeNode(vault, type, id));
    fail();
    p.clearRecords();
    // Yes goes to the confirmation and OK to the failure message. Both texts are compared in this
    // order below.
    p.pushAnswer(IDYES);
    p.pushAnswer(IDOK);
    EXPECT_EQ(node->meDelete(nullptr), AdminNode::cmcNone);
    // The vault is mended before anything else is read from it; otherwise the lookup below could
    // fail for the same reason as the delete.
    mend();
    EXPECT_EQ(
        messages(p),
        (QStringList {QStringLiteral("Are you sure you want to delete the document type '%1'?").arg(type), said}));
    long stillThere = 0;
    EXPECT_EQ(docTypesOf(vault)->mhGetID(SpStr(type), stillThere), S_OK);
    EXPECT_EQ(stillThere, id);

    // The same node is deleted again, which shows that the refused attempt left it usable. This
    // time the check answers and finds the one document.
    QStringList listed;
    usagetest::answerYesAndReadUsage(p, &listed);
    EXPECT_EQ(node->meDelete(nullptr), AdminNode::cmcNone);
    EXPECT_EQ(listed, QStringList {QStringLiteral("frame.dwg")});
}

using hs::test::astral;

// The name (128) and the description (256) count characters: a text of
// characters outside the Basic Multilingual Plane at the limit is taken
// whole, a paste of one more is cut to the limit, and New Document Type
// stores both whole, as the vault reads them back; on either backend.
void limitsInCharacters(alertpane::Prompter &p, VaultInfo *vault)
{
    // One line edit under test: its control id, its limit in characters, and the text it showed
    // after each of the two inserts.
    struct Box
    {
        int id;
        int limit;
        QString shownAtLimit, shownOver;
    };
    QList<Box> boxes {{DocTypeDlg::idcName, 128, {}, {}}, {DocTypeDlg::idcDescription, 256, {}, {}}};
    Held<DocTypeRootNode> root(new DocTypeRootNode(vault));
    p.clearRecords();
    // Capturing by reference works here because the dialog opens and closes inside the meOnCommand
    // call below, while `boxes` is still alive.
    p.pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        for (Box &b : boxes) {
            auto *box = findControlAs<QLineEdit>(&dlg, b.id);
            ASSERT_TRUE(box) << b.id;
            // Selecting everything first makes the insert replace the old text, as a paste would.
            // Each of these characters takes two QChars, so 128 of them have a QString size of
            // 256. A limit counted in QChars would cut the name to 64 characters.
            box->selectAll();
            box->insert(astral(b.limit));
            b.shownAtLimit = box->text();
            box->selectAll();
            // This second insert is what the dialog is accepted with. 129 characters go into the
            // name box and 128 must remain, so the stored text is the cut one.
            box->insert(astral(b.limit + 1));
            b.shownOver = box->text();
        }
    });
    AdminNode *created = nullptr;
    EXPECT_EQ(root->meOnCommand(nullptr, cmdNewDocType, &created), AdminNode::cmcSelect);
    // The result check above is an EXPECT, so the test also gets here when no node was made; hence
    // the null check.
    if (created)
        created->mlRelease();
    EXPECT_TRUE(messages(p).isEmpty()) << messages(p).join(u'|').toStdString();
    // The texts are compared after the dialog has closed. Both inserts must show the same text,
    // exactly as long as the limit.
    for (const Box &b : boxes) {
        EXPECT_EQ(b.shownAtLimit, astral(b.limit)) << b.id;
        EXPECT_EQ(b.shownOver, astral(b.limit)) << b.id;
    }
    long id = 0;
    // Looking the type up by its full name already fails if the store cut or changed the name. The
    // read below then compares name and description themselves.
    ASSERT_EQ(docTypesOf(vault)->mhGetID(SpStr(astral(128)), id), S_OK);
    SpDocType::DocType read;
    ASSERT_EQ(docTypesOf(vault)->mhGetDocType(id, read), S_OK);
    EXPECT_EQ(read.moName.moGetText(), astral(128));
    EXPECT_EQ(read.moDescription.moGetText(), astral(256));
}

// Runs the suite-level set-up again before every test, followed by the per-test one, so a test
// does not build on the suite state that an earlier test left behind.
class MolderyVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
};

} // namespace

TEST_F(MolderyVault, DefaultTypeStaysTypeInUseListsItsDocumentsAndBadNamesKeepTheDialog)
{
    // The scripted prompter has to exist before the login, which takes it as an argument, and it
    // stays in place until the test ends.
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    defaultInUseAndNew(*prompter, vault);
}

TEST_F(MolderyVault, InUseWithoutDocumentsIsDeletedOnTheOneRetry)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // One run of meDelete: the result of each delete call in turn, the expected command result,
    // the number of delete calls, and the number of messages beyond the confirmation.
    struct Case
    {
        const char *name;
        std::vector<HRESULT> answers;
        AdminNode::ContextMenuCmd result;
        int deletes, errors;
    };
    // In the third case the first call says in use, the usage list is empty, the retry says in use
    // again, and the delete gives up: two calls, one error. A failure other than in use is not
    // retried, so the last case stops after one call.
    const Case cases[] = {
        {"deleted at once", {S_OK}, AdminNode::cmcDeleted, 1, 0},
        {"in use, then deleted", {E_VONK_DOCTYPE_IN_USE, S_OK}, AdminNode::cmcDeleted, 2, 0},
        {"in use twice", {E_VONK_DOCTYPE_IN_USE, E_VONK_DOCTYPE_IN_USE}, AdminNode::cmcNone, 2, 1},
        {"other failure", {E_VONK_DATABASE_ACCESS}, AdminNode::cmcNone, 1, 1},
    };
    for (const Case &c : cases) {
        // Both store calls of the node are replaced below, so the type with the id 9 does not have
        // to exist in the vault.
        Held<DocTypeNode> node(new DocTypeNode(vault, QStringLiteral("Sketch"), 9));
        int deletes = 0;
        node->deleteCall = [&](long, long) {
            // The index stops at the last answer. With two answers the calls read 0, 1, 1 and so
            // on, so one retry too many shows up as a wrong count and not as an exception from
            // `at`.
            return c.answers.at(size_t(std::min<int>(deletes++, int(c.answers.size()) - 1)));
        };
        // Succeeds and leaves the list empty: the type is reported in use, yet no document can be
        // named.
        node->usageCall = [](long, long, Lst<SpStr> &) { return S_OK; };
        prompter->clearRecords();
        prompter->pushAnswer(IDYES);
        if (c.errors)
            prompter->pushAnswer(IDOK);
        EXPECT_EQ(node->meDelete(nullptr), c.result) << c.name;
        EXPECT_EQ(deletes, c.deletes) << c.name;
        // The 1 is the confirmation question, which each case asks once, even when the delete is
        // retried.
        EXPECT_EQ(messages(*prompter).size(), 1 + c.errors) << c.name;
    }
}

TEST_F(MolderyVault, ADeleteWhoseUsageCheckFailsIsRefused)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // With the documents table away, the check for the type's documents cannot run. The second
    // lambda puts the table back so that the later delete can list the document.
    failedCheckKeepsTheType(
        *prompter, vault, QStringLiteral("Sheet"), [vault] { takeTableAway(vault, "documents", true); },
        [vault] { takeTableAway(vault, "documents", false); },
        QStringLiteral("Could not access the item in the database."));
}

TEST_F(MolderyVault, ConditionsRoundTripThroughTheBuilder)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // Every field gets a value of its own, so a field that is lost or swapped on the way through
    // the store or the builder makes the comparison fail.
    TransCond kept;
    kept.ml1 = 5;
    kept.ml2 = -1;
    kept.ml3 = 300;
    kept.mlKind = 2;
    kept.mo1 = QStringLiteral("Material");
    kept.mo2 = QStringLiteral("Steel");
    kept.mo3 = QStringLiteral("Default");
    kept.ml8 = 999;
    kept.ml9 = 17;
    const long id = storeType(vault, QStringLiteral("Casting"), {kept});
    Held<DocTypeNode> node(new DocTypeNode(vault, QStringLiteral("Casting"), id));

    // OK without an edit stores the conditions as they were.
    prompter->pushModalAnswer(QDialog::Accepted);
    // The result is the one for a stored dialog even though nothing was edited: OK always goes
    // through the save.
    EXPECT_EQ(node->meProperties(nullptr), AdminNode::cmcRenamedOpened);
    Lst<TransCond *> read;
    ASSERT_EQ(docTypesOf(vault)->mhGetConditions(id, read), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(*read.GetHead(), kept);
    // The list holds plain pointers that the reader has to delete.
    for (TransCond *c : read)
        delete c;
    // The list is filled again further down, so the pointers just deleted must be taken out first.
    read.RemoveAll();

    // A renamed type with a condition on a variable added in the builder.
    // OK while the new row names no variable is refused with the row's
    // number, and the dialog comes back with the edits; the row then gets
    // its variable and the type is stored.
    prompter->clearRecords();
    answerDialog(*prompter, QStringLiteral("Castings"), [](QDialog &dlg) {
        // The stored condition is row 0, so the added one is row 1 and the grid counts two rows.
        findControlAs<QPushButton>(&dlg, Clausewright::idcAdd)->click();
        auto *grid = findControlAs<QTableWidget>(&dlg, Clausewright::idcGrid);
        ASSERT_EQ(grid->rowCount(), 2);
        auto *kind = qobject_cast<QComboBox *>(grid->cellWidget(1, clausewright::colKind));
        ASSERT_TRUE(kind);
        // The kind is picked by its data value, so the test does not depend on the order of the
        // entries.
        kind->setCurrentIndex(kind->findData(clausewright::TransCondModel::kKindVariable));
        grid->item(1, clausewright::colValue)->setText(QStringLiteral("*.cast"));
    });
    prompter->pushAnswer(IDOK);
    QString nameAgain;
    bool valueKept = false;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        // This answer sets no name. It reads what the reopened dialog shows, to prove that the
        // refused edits were kept.
        nameAgain = findControlAs<QLineEdit>(&dlg, DocTypeDlg::idcName)->text();
        auto *grid = findControlAs<QTableWidget>(&dlg, Clausewright::idcGrid);
        ASSERT_EQ(grid->rowCount(), 2);
        valueKept = grid->item(1, clausewright::colValue)->text() == QStringLiteral("*.cast");
        // The refused row is the current one. Grid rows count from 0 and the message counts from
        // 1, so row 1 here is "row 2" in the text.
        EXPECT_EQ(grid->currentRow(), 1);
        auto *variable = qobject_cast<QComboBox *>(grid->cellWidget(1, clausewright::colName));
        ASSERT_TRUE(variable);
        variable->setCurrentText(QStringLiteral("Material"));
    });
    EXPECT_EQ(node->meProperties(nullptr), AdminNode::cmcRenamedOpened);
    EXPECT_EQ(
        messages(*prompter),
        QStringList {QStringLiteral("Condition row 2 names no variable. Choose a variable for it or remove the row.")});
    EXPECT_EQ(nameAgain, QStringLiteral("Castings"));
    EXPECT_TRUE(valueKept);
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Castings"));
    ASSERT_EQ(docTypesOf(vault)->mhGetConditions(id, read), S_OK);
    ASSERT_EQ(read.GetCount(), 2);
    // The old condition must still come first and be unchanged; the added one follows it, with the
    // variable in `mo1` and the value in `mo2`.
    EXPECT_EQ(*read.GetHead(), kept);
    EXPECT_EQ(read.GetTail()->mlKind, clausewright::TransCondModel::kKindVariable);
    EXPECT_EQ(read.GetTail()->mo1.moGetText(), QStringLiteral("Material"));
    EXPECT_EQ(read.GetTail()->mo2.moGetText(), QStringLiteral("*.cast"));
    for (TransCond *c : read)
        delete c;

    // Cancel changes nothing; a name of 129 characters cannot be typed.
    prompter->pushModalAnswer(QDialog::Rejected, [](QDialog &dlg) {
        auto *edit = findControlAs<QLineEdit>(&dlg, DocTypeDlg::idcName);
        edit->selectAll();
        // Each x is a single QChar, so size() counts characters here: 129 go in and 128 stay.
        edit->insert(QString(129, QLatin1Char('x')));
        EXPECT_EQ(edit->text().size(), 128);
    });
    EXPECT_EQ(node->meProperties(nullptr), AdminNode::cmcOpened);
}

TEST_F(MolderyVault, NameAndDescriptionCountCharactersAndAPasteIsCutToTheLimit)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    limitsInCharacters(*prompter, vault);
}

TEST(MolderyPostgres, NameAndDescriptionCountCharactersAndAPasteIsCutToTheLimit)
{
    // Without the server's programs the test is skipped and not failed, so the suite can also run
    // on machines that lack PostgreSQL.
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    // The vault is declared after the server and so is destroyed before it, while the server
    // object still exists.
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgTypeNames"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    alertpane::ScriptedScope prompter;
    limitsInCharacters(*prompter, vault.get());
}

TEST(MolderyPostgres, DefaultTypeStaysTypeInUseListsItsDocumentsAndBadNamesKeepTheDialog)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgTypes"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    alertpane::ScriptedScope prompter;
    // The same steps as in the fixture's test, here on a private server, so both backends must
    // give the same messages and the same list order.
    defaultInUseAndNew(*prompter, vault.get());
}

// On PostgreSQL a failing query, and the check's session ended by the
// server while the check waits (as a restart of the server ends it; the
// statements after it go to a new session).
TEST(MolderyPostgres, ADeleteWhoseUsageCheckFailsIsRefused)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgTypeChecks"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    alertpane::ScriptedScope prompter;
    // The lambdas capture this plain pointer; `vault` keeps the object alive until the test ends.
    VaultInfo *v = vault.get();
    failedCheckKeepsTheType(
        *prompter, v, QStringLiteral("Sheet"), [v] { takeTableAway(v, "documents", true); },
        [v] { takeTableAway(v, "documents", false); }, QStringLiteral("Could not access the item in the database."));

    // The second round runs on the same vault, where "Sheet" still exists because its deletes were
    // refused, so it takes another type name. A session that ends is reported as a database that
    // cannot be opened, not as a failed access.
    const FailingQuery ended = sessionEndedWaitingFor(v, QStringLiteral("documents"));
    failedCheckKeepsTheType(
        *prompter, v, QStringLiteral("Plan"), ended.fail, ended.mend,
        QStringLiteral("Could not open database. This could happen if the network connection is broken or if the "
                       "database has been removed."));
}
