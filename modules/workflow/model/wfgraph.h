#pragma once
// The in-memory model of one workflow: its objects in layer order, the
// objects removed by the editor (kept for undo), the workflow conditions,
// the archived states, the map from state id to state, the undo history with
// nested groups, the modified flag and the workflow's own name, description,
// ids and identifier. A graph is bound to a vault (loaded from it or new in
// it) or to nothing (opened from an export file).

#include "modules/workflow/model/wfobject.h"

#include "shared/infra/querionlink/storedchange.h"

#include "platform/guid.h"
#include "platform/refobj.h"

#include <QString>

#include <list>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include <QHash>
#include <QList>

struct TransCond;
class ExportFileDocument;
class SpWorkflow;
class VaultInfo;
class WorkflowDatabase;
struct ObjectFileDependency;
struct NotDeletedReason;
namespace hs {
class ArchiveReader;
}
class WorkflowObjectState;
class WorkflowObjectTransCond;
class UndoStep;
class UndoStepGroup;
class WfArchive;

// What the graph asks of the archived-states pane that lists its archived
// states beside the editor.
class ArchivePaneSink
{
public:
    virtual ~ArchivePaneSink();
    virtual void mvAddState(WorkflowObjectState *state) = 0;
    virtual void mvClearList() = 0;
};

class WorkflowGraph : public RefObj
{
public:
    // The clipboard format name of workflow objects.
    static const QString kClipboardFormat;

    explicit WorkflowGraph(VaultInfo *vault = nullptr);
    ~WorkflowGraph() override;
    WorkflowGraph(const WorkflowGraph &) = delete;
    WorkflowGraph &operator=(const WorkflowGraph &) = delete;

    // Empties the graph: cache, objects (their windows hidden and links
    // dropped), deleted objects, undo history, conditions, archived states,
    // state map; closes every open undo group. Name, ids and bindings stay.
    void mvClear();

    // Objects.
    // layerMap (while loading): objects wait there ordered by layer.
    void mvAddObject(WorkflowObject *object, std::multimap<int, RefPtr<WorkflowObject>> *layerMap = nullptr);
    // Moves a listed object to the end of the deleted list.
    void mvRemoveObject(WorkflowObject *object);
    // Takes the object out of the graph altogether (an arrow node that a
    // route dropped before any view showed it).
    void mvForgetObject(WorkflowObject *object);
    // Whether the object is in the object list / the deleted list.
    bool mbIsListed(const WorkflowObject *object) const
    {
        return object->m_listedIn == this && object->m_listed == WorkflowObject::Listed::Objects;
    }
    bool mbIsDeleted(const WorkflowObject *object) const
    {
        return object->m_listedIn == this && object->m_listed == WorkflowObject::Listed::Deleted;
    }
    int mlCountObjects(int type) const;
    QString moGetStateName(int id) const;
    WorkflowObjectState *mpoGetState(int id) const;
    void mvSetStateMapEntry(int id, WorkflowObjectState *state);
    void mvRelinkObjects();
    bool mbCanCreateObjectType(int type);
    // Whether state archiving is available: the per-user switch is on and
    // the graph is bound to a vault.
    bool mbCanUseDatabase() const;
    WorkflowDatabase *mpoGetDatabase();

    const WorkflowObjectList &moGetObjects() const { return m_objects; }
    const WorkflowObjectList &moGetDeletedObjects() const { return m_deleted; }
    const WorkflowObjectList &moGetWorkflowConditions() const { return m_wfConditions; }
    // Replaces the workflow's own conditions by new ones made from the
    // records (owned by the workflow-condition transition); the next save
    // that writes conditions stores them.
    void mvSetWorkflowConditions(const std::vector<TransCond> &conditions);
    // Takes one of the workflow's own conditions out (an import leaves out
    // one the vault cannot hold); the others stay as they are.
    void mvDropWorkflowCondition(WorkflowObject *condition);
    const WorkflowObjectList &moGetChildStateConditions() const { return m_childStateConditions; }
    const std::list<WorkflowObjectState *> &moGetArchivedStates() const { return m_archivedStates; }
    void mvAddArchivedState(WorkflowObjectState *state);
    // The pane that lists the archived states (not owned; null when none).
    void mvSetArchivePane(ArchivePaneSink *pane) { m_archivePane = pane; }
    ArchivePaneSink *mpoGetArchivePane() const { return m_archivePane; }
    // The pane lists the archived states again.
    void mvFillArchivePane();
    void mvRemoveArchivedState(WorkflowObjectState *state);
    // Moves a listed object to the head of the object list (drawn last).
    void mvMoveToHead(WorkflowObject *object);
    void mvMoveToTail(WorkflowObject *object);

