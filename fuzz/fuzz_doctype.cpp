// The document-type data block reader, with and without the marker before
// the condition count. The first input byte chooses the item version; the
// rest is the block. Property: a block is accepted or refused, never sizing
// its conditions beyond the input; what it accepts, written again, reads
// back to the same type and conditions.

#include "fuzz/fuzz_support.h"

#include "modules/definitions/moldery/docexport.h"

#include <QByteArray>

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::int32_t itemVersion = data[0] % 6;
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    SpDocType::DocType type;
    std::vector<TransCond> conditions;
    if (!moldery::readDocTypeBlock(bytes, itemVersion, type, conditions))
        return 0;
    const QByteArray again = moldery::writeDocTypeBlock(type, conditions);
    SpDocType::DocType back;
    std::vector<TransCond> backConditions;
    HS_FUZZ_CHECK(moldery::readDocTypeBlock(again, 5, back, backConditions));
    HS_FUZZ_CHECK(back.moName.moGetText() == type.moName.moGetText() && backConditions == conditions);
    return 0;
}
