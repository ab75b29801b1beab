// File-type registration: the registry entries the program's readers see,
// the freedesktop files the desktop sees, repeat registration, refusal and
// removal.
#include "admin/modulemgr.h"
#include "admin/regext.h"

#include "fixture.h"

#include "shared/infra/settings.h"

#include "outside/alertpane/prompter.h"
#include "platform/paths.h"
#include "platform/registry.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

// Reads the unnamed default value of a key below Software\Classes. A missing key and a missing
// value both give "<missing>", which keeps them apart from a value that is present but empty.
QString readDefault(const QString &key)
{
    Registry reg;
    QString value;
    if (!reg.mbOpen(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\") + key, KEY_READ, false)
        || !reg.mbGetString(QString(), value))
        return QStringLiteral("<missing>");
    return value;
}

bool regKeyExists(const QString &key)
{
    Registry reg;
    return reg.mbOpen(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\") + key, KEY_READ, false);
}

// An unreadable file gives empty text, so a check that expects some content fails there instead of
// stopping the test.
QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Program path and notifier are static in RegExtRequest and so outlive a test. SetUp points them
// at this fixture and TearDown clears them; a test that replaces one of them need not restore it.
class RegExtTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegExtRequest::mvSetProgramPath(dir.programPath());
        // Counts announcements in place of the desktop's updaters. The function holds this, so it
        // must be taken out again before the fixture is destroyed.
        RegExtRequest::mvSetChangeNotifier([this] { ++notified; });
    }
    void TearDown() override
    {
        RegExtRequest::mvSetProgramPath(QString());
        RegExtRequest::mvSetChangeNotifier({});
    }
    ProgramFolder dir;
    int notified = 0;
};

} // namespace

