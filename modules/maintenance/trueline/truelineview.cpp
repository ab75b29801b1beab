/*
 * Runs the server's check and repair on a worker thread and shows its reports. mvOnStart reads the
 * controls, creates a CheckRepairRun and a CheckRepairWorker and starts the thread. The server
 * calls back into the run object, which posts a ReportEvent for each report, and event() applies
 * them to the list, bar and status line on the user-interface thread. The stop flag travels the
 * other way: mvOnStop sets it, and the next OnStart or OnProgress returns a failure code to the
 * server.
 */
#include "modules/maintenance/trueline/truelineview.h"

#include "modules/maintenance/trueline/tlcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/errcode.h"
#include "shared/infra/thread.h"
#include "shared/ui/waitcursor.h"

#include "platform/hresult_codes.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <atomic>

namespace trueline {

// One report of the run, posted to the view.
class ReportEvent : public QEvent
{
public:
    ReportEvent(int message, std::int32_t number, QString text, HRESULT code)
        : QEvent(type())
        , message(message)
        , number(number)
        , text(std::move(text))
        , code(code)
    {}
    // The type number is registered once, on first use. That use may come from the worker or from
    // the user-interface thread; C++ initialises a local static once even then, so both sides
    // compare the same number.
    static QEvent::Type type()
    {
        static const QEvent::Type t = QEvent::Type(QEvent::registerEventType());
        return t;
    }
    int message;
    // The total for msgStart, the position for msgProgress, 0 for the other two messages.
    std::int32_t number;
    QString text; // null: no text
    HRESULT code;
};

// The callback the server reports to while a run goes on. It only posts to
// the view and reads the stop request, so it runs on any thread.
class CheckRepairRun : public ComObject<IFVCheckRepairCallback>
{
public:
    explicit CheckRepairRun(QObject *view) : m_view(view) {}

    void post(int message, std::int32_t number, const QString &text, HRESULT code = S_OK)
    {
        // The view outlives the run's worker (it waits for it), so posting
        // to it is safe; Qt drops posted events of a deleted receiver.
        QCoreApplication::postEvent(m_view, new ReportEvent(message, number, text, code));
    }
    // Turns the stop request into the callback's return value. OnStart and OnProgress pass it on;
    // OnText returns S_OK whether or not a stop was asked for.
    HRESULT answer() const { return m_stop.load() ? E_VONK_CANCELLED_BY_USER : S_OK; }

    HRESULT OnText(const BStr &text) override
    {
        post(msgText, 0, text.toString().isNull() ? QStringLiteral("") : text.toString());
        return S_OK;
    }
    HRESULT OnProgress(std::int32_t position, const BStr &text) override
    {
        post(msgProgress, position, text.toString());
        return answer();
    }
    HRESULT OnStart(std::int32_t total, const BStr &text) override
    {
        post(msgStart, total, text.toString());
        return answer();
    }

    // The flag is never cleared. mvOnStart makes a new CheckRepairRun for each run, so a stop
    // asked of one run cannot end the next.
    void requestStop() { m_stop.store(true); }

private:
    QObject *m_view;
    // Written by the user-interface thread and read on whichever thread the server calls back,
    // hence atomic.
    std::atomic<bool> m_stop {false};
};

// The worker: one call of the server's check and repair with the choices
// taken on the user-interface thread.
class CheckRepairWorker : public Thread
{
public:
    CheckRepairWorker(IUnknown *server, CheckRepairRun *run, QString vault, std::int32_t mode, std::int16_t skip)
        : m_server(server)
        , m_run(run)
        , m_vault(std::move(vault))
        , m_mode(mode)
        , m_skip(skip)
    {}

