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

// Builds a vault from the demo JSON, loads one graph from it by name and hands that graph to a
// view, which is drawn first into an image and then through a painter onto a PDF. The ASSERT steps
// end the test where later lines need their result.
TEST(DemoVault, ReleaseProcessOpensInTheEditor)
{
    QString error;
    const RefPtr<VaultInfo> vault =
        treetest::demoVault(QStringLiteral(HS_DEMO_JSON), QStringLiteral("demo-querion"), {}, &error);
    ASSERT_TRUE(vault) << error.toStdString();

    alertpane::ScriptedScope prompter;
    RefPtr<WorkflowGraph> graph(new WorkflowGraph);
    ASSERT_EQ(graph->mhLoad(QStringLiteral("Release Process"), vault.get()), S_OK);
    EXPECT_GE(graph->mlCountObjects(WfType_State), 3);
    {
        // This scope destroys the view before the graph is cleared below.
        WorkflowEditor view;
        view.resize(1400, 520);
        view.mbSetGraph(graph.get());
        view.OnInitialUpdate();
        const QImage shot = view.moRender(QRect(0, 0, 1400, 520));
        // QImage::save does not create missing directories, and the PDF goes to the same place.
        QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
        EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/demo-release-process.png")));
        const QString pdfPath = QStringLiteral(HS_SCREENSHOT_DIR "/demo-release-process.pdf");
        {
            // Leaving this block destroys the painter, then the writer, which completes the PDF
            // before it is read back.
            QPdfWriter pdf(pdfPath);
            QPainter painter(&pdf);
            view.mvPrint(painter, painter.viewport());
        }
        QFile f(pdfPath);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        // The character after "/Page" keeps the page tree's "/Type /Pages" out of the count.
        EXPECT_EQ(bytes.count("/Type /Page\n") + bytes.count("/Type /Page "), 1);
    }
    graph->mvClear();
}
