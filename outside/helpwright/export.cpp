// The library's export.

#include "outside/helpwright/supportwizard.h"

// Exports the wizard under an unmangled C name, adding the local log's path and dropping the
// wizard's result.
extern "C" __attribute__((visibility("default"))) void gvCollectSupportInfo(const helpwright::VaultFacts *vault,
                                                                            helpwright::LogSource *log, QWidget *window)
{
    helpwright::runSupportWizard(vault, log, window, helpwright::localLogPath());
}
