#pragma once
// The vault's date text: a date written in the vault's date format code (the
// vault's "DateFmt" setting), and read back from what a user types in that
// form. Dates are automation dates: days since 30 December 1899, the
// fraction the time of day (for dates before that day the fraction still
// counts forwards from midnight).

#include <QDate>
#include <QString>
#include <QTime>

namespace hs {

// The text of an automation date in format `code`. Mode 0: the format's
// pattern as it stands; 1 appends " hh:mm:ss" and 3 " hh:mm" to patterns
// without a time; 2 gives the date alone. False (and no text) for a date of
// exactly 0; a part that cannot be converted prints as -1.
bool formatVaultDate(double date, int code, int mode, QString &text);

// Reads a date typed in the form of format `code`: its day, month (a number,
// or the month's name or abbreviation where the form has one) and year in
// the form's order, with any separators; a two-digit year is 1930 to 2029.
// A form with a time also takes an optional time ("hh:mm", seconds and
// milliseconds as the form has them, "AM"/"PM" for a 12-hour form); a form
// without one takes none. False for anything else, or a day the calendar
// does not have; `time` is midnight when none was given.
bool parseVaultDate(const QString &text, int code, QDate &date, QTime &time);

// The automation date of a day and time.
double oleDateOf(const QDate &date, const QTime &time = QTime(0, 0));

// A date written in format `code` as an example of the form (31 December
// of the current year).
QString vaultDateExample(int code);

} // namespace hs
