#pragma once
// Transition conditions and transition actions: the objects that hang on a
// transition and say which documents may take it and what happens when
// they do. Both write and read their data-layer records and their archive
// records; names of vault things an action carries (user, group, variable,
// export script, task) travel by name and are resolved in the vault the
// workflow is saved into.

#include "modules/workflow/model/wfobject.h"

#include "outside/querion/transcond.h"

#include "platform/guid.h"

#include <map>
#include <optional>
#include <vector>

class WorkflowObjectMappedApprover;
class WorkflowObjectTransition;

// A condition of a transition (or, with the graph's workflow-condition
// transition id, of the workflow). Its values are those of the condition
// list the editor exchanges: owner (transition) id, key, kind (2 opens a
// group, 3 stands alone, 4 in the open group), argument type (1 file path,
// 2 variable, 3 revision, 4 category, 5 object type, 7 and 10 state of a
// referenced document, 8 user, 9 group), name, second argument, value,
// data type and comparison.
class WorkflowObjectTransCond : public WorkflowObject
{
public:
    explicit WorkflowObjectTransCond(WorkflowGraph *graph);
    int meGetType() const override { return WfType_TransCond; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return true; }
    void mvUnlink() override { m_owner = nullptr; }
    void mvSerialize(WfArchive &ar) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;
    // A condition on a variable the vault does not have is refused with a
    // message naming both (a save would leave it out without a word).
    HRESULT mhValidate(QString &message) const override;

    int miGetTransitionId() const { return m_transitionId; }
    void mvSetTransitionId(int id)
    {
        m_transitionId = id;
        m_owner = nullptr;
    }
    int miGetKey() const { return m_key; }
    int miGetGroupKind() const { return m_third; }
    int miGetArgumentType() const { return m_argumentType; }
    void mvSetArgumentType(int type) { m_argumentType = type; }
    int miGetComparison() const { return m_comparison; }
    void mvSetComparison(int comparison) { m_comparison = comparison; }
    int miGetDataType() const { return m_dataType; }
    const QString &moGetVariable() const { return m_text1; }
    const QString &moGetSecondArgument() const { return m_text2; }
    // The value compared with; read from the vault on first use for a
    // stored condition whose record came without it (a failure raises a
    // ComError).
    const QString &moGetArgument() const;
    void mvSetArgument(const QString &argument)
    {
        m_argument = argument;
        m_pendingName.clear();
        m_pendingWhole = false;
        m_pendingSplit = false;
    }

    // The "!=" or "!" that negates a value (a value of more than one
    // character that begins with it), else empty.
    static QString goNegation(const QString &value);
    // A state-id argument: its negation and the id (a lone negation or an
    // empty text gives 0). False when the rest is no decimal id.
    static bool gbParseStateId(const QString &argument, QString &negation, int &id);

    // The login or group name (without its negation) that an export file
    // gave a user or group condition and that the vault the workflow was
    // read for has no id for, or that was read without a vault: the
    // argument holds the text as read meanwhile. A text that begins with
    // "!" is a whole name where the vault holds a user or group of that
    // whole name, or where the file's dependencies name it whole; where they
    // name the rest alone, the "!" negates. The save takes the id of the name in the vault it writes
    // into, else leaves the condition out (a notification condition takes
    // the look-up's "none", 1).
    const QString &moGetPendingName() const { return m_pendingName; }
    // The id of the pending name in the vault (1 when it has none);
    // `negation`, where given, receives the negation that stays before the
    // id (none when the name is a whole one).
    int miFindPendingName(VaultInfo *vault, QString *negation = nullptr) const;
    // The argument takes the vault's id of the pending name, its negation
    // kept; a name the vault lacks stays pending.
    void mvResolvePendingName(VaultInfo *vault);

    // Whether the value of a condition of this argument type and
    // comparison is the id of a state.
    static bool gbArgumentIsStateId(int argumentType, int comparison);
    bool mbArgumentIsStateId() const { return gbArgumentIsStateId(m_argumentType, m_comparison); }

    // The condition as a record of the condition list, and back.
    TransCond moToTransCond() const;
    void mvFromTransCond(const TransCond &c);

