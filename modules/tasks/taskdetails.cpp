/*
 * Shows one task instance and keeps it current while the dialog is open. The dialog owns the
 * loaded record: its timer calls mvReload, which reads a fresh record, points the COM instance
 * object at it and passes it to the General page. That page copies the start and end times, so its
 * own one-second timer can count on without asking the server. The add-in's tab is tried once,
 * after the first load, because the conditions for it come from the record. On destruction the
 * add-in's page and the COM object must be detached before the dialog's children and the record
 * go.
 */
#include "modules/tasks/taskdetails.h"

#include "modules/tasks/chcommon.h"
#include "modules/tasks/datefmt.h"
#include "modules/tasks/tasklist.h"

#include "outside/alertpane/msgbox.h"
#include "outside/vaultclient/addinkit.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"

#include "platform/hresult_codes.h"
#include "platform/systime.h"
#include "platform/threadmark.h"

#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace choreling {

namespace {

// These ids tie the templates registered in detailsResources to the dialogs built from them; a
// constructor must name the same id as the template it expects.
constexpr int kTemplateDetails = 1017;
constexpr int kTemplateGeneral = 1019;

// Label id, field id, label text of the General page.
struct FieldDef
{
    // Zero, with a null text, in the progress row: the template builder handles that row by its
    // field id before it reads the label or the text.
    int label;
    int field;
    const char *text;
};
// The order of the entries is the order of the rows on the page. A new row needs only an entry
// here, plus the line in mvShowInstance that fills it.
const FieldDef kFields[] = {
    {1107, idFieldTask, "Task:"},
    {1109, idFieldStatus, "Status:"},
    {1111, idFieldAttempt, "Attempt:"},
    {1067, idFieldStart, "Start time:"},
    {1070, idFieldEnd, "End time:"},
    {1115, idFieldElapsed, "Elapsed time:"},
    {0, idFieldProgress, nullptr},
    {idLabelGuid, idFieldGuid, "Instance GUID:"},
    {1118, idFieldStartedBy, "Started by:"},
    {1120, idFieldStartedFrom, "Started from:"},
    {idLabelExecutedAs, idFieldExecutedAs, "Executing as:"},
    {idLabelExecutedOn, idFieldExecutedOn, "Executing on:"},
    {idLabelErrorMessage, idFieldErrorMessage, "Error message:"},
    {idLabelErrorCode, idFieldErrorCode, "Error code:"},
};

// Built on the first call and shared by both dialog classes. The templates are stored as
// functions, so the controls they make belong to the dialog passed in and not to this static
// object.
const DlgResources &detailsResources()
{
    static DlgResources res = [] {
        DlgResources r;
        r.mvAddTemplate(kTemplateDetails, [](QDialog &d) {
            d.setWindowTitle(QStringLiteral("Task Details"));
            d.setSizeGripEnabled(true);
            auto *layout = new QVBoxLayout(&d);
            layout->addWidget(newControl<QTabWidget>(&d, idDetailsTabs), 1);
            auto *buttons = new QHBoxLayout;
            buttons->addStretch(1);
            auto *ok = newControl<QPushButton>(&d, 1);
            ok->setText(QStringLiteral("OK"));
            buttons->addWidget(ok);
            auto *help = newControl<QPushButton>(&d, idTaskListHelp);
            help->setText(QStringLiteral("Help"));
            buttons->addWidget(help);
            layout->addLayout(buttons);
        });
        r.mvAddTemplate(kTemplateGeneral, [](QDialog &d) {
            auto *grid = new QGridLayout(&d);
            int row = 0;
            for (const FieldDef &f : kFields) {
                // The bar sits in column 1 beneath the fields and has no label, so it takes its
                // row number and skips the label code.
                if (f.field == idFieldProgress) {
                    grid->addWidget(newControl<QProgressBar>(&d, f.field), row++, 1);
                    continue;
                }
                auto *label = newControl<QLabel>(&d, f.label);
                label->setText(QString::fromLatin1(f.text));
                auto *field = newControl<QLineEdit>(&d, f.field);
                field->setReadOnly(true);
                grid->addWidget(label, row, 0);
                grid->addWidget(field, row++, 1);
            }
            // After the loop, row is one past the last used row; giving that empty row the stretch
            // keeps the fields together at the top.
            grid->setRowStretch(row, 1);
            // Both widgets stay in the layout but hidden until mousePressEvent reveals them, while
            // mvShowInstance keeps filling the field.
            findControl(&d, idLabelGuid)->hide();
            findControl(&d, idFieldGuid)->hide();
        });
        return r;
    }();
    return res;
}

// Every field is a read-only one-line box: a text wider than the box shows
// from its start (setText leaves the cursor, and so the view, at its end).
void setField(QWidget *page, int id, const QString &value)
{
    if (auto *edit = findControlAs<QLineEdit>(page, id)) {
        // Reloads and the one-second timer mostly bring the same text again. Leaving the box alone
        // then keeps the user's selection and scroll position.
        if (edit->text() == value)
            return;
        edit->setText(value);
        edit->setCursorPosition(0);
    }
}

} // namespace

