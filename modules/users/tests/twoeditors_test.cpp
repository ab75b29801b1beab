// Two programs on one vault (two connections, SQLite and a private
// PostgreSQL server) with the user dialog and the workflow editor.
//
// State and transition permissions belong to a user or group and to a
// workflow at once: the user and group dialogs write them under the agent's
// history, the workflow editor under the workflow's. A permission one editor
// gave is never dropped by the other's save, one it took away never comes
// back, and neither save asks (neither object's own history moved).
//
// A question over another program's save answered Yes while that program
// saved once more asks again, so that the newer save is not overwritten
// unasked.

#include "modules/users/folderrows.h"
#include "modules/users/generaluserdlg.h"
#include "modules/users/groupdlg.h"
#include "modules/users/nodes.h"
#include "modules/users/rightspages.h"
#include "modules/users/tests/usertest.h"
#include "modules/users/userpropdlg.h"
#include "modules/workflow/editor/statedlg.h"
#include "modules/workflow/editor/tests/editortest.h"
#include "modules/workflow/editor/transdlg.h"
#include "modules/workflow/editor/transpages.h"
#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/editor/wfnodes.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spworkflow.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonloader.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"
#include "testsupport/widgetchecks.h"

#include "platform/text.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using peoplextest::clickRow;

// omar and the group Reviewers may read files in "Released" and permit
// "Approve".
const char kSeed[] = R"({
  "vault": "Demo", "database": "Demo", "login": "demo_owner", %SERVER%
  "groups": [ { "name": "Reviewers" } ],
  "users": [
    { "login": "Admin", "rights": [134217728, 8388608] },
    { "login": "omar", "fullName": "Omar Said", "email": "omar@example.com" }
  ],
  "workflows": [ {
    "name": "Release Process", "initial": "Work in Progress",
    "states": [ { "name": "Work in Progress", "x": 40, "y": 140 },
                { "name": "Released", "x": 440, "y": 140,
                  "rights": [ { "user": "omar", "bits": 1 }, { "group": "Reviewers", "bits": 1 } ] } ],
    "transitions": [ { "name": "Approve", "from": "Work in Progress", "to": "Released",
                       "nodes": [[250, 167], [345, 167], [440, 167]], "middle": 2,
                       "rights": [ { "user": "omar", "bits": 1 }, { "group": "Reviewers", "bits": 1 } ] } ]
  } ]
})";

const QString kOwnerPassword = QStringLiteral("shared-rights-pw");
const QString kWorkflow = QStringLiteral("Release Process");

// The page descriptors of the user dialog's state and transition pages.
constexpr int kStatePage = 5;
constexpr int kTransitionPage = 6;

FolderRightBitRow *rightBit(VListCtrl *list, std::uint64_t bit)
{
    for (int i = 0; list && i < list->arraySize(); ++i) {
        auto *row = static_cast<FolderRightBitRow *>(list->arrayRow(i));
        if (row->meGetBit() == bit)
            return row;
    }
    return nullptr;
}

using wfedtest::OpenEditor;

template <class T> T *objectNamed(WorkflowGraph *graph, int type, const QString &name)
{
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == type && o->moGetName() == name)
            return static_cast<T *>(o.get());
    return nullptr;
}

// On a permissions page of the workflow editor: the row of `name` chosen and
// the right of `bit` checked or cleared.
void setRightOf(WfPermissionsPage *page, const QString &name, std::uint64_t bit, bool on)
{
    ASSERT_TRUE(page);
    auto *users = findControlAs<QListWidget>(page, 1065);
    auto *rights = findControlAs<QListWidget>(page, 1070);
    ASSERT_TRUE(users && rights);
    int row = -1;
    for (int i = 0; i < users->count(); ++i)
        if (users->item(i)->text().contains(name, Qt::CaseInsensitive))
            row = i;
    ASSERT_GE(row, 0) << name.toStdString();
    users->setCurrentRow(row);
    for (int i = 0; i < rights->count(); ++i)
        if (rights->item(i)->data(Qt::UserRole).toULongLong() == bit) {
            rights->item(i)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            return;
        }
    ADD_FAILURE() << "no right " << bit;
}

