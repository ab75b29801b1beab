// The batch "/install" forms through the built program, with nobody there to
// answer (offscreen, no input), against vaults the test makes (archive
// server in this process on loopback, the users and workflow modules). The
// export file holds a workflow whose rights name a user the target vault and
// the archive server do not know, so the user travels with it as a
// dependency: importing the user shows a notice when the vault may make
// archive-server logins and asks a question when it may not. A run never
// waits: the notice is answered OK and told on standard error; the
// question, which no option of the run settles, ends the run with status 1,
// its result and the question on standard error, and nothing is imported.
// A vault the program does not know, and an archive server that cannot be
// reached, are told as such. Every run has a time bound, so a run that
// waits fails.
#include "fixture.h"

#include "admin/exportfile/exportfiledata.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/dynlib.h"
#include "shared/adminbase/adminnode.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/archive.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace treetest;

namespace batchvault {

const QString kSource = QStringLiteral("Source");
const QString kTarget = QStringLiteral("Second");

struct BatchRun
{
    bool ended = false; // within the time bound
    int exitCode = -1;
    QString stdErr;
};

class BatchRuns : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        useModule(QStringLiteral("Peoplex"));
        addTypes(host->module);
        ASSERT_TRUE(workflowModule.load(QStringLiteral(HS_BIN_DIR "/Workflow.so")))
            << workflowModule.errorString().toStdString();
        addTypes(workflowModule);
        ASSERT_TRUE(table.contains(0) && table.contains(3));
        // The export below writes through the modules' item types.
        exportfile::environment().types = &table;
        exportfile::environment().programFolder = QStringLiteral(HS_BIN_DIR);
        // The source: a workflow whose first state grants rights to "zed",
        // a user of this vault only (no archive-server login).
        QString error;
        ASSERT_TRUE(seedVaultsOn(R"({ "vault": "Source", "database": "SourceDb", "login": "source_owner", %SERVER%
                     "users": [ { "login": "Admin", "rights": [134217728, 8388608] },
                                { "login": "zed", "fullName": "Zed Zimmer" } ],
                     "workflows": [ { "name": "Review", "initial": "Draft",
                       "states": [ { "name": "Draft", "rights": [ { "user": "zed", "bits": "0x3F" } ] },
                                   { "name": "Done" } ],
                       "transitions": [ { "name": "Finish", "from": "Draft", "to": "Done" } ] } ] })",
                                 QString(), QStringLiteral("source"), QStringLiteral("source-pw"), &error))
            << error.toStdString();
        ASSERT_TRUE(seedVaultsOn(R"({ "vault": "Second", "database": "SecondDb", "login": "second_owner", %SERVER%
                     "users": [ { "login": "Admin", "rights": [134217728, 8388608] } ] })",
                                 QString(), QStringLiteral("second"), QStringLiteral("second-pw"), &error))
            << error.toStdString();
        vk::ServerState &state = daemon.state();
        const struct
        {
            QString name, database, owner, password, guid;
        } vaults[] = {
            {kSource, QStringLiteral("SourceDb"), QStringLiteral("source_owner"), QStringLiteral("source-pw"),
             QStringLiteral("5A1C2E3F-4B5D-4E6F-8A7B-9C0D1E2F3A4B")},
            {kTarget, QStringLiteral("SecondDb"), QStringLiteral("second_owner"), QStringLiteral("second-pw"),
             QStringLiteral("0C6E1F2B-8D4A-4E7F-9B3C-5A6D7E8F9012")},
        };
        for (const auto &v : vaults) {
            ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\") + v.name,
                                     {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                      QStringLiteral("VaultID"), QStringLiteral("Description")},
                                     {QString(), v.database, v.database, v.guid, v.name}),
                      S_OK);
            ASSERT_EQ(state.setSqlLogin(v.name, v.owner, v.password), S_OK);
            ASSERT_EQ(state.setLogin(v.name, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
        }
    }
    void addTypes(hs::DynLib &module)
    {
        auto getTypes = module.resolveAs<PFN_gvGetObjectFileTypes>("gvGetObjectFileTypes");
        ASSERT_TRUE(getTypes);
        QList<ObjectFileItemType *> list;
        getTypes(list);
        for (ObjectFileItemType *t : list) {
            QList<ObjectFileItemTypeID> kinds;
            t->mvGetTypeIDs(kinds);
            for (ObjectFileItemTypeID kind : kinds)
                table.insert(kind, t);
            types.append(RefPtr<ObjectFileItemType>(t));
            t->Release();
        }
    }
    void TearDown() override
    {
        exportfile::environment() = exportfile::Environment();
        table.clear();
        types.clear();
        TreeWorld::TearDown();
    }

    // The program in a folder of its own with the users module (and the
    // message-box library the module binds from its folder).
    QString program()
    {
        const QString path = programWithModules({QStringLiteral("Peoplex"), QStringLiteral("Workflow")});
        const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(QStringLiteral(HS_BIN_DIR "/Helmstead"), path));
        QFile::link(QStringLiteral(HS_BIN_DIR "/Alertpane.so"), folder + QStringLiteral("/Alertpane.so"));
        return path;
    }

    // Runs the program; the archive server answers in this process, so its
    // events are served while the program runs. Killed after the bound.
    BatchRun run(const QStringList &args)
    {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(HS_BIN_DIR));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("HS_HELMSTEAD_UNATTENDED"));
        process.setProcessEnvironment(env);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(program(), args);
        BatchRun result;
        EXPECT_TRUE(process.waitForStarted(10000));
        QElapsedTimer clock;
        clock.start();
        while (process.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            process.waitForFinished(10);
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        } else {
            result.ended = true;
            result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        }
        result.stdErr = QString::fromLocal8Bit(process.readAllStandardError());
        return result;
    }

    static bool holdsUser(VaultInfo *vault, const QString &login)
    {
        Lst<SpUmUser *> found;
        const HRESULT hr = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(found, true, 0, login, 0, 0);
        const bool held = SUCCEEDED(hr) && !found.IsEmpty();
        for (SpUmUser *u : found)
            u->Release();
        return held;
    }

    // Whether the vault's Workflows node lists "Review".
    bool holdsWorkflow(VaultInfo *vault) { return workflowsOf(vault).contains(QStringLiteral("Review")); }

    // The names the vault's Workflows node lists.
    QStringList workflowsOf(VaultInfo *vault)
    {
        auto vaultNodes = workflowModule.resolveAs<PFN_gbGetVaultNodes>("gbGetVaultNodes");
        QList<AdminNode *> nodes;
        if (!vaultNodes || !vaultNodes(vault, nodes))
            return {};
        QStringList names;
        for (AdminNode *root : nodes) {
            QList<AdminNode *> workflows;
            root->mvGetChildren(workflows);
            for (AdminNode *w : workflows) {
                names << w->moGetName(AdminNode::ntTreeText);
                w->mlRelease();
            }
            root->mlRelease();
        }
        names.sort();
        return names;
    }

    // The tree's Export of the source vault's Workflows node, as the
    // program runs it, into `data`.
    void exportWorkflows(VaultInfo *source, ExportFileDataImp *data)
    {
        auto vaultNodes = workflowModule.resolveAs<PFN_gbGetVaultNodes>("gbGetVaultNodes");
        ASSERT_TRUE(vaultNodes);
        QList<AdminNode *> nodes;
        ASSERT_TRUE(vaultNodes(source, nodes));
        ASSERT_EQ(nodes.size(), 1);
        const HRESULT exported = nodes[0]->mhExport(data);
        for (AdminNode *n : nodes)
            n->mlRelease();
        ASSERT_EQ(exported, S_OK);
    }

    hs::DynLib workflowModule;
    QList<RefPtr<ObjectFileItemType>> types;
    ObjectFileTypeTable table;
};

