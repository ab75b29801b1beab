// SOAP envelopes, DIME records and payload packing.
#include "webconnection/marshaller.h"
#include "webconnection/soap.h"
#include "webconnection/tests/wiretest.h"
#include "webconnection/wireconst.h"

#include <QDomDocument>
#include <QDomElement>

#include <gtest/gtest.h>

#include <functional>

using namespace hs::lathewire;

namespace {

using hs::lathewire::wiretest::expectComError;

// Header handler whose answers the tests steer through its public fields. One instance serves both
// directions: buildEnvelope asks it for a header to write, and parseEnvelope offers it the header
// children of an answer.
class Headers final : public CHeaderHandler
{
public:
    // Returned by mbGetHeaderName. False leaves the whole SOAP-ENV:Header element out of the
    // envelope, which also changes the prefix of the message element.
    bool write = true;
    // Local name of the header child offered last. It is overwritten on each call and stays set
    // across parses.
    QString readName;
    bool handle = true;
    // The three outputs are filled in even when the result is false, so a caller has to go by the
    // return value.
    bool mbGetHeaderName(QString *name, QString *ns, bool *mustUnderstand) override
    {
        *name = QStringLiteral("Info");
        *ns = QLatin1String(kInfoHeaderNs);
        *mustUnderstand = true;
        return write;
    }
    void mvWriteHeaders(QList<QPair<QString, QString>> *children) override
    {
        children->append({QStringLiteral("Version"), QStringLiteral("2.0")});
    }
    // Only a header named Info can count as handled. Any other name is recorded and refused, which
    // lets a test decide through mustUnderstand whether the refusal matters.
    void mvReadHeaders(const QDomElement &, const QString &localName, const QString &, bool *handled) override
    {
        readName = localName;
        *handled = handle && localName == QLatin1String("Info");
    }
};

// Wraps header and message fragments in an envelope. The SOAP-ENV prefix is bound on the root, so
// a fragment may use SOAP-ENV:mustUnderstand without declaring it. Fragments go in unescaped and
// must be well-formed themselves; two empty strings give an envelope with an empty body.
QByteArray answer(const QString &header, const QString &message)
{
    return (QStringLiteral("<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"%1\">%2"
                           "<SOAP-ENV:Body>%3</SOAP-ENV:Body></SOAP-ENV:Envelope>")
                .arg(QLatin1String(kSoapEnvelopeNs), header, message))
        .toLatin1();
}

} // namespace

TEST(LathewireSoap, EnvelopeNamesWithAndWithoutHeader)
{
    Headers headers;
    const QByteArray text = buildEnvelope(QStringLiteral("SendRequest"),
                                          {{QStringLiteral("bFirstCall"), QStringLiteral("true")}}, &headers);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>"));
    QDomDocument doc;
    // Parsed without namespace processing, so tag names keep their prefixes and xmlns declarations
    // stay readable as ordinary attributes. The lookups below depend on both.
    ASSERT_TRUE(doc.setContent(QString::fromLatin1(text)));
    const QDomElement env = doc.documentElement();
    EXPECT_EQ(env.tagName(), QStringLiteral("SOAP-ENV:Envelope"));
    const QDomElement info = env.firstChildElement(QStringLiteral("SOAP-ENV:Header")).firstChildElement();
    EXPECT_EQ(info.tagName(), QStringLiteral("SOAPSDK4:Info"));
    EXPECT_EQ(info.attribute(QStringLiteral("SOAP-ENV:mustUnderstand")), QStringLiteral("1"));
    EXPECT_EQ(info.attribute(QStringLiteral("xmlns:SOAPSDK4")), QLatin1String(kInfoHeaderNs));
    const QDomElement body = env.firstChildElement(QStringLiteral("SOAP-ENV:Body"));
    // Prefix numbers are handed out in order: the Info header takes SOAPSDK4, so the message gets
    // SOAPSDK5. Without a header the message itself gets SOAPSDK4, as checked further down.
    EXPECT_EQ(body.firstChildElement().tagName(), QStringLiteral("SOAPSDK5:SendRequest"));
    EXPECT_EQ(body.firstChildElement().firstChildElement(QStringLiteral("bFirstCall")).text(), QStringLiteral("true"));

    headers.write = false;
    QDomDocument plain;
    ASSERT_TRUE(plain.setContent(QString::fromLatin1(buildEnvelope(QStringLiteral("SendRequest"), {}, &headers))));
    EXPECT_EQ(plain.documentElement().firstChildElement(QStringLiteral("SOAP-ENV:Body")).firstChildElement().tagName(),
              QStringLiteral("SOAPSDK4:SendRequest"));
    EXPECT_TRUE(plain.documentElement().firstChildElement(QStringLiteral("SOAP-ENV:Header")).isNull());
}

