// The value encoding against hand-made bytes, in both directions, and the
// reply item loop.
#include "webconnection/connection.h"
#include "webconnection/marshaller.h"
#include "webconnection/records.h"
#include "webconnection/soap.h"
#include "webconnection/tests/wiretest.h"

#include "platform/comvalue.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>

#include <sys/resource.h>
#include <unistd.h>

using namespace hs::lathewire;

namespace {

using hs::lathewire::wiretest::expectComError;
using hs::lathewire::wiretest::kUniqueDocument;

// Checks the wire coding by running a writing function into a MemoryChannel, comparing the bytes
// with spaced hex text, and reading them back through a second marshaller. The golden table fixes
// the layout of single values, and the later tests use the same calls to build records cut short,
// malformed answers and whole replies for readReplyItems. A value unit starts with a 00 byte and a
// reply item with 01, and that one byte is how a reader notices that an item has ended early.
// Errors thrown while writing or reading pass through the helpers to expectComError.
QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text).replace(' ', "")); }

// The marshaller has no input channel here, so write may call only the writing methods.
QByteArray encode(const std::function<void(ArgumentMarshaller &)> &write)
{
    MemoryChannel out;
    ArgumentMarshaller m(nullptr, &out);
    write(m);
    // Flush before output() is taken, so that bytes the marshaller may still hold are not missing
    // from the result.
    m.flush();
    return out.output();
}

// Registers the record types on each call, so a test does not depend on another one having run
// first. A failed lookup is reported but does not stop the test, and the result may then be null.
std::shared_ptr<const RecordInfo> recordType(const char *guid)
{
    registerVelmoraApiRecords();
    std::shared_ptr<const RecordInfo> info;
    // The parse result is used without a check, so guid has to be well-formed GUID text.
    const Guid g = *Guid::parse(QString::fromLatin1(guid));
    EXPECT_EQ(GetRecordInfoFromGuids(kVelmoraApiLibrary, 1, 0, 9, g, &info), S_OK);
    return info;
}

// Both GUIDs stand in memory order, with the first three fields little-endian: 01020304-0506-0708
// goes out as 04030201 0605 0807. The spaces are for reading and hex() drops them.
const char kLibraryBytes[] = "5325d42a 160c b046 b44910c9d68db993";
const char kUniqueDocumentBytes[] = "fcea8557 4eb7 9c47 a66446d1ebb6bfec";

} // namespace

// One value to write and read back. Null bytes skip the comparison with fixed bytes and an empty
// readAndCheck skips the way back, so a case can cover one direction alone.
struct GoldenCase
{
    const char *name;
    std::function<void(ArgumentMarshaller &)> write;
    const char *bytes;
    std::function<void(ArgumentMarshaller &)> readAndCheck;
};

