// The import step of "/install" with a real export file into the shared
// fixture's logged-in vault, through the program (its module list, its
// export-file support and its batch import): with the recording module
// listed its kinds are imported, dependencies first; with no module listed
// the file holds only unknown kinds and the import fails with
// E_VONK_INVALID_FILE.
#include "admin/batchservices.h"
#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/vxpformat.h"
#include "admin/helmsteadapp.h"

#include "outside/alertpane/prompter.h"
#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "testsupport/recordingmodule.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace treetest;

namespace {

class InstallVxp : public TreeWorld
{
protected:
    // A workflow needing a group and a user, the group needing the user; the
    // file lists the workflow first.
    QString writeFixture()
    {
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        auto add = [&](ObjectFileItemTypeID kind, const QString &name, QList<ObjectFileDependency> deps) {
            RefPtr<ObjectFileItem> item(new ObjectFileItem);
            item->m_kind = kind;
            item->m_name = name;
            item->m_data = name.toUtf8();
            item->m_dependencies = deps;
            file->mpoGetOrMakeFolder(kind, nullptr, QStringLiteral("Kind"), QStringLiteral("Kinds"))
                ->mvAppend(item.get());
        };
        add(3, QStringLiteral("Review"), {{1, QStringLiteral("Designers")}, {0, QStringLiteral("ann")}});
        add(1, QStringLiteral("Designers"), {{0, QStringLiteral("ann")}});
        add(0, QStringLiteral("ann"), {});
        const QString path = hs::test::freshDir() + QStringLiteral("/objects.vxp");
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(VxpWriter::toBytes(*file, false));
        return path;
    }

    HRESULT install(const QString &program, const QString &vxp)
    {
        alertpane::ScriptedScope prompter;
        VaultInfo *vault = loggedInVault(*prompter);
        EXPECT_TRUE(vault);
        if (!vault)
            return E_UNEXPECTED;
        prompter->clearAnswers();
        prompter->setUnansweredHandler([](const alertpane::PromptRecord &r) {
            ADD_FAILURE() << "unexpected prompt: " << r.caption.toStdString() << " / " << r.text.toStdString();
        });
        HelmsteadApp app({QStringLiteral("Helmstead")}, program);
        EXPECT_TRUE(app.mbInitInstance());
        const HRESULT hr = app.mhImportExportFile(*vault, vxp, kImportReplace);
        prompter->setUnansweredHandler({});
        return hr;
    }
};

TEST_F(InstallVxp, ImportsTheListedModulesKindsDependenciesFirst)
{
    hs::DynLib module;
    ASSERT_TRUE(module.load(QStringLiteral(HS_BIN_DIR "/RecordingModule.so")));
    recording::Control *ctl = module.resolveAs<recording::PFN_gpRecordingControl>(recording::kControlExport)();
    ctl->reset();
    const QString vxp = writeFixture();
    EXPECT_EQ(install(programWithModules({QStringLiteral("RecordingModule")}), vxp), S_OK);
    QStringList imports;
    for (const QString &c : std::as_const(ctl->calls)) {
        if (c.startsWith(QStringLiteral("import ")))
            imports << c;
    }
    EXPECT_EQ(imports,
              (QStringList {QStringLiteral("import 0 ann"), QStringLiteral("import 1 Designers"),
                            QStringLiteral("import 3 Review")}));
    ctl->reset();
}

TEST_F(InstallVxp, WithoutAModuleForItsKindsTheFileIsInvalid)
{
    EXPECT_EQ(install(programWithModules({}), writeFixture()), E_VONK_INVALID_FILE);
}

} // namespace
