// The card-lists module over the shared vault fixture: new lists and the
// name-clash retries, deletion refused while cards use a list, node
// identity, and the history of all lists; the stores and deletions also on a
// private PostgreSQL server.

#include "modules/definitions/picklore/listnodes.h"

#include "modules/definitions/picklore/cardlistdlg.h"
#include "outside/wordhall/controlid.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/chroniclex/chroniclex.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sprecords.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QLineEdit>
#include <QPointer>

#include <gtest/gtest.h>

#include <vector>

using namespace treetest;
using namespace picklore;

namespace {

// Each child arrives with a reference that has to be given back here, so the name is read before
// mlRelease.
QStringList childNames(AdminNode &node)
{
    QList<AdminNode *> kids;
    node.mvGetChildren(kids);
    QStringList names;
    for (AdminNode *k : kids) {
        names << k->moGetName(AdminNode::ntTreeText);
        k->mlRelease();
    }
    return names;
}

// A card whose stored layout holds one control taking its values from the
// list, as the card editor writes it (slot 10).
void addCardUsing(querion::Db &db, qint64 cardId, const QString &card, long listId)
{
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    // The stream version fixes how strings and numbers are encoded, so the record's bytes do not
    // change with the Qt version the test is built against.
    out.setVersion(QDataStream::Qt_6_4);
    // Declaring v as std::int32_t makes each of the ten values take exactly four bytes; the record
    // has no field names, so width and order are all that a reader has to go by.
    for (std::int32_t v : {2, 10, 10, 100, 20, 5, 0, -1, 0, 0})
        out << v;
    // The casts set the width of each value as well. Without the one on listId a long would be
    // streamed, and its size differs between platforms. An empty QString() still takes up its
    // length field, so no place in the sequence is skipped.
    out << QString() << std::int32_t(0) << std::int32_t(0) << std::int32_t(0) << std::int32_t(3) << QString()
        << QString() << std::uint32_t(0) << std::int32_t(listId) << std::int32_t(0) << QString() << QString()
        << QString();
    // A failed ASSERT leaves only this helper and not the calling test, which goes on with the
    // failure recorded. The key column takes the case-folded name, so 'Pump Card' is stored with
    // the key 'pump card'.
    ASSERT_EQ(db.exec("INSERT INTO cards (id, name, name_key, type) VALUES (?, ?, ?, 0)",
                      {cardId, card, card.toCaseFolded()}),
              S_OK);
    // The record is binary, so it goes into the text column as Base64. The card row is written
    // first, so that this row refers to a card that is already there.
    ASSERT_EQ(db.exec("INSERT INTO card_layout_records (card_id, seq, slot, record) VALUES (?, 0, 10, ?)",
                      {cardId, QString::fromLatin1(record.toBase64())}),
              S_OK);
}

// Opens a connection of the test's own to the vault's database, for planting rows with plain SQL.
// A server text that cannot be parsed leaves the pointer null and the result of opening is not
// passed on, so the caller has to check the pointer before using it.
std::unique_ptr<querion::Db> openVaultDb(VaultInfo *vault)
{
    querion::Location loc;
    std::unique_ptr<querion::Db> db;
    if (querion::parseServer(vault->m_databaseServer, loc))
        querion::openDatabase(loc, vault->m_databaseName, false, db);
    return db;
}

// New lists, a refused and an accepted delete, the same on either backend.
void newTwiceAndDelete(alertpane::Prompter &p, VaultInfo *vault)
{
    Held<CardListRootNode> root(new CardListRootNode(vault));
    QList<AdminNode *> branch;
    root->mvGetChildren(branch);
    ASSERT_EQ(branch.size(), 2); // "Card Lists", then the quick-search variable lists
    // Held takes a reference of its own, so the two that came with the children can be given back
    // at once while the tree node stays alive.
    Held<CardListTreeNode> tree(static_cast<CardListTreeNode *>(branch[0]));
    branch[0]->mlRelease();
    branch[1]->mlRelease();
    EXPECT_EQ(tree->moGetName(AdminNode::ntTreeText), QStringLiteral("Card Lists"));
    EXPECT_TRUE(childNames(*tree.operator->()).isEmpty());

    // Messages recorded during the login are dropped, so that the check for no messages after the
    // loop speaks of the two new lists alone.
    p.clearRecords();
    QStringList made;
    // The first round finds the name 'New' free. The second clashes with it and has to settle on
    // 'New (2)' without telling the user.
    for (int i = 0; i < 2; ++i) {
        AdminNode *created = nullptr;
        EXPECT_EQ(tree->meOnCommand(nullptr, cmdNewList, &created), AdminNode::cmcReload);
        ASSERT_TRUE(created);
        EXPECT_EQ(created->moGetClassID(), CLSID_CardListNode);
        made << created->moGetName(AdminNode::ntTreeText);
        created->mlRelease();
    }
    EXPECT_EQ(made, (QStringList {QStringLiteral("New"), QStringLiteral("New (2)")}));
    EXPECT_TRUE(messages(p).isEmpty());
    // The children are asked for again instead of reusing the created nodes, which shows that both
    // lists are found under the tree in the order they were made.
    EXPECT_EQ(childNames(*tree.operator->()), made);

    QList<AdminNode *> lists;
    tree->mvGetChildren(lists);
    ASSERT_EQ(lists.size(), 2);
    // The names checked above make this the list 'New' and the next one 'New (2)'. Both pointers
    // borrow the references held in lists, which are given back only at the end.
    auto *first = static_cast<CardListNode *>(lists[0]);
    auto *second = static_cast<CardListNode *>(lists[1]);
    {
        // The block closes this extra connection before the deletion runs, so the command does not
        // meet a second open connection to the same database.
        std::unique_ptr<querion::Db> db = openVaultDb(vault);
        ASSERT_TRUE(db);
        // The three cards go in as Pump, Gear, Axle with rising ids, while the message below names
        // Axle, Gear, Pump. This way the test tells sorting by name from sorting by id or by
        // insertion.
        addCardUsing(*db, 701, QStringLiteral("Pump Card"), first->moGetList().mlID);
        addCardUsing(*db, 702, QStringLiteral("Gear Card"), first->moGetList().mlID);
        addCardUsing(*db, 703, QStringLiteral("Axle Card"), first->moGetList().mlID);
    }
    p.clearRecords();
    // Answers are used in the order they are pushed: Yes for the delete question, then OK for the
    // refusal that follows it. Both must be queued before the command, which asks while it runs.
    p.pushAnswer(IDYES);
    p.pushAnswer(IDOK);
    EXPECT_EQ(first->meOnCommand(nullptr, cmdDelete), AdminNode::cmcNone);
    // Index 0 is the delete question and index 1 the refusal. With value() a missing message
    // compares as an empty string and fails the check instead of reading past the end.
    EXPECT_EQ(messages(p).value(1),
              QStringLiteral("The list 'New' cannot be deleted because it is used by this "
                             "card(s):\n\n   Axle Card\n   Gear Card\n   Pump Card\n"));
    // No card uses the second list, so here only the answer decides: No keeps it, and Yes on the
    // next try deletes it.
    p.pushAnswer(IDNO);
    EXPECT_EQ(second->meOnCommand(nullptr, cmdDelete), AdminNode::cmcNone);
    p.pushAnswer(IDYES);
    EXPECT_EQ(second->meOnCommand(nullptr, cmdDelete), AdminNode::cmcDeleted);
    EXPECT_EQ(childNames(*tree.operator->()), QStringList {QStringLiteral("New")});
    for (AdminNode *n : lists)
        n->mlRelease();
}

// The suite's set-up is run again before each test, because the tests count on a vault without
// lists: the first new list has to be called 'New', which a leftover from another test would turn
// into 'New (2)'.
class PickloreVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
    void TearDown() override
    {
        // The history hook is shared by the whole program, and the history test installs a lambda
        // that refers to its local variables. Clearing it here, also after a failed assertion,
        // keeps a later test from calling into variables that no longer exist.
        setHistoryShower({});
        TreeWorld::TearDown();
    }
};

} // namespace

