// The built program, run as a process: a batch run that fails exits with
// status 1 and the result on standard error and leaves no batch files; a
// window start with modules comes up and ends with status 0 and removes the
// stale refresh records.
#include "admin/refreshmsgs.h"

#include "fixture.h"

#include "shared/infra/settings.h"

#include "platform/registry.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// A copy of the program in the fixture's folder, so it reads that folder's
// module list; its libraries come from the build's program folder.
struct ProgramRun
{
    // Stays -1 when the program crashes or overruns the time limit, so a test that expects 0 or 1
    // fails in those cases too.
    int exitCode = -1;
    QString stdErr;
};

// Runs the program to its end and collects the exit code and standard error. Entries in extra go
// in last and replace both the inherited environment and the two set here. The call blocks for up
// to 60 seconds. A run that does not finish comes back with exitCode -1 and an empty stdErr, so
// callers need no separate check for a hang.
ProgramRun runProgram(const ProgramFolder &dir, const QStringList &args, const QProcessEnvironment &extra = {})
{
    const QString program = dir.programPath();
    // A second run in the same folder, as in the test of the register switches, reuses the copy
    // the first run made.
    if (!QFile::exists(program))
        QFile::copy(QStringLiteral(HS_BIN_DIR "/Helmstead"), program);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The copy stands apart from its shared libraries, so the loader has to be told where the
    // build put them.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(HS_BIN_DIR));
    // Qt's offscreen platform draws into memory, so the window tests need no display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    for (const QString &key : extra.keys())
        env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    process.start(program, args);
    ProgramRun run;
    // False also when the process could not be started, not just after the time limit. Either way
    // the default ProgramRun is returned.
    if (!process.waitForFinished(60000)) {
        process.kill();
        // Waits for the killed process to go, so that the QProcess is not destroyed while its
        // child still runs.
        process.waitForFinished();
        return run;
    }
    // QProcess gives a meaningful exit code after a normal exit alone, so a crash is mapped to -1
    // here.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.stdErr = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

} // namespace

// Three modules are listed and the middle one is told to fail, so the failure comes with modules
// on both sides of it. Both input files must be gone afterwards although the batch did not
// succeed.
TEST(HelmsteadProgram, FailedBatchExitsWithItsResultOnStandardError)
{
    ProgramFolder dir;
    for (const char *name : {"One.so", "Two.so", "Three.so"})
        dir.addModule(QString::fromLatin1(name));
    dir.writeList("One.so\nTwo.so\nThree.so\n");
    const QString vaultFile = writeVaultDescription(dir.folder() + QStringLiteral("/vault.dat"));
    const QString setupFile =
        writeSetup(dir.folder() + QStringLiteral("/setup.dat"), {QStringLiteral("/x/readme.txt")});
    // Passed to the child process alone; the test's own environment and the runs of other tests do
    // not see it.
    QProcessEnvironment env;
    env.insert(QStringLiteral("HS_SAMPLE_SETUP_FAIL"), QStringLiteral("Two"));

    // The switch is written partly in capitals here and in small letters in the next two tests, so
    // between them they also check that its case does not matter.
    const ProgramRun run = runProgram(dir, {QStringLiteral("/VONK_install_default_data"), vaultFile, setupFile}, env);
    EXPECT_EQ(run.exitCode, 1) << qPrintable(run.stdErr);
    // Compares just the code and its name at the start of the output; the text behind them may
    // change without breaking the test.
    EXPECT_TRUE(run.stdErr.startsWith(QStringLiteral("0x80040229 E_VONK_INVALID_FILE: "))) << qPrintable(run.stdErr);
    EXPECT_FALSE(QFile::exists(vaultFile));
    EXPECT_FALSE(QFile::exists(setupFile));
}

