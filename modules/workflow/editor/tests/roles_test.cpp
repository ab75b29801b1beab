// Roles in export files: the role data block read back byte for byte and
// refused when cut short, a workflow's role exported by name with its
// members as dependencies, and a role imported into a second vault, where
// its members are found by name and a role of the same name stays as it is.

#include "modules/workflow/editor/tests/editortest.h"
#include "modules/workflow/editor/wfnodes.h"
#include "modules/workflow/editor/wfrole.h"
#include "modules/workflow/model/tests/wfvault.h"
#include "modules/workflow/model/wfrights.h"
#include "modules/workflow/model/wfroles.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spwfroles.h"
#include "outside/querion/spworkflow.h"
#include "platform/text.h"
#include "testsupport/productvalues.h"

#include <gtest/gtest.h>

namespace {

using wfedtest::KeepingDoc;

SpWfRoleMember *member(const QString &name, const QString &second, long userId, long groupId)
{
    auto *m = new SpWfRoleMember;
    m->moName = name;
    m->moSecondName = second;
    m->mlUserID = userId;
    m->mlGroupID = groupId;
    return m;
}

// A role node over a role record and members (the node owns them).
struct RoleNode
{
    RoleNode(const QString &name, std::initializer_list<SpWfRoleMember *> members)
    {
        auto *role = new SpWfRole;
        role->moName = name;
        Lst<SpWfRoleMember *> list;
        for (SpWfRoleMember *m : members)
            list.AddTail(m);
        node = new AdminNodeRole(role, list, nullptr);
        node->mlAddRef();
    }
    explicit RoleNode() : node(new AdminNodeRole) { node->mlAddRef(); }
    ~RoleNode() { node->mlRelease(); }
    AdminNodeRole *node;
};

QStringList depsOf(const ObjectFileItem &item)
{
    QStringList out;
    for (const ObjectFileDependency &d : item.m_dependencies)
        out << QStringLiteral("%1:%2").arg(d.kind).arg(d.name);
    return out;
}

QStringList describe(const AdminNodeRole &node)
{
    QStringList out;
    for (LstPos p = node.moGetMembers().GetHeadPosition(); p;) {
        const SpWfRoleMember *m = node.moGetMembers().GetNext(p);
        out << QStringLiteral("%1|%2|%3|%4")
                   .arg(QString(m->moName), QString(m->moSecondName))
                   .arg(m->mlUserID)
                   .arg(m->mlGroupID);
    }
    return out;
}

TEST(RoleBlock, ReadsBackByteForByteAndCarriesNoIds)
{
    RoleNode written(QStringLiteral("Checkers \u00e9"),
                     {member(QStringLiteral("carol"), QStringLiteral("Carol C"), 7, 0),
                      member(QStringLiteral("Reviewers"), QString(), 0, 12),
                      member(QStringLiteral("dave"), QString(), 9, 0)});
    const QByteArray block = written.node->moWriteBlock();

    RoleNode read;
    ASSERT_EQ(read.node->mhReadBlock(block), S_OK);
    EXPECT_EQ(read.node->moGetName(AdminNode::ntTreeText), QStringLiteral("Checkers \u00e9"));
    // The kind of each member survives; its id does not (1 marks the kind).
    EXPECT_EQ(describe(*read.node),
              (QStringList {QStringLiteral("carol|Carol C|1|0"), QStringLiteral("Reviewers||0|1"),
                            QStringLiteral("dave||1|0")}));
    EXPECT_EQ(read.node->moWriteBlock(), block);

    // A role without members: version, name and a count of 0.
    RoleNode empty(QStringLiteral("Nobody"), {});
    const QByteArray bare = empty.node->moWriteBlock();
    RoleNode bareRead;
    ASSERT_EQ(bareRead.node->mhReadBlock(bare), S_OK);
    EXPECT_TRUE(bareRead.node->moGetMembers().IsEmpty());
    EXPECT_EQ(bare.right(4), QByteArray(4, '\0'));
    KeepingDoc doc;
    ASSERT_EQ(empty.node->mhExport(&doc), S_OK);
    ASSERT_EQ(doc.items.size(), 1);
    EXPECT_EQ(doc.items.front()->m_kind, 27);
    EXPECT_EQ(doc.items.front()->m_version, 5);
    EXPECT_TRUE(doc.items.front()->m_dependencies.isEmpty());
    EXPECT_EQ(doc.items.front()->m_data, bare);
}

TEST(RoleBlock, ABlockCutShortOrWithANegativeCountIsRefused)
{
    RoleNode written(QStringLiteral("Checkers"),
                     {member(QStringLiteral("carol"), QStringLiteral("C"), 7, 0),
                      member(QStringLiteral("Reviewers"), QString(), 0, 12)});
    const QByteArray block = written.node->moWriteBlock();
    for (qsizetype cut = 0; cut < block.size(); ++cut) {
        RoleNode read;
        EXPECT_EQ(read.node->mhReadBlock(block.left(cut)), E_VONK_IO_ERROR) << "cut at " << cut;
        EXPECT_TRUE(read.node->moGetName(AdminNode::ntTreeText).isEmpty());
        EXPECT_TRUE(read.node->moGetMembers().IsEmpty());
    }
    // The count follows the version (4 bytes) and the name (3-byte marker,
    // 1-byte length, 8 UTF-16 units).
    QByteArray negative = block;
    const qsizetype countAt = 4 + 3 + 1 + 16;
    negative[countAt] = char(0xFF);
    negative[countAt + 1] = char(0xFF);
    negative[countAt + 2] = char(0xFF);
    negative[countAt + 3] = char(0xFF);
    RoleNode read;
    EXPECT_EQ(read.node->mhReadBlock(negative), E_VONK_IO_ERROR);
    // A count far beyond the entries the block holds ends at the first
    // missing entry.
    QByteArray huge = block;
    huge[countAt + 3] = char(0x7F);
    EXPECT_EQ(read.node->mhReadBlock(huge), E_VONK_IO_ERROR);
}

class Roles : public wftest::VaultTest
{
protected:
    void TearDown() override
    {
        second.reset();
        if (!m_secondDb.isEmpty())
            querion::dropVaultDatabase(wftest::kServer, m_secondDb);
        VaultTest::TearDown();
    }

