/*
 * Drives the pattern text control as a user and an owning dialog would: text is set, typed,
 * pasted, clicked or picked from a menu, and the stored text, the items and the change
 * notifications are compared with what is expected. PatternDialog binds a Blob to a shown dialog,
 * and most tests start from it. A menu tracker stands in for the user, receiving the built menu
 * and returning the chosen action. The tracker, the clipboard and the DPI screen outlive a single
 * test, so the tracker is reset after each one and the screen is put back by the test that changes
 * it.
 */
#include "controls/blob.h"
#include "controls/blobrichedit.h"
#include "controls/dpihelper.h"
#include "outside/wordhall/controlid.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDate>
#include <QDialog>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The two ids must differ, as both are looked up in the same dialog. 4711 has to stay unused,
// because one test takes it for an id that no item has.
constexpr int kBlobId = 1200;
constexpr int kButtonId = 1201;

class CountingCallback : public BlobCallback
{
public:
    void mvOnBlobChanged(Blob &blob) override
    {
        ++calls;
        // The text is read during the notification, so a test can tell whether the owner was shown
        // the final text or one from halfway through an edit.
        lastText = blob.moGetText();
    }
    int calls = 0;
    QString lastText;
};

// A dialog with a placeholder for the control and a menu button.
struct PatternDialog
{
    explicit PatternDialog(long flags) : blob(flags)
    {
        auto *layout = new QVBoxLayout(&dialog);
        auto *placeholder = new QWidget;
        // The placeholder gets its id before mvDDX_Control() is called with that id below.
        setControlId(placeholder, kBlobId);
        layout->addWidget(placeholder);
        button = new QPushButton(QStringLiteral("Patterns"));
        setControlId(button, kButtonId);
        layout->addWidget(button);
        // Registered before the control is bound and before any text is set, so the count in a
        // test starts with the first change.
        blob.mvRegisterCallback(&callback);
        blob.mvDDX_Control(&dialog, kBlobId);
        dialog.show();
    }

    // The cast is unchecked and needs a bound control, which the constructor has seen to.
    BlobRichEditSN &edit() { return static_cast<BlobRichEditSN &>(blob.mroGetCtrl()); }

    // Members are destroyed in reverse order, so the Blob goes before the dialog that holds its
    // control.
    QDialog dialog;
    Blob blob;
    QPushButton *button = nullptr;
    CountingCallback callback;
};

QStringList itemNames(BlobRichEdit &edit)
{
    QStringList names;
    // Name and pattern are joined into one string, so a single list comparison covers the number
    // of items, their order and both texts.
    for (const BlobItem &item : edit.items())
        names << item.moGetDisplayName() + QLatin1Char('=') + item.moGetPattern();
    return names;
}

class BlobTest : public ::testing::Test
{
protected:
    // The trackers are lambdas that capture a test's local variables by reference, and those are
    // gone once its body has ended.
    void TearDown() override { Blob::resetMenuTracker(); }
};

TEST_F(BlobTest, CounterBetweenLettersShowsOneItem)
{
    PatternDialog d(Blob::BuiltInPatterns);
    d.blob.mvSetText(QStringLiteral("a%04db"));
    QTextDocument *doc = d.edit().document();
    // characterCount() includes the separator that closes the block, hence the minus one.
    EXPECT_EQ(doc->characterCount() - 1, 3); // a, the item, b
    EXPECT_EQ(doc->characterAt(0), QLatin1Char('a'));
    // An item takes up one object replacement character in the document, however long its pattern
    // is. Document positions and stored text lengths therefore differ.
    EXPECT_EQ(doc->characterAt(1), QChar(QChar::ObjectReplacementCharacter));
    EXPECT_EQ(doc->characterAt(2), QLatin1Char('b'));
    EXPECT_EQ(itemNames(d.edit()), QStringList {QStringLiteral("Counter-04=%04d")});
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("a%04db"));
    EXPECT_EQ(d.blob.moGetExample(), QStringLiteral("a0427b"));
    // One call for one mvSetText(); binding and showing the control have not added another.
    EXPECT_EQ(d.callback.calls, 1);
    EXPECT_EQ(d.callback.lastText, QStringLiteral("a%04db"));
    // The bound control answers to the id that the placeholder was given.
    EXPECT_EQ(findControl(&d.dialog, kBlobId), static_cast<QWidget *>(d.blob));
    EXPECT_TRUE(d.edit().isVisible());
}