// Runs the shared steps on the fixture's own vault; the last test in this file runs the same steps
// on PostgreSQL.
TEST_F(PickloreVault, NewListTwiceAndDeleteRefusedWhileCardsUseIt)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    newTwiceAndDelete(*prompter, vault);
}

// A list "New List" made and then abandoned (its page closed without a save,
// whether untouched or after answering No to the close question) does not
// stay as an empty "New" list; one saved once stays; a page recreated in
// place (the tree reloads after "New List") keeps it. While the name is
// typed the window's title, which the close question names, follows it.
TEST_F(PickloreVault, AbandonedNewListIsRemovedAndTheTitleFollowsTheName)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    Held<CardListTreeNode> tree(new CardListTreeNode(vault));
    // The command hands over one reference of the new node; they are given
    // back when the test ends.
    std::vector<AdminNode *> handed;
    // The returned Held adds a second reference to the one kept in handed, so the node outlives
    // the block that uses it and is released once more at the end.
    auto newList = [&] {
        AdminNode *created = nullptr;
        EXPECT_EQ(tree->meOnCommand(nullptr, cmdNewList, &created), AdminNode::cmcReload);
        handed.push_back(created);
        return Held<CardListNode>(static_cast<CardListNode *>(created));
    };
    // Runs the events already queued, so that work put off until after a page has closed is done
    // before the children are read.
    auto settle = [] { QCoreApplication::processEvents(); };
    // The pane and the document object are declared outside the blocks so that they outlive the
    // pages made with them. Of the document only the 'title' property is used here.
    QWidget pane;
    QObject doc;
    doc.setProperty("title", QStringLiteral("New"));

    {
        Held<CardListNode> node = newList();
        // QPointer turns null when the widget is destroyed, so the later delete through
        // page.data() does nothing if the page has already gone.
        QPointer<QWidget> page = node->mhCreateWindow(pane, 500, 300, doc);
        ASSERT_TRUE(page);
        // Recreated in place: the list stays.
        page = node->mhCreateWindow(pane, 500, 300, doc);
        // A removal queued when the first page was replaced would take effect here, so the check
        // that follows would see it.
        settle();
        EXPECT_EQ(childNames(*tree.operator->()), QStringList {QStringLiteral("New")});
        // The name typed shows in the title, with the vault as the node's
        // title names it; closing without a save removes the list.
        auto *name = findControlAs<QLineEdit>(page, CardListDlg::idcName);
        ASSERT_TRUE(name);
        // With the text selected, the insert replaces 'New'; otherwise the new text would be added
        // to the old name.
        name->selectAll();
        name->insert(QStringLiteral("Materials"));
        EXPECT_EQ(doc.property("title").toString(), QStringLiteral("Materials - ") + vault->m_vaultName);
        // Deleting the page stands for closing the window. Nothing has been saved, so the list
        // must be gone although its name was changed.
        delete page.data();
        settle();
        EXPECT_TRUE(childNames(*tree.operator->()).isEmpty());
    }
    {
        // The first block left no list behind, so this one starts out as 'New' again.
        Held<CardListNode> node = newList();
        QPointer<QWidget> page = node->mhCreateWindow(pane, 500, 300, doc);
        auto *name = findControlAs<QLineEdit>(page, CardListDlg::idcName);
        name->selectAll();
        name->insert(QStringLiteral("Materials"));
        // Saving reports a rename because the stored name goes from 'New' to 'Materials'. It has
        // to come before the page is deleted, since it decides whether the list stays.
        EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcRenamed);
        delete page.data();
        settle();
        EXPECT_EQ(childNames(*tree.operator->()), QStringList {QStringLiteral("Materials")});
    }
    // These are the references the command handed over; the ones held by the Held objects ended
    // with their blocks.
    for (AdminNode *node : handed)
        node->mlRelease();
    // Neither a name clash nor a question may have come up in any of the steps, and no answer was
    // queued for one.
    EXPECT_TRUE(messages(*prompter).isEmpty());
}

