// Serial-number generators (SpSerialNo): deleting one and reading their
// history. Listing and storing live with the variables.

#include "outside/querion/mgrimpl.h"
#include "outside/querion/schema.h"
#include "outside/querion/spvariables.h"

#include "platform/hresult_codes.h"

#include <QDate>

using namespace querion;

namespace {
// The right to change serial-number generators.
constexpr unsigned kRightSerialNumbers = 0x40000;
// The generator kinds the vault numbers itself.
constexpr long kKindString = 1;
// A list generator hands out its serial_values rows in seq order. For a type other than this and
// kKindString, mhTakeSerialNumber answers E_NOTIMPL.
constexpr long kKindList = 4;

// One placeholder of a serial-number pattern, in the order the pattern
// control registers them: at one position the first that matches wins.
struct Placeholder
{
    QString text;
    Qt::CaseSensitivity cs;
    char what; // 'Y' year, 'y' two-digit year, 'm' month, 'D' day, 'e' day unpadded, or the counter's letter
    // Least number of characters for a counter, the minus sign included. The date codes don't use
    // it, because renderPattern pads them itself.
    int width;
};

// Built once, on the first call. Case matters for the entries that differ only in case: "%D" is
// the day and "%d" the counter. "%2D" ignores case, so "%2d" also gives the day, while a counter
// of width 2 is written "%02d".
const QList<Placeholder> &placeholders()
{
    static const QList<Placeholder> list = [] {
        QList<Placeholder> l {{QStringLiteral("%4y"), Qt::CaseInsensitive, 'Y', 4},
                              {QStringLiteral("%2y"), Qt::CaseInsensitive, 'y', 2},
                              {QStringLiteral("%2m"), Qt::CaseInsensitive, 'm', 2},
                              {QStringLiteral("%2D"), Qt::CaseInsensitive, 'D', 2},
                              {QStringLiteral("%D"), Qt::CaseSensitive, 'e', 0}};
        // Gives "%d", "%02d" and so on up to "%010d", and the same for x and X. Width 1 carries no
        // digits in its text.
        for (int w = 1; w <= 10; ++w) {
            for (char letter : {'d', 'x', 'X'}) {
                const QString prefix = w > 1 ? QStringLiteral("%0") + QString::number(w) : QStringLiteral("%");
                l.append({prefix + QLatin1Char(letter), Qt::CaseSensitive, letter, w});
            }
        }
        return l;
    }();
    return list;
}

// The sign takes one place of the width: -5 with letter d and width 4 gives "-005". Letter X gives
// upper-case hexadecimal, so 255 at width 4 becomes "00FF". Digits longer than the width are kept
// whole, not cut.
QString counterText(qint64 counter, char letter, int width)
{
    const int base = letter == 'd' ? 10 : 16;
    QString digits = QString::number(counter < 0 ? -counter : counter, base);
    if (letter == 'X')
        digits = digits.toUpper();
    digits = digits.rightJustified(width - (counter < 0 ? 1 : 0), QLatin1Char('0'));
    return counter < 0 ? QLatin1Char('-') + digits : digits;
}

// The number a string generator gives for a counter value on a day.
QString renderPattern(const QString &pattern, qint64 counter, const QDate &day)
{
    QString out;
    // No step in the loop header: a plain character advances by one, a placeholder by the length
    // of its text.
    for (qsizetype i = 0; i < pattern.size();) {
        const Placeholder *found = nullptr;
        if (pattern[i] == QLatin1Char('%')) {
            const QStringView rest = QStringView(pattern).mid(i);
            for (const Placeholder &p : placeholders()) {
                if (rest.size() >= p.text.size() && rest.left(p.text.size()).compare(p.text, p.cs) == 0) {
                    found = &p;
                    break;
                }
            }
        }
        // A "%" that starts no known placeholder is copied as it stands. With counter 7, "%%d"
        // gives "%7": the first sign is copied and "%d" matches after it.
        if (!found) {
            out += pattern[i++];
            continue;
        }
        const auto two = [](int v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
        switch (found->what) {
        case 'Y':
            out += QString::number(day.year()).rightJustified(4, QLatin1Char('0'));
            break;
        case 'y':
            out += two(day.year() % 100);
            break;
        case 'm':
            out += two(day.month());
            break;
        case 'D':
            out += two(day.day());
            break;
        case 'e':
            out += QString::number(day.day());
            break;
        // The letters left over are d, x and X, the counter in the notation that counterText takes
        // from the letter.
        default:
            out += counterText(counter, found->what, found->width);
            break;
        }
        i += found->text.size();
    }
    return out;
}
} // namespace

// Deletes the generator together with its list values and records the deletion in the history. The
// right is checked before anything is read.
HRESULT SpSerialNo::mhRemoveSerNoDef(long id, long uid, bool)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, kRightSerialNumbers);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("You have no permission to change serial numbers."));
    // Read before the delete, because the history entry needs the name once the row is gone. An
    // invalid result also means that the id is unknown.
    const QVariant name = d->db->scalar("SELECT name FROM serial_generators WHERE id = ?", {qint64(id)});
    if (!name.isValid())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No serial number has the id %1.").arg(id));
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        HRESULT r = d->db->exec("DELETE FROM serial_generators WHERE id = ?", {qint64(id)});
        if (SUCCEEDED(r))
            r = d->db->exec("DELETE FROM serial_values WHERE generator_id = ?", {qint64(id)});
        if (SUCCEEDED(r))
            r = d->addHistory(kHistorySerialNumber, id, name.toString(), kChangeDeleted, uid);
        return r;
    });
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// Reads the entries filed under kHistorySerialNumber, the kind under which mhRemoveSerNoDef files
// a deletion. The id isn't looked up first, so a deleted generator can still be asked about.
HRESULT SpSerialNo::mhGetSerNoHistory(ChroniclexItem *&items, long &count, long id)
{
    QN_ENTER(d);
    const HRESULT hr = appendHistory(*d->db, kHistorySerialNumber, id, items, count);
    return FAILED(hr) ? mhFail(hr, d->db->lastError()) : S_OK;
}

