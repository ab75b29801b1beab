/*
 * Shows the task instances of a vault in a pending and a completed list and lets the user suspend,
 * resume, cancel, restart, remove, inspect and launch them. mbCreate builds the window, fills it
 * and starts a timer; each tick runs mvRefresh, which fetches new records and matches them by
 * instance id to the rows already shown. Rows own their records and are held by reference count.
 * m_pendingFocused, set by focus, selection or the row menu, decides which list the commands act
 * on. Commands change the stored state first and then refresh, so the lists follow the store. Two
 * smaller dialogs edit the record limits and pick a task, and dropped tasks are launched the same
 * way as picked ones.
 */
#include "modules/tasks/tasklist.h"

#include "modules/tasks/datefmt.h"
#include "modules/tasks/nodes.h"
#include "modules/tasks/taskdetails.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/chorestart/chorestart.h"
#include "outside/querion/spdictionary.h"
#include "outside/querion/spmgr.h"
#include "outside/vaultclient/vonkvault.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"

#include "platform/hresult_codes.h"
#include "platform/systime.h"
#include "platform/threadmark.h"

#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <span>

namespace choreling {

namespace {

constexpr int kTemplateTaskList = 1007;
constexpr int kTemplateOptions = 1008;
constexpr int kTemplateAddTask = 1018;

// Columns of the two lists: meaning, text id, English text, width.
struct ColumnDef
{
    TaskColumn meaning;
    std::uint32_t textId;
    const char *text;
    int width;
};
// The position of an entry is its column index in the list, and columnMeaning looks it up by that
// index. mbCreate also puts the progress delegate on column 5, which is tcElapsed here, so an
// entry inserted before it means changing that number too.
const ColumnDef kPendingColumns[] = {
    {tcTask, 47, "Task", 160},      {tcStatus, 48, "Status", 140},       {tcAttempt, 49, "Attempt", 60},
    {tcHost, 50, "Host", 100},      {tcStart, 51, "Start Time", 130},    {tcElapsed, 52, "Elapsed Time", 160},
    {tcBy, 77, "Executed By", 130}, {tcError, 78, "Error Message", 200},
};
const ColumnDef kCompletedColumns[] = {
    {tcTask, 47, "Task", 160},        {tcStatus, 48, "Status", 140},       {tcHost, 50, "Host", 100},
    {tcStart, 51, "Start Time", 130}, {tcEnd, 53, "End Time", 130},        {tcElapsed, 52, "Elapsed Time", 160},
    {tcBy, 77, "Executed By", 130},   {tcError, 78, "Error Message", 200},
};

// The images of both lists, in index order.
const char *const kImages[] = {"PNG_TASK",    "PNG_TASK_SCHEDULED", "PNG_HOURGLASS", "PNG_SUSPENDED", "PNG_IN_PROGRESS",
                               "PNG_WARNING", "PNG_DYMPARAM_OK",    "PNG_DELETE",    "PNG_WFCOMPUTER"};

// The options entry of the vault dictionary and its keys.
const QString kOptionsEntry = QStringLiteral("TaskOptions{80D596E5-ADE2-4873-B920-0364E071CD7E}");
const QString kRefreshKey = QStringLiteral("RefreshInterval");
// This key and the next hold a number as text: -1 keeps all records, any other value is the limit.
// mvOptions reads and writes both.
const QString kKeepSuccKey = QStringLiteral("KeepSuccRecordsNum");
const QString kKeepFailKey = QStringLiteral("KeepFailRecordsNum");

// The intervals of the refresh menu, in seconds.
const char *const kIntervals[] = {"1", "2", "3", "5", "10", "20", "30", "45", "60", "120", "300"};

// One runner serves the whole process, since it is a local static. While it is empty, runMenu
// opens the menu itself.
TaskListDlg::MenuRunner &menuRunner()
{
    static TaskListDlg::MenuRunner runner;
    return runner;
}

// Blocks until the menu closes and gives null when nothing was chosen, so callers must test the
// result before using it.
QAction *runMenu(QMenu &menu, const QPoint &at) { return menuRunner() ? menuRunner()(menu, at) : menu.exec(at); }

// A control of a dialog by id, never the dialog itself (the options
// dialog's template number is also the id of one of its fields).
template <typename T> T *inner(QWidget *dialog, int id)
{
    // The first child with the id ends the search. If that child is of another type than T, the
    // cast gives null, just as for an id that does not exist.
    for (QWidget *child : dialog->findChildren<QWidget *>())
        if (controlId(child) == id)
            return qobject_cast<T *>(child);
    return nullptr;
}

QPushButton *button(QWidget *parent, int id, const QString &label)
{
    auto *b = newControl<QPushButton>(parent, id);
    b->setText(label);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return would then
    // press one of them. A template that wants a Return button sets it explicitly, as the Add Task
    // template does.
    b->setAutoDefault(false);
    return b;
}

QString cancelText()
{
    return TSS_internal(2, QStringLiteral("StrWnd"), QStringLiteral("StrWnd"), QStringLiteral("Cancel"));
}
QString removeText()
{
    return TSS_internal(1001, QStringLiteral("TaskListDlg"), QStringLiteral("Choreling"), QStringLiteral("Remove"));
}

// Local time as an OLE date, a double that counts days, so the difference of two such values is a
// span in days, as soElapsed expects.
double nowOle() { return hs::oleDateFromDateTime(QDateTime::currentDateTime()); }

const DlgResources &resources()
{
    // Built once, on first use. The three dialog classes receive its address, so it has to outlive
    // them, which a local static does.
    static DlgResources res = [] {
        DlgResources r;
        r.mvAddTemplate(kTemplateTaskList, [](QDialog &d) {
            auto *layout = new QVBoxLayout(&d);
            auto *split = newControl<QSplitter>(&d, idSplitter);
            split->setOrientation(Qt::Vertical);
            split->setChildrenCollapsible(false);
            auto *top = new QWidget(split);
            auto *topLayout = new QVBoxLayout(top);
            topLayout->setContentsMargins(0, 0, 0, 0);
            auto *pendingLabel = newControl<QLabel>(top, idPendingLabel);
            pendingLabel->setText(QStringLiteral("Pending Tasks:"));
            topLayout->addWidget(pendingLabel);
            topLayout->addWidget(newControl<VListCtrl>(top, idPendingList), 1);
            auto *bottom = new QWidget(split);
            auto *bottomLayout = new QVBoxLayout(bottom);
            bottomLayout->setContentsMargins(0, 0, 0, 0);
            auto *completedLabel = newControl<QLabel>(bottom, idCompletedLabel);
            completedLabel->setText(QStringLiteral("Completed Tasks:"));
            bottomLayout->addWidget(completedLabel);
            bottomLayout->addWidget(newControl<VListCtrl>(bottom, idCompletedList), 1);
            layout->addWidget(split, 1);
            auto *buttons = new QHBoxLayout;
            buttons->addWidget(button(&d, idAddTask, QStringLiteral("Add Task...")));
            buttons->addWidget(button(&d, idRemoveOrCancel, QStringLiteral("Remove")));
            buttons->addWidget(button(&d, idSuspend, QStringLiteral("Suspend")));
            buttons->addWidget(button(&d, idResume, QStringLiteral("Resume")));
            buttons->addWidget(button(&d, idDetails, QStringLiteral("Details")));
            buttons->addWidget(button(&d, idRestart, QStringLiteral("Restart")));
            buttons->addStretch(1);
            buttons->addWidget(button(&d, idOptions, QStringLiteral("Options")));
            buttons->addWidget(button(&d, idTaskListHelp, QStringLiteral("Help")));
            // Nothing is selected in a new window, so the commands that need a row start disabled;
            // mvUpdateButtons enables them later from the selection.
            for (int id : {idRemoveOrCancel, idSuspend, idResume, idDetails, idRestart})
                findControl(&d, id)->setEnabled(false);
            layout->addLayout(buttons);
        });
        r.mvAddTemplate(kTemplateOptions, [](QDialog &d) {
            d.setWindowTitle(QStringLiteral("Task List Options"));
            auto *layout = new QVBoxLayout(&d);
            // Builds one group with its two choices and its limit; it is called once for successes
            // and once for failures, with different control ids.
            const auto group = [&](int boxId, const QString &title, int allId, int someId, int labelId, int limitId) {
                auto *box = newControl<QGroupBox>(&d, boxId);
                box->setTitle(title);
                auto *v = new QVBoxLayout(box);
                // Radio buttons exclude each other among siblings. With the box as parent, the
                // choice for successes and the choice for failures stay independent.
                auto *all = newControl<QRadioButton>(box, allId);
                all->setText(QStringLiteral("Keep record of all completed tasks"));
                auto *some = newControl<QRadioButton>(box, someId);
                some->setText(QStringLiteral("Keep record of limited number of completed tasks"));
                v->addWidget(all);
                v->addWidget(some);
                auto *row = new QHBoxLayout;
                auto *label = newControl<QLabel>(box, labelId);
                label->setText(QStringLiteral("Number of completed tasks to keep record of:"));
                row->addWidget(label);
                // The number is checked on OK, so any number can be typed.
                auto *limit = newControl<QSpinBox>(box, limitId);
                limit->setRange(-2147483647, 2147483647);
                limit->setEnabled(false);
                row->addWidget(limit);
                v->addLayout(row);
                layout->addWidget(box);
            };
            group(1138, QStringLiteral("Successful tasks"), idKeepAllSucc, idKeepSomeSucc, 1105, idSuccLimit);
            group(1139, QStringLiteral("Failed tasks"), idKeepAllFail, idKeepSomeFail, 1143, idFailLimit);
            auto *buttons = new QHBoxLayout;
            buttons->addStretch(1);
            // Ids 1 and 2 are OK and Cancel in these templates. The buttons do nothing by
            // themselves here; OnInitDialog connects them to accept and reject.
            buttons->addWidget(button(&d, 1, QStringLiteral("OK")));
            buttons->addWidget(button(&d, 2, QStringLiteral("Cancel")));
            buttons->addWidget(button(&d, idTaskListHelp, QStringLiteral("Help")));
            layout->addLayout(buttons);
        });
        r.mvAddTemplate(kTemplateAddTask, [](QDialog &d) {
            d.setWindowTitle(QStringLiteral("Add Task"));
            auto *layout = new QVBoxLayout(&d);
            auto *label = newControl<QLabel>(&d, 1127);
            label->setText(QStringLiteral("Select task to launch:"));
            layout->addWidget(label);
            layout->addWidget(newControl<QComboBox>(&d, idTaskCombo));
            // Why a task may be missing from the list.
            auto *note = newControl<QLabel>(&d, idAddTaskNote);
            note->setWordWrap(true);
            note->setText(QStringLiteral("Only tasks that are executed on the computer where they are initiated can "
                                         "be added here."));
            layout->addWidget(note);
            auto *buttons = new QHBoxLayout;
            buttons->addStretch(1);
            // Return presses OK.
            QPushButton *ok = button(&d, 1, QStringLiteral("OK"));
            ok->setDefault(true);
            buttons->addWidget(ok);
            buttons->addWidget(button(&d, 2, QStringLiteral("Cancel")));
            buttons->addWidget(button(&d, idTaskListHelp, QStringLiteral("Help")));
            layout->addLayout(buttons);
        });
        return r;
    }();
    return res;
}

// The elapsed-time cells of the pending list also show the progress.
class ProgressDelegate : public QStyledItemDelegate
{
public:
    ProgressDelegate(VListCtrl *list) : QStyledItemDelegate(list), m_list(list) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base class paints the text first; the bar is then drawn in the space to its right.
        QStyledItemDelegate::paint(painter, option, index);
        auto *row = static_cast<TaskInstanceRow *>(m_list->shownRow(index.row()));
        if (!row)
            return;
        QString text;
        // The text is fetched again just to measure it. An empty cell means the instance has not
        // started, and it gets no bar.
        row->mvGetText(index.column(), text, 1024);
        if (text.isEmpty())
            return;
        const TaskInstance &r = row->moRecord();
        // drawProgress changes pen and brush. Saving and restoring keeps those changes from
        // reaching the cells painted next.
        painter->save();
        drawProgress(*painter, option.rect, option.fontMetrics.horizontalAdvance(text), r.mlProgress, r.mlProgressMax);
        painter->restore();
    }

private:
    VListCtrl *m_list;
};

} // namespace

