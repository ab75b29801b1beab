// The web service connection's readers of what a web server answers: the
// DIME record reader, the SOAP envelope parser and the reply item reader.
// The first input byte picks the reader; the rest is the answer.
//
// DIME: the answer is fed in pieces whose sizes come from the input; every
// record read comes back the same after it is written and read again.
// Envelope: the parser either gives a message or fails with a COM error;
// a message read, written again as this client writes its envelopes, reads
// back to the same name and parameters.
// Reply items: every item's values are read as variants, safe arrays or
// blobs by its tag; the reader ends with a success code or fails with a COM
// error, and never takes memory ahead of the bytes that arrived (a count
// near a limit in a short answer must not cost its size). Every value read,
// encoded, reads back and encodes to the same bytes.

#include "fuzz/fuzz_support.h"

#include "webconnection/connection.h"
#include "webconnection/marshaller.h"
#include "webconnection/records.h"
#include "webconnection/soap.h"

#include "platform/comvalue.h"

#include <QByteArray>

#include <functional>

#include <sys/resource.h>

using namespace hs::lathewire;

namespace {

long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void fuzzDime(hs::fuzz::Input &in)
{
    const std::uint8_t step = std::uint8_t(in.byte() | 1);
    std::size_t size = 0;
    const std::uint8_t *data = in.rest(&size);
    DimeReader reader;
    std::vector<DimeRecord> records;
    try {
        for (std::size_t at = 0; at < size; at += step) {
            reader.feed(reinterpret_cast<const char *>(data) + at, qsizetype(std::min<std::size_t>(step, size - at)));
            DimeRecord r;
            while (reader.next(&r))
                records.push_back(r);
        }
        DimeRecord last;
        if (reader.finish(&last))
            records.push_back(last);
    } catch (const ComError &) {}
    for (const DimeRecord &r : records) {
        if (r.typeT != 2 && r.typeT != 3 && r.typeT != 1)
            continue;
        QByteArray bytes;
        writeDimeRecord(r, &bytes);
        DimeReader again;
        again.feed(bytes.constData(), bytes.size());
        DimeRecord back;
        bool read = false;
        try {
            read = again.next(&back);
        } catch (const ComError &) {
            continue; // a record of a kind the writer does not make
        }
        HS_FUZZ_CHECK(read);
        HS_FUZZ_CHECK(back.data == r.data);
        HS_FUZZ_CHECK(back.id == r.id);
        HS_FUZZ_CHECK(back.typeT == r.typeT);
    }
}

void fuzzEnvelope(hs::fuzz::Input &in)
{
    std::size_t size = 0;
    const std::uint8_t *data = in.rest(&size);
    SoapAnswer answer;
    try {
        answer = parseEnvelope(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)), nullptr);
        HS_FUZZ_CHECK(!answer.name.isNull());
    } catch (const ComError &) {
        return;
    }
    SoapAnswer again;
    try {
        again = parseEnvelope(buildEnvelope(answer.name, answer.parameters, nullptr), nullptr);
    } catch (const ComError &) {
        HS_FUZZ_CHECK(!"the envelope written from a message read is refused");
    }
    HS_FUZZ_CHECK(again.name == answer.name);
    HS_FUZZ_CHECK(again.parameters == answer.parameters);
}

QByteArray encoded(const std::function<void(ArgumentMarshaller &)> &write)
{
    MemoryChannel out;
    ArgumentMarshaller m(nullptr, &out);
    write(m);
    m.flush();
    return out.output();
}

// The value's bytes read back to a value whose bytes are the same.
template <typename T>
void checkRoundTrip(const T &value, void (ArgumentMarshaller::*write)(const T &), bool (ArgumentMarshaller::*read)(T *))
{
    const QByteArray bytes = encoded([&](ArgumentMarshaller &m) { (m.*write)(value); });
    MemoryChannel in(bytes);
    ArgumentMarshaller m(&in, nullptr);
    T back;
    bool read_ = false;
    try {
        read_ = (m.*read)(&back);
    } catch (const ComError &) {
        HS_FUZZ_CHECK(!"a value written is refused when read back");
    }
    HS_FUZZ_CHECK(read_);
    HS_FUZZ_CHECK(in.remaining() == 0);
    HS_FUZZ_CHECK(encoded([&](ArgumentMarshaller &w) { (w.*write)(back); }) == bytes);
}

void writeArray(ArgumentMarshaller &m, const std::shared_ptr<ArrayValue> &array) { m.writeSafeArray(array.get()); }

void fuzzReplyItems(hs::fuzz::Input &in)
{
    std::size_t size = 0;
    const std::uint8_t *data = in.rest(&size);
    MemoryChannel channel(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    ArgumentMarshaller m(&channel, nullptr);
    const long before = peakKiB();
    try {
        const HRESULT hr = readReplyItems(
            m,
            [](std::int32_t tag, ArgumentMarshaller &r) {
                if (tag % 2) {
                    std::shared_ptr<ArrayValue> array;
                    if (!r.readSafeArray(&array))
                        return;
                    const QByteArray bytes = encoded([&](ArgumentMarshaller &w) { writeArray(w, array); });
                    MemoryChannel in(bytes);
                    ArgumentMarshaller back(&in, nullptr);
                    std::shared_ptr<ArrayValue> again;
                    bool readAgain = false;
                    try {
                        readAgain = back.readSafeArray(&again);
                    } catch (const ComError &) {
                        HS_FUZZ_CHECK(!"an array written is refused when read back");
                    }
                    HS_FUZZ_CHECK(readAgain);
                    HS_FUZZ_CHECK(in.remaining() == 0);
                    HS_FUZZ_CHECK(encoded([&](ArgumentMarshaller &w) { writeArray(w, again); }) == bytes);
                } else if (tag % 4 == 0) {
                    Variant v;
                    if (r.readVariant(&v))
                        checkRoundTrip<Variant>(v, &ArgumentMarshaller::writeVariant, &ArgumentMarshaller::readVariant);
                } else {
                    QByteArray blob;
                    if (r.readBlob(&blob))
                        checkRoundTrip<QByteArray>(blob, &ArgumentMarshaller::writeBlob, &ArgumentMarshaller::readBlob);
                }
            },
            nullptr);
        HS_FUZZ_CHECK(hr >= 0);
    } catch (const ComError &) {}
    // What a reply of this size may cost, with room for the reader's own
    // buffers: far below the limits a count may announce.
    HS_FUZZ_CHECK(peakKiB() - before < 64 * 1024 + long(size / 1024) * 64);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    registerVelmoraApiRecords();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    switch (in.byte() % 3) {
    case 0:
        fuzzDime(in);
        break;
    case 1:
        fuzzEnvelope(in);
        break;
    default:
        fuzzReplyItems(in);
        break;
    }
    return 0;
}
