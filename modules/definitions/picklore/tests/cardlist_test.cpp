// Card-list values: the grid's rules (duplicates, empty values, the
// placeholder row, Tab, pastes and the row clipboard) as a table of small
// grids; the data block's sizes and older layouts from hand-made bytes; and
// over the shared vault fixture the page of a "Text With Alias" list edited
// through its grid, saved, and shown again from the vault, a refused save, a
// save that fails midway (a refused statement, a database server stopped
// under it) and stores nothing, and an export-file node that writes its page
// back into its item.

#include "modules/definitions/picklore/cardlistdlg.h"
#include "modules/definitions/picklore/listblock.h"
#include "modules/definitions/picklore/listexport.h"
#include "modules/definitions/picklore/listnodes.h"
#include "modules/definitions/picklore/valuegrid.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/treeworld.h"
#include "testsupport/vaultdb.h"

#include "platform/hresult_codes.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QtEndian>

#include <thread>

#include <gtest/gtest.h>

using namespace picklore;
using namespace treetest;

namespace {

// Rows from pairs of texts.
QList<ValueGrid::Row> R(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    // Texts are read as UTF-8, and the order of the pairs is the order of the rows, so a pair's
    // position is the row index the tests use later.
    QList<ValueGrid::Row> rows;
    for (const auto &[value, alias] : pairs)
        rows.append({QString::fromUtf8(value), QString::fromUtf8(alias)});
    return rows;
}

QStringList S(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}

// Makes a grid as the page would hold it: the given rows, then the placeholder. The placeholder is
// added last, so n rows give n + 1 grid rows and index n is the placeholder; with the three rows
// of the clipboard test it is row 3.
ValueGrid gridOf(const QList<ValueGrid::Row> &rows)
{
    ValueGrid g;
    g.mvSetRows(rows);
    g.mvAddPlaceholder();
    return g;
}

// Flattens the grid to one "value|alias" text per row so that a whole grid can be compared at
// once. The placeholder is included and reads as a bare "|", as does any other row with both cells
// empty.
QStringList cells(const ValueGrid &g)
{
    QStringList out;
    for (const ValueGrid::Row &r : g.rows())
        out << r.value + QLatin1Char('|') + r.alias;
    return out;
}

} // namespace

