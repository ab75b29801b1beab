/*
 * Converts between dates held as a double (days since 30 December 1899, the time of day as the
 * fraction) and texts in numbered formats. For writing, formatVaultDate splits the number with
 * splitDate and prints the layout of the code. For reading, parseVaultDate cuts the text into
 * tokens and matches them against the field order from formOf; oleDateOf turns the result back
 * into a number. The switches in formatVaultDate and formOf describe the same codes, so a change
 * to a layout in one needs the matching change in the other.
 */
#include "shared/infra/vaultdate.h"

#include "platform/text.h"

#include <QRegularExpression>

#include <cmath>
#include <vector>

namespace {

// A field of -1 means the date could not be split; splitDate fills either all the fields or none.
struct DateParts
{
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
};

DateParts splitDate(double date)
{
    DateParts p;
    if (!std::isfinite(date) || std::fabs(date) > 2958465.0) // beyond 31 December 9999
        return p;
    double whole = 0;
    // modf cuts towards zero, so -1.25 gives day -1 and fraction 0.25, which is 29 December 1899
    // at 06:00.
    const double fraction = std::fabs(std::modf(date, &whole));
    // Rounded rather than cut, because most times have no exact fraction: 13:05:07 is 47107
    // seconds, and a fraction stored slightly low would otherwise lose one.
    qint64 seconds = qint64(std::llround(fraction * 86400.0));
    qint64 days = qint64(whole);
    // Rounding can reach a full day: 1.999999 gives 86400 seconds, which becomes day 2 at midnight
    // instead of hour 24.
    if (seconds >= 86400) {
        seconds -= 86400;
        days += date < 0 ? -1 : 1;
    }
    const QDate d = QDate(1899, 12, 30).addDays(days);
    if (!d.isValid())
        return p;
    p.year = d.year();
    p.month = d.month();
    p.day = d.day();
    p.hour = int(seconds / 3600);
    p.minute = int(seconds / 60 % 60);
    p.second = int(seconds % 60);
    return p;
}

// The month texts as the vault's clients read them ("Mars" included).
const char *const kMonthNames[] = {"January", "February", "Mars",      "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
const char *const kMonthAbbreviations[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Months count from 1; a month outside 1 to 12, such as the -1 of a failed split, gives a null
// string instead of reading past the table.
QString monthName(int month, bool full)
{
    if (month < 1 || month > 12)
        return QString();
    return QString::fromLatin1(full ? kMonthNames[month - 1] : kMonthAbbreviations[month - 1]);
}

// How a format writes a date: its fields in order, whether they are packed
// without separators, and its time.
enum class Field { Day, Month, MonthName, Year2, Year4 };
// Clock12 has hours and minutes only; the two kinds with seconds also carry a three-digit
// millisecond group.
enum class TimeKind { None, Clock12, Clock12Seconds, Clock24Seconds };

struct Form
{
    std::vector<Field> fields;
    bool packed = false;
    TimeKind time = TimeKind::None;
};

// Separators are not part of a form, so codes 3, 4 and 5, which write 05/03/24, 05.03.24 and
// 05-03-24, share one, and each reads the others' texts. The time kind is the one written in mode
// 0.
Form formOf(int code)
{
    using F = Field;
    switch (code) {
    case 0:
    case 100:
        return {{F::MonthName, F::Day, F::Year4}, false, TimeKind::Clock12};
    case 1:
    case 10:
        return {{F::Month, F::Day, F::Year2}};
    case 2:
    case 11:
        return {{F::Year2, F::Month, F::Day}};
    case 3:
    case 4:
    case 5:
        return {{F::Day, F::Month, F::Year2}};
    case 6:
        return {{F::Day, F::MonthName, F::Year2}};
    case 7:
        return {{F::MonthName, F::Day, F::Year2}};
    case 12:
        return {{F::Year2, F::Month, F::Day}, true};
    case 101:
    case 110:
        return {{F::Month, F::Day, F::Year4}};
    case 102:
    case 111:
    case 120:
        return {{F::Year4, F::Month, F::Day}};
    case 103:
    case 104:
    case 105:
        return {{F::Day, F::Month, F::Year4}};
    case 106:
        return {{F::Day, F::MonthName, F::Year4}};
    case 107:
        return {{F::MonthName, F::Day, F::Year4}};
    case 109:
        return {{F::MonthName, F::Day, F::Year4}, false, TimeKind::Clock12Seconds};
    case 112:
        return {{F::Year4, F::Month, F::Day}, true};
    case 121:
        return {{F::Year4, F::Month, F::Day}, false, TimeKind::Clock24Seconds};
    default: // 113 and every other code
        return {{F::Day, F::MonthName, F::Year4}, false, TimeKind::Clock24Seconds};
    }
}

// A month by its name, full or abbreviated, in any letter case; 0 when none.
int monthOfName(const QString &word)
{
    for (int m = 1; m <= 12; ++m)
        if (word.compare(monthName(m, false), Qt::CaseInsensitive) == 0
            || word.compare(monthName(m, true), Qt::CaseInsensitive) == 0)
            return m;
    // The third month's usual English name, besides the table's "Mars".
    return word.compare(QLatin1String("March"), Qt::CaseInsensitive) == 0 ? 3 : 0;
}

// The length of the text decides, not the format: up to two digits fall in 1930 to 2029 (29 gives
// 2029, 30 gives 1930) and four are taken as they are. Other lengths give -1, which parseVaultDate
// refuses. A format with a four-digit year therefore also takes 05/03/24.
int yearOf(const QString &digits)
{
    const int n = digits.toInt();
    if (digits.size() <= 2)
        return n < 30 ? 2000 + n : 1900 + n;
    return digits.size() == 4 ? n : -1;
}

} // namespace

namespace hs {

// Mode 0 writes the format as it stands, mode 1 adds hours, minutes and seconds to a format
// without a time, mode 3 adds hours and minutes, and mode 2 leaves the time out.
bool formatVaultDate(double date, int code, int mode, QString &text)
{
    text.clear();
    // Zero counts as no date, so midnight of 30 December 1899 cannot be written; the text is left
    // empty.
    if (date == 0)
        return false;
    const DateParts p = splitDate(date);
    const int yy = p.year < 0 ? -1 : p.year % 100;
    const QString abbr = monthName(p.month, false);
    const QString full = monthName(p.month, true);
    int hour12 = p.hour;
    QString ampm = QStringLiteral("AM");
    if (p.hour > 12) {
        hour12 = p.hour - 12;
        ampm = QStringLiteral("PM");
    }
    // Set by the layouts that print a time themselves, so that modes 1 and 3 do not add a second
    // one.
    bool hasTime = false;
    // These codes print a time in the switch below, so mode 2 needs a date-only layout here; the
    // default case handles mode 2 itself.
    if (mode == 2 && (code == 0 || code == 100 || code == 109)) {
        text = hs::format(QStringLiteral("%s %02d %04d"), abbr, p.day, p.year);
    } else if (mode == 2 && code == 121) {
        text = hs::format(QStringLiteral("%04d-%02d-%02d"), p.year, p.month, p.day);
    } else {
        switch (code) {
        case 0:
        case 100:
            text = hs::format(QStringLiteral("%s %02d %04d %02d:%02d %s"), abbr, p.day, p.year, hour12, p.minute, ampm);
            hasTime = true;
            break;
        case 1:
            text = hs::format(QStringLiteral("%02d/%02d/%02d"), p.month, p.day, yy);
            break;
        case 2:
            text = hs::format(QStringLiteral("%02d.%02d.%02d"), yy, p.month, p.day);
            break;
        case 3:
            text = hs::format(QStringLiteral("%02d/%02d/%02d"), p.day, p.month, yy);
            break;
        case 4:
            text = hs::format(QStringLiteral("%02d.%02d.%02d"), p.day, p.month, yy);
            break;
        case 5:
            text = hs::format(QStringLiteral("%02d-%02d-%02d"), p.day, p.month, yy);
            break;
        case 6:
            text = hs::format(QStringLiteral("%02d %s %02d"), p.day, abbr, yy);
            break;
        case 7:
            text = hs::format(QStringLiteral("%s %02d, %02d"), abbr, p.day, yy);
            break;
        case 10:
            text = hs::format(QStringLiteral("%02d-%02d-%02d"), p.month, p.day, yy);
            break;
        case 11:
            text = hs::format(QStringLiteral("%02d/%02d/%02d"), yy, p.month, p.day);
            break;
        case 12:
            text = hs::format(QStringLiteral("%02d%02d%02d"), yy, p.month, p.day);
            break;
        case 101:
            text = hs::format(QStringLiteral("%02d/%02d/%04d"), p.month, p.day, p.year);
            break;
        case 102:
            text = hs::format(QStringLiteral("%04d.%02d.%02d"), p.year, p.month, p.day);
            break;
        case 103:
            text = hs::format(QStringLiteral("%02d/%02d/%04d"), p.day, p.month, p.year);
            break;
        case 104:
            text = hs::format(QStringLiteral("%02d.%02d.%04d"), p.day, p.month, p.year);
            break;
        case 105:
            text = hs::format(QStringLiteral("%02d-%02d-%04d"), p.day, p.month, p.year);
            break;
        case 106:
            text = hs::format(QStringLiteral("%02d %s %04d"), p.day, abbr, p.year);
            break;
        case 107:
            text = hs::format(QStringLiteral("%s %02d, %04d"), abbr, p.day, p.year);
            break;
        case 109:
            // The milliseconds are a fixed 000, as splitDate keeps whole seconds only.
            text = hs::format(QStringLiteral("%s %02d %04d %02d:%02d:%02d:000 %s"), abbr, p.day, p.year, hour12,
                              p.minute, p.second, ampm);
            hasTime = true;
            break;
        case 110:
            text = hs::format(QStringLiteral("%02d-%02d-%04d"), p.month, p.day, p.year);
            break;
        case 111:
            text = hs::format(QStringLiteral("%04d/%02d/%02d"), p.year, p.month, p.day);
            break;
        case 112:
            text = hs::format(QStringLiteral("%04d%02d%02d"), p.year, p.month, p.day);
            break;
        case 120:
            text = hs::format(QStringLiteral("%04d-%02d-%02d"), p.year, p.month, p.day);
            break;
        case 121:
            text = hs::format(QStringLiteral("%04d-%02d-%02d %02d:%02d:%02d.000"), p.year, p.month, p.day, p.hour,
                              p.minute, p.second);
            hasTime = true;
            break;
        default: // 113 and every other code
            if (mode == 2) {
                text = hs::format(QStringLiteral("%02d %s %04d"), p.day, full, p.year);
            } else {
                text = hs::format(QStringLiteral("%02d %s %04d %02d:%02d:%02d:000"), p.day, full, p.year, p.hour,
                                  p.minute, p.second);
                hasTime = true;
            }
            break;
        }
    }
    if (mode == 2)
        return true;
    // With code 103, 5 March 2024 at 13:05:07 becomes 05/03/2024 13:05:07 in mode 1 and 05/03/2024
    // 13:05 in mode 3.
    if (mode == 1 && !hasTime)
        text += hs::format(QStringLiteral(" %02d:%02d:%02d"), p.hour, p.minute, p.second);
    else if (mode == 3 && !hasTime)
        text += hs::format(QStringLiteral(" %02d:%02d"), p.hour, p.minute);
    return true;
}

// The outputs count only when the result is true: a bad time is found after date has already been
// set.
bool parseVaultDate(const QString &text, int code, QDate &date, QTime &time)
{
    // The text as runs of digits and runs of letters; everything else
    // separates them.
    static const QRegularExpression token(QStringLiteral("[0-9]+|[A-Za-z]+|[^0-9A-Za-z\\s/.,:\\-]"));
    // A character that is no digit, letter, space or listed separator becomes a token of its own,
    // so it makes the text fail instead of being skipped: 05/03/2024# leaves a fourth token that
    // no field takes. Digits next to letters split without a separator, so 05Mar2024 gives three
    // tokens.
    QStringList tokens;
    for (auto it = token.globalMatch(text.trimmed()); it.hasNext();)
        tokens << it.next().captured();
    const Form form = formOf(code);
    // Index of the next unread token; the text is accepted only when it reaches the end.
    qsizetype at = 0;
    int day = 0, month = 0, year = -1;
    if (form.packed) {
        const qsizetype yearDigits = form.fields.front() == Field::Year4 ? 4 : 2;
        // With no separators the exact length is what tells the fields apart: 20240305 has the 8
        // digits of code 112 and splits into 2024, 03 and 05, while 2024035 is refused.
        if (tokens.isEmpty() || tokens[0].size() != yearDigits + 4 || !tokens[0].front().isDigit())
            return false;
        year = yearOf(tokens[0].left(yearDigits));
        month = tokens[0].mid(yearDigits, 2).toInt();
        day = tokens[0].mid(yearDigits + 2, 2).toInt();
        at = 1;
    } else {
        for (Field field : form.fields) {
            if (at >= tokens.size())
                return false;
            const QString &t = tokens[at++];
            const bool digits = t.front().isDigit();
            switch (field) {
            case Field::Day:
            case Field::Month:
                if (!digits || t.size() > 2)
                    return false;
                (field == Field::Day ? day : month) = t.toInt();
                break;
            case Field::MonthName:
                // A number gives 0 here and is refused like an unknown word, so 05 03 2024 does
                // not pass where a name is expected.
                month = digits ? 0 : monthOfName(t);
                if (month == 0)
                    return false;
                break;
            case Field::Year2:
            case Field::Year4:
                if (!digits)
                    return false;
                year = yearOf(t);
                break;
            }
        }
    }
    date = QDate(year, month, day);
    // The year needs its own test, since QDate takes negative years and would accept the -1 from
    // yearOf; isValid catches days such as 31 February.
    if (year < 100 || year > 9999 || !date.isValid())
        return false;
    time = QTime(0, 0);
    // A date alone is enough even for a format that writes a time, and stands for midnight.
    if (at == tokens.size())
        return true;
    // Refuses, among others, the times that modes 1 and 3 add to a date-only format.
    if (form.time == TimeKind::None)
        return false;
    // The time: hours and minutes, then seconds and milliseconds where the
    // form writes them, then AM or PM on a 12-hour clock.
    const bool twelve = form.time != TimeKind::Clock24Seconds;
    const int parts = form.time == TimeKind::Clock12 ? 2 : 4;
    int numbers[4] = {0, 0, 0, 0};
    int count = 0;
    // Numbers beyond those the form allows stay unread and make a later check fail: with code 0,
    // the 07 of 01:05:07 PM is then taken for the AM or PM word.
    while (at < tokens.size() && tokens[at].front().isDigit() && count < parts) {
        // Three digits are enough for milliseconds, and the limit keeps toInt far from overflow.
        if (tokens[at].size() > 3)
            return false;
        numbers[count++] = tokens[at++].toInt();
    }
    // An hour alone is refused; missing seconds and milliseconds stay 0.
    if (count < 2)
        return false;
    int hour = numbers[0];
    // AM or PM may be left out, and the hour is then taken as on a 24-hour clock: 13:05 stays
    // 13:05, while 13:05 PM is refused.
    if (twelve && at < tokens.size()) {
        const QString half = tokens[at++];
        const bool pm = half.compare(QLatin1String("PM"), Qt::CaseInsensitive) == 0;
        if (!pm && half.compare(QLatin1String("AM"), Qt::CaseInsensitive) != 0)
            return false;
        if (hour < 0 || hour > 12)
            return false;
        // 01:05 PM gives 13:05, and 12:30 PM stays 12:30.
        if (pm && hour < 12)
            hour += 12;
    }
    // On a 24-hour clock a trailing PM is still unread here, which refuses the text.
    if (at != tokens.size())
        return false;
    // QTime checks the ranges, so hour 25 or minute 60 ends as a false result.
    time = QTime(hour, numbers[1], numbers[2], numbers[3]);
    return time.isValid();
}

// 5 March 2024 at 06:00 gives 45356.25, and 29 December 1899 at 06:00 gives -1.25, the form
// splitDate reads. An invalid time counts as midnight; an invalid date counts as day 0, because
// daysTo returns 0 for it.
double oleDateOf(const QDate &date, const QTime &time)
{
    const double days = double(QDate(1899, 12, 30).daysTo(date));
    const double fraction = time.isValid() ? time.msecsSinceStartOfDay() / 86400000.0 : 0.0;
    // Before 30 December 1899 the whole days count backwards, the fraction
    // still forwards.
    return days < 0 ? days - fraction : days + fraction;
}

QString vaultDateExample(int code)
{
    QString text;
    // Day 31 cannot be taken for a month, so the sample shows the order of the fields.
    formatVaultDate(oleDateOf(QDate(QDate::currentDate().year(), 12, 31)), code, 0, text);
    return text;
}

} // namespace hs
