/*
 * Runs the modal editor for one column set, from loading the record to storing it again.
 * ghEditColumnImpl builds the dialog, whose constructor loads or creates the record; DoModal then
 * has OnInitDialog create the controls and fill them. Column edits go to m_columns, a working list
 * with m_names kept parallel to it and m_current and m_sortIndex as row numbers into it.
 * mbExchangeOnOk copies that list back into the record and stores it. The flags m_filling and
 * m_rebuilding tell the signal handlers that the code, not the user, is changing a control.
 */
#include "modules/columns/coldlg.h"

#include "modules/columns/colcommon.h"
#include "modules/columns/colsource.h"
#include "modules/columns/columnkinds.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/infra/errcode.h"
#include "shared/ui/waitcursor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace pillaret;
using colrules::Choice;

namespace {

// The English text is converted with fromLatin1, so the literals passed here have to stay within
// Latin-1; UTF-8 text with accents would come out garbled. The same holds for picklore below.
QString formwright(std::uint32_t id, const char *english)
{
    return fileText(QStringLiteral("Formwright"), id, QString::fromLatin1(english));
}

QString picklore(std::uint32_t id, const char *english)
{
    return fileText(QStringLiteral("Picklore"), id, QString::fromLatin1(english));
}

// Takes off at most one bracket at each end, each end by itself: "<Name>" gives "Name", "Size>"
// gives "Size" and "<<a>>" gives "<a>". Built-in variables are shown in brackets, while the header
// proposed for their column is the bare name.
QString stripBrackets(QString text)
{
    if (text.startsWith(QLatin1Char('<')))
        text.remove(0, 1);
    if (text.endsWith(QLatin1Char('>')))
        text.chop(1);
    return text;
}

// The Type box entries: kind, label, image.
struct KindEntry
{
    int kind;
    QString label;
    const char *image;
};

// Kinds 7 and 15 have no case and fall to the default, which answers an empty label and a null
// image. The loops that fill the Type box ask only for kinds listed here, so a kind added to those
// loops needs a case in this switch as well.
KindEntry kindEntry(int kind)
{
    switch (kind) {
    case 0:
        return {0, text(9, QStringLiteral("File List")), "PNG_FILES_AND_FOLDERS"};
    case 1:
        return {1, text(10, QStringLiteral("Search Result")), "PNG_SEARCH"};
    case 2:
        return {2, text(11, QStringLiteral("Bill of Material")), "PNG_BOM"};
    case 3:
        return {3, text(22, QStringLiteral("Weldment Cutlist")), "PNG_WELDMENT_CUT_LIST"};
    case 4:
        return {4, text(23, QStringLiteral("Weldment BOM")), "PNG_BOM"};
    case 5:
        return {5, text(24, QStringLiteral("Item BOM")), "PNG_ITEM_BOM"};
    case 6:
        return {6, text(26, QStringLiteral("Quick Search Result")), "PNG_SEARCH"};
    case 8:
        return {8, fileText(QStringLiteral("Glimpsepane"), 85, QStringLiteral("Contains")), "PNG_CONTAINS"};
    case 9:
        return {9, fileText(QStringLiteral("Glimpsepane"), 86, QStringLiteral("Where Used")), "PNG_WHERE_USED"};
    case 10:
        return {10, fileText(QStringLiteral("Linkwise"), 6, QStringLiteral("Get")), "PNG_GET_VERSION"};
    case 11:
        return {11, menuText(5, QStringLiteral("Check In")), "PNG_CHECK_IN"};
    case 12:
        return {12, menuText(4, QStringLiteral("Check Out")), "PNG_CHECK_OUT"};
    case 13:
        return {13, menuText(18, QStringLiteral("Change State")), "PNG_WORKFLOW"};
    case 14:
        return {14, menuText(6, QStringLiteral("Undo Check out")), "PNG_UNDO"};
    default:
        return {kind, QString(), nullptr};
    }
}

QToolButton *imageButton(int id, const char *image, const char *grey)
{
    auto *b = withId(new QToolButton, id);
    QIcon icon = namedIcon(QString::fromLatin1(image));
    const QIcon disabled = namedIcon(QString::fromLatin1(grey));
    // Each size of the grey picture is entered as the icon's Disabled pixmap, so the button
    // changes its picture by itself when it is disabled. If the grey icon offers no sizes the loop
    // adds nothing, and Qt derives a greyed picture from the normal one.
    for (const QSize &size : disabled.availableSizes())
        icon.addPixmap(disabled.pixmap(size), QIcon::Disabled);
    b->setIcon(icon);
    b->setAutoRaise(true);
    return b;
}

// Check states of the permission cells.
constexpr int kViewColumn = 1;
// Has to stay one above kViewColumn: the header states are indexed with column - kViewColumn,
// which gives 0 for View and 1 for Preferred.
constexpr int kPreferredColumn = 2;
constexpr int kBitRole = Qt::UserRole + 1;
// What this role holds depends on the control. In the check lists and the permission trees it is
// the agent's index in m_users or m_groups; in the bill-of-materials agent list it is the agent's
// database id, with kIsGroupRole beside it to tell users from groups.
constexpr int kIdRole = Qt::UserRole;
constexpr int kIsGroupRole = Qt::UserRole + 2;

} // namespace

// --- construction ------------------------------------------------------------

CColumnsDlg::CColumnsDlg(long id, int givenKind, ColumnSrc *src, QWidget *parent, HRESULT *result, int dialogType)
    : QDialog(parent)
    , m_src(src)
    , m_id(id)
    , m_givenKind(givenKind)
    , m_dialogType(dialogType)
{
    setObjectName(QStringLiteral("CColumnsDlg"));
    // Set at once, so that the caller's result also has a value on the path that creates a new set
    // and reads nothing.
    if (result)
        *result = S_OK;
    // An id of 0 asks for a new set; any other id is loaded through the data source, and the
    // constructor returns before the defaults of new sets are applied.
    if (id != 0) {
        ColumnSet *loaded = nullptr;
        const HRESULT hr = src->mhLoadColumnSet(id, &loaded);
        if (result)
            *result = hr;
        // A success code without a record counts as a failure too. m_set then stays empty, and
        // DoModal answers that with Rejected before it touches a control. The message box gets the
        // caller's window as its parent because this dialog has not been shown yet.
        if (FAILED(hr) || !loaded) {
            // A set deleted or replaced since its node was shown is named as such
            // (the data source answers E_UNEXPECTED when no record comes back).
            const QString cause =
                hr == E_UNEXPECTED ? QStringLiteral("The column set no longer exists.") : ErrCode(hr).moGetText();
            messageBox(formwright(178, "Error reading column data from the database.") + QLatin1Char('\n') + cause,
                       MB_ICONERROR, parent);
            // The record has not been handed to m_set at this point, so it must be deleted here.
            // Deleting a null pointer does nothing, which covers a load that returned no record.
            delete loaded;
            return;
        }
        m_set.reset(loaded);
        // With the applied kind equal to the record's kind, the first mvLoadColumnSet sees no
        // change of kind and reads the columns as stored instead of converting them.
        m_kindApplied = m_set->meKind;
        return;
    }
    m_isNew = true;
    m_set = std::make_unique<ColumnSet>();
    QString name;
    switch (givenKind) {
    case 2:
        name = text(21, QStringLiteral("New Bill of Materials"));
        break;
    case 7:
        name = text(27, QStringLiteral("New Variable List"));
        break;
    case 15:
        name = text(60, QStringLiteral("Visualization Properties List"));
        break;
    default:
        // What the menu calls the object ("New Column Set..."), not the
        // card editor's word for it.
        name = QStringLiteral("New Column Set");
    }
    m_set->moName = name.left(ColumnSet::kMaxName);
    // The record's kind is derived from dialogType, while givenKind chooses the proposed name and
    // decides whether the bill-of-materials defaults are filled in. Both come from the same
    // argument of ghEditColumnImpl.
    m_set->meKind = colrules::kindForDialogType(dialogType);
    m_kindApplied = m_set->meKind;
    if (givenKind == 2) {
        auto addRights = [this](long user) {
            auto *r = new ColumnSetRights;
            r->mlID = std::int32_t(user);
            r->mbIsUser = true;
            // 3072 is 1024 + 2048, the bits of the two rows OnInitDialog puts in the rights list,
            // so the agent starts with both rows checked.
            r->mlRights = 3072;
            m_set->moRights.AddTail(r);
        };
        addRights(2);
        // The current user gets an entry of their own unless they are user 2 already. A second
        // entry for the same id would not be reached by findRights, which stops at the first
        // match.
        if (src->miGetUserID() != 2)
            addRights(src->miGetUserID());
        // The four view values count from 1, and mvFillBomOptions subtracts 1 to get the box
        // entry: mlView 1 selects "Indented", mlTree 1 "Show Tree", mlSelectedFile 2 "Hide
        // Selected" and mlReferenceVersion 1 "As Built". mlInUse stays 0 until mbExchangeOnOk
        // writes the settings.
        BOMViewSettingStruct &b = m_set->moBOMSettings;
        b.mlInUse = 0;
        b.mlWeldment = 0;
        b.mlView = 1;
        b.mlTree = 1;
        b.mlSelectedFile = 2;
        b.mlReferenceVersion = 1;
    }
}

CColumnsDlg::~CColumnsDlg() = default;

int CColumnsDlg::DoModal()
{
    // No record means the constructor failed to load one and has already told the user, so this
    // ends without another message.
    if (!m_set)
        return QDialog::Rejected;
    // Initialisation creates the controls and appends to the variable and agent tables, so DoModal
    // is meant to run once for each dialog object. When it fails, the dialog ends without having
    // been shown.
    if (!OnInitDialog())
        return QDialog::Rejected;
    return alertpane::prompter().runModal(*this);
}

// --- controls ----------------------------------------------------------------

