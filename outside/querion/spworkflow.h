#pragma once
// Workflow areas of the data layer and the name-and-id reads that the workflow
// editor's look-up cache makes of variables, revision numbers, document types,
// export scripts and tasks. List records are new objects owned by the caller
// (pass an AutoLst or delete them).

#include "outside/querion/sp.h"
#include "outside/querion/spstr.h"
#include "outside/querion/sptasks.h"
#include "outside/querion/spvarrecords.h"
#include "outside/querion/transcond.h"

#include "platform/guid.h"
#include "platform/lst.h"

#include <QVariantList>

#include <cstdint>
#include <map>
#include <vector>

// One workflow. Flag bit 0: archived.
struct SpWorkflowInfo
{
    long mlID = 0;
    SpStr moName;
    SpStr moDescription;
    long mlWfCondTransitionID = 1;
    long mlInitialStateID = 1;
    Guid moGUID;
    long mlFlags = 0;
};

// One state of a workflow. Flag bit 0: archived; the archived name then ends
// with " (Archived)".
struct SpWorkflowState
{
    long mlID = 0;
    long mlIconID = 0;
    SpStr moName;
    SpStr moIconName;
    SpStr moArchivedName;
    long mlFlags = 0;
};

// One transition of a workflow, with the names and icons of its source and
// destination states (empty where an end is no state of the workflow).
struct SpWorkflowTransition
{
    SpStr moName;
    long mlID = 0;
    long mlSourceIconID = 0;
    SpStr moSourceName;
    long mlDestinationIconID = 0;
    SpStr moDestinationName;
    SpStr moSourceIconName;
    SpStr moDestinationIconName;
};

struct SpWfObject;
struct SpWfRole;
struct SpWfRoleMember;
struct ChroniclexItem;
struct SpWfAllStatesRecord;

class SpWorkflow : public Sp
{
public:
    static constexpr long kSpid = SPID_SpWorkflow;
    using Sp::Sp;

    // Every workflow of the vault, ordered by id.
    HRESULT mhGetWorkflows(Lst<SpWorkflowInfo *> &workflows);
    // The states of a workflow (0: of every workflow), ordered by id.
    HRESULT mhGetStates(long workflowId, Lst<SpWorkflowState *> &states);
    // The comment of a state / the description of a transition;
    // E_VONK_INVALID_ID when there is no such state or transition.
    HRESULT mhGetStatusDesc(long stateId, SpStr &text);
    HRESULT mhGetTransitionDesc(long transitionId, SpStr &text);
    // Whether a state may be deleted. When not, reason says why: 1 files are
    // in the state, 2 a transition condition names it, 3 a workflow link leads
    // to it. A state that does not exist may be deleted (reason 0).
    bool mbCanDeleteState(long stateId, long &reason);
    // The id of a role by name (compared without regard to case); 0 = none.
    HRESULT mhGetRoleID(const SpStr &name, long &id);
    // Every role of the vault, ordered by id.
    HRESULT mhGetRoles(Lst<SpWfRole *> &roles);
    // The members of a role: those it was added with (mhAddNewRole), then
    // those the workflows holding it give it, each user or group once.
    HRESULT mhGetRoleMembers(long roleId, Lst<SpWfRoleMember *> &members);
    // Adds a role with its members as an export file carries them: each
    // member is found in this vault by name, as a group when its group id is
    // not 0, else as a user; a member the vault does not know is left out.
    // The role record receives its new id. E_VONK_NAME_ALREADY_EXISTS when a
    // role of that name (without regard to case) exists.
    HRESULT mhAddNewRole(SpWfRole &role, const Lst<SpWfRoleMember *> &members);
    // The history of every workflow of the vault, in task memory that the
    // caller frees with CoTaskMemFree (stored change codes: 1 created,
    // 2 changed or archived, 3 deleted).
    HRESULT mhGetWorkflowHistory(ChroniclexItem *&items, long &count);
    // Deletes a workflow with its states, transitions, routes, links and
    // rights. E_VONK_REFERENCE_EXISTS while files are in one of its states.
    HRESULT mhDeleteWorkflow(long workflowId, long uid);
    // Sets (archive) or clears flag bit 0 of a workflow.
    HRESULT mhArchiveWorkflow(long workflowId, long uid, bool archive);

