#pragma once
// Add-in packages kept in a vault: the add-in's record in the vault
// database and its package as a system file on the archive server. Shared
// by the vault client object and the add-in module, which store and fetch
// packages the same way.

#include "platform/hresult.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

class SpMgr;
struct AddInData;

namespace vonk {

// The longest package name a vault keeps.
inline constexpr int kMaxPackageName = 259;

// The package name an add-in module file gives: the file name with its
// extension replaced by ".VAF" (or ".VAF" appended), unchanged when it has
// 256 characters or more; cut to 259 characters.
QString packageNameForModule(const QString &moduleFileName);

// Fills the record (ids 0) and the package bytes from a package file: its
// description, its files and the package name from the last module file.
// E_VONK_FILE_NOT_FOUND when the file cannot be opened, E_VONK_IO_ERROR when
// it cannot be read whole, E_VONK_INVALID_FILE (with *error) when it is no
// sound package.
HRESULT readPackageFile(const QString &path, AddInData &record, QByteArray &package, QString *error = nullptr);
// Fills the record's description and files from package bytes
// (E_VONK_INVALID_FILE when they do not read as a package or hold no add-in
// library).
HRESULT describePackage(const QByteArray &package, AddInData &record, QString *error = nullptr);

// Where the vault's archive server is.
struct VaultPlace
{
    QString vault;
    QString server;
    std::uint32_t port = 0;
};

// Registers the package as the system file reserved for it (on the
// manager's connection, so inside the caller's transaction) and sends its
// bytes; a failed transfer leaves a package stored earlier as it was.
HRESULT uploadAddInPackage(SpMgr *mgr, const VaultPlace &place, const QString &packageName, long fileId,
                           const QByteArray &package);

// Stores the record and its package in one transaction: the record (which
// reserves the package's system file), the file's registration and the
// bytes, then the commit. Any failure rolls back and clears the record's
// ids; the failure is returned. The record's digest is set from the package.
HRESULT storeAddIn(SpMgr *mgr, const VaultPlace &place, AddInData &record, const QByteArray &package, long userId);

// The package bytes of the system file.
HRESULT fetchAddInPackage(SpMgr *mgr, const VaultPlace &place, long packageFileId, QByteArray &package);

} // namespace vonk