TEST_F(BatchRuns, AWorkflowImportThatAsksOrTellsNeverWaits)
{
    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = loggedInVaultsNamed(*prompter, {kSource, kTarget});
    ASSERT_EQ(vaults.size(), 2);
    VaultInfo *source = vaults[0];
    VaultInfo *target = vaults[1];
    ASSERT_TRUE(source && target);
    ASSERT_TRUE(grantRight(source, 1));
    ASSERT_TRUE(grantRight(target, 1));

    const QString folder = hs::test::freshDir(QStringLiteral("batch"));
    const QString file = folder + QStringLiteral("/review.vxp");
    {
        RefPtr<ExportFileDataImp> data(new ExportFileDataImp(QStringLiteral("Exporting")));
        ASSERT_NO_FATAL_FAILURE(exportWorkflows(source, data.get()));
        std::intptr_t at = data->moGetFirstPosition(0);
        ObjectFileItem *user = at ? data->mpoGetNextItem(at) : nullptr;
        ASSERT_TRUE(user) << "the workflow carries its user";
        EXPECT_EQ(user->m_name, QStringLiteral("zed"));
        ASSERT_TRUE(data->mbSaveAs(file));
    }
    const QString password = folder + QStringLiteral("/pw");
    writeBytes(password, kAdminPassword.toUtf8() + '\n', kOwnerOnly);
    ASSERT_FALSE(holdsUser(target, QStringLiteral("zed")));

    // A wrong password is a refused login, whatever else the program logs
    // in with: the run says so and imports nothing.
    {
        ASSERT_EQ(daemon.state().setValues(kTarget, {QStringLiteral("VaultOptions")}, {QString::number(0x0E)}), S_OK);
        const QString wrong = folder + QStringLiteral("/wrong");
        writeBytes(wrong, QByteArray("not the password\n"), kOwnerOnly);
        const BatchRun done = run({QStringLiteral("/install"), kTarget, QStringLiteral("Admin"),
                                   QLatin1Char('@') + wrong, file, QStringLiteral("/replace")});
        ASSERT_TRUE(done.ended) << "the run waits for an answer; it said: " << done.stdErr.toStdString();
        EXPECT_EQ(done.exitCode, 1) << done.stdErr.toStdString();
        EXPECT_TRUE(done.stdErr.contains(QStringLiteral("0x80040200 E_VONK_LOGIN_FAILED: ")))
            << done.stdErr.toStdString();
        EXPECT_FALSE(holdsUser(target, QStringLiteral("zed")));
        EXPECT_FALSE(holdsWorkflow(target));
    }
    // A vault the tree does not hold is said to be unknown to this computer
    // (the archive server was not asked), not taken for a refused login.
    {
        const BatchRun done = run({QStringLiteral("/install"), QStringLiteral("NoSuchVault"), QStringLiteral("Admin"),
                                   QLatin1Char('@') + password, file});
        ASSERT_TRUE(done.ended) << "the run waits for an answer; it said: " << done.stdErr.toStdString();
        EXPECT_EQ(done.exitCode, 1) << done.stdErr.toStdString();
        EXPECT_TRUE(done.stdErr.contains(QStringLiteral(
            "0x800404CD E_FVC_VAULT_DOESNT_EXIST: The vault 'NoSuchVault' is not known to this computer.")))
            << done.stdErr.toStdString();
        EXPECT_FALSE(done.stdErr.contains(QStringLiteral("Archive Server"))) << done.stdErr.toStdString();
        EXPECT_FALSE(done.stdErr.contains(QStringLiteral("Login failed"))) << done.stdErr.toStdString();
    }

    const QString question = QStringLiteral("Failed to add the user 'zed'.");
    const QString notice = QStringLiteral("The user 'zed' was imported without a password");
    struct Row
    {
        const char *name;
        bool loginsMayBeMade; // the target vault's option: notice, else question
        bool descriptionFiles; // the second form
        bool replace;
        int status;
        QString said; // on standard error
    };
    // The question first: after it nothing is imported, and the notice's
    // run then finds zed still missing.
    const Row rows[] = {
        {"question, first form", false, false, false, 1, question},
        {"question, second form", false, true, true, 1, question},
        {"notice, first form with /replace", true, false, true, 0, notice},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(daemon.state().setValues(kTarget, {QStringLiteral("VaultOptions")},
                                           {QString::number(row.loginsMayBeMade ? 0x0E : 0x0C)}),
                  S_OK);
        QStringList args {QStringLiteral("/install")};
        if (row.descriptionFiles) {
            const QString description = writeVaultDescription(folder + QStringLiteral("/vault.dat"), kTarget,
                                                              QStringLiteral("Admin"), kAdminPassword);
            args << description << writeSetup(folder + QStringLiteral("/setup.dat"), {file});
        } else {
            args << kTarget << QStringLiteral("Admin") << QLatin1Char('@') + password << file;
        }
        if (row.replace)
            args << QStringLiteral("/replace");
        const BatchRun done = run(args);
        ASSERT_TRUE(done.ended) << "the run waits for an answer; it said: " << done.stdErr.toStdString();
        EXPECT_EQ(done.exitCode, row.status) << done.stdErr.toStdString();
        EXPECT_TRUE(done.stdErr.contains(row.said)) << done.stdErr.toStdString();
        if (row.status != 0) {
            EXPECT_TRUE(done.stdErr.contains(QStringLiteral("(answered Cancel"))) << done.stdErr.toStdString();
            EXPECT_TRUE(done.stdErr.contains(QStringLiteral("0x80040226 E_VONK_CANCELLED_BY_USER: ")))
                << done.stdErr.toStdString();
        }
        EXPECT_EQ(holdsUser(target, QStringLiteral("zed")), row.status == 0);
        EXPECT_EQ(holdsWorkflow(target), row.status == 0) << "the workflow is imported with its user, or not at all";
    }
}