TEST_F(BlobTest, StoredFormOfLinesAndTrailingBreaks)
{
    PatternDialog d(Blob::BuiltInPatterns);
    // The input mixes CR LF breaks with empty lines at the end. The stored form has plain line
    // feeds and drops the breaks at the end.
    d.blob.mvSetText(QStringLiteral("x%d\r\ny%2m\r\n\r\n"));
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("x%d\ny%2m"));
    EXPECT_EQ(d.edit().items().size(), 2);
    // The example follows today's date, so the expected year is computed rather than written out.
    const QString year = QString::number(QDate::currentDate().year());
    d.blob.mvSetText(QStringLiteral("%4Y"));
    // The item stores the spelling of its pattern, not the one that was set: %4Y comes back as
    // %4y.
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("%4y"));
    EXPECT_EQ(d.blob.moGetExample(), year);
}

TEST_F(BlobTest, TypingCompletesPatternsIntoItems)
{
    PatternDialog d(Blob::BuiltInPatterns);
    d.edit().setFocus();
    // Each pattern turns into an item when its last key arrives. %4Y is taken as %4y, yet %X and
    // %x remain two different patterns. The document ends up with five characters: n, an item, the
    // hyphen and two items.
    QTest::keyClicks(&d.edit(), QStringLiteral("n%4Y-%X%x"));
    EXPECT_EQ(itemNames(d.edit()),
              (QStringList {QStringLiteral("Year (4)=%4y"), QStringLiteral("Counter (X)=%X"),
                            QStringLiteral("Counter (x)=%x")}));
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("n%4y-%X%x"));
    // The caret follows the last item, and text typed after it stays text.
    EXPECT_EQ(d.edit().textCursor().position(), 5);
    QTest::keyClicks(&d.edit(), QStringLiteral("z"));
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("n%4y-%X%xz"));
    EXPECT_EQ(d.edit().items().size(), 3);
    EXPECT_GT(d.callback.calls, 0);
}

TEST_F(BlobTest, UndoAndRedoKeepItemsWhole)
{
    PatternDialog d(Blob::BuiltInPatterns);
    d.blob.mvSetText(QStringLiteral("ab"));
    EXPECT_FALSE(d.edit().document()->isUndoAvailable()); // setting the text starts the history
    d.edit().moveCursor(QTextCursor::End);
    // The percent sign is plain text until the d completes the pattern, which gives the undo below
    // a state between the two keys.
    QTest::keyClicks(&d.edit(), QStringLiteral("%d"));
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("ab%d"));
    ASSERT_EQ(d.edit().items().size(), 1);

    // One undo takes back the last key and its conversion together.
    d.edit().undo();
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("ab%"));
    EXPECT_TRUE(d.edit().items().isEmpty());
    d.edit().redo();
    // Redo has to bring back the item itself, not just the letters of its pattern, so the items
    // are counted as well as the text compared.
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("ab%d"));
    EXPECT_EQ(d.edit().items().size(), 1);

    // Deleting the item removes it as one character; undo brings it back.
    d.edit().moveCursor(QTextCursor::End);
    QTest::keyClick(&d.edit(), Qt::Key_Backspace);
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("ab"));
    EXPECT_TRUE(d.edit().items().isEmpty());
    d.edit().undo();
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("ab%d"));
    // The restored item still has its name and pattern, so undo has not left a bare object
    // character behind.
    EXPECT_EQ(itemNames(d.edit()), QStringList {QStringLiteral("Counter=%d")});
}

TEST_F(BlobTest, CopyWritesPatternsOutAndPasteReadsThemBack)
{
    PatternDialog d(Blob::BuiltInPatterns);
    d.blob.mvSetText(QStringLiteral("a%04db\nc%2D"));
    d.edit().selectAll();
    d.edit().copy();
    const QMimeData *copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->text(), QStringLiteral("a%04db\nc%2D"));
    // Plain text is the sole format offered, so the receiver sees written-out patterns and not the
    // object characters of the document.
    EXPECT_EQ(copied->formats(), QStringList {QStringLiteral("text/plain")});

    // A selection of part of the text: the item and a letter.
    QTextCursor part(d.edit().document());
    part.setPosition(1);
    // Positions run a, item, b, so 1 to 3 covers the item and the b.
    part.setPosition(3, QTextCursor::KeepAnchor);
    d.edit().setTextCursor(part);
    d.edit().copy();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("%04db"));

    // A second control shows that the clipboard text alone is enough to rebuild the item.
    PatternDialog other(Blob::BuiltInPatterns);
    other.edit().paste();
    EXPECT_EQ(other.blob.moGetText(), QStringLiteral("%04db"));
    EXPECT_EQ(itemNames(other.edit()), QStringList {QStringLiteral("Counter-04=%04d")});
    // The paste and the conversion of its pattern form one undo step, which leaves the box empty.
    other.edit().undo();
    EXPECT_EQ(other.blob.moGetText(), QString());
}