    // A workflow whose parallel transition needs role "Approvers" of erin
    // and the group Reviewers.
    void saveWorkflowWithRole()
    {
        const long reviewers = wftest::addGroup(vault, QStringLiteral("Reviewers"));
        const long erin = wftest::addUser(vault, QStringLiteral("erin"));
        RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
        RefPtr<WorkflowObjectState> a(new WorkflowObjectState(g)), b(new WorkflowObjectState(g));
        a->mvSetName(QStringLiteral("Draft"));
        b->mvSetName(QStringLiteral("Approved"));
        b->mvSetPosition(600, 100);
        g->mvAddObject(a);
        g->mvAddObject(b);
        a->mvMakeInitialState();
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, a, b));
        t->mvSetName(QStringLiteral("Approve"));
        t->mvSetKind(2);
        g->mvAddObject(t);
        RefPtr<WorkflowObjectRole> role(new WorkflowObjectRole(g));
        role->mvSetRoleName(QStringLiteral("Approvers"));
        g->mvAddObject(role);
        for (auto [name, id, isGroup] : {std::tuple {QStringLiteral("erin"), erin, false},
                                         std::tuple {QStringLiteral("Reviewers"), reviewers, true}}) {
            RefPtr<WorkflowObjectRoleMember> m(new WorkflowObjectRoleMember(g));
            m->mvSetMemberName(name);
            m->mvSetSecondName(isGroup ? QString() : QStringLiteral("Erin E"));
            m->mvSetMemberId(int(id));
            m->mvSetGroup(isGroup);
            m->mvSetRoleId(role->miGetId());
            g->mvAddObject(m);
            role->mvAddMember(m);
        }
        RefPtr<WorkflowObjectTrRoleInfo> link(new WorkflowObjectTrRoleInfo(g, role, t));
        link->mvSetRoleId(role->miGetId());
        link->mvSetOwnerId(t->miGetId());
        link->mvSetRequiredUsers(1);
        g->mvAddObject(link);
        t->mvAddRoleInfo(link);
        ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Approval"), vault, true, false), S_OK);
        g->mvClear();
    }

    void makeSecondVault()
    {
        m_secondDb = m_db + QStringLiteral("b");
        ASSERT_EQ(
            querion::provisionVaultDatabase(wftest::kServer, QStringLiteral("Second"), m_secondDb, wftest::kLogin),
            S_OK);
        second = new VaultInfo;
        second->m_vaultName = QStringLiteral("Second");
        second->m_databaseName = m_secondDb;
        second->m_userId = 2;
        second->m_rights.AddTail(2);
        ASSERT_EQ(querion::test::connectVaultManagers(*second, wftest::kServer, m_secondDb, wftest::kLogin,
                                                      wftest::kPassword),
                  S_OK);
    }

    static QStringList rolesOf(VaultInfo *v)
    {
        AutoLst<SpWfRole> roles;
        EXPECT_EQ(v->mpoGetSpMgr(1)->mpoGetSp<SpWorkflow>()->mhGetRoles(roles), S_OK);
        QStringList names;
        for (LstPos p = roles.GetHeadPosition(); p;)
            names << roles.GetNext(p)->moName;
        return names;
    }

    RefPtr<VaultInfo> second;
    QString m_secondDb;
};

