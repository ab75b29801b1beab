/*
 * Moves file contents between disk and the connection's stream and callback interfaces. For
 * sending, a read-only stream reports size and times through Stat and hands out bytes through
 * Read. For receiving, the calls must come as StartFile, WriteData, EndFile for each file; they
 * share one open save file, and a null m_file means none is in progress. Only the commit in
 * EndFile gives a file its target name.
 */
#include "webconnection/filetransfer.h"

#include "platform/comvalue.h"
#include "platform/hresult.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace hs::lathewire {

namespace {

// 100-nanosecond steps from 1601 to 1970.
constexpr std::uint64_t kFileTimeEpoch = 116444736000000000ull;

std::uint64_t fileTime(const QDateTime &t)
{
    if (!t.isValid())
        return 0;
    // Milliseconds become 100-nanosecond steps: one second after the start of 1970 is 1000 ms, or
    // 10000000 steps, giving 116444736010000000.
    return kFileTimeEpoch + std::uint64_t(t.toMSecsSinceEpoch()) * 10000ull;
}

class FileStream final : public ComObject<IStream>
{
public:
    explicit FileStream(const QString &path) : m_file(path), m_info(path) {}
    bool open() { return m_file.open(QIODevice::ReadOnly); }

    HRESULT Read(void *buffer, ULONG count, ULONG *read) override
    {
        if (!buffer)
            return E_POINTER;
        const qint64 n = m_file.read(static_cast<char *>(buffer), count);
        if (read)
            *read = n > 0 ? ULONG(n) : 0;
        // The end of the file is S_OK with a count of 0, so a reader must look at the count to
        // stop.
        return n < 0 ? STG_E_READFAULT : S_OK;
    }
    HRESULT Write(const void *, ULONG, ULONG *written) override
    {
        if (written)
            *written = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT Stat(STATSTG *stat, DWORD) override
    {
        if (!stat)
            return E_POINTER;
        *stat = STATSTG();
        stat->type = STGTY_STREAM;
        stat->cbSize = std::uint64_t(m_file.size());
        stat->mtime = fileTime(m_info.lastModified());
        stat->ctime = fileTime(m_info.birthTime());
        stat->atime = fileTime(m_info.lastRead());
        return S_OK;
    }

private:
    static constexpr HRESULT STG_E_READFAULT = HRESULT(0x8003001Eu);
    static constexpr HRESULT STG_E_ACCESSDENIED = HRESULT(0x80030005u);
    QFile m_file;
    QFileInfo m_info;
};

} // namespace

ComPtr<IStream> openFileStream(const QString &path)
{
    auto *stream = new FileStream(path);
    ComPtr<IStream> holder(stream);
    if (!stream->open())
        return ComPtr<IStream>();
    return holder;
}

FileDownload::FileDownload(QString folder) : m_folder(std::move(folder)) {}

FileDownload::~FileDownload() { drop(); }

void FileDownload::drop()
{
    // Clearing the pointer makes a repeated drop harmless and lets a later WriteData fail with
    // E_UNEXPECTED.
    if (m_file) {
        m_file->cancelWriting();
        delete m_file;
        m_file = nullptr;
    }
}

HRESULT FileDownload::Init(ULONG, std::uint64_t) { return S_OK; }

HRESULT FileDownload::StartFile(const Variant &oIDOrPath, std::int64_t lSize, double)
{
    drop();
    ++m_number;
    // Only the last part of a name the server sends is used: the server
    // chooses no place outside the folder.
    BStr text;
    QString name;
    if (oIDOrPath.toBStr(&text))
        name = QFileInfo(text.toString().replace(QLatin1Char('\\'), QLatin1Char('/'))).fileName();
    // A path ending in a separator leaves no name; if it is the third file started, it becomes
    // file-3.
    if (name.isEmpty() || name == QLatin1String("..") || name == QLatin1String("."))
        name = QStringLiteral("file-%1").arg(m_number);
    m_target = QDir(m_folder).filePath(name);
    // A negative size turns off the length check in EndFile.
    m_expected = lSize;
    m_written = 0;
    m_file = new QSaveFile(m_target);
    if (!m_file->open(QIODevice::WriteOnly)) {
        drop();
        return E_ACCESSDENIED;
    }
    return S_OK;
}

HRESULT FileDownload::WriteData(ULONG count, const std::uint8_t *bytes)
{
    if (!m_file)
        return E_UNEXPECTED;
    if (count && m_file->write(reinterpret_cast<const char *>(bytes), qint64(count)) != qint64(count)) {
        drop();
        return HRESULT_FROM_WIN32(112); // the disk is full or the write failed
    }
    m_written += count;
    m_bytes += count;
    return S_OK;
}

HRESULT FileDownload::EndFile(HRESULT hResult)
{
    // After a failed start or write nothing is open: a reported failure is then accepted, a
    // reported success is not.
    if (!m_file)
        return FAILED(hResult) ? S_OK : E_UNEXPECTED;
    // A file that failed on the server or came short is dropped.
    if (FAILED(hResult) || (m_expected >= 0 && m_written != m_expected)) {
        // With 100 bytes expected and 60 written the file is dropped here. S_OK lets the remaining
        // files go on, since a failing callback cancels the request; the file is just missing from
        // completed().
        drop();
        return S_OK;
    }
    const bool ok = m_file->commit();
    delete m_file;
    m_file = nullptr;
    if (!ok)
        return E_FAIL;
    m_completed << m_target;
    return S_OK;
}

} // namespace hs::lathewire
