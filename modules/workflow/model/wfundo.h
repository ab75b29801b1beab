#pragma once
// Undo steps of the workflow editor. Every edit records a step; steps are
// collected in groups while a compound edit runs, and the graph keeps the
// closed steps newest first. Each step knows whether it changed anything, so
// that groups that changed nothing are dropped. An undo records, as steps of
// its own, what puts its change back: those steps are the redo.

#include "platform/refobj.h"

#include <QByteArray>

#include <list>

class WorkflowObject;
class WorkflowView;

class UndoStep : public RefObj
{
public:
    ~UndoStep() override = default;
    virtual void mvUndo(WorkflowView *view) = 0;
    virtual bool mbHasChanged() const { return true; }
};

class UndoStepGroup : public UndoStep
{
public:
    void mvUndo(WorkflowView *view) override;
    bool mbHasChanged() const override;
    void mvAppend(UndoStep *step) { m_steps.emplace_back(step); }
    // Takes a step out of the group; true when it was there.
    bool mbRemove(UndoStep *step);
    const std::list<RefPtr<UndoStep>> &moGetSteps() const { return m_steps; }

private:
    std::list<RefPtr<UndoStep>> m_steps;
};

class UndoStepObject : public UndoStep
{
public:
    explicit UndoStepObject(WorkflowObject *object);
    ~UndoStepObject() override;
    WorkflowObject *mpoGetObject() const;

protected:
    RefPtr<WorkflowObject> m_object;
};

// A snapshot of one field of an object, compared and restored byte by byte,
// so the step needs no knowledge of the field's type.
class UndoStepObjectParameter : public UndoStepObject
{
public:
    // field: the field inside the object; source: where the snapshot is
    // taken from (callers pass the field itself).
    UndoStepObjectParameter(WorkflowObject *object, void *field, const void *source, int length);
    void mvUndo(WorkflowView *view) override;
    // True when the field now differs from the snapshot; a step without a
    // snapshot has nothing to compare and answers false.
    bool mbHasChanged() const override;

private:
    void *m_field;
    QByteArray m_copy;
};

class UndoStepObjects : public UndoStep
{
public:
    explicit UndoStepObjects(const std::list<WorkflowObject *> &objects);
    ~UndoStepObjects() override;

protected:
    std::list<RefPtr<WorkflowObject>> m_objects;
};

// Objects added (added = 1) or removed (0) through the view. Undo removes the
// added objects, or adds the removed ones back, in the recorded order.
class UndoStepObjectsAddRemove : public UndoStepObjects
{
public:
    UndoStepObjectsAddRemove(const std::list<WorkflowObject *> &objects, int added);
    void mvUndo(WorkflowView *view) override;
    int miGetAdded() const { return m_added; }

private:
    int m_added;
};
