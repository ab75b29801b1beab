#pragma once
// Writes a table as delimited text that a spreadsheet program opens directly:
// one row per line (a row ends with a single carriage return), fields
// separated by the user's list separator, in UTF-8 or, when the workstation
// asks for it, in UTF-16LE with a byte-order mark. Every failure throws
// CsvFileWriter::Exception; a writer destroyed before mvClose deletes its
// file, so an export that did not finish leaves nothing behind.

#include <QByteArray>
#include <QString>

#include <cstdint>

class CsvFileWriter
{
public:
    struct Exception
    {
        enum Operation : std::int32_t { opOpen = 0, opWrite = 1, opClose = 2 };
        std::int32_t error = 0; // errno at the failure
        std::int32_t operation = opOpen;
        QString fileName;
    };

    CsvFileWriter() = default;
    virtual ~CsvFileWriter();
    CsvFileWriter(const CsvFileWriter &) = delete;
    CsvFileWriter &operator=(const CsvFileWriter &) = delete;

    // Creates (or replaces) the file, held exclusively while open. `encoding`
    // -1: the workstation's choice (read once per process), 0: UTF-8, any
    // other value: UTF-16LE.
    void mvOpen(const QString &fileName, int encoding = -1);
    // Appends one field to the current row.
    void mvWriteField(const QString &text);
    // Ends the current row.
    void mvEndRow();
    // Closes the file, which then stays.
    void mvClose();

    // The user's list separator and the character that replaces it inside a
    // field.
    static void mvGetListSeparator(QChar &separator, QChar &replacement);
    // The process-wide encoding choice (-1 until read); tests reset it.
    static void setEncodingSetting(int value);

    QChar separator() const { return m_separator; }
    QChar replacement() const { return m_replacement; }

    // The Swedish spreadsheet description of the ".CSV" class that selects
    // tab as separator.
    static const QString &swedishCsvDescription();

private:
    void write(const QString &text);
    void flush();
    [[noreturn]] void fail(int operation, int error);

    QChar m_separator = QLatin1Char(';');
    QChar m_replacement = QLatin1Char(':');
    int m_fd = -1;
    bool m_utf16 = false;
    QString m_fileName;
    bool m_rowStarted = false;
    QByteArray m_buffer;
};