// Draws the bar to the right of a cell's text and tells whether anything was drawn. For a cell 160
// wide and a text of 50, the left edge moves by 60 and leaves 100; the two insets of one pixel on
// each side leave 96 for the bar. Progress 1 of 4 then puts x 24 pixels from the left: green up to
// x, grey from x + 1.
bool drawProgress(QPainter &p, const QRect &cell, int textWidth, long progress, long progressMax)
{
    // A maximum of 0 means there is no progress to show, and it would also be the divisor below.
    if (progressMax == 0)
        return false;
    QRect r = cell;
    r.setLeft(r.left() + textWidth + 10);
    // Long texts or narrow columns leave no room; below 5 pixels even the frame is left out.
    if (r.width() < 5)
        return false;
    // A rounded frame, then the bar inside it: green up to the progress,
    // grey after it, both shaded from top to bottom.
    r.adjust(1, 1, -1, -1);
    p.setPen(QColor(178, 178, 178));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 1.5, 1.5);
    r.adjust(1, 1, -1, -1);
    const int w = r.width(), h = r.height();
    // The frame has already been painted, so the answer is true although no bar fits inside it.
    if (w <= 0 || h <= 0)
        return true;
    // An odd height gives the extra line to the lower part. With a height of 1 the upper part is
    // empty, so the first branch below never runs and never divides by half = 0.
    const int half = h / 2, rest = h - half;
    const int x = r.left() + int(float(progress) / float(progressMax) * float(w));
    const auto mulDiv = [](int a, int b, int c) { return c == 0 ? -1 : int(std::lround(double(a) * b / c)); };
    for (int n = 0; n < h; ++n) {
        const int y = r.top() + n;
        QColor done, open;
        if (n < half) {
            const int a = mulDiv(n, 60, half), b = mulDiv(n, 10, half);
            done = QColor(171 - a, 237 - b, 171 - a);
            const int g = 243 - mulDiv(n, 24, half);
            open = QColor(g, g, g);
        } else {
            const int m = n - half;
            const int c = mulDiv(m, 40, rest);
            done = QColor(12 + c, 182 + c, 20 + c);
            const int g = 202 + mulDiv(m, 32, rest);
            open = QColor(g, g, g);
        }
        // At full progress x lies one pixel past the right edge (width 96: x = left + 96, right =
        // left + 95), so the green part is cut at the edge and the grey part below is skipped.
        const int doneRight = std::min(x, r.right());
        if (doneRight >= r.left()) {
            p.setPen(done);
            p.drawLine(r.left(), y, doneRight, y);
        }
        if (x + 1 <= r.right()) {
            p.setPen(open);
            p.drawLine(x + 1, y, r.right(), y);
        }
    }
    return true;
}

