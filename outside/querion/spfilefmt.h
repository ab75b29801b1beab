#pragma once
// SpFileFmt: the vault's file types (extensions with their flags and the
// drawing extensions of model types).

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"

#include "platform/lst.h"

class SpFileFmt : public Sp
{
public:
    static constexpr long kSpid = SPID_SpFileFmt;
    using Sp::Sp;

    // Gives the model types of a new vault their drawing extensions.
    // E_VONK_KEY_NOT_FOUND when the vault has no file types yet.
    HRESULT mhInitializeDrawingExtensions();

    // One file type of the vault.
    struct FileType
    {
        long mlID = 0;
        long mlFlags = 0;
        SpStr moExtension; // without its dot
        Lst<long> moNumbers;
        SpStr moDrawings; // the drawing extensions of a model type
    };
    // Every file type with its flags and drawing extensions, by extension
    // (new records; the caller deletes them).
    HRESULT mhGetExtensionsWithDrawings(Lst<FileType *> &types);
};
