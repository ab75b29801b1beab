// Multi-variable search sources: the search syntax's statistics, use levels
// and the combined default formula.

#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"

#include "outside/querion/spsearch.h"

#include <gtest/gtest.h>

namespace {

// Checks the search syntax helpers and the way a search field's default is put together from the
// defaults of the variables it names. The card owns its controls in a vector declared after the
// document, so they are destroyed before the document they point to. A test adds controls,
// collects their use levels into one map, and passes that map with the defaults to the field,
// which rewrites its own default text. The source helper produces the command that marks a control
// as such a field.
struct TestCard
{
    CFormwrightDoc doc;
    std::vector<std::unique_ptr<CardCtrl>> owned;
    // Fills the fields directly and does not register the control with the document. The returned
    // pointer stays valid when the vector grows, because each control has its own heap allocation.
    CardCtrl *add(std::int32_t type, const QString &variable, std::int32_t special = 0, const QString &command = {})
    {
        owned.push_back(std::make_unique<CardCtrl>(&doc));
        CardCtrl *c = owned.back().get();
        c->mlType = type;
        c->moVariable = variable;
        c->mlSpecialValue = special;
        c->moCommand = command;
        return c;
    }
    // All controls write into the same map, so two controls bound to one variable meet in one
    // entry.
    CardCtrl::UseLevels levels() const
    {
        CardCtrl::UseLevels out;
        for (const auto &c : owned)
            c->mvCollectVariableNames(out);
        return out;
    }
};

QString source(const QStringList &names)
{
    QList<QPair<QString, long>> vars;
    for (const QString &n : names)
        vars.append({n, 0});
    SpStr out;
    EXPECT_TRUE(SpSearch::mzbMakeMultiVariableSource(vars, out, false));
    return out.moGetText();
}

} // namespace

TEST(SpSearch, SourcesAndStatistics)
{
    QStringList names, l3;
    QList<long> ids, l4;
    bool flag = true;
    long type = 1;
    // Quoted parts go to the names and "#12" goes to the ids as 12. Text without the "@(" form is
    // refused below.
    ASSERT_TRUE(SpSearch::mzbParseMultiVariableSource(SpStr(QStringLiteral("@(\"Part No\";#12;\"Title\")(...)")), names,
                                                      ids, l3, l4, flag, type));
    EXPECT_EQ(names, (QStringList {QStringLiteral("Part No"), QStringLiteral("Title")}));
    EXPECT_EQ(ids, (QList<long> {12}));
    EXPECT_FALSE(SpSearch::mzbParseMultiVariableSource(SpStr(QStringLiteral("Title")), names, ids, l3, l4, flag, type));
    EXPECT_EQ(SpSearch::mzoMakeMultiVariableSource(SpStr()).moGetText(), QStringLiteral("@()(...)"));

    struct Row
    {
        const char *formula;
        std::uint32_t flags;
    };
    // The flags add up over the terms: 0x08 for a plain term, 0x10 for one with "=", 1 for "&" and
    // 2 for "|". So "a & b | c" gives 0x08 | 3. An operator inside quotes is plain text and sets
    // nothing.
    const Row rows[] = {
        {"abc", 0x08},         {"=abc", 0x10},      {"a & b | c", 0x08 | 3},
        {"a | b", 0x08 | 2},   {"(a | b)", 0x20}, // a group is a term of neither kind
        {"(a) & b", 0x08 | 1}, {":x", 0x40 | 0x08}, {"@:\"x y\" & =z", 0x80 | 0x18 | 1},
        {"\"a & b\"", 0x08},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SpSearch::mzoCheckSyntax(SpStr(QString::fromUtf8(row.formula))).mulFlags, row.flags) << row.formula;

    EXPECT_EQ(
        SpSearch::mzoGetCorrectPattern(SpStr(QStringLiteral(" abc ")), SpSearch::kSyntaxParameters, false).moGetText(),
        QStringLiteral("abc"));
    // Text with blanks or quotes is wrapped in quotes and its inner quotes are doubled, while the
    // single word above is only trimmed.
    EXPECT_EQ(SpSearch::mzoGetCorrectPattern(SpStr(QStringLiteral("a \"b\"")), SpSearch::kSyntaxParameters, false)
                  .moGetText(),
              QStringLiteral("\"a \"\"b\"\"\""));
    // The leading ":" disappears, the bare term gets quotes with its star kept inside, and the
    // quoted term stays as it was.
    SpStr advanced(QStringLiteral(":=ab* & \"c d\""));
    SpSearch::mzvConvertSyntaxToAdvanced(advanced);
    EXPECT_EQ(advanced.moGetText(), QStringLiteral("=\"ab*\" & \"c d\""));
}

