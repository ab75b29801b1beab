// The module-name rule of the services and the fake services that module
// tests use in place of the program.
#include "shared/adminbase/adminnodeimp.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/vaultinfo.h"

#include "testsupport/fakeadminservices.h"

#include <gtest/gtest.h>

namespace {

// Never called; only its address matters, as a value to register and find again.
void someExport() {}

// Answers the same name whichever name type is asked for, which is enough for the lookups by name
// below.
class NamedNode : public AdminNodeImp
{
public:
    explicit NamedNode(QString name) : m_name(std::move(name)) {}
    QString moGetName(NameType) const override { return m_name; }
    GUID moGetClassID() const override { return GUID(); }
    QIcon mhGetIcon(IconType) override { return {}; }

private:
    QString m_name;
};

} // namespace

TEST(AdminServices, ModuleNamesMatchWithOrWithoutExtensionAndWithoutRegardToCase)
{
    struct Row
    {
        const char *fileName;
        const char *requested;
        bool same;
    };
    // A .so or .dll ending is dropped on either side and case is ignored, so netharbor.DLL meets
    // Netharbor.so. Other endings stay part of the name: Netharbor.so.1 and Netharbor.exe match
    // nothing here. A request of just .so leaves no name and does not match either.
    const Row rows[] = {
        {"Netharbor.so", "Netharbor", true},
        {"Netharbor.so", "netharbor.DLL", true},
        {"Netharbor.so", "NETHARBOR.so", true},
        {"netharbor.dll", "Netharbor.so", true},
        {"Netharbor", "Netharbor.so", true},
        {"Netharbor.so", "Netharbo", false},
        {"Netharbor.so", "Netharbor.so.1", false},
        {"Netharbor.so", "Netharbor.exe", false},
        {"Netharbor.so", "", false},
        {"Netharbor.so", ".so", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(hs::sameModuleName(QString::fromLatin1(row.fileName), QString::fromLatin1(row.requested)), row.same)
            << row.fileName << " / " << row.requested;
}

TEST(AdminServices, NodesWithoutTheSecondInterfacesAnswerNull)
{
    // The node lives on the stack, so nothing may take and release a reference on it: a count that
    // falls back to 0 would delete it.
    NamedNode node(QStringLiteral("Plain"));
    EXPECT_EQ(hs::serverNodeInterface(&node), nullptr);
    EXPECT_EQ(hs::vaultNodeInterface(&node), nullptr);
    EXPECT_EQ(hs::serverNodeInterface(nullptr), nullptr);
}

TEST(AdminServices, FakeServicesRecordWhatAModuleAskedAndApplyTheProgramsRules)
{
    FakeAdminServices fake;
    hs::setAdminServices(&fake);
    NamedNode server(QStringLiteral("Archive1"));
    NamedNode vaultNode(QStringLiteral("Drawings"));
    fake.mvAddExport(QStringLiteral("Netharbor.so"), "gpoCreateWebServerNode", reinterpret_cast<void *>(&someExport));
    fake.mvAddServerNode(QStringLiteral("Archive1"), &server);
    fake.mvAddVaultNode(QStringLiteral("Archive1"), QStringLiteral("Drawings"), &vaultNode);
    RefPtr<VaultInfo> vault(new VaultInfo);
    // Both names differ in case from the registered ones, so the vault lookup below succeeds only
    // if it ignores case for server and vault alike.
    vault->m_archiveServer = QStringLiteral("archive1");
    vault->m_vaultName = QStringLiteral("DRAWINGS");

    IAdminServices *services = hs::adminServices();
    ASSERT_EQ(services, &fake);
    EXPECT_EQ(services->mpGetModuleProc(QStringLiteral("NETHARBOR.dll"), "gpoCreateWebServerNode"),
              reinterpret_cast<void *>(&someExport));
    EXPECT_EQ(services->mpGetModuleProc(QStringLiteral("Netharbor"), "gpoOther"), nullptr);
    EXPECT_EQ(services->mpoFindServerNode(QStringLiteral("ARCHIVE1")), &server);
    EXPECT_EQ(services->mpoFindVaultNode(vault.get()), &vaultNode);
    EXPECT_FALSE(services->mpoCreateFVManager());
    services->mvSetStatusText(QStringLiteral("Done"));
    EXPECT_EQ(services->mhOpenNodeView(&vaultNode), S_OK);
    // Opening the same node again brings its view forward instead of adding one, hence one open
    // view and one activation below.
    EXPECT_EQ(services->mhOpenNodeView(&vaultNode), S_OK);
    EXPECT_TRUE(services->mbIsNodeViewOpen(&vaultNode));
    EXPECT_EQ(services->mhReloadRights(vault.get()), S_OK);
    EXPECT_TRUE(services->mbSendRefresh(vault.get(), 1, 2, 3));

    EXPECT_EQ(fake.statusText, QStringLiteral("Done"));
    EXPECT_EQ(fake.openViews.size(), 1);
    EXPECT_EQ(fake.activations, 1);
    ASSERT_EQ(fake.refreshes.size(), 1);
    EXPECT_EQ(fake.refreshes[0].objectId, 3u);
    EXPECT_EQ(fake.reloadedRights, QList<VaultInfo *> {vault.get()});
    // Only calls through the service interface are recorded, not the three registrations: two
    // procedure lookups, two node lookups, the manager, the status text, two view openings, the
    // open check, the rights reload and the refresh make 11.
    EXPECT_EQ(fake.calls.size(), 11);
    // The fake is a local object, so it has to be withdrawn before the test ends, or the global
    // pointer would refer to a destroyed one.
    hs::setAdminServices(nullptr);
}