// Builds name, hexadecimal code and the code's own message in turn, leaving out what would repeat.
// A code such as 0x80040210 with the name N gives "N (0x080040210)"; the format puts a literal 0
// before the eight digits.
QString errorCodeText(long code, const QString &message)
{
    const HRESULT hr = HRESULT(code);
    QString out = ErrCode(hr).moGetName();
    const std::uint32_t u = std::uint32_t(code);
    const bool ours = (u >= 0x80040200u && u <= 0x800403F4u) || (u >= 0x80040400u && u <= 0x800405F4u);
    // When no name is known the name is itself the hexadecimal text, so appending the code would
    // show it twice. Codes from 0x80040432 to 0x800404C4 get the suffix whatever their name looks
    // like.
    const bool named = !out.startsWith(QLatin1String("0x")) || (u >= 0x80040432u && u <= 0x800404C4u);
    if (ours && named)
        out += QString::asprintf(" (0x0%X)", u);
    const QString codeMessage = ErrCode(hr).moGetText();
    // The comparison ignores case. mvShowInstance falls back to this same message when the
    // instance has no text of its own, and then nothing is appended here.
    if (message.compare(codeMessage, Qt::CaseInsensitive) != 0)
        out += QStringLiteral(", '") + codeMessage + u'\'';
    return out;
}

// --- TaskDetailsPageGeneral --------------------------------------------------

TaskDetailsPageGeneral::TaskDetailsPageGeneral(int dateStyle, QWidget *parent)
    : CDllDlg(&detailsResources(), kTemplateGeneral, parent)
    , m_dateStyle(dateStyle)
{}

bool TaskDetailsPageGeneral::OnInitDialog()
{
    gvPushDefaultFile(QStringLiteral("Choreling"));
    mbInitStrWnd(this, QStringLiteral("TaskDetailsPageGeneral"));
    gvPopDefaultFile();
    // The timer is a child of the page and stops with it. Ticks before the first mvShowInstance
    // find m_start at 0 and leave the field empty.
    auto *timer = new QTimer(this);
    QObject::connect(timer, &QTimer::timeout, this, [this] { mvShowElapsed(); });
    timer->start(1000);
    return true;
}

void TaskDetailsPageGeneral::mvShowInstance(const TaskInstanceEx &r)
{
    setField(this, idFieldTask, r.moName);
    // A success that carries a text (its success notification could not be
    // sent, and the archive server stored why) says so in its status, as the
    // task list's status column does, and shows that text too; every other
    // status shows its state's name.
    const bool unsent = r.mlStatus == SpTasks::TaskStatus_Succeeded && !QString(r.moErrorText).isEmpty();
    setField(this, idFieldStatus, unsent ? TaskInstanceRow::soStatusText(r) : taskStateName(r.mlStatus));
    setField(this, idFieldAttempt, QString::number(r.mlAttempt));
    setField(this, idFieldStart, r.mdStartTime == 0 ? QString() : formattedDate(r.mdStartTime, m_dateStyle));
    setField(this, idFieldEnd, r.mdStartTime == 0 ? QString() : formattedDate(r.mdEndTime, m_dateStyle));
    // Stored before mvShowElapsed is called, since that method reads only these members and the
    // timer uses them again between reloads.
    m_start = r.mdStartTime;
    m_end = r.mdEndTime;
    mvShowElapsed();
    if (auto *bar = findControlAs<QProgressBar>(this, idFieldProgress)) {
        // The range has to be set first because QProgressBar ignores a value outside its current
        // range. Negative numbers are raised to 0; a maximum of 0 gives the range 0 to 0, which Qt
        // draws as a busy indicator.
        bar->setRange(0, int(std::max(0L, r.mlProgressMax)));
        bar->setValue(int(std::max(0L, r.mlProgress)));
    }
    // The GUID's text has 38 characters with its braces; taking 36 from position 1 drops both.
    setField(this, idFieldGuid, r.moInstanceGUID.isNull() ? QString() : r.moInstanceGUID.toString().mid(1, 36));
    setField(this, idFieldStartedBy, r.moStartedBy);
    setField(this, idFieldStartedFrom, r.moStartedFrom);
    setField(this, idFieldExecutedAs, r.moExecutedAs);
    setField(this, idFieldExecutedOn, r.moHost.moName);
    const QString message =
        QString(r.moErrorText).isEmpty() ? ErrCode(HRESULT(r.mlErrorCode)).moGetText() : QString(r.moErrorText);
    setField(this, idFieldErrorMessage, message);
    setField(this, idFieldErrorCode, errorCodeText(r.mlErrorCode, message));
    // The message appears for a failure or an unsent notification, the code only for a failure
    // with a negative code, as failing HRESULTs are. A failed task with code 0 therefore shows its
    // message alone.
    const bool failed = r.mlStatus == SpTasks::TaskStatus_Failed;
    mbShowCtrl(idLabelErrorMessage, failed || unsent);
    mbShowCtrl(idFieldErrorMessage, failed || unsent);
    mbShowCtrl(idLabelErrorCode, failed && r.mlErrorCode < 0);
    mbShowCtrl(idFieldErrorCode, failed && r.mlErrorCode < 0);
    // The flag makes the relabelling happen once, at the first completed status seen, and the
    // labels are not turned back afterwards.
    if (isCompletedStatus(r.mlStatus) && !m_executed) {
        m_executed = true;
        findControlAs<QLabel>(this, idLabelExecutedAs)->setText(text(69, QStringLiteral("Executed by:")));
        findControlAs<QLabel>(this, idLabelExecutedOn)->setText(text(70, QStringLiteral("Executed from:")));
    }
}

