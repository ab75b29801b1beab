// The demo vault of the README as the user sees it: its seeded workflow
// "Release Process" opens in the editor (written to build/screenshots/), and
// printing it gives one page.

#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/model/wfgraph.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"

#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "testsupport/pgvault.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

#include <gtest/gtest.h>

TEST(DemoVault, ReleaseProcessOpensInTheEditor)
{
    // The icon library of the build.
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
    hs::ui::resetIconLibraryBindings();
    qputenv("QUERION_DATA_DIR", hs::test::freshDir(QStringLiteral("demo-querion")).toUtf8());
    const QString password = QStringLiteral("demo-owner-for-tests");
    QString error;
    ASSERT_TRUE(treetest::seedVaults(QStringLiteral(HS_DEMO_JSON), password, &error)) << error.toStdString();

    alertpane::ScriptedScope prompter;
    RefPtr<VaultInfo> vault(new VaultInfo);
    vault->m_vaultName = QStringLiteral("Demo");
    vault->m_databaseName = QStringLiteral("Demo");
    vault->m_userId = 2;
    ASSERT_EQ(querion::test::connectVaultManagers(*vault, QStringLiteral("localhost"), QStringLiteral("Demo"),
                                                  QStringLiteral("demo_owner"), password),
              S_OK);
    RefPtr<WorkflowGraph> graph(new WorkflowGraph);
    ASSERT_EQ(graph->mhLoad(QStringLiteral("Release Process"), vault.get()), S_OK);
    EXPECT_GE(graph->mlCountObjects(WfType_State), 3);
    {
        WorkflowEditor view;
        view.resize(1400, 520);
        view.mbSetGraph(graph.get());
        view.OnInitialUpdate();
        const QImage shot = view.moRender(QRect(0, 0, 1400, 520));
        QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
        EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/demo-release-process.png")));
        const QString pdfPath = QStringLiteral(HS_SCREENSHOT_DIR "/demo-release-process.pdf");
        {
            QPdfWriter pdf(pdfPath);
            QPainter painter(&pdf);
            view.mvPrint(painter, painter.viewport());
        }
        QFile f(pdfPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 1);
    }
    graph->mvClear();
}
