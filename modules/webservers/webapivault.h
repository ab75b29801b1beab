#pragma once
// What a web API server's vault commands need besides the nodes: the
// administrator login to the vault (a login dialog callback that checks the
// account on the archive server, opens the vault's data access and reads the
// user's rights), the dialog that picks a registered vault to add, the
// dialog that sets the server's file server root and the vault's indexing
// user, and two look-ups (a user's name preference, a vault on its archive
// server).

#include "modules/webservers/webapiclient.h"

#include "outside/gatepane/logindialog.h"
#include "platform/hresult.h"
#include "shared/adminbase/dlldlg.h"

#include <QList>
#include <QMap>
#include <QString>

class SpMgr;

namespace netharbor {

// The login callback of one run of the login dialog. A later attempt
// replaces the manager and user id of an earlier one.
class ZefWebServicesGatepane : public LoginDialog
{
public:
    explicit ZefWebServicesGatepane(const VaultRegInfo &vault) : m_vault(vault) {}
    virtual ~ZefWebServicesGatepane();
    ZefWebServicesGatepane(const ZefWebServicesGatepane &) = delete;
    ZefWebServicesGatepane &operator=(const ZefWebServicesGatepane &) = delete;

    int miGetOptions() override { return 0; }
    int miGetDefaultUser(QString &user) override;
    int miGetSavePassword(bool &save) override;
    int miGetDefaultDomain(QString &domain) override; // the vault's name
    int miGetPrompt(QString &prompt) override;
    // The check: 1 accepted (a vault administrator who is not blocked), 0
    // refused after a message.
    int miLoginNoDomain(const QString &user, const QString &password, QWidget *window) override;
    int miGetDomainList(QStringList &) override { return 0; }
    int miLogin(const QString &, const QString &, const QString &, QWidget *) override { return 0; }

    // The manager of the last attempt that opened one (no reference is
    // handed over: the caller takes its own) and the user id read.
    SpMgr *mpoGetManager() const { return m_manager; }
    long mlGetUserId() const { return m_userId; }

private:
    VaultRegInfo m_vault;
    SpMgr *m_manager = nullptr; // one reference
    long m_userId = 0;
};

// Runs the login dialog for the vault; on success hands over the manager
// (one reference) and the user id. False when cancelled or refused.
bool gbLoginToVault(const VaultRegInfo &vault, SpMgr *&manager, long &userId);

// Whether the user shows users by their full names (the user's setting).
bool gbUserPrefersFullNames(long userId, SpMgr *manager);
// The vault's users by id, with "<None>" as id 0 in front: full names when
// the logged-in user prefers them, else login names. False when the users
// cannot be read.
bool gbReadUserNames(SpMgr *manager, long loggedInUser, QMap<long, QString> &names);
// Whether the archive server (on its port, 3030 when none is known) holds
// the vault, by its two vault lists.
HRESULT ghFindVaultOnArchiveServer(const QString &server, quint32 port, const QString &vault, bool &found);

// Picks one vault registered on this workstation (template 1042).
class AddZefVaultDlg : public CDllDlg
{
public:
    enum : int { kTemplate = 1042, idServers = 1044, idVaults = 1016, idHelp = 1074 };
    explicit AddZefVaultDlg(QWidget *parent = nullptr);
    bool OnInitDialog() override;
    void accept() override;

    // The vaults of every archive server in the per-user server list that
    // has an archive port.
    void mvReadRegisteredVaults();
    const QList<VaultRegInfo> &moVaults() const { return m_vaults; }
    // The record of the chosen server and vault; empty when there is none.
    VaultRegInfo moGetSelectedVault() const;

private:
    void mvFillVaults();

    QList<VaultRegInfo> m_vaults;
    QString m_server;
    QString m_vault;
};

// The server's file server root and the vault's indexing user (template
// 1047).
class ConfigureVaultDlg : public CDllDlg
{
public:
    enum : int {
        kTemplate = 1047,
        idPath = 1049,
        idBrowse = 1061,
        idAdvanced = 1059,
        idNote = 1058,
        idUserLabel = 1051,
        idUsers = 1062,
        idExpand = 1060,
        idHelp = 1078,
    };
    ConfigureVaultDlg(SpMgr *manager, const QString &root, int indexingUser, long loggedInUser,
                      QWidget *parent = nullptr);
    bool OnInitDialog() override;
    void accept() override;

    void mvSetExpanded(bool expanded);
    bool mbIsExpanded() const { return m_expanded; }
    QString moGetPath() const { return m_root; }
    int miGetIndexingUser() const { return m_indexingUser; }

private:
    void mvFillUsers();

    SpMgr *m_manager; // no reference held: the caller's lives longer
    QString m_root;
    int m_indexingUser;
    long m_loggedInUser;
    bool m_expanded = true;
};

} // namespace netharbor