// Decides which of the two lists an instance belongs to. The rows use the same test to choose
// their column table, so list and columns agree as long as both go through here.
bool isCompletedStatus(long status)
{
    return status == SpTasks::TaskStatus_Succeeded || status == SpTasks::TaskStatus_Cancelled
        || status == SpTasks::TaskStatus_Failed;
}

TaskColumn columnMeaning(bool completed, int column)
{
    // Both tables must keep the same number of entries, eight at present: only then does the
    // conditional yield an array that std::size can measure. A column index outside the table
    // gives -1, which moCellText turns into an empty text and miGetImage into no image.
    const auto &defs = completed ? kCompletedColumns : kPendingColumns;
    return column >= 0 && column < int(std::size(defs)) ? defs[column].meaning : TaskColumn(-1);
}

// --- TaskInstanceRow ---------------------------------------------------------

TaskInstanceRow::TaskInstanceRow(TaskInstance *record, TaskListDlg *owner, int dateStyle)
    : m_record(record)
    , m_owner(owner)
    , m_dateStyle(dateStyle)
{}

// The row owns its record, so a record handed to a row must not be deleted by anyone else.
TaskInstanceRow::~TaskInstanceRow() { delete m_record; }

// Takes over the new record and deletes the old one. mvRefresh uses this to update a row in place,
// which keeps the row object, and with it the selection, across refreshes.
void TaskInstanceRow::mvSetRecord(TaskInstance *record)
{
    // Without this test, setting the record the row already holds would delete it and keep a
    // dangling pointer.
    if (record == m_record)
        return;
    delete m_record;
    m_record = record;
}

namespace {

// The status of a success whose success notification could not be sent: a
// success carries a text only then (the archive server stores why, which
// the Error Message column and Details show). The status column, which the
// list shows at its first width, says so as well.
QString succeededUnsentText()
{
    return taskStateName(SpTasks::TaskStatus_Succeeded) + QStringLiteral(", notification not sent");
}

} // namespace

QString TaskInstanceRow::soStatusText(const TaskInstance &r)
{
    switch (r.mlStatus) {
    case SpTasks::TaskStatus_Succeeded:
        if (!QString(r.moErrorText).isEmpty())
            return succeededUnsentText();
        break;
    case SpTasks::TaskStatus_FailedAttempt:
        // The number shown is one less than mlAttempt: a record with mlAttempt 3 reads "Failed
        // attempt: 2".
        return text(54, QStringLiteral("Failed attempt:")) + u' ' + QString::number(r.mlAttempt - 1);
    case SpTasks::TaskStatus_Suspended:
        return text(55, QStringLiteral("Suspended by")) + u' ' + QString(r.moExecutedAs);
    case SpTasks::TaskStatus_Cancelled:
        return text(56, QStringLiteral("Cancelled by")) + u' ' + QString(r.moExecutedAs);
    default:
        break;
    }
    return taskStateName(r.mlStatus);
}

// Formats the span of two OLE dates as hours, minutes and seconds. For 1 day, 2 hours, 3 minutes
// and 4 seconds the totals are wd = 1, wh = 26, wm = 1563 and ws = 93784, which leaves 93784 -
// 93780 = 4 seconds, 1563 - 1560 = 3 minutes and 24 + 2 = 26 hours: "26:03:04".
QString TaskInstanceRow::soElapsed(double start, double end)
{
    // Half a second away from zero, then whole days, hours, minutes and
    // seconds of the span; days count into the hours.
    double span = end - start;
    // Fractions of a day are rarely exact in a double, so a span of 4 seconds may come out just
    // below 4. Truncating without this half second would then show 3.
    span += span >= 0 ? 5.787037037037037e-6 : -5.787037037037037e-6;
    const double wd = std::trunc(span);
    const double wh = std::trunc(span * 24);
    const double wm = std::trunc(span * 1440);
    const double ws = std::trunc(span * 86400);
    long long seconds = (long long)(ws - 60 * wm);
    long long minutes = (long long)(wm - 60 * wh);
    long long hours = (long long)(wd * 24 + (wh - 24 * wd));
    // When the end lies before the start, the parts come out as zero or negative, and clamping
    // them shows 00:00:00 instead of minus signs.
    if (seconds < 0)
        seconds = 0;
    if (minutes < 0)
        minutes = 0;
    if (hours < 0)
        hours = 0;
    return QString::asprintf("%.2lld:%.2lld:%.2lld", hours, minutes, seconds);
}

QString TaskInstanceRow::moCellText(TaskColumn column, double now) const
{
    const TaskInstance &r = *m_record;
    const bool completed = isCompletedStatus(r.mlStatus);
    switch (column) {
    case tcTask:
        return QString(r.moInstanceText).isEmpty()
            ? QString(r.moName)
            : QString(r.moName) + QStringLiteral(" (") + QString(r.moInstanceText) + u')';
    case tcStatus:
        return soStatusText(r);
    case tcAttempt:
        return r.mlAttempt > 0 ? QString::number(r.mlAttempt) : QString();
    case tcHost:
        return r.moHost.moName;
    case tcStart:
        // A start time of 0 stands for an instance that has not started. It empties the start, end
        // and elapsed cells alike, since none of them has a meaning yet.
        return r.mdStartTime == 0 ? QString() : formattedDate(r.mdStartTime, m_dateStyle);
    case tcEnd:
        return r.mdStartTime == 0 ? QString() : formattedDate(r.mdEndTime, m_dateStyle);
    case tcElapsed:
        // A completed instance has a fixed span. A pending one is measured up to now, so its cell
        // grows each time it is painted.
        return r.mdStartTime == 0 ? QString() : soElapsed(r.mdStartTime, completed ? r.mdEndTime : now);
    case tcBy:
        return r.moStartedBy;
    case tcError:
        // A stored text wins over the code, because it can say more than the general message for
        // an error code.
        return QString(r.moErrorText).isEmpty() ? errorText(HRESULT(r.mlErrorCode)) : QString(r.moErrorText);
    }
    return QString();
}

void TaskInstanceRow::mvGetText(int column, QString &out, int length)
{
    // The column table is chosen by the record's status, not by the list that asks. This holds
    // because mvRefresh never leaves a row in a list that does not match its status.
    const TaskColumn meaning = columnMeaning(isCompletedStatus(m_record->mlStatus), column);
    out = moCellText(meaning, nowOle());
    // The length counts a closing terminator as a buffer would, so 1024 lets 1023 characters
    // through. A length of 0 or less means no limit.
    if (length > 0 && out.size() > length - 1)
        out.truncate(length - 1);
}