TEST(LathewireSoap, DimeRecordsOnTheWire)
{
    DimeRecord single;
    single.mb = single.me = true;
    single.typeT = 2;
    single.id = "abcde";
    single.data = "12345678";
    QByteArray one;
    writeDimeRecord(single, &one);
    // The top five bits hold version 1 (0x08), then come the begin flag (0x04) and the end flag
    // (0x02): 0x08 + 0x04 + 0x02 = 0x0E.
    EXPECT_EQ(std::uint8_t(one[0]), 0x0E);
    // The type format sits in the upper half of the byte, so 2 becomes 0x20; the lower half is
    // zero.
    EXPECT_EQ(std::uint8_t(one[1]), 0x20);
    // Lengths are big-endian. The explicit size is needed because the expected bytes begin with a
    // NUL.
    EXPECT_EQ(one.mid(4, 2), QByteArray("\x00\x05", 2));
    EXPECT_EQ(one.mid(12, 8), QByteArray("abcde\0\0\0", 8)) << "an ID of 5 bytes gets 3 padding bytes";
    EXPECT_EQ(one.size(), 12 + 8 + 0 + 8) << "a DATA of 8 bytes gets none";

    DimeRecord first, last;
    first.mb = true;
    first.me = false;
    last.mb = false;
    last.me = true;
    last.data = "xy";
    QByteArray two;
    writeDimeRecord(first, &two);
    // writeDimeRecord appends to the buffer, so the size at this point is the offset of the second
    // record.
    const qsizetype second = two.size();
    writeDimeRecord(last, &two);
    // Only one flag is set in each record: 0x08 + 0x04 for the first, 0x08 + 0x02 for the last.
    EXPECT_EQ(std::uint8_t(two[0]), 0x0C);
    EXPECT_EQ(std::uint8_t(two[second]), 0x0A);

    // Read back in pieces of one byte.
    DimeReader reader;
    std::vector<DimeRecord> records;
    // Every boundary between header, ID and data falls between two feeds here, so next must return
    // false on a partial record and keep what it has.
    for (char c : two) {
        reader.feed(&c, 1);
        DimeRecord r;
        while (reader.next(&r))
            records.push_back(r);
    }
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].me);
    EXPECT_TRUE(records[1].me);
    EXPECT_EQ(records[1].data, QByteArray("xy"));
    DimeRecord none;
    // Once the record with the end flag was taken, finish has nothing left to hand out and does
    // not throw.
    EXPECT_FALSE(reader.finish(&none));
}

TEST(LathewireSoap, DimeReaderEdgeCases)
{
    // A plain XML answer is taken whole as the envelope.
    DimeReader plain;
    const QByteArray xml = answer(QString(), QStringLiteral("<m:LogoutResponse xmlns:m=\"x\"/>"));
    plain.feed(xml.constData(), xml.size());
    DimeRecord r;
    // Bytes that are not DIME give no record while they arrive; only finish, called when the
    // answer has ended, can hand them out.
    EXPECT_FALSE(plain.next(&r));
    ASSERT_TRUE(plain.finish(&r));
    EXPECT_EQ(r.typeT, 2);
    EXPECT_EQ(r.data, xml);

    // Builds a callable that owns a copy of the bytes. It runs both next and finish, since an
    // error may surface in either.
    const auto readAll = [](const QByteArray &bytes) {
        return [bytes] {
            DimeReader reader;
            reader.feed(bytes.constData(), bytes.size());
            DimeRecord rec;
            while (reader.next(&rec)) {}
            reader.finish(&rec);
        };
    };
    DimeRecord base;
    base.mb = base.me = true;
    base.data = "data";
    QByteArray bytes;
    writeDimeRecord(base, &bytes);

    QByteArray option = bytes;
    // Sets the lower half of the second byte, beside the type format, to a non-zero value.
    option[1] = char(option[1] | 0x01);
    expectComError(readAll(option), E_INVALIDARG, QStringLiteral("Option type in DIME not supported"));
    // The four data bytes need no padding, so the cut removes real data: the header promises 4
    // bytes and 2 arrive.
    expectComError(readAll(bytes.left(bytes.size() - 2)), E_UNEXPECTED,
                   QStringLiteral("Invalid DIME attachment received."));
    QByteArray huge = bytes;
    // Byte 8 is the top byte of the big-endian data length, which becomes 0x7F000004. The reader
    // has to refuse such a length, with another code than for a truncated record, instead of
    // waiting for the data.
    huge[8] = char(0x7F);
    expectComError(readAll(huge), E_INVALIDARG, QStringLiteral("Invalid DIME attachment received."));
    expectComError(readAll(QByteArray()), E_UNEXPECTED, QStringLiteral("Invalid DIME attachment received."));

    // Options are skipped with their padding.
    QByteArray withOptions = bytes.left(12);
    // Low byte of the options length. The options directly follow the 12 fixed bytes, and 3 bytes
    // are padded to 4.
    withOptions[3] = 3;
    withOptions += QByteArray("opt\0", 4) + bytes.mid(12);
    DimeReader reader;
    reader.feed(withOptions.constData(), withOptions.size());
    ASSERT_TRUE(reader.next(&r));
    EXPECT_EQ(r.data, QByteArray("data"));
}

