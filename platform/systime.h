#pragma once
// Windows time values: FILETIME (100-nanosecond intervals since 1601-01-01
// UTC, split in two 32-bit halves), SYSTEMTIME (broken-down calendar time)
// and the OLE automation date (days since 1899-12-30 as a double, the
// fraction giving the time of day; before that day the fraction still
// counts forward from midnight, so -1.25 is 1899-12-29 06:00). OLE dates
// and SYSTEMTIME carry no time zone: conversions take their fields as they
// stand in the time spec the caller names.

#include "platform/hresult.h"

#include <QtCore/qnamespace.h>

#include <cstdint>

class QDateTime;

struct FILETIME
{
    DWORD dwLowDateTime = 0;
    DWORD dwHighDateTime = 0;
};

struct SYSTEMTIME
{
    WORD wYear = 0;
    WORD wMonth = 0;
    WORD wDayOfWeek = 0; // 0 = Sunday
    WORD wDay = 0;
    WORD wHour = 0;
    WORD wMinute = 0;
    WORD wSecond = 0;
    WORD wMilliseconds = 0;
};

using DATE = double;

// The current time as UTC / local calendar time.
void GetSystemTime(SYSTEMTIME *out);
void GetLocalTime(SYSTEMTIME *out);
// Field checks as the system does them: false for an invalid calendar time
// (month 13, 30 February, hour 24, a year before 1601 ...).
bool SystemTimeToFileTime(const SYSTEMTIME *in, FILETIME *out);
bool FileTimeToSystemTime(const FILETIME *in, SYSTEMTIME *out);
// OLE date <-> SYSTEMTIME; false outside the OLE range (years 100 to 9999).
bool SystemTimeToVariantTime(const SYSTEMTIME *in, DATE *out);
bool VariantTimeToSystemTime(DATE in, SYSTEMTIME *out);

namespace hs {

inline constexpr std::uint64_t kFileTimeOfUnixEpoch = 116444736000000000ull;

constexpr std::uint64_t fileTimeToUInt64(const FILETIME &ft)
{
    return (std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
constexpr FILETIME fileTimeFromUInt64(std::uint64_t v) { return FILETIME {DWORD(v & 0xFFFFFFFFu), DWORD(v >> 32)}; }

// An instant as FILETIME (converted to UTC) and back (a UTC QDateTime).
// An invalid QDateTime gives a zero FILETIME.
FILETIME fileTimeFromDateTime(const QDateTime &dt);
QDateTime dateTimeFromFileTime(const FILETIME &ft);

// The calendar fields of `dt` as it stands (no zone conversion), and back
// in the time spec given. An invalid SYSTEMTIME gives an invalid QDateTime.
SYSTEMTIME systemTimeFromDateTime(const QDateTime &dt);
QDateTime dateTimeFromSystemTime(const SYSTEMTIME &st, Qt::TimeSpec spec = Qt::LocalTime);

// OLE automation dates from the calendar fields of `dt` as it stands, and
// back in the time spec given (rounded to the millisecond). Invalid input or
// a date outside the OLE range gives NaN / an invalid QDateTime.
double oleDateFromDateTime(const QDateTime &dt);
QDateTime dateTimeFromOleDate(double oleDate, Qt::TimeSpec spec = Qt::LocalTime);

} // namespace hs
