#include "admin/exportfile/vxpformat.h"

#include "admin/exportfile/objectfileimp.h"
#include "outside/wordhall/wordhall.h"
#include "platform/text.h"
#include "platform/tick.h"
#include "shared/infra/archive.h"
#include "shared/infra/memfile.h"
#include "shared/infra/settings.h"

#include <QBuffer>
#include <QFileDevice>
#include <QIODevice>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace VxpFormat {

namespace {

struct TranslateCache
{
    QMutex mutex;
    std::uint32_t cacheMs = kTranslateSettingCacheMs;
    bool known = false;
    bool on = true;
    std::uint32_t readAt = 0;
    int override = -1;
};

TranslateCache &cache()
{
    static TranslateCache c;
    return c;
}

bool readTranslateSetting()
{
    Registry key;
    DWORD value = 1;
    if (key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_READ, false)
        && key.mbGetDword(QStringLiteral("TranslateVxp"), value))
        return value != 0;
    return true;
}

} // namespace

void setTranslateSettingCacheMs(std::uint32_t ms)
{
    TranslateCache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.cacheMs = ms;
    c.known = false;
}

void setTranslationOverride(int state)
{
    TranslateCache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.override = state;
}

bool translationOn()
{
    TranslateCache &c = cache();
    QMutexLocker lock(&c.mutex);
    if (c.override >= 0)
        return c.override != 0;
    const std::uint32_t now = hs::getTickCount();
    if (!c.known || hs::tickElapsed(c.readAt, now) >= c.cacheMs) {
        c.on = readTranslateSetting();
        c.readAt = now;
        c.known = true;
    }
    return c.on;
}

QString translateName(const QString &name)
{
    // "§(" id "," key "," section ")" English default
    if (name.size() < 2 || name[0] != QChar(0x00A7) || name[1] != QLatin1Char('('))
        return name;
    qsizetype i = 2;
    std::uint64_t id = 0;
    const qsizetype digitsFrom = i;
    // An id too large for 32 bits still follows the pattern: it stays at the
    // largest id, which names no text, so the English default is shown.
    while (i < name.size() && name[i].isDigit() && name[i].unicode() < 128) {
        id = std::min<std::uint64_t>(id * 10 + std::uint64_t(name[i].unicode() - '0'), 0xFFFFFFFFu);
        ++i;
    }
    if (i == digitsFrom || i >= name.size() || name[i] != QLatin1Char(','))
        return name;
    const qsizetype keyFrom = ++i;
    const qsizetype keyEnd = name.indexOf(QLatin1Char(','), keyFrom);
    if (keyEnd < 0)
        return name;
    const qsizetype sectionFrom = keyEnd + 1;
    const qsizetype sectionEnd = name.indexOf(QLatin1Char(')'), sectionFrom);
    if (sectionEnd < 0)
        return name;
    if (!translationOn())
        return name;
    return TSS_internal(std::uint32_t(id), name.mid(keyFrom, keyEnd - keyFrom),
                        name.mid(sectionFrom, sectionEnd - sectionFrom), name.mid(sectionEnd + 1));
}

} // namespace VxpFormat

// ---------------------------------------------------------------------------
// Writing

namespace {

void writeName(hs::ArchiveWriter &out, const QString &text)
{
    out.writeInt32(std::int32_t(text.size()));
    if (!text.isEmpty())
        out.writeRaw(reinterpret_cast<const char *>(text.utf16()), qint64(text.size()) * 2);
}

void writeAll(const ObjectFileImp &file, hs::ArchiveWriter &out, bool itemVersions)
{
    out.writeRaw(VxpFormat::kSignature, VxpFormat::kSignatureSize);
    out.writeInt32(VxpFormat::kWriteVersion);
    out.writeInt32(std::int32_t(file.folders().size()));
    std::int32_t index = 0;
    for (const auto &entry : file.folders()) {
        const ObjectFileImp::TypeFolder &folder = *entry.second;
        out.writeInt32(folder.m_kind);
        writeName(out, folder.m_name);
        writeName(out, folder.m_pluralName);
        out.writeInt32(std::int32_t(folder.m_items.size()));
        for (const RefPtr<ObjectFileItem> &item : folder.m_items) {
            out.writeInt32(index++);
            writeName(out, item->m_name);
            out.writeInt32(std::int32_t(item->m_dependencies.size()));
            for (const ObjectFileDependency &d : item->m_dependencies) {
                out.writeInt32(d.kind);
                writeName(out, d.name);
            }
            out.writeUInt32(std::uint32_t(item->m_data.size()));
            if (!item->m_data.isEmpty())
                out.writeRaw(item->m_data.constData(), item->m_data.size());
            if (itemVersions)
                out.writeInt32(item->m_version);
        }
    }
    out.writeInt32(index);
}

} // namespace