TEST(CardListGrid, CollectingKeepsTheRulesOnDuplicatesAndEmptyValues)
{
    // Each case breaks a single rule, so the refusal it expects can only come from that rule; a
    // refused grid must also leave the output empty.
    struct Case
    {
        const char *what;
        QList<ValueGrid::Row> rows;
        ValueGrid::Refusal refusal;
        int collected;
    };
    // Values and aliases are compared without regard to case or outer blanks: "steel " equals
    // "Steel", and " x" equals "X". Two empty aliases count as equal too, so with the aliases
    // collected at most one row may go without one. A value of blanks alone counts as empty, here
    // next to the alias "B".
    const Case cases[] = {
        {"values differing in case", R({{"Steel", "S"}, {"steel ", "T"}}), ValueGrid::refusedNotUnique, 0},
        {"two empty aliases", R({{"Steel", ""}, {"Brass", ""}}), ValueGrid::refusedNotUnique, 0},
        {"equal aliases", R({{"Steel", "X"}, {"Brass", " x"}}), ValueGrid::refusedNotUnique, 0},
        {"an alias without a value", R({{"Steel", "S"}, {" ", "B"}}), ValueGrid::refusedEmptyValue, 0},
        {"unique rows", R({{"Steel", "S"}, {"Brass", "B"}}), ValueGrid::refusedNone, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const ValueGrid g = gridOf(c.rows);
        std::vector<SpPicklore::CardListRow> out;
        EXPECT_EQ(g.meCollect(true, out), c.refusal);
        // The placeholder row is never collected.
        EXPECT_EQ(int(out.size()), c.collected);
    }
}

TEST(CardListGrid, TypingTabAndPastesMoveThroughTheRows)
{
    ValueGrid g = gridOf({});
    // A grid without rows still has its placeholder at index 0, the row the next statement types
    // into.
    ASSERT_EQ(g.miCount(), 1);
    g.mvSetText(0, ValueGrid::colValue, QStringLiteral("Steel"));
    EXPECT_EQ(g.miCount(), 2) << "typing into the placeholder adds the next one";

    struct Tab
    {
        int rows, row;
        ValueGrid::Column column;
        bool back;
        int toRow;
        ValueGrid::Column toColumn;
    };
    // Forward goes from value to alias, then to the value of the next row; back is the reverse. At
    // the two ends the position stays put: the alias of row 2 out of 3 going forward, and the
    // value of row 0 going back.
    const Tab tabs[] = {
        {1, 0, ValueGrid::colValue, false, 0, ValueGrid::colAlias},
        {3, 2, ValueGrid::colAlias, false, 2, ValueGrid::colAlias},
        {3, 0, ValueGrid::colValue, true, 0, ValueGrid::colValue},
        {3, 1, ValueGrid::colValue, true, 0, ValueGrid::colAlias},
        {3, 1, ValueGrid::colAlias, false, 2, ValueGrid::colValue},
    };
    for (const Tab &t : tabs) {
        ValueGrid tg;
        tg.mvSetRows(QList<ValueGrid::Row>(t.rows));
        // mvNextCell changes row and column in place, so the start position is copied out of the
        // constant table first.
        int row = t.row;
        ValueGrid::Column column = t.column;
        tg.mvNextCell(row, column, t.back);
        EXPECT_EQ(row, t.toRow);
        EXPECT_EQ(column, t.toColumn);
    }

    // Tabbed lines pasted into the value of the second of four rows.
    ValueGrid three;
    // The paste overwrites from row 1 downwards: x replaces b, y replaces c, and z lands in the
    // empty last row, after which a new empty row is added, giving five rows. The blank line
    // between y and z takes no row, and the final line break adds none.
    three.mvSetRows(R({{"a", ""}, {"b", ""}, {"c", ""}, {"", ""}}));
    three.miPaste(1, ValueGrid::colValue, QStringLiteral("x\t1\r\ny\t2\r\n\r\nz\t3\r\n"));
    EXPECT_EQ(cells(three), (S({"a|", "x|1", "y|2", "z|3", "|"})));
    ValueGrid five;
    five.mvSetRows(R({{"a", ""}, {"b", ""}, {"c", ""}, {"", ""}}));
    // Five lines starting at row 1 need rows 1 to 5 where the grid has only rows 0 to 3, so the
    // grid grows to seven rows: a, the five pasted ones and the empty last row.
    five.miPaste(1, ValueGrid::colValue, QStringLiteral("p\t1\nq\t2\nr\t3\ns\t4\nt\t5"));
    EXPECT_EQ(cells(five), (S({"a|", "p|1", "q|2", "r|3", "s|4", "t|5", "|"})));
    // Lines without tabs into the alias column must fit before the last row.
    ValueGrid aliases;
    aliases.mvSetRows(R({{"a", ""}, {"b", ""}, {"", ""}}));
    // Three lines would need rows 0 to 2, but row 2 is the last one. The paste is then dropped as
    // a whole: rows 0 and 1 keep their empty aliases instead of taking the first two lines.
    aliases.miPaste(0, ValueGrid::colAlias, QStringLiteral("1\n2\n3"));
    EXPECT_EQ(cells(aliases), (S({"a|", "b|", "|"})));
    aliases.miPaste(0, ValueGrid::colAlias, QStringLiteral("1\n2"));
    EXPECT_EQ(cells(aliases), (S({"a|1", "b|2", "|"})));
}

TEST(CardListGrid, RowClipboardCollectsCopiesUntilPasted)
{
    ValueGrid g = gridOf(R({{"a", "1"}, {"b", "2"}, {"c", "3"}}));
    EXPECT_FALSE(g.mbCanPaste());
    EXPECT_FALSE(g.mbCanCutOrDelete({3})) << "the placeholder alone";
    // One real row in the selection is enough, even with the placeholder selected beside it.
    EXPECT_TRUE(g.mbCanCutOrDelete({2, 3}));
    // The second copy adds to the first instead of replacing it, so the clipboard now holds a and
    // b in the order they were copied.
    g.mvCopy({0});
    g.mvCopy({1});
    ASSERT_TRUE(g.mbCanPaste());
    // The collected rows take the place of the selected row: c at index 2 goes, a and b come in,
    // and the four grid rows become five. This also empties the offer to paste, so the next copy
    // starts a new collection.
    g.mvPaste({2});
    EXPECT_EQ(cells(g), (S({"a|1", "b|2", "a|1", "b|2", "|"})));
    EXPECT_FALSE(g.mbCanPaste()) << "a second paste is not offered";
    g.mvCut({0});
    EXPECT_EQ(cells(g), (S({"b|2", "a|1", "b|2", "|"})));
    // Both calls add an empty row, and the second uses indexes as they are after the first: the
    // insert above row 1 moves the last b from index 2 to index 3, which is why the insert below
    // names row 3.
    g.mvInsertAbove({1});
    g.mvInsertBelow({3});
    EXPECT_EQ(cells(g), (S({"b|2", "|", "a|1", "b|2", "|", "|"})));
    // The indexes all refer to the grid before the deletion. Rows 1 and 4 are the inserted empty
    // ones and row 5 is the placeholder; although it is named too, the grid still ends in one
    // empty row afterwards.
    g.mvDelete({1, 4, 5});
    EXPECT_EQ(cells(g), (S({"b|2", "a|1", "b|2", "|"})));
}

TEST(CardListBlock, SizesAndOlderLayouts)
{
    SpPicklore::CardList list;
    list.moName = QStringLiteral("Sizes");
    list.moPassword = QStringLiteral("secret");
    const QByteArray block =
        writeCardListBlock(list, {{SpStr(QStringLiteral("A")), SpStr()}, {SpStr(QStringLiteral("Bc")), SpStr()}});
    // The four row entries start at 7084 and end at 7106 (6 + 4 + 8 + 4 bytes), so the block has
    // four more bytes after the last entry. The exact size is part of the format: a change here
    // means a changed layout.
    ASSERT_EQ(block.size(), 7110);
    // Reads the length that opens an entry, as 16 bits with the low byte first whatever the
    // machine.
    const auto entry = [&](qsizetype at) { return qFromLittleEndian<std::uint16_t>(block.constData() + at); };
    // An entry's length counts its own two bytes, the text at two bytes a letter, and a two-byte
    // zero at the end. "A" gives 2 + 2 + 2 = 6, an empty alias 2 + 0 + 2 = 4, and "Bc" 2 + 4 + 2 =
    // 8. Each length leads to the next entry: 7084 + 6 = 7090, 7090 + 4 = 7094, 7094 + 8 = 7102.
    EXPECT_EQ(entry(7084), 6);
    EXPECT_EQ(entry(7090), 4);
    EXPECT_EQ(entry(7094), 8);
    EXPECT_EQ(entry(7102), 4);
    // Looking for a single byte works whether letters are stored in one byte or two, while a
    // search for the whole word would miss the two-byte form because of the zeros between its
    // letters.
    EXPECT_FALSE(block.mid(6048, 512).contains('s')) << "the password never travels";

    // Older layouts, hand-made: version 2 has no aliases, version 1 marks
    // its rows, version 0 reads the newest layout without aliases.
    const auto make = [](std::int32_t version, qsizetype rowsAt, qsizetype countAt, bool wide) {
        // The header is all zeros up to the first row; only the version at 0, the name at 4 and a
        // row count of 1 are filled in. The zeros that follow 'L' end the name in one-byte and
        // two-byte text alike, so one lambda serves every layout.
        QByteArray b(rowsAt, '\0');
        qToLittleEndian(version, b.data());
        qToLittleEndian<std::int32_t>(1, b.data() + countAt);
        b[4] = 'L';
        // The wide text needs its explicit length of 2, since QByteArray built from a plain C
        // string would stop at the zero byte and lose half the letter.
        const QByteArray text = wide ? QByteArray("v\0", 2) : QByteArray("v");
        QByteArray e(2, '\0');
        // The length covers its own two bytes, the text and the closing zero. A wide "v" gives 2 +
        // 4 = 6, a narrow one 1 + 3 = 4.
        qToLittleEndian<std::uint16_t>(std::uint16_t(text.size() + (wide ? 4 : 3)), e.data());
        b += e + text + QByteArray(wide ? 2 : 1, '\0');
        return b;
    };
    struct Old
    {
        std::int32_t version;
        qsizetype rowsAt, countAt;
        bool wide;
        const char *alias;
    };
    // In each layout the rows follow directly on the four-byte count. Version 1 is the narrow one,
    // and its rows come back with a fixed marker text as alias, while versions 2 and 0 give empty
    // aliases.
    const Old olds[] = {{2, 3596, 3592, true, ""}, {1, 1808, 1804, false, "mvOldImport"}, {0, 7084, 7080, true, ""}};
    for (const Old &o : olds) {
        SCOPED_TRACE(o.version);
        SpPicklore::CardList read;
        std::vector<SpPicklore::CardListRow> rows;
        ASSERT_TRUE(readCardListBlock(make(o.version, o.rowsAt, o.countAt, o.wide), read, rows));
        EXPECT_EQ(read.moName.moGetText(), QStringLiteral("L"));
        // A list read from a block belongs to no vault yet, which the id -1 shows.
        EXPECT_EQ(read.mlID, -1);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].moValue.moGetText(), QStringLiteral("v"));
        EXPECT_EQ(rows[0].moAlias.moGetText(), QLatin1String(o.alias));
    }
    // A block that announces more rows than it holds is refused.
    QByteArray over = make(4, 7084, 7080, true);
    // Only the count is raised to 3; the bytes after it still hold the single entry that make
    // wrote, so the reader runs out of data and must return false.
    qToLittleEndian<std::int32_t>(3, over.data() + 7080);
    SpPicklore::CardList read;
    std::vector<SpPicklore::CardListRow> rows;
    EXPECT_FALSE(readCardListBlock(over, read, rows));
}

