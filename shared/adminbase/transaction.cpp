/*
 * Runs queued steps and takes the finished ones back when one fails, is cancelled or throws. In
 * mhExecute a step moves from m_ops to current and, once it has succeeded, to done, so it has one
 * owner at a time. Rollback empties done from the back, with each call in its own try block so
 * that one failing undo does not stop the others.
 */
#include "shared/adminbase/transaction.h"

#include "outside/paceboard/progress.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <exception>
#include <memory>
#include <vector>

Transaction::Op::~Op() = default;

HRESULT Transaction::Op::mhRun(ProgressCallback *) { return mhDo(); }

HRESULT Transaction::Op::mhDo() { return E_NOTIMPL; }

QString Transaction::Op::moGetText(bool) { return QString(); }

bool Transaction::Op::mbIsIrreversible() { return false; }

Transaction::Transaction() = default;

Transaction::~Transaction() { mvClear(); }

void Transaction::mvAdd(Op *op)
{
    if (op)
        m_ops.push_back(op);
}

void Transaction::mvClear()
{
    while (!m_ops.empty()) {
        Op *op = m_ops.front();
        m_ops.pop_front();
        delete op;
    }
}

HRESULT Transaction::mhExecute(ProgressCallback *callback)
{
    m_error.clear();
    std::vector<std::unique_ptr<Op>> done;
    std::unique_ptr<Op> current;
    ComPtr<IErrorInfo> failureInfo;
    HRESULT result = S_OK;
    bool failed = false;

    try {
        if (callback)
            callback->mvSetRange(0, int(m_ops.size()));
        while (!m_ops.empty()) {
            current.reset(m_ops.front());
            m_ops.pop_front();
            if (callback && callback->mbIsCancelled()) {
                result = E_VONK_CANCELLED_BY_USER;
                failed = true;
                break;
            }
            if (callback) {
                callback->mvSetText(current->moGetText(false));
                if (current->mbIsIrreversible())
                    callback->mvDisableCancel();
            }
            const HRESULT hr = current->mhRun(callback);
            if (FAILED(hr)) {
                IErrorInfo *info = nullptr;
                // GetErrorInfo takes the object off the thread, so it is kept here before the undo
                // steps can replace it; attach takes over the reference it returned.
                if (GetErrorInfo(0, &info) == S_OK)
                    failureInfo.attach(info);
                result = hr;
                failed = true;
                break;
            }
            if (callback)
                callback->mvStep(1);
            // A step gets here after success, so a failed step is not undone by the rollback and
            // has to clean up after itself in mhRun.
            done.push_back(std::move(current));
            result = hr;
        }
    } catch (const ComError &e) {
        result = e.error();
        failureInfo = e.errorInfo();
        m_error = e.description();
        failed = true;
    } catch (...) {
        result = E_FAIL;
        failed = true;
    }

    if (!failed)
        return result;

    // Roll back: nothing of it can be cancelled or reported.
    try {
        if (callback)
            callback->mvDisableCancel();
    } catch (...) {}
    while (!done.empty()) {
        std::unique_ptr<Op> op = std::move(done.back());
        done.pop_back();
        try {
            if (callback)
                callback->mvSetText(op->moGetText(true));
        } catch (...) {}
        try {
            op->mhUndo();
        } catch (...) {}
        try {
            if (callback)
                callback->mvStep(-1);
        } catch (...) {}
    }
    // The failed step and those not started are destroyed before the error information is set, so
    // their destructors cannot disturb it.
    current.reset();
    mvClear();
    // The caller sees the failed step's error, not one an undo step left.
    SetErrorInfo(0, failureInfo.get());
    // A thrown ComError can carry a success code; the caller must still see a failure.
    if (FAILED(result))
        return result;
    return E_FAIL;
}
