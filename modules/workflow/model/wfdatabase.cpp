/*
 * Translates between vault names and ids through in-memory maps that it fills from the vault on
 * demand. The public look-ups settle reserved ids first, then go to mlGetID or moGetName, which
 * search a map under the module-wide lock and turn to mhReadID or mhReadName for what it lacks.
 * The list getters instead run an mvFill method that loads a whole list and marks it as loaded.
 * Those fill methods take no lock, because a script or task look-up calls them while already
 * holding it and std::mutex is not recursive.
 */
#include "modules/workflow/model/wfdatabase.h"

#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errlog.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/wordhall.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <mutex>

namespace {
// One lock for the name and id look-ups of every cache of the module, and
// one counter of temporary ids.
std::mutex g_lookupLock;
// Runs downwards, so temporary ids stay clear of 0, 1 and 2, which the look-ups use with fixed
// meanings.
int g_nextTemporaryId = -1;

// Ids 0 and 1 compared as unsigned numbers: negative (temporary) ids are
// looked up like any other.
bool isNone01(int id) { return unsigned(id) < 2u; }

// Searches by value and so walks the map entry by entry, since the maps are ordered by name. The
// result points at the key inside the map and must be used before that entry is erased.
template <class Map> const QString *findName(const Map &map, int id)
{
    for (const auto &[name, value] : map) {
        if (value == id)
            return &name;
    }
    return nullptr;
}

// Enters a name unless the name or its id is there already.
void enterUnique(wf::NameMap &map, const QString &name, int id)
{
    // Only the id needs a search, because emplace leaves the map unchanged when the name is
    // already a key. With A held as 5, entering B as 5 or A as 6 changes nothing.
    if (!findName(map, id))
        map.emplace(name, id);
}
} // namespace

// Reads nothing; the maps start empty and fill on demand. A null vault is accepted and makes
// mlGetID hand out temporary ids.
WorkflowDatabase::WorkflowDatabase(VaultInfo *vault) : m_vault(vault) {}

WorkflowDatabase::~WorkflowDatabase() = default;

// Restarts the sequence for the whole module, not for one cache. Maps keep the temporary ids they
// already hold, so a cache that lives on across a reset can meet -1 a second time.
void WorkflowDatabase::mvResetTemporaryIds()
{
    std::lock_guard<std::mutex> g(g_lookupLock);
    g_nextTemporaryId = -1;
}

// Logs first, since nothing runs after the throw. Callers count on it not returning: mlGetID and
// moGetName go on to use the value they read without another check.
void WorkflowDatabase::mvFail(HRESULT hr, const char *operation)
{
    gErrLog().mbAddEntry(
        TSS_internal(114, QStringLiteral("TS"), QStringLiteral("Workflow"), QStringLiteral("Database access failure")),
        hr, QString::fromLatin1(operation));
    hs::com::throwComError(hr, QStringLiteral("Database access failure"));
}

// Gives a usable service or throws, so callers dereference the result untested. The number selects
// the SpMgr to ask: 1 by default, 0 where the workflow and state lists are read.
template <class T> T *WorkflowDatabase::mpoGetSp(int manager)
{
    if (!m_vault) {
        gErrLog().mbAddEntry(QStringLiteral("Database access failure"), E_INVALIDARG,
                             QStringLiteral("WorkflowDatabas::mpoGetSp"));
        hs::com::throwComError(E_INVALIDARG, QStringLiteral("The workflow has no vault."));
    }
    SpMgr *mgr = m_vault->mpoGetSpMgr(manager);
    T *sp = mgr ? mgr->mpoGetSp<T>() : nullptr;
    if (!sp) {
        gErrLog().mbAddEntry(QStringLiteral("Database access failure"), E_VONK_DATABASE_ACCESS,
                             QStringLiteral("WorkflowDatabas::mpoGetSp"));
        hs::com::throwComError(E_VONK_DATABASE_ACCESS, QStringLiteral("The vault's data are not available."));
    }
    // Counts services fetched, not requests made on them: mvFillUsersGroups reads users and groups
    // through one service and adds 1.
    ++m_vaultCalls;
    return sp;
}

