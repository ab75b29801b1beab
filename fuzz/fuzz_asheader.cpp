// Archive-server request headers (CHeader) and their plain frames on a
// socket. A body that parses is written again, read again and written a
// second time: both writes must be equal (round trip). The same bytes sent
// as a frame over a socket pair and received with mvReceiveHeader must give
// the same header as parsing the frame's body directly (two readers), and a
// frame either reader refuses the other refuses too.

#include "fuzz/fuzz_support.h"

#include "shared/infra/asheader.h"
#include "shared/infra/winsocket.h"

#include <QByteArray>

#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// The body written by header, or an empty array when writing refuses it.
QByteArray written(const CHeader &header)
{
    DataBlob blob;
    try {
        header.mvWriteTo(blob);
    } catch (const std::exception &) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char *>(blob.data()), qsizetype(blob.usedLength()));
}

bool parse(const QByteArray &body, CHeader &header)
{
    DataBlob blob;
    if (!body.isEmpty())
        blob.mvAppend(body.constData(), std::uint32_t(body.size()));
    blob.setPosition(0);
    try {
        return header.mbReadFrom(blob);
    } catch (const std::exception &) {
        return false;
    }
}

std::uint32_t word(const QByteArray &bytes, qsizetype at)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Small enough for one socket buffer, so the send never blocks.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(std::min<std::size_t>(size, 65536)));

    // Round trip of the body as it stands.
    CHeader h1;
    if (parse(bytes, h1)) {
        const QByteArray w1 = written(h1);
        if (!w1.isEmpty()) {
            CHeader h2;
            HS_FUZZ_CHECK(parse(w1, h2));
            HS_FUZZ_CHECK(written(h2) == w1);
        }
    }

    // The bytes as a plain frame: request id, marker, body length, body.
    int fds[2];
    HS_FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
    if (!bytes.isEmpty())
        HS_FUZZ_CHECK(::send(fds[0], bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size());
    ::shutdown(fds[0], SHUT_WR);
    CWinSocket socket(fds[1]);
    CHeader received;
    bool viaSocket = false;
    try {
        received.mvReceiveHeader(socket, 1);
        viaSocket = true;
    } catch (const CWinSocketException &) {}
    socket.mvCloseQuietly();
    ::close(fds[0]);

    bool direct = false;
    CHeader parsed;
    if (bytes.size() >= 24 && word(bytes, 16) == 0xFFFFFFFFu) {
        const std::uint32_t length = word(bytes, 20);
        if (length <= kMaxHeaderBody && qint64(length) <= bytes.size() - 24)
            direct = parse(bytes.mid(24, length), parsed);
    }
    HS_FUZZ_CHECK(viaSocket == direct);
    if (direct)
        HS_FUZZ_CHECK(written(received) == written(parsed));
    return 0;
}
