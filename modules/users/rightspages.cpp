/*
 * Builds and runs the dialog pages for folder rights, workflow state and transition rights, and
 * blocking warnings, and creates and frees them together with the column, folder option and object
 * pages. The pages share one ItemPropModel: choosing folders, states or transitions fills a rights
 * list with rows made for the model's edited items. When the owner is the user dialog, its groups
 * supply the marks for inherited rights. Warnings take another path: their rows change states held
 * by the page, and these reach the items only when the pages are saved.
 */
#include "modules/users/rightspages.h"

#include "modules/users/columnspage.h"
#include "modules/users/folderrows.h"
#include "modules/users/objectpages.h"
#include "modules/users/optionpages.h"
#include "modules/users/pxcommon.h"
#include "modules/users/shared/rightsrows.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/userpropmodel.h"
#include "modules/users/wildcard.h"

#include "outside/linkwise/linkwise.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultfoldertree.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/iconcache.h"
#include "shared/ui/iconiceditbox.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonid.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"
#include "platform/lst.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace peoplex;

namespace {

// A permission list of the pages: one column, the dialog's pictures, check
// input when the dialog is editable.
VListCtrl *newRightsList(QWidget *parent, int id, bool editable, int columns = 1)
{
    auto *list = withId(new VListCtrl(parent), id);
    list->miInsertColumn(0, QString(), 300);
    for (int c = 1; c < columns; ++c)
        list->miInsertColumn(c, QString(), 30);
    list->horizontalHeader()->hide();
    list->horizontalHeader()->setStretchLastSection(columns == 1);
    // With several columns the first one takes the spare width, so the narrow columns for marks
    // keep their 30 pixels at the right edge.
    if (columns > 1)
        list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->setSmallImageList(ItemPropDlg::soImages());
    // A dialog that can't be edited asks for no mouse buttons at all, so clicks don't reach the
    // check handling of the rows.
    list->setInputMask(editable ? unsigned(VListBits_LButtonDown | VListBits_LButtonUp) : 0u);
    return list;
}

// Added to the names of archived workflows and cut from the shown names of archived states before
// these are looked up. The blank before the bracket is part of the suffix in the text given here.
QString archivedSuffix() { return fileText(QStringLiteral("Querion"), 13, QStringLiteral(" (Archived)")); }

} // namespace

// --- FolderPermPage ------------------------------------------------------------

namespace {

FolderValuePage::Controls folderControls(bool marks)
{
    // The values are positional: seven control ids, five texts and two flags, in the field order
    // of FolderValuePage::Controls. Swapping two ids or two texts would still compile.
    return {4013,
            4015,
            4014,
            4008,
            4077,
            4078,
            4061,
            text(16, QStringLiteral("Permissions per Folder")),
            text(28, QStringLiteral("Assigned Folder Permissions")),
            text(146, QStringLiteral("Folder Permissions:")),
            text(33, QStringLiteral("Add Rights Assignment")),
            text(32, QStringLiteral("Select folder to add assignment in:")),
            marks,
            false};
}

} // namespace

// The marks flag is set only for the user dialog with a vault and exactly one edited item; with
// two users selected, for example, the page is built without marks.
FolderPermPage::FolderPermPage(ItemPropModel &model, QWidget *parent, UserPropDlg *owner)
    : FolderValuePage(folderControls(owner && model.vault() && model.items().size() == 1), model, owner, parent)
{
    // The filter of the assigned folders, between the tabs and the lists.
    m_filter = withId(new CIconicEditBox(this), 4251);
    m_filter->miAddWfIcon(WfIconID(475), 0, false);
    // The icon's index is kept for the text handler, which shows the icon only while the filter
    // holds text; it starts hidden because the field starts empty.
    const int clear = m_filter->miAddIcon(QStringLiteral("PNG_QUICKSEARCH_CLEARSEARCH"), 1, true);
    m_filter->mbShowIcon(clear, false);
    m_filter->mvSetBorder(true);
    pageLayout()->insertWidget(1, m_filter);
    // Made only when there is a vault, so the methods for a selection of several folders test
    // m_group before they use it.
    if (model.vault())
        m_group = RefPtr<FolderRightAssignmentGroup>(new FolderRightAssignmentGroup(rootText(), model.items()));
    QObject::connect(m_filter, &QLineEdit::textChanged, this, [this, clear](const QString &value) {
        // The wildcard filter over the path; the group dialog searches both
        // columns its rows answer.
        m_filling = true;
        gvWildcardFilter(*folderList(), &value, m_owner ? QList<unsigned> {0} : QList<unsigned> {0, 1});
        m_filling = false;
        // The filter can hide the folders whose rights are on show, so the rights list is emptied
        // on each change of the text.
        rightsList()->mvDeleteAllItems();
        rightsList()->mvUpdateItems(true, true);
        m_filter->mbShowIcon(clear, !value.isEmpty());
    });
    // Clearing the text raises textChanged, so the handler above resets the filter and hides the
    // icon; nothing more is needed here.
    QObject::connect(m_filter, &CIconicEditBox::iconClicked, this,
                     [this](const IconicEditNotification &) { m_filter->clear(); });
    // Called once the filter and the group exist and from this constructor, because virtual calls
    // made while the base class is still being constructed would not reach the overrides below.
    mvStart();
    if (QTreeWidgetItem *root = tree()->mpoGetRootItem())
        tree()->setCurrentItem(root);
}