// ---------------------------------------------------------------- name to id

int WorkflowDatabase::mlGetID(const QString &name, int kind, wf::NameMap &map, int defaultId)
{
    // The lock spans the search, the vault read and the insertion, so a second thread asking for
    // the same new name waits and then finds the entry instead of drawing another temporary id.
    std::lock_guard<std::mutex> g(g_lookupLock);
    auto it = map.find(name);
    if (it != map.end())
        return it->second;
    if (!m_vault) {
        const int id = g_nextTemporaryId--;
        map.emplace(name, id);
        return id;
    }
    int id = defaultId;
    const HRESULT hr = mhReadID(kind, name, id);
    // An unknown user, group or variable comes back as success with id 1, but an unknown export
    // script or task is an error code and ends here as a ComError.
    if (FAILED(hr))
        mvFail(hr, "WorkflowDatabase::mlGetID");
    // The default stands for a name that was not found. It is not kept, so the vault is asked
    // again next time and a name created meanwhile can be found.
    if (id != defaultId)
        map.emplace(name, id);
    return id;
}

int WorkflowDatabase::mlGetUserID(const QString &name)
{
    if (name.isEmpty())
        return 1;
    if (name.compare(QStringLiteral("Admin"), Qt::CaseInsensitive) == 0) {
        // Without a vault the user map holds the administrator by this name;
        // a vault's map holds its display name, read with the list.
        if (!m_vault) {
            m_users.emplace(QStringLiteral("Admin"), 2);
            m_logins.emplace(QStringLiteral("Admin"), 2);
        }
        return 2;
    }
    const int id = mlGetID(name, Kind_User, m_users, 1);
    // Without a vault a user is known by the name it came with (an export
    // file names users by login): the name is its login too, so it is
    // written back under it.
    if (!m_vault && id != 1) {
        // Taken only now, after mlGetID has released the same lock; holding it across that call
        // would block the thread on itself.
        std::lock_guard<std::mutex> g(g_lookupLock);
        m_logins.emplace(name, id);
    }
    return id;
}

// With a vault, logins and display names live in separate maps, since a display name may be the
// full name. Both use the Kind_User query; only the map that keeps the answer differs.
int WorkflowDatabase::mlGetUserIDFromLogin(const QString &login)
{
    if (login.isEmpty())
        return 1;
    if (!m_vault) {
        // The same user as by its name: a workflow outside a vault shows
        // each user (the administrator too) under the login it came with,
        // and writes it back under it.
        return mlGetUserID(login);
    }
    if (login.compare(QStringLiteral("Admin"), Qt::CaseInsensitive) == 0)
        return 2;
    return mlGetID(login, Kind_User, m_logins, 1);
}

int WorkflowDatabase::mlGetGroupID(const QString &name)
{
    return name.isEmpty() ? 1 : mlGetID(name, Kind_Group, m_groups, 1);
}

int WorkflowDatabase::mlGetVariableID(const QString &name, int type)
{
    if (name.isEmpty())
        return 1;
    const int id = mlGetID(name, Kind_Variable, m_variables, 1);
    // emplace keeps a type that is already there, so the one mhReadID got from the vault outlives
    // the one passed in. Without a vault the passed type is the only source: a new name with id -1
    // and type 3 leaves the pair -1 and 3 for miGetVariableType.
    if (id != 1)
        m_variableTypes.emplace(id, type);
    return id;
}

// Revision numbers use 0, not 1, for none. moGetRevNumberName tests for 0 alone, so the two must
// stay in step.
int WorkflowDatabase::mlGetRevNumberID(const QString &name)
{
    return name.isEmpty() ? 0 : mlGetID(name, Kind_RevNumber, m_revNumbers, 0);
}

int WorkflowDatabase::mlGetRevGeneratorID(const QString &name)
{
    return name.isEmpty() ? 0 : mlGetID(name, Kind_RevGenerator, m_revGenerators, 0);
}