TEST_F(BlobTest, PasteTakesOnlyPlainText)
{
    PatternDialog d(Blob::BuiltInPatterns);
    d.blob.mvSetText(QStringLiteral("%d"));
    d.edit().moveCursor(QTextCursor::End);

    auto *html = new QMimeData;
    html->setHtml(QStringLiteral("<b>%x</b>"));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(html);
    EXPECT_FALSE(d.edit().canPaste());
    // Pasting is called in spite of canPaste() being false, so that the paste itself is shown to
    // ignore the markup.
    d.edit().paste();
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("%d"));

    // An object character in pasted text is not taken for an item.
    QApplication::clipboard()->setText(QStringLiteral("q") + QChar(QChar::ObjectReplacementCharacter)
                                       + QStringLiteral("r"));
    d.edit().paste();
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("%dqr"));
    // The one item is the %d set at the start.
    EXPECT_EQ(d.edit().items().size(), 1);
}

TEST_F(BlobTest, PatternMenuMergedIntoTheCallersMenu)
{
    // No built-in patterns, so the two added below are the whole pattern menu and their command
    // numbers are known.
    PatternDialog d(0);
    d.blob.mvAddPattern(QStringLiteral("<a>"), false, QStringLiteral("A"), QStringLiteral("1"),
                        QStringLiteral("Group\\A"));
    d.blob.mvAddPattern(QStringLiteral("<b>"), false, QStringLiteral("B"), QStringLiteral("2"), QStringLiteral("B"));
    d.blob.mvSetText(QStringLiteral("x"));
    d.edit().moveCursor(QTextCursor::End);

    QMenu callerMenu;
    callerMenu.addAction(QStringLiteral("Own"))->setData(5);
    callerMenu.addAction(QStringLiteral("Last"))->setData(6);
    BlobParentMenu parent;
    parent.menu = &callerMenu;
    parent.title = QStringLiteral("Patterns");
    // Index 1 puts the pattern submenu between the caller's two entries.
    parent.position = 1;
    // Commands are numbered after this one: <a> gets 1001 and <b> gets 1002, although <a> sits in
    // a submenu.
    parent.firstCommand = 1000;

    int wanted = 1002;
    QStringList seen;
    // The lambda holds the wanted command by reference, so changing that variable steers the next
    // call without setting a new tracker.
    Blob::setMenuTracker([&](QMenu &menu, const QPoint &) -> QAction * {
        for (QAction *a : menu.actions())
            seen << a->text();
        QMenu *patterns = menu.actions().value(1)->menu();
        if (!patterns)
            return nullptr;
        // Numbers below the pattern range mean the caller's own first entry, whose data is 5.
        if (wanted < 1000)
            return menu.actions().value(0);
        // Looks through the pattern menu and one level of submenus, which is as deep as "Group\A"
        // goes.
        for (QAction *a : patterns->actions()) {
            if (a->data().toInt() == wanted)
                return a;
            if (QMenu *sub = a->menu())
                for (QAction *s : sub->actions())
                    if (s->data().toInt() == wanted)
                        return s;
        }
        // No match returns null, which stands for a menu closed without a choice.
        return nullptr;
    });

    EXPECT_TRUE(d.blob.mbShowMenu(kButtonId, &parent));
    // The list of seen titles grows with each call of this tracker, so it is compared after the
    // first call and not again.
    EXPECT_EQ(seen, (QStringList {QStringLiteral("Own"), QStringLiteral("Patterns"), QStringLiteral("Last")}));
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("x<b>"));
    EXPECT_EQ(itemNames(d.edit()), QStringList {QStringLiteral("B=<b>")});
    EXPECT_EQ(callerMenu.actions().size(), 2); // the pattern submenu is gone again

    wanted = 1001; // inside the "Group" submenu
    EXPECT_TRUE(d.blob.mbShowMenu(kButtonId, &parent));
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("x<b><a>"));
    // The undo removes the item inserted last and leaves the earlier one, so each menu choice is
    // an undo step of its own.
    d.edit().undo();
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("x<b>"));

    wanted = 5; // the caller's own command: stored, nothing inserted
    EXPECT_TRUE(d.blob.mbShowMenu(kButtonId, &parent));
    // The result is true here as well, so a caller finds its own command in chosenCommand and not
    // in the return value.
    EXPECT_EQ(parent.chosenCommand, 5);
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("x<b>"));

    wanted = 2000; // dismissed
    // 2000 matches no action, so the tracker returns null. A dismissed menu still counts as shown,
    // and the result stays true.
    EXPECT_TRUE(d.blob.mbShowMenu(kButtonId, &parent));
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("x<b>"));

    wanted = 1999; // a command that is neither the caller's nor a pattern
    // This tracker adds an action of its own, as a command outside both ranges cannot be reached
    // through the menu as built.
    Blob::setMenuTracker([&](QMenu &menu, const QPoint &) -> QAction * {
        QAction *stray = menu.addAction(QStringLiteral("Stray"));
        stray->setData(wanted);
        return stray;
    });
    EXPECT_FALSE(d.blob.mbShowMenu(kButtonId, &parent));
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("x<b>"));

    EXPECT_FALSE(d.blob.mbShowMenu(4711, &parent)); // no such dialog item
    // Never bound to a dialog, so there is no control to insert into and the result is false.
    Blob unbound(0);
    EXPECT_FALSE(unbound.mbShowMenu(kButtonId, nullptr));
}

