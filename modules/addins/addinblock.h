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

#include "outside/vaultclient/vaultstore.h"

#include "platform/hresult.h"

#include <QByteArray>
#include <QString>

struct AddInData;

namespace plugwell {

inline constexpr int kMaxPackageName = vonk::kMaxPackageName;

// The block of a record and its package bytes.
QByteArray writeAddInBlock(const AddInData &record, const QByteArray &package);
// Reads a block into the record (whose lists are emptied first) and the
// package bytes. Every count and length is checked against the bytes left
// before anything is allocated; file and package names must be plain base
// names. False with *error on any fault; the record may then be partly
// filled.
bool readAddInBlock(const QByteArray &block, AddInData &record, QByteArray &package, QString *error = nullptr);

// Package names and descriptions are those of the vault client's store.
using vonk::describePackage;
using vonk::packageNameForModule;
using vonk::readPackageFile;

} // namespace plugwell
