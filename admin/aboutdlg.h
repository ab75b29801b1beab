#pragma once
// The about box of the administration program: the product header drawn by
// the about-box widgets, the client version and build number, and a button
// for the legal notices. Fixed size, like its dialog resource.

#include "platform/refobj.h"
#include "shared/ui/iconhandle.h"

#include <QDialog>
#include <QImage>

namespace Lumo {
class AboutBackground;
}

class CAboutDlg : public QDialog
{
public:
    // Control ids of the dialog.
    enum : int {
        IDD = 100,
        IDC_STATIC_TEXT = 1566,
        IDC_BUILD = 1571,
        IDC_CLIENT_VERSION = 1021,
        IDC_CLIENT_VERSION_LABEL = 1549,
        IDC_BUILD_LABEL = 1550,
        IDC_OK = 1,
        IDC_LEGAL_NOTICES = 1585,
    };
    // The command that opens the box.
    static constexpr int kCommand = 57664;

    explicit CAboutDlg(QWidget *parent = nullptr);
    ~CAboutDlg() override;

    // Fills the controls and makes a new background with a header of the
    // current client width.
    void mvInitDialog();

    // The product bitmap resource of the icon library for a small-icon width.
    static int siProductBitmapResource(int smallIconWidth);
    static QString soBuildText();
    static QString soClientVersionText();

    Lumo::AboutBackground *background() const { return m_background.get(); }
    const QImage &productBitmap() const { return m_product; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showLegalNotices();

    RefPtr<Lumo::AboutBackground> m_background;
    QImage m_product;
    hs::IconHandle m_windowIcon;
};
