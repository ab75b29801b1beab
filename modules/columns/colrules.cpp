/*
 * Answers, for a column set's kind number, which columns and variables the set may hold, which are
 * standard, required or fixed in name, and what they are called. Nothing is remembered between
 * calls except one cached settings flag, so the functions can be called in any order. Two
 * numberings meet here: a built-in column has a number in mlKind and is passed around as the
 * negative of it, while dialog columns use ids from 10000 up. columnCode reduces a column to one
 * code, and the standard, required and fixed-name tests build on it. builtInChoices assembles the
 * offered entries under the same ids that the admission tests take.
 */
#include "modules/columns/colrules.h"

#include "modules/columns/colcommon.h"
#include "modules/columns/columnkinds.h"

#include "outside/wordhall/wordhall.h"
#include "shared/infra/settings.h"

#include <cstdlib>
#include <initializer_list>
#include <utility>

namespace colrules {

namespace {

using Range = std::pair<int, int>;

// Both ends belong to a range, so {2, 4} matches 2, 3 and 4.
bool inRanges(int value, std::initializer_list<Range> ranges)
{
    for (const Range &r : ranges) {
        if (value >= r.first && value <= r.second)
            return true;
    }
    return false;
}

Range one(int v) { return {v, v}; }

const char *const kSystemVariables[] = {"_Tarn_Last_Saved_With_", "_Tarn_Detailing_Mode_", "_Tarn_Last_Open_Time_",
                                        "_Tarn_LWR_Mode_"};

QString columnsText(int code, const QString &english)
{
    return TSS_internal(std::uint32_t(code), QStringLiteral("Columns"), QStringLiteral("Querion"), english);
}

QString linkwise(std::uint32_t id, const char *english)
{
    return pillaret::fileText(QStringLiteral("Linkwise"), id, QString::fromLatin1(english));
}

} // namespace

bool isVarList(int kind) { return kind == 7 || kind == 15; }

bool isPlainKind(int kind) { return !columnkinds::isBillOfMaterials(kind) && !isVarList(kind); }

int kindForDialogType(int type)
{
    // The index is the dialog type, and the mapping cannot be reversed: types 3 and 6 both give 8,
    // types 4 and 11 both give 13. A longer table also needs the upper bound below raised.
    static const int kinds[] = {0, 1, 2, 8, 13, 6, 8, 9, 10, 11, 12, 13, 14, 7, 15};
    return type >= 0 && type <= 14 ? kinds[type] : 255;
}

int columnCode(const ColumnInfo &column, int kind, bool *mapped)
{
    // Set first so that the early returns report success; only an id that no code maps to clears
    // it.
    if (mapped)
        *mapped = true;
    if (kind <= columnkinds::kQuickSearchResult)
        return column.mlKind;
    if (column.mlVariableID == 0 && column.mlKind != 0) {
        // A column stored under its code and not yet converted.
        return column.mlKind;
    }
    // The map leads from code to target, so the way back tries codes 0 to 99 and takes the first
    // whose target equals the variable id. A code of 100 or more would need this bound and the one
    // in targetName raised.
    for (int code = 0; code < 100; ++code) {
        int target = 0;
        if (columnkinds::targetForCode(code, target) && target == column.mlVariableID)
            return code;
    }
    if (mapped)
        *mapped = false;
    return column.mlVariableID;
}

bool gbIsStandardColumn(const ColumnInfo &column, int kind)
{
    bool mapped = false;
    const int code = columnCode(column, kind, &mapped);
    // An unmapped variable comes back from columnCode as its raw id. Without the `mapped` test, a
    // variable with id 2 would be judged as if it were code 2.
    return mapped && columnkinds::isStandardCode(kind, code);
}

bool gbIsRequiredColumn(const ColumnInfo &column, int kind)
{
    return columnkinds::requiredCodes(kind).contains(columnCode(column, kind));
}

// Code 1 is fixed for every kind that has a case here. Kinds 2 to 5, 7 and 15 reach the default
// and fix no name.
bool gbIsFixedNameColumn(const ColumnInfo &column, int kind)
{
    const int code = columnCode(column, kind);
    switch (kind) {
    case 0:
        return code == 1 || code == 2 || code == 3 || code == 10;
    case 1:
    case 6:
    case 8:
    case 9:
        return code == 1;
    case 10:
        return code == 1 || code == 10;
    case 11:
        return code == 1 || code == 8 || code == 9 || code == 13 || code == 57;
    case 12:
        return code == 1 || code == 7 || code == 10;
    case 13:
        return code == 1 || code == 7 || code == 22;
    case 14:
        return code == 1 || code == 12 || code == 13;
    default:
        return false;
    }
}

// This is not the opposite of gbIsFixedNameColumn: for kinds 1 and 6 the column numbered 1 is
// reported as fixed there and can still be renamable here, as long as the set is not localised and
// no positive variable id is bound to it.
bool gbCanRenameNameColumn(const ColumnInfo &column, int kind, bool localize)
{
    return !localize && (kind == 1 || kind == 6 || kind == 15) && column.mlVariableID <= 0 && column.mlKind == 1;
}

// The lists name what a kind refuses. An id outside every range is admitted, and so is any id for
// a kind without a case, such as the bills of material.
bool gbIsVariableAllowed(std::int32_t id, const QString &name, int kind)
{
    // The name is tested before the id, so a system variable passes even when its id falls in a
    // refused range.
    for (const char *system : kSystemVariables) {
        if (name.compare(QLatin1String(system), Qt::CaseInsensitive) == 0)
            return true;
    }
    // Built-in columns arrive as negative numbers, so the ranges hold magnitudes: kind 8 with id
    // -3 gives 3, which lies in {2, 4} and is refused.
    const int m = std::abs(id);
    switch (kind) {
    case 0:
        // These are compared with their sign. For kind 0, -21 is refused, while 21 goes on to the
        // shared list, lies in none of its ranges and passes.
        if (id == -21 || id == -9 || id == -5 || id == -4)
            return false;
        // Falling through gives kind 0 the refusals of kinds 1 and 6 on top of its own.
        [[fallthrough]];
    case 1:
    case 6:
        return !inRanges(m, {one(11), one(24), one(25), one(41), {10000, 10014}});
    case 8:
    case 9:
        return !inRanges(
            m, {{2, 4}, one(9), one(12), one(24), one(25), one(27), one(32), {35, 37}, one(40), {10001, 10014}});
    // Of the ids 10000 to 10014, this leaves 10000, 10006, 10009, 10010 and 10013 for kind 10.
    case 10:
        return !inRanges(m,
                         {{2, 4},
                          one(9),
                          one(11),
                          one(12),
                          one(21),
                          one(24),
                          one(25),
                          one(27),
                          {32, 37},
                          one(40),
                          one(41),
                          {10001, 10005},
                          one(10007),
                          one(10008),
                          one(10011),
                          one(10012),
                          one(10014)});
    case 11:
        return !inRanges(m,
                         {{2, 4},
                          one(9),
                          one(11),
                          one(12),
                          one(21),
                          one(24),
                          one(25),
                          one(27),
                          {31, 37},
                          one(40),
                          one(41),
                          one(10001),
                          {10009, 10011},
                          one(10013)});
    case 12:
        return !inRanges(m,
                         {{2, 4},
                          one(9),
                          one(11),
                          one(12),
                          one(21),
                          one(24),
                          one(25),
                          one(27),
                          {31, 37},
                          one(40),
                          one(41),
                          {10001, 10005},
                          one(10007),
                          one(10011),
                          one(10013)});
    // Of the ids 10000 to 10014, kind 13 keeps 10000, 10001, 10009 and 10013. It also refuses 7
    // and 8, which the other lists let through.
    case 13:
        return !inRanges(m,
                         {{2, 4},
                          {7, 9},
                          one(11),
                          one(12),
                          one(21),
                          one(24),
                          one(25),
                          one(27),
                          {32, 37},
                          one(40),
                          one(41),
                          {10002, 10008},
                          {10010, 10012},
                          one(10014)});
    case 14:
        return !inRanges(m,
                         {{2, 4},
                          one(9),
                          one(11),
                          one(12),
                          one(21),
                          one(24),
                          one(25),
                          one(27),
                          {31, 37},
                          one(40),
                          one(41),
                          {10001, 10003},
                          one(10005),
                          one(10009),
                          one(10010),
                          one(10013)});
    default:
        return true;
    }
}

// The three checks on the number run in both modes. A call that is not silent returns true right
// after them and so says nothing about the variable id; the silent call is the stricter one.
bool gbIsColumnAllowed(const ColumnInfo &column, int kind, bool silent, QString *message, const QString &name)
{
    const int number = column.mlKind;
    // Each refusal goes through here, so the text is written only for a call that is not silent
    // and passes a `message`. In all other cases, success included, *message keeps its old
    // content.
    auto refuse = [&](std::uint32_t id, const char *english) {
        if (!silent && message) {
            *message = pillaret::text(id, QString::fromLatin1(english))
                           .replace(QLatin1String("%s"), builtInChoiceName(number));
        }
        return false;
    };
    if ((number == 11 || number == 22 || number == 24 || number == 25) && !columnkinds::isBillOfMaterials(kind)
        && kind != 8 && kind != 9)
        return refuse(13,
                      "The column variable '%s' is only available for bills of material.\nPlease select another "
                      "variable or change the type of your column set.");
    if (number == 31 && kind != 0 && kind != 1 && kind != 6)
        return refuse(25,
                      "The column variable '%s' is only available for search results, quick search results and "
                      "File List.\nPlease select another variable.");
    if (number == 9 && !(kind >= 1 && kind <= 6))
        return refuse(12,
                      "The column variable '%s' is only available for search results and bills of "
                      "material.\nPlease select another variable or change the type of your column set.");
    if (!silent)
        return true;
    // Passing the number checks is not final. Number 24 gets through them for kind 8, but without
    // a variable id it becomes -24 here, and gbIsVariableAllowed refuses that for kind 8.
    const std::int32_t id = column.mlVariableID != 0 ? column.mlVariableID : -number;
    return gbIsVariableAllowed(id, name, kind);
}

// "_Tarn_Last_Open_Time_" becomes "Tarn Last Open Time". The comparison is case-sensitive, unlike
// the one in gbIsVariableAllowed, and any other text is left unchanged.
void gvMakeSystemVariableLabel(QString &text)
{
    if (text != QLatin1String("_Tarn_Last_Saved_With_") && text != QLatin1String("_Tarn_Last_Open_Time_"))
        return;
    // The outer underscores must go first, because the replacement at the end would turn them into
    // leading and trailing spaces.
    while (text.startsWith(QLatin1Char('_')))
        text.remove(0, 1);
    while (text.endsWith(QLatin1Char('_')))
        text.chop(1);
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
}

// None of the ids accepted here lies in a range that gbIsVariableAllowed refuses for the same
// kind. Keep the two in step, or an action column would be refused by its own kind.
bool isActionColumn(int kind, std::int32_t id)
{
    const int m = std::abs(id);
    switch (kind) {
    case 10:
        return m == 10010;
    case 11:
        return m >= 10002 && m <= 10005;
    case 12:
        return m == 10009 || m == 10010;
    case 13:
        return m == 10001;
    case 14:
        return m == 10011 || m == 10004;
    default:
        return false;
    }
}

// Only four ids are restricted. -21 is also offered by kinds 1, 6, 8 and 9, and -11 by kinds 8 and
// 9, which leaves -24 and -25 to bills of material.
bool isOfferedExtra(int kind, std::int32_t id)
{
    if (id != -25 && id != -24 && id != -21 && id != -11)
        return true;
    if (columnkinds::isBillOfMaterials(kind))
        return true;
    if (id == -21 && (kind == 1 || kind == 6 || kind == 8 || kind == 9))
        return true;
    return id == -11 && (kind == 8 || kind == 9);
}

// The cases supply their own English text instead of the one from builtInName. Number 41 takes the
// same Linkwise text as in builtInChoices, so the column has one name in both places.
QString builtInChoiceName(int number)
{
    switch (number) {
    case 23:
        return columnsText(number, QStringLiteral("ID"));
    case 33:
        return columnsText(number, QStringLiteral("Revision (Latest version)"));
    case 34:
        return columnsText(number, QStringLiteral("Revision (Local version)"));
    case 38:
        return columnsText(number, QStringLiteral("ID (Hexadecimal)"));
    case 39:
        return columnsText(number, QStringLiteral("Archive Server Path"));
    case 40:
        return columnsText(number, QStringLiteral("Import Status"));
    case 41:
        return linkwise(389, "Revision");
    default:
        return columnsText(number, columnkinds::builtInName(number));
    }
}

QString targetName(std::int32_t id)
{
    const int m = std::abs(id);
    for (int code = 0; code < 100; ++code) {
        int target = 0;
        // Comparing magnitudes lets -10002 find the same name as 10002. The last condition skips
        // targets below 10000, so a built-in number such as 23 yields an empty name.
        if (columnkinds::targetForCode(code, target) && std::abs(target) == m && target >= 10000)
            return columnkinds::targetHeader(code);
    }
    return QString();
}

QList<Choice> builtInChoices(int kind, bool showImport)
{
    QList<Choice> out;
    if (isVarList(kind))
        return out;
    // An entry is dropped when its id or, ignoring case, its shown text is already listed, so the
    // first one added wins. For kinds 8 and 9, built-in 41 and dialog column 10013 share Linkwise
    // text 389, so 10013 is dropped; kinds 10 to 14 do not add 41 and can list 10013.
    auto add = [&out](std::int32_t id, const QString &name, bool atHead) {
        // The cut at 254 leaves room for the two brackets, 256 characters at most.
        const QString display = QLatin1Char('<') + name.left(254) + QLatin1Char('>');
        for (const Choice &c : out) {
            if ((atHead && c.id == id) || c.text.compare(display, Qt::CaseInsensitive) == 0)
                return;
            if (!atHead && c.id == id)
                return;
        }
        if (atHead)
            out.prepend({id, display, 0});
        else
            out.append({id, display, 0});
    };
    struct B
    {
        int number;
        const char *english;
    };
    QList<B> list = {{1, "Name"},     {2, "Size"},  {3, "Modified"}, {4, "Latest Version"},
                     {5, "Found In"}, {6, "State"}, {7, "Locked By"}};
    if (kind <= columnkinds::kQuickSearchResult)
        list.append({8, "Locked In"});
    list.append({{9, "Found In Version"},
                 {10, "File Type"},
                 {11, "Reference Count"},
                 {12, "Document Type"},
                 {21, "Configuration"},
                 {23, "ID"},
                 {24, "Part Number"},
                 {25, "Reference Count (BOM Quantity disregarded)"},
                 {27, "Associated Item"},
                 {31, "Version Number"}});
    if (kind == 8 || kind == 9)
        list.append({41, "Revision"});
    if (kind == 0 || kind == 1 || kind == 6) {
        list.append({{33, "Revision (Latest version)"},
                     {34, "Revision (Local version)"},
                     {37, "Latest Revision"},
                     {35, "Last historic state"},
                     {36, "Last historic workflow"},
                     {32, "Days In State"}});
    }
    list.append({{38, "ID (Hexadecimal)"}, {39, "Archive Server Path"}});
    if (kind == 0 && showImport)
        list.append({40, "Import Status"});
    // Each built-in goes in front of those before it, so they end up in reverse: -39 stands ahead
    // of -38, and -1 comes last.
    for (const B &b : list) {
        const QString name =
            b.number == 41 ? linkwise(389, "Revision") : columnsText(b.number, QString::fromLatin1(b.english));
        add(-b.number, name, true);
    }
    if (kind >= 8 && kind <= 14) {
        static const struct
        {
            int id;
            std::uint32_t text;
            const char *english;
        } targets[] = {{10000, 69, "Warnings"},
                       {10001, 91, "Change state"},
                       {10002, 4, "Check in"},
                       {10003, 5, "Keep checked out"},
                       {10004, 9, "Remove local copy"},
                       {10005, 265, "Overwrite Latest Version"},
                       {10006, 10, "Local ver."},
                       {10007, 11, "New ver."},
                       {10012, 14, "Referenced as"},
                       {10009, 3, "Check out"},
                       {10010, 6, "Get"},
                       {10011, 8, "Undo check out"},
                       {10013, 389, "Revision"},
                       {10014, 390, "Local Revision"}};
        // Dialog columns are appended and so follow the built-ins in table order. The result is
        // not filtered by the admission rules: kind 10 gets -2, for example, which
        // gbIsVariableAllowed refuses.
        for (const auto &t : targets)
            add(t.id, linkwise(t.text, t.english), false);
    }
    return out;
}

bool showImportManagementOption()
{
    // The setting is read at the first call and kept until the process ends, so a later change
    // shows only after a restart. A key that does not open, a failed read or a zero all give
    // false.
    static const bool on = [] {
        Registry key;
        DWORD value = 0;
        return key.mbOpen(HKEY_CURRENT_USER,
                          QStringLiteral("Software\\Tarnwick\\Applications\\Quillbrook Tidewell\\Helmstead\\Settings"),
                          KEY_READ, false)
            && key.mbGetDword(QStringLiteral("ShowImportManagementOption"), value) && value != 0;
    }();
    return on;
}

QString localizedName(const ColumnInfo &column, int kind)
{
    // A positive built-in number decides the name first, then a negative variable id: with mlKind
    // 0 and id -38 the name is that of built-in 38.
    if (kind <= columnkinds::kQuickSearchResult || column.mlVariableID < 0 || column.mlVariableID < 10000) {
        if (column.mlKind > 0)
            return builtInChoiceName(column.mlKind);
        if (column.mlVariableID < 0)
            return builtInChoiceName(-column.mlVariableID);
    }
    // Ids from 10000 up get their dialog name here. A column with no number and an id from 0 to
    // 9999 ends with an empty name.
    return targetName(column.mlVariableID);
}

} // namespace colrules
