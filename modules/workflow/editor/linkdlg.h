#pragma once
// The workflow link dialog: the target workflow and state of a workflow
// link, picked from the other workflows of the vault and their states. It
// is modeless and writes into the link only on OK; Cancel of a link that was
// never confirmed removes it again with an undo step.

#include "platform/refobj.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class WorkflowEditor;
class WorkflowObjectLink;

class LinkPropDlg : public QDialog
{
public:
    static LinkPropDlg *mvShow(WorkflowObjectLink *link, WorkflowEditor *view);
    static LinkPropDlg *mpoOpenDialog(const WorkflowObjectLink *link);
    ~LinkPropDlg() override;

    QComboBox *mpoWorkflows() const { return m_workflows; }
    QComboBox *mpoStates() const { return m_states; }
    // The states of the selected workflow, `selectId` selected; where it is
    // missing, the first state or (`firstIfMissing` false) none.
    void mvFillStates(int selectId, bool firstIfMissing = true);

    void accept() override;
    void reject() override;

private:
    LinkPropDlg(WorkflowObjectLink *link, WorkflowEditor *view);

    RefPtr<WorkflowObjectLink> m_link;
    QPointer<WorkflowEditor> m_view;
    QComboBox *m_workflows = nullptr;
    QComboBox *m_states = nullptr;
};
