#pragma once
// The small waiting dialog shown while the directory is asked something
// that may take long: a text, the searching animation and Cancel. The code
// doing the work ends it with mvEndValidation(false) (from any thread); Cancel
// ends it with mvEndValidation(true). The running flag tells both sides
// whether the other has ended it already.

#include "platform/refobj.h"

#include <QDialog>
#include <QPointer>

#include <atomic>
#include <memory>
#include <thread>

namespace Lumo {
class WaitAnim2;
}
class QEventLoop;
class QLabel;

namespace peoplex {

class CADValidateUsersDlg : public QDialog
{
public:
    // groups: the group check (else logins); the properties flag, set before
    // the dialog is shown, makes it the schema read of the property mapping.
    CADValidateUsersDlg(bool groups, QWidget *parent);
    ~CADValidateUsersDlg() override;

    void mvSetProperties(bool properties);
    // Ends the dialog with 1 (done) or 2 (cancelled) unless it has ended
    // already; safe to call from a worker thread.
    void mvEndValidation(bool cancelled);
    bool mbIsRunning() const { return m_running.load(); }
    void mvSetRunning() { m_running.store(true); }
    // The caption text and the animation's text of the mode.
    QString moCaption() const;
    QString moAnimationText() const;

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    void endOnUiThread(bool cancelled);

    bool m_groups;
    bool m_properties = false;
    std::atomic<bool> m_running {false};
    QLabel *m_text = nullptr;
    QWidget *m_place = nullptr;
    RefPtr<Lumo::WaitAnim2> m_anim;
};

// What a validation's worker thread and the user-interface thread share
// while the waiting dialog is up. The flags are atomic; the pointers are
// touched on the user-interface thread only.
struct ValidationLink
{
    std::atomic<bool> workDone {false}; // the worker has its result
    std::atomic<bool> cancelled {false}; // the user cancelled: the worker stops at its next step
    QPointer<QEventLoop> delayLoop; // the short wait before the dialog shows
    QPointer<CADValidateUsersDlg> dialog; // the dialog while it runs
};

// Called by the worker when its work has ended: the wait before the dialog
// ends, or the dialog ends with 1 (once its window is visible) unless the
// user has cancelled it already.
void gvPostValidationDone(const std::shared_ptr<ValidationLink> &link);

// Waits for the worker on the user-interface thread: first a short while
// under the wait cursor without taking input (a quick answer flashes no
// dialog), then with the waiting dialog, run through the prompter, until
// the worker or Cancel ends it. 1: the work ended; any other value: the
// user cancelled, and the link says so to the worker.
int giRunValidationDialog(CADValidateUsersDlg &dialog, const std::shared_ptr<ValidationLink> &link);

// A worker whose validation the user cancelled ends on its own; it is kept
// here and joined at the latest when the module's code goes away.
void gvKeepCancelledWorker(std::thread worker);
// Waits for every worker kept so far.
void gvFinishCancelledValidations();

} // namespace peoplex