void CColumnsDlg::mvBuildControls()
{
    // Creates the controls of all layouts at once; mvApplyKind later shows the ones the kind uses.
    // Texts and placements that depend on the kind are settled here for good, which works because
    // the Type box offers only kinds of the same family: 2 to 5, the ten plain kinds, or the one
    // variable-list kind. The numbers given to withId are the ones the show and enable calls use
    // later.
    const int kind = m_set->meKind;
    const bool varList = colrules::isVarList(kind);
    auto *top = new QVBoxLayout(this);

    // Name and type.
    auto *head = new QGridLayout;
    m_nameLabel = withId(new QLabel(text(37, QStringLiteral("Name")) + QLatin1Char(':')), 9001);
    m_name = withId(new QLineEdit, 1154);
    head->addWidget(m_nameLabel, 0, 0);
    head->addWidget(m_name, 0, 1);
    auto *typeLabel = withId(new QLabel(QStringLiteral("Type:")), 9002);
    m_type = withId(new QComboBox, 9003);
    head->addWidget(typeLabel, 0, 2);
    head->addWidget(m_type, 0, 3);
    top->addLayout(head);

    m_tabs = withId(new QTabWidget, 9025);
    top->addWidget(m_tabs, 1);
    auto *columnsPage = new QWidget;
    auto *permissionsPage = new QWidget;
    m_tabs->addTab(columnsPage, text(40, QStringLiteral("Columns")));
    m_tabs->addTab(permissionsPage, text(41, QStringLiteral("Permissions")));

    auto *page = new QVBoxLayout(columnsPage);
    // Bill-of-materials options and default settings.
    auto *bomRow = new QHBoxLayout;
    auto *options = withId(new QGroupBox(QStringLiteral("Options")), 9042);
    auto *optionsLayout = new QVBoxLayout(options);
    m_derived = withId(new QCheckBox(QStringLiteral("Include derived part references")), 9039);
    m_cutList = withId(new QCheckBox(QStringLiteral("Include cut list references")), 9022);
    m_cutListOption = withId(new QRadioButton(QStringLiteral("Weldment Cut list")), 9023);
    m_weldmentOption = withId(new QRadioButton(QStringLiteral("Weldment BOM")), 9024);
    optionsLayout->addWidget(m_derived);
    optionsLayout->addWidget(m_cutList);
    optionsLayout->addWidget(m_cutListOption);
    optionsLayout->addWidget(m_weldmentOption);
    auto *defaults = withId(new QGroupBox(QStringLiteral("Default Settings")), 9041);
    auto *defaultsLayout = new QGridLayout(defaults);
    const char *labels[] = {"BOM View:", "Tree View:", "Selected file:", "Reference Version:"};
    const int labelIds[] = {9043, 9044, 9046, 9047};
    for (int i = 0; i < 4; ++i) {
        defaultsLayout->addWidget(withId(new QLabel(QString::fromLatin1(labels[i])), labelIds[i]), i, 0);
        // The boxes get the numbers 9048 to 9051 in the order view, tree, selected file, reference
        // version. mvFillBomOptions and mbExchangeOnOk address them by the same index, so the
        // order has to match in all three places.
        m_bomBoxes[i] = withId(new QComboBox, 9048 + i);
        defaultsLayout->addWidget(m_bomBoxes[i], i, 1);
    }
    bomRow->addWidget(options);
    bomRow->addWidget(defaults);
    page->addLayout(bomRow);

    // Preview.
    page->addWidget(withId(new QLabel(QStringLiteral("Preview:")), 9004));
    m_preview = withId(new QTreeWidget, 9005);
    m_preview->setRootIsDecorated(false);
    m_preview->setMaximumHeight(48);
    m_preview->header()->setStretchLastSection(false);
    m_preview->header()->setSectionsClickable(true);
    page->addWidget(m_preview);

    auto *middle = new QHBoxLayout;
    page->addLayout(middle, 1);
    // The column list with its buttons.
    auto *listBox = withId(
        new QGroupBox(varList && kind == 15 ? text(66, QStringLiteral("Variables")) : QStringLiteral("Columns")), 1182);
    auto *listLayout = new QVBoxLayout(listBox);
    m_list = withId(new QTreeWidget, 1048);
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    listLayout->addWidget(m_list, 1);
    auto *buttons = new QHBoxLayout;
    auto *newColumn =
        withId(new QPushButton(kind == 15 ? text(48, QStringLiteral("Add")) : QStringLiteral("New Column")), 1167);
    auto *deleteColumn = withId(
        new QPushButton(kind == 15 ? text(49, QStringLiteral("Delete")) : QStringLiteral("Delete Column")), 1168);
    buttons->addWidget(newColumn);
    buttons->addWidget(deleteColumn);
    auto *top9028 = imageButton(9028, "PNG_MOVE_BRING_TOP", "PNG_MOVE_BRING_TOP_GRAY");
    auto *up = imageButton(1169, "PNG_MOVE_UP", "PNG_MOVE_UP_GRAY");
    auto *down = imageButton(1170, "PNG_MOVE_DOWN", "PNG_MOVE_DOWN_GRAY");
    auto *bottom = imageButton(9029, "PNG_MOVE_BRING_BOTTOM", "PNG_MOVE_BRING_BOTTOM_GRAY");
    top9028->setToolTip(text(50, QStringLiteral("Move to Top")));
    bottom->setToolTip(text(51, QStringLiteral("Move to Bottom")));
    up->setToolTip(varList ? formwright(169, "Move column leftwards") : text(55, QStringLiteral("Move Up")));
    down->setToolTip(varList ? formwright(170, "Move column rightwards") : text(56, QStringLiteral("Move Down")));
    buttons->addStretch();
    for (QToolButton *b : {top9028, up, down, bottom})
        buttons->addWidget(b);
    listLayout->addLayout(buttons);
    auto *resetRow = new QHBoxLayout;
    auto *reset = withId(new QPushButton(text(57, QStringLiteral("Reset"))), 9027);
    m_localize = withId(new QCheckBox(text(58, QStringLiteral("Localize system variables"))), 9040);
    resetRow->addWidget(reset);
    resetRow->addWidget(m_localize);
    resetRow->addStretch();
    listLayout->addLayout(resetRow);
    middle->addWidget(listBox, 1);

    // The selected column.
    auto *selected = withId(
        new QGroupBox(kind == 15 ? text(67, QStringLiteral("Selected Variable")) : QStringLiteral("Selected Column")),
        1160);
    auto *form = new QGridLayout(selected);
    m_variable = withId(new QComboBox, 1171);
    m_columnName = withId(new QLineEdit, 1161);
    m_alignment = withId(new QComboBox, 1164);
    m_alignment->addItems({formwright(166, "Left"), formwright(167, "Center"), formwright(168, "Right")});
    m_width = withId(new QLineEdit, 1166);
    form->addWidget(withId(new QLabel(QStringLiteral("Variable:")), 1172), 0, 0);
    form->addWidget(m_variable, 0, 1);
    form->addWidget(withId(new QLabel(text(46, QStringLiteral("Column Name:"))), 1162), 1, 0);
    form->addWidget(m_columnName, 1, 1);
    form->addWidget(withId(new QLabel(QStringLiteral("Alignment:")), 1163), 2, 0);
    form->addWidget(m_alignment, 2, 1);
    form->addWidget(withId(new QLabel(text(47, QStringLiteral("Width (pixels):"))), 1165), 3, 0);
    form->addWidget(m_width, 3, 1);
    const char *looks[] = {
        "All configurations",   "Configurations with these names:", "Referenced configuration",
        "Active configuration", "Reference-specific values",        "Referenced configuration, then custom properties"};
    for (int i = 0; i < 6; ++i) {
        // The position in m_look is not the stored lookup mode. Buttons 0, 1, 2, 3 and 5 stand for
        // modes 1, 2, 3, 4 and 5, and button 4 stands for the column kind kReferenceVariable with
        // mode 0. mvSelectColumn and mvStoreLookFor hold the two directions of this mapping and
        // must agree with the order of these texts.
        auto *radio = withId(new QRadioButton(QString::fromLatin1(looks[i])), 9007 + i);
        m_look.append(radio);
        form->addWidget(radio, 4 + i, 0, 1, 2);
    }
    form->addWidget(withId(new QLabel(QStringLiteral("Configuration names:")), 1175), 10, 0, 1, 2);
    m_configName = withId(new QComboBox, 9031);
    m_configName->setEditable(true);
    form->addWidget(m_configName, 11, 0, 1, 2);
    m_configs = withId(new QListWidget, 1176);
    m_configs->setMaximumHeight(80);
    form->addWidget(m_configs, 12, 0, 1, 2);
    auto *configButtons = new QHBoxLayout;
    auto *addConfig = imageButton(1177, "PNG_PLUS", "PNG_PLUS_DISABLED");
    auto *removeConfig = imageButton(1178, "PNG_MINUS", "PNG_MINUS_GRAY");
    auto *configUp = imageButton(1179, "PNG_MOVE_UP", "PNG_MOVE_UP_GRAY");
    auto *configDown = imageButton(1180, "PNG_MOVE_DOWN", "PNG_MOVE_DOWN_GRAY");
    addConfig->setToolTip(formwright(171, "Add configuration"));
    removeConfig->setToolTip(formwright(172, "Remove configuration"));
    configUp->setToolTip(formwright(173, "Move configuration upwards"));
    configDown->setToolTip(formwright(174, "Move configuration downwards"));
    for (QToolButton *b : {addConfig, removeConfig, configUp, configDown})
        configButtons->addWidget(b);
    configButtons->addStretch();
    form->addLayout(configButtons, 13, 0, 1, 2);
    middle->addWidget(selected);

    // Sort column.
    auto *sort = withId(new QGroupBox(QStringLiteral("Sort Column")), 9030);
    auto *sortLayout = new QHBoxLayout(sort);
    m_sortColumn = withId(new QComboBox, 9032);
    m_sortOrderBox = withId(new QComboBox, 9033);
    sortLayout->addWidget(m_sortColumn, 1);
    sortLayout->addWidget(m_sortOrderBox);
    page->addWidget(sort);

    // The quick filters of the user and group lists: on the Permissions page
    // of plain kinds, above the check-list boxes of variable lists.
    const auto makeFilter = [](int id) {
        auto *filter = withId(new QLineEdit, id);
        filter->setClearButtonEnabled(true);
        filter->addAction(namedIcon(QStringLiteral("PNG_FILTER")), QLineEdit::LeadingPosition);
        return filter;
    };
    // Both filters are created before it is known where they go, because a widget can stand in one
    // layout at a time. Variable lists take them just below, and for the other kinds makeRights
    // places them; the two tests of varList keep each filter from being inserted twice.
    m_userFilter = makeFilter(9020);
    m_groupFilter = makeFilter(9021);

    // Users and groups of the variable-list layout.
    auto *agentRow = new QHBoxLayout;
    auto *userColumn = new QVBoxLayout;
    auto *groupColumn = new QVBoxLayout;
    userColumn->addWidget(withId(new QLabel(QStringLiteral("Users:")), 1158));
    m_userChecks = withId(new QListWidget, 1159);
    m_userChecks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (varList)
        userColumn->addWidget(m_userFilter);
    userColumn->addWidget(m_userChecks);
    groupColumn->addWidget(withId(new QLabel(QStringLiteral("Groups:")), 9017));
    m_groupChecks = withId(new QListWidget, 1173);
    m_groupChecks->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (varList)
        groupColumn->addWidget(m_groupFilter);
    groupColumn->addWidget(m_groupChecks);
    agentRow->addLayout(userColumn);
    agentRow->addLayout(groupColumn);
    page->addLayout(agentRow);

    // Users and groups with their bill-of-materials rights.
    auto *bomAgentRow = new QHBoxLayout;
    auto *bomLeft = new QVBoxLayout;
    auto *bomRight = new QVBoxLayout;
    bomLeft->addWidget(withId(new QLabel(QStringLiteral("Users and groups:")), 9013));
    m_bomAgents = withId(new QTreeWidget, 9014);
    m_bomAgents->setRootIsDecorated(false);
    m_bomAgents->setHeaderLabels({formwright(162, "Name")});
    m_bomAgents->setSelectionMode(QAbstractItemView::ExtendedSelection);
    bomLeft->addWidget(m_bomAgents);
    bomRight->addWidget(withId(new QLabel(QStringLiteral("Permissions:")), 9015));
    m_bomRights = withId(new QTreeWidget, 9016);
    m_bomRights->setRootIsDecorated(false);
    m_bomRights->setHeaderHidden(true);
    bomRight->addWidget(m_bomRights);
    bomAgentRow->addLayout(bomLeft);
    bomAgentRow->addLayout(bomRight);
    page->addLayout(bomAgentRow);

    // Permissions page of plain kinds.
    auto *perm = new QVBoxLayout(permissionsPage);
    perm->addWidget(withId(new QLabel(QStringLiteral("Who may use this column set:")), 9034));
    auto *permRow = new QHBoxLayout;
    // The new tree is handed back through a reference to the member pointer, so m_userRights and
    // m_groupRights are unset until the two calls below have run. The connects at the end of this
    // method rely on that order.
    auto makeRights = [&](int boxId, int listId, QLineEdit *filter, const QString &title, QTreeWidget *&list) {
        auto *box = withId(new QGroupBox(title), boxId);
        auto *v = new QVBoxLayout(box);
        list = withId(new QTreeWidget, listId);
        list->setRootIsDecorated(false);
        list->setHeaderLabels({text(37, QStringLiteral("Name")), text(38, QStringLiteral("View")),
                               text(39, QStringLiteral("Preferred"))});
        // The lists never sort; their headers take clicks for the checks.
        // (Turning sorting off also turns header clicks off: it comes first.)
        list->setSortingEnabled(false);
        list->header()->setSectionsClickable(true);
        // The names take the room the two check columns leave.
        list->header()->setStretchLastSection(false);
        list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
        list->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        list->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
        if (!varList)
            v->addWidget(filter);
        v->addWidget(list);
        permRow->addWidget(box);
    };
    makeRights(9035, 9037, m_userFilter, QStringLiteral("Users"), m_userRights);
    makeRights(9036, 9038, m_groupFilter, QStringLiteral("Groups"), m_groupRights);
    perm->addLayout(permRow);

    auto *okRow = new QHBoxLayout;
    okRow->addStretch();
    auto *ok = withId(new QPushButton(QStringLiteral("OK")), 1);
    auto *cancel = withId(new QPushButton(QStringLiteral("Cancel")), 2);
    auto *help = withId(new QPushButton(QStringLiteral("Help")), 9019);
    ok->setDefault(true);
    okRow->addWidget(ok);
    okRow->addWidget(cancel);
    okRow->addWidget(help);
    top->addLayout(okRow);

    connect(ok, &QPushButton::clicked, this, &CColumnsDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CColumnsDlg::reject);
    connect(help, &QPushButton::clicked, this, [this] {
        // The kind is read when the button is clicked, so the topic follows a change in the Type
        // box. Kinds 1 to 5 index the table with k - 1, which makes kind 3 "WeldmentCutlist";
        // kinds 0 and 8 to 14 keep the general topic set in the next line.
        const int k = m_set->meKind;
        QString topic = QStringLiteral("Customizable Columns"), file = QStringLiteral("Formwright");
        static const char *const bomTopics[] = {"SearchResult", "BillOfMaterial", "WeldmentCutlist", "WeldmentBOM",
                                                "ItemBOM"};
        if (k >= 1 && k <= 5) {
            topic = QString::fromLatin1(bomTopics[k - 1]);
            file = QStringLiteral("BOM");
        } else if (k == 6 || k == 7 || k == 15) {
            topic = k == 6 ? QStringLiteral("QuickSearchResults")
                           : (k == 7 ? QStringLiteral("Customizable Variables") : QStringLiteral("AssemblyVis"));
            file = QStringLiteral("Picklore");
        }
        StrWnd::mbShowHelpOrTell(this, topic, file);
    });
    connect(m_name, &QLineEdit::textChanged, this, &CColumnsDlg::mvOnNameEdited);
    // activated is emitted for a choice of the user and not for setCurrentIndex. mvLoadColumnSet
    // and the refused kind change both set the index in code, and with currentIndexChanged they
    // would start another change of kind.
    connect(m_type, &QComboBox::activated, this, &CColumnsDlg::mvOnKindChosen);
    connect(reset, &QPushButton::clicked, this, &CColumnsDlg::mvOnFactoryDefaults);
    // mvApplyKind may itself move to the first page, which brings it in here a second time. The
    // nested call finds page 0 already current and does not switch again, so this ends after one
    // round.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int) { mvApplyKind(); });
    // While the list is being cleared or refilled its rows do not match m_columns, so selection
    // changes are ignored until m_rebuilding is off again.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (m_rebuilding)
            return;
        const QList<QTreeWidgetItem *> sel = m_list->selectedItems();
        mvSelectColumn(sel.isEmpty() ? -1 : m_list->indexOfTopLevelItem(sel.first()));
    });
    connect(newColumn, &QPushButton::clicked, this, &CColumnsDlg::mvNewColumn);
    connect(deleteColumn, &QPushButton::clicked, this, &CColumnsDlg::mvDeleteColumn);
    // The target rows of the four move buttons are passed on unchecked; mvMoveColumn refuses
    // anything outside the list or above the first movable row.
    connect(up, &QToolButton::clicked, this, [this] { mvMoveColumn(m_current - 1); });
    connect(down, &QToolButton::clicked, this, [this] { mvMoveColumn(m_current + 1); });
    connect(top9028, &QToolButton::clicked, this, [this] { mvMoveColumn(miFirstMovableRow()); });
    connect(bottom, &QToolButton::clicked, this, [this] { mvMoveColumn(miColumnCount() - 1); });
    connect(m_variable, &QComboBox::currentIndexChanged, this, [this](int) { mvOnVariableChosen(); });
    connect(m_columnName, &QLineEdit::textChanged, this, [this](const QString &) { mvOnNameTyped(); });
    connect(m_width, &QLineEdit::textChanged, this, [this](const QString &) { mvOnWidthTyped(); });
    connect(m_alignment, &QComboBox::currentIndexChanged, this, [this](int) { mvOnAlignmentChosen(); });
    // clicked reports the user's choice only. mvSelectColumn checks these buttons in code to show
    // a column's mode, and toggled would store that back and mark the set as changed.
    for (QRadioButton *radio : m_look)
        connect(radio, &QRadioButton::clicked, this, [this] { mvStoreLookFor(true); });
    connect(addConfig, &QToolButton::clicked, this, &CColumnsDlg::mvAddConfiguration);
    connect(removeConfig, &QToolButton::clicked, this, &CColumnsDlg::mvRemoveConfiguration);
    connect(configUp, &QToolButton::clicked, this, [this] { mvMoveConfiguration(-1); });
    connect(configDown, &QToolButton::clicked, this, [this] { mvMoveConfiguration(1); });
    connect(m_configs, &QListWidget::currentRowChanged, this, [this](int) { mvUpdateConfigurationButtons(); });
    connect(m_sortColumn, &QComboBox::activated, this, [this](int) { mvOnSortChosen(); });
    connect(m_sortOrderBox, &QComboBox::activated, this, [this](int) { mvOnSortChosen(); });
    connect(m_localize, &QCheckBox::clicked, this, &CColumnsDlg::mvOnLocalize);
    for (QListWidget *checks : {m_userChecks, m_groupChecks}) {
        connect(checks, &QListWidget::itemChanged, this, [this, checks](QListWidgetItem *item) {
            if (m_filling)
                return;
            QList<Agent> &table = checks == m_userChecks ? m_users : m_groups;
            // The item carries its index in the sorted table rather than the agent's id, and the
            // range test keeps an item without a valid index from writing outside the table.
            const int index = item->data(kIdRole).toInt();
            if (index >= 0 && index < table.size())
                table[index].view = item->checkState() == Qt::Checked;
            mvSetModified();
        });
    }
    connect(m_userRights, &QTreeWidget::itemChanged, this, &CColumnsDlg::mvOnAgentChanged);
    connect(m_groupRights, &QTreeWidget::itemChanged, this, &CColumnsDlg::mvOnAgentChanged);
    connect(m_userRights->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { mvOnHeaderToggled(true, column); });
    connect(m_groupRights->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { mvOnHeaderToggled(false, column); });
    connect(m_userFilter, &QLineEdit::textChanged, this, [this](const QString &t) { mvFilterAgents(true, t); });
    connect(m_groupFilter, &QLineEdit::textChanged, this, [this](const QString &t) { mvFilterAgents(false, t); });
    // sectionResized is also emitted for widths set in code. mvUpdateColumnRow raises m_filling
    // around its call so that mvOnPreviewResized can tell the two apart.
    connect(m_preview->header(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { mvOnPreviewResized(column, width); });
    connect(m_preview->header(), &QHeaderView::sectionClicked, this, &CColumnsDlg::mvOnPreviewClicked);
    connect(m_cutList, &QCheckBox::clicked, this, &CColumnsDlg::mvOnCutList);
    for (QAbstractButton *b : std::initializer_list<QAbstractButton *> {m_cutListOption, m_weldmentOption, m_derived})
        connect(b, &QAbstractButton::clicked, this, [this] { mvSetModified(); });
    for (QComboBox *box : m_bomBoxes)
        connect(box, &QComboBox::activated, this, [this](int) { mvSetModified(); });
    connect(m_bomAgents, &QTreeWidget::itemSelectionChanged, this, &CColumnsDlg::mvRefreshBomRights);
    // mvRefreshBomRights sets the check boxes to show the selected agents' rights. Without the
    // test of m_filling, merely selecting an agent would write those states back as new rights.
    connect(m_bomRights, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *, int) {
        if (!m_filling)
            mvApplyBomRights();
    });
    m_userChecks->installEventFilter(this);
    m_groupChecks->installEventFilter(this);
}