TEST(LathewireCodec, GoldenBytesBothWays)
{
    registerVelmoraApiRecords();
    const auto uniqueDoc = recordType(kUniqueDocument);
    // What follows the element type in a record array: the library GUID and the type GUID, each as
    // a unit with its own 00 byte.
    const QByteArray recordHead = QByteArray("00") + kLibraryBytes + " 00" + kUniqueDocumentBytes;

    const std::vector<GoldenCase> cases = {
        {"int32", [](auto &m) { m.writeInt32(0x01020304); }, "00 04030201",
         [](auto &m) {
             // After the 00 marker the four bytes go lowest first, so 0x01020304 becomes 04 03 02
             // 01.
             std::int32_t v = 0;
             ASSERT_TRUE(m.readInt32(&v));
             EXPECT_EQ(v, 0x01020304);
         }},
        {"int16 and byte",
         [](auto &m) {
             m.writeInt16(-2);
             m.writeByte(7);
         },
         "00 feff 00 07",
         [](auto &m) {
             // Units follow each other without padding: -2 is 0xFFFE and goes out as fe ff, and
             // the 00 of the next unit comes right after it.
             std::int16_t v = 0;
             std::uint8_t b = 0;
             ASSERT_TRUE(m.readInt16(&v));
             ASSERT_TRUE(m.readByte(&b));
             EXPECT_EQ(v, -2);
             EXPECT_EQ(b, 7);
         }},
        {"guid in memory order", [](auto &m) { m.writeGuid(Guid::literal("{01020304-0506-0708-090A-0B0C0D0E0F10}")); },
         "00 04030201 0605 0807 090a0b0c0d0e0f10",
         [](auto &m) {
             Guid g;
             ASSERT_TRUE(m.readGuid(&g));
             EXPECT_EQ(g, Guid::literal("{01020304-0506-0708-090A-0B0C0D0E0F10}"));
         }},
        {"string", [](auto &m) { m.writeString(BStr(QStringLiteral("Ab"))); }, "00 04000000 00 41006200",
         [](auto &m) {
             // A string is two units: its length in bytes, then the UTF-16 text. "Ab" has 2
             // characters of 2 bytes, hence 04000000 and then 41 00 42 00.
             BStr s;
             ASSERT_TRUE(m.readString(&s));
             EXPECT_EQ(s.toString(), QStringLiteral("Ab"));
         }},
        {"string up to its first NUL", [](auto &m) { m.writeString(BStr(QString::fromUtf16(u"A\0B", 3))); },
         "00 02000000 00 4100", nullptr},
        {"empty and null strings alike",
         [](auto &m) {
             // The text unit is sent even for length 0, as a bare 00 byte. Each of these strings
             // therefore takes 1 + 4 + 1 = 6 bytes, and the reader has to take both markers.
             m.writeString(BStr(QString(QLatin1String(""))));
             m.writeString(BStr());
         },
         "00 00000000 00 00 00000000 00",
         [](auto &m) {
             for (int i = 0; i < 2; ++i) {
                 BStr s;
                 ASSERT_TRUE(m.readString(&s));
                 EXPECT_FALSE(s.isNull()) << "reads back empty, not null";
                 EXPECT_TRUE(s.isEmpty());
             }
         }},
        {"blob", [](auto &m) { m.writeBlob(QByteArray("\x01\x02\x03", 3)); }, "00 03000000 00 010203",
         [](auto &m) {
             // A blob uses the two units of a string, but its length may be odd.
             QByteArray b;
             ASSERT_TRUE(m.readBlob(&b));
             EXPECT_EQ(b, QByteArray("\x01\x02\x03", 3));
         }},
        {"VT_I4 variant: tag unit and 16-byte unit repeating the type",
         [](auto &m) { m.writeVariant(Variant::fromI4(7)); }, "00 0300 00 0300 000000000000 07000000 00000000",
         [](auto &m) {
             // 0300 is VT_I4 (3). The 16-byte unit holds the type again, six zero bytes and an
             // 8-byte value field with 7 in its low half.
             Variant v;
             ASSERT_TRUE(m.readVariant(&v));
             EXPECT_EQ(v, Variant::fromI4(7));
         }},
        {"VT_BSTR variant", [](auto &m) { m.writeVariant(Variant::fromString(QStringLiteral("x"))); },
         "00 0800 00 02000000 00 7800",
         [](auto &m) {
             // Strings do without the 16-byte unit: the tag 0800 (VT_BSTR, 8) is followed by the
             // plain string coding.
             Variant v;
             ASSERT_TRUE(m.readVariant(&v));
             EXPECT_EQ(v, Variant::fromString(QStringLiteral("x")));
         }},
        {"VT_ARRAY|VT_BSTR variant",
         [](auto &m) {
             // 0820 is 0x2008, VT_ARRAY (0x2000) plus VT_BSTR (8). The array repeats its element
             // type, gives the count 2 and then holds two complete strings, the null one as length
             // 0.
             m.writeVariant(Variant::fromArray(ArrayValue::strings({BStr(QStringLiteral("x")), BStr()})));
         },
         "00 0820 00 0800 00 02000000 00 02000000 00 7800 00 00000000 00",
         [](auto &m) {
             Variant v;
             ArrayValue a;
             ASSERT_TRUE(m.readVariant(&v));
             ASSERT_TRUE(v.toArray(&a));
             // Checked with ASSERT because the next line needs element 0 to exist.
             ASSERT_EQ(a.count(), 2u);
             EXPECT_EQ(a.stringElements()[0].toString(), QStringLiteral("x"));
         }},
        {"null array inside a VT_ARRAY variant", [](auto &m) { m.writeVariant(Variant::fromNullArray(VT_I4)); },
         "00 0320 00 0100",
         [](auto &m) {
             Variant v;
             ASSERT_TRUE(m.readVariant(&v));
             // The array part is the single unit 0100: VT_NULL (1) stands where the element type
             // would be, and no count follows. VT_I4 can still be read back because it is in the
             // variant's own tag, 0320.
             EXPECT_EQ(v.vt(), VARTYPE(VT_ARRAY | VT_I4));
             EXPECT_TRUE(v.isNullArray());
         }},
        {"int32 array",
         [](auto &m) {
             ArrayValue a = ArrayValue::fromInt32({5, -1});
             m.writeSafeArray(&a);
         },
         "00 0300 00 02000000 00 05000000 00 ffffffff",
         [](auto &m) {
             std::shared_ptr<ArrayValue> a;
             ASSERT_TRUE(m.readSafeArray(&a));
             // A true result does not promise an array, since a null array is a valid value too,
             // so the pointer is checked before it is used.
             ASSERT_TRUE(a);
             EXPECT_EQ(a->int32At(1), -1);
         }},
        {"record array of 0 elements: two GUIDs and count 0",
         [uniqueDoc](auto &m) {
             // The expected bytes contain recordHead, which is put together at run time, so they
             // are compared after the loop instead of in this row.
             ArrayValue a = ArrayValue::records(uniqueDoc, {});
             m.writeSafeArray(&a);
         },
         nullptr, nullptr},
        {"item marker and tag", [](auto &m) { m.mvWriteItem(3); }, "01 00 03000000",
         [](auto &m) {
             // The marker 01 takes the place of 00, and the tag follows as an ordinary int32 with
             // a 00 of its own.
             std::int32_t tag = -1;
             m.mbReadItem(&tag);
             EXPECT_EQ(tag, 3);
         }},
    };
    for (const GoldenCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = encode(c.write);
        if (c.bytes) {
            // Compared as spaced hex text so that a mismatch prints readable bytes.
            EXPECT_EQ(bytes.toHex(' '), hex(c.bytes).toHex(' '));
        }
        if (c.readAndCheck) {
            MemoryChannel in(bytes);
            ArgumentMarshaller m(&in, nullptr);
            // A failed ASSERT in there returns from that function alone, so the loop still goes on
            // to the next case. The check of remaining() catches a reader that took too few bytes.
            c.readAndCheck(m);
            EXPECT_EQ(in.remaining(), 0);
        }
    }
    // The empty record array, checked apart for its GUID bytes.
    const QByteArray empty = encode([&](auto &m) {
        ArrayValue a = ArrayValue::records(uniqueDoc, {});
        m.writeSafeArray(&a);
    });
    // 2400 is VT_RECORD (0x24). The GUIDs are sent even without elements, which is how the reader
    // can give an empty array its record type again, checked by name below.
    EXPECT_EQ(empty.toHex(' '), hex(QByteArray("00 2400 " + recordHead + " 00 00000000").constData()).toHex(' '));
    MemoryChannel in(empty);
    ArgumentMarshaller m(&in, nullptr);
    std::shared_ptr<ArrayValue> back;
    ASSERT_TRUE(m.readSafeArray(&back));
    ASSERT_TRUE(back) << "an empty array is not a null array";
    EXPECT_EQ(back->count(), 0u);
    EXPECT_EQ(back->recordInfo()->name, QStringLiteral("UniqueDocument"));
}