// The permissions page of the workflow editor's transition dialog.
WfPermissionsPage *permissionsPageOf(TransitionPropDlg *dialog)
{
    for (WfPropertyPage *p : dialog->moPages())
        if (auto *found = dynamic_cast<WfPermissionsPage *>(p))
            return found;
    return nullptr;
}

class SharedRights : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam()) {
            if (querion::test::PgServer::binFolder().isEmpty())
                GTEST_SKIP() << "PostgreSQL is not installed";
            pg = std::make_unique<querion::test::PgServer>();
            QString error;
            ASSERT_TRUE(pg->start(error)) << error.toStdString();
            server = pg->serverText();
        }
        for (const QString &name : {QStringLiteral("Location"), QStringLiteral("SharedLocation")})
            hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), name, REG_SZ,
                                      hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
        hs::ui::resetIconLibraryBindings();
        qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("shared-rights-data")).toUtf8());
        QString error;
        ASSERT_TRUE(treetest::seedVaultsOn(QByteArray(kSeed), server, QStringLiteral("shared-rights-seed"),
                                           kOwnerPassword, &error))
            << error.toStdString();
        a = connect();
        b = connect();
        ASSERT_TRUE(a && b);
    }
    void TearDown() override
    {
        // The documents go before the trees that made them.
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
            (*it)->mlRelease();
        nodes.clear();
        a = {};
        b = {};
        pg.reset();
    }

    // A program's connection to the vault, as a start makes it.
    RefPtr<VaultInfo> connect()
    {
        RefPtr<VaultInfo> made(new VaultInfo);
        made->m_vaultName = QStringLiteral("Demo");
        made->m_databaseName = QStringLiteral("Demo");
        made->m_userId = 2;
        for (std::uint32_t right : {1u, 2u})
            made->m_rights.AddTail(right);
        const HRESULT hr =
            querion::test::connectVaultManagers(*made, server.isEmpty() ? QStringLiteral("localhost") : server,
                                                QStringLiteral("Demo"), QStringLiteral("demo_owner"), kOwnerPassword);
        EXPECT_EQ(hr, S_OK);
        return SUCCEEDED(hr) ? made : RefPtr<VaultInfo>();
    }

    // omar's user node in a program's tree.
    AdminNode *omarNode(VaultInfo *on)
    {
        Lst<SpUmUser *> found;
        EXPECT_EQ(on->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(found, true, 0, QStringLiteral("omar"), 0, 0),
                  S_OK);
        if (found.GetCount() != 1)
            return nullptr;
        auto *node = new AdminNodeUser;
        node->mlAddRef();
        node->mbInitFromUser(on, found.GetHead(), true, nullptr);
        for (SpUmUser *u : found)
            u->Release();
        nodes.push_back(node);
        return node;
    }

    // The group Reviewers' node in a program's tree.
    AdminNode *reviewersNode(VaultInfo *on)
    {
        Lst<SpUmUserGroup *> found;
        EXPECT_EQ(on->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetGroups(found, 0, QStringLiteral("Reviewers"), 0, 0),
                  S_OK);
        if (found.GetCount() != 1)
            return nullptr;
        auto *node = new AdminNodeGroup;
        node->mlAddRef();
        node->mvInit(on, found.GetHead(), true);
        for (SpUmUserGroup *g : found)
            g->Release();
        nodes.push_back(node);
        return node;
    }

    // The workflow's document node in a program's tree.
    WorkflowDocNode *workflowDoc(VaultInfo *on)
    {
        auto *root = new WorkflowRootNode(on);
        root->mlAddRef();
        nodes.push_back(root);
        for (WorkflowNode *node : root->moChildren())
            if (node->moGetWorkflowName() == kWorkflow) {
                WorkflowDocNode *doc = node->mpoLoadDocNode();
                nodes.push_back(doc);
                return doc;
            }
        return nullptr;
    }

    // The records of the workflow as the vault holds them, read by a fresh
    // connection as the editor reads them; false when it cannot connect.
    bool storedRecords(AutoLst<SpWfObject> &records)
    {
        RefPtr<VaultInfo> fresh = connect(); // a failure to connect fails the test there
        if (!fresh)
            return false;
        SpWorkflow *sp = fresh->mpoGetSpMgr(0)->mpoGetSp<SpWorkflow>();
        AutoLst<SpWorkflowInfo> all;
        EXPECT_EQ(sp->mhGetWorkflows(all), S_OK);
        long id = 0;
        for (LstPos p = all.GetHeadPosition(); p;)
            if (const SpWorkflowInfo *w = all.GetNext(p); QString(w->moName) == kWorkflow)
                id = w->mlID;
        EXPECT_EQ(sp->mhGetWorkflowGUIInfo(id, records), S_OK);
        return true;
    }

    // The rights of omar (or of the group Reviewers) as the vault holds
    // them, read by a fresh connection: the state mask in "Released" (or the
    // state named `state`) and the "Approve" transition mask.
    std::pair<std::int64_t, unsigned> rightsOf(bool group, const QString &state = QStringLiteral("Released"))
    {
        std::pair<std::int64_t, unsigned> out {-1, 99};
        AutoLst<SpWfObject> records;
        if (!storedRecords(records))
            return out;
        long released = 0;
        for (LstPos p = records.GetHeadPosition(); p;)
            if (const SpWfObject *r = records.GetNext(p); r->mlType == 2)
                if (QString(static_cast<const SpWfStateInfo *>(r)->moName) == state)
                    released = static_cast<const SpWfStateInfo *>(r)->mlID;
        out = {0, 0};
        for (LstPos p = records.GetHeadPosition(); p;) {
            const SpWfObject *r = records.GetNext(p);
            if (r->mlType == 10 && static_cast<const SpWfStatusRight *>(r)->mlStateID == released
                && (static_cast<const SpWfStatusRight *>(r)->mlGroupID != 0) == group)
                out.first = std::int64_t(static_cast<const SpWfStatusRight *>(r)->mllRights);
            if (r->mlType == 11 && (static_cast<const SpWfTransitionRight *>(r)->mlGroupID != 0) == group)
                out.second = static_cast<const SpWfTransitionRight *>(r)->mlRights;
        }
        return out;
    }

    // The state permission rows omar (or the group Reviewers) holds, by
    // state name, as a fresh connection reads the agent.
    QMap<QString, std::int64_t> stateRowsOf(bool group)
    {
        QMap<QString, std::int64_t> out;
        RefPtr<VaultInfo> fresh = connect();
        SpUserMgr *users = fresh ? fresh->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>() : nullptr;
        if (!users)
            return out;
        RefPtr<SpUmAgent> agent;
        if (group) {
            Lst<SpUmUserGroup *> found;
            EXPECT_EQ(users->mhGetGroups(found, 0, QStringLiteral("Reviewers"), 0, 0), S_OK);
            if (found.GetCount() == 1)
                agent = found.GetHead();
            for (SpUmUserGroup *g : found)
                g->Release();
        } else {
            Lst<SpUmUser *> found;
            EXPECT_EQ(users->mhGetUsers(found, true, 0, QStringLiteral("omar"), 0, 0), S_OK);
            if (found.GetCount() == 1)
                agent = found.GetHead();
            for (SpUmUser *u : found)
                u->Release();
        }
        if (agent)
            for (const SpUmStateRights &r : agent->moGetStatusRightsList())
                out.insert(r.moStateName, r.mllMask);
        return out;
    }

    std::unique_ptr<querion::test::PgServer> pg;
    QString server;
    alertpane::ScriptedScope prompter;
    RefPtr<VaultInfo> a, b;
    std::vector<AdminNode *> nodes;
};

