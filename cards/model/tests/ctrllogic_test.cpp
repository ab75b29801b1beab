// Control logic: the date text rule, collected variables and the archive form.

#include "cards/model/ctrllogic.h"

#include "shared/infra/archive.h"

#include <QDate>

#include <gtest/gtest.h>

namespace {

// Gives a date as a day count: whole days from 30 December 1899, plus the time of day as a
// fraction of 86400 seconds. For example 2024-03-05 12:30 is 45356 days plus 45000 / 86400, about
// 45356.5208.
double oleDate(int y, int m, int d, int h = 0, int min = 0, int s = 0)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d))) + (h * 3600 + min * 60 + s) / 86400.0;
}

// A variable source over a fixed table; unknown names are collected.
class TableSrc : public CtrlLogicVariableSrc
{
public:
    // A type above 0xFFFF is matched by type alone and the name is ignored; a type up to 0xFFFF is
    // matched by exact, case-sensitive name and the type is ignored. The map runs in id order, so
    // the lowest matching id wins. On a miss the id is left as it was.
    bool mbGetVariableID(const QString &name, std::int32_t type, std::int32_t &id) override
    {
        for (const auto &[i, v] : vars) {
            if ((type > 0xFFFF && v.second == type) || (type <= 0xFFFF && v.first == name)) {
                id = i;
                return true;
            }
        }
        return false;
    }
    bool mbGetVariableName(std::int32_t id, QString &name, std::int32_t &type) override
    {
        const auto it = vars.find(id);
        if (it == vars.end())
            return false;
        name = it->second.first;
        type = it->second.second;
        return true;
    }
    // The reference is kept and not resolved here, so a test can later write through its target.
    void mvAddUnresolved(const RefPtr<VarID> &ref) override { pending.AddTail(ref); }
    std::map<std::int32_t, std::pair<QString, std::int32_t>> vars;
    VarIDList pending;
};

} // namespace

