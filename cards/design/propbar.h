#pragma once
// The properties bar: a dock widget that shows the property page of the
// selected card control, or of the card when none is selected, one page at a
// time in a scroll area. Before it leaves a page (another control, another
// card window) the page validates and stores its data; a page that refuses
// keeps the bar, the selection and the view where they are. For every card
// window that is not active the bar keeps the state of the page it showed.
//
// Pages: the base page (tooltip, Control Logic), the empty page, the text
// and frame pages. Control types whose own page is not built yet show the
// base page, so their tooltip can still be edited.

#include "cards/model/specialvalues.h"

#include "outside/wordhall/strwnd.h"

#include <QDockWidget>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class CardCtrl;
class CardCtrlView;
class CFormwrightDoc;
class CFormwrightView;
class PropertiesBar;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;

class PropVanilla : public QWidget, public StrWnd
{
public:
    // Shared control ids.
    enum : int {
        IDC_TOOLTIP_GROUP = 1252,
        IDC_TOOLTIP_TITLE = 1254,
        IDC_TOOLTIP_BODY = 1256,
        IDC_FLAGS_GROUP = 1020,
        IDC_LOGIC_CHECK = 1260,
        IDC_LOGIC_BUTTON = 1259,
    };

    // Raises the modify-disable counter for its scope: loading a page never
    // marks the card modified.
    class SetModifyDisabler
    {
    public:
        explicit SetModifyDisabler(PropVanilla &page) : m_page(page) { ++m_page.mlModifyDisabled; }
        ~SetModifyDisabler() { --m_page.mlModifyDisabled; }
        SetModifyDisabler(const SetModifyDisabler &) = delete;
        SetModifyDisabler &operator=(const SetModifyDisabler &) = delete;

    private:
        PropVanilla &m_page;
    };

    PropVanilla(int templateId, const QString &name);
    ~PropVanilla() override;

    int miTemplateId() const { return m_templateId; }
    // Loads the page from the bar's control (save false) or validates and
    // stores it (save true; false refuses).
    virtual bool mbUpdateData(bool save);
    // The document changed under the page (undo, card type).
    virtual void mvReload() { mbUpdateData(false); }
    void mvSetModified();
    void mvUpdateLogicCheck();
    // Every control of the page reports clicks and Tab, so that the undo
    // stack records the state before the next edit (the bar calls it
    // whenever it shows the page).
    void mvWatchControls();
    int meGetCardType() const;
    CardCtrlView *mpoCtrlView() const;
    CFormwrightDoc *mpoGetDoc() const;

    PropertiesBar *mpoBar = nullptr;
    int mlModifyDisabled = 0;
    int miTitleLimit = 99;
    int miBodyLimit = 500;
    // How often the page was loaded (tests and diagnostics).
    int miLoads = 0;

protected:
    // The tooltip group and the flags group, at the end of the page.
    void mvAddTooltip();
    // The flags group holds the page's own flags above the Control Logic row.
    QGroupBox *mvAddFlags();
    QVBoxLayout *layout() const { return m_layout; }
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    void mvOnTitleChanged();
    void mvOnBodyChanged();
    void mvBeforeEdit();

    int m_templateId;
    QVBoxLayout *m_layout;
    QLineEdit *m_title = nullptr;
    QPlainTextEdit *m_body = nullptr;
};

// The page of controls whose properties are not edited in the bar (the
// property search control and the variable tree).
class PropEmpty : public PropVanilla
{
public:
    PropEmpty();
    bool mbUpdateData(bool) override { return true; }
};

// Pages of control types whose own page is built elsewhere: the base
// page's tooltip and Control Logic.
class PropGeneric : public PropVanilla
{
public:
    explicit PropGeneric(int templateId);
};