bool CColumnsDlg::eventFilter(QObject *watched, QEvent *event)
{
    // Ctrl+A in a check-list box selects every entry.
    if (event->type() == QEvent::KeyPress && (watched == m_userChecks || watched == m_groupChecks)) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->matches(QKeySequence::SelectAll)) {
            static_cast<QListWidget *>(watched)->selectAll();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --- initialisation ----------------------------------------------------------

bool CColumnsDlg::OnInitDialog()
{
    const int kind = m_set->meKind;
    const bool varList = colrules::isVarList(kind);
    // Every way out of this method has to take the default file off again: the failed variable
    // read does it, readFailed does it for users and groups, and the last lines do it on success.
    // A new early return needs the same call.
    gvPushDefaultFile(kind == 7 ? QStringLiteral("Picklore") : QStringLiteral("Formwright"));
    mvBuildControls();
    mbInitStrWnd(this, kind == 7 ? formwright(0, "Customizable Variables") : formwright(0, "Customizable Columns"));
    setWindowIcon(namedIcon(QStringLiteral("PNG_VELMORA"), 4));

    // The column list's columns.
    QStringList headers = {formwright(163, "Variable"),
                           varList ? text(37, QStringLiteral("Name")) : text(53, QStringLiteral("Column Name")),
                           formwright(164, "Width"), formwright(165, "Alignment")};
    if (varList)
        headers = headers.mid(0, 2);
    m_list->setHeaderLabels(headers);
    const bool plain = colrules::isPlainKind(kind);
    // Variable lists keep just the first two headers, and the loop below runs over the headers, so
    // the last two widths are not used for them.
    const QList<int> widths = plain ? QList<int> {180, 283, 100, 100} : QList<int> {100, 100, 80, 80};
    for (int i = 0; i < headers.size(); ++i)
        m_list->setColumnWidth(i, widths[i]);
    if (kind == 15)
        m_nameLabel->setText(text(37, QStringLiteral("Name")));

    // The vault's variables.
    AutoLst<VarDef> vars;
    HRESULT hr = m_src->mhGetVariables(vars);
    if (FAILED(hr)) {
        messageBox(formwright(175, "Error reading variable data from the database.") + QLatin1Char('\n')
                       + ErrCode(hr).moGetText(),
                   MB_ICONERROR, this);
        gvPopDefaultFile();
        return false;
    }
    for (const VarDef *v : vars) {
        // The first definition with a given id wins and later ones with the same id are skipped,
        // so an id leads to one entry of m_variables.
        if (std::none_of(m_variables.cbegin(), m_variables.cend(),
                         [v](const Choice &c) { return c.id == std::int32_t(v->mlID); }))
            m_variables.append({std::int32_t(v->mlID), v->moName.moGetText(), int(v->meType)});
    }
    if (!varList)
        m_builtIns = colrules::builtInChoices(kind, colrules::showImportManagementOption());

    // The Type box.
    if (columnkinds::isBillOfMaterials(kind)) {
        // The kind is stored as the entry's data because it differs from the entry's position:
        // kind 2 stands at index 0 here, and kind 13 at index 0 of the list for the plain kinds.
        // Code that looks for a kind in the box must compare the data.
        for (int k = 2; k <= 5; ++k) {
            const KindEntry e = kindEntry(k);
            m_type->addItem(namedIcon(QString::fromLatin1(e.image)), e.label, k);
        }
        m_nameLabel->setText(text(20, QStringLiteral("Bill of material name:")));
        if (kind == 2)
            mvFillBomOptions();
    } else if (varList) {
        m_type->addItem(QString(), kind);
    } else {
        for (int k : {13, 11, 12, 8, 0, 10, 6, 1, 14, 9}) {
            const KindEntry e = kindEntry(k);
            m_type->addItem(namedIcon(QString::fromLatin1(e.image)), e.label, k);
        }
    }
    m_type->setCurrentIndex(0);

    // Users and groups.
    const auto readFailed = [this](HRESULT failure) {
        // Pops the default file and answers false, so that the callers can return its result
        // directly.
        messageBox(formwright(177, "Error reading user data from the database.") + QLatin1Char('\n')
                       + ErrCode(failure).moGetText(),
                   MB_ICONERROR, this);
        gvPopDefaultFile();
        return false;
    };
    Lst<SpUmUser *> users;
    hr = m_src->mhGetUsers(users);
    // A failed read may already have put users in the list. Each entry is a reference that has to
    // be released, on this path just as after the copying below.
    if (FAILED(hr)) {
        for (SpUmUser *u : users)
            u->Release();
        return readFailed(hr);
    }
    for (SpUmUser *u : users) {
        m_users.append({u->moGetName().moGetText(), u->mlGetID(), false, false});
        // The memberships are kept beside the user table, one entry for each user and group pair.
        // mvRefreshBomRights uses them to show rights that reach a user through a group.
        for (const SpUmUser::MemberOf &m : u->moGetMemberships())
            m_userGroups.insert(u->mlGetID(), m.mlGroupID);
        u->Release();
    }
    Lst<SpUmUserGroup *> groups;
    hr = m_src->mhGetGroups(groups, true);
    if (FAILED(hr)) {
        for (SpUmUserGroup *g : groups)
            g->Release();
        return readFailed(hr);
    }
    for (SpUmUserGroup *g : groups) {
        m_groups.append({g->moGetName().moGetText(), g->mlGetID(), false, false});
        g->Release();
    }
    auto byName = [](const Agent &a, const Agent &b) { return a.name.compare(b.name, Qt::CaseInsensitive) < 0; };
    // Sorting has to be finished before mvFillAgents runs, because the rows it creates remember
    // their agent by index. Reordering the tables afterwards would attach each check box to a
    // different agent.
    std::stable_sort(m_users.begin(), m_users.end(), byName);
    std::stable_sort(m_groups.begin(), m_groups.end(), byName);

    // Set before the columns are loaded, since mvLoadColumnSet reads this box to decide whether
    // headers are replaced by localized names. The handler is connected to clicked, so setting it
    // here does not mark the set as changed.
    m_localize->setChecked(m_set->mbyLocalize != 0);
    mvFillAgents();

    // The rights rows of bills of materials.
    // They are named as the folder permissions of the same bits are; the
    // English names stand when no language file holds them.
    const auto addRightRow = [this](std::uint32_t bit, const QString &english) {
        auto *row = new QTreeWidgetItem(
            m_bomRights, {TSS_internal(bit, QStringLiteral("FolderRightBits"), QStringLiteral("Peoplex"), english)});
        row->setData(0, kBitRole, int(bit));
    };
    // Both rows always exist: applying a kind hides the 1024 row for item
    // bills of materials and shows it again for the others.
    addRightRow(1024, QStringLiteral("Rename and move folders"));
    addRightRow(2048, QStringLiteral("Read file history"));

    if (plain) {
        m_configName->addItem(text(42, QStringLiteral("<Files without configurations>")));
        // Adding the first entry to an empty combo box selects it. The index is taken back so that
        // the field does not start with the text for files without configurations.
        m_configName->setCurrentIndex(-1);
    }
    // The data of these entries is the value kept in m_sortOrder: 0 for ascending, 1 for
    // descending. The tree order, 2, is added and removed by mvFillSortOrders as the sort column
    // changes.
    m_sortOrderBox->addItem(text(43, QStringLiteral("Ascending")), 0);
    m_sortOrderBox->addItem(text(44, QStringLiteral("Descending")), 1);

    // Loading comes before mvApplyKind, which works on the selected column and sets m_kindApplied.
    // The sort boxes are filled last because their entries are made from the loaded columns.
    mvLoadColumnSet(false);
    mvUpdateTitle();
    mvApplyKind();
    if (plain) {
        // Only -1 in both fields means that no sort setting is stored and the default is worked
        // out. Otherwise the stored pair is taken as it is; column 3 with order 1, for example,
        // sorts the fourth column descending.
        if (m_set->mlSortColumn == -1 && m_set->mlSortOrder == -1) {
            mvResetSortColumn();
        } else {
            m_sortIndex = m_set->mlSortColumn;
            m_sortOrder = m_set->mlSortOrder;
            mvFillSortColumns();
        }
    }
    m_tabs->tabBar()->setVisible(plain);
    if (!plain)
        m_tabs->setCurrentIndex(0);
    if (miColumnCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    resize(plain ? QSize(960, 720) : QSize(820, 700));
    // The size grip at the bottom-right, and the size the user gave the
    // dialog last time.
    setSizeGripEnabled(true);
    if (auto *grip = findChild<QSizeGrip *>())
        withId(grip, 32810);
    mvRegPos(moSizeValueName(), false);
    gvPopDefaultFile();
    return true;
}

void CColumnsDlg::mvFillAgents()
{
    // Plain kinds get one row for each agent in the permission trees. The other kinds get a
    // check-list item and a bill-of-materials row instead, and mvApplyKind shows whichever of the
    // two the kind uses.
    const bool plain = colrules::isPlainKind(m_set->meKind);
    // Creating items and setting their check states emits the same change signals as a click. The
    // flag keeps the handlers from marking the set as changed while the lists are filled.
    m_filling = true;
    for (int pass = 0; pass < 2; ++pass) {
        const bool users = pass == 0;
        const QList<Agent> &table = users ? m_users : m_groups;
        for (int i = 0; i < table.size(); ++i) {
            const Agent &a = table[i];
            if (plain) {
                auto *row = new QTreeWidgetItem(users ? m_userRights : m_groupRights, {a.name});
                row->setIcon(0, namedIcon(users ? QStringLiteral("PNG_USER") : QStringLiteral("PNG_GROUPS")));
                row->setData(0, kIdRole, i);
                // Only the View cell gets a check state here, and so a check box. The Preferred
                // cell gets one when View is checked, because preferring a set requires being
                // allowed to see it.
                row->setCheckState(kViewColumn, Qt::Unchecked);
                row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            } else {
                auto *item = new QListWidgetItem(a.name, users ? m_userChecks : m_groupChecks);
                item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
                item->setCheckState(Qt::Unchecked);
                item->setData(kIdRole, i);
                auto *bom = new QTreeWidgetItem(m_bomAgents, {a.name});
                bom->setIcon(0, namedIcon(users ? QStringLiteral("PNG_USER") : QStringLiteral("PNG_USERS")));
                bom->setData(0, kIdRole, qlonglong(a.id));
                bom->setData(0, kIsGroupRole, !users);
            }
        }
    }
    m_filling = false;
}

// --- loading the record --------------------------------------------------------

void CColumnsDlg::mvPlaceRequiredColumns()
{
    // Brings the kind's required columns to the front in their own order and creates those that
    // are absent. Columns are moved as unique_ptr, which changes the holder but not the object's
    // address, so the raw pointers in m_required and m_kindDefaults stay valid.
    const int kind = m_set->meKind;
    Lst<ColumnInfo *> required;
    columnkinds::requiredColumns(kind, required);
    int at = 0;
    for (ColumnInfo *r : required) {
        // Take the column out where it stands and put it back in front.
        auto same = std::find_if(m_columns.begin(), m_columns.end(), [&](const std::unique_ptr<ColumnInfo> &c) {
            // Equal codes are enough when the column has a kind number or the set's kind is above
            // 6. For kinds up to 6, a column whose mlKind is 0 must also have the same variable
            // id.
            return colrules::columnCode(*c, kind) == colrules::columnCode(*r, kind)
                && (c->mlKind != 0 || c->mlVariableID == r->mlVariableID || kind > 6);
        });
        std::unique_ptr<ColumnInfo> column;
        if (same != m_columns.end()) {
            column = std::move(*same);
            m_columns.erase(same);
            // The column already in the list wins: it keeps its width, header and other settings
            // and takes over no more than the right-alignment flag. The required one is then no
            // longer needed and is deleted.
            column->mlFlags |= r->mlFlags & ColumnInfo::kRight;
            delete r;
        } else {
            column.reset(r);
        }
        m_required.append(column.get());
        // at counts the columns already placed, so the first required column lands at row 0, the
        // second at row 1, and the others are pushed down without changing their order.
        m_columns.insert(m_columns.begin() + at++, std::move(column));
    }
    // By now each entry has been deleted or belongs to m_columns, so nothing may use the pointers
    // in this list any more.
    required.RemoveAll();
}

void CColumnsDlg::mvLoadColumnSet(bool factoryReset)
{
    // Rebuilds m_columns and everything shown from it. The kind's own columns come from one of
    // three sources: the edited columns when a plain kind was changed, the record's standard
    // columns, or the factory defaults. The record's other columns follow, then the whole list is
    // put in order and the rows are created.
    m_rebuilding = true;
    m_list->clear();
    const int kind = m_set->meKind;
    const bool plain = colrules::isPlainKind(kind);
    // The change shows as a difference between the record's kind and the one last applied. After a
    // switch from 8 to 0, meKind is 0 while m_kindApplied is still 8, so the edited columns are
    // converted. On the first load both are equal.
    const bool kindChange = plain && kind != m_kindApplied && m_kindApplied >= 0;
    std::vector<std::unique_ptr<ColumnInfo>> kept;
    if (kindChange) {
        const int old = m_kindApplied;
        for (std::unique_ptr<ColumnInfo> &c : m_columns) {
            const QString name = c->mlVariableID > 0 ? c->moHeader.moGetText() : QString();
            // Columns the new kind does not support are left behind in m_columns and destroyed
            // when it is cleared below.
            if (!colrules::gbIsColumnAllowed(*c, kind, true, nullptr, name))
                continue;
            const bool kindColumn = mbIsKindColumn(c.get());
            if (kindColumn || c->mlKind != 0 || c->mlVariableID <= 0 || c->mlVariableID >= 10000) {
                // Convert between the two addressings of built-in columns.
                if (columnkinds::isFileOperation(old) && kind <= 6) {
                    // From a file operation to a kind up to 6 the built-in number moves to mlKind
                    // with its negative in mlVariableID. An mlVariableID of -14 gives m = 14,
                    // which becomes 8, so the column ends with mlKind 8 and mlVariableID -8.
                    // Numbers from 42 upwards become 0.
                    int m = std::abs(c->mlVariableID ? c->mlVariableID : c->mlKind);
                    if (m == 14)
                        m = 8;
                    c->mlKind = m >= 42 ? 0 : m;
                    c->mlVariableID = -c->mlKind;
                    c->mlLookupMode = 1;
                } else {
                    c->mlLookupMode = 0;
                    // File operations address a built-in column by the negative id alone. An
                    // mlKind of 8 with mlVariableID 0 first becomes -8 and then -14, the reverse
                    // of the replacement in the branch above.
                    if (columnkinds::isFileOperation(kind)) {
                        if (c->mlVariableID == 0)
                            c->mlVariableID = -c->mlKind;
                        c->mlKind = 0;
                        if (std::abs(c->mlVariableID) == 8)
                            c->mlVariableID = -14;
                    }
                }
            }
            kept.push_back(std::move(c));
        }
        // The columns worth keeping are in kept now. If the record's lists were left filled, the
        // loop over moColumns further down would add the old columns a second time.
        ColumnSet::mvClearColumns(m_set->moColumns);
        ColumnSet::mvClearColumns(m_set->moStandardColumns);
    }
    // Destroys the columns, so the pointer lists m_required and m_kindDefaults must be emptied
    // along with it. It cannot happen earlier: the conversion above moves columns out of m_columns
    // and asks mbIsKindColumn, which reads m_kindDefaults.
    m_columns.clear();
    m_names.clear();
    m_required.clear();
    m_kindDefaults.clear();
    m_preview->clear();
    m_preview->setColumnCount(0);
    // With the record's standard columns gone, the branch below finds that list empty and takes
    // the factory defaults. Agents are not touched by a reset.
    if (factoryReset) {
        ColumnSet::mvClearColumns(m_set->moColumns);
        ColumnSet::mvClearColumns(m_set->moStandardColumns);
        mvSetModified();
    }
    // Entry 10009 is offered for kind 13 alone. The search for it keeps repeated loads from adding
    // it again, since m_builtIns is filled once and not emptied here.
    if (kind == 13
        && std::none_of(m_builtIns.cbegin(), m_builtIns.cend(), [](const Choice &c) { return c.id == 10009; }))
        m_builtIns.append(
            {10009,
             QLatin1Char('<') + fileText(QStringLiteral("Linkwise"), 3, QStringLiteral("Check out")) + QLatin1Char('>'),
             0});
    if (!kindChange) {
        // The record's standard columns, else the kind's factory defaults.
        if (!m_set->moStandardColumns.IsEmpty()) {
            for (const ColumnInfo *c : m_set->moStandardColumns) {
                auto copy = std::make_unique<ColumnInfo>(*c);
                if (columnkinds::isFileOperation(kind)) {
                    int target = 0;
                    // Stored codes are translated into the ids the dialog works with;
                    // mbExchangeOnOk goes the other way with codeForTarget. A code without a
                    // target leaves the variable id as it was copied.
                    if (columnkinds::targetForCode(c->mlVariableID ? c->mlVariableID : c->mlKind, target))
                        copy->mlVariableID = target;
                    copy->mlKind = 0;
                } else if (copy->mlVariableID == 0) {
                    // The other kinds show a built-in column under its negative number, so mlKind
                    // 3 without a variable id gets the id -3.
                    copy->mlVariableID = -copy->mlKind;
                }
                // The list remembers the object by its address. That survives the sorting below,
                // which moves the owning pointers and not the columns themselves.
                m_kindDefaults.append(copy.get());
                m_columns.push_back(std::move(copy));
            }
        } else {
            Lst<ColumnInfo *> defaults;
            columnkinds::factoryDefaults(kind, defaults);
            for (ColumnInfo *c : defaults) {
                m_kindDefaults.append(c);
                m_columns.emplace_back(c);
            }
            defaults.RemoveAll();
            // Falling back to the defaults counts as a change for an existing set. A new set
            // nobody has edited stays unmodified, so its kind can still be switched without a
            // question and it can be cancelled without one.
            if (!m_columns.empty() && !(m_isNew && !m_set->mlModified))
                mvSetModified();
        }
    } else {
        // These columns are not entered in m_kindDefaults. From here on mbIsKindColumn recognises
        // them by its second test, gbIsStandardColumn, or not at all.
        for (std::unique_ptr<ColumnInfo> &c : kept)
            m_columns.push_back(std::move(c));
    }
    if (colrules::isPlainKind(kind))
        mvPlaceRequiredColumns();

    m_name->setText(m_set->moName.moGetText());
    for (int i = 0; i < m_type->count(); ++i) {
        if (m_type->itemData(i).toInt() == kind)
            m_type->setCurrentIndex(i);
    }
    const bool localize = m_localize->isChecked();
    for (const ColumnInfo *c : m_set->moColumns) {
        auto copy = std::make_unique<ColumnInfo>(*c);
        if (localize && mbIsLocalizableColumn(*copy))
            copy->moHeader = colrules::localizedName(*copy, kind).left(ColumnInfo::kMaxHeader);
        m_columns.push_back(std::move(copy));
    }
    // The sort is stable, so columns that share a position keep the order in which they were
    // gathered: the kind's own columns before the others.
    std::stable_sort(m_columns.begin(), m_columns.end(),
                     [](const std::unique_ptr<ColumnInfo> &a, const std::unique_ptr<ColumnInfo> &b) {
                         return a->mlPosition < b->mlPosition;
                     });
    if (plain) {
        // Required columns stay in front whatever their stored positions.
        std::stable_partition(m_columns.begin(), m_columns.end(),
                              [this](const std::unique_ptr<ColumnInfo> &c) { return m_required.contains(c.get()); });
    }
    // Lists the numbers of the built-in columns present after this load. mvNewColumn uses it to
    // count the columns the user has added, and mvUpdateColumnRow to decide which names are shown
    // grey.
    m_builtInSnapshot.clear();
    for (int row = 0; row < miColumnCount(); ++row) {
        const ColumnInfo &c = *m_columns[std::size_t(row)];
        const QString display = moDisplayText(c);
        // One pair for each row: the variable's text without brackets, and the header.
        // mvOnLocalize puts the second one back when localization is turned off. Inserting,
        // deleting or moving a column has to do the same here, or headers end up on the wrong
        // rows.
        m_names.append({stripBrackets(display), c.moHeader.moGetText()});
        if (!c.mbIsVariableColumn() || c.mlVariableID < 0 || c.mlVariableID >= 10000)
            m_builtInSnapshot.append(c.mlVariableID ? c.mlVariableID : -c.mlKind);
        mvAddColumnRow(row);
    }
    m_rebuilding = false;

    // Users and groups from the record.
    if (!factoryReset)
        mvLoadAgentStates();
    m_current = -1;
    if (miColumnCount() > 0) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
        mvSelectColumn(0);
    } else {
        mvSelectColumn(-1);
    }
    m_name->setEnabled(true);
    findControl(this, 1167)->setEnabled(!(kind == 7 && miColumnCount() >= m_varListLimit));
}

void CColumnsDlg::mvLoadAgentStates()
{
    // Turns the record's id lists into the tables' view and preferred states and shows them. The
    // flag is needed because setting check states would otherwise run the handlers for user
    // clicks.
    m_filling = true;
    const bool plain = colrules::isPlainKind(m_set->meKind);
    for (int pass = 0; pass < 2; ++pass) {
        const bool users = pass == 0;
        QList<Agent> &table = users ? m_users : m_groups;
        const Lst<long> &ids = users ? m_set->moUserIDs : m_set->moGroupIDs;
        const std::map<std::int32_t, bool> &preferred = users ? m_set->moUserPreferred : m_set->moGroupPreferred;
        for (Agent &a : table) {
            a.view = ids.Find(a.id) != nullptr;
            auto p = preferred.find(std::int32_t(a.id));
            // Preferred counts only together with View. An agent marked as preferred in the map
            // but absent from the id list gets neither.
            a.preferred = a.view && p != preferred.end() && p->second;
        }
        if (plain) {
            QTreeWidget *list = users ? m_userRights : m_groupRights;
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                QTreeWidgetItem *row = list->topLevelItem(i);
                const Agent &a = table[row->data(0, kIdRole).toInt()];
                row->setCheckState(kViewColumn, a.view ? Qt::Checked : Qt::Unchecked);
                if (a.view)
                    row->setCheckState(kPreferredColumn, a.preferred ? Qt::Checked : Qt::Unchecked);
                else
                    row->setData(kPreferredColumn, Qt::CheckStateRole, QVariant());
            }
        } else {
            QListWidget *checks = users ? m_userChecks : m_groupChecks;
            for (int i = 0; i < checks->count(); ++i) {
                QListWidgetItem *item = checks->item(i);
                item->setCheckState(table[item->data(kIdRole).toInt()].view ? Qt::Checked : Qt::Unchecked);
            }
        }
    }
    m_filling = false;
}

