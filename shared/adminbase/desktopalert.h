#pragma once
// A small notification window that appears at a place on the desktop, fades
// in, and closes by itself after a while. Its content is a dialog made from a
// module template (AlertDlg): a text and an icon. The text to show is one
// module-wide text that the caller sets just before the alert is created.

#include "shared/adminbase/dlldlg.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QTimer;

// The content of an alert: after the controls are built, the template's
// static text takes the module-wide alert text and its icon control the
// "PNG_OK3" icon at large-icon size.
class AlertDlg : public CDllDlg
{
public:
    // The template number of the alert content and the id of its icon.
    enum : int { IDD = 4049, IDC_ALERT_ICON = 4237 };

    AlertDlg(const DlgResources *resources, QWidget *parent = nullptr);
    bool OnInitDialog() override;

    // Builds the alert template: a static text "Success!" and the icon
    // control (modules register it as their template 4049).
    static void svBuildTemplate(QDialog &dialog);
};

// The module-wide text of the next alert.
void gvSetAlertText(const QString &text);
QString goGetAlertText();

// The alert window. It owns its content and deletes itself (with the
// content) when it closes.
class DesktopAlertWnd : public QWidget
{
public:
    enum Animation : int { animNone = 0, animUnfold = 1, animSlide = 2, animFade = 3 };

    DesktopAlertWnd();
    ~DesktopAlertWnd() override;

    void SetAnimationType(int type) { m_animation = type; }
    // 0 (invisible) .. 255 (opaque).
    void SetTransparency(int alpha) { m_alpha = qBound(0, alpha, 255); }
    void SetSmallCaption(bool small) { m_smallCaption = small; }
    // Milliseconds until it closes by itself; 0 keeps it until closed.
    void SetAutoCloseTime(int ms) { m_autoCloseMs = ms; }
    int GetAnimationType() const { return m_animation; }
    int GetTransparency() const { return m_alpha; }
    bool GetSmallCaption() const { return m_smallCaption; }
    int GetAutoCloseTime() const { return m_autoCloseMs; }

    // Makes the content with the factory from the module's template, puts the
    // window at the screen position and shows it. False when the content
    // cannot be made from the template.
    bool Create(int templateId, const std::function<CDllDlg *()> &makeContent, const QPoint &screenPos);

    CDllDlg *mpoGetContent() const { return m_content; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QPointer<CDllDlg> m_content; // a child of the window
    QTimer *m_closeTimer = nullptr;
    int m_animation = animNone;
    int m_alpha = 255;
    bool m_smallCaption = false;
    int m_autoCloseMs = 0;
};

// The caller's steps: a fading, opaque alert with a normal caption that
// closes after the alert time, showing the text at the position. The time
// leaves a few seconds to read the text.
inline constexpr int kDesktopAlertCloseMs = 5000;
DesktopAlertWnd *gpoShowDesktopAlert(const DlgResources *resources, const QString &text, const QPoint &screenPos);
