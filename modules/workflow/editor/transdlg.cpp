/*
 * Edits the properties of a workflow transition in a tabbed dialog and writes them back to the
 * workflow graph on OK. The constructor loads the transition into the fields and pages, and
 * mvOnTypeChange then builds the tab strip to match the chosen type and shows the first page. A
 * tab click runs from TabCallback through the strip's onClicked to mvShowPage. accept checks the
 * input, replaces the transition's conditions and stores the fields, while reject lets the pages
 * undo their changes. The page factory, the last size and the table of open dialogs are shared by
 * the dialogs, so a transition that already has a dialog gets that one raised.
 */
#include "modules/workflow/editor/transdlg.h"

#include "modules/workflow/editor/transpages.h"

#include "modules/workflow/editor/actionpages.h"
#include "modules/workflow/editor/condpage.h"

#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/infra/errlog.h"
#include "shared/infra/settings.h"
#include "shared/ui/charlimit.h"
#include "shared/ui/waitcursor.h"

#include "outside/alertpane/msgbox.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"

#include "controls/dpihelper.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPolygon>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/com.h"
#include "platform/textlength.h"

namespace {

// While this is empty, the constructor takes its pages from wfed::goTransitionPages.
TransitionPropDlg::PageFactory g_pageFactory;
// The size the last transition dialog had when it closed: the next one opens
// at it.
QSize g_lastSize;
// Open dialogs by transition. The QPointer turns null when its dialog dies, so a leftover entry
// reads as "not open" instead of dangling.
QHash<const WorkflowObjectTransition *, QPointer<TransitionPropDlg>> g_open;

const QString kSection = QStringLiteral("TransPropDlg");

// The small toolbar-button size (small-icon width plus 8) plus 4.
int stripHeight() { return CDPIHelper::get()->scaleX(16) + 8 + 4; }

} // namespace

// ---------------------------------------------------------------- WfPropertyPage

void WfPropertyPage::paintEvent(QPaintEvent *event)
{
    // The base class paints first, so the lines below lie on top of its drawing. A page without a
    // lined list gets no lines at all.
    QWidget::paintEvent(event);
    if (!m_linedList)
        return;
    QPainter p(this);
    const QColor line = QColor::fromRgba(wfed::kPageLine);
    p.fillRect(QRect(0, height() - 1, width(), 1), line);
    // The row just above the list. A list that starts at y 0 gives -1, which lies outside the
    // page, so that line is left out.
    const int above = m_linedList->geometry().top() - 1;
    if (above >= 0)
        p.fillRect(QRect(0, above, width(), 1), line);
}

// ---------------------------------------------------------------- OfficeTabCtrl

