// The vocabulary of column-set kinds as tables: export item types, editor
// column types, standard codes, the dialog column map both ways, factory
// defaults and required columns.

#include "modules/columns/columnkinds.h"

#include <gtest/gtest.h>

using namespace columnkinds;

namespace {

// Lists the codes of the columns in order. Dialog defaults keep kind 0 and hold the code as a
// target in the variable id, so they need byTarget to map it back; required columns carry the code
// in mlKind itself.
std::vector<int> codesOf(const Lst<ColumnInfo *> &columns, bool byTarget)
{
    std::vector<int> out;
    for (const ColumnInfo *c : columns)
        out.push_back(byTarget ? codeForTarget(c->mlVariableID) : c->mlKind);
    return out;
}

} // namespace

TEST(ColumnKinds, TypesOfEachKind)
{
    // The last two rows, 16 and -1, lie outside the known kinds and pin the fallback: export type
    // 0, dialog type 255 and icon 378. Dialog type 255 also appears for the known kinds 3, 4 and
    // 5, so it does not by itself mean an unknown kind.
    struct Row
    {
        int kind, exportType, dialogType, icon;
    } const rows[] = {
        {0, 30, 0, 378},   {1, 32, 1, 378},   {2, 16, 2, 478},   {3, 16, 255, 280}, {4, 16, 255, 478},
        {5, 16, 255, 484}, {6, 32, 5, 378},   {7, 28, 13, 985},  {8, 29, 6, 378},   {9, 29, 7, 378},
        {10, 31, 8, 378},  {11, 31, 9, 378},  {12, 31, 10, 378}, {13, 31, 11, 378}, {14, 31, 12, 378},
        {15, 4, 14, 378},  {16, 0, 255, 378}, {-1, 0, 255, 378},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(exportItemType(r.kind), r.exportType) << r.kind;
        EXPECT_EQ(dialogColumnType(r.kind), r.dialogType) << r.kind;
        EXPECT_EQ(setIconNumber(r.kind), r.icon) << r.kind;
    }
    // A kind outside the table has no standard codes at all, checked here for codes 0 to 79.
    for (int code = 0; code < 80; ++code)
        EXPECT_FALSE(isStandardCode(16, code)) << code;
}

TEST(ColumnKinds, DialogColumnMapBothWays)
{
    int target = 0;
    // Code and target are not simply negatives of each other: code 6 maps to -7, and code 57 to
    // the positive 10005. Both directions therefore need the map.
    ASSERT_TRUE(targetForCode(6, target));
    EXPECT_EQ(target, -7);
    EXPECT_EQ(codeForTarget(-7), 6);
    ASSERT_TRUE(targetForCode(57, target));
    EXPECT_EQ(target, 10005);
    EXPECT_EQ(codeForTarget(10005), 57);
    EXPECT_EQ(targetHeader(57), QStringLiteral("Overwrite Latest Version"));
    // Not in the map: stored as the absolute value.
    EXPECT_FALSE(targetForCode(11, target));
    // Neither value is a target in the map, so the sign is dropped: -12 gives 12, while 10099
    // stays as it is.
    EXPECT_EQ(codeForTarget(-12), 12);
    EXPECT_EQ(codeForTarget(10099), 10099);
    EXPECT_TRUE(targetHeader(11).isEmpty());
}

