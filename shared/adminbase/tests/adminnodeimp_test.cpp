// The default node's rules: identity, export of the children, the right test,
// the vault context and reference counting.
#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/broadcastdata.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/shellids.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/waitcmd.h"

#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

namespace {

// The two ids differ only in their last byte (8 and 9), so a class comparison that skips part of
// the id would take them for equal.
constexpr GUID kClassA {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kClassB {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 9}};

// A node whose names, class, children, export result and required right are
// set by the test; it counts how often its names were asked and whether it
// was exported and destroyed.
struct Probe
{
    // The counters live outside the node so that they can still be read after its last release has
    // deleted it; a probe must therefore outlive its nodes.
    int nameCalls = 0;
    int exported = 0;
    int destroyed = 0;
};

class TestNode : public AdminNodeImp
{
public:
    TestNode(Probe *probe, GUID cls, QString fullName, HRESULT exportResult = S_OK)
        : m_probe(probe)
        , m_class(cls)
        , m_fullName(std::move(fullName))
        , m_exportResult(exportResult)
    {}
    ~TestNode() override { ++m_probe->destroyed; }

    QString moGetName(NameType type) const override
    {
        ++m_probe->nameCalls;
        return type == ntFullName ? m_fullName : QStringLiteral("tree");
    }
    GUID moGetClassID() const override { return m_class; }
    QIcon mhGetIcon(IconType) override { return {}; }
    SysRightBit meGetSysPerm() override { return SysRightBit(m_right); }

    // Each child is handed out with a reference of its own, which the caller has to release. The
    // export test depends on this when it checks that the final release of each child answers 0.
    void mvGetChildren(QList<AdminNode *> &out) override
    {
        for (AdminNode *child : m_children) {
            child->mlAddRef();
            out.append(child);
        }
    }
    // A node without children stands for a leaf: it counts the call and answers the result set by
    // the test. A node with children goes to the base body, which is the code under test.
    HRESULT mhExport(ExportFileDocument *doc) override
    {
        if (m_children.isEmpty()) {
            ++m_probe->exported;
            return m_exportResult;
        }
        return AdminNodeImp::mhExport(doc);
    }

    // The destructor does not release these, so a test that fills the list has to release the
    // children itself.
    QList<AdminNode *> m_children; // one reference each
    std::uint32_t m_right = 0;

private:
    Probe *m_probe;
    GUID m_class;
    QString m_fullName;
    HRESULT m_exportResult;
};

class Holder
{
public:
    // A new node starts without references, so the holder's is the first one, and its release
    // deletes the node unless someone else still holds it.
    explicit Holder(AdminNode *node) : m_node(node) { m_node->mlAddRef(); }
    ~Holder() { m_node->mlRelease(); }
    AdminNode *operator->() const { return m_node; }
    AdminNode *get() const { return m_node; }

private:
    AdminNode *m_node;
};

} // namespace

TEST(AdminNodeImp, SameNodeRules)
{
    // Declared before the holders, so it is destroyed after them: the node destructors still write
    // to it.
    Probe p;
    Holder a(new TestNode(&p, kClassA, QStringLiteral("Vault\\Users")));
    EXPECT_TRUE(a->mbIsSameNode(a.get()));
    EXPECT_EQ(p.nameCalls, 0) << "the node itself is the same node without asking for names";

    Holder twin(new TestNode(&p, kClassA, QStringLiteral("Vault\\Users")));
    Holder otherName(new TestNode(&p, kClassA, QStringLiteral("vault\\users")));
    Holder otherClass(new TestNode(&p, kClassB, QStringLiteral("Vault\\Users")));
    EXPECT_TRUE(a->mbIsSameNode(twin.get()));
    EXPECT_FALSE(a->mbIsSameNode(otherName.get())) << "full names compare case-sensitively";
    EXPECT_FALSE(a->mbIsSameNode(otherClass.get())) << "equal names in different classes differ";
    EXPECT_FALSE(a->mbIsSameNode(nullptr));
}

