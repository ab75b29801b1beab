#pragma once
// The two small files of the batch modes: the vault description (filled into
// a new vault context) and the set-up data. Both are framework archives
// written by the installers; both are deleted once read, on success and on
// failure alike.

#include "platform/hresult.h"

#include <QString>

class VaultInfo;
struct SetupData;

// Reads a vault description file into the context. The file's right mask is
// read and not kept: the context's right list stays empty. E_FAIL when a
// field cannot be read (nothing is kept from a bad file).
HRESULT ghReadVaultInfo(const QString &path, VaultInfo &vault);
// Reads a set-up file; E_FAIL when it cannot be read.
HRESULT ghReadSetupData(const QString &path, SetupData &setup);
