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
    // The same list, as the export of file types reads it.
    HRESULT mhGetExtensions(Lst<FileType *> &types);
    // Stores flags and drawing extensions of the listed types (right
    // 0x800000), all or none. A record of id 0 is matched by its extension; an
    // extension the vault does not know yet is added. Drawing extensions
    // (comma-separated, blanks around them allowed) must be file types of the
    // vault: E_VONK_INVALID_USER_DATA otherwise.
    HRESULT mhUpdateExtensionsWithDrawings(long uid, Lst<FileType *> &types);
    // The vault's rule on duplicate file names: flags 1 duplicates allowed,
    // 2 none in the vault, 8 none for the listed extensions (each a record
    // with flags 8). A vault that never stored a rule answers 1.
    HRESULT mhGetUniqueNameExtensions(Lst<FileType *> &types, long &flags);
    // Stores the rule: records with flags 8 are put on the list, records with
    // flags 0 taken off it (right 0x800000).
    HRESULT mhUpdateUniqueNameExtensions(Lst<FileType *> &types, long flags);
};