void VxpWriter::write(const ObjectFileImp &file, QIODevice &device, bool itemVersions)
{
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "names are written as the in-memory UTF-16 units");
    hs::ArchiveWriter out(&device);
    writeAll(file, out, itemVersions);
    if (!out.ok())
        throw hs::FileException(hs::FileException::Generic, QString());
}

QByteArray VxpWriter::toBytes(const ObjectFileImp &file, bool itemVersions)
{
    QByteArray bytes;
    hs::ArchiveWriter out(&bytes);
    writeAll(file, out, itemVersions);
    return bytes;
}

// ---------------------------------------------------------------------------
// Reading

namespace {

// Fills the block of a disk file from the file a stretch at a time, just
// ahead of the parse: the headers between the objects' data are then still
// in the processor's cache when the parse reaches them, where after one read
// of the whole file each header would be a fetch from memory.
class BlockFill
{
public:
    BlockFill(QFileDevice &device, char *data, qint64 length) : m_device(device), m_data(data), m_length(length) {}

    // Whether the first `end` bytes of the block are read; false when the
    // file ends before them (it was cut after its size was taken).
    bool upTo(qint64 end)
    {
        while (m_got < end) {
            const qint64 want = std::min(m_length - m_got, std::max(end - m_got, kStretch));
            const qint64 n = want > 0 ? m_device.read(m_data + m_got, want) : 0;
            if (n <= 0)
                return false;
            m_got += n;
        }
        return true;
    }

private:
    static constexpr qint64 kStretch = 128 * 1024;

    QFileDevice &m_device;
    char *m_data;
    qint64 m_length;
    qint64 m_got = 0;
};

class Reader
{
public:
    Reader(const QByteArray &bytes, BlockFill *fill = nullptr) : m_in(bytes), m_fill(fill), m_size(bytes.size())
    {
        // The bytes left bound every length; no further cap is needed.
        m_in.setMaxLength(std::numeric_limits<qint64>::max());
    }

    [[noreturn]] void fail() const { throw hs::FileException(hs::FileException::InvalidFile, QString()); }

    std::int32_t int32()
    {
        need(4);
        std::int32_t v = 0;
        if (!m_in.readInt32(v))
            fail();
        return v;
    }
    std::uint32_t uint32()
    {
        need(4);
        std::uint32_t v = 0;
        if (!m_in.readUInt32(v))
            fail();
        return v;
    }
    QByteArray bytes(qint64 size)
    {
        if (size < 0 || size > m_in.remaining())
            fail();
        need(size);
        QByteArray out;
        if (!m_in.readSharedBytes(out, size))
            fail();
        return out;
    }
    QString name()
    {
        const std::int32_t length = int32();
        if (length == 0)
            return QString();
        const qint64 width = m_version == 1 ? 1 : 2;
        if (length < 0 || qint64(length) * width > m_in.remaining())
            fail();
        need(qint64(length) * width);
        QByteArrayView raw;
        if (!m_in.readView(raw, qint64(length) * width))
            fail();
        return m_version == 1 ? hs::fromCp1252(raw.data(), raw.size()) : hs::fromUtf16Le(raw.data(), raw.size());
    }
    // A count of records each at least `minSize` bytes long.
    std::int32_t count(qint64 minSize)
    {
        const std::int32_t n = int32();
        if (n < 0 || qint64(n) * minSize > m_in.remaining())
            fail();
        return n;
    }
    void setVersion(std::int32_t version) { m_version = version; }

private:
    // The next `size` bytes are in the block (beyond the block's end the
    // reads themselves fail).
    void need(qint64 size)
    {
        if (m_fill && !m_fill->upTo(std::min(m_size, m_size - m_in.remaining() + size)))
            fail();
    }

    hs::ArchiveReader m_in;
    BlockFill *m_fill;
    qint64 m_size;
    std::int32_t m_version = 5;
};

// Smallest records: a folder is a type id, two empty names and a count; an
// item an index, an empty name, a dependency count and a data length (and a
// version in the drag form); a dependency a kind and an empty name.
constexpr qint64 kMinFolder = 16;
constexpr qint64 kMinItem = 16;
constexpr qint64 kMinDependency = 8;

} // namespace