// Folders have fixed ids of their own: 1 for the root, written as a single backslash, and 2 for no
// folder. moGetProjectPath is the inverse and has to keep the same pairs.
int WorkflowDatabase::mlGetProjectID(const QString &path)
{
    if (path.isEmpty())
        return 2;
    if (path == QStringLiteral("\\"))
        return 1;
    return mlGetID(path, Kind_Folder, m_folders, 2);
}

int WorkflowDatabase::mlGetDocTypeID(const QString &name)
{
    return name.isEmpty() ? 0 : mlGetID(name, Kind_DocType, m_docTypes, 0);
}

int WorkflowDatabase::mlGetExportScriptID(const QString &name)
{
    return mlGetID(name, Kind_ExportScript, m_exportScripts, 0);
}

int WorkflowDatabase::mlGetTaskID(const QString &name) { return mlGetID(name, Kind_Task, m_tasks, 0); }

int WorkflowDatabase::mlGetRoleID(const QString &name)
{
    return name.isEmpty() ? 0 : mlGetID(name, Kind_Role, m_roles, 0);
}

// Asks the vault for one name, by a direct query for users, groups, variables, folders and roles
// and through a whole list for the other kinds. mlGetID holds g_lookupLock during the call, so
// nothing here may take it. The id brings in the default and is overwritten only on success.
HRESULT WorkflowDatabase::mhReadID(int kind, const QString &name, int &id)
{
    HRESULT hr = S_OK;
    long value = id;
    // Reads a full list into the map and takes the id from that same list, so one read also serves
    // later look-ups of other names. The old entries go only once the read has succeeded. A name
    // that is not listed gives 0, the default of the three kinds that use this.
    auto readList = [&](auto *sp, auto method, wf::NameMap &map, auto recordTag) -> HRESULT {
        using Rec = decltype(recordTag);
        AutoLst<Rec> list;
        HRESULT r = (sp->*method)(list);
        if (FAILED(r))
            return r;
        map.clear();
        for (LstPos p = list.GetHeadPosition(); p;) {
            const Rec *rec = list.GetNext(p);
            enterUnique(map, rec->moName, int(rec->mlID));
        }
        value = 0;
        for (LstPos p = list.GetHeadPosition(); p;) {
            const Rec *rec = list.GetNext(p);
            if (QString(rec->moName) == name) {
                value = rec->mlID;
                break;
            }
        }
        return r;
    };
    switch (kind) {
    case Kind_User:
        hr = mpoGetSp<SpUser>()->mhGetUserID(SpStr(name), value);
        break;
    case Kind_Group:
        hr = mpoGetSp<SpUserGroup>()->mhGetGroupIdFromName(SpStr(name), value);
        break;
    case Kind_Variable: {
        VariableType type = VariableType_None;
        hr = mpoGetSp<SpUpdateVariableDefinition>()->mhGetVariableID(SpStr(name), value, type);
        // A variable the vault does not have is an ordinary answer, not a failure: 1 is the
        // default of mlGetVariableID, so mlGetID returns it without logging or keeping it.
        if (hr == E_VONK_KEY_NOT_FOUND) {
            value = 1;
            hr = S_OK;
        } else if (SUCCEEDED(hr)) {
            m_variableTypes.emplace(int(value), int(type));
        }
        break;
    }
    case Kind_RevNumber:
        hr = readList(mpoGetSp<SpRevGen>(), &SpRevGen::mhGetRevisionNumberList, m_revNumbers,
                      SpRevGen::RevisionNumber());
        if (SUCCEEDED(hr))
            hr = S_OK;
        break;
    case Kind_RevGenerator:
        hr = readList(mpoGetSp<SpRevGen>(), &SpRevGen::mhGetRevGeneratorList, m_revGenerators, SpRevGen::RevGenInfo());
        if (SUCCEEDED(hr))
            hr = S_OK;
        break;
    case Kind_DocType:
        hr = readList(mpoGetSp<SpDocType>(), &SpDocType::mhGetDocTypes, m_docTypes, SpDocType::DocType());
        break;
    case Kind_Folder:
        hr = mpoGetSp<SpProject>()->mhGetProjectIDFromDbPath(value, SpStr(name));
        // A successful answer of 0 becomes 2, this class's id for no folder, which mlGetID then
        // does not cache.
        if (SUCCEEDED(hr) && value == 0)
            value = 2;
        break;
    case Kind_ExportScript:
    case Kind_Task: {
        int found = 0;
        hr = mhReadScriptOrTask(kind, &name, &found);
        value = found;
        break;
    }
    case Kind_Role:
        hr = mpoGetSp<SpWorkflow>()->mhGetRoleID(SpStr(name), value);
        break;
    default:
        hr = E_INVALIDARG;
        break;
    }
    // For users and groups this code means an unknown name and is turned into the default id 1.
    // For the other kinds it stays a failure.
    if ((kind == Kind_User || kind == Kind_Group) && hr == E_VONK_INVALID_NAME) {
        value = 1;
        hr = S_OK;
    }
    if (SUCCEEDED(hr))
        id = int(value);
    return hr;
}

