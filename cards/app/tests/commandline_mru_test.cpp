// The command line's tokens and start modes, and the recent-cards list with
// its stored form.

#include "cards/app/commandline.h"
#include "cards/app/mru.h"

#include "platform/registry.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Index 0 is the program's path and the arguments start at 1. Runs of blanks and tabs separate
// tokens, quotes keep the blank in "b c" and are dropped, and an index outside the line, negative
// ones included, returns false.
TEST(CommandLineTokens, QuotedAndPlainTokens)
{
    const CommandLine line(QStringLiteral("/usr/bin/Formwright  a \"b c\"\td"));
    QString t;
    ASSERT_TRUE(line.mbGetArg(0, t));
    EXPECT_EQ(t, QStringLiteral("/usr/bin/Formwright"));
    const QStringList expected = {QStringLiteral("a"), QStringLiteral("b c"), QStringLiteral("d")};
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(line.mbGetArg(i, t));
        EXPECT_EQ(t, expected[i - 1]);
    }
    EXPECT_FALSE(line.mbGetArg(4, t));
    EXPECT_FALSE(line.mbGetArg(-1, t));

    // A plain token keeps its inner quotes and loses those at its ends; text
    // right after a closing quote starts the next token; an open quote runs
    // to the end of the line.
    const CommandLine odd(QStringLiteral("p a\"b\"c x\" \"q\"r \"open end"));
    // Here a"b"c stays as it is, x" becomes x, and "q"r falls apart into q and r.
    const QStringList tokens = {QStringLiteral("a\"b\"c"), QStringLiteral("x"), QStringLiteral("q"),
                                QStringLiteral("r"), QStringLiteral("open end")};
    for (int i = 0; i < tokens.size(); ++i) {
        ASSERT_TRUE(odd.mbGetArg(i + 1, t)) << i;
        EXPECT_EQ(t, tokens[i]) << i;
    }
    const CommandLine two(QStringLiteral("p one"));
    EXPECT_FALSE(two.mbGetArg(2, t));
}

// Each row gives a command line and the plan expected from it. Switches and the .crd ending match
// in either case, but a switch must match as a whole word: /setupx is a normal start. A switch
// with too few arguments falls back: /nsc without a card name becomes a normal start that keeps
// the vault, and /setup without user and password becomes SetupNoVault with an empty vault.
TEST(CommandLineModes, FirstArgumentChoosesTheMode)
{
    const struct
    {
        const char *line;
        RunMode mode;
        const char *vault;
        bool select;
    } rows[] = {
        {"p /SETUP set V user pw", RunMode::Setup, "V", false},
        {"p /setup set V", RunMode::SetupNoVault, "", false},
        {"p /setupx", RunMode::Normal, "", true},
        {"p /installcard /V:V a.crd", RunMode::Install, "", false},
        {"p /nsc Vault", RunMode::Normal, "Vault", false},
        {"p /nsc Vault \"New card\"", RunMode::NewCard, "Vault", false},
        {"p /ESC Vault 42", RunMode::EditCard, "Vault", false},
        {"p /serno Vault", RunMode::Serial, "Vault", false},
        {"p /home/u/Part.CRD", RunMode::CardFile, "", true},
        {"p Demo", RunMode::Normal, "Demo", false},
        {"p /v:Demo", RunMode::Normal, "Demo", false},
        {"p", RunMode::Normal, "", true},
    };
    for (const auto &row : rows) {
        const StartPlan plan = gPlanStart(CommandLine(QString::fromUtf8(row.line)));
        EXPECT_EQ(plan.mode, row.mode) << row.line;
        EXPECT_EQ(plan.vault, QString::fromUtf8(row.vault)) << row.line;
        EXPECT_EQ(plan.selectVault, row.select) << row.line;
    }
    const StartPlan newCard = gPlanStart(CommandLine(QStringLiteral("p /nsc V Name 1")));
    EXPECT_EQ(newCard.cardName, QStringLiteral("Name"));
    EXPECT_EQ(newCard.cardType, 1);
    // Without a type argument the new card gets type 3.
    EXPECT_EQ(gPlanStart(CommandLine(QStringLiteral("p /nsc V Name"))).cardType, 3);
    EXPECT_EQ(gPlanStart(CommandLine(QStringLiteral("p /esc V 42"))).cardId, 42);
    EXPECT_EQ(gPlanStart(CommandLine(QStringLiteral("p /tmp/a.crd"))).cardFile, QStringLiteral("/tmp/a.crd"));
    // A new untitled card follows only a start without a file argument.
    EXPECT_TRUE(gPlanStart(CommandLine(QStringLiteral("p"))).newUntitled);
    // A vault given with /V: does not count as such an argument, but a bare word does. Both lines
    // plan a normal start on Demo, and they differ in this flag.
    EXPECT_TRUE(gPlanStart(CommandLine(QStringLiteral("p /V:Demo"))).newUntitled);
    EXPECT_FALSE(gPlanStart(CommandLine(QStringLiteral("p Demo"))).newUntitled);
}

