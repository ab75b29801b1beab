#pragma once
// "Show Missing Files": every file version that some archive server of the
// vault does not hold yet, written as a delimited table into a temporary
// file that opens in the program the desktop associates with it; the file
// is deleted afterwards.

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

class QWidget;
class VaultInfo;

namespace storemeter {

// Runs the report for the vault (only its built-in administrator may).
void gvShowMissingFiles(VaultInfo *vault, QWidget *owner);

// The report's file in the temporary folder: "Missing Files.txt", else the
// first free "Missing Files<n>.txt" for n = 1, 2, ...
QString goMissingFilesPath(const QString &tempFolder);

// Flags of gbOpenReportFile.
inline constexpr unsigned kReportShowError = 1;
inline constexpr unsigned kReportTemporary = 2;

// Opens a finished report with the desktop's program; a temporary one stays
// until this program ends (the viewer may read it late). False (with a
// message box when asked) when nothing could open it; a temporary file is
// then deleted at once.
bool gbOpenReportFile(QWidget *owner, const QString &path, unsigned flags, const QList<int> *textColumns = nullptr);

// Removes the temporary reports handed over so far (done when the program
// ends).
void gvRemoveTemporaryReports();

// Seams: how the desktop opens a file (default: xdg-open in a detached
// shell; false when it ended with a failure within the wait, true when it
// succeeded or still runs), and how long that wait is (2 s).
void gvSetReportOpener(std::function<bool(const QString &path)> opener);
void gvSetOpenerWait(std::chrono::milliseconds wait);

} // namespace storemeter