namespace Lumo {

OfficeTabCtrl::OfficeTabCtrl(int x, int y, int width, int height)
    : HeaderBar(x, y, width, height, 0xFF3D5176, 0xFF1B2944, 0xFF394D70, 0xFF242B45, false)
{
    // Tabs that do not fit are offered behind ">>".
    mvSetOverflow(true);
}

OfficeTabCtrl::~OfficeTabCtrl() = default;

// Marks the menu entry whose miAdjust(0) equals the selected index as the default item, which
// Windows menus show in bold. A null object gets no flags.
int OfficeTabCtrl::miGetMenuItemFlags(int, UIObject *object)
{
    return object && object->miAdjust(0) == m_selected ? MF_DEFAULT : 0;
}

// Paints the strip from the top down: two optional border rows, the fill, then one bottom row.
// With a top of 0, a bottom of 28 and the border on, rows 0 and 1 are the border, rows 2 to 26 the
// fill and row 27 the bottom line.
void OfficeTabCtrl::mvDrawBackground(QPainter &g, const hs::Rect &rect)
{
    const int w = rect.width();
    int top = rect.top;
    if (m_topBorder) {
        g.fillRect(QRect(rect.left, top, w, 1), QColor::fromRgba(0xFFD1D6E1));
        g.fillRect(QRect(rect.left, top + 1, w, 1), QColor::fromRgba(0xFFDBE0EB));
        top += 2;
    }
    g.fillRect(QRect(rect.left, top, w, rect.bottom - 1 - top), QColor::fromRgba(0xFFE5EAF5));
    g.fillRect(QRect(rect.left, rect.bottom - 1, w, 1), QColor::fromRgba(0xFFBAC9DB));
}

// The index is the one the strip compares with its selection. The dialog passes the page's index
// here, which differs from the tab's position when the first page has no tab.
OfficeTabButton::OfficeTabButton(UIObject *content, Callback *callback, OfficeTabCtrl *strip, int index)
    : Button(content, callback, QString(), 0, 0, 0, 0, false, 3)
    , m_strip(strip)
    , m_index(index)
{}

OfficeTabButton::~OfficeTabButton() = default;

// Draws the tab's frame by its state and then lets the content draw itself in the matching state.
// Selection wins over hovering, and a disabled callback wins over both for the content, so a
// disabled tab that is selected still gets the selected frame.
void OfficeTabButton::mvDraw(QPainter &g, int dx, int dy, int state, int, int reserved)
{
    // A button without a callback counts as disabled, since a click on it could do nothing.
    const RefPtr<Callback> cb = moGetCallback();
    const bool off = !cb || cb->mbIsDisabled();
    const hs::Rect at = mvGetRect();
    // The frame starts one pixel below the item's top. That offset puts row T + H one below the
    // item's own height, where the selected tab covers the strip's line.
    const int L = dx + at.left, T = dy + at.top + 1, W = at.width(), H = at.height();
    const bool selected = m_strip && m_strip->miSelected() == m_index;
    const bool hot = state != 0 && !off;
    g.save();
    // Without antialiasing the one-pixel outlines stay sharp. The save and restore around the
    // frame keep this hint and the pen from leaking into the content's drawing.
    g.setRenderHint(QPainter::Antialiasing, false);
    // Draws an open polyline: the last point is not joined to the first, so the tab's lower edge
    // stays free.
    auto outline = [&](QRgb pen, std::initializer_list<QPoint> points) {
        g.setPen(QColor::fromRgba(pen));
        g.drawPolyline(QPolygon(QList<QPoint>(points)));
    };
    int contentState = StateNormal;
    if (selected) {
        // The selected tab opens onto the page below it: filled in the
        // page's colour down through the strip's bottom line.
        g.fillRect(QRect(L + 1, T, W - 2, H), QColor::fromRgba(0xFFFBFDFF));
        g.fillRect(QRect(L, T + H, W, 1), QColor::fromRgba(0xFFFBFDFF));
        outline(0x286464A0,
                {{L + 1, T + H},
                 {L + 1, T + 3},
                 {L + 3, T + 1},
                 {L + W - 4, T + 1},
                 {L + W - 2, T + 3},
                 {L + W - 2, T + H}});
        // The outer frame, with its corners cut over two pixels. For L = 0 and W = 60 it spans x 0
        // to 59, and the fill above covers x 1 to 58 between its sides.
        outline(0xFFBAC9DB,
                {{L, T + H},
                 {L, T + 2},
                 {L + 1, T + 1},
                 {L + 2, T},
                 {L + W - 3, T},
                 {L + W - 2, T + 1},
                 {L + W - 1, T + 2},
                 {L + W - 1, T + H}});
        contentState = StatePressed;
    } else if (hot) {
        // Three nested outlines, each one pixel further in than the one before: the left side runs
        // at L, L + 1 and L + 2. The colours carry alpha, so the strip shows through.
        const QRgb pens[3] = {0x326464A0, 0x646464A0, 0x96FFFFFF};
        for (int i = 0; i < 3; ++i)
            outline(pens[i],
                    {{L + i, T + H - 2},
                     {L + i, T + 2 + i},
                     {L + 2 + i, T + i},
                     {L + W - 3 - i, T + i},
                     {L + W - 1 - i, T + 2 + i},
                     {L + W - 1 - i, T + H - 2}});
        g.fillRect(QRect(L + 2, T + 2, W - 5, H - 5), QColor::fromRgba(0x5AFFFFFF));
    }
    g.restore();
    if (off)
        contentState = StateDisabled;
    // The content gets L + W, the tab's right edge, not its width.
    if (UIObject *c = content())
        c->mvDraw(g, L, T, contentState, L + W, reserved);
}

} // namespace Lumo

// ---------------------------------------------------------------- OfficeTabStrip

namespace {

// The click of a tab: the strip selects the tab's page and tells the dialog.
class TabCallback : public Lumo::Callback
{
public:
    // The index is the one handed to mvSetSelected on a click. The strip is held through a
    // QPointer because the dialog deletes and rebuilds it when the type changes.
    TabCallback(OfficeTabStrip *strip, int index) : Callback(-1), m_strip(strip), m_index(index) {}
    void mvOnClick(Lumo::UIObject *, int, int, QWidget *, int, int) override
    {
        // The click is counted even when the strip is already gone.
        ++m_clicks;
        if (!m_strip)
            return;
        // The selection changes before onClicked runs, and the listener is given the index the
        // strip then reports, not the one that was asked for.
        m_strip->mvSetSelected(m_index);
        if (m_strip->onClicked)
            m_strip->onClicked(m_strip->miSelected());
    }

private:
    QPointer<OfficeTabStrip> m_strip;
    int m_index;
};

} // namespace

