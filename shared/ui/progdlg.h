#pragma once
// The small modeless progress window shown while a long operation runs on
// the user-interface thread (loading or saving a card). The operation reports
// through ProgressGUI, so the same code runs with or without a window.
//
// While the window is up its owner is disabled and the wait cursor is shown;
// every report lets pending events through so the window repaints. Callers
// must expect re-entrant events during each report.

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;

// How a long operation reports its progress.
class ProgressGUI
{
public:
    virtual ~ProgressGUI();
    // Range 0..maximum, position 0, step 1; the title becomes the caption.
    virtual void mvStart(int maximum, const QString &title) = 0;
    virtual void mvSetPos(int position, const QString &text) = 0;
    virtual void mvStep(const QString &text) = 0;
};

class ProgDlg : public QDialog, public ProgressGUI
{
public:
    // Template and control ids of the window.
    enum : int { IDD = 141, IDC_STATUS_TEXT = 1104, IDC_PROGRESS = 1131 };

    // Begins the wait cursor; the window is made by mbCreate.
    explicit ProgDlg(QWidget *owner);
    // Re-enables the owner it disabled and ends the wait cursor.
    ~ProgDlg() override;

    // Disables the owner, creates the window as the owner's modeless child
    // window with the title as caption, and shows it. Progress calls before
    // (or without) it have no visible effect.
    bool mbCreate(QWidget *owner, const QString &title);

    void mvStart(int maximum, const QString &title) override;
    void mvSetPos(int position, const QString &text) override;
    void mvStep(const QString &text) override;

protected:
    // The user cannot close the window: Esc and the close button do nothing.
    void reject() override;
    void closeEvent(QCloseEvent *event) override;

private:
    void pumpMessages();

    QPointer<QWidget> m_owner; // the window it disabled; null when none
    QLabel *m_text = nullptr; // control 1104, null until created
    QProgressBar *m_bar = nullptr; // control 1131, null until created
    int m_step = 1;
};
