#pragma once
// The dialog that asks an administrator for a user's new password: the new
// password twice and the administrator's own current password. OK checks,
// in order, the administrator's password, that both new entries agree, an
// empty password (after a question), and that the vault's archive server
// lets this tool change passwords. It stores nothing: the caller takes the
// new password and writes it. The password lives only in this dialog's
// memory; it is never logged or shown.

#include "shared/adminbase/dlldlg.h"

#include <QString>

class DeviderLine;
class VaultInfo;

class ChangePasswordDlg : public CDllDlg
{
public:
    static constexpr int kTemplate = 4012;

    // The vault is borrowed (the caller keeps it alive).
    ChangePasswordDlg(VaultInfo *vault, const QString &userName, QWidget *parent);
    ~ChangePasswordDlg() override;

    bool OnInitDialog() override;
    // Runs the checks; the dialog ends with Accepted only when all pass.
    void accept() override;
    // The checks of OK: false keeps the dialog open (the user was told and
    // the focus moved to the field at fault).
    bool mbCheck();

    QString m_newPassword; // valid after Accepted

private:
    VaultInfo *m_vault;
    QString m_userName;
    DeviderLine *m_divider = nullptr;
    bool m_osAccount = false; // logged in with the operating-system account
};
