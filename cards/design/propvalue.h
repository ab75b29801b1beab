#pragma once
// The property pages of controls bound to a vault variable (edit box, check
// box and radio button, date, list) and their common base: the variable
// combo with "Variables...", the flags, the default-value area (text,
// special value, serial number, folder or file card variable), the
// configurations and the protocol by which a page is loaded from and stored
// into the selected control. A value page stores through its exchange: it
// may refuse with a message, and then the bar keeps the page and the
// selection.

#include "cards/design/propbar.h"

#include <QWidget>

#include <utility>
#include <vector>

class Blob;
class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;

// A date picker that can hold no date: a check box beside the date.
class DatePick : public QWidget
{
public:
    explicit DatePick(QWidget *parent, bool withCheck);
    bool mbHasDate() const;
    // An OLE date (days since 30 December 1899), midnight of the shown day.
    double mdGetDate() const;
    void mvSetDate(double oleDate);
    void mvSetNoDate();
    QDateEdit *mpoEdit() const { return m_edit; }
    QCheckBox *mpoCheck() const { return m_check; }
    std::function<void()> changed;

private:
    QCheckBox *m_check = nullptr;
    QDateEdit *m_edit;
};

class PropValue : public PropVanilla
{
public:
    enum : int {
        IDC_HEADING = 1022,
        IDC_VALUE_GROUP = 1002,
        IDC_VAR_LABEL = 1008,
        IDC_VARIABLE = 1006,
        IDC_VARIABLES = 1105,
        IDC_READONLY = 1015,
        IDC_PREVIEW = 1016,
        IDC_SHOW_IN_WEB = 1250,
        IDC_ALL_CONFIGS = 1107,
        IDC_MULTILINE = 1068,
        IDC_SEARCH_MATCH_GROUP = 1261,
        IDC_EXACT = 1243,
        IDC_WILDCARD = 1262,
        IDC_DEFAULT_GROUP = 1094,
        IDC_TEXT_VALUE = 1075,
        IDC_SPECIAL_VALUE = 1076,
        IDC_SERIAL_NUMBER = 1077,
        IDC_FOLDER_VAR = 1137,
        IDC_FILE_VAR = 1138,
        IDC_DEFAULT_MULTI = 1072,
        IDC_DEFAULT_LINE = 1229,
        IDC_DEFAULT_LIST = 1230,
        IDC_CONFIG_GROUP = 1244,
        IDC_CONFIG_ALL = 1240,
        IDC_CONFIG_AT = 1241,
        IDC_CONFIG_EXCLUDE = 1242,
        IDC_CONFIG_NAMES = 1074,
        IDC_OVERWRITES = 1221,
        IDC_MULTI_VARIABLE = 32830,
        IDC_MULTI_LIST = 32831,
    };
    // The control ids of the validation range (edit box pages).
    enum : int {
        IDC_VALIDATION_GROUP = 1009,
        IDC_VALIDATION_TYPE = 1106,
        IDC_HAS_MIN = 1011,
        IDC_HAS_MAX = 1012,
        IDC_MIN = 1013,
        IDC_MAX = 1014,
        IDC_MIN_DATE = 1108,
        IDC_MAX_DATE = 1109,
    };

    // `searchMode`: the page of edit boxes on search forms, which have no
    // default value, previews or configurations, but may search several
    // variables at once.
    PropValue(int templateId, const QString &name, bool searchMode = false);
    ~PropValue() override;

    bool mbUpdateData(bool save) override;
    void mvReload() override;

    static bool sbIsReservedVariable(const QString &name);

    // The default-value area.
    void mvShowEditor(int kind, bool enabled);
    QWidget *mpoGetEditor() const;
    void mvShowDefaultList() { mvShowEditor(3, true); }
    void mvFillSerialNumbers(const QString &name);
    void mvFillVariableNames();
    void mvSelectDefaultItem(const QString &text);
    void mvLoadDefaultScope(CardCtrl &ctrl, bool reserved);
    void mvStoreDefaultScope(CardCtrl &ctrl);
    void mvStoreDefault(CardCtrl &ctrl);
    void mvApplyVariable(CardCtrl &ctrl, bool reserved);
    void mvEnableDefaultCtrls(bool enabled);
    void mvShowSearchMatch(CardCtrl &ctrl, bool show);

    // The special-value defaults: (id, text) in the list's order.
    static std::vector<std::pair<int, QString>> soSpecialDefaults();