// The code picks the layout and the mode picks the parts: at 14:01:02, code 121 gives date and
// time for modes 0 and 1 but only the date for mode 2, and code 112 with mode 3 ends in hours and
// minutes. Code 999 comes out in the layout of 113.
TEST(CtrlLogicDate, FormatCodes)
{
    const struct
    {
        double date;
        int code;
        int mode;
        const char *text;
    } rows[] = {
        {oleDate(2024, 3, 5, 12, 30), 100, 0, "Mar 05 2024 12:30 AM"},
        {oleDate(2024, 3, 5, 13, 5), 100, 0, "Mar 05 2024 01:05 PM"},
        {oleDate(2024, 3, 5, 0, 7), 0, 0, "Mar 05 2024 00:07 AM"},
        {oleDate(2024, 3, 5, 10, 0, 7), 113, 0, "05 Mars 2024 10:00:07:000"},
        {oleDate(2024, 3, 5), 3, 0, "05/03/24"},
        {oleDate(2024, 3, 5), 1, 0, "03/05/24"},
        {oleDate(2024, 3, 5), 2, 0, "24.03.05"},
        {oleDate(2024, 3, 5), 106, 0, "05 Mar 2024"},
        {oleDate(2024, 3, 5), 107, 0, "Mar 05, 2024"},
        {oleDate(2024, 3, 5, 14, 1, 2), 109, 0, "Mar 05 2024 02:01:02:000 PM"},
        {oleDate(2024, 3, 5, 14, 1, 2), 121, 0, "2024-03-05 14:01:02.000"},
        {oleDate(2024, 3, 5, 14, 1, 2), 121, 2, "2024-03-05"},
        {oleDate(2024, 3, 5, 14, 1, 2), 100, 2, "Mar 05 2024"},
        {oleDate(2024, 3, 5, 14, 1, 2), 113, 2, "05 Mars 2024"},
        {oleDate(2024, 3, 5, 14, 1, 2), 120, 1, "2024-03-05 14:01:02"},
        {oleDate(2024, 3, 5, 14, 1, 2), 112, 3, "20240305 14:01"},
        {oleDate(2024, 3, 5, 14, 1, 2), 121, 1, "2024-03-05 14:01:02.000"},
        {oleDate(2024, 3, 5, 14, 1, 2), 999, 0, "05 Mars 2024 14:01:02:000"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        QString text;
        EXPECT_TRUE(gbFormatDate(row.date, row.code, row.mode, text));
        EXPECT_EQ(text, QString::fromLatin1(row.text));
    }
    // Filled beforehand so that the check proves a failed call clears the text; the date 0.0 is
    // the failing case.
    QString text = QStringLiteral("x");
    EXPECT_FALSE(gbFormatDate(0.0, 120, 0, text));
    EXPECT_TRUE(text.isEmpty());
}

TEST(CtrlLogicArchive, OneEmptyActionIsThirtySixBytes)
{
    CtrlLogic logic;
    auto action = std::make_unique<CtrlLogicAction>();
    action->mlActionType = kLogicHideClear;
    action->mlKind = kLogicOr;
    logic.moActions.push_back(std::move(action));
    TableSrc src;
    QByteArray bytes;
    // The table is empty, yet the write succeeds, because an action without values has no variable
    // to name.
    ASSERT_TRUE(logic.mbWriteBytes(bytes, src));
    ASSERT_EQ(bytes.size(), 36);
    // Nine words of four bytes make up the 36: the opening number first, then the count of
    // actions, and the end marker last.
    const std::uint32_t expected[] = {1234, 1, 200, 334455, 1, 0, 0, 112233, 9876};
    hs::ArchiveReader in(bytes);
    for (std::uint32_t v : expected) {
        std::uint32_t got = 0;
        ASSERT_TRUE(in.readUInt32(got));
        EXPECT_EQ(got, v);
    }
    CtrlLogic empty;
    // The same array is used again, so 12 bytes instead of 48 shows that a write replaces the old
    // content. An empty logic takes three words, which means one empty action adds six.
    ASSERT_TRUE(empty.mbWriteBytes(bytes, src));
    EXPECT_EQ(bytes.size(), 12);
}

// Ids belong to one variable table, so the archive has to carry names and types. The test writes
// with one table, reads with another and follows each of the three values to its new id or to the
// pending list.
TEST(CtrlLogicArchive, RoundTripResolvesAndDefers)
{
    TableSrc src;
    src.vars = {{11, {QStringLiteral("PartNo"), 1}},
                {12, {QStringLiteral("Weight"), 3}},
                {13, {QStringLiteral("Free"), 0x10001}}};
    CtrlLogic logic;
    auto action = std::make_unique<CtrlLogicAction>();
    action->mlActionType = kLogicGreyOut;
    auto child = std::make_unique<CtrlLogicNode>();
    child->mlKind = kLogicOr;
    // Both values sit in a child node while the special one sits in the action itself, so
    // collecting, writing and reading must all go down the tree.
    for (std::int32_t id : {11, 12}) {
        auto v = std::make_unique<CtrlLogicValue>();
        v->mlVariableID = id;
        v->mlOperator = 3;
        v->moText = QStringLiteral("v%1").arg(id);
        child->moValues.push_back(std::move(v));
    }
    action->moChildren.push_back(std::move(child));
    auto special = std::make_unique<CtrlLogicValue>();
    special->mlVariableID = 13;
    action->moValues.push_back(std::move(special));
    logic.moActions.push_back(std::move(action));

    std::map<std::int32_t, int> ids;
    logic.mvCollectVariableIDs(ids);
    EXPECT_EQ(ids.size(), 3u);

    QByteArray bytes;
    ASSERT_TRUE(logic.mbWriteBytes(bytes, src));

    // Another vault: PartNo has another id, Weight is unknown, the search
    // variable is found by its type under another name.
    TableSrc other;
    other.vars = {{21, {QStringLiteral("partno"), 1}}, {23, {QStringLiteral("Renamed"), 0x10001}}};
    CtrlLogic read;
    ASSERT_TRUE(read.mbReadBytes(bytes, other));
    ASSERT_EQ(read.moActions.size(), 1u);
    // Refers into the tree owned by read, so it must not be used after mvClear.
    const CtrlLogicNode &node = *read.moActions.front()->moChildren.front();
    EXPECT_EQ(node.mlKind, kLogicOr);
    ASSERT_EQ(node.moValues.size(), 2u);
    EXPECT_EQ(node.moValues[0]->mlVariableID, 0); // "partno" is not "PartNo" in this table
    // Id 13 became 23: its type 0x10001 is above 0xFFFF, so the other name did not matter.
    EXPECT_EQ(read.moActions.front()->moValues.front()->mlVariableID, 23);
    EXPECT_EQ(node.moValues[1]->moText, QStringLiteral("v12"));
    ASSERT_EQ(other.pending.GetCount(), 2);
    // Resolving a deferred reference writes through to the value; a value
    // destroyed first leaves the reference without a target.
    RefPtr<VarID> first = other.pending.GetHead();
    EXPECT_EQ(first->moName, QStringLiteral("PartNo"));
    *first->mpTarget = 99;
    EXPECT_EQ(node.moValues[0]->mlVariableID, 99);
    // The local reference keeps the VarID alive while the values are destroyed, which is what
    // allows its target to be checked afterwards.
    read.mvClear();
    EXPECT_EQ(first->mpTarget, nullptr);

    // A variable without a name cannot be written.
    TableSrc none;
    EXPECT_FALSE(logic.mbWriteBytes(bytes, none));
}

TEST(CtrlLogicArchive, MalformedInputFails)
{
    TableSrc src;
    CtrlLogic logic;
    QByteArray good;
    {
        auto action = std::make_unique<CtrlLogicAction>();
        logic.moActions.push_back(std::move(action));
        ASSERT_TRUE(logic.mbWriteBytes(good, src));
    }
    // Every shorter prefix fails; a wrong end marker fails; a huge count
    // fails before anything is allocated.
    for (int n = 0; n < good.size(); ++n) {
        CtrlLogic read;
        EXPECT_FALSE(read.mbReadBytes(good.left(n), src)) << n;
    }
    QByteArray badEnd = good;
    // Changing a byte detaches this array from good, which stays intact. The byte is the first of
    // the four that hold the end marker, so the length is still right and only the marker is
    // wrong.
    badEnd[badEnd.size() - 4] = 0;
    CtrlLogic read;
    EXPECT_FALSE(read.mbReadBytes(badEnd, src));
    QByteArray huge;
    hs::ArchiveWriter out(&huge);
    out.writeUInt32(1234);
    // Only these eight bytes exist: the correct opening number and a count of 2147483647 actions
    // with no data behind it.
    out.writeUInt32(0x7FFFFFFF);
    CtrlLogic hugeRead;
    EXPECT_FALSE(hugeRead.mbReadBytes(huge, src));
    EXPECT_TRUE(hugeRead.moActions.empty());
}
