// Application commands: the web-help switch, the sorting
// of files picked for import, the client log without its module and the
// feedback library's failures.
#include "admin/appcommands.h"
#include "admin/modulemgr.h"

#include "fixture.h"

#include "shared/infra/settings.h"

#include "outside/alertpane/msgbox.h"

#include <gtest/gtest.h>

namespace {

const QString kWebHelpKey = QStringLiteral("Software\\Tarnwick\\Tarnwick 2026\\User Interface\\Settings\\WebHelp");

// Collects the texts the commands would show to the user. The message hook captures this object,
// so it must be declared before the AppCommands that uses it and outlive it.
struct Messages
{
    QStringList texts;
    AppCommands::Hooks hooks(QString libraryPath = QString())
    {
        AppCommands::Hooks h;
        h.message = [this](const QString &text, unsigned) { texts.append(text); };
        h.feedbackLibraryPath = [libraryPath] { return libraryPath; };
        return h;
    }
};

} // namespace

TEST(CliAppCommands, WebHelpSwitch)
{
    {
        // Removes the whole settings tree so that the first check meets a missing value, whatever
        // an earlier run left behind.
        Registry key;
        if (key.mbOpen(HKEY_CURRENT_USER, QStringLiteral("Software\\Tarnwick"), hs::kUserKeyAccess, false))
            key.mbDeleteKeyTree(QStringLiteral("Tarnwick 2026"));
    }
    EXPECT_TRUE(gbUseWebHelp()) << "missing value";
    gvToggleUseWebHelp();
    EXPECT_FALSE(gbUseWebHelp());
    // Opened only after the first toggle, since the deletion above took this key away and the
    // toggle writes it again.
    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_CURRENT_USER, kWebHelpKey, KEY_READ | KEY_SET_VALUE, false));
    // Starts at 7 so that a read which leaves the variable untouched cannot pass for the expected
    // 0.
    DWORD value = 7;
    ASSERT_TRUE(key.mbGetDword(QStringLiteral("Use Web Help"), value));
    EXPECT_EQ(value, 0u);
    gvToggleUseWebHelp();
    EXPECT_TRUE(gbUseWebHelp());
    // A value of another type counts as on.
    ASSERT_TRUE(key.mbSetString(QStringLiteral("Use Web Help"), QStringLiteral("0")));
    // The text "0" would mean off if it were converted to a number, so a true result shows that
    // the type decides.
    EXPECT_TRUE(gbUseWebHelp());
}

TEST(CliAppCommands, ImportFileKinds)
{
    const QStringList moduleExts {QStringLiteral(".crd"), QStringLiteral(".tar.vaf")};
    struct Row
    {
        const char *name;
        QString path;
        ImportKind kind;
        // The path expected after the call; empty means it must come back unchanged.
        QString after;
    };
    // For "pkg.tar.vaf" the first dot gives ".tar.vaf", which is in the list, while the last would
    // give ".vaf", which is not. The drive root row starts with two backslashes and must end with
    // one.
    const Row rows[] = {
        {"export file", QStringLiteral("/x/objects.VXP"), ImportKind::ExportFile, QString()},
        {"module file", QStringLiteral("/x/card.crd"), ImportKind::ModuleFile, QString()},
        {"module extension from the first dot", QStringLiteral("/x/pkg.tar.vaf"), ImportKind::ModuleFile, QString()},
        {"text file", QStringLiteral("/x/readme.txt"), ImportKind::Unsupported, QString()},
        {"dot only in a folder", QStringLiteral("/x.vxp/readme"), ImportKind::Unsupported, QString()},
        {"drive root", QStringLiteral("D:\\\\objects.vxp"), ImportKind::ExportFile, QStringLiteral("D:\\objects.vxp")},
    };
    for (const Row &row : rows) {
        // A copy, because the classification may rewrite the path it is given.
        QString path = row.path;
        EXPECT_EQ(geClassifyImportFile(path, moduleExts), row.kind) << row.name;
        EXPECT_EQ(path, row.after.isEmpty() ? row.path : row.after) << row.name;
    }
}

TEST(CliAppCommands, ClientLogWithoutModuleAndFeedbackFailures)
{
    ProgramFolder dir;
    dir.writeList("");
    ModuleMgr modules(dir.programPath());
    modules.mvLoad(ModuleMgr::rmRegister);
    Messages messages;
    {
        AppCommands commands(&modules, messages.hooks(dir.folder() + QStringLiteral("/Alertpane.so")));
        EXPECT_TRUE(commands.mbOnCommand(hs::appcmd::kClientLog, nullptr));
        EXPECT_EQ(commands.miLaunchFeedback(nullptr), 2);
        EXPECT_EQ(commands.miLaunchFeedback(nullptr), 2);
        EXPECT_EQ(commands.miFeedbackLoads(), 2) << "a library that failed is tried again";
        EXPECT_FALSE(commands.mbOnCommand(12345, nullptr));
    }
    // One text comes from the client log and one from each of the two failed loads; the unknown
    // command 12345 adds none.
    ASSERT_EQ(messages.texts.size(), 3);
    EXPECT_EQ(messages.texts[0], QStringLiteral("The function gpoCreateLogNode is missing in Journex.so"));
    EXPECT_EQ(messages.texts[1], QStringLiteral("Cannot load ") + dir.folder() + QStringLiteral("/Alertpane.so"));

    // A library without the entry point.
    dir.addModule(QStringLiteral("Alertpane.so"));
    // The same path now has a module file, so the failure moves from loading to finding the entry
    // point. Both return 2, and only the message tells them apart.
    Messages second;
    AppCommands commands(&modules, second.hooks(dir.folder() + QStringLiteral("/Alertpane.so")));
    EXPECT_EQ(commands.miLaunchFeedback(nullptr), 2);
    ASSERT_EQ(second.texts.size(), 1);
    EXPECT_EQ(second.texts[0], QStringLiteral("Cannot find proc in ") + dir.folder() + QStringLiteral("/Alertpane.so"));
}
