// The file-type item reader (a 4-byte flags block or version, flags and
// drawing extensions). Property: an item is accepted or refused, never read
// past its data; what it accepts, written again, reads back the same.

#include "fuzz/fuzz_support.h"

#include "modules/definitions/kindmark/kindexport.h"

#include <QByteArray>

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    RefPtr<ObjectFileItem> item(new ObjectFileItem);
    item->m_kind = kindmark::kFileTypeKind;
    item->m_name = QStringLiteral("dwg");
    item->m_data = QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
    std::unique_ptr<SpFileFmt::FileType> record = kindmark::recordFromItem(*item);
    if (!record)
        return 0;
    HS_FUZZ_CHECK(record->mlID == 0 && record->moExtension.moGetText() == QStringLiteral("dwg"));
    const RefPtr<ObjectFileItem> again = kindmark::newFileTypeItem(*record);
    std::unique_ptr<SpFileFmt::FileType> back = kindmark::recordFromItem(*again);
    HS_FUZZ_CHECK(back && back->mlFlags == record->mlFlags
                  && back->moDrawings.moGetText() == record->moDrawings.moGetText());
    return 0;
}
