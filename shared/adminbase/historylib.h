#pragma once
// The history dialog library, loaded by file name from the installation
// folder for one command and freed afterwards.

#include <QString>

class QWidget;
class SpMgr;
struct ChroniclexItem;
struct SystemHistory;

namespace hs {

// The folder the program loads its outside libraries from: the machine
// value Location, else the program's own folder; with a trailing "/".
QString gsLibraryFolder();

// Loads "Chroniclex.so" and shows the entries with its gvChroniclexDlg
// (arguments as that export takes them). False, showing nothing, when the
// library or its export is missing.
bool gbRunChroniclexDlg(const QString &caption, const ChroniclexItem *items, long count, const QString &objectTitle,
                        const QString *secondTitle, const QString &kindNames, const int *kindCodes, SpMgr *mgr,
                        QWidget *parent, long userId, const QString &historyKey);

// Loads "Chroniclex.so" and shows a filled system-history request with its
// gvShowChroniclex. False, showing nothing, when the library or its export
// is missing.
bool gbRunSystemHistory(const SystemHistory &request, SpMgr *mgr, long userId, QWidget *parent, const QString &caption);

} // namespace hs