    int miChosenDefault = 0;
    int miShownEditor = 1;

protected:
    // What each page adds.
    virtual void mvLoad(CardCtrl &ctrl) = 0;
    virtual bool mvStore(CardCtrl &ctrl) = 0;
    virtual QString moGetCaption() const = 0;
    virtual QString moGetTitle() const = 0;
    virtual void mvOnVariablesEdited() {}
    virtual std::vector<std::int32_t> moGetVarTypes() const { return {}; }
    virtual std::vector<std::int32_t> moGetSpecialSearchTypes() const { return {}; }
    virtual void mvStoreSpecialValue(CardCtrl &ctrl);
    virtual void mvOnSpecialValue();
    // A variable of the combo was chosen.
    virtual void mvOnVariableSelChange();
    // The list page refills its own default lists (mvApplyVariable).
    virtual void mvApplyOwnDefaults(CardCtrl &, bool) {}
    // "Multi-variable" was clicked and the control follows it already.
    virtual void mvOnMultiVariable(bool) {}

    // Page building, in the order of the page.
    void mvAddHeading();
    void mvAddValueGroup();
    QGroupBox *mvAddFlagsGroup(bool multiline);
    // The default group with the five kinds (the check box and list pages
    // build their own kinds and pass false).
    QGroupBox *mvAddDefaultGroup(bool kinds);
    // The "Input Formula" group of the edit-box pages (the formula's place
    // with its menu and dialog buttons), then the tooltip row; `formula` is
    // bound to the place. Gives the menu and dialog buttons.
    std::pair<QPushButton *, QPushButton *> mvAddFormulaGroup(Blob &formula);
    void mvAddConfigurations(QGroupBox *group);
    void mvAddSearchMatch();
    // The validation group of edit boxes: the range shown for a variable
    // type, and the range read back with its checks (false: refused, the
    // focus is on the edit that refused).
    QGroupBox *mvAddValidationGroup();
    void mvShowRange(int type, CardCtrl *ctrl);
    bool mbStoreRange(CardCtrl &ctrl, int type);
    // The "Multi-variable" check box of the search page.
    void mvOnMultiVariableClicked();
    // The text shown for a multi-variable source: the names between "@("
    // and ")(...)" without their quotes.
    static QString soMultiVariableList(const QString &source);
    bool mbMultiVariable() const;

    void mvOnTextValue();
    void mvOnSerialNumber() { mvFillSerialNumbers(QString()); }
    void mvOnCardVariable(int id);
    void mvOnConfiguration(int id);
    void mvOnVariables();
    void mvOnVariableDropDown();
    bool mbHas(int id) const;
    template <class T> T *ctl(int id) const { return findControlAs<T>(const_cast<PropValue *>(this), id); }
    void mvCheck(int id, bool on);
    bool mbChecked(int id) const;
    void mvEnable(int id, bool on);
    void mvShow(int id, bool on);
    bool mbRefreshing() const;
    CardCtrl *mpoCtrl() const;
    void mvFillVariables(const std::vector<std::int32_t> &types);

    QComboBox *m_variable = nullptr;
    QLabel *m_heading = nullptr;
    QPlainTextEdit *m_defaultMulti = nullptr;
    QLineEdit *m_defaultLine = nullptr;
    QComboBox *m_defaultList = nullptr;
    QString m_variableName;
    const bool m_searchMode;
    // Search mode: the control's multi-variable source and its shown list.
    QString m_multiSource;
    QString m_multiList;
    DatePick *m_minDate = nullptr;
    DatePick *m_maxDate = nullptr;

private:
    void mvLoadCommon(CardCtrl &ctrl);
    bool mbStoreCommon(CardCtrl &ctrl);
};

// The edit box page.
class PropEdit : public PropValue
{
public:
    enum : int {
        IDC_FORMULA_GROUP = 1118,
        IDC_FORMULA = 1119,
        IDC_FORMULA_MENU = 1120,
        IDC_FORMULA_DIALOG = 1121,
    };
    PropEdit();
    ~PropEdit() override;
    void mvShowValidation(int type, CardCtrl *ctrl) { mvShowRange(type, ctrl); }
    Blob &mroFormula() { return *m_formula; }

protected:
    void mvLoad(CardCtrl &ctrl) override;
    bool mvStore(CardCtrl &ctrl) override;
    QString moGetCaption() const override;
    QString moGetTitle() const override;
    void mvOnVariablesEdited() override;
    void mvOnVariableSelChange() override;

private:
    void mvOnFormulaDialog();
    Blob *m_formula;
};

