// The batch "/install" forms through the built program, with nobody there to
// answer (offscreen, no input), against vaults the test makes (archive
// server in this process on loopback, the users module). The export file
// holds a user the target vault and the archive server do not know: its
// import shows a notice when the vault may make archive-server logins and
// asks a question when it may not. A run never waits: the notice is
// answered OK and told on standard error; the question, which no option of
// the run settles, ends the run with status 1, its result and the question
// on standard error, and nothing is imported. Every run has a time bound,
// so a run that waits fails.
#include "fixture.h"

#include "admin/exportfile/exportfiledata.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkstate.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

using namespace treetest;

namespace batchvault {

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
        auto getTypes = host->module.resolveAs<PFN_gvGetObjectFileTypes>("gvGetObjectFileTypes");
        ASSERT_TRUE(getTypes);
        QList<ObjectFileItemType *> list;
        getTypes(list);
        ASSERT_EQ(list.size(), 1);
        type = RefPtr<ObjectFileItemType>(list.first());
        list.first()->Release();
        // The export below writes users through the module's item type.
        table.insert(0, type.get());
        table.insert(1, type.get());
        exportfile::environment().types = &table;
        exportfile::environment().programFolder = QStringLiteral(HS_BIN_DIR);
        QString error;
        ASSERT_TRUE(seedVaultsOn(R"({ "vault": "Second", "database": "SecondDb", "login": "second_owner", %SERVER%
                     "users": [ { "login": "Admin", "rights": [8388608] } ] })",
                                 QString(), QStringLiteral("second"), QStringLiteral("second-pw"), &error))
            << error.toStdString();
        vk::ServerState &state = daemon.state();
        ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\Second"),
                                 {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                  QStringLiteral("VaultID"), QStringLiteral("Description")},
                                 {QString(), QStringLiteral("SecondDb"), QStringLiteral("SecondDb"),
                                  QStringLiteral("0C6E1F2B-8D4A-4E7F-9B3C-5A6D7E8F9012"), kTarget}),
                  S_OK);
        ASSERT_EQ(state.setSqlLogin(kTarget, QStringLiteral("second_owner"), QStringLiteral("second-pw")), S_OK);
        ASSERT_EQ(state.setLogin(kTarget, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
    }
    void TearDown() override
    {
        exportfile::environment() = exportfile::Environment();
        type = nullptr;
        TreeWorld::TearDown();
    }

    // The program in a folder of its own with the users module (and the
    // message-box library the module binds from its folder).
    QString program()
    {
        const QString path = programWithModules({QStringLiteral("Peoplex")});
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
        const HRESULT hr =
            vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(found, true, 0, login, 0, 0);
        const bool held = SUCCEEDED(hr) && !found.IsEmpty();
        for (SpUmUser *u : found)
            u->Release();
        return held;
    }

    RefPtr<ObjectFileItemType> type;
    ObjectFileTypeTable table;
};

TEST_F(BatchRuns, AnImportThatAsksOrTellsNeverWaits)
{
    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = loggedInVaultsNamed(*prompter, {kVault, kTarget});
    ASSERT_EQ(vaults.size(), 2);
    VaultInfo *source = vaults[0];
    VaultInfo *target = vaults[1];
    ASSERT_TRUE(source && target);
    ASSERT_TRUE(grantRight(source, 1));
    ASSERT_TRUE(grantRight(target, 1));

    // "zed": a user of the source vault only, with no archive-server login.
    {
        Lst<unsigned> none;
        RefPtr<SpUmUser> user(new SpUmUser(0, QStringLiteral("zed"), QStringLiteral("Zed Zimmer"), QString(),
                                           QString(), none, QStringLiteral("zed@example.org"), true));
        user->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUser *> list;
        list.AddTail(user.get());
        ASSERT_EQ(source->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhSaveUsers(long(source->m_userId), SpStr(), list),
                  S_OK);
    }
    const QString folder = hs::test::freshDir(QStringLiteral("batch"));
    const QString file = folder + QStringLiteral("/zed.vxp");
    {
        RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
        ASSERT_EQ(type->mhExportByName(QStringLiteral("zed"), 0, source, data.get()), S_OK);
        ASSERT_TRUE(data->mbSaveAs(file));
    }
    const QString password = folder + QStringLiteral("/pw");
    writeBytes(password, kAdminPassword.toUtf8() + '\n', kOwnerOnly);
    ASSERT_FALSE(holdsUser(target, QStringLiteral("zed")));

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
    }
}

} // namespace batchvault