FolderPermPage::~FolderPermPage()
{
    // The group was given plain pointers to rows of the folder list. They are dropped here because
    // the base class, and the list with it, is destroyed only after this body.
    if (m_group)
        m_group->mvClearRows();
}

FolderValueAssignmentRow *FolderPermPage::newRow(const QString &root, SpUmFolderValue *record,
                                                 const QString &folderText) const
{
    // The cast relies on the records of this page being SpUmFolderRights, which holds for both
    // sources here, newRecord() and records(). Another record type would need its own page class.
    return new FolderRightAssignmentRow(root, static_cast<SpUmFolderRights *>(record), m_model.items(), folderText);
}

SpUmFolderValue *FolderPermPage::newRecord(long folderId, std::int64_t value, const QString &path) const
{
    return new SpUmFolderRights(folderId, value, path);
}

QList<SpUmFolderValue *> FolderPermPage::records(SpUmAgent &agent) const
{
    // The pointers in the result carry no reference of their own, so something else must keep the
    // records alive while the list is in use.
    QList<SpUmFolderValue *> out;
    for (const RefPtr<SpUmFolderRights> &r : agent.moGetFolderRights())
        out.append(r.get());
    return out;
}

std::uint64_t FolderPermPage::valueInFolder(UgItem &item, const QList<long> &folderIds) const
{
    return std::uint64_t(item.meGetRightsInFolder(folderIds));
}

void FolderPermPage::addValueRows(FolderValueAssignmentRow &row)
{
    // newRow() makes the rows of this page, which is what makes the cast valid. The rights offered
    // depend on the type of the row's folder.
    static_cast<FolderRightAssignmentRow &>(row).mvAddRightsToList(*rightsList(), row.meGetFolderType());
}

const QList<std::uint64_t> &FolderPermPage::markedBits() const { return folderrows::allFolderBits(); }

void FolderPermPage::startAssignment(FolderValueAssignmentRow &row)
{
    // An empty assignment on the folder for every edited item.
    row.mvSetRightState(0x1, false);
}

void FolderPermPage::addSeveral(const QList<int> &selected)
{
    if (!m_group)
        return;
    // The group is emptied first, or folders of the previous selection would stay in it and be
    // changed together with the new ones.
    m_group->mvClearRows();
    // The indexes count the shown rows, so they must come from the list as it is filtered now;
    // after a change of the filter the same index can mean another folder.
    for (int index : selected)
        m_group->mvAddRow(static_cast<FolderRightAssignmentRow *>(folderList()->shownRow(index)));
    // A selection of several folders has no single folder type to ask for, so the rights of a
    // normal folder are offered, unlike in addValueRows().
    m_group->mvAddRightsToList(*rightsList(), FolderType_Normal);
}

void FolderPermPage::releaseSeveral()
{
    // After this the group no longer refers to rows of the folder list. Without a vault there is
    // no group and nothing to do.
    if (m_group)
        m_group->mvClearRows();
}

// The filter acts on the list of assigned folders, which is on the second tab (index 1); on the
// first tab it is hidden but keeps its text.
void FolderPermPage::tabShown(int tab) { m_filter->setVisible(tab == 1); }

FolderRightAssignmentRow *FolderPermPage::mpoAssignedRow(long folderId) const
{
    // A folder without an assigned row gives null, which the cast passes on, so callers must test
    // the result.
    return static_cast<FolderRightAssignmentRow *>(mpoAssignedValueRow(folderId));
}

// --- WorkflowPermPage ------------------------------------------------------------

WorkflowPermPage::WorkflowPermPage(ItemPropModel &model, bool transitions, QWidget *parent, UserPropDlg *owner)
    : QWidget(parent)
    , m_model(model)
    , m_owner(owner && model.vault() && model.items().size() == 1 ? owner : nullptr)
    , m_transitions(transitions)
{
    // One class serves both workflow pages; m_transitions selects the control ids, the columns and
    // the kind of rights. m_owner is kept only for the user dialog with a vault and a single
    // edited item, and a null m_owner means no marks for inherited rights.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *top = new QHBoxLayout;
    top->addStretch(1);
    auto *wfLabel = withId(new QLabel(QStringLiteral("Workflow:"), this), 4067);
    top->addWidget(wfLabel);
    m_workflows = withId(new QComboBox(this), 4017);
    m_workflows->setMinimumContentsLength(24);
    wfLabel->setBuddy(m_workflows);
    top->addWidget(m_workflows);
    layout->addLayout(top);

    // The states or transitions above, the rights of the selected ones below.
    layout->addWidget(withId(new QLabel(transitions ? text(85, QStringLiteral("Workflow transitions:"))
                                                    : text(39, QStringLiteral("Workflow states:")),
                                        this),
                             4076));
    m_objects = withId(new QTreeWidget(this), transitions ? 4036 : 4016);
    m_objects->setRootIsDecorated(false);
    m_objects->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (transitions) {
        m_objects->setHeaderLabels({text(14, QStringLiteral("Name")), text(87, QStringLiteral("Source")),
                                    text(88, QStringLiteral("Destination"))});
        m_objects->header()->setSectionResizeMode(QHeaderView::Stretch);
    } else {
        m_objects->setHeaderHidden(true);
        m_objects->setColumnCount(1);
    }
    layout->addWidget(m_objects, 1);
    auto *rightsLabel = withId(new QLabel(text(27, QStringLiteral("&Permissions:")), this), 4061);
    layout->addWidget(rightsLabel);
    // The second column is there only with an owner, since only then does markInherited() have
    // groups to mark rights from.
    m_rights = newRightsList(this, 4008, model.mbIsEditable(), m_owner ? 2 : 1);
    rightsLabel->setBuddy(m_rights);
    layout->addWidget(m_rights, 1);

    VaultInfo *vault = model.vault();
    SpMgr *mgr = spMgr(vault);
    SpWorkflow *access = mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
    if (!access) {
        // Without workflow access the page stays empty; mvOnWorkflowChanged() makes the same test
        // and returns early.
        m_workflows->setEnabled(false);
    } else {
        AutoLst<SpWorkflowInfo> workflows;
        const HRESULT hr = access->mhGetWorkflows(workflows);
        if (FAILED(hr)) {
            showError(hr, QString(), this);
            m_workflows->setEnabled(false);
        } else {
            for (const SpWorkflowInfo *w : workflows) {
                QString name = w->moName;
                // The lowest flag bit marks an archived workflow. The suffix is for display only,
                // as the workflow is later identified by the id stored with the entry.
                if (w->mlFlags & 1)
                    name += archivedSuffix();
                m_workflows->addItem(name, qlonglong(w->mlID));
            }
        }
    }
    // Connected after the box is filled, because adding the first entry already makes it current
    // and would load the workflow early. For the same reason setCurrentIndex(0) below normally
    // emits nothing, and the direct call at the end does the first fill.
    QObject::connect(m_workflows, &QComboBox::currentIndexChanged, this, [this] { mvOnWorkflowChanged(); });
    QObject::connect(m_objects, &QTreeWidget::itemSelectionChanged, this, [this] { mvOnSelectionChanged(); });
    if (m_workflows->count() > 0)
        m_workflows->setCurrentIndex(0);
    mvOnWorkflowChanged();
}

