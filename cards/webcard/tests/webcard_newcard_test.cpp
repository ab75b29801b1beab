// The web card editor as the card editor opens it (Edit > Configure for
// web...) on a new card of the vault: the page moves the card's first
// control, whose number is 0, below the second; the card is saved with
// File > Save and opened again from the vault. Both controls keep the
// places the page gave them, in the document and on the page opened again;
// on the embedded database and on PostgreSQL.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/app/webcardhook.h"
#include "cards/design/carddlg.h"
#include "cards/design/propbar.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/webcard/browserdlg.h"
#include "cards/webcard/tests/webcardtest.h"
#include "cards/webcard/webcardbridge.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using namespace dbtest;

using webcardtest::js;

namespace {

constexpr int kNew = 57600;
constexpr int kSave = 57603;
constexpr int kInsertEdit = 32778;
constexpr int kConfigureForWeb = 32829;

class NewCardForWeb : public EditorWorld
{
protected:
    // The editor of the program, which finds its page in the installation
    // (beside the language files of the program folder).
    void SetUp() override
    {
        EditorWorld::SetUp();
        if (HasFatalFailure())
            return;
        Registry machine;
        ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(machine.mbSetString(QStringLiteral("LanFileDir"), QStringLiteral(HS_BIN_DIR "/LanFiles/")));
        gvSetWebCardEditor(&gvEditWebCard);
    }
    void TearDown() override
    {
        gvSetWebCardEditor(nullptr);
        Registry machine;
        if (machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, false))
            machine.mbDeleteValue(QStringLiteral("LanFileDir"));
        EditorWorld::TearDown();
    }

