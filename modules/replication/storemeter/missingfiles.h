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

// Opens a finished report with the desktop's program; a temporary one is
// deleted once that program had time to read it. False (with a message
// box when asked) when nothing could open it; a temporary file is then
// deleted at once.
bool gbOpenReportFile(QWidget *owner, const QString &path, unsigned flags, const QList<int> *textColumns = nullptr);

// Seams: how the desktop opens a file (default: xdg-open, detached; true
// when it started), and how long a temporary file stays after it was
// handed over.
void gvSetReportOpener(std::function<bool(const QString &path)> opener);
void gvSetTempFileLifetime(std::chrono::milliseconds lifetime);

} // namespace storemeter
