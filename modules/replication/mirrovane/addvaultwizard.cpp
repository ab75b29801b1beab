/*
 * Builds the pages of the add-vault wizard and turns what the user enters into calls on one
 * AddVaultLogic that the pages share by reference. Going forward, the source server is connected
 * first, then one of its vaults is logged in to, then the destination folder is stored and the job
 * run under a progress dialog. A page's mbOnWizardNext checks the input, makes the logic's call,
 * and answers false after a message when either fails. Later pages read what earlier ones left in
 * the logic, so the order of the pages is fixed.
 */
#include "modules/replication/mirrovane/addvaultwizard.h"

#include "modules/replication/mirrovane/mvcommon.h"
#include "modules/replication/mirrovane/shared/serverfoldertree.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/paceboard/progressdialog.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/ifvmanager.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace mirrovane {

namespace {

// A cancel by the user passes without a message, as the user knows of it already; any other code
// is shown with its shared text.
void warn(HRESULT hr)
{
    if (hr != E_VONK_CANCELLED_BY_USER)
        alertpane::prompter().messageBox(messageText(hr), MB_OK | MB_ICONWARNING);
}

// A failure the job explains in words of its own (the vault that exists on
// the destination server already: its code's shared text speaks of file
// names) is shown in those words with its code; any other failure as warn
// shows it. The job's words travel in the thread's error information.
void warnWithReason(HRESULT hr)
{
    if (hr == E_VONK_CANCELLED_BY_USER)
        return;
    QString reason;
    IErrorInfo *info = nullptr;
    // GetErrorInfo hands over the thread's error object with its reference and clears it from the
    // thread, so it can be read once per failure. attach takes that reference over without adding
    // another.
    if (GetErrorInfo(0, &info) == S_OK && info) {
        ComPtr<IErrorInfo> held;
        held.attach(info);
        BStr description;
        if (SUCCEEDED(info->GetDescription(&description)))
            reason = description.toString();
    }
    // A missing description, or one that merely repeats the code's shared text, adds nothing, so
    // the plain form is used.
    if (reason.isEmpty() || reason == messageText(hr)) {
        warn(hr);
        return;
    }
    // HRESULT is signed, hence the cast for %08X: for E_MV_VAULT_ON_DESTINATION the box shows the
    // reason, an empty line and 0x8004024D.
    alertpane::prompter().messageBox(hs::format(QStringLiteral("%s\n\n0x%08X"), reason, unsigned(hr)),
                                     MB_OK | MB_ICONWARNING);
}

class AVWelcome : public CWizardPage
{
public:
    // The page's background picture is chosen from the small-icon width.
    explicit AVWelcome(int smallIconWidth)
        : CWizardPage(pkExterior, QStringLiteral("AVWelcome"), QStringLiteral("Welcome"))
    {
        setObjectName(QStringLiteral("AVWelcome"));
        // If no picture can be loaded the image is null: margins and minimum height keep their
        // defaults and paintEvent draws no picture. With a picture 164 pixels wide, the texts
        // would start at 180.
        m_background = goLoadResourceBitmap(giGetWelcomeBitmapID(smallIconWidth));
        auto *layout = new QVBoxLayout(this);
        // The texts start right of the picture, which covers the left strip.
        if (!m_background.isNull())
            layout->setContentsMargins(m_background.width() + 16, 16, 16, 16);
        auto *title = new QLabel(QStringLiteral("Welcome!"));
        // The same id is passed to gvSetTitleFont below, so the two must change together.
        setControlId(title, 1021);
        layout->addWidget(title);
        auto *body = new QLabel(QStringLiteral("This wizard will guide you through the steps necessary to setup a "
                                               "replicated archive server. Press Next to start."));
        body->setWordWrap(true);
        setControlId(body, 1006);
        layout->addWidget(body);
        layout->addStretch();
        gvSetTitleFont(this, 1021);
        if (!m_background.isNull())
            setMinimumHeight(m_background.height());
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        // The whole picture, unscaled, at the top-left corner.
        if (!m_background.isNull()) {
            // The painter lives in this block alone: it must be gone before the base class paints,
            // because Qt allows one active painter on a widget at a time.
            QPainter painter(this);
            painter.drawImage(QPoint(0, 0), m_background);
        }
        CWizardPage::paintEvent(event);
    }

private:
    QImage m_background;
};

} // namespace

