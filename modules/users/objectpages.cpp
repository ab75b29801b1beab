/*
 * Builds the four rights lists of an item dialog (search cards, bills of materials, tasks,
 * templates) and turns their check boxes back into rights of the edited items. One map per kind
 * holds the rows by object id with a counted reference, and the list controls are refilled from
 * these maps. mvInitPages reads three kinds and sums the items' own rights into check states;
 * templates wait until their page is first shown. The mvMarkInherited methods lay the groups'
 * grants over rows that should exist by then. mvSave compares each row with each item and writes
 * only differences.
 */
#include "modules/users/objectpages.h"

#include "modules/users/pxcommon.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/userpropmodel.h"

#include "outside/querion/spcard.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/sptasks.h"
#include "outside/querion/sptemplate.h"
#include "outside/querion/spumrecords.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/vlistctrl.h"

#include "modules/users/shared/rightsrows.h"

#include "platform/hresult_codes.h"
#include "platform/lst.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>

#include <set>

using namespace peoplex;

namespace {

// The column sets that compute bills of materials, in the order they are read.
constexpr long kBomKinds[] = {2, 3, 4, 5};
// Independent bits of a bill of materials right: 0xC00 holds both, 0x800 only the right to see.
constexpr unsigned kActivate = 0x400;
constexpr unsigned kSee = 0x800;

// Folds the rights of several edited items into one check box. With 3 items, a count of 0 gives
// not granted, 2 gives mixed and 3 gives granted. Zero is tested first, so an empty selection,
// where count and items are both 0, shows as not granted.
CheckState stateOf(int count, int items)
{
    if (count == 0)
        return CheckState_NotGranted;
    return count == items ? CheckState_Granted : CheckState_Mixed;
}

// An item's own right on an object of a rights list (no record: not held).
template <typename T> bool holds(const Lst<T *> &list, long id)
{
    // The first record with the id decides; a record that exists but is not granted answers the
    // same as no record.
    for (const T *r : list)
        if (r->mlID == id)
            return r->mbGranted;
    return false;
}

// A new row with the reference its map holds.
template <typename R> R *held(R *row)
{
    // This reference belongs to the map and is given back in the destructor, apart from whatever
    // the list control does with the row.
    row->AddRef();
    return row;
}

// Counts only ids the caller has put into `counts` with 0 beforehand. A right on an object that
// was not read from the vault therefore adds no entry and no row.
template <typename T> void countGranted(const Lst<T *> &list, QMap<long, int> &counts)
{
    for (const T *r : list)
        if (r->mbGranted && counts.contains(r->mlID))
            ++counts[r->mlID];
}

} // namespace

// Creates all pages hidden and without rows. The column texts of the BOM page follow in
// mvInitPages and those of the templates page in mvLoadTemplatesPage. Control ids 4070 and 4072
// occur on three pages, so a label must be looked up from its page and not from the dialog.
ObjectRightsPages::ObjectRightsPages(ItemPropModel &model, QWidget *dialog) : m_model(model)
{
    // The dialog is only the first parent; newPage moves the label to its page.
    auto label = [dialog](int id) {
        auto *l = new QLabel(dialog);
        setControlId(l, id);
        return l;
    };
    auto *cardName = label(4070);
    auto *cardAccess = label(4072);
    cardName->setText(text(126, QStringLiteral("Search Cards")));
    cardAccess->setText(text(127, QStringLiteral("Access")));
    m_cardPage = newPage(dialog, 4062, m_cardList, {cardName, cardAccess});

    auto *bomName = label(4073);
    auto *bomActivate = label(4074);
    auto *bomSee = label(4075);
    m_bomPage = newPage(dialog, 4065, m_bomList, {bomName, bomActivate, bomSee});

    auto *taskName = label(4070);
    auto *taskAccess = label(4072);
    taskName->setText(text(176, QStringLiteral("Task")));
    taskAccess->setText(text(127, QStringLiteral("Access")));
    m_taskPage = newPage(dialog, 4098, m_taskList, {taskName, taskAccess});

    m_templateName = label(4070);
    m_templateAccess = label(4072);
    m_templatePage = newPage(dialog, 4066, m_templateList, {m_templateName, m_templateAccess});
}