    // Runs on the worker thread and posts one closing report, msgFailed with the code or msgText
    // with a null text, so that the view gets its Start button back on either path.
    std::uint32_t mdwRun() override
    {
        ComPtr<IFVCheckRepair> repair;
        // A missing server, a server without the interface and a success that yields no pointer
        // end as the same E_POINTER, so CheckRepair is called only on a non-null pointer.
        HRESULT hr = m_server ? m_server.as(repair) : E_POINTER;
        if (hr == E_NOINTERFACE || (SUCCEEDED(hr) && !repair))
            hr = E_POINTER;
        if (SUCCEEDED(hr))
            hr = repair->CheckRepair(BStr(m_vault), m_mode, m_skip, m_run.get());
        if (FAILED(hr))
            m_run->post(msgFailed, 0, QString(), hr);
        else
            m_run->post(msgText, 0, QString());
        m_run.reset(); // the run's own reference
        return 0;
    }

private:
    ComPtr<IUnknown> m_server;
    ComPtr<CheckRepairRun> m_run;
    QString m_vault;
    std::int32_t m_mode;
    std::int16_t m_skip;
};

namespace {

// Dialog units of the template to pixels.
QRect du(int x, int y, int w, int h) { return QRect(x * 8 / 5, y * 7 / 4, w * 8 / 5, h * 7 / 4); }

template <typename W> W *place(QWidget *parent, int id, const QString &text, const QRect &r)
{
    auto *w = new W(text, parent);
    setControlId(w, id);
    w->setGeometry(r);
    return w;
}

} // namespace

TruelineView::TruelineView(IUnknown *server, const QStringList &vaults) : m_server(server), m_vaults(vaults) {}

TruelineView::~TruelineView()
{
    // Closing during a run: stop it and wait for the worker, which only
    // posts and so never waits for this thread.
    if (m_run)
        m_run->requestStop();
    if (m_worker) {
        WaitCursor wait;
        m_worker->mdwWait(Thread::kInfinite);
    }
}

bool TruelineView::mbCreate(QWidget *parent, int cx, int cy)
{
    setParent(parent);
    // Integer division drops fractions: 433 by 239 units become 692 by 418 pixels. The controls
    // are laid out at this template size; the real size is set further down.
    resize(du(0, 0, 433, 239).size());
    gvPushDefaultFile(QString::fromUtf16(kStringFile));
    place<QLabel>(this, idVaultLabel, tss(10, u"Selected vault:"), du(7, 6, 60, 8));
    m_combo = new QComboBox(this);
    setControlId(m_combo, idVaults);
    m_combo->setGeometry(du(9, 16, 131, 12));
    auto *skip = place<QCheckBox>(this, idSkip, tss(11, u"Skip missing physical file archives"), du(7, 44, 139, 10));
    // Created before the radio buttons, which are its siblings and not its children: later
    // siblings lie on top in Qt, so the frame neither covers them nor takes their clicks.
    auto *group = place<QGroupBox>(this, idModeGroup, tss(13, u"Choose repair mode"), du(150, 7, 278, 47));
    mvFitBesideGroup(skip, group->x());
    // The five radio buttons share the view as parent, which makes Qt treat them as one exclusive
    // group. Checking idCheckOnly below therefore leaves exactly one of them checked from then on.
    auto *checkOnly = place<QRadioButton>(this, idCheckOnly, tss(14, u"Check only"), du(157, 18, 111, 10));
    place<QRadioButton>(this, idRepairUid, tss(15, u"Repair mismatched UID"), du(157, 29, 111, 10));
    place<QRadioButton>(this, idRepairDates, tss(16, u"Repair mismatched dates"), du(157, 40, 111, 10));
    place<QRadioButton>(this, idRepairGz, tss(18, u"Repair incorrectly named GZ files"), du(272, 18, 152, 10));
    place<QRadioButton>(this, idRepairMissing, tss(19, u"Repair missing replicated files"), du(272, 29, 152, 10));
    m_status = place<QLabel>(this, idStatus, QString(), du(9, 57, 419, 8));
    m_progress = new QProgressBar(this);
    setControlId(m_progress, idProgress);
    m_progress->setGeometry(du(9, 73, 419, 14));
    m_progress->setTextVisible(false);
    place<QLabel>(this, idResultsLabel, tss(12, u"Result log:"), du(9, 97, 60, 8));
    m_list = new QListWidget(this);
    setControlId(m_list, idResults);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setGeometry(du(10, 108, 418, 112));
    auto *start = place<QPushButton>(this, idStart, tss(20, u"Start"), du(325, 223, 50, 14));
    auto *stop = place<QPushButton>(this, idStop, tss(21, u"Stop"), du(379, 223, 50, 14));
    mbInitStrWnd(this, QStringLiteral("TruelineView"));
    gvPopDefaultFile();

    for (const auto &[id, anchor] :
         {std::pair {idVaultLabel, 3}, std::pair {idVaults, 3}, std::pair {idStatus, 7}, std::pair {idProgress, 7},
          std::pair {idResultsLabel, 3}, std::pair {idResults, 15}, std::pair {idStart, 12}, std::pair {idStop, 12}})
        mvFixCtrl(id, anchor);
    // The view is still hidden, and Qt holds back the resize event of a hidden widget until it is
    // shown, so the controls are moved by a direct call here.
    setGeometry(0, 0, cx, cy);
    mvUpdateFixedCtrls();

    QStringList names = m_vaults;
    m_vaults.clear(); // the combo box takes them over
    names.sort(Qt::CaseInsensitive);
    m_combo->addItems(names);
    // Filling an empty combo box makes Qt select the first row; -1 takes that back, so that the
    // user has to name the vault.
    m_combo->setCurrentIndex(-1);
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
    // Leaves an empty bar at 0 of 1. A range of 0 to 0 would show Qt's busy indicator.
    m_progress->setRange(0, 1);
    checkOnly->setChecked(true);
    stop->setEnabled(false);
    start->setEnabled(false);

    connect(m_combo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            mbEnableCtrl(idStart, true);
    });
    // A server with one vault leaves no choice: it is selected, and Start
    // is ready.
    if (m_combo->count() == 1)
        m_combo->setCurrentIndex(0);
    connect(start, &QPushButton::clicked, this, [this] { mvOnStart(); });
    connect(stop, &QPushButton::clicked, this, [this] { mvOnStop(); });
    show();
    return true;
}