namespace {

// Runs TreeWorld's suite set-up again before each test of this fixture. The tests count on a vault
// without lists left by others: importedWholeOrNotAtAll asserts that there are none at its start,
// and savedWholeOrNotAtAll expects to find its own list alone.
class CardListPage : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
};

QTableView *gridView(QWidget *page) { return findControlAs<QTableView>(page, CardListDlg::idcGrid); }

// Goes through the model's edit role, the same way a cell editor hands over its text, so typing
// into the last row adds a new one. The assertion in here ends this helper only, not the test that
// called it.
void typeInto(QTableView *view, int row, int column, const QString &text)
{
    ASSERT_TRUE(view->model()->setData(view->model()->index(row, column), text, Qt::EditRole));
}

} // namespace

TEST_F(CardListPage, GridValuesAreSavedAndShownAgain)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    SpPicklore *lists = vault->mpoGetSpMgr(1)->mpoGetSp<SpPicklore>();
    SpPicklore::CardList stored;
    stored.moName = QStringLiteral("Finishes");
    stored.mlType = 3;
    // The list is added before the node is made, because the node works on a copy of this record
    // and the test later reads the rows back by stored.mlID.
    ASSERT_EQ(lists->mhAddList(stored, long(vault->m_userId), false), S_OK);

    QWidget pane;
    QObject doc;
    Held<CardListNode> node(new CardListNode(vault, stored));
    EXPECT_EQ(node->mdwGetFlags(), DWORD(1));
    QWidget *page = node->mhCreateWindow(pane, 600, 400, doc);
    ASSERT_TRUE(page);
    QTableView *view = gridView(page);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->model()->rowCount(), 1) << "the placeholder row";
    // The prompt text is what the cell shows under the display role, the default of data(). The
    // edit role is used further down, where the test wants the cell's own value.
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("<Click to edit>"));
    EXPECT_FALSE(node->mbIsStdCmdEnabled(AdminNode::scSave));
    const QStringList values = {QStringLiteral("Anodised"), QStringLiteral("Painted"), QStringLiteral("Raw")};
    for (int i = 0; i < values.size(); ++i) {
        // Each value goes into the row that is the placeholder at that moment and so creates the
        // row for the next turn. The grid grows from 1 to 4 rows, and the aliases come out as AN,
        // PA and RA, all different.
        typeInto(view, i, 0, values[i]);
        typeInto(view, i, 1, values[i].left(2).toUpper());
    }
    EXPECT_EQ(view->model()->rowCount(), 4);
    EXPECT_TRUE(node->mbIsStdCmdEnabled(AdminNode::scSave));
    EXPECT_TRUE(doc.property("modified").toBool());
    // cmcNone means saved with nothing for the tree to update; a save that changes the name
    // answers cmcRenamed instead, as further down.
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
    EXPECT_FALSE(node->mbIsStdCmdEnabled(AdminNode::scSave));

    // Shown again from the vault in a new page.
    page = node->mhCreateWindow(pane, 600, 400, doc);
    // The view found before belongs to the former page, so it has to be looked up again after each
    // mhCreateWindow.
    view = gridView(page);
    ASSERT_EQ(view->model()->rowCount(), 4);
    for (int i = 0; i < values.size(); ++i) {
        EXPECT_EQ(view->model()->index(i, 0).data(Qt::EditRole).toString(), values[i]);
        EXPECT_EQ(view->model()->index(i, 1).data(Qt::EditRole).toString(), values[i].left(2).toUpper());
    }

    // A duplicate is refused with its message; the stored rows stay.
    prompter->clearRecords();
    // The refusal opens a message box, and the scripted prompter needs its answer queued before
    // the save asks for it.
    prompter->pushAnswer(IDOK);
    // "raw" differs from the stored "Raw" in case alone, and its alias X is new, so the value is
    // the sole cause of the refusal.
    typeInto(view, 3, 0, QStringLiteral("raw"));
    typeInto(view, 3, 1, QStringLiteral("X"));
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcSaveFailed);
    EXPECT_EQ(messages(*prompter), QStringList {QStringLiteral("The Displayed Values and Aliases must be unique")});
    EXPECT_TRUE(node->mbIsStdCmdEnabled(AdminNode::scSave));
    std::vector<SpPicklore::CardListRow> rows;
    // Read through the data layer rather than the page, to show that the refused save did not
    // touch the vault: three rows, not four.
    ASSERT_EQ(lists->mhGetRows(stored.mlID, rows), S_OK);
    EXPECT_EQ(rows.size(), 3u);

    // A renamed list reports the rename; an empty name is refused.
    auto *name = findControlAs<QLineEdit>(page, CardListDlg::idcName);
    // Both cells have to be cleared. A row with neither value nor alias does not stop a save, but
    // an X left beside an empty value would be refused as an alias without a value.
    view->model()->setData(view->model()->index(3, 0), QString(), Qt::EditRole);
    view->model()->setData(view->model()->index(3, 1), QString(), Qt::EditRole);
    name->setText(QStringLiteral("Surface Finishes"));
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcRenamed);
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Surface Finishes"));
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    name->setText(QString());
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcSaveFailed);
    EXPECT_EQ(messages(*prompter), QStringList {QStringLiteral("Please give the list a name.")});
}