// With the archive server stopped, "/install" says that the server could
// not be reached, in the login's message and in the run's result, and
// nothing of a refused login or a wrong password.
TEST_F(BatchRuns, AnArchiveServerThatCannotBeReachedIsSaidSo)
{
    alertpane::ScriptedScope prompter;
    ASSERT_TRUE(loggedInVaultsNamed(*prompter, {kTarget}).value(0));
    const QString folder = hs::test::freshDir(QStringLiteral("unreachable"));
    const QString password = folder + QStringLiteral("/pw");
    writeBytes(password, kAdminPassword.toUtf8() + '\n', kOwnerOnly);
    const QString file = folder + QStringLiteral("/empty.vxp");
    writeBytes(file, QByteArray("not read"), kOwnerOnly);
    daemon.stop();
    const BatchRun done =
        run({QStringLiteral("/install"), kTarget, QStringLiteral("Admin"), QLatin1Char('@') + password, file});
    ASSERT_TRUE(done.ended) << "the run waits for an answer; it said: " << done.stdErr.toStdString();
    EXPECT_EQ(done.exitCode, 1) << done.stdErr.toStdString();
    EXPECT_TRUE(done.stdErr.contains(
        QStringLiteral("0x8004041A E_FVC_SOCKET_CANT_CONNECT: Could not connect to the Archive Server.")))
        << done.stdErr.toStdString();
    EXPECT_FALSE(done.stdErr.contains(QStringLiteral("LOGIN_FAILED"))) << done.stdErr.toStdString();
    EXPECT_FALSE(done.stdErr.contains(QStringLiteral("password"))) << done.stdErr.toStdString();
}

