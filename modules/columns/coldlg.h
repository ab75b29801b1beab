#pragma once
// The column-set editor: the modal dialog in which an administrator makes or
// changes one column set of a vault (its name, kind, columns, sort order,
// who may use it and, for bills of materials, the view options and rights).
// It edits a private copy of the record and writes it back through the
// column data source on OK.

#include "modules/columns/colrules.h"
#include "modules/columns/shared/coleditor.h"

#include "outside/querion/spcolumnrecords.h"
#include "outside/wordhall/strwnd.h"

#include "platform/hresult.h"

#include <QDialog>
#include <QList>
#include <QMultiMap>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class ColumnSrc;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

class CColumnsDlg : public QDialog, public StrWnd
{
public:
    // id 0 makes a new set of the kind that follows from `dialogType`;
    // `givenKind` names it and gives a new bill of materials its rights.
    // `result` receives the outcome of loading an existing set.
    CColumnsDlg(long id, int givenKind, ColumnSrc *src, QWidget *parent, HRESULT *result, int dialogType);
    ~CColumnsDlg() override;

    // False when the record could not be read (nothing to show).
    bool mbHasRecord() const { return bool(m_set); }
    // Builds the controls and loads the record; false (and IDCANCEL) when
    // the variables, users or groups cannot be read.
    bool OnInitDialog();
    // Initialises and runs the dialog: IDOK after a successful OK.
    int DoModal();
    const ColumnSet &moGetSet() const { return *m_set; }
    // Whether OK went through (the set was stored, or needed no store).
    bool mbSaved() const { return m_ok; }
    // The dialog's columns in their order.
    int miColumnCount() const { return int(m_columns.size()); }
    const ColumnInfo &moColumn(int row) const { return *m_columns[std::size_t(row)]; }

    void accept() override;
    void reject() override;

    // States of a permission header's check (the picture it shows).
    enum HeaderCheck { hcUnchecked = 1, hcChecked = 2, hcNotAvailable = 4 };
    // The check a permission list's header shows for View (column 1) or
    // Preferred (column 2).
    HeaderCheck meHeaderCheck(bool users, int column) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Agent
    {
        QString name;
        long id = 0;
        bool view = false;
        bool preferred = false;
    };

    void mvBuildControls();
    void mvLoadColumnSet(bool factoryReset);
    void mvApplyKind();
    void mvOnKindChosen();
    void mvOnFactoryDefaults();
    void mvOnNameEdited();
    void mvUpdateTitle();
    void mvSetModified() { m_set->mlModified = 1; }

    // Column list editing.
    void mvFillVariableChoices(bool markUsed, const ColumnInfo *current);
    void mvSelectColumn(int row);
    void mvAddColumnRow(int row);
    void mvUpdateColumnRow(int row);
    void mvRebuildColumnList();
    void mvNewColumn();
    void mvDeleteColumn();
    void mvMoveColumn(int to);
    void mvOnVariableChosen();
    void mvOnNameTyped();
    void mvOnWidthTyped();
    void mvOnAlignmentChosen();
    void mvUpdateLookForControls();
    void mvStoreLookFor(bool mark);
    void mvFillConfigurationList();
    void mvUpdateConfigurationButtons();
    void mvAddConfiguration();
    void mvRemoveConfiguration();
    void mvMoveConfiguration(int step);
    void mvFillSortColumns();
    void mvFillSortOrders();
    void mvResetSortColumn();
    void mvOnSortChosen();
    void mvOnLocalize();
    bool mbIsKindColumn(const ColumnInfo *column) const;
    bool mbIsListedRequired(const ColumnInfo *column) const;
    bool mbIsLocalizableColumn(const ColumnInfo &column) const;
    bool mbNameEditable(const ColumnInfo *column) const;
    QString moDisplayText(const ColumnInfo &column) const;
    QString moSortEntry(const ColumnInfo &column) const;
    int miCurrentRow() const { return m_current; }
    // The kind's required and default columns put in place in the dialog.
    void mvPlaceRequiredColumns();