    // The owning transition (cached); null for none or a workflow condition.
    WorkflowObjectTransition *mpoGetOwner();

    // A state-id argument that names no state of the export file it was
    // read from. Files of version 18 name the state by its workflow's
    // identifier and name and its own name: the vault's state of those names
    // is taken when the vault has one. Older files name it by the id alone
    // (fileStateId, as the file held it): an id of another vault, which
    // names no state here. Either way a condition still waiting when the
    // workflow is saved into a vault is left out, and the import names it.
    struct StateRef
    {
        QString workflowName;
        Guid workflowId;
        QString stateName;
        int fileStateId = 0;
        bool mbIsEmpty() const { return stateName.isEmpty() && fileStateId == 0; }
    };
    const StateRef &moGetStateRef() const { return m_stateRef; }
    // Whether the argument waits for a vault to name its state.
    bool mbWaitsForState() const { return !m_stateRef.mbIsEmpty(); }
    // An export block read whole for a vault (none: a file opened to be
    // viewed or edited, whose conditions stay as read): the argument names
    // the state of the block it was read with, else the vault's state of the
    // names read, else it waits (above). True when it names a state then.
    bool mbResolveStateRef(const WorkflowObjectList &block, VaultInfo *vault);
    // A paste names the vault's state by its id again (the editor does).
    void mvDropStateRef() { m_stateRef = StateRef(); }
    // The condition waits for a vault to name the state of the names
    // (argument 0 meanwhile), as one read so (the property dialog keeps it).
    void mvSetStateRef(const StateRef &ref)
    {
        m_stateRef = ref;
        m_argument = QStringLiteral("0");
    }
    // The vault's id of the state of the names; 0 when the vault has none
    // or the reference holds no names.
    static int giFindState(VaultInfo *vault, const StateRef &ref);

protected:
    struct NotifTag
    {
    };
    WorkflowObjectTransCond(WorkflowGraph *graph, NotifTag);
    // The values a subclass adds behind the object's base part in archives.
    virtual void mvSerializeGroup(WfArchive &ar) { (void)ar; }

private:
    int m_transitionId = 0;
    int m_key = 0;
    int m_third = 0;
    int m_argumentType = 0;
    int m_comparison = 160;
    int m_dataType = 0;
    QString m_text1;
    QString m_text2;
    mutable std::optional<QString> m_argument;
    QString m_pendingName;
    bool m_pendingWhole = false; // the pending name is the whole argument, "!" included
    bool m_pendingSplit = false; // the file's dependencies name the rest alone: the "!" negates
    StateRef m_stateRef;
    WorkflowObjectTransition *m_owner = nullptr; // not counted
};

// A condition of conditional transition notifications: a transition
// condition that carries the condition id of the notifications it guards.
class WorkflowObjectNotifCond : public WorkflowObjectTransCond
{
public:
    explicit WorkflowObjectNotifCond(WorkflowGraph *graph);
    int meGetType() const override { return WfType_NotifCond; }
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;

    int miGetConditionId() const { return m_conditionId; }
    void mvSetConditionId(int id) { m_conditionId = id; }

protected:
    void mvSerializeGroup(WfArchive &ar) override;

private:
    int m_conditionId = 1;
};

// One file extension an action is limited to (lower case).
class WorkflowObjectTransActExt : public WorkflowObject
{
public:
    WorkflowObjectTransActExt(WorkflowGraph *graph, int id);
    int meGetType() const override { return WfType_TransActExt; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return true; }
    // Extensions travel inside their action's archive record.
    void mvSerialize(WfArchive &ar) override { (void)ar; }
    // A record of its own in a block carries nothing (no action, no text)
    // and no writer makes one: it is not taken, so what a block gives back
    // when written again is what was read.
    bool mbKeepAfterLoad(bool withDependencies, VaultInfo *vault) override
    {
        (void)withDependencies;
        (void)vault;
        return false;
    }
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;
    int m_ownerId = 0;
    QString m_extension;
};

