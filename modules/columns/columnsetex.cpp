/*
 * Turns a column set into a binary blob and back, and moves a set read that way into a vault.
 * BlobWriter and BlobReader put integers and texts on a ColumnFile; the functions above them fix
 * the field order, which reading and writing must share. A variable column travels with its
 * variable's definition instead of a vault id: loading passes each definition to mvStoreVar, which
 * gives it a negative temporary id, and mhCreate later swaps those ids for the vault's. The first
 * failing step ends an operation and its code is returned.
 */
#include "modules/columns/columnsetex.h"

#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spworkflow.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QtEndian>

#include <cstring>

namespace {

// Field limits of the blob's texts, terminator included.
constexpr std::int32_t kNameLimit = 256;
// BlobReader::mhText refuses a length equal to the limit, so this text may have at most 500 units.
constexpr std::int32_t kSecondTextLimit = 501;
constexpr std::int32_t kHeaderLimit = 256;
constexpr std::int32_t kConfigurationLimit = 260;
constexpr std::int32_t kVariableTextLimit = 1024;
// The smallest entry of each kind, for checking counts against the bytes left.
constexpr qint64 kMinIntEntry = 4;
// The integers take 24 bytes and the empty text's count 4. A standard column of version 3 also
// stores its variable id and needs at least 32, so for that list the check is only a lower bound.
constexpr qint64 kMinColumnEntry = 28; // six integers and an empty text
constexpr qint64 kMinAttributeEntry = 12; // two empty texts and a count

// Integers go out as four little-endian bytes whatever the machine's own order. The writer keeps
// only a reference, so the stream must outlive it.
class BlobWriter
{
public:
    explicit BlobWriter(ColumnFile &file) : m_file(file) {}

    HRESULT mhInt(std::int32_t v)
    {
        unsigned char b[4];
        qToLittleEndian<qint32>(v, b);
        return m_file.mhWrite(b, 4);
    }
    HRESULT mhText(const QString &text)
    {
        // This count is what the reader uses to find the next field, so exactly as many bytes must
        // follow it. If 4 units convert to 3 bytes, the resize below adds one zero byte.
        const std::int32_t units = std::int32_t(text.size());
        QByteArray bytes;
        QString lost;
        if (!hs::toCp1252Checked(text, bytes, &lost))
            m_file.mvWarn(QStringLiteral("The text \"%1\" holds characters that Windows-1252 cannot hold (%2); they "
                                         "are written as \"?\".")
                              .arg(text, lost));
        bytes.resize(units, '\0'); // cut to, or filled up to, the unit count
        HRESULT hr = mhInt(units);
        // An empty text is just its zero count, with no second write.
        if (FAILED(hr) || units == 0)
            return hr;
        return m_file.mhWrite(bytes.constData(), std::uint32_t(units));
    }

private:
    ColumnFile &m_file;
};

class BlobReader
{
public:
    explicit BlobReader(ColumnFile &file) : m_file(file) {}

