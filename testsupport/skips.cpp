#include "testsupport/skips.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

namespace hs::test {

namespace {

QString skipMessage(const ::testing::TestResult &result)
{
    QStringList parts;
    for (int i = 0; i < result.total_part_count(); ++i) {
        const ::testing::TestPartResult &part = result.GetTestPartResult(i);
        if (part.skipped() && part.message() && *part.message())
            parts << QString::fromUtf8(part.message()).trimmed();
    }
    return parts.join(QLatin1String("; ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

// Turns a skip into a failure under CI and collects every skip for the list.
class SkipListener : public ::testing::EmptyTestEventListener
{
public:
    void OnTestEnd(const ::testing::TestInfo &info) override
    {
        const ::testing::TestResult *result = info.result();
        if (!result || !result->Skipped())
            return;
        const QString message = skipMessage(*result);
        const bool everywhere = message.contains(QLatin1String(kSkipEvenInCi));
        const bool fails = runningInCi() && !everywhere;
        m_lines << QStringLiteral("%1.%2: %3%4")
                       .arg(QString::fromUtf8(info.test_suite_name()), QString::fromUtf8(info.name()), message,
                            fails ? QStringLiteral(" (failed: CI is set)") : QString());
        if (fails)
            ADD_FAILURE() << "skipped while CI is set, where every service and tool the test needs is installed: "
                          << message.toStdString();
    }

    void OnTestProgramEnd(const ::testing::UnitTest &) override
    {
        const QString folder = qEnvironmentVariable("HS_TEST_SKIP_DIR");
        if (folder.isEmpty())
            return;
        // The file is named after the test binary; a run without skips
        // removes the list of an earlier run.
        const QString path = folder + QLatin1Char('/')
            + QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(QLatin1Char('/'), -1)
            + QStringLiteral(".skips");
        if (m_lines.isEmpty()) {
            QFile::remove(path);
            return;
        }
        QDir().mkpath(folder);
        QSaveFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(m_lines.join(QLatin1Char('\n')).toUtf8() + '\n');
            file.commit();
        }
    }

private:
    QStringList m_lines;
};

} // namespace

bool runningInCi() { return !qEnvironmentVariableIsEmpty("CI"); }

void installSkipRules()
{
    // The end of a test reaches the listeners last one first: appended after
    // the result printer, the rule runs before the printer reports the test,
    // so a skip turned into a failure is reported as one.
    ::testing::UnitTest::GetInstance()->listeners().Append(new SkipListener);
}

} // namespace hs::test
