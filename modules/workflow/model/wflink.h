#pragma once
// A workflow link: a box that stands for a state of another workflow of the
// same vault, so that transitions of this workflow may lead into that one.

#include "modules/workflow/model/wfobject.h"

#include "platform/guid.h"

namespace Wfg {
class WfWorkflowLink;
class WfView;
} // namespace Wfg

class WorkflowObjectLink : public WorkflowObjectStateBase
{
public:
    static constexpr int kDefaultWidth = 210;
    static constexpr int kDefaultHeight = 85;

    explicit WorkflowObjectLink(WorkflowGraph *graph);
    ~WorkflowObjectLink() override;

    int meGetType() const override { return WfType_Link; }
    // Placed at a point; from the toolbar the user picks it.
    bool mbPlaceNew(WorkflowView *view, QPoint point) override;
    void mvUnlink() override { m_transitions.clear(); }
    void mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw) override;
    int miHitCode(QPoint point) override;
    void mvCreateDrawing(WorkflowView *view) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    void mvSerialize(WfArchive &ar) override;
    bool mbKeepAfterLoad(bool withDependencies, VaultInfo *vault) override;
    bool mbReadRecord(const SpWfObject &record) override;
    RefPtr<Wfg::WfObject> moGetDrawing() const override;
    void mvRemoveDrawing(WorkflowView *view) override;
    void mvMarkUnresolved(WorkflowGraph *graph) override;
    void mvOnViewOpening(WorkflowGraph *graph) override;
    void mvSetBounds(int x, int y, int width, int height) override;
    int miGetStateId() const override { return m_targetStateId; }
    int miGetRevisionNumberId() override;
    bool mbGetTarget(QString &workflowName, QString &stateName, QString &identifier) const override;

    // Sets the target state; another id forgets the cached revision number
    // and lets every attached transition follow.
    void mvSetStateID(int id);
    void mvSetStateName(const QString &name);
    void mvSetWorkflowName(const QString &name);
    // Takes the names the graph's vault gives the target workflow and state
    // ids now (the look-up cache's lists, which hold no archived workflow
    // or state); a name it has none for stays as stored.
    void mvTakePresentNames();
    void mvSetTargetWorkflowId(int id) { m_targetWorkflowId = id; }
    int miGetTargetWorkflowId() const { return m_targetWorkflowId; }
    const QString &moGetWorkflowName() const { return m_workflowName; }
    const QString &moGetStateName() const { return m_stateName; }
    void mvSetTargetIdentifier(const Guid &id) { m_targetIdentifier = id; }
    const Guid &moGetTargetIdentifier() const { return m_targetIdentifier; }
    int miCachedRevisionNumberId() const { return m_revNumberId; }

private:
    int m_targetWorkflowId = 0;
    int m_targetStateId = 0;
    int m_revNumberId = -1;
    QString m_workflowName;
    QString m_stateName;
    Guid m_targetIdentifier;
    RefPtr<Wfg::WfWorkflowLink> m_drawing;
    WorkflowView *m_view = nullptr;
    QPoint m_lastPoint;
    bool m_skipped = false; // an export record of a version without target identifier
};