void TruelineView::mvFitBesideGroup(QCheckBox *box, int groupLeft)
{
    // The template's width is that of its dialog font; a wider font would
    // run the text into the repair group. It then takes two lines, broken
    // at the blank nearest the middle, raised so that it stays above the
    // status line.
    constexpr int kGap = 12;
    const int room = groupLeft - kGap - box->x();
    if (box->sizeHint().width() <= room)
        return;
    QString text = box->text();
    // The default text has 35 characters, so middle is 17. The blanks around it lie at 12 and 21,
    // 5 and 4 away, and the text breaks at 21: "Skip missing physical" over "file archives".
    const qsizetype middle = text.size() / 2;
    const qsizetype before = text.lastIndexOf(QLatin1Char(' '), middle);
    const qsizetype after = text.indexOf(QLatin1Char(' '), middle);
    const qsizetype cut = before < 0 ? after
        : after < 0                  ? before
                                     : (middle - before <= after - middle ? before : after);
    if (cut < 0)
        return;
    text[cut] = QLatin1Char('\n');
    box->setText(text);
    const QSize two = box->sizeHint();
    // The lower edge stays where the one-line box had it, at pixel 93, and the box grows upwards,
    // but no higher than 52. A height of 34 puts the top at 59, clear of the status line at 99.
    const int bottom = du(0, 44, 0, 10).bottom();
    box->setGeometry(box->x(), std::max(du(0, 30, 0, 0).y(), bottom - two.height()), std::min(room, two.width()),
                     two.height());
}

std::int32_t TruelineView::miMode() const
{
    auto checked = [this](int id) {
        auto *b = findControlAs<QRadioButton>(const_cast<TruelineView *>(this), id);
        return b && b->isChecked();
    };
    if (checked(idRepairUid))
        return 3;
    if (checked(idRepairDates))
        return 2;
    if (checked(idRepairGz))
        return 1;
    if (checked(idRepairMissing))
        return 5;
    return 0;
}

void TruelineView::mvOnStart()
{
    // The choices and the question, on this thread, before the run starts.
    const QString vault = m_combo->currentIndex() >= 0 ? m_combo->currentText() : QString();
    alertpane::Prompter &prompter = alertpane::prompter();
    if (vault.isEmpty()) {
        prompter.messageBox(tss(2, u"Please select vault!"), MB_OK, QString(), this);
        return;
    }
    const auto *skipBox = findControlAs<QCheckBox>(this, idSkip);
    // 0xFFFF becomes -1 in 16 bits, the form COM uses for a true VARIANT_BOOL.
    const std::int16_t skip = std::int16_t(skipBox && skipBox->isChecked() ? 0xFFFF : 0);
    const std::int32_t mode = miMode();
    QString question;
    switch (mode) {
    case 3:
        question = tss(3,
                       u"This will start a repair of the index files on this archive server.\nMake sure you have "
                       u"backed up all archives before running this repair tool!\n\nDo you wish to continue?");
        break;
    case 2:
        question = tss(5,
                       u"This will start an update of dates in the index files on this archive server.\nMake sure "
                       u"you have backed up all archives before running this repair tool!\n\nDo you wish to "
                       u"continue?");
        break;
    case 1:
        question = tss(7,
                       u"This will start a repair of invalid gz-files on this archive server.\nMake sure you have "
                       u"backed up all archives before running this repair tool!\n\nDo you wish to continue?");
        break;
    case 5:
        question = tss(8,
                       u"This will start a repair of the archives on this arhive server.\nMake sure you have "
                       u"backed up all archives before running this repair tool!\n\nDo you wish to continue?");
        break;
    default:
        break;
    }
    if (!question.isEmpty()
        && prompter.messageBox(question, MB_YESNO | MB_ICONQUESTION, tss(4, u"Archive repair tool"), this) != IDYES)
        return;
    // A finished earlier run's worker is let go first.
    if (m_worker)
        m_worker->mdwWait(Thread::kInfinite);
    mbEnableCtrl(idStart, false);
    mbEnableCtrl(idStop, true);
    m_run = makeComObject<CheckRepairRun, CheckRepairRun>(this);
    // The assignment destroys the previous worker object, which the wait above has made sure is no
    // longer running.
    m_worker = std::make_unique<CheckRepairWorker>(m_server.get(), m_run.get(), vault, mode, skip);
    m_worker->mvStart();
}

