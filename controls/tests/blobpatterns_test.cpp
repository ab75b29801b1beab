/*
 * Checks how a list of placeholder patterns splits a text into pattern and plain tokens, fills in
 * example values, builds its menu and normalises text for storage. The lists come from the
 * built-in set for one fixed date or from a few hand-made entries, so the expected strings are
 * constants. Token lists are flattened to one string before comparison, which lets a single
 * assertion cover order, kind and spelling. Registration order matters throughout, because it
 * settles ties between matches and also numbers the menu commands.
 */
#include "controls/blobpatterns.h"

#include "outside/wordhall/wordhall.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

// The fixed date keeps the date examples predictable: 7 March 2024 gives 2024 or 24, 03, and 07 or
// 7.
BlobPatternList builtIns()
{
    BlobPatternList list;
    list.addBuiltIns(QDate(2024, 3, 7));
    return list;
}

// Writes a pattern as [display|source] and plain text as it stands, with one space between tokens.
// Spaces inside a text token stay, so "c " before a pattern shows as two spaces in the expected
// string.
QString describe(const QList<BlobRichEditToken> &tokens)
{
    QStringList parts;
    for (const BlobRichEditToken &t : tokens)
        parts << (t.isPattern ? QStringLiteral("[") + t.display + QStringLiteral("|") + t.source + QStringLiteral("]")
                              : t.source);
    return parts.join(QLatin1Char(' '));
}

TEST(BlobPatterns, CounterBetweenLettersReadsBackUnchanged)
{
    const BlobPatternList list = builtIns();
    QString example;
    const QList<BlobRichEditToken> tokens = list.tokenize(QStringLiteral("a%04db"), &example);
    EXPECT_EQ(describe(tokens), QStringLiteral("a [Counter-04|%04d] b"));
    EXPECT_EQ(example, QStringLiteral("a0427b"));
    EXPECT_FALSE(tokens[1].mark);
}

TEST(BlobPatterns, BuiltInPatternsByCaseAndExample)
{
    const struct
    {
        const char *text;
        // For a pattern that ignores case the source is the registered spelling, not the typed
        // one: %4Y comes back as %4y.
        const char *tokens;
        // The counter sample is 427, or 1ab in hexadecimal. %03x needs no padding for it, while
        // %010X fills it up to ten digits. Text that matches no pattern is its own example.
        const char *example;
    } rows[] = {
        {"%4Y", "[Year (4)|%4y]", "2024"}, // year patterns ignore case
        {"%2Y%2M", "[Year (2)|%2y] [Month (2)|%2m]", "2403"},
        {"%2d", "[Day (2)|%2D]", "07"}, // the two-digit day ignores case ...
        {"%D|%d", "[Day (-)|%D] | [Counter|%d]", "7|427"}, // ... the variable one does not
        {"%x%X", "[Counter (x)|%x] [Counter (X)|%X]", "1ab1AB"},
        {"%010X", "[Counter (X)-010|%010X]", "00000001AB"},
        {"%03x", "[Counter (x)-03|%03x]", "1ab"},
        {"%05D", "%05D", "%05D"}, // counters are case-sensitive
        {"%2x", "%2x", "%2x"},
        {"100%", "100%", "100%"},
        {"", "", ""},
    };
    const BlobPatternList list = builtIns();
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        QString example;
        EXPECT_EQ(describe(list.tokenize(QString::fromLatin1(r.text), &example)), QString::fromLatin1(r.tokens));
        EXPECT_EQ(example, QString::fromLatin1(r.example));
        // The example filled in while tokenizing and the one asked for directly must agree.
        EXPECT_EQ(list.exampleOf(QString::fromLatin1(r.text)), QString::fromLatin1(r.example));
    }
}

// Answers one text of the library's own string file and records the files asked.
class OneTranslation : public wordhall::StringSource
{
public:
    // The list is borrowed, so it must outlive this source.
    explicit OneTranslation(QStringList *files) : m_files(files) {}
    std::optional<QString> lookup(const QString &file, const QString &, const QString &, const QString &section,
                                  std::uint32_t id) override
    {
        // Recorded before the check below, so that lookups without an answer are counted too.
        m_files->append(file);
        if (file == QLatin1String("Notepane") && section == QLatin1String("TS") && id == 12)
            return QStringLiteral("Zaehlerwert");
        return std::nullopt;
    }

private:
    QStringList *m_files;
};

