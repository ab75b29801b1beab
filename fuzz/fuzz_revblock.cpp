// The revision-number and component block readers of export items. The
// first byte picks the block (bit 0: revision number) and the item's version
// (bit 1: an older item, read without the marker); the rest is the block.
// Property: a reader either accepts the bytes or refuses them as an I/O
// error, never allocating more than the input can hold; what it accepts,
// written again and read back as a current item, gives the same record.

#include "fuzz/fuzz_support.h"

#include "modules/numbering/iterane/revexport.h"

#include "platform/hresult_codes.h"

#include <QByteArray>

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    const std::uint8_t pick = in.byte();
    std::size_t got = 0;
    const std::uint8_t *rest = in.rest(&got);
    const QByteArray block(reinterpret_cast<const char *>(rest), qsizetype(got));
    const std::int32_t version = (pick & 2) ? 3 : iterane::kItemVersion;
    if (pick & 1) {
        iterane::RevNumberRecord record;
        QList<iterane::ComponentName> table;
        const HRESULT hr = iterane::ghReadRevNumberBlock(block, version, record, table);
        HS_FUZZ_CHECK(hr == S_OK || hr == E_VONK_IO_ERROR);
        if (hr != S_OK)
            return 0;
        QByteArray again;
        HS_FUZZ_CHECK(iterane::gbWriteRevNumberBlock(record, table, again));
        iterane::RevNumberRecord back;
        QList<iterane::ComponentName> backTable;
        HS_FUZZ_CHECK(iterane::ghReadRevNumberBlock(again, iterane::kItemVersion, back, backTable) == S_OK);
        HS_FUZZ_CHECK(back.name == record.name && back.format == record.format);
        HS_FUZZ_CHECK(backTable.size() == table.size());
        for (qsizetype i = 0; i < table.size(); ++i)
            HS_FUZZ_CHECK(backTable[i].id == table[i].id && backTable[i].name == table[i].name);
        return 0;
    }
    iterane::RevComponentRecord record;
    QString group;
    const HRESULT hr = iterane::ghReadComponentBlock(block, version, record, group);
    HS_FUZZ_CHECK(hr == S_OK || hr == E_VONK_IO_ERROR);
    if (hr != S_OK)
        return 0;
    QByteArray again;
    HS_FUZZ_CHECK(iterane::gbWriteComponentBlock(record, group, again));
    iterane::RevComponentRecord back;
    QString backGroup;
    HS_FUZZ_CHECK(iterane::ghReadComponentBlock(again, iterane::kItemVersion, back, backGroup) == S_OK);
    HS_FUZZ_CHECK(back.name == record.name && back.kind == record.kind && back.endOfList == record.endOfList
                  && back.initial == record.initial && back.values == record.values && backGroup == group);
    // A value list travels without its format.
    HS_FUZZ_CHECK(back.format == (record.kind == 1 ? QString() : record.format));
    return 0;
}