// The agents of the tests: omar through his Properties, the group Reviewers
// through its own.
struct Agent
{
    const char *name;
    bool group;
    QString listed; // the agent's row in the workflow editor's lists
};
const Agent kAgents[] = {{"user omar", false, QStringLiteral("omar")},
                         {"group Reviewers", true, QStringLiteral("Reviewers")}};

// In the user or group dialog: "Check in files" on "Released" given and
// "Permit the transition" on "Approve" taken away, then OK.
void changeRightsInDialog(QDialog &dialog, bool group)
{
    auto &d = static_cast<ItemPropDlg &>(dialog);
    RightsPages *pages = d.rightsPages();
    ASSERT_TRUE(pages);
    ASSERT_TRUE(group ? static_cast<GroupPropDlg &>(dialog).mbGoToSlot(5)
                      : static_cast<UserPropDlg &>(dialog).mbGoToDescriptor(kStatePage));
    WorkflowPermPage *states = pages->statePage();
    states->mvSelectByText({QStringLiteral("Released")});
    EXPECT_TRUE(clickRow(states->rightsList(), rightBit(states->rightsList(), 0x4)));
    ASSERT_TRUE(group ? static_cast<GroupPropDlg &>(dialog).mbGoToSlot(6)
                      : static_cast<UserPropDlg &>(dialog).mbGoToDescriptor(kTransitionPage));
    WorkflowPermPage *transitions = pages->transitionPage();
    transitions->mvSelectByText({QStringLiteral("Approve")});
    EXPECT_TRUE(clickRow(transitions->rightsList(), rightBit(transitions->rightsList(), 0x1)));
    findControlAs<QPushButton>(&dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// Program A has omar's (or the group's) Properties open; program B, in the
// workflow editor, gives him "Check in files" on "Released" and takes
// "Approve" away from him, and saves; A changes only the e-mail (the
// group's description) and presses OK: nothing is asked, B's grant stays and
// the transition permission does not come back.
TEST_P(SharedRights, AUserOrGroupDialogKeepsThePermissionsTheWorkflowEditorChanged)
{
    for (const Agent &agent : kAgents) {
        SCOPED_TRACE(agent.name);
        ASSERT_EQ(rightsOf(agent.group), (std::pair<std::int64_t, unsigned>(0x1, 1)));
        AdminNode *nodeA = agent.group ? reviewersNode(a.get()) : omarNode(a.get());
        WorkflowDocNode *docB = workflowDoc(b.get());
        ASSERT_TRUE(nodeA && docB);
        bool ran = false;
        if (agent.group)
            prompter->pushAnswer(IDOK); // no archive server
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
            ran = true;
            {
                OpenEditor editor(docB);
                WorkflowGraph *g = docB->mpoGetGraph();
                StatePropDlg *sd = StatePropDlg::mvShow(
                    objectNamed<WorkflowObjectState>(g, WfType_State, QStringLiteral("Released")), editor.view);
                ASSERT_TRUE(sd);
                ASSERT_NO_FATAL_FAILURE(setRightOf(sd->mpoPermissionsPage(), agent.listed, 0x4, true));
                sd->accept();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                TransitionPropDlg *td = TransitionPropDlg::mvShow(
                    objectNamed<WorkflowObjectTransition>(g, WfType_Transition, QStringLiteral("Approve")),
                    editor.view);
                ASSERT_TRUE(td);
                WfPermissionsPage *page = permissionsPageOf(td);
                ASSERT_NO_FATAL_FAILURE(setRightOf(page, agent.listed, 0x1, false));
                td->accept();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                EXPECT_EQ(docB->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone);
            }
            EXPECT_EQ(rightsOf(agent.group), (std::pair<std::int64_t, unsigned>(0x5, 0)));
            prompter->clearRecords();
            if (agent.group)
                findControlAs<QPlainTextEdit>(&dialog, 4004)->setPlainText(QStringLiteral("A's description"));
            else
                findControlAs<QLineEdit>(static_cast<UserPropDlg &>(dialog).generalPage(), 4022)
                    ->setText(QStringLiteral("omar.said@example.com"));
            findControlAs<QPushButton>(&dialog, 1)->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_TRUE(treetest::messages(*prompter).isEmpty())
                << treetest::messages(*prompter).join(u'|').toStdString();
        });
        nodeA->meOnStdCmd(AdminNode::scOpen, nullptr);
        EXPECT_TRUE(ran);
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        EXPECT_EQ(rightsOf(agent.group), (std::pair<std::int64_t, unsigned>(0x5, 0)));
    }
    // The dialogs' own edits were saved.
    Lst<SpUmUser *> found;
    EXPECT_EQ(a->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(found, true, 0, QStringLiteral("omar"), 0, 0), S_OK);
    ASSERT_EQ(found.GetCount(), 1);
    EXPECT_EQ(QString(found.GetHead()->moGetEmail()), QStringLiteral("omar.said@example.com"));
    for (SpUmUser *u : found)
        u->Release();
}