// The page of edit boxes on search forms: one variable with its validation
// range, or several variables at once ("Multi-variable"), whose source text
// follows the checked rows of the variable list.
class PropSearchEdit : public PropValue
{
public:
    enum : int {
        IDC_MULTI_GROUP = 32834,
        IDC_VARIABLE_LIST = 32833,
        IDC_MULTI_VARIABLES = 32835,
        IDC_DEFAULT_VALUES = 1209,
        IDC_FORMULA_GROUP = 1118,
        IDC_FORMULA = 1119,
        IDC_FORMULA_MENU = 1120,
        IDC_FORMULA_DIALOG = 1121,
    };
    PropSearchEdit();
    ~PropSearchEdit() override;
    void mvShowValidation(int type, CardCtrl *ctrl) { mvShowRange(type, ctrl); }
    // Rebuilds the variable list from the vault's plain variables, checking
    // those the source names (by id, or by name without regard to case).
    void mvFillVariableList();
    // A row's check changed: the source is made again from the checked rows.
    void mvOnVariableChecked(int id, bool checked);
    const QString &moGetSource() const { return m_multiSource; }
    Blob &mroFormula() { return *m_formula; }

protected:
    void mvLoad(CardCtrl &ctrl) override;
    bool mvStore(CardCtrl &ctrl) override;
    QString moGetCaption() const override;
    QString moGetTitle() const override;
    void mvOnVariablesEdited() override;
    void mvOnVariableSelChange() override;
    void mvOnMultiVariable(bool on) override;

private:
    void mvShowModeCtrls();
    void mvShowMultiList();
    void mvOnFormulaDialog();
    Blob *m_formula;
    QTreeWidget *m_list;
    bool m_rebuilding = false;
    bool m_filling = false;
};

// The date page.
class PropDatePicker : public PropValue
{
public:
    enum : int { IDC_HAS_MIN = 1011, IDC_HAS_MAX = 1012, IDC_MIN_DATE = 1108, IDC_MAX_DATE = 1109 };
    PropDatePicker();
    void mvShowValidation(int type, CardCtrl *ctrl);

protected:
    void mvLoad(CardCtrl &ctrl) override;
    bool mvStore(CardCtrl &ctrl) override;
    QString moGetCaption() const override { return QString(); }
    QString moGetTitle() const override;
    void mvOnVariablesEdited() override;
    void mvOnVariableSelChange() override;
    std::vector<std::int32_t> moGetVarTypes() const override { return {1, 5}; }
    std::vector<std::int32_t> moGetSpecialSearchTypes() const override { return {5}; }
    void mvStoreSpecialValue(CardCtrl &ctrl) override;
    void mvOnSpecialValue() override;

private:
    DatePick *m_minDate;
    DatePick *m_maxDate;
};

// The check box and radio button page.
class PropCheck : public PropValue
{
public:
    enum : int {
        IDC_CAPTION_GROUP = 1030,
        IDC_CAPTION = 1023,
        IDC_NO_DEFAULT = 1218,
        IDC_CHECKED = 1219,
        IDC_UNCHECKED = 1220,
        IDC_DEFAULT_VARIABLE = 1140,
    };
    PropCheck();
    int miGetDefaultChoice() const;
    bool mbDefaultChanged = false;

protected:
    void mvLoad(CardCtrl &ctrl) override;
    bool mvStore(CardCtrl &ctrl) override;
    QString moGetCaption() const override;
    QString moGetTitle() const override;
    std::vector<std::int32_t> moGetSpecialSearchTypes() const override { return {4}; }

private:
    void mvOnChoice(int id);
    void mvOnVariableChoice(int id);
    void mvFillDefaultVariables();
    void mvStoreDefaultVariable(CardCtrl &ctrl);
    QLineEdit *m_caption;
    QComboBox *m_defaultVariable;
};

// Every radio button bound to the same variable (same case) as `source`,
// also on tabs and nested tabs, takes the group's default of `choice`.
void gvPropagateRadioDefault(CFormwrightDoc &doc, CardCtrl &source, int choice);

// The list page.
class PropList : public PropValue
{
public:
    enum : int {
        IDC_ITEMS_GROUP = 1042,
        IDC_SOURCE_RADIO = 1025,
        IDC_SOURCE = 1026,
        IDC_FREE_RADIO = 1024,
        IDC_FREE_TEXT = 1043,
        IDC_SPECIFY = 1141,
        IDC_DEFAULT_EDIT = 1073,
        IDC_DEFAULT_DROP = 1231,
        IDC_BY_VARIABLE = 1208,
        IDC_DETAILS = 1209,
    };
    PropList();
    ~PropList() override;
    void mvSetItemsMode(int mode);
    void mvFillDefaultList(CardCtrl &ctrl);
    QComboBox *mpoGetDefaultCombo() const;
    // The values of a source (without the leading empty entry); false when a
    // data call failed (the message has been shown).
    static bool sbCollectValues(CardCtrl &ctrl, QStringList &values);

protected:
    void mvLoad(CardCtrl &ctrl) override;
    bool mvStore(CardCtrl &ctrl) override;
    QString moGetCaption() const override;
    QString moGetTitle() const override;
    void mvApplyOwnDefaults(CardCtrl &ctrl, bool reserved) override;

private:
    void mvShowDefaultCombo(int mode);
    void mvAddSource(const QString &text, std::int32_t data);
    void mvOnSourceSel();
    void mvOnFreeTextChange();
    void mvOnSpecifyValue();
    void mvOnListVariable(int id);
    void mvOnDetails();
    QComboBox *m_source;
    QPlainTextEdit *m_freeText;
    QComboBox *m_defaultEdit;
    QComboBox *m_defaultDrop;
    int m_defaultMode = 1;
};
