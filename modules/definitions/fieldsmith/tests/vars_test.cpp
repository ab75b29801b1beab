// The variables module over the shared vault fixture: new variables saved in
// the editor, renaming, deleting (unused, in use by a card, removed by
// someone else, refused when the check of its values fails), the reserved
// names, refresh events, and the same stores and deletions on a private
// PostgreSQL server.

#include "modules/definitions/fieldsmith/varnodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/fieldpad/fieldpad.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spvariables.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/broadcastdata.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/fakeadminservices.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"
#include "testsupport/vaultdb.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <QDataStream>
#include <QDialog>
#include <QIODevice>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;
using namespace fieldsmith;

namespace {

// Names the variable in the editor and presses OK.
void answerEditor(alertpane::Prompter &p, const QString &name)
{
    // The answer is only queued here; the lambda runs later, when the code under test opens its
    // dialog. The name is captured by value because this function has returned by then.
    p.pushModalAnswer(QDialog::Accepted, [name](QDialog &dlg) {
        auto *edit = findControlAs<QLineEdit>(&dlg, fieldpad::idcName);
        // An ASSERT inside the lambda leaves only the lambda, so a missing name field marks the
        // test as failed but does not end it.
        ASSERT_TRUE(edit);
        edit->setText(name);
    });
}

// Every child arrives with a reference that the caller has to give back, so the name is read first
// and the node released after it.
QStringList childNames(VariableNode &root)
{
    QList<AdminNode *> kids;
    root.mvGetChildren(kids);
    QStringList names;
    for (AdminNode *k : kids) {
        names << k->moGetName(AdminNode::ntTreeText);
        k->mlRelease();
    }
    return names;
}

// Zero stands for a variable that can't be found, so the tests check presence with "greater than
// 0" and absence with "equal to 0". The type is fetched only because the call asks for a place to
// put it.
long idOf(VaultInfo *vault, const QString &name)
{
    long id = 0;
    VariableType type = VariableType_None;
    return SUCCEEDED(variablesOf(vault)->mhGetVariableID(SpStr(name), id, type)) ? id : 0;
}

// New, open and delete through the nodes, the same on either backend.
void newRenameAndKeep(alertpane::Prompter &p, VaultInfo *vault)
{
    // Leaves "Surface Finish" and "Finish 2" in the vault. The PostgreSQL test goes on with both,
    // so a change of these names has to be made there too.
    Held<VariableNode> root(new VariableNode(vault));
    AdminNode *created = nullptr;
    answerEditor(p, QStringLiteral("Finish"));
    EXPECT_EQ(root->meOnCommand(nullptr, cmdNewVariable, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->moGetName(AdminNode::ntFullName), QStringLiteral("Finish"));
    EXPECT_EQ(created->moGetClassID(), CLSID_VarNode);
    // The command hands the new node out with a reference of its own, which is dropped once the
    // name and class have been checked.
    created->mlRelease();
    EXPECT_TRUE(childNames(*root).contains(QStringLiteral("Finish")));

    // A name in use keeps the editor open with the error; the second OK stores.
    created = nullptr;
    // "finish" differs from the stored "Finish" only in case and must still count as taken. The
    // three answers are used up in this order: the editor with the taken name, OK on the error
    // message, then the editor with the free name.
    answerEditor(p, QStringLiteral("finish"));
    p.pushAnswer(IDOK);
    answerEditor(p, QStringLiteral("Finish 2"));
    EXPECT_EQ(root->meOnCommand(nullptr, cmdNewVariable, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->moGetName(AdminNode::ntFullName), QStringLiteral("Finish 2"));
    created->mlRelease();
    // Nothing left in the queue proves that the error message really appeared; without it the IDOK
    // would still be waiting.
    EXPECT_EQ(p.pendingAnswers(), 0);

    // Cancel stores nothing.
    p.pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(root->meOnCommand(nullptr, cmdNewVariable, &created), AdminNode::cmcNone);

    // The node is opened from the stored name and id, as a node for an existing variable, not
    // through the New command.
    Held<VarNode> node(new VarNode(vault, QStringLiteral("Finish"), idOf(vault, QStringLiteral("Finish"))));
    answerEditor(p, QStringLiteral("Surface Finish"));
    // The result tells a real rename from the rest: a new name gives cmcRenamedOpened, while OK
    // with the same name and Cancel both give cmcOpened.
    EXPECT_EQ(node->meOpen(nullptr), AdminNode::cmcRenamedOpened);
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Surface Finish"));
    answerEditor(p, QStringLiteral("Surface Finish"));
    EXPECT_EQ(node->meOpen(nullptr), AdminNode::cmcOpened);
    p.pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(node->meOpen(nullptr), AdminNode::cmcOpened);
    EXPECT_TRUE(childNames(*root).contains(QStringLiteral("Surface Finish")));
    EXPECT_FALSE(childNames(*root).contains(QStringLiteral("Finish")));
}

// Runs SQL on the vault database directly (what other programs stored).
void execOnVault(VaultInfo *vault, const char *sql, const QVariantList &args = {})
{
    // Uses a connection of its own, closed when db goes out of scope. A failed ASSERT leaves only
    // this helper, so the calling test runs on with the failure recorded.
    querion::Location loc;
    ASSERT_TRUE(querion::parseServer(vault->m_databaseServer, loc));
    std::unique_ptr<querion::Db> db;
    ASSERT_EQ(querion::openDatabase(loc, vault->m_databaseName, false, db), S_OK);
    ASSERT_EQ(db->exec(sql, args), S_OK);
}

// A card whose stored layout holds one variable record, as the card editor
// writes it (slot 5: number, type, name).
void addCardNaming(VaultInfo *vault, qint64 cardId, const QString &card, const QString &variable)
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    // The stream version is pinned so that the bytes of the record don't change with the Qt
    // version the test is built against.
    out.setVersion(QDataStream::Qt_6_4);
    // The number is a constant and not an id looked up in the vault; of the three fields only the
    // name is chosen by the caller.
    out << std::int32_t(3) << std::int32_t(1) << variable;
    // Plain SQL bypasses the code that normally fills the row, so the case-folded key has to be
    // supplied by hand next to the name.
    execOnVault(vault, "INSERT INTO cards (id, name, name_key, type) VALUES (?, ?, ?, 0)",
                {cardId, card, card.toCaseFolded()});
    // The record column takes text, hence the Base64 form of the binary record.
    execOnVault(vault, "INSERT INTO card_layout_records (card_id, seq, slot, record) VALUES (?, 0, 5, ?)",
                {cardId, QString::fromLatin1(record.toBase64())});
}

// A variable that files hold values of, deleted while the check of its
// values fails (the table of the values renamed away, and back once the
// delete returned): the delete is refused with the failure's text after the
// question, the variable and its values stay, and no refresh is sent.
void failedCheckKeepsTheVariable(alertpane::Prompter &p, VaultInfo *vault, const FakeAdminServices &services)
{
    VarDefData def;
    def.moName = QStringLiteral("Drawing Number");
    def.mlType = 1;
    // The list holds a bare pointer to the local def and doesn't own it. The store writes the new
    // id back into def.mlID, which the steps below rely on.
    Lst<VarDefData *> one;
    one.AddTail(&def);
    ASSERT_EQ(variablesOf(vault)->mhUpdateVariables(long(vault->m_userId), one, Lst<long>(), nullptr), S_OK);
    ASSERT_EQ(querion::provisionDocumentValues(vault->m_databaseServer, vault->m_databaseName, def.mlID,
                                               {QStringLiteral("DN-1"), QStringLiteral("DN-2")}, 1),
              S_OK);
    // The count is taken beforehand and compared at the end, because the PostgreSQL test calls
    // this after a delete that has already recorded a refresh.
    const qsizetype refreshes = services.refreshes.size();
    Held<VarNode> node(new VarNode(vault, QStringLiteral("Drawing Number"), def.mlID));
    takeTableAway(vault, "document_values", true);
    p.clearRecords();
    // Yes goes to the question and OK to the failure message; both texts are compared below.
    p.pushAnswer(IDYES);
    p.pushAnswer(IDOK);
    // The result is kept until the table is back. The duplicate lookup at the end reads the same
    // table, so it must be restored before the checks.
    const AdminNode::ContextMenuCmd result = node->meDelete(nullptr);
    takeTableAway(vault, "document_values", false);
    EXPECT_EQ(result, AdminNode::cmcNone);
    EXPECT_EQ(messages(p),
              (QStringList {QStringLiteral("Are you sure you want to delete the variable 'Drawing Number'?"),
                            QStringLiteral("Could not access the item in the database.")}));
    EXPECT_EQ(p.pendingAnswers(), 0);
    EXPECT_EQ(idOf(vault, QStringLiteral("Drawing Number")), def.mlID);
    EXPECT_EQ(services.refreshes.size(), refreshes);
    // The stored value is "DN-1"; the lookup with "dn-1" finds it whatever the case, which shows
    // that the values outlived the refused delete.
    SpStr value(QStringLiteral("dn-1"));
    SpStr found;
    EditVarContextImp context(vault);
    EXPECT_EQ(context.mhGetDuplicateValues(def.mlID, value, found, 0), S_OK);
    EXPECT_FALSE(found.IsEmpty());
}

// Adds recorded admin services to the shared tree fixture. The services are a member, so their
// address stays valid for the whole test, and each test starts with an empty list of refreshes.
class FieldsmithVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        // The suite-level set-up is called explicitly before each test, ahead of the per-test
        // set-up, and not left to the single call GoogleTest makes for a suite.
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        hs::setAdminServices(&services);
    }

