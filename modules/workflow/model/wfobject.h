#pragma once
// The workflow objects: the common base of everything a workflow consists of
// (states, transitions, arrow nodes, links, and the objects that hang on
// states and transitions), the base of the objects drawn as boxes, the type
// table that creates objects by type id, and the per-class counters of
// temporary ids.
//
// Ownership: every object holds one reference on its graph; the graph holds
// one reference on every object in its lists. The graph's owner breaks the
// cycle with WorkflowGraph::mvClear.

#include "modules/workflow/model/wfundo.h"

#include "shared/ui/rect.h"

#include "platform/hresult_codes.h"
#include "platform/refobj.h"

#include <QPoint>
#include <QString>

#include <list>
#include <vector>

class VaultInfo;
class WfArchive;
class WfLinkIndex;
class WorkflowObjectNode;
class WorkflowGraph;
class WorkflowView;
struct SpWfObject;
namespace Wfg {
class WfObject;
}

// Type ids of the workflow objects.
enum WorkflowObjectType : int {
    WfType_Selection = 1,
    WfType_State = 2,
    WfType_Transition = 3,
    WfType_Node = 4,
    WfType_RevNumber = 5,
    WfType_RevNumGen = 6,
    WfType_RevInc = 7,
    WfType_TransAct = 8,
    WfType_TransCond = 9,
    WfType_StatusRight = 10,
    WfType_TransRight = 11,
    WfType_Notification = 12,
    WfType_Link = 13,
    WfType_TransActExt = 14,
    WfType_Role = 15,
    WfType_RoleMember = 16,
    WfType_TrRoleInfo = 17,
    WfType_MappedApprover = 18,
    WfType_NotifCond = 19,
};

// Hit codes: 1 inside (move), 2 left, 4 top, 8 right, 16 bottom edge (and
// their sums for corners), 32 and 64 the special areas of a class.
enum WorkflowHitCode : int {
    WfHit_None = 0,
    WfHit_Move = 1,
    WfHit_Left = 2,
    WfHit_Top = 4,
    WfHit_Right = 8,
    WfHit_Bottom = 16,
    WfHit_Special = 32,
    WfHit_Name = 64,
};

class WorkflowObject;
using WorkflowObjectList = std::list<RefPtr<WorkflowObject>>;

class WorkflowObject : public RefObj
{
public:
    explicit WorkflowObject(WorkflowGraph *graph);
    ~WorkflowObject() override;
    WorkflowObject(const WorkflowObject &) = delete;
    WorkflowObject &operator=(const WorkflowObject &) = delete;

