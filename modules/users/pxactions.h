#pragma once
// The commands that the rows, the list nodes and the single user and group
// nodes share: history through the outside history dialog, user settings
// through the outside settings dialog.

#include <QList>
#include <QString>

class QWidget;
class VaultInfo;

namespace peoplex {

// Shows the history of the given users or groups (no ids: all of them),
// newest first, in the history dialog loaded by file name from the install
// folder. Nothing happens without an install folder or without the library.
void showHistory(QWidget *parent, VaultInfo *vault, bool groups, const QList<long> &ids, const QString &title);
// The default title of the history of users or groups ("User History").
QString historyTitle(bool groups);

// Loads, shows and saves the settings of the users through the settings
// dialog; editable false shows them read-only.
void showUserSettings(QWidget *parent, VaultInfo *vault, const QList<long> &userIds, bool editable);
// The settings of every member of the groups (ids, and their names for the
// messages, in the same order); message 59 when none.
void showGroupUserSettings(QWidget *parent, VaultInfo *vault, const QList<long> &groupIds,
                           const QStringList &groupNames, bool editable);

// The sort rule of history entries: newest first, dates within half a
// second equal; negative dates first turned into increasing values.
bool historyNewerFirst(double a, double b);

} // namespace peoplex