    // Why a state of a save could not be deleted: reason 1 files are or
    // were in it, 2 a transition condition names it, 3 a workflow link
    // leads to it; the condition's workflow, transition and state names.
    struct NotDeletedStateData
    {
        SpStr moStateName;
        long mlReason = 0;
        SpStr moUnused;
        SpStr moWorkflowName;
        SpStr moTransitionName;
        SpStr moSourceStateName;
        SpStr moTargetStateName;
    };
    using NotDeletedMap = std::map<long, std::vector<NotDeletedStateData>>;

    // Every state of every workflow; the first argument is not used.
    HRESULT mhGetAllStatesInAllWorkflows(long unused, Lst<SpWfAllStatesRecord *> &states);
    // The workflow record (type 1) and every object record of the workflow:
    // states, transitions, arrow nodes, workflow links, state and transition
    // rights, role links, then the records of other kinds (conditions).
    HRESULT mhGetWorkflowGUIInfo(long workflowId, Lst<SpWfObject *> &records);
    // The workflow's state and transition rights records alone, as the full
    // read gives them.
    HRESULT mhGetWorkflowRights(long workflowId, Lst<SpWfObject *> &records);
    // The workflow's link records alone, as the full read gives them.
    HRESULT mhGetWorkflowLinks(long workflowId, Lst<SpWfObject *> &records);
    HRESULT mhGetWorkflowDescAndGUID(long workflowId, SpStr &description, Guid &guid);
    // The save transaction on this connection: begin, then create and save,
    // then end (abort true rolls back).
    HRESULT mhBeginSaveWorkflow();
    // Creates the workflow (as user uid); fills in its id and identifier.
    HRESULT mhCreateNewWorkflow(SpWorkflowInfo &info, long uid);
    // Replaces the workflow's records by the list: objects absent from it
    // are deleted, except states the vault keeps (reported in notDeleted);
    // objects with ids of 0 or below are new. Workflow id 1 names the
    // workflow-condition transition, whose record comes alone.
    HRESULT mhSaveWorkflow(SpWorkflowInfo &info, Lst<SpWfObject *> &records, Lst<SpWfObject *> &unused, long uid,
                           NotDeletedMap &notDeleted, bool writeConditions);
    HRESULT mhEndSaveWorkflow(bool abort);
    // A workflow link that an import could not bind to a state of the
    // workflow it names: the linking workflow, the names the link kept and
    // the transitions into it.
    struct UnboundLinkData
    {
        QString moWorkflowName;
        QString moTargetWorkflowName;
        QString moStateName;
        std::vector<QString> moTransitions;
    };
    // Binds workflow links to their target workflows by identifier again:
    // a link whose state is still in that workflow takes its present names.
    HRESULT mhReconnectExternalLinks();
    // The same after an import stored the workflow `importedWorkflowId`,
    // whose states the file gave the ids of `fileStates` (file id to name).
    // A link that a delete of that workflow left without a target kept the
    // id of its state: it takes the stored state the file gave that id,
    // when the file gives it the name the link kept, and the transitions
    // into it follow. Otherwise the vault cannot tell which state it was:
    // the link and the transitions into it are left without a target and
    // named in `unbound`.
    HRESULT mhReconnectExternalLinks(long importedWorkflowId, const std::map<long, QString> &fileStates,
                                     std::vector<UnboundLinkData> &unbound);
    // A condition on a state (by id) of a workflow: the workflow it belongs
    // to, its transition (empty for a workflow condition), the state's id
    // and name.
    struct StateConditionData
    {
        QString moWorkflowName;
        QString moTransitionName;
        long mlStateId = 0;
        QString moStateName;
    };
    // The conditions of other workflows on states of the workflow, which a
    // delete of it leaves naming a state the vault no longer holds.
    HRESULT mhGetConditionsOnStatesOf(long workflowId, std::vector<StateConditionData> &conditions);
    // The conditions on a state the vault no longer holds whose id an
    // imported file gave one of its states (file id to name); the name is
    // the file's.
    HRESULT mhGetConditionsOnGoneStates(const std::map<long, QString> &fileStates,
                                        std::vector<StateConditionData> &conditions);
    // The transitions of a workflow, ordered by id.
    HRESULT mhGetTransitions(long workflowId, Lst<SpWorkflowTransition *> &transitions);
};

enum VariableType : long {
    VariableType_None = 0,
    VariableType_Text = 1,
    VariableType_Integer = 2,
    VariableType_Decimal = 3,
    VariableType_Bool = 4,
    VariableType_Date = 5,
};

