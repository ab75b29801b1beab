/*
 * Turns add-in package files into vault records and moves packages into and out of a vault. A
 * package file is read and described first, which fills the record and yields the bytes; storing
 * then takes both and writes the record, registers the file and sends the bytes inside one
 * transaction on the caller's manager. Fetching needs just the system file id that storing left in
 * the record. Nothing is kept between calls: record, bytes and manager belong to the caller.
 */
#include "outside/vaultclient/vaultstore.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/sptasks.h"
#include "outside/vaultclient/package.h"
#include "outside/vaultclient/vaultobject.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"

#include "platform/hresult_codes.h"

#include <QFile>

#include <algorithm>

namespace vonk {

QString packageNameForModule(const QString &moduleFileName)
{
    QString name = moduleFileName.left(kMaxPackageName);
    // Adding ".VAF" to 255 characters gives 259, exactly kMaxPackageName; from 256 on the suffix
    // would pass that limit.
    if (name.size() >= 256)
        return name;
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot starts an extension only after the last separator: in "a.b\tool" the dot is at 1 and
    // the slash at 3, so nothing is cut and the result is "a.b\tool.VAF". With neither present
    // both are -1.
    if (dot > slash)
        name.truncate(dot);
    return name + QStringLiteral(".VAF");
}

HRESULT describePackage(const QByteArray &package, AddInData &record, QString *error)
{
    Package p;
    // Parsed before the record is touched, so unreadable bytes leave it as it was; the failure for
    // a missing library comes after it has been filled.
    if (!readPackage(package, &p, error))
        return E_VONK_INVALID_FILE;
    record.mlID = 0;
    record.mlPackageFileID = 0;
    record.mlVersion = p.manifest.version;
    record.mlRequiredMajor = 0;
    record.mlRequiredMinor = 0;
    record.moName = p.manifest.name;
    record.moCompany = p.manifest.company;
    record.moDescription = p.manifest.description;
    record.moClassID = p.manifest.classId;
    record.moFiles.RemoveAll();
    record.moCommands.RemoveAll();
    for (const PackageCommand &c : std::as_const(p.manifest.commands))
        record.moCommands.AddTail(AddInCommand {long(c.id), SpStr(c.menuText), SpStr(c.statusText)});
    bool module = false;
    for (const PackageFile &f : std::as_const(p.files)) {
        record.moFiles.AddTail(AddInFile {long(f.flags), SpStr(f.name)});
        // Module files (COM modules and add-in libraries) name the package;
        // the last one decides.
        if (f.flags & (kFileComModule32 | kFileAddIn32 | kFileComModule64 | kFileAddIn64)) {
            record.mvSetPackageName(packageNameForModule(f.name));
            module = true;
        }
    }
    if (!module) {
        if (error)
            *error = QStringLiteral("The package holds no add-in library.");
        return E_VONK_INVALID_FILE;
    }
    return S_OK;
}

HRESULT readPackageFile(const QString &path, AddInData &record, QByteArray &package, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return E_VONK_FILE_NOT_FOUND;
    const qint64 size = file.size();
    if (size > 0x7FFFFFFF)
        return E_VONK_IO_ERROR;
    QByteArray bytes = file.readAll();
    // The size was taken before reading, so a short read or a file that changed length meanwhile
    // is refused.
    if (bytes.size() != size)
        return E_VONK_IO_ERROR;
    // The caller's package is replaced only once its description succeeded.
    const HRESULT hr = describePackage(bytes, record, error);
    if (FAILED(hr))
        return hr;
    package = std::move(bytes);
    return S_OK;
}

HRESULT uploadAddInPackage(SpMgr *mgr, const VaultPlace &place, const QString &packageName, long fileId,
                           const QByteArray &package)
{
    if (!mgr)
        return E_POINTER;
    ASSysFileCatalogQuerion catalog(mgr);
    ASFileHandler transfer(&catalog, place.vault, place.server, place.port);
    QList<ASSysFileRecord> files;
    files.append(ASSysFileRecord {std::int32_t(fileId), kAddInPackageFileType, packageName, QString(), package});
    // The record is registered on the caller's connection; the transfer
    // alone then sends the bytes, so the caller's rollback undoes the
    // registration when the transfer fails.
    HRESULT hr = catalog.mhAddFiles(files, true);
    if (SUCCEEDED(hr))
        hr = transfer.mhAddFiles(files, true, true);
    return hr;
}

HRESULT storeAddIn(SpMgr *mgr, const VaultPlace &place, AddInData &record, const QByteArray &package, long userId)
{
    SpAddIns *addIns = mgr ? mgr->mpoGetSp<SpAddIns>() : nullptr;
    if (!addIns)
        return E_POINTER;
    // Set before mhAddAddIn, so the record it receives already carries the digest.
    record.moPackageSha256 = sha256Hex(package);
    record.mlPackageFileID = 0;
    record.mlID = 0;
    HRESULT hr = mgr->mhBeginTransaction();
    if (FAILED(hr))
        return hr;
    hr = addIns->mhAddAddIn(record, userId, true);
    // The file id was zeroed above, so this uses the one mhAddAddIn put into the record; the
    // upload cannot come first.
    if (SUCCEEDED(hr))
        hr = uploadAddInPackage(mgr, place, record.moGetPackageName(), record.mlPackageFileID, package);
    if (SUCCEEDED(hr))
        hr = mgr->mhCommitTransaction();
    // A failed commit ends here too; a failed begin returned earlier, with no transaction to undo.
    if (FAILED(hr)) {
        mgr->mhRollbackTransaction();
        record.mlID = 0;
        record.mlPackageFileID = 0;
    }
    return hr;
}

HRESULT fetchAddInPackage(SpMgr *mgr, const VaultPlace &place, long packageFileId, QByteArray &package)
{
    if (!mgr)
        return E_POINTER;
    ASSysFileCatalogQuerion catalog(mgr);
    ASFileHandler transfer(&catalog, place.vault, place.server, place.port);
    // Asks under the same file type that uploadAddInPackage registers.
    return transfer.mhGetFileToBuffer(std::int32_t(packageFileId), kAddInPackageFileType, package);
}

} // namespace vonk
