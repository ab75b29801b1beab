// Exports the Users node of a vault of N users as the tree's Export does:
// the node writes each user into a new export file (the program's
// export-file data), then the file opens in its document window. Separate
// timings for the two steps; N from the command line's benchmark arguments
// (2,000, 4,000 and 8,000 by default, 10,000 and 100,000 on request through
// HS_BENCH_USERS_EXPORT_MAX) show whether the time grows linearly. With
// HS_BENCH_USERS_EXPORT_SAVE=prefix each export is also saved as
// "prefix-N.vxp", so that two builds' files can be compared.

#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfiledoc.h"
#include "modules/users/itemtypes.h"
#include "modules/users/nodes.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/allocator.h"

#include "bench/benchsupport.h"
#include "bench/benchvault.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QMdiArea>
#include <QTemporaryDir>

#include <chrono>
#include <map>
#include <memory>

namespace {

struct World
{
    QTemporaryDir dir;
    RefPtr<VaultInfo> vault;
    bool ready = false;

    explicit World(int users) : vault(benchsupport::openBenchVault(dir.path()))
    {
        ready = vault && benchsupport::seedUsers(vault.get(), users) && seedMenus();
    }

    // Every user with a context-menu layout of ten entries, as users
    // imported from an export file or made from the template have.
    bool seedMenus()
    {
        SpMgr *mgr = vault->mpoGetSpMgr(1);
        Lst<SpuLightData *> light;
        if (mgr->mpoGetSp<SpUserMgr>()->mhGetUsers(light, 0, false) != S_OK)
            return false;
        Lst<RefPtr<MenuCmdInfo>> layout;
        for (int i = 0; i < 10; ++i)
            layout.AddTail(RefPtr<MenuCmdInfo>(new MenuCmdInfo(1, 100 + i, i)));
        QList<QPair<long, Lst<RefPtr<MenuCmdInfo>>>> menus;
        while (!light.IsEmpty()) {
            SpuLightData *one = light.RemoveHead();
            menus.append({one->mlID, layout});
            delete one;
        }
        return mgr->mpoGetSp<SpMenu>()->mhSetUserMenus(menus) == S_OK;
    }
};

World &world(int users)
{
    static std::map<int, std::unique_ptr<World>> worlds;
    auto &w = worlds[users];
    if (!w) {
        worlds.clear(); // one vault at a time
        worlds[users] = std::make_unique<World>(users);
        return *worlds[users];
    }
    return *w;
}

RefPtr<ObjectFileItemTypeImp> &userType()
{
    static RefPtr<ObjectFileItemTypeImp> type(new ObjectFileItemTypeImp);
    return type;
}

void BM_ExportUsersNode(benchmark::State &state)
{
    const int users = int(state.range(0));
    World &w = world(users);
    if (!w.ready) {
        state.SkipWithError("cannot create the vault");
        return;
    }
    ObjectFileTypeTable types;
    types.insert(0, userType().get());
    types.insert(1, userType().get());
    exportfile::environment().types = &types;
    QMdiArea mdi;
    ExportFileDocs docs(nullptr, &mdi);
    for (auto _ : state) {
        auto *node = new AdminNodeUsers;
        node->mlAddRef();
        node->mbInit(w.vault.get(), false);
        const auto start = std::chrono::steady_clock::now();
        RefPtr<ExportFileDataImp> data(new ExportFileDataImp(QStringLiteral("Exporting")));
        const HRESULT hr = node->mhExport(data.get());
        state.counters["export_s"] = benchsupport::secondsSince(start);
        ExportFileDoc *doc = FAILED(hr) ? nullptr : docs.mpoShowObjectFile(data->mpoGetObjectFile());
        state.SetIterationTime(benchsupport::secondsSince(start));
        const int count = data->mpoGetObjectFile()->miItemCount();
        // The file written for a comparison of two builds' output.
        const QString save = qEnvironmentVariable("HS_BENCH_USERS_EXPORT_SAVE");
        if (!save.isEmpty() && SUCCEEDED(hr))
            data->mbSaveAs(save + QStringLiteral("-%1.vxp").arg(users));
        if (doc)
            docs.mvCloseDocument(doc);
        node->mlRelease();
        if (FAILED(hr) || count < users) {
            state.SkipWithError("the export does not hold every user");
            break;
        }
    }
    exportfile::environment().types = nullptr;
}
BENCHMARK(BM_ExportUsersNode)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseManualTime()
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's allocator settings, as the program sets them at start.
    hs::infra::tuneAllocator();
    benchsupport::usePrivateTempFolder();
    QApplication app(argc, argv);
    alertpane::prompter().setUnattended();
    const int max = qEnvironmentVariableIntValue("HS_BENCH_USERS_EXPORT_MAX");
    for (int n : {10000, 100000}) {
        if (n <= max)
            benchmark::RegisterBenchmark("BM_ExportUsersNode", BM_ExportUsersNode)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->UseManualTime()
                ->Arg(n);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
