// A library for the shell's tests that looks like a module but lacks the one
// required export, gbGetVaultNodes.

#include "shared/adminbase/plugin.h"

#include "platform/hresult_codes.h"

HS_MODULE_EXPORT bool gbGetNodes(int, AdminNode *, QList<AdminNode *> &) { return true; }

HS_MODULE_EXPORT HRESULT ghSetupVault(VaultInfo &, const SetupData &) { return E_FAIL; }