TEST(LathewireCodec, RecordsAndRecordArraysRoundTrip)
{
    const auto uniqueDoc = recordType(kUniqueDocument);
    Record r(uniqueDoc);
    ASSERT_EQ(r.putField(u"mlDocumentID", Variant::fromI4(41)), S_OK);
    ASSERT_EQ(r.putField(u"mlVersion", Variant::fromI4(3)), S_OK);
    EXPECT_EQ(r.putField(u"nope", Variant::fromI4(3)), DISP_E_UNKNOWNNAME);
    Record r2(uniqueDoc);
    // Set by index, with mlVersion left unset, so the array holds a record with both fields and
    // one with an empty field, and both must survive the round trip.
    r2.setField(0, Variant::fromI4(42));
    const ArrayValue array = ArrayValue::records(uniqueDoc, {r, r2});
    const QByteArray bytes = encode([&](auto &m) {
        m.writeVariant(Variant::fromRecord(r));
        m.writeSafeArray(&array);
    });
    MemoryChannel in(bytes);
    ArgumentMarshaller m(&in, nullptr);
    Variant v;
    // Both values share one stream, so they are read in the order of writing. The array can be
    // read only if the variant reader took exactly its own bytes.
    ASSERT_TRUE(m.readVariant(&v));
    EXPECT_EQ(v, Variant::fromRecord(r));
    std::shared_ptr<ArrayValue> back;
    ASSERT_TRUE(m.readSafeArray(&back));
    EXPECT_EQ(*back, array);
}