// Program A has the workflow open in its editor; program B, in omar's (or
// the group's) Properties, gives him "Check in files" on "Released" and
// takes "Approve" away; A changes a state's comment and saves: nothing is
// asked, and B's changes stay.
TEST_P(SharedRights, TheWorkflowEditorKeepsThePermissionsAUserOrGroupDialogChanged)
{
    for (const Agent &agent : kAgents) {
        SCOPED_TRACE(agent.name);
        ASSERT_EQ(rightsOf(agent.group), (std::pair<std::int64_t, unsigned>(0x1, 1)));
        WorkflowDocNode *docA = workflowDoc(a.get());
        AdminNode *nodeB = agent.group ? reviewersNode(b.get()) : omarNode(b.get());
        ASSERT_TRUE(docA && nodeB);
        {
            OpenEditor editor(docA);
            if (agent.group)
                prompter->pushAnswer(IDOK); // no archive server
            prompter->pushModalAnswer(QDialog::Accepted,
                                      [&](QDialog &dialog) { changeRightsInDialog(dialog, agent.group); });
            nodeB->meOnStdCmd(AdminNode::scOpen, nullptr);
            EXPECT_EQ(prompter->pendingAnswers(), 0);
            EXPECT_EQ(rightsOf(agent.group), (std::pair<std::int64_t, unsigned>(0x5, 0)));

            prompter->clearRecords();
            WorkflowGraph *g = docA->mpoGetGraph();
            StatePropDlg *sd = StatePropDlg::mvShow(
                objectNamed<WorkflowObjectState>(g, WfType_State, QStringLiteral("Work in Progress")), editor.view);
            ASSERT_TRUE(sd);
            findControlAs<QPlainTextEdit>(sd, 1012)->setPlainText(QStringLiteral("Being drawn by ") + agent.listed);
            sd->accept();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_EQ(docA->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone);
            EXPECT_TRUE(treetest::messages(*prompter).isEmpty())
                << treetest::messages(*prompter).join(u'|').toStdString();
        }
        EXPECT_EQ(rightsOf(agent.group), (std::pair<std::int64_t, unsigned>(0x5, 0)));
    }
}

