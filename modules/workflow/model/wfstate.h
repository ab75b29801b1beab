#pragma once
// A state of a workflow: the box that stands for one workflow state of the
// vault, with its name, icon, comment and archived flag.

#include "modules/workflow/model/wfobject.h"

#include <cstdint>
#include <optional>
#include <vector>

class RightsObject;
class WorkflowObjectRevNumber;
class WorkflowObjectStatusRight;
namespace Wfg {
class WfState;
}
struct UserGroupEntry;

class WorkflowObjectState : public WorkflowObjectStateBase
{
public:
    static constexpr int kMaxNameLength = 50;

    explicit WorkflowObjectState(WorkflowGraph *graph);
    ~WorkflowObjectState() override;

    int meGetType() const override { return WfType_State; }
    void mvUnlink() override;
    void mvLinkIndexed(const WfLinkIndex &index) override;
    bool mbPlaceNew(WorkflowView *view, QPoint point) override;
    void mvRemoveViaView(WorkflowView *view, bool recordUndo, bool redraw) override;
    bool mbBeginDrag(QPoint &start, QPoint point, int hitCode, WorkflowView *view) override;
    void mvEndDrag(WorkflowView *view) override;
    HRESULT mhValidate(QString &message) const override;
    int miGetStateId() const override { return m_id; }
    int miGetRevisionNumberId() override { return m_revNumberId; }
    void mvGrantAllRights(int agentId, bool set) override;
    // The name area (64) opens the properties; an archived state cannot be
    // hit while archiving is available.
    int miHitCode(QPoint point) override;
    // A drag from the name area out of the box offers the state to the
    // archived-states pane.
    bool mbDragOut(WorkflowView *view) override;
    void mvSerialize(WfArchive &ar) override;
    void mvWriteRecords(std::list<SpWfObject *> &records, VaultInfo *vault) const override;
    bool mbReadRecord(const SpWfObject &record) override;
    // The drawing on the view's canvas (a box with icon, name and overlays).
    void mvCreateDrawing(WorkflowView *view) override;
    RefPtr<Wfg::WfObject> moGetDrawing() const override;
    void mvRemoveDrawing(WorkflowView *view) override;

    // Rights of users and groups on the state.
    // The first right of that user (isUser) or group gets the bits set or
    // cleared; setting bits of one without a right creates the right.
    void mvSetRight(bool isUser, int id, std::uint64_t bits, bool set);
    // The first matching right keeps its object with no bits.
    void mvClearRight(bool isUser, int id);
    void mvAddStatusRight(WorkflowObjectStatusRight *right);
    // The rows of the permissions page, and their bits given back to the
    // rights the state has (rows without a right create none).
    void mvFillRightsList(std::vector<RefPtr<RightsObject>> &out,
                          const std::vector<UserGroupEntry> &usersAndGroups) const;
    void mvApplyRightsList(const std::vector<RefPtr<RightsObject>> &list);
    std::list<WorkflowObjectStatusRight *> moGetRights() const;

    bool mbIsInitialState() const;
    void mvMakeInitialState();
    // The comment, read from the vault on first use for a saved state.
    QString moGetStatusDescription();
    void mvSetComment(const QString &text) { m_comment = text; }

    bool mbIsArchived() const { return (m_flags & 1) != 0; }
    void mvSetArchived(bool archived);
    int miGetFlags() const { return m_flags; }
    const QString &moGetIconName() const { return m_iconName; }
    void mvSetIconName(const QString &name) { m_iconName = name; }
    void mvSetRevisionNumberId(int id) { m_revNumberId = id; }
    int miGetRevVariableId() const { return m_revVariableId; }
    void mvSetRevVariableId(int id)
    {
        m_revVariableId = id;
        m_pendingRevVariableName.clear();
    }
    bool mbIgnoresPreviousRights() const { return m_ignorePrevious; }
    bool mbHasComment() const { return m_comment.has_value(); }

    // The revision numbers the state offers for Set Revision: every revision
    // number of the graph when the state was placed or loaded, in the
    // graph's order.
    const std::vector<RefPtr<WorkflowObjectRevNumber>> &moGetRevNumbers() const { return m_revNumbers; }

    // The popup menu's "Archive" item: offered while state archiving is
    // available, and then only enabled for a state without transitions.
    bool mbOffersArchive() const;
    bool mbCanArchive() const;
    // Takes the state off the canvas into the archived-states pane, or puts
    // it back with its top-left corner at a point; false without a view or
    // without a pane.
    bool mbArchive(WorkflowView *view);
    bool mbUnarchive(WorkflowView *view, QPoint topLeft);
    // The drawing takes the state's name, icon and overlay flags again.
    void mvRefreshDrawing();
    void mvSetIgnoresPreviousRights(bool on) { m_ignorePrevious = on; }

    // The bits mvGrantAllRights sets, one call each.
    static const std::uint64_t kAllRightBits[18];

    // Offers a revision number on the state (once each).
    void mvAddRevNumber(WorkflowObjectRevNumber *number);

private:
    RefPtr<Wfg::WfState> m_drawing;
    std::vector<RefPtr<WorkflowObjectRevNumber>> m_revNumbers;
    QString m_iconName;
    std::optional<QString> m_comment;
    int m_revNumberId = 0;
    int m_revVariableId = 0;
    int m_flags = 0;
    bool m_ignorePrevious = false;
    // Names read from an archive, resolved to ids in the vault on save.
    QString m_pendingRevNumberName;
    QString m_pendingRevVariableName;
};

// The step a state records at the start of a drag: it only reports whether
// the state's rectangle changed since.
class UndoWndMoveState;