// A "From SQL Database" list: "Test" runs the command at the source the
// page names (a private PostgreSQL server through its ODBC driver) and shows
// the first column of each row, or "Error:" with the driver's lines; nothing
// the command does is kept. Saving keeps no rows of the list's own.
TEST_F(CardListPage, SqlListTestShowsWhatTheCommandReturns)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    SpPicklore *lists = vault->mpoGetSpMgr(1)->mpoGetSp<SpPicklore>();
    SpPicklore::CardList stored;
    stored.moName = QStringLiteral("Suppliers");
    stored.mlType = 1;
    ASSERT_EQ(lists->mhAddList(stored, long(vault->m_userId), false), S_OK);
    // Gives the text list a row of its own, so that the end of the test can tell that saving it as
    // an SQL list removed it.
    ASSERT_EQ(lists->mhSetRows(stored.mlID, {{QStringLiteral("Old"), QString()}}, long(vault->m_userId)), S_OK);

    QWidget pane;
    QObject doc;
    Held<CardListNode> node(new CardListNode(vault, stored));
    QWidget *page = node->mhCreateWindow(pane, 600, 500, doc);
    ASSERT_TRUE(page);
    auto *type = findControlAs<QComboBox>(page, CardListDlg::idcType);
    // Picks the entry by the list type kept as its data, not by its position or caption; 2 is the
    // type the saved list must carry at the end.
    type->setCurrentIndex(type->findData(qlonglong(2)));
    const QString server = QStringLiteral("Driver={PostgreSQL Unicode};Server=127.0.0.1;Port=%1").arg(pg.port());
    findControlAs<QLineEdit>(page, CardListDlg::idcServer)->setText(server);
    findControlAs<QLineEdit>(page, CardListDlg::idcDatabase)->setText(QStringLiteral("postgres"));
    findControlAs<QLineEdit>(page, CardListDlg::idcLogin)->setText(QStringLiteral("postgres"));
    auto *data = findControlAs<QPlainTextEdit>(page, CardListDlg::idcData);
    auto *test = findControlAs<QPushButton>(page, CardListDlg::idcTest);
    auto *results = findControlAs<QTreeWidget>(page, CardListDlg::idcResults);
    ASSERT_TRUE(test && results && data);
    // The pane is never put on screen, so isVisible would be false for every control. isVisibleTo
    // asks whether the button would show if its page did, and that is what depends on the list
    // type.
    EXPECT_TRUE(test->isVisibleTo(page));
    EXPECT_EQ(test->text(), QStringLiteral("Test"));
    EXPECT_EQ(results->headerItem()->text(0), QStringLiteral("Values"));
    const auto shown = [&] {
        QStringList rows;
        for (int i = 0; i < results->topLevelItemCount(); ++i)
            rows << results->topLevelItem(i)->text(0);
        return rows;
    };

    // The second column must not appear in the results, the null must come out as an empty text
    // instead of being dropped, and the ampersand must stay as it is. The order clause fixes the
    // sequence the comparison below relies on.
    data->setPlainText(
        QStringLiteral("select v, 1 from (values ('Acme'), ('Bolt & Co'), (null)) as t(v) order by v nulls last"));
    test->click();
    EXPECT_EQ(shown(), (QStringList {QStringLiteral("Acme"), QStringLiteral("Bolt & Co"), QString()}))
        << shown().join(QLatin1Char('\n')).toStdString();

    data->setPlainText(QStringLiteral("select name from nowhere"));
    test->click();
    const QStringList failed = shown();
    // At least one line from the driver must follow the heading. Its wording is the driver's own,
    // so the test looks only for the name of the table in it.
    ASSERT_GE(failed.size(), 2);
    EXPECT_EQ(failed.first(), QStringLiteral("Error:"));
    EXPECT_TRUE(failed.join(QLatin1Char('\n')).contains(QStringLiteral("nowhere")));

    // A command the page would refuse still changes nothing at the source.
    std::vector<SpPicklore::CardListRow> rows;
    // Calls the data layer directly, because the page would turn this command down. The result is
    // not checked here: what counts is that the next call cannot find the table, which shows that
    // the creation was not kept.
    lists->mhGetExtValues(server, QStringLiteral("postgres"), QStringLiteral("postgres"), QString(),
                          QStringLiteral("create table kept (v text)"), rows);
    EXPECT_NE(lists->mhGetExtValues(server, QStringLiteral("postgres"), QStringLiteral("postgres"), QString(),
                                    QStringLiteral("select v from kept"), rows),
              S_OK);
    // A forbidden word is refused by the page before anything runs.
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    data->setPlainText(QStringLiteral("drop table users"));
    test->click();
    EXPECT_TRUE(messages(*prompter).value(0).startsWith(QStringLiteral("The SQL-list cannot contain")));

    // Saved: the source is stored and the rows of the former text list go.
    data->setPlainText(QStringLiteral("select 'Acme'"));
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
    SpPicklore::CardList reread;
    // The list is looked up by its name, so what is compared below comes from the vault and not
    // from the record this test filled in.
    reread.moName = QStringLiteral("Suppliers");
    ASSERT_EQ(lists->mhGetList(reread), S_OK);
    EXPECT_EQ(reread.mlType, 2);
    EXPECT_EQ(reread.moServer.moGetText(), server);
    EXPECT_EQ(reread.moSqlCommand.moGetText(), QStringLiteral("select 'Acme'"));
    rows.clear();
    ASSERT_EQ(lists->mhGetRows(stored.mlID, rows), S_OK);
    EXPECT_TRUE(rows.empty());
}