// Short form of a variable definition.
struct VarDef
{
    long mlID = 0;
    SpStr moName;
    VariableType meType = VariableType_None;
};

class SpUpdateVariableDefinition : public Sp
{
public:
    static constexpr long kSpid = SPID_SpUpdateVariableDefinition;
    using Sp::Sp;

    // Every variable, ordered by id.
    HRESULT mhGetVariables(Lst<VarDef *> &variables, bool unused = false);
    // E_VONK_KEY_NOT_FOUND when no variable has the name (compared without
    // regard to case).
    HRESULT mhGetVariableID(const SpStr &name, long &id, VariableType &type);
    // E_VONK_INVALID_ID when no variable has the id.
    HRESULT mhGetVariableName(long id, SpStr &name);

    // Full definitions, one new record per variable (the caller deletes
    // them): every variable when `name` is null or empty, else those of that
    // name (no regard to case). `all` is accepted as callers pass it.
    HRESULT mhGetVariables(Lst<VarDefData *> &out, const SpStr *name, void *reserved, bool all);
    // The time (OLE date) of the last change of any variable definition.
    HRESULT mhGetLastVariableChange(double &when);
    // The id of the special search variable of that type (0x10000 and up).
    HRESULT mhGetSearchVarID(long type, long &id);
    // Creates the special search variables of a new vault (types 0x10001 and
    // up) that are missing.
    HRESULT mhCreateSearchVariables();
    // Writes definitions (id 0 or negative creates) and deletes ids, in one
    // transaction, as user `uid` (right 0x4000). E_VONK_VALUE_NOT_UNIQUE
    // when the unique flag is set and stored values of the variable repeat;
    // E_VONK_MISSING_MANDATORY_VALUE when the mandatory flag is set and a
    // stored value is empty.
    HRESULT mhUpdateVariables(long uid, Lst<VarDefData *> &defs, const Lst<long> &deleteIds, void *reserved);

    // What the variable editor offers in its grid, one entry a line: the
    // attribute names in use, and the extension lists in use (", " between
    // extensions).
    HRESULT mhGetEditVarComboLists(SpStr &attributeNames, SpStr &extensionLists);
    // Where a variable is used: the cards whose layout, default values or
    // result columns name it and the workflow states that number revisions
    // by it, sorted by name; lists of areas without tables stay empty.
    HRESULT mhGetWhereUsedVariable(long id, WhereUsedVar &where);
    // Every history entry of variables (task memory, freed by the caller
    // with CoTaskMemFree), oldest first.
    HRESULT mhGetVariableHistory(ChroniclexItem *&items, long &count);
    // The names of the files whose value of the variable equals `value`
    // (without regard to case), at most `limit` of them (0: no limit).
    HRESULT mhGetDuplicateValues(long id, const SpStr &value, Lst<SpStr> &names, long limit);
};

class SpRevGen : public Sp
{
public:
    static constexpr long kSpid = SPID_SpRevGen;
    using Sp::Sp;

    struct RevisionNumber
    {
        long mlID = 0;
        SpStr moName; // at most 64 characters
        SpStr moFormat; // literal text and component references, at most 256
    };
    struct RevGenInfo
    {
        long mlID = 0;
        SpStr moName;
    };
    // A component: renders its counter through a format or a list of values.
    struct RevGenerator
    {
        long mlID = 0;
        SpStr moName; // at most 64 characters
        long mlKind = 0; // 0 format, 1 list of values
        SpStr moFormat;
        long mlEndOfList = 0; // what happens past the last value (0-2)
        long mlMailUser = 1; // 1: none
        long mlMailGroup = 1; // 1: none
        long mlInitial = 0; // initial counter
        Lst<SpStr> moValues;
    };

    HRESULT mhGetRevisionNumberList(Lst<RevisionNumber *> &numbers);
    HRESULT mhGetRevGeneratorList(Lst<RevGenInfo *> &generators);
    // S_FALSE when there is no such revision number / component.
    HRESULT mhGetRevisionNumber(long id, RevisionNumber &number);
    HRESULT mhGetRevGenerator(long id, RevGenerator &generator);
    // The revision number a state sets; id stays as preset (-1 by the
    // callers) when the state sets none; E_VONK_INVALID_ID for an unknown state.
    HRESULT mhGetRevNumIDFromState(long stateId, long &id);
    // The text a component gives for a counter value. Components here render
    // their counter as a decimal number after the component's name.
    HRESULT mhGetRevGeneratorPreviewValue(long generatorId, long counter, SpStr &text);