// Two pages of one window, each with a menu button of the same id: the menu
// opens at the button of the page that holds the control, also when the
// other page's button comes first.
TEST_F(BlobTest, PatternMenuOpensAtTheButtonOfTheControlsOwnPage)
{
    QDialog window;
    auto *layout = new QVBoxLayout(&window);
    auto *otherPage = new QWidget;
    auto *otherButton = new QPushButton(QStringLiteral("Other"), otherPage);
    setControlId(otherButton, kButtonId);
    // Hidden, so that the layout places just the second page, while the first button remains in
    // the window with the same id.
    otherPage->hide();
    layout->addWidget(otherPage);
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    auto *placeholder = new QWidget;
    setControlId(placeholder, kBlobId);
    pageLayout->addWidget(placeholder);
    auto *button = new QPushButton(QStringLiteral("Patterns"));
    setControlId(button, kButtonId);
    pageLayout->addWidget(button);
    layout->addWidget(page);
    Blob blob(0);
    // Binding is done with the page as root, not the window. This is what ties the control to its
    // own page.
    blob.mvDDX_Control(page, kBlobId);
    blob.mvAddPattern(QStringLiteral("<a>"), false, QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("A"));
    // Shown before the menu is opened, so that the layout has given the buttons their places.
    window.show();
    QPoint shownAt;
    Blob::setMenuTracker([&](QMenu &menu, const QPoint &at) -> QAction * {
        shownAt = at;
        return menu.actions().value(0);
    });
    EXPECT_TRUE(blob.mbShowMenu(kButtonId, nullptr));
    // Checks the setup: if both buttons lay at the same point, the comparison that follows would
    // prove nothing.
    EXPECT_NE(otherButton->mapToGlobal(QPoint(0, 0)), button->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(shownAt, button->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(blob.moGetText(), QStringLiteral("<a>"));
}

TEST_F(BlobTest, PatternMenuAloneNumbersFromOne)
{
    PatternDialog d(Blob::BuiltInPatterns);
    QList<int> topCommands;
    QStringList submenus;
    Blob::setMenuTracker([&](QMenu &menu, const QPoint &) -> QAction * {
        QAction *pick = nullptr;
        for (QAction *a : menu.actions()) {
            // Entries that open a submenu are gathered by title and the others by command number,
            // so both parts of the menu can be compared on their own.
            if (a->menu())
                submenus << a->text();
            else
                topCommands << a->data().toInt();
            // The fourth entry of this submenu is the four-digit one, which yields %04x.
            if (a->text() == QStringLiteral("Counter, hexadecimal"))
                pick = a->menu()->actions().value(3); // "0001"
        }
        return pick;
    });
    EXPECT_TRUE(d.blob.mbShowMenu(kButtonId, nullptr));
    // With no caller's menu the numbers start at 1, and the five entries outside the submenus come
    // first.
    EXPECT_EQ(topCommands, (QList<int> {1, 2, 3, 4, 5}));
    EXPECT_EQ(submenus,
              (QStringList {QStringLiteral("Counter value"), QStringLiteral("Counter, hexadecimal"),
                            QStringLiteral("Counter, HEXADECIMAL")}));
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("%04x"));
    // Some platforms used for test runs never give a window the focus; the check is waived when no
    // window has it.
    EXPECT_TRUE(d.edit().hasFocus() || !QApplication::focusWindow());
}

TEST_F(BlobTest, ContextMenuOpensAtTheSelectionStart)
{
    PatternDialog d(Blob::BuiltInPatterns);
    d.blob.mvSetText(QStringLiteral("abc%d"));
    QTextCursor selection(d.edit().document());
    // The selection is made backwards, with the anchor at 3 and the caret at 1, so its start is
    // not its anchor.
    selection.setPosition(3);
    selection.setPosition(1, QTextCursor::KeepAnchor);
    d.edit().setTextCursor(selection);
    QTextCursor start(d.edit().document());
    start.setPosition(1);
    // cursorRect() is in viewport coordinates, so the viewport maps it to the screen.
    const QPoint expected = d.edit().viewport()->mapToGlobal(d.edit().cursorRect(start).topLeft());

    QPoint shownAt;
    Blob::setMenuTracker([&](QMenu &menu, const QPoint &pos) -> QAction * {
        shownAt = pos;
        return menu.actions().value(2); // "Month, two digits" replaces the selection
    });
    // The event's own position is near the corner and away from the selection, so a menu opened at
    // the mouse would fail the comparison.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1), d.edit().viewport()->mapToGlobal(QPoint(1, 1)));
    // Sent to the viewport, since a scroll area gets its mouse and context menu events through it.
    QApplication::sendEvent(d.edit().viewport(), &event);
    EXPECT_EQ(shownAt, expected);
    // The letters b and c were selected and give way to the item, while the %d after them is
    // untouched.
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("a%2m%d"));
}