void CColumnsDlg::mvApplyKind()
{
    const int kind = m_set->meKind;
    // From here on the kind counts as applied, and the next mvLoadColumnSet sees no change. This
    // method therefore has to run after the load that converts the columns, not before it.
    m_kindApplied = kind;
    const bool plain = colrules::isPlainKind(kind);
    const bool varList = colrules::isVarList(kind);
    const bool bom = columnkinds::isBillOfMaterials(kind);
    // For plain kinds this value has no visible effect, because the calls below also require that
    // there is no permissions page. The check lists thus appear for variable lists alone.
    const bool checkLists = !plain ? varList : (kind == 0 || kind == 6 || (kind >= 8 && kind <= 14));
    const bool permissionsPage = plain;
    for (int id : {1158, 1159, 9017, 1173})
        mbShowCtrl(id, checkLists && !permissionsPage);
    if (!permissionsPage) {
        mbShowCtrl(9020, checkLists);
        mbShowCtrl(9021, checkLists);
    }
    // Kinds 1 and 6 and variable lists have no lookup controls at all. The first two radio buttons
    // follow this flag and the other four belong to bills of materials, so kind 2 shows six
    // buttons, kind 8 two and kind 1 none.
    const bool configs = kind != 1 && kind != 6 && !varList;
    for (int id = 1175; id <= 1180; ++id)
        mbShowCtrl(id, configs);
    mbShowCtrl(9007, configs);
    mbShowCtrl(9008, configs);
    // The editable name box is for plain kinds. In bills of materials mvAddConfiguration asks for
    // the name in NewCfgDlg instead.
    mbShowCtrl(9031, configs && plain);
    for (int id : {9009, 9010, 9011, 9012, 9013, 9014, 9015, 9016})
        mbShowCtrl(id, bom);
    for (int id : {9002, 9003, 9004, 9005, 1163, 1164, 1165, 1166})
        mbShowCtrl(id, !varList);
    mbShowCtrl(9030, plain);
    mbShowCtrl(9027, plain);
    mbShowCtrl(9040, plain);
    mvShowBomOptions(kind == 2);
    // A set opened as another bill-of-materials kind gets its view boxes
    // when it becomes a bill of materials.
    if (kind == 2 && m_bomBoxes[0]->count() == 0)
        mvFillBomOptions();
    if (plain) {
        // The permissions page is left before it is disabled, so that kind 1 does not stay on a
        // page it does not offer.
        if (kind == 1 && m_tabs->currentIndex() == 1)
            m_tabs->setCurrentIndex(0);
        m_tabs->setTabEnabled(1, kind != 1);
    } else {
        m_tabs->setTabEnabled(1, false);
    }
    // The rights rows: 1024 is not offered for item bills of materials.
    for (int i = 0; i < m_bomRights->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_bomRights->topLevelItem(i);
        row->setHidden(kind == 5 && row->data(0, kBitRole).toInt() == 1024);
    }
    mvRefreshBomRights();
    mvUpdateLookForControls();
    // The selected column is passed along so that its own action entry stays on offer although it
    // is in use.
    mvFillVariableChoices(true, m_current >= 0 ? m_columns[std::size_t(m_current)].get() : nullptr);
    if (plain) {
        mvRefreshHeaderChecks(true);
        mvRefreshHeaderChecks(false);
    }
}

void CColumnsDlg::mvShowBomOptions(bool show)
{
    for (int id : {9041, 9042, 9043, 9044, 9046, 9047, 9048, 9049, 9050, 9051, 9022, 9023, 9024, 9039})
        mbShowCtrl(id, show);
}

void CColumnsDlg::mvOnKindChosen()
{
    // Three ways lead to the new kind. An untouched new set starts again with that kind's
    // defaults, a plain set has its edited columns converted, and a bill of materials carries its
    // columns over through the record. All three end in a reload and a fresh default sort column.
    const int chosen = m_type->currentData().toInt();
    const int kind = m_set->meKind;
    if (chosen == kind)
        return;
    // The question is asked only when something can be lost: the set exists already, or it is new
    // but edited. Bill-of-materials kinds keep their columns and switch without asking.
    if (colrules::isPlainKind(kind) && (!m_isNew || m_set->mlModified)) {
        const QString question = text(54,
                                      QStringLiteral("Changing to another column set type results in the following:\n"
                                                     "    Unsupported columns are removed.\n"
                                                     "    Required columns are added.\n"
                                                     "    Supported columns are placed below the required columns.\n"
                                                     "    Sort column setting resets to the factory defaults.\n\n"
                                                     "Do you want to continue"));
        if (messageBox(question, MB_YESNO | MB_ICONWARNING, this) != IDYES) {
            // The box already shows the new choice, so after a refusal it is set back to the kind
            // still in force. The record has not been changed yet at this point.
            for (int i = 0; i < m_type->count(); ++i) {
                if (m_type->itemData(i).toInt() == m_kindApplied)
                    m_type->setCurrentIndex(i);
            }
            return;
        }
    }
    const bool fresh = m_isNew && !m_set->mlModified;
    // The record's kind changes while m_kindApplied keeps the old one. For an edited plain set
    // that difference is what makes mvLoadColumnSet convert the columns; the other two paths set
    // both to the same value.
    m_set->meKind = chosen;
    if (fresh) {
        m_kindApplied = chosen;
        // A new set that nothing changed starts afresh with the new kind.
        m_set->mlModified = 0;
    } else if (colrules::isPlainKind(kind)) {
        mvSetModified();
        // The dialog's columns are the ones converted.
        ColumnSet::mvClearColumns(m_set->moColumns);
        ColumnSet::mvClearColumns(m_set->moStandardColumns);
    } else {
        // Between the bill-of-materials kinds the columns stay as edited.
        mvSetModified();
        m_kindApplied = chosen;
        ColumnSet::mvClearColumns(m_set->moColumns);
        ColumnSet::mvClearColumns(m_set->moStandardColumns);
        // The edited columns travel through the record, where the reload picks them up. Writing
        // the row number as position keeps their order through the sort in mvLoadColumnSet.
        // mbIsKindColumn is asked about the dialog's object and not the copy, because it compares
        // addresses.
        for (int row = 0; row < miColumnCount(); ++row) {
            auto *copy = new ColumnInfo(*m_columns[std::size_t(row)]);
            copy->mlPosition = row;
            (mbIsKindColumn(m_columns[std::size_t(row)].get()) ? m_set->moStandardColumns : m_set->moColumns)
                .AddTail(copy);
        }
    }
    // Emptied before the reload because mvUpdateColumnRow rewrites whatever sort entry exists for
    // its row. mvResetSortColumn fills the box again at the end.
    m_sortColumn->clear();
    mvLoadColumnSet(false);
    mvApplyKind();
    mvResetSortColumn();
}

void CColumnsDlg::mvOnFactoryDefaults()
{
    if (messageBox(text(52,
                        QStringLiteral("This will reset the columns to the factory defaults.\nDo you want to "
                                       "continue?")),
                   MB_YESNO | MB_ICONQUESTION, this)
        != IDYES)
        return;
    // Makes sure the load sees no change of kind. With one, it would keep and convert the edited
    // columns instead of taking the defaults.
    m_kindApplied = m_set->meKind;
    mvLoadColumnSet(true);
    mvResetSortColumn();
}

void CColumnsDlg::mvOnNameEdited()
{
    // mvLoadColumnSet writes the record's name into the field while m_rebuilding is set; that is
    // not an edit.
    if (m_rebuilding)
        return;
    QString name = m_name->text();
    if (name.size() > ColumnSet::kMaxName) {
        name.truncate(ColumnSet::kMaxName);
        // Putting the shortened text back would emit textChanged and enter this handler again, so
        // the signal is blocked for the one call.
        const QSignalBlocker block(m_name);
        m_name->setText(name);
    }
    if (name != m_set->moName.moGetText()) {
        m_set->moName = name;
        mvSetModified();
    }
    mvUpdateTitle();
}

void CColumnsDlg::mvUpdateTitle()
{
    const int kind = m_set->meKind;
    QString title;
    if (columnkinds::isBillOfMaterials(kind))
        title = text(11, QStringLiteral("Bill of Material"));
    else if (kind == 7)
        title = text(28, QStringLiteral("Customize Variables"));
    else if (kind == 15)
        title = text(61, QStringLiteral("Customize Assembly Visualization Properties"));
    else
        title = formwright(0, "Customizable Columns");
    setWindowTitle(title + QStringLiteral(" - ") + m_set->moName.moGetText());
}

// --- columns -------------------------------------------------------------------

bool CColumnsDlg::mbIsKindColumn(const ColumnInfo *column) const
{
    // The first test knows columns by address, the second judges by content. A copy of a column
    // can fail the first, so callers have to pass the object that stands in m_columns.
    return column && (m_kindDefaults.contains(column) || colrules::gbIsStandardColumn(*column, m_set->meKind));
}

bool CColumnsDlg::mbIsListedRequired(const ColumnInfo *column) const { return m_required.contains(column); }

