#pragma once
// The per-graph look-up cache of vault names and ids: users, groups,
// variables, revision numbers and components, folders, document types,
// workflows and their states, export scripts, tasks and roles. Every answer
// it lacks is asked of the vault once and kept, so that editing a workflow
// asks the vault for each name or id at most once (names the vault does not
// know excepted). Without a vault it answers from what it holds and hands
// out temporary negative ids for names it does not hold.
//
// Failures of the vault are logged and raised as ComError.

#include "platform/hresult.h"
#include "platform/refobj.h"

#include <QString>

#include <map>
#include <utility>
#include <vector>

class VaultInfo;

namespace wf {
// Orders names as the vault compares them: without regard to case.
struct NameLess
{
    bool operator()(const QString &a, const QString &b) const { return a.compare(b, Qt::CaseInsensitive) < 0; }
};
using NameMap = std::map<QString, int, NameLess>;
} // namespace wf

// One row of the users-and-groups list.
struct UserGroupEntry
{
    QString name;
    bool isUser = false;
    int userId = 0;
    int groupId = 0;
};

class WorkflowDatabase
{
public:
    enum Kind {
        Kind_User = 0,
        Kind_UserLogin = 1,
        Kind_Group = 2,
        Kind_Variable = 3,
        Kind_RevNumber = 4,
        Kind_RevGenerator = 5,
        Kind_Folder = 6,
        Kind_DocType = 7,
        Kind_ExportScript = 8,
        Kind_Task = 9,
        Kind_Role = 10,
    };

    explicit WorkflowDatabase(VaultInfo *vault);
    virtual ~WorkflowDatabase();
    WorkflowDatabase(const WorkflowDatabase &) = delete;
    WorkflowDatabase &operator=(const WorkflowDatabase &) = delete;

    VaultInfo *mpoGetVault() const { return m_vault.get(); }

    // Name to id.
    int mlGetUserID(const QString &name);
    int mlGetUserIDFromLogin(const QString &login);
    int mlGetGroupID(const QString &name);
    int mlGetVariableID(const QString &name, int type);
    int mlGetRevNumberID(const QString &name);
    int mlGetRevGeneratorID(const QString &name);
    int mlGetProjectID(const QString &path);
    int mlGetDocTypeID(const QString &name);
    int mlGetExportScriptID(const QString &name);
    int mlGetTaskID(const QString &name);
    int mlGetRoleID(const QString &name);

    // Id to name.
    QString moGetUserLoginOrFullName(int id);
    QString moGetUserName(int id);
    QString moReadUserName(int id);
    QString moGetGroupName(int id);
    QString moGetVariableName(int id);
    QString moGetRevNumberName(int id);
    QString moGetRevGeneratorName(int id);
    QString moGetProjectPath(int id);
    QString moGetExportScriptName(int id);
    QString moGetTaskName(int id);

    // Lists (read whole on first use).
    const wf::NameMap &mpoGetUserMap();
    const wf::NameMap &mpoGetGroupMap();
    const wf::NameMap &mpoGetVariableMap();
    const std::map<int, int> &mpoGetVariableTypes();
    const wf::NameMap &mpoGetExportScripts();
    const std::map<int, int> &mpoGetExportScriptKinds();
    const wf::NameMap &mpoGetWorkflowTasks();
    // Other workflows than the given one, not archived; null without a vault.
    const std::map<QString, int> *mpoGetWorkflows(int workflowId, bool refresh);
    const wf::NameMap *mpoGetWorkflowStates(int workflowId, bool refresh);
    int miGetVariableType(int id);
    int mlGetRevNumberIDFromState(int stateId);
    QString moGetRevComponentPreviewValue(int generatorId, int counter);
    void mvGetUsersAndGroups(std::vector<UserGroupEntry> &list);
    void mvGetGroupMemberIDs(int groupId, std::vector<int> &ids);
    void mvClearUsersGroupsLoaded() { m_loadedUsers = false; }

    // Tests: the vault calls made so far and the module-wide counter of
    // temporary ids (starts at -1).
    int miVaultCalls() const { return m_vaultCalls; }
    static void mvResetTemporaryIds();

private:
    int mlGetID(const QString &name, int kind, wf::NameMap &map, int defaultId);
    QString moGetName(int id, int kind, wf::NameMap &map);
    HRESULT mhReadID(int kind, const QString &name, int &id);
    HRESULT mhReadName(int kind, int id, QString &name);
    HRESULT mhReadScriptOrTask(int kind, const QString *name, int *id);
    void mvFillUsersGroups();
    void mvFillVariables();
    void mvFillWorkflows(int workflowId);
    void mvFillStates(int workflowId);
    void mvFillExportScripts();
    void mvFillWorkflowTasks();
    template <class T> T *mpoGetSp(int manager = 1);
    [[noreturn]] void mvFail(HRESULT hr, const char *operation);

    RefPtr<VaultInfo> m_vault;
    wf::NameMap m_users, m_groups, m_variables, m_revNumbers, m_revGenerators, m_folders, m_docTypes, m_logins,
        m_exportScripts, m_tasks, m_roles;
    std::map<QString, int> m_workflows; // exact comparison
    std::map<int, wf::NameMap> m_states;
    std::multimap<int, int> m_memberships;
    std::map<int, int> m_variableTypes;
    std::map<int, int> m_exportScriptKinds;
    std::map<std::pair<int, int>, QString> m_previews;
    bool m_loadedUsers = false, m_loadedVariables = false, m_loadedWorkflows = false, m_loadedScripts = false,
         m_loadedTasks = false;
    int m_vaultCalls = 0;
};
