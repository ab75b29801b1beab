/*
 * Gathers delimited text in m_buffer and sends it to a locked file in blocks. mvOpen has to come
 * first, because it fixes the separator, the encoding and the descriptor that later calls rely on.
 * Fields and row ends pass through write, which encodes them, and then through flush, which hands
 * the bytes to the system. m_fd tells whether a file is open; mvClose resets it, which is how the
 * destructor knows that the file is to stay.
 */
#include "shared/infra/csvfilewriter.h"

#include "shared/infra/settings.h"

#include "platform/registry.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// -1 until the first open that asks for the workstation's choice reads it.
int gEncodingSetting = -1;

constexpr qsizetype kFlushSize = 64 * 1024;

// A missing key, a missing value or one that is not four bytes long gives 0, which mvOpen takes as
// UTF-8. The value may be stored in either byte order, so the type decides how it is read.
int readEncodingSetting()
{
    Registry key;
    if (!key.mbOpen(HKEY_CURRENT_USER, QString::fromUtf16(hs::kProductRootKey), KEY_READ, false))
        return 0;
    QByteArray data;
    DWORD type = 0;
    if (!key.mbGetBinary(QStringLiteral("UseUTF16ForCSVExport"), data, &type) || data.size() != 4)
        return 0;
    if (type == REG_DWORD)
        return qFromLittleEndian<qint32>(data.constData()) != 0 ? 1 : 0;
    if (type == REG_DWORD_BIG_ENDIAN)
        return qFromBigEndian<qint32>(data.constData()) != 0 ? 1 : 0;
    return 0;
}

} // namespace

const QString &CsvFileWriter::swedishCsvDescription()
{
    static const QString text = QStringLiteral("Microsoft Office Excel-fil med kommaavgr\u00e4nsade v\u00e4rden");
    return text;
}

CsvFileWriter::~CsvFileWriter()
{
    // Text still in m_buffer is dropped here, since the file is removed anyway.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
        QFile::remove(m_fileName);
    }
}

void CsvFileWriter::setEncodingSetting(int value) { gEncodingSetting = value; }

void CsvFileWriter::mvGetListSeparator(QChar &separator, QChar &replacement)
{
    Registry intl;
    QString list;
    if (intl.mbOpen(HKEY_CURRENT_USER, QStringLiteral("Control Panel\\International"), KEY_READ, false)
        && intl.mbGetString(QStringLiteral("sList"), list) && !list.isEmpty()) {
        // Just the first character of the setting counts. The replacement has to differ from the
        // separator, so a colon as separator is replaced by a semicolon.
        separator = list.at(0);
        replacement = separator == QLatin1Char(':') ? QLatin1Char(';') : QLatin1Char(':');
        return;
    }
    // Without a list separator setting these defaults hold, unless the class registered for .CSV
    // carries the Swedish description, which selects tab and space.
    separator = QLatin1Char(';');
    replacement = QLatin1Char(':');
    Registry csv;
    if (!csv.mbOpen(HKEY_CLASSES_ROOT, QStringLiteral(".CSV"), KEY_READ, false))
        return;
    QString className;
    if (!csv.mbGetString(QString(), className) || className.isEmpty())
        return;
    Registry cls;
    QString description;
    if (cls.mbOpen(HKEY_CLASSES_ROOT, className, KEY_READ, false) && cls.mbGetString(QString(), description)
        && description == swedishCsvDescription()) {
        separator = QLatin1Char('\t');
        replacement = QLatin1Char(' ');
    }
}

void CsvFileWriter::fail(int operation, int error) { throw Exception {error, operation, m_fileName}; }

void CsvFileWriter::mvOpen(const QString &fileName, int encoding)
{
    mvGetListSeparator(m_separator, m_replacement);
    m_rowStarted = false;
    m_fileName = fileName;
    if (encoding == -1) {
        if (gEncodingSetting == -1) {
            gEncodingSetting = 0;
            gEncodingSetting = readEncodingSetting();
        }
        encoding = gEncodingSetting;
    }
    m_utf16 = encoding != 0;
    m_buffer.clear();

    const int fd = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(Exception::opOpen, errno);
    // Held exclusively while open: no other cooperating reader or writer.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Closing may change errno, so the lock's error is saved first.
        const int error = errno;
        ::close(fd);
        fail(Exception::opOpen, error);
    }
    // Set once the lock is held, so after a failed open the destructor does not remove the file.
    m_fd = fd;
    if (m_utf16)
        m_buffer.append("\xFF\xFE", 2);
}

void CsvFileWriter::write(const QString &text)
{
    if (m_fd < 0)
        fail(Exception::opWrite, EBADF);
    if (m_utf16) {
        const qsizetype at = m_buffer.size();
        // Each UTF-16 unit takes two bytes, low byte first: "ab" adds 61 00 62 00.
        m_buffer.resize(at + text.size() * 2);
        qToLittleEndian<quint16>(text.utf16(), text.size(), m_buffer.data() + at);
    } else {
        m_buffer += text.toUtf8();
    }
    if (m_buffer.size() >= kFlushSize)
        flush();
}

void CsvFileWriter::flush()
{
    const char *p = m_buffer.constData();
    qsizetype left = m_buffer.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            // Part of the buffer may already be in the file, so it is dropped before the throw; a
            // later flush would otherwise send those bytes twice.
            m_buffer.clear();
            fail(Exception::opWrite, error);
        }
        p += n;
        left -= n;
    }
    m_buffer.clear();
}

void CsvFileWriter::mvWriteField(const QString &text)
{
    QString field = text;
    // With a comma as separator, "a,b" keeps its comma and is put in quotes, with inner quotes
    // doubled. With a semicolon, "a;b" becomes "a:b" instead.
    if (m_separator == QLatin1Char(',') && field.contains(QLatin1Char(','))) {
        field.replace(QLatin1Char('"'), QLatin1String("\"\""));
        field = QLatin1Char('"') + field + QLatin1Char('"');
    } else {
        field.replace(m_separator, m_replacement);
    }
    // A carriage return ends a row, so line breaks inside a field are taken out; the texts around
    // them are joined without a space.
    field.remove(QLatin1String("\r\n"));
    field.remove(QLatin1Char('\n'));
    field.remove(QLatin1Char('\r'));
    // The separator is added after the replacement above, which would otherwise change it too.
    if (m_rowStarted)
        field.prepend(m_separator);
    else
        m_rowStarted = true;
    write(field);
}

void CsvFileWriter::mvEndRow()
{
    m_rowStarted = false;
    write(QStringLiteral("\r"));
}

void CsvFileWriter::mvClose()
{
    if (m_fd < 0)
        return;
    int error = 0;
    // The exception is held back so that the descriptor is still closed; its errno is then thrown
    // again as a close failure.
    try {
        flush();
    } catch (const Exception &e) {
        error = e.error;
    }
    const int fd = m_fd;
    m_fd = -1; // forgotten in both outcomes: the file stays
    // An error from the flush came first and is kept over one from closing.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0)
        fail(Exception::opClose, error);
}