// Works in two directions. With a name it searches for that name and writes its id; with a null
// name it only confirms that the id already in *id is listed, and mhReadName then takes the name
// from the map. In both cases id must point to a valid int.
HRESULT WorkflowDatabase::mhReadScriptOrTask(int kind, const QString *name, int *id)
{
    const bool scripts = kind == Kind_ExportScript;
    wf::NameMap &map = scripts ? m_exportScripts : m_tasks;
    // The fill methods throw while the callers of this method work with result codes, so a
    // ComError is turned back into its HRESULT. mlGetID or moGetName then raises it under its own
    // operation name.
    try {
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Returns at once on the first pass if the list is loaded, so a known entry costs no
            // vault call.
            if (scripts)
                mvFillExportScripts();
            else
                mvFillWorkflowTasks();
            for (const auto &[n, v] : map) {
                if (name && n == *name) {
                    *id = v;
                    return S_OK;
                }
                if (!name && v == *id) {
                    // The caller passed the id and wants the name back in place of it.
                    return S_OK;
                }
            }
            // Missing: read the list once more (it may have grown since).
            map.clear();
            // The flag has to fall together with the map: left true, the next fill would return at
            // once and the second pass would search an empty map.
            if (scripts)
                m_loadedScripts = false;
            else
                m_loadedTasks = false;
        }
    } catch (const ComError &e) {
        return e.error();
    }
    if (id && name)
        *id = 0;
    return scripts ? E_VONK_TRADEWICK_EXPORT_SCRIPT_NOT_FOUND : E_VONK_INVALID_NAME;
}

// ---------------------------------------------------------------- id to name

QString WorkflowDatabase::moGetName(int id, int kind, wf::NameMap &map)
{
    // The reverse of mlGetID, under the same lock. Without a vault an id that is not held gives an
    // empty string, and nothing is entered for it.
    std::lock_guard<std::mutex> g(g_lookupLock);
    if (const QString *n = findName(map, id))
        return *n;
    if (!m_vault)
        return QString();
    QString name;
    const HRESULT hr = mhReadName(kind, id, name);
    if (FAILED(hr))
        mvFail(hr, "WorkflowDatabase::moGetName");
    // An empty answer is not kept, since it would turn the empty string into a key; the vault is
    // asked again next time.
    if (!name.isEmpty())
        map.emplace(name, id);
    return name;
}