    // An edit box placed with the mouse and bound to a variable in its page.
    static void insertEditBox(CMainFrame *frame, QPoint at, const QString &variable)
    {
        ASSERT_TRUE(choose(frame, kInsertEdit));
        QTest::mouseClick(frame->mpoActiveView(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
        PropVanilla *page = frame->mpoPropertiesBar()->mpoGetCurrentPage();
        ASSERT_TRUE(page && page->miTemplateId() == 131);
        choose(findControlAs<QComboBox>(page, 1006), variable);
    }

    // Edit > Configure for web...: the page shown, `act` run on it (it gets
    // the names the page lists, in order), then OK or Cancel.
    void configureForWeb(CMainFrame *frame, const std::function<void(CBrowserDlgFrame &, const QString &)> &act,
                         bool ok)
    {
        m_prompts->pushModalAnswer(ok ? QDialog::Accepted : QDialog::Rejected, [&](QDialog &d) {
            auto &editor = static_cast<CBrowserDlgFrame &>(d);
            editor.resize(900, 800);
            editor.show();
            WebCardBridge *bridge = editor.mpoGetInner()->mpoGetBridge();
            ASSERT_TRUE(bridge);
            ASSERT_TRUE(QTest::qWaitFor([bridge] { return bridge->mbPageReady(); }, 60000));
            act(editor,
                js(editor,
                   QStringLiteral("Array.from(document.querySelectorAll('#controls li .name'))"
                                  ".map(function(e){return e.textContent;}).join('|')"))
                    .toString());
            if (!ok) {
                findControlAs<QPushButton>(&editor, 1226)->click();
                return;
            }
            QSignalSpy finished(&editor, &QDialog::finished);
            findControlAs<QPushButton>(&editor, 1209)->click();
            ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished.count() == 1; }, 30000));
        });
        ASSERT_TRUE(choose(frame, kConfigureForWeb));
        EXPECT_EQ(m_prompts->pendingAnswers(), 0);
    }

    void firstControlKeepsItsWebPlace()
    {
        long id = 0;
        {
            CFormwrightApp app;
            ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright CardVault"))));
            CMainFrame *frame = app.mpoGetMainFrame();
            frame->resize(1100, 800);
            ASSERT_TRUE(choose(frame, kNew));
            ASSERT_EQ(frame->moCardFrames().size(), 1);
            insertEditBox(frame, QPoint(30, 30), QStringLiteral("PartNo"));
            insertEditBox(frame, QPoint(30, 80), QStringLiteral("Description"));
            CFormwrightDoc *doc = frame->moCardFrames().first()->mpoGetDocument();
            ASSERT_EQ(doc->moGetControls().size(), 2u);
            ASSERT_EQ(doc->moGetControls()[0]->mlGetNumber(), 0) << "the first control of a new card is numbered 0";

            // The page moves PartNo below Description; OK tells that the
            // change applies at the save.
            m_prompts->clearRecords();
            configureForWeb(
                frame,
                [this](CBrowserDlgFrame &editor, const QString &listed) {
                    EXPECT_EQ(listed, QStringLiteral("PartNo|Description"));
                    js(editor,
                       QStringLiteral(
                           "document.querySelectorAll('#controls li')[0].querySelectorAll('button')[1].click();"
                           " true"));
                    m_prompts->pushAnswer(IDOK);
                },
                true);
            ASSERT_EQ(m_prompts->records().size(), 2);
            EXPECT_TRUE(m_prompts->records()[0].text.startsWith(
                QStringLiteral("Web data card configuration has been modified.")));

            m_prompts->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
                findControlAs<QLineEdit>(&d, CardDlg::kNameEdit)->setText(QStringLiteral("Web Card"));
                findControlAs<QLineEdit>(&d, CardDlg::kExtensionsEdit)->setText(QStringLiteral("web"));
                findControlAs<QPushButton>(&d, CardDlg::kOk)->click();
            });
            ASSERT_TRUE(choose(frame, kSave));
            ASSERT_FALSE(doc->IsModified());
            id = doc->moCard().mlGetCardID();
            ASSERT_NE(id, 0);
            ASSERT_TRUE(frame->close());
            app.ExitInstance(0);
        }

        // Opened again from the vault: each control has the place the page
        // gave it, and the page lists them so.
        CFormwrightApp app;
        ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))));
        CMainFrame *frame = app.mpoGetMainFrame();
        frame->resize(1100, 800);
        ASSERT_EQ(frame->moCardFrames().size(), 1);
        CFormwrightDoc *doc = frame->moCardFrames().first()->mpoGetDocument();
        // A card opened from the vault numbers its controls after their
        // records: each is found by its variable.
        const auto recordOf = [doc](const QString &variable) -> const WebCardCtrlInfoStruct * {
            for (const CardCtrl *c : doc->moGetControls())
                if (c->moVariable == variable)
                    return doc->mpGetWebCardCtrlInfo(c->mlGetNumber());
            return nullptr;
        };
        const WebCardCtrlInfoStruct *moved = recordOf(QStringLiteral("PartNo"));
        const WebCardCtrlInfoStruct *raised = recordOf(QStringLiteral("Description"));
        ASSERT_TRUE(moved) << "the record of the control numbered 0 when the page moved it was stored";
        ASSERT_TRUE(raised);
        EXPECT_EQ(moved->mlFlatIndex, 1);
        EXPECT_EQ(raised->mlFlatIndex, 0);
        configureForWeb(
            frame,
            [](CBrowserDlgFrame &, const QString &listed) { EXPECT_EQ(listed, QStringLiteral("Description|PartNo")); },
            false);
        frame->moCardFrames().first()->mpoGetDocument()->SetModifiedFlag(false);
        ASSERT_TRUE(frame->close());
        app.ExitInstance(0);
    }

    alertpane::ScriptedScope m_prompts;
};

} // namespace

TEST_F(NewCardForWeb, TheFirstControlKeepsItsWebPlaceThroughASave) { firstControlKeepsItsWebPlace(); }

using NewCardForWebPostgres = OnPostgres<NewCardForWeb>;

TEST_F(NewCardForWebPostgres, TheFirstControlKeepsItsWebPlaceThroughASave) { firstControlKeepsItsWebPlace(); }
