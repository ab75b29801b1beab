#pragma once
// SpFileFmt: the vault's file types (extensions with their flags and the
// drawing extensions of model types).

#include "outside/querion/sp.h"

class SpFileFmt : public Sp
{
public:
    static constexpr long kSpid = SPID_SpFileFmt;
    using Sp::Sp;

    // Gives the model types of a new vault their drawing extensions.
    // E_VONK_KEY_NOT_FOUND when the vault has no file types yet.
    HRESULT mhInitializeDrawingExtensions();
};
