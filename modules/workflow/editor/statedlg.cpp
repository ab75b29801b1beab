/*
 * Keeps one modeless property window per workflow state and offers a modal icon picker that the
 * window starts. The constructor fills the boxes and pages from the state, accept checks the input
 * and then writes it back, and reject takes back the rights ticks and may remove a state without a
 * name. Both ways of closing end in the destructor, which clears the window's entry in g_open and
 * leaves its size for the next one. The picker works on a string of its caller: filling the icon
 * view selects the icon named there, storing the selection writes the name back, and the window
 * then hands it to the state.
 */
#include "modules/workflow/editor/statedlg.h"

#include "modules/workflow/editor/transdlg.h"
#include "modules/workflow/editor/transpages.h"
#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/editor/wfeditor.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfstate.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"

#include "platform/com.h"
#include "platform/textlength.h"
#include "shared/ui/charlimit.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// Open windows by the address of their state. The window's own RefPtr holds the state meanwhile,
// so the address is not reused under a live entry, and the QPointer reads as null once its window
// is gone.
QHash<const WorkflowObjectState *, QPointer<StatePropDlg>> g_open;
// The size the last state dialog had when it closed: the next one opens at it.
QSize g_lastSize;

// Section of the language texts for this window. The icon chooser takes its OK and Cancel texts
// from it too; its title has a section of its own.
const QString kSection = QStringLiteral("StatusZoomedDlg");
constexpr int kAllIcons = 758;

QString sectionText(int id, const QString &english) { return wfed::sectionText(kSection, std::uint32_t(id), english); }

// The numbers i..j in order.
void appendRange(std::vector<int> &to, int from, int last)
{
    // Both ends are included: 27 to 33 appends seven numbers. A last below from appends nothing.
    for (int n = from; n <= last; ++n)
        to.push_back(n);
}

// The order inside a list is the order in which the chooser shows the icons, hence the mix of
// single numbers and ranges. No number stands in two categories, so the joined list has no icon
// twice; keep that when adding one.
std::map<int, std::vector<int>> buildCategories()
{
    std::map<int, std::vector<int>> c;
    c[759] = {21, 25, 26, 17, 16, 14};
    appendRange(c[759], 27, 33);
    c[759].insert(c[759].end(), {2, 34, 35});
    appendRange(c[760], 36, 53);
    appendRange(c[761], 54, 59);
    c[761].push_back(10);
    c[762] = {11, 60, 3, 61, 62, 5, 63, 15, 64, 65, 66, 6};
    appendRange(c[763], 67, 82);
    appendRange(c[764], 83, 103);
    c[765] = {12, 1, 9, 23, 24, 22, 8, 104, 13, 105};
    appendRange(c[766], 106, 123);
    c[767] = {7};
    appendRange(c[767], 124, 142);
    c[768] = {18};
    appendRange(c[768], 143, 161);
    c[769] = {0, 4};
    appendRange(c[769], 162, 167);
    // Runs after the single lists are complete, because it copies them as they are: a number added
    // to a category below this loop would be missing under 758. Growing c[kAllIcons] while c[k] is
    // read is allowed, as k starts at 759 and the two are different vectors.
    for (int k = 759; k <= 769; ++k)
        c[kAllIcons].insert(c[kAllIcons].end(), c[k].begin(), c[k].end());
    return c;
}

// The names of the categories: the language files may name them; these are
// the names shown without one.
QString categoryName(int category)
{
    static const char16_t *const names[] = {u"All Icons", u"Flags and Marks", u"Documents", u"Checks",
                                            u"Lights",    u"Arrows",          u"People",    u"Signs",
                                            u"Tools",     u"Shapes",          u"Symbols",   u"General"};
    // Category numbers double as text ids and, less 758, as index into the names: 758 gives 0,
    // "All Icons", and 769 gives 11, "General". A new category needs a name at the matching place.
    return wfed::text(std::uint32_t(category), QString::fromUtf16(names[category - kAllIcons]));
}

} // namespace

// ---------------------------------------------------------------- StatePropDlg

StatePropDlg *StatePropDlg::mpoOpenDialog(const WorkflowObjectState *state) { return g_open.value(state).data(); }