// The width of 400 is just a start value; the dialog sets the real geometry in mvBuildTabs and
// again on every resize.
OfficeTabStrip::OfficeTabStrip(QWidget *parent) : BarWindow(new Lumo::OfficeTabCtrl(0, 0, 400, stripHeight()), parent)
{
    setObjectName(QStringLiteral("OfficeTabCtrl"));
}

// Builds a button from icon and title and appends it to the strip. m_tabs and m_buttons grow
// together, so a position means the same tab in both lists.
void OfficeTabStrip::mvAddTab(const Tab &tab)
{
    const int size = CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon);
    RefPtr<Lumo::Icon> icon(new Lumo::Icon(hs::IconHandle(tab.icon.pixmap(size, size).toImage()), size, size, true, 0,
                                           0, false, 0, QString(), 3, 0));
    // A switched-off tab's title is greyed.
    RefPtr<Lumo::Text> title(new Lumo::Text(tab.title, tab.disabled ? 0xFF8D8D8D : strip()->moGetTextColor(), nullptr,
                                            0xFFFDC237, 0xFF8D8D8D, 0, 0, 14, 500, 0, 0, false,
                                            QStringLiteral("MS Shell Dlg")));
    // A title taller than the strip makes the strip taller.
    const int needed = title->mvGetRect().height() + 3;
    // The strip only grows here. With a height of 28 and a title 30 high, 33 is needed and becomes
    // the new fixed height; a lower title later leaves it at 33.
    if (height() < needed) {
        strip()->mvSetBounds(this, 0, 0, width(), needed);
        setFixedHeight(needed);
    }
    RefPtr<TabCallback> click(new TabCallback(this, tab.index));
    // The disabled state lives on the callback, and OfficeTabButton::mvDraw reads it there to
    // choose the content's state.
    click->setDisabled(tab.disabled);
    RefPtr<Lumo::OfficeTabButton> button(
        new Lumo::OfficeTabButton(new Lumo::Pair(icon, title, 0, false, 3), click, strip(), tab.index));
    strip()->mvAddItem(button.get(), 2, true);
    m_tabs.append(tab);
    m_buttons.append(button);
    update();
}

// Finds where the tab at this position was laid out. The position counts the added tabs and is not
// the page index. An empty rectangle comes back for a position out of range and for a tab that is
// not among the shown objects, such as one that did not fit.
QRect OfficeTabStrip::moTabRect(int position)
{
    if (position < 0 || position >= m_buttons.size())
        return QRect();
    grab(); // lays the strip out as a paint does
    for (const RefPtr<Lumo::UIObject> &shown : strip()->shownObjects()) {
        if (shown.get() == m_buttons.at(position).get())
            return shown->mvGetRect().toQRect();
    }
    return QRect();
}

// ---------------------------------------------------------------- TransitionPropDlg

void TransitionPropDlg::mvSetPageFactory(PageFactory factory) { g_pageFactory = std::move(factory); }

// Returns null both for a transition with no entry and for one whose dialog has since been
// destroyed.
TransitionPropDlg *TransitionPropDlg::mpoOpenDialog(const WorkflowObjectTransition *transition)
{
    return g_open.value(transition).data();
}

// Keeps to one dialog per transition, so two dialogs cannot overwrite each other's edits. The
// dialog is not modal and deletes itself on closing, so a caller must not hold the returned
// pointer past that.
TransitionPropDlg *TransitionPropDlg::mvShow(WorkflowObjectTransition *transition, WorkflowEditor *view)
{
    if (!transition)
        return nullptr;
    if (TransitionPropDlg *open = mpoOpenDialog(transition)) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto *dialog = new TransitionPropDlg(transition, view);
    g_open.insert(transition, dialog);
    dialog->show();
    return dialog;
}