TEST(LathewireCodec, MarkerInsideARecordEndsItQuietly)
{
    const auto uniqueDoc = recordType(kUniqueDocument);
    // A record whose second field is cut by the next item (tag 0, S_OK).
    const QByteArray bytes = encode([&](auto &m) {
        // The record is written by hand, as library GUID, type GUID and then a variant for each
        // field, so that it can be broken off after field 0.
        m.writeGuid(kVelmoraApiLibrary);
        m.writeGuid(uniqueDoc->guid);
        m.writeVariant(Variant::fromI4(9));
        m.mvWriteItem(0);
        m.writeInt32(0);
    });
    MemoryChannel in(bytes);
    ArgumentMarshaller m(&in, nullptr);
    Record r;
    // Where the 00 of the second field is due the reader meets 01. It takes this as the start of
    // the next item and not as an error, so readRecord returns false without throwing.
    EXPECT_FALSE(m.readRecord(&r));
    EXPECT_EQ(r.field(0), Variant::fromI4(9)) << "fields read before the marker stay set";
    EXPECT_TRUE(r.field(1).isEmpty());
    EXPECT_TRUE(m.endFlag());
    std::int32_t skipped = 5;
    EXPECT_FALSE(m.readInt32(&skipped)) << "no further values until the item is read";
    EXPECT_EQ(skipped, 5);
    std::int32_t tag = -1;
    // The 01 byte was taken while the record was read, so this call goes straight on to the tag.
    // Asking for another marker would fail on the tag's own 00. Afterwards values can be read
    // again.
    m.mbReadItem(&tag); // no second marker is read
    EXPECT_EQ(tag, 0);
    std::int32_t hr = -1;
    ASSERT_TRUE(m.readInt32(&hr));
    EXPECT_EQ(hr, 0);
}

