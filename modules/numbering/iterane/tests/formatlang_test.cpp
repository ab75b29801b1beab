// The format languages of revisions: how component and revision-number
// formats split, what the tokens show and the token menu.

#include "modules/numbering/iterane/formatlang.h"

#include <gtest/gtest.h>

using namespace iterane;

namespace {

// The elements as "L:text" / "T:text" for a compact comparison.
QStringList shape(const QList<FormatToken> &tokens)
{
    QStringList out;
    // A kind other than Token gets the "L:" prefix, so the joined string shows both the kinds and
    // the exact places where the text was cut.
    for (const FormatToken &t : tokens)
        out << (t.kind == FormatToken::Token ? QStringLiteral("T:") : QStringLiteral("L:")) + t.text;
    return out;
}

} // namespace

TEST(FormatLanguage, SplitsComponentAndRevisionFormats)
{
    struct Case
    {
        // True sends the text through gvSplitRevisionFormat, where the tokens are component
        // references such as "%7n"; false sends it through gvSplitComponentFormat.
        bool revision;
        QString text;
        const char *expected; // the elements joined by "|"
    };
    // A sequence that is no token joins the literal text beside it: in "%6d%q%5m" neither "%6d"
    // nor "%q" is one, so both come back as a single literal before "%5m". In revision formats a
    // missing or zero number keeps "%n" and "%0n" literal, while the leading zero in "%03n" does
    // no harm.
    const QList<Case> cases = {
        {false, QStringLiteral("Rev-%C.%02d"), "L:Rev-|T:%C|L:.|T:%02d"},
        {false, QStringLiteral("%%d"), "L:%%d"},
        // Ten digits at most: the eleventh is the letter, so all stays literal.
        {false, QStringLiteral("%12345678901d"), "L:%12345678901d"},
        {false, QStringLiteral("A%12"), "L:A%12"},
        {false, QStringLiteral("x%"), "L:x%"},
        {false, QStringLiteral("%6d%q%5m"), "L:%6d%q|T:%5m"},
        {true, QStringLiteral("%0n-%n-%7n"), "L:%0n-%n-|T:%7n"},
        {true, QStringLiteral("Rev %3n.%03n%3x"), "L:Rev |T:%3n|L:.|T:%03n|L:%3x"},
    };
    for (const Case &c : cases) {
        const QList<FormatToken> tokens = c.revision ? gvSplitRevisionFormat(c.text) : gvSplitComponentFormat(c.text);
        EXPECT_EQ(shape(tokens).join(QLatin1Char('|')), QString::fromUtf8(c.expected)) << c.text.toStdString();
    }
    // References come back in text order with repeats kept, and leading zeros do not count: "%3n"
    // and "%03n" both give 3.
    EXPECT_EQ(referencedComponents(QStringLiteral("Rev %3n.%03n %1234n")), (QList<long> {3, 3, 1234}));
    const QList<FormatToken> year = gvSplitComponentFormat(QStringLiteral("%2y%4y"));
    ASSERT_EQ(year.size(), 2);
    // The 2 of "%2y" is not kept as a width; the short year reports 0 and the long one 4.
    EXPECT_EQ(year[0].width, 0);
    EXPECT_EQ(year[1].width, 4);
}

TEST(FormatLanguage, TokensShowNameAndExample)
{
    // The digits act differently by token. "%03d" pads its example to three zeros, "%5m" still
    // shows two digits, and a year changes from "99" to "1999" between "%2y" and "%3y".
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("%03d"), QStringLiteral("Number 000")},
        {QStringLiteral("%d"), QStringLiteral("Number 0")},
        {QStringLiteral("%5m"), QStringLiteral("Month 00")},
        {QStringLiteral("%y"), QStringLiteral("Year99")},
        {QStringLiteral("%2y"), QStringLiteral("Year99")},
        {QStringLiteral("%3y"), QStringLiteral("Year1999")},
        {QStringLiteral("%C"), QStringLiteral("A,B,C,...,Z")},
        {QStringLiteral("%02X"), QStringLiteral("HEXADECIMAL NUMBER 00")},
    };
    for (const auto &[token, shown] : cases) {
        const QList<FormatToken> split = gvSplitComponentFormat(token);
        // The size is asserted because first() needs a non-empty list.
        ASSERT_EQ(split.size(), 1) << token.toStdString();
        EXPECT_EQ(tokenDisplayText(split.first()), shown) << token.toStdString();
    }
}

TEST(FormatLanguage, MenuOffersTwentyNineTokens)
{
    const FormatMenu menu = buildFormatMenu();
    // Commands count from 1 while the token list counts from 0, hence the "command - 1" in the
    // lookups below.
    EXPECT_EQ(menu.tokens.size(), 29);
    ASSERT_EQ(menu.entries.size(), 11);
    EXPECT_FALSE(menu.entries[0].isSubmenu);
    EXPECT_EQ(menu.entries[0].title, QStringLiteral("A,B,C,...,Z"));
    EXPECT_EQ(menu.tokens[menu.entries[1].items[0].command - 1], QStringLiteral("%c"));
    const FormatMenuEntry &number = menu.entries[2];
    EXPECT_EQ(number.title, QStringLiteral("Number"));
    ASSERT_EQ(number.items.size(), 5);
    EXPECT_EQ(number.items[2].text, QStringLiteral("000"));
    const FormatMenuEntry &year = menu.entries[5];
    EXPECT_EQ(year.items[1].text, QStringLiteral("1999"));
    EXPECT_EQ(menu.tokens[year.items[1].command - 1], QStringLiteral("%4y"));
    const FormatMenuEntry &day = menu.entries[7];
    EXPECT_EQ(day.title, QStringLiteral("Day"));
    ASSERT_EQ(day.items.size(), 2);
    EXPECT_EQ(menu.tokens[day.items[1].command - 1], QStringLiteral("%02D"));
}
