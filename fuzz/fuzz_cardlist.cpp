// The card-list data block reader (all four layouts). Property: the reader
// accepts the bytes or refuses them, never reading past the input or sizing
// its rows beyond it; what it accepts, written again as version 4, reads
// back to the same record and rows.

#include "fuzz/fuzz_support.h"

#include "modules/definitions/picklore/listblock.h"

#include <QByteArray>

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    SpPicklore::CardList list;
    std::vector<SpPicklore::CardListRow> rows;
    if (!picklore::readCardListBlock(bytes, list, rows))
        return 0;
    HS_FUZZ_CHECK(list.mlID == -1 && list.moPassword.moGetText().isEmpty());
    // Texts longer than the version-4 fields are cut by the writer; what
    // fits comes back unchanged.
    const QByteArray again = picklore::writeCardListBlock(list, rows);
    SpPicklore::CardList back;
    std::vector<SpPicklore::CardListRow> backRows;
    HS_FUZZ_CHECK(picklore::readCardListBlock(again, back, backRows));
    HS_FUZZ_CHECK(backRows.size() == rows.size());
    HS_FUZZ_CHECK(back.mlType == list.mlType && back.mlRefreshMinutes == list.mlRefreshMinutes);
    HS_FUZZ_CHECK(picklore::writeCardListBlock(back, backRows) == again);
    return 0;
}