    // The id of the revision number / component of that name (without regard
    // to case); E_VONK_KEY_NOT_FOUND when there is none.
    HRESULT mhGetRevisionNumberID(const SpStr &name, long &id);
    HRESULT mhGetRevisionGeneratorID(const SpStr &name, long &id);
    // Creates a revision number / component as user `uid` (right 0x8000) and
    // sets its id; `imported` marks the history entry. E_VONK_REVNUM_EXISTS /
    // E_VONK_REVGEN_EXISTS for a name taken.
    HRESULT mhInsertRevisionNumber(long uid, RevisionNumber &number, bool imported);
    HRESULT mhInsertRevGenerator(long uid, RevGenerator &generator, bool imported);
    // Stores a changed record; S_FALSE when it no longer exists. The values of
    // a component are replaced only when `listChanged`.
    HRESULT mhUpdateRevisionNumber(long uid, const RevisionNumber &number);
    HRESULT mhUpdateRevGenerator(long uid, const RevGenerator &generator, bool listChanged);
    // E_VONK_REVNUMBER_IN_USE while a workflow state sets the revision number;
    // E_VONK_REVGENERATOR_IN_USE while a revision number's format refers to
    // the component.
    HRESULT mhDeleteRevisionNumber(long uid, long id);
    HRESULT mhDeleteRevGenerator(long uid, long id);
    // The names of the states that set the revision number.
    HRESULT mhGetRevNumUsages(long id, Lst<SpStr> &states);
    // The revision numbers whose format refers to the component (new
    // records; the caller deletes them).
    HRESULT mhGetRevGenUsages(long id, Lst<RevisionNumber *> &numbers);
    // The history of all revision numbers / components in task memory, freed
    // by the caller with CoTaskMemFree.
    HRESULT mhGetRevNumHistory(ChroniclexItem *&items, long &count);
    HRESULT mhGetRevGenHistory(ChroniclexItem *&items, long &count);

private:
    // The id the query finds for the name (its key), E_VONK_KEY_NOT_FOUND with
    // the missing text (%1: the name) when none.
    HRESULT mhIdOfName(const char *sql, const SpStr &name, const QString &missing, long &id);
};

class SpDocType : public Sp
{
public:
    static constexpr long kSpid = SPID_SpDocType;
    using Sp::Sp;

    struct DocType
    {
        long mlID = 0;
        SpStr moName;
        SpStr moDescription;
        long mlFurther = 0;
    };

    HRESULT mhGetDocTypes(Lst<DocType *> &types);
    // E_VONK_INVALID_ID when there is no such type.
    HRESULT mhGetDocType(long id, DocType &type);

    // The id of the type of that name (without regard to case);
    // E_VONK_KEY_NOT_FOUND when there is none (the id is left 0).
    HRESULT mhGetID(const SpStr &name, long &id);
    // The conditions of a type in order (new records; the caller deletes them).
    HRESULT mhGetConditions(long id, Lst<TransCond *> &conditions);
    // Stores a type with its conditions as user `uid` (right 0x2000); id 0
    // creates it and sets the id. E_VONK_INVALID_NAME for an empty name or
    // one that begins with "!", E_VONK_NAME_ALREADY_EXISTS for a name taken
    // (with `import`, a new type replaces the type of its name instead).
    HRESULT mhSaveDocType(long uid, DocType &type, const std::vector<TransCond> &conditions, bool import);
    // Deletes a type (right 0x2000). E_VONK_DOCTYPE_IN_USE while documents
    // are of the type; the default type (id 1) is never deleted.
    HRESULT mhDeleteDocType(long uid, long id);
    // The names of the documents of a type, sorted, at most `limit`.
    HRESULT mhGetDocTypeUsages(long id, long limit, Lst<SpStr> &names);
    // Every history entry of document types (task memory, freed by the caller
    // with CoTaskMemFree), oldest first.
    HRESULT mhGetDocTypeHistory(ChroniclexItem *&items, long &count);
};

namespace SpTradewickNS {
struct ExportScript
{
    SpStr moName;
    long mlID = 0;
    long mlKind = 0; // bit 0x400: for bills of materials
};
} // namespace SpTradewickNS

class SpTradewick : public Sp
{
public:
    static constexpr long kSpid = SPID_SpTradewick;
    using Sp::Sp;

