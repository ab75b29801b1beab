// The local log (.vlg). Two readers must agree on where the intact part of a
// file ends: the integrity walk (intactLength) and the record reader, with a
// large and with a tiny read block. Every record the reader gives decodes,
// and re-encoding a record with UTF-16 texts gives its bytes again.

#include "fuzz/fuzz_support.h"

#include "shared/infra/vlg.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

QString g_path;

struct Walk
{
    qint64 end = 0; // offset after the last whole record
    int records = 0;
    hs::vlg::Reader::State last = hs::vlg::Reader::State::Error;
};

Walk walk(std::size_t block, const QByteArray &bytes)
{
    hs::vlg::Reader reader(g_path, block);
    HS_FUZZ_CHECK(reader.isOpen());
    Walk w;
    hs::vlg::Record record;
    for (;;) {
        w.last = reader.next(&record);
        if (w.last != hs::vlg::Reader::State::Record)
            break;
        const QByteArray again = hs::vlg::encode(record.header, record.module, record.function, record.description);
        const QByteArray original = bytes.mid(w.end, again.size());
        // Records whose texts were UTF-16 come back byte for byte.
        const auto *h = reinterpret_cast<const unsigned char *>(original.constData());
        const auto field = [&](int at) {
            return std::uint32_t(h[at]) | std::uint32_t(h[at + 1]) << 8 | std::uint32_t(h[at + 2]) << 16
                | std::uint32_t(h[at + 3]) << 24;
        };
        const auto wideEven = [&](int at) { return (field(at) & hs::vlg::kWideFlag) != 0 && (field(at) & 1) == 0; };
        if (original.size() >= 40 && wideEven(28) && wideEven(32) && wideEven(36))
            HS_FUZZ_CHECK(again == original);
        w.end += hs::vlg::impliedLength(bytes.constData() + w.end);
        ++w.records;
    }
    if (w.last == hs::vlg::Reader::State::Damaged)
        HS_FUZZ_CHECK(reader.damageOffset() == w.end && !reader.damageText().isEmpty());
    return w;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/hs-fuzz-vlg-XXXXXX"));
    g_path = dir.path() + QStringLiteral("/input.vlg");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile f(g_path);
        HS_FUZZ_CHECK(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    }
    const int fd = ::open(QFile::encodeName(g_path).constData(), O_RDONLY | O_CLOEXEC);
    HS_FUZZ_CHECK(fd >= 0);
    const qint64 intact = hs::vlg::intactLength(fd, qint64(size));
    ::close(fd);
    const Walk big = walk(hs::vlg::Reader::kDefaultBlock, bytes);
    const Walk tiny = walk(hs::vlg::kHeaderSize, bytes);
    HS_FUZZ_CHECK(intact == big.end);
    HS_FUZZ_CHECK(big.end == tiny.end && big.records == tiny.records && big.last == tiny.last);
    HS_FUZZ_CHECK(big.last
                  == (big.end == qint64(size) ? hs::vlg::Reader::State::End : hs::vlg::Reader::State::Damaged));
    return 0;
}