// Gives an index into kImages, or -1 for no image. Status 2 or 3, for example, gives 4, the
// in-progress image. A change in the order of kImages has to be repeated here.
int TaskInstanceRow::miGetImage(int column)
{
    const long status = m_record->mlStatus;
    switch (columnMeaning(isCompletedStatus(status), column)) {
    case tcTask:
        return 0;
    case tcStatus:
        switch (status) {
        case 1:
            return 2;
        case 2:
        case 3:
            return 4;
        case 4:
        case 9:
            return 5;
        case 5:
        case 10:
        case 11:
            return 3;
        case 6:
        case 8:
            return 7;
        case 7:
            return 6;
        default:
            return -1;
        }
    case tcHost:
        // An instance in status 1 gets no computer image even if its record names a host.
        return status != 1 && !QString(m_record->moHost.moName).isEmpty() ? 8 : -1;
    default:
        return -1;
    }
}

bool TaskInstanceRow::mbOnInput(VListBits bits, const QPoint &, unsigned, int item, int, VListCtrl &list)
{
    if (!m_owner)
        return false;
    if (bits == VListBits_LDoubleClick) {
        // The id is passed rather than the row, because the refresh after the details box may drop
        // or change this row.
        m_owner->mvShowDetails(m_record->mllInstanceID);
        return false;
    }
    if (bits == VListBits_RButtonDown) {
        // A click on a selected row keeps the selection; on another row it
        // selects that row alone.
        QList<int> selected;
        list.mbGetSelectedItems(selected);
        if (!selected.contains(item))
            list.selectItem(item, false);
        // The menu runs its own event loop, and a timer refresh during it can remove this row from
        // the list and from m_known. The extra reference keeps the row alive until the chosen
        // command has run.
        RefPtr<TaskInstanceRow> keep(this);
        m_owner->mvShowRowMenu(list, this);
        return true;
    }
    return false;
}

// --- TaskListDlg -------------------------------------------------------------

TaskListDlg::TaskListDlg(VaultInfo *vault, SpTasks *tasks)
    : CDllDlg(&resources(), kTemplateTaskList, nullptr)
    , m_vault(vault)
    , m_tasks(tasks)
    , m_dateStyle(vault ? giGetDateFmt(vault->m_vaultName) : 0)
{}

TaskListDlg::~TaskListDlg()
{
    // The timer goes first, so that no refresh can fill the lists again while they are being
    // emptied.
    if (m_timer)
        m_timer->stop();
    // The lists release their rows; our references go with m_known.
    if (m_pending)
        m_pending->mvDeleteAllItems();
    if (m_completed)
        m_completed->mvDeleteAllItems();
}

// Replaces the way menus are run for all task lists in the process; an empty runner brings back
// the normal popup.
void TaskListDlg::setMenuRunner(MenuRunner runner) { menuRunner() = std::move(runner); }

// Puts the vault name into the format name itself, so a target can recognise its own vault from
// the list of formats without reading data. Percent encoding keeps the name valid there: "My
// Vault" becomes "id=My%20Vault".
QString TaskListDlg::soVaultDragFormat(const QString &vaultName)
{
    return QStringLiteral("application/x-helmstead-source;id=")
        + QString::fromLatin1(QUrl::toPercentEncoding(vaultName));
}

// Builds the window in a fixed order: texts and lists first, then the button connections, the
// first fill, the stored interval and last the timer. False means that the dialog could not be
// created, and then nothing else has been set up.
bool TaskListDlg::mbCreate(QWidget *parent, int width, int height)
{
    if (!Create(kTemplateTaskList, parent))
        return false;
    gvPushDefaultFile(QStringLiteral("Choreling"));
    mbInitStrWnd(this, QStringLiteral("TaskListDlg"));
    gvPopDefaultFile();
    m_pending = findControlAs<VListCtrl>(this, idPendingList);
    m_completed = findControlAs<VListCtrl>(this, idCompletedList);
    // Both lists share this image list. The images are added in the order of kImages, so the
    // numbers from miGetImage fit.
    m_images = std::make_shared<ImageListXP>(16, true);
    for (const char *name : kImages)
        m_images->add(namedIcon(QString::fromLatin1(name)).pixmap(16, 16).toImage());
    for (bool pending : {true, false}) {
        VListCtrl *list = mpoList(pending);
        list->setSmallImageList(m_images);
        // These are the two inputs that TaskInstanceRow::mbOnInput acts on; a new case there needs
        // its bit here as well.
        list->setInputMask(VListBits_RButtonDown | VListBits_LDoubleClick);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        int column = 0;
        // The time columns are at least as wide as a time in the vault's
        // date style in the list's font, so no time is cut.
        const QString sampleTime =
            formattedDate(hs::oleDateFromDateTime(QDateTime(QDate(2000, 12, 28), QTime(23, 58, 58))), m_dateStyle);
        // The sample has two digits in day, month, hour, minute and second. The 16 pixels are
        // added as room around the text.
        const int timeWidth = list->fontMetrics().horizontalAdvance(sampleTime) + 16;
        // The completed list's status column shows a success whose
        // notification was not sent whole.
        const int statusWidth = pending ? 0 : list->fontMetrics().horizontalAdvance(succeededUnsentText()) + 28;
        for (const ColumnDef &c :
             pending ? std::span<const ColumnDef>(kPendingColumns) : std::span<const ColumnDef>(kCompletedColumns)) {
            int width = c.width;
            if (c.meaning == tcStart || c.meaning == tcEnd)
                width = std::max(width, timeWidth);
            else if (c.meaning == tcStatus)
                width = std::max(width, statusWidth);
            // Columns are inserted in table order without gaps, which is what lets columnMeaning
            // use the list's column number as a table index.
            list->miInsertColumn(column++, text(c.textId, QString::fromLatin1(c.text)), width);
        }
        // The filter tells which list has the focus and handles F5 and Delete, which the lists
        // receive instead of the dialog.
        list->installEventFilter(this);
        // Column 5 is the elapsed time in the pending table. The view does not own a delegate, so
        // the list is made its parent and deletes it.
        if (pending)
            list->setItemDelegateForColumn(5, new ProgressDelegate(list));
        // Selecting in a list also makes it the target of the buttons, even when no focus event
        // arrives. mvRefresh blocks this signal while it restores selections.
        QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                         [this, pending] { mvSetPendingFocused(pending); });
    }
    QObject::connect(findControlAs<QPushButton>(this, idAddTask), &QPushButton::clicked, this, [this] { mvAddTask(); });
    QObject::connect(findControlAs<QPushButton>(this, idRemoveOrCancel), &QPushButton::clicked, this,
                     [this] { mvRemoveOrCancel(); });
    QObject::connect(findControlAs<QPushButton>(this, idSuspend), &QPushButton::clicked, this,
                     [this] { mvSetStatus(SpTasks::TaskStatus_Suspend); });
    QObject::connect(findControlAs<QPushButton>(this, idResume), &QPushButton::clicked, this,
                     [this] { mvSetStatus(SpTasks::TaskStatus_Resume); });
    QObject::connect(findControlAs<QPushButton>(this, idRestart), &QPushButton::clicked, this,
                     [this] { mvSetStatus(SpTasks::TaskStatus_Restart); });
    QObject::connect(findControlAs<QPushButton>(this, idDetails), &QPushButton::clicked, this, [this] {
        // Details needs exactly one row; the count is tested here again, independently of the
        // button's state.
        const QList<TaskInstanceRow *> rows = moSelectedRows(m_pendingFocused);
        if (rows.size() == 1)
            mvShowDetails(rows.first()->moRecord().mllInstanceID);
    });
    QObject::connect(findControlAs<QPushButton>(this, idOptions), &QPushButton::clicked, this, [this] { mvOptions(); });
    QObject::connect(findControlAs<QPushButton>(this, idTaskListHelp), &QPushButton::clicked, this, [this] {
        StrWnd::mbShowHelpOrTell(this, QStringLiteral("TaskListDlg"), QStringLiteral("Choreling"));
    });

    // The first fill is a full one, so a failing fetch is reported to the user here.
    mvRefresh(true);
    setGeometry(0, 0, width, height);
    setAcceptDrops(true);
    show();
    // Adding a task depends on the vault having a shell root on this machine; mvDrop needs the
    // same folder to check dropped tasks.
    const bool localView = m_vault && !SettingsLight().moGetShellRoot(m_vault->m_vaultName).isEmpty();
    findControl(this, idAddTask)->setEnabled(localView);
    long entry = 0;
    if (mbOpenOptions(entry)) {
        auto *dictionary = spMgr(m_vault.get())->mpoGetSp<SpDictionary>();
        SpStr value;
        short found = 0;
        if (SUCCEEDED(dictionary->mhGetAt(entry, kRefreshKey, value, &found)) && found) {
            // Text that is not a number reads as 0. That value, like 0 or a negative number,
            // leaves the interval the dialog was made with.
            const int n = QString(value).trimmed().toInt();
            if (n > 0)
                m_refreshInterval = n;
        }
    }
    m_timer = new QTimer(this);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { mvRefresh(false); });
    // The timer counts milliseconds: an interval of 5 gives 5000.
    m_timer->start(m_refreshInterval * 1000);
    return true;
}