TEST(SearchFormulas, UseLevelsTakeTheHighestBinding)
{
    TestCard card;
    // Both spellings of Title share one lower-case key, and the higher level, 2, remains.
    card.add(kCtrlEdit, QStringLiteral("Title"));
    card.add(kCtrlComboDropList, QStringLiteral("title"));
    // For the same control type the special value decides: 103 gives level 0 and 110 gives level
    // 1.
    card.add(kCtrlComboDropDown, QStringLiteral("Maker"), 103);
    card.add(kCtrlComboDropDown, QStringLiteral("Material"), 110);
    card.add(kCtrlComboSimple, QStringLiteral("Finish"), 255);
    // A control whose command is a multi-variable source adds no level, so "ignored" is missing
    // from the expected map.
    card.add(kCtrlEdit, QStringLiteral("Ignored"), 0, QStringLiteral("@(\"x\")(...)"));
    const CardCtrl::UseLevels levels = card.levels();
    EXPECT_EQ(levels,
              (CardCtrl::UseLevels {{QStringLiteral("title"), 2},
                                    {QStringLiteral("maker"), 0},
                                    {QStringLiteral("material"), 1},
                                    {QStringLiteral("finish"), 2}}));
}

TEST(SearchFormulas, DefaultsCombineIntoOneFormula)
{
    struct Row
    {
        const char *what;
        QStringList variables;
        CardCtrl::FormulasByName defaults;
        QString expected;
    };
    // The defaults are keyed by lower-case names although the sources spell them with capitals. In
    // the last row Title has level 2, so "a b" becomes one quoted pattern, while Kind has no
    // control on the card and its text stays an expression, put in parentheses for the join.
    const Row rows[] = {
        {"no defaults empty the field", {QStringLiteral("Title")}, {}, QString()},
        {"a level-2 variable becomes one pattern, no parentheses",
         {QStringLiteral("Title")},
         {{QStringLiteral("title"), QStringLiteral("abc")}},
         QStringLiteral("=abc")},
        {"equal defaults give one formula",
         {QStringLiteral("Title"), QStringLiteral("Number")},
         {{QStringLiteral("title"), QStringLiteral("abc")}, {QStringLiteral("number"), QStringLiteral("abc")}},
         QStringLiteral("=abc")},
        {"a level-1 text with \":\" stays and sets the prefix",
         {QStringLiteral("Number")},
         {{QStringLiteral("number"), QStringLiteral(":x")}},
         QStringLiteral(": x")},
        {"two formulas are joined",
         {QStringLiteral("Title"), QStringLiteral("Kind")},
         {{QStringLiteral("title"), QStringLiteral("a b")}, {QStringLiteral("kind"), QStringLiteral("k1 | k2")}},
         QStringLiteral("=\"a b\" & (k1 | k2)")},
    };
    for (const Row &row : rows) {
        TestCard card;
        card.add(kCtrlComboDropList, QStringLiteral("Title"));
        card.add(kCtrlComboDropDown, QStringLiteral("Number"));
        CardCtrl *field = card.add(kCtrlEdit, QString(), 0, source(row.variables));
        // A non-empty start value, so the row without defaults proves that the field is cleared
        // and not merely left alone.
        field->moDefault = QStringLiteral("old");
        // Empty but present: with a null map the call would leave the default untouched, as the
        // end of this test shows.
        const CardCtrl::FormulasById byId;
        field->mvBuildSearchFormulas(card.levels(), &row.defaults, &byId);
        EXPECT_EQ(field->moDefault, row.expected) << row.what;
    }

    // A command without a source keeps its default; so does a call without maps.
    TestCard card;
    CardCtrl *plain = card.add(kCtrlEdit, QStringLiteral("Title"), 0, QStringLiteral("open"));
    plain->moDefault = QStringLiteral("kept");
    // Holds a default for Title, so the kept texts below come from the missing source and the
    // missing id map, not from a lack of defaults.
    const CardCtrl::FormulasByName byName {{QStringLiteral("title"), QStringLiteral("abc")}};
    const CardCtrl::FormulasById byId;
    plain->mvBuildSearchFormulas(card.levels(), &byName, &byId);
    EXPECT_EQ(plain->moDefault, QStringLiteral("kept"));
    CardCtrl *field = card.add(kCtrlEdit, QString(), 0, source({QStringLiteral("Title")}));
    field->moDefault = QStringLiteral("kept");
    field->mvBuildSearchFormulas(card.levels(), &byName, nullptr);
    EXPECT_EQ(field->moDefault, QStringLiteral("kept"));
    EXPECT_TRUE(field->mbHasMultiVariableSource());
    EXPECT_FALSE(plain->mbHasMultiVariableSource());
}
