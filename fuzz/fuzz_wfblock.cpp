// The workflow data block reader (WorkflowGraph::mhImport): the object block,
// the condition block and the trailer of an export item, read into a graph
// without a vault. Property: the reader either accepts the bytes or refuses
// them as an invalid file, never allocating more than the input can hold;
// what it accepts, written again and read back, is accepted and gives as many
// objects of each kind.

#include "fuzz/fuzz_support.h"

#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfobject.h"

#include "shared/adminbase/objectfile.h"

#include "platform/hresult_codes.h"

#include <QByteArray>

#include <map>

namespace {

std::map<int, int> kinds(const WorkflowGraph &g)
{
    std::map<int, int> counts;
    for (const RefPtr<WorkflowObject> &o : g.moGetObjects())
        ++counts[o->meGetType()];
    return counts;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    RefPtr<WorkflowGraph> graph(new WorkflowGraph);
    const HRESULT hr = graph->mhImport(QStringLiteral("W"), bytes, nullptr);
    HS_FUZZ_CHECK(hr == S_OK || hr == E_VONK_INVALID_FILE);
    if (hr == S_OK) {
        QByteArray again;
        QList<ObjectFileDependency> deps;
        HS_FUZZ_CHECK(graph->mhExportData(again, deps) == S_OK);
        RefPtr<WorkflowGraph> back(new WorkflowGraph);
        HS_FUZZ_CHECK(back->mhImport(QStringLiteral("W"), again, nullptr) == S_OK);
        HS_FUZZ_CHECK(kinds(*back) == kinds(*graph));
        back->mvClear();
    }
    graph->mvClear();
    return 0;
}
