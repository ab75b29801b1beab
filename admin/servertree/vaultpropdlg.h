#pragma once
// The vault's own view: its identity (database, server, local folder,
// archive version, identifier, description), its lock state with Lock and
// Unlock, its logging options, its date format (applied by the view's Save)
// and the database updates installed in it. Lock, unlock and the option
// boxes take effect at once.

#include "shared/adminbase/dateformatcombo.h"

#include "outside/wordhall/strwnd.h"

#include "outside/querion/sprecords.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

class QObject;
class QTreeWidget;
class SpMgr;
class VaultNode;

// One installed database update, shown read-only.
class UpdateDetailsDlg : public QDialog, public StrWnd
{
public:
    enum Id : int {
        idName = 1538,
        idVersion = 1021,
        idStarted = 1019,
        idCompleted = 1023,
        idUpgradeNumber = 1025,
        idDescription = 1010,
    };
    UpdateDetailsDlg(const SpUpdateRecord &record, QWidget *parent = nullptr);
};

class VaultPropDlg : public QWidget, public StrWnd
{
public:
    enum Id : int {
        idDbNameLabel = 1515,
        idDbName = 1516,
        idDbServerLabel = 1517,
        idDbServer = 1518,
        idLocalFolderLabel = 1519,
        idLocalFolder = 1520,
        idArchiveVersionLabel = 1523,
        idArchiveVersion = 1524,
        idVaultIdLabel = 1551,
        idVaultId = 1550,
        idDateFormatLabel = 1525,
        idDateFormat = 1526,
        idLockStatusLabel = 1536,
        idLockStatus = 1527,
        idLock = 1534,
        idUnlock = 1535,
        idDescriptionLabel = 1521,
        idDescription = 1522,
        idLoggingGroup = 1587,
        idGetLogging = 1588,
        idRefreshCacheLogging = 1589,
        idLoginLogging = 1590,
        idSkyloftGroup = 1592,
        idMigratedFiles = 1591,
        idUpdatesLabel = 1549,
        idUpdates = 1548,
        idHelp = 57671,
    };
    // The SQL date style of a vault whose style was not read.
    static constexpr long kDefaultDateStyle = 101;
    // The first vault database version with the option for files imported
    // to the Skyloft platform.
    static constexpr long kImportManagementDbVersion = 3302;

    // The user's setting "ShowImportManagementOption" (non-zero: offer the
    // option for imported files), read once per process; tests forget it.
    static bool sbShowImportManagementOption();
    static void svForgetImportManagementSetting();

    // Builds the view for the node (which owns it) as a child of `parent`;
    // `doc` is the view's document, told when the date format changes.
    VaultPropDlg(VaultNode *node, QWidget *parent, QObject *doc);
    ~VaultPropDlg() override;

    // The node's Save: applies the chosen date format after the two
    // questions; false keeps the view modified.
    bool mbApplyDateFormat();
    bool mbIsChanged() const { return m_changed; }
    bool mbIsLocked() const { return m_locked; }
    // Lock and Unlock (one command: the opposite of the current state).
    void mvOnLockUnlock();
    // The installed updates, in the order the vault lists them.
    const QList<SpUpdateRecord> &updates() const { return m_records; }
    // Shows the details of the update in that row of the list.
    void mvShowUpdateDetails(int row);

private:
    void mvLoadFields();
    void mvReadVault();
    void mvSetChanged(bool changed);
    void mvOnDateFormatChanged();
    void mvOnGetLogging();
    void mvOnRefreshCacheLogging();
    void mvOnLoginLogging();
    void mvOnMigratedFiles();
    SpMgr *mpoSpMgr() const;

    VaultNode *m_node; // owns the view
    QPointer<QObject> m_doc;
    DateFormatCombo m_dateFormats;
    long m_dateStyle = kDefaultDateStyle;
    bool m_changed = false;
    bool m_locked = false;
    bool m_filling = false;
    QTreeWidget *m_updates = nullptr;
    QList<SpUpdateRecord> m_records;
};