TEST_F(PickloreVault, NameClashRetriesEndWithTheError)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    Held<CardListTreeNode> tree(new CardListTreeNode(vault));
    int calls = 0;
    // The stub stands in for the store and reports a clash on each call, so the command goes
    // through all its retries and the test can count them.
    tree->addList = [&calls](SpPicklore::CardList &) {
        ++calls;
        return E_VONK_NAME_ALREADY_EXISTS;
    };
    prompter->clearRecords();
    // One answer is enough, because the retries are silent and only the final failure is shown.
    prompter->pushAnswer(IDOK);
    AdminNode *created = nullptr;
    EXPECT_EQ(tree->meOnCommand(nullptr, cmdNewList, &created), AdminNode::cmcSaveFailed);
    EXPECT_FALSE(created);
    // The first try is counted besides the retries: were kMaxNameRetries 5, the stub would be
    // called 6 times.
    EXPECT_EQ(calls, 1 + kMaxNameRetries);
    EXPECT_EQ(messages(*prompter).size(), 1);
}

// No vault is needed here, since the nodes are compared by the list data alone.
TEST_F(PickloreVault, IdentityFollowsTheStoredId)
{
    SpPicklore::CardList stored;
    stored.mlID = 12;
    stored.moName = QStringLiteral("Materials");
    Held<CardListNode> a(new CardListNode(nullptr, stored));
    // Only the name changes and the id stays 12, so the two nodes must still count as the same
    // list.
    stored.moName = QStringLiteral("Renamed");
    Held<CardListNode> b(new CardListNode(nullptr, stored));
    EXPECT_TRUE(a->mbIsSameNode(b.operator->()));
    // This list is given no id, so its nodes can be matched by name only. The name is also the one
    // node a was made with, which shows that a shared name does not join a list with an id to one
    // without.
    SpPicklore::CardList loose;
    loose.moName = QStringLiteral("Materials");
    Held<CardListNode> c(new CardListNode(nullptr, loose));
    Held<CardListNode> d(new CardListNode(nullptr, loose));
    EXPECT_TRUE(c->mbIsSameNode(d.operator->()));
    EXPECT_FALSE(c->mbIsSameNode(a.operator->()));
    // The key is the id written as text, so it stays the same when the list is renamed.
    EXPECT_EQ(a->moGetName(AdminNode::ntKey), QStringLiteral("12"));
    a->mvSetName(AdminNode::ntTreeText, QStringLiteral("Other"));
    EXPECT_EQ(a->moGetName(AdminNode::ntTreeText), QStringLiteral("Other"));
}

