/*
 * Converts text between QString and UTF-16LE or Windows-1252 bytes, formats printf-like strings
 * from typed arguments, and takes file name extensions apart. Both Windows-1252 directions share
 * one table for the bytes 0x80 to 0x9F, so each byte survives decoding and encoding again.
 * formatList parses each conversion itself, fetches the argument through the FormatArg accessors,
 * and hands only numeric conversions to snprintf, with a specification it has rebuilt and bounded.
 */
#include "platform/text.h"

#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace hs {

QByteArray toUtf16Le(const QString &text, bool withTerminator)
{
    QByteArray out;
    // Two bytes per unit, the terminator included. resize leaves the new bytes uninitialised, so
    // the code below has to write each of them, the two zeros too.
    out.resize((text.size() + (withTerminator ? 1 : 0)) * 2);
    char *p = out.data();
    for (QChar c : text) {
        qToLittleEndian<quint16>(c.unicode(), p);
        p += 2;
    }
    if (withTerminator) {
        p[0] = 0;
        p[1] = 0;
    }
    return out;
}

QString fromUtf16Le(const char *data, qsizetype byteCount, bool stopAtNul)
{
    if (!data || byteCount < 2)
        return QString();
    // Integer division drops a trailing odd byte: 5 bytes give 2 units.
    qsizetype units = byteCount / 2;
    if (stopAtNul) {
        for (qsizetype i = 0; i < units; ++i) {
            // Both bytes of a unit must be zero. A single zero byte is ordinary, since "A" is
            // stored as 41 00.
            if (data[2 * i] == 0 && data[2 * i + 1] == 0) {
                units = i;
                break;
            }
        }
    }
    QString out(units, Qt::Uninitialized);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // The bytes are already the in-memory form of the code units.
    std::memcpy(out.data(), data, size_t(units) * 2);
#else
    char16_t *dst = reinterpret_cast<char16_t *>(out.data());
    for (qsizetype i = 0; i < units; ++i)
        dst[i] = qFromLittleEndian<quint16>(data + 2 * i);
#endif
    return out;
}

namespace {
// Windows-1252 code points of the bytes 0x80 to 0x9F (0 where the code page
// leaves the byte undefined; such bytes map to the same-valued C1 control).
const char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
} // namespace

namespace {
// The Windows-1252 byte of one UTF-16 unit; false when the code page has none.
bool cp1252Byte(char16_t u, char &byte)
{
    // In these ranges the code point and the byte have the same value. NUL returns here too, so it
    // cannot match the zero entries of the table below.
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        byte = char(u);
        return true;
    }
    for (int i = 0; i < 32; ++i) {
        // U+20AC matches entry 0 and gives byte 0x80. Entry 1 is 0, so U+0081 gives byte 0x81, the
        // reverse of what fromCp1252 does. On failure byte keeps the caller's value.
        if (kCp1252High[i] == u || (kCp1252High[i] == 0 && u == 0x80 + i)) {
            byte = char(0x80 + i);
            return true;
        }
    }
    return false;
}
} // namespace

QByteArray toCp1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        char byte = '?';
        // The result can be ignored because a failed lookup leaves the question mark in place.
        // Units are converted one by one, so a surrogate pair yields two question marks here, but
        // one in toCp1252Checked.
        cp1252Byte(c.unicode(), byte);
        out.append(byte);
    }
    return out;
}

// Returns false if at least one character had to be replaced. lost may be null; otherwise the
// characters are appended to it without clearing it first.
bool toCp1252Checked(const QString &text, QByteArray &out, QString *lost)
{
    out.clear();
    out.reserve(text.size());
    bool complete = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char byte = '?';
        if (cp1252Byte(text.at(i).unicode(), byte)) {
            out.append(byte);
            continue;
        }
        complete = false;
        out.append('?');
        qsizetype units = 1;
        // A valid surrogate pair is one character and is reported whole; a lone surrogate counts
        // as a character of its own.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            units = 2;
        if (lost) {
            const QString ch = text.mid(i, units);
            if (!lost->contains(ch))
                lost->append(ch);
        }
        // The loop adds one itself, so this skips just the low half of a pair.
        i += units - 1;
    }
    return complete;
}

QString fromCp1252(const char *data, qsizetype byteCount)
{
    QString out;
    out.reserve(byteCount);
    for (qsizetype i = 0; i < byteCount; ++i) {
        const unsigned char b = static_cast<unsigned char>(data[i]);
        // A byte the code page leaves undefined takes the other branch and becomes the control of
        // the same value, as 0x81 becomes U+0081.
        if (b >= 0x80 && b < 0xA0 && kCp1252High[b - 0x80] != 0)
            out.append(QChar(kCp1252High[b - 0x80]));
        else
            out.append(QChar(char16_t(b)));
    }
    return out;
}

int compareNoCase(const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive); }

