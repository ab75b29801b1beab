#pragma once
// A vault operation that changes several systems at once, built as an
// ordered queue of steps. The runner does the steps in order under the
// progress dialog's callback, checks the dialog's cancel between steps, and
// on any failure undoes the steps already done, last first. A transaction
// is used once: after a run its queue is empty.

#include "platform/hresult.h"

#include <QString>

#include <deque>

class ProgressCallback;

class Transaction
{
public:
    // One step. It owns what it needs (names, a connection, a pointer to a
    // shared context).
    class Op
    {
    public:
        virtual ~Op();
        // Runs the step; the base calls mhDo(). A step overrides it when it
        // needs the progress callback itself (which may be null).
        virtual HRESULT mhRun(ProgressCallback *callback);
        // Does the work; the base answers E_NOTIMPL.
        virtual HRESULT mhDo();
        // Reverses what mhDo did. Its failures are not reported.
        virtual void mhUndo() = 0;
        // Progress text for doing (false) or undoing (true); empty by default.
        virtual QString moGetText(bool undo);
        // True for a step that cannot be taken back: from its start the user
        // can no longer cancel.
        virtual bool mbIsIrreversible();
    };

    Transaction();
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    // Appends a step; the transaction owns it from now on.
    void mvAdd(Op *op);
    // Deletes every queued step, front first.
    void mvClear();
    int miCount() const { return int(m_ops.size()); }

    // Runs the steps (the callback may be null). Answers the last step's
    // result (S_OK when there was none); on failure the done steps are
    // undone, the failure's error information is the thread's again, and
    // the failure is returned. A cancel gives 0x80040226.
    HRESULT mhExecute(ProgressCallback *callback);

    // The description of a thrown COM error of a failed run (empty else).
    const QString &moGetErrorText() const { return m_error; }

private:
    std::deque<Op *> m_ops; // owned
    QString m_error;
};
