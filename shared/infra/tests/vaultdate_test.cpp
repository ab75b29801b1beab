// Reading dates typed in the vault's date format: every format reads back
// what it writes (the time where the format has one), a text in another
// order or with a day the calendar lacks is refused, and two-digit years
// fall in 1930 to 2029.

#include "shared/infra/vaultdate.h"

#include <gtest/gtest.h>

namespace {

const int kCodes[] = {0,   1,   2,   3,   4,   5,   6,   7,   10,  11,  12,  100, 101, 102,
                      103, 104, 105, 106, 107, 109, 110, 111, 112, 113, 120, 121, 999};

// The formats that write a time in mode 0.
bool writesTime(int code)
{
    return code == 0 || code == 100 || code == 109 || code == 113 || code == 121 || code == 999;
}

TEST(VaultDate, EveryFormatReadsBackWhatItWrites)
{
    const QDate day(2024, 3, 5);
    for (const QTime &at : {QTime(0, 0), QTime(12, 30), QTime(13, 5, 7)}) {
        for (int code : kCodes) {
            SCOPED_TRACE(testing::Message() << "code " << code << " at " << at.toString().toStdString());
            QString text;
            ASSERT_TRUE(hs::formatVaultDate(hs::oleDateOf(day, at), code, 0, text));
            QDate date;
            QTime time;
            ASSERT_TRUE(hs::parseVaultDate(text, code, date, time)) << text.toStdString();
            EXPECT_EQ(date, day);
            // Formats without seconds keep hours and minutes; formats
            // without a time give midnight.
            QTime expected = writesTime(code) ? at : QTime(0, 0);
            if (code == 0 || code == 100)
                expected = QTime(at.hour(), at.minute());
            EXPECT_EQ(time, expected) << text.toStdString();
            // Written again, the same text.
            QString again;
            ASSERT_TRUE(hs::formatVaultDate(hs::oleDateOf(date, time), code, 0, again));
            EXPECT_EQ(again, text);
        }
    }
}

TEST(VaultDate, WhatIsNotADateInTheFormatIsRefused)
{
    struct Row
    {
        const char *name;
        int code;
        const char *text;
        bool ok;
        QDate date;
    };
    const Row rows[] = {
        {"day first, short fields", 3, "5/3/24", true, QDate(2024, 3, 5)},
        {"month first reads the same digits the other way", 1, "5/3/24", true, QDate(2024, 5, 3)},
        {"a day February lacks", 3, "31/02/24", false, {}},
        {"a thirteenth month", 101, "13/05/2024", false, {}},
        {"words", 103, "next week", false, {}},
        {"empty", 103, "", false, {}},
        {"a year missing", 103, "05/03", false, {}},
        {"something after the date", 103, "05/03/2024x", false, {}},
        {"a time where the format has none", 103, "05/03/2024 10:00", false, {}},
        {"a month name in any case, full or short", 106, "5 MARCH 2024", true, QDate(2024, 3, 5)},
        {"a month name where the format has a number", 103, "05/Mar/2024", false, {}},
        {"a number where the format has a month name", 106, "05 03 2024", false, {}},
        {"29 is 2029", 3, "01/01/29", true, QDate(2029, 1, 1)},
        {"30 is 1930", 3, "01/01/30", true, QDate(1930, 1, 1)},
        {"packed", 112, "20240305", true, QDate(2024, 3, 5)},
        {"packed, one digit short", 112, "2024035", false, {}},
        {"an hour past the clock", 121, "2024-03-05 25:00:00.000", false, {}},
        {"AM or PM on a 24-hour clock", 121, "2024-03-05 10:00:00.000 PM", false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDate date;
        QTime time;
        EXPECT_EQ(hs::parseVaultDate(QString::fromLatin1(row.text), row.code, date, time), row.ok);
        if (row.ok) {
            EXPECT_EQ(date, row.date);
        }
    }
}

} // namespace
