// What the task list and the schedule list print: dates in the vault's date
// styles, elapsed times, the states of instances and the entries of a
// schedule.

#include "modules/tasks/datefmt.h"
#include "modules/tasks/pages.h"
#include "modules/tasks/tasklist.h"

#include "platform/systime.h"

#include <QDateTime>

#include <gtest/gtest.h>

using namespace choreling;

namespace {

// Gives a moment as an OLE date: whole days before the point, time of day as the fraction after
// it. The tests can therefore move a moment by adding parts of a day, such as 1.0 / 24 for an
// hour.
double at(int y, int mo, int d, int h, int mi, int s = 0)
{
    return hs::oleDateFromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi, s)));
}

} // namespace

// One moment goes through every style, so a row differs from its neighbours only by what the style
// does. Most codes under 100 print a two-digit year and their partner 100 higher the full one: 1
// gives 12/31/99 and 101 gives 12/31/1999. Styles 0 and 100 are the exception and print the same
// text.
TEST(TaskDates, EveryStyleOfTheTablePrintsItsExample)
{
    // Day, month, year and hour all differ, so swapped fields show up; 15 also tells the 24-hour
    // styles from the 12-hour ones. The milliseconds read 000 because the helper takes whole
    // seconds only.
    const double date = at(1999, 12, 31, 15, 45, 7);
    const struct
    {
        int style;
        const char *text;
    } rows[] = {
        {0, "Dec 31 1999 03:45 PM"},
        {100, "Dec 31 1999 03:45 PM"},
        {1, "12/31/99 15:45"},
        {2, "99.12.31 15:45"},
        {3, "31/12/99 15:45"},
        {4, "31.12.99 15:45"},
        {5, "31-12-99 15:45"},
        {6, "31 Dec 99 15:45"},
        {7, "Dec 31, 99 15:45"},
        {10, "12-31-99 15:45"},
        {11, "99/12/31 15:45"},
        {12, "991231 15:45"},
        {101, "12/31/1999 15:45"},
        {102, "1999.12.31 15:45"},
        {103, "31/12/1999 15:45"},
        {104, "31.12.1999 15:45"},
        {105, "31-12-1999 15:45"},
        {106, "31 Dec 1999 15:45"},
        {107, "Dec 31, 1999 15:45"},
        {109, "Dec 31 1999 03:45:07:000 PM"},
        {110, "12-31-1999 15:45"},
        {111, "1999/12/31 15:45"},
        {112, "19991231 15:45"},
        {113, "31 December 1999 15:45:07:000"},
        {120, "1999-12-31 15:45"},
        {121, "1999-12-31 15:45:07.000"},
        // Codes outside the table print like 113; 9 is not 109, 20 not 120.
        {8, "31 December 1999 15:45:07:000"},
        {9, "31 December 1999 15:45:07:000"},
        {20, "31 December 1999 15:45:07:000"},
        {-1, "31 December 1999 15:45:07:000"},
    };
    for (const auto &row : rows) {
        QString text;
        EXPECT_TRUE(formatDate(date, row.style, text));
        // A mismatch does not end the loop, so the style is added to the message to tell which row
        // failed.
        EXPECT_EQ(text.toStdString(), row.text) << "style " << row.style;
    }
}

TEST(TaskDates, TwelveHourClockMonthNamesAndTheEmptyDate)
{
    // Single digits are padded to two places, and the month comes first: 3 February is 02/03.
    EXPECT_EQ(formattedDate(at(2005, 2, 3, 9, 5), 1), QStringLiteral("02/03/05 09:05"));
    // Noon and midnight are the edges of the 12-hour clock: hour 12 stays 12 with PM, while hour 0
    // must print as 12 with AM, not as 00.
    EXPECT_TRUE(formattedDate(at(2005, 2, 3, 12, 30), 0).endsWith(QStringLiteral("12:30 PM")));
    EXPECT_TRUE(formattedDate(at(2005, 2, 3, 0, 30), 0).endsWith(QStringLiteral("12:30 AM")));
    EXPECT_TRUE(formattedDate(at(2005, 2, 3, 13, 0), 0).endsWith(QStringLiteral("01:00 PM")));
    EXPECT_TRUE(formattedDate(at(2005, 2, 3, 23, 59, 59), 109).endsWith(QStringLiteral("11:59:59:000 PM")));
    EXPECT_EQ(formattedDate(at(2007, 3, 9, 8, 0), 113), QStringLiteral("09 March 2007 08:00:00:000"));
    EXPECT_EQ(formattedDate(at(2007, 3, 9, 8, 0), 106), QStringLiteral("09 Mar 2007 08:00"));
    // The two-digit year keeps its zeros, so 2000 prints as 00.
    EXPECT_EQ(formattedDate(at(2000, 1, 2, 8, 0), 12), QStringLiteral("000102 08:00"));
    // The empty date leaves the text alone.
    QString text = QStringLiteral("before");
    // The result has to be checked, because on false the text still holds whatever it held before.
    EXPECT_FALSE(formatDate(0.0, 1, text));
    EXPECT_EQ(text, QStringLiteral("before"));
    // A value that is no date prints -1 in every number.
    EXPECT_TRUE(formatDate(1e12, 1, text));
    EXPECT_EQ(text, QStringLiteral("-1/-1/-1 -1:-1"));
}

