#pragma once
// Text conversions for files and wire formats. Every UTF-16 text on disk or
// on the wire is little-endian and goes through these helpers (wchar_t is
// 32 bits on Linux and is never used for such data). The "ANSI code page" of
// the formats is Windows-1252.

#include <QByteArray>
#include <QString>

namespace hs {

// UTF-16LE bytes of a text, without terminator (withTerminator adds two zero bytes).
QByteArray toUtf16Le(const QString &text, bool withTerminator = false);
// A text from UTF-16LE bytes; an odd last byte is ignored. Stops at the first
// zero code unit when stopAtNul is set.
QString fromUtf16Le(const char *data, qsizetype byteCount, bool stopAtNul = false);
inline QString fromUtf16Le(const QByteArray &bytes, bool stopAtNul = false)
{
    return fromUtf16Le(bytes.constData(), bytes.size(), stopAtNul);
}

// Windows-1252 ("ANSI") bytes of a text; characters outside it become '?'.
QByteArray toCp1252(const QString &text);
// The checked form: the same bytes, and false when a character could not be
// held (each such character is written as '?' and listed once, in order of
// first appearance, in *lost when given). A surrogate pair counts as one
// character and gives one '?'.
bool toCp1252Checked(const QString &text, QByteArray &out, QString *lost = nullptr);
QString fromCp1252(const char *data, qsizetype byteCount);
inline QString fromCp1252(const QByteArray &bytes) { return fromCp1252(bytes.constData(), bytes.size()); }

// Case-insensitive comparison as the Windows string functions do it
// (full Unicode case folding); <0, 0, >0.
int compareNoCase(const QString &a, const QString &b);
inline bool equalsNoCase(const QString &a, const QString &b) { return compareNoCase(a, b) == 0; }

// printf-style formatting where %s, %ls and %S take a QString argument and the
// numeric conversions (%d, %u, %x, %X, %ld, %lu, %lX, %I64d, %lld, %c, %%,
// widths, zero padding, '-' and precision) behave as the C runtime's.
// Arguments are given as a list of QVariant-like values through the
// variadic template below.
class FormatArg
{
public:
    FormatArg(const QString &s) : m_kind(Kind::String), m_string(s) {}
    FormatArg(const char16_t *s) : m_kind(Kind::String), m_string(QString::fromUtf16(s)) {}
    FormatArg(QLatin1StringView s) : m_kind(Kind::String), m_string(s) {}
    FormatArg(int v) : m_kind(Kind::Signed), m_signed(v) {}
    FormatArg(long v) : m_kind(Kind::Signed), m_signed(v) {}
    FormatArg(long long v) : m_kind(Kind::Signed), m_signed(v) {}
    FormatArg(unsigned v) : m_kind(Kind::Unsigned), m_unsigned(v) {}
    FormatArg(unsigned long v) : m_kind(Kind::Unsigned), m_unsigned(v) {}
    FormatArg(unsigned long long v) : m_kind(Kind::Unsigned), m_unsigned(v) {}
    FormatArg(double v) : m_kind(Kind::Double), m_double(v) {}

    enum class Kind { String, Signed, Unsigned, Double };
    Kind kind() const { return m_kind; }
    const QString &string() const { return m_string; }
    long long asSigned() const;
    unsigned long long asUnsigned() const;
    double asDouble() const;

private:
    Kind m_kind;
    QString m_string;
    long long m_signed = 0;
    unsigned long long m_unsigned = 0;
    double m_double = 0;
};

// The largest width or precision a format may give. A larger one is a format
// error: the conversion is copied to the result as it stands, its argument is
// used up, and *ok (when given) becomes false.
inline constexpr int kMaxFormatField = 512;

QString formatList(const QString &format, const FormatArg *args, int count, bool *ok = nullptr);

template <typename... Args> QString format(const QString &fmt, const Args &...args)
{
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return formatList(fmt, list, int(sizeof...(Args)));
}

// The extension of a file name without the dot ("a.b.vxp" -> "vxp"; none -> "").
QString fileExtension(const QString &fileName);
// The file name with its extension replaced (newExt without dot; empty removes it).
QString replaceExtension(const QString &fileName, const QString &newExt);

} // namespace hs
