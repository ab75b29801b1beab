/*
 * Implements records with named fields, arrays whose storage depends on the element type, the
 * Variant members that carry both, and a process-wide table of record types. registerRecordTypes
 * fills that table and must run before GetRecordInfoFromGuids, which hands out the shared
 * read-only RecordInfo a Record sizes its values from. fromArray and fromRecord copy their
 * argument into the Variant, and toArray and toRecord copy it out again, so neither side sees the
 * other's later edits. The registry is the one piece of shared state, and a mutex guards it.
 */
#include "platform/comvalue.h"

#include <QHash>

#include <cstring>
#include <mutex>

// ---------------------------------------------------------------------------
// Records

int RecordInfo::fieldIndex(QStringView fieldName) const
{
    // Linear search by exact, case-sensitive name; with duplicate names the first field wins.
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == fieldName)
            return int(i);
    }
    return -1;
}

Record::Record(std::shared_ptr<const RecordInfo> info) : m_info(std::move(info))
{
    // m_values runs parallel to the type's fields, each slot starting as VT_EMPTY. Without a type
    // there are no slots, and the name lookups below then fail with DISP_E_UNKNOWNNAME.
    if (m_info)
        m_values.resize(m_info->fields.size());
}

HRESULT Record::getField(QStringView fieldName, Variant *out) const
{
    if (!out)
        return E_POINTER;
    const int i = m_info ? m_info->fieldIndex(fieldName) : -1;
    if (i < 0)
        return DISP_E_UNKNOWNNAME;
    *out = m_values[size_t(i)];
    return S_OK;
}

// The value is stored as given and keeps its own type code; the field's declared type is not
// consulted.
HRESULT Record::putField(QStringView fieldName, Variant value)
{
    const int i = m_info ? m_info->fieldIndex(fieldName) : -1;
    if (i < 0)
        return DISP_E_UNKNOWNNAME;
    m_values[size_t(i)] = std::move(value);
    return S_OK;
}

Variant Record::value(QStringView fieldName) const
{
    Variant v;
    // The result can be ignored because getField leaves its output alone on failure, so an unknown
    // name yields VT_EMPTY.
    getField(fieldName, &v);
    return v;
}

bool operator==(const Record &a, const Record &b)
{
    // Registering a library again creates new RecordInfo objects, so different pointers may still
    // mean the same type; the library and record GUIDs then decide. Two records without a type
    // also match here.
    const bool sameType = a.m_info == b.m_info
        || (a.m_info && b.m_info && a.m_info->library == b.m_info->library && a.m_info->guid == b.m_info->guid);
    return sameType && a.m_values == b.m_values;
}

// ---------------------------------------------------------------------------
// Arrays

std::uint32_t ArrayValue::fixedElementSize(VARTYPE elementType)
{
    switch (elementType) {
    case VT_I1:
    case VT_UI1:
        return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
        return 2;
    case VT_I4:
    case VT_UI4:
    case VT_R4:
    case VT_ERROR:
    case VT_INT:
    case VT_UINT:
        return 4;
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_I8:
        return 8;
    default:
        return 0;
    }
}

ArrayValue ArrayValue::fixed(VARTYPE elementType, size_t count)
{
    ArrayValue a;
    a.m_type = elementType;
    // Zero-filled, so elements not yet written read as 0. Three VT_I4 elements take 3 * 4 = 12
    // bytes.
    a.m_fixed = QByteArray(qsizetype(count * fixedElementSize(elementType)), '\0');
    return a;
}

ArrayValue ArrayValue::strings(std::vector<BStr> elements)
{
    ArrayValue a;
    a.m_type = VT_BSTR;
    a.m_strings = std::move(elements);
    return a;
}

ArrayValue ArrayValue::variants(std::vector<Variant> elements)
{
    ArrayValue a;
    a.m_type = VT_VARIANT;
    a.m_variants = std::move(elements);
    return a;
}

ArrayValue ArrayValue::records(std::shared_ptr<const RecordInfo> info, std::vector<Record> elements)
{
    ArrayValue a;
    a.m_type = VT_RECORD;
    a.m_recordInfo = std::move(info);
    a.m_records = std::move(elements);
    return a;
}

ArrayValue ArrayValue::fromInt32(const std::vector<std::int32_t> &values)
{
    ArrayValue a = fixed(VT_I4, values.size());
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!values.empty())
        std::memcpy(a.m_fixed.data(), values.data(), values.size() * 4);
    return a;
}

size_t ArrayValue::count() const
{
    // The element type selects which container is in use. For packed types the count is derived
    // from the buffer: 12 bytes of VT_I4 give 12 / 4 = 3.
    switch (m_type) {
    case VT_BSTR:
        return m_strings.size();
    case VT_VARIANT:
        return m_variants.size();
    case VT_RECORD:
        return m_records.size();
    default: {
        const std::uint32_t size = fixedElementSize(m_type);
        return size ? size_t(m_fixed.size()) / size : 0;
    }
    }
}