TEST_F(BlobTest, ClickTogglesTheMarkWithoutChangingTheText)
{
    PatternDialog d(Blob::BuiltInPatterns | Blob::ClickableItems);
    d.blob.mvSetText(QStringLiteral("a%2mb"));
    ASSERT_TRUE(d.edit().mbIsClickable());
    // The caret positions before and after the item, 1 and 2, give its left and right edges, and
    // the click goes halfway between them.
    QTextCursor at(d.edit().document());
    at.setPosition(1);
    const QRect left = d.edit().cursorRect(at);
    at.setPosition(2);
    const QRect right = d.edit().cursorRect(at);
    const QPoint middle((left.left() + right.left()) / 2, left.center().y());
    // itemAt() returns the document position of the item, here 1, after the letter a.
    EXPECT_EQ(d.edit().itemAt(middle), 1);
    QFont itemFont = QApplication::font("QMenu");
    // QFontInfo reports the pixel size in use even for a font set in points, where
    // QFont::pixelSize() would be -1.
    if (QFontInfo(itemFont).pixelSize() > 11)
        itemFont.setPixelSize(11);
    EXPECT_EQ(right.left() - left.left(), QFontMetrics(itemFont).horizontalAdvance(QStringLiteral("Month (2)")) + 33);

    QTest::mouseClick(d.edit().viewport(), Qt::LeftButton, {}, middle);
    // An assertion and not an expectation, because the lines below index the first item.
    ASSERT_EQ(d.edit().items().size(), 1);
    EXPECT_EQ(d.edit().items()[0].miGetMark(), 1);
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("a%2mb"));
    QTest::mouseClick(d.edit().viewport(), Qt::LeftButton, {}, middle);
    // The second click clears the mark again, so the mark is a switch between 0 and 1 rather than
    // a counter.
    EXPECT_EQ(d.edit().items()[0].miGetMark(), 0);

    // A control without the flag ignores clicks on items.
    PatternDialog plain(Blob::BuiltInPatterns);
    plain.blob.mvSetText(QStringLiteral("%2m"));
    EXPECT_FALSE(plain.edit().mbIsClickable());
    // The item starts the line here, so a point close to the left edge is used, at the height
    // found in the first dialog.
    QTest::mouseClick(plain.edit().viewport(), Qt::LeftButton, {}, QPoint(10, left.center().y()));
    EXPECT_EQ(plain.edit().items()[0].miGetMark(), 0);
}

