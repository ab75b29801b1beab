// The in-memory file (HexStringFile). The input is a script of seeks,
// length changes, writes and reads, run on the file and on a plain byte
// array as the model: length, position and every byte read must agree, and a
// refused seek leaves the position where it was.

#include "fuzz/fuzz_support.h"

#include "shared/infra/memfile.h"

#include <QByteArray>

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    HexStringFile file;
    // The model: every byte the buffer ever held (a shorter length keeps the
    // bytes beyond it, and a longer one shows them again), the length and
    // the position (which a shorter length does not move).
    QByteArray full;
    qint64 length = 0;
    qint64 pos = 0;
    const auto extend = [&](qint64 n) {
        if (n > full.size())
            full.append(QByteArray(n - full.size(), '\0'));
    };
    while (!in.empty()) {
        const std::uint8_t op = in.byte();
        const std::uint32_t arg = in.u32();
        switch (op % 6) {
        case 0: { // Seek from start, current or end; offsets may be negative.
            const int origin = int(arg % 3);
            const qint64 offset = qint64(std::int16_t(arg >> 16));
            const qint64 base = origin == 0 ? 0 : origin == 1 ? pos : length;
            const qint64 want = base + offset;
            try {
                const qint64 got = file.Seek(offset, origin);
                HS_FUZZ_CHECK(want >= 0 && want <= length && got == want);
                pos = want;
            } catch (const hs::FileException &e) {
                HS_FUZZ_CHECK(e.cause() == hs::FileException::BadSeek);
                HS_FUZZ_CHECK(want < 0 || want > length);
            }
            break;
        }
        case 1: { // Length changes, bounded so the model stays small.
            const qint64 n = qint64(arg % 70000);
            file.SetLength(n);
            extend(n);
            length = n;
            break;
        }
        case 2: { // Write a run of input bytes.
            std::size_t got = 0;
            const std::uint8_t *bytes = in.take(arg % 300, &got);
            file.Write(bytes, qint64(got));
            extend(pos + qint64(got));
            std::copy(bytes, bytes + got, full.begin() + pos);
            pos += qint64(got);
            length = std::max(length, pos);
            break;
        }
        case 3: { // Read.
            QByteArray buf(int(arg % 400), '\0');
            const qint64 n = file.Read(buf.data(), buf.size());
            const qint64 expect = std::max<qint64>(0, std::min<qint64>(buf.size(), length - pos));
            HS_FUZZ_CHECK(n == expect);
            if (n > 0) {
                HS_FUZZ_CHECK(buf.left(n) == full.mid(pos, n));
                pos += n;
            }
            break;
        }
        case 4: { // A duplicate is an independent copy.
            auto copy = file.Duplicate();
            HS_FUZZ_CHECK(copy->data() == file.data());
            HS_FUZZ_CHECK(copy->GetPosition() == file.GetPosition());
            break;
        }
        default: // The QIODevice view agrees.
            HS_FUZZ_CHECK(file.size() == length);
            break;
        }
        HS_FUZZ_CHECK(file.GetLength() == length);
        HS_FUZZ_CHECK(file.GetPosition() == pos);
    }
    HS_FUZZ_CHECK(file.data() == full.left(length));
    return 0;
}
