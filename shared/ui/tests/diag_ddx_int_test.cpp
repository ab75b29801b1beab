// Number exchange of edit boxes: an accepted number is returned, a refused
// one (not a number, or outside a checked bound) tells the user once, fails
// the exchange with the focus in that edit box and skips later fields.
#include "shared/ui/dataexchange.h"

#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"

#include <QDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Reads two number fields of one dialog through a single exchange and checks both the values
// handed back and what the user is told. Each test types texts into the edit boxes, calls save(),
// then looks at the out members and at the prompts the ScriptedScope recorded. The fields are read
// in a fixed order, days before scale, so a refused days text must also leave the scale value
// untouched.
constexpr int kDays = 1013;
constexpr int kScale = 1014;

class RangeDialog : public QDialog, public StrWnd
{
public:
    RangeDialog()
    {
        days = new QLineEdit(this);
        setControlId(days, kDays);
        scale = new QLineEdit(this);
        // The exchange names each edit box by its control id, so both ids must be set before
        // save() runs.
        setControlId(scale, kScale);
        mbInitStrWnd(this, QStringLiteral("RangeDlg"));
    }
    // Days from 3 to 50, then a scale of at least 0.5 and no upper bound.
    bool save()
    {
        return gbUpdateData(this, true, [this](DataExchange &dx) {
            daysOut = giDDX_EditInt(*this, kDays, dx, 3, 50, true, true);
            // The last flag switches the upper bound off, so the 0 in its place is no limit and
            // 1e3 is accepted.
            scaleOut = gdDDX_EditDouble(*this, kScale, dx, 0.5, 0, true, false);
        });
    }
    QLineEdit *days;
    QLineEdit *scale;
    // Both start values lie outside the accepted ranges, so a -1 after save() shows that the field
    // was never assigned.
    int daysOut = -1;
    double scaleOut = -1;
};

TEST(NumberExchange, AcceptedNumbersAreReturned)
{
    alertpane::ScriptedScope scope;
    RangeDialog dlg;
    // Spaces around the number are accepted, and 50 shows that the upper bound itself is allowed.
    dlg.days->setText(QStringLiteral(" 50 "));
    dlg.scale->setText(QStringLiteral("1e3"));
    EXPECT_TRUE(dlg.save());
    EXPECT_EQ(dlg.daysOut, 50);
    EXPECT_DOUBLE_EQ(dlg.scaleOut, 1000.0);
    // Both lower bounds are inclusive too.
    dlg.days->setText(QStringLiteral("3"));
    dlg.scale->setText(QStringLiteral("0.5"));
    EXPECT_TRUE(dlg.save());
    EXPECT_EQ(dlg.daysOut, 3);
    EXPECT_DOUBLE_EQ(dlg.scaleOut, 0.5);
    EXPECT_TRUE(scope->records().isEmpty());
}

TEST(NumberExchange, RefusedNumberFailsOnItsEditBox)
{
    struct Case
    {
        const char *name;
        const char *days;
        const char *scale;
        bool daysRefused;
        const char *told;
    };
    // 4294967299 is 2^32 + 3: cut to 32 bits it would become 3 and pass the range, so it must be
    // refused before any narrowing. In the same way "inf" is above 0.5 and meets no upper bound,
    // so only a check for finite numbers can refuse it.
    const Case cases[] = {
        {"below the range", "2", "1", true, "Please enter a whole number between 3 and 50."},
        {"above the range", "51", "1", true, "Please enter a whole number between 3 and 50."},
        {"not a number", "12a", "1", true, "Please enter a whole number between 3 and 50."},
        {"empty", "", "1", true, "Please enter a whole number between 3 and 50."},
        {"beyond 32 bits", "4294967299", "1", true, "Please enter a whole number between 3 and 50."},
        {"scale below its bound", "10", "0.25", false, "Please enter a number not below 0.5."},
        {"scale not a number", "10", "1,5", false, "Please enter a number not below 0.5."},
        {"scale not finite", "10", "inf", false, "Please enter a number not below 0.5."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        alertpane::ScriptedScope scope;
        // The answer is queued before save(), because the message box asks for it while the
        // exchange is still running.
        scope->pushAnswer(1);
        RangeDialog dlg;
        dlg.show();
        dlg.days->setText(QString::fromLatin1(c.days));
        dlg.scale->setText(QString::fromLatin1(c.scale));
        EXPECT_FALSE(dlg.save());
        ASSERT_EQ(scope->records().size(), 1);
        EXPECT_EQ(scope->records().first().text, QString::fromLatin1(c.told));
        EXPECT_EQ(dlg.scaleOut, -1.0);
        if (c.daysRefused) {
            EXPECT_EQ(dlg.daysOut, -1);
            EXPECT_EQ(dlg.focusWidget(), dlg.days);
        } else {
            // Nothing is rolled back: a field accepted before the refused one keeps its new value.
            EXPECT_EQ(dlg.daysOut, 10);
            EXPECT_EQ(dlg.focusWidget(), dlg.scale);
        }
    }
}

} // namespace