namespace {

// An export document that holds nothing: only its identity counts.
class EmptyExportDocument final : public ExportFileDocument
{
public:
    // The overrides store nothing and hand out no items. What the test needs is two separate
    // objects whose addresses can be told apart.
    bool mbSave() override { return false; }
    void mvSetModified() override {}
    HRESULT mhAddItem(ObjectFileItem *, VaultInfo *) override { return E_NOTIMPL; }
    HRESULT mhRemoveItem(const QString &, ObjectFileItemTypeID) override { return S_FALSE; }
    int miReserved() override { return 0; }
    std::intptr_t moGetFirstPosition(ObjectFileItemTypeID) override { return 0; }
    ObjectFileItem *mpoGetNextItem(std::intptr_t &) override { return nullptr; }
};

// Fills in only the archive server, the port and the vault name, without logging in; those are
// what the cases below vary.
RefPtr<VaultInfo> vaultNamed(const QString &server, int port, const QString &name)
{
    RefPtr<VaultInfo> vault(new VaultInfo);
    vault->m_archiveServer = server;
    vault->m_archivePort = port;
    vault->m_vaultName = name;
    return vault;
}

} // namespace

// The same list id is one list only within one vault or one export file:
// the shell finds a list's open window by this identity, and a window of
// another vault's list would save there.
TEST(CardListIdentity, TheListIdCountsWithinItsVaultOrExportFile)
{
    // Each of the other vaults differs from this one in a single field, so a wrong result points
    // to the part of the identity that was missed.
    const RefPtr<VaultInfo> demo = vaultNamed(QStringLiteral("127.0.0.1"), 3030, QStringLiteral("Demo"));
    const RefPtr<VaultInfo> demoAgain = vaultNamed(QStringLiteral("127.0.0.1"), 3030, QStringLiteral("DEMO"));
    const RefPtr<VaultInfo> pgdemo = vaultNamed(QStringLiteral("127.0.0.1"), 3030, QStringLiteral("Pgdemo"));
    const RefPtr<VaultInfo> demoElsewhere = vaultNamed(QStringLiteral("archive-two"), 3030, QStringLiteral("Demo"));
    const RefPtr<VaultInfo> demoOtherPort = vaultNamed(QStringLiteral("127.0.0.1"), 3031, QStringLiteral("Demo"));
    // These references keep the documents alive for as long as nodes and cases point to them.
    const RefPtr<ExportFileDocument> fileOne(new EmptyExportDocument);
    const RefPtr<ExportFileDocument> fileTwo(new EmptyExportDocument);
    SpPicklore::CardList list;
    // All nodes below carry the same id and name, so only the vault or the file can make a
    // difference.
    list.mlID = 3;
    list.moName = QStringLiteral("Materials");
    // A node of the list in a vault, or (null vault) in an export file.
    const auto node = [&](VaultInfo *vault, ExportFileDocument *file) {
        // The node is returned with one reference taken for the caller, who gives it back with
        // mlRelease.
        auto *made = new CardListNode(vault, list);
        made->mlAddRef();
        if (file)
            made->mvSetExportDocument(file);
        return made;
    };
    // The pointers are borrowed from the RefPtr variables above. On each side either the vault or
    // the file is set and the other is null.
    struct Case
    {
        const char *what;
        VaultInfo *vaultA;
        ExportFileDocument *fileA;
        VaultInfo *vaultB;
        ExportFileDocument *fileB;
        bool same;
    };
    const Case cases[] = {
        {"one vault's context", demo.get(), nullptr, demo.get(), nullptr, true},
        {"the vault's name in another case (a context read anew)", demo.get(), nullptr, demoAgain.get(), nullptr, true},
        {"another vault of the archive server", demo.get(), nullptr, pgdemo.get(), nullptr, false},
        {"a vault of that name on another archive server", demo.get(), nullptr, demoElsewhere.get(), nullptr, false},
        {"a vault of that name behind another port", demo.get(), nullptr, demoOtherPort.get(), nullptr, false},
        {"a vault and an export file", demo.get(), nullptr, nullptr, fileOne.get(), false},
        {"one export file", nullptr, fileOne.get(), nullptr, fileOne.get(), true},
        {"two export files", nullptr, fileOne.get(), nullptr, fileTwo.get(), false},
    };
    for (const Case &c : cases) {
        // Adds the case's description to a failure message, as the same two checks run for all the
        // cases.
        SCOPED_TRACE(c.what);
        AdminNode *a = node(c.vaultA, c.fileA);
        AdminNode *b = node(c.vaultB, c.fileB);
        // Both directions are checked, because the comparison must not depend on which node is
        // asked.
        EXPECT_EQ(a->mbIsSameNode(b), c.same);
        EXPECT_EQ(b->mbIsSameNode(a), c.same);
        a->mlRelease();
        b->mlRelease();
    }
    // A vault's list window names the vault in its title; an export file's
    // list keeps its name.
    AdminNode *inVault = node(pgdemo.get(), nullptr);
    AdminNode *inFile = node(nullptr, fileOne.get());
    EXPECT_EQ(inVault->moGetName(AdminNode::ntFullName), QStringLiteral("Materials - Pgdemo"));
    EXPECT_EQ(inVault->moGetName(AdminNode::ntTreeText), QStringLiteral("Materials"));
    EXPECT_EQ(inFile->moGetName(AdminNode::ntFullName), QStringLiteral("Materials"));
    // The nodes go first, while the vault and the document they were given still exist.
    inVault->mlRelease();
    inFile->mlRelease();
}

