/*
 * Turns the vault's column sets into tick rows and the ticks back into entries of the edited users
 * or groups. mvInit() makes one row per set, counts how many edited items list or prefer it and
 * derives the plain or mixed states from those counts. m_rows keeps all rows, while the list shows
 * just those of the kind chosen in the box. Ticks change only the rows, with onRowChanged()
 * clearing competing preferences, until mvSave() writes the differences to the agents; without an
 * earlier mvInit() it does nothing.
 */
#include "modules/users/columnspage.h"

#include "modules/users/pxcommon.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropmodel.h"

#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonloader.h"

#include "modules/users/shared/rightsrows.h"

#include "platform/hresult_codes.h"
#include "platform/lst.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>
#include <set>

using namespace peoplex;

namespace {

using State = ColumnSetRightsRow::ItemState;

// The kinds the box offers, in order: text, picture, kind.
struct Kind
{
    // Each entry sets either file or section, and kindText() uses that choice to pick the text
    // source for id.
    const char *file;
    const char *section;
    std::uint32_t id;
    const char *english;
    const char *picture;
    // Compared with a column set's meKind; it also travels as the item data of the box.
    long kind;
    State entity;
};

// The first entry is what the page shows at first, since a combo box selects the first item added
// to it.
const Kind kKinds[] = {
    {"Pillaret", nullptr, 9, "File List", "PNG_FILES_AND_FOLDERS", 0, ColumnSetRightsRow::Columns},
    {nullptr, "Menu", 18, "Change State", "PNG_WORKFLOW", 13, ColumnSetRightsRow::Workflow},
    {nullptr, "Menu", 5, "Check In", "PNG_CHECK_IN", 11, ColumnSetRightsRow::CheckIn},
    {nullptr, "Menu", 4, "Check Out", "PNG_CHECK_OUT", 12, ColumnSetRightsRow::CheckOut},
    {"Glimpsepane", nullptr, 85, "Contains", "PNG_CONTAINS", 8, ColumnSetRightsRow::Contains},
    {"Linkwise", nullptr, 6, "Get", "PNG_GET_VERSION", 10, ColumnSetRightsRow::GetVersion},
    {"Pillaret", nullptr, 26, "Quick Search Result", "PNG_SEARCH", 6, ColumnSetRightsRow::Search},
    {nullptr, "Menu", 6, "Undo Check out", "PNG_UNDO", 14, ColumnSetRightsRow::Undo},
    {"Glimpsepane", nullptr, 86, "Where Used", "PNG_WHERE_USED", 9, ColumnSetRightsRow::WhereUsed},
};

// A kind outside the table, such as 5, gives Empty. Its row is still made but is never listed,
// because the box has no entry for that kind.
State entityOf(long kind)
{
    for (const Kind &k : kKinds)
        if (k.kind == kind)
            return k.entity;
    return ColumnSetRightsRow::Empty;
}

QString kindText(const Kind &k)
{
    const QString english = QString::fromLatin1(k.english);
    if (k.section)
        return TSS_internal(k.id, QStringLiteral("MenuCmdID"), QString::fromLatin1(k.section), english);
    return fileText(QString::fromLatin1(k.file), k.id, english);
}

// The initial View and Preferred states from n edited items, v of which may
// view the set and d of those prefer it.
std::pair<State, State> initialStates(int n, int v, int d)
{
    // Nobody may view the set, so Preferred is shown disabled: a set has to be viewable before it
    // can be preferred.
    if (v == 0)
        return {ColumnSetRightsRow::CheckNo, ColumnSetRightsRow::CheckDisabledNo};
    // All items may view it, so Preferred is enabled. With n=3, v=3 and d=1 the result is Check
    // and CheckHalf; with d=3 both are Check.
    if (v == n) {
        if (d == 0)
            return {ColumnSetRightsRow::Check, ColumnSetRightsRow::CheckNo};
        return {ColumnSetRightsRow::Check, d == n ? ColumnSetRightsRow::Check : ColumnSetRightsRow::CheckHalf};
    }
    // Only some may view it, so View is mixed and Preferred stays disabled. With n=3, v=2 and d=0
    // the result is CheckHalf and CheckDisabledNo; with d=1 the second becomes CheckDisabledHalf.
    if (d == 0)
        return {ColumnSetRightsRow::CheckHalf, ColumnSetRightsRow::CheckDisabledNo};
    return {ColumnSetRightsRow::CheckHalf, d == n ? ColumnSetRightsRow::Empty : ColumnSetRightsRow::CheckDisabledHalf};
}

} // namespace

