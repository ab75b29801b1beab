// The module manager against real libraries: the list file, load failures,
// binding and look-up by file name, call order, file types and item types.
#include "admin/modulemgr.h"
#include "shared/infra/errlog.h"

#include "fixture.h"

#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/imagelist.h"

#include "outside/alertpane/prompter.h"
#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

namespace {

// Names come back in the manager's own order and spelling, so one comparison checks which modules
// loaded, in what order and how each name is kept.
QStringList loadedNames(const ModuleMgr &mgr)
{
    QStringList names;
    for (const ModuleMgr::AdmModule *m : mgr.modules())
        names << m->fileName;
    return names;
}

// Gives one entry per recorded box, so comparing the whole list also checks how many boxes were
// shown.
QStringList promptTexts()
{
    QStringList texts;
    for (const auto &r : alertpane::prompter().records())
        texts << r.text;
    return texts;
}

// Loads without touching the file-type registration.
constexpr int kNoRegistration = 0;

} // namespace

TEST(ModuleMgr, ListWithBlankAndPaddedLinesLoadsTheNamedLibrariesInOrder)
{
    alertpane::ScriptedScope prompts;
    ProgramFolder dir;
    dir.addModule(QStringLiteral("Alpha.so"));
    dir.addModule(QStringLiteral("Beta.so"));
    dir.addModule(QStringLiteral("Unlisted.so"));
    // Both names must be trimmed of spaces, tabs and the carriage return, and whitespace-only
    // lines must not count as names. Unlisted.so is in the folder but not in the list, which shows
    // that the folder itself isn't scanned.
    dir.writeList("\n   \nBeta.so  \r\n\t\n\t  Alpha.so\t\n\n");

    ModuleMgr mgr(dir.programPath());
    mgr.mvLoad(kNoRegistration);
    // The extra parentheses keep the preprocessor from taking the comma between the two names as a
    // macro argument separator; braces alone don't protect it.
    EXPECT_EQ(loadedNames(mgr), (QStringList {QStringLiteral("Beta.so"), QStringLiteral("Alpha.so")}));
    EXPECT_TRUE(prompts->records().isEmpty());

    // Every later call follows the list order.
    RefPtr<VaultInfo> vault(new VaultInfo);
    QList<AdminNode *> nodes;
    mgr.mvGetVaultNodes(vault.get(), nodes);
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(nodes[0]->moGetName(AdminNode::ntTreeText), QStringLiteral("Beta:vault"));
    EXPECT_EQ(nodes[1]->moGetName(AdminNode::ntTreeText), QStringLiteral("Alpha:vault"));
    for (AdminNode *node : nodes)
        EXPECT_EQ(node->mlRelease(), 0) << "each node came with exactly one reference";

    // Loading again drops what was loaded.
    dir.writeList("Alpha.so\n");
    // The list file is read again here. Were the old modules kept, the names would be Beta.so,
    // Alpha.so, Alpha.so.
    mgr.mvLoad(kNoRegistration);
    EXPECT_EQ(loadedNames(mgr), QStringList {QStringLiteral("Alpha.so")});
}