// The rows are deleted while the list still exists; child widgets are destroyed only after this
// body has run.
WorkflowPermPage::~WorkflowPermPage() { m_rights->mvDeleteAllItems(); }

namespace {

IconCache &workflowIconCache()
{
    // One cache of workflow pictures for the module: the pages of every
    // dialog share the images of states met before.
    static IconCache cache;
    return cache;
}

} // namespace

QIcon WorkflowPermPage::stateIcon(long iconId, const QString &iconName)
{
    IconCache &cache = workflowIconCache();
    // The image of the state's icon id, else the one filed under its name,
    // else the picture is added to the cache from the icon library.
    int number = -1;
    // Ids of zero or less are not looked up, so such states are found by their icon name only.
    if (const IconCache::IconData *byId = iconId > 0 ? cache.mpoFindId(WfIconID(iconId)) : nullptr)
        number = byId->images[0];
    // miAddPngIcon() below files the picture under this same key, so the search and the filing
    // must build it alike. Lower case lets names that differ only in case share one picture.
    const QString key = QLatin1Char('|') + iconName.toLower();
    if (number < 0) {
        if (const IconCache::IconData *byKey = cache.mpoFindKey(key))
            number = byKey->images[0];
    }
    const int size = IconCache::imageSizeForUse(3);
    if (number < 0)
        number = cache.miAddPngIcon(iconName, WfIconID(iconId), key, nullptr, size, 3);
    // The cache number and the position in the image list of one size are different numbers. A
    // picture that could not be added leaves number negative, which ends in an empty icon instead
    // of a wrong one.
    const int index = number < 0 ? -1 : cache.imageListIndex(number, size);
    IconImageList *list = cache.mpoGetImageList(size);
    return index < 0 || !list ? QIcon() : list->icon(index).icon();
}

void WorkflowPermPage::mvOnWorkflowChanged()
{
    VaultInfo *vault = m_model.vault();
    SpMgr *mgr = spMgr(vault);
    SpWorkflow *access = mgr ? mgr->mpoGetSp<SpWorkflow>() : nullptr;
    if (!access)
        return;
    // The rows on show belong to states or transitions of the workflow shown before, so both lists
    // are emptied before loading. If loading then fails, they stay empty rather than show data of
    // another workflow.
    m_rights->mvDeleteAllItems();
    m_rights->mvUpdateItems(true, true);
    m_objects->clear();
    if (m_workflows->currentIndex() < 0)
        return;
    const long workflow = long(m_workflows->currentData().toLongLong());
    AutoLst<SpWorkflowState> states;
    HRESULT hr = access->mhGetStates(workflow, states);
    if (FAILED(hr)) {
        showError(hr, QString(), this);
        return;
    }
    QMap<QString, QString> iconOfState;
    for (const SpWorkflowState *s : states)
        iconOfState.insert(s->moName, s->moIconName);
    if (!m_transitions) {
        for (const SpWorkflowState *s : states) {
            // The rights rows are later given state names and no ids, so the model learns here
            // which id belongs to a name in this workflow. The plain name is noted, not the
            // archived one.
            m_model.mvNoteStateListed(workflow, s->moName, s->mlID);
            auto *item = new QTreeWidgetItem(m_objects);
            item->setText(0, (s->mlFlags & 1) ? QString(s->moArchivedName) : QString(s->moName));
            item->setIcon(0, stateIcon(s->mlIconID, s->moIconName));
            // Remembers that the shown text is the archived name; mvOnSelectionChanged() needs
            // this to get back to the plain name.
            item->setData(0, Qt::UserRole, (s->mlFlags & 1) ? 1 : 0);
        }
        return;
    }
    AutoLst<SpWorkflowTransition> transitions;
    hr = access->mhGetTransitions(workflow, transitions);
    if (FAILED(hr)) {
        showError(hr, QString(), this);
        return;
    }
    const QIcon arrow = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_WORKFLOW"), 3).icon();
    for (const SpWorkflowTransition *t : transitions) {
        auto *item = new QTreeWidgetItem(m_objects);
        item->setText(0, t->moName);
        item->setIcon(0, arrow);
        // Transitions are identified by this id when they are selected, not by their text as
        // states are.
        item->setData(0, Qt::UserRole, qlonglong(t->mlID));
        item->setText(1, t->moSourceName);
        // An empty name means there is no state to picture. Calling stateIcon() regardless could
        // add a needless picture to the shared cache.
        if (!QString(t->moSourceName).isEmpty())
            item->setIcon(1, stateIcon(t->mlSourceIconID, t->moSourceIconName));
        item->setText(2, t->moDestinationName);
        if (!QString(t->moDestinationName).isEmpty())
            item->setIcon(2, stateIcon(t->mlDestinationIconID, t->moDestinationIconName));
    }
}