void TaskDetailsPageGeneral::mvShowElapsed()
{
    if (m_start == 0) {
        setField(this, idFieldElapsed, QString());
        return;
    }
    // A running instance has end 0 and is measured against the current time. Once an end is
    // stored, further ticks compute the same text, so the figure stands still.
    const double end = m_end == 0 ? hs::oleDateFromDateTime(QDateTime::currentDateTime()) : m_end;
    setField(this, idFieldElapsed, TaskInstanceRow::soElapsed(m_start, end));
}

void TaskDetailsPageGeneral::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // A left click with Ctrl held in the top left 25 by 25 pixels of the page reveals the GUID
    // row; it stays visible for the life of the page.
    if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ControlModifier) && at.x() < 25 && at.y() < 25) {
        mbShowCtrl(idLabelGuid, true);
        mbShowCtrl(idFieldGuid, true);
    }
    CDllDlg::mousePressEvent(event);
}

// --- TaskDetailsDlg ----------------------------------------------------------

TaskDetailsDlg::TaskDetailsDlg(VaultInfo *vault, SpTasks *tasks, std::int64_t instanceId, int dateStyle,
                               int refreshSeconds, QWidget *parent)
    : CDllDlg(&detailsResources(), kTemplateDetails, parent)
    , m_vault(vault)
    , m_tasks(tasks)
    , m_instanceId(instanceId)
    , m_dateStyle(dateStyle)
    , m_refreshSeconds(refreshSeconds)
    , m_instanceObject(makeComObject<IVonkTaskInstance, CVonkTaskInstanceImpl>())
{}

TaskDetailsDlg::~TaskDetailsDlg()
{
    // The add-in keeps owning its page.
    if (m_addInPage)
        m_addInPage->setParent(nullptr);
    // An add-in may still hold a reference to this object after the dialog is gone, so its pointer
    // to the record is cleared first.
    static_cast<CVonkTaskInstanceImpl *>(m_instanceObject.get())->mvSetInstance(nullptr);
    m_kept.reset();
    m_addIn.reset();
    m_vaultObject.reset();
}

