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

#include <gtest/gtest.h>

namespace {

QString readDefault(const QString &key)
{
    Registry reg;
    QString value;
    if (!reg.mbOpen(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\") + key, KEY_READ, false)
        || !reg.mbGetString(QString(), value))
        return QStringLiteral("<missing>");
    return value;
}

bool keyExists(const QString &key)
{
    Registry reg;
    return reg.mbOpen(HKEY_CURRENT_USER, QStringLiteral("Software\\Classes\\") + key, KEY_READ, false);
}

QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class RegExtTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegExtRequest::mvSetProgramPath(dir.programPath());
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

TEST_F(RegExtTest, ModuleLoadRegistersExportFilesAndModuleTypes)
{
    alertpane::ScriptedScope prompts;
    dir.addModule(QStringLiteral("Alpha.so"));
    dir.writeList("Alpha.so\n");
    const QString program = dir.programPath();
    for (int round = 0; round < 2; ++round) { // every start registers again, to the same result
        ModuleMgr mgr(program);
        mgr.mvLoad(ModuleMgr::rmRegister);
        ASSERT_EQ(mgr.modules().size(), 1);

        EXPECT_EQ(readDefault(QStringLiteral(".vxp")), QStringLiteral("VelmoraExportFile"));
        EXPECT_EQ(readDefault(QStringLiteral("VelmoraExportFile")), QStringLiteral("Velmora Export File"));
        EXPECT_EQ(readDefault(QStringLiteral("VelmoraExportFile\\DefaultIcon")),
            dir.folder() + QStringLiteral("/Faultbook.so,-108"));
        EXPECT_EQ(readDefault(QStringLiteral("VelmoraExportFile\\shell\\open\\command")),
            QLatin1Char('"') + program + QStringLiteral("\" \"%1\""));

        // The module left its icon file empty: its own path is written and kept.
        const QString modulePath = dir.folder() + QStringLiteral("/Alpha.so");
        EXPECT_EQ(readDefault(QStringLiteral(".smpl")), QStringLiteral("SampleModule.File"));
        EXPECT_EQ(readDefault(QStringLiteral("SampleModule.File\\DefaultIcon")),
            modulePath + QStringLiteral(",-3"));
        EXPECT_EQ(mgr.modules().first()->fileTypes.first().iconFile, modulePath);
    }
    const QString mime = fileText(RegExtRequest::moMimePackagePath(QStringLiteral("VelmoraExportFile")));
    EXPECT_TRUE(mime.contains(QStringLiteral("type=\"application/x-velmoraexportfile\"")))
        << qPrintable(mime);
    EXPECT_TRUE(mime.contains(QStringLiteral("pattern=\"*.vxp\""))) << qPrintable(mime);
    const QString desktop = fileText(RegExtRequest::moDesktopEntryPath(QStringLiteral("VelmoraExportFile")));
    EXPECT_TRUE(desktop.contains(QStringLiteral("Exec=\"") + program + QStringLiteral("\" %f\n")))
        << qPrintable(desktop);
    EXPECT_TRUE(desktop.contains(QStringLiteral("MimeType=application/x-velmoraexportfile;\n")));
    EXPECT_EQ(notified, 0) << "registration does not notify the desktop";
}

TEST_F(RegExtTest, RefusedRequestsWriteNothing)
{
    const struct
    {
        const char *name;
        const char *extension;
        const char *progId;
    } rows[] = {
        { "extension without its point", "vxp", "Good.Id" },
        { "ProgID leaving the folder", ".abc", "../../evil" },
        { "extension with a separator", ".a/b", "Good.Id" },
    };
    for (const auto &row : rows) {
        RegExtRequest r;
        r.extension = QString::fromLatin1(row.extension);
        r.progId = QString::fromLatin1(row.progId);
        r.description = QStringLiteral("d");
        EXPECT_FALSE(r.mbWrite()) << row.name;
        EXPECT_FALSE(keyExists(r.extension)) << row.name;
        EXPECT_FALSE(keyExists(r.progId)) << row.name;
    }
}

TEST_F(RegExtTest, RemovalDeletesTheWholeTypeAndNotifies)
{
    RegExtRequest r;
    r.extension = QStringLiteral(".vxp");
    r.progId = QStringLiteral("VelmoraExportFile");
    r.description = QStringLiteral("Velmora Export File \"quoted\"\nsecond line");
    r.openArguments = QStringLiteral("\"%1\"");
    ASSERT_TRUE(r.mbWrite());
    EXPECT_FALSE(
        fileText(RegExtRequest::moDesktopEntryPath(r.progId)).contains(QStringLiteral("\nsecond line")))
        << "a line break in a value must not start a new entry";
    // A further verb below the ProgID.
    Registry print;
    ASSERT_TRUE(print.mbOpen(HKEY_CURRENT_USER,
        QStringLiteral("Software\\Classes\\VelmoraExportFile\\shell\\print\\command"),
        KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY, true));
    print.mvClose();

    EXPECT_TRUE(gbUnregisterFileType(r.extension, r.progId, true, true));
    EXPECT_FALSE(keyExists(QStringLiteral(".vxp")));
    EXPECT_FALSE(keyExists(QStringLiteral("VelmoraExportFile")));
    EXPECT_FALSE(QFile::exists(RegExtRequest::moMimePackagePath(r.progId)));
    EXPECT_FALSE(QFile::exists(RegExtRequest::moDesktopEntryPath(r.progId)));
    EXPECT_EQ(notified, 1);
}
