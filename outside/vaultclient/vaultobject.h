#pragma once
// The vault client object (class CLSID_VonkVault): logs in to a vault of
// this computer's local views and hands out the vault's add-ins and the
// task add-in directory. Built into its own library, loaded through the
// class registry by the path registered for its class.

#include "outside/vaultclient/vonkvault.h"

#include <QString>

namespace vonk {

// The system-file type under which the vault keeps add-in packages.
inline constexpr std::int32_t kAddInPackageFileType = 1;

// A new vault client object (what the class factory hands out).
HRESULT createVaultObject(const IID &iid, void **out);

} // namespace vonk