    // The child-state conditions that name a state by id (not by name,
    // comparison 108): those that depend on the state.
    void mvGetConditionsOnState(int stateId, std::list<WorkflowObjectTransCond *> &list) const;

    // Geometry, in unzoomed document units.
    hs::Rect moGetBoundingRect() const;
    // The union that zoom-to-fit shows: left and top only from objects that
    // have a rectangle; scrollExtent (the view's size in document units)
    // starts them when the first object has none.
    hs::Rect moGetObjectsRect(QPoint scrollExtent = QPoint()) const;
    void mvInvalidateObject(WorkflowObject *object);
    void mvSelectInView(WorkflowObject *object);

    void mvSetModified(bool modified);
    bool mbIsModified() const { return m_modified; }
    void mvSetNameAndDescription(const QString &name, const QString &description);
    // Whether the archived-state pane is shown; toggle flips the stored
    // value. False without a vault.
    bool mbShowArchivedStatePane(bool toggle);

    // Whether the vault lets the state be deleted; shows why not.
    bool mbCanDeleteState(int stateId);

    // Undo.
    void mvBeginUndoGroup();
    void mvAddUndoStep(UndoStep *step);
    void mvEndUndoGroup(bool keep);
    void mvEndAllUndoGroups();
    // Takes the newest step off the history and undoes it; the steps the
    // undo itself records become the newest redo step. False when there is
    // nothing to undo.
    bool mbUndo(WorkflowView *view);
    // Undoes the newest redo step; what that records goes back on the undo
    // history. A new edit drops the redo steps. False when there is none.
    bool mbRedo(WorkflowView *view);
    const std::list<RefPtr<UndoStep>> &moGetUndoHistory() const { return m_undoHistory; }
    bool mbCanUndo() const { return !m_undoHistory.empty(); }
    bool mbCanRedo() const { return !m_redoHistory.empty(); }
    int miOpenUndoGroups() const { return int(m_openGroups.size()); }

    // Bindings and identity.
    VaultInfo *mpoGetVault() const { return m_vault.get(); }
    void mvSetVault(VaultInfo *vault);
    bool mbHasExportFile() const { return m_hasExportFile; }
    void mvSetHasExportFile(bool has) { m_hasExportFile = has; }
    WorkflowView *mpoGetView() const { return m_view; }
    void mvSetView(WorkflowView *view) { m_view = view; }
    const QString &moGetName() const { return m_name; }
    const QString &moGetDescription() const { return m_description; }
    int miGetWorkflowId() const { return m_workflowId; }
    void mvSetWorkflowId(int id) { m_workflowId = id; }
    int miGetInitialStateId() const { return m_initialStateId; }
    void mvSetInitialStateId(int id) { m_initialStateId = id; }
    int miGetWfCondTransitionId() const { return m_wfCondTransitionId; }
    void mvSetWfCondTransitionId(int id) { m_wfCondTransitionId = id; }
    const Guid &moGetIdentifier() const { return m_identifier; }
    void mvSetIdentifier(const Guid &id) { m_identifier = id; }