TransitionPropDlg::TransitionPropDlg(WorkflowObjectTransition *transition, WorkflowEditor *view)
    : QDialog(view)
    , m_transition(transition)
    , m_view(view)
{
    // The dialog is created with new and nothing here deletes it, so closing has to.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("TransPropDlg"));
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    auto label = [&](int id, const QString &text, int row) {
        auto *l = new QLabel(wfed::sectionText(kSection, std::uint32_t(id), text), this);
        setControlId(l, id);
        grid->addWidget(l, row, 0);
    };
    label(1015, QStringLiteral("Name:"), 0);
    m_name = new QLineEdit(this);
    setControlId(m_name, 1128);
    hs::ui::limitCharacters(m_name, WorkflowObjectTransition::kMaxNameLength);
    grid->addWidget(m_name, 0, 1);
    label(1138, QStringLiteral("Description:"), 1);
    m_description = new QLineEdit(this);
    setControlId(m_description, 1012);
    grid->addWidget(m_description, 1, 1);
    label(1139, QStringLiteral("Type:"), 2);
    m_type = new QComboBox(this);
    setControlId(m_type, 1136);
    // The item order is a rule: the index is used directly as the transition kind, 0 normal, 1
    // automatic and 2 parallel, when loading, in mvOnTypeChange and when saving. Adding or moving
    // an item would change the stored kinds.
    m_type->addItem(wfed::namedIcon(QStringLiteral("PNG_TREEAROOW_NORMAL")), wfed::text(157, QStringLiteral("Normal")),
                    0);
    m_type->addItem(wfed::namedIcon(QStringLiteral("PNG_TREEAROOW_AUTO")), wfed::text(158, QStringLiteral("Automatic")),
                    1);
    m_type->addItem(wfed::namedIcon(QStringLiteral("PNG_TREEAROOW_PARALLEL")),
                    wfed::text(159, QStringLiteral("Parallel")), 2);
    // The open list lays its rows out with its own delegate, wider than the
    // box: it gets the width of its widest row so no type name is cut.
    m_type->view()->setMinimumWidth(m_type->view()->sizeHintForColumn(0) + 2 * m_type->view()->frameWidth());
    grid->addWidget(m_type, 2, 1, Qt::AlignLeft);
    auto check = [&](int id, const QString &text, int row) {
        auto *c = new QCheckBox(wfed::sectionText(kSection, std::uint32_t(id), text), this);
        setControlId(c, id);
        grid->addWidget(c, row, 1);
        return c;
    };
    m_authentication = check(1001, QStringLiteral("Authentication"), 3);
    m_hideSibling = check(1140, QStringLiteral("Hide when sibling parallel transition is chosen"), 4);
    m_latestOverwrite = check(1141, QStringLiteral("Latest version overwrite (Files only)"), 5);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    // Reserves the tab area in the layout. The strip and the pages are not in the layout
    // themselves but are placed over this label's geometry, and its stretch of 1 gives it the
    // spare height.
    m_placeholder = new QLabel(QStringLiteral("This is a place for tabs with properties"), this);
    setControlId(m_placeholder, 1144);
    m_placeholder->setMinimumSize(620, 300);
    m_placeholder->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(m_placeholder, 1);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok =
        buttons->addButton(wfed::sectionText(kSection, 1, QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    setControlId(ok, 1);
    QPushButton *cancel =
        buttons->addButton(wfed::sectionText(kSection, 2, QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    setControlId(cancel, 2);
    QPushButton *help =
        buttons->addButton(wfed::sectionText(kSection, 57671, QStringLiteral("Help")), QDialogButtonBox::HelpRole);
    setControlId(help, 57671);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("TransPropDlg"), QStringLiteral("Workflow")); });
    connect(buttons, &QDialogButtonBox::accepted, this, &TransitionPropDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TransitionPropDlg::reject);
    layout->addWidget(buttons);

    // The transition's data; a failing description read leaves it empty.
    m_name->setText(transition->moGetName().trimmed());
    try {
        m_description->setText(transition->moGetTransitionDescription());
    } catch (const ComError &) {}
    // The stored kind is kept as it is, even outside 0 to 2, so that accept can tell whether a
    // parallel transition is being turned into another kind.
    m_typeAtOpen = transition->miGetKind();
    m_authentication->setChecked(transition->mbGetAuthentication());
    m_hideSibling->setChecked(transition->mbGetHideWhenSibling());
    m_latestOverwrite->setChecked(transition->mbGetLatestVersionOverwrite());
    QString title = wfed::sectionText(kSection, 0, QStringLiteral("Transition Properties"));
    if (transition->mpoGetSource() && transition->mpoGetDestination()) {
        // A workflow link stands for its target state: the title names it.
        WorkflowObjectStateBase *destination = transition->mpoGetDestination();
        QString target = destination->moGetName();
        if (destination->meGetType() == WfType_Link) {
            QString workflow, state, identifier;
            destination->mbGetTarget(workflow, state, identifier);
            // The dot is put in only when both names are present; otherwise the one that exists
            // stands alone.
            target = workflow.isEmpty() || state.isEmpty() ? QString(workflow + state)
                                                           : QString(workflow + QLatin1Char('.') + state);
        }
        // A transition "Approve" from "Draft" to the state "Open" of the linked workflow "Review"
        // gives "Approve Transition Properties (Draft -> Review.Open)". Passing all four texts in
        // one arg call keeps a "%1" inside a name from being replaced in turn.
        title = QStringLiteral("%1 %2 (%3 -> %4)")
                    .arg(transition->moGetName(), title, transition->mpoGetSource()->moGetName(), target);
    }
    setWindowTitle(title);
    setWindowIcon(wfed::namedIcon(QStringLiteral("PNG_WORKFLOW")));

    m_pages = g_pageFactory ? g_pageFactory(this) : wfed::goTransitionPages(this);
    // Makes the dialog the owner of the pages, so they are destroyed with it.
    for (WfPropertyPage *page : m_pages)
        page->setParent(this);
    resize(sizeHint());
    // The tab area has its place before the pages are put on it.
    layout->activate();
    // A page that cannot be created ends the setup here: no conditions are loaded, no tabs are
    // built and the type box is not connected.
    m_pagesOk = mbCreatePageWindows();
    if (!m_pagesOk)
        return;
    m_placeholder->setText(QString());
    // The transition's conditions go onto the conditions page.
    if (WfConditionsPage *conditions = mpoConditionsPage()) {
        // The user's "HasChildRefState" 0 keeps the conditions on the state
        // of a referenced file off the page; they stay on the transition.
        const bool childRef = gbShowChildRefConditions();
        std::vector<TransCond> records;
        std::map<int, QString> unsaved;
        WorkflowGraph *graph = transition->mpoGetGraph();
        for (WorkflowObject *o : transition->moGetDependentsOfType(WfType_TransCond)) {
            auto *condition = static_cast<WorkflowObjectTransCond *>(o);
            TransCond c = condition->moToTransCond();
            // A state of another workflow that no vault has named yet (a
            // workflow of an export file) shows, and stays, by its names.
            if (condition->mbWaitsForState()) {
                const WorkflowObjectTransCond::StateRef &ref = condition->moGetStateRef();
                const QString shown = ref.workflowName + QLatin1Char('.') + ref.stateName;
                c.mo3 = shown;
                // Remembered under the shown text, by which accept finds the reference again. This
                // happens before the hidden check below, so a hidden condition gets its reference
                // back too. A value changed to another text no longer matches and is saved without
                // it.
                m_waitingStates.emplace(shown, ref);
            }
            const bool onState = c.mlKind == 7 || c.mlKind == 10;
            if (onState && !childRef) {
                // Set aside instead of dropped, because accept deletes all of the transition's
                // conditions and must be able to add these again.
                m_hiddenConditions.push_back(c);
                continue;
            }
            // A state of this workflow not saved yet is named by the
            // workflow's name and its own.
            bool ok = false;
            const int id = QString(c.mo3).toInt(&ok);
            // Negative ids belong to unsaved states and are listed under the positive number: "-5"
            // for the state "Draft" in the workflow "Main" is stored as 5 with "Main.Draft". Text
            // that is not a number leaves ok false and is skipped.
            if (onState && c.ml9 != 108 && ok && id < 0 && graph) {
                if (WorkflowObjectState *state = graph->mpoGetState(id))
                    unsaved.emplace(-id, graph->moGetName() + QLatin1Char('.') + state->moGetName());
            }
            records.push_back(c);
        }
        conditions->mvLoadConditions(records);
        conditions->mvSetStateNames(unsaved);
        conditions->m_transitionType = m_typeAtOpen;
    }
    // A kind outside the list must not reach setCurrentIndex; the box then stays on its first
    // item.
    if (m_typeAtOpen >= 0 && m_typeAtOpen <= 2)
        m_type->setCurrentIndex(m_typeAtOpen);
    m_typeIndexAtOpen = m_type->currentIndex(); // a kind outside the list shows the list's default
    // Called by hand because a transition of kind 0 leaves the index unchanged and no signal would
    // come. The connection is made afterwards, so the first setup runs once.
    mvOnTypeChange();
    connect(m_type, &QComboBox::currentIndexChanged, this, [this](int) { mvOnTypeChange(); });
    // The opening size becomes the minimum, and a remembered size can only enlarge it: with a
    // minimum of 640 x 520, a last size of 600 x 700 opens at 640 x 700.
    setMinimumSize(size());
    if (g_lastSize.isValid())
        resize(g_lastSize.expandedTo(minimumSize()));
    // Taken from the field and not from the transition, because reading the description there can
    // throw and the field then holds an empty text.
    m_descriptionAtOpen = m_description->text();
    // Created last, so it sees none of the changes made while the fields and pages were being
    // filled.
    new wfed::EditWatcher(this, [this] { m_edited = true; });
}

// Once the watcher has noted an edit the answer stays true, even if the old value is typed back.
// Otherwise the fields are compared one by one with the transition or with the values kept at
// opening.
bool TransitionPropDlg::mbHasChanges() const
{
    if (m_edited)
        return true;
    if (!m_transition)
        return false;
    // Both names are trimmed, as the constructor and accept do, so spaces at the ends are no
    // change. The type is compared by list index, so a kind outside the list does not count as a
    // change on its own.
    return m_name->text().trimmed() != m_transition->moGetName().trimmed()
        || m_description->text() != m_descriptionAtOpen || m_type->currentIndex() != m_typeIndexAtOpen
        || m_authentication->isChecked() != m_transition->mbGetAuthentication()
        || m_hideSibling->isChecked() != m_transition->mbGetHideWhenSibling()
        || m_latestOverwrite->isChecked() != m_transition->mbGetLatestVersionOverwrite();
}

// Reads the user's setting each time it is called. A missing key or value means true; only a
// stored 0 hides the conditions.
bool TransitionPropDlg::gbShowChildRefConditions()
{
    Registry key;
    DWORD value = 1;
    if (key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), hs::kUserKeyAccess, true)
        && key.mbGetDword(QStringLiteral("HasChildRefState"), value))
        return value != 0;
    return true;
}

