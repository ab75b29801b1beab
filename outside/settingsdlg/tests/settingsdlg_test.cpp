// The settings dialog object, loaded from its library by class id: it answers
// its interface and shows its dialog modally.

#include "outside/settingsdlg/settingsdlg.h"

#include "outside/alertpane/prompter.h"
#include "shared/infra/settings.h"

#include <QDialog>
#include <QFormLayout>
#include <QLabel>
#include <QMap>

#include <gtest/gtest.h>

TEST(SettingsDlg, CreatedByClassIdShowsTheSettings)
{
    const QString lib = QStringLiteral(HS_BIN_DIR "/SettingsDlg.so");
    hs::com::setInprocServerLookup(
        [lib](const CLSID &clsid) { return clsid == CLSID_SettingsDlgObject ? lib : QString(); });
    ComPtr<ISettingsDlg> dlg;
    ASSERT_EQ(CoCreateInstance(CLSID_SettingsDlgObject, ISettingsDlg::iid, dlg.putVoid()), S_OK);
    alertpane::ScriptedScope prompter;
    QMap<QString, QString> rows; // caption -> value, as the form shows them
    prompter->pushModalAnswer(QDialog::Rejected, [&rows](QDialog &shown) {
        const auto *form = shown.findChild<QFormLayout *>();
        ASSERT_NE(form, nullptr);
        for (int r = 0; r < form->rowCount(); ++r) {
            const QLayoutItem *caption = form->itemAt(r, QFormLayout::LabelRole);
            const QLayoutItem *value = form->itemAt(r, QFormLayout::FieldRole);
            const auto *c = caption ? qobject_cast<QLabel *>(caption->widget()) : nullptr;
            const auto *v = value ? qobject_cast<QLabel *>(value->widget()) : nullptr;
            if (c && v)
                rows.insert(c->text(), v->text());
        }
    });
    EXPECT_EQ(dlg->mhShow(nullptr), S_OK);
    EXPECT_GE(rows.size(), 4);
    // No empty value: the product has its name, and a language folder that
    // does not exist says that no language files are installed.
    EXPECT_FALSE(goGetProductName().isEmpty());
    EXPECT_EQ(rows.value(QStringLiteral("Product:")), goGetProductName());
    EXPECT_TRUE(rows.value(QStringLiteral("Language folder:"))
                    .startsWith(QStringLiteral("None: no language files are installed")))
        << qPrintable(rows.value(QStringLiteral("Language folder:")));
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    hs::com::setInprocServerLookup(nullptr);
}