// Must run while the dialog still has its child widgets: the list pointers are used here and the
// pages are deleted here. Deleting a page takes it out of the dialog's children, so the dialog
// does not delete it a second time.
ObjectRightsPages::~ObjectRightsPages()
{
    // The lists let go of the rows before the maps release them, so no list is left showing a row
    // whose last reference is gone.
    for (VListCtrl *list : {m_cardList, m_bomList, m_taskList, m_templateList})
        list->mvDeleteAllItems();
    for (auto *map : {&m_cards, &m_tasks, &m_templates}) {
        for (RightsRow *row : std::as_const(*map))
            row->Release();
    }
    for (BOMRightsRow *row : std::as_const(m_boms))
        row->Release();
    delete m_templatePage;
    delete m_taskPage;
    delete m_bomPage;
    delete m_cardPage;
}

// Builds one page with its heading labels over a list and hands the list out through `list`. The
// number of labels chooses the layout: three mean the BOM page with two check columns, two mean a
// page with a single one.
QWidget *ObjectRightsPages::newPage(QWidget *dialog, int listId, VListCtrl *&list, QList<QLabel *> labels)
{
    auto *page = new QWidget(dialog);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *heads = new QHBoxLayout;
    const bool bom = labels.size() == 3;
    for (int i = 0; i < labels.size(); ++i) {
        labels[i]->setParent(page);
        if (i > 0 || !bom)
            labels[i]->setAlignment(i == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
        // Columns of 3/4 and 1/4 of the width, or 5/10, 3/10 and 5/10 for
        // bills of materials; the labels stand over them.
        heads->addWidget(labels[i], bom ? (i == 1 ? 3 : 5) : (i == 0 ? 3 : 1));
    }
    layout->addLayout(heads);
    list = new VListCtrl(page);
    setControlId(list, listId);
    // With exactly one edited user of the user dialog a groups mark follows
    // each check column.
    const bool marks = m_model.items().size() == 1 && dynamic_cast<UserPropDlg *>(dialog);
    const int checks = bom ? 2 : 1;
    // A BOM list ends up with 3 columns, or 5 when each check column is followed by a mark column;
    // the other lists have 2 or 3. mvInitPages relies on this when it takes more than 3 columns as
    // the sign that marks are shown.
    list->miInsertColumn(0, QString(), 300);
    for (int c = 0; c < checks; ++c) {
        list->miInsertColumn(list->columnCount(), QString(), 90);
        if (marks)
            list->miInsertColumn(list->columnCount(), QString(), 24);
    }
    list->horizontalHeader()->hide();
    list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    list->setSmallImageList(ItemPropDlg::soImages());
    // A model that may not be edited gets an empty mask, without the mouse button bits, so its
    // rows are for display only.
    list->setInputMask(m_model.mbIsEditable() ? unsigned(VListBits_LButtonDown | VListBits_LButtonUp) : 0u);
    list->mvSortByColumn(1);
    layout->addWidget(list, 1);
    page->hide();
    return page;
}

// Page 11 is also tested in mvOnPageShown to start the template read, so the two numbers must
// change together. An id of another page gives nullptr.
QWidget *ObjectRightsPages::pageFor(int pageId) const
{
    switch (pageId) {
    case 7:
        return m_cardPage;
    case 8:
        return m_bomPage;
    case 10:
        return m_taskPage;
    case 11:
        return m_templatePage;
    default:
        return nullptr;
    }
}

// Sets every row's check state from the counts and fills the list anew. An id missing from
// `counts` reads as 0 and shows as not granted. This overwrites what the administrator has ticked,
// so it suits only the first fill; svRefill keeps the states.
void ObjectRightsPages::showRows(VListCtrl *list, QMap<long, RightsRow *> &rows, const QMap<long, int> &counts)
{
    const int items = int(m_model.items().size());
    list->mvDeleteAllItems();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        it.value()->mvSetCheckState(stateOf(counts.value(it.key()), items));
        list->mvAddItem(it.value());
    }
    list->mvUpdateItems(true, true);
}

