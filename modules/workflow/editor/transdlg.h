#pragma once
// The transition properties dialog: name, description, kind and the three
// flags of one transition, with the transition's pages behind a tab strip.
// It is modeless; a second request for the same transition only activates
// the open dialog. OK writes into the transition and marks the graph
// modified without an undo step; Cancel of a transition just drawn removes
// it again with an undo step.

#include "modules/workflow/model/wfcondition.h"
#include "outside/querion/transcond.h"

#include "platform/refobj.h"
#include "shared/adminbase/lumobarwindow.h"

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class WfActionsPage;
class WfConditionsPage;
class WorkflowEditor;
class WorkflowObjectTransition;

// The base of the pages of the workflow property dialogs.
class WfPropertyPage : public QWidget
{
public:
    explicit WfPropertyPage(QWidget *host = nullptr) : QWidget(host) {}
    virtual QString moGetTitle() const = 0;
    virtual QIcon mhGetIcon() const = 0;
    // Creates the page's window at the rectangle of the host; false when
    // the page cannot be shown.
    virtual bool mbCreatePage(QWidget *host, const QRect &rect) = 0;
    bool mbIsTabDisabled() const { return m_tabDisabled; }
    // Moves data between the controls and the page (save: from the controls).
    virtual bool mbUpdateData(bool save)
    {
        (void)save;
        return true;
    }
    // The dialog is cancelled: the page undoes what it changed live.
    virtual void mvCancel() {}

protected:
    // The list under the page's toolbar: pale lines run one pixel above it
    // and along the page's bottom.
    void mvSetLinedList(QWidget *list) { m_linedList = list; }
    void paintEvent(QPaintEvent *event) override;

    bool m_tabDisabled = false;
    QPointer<QWidget> m_linedList;
};

namespace Lumo {

class OfficeTabButton;

// The office-style strip of tabs over the pages: a header bar whose items
// are the tabs. Tabs that do not fit go into its ">>" menu, where the
// selected one stands in bold.
class OfficeTabCtrl : public HeaderBar
{
public:
    OfficeTabCtrl(int x, int y, int width, int height);
    ~OfficeTabCtrl() override;

    QRgb moGetTextColor() const override { return 0xFF1E395B; }
    void mvDrawCorners(QPainter &, int, int) override {}
    int miGetMenuItemFlags(int index, UIObject *object) override;
    void mvDrawBackground(QPainter &g, const hs::Rect &rect) override;

    int miSelected() const { return m_selected; }
    void mvSetSelected(int index) { m_selected = index; }
    void mvSetTopBorder(bool on) { m_topBorder = on; }

private:
    int m_selected = 0;
    bool m_topBorder = false;
};

// One tab: its content is the page's icon and title; it acts on press.
class OfficeTabButton : public Button
{
public:
    OfficeTabButton(UIObject *content, Callback *callback, OfficeTabCtrl *strip, int index);
    ~OfficeTabButton() override;

    void mvDraw(QPainter &g, int dx, int dy, int state, int rightLimit, int reserved) override;
    int miAdjust(int) override { return m_index; }
    bool mbClickOnPress() const override { return true; }

private:
    OfficeTabCtrl *m_strip; // the strip holds the tab
    int m_index;
};

} // namespace Lumo

// The window of the tab strip: the dialogs add a tab per page and hear which
// page's tab the user pressed.
class OfficeTabStrip : public Lumo::BarWindow
{
public:
    struct Tab
    {
        int index; // the page's position in the host's list
        QString title;
        QIcon icon;
        bool disabled;
    };
    explicit OfficeTabStrip(QWidget *parent);
    void mvAddTab(const Tab &tab);
    const QList<Tab> &moTabs() const { return m_tabs; }
    Lumo::OfficeTabCtrl *strip() const { return static_cast<Lumo::OfficeTabCtrl *>(bar()); }
    int miSelected() const { return strip()->miSelected(); }
    void mvSetSelected(int index)
    {
        strip()->mvSetSelected(index);
        update();
    }
    void mvSetTopBorder(bool on) { strip()->mvSetTopBorder(on); }
    // Called with a tab's page index when the tab is pressed.
    std::function<void(int)> onClicked;
    // The tab of a position in the strip's list of tabs, where it was last
    // laid out; empty when it is not shown.
    QRect moTabRect(int position);

private:
    QList<Tab> m_tabs;
    QList<RefPtr<Lumo::OfficeTabButton>> m_buttons;
};

class TransitionPropDlg : public QDialog
{
public:
    // The pages of a transition, in tab order (roles first); without a
    // factory the dialog makes the module's own pages. Tests give their own.
    using PageFactory = std::function<std::vector<WfPropertyPage *>(TransitionPropDlg *dialog)>;
    static void mvSetPageFactory(PageFactory factory);

    // Opens the dialog of the transition, or activates the open one.
    static TransitionPropDlg *mvShow(WorkflowObjectTransition *transition, WorkflowEditor *view);
    static TransitionPropDlg *mpoOpenDialog(const WorkflowObjectTransition *transition);
    // The user's "HasChildRefState": whether the conditions page shows the
    // conditions on the state of a referenced file (on when unset).
    static bool gbShowChildRefConditions();

    ~TransitionPropDlg() override;

    const std::vector<WfPropertyPage *> &moPages() const { return m_pages; }
    WorkflowObjectTransition *mpoGetTransition() const { return m_transition.get(); }
    OfficeTabStrip *mpoTabStrip() const { return m_strip.data(); }
    // Shows the page of an index and hides the others; an index past the
    // end shows the first page.
    void mvShowPage(int index);
    int miShownPage() const { return m_shownPage; }
    WfConditionsPage *mpoConditionsPage() const;
    WfActionsPage *mpoActionsPage() const;
    // The kind box changed (and once at the start).
    void mvOnTypeChange();
    void accept() override;
    void reject() override;
    // Whether the window holds changes that OK has not applied yet.
    bool mbHasChanges() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    TransitionPropDlg(WorkflowObjectTransition *transition, WorkflowEditor *view);
    // The strip and the pages follow the tab area (the placeholder).
    void mvLayoutPages();
    bool mbCreatePageWindows();
    void mvBuildTabs(bool includeRoles);
    QRect moPageRect() const;

    RefPtr<WorkflowObjectTransition> m_transition;
    QPointer<WorkflowEditor> m_view;
    std::vector<WfPropertyPage *> m_pages; // owned through their Qt parent
    QPointer<OfficeTabStrip> m_strip;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_description = nullptr;
    QComboBox *m_type = nullptr;
    QCheckBox *m_authentication = nullptr;
    QCheckBox *m_hideSibling = nullptr;
    QCheckBox *m_latestOverwrite = nullptr;
    QLabel *m_placeholder = nullptr;
    int m_typeAtOpen = 0;
    int m_typeIndexAtOpen = -1; // the type list's index shown at open
    // Conditions kept off the conditions page by the user's setting.
    std::vector<TransCond> m_hiddenConditions;
    int m_previousIndex = -1;
    int m_shownPage = -1;
    bool m_pagesOk = false;
    // The conditions on states of other workflows that wait for a vault to
    // name them, by the text the conditions page shows for each.
    std::map<QString, WorkflowObjectTransCond::StateRef> m_waitingStates;
    // The description as shown at the start; set once the user changed a control.
    QString m_descriptionAtOpen;
    bool m_edited = false;
};