TEST(ColumnKinds, FactoryDefaults)
{
    // The Get dialog's defaults hold "Checked out by" (code 6), which is not
    // among its standard codes.
    AutoLst<ColumnInfo> get;
    factoryDefaults(10, get);
    // The order matters as well as the membership, since the indexes used below rely on it: get[7]
    // is code 14 and get[11] is code 18.
    EXPECT_EQ(codesOf(get, true), (std::vector<int> {0, 1, 2, 10, 7, 19, 68, 14, 6, 5, 4, 18}));
    EXPECT_FALSE(isStandardCode(10, 6));
    EXPECT_EQ(get[0]->mlWidth, 40);
    EXPECT_EQ(get[7]->mlFlags, ColumnInfo::kRight); // Local ver.
    EXPECT_EQ(get[3]->mlFlags, ColumnInfo::kStandard);
    EXPECT_EQ(get[1]->mlKind, 0);
    // The column with code 1 has kind 0 and keeps its identity only in the variable id, here -1.
    EXPECT_EQ(get[1]->mlVariableID, -1);
    EXPECT_EQ(QString(get[1]->moHeader), QStringLiteral("File Name"));
    EXPECT_EQ(get[11]->mlPosition, 11);

    AutoLst<ColumnInfo> details, whereUsed;
    factoryDefaults(8, details);
    factoryDefaults(9, whereUsed);
    EXPECT_EQ(codesOf(details, true), codesOf(whereUsed, true));

    // Kinds 0 to 6 take the standard columns, minus the code as variable id.
    AutoLst<ColumnInfo> files;
    factoryDefaults(0, files);
    ASSERT_EQ(files.GetCount(), 9);
    for (const ColumnInfo *c : files) {
        EXPECT_EQ(c->mlVariableID, -c->mlKind);
        EXPECT_EQ(c->mlLookupMode, 1);
        // Every column has flags 4, and one per kind has the lowest bit added, giving 5: code 2
        // for kind 0 here, code 9 for kind 6 below.
        EXPECT_EQ(c->mlFlags, c->mlKind == 2 ? 5 : 4) << c->mlKind;
    }
    EXPECT_EQ(QString(files[1]->moHeader), QStringLiteral("Size"));
    AutoLst<ColumnInfo> search;
    factoryDefaults(6, search);
    for (const ColumnInfo *c : search)
        EXPECT_EQ(c->mlFlags, c->mlKind == 9 ? 5 : 4) << c->mlKind;

    // These kinds have no factory defaults, including the unknown kind 16; the list is left empty.
    for (int kind : {2, 3, 4, 5, 7, 15, 16}) {
        AutoLst<ColumnInfo> none;
        factoryDefaults(kind, none);
        EXPECT_TRUE(none.IsEmpty()) << kind;
    }
}

TEST(ColumnKinds, RequiredColumnsOfEachKind)
{
    // Codes are listed in the order the columns must come, so {1, 10, 7} for kind 12 is not the
    // same as {1, 7, 10}. An empty list means the kind requires nothing.
    struct Row
    {
        int kind;
        std::vector<int> codes;
    } const rows[] = {
        {0, {1}},         {1, {1}},      {6, {1}},      {8, {1}}, {9, {1}}, {10, {1, 10}}, {11, {1, 8}},
        {12, {1, 10, 7}}, {13, {1, 22}}, {14, {1, 12}}, {2, {}},  {7, {}},  {15, {}},
    };
    for (const Row &r : rows) {
        AutoLst<ColumnInfo> cols;
        requiredColumns(r.kind, cols);
        EXPECT_EQ(codesOf(cols, false), r.codes) << r.kind;
        // Positions must run from 0 without gaps, in list order.
        int position = 0;
        for (const ColumnInfo *c : cols) {
            EXPECT_EQ(c->mlPosition, position++);
            int target = 0;
            // Kinds 0, 1 and 6 use the negated code as variable id, so code 1 gives -1. The dialog
            // kinds take both the id and the header from the dialog map.
            if (r.kind == 0 || r.kind == 1 || r.kind == 6) {
                EXPECT_EQ(c->mlVariableID, -c->mlKind);
                EXPECT_EQ(QString(c->moHeader), QStringLiteral("Name"));
            } else {
                ASSERT_TRUE(targetForCode(c->mlKind, target));
                EXPECT_EQ(c->mlVariableID, target);
                EXPECT_EQ(QString(c->moHeader), targetHeader(c->mlKind));
            }
        }
    }
}
