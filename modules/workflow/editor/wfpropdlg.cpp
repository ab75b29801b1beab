/*
 * Lets the user edit a workflow's name, description and own conditions in one modal form. The
 * constructor copies the graph's values into widgets, proposing a free name when the graph has
 * none. On OK, accept() checks the name against a fresh read of the vault's workflows, then keeps
 * name and description in the dialog's members and writes the conditions to the graph. The name
 * and description are not written to the graph here, so whoever opened the dialog has to take them
 * from it.
 */
#include "modules/workflow/editor/wfpropdlg.h"

#include "modules/workflow/editor/condpage.h"

#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/model/wfcondition.h"
#include "modules/workflow/model/wfgraph.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/textlength.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>
#include <vector>

namespace {

// The section for this dialog's own texts; the number passed with it is also the control id given
// to the widget that shows the text.
const QString kPropSection = QStringLiteral("WorkflowPropDlg");

// The vault's workflows (id, name); a failed read raises its HRESULT.
std::vector<std::pair<long, QString>> vaultWorkflows(WorkflowGraph *graph)
{
    std::vector<std::pair<long, QString>> out;
    SpWorkflow *area = wfed::workflowArea(graph ? graph->mpoGetVault() : nullptr);
    // Without a workflow area the result is empty, which callers read as no name being taken: the
    // proposal is then the plain base name and the duplicate check passes.
    if (!area)
        return out;
    AutoLst<SpWorkflowInfo> list;
    hs::com::throwIfFailed(area->mhGetWorkflows(list));
    // GetNext returns the entry at p and moves p on, so the loop ends once p becomes null.
    for (LstPos p = list.GetHeadPosition(); p;) {
        const SpWorkflowInfo *w = list.GetNext(p);
        out.emplace_back(w->mlID, QString(w->moName));
    }
    return out;
}

} // namespace