// A card list saved while the vault's database server is down: the save
// says the database cannot be reached (not that the list is gone) and the
// page keeps its edits; once the server is back, the page's next Save
// stores them.
TEST(CardListPagePostgres, SaveWhileTheServerIsDownSaysSoAndSavesOnceItIsBack)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgCardLists"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    alertpane::ScriptedScope prompter;
    SpPicklore *lists = vault->mpoGetSpMgr(1)->mpoGetSp<SpPicklore>();
    SpPicklore::CardList stored;
    stored.moName = QStringLiteral("Finishes");
    stored.mlType = 1;
    ASSERT_EQ(lists->mhAddList(stored, long(vault->m_userId), false), S_OK);

    QWidget pane;
    QObject doc;
    Held<CardListNode> node(new CardListNode(vault.get(), stored));
    QWidget *page = node->mhCreateWindow(pane, 600, 500, doc);
    ASSERT_TRUE(page);
    auto *data = findControlAs<QPlainTextEdit>(page, CardListDlg::idcData);
    ASSERT_TRUE(data);
    data->setPlainText(QStringLiteral("Matt\nGloss"));

    // The server goes down only after the page is open and edited, so that the save is the first
    // thing to meet the lost connection.
    ASSERT_TRUE(pg.pause(error)) << error.toStdString();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcSaveFailed);
    EXPECT_EQ(messages(*prompter),
              QStringList {QStringLiteral("Could not open database. This could happen if the "
                                          "network connection is broken or if the database has "
                                          "been removed.")});
    EXPECT_TRUE(node->mbIsStdCmdEnabled(AdminNode::scSave));
    EXPECT_EQ(data->toPlainText(), QStringLiteral("Matt\nGloss"));

    ASSERT_TRUE(pg.resume(error)) << error.toStdString();
    // No answer is queued for this save, since it should ask nothing; clearing the records keeps
    // the earlier message out of the check that follows.
    prompter->clearRecords();
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
    std::vector<SpPicklore::CardListRow> rows;
    ASSERT_EQ(lists->mhGetRows(stored.mlID, rows), S_OK);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].moValue.moGetText(), QStringLiteral("Matt"));
    EXPECT_EQ(rows[1].moValue.moGetText(), QStringLiteral("Gloss"));
}

