#pragma once
// The small waiting dialog shown while the directory is asked something
// that may take long: a text, the searching animation and Cancel. The code
// doing the work ends it with mvEndValidation(false) (from any thread); Cancel
// ends it with mvEndValidation(true). The running flag tells both sides
// whether the other has ended it already.

#include "platform/refobj.h"

#include <QDialog>

#include <atomic>

namespace Lumo {
class WaitAnim2;
}
class QLabel;

namespace peoplex {

class CADValidateUsersDlg : public QDialog
{
public:
    // groups: the group check (else logins); the properties flag, set before
    // the dialog is shown, makes it the schema read of the property mapping.
    CADValidateUsersDlg(bool groups, QWidget *parent);
    ~CADValidateUsersDlg() override;

    void mvSetProperties(bool properties) { m_properties = properties; }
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

} // namespace peoplex
