// The view set-up program: its input file, its refusal without the
// administrator's rights, and the view it makes for every account.
#include "outside/scopeprep/scopeprep.h"

#include "shared/infra/settings.h"

#include "platform/hresult_codes.h"

#include "testsupport/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The view folder is only named here and not made: attachShared() needs an existing parent and a
// folder that is not there yet.
scopeprep::VaultDescription demoVault(const QString &folder)
{
    scopeprep::VaultDescription v;
    v.vaultName = QStringLiteral("Drawings");
    v.archiveServer = QStringLiteral("arc1");
    v.databaseName = QStringLiteral("DrawingsDb");
    v.databaseServer = QStringLiteral("postgresql://db1:5432");
    v.localFolder = folder + QStringLiteral("/Drawings");
    v.archivePort = 3030;
    v.vaultId = *Guid::parseBraced(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    v.archiveVersion = QStringLiteral("9.0");
    v.description = QStringLiteral("Shared by the office");
    return v;
}

// An exit code of -1 stands for a program that did not start, did not finish in time or crashed,
// so it matches neither of the statuses 0 and 1 the tests expect.
struct ProgramRun
{
    int exitCode = -1;
    QString stdErr;
    QString stdOut;
};

// The program as the administration program starts it; `asUid` other than
// -1 runs it under that account (needs root).
ProgramRun runScopeprep(const QStringList &args, int asUid = -1)
{
    QProcess process;
    // The modifier runs in the child process between fork and exec, so the test itself keeps its
    // account.
    if (asUid >= 0)
        process.setChildProcessModifier([asUid] {
            // The group is changed first, because after setuid the process no longer has the right
            // to change it. _exit ends the child without running the cleanup of the test program
            // it was forked from, and 99 tells this case from the program's own statuses.
            if (::setgid(gid_t(asUid)) != 0 || ::setuid(uid_t(asUid)) != 0)
                ::_exit(99);
        });
    process.start(QStringLiteral(HS_BIN_DIR "/Scopeprep"), args);
    ProgramRun run;
    // Also false when the program could not be started. The limit is 60 seconds.
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Trimming takes off the final line break, so that a test can compare the end of the message.
    run.stdErr = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    run.stdOut = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    return run;
}

} // namespace

TEST(Scopeprep, DescriptionFileRoundTripsWithoutSecretsAndOnlyForItsOwner)
{
    const QString folder = hs::test::freshDir();
    const QString path = folder + QStringLiteral("/qbx1.tmp");
    const scopeprep::VaultDescription written = demoVault(folder);
    ASSERT_EQ(scopeprep::writeVaultDescription(path, written), S_OK);
    // Keeps only the read bits of group and others; both must be off.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    scopeprep::VaultDescription read;
    ASSERT_EQ(scopeprep::readVaultDescription(path, read), S_OK);
    EXPECT_EQ(read.vaultName, written.vaultName);
    EXPECT_EQ(read.archiveServer, written.archiveServer);
    EXPECT_EQ(read.databaseName, written.databaseName);
    EXPECT_EQ(read.databaseServer, written.databaseServer);
    EXPECT_EQ(read.localFolder, written.localFolder);
    EXPECT_EQ(read.archivePort, 3030);
    EXPECT_EQ(read.vaultId, written.vaultId);
    EXPECT_EQ(read.description, written.description);

    // A file cut short is no description.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The archive ends in a four-byte integer. Three bytes less leave one byte of it, so all
    // fields before it still read well and only the last read fails.
    ASSERT_TRUE(file.resize(file.size() - 3));
    file.close();
    EXPECT_EQ(scopeprep::readVaultDescription(path, read), E_FAIL);
}

