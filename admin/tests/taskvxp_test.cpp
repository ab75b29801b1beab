// A task travels between two vaults through an export file, through the
// program: the task module exports it from the shared fixture's vault into a
// ".vxp", and the program's import puts it into a second vault, where the
// task module's Tasks node shows it by name.
#include "admin/batchservices.h"
#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/vxpformat.h"
#include "admin/helmsteadapp.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgvault.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

// The first vault comes from the fixture's tree, the second from secondVault(). db keeps the
// second one's database name so that TearDown can drop it.
class TaskVxp : public TreeWorld
{
protected:
    // A second vault on the embedded database, logged in as its Admin.
    void TearDown() override
    {
        // db is empty until secondVault() has run, so a test that stops earlier drops nothing.
        if (!db.isEmpty())
            querion::dropVaultDatabase(QStringLiteral("localhost"), db);
        TreeWorld::TearDown();
    }

    // Makes the login, then the database owned by it, then connects a VaultInfo to it. The checks
    // are EXPECTs because ASSERT cannot be used in a function that returns a value, so the caller
    // has to test mbIsLoggedIn() itself.
    RefPtr<VaultInfo> secondVault()
    {
        const QString server = QStringLiteral("localhost");
        const QString login = QStringLiteral("second_owner");
        const QString password = QStringLiteral("sec0nd-pw");
        // The process id keeps test processes running side by side apart: process 4321 uses
        // "SecondDb4321". The name is stored before anything is created, so TearDown also drops a
        // half-made database.
        db = QStringLiteral("SecondDb%1").arg(QCoreApplication::applicationPid());
        EXPECT_EQ(querion::provisionLogin(server, login, password, false), S_OK);
        // Removes what an earlier run with the same process id may have left. The result is
        // ignored because normally there is nothing to drop.
        querion::dropVaultDatabase(server, db);
        EXPECT_EQ(querion::provisionVaultDatabase(server, QStringLiteral("Second"), db, login), S_OK);
        RefPtr<VaultInfo> vault(new VaultInfo);
        vault->m_vaultName = QStringLiteral("Second");
        vault->m_userName = QStringLiteral("Admin");
        vault->m_userId = 2;
        vault->m_rights.AddTail(1025);
        EXPECT_EQ(querion::test::connectVaultManagers(*vault, server, db, login, password), S_OK);
        return vault;
    }

    QString db;
};

} // namespace

TEST_F(TaskVxp, AnExportedTaskShowsInASecondVaultByName)
{
    alertpane::ScriptedScope prompter;
    useModule(QStringLiteral("Choreling"));
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    TaskInfo task;
    task.moName = QStringLiteral("Convert to PDF");
    task.moRunAsUser = QStringLiteral("svc");
    task.moRunAsPassword = QStringLiteral("pw-1");
    ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpTasks>()->mhUpdateTask(task, long(vault->m_userId)), S_OK);

    // The task module's item type exports the task into an export file.
    auto getTypes = reinterpret_cast<PFN_gvGetObjectFileTypes>(host->module.resolve(hs::exports::gvGetObjectFileTypes));
    ASSERT_TRUE(getTypes);
    QList<ObjectFileItemType *> types;
    getTypes(types);
    ASSERT_EQ(types.size(), 1);
    RefPtr<ExportFileDataSimp> data(new ExportFileDataSimp);
    // The task was saved as "Convert to PDF" and is asked for in lower case, so this also checks
    // that the lookup by name ignores case.
    EXPECT_EQ(types[0]->mhExportByName(QStringLiteral("convert to pdf"), 26, vault, data.get()), S_OK);
    ObjectFileItem *item = data->mpoGetItem();
    ASSERT_TRUE(item);
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    file->mpoGetOrMakeFolder(26, types[0], types[0]->moGetName(26), types[0]->moGetPluralName(26))->mvAppend(item);
    const QString vxp = hs::test::freshDir() + QStringLiteral("/task.vxp");
    {
        // The inner scope closes the file, so all bytes are written before the program reads it.
        QFile out(vxp);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(VxpWriter::toBytes(*file, false));
    }
    // The folder in this file was made with types[0], so the file goes before the item types are
    // released.
    file = nullptr;
    for (ObjectFileItemType *t : types)
        t->Release();

    // The program imports the file into the second vault.
    RefPtr<VaultInfo> second = secondVault();
    // Stops here if any step of secondVault() failed, since its own checks let the test run on.
    ASSERT_TRUE(second->mbIsLoggedIn());
    {
        // The program lives only for the import and is gone before the vault's nodes are built
        // below.
        HelmsteadApp app({QStringLiteral("Helmstead")}, programWithModules({QStringLiteral("Choreling")}));
        ASSERT_TRUE(app.mbInitInstance());
        EXPECT_EQ(app.mhImportExportFile(*second, vxp, kImportReplace), S_OK);
    }

    QList<AdminNode *> nodes;
    // The nodes come from the fixture's host, not from the program that did the import, so the
    // task has to be read through the second vault.
    host->mvGetVaultNodes(second.get(), nodes);
    ASSERT_EQ(nodes.size(), 1);
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    auto *vaultItem = new QTreeWidgetItem(&tree, {second->m_vaultName});
    auto *tasksItem = new QTreeWidgetItem(vaultItem, {nodes[0]->moGetName(AdminNode::ntTreeText)});
    tasksItem->setIcon(0, nodes[0]->mhGetIcon(AdminNode::itTree));
    QList<AdminNode *> kids;
    nodes[0]->mvGetChildren(kids);
    QStringList names;
    for (AdminNode *k : kids) {
        names << k->moGetName(AdminNode::ntTreeText);
        (new QTreeWidgetItem(tasksItem, {names.last()}))->setIcon(0, k->mhGetIcon(AdminNode::itTree));
        // Name and icon have been taken over by now, so the reference can go. The children are
        // released before the nodes they came from.
        k->mlRelease();
    }
    for (AdminNode *n : nodes)
        n->mlRelease();
    EXPECT_TRUE(names.contains(QStringLiteral("Convert to PDF"))) << names.join(QLatin1Char(',')).toStdString();
    // Rows under a collapsed item would be absent from the picture grabbed below.
    tree.expandAll();
    tree.resize(320, 120);
    tree.show();
    QDir shots(QStringLiteral(HS_BIN_DIR));
    // The pictures go into a folder beside the binaries' one; mkpath also succeeds when it exists
    // already.
    shots.cdUp();
    shots.mkpath(QStringLiteral("screenshots"));
    EXPECT_TRUE(tree.grab().save(shots.filePath(QStringLiteral("screenshots/task-imported-second-vault.png"))));
    // Lets go of the vault here, before TearDown drops its database.
    second = nullptr;
}
