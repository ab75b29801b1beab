#pragma once
// Workflow areas of the data layer and the name-and-id reads that the workflow
// editor's look-up cache makes of variables, revision numbers, document types,
// export scripts and tasks. List records are new objects owned by the caller
// (pass an AutoLst or delete them).

#include "outside/querion/sp.h"
#include "outside/querion/spvarrecords.h"
#include "outside/querion/spstr.h"

#include "platform/guid.h"
#include "platform/lst.h"

#include <cstdint>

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
};

class SpRevGen : public Sp
{
public:
    static constexpr long kSpid = SPID_SpRevGen;
    using Sp::Sp;

    struct RevisionNumber
    {
        long mlID = 0;
        SpStr moName;
    };
    struct RevGenInfo
    {
        long mlID = 0;
        SpStr moName;
    };
    using RevGenerator = RevGenInfo;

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
    };

    HRESULT mhGetDocTypes(Lst<DocType *> &types);
    // E_VONK_INVALID_ID when there is no such type.
    HRESULT mhGetDocType(long id, DocType &type);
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

// A task as the task list holds it (the members the workflow editor reads).
struct TaskInfo
{
    long mlTaskID = 0;
    SpStr moName;
    std::int64_t mllFlags = 0; // bit 0x400: may run from a workflow transition
};

class SpTasks : public Sp
{
public:
    static constexpr long kSpid = SPID_SpTasks;
    using Sp::Sp;

    // Every task (taskId 0) or the one task with that id.
    HRESULT mhGetTaskInfo(Lst<TaskInfo *> &tasks, long userId, long taskId = 0, const char16_t *name = nullptr);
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
