// The item-settings data block reader. Property: a block is accepted or
// refused, never read past its end; what it accepts, written again, reads
// back to the same three names.

#include "fuzz/fuzz_support.h"

#include "modules/definitions/partloom/itemexport.h"

#include <QByteArray>

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    partloom::ItemSettingNames names;
    if (!partloom::readItemBlock(bytes, names))
        return 0;
    HS_FUZZ_CHECK(names.flag == 1);
    partloom::ItemSettingNames back;
    HS_FUZZ_CHECK(partloom::readItemBlock(partloom::writeItemBlock(names), back));
    HS_FUZZ_CHECK(back.generator == names.generator && back.itemIdVar == names.itemIdVar
                  && back.descriptiveVar == names.descriptiveVar);
    return 0;
}