    // `v` changes only on success.
    HRESULT mhInt(std::int32_t &v)
    {
        unsigned char b[4];
        const HRESULT hr = m_file.mhRead(b, 4);
        if (FAILED(hr))
            return hr;
        v = qFromLittleEndian<qint32>(b);
        return S_OK;
    }
    // A count of entries of at least `minEntry` bytes each.
    HRESULT mhCount(std::int32_t &count, qint64 minEntry)
    {
        const HRESULT hr = mhInt(count);
        if (FAILED(hr))
            return hr;
        if (count < 0)
            return E_FAIL;
        const qint64 left = m_file.mlBytesLeft();
        // Multiplied in 64 bits so that a huge count cannot wrap round and pass. With 2000 bytes
        // left, a count of 100 columns needs 2800 and is refused. A stream that answers -1 gets
        // only the check for a negative count.
        if (left >= 0 && qint64(count) * minEntry > left)
            return E_FAIL;
        return S_OK;
    }
    HRESULT mhText(SpStr &text, std::int32_t limit)
    {
        std::int32_t length = 0;
        HRESULT hr = mhInt(length);
        if (FAILED(hr))
            return hr;
        // Checked before the buffer is allocated, so a damaged length can never ask for more than
        // the limit.
        if (length < 0 || length >= limit)
            return E_FAIL;
        const qint64 left = m_file.mlBytesLeft();
        if (left >= 0 && length > left)
            return E_FAIL;
        QByteArray bytes(length, '\0');
        if (length > 0) {
            hr = m_file.mhRead(bytes.data(), std::uint32_t(length));
            if (FAILED(hr))
                return hr;
        }
        // The field ends at its first zero unit (the writer fills with zeros).
        const qsizetype nul = bytes.indexOf('\0');
        // The cut comes after all `length` bytes were consumed; stopping the read at the zero
        // would leave the stream in the middle of the field.
        if (nul >= 0)
            bytes.truncate(nul);
        text = hs::fromCp1252(bytes);
        return S_OK;
    }

private:
    ColumnFile &m_file;
};

// Evaluates the expression once and returns a failure from the enclosing function, so it fits only
// functions that return HRESULT. The do-while makes it one statement, which lets it stand under an
// `if` or `for` without braces.
#define HS_TRY(expr)                                                                                                   \
    do {                                                                                                               \
        const HRESULT hr_ = (expr);                                                                                    \
        if (FAILED(hr_))                                                                                               \
            return hr_;                                                                                                \
    } while (0)

HRESULT readConfigurations(BlobReader &in, ColumnInfo &c)
{
    std::int32_t m = 0;
    HS_TRY(in.mhCount(m, kMinIntEntry));
    for (std::int32_t i = 0; i < m; ++i) {
        SpStr name;
        HS_TRY(in.mhText(name, kConfigurationLimit));
        c.moConfigurations.AddTail(name);
    }
    return S_OK;
}

// The block holds no id. The column gets the temporary id that mvStoreVar assigns, so two columns
// with the same variable name end up sharing one carried definition.
HRESULT readVariableBlock(BlobReader &in, ColumnSetEx &set, ColumnInfo &c)
{
    VarDefData def;
    HS_TRY(in.mhText(def.moName, kVariableTextLimit));
    std::int32_t v = 0;
    HS_TRY(in.mhInt(v));
    def.mbMandatory = v != 0;
    HS_TRY(in.mhInt(v));
    def.mbUnique = v != 0;
    HS_TRY(in.mhInt(def.mlType));
    std::int32_t count = 0;
    HS_TRY(in.mhCount(count, kMinAttributeEntry));
    for (std::int32_t i = 0; i < count; ++i) {
        auto *a = new AttribDefData;
        // Linked in before its fields are read, so that an early return from HS_TRY leaves the
        // entry reachable through `def`.
        def.moAttributes.AddTail(a);
        HS_TRY(in.mhText(a->moName, kVariableTextLimit));
        HS_TRY(in.mhText(a->moSecondName, kVariableTextLimit));
        std::int32_t k = 0;
        HS_TRY(in.mhCount(k, kMinIntEntry));
        for (std::int32_t j = 0; j < k; ++j) {
            SpStr ext;
            HS_TRY(in.mhText(ext, kVariableTextLimit));
            a->moExtensions.AddTail(ext);
        }
    }
    set.mvStoreVar(def);
    c.mlVariableID = def.mlID;
    return S_OK;
}

HRESULT writeVariableBlock(BlobWriter &out, ColumnFile &file, const ColumnSetEx &set, std::int32_t id)
{
    // Declared outside the `if` because `def` may point to it until the end of the function.
    VarDefData fetched;
    // Finds something only for a negative id. Columns that already refer to the vault, including
    // those converted by mhCreate, have their definition fetched from the stream.
    const VarDefData *def = set.mpoFindVar(id);
    if (!def) {
        HS_TRY(file.mhGetVariable(id, fetched));
        def = &fetched;
    }
    HS_TRY(out.mhText(def->moName));
    HS_TRY(out.mhInt(def->mbMandatory ? 1 : 0));
    HS_TRY(out.mhInt(def->mbUnique ? 1 : 0));
    HS_TRY(out.mhInt(def->mlType));
    HS_TRY(out.mhInt(def->moAttributes.GetCount()));
    for (const AttribDefData *a : def->moAttributes) {
        HS_TRY(out.mhText(a->moName));
        HS_TRY(out.mhText(a->moSecondName));
        HS_TRY(out.mhInt(a->moExtensions.GetCount()));
        for (const SpStr &ext : a->moExtensions)
            HS_TRY(out.mhText(ext));
    }
    return S_OK;
}

// readTail must take the fields in this same order; the two change together, and a change to
// either alters the version 3 format.
HRESULT writeTail(BlobWriter &out, const ColumnInfo &c)
{
    HS_TRY(out.mhText(c.moHeader));
    HS_TRY(out.mhInt(c.mlFlags));
    HS_TRY(out.mhInt(c.mlWidth));
    HS_TRY(out.mhInt(c.mlLookupMode));
    HS_TRY(out.mhInt(c.moConfigurations.GetCount()));
    for (const SpStr &name : c.moConfigurations)
        HS_TRY(out.mhText(name));
    return S_OK;
}

HRESULT readTail(BlobReader &in, ColumnInfo &c)
{
    HS_TRY(in.mhText(c.moHeader, kHeaderLimit));
    HS_TRY(in.mhInt(c.mlFlags));
    HS_TRY(in.mhInt(c.mlWidth));
    HS_TRY(in.mhInt(c.mlLookupMode));
    return readConfigurations(in, c);
}

} // namespace