    // The variables of the tests: "Part Number" with values of three files,
    // "Material" on a card's layout, and "Revision" unused.
    void seedVariables(VaultInfo *vault)
    {
        SpUpdateVariableDefinition *vars = variablesOf(vault);
        // Each variable is stored by a call of its own. The list points at a def that lives for
        // one pass of the loop, so nothing may keep that pointer after the call.
        for (const char *name : {"Part Number", "Material", "Revision"}) {
            VarDefData def;
            def.moName = QString::fromLatin1(name);
            def.mlType = 1;
            Lst<VarDefData *> one;
            one.AddTail(&def);
            ASSERT_EQ(vars->mhUpdateVariables(long(vault->m_userId), one, Lst<long>(), nullptr), S_OK);
        }
        // The id is looked up by name because the def that received it went out of scope with the
        // loop.
        ASSERT_EQ(querion::provisionDocumentValues(
                      vault->m_databaseServer, vault->m_databaseName, idOf(vault, QStringLiteral("Part Number")),
                      {QStringLiteral("GB-100"), QStringLiteral("GB-101"), QStringLiteral("PU-200")}, 1),
                  S_OK);
        // The card says "material" while the variable is "Material". The delete test expects the
        // use to be found, so the match between card and variable must ignore case.
        addCardNaming(vault, 500, QStringLiteral("Part Card"), QStringLiteral("material"));
    }
    void TearDown() override
    {
        // The global pointer refers to a member of this fixture, so it is cleared before the
        // fixture is destroyed.
        hs::setAdminServices(nullptr);
        TreeWorld::TearDown();
    }
    FakeAdminServices services;
};

} // namespace

