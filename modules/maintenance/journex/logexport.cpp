/*
 * Log records leave the viewer through one walk: miGetFirstOfLast gives a position, and
 * mpoGetNextRecord returns a record and moves the position on until it is null. saveLogAs asks for
 * a path and picks the writer by its extension. The CSV and JSON writers take their column names
 * and cell texts from the same ExportSpec, while a native copy is left to the source.
 */
#include "modules/maintenance/journex/logexport.h"

#include "modules/maintenance/journex/jxcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "shared/adminbase/logfilesrc.h"
#include "shared/infra/csvfilewriter.h"
#include "shared/infra/errlog.h"
#include "shared/infra/jsonwriter.h"

#include "platform/text.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QSysInfo>

#include <exception>

namespace journex {

namespace {

// Keeps at most 3999 UTF-16 units, one fewer than kTextBufferSize: a text of 4000 loses its last
// unit, one of 3999 stays whole.
QString cellOf(const ExportSpec &spec, const void *record, int column)
{
    QString text = spec.cell(record, column);
    if (text.size() > kTextBufferSize - 1)
        text.truncate(kTextBufferSize - 1);
    return text;
}

} // namespace

QString defaultExportName()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return hs::format(QStringLiteral("Log_%04d-%02d-%02d_%02d%02d%02d"), d.year(), d.month(), d.day(), t.hour(),
                      t.minute(), t.second());
}

QString exportFilter(LogFileSrc &source)
{
    QString filter;
    if (source.mbCanView(LogFileSrc::fmtNative))
        filter += QLatin1String("Log file (*.vlg)|*.vlg|");
    if (source.mbCanView(LogFileSrc::fmtText))
        filter += QLatin1String("Text Files (*.txt)|*.txt|");
    if (source.mbCanView(LogFileSrc::fmtCsv))
        filter += QLatin1String("Comma-separated Files (*.csv)|*.csv|");
    if (source.mbCanView(LogFileSrc::fmtJson))
        filter += QLatin1String("JSON file (*.json)|*.json|");
    // Each entry is a label and a pattern, both ended by a bar, and the extra bar here ends the
    // whole list, so this entry must stay last.
    filter += QLatin1String("All Files (*.*)|*.*||");
    return filter;
}

bool exportCsv(LogFileSrc &source, const ExportSpec &spec, const QString &path, QWidget *owner, int encoding)
{
    try {
        CsvFileWriter writer;
        writer.mvOpen(path, encoding);
        for (const QString &name : spec.names)
            writer.mvWriteField(name);
        writer.mvEndRow();
        // An empty log starts with a null position, so the file then holds just the header row.
        LogFileSrc::Position pos = source.miGetFirstOfLast();
        while (pos) {
            const void *record = source.mpoGetNextRecord(pos);
            if (!record)
                break;
            for (int c = 0; c < spec.names.size(); ++c)
                writer.mvWriteField(cellOf(spec, record, c));
            writer.mvEndRow();
        }
        // Closing inside the try lets a failure to close reach the handler below, and true is
        // returned only once the file is closed.
        writer.mvClose();
        return true;
    } catch (const CsvFileWriter::Exception &e) {
        static const char *const kOps[] = {"opening", "writing to", "closing"};
        // An operation outside 0 to 2 would index past kOps, so it is worded as writing.
        const int op = e.operation >= 0 && e.operation <= 2 ? e.operation : 1;
        alertpane::prompter().messageBox(
            hs::format(QStringLiteral("Error occured while %s file %s"), QString::fromLatin1(kOps[op]), path),
            MB_OK | MB_ICONERROR, QString(), owner);
    } catch (const std::exception &) {
        // Any other failure ends the export silently.
    }
    return false;
}

QString jsonDocument(LogFileSrc &source, const ExportSpec &spec, const QString &exportTime, const QString &machineName)
{
    CJsonStringUtils json;
    json.mvBeginObject();
    json.mvAddJsonStringProperty(QStringLiteral("LogType"), source.moGetKind(), false);
    json.mvAddJsonStringProperty(QStringLiteral("ExportTime"), exportTime, false);
    json.mvAddJsonStringProperty(QStringLiteral("MachineName"), machineName, false);
    json.mvBeginArray(QStringLiteral("LogEntries"));
    LogFileSrc::Position pos = source.miGetFirstOfLast();
    while (pos) {
        const void *record = source.mpoGetNextRecord(pos);
        if (!record)
            break;
        json.mvBeginObject();
        for (int c = 0; c < spec.names.size(); ++c)
            json.mvAddJsonStringProperty(spec.names.at(c), cellOf(spec, record, c), c + 1 == spec.names.size());
        // The source has already moved `pos` on, so null here means that this record was the last.
        // The flag marks the last element, just as the last column is marked above: with 3
        // columns, c = 2 gives true.
        json.mvEndObject(pos == nullptr);
    }
    json.mvEndArray(true);
    json.mvCloseObject();
    json.mvAddCrLf();
    return json.text();
}

bool exportJson(LogFileSrc &source, const ExportSpec &spec, const QString &path, QWidget *owner)
{
    alertpane::Prompter &prompter = alertpane::prompter();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        prompter.messageBox(hs::format(QStringLiteral("Error in opening file %s"), path), MB_OK, QString(), owner);
        return false;
    }
    const QString text =
        jsonDocument(source, spec, QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                     QSysInfo::machineHostName());
    QStringEncoder encoder(QStringEncoder::Utf8);
    // The encoder does its work while its result is converted to QByteArray, so hasError must be
    // asked after this line. An unpaired surrogate is such an error.
    const QByteArray bytes = encoder(text);
    if (encoder.hasError()) {
        gErrLog().mbAddEntry(QStringLiteral("Error in converting data to UTF-8"), 0, spec.jsonFunction);
        file.close();
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        prompter.messageBox(hs::format(QStringLiteral("Error in writing JSON data to file %s"), path), MB_OK, QString(),
                            owner);
        return false;
    }
    // QFile buffers its output, so a write can be accepted in full and still fail here; close
    // returns no result that could tell.
    if (!file.flush()) {
        prompter.messageBox(hs::format(QStringLiteral("Error in closing file %s"), path), MB_OK, QString(), owner);
        return false;
    }
    file.close();
    return true;
}

void saveLogAs(LogFileSrc &source, const ExportSpec &spec, QWidget *owner)
{
    QString path = alertpane::prompter().getSaveFileName(owner, QString(), defaultExportName(), exportFilter(source));
    if (path.isEmpty())
        return;
    // The dialog's default extension.
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1String(".txt");
    // The suffix is what follows the last dot. The proposed name has no dot, so if kept it gets
    // .txt and goes to the CSV writer, like other extensions besides json and vlg.
    const QString ext = QFileInfo(path).suffix();
    if (ext.compare(QLatin1String("json"), Qt::CaseInsensitive) == 0) {
        exportJson(source, spec, path, owner);
    } else if (ext.compare(QLatin1String("vlg"), Qt::CaseInsensitive) == 0) {
        if (source.mbCanView(LogFileSrc::fmtNative))
            source.mbSaveCopy(path);
    } else {
        exportCsv(source, spec, path, owner);
    }
}

} // namespace journex