// The index is not checked; callers must keep it below count() and use a packed element type.
const std::uint8_t *ArrayValue::elementBytes(size_t index) const
{
    return reinterpret_cast<const std::uint8_t *>(m_fixed.constData()) + index * fixedElementSize(m_type);
}

std::uint8_t *ArrayValue::elementBytes(size_t index)
{
    // Non-const data() detaches a buffer shared with a copy of this array, so writing here leaves
    // that copy unchanged. Pointers obtained before the detach do not refer to the new buffer.
    return reinterpret_cast<std::uint8_t *>(m_fixed.data()) + index * fixedElementSize(m_type);
}

std::int32_t ArrayValue::int32At(size_t index) const
{
    std::int32_t v = 0;
    // Accepts any 4-byte type, so a VT_R4 element comes back as its bit pattern, not a converted
    // number. Other sizes and indexes past the end give 0. memcpy avoids alignment and aliasing
    // problems.
    if (fixedElementSize(m_type) == 4 && index < count())
        std::memcpy(&v, elementBytes(index), 4);
    return v;
}

bool operator==(const ArrayValue &a, const ArrayValue &b)
{
    // Packed elements compare as bytes, so in a VT_R8 array 0.0 and -0.0 differ, although two
    // VT_R8 variants holding them are equal.
    return a.m_type == b.m_type && a.m_lowerBound == b.m_lowerBound && a.m_dimensions == b.m_dimensions
        && a.m_fixed == b.m_fixed && a.m_strings == b.m_strings && a.m_variants == b.m_variants
        && a.m_records == b.m_records;
}

// ---------------------------------------------------------------------------
// Variants holding arrays and records

Variant Variant::fromArray(const ArrayValue &a)
{
    const auto vt = VARTYPE(VT_ARRAY | a.elementType());
    // One-dimensional byte and int32 arrays take the same storage as fromBytes and fromInts, so
    // equal content compares equal whichever way it was made. Arrays with more dimensions stay an
    // ArrayValue, because SafeArray has a single bound.
    if (a.dimensions() == 1 && (a.elementType() == VT_UI1 || a.elementType() == VT_I4)) {
        // With no elements p stays null, and the range from p to p + 0 is a valid empty one.
        const auto *p = a.count() ? a.elementBytes(0) : nullptr;
        if (a.elementType() == VT_UI1)
            return Variant(vt, ByteSafeArray(std::vector<std::uint8_t>(p, p + a.count()), a.lowerBound()));
        std::vector<std::int32_t> ints(a.count());
        for (size_t i = 0; i < ints.size(); ++i)
            ints[i] = a.int32At(i);
        return Variant(vt, IntSafeArray(std::move(ints), a.lowerBound()));
    }
    // The copy is const and shared by copies of the variant, so copying a variant does not
    // duplicate the elements.
    return Variant(vt, std::make_shared<const ArrayValue>(a));
}

Variant Variant::fromNullArray(VARTYPE elementType)
{
    // The null pointer is stored as an ArrayValue pointer for every element type, which is what
    // isNullArray looks for. VT_UI1 gives code 0x2011 with no ByteSafeArray, unlike an empty byte
    // array.
    return Variant(VARTYPE(VT_ARRAY | elementType), std::shared_ptr<const ArrayValue>());
}

Variant Variant::fromRecord(const Record &r) { return Variant(VT_RECORD, std::make_shared<const Record>(r)); }

bool Variant::toArray(ArrayValue *out) const
{
    if (!out || !(m_vt & VT_ARRAY))
        return false;
    // Reverses the special storage chosen by fromArray, rebuilding an ArrayValue with the original
    // lower bound.
    if (const auto *bytes = std::get_if<ByteSafeArray>(&m_value)) {
        ArrayValue a = ArrayValue::fixed(VT_UI1, bytes->size());
        if (!bytes->empty())
            std::memcpy(a.elementBytes(0), bytes->data().data(), bytes->size());
        a.setLowerBound(bytes->lowerBound());
        *out = std::move(a);
        return true;
    }
    if (const auto *ints = std::get_if<IntSafeArray>(&m_value)) {
        ArrayValue a = ArrayValue::fromInt32(ints->data());
        a.setLowerBound(ints->lowerBound());
        *out = std::move(a);
        return true;
    }
    const auto *held = std::get_if<std::shared_ptr<const ArrayValue>>(&m_value);
    // A null array ends here and *out keeps its previous value; isNullArray tells this case from a
    // variant that is no array.
    if (!held || !*held)
        return false;
    *out = **held;
    return true;
}

bool Variant::isNullArray() const
{
    const auto *held = std::get_if<std::shared_ptr<const ArrayValue>>(&m_value);
    return (m_vt & VT_ARRAY) && held && !*held;
}

bool Variant::toRecord(Record *out) const
{
    const auto *held = std::get_if<std::shared_ptr<const Record>>(&m_value);
    if (!out || m_vt != VT_RECORD || !held || !*held)
        return false;
    *out = **held;
    return true;
}

