#pragma once
// The two dialogs of one replication set (a schema): SchemaDlg edits its
// name, its folders and, for every link, the interval at which the link
// replicates it; CAdvancedSchemaDlg edits the options that apply to all
// links of the set (latest version only, only files with revisions,
// children, workflow states, a time limit). SchemaDlg writes into the set
// and the model only when OK passes its checks.

#include <QDialog>
#include <QString>

#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class ReplicationModel;
class VaultInfo;
struct ArchiveServerEdge;
struct ReplicationSet;

namespace replication {

// Control ids of the schema dialog.
enum SchemaDlgId : int {
    idSchemaName = 1073,
    idFolderList = 1074,
    idAddFolder = 1068,
    idRemoveFolder = 1070,
    idSchemaLinks = 1077,
    idIntervalGroup = 1078,
    idIntervalCombo = 1064,
    idIntervalEdit = 1043,
    idAdvanced = 1087
};

// Control ids of the advanced dialog.
enum AdvancedDlgId : int {
    idLatestOnly = 1088,
    idOnlyRevisions = 1089,
    idChildren = 1090,
    idOnlyStates = 1092,
    idStatesCombo = 1067,
    idAddState = 1093,
    idRemoveState = 1070,
    idStatesList = 1091,
    idStopAfter = 1098,
    idHours = 1095,
    idMinutes = 1097
};

// The folder that stands for the vault root in the folder list: the vault's
// local view folder with a trailing "/" when it exists on this computer,
// else "\<vault>\".
QString rootPrefix(const VaultInfo *vault);

class SchemaDlg : public QDialog
{
public:
    SchemaDlg(VaultInfo *vault, ReplicationSet *set, ReplicationModel *model, bool edit, QWidget *parent = nullptr);
    ~SchemaDlg() override;

    // OK: checks the name and folders, then writes the set and every link's
    // schedule; the dialog stays open when a check fails.
    void accept() override;

    // The working copy of one link's schedule for the set.
    struct EdgeRow
    {
        QString interval;
        ArchiveServerEdge *link = nullptr;
        unsigned options = 0;
        std::vector<long> states;
        long stopAfter = 0;
    };
    const std::vector<EdgeRow> &moRows() const { return m_rows; }
    // "&Add Folder..." (repeats until a folder of the vault or cancel).
    void mvOnAddFolder();
    // "Advanced...".
    void mvOnAdvanced();

private:
    void onLinkSelection();
    void onIntervalCombo();
    void onIntervalEdit();
    void applyInterval(const QString &interval);
    void refreshRow(int row);

    ReplicationSet *m_set;
    VaultInfo *m_vault;
    bool m_edit;
    ReplicationModel *m_model;
    std::vector<EdgeRow> m_rows;
    int m_filling = 0;
    QString m_prefix;
    QLineEdit *m_name;
    QListWidget *m_folders;
    QPushButton *m_removeFolder;
    QTreeWidget *m_links;
    QComboBox *m_intervalCombo;
    QLineEdit *m_intervalEdit;
    QWidget *m_intervalGroup;
};

class CAdvancedSchemaDlg : public QDialog
{
public:
    CAdvancedSchemaDlg(VaultInfo *vault, long stopAfter, unsigned options, const std::vector<long> &states,
                       QWidget *parent = nullptr);
    ~CAdvancedSchemaDlg() override;

    void accept() override;
    // Whether the workflow states could be read (OK is disabled when not).
    bool mbStatesRead() const { return m_statesRead; }

    long mlStopAfter() const { return m_stopAfter; }
    unsigned muOptions() const { return m_options; }
    const std::vector<long> &moStates() const { return m_states; }

private:
    void onAddState();
    void onRemoveStates();
    void enableStates(bool on);
    void enableStop(bool on);

    long m_stopAfter;
    unsigned m_options;
    std::vector<long> m_states;
    bool m_statesRead = false;
    QCheckBox *m_latest;
    QCheckBox *m_revisions;
    QCheckBox *m_children;
    QCheckBox *m_onlyStates;
    QComboBox *m_statesCombo;
    QPushButton *m_addState;
    QPushButton *m_removeState;
    QListWidget *m_statesList;
    QCheckBox *m_stop;
    QLineEdit *m_hours;
    QLineEdit *m_minutes;
    QPushButton *m_ok;
};

} // namespace replication