// Program A has omar's Properties open; program B saves them (his full
// name); A changes the e-mail and presses OK: asked about B's save. While
// the question is shown B saves once more; A's Yes then asks about that
// newer save, and No stores nothing. A's next OK asks about the newest save
// once, and Yes stores A's dialog.
TEST_P(SharedRights, AYesAfterANewerSaveOfTheUserAsksAgain)
{
    AdminNode *omarA = omarNode(a.get());
    AdminNode *omarB = omarNode(b.get());
    ASSERT_TRUE(omarA && omarB);
    const auto saveFullNameInB = [&](const QString &name) {
        prompter->pushModalAnswer(QDialog::Accepted, [&, name](QDialog &dialog) {
            findControlAs<QLineEdit>(static_cast<UserPropDlg &>(dialog).generalPage(), 4004)->setText(name);
            findControlAs<QPushButton>(&dialog, 1)->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        });
        omarB->meOnStdCmd(AdminNode::scOpen, nullptr);
    };
    const auto stored = [&] {
        RefPtr<VaultInfo> fresh = connect();
        Lst<SpUmUser *> found;
        EXPECT_EQ(
            fresh->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(found, true, 0, QStringLiteral("omar"), 0, 0),
            S_OK);
        QString out;
        if (found.GetCount() == 1)
            out = QString(found.GetHead()->moGetFullName()) + u'|' + QString(found.GetHead()->moGetEmail());
        for (SpUmUser *u : found)
            u->Release();
        return out;
    };
    bool ran = false;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
        ran = true;
        saveFullNameInB(QStringLiteral("Omar B. One"));
        ASSERT_EQ(stored(), QStringLiteral("Omar B. One|omar@example.com"));
        prompter->clearRecords();
        auto &user = static_cast<UserPropDlg &>(dialog);
        findControlAs<QLineEdit>(user.generalPage(), 4022)->setText(QStringLiteral("omar.a@example.com"));
        prompter->pushAnswer(IDYES, [&] {
            saveFullNameInB(QStringLiteral("Omar B. Two"));
            prompter->pushAnswer(IDNO);
        });
        findControlAs<QPushButton>(&dialog, 1)->click();
        const QStringList asked = treetest::messages(*prompter);
        ASSERT_EQ(asked.size(), 2) << asked.join(u'|').toStdString();
        for (const QString &text : asked)
            EXPECT_TRUE(text.contains(QStringLiteral("was saved by another program"))) << text.toStdString();
        EXPECT_EQ(stored(), QStringLiteral("Omar B. Two|omar@example.com"));
        EXPECT_NE(dialog.result(), QDialog::Accepted);

        prompter->clearRecords();
        prompter->pushAnswer(IDYES);
        findControlAs<QPushButton>(&dialog, 1)->click();
        EXPECT_EQ(treetest::messages(*prompter).size(), 1);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    });
    omarA->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_TRUE(ran);
    EXPECT_EQ(stored(), QStringLiteral("Omar Said|omar.a@example.com"));
}

