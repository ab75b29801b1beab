/*
 * Puts back what an edit changed and records the way forward again as it does so. A field step
 * copies raw bytes back into the object, while an add/remove step sends its objects through the
 * view, which changes the graph's lists. Both leave opposite steps in the graph, and a group
 * passes the undo on to its members.
 */
#include "modules/workflow/model/wfundo.h"

#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfobject.h"
#include "modules/workflow/model/wfview.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"

#include <cstring>
#include <new>

void UndoStepGroup::mvUndo(WorkflowView *view)
{
    // Newest first: a field snapshotted several times during one edit ends
    // at its oldest value.
    for (auto it = m_steps.rbegin(); it != m_steps.rend(); ++it)
        (*it)->mvUndo(view);
}

bool UndoStepGroup::mbHasChanged() const
{
    // One changed member is enough to keep the group; an empty group counts as unchanged.
    for (const RefPtr<UndoStep> &s : m_steps) {
        if (s->mbHasChanged())
            return true;
    }
    return false;
}

bool UndoStepGroup::mbRemove(UndoStep *step)
{
    for (auto it = m_steps.begin(); it != m_steps.end(); ++it) {
        if (it->get() == step) {
            // Erasing drops the group's reference, so a caller that goes on using the step needs a
            // reference of its own.
            m_steps.erase(it);
            return true;
        }
    }
    return false;
}

UndoStepObject::UndoStepObject(WorkflowObject *object) : m_object(object) {}
UndoStepObject::~UndoStepObject() = default;

WorkflowObject *UndoStepObject::mpoGetObject() const { return m_object.get(); }

UndoStepObjectParameter::UndoStepObjectParameter(WorkflowObject *object, void *field, const void *source, int length)
    : UndoStepObject(object)
    , m_field(field)
{
    try {
        m_copy = QByteArray(static_cast<const char *>(source), length);
    } catch (const std::bad_alloc &) {
        // An empty copy marks the step as having no snapshot: undoing it does nothing and it
        // reports no change.
        m_copy.clear();
        alertpane::prompter().messageBox(QStringLiteral("Out of memory!"), MB_OK);
    }
}

void UndoStepObjectParameter::mvUndo(WorkflowView *view)
{
    if (m_copy.isEmpty())
        return;
    // The value the undo replaces, for the redo.
    if (WorkflowGraph *graph = m_object ? m_object->mpoGetGraph() : nullptr)
        graph->mvAddUndoStep(new UndoStepObjectParameter(m_object.get(), m_field, m_field, int(m_copy.size())));
    // Must follow the recording of the redo step, whose constructor reads the field as it is now.
    // With 5 in the field and 3 in the copy, the redo step keeps 5 and the field goes back to 3.
    std::memcpy(m_field, m_copy.constData(), size_t(m_copy.size()));
    if (view) {
        view->mvSelectObject(nullptr);
        view->mvInvalidateAll();
    }
}

bool UndoStepObjectParameter::mbHasChanged() const
{
    return !m_copy.isEmpty() && std::memcmp(m_field, m_copy.constData(), size_t(m_copy.size())) != 0;
}

UndoStepObjects::UndoStepObjects(const std::list<WorkflowObject *> &objects)
{
    for (WorkflowObject *o : objects)
        m_objects.emplace_back(o);
}

UndoStepObjects::~UndoStepObjects() = default;

UndoStepObjectsAddRemove::UndoStepObjectsAddRemove(const std::list<WorkflowObject *> &objects, int added)
    : UndoStepObjects(objects)
    , m_added(added)
{}

void UndoStepObjectsAddRemove::mvUndo(WorkflowView *view)
{
    // Passing true for recordUndo yields the redo: undoing an add removes the object and records a
    // removal. Redrawing is off because the whole view is invalidated once after the loop.
    for (const RefPtr<WorkflowObject> &o : m_objects) {
        if (m_added)
            o->mvRemoveViaView(view, true, false);
        else
            o->mvAddViaView(view, true, false);
    }
    if (view) {
        view->mvSelectObject(nullptr);
        view->mvInvalidateAll();
    }
}
