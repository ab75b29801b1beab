#pragma once
// Safe arrays of any element type (fixed-size numbers, strings, variants,
// records) and record values described by record types, with the process's
// record-type registry keyed by (type library GUID, record GUID).
//
// A record type lists its fields in declaration order with their variant
// type codes; a record value holds one Variant per field. Record types are
// registered from one table per type library (registerRecordTypes) and found
// again with GetRecordInfoFromGuids, as a type library would serve them.

#include "platform/com.h"

#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = HRESULT(0x8002801Du);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = HRESULT(0x8002802Bu);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = HRESULT(0x80020006u);

struct RecordField
{
    QString name;
    VARTYPE vt = VT_EMPTY; // VT_RECORD | VT_ARRAY for an array of records
};

// One record type: its library, its GUID, its name and its fields in order.
class RecordInfo
{
public:
    Guid library;
    Guid guid;
    QString name;
    std::vector<RecordField> fields;

    // Index of a field by name (exact case), or -1.
    int fieldIndex(QStringView fieldName) const;
};

// One record value: a type and one Variant per field (VT_EMPTY at first).
class Record
{
public:
    Record() = default;
    explicit Record(std::shared_ptr<const RecordInfo> info);

    const std::shared_ptr<const RecordInfo> &info() const { return m_info; }
    size_t fieldCount() const { return m_values.size(); }
    const Variant &field(size_t index) const { return m_values.at(index); }
    void setField(size_t index, Variant value) { m_values.at(index) = std::move(value); }
    // By name: DISP_E_UNKNOWNNAME for a name the type lacks.
    HRESULT getField(QStringView fieldName, Variant *out) const;
    HRESULT putField(QStringView fieldName, Variant value);
    // The value of a field by name (VT_EMPTY when the type lacks it).
    Variant value(QStringView fieldName) const;

    friend bool operator==(const Record &a, const Record &b);

private:
    std::shared_ptr<const RecordInfo> m_info;
    std::vector<Variant> m_values;
};

// A safe array of one element type. Arrays built here are one-dimensional
// with the lower bound 0; the dimension count and the lower bound can be set
// to describe arrays coming from elsewhere, which writers of one-dimensional
// arrays then refuse.
class ArrayValue
{
public:
    ArrayValue() = default; // element type VT_EMPTY: not a usable array

    // Zero-filled elements of a fixed-size type (fixedElementSize > 0).
    static ArrayValue fixed(VARTYPE elementType, size_t count);
    static ArrayValue strings(std::vector<BStr> elements);
    static ArrayValue variants(std::vector<Variant> elements);
    static ArrayValue records(std::shared_ptr<const RecordInfo> info, std::vector<Record> elements);
    static ArrayValue fromInt32(const std::vector<std::int32_t> &values);

    // Bytes of one element of a fixed-size type, 0 for any other type.
    static std::uint32_t fixedElementSize(VARTYPE elementType);

    VARTYPE elementType() const { return m_type; }
    size_t count() const;
    LONG lowerBound() const { return m_lowerBound; }
    void setLowerBound(LONG lowerBound) { m_lowerBound = lowerBound; }
    LONG upperBound() const { return m_lowerBound + LONG(count()) - 1; }
    std::uint16_t dimensions() const { return m_dimensions; }
    void setDimensions(std::uint16_t dimensions) { m_dimensions = dimensions; }
    const std::shared_ptr<const RecordInfo> &recordInfo() const { return m_recordInfo; }

    // Fixed-size elements: the element's bytes (little-endian).
    const std::uint8_t *elementBytes(size_t index) const;
    std::uint8_t *elementBytes(size_t index);
    std::int32_t int32At(size_t index) const;

    const std::vector<BStr> &stringElements() const { return m_strings; }
    std::vector<BStr> &stringElements() { return m_strings; }
    const std::vector<Variant> &variantElements() const { return m_variants; }
    std::vector<Variant> &variantElements() { return m_variants; }
    const std::vector<Record> &recordElements() const { return m_records; }
    std::vector<Record> &recordElements() { return m_records; }

    friend bool operator==(const ArrayValue &a, const ArrayValue &b);

private:
    VARTYPE m_type = VT_EMPTY;
    LONG m_lowerBound = 0;
    std::uint16_t m_dimensions = 1;
    QByteArray m_fixed;
    std::vector<BStr> m_strings;
    std::vector<Variant> m_variants;
    std::vector<Record> m_records;
    std::shared_ptr<const RecordInfo> m_recordInfo;
};

namespace hs::com {

// One row of a record-type table.
struct RecordTypeDef
{
    const char *name;
    Guid guid;
    std::vector<std::pair<const char *, VARTYPE>> fields;
};

// Registers every record type of the table under the library GUID and
// version (an existing registration of the same key is replaced).
void registerRecordTypes(const Guid &library, std::uint16_t majorVersion, std::uint16_t minorVersion,
                         const std::vector<RecordTypeDef> &table);

} // namespace hs::com

// The record type (library GUID and version, record GUID): S_OK,
// TYPE_E_LIBNOTREGISTERED for an unknown library or version,
// TYPE_E_ELEMENTNOTFOUND for an unknown record. The locale is not used.
HRESULT GetRecordInfoFromGuids(const Guid &library, ULONG majorVersion, ULONG minorVersion, std::uint32_t lcid,
                               const Guid &record, std::shared_ptr<const RecordInfo> *out);
