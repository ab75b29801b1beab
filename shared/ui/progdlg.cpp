#include "shared/ui/progdlg.h"

#include "outside/wordhall/controlid.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

ProgressGUI::~ProgressGUI() = default;

namespace {
// The window's size in pixels at 96 DPI (212 x 39 dialog units of the
// 8-point dialog font).
constexpr int kWidth = 318;
constexpr int kHeight = 63;

void restoreWaitCursor()
{
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}
} // namespace

ProgDlg::ProgDlg(QWidget *owner) : QDialog(owner)
{
    setControlId(this, IDD);
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

ProgDlg::~ProgDlg()
{
    if (m_owner)
        m_owner->setEnabled(true);
    QGuiApplication::restoreOverrideCursor();
}

bool ProgDlg::mbCreate(QWidget *owner, const QString &title)
{
    m_owner = owner;
    if (owner)
        owner->setEnabled(false);
    if (!m_bar) {
        if (owner && parentWidget() != owner)
            setParent(owner, windowFlags());
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        setModal(false);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        m_text = new QLabel(this);
        setControlId(m_text, IDC_STATUS_TEXT);
        m_bar = new QProgressBar(this);
        m_bar->setTextVisible(false);
        m_bar->setRange(0, 100);
        m_bar->setValue(0);
        setControlId(m_bar, IDC_PROGRESS);
        layout->addWidget(m_text);
        layout->addWidget(m_bar);
        setFixedSize(kWidth, kHeight);
    }
    setWindowTitle(title);
    // The window is a separate window of the owner: disabling the owner
    // must not disable the progress window with it.
    setEnabled(true);
    show();
    restoreWaitCursor();
    return true;
}

void ProgDlg::mvStart(int maximum, const QString &title)
{
    if (!m_bar)
        return;
    m_bar->setRange(0, maximum);
    m_bar->setValue(0);
    m_step = 1;
    setWindowTitle(title);
    restoreWaitCursor();
}

void ProgDlg::mvSetPos(int position, const QString &text)
{
    if (!m_bar)
        return;
    m_bar->setValue(qBound(m_bar->minimum(), position, m_bar->maximum()));
    m_text->setText(text);
    pumpMessages();
}

void ProgDlg::mvStep(const QString &text)
{
    if (!m_bar)
        return;
    // More steps than the range holds leave the bar full.
    m_bar->setValue(qMin(m_bar->value() + m_step, m_bar->maximum()));
    m_text->setText(text);
    pumpMessages();
}

void ProgDlg::reject() {}

void ProgDlg::closeEvent(QCloseEvent *event) { event->ignore(); }

void ProgDlg::pumpMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Dispatched events may have changed the cursor.
    restoreWaitCursor();
}
