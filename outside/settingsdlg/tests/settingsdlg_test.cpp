// The settings dialog object, loaded from its library by class id: it answers
// its interface and shows its dialog modally.

#include "outside/settingsdlg/settingsdlg.h"

#include "outside/alertpane/prompter.h"

#include <QDialog>
#include <QLabel>

#include <gtest/gtest.h>

TEST(SettingsDlg, CreatedByClassIdShowsTheSettings)
{
    const QString lib = QStringLiteral(HS_BIN_DIR "/SettingsDlg.so");
    hs::com::setInprocServerLookup(
        [lib](const CLSID &clsid) { return clsid == CLSID_SettingsDlgObject ? lib : QString(); });
    ComPtr<ISettingsDlg> dlg;
    ASSERT_EQ(CoCreateInstance(CLSID_SettingsDlgObject, ISettingsDlg::iid, dlg.putVoid()), S_OK);
    alertpane::ScriptedScope prompter;
    int labels = 0;
    prompter->pushModalAnswer(QDialog::Rejected,
                              [&labels](QDialog &shown) { labels = int(shown.findChildren<QLabel *>().size()); });
    EXPECT_EQ(dlg->mhShow(nullptr), S_OK);
    EXPECT_GE(labels, 4);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    hs::com::setInprocServerLookup(nullptr);
}
