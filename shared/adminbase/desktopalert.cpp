/*
 * Shows a short message in a frameless window that fades in and closes on a timer.
 * gpoShowDesktopAlert sets the window's options and the shared text before Create, because Create
 * builds the AlertDlg, whose OnInitDialog reads the text, and then shows the window. The show
 * event starts the fade and the countdown.
 */
#include "shared/adminbase/desktopalert.h"

#include "controls/dpihelper.h"
#include "outside/wordhall/controlid.h"
#include "shared/ui/wficonloader.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QString &alertText()
{
    static QString text;
    return text;
}
constexpr int kFadeMs = 250;
} // namespace

void gvSetAlertText(const QString &text) { alertText() = text; }

QString goGetAlertText() { return alertText(); }

AlertDlg::AlertDlg(const DlgResources *resources, QWidget *parent) : CDllDlg(resources, IDD, parent) {}

bool AlertDlg::OnInitDialog()
{
    CDllDlg::OnInitDialog();
    // The template's static text is its one label without an id.
    const QList<QLabel *> labels = findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (controlId(label) == 0) {
            label->setText(goGetAlertText());
            break;
        }
    }
    // The icon is optional: without the control or the picture the dialog still initialises with
    // its text.
    auto *icon = findControlAs<QLabel>(this, IDC_ALERT_ICON);
    if (!icon)
        return true;
    const hs::IconHandle picture = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_OK3"), eImageLargeIcon);
    if (!picture.isNull())
        icon->setPixmap(picture.pixmap());
    return true;
}

void AlertDlg::svBuildTemplate(QDialog &dialog)
{
    auto *layout = new QHBoxLayout(&dialog);
    auto *icon = new QLabel(&dialog);
    setControlId(icon, IDC_ALERT_ICON);
    // The same size class is used when OnInitDialog loads the picture, so the label and the icon
    // match.
    const int size = CDPIHelper::get()->getDesiredBitmapImageSz(eImageLargeIcon);
    icon->setFixedSize(size, size);
    auto *text = new QLabel(QStringLiteral("Success!"), &dialog);
    text->setWordWrap(true);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
}

DesktopAlertWnd::DesktopAlertWnd() : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // The window must therefore be made with new, and plain pointers to it are no longer valid
    // once it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    // Keeps the keyboard focus in the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_closeTimer = new QTimer(this);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &QTimer::timeout, this, &QWidget::close);
}

DesktopAlertWnd::~DesktopAlertWnd() = default;

bool DesktopAlertWnd::Create(int templateId, const std::function<CDllDlg *()> &makeContent, const QPoint &screenPos)
{
    CDllDlg *content = makeContent ? makeContent() : nullptr;
    if (!content)
        return false;
    // On success the content becomes a child of this window. With a missing template it has no new
    // parent yet, so it is deleted here.
    if (!content->Create(templateId, this)) {
        delete content;
        return false;
    }
    m_content = content;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(m_smallCaption ? 2 : 6, m_smallCaption ? 2 : 6, 6, 6);
    layout->addWidget(content);
    // CDllDlg::Create leaves the content hidden, and a layout ignores hidden widgets, so it must
    // be shown before adjustSize measures the window.
    content->setVisible(true);
    adjustSize();
    move(screenPos);
    show();
    return true;
}

void DesktopAlertWnd::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Maps 0..255 to Qt's 0.0..1.0, so 255 gives 1.0 and 51 gives 0.2.
    const qreal target = m_alpha / 255.0;
    // Only animFade is animated; the other types get the final opacity at once.
    if (m_animation == animFade) {
        auto *fade = new QPropertyAnimation(this, "windowOpacity", this);
        fade->setDuration(kFadeMs);
        fade->setStartValue(0.0);
        fade->setEndValue(target);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        setWindowOpacity(target);
    }
    // The countdown runs alongside the fade: with 5000 ms and a 250 ms fade, the text stands at
    // full opacity for about 4750 ms.
    if (m_autoCloseMs > 0)
        m_closeTimer->start(m_autoCloseMs);
}

DesktopAlertWnd *gpoShowDesktopAlert(const DlgResources *resources, const QString &text, const QPoint &screenPos)
{
    auto *wnd = new DesktopAlertWnd;
    wnd->SetAnimationType(DesktopAlertWnd::animFade);
    wnd->SetTransparency(255);
    wnd->SetSmallCaption(false);
    wnd->SetAutoCloseTime(kDesktopAlertCloseMs);
    gvSetAlertText(text);
    if (!wnd->Create(
            AlertDlg::IDD, [resources] { return new AlertDlg(resources); }, screenPos)) {
        // A window that was never shown does not go through closing, so it has to be deleted by
        // hand.
        delete wnd;
        return nullptr;
    }
    return wnd;
}