    // Every export script; the database name must be this connection's.
    HRESULT mhGetExportScripts(const SpStr &databaseName, Lst<SpTradewickNS::ExportScript *> &scripts, long = 0,
                               const SpStr & = SpStr());
};

// The base of the workflow object records the workflow load and save pass
// (type 1 the workflow itself, 2 to 19 its objects).
struct SpWfObject
{
    explicit SpWfObject(long type) : mlType(type) {}
    virtual ~SpWfObject() = default;
    long mlType;
};

// A workflow link: a box leading to a state of another workflow. Its height
// is not stored.
struct SpWfLink : SpWfObject
{
    SpWfLink() : SpWfObject(13) {}
    long mlID = 0;
    long mlTargetWorkflowID = 0;
    long mlTargetStateID = 0;
    SpStr moWorkflowName;
    SpStr moStateName;
    long mlX = 0;
    long mlY = 0;
    long mlWidth = 0;
    Guid moTargetGUID;
};

// The workflow itself (type 1) among the records of a load.
struct SpWfWorkflowRecord : SpWfObject
{
    SpWfWorkflowRecord() : SpWfObject(1) {}
    long mlWfCondTransitionID = 1;
    long mlInitialStateID = 1;
};

// A state. A record without a comment keeps the stored comment on save.
struct SpWfStateInfo : SpWfObject
{
    SpWfStateInfo() : SpWfObject(2) {}
    long mlID = 0;
    SpStr moIconName;
    SpStr moName;
    long mlLeft = 0;
    long mlTop = 0;
    long mlWidth = 0;
    long mlHeight = 0;
    bool mbHasComment = false;
    SpStr moComment;
    long mlRevNumberID = 0;
    bool mbIgnorePrevious = false;
    long mlRevVariableID = 0;
    long mlFlags = 0;
};

// A transition. A record without a description keeps the stored one on save.
struct SpWfTransitionInfo : SpWfObject
{
    SpWfTransitionInfo() : SpWfObject(3) {}
    long mlID = 0;
    SpStr moName;
    long mlSourceID = 1;
    long mlDestinationID = 1;
    long mlWidth = 0;
    long mlHeight = 0;
    bool mbHasDescription = false;
    SpStr moDescription;
    long mlKind = 0;
    long mlMiddleNumber = 0;
    SpStr moConditionSQL;
    // The values of the condition text's "?" marks in order; the save
    // writes them into the stored text as literals of the database.
    QVariantList moConditionValues;
    bool mbAuthentication = false;
    SpStr moSourceStateName;
    SpStr moTargetStateName;
    SpStr moTargetWorkflowName;
    Guid moTargetGUID;
    bool mbHideWhenSibling = false;
    bool mbLatestVersionOverwrite = false;
};

// An arrow node of a transition.
struct SpWfNodeInfo : SpWfObject
{
    SpWfNodeInfo() : SpWfObject(4) {}
    long mlID = 0;
    long mlTransitionID = 0;
    long mlNumber = 0;
    long mlX = 0;
    long mlY = 0;
};

// The rights of one user (group id 0) or group (user id 0) on a state.
struct SpWfStatusRight : SpWfObject
{
    SpWfStatusRight() : SpWfObject(10) {}
    SpStr moName;
    long mlUserID = 0;
    long mlGroupID = 0;
    long mlStateID = 0;
    std::uint64_t mllRights = 0;
};

// The rights of one user or group on a transition.
struct SpWfTransitionRight : SpWfObject
{
    SpWfTransitionRight() : SpWfObject(11) {}
    SpStr moName;
    long mlUserID = 0;
    long mlGroupID = 0;
    long mlOwnerID = 0;
    std::uint32_t mlRights = 0;
};

// A transition's link to a workflow role.
struct SpWfTransitionRoleInfo : SpWfObject
{
    SpWfTransitionRoleInfo() : SpWfObject(17) {}
    long mlRoleID = 0;
    long mlOwnerID = 0;
    long mlRequiredUsers = 0;
};

// A record of an object kind the load hands over as it is stored (its type
// and id), for kinds whose editor reads no more of them yet.
struct SpWfOtherRecord : SpWfObject
{
    explicit SpWfOtherRecord(long type) : SpWfObject(type) {}
    long mlID = 0;
    long mlOwnerID = 0;
};

// One state of any workflow (mhGetAllStatesInAllWorkflows).
struct SpWfAllStatesRecord
{
    long mlStateID = 0;
    long mlWorkflowID = 0;
    SpStr moWorkflowName;
    SpStr moStateName;
};
