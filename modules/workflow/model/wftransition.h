#pragma once
// A transition: the arrow from the state it leaves to the state or workflow
// link it enters, with a label box that shows its name. It owns the objects
// that hang on it (conditions, actions, rights, notifications, arrow nodes,
// revision increments, role links).

#include "modules/workflow/model/wfobject.h"

#include <optional>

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
    void mvLink(const WorkflowObjectList &objects) override;
    bool mbPlaceNew(WorkflowView *view, QPoint point) override;
    // Back on the canvas (an undone removal): the ends know it again.
    void mvAddViaView(WorkflowView *view, bool recordUndo, bool redraw) override;
    void mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw) override;
    HRESULT mhValidate(QString &message) const override;
    void mvGrantAllRights(int agentId, bool set) override;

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
    void mvSetEndPoint(const WorkflowObjectStateBase *box, QPoint point);
    // Centres the label box between the two ends.
    void mvCentreLabel();

    // A workflow link that is the destination changed its target state: the
    // transition becomes a new transition of the vault.
    void mvOnDestinationStateChanged();

    // The dependents removed with the transition, in removal order.
    WorkflowObjectList &moGetDependents() { return m_dependents; }
    bool mbIsNewlyPlaced() const { return m_newlyPlaced; }

private:
    RefPtr<WorkflowObjectStateBase> m_source;
    RefPtr<WorkflowObjectStateBase> m_destination;
    WorkflowObjectList m_dependents;
    int m_kind = 0;
    int m_hideWhenSibling = 1;
    int m_authentication = 0;
    int m_latestVersionOverwrite = 0;
    std::optional<QString> m_description;
    int m_sourceStateId = 1;
    int m_destinationStateId = 1;
    std::optional<QPoint> m_sourceEnd;
    std::optional<QPoint> m_destinationEnd;
    bool m_newlyPlaced = false;
    std::list<std::pair<int, bool>> m_grantedRights;
};
