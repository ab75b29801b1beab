// "/replaceaddin" through the built program with the add-in module: a copy
// of an export file whose add-in item comes from a package, every other item
// kept; a package without an add-in, a file that is no export file and a
// copy that cannot be written end the run with their results.
#include "admin/exportfile/objectfileimp.h"
#include "admin/exportfile/vxpformat.h"

#include "fixture.h"

#include "outside/vaultclient/package.h"

#include "platform/guid.h"

#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The exit code stays -1 unless the process ends by itself, so a crash, a timeout or a failed
// start matches neither the 0 nor the 1 the test expects.
struct ProgramResult
{
    int exitCode = -1;
    QString stdErr;
};

// Runs the program to its end with the three paths as arguments and hands back its exit code and
// standard error. It blocks the caller, so the copy can be looked at as soon as it returns.
ProgramResult replaceAddIn(const ProgramFolder &dir, const QString &exportFile, const QString &package,
                           const QString &copy)
{
    const QString program = dir.programPath();
    // Only the first run in a folder copies the program; the later runs of the same test find it
    // there.
    if (!QFile::exists(program))
        QFile::copy(QStringLiteral(HS_BIN_DIR "/Helmstead"), program);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The program runs from a copy outside the build folder, so the loader is pointed back to that
    // folder for its shared libraries. This replaces an inherited value in the child's environment
    // only.
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), QStringLiteral(HS_BIN_DIR));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Nobody is there to close a message box: the run must not show one.
    process.setProcessEnvironment(env);
    process.start(program, {QStringLiteral("/replaceaddin"), exportFile, package, copy});
    ProgramResult run;
    // This is also false when the process never started. After a kill the second wait lets the
    // process end before QProcess is destroyed, and the caller gets -1 with an empty text.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // Qt's exitCode() has a meaning only after a normal exit, so a crash is mapped to -1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.stdErr = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

RefPtr<ObjectFileItem> item(ObjectFileItemTypeID kind, const QString &name, const QByteArray &data)
{
    RefPtr<ObjectFileItem> i(new ObjectFileItem);
    i->m_kind = kind;
    i->m_name = name;
    i->m_data = data;
    return i;
}

// ASSERT_TRUE needs a void function and leaves only this one. The file is closed when f goes out
// of scope, so its bytes are written before the program is started on it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Each call makes a new class id, so two packages with equal flags still differ in their bytes.
// The test passes 8 for a package whose file is taken as the add-in and 0 for one without an
// add-in.
QByteArray package(std::uint32_t flags)
{
    vonk::Package p;
    p.manifest.name = QStringLiteral("Report");
    p.manifest.version = 9;
    p.manifest.classId = Guid::create();
    p.files.append({QStringLiteral("Report.so"), flags, "new library"});
    return vonk::writePackage(p);
}

} // namespace

TEST(ReplaceAddIn, ThePackagesAddInReplacesTheItemAndTheRestStays)
{
    ProgramFolder dir;
    dir.addModule(QStringLiteral("Plugwell.so"), QStringLiteral("Plugwell"));
    dir.writeList("Plugwell.so\n");
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    // The add-in item bears the same name, "Report", as the package's manifest. The task item
    // below has another kind and name, and shows that the other items are left alone.
    file->mpoGetOrMakeFolder(25, nullptr, QStringLiteral("Add-in"), QStringLiteral("Add-ins"))
        ->mvAppend(item(25, QStringLiteral("Report"), "old add-in block").get());
    file->mpoGetOrMakeFolder(26, nullptr, QStringLiteral("Task"), QStringLiteral("Tasks"))
        ->mvAppend(item(26, QStringLiteral("Nightly"), "task block").get());
    const QString exportFile = dir.folder() + QStringLiteral("/in.vxp");
    writeFile(exportFile, VxpWriter::toBytes(*file, false));
    const QString good = dir.folder() + QStringLiteral("/Report.VAF");
    writeFile(good, package(8));

    const QString copy = dir.folder() + QStringLiteral("/out.vxp");
    ProgramResult run = replaceAddIn(dir, exportFile, good, copy);
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.stdErr);
    QFile out(copy);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    RefPtr<ObjectFileImp> written(new ObjectFileImp);
    VxpReader::read(*written, out.readAll(), {}, false);
    ObjectFileItem *addIn = written->mpoFindItem(QStringLiteral("Report"), 25);
    ASSERT_TRUE(addIn);
    EXPECT_NE(addIn->m_data, QByteArray("old add-in block"));
    // package(8) builds a fresh package here with another class id, so only the first four bytes,
    // which do not depend on it, are compared.
    EXPECT_TRUE(addIn->m_data.contains(package(8).left(4))) << "the package travels in the block";
    ObjectFileItem *task = written->mpoFindItem(QStringLiteral("Nightly"), 26);
    ASSERT_TRUE(task);
    EXPECT_EQ(task->m_data, QByteArray("task block"));
    // Two items in and two out: had the new add-in been appended next to the old one, the count
    // would be 3.
    EXPECT_EQ(written->miItemCount(), 2);

    // Failures: each ends the run with its result and writes no copy.
    const QString noAddIn = dir.folder() + QStringLiteral("/Data.VAF");
    writeFile(noAddIn, package(0));
    const QString notExport = dir.folder() + QStringLiteral("/junk.vxp");
    writeFile(notExport, "this is no export file");
    struct Case
    {
        const char *name;
        QString exportFile, package, copy;
        const char *result;
    };
    // The folder "missing" is never made, so the third copy cannot be opened for writing although
    // both inputs are good. That case has a result of its own, unlike the two with a bad input.
    const Case cases[] = {
        {"package without an add-in", exportFile, noAddIn, dir.folder() + QStringLiteral("/a.vxp"), "0x80004005"},
        {"no export file", notExport, good, dir.folder() + QStringLiteral("/b.vxp"), "0x80004005"},
        {"copy cannot be written", exportFile, good, dir.folder() + QStringLiteral("/missing/c.vxp"), "0x80040228"},
    };
    // run is reused, so after the loop it holds the last case's output. The message check below
    // reads it together with cases[2], so the write failure has to stay last.
    for (const Case &c : cases) {
        run = replaceAddIn(dir, c.exportFile, c.package, c.copy);
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(run.stdErr.contains(QLatin1String(c.result))) << c.name << ": " << qPrintable(run.stdErr);
        EXPECT_FALSE(QFile::exists(c.copy)) << c.name;
    }
    // The write failure's message is on standard error, with the file.
    EXPECT_TRUE(run.stdErr.contains(QStringLiteral("Error writing the file '") + cases[2].copy + QLatin1Char('\'')))
        << qPrintable(run.stdErr);
}
