#pragma once
// A condition record: which files a document type takes in (and the
// conditions of workflows). The condition builder edits a list of them; the
// data layer stores them as they are.

#include "outside/querion/spstr.h"

#include <cstdint>

struct TransCond
{
    std::int32_t ml1 = 0;
    std::int32_t ml2 = 0;
    std::int32_t ml3 = 0;
    // 2: a condition on a variable, whose name is then the first text.
    std::int32_t mlKind = 0;
    SpStr mo1;
    SpStr mo2;
    SpStr mo3;
    std::int32_t ml8 = 0;
    std::int32_t ml9 = 0;

    bool operator==(const TransCond &o) const = default;
};