bool Variant::rawInteger(std::int64_t *out) const
{
    if (!out)
        return false;
    // The stored alternative decides, not the type code: VT_BOOL gives -1 or 0, while VT_R8, held
    // as a double, returns false.
    if (const auto *i = std::get_if<std::int64_t>(&m_value)) {
        *out = *i;
        return true;
    }
    // The 64 bits are kept, so unsigned values above the signed maximum turn negative:
    // 0xFFFFFFFFFFFFFFFF becomes -1.
    if (const auto *u = std::get_if<std::uint64_t>(&m_value)) {
        *out = std::int64_t(*u);
        return true;
    }
    return false;
}

bool operator==(const Variant &a, const Variant &b)
{
    // The same type code can have different storage, for example VT_I4|VT_ARRAY as an IntSafeArray
    // or as a null array. Matching the index first also keeps the std::get calls below from
    // throwing.
    if (a.m_vt != b.m_vt || a.m_value.index() != b.m_value.index())
        return false;
    if (const auto *x = std::get_if<std::shared_ptr<const ArrayValue>>(&a.m_value)) {
        const auto &y = std::get<std::shared_ptr<const ArrayValue>>(b.m_value);
        // shared_ptr's own comparison looks at addresses, so content is compared explicitly. Two
        // null arrays are equal; a null and a non-null one are not.
        return *x == y || (*x && y && **x == *y);
    }
    if (const auto *x = std::get_if<std::shared_ptr<const Record>>(&a.m_value)) {
        const auto &y = std::get<std::shared_ptr<const Record>>(b.m_value);
        return *x == y || (*x && y && **x == *y);
    }
    // Interface pointers end up here and compare by address, not by what the objects hold.
    return a.m_value == b.m_value;
}

// ---------------------------------------------------------------------------
// Record-type registry

namespace {

struct RecordKey
{
    Guid library;
    std::uint32_t version;
    Guid record;
    friend bool operator==(const RecordKey &, const RecordKey &) = default;
};

// Must cover the same fields as RecordKey's equality, since equal keys have to hash alike for
// QHash to find them.
size_t qHash(const RecordKey &k, size_t seed = 0) noexcept { return qHashMulti(seed, k.library, k.version, k.record); }

struct RecordRegistry
{
    std::mutex mutex;
    QHash<RecordKey, std::shared_ptr<const RecordInfo>> types;
    // Registered versions of each library, kept apart from the types so a lookup can tell an
    // unknown library from an unknown record, even if the library's table was empty.
    QHash<Guid, QList<std::uint32_t>> libraries;
};

RecordRegistry &recordRegistry()
{
    // Never deleted, so code running during static destruction at exit can still use it.
    static RecordRegistry *r = new RecordRegistry; // lives as long as the process
    return *r;
}

// Packs the version into one integer: 2.1 becomes 0x00020001. The mask keeps a large minor number
// out of the major half.
std::uint32_t versionKey(std::uint32_t major, std::uint32_t minor) { return (major << 16) | (minor & 0xFFFF); }

} // namespace

void hs::com::registerRecordTypes(const Guid &library, std::uint16_t majorVersion, std::uint16_t minorVersion,
                                  const std::vector<RecordTypeDef> &table)
{
    RecordRegistry &r = recordRegistry();
    const std::uint32_t version = versionKey(majorVersion, minorVersion);
    // Held for the whole table, so a concurrent lookup sees either none or all of this call's
    // types.
    std::lock_guard lock(r.mutex);
    for (const RecordTypeDef &def : table) {
        auto info = std::make_shared<RecordInfo>();
        info->library = library;
        info->guid = def.guid;
        info->name = QString::fromLatin1(def.name);
        for (const auto &[name, vt] : def.fields)
            info->fields.push_back(RecordField {QString::fromLatin1(name), vt});
        // Replaces an earlier entry with the same key. Records made from the old RecordInfo keep
        // it alive through their own pointer.
        r.types.insert(RecordKey {library, version, def.guid}, std::move(info));
    }
    QList<std::uint32_t> &versions = r.libraries[library];
    if (!versions.contains(version))
        versions.append(version);
}

HRESULT GetRecordInfoFromGuids(const Guid &library, ULONG majorVersion, ULONG minorVersion, std::uint32_t,
                               const Guid &record, std::shared_ptr<const RecordInfo> *out)
{
    if (!out)
        return E_POINTER;
    // Cleared before the lookup, so the caller gets null with either error below.
    out->reset();
    RecordRegistry &r = recordRegistry();
    const std::uint32_t version = versionKey(majorVersion, minorVersion);
    std::lock_guard lock(r.mutex);
    // The version must match exactly: with 1.0 registered, asking for 1.1 fails. value() returns
    // an empty list for an unknown library without adding an entry.
    if (!r.libraries.value(library).contains(version))
        return TYPE_E_LIBNOTREGISTERED;
    auto it = r.types.constFind(RecordKey {library, version, record});
    if (it == r.types.constEnd())
        return TYPE_E_ELEMENTNOTFOUND;
    *out = it.value();
    return S_OK;
}
