// The column-set block of export files and the editor's rules, without a
// vault: a set written and read back, the older formats and damaged blocks,
// the dependencies an item carries, and the admission, naming and label
// rules of the editor.

#include "modules/columns/colexport.h"
#include "modules/columns/colrules.h"

#include "outside/querion/spcolumns.h"
#include "shared/infra/archive.h"

#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

using namespace pillaret;

namespace {

// The look-up mode is fixed at 2 for each column made here. The object is created on the heap and
// ends up in a list of a ColumnSet; the tests never delete it themselves.
ColumnInfo *column(int position, int kind, int variable, const char *header, int flags = 0, int width = 100)
{
    auto *c = new ColumnInfo;
    c->mlPosition = position;
    c->mlKind = kind;
    c->mlVariableID = variable;
    c->moHeader = QString::fromLatin1(header);
    c->mlFlags = flags;
    c->mlWidth = width;
    c->mlLookupMode = 2;
    return c;
}

// Makes one rights entry in which a single flag tells a user from a group. The bits are a mask:
// 3072 is 1024 + 2048, the 0xC00 expected when a block is read back.
ColumnSetRights *rights(int id, const char *name, bool user, int bits)
{
    auto *r = new ColumnSetRights;
    r->mlID = id;
    r->moName = QString::fromLatin1(name);
    r->mbIsUser = user;
    r->mlRights = bits;
    return r;
}

// Local numbers for the names met, as an import without a vault gives them.
VariableResolver local(ImportVarMap &map)
{
    // The resolver holds the map by reference, so the map must outlive the read. It always
    // succeeds, which means a read that uses it can only fail because of the block itself.
    return [&map](const QString &name, std::int32_t &id) {
        id = map.localNumber(name);
        return S_OK;
    };
}

} // namespace

