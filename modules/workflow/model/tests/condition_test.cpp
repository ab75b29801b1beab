// Transition conditions: the query their list makes, checked against the
// documents of a seeded vault on both database engines; the date texts and
// operators of condition values; what a value meant as SQL does; and a
// condition on a variable the vault no longer has.

#include "modules/workflow/model/tests/wfvault.h"
#include "modules/workflow/model/wfcondsql.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spworkflowcond.h"

#include "testsupport/pgserver.h"

#include <QDate>

#include <gtest/gtest.h>

#include <set>

namespace {

using Docs = std::set<QString>;

// ---------------------------------------------------------------- values without a vault

TEST(ConditionValues, DateTextsInTheStyles)
{
    // The rows also fix where two-digit years turn: 49 is read as 2049 and 50 as 1950. The date
    // column holds the day alone, so a text with a time, such as 23:45:59.745, must still give the
    // plain day.
    struct Case
    {
        const char *text;
        int style;
        bool ok;
        const char *date; // year-month-day, or "" for a failed read
        // Tells whether the example text must be filled in. A failed read does not imply it: the
        // slashes in style 121 fail without an example, while "not a date" in style 103 fails with
        // one.
        bool example;
    } cases[] = {
        {"1999-12-31", 120, true, "1999-12-31", false},
        {"1999-12-31 23:45:59.745", 121, true, "1999-12-31", false},
        {"31 Dec 1999", 106, true, "1999-12-31", false},
        {"12/31/49", 1, true, "2049-12-31", false},
        {"12/31/50", 1, true, "1950-12-31", false},
        {"12/31/1999", 1, true, "1999-12-31", false},
        {"991231", 12, true, "1999-12-31", false},
        {"19991231", 112, true, "1999-12-31", false},
        {"31.12.1999", 104, true, "1999-12-31", false},
        {"Dec 31, 1999", 107, true, "1999-12-31", false},
        {"1999/12/31", 121, false, "", false}, // slashes: false at once
        {"not a date", 103, false, "", true},
    };
    for (const Case &c : cases) {
        double value = 0;
        QString example;
        const bool ok = gbParseDateText(QString::fromLatin1(c.text), &value, c.style, &example);
        EXPECT_EQ(ok, c.ok) << c.text;
        EXPECT_EQ(!example.isEmpty(), c.example) << c.text;
        // After a failed read there is no date to compare, so the row ends here.
        if (!ok)
            continue;
        // The parsed number is written back as an ISO date, which lets rows in quite different
        // styles be compared with one plain text.
        QString written;
        ASSERT_TRUE(gbFormatIsoDate(value, written));
        EXPECT_EQ(written, QString::fromLatin1(c.date)) << c.text;
    }
    // Style 100: 12:30 PM is the start of the day, 12:30 AM is noon.
    double pm = 0, am = 0, none = 0;
    ASSERT_TRUE(gbParseDateText(QStringLiteral("Dec 31 1999 12:30 PM"), &pm, 100));
    ASSERT_TRUE(gbParseDateText(QStringLiteral("Dec 31 1999 12:30 AM"), &am, 100));
    ASSERT_TRUE(gbParseDateText(QStringLiteral("Dec 31 1999 12:30"), &none, 100));
    // The whole part of the value is the day and the fraction is the time, so 30 minutes are
    // 30/1440. The tolerance of 1e-9 days is below a tenth of a millisecond and absorbs
    // floating-point error.
    EXPECT_NEAR(pm - std::floor(pm), 30.0 / 1440, 1e-9);
    EXPECT_NEAR(am - std::floor(am), 12.5 / 24, 1e-9);
    // A time without AM or PM does not fail the read in this style, but the value stays at the
    // whole day.
    EXPECT_EQ(none, std::floor(none));
    // A month name that is not the abbreviation fails the style and sets
    // its example.
    QString example;
    double v = 0;
    gbParseDateText(QStringLiteral("31 December 1999 10:00:00:000"), &v, 113, &example);
    EXPECT_EQ(example, QStringLiteral("31 December 1999 23:45:59:745"));
}

TEST(ConditionValues, OperatorsComeFromTheTable)
{
    // Each pair is a typed text and the operator expected from it. "!=a" gives both characters,
    // but "=>5" gives just "=" and "<>5" just "<", so those two are not taken as two-character
    // operators.
    const std::pair<const char *, const char *> cases[] = {
        {"<=5", "<="}, {"=>5", "="}, {"<>5", "<"}, {"!=a", "!="}, {"!a", "!"}, {">=", ">="},
    };
    for (const auto &c : cases) {
        // The marker text makes it visible whether the parser wrote to its output.
        QString op = QStringLiteral("unchanged");
        ASSERT_TRUE(ConditionSQLBuilder::mbParseOperator(QString::fromLatin1(c.first), op)) << c.first;
        EXPECT_EQ(op, QString::fromLatin1(c.second)) << c.first;
    }
    QString op = QStringLiteral("unchanged");
    EXPECT_FALSE(ConditionSQLBuilder::mbParseOperator(QStringLiteral("5"), op));
    // When no operator is found the output keeps its old content, so callers must go by the return
    // value and not by the text.
    EXPECT_EQ(op, QStringLiteral("unchanged"));
}

TEST(ConditionValues, EmptyListsAndGroupOpenersMakeNoQuery)
{
    ConditionSQLBuilder b(true);
    b.mvBuildBody();
    EXPECT_TRUE(b.moGetBody().isEmpty());
    TransCond opener;
    // Kind 2 opens a group. Two openers in a row make two groups without members, and these must
    // not leave an empty clause in the query.
    opener.ml3 = 2;
    b.m_conditions = {opener, opener};
    b.mvBuildBody();
    EXPECT_TRUE(b.moGetBody().isEmpty());
}

// ---------------------------------------------------------------- the table on both engines

TransCond cond(int argumentType, int dataType, int comparison, const QString &value, const QString &name = QString(),
               const QString &second = QString(), int kind = 3)
{
    TransCond c;
    // As the rows below use it, 3 is a condition that stands alone, 2 opens a group and 4 is a
    // member of the group opened last.
    c.ml3 = kind;
    // The argument types in the table are 1 file path, 2 variable, 3 revision comment, 4 category,
    // 5 object type, 7 state of the referenced document, 8 user and 9 group.
    c.mlKind = argumentType;
    c.mo1 = name;
    // The second text is used by the state conditions, where it is a file name pattern such as
    // "%.sldprt" for the referenced document.
    c.mo2 = second;
    c.mo3 = value;
    // For variables this is the type they are seeded with: 1 text, 2 integer, 3 decimal, 4 yes or
    // no, 5 date.
    c.ml8 = dataType;
    // Most rows use 160, which leaves the operator to the value text. Others fix the comparison:
    // 101 negates, 100 matches a pattern, 108 matches a state name, and 120 and 130 compare as
    // decimal and as date.
    c.ml9 = comparison;
    return c;
}

struct Row
{
    // The name also becomes the name of the row's transition, and run() finds the transition by it
    // after the save. It must therefore be unique in the table.
    const char *name;
    // Order matters here: an opener of kind 2 has to come before its members of kind 4.
    std::vector<TransCond> conditions;
    Docs expected;
    // The context: the user, and the referenced document's state (0: none).
    bool withChild = false;
    // Read only when withChild is set; false puts the referenced document in "Draft" instead of
    // "Approved".
    bool childApproved = true;
};

// Holds one set of documents and expectations that both engine tests share, so the engines are
// held to the same results. seed() has to run first: it fills the ids that rows() writes into the
// conditions and run() puts into the context. run() then saves one transition per row and
// evaluates each stored query against documents a, b and c.
class ConditionTable
{
public:
    // Seeds the vault: three documents in folder "Projects\A\", values of
    // five variables, two categories, a user in a group, and a workflow
    // whose states the referenced document can be in.
    void seed(VaultInfo *vault, querion::VaultSeeder &seed)
    {
        long id = 0;
        const std::pair<const char *, long> variables[] = {
            {"Title", 1}, {"Qty", 2}, {"Weight", 3}, {"Approved", 4}, {"Due", 5}};
        for (const auto &v : variables) {
            ASSERT_EQ(seed.addVariable(QString::fromLatin1(v.first), v.second, id), S_OK);
            var[QString::fromLatin1(v.first)] = id;
        }
        long drawing = 0, model = 0;
        ASSERT_EQ(seed.addDocType(QStringLiteral("Drawing"), drawing), S_OK);
        ASSERT_EQ(seed.addDocType(QStringLiteral("Model"), model), S_OK);
        ASSERT_EQ(seed.addTypedDocument(2, QStringLiteral("a.dwg"), drawing, doc[QStringLiteral("a")]), S_OK);
        ASSERT_EQ(seed.addTypedDocument(2, QStringLiteral("b.sldprt"), model, doc[QStringLiteral("b")]), S_OK);
        // Document c gets no category and, further down, no variable values. It is the probe for
        // missing data: it passes "text has no value", "No" and several negated rows.
        ASSERT_EQ(seed.addTypedDocument(2, QStringLiteral("c.dwg"), 0, doc[QStringLiteral("c")]), S_OK);
        const long a = doc[QStringLiteral("a")], b = doc[QStringLiteral("b")];
        auto value = [&](long d, const char *v, const char *text) {
            ASSERT_EQ(seed.addDocumentValue(d, var[QString::fromLatin1(v)], QString::fromUtf8(text)), S_OK);
        };
        value(a, "Title", "Pump housing");
        value(a, "Qty", "7");
        // Weight is written with a comma here and with a point for b, so the decimal rows cover
        // both marks. The range "2-11" must find both.
        value(a, "Weight", "2,5");
        value(a, "Approved", "1");
        value(a, "Due", "2024-03-01");
        // The apostrophe is there to test the quoting of values in the query.
        value(b, "Title", "O'Brien valve");
        value(b, "Qty", "12");
        value(b, "Weight", "10.25");
        value(b, "Approved", "0");
        value(b, "Due", "2023-12-31");
        user = wftest::addUser(vault, QStringLiteral("checker"));
        group = wftest::addGroup(vault, QStringLiteral("Checkers"));
        ASSERT_EQ(seed.addMembership(user, group), S_OK);
        long wf = 0;
        ASSERT_EQ(seed.addWorkflow(QStringLiteral("Parts"), 0, wf), S_OK);
        ASSERT_EQ(seed.addState(wf, QStringLiteral("Approved"), 0, approved), S_OK);
        ASSERT_EQ(seed.addState(wf, QStringLiteral("Draft"), 0, draft), S_OK);
        // The child goes into its own member and not into doc, so it is never tested as a document
        // itself; it just serves as the referenced one.
        ASSERT_EQ(seed.addDocument(2, QStringLiteral("child.sldprt"), approved, child), S_OK);
        // Revision comments: only the latest revision of the latest
        // version counts (every seeded document is at version 1). Object
        // types: a is 1, b is 2, c has none.
        auto comment = [&](long d, long version, const char *text) {
            ASSERT_EQ(seed.addRevisionComment(d, version, QString::fromUtf8(text)), S_OK);
        };
        comment(a, 1, "Draft for review");
        // This is the later of the two comments at version 1, so it is the one that counts for a.
        // "Draft%" therefore finds nothing, and "Released 99" is passed over because it belongs to
        // version 2.
        comment(a, 1, "Released 12");
        comment(a, 2, "Released 99");
        comment(b, 1, "3,75");
        // This replaces "3,75" as b's latest comment. The row "> 2,5" expects no document, and it
        // would find b if earlier comments were read too.
        comment(b, 1, "2024-02-01");
        const long c = doc[QStringLiteral("c")];
        // The comment is two literal quote characters, which the row with =\"\" must find as text.
        // On a title variable the same two quotes mean no value.
        comment(c, 1, "\"\"");
        ASSERT_EQ(seed.setObjectType(a, 1), S_OK);
        // c stays without an object type, and the two negations differ on it: comparison 101 with
        // "1" finds just b, while the typed "!2" finds a and c.
        ASSERT_EQ(seed.setObjectType(b, 2), S_OK);
    }