namespace {

// A double outside the integer's range (or not a number) gives the nearest
// bound or 0 instead of the undefined conversion.
template <typename T> T doubleToInteger(double v)
{
    // This has to come first: comparisons with NaN are false, so it would pass both bounds and
    // reach the cast.
    if (std::isnan(v))
        return 0;
    // For an unsigned type the lower bound is 0, so negative values end here.
    if (v <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    // The largest 64-bit integers have no exact double and round up, for long long to 2^63. The
    // comparison must therefore include equality, or that value would reach the cast and overflow.
    if (v >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(v);
}

} // namespace

// A string argument is parsed as a decimal number and gives 0 if it is not one. An unsigned value
// above the signed maximum turns negative.
long long FormatArg::asSigned() const
{
    switch (m_kind) {
    case Kind::Signed:
        return m_signed;
    case Kind::Unsigned:
        return static_cast<long long>(m_unsigned);
    case Kind::Double:
        return doubleToInteger<long long>(m_double);
    case Kind::String:
        return m_string.toLongLong();
    }
    return 0;
}

unsigned long long FormatArg::asUnsigned() const
{
    switch (m_kind) {
    case Kind::Signed:
        // Negative values wrap modulo 2^64, so -2 becomes FFFFFFFFFFFFFFFE in hexadecimal.
        return static_cast<unsigned long long>(m_signed);
    case Kind::Unsigned:
        return m_unsigned;
    case Kind::Double:
        return doubleToInteger<unsigned long long>(m_double);
    case Kind::String:
        return m_string.toULongLong();
    }
    return 0;
}

double FormatArg::asDouble() const
{
    switch (m_kind) {
    case Kind::Signed:
        return double(m_signed);
    case Kind::Unsigned:
        return double(m_unsigned);
    case Kind::Double:
        return m_double;
    case Kind::String:
        return m_string.toDouble();
    }
    return 0;
}

// Arguments are taken in order, one per conversion. When they run out, a conversion gets empty
// text or zero instead of reading past count; surplus arguments are ignored. ok may be null and
// turns false only for a width or precision above kMaxFormatField.
QString formatList(const QString &fmt, const FormatArg *args, int count, bool *ok)
{
    if (ok)
        *ok = true;
    QString out;
    out.reserve(fmt.size() + 16);
    int next = 0;
    const qsizetype n = fmt.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = fmt.at(i);
        if (c != QLatin1Char('%')) {
            out.append(c);
            continue;
        }
        // A doubled percent sign is literal text and takes no argument.
        if (i + 1 < n && fmt.at(i + 1) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            ++i;
            continue;
        }
        // Flags, width, precision, length, conversion.
        qsizetype j = i + 1;
        // Collects the flags, width and precision for snprintf. Length modifiers are left out,
        // because the numeric cases add the one that fits the type they pass.
        QByteArray spec("%");
        while (j < n && QByteArrayView("-+ #0").contains(char(fmt.at(j).unicode()))) {
            spec.append(char(fmt.at(j).unicode()));
            ++j;
        }
        // Width and precision come from translated texts too, so they are
        // bounded: a larger one is a format error and the conversion is
        // copied as it stands instead of padding to gigabytes.
        bool fieldTooLarge = false;
        const auto digitsInto = [&](qsizetype &pos) {
            int value = 0;
            while (pos < n && fmt.at(pos).unicode() >= '0' && fmt.at(pos).unicode() <= '9') {
                // Stops growing once past the limit, so a long run of digits cannot overflow the
                // int, yet the value stays large enough to be refused below.
                if (value <= kMaxFormatField)
                    value = value * 10 + (fmt.at(pos).unicode() - '0');
                spec.append(char(fmt.at(pos).unicode()));
                ++pos;
            }
            if (value > kMaxFormatField)
                fieldTooLarge = true;
        };
        digitsInto(j);
        if (j < n && fmt.at(j) == QLatin1Char('.')) {
            spec.append('.');
            ++j;
            digitsInto(j);
        }
        // Length modifiers: arguments carry their own width, except that a
        // signed value shown in hexadecimal or octal is taken as 32 bits (as an
        // int or long would be) unless the format asks for 64 ("ll", "I64", "z").
        int longs = 0;
        bool wide = false;
        while (j < n) {
            const QChar m = fmt.at(j);
            if (m == QLatin1Char('l') || m == QLatin1Char('h') || m == QLatin1Char('z') || m == QLatin1Char('L')) {
                // A single "l" does not count as 64-bit, so "%lX" of a signed value is still cut
                // to 32 bits.
                if (m == QLatin1Char('l') && ++longs == 2)
                    wide = true;
                if (m == QLatin1Char('z'))
                    wide = true;
                ++j;
            } else if (m == QLatin1Char('I') && j + 2 < n && fmt.mid(j + 1, 2) == QLatin1String("64")) {
                wide = true;
                // Steps over all three characters of "I64".
                j += 3;
            } else {
                break;
            }
        }
        // The text ended before a conversion letter, as in "100%". The rest is copied as it stands
        // and no argument is taken.
        if (j >= n) {
            out.append(fmt.mid(i));
            break;
        }
        if (fieldTooLarge) {
            if (ok)
                *ok = false;
            out.append(fmt.mid(i, j - i + 1));
            // The refused conversion still uses up its argument, so the later ones keep theirs.
            ++next;
            i = j;
            continue;
        }
        const char conv = char(fmt.at(j).unicode());
        const FormatArg *arg = next < count ? &args[next] : nullptr;
        // Room for the widest result of one conversion: a double's 309
        // integer digits plus the largest precision.
        char buf[2 * kMaxFormatField + 400];
        switch (conv) {
        case 's':
        case 'S': {
            // Handled without snprintf so the text stays UTF-16 and its length is not bound by
            // buf. A numeric argument is shown through asSigned, so a double loses its fraction.
            ++next;
            QString s = arg
                ? (arg->kind() == FormatArg::Kind::String ? arg->string() : QString::number(arg->asSigned()))
                : QString();
            // Apply precision and width on the text itself.
            const QByteArray sp = spec.mid(1);
            const bool left = sp.startsWith('-');
            QByteArray digits = left ? sp.mid(1) : sp;
            int width = 0;
            int precision = -1;
            const qsizetype dot = digits.indexOf('.');
            if (dot >= 0) {
                precision = digits.mid(dot + 1).toInt();
                digits = digits.left(dot);
            }
            width = digits.toInt();
            // Cut first, pad afterwards: "%5.2s" with "abc" gives three spaces and "ab".
            if (precision >= 0 && s.size() > precision)
                s.truncate(precision);
            if (s.size() < width)
                s = left ? s.leftJustified(width) : s.rightJustified(width);
            out.append(s);
            break;
        }
        case 'd':
        case 'i':
            ++next;
            // asSigned returns long long, so the specification must say "lld" whatever modifier
            // the format used.
            spec.append("lld");
            std::snprintf(buf, sizeof buf, spec.constData(), arg ? arg->asSigned() : 0LL);
            out.append(QString::fromLatin1(buf));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            ++next;
            spec.append("ll");
            spec.append(conv);
            // A signed value in hexadecimal or octal keeps only its low 32 bits unless the format
            // asked for 64, so int(0x80040200) prints as 80040200. "%u" is not cut: -1 prints as
            // 18446744073709551615.
            std::snprintf(buf, sizeof buf, spec.constData(),
                          arg ? (conv == 'u' || wide || arg->kind() != FormatArg::Kind::Signed
                                     ? arg->asUnsigned()
                                     : static_cast<unsigned long long>(static_cast<unsigned int>(arg->asSigned())))
                              : 0ULL);
            out.append(QString::fromLatin1(buf));
            break;
        case 'c':
            ++next;
            // The argument is a UTF-16 code unit, of which the low 16 bits count. Width and
            // precision have no effect here.
            out.append(QChar(char16_t(arg ? arg->asUnsigned() : 0)));
            break;
        case 'f':
        case 'g':
        case 'e':
        case 'G':
        case 'E':
            ++next;
            spec.append(conv);
            std::snprintf(buf, sizeof buf, spec.constData(), arg ? arg->asDouble() : 0.0);
            out.append(QString::fromLatin1(buf));
            break;
        // An unknown conversion is copied unchanged and takes no argument, so the next known one
        // gets it.
        default:
            out.append(fmt.mid(i, j - i + 1));
            break;
        }
        // j stands on the conversion letter, and the loop's own increment moves past it.
        i = j;
    }
    return out;
}

QString fileExtension(const QString &fileName)
{
    // Both separators count, so Windows and Unix paths work alike. Without a separator slash is -1
    // and any dot qualifies.
    const qsizetype slash = qMax(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // In "a.b/file" the last dot comes before the slash and belongs to the directory, so there is
    // no extension.
    if (dot < 0 || dot < slash)
        return QString();
    return fileName.mid(dot + 1);
}

QString replaceExtension(const QString &fileName, const QString &newExt)
{
    const QString ext = fileExtension(fileName);
    QString base = fileName;
    // Removes the extension and its dot: for "Sample.dll" that is 3 + 1 characters. A name ending
    // in a dot has an empty extension but still loses the dot, while a name without an extension
    // is left whole and newExt is simply added.
    if (!ext.isEmpty() || fileName.endsWith(QLatin1Char('.')))
        base.chop(ext.size() + 1);
    // An empty newExt strips the extension without leaving a dot behind.
    return newExt.isEmpty() ? base : base + QLatin1Char('.') + newExt;
}

} // namespace hs
