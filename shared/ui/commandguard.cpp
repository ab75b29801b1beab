/*
 * Runs a command handler and turns whatever it throws into a log entry and a message box. The
 * exception is held as an exception_ptr and thrown again inside guardedErrorText and statusOf,
 * whose catch clauses pick the text and the status by its type.
 */
#include "shared/ui/commandguard.h"

#include "shared/infra/errcode.h"
#include "shared/infra/errlog.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"

#include <exception>
#include <new>

namespace hs::ui {

namespace {

// error must not be null. A standard exception other than bad_alloc has no status of its own and
// becomes E_UNEXPECTED.
HRESULT statusOf(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ComError &e) {
        return e.error();
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

} // namespace

QString guardedErrorText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ComError &e) {
        const QString description = e.description();
        return description.isEmpty() ? ErrCode(e.error()).moGetText() : description;
    } catch (const std::bad_alloc &) {
        // Caught ahead of std::exception, its base, whose clause would show what() instead.
        return ErrCode(E_OUTOFMEMORY).moGetText();
    } catch (const std::exception &e) {
        const QString what = QString::fromLocal8Bit(e.what());
        return what.isEmpty() ? ErrCode(E_UNEXPECTED).moGetText() : what;
    } catch (...) {
        return ErrCode(E_UNEXPECTED).moGetText();
    }
}

bool runGuarded(QWidget *owner, const QString &where, const std::function<void()> &handler)
{
    std::exception_ptr error;
    try {
        handler();
        return true;
    } catch (...) {
        error = std::current_exception();
    }
    const QString text = guardedErrorText(error);
    const HRESULT status = statusOf(error);
    // Logged before the box opens, so the entry does not depend on it.
    gErrLog().mbAddEntry(text, status, where);
    // The report itself must not throw out of the guard either.
    try {
        alertpane::prompter().messageBox(text, MB_OK | MB_ICONERROR, QString(), owner);
    } catch (...) {}
    return false;
}

} // namespace hs::ui
