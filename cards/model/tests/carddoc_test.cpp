// The card document: control numbers, name counters, card name, type and
// extensions, design date and the save question.

#include "cards/model/carddoc.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

// Exercises the card document in memory, with no database opened. Each test builds its own
// document, either the plain class or a small subclass whose overrides count undo marks and saves,
// so no counter or modified flag carries over. Numbering tests go through this helper, which has
// the document create the control and sets the wanted number before the test registers it, because
// registration is the step that keeps or replaces that number. The remaining tests change one
// property and read it back through the document, its card or its information record.
CardCtrl *make(CFormwrightDoc &doc, std::int32_t type, std::int32_t number)
{
    CardCtrl *c = doc.mpoCreateCtrl(type);
    c->mvSetNumber(number);
    return c;
}

} // namespace

TEST(CardDocument, ControlNumbers)
{
    // A first tab or frame gets its fixed number whatever was asked for, so a tab asking for 7
    // ends as 1. A first edit box keeps what it has, even zero or a negative number.
    const struct
    {
        const char *name;
        std::int32_t firstType;
        std::int32_t firstNumber;
        std::int32_t expected;
    } firsts[] = {
        {"a tab is 1", kCtrlTab, 7, 1},
        {"a frame is 2", kCtrlFrame, 0, 2},
        {"an edit box keeps 0", kCtrlEdit, 0, 0},
        {"an edit box keeps a negative number", kCtrlEdit, -3, -3},
    };
    for (const auto &row : firsts) {
        SCOPED_TRACE(row.name);
        // A fresh document for each row, so the control is the first one registered and no earlier
        // number affects it.
        CFormwrightDoc doc;
        CardCtrl *first = make(doc, row.firstType, row.firstNumber);
        doc.mvRegisterCtrl(first, true);
        EXPECT_EQ(first->mlGetNumber(), row.expected);
        EXPECT_EQ(doc.mpoFindCtrl(row.expected), first);
    }

    CFormwrightDoc doc;
    CardCtrl *edit = make(doc, kCtrlEdit, 0);
    doc.mvRegisterCtrl(edit, true);
    CardCtrl *five = make(doc, kCtrlEdit, 5);
    doc.mvRegisterCtrl(five, true);
    // Once other controls are registered, 0 asks for a free number: after 0 and 5 this check box
    // gets 6.
    CardCtrl *next = make(doc, kCtrlCheckBox, 0);
    doc.mvRegisterCtrl(next, true);
    EXPECT_EQ(next->mlGetNumber(), 6);
    // A duplicate number keeps the earlier control.
    CardCtrl *dup = make(doc, kCtrlEdit, 5);
    doc.mvRegisterCtrl(dup, true);
    EXPECT_EQ(doc.mpoFindCtrl(5), five);
    // Unregistering frees the number in the lookup but leaves it in the control. The duplicate
    // registered above does not move up into the free place, so the search for 5 finds nothing.
    doc.mvRegisterCtrl(five, false);
    EXPECT_EQ(doc.mpoFindCtrl(5), nullptr);
    EXPECT_EQ(five->mlGetNumber(), 5);
    doc.mvRegisterCtrl(nullptr, true);
    // Four controls were created. Unregistering one and registering null do not change that count.
    EXPECT_EQ(doc.miCountControls(), 4);

    // Each call uses up a number and each type has its own counter, so the button starts at 1
    // after three edit box calls. The edit boxes already in the document do not shift the start.
    EXPECT_EQ(doc.miGetNextCtrlNumber(kCtrlEdit), 1);
    EXPECT_EQ(doc.miGetNextCtrlNumber(kCtrlEdit), 2);
    EXPECT_EQ(doc.miGetNextCtrlNumber(kCtrlEdit), 3);
    EXPECT_EQ(doc.miGetNextCtrlNumber(kCtrlButton), 1);
}

namespace {

class SnapshotDoc : public CFormwrightDoc
{
public:
    // Stands in for the undo title, which the document uses when the card has no name.
    QString lastTitle;
    int marks = 0;

protected:
    QString moGetLastUndoTitle() const override { return lastTitle; }
    void mvMarkUndoModified() override { ++marks; }
};

} // namespace

