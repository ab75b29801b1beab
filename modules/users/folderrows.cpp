/*
 * Turns permission bits into list rows that show and edit a right for several users or groups at
 * once. The bit rows store no check state of their own: they ask their owner row for it and pass
 * changes back to it. A folder row answers from per-bit counts built up from its added records,
 * and a change updates those counts before it is written to the edited items. The state and
 * transition selections bypass records and counts and work directly on the items' agents. A folder
 * row therefore needs a record before it can be changed, since the folder id and path come from
 * the first one.
 */
#include "modules/users/folderrows.h"

#include "modules/users/pxcommon.h"
#include "modules/users/ugitem.h"

#include "outside/querion/spumrecords.h"
#include "shared/infra/softassert.h"
#include "shared/ui/vlistctrl.h"

namespace folderrows {

namespace {

// Bit 26 is a gap in the range: both bit lists skip it, gbIsListed refuses it and the name table
// has no entry for it.
constexpr std::uint64_t kNoPermission = 0x4000000;
// Bit 35, the last one the loop in allFolderBits visits. It needs 64 bits, so masks must not be
// narrowed to 32 bits on the way.
constexpr std::uint64_t kHighestBit = 0x800000000ULL;
// Bits an item folder does not list.
constexpr std::uint64_t kNotInItems = 0x10 | 0x400 | 0x4000 | 0x40000 | 0x200000 | 0x400000;
// The bits of 0..35 that are no state permissions.
constexpr std::uint64_t kNotStateBits = 0x321c7bec0ULL;

struct BitText
{
    std::uint64_t bit;
    const char *name;
};

// The English names of the folder permissions, shown when no language file
// holds them.
const BitText kFolderBitTexts[] = {
    {0x1, "Read files"},
    {0x2, "Check out files"},
    {0x4, "Check in files"},
    {0x8, "Add and rename files"},
    {0x10, "Delete files and folders"},
    {0x20, "Change the state of files"},
    {0x40, "Undo check-outs of other users"},
    {0x80, "Destroy deleted files"},
    {0x100, "Share files between folders"},
    {0x200, "Set revisions"},
    {0x400, "Rename and move folders"},
    {0x800, "Read file history"},
    {0x1000, "Change file data cards"},
    {0x2000, "Change folder data cards"},
    {0x4000, "Move files between folders"},
    {0x8000, "Read all versions"},
    {0x10000, "Save data cards in the folder"},
    {0x20000, "Use file templates"},
    {0x40000, "Copy folder trees"},
    {0x80000, "Read bills of materials"},
    {0x100000, "Change bills of materials"},
    {0x200000, "Change folder properties"},
    {0x400000, "Change folder permissions"},
    {0x800000, "Create subfolders"},
    {0x1000000, "Get latest versions"},
    {0x2000000, "Pin files"},
    {0x8000000, "Label versions"},
    {0x10000000, "Edit labels"},
    {0x20000000, "Delete labels"},
    {0x40000000, "Run tasks on files"},
    {0x80000000ULL, "Send files by mail"},
    {0x100000000ULL, "Copy files out of the vault"},
    {0x200000000ULL, "Replace archived versions"},
    {0x400000000ULL, "Move versions to cold storage"},
    {0x800000000ULL, "Read protected variables"},
};

const BitText kTransitionBitTexts[] = {
    {0x1, "Permit the transition"},
    {0x2, "Permit the transition without its conditions"},
    {0x4, "Be notified of the transition"},
};

// Yields a null string for a bit the table lacks, such as 0x4000000, so the text lookup then gets
// an empty fallback.
QString englishName(const BitText *table, std::size_t count, std::uint64_t bit)
{
    for (std::size_t i = 0; i < count; ++i) {
        if (table[i].bit == bit)
            return QString::fromLatin1(table[i].name);
    }
    return QString();
}

} // namespace

// Built once on the first call and shared afterwards, so callers may keep the reference. Bits 0 to
// 35 less the gap make 35 entries.
const QList<std::uint64_t> &allFolderBits()
{
    static const QList<std::uint64_t> bits = [] {
        QList<std::uint64_t> out;
        for (std::uint64_t bit = 1; bit <= kHighestBit; bit <<= 1) {
            if (bit != kNoPermission)
                out.append(bit);
        }
        return out;
    }();
    return bits;
}

// The folder type matters just for item folders: 0x4000 is listed for a normal folder but not for
// an item folder, while 0x1 is listed for both.
bool gbIsListed(std::uint64_t bit, long folderType)
{
    if (bit == kNoPermission)
        return false;
    return folderType != FolderType_Items || (bit & kNotInItems) == 0;
}

QString gsFolderBitName(std::uint64_t bit)
{
    const QString english = englishName(kFolderBitTexts, std::size(kFolderBitTexts), bit);
    // The lookup key has 32 bits, so bits from 2^31 up go to a second section and are renumbered
    // from 1: 0x80000000 becomes 1, 0x100000000 becomes 2 and 0x800000000 becomes 16. Cast without
    // the shift, 0x100000000 would turn into 0.
    if (bit > 0x7FFFFFFFULL)
        return peoplex::sectionText(QStringLiteral("FolderRightBits2"), std::uint32_t(bit >> 31), english);
    return peoplex::sectionText(QStringLiteral("FolderRightBits"), std::uint32_t(bit), english);
}

QString gsFolderBitDescription(std::uint64_t bit)
{
    const QString text = bit > 0x7FFFFFFFULL
        ? peoplex::sectionText(QStringLiteral("FolderRightBitsDesc2"), std::uint32_t(bit >> 31), QString())
        : peoplex::sectionText(QStringLiteral("FolderRightBitsDesc"), std::uint32_t(bit), QString());
    // A lone question mark counts as no description, so callers can simply test for an empty text.
    return text == QLatin1String("?") ? QString() : text;
}

const QList<std::uint64_t> &stateBits()
{
    static const QList<std::uint64_t> bits = [] {
        QList<std::uint64_t> out;
        // 0x4000000 carries no permission: listed, it was a row without a
        // name.
        for (int i = 0; i <= 35; ++i) {
            const std::uint64_t bit = std::uint64_t(1) << i;
            // Of the 36 bits tried, the mask drops 17 and the gap one more, which leaves 18.
            if ((bit & kNotStateBits) == 0 && bit != kNoPermission)
                out.append(bit);
        }
        return out;
    }();
    return bits;
}

const QList<std::uint64_t> &transitionBits()
{
    static const QList<std::uint64_t> bits {1, 2, 4};
    return bits;
}

QString gsTransitionBitName(std::uint64_t bit)
{
    return peoplex::sectionText(QStringLiteral("TransitionRightBits"), std::uint32_t(bit),
                                englishName(kTransitionBitTexts, std::size(kTransitionBitTexts), bit));
}

QString gsItemsText() { return peoplex::fileText(QStringLiteral("Partloom"), 1, QStringLiteral("Items")); }

void gvMarkBitRows(VListCtrl *list, std::uint64_t mask, const QMap<std::uint64_t, std::set<QString>> &names)
{
    for (int i = 0; i < list->arraySize(); ++i) {
        // The cast is unchecked, so the list may hold bit rows or null entries but no other kind
        // of row.
        auto *row = static_cast<FolderValueBitRow *>(list->arrayRow(i));
        if (!row)
            continue;
        // The mask is about inheritance alone; the check in column 0 comes from the owner row and
        // is not touched here.
        const bool inherited = (mask & row->meGetBit()) != 0;
        row->mvSetInhPerm(inherited);
        // The groups are just stored here and reach the pop-up when it is next shown. A row that
        // is no longer inherited must close its pop-up now, because mbShowInhDialog returns early
        // for such a row and would not close it.
        if (inherited)
            row->mvSetGroupData(names.value(row->meGetBit()));
        else
            row->mbRemovePopUpDialog();
    }
    list->viewport()->update();
}

void gvCloseBitRowPopUps(VListCtrl *list)
{
    for (int i = 0; i < list->arraySize(); ++i) {
        if (auto *row = static_cast<FolderValueBitRow *>(list->arrayRow(i)))
            row->mbRemovePopUpDialog();
    }
}

} // namespace folderrows