TEST_F(BlobTest, ItemHeightFollowsTheDpi)
{
    // The helper reads the DPI when it is created, so an instance left by an earlier test has to
    // go before the new screen can count.
    CDPIHelper::deleteInstance();
    CDPIHelper::setScreen(CDPIHelper::Screen::atDpi(144));
    {
        // The inner scope destroys the dialog while the 144 DPI helper is still in place.
        PatternDialog d(Blob::BuiltInPatterns);
        d.blob.mvSetText(QStringLiteral("%d"));
        // The line holds the 27-pixel item.
        EXPECT_GE(d.edit().document()->documentLayout()->blockBoundingRect(d.edit().document()->begin()).height(), 27);
    }
    // Later tests expect 96 DPI. The checks above are expectations, which do not leave the test on
    // failure, so these lines run even then.
    CDPIHelper::deleteInstance();
    CDPIHelper::resetScreen();
}

TEST_F(BlobTest, EnvironmentPatternsAndClearing)
{
    // Set before the patterns are added, as they are made from the environment.
    qputenv("NOTEPANE_TEST_VALUE", "forty-two");
    PatternDialog d(0);
    d.blob.mvAddEnvironmentVariablePatterns(QStringLiteral("Environment"), QStringLiteral("%Env_%s%"),
                                            QStringLiteral("%s"), true);
    // Written with a small e, the text still matches, and the item stores the pattern's own
    // spelling. Each %s in the templates stands for the variable's name.
    d.blob.mvSetText(QStringLiteral("[%env_NOTEPANE_TEST_VALUE%]"));
    EXPECT_EQ(itemNames(d.edit()), QStringList {QStringLiteral("NOTEPANE_TEST_VALUE=%Env_NOTEPANE_TEST_VALUE%")});
    EXPECT_EQ(d.blob.moGetExample(), QStringLiteral("[forty-two]"));

    // Items already shown stay; new text is no longer converted.
    d.blob.mvClearPatterns();
    d.edit().moveCursor(QTextCursor::End);
    QTest::keyClicks(&d.edit(), QStringLiteral("%Env_NOTEPANE_TEST_VALUE%"));
    // Still the one item from before the clearing; the typed pattern has stayed plain text.
    EXPECT_EQ(d.edit().items().size(), 1);
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("[%Env_NOTEPANE_TEST_VALUE%]%Env_NOTEPANE_TEST_VALUE%"));
    // With the patterns gone the example has no value to fill in, so even the item still shown
    // appears as its pattern.
    EXPECT_EQ(d.blob.moGetExample(), d.blob.moGetText());
}

TEST_F(BlobTest, TextBeforeBindingAndControlOutlivedByTheBlob)
{
    Blob blob(Blob::BuiltInPatterns);
    CountingCallback callback;
    blob.mvRegisterCallback(&callback);
    blob.mvSetText(QStringLiteral("%2y")); // before the dialog binds it
    EXPECT_EQ(blob.moGetText(), QStringLiteral("%2y"));
    EXPECT_EQ(callback.calls, 1);
    {
        QDialog dialog;
        // This dialog has no placeholder with the id, yet it holds a control with that id
        // afterwards.
        blob.mvDDX_Control(&dialog, kBlobId);
        EXPECT_EQ(findControl(&dialog, kBlobId), static_cast<QWidget *>(blob));
    }
    // The dialog took the control with it; the Blob stays usable.
    EXPECT_EQ(static_cast<QWidget *>(blob), nullptr);
    // The text went with the control, so an empty string is returned and not the last text.
    EXPECT_EQ(blob.moGetText(), QString());
    // Nothing is compared after this call; it has to return without touching the destroyed
    // control.
    blob.mvSetText(QStringLiteral("x"));
}

} // namespace