// The counterpart of the failing batch: one module and a setup with an empty list. Success means
// status 0 and nothing at all on standard error, so a stray warning printed by the program fails
// this test as well.
TEST(HelmsteadProgram, SuccessfulBatchExitsWithZero)
{
    ProgramFolder dir;
    dir.addModule(QStringLiteral("One.so"));
    dir.writeList("One.so\n");
    const QString vaultFile = writeVaultDescription(dir.folder() + QStringLiteral("/vault.dat"));
    const QString setupFile = writeSetup(dir.folder() + QStringLiteral("/setup.dat"), {});
    const ProgramRun run = runProgram(dir, {QStringLiteral("/vonk_install_default_data"), vaultFile, setupFile});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.stdErr);
    EXPECT_TRUE(run.stdErr.isEmpty()) << qPrintable(run.stdErr);
    EXPECT_FALSE(QFile::exists(vaultFile));
}

// With an empty module list no module can be the cause of the failure, so it has to come from
// reading the damaged file. The code expected is E_FAIL, not the one a failing module gives in the
// first test. The good setup file is deleted together with the bad one.
TEST(HelmsteadProgram, BadBatchFileFailsWithoutShowingAnything)
{
    ProgramFolder dir;
    dir.writeList("");
    const QString bad = dir.folder() + QStringLiteral("/vault.dat");
    writeBytes(bad, QByteArray("\x05", 1), kOwnerOnly); // a string length with no text behind it
    const QString setupFile = writeSetup(dir.folder() + QStringLiteral("/setup.dat"), {});
    const ProgramRun run = runProgram(dir, {QStringLiteral("/vonk_install_default_data"), bad, setupFile});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.stdErr.startsWith(QStringLiteral("0x80004005 E_FAIL: "))) << qPrintable(run.stdErr);
    EXPECT_FALSE(QFile::exists(bad));
    EXPECT_FALSE(QFile::exists(setupFile));
}

// Without arguments the program takes its window start instead of a batch. The test plants a
// record before the start and looks for its parent key after the end.
TEST(HelmsteadProgram, WindowStartWithModulesExitsWithZero)
{
    ProgramFolder dir;
    dir.addModule(QStringLiteral("One.so"));
    dir.addModule(QStringLiteral("Two.so"));
    // The blanks before the second name are deliberate: an indented line in the list must not
    // upset the start.
    dir.writeList("One.so\n  Two.so\n");
    {
        // The inner block ends this object's life before the program starts, so the test holds no
        // open key on the record that the program is to remove. Creating the key 12 creates
        // RefreshMsgs above it too.
        Registry stale;
        ASSERT_TRUE(stale.mbOpen(HKEY_CURRENT_USER,
                                 QString::fromUtf16(kHelmsteadKey) + QStringLiteral("\\RefreshMsgs\\12"),
                                 KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, true));
    }
    QProcessEnvironment env;
    // Lets the window start end by itself. If it did not, runProgram would kill the program after
    // 60 seconds and the exit code would be -1.
    env.insert(QStringLiteral("HS_HELMSTEAD_QUIT_AFTER_START"), QStringLiteral("1"));
    const ProgramRun run = runProgram(dir, {}, env);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.stdErr);
    Registry check;
    // Opened with false as the last argument, so the check does not create the key it is looking
    // for. It asks for RefreshMsgs itself, not the record 12: the whole key must be gone.
    EXPECT_FALSE(check.mbOpen(HKEY_CURRENT_USER, QString::fromUtf16(kHelmsteadKey) + QStringLiteral("\\RefreshMsgs"),
                              KEY_READ, false))
        << "the program removed the stale records at start";
}