TEST(BlobPatterns, BuiltInTextsComeFromTheLibrarysStringFile)
{
    QStringList files;
    wordhall::setStringSource(std::make_unique<OneTranslation>(&files));
    // A different default file is made current first, so a lookup that relied on the caller's
    // default would be recorded as Workflow.
    gvPushDefaultFile(QStringLiteral("Workflow"));
    const BlobPatternList list = builtIns();
    EXPECT_EQ(wordhall::defaultFile(), QStringLiteral("Workflow")); // restored afterwards
    gvPopDefaultFile();
    // Replaces the source while files still exists, since the source holds a pointer to that local
    // list.
    wordhall::setStringSource(nullptr);

    // 35 patterns need only 16 lookups, so the padded counters do not each fetch texts of their
    // own.
    EXPECT_EQ(files.size(), 16);
    EXPECT_EQ(files.count(QStringLiteral("Notepane")), 16);
    // The translation replaces only the submenu part; the backslash and the sample 1 are appended
    // to it. The display name got no answer from the source and keeps its built-in text.
    EXPECT_EQ(list.items()[5].menuText, QStringLiteral("Zaehlerwert\\1"));
    EXPECT_EQ(list.items()[5].displayName, QStringLiteral("Counter"));
}

TEST(BlobPatterns, BuiltInsAreRegisteredInOrder)
{
    const BlobPatternList list = builtIns();
    // Five date patterns, then three counter kinds, each once without padding and once for each
    // width from 2 to 10: 3 * (1 + 9) = 30.
    ASSERT_EQ(list.count(), 5 + 30);
    EXPECT_EQ(list.items()[0].pattern, QStringLiteral("%4y"));
    EXPECT_EQ(list.items()[4].pattern, QStringLiteral("%D"));
    EXPECT_FALSE(list.items()[4].caseInsensitive);
    EXPECT_EQ(list.items()[5].pattern, QStringLiteral("%d"));
    EXPECT_EQ(list.items()[6].pattern, QStringLiteral("%x"));
    EXPECT_EQ(list.items()[7].pattern, QStringLiteral("%X"));
    EXPECT_EQ(list.items()[8].pattern, QStringLiteral("%02d"));
    const BlobPatternList::Item &last = list.items().last();
    EXPECT_EQ(last.pattern, QStringLiteral("%010X"));
    // The length is that of the pattern text %010X, not of the ten digits it produces.
    EXPECT_EQ(last.length, 5);
    EXPECT_EQ(last.menuText, QStringLiteral("Counter, HEXADECIMAL\\0000000001"));
}

TEST(BlobPatterns, EarliestMatchThenRegistrationOrderWins)
{
    BlobPatternList list;
    list.add(QStringLiteral("<ab>"), false, QStringLiteral("AB"), QStringLiteral("1"), QString());
    list.add(QStringLiteral("<a"), false, QStringLiteral("A"), QStringLiteral("2"), QString());
    list.add(QStringLiteral("b>"), false, QStringLiteral("B"), QStringLiteral("3"), QString());
    list.add(QString(), false, QStringLiteral("empty"), QStringLiteral("!"), QString()); // never matches
    // Both <ab> and <a match at position 1, and the one added first wins. With the order reversed,
    // <a would be taken and b> would match the rest.
    EXPECT_EQ(describe(list.tokenize(QStringLiteral("x<ab>y"))), QStringLiteral("x [AB|<ab>] y"));
    EXPECT_EQ(describe(list.tokenize(QStringLiteral("x<ac b>"))), QStringLiteral("x [A|<a] c  [B|b>]"));
    // After <a is consumed, the search goes on behind it and finds <ab>, giving 2 and then 1.
    EXPECT_EQ(list.exampleOf(QStringLiteral("<a<ab>")), QStringLiteral("21"));
}

TEST(BlobPatterns, EnvironmentVariablePatterns)
{
    BlobPatternList list;
    const QStringList env = {QStringLiteral("PATH=/bin"), QStringLiteral("EMPTY"), QStringLiteral("A=b=c"),
                             QStringLiteral("=x")};
    list.addEnvironmentVariables(env, QStringLiteral("Environment"), QStringLiteral("%Env_%s%"),
                                 QStringLiteral("Env %d: %s"), true);
    // Entries without an equals sign or without a name are registered as well, so the indexes
    // below follow the input list.
    ASSERT_EQ(list.count(), 4);
    const BlobPatternList::Item &path = list.items()[0];
    EXPECT_EQ(path.pattern, QStringLiteral("%Env_PATH%"));
    EXPECT_EQ(path.displayName, QStringLiteral("Env %d: PATH")); // only %s is replaced
    EXPECT_EQ(path.example, QStringLiteral("/bin"));
    EXPECT_EQ(path.menuText, QStringLiteral("Environment\\PATH"));
    EXPECT_TRUE(path.caseInsensitive);
    EXPECT_EQ(list.items()[1].pattern, QStringLiteral("%Env_EMPTY%"));
    EXPECT_EQ(list.items()[1].example, QString());
    // Only the first equals sign separates name and value.
    EXPECT_EQ(list.items()[2].example, QStringLiteral("b=c"));
    EXPECT_EQ(list.exampleOf(QStringLiteral("<%env_path%>")), QStringLiteral("</bin>"));

    BlobPatternList plain;
    plain.addEnvironmentVariables({QStringLiteral("HOME=/h")}, QString(), QStringLiteral("$%s"), QStringLiteral("%s"),
                                  false);
    // With no submenu name the entry is the bare variable name, without a leading backslash.
    EXPECT_EQ(plain.items()[0].menuText, QStringLiteral("HOME"));
    EXPECT_EQ(plain.exampleOf(QStringLiteral("$home$HOME")), QStringLiteral("$home/h"));
}

