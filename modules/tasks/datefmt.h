#pragma once
// Dates of task instances and schedules as the task module shows them: the
// date styles of the vault's "DateFmt" setting, and that setting.

#include <QString>

namespace choreling {

// Formats an OLE date in a date style (the codes of the "DateFmt" setting;
// an unknown code prints like 113). False, and the text unchanged, for the
// empty date 0.0; a value that is no date prints -1 in every number.
bool formatDate(double date, int style, QString &text);
// The text alone ("" for the empty date).
QString formattedDate(double date, int style);

// The user's "DateFmt" value of the vault's key below "Vaults" (a DWORD, or
// a big-endian DWORD); 0 when the key or value is missing or of another type.
int giGetDateFmt(const QString &vaultName);

} // namespace choreling