// The text page (dialog 178) and the frame page (dialog 177).
class PropText : public PropVanilla, public SpecialValueComboOwner
{
public:
    enum : int {
        IDC_TEXT_HEADING = 1027,
        IDC_FRAME_HEADING = 1021,
        IDC_TEXT_GROUP = 1028,
        IDC_FRAME_GROUP = 1022,
        IDC_FREE_TEXT = 1024,
        IDC_TEXT = 1023,
        IDC_SPECIAL = 1025,
        IDC_SPECIAL_COMBO = 1026,
        IDC_SPECIAL_USER = 1245,
        IDC_USER_CURRENT = 1246,
        IDC_USER_CREATOR = 1247,
        IDC_USER_CHECKEDOUT = 1248,
        IDC_USER_COMBO = 1249,
    };
    explicit PropText(bool frame);
    bool mbUpdateData(bool save) override;

    void mvSetUserKind(int group);
    void mvEnableUserCtrls(bool enable);

private:
    void mvOnTextChange();
    void mvOnFreeText();
    void mvOnSpecialValue();
    void mvOnSpecialUserValue();
    void mvOnUserKind();
    void mvApplySpecialValue(QComboBox *combo);

    bool m_frame;
    QRadioButton *m_free;
    QPlainTextEdit *m_textMulti = nullptr;
    QLineEdit *m_textLine = nullptr;
    QRadioButton *m_special;
    QComboBox *m_combo;
    QRadioButton *m_specialUser;
    QRadioButton *m_current;
    QRadioButton *m_creator;
    QRadioButton *m_checkedOut;
    QComboBox *m_userCombo;
};

// The saved state of a page's controls for a card window that is not active.
class PropertyData
{
public:
    struct PropCtrl
    {
        int id = 0;
        int checked = 0;
        QString text;
        int comboSelection = -1;
        bool enabled = true;
    };
    PropertyData(CardCtrlView *view, PropVanilla *page) : moView(view), moPage(page) {}
    void mvCapture();
    void mvRestore();

    CardCtrlView *moView;
    PropVanilla *moPage;
    std::vector<PropCtrl> moCtrls;
};

class PropertiesBar : public QDockWidget
{
public:
    explicit PropertiesBar(QWidget *parent = nullptr);
    ~PropertiesBar() override;

    // Shows the page of the control (null: the card's page); false when the
    // old page refused its data (nothing changes then).
    bool mbSetCurrentCtrl(CardCtrlView *view, CardCtrlView **previous = nullptr, bool noValidate = false);
    void mvSetView(CFormwrightView *view);
    void mvRemoveView(CFormwrightView *view);
    bool mbUpdateData(bool refreshing);
    void mvRefresh(bool withTab);
    int meGetCtrlType() const;
    // The Control Logic dialog for the shown control.
    void mvOnControlLogic();
    void mvUpdateLogicCheck();
    void mvSetModified();
    // Connects a card view: its selection changes and commits come here.
    void mvAttach(CFormwrightView *view);

    CardCtrlView *mpoGetCurrentCtrlView() const { return m_ctrlView; }
    CFormwrightView *mpoGetCurrentView() const { return m_view; }
    PropVanilla *mpoGetCurrentPage() const { return m_page; }
    PropVanilla *mpoFindPage(int templateId) const;
    // The width at which the widest page shows whole beside a vertical
    // scroll bar.
    int miDefaultWidth() const;
    // Replaces the page of a template id (tests install refusing pages).
    void mvInstallPage(PropVanilla *page);
    bool mbRefreshing = false;
    // Runs a command of the card editor's menus on the current view (the
    // program sets it; the card page offers its web button only then).
    std::function<void(int id)> runCommand;

protected:
    // A combo box of a page takes the wheel only while it has the focus;
    // otherwise the wheel scrolls the page.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PropVanilla *mpoChoosePage(CardCtrlView *view) const;
    void mvShowPage(PropVanilla *page);

    QScrollArea *m_scroll;
    QWidget *m_holder;
    QVBoxLayout *m_holderLayout;
    std::vector<PropVanilla *> m_pages; // children of m_holder
    QPointer<PropVanilla> m_page;
    CardCtrlView *m_ctrlView = nullptr;
    CFormwrightView *m_view = nullptr;
    bool m_validating = false;
    std::map<CFormwrightView *, std::unique_ptr<PropertyData>> m_saved;
    // The views whose hooks lead here; the bar takes them back when it goes.
    std::vector<QPointer<CFormwrightView>> m_attached;
};