// Action kinds.
enum WfActionKind : int {
    WfAction_SetVariable = 1,
    WfAction_SendMail = 2,
    WfAction_IncRevision = 3,
    WfAction_ChangeCategory = 4,
    WfAction_ExportXml = 5,
    WfAction_ImportXml = 6,
    WfAction_ExecuteCommand = 7,
    WfAction_ExecuteTask = 8,
    WfAction_Comment = 9,
};

// An action of a transition.
class WorkflowObjectTransAct : public WorkflowObject
{
public:
    // Run-for flags; bit 3 of the stored flags carries the override option.
    static constexpr int kRunForFiles = 1;
    static constexpr int kRunForBoms = 2;
    static constexpr int kRunForItems = 4;
    static constexpr int kOverrideFlag = 8;

    WorkflowObjectTransAct(WorkflowGraph *graph, int id);
    ~WorkflowObjectTransAct() override;
    int meGetType() const override { return WfType_TransAct; }
    bool mbBeginDrag(QPoint &, QPoint, int, WorkflowView *) override { return true; }
    void mvUnlink() override;
    void mvLinkIndexed(const WfLinkIndex &index) override;
    void mvSerialize(WfArchive &ar) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;

    // The display text of a kind ("Set variable", ...; empty outside 1 to 9).
    static QString goGetKindName(int kind);

    int miGetOwnerId() const { return m_ownerId; }
    void mvSetOwnerId(int id);
    WorkflowObjectTransition *mpoGetOwner();
    int miGetKind() const { return m_kind; }
    void mvSetKind(int kind)
    {
        m_kind = kind;
        mvSetKindName();
    }
    const QString &moGetKindName() const { return m_kindName; }
    void mvSetKindName() { m_kindName = goGetKindName(m_kind); }

    // The names of the vault things the action names: the stored name when
    // the id means none or a name is held, else the look-up cache's.
    QString moGetUserName(int nameKind = 0);
    QString moGetGroupName();
    QString moGetVariableName();
    QString moGetExportScriptName();
    QString moGetTaskName();
    // The message (mail text, command line, import file name): read from
    // the vault on first use for a stored action; empty on a failure.
    QString moGetMessage();
    void mvSetMessage(const QString &text) { m_message = text; }

    bool mbHasExtension(const QString &text) const;
    void mvAddExtension(const QString &text);
    void mvRemoveAllExtensions();
    std::vector<QString> moGetExtensions() const;
    std::vector<WorkflowObject *> moGetExtensionObjects() const;

    // Copies every setting of another action (not its id or its mapped
    // approver objects).
    void mvCopyFrom(WorkflowObjectTransAct &other);
    // A fresh temporary id; the extensions and mapped approvers follow it.
    void mvAssignTemporaryId();

    // The mapped approver objects: one for the override approver, or one
    // per approver id, named from the look-up cache; removed from the
    // graph again; the ids rebuilt from the objects.
    void mvCreateMappedApprover(int userId, const QString &name);
    void mvCreateMappedApprovers();
    void mvRemoveMappedApprovers();
    void mvRebuildApproverIds();
    std::vector<WorkflowObjectMappedApprover *> moGetMappedApprovers() const;

    // The plain settings.
    QString m_description;
    int m_variableId = 1;
    QString m_configuration;
    QString m_value;
    int m_userId = 1;
    int m_groupId = 1;
    int m_exportScriptId = 0;
    int m_flags = kRunForFiles;
    int m_taskId = 0;
    bool m_override = false;
    int m_overrideApproverId = -1;
    std::vector<int> m_approverIds;
    // Comments edited with the action (kept in memory with it).
    QString m_versionComment;
    QString m_transitionComment;
    QString m_revisionComment;
    // Names waiting to be resolved at the next save (after a paste or an
    // import), or cached after a look-up.
    QString m_userName, m_groupName, m_variableName, m_exportScriptName, m_taskName;

private:
    int m_ownerId = 0;
    int m_kind = WfAction_SetVariable;
    QString m_kindName;
    std::optional<QString> m_message;
    std::vector<RefPtr<WorkflowObjectTransActExt>> m_extensions;
    std::vector<RefPtr<WorkflowObjectMappedApprover>> m_approvers;
    // The id under which mapped approvers were read from an archive.
    int m_previousId = -999999;
    WorkflowObjectTransition *m_owner = nullptr; // not counted
};
