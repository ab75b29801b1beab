// The framework archive reader (hs::ArchiveReader). The input is a script:
// its first byte chooses the reader's cap, then each step reads one value of
// a kind the input chooses. Round trip: the values read are written again
// with ArchiveWriter and read back in the same order, which must give the
// same values; after a failed read every later read fails.

#include "fuzz/fuzz_support.h"

#include "shared/infra/archive.h"

#include <QByteArray>
#include <QString>

#include <variant>
#include <vector>

namespace {

using Value = std::variant<std::uint64_t, QByteArray, QString>;

enum Kind : std::uint8_t { U8, U16, U32, U64, Count, Block, String, Bytes, KindCount };

bool readOne(hs::ArchiveReader &r, Kind kind, std::uint8_t arg, Value &out)
{
    switch (kind) {
    case U8: {
        std::uint8_t v;
        if (!r.readUInt8(v))
            return false;
        out = std::uint64_t(v);
        return true;
    }
    case U16: {
        std::uint16_t v;
        if (!r.readUInt16(v))
            return false;
        out = std::uint64_t(v);
        return true;
    }
    case U32: {
        std::uint32_t v;
        if (!r.readUInt32(v))
            return false;
        out = std::uint64_t(v);
        return true;
    }
    case U64: {
        std::uint64_t v;
        if (!r.readUInt64(v))
            return false;
        out = v;
        return true;
    }
    case Count: {
        std::uint64_t v;
        if (!r.readCount(v))
            return false;
        out = v;
        return true;
    }
    case Block: {
        QByteArray v;
        if (!r.readBlock(v))
            return false;
        out = v;
        return true;
    }
    case String: {
        QString v;
        if (!r.readString(v))
            return false;
        out = v;
        return true;
    }
    case Bytes: {
        QByteArray v;
        if (!r.readBytes(v, arg))
            return false;
        out = v;
        return true;
    }
    default:
        return false;
    }
}

void writeOne(hs::ArchiveWriter &w, Kind kind, const Value &v)
{
    switch (kind) {
    case U8:
        w.writeUInt8(std::uint8_t(std::get<std::uint64_t>(v)));
        break;
    case U16:
        w.writeUInt16(std::uint16_t(std::get<std::uint64_t>(v)));
        break;
    case U32:
        w.writeUInt32(std::uint32_t(std::get<std::uint64_t>(v)));
        break;
    case U64:
        w.writeUInt64(std::get<std::uint64_t>(v));
        break;
    case Count:
        w.writeCount(std::get<std::uint64_t>(v));
        break;
    case Block:
        w.writeBlock(std::get<QByteArray>(v));
        break;
    case String:
        w.writeString(std::get<QString>(v));
        break;
    case Bytes:
        w.writeBytes(std::get<QByteArray>(v));
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    const qint64 cap = 1 + in.byte() * 64;
    // The script: up to 16 (kind, argument) pairs, then the archive bytes.
    const int steps = in.byte() % 17;
    std::vector<std::pair<Kind, std::uint8_t>> script;
    for (int i = 0; i < steps; ++i) {
        const Kind kind = Kind(in.byte() % KindCount);
        script.emplace_back(kind, in.byte());
    }
    std::size_t n = 0;
    const std::uint8_t *bytes = in.rest(&n);
    hs::ArchiveReader reader(QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(n)));
    reader.setMaxLength(cap);

    std::vector<std::pair<Kind, Value>> values;
    for (const auto &[kind, arg] : script) {
        const qint64 before = reader.remaining();
        Value v;
        if (!readOne(reader, kind, arg, v)) {
            // A failure names itself and sticks: later reads fail and
            // consume nothing.
            HS_FUZZ_CHECK(reader.remaining() <= before);
            HS_FUZZ_CHECK(!reader.ok() && !reader.errorString().isEmpty());
            const qint64 after = reader.remaining();
            Value again;
            HS_FUZZ_CHECK(!readOne(reader, U8, 0, again));
            HS_FUZZ_CHECK(reader.remaining() == after);
            break;
        }
        HS_FUZZ_CHECK(reader.remaining() <= before);
        values.emplace_back(kind, v);
    }

    QByteArray written;
    hs::ArchiveWriter writer(&written);
    for (const auto &[kind, v] : values)
        writeOne(writer, kind, v);
    HS_FUZZ_CHECK(writer.ok());
    hs::ArchiveReader back(written);
    // An 8-bit string comes back in the UTF-16 form, twice its bytes.
    back.setMaxLength(2 * cap);
    for (const auto &[kind, v] : values) {
        Value again;
        HS_FUZZ_CHECK(readOne(back, kind, std::uint8_t(kind == Bytes ? std::get<QByteArray>(v).size() : 0), again));
        HS_FUZZ_CHECK(again == v);
    }
    HS_FUZZ_CHECK(back.atEnd());
    return 0;
}