// The same in the workflow editor, which asks in words of its own: A and B
// have the workflow open; B saves a comment; A saves another: asked, and
// while the question is shown B saves again; A's Yes asks about that, No
// stores nothing.
TEST_P(SharedRights, AYesAfterANewerSaveOfTheWorkflowAsksAgain)
{
    WorkflowDocNode *docA = workflowDoc(a.get());
    WorkflowDocNode *docB = workflowDoc(b.get());
    ASSERT_TRUE(docA && docB);
    OpenEditor editorA(docA);
    OpenEditor editorB(docB);
    const auto comment = [&](OpenEditor &editor, const QString &text) {
        WorkflowGraph *g = editor.doc->mpoGetGraph();
        StatePropDlg *sd = StatePropDlg::mvShow(
            objectNamed<WorkflowObjectState>(g, WfType_State, QStringLiteral("Work in Progress")), editor.view);
        ASSERT_TRUE(sd);
        findControlAs<QPlainTextEdit>(sd, 1012)->setPlainText(text);
        sd->accept();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    const auto storedComment = [&] {
        AutoLst<SpWfObject> records;
        if (!storedRecords(records))
            return QStringLiteral("<none>");
        for (LstPos p = records.GetHeadPosition(); p;)
            if (const SpWfObject *r = records.GetNext(p); r->mlType == 2) {
                const auto *state = static_cast<const SpWfStateInfo *>(r);
                if (QString(state->moName) == QStringLiteral("Work in Progress"))
                    return QString(state->moComment);
            }
        return QStringLiteral("<none>");
    };
    ASSERT_NO_FATAL_FAILURE(comment(editorB, QStringLiteral("B one")));
    EXPECT_EQ(docB->meOnStdCmd(AdminNode::scSave, editorB.view), AdminNode::cmcNone);
    ASSERT_EQ(storedComment(), QStringLiteral("B one"));

    prompter->clearRecords();
    ASSERT_NO_FATAL_FAILURE(comment(editorA, QStringLiteral("A")));
    prompter->pushAnswer(IDYES, [&] {
        comment(editorB, QStringLiteral("B two"));
        EXPECT_EQ(docB->meOnStdCmd(AdminNode::scSave, editorB.view), AdminNode::cmcNone);
        prompter->pushAnswer(IDNO);
    });
    EXPECT_EQ(docA->meOnStdCmd(AdminNode::scSave, editorA.view), AdminNode::cmcSaveFailed);
    const QStringList asked = treetest::messages(*prompter);
    ASSERT_EQ(asked.size(), 2) << asked.join(u'|').toStdString();
    for (const QString &text : asked)
        EXPECT_TRUE(text.contains(QStringLiteral("\"Release Process\" was saved by another program")))
            << text.toStdString();
    EXPECT_EQ(storedComment(), QStringLiteral("B two"));
    EXPECT_TRUE(docA->mpoGetGraph()->mbIsModified());
}

// In the user or group dialog: the right `bit` on the transition "Approve"
// clicked (given or taken away), then OK.
void clickTransitionRightInDialog(QDialog &dialog, bool group, std::uint64_t bit)
{
    auto &d = static_cast<ItemPropDlg &>(dialog);
    ASSERT_TRUE(group ? static_cast<GroupPropDlg &>(dialog).mbGoToSlot(6)
                      : static_cast<UserPropDlg &>(dialog).mbGoToDescriptor(kTransitionPage));
    WorkflowPermPage *transitions = d.rightsPages()->transitionPage();
    transitions->mvSelectByText({QStringLiteral("Approve")});
    EXPECT_TRUE(clickRow(transitions->rightsList(), rightBit(transitions->rightsList(), bit)));
    findControlAs<QPushButton>(&dialog, 1)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// "Permit the transition without its conditions" (2) includes "Permit the
// transition" (1), in the user and group dialogs and in the workflow editor
// alike: where one program takes 1 away and the other gives 2, the two are
// merged as one right and the later save's choice is stored whole, never 2
// without 1. In both orders: the dialog's OK after the editor's save, and the
// editor's save after the dialog's OK.
TEST_P(SharedRights, PermitAndPermitWithoutConditionsMergeAsOneRight)
{
    for (const bool dialogLast : {false, true}) {
        for (const Agent &agent : kAgents) {
            SCOPED_TRACE(std::string(agent.name)
                         + (dialogLast ? ", the dialog saves last" : ", the editor saves last"));
            WorkflowDocNode *docB = workflowDoc(b.get());
            ASSERT_TRUE(docB);
            OpenEditor editor(docB);
            // The rights of "Approve" set in the editor, then saved.
            const auto setInEditor = [&](const std::vector<std::pair<std::uint64_t, bool>> &bits) {
                TransitionPropDlg *td =
                    TransitionPropDlg::mvShow(objectNamed<WorkflowObjectTransition>(
                                                  docB->mpoGetGraph(), WfType_Transition, QStringLiteral("Approve")),
                                              editor.view);
                ASSERT_TRUE(td);
                WfPermissionsPage *page = permissionsPageOf(td);
                for (const auto &[bit, on] : bits)
                    ASSERT_NO_FATAL_FAILURE(setRightOf(page, agent.listed, bit, on));
                td->accept();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                EXPECT_EQ(docB->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone);
            };
            // "Permit the transition" alone, as the seed has it (the first
            // order leaves 3).
            if (rightsOf(agent.group).second != 1u) {
                ASSERT_NO_FATAL_FAILURE(setInEditor({{0x2, false}, {0x1, true}}));
            }
            ASSERT_EQ(rightsOf(agent.group).second, 1u);
            AdminNode *nodeA = agent.group ? reviewersNode(a.get()) : omarNode(a.get());
            ASSERT_TRUE(nodeA);
            if (agent.group)
                prompter->pushAnswer(IDOK); // no archive server
            prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
                if (dialogLast) {
                    setInEditor({{0x2, true}});
                    EXPECT_EQ(rightsOf(agent.group).second, 3u);
                }
                prompter->clearRecords();
                clickTransitionRightInDialog(dialog, agent.group, 0x1);
            });
            nodeA->meOnStdCmd(AdminNode::scOpen, nullptr);
            if (!dialogLast) {
                EXPECT_EQ(rightsOf(agent.group).second, 0u);
                setInEditor({{0x2, true}});
            }
            EXPECT_EQ(prompter->pendingAnswers(), 0);
            EXPECT_TRUE(treetest::messages(*prompter).isEmpty())
                << treetest::messages(*prompter).join(u'|').toStdString();
            EXPECT_EQ(rightsOf(agent.group).second, dialogLast ? 0u : 3u);
        }
    }
}

