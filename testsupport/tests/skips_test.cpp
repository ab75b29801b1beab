// The skip rule: a skip for something missing passes on a developer's
// machine and fails when CI is set; a skip marked as right everywhere stays
// a skip; every skip is listed. The rule is checked on a child run of this
// binary, whose own tests skip on purpose.
#include "testsupport/skips.h"
#include "testsupport/testenv.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// Set by runChild() for the child process; an empty value counts as unset.
bool inChild() { return !qEnvironmentVariableIsEmpty("HS_SKIP_RULE_CHILD"); }

struct ChildRun
{
    // Stays -1 when the child did not finish or crashed. That also differs from 0, so the CI half
    // of the test checks the output and not just the code.
    int exitCode = -1;
    QString output;
    QStringList listed;
};

ChildRun runChild(bool ci)
{
    const QString folder = hs::test::freshDir(ci ? QStringLiteral("ci") : QStringLiteral("desk"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HS_SKIP_RULE_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("HS_TEST_SKIP_DIR"), folder);
    // The parent may itself run under CI and its environment is inherited, so the desk run has to
    // drop the variable.
    env.remove(QStringLiteral("CI"));
    if (ci)
        env.insert(QStringLiteral("CI"), QStringLiteral("true"));
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The filter leaves out SkipRule itself; otherwise every child would start children of its
    // own.
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=SkipRuleChild.*")});
    ChildRun run;
    // Also false when the child could not start. After a timeout the QProcess destructor kills the
    // child.
    if (!process.waitForFinished(60000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = QString::fromUtf8(process.readAll());
    // The list is named after the binary: "skips_test" gives "skips_test.skips". If it cannot be
    // opened, `listed` stays empty and the size checks fail.
    QFile list(folder + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName()
               + QStringLiteral(".skips"));
    if (list.open(QIODevice::ReadOnly))
        run.listed = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return run;
}

} // namespace

TEST(SkipRuleChild, MissingTool)
{
    // In a plain run this skip has to pass under CI as well, hence the macro that allows it.
    if (!inChild())
        HS_SKIP_EVEN_IN_CI() << "runs only as the child of SkipRule.FailsUnderCiAndListsEverySkip";
    GTEST_SKIP() << "the tool is not installed";
}

TEST(SkipRuleChild, RightEverywhere) { HS_SKIP_EVEN_IN_CI() << "this case cannot be expressed here"; }

TEST(SkipRule, FailsUnderCiAndListsEverySkip)
{
    const ChildRun desk = runChild(false);
    EXPECT_EQ(desk.exitCode, 0) << qPrintable(desk.output);
    // Fatal, because the lines below index the list. Entries are expected in the order the two
    // child tests are defined.
    ASSERT_EQ(desk.listed.size(), 2) << qPrintable(desk.listed.join(QLatin1Char('\n')));
    EXPECT_EQ(desk.listed[0], QStringLiteral("SkipRuleChild.MissingTool: the tool is not installed"));
    EXPECT_TRUE(desk.listed[1].startsWith(QStringLiteral("SkipRuleChild.RightEverywhere: ")));

    const ChildRun ci = runChild(true);
    EXPECT_NE(ci.exitCode, 0) << qPrintable(ci.output);
    EXPECT_TRUE(ci.output.contains(QStringLiteral("skipped while CI is set"))) << qPrintable(ci.output);
    EXPECT_TRUE(ci.output.contains(QStringLiteral("[  FAILED  ] SkipRuleChild.MissingTool"))) << qPrintable(ci.output);
    EXPECT_FALSE(ci.output.contains(QStringLiteral("[  FAILED  ] SkipRuleChild.RightEverywhere")))
        << qPrintable(ci.output);
    ASSERT_EQ(ci.listed.size(), 2);
    EXPECT_TRUE(ci.listed[0].endsWith(QStringLiteral("(failed: CI is set)"))) << qPrintable(ci.listed[0]);
    // The skip marked as right everywhere is still listed under CI, but without the failure
    // suffix.
    EXPECT_FALSE(ci.listed[1].endsWith(QStringLiteral("(failed: CI is set)"))) << qPrintable(ci.listed[1]);
}
