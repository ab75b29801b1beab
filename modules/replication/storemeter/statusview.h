#pragma once
// The view of "Archive Status": for one archive server of the vault, chosen
// in a list, how many of the vault's existing, deleted and system files it
// holds in full, how many of each it still lacks, and the share of files
// fully replicated to it. Every figure comes from the vault database; the
// view only computes the percentages and changes nothing.

#include "outside/querion/spsystem.h"
#include "platform/refobj.h"

#include <QWidget>

#include <array>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class VaultInfo;

namespace storemeter {

enum StatusViewId : int {
    idServerLabel = 15001,
    idServerList = 15000,
    idReplicatedLabel = 15008,
    idReplicated = 15016,
    idProgressLabel = 15006,
    idProgress = 15043,
    idExistingHead = 15017,
    idDeletedHead = 15018,
    idSystemHead = 15019,
    idTotalsHead = 15002,
    idMissingHead = 15003,
    idExistingTotal = 15004,
    idDeletedTotal = 15010,
    idSystemTotal = 15013,
    idExistingMissing = 15005,
    idDeletedMissing = 15007,
    idSystemMissing = 15011,
    idRefresh = 15022,
    idHelp = 57671
};

// The text of a not-replicated count out of a total: "12 (3.4%)", or
// "0 (0%)" when the share is zero.
QString goMissingText(long missing, long total);
// The share of fully replicated files: 100 when nothing is missing, else
// the rounded share of the totals.
int giReplicatedPercent(const SpArchive::Storemeter &figures);

class StoremeterPropDlg : public QWidget
{
public:
    StoremeterPropDlg(VaultInfo *vault, QWidget *parent = nullptr);

    // Asks the database again for the selected server and shows the
    // answer; false when it could not be read (every figure then shows 0).
    bool mbRefresh();
    long mlGetServerId() const { return m_serverId; }
    // How often a figure control was written (a refresh that finds the
    // same figures writes none).
    int miGetWrites() const { return m_writes; }

protected:
    QSize minimumSizeHint() const override { return QSize(700, 500); }

private:
    void fillServers();
    void showStatus(const SpArchive::Storemeter &figures);
    void showPair(long total, long missing, long &lastTotal, long &lastMissing, QLineEdit *totalEdit,
                  QLineEdit *missingEdit);
    void showProgress();

    RefPtr<VaultInfo> m_vault;
    std::array<long, 6> m_last;
    long m_serverId = 0;
    int m_writes = 0;
    QComboBox *m_servers;
    QLineEdit *m_replicated;
    QLabel *m_progressLabel;
    QProgressBar *m_progress;
    QLineEdit *m_edits[6]; // totals and missing of existing, deleted, system
};

} // namespace storemeter