// Writes a set with something in nearly every field, then reads it into an empty one. Several
// inputs are chosen to be lost or changed on the way, so the result is deliberately not a plain
// copy.
TEST(ColumnBlock, ABillOfMaterialsSetTravelsWithItsColumnsSettingsAndGroupRights)
{
    ColumnSet set;
    set.moName = QStringLiteral("Parts BOM");
    // Filled in only to show that it is left out: the set read back must have this text empty.
    set.moSecondText = QStringLiteral("not exported");
    set.meKind = 2;
    BOMViewSettingStruct &settings = set.moBOMSettings;
    settings.mlInUse = 1;
    settings.mlWeldment = 2;
    settings.mbyDerivedReferences = 3; // only 1 reads back as set
    settings.mlView = 2;
    settings.mlTree = 2;
    settings.mlSelectedFile = 1;
    settings.mlReferenceVersion = 1;
    set.mlSortColumn = 1;
    set.mlSortOrder = 1;
    set.mbyLocalize = 1;
    // This column goes into the standard list and has -1 as its variable id. It needs no entry in
    // the variable map below, and the -1 comes back unchanged.
    set.moStandardColumns.AddTail(column(0, 1, -1, "Name", 12));
    ColumnInfo *described = column(1, 0, 41, "Description", 1, 150);
    described->moConfigurations.AddTail(SpStr(QStringLiteral("Default")));
    // An empty configuration name is still an entry. Reading must give two configurations with the
    // second one empty, so blanks may not be skipped or end the list.
    described->moConfigurations.AddTail(SpStr(QString()));
    set.moColumns.AddTail(described);
    set.moColumns.AddTail(column(2, 11, 77, "Count")); // a built-in column: its id is dropped
    set.moColumns.AddTail(column(3, 22, 42, "Ref. material"));
    // Four entries go in and two are written. The user entry and the group without any bits are
    // left out, while both Designers entries stay although they share a name, because they differ
    // in id and bits.
    set.moRights.AddTail(rights(2, "Admin", true, 3072));
    set.moRights.AddTail(rights(5, "Designers", false, 1024));
    set.moRights.AddTail(rights(6, "Designers", false, 2048));
    set.moRights.AddTail(rights(7, "Nobody", false, 0));

    ImportVarMap map;
    // Only variables that a column refers to may count as used. 43 is listed here without a
    // column, to show that being in the map is not enough.
    map.list = {
        {41, QStringLiteral("Description"), 1}, {42, QStringLiteral("Material"), 1}, {43, QStringLiteral("Unused"), 1}};
    QByteArray block;
    QString error;
    ASSERT_EQ(writeColumnBlock(set, map, block, error), S_OK);
    // Writing changes the set passed in: the id 77 of the built-in column is now 0 in the caller's
    // own object, not just in the block.
    EXPECT_EQ(set.moColumns[1]->mlVariableID, 0);
    // 41 and 42 are the two. The id 77 was dropped, -1 belongs to a standard column, and no column
    // refers to 43.
    ASSERT_EQ(map.used.size(), 2u);

    // Dependencies: the variables used, then each group once.
    const QList<ObjectFileDependency> deps = columnDependencies(set, map);
    // Two variables plus one group make three. Admin is a user and Nobody has no rights, so
    // neither is a dependency, and the two Designers entries collapse into one. Kind 2 marks a
    // variable and kind 1 a group. This runs after the write because it depends on what the write
    // marked as used.
    ASSERT_EQ(deps.size(), 3);
    EXPECT_EQ(deps[0].kind, 2);
    EXPECT_EQ(deps[0].name, QStringLiteral("Description"));
    EXPECT_EQ(deps[1].name, QStringLiteral("Material"));
    EXPECT_EQ(deps[2].kind, 1);
    EXPECT_EQ(deps[2].name, QStringLiteral("Designers"));

    ColumnSet back;
    ImportVarMap names;
    // The read starts with an empty map, so variable ids are handed out anew and the 41 and 42 of
    // the writing side do not come back.
    ASSERT_TRUE(readColumnBlock(block, back, local(names)));
    EXPECT_EQ(QString(back.moName), QStringLiteral("Parts BOM"));
    EXPECT_TRUE(QString(back.moSecondText).isEmpty());
    EXPECT_EQ(back.meKind, 2);
    const BOMViewSettingStruct &b = back.moBOMSettings;
    EXPECT_EQ(b.mlInUse, 1);
    EXPECT_EQ(b.mlWeldment, 2);
    // The block was written from the value 3. Any reader that took every non-zero value as set
    // would give 1 here.
    EXPECT_EQ(b.mbyDerivedReferences, 0);
    EXPECT_EQ(b.mlView, 2);
    EXPECT_EQ(b.mlReferenceVersion, 1);
    EXPECT_EQ(back.mlSortColumn, 1);
    EXPECT_EQ(back.mlSortOrder, 1);
    EXPECT_EQ(back.mbyLocalize, 1);
    ASSERT_EQ(back.moStandardColumns.GetCount(), 1);
    EXPECT_EQ(back.moStandardColumns[0]->mlVariableID, -1);
    ASSERT_EQ(back.moColumns.GetCount(), 3);
    EXPECT_EQ(QString(back.moColumns[0]->moHeader), QStringLiteral("Description"));
    EXPECT_EQ(back.moColumns[0]->mlVariableID, 1); // the first name met
    EXPECT_EQ(back.moColumns[0]->mlFlags, 1);
    EXPECT_EQ(back.moColumns[0]->mlWidth, 150);
    ASSERT_EQ(back.moColumns[0]->moConfigurations.GetCount(), 2);
    EXPECT_TRUE(QString(back.moColumns[0]->moConfigurations[1]).isEmpty());
    EXPECT_EQ(back.moColumns[1]->mlVariableID, 0);
    EXPECT_EQ(back.moColumns[2]->mlKind, 22);
    // The second name met gets number 2. The header of this column is "Ref. material" while its
    // variable is "Material", so the link runs through the variable name and not the header.
    EXPECT_EQ(back.moColumns[2]->mlVariableID, 2);
    // The default entry of the fixed user, then the group entries written.
    ASSERT_EQ(back.moRights.GetCount(), 3);
    // The Admin entry was not written. This one is supplied by the reader, which is why the count
    // is three with only two group entries in the block.
    EXPECT_EQ(back.moRights[0]->mlID, 2);
    EXPECT_TRUE(back.moRights[0]->mbIsUser);
    EXPECT_EQ(back.moRights[0]->mlRights, 0xC00);
    EXPECT_EQ(QString(back.moRights[1]->moName), QStringLiteral("Designers"));
    EXPECT_FALSE(back.moRights[1]->mbIsUser);
    EXPECT_EQ(back.moRights[2]->mlRights, 2048);
}

