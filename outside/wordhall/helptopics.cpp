/*
 * Maps a help file and a topic to an HTML page below the help folder. The data is one constant
 * table, kEntries; topics() turns it once into a list with every page spelled out, and pageOf()
 * builds a hash from that list at its first call and answers from it. Both results are kept for
 * the life of the process, so a page is changed in the table and nowhere else. A topic that is not
 * in the table has no page, even when an HTML file of that name exists.
 */
#include "outside/wordhall/helptopics.h"

#include <QHash>

namespace hs::help {

namespace {

// Plain pointers to literals keep the table constant data with nothing to construct at program
// start; the QStrings are made in topics().
struct Entry
{
    // The module; it is also the folder of the default page, so its spelling here matters on a
    // file system that tells case apart.
    const char *file;
    // Matched exactly, blanks and case included, as in "Customizable Columns".
    const char *topic;
    // The page when it is not "<file>/<topic>.html": a page that serves
    // several topics of one dialog, or one shared by several modules.
    const char *page;
};

// The pages shared by several topics.
constexpr char kColumnSets[] = "Formwright/ColumnSets.html";
// The property topics of the card editor's controls, from IconProp to VariableTreeProp, all lead
// here.
constexpr char kControlProperties[] = "Formwright/ControlProperties.html";
// Every CVStep topic opens this one page, so a new step of the wizard needs an entry in the table
// but no page of its own.
constexpr char kCreateVault[] = "CreateVaultWizard/index.html";
// LogView would reach this page by the default rule as well; LogViewFileAccess and LogViewLogin
// reach it only because their entries name it.
constexpr char kLogViews[] = "Journex/LogView.html";
constexpr char kWebServer[] = "Netharbor/WebServerDlg.html";
constexpr char kAdImport[] = "Peoplex/ADImportWizard.html";

// The pair of file and topic has to be unique: topic names recur between modules (both Helmstead
// and Peoplex have General), and of two equal pairs pageOf would keep the later one. nullptr gives
// the default page, so Relicbox with SerNoDlg becomes "Relicbox/SerNoDlg.html". A shared page may
// lie in another module's folder, as the BOM lists show with "Formwright/ColumnSets.html".
const Entry kEntries[] = {
    // The administration program.
    {"Helmstead", "General", nullptr},
    {"Helmstead", "AdministrationGuide", nullptr},
    {"Helmstead", "ReplicationGuide", nullptr},
    {"Helmstead", "LegalNotices", nullptr},
    {"Helmstead", "WorkMonitor", nullptr},
    {"Helmstead", "ServerPropDlg", nullptr},
    {"Helmstead", "VaultPropDlg", nullptr},
    {"Helmstead", "AddServerDlg", nullptr},
    // Vault creation.
    {"CreateVaultWizard", "CVStepWelcome", kCreateVault},
    {"CreateVaultWizard", "CVStepName", kCreateVault},
    {"CreateVaultWizard", "CVStepRoot", kCreateVault},
    {"CreateVaultWizard", "CVStepDatabase", kCreateVault},
    {"CreateVaultWizard", "CVStepDateformat", kCreateVault},
    {"CreateVaultWizard", "CVStepConfigureVault", kCreateVault},
    {"CreateVaultWizard", "CVStepConfigureVaultDetails", kCreateVault},
    {"CreateVaultWizard", "CVStepAdmin", kCreateVault},
    {"CreateVaultWizard", "CVStepFinish", kCreateVault},
    // Users and groups: the views, the user and group dialogs page by page.
    {"Peoplex", "UsersViewDlg", nullptr},
    {"Peoplex", "DeletedUsersViewDlg", nullptr},
    {"Peoplex", "General", nullptr},
    {"Peoplex", "Membership", nullptr},
    {"Peoplex", "AdminPermissions", nullptr},
    {"Peoplex", "PermissionPerFolder", nullptr},
    {"Peoplex", "AssignedFolderPermission", nullptr},
    {"Peoplex", "StatePermission", nullptr},
    {"Peoplex", "TransitionPermission", nullptr},
    {"Peoplex", "PermissionPerFile", nullptr},
    {"Peoplex", "SearchCardPermissions", nullptr},
    {"Peoplex", "BOMPermissions", nullptr},
    {"Peoplex", "ColumnsPermissions", nullptr},
    {"Peoplex", "TaskPermissions", nullptr},
    {"Peoplex", "TemplatePermissions", nullptr},
    {"Peoplex", "Warning", nullptr},
    {"Peoplex", "CacheOptionsPerFolder", nullptr},
    {"Peoplex", "AssignedCacheOptions", nullptr},
    {"Peoplex", "CopyTreeOptions", nullptr},
    {"Peoplex", "AssignedCopyTreeOptions", nullptr},
    {"Peoplex", "BranchOptions", nullptr},
    {"Peoplex", "AssignedBranchOptions", nullptr},
    {"Peoplex", "GroupGeneral", nullptr},
    {"Peoplex", "GroupMembership", nullptr},
    {"Peoplex", "GroupAdminPermissions", nullptr},
    {"Peoplex", "GroupPermissionPerFolder", nullptr},
    {"Peoplex", "GroupAssignedFolderPermission", nullptr},
    {"Peoplex", "GroupStatePermission", nullptr},
    {"Peoplex", "GroupTransitionPermission", nullptr},
    {"Peoplex", "GroupSearchCardPermissions", nullptr},
    {"Peoplex", "GroupBOMPermissions", nullptr},
    {"Peoplex", "GroupColumnsPermissions", nullptr},
    {"Peoplex", "GroupTaskPermissions", nullptr},
    {"Peoplex", "GroupTemplatePermissions", nullptr},
    {"Peoplex", "GroupWarning", nullptr},
    {"Peoplex", "GroupCacheOptionsPerFolder", nullptr},
    {"Peoplex", "GroupAssignedCacheOptions", nullptr},
    {"Peoplex", "GroupCopyTreeOptions", nullptr},
    {"Peoplex", "GroupAssignedCopyTreeOptions", nullptr},
    {"Peoplex", "GroupBranchOptions", nullptr},
    {"Peoplex", "GroupAssignedBranchOptions", nullptr},
    {"Peoplex", "ChangePassword", nullptr},
    {"Peoplex", "NewUserDlg", nullptr},
    {"Peoplex", "NewUserWin", "Peoplex/NewUserDlg.html"},
    {"Peoplex", "AddUsersDlg", nullptr},
    {"Peoplex", "GroupNew", nullptr},
    {"Peoplex", "AddMemberDlg", nullptr},
    {"Peoplex", "SelectVaultFolderDlg", nullptr},
    {"Peoplex", "PermissionAssignmentsDlg", nullptr},
    {"Peoplex", "SelectAdUsersPage", kAdImport},
    {"Peoplex", "SelectAdGroupsPage", kAdImport},
    {"Peoplex", "ADSyncSettings", nullptr},
    {"Peoplex", "ADPropMapDlg", nullptr},
    {"Peoplex", "UpdateGroupUsersFromAd", nullptr},
    // Tasks.
    {"Choreling", "TaskListDlg", nullptr},
    {"Choreling", "TaskListOptionsDlg", nullptr},
    {"Choreling", "AddTaskDlg", nullptr},
    {"Choreling", "TaskDetailsDlg", nullptr},
    {"Choreling", "TaskPropertyDlg", nullptr},
    {"Choreling", "TaskPropertyPageAddInDlg", nullptr},
    {"Choreling", "TaskPropertyPageExecMethodDlg", nullptr},
    {"Choreling", "TaskPropertyPageScheduling", nullptr},
    {"Choreling", "TaskPropertyPagePermissions", nullptr},
    {"Choreling", "TaskPropertyPageNotifications", nullptr},
    // Add-ins.
    {"Plugwell", "AddInPropDlg", nullptr},
    {"Plugwell", "DebugAddins", nullptr},
    // Workflows.
    {"Workflow", "WorkflowPropDlg", nullptr},
    {"Workflow", "StatusZoomedDlg", nullptr},
    {"Workflow", "TransPropDlg", nullptr},
    {"Workflow", "AddRoleDlg", nullptr},
    // Serial numbers, revision numbers and their components, and the usage
    // list of revision numbers and document types.
    {"Relicbox", "SerNoDlg", nullptr},
    {"Relicbox", "SerNoListEditor", nullptr},
    {"UsageDlg", "UsageDlg", nullptr},
    {"Iterane", "RevComponentDlg", nullptr},
    {"Iterane", "RevNumberDlg", nullptr},
    // Definitions.
    {"Fieldsmith", "WhereUsedVarDlg", nullptr},
    {"Kindmark", "FileTypePropDlg", nullptr},
    {"Kindmark", "UniqueNameExtDlg", nullptr},
    {"Picklore", "CardListDlg", nullptr},
    {"Moldery", "DocTypeDlg", nullptr},
    {"Frostvault", "SchemaDlg", nullptr},
    {"Partloom", "ItemTunebox", nullptr},
    // Column sets, by the list they serve.
    {"Formwright", "Customizable Columns", kColumnSets},
    {"BOM", "SearchResult", kColumnSets},
    {"BOM", "BillOfMaterial", kColumnSets},
    {"BOM", "WeldmentCutlist", kColumnSets},
    {"BOM", "WeldmentBOM", kColumnSets},
    {"BOM", "ItemBOM", kColumnSets},
    {"Picklore", "QuickSearchResults", kColumnSets},
    {"Picklore", "Customizable Variables", kColumnSets},
    {"Picklore", "AssemblyVis", nullptr},
    // Maintenance.
    {"Journex", "LogView", kLogViews},
    {"Journex", "LogViewFileAccess", kLogViews},
    {"Journex", "LogViewLogin", kLogViews},
    {"Seekwell", "Indexing", nullptr},
    {"Seekwell", "SetPathDlg", nullptr},
    // Replication.
    {"Storemeter", "StoremeterPropDlg", nullptr},
    {"Storemeter", "DbReplicaAddGroups", nullptr},
    // Web servers.
    {"Netharbor", "WebServerAddDlg", kWebServer},
    {"Netharbor", "WebServerEditDlg", kWebServer},
    {"Netharbor", "WebAPIAddServerDlg", nullptr},
    {"Netharbor", "WebAPIAddVaultDlg", nullptr},
    {"Netharbor", "WebAPIConfigureVaultDlg", nullptr},
    // The card editor: its main window, its dialogs and the properties of
    // each kind of control.
    {"Formwright", "_main_", "Formwright/index.html"},
    {"Formwright", "SelectFileVault", nullptr},
    {"Formwright", "CardDlg", nullptr},
    {"Formwright", "ControlLogic", nullptr},
    {"Formwright", "GridSettings", nullptr},
    {"Formwright", "IconProp", kControlProperties},
    {"Formwright", "TextProp", kControlProperties},
    {"Formwright", "FrameProp", kControlProperties},
    {"Formwright", "EditboxProp", kControlProperties},
    {"Formwright", "ButtonProp", kControlProperties},
    {"Formwright", "RadioColumnProp", kControlProperties},
    {"Formwright", "ComboboxSimpleProp", kControlProperties},
    {"Formwright", "ComboboxDropdownProp", kControlProperties},
    {"Formwright", "ComboboxDroplistProp", kControlProperties},
    {"Formwright", "ListboxProp", kControlProperties},
    {"Formwright", "TabControlProp", kControlProperties},
    {"Formwright", "CheckboxProp", kControlProperties},
    {"Formwright", "DatePickerProp", kControlProperties},
    {"Formwright", "PropertySearchProp", kControlProperties},
    {"Formwright", "VariableTreeProp", kControlProperties},
};

// Only the file name is lowered, so Peoplex and General give "peoplex", a line break, then
// "General". The line break keeps the two parts apart: without it "ab" with "c" and "a" with "bc"
// would be the same key.
QString key(const QString &file, const QString &topic) { return file.toLower() + QLatin1Char('\n') + topic; }

} // namespace

const QList<Topic> &topics()
{
    // The lambda runs once, at the first call, and C++ makes other threads wait for it; later
    // calls return the same list, in table order.
    static const QList<Topic> list = [] {
        QList<Topic> out;
        for (const Entry &e : kEntries) {
            const QString file = QString::fromLatin1(e.file), topic = QString::fromLatin1(e.topic);
            // With no page given, UsageDlg in UsageDlg becomes "UsageDlg/UsageDlg.html"; a given
            // page is taken whole, its folder included.
            out.append(
                {file, topic,
                 e.page ? QString::fromLatin1(e.page) : file + QLatin1Char('/') + topic + QStringLiteral(".html")});
        }
        return out;
    }();
    return list;
}

// Looks up the combined key of file and topic. "PEOPLEX" with "NewUserWin" finds
// "Peoplex/NewUserDlg.html", while "newuserwin" finds nothing. The result is only a path: whether
// the file exists is for the caller to check.
QString pageOf(const QString &file, const QString &topic)
{
    // Module names are compared without regard to case, as module file names
    // are; topics as they are written.
    static const QHash<QString, QString> byKey = [] {
        QHash<QString, QString> out;
        // Filled from topics() rather than from kEntries, so the default path is worked out in one
        // place.
        for (const Topic &t : topics())
            out.insert(key(t.file, t.topic), t.page);
        return out;
    }();
    // value() gives an empty string for a key that is absent and does not add it to the hash.
    return byKey.value(key(file, topic));
}

} // namespace hs::help
