#pragma once
// The dialog of the mail configuration editor: whether the vault sends
// mail, the SMTP server, port and security, the sender, and the account the
// server is logged in with. The account's password is never shown: an empty
// password field keeps the stored one.

#include "platform/hresult.h"

#include <QDialog>
#include <QString>

class SpMessage;
struct MailSettings;

namespace mailconfig {

// Control ids of the dialog.
enum : int {
    idEnabled = 1001,
    idServer = 1002,
    idPort = 1003,
    idSecurity = 1004,
    idSenderAddress = 1005,
    idSenderName = 1006,
    idAuthenticate = 1007,
    idUser = 1008,
    idPassword = 1009,
    idConfirm = 1010,
    idHistory = 1011,
};

class MailConfigDlg : public QDialog
{
public:
    // The vault's settings object (borrowed) and the user who saves.
    MailConfigDlg(SpMessage *store, long userId, const QString &vaultName, QWidget *parent = nullptr);

    // Fills the controls from the stored settings; without stored settings
    // the sender defaults to the user's name and e-mail.
    HRESULT mhLoad(const QString &defaultSenderName, const QString &defaultSenderAddress);
    // Checks the entries and stores them (a new password protected); false
    // keeps the dialog open after telling the user.
    bool mbSave();
    void accept() override;

private:
    void mvEnable();
    SpMessage *m_store;
    long m_userId;
    QString m_storedPassword; // protected form
};

} // namespace mailconfig
