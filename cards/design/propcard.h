#pragma once
// Pages that write every change into the card at once: the card's own
// page, shown when no control is selected (name, type, "Resizable", the file
// extensions of a file card and the result type of a search card), and the
// tab page.

#include "cards/design/propbar.h"

class QCheckBox;
class QRadioButton;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class PropCard : public PropVanilla
{
public:
    enum : int {
        IDC_HEADING = 1029,
        IDC_NAME_LABEL = 1193,
        IDC_NAME = 1179,
        IDC_TYPE_LABEL = 1191,
        IDC_TYPE = 1192,
        IDC_RESIZABLE = 1201,
        IDC_EXT_LABEL = 1094,
        IDC_EXTENSIONS = 1180,
        IDC_CONFIGURE_WEB = 32829,
        IDC_RESULT_LABEL = 1195,
        IDC_RESULT_TYPE = 1196,
        IDC_RESULT_SET_LABEL = 1197,
        IDC_RESULT_SET = 1198,
        IDC_SET_FILTER = 1238,
        IDC_SET_FILTER_LABEL = 1239,
        IDC_SET_LIST = 1237,
        IDC_USERS_LABEL = 1158,
        IDC_USERS = 1159,
        IDC_GROUPS_LABEL = 1160,
        IDC_GROUPS = 1161,
        IDC_DEFAULT_VALUES = 1209,
    };
    // Columns of the column set list and the item data roles of its rows.
    enum : int { kSetName = 0, kSetView = 1, kSetPreferred = 2 };
    // Item data of the result column set combo's "<New Column Set>" entry.
    static constexpr int kNewColumnSet = -1;
    PropCard();
    bool mbUpdateData(bool save) override;
    void mvLoadFromCard();
    bool mbLoading = false;
    // Search forms: the column sets the search may show (with the preferred
    // one), and the users and groups who may use the form.
    void mvFillColumnSetList();
    void mvFillUsers();
    void mvFillGroups();
    bool mbFillResultColumnSets();
    // A user (list 0) or group (list 1) allowed or not.
    void mvSetMember(long id, int list, bool allowed);
    // The column set list's View or Preferred cell of one row changed.
    void mvOnColumnSetRowChanged(QTreeWidgetItem *row, int column);
    bool mbColumnSetListShown() const { return m_setListShown; }

private:
    void mvShowForCardType(int type);
    void mvSelectResultType(int type);
    void mvApplyResultType(int type);
    void mvOnResultColumnSetChange();
    void mvOnFilterChange();
    void mvOnMemberChanged(QTreeWidgetItem *item, int list);
    void mvOnNameChange();
    void mvOnExtensionsChange();
    void mvOnCardTypeChange();
    void mvOnResultTypeChange();
    void mvOnResizable();

    QLineEdit *m_name;
    QComboBox *m_type;
    QCheckBox *m_resizable;
    QLineEdit *m_extensions;
    QPushButton *m_web;
    QComboBox *m_result;
    QComboBox *m_resultSet;
    QLineEdit *m_filter;
    QTreeWidget *m_sets;
    QTreeWidget *m_users;
    QTreeWidget *m_groups;
    QPushButton *m_defaults;
    bool m_setListShown = true;
    bool m_updatingRows = false;
};

// The tab page: the tab names, one a line, and whether the user or a
// variable chooses the shown tab.
class PropTab : public PropVanilla
{
public:
    enum : int {
        IDC_HEADING = 1022,
        IDC_NAMES_GROUP = 1035,
        IDC_NAMES = 1036,
        IDC_SHOW_TABS = 1123,
        IDC_BY_VARIABLE = 1124,
        IDC_VARIABLE = 1122,
        IDC_VARIABLES = 1105,
    };
    PropTab();
    bool mbUpdateData(bool save) override;
    void mvLoadTab(CardCtrlView *view);
    void mvEnableVariable(bool on);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mvOnNamesChange();
    void mvOnVariableSel();
    // Applies lines removed while the names were typed (see mvOnNamesChange).
    void mvApplyRemovedLines();

    QWidget *m_window = nullptr; // the tab window last loaded
    // The names before lines went missing during the typing; null while no
    // line is missing.
    QString m_beforeRemoval;
    // The names as they were when the box took the focus; null outside.
    QString m_namesAtFocus;
    QPlainTextEdit *m_names;
    QRadioButton *m_showTabs;
    QRadioButton *m_byVariable;
    QComboBox *m_variable;
    QPushButton *m_variables;
};

// Whether a change of tab names adds or removes lines or changes two or
// more of them (typing inside one name is not).
bool gbTabNamesChangedMuch(const QString &oldText, const QString &newText);