// Returns null for a null state. For a state whose window is open the view argument is ignored and
// that window comes to the front. The window belongs to itself and goes away on closing, so a
// caller must not keep the pointer beyond that.
StatePropDlg *StatePropDlg::mvShow(WorkflowObjectState *state, WorkflowEditor *view)
{
    if (!state)
        return nullptr;
    if (StatePropDlg *open = mpoOpenDialog(state)) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto *dialog = new StatePropDlg(state, view);
    g_open.insert(state, dialog);
    dialog->show();
    return dialog;
}

// The boxes are filled from the state before the edit watcher is created at the very end, so the
// filling itself does not count as a user's edit. One thing is written at once: the trimmed name.
StatePropDlg::StatePropDlg(WorkflowObjectState *state, WorkflowEditor *view)
    : QDialog(view)
    , m_state(state)
    , m_view(view)
{
    // OK, Cancel and the window's close button then all lead to a deferred delete, and with it to
    // the destructor that clears g_open.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("StatusZoomedDlg"));
    setSizeGripEnabled(true);
    // A name is kept without its leading and trailing blanks.
    state->mvSetName(state->moGetName().trimmed());
    // The placeholder also goes into the name box, so a plain OK names the state with it. The
    // state itself stays without a name until then, which is what reject looks at.
    const QString shown =
        state->moGetName().isEmpty() ? wfed::text(108, QStringLiteral("New State")) : state->moGetName();
    setWindowTitle(shown + QLatin1Char(' ') + sectionText(0, QStringLiteral("Properties")));

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *iconColumn = new QVBoxLayout;
    m_icon = new QLabel(this);
    setControlId(m_icon, 1005);
    m_icon->setFixedSize(40, 40);
    m_icon->setAlignment(Qt::AlignCenter);
    iconColumn->addWidget(m_icon, 0, Qt::AlignHCenter);
    // The text marks its link with bare tags. They are taken out and the whole text becomes one
    // anchor with an href, since QLabel reports a click through linkActivated only for such an
    // anchor.
    auto *change = new QLabel(QStringLiteral("<a href=\"change\">%1</a>")
                                  .arg(wfed::text(170, QStringLiteral("<a>Change...</a>"))
                                           .remove(QStringLiteral("<a>"))
                                           .remove(QStringLiteral("</a>"))),
                              this);
    setControlId(change, 1166);
    connect(change, &QLabel::linkActivated, this, [this] { mvChooseIcon(); });
    iconColumn->addWidget(change, 0, Qt::AlignHCenter);
    iconColumn->addStretch(1);
    top->addLayout(iconColumn);

    auto *grid = new QGridLayout;
    auto *nameLabel = new QLabel(sectionText(1015, QStringLiteral("Name:")), this);
    setControlId(nameLabel, 1015);
    grid->addWidget(nameLabel, 0, 0, Qt::AlignRight);
    m_name = new QLineEdit(shown, this);
    setControlId(m_name, 1000);
    // A stored name over the limit still opens whole; the limit acts on what is typed or pasted
    // afterwards.
    hs::ui::limitCharacters(m_name, WorkflowObjectState::kMaxNameLength);
    grid->addWidget(m_name, 0, 1);
    auto *commentLabel = new QLabel(sectionText(1022, QStringLiteral("Comment:")), this);
    setControlId(commentLabel, 1022);
    grid->addWidget(commentLabel, 1, 0, Qt::AlignRight | Qt::AlignTop);
    m_comment = new QPlainTextEdit(this);
    setControlId(m_comment, 1012);
    m_comment->setFixedHeight(64);
    grid->addWidget(m_comment, 1, 1);
    m_initial = new QCheckBox(sectionText(1063, QStringLiteral("Initial state")), this);
    setControlId(m_initial, 1063);
    grid->addWidget(m_initial, 2, 1);
    m_ignorePrevious = new QCheckBox(sectionText(1056, QStringLiteral("Ignore permissions in previous states")), this);
    setControlId(m_ignorePrevious, 1056);
    grid->addWidget(m_ignorePrevious, 3, 1);
    grid->setColumnStretch(1, 1);
    top->addLayout(grid, 1);
    layout->addLayout(top);

    // The state's page under its tab.
    auto *strip = new OfficeTabStrip(this);
    strip->mvSetTopBorder(true);
    layout->addWidget(strip);
    auto *pageArea = new QWidget(this);
    pageArea->setMinimumSize(560, 200);
    layout->addWidget(pageArea, 1);
    auto *pageLayout = new QStackedLayout(pageArea);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    // The page enters the stack before its tab is made, so count() - 1 is the page's own index: 0
    // for the first, 1 for the second. The click handler below uses that one number for stack and
    // strip.
    auto addPage = [&](WfPropertyPage *page) {
        page->mbCreatePage(pageArea, QRect(0, 0, 560, 200));
        pageLayout->addWidget(page);
        strip->mvAddTab({pageLayout->count() - 1, page->moGetTitle(), page->mhGetIcon(), false});
    };
    WorkflowGraph *stateGraph = state->mpoGetGraph();
    // A state outside a graph gets the revision numbers page alone. m_permissions and
    // m_notifications then stay null, which is why accept and reject test them.
    if (stateGraph) {
        m_permissions = new WfPermissionsPage(stateGraph, state);
        addPage(m_permissions);
    }
    m_revNumbers = new WfStateRevNumbersPage(state);
    addPage(m_revNumbers);
    // Without a vault the recipients come from the workflow's own users.
    if (stateGraph) {
        m_notifications = new WfNotificationsPage(stateGraph, state);
        addPage(m_notifications);
    }
    // The page area is at least as wide as the widest page needs.
    pageArea->setMinimumWidth(std::max(pageArea->minimumWidth(), pageLayout->minimumSize().width()));
    // Stack and strip do not follow each other, so both are set here.
    strip->onClicked = [strip, pageLayout](int index) {
        pageLayout->setCurrentIndex(index);
        strip->mvSetSelected(index);
    };
    strip->setFixedHeight(std::max(strip->height(), 24));

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(sectionText(1, QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    setControlId(ok, 1);
    QPushButton *cancel = buttons->addButton(sectionText(2, QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    setControlId(cancel, 2);
    QPushButton *help = buttons->addButton(sectionText(57671, QStringLiteral("Help")), QDialogButtonBox::HelpRole);
    setControlId(help, 57671);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("StatusZoomedDlg"), QStringLiteral("Workflow")); });
    connect(buttons, &QDialogButtonBox::accepted, this, &StatePropDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &StatePropDlg::reject);
    layout->addWidget(buttons);
    resize(640, sizeHint().height());
    // The first window finds an invalid size and keeps the 640 above. Later ones take the larger
    // value in each direction: a stored 900 x 400 with a minimum of 600 x 450 gives 900 x 450.
    if (g_lastSize.isValid())
        resize(g_lastSize.expandedTo(minimumSizeHint()));

    // The comment of a saved state is read from the vault on first use.
    try {
        m_comment->setPlainText(state->moGetStatusDescription());
    } catch (const ComError &e) {
        m_comment->setPlainText(wfed::format(wfed::text(104, QStringLiteral("<Error accessing database: %s>")),
                                             wfed::errorText(e.error())));
    }
    m_initial->setChecked(state->mbIsInitialState());
    m_ignorePrevious->setChecked(state->mbIgnoresPreviousRights());
    mvShowIcon();
    m_name->selectAll();
    m_name->setFocus();
    // Centres the window over the editor's top-level window. The size has to be settled by now,
    // because half of it enters the position; without a view the placing is left to the window
    // system.
    if (view) {
        const QRect area = view->window()->geometry();
        move(area.center() - rect().center());
    }
    // Read back from the box and not from the state, so that line ends the box converts do not
    // look like a change later.
    m_commentAtOpen = m_comment->toPlainText();
    new wfed::EditWatcher(this, [this] { m_edited = true; });
}

// The flag stays set once raised: text typed and typed back still counts as a change. The
// comparison after it finds differences that came without a user's edit.
bool StatePropDlg::mbHasChanges() const
{
    if (m_edited)
        return true;
    // A state without a name differs as soon as it is opened, since the box holds the placeholder.
    // The icon is left out because mvChooseIcon has already written it to the state.
    return m_name->text().trimmed() != m_state->moGetName().trimmed() || m_comment->toPlainText() != m_commentAtOpen
        || m_initial->isChecked() != m_state->mbIsInitialState()
        || m_ignorePrevious->isChecked() != m_state->mbIgnoresPreviousRights();
}

StatePropDlg::~StatePropDlg()
{
    g_lastSize = size();
    // Searches by window, not by state, and sweeps out entries whose window has gone along the
    // way. erase returns the next position, so the loop must not advance after it.
    for (auto it = g_open.begin(); it != g_open.end();) {
        if (it.value().isNull() || it.value() == this)
            it = g_open.erase(it);
        else
            ++it;
    }
}

// Reads the icon from the state, so the state has to be updated first. A name without a picture
// empties the label instead of leaving the former icon.
void StatePropDlg::mvShowIcon()
{
    const QIcon icon = wfed::statusIcon(m_state->moGetIconName(), 4);
    m_icon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(32, 32));
    setWindowIcon(wfed::statusIcon(m_state->moGetIconName(), 3));
}