// The counterpart of mhReadID, also run with g_lookupLock held. Roles are looked up by name only,
// so Kind_Role ends in E_INVALIDARG.
HRESULT WorkflowDatabase::mhReadName(int kind, int id, QString &name)
{
    HRESULT hr = S_OK;
    switch (kind) {
    case Kind_User: {
        SpStr s;
        hr = mpoGetSp<SpUser>()->mhGetUserLoginOrFullName(id, s);
        name = s;
        break;
    }
    case Kind_UserLogin: {
        char16_t buffer[130] = {};
        hr = mpoGetSp<SpUser>()->mhGetUserName(id, buffer);
        // Setting the last element to zero makes fromUtf16 stop inside the buffer, after at most
        // 129 characters.
        buffer[129] = 0;
        name = QString::fromUtf16(buffer);
        break;
    }
    case Kind_Group: {
        SpStr s;
        hr = mpoGetSp<SpUserGroup>()->mhGetGroupNameFromId(id, s);
        name = s;
        break;
    }
    case Kind_Variable: {
        SpStr s;
        hr = mpoGetSp<SpUpdateVariableDefinition>()->mhGetVariableName(id, s);
        name = s;
        break;
    }
    case Kind_RevNumber: {
        SpRevGen::RevisionNumber r;
        hr = mpoGetSp<SpRevGen>()->mhGetRevisionNumber(id, r);
        name = r.moName;
        break;
    }
    case Kind_RevGenerator: {
        SpRevGen::RevGenerator r;
        hr = mpoGetSp<SpRevGen>()->mhGetRevGenerator(id, r);
        name = r.moName;
        break;
    }
    case Kind_Folder: {
        SpStr s;
        hr = mpoGetSp<SpProject>()->mhGetProjectPath(id, s);
        name = s;
        break;
    }
    case Kind_DocType: {
        SpDocType::DocType t;
        hr = mpoGetSp<SpDocType>()->mhGetDocType(id, t);
        name = t.moName;
        break;
    }
    case Kind_ExportScript:
    case Kind_Task: {
        wf::NameMap &map = kind == Kind_ExportScript ? m_exportScripts : m_tasks;
        int wanted = id;
        // Success means the id is in the map, reloaded if necessary, so findName can take the name
        // from there.
        hr = mhReadScriptOrTask(kind, nullptr, &wanted);
        if (SUCCEEDED(hr)) {
            if (const QString *n = findName(map, id))
                name = *n;
        }
        break;
    }
    default:
        hr = E_INVALIDARG;
        break;
    }
    return hr;
}

QString WorkflowDatabase::moGetUserLoginOrFullName(int id)
{
    return isNone01(id) ? QString() : moGetName(id, Kind_User, m_users);
}

QString WorkflowDatabase::moGetUserName(int id)
{
    return isNone01(id) ? QString() : moGetName(id, Kind_UserLogin, m_logins);
}

// Goes past the login map: each call asks the vault and keeps nothing, where moGetUserName may
// repeat an earlier answer. Without a vault the result is empty even if m_logins holds the user.
QString WorkflowDatabase::moReadUserName(int id)
{
    if (isNone01(id) || !m_vault)
        return QString();
    std::lock_guard<std::mutex> g(g_lookupLock);
    QString name;
    const HRESULT hr = mhReadName(Kind_UserLogin, id, name);
    if (FAILED(hr))
        mvFail(hr, "WorkflowDatabase::moGetName");
    return name;
}

QString WorkflowDatabase::moGetGroupName(int id)
{
    return isNone01(id) ? QString() : moGetName(id, Kind_Group, m_groups);
}

QString WorkflowDatabase::moGetVariableName(int id)
{
    return isNone01(id) ? QString() : moGetName(id, Kind_Variable, m_variables);
}

QString WorkflowDatabase::moGetRevNumberName(int id)
{
    return id == 0 ? QString() : moGetName(id, Kind_RevNumber, m_revNumbers);
}

QString WorkflowDatabase::moGetRevGeneratorName(int id)
{
    return id == 0 ? QString() : moGetName(id, Kind_RevGenerator, m_revGenerators);
}

QString WorkflowDatabase::moGetProjectPath(int id)
{
    if (id == 1)
        return QStringLiteral("\\");
    if (id == 0 || id == 2)
        return QString();
    return moGetName(id, Kind_Folder, m_folders);
}

QString WorkflowDatabase::moGetExportScriptName(int id)
{
    return id == 0 ? QString() : moGetName(id, Kind_ExportScript, m_exportScripts);
}