bool CColumnsDlg::mbIsLocalizableColumn(const ColumnInfo &column) const
{
    const std::int32_t id = column.mlVariableID;
    auto inChoices = [this](std::int32_t i) {
        return std::any_of(m_builtIns.cbegin(), m_builtIns.cend(), [i](const Choice &c) { return c.id == i; });
    };
    // For these kinds a column qualifies through mlKind 1 to 41 without a positive variable id, or
    // through a negative id found among the built-in choices. The other kinds also accept the ids
    // 10000 to 10014, so 10009 can be localized in kind 13 but not here.
    if (m_set->meKind <= columnkinds::kQuickSearchResult)
        return (id <= 0 && column.mlKind >= 1 && column.mlKind <= 41) || (id < 0 && inChoices(id));
    return (id < 0 && inChoices(id)) || (column.mlKind >= 1 && column.mlKind <= 41) || (id >= 10000 && id <= 10014);
}

bool CColumnsDlg::mbNameEditable(const ColumnInfo *column) const
{
    if (!column)
        return false;
    const int kind = m_set->meKind;
    const bool localize = m_localize->isChecked();
    // A localized header is produced by the program and cannot be typed. Otherwise required and
    // fixed-name columns are closed to editing unless gbCanRenameNameColumn makes an exception; no
    // column at all means not editable.
    if (localize && mbIsLocalizableColumn(*column))
        return false;
    if ((mbIsListedRequired(column) || colrules::gbIsFixedNameColumn(*column, kind))
        && !colrules::gbCanRenameNameColumn(*column, kind, localize))
        return false;
    return true;
}

QString CColumnsDlg::moDisplayText(const ColumnInfo &column) const
{
    // One signed number identifies the column: the variable id for variable columns, the negated
    // mlKind for built-in ones, so mlKind 3 is looked up as -3. mvOnVariableChosen and
    // mvSelectColumn form the number in the same way.
    const std::int32_t id = column.mbIsVariableColumn() ? column.mlVariableID : -column.mlKind;
    for (const Choice &c : m_builtIns) {
        if (c.id == id)
            return c.text;
    }
    // Ids from 1 to 9999 belong to the vault's variables, and one that is no longer defined shows
    // as empty text. Ids from 10000 and those of zero or below get their names from colrules, in
    // brackets.
    if (id > 0 && id < 10000) {
        for (const Choice &c : m_variables) {
            if (c.id == id)
                return c.text;
        }
        return QString();
    }
    if (id >= 10000)
        return QLatin1Char('<') + colrules::targetName(id) + QLatin1Char('>');
    return QLatin1Char('<') + colrules::builtInChoiceName(-id) + QLatin1Char('>');
}

QString CColumnsDlg::moSortEntry(const ColumnInfo &column) const { return moDisplayText(column); }

void CColumnsDlg::mvAddColumnRow(int row)
{
    auto *item = new QTreeWidgetItem;
    m_list->insertTopLevelItem(row, item);
    // The preview needs its columns before mvUpdateColumnRow can write a heading and a width for
    // the row. Rows are added from the top down, so the new row's number is also its place in the
    // preview.
    m_preview->setColumnCount(miColumnCount());
    mvUpdateColumnRow(row);
}

void CColumnsDlg::mvUpdateColumnRow(int row)
{
    // Writes one column to each place that shows it: the list row, the preview heading and the
    // sort box entry. Rows outside the list are ignored, so callers need not check.
    if (row < 0 || row >= miColumnCount())
        return;
    const ColumnInfo &c = *m_columns[std::size_t(row)];
    QTreeWidgetItem *item = m_list->topLevelItem(row);
    if (!item)
        return;
    item->setText(0, moDisplayText(c));
    item->setText(1, c.moHeader.moGetText());
    // A name is grey when the user cannot change it: a built-in column with a fixed name that was
    // there at loading, or any localizable column while localization is on.
    const bool grey = (m_builtInSnapshot.contains(c.mlVariableID ? c.mlVariableID : -c.mlKind)
                       && colrules::gbIsFixedNameColumn(c, m_set->meKind)
                       && !colrules::gbCanRenameNameColumn(c, m_set->meKind, m_localize->isChecked()))
        || (m_localize->isChecked() && mbIsLocalizableColumn(c));
    item->setForeground(1, grey ? QColor(160, 160, 160) : QColor(Qt::black));
    item->setBackground(0, mbIsListedRequired(&c) ? QColor(224, 224, 224) : QColor(Qt::white));
    if (!colrules::isVarList(m_set->meKind)) {
        item->setText(2, QString::number(c.mlWidth));
        item->setText(3,
                      c.mlFlags & ColumnInfo::kRight        ? formwright(168, "Right")
                          : c.mlFlags & ColumnInfo::kCentre ? formwright(167, "Center")
                                                            : formwright(166, "Left"));
    }
    if (QTreeWidgetItem *header = m_preview->headerItem()) {
        header->setText(row, c.moHeader.moGetText());
        header->setTextAlignment(row,
                                 c.mlFlags & ColumnInfo::kRight        ? Qt::AlignRight
                                     : c.mlFlags & ColumnInfo::kCentre ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft);
        // Setting the width is not a drag of the user's.
        const bool filling = m_filling;
        m_filling = true;
        m_preview->setColumnWidth(row, c.mlWidth);
        // The earlier value is put back instead of false, so that a caller that is itself filling
        // controls keeps its protection.
        m_filling = filling;
    }
    // During a load the sort box can still be empty or shorter than the list. Rows without an
    // entry are skipped, and mvFillSortColumns creates them later.
    if (colrules::isPlainKind(m_set->meKind) && row < m_sortColumn->count()) {
        m_sortColumn->setItemText(row, moSortEntry(c));
    }
}

void CColumnsDlg::mvRebuildColumnList()
{
    // Clearing the list changes its selection, and the flag keeps that from reaching
    // mvSelectColumn. The current row is set after the flag is off, so this one change does load
    // the row's settings. m_current must therefore be a valid row or -1 when this is called.
    m_rebuilding = true;
    m_list->clear();
    m_preview->setColumnCount(0);
    for (int row = 0; row < miColumnCount(); ++row)
        mvAddColumnRow(row);
    mvFillSortColumns();
    m_rebuilding = false;
    if (m_current >= 0)
        m_list->setCurrentItem(m_list->topLevelItem(m_current));
}

void CColumnsDlg::mvFillVariableChoices(bool markUsed, const ColumnInfo *current)
{
    const int kind = m_set->meKind;
    QList<Choice> offered = m_builtIns;
    // The built-in choices are sorted by name without regard to case and stand first; the vault's
    // variables follow in the order they were read.
    std::stable_sort(offered.begin(), offered.end(),
                     [](const Choice &a, const Choice &b) { return a.text.compare(b.text, Qt::CaseInsensitive) < 0; });
    offered += m_variables;
    // The chosen entry is remembered by its id because its index can shift when the list is
    // rebuilt. If the id is no longer offered, findData gives -1 and the box shows no choice.
    const QVariant remembered = m_variable->currentData();
    const bool wasFilling = m_filling;
    m_filling = true;
    m_variable->clear();
    for (const Choice &c : offered) {
        if (colrules::isPlainKind(kind) && !colrules::gbIsVariableAllowed(c.id, c.text, kind))
            continue;
        // An action column may occur once in a set. It is offered to the column that already has
        // it; for others it is offered only with markUsed set and while no other column uses it.
        if (colrules::isActionColumn(kind, c.id)) {
            const bool ownColumn = current && current->mlVariableID == c.id;
            const bool usedElsewhere =
                std::any_of(m_columns.cbegin(), m_columns.cend(), [&](const std::unique_ptr<ColumnInfo> &col) {
                    return col.get() != current && col->mlVariableID == c.id;
                });
            if (!ownColumn && (!markUsed || usedElsewhere))
                continue;
        }
        if (!colrules::isOfferedExtra(kind, c.id))
            continue;
        m_variable->addItem(c.text, c.id);
    }
    m_variable->setCurrentIndex(m_variable->findData(remembered));
    m_filling = wasFilling;
}

void CColumnsDlg::mvSelectColumn(int row)
{
    const bool wasFilling = m_filling;
    m_filling = true;
    // A row outside the list counts as no selection and is stored as -1. m_current is set before
    // the helpers below are called, as mvFillConfigurationList and mvUpdateLookForControls read it
    // and not the parameter.
    ColumnInfo *column = row >= 0 && row < miColumnCount() ? m_columns[std::size_t(row)].get() : nullptr;
    m_current = column ? row : -1;
    mvFillVariableChoices(true,
                          column && colrules::isActionColumn(m_set->meKind, column->mlVariableID) ? column : column);
    const int kind = m_set->meKind;
    if (column) {
        m_columnName->setText(column->moHeader.moGetText());
        m_alignment->setCurrentIndex(column->mlFlags & ColumnInfo::kRight        ? 2
                                         : column->mlFlags & ColumnInfo::kCentre ? 1
                                                                                 : 0);
        m_width->setText(QString::number(column->mlWidth));
        const std::int32_t id = column->mbIsVariableColumn() ? column->mlVariableID : -column->mlKind;
        m_variable->setCurrentIndex(m_variable->findData(id));
        for (QRadioButton *r : m_look) {
            // An exclusive group does not let its checked button be unchecked. Switching
            // exclusiveness off for the moment makes it possible to show a column for which no
            // button applies, such as a built-in one with mode 0.
            r->setAutoExclusive(false);
            r->setChecked(false);
            r->setAutoExclusive(true);
        }
        const int mode = column->mlLookupMode;
        // The reference variable is told by the column's kind, so it is tested before the mode,
        // which is 0 for it.
        if (column->mlKind == ColumnInfo::kReferenceVariable)
            m_look[4]->setChecked(true);
        else if (mode == 1)
            m_look[0]->setChecked(true);
        else if (mode == 2)
            m_look[1]->setChecked(true);
        else if (mode == 3)
            m_look[2]->setChecked(true);
        else if (mode == 5)
            m_look[5]->setChecked(true);
        else if (mode == 4)
            m_look[3]->setChecked(true);
    } else {
        m_alignment->setCurrentIndex(-1);
        m_variable->setCurrentIndex(-1);
        m_columnName->clear();
        m_width->clear();
        for (QRadioButton *r : m_look) {
            r->setAutoExclusive(false);
            r->setChecked(false);
            r->setAutoExclusive(true);
        }
    }
    m_columnName->setEnabled(mbNameEditable(column));
    for (int id : {1164, 1166, 9007, 9008, 9009, 9010, 9011, 9012, 9031})
        mbEnableCtrl(id, column != nullptr);
    const bool removable = column && !mbIsListedRequired(column);
    mbEnableCtrl(1171, removable);
    mbEnableCtrl(1168, removable);
    // Required columns always stand in front, in their own order (every
    // load puts them back there), so they do not move and nothing moves
    // above them.
    const bool movable = column && !m_required.contains(column);
    // With five columns of which two are required, row 2 can move down but not up, row 4 up but
    // not down, and rows 0 and 1 not at all.
    mbEnableCtrl(1170, movable && row < miColumnCount() - 1);
    mbEnableCtrl(9029, movable && row < miColumnCount() - 1);
    mbEnableCtrl(1169, movable && row > miFirstMovableRow());
    mbEnableCtrl(9028, movable && row > miFirstMovableRow());
    mbEnableCtrl(1167, !(kind == 7 && miColumnCount() >= m_varListLimit));
    mvFillConfigurationList();
    mvUpdateLookForControls();
    m_filling = wasFilling;
}

void CColumnsDlg::mvNewColumn()
{
    const int kind = m_set->meKind;
    mvFillVariableChoices(true, nullptr);
    // For kinds 8 to 14 the columns whose number is missing from the snapshot taken at loading
    // count as the user's own. The test lets the tenth be added and refuses the eleventh.
    if (kind >= 8 && kind <= 14) {
        int own = 0;
        for (const std::unique_ptr<ColumnInfo> &c : m_columns) {
            if (!m_builtInSnapshot.contains(c->mlVariableID ? c->mlVariableID : -c->mlKind))
                ++own;
        }
        if (own > 9) {
            messageBox(text(59, QStringLiteral("Please add no more than 10 variables ")), MB_OK | MB_ICONWARNING, this);
            return;
        }
    }
    if (m_variable->count() == 0)
        return;
    int entry = 0;
    // Variable lists must not hold a variable twice, so the first one not yet used is taken, and
    // nothing happens when all are used. The other kinds start with the first entry, which the
    // user then changes in the Variable box.
    if (colrules::isVarList(kind)) {
        entry = -1;
        for (int i = 0; i < m_variable->count() && entry < 0; ++i) {
            const std::int32_t id = m_variable->itemData(i).toInt();
            if (std::none_of(m_columns.cbegin(), m_columns.cend(),
                             [id](const std::unique_ptr<ColumnInfo> &c) { return c->mlVariableID == id; }))
                entry = i;
        }
        if (entry < 0)
            return;
    }
    const std::int32_t id = m_variable->itemData(entry).toInt();
    auto column = std::make_unique<ColumnInfo>();
    column->mlPosition = miColumnCount();
    column->mlWidth = 100;
    // A negative entry is a built-in column and is stored by its positive number: -3 becomes
    // mlKind 3 with mlVariableID 0. Any other entry is stored as the variable id.
    if (id < 0) {
        column->mlKind = -id;
        column->mlVariableID = 0;
        column->mlLookupMode = 0;
    } else {
        column->mlVariableID = id;
        column->mlLookupMode =
            (id == 0 || kind == 0 || kind == 1 || kind == 5 || kind == 6 || colrules::isVarList(kind)) ? 1 : 5;
    }
    QString name = stripBrackets(m_variable->itemText(entry));
    colrules::gvMakeSystemVariableLabel(name);
    column->moHeader = name.left(ColumnInfo::kMaxHeader);
    m_columns.push_back(std::move(column));
    // Keeps m_names as long as m_columns; later code indexes both with the same row.
    m_names.append({name, name});
    mvSetModified();
    const int row = miColumnCount() - 1;
    m_rebuilding = true;
    mvAddColumnRow(row);
    // The entry is added at the end of the sort box without refilling it, so the sort column
    // chosen so far keeps its place.
    if (colrules::isPlainKind(kind))
        m_sortColumn->addItem(moSortEntry(*m_columns.back()));
    m_rebuilding = false;
    m_list->setCurrentItem(m_list->topLevelItem(row));
    mvSelectColumn(row);
    m_variable->setFocus();
}

void CColumnsDlg::mvDeleteColumn()
{
    if (m_current < 0)
        return;
    const int row = m_current;
    const ColumnInfo *column = m_columns[std::size_t(row)].get();
    // Has to come before the column is destroyed. An address left in m_kindDefaults could later
    // match a new column and make it pass for one of the kind's own. m_required needs no such step
    // because Delete is disabled for required columns.
    m_kindDefaults.removeAll(column);
    mvSetModified();
    const bool wasSort = row == m_sortIndex;
    m_columns.erase(m_columns.begin() + row);
    m_names.removeAt(row);
    // When the sort column itself goes, the first column with mlKind 1 or variable id -1 takes
    // over, or row 0 if there is none. When an earlier row goes, the index moves along: sort row 4
    // with row 2 deleted becomes 3.
    if (wasSort) {
        m_sortIndex = 0;
        for (int i = 0; i < miColumnCount(); ++i) {
            const ColumnInfo &c = *m_columns[std::size_t(i)];
            if (c.mlKind == 1 || c.mlVariableID == -1) {
                m_sortIndex = i;
                break;
            }
        }
    } else if (m_sortIndex > row) {
        --m_sortIndex;
    }
    // The old row number may lie past the end now, and mvRebuildColumnList would try to select it.
    m_current = -1;
    mvRebuildColumnList();
    mvFillSortOrders();
    if (miColumnCount() > 0) {
        m_list->setCurrentItem(m_list->topLevelItem(0));
        mvSelectColumn(0);
    } else {
        mvSelectColumn(-1);
    }
}