TEST_F(FieldsmithVault, NewVariableSelectsItAndRenamingAnswersFourteen)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    seedVariables(vault);
    // Drops whatever the log-in and the seeding recorded, so that the test looks at its own
    // messages only.
    prompter->clearRecords();
    newRenameAndKeep(*prompter, vault);
}

TEST_F(FieldsmithVault, DeleteRefreshesOnceAndKeepsWhatACardUses)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    seedVariables(vault);
    prompter->clearRecords();

    // Unused: gone, one refresh of the deleted variable, only the question.
    const long revision = idOf(vault, QStringLiteral("Revision"));
    // idOf answers 0 on failure, and a node built with that id would make the checks below
    // meaningless.
    ASSERT_GT(revision, 0);
    Held<VarNode> unused(new VarNode(vault, QStringLiteral("Revision"), revision));
    // No must leave the variable in place; the same node is then asked again with Yes, so a
    // refused delete must not spoil it for a second try.
    prompter->pushAnswer(IDNO);
    EXPECT_EQ(unused->meDelete(nullptr), AdminNode::cmcNone);
    EXPECT_GT(idOf(vault, QStringLiteral("Revision")), 0);
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(unused->meDelete(nullptr), AdminNode::cmcDeleted);
    EXPECT_EQ(idOf(vault, QStringLiteral("Revision")), 0);
    ASSERT_EQ(services.refreshes.size(), 1);
    EXPECT_EQ(services.refreshes[0].vault, vault);
    // Kind 2 with code 2 is the pair on which a node with the same id answers cmcDeleted, as the
    // test of refresh events checks further down.
    EXPECT_EQ(services.refreshes[0].kind, 2);
    EXPECT_EQ(services.refreshes[0].code, 2);
    EXPECT_EQ(services.refreshes[0].objectId, std::uint32_t(revision));
    EXPECT_EQ(messages(*prompter).size(), 2); // the two questions

    // A card uses "Material": kept, no refresh, the where-used list titled
    // "Remove - Material" names the card.
    prompter->clearRecords();
    Held<VarNode> used(new VarNode(vault, QStringLiteral("Material"), idOf(vault, QStringLiteral("Material"))));
    // The order matters: Yes answers the question first, and the modal answer below is then used
    // by the where-used list.
    prompter->pushAnswer(IDYES);
    QString title;
    QString firstRow;
    // Title and row are copied out while the dialog exists. The locals are captured by reference,
    // which works because meDelete runs the lambda before it returns.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        title = dlg.windowTitle();
        if (auto *list = findControlAs<QTreeWidget>(&dlg, 8000); list && list->topLevelItemCount() > 0)
            firstRow = list->topLevelItem(0)->text(0);
    });
    EXPECT_EQ(used->meDelete(nullptr), AdminNode::cmcNone);
    EXPECT_GT(idOf(vault, QStringLiteral("Material")), 0);
    // The count is still 1 from deleting "Revision"; the refused delete added nothing.
    EXPECT_EQ(services.refreshes.size(), 1);
    EXPECT_EQ(title, QStringLiteral("Remove - Material"));
    // Only the end is compared, since a card's row can start with the local view root.
    EXPECT_TRUE(firstRow.endsWith(QStringLiteral("Part Card"))) << firstRow.toStdString();

    // Removed meanwhile by another administrator: 2 without a message.
    Lst<VarDefData *> one;
    VarDefData temp;
    temp.moName = QStringLiteral("Temp");
    temp.mlType = 1;
    one.AddTail(&temp);
    ASSERT_EQ(variablesOf(vault)->mhUpdateVariables(long(vault->m_userId), one, Lst<long>(), nullptr), S_OK);
    Held<VarNode> gone(new VarNode(vault, QStringLiteral("Temp"), temp.mlID));
    Lst<long> ids;
    // The deletion goes straight to the data layer and not through a node, so "gone" is not told
    // and still holds the old name and id.
    ids.AddTail(temp.mlID);
    Lst<VarDefData *> none;
    ASSERT_EQ(variablesOf(vault)->mhUpdateVariables(long(vault->m_userId), none, ids, nullptr), S_OK);
    prompter->clearRecords();
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(gone->meDelete(nullptr), AdminNode::cmcDeleted);
    // The single message is the question. The count of refreshes stays at 1 too, so a variable
    // that was already gone isn't announced again.
    EXPECT_EQ(messages(*prompter).size(), 1);
    EXPECT_EQ(services.refreshes.size(), 1);

    // Open on a variable that is gone says so and answers 2.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(gone->meOpen(nullptr), AdminNode::cmcDeleted);
    // The name in the text can only come from the node, as the vault no longer has the variable.
    EXPECT_EQ(messages(*prompter), QStringList {QStringLiteral("The variable 'Temp' has been removed.")});
}

