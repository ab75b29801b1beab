// The serial-number generator block reader of export items. Property: the
// reader either accepts the bytes or refuses them as an I/O error, leaving
// the definition as it was, never allocating more than the input can hold;
// what it accepts, written again and read back, gives the same definition.

#include "fuzz/fuzz_support.h"

#include "modules/numbering/relicbox/sernodef.h"

#include "platform/hresult_codes.h"

#include <QByteArray>

namespace {

bool same(const SerNoDef &a, const SerNoDef &b)
{
    if (a.mlUpdateCounter != b.mlUpdateCounter || a.mlType != b.mlType || a.moData.moGetText() != b.moData.moGetText()
        || a.mlCounter != b.mlCounter || a.moValues.GetCount() != b.moValues.GetCount())
        return false;
    LstPos pa = a.moValues.GetHeadPosition(), pb = b.moValues.GetHeadPosition();
    while (pa && pb)
        if (a.moValues.GetNext(pa).moGetText() != b.moValues.GetNext(pb).moGetText())
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray block(reinterpret_cast<const char *>(data), qsizetype(size));
    SerNoDef def;
    def.moName = QStringLiteral("Kept");
    def.mlCounter = 7;
    const HRESULT hr = relicbox::ghReadSerNoBlock(block, def);
    HS_FUZZ_CHECK(hr == S_OK || hr == E_VONK_IO_ERROR);
    HS_FUZZ_CHECK(def.moName.moGetText() == QStringLiteral("Kept"));
    if (hr != S_OK) {
        HS_FUZZ_CHECK(def.mlCounter == 7 && def.moValues.GetCount() == 0);
        return 0;
    }
    QByteArray again;
    HS_FUZZ_CHECK(relicbox::gbWriteSerNoBlock(def, again));
    SerNoDef back;
    HS_FUZZ_CHECK(relicbox::ghReadSerNoBlock(again, back) == S_OK);
    HS_FUZZ_CHECK(same(def, back));
    return 0;
}
