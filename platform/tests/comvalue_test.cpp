// Safe arrays of any element type, record values and the record-type
// registry of the COM-like layer.
#include "platform/comvalue.h"

#include <gtest/gtest.h>

namespace {

const Guid kLibrary = Guid::literal("{6E0A1F52-3C77-4B1D-9A0E-21C4D5F60718}");
const Guid kPoint = Guid::literal("{0C8E9D10-5B2A-4F3E-8D71-9A6B5C4D3E2F}");

// Registers the Point type and returns its description. Both record tests call it, so registering
// the same library again has to work. A failed lookup is only recorded by EXPECT, and the caller
// then gets a null pointer.
std::shared_ptr<const RecordInfo> pointType()
{
    hs::com::registerRecordTypes(kLibrary, 1, 0, {{"Point", kPoint, {{"x", VT_I4}, {"y", VT_I4}, {"label", VT_BSTR}}}});
    std::shared_ptr<const RecordInfo> info;
    EXPECT_EQ(GetRecordInfoFromGuids(kLibrary, 1, 0, 9, kPoint, &info), S_OK);
    return info;
}

} // namespace

TEST(ComRecords, RegistryLookups)
{
    const auto info = pointType();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->name, QStringLiteral("Point"));
    // Field indexes start at 0 and follow the order of registration.
    EXPECT_EQ(info->fieldIndex(u"label"), 2);
    std::shared_ptr<const RecordInfo> none;
    // Another major version counts as another library, so it gives the same error as an unknown
    // library id. Only when the library matches does an unknown type id give the element error.
    EXPECT_EQ(GetRecordInfoFromGuids(kLibrary, 2, 0, 9, kPoint, &none), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(GetRecordInfoFromGuids(Guid::create(), 1, 0, 9, kPoint, &none), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(GetRecordInfoFromGuids(kLibrary, 1, 0, 9, Guid::create(), &none), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_FALSE(none);
    EXPECT_EQ(GetRecordInfoFromGuids(kLibrary, 1, 0, 9, kPoint, nullptr), E_POINTER);
}

TEST(ComRecords, RecordsInVariantsCompareByContent)
{
    const auto info = pointType();
    Record a(info);
    ASSERT_EQ(a.putField(u"x", Variant::fromI4(3)), S_OK);
    Record b(info);
    // Both records share one type description, so the difference can only come from x, which b has
    // not set yet.
    EXPECT_FALSE(Variant::fromRecord(a) == Variant::fromRecord(b));
    ASSERT_EQ(b.putField(u"x", Variant::fromI4(3)), S_OK);
    EXPECT_EQ(Variant::fromRecord(a), Variant::fromRecord(b));
    Record back;
    ASSERT_TRUE(Variant::fromRecord(a).toRecord(&back));
    EXPECT_EQ(back.value(u"x"), Variant::fromI4(3));
    // Reading an unknown field gives an empty variant instead of an error.
    EXPECT_TRUE(back.value(u"missing").isEmpty());
    EXPECT_FALSE(Variant::fromI4(1).toRecord(&back));
}

TEST(ComArrays, VariantArraysKeepOneFormPerType)
{
    // Byte and int32 arrays keep their older forms inside a variant.
    ArrayValue bytes = ArrayValue::fixed(VT_UI1, 3);
    // The other elements are never written; the comparison below expects 0, 7, 0, so a fixed array
    // must start zeroed.
    bytes.elementBytes(1)[0] = 7;
    const Variant vb = Variant::fromArray(bytes);
    QByteArray raw;
    ASSERT_TRUE(vb.toBytes(&raw));
    EXPECT_EQ(raw, QByteArray("\0\7\0", 3));
    ArrayValue again;
    ASSERT_TRUE(vb.toArray(&again));
    EXPECT_EQ(again, bytes);
    // Both ways of building an int32 array must give equal variants, or comparisons would depend
    // on which call made them.
    EXPECT_EQ(Variant::fromArray(ArrayValue::fromInt32({4, 5})), Variant::fromInts(IntSafeArray({4, 5})));

    const ArrayValue strings = ArrayValue::strings({BStr(QStringLiteral("a")), BStr()});
    const Variant vs = Variant::fromArray(strings);
    EXPECT_EQ(vs.vt(), VARTYPE(VT_ARRAY | VT_BSTR));
    ASSERT_TRUE(vs.toArray(&again));
    EXPECT_EQ(again, strings);
    // A null string inside an array must stay null and not turn into an empty one.
    EXPECT_TRUE(again.stringElements()[1].isNull());

    // Carries the type code of an array but no array, so vt() alone does not tell whether toArray
    // will succeed.
    const Variant nullArray = Variant::fromNullArray(VT_RECORD);
    EXPECT_EQ(nullArray.vt(), VARTYPE(VT_ARRAY | VT_RECORD));
    EXPECT_TRUE(nullArray.isNullArray());
    EXPECT_FALSE(nullArray.toArray(&again));
    EXPECT_FALSE(vs.isNullArray());

    // The second element is itself an array, yet it counts as one.
    const ArrayValue nested = ArrayValue::variants({Variant::fromI4(1), vs});
    EXPECT_EQ(nested.count(), 2u);
    EXPECT_EQ(Variant::fromArray(nested), Variant::fromArray(nested));
    // Strings have no fixed element size, which is reported as 0.
    EXPECT_EQ(ArrayValue::fixedElementSize(VT_BSTR), 0u);
    EXPECT_EQ(ArrayValue::fixed(VT_R8, 2).count(), 2u);
}