// Finds the vault's options entry and hands out its id. True also promises that the manager and
// its dictionary exist, which callers rely on when they fetch the dictionary again without a test.
bool TaskListDlg::mbOpenOptions(long &id)
{
    SpMgr *mgr = spMgr(m_vault.get());
    auto *dictionary = mgr ? mgr->mpoGetSp<SpDictionary>() : nullptr;
    return dictionary && SUCCEEDED(dictionary->mhGetDicID(kOptionsEntry, 1, id));
}

// The pointers are plain and hold no reference. They are good only until the next refresh, so take
// a RefPtr or copy the id before anything that may refresh.
QList<TaskInstanceRow *> TaskListDlg::moSelectedRows(bool pending) const
{
    QList<TaskInstanceRow *> rows;
    VListCtrl *list = mpoList(pending);
    QList<int> indices;
    if (!list || !list->mbGetSelectedItems(indices))
        return rows;
    for (int i : std::as_const(indices))
        if (auto *row = static_cast<TaskInstanceRow *>(list->shownRow(i)))
            rows.append(row);
    return rows;
}

// Brings both lists in line with the store. Each fetched record goes to exactly one row: rows
// whose instance still exists take the new record, an instance that has completed gets a new row
// in the other list, a restarted one takes its row back to the pending list, and the rest get new
// rows on top. A full refresh drops the old rows first, so it also loses the selection.
void TaskListDlg::mvRefresh(bool full)
{
    if (!m_tasks || !m_pending)
        return;
    if (full) {
        m_known.clear();
        m_pending->mvDeleteAllItems();
        m_completed->mvDeleteAllItems();
    }
    Lst<TaskInstance *> fetched;
    const HRESULT hr = m_tasks->mhGetTaskInstances(long(m_vault->m_userId), fetched, true);
    // After a failure the fetched records belong to nobody yet and are deleted here. The rows of a
    // partial refresh stay as they were.
    if (FAILED(hr)) {
        for (TaskInstance *r : fetched)
            delete r;
        // Partial refreshes also come from the timer, which would open a box at every tick while
        // the fault lasts.
        if (full)
            showError(hr, this);
        return;
    }
    // The rows as the lists hold them now, and which of them are selected.
    QList<RefPtr<TaskInstanceRow>> pendingRows, completedRows;
    for (int i = 0; i < m_pending->arraySize(); ++i)
        pendingRows.append(static_cast<TaskInstanceRow *>(m_pending->arrayRow(i)));
    for (int i = 0; i < m_completed->arraySize(); ++i)
        completedRows.append(static_cast<TaskInstanceRow *>(m_completed->arrayRow(i)));
    // Selections are remembered as row pointers, which works because rows kept by a refresh remain
    // the same objects. The references taken above keep the pointers valid after the lists are
    // emptied.
    const QList<TaskInstanceRow *> selectedPending = moSelectedRows(true);
    const QList<TaskInstanceRow *> selectedCompleted = moSelectedRows(false);

    QHash<std::int64_t, TaskInstance *> byId;
    // fresh holds records without a row so far, taken those a row already owns, and moved those
    // that went from pending to completed.
    QSet<TaskInstance *> fresh, moved, taken;
    for (TaskInstance *r : fetched) {
        byId.insert(r->mllInstanceID, r);
        fresh.insert(r);
    }
    QList<RefPtr<TaskInstanceRow>> keptPending, keptCompleted, topPending, topCompleted;
    for (const RefPtr<TaskInstanceRow> &row : std::as_const(pendingRows)) {
        TaskInstance *r = byId.value(row->moRecord().mllInstanceID);
        if (!r)
            continue; // gone: removed from the list
        if (isCompletedStatus(r->mlStatus)) {
            // The record stays in fresh on purpose, so the loop over the fetched records below
            // makes a new row for it.
            moved.insert(r); // a new row shows it in the completed list
            continue;
        }
        // If two rows carried the same id, the first would have taken the record. A second owner
        // would delete it twice.
        if (!fresh.contains(r))
            continue;
        row->mvSetRecord(r);
        taken.insert(r);
        fresh.remove(r);
        keptPending.append(row);
    }
    for (const RefPtr<TaskInstanceRow> &row : std::as_const(completedRows)) {
        TaskInstance *r = byId.value(row->moRecord().mllInstanceID);
        // A moved record is left alone here, so that it reaches the top of the list as a new row
        // instead of taking over an older one.
        if (!r || !fresh.contains(r) || moved.contains(r))
            continue;
        row->mvSetRecord(r);
        taken.insert(r);
        fresh.remove(r);
        if (isCompletedStatus(r->mlStatus))
            keptCompleted.append(row);
        else
            topPending.prepend(row); // restarted: the same row moves to the top of the pending list
    }
    // What is still fresh is new to its list. Prepending puts the last one fetched on top: new ids
    // 7, 8, 9 are shown as 9, 8, 7.
    for (TaskInstance *r : fetched) {
        if (!fresh.contains(r))
            continue;
        fresh.remove(r);
        taken.insert(r);
        RefPtr<TaskInstanceRow> row(new TaskInstanceRow(r, this, m_dateStyle));
        if (isCompletedStatus(r->mlStatus))
            topCompleted.prepend(row);
        else
            topPending.prepend(row);
    }
    for (TaskInstance *r : fetched)
        if (!taken.contains(r))
            delete r;

    const auto apply = [](VListCtrl *list, const QList<RefPtr<TaskInstanceRow>> &rows,
                          const QList<TaskInstanceRow *> &selected) {
        // Restoring the selection would otherwise fire selectionChanged for either list and change
        // m_pendingFocused behind the user's back. The view misses these signals too, hence the
        // explicit update of the viewport at the end.
        const QSignalBlocker block(list->selectionModel());
        list->mvDeleteAllItems();
        for (const RefPtr<TaskInstanceRow> &row : rows)
            list->mvAddItem(row.get());
        list->mvUpdateItems(false, true);
        list->clearSelection();
        bool first = true;
        for (int i = 0; i < rows.size(); ++i) {
            if (!selected.contains(rows[i].get()))
                continue;
            // The first row replaces the selection and the following ones extend it, so a
            // selection of several rows survives.
            list->selectItem(i, !first);
            first = false;
        }
        list->viewport()->update();
    };
    // New, moved and restarted rows come first; the kept rows follow in the order they already
    // had.
    const QList<RefPtr<TaskInstanceRow>> newPending = topPending + keptPending;
    const QList<RefPtr<TaskInstanceRow>> newCompleted = topCompleted + keptCompleted;
    apply(m_pending, newPending, selectedPending);
    apply(m_completed, newCompleted, selectedCompleted);
    // Assigned after the lists have the new rows. Rows that are gone lose their last references
    // when this method returns.
    m_known = newPending + newCompleted;
    mvUpdateButtons();
}