void WorkflowPermPage::markInherited(long workflow, const QStringList &states, const QList<long> &transitions)
{
    if (!m_owner || m_owner->memberships().isEmpty())
        return;
    // A right is marked only when a group grants it in every selected state
    // (on every selected transition).
    const std::uint64_t all = m_transitions ? 0x7 : 0xFFFFFFFFFull;
    // Starts with each known bit set, three for transitions and 36 for states, and loses bits with
    // each selected object. An empty selection would leave them all set, so the callers call this
    // only with at least one name or id.
    std::uint64_t mask = all;
    QMap<std::uint64_t, std::set<QString>> names;
    const QList<SpUmUserGroup *> groups = m_owner->moGetRootGroups();
    const qsizetype count = m_transitions ? transitions.size() : states.size();
    for (qsizetype i = 0; i < count; ++i) {
        std::uint64_t granted = 0;
        for (SpUmUserGroup *group : groups) {
            const std::uint64_t r = m_transitions
                ? std::uint64_t(group->meGetTransitionRights(workflow, transitions[i]))
                : std::uint64_t(group->meGetStatusRights(workflow, states[i]));
            // The groups are joined for one object before the objects are compared, so a right
            // also counts when one group grants it in the first state and another group in the
            // second.
            granted |= r;
            const std::uint64_t shown = r & all;
            // Stops after the highest bit that is set: for 0x5 it visits 1, 2 and 4 and records 1
            // and 4. The test for zero ends the loop if the shift runs out of the top.
            for (std::uint64_t bit = 1; bit && bit <= shown; bit <<= 1) {
                if (shown & bit)
                    names[bit].insert(QString(group->moGetName()));
            }
        }
        // Example with two transitions: groups A and B grant 0x1 and 0x2 on the first, so the mask
        // falls from 0x7 to 0x3; on the second only A grants 0x2, so 0x2 remains. The names for
        // bit 0x1 still hold A, though that bit has left the mask.
        mask &= granted;
    }
    folderrows::gvMarkBitRows(m_rights, mask, names);
}

void WorkflowPermPage::mvOnSelectionChanged()
{
    // The old rows act on the previous selection and must go even when nothing is selected now;
    // the list then simply stays empty.
    m_rights->mvDeleteAllItems();
    if (m_workflows->currentIndex() >= 0) {
        const long workflow = long(m_workflows->currentData().toLongLong());
        QList<QTreeWidgetItem *> rows;
        // Walking the rows from top to bottom gives the names or ids in list order, whatever order
        // they were selected in.
        for (int i = 0; i < m_objects->topLevelItemCount(); ++i) {
            if (m_objects->topLevelItem(i)->isSelected())
                rows.append(m_objects->topLevelItem(i));
        }
        if (m_transitions) {
            QList<long> ids;
            for (QTreeWidgetItem *row : std::as_const(rows))
                ids.append(long(row->data(0, Qt::UserRole).toLongLong()));
            if (!ids.isEmpty()) {
                // The local reference ends with this block, so the selection object lives on only
                // if the rows it adds to the list hold references of their own.
                RefPtr<TransitionRightSelectionRow> selection(
                    new TransitionRightSelectionRow(workflow, ids, m_model.items()));
                selection->mvAddTransitionRightsToList(*m_rights);
                markInherited(workflow, {}, ids);
            }
        } else {
            QStringList names;
            for (QTreeWidgetItem *row : std::as_const(rows)) {
                QString name = row->text(0);
                // Turns a shown name such as "Draft (Archived)" back into "Draft", the form noted
                // with the model. Only rows flagged as archived are cut, so an active state that
                // has this text in its own name keeps it.
                if (row->data(0, Qt::UserRole).toInt() != 0)
                    name.remove(archivedSuffix());
                names.append(name);
            }
            if (!names.isEmpty()) {
                RefPtr<StateRightSelectionRow> selection(new StateRightSelectionRow(workflow, names, m_model.items()));
                selection->mvAddStateRightsToList(*m_rights);
                markInherited(workflow, names, {});
            }
        }
    }
    m_rights->mvUpdateItems(true, true);
}

