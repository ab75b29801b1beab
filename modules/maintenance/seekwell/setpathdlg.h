#pragma once
// The path of one archive folder as the index server (Indexing Service) or
// the SQL Server (Windows Search) sees it, with the account the index server
// uses for a UNC path. OK checks the entries; the caller copies them into
// its row.

#include "shared/adminbase/dlldlg.h"

#include <QIcon>
#include <QString>

namespace seekwell {

class CSetPathDlg : public CDllDlg
{
public:
    static constexpr int kTemplate = 1002;

    CSetPathDlg(const QIcon &icon, const QString &indexServer, QWidget *parent);

    bool OnInitDialog() override;
    void accept() override;
    // The checks of OK; false keeps the dialog open (the user was told).
    bool mbCheck();

    // In: the row's paths and user, and the mode (true: Windows Search).
    // Out after OK: the entries.
    QString m_archivePath;
    QString m_mappedPath;
    QString m_user;
    QString m_password;
    QString m_confirm;
    bool m_windowsSearch = false;
    // The row's stored password is kept only for its own user: with a
    // changed user OK asks for a password.
    bool m_storedPassword = false;

    QString moExplanation() const { return m_explanation; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void mvUpdateEnable();
    QIcon m_icon;
    QString m_explanation;
    QString m_originalUser;
};

} // namespace seekwell