TEST_F(Roles, AWorkflowsRoleIsExportedByNameWithItsMembersAsDependencies)
{
    // The icon library beside the programs of the build.
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
    saveWorkflowWithRole();
    // The workflow's item names the role it needs.
    WorkflowRootNode *root = new WorkflowRootNode(vault.get());
    root->mlAddRef();
    KeepingDoc workflows;
    ASSERT_EQ(root->mhExport(&workflows), S_OK);
    root->mlRelease();
    ASSERT_EQ(workflows.items.size(), 1);
    EXPECT_TRUE(depsOf(*workflows.items.front()).contains(QStringLiteral("27:Approvers")));

    WorkflowRoleItemType type;
    QList<ObjectFileItemTypeID> kinds;
    type.mvGetTypeIDs(kinds);
    EXPECT_EQ(kinds, QList<ObjectFileItemTypeID> {27});
    EXPECT_EQ(type.moGetName(27), QStringLiteral("Role"));
    EXPECT_EQ(type.moGetPluralName(27), QStringLiteral("Roles"));
    EXPECT_FALSE(type.mhGetIcon(27).isNull());

    KeepingDoc doc;
    ASSERT_EQ(type.mhExportByName(QStringLiteral("Approvers"), 27, vault.get(), &doc), S_OK);
    ASSERT_EQ(doc.items.size(), 1);
    ObjectFileItem *item = doc.items.front().get();
    EXPECT_EQ(item->m_kind, 27);
    EXPECT_EQ(item->m_name, QStringLiteral("Approvers"));
    EXPECT_EQ(item->m_version, 5);
    EXPECT_EQ(depsOf(*item), (QStringList {QStringLiteral("0:erin"), QStringLiteral("1:Reviewers")}));
    RoleNode read;
    ASSERT_EQ(read.node->mhReadBlock(item->m_data), S_OK);
    EXPECT_EQ(describe(*read.node),
              (QStringList {QStringLiteral("erin|Erin E|1|0"), QStringLiteral("Reviewers||0|1")}));

    // Errors: a role the vault does not hold, another kind; without a vault
    // nothing is written.
    EXPECT_EQ(type.mhExportByName(QStringLiteral("Nobody"), 27, vault.get(), &doc), E_INVALIDARG);
    EXPECT_EQ(type.mhExportByName(QStringLiteral("Approvers"), 3, vault.get(), &doc), E_INVALIDARG);
    EXPECT_EQ(type.mhExportByName(QStringLiteral("Approvers"), 27, nullptr, &doc), S_OK);
    EXPECT_EQ(doc.items.size(), 1);
    AdminNode *none = reinterpret_cast<AdminNode *>(1);
    EXPECT_EQ(type.mhCreateNode(item, nullptr, vault.get(), &none), E_NOTIMPL);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Roles, AnImportedRoleFindsItsMembersByNameAndAnExistingRoleStays)
{
    saveWorkflowWithRole();
    WorkflowRoleItemType type;
    KeepingDoc doc;
    ASSERT_EQ(type.mhExportByName(QStringLiteral("approvers"), 27, vault.get(), &doc), S_OK);
    ASSERT_EQ(doc.items.size(), 1);
    ObjectFileItem *item = doc.items.front().get();

    makeSecondVault();
    ASSERT_TRUE(second);
    // The second vault knows erin (under another id) but not the group.
    wftest::addUser(second.get(), QStringLiteral("filler"));
    const long erin = wftest::addUser(second.get(), QStringLiteral("ERIN"));

    // A block cut short adds nothing.
    RefPtr<ObjectFileItem> cut(new ObjectFileItem);
    cut->m_kind = 27;
    cut->m_name = item->m_name;
    cut->m_data = item->m_data.left(item->m_data.size() - 1);
    EXPECT_EQ(type.mhCanImport(cut.get(), second.get()), S_OK);
    EXPECT_EQ(type.mhImport(cut.get(), second.get()), E_VONK_IO_ERROR);
    EXPECT_TRUE(rolesOf(second.get()).isEmpty());

    int options = 0;
    ASSERT_EQ(type.mhImportEx(item, second.get(), &options), S_OK);
    EXPECT_EQ(rolesOf(second.get()), QStringList {QStringLiteral("Approvers")});
    SpWorkflow *area = second->mpoGetSpMgr(1)->mpoGetSp<SpWorkflow>();
    long roleId = 0;
    ASSERT_EQ(area->mhGetRoleID(SpStr(QStringLiteral("APPROVERS")), roleId), S_OK);
    AutoLst<SpWfRoleMember> members;
    ASSERT_EQ(area->mhGetRoleMembers(roleId, members), S_OK);
    ASSERT_EQ(members.GetCount(), 1u);
    EXPECT_EQ(QString(members.GetHead()->moName), QStringLiteral("ERIN"));
    EXPECT_EQ(members.GetHead()->mlUserID, erin);
    EXPECT_EQ(members.GetHead()->mlGroupID, 0);

    // A role of that name (in any case) stays as it is.
    RoleNode other(QStringLiteral("APPROVERS"), {member(QStringLiteral("filler"), QString(), 1, 0)});
    RefPtr<ObjectFileItem> again(new ObjectFileItem);
    again->m_kind = 27;
    again->m_data = other.node->moWriteBlock();
    EXPECT_EQ(type.mhImport(again.get(), second.get()), S_OK);
    EXPECT_EQ(rolesOf(second.get()), QStringList {QStringLiteral("Approvers")});
    members.mvDeleteAll();
    ASSERT_EQ(area->mhGetRoleMembers(roleId, members), S_OK);
    EXPECT_EQ(members.GetCount(), 1u);

    // The role exported from the second vault is the one imported.
    KeepingDoc back;
    ASSERT_EQ(type.mhExportByName(QStringLiteral("Approvers"), 27, second.get(), &back), S_OK);
    ASSERT_EQ(back.items.size(), 1);
    EXPECT_EQ(depsOf(*back.items.front()), QStringList {QStringLiteral("0:ERIN")});
}

