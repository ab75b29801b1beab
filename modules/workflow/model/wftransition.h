#pragma once
// A transition: the arrow from the state it leaves to the state or workflow
// link it enters, with a label box that shows its name. It owns the objects
// that hang on it (conditions, actions, rights, notifications, arrow nodes,
// revision increments, role links).

#include "modules/workflow/model/wfobject.h"

#include "outside/querion/transcond.h"

#include "platform/guid.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class RightsObject;
struct WfSqlPart;
class WorkflowObjectNode;
struct UserGroupEntry;
class WorkflowObjectTransRight;
class WorkflowObjectTrRoleInfo;
namespace Wfg {
class WfTransition;
}

class WorkflowObjectTransition : public WorkflowObjectBox
{
public:
    static constexpr int kMaxNameLength = 50;

    // kind: 0 Normal, 1 Automatic, 2 Parallel.
    WorkflowObjectTransition(WorkflowGraph *graph, WorkflowObjectStateBase *source = nullptr,
                             WorkflowObjectStateBase *destination = nullptr);
    ~WorkflowObjectTransition() override;

    int meGetType() const override { return WfType_Transition; }
    void mvUnlink() override;
    void mvLinkIndexed(const WfLinkIndex &index) override;
    bool mbPlaceNew(WorkflowView *view, QPoint point) override;
    // A pasted transition that came without an end asks for it: the source
    // among the states, the destination among the states and workflow
    // links. False when a pick was cancelled.
    bool mbPickMissingEnds(WorkflowView *view);
    // In a workflow of an export file, a transition that only names its
    // target in another workflow is disabled with its arrow nodes.
    void mvOnViewOpening(WorkflowGraph *graph) override;
    // Back on the canvas (an undone removal): the ends know it again.
    void mvAddViaView(WorkflowView *view, bool recordUndo, bool redraw) override;
    void mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw) override;
    HRESULT mhValidate(QString &message) const override;
    // Bit 1 is the only right granted this way.
    void mvGrantAllRights(int agentId, bool set) override;
    void mvSerialize(WfArchive &ar) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;
    // The drawing on the view's canvas (line, arrow head and label).
    void mvCreateDrawing(WorkflowView *view) override;
    RefPtr<Wfg::WfObject> moGetDrawing() const override;
    void mvRemoveDrawing(WorkflowView *view) override;
    int miHitCode(QPoint point) override;
    hs::Rect mpoGetDrawRect(bool withNodes = false) const override;
    void mvSetBounds(int x, int y, int width, int height) override;
    bool mbBeginDrag(QPoint &start, QPoint point, int hitCode, WorkflowView *view) override;
    void mvDragTo(QPoint start, QPoint point, int hitCode, WorkflowView *view) override;
    void mvEndDrag(WorkflowView *view) override;

    // Rights and role links.
    void mvSetRight(bool isUser, int id, std::uint32_t bits, bool set);
    void mvClearRight(bool isUser, int id);
    void mvAddRight(WorkflowObjectTransRight *right);
    void mvFillRightsList(std::vector<RefPtr<RightsObject>> &out,
                          const std::vector<UserGroupEntry> &usersAndGroups) const;
    void mvApplyRightsList(const std::vector<RefPtr<RightsObject>> &list);
    std::list<WorkflowObjectTransRight *> moGetRights() const;
    void mvAddRoleInfo(WorkflowObjectTrRoleInfo *link);
    // Takes every role link out of the list (they stay in the graph).
    void mvClearRoleInfo();
    std::list<WorkflowObjectTrRoleInfo *> moGetRoleInfos() const;
    // The objects the transition takes along when it leaves the graph:
    // dependents, then the arrow nodes.
    void mvCollectDependents(WorkflowObjectList &list) const;

    // The target in another workflow when the destination is a workflow
    // link: (workflow name, source state name, target state name, GUID).
    bool mbGetExternalTarget(QString &workflowName, QString &sourceStateName, QString &stateName, Guid &guid) const;
    bool mbHasCompleteExternalTarget() const;
    // An export file takes a transition with a destination, or one whose
    // external target is complete.
    // Whether an export file can carry the transition so that an import
    // finds both its ends again.
    bool mbCanBeExported() const;
    // The target a transition into a link or another workflow is written
    // with; true when it is complete.
    bool mbExportTarget(QString &workflowName, QString &sourceStateName, QString &stateName, Guid &guid) const;
    int miGetMiddleNumber() const { return m_middleNumber; }
    void mvSetMiddleNumber(int n) { m_middleNumber = n; }

    // The query its conditions make (empty for a transition the vault does
    // not know yet or one without conditions), and the same as one text.
    // `vault`, where given, is the vault whose ids the body names (a save's
    // target); else the graph's.
    WfSqlPart moGetConditionBody(VaultInfo *vault = nullptr) const;
    QString moGetConditionText() const;
    // The condition text an export block carried for the transition; none
    // for a transition not read from one.
    const std::optional<QString> &moGetReadConditionText() const { return m_readConditionText; }

    // The route (arrow nodes).
    const std::list<RefPtr<WorkflowObjectNode>> &moGetNodes() const { return m_nodes; }
    // Replaces the route by the default route between the two boxes.
    void mvRebuildNodes(WorkflowView *view);
    // Renumbers the chain outwards from the middle node.
    void mvRenumberNodes();
    void mvAddNode(WorkflowObjectNode *node);
    // The middle node is never removed (it comes back unchanged); null for
    // a node not in the list.
    WorkflowObjectNode *mpoRemoveNode(WorkflowObjectNode *node);
    WorkflowObjectNode *mpoGetLastNode();
    WorkflowObjectNode *mpoGetEndNode(const WorkflowObjectStateBase *box);
    WorkflowObjectNode *mpoGetNodeBeforeLast();
    WorkflowObjectNode *mpoGetMiddleNode();
    void mvDropNodeCaches();
    void mvInvalidateNodes();
    // When the view's selection holds the transition and both its boxes,
    // its nodes join the selection, so the line moves with the boxes.
    void mvSelectNodes(WorkflowView *view);
    // The points of the line from the source to the destination.
    std::vector<QPoint> moGetDrawPoints() const;
    void mvUpdateDrawPoints();
    WorkflowView *mpoGetView() const { return m_view; }

    // Label placement. The label's rectangle and what lies under it come
    // from the view's drawing side; tests and the editor supply them.
    struct LabelSeam
    {
        // The label's rectangle in document units (text and icons).
        std::function<hs::Rect()> labelRect;
        // The rectangle of the first drawing touching r that belongs to
        // neither this transition nor an arrow node; empty when none.
        std::function<hs::Rect(const hs::Rect &r)> obstacle;
        // The page limits less 5 units, and the top-left of the client
        // area, in document units.
        QSize pageLimits = QSize(2000, 2000);
        QPoint clientTopLeft;
    };
    void mvSetLabelSeam(const LabelSeam &seam) { m_labelSeam = seam; }
    hs::Rect moGetLabelRect() const;
    hs::Rect moGetLabelObstacle(const hs::Rect &r) const;
    hs::Rect moFindFreeLabelPlace(const hs::Rect &search, const hs::Rect &excluded) const;
    // Moves the label of a new transition off whatever it covers.
    void mvPlaceLabel(WorkflowView *view);

    WorkflowObjectStateBase *mpoGetSource() const { return m_source.get(); }
    WorkflowObjectStateBase *mpoGetDestination() const { return m_destination.get(); }
    int miGetSourceStateId() const { return m_sourceStateId; }
    int miGetDestinationStateId() const { return m_destinationStateId; }
    void mvSetStateIds(int source, int destination)
    {
        m_sourceStateId = source;
        m_destinationStateId = destination;
    }
    int miGetKind() const { return m_kind; }
    void mvSetKind(int kind) { m_kind = kind; }

    // The description, read from the vault on first use for a saved
    // transition; a read failure raises a ComError.
    QString moGetTransitionDescription();
    void mvSetDescription(const QString &text) { m_description = text; }

    // The end of the line at a box: (x, y) of the end point, or nothing.
    // Without arrow nodes the ends sit in the middle of the facing edges.
    std::optional<QPoint> moGetEndPoint(const WorkflowObjectStateBase *box) const;
    // Moves the end node at the box (through the node setters, with undo
    // steps when a view is given).
    void mvSetEndPoint(const WorkflowObjectStateBase *box, QPoint point, WorkflowView *view = nullptr);
    // Centres the label box between the centres of the two boxes.
    void mvCentreLabel();

    // A workflow link that is the destination changed its target state: the
    // transition becomes a new transition of the vault.
    void mvOnDestinationStateChanged();

    bool mbIsNewlyPlaced() const { return m_newlyPlaced; }
    bool mbHasDescription() const { return m_description.has_value(); }
    bool mbGetAuthentication() const { return m_authentication != 0; }
    bool mbGetHideWhenSibling() const { return m_hideWhenSibling != 0; }
    void mvSetHideWhenSibling(bool on) { m_hideWhenSibling = on ? 1 : 0; }
    bool mbGetLatestVersionOverwrite() const { return m_latestVersionOverwrite != 0; }
    void mvSetAuthentication(bool on) { m_authentication = on ? 1 : 0; }
    void mvSetLatestVersionOverwrite(bool on) { m_latestVersionOverwrite = on ? 1 : 0; }
    void mvClearNewlyPlaced() { m_newlyPlaced = false; }
    // The link (by id) that an export block's target texts of the
    // transition named, when it was attached by them.
    void mvSetNamedLink(int linkId) { m_namedLinkId = linkId; }
    void mvSetExternalTarget(const QString &workflowName, const QString &sourceStateName, const QString &stateName,
                             const Guid &guid);

    // The label's centre as the drawing shows it.
    QPoint moGetLabelCentre() const { return m_labelCentre; }
    void mvSetLabelCentre(QPoint p) { m_labelCentre = p; }

    class UndoWndMove;

