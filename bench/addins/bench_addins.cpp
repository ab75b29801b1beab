// An add-in package of 100 MB stored in the demo vault (record, package
// upload and commit in one transaction) and extracted again (the export
// block with the package downloaded from the archive server), beside
// "sha256sum" over the package file plus a plain upload and download of the
// same bytes through the archive-server transfer, in the same run.

#include "modules/addins/addinblock.h"
#include "modules/addins/nodes.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/vaultclient/package.h"
#include "shared/adminbase/objectfile.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include "bench/benchsupport.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using namespace treetest;
using namespace plugwell;

namespace {

// A multiple of 4, so main() can fill it completely in 32-bit words: 25,000,000 of them.
constexpr qsizetype kLibrarySize = 100 * 1000 * 1000;

// Uses the test fixture outside a test runner: start() makes the set-up calls a runner would make,
// and the empty TestBody() lets the class be instantiated. start() returns null when no vault
// could be logged in, and main() then gives up.
class World : public TreeWorld
{
public:
    void TestBody() override {}
    VaultInfo *start()
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        return loggedInVault(alertpane::prompter());
    }
    void stop() { TreeWorld::TearDown(); }
};

// An export target that keeps the most recently added item in memory instead of writing a file.
// The benchmark reads the block from last after mhExport has returned; the other overrides are
// stubs that report nothing stored.
class KeepingDoc : public ExportFileDocument
{
public:
    bool mbSave() override { return true; }
    void mvSetModified() override {}
    HRESULT mhAddItem(ObjectFileItem *item, VaultInfo *) override
    {
        last = RefPtr<ObjectFileItem>(item);
        return S_OK;
    }
    HRESULT mhRemoveItem(const QString &, ObjectFileItemTypeID) override { return S_FALSE; }
    int miReserved() override { return 0; }
    std::intptr_t moGetFirstPosition(ObjectFileItemTypeID) override { return 0; }
    ObjectFileItem *mpoGetNextItem(std::intptr_t &) override { return nullptr; }
    RefPtr<ObjectFileItem> last;
};

// Registered benchmark functions receive only their state, so the inputs are shared through these
// globals. main() has to fill them before runAlternating starts.
VaultInfo *g_vault = nullptr;
QByteArray g_package;
QString g_packagePath;

void BM_StoreAndExtractPackage(benchmark::State &state)
{
    for (auto _ : state) {
        auto *node = new AddInNode(nullptr, nullptr, g_vault, false);
        node->mlAddRef();
        HRESULT hr = describePackage(g_package, node->record());
        node->mvSetPackage(g_package);
        // A failed describePackage skips the storing, and its result is what the check below sees.
        if (SUCCEEDED(hr))
            hr = node->mhAddToVault();
        // Read before mlRelease, because giving up the reference may destroy the node and its
        // record.
        const long id = node->record().mlID;
        node->mlRelease();
        if (FAILED(hr)) {
            state.SkipWithError("storing failed");
            return;
        }
        auto *record = new AddInData;
        record->mlID = id;
        // A fresh node whose record has just the id filled in, so the package set on the first
        // node is not at hand for the export.
        auto *stored = new AddInNode(record, nullptr, g_vault, false);
        stored->mlAddRef();
        RefPtr<KeepingDoc> doc(new KeepingDoc);
        hr = stored->mhExport(doc.get());
        stored->mlRelease();
        AddInData read;
        QByteArray package;
        // The tests run left to right: last is used only after a successful export that delivered
        // an item. The package is compared by size, not byte by byte.
        if (FAILED(hr) || !doc->last || !readAddInBlock(doc->last->m_data, read, package)
            || package.size() != g_package.size()) {
            state.SkipWithError("extracting failed");
            return;
        }
    }
    // Counts the package once per iteration although it is stored and extracted, the same way as
    // the plain benchmark, so the two rates can be compared.
    state.SetBytesProcessed(state.iterations() * g_package.size());
}

void BM_Sha256sumUploadDownload(benchmark::State &state)
{
    SpMgr *mgr = g_vault->mpoGetSpMgr(0);
    for (auto _ : state) {
        // Hashing runs as a separate process, so its start is part of the measured time. It gets
        // two minutes, and a timeout or a non-zero exit code ends the benchmark with an error.
        QProcess sum;
        sum.start(QStringLiteral("sha256sum"), {g_packagePath});
        if (!sum.waitForFinished(120000) || sum.exitCode() != 0) {
            state.SkipWithError("sha256sum failed");
            return;
        }
        ASSysFileCatalogQuerion catalog(mgr);
        ASFileHandler transfer(&catalog, g_vault->m_vaultName, g_vault->m_archiveServer,
                               std::uint32_t(g_vault->m_archivePort));
        std::int32_t id = 0;
        // The download runs only if the upload succeeded, since the || chain stops at the first
        // failure; id is therefore set by then.
        QByteArray back;
        if (FAILED(transfer.mhAddFileFromBuffer(QStringLiteral("plain%1.bin").arg(state.iterations()), 1, true,
                                                g_package.constData(), g_package.size(), &id))
            || FAILED(transfer.mhGetFileToBuffer(id, 1, back)) || back.size() != g_package.size()) {
            state.SkipWithError("the plain transfer failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * g_package.size());
}

} // namespace

// Wall time is used because part of the work happens in other processes, whose CPU time is not
// counted here. With three iterations a run and at least three rounds in runAlternating, each side
// is executed nine times or more.
BENCHMARK(BM_StoreAndExtractPackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Sha256sumUploadDownload)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char **argv)
{
    hs::test::isolateEnvironment();
    // Qt chooses its platform plugin when QApplication is constructed, so the variable must be set
    // before that. A value already present is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    alertpane::ScriptedScope scripted;
    World world;
    g_vault = world.start();
    if (!g_vault)
        return 1;
    // One add-in library of 100 MB of random bytes, packed once.
    QByteArray library(kLibrarySize, Qt::Uninitialized);
    // The fixed seed gives the same bytes in every run, which keeps results comparable, and random
    // bytes leave compression next to nothing to gain.
    QRandomGenerator generator(34);
    generator.fillRange(reinterpret_cast<quint32 *>(library.data()), library.size() / 4);
    vonk::Package p;
    p.manifest.name = QStringLiteral("Big");
    p.manifest.version = 1;
    p.manifest.classId = Guid::create();
    p.files.append({QStringLiteral("libbig.so"), vonk::kFileAddIn64, library});
    g_package = vonk::writePackage(p);
    library.clear();
    g_packagePath = hs::test::freshDir(QStringLiteral("package")) + QStringLiteral("/Big.VAF");
    QFile f(g_packagePath);
    if (g_package.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(g_package) != g_package.size())
        return 1;
    // Closing flushes the buffered data, so that sha256sum reads the complete file.
    f.close();
    // Each round stores and extracts the package in turn with the plain tools.
    const int code =
        benchsupport::runAlternating(argc, argv, {{"BM_Sha256sumUploadDownload", "BM_StoreAndExtractPackage"}});
    // Both benchmarks use g_vault, so the world may be torn down only after the last round.
    world.stop();
    return code;
}
