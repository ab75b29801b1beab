/*
 * Takes the user from a broadcast search for servers to a logged-in connection. The first show
 * fills the port box and starts discovery; a receiver thread then posts messages to the name box,
 * which takes one queued server per message and files it in its sorted list. Picking a server
 * copies its port into the port box. OK goes through accept to mbOnOk, which reads both boxes,
 * connects and stores the outcome in the public members. A caller presets the port before the
 * first show, because the port box is filled from it only then.
 */
#include "admin/servertree/addserverdlg.h"

#include "admin/servertree/treetext.h"

#include "shared/adminbase/wndmsg.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "shared/ui/waitcursor.h"

#include "outside/alertpane/msgbox.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kGeneral = QStringLiteral("General");

QString scopeprepText(std::uint32_t id, const QString &english)
{
    return hs::tree::text(id, QStringLiteral("Scopeprep"), QStringLiteral("Scopeprep"), english);
}

} // namespace

ASBroadcastComboBox::ASBroadcastComboBox(QWidget *parent)
    : QComboBox(parent)
    , m_broadcast(std::make_unique<ASBroadcast>())
    , m_disable(QStringLiteral("DisableBroadcast"), kGeneral, 1, 1, 0)
{
    setEditable(true);
    // Without this Qt would add typed text to the list on Enter, as an entry that carries no port.
    setInsertPolicy(QComboBox::NoInsert);
}

// Destroying m_broadcast stops a run still going and clears its target, so the receiver posts
// nothing to a box that is gone.
ASBroadcastComboBox::~ASBroadcastComboBox() = default;

std::uint16_t ASBroadcastComboBox::miDiscoveryPort()
{
    PolicyManager configure(QStringLiteral("ConfigureBroadcast"), kGeneral, 1, 1, 0);
    DWORD port = 0;
    Registry policy;
    // A policy that is on but holds no BroadcastPort value does not end the search: the user's own
    // key is tried next, then the default.
    if (configure.meGetState() == PolicyManager::stOn && configure.mbIsSetByPolicy(policy)
        && policy.mbGetDword(QStringLiteral("BroadcastPort"), port))
        return std::uint16_t(port);
    Registry product;
    if (product.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QLatin1Char('\\') + kGeneral, KEY_READ, false)
        && product.mbGetDword(QStringLiteral("BroadcastPort"), port))
        return std::uint16_t(port);
    return hs::discovery::kDefaultPort;
}

void ASBroadcastComboBox::mvStartDiscovery()
{
    if (m_disable.meGetState() == PolicyManager::stOn)
        return;
    const std::uint16_t port = miDiscoveryPort();
    m_done = false;
    const HRESULT hr = m_broadcast->mhStart(this, port, QByteArray(16, '\0'), hs::discovery::kListenSeconds,
                                            kMsgServerFound, kMsgDiscoveryDone);
    if (FAILED(hr)) {
        const QString text =
            hs::format(scopeprepText(42,
                                     QStringLiteral("Could not send a broadcast on port %d. The server list "
                                                    "will not be refreshed.")),
                       int(port))
            + QStringLiteral("\n\n") + scopeprepText(18, QStringLiteral("Error:")) + QLatin1Char('\n')
            + ErrCode(hr).moGetText();
        hs::tree::messageBox(text, MB_OK | MB_ICONERROR, this);
    }
}

std::uintptr_t ASBroadcastComboBox::mpGetItemData(int index) const
{
    if (index < 0 || index >= count())
        return 0;
    return itemData(index).value<qulonglong>();
}

bool ASBroadcastComboBox::event(QEvent *event)
{
    // The type check comes first because the cast is only valid for a WndMsgEvent; other events
    // and other message numbers go on to QComboBox.
    if (event->type() == WndMsgEvent::eventType()) {
        auto *msg = static_cast<WndMsgEvent *>(event);
        if (msg->message() == kMsgServerFound) {
            msg->setResult(mlOnServerFound());
            return true;
        }
        if (msg->message() == kMsgDiscoveryDone) {
            msg->setResult(mlOnDiscoveryDone());
            return true;
        }
    }
    return QComboBox::event(event);
}

long ASBroadcastComboBox::mlOnServerFound()
{
    ASItem item;
    if (!m_broadcast->mbPop(item))
        return -1;
    // A server that answers twice (or on two interfaces) is listed once.
    if (findText(item.name, Qt::MatchFixedString) >= 0)
        return 0;
    // The list is sorted without regard to case; the typed text stays.
    const QString typed = currentText();
    // Finds the first entry that does not sort before the new name: with alpha and Delta listed,
    // beta passes alpha, stops at Delta and goes in at index 1.
    int at = 0;
    while (at < count() && QString::compare(itemText(at), item.name, Qt::CaseInsensitive) < 0)
        ++at;
    insertItem(at, item.name, QVariant::fromValue(qulonglong(std::uint32_t(item.port))));
    // Qt makes the first entry put into an empty box the current one, which would overwrite what
    // the user is typing.
    setEditText(typed);
    return 0;
}

