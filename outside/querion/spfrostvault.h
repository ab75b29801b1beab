#pragma once
// Cold-storage schemas (SpFrostvault): which vault folders the archive server
// takes old file versions out of, how (delete or copy to a media) and when.

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"

#include "platform/lst.h"

struct ChroniclexItem;

struct FrostvaultSchema
{
    long mlID = 0; // 0: not stored yet
    SpStr moName;
    SpStr moArchiveServer;
    long mlMethod = 0; // 1 delete old archive versions, 0 copy them to a folder
    SpStr moMediaName;
    SpStr moTargetFolder;
    SpStr moSchedule; // "minute hour weekday"; empty: no schedule
    Lst<SpStr> moFolders; // vault folders "\A\B\", "\" for the root
    long mlVersionsToKeep = 10;
    bool mbNeverMoveRevisions = true;
};

class SpFrostvault : public Sp
{
public:
    static constexpr long kSpid = SPID_SpFrostvault;
    using Sp::Sp;

    // Every schema by name (new records; the caller deletes them).
    HRESULT mhLoadSchemas(Lst<FrostvaultSchema *> &schemas);
    // The schema of that name (without regard to case); E_VONK_KEY_NOT_FOUND.
    HRESULT mhGetSchema(const SpStr &name, FrostvaultSchema &schema);
    // Creates (id 0, the id is set) or updates a schema as user `uid` (right
    // 0x10000000). E_VONK_COLD_STORE_SCHEMA_EXISTS for a name taken;
    // E_VONK_INVALID_NAME for an empty one; E_INVALIDARG for fewer than one
    // version to keep or a folder that is not "\"-framed.
    HRESULT mhSaveSchema(long uid, FrostvaultSchema &schema);
    HRESULT mhDeleteSchema(long uid, long id);
    // The history of one schema (0: of all) in task memory, freed by the
    // caller with CoTaskMemFree; `key` names where the history window keeps
    // its size.
    HRESULT mhGetHistory(ChroniclexItem *&items, long &count, SpStr &key, long id);
};