    virtual int meGetType() const = 0;
    // Drops the object's references to other objects.
    virtual void mvUnlink() {}
    // Takes references to other objects found by id in the list.
    void mvLink(const WorkflowObjectList &objects);
    // The same through an index built once for the whole list.
    virtual void mvLinkIndexed(const WfLinkIndex &index) { (void)index; }
    // Whether the object is this one (a selection: or one of its members).
    virtual bool mbIsOrContains(const WorkflowObject *object) const { return object == this; }
    // Asks the view to add the object to the graph, then creates its drawing.
    virtual void mvAddViaView(WorkflowView *view, bool recordUndo, bool redraw);
    // Asks the view to move the object to the graph's deleted list, then
    // hides its floating windows.
    virtual void mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw);
    // Places a newly created object; false refuses it.
    virtual bool mbPlaceNew(WorkflowView *view, QPoint point);
    virtual bool mbBeginDrag(QPoint &start, QPoint point, int hitCode, WorkflowView *view);
    virtual bool mbDragOut(WorkflowView *view)
    {
        (void)view;
        return true;
    }
    virtual void mvDragTo(QPoint start, QPoint point, int hitCode, WorkflowView *view);
    virtual void mvEndDrag(WorkflowView *view) { (void)view; }
    virtual void mvMoveTo(int x, int y);
    void mvMoveBy(int dx, int dy);
    void mvSelectInView();
    // Hit test of a point in view pixels at a zoom factor.
    virtual int miHitTest(QPoint point, double zoom);
    // Hit code of a point in document units inside the rectangle.
    virtual int miHitCode(QPoint point);
    const hs::Rect &mpoGetRect() const { return m_rect; }
    virtual hs::Rect mpoGetDrawRect(bool flag = false) const
    {
        (void)flag;
        return m_rect;
    }
    virtual void mvCreateDrawing(WorkflowView *view) { (void)view; }
    virtual void mvHideWindows() {}
    virtual void mvBringToFront(bool redraw) { (void)redraw; }
    // Appends the object's data-layer records for a save into the vault;
    // reads one back.
    virtual void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const
    {
        (void)records;
        (void)vault;
    }
    virtual bool mbReadRecord(const SpWfObject &record)
    {
        (void)record;
        return false;
    }
    bool mbIsType(int type) const { return meGetType() == type; }
    // The archive record: storing writes the type id, the rectangle, layer,
    // id and name, then the class's fields; loading reads the same after the
    // type id, the id coming back negated. Failures leave the archive failed.
    virtual void mvSerialize(WfArchive &ar);
    // Whether an object read from a block is kept.
    virtual bool mbKeepAfterLoad(bool withDependencies, VaultInfo *vault)
    {
        (void)withDependencies;
        (void)vault;
        return true;
    }
    // Checks the object before a save; a failure carries its message.
    virtual HRESULT mhValidate(QString &message) const
    {
        (void)message;
        return S_OK;
    }
    virtual RefPtr<Wfg::WfObject> moGetDrawing() const;
    virtual void mvRemoveDrawing(WorkflowView *view) { (void)view; }
    void mvInvalidate();
    // Classes that refer to other workflows hide themselves in a graph bound
    // to an export file and not to a vault.
    virtual void mvMarkUnresolved(WorkflowGraph *graph) { (void)graph; }
    // Called for every object when the editor first shows the graph, before
    // the drawings are made: objects that need the vault's workflows and
    // have none disable themselves.
    virtual void mvOnViewOpening(WorkflowGraph *graph) { (void)graph; }
    // A disabled object (odd count) is neither drawn nor hit.
    bool mbIsDisabled() const { return (m_disabledCount & 1) != 0; }
    void mvRaiseDisabled() { ++m_disabledCount; }
    virtual void mvGrantAllRights(int agentId, bool set)
    {
        (void)agentId;
        (void)set;
    }

    // The graph exists and is bound to a vault.
    bool mbHasVault() const;

    WorkflowGraph *mpoGetGraph() const { return m_graph.get(); }
    int miGetId() const { return m_id; }
    void mvSetId(int id) { m_id = id; }
    int miGetLayer() const { return m_layer; }
    void mvSetLayer(int layer) { m_layer = layer; }
    const QString &moGetName() const { return m_name; }
    void mvSetName(const QString &name) { m_name = name; }
    void mvSetRect(const hs::Rect &rect) { m_rect = rect; }
    int miGetHiddenCount() const { return m_hiddenCount; }
    QPoint moGetDragPoint() const { return m_dragPoint; }
    void mvStoreDragPoint(QPoint point) { m_dragPoint = point; }
    int miGetLastHitCode() const { return m_lastHitCode; }

    // The id an object read from an archive or a clipboard gets: the stored
    // id negated (0 stays 0), so it names an object the vault does not know.
    static int miLoadedId(int storedId) { return storedId > 0 ? -storedId : storedId; }

protected:
    RefPtr<WorkflowGraph> m_graph;
    hs::Rect m_rect;
    bool m_menuOpen = false;
    int m_layer = 100;
    int m_id = 0;
    int m_hiddenCount = 0;
    int m_disabledCount = 0;
    int m_lastHitCode = 0;
    QPoint m_dragPoint;
    QString m_name;

private:
    friend class WorkflowGraph;
    // Where the object stands in a graph's object or deleted list. The graph
    // keeps it, so finding an object's place costs no look-up table.
    enum class Listed : unsigned char { No, Objects, Deleted };
    const WorkflowGraph *m_listedIn = nullptr;
    Listed m_listed = Listed::No;
    std::list<RefPtr<WorkflowObject>>::iterator m_listPlace;
};

// An object drawn as a box on the canvas (states, links, transitions' label
// boxes). Boxes move and resize by dragging; a drag records the rectangle
// for undo when it changed it.
class WorkflowObjectBox : public WorkflowObject
{
public:
    static constexpr int kMinWidth = 150;
    static constexpr int kMinHeight = 20;

