// Uses the control library the way the card editor and the modules do:
// through Notepane.so and its exported classes only.
#include "controls/blob.h"
#include "controls/dpihelper.h"

#include <QDialog>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// The single test shows a Blob in a dialog while a Recorder notes the text at each change
// callback, then checks CDPIHelper: at 120 dpi, 20 scales to 20 * 120 / 96 = 25.
class Recorder : public BlobCallback
{
public:
    void mvOnBlobChanged(Blob &blob) override { texts << blob.moGetText(); }
    QStringList texts;
};

TEST(NotepaneLibrary, ExportsTheControlAndTheDpiHelper)
{
    QDialog dialog;
    Blob blob(Blob::BuiltInPatterns);
    Recorder recorder;
    blob.mvRegisterCallback(&recorder);
    blob.mvDDX_Control(&dialog, 1000);
    blob.mvSetText(QStringLiteral("a%04db"));
    EXPECT_EQ(blob.moGetText(), QStringLiteral("a%04db"));
    EXPECT_EQ(blob.moGetExample(), QStringLiteral("a0427b"));
    EXPECT_EQ(recorder.texts, QStringList {QStringLiteral("a%04db")});
    // characterCount() includes the closing paragraph separator, hence the minus one; the three
    // left are a, one character for the whole %04d pattern, and b.
    EXPECT_EQ(blob.mroGetCtrl().document()->characterCount() - 1, 3);

    CDPIHelper::setScreen(CDPIHelper::Screen::atDpi(120));
    CDPIHelper::deleteInstance();
    EXPECT_EQ(CDPIHelper::get()->scaleX(20), 25);
    EXPECT_EQ(CDPIHelper::pInstance, CDPIHelper::get());
    CDPIHelper::deleteInstance();
    CDPIHelper::resetScreen();
}

} // namespace