void WorkflowPermPage::mvOnShown()
{
    m_rights->mvDeleteAllItems();
    m_rights->mvUpdateItems(true, true);
    // Each time the page is shown it starts with nothing selected. The rights list is emptied
    // separately above, because clearing an already empty selection emits no signal.
    m_objects->clearSelection();
}

void WorkflowPermPage::mvSelectByText(const QStringList &texts)
{
    // Matches the first column exactly, case and archived suffix included; texts that match no row
    // are ignored. Selecting a row emits the selection signal, so the rights are rebuilt along the
    // way and end up covering the whole selection.
    m_objects->clearSelection();
    for (int i = 0; i < m_objects->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_objects->topLevelItem(i);
        if (texts.contains(item->text(0)))
            item->setSelected(true);
    }
}

// --- WarningsPage ------------------------------------------------------------

// One warning of an operation: its block state over the edited items.
class WarningRow : public VListCtrlItem
{
public:
    WarningRow(int status, WarningsPage::WarnOp *op, const QString &description, const bool *editable)
        : m_text(description)
        , m_status(status)
        , m_op(op)
        , m_editable(editable)
    {
        setShown(true);
        // Languages whose sentences end with a full stop get one.
        const QString language = QLatin1Char(',') + SettingsLight().moGetLanguage().toLower() + QLatin1Char(',');
        const bool ends =
            m_text.endsWith(QLatin1Char('.')) || m_text.endsWith(QLatin1Char('!')) || m_text.endsWith(QLatin1Char('?'));
        // The commas at both ends make only whole language names match: "pt" becomes ",pt,", which
        // is not in the list, although ",ptb," is. Text that already ends a sentence is left
        // alone.
        if (QStringLiteral(",cs,d,e,f,gb,i,pl,ptb,").contains(language) && !ends)
            m_text += QLatin1Char('.');
    }

    void mvGetText(int column, QString &text, int length) override
    {
        // One place of the length is left free, as for a terminator. The lower limit of 0 matters
        // because QString::left() returns the whole string for a negative count.
        text = column == 0 ? m_text.left(qMax(0, length - 1)) : QString();
    }
    int miGetImage(int column) override
    {
        // The state is 0 when no edited item blocks on this warning, 1 when all do and 2 when only
        // some do, as worked out by miGetBlockState().
        const int state = m_op->states.value(m_status, 0);
        const bool editable = !m_editable || *m_editable;
        if (column == 0) {
            // Status 4 shows a fixed picture, the same one a checked warning has when the page
            // can't be edited. mvSetCheck() refuses to change it, so the picture and the behaviour
            // agree.
            if (m_status == 4)
                return 15;
            if (state == 1)
                return editable ? 13 : 15;
            if (state == 2)
                return editable ? 14 : 26;
            return editable ? 12 : 25;
        }
        if (column == 1) {
            // An inherited warning blocks whatever the items' own state is, so it gets the
            // blocking picture even when its box is unchecked. A mixed state of 2 that is not
            // inherited gets no picture.
            if (m_status == 4 || inherited())
                return 17;
            return state == 0 ? 16 : state == 1 ? 17 : -1;
        }
        if (column == 2)
            return inherited() ? 5 : -1;
        return -1;
    }
    // The pop-up of the groups mark: the groups that block this warning.
    bool mbOnMouseMoveImpl(int, int column, QRect &iconRect, unsigned, QPoint &point, VListCtrl *list) override
    {
        return popup(false, column, iconRect, point, list);
    }
    bool mbOnMouseHoverImpl(int, int column, QRect &iconRect, unsigned, QPoint &point, VListCtrl *list) override
    {
        return popup(true, column, iconRect, point, list);
    }
    bool mbRemovePopUpDialog()
    {
        if (!m_popup)
            return false;
        // The result tells only that a pop-up has been made for this row at some time, not that it
        // was open.
        m_popup->mvClose();
        return true;
    }
    // The pop-up is made on the list's viewport, so the row has to be deleted while the viewport
    // still exists; ~WarningsPage() sees to this by emptying the list first.
    ~WarningRow() override { delete m_popup; }
    const InhGroupData &moGetPopUpData() const { return m_popupData; }
    int miGetImage() override { return miGetImage(0); }
    bool mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list) override
    {
        // The flag is read through a pointer to the page's member, so a change there applies to
        // existing rows at once. A null pointer counts as editable.
        if (m_editable && !*m_editable)
            return false;
        return mbOnCheckInput(bits, point, item, column, list);
    }
    void mvSetCheck(int column, int state) override
    {
        // The state is written to the operation, not to the row, so it outlasts the rows when
        // another operation is chosen in the box.
        if (column <= 0 && m_status != 4)
            m_op->states[m_status] = state;
    }
    int miGetCheck(int column) override { return column <= 0 ? m_op->states.value(m_status, 0) : 0; }

    int miGetStatus() const { return m_status; }
    QString moGetText() const { return m_text; }

private:
    bool inherited() const { return m_op->inheritedStatuses.contains(m_status); }
    // Both mouse handlers end here: a move over the mark closes the pop-up, a hover fills and
    // opens it. True means the pointer is on the mark of an inherited warning, even if no pop-up
    // could be made for want of a list.
    bool popup(bool show, int column, const QRect &iconRect, const QPoint &point, VListCtrl *list)
    {
        if (column != 2 || !inherited() || !iconRect.contains(point))
            return false;
        if (!m_popup) {
            if (!list)
                return true;
            m_popup = new rightsrows::InhPopup(list->viewport());
        }
        if (show) {
            m_popupData.moTitle = m_text;
            m_popupData.moGroups = m_op->inheritedSources.value(m_status);
            m_popup->mvShow(m_popupData, iconRect);
        } else {
            m_popup->mvClose();
        }
        return true;
    }

    QString m_text;
    int m_status;
    WarningsPage::WarnOp *m_op; // the page's
    const bool *m_editable; // the page's
    rightsrows::InhPopup *m_popup = nullptr; // owned, made on first use
    InhGroupData m_popupData;
};