TEST(LathewireSoap, AnswerHeadersAndMessages)
{
    Headers headers;
    const QString other = QStringLiteral("<o:Other xmlns:o=\"urn:other\" SOAP-ENV:mustUnderstand=\"%1\"/>");
    const QString header = QStringLiteral("<SOAP-ENV:Header>%1</SOAP-ENV:Header>");
    const QString msg = QStringLiteral("<m:SendResponse xmlns:m=\"x\"><a>1</a></m:SendResponse>");

    // With mustUnderstand 0 a header nobody handles is offered to the handler and then passed
    // over.
    const SoapAnswer ignored = parseEnvelope(answer(header.arg(other.arg(0)), msg), &headers);
    EXPECT_EQ(headers.readName, QStringLiteral("Other"));
    EXPECT_EQ(ignored.name, QStringLiteral("SendResponse"));
    EXPECT_EQ(ignored.parameter(QStringLiteral("a")), QStringLiteral("1"));
    // A missing parameter throws; it is not reported as an empty value.
    expectComError([&] { ignored.parameter(QStringLiteral("b")); }, E_INVALIDARG,
                   QStringLiteral("Tried to get non existing SOAP parameter."));

    try {
        parseEnvelope(answer(header.arg(other.arg(1)), msg), &headers);
        ADD_FAILURE() << "a header that must be understood was not";
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), E_INVALIDARG);
        EXPECT_EQ(e.description(), QStringLiteral("Invalid response from server."));
        EXPECT_TRUE(detailsOf(e.errorInfo().get()).contains(QStringLiteral("o:Other")))
            << "the answer is the second text";
    }
    try {
        parseEnvelope("<html>", &headers);
        ADD_FAILURE() << "not XML";
    } catch (const ComError &e) {
        EXPECT_EQ(e.error(), E_INVALIDARG);
        // Only the start is compared because more text follows the line break. The unparsable
        // input itself goes into the details.
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("Invalid SOAP data.\n"))) << e.what();
        EXPECT_EQ(detailsOf(e.errorInfo().get()), QStringLiteral("<html>"));
    }
    // Well-formed XML is not enough: a body without a message element is refused as well.
    expectComError([&] { parseEnvelope(answer(QString(), QString()), &headers); }, E_INVALIDARG,
                   QStringLiteral("Invalid response from server."));
}

TEST(LathewireSoap, Packing)
{
    // Even an empty payload gets the 9-byte prefix when packed: a marker byte, the unpacked size
    // and the packed size, 4 bytes each.
    const QByteArray empty = packPayload(QByteArray(), true);
    ASSERT_GE(empty.size(), 9);
    EXPECT_EQ(empty[0], '\1');
    EXPECT_EQ(empty.mid(1, 4), QByteArray(4, '\0')) << "unpacked size 0";
    // The sizes are little-endian, so for so short a stream the first byte of the field holds the
    // whole value.
    EXPECT_EQ(quint32(std::uint8_t(empty[5])), quint32(empty.size() - 9)) << "packed size";
    EXPECT_EQ(unpackPayload(empty), QByteArray());

    const QByteArray data = QByteArray("abc").repeated(10000);
    const QByteArray packed = packPayload(data, true);
    EXPECT_LT(packed.size(), data.size() / 10);
    EXPECT_EQ(unpackPayload(packed), data);
    // unpackPayload gets no hint about packing; it has to tell both forms apart from the bytes.
    EXPECT_EQ(unpackPayload(packPayload(data, false)), data);

    const QString bad = QStringLiteral("An invalid packed reply was returned.");
    QByteArray wrongSize = packed;
    // 30000 is 0x7530, so the low byte goes from 0x30 to 0x31 and the prefix claims 30001 bytes.
    wrongSize[1] = char(wrongSize[1] + 1);
    expectComError([&] { unpackPayload(wrongSize); }, E_INVALIDARG, bad);
    QByteArray tooLarge = packed;
    // The top byte of the unpacked size: the claim becomes 0x7F007530 bytes, which must be
    // refused.
    tooLarge[4] = char(0x7F);
    expectComError([&] { unpackPayload(tooLarge); }, E_INVALIDARG, bad);
    // Five bytes end before the packed size field; the next case keeps the prefix but loses the
    // last 4 bytes of the stream.
    expectComError([&] { unpackPayload(packed.left(5)); }, E_INVALIDARG, bad);
    expectComError([&] { unpackPayload(packed.left(packed.size() - 4)); }, E_INVALIDARG, bad);
}