TransitionPropDlg::~TransitionPropDlg()
{
    // The size of a dialog whose pages failed is not remembered, so it cannot become the size of
    // the next one.
    if (m_pagesOk)
        g_lastSize = size();
    // Removes this dialog's entry and, in the same pass, those whose dialogs are already gone.
    // Erasing returns the next iterator, so the loop steps on only when it keeps an entry.
    for (auto it = g_open.begin(); it != g_open.end();) {
        if (it.value().isNull() || it.value() == this)
            it = g_open.erase(it);
        else
            ++it;
    }
}

void TransitionPropDlg::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    mvLayoutPages();
}

// Places the strip and pages by hand after a resize, since the layout manages only the label
// beneath them. The strip keeps its own height, which a tall title may have raised.
void TransitionPropDlg::mvLayoutPages()
{
    if (!m_pagesOk)
        return;
    if (m_strip)
        m_strip->setGeometry(0, m_placeholder->geometry().top(), width(), m_strip->height());
    const QRect rect = moPageRect();
    for (WfPropertyPage *page : m_pages) {
        // A page that has been given another parent is left alone, as this rectangle is in the
        // dialog's coordinates.
        if (page->parentWidget() == this)
            page->setGeometry(rect);
    }
}

// The label's area without the strip, over the dialog's full width. With a label top of 200, a
// height of 300 and a strip of 28 the page starts at 228 and is 272 high; a label lower than the
// strip gives height 0, not a negative one.
QRect TransitionPropDlg::moPageRect() const
{
    const QRect p = m_placeholder->geometry();
    return QRect(0, p.top() + stripHeight(), width(), std::max(0, p.height() - stripHeight()));
}

