// GoogleTest main for widget tests: isolated environment and a QApplication
// (the tests run on Qt's offscreen platform unless told otherwise).
#include "outside/alertpane/prompter.h"
#include "testsupport/skips.h"
#include "testsupport/testenv.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    hs::test::isolateEnvironment();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    hs::test::installSkipRules();
    QApplication app(argc, argv);
    // A box no test scripted answers as an unattended run would: offscreen
    // nobody could click it, and the test would wait until it timed out.
    alertpane::prompter().setUnattended();
    return RUN_ALL_TESTS();
}