// A block stores variables and groups by name, because ids mean nothing in another vault. When a
// name cannot be found, the write has to fail instead of leaving a gap.
TEST(ColumnBlock, WritingRefusesAnUnknownVariableAndANamelessGroup)
{
    ColumnSet set;
    set.moName = QStringLiteral("Files");
    // The map stays empty, so id 99 has no name to write. The message must quote the id, since
    // that is all that is known of the variable.
    set.moColumns.AddTail(column(0, 0, 99, "Lost"));
    ImportVarMap map;
    QByteArray block;
    QString error;
    EXPECT_EQ(writeColumnBlock(set, map, block, error), E_FAIL);
    EXPECT_EQ(error, QStringLiteral("Could not find import variable with ID=99"));

    ColumnSet groups;
    groups.moName = QStringLiteral("Files");
    // This set has no columns, so the failure can only come from the group. It has rights bits,
    // which keeps it from being dropped as an entry without rights.
    groups.moRights.AddTail(rights(0, "", false, 1024));
    EXPECT_EQ(writeColumnBlock(groups, map, block, error), E_FAIL);
}

namespace {

// An old block written by hand: kind, then columns (position, kind, variable
// name for variable columns, header, flags, width, look-up mode, no
// configurations); rights markers from format 1 on.
QByteArray oldBlock(int format, int kind, const QList<QPair<int, int>> &columns, bool rightsMarkers = true)
{
    QByteArray out;
    hs::ArchiveWriter w(&out);
    w.writeString(QString());
    w.writeString(QStringLiteral("Old"));
    if (format > 0) {
        // A -1 stands where format 0 has its kind, followed by the format number. Kinds start at
        // 0, so a reader can tell the two layouts apart from this one value.
        w.writeInt32(-1);
        w.writeInt32(format);
    }
    w.writeInt32(kind);
    w.writeInt32(std::int32_t(columns.size()));
    for (const auto &[position, columnKind] : columns) {
        w.writeInt32(position);
        w.writeInt32(columnKind);
        // Only kind 0 columns carry a variable name. For other kinds the header follows the kind
        // directly, and an extra string here would shift everything after it.
        if (columnKind == 0)
            w.writeString(QStringLiteral("Description"));
        w.writeString(QStringLiteral("H%1").arg(position));
        w.writeInt32(0);
        w.writeInt32(80);
        w.writeInt32(1);
        w.writeInt32(0);
    }
    // Format 0 ends after its last column. The switch lets a later test leave the markers out of a
    // format 1 block, which must then be refused.
    if (format > 0 && rightsMarkers) {
        w.writeInt32(kRightsStart);
        w.writeString(QString());
        w.writeInt32(kBlockEnd);
    }
    return out;
}

} // namespace