QString WorkflowDatabase::moGetTaskName(int id) { return id == 0 ? QString() : moGetName(id, Kind_Task, m_tasks); }

// ---------------------------------------------------------------- lists

void WorkflowDatabase::mvFillUsersGroups()
{
    // Without a vault the administrator is the one user known in advance. Users that mlGetUserID
    // has entered are left as they are.
    if (!m_vault) {
        if (m_users.empty())
            m_users.emplace(QStringLiteral("Admin"), 2);
        return;
    }
    if (m_loadedUsers)
        return;
    // Full names are shown only if the settings of the vault's user say so. When the settings
    // cannot be read the flag stays false and logins are shown, without failing the whole list.
    bool fullNames = false;
    if (SpMgr *mgr = m_vault->mpoGetSpMgr(1)) {
        if (auto *settings = mgr->mpoGetSp<SpSettings>()) {
            SpSettingsData data;
            if (SUCCEEDED(settings->mhGetUserSettings(long(m_vault->m_userId), data, false)))
                fullNames = QString(data.moGetVar(SpSettingsData::kUserNameDisplayVar)) == QStringLiteral("1");
        }
    }
    auto *mgr = mpoGetSp<SpUserMgr>();
    Lst<SpUmUser *> users;
    Lst<SpUmUserGroup *> groups;
    HRESULT hr = mgr->mhGetUsers(users, true, 0, SpStr(), 0, 0);
    if (SUCCEEDED(hr))
        hr = mgr->mhGetGroups(groups, 0, SpStr(), -1, 0);
    // The users and groups in the lists carry references that must be given back once: before
    // mvFail throws on the failing path, and after the maps are filled on the good one.
    auto releaseAll = [&] {
        while (!users.IsEmpty())
            users.RemoveHead()->Release();
        while (!groups.IsEmpty())
            groups.RemoveHead()->Release();
    };
    if (FAILED(hr)) {
        releaseAll();
        mvFail(hr, "WorkflowDatabase::mvFillUsersGroups");
    }
    // Cleared only after both reads have succeeded, so a failure leaves the former maps in place.
    m_memberships.clear();
    m_users.clear();
    m_logins.clear();
    for (LstPos p = users.GetHeadPosition(); p;) {
        const SpUmUser *u = users.GetNext(p);
        const int id = int(u->mlGetID());
        const QString login = u->moGetName();
        const QString full = u->moGetFullName();
        enterUnique(m_logins, login, id);
        // A user without a full name appears under the login. If users 5 and 9 show the same name,
        // the one read first keeps the entry in m_users, while m_logins can hold both.
        enterUnique(m_users, fullNames && !full.isEmpty() ? full : login, id);
        for (LstPos m = u->moGetFirstMembershipPos(); m;) {
            const SpUmUser::MemberOf &mo = u->moGetNextMembership(m);
            if (mo.mbMember)
                m_memberships.emplace(id, int(mo.mlGroupID));
        }
    }
    m_groups.clear();
    for (LstPos p = groups.GetHeadPosition(); p;) {
        const SpUmUserGroup *g = groups.GetNext(p);
        enterUnique(m_groups, g->moGetName(), int(g->mlGetID()));
    }
    releaseAll();
    m_loadedUsers = true;
}

const wf::NameMap &WorkflowDatabase::mpoGetUserMap()
{
    mvFillUsersGroups();
    return m_users;
}

const wf::NameMap &WorkflowDatabase::mpoGetGroupMap()
{
    mvFillUsersGroups();
    return m_groups;
}

void WorkflowDatabase::mvFillVariables()
{
    if (!m_vault || m_loadedVariables)
        return;
    AutoLst<VarDef> list;
    const HRESULT hr = mpoGetSp<SpUpdateVariableDefinition>()->mhGetVariables(list, false);
    if (FAILED(hr))
        mvFail(hr, "WorkflowDatabase::mvFillVariables");
    // Only the names are cleared. A type recorded earlier by a single look-up stays, because
    // emplace does not overwrite it.
    m_variables.clear();
    for (LstPos p = list.GetHeadPosition(); p;) {
        const VarDef *v = list.GetNext(p);
        enterUnique(m_variables, v->moName, int(v->mlID));
        m_variableTypes.emplace(int(v->mlID), int(v->meType));
    }
    m_loadedVariables = true;
}