// The message goes through "%s" because it quotes the user's text, in which a percent sign would
// otherwise be taken as a format.
void ColumnFile::mvWarn(const QString &message) { qWarning("%s", qPrintable(message)); }

// The base is default-constructed and the assignment does the copying, so the deep copy is written
// only once.
ColumnSetEx::ColumnSetEx(const ColumnSetEx &other) : ColumnSet() { *this = other; }

ColumnSetEx &ColumnSetEx::operator=(const ColumnSetEx &other)
{
    // Without this check, assigning a set to itself would free the variables that are about to be
    // copied.
    if (this == &other)
        return *this;
    ColumnSet::operator=(other);
    mvFreeVars();
    // The copies keep their ids, so the negative ids in the copied columns still find their
    // definitions in this set.
    for (const VarDefData *v : other.m_vars)
        m_vars.push_back(new VarDefData(*v));
    mbFromFile = other.mbFromFile;
    return *this;
}

ColumnSetEx::~ColumnSetEx() { mvFreeVars(); }

void ColumnSetEx::mvFreeVars()
{
    for (VarDefData *v : m_vars)
        delete v;
    m_vars.clear();
}

// The first variable gets -1, and with two carried the next gets -3. Counting keeps the ids
// distinct because variables are only ever removed all at once, by mvFreeVars.
VarDefData *ColumnSetEx::mpoAllocVar()
{
    auto *v = new VarDefData;
    v->mlID = -(std::int32_t(m_vars.size()) + 1);
    m_vars.push_back(v);
    return v;
}

const VarDefData *ColumnSetEx::mpoFindVar(std::int32_t id) const
{
    // Non-negative ids belong to the vault. Once mhCreate has given a carried variable its vault
    // id, it is no longer found here.
    if (id >= 0)
        return nullptr;
    for (const VarDefData *v : m_vars)
        if (v->mlID == id)
            return v;
    return nullptr;
}

// Several columns may share one variable, so the search goes on after a match. Standard columns
// are not touched.
void ColumnSetEx::mvSetRealVariableID(std::int32_t temporary, std::int32_t real)
{
    for (ColumnInfo *c : moColumns)
        if (c->mlVariableID == temporary)
            c->mlVariableID = real;
}