private:
    // The values of the transition's conditions in their order, owner and
    // key aside: what its condition text is built from.
    std::vector<TransCond> moConditionValues() const;
    // The text written into an archive: the text read with the transition
    // while its conditions are those it was read with (an export file's
    // workflow is edited without a vault, where the text cannot be built
    // again), else the text its conditions build.
    QString moArchiveConditionText() const;

    RefPtr<Wfg::WfTransition> m_drawing;
    RefPtr<WorkflowObjectStateBase> m_source;
    RefPtr<WorkflowObjectStateBase> m_destination;
    int m_kind = 0;
    int m_hideWhenSibling = 1;
    int m_authentication = 0;
    int m_latestVersionOverwrite = 0;
    std::optional<QString> m_description;
    int m_sourceStateId = 1;
    int m_destinationStateId = 1;
    bool m_newlyPlaced = false;
    bool m_labelMoved = false;
    int m_middleNumber = 0;
    QString m_extWorkflowName;
    QString m_extSourceStateName;
    QString m_extStateName;
    Guid m_extGuid;
    // The link of an export block whose state the transition's target texts
    // named (its id as read), or the link it led into before it was linked
    // anew: among links of one target state id, the one the transition
    // leads into. 0 for none.
    int m_namedLinkId = 0;
    // The condition text an export block carried, and the values of the
    // conditions it was read with (taken once they are attached).
    std::optional<QString> m_readConditionText;
    std::optional<std::vector<TransCond>> m_readConditions;
    std::list<RefPtr<WorkflowObjectNode>> m_nodes;
    // Cached nodes: nearest the source, nearest the destination, before
    // the last, the middle one.
    WorkflowObjectNode *m_firstNode = nullptr;
    WorkflowObjectNode *m_lastNode = nullptr;
    WorkflowObjectNode *m_beforeLast = nullptr;
    WorkflowObjectNode *m_middleNode = nullptr;
    WorkflowView *m_view = nullptr;
    LabelSeam m_labelSeam;
    QPoint m_labelCentre;
};