const wf::NameMap &WorkflowDatabase::mpoGetVariableMap()
{
    mvFillVariables();
    return m_variables;
}

const std::map<int, int> &WorkflowDatabase::mpoGetVariableTypes()
{
    mvFillVariables();
    return m_variableTypes;
}

// Answers 0 both for the reserved ids and for a variable with no recorded type. With a vault the
// first call loads the whole variable list, so later ones need no further read.
int WorkflowDatabase::miGetVariableType(int id)
{
    if (isNone01(id))
        return 0;
    mvFillVariables();
    auto it = m_variableTypes.find(id);
    return it == m_variableTypes.end() ? 0 : it->second;
}

void WorkflowDatabase::mvFillWorkflows(int workflowId)
{
    if (!m_vault || m_loadedWorkflows)
        return;
    AutoLst<SpWorkflowInfo> list;
    const HRESULT hr = mpoGetSp<SpWorkflow>(0)->mhGetWorkflows(list);
    if (FAILED(hr))
        mvFail(hr, "WorkflowDatabase::mvFillWorkflows");
    for (LstPos p = list.GetHeadPosition(); p;) {
        const SpWorkflowInfo *w = list.GetNext(p);
        // The given workflow is left out while reading, not while answering. A later call with
        // another id gets the same map unless it asks for a refresh.
        if (w->mlID != workflowId && !(w->mlFlags & 1))
            m_workflows.emplace(w->moName, int(w->mlID));
    }
    m_loadedWorkflows = true;
}

const std::map<QString, int> *WorkflowDatabase::mpoGetWorkflows(int workflowId, bool refresh)
{
    if (!m_vault)
        return nullptr;
    if (refresh) {
        m_workflows.clear();
        m_loadedWorkflows = false;
    }
    mvFillWorkflows(workflowId);
    return &m_workflows;
}

void WorkflowDatabase::mvFillStates(int workflowId)
{
    if (!m_vault || m_states.count(workflowId))
        return;
    wf::NameMap &inner = m_states[workflowId];
    AutoLst<SpWorkflowState> list;
    const HRESULT hr = mpoGetSp<SpWorkflow>(0)->mhGetStates(workflowId, list);
    if (FAILED(hr))
        mvFail(hr, "WorkflowDatabase::mvFillStates");
    for (LstPos p = list.GetHeadPosition(); p;) {
        const SpWorkflowState *s = list.GetNext(p);
        if (!(s->mlFlags & 1))
            inner.emplace(s->moName, int(s->mlID));
    }
}

const wf::NameMap *WorkflowDatabase::mpoGetWorkflowStates(int workflowId, bool refresh)
{
    if (!m_vault)
        return nullptr;
    // Drops the states of all workflows, not just this one, so pointers returned earlier become
    // invalid. Without a refresh they stay good, as std::map does not move its entries.
    if (refresh)
        m_states.clear();
    mvFillStates(workflowId);
    return &m_states[workflowId];
}

void WorkflowDatabase::mvFillExportScripts()
{
    if (!m_vault || m_loadedScripts)
        return;
    AutoLst<SpTradewickNS::ExportScript> list;
    const HRESULT hr = mpoGetSp<SpTradewick>()->mhGetExportScripts(SpStr(m_vault->m_databaseName), list, 0, SpStr());
    if (FAILED(hr))
        mvFail(hr, "WorkflowDatabase::mvFillExportScripts");
    for (LstPos p = list.GetHeadPosition(); p;) {
        const SpTradewickNS::ExportScript *s = list.GetNext(p);
        enterUnique(m_exportScripts, s->moName, int(s->mlID));
        // Kinds are keyed by id, so a caller joins them to the name map through that map's values.
        m_exportScriptKinds.emplace(int(s->mlID), int(s->mlKind));
    }
    m_loadedScripts = true;
}

