// The program's services to modules: a module loaded by the module manager
// calls each service through the services it was handed at load, and the
// main frame, the tree and the refresh broadcast show the effect.
#include "admin/appservices.h"
#include "admin/mainwindow.h"
#include "admin/modulemgr.h"
#include "admin/nodedoc.h"

#include "fixture.h"
#include "main_fakenodes.h"

#include "shared/adminbase/iservernode.h"
#include "shared/adminbase/shellids.h"
#include "shared/ui/refreshmsg.h"

#include "outside/alertpane/prompter.h"
#include "testsupport/privatebus.h"

#include <QDBusConnection>
#include <QLabel>
#include <QMdiArea>
#include <QStatusBar>

#include <gtest/gtest.h>

namespace {

// A server node of the fake tree that answers its second interface.
class ServerWithInterface : public FakeNode, public IServerNode
{
public:
    using FakeNode::FakeNode;
    // A request for IID_IServerNode is answered here; any other interface id falls through to the
    // lookup FakeNode inherits.
    HRESULT mhQueryInterface(REFIID iid, void **out) override
    {
        // The cast selects the IServerNode base within this object. Since out is a void pointer,
        // storing plain this would hand the caller the address of the whole object, not of that
        // base.
        if (iid == hs::ids::IID_IServerNode) {
            *out = static_cast<IServerNode *>(this);
            return S_OK;
        }
        return FakeNode::mhQueryInterface(iid, out);
    }
    int miGetPort() override { return 3030; }
    QString moGetServerName() override { return moGetName(ntTreeText); }
    bool mbAddVault(VaultInfo *) override { return false; }
    HRESULT mhGetServer(IFVServer **) override { return E_NOTIMPL; }
    // Compares tree texts without regard to case, so "drawings" finds the node "Drawings". The
    // child comes back with no reference added, or null when nothing matches.
    AdminNode *mpoFindVault(const QString &name) override
    {
        for (FakeNode *child : std::as_const(children))
            if (child->moGetName(ntTreeText).compare(name, Qt::CaseInsensitive) == 0)
                return child;
        return nullptr;
    }
    HRESULT mhSetupVault(VaultInfo *, const SetupData &) override { return E_NOTIMPL; }
    void mvRemoveVault(AdminNode *) override {}
};

// The function is looked up by its name, so the compiler cannot check this signature against the
// module's; both must be changed together.
typedef void (*PFN_gvSampleUseServices)(const QString &, VaultInfo *, AdminNode *, QStringList &);

} // namespace

TEST(JoinServices, AModuleCallsEveryServiceThroughTheServicesItWasGivenAtLoad)
{
    // Declared first and therefore destroyed last, after the frame and the services that use it.
    hs::test::PrivateBus bus;
    if (!bus.ok())
        GTEST_SKIP() << "no dbus-daemon binary, or it did not start: the refresh broadcast cannot be sent";
    // The connection name has to equal the one passed to mvSetBusName below.
    ASSERT_TRUE(bus.connect(QStringLiteral("services-sender")).isConnected());
    alertpane::ScriptedScope prompts;

    FakeNode root(QStringLiteral("Root"), hs::ids::CLSID_RootNode);
    ServerWithInterface server(QStringLiteral("Archive1"), hs::ids::CLSID_ServerNode);
    FakeNode vault(QStringLiteral("Drawings"), hs::ids::CLSID_VaultNode);
    FakeNode cards(QStringLiteral("Cards"));
    // The nodes live on the stack: the reference taken here is never given back.
    for (FakeNode *n : {&root, static_cast<FakeNode *>(&server), &vault, &cards})
        n->mlAddRef();
    root.children = {&server};
    server.children = {&vault};
    vault.children = {&cards};
    cards.flags = AdminNode::flOpensView;
    vault.vault = new VaultInfo;
    vault.vault->m_vaultName = QStringLiteral("drawings");
    // The case differs from the node names on purpose of the lookup: "ARCHIVE1" and "drawings"
    // stand against the tree texts "Archive1" and "Drawings", which the report must show.
    vault.vault->m_archiveServer = QStringLiteral("ARCHIVE1");
    vault.vault->m_vaultGuid = GUID::literal("{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}");

    ProgramFolder dir;
    dir.addModule(QStringLiteral("Orbital.so"));
    dir.writeList("Orbital.dll\n");
    ModuleMgr modules(dir.programPath());
    ModuleHost host(&root);
    // Set before the frame is built, because the host otherwise returns a null module manager.
    host.modules = &modules;
    MainFrame frame(host);
    ASSERT_TRUE(frame.mbCreate());
    AppServices services(modules, [&frame] { return &frame; });
    services.mvSetBusName(QStringLiteral("services-sender"));
    // Must precede mvLoad, since the module receives its services while it is being loaded.
    modules.mvSetServices(&services);
    modules.mvLoad(0);
    ASSERT_EQ(modules.modules().size(), 1);

    auto use = modules.mpGetProc<PFN_gvSampleUseServices>(QStringLiteral("orbital"), "gvSampleUseServices");
    ASSERT_NE(use, nullptr);
    QStringList report;
    use(QStringLiteral("archive1"), vault.vault.get(), &cards, report);

    // The whole list is compared, so a missing, additional or reordered entry fails the test.
    EXPECT_EQ(
        report,
        (QStringList {QStringLiteral("export found"), QStringLiteral("server Archive1"),
                      QStringLiteral("vault Drawings"), QStringLiteral("manager new"), QStringLiteral("view open"),
                      // Not logged in: the rights cannot be read again.
                      QStringLiteral("rights 80004005"), QStringLiteral("refresh sent")}));
    EXPECT_EQ(frame.moStatusText(), QStringLiteral("Orbital says hello"));
    // Opened twice: one window, the first one active.
    ASSERT_EQ(frame.mpoMdiArea()->subWindowList().size(), 1);
    // Counts calls of mhCreateWindow: a second window for the same node would make it 2.
    EXPECT_EQ(cards.windowsCreated, 1);
    ASSERT_NE(frame.mpoActiveView(), nullptr);
    // The view's node is the card node itself because its viewNode is left null.
    EXPECT_EQ(frame.mpoActiveView()->mpoNode(), &cards);
    EXPECT_TRUE(prompts->records().isEmpty());
}
