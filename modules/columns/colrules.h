#pragma once
// The rules of the column-set editor, without widgets: which kinds are
// plain, how a new set's kind follows from the editor's column type, a
// column's code, which columns and variables a kind admits, which columns
// are standard, required or keep a fixed name, the built-in and dialog
// columns the Variable box offers, and the labels of system variables.

#include "outside/querion/spcolumnrecords.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace colrules {

// Neither a bill of materials (2 to 5) nor a variable list (7, 15).
bool isPlainKind(int kind);
bool isVarList(int kind);
// The kind of a new set for the editor's column type (255 for none).
int kindForDialogType(int type);

// A column's code: its number for kinds up to 6; for the file-operation
// kinds the standard code the map gives for its variable id, else the id.
// `mapped` tells whether the map held the id.
int columnCode(const ColumnInfo &column, int kind, bool *mapped = nullptr);

bool gbIsStandardColumn(const ColumnInfo &column, int kind);
bool gbIsRequiredColumn(const ColumnInfo &column, int kind);
bool gbIsFixedNameColumn(const ColumnInfo &column, int kind);
bool gbCanRenameNameColumn(const ColumnInfo &column, int kind, bool localize);
// May the kind offer or hold the variable or column of that id (minus a
// built-in number, a dialog column id or a vault variable id)? The four
// system variables are always admitted.
bool gbIsVariableAllowed(std::int32_t id, const QString &name, int kind);
// The column check on its built-in number. Not silent: `message` receives
// the refusal to show. Silent: also the admission of its id and name.
bool gbIsColumnAllowed(const ColumnInfo &column, int kind, bool silent, QString *message = nullptr,
                       const QString &name = QString());
// "_Tarn_Last_Saved_With_" and "_Tarn_Last_Open_Time_" become labels.
void gvMakeSystemVariableLabel(QString &text);
// The dialog columns that act on a file (their check boxes), by kind.
bool isActionColumn(int kind, std::int32_t id);
// Bill-of-materials-only columns that other kinds do not offer.
bool isOfferedExtra(int kind, std::int32_t id);

// One entry of the Variable box.
struct Choice
{
    std::int32_t id = 0;
    QString text;
    int type = 0;
};

// The translated name of a built-in column as the choice list shows it.
QString builtInChoiceName(int number);
// The name of a dialog column by its id (magnitude); empty when none.
QString targetName(std::int32_t id);
// The built-in and dialog columns a kind offers (none for variable lists);
// `showImport` adds the Import Status column to kind 0.
QList<Choice> builtInChoices(int kind, bool showImport);
// Whether the user's settings ask for the Import Status column.
bool showImportManagementOption();

// The translated name a localised column shows.
QString localizedName(const ColumnInfo &column, int kind);

} // namespace colrules