    std::vector<Row> rows()
    {
        // Condition values are texts, so the ids from seed() are turned into strings. Before
        // seed() they would all be "0".
        const QString u = QString::number(user), g = QString::number(group), s = QString::number(approved);
        const Docs all {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, none;
        const Docs a {QStringLiteral("a")}, b {QStringLiteral("b")}, c {QStringLiteral("c")};
        const Docs ab {QStringLiteral("a"), QStringLiteral("b")}, ac {QStringLiteral("a"), QStringLiteral("c")},
            bc {QStringLiteral("b"), QStringLiteral("c")};
        const QString title = QStringLiteral("Title"), qty = QStringLiteral("Qty"), weight = QStringLiteral("Weight"),
                      yes = QStringLiteral("Approved"), due = QStringLiteral("Due");
        auto v = [](const char *text) { return QString::fromUtf8(text); };
        // Documents without a value need care when rows are added. For Qty, "!=7" finds just b,
        // while for Weight "!=2,5" finds b and also c, which has no weight. A value that is not a
        // number does not fail either: "abc" on Qty finds every document that has a Qty, a and b.
        std::vector<Row> out = {
            // Text variable: patterns, operators, no value, apostrophes.
            {"text pattern", {cond(2, 1, 160, v("Pump%"), title)}, a},
            {"text pattern negated", {cond(2, 1, 160, v("!=Pump%"), title)}, bc},
            {"text has no value", {cond(2, 1, 160, v(""), title)}, c},
            {"text has a value", {cond(2, 1, 160, v("!=\"\""), title)}, ab},
            {"text apostrophe", {cond(2, 1, 160, v("O'Brien%"), title)}, b},
            {"text greater", {cond(2, 1, 160, v("> P"), title)}, a},
            {"text as decimal", {cond(2, 1, 120, v(">3"), title)}, none},
            // Integer variable: range, operators as typed, a rejected value.
            {"integer range", {cond(2, 2, 160, v("5-10"), qty)}, a},
            {"integer operator", {cond(2, 2, 160, v(">= 10"), qty)}, b},
            {"integer not equal", {cond(2, 2, 160, v("!=7"), qty)}, b},
            {"integer plain", {cond(2, 2, 160, v("7"), qty)}, a},
            {"integer not a number", {cond(2, 2, 160, v("abc"), qty)}, ab},
            {"integer pattern", {cond(2, 2, 100, v("1%"), qty)}, b},
            // Decimal variable: commas, ranges, negation.
            {"decimal comma", {cond(2, 3, 160, v("2,5"), weight)}, a},
            {"decimal less", {cond(2, 3, 160, v("<3"), weight)}, a},
            {"decimal not equal", {cond(2, 3, 160, v("!=2,5"), weight)}, bc},
            {"decimal range", {cond(2, 3, 160, v("2-11"), weight)}, ab},
            // Yes or no.
            {"yes", {cond(2, 4, 160, v("Yes"), yes)}, a},
            {"no", {cond(2, 4, 160, v("No"), yes)}, bc},
            {"yes in other case", {cond(2, 4, 160, v("yes"), yes)}, ab},
            // Dates in the user's locale forms.
            {"date after", {cond(2, 5, 160, v(">= 2024-01-01"), due)}, a},
            {"date not equal", {cond(2, 5, 160, v("!=2023-12-31"), due)}, ac},
            {"date abbreviated", {cond(2, 5, 160, v("31 Dec 2023"), due)}, b},
            {"date pattern", {cond(2, 5, 100, v("2024%"), due)}, a},
            // File paths, categories, users and groups.
            {"path", {cond(1, 1, 160, v("\\Projects\\A\\%.dwg"))}, ac},
            {"path two tests", {cond(1, 1, 160, v("%\\a.dwg"))}, a},
            {"path negated", {cond(1, 1, 160, v("!%\\a.dwg"))}, bc},
            {"category", {cond(4, 1, 160, v("Drawing"))}, a},
            {"category negated", {cond(4, 1, 160, v("!=Drawing"))}, bc},
            {"user", {cond(8, 1, 160, u)}, all},
            {"not the user", {cond(8, 1, 101, u)}, none},
            {"group", {cond(9, 1, 160, g)}, all},
            {"not the group", {cond(9, 1, 101, g)}, none},
            // Revision comments: patterns, operators, numbers and dates.
            {"revision pattern", {cond(3, 1, 160, v("Released%"))}, a},
            {"revision earlier comment", {cond(3, 1, 160, v("Draft%"))}, none},
            {"revision not like", {cond(3, 1, 160, v("!=Released%"))}, bc},
            {"revision greater", {cond(3, 1, 160, v("> Q"))}, a},
            {"revision two quotes", {cond(3, 1, 160, v("=\"\""))}, c},
            {"revision not two quotes", {cond(3, 1, 160, v("!=\"\""))}, ab},
            {"revision decimal, latest only", {cond(3, 1, 120, v("> 2,5"))}, none},
            {"revision as date", {cond(3, 1, 130, v(">= 2024-01-01"))}, b},
            {"revision apostrophe", {cond(3, 1, 160, v("Released'12"))}, a},
            // Object types.
            {"object type", {cond(5, 1, 160, v("1"))}, a},
            {"object type not equal", {cond(5, 1, 101, v("1"))}, b},
            {"object type negated", {cond(5, 1, 160, v("!2"))}, ac},
            {"object type not a number", {cond(5, 1, 160, v("1 OR 1=1"))}, all},
            // State of the referenced document.
            {"child state", {cond(7, 1, 160, s)}, all, true, true},
            {"child in another state", {cond(7, 1, 160, s)}, none, true, false},
            {"no child passes alone", {cond(7, 1, 160, s)}, all, false},
            {"child state name", {cond(7, 1, 108, v("Appr%"))}, all, true, true},
            {"child state name other", {cond(7, 1, 108, v("Appr%"))}, none, true, false},
            {"child state in folder", {cond(7, 1, 160, s, QString(), v("%.sldprt"))}, all, true, true},
            // Groups: alternatives joined; several groups all hold.
            {"group of two",
             {cond(0, 0, 0, QString(), QString(), QString(), 2), cond(2, 1, 160, v("Pump%"), title, {}, 4),
              cond(2, 1, 160, v("O_Brien%"), title, {}, 4)},
             ab},
            {"group with negation",
             {cond(0, 0, 0, QString(), QString(), QString(), 2), cond(2, 2, 160, v("5-10"), qty, {}, 4),
              cond(2, 1, 160, v("!=Pump%"), title, {}, 4)},
             all},
            {"two groups",
             {cond(0, 0, 0, QString(), QString(), QString(), 2), cond(2, 1, 160, v("%"), title, {}, 4),
              cond(0, 0, 0, QString(), QString(), QString(), 2), cond(2, 2, 160, v(">10"), qty, {}, 4)},
             b},
            {"state in a group with others",
             {cond(0, 0, 0, QString(), QString(), QString(), 2), cond(7, 1, 160, s, {}, {}, 4),
              cond(2, 1, 160, v("Pump%"), title, {}, 4)},
             a,
             false},
            {"state alone in its group passes without a child",
             {cond(0, 0, 0, QString(), QString(), QString(), 2), cond(7, 1, 160, s, {}, {}, 4)},
             all,
             false},
            {"filtered state in a group",
             {cond(0, 0, 0, QString(), QString(), QString(), 2), cond(7, 1, 160, s, {}, v("%.sldprt"), 4),
              cond(2, 1, 160, v("Pump%"), title, {}, 4)},
             all,
             true,
             true},
            // A value that would be SQL stays a value.
            {"injection", {cond(2, 1, 160, v("x'; DROP TABLE documents; --"), title)}, none},
        };
        // The group rows can be worked out by hand. In "group with negation", Qty 5-10 gives a and
        // the negated title gives b and c, joined to all three. In "two groups", the first gives a
        // and b, the second just b, and both must hold, so b is left. Without a referenced
        // document, a state condition passes when alone in its group but adds nothing beside
        // others, so just a passes there.
        return out;
    }

    // Builds one transition per row, saves the workflow and checks every
    // document against every row's stored query.
    void run(VaultInfo *vault)
    {
        std::vector<Row> table = rows();
        RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
        RefPtr<WorkflowObjectState> from(new WorkflowObjectState(g));
        from->mvSetName(QStringLiteral("From"));
        g->mvAddObject(from);
        RefPtr<WorkflowObjectState> to(new WorkflowObjectState(g));
        to->mvSetName(QStringLiteral("To"));
        to->mvSetPosition(600, 400);
        g->mvAddObject(to);
        from->mvMakeInitialState();
        for (const Row &row : table) {
            RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, from, to));
            t->mvSetName(QString::fromLatin1(row.name));
            g->mvAddObject(t);
            for (const TransCond &c : row.conditions) {
                RefPtr<WorkflowObjectTransCond> o(new WorkflowObjectTransCond(g));
                // The TransCond from cond() names no transition, so the id is set on the object
                // after the values have been taken over.
                o->mvFromTransCond(c);
                o->mvSetTransitionId(t->miGetId());
                g->mvAddObject(o);
                // The condition is added both to the graph and to its transition as a dependent;
                // the size check after the save counts the second of these.
                t->mvAddDependent(o);
            }
        }
        // S_OK is compared exactly because S_FALSE is also a success code, and the save returns it
        // when it has to report a condition.
        ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Checks"), vault, true, false), S_OK);
        SpMgr *mgr = vault->mpoGetSpMgr(0);
        for (const Row &row : table) {
            WorkflowObjectTransition *t = nullptr;
            // The transition is looked up again by name after the save, so its id is read as it
            // stands then. The type test comes first and is what makes the static_cast valid.
            for (const RefPtr<WorkflowObject> &o : g->moGetObjects())
                if (o->meGetType() == WfType_Transition && o->moGetName() == QString::fromLatin1(row.name))
                    t = static_cast<WorkflowObjectTransition *>(o.get());
            ASSERT_TRUE(t) << row.name;
            // The save must neither drop nor repeat a condition; an opener counts as one too.
            EXPECT_EQ(t->moGetDependentsOfType(WfType_TransCond).size(), row.conditions.size()) << row.name;
            Docs passed;
            for (const auto &entry : doc) {
                querion::ConditionContext ctx;
                ctx.documentId = entry.second;
                // The folder has no leading backslash here, although the path row's pattern starts
                // with one and still has to match a and c.
                ctx.folderPath = QStringLiteral("Projects\\A\\");
                ctx.userId = user;
                // Without a child these fields keep their defaults, which is the case of a
                // document tested without a reference.
                if (row.withChild) {
                    ctx.childDocumentId = child;
                    ctx.childStateId = row.childApproved ? approved : draft;
                    ctx.childFolderPath = QStringLiteral("\\Projects\\B\\");
                }
                bool passes = false;
                ASSERT_EQ(querion::testTransitionCondition(mgr, t->miGetId(), ctx, passes), S_OK)
                    << row.name << " " << t->moGetConditionText().toStdString();
                if (passes)
                    passed.insert(entry.first);
            }
            // Comparing whole sets shows documents that passed wrongly as well as those that are
            // missing, and the condition text is printed to explain the difference.
            EXPECT_EQ(passed, row.expected) << row.name << "\n" << t->moGetConditionText().toStdString();
        }
        // The documents table is still there and whole.
        querion::ConditionContext ctx;
        ctx.documentId = doc[QStringLiteral("a")];
        bool passes = false;
        // An unknown transition must come back as an error and not as a condition that simply
        // fails.
        EXPECT_EQ(querion::testTransitionCondition(mgr, 999999, ctx, passes), E_VONK_INVALID_ID);
        g->mvClear();
    }