// Stops at the first page that fails, logs its title and returns false. Pages created before it
// are left as they are.
bool TransitionPropDlg::mbCreatePageWindows()
{
    const QRect rect = moPageRect();
    for (WfPropertyPage *page : m_pages) {
        if (!page->mbCreatePage(this, rect)) {
            gErrLog().mbAddEntry(wfed::format(wfed::text(0,
                                                         QStringLiteral("Creation of the transition property "
                                                                        "page '%s' failed!")),
                                              page->moGetTitle()),
                                 E_FAIL, QStringLiteral("CWorkflowTransPropDlg::mbCreatePageWindows"));
            return false;
        }
    }
    return true;
}

// Replaces the whole strip, since the set of tabs depends on the type. The page at index 0 is the
// one left out when includeRoles is false, so a page factory has to put the roles page first.
void TransitionPropDlg::mvBuildTabs(bool includeRoles)
{
    delete m_strip.data();
    if (m_pages.empty())
        return;
    auto *strip = new OfficeTabStrip(this);
    strip->mvSetTopBorder(true);
    const QRect p = m_placeholder->geometry();
    strip->setGeometry(0, p.top(), width(), stripHeight());
    // Each tab carries its page's index, not its position: with four pages and no roles tab the
    // tabs carry 1, 2 and 3, and the click can pass that number straight to mvShowPage.
    for (int i = 0; i < int(m_pages.size()); ++i) {
        if (i == 0 && !includeRoles)
            continue;
        WfPropertyPage *page = m_pages[size_t(i)];
        strip->mvAddTab({i, page->moGetTitle(), page->mhGetIcon(), page->mbIsTabDisabled()});
    }
    strip->onClicked = [this](int index) { mvShowPage(index); };
    m_strip = strip;
    // Without the roles tab the first page shown is page 1, unless there is only one page.
    const int first = (!includeRoles && m_pages.size() > 1) ? 1 : 0;
    strip->mvSetSelected(first);
    mvShowPage(first);
    strip->show();
}

