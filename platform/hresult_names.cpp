/*
 * Holds a static table of status codes and names, and searches it linearly.
 */
#include "platform/hresult_names.h"

#include <iterator>

namespace hs {
namespace {
const HResultName kNames[] = {
#include "platform/hresult_names.inc"
};
} // namespace

const HResultName *hresultNameTable(std::size_t *count)
{
    if (count)
        *count = std::size(kNames);
    return kNames;
}

const char *hresultName(HRESULT code)
{
    // When rows share a code, the earliest one wins.
    for (const HResultName &row : kNames) {
        if (row.code == code)
            return row.name;
    }
    return nullptr;
}

} // namespace hs
