#pragma once
// The add-in's data block inside an export item (kind 25) and the reading of
// add-in package files into an add-in record.
//
// Block layout (32-bit little-endian numbers, texts in the archive's UTF-16
// string form): "AddInNodeStart", version 1, class id (16 bytes), version,
// package file name, name, company, required major, required minor,
// description, file count and (flags, name) per file, command count and
// (id, menu text, status text) per command, package length and bytes,
// "AddInNodeEnd". Ids of the vault are not part of the block.

#include "platform/hresult.h"

#include <QByteArray>
#include <QString>

struct AddInData;

namespace plugwell {

inline constexpr int kMaxPackageName = 259;

// The block of a record and its package bytes.
QByteArray writeAddInBlock(const AddInData &record, const QByteArray &package);
// Reads a block into the record (whose lists are emptied first) and the
// package bytes. Every count and length is checked against the bytes left
// before anything is allocated; file and package names must be plain base
// names. False with *error on any fault; the record may then be partly
// filled.
bool readAddInBlock(const QByteArray &block, AddInData &record, QByteArray &package, QString *error = nullptr);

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

} // namespace plugwell