TEST_F(FieldsmithVault, ADeleteWhoseUsageCheckFailsIsRefused)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    failedCheckKeepsTheVariable(*prompter, vault, services);
}

TEST_F(FieldsmithVault, ReservedNamesHaveNoDeleteAndRefreshEventsFollowTheId)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    seedVariables(vault);
    struct Case
    {
        const char *name;
        bool deletable;
    };
    // The reserved names appear in mixed, upper and lower case, and none of them may be deletable.
    // "_Tarn_LWR_Mode" lacks the closing underscore and is an ordinary name, so the comparison
    // must cover the whole name and not just a prefix.
    const Case cases[] = {{"_Tarn_Last_Saved_With_", false}, {"_TARN_DETAILING_MODE_", false},
                          {"_tarn_last_open_time_", false},  {"_Tarn_LWR_Mode_", false},
                          {"_Tarn_LWR_Mode", true},          {"Material", true}};
    for (const Case &c : cases) {
        VarNode node(vault, QString::fromLatin1(c.name), 7);
        bool hasDelete = false;
        for (const VarNode::MenuItem &item : node.moMenuItems())
            hasDelete |= item.command == cmdDelete;
        EXPECT_EQ(hasDelete, c.deletable) << c.name;
        // A reserved name is sent the delete command itself, which must do nothing even though the
        // menu doesn't offer it. The deletable names are sent 0 instead, so that no delete starts
        // here.
        EXPECT_EQ(node.meOnCommand(nullptr, c.deletable ? 0 : cmdDelete), AdminNode::cmcNone) << c.name;
    }

    const long material = idOf(vault, QStringLiteral("Material"));
    // The id is the real one but the name is out of date on purpose; a refresh has to bring in the
    // current name.
    Held<VarNode> node(new VarNode(vault, QStringLiteral("Old name"), material));
    // A node without a vault and with id 0. The event sent to it below also carries id 0, so an
    // equal id alone must not make it react.
    Held<VarNode> fromFile(new VarNode(nullptr, QStringLiteral("Material"), 0));
    Held<VariableNode> root(new VariableNode(vault));
    auto event = [](int kind, int code, long id) {
        BroadcastData d;
        d.kind = kind;
        d.code = code;
        d.objectId = std::uint32_t(id);
        return d;
    };
    EXPECT_EQ(fromFile->meOnBroadcast(event(1, 2, 0)), AdminNode::cmcNone);
    // Code 3 with the right id, and then code 2 with the neighbouring id, must both be ignored;
    // kind, code and id have to fit together.
    EXPECT_EQ(node->meOnBroadcast(event(1, 3, material)), AdminNode::cmcNone);
    EXPECT_EQ(node->meOnBroadcast(event(1, 2, material + 1)), AdminNode::cmcNone);
    // The event carries no name, so the node has to read "Material" from the vault by its id
    // before it can answer cmcRenamed.
    EXPECT_EQ(node->meOnBroadcast(event(1, 2, material)), AdminNode::cmcRenamed);
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Material"));
    // The key is built from the id and not from the name, so it stays the same through a rename.
    EXPECT_EQ(node->moGetName(AdminNode::ntKey), QString::number(material));
    EXPECT_EQ(node->meOnBroadcast(event(2, 2, material)), AdminNode::cmcDeleted);
    // The root reacts to kind 3 by asking for a refresh, but leaves the deletion of a single
    // variable to the node of that variable.
    EXPECT_EQ(root->meOnBroadcast(event(3, 2, 0)), AdminNode::cmcRefreshParent);
    EXPECT_EQ(root->meOnBroadcast(event(2, 2, material)), AdminNode::cmcNone);
    EXPECT_EQ(root->meGetSysPerm(), SysRightBit(0x4000));
}