namespace {

bool registrySwitch(const QString &subKey, const QString &value)
{
    Registry key;
    DWORD on = 1;
    if (!key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + subKey, KEY_ALL_ACCESS, true))
        return true;
    // The switch is off only when the value can be read and is zero. A missing value, like a key
    // that can't be opened, leaves it on.
    return !key.mbGetDword(value, on) || on != 0;
}

} // namespace

QList<int> WarningsPage::soOfferedStatuses(int operation)
{
    // The keys are the operation numbers given to addOperation(), so 4 is Check In and 3 is Change
    // State. An operation without an entry gets an empty list.
    static const QMap<int, QList<int>> statuses {
        {4, {2, 3, 4, 5, 6, 24, 25, 26, 27, 37, 38, 44, 48, 55, 10007, 10008, 67, 68, 69}},
        {1, {5, 7, 9, 10, 11, 12, 28, 29, 30, 31, 19, 38}},
        {3, {2, 5, 13, 15, 16, 17, 38, 66, 44, 67, 68}},
        {2, {5, 16, 18, 32, 34, 35, 44}},
    };
    const bool childRefs = registrySwitch(QStringLiteral("\\Helmstead"), QStringLiteral("HasChildRefState"));
    const QString changeState = QStringLiteral("\\Linkwise\\ChangeState");
    QList<int> out;
    for (int status : statuses.value(operation)) {
        if (status == 66 && !childRefs)
            continue;
        // Statuses 67 and 68 are also offered for operation 4, where these two registry switches
        // have no effect.
        if (operation == 3 && status == 67
            && !registrySwitch(changeState, QStringLiteral("DoCheckDrawingDetailingMode")))
            continue;
        if (operation == 3 && status == 68 && !registrySwitch(changeState, QStringLiteral("DoCheckAssemblyLWRMode")))
            continue;
        out.append(status);
    }
    return out;
}

WarningsPage::WarningsPage(ItemPropModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    m_cantIgnore = withId(new QCheckBox(QStringLiteral("Can't ignore &warnings"), this), 4047);
    m_cantIgnore->setTristate(true);
    layout->addWidget(m_cantIgnore);
    auto *top = new QHBoxLayout;
    m_opLabel = withId(new QLabel(QStringLiteral("Affected &operation:"), this), 4049);
    top->addWidget(m_opLabel);
    m_box = withId(new QComboBox(this), 4050);
    m_opLabel->setBuddy(m_box);
    top->addWidget(m_box, 1);
    layout->addLayout(top);
    m_blockLabel =
        withId(new QLabel(QStringLiteral("Select warnings that should &block the entire operation:"), this), 4048);
    layout->addWidget(m_blockLabel);
    m_list = newRightsList(this, 4037, true, 3);
    m_blockLabel->setBuddy(m_list);
    m_list->mvSortByColumn(1);
    layout->addWidget(m_list, 1);

    const QString shell = QStringLiteral("Shellgrove");
    addOperation(fileText(shell, 4, QStringLiteral("Check In")), 4, 9);
    addOperation(fileText(shell, 775, QStringLiteral("Set revision")), 1, 11);
    addOperation(fileText(shell, 713, QStringLiteral("Change State")), 3, 7);
    addOperation(fileText(shell, 3, QStringLiteral("Check Out")), 2, 8);
    // The names are translated, so the order differs by language. The entries below therefore
    // carry the operation number as data, and the position in the box must not be used to identify
    // an operation.
    std::sort(m_ops.begin(), m_ops.end(),
              [](const WarnOp *a, const WarnOp *b) { return a->name.compare(b->name, Qt::CaseInsensitive) < 0; });
    const std::shared_ptr<ImageListXP> images = ItemPropDlg::soImages();
    for (const WarnOp *op : std::as_const(m_ops))
        m_box->addItem(images->icon(op->picture).icon(), op->name, op->operation);
    m_box->setCurrentIndex(0);

    SysPermRow *row = model.mpoCantIgnoreWarningsRow();
    // The unknown flag is masked out to leave the plain state 0, 1 or 2; a model without this row
    // counts as unchecked.
    const int state = row ? (row->miGetState() & ~kSysStateUnknown) : 0;
    m_cantIgnore->setCheckState(Qt::CheckState(state == 1       ? Qt::Checked
                                                   : state == 2 ? Qt::PartiallyChecked
                                                                : Qt::Unchecked));
    m_boxState = state;
    m_cantIgnore->setEnabled(model.mbIsEditable());
    applyEnabled(state != 1);
    QObject::connect(m_box, &QComboBox::currentIndexChanged, this, [this] { mvOnOperationChanged(); });
    // The clicked signal comes only from the user, so the setCheckState() calls in this class do
    // not start another step of the cycle.
    QObject::connect(m_cantIgnore, &QCheckBox::clicked, this, [this] { mvOnCantIgnoreWarnings(); });
    mvOnOperationChanged();
}