// Old blocks do not keep standard columns apart, so the reader has to sort or create them and then
// renumber the rest. Each part below covers another way this happens.
TEST(ColumnBlock, OlderFormatsGainTheirStandardAndNameColumns)
{
    // Format 0, kind 0: the standard columns of kind 0 come first.
    {
        ColumnSet set;
        ImportVarMap map;
        ASSERT_TRUE(readColumnBlock(oldBlock(0, 0, {{0, 0}, {1, 0}}), set, local(map)));
        // The number is asked from the same source the reader draws on, so the test holds when the
        // standard list grows. It must be above 0, because the first entry is looked at below.
        const int standard = SpColumns::soGetStandardColumns(0).GetCount();
        ASSERT_GT(standard, 0);
        EXPECT_EQ(set.moStandardColumns.GetCount(), standard);
        EXPECT_EQ(set.moStandardColumns[0]->mlFlags, ColumnInfo::kStandard | ColumnInfo::kRequired);
        ASSERT_EQ(set.moColumns.GetCount(), 2);
        // The stored positions 0 and 1 move up by the number of standard columns put in front.
        // With three of them, for example, they would become 3 and 4.
        EXPECT_EQ(set.moColumns[0]->mlPosition, standard);
        EXPECT_EQ(set.moColumns[1]->mlPosition, standard + 1);
        // The old layout has no field for a sort column, and -1 is what the reader leaves in its
        // place.
        EXPECT_EQ(set.mlSortColumn, -1);
    }
    // Format 1, kind 1 without a Name column: one is made at position 0.
    {
        ColumnSet set;
        ImportVarMap map;
        // The block holds a kind 2 column at 0 and a variable column at 1. The added Name column
        // takes 0, so they move to 1 and 2, and the first of them also changes to the standard
        // list.
        ASSERT_TRUE(readColumnBlock(oldBlock(1, 1, {{0, 2}, {1, 0}}), set, local(map)));
        ASSERT_EQ(set.moStandardColumns.GetCount(), 2);
        const ColumnInfo *name = set.moStandardColumns[0];
        EXPECT_EQ(name->mlKind, 1);
        EXPECT_EQ(name->mlVariableID, -1);
        EXPECT_EQ(name->mlPosition, 0);
        EXPECT_EQ(name->mlFlags, 12);
        EXPECT_EQ(QString(name->moHeader), QStringLiteral("Name"));
        EXPECT_EQ(set.moStandardColumns[1]->mlKind, 2); // Size: a standard code of kind 1
        EXPECT_EQ(set.moStandardColumns[1]->mlPosition, 1);
        ASSERT_EQ(set.moColumns.GetCount(), 1);
        EXPECT_EQ(set.moColumns[0]->mlPosition, 2);
    }
    // Format 1, kind 6 with a Name column: it is marked, nothing is added.
    {
        ColumnSet set;
        ImportVarMap map;
        // The column was stored with flags 0. It has to come back with 12 and still be the only
        // one, so an existing Name column is altered in place and not doubled.
        ASSERT_TRUE(readColumnBlock(oldBlock(1, 6, {{0, 1}}), set, local(map)));
        ASSERT_EQ(set.moStandardColumns.GetCount(), 1);
        EXPECT_EQ(set.moStandardColumns[0]->mlFlags, 12);
    }
}

// Each block has a single defect and must make the read return false. A sound block is written
// first, so that the cut and altered versions differ from it only in the damage.
TEST(ColumnBlock, DamagedBlocksAreRefused)
{
    QByteArray good;
    {
        ColumnSet set;
        set.moName = QStringLiteral("Files");
        set.moColumns.AddTail(column(0, 0, 41, "Description"));
        ImportVarMap map;
        map.list = {{41, QStringLiteral("Description"), 1}};
        QString error;
        ASSERT_EQ(writeColumnBlock(set, map, good, error), S_OK);
    }
    QByteArray badEnd = good;
    // The end marker is the last value of the block, so changing the final byte spoils the marker
    // and nothing else.
    badEnd[badEnd.size() - 1] = 0x7F;
    QByteArray markerThenZero;
    {
        hs::ArchiveWriter w(&markerThenZero);
        w.writeString(QString());
        w.writeString(QStringLiteral("Old"));
        // The values are the -1, format 0, kind 0 and no columns. Format 0 is written without the
        // -1, so the two together contradict each other.
        for (std::int32_t v : {-1, 0, 0, 0})
            w.writeInt32(v);
    }
    // Kind 16 is one past the highest kind, 15. Cutting six bytes removes the four-byte end marker
    // and two bytes of what comes before it.
    struct Case
    {
        const char *name;
        QByteArray block;
    } const cases[] = {
        {"marker then format 0", markerThenZero},         {"kind above 15", oldBlock(1, 16, {})},
        {"cut short", good.left(good.size() - 6)},        {"wrong end marker", badEnd},
        {"no rights markers", oldBlock(1, 0, {}, false)}, {"empty", QByteArray()},
    };
    for (const Case &c : cases) {
        ColumnSet set;
        ImportVarMap map;
        EXPECT_FALSE(readColumnBlock(c.block, set, local(map))) << c.name;
    }
    // A resolver that fails makes the block invalid too.
    ColumnSet set;
    // The block is the sound one and has one variable column, so the resolver is called and its
    // error alone decides the result.
    EXPECT_FALSE(readColumnBlock(good, set, [](const QString &, std::int32_t &) { return E_VONK_KEY_NOT_FOUND; }));
    // Only the module's item types are read.
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    // The data is valid and only the item type is wrong. The type must therefore be checked on its
    // own, both by the direct read and by the node creation below.
    item->m_kind = 3;
    item->m_data = good;
    ColumnSet other;
    ImportVarMap map;
    EXPECT_EQ(readColumnItem(item.get(), other, map), E_INVALIDARG);
    ColumnItemTypeImp type;
    AdminNode *node = nullptr;
    EXPECT_EQ(type.mhCreateNode(item.get(), nullptr, nullptr, &node), E_INVALIDARG);
    item->m_kind = 30;
    // Now the type is accepted and the data is cut to ten bytes. The error differs from the one
    // for a wrong type, so a caller can tell a foreign item from a damaged one.
    item->m_data = good.left(10);
    EXPECT_EQ(type.mhCreateNode(item.get(), nullptr, nullptr, &node), E_VONK_IO_ERROR);
    EXPECT_EQ(node, nullptr);
}

