/*
 * Registers the field layouts of the three record types that add-ins and their hosts exchange in
 * safe arrays.
 */
#include "outside/vaultclient/addinkit.h"

#include <mutex>

namespace vonk {

void registerRecordTypes()
{
    static std::once_flag once;
    // Concurrent callers wait here until the first one has finished, so on return the types are
    // registered for each of them.
    std::call_once(once, [] {
        hs::com::registerRecordTypes(
            kTypeLibrary, kTypeLibraryMajor, kTypeLibraryMinor,
            {
                {"VonkSetupPage", kRecordSetupPage, {{"Title", VT_BSTR}, {"Page", VT_UNKNOWN}}},
                {"VonkMenuCmd",
                 kRecordMenuCmd,
                 {{"CmdID", VT_I4}, {"MenuText", VT_BSTR}, {"Flags", VT_I4}, {"StatusText", VT_BSTR}}},
                {"VonkSelection",
                 kRecordSelection,
                 {{"ObjectCode", VT_I4}, {"Value1", VT_I4}, {"Value2", VT_I4}, {"Value3", VT_I4}, {"Text", VT_BSTR}}},
            });
    });
}

} // namespace vonk