WorkflowPropDlg::WorkflowPropDlg(WorkflowGraph *graph, QWidget *parent)
    : QDialog(parent)
    , m_graph(graph)
    , m_name(graph->moGetName())
    , m_description(graph->moGetDescription())
{
    setObjectName(QStringLiteral("WorkflowPropDlg"));
    setWindowTitle(wfed::text(1, QStringLiteral("Workflow")));
    setWindowIcon(wfed::namedIcon(QStringLiteral("PNG_WORKFLOW")));
    setSizeGripEnabled(true);
    // Must run before the name field is built, because the field takes its initial text from
    // m_name.
    if (m_name.isEmpty())
        mvInitNewWorkflowName();
    auto *layout = new QVBoxLayout(this);
    auto *nameLabel = new QLabel(wfed::sectionText(kPropSection, 1015, QStringLiteral("Na&me:")), this);
    setControlId(nameLabel, 1015);
    layout->addWidget(nameLabel);
    m_nameEdit = new QLineEdit(m_name, this);
    setControlId(m_nameEdit, 1000);
    nameLabel->setBuddy(m_nameEdit);
    layout->addWidget(m_nameEdit);
    auto *descriptionLabel = new QLabel(wfed::sectionText(kPropSection, 1022, QStringLiteral("D&escription:")), this);
    setControlId(descriptionLabel, 1022);
    layout->addWidget(descriptionLabel);
    m_descriptionEdit = new QLineEdit(m_description, this);
    setControlId(m_descriptionEdit, 1012);
    descriptionLabel->setBuddy(m_descriptionEdit);
    layout->addWidget(m_descriptionEdit);
    // The conditions that belong to the workflow itself, in the condition
    // tree of the transition dialog.
    m_conditions = new WfConditionsPage(graph);
    m_conditions->mbCreatePage(this, QRect(0, 0, 480, 200));
    setControlId(m_conditions, 1014);
    if (auto *label = findControlAs<QLabel>(m_conditions, WfConditionsPage::idcText))
        label->setText(wfed::sectionText(kPropSection, 1014, QStringLiteral("Conditions of the workflow:")));
    m_conditions->setMinimumHeight(200);
    layout->addWidget(m_conditions, 1);
    std::vector<TransCond> conditions;
    // The cast is unchecked: it relies on the graph's list of workflow conditions holding nothing
    // but WorkflowObjectTransCond objects.
    for (const RefPtr<WorkflowObject> &o : graph->moGetWorkflowConditions())
        conditions.push_back(static_cast<WorkflowObjectTransCond *>(o.get())->moToTransCond());
    m_conditions->mvLoadConditions(conditions);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok =
        buttons->addButton(wfed::sectionText(kPropSection, 1, QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    setControlId(ok, 1);
    QPushButton *cancel =
        buttons->addButton(wfed::sectionText(kPropSection, 2, QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    setControlId(cancel, 2);
    QPushButton *help =
        buttons->addButton(wfed::sectionText(kPropSection, 57671, QStringLiteral("Help")), QDialogButtonBox::HelpRole);
    setControlId(help, 57671);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("WorkflowPropDlg"), QStringLiteral("Workflow")); });
    connect(buttons, &QDialogButtonBox::accepted, this, &WorkflowPropDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &WorkflowPropDlg::reject);
    layout->addWidget(buttons);
    // Comes after the last widget is added, so that the size hint counts the whole layout.
    resize(520, sizeHint().height());
    // With the whole name selected and focused, typing at once replaces it, which suits a proposed
    // name.
    m_nameEdit->selectAll();
    m_nameEdit->setFocus();
}

// Tries the base name, then numbered ones from 2 upwards, ignoring case. With "New Workflow" and
// "new workflow (2)" in the vault, the result is "New Workflow (3)". The list is read once, so the
// name is only a proposal and mbValidateName() checks it again on OK. A failed read leaves this
// method as an exception.
void WorkflowPropDlg::mvInitNewWorkflowName()
{
    const QString base = wfed::text(70, QStringLiteral("New Workflow"));
    const auto workflows = vaultWorkflows(m_graph);
    QString candidate = base;
    for (unsigned n = 2;; ++n) {
        bool taken = false;
        for (const auto &w : workflows)
            taken = taken || w.second.compare(candidate, Qt::CaseInsensitive) == 0;
        if (!taken)
            break;
        // Any replacement for this text has to keep its %u; without it the candidate would stay
        // the same in each round, and a taken one would never let the loop end.
        candidate =
            wfed::text(71, QStringLiteral("New Workflow (%u)")).replace(QStringLiteral("%u"), QString::number(n));
    }
    m_name = candidate;
}

// Shows the reason itself and returns false on the first rule broken: empty, too long, or used by
// another workflow. The cheap checks come first, so the vault is read only for a name that passes
// them. A failed read is thrown, not reported as false.
bool WorkflowPropDlg::mbValidateName(const QString &name)
{
    const QString caption = wfed::text(1, QStringLiteral("Workflow"));
    auto refuse = [&](const QString &message) {
        alertpane::prompter().messageBox(message, MB_OK | MB_ICONINFORMATION, caption, this);
        return false;
    };
    if (name.isEmpty())
        return refuse(wfed::text(67, QStringLiteral("You must enter a name.")));
    // A name of exactly kMaxNameLength characters still passes.
    if (hs::characterCount(name) > kMaxNameLength)
        return refuse(wfed::text(68, QStringLiteral("The name must not be longer than %d characters."))
                          .replace(QStringLiteral("%d"), QString::number(kMaxNameLength)));
    for (const auto &w : vaultWorkflows(m_graph)) {
        // The workflow's own entry is skipped by id, so keeping its name, or changing only its
        // case, is no duplicate.
        if (w.first == m_graph->miGetWorkflowId())
            continue;
        if (w.second.compare(name, Qt::CaseInsensitive) == 0)
            return refuse(wfed::format(wfed::text(69,
                                                  QStringLiteral("There is already a workflow named '%s' in the "
                                                                 "database.\n\nPlease enter a different name.")),
                                       name));
    }
    return true;
}

// Returning before QDialog::accept() keeps the dialog open with the user's input, both after a
// refused name and after a failed vault read. Nothing is stored until the name has passed.
void WorkflowPropDlg::accept()
{
    const QString name = m_nameEdit->text();
    try {
        if (!mbValidateName(name))
            return;
    } catch (const ComError &e) {
        wfed::messageBox(
            wfed::format(wfed::text(38, QStringLiteral("Error accessing database.\n\n%s")), wfed::errorText(e.error())),
            MB_ICONERROR, this);
        return;
    }
    m_name = name;
    m_description = m_descriptionEdit->text();
    // The page fills a fresh list, which is then handed to the graph as its workflow conditions;
    // Cancel does not come through here.
    std::vector<TransCond> conditions;
    m_conditions->mvSaveConditions(conditions);
    m_graph->mvSetWorkflowConditions(conditions);
    QDialog::accept();
}