// Loads the module list twice with a new manager and checks the whole registration after each
// load. Between the loads one registry value is spoilt, so the second pass proves a repair and not
// merely that old values are still there. The desktop files are looked at once, after both loads.
TEST_F(RegExtTest, ModuleLoadRegistersExportFilesAndModuleTypes)
{
    alertpane::ScriptedScope prompts;
    dir.addModule(QStringLiteral("Alpha.so"));
    dir.writeList("Alpha.so\n");
    const QString program = dir.programPath();
    int notifiedByFirstStart = 0;
    for (int round = 0; round < 2; ++round) { // every start registers again, to the same result
        ModuleMgr mgr(program);
        mgr.mvLoad(ModuleMgr::rmRegister);
        // Kept so that the last check can tell announcements of the first load from those of the
        // second.
        if (round == 0)
            notifiedByFirstStart = notified;
        // Fatal on purpose: first() further down must not be called on an empty list.
        ASSERT_EQ(mgr.modules().size(), 1);

        EXPECT_EQ(readDefault(QStringLiteral(".vxp")), QStringLiteral("VelmoraExportFile"));
        EXPECT_EQ(readDefault(QStringLiteral("VelmoraExportFile")), QStringLiteral("Velmora Export File"));
        EXPECT_EQ(readDefault(QStringLiteral("VelmoraExportFile\\DefaultIcon")),
                  dir.folder() + QStringLiteral("/Faultbook.so,-108"));
        // Both parts are quoted, so blanks in either path are harmless: for a program at
        // /t/Helmstead the value reads "/t/Helmstead" "%1".
        EXPECT_EQ(readDefault(QStringLiteral("VelmoraExportFile\\shell\\open\\command")),
                  QLatin1Char('"') + program + QStringLiteral("\" \"%1\""));

        // The module left its icon file empty: its own path is written and kept.
        const QString modulePath = dir.folder() + QStringLiteral("/Alpha.so");
        EXPECT_EQ(readDefault(QStringLiteral(".smpl")), QStringLiteral("SampleModule.File"));
        EXPECT_EQ(readDefault(QStringLiteral("SampleModule.File\\DefaultIcon")), modulePath + QStringLiteral(",-3"));
        EXPECT_EQ(mgr.modules().first()->fileTypes.first().iconFile, modulePath);

        // A value changed since is written again by the next start; the
        // values still right are left as they are.
        Registry changed;
        // Opened without creating: the load just done must have written this key.
        ASSERT_TRUE(changed.mbOpen(HKEY_CURRENT_USER,
                                   QStringLiteral("Software\\Classes\\VelmoraExportFile\\shell\\open\\command"),
                                   KEY_SET_VALUE, false));
        // In the first round this spoils the open command, and the check of that command in the
        // second round passes only if the load has put it right. What the second round spoils is
        // not read again.
        ASSERT_TRUE(changed.mbSetString(QString(), QStringLiteral("\"/elsewhere\" \"%1\"")));
    }
    const QString mime = fileText(RegExtRequest::moMimePackagePath(QStringLiteral("VelmoraExportFile")));
    EXPECT_TRUE(mime.contains(QStringLiteral("type=\"application/x-velmoraexportfile\""))) << qPrintable(mime);
    EXPECT_TRUE(mime.contains(QStringLiteral("pattern=\"*.vxp\""))) << qPrintable(mime);
    // The program's launcher opens export files; the module's type, which
    // the module opens, gets an entry of its own.
    const QString launcher = fileText(RegExtRequest::moLauncherPath());
    // The desktop's entry takes %f where the registry's command has %1; both stand for the file to
    // open.
    EXPECT_TRUE(launcher.contains(QStringLiteral("Exec=\"") + program + QStringLiteral("\" %f\n")))
        << qPrintable(launcher);
    // The line break right behind the semicolon shows that the export type is the sole type in the
    // launcher's list; the module's type must not appear there.
    EXPECT_TRUE(launcher.contains(QStringLiteral("MimeType=application/x-velmoraexportfile;\n")));
    // An entry of its own would offer the same program a second time for these files.
    EXPECT_FALSE(QFile::exists(RegExtRequest::moDesktopEntryPath(QStringLiteral("VelmoraExportFile"))));
    const QString module = fileText(RegExtRequest::moDesktopEntryPath(QStringLiteral("SampleModule.File")));
    // The MIME type is the ProgID in small letters behind application/x-, with its point kept:
    // SampleModule.File becomes x-samplemodule.file.
    EXPECT_TRUE(module.contains(QStringLiteral("MimeType=application/x-samplemodule.file;\n"))) << qPrintable(module);
    EXPECT_FALSE(module.contains(QStringLiteral(".so"))) << "a theme icon, not a library";
    EXPECT_GT(notifiedByFirstStart, 0) << "new desktop files are announced";
    // The second load did repair a registry value, yet the count must not move: announcements
    // follow changes of the desktop files, not of the registry.
    EXPECT_EQ(notified, notifiedByFirstStart) << "an unchanged registration does not touch the desktop";
}

