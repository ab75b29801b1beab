// The standard-value lists on the list page of the card editor: the file is
// looked up in the language-file folder of the installation and offers its
// lists; where none is installed the designer is told so once, in plain
// words and with the path as this system writes it, and never again at later
// starts.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/design/propbar.h"
#include "cards/design/propvalue.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

const char kListVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "users": [ { "login": "Admin", "fullName": "Administrator" } ],
  "variables": [ { "name": "Finish", "type": 1 }, { "name": "Colour", "type": 1 } ],
  "cards": [
    { "name": "List Card", "type": 0, "folder": "Projects", "extensions": ["dwg"],
      "width": 420, "height": 300,
      "controls": [
        { "type": "combo_dropdown", "x": 10, "y": 10, "width": 180, "height": 24, "variable": "Finish" },
        { "type": "listbox", "x": 10, "y": 60, "width": 180, "height": 60, "variable": "Colour" }
      ] }
  ]
})";

class StdValuesPage : public EditorWorld
{
protected:
    const char *description() const override { return kListVault; }

    // Nothing of an earlier run is remembered; what the other tests of this
    // program found is put back afterwards.
    void SetUp() override
    {
        EditorWorld::SetUp();
        m_wasTold = settings().mbGetString(kTold, m_told);
        settings().mbDeleteValue(kTold);
    }
    void TearDown() override
    {
        if (m_wasTold)
            settings().mbSetString(kTold, m_told);
        else
            settings().mbDeleteValue(kTold);
        EditorWorld::TearDown();
    }

    Registry &settings()
    {
        if (!m_settings.mbIsOpen())
            m_settings.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Card Editor\\Settings"),
                              KEY_ALL_ACCESS, true);
        return m_settings;
    }

    // The installation folder of the product settings.
    static void setInstallation(const QString &folder)
    {
        Registry machine;
        ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), folder));
    }

    static CMainFrame *start(CFormwrightApp &app)
    {
        const long id = cardId(QStringLiteral("List Card"));
        if (id == 0 || !app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))))
            return nullptr;
        CMainFrame *frame = app.mpoGetMainFrame();
        frame->resize(1024, 768);
        QTest::qWait(100);
        return frame;
    }

    // Clicks the control of that type; the properties bar's list page then
    // shows it. The page's source list, or null when the page is not shown.
    static QComboBox *showListPage(CMainFrame *frame, std::int32_t type)
    {
        for (CardCtrl *c : frame->mpoActiveFrame()->mpoGetDocument()->moGetControls()) {
            if (c->mlType != type)
                continue;
            QTest::mouseClick(frame->mpoActiveView(), Qt::LeftButton, Qt::NoModifier,
                              QPoint((c->moRect.left + c->moRect.right) / 2, c->moRect.top + 5));
            QCoreApplication::processEvents();
            PropVanilla *page = frame->mpoPropertiesBar()->mpoGetCurrentPage();
            return page && page->miTemplateId() == 183 ? findControlAs<QComboBox>(page, PropList::IDC_SOURCE) : nullptr;
        }
        return nullptr;
    }

    static QStringList items(QComboBox *combo)
    {
        QStringList out;
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
        return out;
    }

    const QString kTold = QStringLiteral("StdValMissingTold");
    Registry m_settings;
    QString m_told;
    bool m_wasTold = false;
    alertpane::ScriptedScope m_prompts;
};

} // namespace

// No standard-values file where the program installs its language files
// (the "LanFiles" folder of the build's program folder, the installation of
// these tests): the first list page of the first run says so once (an
// information, with the path written with "/"), no other page or later run
// says it again, and no list of standard values is offered.
TEST_F(StdValuesPage, AMissingFileIsToldOnceAndNeverAsAnError)
{
    const QString expectedPath =
        QDir::cleanPath(QStringLiteral(HS_BIN_DIR)) + QStringLiteral("/LanFiles/StdVal_GB.Lan");
    ASSERT_FALSE(QFile::exists(expectedPath));
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "first run" : "second run");
        CFormwrightApp app;
        CMainFrame *frame = start(app);
        ASSERT_TRUE(frame);
        m_prompts->clearRecords();
        if (run == 0)
            m_prompts->pushAnswer(IDOK);
        QComboBox *source = showListPage(frame, kCtrlComboDropDown);
        ASSERT_TRUE(source);
        ASSERT_TRUE(showListPage(frame, kCtrlListBox));
        ASSERT_TRUE(showListPage(frame, kCtrlComboDropDown));
        const QList<alertpane::PromptRecord> told = m_prompts->records();
        if (run == 1) {
            EXPECT_TRUE(told.isEmpty()) << told.value(0).text.toStdString();
            continue;
        }
        ASSERT_EQ(told.size(), 1);
        EXPECT_EQ(told[0].text,
                  QStringLiteral("No standard-values file is installed (\"%1\"), so no lists of standard "
                                 "values are offered. This message is not shown again.")
                      .arg(expectedPath));
        EXPECT_FALSE(told[0].text.contains(QLatin1Char('\\')));
        EXPECT_TRUE(told[0].style & MB_ICONINFORMATION);
        EXPECT_FALSE(told[0].style & MB_ICONERROR);
        EXPECT_FALSE(items(source).contains(QStringLiteral("Finishes")));
    }
}

// The file installed in the "LanFiles" folder of the installation offers
// its lists on the list page, without a word.
TEST_F(StdValuesPage, TheInstalledFileOffersItsLists)
{
    QTemporaryDir install;
    ASSERT_TRUE(install.isValid());
    ASSERT_TRUE(QDir(install.path()).mkdir(QStringLiteral("LanFiles")));
    QFile file(install.filePath(QStringLiteral("LanFiles/StdVal_GB.Lan")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xa7[3]\n0 [Finishes]\n1 [Matt]\n2 [Gloss]\n");
    file.close();
    setInstallation(install.path());
    const QScopeGuard back([] { setInstallation(QStringLiteral(HS_BIN_DIR "/")); });

    CFormwrightApp app;
    CMainFrame *frame = start(app);
    ASSERT_TRUE(frame);
    m_prompts->clearRecords();
    QComboBox *source = showListPage(frame, kCtrlComboDropDown);
    ASSERT_TRUE(source);
    EXPECT_TRUE(items(source).contains(QStringLiteral("Finishes"))) << items(source).join(u'|').toStdString();
    EXPECT_TRUE(m_prompts->records().isEmpty());
}