TEST(LathewireCodec, RefusalsAndMalformedInput)
{
    const auto uniqueDoc = recordType(kUniqueDocument);
    // Packs the bytes and the reading call into a function without arguments for expectComError to
    // run. The bytes are held by pointer only, which suits string literals.
    const auto readFrom = [](const char *bytes, const std::function<void(ArgumentMarshaller &)> &read) {
        return [bytes, read] {
            MemoryChannel in(hex(bytes));
            ArgumentMarshaller m(&in, nullptr);
            read(m);
        };
    };
    const QString invalid = QStringLiteral("An invalid response was returned.");
    expectComError(readFrom("00 00000000",
                            [](auto &m) {
                                // A tag read needs 01 and here meets the 00 of an ordinary value.
                                std::int32_t t;
                                m.mbReadItem(&t);
                            }),
                   E_INVALIDARG, invalid);
    expectComError(readFrom("00 ffffffff",
                            [](auto &m) {
                                // The length is 0xFFFFFFFF, or -1 as a signed number. Nothing
                                // follows it, so the text also shows that the length itself is
                                // refused before any data is asked for.
                                BStr s;
                                m.readString(&s);
                            }),
                   E_INVALIDARG, invalid);
    expectComError(readFrom("00 03000000 00 414243",
                            [](auto &m) {
                                // All three announced bytes are present, but 3 is not a whole
                                // number of two-byte characters.
                                BStr s;
                                m.readString(&s);
                            }),
                   E_INVALIDARG, invalid);
    expectComError(readFrom("00 00000080",
                            [](auto &m) {
                                // 0x80000000 is the lowest bit pattern that is negative as a
                                // signed 32-bit length.
                                QByteArray b;
                                m.readBlob(&b);
                            }),
                   E_INVALIDARG, invalid);
    expectComError(readFrom("00 0300 00 ffffff7f",
                            [](auto &m) {
                                // 0x7FFFFFFF int32 elements would need almost 8 GiB, and the count
                                // alone is refused. The 0x03FFFFFF elements in the last codec test
                                // are accepted as a count and fail only when the data ends.
                                std::shared_ptr<ArrayValue> a;
                                m.readSafeArray(&a);
                            }),
                   E_INVALIDARG, invalid);
    // A 16-byte VARIANT whose inner type is a string pointer is refused.
    expectComError(readFrom("00 0300 00 0800 000000000000 0000000000000000",
                            [](auto &m) {
                                // The tag unit says VT_I4 (0300) while the 16-byte unit says
                                // VT_BSTR (0800), so the inner type has to be checked by itself
                                // and not taken from the tag.
                                Variant v;
                                m.readVariant(&v);
                            }),
                   E_INVALIDARG, QStringLiteral("Tried to write variant of unsupported type"));
    expectComError(readFrom("00 0000 00",
                            [](auto &m) {
                                // Element type 0 is refused before the count is read. Otherwise
                                // the missing count bytes would give the error for an answer that
                                // ended.
                                std::shared_ptr<ArrayValue> a;
                                m.readSafeArray(&a);
                            }),
                   E_INVALIDARG, QStringLiteral("The type of SAFEARRAY is not implemented!"));
    expectComError(readFrom("",
                            [](auto &m) {
                                // The end of the answer throws with a code and text of its own,
                                // unlike an item marker, which only makes a read return false.
                                std::int32_t v;
                                m.readInt32(&v);
                            }),
                   HRESULT(0x80070026), QStringLiteral("Failed to read arguments from server."));

    // The error leaves encode() before it returns, so there is no result to keep. The functions
    // passed in refer to local arrays, which are still alive when expectComError runs them.
    const auto writeOnly = [](const std::function<void(ArgumentMarshaller &)> &write) {
        return [write] { encode(write); };
    };
    ArrayValue twoDims = ArrayValue::fromInt32({1, 2, 3, 4});
    twoDims.setDimensions(2);
    expectComError(writeOnly([&](auto &m) { m.writeSafeArray(&twoDims); }), E_INVALIDARG,
                   QStringLiteral("We only support safe arrays with one dimension."));
    const ArrayValue variants = ArrayValue::variants({Variant::fromI4(1)});
    expectComError(writeOnly([&](auto &m) { m.writeSafeArray(&variants); }), E_INVALIDARG,
                   QStringLiteral("The type of SAFEARRAY is not implemented!"));
    // With lower bound 1 the only valid index is 1. The error is that of fetching an element, so
    // the writer counts from 0 whatever the bound is.
    ArrayValue shifted = ArrayValue::fromInt32({1});
    shifted.setLowerBound(1);
    expectComError(writeOnly([&](auto &m) { m.writeSafeArray(&shifted); }), DISP_E_BADINDEX,
                   QStringLiteral("Failed to get element in SAFEARRAY."));
    expectComError(writeOnly([&](auto &m) { m.writeVariant(Variant::fromUI8(1)); }), E_INVALIDARG,
                   QStringLiteral("Tried to write variant of unsupported type"));
    // Only the library is filled in. A record type without fields is refused instead of being sent
    // as two bare GUIDs.
    auto noFields = std::make_shared<RecordInfo>();
    noFields->library = kVelmoraApiLibrary;
    expectComError(writeOnly([&](auto &m) { m.writeRecord(Record(noFields)); }), E_INVALIDARG,
                   QStringLiteral("Invalid UDT being marshalled."));
    expectComError(writeOnly([&](auto &m) { m.writeInterface(nullptr); }), E_POINTER,
                   QStringLiteral("Failed to marshall interface pointer in safe array."));
    // An unknown record type on the wire.
    expectComError(readFrom("00 00000000000000000000000000000000 00 00000000000000000000000000000001",
                            [](auto &m) {
                                Record r;
                                m.readRecord(&r);
                            }),
                   TYPE_E_LIBNOTREGISTERED, QStringLiteral("Failed to create IRecordInfo interface."));
    (void)uniqueDoc;
}