// The logic is made before the pages because they keep a reference to it. A ComError from its
// constructor leaves from here, before a page exists.
AddVaultWizard::AddVaultWizard(IServerNode *server, QWidget *parent, RefPtr<IFVManager> source,
                               RefPtr<IFVManager> destination)
    : CWizardSheet(QStringLiteral("AddVaultWizard"), parent)
    , m_logic(std::make_unique<AddVaultLogic>(server, std::move(source), std::move(destination)))
{
    setObjectName(QStringLiteral("AddVaultWizard"));
    // The header picture of the interior pages, from the error-resource
    // library, without the plain columns at its left, so that the page's
    // titles keep the room.
    QImage header = goLoadResourceBitmap(kHeaderBitmapID);
    if (!header.isNull()) {
        // The top-left pixel gives the plain colour. left moves on while a whole column has that
        // colour and stops at the first column that differs. The last column is not tested, so
        // left stays below the width even for a picture of one colour.
        const QColor plain = header.pixelColor(0, 0);
        int left = 0;
        for (bool same = true; same && left < header.width() - 1; left += same ? 1 : 0)
            for (int y = 0; y < header.height() && same; ++y)
                same = header.pixelColor(left, y) == plain;
        // Four plain columns are kept as a margin. With a width of 100 and the first differing
        // column at 30, the copy starts at 26 and is 74 wide; with that column at 2, max gives 0
        // and the whole picture stays.
        header = header.copy(std::max(0, left - 4), 0, header.width() - std::max(0, left - 4), header.height());
    }
    mvSetHeaderBitmap(header);
    mvAddOwnedPage(new AVWelcome(QApplication::style()->pixelMetric(QStyle::PM_SmallIconSize)));
    mvAddOwnedPage(new AVSelectServer(*m_logic));
    mvAddOwnedPage(new AVSelectVault(*m_logic));
    mvAddOwnedPage(new AVSelectRoot(*m_logic));
}

// m_logic is destroyed before the base class part of the sheet, so a page's destructor must not
// use the logic.
AddVaultWizard::~AddVaultWizard() = default;

// --- source server ---

