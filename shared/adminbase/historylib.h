#pragma once
// The history dialog library, loaded by file name from the installation
// folder for one command and freed afterwards.

#include <QString>

class QWidget;
class SpMgr;
struct ChroniclexItem;

namespace hs {

// Loads "Chroniclex.so" and shows the entries with its gvChroniclexDlg
// (arguments as that export takes them). False, showing nothing, when the
// library or its export is missing.
bool gbRunChroniclexDlg(const QString &caption, const ChroniclexItem *items, long count, const QString &objectTitle,
                        const QString *secondTitle, const QString &kindNames, const int *kindCodes, SpMgr *mgr,
                        QWidget *parent, long userId, const QString &historyKey);

} // namespace hs