// def.mlID is the input and selects the row; the other fields are filled from it. If reading the
// values fails, the fields from the first query have already been set.
HRESULT SpSerialNo::mhGetSerNoDef(SerNoDef &def)
{
    QN_ENTER(d);
    Rows rows;
    HRESULT hr =
        d->db->exec("SELECT name, type, data, counter FROM serial_generators WHERE id = ?", {qint64(def.mlID)}, &rows);
    if (FAILED(hr))
        return mhFail(hr, d->db->lastError());
    if (rows.isEmpty())
        return mhFail(E_VONK_INVALID_ID, QStringLiteral("No serial number has the id %1.").arg(def.mlID));
    def.moName = rows.first().value(0).toString();
    def.mlType = long(rows.first().value(1).toLongLong());
    def.moData = rows.first().value(2).toString();
    def.mlCounter = rows.first().value(3).toLongLong();
    // Emptied first so that a def used for a second call doesn't keep the values of the previous
    // one.
    def.moValues.RemoveAll();
    Rows values;
    if (FAILED(hr = d->db->exec("SELECT value FROM serial_values WHERE generator_id = ? ORDER BY seq",
                                {qint64(def.mlID)}, &values)))
        return mhFail(hr, d->db->lastError());
    for (const Row &v : values)
        def.moValues.AddTail(SpStr(v.value(0).toString()));
    return S_OK;
}

// Takes the next number of a string or list generator and moves its counter on by one. number is
// written only on success.
HRESULT SpSerialNo::mhTakeSerialNumber(long id, long uid, SpStr &number)
{
    QN_ENTER(d);
    HRESULT hr = d->checkWrite(uid, 0);
    if (FAILED(hr))
        return mhFail(hr, QStringLiteral("Only the logged-in user can take serial numbers."));
    QString taken;
    QString why;
    hr = inTransaction(*d->db, [&]() -> HRESULT {
        // The update locks the row first (PostgreSQL) or the database (SQLite
        // begins its transactions for writing), so a second taker waits and
        // then reads the counter this one left.
        HRESULT r = d->db->exec("UPDATE serial_generators SET counter = counter + 1 WHERE id = ?", {qint64(id)});
        if (FAILED(r))
            return r;
        Rows rows;
        if (FAILED(
                r = d->db->exec("SELECT type, data, counter FROM serial_generators WHERE id = ?", {qint64(id)}, &rows)))
            return r;
        // The update above succeeds even when it matches no row, so an unknown id shows up here.
        if (rows.isEmpty()) {
            why = QStringLiteral("No serial number has the id %1.").arg(id);
            return E_VONK_INVALID_ID;
        }
        const long type = long(rows.first().value(0).toLongLong());
        // Undoes the increment to get the value this call has taken: a stored 7 becomes 8 in the
        // update, and 7 is used here.
        const qint64 counter = rows.first().value(2).toLongLong() - 1;
        if (type == kKindString) {
            taken = renderPattern(rows.first().value(1).toString(), counter, QDate::currentDate());
            return S_OK;
        }
        if (type != kKindList) {
            why = QStringLiteral("Numbers of this serial number are made by its add-in or file.");
            return E_NOTIMPL;
        }
        // List counters start at 1 while seq starts at 0, so counter 1 reads seq 0. A counter
        // below 1 skips the query and ends as "no value left".
        const QVariant value = counter >= 1
            ? d->db->scalar("SELECT value FROM serial_values WHERE generator_id = ? AND seq = ?",
                            {qint64(id), counter - 1}, &r)
            : QVariant();
        // Checked before the value, so that a failed query isn't reported as a used-up list.
        if (FAILED(r))
            return r;
        if (!value.isValid()) {
            why = QStringLiteral("The serial number has no value left.");
            return E_VONK_END_OF_SN_FILE;
        }
        taken = value.toString();
        return S_OK;
    });
    if (FAILED(hr))
        return mhFail(hr, why.isEmpty() ? d->db->lastError() : why);
    // Copied only after the transaction has succeeded, so a caller never sees a number whose
    // counter step failed.
    number = taken;
    return S_OK;
}