int CColumnsDlg::miFirstMovableRow() const
{
    // Counts the required columns at the front, which is also the lowest row another column may
    // take: 2 with two of them, 0 with none, and the length of the list when all are required.
    int row = 0;
    while (row < miColumnCount() && m_required.contains(m_columns[std::size_t(row)].get()))
        ++row;
    return row;
}

void CColumnsDlg::mvMoveColumn(int to)
{
    const int from = m_current;
    if (from < 0 || to < 0 || to >= miColumnCount() || to == from)
        return;
    if (m_required.contains(m_columns[std::size_t(from)].get()) || to < miFirstMovableRow())
        return;
    // The sort column is remembered by address, since its row can change with the move. The loop
    // after the move looks it up again and corrects m_sortIndex.
    const ColumnInfo *sorted =
        m_sortIndex >= 0 && m_sortIndex < miColumnCount() ? m_columns[std::size_t(m_sortIndex)].get() : nullptr;
    std::unique_ptr<ColumnInfo> moving = std::move(m_columns[std::size_t(from)]);
    m_columns.erase(m_columns.begin() + from);
    // The target counts in the list without the moving column, which makes it the final row in
    // either direction. In A, B, C, D a move from 1 to 3 first leaves A, C, D and then gives A, C,
    // D, B; the move in m_names has the same result.
    m_columns.insert(m_columns.begin() + to, std::move(moving));
    m_names.move(from, to);
    for (int i = 0; i < miColumnCount(); ++i) {
        if (m_columns[std::size_t(i)].get() == sorted)
            m_sortIndex = i;
    }
    mvSetModified();
    m_current = to;
    mvRebuildColumnList();
    mvSelectColumn(to);
    if (to != 0)
        m_list->scrollToItem(m_list->topLevelItem(to));
}

void CColumnsDlg::mvOnVariableChosen()
{
    if (m_filling || m_current < 0)
        return;
    const int kind = m_set->meKind;
    ColumnInfo &c = *m_columns[std::size_t(m_current)];
    if (colrules::isVarList(kind)) {
        // A variable already used by another row is refused, and the box goes back to the column's
        // own variable. The flag stops that correction from entering this handler again.
        const std::int32_t chosen = m_variable->currentData().toInt();
        for (int i = 0; i < miColumnCount(); ++i) {
            if (i != m_current && m_columns[std::size_t(i)]->mlVariableID == chosen) {
                messageBox(picklore(41, "The selected variable already exists.\nPlease select a different variable."),
                           MB_OK | MB_ICONWARNING, this);
                m_filling = true;
                m_variable->setCurrentIndex(m_variable->findData(c.mlVariableID));
                m_filling = false;
                return;
            }
        }
    }
    // An emptied choice clears the variable id and leaves the rest of the column as it is.
    if (m_variable->currentIndex() < 0) {
        if (c.mlVariableID != 0)
            mvSetModified();
        c.mlVariableID = 0;
        return;
    }
    const std::int32_t chosen = m_variable->currentData().toInt();
    const std::int32_t before = c.mbIsVariableColumn() ? c.mlVariableID : -c.mlKind;
    if (chosen != before)
        mvSetModified();
    int type = 0;
    if (chosen < 0 || chosen >= 10000) {
        int code = 0;
        const bool target = columnkinds::isFileOperation(kind) && [&] {
            // Tries the codes 0 to 99 to find out whether the chosen id is a target of a file
            // operation. Such ids, and those from 10000, are kept as variable id; other negative
            // ids turn into a kind number, so -3 becomes mlKind 3 with mlVariableID 0.
            for (int k = 0; k < 100; ++k) {
                int t = 0;
                if (columnkinds::targetForCode(k, t) && t == chosen) {
                    code = k;
                    return true;
                }
            }
            return false;
        }();
        Q_UNUSED(code);
        if (target || chosen >= 10000) {
            c.mlVariableID = chosen;
            c.mlKind = 0;
        } else {
            c.mlVariableID = 0;
            c.mlKind = -chosen;
        }
    } else {
        // The lookup mode is preset only when a built-in column turns into a variable column;
        // going from one variable to another keeps the user's mode. Kinds 0, 1 and 5 start with
        // mode 1, the others with mode 5. Checking the button in code emits no clicked signal, so
        // nothing is stored twice.
        const bool wasBuiltIn = !c.mbIsVariableColumn() || c.mlVariableID < 0;
        c.mlKind = 0;
        c.mlVariableID = chosen;
        if (wasBuiltIn) {
            const bool all = kind == 0 || kind == 1 || kind == 5;
            c.mlLookupMode = all ? 1 : 5;
            m_look[all ? 0 : 5]->setChecked(true);
        }
        for (const Choice &v : m_variables) {
            if (v.id == chosen)
                type = v.type;
        }
    }
    // Built-in columns carry no variable type, so 2, 4, 9 and 11 are given type 2 by number. Types
    // 2 and 3 lead to right alignment below and everything else to left.
    const int number = std::abs(chosen);
    if (chosen < 0 && (number == 2 || number == 4 || number == 9 || number == 11))
        type = 2;
    QString display = m_variable->currentText();
    if (m_localize->isChecked() && mbIsLocalizableColumn(c))
        display = colrules::localizedName(c, kind);
    QString name;
    if (number == 11 && (kind == 8 || kind == 9))
        name = fileText(QStringLiteral("Linkwise"), 146, QStringLiteral("Quantity"));
    else
        name = stripBrackets(display);
    colrules::gvMakeSystemVariableLabel(name);
    c.mlFlags &= ~(ColumnInfo::kRight | ColumnInfo::kCentre);
    if (type == 2 || type == 3)
        c.mlFlags |= ColumnInfo::kRight;
    // The new alignment and name are shown without running their handlers; the column's flags and
    // header are set directly around these lines.
    m_filling = true;
    m_alignment->setCurrentIndex(type == 2 || type == 3 ? 2 : 0);
    m_columnName->setText(name.left(ColumnInfo::kMaxHeader));
    m_filling = false;
    c.moHeader = name.left(ColumnInfo::kMaxHeader);
    m_columnName->setEnabled(mbNameEditable(&c));
    m_names[m_current] = {stripBrackets(display), stripBrackets(display)};
    mvUpdateColumnRow(m_current);
    mvUpdateLookForControls();
    // A column changed to something the kind does not define stops being one of its own, and
    // mbExchangeOnOk then files it with the other columns.
    if (m_kindDefaults.contains(&c) && !colrules::gbIsStandardColumn(c, kind))
        m_kindDefaults.removeAll(&c);
}

void CColumnsDlg::mvOnNameTyped()
{
    if (m_filling || m_current < 0)
        return;
    ColumnInfo &c = *m_columns[std::size_t(m_current)];
    QString name = m_columnName->text();
    if (name.size() > ColumnInfo::kMaxHeader) {
        name.truncate(ColumnInfo::kMaxHeader);
        const QSignalBlocker block(m_columnName);
        m_columnName->setText(name);
    }
    if (name == c.moHeader.moGetText())
        return;
    c.moHeader = name;
    mvSetModified();
    // The second name is what returns when localization is turned off, so text typed while it is
    // on does not replace it.
    if (!m_localize->isChecked())
        m_names[m_current].second = name;
    mvUpdateColumnRow(m_current);
}

void CColumnsDlg::mvOnWidthTyped()
{
    if (m_filling || m_current < 0)
        return;
    ColumnInfo &c = *m_columns[std::size_t(m_current)];
    // toInt answers 0 for empty text or text that is not a number, so an emptied field stands for
    // width 0 until something else is typed.
    c.mlWidth = m_width->text().toInt();
    mvSetModified();
    mvUpdateColumnRow(m_current);
}

void CColumnsDlg::mvOnAlignmentChosen()
{
    if (m_filling || m_current < 0)
        return;
    ColumnInfo &c = *m_columns[std::size_t(m_current)];
    // Left alignment has no flag of its own; it is the absence of the other two. Both are cleared
    // first so that right and centre cannot be set together.
    c.mlFlags &= ~(ColumnInfo::kRight | ColumnInfo::kCentre);
    const int entry = m_alignment->currentIndex();
    if (entry == 1)
        c.mlFlags |= ColumnInfo::kCentre;
    else if (entry == 2)
        c.mlFlags |= ColumnInfo::kRight;
    mvSetModified();
    mvUpdateColumnRow(m_current);
}

void CColumnsDlg::mvUpdateLookForControls()
{
    const int kind = m_set->meKind;
    const ColumnInfo *c = m_current >= 0 ? m_columns[std::size_t(m_current)].get() : nullptr;
    // Where a value is looked up is a question for the user's variable columns alone. Built-in
    // columns and the kind's own columns get all these controls disabled.
    bool apply = c && c->mbIsVariableColumn() && !mbIsKindColumn(c);
    if (apply) {
        for (const Choice &v : m_variables) {
            if (v.id == c->mlVariableID && colrules::gbIsVariableAllowed(-1, v.text, -1)
                && !colrules::gbIsVariableAllowed(-1, QString(), 8))
                apply = false;
        }
        // Variables with these names have no choice of configuration either. The names are
        // compared without regard to case.
        static const char *const system[] = {"_Tarn_Last_Saved_With_", "_Tarn_Detailing_Mode_", "_Tarn_Last_Open_Time_",
                                             "_Tarn_LWR_Mode_"};
        for (const Choice &v : m_variables) {
            if (v.id != c->mlVariableID)
                continue;
            for (const char *s : system) {
                if (v.text.compare(QLatin1String(s), Qt::CaseInsensitive) == 0)
                    apply = false;
            }
        }
    }
    mbEnableCtrl(9007, apply);
    mbEnableCtrl(9011, apply);
    for (int id : {9008, 9009, 9012, 9010})
        mbEnableCtrl(id, apply && kind != 5);
    // Kind 5 offers just the first and the fifth button, so a column that arrives with another
    // mode is switched to the first. mvStoreLookFor calls this method again, but by then the first
    // button is checked and the condition fails. Passing false keeps merely viewing a column from
    // counting as an edit.
    if (kind == 5 && apply && !m_look[0]->isChecked() && !m_look[4]->isChecked()) {
        m_look[0]->setChecked(true);
        mvStoreLookFor(false);
    }
    // Configuration names matter only in mode 2, so the list and its buttons are closed in every
    // other mode.
    const bool names = apply && c->mlLookupMode == 2 && kind != 5;
    mbEnableCtrl(1176, names);
    mbEnableCtrl(1177, names);
    if (colrules::isPlainKind(kind)) {
        mbEnableCtrl(9031, names);
        if (!names)
            m_configName->setCurrentText(QString());
    } else {
        mbEnableCtrl(1175, names);
    }
    if (!names) {
        for (int id : {1178, 1179, 1180})
            mbEnableCtrl(id, false);
    } else {
        mvUpdateConfigurationButtons();
    }
}

void CColumnsDlg::mvStoreLookFor(bool mark)
{
    if (m_current < 0)
        return;
    ColumnInfo &c = *m_columns[std::size_t(m_current)];
    // Reads the buttons back into the column. The reference variable is expressed by mlKind with
    // mode 0, the other choices by kVariable with their mode, and a column that is not a variable
    // column ends with mode 0 whichever button is checked.
    int mode = 0;
    if (m_look[0]->isChecked())
        mode = 1;
    else if (m_look[1]->isChecked())
        mode = 2;
    else if (m_look[2]->isChecked())
        mode = 3;
    else if (m_look[5]->isChecked())
        mode = 5;
    else if (m_look[3]->isChecked())
        mode = 4;
    if (!c.mbIsVariableColumn()) {
        mode = 0;
    } else if (m_look[4]->isChecked()) {
        c.mlKind = ColumnInfo::kReferenceVariable;
        mode = 0;
    } else {
        c.mlKind = ColumnInfo::kVariable;
    }
    c.mlLookupMode = mode;
    if (mark)
        mvSetModified();
    mvFillConfigurationList();
    mvUpdateLookForControls();
}

void CColumnsDlg::mvFillConfigurationList()
{
    // Without mode 2 the list stays empty, but the names remain in the column and show again when
    // the mode is chosen again.
    m_configs->clear();
    if (m_current < 0)
        return;
    const ColumnInfo &c = *m_columns[std::size_t(m_current)];
    if (c.mlLookupMode != 2)
        return;
    for (const SpStr &name : c.moConfigurations) {
        const QString t = name.moGetText();
        auto *item =
            new QListWidgetItem(t.isEmpty() ? formwright(183, "<Files without configurations>") : t, m_configs);
        // The empty name is displayed as a placeholder text. The mark lets mvRemoveConfiguration
        // find the entry again without comparing that text, which depends on the language.
        item->setData(Qt::UserRole, t.isEmpty() ? 1 : 0);
    }
}

void CColumnsDlg::mvUpdateConfigurationButtons()
{
    const int row = m_configs->currentRow();
    // currentRow is -1 without a selection, which disables all three buttons. With three names and
    // row 0 selected, Remove and Down are available and Up is not.
    mbEnableCtrl(1178, row >= 0);
    mbEnableCtrl(1179, row > 0);
    mbEnableCtrl(1180, row >= 0 && row < m_configs->count() - 1);
}

void CColumnsDlg::mvAddConfiguration()
{
    if (m_current < 0)
        return;
    ColumnInfo &c = *m_columns[std::size_t(m_current)];
    QString name;
    if (m_configName->isVisible() || colrules::isPlainKind(m_set->meKind)) {
        name = m_configName->currentText().trimmed();
        if (name.isEmpty()) {
            messageBox(text(184, QStringLiteral("Please enter a configuration name.")), MB_OK, this);
            return;
        }
        // The entry for files without configurations is stored as an empty name, and
        // mvFillConfigurationList translates it back for display.
        if (name == text(42, QStringLiteral("<Files without configurations>")))
            name.clear();
    } else {
        // Without the name box the name is asked in a small dialog.
        NewCfgDlg ask(&c, this);
        if (alertpane::prompter().runModal(ask) != QDialog::Accepted)
            return;
        name = ask.moGetName();
    }
    // The comparison ignores case and includes the empty name, so files without configurations can
    // be listed once only, like any other entry.
    for (const SpStr &have : c.moConfigurations) {
        if (have.moGetText().compare(name, Qt::CaseInsensitive) == 0) {
            messageBox(text(182, QStringLiteral("The specified configuration is already read by column '%s'."))
                           .replace(QLatin1String("%s"), c.moHeader.moGetText()),
                       MB_OK, this);
            return;
        }
    }
    m_configName->setCurrentText(QString());
    c.moConfigurations.AddTail(SpStr(name.left(ColumnInfo::kMaxConfiguration)));
    mvFillConfigurationList();
    m_configs->setCurrentRow(m_configs->count() - 1);
    mvUpdateConfigurationButtons();
    mvSetModified();
}

void CColumnsDlg::mvRemoveConfiguration()
{
    if (m_current < 0 || m_configs->currentRow() < 0)
        return;
    ColumnInfo &c = *m_columns[std::size_t(m_current)];
    QListWidgetItem *item = m_configs->currentItem();
    const QString name = item->data(Qt::UserRole).toInt() == 1 ? QString() : item->text();
    for (LstPos p = c.moConfigurations.GetHeadPosition(); p;) {
        // GetNext moves p on to the next element, so the position of the current one is saved
        // first for RemoveAt. The loop ends after one removal, because mvAddConfiguration does not
        // let a name in twice.
        const LstPos at = p;
        if (c.moConfigurations.GetNext(p).moGetText() == name) {
            c.moConfigurations.RemoveAt(at);
            break;
        }
    }
    mvFillConfigurationList();
    mvSetModified();
    // Refilling the list leaves no row selected, so there is nothing to remove until the user
    // selects again.
    mbEnableCtrl(1178, false);
}