TEST(RecentCards, StoredFormAndSameCard)
{
    // A stored row is time, card id, folder id and name, parted by bars. Parsing goes by the
    // number of fields, which must be four: a leading bar adds an empty fifth field and is
    // refused, while a time that is not a number is accepted.
    const struct
    {
        const char *text;
        bool valid;
    } rows[] = {{"1700000000|5|3|Part Card", true},
                {"5|1|2", false},
                {"5|1|2|a|b", false},
                {"|5|1|2|a", false},
                {"x|1|2|n", true},
                {"", false}};
    for (const auto &row : rows) {
        MruRow r;
        EXPECT_EQ(r.mbParse(QString::fromUtf8(row.text)), row.valid) << row.text;
    }
    MruRow big;
    // This value needs more than 32 bits, so both writing and parsing must keep the full 64.
    big.time = std::int64_t(1) << 40; // past 2038
    big.cardId = 7;
    big.name = QStringLiteral("Late");
    MruRow back;
    ASSERT_TRUE(back.mbParse(big.moFormat()));
    EXPECT_EQ(back.time, big.time);

    MruRow fileA, fileB, card;
    fileA.name = QStringLiteral("/home/u/Part.crd");
    fileB.name = QStringLiteral("/HOME/U/part.CRD");
    card.cardId = 5;
    card.folderId = 3;
    // The card takes the file's name on purpose, so that the card id is what tells them apart.
    // Rows with card id 0 are card files, compared by path without regard to case.
    card.name = fileA.name;
    EXPECT_TRUE(fileA.mbSameCard(fileB));
    EXPECT_FALSE(fileA.mbSameCard(card));
    // A card keeps its id when its folder changes: it is the same card.
    MruRow otherFolder = card;
    otherFolder.folderId = 4;
    EXPECT_TRUE(card.mbSameCard(otherFolder));
    MruRow otherCard = card;
    otherCard.cardId = 6;
    EXPECT_FALSE(card.mbSameCard(otherCard));

    // A backslash separates registry keys, so one inside a vault name would lead into another key.
    // The percent sign is escaped as well, so that a name already containing %5C stays distinct
    // from an escaped backslash.
    EXPECT_EQ(gsRegistryKeyComponent(QStringLiteral("..\\Vaults")), QStringLiteral("..%5CVaults"));
    EXPECT_EQ(gsRegistryKeyComponent(QStringLiteral("100%")), QStringLiteral("100%25"));
}

// A list stored with a card twice (under two folders, as earlier versions
// kept it) loads with the card's newest entry only.
TEST(RecentCards, ACardStoredTwiceLoadsOnce)
{
    const QString key = MruRowList::soVaultKey(QStringLiteral("Twice"));
    Registry reg;
    ASSERT_TRUE(reg.mbOpen(HKEY_CURRENT_USER, key, KEY_READ | KEY_WRITE, true));
    // The rows are written straight to the registry, without going through the list, so that the
    // duplicate is certain to be there when the list loads.
    ASSERT_TRUE(reg.mbSetMultiString(QStringLiteral("FormwrightMru"),
                                     {QStringLiteral("100|7|3|Part Card"), QStringLiteral("150|8|3|Other Card"),
                                      QStringLiteral("200|7|2|Part Card")}));
    MruRowList list;
    ASSERT_TRUE(list.mbLoad(QStringLiteral("Twice")));
    // Deleted before the assertions below, which could leave the test early and let the value
    // linger for later runs.
    reg.mbDeleteValue(QStringLiteral("FormwrightMru"));
    // Rows of card files are left out because card files are shared between vaults, so other tests
    // may have stored some.
    std::vector<MruRow> cards;
    for (const MruRow &row : list.rows())
        if (row.cardId != 0)
            cards.push_back(row);
    ASSERT_EQ(cards.size(), 2u);
    // Rows come oldest first: card 8 with time 150, then card 7 with time 200. Its entry with time
    // 100 and folder 3 is gone.
    EXPECT_EQ(cards[0].cardId, 8);
    EXPECT_EQ(cards[1].cardId, 7);
    EXPECT_EQ(cards[1].folderId, 2);
}