TEST(AdminNodeImp, ExportStopsAtTheFirstFailingChild)
{
    Probe p;
    // The top bit is set, so the value counts as a failure. Comparing with this particular code
    // shows that the child's own result comes back rather than a general one.
    constexpr HRESULT kFailure = HRESULT(0x80040229u);
    auto *parent = new TestNode(&p, kClassA, QStringLiteral("parent"));
    Holder holder(parent);
    Probe c1, c2, c3;
    for (auto *child :
         {new TestNode(&c1, kClassA, QStringLiteral("1")), new TestNode(&c2, kClassA, QStringLiteral("2"), kFailure),
          new TestNode(&c3, kClassA, QStringLiteral("3"))}) {
        // This is the reference the parent's list stands for, and the first one the new child
        // gets.
        child->mlAddRef();
        parent->m_children.append(child);
    }

    // The leaves ignore the document, so null will do here. The first child answers S_OK, the
    // second kFailure, and the loop ends there with that code.
    EXPECT_EQ(parent->mhExport(nullptr), kFailure);
    EXPECT_EQ(c1.exported, 1);
    EXPECT_EQ(c2.exported, 1);
    EXPECT_EQ(c3.exported, 0) << "the child after the failing one is not exported";

    // Every child handed out for the export was released again: dropping the
    // parent's own references destroys them.
    for (AdminNode *child : parent->m_children)
        EXPECT_EQ(child->mlRelease(), 0);
    // The pointers refer to deleted nodes by now, while the parent lives on until its holder goes.
    parent->m_children.clear();
    EXPECT_EQ(c1.destroyed + c2.destroyed + c3.destroyed, 3);
}

TEST(AdminNodeImp, ExportWithoutChildrenSucceeds)
{
    Probe p;
    auto *node = new TestNode(&p, kClassA, QStringLiteral("x"));
    Holder holder(node);
    // The qualified call passes by the override, which would treat this childless node as a leaf
    // and count it. The base body runs with an empty list, so the counter stays 0.
    EXPECT_EQ(node->AdminNodeImp::mhExport(nullptr), S_OK);
    EXPECT_EQ(p.exported, 0);
}

TEST(AdminNodeImp, DeniedOnlyWhenTheRightIsMissing)
{
    Probe p;
    auto *node = new TestNode(&p, kClassA, QStringLiteral("x"));
    Holder holder(node);
    RefPtr<VaultInfo> vault(new VaultInfo);

    node->m_right = 0;
    EXPECT_FALSE(node->mbIsDenied(*vault)) << "right 0 needs nothing, even with an empty right list";

    node->m_right = 7;
    EXPECT_TRUE(node->mbIsDenied(*vault));
    vault->m_rights.AddTail(3u);
    vault->m_rights.AddTail(9u);
    // Rights 3 and 9 are in the list but 7 is not, so a list that merely has entries does not
    // grant access.
    EXPECT_TRUE(node->mbIsDenied(*vault));
    vault->m_rights.AddTail(7u);
    EXPECT_FALSE(node->mbIsDenied(*vault));
}

TEST(AdminNodeImp, VaultContextAndReferences)
{
    Probe p;
    auto *node = new TestNode(&p, kClassA, QStringLiteral("x"));
    EXPECT_EQ(node->mlAddRef(), 1);

    auto *vault = new VaultInfo;
    vault->AddRef(); // the test's own reference
    // The node takes a reference of its own: one from the test and one from the node make 2.
    node->mvSetVaultInfo(vault);
    EXPECT_EQ(vault->refCount(), 2);
    node->mvSetVaultInfo(vault);
    EXPECT_EQ(vault->refCount(), 2) << "setting the held context again changes nothing";
    EXPECT_EQ(node->mpoVaultInfo(), vault);

    AdminNode *view = node->mpoGetViewNode();
    EXPECT_EQ(view, node);
    // The view node is the node itself with one more reference, which the caller has to give back;
    // without the release below, the node would outlive the next one.
    EXPECT_EQ(node->mlRefCount(), 2);
    view->mlRelease();

    // This is the last reference: the node is deleted inside the call, so from here on only the
    // probe and the context may be looked at.
    EXPECT_EQ(node->mlRelease(), 0);
    EXPECT_EQ(p.destroyed, 1);
    EXPECT_EQ(vault->refCount(), 1) << "the node released its context when destroyed";
    vault->Release();
}

