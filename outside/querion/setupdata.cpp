/*
 * Produces the files a vault installation starts from: an SQL script that creates the schema, and
 * semicolon-separated files with the default rows. The rows are not listed here but read back from
 * a throwaway SQLite database in which the schema has just been installed, so they follow whatever
 * installVaultSchema creates. Notification texts are the exception: they come from a constant
 * table and are written once per language. Work stops at the first failure, and files already
 * written stay in place.
 */
#include "outside/querion/setupdata.h"

#include "outside/querion/db.h"
#include "outside/querion/schema.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

namespace querion {
namespace {

// Each entry gives the output file's base name, the database table and whether one file per
// language is written. Entries with the last field true take their text from kNotificationTexts,
// not from the database.
const DefaultDataTable kTables[] = {
    {"Counters", "counters", false},
    {"SchemaVersion", "schema_version", false},
    {"SystemInfo", "sysinfo", false},
    {"Users", "users", false},
    {"Projects", "folders", false},
    {"UpdateHistory", "update_history", false},
    {"NotificationMsgTemplate", "notification_templates", true},
};

// The notification texts of a new vault: kind, subject, body (a body may
// hold single line breaks).
const char *const kNotificationTexts[][3] = {
    {"1", "State changed", "The state of %file% changed to %state%.\r\nComment: %comment%"},
    {"2", "File checked in", "%user% checked in %file%."},
    {"3", "File added", "%user% added %file% to %folder%."},
};

// NULL and empty text both become an empty field. Doubles are written with 17 significant digits,
// enough to read back the identical value.
QString valueText(const QVariant &v)
{
    if (v.isNull() || !v.isValid())
        return QString();
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', 17);
    return v.toString();
}

// QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed write
// leaves an existing file intact.
HRESULT writeUtf16(const QString &path, const QString &text, QString *error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(hs::toUtf16Le(text)) < 0 || !f.commit()) {
        if (error)
            *error = QStringLiteral("Cannot write \"%1\".").arg(path);
        return E_FAIL;
    }
    return S_OK;
}

} // namespace

QList<DefaultDataTable> defaultDataTables() { return QList<DefaultDataTable>(std::begin(kTables), std::end(kTables)); }

// Matches the database table name, not the file name, and is case-sensitive: "folders" is found,
// "Projects" is not.
bool isDefaultDataTable(const QString &table)
{
    for (const DefaultDataTable &t : kTables)
        if (table == QLatin1String(t.table))
            return true;
    return false;
}

QString setupScript()
{
    // GO on its own line ends a batch in SQL Server's script tools. Statements A and B become A,
    // GO, B, GO; the appended part closes the last batch, which join() alone would leave open.
    return vaultSchemaStatements().join(QStringLiteral("\r\nGO\r\n")) + QStringLiteral("\r\nGO\r\n");
}

HRESULT writeVaultSetupData(const QString &scriptPath, const QString &dataFolder, const QStringList &languages,
                            QString *error)
{
    // mkpath also succeeds when the folder already exists, so a repeated run passes here.
    if (!QDir().mkpath(QFileInfo(scriptPath).absolutePath()) || !QDir().mkpath(dataFolder)) {
        if (error)
            *error = QStringLiteral("Cannot create the installation folders.");
        return E_FAIL;
    }
    {
        QSaveFile f(scriptPath);
        // The script is encoded in code page 1252, whereas the data files are UTF-16.
        if (!f.open(QIODevice::WriteOnly) || f.write(hs::toCp1252(setupScript())) < 0 || !f.commit()) {
            if (error)
                *error = QStringLiteral("Cannot write \"%1\".").arg(scriptPath);
            return E_FAIL;
        }
    }

    // The default rows are those a fresh installation of the schema holds.
    QTemporaryDir temp;
    if (!temp.isValid())
        return E_FAIL;
    Location loc;
    loc.engine = Engine::Sqlite;
    loc.dataFolder = temp.path();
    // Declared after temp so that it is destroyed first: the database is released before the
    // temporary folder holding its file is removed.
    std::unique_ptr<Db> db;
    HRESULT hr = openDatabase(loc, QStringLiteral("SetupDefaults"), true, db, error);
    if (FAILED(hr))
        return hr;
    if (hr = installVaultSchema(*db); FAILED(hr)) {
        if (error)
            *error = db->lastError();
        return hr;
    }
    for (const DefaultDataTable &t : kTables) {
        if (t.perLanguage) {
            QString text;
            // A record looks like "2;2;File checked in;..." and ends with an empty line, because a
            // body may itself contain a single line break. The three texts go into one arg() call,
            // which fills them in a single pass, so percent signs inside a text are not taken for
            // placeholders.
            for (int i = 0; i < int(std::size(kNotificationTexts)); ++i)
                text += QStringLiteral("%1;%2;%3;%4\r\n\r\n")
                            .arg(i + 1)
                            .arg(QLatin1String(kNotificationTexts[i][0]), QLatin1String(kNotificationTexts[i][1]),
                                 QLatin1String(kNotificationTexts[i][2]));
            for (const QString &language : languages)
                if (hr = writeUtf16(dataFolder + QLatin1Char('/') + QLatin1String(t.file) + QLatin1Char('_') + language
                                        + QStringLiteral(".csv"),
                                    text, error);
                    FAILED(hr))
                    return hr;
            continue;
        }
        Rows rows;
        // A table name cannot be bound as a parameter, so it is joined in from kTables. Fields
        // follow the table's own column order, which makes that order part of the file format.
        const QByteArray sql = QByteArray("SELECT * FROM ") + t.table;
        if (hr = db->exec(sql.constData(), {}, &rows); FAILED(hr))
            return hr;
        QString text;
        for (const Row &row : rows) {
            QStringList values;
            for (const QVariant &v : row) {
                const QString s = valueText(v);
                // The format has no quoting, so a separator inside a value would shift the fields:
                // 1 and "a;b" would read as three. Such a value stops the export instead.
                if (s.contains(QLatin1Char(';')) || s.contains(QLatin1Char('\n'))) {
                    if (error)
                        *error = QStringLiteral("A default value of %1 holds a separator.").arg(QLatin1String(t.table));
                    return E_UNEXPECTED;
                }
                values.append(s);
            }
            text += values.join(QLatin1Char(';')) + QStringLiteral("\r\n");
        }
        // A table without rows still gets its file, with empty text.
        if (hr =
                writeUtf16(dataFolder + QLatin1Char('/') + QLatin1String(t.file) + QStringLiteral(".csv"), text, error);
            FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace querion