using namespace folderrows;

// --- FolderValueAssignmentRow ------------------------------------------------------

FolderValueAssignmentRow::FolderValueAssignmentRow(const QString &rootText, const QList<UgItem *> &items,
                                                   const QString &folderText)
    : m_items(items)
    , m_root(rootText)
{
    // The folder path is appended directly to the root, so backslashes at the root's end would
    // double the separator.
    while (m_root.endsWith(QLatin1Char('\\')))
        m_root.chop(1);
    if (folderText.contains(QLatin1String("<items>")))
        m_type = FolderType_Items;
}

FolderValueAssignmentRow::~FolderValueAssignmentRow()
{
    // Gives back the references taken in mvAddRecord; the edited items are not owned and stay
    // untouched.
    for (SpUmFolderValue *record : std::as_const(m_records))
        record->Release();
}

void FolderValueAssignmentRow::mvGetText(int, QString &text, int length)
{
    if (m_records.isEmpty()) {
        text.clear();
        return;
    }
    text = m_root + QString(m_records.first()->moGetPath());
    text.chop(1); // the path's trailing backslash
    // One place of the length is kept free, so 260 allows 259 characters. The lower bound matters
    // because left() returns the whole string for a negative count.
    text = text.left(qMax(0, length - 1));
}

int FolderValueAssignmentRow::miGetImage(int) { return miGetImage(); }