// Reads search cards, column sets and tasks one after the other. A failed read is shown and the
// next kind is still tried; a missing provider counts as a failure with E_POINTER. Without a
// manager for the vault the lists stay empty.
void ObjectRightsPages::mvInitPages()
{
    SpMgr *mgr = spMgr(m_model.vault());
    if (!mgr)
        return;
    QWidget *owner = m_cardPage->parentWidget();
    // Items without a record count here too, although they add no rights: with 3 items of which
    // one has no record, a right reaches at most 2 and shows as mixed.
    const int items = int(m_model.items().size());

    // Search cards.
    {
        Lst<CardNfoEx *> cards;
        const CardType type = CardType_Search;
        SpCard *sp = mgr->mpoGetSp<SpCard>();
        const HRESULT hr = sp ? sp->mhGetCards(cards, &type, 0, true, true) : E_POINTER;
        QMap<long, int> counts;
        if (FAILED(hr)) {
            showError(hr, text(143, QStringLiteral("Failed to read search cards from database. \nCause: %s")), owner);
        } else {
            // An id that already has a row keeps it. Inserting a second row would overwrite the
            // pointer in the map, and the first row's reference could no longer be released.
            for (const CardNfoEx *card : cards) {
                if (!m_cards.contains(long(card->mlCardID)))
                    m_cards.insert(long(card->mlCardID), held(new RightsRow(card)));
                counts.insert(long(card->mlCardID), 0);
            }
            for (UgItem *item : m_model.items())
                if (const RefPtr<SpUmAgent> agent = item->mpoGetItem())
                    countGranted(agent->moGetSearchCardRights(), counts);
        }
        // The records filled in by the read are owned here and are deleted once the rows are
        // built, after a failed read as well.
        for (CardNfoEx *card : cards)
            delete card;
        showRows(m_cardList, m_cards, counts);
    }

    // Bills of materials: the column sets of the four kinds that compute one.
    {
        auto *labelName = findControlAs<QLabel>(m_bomPage, 4073);
        auto *labelActivate = findControlAs<QLabel>(m_bomPage, 4074);
        auto *labelSee = findControlAs<QLabel>(m_bomPage, 4075);
        labelName->setText(text(128, QStringLiteral("Bill of Materials - BOM")));
        labelActivate->setText(text(129, QStringLiteral("Activate computed BOM")));
        labelSee->setText(text(130, QStringLiteral("See computed BOM")));
        const bool marks = m_bomList->columnCount() > 3;
        Lst<ColumnSet *> sets;
        SpColumns *sp = mgr->mpoGetSp<SpColumns>();
        const HRESULT hr = sp ? sp->mhGetColumnSets(sets, 0) : E_POINTER;
        if (FAILED(hr))
            showError(hr, text(145, QStringLiteral("Failed to read BOMs from database. \nCause: %s")), owner);
        QMap<long, int> activate, see;
        // The outer loop goes by kind, so a set id met under two kinds keeps the row of the
        // earlier one. A set that already has a row is passed over and gets no counts, which is
        // why inherited BOM rights are to be marked after this has run.
        for (long kind : kBomKinds) {
            for (const ColumnSet *set : sets) {
                if (set->meKind != kind || m_boms.contains(long(set->mlID)))
                    continue;
                m_boms.insert(long(set->mlID),
                              held(new BOMRightsRow(long(set->mlID), set->moName, kind, marks, false, false)));
                activate.insert(long(set->mlID), 0);
                see.insert(long(set->mlID), 0);
            }
        }
        for (ColumnSet *set : sets)
            delete set;
        for (UgItem *item : m_model.items()) {
            const RefPtr<SpUmAgent> agent = item->mpoGetItem();
            if (!agent)
                continue;
            // The two rights are counted apart. With two items holding 0xC00 and 0x800, activate
            // reaches 1 of 2 and shows mixed, while see reaches 2 of 2 and shows granted.
            for (const SpUmBOMRights *r : agent->moGetBOMRights()) {
                if (!activate.contains(r->mlID))
                    continue;
                if (r->mlFlags & kActivate)
                    ++activate[r->mlID];
                if (r->mlFlags & kSee)
                    ++see[r->mlID];
            }
        }
        m_bomList->mvDeleteAllItems();
        for (auto it = m_boms.begin(); it != m_boms.end(); ++it) {
            it.value()->mvSetCheck(stateOf(activate.value(it.key()), items), stateOf(see.value(it.key()), items));
            m_bomList->mvAddItem(it.value());
        }
        m_bomList->mvUpdateItems(true, true);
    }

    // Tasks.
    {
        Lst<ShortTaskInfo> tasks;
        SpTasks *sp = mgr->mpoGetSp<SpTasks>();
        const HRESULT hr = sp ? sp->mhGetShortTaskInfo(tasks, long(m_model.vault()->m_userId)) : E_POINTER;
        QMap<long, int> counts;
        if (FAILED(hr)) {
            showError(hr, text(175, QStringLiteral("Failed to read tasks from database. \nCause: %s")), owner);
        } else {
            for (const ShortTaskInfo &task : tasks) {
                if (!m_tasks.contains(task.mlTaskID))
                    m_tasks.insert(task.mlTaskID,
                                   held(new RightsRow(task.mlTaskID, task.moName, RightsRow::Task,
                                                      CheckState_NotGranted, false, nullptr)));
                counts.insert(task.mlTaskID, 0);
            }
            for (UgItem *item : m_model.items())
                if (const RefPtr<SpUmAgent> agent = item->mpoGetItem())
                    countGranted(agent->moGetTaskRights(), counts);
        }
        showRows(m_taskList, m_tasks, counts);
    }
}

