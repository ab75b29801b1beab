#pragma once
// The history dialog library "Chroniclex.so", loaded by file name for one
// command and freed afterwards. Its export gvChroniclexDlg shows history
// entries of the data layer in a modal table, newest first.
//
// The data layer stores kinds of change as 1 created, 2 changed, 3 deleted,
// 4 restored; the callers name their kinds with their own codes (2 added,
// 3 modified, 4 deleted) beside the kind names. One table maps the stored
// codes to the callers' codes before the name is looked up.

#include "outside/querion/sprecords.h"

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;
class SpMgr;
struct SystemHistory;

extern "C" {
// caption; entries; their count; title of the object column; a second column
// title or null; kind names one a line; kind codes paired with the names by
// position (null: none); data-access manager; parent; logged-in user id;
// history key (stored window size and column widths).
typedef void (*PFN_gvChroniclexDlg)(const QString &caption, const ChroniclexItem *items, long count,
                                    const QString &objectTitle, const QString *secondTitle, const QString &kindNames,
                                    const int *kindCodes, SpMgr *mgr, QWidget *parent, long userId,
                                    const QString &historyKey);
// The system history of a filled request (SpHistory::mhGetSystemHistory).
typedef void (*PFN_gvShowChroniclex)(const SystemHistory *request, SpMgr *mgr, long userId, QWidget *parent, long, long,
                                     const QString &caption);
}

namespace chroniclex {

// The callers' code of a stored kind of change (0 for an unknown one).
int callerCode(int storedKind);
// The name a caller gives a stored kind: the name paired with its code; a
// caller that names no kinds (no codes or no names) gets "Added",
// "Modified" or "Deleted"; else the stored number as text. At most three
// codes are read.
QString kindName(int storedKind, const QStringList &names, const int *codes);

// One line of the table: local date and time, object, kind, user.
struct Row
{
    double date = 0;
    long number = 0; // the entry's running number
    QString when;
    QString object;
    QString kind;
    QString user;
    QString detail; // the entry's text, shown in the caller's second column
};
// The rows of the entries, newest first. Users are named through the
// manager (login or full name), else the bare number.
QList<Row> buildRows(const ChroniclexItem *items, long count, const QString &kindNames, const int *kindCodes,
                     SpMgr *mgr);

} // namespace chroniclex