void StatePropDlg::mvChooseIcon()
{
    // The chooser gets a local copy to write into, on OK and on a change of category, and the
    // state takes it over after the chooser has closed.
    QString iconName = m_state->moGetIconName();
    SelectStatusIconDlg chooser(&iconName, this);
    const int result = alertpane::prompter().runModal(chooser);
    // The chooser's choice stays in the state even when this dialog is
    // cancelled afterwards; the canvas shows it after the next OK.
    m_state->mvSetIconName(iconName);
    if (result == QDialog::Accepted)
        mvShowIcon();
}

// Both refusals come before the first write, so a refused OK leaves the state as it was and the
// window open.
void StatePropDlg::accept()
{
    WorkflowGraph *graph = m_state->mpoGetGraph();
    // Compares with the state as it is now. If another state became the initial one while this
    // window was open, an empty tick passes.
    if (m_state->mbIsInitialState() && !m_initial->isChecked()) {
        wfed::messageBox(wfed::text(103,
                                    QStringLiteral("You must have an initial state in the workflow.\n\nYou can "
                                                   "change the initial state by selecting another state as the\n"
                                                   "initial state. This state will automaticly be deselected as "
                                                   "the\ninitial state when another state is selected as "
                                                   "initial.")),
                         MB_ICONINFORMATION, this);
        return;
    }
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        wfed::messageBox(wfed::text(168, QStringLiteral("You must enter a valid name for the workflow state.")),
                         MB_ICONINFORMATION, this);
        m_name->setFocus();
        return;
    }
    m_state->mvSetName(name);
    m_state->mvSetComment(m_comment->toPlainText());
    // The former initial state has to be looked up before the mark moves, because the graph names
    // this state afterwards. With 1 as the initial id and this state being 2, state 1 is found
    // first, then loses the mark and is drawn again. A graph without an initial state gives null
    // here.
    if (m_initial->isChecked() && graph && graph->miGetInitialStateId() != m_state->miGetId()) {
        WorkflowObjectState *former = graph->mpoGetState(graph->miGetInitialStateId());
        m_state->mvMakeInitialState();
        if (former)
            former->mvRefreshDrawing();
    }
    m_state->mvSetIgnoresPreviousRights(m_ignorePrevious->isChecked());
    // true moves the controls' contents into the state. The permissions page is not asked, as its
    // ticks were written when they were made.
    m_revNumbers->mbUpdateData(true);
    if (m_notifications)
        m_notifications->mbUpdateData(true);
    if (graph)
        graph->mvSetModified(true);
    m_state->mvRefreshDrawing();
    if (m_view) {
        m_view->mvSelectObject(m_state.get());
        m_view->mvInvalidateAll();
    }
    // Comes last because it closes the window, which is then due for deletion.
    QDialog::accept();
}