namespace {

// The names of the vault's lists and the values of one list, as the data
// layer reads them.
QStringList storedNames(SpPicklore *lists)
{
    // mhGetLists hands over the list objects, and the caller has to delete each one once its name
    // is taken.
    std::vector<SpPicklore::CardList *> found;
    EXPECT_EQ(lists->mhGetLists(found), S_OK);
    QStringList names;
    for (SpPicklore::CardList *l : found) {
        names << l->moName.moGetText();
        delete l;
    }
    return names;
}

QStringList storedValues(SpPicklore *lists, long id)
{
    // The values keep the order in which the data layer returns them, so comparing the result with
    // a list checks the order as well as the content.
    std::vector<SpPicklore::CardListRow> rows;
    EXPECT_EQ(lists->mhGetRows(id, rows), S_OK);
    QStringList values;
    for (const SpPicklore::CardListRow &r : rows)
        values << r.moValue.moGetText();
    return values;
}

// A list renamed and given new rows in its page, saved with the user's
// Save; `interrupt` makes that save fail once the list's record is written
// and before its rows are, with the message `said`; `mend` lets the next
// save through. The failed save leaves the list as it was stored (old name,
// old rows), the page keeps its edits, and its next Save stores both.
void savedWholeOrNotAtAll(alertpane::Prompter &p, VaultInfo *vault, const std::function<void()> &interrupt,
                          const std::function<void()> &mend, const QString &said)
{
    SpPicklore *lists = vault->mpoGetSpMgr(1)->mpoGetSp<SpPicklore>();
    SpPicklore::CardList stored;
    stored.moName = QStringLiteral("Finishes");
    stored.mlType = 1;
    ASSERT_EQ(lists->mhAddList(stored, long(vault->m_userId), false), S_OK);
    // These two rows are needed for more than the comparison: the SQLite trigger of one caller
    // fires once per deleted row, so without stored rows the save would delete nothing and not be
    // interrupted.
    ASSERT_EQ(lists->mhSetRows(stored.mlID, {{QStringLiteral("Matt"), QString()}, {QStringLiteral("Gloss"), QString()}},
                               long(vault->m_userId)),
              S_OK);
    const QStringList oldRows {QStringLiteral("Matt"), QStringLiteral("Gloss")};
    QStringList newRows;
    for (int i = 0; i < 500; ++i)
        newRows << QStringLiteral("Finish %1").arg(i);

    QWidget pane;
    QObject doc;
    Held<CardListNode> node(new CardListNode(vault, stored));
    QWidget *page = node->mhCreateWindow(pane, 600, 500, doc);
    ASSERT_TRUE(page);
    auto *name = findControlAs<QLineEdit>(page, CardListDlg::idcName);
    auto *data = findControlAs<QPlainTextEdit>(page, CardListDlg::idcData);
    ASSERT_TRUE(name && data);
    name->setText(QStringLiteral("Surface Finishes"));
    data->setPlainText(newRows.join(QLatin1Char('\n')));

    // Comes after the list and its rows are stored and the page is edited, so that the save alone
    // runs into it. Up to mend() nothing may return early, hence EXPECT and not ASSERT in between:
    // on PostgreSQL mend joins the thread that interrupt started, and destroying a thread that was
    // not joined ends the program.
    interrupt();
    p.clearRecords();
    p.pushAnswer(IDOK);
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcSaveFailed);
    // Has to run before the vault is read again, as storedNames and storedValues need a server
    // that is up.
    mend();
    EXPECT_EQ(messages(p), QStringList {said});
    EXPECT_EQ(storedNames(lists), QStringList {QStringLiteral("Finishes")}) << "the record as it was";
    EXPECT_EQ(storedValues(lists, stored.mlID), oldRows) << "the rows as they were";
    EXPECT_TRUE(node->mbIsStdCmdEnabled(AdminNode::scSave));
    EXPECT_EQ(name->text(), QStringLiteral("Surface Finishes"));
    EXPECT_EQ(data->toPlainText(), newRows.join(QLatin1Char('\n')));

    p.clearRecords();
    // The answer is cmcRenamed although this is the second attempt: the failed save must not have
    // made the node take the new name as the stored one.
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcRenamed);
    EXPECT_TRUE(messages(p).isEmpty()) << messages(p).join(u'|').toStdString();
    EXPECT_EQ(storedNames(lists), QStringList {QStringLiteral("Surface Finishes")});
    EXPECT_EQ(storedValues(lists, stored.mlID), newRows);
}

// A list imported from an export file through the card-list type's own
// import, while `refuse` makes the vault refuse its rows once its record is
// written (undone by `allow`): the import says so (`said` after the line
// naming the list) and the vault holds no list, as before it; the next
// import stores the list with its rows.
void importedWholeOrNotAtAll(alertpane::Prompter &p, VaultInfo *vault, const std::function<void()> &refuse,
                             const std::function<void()> &allow, const QString &said)
{
    SpPicklore *lists = vault->mpoGetSpMgr(1)->mpoGetSp<SpPicklore>();
    // With no list at the start, an empty vault after the failed import proves that the list's
    // record was taken back too, not just its rows.
    ASSERT_TRUE(storedNames(lists).isEmpty());
    SpPicklore::CardList list;
    list.moName = QStringLiteral("Coatings");
    list.mlType = 1;
    const RefPtr<ObjectFileItem> item =
        newCardListItem(list, {{SpStr(QStringLiteral("Zinc")), SpStr()}, {SpStr(QStringLiteral("Powder")), SpStr()}});
    RefPtr<ExpoImpoStuffo> type(new ExpoImpoStuffo);

    refuse();
    p.clearRecords();
    p.pushAnswer(IDOK);
    // Any failure code will do; what the user is told is checked through the message, once the
    // vault accepts rows again.
    EXPECT_TRUE(FAILED(type->mhImport(item.get(), vault)));
    allow();
    EXPECT_EQ(messages(p), QStringList {QStringLiteral("The card list 'Coatings' could not be imported.\n") + said});
    ASSERT_TRUE(storedNames(lists).isEmpty()) << storedNames(lists).join(u'|').toStdString();

    p.clearRecords();
    // The same item and type object are used again, so the failed attempt must have left both fit
    // for another import.
    EXPECT_EQ(type->mhImport(item.get(), vault), S_OK);
    EXPECT_TRUE(messages(p).isEmpty()) << messages(p).join(u'|').toStdString();
    SpPicklore::CardList stored;
    stored.moName = QStringLiteral("Coatings");
    // Starts from 0 so that a positive id afterwards can only have been filled in by mhGetList,
    // which finds the list by its name.
    stored.mlID = 0;
    ASSERT_EQ(lists->mhGetList(stored), S_OK);
    ASSERT_GT(stored.mlID, 0);
    EXPECT_EQ(storedValues(lists, stored.mlID), (QStringList {QStringLiteral("Zinc"), QStringLiteral("Powder")}));
}

} // namespace

