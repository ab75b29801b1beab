#pragma once
// A file that lives wholly in memory, for archives of snapshots, clipboard
// data and export-file payloads. It is a random-access QIODevice, so the
// archive reader and writer (and any Qt stream) can use it in place of a disk
// file. Close does not discard the data: it stays readable after Close.

#include <QIODevice>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>

namespace hs {

// A failed operation of a file object: the cause and the file's path.
class FileException : public std::exception
{
public:
    enum Cause { Generic = 1, InvalidFile = 6, BadSeek = 9, DiskFull = 13, EndOfFile = 14 };
    FileException(Cause cause, const QString &path) : m_cause(cause), m_path(path) {}
    Cause cause() const { return m_cause; }
    QString path() const { return m_path; }
    const char *what() const noexcept override;

private:
    Cause m_cause;
    QString m_path;
};

} // namespace hs

class HexStringFile : public QIODevice
{
public:
    // The largest length the file can hold (its length is a signed 32-bit value).
    static constexpr qint64 kMaxLength = 0x7FFFFFFF;
    // Extra room given whenever a write grows the buffer.
    static constexpr qint64 kGrowBy = 1024;

    // A new, empty file, open for reading and writing.
    HexStringFile();
    ~HexStringFile() override;

    void SetFilePath(const QString &path);
    QString GetFilePath() const { return m_path; }
    // Stores path and flags; nothing is cleared. Always true.
    bool Open(const QString &path, std::uint32_t flags);
    std::uint32_t openFlags() const { return m_flags; }

    // An independent copy (path, flags, length, position, capacity and data).
    std::unique_ptr<HexStringFile> Duplicate() const;

    // Moves the position: origin 0 = start, 1 = current, 2 = end. The new
    // position must lie within 0 .. length (the end itself included, also in
    // an empty file); otherwise FileException(BadSeek) and the position stays.
    qint64 Seek(qint64 offset, int origin);
    // Sets the length; the buffer grows to exactly n bytes when needed and
    // never shrinks. FileException(DiskFull) when it cannot grow.
    void SetLength(qint64 n);
    qint64 GetLength() const { return m_length; }
    qint64 GetPosition() const { return m_position; }
    qint64 capacity() const { return m_capacity; }

    // Copies up to count bytes from the position; 0 at or beyond the end.
    qint64 Read(void *destination, qint64 count);
    // Writes count bytes at the position, growing the buffer by count plus
    // 1,024 bytes when it is too small; the length becomes the larger of the
    // length and the new position, also for 0 bytes. FileException(DiskFull)
    // when it cannot grow.
    void Write(const void *source, qint64 count);

    void Abort() {}
    void Flush() {}
    void Close() {}

    // The valid bytes as a byte array (a copy).
    QByteArray data() const;

    // QIODevice: random access over the same bytes and position. Errors are
    // reported by return values here, never by exceptions.
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_length; }
    bool seek(qint64 pos) override;
    bool atEnd() const override { return m_position >= m_length; }
    void close() override {}

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    bool grow(qint64 newCapacity);
    bool writeBytes(const char *source, qint64 count);

    QString m_path;
    std::uint32_t m_flags = 0;
    std::unique_ptr<char[]> m_buffer;
    qint64 m_length = 0;
    qint64 m_position = 0;
    qint64 m_capacity = 0;
};