TEST_F(FieldsmithVault, EditorListsAndHistoryComeFromTheVault)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    seedVariables(vault);
    SpUpdateVariableDefinition *vars = variablesOf(vault);
    VarDefData def;
    def.moName = QStringLiteral("Title");
    def.mlType = 1;
    // Two mappings with the same block name and the same extensions but different attribute names,
    // so the lists below show what is merged and what is kept apart.
    for (const char *attr : {"TITLE", "Title2"}) {
        auto *a = new AttribDefData;
        a->moName = QStringLiteral("Block");
        a->moSecondName = QString::fromLatin1(attr);
        a->moExtensions.AddTail(SpStr(QStringLiteral("dwg")));
        a->moExtensions.AddTail(SpStr(QStringLiteral("dxf")));
        def.moAttributes.AddTail(a);
    }
    Lst<VarDefData *> one;
    one.AddTail(&def);
    ASSERT_EQ(vars->mhUpdateVariables(long(vault->m_userId), one, Lst<long>(), nullptr), S_OK);

    EditVarContextImp context(vault);
    context.mvLoadComboLists(nullptr);
    // Attribute names come one to a line. The extensions are joined by commas and listed once,
    // although both mappings carry dwg and dxf.
    EXPECT_EQ(context.m_first.moGetText(), QStringLiteral("TITLE\nTitle2"));
    EXPECT_EQ(context.m_second.moGetText(), QStringLiteral("dwg, dxf"));
    SpStr value(QStringLiteral("gb-100"));
    SpStr found;
    EXPECT_EQ(context.mhGetDuplicateValues(idOf(vault, QStringLiteral("Part Number")), value, found, 0), S_OK);
    // No line break means a single hit: of the three seeded values only "GB-100" equals "gb-100"
    // without regard to case.
    EXPECT_EQ(found.moGetText().count(QLatin1Char('\n')), 0);
    EXPECT_FALSE(found.IsEmpty());
    EditVarContextImp noVault(nullptr);
    // Without a vault the duplicate check answers that it isn't available, while saving still
    // succeeds.
    EXPECT_EQ(noVault.mhGetDuplicateValues(1, value, found, 0), E_NOTIMPL);
    EXPECT_EQ(noVault.mhSaveVariable(&def), S_OK);

    ChroniclexItem *items = nullptr;
    long count = 0;
    ASSERT_EQ(vars->mhGetVariableHistory(items, count), S_OK);
    // Guards the index count - 1 below. The newest entry is the last one, and kind 1 is the
    // creation of "Title".
    ASSERT_GT(count, 0);
    EXPECT_EQ(QString::fromUtf16(items[count - 1].mzName), QStringLiteral("Title"));
    EXPECT_EQ(items[count - 1].mlKind, 1);
    // The array belongs to the caller and is one block from the COM allocator, so it is freed with
    // CoTaskMemFree and not with delete.
    CoTaskMemFree(items);
}