// On the embedded database the rows' statement is refused (a trigger the
// test adds) after the record was written.
TEST_F(CardListPage, ASaveThatFailsMidwayStoresNothing)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const auto interrupt = [vault] {
        // A save clears the list's old rows before it writes the new ones, so refusing the delete
        // stops it at its first statement on the rows, when the new name is already written. ABORT
        // makes the statement fail with an error, which the save must answer by undoing the name
        // as well.
        ASSERT_EQ(vaultDb(vault)->exec("CREATE TRIGGER refuse_rows BEFORE DELETE ON card_list_rows"
                                       " BEGIN SELECT RAISE(ABORT, 'the rows are refused'); END"),
                  S_OK);
    };
    const auto mend = [vault] { ASSERT_EQ(vaultDb(vault)->exec("DROP TRIGGER refuse_rows"), S_OK); };
    savedWholeOrNotAtAll(*prompter, vault, interrupt, mend,
                         QStringLiteral("Could not access the item in the database."));
}

// On PostgreSQL the database server is stopped while the save writes the
// list's rows (a trigger the test adds holds the rows' first statement
// until the server stops), then started again.
TEST(CardListPagePostgres, ASaveStoppedByTheServerMidwayStoresNothing)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgWholeLists"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    alertpane::ScriptedScope prompter;
    // Puts the trigger in place or takes it away, over a connection of its own that closes on
    // return. The server has to be running for either.
    const auto hold = [&](bool on) {
        std::unique_ptr<querion::Db> db = vaultDb(vault.get());
        ASSERT_TRUE(db);
        // The first two statements set the trigger up, the last two take it down. The order
        // matters both ways: the trigger needs its function to exist, and PostgreSQL will not drop
        // a function while a trigger uses it. A statement-level trigger fires once per delete
        // however many rows it covers, and its return value is ignored, so it can return NULL.
        const char *const statements[] = {
            "CREATE FUNCTION hold_rows() RETURNS trigger LANGUAGE plpgsql AS"
            " 'BEGIN PERFORM pg_sleep(60); RETURN NULL; END;'",
            "CREATE TRIGGER hold_rows BEFORE DELETE ON card_list_rows FOR EACH STATEMENT"
            " EXECUTE FUNCTION hold_rows()",
            "DROP TRIGGER hold_rows ON card_list_rows",
            "DROP FUNCTION hold_rows()",
        };
        for (int i = on ? 0 : 2; i < (on ? 2 : 4); ++i)
            ASSERT_EQ(db->exec(statements[i]), S_OK) << db->lastError().toStdString();
    };
    // Stops the server once a statement waits in the trigger.
    std::thread stopper;
    // Written by the stopper thread together with stopError; the test reads them only after the
    // join in mend, so they need no lock.
    bool stopped = false;
    QString stopError;
    const auto interrupt = [&] {
        hold(true);
        // A second thread is needed because the save blocks the test's own thread while the
        // trigger sleeps, and someone has to stop the server in the meantime.
        stopper = std::thread([&] {
            std::unique_ptr<querion::Db> watch = vaultDb(vault.get());
            for (int i = 0; watch && i < 3000 && !stopped; ++i) {
                // PostgreSQL reports a session inside pg_sleep with the wait event PgSleep. Seeing
                // one means that the save has reached its rows, so the server is stopped at a
                // known point and not after a guessed delay.
                if (watch->scalar("SELECT count(*) FROM pg_stat_activity WHERE wait_event = 'PgSleep'").toLongLong()
                    > 0) {
                    // Closes the watching connection first, so that the thread holds none of its
                    // own when the server stops.
                    watch.reset();
                    stopped = pg.pause(stopError);
                    return;
                }
                // 3000 rounds of 20 ms make about 60 seconds, as long as the trigger sleeps, so
                // the thread gives up in the end if no save gets there.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            stopError = QStringLiteral("no statement waited in the trigger");
        });
    };
    const auto mend = [&] {
        // The join comes first, since only then are stopped and stopError final. Then the server
        // must be up again before hold(false) can drop the trigger, and the trigger must be gone
        // before the next save, which would otherwise sleep in it.
        if (stopper.joinable())
            stopper.join();
        ASSERT_TRUE(stopped) << stopError.toStdString();
        ASSERT_TRUE(pg.resume(stopError)) << stopError.toStdString();
        hold(false);
    };
    savedWholeOrNotAtAll(*prompter, vault.get(), interrupt, mend,
                         QStringLiteral("Could not open database. This could happen if the network connection is "
                                        "broken or if the database has been removed."));
}

TEST_F(CardListPage, AnImportThatFailsMidwayStoresNothing)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    const auto refuse = [vault] {
        // Refuses inserts where the save test refuses deletes: a list that is being imported has
        // no old rows, so a delete trigger would never fire.
        ASSERT_EQ(vaultDb(vault)->exec("CREATE TRIGGER refuse_rows BEFORE INSERT ON card_list_rows"
                                       " BEGIN SELECT RAISE(ABORT, 'the rows are refused'); END"),
                  S_OK);
    };
    const auto allow = [vault] { ASSERT_EQ(vaultDb(vault)->exec("DROP TRIGGER refuse_rows"), S_OK); };
    importedWholeOrNotAtAll(*prompter, vault, refuse, allow,
                            QStringLiteral("Could not access the item in the database."));
}

