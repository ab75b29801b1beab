#pragma once
// Files on disk for the file operations of the connection: a stream that
// reads a file piece by piece (to send it), and a file callback that writes
// the files the server streams into a folder. A file is written under a
// temporary name and takes its own name only when it arrived whole, so a
// transfer that ends early leaves no partial file under the target name.

#include "webconnection/velmoraapi.h"

#include <QString>
#include <QStringList>

class QSaveFile;

namespace hs::lathewire {

// A read-only stream over a file; null when the file cannot be opened.
ComPtr<IStream> openFileStream(const QString &path);

class FileDownload final : public ComObject<IFileCmdCallback>
{
public:
    // Files are written into `folder`, which must exist.
    explicit FileDownload(QString folder);
    ~FileDownload() override;
    FileDownload(const FileDownload &) = delete;
    FileDownload &operator=(const FileDownload &) = delete;

    HRESULT Init(ULONG ulCount, std::uint64_t ulTotalSize) override;
    HRESULT StartFile(const Variant &oIDOrPath, std::int64_t lSize, double oDate) override;
    HRESULT WriteData(ULONG count, const std::uint8_t *bytes) override;
    HRESULT EndFile(HRESULT hResult) override;

    // The paths of the files that arrived whole, in order.
    const QStringList &completed() const { return m_completed; }
    std::uint64_t bytesWritten() const { return m_bytes; }

private:
    void drop();

    QString m_folder;
    QSaveFile *m_file = nullptr;
    QString m_target;
    std::int64_t m_expected = 0;
    std::int64_t m_written = 0;
    std::uint64_t m_bytes = 0;
    int m_number = 0;
    QStringList m_completed;
};

} // namespace hs::lathewire