// Two runs in one folder: the first registers, the second takes back what the first wrote. Neither
// sets the variable that ends a window start, so the switches themselves must make the program
// stop. One switch begins with a slash and the other with a dash, and their capitals differ.
TEST(HelmsteadProgram, RegisterAndUnregisterSwitchesEndAfterTheFileTypes)
{
    ProgramFolder dir;
    dir.addModule(QStringLiteral("One.so"));
    dir.writeList("One.so\n");
    const auto exists = [](const QString &key) {
        Registry reg;
        return reg.mbOpen(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\") + key, KEY_READ, false);
    };
    ProgramRun run = runProgram(dir, {QStringLiteral("/Register")});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.stdErr);
    EXPECT_TRUE(exists(QStringLiteral(".vxp")));
    EXPECT_TRUE(exists(QStringLiteral("SampleModule.File\\shell\\open\\command")));

    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), QString()); // no desktop database updaters in tests
    run = runProgram(dir, {QStringLiteral("-unregserver")}, env);
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.stdErr);
    // Extension and ProgID are separate keys, so both are checked, for the export type and for the
    // type that the module brought.
    EXPECT_FALSE(exists(QStringLiteral(".vxp")));
    EXPECT_FALSE(exists(QStringLiteral("VelmoraExportFile")));
    EXPECT_FALSE(exists(QStringLiteral(".smpl")));
    EXPECT_FALSE(exists(QStringLiteral("SampleModule.File")));
}

// What a real start registers with the desktop: the desktop's own tools,
// asked afterwards in the program's data folders, name the export-file type
// for a ".vxp" file and the program's launcher as the application that opens
// it, as a file manager does on a double-click.
TEST(HelmsteadProgram, StartRegistersExportFilesWithTheDesktop)
{
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (xdgMime.isEmpty() || validate.isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
        GTEST_SKIP() << "xdg-utils, desktop-file-utils or shared-mime-info missing (scripts/install-deps.sh)";
    ProgramFolder dir;
    dir.writeList("");
    // Fresh desktop folders, so the start finds no registration of before.
    QProcessEnvironment env;
    // The same two folders are handed to the program here and to the desktop tools in ask below;
    // with different ones the tools would look where nothing was written.
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.folder() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.folder() + QStringLiteral("/config"));
    env.insert(QStringLiteral("HS_HELMSTEAD_QUIT_AFTER_START"), QStringLiteral("1"));
    const ProgramRun run = runProgram(dir, {}, env);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.stdErr);

    const QString file = dir.folder() + QStringLiteral("/drawings.vxp");
    // The content looks like plain text, so the tools can arrive at the export type by the file
    // name's pattern alone.
    writeBytes(file, QByteArray("plain words that would otherwise look like text\n"), kOwnerOnly);
    const auto ask = [&](const QStringList &args) {
        QProcess process;
        QProcessEnvironment all = QProcessEnvironment::systemEnvironment();
        // Laid over the system environment, so the tool keeps its PATH but looks in the test's
        // data folders.
        all.insert(env);
        process.setProcessEnvironment(all);
        process.start(xdgMime, args);
        EXPECT_TRUE(process.waitForFinished(30000));
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    EXPECT_EQ(ask({QStringLiteral("query"), QStringLiteral("filetype"), file}),
              QStringLiteral("application/x-velmoraexportfile"));
    EXPECT_EQ(
        ask({QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/x-velmoraexportfile")}),
        QStringLiteral("helmstead.desktop"));

    // XDG_DATA_HOME points to the data folder, and the desktop looks for launchers in applications
    // below it. The file's name is also the answer expected from the default query above.
    const QString launcher = dir.folder() + QStringLiteral("/data/applications/helmstead.desktop");
    QFile entry(launcher);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The line breaks on both sides make this a match of the whole line. The quotes keep a path
    // with blanks together as one argument, and %f stands for the one file being opened.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=\"") + dir.programPath() + QStringLiteral("\" %f\n")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=application/x-velmoraexportfile;\n"))) << qPrintable(text);
    QProcess check;
    // Whichever channel the validator writes its complaints to, they end up in the failure message
    // below.
    check.setProcessChannelMode(QProcess::MergedChannels);
    check.start(validate, {launcher});
    ASSERT_TRUE(check.waitForFinished(30000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().constData();
}