// Reads the templates, sets the row states, lets the hook add to the rows and only then fills the
// list.
void ObjectRightsPages::mvLoadTemplatesPage()
{
    if (m_templatesLoaded)
        return;
    // Set before the read, so that a failed read is not repeated and its message not shown again
    // each time the page is opened.
    m_templatesLoaded = true;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    m_templateName->setText(text(131, QStringLiteral("Template")));
    m_templateAccess->setText(text(127, QStringLiteral("Access")));
    SpMgr *mgr = spMgr(m_model.vault());
    Lst<TemplateInfo *> templates;
    SpTemplate *sp = mgr ? mgr->mpoGetSp<SpTemplate>() : nullptr;
    const HRESULT hr = sp ? sp->mhGetTemplates(templates, 0) : E_POINTER;
    QMap<long, int> counts;
    if (FAILED(hr)) {
        // The message box should not appear under the wait cursor. Override cursors are stacked,
        // so the cursor is set again afterwards to match the restore at the end.
        QGuiApplication::restoreOverrideCursor();
        showError(hr, text(144, QStringLiteral("Failed to read templates from database. \nCause: %s")),
                  m_templatePage->parentWidget());
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        for (const TemplateInfo *t : templates) {
            // An id met twice keeps its first row.
            if (!m_templates.contains(t->mlTemplateID))
                m_templates.insert(t->mlTemplateID,
                                   held(new RightsRow(t->mlTemplateID, t->moName, RightsRow::FileTemplate,
                                                      CheckState_NotGranted, false, nullptr)));
            counts.insert(t->mlTemplateID, 0);
        }
        for (UgItem *item : m_model.items())
            if (const RefPtr<SpUmAgent> agent = item->mpoGetItem())
                countGranted(agent->moGetTemplateRights(), counts);
    }
    for (TemplateInfo *t : templates)
        delete t;
    // The states first, so that rows added by the hook (rights received
    // only through a group) keep theirs.
    const int items = int(m_model.items().size());
    for (auto it = m_templates.begin(); it != m_templates.end(); ++it)
        it.value()->mvSetCheckState(stateOf(counts.value(it.key()), items));
    // The list is filled right after this, so a hook that marks inherited templates can pass
    // `refill` as false and spare one fill.
    if (m_templatesHook)
        m_templatesHook();
    m_templateList->mvDeleteAllItems();
    for (RightsRow *row : std::as_const(m_templates)) {
        m_templateList->mvAddItem(row);
    }
    m_templateList->mvUpdateItems(true, true);
    QGuiApplication::restoreOverrideCursor();
}

void ObjectRightsPages::mvOnPageShown(int pageId)
{
    if (pageId == 11 && m_model.vault())
        mvLoadTemplatesPage();
}