TEST(RecentCards, SixOfEachAreKeptAndShown)
{
    MruRowList list;
    // Loading also ties the list to its vault, since mbSave() takes no name.
    ASSERT_TRUE(list.mbLoad(QStringLiteral("Vault")));
    for (int i = 0; i < 6; ++i) {
        MruRow file, card;
        file.name = QStringLiteral("/cards/f%1.crd").arg(i);
        // Files get the even times 100 to 110 and cards the odd times 101 to 111, so the two kinds
        // alternate by age and Card 5 is the newest of all.
        file.time = 100 + 2 * i;
        card.cardId = 10 + i;
        card.folderId = 1;
        card.name = QStringLiteral("Card %1").arg(i);
        card.time = 101 + 2 * i;
        list.mvInsert(file);
        list.mvInsert(card);
    }
    ASSERT_TRUE(list.mbSave());
    MruRowList loaded;
    ASSERT_TRUE(loaded.mbLoad(QStringLiteral("Vault")));
    ASSERT_EQ(loaded.rows().size(), 12u);
    // Seven is more than either kind holds, so this result has to mix files and cards.
    EXPECT_EQ(loaded.moNewest(7).size(), 7u);
    EXPECT_EQ(loaded.moNewest(1).front().name, QStringLiteral("Card 5"));

    QMenu menu;
    menu.addAction(QStringLiteral("New"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Exit"));
    // The second pass shows that filling the menu again replaces the earlier entries instead of
    // adding to them.
    for (int pass = 0; pass < 2; ++pass) {
        loaded.mvFillMenu(&menu);
        QStringList entries;
        for (QAction *a : menu.actions())
            if (a->data().toInt() >= 109)
                entries.append(a->text());
        // The menu shows six entries in total, files and cards together, although the list keeps
        // six of each kind.
        ASSERT_EQ(entries.size(), 6) << pass;
        EXPECT_EQ(entries.first(), QStringLiteral("1 Card 5"));
        EXPECT_EQ(menu.actions().size(), 3 + 6 + 1) << pass; // one separator above the last item
        EXPECT_EQ(menu.actions().last()->text(), QStringLiteral("Exit"));
    }

    // A seventh card file pushes out the oldest card file, not a vault card.
    MruRow seventh;
    seventh.name = QStringLiteral("/cards/f6.crd");
    // Newer than the other rows, so the file with time 100, f0.crd, is the one that has to go.
    seventh.time = 200;
    loaded.mvInsert(seventh);
    ASSERT_TRUE(loaded.mbSave());
    MruRowList again;
    ASSERT_TRUE(again.mbLoad(QStringLiteral("Vault")));
    int files = 0, cards = 0;
    bool oldestFile = false;
    for (const MruRow &r : again.rows()) {
        (r.cardId ? cards : files)++;
        oldestFile |= r.name == QStringLiteral("/cards/f0.crd");
    }
    EXPECT_EQ(files, 6);
    EXPECT_EQ(cards, 6);
    EXPECT_FALSE(oldestFile);

    // Another vault sees the card files but not these vault cards; clearing
    // empties the card files for it too.
    MruRowList other;
    ASSERT_TRUE(other.mbLoad(QStringLiteral("Other")));
    EXPECT_EQ(other.rows().size(), 6u);
    again.mvClear();
    ASSERT_TRUE(again.mbSave());
    // The same object is loaded again, so this also checks that loading replaces the six rows it
    // held.
    ASSERT_TRUE(other.mbLoad(QStringLiteral("Other")));
    EXPECT_TRUE(other.rows().empty());
}

} // namespace