// Only sets a flag. The buttons stay as they are until a closing report reaches finishRun, and
// without a run there is nothing to do.
void TruelineView::mvOnStop()
{
    if (m_run)
        m_run->requestStop();
}

// When the thread has ended, its reports may still lie in Qt's event queue; they are delivered
// here, so the list and the status are up to date on return.
void TruelineView::mvWaitForRun()
{
    if (m_worker)
        m_worker->mdwWait(Thread::kInfinite);
    QCoreApplication::sendPostedEvents(this);
}

void TruelineView::addLine(const QString &text)
{
    m_list->addItem(text);
    const int width = m_list->fontMetrics().horizontalAdvance(text);
    if (width > m_widest)
        m_widest = width;
}

// Ends the run on the screen. A stop shows up here as a failure too if the server hands the
// callback's cancel code back from CheckRepair.
void TruelineView::finishRun(bool ok, HRESULT hr)
{
    if (ok) {
        m_progress->setValue(m_progress->maximum());
        m_status->setText(tss(9, u"Operation completed successfully"));
    } else {
        m_progress->setValue(0);
        m_status->setText(ErrCode(hr).moGetText());
    }
    mbEnableCtrl(idStart, true);
    mbEnableCtrl(idStop, false);
}

bool TruelineView::event(QEvent *e)
{
    if (e->type() != ReportEvent::type())
        return QWidget::event(e);
    auto *r = static_cast<ReportEvent *>(e);
    switch (r->message) {
    case msgStart:
        m_list->clear();
        m_widest = 0;
        m_status->clear();
        if (!r->text.isEmpty())
            addLine(r->text);
        // A negative total counts as 0, and a range of 0 to 0 makes Qt show a busy indicator.
        m_progress->setRange(0, std::max(r->number, 0));
        m_progress->setValue(0);
        break;
    case msgProgress:
        if (!r->text.isEmpty())
            addLine(r->text);
        // Qt ignores a value outside the range, so a position beyond a non-zero total leaves the
        // bar where it was.
        m_progress->setValue(r->number);
        break;
    // Comes from OnText as well as from the worker's closing post, so finishRun may be called
    // twice for one run; the closing post has no text and adds no line.
    case msgText:
        if (!r->text.isEmpty())
            addLine(r->text);
        finishRun(true, S_OK);
        break;
    case msgFailed:
        finishRun(false, r->code);
        break;
    default:
        break;
    }
    return true;
}

void TruelineView::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    mvUpdateFixedCtrls();
}

// Goes through the rows from top to bottom, so the text follows the order of the list and not that
// of the clicks. Rows "a" and "b" give "a\r\nb\r\n".
QString TruelineView::moSelectedText() const
{
    QString text;
    for (int i = 0; i < m_list->count(); ++i) {
        if (m_list->item(i)->isSelected())
            text += m_list->item(i)->text() + QLatin1String("\r\n");
    }
    return text;
}

void TruelineView::mvCopy()
{
    const QString text = moSelectedText();
    if (text.isEmpty())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void TruelineView::keyPressEvent(QKeyEvent *e)
{
    if (e->matches(QKeySequence::Copy)) {
        mvCopy();
        return;
    }
    if (e->matches(QKeySequence::SelectAll)) {
        m_list->selectAll();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        mvOnStop();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TruelineView::contextMenuEvent(QContextMenuEvent *e)
{
    // Only over the result list and only with a selection.
    if (e->reason() == QContextMenuEvent::Keyboard || !m_list->geometry().contains(e->pos())
        || moSelectedText().isEmpty())
        return;
    QMenu menu(this);
    QAction *copy = menu.addAction(tss(22, u"Copy..."));
    if (menu.exec(e->globalPos()) == copy)
        mvCopy();
}

} // namespace trueline