// Carries the check states over to every edited item. A mixed state leaves each item's own right
// alone, since one box cannot tell which items hold it. Templates that were not loaded have no
// row, so rights on them stay as stored.
void ObjectRightsPages::mvSave()
{
    if (!m_model.vault())
        return;
    // Only a right whose state differs from the item's own is written, so an
    // item nobody changed stays unmodified.
    for (UgItem *item : m_model.items()) {
        const RefPtr<SpUmAgent> agent = item->mpoGetItem();
        if (!agent)
            continue;
        for (RightsRow *row : std::as_const(m_cards)) {
            const CheckState state = row->meGetCheckState();
            if (state != CheckState_Mixed && holds(agent->moGetSearchCardRights(), row->mlGetID()) != (state == 1))
                agent->mvSetSearchCardRights(row->mlGetID(), row->moGetName(), state == CheckState_Granted, true);
        }
        for (RightsRow *row : std::as_const(m_templates)) {
            const CheckState state = row->meGetCheckState();
            if (state != CheckState_Mixed && holds(agent->moGetTemplateRights(), row->mlGetID()) != (state == 1))
                agent->mvSetTemplateRights(row->mlGetID(), row->moGetName(), state == CheckState_Granted, true);
        }
        for (auto it = m_boms.cbegin(); it != m_boms.cend(); ++it) {
            BOMRightsRow *row = it.value();
            const CheckState activate = row->meGetActivateRight();
            const CheckState see = row->meGetSeeRight();
            const unsigned before = agent->meGetBOMRights(row->mlGetID());
            // Starting from the present flags keeps all other bits. With 0x400 before, activate
            // mixed and see granted, the result is 0xC00 and is written; with see not granted it
            // stays 0x400 and nothing is written.
            unsigned flags = before;
            if (activate != CheckState_Mixed)
                flags = activate == CheckState_Granted ? flags | kActivate : flags & ~kActivate;
            if (see != CheckState_Mixed)
                flags = see == CheckState_Granted ? flags | kSee : flags & ~kSee;
            if (flags != before)
                agent->mvSetBOMRights(row->mlGetID(), row->moGetName(), row->mlGetType(), flags, true);
        }
        for (RightsRow *row : std::as_const(m_tasks)) {
            const CheckState state = row->meGetCheckState();
            if (state != CheckState_Mixed && holds(agent->moGetTaskRights(), row->mlGetID()) != (state == 1))
                agent->mvSetTaskRights(row->mlGetID(), row->moGetName(), state == CheckState_Granted, true);
        }
    }
}

// Goes over the maps and not the lists, so that rows svRefill leaves out are asked as well.
void ObjectRightsPages::mvRemovePopUpDialogs()
{
    for (auto *map : {&m_cards, &m_tasks, &m_templates})
        for (RightsRow *row : std::as_const(*map))
            row->mbRemovePopUpDialog();
    for (BOMRightsRow *row : std::as_const(m_boms))
        row->mbRemovePopUpDialog();
}

// Fills the list from the map without touching check states, so marking group rights keeps what
// was ticked. Rows under id 0 and null rows are left out.
void ObjectRightsPages::svRefill(VListCtrl *list, const QMap<long, RightsRow *> &rows)
{
    list->mvDeleteAllItems();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (it.key() == 0 || !it.value())
            continue;
        list->mvAddItem(it.value());
    }
    list->mvUpdateItems(true, true);
}

void ObjectRightsPages::svRefill(VListCtrl *list, const QMap<long, BOMRightsRow *> &rows)
{
    list->mvDeleteAllItems();
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        if (it.key() == 0 || !it.value())
            continue;
        list->mvAddItem(it.value());
    }
    list->mvUpdateItems(true, true);
}