int FolderValueAssignmentRow::miGetImage()
{
    if (m_records.isEmpty())
        return 4;
    if (m_records.first()->mlGetFolderID() == 1)
        return 18;
    return m_type == FolderType_Items ? 19 : 4;
}

// Compares with the number of edited items, not of records, so an item without a record counts as
// not holding the bit. With 3 items a count of 3 is granted, 0 not granted and 2 mixed. This
// relies on at most one record per item.
CheckState FolderValueAssignmentRow::meCountedState(std::uint64_t bit) const
{
    const int count = m_counts.value(bit, 0);
    if (count == 0)
        return CheckState_NotGranted;
    return count == m_items.size() ? CheckState_Granted : CheckState_Mixed;
}

CheckState FolderValueAssignmentRow::meGetRightState(std::uint64_t bit) { return meCountedState(bit); }

void FolderValueAssignmentRow::mvSetRightState(std::uint64_t bit, bool on)
{
    HS_ASSERT(!m_records.isEmpty(), return );
    const int all = int(m_items.size());
    // The count changes first, so the clicked bit falls into one of the two masks below and the
    // row shows its new state without reloading the records.
    m_counts[bit] = on ? all : 0;
    std::uint64_t set = 0;
    std::uint64_t clear = 0;
    // With 3 items and counts 0x1:3, 0x2:1, 0x4:0, switching on 0x8 gives set 0x9 and clear 0x4.
    // The mixed 0x2 is in neither mask, and neither is a bit without an entry in the counts.
    for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it) {
        if (it.value() == all)
            set |= it.key();
        else if (it.value() == 0)
            clear |= it.key();
    }
    const long folder = m_records.first()->mlGetFolderID();
    const QString path = m_records.first()->moGetPath();
    for (UgItem *item : std::as_const(m_items))
        mvApply(*item, set, clear, folder, path);
}

// A null record is ignored, which lets rows be constructed without one. Bits outside countedBits()
// are not counted, and a bit gets an entry in the counts once some record holds it.
void FolderValueAssignmentRow::mvAddRecord(SpUmFolderValue *record)
{
    if (!record)
        return;
    record->AddRef();
    m_records.append(record);
    const std::uint64_t value = std::uint64_t(record->mllGetValue());
    for (std::uint64_t bit : countedBits()) {
        if (value & bit)
            ++m_counts[bit];
    }
}

// Changes the edited items alone: this row keeps its records and counts, so its shown state does
// not follow by itself.
void FolderValueAssignmentRow::mvDelete()
{
    HS_ASSERT(!m_records.isEmpty(), return );
    const long folder = m_records.first()->mlGetFolderID();
    for (UgItem *item : std::as_const(m_items))
        mvDeleteFrom(*item, folder);
}

long FolderValueAssignmentRow::mlGetFolderID() const
{
    return m_records.isEmpty() ? 0 : m_records.first()->mlGetFolderID();
}

const QStringList &FolderValueAssignmentRow::moGetAllFolderPaths(const QString &prefix)
{
    // Without a record nothing is marked as built, so a call after the first record is added can
    // still fill the list. Once built, the prefix of later calls has no effect.
    if (m_pathsBuilt || m_records.isEmpty())
        return m_paths;
    m_pathsBuilt = true;
    QString path = prefix + QString(m_records.first()->moGetPath());
    for (;;) {
        const qsizetype cut = path.lastIndexOf(QLatin1Char('\\'));
        // Stops at the first backslash of the text, so the part before it is not listed alone.
        // Prefix "V" with path "\A\B\" gives "V\A\B", then "V\A", and ends there.
        if (cut <= 0 || cut == path.indexOf(QLatin1Char('\\')))
            break;
        path.truncate(cut);
        if (!path.isEmpty())
            m_paths.append(path);
    }
    return m_paths;
}

// --- FolderRightAssignmentRow ------------------------------------------------------

