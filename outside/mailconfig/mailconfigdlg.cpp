/*
 * A dialog that edits one vault's SMTP settings through a borrowed settings store. Data goes from
 * the store into the controls in mhLoad, and back in mbSave when OK is pressed; nothing is written
 * before that. Controls are looked up by id instead of being held in members, so the ids given in
 * the constructor are what the other methods depend on. The password travels apart from the rest:
 * only its protected form is kept, in m_storedPassword, and the field stays empty unless a new one
 * is typed. mhLoad has to succeed before the dialog is run, because mbSave uses the store without
 * testing it.
 */
#include "outside/mailconfig/mailconfigdlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmessage.h"
#include "outside/wordhall/controlid.h"

#include "platform/hresult_codes.h"
#include "platform/protect.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mailconfig {

namespace {

// Reads a line edit without its surrounding blanks, so a field holding only spaces counts as empty
// in the checks. An id that finds no line edit gives an empty string.
QString textOf(QWidget *dialog, int id)
{
    auto *box = findControlAs<QLineEdit>(dialog, id);
    return box ? box->text().trimmed() : QString();
}

} // namespace

MailConfigDlg::MailConfigDlg(SpMessage *store, long userId, const QString &vaultName, QWidget *parent)
    : QDialog(parent)
    , m_store(store)
    , m_userId(userId)
{
    setObjectName(QStringLiteral("MailConfigDlg"));
    setWindowTitle(QStringLiteral("Message System - %1").arg(vaultName));
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(withId(new QCheckBox(QStringLiteral("&Send notifications by e-mail"), this), idEnabled));
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("SMTP &server:"), withId(new QLineEdit(this), idServer));
    auto *port = withId(new QSpinBox(this), idPort);
    port->setRange(1, 65535);
    // Shown until mhLoad replaces it.
    port->setValue(25);
    form->addRow(QStringLiteral("&Port:"), port);
    auto *security = withId(new QComboBox(this), idSecurity);
    // The order matters: mhLoad and mbSave use the row index as the stored security number, so
    // None is 0, STARTTLS 1 and TLS 2. Inserting a row in between would change the meaning of
    // saved settings.
    security->addItems({QStringLiteral("None"), QStringLiteral("STARTTLS"), QStringLiteral("TLS")});
    form->addRow(QStringLiteral("S&ecurity:"), security);
    form->addRow(QStringLiteral("Sender &address:"), withId(new QLineEdit(this), idSenderAddress));
    form->addRow(QStringLiteral("Sender &name:"), withId(new QLineEdit(this), idSenderName));
    form->addRow(QString(), withId(new QCheckBox(QStringLiteral("The server needs a &login"), this), idAuthenticate));
    form->addRow(QStringLiteral("&User:"), withId(new QLineEdit(this), idUser));
    auto *password = withId(new QLineEdit(this), idPassword);
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Pass&word:"), password);
    auto *confirm = withId(new QLineEdit(this), idConfirm);
    confirm->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("&Confirm password:"), confirm);
    outer->addLayout(form);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    setControlId(buttons->button(QDialogButtonBox::Ok), 1);
    setControlId(buttons->button(QDialogButtonBox::Cancel), 2);
    // OK goes to the override, which may refuse to close; Cancel goes straight to QDialog::reject
    // and saves nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &MailConfigDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    outer->addWidget(buttons);
    connect(findControlAs<QCheckBox>(this, idEnabled), &QCheckBox::toggled, this, [this] { mvEnable(); });
    connect(findControlAs<QCheckBox>(this, idAuthenticate), &QCheckBox::toggled, this, [this] { mvEnable(); });
    // No toggled signal has fired yet, so the initial enabled state is set here by hand.
    mvEnable();
}

// Derives the enabled state from the two check boxes. The account fields need both: with mail off
// they are disabled even while the login box stays checked, and that check is kept for when mail
// is turned on again.
void MailConfigDlg::mvEnable()
{
    const bool on = findControlAs<QCheckBox>(this, idEnabled)->isChecked();
    const bool login = on && findControlAs<QCheckBox>(this, idAuthenticate)->isChecked();
    for (int id : {idServer, idPort, idSecurity, idSenderAddress, idSenderName, idAuthenticate})
        findControl(this, id)->setEnabled(on);
    for (int id : {idUser, idPassword, idConfirm})
        findControl(this, id)->setEnabled(login);
}