#include "outside/querion/spmgr.h"

TEST(VaultInfo, OwnsItsDataAccessManagers)
{
    // Counts through a pointer because the manager itself is gone by the time the count is read.
    struct CountingMgr : SpMgr
    {
        explicit CountingMgr(int *destroyed) : m_destroyed(destroyed) {}
        ~CountingMgr() override { ++*m_destroyed; }
        int *m_destroyed;
    };
    int destroyed = 0;
    auto *first = new CountingMgr(&destroyed);
    first->AddRef(); // the reference handed to the context
    {
        RefPtr<VaultInfo> vault(new VaultInfo);
        // The context takes over the reference it is given and adds none. That is why replacing
        // the manager below destroys it although the test never releases it.
        vault->mvSetSpMgr(0, first);
        EXPECT_FALSE(vault->mbIsLoggedIn()) << "logged in only with both managers";
        auto *second = new CountingMgr(&destroyed);
        second->AddRef();
        vault->mvSetSpMgr(0, second);
        EXPECT_EQ(destroyed, 1) << "the replaced manager was released";
        auto *third = new CountingMgr(&destroyed);
        third->AddRef();
        vault->mvSetSpMgr(1, third);
        EXPECT_TRUE(vault->mbIsLoggedIn());
        EXPECT_EQ(vault->mpoGetSpMgr(1), third);
        EXPECT_EQ(vault->mpoGetSpMgr(2), nullptr);
    }
    // One manager was replaced in slot 0, and the other two were still in slots 0 and 1 when the
    // context ended: 1 + 2 = 3.
    EXPECT_EQ(destroyed, 3) << "the context released both managers when it went";
}

#include "shared/infra/settings.h"
#include "shared/ui/wficonid.h"
#include "shared/ui/wficonloader.h"

#include "platform/registry.h"

namespace {

// TestNode answers an empty icon, so this class leads the call back to the body in AdminNode and
// supplies the icon id for it.
class IconNode : public TestNode
{
public:
    IconNode(Probe *p, WfIconID id) : TestNode(p, kClassA, QStringLiteral("icon")), m_id(id) {}
    WfIconID meGetIcon(IconType) override { return m_id; }
    QIcon mhGetIcon(IconType type) override { return AdminNode::mhGetIcon(type); }

private:
    WfIconID m_id;
};

// The fatal assertions need a function that returns void, and a failing one leaves only this
// helper, not the test that called it.
void setLocation(const QString &folder)
{
    Registry machine;
    ASSERT_TRUE(
        machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, true));
    ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), folder));
    // Drops the binding made for the previous folder, so that the next icon is looked up in the
    // one just written.
    hs::ui::resetIconLibraryBindings();
}

} // namespace

TEST(AdminNode, IconBodyLoadsFromTheIconLibrary)
{
    Probe p;
    setLocation(QStringLiteral(HS_BIN_DIR "/"));
    for (WfIconID id : {WfIcon_CheckIn, WfIcon_Users}) { // a PNG image id and an icon resource id
        auto *node = new IconNode(&p, id);
        Holder holder(node);
        EXPECT_TRUE(node->mhGetIcon(AdminNode::itTree).isNull()) << "type 0 has no icon from the body";
        EXPECT_FALSE(node->mhGetIcon(AdminNode::itWindow).isNull()) << int(id);
    }
    // The same image id loaded a moment ago from the real folder, so an empty icon now can only
    // come from the changed location.
    setLocation(QStringLiteral("/nonexistent/"));
    auto *node = new IconNode(&p, WfIcon_CheckIn);
    Holder holder(node);
    EXPECT_TRUE(node->mhGetIcon(AdminNode::itWindow).isNull()) << "no library: no icon";
    // Forgets the failed lookup, so that it is not carried over into tests that run later in the
    // same process.
    hs::ui::resetIconLibraryBindings();
}
