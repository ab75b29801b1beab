/*
 * Pins the text form, byte form, ordering and hashing of a GUID, along with the parsers'
 * strictness and the bits of generated values. A single sample, parsed once, serves the field,
 * byte and round-trip checks, so those agree on one value in its different forms. The parsers
 * return an optional-like result, and malformed input has to come back empty. The closing cases
 * look at properties of whole sets or pairs of values instead of the sample.
 */
#include "platform/guid.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

namespace {

// Built during static initialisation, so the braced parser already runs before the first test
// starts.
const Guid kSample = Guid::parseBraced(u"{D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8C}").value();

} // namespace

TEST(Guid, FieldsFromText)
{
    EXPECT_EQ(kSample.Data1, 0xD0D8ECE4u);
    EXPECT_EQ(kSample.Data2, 0xA55Au);
    EXPECT_EQ(kSample.Data3, 0x42B5u);
    const std::array<std::uint8_t, 8> d4 {0x8A, 0x08, 0x4D, 0xF7, 0xD5, 0x53, 0xDF, 0x8C};
    EXPECT_EQ(kSample.Data4, d4);
}

TEST(Guid, ByteLayoutIsLittleEndianForFirstThreeFields)
{
    // The first three fields are byte-swapped: D0D8ECE4 becomes E4 EC D8 D0, A55A becomes 5A A5
    // and 42B5 becomes B5 42. The eight bytes of Data4 keep their order.
    const QByteArray expected = QByteArray::fromHex("E4ECD8D05AA5B5428A084DF7D553DF8C");
    EXPECT_EQ(kSample.toBytes(), expected);
    EXPECT_EQ(Guid::fromBytes(expected), kSample);
    // Exactly 16 bytes are required: 15 and 17 are both refused, so neither padding nor cutting
    // takes place.
    EXPECT_FALSE(Guid::fromBytes(expected.left(15)).has_value());
    EXPECT_FALSE(Guid::fromBytes(expected + '\0').has_value());
}

TEST(Guid, TextRoundTripBothForms)
{
    EXPECT_EQ(kSample.toString(), QStringLiteral("{D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8C}"));
    EXPECT_EQ(kSample.toPlainString(), QStringLiteral("D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8C"));
    EXPECT_EQ(Guid::parseBraced(kSample.toString()), kSample);
    EXPECT_EQ(Guid::parsePlain(kSample.toPlainString()), kSample);
    EXPECT_EQ(Guid::parse(kSample.toString()), kSample);
    EXPECT_EQ(Guid::parse(kSample.toPlainString()), kSample);
    // Lower case is accepted on input; output is upper case.
    EXPECT_EQ(Guid::parseBraced(u"{d0d8ece4-a55a-42b5-8a08-4df7d553df8c}"), kSample);
}

TEST(Guid, StrictParserRefusesMalformedText)
{
    struct Row
    {
        const char *name;
        const char16_t *text;
    };
    // The moved dash, the replaced dash and the non-hex digit keep the full text length, so a
    // length check alone would let them through; positions and digits have to be checked as well.
    const Row rows[] = {
        {"missing opening brace", u"D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8C}"},
        {"missing closing brace", u"{D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8C"},
        {"no braces", u"D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8C"},
        {"31 hex digits", u"{D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8}"},
        {"33 hex digits", u"{D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8CA}"},
        {"dash moved", u"{D0D8ECE-4A55A-42B5-8A08-4DF7D553DF8C}"},
        {"dash replaced", u"{D0D8ECE4_A55A-42B5-8A08-4DF7D553DF8C}"},
        {"non-hex digit", u"{D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8G}"},
        {"spaces", u"{ D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8C}"},
        {"empty", u""},
    };
    for (const Row &r : rows)
        EXPECT_FALSE(Guid::parseBraced(QStringView(r.text)).has_value()) << r.name;
    EXPECT_FALSE(Guid::parsePlain(u"{D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8C}").has_value());
    EXPECT_FALSE(Guid::parsePlain(u"D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8").has_value());
    // parse() takes either form, but a text with just one brace matches neither.
    EXPECT_FALSE(Guid::parse(u"{D0D8ECE4-A55A-42B5-8A08-4DF7D553DF8C").has_value());
}

TEST(Guid, CreateGivesDistinctVersion4Values)
{
    QSet<Guid> seen;
    for (int i = 0; i < 200; ++i) {
        const Guid g = Guid::create();
        // The top four bits of Data3 hold the version; a Data3 of 0x42B5 shifted right by 12 gives
        // 4.
        EXPECT_EQ(g.Data3 >> 12, 4);
        // The top two bits of this byte must be binary 10, the RFC variant: 0x8A & 0xC0 is 0x80.
        EXPECT_EQ(g.Data4[0] & 0xC0, 0x80);
        seen.insert(g);
    }
    // The set drops duplicates, so a size of 200 means that no value came up twice.
    EXPECT_EQ(seen.size(), 200);
    EXPECT_FALSE(Guid::create().isNull());
    EXPECT_TRUE(Guid::null().isNull());
}

TEST(Guid, ComparisonAndHashFollowValue)
{
    const Guid a = Guid::parse(u"00000001-0000-0000-0000-000000000000").value();
    const Guid b = Guid::parse(u"00000002-0000-0000-0000-000000000000").value();
    // Differs from a in the last byte of Data4 alone, so ordering, equality and hash must all
    // reach the final byte.
    const Guid c = Guid::parse(u"00000001-0000-0000-0000-000000000001").value();
    EXPECT_LT(a, b);
    EXPECT_LT(a, c);
    EXPECT_NE(a, c);
    Guid copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_EQ(qHash(copy), qHash(a));
    // Unequal values may share a hash in general; this pair shows that the last byte has an
    // influence on it.
    EXPECT_NE(qHash(a), qHash(c));
}