FolderRightAssignmentRow::FolderRightAssignmentRow(const QString &rootText, SpUmFolderRights *record,
                                                   const QList<UgItem *> &items, const QString &folderText)
    : FolderValueAssignmentRow(rootText, items, folderText)
{
    // Must be done here and not in the base constructor: counting calls the virtual countedBits(),
    // which is still pure while the base is being built.
    mvAddAssignment(record);
}

const QList<std::uint64_t> &FolderRightAssignmentRow::countedBits() const { return allFolderBits(); }

void FolderRightAssignmentRow::mvApply(UgItem &item, std::uint64_t set, std::uint64_t clear, long folder,
                                       const QString &path)
{
    item.mvSetFolderPermission(set, clear, folder, path);
}

void FolderRightAssignmentRow::mvDeleteFrom(UgItem &item, long folder) { item.mvDeleteFolderRightAssignment(folder); }

// The type comes from the caller, not from this row's own type. A normal folder gets 35 rows and
// an item folder 29; each new row takes a reference on this one as its owner.
void FolderRightAssignmentRow::mvAddRightsToList(VListCtrl &list, long folderType)
{
    for (std::uint64_t bit : allFolderBits()) {
        if (gbIsListed(bit, folderType))
            list.mvAddItem(new FolderRightBitRow(this, bit, gsFolderBitName(bit)));
    }
}

void FolderRightAssignmentRow::mvAddAssignment(SpUmFolderRights *record) { mvAddRecord(record); }

void FolderRightAssignmentRow::mvRemoveAssignment(std::uint64_t rights)
{
    // Runs backwards so that removing an entry does not shift those still to be checked. The value
    // must match exactly, not just share bits.
    for (qsizetype i = m_records.size() - 1; i >= 0; --i) {
        if (std::uint64_t(m_records[i]->mllGetValue()) == rights) {
            m_records[i]->Release();
            m_records.removeAt(i);
        }
    }
    for (std::uint64_t bit : allFolderBits()) {
        if (rights & bit)
            m_counts[bit] = qMax(0, m_counts.value(bit, 0) - 1);
    }
}

// Afterwards the row has no folder: its id reads 0, its text is empty and setting a bit asserts
// until a record is added again.
void FolderRightAssignmentRow::mvRemoveAllAssignments()
{
    for (SpUmFolderValue *record : std::as_const(m_records))
        record->Release();
    m_records.clear();
    m_counts.clear();
}

int FolderRightAssignmentRow::miGetRightsCount() { return int(allFolderBits().size()); }

// --- FolderRightAssignmentGroup ------------------------------------------------------

FolderRightAssignmentGroup::FolderRightAssignmentGroup(const QString &rootText, const QList<UgItem *> &items)
    : FolderRightAssignmentRow(rootText, nullptr, items, QString())
{}

// Gives back the references on the member rows; the base destructor sees to records and not to
// these.
FolderRightAssignmentGroup::~FolderRightAssignmentGroup() { mvClearRows(); }

void FolderRightAssignmentGroup::mvGetText(int, QString &text, int) { text.clear(); }

int FolderRightAssignmentGroup::miGetImage() { return 4; }

// Without member rows the answer is 16, a value apart from granted, not granted and mixed.
// Otherwise the rows must agree: granted, granted, not granted turns mixed at the third row, and a
// row that is itself mixed decides at once.
CheckState FolderRightAssignmentGroup::meGetRightState(std::uint64_t bit)
{
    if (m_rows.isEmpty())
        return CheckState(16);
    int answer = -1;
    for (FolderRightAssignmentRow *row : std::as_const(m_rows)) {
        const CheckState state = row->meGetRightState(bit);
        if (state == CheckState_Mixed || (answer >= 0 && answer != state))
            return CheckState_Mixed;
        answer = state;
    }
    return CheckState(answer);
}

// Each member row writes its own folder and updates its own counts. The base version could not be
// used, as the group is built without a record.
void FolderRightAssignmentGroup::mvSetRightState(std::uint64_t bit, bool on)
{
    for (FolderRightAssignmentRow *row : std::as_const(m_rows))
        row->mvSetRightState(bit, on);
}

void FolderRightAssignmentGroup::mvClearRows()
{
    for (FolderRightAssignmentRow *row : std::as_const(m_rows))
        row->Release();
    m_rows.clear();
}