TEST(ModuleMgr, LoadFailuresAreReportedAndSkipped)
{
    alertpane::ScriptedScope prompts;
    ProgramFolder dir;
    // This library lacks gbGetVaultNodes, so it fails at the export check, while Missing.so
    // already fails to open.
    dir.addModule(QStringLiteral("Broken.so"), QStringLiteral("SampleBroken"));
    dir.addModule(QStringLiteral("Alpha.so"));
    // Sparknode.dll isn't in the folder either, so an ordinary entry would be reported like
    // Missing.so. Alpha.so comes last to prove that loading goes on after failures.
    dir.writeList("Broken.so\nMissing.so\nSparknode.dll\nAlpha.so\n");
    prompts->pushAnswer(1);

    ModuleMgr mgr(dir.programPath());
    mgr.mvLoad(kNoRegistration);
    EXPECT_EQ(loadedNames(mgr), QStringList {QStringLiteral("Alpha.so")});
    // One box names every module that failed, each with its reason; the
    // electrical-design module is skipped without a message.
    const QString missing = dir.folder() + QStringLiteral("/Missing.so");
    EXPECT_EQ(promptTexts(),
              QStringList {QStringLiteral("Could not find function gbGetVaultNodes in the module '") + dir.folder()
                           + QStringLiteral("/Broken.so'.\n\nCould not load the module '") + missing
                           + QStringLiteral("'.\n") + missing + QStringLiteral(": No such file or directory")});
    // Each failure is in the log too.
    QFile log(gErrLog().logPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    const QString name = QStringLiteral("Missing.so");
    // utf16() exposes two bytes per code unit, so the ten characters give a 20-byte pattern.
    // Searching for this and the 8-bit form accepts either encoding in the log.
    const QByteArray wide(reinterpret_cast<const char *>(name.utf16()), name.size() * 2);
    EXPECT_TRUE(logged.contains(wide) || logged.contains("Missing.so")) << "the log names the missing module";
    // The skipped module's setup is never called: only Alpha answers.
    RefPtr<VaultInfo> vault(new VaultInfo);
    // Broken.so's ghSetupVault returns E_FAIL, and a module's failure is passed on as the result,
    // so S_OK means it wasn't asked.
    EXPECT_EQ(mgr.mhSetupVault(*vault, SetupData()), S_OK);
}

TEST(ModuleMgr, MissingListFileIsReported)
{
    alertpane::ScriptedScope prompts;
    ProgramFolder dir;
    prompts->pushAnswer(1);
    ModuleMgr mgr(dir.programPath());
    mgr.mvLoad(kNoRegistration);
    EXPECT_TRUE(mgr.modules().isEmpty());
    EXPECT_EQ(promptTexts(),
              QStringList {QStringLiteral("Cannot open '") + dir.folder()
                           + QStringLiteral("/Helmstead.Modules'. Please reinstall the program.")});
}

TEST(ModuleMgr, SetupVaultGoesOnAfterAFailureAndReturnsIt)
{
    alertpane::ScriptedScope prompts;
    ProgramFolder dir;
    for (const char *name : {"One.so", "Two.so", "Three.so"})
        dir.addModule(QString::fromLatin1(name));
    dir.writeList("One.so\nTwo.so\nThree.so\n");
    // The sample module runs in this process and reads the variable at each ghSetupVault call, so
    // only the copy named Two fails.
    qputenv("HS_SAMPLE_SETUP_FAIL", "Two");
    ModuleMgr mgr(dir.programPath());
    mgr.mvLoad(kNoRegistration);
    RefPtr<VaultInfo> vault(new VaultInfo);
    EXPECT_EQ(mgr.mhSetupVault(*vault, SetupData()), E_VONK_INVALID_FILE);
    // Two adds its name before returning its error, and Three shows that the loop went on. Three's
    // success must not replace the error kept from Two.
    EXPECT_EQ(vault->m_description, QStringLiteral("One;Two;Three;"));
    // The environment belongs to the whole process, so the variable must not outlast this test.
    // The checks above are non-fatal, so this line is reached even when they fail.
    qunsetenv("HS_SAMPLE_SETUP_FAIL");
}

TEST(ModuleMgr, ExportLookupTakesTheModuleNameWithOrWithoutExtensionAndWithoutRegardToCase)
{
    alertpane::ScriptedScope prompts;
    ProgramFolder dir;
    dir.addModule(QStringLiteral("Journex.so"));
    dir.addModule(QStringLiteral("Netharbor.so"));
    // The first entry differs from the file Journex.so in case and extension, yet must load it;
    // the manager keeps the listed spelling.
    dir.writeList("journex.dll\nNetharbor.so\n");
    ModuleMgr mgr(dir.programPath());
    mgr.mvLoad(kNoRegistration);
    ASSERT_EQ(loadedNames(mgr), (QStringList {QStringLiteral("journex.dll"), QStringLiteral("Netharbor.so")}));

    struct Row
    {
        const char *name;
        const char *module;
        const char *function;
        const char *nodeFrom; // the module whose node the export makes; null: not found
    };
    const Row rows[] = {
        {"listed with .dll, asked with .dll", "Journex.dll", hs::exports::gpoCreateLogNode, "Journex"},
        {"listed with .dll, asked with .so", "journex.so", hs::exports::gpoCreateLogNode, "Journex"},
        {"listed with .dll, asked bare", "JOURNEX", hs::exports::gpoCreateLogNode, "Journex"},
        {"listed with .so, asked bare", "Netharbor", hs::exports::gpoCreateLogNode, "Netharbor"},
        {"listed with .so, asked with .dll in another case", "NETHARBOR.DLL", hs::exports::gpoCreateLogNode,
         "Netharbor"},
        {"unknown function", "Journex.dll", "gpoNoSuchFunction", nullptr},
        {"unknown module", "Trueline.dll", hs::exports::gpoCreateTruelineNode, nullptr},
        {"a name that only starts like a module", "Journ", hs::exports::gpoCreateLogNode, nullptr},
        {"empty name", "", hs::exports::gpoCreateLogNode, nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        auto create = mgr.mpGetProc<PFN_gpoCreateLogNode>(QString::fromLatin1(row.module), row.function);
        if (!row.nodeFrom) {
            EXPECT_EQ(create, nullptr);
            continue;
        }
        ASSERT_NE(create, nullptr);
        AdminNode *node = create(nullptr);
        ASSERT_NE(node, nullptr);
        // The prefix is the base name of the library file, not the listed or requested spelling:
        // asking for JOURNEX gives Journex:log.
        EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QString::fromLatin1(row.nodeFrom) + QStringLiteral(":log"));
        node->mlRelease();
    }
}

TEST(ModuleMgr, FileTypesAndItemTypesGoToTheRightModule)
{
    alertpane::ScriptedScope prompts;
    ProgramFolder dir;
    dir.addModule(QStringLiteral("First.so"));
    dir.addModule(QStringLiteral("Second.so"));
    dir.writeList("First.so\nSecond.so\n");
    ModuleMgr mgr(dir.programPath());
    mgr.mvLoad(kNoRegistration);

    // The first module that registered an extension opens such files.
    AdminNode *node = nullptr;
    // The extension is registered as .smpl, so this path also checks that case is ignored. The
    // file need not exist, since the sample module only takes the name from the path.
    ASSERT_TRUE(mgr.mbOpenRegExtensionFile(QStringLiteral("/data/report.SMPL"), &node));
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("First:report.SMPL"));
    node->mlRelease();
    // The extension starts at the first dot after the last slash or backslash: a.b.vlg yields
    // .b.vlg, while the dot in the folder b.c doesn't count.
    const struct
    {
        const char *path;
        const char *extension;
    } rows[] = {{"/a/b.c/file", ""}, {"/a/b/a.b.vlg", ".b.vlg"}, {"C:\\x.y\\z.smpl", ".smpl"}, {"plain", ""}};
    for (const auto &row : rows)
        EXPECT_EQ(ModuleMgr::moExtensionOf(QString::fromLatin1(row.path)), QString::fromLatin1(row.extension))
            << row.path;
    // The pointer still holds the node released above; clearing it lets the check below show that
    // a failed call sets nothing.
    node = nullptr;
    EXPECT_FALSE(mgr.mbOpenRegExtensionFile(QStringLiteral("/a/b.smpl/file"), &node));
    EXPECT_EQ(node, nullptr);

    // Both claim kinds 30 and 31: the later module's type is in the map.
    ASSERT_TRUE(mgr.typeMap().contains(30));
    EXPECT_EQ(mgr.typeMap().value(30)->moGetName(30), QStringLiteral("Second"));
    EXPECT_EQ(mgr.typeMap().value(31)->moGetName(31), QStringLiteral("Second"));
    // One object serves both kinds. A count of 3 would mean that the reference handed over by
    // gvGetObjectFileTypes was kept as well.
    EXPECT_EQ(mgr.typeMap().value(30)->refCount(), 2) << "one reference per kind";

    // The type image list: two error pictures and the program's, then an
    // object and a folder picture per kind.
    EXPECT_EQ(mgr.miGetTypeImageIndex(30), -1) << "not built yet";
    ImageListXP *images = mgr.mpoGetTypeImageList();
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images, mgr.mpoGetTypeImageList()) << "built once";
    // Three fixed pictures plus two for each of two kinds make 7. Kind 30 takes 3 and 4, kind 31
    // takes 5 and 6, and the index returned is that of the object picture.
    EXPECT_EQ(images->count(), 7);
    EXPECT_EQ(mgr.miGetTypeImageIndex(30), 3);
    EXPECT_EQ(mgr.miGetTypeImageIndex(31), 5);
    EXPECT_EQ(mgr.miGetTypeImageIndex(32), -1);

    QSet<QString> extensions;
    // Module entries go in before the closing All Files pair. Both modules offer the same entry,
    // so the filter repeats it, while the set holds .smpl once and doesn't take up .vxp from the
    // given filter.
    const QString filter =
        mgr.moGetImportFilter(QStringLiteral("Velmora Export Files (*.vxp)|*.vxp|All Files (*.*)|*.*||"), extensions);
    EXPECT_EQ(filter,
              QStringLiteral("Velmora Export Files (*.vxp)|*.vxp|Sample Files (*.smpl)|*.smpl|Sample Files "
                             "(*.smpl)|*.smpl|All Files (*.*)|*.*||"));
    EXPECT_EQ(extensions, QSet<QString> {QStringLiteral(".smpl")});
}
