#pragma once
// The Save As command of the log views: the save dialog's filter and default
// name, and the three formats (a native copy through the source, CSV through
// the shared CSV writer, JSON through the shared JSON writer). Exports take
// every record of the source in file order, whatever the list shows.

#include <QString>
#include <QStringList>

#include <functional>

class LogFileSrc;
class QWidget;

namespace journex {

// What a view exports: the fixed header names (also the JSON keys) and the
// cell text of a record's column.
struct ExportSpec
{
    QStringList names;
    std::function<QString(const void *record, int column)> cell;
    QString jsonFunction; // function text of the conversion-failure log entry
};

// "Log_YYYY-MM-DD_hhmmss" of the local time now.
QString defaultExportName();
// The save dialog's filter from the source's formats.
QString exportFilter(LogFileSrc &source);

// The CSV export; false after a failure (shown to the user).
bool exportCsv(LogFileSrc &source, const ExportSpec &spec, const QString &path, QWidget *owner, int encoding = -1);
// The JSON document of the source with the given export time and machine name.
QString jsonDocument(LogFileSrc &source, const ExportSpec &spec, const QString &exportTime, const QString &machineName);
// The JSON export with the local time now and this machine's host name.
bool exportJson(LogFileSrc &source, const ExportSpec &spec, const QString &path, QWidget *owner);

// Asks for a file and writes it in the format its extension selects.
void saveLogAs(LogFileSrc &source, const ExportSpec &spec, QWidget *owner);

} // namespace journex