TEST(ColumnBlock, EachKindExportsUnderItsItemType)
{
    // The index is the kind. Several kinds share a type, such as 2 to 5 under 16, so the item type
    // alone does not give the kind back; the block has to carry it. A kind out of range, 16 below,
    // gets the same type as kind 15.
    const int expected[] = {30, 32, 16, 16, 16, 16, 32, 28, 29, 29, 31, 31, 31, 31, 31, 4};
    for (int kind = 0; kind <= 15; ++kind)
        EXPECT_EQ(itemTypeOfKind(kind), expected[kind]) << kind;
    EXPECT_EQ(itemTypeOfKind(16), 4);
}

TEST(ColumnRules, AdmissionOfColumnsAndVariablesByKind)
{
    using colrules::gbIsVariableAllowed;
    // The same id can be right for one kind and wrong for another: -11 is refused for kind 0 but
    // accepted for 8 and 2. The name counts as well, since 31 under kind 14 is refused without a
    // name and accepted with the system variable name in the last row.
    struct Case
    {
        int kind;
        int id;
        const char *name;
        bool allowed;
    } const cases[] = {
        {0, -11, "", false},
        {0, -21, "", false},
        {0, 21, "", true}, // a variable whose id is 21
        {1, -21, "", true},
        {1, 11, "", false},
        {8, -11, "", true},
        {8, 10005, "", false},
        {10, 10010, "", true},
        {10, 10011, "", false},
        {13, -8, "", false},
        {13, 10001, "", true},
        {14, 31, "", false},
        {2, -11, "", true},
        {14, 31, "_tarn_lwr_mode_", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(gbIsVariableAllowed(c.id, QString::fromLatin1(c.name), c.kind), c.allowed) << c.kind << " " << c.id;

    ColumnInfo found;
    found.mlKind = 9;
    QString message;
    // With the silent argument false, a refusal also fills the message. A kind 9 column is refused
    // for set kind 0 and accepted for set kind 1.
    EXPECT_FALSE(colrules::gbIsColumnAllowed(found, 0, false, &message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("The column variable '")));
    EXPECT_TRUE(message.contains(QStringLiteral("only available for search results and bills of material")));
    EXPECT_TRUE(colrules::gbIsColumnAllowed(found, 1, false, &message));
    ColumnInfo version;
    version.mlKind = 31;
    EXPECT_FALSE(colrules::gbIsColumnAllowed(version, 8, false, &message));
    EXPECT_TRUE(colrules::gbIsColumnAllowed(version, 6, false, &message));
    ColumnInfo count;
    count.mlKind = 11;
    EXPECT_FALSE(colrules::gbIsColumnAllowed(count, 1, false, &message));
    EXPECT_TRUE(colrules::gbIsColumnAllowed(count, 9, false, &message));
    // Silent: the admission table of the kind applies too.
    ColumnInfo size;
    size.mlKind = 2;
    // Silent does more than hold back the message. The same column for the same kind is refused
    // here and accepted in the next line, so the two modes are not interchangeable.
    EXPECT_FALSE(colrules::gbIsColumnAllowed(size, 8, true));
    EXPECT_TRUE(colrules::gbIsColumnAllowed(size, 8, false, &message));
}

TEST(ColumnRules, NamesLabelsAndKinds)
{
    ColumnInfo name;
    name.mlKind = 1;
    EXPECT_TRUE(colrules::gbIsFixedNameColumn(name, 0));
    // For kind 0 the Name column is fixed and cannot be renamed. For kind 1 it can, unless the
    // last argument is true.
    EXPECT_FALSE(colrules::gbCanRenameNameColumn(name, 0, false));
    EXPECT_TRUE(colrules::gbCanRenameNameColumn(name, 1, false));
    EXPECT_FALSE(colrules::gbCanRenameNameColumn(name, 1, true));
    EXPECT_TRUE(colrules::gbIsRequiredColumn(name, 0));
    ColumnInfo get;
    get.mlVariableID = 10010; // the Get dialog's own column
    EXPECT_TRUE(colrules::gbIsRequiredColumn(get, 10));
    EXPECT_TRUE(colrules::gbIsStandardColumn(get, 10));
    // The id is standard for kind 10 only in this pair of checks; being a dialog's own column ties
    // it to that kind.
    EXPECT_FALSE(colrules::gbIsStandardColumn(get, 13));
    ColumnInfo byHand;
    byHand.mlVariableID = -38; // not in the map: never standard
    EXPECT_FALSE(colrules::gbIsStandardColumn(byHand, 10));

    // The outer underscores go and the inner ones become spaces. The third name has the same shape
    // but must stay as it is, so the rule cannot rest on the pattern alone, and the fourth shows
    // that an ordinary name is untouched.
    const QList<QPair<QString, QString>> labels = {
        {QStringLiteral("_Tarn_Last_Saved_With_"), QStringLiteral("Tarn Last Saved With")},
        {QStringLiteral("_Tarn_Last_Open_Time_"), QStringLiteral("Tarn Last Open Time")},
        {QStringLiteral("_Tarn_LWR_Mode_"), QStringLiteral("_Tarn_LWR_Mode_")},
        {QStringLiteral("Description"), QStringLiteral("Description")},
    };
    for (const auto &[in, out] : labels) {
        QString text = in;
        colrules::gvMakeSystemVariableLabel(text);
        EXPECT_EQ(text, out);
    }
    // Every kind the editor maps to a column type comes back as itself.
    for (int kind : {0, 1, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}) {
        // The expected type is worked out here by hand, so the function is checked against a
        // separate mapping. Kinds 3, 4 and 5 are not in the list of the loop.
        int type = -1;
        switch (kind) {
        case 6:
            type = 5;
            break;
        case 7:
            type = 13;
            break;
        case 15:
            type = 14;
            break;
        default:
            // Kinds 0 to 2 keep their number and 8 to 14 drop by two, so 8 becomes 6 and 14
            // becomes 12. Kinds 6, 7 and 15 do not fit this and have their own cases above.
            type = kind <= 2 ? kind : kind - 2;
        }
        EXPECT_EQ(colrules::kindForDialogType(type), kind) << kind;
    }
    // A type outside the mapping is passed through unchanged.
    EXPECT_EQ(colrules::kindForDialogType(255), 255);

    // Choices: Import Status only on request and for kind 0; kinds 8 to 14
    // also offer the dialog's own columns; variable lists offer none.
    auto has = [](const QList<colrules::Choice> &list, int id) {
        return std::any_of(list.cbegin(), list.cend(), [id](const colrules::Choice &c) { return c.id == id; });
    };
    EXPECT_FALSE(has(colrules::builtInChoices(0, false), -40));
    EXPECT_TRUE(has(colrules::builtInChoices(0, true), -40));
    EXPECT_FALSE(has(colrules::builtInChoices(1, true), -40));
    EXPECT_TRUE(has(colrules::builtInChoices(10, false), 10010));
    EXPECT_FALSE(has(colrules::builtInChoices(10, false), -8));
    // The request for Import Status is made here too, and must not add anything to the empty list.
    EXPECT_TRUE(colrules::builtInChoices(7, true).isEmpty());
    EXPECT_TRUE(has(colrules::builtInChoices(0, false), -1));
}
