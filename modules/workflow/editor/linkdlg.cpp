/*
 * Runs a modeless dialog that picks the target workflow and state of a link, with at most one
 * dialog registered per link. Opening goes through mvShow, which raises an existing dialog or
 * creates and registers a new one; the destructor takes it off the register. The constructor fills
 * the workflow box and then the state box, and later workflow changes refill the states. An empty
 * workflow name in the link marks it as not yet confirmed, and this decides the starting selection
 * as well as what Cancel does.
 */
#include "modules/workflow/editor/linkdlg.h"

#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wflink.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"

#include "platform/com.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Open dialogs by link. The link pointer serves as a key and is not followed; the guarded dialog
// pointer turns null by itself when the dialog is gone.
QHash<const WorkflowObjectLink *, QPointer<LinkPropDlg>> g_openLinks;

const QString kLinkSection = QStringLiteral("WfLinkDlg");

void showAccessFailure(const ComError &e, QWidget *owner)
{
    alertpane::prompter().messageBox(wfed::text(114, QStringLiteral("Database access failure!"))
                                         + QStringLiteral("\n\n") + wfed::errorText(e.error()),
                                     MB_OK | MB_ICONERROR, wfed::text(1, QStringLiteral("Workflow")), owner);
}

} // namespace

// An unregistered link yields a null guarded pointer, so the result is then null.
LinkPropDlg *LinkPropDlg::mpoOpenDialog(const WorkflowObjectLink *link) { return g_openLinks.value(link).data(); }

// Two dialogs on one link could overwrite each other's choice, so a second request brings the
// first dialog to the front and ignores the view passed in. A null link gives no dialog.
LinkPropDlg *LinkPropDlg::mvShow(WorkflowObjectLink *link, WorkflowEditor *view)
{
    if (!link)
        return nullptr;
    if (LinkPropDlg *open = mpoOpenDialog(link)) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto *dialog = new LinkPropDlg(link, view);
    g_openLinks.insert(link, dialog);
    dialog->show();
    return dialog;
}