    // Loading and saving (the vault).
    // Fills the graph with the vault's workflow of that name (case does not
    // matter). E_INVALIDARG when there is none; a failure leaves the graph
    // empty with its former binding.
    HRESULT mhLoad(const QString &name, VaultInfo *vault);
    // Writes the graph into the vault in one transaction and reads it back.
    // S_FALSE when the save was refused with a message before anything was
    // written.
    HRESULT mhSaveToDatabase(const QString &name, VaultInfo *vault, bool writeConditions, bool keepIdentifiers);
    // Into the vault, else into the export file; E_VONK_NOT_INITIALIZED without either.
    HRESULT mhSave();
    // What the vault recorded of the graph's workflow after the graph read
    // it: a save of another program (or window) since, with who made the
    // newest and when (an OLE date), or the workflow gone from the vault.
    // None for a workflow never saved or one of an export file; no save of
    // another when its history could not be read when it was read.
    // (Deleted: the workflow is gone from the vault.)
    using StoredChange = hs::StoredChange;
    HRESULT mhCheckStoredChanges(StoredChange &change) const;
    // The same for the entries numbered above `after` only (a save asked
    // about and answered Yes: the saves made after it).
    HRESULT mhCheckStoredChangesAfter(long after, StoredChange &change) const;
    // The newest history entry of the vault's workflows when the graph read
    // its workflow (-1: unknown).
    long mlGetHistoryMark() const { return m_stored.mlMark(); }
    // The entries up to `upTo` are a save this program made of the same
    // workflow and handed on to this graph (the workflow's properties),
    // from a graph whose mark was `seen`: no change to ask about, unless
    // another save of the workflow came between this graph's read and `seen`.
    void mvAcknowledgeStoredChanges(long seen, long upTo);
    HRESULT mhSaveToExportFile();
    HRESULT mhReconnectExternalLinks();
    // A workflow holding objects this editor cannot write back opens
    // read-only: a save would drop them.
    bool mbIsReadOnly() const { return !m_readOnlyReason.isEmpty(); }
    const QString &moGetReadOnlyReason() const { return m_readOnlyReason; }
    // Why the last save into a vault was refused before it wrote anything
    // (it answered S_FALSE); empty otherwise.
    const QString &moGetSaveRefusal() const { return m_saveRefusal; }
    // While a save validates its objects: how many states bear each name
    // (case-folded), so each state checks its name once. Null otherwise.
    const QHash<QString, int> *mpoStateNameCounts() const { return m_stateNameCounts.get(); }
    // The text reporting states a save could not delete (empty when none).
    static QString goNotDeletedReport(const std::map<long, std::vector<NotDeletedReason>> &map);

    // The data block (export files and the clipboard).
    // Writes the graph as one export item into the document.
    HRESULT mhExport(ExportFileDocument *doc);
    // The export data (object block, condition block, trailer) and the
    // dependencies the records named.
    HRESULT mhExportData(QByteArray &data, QList<ObjectFileDependency> &deps);
    // The check before an export: transition conditions on states of other
    // workflows (whose ids another vault does not share) move to the
    // deleted list and the user is asked whether to export without them;
    // E_VONK_CANCELLED_BY_USER when the answer is No. Every caller runs it
    // on a graph loaded for the export alone, which is never saved.
    HRESULT mhPrepareExport();
    HRESULT mhWriteObjectBlock(QByteArray &out, const WorkflowObjectList &objects, QList<ObjectFileDependency> *deps);
    HRESULT mhWriteTrailer(QByteArray &out);
    // Rebuilds the graph from export data; E_VONK_INVALID_FILE for data
    // that is short or bad, which leaves the graph unchanged. `deps`, where
    // given, is the dependency list of the export file's item.
    HRESULT mhImport(const QString &name, const QByteArray &data, VaultInfo *vault,
                     const QList<ObjectFileDependency> *deps = nullptr);
    // Reads one object block into the list and links the objects read;
    // rights and role links read inline follow their owner in the list. A
    // failure leaves the list empty.
    HRESULT mhSerializeObjects(hs::ArchiveReader &reader, WorkflowObjectList &target, VaultInfo *vault,
                               bool withDependencies, const QList<ObjectFileDependency> *deps = nullptr);
    HRESULT mhReadTrailer(hs::ArchiveReader &reader);
    // The clipboard form of objects, and reading it back as new objects.
    HRESULT mhCopyObjects(const WorkflowObjectList &objects, QByteArray &out);
    HRESULT mhPasteObjects(const QByteArray &data, WorkflowObjectList &pasted);
    // A paste read whole: references follow the new ids; a transition's end
    // that was not pasted becomes none (id 1), and arrow nodes of no pasted
    // transition are left out.
    static void mvRenumberPaste(const WfArchive &ar, WorkflowObjectList &objects);
    // An export block read whole: a transition into a workflow link, which
    // the block names by its source state's name and the link's target,
    // takes the ids of that state and link of the block.
    static void gvAttachByExternalTarget(WorkflowObjectList &objects);
    void mvSetExportFile(ExportFileDocument *doc);
    ExportFileDocument *mpoGetExportFile() const { return m_exportFile.get(); }

    // The module-wide archived-state switch ("ArchiveWFStateProject", read
    // once); tests set it.
    static bool mbArchiveSwitch();
    static void mvSetArchiveSwitch(bool on);

