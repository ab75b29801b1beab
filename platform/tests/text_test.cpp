/*
 * Pins down the text helpers: UTF-16LE and Windows-1252 conversion, printf-like formatting and
 * file name extensions. Most tests run a table of rows and print the row's name on failure. The
 * formatting rows also fix what happens to arguments when a conversion is refused, which
 * translated format texts rely on to stay in step.
 */
#include "platform/text.h"

#include <gtest/gtest.h>

TEST(Text, Utf16LeRoundTripAndTerminator)
{
    const QString s = QStringLiteral("Aé€");
    const QByteArray b = hs::toUtf16Le(s, true);
    // Three UTF-16 units and the terminator make four units of two bytes.
    ASSERT_EQ(b.size(), 8);
    EXPECT_EQ(quint8(b[0]), 0x41);
    EXPECT_EQ(quint8(b[1]), 0x00);
    // The euro sign U+20AC is the third unit, so its low byte AC stands at offset 4 and its high
    // byte 20 at offset 5.
    EXPECT_EQ(quint8(b[4]), 0xAC);
    EXPECT_EQ(quint8(b[5]), 0x20);
    EXPECT_EQ(hs::fromUtf16Le(b, true), s);
    EXPECT_EQ(hs::fromUtf16Le(b.constData(), 5), QStringLiteral("Aé")); // odd byte ignored
}

TEST(Text, Cp1252)
{
    // 0x80 and 0x9F lie in the range where Windows-1252 differs from Latin-1, while 0x41 and 0xE9
    // have the same value in both.
    const QByteArray bytes("\x80\x41\xE9\x9F", 4);
    const QString s = hs::fromCp1252(bytes);
    EXPECT_EQ(s, QString(QChar(0x20AC)) + QStringLiteral("Aé") + QChar(0x0178));
    EXPECT_EQ(hs::toCp1252(s), bytes);
    EXPECT_EQ(hs::toCp1252(QString(QChar(0x4E2D))), QByteArray("?"));
}

TEST(Text, FormatTakesQStringForPercentS)
{
    struct Row
    {
        const char *name;
        QString got;
        QString want;
    };
    // int(0x80040200) is negative. Widened to 64 bits it would print as FFFFFFFF80040200, so the
    // "hex" and "zeroX" rows hold the formatter to 32 bits, and the last two rows show that "ll"
    // and "I64" lift that limit. In "zeroX" the second zero is literal text, hence nine digits.
    const Row rows[] = {
        {"string", hs::format(QStringLiteral("a %s b"), QStringLiteral("x")), QStringLiteral("a x b")},
        {"hex", hs::format(QStringLiteral("0x%08X"), int(0x80040200)), QStringLiteral("0x80040200")},
        {"negative", hs::format(QStringLiteral("%d"), -5), QStringLiteral("-5")},
        {"width", hs::format(QStringLiteral("[%-4s|%4s]"), QStringLiteral("ab"), QStringLiteral("c")),
         QStringLiteral("[ab  |   c]")},
        {"percent", hs::format(QStringLiteral("100%%")), QStringLiteral("100%")},
        {"long", hs::format(QStringLiteral("%ld/%lu"), 7L, 8UL), QStringLiteral("7/8")},
        {"zeroX", hs::format(QStringLiteral("0x0%X"), int(0x80040440)), QStringLiteral("0x080040440")},
        {"wide hex keeps 64 bits", hs::format(QStringLiteral("%llX"), -2LL), QStringLiteral("FFFFFFFFFFFFFFFE")},
        {"I64 hex", hs::format(QStringLiteral("%I64x"), 0x123456789LL), QStringLiteral("123456789")},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.got, r.want) << r.name;
}

