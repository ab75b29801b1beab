/*
 * Checks that points in time survive the trip between QDateTime and the Windows forms: FILETIME
 * ticks, SYSTEMTIME fields and OLE day numbers. Most checks pair a known instant with its expected
 * value or convert it there and back. Expected values are built in UTC, so the time zone of the
 * machine does not affect them; only the last test reads the local clock.
 */
#include "platform/systime.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>

namespace {

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

} // namespace

TEST(SysTime, FileTimeOfKnownInstants)
{
    EXPECT_EQ(hs::fileTimeToUInt64(hs::fileTimeFromDateTime(utc(1970, 1, 1))), hs::kFileTimeOfUnixEpoch);
    EXPECT_EQ(hs::fileTimeToUInt64(hs::fileTimeFromDateTime(utc(1601, 1, 1))), 0u);
    // FILETIME ticks are 100 ns long, so the 123 milliseconds and the leap day must come back
    // unchanged.
    const FILETIME ft = hs::fileTimeFromDateTime(utc(2024, 2, 29, 13, 45, 10, 123));
    EXPECT_EQ(hs::dateTimeFromFileTime(ft), utc(2024, 2, 29, 13, 45, 10, 123));
    // Halves: low word first.
    const FILETIME split = hs::fileTimeFromUInt64(0x0123456789ABCDEFull);
    EXPECT_EQ(split.dwLowDateTime, 0x89ABCDEFu);
    EXPECT_EQ(split.dwHighDateTime, 0x01234567u);
    // Sub-millisecond ticks before 1970 round toward the past.
    EXPECT_EQ(hs::dateTimeFromFileTime(hs::fileTimeFromUInt64(hs::kFileTimeOfUnixEpoch - 1)),
              utc(1969, 12, 31, 23, 59, 59, 999));
}

TEST(SysTime, SystemTimeChecksFields)
{
    SYSTEMTIME st;
    st.wYear = 2023;
    st.wMonth = 2;
    st.wDay = 29; // not a leap year
    FILETIME ft;
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    st.wDay = 28;
    st.wHour = 24;
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
    // Hour 23 is the last valid one, so the same date is accepted now.
    st.wHour = 23;
    st.wMinute = 59;
    ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
    SYSTEMTIME back;
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    EXPECT_EQ(back.wYear, 2023);
    EXPECT_EQ(back.wDay, 28);
    EXPECT_EQ(back.wHour, 23);
    // The test never sets wDayOfWeek in st, so this value has to be computed from the date. Sunday
    // counts as 0.
    EXPECT_EQ(back.wDayOfWeek, 2); // a Tuesday
    // FILETIME counts from the start of 1601, so a date in 1600 has no representation and must be
    // refused.
    st.wYear = 1600;
    EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
}

TEST(SysTime, OleDates)
{
    struct Row
    {
        double ole;
        QDateTime dt;
    };
    // Each row is checked in both directions. For -1.25 the day is -1 (29 December) and the
    // fraction 0.25 adds six hours. The last two rows are the first and last days of the OLE
    // range. -0.5 cannot be a row, because its time converts back to 0.5.
    const Row rows[] = {
        {0.0, utc(1899, 12, 30)},       {1.0, utc(1899, 12, 31)},
        {2.25, utc(1900, 1, 1, 6)},     {-1.25, utc(1899, 12, 29, 6)}, // fraction counts forward from midnight
        {0.5, utc(1899, 12, 30, 12)},   {45351.5, utc(2024, 2, 29, 12)},
        {2958465.0, utc(9999, 12, 31)}, {-657434.0, utc(100, 1, 1)},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(hs::dateTimeFromOleDate(r.ole, Qt::UTC), r.dt) << r.ole;
        EXPECT_DOUBLE_EQ(hs::oleDateFromDateTime(r.dt), r.ole) << r.ole;
    }
    // -0.5 names the same time as 0.5 (day 0, fraction forward from midnight).
    EXPECT_EQ(hs::dateTimeFromOleDate(-0.5, Qt::UTC), utc(1899, 12, 30, 12));
    // Rounding to the millisecond, including up to the next midnight.
    EXPECT_EQ(hs::dateTimeFromOleDate(1.0 - 1e-10, Qt::UTC), utc(1899, 12, 31));
    EXPECT_FALSE(hs::dateTimeFromOleDate(NAN).isValid());
    // 3e6 lies beyond 2958465, the last day of the year 9999.
    EXPECT_FALSE(hs::dateTimeFromOleDate(3e6).isValid());
    // One day before the lower bound, so the way back reports NaN instead of a day number.
    EXPECT_TRUE(std::isnan(hs::oleDateFromDateTime(utc(99, 12, 31))));

    SYSTEMTIME st;
    ASSERT_TRUE(VariantTimeToSystemTime(2.25, &st));
    EXPECT_EQ(st.wYear, 1900);
    EXPECT_EQ(st.wHour, 6);
    DATE d = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &d));
    EXPECT_DOUBLE_EQ(d, 2.25);
}

TEST(SysTime, LocalTimeMatchesClock)
{
    SYSTEMTIME st;
    GetLocalTime(&st);
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime got = hs::dateTimeFromSystemTime(st, Qt::LocalTime);
    ASSERT_TRUE(got.isValid());
    // The clock is read twice, so the two times may differ a little; five seconds leaves room for
    // a slow machine.
    EXPECT_LE(std::llabs(got.msecsTo(now)), 5000);
}