AVSelectServer::AVSelectServer(AddVaultLogic &logic)
    : CWizardPage(pkInterior, QStringLiteral("AVSelectServer"), QStringLiteral("Select archive server source"),
                  QStringLiteral("Select archive server source"),
                  text(25, "Select the archive server that host the vault that you want to replicate."))
    , m_logic(logic)
{
    auto *grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Enter address of archive server:")), 0, 0);
    // The program's name box fills itself with the servers discovery finds.
    IAdminServices *services = hs::adminServices();
    // Without the program's services a plain, empty box takes its place, and the user types the
    // name.
    m_server = services ? services->mpoCreateServerNameBox(this) : new QComboBox(this);
    m_server->setEditable(true);
    setControlId(m_server, idServerCombo);
    grid->addWidget(m_server, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Port:")), 0, 1);
    m_port = new QLineEdit(QStringLiteral("3030"));
    setControlId(m_port, idPortEdit);
    grid->addWidget(m_port, 1, 1);
    grid->setRowStretch(2, 1);
    // A chosen entry brings its port (item data) with it.
    connect(m_server, &QComboBox::activated, this, [this](int index) {
        // activated is sent for a choice by the user, not when code changes the index. An entry
        // without item data leaves the port field as it is.
        const QVariant port = m_server->itemData(index);
        if (port.isValid())
            m_port->setText(QString::number(port.toInt()));
    });
}

bool AVSelectServer::mbOnWizardNext()
{
    const QString name = m_server->currentText().trimmed();
    if (name.isEmpty()) {
        alertpane::prompter().messageBox(text(6, "You must specify an archive server name"), MB_OK | MB_ICONWARNING);
        m_server->setFocus();
        return false;
    }
    // toInt clears ok for empty or non-numeric text and for numbers too big for an int. The range
    // check then keeps the cast to 16 bits below exact; 65536 would otherwise turn into 0.
    bool ok = false;
    const int port = m_port->text().trimmed().toInt(&ok);
    if (!ok || port < 1 || port > 65535) {
        alertpane::prompter().messageBox(text(7, "You must enter a archive server port in the range 1-65535"),
                                         MB_OK | MB_ICONWARNING);
        m_port->setFocus();
        return false;
    }
    // The connection is made here, before the next page is shown, because that page lists the
    // vaults through it.
    const HRESULT hr = m_logic.mhConnectSource(name, std::uint16_t(port));
    if (FAILED(hr)) {
        // A connection the client refused says why (a server key other than
        // the one pinned for the server says so and what to do).
        warnWithReason(hr);
        return false;
    }
    return true;
}

// --- source vault ---

AVSelectVault::AVSelectVault(AddVaultLogic &logic)
    : CWizardPage(pkInterior, QStringLiteral("AVSelectVault"), QStringLiteral("Select source vault"),
                  QStringLiteral("Select source vault"),
                  TSS_internal(1023, QStringLiteral("AVSelectVault"), kSection,
                               QStringLiteral("Select the vault that you want to replicate")))
    , m_logic(logic)
{
    auto *layout = new QVBoxLayout(this);
    m_tree = new QTreeWidget;
    m_tree->setHeaderHidden(true);
    setControlId(m_tree, idVaultTree);
    layout->addWidget(m_tree);
}

void AVSelectVault::mvOnSetActive()
{
    // The list is read again whenever the page is shown, since the user may have gone back and
    // picked another server. Clearing first means that a failure leaves an empty tree, for which
    // mbOnWizardNext refuses to go on.
    m_tree->clear();
    QStringList vaults;
    HRESULT hr = m_logic.mhGetSourceVaults(vaults);
    // The root row bears the name the source server reports, which can differ from the address
    // typed.
    QString server;
    if (SUCCEEDED(hr))
        hr = m_logic.mpoGetSource()->mhGetServerName(server);
    if (FAILED(hr)) {
        warn(hr);
        CWizardPage::mvOnSetActive();
        return;
    }
    // The server is the one top-level row and the vaults are its children; mbOnWizardNext tells
    // them apart by that.
    auto *root = new QTreeWidgetItem(m_tree, {server});
    root->setIcon(0, QIcon::fromTheme(QStringLiteral("computer")));
    for (const QString &vault : vaults) {
        auto *item = new QTreeWidgetItem(root, {vault});
        item->setIcon(0, QIcon::fromTheme(QStringLiteral("folder")));
    }
    root->sortChildren(0, Qt::AscendingOrder);
    root->setExpanded(true);
    CWizardPage::mvOnSetActive();
}

bool AVSelectVault::mbOnWizardNext()
{
    // A row without a parent is the server itself, which is no vault to replicate.
    QTreeWidgetItem *item = m_tree->currentItem();
    if (!item || !item->parent()) {
        alertpane::prompter().messageBox(text(8, "You must select a source vault"), MB_OK | MB_ICONWARNING);
        return false;
    }
    // A vault the destination already has is refused before the login dialog opens, and that
    // refusal is the case warnWithReason is meant for.
    const HRESULT hr = m_logic.mhLoginSourceVault(this, item->text(0));
    if (FAILED(hr)) {
        warnWithReason(hr);
        return false;
    }
    return true;
}

// --- destination folder ---

AVSelectRoot::AVSelectRoot(AddVaultLogic &logic)
    : CWizardPage(pkInterior, QStringLiteral("AVSelectRoot"), QStringLiteral("Select destination folder"),
                  QStringLiteral("Select destination folder"),
                  TSS_internal(1020, QStringLiteral("AVSelectRoot"), kSection,
                               QStringLiteral("Select the Archive Server root folder were you would like to place "
                                              "the replicated vault")))
    , m_logic(logic)
{
    auto *layout = new QVBoxLayout(this);
    m_tree = new replication::VaultFolderTreeCtrl;
    setControlId(m_tree, idFolderTree);
    layout->addWidget(m_tree);
}

void AVSelectRoot::mvOnSetActive()
{
    // The folders come from the destination's manager, not from the source connected on the
    // earlier pages.
    m_tree->mhInitialize(m_logic.mpoGetDestination());
    CWizardPage::mvOnSetActive();
}

bool AVSelectRoot::mbOnWizardNext()
{
    QString path;
    if (!m_tree->mbGetSelectedFolder(path)) {
        alertpane::prompter().messageBox(text(9, "You must select a destination folder."), MB_OK | MB_ICONWARNING);
        return false;
    }
    // The folder must be stored before the dialog below starts the job that places the vault under
    // it.
    m_logic.mvSetDestinationFolder(path);
    try {
        // A ComError thrown out of the run keeps the wizard on this page. The result the job
        // records for itself is not looked at here; it can be had from mhGetLastResult.
        ProgressDialog progress(&m_logic, this, false);
        progress.exec();
    } catch (const ComError &e) {
        gvShowComErrorMessage(text(47, "Could not add a replicated vault."), e);
        return false;
    }
    return true;
}

} // namespace mirrovane