long ASBroadcastComboBox::mlOnDiscoveryDone()
{
    m_broadcast->mhStop();
    m_done = true;
    return 0;
}

AddServerDlg::AddServerDlg(QWidget *parent) : QDialog(parent), m_nameBox(new ASBroadcastComboBox(this))
{
    setWindowTitle(hs::tree::text(0, QStringLiteral("AddServerDlg"), QString(), QStringLiteral("Add Server")));
    auto *nameLabel = new QLabel(QStringLiteral("Server &name:"), this);
    auto *portLabel = new QLabel(QStringLiteral("Server &port:"), this);
    auto *port = new QLineEdit(this);
    nameLabel->setBuddy(m_nameBox);
    portLabel->setBuddy(port);
    m_nameBox->setMinimumWidth(220);
    setControlId(nameLabel, kIdNameLabel);
    setControlId(m_nameBox, kIdName);
    setControlId(portLabel, kIdPortLabel);
    // The port box is kept in no member; showEvent and mbOnOk find it again through this id.
    setControlId(port, kIdPort);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    QPushButton *help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    ok->setDefault(true);
    setControlId(ok, kIdOk);
    setControlId(cancel, kIdCancel);
    setControlId(help, kIdHelp);
    connect(buttons, &QDialogButtonBox::accepted, this, &AddServerDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &AddServerDlg::reject);
    // A help button triggers neither accepted nor rejected, so it needs its own connection and
    // leaves the dialog open.
    connect(help, &QPushButton::clicked, this,
            [this] { mbShowHelpOrTell(this, QStringLiteral("AddServerDlg"), QStringLiteral("Helmstead")); });
    // Choosing a found server takes its port.
    connect(m_nameBox, &QComboBox::activated, this, [this, port](int index) {
        // The signal fires on a user's choice only, so servers that arrive on their own do not
        // change the port.
        m_port = std::int32_t(m_nameBox->mpGetItemData(index));
        port->setText(QString::number(std::uint32_t(m_port)));
    });

    auto *grid = new QGridLayout;
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(m_nameBox, 0, 1);
    grid->addWidget(portLabel, 1, 0);
    grid->addWidget(port, 1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    mbInitStrWnd(this, QStringLiteral("AddServerDlg"));
}

AddServerDlg::~AddServerDlg() { m_password.fill(QChar(0)); }

void AddServerDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    // The name box opens empty; the port box shows the preset port.
    if (auto *port = findControlAs<QLineEdit>(this, kIdPort))
        port->setText(QString::number(std::uint32_t(m_port)));
    m_nameBox->mvStartDiscovery();
}

bool AddServerDlg::mbOnOk()
{
    const QString name = m_nameBox->currentText().trimmed();
    if (name.isEmpty()) {
        hs::tree::messageBox(hs::tree::text(14, QStringLiteral("AddServerDlg"), QString(),
                                            QStringLiteral("Please enter a server name.")),
                             MB_OK, this);
        m_nameBox->setFocus();
        return false;
    }
    int port = 0;
    // The range passed is 1 to 65535; a refusal puts the focus on the port box and leaves the
    // members unchanged.
    if (!mbGetEditInt(kIdPort, 1, 65535, true, true, port)) {
        if (QWidget *box = findControl(this, kIdPort))
            box->setFocus();
        return false;
    }
    // Stored before the connection attempt, so after a failed one these two hold the tried values
    // while the login fields and m_connection keep their earlier ones.
    m_serverName = name;
    m_port = port;

    WaitCursor wait;
    // Each attempt gets a new connection object, so a failed one leaves nothing behind in
    // m_connection.
    ASItem item(name, port);
    QString user = m_user, password = m_password, domain = m_domain;
    const HRESULT hr = item.connection->mhConnect(name, port, user, password, domain, false);
    if (FAILED(hr)) {
        password.fill(QChar(0));
        if (hr != E_VONK_CANCELLED_BY_USER)
            hs::tree::messageBox(ErrCode(hr).moGetText(), MB_OK, this);
        return false;
    }
    m_connection = item.connection;
    m_user = user;
    m_password = password;
    // QString is copy-on-write: the fill detaches from the text just stored in m_password, which
    // therefore stays intact.
    password.fill(QChar(0));
    m_domain = domain;
    return true;
}

void AddServerDlg::accept()
{
    if (mbOnOk())
        QDialog::accept();
}
