#pragma once
// The workflow properties dialog: the name, description and conditions of
// a workflow. It proposes a free name for a new workflow and checks the
// name against the vault's other workflows; OK writes the conditions into
// the graph, and the caller saves the workflow afterwards.

#include <QDialog>
#include <QString>

class QLineEdit;
class WfConditionsPage;
class WorkflowGraph;

class WorkflowPropDlg : public QDialog
{
public:
    static constexpr int kMaxNameLength = 255;

    // A graph without a name gets a proposed one: reading the vault's
    // workflows may raise a ComError.
    WorkflowPropDlg(WorkflowGraph *graph, QWidget *parent);

    const QString &moGetName() const { return m_name; }
    const QString &moGetDescription() const { return m_description; }

    // "New Workflow", or "New Workflow (n)" with the first n from 2 on that
    // no workflow of the vault bears (case does not matter).
    void mvInitNewWorkflowName();
    // Empty, too long, or the name of another workflow: false after the
    // message. Reading the vault's workflows may raise a ComError.
    bool mbValidateName(const QString &name);

    void accept() override;
    // The builder of the workflow's own conditions.
    WfConditionsPage *mpoConditions() const { return m_conditions; }

private:
    WorkflowGraph *m_graph;
    QString m_name;
    QString m_description;
    QLineEdit *m_nameEdit = nullptr;
    QLineEdit *m_descriptionEdit = nullptr;
    WfConditionsPage *m_conditions = nullptr;
};