// The stores and deletions on PostgreSQL (the vault context holds only the
// two data-access managers), also a delete whose check of the variable's
// values fails (here the server also refuses the rest of a transaction
// after a failed statement).
TEST(FieldsmithPostgres, NewRenameAndDeleteKeepWhatACardUses)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    // The vault is held in a RefPtr here, while the helpers take the plain pointer; it has to stay
    // alive until the last of them returns.
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgVars"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    FakeAdminServices services;
    hs::setAdminServices(&services);
    alertpane::ScriptedScope prompter;
    newRenameAndKeep(*prompter, vault.get());

    // A card's default value names "Surface Finish": the delete keeps it.
    const long used = idOf(vault.get(), QStringLiteral("Surface Finish"));
    ASSERT_GT(used, 0);
    {
        // The block ends the direct connection before the delete below starts.
        querion::Location loc;
        ASSERT_TRUE(querion::parseServer(vault->m_databaseServer, loc));
        std::unique_ptr<querion::Db> db;
        // The vault was made as "PgVars", but the database is opened under its lower-case name.
        ASSERT_EQ(querion::openDatabase(loc, QStringLiteral("pgvars"), false, db), S_OK);
        ASSERT_EQ(
            db->exec("INSERT INTO cards (id, name, name_key, type) VALUES (900, 'Drawing Card', 'drawing card', 0)"),
            S_OK);
        // This use is recorded by the variable's id, unlike the card layout in the vault tests,
        // which names the variable in its record.
        ASSERT_EQ(db->exec("INSERT INTO card_default_values (card_id, seq, variable_id, value) VALUES (900, 0, ?, '')",
                           {qint64(used)}),
                  S_OK);
    }
    prompter->clearRecords();
    Held<VarNode> node(new VarNode(vault.get(), QStringLiteral("Surface Finish"), used));
    prompter->pushAnswer(IDYES);
    QString row;
    prompter->pushModalAnswer(QDialog::Accepted, [&row](QDialog &dlg) {
        if (auto *list = findControlAs<QTreeWidget>(&dlg, 8000); list && list->topLevelItemCount() > 0)
            row = list->topLevelItem(0)->text(0);
    });
    EXPECT_EQ(node->meDelete(nullptr), AdminNode::cmcNone);
    EXPECT_TRUE(row.endsWith(QStringLiteral("Drawing Card"))) << row.toStdString();
    // The services were installed before newRenameAndKeep, so an empty list also shows that
    // creating and renaming recorded no refresh.
    EXPECT_TRUE(services.refreshes.isEmpty());

    const long other = idOf(vault.get(), QStringLiteral("Finish 2"));
    Held<VarNode> free(new VarNode(vault.get(), QStringLiteral("Finish 2"), other));
    prompter->pushAnswer(IDYES);
    EXPECT_EQ(free->meDelete(nullptr), AdminNode::cmcDeleted);
    ASSERT_EQ(services.refreshes.size(), 1);
    EXPECT_EQ(services.refreshes[0].objectId, std::uint32_t(other));

    ChroniclexItem *items = nullptr;
    long count = 0;
    ASSERT_EQ(variablesOf(vault.get())->mhGetVariableHistory(items, count), S_OK);
    ASSERT_GE(count, 4); // two created, one changed, one deleted
    // Kind 3 is a deletion; as the newest entry comes last, it is that of "Finish 2".
    EXPECT_EQ(items[count - 1].mlKind, 3);
    CoTaskMemFree(items);

    failedCheckKeepsTheVariable(*prompter, vault.get(), services);
    // The services are a local of this test, so the global pointer is cleared before they go out
    // of scope.
    hs::setAdminServices(nullptr);
}