TEST(Text, FormatRefusesHugeWidthAndPrecision)
{
    struct Row
    {
        const char *name;
        QString fmt;
        QString want;
        bool ok;
    };
    // In "huge precision" the refused conversion still uses up the argument "x", so the %s after
    // it receives 7. A width of 512 is accepted and 1000 is refused.
    const Row rows[] = {
        {"huge string width", QStringLiteral("[%999999999s]"), QStringLiteral("[%999999999s]"), false},
        {"huge precision", QStringLiteral("%.99999999999999999999d|%s"), QStringLiteral("%.99999999999999999999d|7"),
         false},
        {"huge float width", QStringLiteral("%1000f"), QStringLiteral("%1000f"), false},
        {"largest width", QStringLiteral("%512s"), QString(511, QLatin1Char(' ')) + QLatin1Char('x'), true},
        {"widest double", QStringLiteral("%.512f"), QString(), true},
    };
    for (const Row &r : rows) {
        const hs::FormatArg args[] = {QStringLiteral("x"), 7, 1e308};
        // The widest-double row starts at the third argument so that 1e308 is the first one it
        // takes.
        const hs::FormatArg *first = r.fmt.startsWith(QLatin1String("%.512f")) ? &args[2] : &args[0];
        // Starts as the opposite of the expected result, so the check fails if formatList does not
        // write the flag.
        bool ok = !r.ok;
        const QString got = hs::formatList(r.fmt, first, int(std::end(args) - first), &ok);
        EXPECT_EQ(ok, r.ok) << r.name;
        // An empty want stands for a result checked by length only: 309 integer digits, the point
        // and 512 decimals.
        if (!r.want.isEmpty())
            EXPECT_EQ(got, r.want) << r.name;
        else // every digit of the widest double is kept, none cut by a buffer
            EXPECT_EQ(got.size(), 309 + 1 + 512) << r.name;
    }
    // A double out of an integer's range converts to the bound, not to
    // undefined behaviour.
    EXPECT_EQ(hs::format(QStringLiteral("%d"), 1e300), QStringLiteral("9223372036854775807"));
    // The unsigned range ends at 0, so a negative double stops there instead of wrapping.
    EXPECT_EQ(hs::format(QStringLiteral("%u"), -1e300), QStringLiteral("0"));
}

TEST(Text, Extensions)
{
    // The dot in the directory name must not be taken for the start of the extension.
    EXPECT_EQ(hs::fileExtension(QStringLiteral("a/b.c/file.VXP")), QStringLiteral("VXP"));
    EXPECT_EQ(hs::fileExtension(QStringLiteral("a.b/file")), QString());
    EXPECT_EQ(hs::replaceExtension(QStringLiteral("x/Sample.dll"), QStringLiteral("so")),
              QStringLiteral("x/Sample.so"));
    EXPECT_TRUE(hs::equalsNoCase(QStringLiteral("Journex.so"), QStringLiteral("journex.SO")));
}

TEST(Cp1252Checked, ReportsWhatItCannotHold)
{
    struct Row
    {
        const char *name;
        QString text;
        QByteArray bytes;
        bool complete;
        QString lost;
    };
    // Each lost character is listed once however often it occurs, and a surrogate pair costs one
    // question mark, not two. The euro row splits its byte literal because a hex escape would
    // otherwise take the following b as another digit.
    const Row rows[] = {
        {"plain and euro", QStringLiteral(u"A\u20ACb\u00FF"),
         QByteArray("A\x80"
                    "b\xFF"),
         true, QString()},
        {"cjk twice", QStringLiteral(u"x\u4E2D\u4E2Dy"), QByteArray("x??y"), false, QStringLiteral(u"\u4E2D")},
        {"surrogate pair is one character", QStringLiteral(u"\U0001F600!"), QByteArray("?!"), false,
         QStringLiteral(u"\U0001F600")},
        {"empty", QString(), QByteArray(), true, QString()},
    };
    for (const Row &row : rows) {
        // Old content shows that the function replaces the output instead of appending to it.
        QByteArray out("stale");
        QString lost;
        EXPECT_EQ(hs::toCp1252Checked(row.text, out, &lost), row.complete) << row.name;
        EXPECT_EQ(out, row.bytes) << row.name;
        EXPECT_EQ(lost, row.lost) << row.name;
    }
}
