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

    // A file that is there but does not parse is an error, said once.
    const QString broken = m_dir.filePath(QStringLiteral("broken.Lan"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xa7[3]\n0 [Finishes\n");
    file.close();
    StandardValues unreadable;
    unreadable.mvSetPath(broken);
    m_prompts->clearRecords();
    m_prompts->pushAnswer(IDOK);
    EXPECT_EQ(unreadable.miFindList(QStringLiteral("Finishes")), 0);
    EXPECT_EQ(unreadable.mpoGetFirstListPosition(), nullptr);
    ASSERT_EQ(m_prompts->records().size(), 1) << "reported once";
    EXPECT_EQ(m_prompts->records().at(0).text, QStringLiteral("Error reading the string file \"%1\".").arg(broken));
    EXPECT_EQ(unreadable.miOpenAttempts(), 1);
    unreadable.mvClose();
    unreadable.mvSetPath(m_path);
    EXPECT_EQ(unreadable.miFindList(QStringLiteral("Finishes")), 3) << "a new attempt after closing";
}

// The two value look-ups over a small file: the text of a value by its
// number, and the number of a value by its text without regard to case;
// string 0 (the list's name) is never a value; two equal texts give the
// first in enumeration order (by number).
TEST_F(StdValues, ValueTextAndValueNumberLookUps)
{
    QFile file(m_path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("\xa7[3]\n0 [Finishes]\n4 [Gloss]\n1 [Matt]\n2 [Gloss]\n\xa7[5]\n0 [Empty list]\n");
    file.close();
    struct Row
    {
        const char *name;
        int list;
        int value; // looked up by number
        const char *text; // its text; null when there is none
        const char *lookFor; // looked up by text
        int number; // the number found for it
    };
    const Row rows[] = {
        {"a value by number and by text", 3, 1, "Matt", "Matt", 1},
        {"string 0 is the list's name, not a value", 3, 0, nullptr, "Finishes", 0},
        {"a number and a text the list does not have", 3, 7, nullptr, "Satin", 0},
        {"a case difference; of two equal texts the first by number", 3, 4, "Gloss", "gLOSS", 2},
        {"a list without values", 5, 1, nullptr, "Empty list", 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString text = QStringLiteral("unchanged");
        EXPECT_EQ(m_values.mbGetValueText(row.list, row.value, text), row.text != nullptr);
        EXPECT_EQ(text, row.text ? QString::fromLatin1(row.text) : QStringLiteral("unchanged"));
        EXPECT_EQ(m_values.miFindValue(row.list, QString::fromLatin1(row.lookFor)), row.number);
    }
    EXPECT_TRUE(m_prompts->records().isEmpty());

    // A missing list: no text, no number (the text look-up names the
    // missing section, as every reader of a list does).
    m_prompts->pushAnswer(IDOK);
    QString text;
    EXPECT_FALSE(m_values.mbGetValueText(8, 1, text));
    EXPECT_EQ(m_values.miFindValue(8, QStringLiteral("Matt")), 0);
    EXPECT_EQ(m_prompts->records().size(), 1);

    // No file: nothing is found, and no error is raised for it.
    StandardValues none;
    none.mvSetPath(m_dir.filePath(QStringLiteral("none.Lan")));
    m_prompts->clearRecords();
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(none.mbGetValueText(3, 1, text));
    EXPECT_EQ(none.miFindValue(3, QStringLiteral("Matt")), 0);
    EXPECT_EQ(none.miOpenAttempts(), 1);
    for (const alertpane::PromptRecord &r : m_prompts->records())
        EXPECT_FALSE(r.style & MB_ICONERROR) << r.text.toStdString();
    m_prompts->clearAnswers();
}