TEST_F(PickloreVault, HistoryOfAllListsIsLatestFirst)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // The entries are made through the store itself, so no node command or question takes part in
    // building the history.
    SpPicklore *lists = vault->mpoGetSpMgr(1)->mpoGetSp<SpPicklore>();
    // The same objects go on to the deletion and, for a, to a node further down, so they have to
    // carry what the store wrote into them when the lists were added.
    SpPicklore::CardList a, b;
    a.moName = QStringLiteral("Alpha");
    b.moName = QStringLiteral("Beta");
    ASSERT_EQ(lists->mhAddList(a, long(vault->m_userId), false), S_OK);
    ASSERT_EQ(lists->mhAddList(b, long(vault->m_userId), false), S_OK);
    ASSERT_EQ(lists->mhDeleteList(b, long(vault->m_userId)), S_OK);

    std::vector<ChroniclexItem> shown;
    int calls = 0;
    // Takes the place of the history window and keeps a copy of the items, which are passed by
    // reference and need not outlive the call.
    setHistoryShower([&](const std::vector<ChroniclexItem> &items, VaultInfo *, QWidget *) {
        shown = items;
        ++calls;
    });
    Held<CardListTreeNode> tree(new CardListTreeNode(vault));
    EXPECT_EQ(tree->meOnCommand(nullptr, cmdTreeHistory, nullptr), AdminNode::cmcNone);
    ASSERT_EQ(calls, 1);
    // Two additions and one deletion make three entries. Latest first, they are Beta deleted, Beta
    // added and Alpha added. The check also guards the fixed indexes used below.
    ASSERT_EQ(shown.size(), 3u);
    // Without a length, fromUtf16 reads up to the terminating zero of the name.
    EXPECT_EQ(QString::fromUtf16(shown[0].mzName), QStringLiteral("Beta"));
    EXPECT_EQ(shown[0].mlKind, 3);
    EXPECT_EQ(QString::fromUtf16(shown[2].mzName), QStringLiteral("Alpha"));
    const QStringList names = {QStringLiteral("Added"), QStringLiteral("Modified"), QStringLiteral("Deleted")};
    static const int kCodes[] = {2, 3, 4};
    EXPECT_EQ(chroniclex::kindName(shown[2].mlKind, names, kCodes), QStringLiteral("Added"));
    EXPECT_EQ(chroniclex::kindName(shown[0].mlKind, names, kCodes), QStringLiteral("Deleted"));

    // One list's history holds its own entries only.
    Held<CardListNode> alpha(new CardListNode(vault, a));
    EXPECT_EQ(alpha->meOnCommand(nullptr, cmdListHistory), AdminNode::cmcNone);
    // The hook has overwritten shown with the new call's items. Alpha was added and never changed,
    // so a single entry is left, and Beta's two must not appear.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(QString::fromUtf16(shown[0].mzName), QStringLiteral("Alpha"));
}

TEST(PicklorePostgres, NewListTwiceAndDeleteRefusedWhileCardsUseIt)
{
    // A machine without PostgreSQL skips the test instead of failing it.
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    // Declared before the vault, so the vault is let go of before the server object is destroyed
    // at the end of the test.
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgLists"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    alertpane::ScriptedScope prompter;
    newTwiceAndDelete(*prompter, vault.get());
}