namespace {

void readObjects(ObjectFileImp &file, const QByteArray &bytes, BlockFill *fill, const ObjectFileTypeTable &types,
                 bool itemVersions)
{
    Reader in(bytes, fill);
    const QByteArray signature = in.bytes(VxpFormat::kSignatureSize);
    if (signature != QByteArray(VxpFormat::kSignature, VxpFormat::kSignatureSize))
        in.fail();
    const std::int32_t version = in.int32();
    if (version < VxpFormat::kOldestVersion || version > VxpFormat::kWriteVersion)
        in.fail();
    in.setVersion(version);
    const bool translate = VxpFormat::translationOn();
    // Only a name starting "§(" can translate; others pass without a call.
    auto translated = [translate](QString name) {
        return translate && name.startsWith(QChar(0x00A7)) ? VxpFormat::translateName(name) : name;
    };

    const std::int32_t folders = in.count(kMinFolder);
    std::int32_t expected = 0;
    for (std::int32_t f = 0; f < folders; ++f) {
        const ObjectFileItemTypeID kind = in.int32();
        const QString name = in.name();
        const QString plural = in.name();
        const std::int32_t items = in.count(kMinItem + (itemVersions ? 4 : 0));
        ObjectFileImp::TypeFolder *folder = file.mpoGetOrMakeFolder(kind, types.value(kind, nullptr), name, plural);
        // The count is bounded by the bytes left, so reserving is safe.
        folder->m_items.reserve(folder->m_items.size() + items);
        for (std::int32_t i = 0; i < items; ++i) {
            if (in.int32() != expected)
                in.fail();
            ++expected;
            RefPtr<ObjectFileItem> item(new ObjectFileItem);
            item->m_fromFile = true;
            item->m_kind = kind;
            item->m_version = version;
            item->m_name = translated(in.name());
            const std::int32_t dependencies = in.count(kMinDependency);
            for (std::int32_t d = 0; d < dependencies; ++d) {
                ObjectFileDependency dependency;
                dependency.kind = in.int32();
                dependency.name = translated(in.name());
                item->m_dependencies.append(dependency);
            }
            const std::uint32_t length = in.uint32();
            if (length)
                item->m_data = in.bytes(qint64(length));
            if (itemVersions)
                item->m_version = in.int32();
            folder->mvAppend(item.get());
        }
    }
    if (in.int32() != expected)
        in.fail();
}

} // namespace

void VxpReader::read(ObjectFileImp &file, const QByteArray &bytes, const ObjectFileTypeTable &types, bool itemVersions)
{
    if (bytes.size() > qint64(0xFFFFFFFFu))
        throw hs::FileException(hs::FileException::InvalidFile, QString());
    readObjects(file, bytes, nullptr, types, itemVersions);
}

namespace {

// Large pages for the whole pages inside a block not touched yet, where the
// system offers them.
void adviseLargePages(char *data, qint64 length)
{
    const auto page = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const auto start = (std::uintptr_t(data) + page - 1) & ~(page - 1);
    const auto end = (std::uintptr_t(data) + std::uintptr_t(length)) & ~(page - 1);
    if (end > start)
        ::madvise(reinterpret_cast<void *>(start), std::size_t(end - start), MADV_HUGEPAGE);
}

} // namespace

void VxpReader::read(ObjectFileImp &file, QIODevice &device, const ObjectFileTypeTable &types, bool itemVersions)
{
    if (!device.isSequential() && device.size() - device.pos() > qint64(0xFFFFFFFFu))
        throw hs::FileException(hs::FileException::InvalidFile, QString());
    // A disk file is read into one block of its own, which the objects' data
    // then share rather than each copying its part; the block is filled as
    // the parse goes. It asks for large pages: a file of many megabytes then
    // costs a few page faults instead of one per 4 KiB. A file cut meanwhile
    // keeps the objects read before the cut, as any damaged file does.
    if (auto *disk = qobject_cast<QFileDevice *>(&device)) {
        const qint64 length = disk->size() - disk->pos();
        if (length > 0) {
            QByteArray block(length, Qt::Uninitialized);
            adviseLargePages(block.data(), length);
            BlockFill fill(*disk, block.data(), length);
            readObjects(file, block, &fill, types, itemVersions);
            return;
        }
    }
    read(file, device.readAll(), types, itemVersions);
}