// The limit counts the characters of the stored form: an item as its
// pattern's, a surrogate pair as one. What is pasted or typed beyond it is
// cut just before the caret, an item and a pair whole, so the text after the
// caret stays and no half pattern is left; a text set whole is cut at its end.
TEST_F(BlobTest, LimitCountsStoredCharactersAndCutsBeforeTheCaret)
{
    // One character that takes two UTF-16 units, so it counts once for the limit but twice in
    // document positions.
    const QString smile = QStringLiteral("\U0001F600");
    struct Case
    {
        const char *what;
        int limit;
        QString before; // set first, caret at `caret`
        int caret;
        QString pasted;
        QString stored;
        // In document positions, where an item counts one and a surrogate pair two.
        int caretAfter;
    };
    // In the second case 4 + 8 letters exceed 10 by two, so 7 and 8 go and the caret stands at 2 +
    // 6 = 8. In the third, 6 + 1 + 4 makes 11, and the whole item goes although one character
    // would do, leaving 7. In the fifth, z and two pairs fill the limit of 3, with the caret at 1
    // + 4 = 5.
    const QList<Case> cases = {
        {"a paste into an empty box", 10, {}, 0, QStringLiteral("abcdefghijkl"), QStringLiteral("abcdefghij"), 10},
        {"a paste between letters", 10, QStringLiteral("abcd"), 2, QStringLiteral("12345678"),
         QStringLiteral("ab123456cd"), 8},
        {"an item that does not fit goes whole", 10, QStringLiteral("abcdef"), 6, QStringLiteral("x%04d"),
         QStringLiteral("abcdefx"), 7},
        {"an item before the caret is cut whole", 8, QStringLiteral("ab"), 2, QStringLiteral("%04d%04d"),
         QStringLiteral("ab%04d"), 3},
        {"characters outside the Basic Multilingual Plane", 3, QStringLiteral("z"), 1, smile + smile + smile,
         QStringLiteral("z") + smile + smile, 5},
        {"a paste that fits", 10, QStringLiteral("ab"), 2, QStringLiteral("%04d"), QStringLiteral("ab%04d"), 3},
    };
    for (const Case &c : cases) {
        // A new dialog for each case, so the undo history holds nothing but this case's paste.
        PatternDialog d(Blob::BuiltInPatterns);
        d.blob.mvLimitText(c.limit);
        d.blob.mvSetText(c.before);
        QTextCursor at(d.edit().document());
        at.setPosition(c.caret);
        d.edit().setTextCursor(at);
        QApplication::clipboard()->setText(c.pasted);
        d.edit().paste();
        // The description is added to the message, as the line number is the same for every case.
        EXPECT_EQ(d.blob.moGetText(), c.stored) << c.what;
        EXPECT_EQ(d.edit().textCursor().position(), c.caretAfter) << c.what;
        EXPECT_EQ(d.callback.lastText, c.stored) << c.what << ": the owner is told the text as cut";
        // One undo takes back the paste with its cut.
        d.edit().undo();
        EXPECT_EQ(d.blob.moGetText(), c.before) << c.what;
    }

    // Typing at the limit changes nothing; the pattern menu inserts no item
    // that does not fit; a text set whole keeps its beginning.
    PatternDialog d(Blob::BuiltInPatterns);
    d.blob.mvLimitText(6);
    d.edit().setFocus();
    // The letters a and b, two characters for %d, then c and d make six; e, f and g are refused.
    QTest::keyClicks(&d.edit(), QStringLiteral("ab%dcdefg"));
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("ab%dcd"));
    // The menu's first pattern, whatever submenu holds it.
    std::function<QAction *(QMenu &)> firstPattern = [&](QMenu &menu) -> QAction * {
        // Goes depth first through the submenus. Entries without data, such as separators, are
        // passed over.
        for (QAction *a : menu.actions()) {
            QAction *found = a->menu() ? firstPattern(*a->menu()) : a->data().isValid() ? a : nullptr;
            if (found)
                return found;
        }
        return nullptr;
    };
    QAction *chosen = nullptr;
    // The chosen action is kept, so that the test can tell a pattern that was refused from a menu
    // that offered none.
    Blob::setMenuTracker([&](QMenu &menu, const QPoint &) { return chosen = firstPattern(menu); });
    // The result is true although nothing is inserted: it tells that the menu was handled, not
    // that the text changed.
    EXPECT_TRUE(d.blob.mbShowMenu(kButtonId));
    EXPECT_TRUE(chosen);
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("ab%dcd"));
    // Five letters and a four-character pattern make nine. The item goes whole, which leaves five
    // characters and not six.
    d.blob.mvSetText(QStringLiteral("abcde%04d"));
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("abcde"));
    d.blob.mvSetText(QStringLiteral("abcdefghij"));
    EXPECT_EQ(d.blob.moGetText(), QStringLiteral("abcdef"));
}