TEST(CardListPagePostgres, AnImportThatFailsMidwayStoresNothing)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    querion::test::PgServer pg;
    QString error;
    ASSERT_TRUE(pg.start(error)) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(pg.serverText(), QStringLiteral("PgImportLists"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    // The import asks the user's rights, which a login reads from the vault
    // for the user the managers connect as.
    vault->m_userName = QStringLiteral("Admin");
    {
        long userId = 0;
        long settingsVersion = 0;
        Lst<unsigned> rights;
        auto *users = vault->mpoGetSpMgr(0)->mpoGetSp<SpUser>();
        ASSERT_TRUE(users);
        // Fills the id and the rights for the user name, which are then copied to the vault. This
        // stands in for a login, as the vault from pgVault is used here without one.
        ASSERT_EQ(users->mhGetAdminLoginInfo(vault->m_userName, userId, rights, settingsVersion), S_OK);
        vault->m_userId = std::uint32_t(userId);
        vault->m_rights = rights;
    }
    alertpane::ScriptedScope prompter;
    // Runs the statements in the given order on a fresh connection and stops at the first that
    // fails, giving the server's own error text.
    const auto run = [&](std::initializer_list<const char *> statements) {
        std::unique_ptr<querion::Db> db = vaultDb(vault.get());
        ASSERT_TRUE(db);
        for (const char *sql : statements)
            ASSERT_EQ(db->exec(sql), S_OK) << db->lastError().toStdString();
    };
    const auto refuse = [&] {
        // The function body is itself a quoted SQL text, so the quotes around its message are
        // doubled. The exception is raised at the first row to be inserted, after the list's
        // record has been written.
        run({"CREATE FUNCTION refuse_rows() RETURNS trigger LANGUAGE plpgsql AS"
             " 'BEGIN RAISE EXCEPTION ''the rows are refused''; END;'",
             "CREATE TRIGGER refuse_rows BEFORE INSERT ON card_list_rows FOR EACH ROW EXECUTE FUNCTION refuse_rows()"});
    };
    // The trigger goes before the function it uses, as PostgreSQL refuses the other order.
    const auto allow = [&] { run({"DROP TRIGGER refuse_rows ON card_list_rows", "DROP FUNCTION refuse_rows()"}); };
    importedWholeOrNotAtAll(*prompter, vault.get(), refuse, allow,
                            QStringLiteral("Could not access the item in the database."));
}

TEST(CardListPageKeywords, ForbiddenWordsCountOnlyBetweenBlanks)
{
    // The word that counts is "set" standing alone; "offset" merely ends in the same letters and
    // would not be enough.
    EXPECT_TRUE(sqlHasForbiddenKeyword(QStringLiteral("select offset from t where a set b")));
    EXPECT_FALSE(sqlHasForbiddenKeyword(QStringLiteral("select 1;drop table t")));
    EXPECT_FALSE(sqlHasForbiddenKeyword(QStringLiteral("select dropped from t")));
    // Case does not matter, a line break counts as a blank, and a word at the very start of the
    // text needs no blank before it.
    EXPECT_TRUE(sqlHasForbiddenKeyword(QStringLiteral("DELETE\nfrom t")));
    EXPECT_EQ(textRows(QStringLiteral("a\r\nb\r\n")).size(), 3u) << "a final line break gives an empty last value";
    // An empty text gives no rows at all, unlike a final line break, which gives one empty value;
    // a plain split would return one empty piece for both.
    EXPECT_TRUE(textRows(QString()).empty());
}

TEST(CardListExportNode, SavingThePageRewritesTheItemAndTellsTheFileOfARename)
{
    alertpane::ScriptedScope prompter;
    // An export file reduced to counting its change notices. The other methods do nothing, as the
    // node under test writes straight into its item and needs the file only to report a rename.
    class File final : public ObjectFile
    {
    public:
        ObjectFileItem *mpoFindItem(const QString &, ObjectFileItemTypeID) override { return nullptr; }
        std::intptr_t moGetFirstPosition(ObjectFileItemTypeID) override { return 0; }
        ObjectFileItem *mpoGetNextItem(std::intptr_t &) override { return nullptr; }
        void mvAddItems(const QList<ObjectFileItem *> &, const ObjectFileTypeTable &, VaultInfo *, int) override {}
        bool mbRemoveItem(ObjectFileItemTypeID, const QString &) override { return false; }
        void mvNotifyChanged() override { ++changes; }
        int changes = 0;
    };
    SpPicklore::CardList list;
    list.moName = QStringLiteral("Materials");
    const RefPtr<ObjectFileItem> item = newCardListItem(list, {{SpStr(QStringLiteral("Steel")), SpStr()}});
    RefPtr<File> file(new File);
    RefPtr<ExpoImpoStuffo> type(new ExpoImpoStuffo);
    AdminNode *made = nullptr;
    // No vault is passed: the page of such a node is filled from the item's data block and saved
    // back into it.
    ASSERT_EQ(type->mhCreateNode(item.get(), file.get(), nullptr, &made), S_OK);
    Held<AdminNode> node(made);
    // mhCreateNode returns the node with a reference for the caller. Held has taken its own by
    // now, so that one is given back; done before Held existed, it could have destroyed the node.
    made->mlRelease();
    QWidget pane;
    QObject doc;
    QWidget *page = node->mhCreateWindow(pane, 500, 300, doc);
    ASSERT_TRUE(page);
    auto *data = findControl(page, CardListDlg::idcData);
    ASSERT_TRUE(data);
    // Marks the page as changed without touching a control, so that Save really writes while the
    // name stays the same, the case in which the file must not be told.
    static_cast<CardListNode *>(node.get())->mpoGetPage()->mvSetModified(true);
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(file->changes, 0) << "no rename, no notice";
    findControlAs<QLineEdit>(page, CardListDlg::idcName)->setText(QStringLiteral("Metals"));
    // A rename answers cmcNone here, unlike a list in the vault, which answers cmcRenamed; the
    // file learns of it through mvNotifyChanged instead.
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scSave, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(file->changes, 1);
    EXPECT_EQ(item->m_name, QStringLiteral("Metals"));
    SpPicklore::CardList read;
    std::vector<SpPicklore::CardListRow> rows;
    // Reads the rewritten block back with the same reader an import would need, to show that the
    // row survived both saves and not just the new name.
    ASSERT_TRUE(readCardListBlock(item->m_data, read, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].moValue.moGetText(), QStringLiteral("Steel"));
}