void TaskListDlg::mvSetPendingFocused(bool pending)
{
    m_pendingFocused = pending;
    mvUpdateButtons();
}

// A command is available as soon as one selected row can take it. Rows in status 2 and 5 together
// enable both Suspend and Resume, and mvSetStatus then skips the rows a command does not suit.
TaskListDlg::CommandStates TaskListDlg::mvGetCommandStates() const
{
    CommandStates s;
    const QList<TaskInstanceRow *> rows = moSelectedRows(m_pendingFocused);
    s.details = rows.size() == 1;
    for (const TaskInstanceRow *row : rows) {
        const long status = row->moRecord().mlStatus;
        s.removeOrCancel = s.removeOrCancel || status != SpTasks::TaskStatus_Cancel;
        s.suspend = s.suspend || status == 2 || status == 3 || status == 4;
        s.resume = s.resume || status == 5;
        s.restart = s.restart || status == 9;
    }
    return s;
}

void TaskListDlg::mvUpdateButtons()
{
    // Selection and focus changes may arrive while there is no window yet, and then there are no
    // buttons to set.
    if (!mbIsCreated())
        return;
    const CommandStates s = mvGetCommandStates();
    // One button serves both lists: it cancels pending instances and removes completed ones, so
    // its caption follows the active list just as mvRemoveOrCancel does.
    findControlAs<QPushButton>(this, idRemoveOrCancel)->setText(m_pendingFocused ? cancelText() : removeText());
    findControl(this, idDetails)->setEnabled(s.details);
    findControl(this, idRemoveOrCancel)->setEnabled(s.removeOrCancel);
    findControl(this, idSuspend)->setEnabled(s.suspend);
    findControl(this, idResume)->setEnabled(s.resume);
    findControl(this, idRestart)->setEnabled(s.restart);
}

void TaskListDlg::mvSetStatus(long status)
{
    const QList<TaskInstanceRow *> rows = moSelectedRows(m_pendingFocused);
    if (rows.isEmpty())
        return;
    for (TaskInstanceRow *row : rows) {
        RefPtr<TaskInstanceRow> keep(row);
        const long current = row->moRecord().mlStatus;
        bool allowed = false;
        // Which request a row accepts depends on its present status. For example, status 5 can be
        // cancelled or resumed, and status 9 can only be restarted; a status without a case
        // accepts nothing.
        switch (current) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 11:
            allowed = status == SpTasks::TaskStatus_Cancel || status == SpTasks::TaskStatus_Suspend;
            break;
        case 5:
            allowed = status == SpTasks::TaskStatus_Cancel || status == SpTasks::TaskStatus_Resume;
            break;
        case 9:
            allowed = status == SpTasks::TaskStatus_Restart;
            break;
        default:
            break;
        }
        // In a mixed selection the unsuitable rows are passed over silently; the others are still
        // changed.
        if (!allowed)
            continue;
        const HRESULT hr = m_tasks->mhSetTaskStatus(row->moRecord().mllInstanceID, status, long(m_vault->m_userId), 0,
                                                    nullptr, nullptr, nullptr);
        // A failure is reported for its own row and does not stop the loop.
        if (FAILED(hr))
            showError(hr, this);
    }
    mvRefresh(false);
}

void TaskListDlg::mvRemoveCompleted()
{
    // This deletes records, so it does nothing while the pending list is the active one.
    if (m_pendingFocused)
        return;
    const QList<TaskInstanceRow *> rows = moSelectedRows(false);
    if (rows.isEmpty())
        return;
    // The ids are collected first and deleted in a single call, so there is one result and at most
    // one error box.
    Lst<std::int64_t> ids;
    for (const TaskInstanceRow *row : rows)
        ids.AddTail(row->moRecord().mllInstanceID);
    const HRESULT hr = m_tasks->mhDeleteTaskInstances(ids, long(m_vault->m_userId));
    if (FAILED(hr))
        showError(hr, this);
    mvRefresh(false);
}

void TaskListDlg::mvRemoveOrCancel()
{
    if (m_pendingFocused)
        mvSetStatus(SpTasks::TaskStatus_Cancel);
    else
        mvRemoveCompleted();
}

void TaskListDlg::mvShowDetails(std::int64_t instanceId)
{
    // mvShowRowMenu passes 0 when it has no row, and that ends here.
    if (instanceId <= 0)
        return;
    TaskDetailsDlg details(m_vault.get(), m_tasks, instanceId, m_dateStyle, m_refreshInterval, this);
    details.DoModal();
    mvRefresh(false);
}

void TaskListDlg::mvShowRowMenu(VListCtrl &list, TaskInstanceRow *row)
{
    // Must come before the states are read: both the states and the chosen command work on the
    // active list, which may have been the other one until this click.
    mvSetPendingFocused(&list == m_pending);
    const CommandStates s = mvGetCommandStates();
    QMenu menu(&list);
    QAction *details = menu.addAction(TSS_internal(1074, QStringLiteral("TaskPropertyPageScheduling"),
                                                   QStringLiteral("Choreling"), QStringLiteral("Details")));
    details->setEnabled(s.details);
    // The default action is shown in bold and matches what a double click on the row does.
    menu.setDefaultAction(details);
    // A command that does not belong to this list stays null. Below, chosen is known not to be
    // null, so it cannot match one of these by accident.
    QAction *restart = nullptr, *suspend = nullptr, *resume = nullptr;
    const auto item = [&](int id, const char *english, bool enabled) {
        QAction *a = menu.addAction(
            TSS_internal(id, QStringLiteral("TaskListDlg"), QStringLiteral("Choreling"), QString::fromLatin1(english)));
        a->setEnabled(enabled);
        return a;
    };
    if (&list == m_completed) {
        restart = item(1149, "Restart", s.restart);
    } else {
        suspend = item(1002, "Suspend", s.suspend);
        resume = item(1004, "Resume", s.resume);
    }
    QAction *last = menu.addAction(m_pendingFocused ? cancelText() : removeText());
    last->setEnabled(s.removeOrCancel);
    QAction *chosen = runMenu(menu, QCursor::pos());
    if (!chosen)
        return;
    // Read after the menu has closed. A refresh may have given the row a new record in the
    // meantime, but one with the same instance id.
    const std::int64_t id = row ? row->moRecord().mllInstanceID : 0;
    if (chosen == details)
        mvShowDetails(id);
    else if (chosen == restart)
        mvSetStatus(SpTasks::TaskStatus_Restart);
    else if (chosen == suspend)
        mvSetStatus(SpTasks::TaskStatus_Suspend);
    else if (chosen == resume)
        mvSetStatus(SpTasks::TaskStatus_Resume);
    else if (chosen == last)
        mvRemoveOrCancel();
}