// Variables come before the set, because its columns must hold vault ids by the time it is stored.
// A null manager, or one that lacks either service, gives E_POINTER before anything is changed.
HRESULT ColumnSetEx::mhCreate(SpMgr *mgr, long uid)
{
    auto *variables = mgr ? mgr->mpoGetSp<SpUpdateVariableDefinition>() : nullptr;
    auto *columns = mgr ? mgr->mpoGetSp<SpColumns>() : nullptr;
    if (!variables || !columns)
        return E_POINTER;
    for (VarDefData *v : m_vars) {
        long real = 0;
        VariableType type = VariableType_None;
        HRESULT hr = variables->mhGetVariableID(v->moName, real, type);
        if (hr == E_VONK_KEY_NOT_FOUND) {
            // The vault has no variable of that name: create it from the
            // carried definition, which goes in with id 0 to be new.
            const std::int32_t temporary = v->mlID;
            v->mlID = 0;
            Lst<VarDefData *> one;
            one.AddTail(v);
            hr = variables->mhUpdateVariables(uid, one, Lst<long>(), nullptr);
            // Restored before the result is checked: after a failure the variable still matches
            // its columns, and after success mvSetRealVariableID needs the old id to find them.
            v->mlID = temporary;
            if (FAILED(hr))
                return hr;
            // The new variable's id is learned by asking for its name again.
            hr = variables->mhGetVariableID(v->moName, real, type);
        }
        if (FAILED(hr))
            return hr;
        // Must run while the variable still has its temporary id. For a variable -1 that the vault
        // knows as 57, the columns holding -1 get 57, then the variable itself does.
        mvSetRealVariableID(v->mlID, std::int32_t(real));
        v->mlID = std::int32_t(real);
    }
    Lst<ColumnSet *> sets;
    sets.AddTail(this);
    HRESULT hr = columns->mhUpdateColumnSets(sets, Lst<long>(), uid, false);
    if (FAILED(hr))
        return hr;
    long id = 0;
    // A failure here comes after the set was stored, so the set is then in the vault while mlID
    // keeps its old value.
    if (FAILED(hr = columns->mhGetColumnSetID(moName, id)))
        return hr;
    mlID = std::int32_t(id);
    return S_OK;
}

// The first definition of a name wins; a later one with the same name but other attributes is
// dropped and only receives the id.
void ColumnSetEx::mvStoreVar(VarDefData &def)
{
    for (const VarDefData *v : m_vars) {
        if (v->moName.moGetText() == def.moName.moGetText()) {
            def.mlID = v->mlID;
            return;
        }
    }
    VarDefData *carried = mpoAllocVar();
    // The record copy that follows overwrites the allocated id with that of `def`, so it is kept
    // aside and put back. With one variable already carried, both records end up with -2.
    const std::int32_t id = carried->mlID;
    *carried = def;
    carried->mlID = id;
    def.mlID = id;
}

// Version 3 has a list of standard columns followed by the set's own columns; versions 1 and 2
// have a single list with another field order, which goes into moColumns.
HRESULT ghLoadColumnSet(ColumnFile &file, ColumnSetEx &set)
{
    BlobReader in(file);
    std::int32_t version = 0;
    HS_TRY(in.mhInt(version));
    if (version < 1 || version > 3)
        return E_FAIL;
    HS_TRY(in.mhText(set.moName, kNameLimit));
    HS_TRY(in.mhText(set.moSecondText, kSecondTextLimit));
    if (version == 3) {
        std::int32_t v = 0;
        HS_TRY(in.mhInt(v));
        set.mbySearchCard = v != 0 ? 1 : 0;
        HS_TRY(in.mhInt(set.mlSortColumn));
        HS_TRY(in.mhInt(set.mlSortOrder));
        HS_TRY(in.mhInt(v));
        set.mbyLocalize = v != 0 ? 1 : 0;
    } else {
        // Versions 1 and 2 do not store these flags, so both count as on; the sort column and
        // order stay as the set had them.
        set.mbySearchCard = 1;
        set.mbyLocalize = 1;
    }
    std::int32_t n = 0;
    HS_TRY(in.mhCount(n, kMinColumnEntry));
    if (version == 3) {
        for (std::int32_t i = 0; i < n; ++i) {
            auto *c = new ColumnInfo;
            // Added before its fields are read, so a failed read leaves the partly filled column
            // in the set's list.
            set.moStandardColumns.AddTail(c);
            HS_TRY(in.mhInt(c->mlPosition));
            HS_TRY(in.mhInt(c->mlKind));
            HS_TRY(in.mhInt(c->mlVariableID));
            HS_TRY(readTail(in, *c));
        }
        HS_TRY(in.mhCount(n, kMinColumnEntry));
        for (std::int32_t i = 0; i < n; ++i) {
            auto *c = new ColumnInfo;
            set.moColumns.AddTail(c);
            HS_TRY(in.mhInt(c->mlPosition));
            HS_TRY(in.mhInt(c->mlKind));
            // No id is stored for these columns: it stays 0 unless the variable block below
            // supplies a temporary one.
            c->mlVariableID = 0;
            if (c->mbIsVariableColumn())
                HS_TRY(readVariableBlock(in, set, *c));
            HS_TRY(readTail(in, *c));
        }
        return S_OK;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        auto *c = new ColumnInfo;
        set.moColumns.AddTail(c);
        HS_TRY(in.mhText(c->moHeader, kHeaderLimit));
        HS_TRY(in.mhInt(c->mlLookupMode));
        // Mode 0 of a version 1 blob is carried over as mode 2; from version 2 on, 0 is kept as
        // read.
        if (version == 1 && c->mlLookupMode == 0)
            c->mlLookupMode = 2;
        HS_TRY(in.mhInt(c->mlKind));
        HS_TRY(in.mhInt(c->mlPosition));
        HS_TRY(in.mhInt(c->mlFlags));
        HS_TRY(in.mhInt(c->mlWidth));
        // The kind must be read before this test, since it decides whether a variable block comes
        // next in the stream.
        if (c->mbIsVariableColumn())
            HS_TRY(readVariableBlock(in, set, *c));
        HS_TRY(readConfigurations(in, *c));
    }
    return S_OK;
}

