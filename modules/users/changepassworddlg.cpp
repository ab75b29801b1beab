/*
 * Checks a new password entered for another user and hands it on only when it may be used.
 * OnInitDialog() must run first: it wires the buttons and finds out through ArcServ whether the
 * administrator's own password is needed, which it leaves in m_osAccount for mbCheck(). OK leads
 * to accept(), which closes the dialog only if mbCheck() returns true. The checks compare the
 * local entries before contacting the server, so the slow step runs only on consistent input.
 */
#include "modules/users/changepassworddlg.h"

#include "modules/users/arcserv.h"
#include "modules/users/generaluserdlg.h"
#include "modules/users/pxcommon.h"
#include "modules/users/pxresources.h"

#include "outside/alertpane/msgbox.h"
#include "shared/adminbase/customctrl.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/hresult_codes.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

using namespace peoplex;

namespace {

QLineEdit *edit(QWidget *dialog, int id) { return findControlAs<QLineEdit>(dialog, id); }

// Selecting the whole text lets the next keystroke replace the rejected entry. A template without
// the control is tolerated.
void focusEdit(QWidget *dialog, int id)
{
    if (QLineEdit *box = edit(dialog, id)) {
        box->setFocus();
        box->selectAll();
    }
}

} // namespace

ChangePasswordDlg::ChangePasswordDlg(VaultInfo *vault, const QString &userName, QWidget *parent)
    : CDllDlg(peoplexResources(), kTemplate, parent)
    , m_vault(vault)
    , m_userName(userName)
{}

ChangePasswordDlg::~ChangePasswordDlg()
{
    // Created without a parent, so it is freed here; the pointer is still null, which delete
    // accepts, if OnInitDialog() never ran.
    delete m_divider;
    // Overwrites the text held by this object. A caller that copied the QString keeps its value,
    // because a shared string detaches before it is written to.
    m_newPassword.fill(QChar(0));
}

bool ChangePasswordDlg::OnInitDialog()
{
    mbInitStrWnd(this, QStringLiteral("ChangePasswordDlg"));
    setWindowTitle(windowTitle() + QStringLiteral(" - ") + m_userName);
    m_divider = new DeviderLine;
    if (m_divider->mbBindCtrl(this, 4040))
        m_divider->mvInitialize();
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // An administrator who logged in with the operating-system account has
    // no password of his own: the archive server knows his login as a
    // Windows login, and that login confirmed who he is.
    if (m_vault && m_vault->m_userPassword.isEmpty() && !m_vault->m_userName.isEmpty()) {
        ArcServ server;
        // 8 is neither of the known kinds, so a login the server does not know leaves m_osAccount
        // false and the password is still asked for. A failed attach or query ends the same way.
        int kind = 8;
        if (SUCCEEDED(server.mhAttach(m_vault)) && SUCCEEDED(server.mhGetLoginType(m_vault->m_userName, kind)))
            m_osAccount = kind == 2;
    }
    if (m_osAccount) {
        if (QLineEdit *current = edit(this, 4009)) {
            current->setEnabled(false);
            current->setPlaceholderText(QStringLiteral("Confirmed by your operating-system login"));
        }
        gvEnableDlgItem(this, 4039, false);
    }
    if (auto *help = findControlAs<QPushButton>(this, 57671))
        QObject::connect(help, &QPushButton::clicked, this, [this] {
            StrWnd::mbShowHelpOrTell(this, QStringLiteral("ChangePassword"), QStringLiteral("Peoplex"));
        });
    return true;
}

void ChangePasswordDlg::accept()
{
    if (mbCheck())
        CDllDlg::accept();
}

bool ChangePasswordDlg::mbCheck()
{
    // A missing field reads as empty text and so runs into the same checks as an empty entry.
    const QString fresh = edit(this, 4007) ? edit(this, 4007)->text() : QString();
    const QString confirmed = edit(this, 4008) ? edit(this, 4008)->text() : QString();
    const QString current = edit(this, 4009) ? edit(this, 4009)->text() : QString();

    // 1. The administrator confirms who they are (the operating-system login
    // did for an administrator logged in with it).
    const QString own = m_vault ? m_vault->m_userPassword : QString();
    // With an empty stored password and no operating-system login nothing typed can pass: an empty
    // entry is refused and any other differs from it.
    if (!m_osAccount && (current.isEmpty() || current != own)) {
        messageBox(current.isEmpty()
                       ? text(109, QStringLiteral("Please confirm your identity by entering your password."))
                       : text(110, QStringLiteral("The entered password does not match your password.")),
                   MB_ICONWARNING, this);
        focusEdit(this, 4009);
        return false;
    }
    // 2. Both entries agree.
    if (fresh != confirmed) {
        messageBox(text(76, QStringLiteral("The confirmed password does not match the password in the first field.")),
                   MB_ICONWARNING, this);
        focusEdit(this, 4008);
        return false;
    }
    // 3. An empty password only after a Yes.
    if (fresh.isEmpty()) {
        const QString question = text(78,
                                      QStringLiteral("You have not entered a password. \nAre you sure you want to "
                                                     "leave this user without a password?\n(That is not "
                                                     "recommended.)"));
        // Every answer other than Yes, such as closing the box, keeps the dialog open.
        if (messageBox(question, MB_YESNO | MB_ICONQUESTION, this) != IDYES) {
            focusEdit(this, 4007);
            return false;
        }
    }
    // 4. The archive server must let this tool change logins.
    bool enabled = false;
    HRESULT hr = S_OK;
    {
        // The override cursor is a stack, so it is restored before the block ends; the message
        // boxes below then appear with the normal cursor.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ArcServ server;
        hr = server.mhAttach(m_vault);
        // Skipped after a failed attach, so hr still holds the attach error for the message.
        if (SUCCEEDED(hr))
            hr = server.mhIsLoginCreationEnabled(enabled);
        QApplication::restoreOverrideCursor();
    }
    if (FAILED(hr)) {
        messageBox(text(73, QStringLiteral("Failed to contact archive server.")) + QLatin1Char('\n') + errorText(hr),
                   MB_ICONERROR, this);
        return false;
    }
    if (!enabled) {
        messageBox(text(77,
                        QStringLiteral("The selected login type on the archive server does not permit you to "
                                       "change password on users from this dialog box.")),
                   MB_ICONWARNING, this);
        return false;
    }
    m_newPassword = fresh;
    return true;
}
