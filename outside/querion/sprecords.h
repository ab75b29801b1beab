#pragma once
// System, audit, archive, folder, file and history records of the data layer.

#include "outside/querion/spstr.h"

#include "platform/refobj.h"

#include <QString>

#include <cstdint>
#include <vector>

// A history entry (fixed size; arrays of it are handed out in task memory
// and freed by the caller with CoTaskMemFree).
struct ChroniclexItem
{
    std::int32_t mlNumber; // running number of the entry
    double mdDate; // OLE date (UTC)
    char16_t mzName[256]; // object name, NUL-terminated
    std::int32_t mlKind; // kind of change: 1 created, 2 changed, 3 deleted, 4 restored
    std::int32_t mlUserID; // who made the change
    char16_t mzUser[130]; // that user's login
    char16_t mzText[256]; // details
    std::int32_t mlReserved[4];
};

struct VelmoraSysInfo
{
    long mlDbVersion = 0;
    long mlRevision = 0;
    SpStr moRequiredClientVersion; // "e.f", "0" or empty
    SpStr moVaultGUID;
    long mlDateStyle = 0;
    bool mbLocked = false;
    long mlVaultType = 0;
    bool mbIndexed = false;
    SpStr moIndexServer;
};

struct SpUpdateRecord
{
    long mlUpgradeNumber = 0;
    SpStr moName;
    std::uint16_t mwMajor = 0;
    std::uint16_t mwMinor = 0;
    double mdStarted = 0;
    double mdCompleted = 0;
    SpStr moDescription;
};

// A login or log-out event (write form).
struct LoginLogInfo
{
    long mlEvent = 1; // 1 login, 2 log-out
    double mdTime = 0; // UTC OLE date
    void *mpReserved = nullptr;
    long mlApplication = 1;
    SpStr moComputer;
    long mlUserID = 0;
    long mlReserved = 0;
    SpStr moIP;
    SpStr moLogoutDetails;
    SpStr moProcess; // program file name
    SpStr moReserved;
};

// A login-log entry (read form): a login with its log-out (0 = none yet).
struct LoginLogEntry
{
    long mlID = 0;
    double mdLoginTime = 0;
    double mdLogoutTime = 0;
    long mlApplication = 0;
    SpStr moComputer;
    long mlUserID = 0;
    long mlReserved = 0;
    SpStr moIP;
    SpStr moLogoutDetails;
    SpStr moProcess;
    SpStr moUserName;
};

// One entry of a vault's file-access log: a file fetched by a client.
struct GetLogInfo
{
    std::int32_t mlFlags = 0; // bit 0: the request failed
    double mdTime = 0; // OLE date
    std::int32_t mlClientType = 0; // 1, 2 desktop client, 3 server, 4 COM API, 5 classic web, 6 web API
    SpStr moDestMachine;
    SpStr moDestIP;
    std::int32_t mlReserved = 0;
    SpStr moDocName;
    std::int32_t mlDocID = 0;
    SpStr moDocPath;
    SpStr moArchiveServer;
    std::int32_t mlVersion = 0;
    SpStr moUser;
};

struct SpArchiveServerInfo
{
    long mlID = 0;
    SpStr moName;
    long mlPort = 0;
    SpStr moVaultName;
    SpStr moRootFolder;
};

// One replication set (a "schema" in the user interface): a name and the
// vault folders it copies, each "\\A\\B\\" (the vault root is "\\"). A negative
// id marks a set not yet stored; SpArchive::mhSaveData gives it an id.
struct ReplicationSet
{
    long mlID = 0;
    QString moName;
    std::vector<QString> moFolders;
};

// When and how one link replicates one set.
struct EdgeSchedule
{
    long mlSetID = 0;
    QString moInterval; // "(minute) (hour) (weekday)"; never empty when stored
    unsigned mlOptions = 0; // 1 latest version only, 2 only files with revisions, 4 children
    long mlStopAfter = 0; // minutes; 0 = no limit
    std::vector<long> moStates; // workflow state ids; empty = every file
};

// One archive-server link of a vault: files go from the source server to
// the target server, which reaches the source under the source address.
struct ArchiveServerEdge
{
    QString moTargetName;
    QString moSourceName;
    long mlID = 0; // negative: not yet stored
    long mlTargetID = 0;
    long mlSourceID = 0;
    long mlSpeed = 1; // 1 to 5, a position in the speed table
    QString moSourceAddress;
    std::vector<EdgeSchedule> moSchedules; // at most one per set
};

// A system file (bytes on the archive server). Type 0 picture/image/text,
// 1 add-in package.
struct SysFileInfo
{
    long mlID = 0;
    long mlType = 0;
    char16_t mzName[260] = {};
    char16_t mzLocalPath[260] = {};
    const void *mpData = nullptr;
    std::int32_t mlDataSize = 0;

    // Taken as stored (no byte-order mark is looked for).
    QString moGetName() const { return QStringView(mzName).toString(); }
    void mvSetName(const QString &name);
};