WarningsPage::~WarningsPage()
{
    // The rows keep pointers to the operations and to m_editable, so they have to be deleted
    // before the operations are.
    m_list->mvDeleteAllItems();
    qDeleteAll(m_ops);
}

void WarningsPage::addOperation(const QString &name, int operation, int picture)
{
    auto *op = new WarnOp;
    op->name = name;
    op->operation = operation;
    op->picture = picture;
    // Only offered statuses get an entry, and saving walks these entries, so a warning that is not
    // offered for an operation is not touched by mvSave().
    for (int status : soOfferedStatuses(operation))
        op->states.insert(status, miGetBlockState(operation, status));
    m_ops.append(op);
}

int WarningsPage::miGetBlockState(int operation, int status) const
{
    int count = 0;
    for (UgItem *item : m_model.items()) {
        const RefPtr<SpUmAgent> agent = item->mpoGetItem();
        if (!agent)
            continue;
        for (const SpUmAgent::BlockWarning &w : agent->moGetBlockingWarnings()) {
            // A stored warning 47 also counts as 66. The break makes an item count once even if it
            // holds both.
            if (w.mlNodeType == operation && (w.mlWarning == status || (status == 66 && w.mlWarning == 47))) {
                ++count;
                break;
            }
        }
    }
    if (count == 0)
        return 0;
    // With three items of which two block, the count is 2 and the result is 2, mixed; with all
    // three it is 1. An item without an agent is still part of the size, so it rules out the
    // result 1.
    return count == m_model.items().size() ? 1 : 2;
}

void WarningsPage::mvOnOperationChanged()
{
    const int operation = m_box->currentData().toInt();
    // Only the rows are rebuilt. The states stay in the operations, so choices made for one
    // operation are still there after switching away and back.
    m_list->mvDeleteAllItems();
    for (WarnOp *op : std::as_const(m_ops)) {
        if (op->operation != operation)
            continue;
        for (auto it = op->states.cbegin(); it != op->states.cend(); ++it) {
            const char *description = LINKWISELib::statusDescription(it.key());
            // The library may give a null or an empty description; the row then shows a fixed text
            // instead of a blank line.
            const QString shown = description && *description ? QString::fromLatin1(description)
                                                              : QStringLiteral("ERROR READING DESCRIPTION");
            m_list->mvAddItem(new WarningRow(it.key(), op, shown, &m_editable));
        }
    }
    m_list->mvUpdateItems(true, true);
}

void WarningsPage::applyEnabled(bool on)
{
    m_box->setEnabled(on);
    m_list->setEnabled(on);
    m_blockLabel->setEnabled(on);
    m_opLabel->setEnabled(on);
    // Editing needs both the caller's consent and an editable model. The rows read this member
    // through their pointer, so a repaint is enough to show the change.
    m_editable = on && m_model.mbIsEditable();
    m_list->setInputMask(m_editable ? unsigned(VListBits_LButtonDown | VListBits_LButtonUp) : 0u);
    m_list->viewport()->update();
}

void WarningsPage::mvOnCantIgnoreWarnings()
{
    // The box steps unchecked, checked, indeterminate; the skipped state is
    // passed over (with 2 it toggles between unchecked and checked).
    int state = (m_boxState + 1) % 3;
    // With 2 skipped, a click on a checked box goes from 1 to 2 and on to 0. With 0 skipped, a
    // click on an indeterminate box goes from 2 to 0 and on to 1.
    if (state == m_skipped)
        state = (state + 1) % 3;
    m_boxState = state;
    // By now Qt has already moved the box along its own three-state cycle, so the state computed
    // here is set over it.
    m_cantIgnore->setCheckState(state == 1 ? Qt::Checked : state == 2 ? Qt::PartiallyChecked : Qt::Unchecked);
    applyEnabled(state == 0);
    // The indeterminate state stands for a grant that comes from a group, so it is written as 0,
    // not as a right of the edited items.
    if (SysPermRow *row = m_model.mpoCantIgnoreWarningsRow())
        row->mvSetCheck(0, state == 1 ? 1 : 0);
}

void WarningsPage::mvSave()
{
    // Writes the states of each operation, not just the one on show, and hands on a mixed state as
    // 2. The commits wait until an item has received all its states.
    for (const WarnOp *op : std::as_const(m_ops)) {
        for (auto it = op->states.cbegin(); it != op->states.cend(); ++it) {
            for (UgItem *item : m_model.items())
                item->mvSetBlockWarning(op->operation, it.key(), it.value());
        }
    }
    for (UgItem *item : m_model.items())
        item->mvCommitBlockWarnings();
}

void WarningsPage::mvRemovePopUpDialogs()
{
    for (int i = 0; i < m_list->arraySize(); ++i)
        static_cast<WarningRow *>(m_list->arrayRow(i))->mbRemovePopUpDialog();
}

