// The add-in's data block of export items and the add-in package format.
// The first input byte picks the reader; the rest is its input.
//
// Block (readAddInBlock): a refused block has an error text; an accepted one
// written again reads back to a record and package that write the same
// bytes, with the same names, files and commands.
// Package (readPackage): the rest is the package's body, closed by its own
// digest unless the mode byte says to keep the input as it stands (so both
// the digest check and the checks behind it are reached). A refused package
// has an error text and leaves the caller's package untouched; an accepted
// one has only plain file names whose contents match their digests, and
// written again it reads back to the same manifest and files and writes
// the same bytes.

#include "fuzz/fuzz_support.h"

#include "modules/addins/addinblock.h"
#include "outside/querion/sptasks.h"
#include "outside/vaultclient/package.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace {

QByteArray bytesOf(hs::fuzz::Input &in)
{
    std::size_t n = 0;
    const std::uint8_t *p = in.rest(&n);
    return QByteArray(reinterpret_cast<const char *>(p), qsizetype(n));
}

void checkBlock(const QByteArray &block)
{
    AddInData record;
    QByteArray package;
    QString error;
    if (!plugwell::readAddInBlock(block, record, package, &error)) {
        HS_FUZZ_CHECK(!error.isEmpty());
        return;
    }
    const QByteArray again = plugwell::writeAddInBlock(record, package);
    AddInData back;
    QByteArray backPackage;
    HS_FUZZ_CHECK(plugwell::readAddInBlock(again, back, backPackage, &error));
    HS_FUZZ_CHECK(plugwell::writeAddInBlock(back, backPackage) == again);
    HS_FUZZ_CHECK(backPackage == package);
    HS_FUZZ_CHECK(back.moClassID == record.moClassID && back.mlVersion == record.mlVersion);
    HS_FUZZ_CHECK(back.moGetPackageName() == record.moGetPackageName());
    HS_FUZZ_CHECK(QString(back.moName) == QString(record.moName));
    HS_FUZZ_CHECK(back.moFiles.GetCount() == record.moFiles.GetCount());
    HS_FUZZ_CHECK(back.moCommands.GetCount() == record.moCommands.GetCount());
}

bool sameManifest(const vonk::PackageManifest &a, const vonk::PackageManifest &b)
{
    return a.name == b.name && a.version == b.version && a.classId == b.classId && a.company == b.company
        && a.description == b.description && a.kinds == b.kinds && a.commands == b.commands;
}

bool sameFiles(const QList<vonk::PackageFile> &a, const QList<vonk::PackageFile> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].flags != b[i].flags || a[i].data != b[i].data)
            return false;
    return true;
}

void checkPackage(QByteArray bytes, bool sealed)
{
    if (sealed)
        bytes += QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    vonk::Package package;
    package.manifest.name = QStringLiteral("untouched");
    package.files.append({QStringLiteral("kept.bin"), 0, QByteArray("kept")});
    QString error;
    if (!vonk::readPackage(bytes, &package, &error)) {
        HS_FUZZ_CHECK(!error.isEmpty());
        HS_FUZZ_CHECK(package.manifest.name == QStringLiteral("untouched") && package.files.size() == 1
                      && package.files[0].data == "kept");
        return;
    }
    for (const vonk::PackageFile &f : std::as_const(package.files))
        HS_FUZZ_CHECK(vonk::isPackageFileName(f.name));
    const QByteArray again = vonk::writePackage(package, &error);
    HS_FUZZ_CHECK(!again.isEmpty());
    vonk::Package back;
    HS_FUZZ_CHECK(vonk::readPackage(again, &back, &error));
    HS_FUZZ_CHECK(sameManifest(back.manifest, package.manifest));
    HS_FUZZ_CHECK(sameFiles(back.files, package.files));
    HS_FUZZ_CHECK(vonk::writePackage(back, &error) == again);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hs::fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    if (mode % 2 == 0)
        checkBlock(bytesOf(in));
    else
        checkPackage(bytesOf(in), mode % 4 == 1);
    return 0;
}