void CColumnsDlg::mvMoveConfiguration(int step)
{
    if (m_current < 0)
        return;
    ColumnInfo &c = *m_columns[std::size_t(m_current)];
    const int row = m_configs->currentRow();
    const int to = row + step;
    if (row < 0 || to < 0 || to >= int(c.moConfigurations.GetCount()))
        return;
    // The swap is done in a plain copy, and the column's list is then rebuilt from it in the new
    // order. Step -1 on row 0 or step 1 on the last row has already returned above.
    QList<SpStr> names;
    for (const SpStr &s : c.moConfigurations)
        names.append(s);
    names.swapItemsAt(row, to);
    c.moConfigurations.RemoveAll();
    for (const SpStr &s : names)
        c.moConfigurations.AddTail(s);
    mvFillConfigurationList();
    m_configs->setCurrentRow(to);
    mvUpdateConfigurationButtons();
    mvSetModified();
}

void CColumnsDlg::mvFillSortColumns()
{
    if (!colrules::isPlainKind(m_set->meKind))
        return;
    m_sortColumn->clear();
    // Entries stand in the order of the rows, so the index in the box is the row number.
    // mvOnSortChosen and the stored sort column depend on that.
    for (const std::unique_ptr<ColumnInfo> &c : m_columns)
        m_sortColumn->addItem(moSortEntry(*c));
    m_sortColumn->setCurrentIndex(m_sortIndex < miColumnCount() ? m_sortIndex : -1);
    mvFillSortOrders();
}

void CColumnsDlg::mvFillSortOrders()
{
    const int kind = m_set->meKind;
    const ColumnInfo *sorted =
        m_sortIndex >= 0 && m_sortIndex < miColumnCount() ? m_columns[std::size_t(m_sortIndex)].get() : nullptr;
    // Sorting by tree structure is offered for kinds 8 to 14 and only while the sort column has
    // mlKind 1 or variable id -1. The entry comes and goes with the sort column, so every change
    // of m_sortIndex has to be followed by this method.
    const bool tree = kind >= 8 && kind <= 14 && sorted && (sorted->mlKind == 1 || sorted->mlVariableID == -1);
    if (tree && m_sortOrderBox->count() < 3)
        m_sortOrderBox->addItem(text(45, QStringLiteral("Tree Structure")), 2);
    if (!tree && m_sortOrderBox->count() > 2) {
        m_sortOrderBox->removeItem(2);
        // An order that is no longer offered falls back to ascending, so that the stored value
        // matches an entry of the box.
        if (m_sortOrder == 2)
            m_sortOrder = 0;
    }
    m_sortOrderBox->setCurrentIndex(m_sortOrderBox->findData(m_sortOrder));
}

void CColumnsDlg::mvResetSortColumn()
{
    if (!colrules::isPlainKind(m_set->meKind) || (m_columns.empty() && m_sortOrderBox->count() == 0))
        return;
    const int kind = m_set->meKind;
    if (m_sortOrderBox->count() > 2)
        m_sortOrderBox->removeItem(2);
    // The default sort column is the first with mlKind 1 or variable id -1, else row 0. The order
    // is tree structure for kinds 8 to 14 and ascending otherwise. mvFillSortColumns brings the
    // boxes in line through mvFillSortOrders, which also adds the tree entry taken out above.
    m_sortIndex = 0;
    for (int i = 0; i < miColumnCount(); ++i) {
        const ColumnInfo &c = *m_columns[std::size_t(i)];
        if (c.mlKind == 1 || c.mlVariableID == -1) {
            m_sortIndex = i;
            break;
        }
    }
    m_sortOrder = kind >= 8 && kind <= 14 ? 2 : 0;
    mvFillSortColumns();
}

void CColumnsDlg::mvOnSortChosen()
{
    // Both boxes are read whichever one was used. Moving from the tree-sorted column to another
    // one therefore turns order 2 into 0 in the call below.
    m_sortIndex = m_sortColumn->currentIndex();
    m_sortOrder = m_sortOrderBox->currentData().toInt();
    mvFillSortOrders();
    mvSetModified();
}

void CColumnsDlg::mvOnLocalize()
{
    m_set->mbyLocalize = m_localize->isChecked() ? 1 : 0;
    mvSetModified();
    const bool on = m_localize->isChecked();
    for (int row = 0; row < miColumnCount(); ++row) {
        ColumnInfo &c = *m_columns[std::size_t(row)];
        if (!mbIsLocalizableColumn(c))
            continue;
        // Turning localization on replaces the header; turning it off brings back the name kept in
        // m_names for the same row. Columns that cannot be localized keep their header both ways.
        const QString name = on ? colrules::localizedName(c, m_set->meKind) : m_names[row].second;
        c.moHeader = name.left(ColumnInfo::kMaxHeader);
        mvUpdateColumnRow(row);
    }
    if (m_current >= 0) {
        // The field shows a header that has already been set. Without the flag mvOnNameTyped would
        // take the text for typing and, with localization off, write it into m_names.
        m_filling = true;
        m_columnName->setText(m_columns[std::size_t(m_current)]->moHeader.moGetText());
        m_filling = false;
        m_columnName->setEnabled(mbNameEditable(m_columns[std::size_t(m_current)].get()));
    }
}

// --- permissions -------------------------------------------------------------

void CColumnsDlg::mvOnAgentChanged(QTreeWidgetItem *item, int column)
{
    if (m_filling)
        return;
    const bool users = item->treeWidget() == m_userRights;
    QList<Agent> &table = users ? m_users : m_groups;
    Agent &a = table[item->data(0, kIdRole).toInt()];
    // The cells changed below belong to the same tree and emit itemChanged again; the flag ends
    // that second call at once.
    m_filling = true;
    if (column == kViewColumn) {
        a.view = item->checkState(kViewColumn) == Qt::Checked;
        if (!a.view) {
            // Taking View away also forgets Preferred, so checking View again later starts with
            // Preferred unchecked.
            a.preferred = false;
            item->setData(kPreferredColumn, Qt::CheckStateRole, QVariant());
        } else {
            item->setCheckState(kPreferredColumn, a.preferred ? Qt::Checked : Qt::Unchecked);
        }
    } else if (column == kPreferredColumn) {
        a.preferred = a.view && item->checkState(kPreferredColumn) == Qt::Checked;
    }
    m_filling = false;
    mvSetModified();
    mvRefreshHeaderChecks(users);
}

void CColumnsDlg::mvOnHeaderToggled(bool users, int column)
{
    if (column != kViewColumn && column != kPreferredColumn)
        return;
    QTreeWidget *list = users ? m_userRights : m_groupRights;
    QList<Agent> &table = users ? m_users : m_groups;
    // A header showing "not available" does nothing; a checked one clears,
    // any other checks; every shown row that can take the state gets it.
    const HeaderCheck check = meHeaderCheck(users, column);
    if (check == hcNotAvailable)
        return;
    const bool state = check != hcChecked;
    m_filling = true;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = list->topLevelItem(i);
        // Rows hidden by the filter are skipped: with three of ten users shown, one click on the
        // header changes those three.
        if (row->isHidden())
            continue;
        Agent &a = table[row->data(0, kIdRole).toInt()];
        if (column == kViewColumn) {
            a.view = state;
            row->setCheckState(kViewColumn, state ? Qt::Checked : Qt::Unchecked);
            if (!state) {
                a.preferred = false;
                row->setData(kPreferredColumn, Qt::CheckStateRole, QVariant());
            } else {
                row->setCheckState(kPreferredColumn, a.preferred ? Qt::Checked : Qt::Unchecked);
            }
        } else if (a.view) {
            a.preferred = state;
            row->setCheckState(kPreferredColumn, state ? Qt::Checked : Qt::Unchecked);
        }
    }
    m_filling = false;
    mvSetModified();
    mvRefreshHeaderChecks(users);
}

QString CColumnsDlg::moSizeValueName() const
{
    // The three layouts differ in size: each keeps its own.
    if (columnkinds::isBillOfMaterials(m_set->meKind))
        return QStringLiteral("WindowBom");
    return colrules::isVarList(m_set->meKind) ? QStringLiteral("WindowVarList") : QStringLiteral("Window");
}

CColumnsDlg::HeaderCheck CColumnsDlg::meHeaderCheck(bool users, int column) const
{
    // The guard also protects the array: the name column would give the index -1 below.
    if (column != kViewColumn && column != kPreferredColumn)
        return hcNotAvailable;
    return m_headerChecks[users ? 0 : 1][column - kViewColumn];
}

void CColumnsDlg::mvRefreshHeaderChecks(bool users)
{
    QTreeWidget *list = users ? m_userRights : m_groupRights;
    const QList<Agent> &table = users ? m_users : m_groups;
    int shown = 0, viewing = 0, preferring = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list->topLevelItem(i);
        if (row->isHidden())
            continue;
        const Agent &a = table[row->data(0, kIdRole).toInt()];
        ++shown;
        if (a.view) {
            ++viewing;
            if (a.preferred)
                ++preferring;
        }
    }
    // View is checked when every shown row has it, and Preferred is measured against the rows with
    // View. With five rows shown, three viewing and all three preferring, View is unchecked and
    // Preferred checked. Without a row to judge by, the header is not available.
    const HeaderCheck view = shown == 0 ? hcNotAvailable : (viewing == shown ? hcChecked : hcUnchecked);
    const HeaderCheck preferred = viewing == 0 ? hcNotAvailable : (preferring == viewing ? hcChecked : hcUnchecked);
    HeaderCheck *checks = m_headerChecks[users ? 0 : 1];
    checks[0] = view;
    checks[1] = preferred;
    QTreeWidgetItem *header = list->headerItem();
    for (int column : {kViewColumn, kPreferredColumn}) {
        const HeaderCheck check = checks[column - kViewColumn];
        const char *image = check == hcChecked ? "PNG_CHECK"
            : check == hcUnchecked             ? "PNG_CHECK_NO"
                                               : "PNG_CHECK_DISABLED_NO";
        header->setIcon(column, namedIcon(QString::fromLatin1(image)));
    }
}

void CColumnsDlg::mvFilterAgents(bool users, const QString &filter)
{
    // Both sides are compared in upper case, and an empty filter matches every name, which shows
    // all rows again. Hiding changes no rights, and mbExchangeOnOk reads hidden rows as well.
    const QString wanted = filter.toUpper();
    if (!colrules::isPlainKind(m_set->meKind)) {
        QListWidget *checks = users ? m_userChecks : m_groupChecks;
        for (int i = 0; i < checks->count(); ++i)
            checks->item(i)->setHidden(!checks->item(i)->text().toUpper().contains(wanted));
        return;
    }
    QTreeWidget *list = users ? m_userRights : m_groupRights;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setHidden(!list->topLevelItem(i)->text(0).toUpper().contains(wanted));
    // The header states describe the shown rows, so they have to be worked out again after each
    // change of the filter.
    mvRefreshHeaderChecks(users);
}

void CColumnsDlg::mvOnPreviewResized(int column, int width)
{
    if (m_filling || m_rebuilding || column < 0 || column >= miColumnCount())
        return;
    ColumnInfo &c = *m_columns[std::size_t(column)];
    // An unchanged width returns early, so that it does not mark the set as changed.
    if (c.mlWidth == width)
        return;
    c.mlWidth = width;
    mvSetModified();
    mvUpdateColumnRow(column);
    if (column == m_current) {
        m_filling = true;
        m_width->setText(QString::number(width));
        m_filling = false;
    }
}

void CColumnsDlg::mvOnPreviewClicked(int column)
{
    if (column >= 0 && column < miColumnCount())
        m_list->setCurrentItem(m_list->topLevelItem(column));
}

// --- bills of materials --------------------------------------------------------

void CColumnsDlg::mvFillBomOptions()
{
    struct Entry
    {
        const char *group;
        std::uint32_t id;
        const char *english;
        const char *image;
    };
    const QList<Entry> boxes[4] = {
        {{"TS", 103, "Indented", "PNG_BOM_INDENTED"},
         {"TS", 95, "Parts Only", "PNG_BOM_PARTS_ONLY"},
         {"TS", 94, "Top Level Only", "PNG_BOM_TOP_LEVEL"},
         {"TS", 248, "Flattened", "PNG_BOM_FLATTENED"}},
        {{"TS", 88, "Show Tree", "PNG_SHOW_TREE"}, {"TS", 152, "Hide Tree", "PNG_DISPLAY"}},
        {{"Partslate", 224, "Show Selected", "PNG_EMPTY"}, {"Partslate", 306, "Hide Selected", "PNG_EMPTY"}},
        {{"Partslate", 249, "As Built", "PNG_REF_AS_BUILT"}, {"Partslate", 307, "Latest", "PNG_REF_LATEST"}},
    };
    const BOMViewSettingStruct &b = m_set->moBOMSettings;
    // The values stand in the order of the boxes and count from 1. A stored view of 4 selects
    // index 3, "Flattened"; 0 or a number past the last entry selects the first. New entries
    // belong at the end of a box, since inserting one would change the meaning of stored numbers.
    const std::int32_t values[4] = {b.mlView, b.mlTree, b.mlSelectedFile, b.mlReferenceVersion};
    for (int i = 0; i < 4; ++i) {
        m_bomBoxes[i]->clear();
        for (const Entry &e : boxes[i]) {
            const QString label = TSS_internal(e.id, QString::fromLatin1(e.group), QStringLiteral("Glimpsepane"),
                                               QString::fromLatin1(e.english));
            m_bomBoxes[i]->addItem(namedIcon(QString::fromLatin1(e.image)), label);
        }
        const int entry = values[i] - 1;
        m_bomBoxes[i]->setCurrentIndex(entry >= 0 && entry < m_bomBoxes[i]->count() ? entry : 0);
    }
    // mlWeldment covers three controls: 0 leaves the check box off, 1 means the cut list and 2 the
    // weldment bill of materials. The two radio buttons are enabled only while the check box is
    // on.
    m_cutList->setChecked(b.mlWeldment != 0);
    m_derived->setChecked(b.mbyDerivedReferences != 0);
    m_cutListOption->setEnabled(m_cutList->isChecked());
    m_weldmentOption->setEnabled(m_cutList->isChecked());
    m_cutListOption->setChecked(b.mlWeldment == 1);
    m_weldmentOption->setChecked(b.mlWeldment == 2);
}

void CColumnsDlg::mvOnCutList()
{
    const bool on = m_cutList->isChecked();
    m_cutListOption->setEnabled(on);
    m_weldmentOption->setEnabled(on);
    if (on && m_set->meKind == 2) {
        // Checking the box again returns to the choice in the record when that was 2 and otherwise
        // proposes the cut list, so one of the two is selected.
        if (m_set->moBOMSettings.mlWeldment == 2)
            m_weldmentOption->setChecked(true);
        else
            m_cutListOption->setChecked(true);
    } else if (!on) {
        // With exclusiveness on, the checked radio button could not be cleared; it is switched off
        // while both are unchecked.
        m_cutListOption->setAutoExclusive(false);
        m_weldmentOption->setAutoExclusive(false);
        m_cutListOption->setChecked(false);
        m_weldmentOption->setChecked(false);
        m_cutListOption->setAutoExclusive(true);
        m_weldmentOption->setAutoExclusive(true);
    }
    mvSetModified();
}

namespace {

// A user and a group may have the same id, so the id alone does not identify an entry. Null means
// the agent has no entry yet, which mvRefreshBomRights reads as no rights and mvApplyBomRights
// answers by creating one.
ColumnSetRights *findRights(ColumnSet &set, long id, bool user)
{
    for (ColumnSetRights *r : set.moRights) {
        if (r->mlID == id && r->mbIsUser == user)
            return r;
    }
    return nullptr;
}

} // namespace

