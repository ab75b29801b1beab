// Start of the administration program to a shown main window, with 25
// copies of the sample module in the module list (offscreen).
#include "admin/helmsteadapp.h"
#include "admin/modulemgr.h"

#include "testsupport/testenv.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QWidget>

#include <benchmark/benchmark.h>

namespace {

QString prepareFolder()
{
    const QString folder = hs::test::freshDir(QStringLiteral("startup"));
    const QString sample = QDir(QStringLiteral(HS_BIN_DIR)).absoluteFilePath(QStringLiteral("SampleModule.so"));
    QByteArray list;
    for (int i = 0; i < 25; ++i) {
        const QString name = QStringLiteral("Module%1.so").arg(i);
        QFile::copy(sample, folder + QLatin1Char('/') + name);
        list += name.toUtf8() + '\n';
    }
    QFile file(folder + QStringLiteral("/Helmstead.Modules"));
    if (file.open(QIODevice::WriteOnly))
        file.write(list);
    return folder + QStringLiteral("/Helmstead");
}

void BM_StartToShownMainWindow(benchmark::State &state)
{
    const QString program = prepareFolder();
    for (auto _ : state) {
        HelmsteadApp app({QStringLiteral("Helmstead")}, program);
        if (!app.mbInitInstance() || !app.mainWindow() || !app.mainWindow()->isVisible()) {
            state.SkipWithError("start-up failed");
            break;
        }
        QCoreApplication::processEvents();
        state.PauseTiming();
        app.mainWindow()->close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartToShownMainWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

// The module loading and file-type registration alone, for comparison.
void BM_LoadModules(benchmark::State &state)
{
    const QString program = prepareFolder();
    for (auto _ : state) {
        ModuleMgr modules(program);
        modules.mvLoad(ModuleMgr::rmRegister);
    }
}
BENCHMARK(BM_LoadModules)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    hs::test::isolateEnvironment();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