    std::map<QString, long> var;
    // Maps the short names a, b and c to document ids. The keys are the same texts the expected
    // sets use, so passed can be compared with them directly.
    std::map<QString, long> doc;
    long user = 0, group = 0, approved = 0, draft = 0, child = 0;
};

// Adds nothing to VaultTest; it gives these tests a suite name of their own.
class Conditions : public wftest::VaultTest
{
};

TEST_F(Conditions, TableSelectsTheRightDocumentsOnSqlite)
{
    ConditionTable t;
    t.seed(vault, seed);
    t.run(vault);
}

TEST(ConditionsPostgres, TableSelectsTheRightDocumentsOnPostgres)
{
    QString error;
    const QString server = querion::test::sharedServerText(&error);
    // An empty text means that no server could be had. On a developer's machine the test is
    // skipped, but under CI it fails, so that this engine cannot go untested unnoticed.
    if (server.isEmpty()) {
        if (qEnvironmentVariableIsSet("CI"))
            FAIL() << error.toStdString();
        GTEST_SKIP() << error.toStdString();
    }
    RefPtr<VaultInfo> vault = querion::test::pgVault(server, QStringLiteral("WfConds"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    // This is a plain TEST without the VaultTest fixture, so it restarts the temporary ids itself
    // before it creates any workflow objects.
    wf::mvResetTemporaryIds();
    querion::VaultSeeder seed;
    // The seeder opens its own connection, so it has to be pointed at the very database the vault
    // uses.
    ASSERT_EQ(seed.open(vault->m_databaseServer, vault->m_databaseName), S_OK);
    ConditionTable t;
    t.seed(vault, seed);
    t.run(vault);
}

TEST_F(Conditions, ValuesAreLiteralsOfTheEngineInTheStoredText)
{
    // The stored text carries the value as one quoted literal: the quote
    // inside it is doubled, so the text cannot end the literal.
    QString out;
    SpMgr *mgr = vault->mpoGetSpMgr(0);
    // Values fill the question marks in order, and the type decides the form: the text becomes a
    // quoted literal, while the qint64 5 is written as a bare number.
    ASSERT_EQ(querion::renderConditionBody(mgr, QStringLiteral("SELECT ? WHERE ? = 1"),
                                           {QStringLiteral("x'; DROP TABLE documents; --"), qint64(5)}, out),
              S_OK);
    EXPECT_EQ(out, QStringLiteral("SELECT 'x''; DROP TABLE documents; --' WHERE 5 = 1"));
    // Two placeholders with one value are refused, so a half-filled query is never stored.
    EXPECT_EQ(querion::renderConditionBody(mgr, QStringLiteral("SELECT ?, ?"), {QStringLiteral("one")}, out),
              E_INVALIDARG);
}

TEST_F(Conditions, AConditionOnADeletedVariableIsReportedAtSave)
{
    long id = 0;
    // "Kept" is seeded and "Gone" is not, so a condition on "Gone" looks the same to the save as
    // one whose variable was deleted.
    ASSERT_EQ(seed.addVariable(QStringLiteral("Kept"), 1, id), S_OK);
    RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
    RefPtr<WorkflowObjectState> a(new WorkflowObjectState(g));
    a->mvSetName(QStringLiteral("A"));
    g->mvAddObject(a);
    a->mvMakeInitialState();
    RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, a, a));
    t->mvSetName(QStringLiteral("Release"));
    g->mvAddObject(t);
    RefPtr<WorkflowObjectTransCond> c(new WorkflowObjectTransCond(g));
    c->mvFromTransCond(cond(2, 1, 160, QStringLiteral("x"), QStringLiteral("Gone")));
    c->mvSetTransitionId(t->miGetId());
    g->mvAddObject(c);
    t->mvAddDependent(c);
    alertpane::ScriptedScope prompts;
    prompts->pushAnswer(IDOK);
    // The save reports the condition and returns S_FALSE, which the SUCCEEDED macro accepts; a
    // caller that needs to know about the report must compare with S_OK.
    EXPECT_EQ(g->mhSaveToDatabase(QStringLiteral("W"), vault, true, false), S_FALSE);
    ASSERT_EQ(prompts->records().size(), 1);
    EXPECT_TRUE(prompts->records().front().text.contains(QStringLiteral("\"Gone\"")));
    // The message must name both the variable and the transition, so that the user can find the
    // condition among many.
    EXPECT_TRUE(prompts->records().front().text.contains(QStringLiteral("\"Release\"")));
    // The builder leaves it out and names it.
    EXPECT_TRUE(t->moGetConditionBody().isEmpty());
    // The same condition object is refilled with a variable the vault has. The second save then
    // returns S_OK, which shows that the first one left the graph fit to be saved again.
    c->mvFromTransCond(cond(2, 1, 160, QStringLiteral("x"), QStringLiteral("Kept")));
    c->mvSetTransitionId(t->miGetId());
    EXPECT_EQ(g->mhSaveToDatabase(QStringLiteral("W"), vault, true, false), S_OK);
    g->mvClear();
}

} // namespace
