/*
 * Shows one log record in a resizable dialog and lets the user walk to neighbouring rows or copy
 * the content. The constructor builds the controls and gives each an id, and the other methods
 * find them by that id instead of through members. fill() writes the record behind m_record into
 * the controls; step() moves m_index and m_record together and calls fill() again. moCopyText()
 * reads the controls, not the record, so the copy matches what is shown.
 */
#include "modules/maintenance/journex/viewrecorddlg.h"

#include "modules/maintenance/journex/jxcommon.h"
#include "modules/maintenance/journex/logrows.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/logfilesrc.h"
#include "shared/infra/errcode.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonid.h"
#include "shared/ui/wficonloader.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSizeGrip>

namespace journex {

namespace {

// Expects line feeds alone, as toPlainText() gives them: "a\nb" becomes "a\r\nb". Text that
// already had "\r\n" would end up with a doubled carriage return.
QString crlf(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text;
}

} // namespace

ViewRecordDlg::ViewRecordDlg(const LogRecord *record, int index, VListCtrl *list, QWidget *parent)
    : QDialog(parent)
    , m_record(record)
    , m_index(index)
    , m_list(list)
{
    setObjectName(QStringLiteral("ViewRecordDlg"));
    setSizeGripEnabled(false);
    auto *grid = new QGridLayout(this);
    // A label's "&" marks its mnemonic for the field below it.
    QLabel *lastLabel = nullptr;
    // Remembers the label in lastLabel, which addEdit and addMulti dereference to set the buddy. A
    // label must therefore be added before its field.
    auto addLabel = [&](int id, const QString &text, int row) {
        auto *l = new QLabel(text, this);
        setControlId(l, id);
        grid->addWidget(l, row, 0, 1, 4);
        lastLabel = l;
        return l;
    };
    auto addEdit = [&](int id, int row) {
        auto *e = new QLineEdit(this);
        e->setReadOnly(true);
        setControlId(e, id);
        grid->addWidget(e, row, 0, 1, 4);
        lastLabel->setBuddy(e);
        return e;
    };
    // Only these rows get a stretch factor, so the two multi-line fields take up the extra height
    // when the dialog grows.
    auto addMulti = [&](int id, int row) {
        auto *e = new QPlainTextEdit(this);
        e->setReadOnly(true);
        setControlId(e, id);
        grid->addWidget(e, row, 0, 1, 4);
        grid->setRowStretch(row, 1);
        lastLabel->setBuddy(e);
        return e;
    };
    addLabel(idDescriptionLabel, QStringLiteral("&Description:"), 0);
    addMulti(idDescription, 1);
    addLabel(idDateLabel, QStringLiteral("D&ate:"), 2);
    addEdit(idDateEdit, 3);
    addLabel(idModuleLabel, QStringLiteral("&Module:"), 4);
    addEdit(idModuleEdit, 5);
    addLabel(idFunctionLabel, QStringLiteral("&Function:"), 6);
    addEdit(idFunctionEdit, 7);
    addLabel(idCodeLabel, QStringLiteral("&Error code:"), 8);
    addEdit(idCodeEdit, 9);
    addLabel(idGeneralLabel, QStringLiteral("Error code &general description:"), 10);
    addMulti(idGeneral, 11);
    auto *prev = new QPushButton(QStringLiteral("&Prev"), this);
    setControlId(prev, idPrev);
    auto *next = new QPushButton(QStringLiteral("&Next"), this);
    setControlId(next, idNext);
    auto *copy = new QPushButton(QStringLiteral("&Copy"), this);
    setControlId(copy, idCopy);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    setControlId(close, 1);
    close->setDefault(true);
    grid->addWidget(prev, 12, 0);
    grid->addWidget(next, 12, 1);
    grid->addWidget(copy, 12, 2, Qt::AlignRight);
    grid->addWidget(close, 12, 3);
    // The size grip stays in the bottom-right corner.
    auto *sizeGrip = new QSizeGrip(this);
    setControlId(sizeGrip, idSizeGrip);
    grid->addWidget(sizeGrip, 13, 3, Qt::AlignRight | Qt::AlignBottom);
    resize(410, 460);

    connect(prev, &QPushButton::clicked, this, [this] { mvOnPrev(); });
    connect(next, &QPushButton::clicked, this, [this] { mvOnNext(); });
    connect(copy, &QPushButton::clicked, this, [this] { mvOnCopy(); });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    // Runs after all controls exist, because fill() looks them up by id and uses the result
    // without a null check. The pushed string file covers both the initialisation and the first
    // fill(), and the pop has to stay paired with the push.
    gvPushDefaultFile(QString::fromUtf16(kStringFile));
    mbInitStrWnd(this, QStringLiteral("ViewRecordDlg"));
    fill();
    gvPopDefaultFile();
    mvFixCtrl(idSizeGrip, afRight | afBottom);
    mvRegPos(QStringLiteral("WndCoord"), false);
}

ViewRecordDlg::~ViewRecordDlg() = default;

void ViewRecordDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show fixes the minimum. Without the flag, showing the dialog again after the
    // user had enlarged it would turn the larger size into the new minimum.
    if (!m_placed) {
        m_placed = true;
        m_minimum = size();
        setMinimumSize(m_minimum);
    }
}

void ViewRecordDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    mvUpdateFixedCtrls(m_minimum.width(), m_minimum.height());
}

// QDialog's accept() and reject() both end here, so the place is saved whichever way the dialog is
// closed.
void ViewRecordDlg::done(int result)
{
    mvRegPos(QStringLiteral("WndCoord"), true);
    QDialog::done(result);
}

QString ViewRecordDlg::labelText(int id) const
{
    const auto *label = qobject_cast<const QLabel *>(mpoGetCtrl(id));
    // Works on a copy of the text, since remove() changes the string in place: "D&ate:" gives
    // "Date:" and the label keeps its mnemonic. An id that is not a label gives an empty text.
    return label ? QString(label->text()).remove(QLatin1Char('&')) : QString();
}

QString ViewRecordDlg::editText(int id) const
{
    QWidget *w = mpoGetCtrl(id);
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *p = qobject_cast<QPlainTextEdit *>(w))
        return p->toPlainText();
    return QString();
}

void ViewRecordDlg::fill()
{
    // Without a list the row count is 0, so Next is disabled. With 5 rows, index 4 disables Next
    // because 4 < 4 is false, and index 0 disables Prev.
    const int rows = m_list ? m_list->itemCount() : 0;
    mbEnableCtrl(idPrev, m_index > 0);
    mbEnableCtrl(idNext, m_index < rows - 1);
    const LogRecord &r = *m_record;
    int icon = 245;
    // The error test comes first, so a record that answered yes to both tests would be shown as an
    // error. Icon 245 stays for a record that is neither.
    if (r.isError()) {
        setWindowTitle(tss(19, u"Error"));
        icon = 243;
    } else if (r.isWarning()) {
        setWindowTitle(tss(20, u"Warning"));
        icon = 246;
    } else {
        setWindowTitle(tss(21, u"Information"));
    }
    const hs::IconHandle handle = ghLoadWfIcon(WfIconID(icon), 1, 0x8000, 16, 16);
    // If loading fails, the window keeps the icon it had before.
    if (handle)
        setWindowIcon(handle.icon());
    findControlAs<QLineEdit>(this, idDateEdit)->setText(recordDate(r.time()));
    // A plain-text edit shows line feeds as separate lines.
    findControlAs<QPlainTextEdit>(this, idDescription)->setPlainText(LogListRow::description(r));
    findControlAs<QLineEdit>(this, idModuleEdit)->setText(r.text(LogRecord::Module));
    findControlAs<QLineEdit>(this, idFunctionEdit)->setText(r.text(LogRecord::Function));
    // Only negative codes count as failures. For the rest both fields are set to empty text, which
    // also clears what the previous record left there, as stepping reuses the same controls.
    const bool failure = r.code() < 0;
    findControlAs<QLineEdit>(this, idCodeEdit)->setText(failure ? codeName(r.code()) : QString());
    findControlAs<QPlainTextEdit>(this, idGeneral)->setPlainText(failure ? ErrCode(r.code()).moGetText() : QString());
}

void ViewRecordDlg::step(int delta)
{
    if (!m_list)
        return;
    const int rows = m_list->itemCount();
    // Keeps the target within the list: from index 0 a step of -1 stays at 0. The inner max keeps
    // the upper bound from falling below the lower one when the list is empty, which std::clamp
    // does not allow.
    const int index = std::clamp(m_index + delta, 0, std::max(rows - 1, 0));
    WaitCursor wait;
    RefPtr<VListCtrlItem> item = m_list->mpoGetItem(index, true);
    // The cast is unchecked, so the list handed to the constructor must hold LogListRow items.
    auto *row = static_cast<LogListRow *>(item.get());
    if (!row)
        return;
    // Set only once the row has been obtained, so a failed fetch leaves index, record and display
    // in agreement. m_record is a plain pointer into the row and does not keep it alive.
    m_index = index;
    m_record = &row->rec();
    fill();
    m_list->selectItem(index, false);
    if (delta > 0)
        m_list->scrollTo(m_list->model()->index(index, 0));
}

void ViewRecordDlg::mvOnPrev() { step(-1); }

void ViewRecordDlg::mvOnNext() { step(1); }

// Builds the description block, a blank line, one "label value" line per single-line field,
// another blank line, and the general description with no line break at its end.
QString ViewRecordDlg::moCopyText() const
{
    const QString nl = QStringLiteral("\r\n");
    QString text = labelText(idDescriptionLabel) + nl + crlf(editText(idDescription)) + nl + nl;
    const std::pair<int, int> fields[] = {{idDateLabel, idDateEdit},
                                          {idModuleLabel, idModuleEdit},
                                          {idFunctionLabel, idFunctionEdit},
                                          {idCodeLabel, idCodeEdit}};
    for (const auto &[label, edit] : fields)
        text += labelText(label) + QLatin1Char(' ') + editText(edit) + nl;
    text += nl + labelText(idGeneralLabel) + nl + crlf(editText(idGeneral));
    return text;
}

void ViewRecordDlg::mvOnCopy()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        alertpane::prompter().messageBox(tss(29, u"Failed to copy data to the clipboard."), MB_OK, QString(), this);
        return;
    }
    clipboard->setText(moCopyText());
}

} // namespace journex
