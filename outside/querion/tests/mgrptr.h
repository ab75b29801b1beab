#pragma once
// A data-access manager owned by a test: released when the test is done.

#include "outside/querion/spmgr.h"

#include <memory>

struct MgrRelease
{
    void operator()(SpMgr *m) const { m->Release(); }
};
using MgrPtr = std::unique_ptr<SpMgr, MgrRelease>;