    // Takes the transitions of the ids, and what hangs on them, out of a
    // list of objects read from the clipboard (id 0: arrow nodes of no
    // transition of the list).
    static void gvDropTransitions(const std::set<int> &dropped, WorkflowObjectList &objects);

private:
    // Arguments of state conditions that name states not saved yet,
    // mapped to those states' names; after a save the conditions take the
    // ids the states were saved with (true when one did; the flag tells
    // whether a workflow condition was among them).
    std::map<QString, QString> moConditionsOnUnsavedStates() const;
    bool mbResolveConditionsOnStates(const std::map<QString, QString> &names, bool &workflowConditions);
    // Notes the newest history entry of the vault's workflows, before the
    // workflow's records are read.
    void mvNoteHistoryMark(VaultInfo *vault);
    // The change recorded by the entries numbered above `after` and up to
    // `upTo` (None when no entry of them is a save of the workflow).
    HRESULT mhStoredChangesBetween(long after, long upTo, StoredChange &change) const;
    // The history of the vault's workflows (read through the vault's
    // connection of the moment).
    mutable hs::StoredChangeGuard m_stored;
    // The state and transition permissions as read from the vault (kind:
    // 0 state, 1 transition; agent kind; agent id; owner id -> mask), for the
    // workflow `m_rightsReadOf`: the user and group dialogs write the same
    // rows (under the users' and groups' histories), so a save writes only
    // the permissions this graph changed.
    using RightKey = std::tuple<int, int, long, long>;
    std::map<RightKey, std::uint64_t> m_rightsRead;
    int m_rightsReadOf = 0;
    void mvNoteRightRead(const SpWfObject &record);
    // Before a save (in its transaction): the permissions of `records` this
    // graph left as read follow what the vault holds now.
    HRESULT mhTakeStoredRights(SpWorkflow *sp, std::list<SpWfObject *> &records) const;
    QString m_readName; // the workflow's name as the vault held it when read
    // The target of each stored link as read from the vault (link id ->
    // target workflow id, state id), for the workflow `m_linksReadOf`. A
    // delete or an import of the target workflow rewrites a link's row
    // without a save of this workflow (nor an entry in its history).
    std::map<long, std::pair<long, long>> m_linksRead;
    int m_linksReadOf = 0;
    // Before a save (in its transaction): a link of `records` this graph
    // left as read takes its row as the vault holds it now, and the
    // transitions into it its state.
    HRESULT mhTakeStoredLinks(SpWorkflow *sp, std::list<SpWfObject *> &records) const;
    WorkflowObjectList m_objects;
    WorkflowObjectList m_deleted;
    // Each object records its own place in the two lists (list positions
    // survive splicing); these keep that record.
    void mvMarkPlace(WorkflowObject *object, WorkflowObject::Listed listed, WorkflowObjectList::iterator it);
    void mvUnmark(WorkflowObject *object);
    // While the object list is in ascending layer order: the tail-most object
    // of each layer, so an insertion finds its place without walking.
    bool m_layerOrdered = true;
    std::map<int, WorkflowObjectList::iterator> m_lastOfLayer;
    void mvNoteAppended(WorkflowObjectList::iterator it);
    WorkflowObjectList m_wfConditions;
    WorkflowObjectList m_childStateConditions;
    std::list<WorkflowObjectState *> m_archivedStates; // not counted
    std::list<RefPtr<UndoStep>> m_undoHistory; // newest first
    std::list<RefPtr<UndoStep>> m_redoHistory; // newest first
    std::list<RefPtr<UndoStepGroup>> m_openGroups; // innermost first
    WorkflowView *m_view = nullptr;
    QString m_name;
    QString m_description;
    RefPtr<VaultInfo> m_vault;
    bool m_hasExportFile = false;
    bool m_modified = false;
    int m_workflowId = 0;
    int m_initialStateId = 1;
    int m_wfCondTransitionId = 1;
    std::unique_ptr<WorkflowDatabase> m_database;
    Guid m_identifier;
    std::map<int, WorkflowObjectState *> m_stateMap; // not counted
    RefPtr<ExportFileDocument> m_exportFile;
    QString m_readOnlyReason;
    QString m_saveRefusal;
    std::unique_ptr<QHash<QString, int>> m_stateNameCounts;
    ArchivePaneSink *m_archivePane = nullptr;
};

// One reason why a save could not delete a state (the report's input).
struct NotDeletedReason
{
    QString stateName;
    long reason = 0;
    QString workflowName;
    QString transitionName;
    QString sourceStateName;
    QString targetStateName;
};
