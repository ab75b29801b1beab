// The card editor's login takes the vault's date format, and a date in
// control logic is stored in that format.

#include "cards/app/formwrightapp.h"
#include "cards/app/tests/editorworld.h"
#include "cards/design/ctrllogicdlg.h"
#include "cards/model/carddoc.h"
#include "cards/model/ctrllogic.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/prompter.h"
#include "outside/clausegrove/clausegrove.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"

#include <QDate>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

class VaultDate : public EditorWorld
{
protected:
    // The application state and the variable library are reached through global accessors and
    // outlive the test body, so each value the test or its login may have set is put back here,
    // before the base class takes its own world down.
    void TearDown() override
    {
        VarLib::instance().mbInit(nullptr, QString());
        gAppState().db = RefPtr<Db>();
        gAppState().vaultName.clear();
        gAppState().dateFormat = 0;
        EditorWorld::TearDown();
    }
    alertpane::ScriptedScope m_prompts;
};

} // namespace

TEST_F(VaultDate, TheLoginTakesTheVaultsDateFormatAndLogicDatesUseIt)
{
    Registry entry;
    ASSERT_TRUE(entry.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Vaults\\") + kVault,
                             KEY_ALL_ACCESS, false));
    // Written before mbLogin runs, because the 103 expected in the application state afterwards
    // has to come from this entry.
    ASSERT_TRUE(entry.mbSetDword(QStringLiteral("DateFmt"), 103));
    CFormwrightApp app;
    gAppState().vaultName = kVault;
    ASSERT_TRUE(app.mbLogin());
    EXPECT_EQ(gAppState().dateFormat, 103);

    // A date condition entered in the control logic dialog.
    VarDefData approved;
    approved.moName = QStringLiteral("Approved");
    // The lookup goes by name and fills in the rest of the definition; the condition below needs
    // the mlID it yields.
    ASSERT_TRUE(VarLib::instance().mbGetVarDef(approved, 0));
    CtrlLogic logic;
    CtrlLogicDlg dialog(logic, CardType_File, kCtrlEdit);
    ASSERT_TRUE(dialog.mbInit());
    clausegrove::CondTreeCtrl *tree = dialog.mpoTree();
    clausegrove::CondTreeNode *root = nullptr, *action = nullptr, *condition = nullptr;
    ASSERT_EQ(tree->GetRoot(root), S_OK);
    ASSERT_EQ(tree->AddAction(root, QStringLiteral("Grey out"), action), S_OK);
    ASSERT_EQ(tree->AddCondition(action, approved.mlID, QVariant(QDate(2024, 3, 5)), 0, condition), S_OK);
    // The checks that follow read logic, not the dialog, so the tree's action and condition must
    // have been carried over by accepting.
    dialog.accept();
    ASSERT_EQ(logic.moActions.size(), 1u);
    ASSERT_EQ(logic.moActions[0]->moValues.size(), 1u);
    // Day 5 and month 3 are both valid as either part, so a swapped order would still give a
    // plausible date, 03/05/2024, and only the exact text tells them apart.
    EXPECT_EQ(logic.moActions[0]->moValues[0]->moText, QStringLiteral("05/03/2024")) << "day, month, year";
}