// The data of a workflow item with no object, whose trailer (version 17)
// names the initial state given: a state the data lacks, or 1.
QByteArray workflowWithInitialState(std::int32_t initial)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    for (int block = 0; block < 2; ++block) {
        w.writeInt32(17);
        w.writeInt32(0xFFFF);
    }
    w.writeInt32(17);
    w.writeInt32(initial);
    w.writeString(QString());
    w.writeString(QStringLiteral("8f2c1d3e-4a5b-4c6d-8e7f-9a0b1c2d3e4f"));
    w.writeInt32(0xFFFF);
    return out;
}

// "/install" of a file holding the source vault's workflow "Review" (which
// the vault holds, so the copy takes a new name) and two workflows whose
// trailers name no initial state the file holds (12) or name 1: the two are
// refused by the save and named, "Review" is stored as "Review (2)" and
// that is said with both names, all on standard error; the run ends with 0.
// A file that is not there is named.
TEST_F(BatchRuns, AnInstallNamesTheWorkflowsItRefusesOrRenamesAndAFileItCannotFind)
{
    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = loggedInVaultsNamed(*prompter, {kSource});
    ASSERT_EQ(vaults.size(), 1);
    VaultInfo *source = vaults[0];
    ASSERT_TRUE(source);
    ASSERT_TRUE(grantRight(source, 1));

    const QString folder = hs::test::freshDir(QStringLiteral("batch-refused"));
    const QString file = folder + QStringLiteral("/workflows.vxp");
    {
        RefPtr<ExportFileDataImp> data(new ExportFileDataImp(QStringLiteral("Exporting")));
        ASSERT_NO_FATAL_FAILURE(exportWorkflows(source, data.get()));
        for (const auto &[name, initial] : {std::pair<QString, std::int32_t> {QStringLiteral("NoStart"), 12},
                                            std::pair<QString, std::int32_t> {QStringLiteral("StartOne"), 1}}) {
            RefPtr<ObjectFileItem> item(new ObjectFileItem);
            item->m_kind = 3;
            item->m_name = name;
            item->m_data = workflowWithInitialState(initial);
            ASSERT_EQ(data->mhAddItem(item.get(), nullptr), S_OK);
        }
        ASSERT_TRUE(data->mbSaveAs(file));
    }
    const QString password = folder + QStringLiteral("/pw");
    writeBytes(password, kAdminPassword.toUtf8() + '\n', kOwnerOnly);
    ASSERT_EQ(workflowsOf(source), QStringList {QStringLiteral("Review")});

    const BatchRun done =
        run({QStringLiteral("/install"), kSource, QStringLiteral("Admin"), QLatin1Char('@') + password, file});
    ASSERT_TRUE(done.ended) << "the run waits for an answer; it said: " << done.stdErr.toStdString();
    EXPECT_EQ(done.exitCode, 0) << done.stdErr.toStdString();
    for (const QString &said :
         {QStringLiteral("Failed to save workflow!\n\nNo initial state selected."),
          QStringLiteral("These objects were not imported:\n'NoStart' (Workflow): No initial state selected.\n"
                         "'StartOne' (Workflow): No initial state selected."),
          QStringLiteral("'Review' (Workflow) as 'Review (2)'"),
          QStringLiteral("Not everything from the file was imported: objects not imported: 2, parts of objects "
                         "left out: 0.")})
        EXPECT_TRUE(done.stdErr.contains(said)) << said.toStdString() << "\n in: " << done.stdErr.toStdString();
    EXPECT_EQ(workflowsOf(source), (QStringList {QStringLiteral("Review"), QStringLiteral("Review (2)")}));

    const QString missing = folder + QStringLiteral("/missing.vxp");
    const BatchRun gone =
        run({QStringLiteral("/install"), kSource, QStringLiteral("Admin"), QLatin1Char('@') + password, missing});
    ASSERT_TRUE(gone.ended) << gone.stdErr.toStdString();
    EXPECT_EQ(gone.exitCode, 1) << gone.stdErr.toStdString();
    EXPECT_TRUE(gone.stdErr.contains(QStringLiteral("The export file '") + missing
                                     + QStringLiteral("' was not found or cannot be read.")))
        << gone.stdErr.toStdString();
}

} // namespace batchvault
