/*
 * Builds the grid settings dialog and the About box in code, giving the controls the numeric ids
 * of each class's enum. In the grid dialog one signed number carries both settings: mvShowValue
 * splits it into a check box and a spacing, and accept joins them again. A caller sets miValue,
 * calls mvShowValue, runs the dialog, and takes miValue back only when mbValidated is true. The
 * About box only shows text and keeps no state.
 */
#include "cards/app/appdialogs.h"

#include "outside/alertpane/msgbox.h"
#include "outside/keelcraft/keelcraft.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "platform/text.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Puts the arguments into the order TSS_internal takes, so that callers can leave out the module.
QString text(const QString &section, std::uint32_t id, const char *english, const QString &module = QString())
{
    return TSS_internal(id, section, module, QString::fromUtf8(english));
}

// The program's version as the About box shows it.
constexpr int kMajor = 34;
constexpr int kMinor = 2;
constexpr int kBuildNumber = 2;

} // namespace

// miValue still has its default of 6 here, so the closing mvShowValue shows a checked box and a
// spacing of 6. A caller that assigns another value afterwards has to call mvShowValue itself.
GridTuneboxDlg::GridTuneboxDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GridTuneboxDlg"));
    setWindowTitle(text(QStringLiteral("Grid Settings"), 0, "Grid Settings"));
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(this);
    auto *inner = new QGridLayout(group);
    m_display = new QCheckBox(text(QStringLiteral("Grid Settings"), kDisplayGrid, "&Display Grid"), group);
    setControlId(m_display, kDisplayGrid);
    m_spacing = new QLineEdit(group);
    setControlId(m_spacing, kSpacing);
    // The validator keeps letters and signs out of the field, but it lets an empty field and
    // values such as 1 or 400 stand; accept checks the range from kMinSpacing to kMaxSpacing.
    m_spacing->setValidator(new QIntValidator(0, 9999, m_spacing));
    m_units = new QLabel(text(QStringLiteral("Grid Settings"), kUnits, "Units grid spacing."), group);
    setControlId(m_units, kUnits);
    inner->addWidget(m_display, 0, 0, 1, 2);
    inner->addWidget(m_spacing, 1, 0);
    inner->addWidget(m_units, 1, 1);
    layout->addWidget(group);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton *cancel = buttons->addButton(QDialogButtonBox::Cancel);
    QPushButton *help = buttons->addButton(QDialogButtonBox::Help);
    setControlId(ok, kOk);
    setControlId(cancel, kCancel);
    setControlId(help, kHelp);
    layout->addWidget(buttons);
    // OK goes to this class's accept, which can refuse to close. Cancel goes straight to reject
    // and leaves miValue and m_validated untouched.
    connect(ok, &QPushButton::clicked, this, &GridTuneboxDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("GridSettings"), QStringLiteral("Formwright")); });
    connect(m_display, &QCheckBox::toggled, this, [this] { mvEnableSpacing(); });
    mvShowValue();
}

void GridTuneboxDlg::mvShowValue()
{
    // A miValue of -8 shows 8 with the box unchecked. The value is widened before its sign is
    // turned because the lowest int has no positive counterpart.
    m_spacing->setText(QString::number(miValue < 0 ? -qint64(miValue) : qint64(miValue)));
    m_display->setChecked(miValue >= 0);
    // setChecked emits toggled only when the state changes. A new box that stays unchecked sends
    // no signal, so the spacing has to be disabled from here.
    mvEnableSpacing();
}

void GridTuneboxDlg::mvEnableSpacing()
{
    m_spacing->setEnabled(m_display->isChecked());
    m_units->setEnabled(m_display->isChecked());
}

// Turns the controls back into miValue: 12 with the box checked gives 12, and 12 with it unchecked
// gives -12. A refused entry returns before QDialog::accept, so the dialog stays open with its old
// value.
void GridTuneboxDlg::accept()
{
    bool ok = false;
    const int number = m_spacing->text().trimmed().toInt(&ok);
    if (m_display->isChecked()) {
        // The range counts only for a visible grid; the spacing of a hidden one is not tested
        // against it.
        if (!ok || number < kMinSpacing || number > kMaxSpacing) {
            giMsg(hs::format(TSS_internal(3, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"),
                                          QStringLiteral("Please enter a whole number between %d and %d.")),
                             kMinSpacing, kMaxSpacing),
                  MB_OK | MB_ICONEXCLAMATION);
            m_spacing->setFocus();
            m_spacing->selectAll();
            return;
        }
        miValue = number;
    } else {
        miValue = ok ? -number : 0;
    }
    m_validated = true;
    QDialog::accept();
}

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CAboutDlg"));
    const QString section = QStringLiteral("About Formwright");
    setWindowTitle(text(section, 0, "About Formwright"));
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    auto *layout = new QVBoxLayout(this);
    auto *header = new QLabel(text(QStringLiteral("TS"), 75, "Card Editor", QStringLiteral("Formwright")), this);
    QFont big = header->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    header->setFont(big);
    layout->addWidget(header);
    // An empty label that only takes up a row and carries its control id.
    auto *blank = new QLabel(QString(), this);
    setControlId(blank, kBlank);
    layout->addWidget(blank);
    auto *grid = new QGridLayout;
    auto *clientLabel =
        new QLabel(text(QStringLiteral("TS"), 122, "Client version:", QStringLiteral("Helmstead")), this);
    setControlId(clientLabel, kClientLabel);
    // No installer database exists here to name an installed client.
    auto *client = new QLineEdit(QStringLiteral("<not installed>"), this);
    setControlId(client, kClient);
    // A read-only field, unlike a plain label, lets the user select and copy the text.
    client->setReadOnly(true);
    auto *buildLabel = new QLabel(text(QStringLiteral("TS"), 146, "Build number:", QStringLiteral("Helmstead")), this);
    setControlId(buildLabel, kBuildLabel);
    // The three constants above read as "34.2 (B2)".
    auto *build = new QLineEdit(QStringLiteral("%1.%2 (B%3)").arg(kMajor).arg(kMinor).arg(kBuildNumber), this);
    setControlId(build, kBuild);
    build->setReadOnly(true);
    grid->addWidget(clientLabel, 0, 0);
    grid->addWidget(client, 0, 1);
    grid->addWidget(buildLabel, 1, 0);
    grid->addWidget(build, 1, 1);
    layout->addLayout(grid);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    setControlId(ok, kOk);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    layout->addLayout(row);
}