const wf::NameMap &WorkflowDatabase::mpoGetExportScripts()
{
    mvFillExportScripts();
    return m_exportScripts;
}

const std::map<int, int> &WorkflowDatabase::mpoGetExportScriptKinds()
{
    mvFillExportScripts();
    return m_exportScriptKinds;
}

void WorkflowDatabase::mvFillWorkflowTasks()
{
    if (!m_vault || m_loadedTasks)
        return;
    AutoLst<TaskInfo> list;
    const HRESULT hr = mpoGetSp<SpTasks>()->mhGetTaskInfo(list, long(m_vault->m_userId), 0, nullptr);
    if (FAILED(hr))
        mvFail(hr, "WorkflowDatabase::mvFillWorkflowTasks");
    for (LstPos p = list.GetHeadPosition(); p;) {
        const TaskInfo *t = list.GetNext(p);
        // A task without this bit is passed over and therefore counts as not found in
        // mhReadScriptOrTask.
        if (t->mllFlags & 0x400)
            enterUnique(m_tasks, t->moName, int(t->mlTaskID));
    }
    m_loadedTasks = true;
}

const wf::NameMap &WorkflowDatabase::mpoGetWorkflowTasks()
{
    mvFillWorkflowTasks();
    return m_tasks;
}

int WorkflowDatabase::mlGetRevNumberIDFromState(int stateId)
{
    if (!m_vault)
        return -1;
    // A state without a revision number answers 0; only a failed read is -1.
    long id = 0;
    if (FAILED(mpoGetSp<SpRevGen>()->mhGetRevNumIDFromState(stateId, id)))
        return -1;
    return int(id);
}

QString WorkflowDatabase::moGetRevComponentPreviewValue(int generatorId, int counter)
{
    // Turns away 0, which means no generator, and the negative temporary ids, which the vault did
    // not issue.
    if (!m_vault || generatorId <= 0)
        return QString();
    // The text depends on both numbers, so the key is the pair: generator 3 with counters 1 and 2
    // takes two entries.
    auto it = m_previews.find({generatorId, counter});
    if (it != m_previews.end())
        return it->second;
    SpStr text;
    mpoGetSp<SpRevGen>()->mhGetRevGeneratorPreviewValue(generatorId, counter, text);
    m_previews.emplace(std::make_pair(generatorId, counter), QString(text));
    return text;
}

void WorkflowDatabase::mvGetUsersAndGroups(std::vector<UserGroupEntry> &list)
{
    try {
        mvFillUsersGroups();
    } catch (const ComError &) {
        list.clear();
        throw;
    }
    for (const auto &[name, id] : m_users) {
        // A user yields one row with group 0 and one more for each group joined: user 5 in groups
        // 3 and 7 gives rows with groupId 0, 3 and 7. Group rows follow with userId 0.
        list.push_back({name, true, id, 0});
        auto range = m_memberships.equal_range(id);
        for (auto it = range.first; it != range.second; ++it)
            list.push_back({name, true, id, it->second});
    }
    for (const auto &[name, id] : m_groups)
        list.push_back({name, false, 0, id});
}

// Asks the vault at each call instead of using m_memberships, and appends to ids without clearing
// it or dropping repeats. Without a vault mpoGetSp throws.
void WorkflowDatabase::mvGetGroupMemberIDs(int groupId, std::vector<int> &ids)
{
    Lst<SpUmUserGroup *> groups;
    mpoGetSp<SpUserMgr>()->mhGetGroups(groups, groupId, SpStr(), 0, 0);
    while (!groups.IsEmpty()) {
        SpUmUserGroup *g = groups.RemoveHead();
        Lst<SpUmUser *> users;
        if (SUCCEEDED(mpoGetSp<SpUserMgr>()->mhGetGroupUsers(g->mlGetID(), users))) {
            while (!users.IsEmpty()) {
                SpUmUser *u = users.RemoveHead();
                ids.push_back(int(u->mlGetID()));
                u->Release();
            }
        }
        g->Release();
    }
}
