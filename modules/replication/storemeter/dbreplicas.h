#pragma once
// The vault's secondary database servers: the view of the "Database" node,
// which lists each server with the users and groups allowed on it, how far
// its copy lags behind and how far it may, and the editor "Server
// Configuration" of one server. Secondary servers are further servers of
// the vault's PostgreSQL database; a vault kept in an embedded database
// file has none, and the view says so.

#include "outside/querion/spsystem.h"
#include "platform/hresult.h"
#include "platform/refobj.h"
#include "shared/adminbase/lumobar.h"

#include <QDialog>
#include <QMap>
#include <QString>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class SpMgr;
struct SpConnectInfo;
class VaultInfo;

namespace Lumo {
class BarWindow;
}

namespace storemeter {

enum DatabaseViewId : int {
    idReplicaList = 15024,
    idReplicaPlaceholder = 15037,
    idDeleteServer = 15038,
    idEditServer = 15039,
    idAddServer = 15040,
    idNoSecondaries = 15044 // the note of a vault that can have none
};

enum ReplicaEditorId : int {
    idServerNameLabel = 15031,
    idServerName = 15029,
    idTestSettings = 15032,
    idMaxLagLabel = 15034,
    idMaxLag = 15026,
    idMaxLagSpin = 15041,
    idMaxLagUnit = 15030,
    idAddMember = 15033,
    idRemoveMember = 15036,
    idMemberList = 15035,
    idEditorHelp = 15042
};

// A user (kind 0) or group (kind 1) chosen for a secondary server.
struct MemberInfo
{
    int id = 0;
    QString name;
    QString secondText; // a user's full name
    int kind = 0;
};

// The add-members dialog: every user and group of the vault in one
// checkable list, the given members ticked. OK rewrites the vector (kept
// members in their order, then the newly ticked ones) and returns true.
bool gbShowMembersDlg(const QString &title, const QString &prompt, std::vector<MemberInfo> &members, SpMgr *mgr,
                      QWidget *owner);

// Whether the vault's database can have secondary servers (a PostgreSQL
// database; an embedded database file cannot).
bool gbSupportsSecondaries(VaultInfo *vault);
// The database-server text that reaches a secondary server typed as
// "host[:port]" (a full "postgresql://" text stays as it is).
QString goSecondaryServerText(const QString &name);

// Seams: how a connection is tried (default: a data-access manager
// connected and released at once) and which servers are offered to a new
// server (default: the PostgreSQL servers of this computer, found by their
// socket files).
void gvSetConnectionTester(std::function<HRESULT(const SpConnectInfo &)> tester);
void gvSetServerFinder(std::function<QStringList()> finder);

// The list control of the view: one row per secondary server, sorted by
// name.
class DatabaseList : public QTreeWidget
{
public:
    explicit DatabaseList(QWidget *parent = nullptr);
    void mvSetVault(VaultInfo *vault) { m_vault = vault; }
    // Reads the servers again; nothing without the second manager.
    void mvFill();
    // A row for a server, in its sorted place.
    QTreeWidgetItem *mpoAddRow(const QString &name);

private:
    VaultInfo *m_vault = nullptr; // not counted: the view holds the vault
};

class DatabaseDlg : public QWidget
{
public:
    explicit DatabaseDlg(VaultInfo *vault, QWidget *parent = nullptr);

    DatabaseList *mpoGetList() const { return m_list; }
    Lumo::BarWindow *toolbar() const { return m_bar; }
    // The toolbar's commands.
    void mvOnAddServer();
    void mvOnEditServer();
    void mvDeleteServer();
    void mvEditServer(const QString &oldName, const QString &oldMembers, QTreeWidgetItem *row);
    void mvUpdateCommands();
    void mvClearSelection();

protected:
    // Each of the four columns takes a quarter of the width.
    void resizeEvent(QResizeEvent *event) override;

private:
    RefPtr<VaultInfo> m_vault;
    DatabaseList *m_list;
    Lumo::BarWindow *m_bar;
    RefPtr<Lumo::Text> m_title;
    RefPtr<Lumo::Button> m_add;
    RefPtr<Lumo::Button> m_edit;
    RefPtr<Lumo::Button> m_delete;
};

// "Server Configuration": the name, the most the copy may lag behind (1 to
// 60 minutes) and the users and groups of one secondary server. It writes
// nothing; its caller stores what it hands back after OK.
class DbReplicaAddGroups : public QDialog
{
public:
    DbReplicaAddGroups(VaultInfo *vault, bool editMode, QWidget *parent = nullptr);

    void mvSetInitialName(const QString &name) { m_initialName = name; }
    void mvSetMembers(const std::vector<MemberInfo> &members) { m_members = members; }
    void mvSetMaxLag(int minutes) { m_maxLag = minutes; }
    const std::vector<MemberInfo> &moGetMembers() const { return m_members; }
    QString moGetServerName() const { return m_serverName; }
    int miGetMaxLag() const { return m_maxLag; }

    // Runs the dialog's initialisation (also on the first show).
    void mvInitialize();
    // The checks: true when the typed name is invalid (with its message),
    // the connection test (with OK enabled on success when asked) and the
    // lag check.
    bool mbIsNameInvalid();
    bool mbTestConnection(bool enableOk);
    bool mbCheckMaxLag();
    void mvAddMembers();
    void mvRemoveMembers();
    void mvFillMemberList();
    Lumo::BarWindow *toolbar() const { return m_bar; }
    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    VaultInfo *m_vault; // not counted: the caller holds the vault
    bool m_editMode;
    bool m_initialised = false;
    int m_maxLag = 0;
    QString m_serverName;
    QString m_initialName;
    std::vector<MemberInfo> m_members;
    std::vector<dbSecondaryInfo> m_existing;
    QComboBox *m_servers;
    QLineEdit *m_lag;
    QSpinBox *m_spin;
    QListWidget *m_memberList;
    Lumo::BarWindow *m_bar;
    RefPtr<Lumo::Button> m_addMember;
    RefPtr<Lumo::Button> m_removeMember;
    QWidget *m_ok;
};

} // namespace storemeter
