// The condition builder: the list model keeps what no column shows, and the
// builder's grid edits the model and hands the conditions back in order.

#include "outside/clausewright/clausewright.h"

#include "outside/wordhall/controlid.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QWidget>

#include <gtest/gtest.h>

using namespace clausewright;

namespace {

// A condition with a different value in every field it sets, so that a lost or swapped field shows
// up in a comparison. No column shows ml1, ml2, ml3 and ml9, and neither 77 nor 999 is among the
// offered choices.
TransCond odd()
{
    TransCond c;
    c.ml1 = 7;
    c.ml2 = -3;
    c.ml3 = 1 << 20;
    c.mlKind = 77; // no name for it
    c.mo1 = QStringLiteral("Revision");
    c.mo2 = QStringLiteral("B");
    c.mo3 = QStringLiteral("Default");
    c.ml8 = 999; // no name for it
    c.ml9 = 42;
    return c;
}

} // namespace

// Compares whole records after an edit, so a change to any field other than the edited one that
// takes part in the comparison fails the test.
TEST(TransCondModel, EditsTouchOnlyTheirColumnAndUnknownValuesShowTheirNumber)
{
    TransCondModel model;
    model.mvSetConditions({odd()});
    EXPECT_EQ(model.moCellText(0, colKind), QStringLiteral("(77)"));
    EXPECT_EQ(model.moCellText(0, colComparison), QStringLiteral("(999)"));
    EXPECT_TRUE(model.mbSetText(0, colValue, QStringLiteral("C")));
    // The kind is a number, not text, so mbSetText refuses its column.
    EXPECT_FALSE(model.mbSetText(0, colKind, QStringLiteral("x")));
    // With one row, row 3 is out of range.
    EXPECT_FALSE(model.mbSetText(3, colValue, QStringLiteral("x")));
    TransCond expected = odd();
    expected.mo2 = QStringLiteral("C");
    EXPECT_EQ(model.moConditions().front(), expected);
    // The new row goes behind the existing one, so its index is 1.
    EXPECT_EQ(model.miAddRow(TransCondModel::kKindVariable), 1);
    EXPECT_EQ(model.moConditions()[1].ml8, TransCondModel::kDefaultComparison);
    EXPECT_TRUE(model.mbRemoveRow(0));
    EXPECT_FALSE(model.mbRemoveRow(5));
    EXPECT_EQ(model.miRowCount(), 1);
}

// Drives the real widgets by their control ids. The host is declared before the builder and so
// outlives it, as it owns the builder's window.
TEST(Clausewright, GridEditsReachTheConditionsAndUnknownValuesRoundTrip)
{
    QWidget host;
    Clausewright builder(nullptr, true);
    builder.mvSetConditions({odd()});
    ASSERT_TRUE(builder.Create(&host, QRect(0, 0, 400, 200)));
    EXPECT_FALSE(builder.Create(&host, QRect(0, 0, 400, 200)));
    std::vector<TransCond> out;
    builder.mvGetConditions(out);
    ASSERT_EQ(out.size(), 1u);
    // Filling the grid must not count as an edit, even for values that needed a combo entry of
    // their own.
    EXPECT_EQ(out[0], odd());

    auto *grid = findControlAs<QTableWidget>(builder.window(), Clausewright::idcGrid);
    auto *add = findControlAs<QPushButton>(builder.window(), Clausewright::idcAdd);
    ASSERT_TRUE(grid && add);
    add->click();
    ASSERT_EQ(grid->rowCount(), 2);
    // Cell widgets are fetched after the click, because Add rebuilds the grid and replaces the
    // earlier ones. The typed text is not in the empty name list and must still reach the model.
    static_cast<QComboBox *>(grid->cellWidget(1, colName))->setEditText(QStringLiteral("Material"));
    grid->item(1, colValue)->setText(QStringLiteral("Steel"));
    auto *comparison = static_cast<QComboBox *>(grid->cellWidget(1, colComparison));
    comparison->setCurrentIndex(comparison->findData(162));
    builder.mvGetConditions(out);
    ASSERT_EQ(out.size(), 2u);
    // The first row was rebuilt by Add and has to come through unchanged.
    EXPECT_EQ(out[0], odd());
    EXPECT_EQ(out[1].mo1.moGetText(), QStringLiteral("Material"));
    EXPECT_EQ(out[1].mo2.moGetText(), QStringLiteral("Steel"));
    EXPECT_EQ(out[1].ml8, 162);

    // Remove acts on the current row, which Add had moved to the new one.
    grid->setCurrentCell(0, colValue);
    findControlAs<QPushButton>(builder.window(), Clausewright::idcRemove)->click();
    builder.mvGetConditions(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].mo1.moGetText(), QStringLiteral("Material"));
}
