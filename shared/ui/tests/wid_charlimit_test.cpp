// A box limited in characters: what is typed or pasted (at the end or
// between the characters already there) is cut at the limit, at a whole
// character, as a length limit cuts; never refused whole. A longer text set
// by the program (a stored value) is shown whole, and what is typed after it
// cannot make it longer. The same for a multi-line box.
#include "shared/ui/charlimit.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

const QString kEmoji = QStringLiteral("\U0001F600");
const QString kIdeograph = QStringLiteral("\U00020000");

QString repeated(const QString &character, int count)
{
    QString out;
    for (int i = 0; i < count; ++i)
        out += character;
    return out;
}

} // namespace

TEST(CharacterLimit, APasteLongerThanTheLimitIsCutNotRefused)
{
    struct Case
    {
        const char *what;
        QString before;
        int caret; // in UTF-16 units of `before`
        QString pasted;
        QString shown;
        int caretAfter;
    };
    const QString ten = repeated(kEmoji, 10);
    const Case cases[] = {
        {"at the limit into an empty box", QString(), 0, ten, ten, 20},
        {"one over into an empty box", QString(), 0, ten + kIdeograph, ten, 20},
        {"many over into an empty box", QString(), 0, repeated(kIdeograph, 40), repeated(kIdeograph, 10), 20},
        {"letters beyond the limit", QString(), 0, QString(30, QLatin1Char('x')), QString(10, QLatin1Char('x')), 10},
        {"between the characters there", QStringLiteral("abc"), 1, ten,
         QStringLiteral("a") + repeated(kEmoji, 7) + QStringLiteral("bc"), 15},
        {"after an odd number of units", QStringLiteral("a"), 1, repeated(kIdeograph, 20),
         QStringLiteral("a") + repeated(kIdeograph, 9), 19},
        {"into a full box", ten, 20, QStringLiteral("z"), ten, 20},
    };
    for (const Case &c : cases) {
        QLineEdit box;
        hs::ui::limitCharacters(&box, 10);
        box.setText(c.before);
        box.setCursorPosition(c.caret);
        QApplication::clipboard()->setText(c.pasted);
        box.paste();
        EXPECT_EQ(box.text(), c.shown) << c.what;
        EXPECT_EQ(box.cursorPosition(), c.caretAfter) << c.what;
        EXPECT_TRUE(box.hasAcceptableInput()) << c.what;
    }
}

TEST(CharacterLimit, TypingStopsAtTheLimitAndTheProgramsLongerTextIsShownWhole)
{
    QLineEdit box;
    hs::ui::limitCharacters(&box, 4);
    box.insert(kEmoji + kIdeograph);
    QTest::keyClicks(&box, QStringLiteral("abc"));
    EXPECT_EQ(box.text(), kEmoji + kIdeograph + QStringLiteral("ab"));
    // A stored text longer than the limit is shown and kept whole; typing
    // cannot make it longer, but may take it back to its own length.
    box.setText(repeated(kEmoji, 5));
    EXPECT_EQ(box.text(), repeated(kEmoji, 5));
    QTest::keyClicks(&box, QStringLiteral("x"));
    EXPECT_EQ(box.text(), repeated(kEmoji, 5));
    QTest::keyClick(&box, Qt::Key_Backspace);
    EXPECT_EQ(box.text(), repeated(kEmoji, 4));
    box.undo();
    EXPECT_EQ(box.text(), repeated(kEmoji, 5)) << "an undo brings back the stored text whole";
    QTest::keyClick(&box, Qt::Key_Backspace);
    QTest::keyClicks(&box, QStringLiteral("xy"));
    EXPECT_EQ(box.text(), repeated(kEmoji, 4) + QStringLiteral("x"));
    // A shorter text set afterwards brings the limit back.
    box.setText(QStringLiteral("ab"));
    QTest::keyClicks(&box, QStringLiteral("cdef"));
    EXPECT_EQ(box.text(), QStringLiteral("abcd"));
}

TEST(CharacterLimit, AMultiLineBoxCutsAPasteBeforeTheCaret)
{
    QPlainTextEdit box;
    hs::ui::limitCharacters(&box, 6);
    box.setPlainText(QStringLiteral("a\nb"));
    QTextCursor cursor = box.textCursor();
    cursor.setPosition(1);
    box.setTextCursor(cursor);
    QApplication::clipboard()->setText(repeated(kEmoji, 5));
    box.paste();
    EXPECT_EQ(box.toPlainText(), QStringLiteral("a") + repeated(kEmoji, 3) + QStringLiteral("\nb"));
    EXPECT_EQ(box.textCursor().position(), 7);
    // A longer stored text is shown whole; a paste into it is cut away.
    box.setPlainText(repeated(kIdeograph, 7));
    EXPECT_EQ(box.toPlainText(), repeated(kIdeograph, 7));
    box.moveCursor(QTextCursor::End);
    box.paste();
    EXPECT_EQ(box.toPlainText(), repeated(kIdeograph, 7));
    box.setPlainText(QString());
    box.paste();
    EXPECT_EQ(box.toPlainText(), repeated(kEmoji, 5));
    box.paste();
    EXPECT_EQ(box.toPlainText(), repeated(kEmoji, 6));
}

// A dialog may fill a box before it sets the box's limit: a longer text it
// holds then is kept whole too, and typing at its end cannot lengthen it.
TEST(CharacterLimit, ALongerTextHeldBeforeTheLimitIsSetStaysWhole)
{
    QLineEdit line(repeated(kEmoji, 6));
    hs::ui::limitCharacters(&line, 4);
    line.end(false);
    QTest::keyClicks(&line, QStringLiteral("x"));
    EXPECT_EQ(line.text(), repeated(kEmoji, 6));

    QPlainTextEdit multi(repeated(kIdeograph, 6));
    hs::ui::limitCharacters(&multi, 4);
    multi.moveCursor(QTextCursor::End);
    QTest::keyClicks(&multi, QStringLiteral("x"));
    EXPECT_EQ(multi.toPlainText(), repeated(kIdeograph, 6));
}
