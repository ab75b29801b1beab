// What the support wizard collects and how it is packed: the files of the
// user's choice and a gzip-compressed tar archive of them.

#include "outside/helpwright/helpwright.h"

#include "outside/wordhall/wordhall.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zlib.h>

#include <cstring>

namespace helpwright {

namespace {

// Turns the user's choices into the bytes of a compressed archive. collect gathers the files in
// memory and notes what it had to leave out; packTarGz then lays out a header, the content and
// padding for each in 512-byte blocks and passes the whole to gzip. Failures travel as an empty
// result plus a reason in the caller's string, so those pointers must not be null.
constexpr int kBlock = 512;

// Fills from the last digit backwards with leading zeros: 0644 at width 8 gives "0000644" and a
// NUL. The value must fit in width - 1 octal digits.
void putOctal(char *field, int width, quint64 value)
{
    // width - 1 octal digits and a terminating NUL.
    for (int i = width - 2; i >= 0; --i) {
        field[i] = char('0' + (value & 7));
        value >>= 3;
    }
    field[width - 1] = '\0';
}

// At most 99 characters leave a NUL in the header's 100-byte name field. With ASCII only and no
// slash, toLatin1 loses nothing and an entry cannot carry a folder.
bool plainName(const QString &name)
{
    if (name.isEmpty() || name.size() > 99 || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '-' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

QByteArray header(const QByteArray &name, quint64 size, qint64 mtime)
{
    QByteArray h(kBlock, '\0');
    char *p = h.data();
    std::memcpy(p, name.constData(), size_t(name.size()));
    putOctal(p + 100, 8, 0644);
    putOctal(p + 108, 8, 0);
    putOctal(p + 116, 8, 0);
    putOctal(p + 124, 12, size);
    putOctal(p + 136, 12, quint64(mtime < 0 ? 0 : mtime));
    // The checksum is defined over the header with its own field read as spaces, so this must come
    // before the sum and after the other fields are set. The largest possible sum, 512 * 255 =
    // 130560, is octal 377000 and fits the six digits.
    std::memset(p + 148, ' ', 8);
    p[156] = '0';
    std::memcpy(p + 257, "ustar", 6);
    std::memcpy(p + 263, "00", 2);
    unsigned sum = 0;
    for (int i = 0; i < kBlock; ++i)
        sum += static_cast<unsigned char>(p[i]);
    putOctal(p + 148, 7, sum);
    p[155] = ' ';
    return h;
}

QByteArray gzip(const QByteArray &data, QString *error)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    // Adding 16 to the window bits makes zlib write a gzip wrapper instead of its own.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        *error = text(15, "The compressor could not start.");
        return {};
    }
    // deflateBound gives room for the worst case, so a single deflate call with Z_FINISH can end
    // the stream; the surplus is cut off below.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    const qsizetype written = qsizetype(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) {
        *error = text(16, "The archive could not be compressed.");
        return {};
    }
    out.truncate(written);
    return out;
}

} // namespace

QString text(std::uint32_t id, const char *english)
{
    return TSS_internal(id, QStringLiteral("TS"), QStringLiteral("Helpwright"), QString::fromUtf8(english));
}

QString checkedTarget(const QString &target, QString *reason)
{
    QString path = target.trimmed();
    if (path.isEmpty()) {
        *reason = text(17, "Choose the file the support information is saved to.");
        return {};
    }
    // The ending is compared without regard to case: "a.TAR.GZ" stays, "a.zip" becomes
    // "a.zip.tar.gz". The folder test further down needs the completed path.
    if (!path.endsWith(QLatin1String(".tar.gz"), Qt::CaseInsensitive))
        path += QStringLiteral(".tar.gz");
    const QFileInfo info(path);
    if (!info.absoluteDir().exists()) {
        *reason = text(18, "The folder %1 does not exist.").arg(QDir::toNativeSeparators(info.absolutePath()));
        return {};
    }
    if (info.isDir()) {
        *reason = QStringLiteral("%1 is a folder.").arg(QDir::toNativeSeparators(path));
        return {};
    }
    return info.absoluteFilePath();
}

QString describe(const VaultFacts &f)
{
    // This local hides the function text() here, so the labels are fixed English.
    QString text;
    const auto line = [&](const char *label, const QString &value) {
        text += QLatin1String(label) + QStringLiteral(": ") + value + QLatin1Char('\n');
    };
    line("File vault", f.vaultName);
    line("File vault id", f.vaultId);
    line("Archive server", f.archiveServer + QLatin1Char(':') + QString::number(f.archivePort));
    line("Archive version", f.archiveVersion);
    line("Database name", f.databaseName);
    line("Database server", f.databaseServer);
    line("Local folder", f.localFolder);
    line("Logged in as", f.userName + QStringLiteral(" (") + QString::number(f.userId) + QLatin1Char(')'));
    return text;
}

QList<Entry> collect(const Choice &choice, const VaultFacts *vault, LogSource *log, const QString &localLogPath,
                     QStringList *notes)
{
    QList<Entry> entries;
    if (choice.localLog) {
        QFile file(localLogPath);
        if (!localLogPath.isEmpty() && file.open(QIODevice::ReadOnly))
            entries.append({QString::fromLatin1(kLocalLogName), file.readAll()});
        else
            notes->append(text(19, "The local log %1 could not be read.").arg(QDir::toNativeSeparators(localLogPath)));
    }
    if (choice.serverLog && log) {
        // The copy goes through a private temporary folder.
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("copy.vlg"));
        QFile copy(path);
        // The order counts: writeCopy has to produce the file before it can be opened. The content
        // is read into memory before the folder and the copy are removed at the end of this block.
        if (temp.isValid() && log->writeCopy(path) && copy.open(QIODevice::ReadOnly))
            entries.append({QString::fromLatin1(kServerLogName), copy.readAll()});
        else
            notes->append(text(20, "The log %1 could not be copied.").arg(log->name()));
    }
    if (choice.vaultFacts && vault)
        entries.append({QString::fromLatin1(kVaultFactsName), describe(*vault).toUtf8()});
    return entries;
}

QByteArray packTarGz(const QList<Entry> &entries, qint64 mtime, QString *error)
{
    QByteArray tar;
    for (const Entry &e : entries) {
        if (!plainName(e.name)) {
            *error = QStringLiteral("\"%1\" is no plain file name.").arg(e.name);
            return {};
        }
        tar += header(e.name.toLatin1(), quint64(e.bytes.size()), mtime);
        tar += e.bytes;
        // Content is filled up to whole blocks: 1300 bytes leave a rest of 276, so 236 zeros
        // follow. An exact multiple gets none.
        if (const qsizetype rest = e.bytes.size() % kBlock)
            tar += QByteArray(kBlock - rest, '\0');
    }
    // Two zero blocks end a tar archive. With no entries they are all there is, and the compressed
    // result is still not empty, so it does not count as a failure.
    tar += QByteArray(2 * kBlock, '\0');
    return gzip(tar, error);
}

} // namespace helpwright
