#pragma once
// The vocabulary of column sets: what each kind of set is called and shows,
// the column type the editor works with, the built-in columns a kind admits,
// the map between the stored codes of the file-operation dialogs' columns and
// the ids the editor shows them under, and the factory-default and required
// columns of every kind.

#include "outside/querion/spcolumnrecords.h"

#include <QString>

namespace columnkinds {

// The kinds the nodes and lists distinguish.
inline constexpr int kFileList = 0;
inline constexpr int kSearchResult = 1;
inline constexpr int kBillOfMaterials = 2;
inline constexpr int kQuickSearchResult = 6;
inline constexpr int kQuickSearchVarList = 7;
inline constexpr int kFirstFileOperation = 8;
inline constexpr int kLastKind = 15;

// The editor's column type for a kind; 255 for kinds it has none for.
int dialogColumnType(int kind);
// The item type a set of the kind is exported under; 0 for a kind outside
// 0 to 15.
int exportItemType(int kind);
// The icon number a set's node reports, and the image it shows.
int setIconNumber(int kind);
QString setImageName(int kind);
bool isBillOfMaterials(int kind);
// Kinds above 6 number their standard columns by the dialogs' codes.
bool isFileOperation(int kind);

// Whether a code is among the standard columns of the kind.
bool isStandardCode(int kind, int code);
// The name of a built-in file column in the editor's choice list.
QString builtInName(int code);
// The default header of a standard column of kinds 0 to 6.
QString defaultHeader(int code);

// The editor's id of a dialog column code (false when the map has none).
bool targetForCode(int code, int &target);
// The code a column with the editor's id is stored under: the mapped code,
// else the id's absolute value.
int codeForTarget(int target);
// The header of a dialog column code (empty when the map has none).
QString targetHeader(int code);

// The columns a reset gives a kind (kinds 0 to 6 and 8 to 14; none for the
// others), appended to `out` (owned by the caller's list).
void factoryDefaults(int kind, Lst<ColumnInfo *> &out);
// The codes every set of the kind holds at its front, in order.
QList<int> requiredCodes(int kind);
// Those columns, appended to `out`.
void requiredColumns(int kind, Lst<ColumnInfo *> &out);

} // namespace columnkinds
