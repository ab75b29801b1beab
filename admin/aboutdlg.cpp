/*
 * Builds, fills and paints a fixed-size about box. The constructor creates the labels and buttons
 * without texts and gives them control ids; mvInitDialog then finds them by those ids, sets the
 * texts, and makes the background, the product image and the window icon. paintEvent draws the
 * stored background and image beneath the child controls, so the dialog must have its final size
 * before mvInitDialog measures it.
 */
#include "admin/aboutdlg.h"

#include "controls/dpihelper.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/settings.h"
#include "shared/ui/aboutwidgets.h"
#include "shared/ui/wficonloader.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>

namespace {

constexpr int kVersionMajor = 34;
constexpr int kVersionMinor = 2;
constexpr int kBuild = 2;
constexpr int kServicePackMajor = 2;
constexpr int kServicePackMinor = 1;

const QString kHelmstead = QStringLiteral("Helmstead");
const QString kTs = QStringLiteral("TS");

} // namespace

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent)
{
    setControlId(this, IDD);
    CDPIHelper *dpi = CDPIHelper::get();
    // Set before mvInitDialog runs, because the background takes rect() and the header takes
    // width() from it.
    setFixedSize(dpi->scaleX(480), dpi->scaleY(330));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    // Takes positions in unscaled units and scales them here, so callers must not pass scaled
    // values.
    auto label = [&](int id, int x, int y, int w) {
        auto *l = new QLabel(this);
        setControlId(l, id);
        l->setGeometry(dpi->scaleX(x), dpi->scaleY(y), dpi->scaleX(w), dpi->scaleY(20));
        l->setAutoFillBackground(false); // the header drawing shows through
        return l;
    };
    label(IDC_STATIC_TEXT, 180, 150, 290);
    label(IDC_CLIENT_VERSION_LABEL, 180, 175, 110);
    label(IDC_CLIENT_VERSION, 290, 175, 185);
    label(IDC_BUILD_LABEL, 180, 200, 110);
    label(IDC_BUILD, 290, 200, 185);

    auto *legal = new QPushButton(this);
    setControlId(legal, IDC_LEGAL_NOTICES);
    legal->setGeometry(dpi->scaleX(250), dpi->scaleY(288), dpi->scaleX(120), dpi->scaleY(28));
    connect(legal, &QPushButton::clicked, this, &CAboutDlg::showLegalNotices);
    auto *ok = new QPushButton(this);
    setControlId(ok, IDC_OK);
    ok->setGeometry(dpi->scaleX(380), dpi->scaleY(288), dpi->scaleX(88), dpi->scaleY(28));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    // Comes last: texts are set by control id, and a control created after this call would stay
    // blank.
    mvInitDialog();
}

CAboutDlg::~CAboutDlg() = default;

// Tests run from wide to narrow, so the first match is the largest fitting step. A width of 36
// fails the test for 40, passes the one for 32 and gives 963; a width below 24 gives 345.
int CAboutDlg::siProductBitmapResource(int smallIconWidth)
{
    if (smallIconWidth >= 40)
        return 964;
    if (smallIconWidth >= 32)
        return 963;
    if (smallIconWidth >= 24)
        return 962;
    return 345;
}

QString CAboutDlg::soBuildText()
{
    // With the constants above this gives "34.2 (B2)".
    return QStringLiteral("%1.%2 (B%3)").arg(kVersionMajor).arg(kVersionMinor).arg(kBuild);
}

QString CAboutDlg::soClientVersionText()
{
    // The product name is followed by "2026 (SP 2.1)".
    return QStringLiteral("%1 %2 (SP %3.%4)")
        .arg(goGetProductName(), QStringLiteral("2026"))
        .arg(kServicePackMajor)
        .arg(kServicePackMinor);
}

void CAboutDlg::mvInitDialog()
{
    RefPtr<Lumo::AboutBackground> background(new Lumo::AboutBackground);
    background->mvSetRect(hs::Rect::fromQRect(rect()));
    background->mvSetHeader(new Lumo::AboutHeader(
        width(), TSS_internal(145, kTs, kHelmstead, QStringLiteral("Administration Tool")), goGetProductName()));
    m_background = background;

    // Loaded once and kept when the dialog is filled again; an image that came back null is tried
    // again on the next call.
    if (m_product.isNull()) {
        const hs::IconHandle bitmap =
            ghLoadWfBitmapResource(siProductBitmapResource(CDPIHelper::screen().smallIconWidth));
        m_product = bitmap.image();
    }

    // An id without a control, or a control that is neither label nor push button, is passed over
    // silently.
    auto setText = [this](int id, const QString &text) {
        if (QWidget *w = findControl(this, id)) {
            if (auto *l = qobject_cast<QLabel *>(w))
                l->setText(text);
            else if (auto *b = qobject_cast<QPushButton *>(w))
                b->setText(text);
        }
    };
    setText(IDC_STATIC_TEXT, QString());
    setText(IDC_BUILD, soBuildText());
    setText(IDC_OK, TSS_internal(1, QStringLiteral("StrWnd"), QStringLiteral("StrWnd"), QStringLiteral("OK")));
    setWindowTitle(TSS_internal(83, kTs, QString(), QStringLiteral("About %1 Administration").arg(goGetProductName())));
    setText(IDC_LEGAL_NOTICES, TSS_internal(199, kTs, kHelmstead, QStringLiteral("Legal Notices...")));
    setText(IDC_CLIENT_VERSION, soClientVersionText());
    setText(IDC_CLIENT_VERSION_LABEL, TSS_internal(122, kTs, QString(), QStringLiteral("Client version:")));
    setText(IDC_BUILD_LABEL, TSS_internal(146, kTs, QString(), QStringLiteral("Build number:")));

    m_windowIcon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_VELMORA"), eImageSmallIcon);
    if (!m_windowIcon.isNull())
        setWindowIcon(m_windowIcon.icon());
    // A repeated call replaces the background, so the dialog has to be painted anew.
    update();
}

void CAboutDlg::paintEvent(QPaintEvent *event)
{
    if (!m_background) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter g(this);
    // Drawn first, since the product image lies on top of it.
    m_background->mvDraw(g, 0, 0, 0, 1000000, 0);
    if (!m_product.isNull()) {
        CDPIHelper *dpi = CDPIHelper::get();
        // Measured from the bottom: at scale 1, with a height of 330 and an image 48 high, y is
        // 330 - 48 - 30 = 252.
        g.drawImage(QPoint(dpi->scaleX(5), height() - m_product.height() - dpi->scaleY(30)), m_product);
    }
}

void CAboutDlg::showLegalNotices()
{
    // A failure (a missing page or help folder) is reported, never thrown
    // through the dialog's event loop.
    StrWnd::mbShowHelpOrTell(this, QStringLiteral("LegalNotices"), kHelmstead);
}