bool TaskDetailsDlg::OnInitDialog()
{
    gvPushDefaultFile(QStringLiteral("Choreling"));
    mbInitStrWnd(this, QStringLiteral("TaskDetailsDlg"));
    auto *tabs = findControlAs<QTabWidget>(this, idDetailsTabs);
    m_general = new TaskDetailsPageGeneral(m_dateStyle, tabs);
    m_general->Create(kTemplateGeneral, tabs);
    tabs->addTab(m_general, text(57, QStringLiteral("General")));
    QObject::connect(findControlAs<QPushButton>(this, 1), &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(findControlAs<QPushButton>(this, idTaskListHelp), &QPushButton::clicked, this, [this] {
        StrWnd::mbShowHelpOrTell(this, QStringLiteral("TaskDetailsDlg"), QStringLiteral("Choreling"));
    });
    // The first load runs before m_timer exists, which is why mvReload tests it. If that load
    // fails, m_record stays null and the add-in step, which dereferences it, is skipped.
    mvReload();
    if (m_record)
        mvAddAddInPage();
    m_timer = new QTimer(this);
    QObject::connect(m_timer, &QTimer::timeout, this, [this] { mvReload(); });
    // The interval is at least one second: 0 or a negative setting gives 1000 ms rather than a
    // timer that fires without pause.
    m_timer->start(std::max(1, m_refreshSeconds) * 1000);
    gvPopDefaultFile();
    resize(520, 480);
    return true;
}

void TaskDetailsDlg::mvReload()
{
    auto record = std::make_unique<TaskInstanceEx>();
    record->mllInstanceID = m_instanceId;
    const HRESULT hr = m_tasks ? m_tasks->mhGetTaskInstance(*record) : E_POINTER;
    if (FAILED(hr)) {
        // Stopped before the message box opens, because the box runs its own event loop and
        // another tick would stack a second message on it.
        if (m_timer)
            m_timer->stop();
        messageBox(hr == E_VONK_INVALID_ID
                       ? text(60, QStringLiteral("This task has been removed and this dialog willl now close."))
                       : errorText(hr),
                   MB_OK, this);
        // Ends once the dialog runs, also when the reload came before.
        QTimer::singleShot(0, this, [this] { reject(); });
        return;
    }
    // The assignment frees the previous record, to which the COM object still points, so the new
    // pointer has to be set straight after it.
    m_record = std::move(record);
    static_cast<CVonkTaskInstanceImpl *>(m_instanceObject.get())->mvSetInstance(m_record.get());
    if (m_general)
        m_general->mvShowInstance(*m_record);
}

// Each failure or unmet condition ends quietly, leaving the dialog with its General tab alone.
// Needs a loaded record.
void TaskDetailsDlg::mvAddAddInPage()
{
    if (!(m_record->mllTaskFlags & TaskFlag_DetailsPage) || !m_vault || m_record->mlAddInID <= 0)
        return;
    hs::AdminThreadMarkScope mark;
    if (SettingsLight().moGetShellRoot(m_vault->m_vaultName).isEmpty())
        return;
    ComPtr<IUnknown> unknown;
    // From here each step runs only if hr still holds success, so the first failure falls through
    // to the single test after GetAddIn.
    HRESULT hr = CoCreateInstance(vonk::CLSID_VonkVault, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid());
    if (SUCCEEDED(hr))
        hr = OleRun(unknown.get());
    if (SUCCEEDED(hr))
        hr = unknown.as(m_vaultObject);
    ComPtr<IVonkPrivateLogin> login;
    if (SUCCEEDED(hr))
        hr = unknown.as(login);
    if (SUCCEEDED(hr))
        hr = login->Login(vonk::privateLoginAccessString(), m_vault->m_userName, m_vault->m_userPassword,
                          m_vault->m_vaultName);
    ComPtr<IVonkVaultAddIns> addIns;
    if (SUCCEEDED(hr))
        hr = unknown.as(addIns);
    ComPtr<IUnknown> object;
    if (SUCCEEDED(hr))
        hr = addIns->GetAddIn(std::int32_t(m_record->mlAddInID), object.put());
    if (FAILED(hr) || !object || FAILED(object.as(m_addIn)))
        return;
    AddInCmdRecord record;
    record.mlType = vonk::kCmdTaskDetails;
    record.mpWindow = this;
    // The record carries plain pointers. The vault and instance objects are members, so they stay
    // alive as long as the add-in's page can be shown.
    record.mpVault = m_vaultObject.get();
    record.mpTaskInstance = m_instanceObject.get();
    if (FAILED(m_addIn->RunCommand(&record, nullptr)))
        return;
    // mpWindow goes in as the dialog and comes back as the page. Unchanged or null means that the
    // add-in supplied none.
    if (record.mpWindow == this || !record.mpWindow)
        return;
    // A guarded pointer: if the add-in deletes its page itself, this becomes null and the
    // destructor leaves it alone.
    m_addInPage = record.mpWindow;
    const QString title = record.moText.toString().isEmpty()
        ? TSS_internal(65, QStringLiteral("TS"), QStringLiteral("VonkInterface"), QStringLiteral("Add-in"))
        : record.moText.toString();
    findControlAs<QTabWidget>(this, idDetailsTabs)->addTab(m_addInPage, title);
}

} // namespace choreling
