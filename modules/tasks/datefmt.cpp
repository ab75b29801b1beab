/*
 * Turns OLE dates into text in numbered styles and reads the user's preferred style from the
 * registry. fieldsOf splits the number into calendar fields once, and formatDate then arranges
 * those fields according to the style code. A value that is no date keeps -1 in its number fields,
 * and the padding helpers let that -1 through to the text. giGetDateFmt stands apart: its result
 * is meant as the style argument, and its fallback of 0 is itself a valid style.
 */
#include "modules/tasks/datefmt.h"

#include "shared/infra/settings.h"

#include "platform/registry.h"
#include "platform/systime.h"

#include <QDateTime>

#include <cmath>

namespace choreling {

namespace {

const char *const kShortMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char *const kLongMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

struct Fields
{
    // The -1 defaults mark a value that is no date; fieldsOf returns them untouched when its range
    // check fails, and the month names then stay empty.
    int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
    QString shortMonth, longMonth;
};

// The calendar fields of an OLE date: whole days since 30 December 1899 and
// the time of day from the fraction (of the value's absolute part, as dates
// before 1899 count their time forward).
Fields fieldsOf(double date)
{
    Fields f;
    // Beyond the years 100 to 9999 a value is no date.
    if (!std::isfinite(date) || date < -657434.0 || date >= 2958466.0)
        return f;
    // trunc cuts towards zero, so -1.25 gives day -1 and fraction 0.25, which is 29 December 1899
    // at 06:00.
    const double days = std::trunc(date);
    double fraction = std::fabs(date - days);
    long long secs = std::llround(fraction * 86400.0);
    long long dayNumber = (long long)days;
    // Rounding to whole seconds can reach a full day: 1.999999 gives 86399.91 seconds, rounded to
    // 86400, so the time becomes 00:00:00 and day 1 becomes day 2. Without the carry the hour
    // would be 24.
    if (secs >= 86400) {
        secs -= 86400;
        dayNumber += date < 0 ? -1 : 1;
    }
    const QDate d = QDate(1899, 12, 30).addDays(dayNumber);
    f.year = d.year();
    f.month = d.month();
    f.day = d.day();
    f.hour = int(secs / 3600);
    f.minute = int(secs / 60 % 60);
    f.second = int(secs % 60);
    // Month names come from the fixed English tables, so the output does not change with the
    // system locale.
    f.shortMonth = QString::fromLatin1(kShortMonths[f.month - 1]);
    f.longMonth = QString::fromLatin1(kLongMonths[f.month - 1]);
    return f;
}

// Negative values skip the padding, so a missing field prints as "-1" while 5 prints as "05".
QString two(int v) { return v < 0 ? QString::number(v) : QString::asprintf("%02d", v); }
QString four(int v) { return v < 0 ? QString::number(v) : QString::asprintf("%04d", v); }

} // namespace

bool formatDate(double date, int style, QString &text)
{
    if (date == 0.0)
        return false;
    const Fields f = fieldsOf(date);
    const int yy = f.year < 0 ? -1 : f.year % 100;
    // Hours 0 and 12 both show as 12, and 13 shows as 1; the -1 of a missing hour is kept.
    const int h12 = f.hour < 0 ? -1 : (f.hour % 12 == 0 ? 12 : f.hour % 12);
    const QString ampm = f.hour >= 12 ? QStringLiteral("PM") : QStringLiteral("AM");
    const QString sep = QStringLiteral(" ");
    QString out;
    // Styles that already print a time clear this flag; the others get the 24-hour time appended
    // after the switch. Style 120 turns 45292.5 into "2024-01-01 12:00".
    bool addTime = true;
    switch (style) {
    case 0:
    case 100:
        out = f.shortMonth + sep + two(f.day) + sep + four(f.year) + sep + two(h12) + u':' + two(f.minute) + sep + ampm;
        addTime = false;
        break;
    case 1:
        out = two(f.month) + u'/' + two(f.day) + u'/' + two(yy);
        break;
    case 2:
        out = two(yy) + u'.' + two(f.month) + u'.' + two(f.day);
        break;
    case 3:
        out = two(f.day) + u'/' + two(f.month) + u'/' + two(yy);
        break;
    case 4:
        out = two(f.day) + u'.' + two(f.month) + u'.' + two(yy);
        break;
    case 5:
        out = two(f.day) + u'-' + two(f.month) + u'-' + two(yy);
        break;
    case 6:
        out = two(f.day) + sep + f.shortMonth + sep + two(yy);
        break;
    case 7:
        out = f.shortMonth + sep + two(f.day) + QStringLiteral(", ") + two(yy);
        break;
    case 10:
        out = two(f.month) + u'-' + two(f.day) + u'-' + two(yy);
        break;
    case 11:
        out = two(yy) + u'/' + two(f.month) + u'/' + two(f.day);
        break;
    case 12:
        out = two(yy) + two(f.month) + two(f.day);
        break;
    case 101:
        out = two(f.month) + u'/' + two(f.day) + u'/' + four(f.year);
        break;
    case 102:
        out = four(f.year) + u'.' + two(f.month) + u'.' + two(f.day);
        break;
    case 103:
        out = two(f.day) + u'/' + two(f.month) + u'/' + four(f.year);
        break;
    case 104:
        out = two(f.day) + u'.' + two(f.month) + u'.' + four(f.year);
        break;
    case 105:
        out = two(f.day) + u'-' + two(f.month) + u'-' + four(f.year);
        break;
    case 106:
        out = two(f.day) + sep + f.shortMonth + sep + four(f.year);
        break;
    case 107:
        out = f.shortMonth + sep + two(f.day) + QStringLiteral(", ") + four(f.year);
        break;
    case 109:
        // The fields stop at whole seconds, so the milliseconds are a fixed zero here and in
        // styles 121 and 113.
        out = f.shortMonth + sep + two(f.day) + sep + four(f.year) + sep + two(h12) + u':' + two(f.minute) + u':'
            + two(f.second) + QStringLiteral(":000 ") + ampm;
        addTime = false;
        break;
    case 110:
        out = two(f.month) + u'-' + two(f.day) + u'-' + four(f.year);
        break;
    case 111:
        out = four(f.year) + u'/' + two(f.month) + u'/' + two(f.day);
        break;
    case 112:
        out = four(f.year) + two(f.month) + two(f.day);
        break;
    case 120:
        out = four(f.year) + u'-' + two(f.month) + u'-' + two(f.day);
        break;
    case 121:
        out = four(f.year) + u'-' + two(f.month) + u'-' + two(f.day) + sep + two(f.hour) + u':' + two(f.minute) + u':'
            + two(f.second) + QStringLiteral(".000");
        addTime = false;
        break;
    default: // 113 and every code outside the table
        out = two(f.day) + sep + f.longMonth + sep + four(f.year) + sep + two(f.hour) + u':' + two(f.minute) + u':'
            + two(f.second) + QStringLiteral(":000");
        addTime = false;
        break;
    }
    if (addTime)
        out += sep + two(f.hour) + u':' + two(f.minute);
    // The caller's text is assigned only here, which keeps it unchanged on the early return for
    // 0.0.
    text = out;
    return true;
}

QString formattedDate(double date, int style)
{
    QString text;
    formatDate(date, style, text);
    return text;
}

int giGetDateFmt(const QString &vaultName)
{
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Vaults\\") + vaultName, KEY_READ,
                    false))
        return 0;
    QByteArray data;
    DWORD type = 0;
    // The decoding below reads bytes 0 to 3, so data of another length is refused first.
    if (!key.mbGetBinary(QStringLiteral("DateFmt"), data, &type) || data.size() != 4)
        return 0;
    // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended and flooding the
    // higher bits when the parts are joined.
    const auto b = [&](int i) { return std::uint32_t(std::uint8_t(data[i])); };
    // The lowest byte comes first here: 79 00 00 00 in hex gives 121. The big-endian type stores
    // the same number as 00 00 00 79.
    if (type == REG_DWORD)
        return int(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
    if (type == REG_DWORD_BIG_ENDIAN)
        return int(b(3) | b(2) << 8 | b(1) << 16 | b(0) << 24);
    return 0;
}

} // namespace choreling
