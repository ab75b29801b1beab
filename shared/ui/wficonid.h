#pragma once
// Icon ids shared by every deliverable, the fixed table that names the PNG
// resource of an id, and the names of the workflow state icons.
//
// An id from 400 to 950 inclusive is a PNG image of the icon library; any
// other id is an icon resource of the library with that numeric id. An id may
// carry a PNG resource name whatever its range.

#include <QString>

#include <cstdint>
#include <map>

enum WfIconID : std::int32_t {
    WfIcon_None = 0,

    // Standard icons of the icon cache (kept with 128 in every cache).
    WfIcon_OpenOffline = 120,
    WfIcon_StdFolderVault = 121,
    WfIcon_FolderGray = 122,
    WfIcon_OpenFolderGray = 123,
    WfIcon_OverlayShared = 124,
    WfIcon_FolderOffline = 125,
    WfIcon_StdFolderVaultOpen = 126,
    WfIcon_StdUnknown = 127,
    WfIcon_Link = 130,
    WfIcon_StdWorkflow = 131,
    WfIcon_IgnorePrevStateParam = 314,
    WfIcon_OverlayLnkArrow = 986,

    // Ids of the name table.
    WfIcon_Computer = 128,
    WfIcon_Users = 148,
    WfIcon_User = 149,
    WfIcon_Groups = 150,
    WfIcon_CheckMark = 158,
    WfIcon_DymParamOk = 168,
    WfIcon_Mail = 179,
    WfIcon_Pin = 222,
    WfIcon_Upin = 223,
    WfIcon_SerialNumber = 233,
    WfIcon_Task = 239,
    WfIcon_TaskScheduled = 240,
    WfIcon_TaskCompleted = 241,
    WfIcon_Addin = 248,
    WfIcon_Template = 255,
    WfIcon_WeldmentCutList = 280,
    WfIcon_LocalSettings = 295,
    WfIcon_Revoke = 359,
    WfIcon_RevComponent = 362,
    WfIcon_Columns = 378,
    WfIcon_CheckIn = 409,
    WfIcon_CheckOut = 410,
    WfIcon_FolderVault = 413,
    WfIcon_GetLatest = 414,
    WfIcon_GetVersion = 415,
    WfIcon_Search = 416,
    WfIcon_Partcrate = 417,
    WfIcon_Workflow = 419,
    WfIcon_VaultRoot = 425,
    WfIcon_AllCard = 436,
    WfIcon_Check = 439,
    WfIcon_CheckNo = 440,
    WfIcon_File = 442,
    WfIcon_Undo = 446,
    WfIcon_FileProperties = 447,
    WfIcon_ColdStore = 448,
    WfIcon_Velmora = 452,
    WfIcon_CbView = 458,
    WfIcon_History = 459,
    WfIcon_MoveTree = 463,
    WfIcon_Notification = 464,
    WfIcon_QuickSearch = 465,
    WfIcon_Bom = 478,
    WfIcon_WeldmentCutListPng = 483,
    WfIcon_ItemBom = 484,
    WfIcon_AssemVisNode = 488,
    WfIcon_Card = 499,
    WfIcon_Item = 501,
    WfIcon_ProVault = 746,
    WfIcon_OpenTarnFile = 824,
    WfIcon_BomActivated = 829,
    WfIcon_Unknown = 851,
    WfIcon_Storemeter = 869,
    WfIcon_Settings = 870,
    WfIcon_ArchiveReplication = 871,
    WfIcon_DbReplication = 872,
    WfIcon_NetworkReplication = 873,
    WfIcon_Rollback = 874,
    WfIcon_Categories = 879,
    WfIcon_CopyTree = 881,
    WfIcon_CardList = 911,
    WfIcon_ErpAliasSet = 912,
    WfIcon_ErpExportImport = 913,
    WfIcon_ErpExport = 914,
    WfIcon_ErpImport = 915,
    WfIcon_Indexing = 916,
    WfIcon_Journex = 918,
    WfIcon_WebConfiguration = 919,
    WfIcon_WebServer = 920,
    WfIcon_Policy = 921,
    WfIcon_ComputerCaption = 922,
    WfIcon_WebServers = 923,
    WfIcon_Script = 924,
    WfIcon_Branch = 925,
    WfIcon_Merge = 926,
    WfIcon_RevisionTableNode = 930,
    WfIcon_QatDropdown = 933,
    WfIcon_GrenmartessalySettings = 934,
    WfIcon_ConfigurationNoShow = 935,
    WfIcon_QuickSearchVariableList = 985,
    WfIcon_CollapseMenuBar = 987,
    WfIcon_ExpandMenuBar = 988,
    WfIcon_Added = 989,
    WfIcon_DelayedState = 990,
};

// Range of the ids that are PNG images of the icon library.
constexpr std::int32_t kWfPngIdFirst = 400;
constexpr std::int32_t kWfPngIdLast = 950;
constexpr bool isWfPngId(std::int32_t id) { return id >= kWfPngIdFirst && id <= kWfPngIdLast; }

// The id -> PNG resource name table. A value type: copies are independent.
class CWfIconToStrMapping
{
public:
    CWfIconToStrMapping();
    CWfIconToStrMapping(const CWfIconToStrMapping &) = default;
    CWfIconToStrMapping &operator=(const CWfIconToStrMapping &) = default;
    ~CWfIconToStrMapping() = default;

    // The resource name of an id, or an empty string when the table has none.
    QString getWFIconStr(WfIconID id) const;

    std::size_t size() const { return m_map.size(); }
    const std::map<WfIconID, QString> &entries() const { return m_map; }

private:
    std::map<WfIconID, QString> m_map;
};

// The old icon names of workflow states ("idi_status_icon7") mapped to their
// PNG resource names, compared case-sensitively.
using StatusIconNames = std::map<QString, QString>;
StatusIconNames buildStatusIconNames();