TEST(LathewireCodec, ReplyItemLoop)
{
    // hr also chooses the path: readReplyItems returns a success code but throws a failure code as
    // ComError. Text and details are compared on the failure path only.
    struct Case
    {
        const char *name;
        std::function<void(ArgumentMarshaller &)> reply;
        HRESULT hr;
        QString text;
        QString details;
    };
    const std::vector<Case> cases = {
        {"texts then success drop both",
         [](auto &m) {
             // Tags 1 and 2 carry texts and tag 0 carries the HRESULT that closes the reply. The
             // texts are needed only if that result is a failure.
             m.mvWriteItem(1);
             m.writeString(QStringLiteral("first"));
             m.mvWriteItem(2);
             m.writeString(QStringLiteral("second"));
             m.mvWriteItem(0);
             m.writeInt32(S_OK);
         },
         S_OK, QString(), QString()},
        {"failure alone has an empty text",
         [](auto &m) {
             m.mvWriteItem(0);
             m.writeInt32(E_FAIL);
         },
         E_FAIL, QString(), QString()},
        {"a later tag 1 wins, tag 2 goes to the details",
         [](auto &m) {
             m.mvWriteItem(1);
             m.writeString(QStringLiteral("old"));
             m.mvWriteItem(2);
             m.writeString(QStringLiteral("more"));
             m.mvWriteItem(1);
             m.writeString(QStringLiteral("new"));
             m.mvWriteItem(0);
             m.writeInt32(E_ACCESSDENIED);
         },
         E_ACCESSDENIED, QStringLiteral("new"), QStringLiteral("more")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MemoryChannel in(encode(c.reply));
        ArgumentMarshaller m(&in, nullptr);
        // Starts as false, so that it shows whether the reply set it: success must turn it on and
        // a failure must leave it alone.
        std::atomic<bool> session {false};
        try {
            EXPECT_EQ(readReplyItems(m, nullptr, &session), c.hr);
            EXPECT_TRUE(session.load());
        } catch (const ComError &e) {
            EXPECT_EQ(e.error(), c.hr);
            EXPECT_EQ(e.description(), c.text);
            EXPECT_EQ(detailsOf(e.errorInfo().get()), c.details);
            EXPECT_FALSE(session.load());
        }
    }

    // A short operation item leaves the missing values unchanged, and an
    // unexpected item that still holds values fails the next tag read.
    MemoryChannel in(encode([](auto &m) {
        m.mvWriteItem(3);
        m.writeInt32(11);
        m.mvWriteItem(0);
        m.writeInt32(S_OK);
    }));
    ArgumentMarshaller m(&in, nullptr);
    std::int32_t first = 0, second = 99;
    EXPECT_EQ(readReplyItems(
                  m,
                  [&](std::int32_t tag, ArgumentMarshaller &r) {
                      ASSERT_EQ(tag, 3);
                      r.readInt32(&first);
                      // Item 3 holds one int32 and the handler asks for two. This read meets the
                      // 01 of the next item, returns false and leaves 99 in place, and the loop
                      // then goes on with tag 0.
                      r.readInt32(&second);
                  },
                  nullptr),
              S_OK);
    EXPECT_EQ(first, 11);
    EXPECT_EQ(second, 99);

    MemoryChannel in2(encode([](auto &m) {
        m.mvWriteItem(77);
        m.writeInt32(1);
        m.mvWriteItem(0);
        m.writeInt32(S_OK);
    }));
    ArgumentMarshaller m2(&in2, nullptr);
    // Without a handler nobody reads the int32 in item 77, so the next tag read finds its 00 where
    // 01 is due.
    expectComError([&] { readReplyItems(m2, nullptr, nullptr); }, E_INVALIDARG,
                   QStringLiteral("An invalid response was returned."));
}

TEST(LathewirePassword, ScramblingLengthsAndReverse)
{
    // Scrambling adds 10 characters, so 5 become 15 and an empty password becomes 10.
    EXPECT_EQ(scramblePassword(QStringLiteral("abcde")).size(), 15);
    EXPECT_EQ(scramblePassword(QString()).size(), 10);
    EXPECT_NE(scramblePassword(QStringLiteral("abcde")).mid(10), QStringLiteral("abcde"));
    // The round trip has to work for the characters beyond the end of the key as well.
    const QString longer = QStringLiteral("a password longer than the eighteen-entry key");
    EXPECT_EQ(unscramblePassword(scramblePassword(longer)), longer);
    EXPECT_EQ(unscramblePassword(scramblePassword(QString())), QString());
    // Five characters are fewer than the 10 that scrambling adds, so this cannot be a scrambled
    // password. The result is empty and no error is raised.
    EXPECT_EQ(unscramblePassword(QStringLiteral("short")), QString());
}

TEST(LathewireCodec, AnnouncedCountsCostNothingBeforeTheirBytes)
{
    // A few bytes announce a string of 64 MiB, a blob of 512 MiB and an
    // array of 256 MiB, then the answer ends. The reader may take memory only
    // as bytes arrive: with the address space held to a little more than is
    // in use now, each read fails because the answer ended, not for want of
    // memory.
    struct Row
    {
        const char *name;
        const char *bytes;
        std::function<void(ArgumentMarshaller &)> read;
    };
    // The sizes are valid in form, so that only the missing data can fail: 0x03FFFFFE bytes is 64
    // MiB less 2 and even, as a string needs, and 0x03FFFFFF int32 elements are 256 MiB less 4
    // bytes.
    const std::vector<Row> rows = {
        {"string", "00 feffff03 00 4142",
         [](auto &m) {
             BStr s;
             m.readString(&s);
         }},
        {"blob", "00 feffff1f 00 78",
         [](auto &m) {
             QByteArray b;
             m.readBlob(&b);
         }},
        {"array of int32", "00 0300 00 ffffff03 00 01000000",
         [](auto &m) {
             std::shared_ptr<ArrayValue> a;
             m.readSafeArray(&a);
         }},
        {"array of doubles", "00 0500 00 ffffff01 00 0000000000000000",
         [](auto &m) {
             std::shared_ptr<ArrayValue> a;
             m.readSafeArray(&a);
         }},
    };
    QFile statm(QStringLiteral("/proc/self/statm"));
    ASSERT_TRUE(statm.open(QIODevice::ReadOnly));
    // The first number in statm is the size of the address space in pages, the quantity that
    // RLIMIT_AS limits.
    const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
    ASSERT_GT(pages, 0);
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit tight = old;
    // The 48 MiB of room is less than the smallest announced size, 64 MiB, so reserving an
    // announced length at once would end in bad_alloc. Only the soft limit is lowered, because a
    // process may raise that again up to its hard limit.
    tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(48) << 20);
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    for (const Row &row : rows) {
        MemoryChannel in(hex(row.bytes));
        ArgumentMarshaller m(&in, nullptr);
        QString outcome;
        try {
            row.read(m);
            outcome = QStringLiteral("no error");
        } catch (const ComError &e) {
            outcome = e.description();
        } catch (const std::bad_alloc &) {
            outcome = QStringLiteral("out of memory");
        }
        // An ASSERT would leave the test here and skip the setrlimit below, so the rest of the
        // process would run under the tight limit.
        EXPECT_EQ(outcome.toStdString(), "Failed to read arguments from server.") << row.name;
    }
    setrlimit(RLIMIT_AS, &old);
}