    // Users and groups.
    void mvFillAgents();
    void mvLoadAgentStates();
    void mvOnHeaderToggled(bool users, int column);
    void mvOnAgentChanged(QTreeWidgetItem *item, int column);
    void mvFilterAgents(bool users, const QString &filter);
    // The View and Preferred header checks of a permission list, from its
    // shown rows: checked, unchecked or not available.
    void mvRefreshHeaderChecks(bool users);
    // The value under which the dialog's size is kept.
    QString moSizeValueName() const;
    // The preview's header: a dragged width is the column's width; a click
    // selects the column in the list.
    void mvOnPreviewResized(int column, int width);
    void mvOnPreviewClicked(int column);
    // Bill-of-materials options and rights.
    void mvFillBomOptions();
    void mvOnCutList();
    void mvRefreshBomRights();
    void mvApplyBomRights();
    void mvShowBomOptions(bool show);

    bool mbExchangeOnOk();

    // The record (owned), the source, how the dialog was asked.
    std::unique_ptr<ColumnSet> m_set;
    ColumnSrc *m_src;
    long m_id;
    int m_givenKind;
    int m_dialogType;
    int m_kindApplied = -1;
    bool m_isNew = false;
    const int m_varListLimit = 5;

    // The dialog's columns in display order (owned) and their name pairs.
    std::vector<std::unique_ptr<ColumnInfo>> m_columns;
    QList<QPair<QString, QString>> m_names;
    QList<const ColumnInfo *> m_kindDefaults;
    QList<const ColumnInfo *> m_required;
    // The first row below the required columns at the front.
    int miFirstMovableRow() const;
    // Ids of the built-in and dialog columns shown at load time.
    QList<std::int32_t> m_builtInSnapshot;
    int m_current = -1;
    bool m_rebuilding = false;
    bool m_filling = false;
    int m_sortIndex = 0;
    int m_sortOrder = 0;

    QList<colrules::Choice> m_builtIns;
    QList<colrules::Choice> m_variables;
    QList<Agent> m_users;
    QList<Agent> m_groups;
    QMultiMap<long, long> m_userGroups;
    bool m_ok = false;

    // Controls (owned by the dialog's widget tree).
    QLineEdit *m_name = nullptr;
    QLabel *m_nameLabel = nullptr;
    QComboBox *m_type = nullptr;
    QTabWidget *m_tabs = nullptr;
    QTreeWidget *m_preview = nullptr;
    QTreeWidget *m_list = nullptr;
    QComboBox *m_variable = nullptr;
    QLineEdit *m_columnName = nullptr;
    QComboBox *m_alignment = nullptr;
    QLineEdit *m_width = nullptr;
    QList<QRadioButton *> m_look; // 9007 to 9012
    QListWidget *m_configs = nullptr;
    QComboBox *m_configName = nullptr;
    QComboBox *m_sortColumn = nullptr;
    QComboBox *m_sortOrderBox = nullptr;
    QCheckBox *m_localize = nullptr;
    QListWidget *m_userChecks = nullptr;
    QListWidget *m_groupChecks = nullptr;
    QTreeWidget *m_userRights = nullptr;
    QTreeWidget *m_groupRights = nullptr;
    QLineEdit *m_userFilter = nullptr;
    QLineEdit *m_groupFilter = nullptr;
    HeaderCheck m_headerChecks[2][2] = {{hcUnchecked, hcNotAvailable}, {hcUnchecked, hcNotAvailable}};
    QTreeWidget *m_bomAgents = nullptr;
    QTreeWidget *m_bomRights = nullptr;
    QCheckBox *m_cutList = nullptr;
    QRadioButton *m_cutListOption = nullptr;
    QRadioButton *m_weldmentOption = nullptr;
    QCheckBox *m_derived = nullptr;
    QComboBox *m_bomBoxes[4] = {};
};

// Asks for one configuration name of a column: a name, or none for the
// files that have no configurations. Refuses an empty name and a name the
// column already reads.
class NewCfgDlg : public QDialog, public StrWnd
{
public:
    NewCfgDlg(const ColumnInfo *column, QWidget *parent);
    // The name to add (empty: files without configurations).
    QString moGetName() const { return m_name; }
    void accept() override;

private:
    const ColumnInfo *m_column;
    QString m_name;
    QRadioButton *m_none = nullptr;
    QRadioButton *m_named = nullptr;
    QLineEdit *m_edit = nullptr;
};