void TaskListDlg::mvSetRefreshInterval(int seconds, bool store)
{
    // A timer interval of 0 would fire without pause, so anything that is not positive is refused.
    if (seconds <= 0)
        return;
    long entry = 0;
    if (store && mbOpenOptions(entry))
        spMgr(m_vault.get())->mpoGetSp<SpDictionary>()->mhSetAt(entry, kRefreshKey, QString::number(seconds));
    // The timer stands still during the refresh and is started again afterwards, so the next tick
    // comes a full new interval later.
    if (m_timer)
        m_timer->stop();
    mvRefresh(false);
    m_refreshInterval = seconds;
    if (m_timer)
        m_timer->start(seconds * 1000);
}

void TaskListDlg::mvShowRefreshMenu(const QPoint &at)
{
    QMenu menu(this);
    for (const char *seconds : kIntervals) {
        QAction *a = menu.addAction(QString::fromLatin1(seconds));
        // An interval that is not in the menu, such as 7, simply leaves it without a default
        // entry.
        if (QString::fromLatin1(seconds).toInt() == m_refreshInterval)
            menu.setDefaultAction(a);
    }
    QAction *chosen = runMenu(menu, at);
    if (chosen && chosen->text().toInt() > 0)
        mvSetRefreshInterval(chosen->text().toInt(), true);
}

// Loads the stored limits into the dialog and writes them back on OK. Without a dictionary the
// dialog still opens with its own defaults, but nothing is stored.
void TaskListDlg::mvOptions()
{
    TaskListOptionsDlg dlg(this);
    long entry = 0;
    const bool open = mbOpenOptions(entry);
    auto *dictionary = open ? spMgr(m_vault.get())->mpoGetSp<SpDictionary>() : nullptr;
    const auto read = [&](const QString &key, bool &all, int &limit) {
        SpStr value;
        short found = 0;
        // A key that is missing leaves the dialog's default. A stored "-1" sets the keep-all
        // choice and leaves the limit untouched; "50" clears that choice and sets the limit to 50.
        if (dictionary && SUCCEEDED(dictionary->mhGetAt(entry, key, value, &found)) && found) {
            const int n = QString(value).trimmed().toInt();
            all = n == -1;
            if (!all)
                limit = n;
        }
    };
    read(kKeepSuccKey, dlg.m_keepAllSucc, dlg.m_succLimit);
    read(kKeepFailKey, dlg.m_keepAllFail, dlg.m_failLimit);
    if (dlg.DoModal() != QDialog::Accepted)
        return;
    if (dictionary) {
        dictionary->mhSetAt(entry, kKeepSuccKey, QString::number(dlg.m_keepAllSucc ? -1 : dlg.m_succLimit));
        dictionary->mhSetAt(entry, kKeepFailKey, QString::number(dlg.m_keepAllFail ? -1 : dlg.m_failLimit));
    }
    mvRefresh(true);
}

void TaskListDlg::mvAddTask()
{
    AddTaskDlg dlg(m_tasks, long(m_vault->m_userId), this);
    // The placeholder for an empty task list carries -1, so it never reaches the launch.
    if (dlg.DoModal() == QDialog::Accepted && dlg.mlChosenTask() > 0)
        mvLaunchTask(dlg.mlChosenTask());
}

// Launches one task over its own logged-in vault connection. Each step runs only if the one before
// succeeded, so hr ends up with the first failure, which is reported once at the end.
void TaskListDlg::mvLaunchTask(long taskId)
{
    TaskInstanceEx launch;
    launch.mlTaskID = taskId;
    long value = 0;
    HRESULT hr = m_tasks->mhGetLaunchTaskInfo(taskId, launch.mllTaskFlags, value);
    // Declared before the vault pointer and therefore destroyed after it: the mark still stands
    // while the connection is released.
    hs::AdminThreadMarkScope mark;
    ComPtr<IVonkVault> vault;
    if (SUCCEEDED(hr)) {
        ComPtr<IUnknown> unknown;
        hr = CoCreateInstance(vonk::CLSID_VonkVault, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid());
        if (SUCCEEDED(hr))
            hr = OleRun(unknown.get());
        if (SUCCEEDED(hr))
            hr = unknown.as(vault);
    }
    if (SUCCEEDED(hr)) {
        ComPtr<IVonkPrivateLogin> login;
        // The launch gets the vault only after this login, made with the name and password of the
        // user who is working in the vault.
        hr = vault.as(login);
        if (SUCCEEDED(hr))
            hr = login->Login(vonk::privateLoginAccessString(), m_vault->m_userName, m_vault->m_userPassword,
                              m_vault->m_vaultName);
    }
    if (SUCCEEDED(hr))
        hr = ghLaunchTask(launch, std::int32_t(value), this, vault.get(), spMgr(m_vault.get()));
    if (FAILED(hr)) {
        showError(hr, this);
        return;
    }
    mvRefresh(false);
}

// Both formats have to be there: the task data, and the marker that names this very vault. The
// answer is kept for dragMoveEvent.
bool TaskListDlg::mbCheckDrop(const QMimeData *data)
{
    m_dropAllowed = data && m_vault && data->hasFormat(QString::fromLatin1(kTaskClipboardFormat))
        && data->hasFormat(soVaultDragFormat(m_vault->m_vaultName));
    return m_dropAllowed;
}

// The vault name in the drag format is not enough to launch. The GUID in the task data must also
// equal the VaultID stored in desktop.ini under the vault's local folder; if either is unreadable
// or they differ, the drop ends without a launch.
void TaskListDlg::mvDrop(const QMimeData *data)
{
    if (!mbCheckDrop(data))
        return;
    GUID vaultGuid;
    QList<long> ids;
    if (!parseTaskPayload(data->data(QString::fromLatin1(kTaskClipboardFormat)), &vaultGuid, &ids))
        return;
    QString folder = SettingsLight().moGetShellRoot(m_vault->m_vaultName);
    if (folder.isEmpty())
        return;
    // Brings the folder to one form before the file name is added: C:\Vaults\Main becomes
    // C:/Vaults/Main/.
    folder.replace(u'\\', u'/');
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QString text = QSettings(folder + QStringLiteral("desktop.ini"), QSettings::IniFormat)
                             .value(QStringLiteral("Velmora/VaultID"))
                             .toString();
    // A braced GUID takes 38 characters, so the cut at 50 loses nothing of a valid one.
    const auto guid = Guid::parseBraced(text.left(50));
    if (!guid || *guid != vaultGuid)
        return;
    // Tasks are launched one after another in the order of the data; a failing one shows its error
    // and the next still starts.
    for (long id : std::as_const(ids))
        mvLaunchTask(id);
}

