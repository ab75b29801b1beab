// The cold-storage schema data block reader. Property: a block is accepted
// whole or refused (wrong version, short, damaged text); what it accepts,
// written again, reads back to the same schema and writes the same bytes.

#include "fuzz/fuzz_support.h"

#include "modules/definitions/frostvault/fvexport.h"

#include <QByteArray>

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    FrostvaultSchema schema;
    if (!frostvault::readSchemaBlock(bytes, schema)) {
        HS_FUZZ_CHECK(schema.moFolders.GetCount() == 0);
        return 0;
    }
    const QByteArray again = frostvault::writeSchemaBlock(schema);
    FrostvaultSchema back;
    HS_FUZZ_CHECK(frostvault::readSchemaBlock(again, back));
    HS_FUZZ_CHECK(back.moFolders.GetCount() == schema.moFolders.GetCount());
    HS_FUZZ_CHECK(frostvault::writeSchemaBlock(back) == again);
    return 0;
}
