// The column-set block of export files (formats 0 to 3). Property: the
// reader accepts the bytes or refuses them, never reading past the input or
// sizing a list beyond it; what it accepts, written again as format 3,
// reads back to the same kind and columns and writes the same bytes.

#include "fuzz/fuzz_support.h"

#include "modules/columns/colexport.h"

#include <QByteArray>

using namespace pillaret;

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

namespace {

VariableResolver local(ImportVarMap &map)
{
    return [&map](const QString &name, std::int32_t &id) {
        id = map.localNumber(name);
        return S_OK;
    };
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    ColumnSet set;
    ImportVarMap map;
    if (!readColumnBlock(bytes, set, local(map)))
        return 0;
    HS_FUZZ_CHECK(set.meKind >= 0 && set.meKind <= 15);
    HS_FUZZ_CHECK(QString(set.moSecondText).isEmpty());
    QByteArray again;
    QString error;
    HS_FUZZ_CHECK(writeColumnBlock(set, map, again, error) == S_OK);
    ColumnSet back;
    ImportVarMap backMap;
    HS_FUZZ_CHECK(readColumnBlock(again, back, local(backMap)));
    HS_FUZZ_CHECK(back.meKind == set.meKind);
    HS_FUZZ_CHECK(back.moColumns.GetCount() == set.moColumns.GetCount());
    HS_FUZZ_CHECK(back.moStandardColumns.GetCount() == set.moStandardColumns.GetCount());
    QByteArray third;
    HS_FUZZ_CHECK(writeColumnBlock(back, backMap, third, error) == S_OK);
    HS_FUZZ_CHECK(third == again);
    return 0;
}