namespace {

// The rights of one kind the groups grant, by object id: the object's name
// and the granting groups' names.
struct Granted
{
    SpStr name;
    std::set<QString> groups;
};

// Gathers what the groups grant, with `list` choosing the kind of right. If groups Sales and
// Design both grant object 12, the result has one entry 12 with both names. `met` turns true on
// any record, even one not granted, and is never reset here, so the caller starts it at false.
template <typename T>
QMap<long, Granted> grantedByGroups(const QList<SpUmUserGroup *> &groups, const Lst<T *> &(SpUmAgent::*list)() const,
                                    bool &met)
{
    QMap<long, Granted> out;
    for (SpUmUserGroup *group : groups) {
        for (const T *r : (static_cast<const SpUmAgent *>(group)->*list)()) {
            met = true;
            if (!r->mbGranted)
                continue;
            Granted &g = out[r->mlID];
            g.name = r->moName;
            g.groups.insert(QString(group->moGetName()));
        }
    }
    return out;
}

// Marks the rows of granted objects as inherited and names the granting groups. An object without
// a row gets one that is not granted itself, held by the map like the others. Rows absent from
// `granted` are not touched, so marks set earlier remain.
void markRows(QMap<long, RightsRow *> &rows, const QMap<long, Granted> &granted, RightsRow::RightRowType type)
{
    for (auto it = granted.cbegin(); it != granted.cend(); ++it) {
        RightsRow *row = rows.value(it.key());
        if (!row) {
            row = new RightsRow(it.key(), it->name, type, CheckState_NotGranted, true, nullptr);
            row->AddRef();
            rows.insert(it.key(), row);
        }
        row->mvSetInhPerm(true);
        row->mvSetGroupData(it->groups);
    }
}

} // namespace

// Only the marks and possibly new rows change; the list is refilled as soon as the groups hold any
// search card record.
void ObjectRightsPages::mvMarkInheritedSearchCards(const QList<SpUmUserGroup *> &groups)
{
    bool met = false;
    const auto granted = grantedByGroups<SpUmSearchCardRights>(groups, &SpUmAgent::moGetSearchCardRights, met);
    markRows(m_cards, granted, RightsRow::SearchCard);
    if (met)
        svRefill(m_cardList, m_cards);
}

void ObjectRightsPages::mvMarkInheritedTasks(const QList<SpUmUserGroup *> &groups)
{
    bool met = false;
    const auto granted = grantedByGroups<SpUmTaskRights>(groups, &SpUmAgent::moGetTaskRights, met);
    markRows(m_tasks, granted, RightsRow::Task);
    if (met)
        svRefill(m_taskList, m_tasks);
}

// `refill` is false when the caller fills the list itself afterwards, as mvLoadTemplatesPage does
// after its hook.
void ObjectRightsPages::mvMarkInheritedTemplates(const QList<SpUmUserGroup *> &groups, bool refill)
{
    bool met = false;
    const auto granted = grantedByGroups<SpUmTemplateRights>(groups, &SpUmAgent::moGetTemplateRights, met);
    markRows(m_templates, granted, RightsRow::FileTemplate);
    if (met && refill)
        svRefill(m_templateList, m_templates);
}

// Does the work of grantedByGroups and markRows for rows with two rights, each with its own set of
// groups. Every row is first switched to show inherited rights, even when `groups` is empty.
void ObjectRightsPages::mvMarkInheritedBOMRights(const QList<SpUmUserGroup *> &groups)
{
    for (BOMRightsRow *row : std::as_const(m_boms))
        row->mvShowInhPerms(true);
    QMap<long, std::set<QString>> activate, see;
    bool met = false;
    for (SpUmUserGroup *group : groups) {
        for (const SpUmBOMRights *r : static_cast<const SpUmAgent *>(group)->moGetBOMRights()) {
            met = true;
            const bool act = (r->mlFlags & kActivate) != 0;
            const bool sees = (r->mlFlags & kSee) != 0;
            if (act)
                activate[r->mlID].insert(QString(group->moGetName()));
            if (sees)
                see[r->mlID].insert(QString(group->moGetName()));
            // Unlike the other kinds, a record with neither bit set still brings a row for its
            // column set.
            BOMRightsRow *row = m_boms.value(r->mlID);
            if (!row) {
                row = new BOMRightsRow(r->mlID, r->moName, r->mlType, true, act, sees);
                row->AddRef();
                m_boms.insert(r->mlID, row);
            }
            row->mvShowInhPerms(true);
            // The sets grow from group to group and the row takes the state so far, so the last
            // granting group leaves it complete. If A has 0x400 and B has 0xC00, activate goes
            // from A to A and B, and see ends with B alone.
            if (act) {
                row->mvSetActivateInhPerm(true);
                row->mvSetActGroupData(activate.value(r->mlID));
            }
            if (sees) {
                row->mvSetSeeInhPerm(true);
                row->mvSetSeeGroupData(see.value(r->mlID));
            }
        }
    }
    if (met)
        svRefill(m_bomList, m_boms);
}