// Shows one page and hides the others. An index out of range falls back to page 0, and with no
// pages at all -1 is recorded.
void TransitionPropDlg::mvShowPage(int index)
{
    WaitCursor wait;
    if (index < 0 || index >= int(m_pages.size()))
        index = 0;
    for (int i = 0; i < int(m_pages.size()); ++i)
        m_pages[size_t(i)]->setVisible(i == index);
    m_shownPage = m_pages.empty() ? -1 : index;
}

// Finds the page by its class, so its place in the list does not matter. It is null when the
// factory supplied no such page, and callers have to check.
WfConditionsPage *TransitionPropDlg::mpoConditionsPage() const
{
    for (WfPropertyPage *page : m_pages)
        if (auto *c = dynamic_cast<WfConditionsPage *>(page))
            return c;
    return nullptr;
}

WfActionsPage *TransitionPropDlg::mpoActionsPage() const
{
    for (WfPropertyPage *page : m_pages)
        if (auto *a = dynamic_cast<WfActionsPage *>(page))
            return a;
    return nullptr;
}

// Carries out a change of type in a fixed order: the user and then the actions page may refuse,
// after that the conditions are adapted, and the tabs are rebuilt last. A negative m_previousIndex
// marks the first run at opening, when nothing is asked and nothing removed.
void TransitionPropDlg::mvOnTypeChange()
{
    const int now = m_type->currentIndex();
    // The same type needs no work unless there is no strip yet, as at opening.
    if (now == m_previousIndex && m_strip)
        return;
    WfConditionsPage *conditions = mpoConditionsPage();
    if (m_previousIndex >= 0 && now == 1 && conditions && conditions->mbHaveChildRefConditions()
        && wfed::messageBox(wfed::text(192,
                                       QStringLiteral("Changing the transition type from normal/parallel to "
                                                      "automatic will delete any Child reference state based "
                                                      "conditions for this transition.\nDo you want to "
                                                      "continue?")),
                            MB_YESNO | MB_ICONQUESTION, this)
            != IDYES) {
        // Signals are blocked while the old index is put back, or this method would be entered
        // again. For a change from 0 to 1 answered with No the box returns to 0, and
        // m_previousIndex still holds 0.
        QSignalBlocker block(m_type);
        m_type->setCurrentIndex(m_previousIndex);
        return;
    }
    if (WfActionsPage *actions = mpoActionsPage(); actions && m_previousIndex >= 0) {
        if (!actions->mbOnTypeChange(now)) {
            QSignalBlocker block(m_type);
            m_type->setCurrentIndex(m_previousIndex);
            return;
        }
    }
    if (conditions) {
        conditions->m_transitionType = now;
        // Runs only once the actions page has agreed as well, so a refused change loses no
        // conditions.
        if (now == 1 && m_previousIndex >= 0)
            conditions->mvRemoveChildRefConditions();
    }
    switch (now) {
    case 0:
    case 2:
        // Only the parallel type gets the roles tab.
        mvBuildTabs(now == 2);
        m_authentication->setEnabled(true);
        break;
    case 1:
        // An Automatic transition runs without a user: no authentication.
        m_authentication->setChecked(false);
        mvBuildTabs(false);
        m_authentication->setEnabled(false);
        break;
    default:
        break;
    }
    // Set last, because the refusals above need the old index to go back to.
    m_previousIndex = now;
}