// The reference keeps the row alive for the group even if a list drops it meanwhile; mvClearRows
// gives it back. Adding the same row twice is not prevented, but the references stay balanced.
void FolderRightAssignmentGroup::mvAddRow(FolderRightAssignmentRow *row)
{
    if (!row)
        return;
    row->AddRef();
    m_rows.append(row);
}

// --- FolderValueBitRow ------------------------------------------------------------

FolderValueBitRow::FolderValueBitRow(FolderValueAssignmentRow *owner, std::uint64_t bit, const QString &text)
    : m_owner(owner)
    , m_bit(bit)
    , m_text(text)
{
    setShown(true);
}

FolderValueBitRow::~FolderValueBitRow()
{
    // Closed before it is deleted, since it may still be on screen when the row goes.
    mbRemovePopUpDialog();
    delete m_popup;
}

void FolderValueBitRow::mvGetText(int column, QString &text, int length)
{
    text = column == 0 ? m_text.left(qMax(0, length - 1)) : QString();
}

// Column 0 shows the check; the other columns show the groups mark, or the empty image when the
// bit is not inherited.
int FolderValueBitRow::miGetImage(int column)
{
    if (column == 0)
        return miGetImage();
    return m_inherited ? rightsrows::imgGroups : rightsrows::imgEmpty;
}

int FolderValueBitRow::miGetImage() { return rightsrows::checkImage(m_owner->meGetRightState(m_bit)); }

bool FolderValueBitRow::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    return mbOnCheckInput(bits, point, item, column, list);
}

// A change in the groups column is ignored. Any state but 0 switches the bit on, so a mixed value
// of 2 passed in grants it to all edited items.
void FolderValueBitRow::mvSetCheck(int column, int state)
{
    if (column <= 0)
        m_owner->mvSetRightState(m_bit, state != 0);
}

int FolderValueBitRow::miGetCheck(int) { return m_owner->meGetRightState(m_bit); }

// Plain movement closes the pop-up and hovering opens it; both share one method, so the conditions
// on column and inheritance are the same.
bool FolderValueBitRow::mbOnMouseMoveImpl(int, int column, QRect &iconRect, unsigned, QPoint &, VListCtrl *list)
{
    return mbShowInhDialog(false, column, iconRect, list);
}

bool FolderValueBitRow::mbOnMouseHoverImpl(int, int column, QRect &iconRect, unsigned, QPoint &, VListCtrl *list)
{
    return mbShowInhDialog(true, column, iconRect, list);
}

// Copies the current title and groups just before showing, so groups replaced by gvMarkBitRows
// since the last time are picked up.
void FolderValueBitRow::moSetUserData()
{
    m_popupData.moTitle = m_text;
    m_popupData.moGroups = m_groups;
}

// The result tells whether the pointer is on an inherited mark, not whether a pop-up is visible:
// it is also true after closing, and when no pop-up could be created for lack of a list.
bool FolderValueBitRow::mbShowInhDialog(bool show, int column, QRect &iconRect, VListCtrl *list)
{
    if (column != 1 || !m_inherited)
        return false;
    if (!m_popup) {
        if (!list)
            return true;
        // Created on first use and then kept for the row's lifetime, so later calls just show or
        // close it.
        m_popup = new rightsrows::InhPopup(list->viewport());
    }
    if (show) {
        moSetUserData();
        m_popup->mvShow(m_popupData, iconRect);
    } else {
        m_popup->mvClose();
    }
    return true;
}

// Closes the pop-up but keeps the object for reuse; the destructor deletes it. False means that
// none was ever created.
bool FolderValueBitRow::mbRemovePopUpDialog()
{
    if (!m_popup)
        return false;
    m_popup->mvClose();
    return true;
}

// --- StateRightSelectionRow ------------------------------------------------------

StateRightSelectionRow::StateRightSelectionRow(long workflowId, const QStringList &stateNames,
                                               const QList<UgItem *> &items)
    : FolderRightAssignmentRow(QString(), nullptr, items, QString())
    , m_names(stateNames)
    , m_workflowId(workflowId)
{}

CheckState StateRightSelectionRow::meGetRightState(std::uint64_t bit)
{
    if (m_items.isEmpty())
        return CheckState(16);
    // 16 means nothing seen yet, 1 all set, 0 none set and 2 mixed. Over two states, set then not
    // set runs 16, 1, 2; once at 2 it stays there. With no picked states 16 is returned.
    int answer = 16;
    for (UgItem *item : std::as_const(m_items)) {
        const RefPtr<SpUmAgent> agent = item->mpoGetItem();
        for (const QString &name : std::as_const(m_names)) {
            // An item without an agent reads as not holding the bit, so beside items that hold it
            // the result is mixed.
            const bool set = agent && (std::uint64_t(agent->meGetStatusRights(m_workflowId, name)) & bit) != 0;
            if (set)
                answer = answer == 16 ? 1 : answer == 0 ? 2 : answer;
            else
                answer = answer == 16 ? 0 : answer == 1 ? 2 : answer;
        }
        if (answer == 2)
            break;
    }
    return CheckState(answer);
}