void TaskListDlg::dragEnterEvent(QDragEnterEvent *event)
{
    if (mbCheckDrop(event->mimeData())) {
        // Set to copy explicitly, so the source is not told that its tasks were moved.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TaskListDlg::dragMoveEvent(QDragMoveEvent *event)
{
    // Move events come in quick succession, so the answer found on entering is used again instead
    // of testing the formats each time.
    if (m_dropAllowed) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void TaskListDlg::dropEvent(QDropEvent *event)
{
    if (!mbCheckDrop(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The launch shows boxes; it runs after the drag has ended.
    const QMimeData *data = event->mimeData();
    // The event's data lives only as long as the drag, but the launch runs later. Every format is
    // copied because mvDrop tests the formats again.
    auto *copy = new QMimeData;
    for (const QString &format : data->formats())
        copy->setData(format, data->data(format));
    // With this as context, the call is dropped if the dialog is destroyed before it runs.
    QTimer::singleShot(0, this, [this, copy] {
        std::unique_ptr<QMimeData> owned(copy);
        mvDrop(owned.get());
    });
}

void TaskListDlg::mouseReleaseEvent(QMouseEvent *event)
{
    // Ctrl with the right button on the dialog's own area opens the interval menu; any other click
    // keeps its normal handling.
    if (event->button() == Qt::RightButton && (event->modifiers() & Qt::ControlModifier)) {
        mvShowRefreshMenu(event->globalPosition().toPoint());
        return;
    }
    CDllDlg::mouseReleaseEvent(event);
}

bool TaskListDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pending || watched == m_completed) {
        // The focus event is only noted and goes on to the list, which needs it as well.
        if (event->type() == QEvent::FocusIn)
            mvSetPendingFocused(watched == m_pending);
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_F5) {
                mvRefresh(false);
                // F5 ends here, while Delete runs its command and still travels on to the list.
                return true;
            }
            if (key == Qt::Key_Delete)
                mvRemoveOrCancel();
        }
    }
    return CDllDlg::eventFilter(watched, event);
}

void TaskListDlg::resizeEvent(QResizeEvent *event) { CDllDlg::resizeEvent(event); }

// --- TaskListOptionsDlg ------------------------------------------------------

TaskListOptionsDlg::TaskListOptionsDlg(QWidget *parent) : CDllDlg(&resources(), kTemplateOptions, parent) {}

bool TaskListOptionsDlg::OnInitDialog()
{
    gvPushDefaultFile(QStringLiteral("Choreling"));
    mbInitStrWnd(this, QStringLiteral("TaskListOptionsDlg"));
    gvPopDefaultFile();
    const auto bind = [this](int allId, int someId, int limitId, bool all, int limit) {
        // Exactly one of the two buttons starts checked. The connection is made afterwards, so the
        // limit's first state is set by hand below.
        findControlAs<QRadioButton>(this, all ? allId : someId)->setChecked(true);
        auto *box = inner<QSpinBox>(this, limitId);
        box->setValue(limit);
        box->setEnabled(!all);
        // Listening to one button is enough: the two exclude each other, so this one toggles
        // whichever is clicked.
        QObject::connect(findControlAs<QRadioButton>(this, allId), &QRadioButton::toggled, this,
                         [box](bool on) { box->setEnabled(!on); });
    };
    bind(idKeepAllSucc, idKeepSomeSucc, idSuccLimit, m_keepAllSucc, m_succLimit);
    bind(idKeepAllFail, idKeepSomeFail, idFailLimit, m_keepAllFail, m_failLimit);
    QObject::connect(findControlAs<QPushButton>(this, 1), &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(findControlAs<QPushButton>(this, 2), &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(findControlAs<QPushButton>(this, idTaskListHelp), &QPushButton::clicked, this, [this] {
        StrWnd::mbShowHelpOrTell(this, QStringLiteral("TaskListOptionsDlg"), QStringLiteral("Choreling"));
    });
    return true;
}

void TaskListOptionsDlg::accept()
{
    // Both numbers must lie from 0 to 1000000, also the one of a group that
    // keeps all records.
    for (int id : {idSuccLimit, idFailLimit}) {
        auto *box = inner<QSpinBox>(this, id);
        // Since negative numbers are refused, a limit can never be mistaken for the -1 that
        // mvOptions stores for keeping all records.
        if (box->value() < 0 || box->value() > 1000000) {
            alertpane::prompter().messageBox(QStringLiteral("Please enter an integer between 0 and 1000000."),
                                             MB_OK | MB_ICONEXCLAMATION, QString(), this);
            box->setFocus();
            // The dialog stays open with its members unchanged, so the caller never sees one new
            // limit beside an old one.
            return;
        }
    }
    m_keepAllSucc = findControlAs<QRadioButton>(this, idKeepAllSucc)->isChecked();
    m_keepAllFail = findControlAs<QRadioButton>(this, idKeepAllFail)->isChecked();
    m_succLimit = inner<QSpinBox>(this, idSuccLimit)->value();
    m_failLimit = inner<QSpinBox>(this, idFailLimit)->value();
    CDllDlg::accept();
}

// --- AddTaskDlg --------------------------------------------------------------

AddTaskDlg::AddTaskDlg(SpTasks *tasks, long userId, QWidget *parent)
    : CDllDlg(&resources(), kTemplateAddTask, parent)
    , m_tasks(tasks)
    , m_userId(userId)
{}

bool AddTaskDlg::OnInitDialog()
{
    gvPushDefaultFile(QStringLiteral("Choreling"));
    mbInitStrWnd(this, QStringLiteral("AddTaskDlg"));
    gvPopDefaultFile();
    auto *combo = findControlAs<QComboBox>(this, idTaskCombo);
    const QIcon icon = namedIcon(QStringLiteral("PNG_TASK"));
    Lst<ShortTaskInfo> tasks;
    // A missing task interface is treated like a failed fetch and takes the same way out below.
    const HRESULT hr = m_tasks ? m_tasks->mhGetShortTaskInfo(tasks, m_userId) : E_POINTER;
    // Connected before the result is looked at, so that Cancel and Help also work in a dialog
    // whose list could not be read.
    QObject::connect(findControlAs<QPushButton>(this, 1), &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(findControlAs<QPushButton>(this, 2), &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(findControlAs<QPushButton>(this, idTaskListHelp), &QPushButton::clicked, this, [this] {
        StrWnd::mbShowHelpOrTell(this, QStringLiteral("AddTaskDlg"), QStringLiteral("Choreling"));
    });
    if (FAILED(hr)) {
        showError(hr, this);
        findControl(this, 1)->setEnabled(false);
        return true;
    }
    // Only the tasks that run on the computer where they are started, the
    // last received first.
    for (const ShortTaskInfo &t : tasks)
        if (t.mllFlags & TaskFlag_ExecOnInitiator)
            combo->insertItem(0, icon, QString(t.moName), qint64(t.mlTaskID));
    // The placeholder keeps the box from being blank; its -1 makes mvOnSelection disable OK.
    if (combo->count() == 0)
        combo->addItem(text(58, QStringLiteral("<There are no tasks available for selection>")), qint64(-1));
    combo->setCurrentIndex(0);
    // Connected after the first index is set, and the handler is then called once by hand, so it
    // runs exactly once for the starting entry.
    QObject::connect(combo, &QComboBox::currentIndexChanged, this, [this] { mvOnSelection(); });
    mvOnSelection();
    return true;
}

void AddTaskDlg::mvOnSelection()
{
    auto *combo = findControlAs<QComboBox>(this, idTaskCombo);
    // An index below 0 means that nothing is selected; the earlier choice is then kept.
    if (combo->currentIndex() >= 0)
        m_chosen = long(combo->currentData().toLongLong());
    findControl(this, 1)->setEnabled(m_chosen != -1);
}

} // namespace choreling
