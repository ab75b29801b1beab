/*
 * Edits the mapped path of one archive folder and, for a UNC path in Indexing Service mode, the
 * account that goes with it. The caller fills the public members before DoModal, OnInitDialog
 * copies them into the controls, and mbCheck writes them back once the entries pass. While the
 * user types, mvUpdateEnable switches the account fields on and off by the form of the path.
 */
#include "modules/maintenance/seekwell/setpathdlg.h"

#include "modules/maintenance/seekwell/swcommon.h"
#include "modules/maintenance/seekwell/swresources.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace seekwell {

namespace {

QLineEdit *edit(QWidget *dialog, int id) { return findControlAs<QLineEdit>(dialog, id); }

// A missing control reads as an empty string, which mbCheck treats like an empty entry.
QString textOf(QWidget *dialog, int id)
{
    QLineEdit *box = edit(dialog, id);
    return box ? box->text() : QString();
}

// The minimum length lets the two callers differ: two backslashes alone already enable the account
// fields while typing, but mbCheck asks for three characters, so a server name must at least have
// begun.
bool startsUnc(const QString &path, int minLength)
{
    return path.size() >= minLength && path.startsWith(QStringLiteral("\\\\"));
}

} // namespace

CSetPathDlg::CSetPathDlg(const QIcon &icon, const QString &indexServer, QWidget *parent)
    : CDllDlg(seekwellResources(), kTemplate, parent)
    , m_icon(icon)
{
    // The template number is also the id of the archive-path field.
    setControlId(this, 0);
    m_explanation = tss(12,
                        u"The below path is the path to the file vault archive as seen from the index "
                        u"server(%s). Make sure you enter a valid path. If a valid path is not entered, you "
                        u"will get no results when searching in file contents.")
                        .replace(QStringLiteral("%s"), indexServer);
}

bool CSetPathDlg::OnInitDialog()
{
    gvPushDefaultFile(QString::fromUtf16(kStringFile));
    mbInitStrWnd(this, QStringLiteral("SetPathDlg"));
    setWindowIcon(m_icon);
    for (int id : {1008, 1002})
        mvFixCtrl(id, 7);
    mvFixCtrl(1014, 15);
    for (int id : {1009, 1003, 1004, 1005, 1007})
        mvFixCtrl(id, 13);
    for (int id : {1006, 1, 2, 57671})
        mvFixCtrl(id, 12);
    for (int id : {1011, 1012, 1013})
        mvFixCtrl(id, 9);
    // Kept aside because m_user is overwritten on OK, while mbCheck has to know whether the user
    // was changed.
    m_originalUser = m_user;
    if (m_windowsSearch) {
        for (int id : {1004, 1005, 1007, 1011, 1012, 1013})
            mbShowCtrl(id, false);
        // The member itself is replaced, not just the label, because resizeEvent writes
        // m_explanation into the label again.
        m_explanation = tss(17,
                            u"Provide a path to Archive root folder as seen from SQL server. If this is not local "
                            u"to SQL server, provide a UNC path to vault root folder. SQL server service account "
                            u"must have full access (read/write) to this path.");
        if (auto *label = findControlAs<QLabel>(this, 1009))
            label->setText(tss(18, u"Path to the file vault archive folder from SQL server"));
    }
    if (auto *label = findControlAs<QLabel>(this, 1014))
        label->setText(m_explanation);
    if (QLineEdit *box = edit(this, 1002))
        box->setText(m_archivePath);
    if (QLineEdit *box = edit(this, 1003)) {
        // Filled before the signal is connected; the call of mvUpdateEnable near the end sets the
        // first state of the account fields.
        box->setText(m_mappedPath);
        QObject::connect(box, &QLineEdit::textChanged, this, [this] { mvUpdateEnable(); });
    }
    if (QLineEdit *box = edit(this, 1004))
        box->setText(m_user);
    if (auto *browse = findControlAs<QPushButton>(this, 1006))
        QObject::connect(browse, &QPushButton::clicked, this, [this] {
            const QString folder =
                alertpane::prompter().getExistingDirectory(this, tss(7, u"Browse for archive folder"), QString());
            // An empty result means the folder choice was cancelled, and the path typed so far
            // stays.
            if (folder.isEmpty())
                return;
            if (QLineEdit *box = edit(this, 1003))
                box->setText(folder);
            mvUpdateEnable();
        });
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    if (auto *help = findControlAs<QPushButton>(this, 57671))
        QObject::connect(help, &QPushButton::clicked, this, [this] {
            StrWnd::mbShowHelpOrTell(this, QStringLiteral("SetPathDlg"), QString::fromUtf16(kStringFile));
        });
    mvUpdateEnable();
    gvPopDefaultFile();
    return true;
}

void CSetPathDlg::mvUpdateEnable()
{
    // In Windows Search mode the account fields are hidden, so there is nothing to switch.
    if (m_windowsSearch)
        return;
    const bool unc = startsUnc(textOf(this, 1003), 2);
    for (int id : {1004, 1005, 1007, 1011, 1012, 1013})
        mbEnableCtrl(id, unc);
}

void CSetPathDlg::showEvent(QShowEvent *event)
{
    CDllDlg::showEvent(event);
    // The first size shown is the smallest size of every later opening.
    static QSize minimum;
    // The stored size stays invalid until the first showing in the process, and all later
    // instances share it.
    if (!minimum.isValid())
        minimum = size();
    setMinimumSize(minimum);
}

void CSetPathDlg::resizeEvent(QResizeEvent *event)
{
    CDllDlg::resizeEvent(event);
    // Set again so that the explanation wraps at the new width.
    if (auto *label = findControlAs<QLabel>(this, 1014))
        label->setText(m_explanation);
}

void CSetPathDlg::accept()
{
    if (mbCheck())
        CDllDlg::accept();
}

bool CSetPathDlg::mbCheck()
{
    // Works on local copies until every check has passed, so a refused entry leaves the public
    // members as they were.
    const QString mapped = textOf(this, 1003);
    auto warn = [this](const QString &text) {
        alertpane::prompter().messageBox(text, MB_ICONWARNING, caption(), this);
        return false;
    };
    if (mapped.isEmpty())
        return warn(tss(8, u"You must specify a path."));
    QString user = textOf(this, 1004);
    QString password = textOf(this, 1005);
    QString confirm = textOf(this, 1007);
    // Hidden or disabled boxes can still hold text, for example a user typed before the path was
    // changed from \\srv\arch to D:\arch. Such leftovers are cleared here and not handed to the
    // caller.
    const bool unc = !m_windowsSearch && startsUnc(mapped, 3);
    if (!unc) {
        user.clear();
        password.clear();
        confirm.clear();
    } else {
        if (user.isEmpty())
            return warn(tss(9, u"You must specify a user for the index server to login as."));
        // Two empty boxes match. With an unchanged user that is accepted, and the empty m_password
        // tells mvEditRow to keep the row's password.
        if (password != confirm)
            return warn(tss(10, u"The two entered passwords don't match."));
        // The archive server keeps a stored password for its own user only.
        if (m_storedPassword && password.isEmpty() && user != m_originalUser)
            return warn(tss(20, u"You must enter the password of the new user."));
    }
    m_mappedPath = mapped;
    m_user = user;
    m_password = password;
    m_confirm = confirm;
    return true;
}

} // namespace seekwell