HRESULT MailConfigDlg::mhLoad(const QString &defaultSenderName, const QString &defaultSenderAddress)
{
    if (!m_store)
        return E_POINTER;
    // Everything is read before a control is touched, so a failed load leaves the dialog as it was
    // built.
    MailSettings s;
    const HRESULT hr = m_store->mhGetMailSettings(s);
    if (FAILED(hr))
        return hr;
    // S_FALSE is a success code, so it passes the FAILED test above; it marks a vault without
    // stored settings.
    if (hr == S_FALSE) {
        s.moSenderName = defaultSenderName;
        s.moSenderAddress = defaultSenderAddress;
    }
    findControlAs<QCheckBox>(this, idEnabled)->setChecked(s.mbEnabled);
    findControlAs<QLineEdit>(this, idServer)->setText(s.moSmtpServer);
    // The spin box clamps to its range, so a stored 0 would appear as 1.
    findControlAs<QSpinBox>(this, idPort)->setValue(int(s.mlPort));
    findControlAs<QComboBox>(this, idSecurity)->setCurrentIndex(int(s.mlSecurity));
    findControlAs<QLineEdit>(this, idSenderAddress)->setText(s.moSenderAddress);
    findControlAs<QLineEdit>(this, idSenderName)->setText(s.moSenderName);
    findControlAs<QCheckBox>(this, idAuthenticate)->setChecked(s.mbAuthenticate);
    findControlAs<QLineEdit>(this, idUser)->setText(s.moUser);
    m_storedPassword = s.moProtectedPassword;
    // The placeholder is the only sign that a password is stored; the field itself stays empty,
    // which mbSave reads as "keep it".
    if (!m_storedPassword.isEmpty())
        findControlAs<QLineEdit>(this, idPassword)->setPlaceholderText(QStringLiteral("(unchanged)"));
    mvEnable();
    return S_OK;
}

bool MailConfigDlg::mbSave()
{
    // Shows the text and yields false, so that a failed check can warn and leave mbSave in one
    // statement.
    auto warn = [this](const QString &text) {
        alertpane::prompter().messageBox(text, MB_ICONWARNING, QString(), this);
        return false;
    };
    MailSettings s;
    s.mbEnabled = findControlAs<QCheckBox>(this, idEnabled)->isChecked();
    s.moSmtpServer = textOf(this, idServer);
    s.mlPort = findControlAs<QSpinBox>(this, idPort)->value();
    s.mlSecurity = findControlAs<QComboBox>(this, idSecurity)->currentIndex();
    s.moSenderAddress = textOf(this, idSenderAddress);
    s.moSenderName = textOf(this, idSenderName);
    s.mbAuthenticate = findControlAs<QCheckBox>(this, idAuthenticate)->isChecked();
    // Without a login the typed user is dropped, not saved for later.
    s.moUser = s.mbAuthenticate ? textOf(this, idUser) : QString();
    auto *passwordBox = findControlAs<QLineEdit>(this, idPassword);
    auto *confirmBox = findControlAs<QLineEdit>(this, idConfirm);
    // The server, sender and user are required only while mail is enabled; a disabled setup can be
    // saved incomplete.
    if (s.mbEnabled) {
        if (s.moSmtpServer.moGetText().isEmpty())
            return warn(QStringLiteral("Enter the SMTP server."));
        // Only the place of the @ is checked: "a@b" passes, while "ab", "@b" and "a@" are refused.
        const QString sender = s.moSenderAddress.moGetText();
        if (!sender.contains(QLatin1Char('@')) || sender.startsWith(QLatin1Char('@'))
            || sender.endsWith(QLatin1Char('@')))
            return warn(QStringLiteral("Enter the sender's e-mail address."));
        if (s.mbAuthenticate && s.moUser.moGetText().isEmpty())
            return warn(QStringLiteral("Enter the user the server is logged in with."));
    }
    // Runs even when mail is disabled. With the login box unchecked the branch is skipped, so the
    // stored password is not carried into the saved settings.
    if (s.mbAuthenticate) {
        // Passwords are compared as typed, without trimming, since blanks may belong to them.
        if (passwordBox->text() != confirmBox->text())
            return warn(QStringLiteral("The two entered passwords don't match."));
        if (passwordBox->text().isEmpty()) {
            s.moProtectedPassword = m_storedPassword;
        } else {
            QByteArray plain = passwordBox->text().toUtf8();
            QString error;
            // An empty result means failure, with the reason in error. The UTF-8 copy is
            // overwritten either way, before the result is tested.
            const QByteArray blob = hs::protectSecret(plain, &error);
            plain.fill('\0');
            if (blob.isEmpty())
                return warn(QStringLiteral("The password could not be protected: %1").arg(error));
            // The protected bytes are binary; Base64 turns them into text that fits a string
            // field.
            s.moProtectedPassword = QString::fromLatin1(blob.toBase64());
        }
    }
    const HRESULT hr = m_store->mhSetMailSettings(s, m_userId);
    // On failure the fields keep their contents, so the user can press OK again without retyping
    // the password.
    if (FAILED(hr)) {
        alertpane::prompter().messageBox(
            QStringLiteral("The mail settings could not be saved.\n%1").arg(SpMessage::moGetLastError()), MB_ICONERROR,
            QString(), this);
        return false;
    }
    passwordBox->clear();
    confirmBox->clear();
    // Keeps the dialog in step with the store: a second save with empty fields would reuse the
    // password just written.
    m_storedPassword = s.moProtectedPassword;
    return true;
}

void MailConfigDlg::accept()
{
    if (mbSave())
        QDialog::accept();
}

} // namespace mailconfig
