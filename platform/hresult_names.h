#pragma once
// The name table of the named status codes, searched from the first row.

#include "platform/hresult.h"

#include <cstddef>

namespace hs {

struct HResultName
{
    HRESULT code;
    const char *name;
};

// All rows of the name table, in table order.
const HResultName *hresultNameTable(std::size_t *count);

// The symbolic name of a code, or nullptr when the table has no row for it.
const char *hresultName(HRESULT code);

} // namespace hs
