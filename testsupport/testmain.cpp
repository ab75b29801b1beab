// GoogleTest main for tests without widgets: isolated environment and a
// QCoreApplication, so Qt event loops and signal waits work.
#include "testsupport/skips.h"
#include "testsupport/testenv.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    hs::test::isolateEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    hs::test::installSkipRules();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