// Program A has omar's (or the group's) Properties open on the state page;
// program B renames the state "Released" in the workflow editor and saves;
// A gives "Check in files" in the state as its page lists it and presses OK:
// the permission is stored in the renamed state, where the vault's rows went
// with the rename, and no row is left under the old name.
TEST_P(SharedRights, APermissionGivenInAStateAnotherProgramRenamedGoesToTheRenamedState)
{
    QString current = QStringLiteral("Released");
    for (const Agent &agent : kAgents) {
        SCOPED_TRACE(agent.name);
        const QString renamed = QStringLiteral("In Review for ") + agent.listed;
        AdminNode *nodeA = agent.group ? reviewersNode(a.get()) : omarNode(a.get());
        WorkflowDocNode *docB = workflowDoc(b.get());
        ASSERT_TRUE(nodeA && docB);
        ASSERT_EQ(rightsOf(agent.group, current).first, 0x1);
        if (agent.group)
            prompter->pushAnswer(IDOK); // no archive server
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
            auto &d = static_cast<ItemPropDlg &>(dialog);
            ASSERT_TRUE(agent.group ? static_cast<GroupPropDlg &>(dialog).mbGoToSlot(5)
                                    : static_cast<UserPropDlg &>(dialog).mbGoToDescriptor(kStatePage));
            {
                OpenEditor editor(docB);
                StatePropDlg *sd = StatePropDlg::mvShow(
                    objectNamed<WorkflowObjectState>(docB->mpoGetGraph(), WfType_State, current), editor.view);
                ASSERT_TRUE(sd);
                findControlAs<QLineEdit>(sd, 1000)->setText(renamed);
                sd->accept();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                EXPECT_EQ(docB->meOnStdCmd(AdminNode::scSave, editor.view), AdminNode::cmcNone);
            }
            ASSERT_EQ(rightsOf(agent.group, renamed).first, 0x1);
            prompter->clearRecords();
            WorkflowPermPage *states = d.rightsPages()->statePage();
            states->mvSelectByText({current});
            EXPECT_TRUE(clickRow(states->rightsList(), rightBit(states->rightsList(), 0x4)));
            findControlAs<QPushButton>(&dialog, 1)->click();
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_TRUE(treetest::messages(*prompter).isEmpty())
                << treetest::messages(*prompter).join(u'|').toStdString();
        });
        nodeA->meOnStdCmd(AdminNode::scOpen, nullptr);
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        EXPECT_EQ(rightsOf(agent.group, renamed).first, 0x5);
        const QMap<QString, std::int64_t> rows = stateRowsOf(agent.group);
        EXPECT_FALSE(rows.contains(current)) << rows.value(current);
        EXPECT_EQ(rows.value(renamed), 0x5);
        current = renamed;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SharedRights, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("PostgreSQL") : std::string("SQLite");
                         });

} // namespace