// Reached by Cancel, Escape and the window's close button alike. The boxes need no undoing, since
// they write to the state in accept alone.
void StatePropDlg::reject()
{
    // Ticks on the permissions page wrote into the state at once.
    if (m_permissions)
        m_permissions->mvRestoreRights();
    // A state that was never named (placed just now) goes again, with an
    // undo step.
    if (m_state->moGetName().trimmed().isEmpty() && m_view && m_state->mpoGetGraph()
        && m_state->mpoGetGraph()->mbIsListed(m_state.get())) {
        // mbIsListed above rules out a state that has left the graph while its window was open;
        // m_state still holds the object in that case. Without a view nothing is removed.
        m_state->mvRemoveViaView(m_view.data(), true, true);
        m_view->mvSelectObject(nullptr);
        m_view->mvInvalidateAll();
    }
    QDialog::reject();
}

// ---------------------------------------------------------------- SelectStatusIconDlg

const std::map<int, std::vector<int>> &SelectStatusIconDlg::goCategories()
{
    // Built on the first call and shared from then on, so the reference stays valid for the rest
    // of the run.
    static const std::map<int, std::vector<int>> categories = buildCategories();
    return categories;
}

// Keeps the pointer, so the string has to outlive the dialog.
SelectStatusIconDlg::SelectStatusIconDlg(QString *iconName, QWidget *parent) : QDialog(parent), m_iconName(iconName)
{
    setObjectName(QStringLiteral("SelectStatusIcon"));
    setWindowTitle(wfed::sectionText(QStringLiteral("SelectStatusIcon"), 0, QStringLiteral("Select Icon")));
    setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(this);
    auto *lists = new QHBoxLayout;
    m_categories = new QListWidget(this);
    setControlId(m_categories, 1143);
    m_categories->setFixedWidth(170);
    QFont font = m_categories->font();
    font.setPointSize(10);
    m_categories->setFont(font);
    // A std::map is walked by rising key, so 758 becomes row 0, the row selected below to match
    // the first filling.
    for (const auto &entry : goCategories()) {
        auto *item = new QListWidgetItem(categoryName(entry.first), m_categories);
        item->setData(Qt::UserRole, entry.first);
    }
    lists->addWidget(m_categories);
    m_icons = new QListWidget(this);
    setControlId(m_icons, 1079);
    m_icons->setViewMode(QListView::IconMode);
    m_icons->setIconSize(QSize(32, 32));
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setSelectionMode(QAbstractItemView::SingleSelection);
    m_icons->setStyleSheet(QStringLiteral("QListWidget { background: rgb(225, 225, 225); }"));
    lists->addWidget(m_icons, 1);
    layout->addLayout(lists, 1);
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(sectionText(1, QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    setControlId(ok, 1);
    QPushButton *cancel = buttons->addButton(sectionText(2, QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    setControlId(cancel, 2);
    connect(buttons, &QDialogButtonBox::accepted, this, &SelectStatusIconDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &SelectStatusIconDlg::reject);
    layout->addWidget(buttons);
    resize(720, 420);
    // Filling and selecting come before the connect. Otherwise opening the chooser would already
    // run the handler, with a store and a second filling.
    mvFillIcons(kAllIcons);
    m_categories->setCurrentRow(0);
    connect(m_categories, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0)
            return;
        // The icon chosen so far is kept before the category changes.
        mvStoreSelection();
        mvFillIcons(m_categories->item(row)->data(Qt::UserRole).toInt());
    });
}

// Selects the caller's icon if this category has it. If not, nothing is selected, and a later
// store leaves the name alone. An unknown category leaves the view empty.
void SelectStatusIconDlg::mvFillIcons(int category)
{
    m_icons->clear();
    const auto it = goCategories().find(category);
    if (it == goCategories().end())
        return;
    QListWidgetItem *current = nullptr;
    for (int number : it->second) {
        const QString name = wfed::statusIconName(number);
        const QIcon icon = wfed::statusIcon(name, 4);
        if (icon.isNull())
            continue; // an icon without a picture is not offered
        auto *item = new QListWidgetItem(icon, QString(), m_icons);
        item->setData(Qt::UserRole, number);
        item->setToolTip(name);
        if (name == *m_iconName)
            current = item;
    }
    if (current) {
        m_icons->setCurrentItem(current);
        m_icons->scrollToItem(current);
    }
}

// Asks for the selection and not for the current item, so that a view without a selection keeps
// the caller's name.
void SelectStatusIconDlg::mvStoreSelection()
{
    const QList<QListWidgetItem *> selected = m_icons->selectedItems();
    if (!selected.isEmpty())
        *m_iconName = wfed::statusIconName(selected.front()->data(Qt::UserRole).toInt());
}

// Only OK stores the icon selected last; Cancel goes straight to QDialog and skips this step.
void SelectStatusIconDlg::accept()
{
    mvStoreSelection();
    QDialog::accept();
}
