#pragma once
// The consistency check's view: pick a vault, a mode and the skip option,
// start the archive server's check or repair and follow its report lines and
// progress; Stop ends it at the server's next report.
//
// Everything the run needs (vault, mode, skip option, the repair question)
// is taken on the user-interface thread before the run starts. The worker
// only calls the server and posts the reports to the view; closing the view
// stops a run and waits for its worker, which never waits on the view.

#include "outside/wordhall/strwnd.h"

#include "platform/com.h"

#include <QStringList>
#include <QWidget>

#include <memory>

class QCheckBox;
class QComboBox;
class QListWidget;
class QProgressBar;
class QLabel;
struct IUnknown;

namespace trueline {

enum ViewCtrl : int {
    idProgress = 21102,
    idStatus = 21103,
    idStart = 21101,
    idStop = 2,
    idResults = 21107,
    idResultsLabel = 21108,
    idVaultLabel = 21109,
    idVaults = 21110,
    idRepairMissing = 21115,
    idRepairUid = 21116,
    idRepairDates = 21117,
    idRepairGz = 21119,
    idSkip = 21121,
    idModeGroup = 21122,
    idCheckOnly = 21123
};

// The view's posted reports (message number, number, text or code).
enum ReportMsg : int { msgStart = 1025, msgProgress = 1026, msgText = 1027, msgFailed = 1028 };

class CheckRepairRun;
class CheckRepairWorker;

class TruelineView : public QWidget, public StrWnd
{
public:
    // The server's object; its check-and-repair interface is asked for at
    // each run.
    TruelineView(IUnknown *server, const QStringList &vaults);
    ~TruelineView() override;

    // Creates the window inside the parent; false on failure.
    bool mbCreate(QWidget *parent, int cx, int cy);

    // Start: takes the choices, asks for a repair, starts the run.
    void mvOnStart();
    // Stop: the run ends at the server's next report.
    void mvOnStop();
    // The selected result lines, each followed by CR LF.
    QString moSelectedText() const;
    void mvCopy();

    // The mode of the checked radio button.
    std::int32_t miMode() const;
    // Waits until the current run's worker has ended (tests).
    void mvWaitForRun();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Keeps the check box's text clear of the repair group at `groupLeft`.
    void mvFitBesideGroup(QCheckBox *box, int groupLeft);
    void addLine(const QString &text);
    void finishRun(bool ok, HRESULT hr);

    ComPtr<IUnknown> m_server;
    QStringList m_vaults;
    QComboBox *m_combo = nullptr;
    QListWidget *m_list = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    int m_widest = 0;
    ComPtr<CheckRepairRun> m_run; // the view's reference of the current run
    std::unique_ptr<CheckRepairWorker> m_worker;
};

} // namespace trueline