TEST(CardDocument, NameTypeAndExtensions)
{
    SnapshotDoc doc;
    doc.mvSetCardName(QStringLiteral("  Part card "));
    EXPECT_EQ(doc.moCard().moGetName(), QStringLiteral("Part card"));
    EXPECT_EQ(doc.moGetTitle(), QStringLiteral("Part card"));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(doc.marks, 1);

    // A name of blanks is trimmed to nothing. The title then falls back to the last undo title, or
    // to "Unnamed Card" while that is empty too.
    doc.mvSetCardName(QStringLiteral("  "));
    EXPECT_TRUE(doc.moCard().moGetName().isEmpty());
    EXPECT_EQ(doc.moGetTitle(), QStringLiteral("Unnamed Card"));
    doc.lastTitle = QStringLiteral("Earlier");
    doc.mvSetCardName(QString());
    EXPECT_EQ(doc.moGetTitle(), QStringLiteral("Earlier"));

    // Empty and blank parts are dropped, so only two of the seven pieces remain, and the card
    // object receives the same list.
    doc.mvSetExtensions(QStringLiteral(";;dwg; ;prt;;"));
    EXPECT_EQ(doc.moGetExtensionList(), (QStringList {QStringLiteral("dwg"), QStringLiteral("prt")}));
    EXPECT_EQ(doc.moGetExtensions(), QStringLiteral("dwg;prt"));
    QStringList fromCard;
    doc.moCard().mvGetExtensions(fromCard);
    EXPECT_EQ(fromCard, doc.moGetExtensionList());

    // A file card turned folder card keeps them; a folder card turned file
    // card loses them.
    doc.mvSetCardType(CardType_Folder);
    EXPECT_EQ(doc.moGetExtensions(), QStringLiteral("dwg;prt"));
    doc.mvSetCardType(CardType_File);
    EXPECT_TRUE(doc.moGetExtensions().isEmpty());
    EXPECT_TRUE(doc.moInfo().moExtensions.IsEmpty());

    EXPECT_FALSE(doc.mbIsItemSearchCard());
    doc.mvSetCardType(CardType_Search);
    EXPECT_FALSE(doc.mbIsItemSearchCard());
    // The search type alone did not make it an item search card; the result type must be 4 as
    // well.
    doc.moInfo().mlResultType = 4;
    EXPECT_TRUE(doc.mbIsItemSearchCard());
}

TEST(CardDocument, DesignDate)
{
    CFormwrightDoc doc;
    EXPECT_EQ(doc.moGetDesignDate(), 0);
    // Day 0 of this count is 30 December 1899, so 1.5 is a real date but lies before 1970. It
    // reads as 0, just like an unset date.
    doc.moInfo().mdDesignDate = 1.5; // 31 December 1899
    EXPECT_EQ(doc.moGetDesignDate(), 0);
    doc.moInfo().mdDesignDate = 45356.5; // 5 March 2024, noon (local)
    // Built in local time like the stored value, so the comparison holds in any time zone.
    const QDateTime expected(QDate(2024, 3, 5), QTime(12, 0));
    EXPECT_EQ(doc.moGetDesignDate(), expected.toSecsSinceEpoch());
    doc.mvTouchDesignDate();
    // Allows five seconds for the time between the two clock readings and for rounding in the day
    // fraction.
    EXPECT_GE(doc.moGetDesignDate(), QDateTime::currentSecsSinceEpoch() - 5);
}

namespace {

class SavingDoc : public CFormwrightDoc
{
public:
    bool saveWorks = true;
    int saves = 0;
    // Reports success by the modified flag, so a save that does not clear it counts as failed.
    bool DoFileSave() override
    {
        ++saves;
        if (saveWorks)
            SetModifiedFlag(false);
        return !IsModified();
    }
};

} // namespace

TEST(CardDocument, SaveQuestion)
{
    alertpane::ScriptedScope prompts;
    SavingDoc doc;
    EXPECT_TRUE(doc.SaveModified()); // not modified: no question
    EXPECT_TRUE(prompts->records().isEmpty());
    doc.mvSetCardName(QStringLiteral("Card"));
    // Cancel stops without saving, No goes on without saving, and Yes returns whatever the save
    // returned.
    const struct
    {
        int answer;
        bool saveWorks;
        bool result;
        int saves;
    } rows[] = {{IDCANCEL, true, false, 0}, {IDNO, true, true, 0}, {IDYES, false, false, 1}, {IDYES, true, true, 1}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.answer);
        // A successful save clears the flag, and an unmodified document asks nothing, so each row
        // sets it again.
        doc.SetModifiedFlag(true);
        doc.saves = 0;
        doc.saveWorks = row.saveWorks;
        prompts->pushAnswer(row.answer);
        EXPECT_EQ(doc.SaveModified(), row.result);
        EXPECT_EQ(doc.saves, row.saves);
    }
    ASSERT_FALSE(prompts->records().isEmpty());
    EXPECT_EQ(prompts->records().first().text, QStringLiteral("Do you want to save the changes you made to Card?"));
    EXPECT_EQ(prompts->records().first().style & MB_TYPEMASK, MB_YESNOCANCEL);
}

TEST(CardDocument, WebCardInformation)
{
    CFormwrightDoc doc;
    doc.mvSetWebCardCtrlInfo(nullptr);
    EXPECT_EQ(doc.mpGetWebCardCtrlInfo(3), nullptr);
    WebCardCtrlInfoStruct info {3, 1, 2, 4, QStringLiteral("Label")};
    doc.mvSetWebCardCtrlInfo(&info);
    // The same control number with other contents: the second call replaces the first entry.
    info.mlPosition = 9;
    info.moLabel = QStringLiteral("Other");
    doc.mvSetWebCardCtrlInfo(&info);
    ASSERT_NE(doc.mpGetWebCardCtrlInfo(3), nullptr);
    EXPECT_EQ(*doc.mpGetWebCardCtrlInfo(3), info);
}
