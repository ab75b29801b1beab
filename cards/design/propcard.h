#pragma once
// Pages that write every change into the card at once: the card's own
// page, shown when no control is selected (name, type, "Resizable", the file
// extensions of a file card and the result type of a search card), and the
// tab page.

#include "cards/design/propbar.h"

class QCheckBox;
class QRadioButton;
class QPushButton;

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
        IDC_RESULT_LABEL = 1195,
        IDC_RESULT_TYPE = 1196,
    };
    PropCard();
    bool mbUpdateData(bool save) override;
    void mvLoadFromCard();
    bool mbLoading = false;

private:
    void mvShowForCardType(int type);
    void mvSelectResultType(int type);
    void mvOnNameChange();
    void mvOnExtensionsChange();
    void mvOnCardTypeChange();
    void mvOnResultTypeChange();
    void mvOnResizable();

    QLineEdit *m_name;
    QComboBox *m_type;
    QCheckBox *m_resizable;
    QLineEdit *m_extensions;
    QComboBox *m_result;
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

private:
    void mvOnNamesChange();
    void mvOnVariableSel();

    QWidget *m_window = nullptr; // the tab window last loaded
    QPlainTextEdit *m_names;
    QRadioButton *m_showTabs;
    QRadioButton *m_byVariable;
    QComboBox *m_variable;
    QPushButton *m_variables;
};

// Whether a change of tab names adds or removes lines or changes two or
// more of them (typing inside one name is not).
bool gbTabNamesChangedMuch(const QString &oldText, const QString &newText);