ColumnOptionsPage::ColumnOptionsPage(ItemPropModel &model, bool userMode,
                                     std::function<QList<SpUmUserGroup *>()> groups, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_userMode(userMode)
    , m_groups(std::move(groups))
{
    // Fixed at construction from the number of items. The column layout, the rows and the column
    // number in onRowChanged() all rest on it, so it must not change later.
    m_showInherited = m_userMode && m_model.items().size() == 1;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *top = new QHBoxLayout;
    auto *caption = new QLabel(text(222, QStringLiteral("Columns")), this);
    setControlId(caption, 4135);
    top->addWidget(caption, 1);
    auto *kindLabel = new QLabel(text(223, QStringLiteral("Type:")), this);
    setControlId(kindLabel, 4136);
    top->addWidget(kindLabel);
    m_kinds = new QComboBox(this);
    setControlId(m_kinds, 4137);
    kindLabel->setBuddy(m_kinds);
    top->addWidget(m_kinds, 1);
    layout->addLayout(top);
    // The kind is stored as qlonglong because QVariant has no constructor for long;
    // mvOnKindChanged() reads it back the same way.
    for (const Kind &k : kKinds)
        m_kinds->addItem(ghLoadWfPngIconAsPerDPI(QString::fromLatin1(k.picture), 3).icon(), kindText(k),
                         qlonglong(k.kind));

    m_list = new VListCtrl(this);
    setControlId(m_list, 4008);
    // The pictures the rows name, in the order of their states.
    auto images = std::make_shared<ImageListXP>(16, true);
    // The cell without a box draws nothing.
    QImage blank(16, 16, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so they are cleared before use.
    blank.fill(Qt::transparent);
    images->add(blank);
    // The rows pick pictures by position, with the blank one at 0. A name inserted in the middle
    // would shift the picture of every later state.
    for (const char *name :
         {"PNG_CHECK_NO", "PNG_CHECK", "PNG_CHECK_HALF", "PNG_CHECK_DISABLED_NO", "PNG_CHECK_DISABLED",
          "PNG_CHECK_DISABLED_HALF", "PNG_GROUPS", "PNG_USER", "PNG_COLUMNS", "PNG_WORKFLOW", "PNG_CHECK_IN",
          "PNG_CHECK_OUT", "PNG_CONTAINS", "PNG_GET_VERSION", "PNG_SEARCH", "PNG_UNDO", "PNG_WHERE_USED"})
        images->add(ghLoadWfPngIconAsPerDPI(QString::fromLatin1(name), 3));
    m_list->setSmallImageList(images);
    const QString pillaret = QStringLiteral("Pillaret");
    m_list->miInsertColumn(0, fileText(pillaret, 37, QStringLiteral("Name")), 300);
    m_list->miInsertColumn(1, fileText(pillaret, 38, QStringLiteral("View")), 70);
    if (m_showInherited)
        m_list->miInsertColumn(2, QString(), 24);
    // The column count is 3 here with the first marker column and 2 without it, so Preferred lands
    // at 3 or 2. onRowChanged() relies on exactly these positions.
    m_list->miInsertColumn(m_list->columnCount(), fileText(pillaret, 39, QStringLiteral("Preferred")), 80);
    if (m_showInherited)
        m_list->miInsertColumn(4, QString(), 24);
    m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    QFont bold = m_list->horizontalHeader()->font();
    bold.setWeight(QFont::Bold);
    m_list->horizontalHeader()->setFont(bold);
    m_list->setInputMask(m_model.mbIsEditable() ? unsigned(VListBits_LButtonDown | VListBits_LButtonUp) : 0u);
    m_list->mvSortByColumn(1);
    layout->addWidget(m_list, 1);
    // Connected only after the box is filled, so adding the first item does not trigger a listing;
    // mvInit() makes that first call itself.
    QObject::connect(m_kinds, &QComboBox::currentIndexChanged, this, [this] { mvOnKindChanged(); });
}

ColumnOptionsPage::~ColumnOptionsPage()
{
    // The list shows the same row objects, so it lets go of them before the page drops its own
    // references.
    m_list->mvDeleteAllItems();
    for (ColumnSetRightsRow *row : std::as_const(m_rows))
        row->Release();
}

void ColumnOptionsPage::mvInit()
{
    if (m_initialised)
        return;
    // Set before anything is read, so a missing vault or a failed read is not tried again on the
    // next call.
    m_initialised = true;
    SpMgr *mgr = spMgr(m_model.vault());
    SpColumns *columns = mgr ? mgr->mpoGetSp<SpColumns>() : nullptr;
    if (!columns)
        return;
    Lst<ColumnSet *> sets;
    const HRESULT hr = columns->mhGetColumnSets(sets, 0);
    // The error is shown and the method goes on with whatever sets were received, possibly none.
    if (FAILED(hr))
        showError(hr, text(145, QStringLiteral("Failed to read Column sets from database. \nCause: %s")), this);
    auto callback = [this](ColumnSetRightsRow *row, int column) { onRowChanged(row, column); };
    for (const ColumnSet *set : sets) {
        const long kind = set->meKind;
        if (kind >= 1 && (kind <= 4 || kind == 7))
            continue; // bills of materials and variable lists
        auto *row = new ColumnSetRightsRow(set->mlID, set->moName, kind, callback, m_showInherited, false, false);
        row->AddRef();
        // If an id comes twice, the later row wins; the earlier one is released here because
        // insert() would only overwrite its pointer.
        if (ColumnSetRightsRow *old = m_rows.value(set->mlID))
            old->Release();
        m_rows.insert(set->mlID, row);
    }
    // The records read belong to this method, and the skipped kinds have to be freed as well,
    // hence a loop over all of them.
    for (ColumnSet *set : sets)
        delete set;

    // How many edited items may view each set, and how many prefer it.
    QMap<long, int> views, defaults;
    // With three edited users, two of whom list set 7 and one of those prefers it, this gives
    // views[7]=2 and defaults[7]=1.
    for (UgItem *item : m_model.items()) {
        const RefPtr<SpUmAgent> agent = item->mpoGetItem();
        if (!agent)
            continue;
        for (const SpUmColumnSet &c : agent->moGetCustomColumnSets()) {
            ++views[c.mlID];
            if (c.mbDefault)
                ++defaults[c.mlID];
        }
    }
    if (m_showInherited && m_groups) {
        // Group names by column set id; the std::set keeps each name once and in sorted order.
        QMap<long, std::set<QString>> viewGroups, preferredGroups;
        for (SpUmUserGroup *group : m_groups()) {
            for (const SpUmColumnSet &c : static_cast<const SpUmAgent *>(group)->moGetCustomColumnSets()) {
                // Sets without a row, such as the skipped kinds, must stay out of the maps: the
                // loops below use the looked-up row without a null check.
                if (!m_rows.contains(c.mlID))
                    continue;
                viewGroups[c.mlID].insert(QString(group->moGetName()));
                if (c.mbDefault)
                    preferredGroups[c.mlID].insert(QString(group->moGetName()));
            }
        }
        for (auto it = viewGroups.cbegin(); it != viewGroups.cend(); ++it) {
            ColumnSetRightsRow *row = m_rows.value(it.key());
            row->mvSetCanViewPerm(true);
            row->mvSetViewGroupData(*it);
        }
        for (auto it = preferredGroups.cbegin(); it != preferredGroups.cend(); ++it) {
            ColumnSetRightsRow *row = m_rows.value(it.key());
            row->mvSetIsDefaultPerm(true);
            row->mvSetPreferredGroupData(*it);
        }
    }
    const int n = int(m_model.items().size());
    for (ColumnSetRightsRow *row : std::as_const(m_rows)) {
        // value() yields 0 for a set no item lists, which becomes CheckNo with a disabled
        // Preferred box.
        const auto [view, preferred] = initialStates(n, views.value(row->mlGetID()), defaults.value(row->mlGetID()));
        row->mvSetItemCheck(view, preferred, entityOf(row->meGetColSetType()));
        row->mvShowInhPerms(m_showInherited);
    }
    mvOnKindChanged();
}

void ColumnOptionsPage::mvOnKindChanged()
{
    const long kind = long(m_kinds->currentData().toLongLong());
    // Only the list is emptied. The rows stay in m_rows, so ticks not yet saved survive a change
    // of kind.
    m_list->mvDeleteAllItems();
    for (ColumnSetRightsRow *row : std::as_const(m_rows))
        if (row->meGetColSetType() == kind)
            m_list->mvAddItem(row);
    m_list->mvUpdateItems(true, true);
}

void ColumnOptionsPage::onRowChanged(ColumnSetRightsRow *row, int column)
{
    const int preferredColumn = m_showInherited ? 3 : 2;
    // Reacts only when a preference has just been ticked; removing one leaves the other rows as
    // they are.
    if (column == preferredColumn && row->meGetIsDefault() == ColumnSetRightsRow::Check) {
        for (ColumnSetRightsRow *other : std::as_const(m_rows)) {
            if (other == row || other->meGetColSetType() != row->meGetColSetType())
                continue;
            // Rows already without a preference are left alone. For the others the disabled look
            // is kept: CheckDisabledHalf becomes CheckDisabledNo, while Check and CheckHalf become
            // CheckNo.
            const State s = other->meGetIsDefault();
            if (s == ColumnSetRightsRow::CheckNo || s == ColumnSetRightsRow::CheckDisabledNo)
                continue;
            other->mvSetIsDefault(s == ColumnSetRightsRow::CheckDisabled || s == ColumnSetRightsRow::CheckDisabledHalf
                                      ? ColumnSetRightsRow::CheckDisabledNo
                                      : ColumnSetRightsRow::CheckNo);
        }
    }
    m_list->viewport()->update();
}

void ColumnOptionsPage::mvSave()
{
    if (!m_initialised)
        return;
    for (ColumnSetRightsRow *row : std::as_const(m_rows)) {
        const long id = row->mlGetID();
        for (UgItem *item : m_model.items()) {
            const RefPtr<SpUmAgent> agent = item->mpoGetItem();
            if (!agent)
                continue;
            // Whether this item has the set already, which decides below if there is anything to
            // add or remove.
            bool listed = false;
            for (const SpUmColumnSet &c : agent->moGetCustomColumnSets())
                listed = listed || c.mlID == id;
            if (row->meGetCanView() == ColumnSetRightsRow::Check) {
                const State preferred = row->meGetIsDefault();
                const bool wasDefault = agent->mbGetIsColumnSetDefault(id);
                // A mixed Preferred box keeps each item's own setting. If one user prefers the set
                // and another merely lists it, both compare equal to their old value and neither
                // is touched.
                const bool isDefault = preferred == ColumnSetRightsRow::Check
                    || (preferred == ColumnSetRightsRow::CheckHalf && wasDefault);
                // Only a change marks the record.
                if (!listed || wasDefault != isDefault)
                    agent->mvAddCustomColumnSet(id, isDefault, true);
            } else if (row->meGetCanView() == ColumnSetRightsRow::CheckNo && listed) {
                agent->mvDeleteCustomColumnSet(id);
            }
        }
    }
}

bool ColumnOptionsPage::mbRemovePopUpDialogs()
{
    // Goes through m_rows rather than the list, so rows of kinds not shown now are covered too.
    for (ColumnSetRightsRow *row : std::as_const(m_rows))
        row->mbRemovePopUpDialog();
    return true;
}