void CColumnsDlg::mvRefreshBomRights()
{
    if (!m_bomRights || !columnkinds::isBillOfMaterials(m_set->meKind))
        return;
    const QList<QTreeWidgetItem *> selected = m_bomAgents->selectedItems();
    m_bomRights->setEnabled(!selected.isEmpty());
    // Sums up the selected agents in three masks: bits at least one of them has, bits all of them
    // have, and bits users receive from groups outside the selection. The rows are then shown as
    // checked, partly checked or unchecked accordingly.
    std::int32_t anyBits = 0, allBits = 0, inherited = 0;
    bool first = true;
    QList<long> groups, selectedGroups;
    for (QTreeWidgetItem *row : selected) {
        const long id = row->data(0, kIdRole).toLongLong();
        const bool user = !row->data(0, kIsGroupRole).toBool();
        const ColumnSetRights *r = findRights(*m_set, id, user);
        const std::int32_t bits = r ? r->mlRights : 0;
        anyBits |= bits;
        // The first agent sets the mask and the others narrow it. Rights of 3072 and 1024 together
        // give 1024 for all and 3072 for any, so the 1024 row is checked and the 2048 row partly
        // checked. An agent without an entry counts as 0 and empties the mask.
        allBits = first ? bits : (allBits & bits);
        first = false;
        if (user)
            groups += m_userGroups.values(id);
        else
            selectedGroups.append(id);
    }
    // Rights held through a group show as partly checked, not checked, because the user's own
    // entry does not contain them.
    for (long g : groups) {
        if (const ColumnSetRights *r = findRights(*m_set, g, false)) {
            anyBits |= r->mlRights;
            if (!selectedGroups.contains(g))
                inherited |= r->mlRights;
        }
    }
    m_filling = true;
    for (int i = 0; i < m_bomRights->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_bomRights->topLevelItem(i);
        const std::int32_t bit = row->data(0, kBitRole).toInt();
        Qt::CheckState state = (allBits & bit) && !selected.isEmpty() ? Qt::Checked
            : (anyBits & bit)                                         ? Qt::PartiallyChecked
                                                                      : Qt::Unchecked;
        if (state == Qt::Unchecked && (inherited & bit))
            state = Qt::PartiallyChecked;
        row->setCheckState(0, state);
    }
    m_filling = false;
}

void CColumnsDlg::mvApplyBomRights()
{
    const QList<QTreeWidgetItem *> selected = m_bomAgents->selectedItems();
    if (selected.isEmpty())
        return;
    // defined collects the bits this change decides and set the ones it turns on. With several
    // agents selected a partly checked row is left out of defined, so each agent keeps their own
    // value for it; with one agent it counts as decided and off.
    std::int32_t defined = 0, set = 0;
    for (int i = 0; i < m_bomRights->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = m_bomRights->topLevelItem(i);
        // For kind 5 the 1024 row is hidden. Skipping it keeps that bit out of defined, so an
        // agent who has it does not lose it unseen.
        if (row->isHidden())
            continue;
        const std::int32_t bit = row->data(0, kBitRole).toInt();
        const Qt::CheckState state = row->checkState(0);
        if (state != Qt::PartiallyChecked || selected.size() == 1)
            defined |= bit;
        if (state == Qt::Checked)
            set |= bit;
    }
    for (QTreeWidgetItem *row : selected) {
        const long id = row->data(0, kIdRole).toLongLong();
        const bool user = !row->data(0, kIsGroupRole).toBool();
        ColumnSetRights *r = findRights(*m_set, id, user);
        // An agent without an entry gets one now, and the record's list takes it over. The name is
        // copied from the row along with the id.
        if (!r) {
            r = new ColumnSetRights;
            r->mlID = std::int32_t(id);
            r->mbIsUser = user;
            r->moName = row->text(0);
            m_set->moRights.AddTail(r);
        }
        // Undecided bits survive from the old value. With 1024 checked and 2048 partly checked, an
        // agent who had 2048 ends with 3072 and one who had nothing ends with 1024.
        r->mlRights = set | (r->mlRights & ~defined);
    }
    mvSetModified();
}

// --- OK and Cancel -----------------------------------------------------------

bool CColumnsDlg::mbExchangeOnOk()
{
    // Carries the dialog's state into the record and stores it. False means the user has to
    // correct something or the store did not happen, and the dialog stays open; the working
    // columns remain, so OK can be tried again.
    WaitCursor wait;
    const int kind = m_set->meKind;
    const bool plain = colrules::isPlainKind(kind);
    if (plain) {
        // The permission rows' states into the tables.
        for (int pass = 0; pass < 2; ++pass) {
            QTreeWidget *list = pass == 0 ? m_userRights : m_groupRights;
            QList<Agent> &table = pass == 0 ? m_users : m_groups;
            for (int i = 0; i < list->topLevelItemCount(); ++i) {
                QTreeWidgetItem *row = list->topLevelItem(i);
                Agent &a = table[row->data(0, kIdRole).toInt()];
                const bool view = row->checkState(kViewColumn) == Qt::Checked;
                // A row without View has no check state in its Preferred cell, so the cell is
                // tested for a valid value before it is read.
                const bool preferred = view && row->data(kPreferredColumn, Qt::CheckStateRole).isValid()
                    && row->checkState(kPreferredColumn) == Qt::Checked;
                if (view != a.view || preferred != a.preferred)
                    mvSetModified();
                a.view = view;
                a.preferred = preferred;
            }
        }
    }
    // An existing set without changes closes without being written. A new one is stored even if
    // nobody edited it, since otherwise no record would come into being.
    if (!(m_set->mlModified || m_isNew))
        return true;
    // (a) The columns into the record.
    ColumnSet::mvClearColumns(m_set->moColumns);
    // Both lists are rebuilt from m_columns on each attempt, so an attempt that stopped at a
    // refused column leaves nothing behind that would be stored twice.
    ColumnSet::mvClearColumns(m_set->moStandardColumns);
    for (int row = 0; row < miColumnCount(); ++row) {
        ColumnInfo &c = *m_columns[std::size_t(row)];
        c.mlPosition = row;
        QString message;
        QString variableName;
        for (const Choice &v : m_variables) {
            if (v.id == c.mlVariableID)
                variableName = v.text;
        }
        // The first column the kind does not allow ends the exchange. Its row is selected before
        // the message, so the user sees which one is meant and can change its variable straight
        // away.
        if (!colrules::gbIsColumnAllowed(c, kind, false, &message, variableName)) {
            m_list->setCurrentItem(m_list->topLevelItem(row));
            m_list->scrollToItem(m_list->topLevelItem(row));
            messageBox(message, MB_OK | MB_ICONWARNING, this);
            m_variable->setFocus();
            return false;
        }
        auto copy = new ColumnInfo(c);
        // The question is put for the dialog's object, not the copy, because columns of the kind
        // are also recognised by address. For file operations the id then goes back to its stored
        // code, the reverse of what mvLoadColumnSet did.
        if (mbIsKindColumn(&c)) {
            if (columnkinds::isFileOperation(kind)) {
                copy->mlVariableID = columnkinds::codeForTarget(c.mlVariableID);
                copy->mlKind = 0;
            }
            if (mbIsListedRequired(&c))
                copy->mlFlags |= ColumnInfo::kRequired;
            m_set->moStandardColumns.AddTail(copy);
        } else {
            m_set->moColumns.AddTail(copy);
        }
    }
    // (b) Users and groups.
    m_set->moUserIDs.RemoveAll();
    m_set->moGroupIDs.RemoveAll();
    m_set->moUserPreferred.clear();
    m_set->moGroupPreferred.clear();
    // Kind 1 and the bills of materials leave these lists empty; the latter keep their rights in
    // moRights, which mvApplyBomRights has already updated. Only agents with View are stored, each
    // with an entry for Preferred.
    if (kind == 0 || kind == 6 || (kind >= 8 && kind <= 14) || colrules::isVarList(kind)) {
        for (const Agent &a : m_users) {
            if (a.view) {
                m_set->moUserIDs.AddTail(a.id);
                m_set->moUserPreferred[std::int32_t(a.id)] = a.preferred;
            }
        }
        for (const Agent &a : m_groups) {
            if (a.view) {
                m_set->moGroupIDs.AddTail(a.id);
                m_set->moGroupPreferred[std::int32_t(a.id)] = a.preferred;
            }
        }
    }
    // (c), (d) The name.
    const QString trimmed = m_set->moName.moGetText().trimmed();
    // Blanks at either end are removed here and not while typing, as the user could otherwise not
    // enter a space between two words.
    if (trimmed != m_set->moName.moGetText())
        m_set->moName = trimmed;
    if (trimmed.isEmpty()) {
        messageBox(text(16, QStringLiteral("Please enter a name for your column set.")), MB_OK | MB_ICONWARNING, this);
        m_name->setFocus();
        return false;
    }
    if (!m_src->mbCheckName(trimmed, m_set->mlID, this, kind)) {
        m_name->setFocus();
        return false;
    }
    // (e) Bill-of-materials settings.
    if (kind == 2) {
        BOMViewSettingStruct &b = m_set->moBOMSettings;
        b.mlInUse = 1;
        // The reverse of mvFillBomOptions: 0 without the check box, 1 for the cut list and 2
        // otherwise. The box indexes below get 1 added, so index 3 of the view box is stored as 4.
        b.mlWeldment = !m_cutList->isChecked() ? 0 : (m_cutListOption->isChecked() ? 1 : 2);
        b.mbyDerivedReferences = m_derived->isChecked() ? 1 : 0;
        b.mlView = m_bomBoxes[0]->currentIndex() + 1;
        b.mlTree = m_bomBoxes[1]->currentIndex() + 1;
        b.mlSelectedFile = m_bomBoxes[2]->currentIndex() + 1;
        b.mlReferenceVersion = m_bomBoxes[3]->currentIndex() + 1;
    }
    // (f) Sort and localisation.
    if (plain) {
        // The row number can serve as the stored sort column because the positions written above
        // are the same row numbers.
        m_set->mlSortColumn = m_sortIndex;
        m_set->mlSortOrder = m_sortOrder;
        m_set->mbyLocalize = m_localize->isChecked() ? 1 : 0;
    }
    // (g) Store, unless the user keeps another program's save of the set.
    if (!m_isNew && !m_src->mbMayStore(*m_set, this))
        return false;
    const HRESULT hr = m_src->mhStoreColumnSet(m_set.get());
    if (FAILED(hr)) {
        messageBox(formwright(161, "Could not store column changes to database.\nCause: %s")
                       .replace(QLatin1String("%s"), ErrCode(hr).moGetText()),
                   MB_ICONERROR, this);
        return false;
    }
    return true;
}

void CColumnsDlg::accept()
{
    // The dialog closes and m_ok is set only after the exchange has succeeded; a refusal leaves
    // both the dialog and its contents as they are.
    if (!mbExchangeOnOk())
        return;
    m_ok = true;
    // The size is kept under the name of the current layout, on OK and on Cancel alike, but not
    // when the dialog stays open.
    mvRegPos(moSizeValueName(), true);
    QDialog::accept();
}

void CColumnsDlg::reject()
{
    // Edits are never thrown away unasked: Yes stores them (a refused store
    // keeps the dialog open), No discards them, Cancel goes back to them.
    if (m_set->mlModified) {
        // The question names the set as typed, or by the record's name when the field is blank. Qt
        // leads Escape and the window's close button to reject as well, so they ask the same
        // question.
        const QString name = m_name->text().trimmed().isEmpty() ? m_set->moName.moGetText() : m_name->text().trimmed();
        const QString question = TSS_internal(36, QStringLiteral("TS"), QString(),
                                              QStringLiteral("%s has been changed. Do you want to save the changes?"))
                                     .replace(QLatin1String("%s"), name);
        switch (messageBox(question, MB_YESNOCANCEL | MB_ICONEXCLAMATION, this)) {
        case IDYES:
            // accept closes the dialog itself when the store succeeds, so reject must not go on
            // and close it again with the other result.
            accept();
            return;
        case IDNO:
            break;
        default:
            return;
        }
    }
    mvRegPos(moSizeValueName(), true);
    QDialog::reject();
}

// --- the new-configuration dialog ----------------------------------------------

NewCfgDlg::NewCfgDlg(const ColumnInfo *column, QWidget *parent) : QDialog(parent), m_column(column)
{
    setObjectName(QStringLiteral("NewCfgDlg"));
    setWindowTitle(QStringLiteral("New Configuration"));
    auto *layout = new QVBoxLayout(this);
    m_none =
        withId(new QRadioButton(QStringLiteral("Read variable from files that do not have configurations.")), 1180);
    m_named = withId(new QRadioButton(QStringLiteral("Read variable from configuration with this name:")), 1178);
    m_edit = withId(new QLineEdit, 1179);
    layout->addWidget(m_none);
    layout->addWidget(m_named);
    layout->addWidget(m_edit);
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *ok = withId(new QPushButton(QStringLiteral("OK")), 1);
    auto *cancel = withId(new QPushButton(QStringLiteral("Cancel")), 2);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    // Checked after both buttons exist, so the dialog starts with a name expected and the field
    // enabled. The two handlers below switch the field with the choice.
    m_named->setChecked(true);
    connect(ok, &QPushButton::clicked, this, &NewCfgDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &NewCfgDlg::reject);
    connect(m_none, &QRadioButton::clicked, this, [this] { m_edit->setEnabled(false); });
    connect(m_named, &QRadioButton::clicked, this, [this] { m_edit->setEnabled(true); });
    // The default text file is pushed just for filling in the texts and taken off again at once,
    // leaving the caller's file in force.
    gvPushDefaultFile(QStringLiteral("Formwright"));
    mbInitStrWnd(this, QStringLiteral("New Configuration"));
    gvPopDefaultFile();
    // The name is what the user came to type.
    m_edit->setFocus();
}

void NewCfgDlg::accept()
{
    // Leaves the answer in m_name: the trimmed text, or an empty name for files without
    // configurations. Blank text is refused under the named choice because it would otherwise mean
    // the other one.
    if (m_named->isChecked()) {
        m_name = m_edit->text().trimmed();
        if (m_name.isEmpty()) {
            messageBox(formwright(184, "Please enter a configuration name."), MB_OK, this);
            m_edit->setFocus();
            return;
        }
    } else {
        m_name.clear();
    }
    // mvAddConfiguration makes the same comparison, but only after this dialog has closed. Finding
    // the duplicate here keeps it open, so the user can correct the name. Without a column there
    // is nothing to compare with.
    if (m_column) {
        for (const SpStr &have : m_column->moConfigurations) {
            if (have.moGetText().compare(m_name, Qt::CaseInsensitive) == 0) {
                messageBox(formwright(182, "The specified configuration is already read by column '%s'.")
                               .replace(QLatin1String("%s"), m_column->moHeader.moGetText()),
                           MB_OK, this);
                return;
            }
        }
    }
    QDialog::accept();
}

// --- the editor's entry ------------------------------------------------------

HRESULT ghEditColumnImpl(long id, int kind, int, QWidget *parent, SpMgr *mgr, long userId, QString *nameOut)
{
    // Cleared first, so the caller finds a name only when the set has been saved. The result is
    // the load's error, E_FAIL without a record, 1 when the user leaves without saving, or S_OK.
    // Since 1 is not a failure code, callers that test with FAILED have to look for it separately.
    if (nameOut)
        nameOut->clear();
    const int type = columnkinds::dialogColumnType(kind);
    // Declared before the dialog because the dialog keeps a pointer to it; locals are destroyed in
    // reverse order, so the source outlives its user.
    ColumnSrcDb src(mgr, userId);
    HRESULT result = S_OK;
    CColumnsDlg dialog(id, kind, &src, parent, &result, type);
    if (FAILED(result))
        return result;
    if (!dialog.mbHasRecord())
        return E_FAIL;
    if (dialog.DoModal() != QDialog::Accepted || !dialog.mbSaved())
        return 1;
    if (nameOut)
        *nameOut = dialog.moGetSet().moName.moGetText().left(ColumnSet::kMaxName);
    return S_OK;
}