TEST(TaskRows, ElapsedTimeRoundsToTheSecondAndFoldsDaysIntoHours)
{
    const double start = at(2020, 5, 1, 8, 0);
    const double day = 1.0, hour = 1.0 / 24, minute = 1.0 / 1440, second = 1.0 / 86400;
    // The 4.6 seconds round up to 05, where cutting them off would give 04. The day adds 24 to the
    // 2 hours, which makes 26.
    EXPECT_EQ(TaskInstanceRow::soElapsed(start, start + day + 2 * hour + 3 * minute + 4.6 * second),
              QStringLiteral("26:03:05"));
    // The hours are not limited to two digits: 5 days are 120 hours.
    EXPECT_EQ(TaskInstanceRow::soElapsed(start, start + 5 * day), QStringLiteral("120:00:00"));
    // An end before the start counts as no time at all, not as a negative one.
    EXPECT_EQ(TaskInstanceRow::soElapsed(start, start - hour), QStringLiteral("00:00:00"));
}

TEST(TaskRows, CellsOfPendingAndCompletedInstances)
{
    const struct
    {
        long status;
        // The failed state prints one less than the stored attempt: 3 gives "Failed attempt: 2".
        long attempt;
        // For states 5 and 8 this name is printed as the one who suspended or cancelled the
        // instance.
        const char *executedAs;
        const char *text;
    } states[] = {
        {4, 3, "", "Failed attempt: 2"}, {5, 1, "carol", "Suspended by carol"}, {8, 1, "bob", "Cancelled by bob"},
        {12, 1, "", "Unknown status!"},  {0, 1, "", "Unknown status!"},
    };
    for (const auto &s : states) {
        TaskInstance r;
        r.mlStatus = s.status;
        r.mlAttempt = s.attempt;
        r.moExecutedAs = QString::fromLatin1(s.executedAs);
        EXPECT_EQ(TaskInstanceRow::soStatusText(r).toStdString(), s.text);
    }

    auto *record = new TaskInstance;
    record->moName = QStringLiteral("Convert");
    record->moInstanceText = QStringLiteral("nightly");
    record->mlStatus = 7;
    record->mdStartTime = at(2021, 6, 1, 10, 0);
    record->mdEndTime = at(2021, 6, 1, 10, 1, 30);
    record->moHost.moName = QStringLiteral("build-7");
    // The last argument is the date style, so the end time below has the form of style 120,
    // without seconds.
    RefPtr<TaskInstanceRow> row(new TaskInstanceRow(record, nullptr, 120));
    QString text;
    row->mvGetText(0, text, 260);
    EXPECT_EQ(text, QStringLiteral("Convert (nightly)"));
    row->mvGetText(4, text, 260); // completed list: End Time
    EXPECT_EQ(text, QStringLiteral("2021-06-01 10:01"));
    row->mvGetText(5, text, 260);
    EXPECT_EQ(text, QStringLiteral("00:01:30"));
    row->mvGetText(7, text, 260); // no message: the text of the code (success)
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(row->miGetImage(1), 6);
    EXPECT_EQ(row->miGetImage(2), 8);

    // Waiting: no computer image; no start: no times.
    auto *waiting = new TaskInstance;
    waiting->moName = QStringLiteral("Convert");
    waiting->mlStatus = 1;
    // The computer is set here too, so the missing image below comes from the waiting state and
    // not from an empty name.
    waiting->moHost.moName = QStringLiteral("build-7");
    // The same row now holds a pending record, and its columns change meaning with it: column 2
    // becomes Attempt and the computer image is asked of column 3.
    row->mvSetRecord(waiting);
    EXPECT_EQ(row->miGetImage(3), -1);
    EXPECT_EQ(row->miGetImage(1), 2);
    // The text still holds the message read from the completed record, so this passes only if the
    // call empties it.
    row->mvGetText(2, text, 260); // pending list: Attempt 0 is empty
    EXPECT_TRUE(text.isEmpty());
    row->mvGetText(4, text, 260);
    EXPECT_TRUE(text.isEmpty());
    row->mvGetText(5, text, 260);
    EXPECT_TRUE(text.isEmpty());
}

TEST(TaskSchedules, TheListShowsEntriesInTheTextsAndDateStyle)
{
    const double start = at(2026, 1, 5, 9, 30);
    const struct
    {
        std::int32_t once;
        // An end of 0 means none: a repeated entry shows "-" and a single one stays blank. In
        // 46058.5 the half day is 12:00.
        double end;
        // The minutes print in the largest unit that divides them evenly: 90 is no whole hour and
        // stays minutes, 120 is 2 hours, 10080 is 7 days. A month counts as 30 days (43200) and a
        // year as 12 of these (518400), so 1036800 is 2 years. Zero divides by every unit and ends
        // up as "0 Years".
        std::int32_t interval;
        const char *execute;
        const char *endText;
        const char *intervalText;
    } rows[] = {
        {1, 0, 0, "Once", "", ""},
        {2, 0, 90, "Repeatedly", "-", "90 Minutes"},
        {2, 0, 120, "Repeatedly", "-", "2 Hours"},
        {2, 0, 2880, "Repeatedly", "-", "2 Days"},
        {2, 0, 43200, "Repeatedly", "-", "1 Months"},
        {2, 0, 1036800, "Repeatedly", "-", "2 Years"},
        {2, 0, 0, "Repeatedly", "-", "0 Years"},
        {2, 46058.5, 10080, "Repeatedly", "2026-02-05 12:00", "7 Days"},
    };
    for (const auto &r : rows) {
        TaskSchedule e;
        e.mlOnce = r.once;
        e.mdStart = start;
        e.mdEnd = r.end;
        e.mlIntervalMinutes = r.interval;
        // The start does not depend on the kind of entry, so one expected text serves all rows.
        EXPECT_EQ(scheduleCellText(e, 0, 120), QStringLiteral("2026-01-05 09:30"));
        EXPECT_EQ(scheduleCellText(e, 1, 120).toStdString(), r.execute);
        EXPECT_EQ(scheduleCellText(e, 2, 120).toStdString(), r.endText);
        EXPECT_EQ(scheduleCellText(e, 3, 120).toStdString(), r.intervalText);
    }
}