// Follows desktop files through their changes: an entry the launcher replaces, a type withdrawn
// from the desktop, and finally the removal of everything the manager registered.
TEST_F(RegExtTest, TheLauncherTakesOverTheExportTypeAndATypeNothingOpensLeavesTheDesktop)
{
    alertpane::ScriptedScope prompts;
    dir.writeList("");
    // An entry of the export type's own, as an earlier registration left it.
    RegExtRequest earlier;
    earlier.extension = QStringLiteral(".vxp");
    earlier.progId = QStringLiteral("VelmoraExportFile");
    earlier.description = QStringLiteral("Velmora Export File");
    earlier.openArguments = QStringLiteral("\"%1\"");
    // Written directly, not through the manager, the export type does get an entry of its own.
    // That is the leftover the load below has to clear away.
    ASSERT_TRUE(earlier.mbWrite());
    ASSERT_TRUE(QFile::exists(RegExtRequest::moDesktopEntryPath(earlier.progId)));

    ModuleMgr mgr(dir.programPath());
    mgr.mvLoad(ModuleMgr::rmRegister);
    // The MIME package has to survive, since it ties the .vxp pattern to the type; just the
    // separate desktop entry goes.
    EXPECT_TRUE(QFile::exists(RegExtRequest::moMimePackagePath(earlier.progId)));
    EXPECT_FALSE(QFile::exists(RegExtRequest::moDesktopEntryPath(earlier.progId))) << "the program is offered once";
    const QString launcher = fileText(RegExtRequest::moLauncherPath());
    EXPECT_TRUE(launcher.contains(QStringLiteral("\nName=") + goGetProductName() + QStringLiteral(" Administration\n")))
        << qPrintable(launcher);
    EXPECT_TRUE(launcher.contains(QStringLiteral("MimeType=application/x-velmoraexportfile;\n")));
    EXPECT_FALSE(launcher.contains(QStringLiteral(".so"))) << qPrintable(launcher);

    // A type that nothing in this build opens is taken off the desktop; the
    // registry store keeps it.
    RegExtRequest closed;
    closed.extension = QStringLiteral(".hsclosed");
    closed.progId = QStringLiteral("Helmstead.ClosedFile");
    closed.description = QStringLiteral("Closed File");
    closed.openArguments = QStringLiteral("\"%1\"");
    // First written with toDesktop at its default, so that there are desktop files for the second
    // write to take away.
    ASSERT_TRUE(closed.mbWrite());
    ASSERT_TRUE(QFile::exists(RegExtRequest::moMimePackagePath(closed.progId)));
    // The writes and the load before this have been counted already, so the check below compares
    // with this number and not with zero.
    const int before = notified;
    closed.toDesktop = false;
    ASSERT_TRUE(closed.mbWrite());
    EXPECT_EQ(readDefault(QStringLiteral(".hsclosed")), QStringLiteral("Helmstead.ClosedFile"));
    EXPECT_FALSE(QFile::exists(RegExtRequest::moMimePackagePath(closed.progId)));
    EXPECT_FALSE(QFile::exists(RegExtRequest::moDesktopEntryPath(closed.progId)));
    // Two files disappear, the MIME package and the desktop entry, but one announcement covers
    // both.
    EXPECT_EQ(notified, before + 1) << "the removal is announced";

    // The same manager takes back what its load registered, the launcher included.
    mgr.mvLoad(ModuleMgr::rmRemove);
    EXPECT_FALSE(QFile::exists(RegExtRequest::moLauncherPath()));
    EXPECT_FALSE(QFile::exists(RegExtRequest::moMimePackagePath(earlier.progId)));
}

// The desktop's own tools, in the private data folder of the test: the MIME
// query names the registered type, and every desktop file we write passes
// the validator.
TEST_F(RegExtTest, TheDesktopKnowsTheRegisteredTypeAndAcceptsOurFiles)
{
    const QString query = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    const QString validate = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    if (query.isEmpty() || validate.isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("update-mime-database")).isEmpty())
        GTEST_SKIP() << "xdg-utils, desktop-file-utils or shared-mime-info missing (scripts/install-deps.sh)";
    // Replaces the counter from SetUp. The query below reads the compiled MIME database, so a
    // package file that was merely written would not be found.
    RegExtRequest::mvSetChangeNotifier({}); // the real database updaters
    RegExtRequest r;
    r.extension = QStringLiteral(".hsprobe");
    r.progId = QStringLiteral("Helmstead.ProbeFile");
    r.description = QStringLiteral("Probe File");
    r.iconFile = dir.folder() + QStringLiteral("/Faultbook.so");
    r.openArguments = QStringLiteral("\"%1\"");
    ASSERT_TRUE(r.mbWrite());
    // The launcher is written without a manager or a module list, so that the validator gets both
    // kinds of desktop file.
    ASSERT_TRUE(RegExtRequest::mbWriteLauncher(dir.programPath()));

    const QString file = dir.folder() + QStringLiteral("/drawing.hsprobe");
    QFile probe(file);
    ASSERT_TRUE(probe.open(QIODevice::WriteOnly));
    probe.write("plain words that would otherwise look like text\n");
    // Closing flushes the text to disk before another process reads the file.
    probe.close();
    QProcess process;
    process.start(query, {QStringLiteral("query"), QStringLiteral("filetype"), file});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), RegExtRequest::moMimeType(r.progId));

    // One entry belongs to the type and one to the program; they are written by different calls,
    // so each has to pass the validator.
    for (const QString &entry : {RegExtRequest::moDesktopEntryPath(r.progId), RegExtRequest::moLauncherPath()}) {
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(validate, {entry});
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << qPrintable(entry) << "\n" << check.readAll().constData();
    }
}