void WarningsPage::mvSetInherited(const QList<InheritedWarning> &warnings, bool cantIgnoreInherited)
{
    for (WarnOp *op : std::as_const(m_ops)) {
        // The sets are built anew on each call, so groups that no longer count disappear. Using a
        // set also names a group once even if it reports a warning twice.
        op->inheritedStatuses.clear();
        op->inheritedSources.clear();
        for (const InheritedWarning &w : warnings) {
            if (w.operation != op->operation)
                continue;
            op->inheritedStatuses.insert(w.status);
            op->inheritedSources[w.status].insert(w.group);
        }
    }
    if (cantIgnoreInherited) {
        // The box cycles between checked and indeterminate; an unchecked
        // box shows the group's grant as indeterminate.
        m_skipped = 0;
        if (m_boxState == 0) {
            m_boxState = 2;
            m_cantIgnore->setCheckState(Qt::PartiallyChecked);
            applyEnabled(false);
        }
    } else {
        // Without a grant from a group the indeterminate state has nothing to show, so it falls
        // back to unchecked and the list is opened again. A checked box is left as it is in both
        // branches.
        m_skipped = 2;
        if (m_boxState == 2) {
            m_boxState = 0;
            m_cantIgnore->setCheckState(Qt::Unchecked);
            applyEnabled(true);
        }
    }
    m_list->viewport()->update();
    m_cantIgnore->update();
}

// --- RightsPages ------------------------------------------------------------

RightsPages::RightsPages(ItemPropModel &model, QWidget *dialog)
{
    // Null for a dialog of another type, such as the group dialog; the pages built with it then
    // leave out the marks for inherited rights.
    auto *userDialog = dynamic_cast<UserPropDlg *>(dialog);
    m_folder = new FolderPermPage(model, dialog, userDialog);
    m_states = new WorkflowPermPage(model, false, dialog, userDialog);
    m_transitions = new WorkflowPermPage(model, true, dialog, userDialog);
    m_warnings = new WarningsPage(model, dialog);
    for (QWidget *page : {static_cast<QWidget *>(m_folder), static_cast<QWidget *>(m_states),
                          static_cast<QWidget *>(m_transitions), static_cast<QWidget *>(m_warnings)})
        page->hide();
    std::function<QList<SpUmUserGroup *>()> groups;
    if (userDialog)
        groups = [userDialog] { return userDialog->moGetRootGroups(); };
    m_columns = new ColumnOptionsPage(model, userDialog != nullptr, std::move(groups), dialog);
    m_columns->hide();
    // The order matters: pageFor() and miCurrentTab() take the page id less 13 as the index, so 13
    // is Cache, 14 is CopyTree and 15 is Branch.
    for (FolderOptionKind kind : {FolderOptionKind::Cache, FolderOptionKind::CopyTree, FolderOptionKind::Branch}) {
        auto *page = new FolderOptionsPage(kind, model, userDialog, dialog);
        page->hide();
        m_options.append(page);
    }
    m_objects = std::make_unique<ObjectRightsPages>(model, dialog);
    // Set before mvInitPages(), so that the hook is already in place if templates are loaded
    // there.
    if (auto *owner = dynamic_cast<ItemPropDlg *>(dialog))
        m_objects->mvSetTemplatesLoadedHook([owner] { owner->mvOnTemplatesLoaded(); });
    if (model.vault())
        m_objects->mvInitPages();
}

RightsPages::~RightsPages()
{
    // The pages are also children of the dialog. Deleting them here takes them off its child list,
    // so this has to run before the dialog deletes its children itself.
    m_objects.reset();
    delete m_columns;
    qDeleteAll(m_options);
    delete m_warnings;
    delete m_transitions;
    delete m_states;
    delete m_folder;
}

int RightsPages::miCurrentTab(int pageId) const
{
    const FolderValuePage *page = pageId == 3 ? static_cast<FolderValuePage *>(m_folder)
        : pageId >= 13 && pageId <= 15        ? static_cast<FolderValuePage *>(m_options.value(pageId - 13))
                                              : nullptr;
    // Tab 0 is the answer for pages without tabs and for ids that are not folder pages.
    return page && page->tabs() ? page->tabs()->currentIndex() : 0;
}

QWidget *RightsPages::pageFor(int pageId) const
{
    switch (pageId) {
    case 3:
        return m_folder;
    case 4:
        return m_states;
    case 5:
        return m_transitions;
    case 12:
        return m_warnings;
    case 9:
        return m_columns;
    case 13:
    case 14:
    case 15:
        // QList::value() gives null when the index is out of range, so an option page that was not
        // made is reported like an unknown id.
        return m_options.value(pageId - 13);
    case 7:
    case 8:
    case 10:
    case 11:
        return m_objects->pageFor(pageId);
    default:
        return nullptr;
    }
}

void RightsPages::mvOnPageShown(int pageId)
{
    if (pageId == 4)
        m_states->mvOnShown();
    else if (pageId == 5)
        m_transitions->mvOnShown();
    // The object pages are told of each page change, also when the page is not one of theirs. The
    // column page is set up again each time page 9 is shown.
    m_objects->mvOnPageShown(pageId);
    if (pageId == 9)
        m_columns->mvInit();
}

void RightsPages::mvRemovePopUpDialogs()
{
    folderrows::gvCloseBitRowPopUps(m_folder->rightsList());
    folderrows::gvCloseBitRowPopUps(m_states->rightsList());
    folderrows::gvCloseBitRowPopUps(m_transitions->rightsList());
    m_warnings->mvRemovePopUpDialogs();
    m_objects->mvRemovePopUpDialogs();
    m_columns->mbRemovePopUpDialogs();
    for (FolderOptionsPage *page : std::as_const(m_options))
        page->mbRemovePopUpDialogs();
}

void RightsPages::mvSave()
{
    // The folder, workflow and option pages have no call here, so nothing of theirs is written at
    // this point.
    m_warnings->mvSave();
    m_objects->mvSave();
    m_columns->mvSave();
}