// Covers refusals that come before any work is done: missing rights, then a wrong switch, and last
// the plain questions that are no errors.
TEST(Scopeprep, RefusesWithoutTheAdministratorsRightsAndMakesNothing)
{
    const QString folder = hs::test::freshDir();
    const QString path = folder + QStringLiteral("/qbx2.tmp");
    ASSERT_EQ(scopeprep::writeVaultDescription(path, demoVault(folder)), S_OK);
    // Root runs it as the account "nobody".
    const ProgramRun run =
        runScopeprep({QStringLiteral("/attach_to_vault_shared"), path}, ::geteuid() == 0 ? 65534 : -1);
    EXPECT_EQ(run.exitCode, 1);
    // This is E_ACCESSDENIED. run() checks the account before it opens the file, so "nobody" gets
    // this result and not a read error for a file that only its owner may read.
    EXPECT_TRUE(run.stdErr.startsWith(QStringLiteral("0x80070005 "))) << qPrintable(run.stdErr);
    // Start and end are checked apart, which leaves the result's name between them open.
    EXPECT_TRUE(run.stdErr.endsWith(QStringLiteral(": ") + scopeprep::notAdministratorText()))
        << qPrintable(run.stdErr);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/Drawings")));
    // An empty answer shows that the vault list has no view for this vault either.
    SettingsLight settings;
    EXPECT_TRUE(settings.moGetShellRoot(QStringLiteral("Drawings")).isEmpty());

    // The arguments are checked before the account, so a wrong switch gives E_INVALIDARG whether
    // or not the test runs as root.
    const ProgramRun usage = runScopeprep({QStringLiteral("/attach"), path});
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_TRUE(usage.stdErr.startsWith(QStringLiteral("0x80070057 "))) << qPrintable(usage.stdErr);
    EXPECT_TRUE(usage.stdErr.contains(QStringLiteral(": Usage: Scopeprep"))) << qPrintable(usage.stdErr);

    // Asked for its usage or version it answers plainly, as every tool does.
    for (const QString &question : {QStringLiteral("--help"), QStringLiteral("--version")}) {
        const ProgramRun answer = runScopeprep({question});
        // The two questions are answered in main() before run() is reached, so they need neither
        // root nor a description file.
        EXPECT_EQ(answer.exitCode, 0) << qPrintable(question);
        EXPECT_TRUE(answer.stdErr.isEmpty()) << qPrintable(answer.stdErr);
        EXPECT_TRUE(answer.stdOut.contains(QStringLiteral("Scopeprep"))) << qPrintable(answer.stdOut);
    }
    EXPECT_TRUE(runScopeprep({QStringLiteral("--help")}).stdOut.startsWith(QStringLiteral("Usage: Scopeprep")));
}

TEST(Scopeprep, MakesTheViewForEveryAccount)
{
    // Making the folder for all users is refused to other accounts, so there would be nothing to
    // check.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the view for all users needs root";
    const QString folder = hs::test::freshDir();
    const QString path = folder + QStringLiteral("/qbx3.tmp");
    const scopeprep::VaultDescription vault = demoVault(folder);
    ASSERT_EQ(scopeprep::writeVaultDescription(path, vault), S_OK);
    const ProgramRun run = runScopeprep({QStringLiteral("/attach_to_vault_shared"), path});
    // Stops the test here on failure, since all later checks need the finished view.
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.stdErr);
    EXPECT_FALSE(QFileInfo::exists(path)) << "the description file goes once read";

    const QString view = folder + QStringLiteral("/Drawings");
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(view).constData(), &st), 0);
    // The mask drops the file type and keeps the permission bits. The result does not depend on
    // the umask, because the program sets the mode again after mkdir.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    for (const char *name : {"/desktop.ini", "/.directory"}) {
        ASSERT_EQ(::stat(QFile::encodeName(view + QLatin1String(name)).constData(), &st), 0) << name;
        // The marker files get their mode after they are written, so this holds under any umask
        // too.
        EXPECT_EQ(st.st_mode & 0777, 0644u) << name;
    }
    // QSettings joins section and key with a slash: VaultID under [Velmora] is read as
    // Velmora/VaultID.
    QSettings ini(view + QStringLiteral("/desktop.ini"), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral(".ShellClassInfo/CLSID")).toString(),
              QStringLiteral("{0BD8E793-D371-11D1-B0B5-0060972919D7}"));
    EXPECT_EQ(ini.value(QStringLiteral("Velmora/VaultID")).toString(), vault.vaultId.toString().toUpper());
    // Server and port of demoVault() joined by a colon.
    EXPECT_EQ(ini.value(QStringLiteral("Velmora/AttachedFrom")).toString(), QStringLiteral("arc1:3030"));

    // The machine's vault list names the view: every account's look-up finds it.
    SettingsLight settings;
    // The root is stored with a slash at its end, though the description names the folder without
    // one.
    EXPECT_EQ(settings.moGetShellRoot(QStringLiteral("Drawings")), view + QLatin1Char('/'));
    Registry entry;
    // Looks in the machine's list alone and only to read, so the values checked below are those
    // the program entered there.
    ASSERT_TRUE(settings.mbOpenVaultKey(QStringLiteral("Drawings"), entry, nullptr, false,
                                        SettingsLight::MachineListOnly | SettingsLight::ReadAccess));
    QString text;
    DWORD port = 0;
    EXPECT_TRUE(entry.mbGetString(QStringLiteral("DbServer"), text) && text == vault.databaseServer);
    EXPECT_TRUE(entry.mbGetDword(QStringLiteral("ServerPort"), port) && port == 3030);

    // A second run finds the folder there: it fails and leaves the view.
    ASSERT_EQ(scopeprep::writeVaultDescription(path, vault), S_OK);
    // The first run removed its description file, hence the new one. This run stops at mkdir,
    // before the list entry and the marker files.
    const ProgramRun again = runScopeprep({QStringLiteral("/attach_to_vault_shared"), path});
    EXPECT_EQ(again.exitCode, 1);
    // The message about the folder that could not be made contains its path.
    EXPECT_TRUE(again.stdErr.contains(view)) << qPrintable(again.stdErr);
    // A failed mkdir returns without calling removeView(), so the files of the first run are still
    // there.
    EXPECT_TRUE(QFileInfo::exists(view + QStringLiteral("/desktop.ini")));
}