LinkPropDlg::LinkPropDlg(WorkflowObjectLink *link, WorkflowEditor *view) : QDialog(view), m_link(link), m_view(view)
{
    // The dialog deletes itself once closed, so it must be created with new and callers should not
    // keep a plain pointer to it.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("WfLinkDlg"));
    setWindowTitle(wfed::sectionText(kLinkSection, 0, QStringLiteral("Workflow Link Properties")));
    setWindowIcon(wfed::namedIcon(QStringLiteral("PNG_WORKFLOW")));
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    auto *workflowLabel = new QLabel(wfed::sectionText(kLinkSection, 1098, QStringLiteral("Workflow")), this);
    setControlId(workflowLabel, 1098);
    grid->addWidget(workflowLabel, 0, 0);
    m_workflows = new QComboBox(this);
    setControlId(m_workflows, 1096);
    grid->addWidget(m_workflows, 0, 1);
    auto *stateLabel = new QLabel(wfed::sectionText(kLinkSection, 1099, QStringLiteral("State")), this);
    setControlId(stateLabel, 1099);
    grid->addWidget(stateLabel, 1, 0);
    m_states = new QComboBox(this);
    setControlId(m_states, 1097);
    grid->addWidget(m_states, 1, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok =
        buttons->addButton(wfed::sectionText(kLinkSection, 1, QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    setControlId(ok, 1);
    QPushButton *cancel =
        buttons->addButton(wfed::sectionText(kLinkSection, 2, QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    setControlId(cancel, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &LinkPropDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &LinkPropDlg::reject);
    layout->addWidget(buttons);
    resize(480, sizeHint().height());
    // The starting size becomes the minimum, so the size grip can only enlarge the dialog.
    setMinimumSize(size());

    // The other workflows of the vault by name; the link points at the
    // selected workflow and state from the start. The names are read from
    // the vault as the dialog opens: another window may have renamed a
    // workflow or state since this editor read them, and a stale name would
    // offer one state under another's name.
    WorkflowGraph *graph = link->mpoGetGraph();
    // A failed read is reported and the dialog still opens, with whatever the boxes held by then.
    try {
        if (graph) {
            if (const auto *workflows = graph->mpoGetDatabase()->mpoGetWorkflows(graph->miGetWorkflowId(), true)) {
                for (const auto &w : *workflows)
                    m_workflows->addItem(w.first, w.second);
            }
        }
        // A new link starts on the first workflow and state. A confirmed link
        // whose workflow or state the vault no longer holds (left without a
        // target by an import) selects none: the user chooses, and until OK
        // the link keeps what it holds, so that a later import can still
        // find its state.
        const bool confirmed = !link->moGetWorkflowName().trimmed().isEmpty();
        // findData gives -1 for an id not in the list. A new link then moves to row 0, while a
        // confirmed one keeps -1 and shows an empty selection.
        int index = m_workflows->findData(link->miGetTargetWorkflowId());
        if (index < 0 && m_workflows->count() > 0 && !confirmed)
            index = 0;
        m_workflows->setCurrentIndex(index);
        // Only an unconfirmed link is written this early. A confirmed one must stay untouched,
        // because Cancel has no old values to restore.
        if (!confirmed)
            link->mvSetTargetWorkflowId(index >= 0 ? m_workflows->itemData(index).toInt() : 0);
        // Must follow the workflow selection, since the states are read for the workflow current
        // in the box.
        mvFillStates(link->miGetStateId(), !confirmed);
        if (!confirmed)
            link->mvSetStateID(m_states->currentIndex() >= 0 ? m_states->currentData().toInt() : 0);
    } catch (const ComError &e) {
        showAccessFailure(e, this);
    }
    // Connected after the first fill, so that adding and selecting workflows above does not start
    // state queries of its own. The error is caught inside the handler because exceptions must not
    // pass through Qt's signal delivery. State id 0 asks for no particular state, so normally the
    // first one is selected.
    connect(m_workflows, &QComboBox::currentIndexChanged, this, [this](int) {
        try {
            mvFillStates(0);
        } catch (const ComError &e) {
            showAccessFailure(e, this);
        }
    });
}

// Entries are matched by dialog and not by link, so a newer dialog registered for the same link
// keeps its entry. Entries whose dialog is already gone are swept out too.
LinkPropDlg::~LinkPropDlg()
{
    for (auto it = g_openLinks.begin(); it != g_openLinks.end();) {
        if (it.value().isNull() || it.value() == this)
            it = g_openLinks.erase(it);
        else
            ++it;
    }
}

// The box is cleared first, so without a graph or a selected workflow it stays empty. A ComError
// from the database passes to the caller; both calls in the constructor catch it.
void LinkPropDlg::mvFillStates(int selectId, bool firstIfMissing)
{
    m_states->clear();
    WorkflowGraph *graph = m_link->mpoGetGraph();
    if (!graph || m_workflows->currentIndex() < 0)
        return;
    if (const auto *states = graph->mpoGetDatabase()->mpoGetWorkflowStates(m_workflows->currentData().toInt(), true)) {
        for (const auto &s : *states)
            m_states->addItem(s.first, s.second);
    }
    // With states 4 and 9 listed, id 9 selects row 1. Id 6 is missing and selects row 0, or no row
    // when firstIfMissing is false.
    int index = m_states->findData(selectId);
    if (index < 0 && m_states->count() > 0 && firstIfMissing)
        index = 0;
    m_states->setCurrentIndex(index);
}

void LinkPropDlg::accept()
{
    // A link leads to a state of another workflow: without both it would
    // be stored pointing at no state.
    QString missing;
    // An empty list and a list without a selection get different messages, since the user can only
    // remedy the second one in this dialog.
    if (m_workflows->currentIndex() < 0)
        missing = m_workflows->count() == 0
            ? wfed::text(0,
                         QStringLiteral("The link needs a workflow and a state, and the vault holds no other "
                                        "workflow to choose."))
            : wfed::text(0, QStringLiteral("The link needs a workflow and a state: choose a workflow."));
    else if (m_states->currentIndex() < 0)
        missing = m_states->count() == 0
            ? wfed::text(0,
                         QStringLiteral("The link needs a workflow and a state, and the workflow '%1' has no "
                                        "state to choose."))
                  .arg(m_workflows->currentText())
            : wfed::text(0,
                         QStringLiteral("The link needs a workflow and a state: choose a state of the workflow "
                                        "'%1'."))
                  .arg(m_workflows->currentText());
    // Refusing before the first write keeps the link as it was and the dialog open for another
    // choice.
    if (!missing.isEmpty()) {
        alertpane::prompter().messageBox(missing, MB_OK | MB_ICONWARNING, wfed::text(1, QStringLiteral("Workflow")),
                                         this);
        return;
    }
    // Both boxes have a selection from here on, so the ids and names are those of real rows.
    // Storing the workflow name is also what makes the link count as confirmed the next time.
    m_link->mvSetTargetWorkflowId(m_workflows->currentData().toInt());
    m_link->mvSetStateID(m_states->currentData().toInt());
    m_link->mvSetWorkflowName(m_workflows->currentText());
    m_link->mvSetStateName(m_states->currentText());
    if (WorkflowGraph *graph = m_link->mpoGetGraph())
        graph->mvSetModified(true);
    // The view may be null, in which case the link is still updated but nothing is redrawn.
    if (m_view) {
        m_view->mvSelectObject(m_link.get());
        m_view->mvInvalidateAll();
    }
    QDialog::accept();
}

// Escape and the window's close button end up here as well as Cancel. A confirmed link needs no
// undoing, as nothing was written to it.
void LinkPropDlg::reject()
{
    // A link that was never confirmed goes again, with an undo step.
    if (m_link->moGetWorkflowName().trimmed().isEmpty() && m_view && m_link->mpoGetGraph()
        && m_link->mpoGetGraph()->mbIsListed(m_link.get())) {
        // The link must still be listed in its graph, or there is nothing to remove. The dialog's
        // own reference keeps the object alive through the removal, and the selection is cleared
        // afterwards so that the view does not stay on a removed link.
        m_link->mvRemoveViaView(m_view.data(), true, true);
        m_view->mvSelectObject(nullptr);
        m_view->mvInvalidateAll();
    }
    QDialog::reject();
}
