// The variable data block reader, for old items (flags first) and new ones
// (marker and block version). The first input byte chooses the item
// version; the rest is the block. Property: a block is accepted or refused,
// never sizing its mappings beyond the input; what it accepts, written
// again, reads back to the same definition and writes the same bytes.

#include "fuzz/fuzz_support.h"

#include "modules/definitions/fieldsmith/varexport.h"

#include <QByteArray>

namespace {

QByteArray describe(const VarDefData &d)
{
    QByteArray out = QByteArray::number(d.mlType) + (d.mbUnique ? "U" : "") + (d.mbMandatory ? "M" : "");
    for (const AttribDefData *a : d.moAttributes) {
        out += '|' + a->moName.moGetText().toUtf8() + '/' + a->moSecondName.moGetText().toUtf8() + '/'
            + QByteArray::number(a->miFlags);
        for (const SpStr &e : a->moExtensions)
            out += ',' + e.moGetText().toUtf8();
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::int32_t itemVersion = data[0] % 6;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    VarDefData def;
    const HRESULT hr = fieldsmith::readVariableBlock(bytes, itemVersion, def);
    HS_FUZZ_CHECK(hr == S_OK || hr == E_VONK_INVALID_FILE);
    if (hr != S_OK)
        return 0;
    const QByteArray again = fieldsmith::writeVariableBlock(def);
    VarDefData back;
    HS_FUZZ_CHECK(fieldsmith::readVariableBlock(again, 5, back) == S_OK);
    // Old blocks carry no numbers (-1); the writer keeps the low 16 bits.
    for (AttribDefData *a : def.moAttributes)
        a->miFlags = std::int16_t(a->miFlags & 0xFFFF);
    HS_FUZZ_CHECK(describe(back) == describe(def));
    HS_FUZZ_CHECK(fieldsmith::writeVariableBlock(back) == again);
    return 0;
}