TEST(BlobPatterns, MenuNumbersCommandsAndSharesSubmenus)
{
    BlobPatternList list;
    list.add(QStringLiteral("%a"), false, QStringLiteral("A"), QString(), QStringLiteral("Dates\\Year"));
    list.add(QStringLiteral("%b"), false, QStringLiteral("B"), QString(), QStringLiteral("Plain"));
    list.add(QStringLiteral("%c"), false, QStringLiteral("C"), QString(), QStringLiteral("Dates\\Deep\\Month"));
    // A command is the base plus the pattern's index plus one, so it follows registration and not
    // the place in the menu. Both Dates entries share one submenu, which stands where the first of
    // them was added.
    const QList<BlobPatternList::MenuEntry> menu = list.menu(1000);
    ASSERT_EQ(menu.size(), 2);
    EXPECT_TRUE(menu[0].isSubmenu());
    EXPECT_EQ(menu[0].text, QStringLiteral("Dates"));
    ASSERT_EQ(menu[0].children.size(), 2);
    EXPECT_EQ(menu[0].children[0].text, QStringLiteral("Year"));
    EXPECT_EQ(menu[0].children[0].command, 1001);
    EXPECT_EQ(menu[0].children[1].text, QStringLiteral("Deep"));
    ASSERT_EQ(menu[0].children[1].children.size(), 1);
    EXPECT_EQ(menu[0].children[1].children[0].command, 1003);
    EXPECT_FALSE(menu[1].isSubmenu());
    EXPECT_EQ(menu[1].text, QStringLiteral("Plain"));
    EXPECT_EQ(menu[1].command, 1002);

    EXPECT_EQ(list.patternIndexOfCommand(1001, 1000), 0);
    EXPECT_EQ(list.patternIndexOfCommand(1003, 1000), 2);
    // The base itself belongs to no pattern. With three patterns the valid range is 1001 to 1003,
    // and anything outside gives -1.
    EXPECT_EQ(list.patternIndexOfCommand(1000, 1000), -1);
    EXPECT_EQ(list.patternIndexOfCommand(1004, 1000), -1);
    EXPECT_EQ(list.patternIndexOfCommand(999, 1000), -1);
}

TEST(BlobPatterns, BuiltInMenuHasOneSubmenuPerCounterKind)
{
    const QList<BlobPatternList::MenuEntry> menu = builtIns().menu(0);
    // Five date entries at the top level, then one submenu for each counter kind.
    ASSERT_EQ(menu.size(), 5 + 3);
    EXPECT_EQ(menu[0].text, QStringLiteral("Year, four digits"));
    EXPECT_EQ(menu[0].command, 1);
    EXPECT_EQ(menu[5].text, QStringLiteral("Counter value"));
    ASSERT_EQ(menu[5].children.size(), 10);
    EXPECT_EQ(menu[5].children[0].text, QStringLiteral("1"));
    EXPECT_EQ(menu[5].children[0].command, 6);
    EXPECT_EQ(menu[5].children[3].text, QStringLiteral("0001"));
    EXPECT_EQ(menu[7].text, QStringLiteral("Counter, HEXADECIMAL"));
    // The last built-in has index 34, hence command 35 with a base of 0.
    EXPECT_EQ(menu[7].children[9].command, 35);
}

TEST(BlobPatterns, StoredFormDropsTrailingBreaks)
{
    // Inner breaks become a single line feed, while any mix of breaks at the end is removed. Blank
    // lines in the middle survive.
    EXPECT_EQ(BlobPatternList::storedForm(QStringLiteral("a\r\nb\r\n\n\r")), QStringLiteral("a\nb"));
    EXPECT_EQ(BlobPatternList::storedForm(QStringLiteral("\r\n")), QString());
    EXPECT_EQ(BlobPatternList::storedForm(QStringLiteral("a\n\nb")), QStringLiteral("a\n\nb"));
}

} // namespace
