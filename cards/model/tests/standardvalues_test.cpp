// The standard-values file: lists by number and name, values without the
// name, and the messages for a missing section or an unreadable file.

#include "cards/model/standardvalues.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class StdValues : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("StdVal_GB.Lan"));
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xa7[3]\n0 [Finishes]\n1 [Matt]\n2 [Gloss]\n\xa7[abc]\n0 [Odd]\n");
        file.close();
        m_values.mvSetPath(m_path);
    }
    QTemporaryDir m_dir;
    QString m_path;
    StandardValues m_values;
    alertpane::ScriptedScope m_prompts;
};

} // namespace

TEST_F(StdValues, ListsNamesAndValues)
{
    QString name;
    ASSERT_TRUE(m_values.mbGetListName(3, name));
    EXPECT_EQ(name, QStringLiteral("Finishes"));
    QList<StandardValues::Value> values;
    ASSERT_TRUE(m_values.mbGetValues(3, values));
    EXPECT_EQ(values, (QList<StandardValues::Value> {{1, QStringLiteral("Matt")}, {2, QStringLiteral("Gloss")}}));
    EXPECT_EQ(m_values.miFindList(QStringLiteral("fINISHES")), 3);
    QList<int> ids;
    for (StandardValues::Position pos = m_values.mpoGetFirstListPosition(); pos;)
        ids << m_values.miGetNextListId(pos);
    EXPECT_EQ(ids, (QList<int> {3, 0})) << "a section named abc is list 0";
    EXPECT_EQ(m_values.miOpenAttempts(), 1) << "the file is read once";
    EXPECT_TRUE(m_prompts->records().isEmpty());
}

TEST_F(StdValues, MissingSectionAndUnreadableFileAreReported)
{
    m_prompts->pushAnswer(IDOK);
    QList<StandardValues::Value> values {{9, QStringLiteral("stale")}};
    EXPECT_FALSE(m_values.mbGetValues(99, values));
    EXPECT_TRUE(values.isEmpty());
    ASSERT_EQ(m_prompts->records().size(), 1);
    EXPECT_EQ(m_prompts->records().at(0).text,
              QStringLiteral("Section \"99\" is missing in string file \"%1\"").arg(m_path));

    StandardValues missing;
    missing.mvSetPath(m_dir.filePath(QStringLiteral("none.Lan")));
    m_prompts->clearRecords();
    m_prompts->pushAnswer(IDOK);
    EXPECT_EQ(missing.miFindList(QStringLiteral("Finishes")), 0);
    EXPECT_EQ(missing.mpoGetFirstListPosition(), nullptr);
    ASSERT_EQ(m_prompts->records().size(), 1) << "reported once";
    EXPECT_EQ(m_prompts->records().at(0).text,
              QStringLiteral("Error reading the string file \"%1\".").arg(m_dir.filePath(QStringLiteral("none.Lan"))));
    EXPECT_EQ(missing.miOpenAttempts(), 1);
    missing.mvClose();
    missing.mvSetPath(m_path);
    EXPECT_EQ(missing.miFindList(QStringLiteral("Finishes")), 3) << "a new attempt after closing";
}