// Nothing is rolled back on failure: what was written before it stays in the stream.
HRESULT ghWriteColumnSet(ColumnFile &file, ColumnSetEx &set)
{
    BlobWriter out(file);
    HS_TRY(out.mhInt(kColumnSetBlobVersion));
    HS_TRY(out.mhText(set.moName));
    HS_TRY(out.mhText(set.moSecondText));
    HS_TRY(out.mhInt(set.mbySearchCard ? 1 : 0));
    HS_TRY(out.mhInt(set.mlSortColumn));
    HS_TRY(out.mhInt(set.mlSortOrder));
    HS_TRY(out.mhInt(set.mbyLocalize ? 1 : 0));
    HS_TRY(out.mhInt(set.moStandardColumns.GetCount()));
    for (const ColumnInfo *c : set.moStandardColumns) {
        HS_TRY(out.mhInt(c->mlPosition));
        HS_TRY(out.mhInt(c->mlKind));
        // Standard columns store their id as it is, unlike the columns of the second list.
        HS_TRY(out.mhInt(c->mlVariableID));
        HS_TRY(writeTail(out, *c));
    }
    HS_TRY(out.mhInt(set.moColumns.GetCount()));
    for (ColumnInfo *c : set.moColumns) {
        // This resets the id in the caller's set itself, which is why the set is not const.
        if (!c->mbIsVariableColumn())
            c->mlVariableID = 0;
        HS_TRY(out.mhInt(c->mlPosition));
        HS_TRY(out.mhInt(c->mlKind));
        if (c->mbIsVariableColumn())
            HS_TRY(writeVariableBlock(out, file, set, c->mlVariableID));
        HS_TRY(writeTail(out, *c));
    }
    return S_OK;
}

HRESULT ColumnBufferFile::mhRead(void *buffer, std::uint32_t count)
{
    // All or nothing: a request for more than is left fails with the read position unmoved and the
    // buffer untouched.
    if (qint64(count) > m_bytes.size() - m_pos)
        return E_FAIL;
    std::memcpy(buffer, m_bytes.constData() + m_pos, count);
    m_pos += count;
    return S_OK;
}

HRESULT ColumnBufferFile::mhWrite(const void *buffer, std::uint32_t count)
{
    // Appends at the end and leaves the read position alone, so a blob just written can be read
    // back from its start through the same object.
    m_bytes.append(static_cast<const char *>(buffer), qsizetype(count));
    return S_OK;
}

// Copies the first match from moVariables, whose pointers must be non-null and stay valid as long
// as the stream is used.
HRESULT ColumnBufferFile::mhGetVariable(std::int32_t id, VarDefData &def)
{
    for (const VarDefData *v : moVariables) {
        if (v->mlID == id) {
            def = *v;
            return S_OK;
        }
    }
    return E_VONK_INVALID_ID;
}
