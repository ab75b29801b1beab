/*
 * Answers questions about a set's kind or a column's code from fixed tables and switches; the only
 * state is a few maps built on first use and never changed. Two numbering schemes meet here. Kinds
 * 0 to 6 take their codes from SpColumns and use the negated code as the column's id, while the
 * file-operation dialogs' codes go through one map to an editor id and a header. factoryDefaults
 * and requiredColumns join these lookups into new ColumnInfo records, numbered from position 0 and
 * appended to the caller's list.
 */
#include "modules/columns/columnkinds.h"

#include "outside/querion/spcolumns.h"
#include "outside/wordhall/wordhall.h"

#include <map>

namespace columnkinds {

namespace {

// A dialog column: its editor id and its header (string id of the file
// operations' texts, English default).
struct Target
{
    int id;
    std::uint32_t textId;
    const char *english;
};

// Built once: the dialogs' column codes and what the editor shows for them.
const std::map<int, Target> &targets()
{
    // Each editor id occurs once, which lets codeForTarget search the map in reverse without
    // ambiguity. A new entry must keep that so, and a code used in the layouts of factoryDefaults
    // or in requiredCodes for a dialog needs an entry here to get its id and header.
    static const std::map<int, Target> map = {
        {0, {-10, 198, "Type"}},
        {1, {-1, 1, "File Name"}},
        {2, {10000, 69, "Warnings"}},
        {3, {10012, 14, "Referenced as"}},
        {4, {-5, 15, "Found in"}},
        {5, {-14, 13, "Checked out in"}},
        {6, {-7, 12, "Checked out by"}},
        {7, {10009, 3, "Check out"}},
        {8, {10002, 4, "Check in"}},
        {9, {10003, 5, "Keep checked out"}},
        {10, {10010, 6, "Get"}},
        {12, {10011, 8, "Undo check out"}},
        {13, {10004, 9, "Remove local copy"}},
        {14, {10006, 10, "Local ver."}},
        {15, {10007, 11, "New ver."}},
        {18, {-6, 2, "State"}},
        {19, {-31, 72, "Version"}},
        {22, {10001, 91, "Change state"}},
        {29, {-21, 145, "Configuration name"}},
        {30, {-11, 146, "Quantity"}},
        {57, {10005, 265, "Overwrite Latest Version"}},
        {68, {10013, 389, "Revision"}},
        {69, {10014, 390, "Local Revision"}},
    };
    return map;
}

// The column code itself serves as the text id, unlike the dialog columns, whose text ids are
// listed separately in targets().
QString columnsText(int code, const char *english)
{
    return TSS_internal(std::uint32_t(code), QStringLiteral("Columns"), QStringLiteral("Querion"),
                        QString::fromLatin1(english));
}

// Allocates a record that the caller must hand to an owning list. The header is cut to kMaxHeader
// characters, so a long translation cannot exceed the field.
ColumnInfo *newColumn(int position, int kind, int variableId, const QString &header, int width, int flags, int lookup)
{
    auto *c = new ColumnInfo;
    c->mlPosition = position;
    c->mlKind = kind;
    c->mlVariableID = variableId;
    c->moHeader = header.left(ColumnInfo::kMaxHeader);
    c->mlWidth = width;
    c->mlFlags = flags;
    c->mlLookupMode = lookup;
    return c;
}

// The test needs both kind and code, because the same code means different things in different
// kinds: code 9 is a version number in search results but a check-in option in the dialogs.
bool rightAligned(int kind, int code)
{
    return (kind == kFileList && code == 2) || ((kind == kSearchResult || kind == kQuickSearchResult) && code == 9);
}

} // namespace

// The editor's types have no gap where the bill of materials kinds 3 to 5 are left out, so later
// kinds shift down: 6 becomes 5, and 8 to 14 become 6 to 12 (10 gives 8). Kinds 7 and 15 take the
// types after those, 13 and 14.
int dialogColumnType(int kind)
{
    switch (kind) {
    case 0:
    case 1:
    case 2:
        return kind;
    case 6:
        return 5;
    case 7:
        return 13;
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        return kind - 2;
    case 15:
        return 14;
    default:
        return 255;
    }
}

int exportItemType(int kind)
{
    switch (kind) {
    case 0:
        return 30;
    case 1:
    case 6:
        return 32;
    case 2:
    case 3:
    case 4:
    case 5:
        return 16;
    case 7:
        return 28;
    case 8:
    case 9:
        return 29;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
        return 31;
    case 15:
        return 4;
    default:
        return 0;
    }
}

// Kinds 2 and 4 share one icon; a kind without a case of its own, even one out of range, gets the
// default number.
int setIconNumber(int kind)
{
    switch (kind) {
    case 2:
    case 4:
        return 478;
    case 3:
        return 280;
    case 5:
        return 484;
    case 7:
        return 985;
    default:
        return 378;
    }
}

QString setImageName(int kind)
{
    // Kind 7 has its own icon number in setIconNumber but falls to the default image here.
    switch (kind) {
    case 2:
    case 4:
        return QStringLiteral("PNG_BOM");
    case 3:
        return QStringLiteral("PNG_WELDMENT_CUT_LIST");
    case 5:
        return QStringLiteral("PNG_ITEM_BOM");
    default:
        return QStringLiteral("PNG_COLUMNS");
    }
}

bool isBillOfMaterials(int kind) { return kind >= 2 && kind <= 5; }

// Kind 7 counts too, although it is a quick-search variable list, as does a number above
// kLastKind.
bool isFileOperation(int kind) { return kind > kQuickSearchResult; }

bool isStandardCode(int kind, int code)
{
    // The list comes from SpColumns on each call, so this answer follows the same source that
    // factoryDefaults uses for kinds 0 to 6.
    for (long c : SpColumns::soGetStandardColumns(kind))
        if (c == code)
            return true;
    return false;
}

// Names are not unique (codes 6 and 16 both read "State"), so a name cannot be turned back into a
// code. A code without an entry, such as 20, gives an empty string.
QString builtInName(int code)
{
    static const std::map<int, const char *> names = {
        {0, "Variable"},
        {1, "Name"},
        {2, "File Size"},
        {3, "Date"},
        {4, "Latest Version"},
        {5, "Path"},
        {6, "State"},
        {7, "Checked Out by"},
        {8, "Checked Out in"},
        {9, "Found In Version"},
        {10, "File Type"},
        {11, "Reference Count"},
        {12, "Category"},
        {13, "Locked by ID"},
        {14, "Check-out path"},
        {15, "Check-out computer"},
        {16, "State"},
        {17, "File Date"},
        {18, "Check-out View"},
        {19, "Shared"},
        {21, "Configuration"},
        {22, "Reference Variable"},
        {23, "ID"},
        {24, "Part Number"},
        {25, "Reference Count (BOM Quantity disregarded)"},
        {26, "Item Number"},
        {27, "Associated Item"},
        {31, "Version Number"},
        {32, "Days In State"},
        {33, "Revision (Latest version)"},
        {34, "Revision (Local version)"},
        {35, "Last historic state"},
        {36, "Last historic workflow"},
        {37, "Latest Revision"},
        {38, "ID (Hexadecimal)"},
        {39, "Archive Server Path"},
        {40, "Import Status"},
        {41, "Revision"},
    };
    auto it = names.find(code);
    return it == names.end() ? QString() : QString::fromLatin1(it->second);
}

QString defaultHeader(int code)
{
    static const std::map<int, const char *> defaults = {
        {1, "Name"},    {2, "Size"},           {3, "Date Modified"},           {5, "Found In"},
        {6, "State "},  {7, "Checked Out By"}, {8, "Checked Out In"},          {9, "Found In Version"},
        {10, "Type  "}, {12, "Category "},     {21, "Found in Configuration"}, {32, "Days In State"},
    };
    // A code missing from the table still asks for its text, only with an empty English default.
    auto it = defaults.find(code);
    return columnsText(code, it == defaults.end() ? "" : it->second);
}

// On failure `target` is left as it was, so a caller can preset a fallback in it, as
// requiredColumns does with the negated code.
bool targetForCode(int code, int &target)
{
    auto it = targets().find(code);
    if (it == targets().end())
        return false;
    target = it->second.id;
    return true;
}

// Meant for dialog columns only: the id -5 gives code 4 through the map, not 5 as negating a
// built-in column's id would. An id outside the map, say -44, gives 44.
int codeForTarget(int target)
{
    for (const auto &[code, t] : targets())
        if (t.id == target)
            return code;
    return target < 0 ? -target : target;
}

QString targetHeader(int code)
{
    auto it = targets().find(code);
    if (it == targets().end())
        return QString();
    return TSS_internal(it->second.textId, QStringLiteral("TS"), QStringLiteral("Linkwise"),
                        QString::fromLatin1(it->second.english));
}

// Kinds 0 to 6 follow the order of SpColumns::soGetStandardColumns; the dialogs use the fixed
// layouts below.
void factoryDefaults(int kind, Lst<ColumnInfo *> &out)
{
    if (kind >= 0 && kind <= kQuickSearchResult) {
        int position = 0;
        for (long code : SpColumns::soGetStandardColumns(kind)) {
            // The id passed on the next line is the negated code: in a file list, code 2 becomes a
            // column with id -2, width 100 and the right-aligned flag added.
            const int flags = ColumnInfo::kStandard | (rightAligned(kind, int(code)) ? ColumnInfo::kRight : 0);
            out.AddTail(newColumn(position++, int(code), -int(code), defaultHeader(int(code)), 100, flags, 1));
        }
        return;
    }
    struct Entry
    {
        int code;
        int width;
        bool right;
    };
    // Only what differs between the dialogs is listed; the columns common to all of them are added
    // around these entries below. Order in a list is order on screen.
    static const std::map<int, std::vector<Entry>> middles = {
        {8, {{29, 150, false}, {30, 60, false}, {19, 60, false}, {6, 100, false}, {5, 200, false}}},
        {10,
         {{10, 60, false},
          {7, 70, false},
          {19, 60, false},
          {68, 100, false},
          {14, 60, true},
          {6, 100, false},
          {5, 200, false}}},
        {11,
         {{8, 70, false},
          {9, 90, false},
          {13, 80, false},
          {57, 120, false},
          {14, 60, true},
          {15, 60, true},
          {69, 100, false},
          {6, 100, false},
          {5, 200, false},
          {3, 200, false}}},
        {12,
         {{7, 70, false},
          {10, 60, false},
          {14, 60, true},
          {69, 100, false},
          {6, 100, false},
          {5, 200, false},
          {3, 200, false}}},
        {13, {{22, 80, false}, {19, 60, false}, {68, 100, false}, {7, 70, false}}},
        {14,
         {{12, 90, false},
          {13, 80, false},
          {14, 60, true},
          {15, 60, true},
          {69, 100, false},
          {6, 100, false},
          {5, 200, false},
          {3, 200, false}}},
    };
    // Kind 9 shares the layout of kind 8. Kinds 7 and 15 have none, so `out` stays untouched for
    // them.
    auto it = middles.find(kind == 9 ? 8 : kind);
    if (it == middles.end())
        return;
    // Type, File Name and Warnings lead every dialog, and Found in and State close it. Kind 13
    // thus gets 3 + 4 + 2 = 9 columns, at positions 0 to 8.
    std::vector<Entry> all = {{0, 40, false}, {1, 200, false}, {2, 200, false}};
    all.insert(all.end(), it->second.begin(), it->second.end());
    all.push_back({4, 200, false});
    all.push_back({18, 100, false});
    int position = 0;
    for (const Entry &e : all) {
        // The 0 never survives, since every code in these layouts has an entry in targets().
        int target = 0;
        targetForCode(e.code, target);
        out.AddTail(newColumn(position++, 0, target, targetHeader(e.code), e.width,
                              e.right ? ColumnInfo::kRight : ColumnInfo::kStandard, 0));
    }
}

// Code 1, the name, comes first wherever anything is required. The order matters, because
// requiredColumns numbers positions by it.
QList<int> requiredCodes(int kind)
{
    switch (kind) {
    case 0:
    case 1:
    case 6:
    case 8:
    case 9:
        return {1};
    case 10:
        return {1, 10};
    case 11:
        return {1, 8};
    case 12:
        return {1, 10, 7};
    case 13:
        return {1, 22};
    case 14:
        return {1, 12};
    default:
        return {};
    }
}

void requiredColumns(int kind, Lst<ColumnInfo *> &out)
{
    const bool ownColumns = kind == kFileList || kind == kSearchResult || kind == kQuickSearchResult;
    int position = 0;
    for (int code : requiredCodes(kind)) {
        // Kinds 0, 1 and 6 keep this negated code as the id. For the dialogs targetForCode
        // replaces it: kind 10 requires codes 1 and 10, which get the ids -1 and 10010.
        int variableId = -code;
        QString header;
        if (ownColumns) {
            // The fixed name text is enough, since code 1 is the only one these three kinds
            // require.
            header = columnsText(1, "Name");
        } else {
            targetForCode(code, variableId);
            header = targetHeader(code);
        }
        const int flags = ColumnInfo::kStandard | (rightAligned(kind, code) ? ColumnInfo::kRight : 0);
        out.AddTail(newColumn(position++, code, variableId, header, 100, flags, 1));
    }
}

} // namespace columnkinds
