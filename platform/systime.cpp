/*
 * Converts between FILETIME, SYSTEMTIME, OLE dates and QDateTime, with QDateTime as the meeting
 * point. The helpers in hs signal bad input through their result: an invalid QDateTime, NaN or a
 * zeroed struct. The four conversion functions at the end check their pointers, go through a
 * QDateTime and turn such a result into false. They write the output last, so a failed call leaves
 * it as it was.
 */
#include "platform/systime.h"

#include <QDateTime>
#include <QTimeZone>

#include <cmath>
#include <limits>

namespace {

constexpr qint64 kMsPerDay = 86400000;
const QDate kOleEpoch(1899, 12, 30);
// The OLE range: 0100-01-01 to 9999-12-31 23:59:59.999.
constexpr double kOleMin = -657434.0;
constexpr double kOleMax = 2958466.0;

} // namespace

namespace hs {

FILETIME fileTimeFromDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return FILETIME {};
    const qint64 ms = dt.toMSecsSinceEpoch();
    // Milliseconds become 100 ns ticks counted from 1601: the Unix epoch (ms 0) gives
    // 116444736000000000. An instant before 1601 comes out negative and gives a zero FILETIME.
    const qint64 ticks = ms * 10000 + qint64(kFileTimeOfUnixEpoch);
    return ticks < 0 ? FILETIME {} : fileTimeFromUInt64(std::uint64_t(ticks));
}

QDateTime dateTimeFromFileTime(const FILETIME &ft)
{
    const std::uint64_t v = fileTimeToUInt64(ft);
    // The arithmetic below is signed, so a value with the top bit set would turn negative.
    if (v > std::uint64_t(std::numeric_limits<qint64>::max()))
        return QDateTime();
    // Floor division so times before 1970 round toward the past.
    const qint64 rel = qint64(v) - qint64(kFileTimeOfUnixEpoch);
    // Integer division truncates toward zero: rel -1 gives 0 with remainder -1, which the next
    // step turns into -1 ms.
    qint64 ms = rel / 10000;
    if (rel % 10000 < 0)
        --ms;
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
}

SYSTEMTIME systemTimeFromDateTime(const QDateTime &dt)
{
    SYSTEMTIME st;
    if (!dt.isValid())
        return st;
    const QDate d = dt.date();
    const QTime t = dt.time();
    st.wYear = WORD(d.year());
    st.wMonth = WORD(d.month());
    // Qt counts Monday as 1 and Sunday as 7; the remainder makes Sunday 0.
    st.wDayOfWeek = WORD(d.dayOfWeek() % 7);
    st.wDay = WORD(d.day());
    st.wHour = WORD(t.hour());
    st.wMinute = WORD(t.minute());
    st.wSecond = WORD(t.second());
    st.wMilliseconds = WORD(t.msec());
    return st;
}

QDateTime dateTimeFromSystemTime(const SYSTEMTIME &st, Qt::TimeSpec spec)
{
    const QDate d(st.wYear, st.wMonth, st.wDay);
    // QDateTime replaces an invalid time by midnight, so hour 24 must be caught here. wDayOfWeek
    // is not consulted.
    if (!d.isValid() || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999)
        return QDateTime();
    return QDateTime(d, QTime(st.wHour, st.wMinute, st.wSecond, st.wMilliseconds),
                     spec == Qt::UTC ? QTimeZone::utc() : QTimeZone::systemTimeZone());
}

double oleDateFromDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    const qint64 days = kOleEpoch.daysTo(dt.date());
    const double frac = double(dt.time().msecsSinceStartOfDay()) / double(kMsPerDay);
    // Before the epoch the fraction is subtracted: 1899-12-29 06:00 has days -1 and frac 0.25,
    // which gives -1.25.
    const double v = days >= 0 ? double(days) + frac : double(days) - frac;
    if (v < kOleMin || v >= kOleMax)
        return std::numeric_limits<double>::quiet_NaN();
    return v;
}

QDateTime dateTimeFromOleDate(double oleDate, Qt::TimeSpec spec)
{
    if (!std::isfinite(oleDate) || oleDate < kOleMin || oleDate >= kOleMax)
        return QDateTime();
    // Truncation and the absolute fraction split -1.25 into day -1 and 21600000 ms, which is
    // 06:00.
    double whole = std::trunc(oleDate);
    qint64 ms = qint64(std::llround(std::fabs(oleDate - whole) * double(kMsPerDay)));
    if (ms >= kMsPerDay) { // rounding reached the next midnight
        ms = 0;
        whole += oleDate >= 0 ? 1 : -1;
    }
    const QDate d = kOleEpoch.addDays(qint64(whole));
    return QDateTime(d, QTime::fromMSecsSinceStartOfDay(int(ms)),
                     spec == Qt::UTC ? QTimeZone::utc() : QTimeZone::systemTimeZone());
}

} // namespace hs

void GetSystemTime(SYSTEMTIME *out)
{
    if (out)
        *out = hs::systemTimeFromDateTime(QDateTime::currentDateTimeUtc());
}

void GetLocalTime(SYSTEMTIME *out)
{
    if (out)
        *out = hs::systemTimeFromDateTime(QDateTime::currentDateTime());
}

bool SystemTimeToFileTime(const SYSTEMTIME *in, FILETIME *out)
{
    // Without the year check an earlier date would become a zero FILETIME and count as success.
    if (!in || !out || in->wYear < 1601)
        return false;
    const QDateTime dt = hs::dateTimeFromSystemTime(*in, Qt::UTC);
    if (!dt.isValid())
        return false;
    *out = hs::fileTimeFromDateTime(dt);
    return true;
}

bool FileTimeToSystemTime(const FILETIME *in, SYSTEMTIME *out)
{
    if (!in || !out || (in->dwHighDateTime & 0x80000000u))
        return false;
    const QDateTime dt = hs::dateTimeFromFileTime(*in);
    if (!dt.isValid())
        return false;
    *out = hs::systemTimeFromDateTime(dt);
    return true;
}

bool SystemTimeToVariantTime(const SYSTEMTIME *in, DATE *out)
{
    if (!in || !out)
        return false;
    // UTC has no daylight-saving gaps, so each valid set of fields passes through unchanged.
    const double v = hs::oleDateFromDateTime(hs::dateTimeFromSystemTime(*in, Qt::UTC));
    if (std::isnan(v))
        return false;
    *out = v;
    return true;
}

bool VariantTimeToSystemTime(DATE in, SYSTEMTIME *out)
{
    if (!out)
        return false;
    const QDateTime dt = hs::dateTimeFromOleDate(in, Qt::UTC);
    if (!dt.isValid())
        return false;
    *out = hs::systemTimeFromDateTime(dt);
    return true;
}