void TransitionPropDlg::accept()
{
    if (!m_transition)
        return QDialog::accept();
    const int type = m_type->currentIndex();
    // Compared with the kind at opening, not with the last choice: going from parallel to normal
    // and back before OK raises no question.
    if (m_typeAtOpen == 2 && type != 2
        && wfed::messageBox(wfed::text(166,
                                       QStringLiteral("Changing the transition type from parallel to "
                                                      "normal/automatic will delete all pending approvals data "
                                                      "for this transition.\nDo you want to continue?")),
                            MB_YESNO | MB_ICONQUESTION, this)
            != IDYES)
        return;
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        wfed::messageBox(wfed::text(169, QStringLiteral("You must enter a valid name for the transition.")),
                         MB_ICONINFORMATION, this);
        m_name->setFocus();
        return;
    }
    WfConditionsPage *conditions = mpoConditionsPage();
    std::vector<TransCond> records;
    if (conditions) {
        // Conditions that compare as a number or match a state name need a value.
        conditions->mvSaveConditions(records);
        for (const TransCond &c : records) {
            const QString value = c.mo3;
            // A lone "!=" is an operator with nothing to compare, so it counts as empty. For kind
            // 2 with ml9 120, "!=" is refused and "!=5" passes.
            if (((c.mlKind == 7 && c.ml9 == 108) || (c.mlKind == 2 && (c.ml9 == 120 || c.ml9 == 121)))
                && (value.isEmpty() || value == QLatin1String("!="))) {
                wfed::messageBox(wfed::text(191,
                                            QStringLiteral("The value in one or more transition conditions "
                                                           "cannot be left empty")),
                                 MB_ICONINFORMATION, this);
                m_name->setFocus();
                return;
            }
        }
    }
    for (WfPropertyPage *page : m_pages) {
        // Any page can refuse its data and keep the dialog open. This comes before the old
        // conditions are removed below.
        if (!page->mbUpdateData(true))
            return;
    }
    if (conditions) {
        // The transition's conditions are replaced by the page's, and by
        // those the page did not show (none on an automatic transition).
        if (type != 1)
            records.insert(records.end(), m_hiddenConditions.begin(), m_hiddenConditions.end());
        // All condition objects are removed and made anew from the records, so the hidden ones
        // have to be in the list by now. Pointers to the old objects must not be relied on after
        // OK.
        m_transition->mvRemoveDependentsOfType(WfType_TransCond);
        WorkflowGraph *graph = m_transition->mpoGetGraph();
        for (const TransCond &c : records) {
            RefPtr<WorkflowObjectTransCond> o(new WorkflowObjectTransCond(graph));
            o->mvFromTransCond(c);
            const auto waiting = m_waitingStates.find(QString(c.mo3));
            // Gives the condition back its reference by names, for a state that has no id yet. The
            // test on kind and ml9 keeps another condition that happens to hold the same text from
            // getting it.
            if (waiting != m_waitingStates.end() && (c.mlKind == 7 || c.mlKind == 10) && c.ml9 != 108)
                o->mvSetStateRef(waiting->second);
            o->mvSetTransitionId(m_transition->miGetId());
            if (graph)
                graph->mvAddObject(o.get());
            m_transition->mvAddDependent(o.get());
        }
    }
    m_transition->mvSetName(name);
    m_transition->mvSetDescription(m_description->text());
    m_transition->mvSetKind(type);
    // An automatic transition is stored without authentication whatever the box says.
    m_transition->mvSetAuthentication(type != 1 && m_authentication->isChecked());
    m_transition->mvSetHideWhenSibling(m_hideSibling->isChecked());
    m_transition->mvSetLatestVersionOverwrite(m_latestOverwrite->isChecked());
    if (WorkflowGraph *graph = m_transition->mpoGetGraph())
        graph->mvSetModified(true);
    WfRolesPage *roles = nullptr;
    for (WfPropertyPage *page : m_pages) {
        if (auto *r = dynamic_cast<WfRolesPage *>(page))
            roles = r;
    }
    // The role data is written only for a parallel transition. If the pages include no roles page,
    // neither branch runs and the existing role links stay.
    if (type == 2 && roles) {
        // A parallel transition whose roles require nobody can be taken by
        // no one: the administrator confirms it.
        if (roles->miSumRequiredUsers() <= 0
            && wfed::messageBox(wfed::text(165,
                                           QStringLiteral("No users have been added to roles on this parallel "
                                                          "transition. No users will be able to change state "
                                                          "using this transition until they have been added to "
                                                          "a role.\n  Do you want to continue?")),
                                MB_YESNO | MB_ICONQUESTION, this)
                != IDYES)
            return;
        roles->mvApply();
    } else if (type != 2) {
        // The role links leave the workflow with the parallel kind.
        m_transition->mvRemoveDependentsOfType(WfType_TrRoleInfo);
    }
    // From now on the transition counts as placed, so cancelling a later dialog on it does not
    // remove it.
    m_transition->mvClearNewlyPlaced();
    if (m_view) {
        m_view->mvSelectObject(m_transition.get());
        m_view->mvInvalidateAll();
    }
    QDialog::accept();
}

// Runs for the Cancel button and also for Esc and the window's close button, which Qt routes here.
// The pages cancel first, while the transition is still in the graph.
void TransitionPropDlg::reject()
{
    // The pages undo what they changed live (the permissions).
    for (WfPropertyPage *page : m_pages)
        page->mvCancel();
    // A transition drawn just now goes again, with an undo step.
    if (m_transition && m_transition->mbIsNewlyPlaced() && m_view) {
        m_transition->mvRemoveViaView(m_view.data(), true, true);
        // Clears the selection so that the view does not keep the removed transition selected.
        m_view->mvSelectObject(nullptr);
        m_view->mvInvalidateAll();
    }
    QDialog::reject();
}