void StateRightSelectionRow::mvSetRightState(std::uint64_t bit, bool on)
{
    for (UgItem *item : std::as_const(m_items)) {
        const RefPtr<SpUmAgent> agent = item->mpoGetItem();
        if (!agent)
            continue;
        for (const QString &name : std::as_const(m_names)) {
            // Read afresh for each state, so the other bits, which may differ between states and
            // items, are kept.
            std::uint64_t mask = std::uint64_t(agent->meGetStatusRights(m_workflowId, name));
            mask = on ? (mask | bit) : (mask & ~bit);
            agent->mvSetStatusRights(m_workflowId, name, std::int64_t(mask), true);
        }
    }
}

void StateRightSelectionRow::mvAddStateRightsToList(VListCtrl &list)
{
    for (std::uint64_t bit : stateBits())
        list.mvAddItem(new FolderRightBitRow(this, bit, gsFolderBitName(bit)));
}

// Hides the static of the base class instead of overriding it: a call through
// FolderRightAssignmentRow still gives the number of folder bits.
int StateRightSelectionRow::miGetRightsCount() { return int(stateBits().size()); }

// --- TransitionRightSelectionRow ------------------------------------------------------

TransitionRightSelectionRow::TransitionRightSelectionRow(long workflowId, const QList<long> &transitionIds,
                                                         const QList<UgItem *> &items)
    : FolderRightAssignmentRow(QString(), nullptr, items, QString())
    , m_ids(transitionIds)
    , m_workflowId(workflowId)
{}

CheckState TransitionRightSelectionRow::meGetRightState(std::uint64_t bit)
{
    if (m_items.isEmpty())
        return CheckState(16);
    // Combines as in the state selection, here over items and picked transitions: 16 until the
    // first pair is read, then 1, 0 or 2.
    int answer = 16;
    for (UgItem *item : std::as_const(m_items)) {
        const RefPtr<SpUmAgent> agent = item->mpoGetItem();
        for (long id : std::as_const(m_ids)) {
            const bool set = agent && (agent->meGetTransitionRights(m_workflowId, id) & bit) != 0;
            if (set)
                answer = answer == 16 ? 1 : answer == 0 ? 2 : answer;
            else
                answer = answer == 16 ? 0 : answer == 1 ? 2 : answer;
        }
        if (answer == 2)
            break;
    }
    return CheckState(answer);
}

void TransitionRightSelectionRow::mvSetRightState(std::uint64_t bit, bool on)
{
    bool linked = false;
    for (UgItem *item : std::as_const(m_items)) {
        const RefPtr<SpUmAgent> agent = item->mpoGetItem();
        if (!agent)
            continue;
        for (long id : std::as_const(m_ids)) {
            unsigned mask = agent->meGetTransitionRights(m_workflowId, id);
            if (on) {
                mask |= unsigned(bit);
                // Keeps bit 2 from standing without bit 1. Granting 2 on a mask of 0 gives 3, and
                // withdrawing 1 from 7 gives 6 and then 4; bit 4 is independent of both.
                if (bit == 2) {
                    mask |= 1;
                    linked = true;
                }
            } else {
                mask &= ~unsigned(bit);
                if (bit == 1) {
                    mask &= ~2u;
                    linked = true;
                }
            }
            agent->mvSetTransitionRights(m_workflowId, id, mask, true);
        }
    }
    // The linked bit belongs to another row than the clicked one, so the whole list is repainted.
    // Without a list on record the rights are still written, just not redrawn here.
    if (linked && m_list)
        m_list->viewport()->update();
}

void TransitionRightSelectionRow::mvAddTransitionRightsToList(VListCtrl &list)
{
    // Remembered for the repaint in mvSetRightState. The pointer is not owned, so the list must
    // still exist whenever a bit is set through this row.
    m_list = &list;
    for (std::uint64_t bit : transitionBits())
        list.mvAddItem(new FolderRightBitRow(this, bit, gsTransitionBitName(bit)));
}

int TransitionRightSelectionRow::miGetRightsCount() { return int(transitionBits().size()); }