    using WorkflowObject::WorkflowObject;
    ~WorkflowObjectBox() override;

    int miGetLeft() const { return m_rect.left; }
    int miGetTop() const { return m_rect.top; }
    int miGetWidth() const { return m_rect.width(); }
    int miGetHeight() const { return m_rect.height(); }
    void mvSetPosition(int x, int y) { mvSetBounds(x, y, miGetWidth(), miGetHeight()); }
    virtual void mvSetBounds(int x, int y, int width, int height);

    bool mbBeginDrag(QPoint &start, QPoint point, int hitCode, WorkflowView *view) override;
    void mvDragTo(QPoint start, QPoint point, int hitCode, WorkflowView *view) override;
    void mvEndDrag(WorkflowView *view) override;
    void mvMoveTo(int x, int y) override { mvSetPosition(x, y); }

    // The objects that hang on a state or transition (rights, notifications,
    // conditions, actions, revision increments, role links), removed with
    // it. Links keep none.
    WorkflowObjectList &moGetDependents() { return m_dependents; }
    // The dependents of one type, in list order; adding keeps each once;
    // removing moves those of the type to the graph's deleted objects.
    std::vector<WorkflowObject *> moGetDependentsOfType(int type) const;
    void mvAddDependent(WorkflowObject *object);
    void mvRemoveDependentsOfType(int type);
    // Takes the object out of the dependents only (it stays where the graph
    // lists it).
    void mvForgetDependent(WorkflowObject *object);

protected:
    RefPtr<UndoStep> m_pendingMove;
    WorkflowObjectList m_dependents;
};

class WorkflowObjectTransition;

// The box base of states and workflow links: it keeps the transitions that
// start or end at the box and moves their ends with it.
class WorkflowObjectStateBase : public WorkflowObjectBox
{
public:
    explicit WorkflowObjectStateBase(WorkflowGraph *graph);

    // The id of the state the box stands for (a link: its target state).
    virtual int miGetStateId() const = 0;
    virtual int miGetRevisionNumberId() = 0;
    // Only a workflow link answers true with its target.
    virtual bool mbGetTarget(QString &workflowName, QString &stateName, QString &identifier) const;

    void mvSetBounds(int x, int y, int width, int height) override;
    void mvDragTo(QPoint start, QPoint point, int hitCode, WorkflowView *view) override;

    const std::list<WorkflowObjectTransition *> &moGetTransitions() const { return m_transitions; }
    void mvAddTransition(WorkflowObjectTransition *transition);
    // The three nodes of a default route that this box contributes, from
    // its side facing the transition's label box to halfway there.
    void mvCreateTransitionNodes(WorkflowObjectTransition *transition, std::list<RefPtr<WorkflowObjectNode>> &out);
    void mvRemoveTransition(int transitionId);
    // Forgets this very transition (one being unlinked, whatever its id).
    void mvForgetTransition(const WorkflowObjectTransition *transition);
    void mvClearTransitions() { m_transitions.clear(); }

protected:
    std::list<WorkflowObjectTransition *> m_transitions; // not counted
    WorkflowView *m_dragView = nullptr; // set while a drag moves the box
    bool m_removing = false;
};

// The object type table: 18 entries for the types 2 to 19.
namespace wf {
inline constexpr int kTypeTableSize = 18;
bool giIsCreatableType(int index);
int giGetTypeId(int index);
QString goGetObjectTypeName(int index);
// A new object of the type for the graph (one reference held by the result);
// null for a type without a class.
RefPtr<WorkflowObject> moCreateObject(WorkflowGraph *graph, int typeId);

// The process-wide counters of temporary ids, one per class that draws them.
enum class IdCounter {
    State,
    Transition,
    TransCond,
    NotifCond,
    TrRoleInfo,
    Link,
    MappedApprover,
    Node,
    Notification,
    RevInc,
    Role,
    RoleMember,
    TransAct,
    Count
};
// The next temporary id of a counter: -1, -2, ...
int miNextTemporaryId(IdCounter counter);
// Tests: every counter starts again at -1.
void mvResetTemporaryIds();
} // namespace wf