// Each row breaks one rule and keeps the other field good, so a refusal can be traced to its
// cause. For "vxp" with Good.Id it is the missing point that must stop the request. The checks do
// not end the test, so all rows run even if one fails.
TEST_F(RegExtTest, RefusedRequestsWriteNothing)
{
    const struct
    {
        const char *name;
        const char *extension;
        const char *progId;
    } rows[] = {
        {"extension without its point", "vxp", "Good.Id"},
        {"ProgID leaving the folder", ".abc", "../../evil"},
        {"extension with a separator", ".a/b", "Good.Id"},
    };
    for (const auto &row : rows) {
        RegExtRequest r;
        r.extension = QString::fromLatin1(row.extension);
        r.progId = QString::fromLatin1(row.progId);
        r.description = QStringLiteral("d");
        EXPECT_FALSE(r.mbWrite()) << row.name;
        // A refusal has to come before the first write: neither the extension's key nor the
        // ProgID's may be left behind half done.
        EXPECT_FALSE(regKeyExists(r.extension)) << row.name;
        EXPECT_FALSE(regKeyExists(r.progId)) << row.name;
    }
}

// The description holds quotes and a line break to try the writing of the desktop files, and an
// additional verb is planted in the registry to try the removal.
TEST_F(RegExtTest, RemovalDeletesTheWholeTypeAndNotifies)
{
    RegExtRequest r;
    r.extension = QStringLiteral(".vxp");
    r.progId = QStringLiteral("VelmoraExportFile");
    r.description = QStringLiteral("Velmora Export File \"quoted\"\nsecond line");
    r.openArguments = QStringLiteral("\"%1\"");
    ASSERT_TRUE(r.mbWrite());
    // Desktop entries are read line by line, so a raw line break in the description would turn its
    // second half into a line of its own.
    EXPECT_FALSE(fileText(RegExtRequest::moDesktopEntryPath(r.progId)).contains(QStringLiteral("\nsecond line")))
        << "a line break in a value must not start a new entry";
    // A further verb below the ProgID.
    Registry print;
    // mbWrite was not asked for this verb. The ProgID's key can vanish only if removal takes the
    // whole tree below it, not just the keys a request names.
    ASSERT_TRUE(print.mbOpen(HKEY_CURRENT_USER,
                             QStringLiteral("Software\\Classes\\VelmoraExportFile\\shell\\print\\command"),
                             KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, true));
    print.mvClose();

    // The write above has announced itself already; from zero, the count at the end belongs to the
    // removal alone.
    notified = 0;
    EXPECT_TRUE(gbUnregisterFileType(r.extension, r.progId, true, true));
    EXPECT_FALSE(regKeyExists(QStringLiteral(".vxp")));
    EXPECT_FALSE(regKeyExists(QStringLiteral("VelmoraExportFile")));
    EXPECT_FALSE(QFile::exists(RegExtRequest::moMimePackagePath(r.progId)));
    EXPECT_FALSE(QFile::exists(RegExtRequest::moDesktopEntryPath(r.progId)));
    // One announcement for the whole removal, although a MIME package and a desktop entry both
    // went.
    EXPECT_EQ(notified, 1);
}

// A desktop search for the program's own name finds the launcher, which
// carries the product's name as its title.
TEST_F(RegExtTest, TheLauncherIsFoundByTheProgramsName)
{
    // Writes the launcher with no file type registered by the test, since the checks below concern
    // its names alone.
    ASSERT_TRUE(RegExtRequest::mbWriteLauncher(dir.programPath()));
    const QString launcher = fileText(RegExtRequest::moLauncherPath());
    // The leading line break ties the match to the start of a line, so the word cannot be found
    // inside some other value. No line break follows, which leaves room for further keywords.
    EXPECT_TRUE(launcher.contains(QStringLiteral("\nKeywords=Helmstead;"))) << qPrintable(launcher);
    EXPECT_TRUE(launcher.contains(QStringLiteral("\nGenericName=Helmstead "))) << qPrintable(launcher);
    // Desktops compare this value with the class of an open window to group it under its launcher,
    // so the whole line has to match.
    EXPECT_TRUE(launcher.contains(QStringLiteral("\nStartupWMClass=Helmstead\n"))) << qPrintable(launcher);
}