// The workflow's role comes into a second vault with the members the
// workflow gave it, found there by name: as a role of its own when the
// vault has none of its name, else joined to the vault's role. A member the
// vault lacks is left out and named.
TEST_F(Roles, AnImportedWorkflowsRoleKeepsItsMembersAndNamesThoseTheVaultLacks)
{
    saveWorkflowWithRole();
    WorkflowRootNode *root = new WorkflowRootNode(vault.get());
    root->mlAddRef();
    KeepingDoc exported;
    ASSERT_EQ(root->mhExport(&exported), S_OK);
    root->mlRelease();
    ASSERT_EQ(exported.items.size(), 1);
    // The members travel by name, as dependencies of the workflow.
    const QStringList deps = depsOf(*exported.items.front());
    EXPECT_TRUE(deps.contains(QStringLiteral("0:erin"))) << deps.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(deps.contains(QStringLiteral("1:Reviewers"))) << deps.join(QLatin1Char(' ')).toStdString();

    makeSecondVault();
    ASSERT_TRUE(second);
    // The second vault knows erin under another id, and no group Reviewers.
    wftest::addUser(second.get(), QStringLiteral("filler"));
    const long erin = wftest::addUser(second.get(), QStringLiteral("erin"));
    alertpane::ScriptedScope prompter;
    prompter->pushAnswer(IDOK);
    WorkflowItemType type;
    ASSERT_EQ(type.mhImport(exported.items.front().get(), second.get()), S_OK);
    const QList<alertpane::PromptRecord> boxes = prompter->records();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.front().text,
              QStringLiteral("The vault has no group named 'Reviewers': it is not a member of "
                             "the role 'Approvers' of the workflow 'Approval'."));
    EXPECT_EQ(rolesOf(second.get()), QStringList {QStringLiteral("Approvers")});

    // Read from the second vault as the tree opens it.
    WorkflowRootNode *secondRoot = new WorkflowRootNode(second.get());
    secondRoot->mlAddRef();
    WorkflowDocNode *doc = nullptr;
    for (WorkflowNode *node : secondRoot->moChildren())
        if (node->moGetWorkflowName() == QStringLiteral("Approval"))
            doc = node->mpoLoadDocNode();
    ASSERT_TRUE(doc);
    WorkflowObjectRole *role = wf::gpoFindRole(doc->mpoGetGraph(), QStringLiteral("Approvers"));
    ASSERT_TRUE(role);
    ASSERT_EQ(role->moGetMembers().size(), 1u);
    const WorkflowObjectRoleMember *m = role->moGetMembers().front().get();
    EXPECT_EQ(m->moGetMemberName(), QStringLiteral("erin"));
    EXPECT_EQ(m->moGetSecondName(), QStringLiteral("Erin E"));
    EXPECT_EQ(m->miGetMemberId(), int(erin));
    EXPECT_FALSE(m->mbIsGroup());
    doc->mlRelease();
    secondRoot->mlRelease();
}

} // namespace
