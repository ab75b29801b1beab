/*
 * Holds the logic behind the user and group property dialogs as plain state that widgets show and
 * edit. A model takes references on the edited items and builds one row per system permission;
 * reading the items' permissions merges them into row states, clicks change those states, and a
 * transfer turns them into grant and revoke lists applied to each user record. The user model adds
 * the page table, the password rule and the per-file group rows. States must be read before a
 * transfer, because rows that were never read or clicked are left out of it. Per-file groups are
 * written back only after they were loaded.
 */
#include "modules/users/userpropmodel.h"

#include "modules/users/arcserv.h"
#include "modules/users/pxcommon.h"
#include "modules/users/sendmail.h"
#include "modules/users/ugitem.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spdocument.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/vlistctrl.h"

#include "platform/hresult_codes.h"
#include "platform/tick.h"

#include <QHash>

namespace peoplex {

// The values are compared as whole numbers, never tested as masks: 1025 is a permission of its own
// although its bits equal 1024 and 1 together. The position here fixes the row order, and a value
// absent from this table gets no row, so a transfer leaves it untouched in a user's list.
const std::array<std::uint32_t, 40> kSysRightOrder = {
    1u,       2u,       4u,       8u,        16u,       32u,       64u,        128u,       256u,       512u,
    1024u,    4096u,    8192u,    16384u,    32768u,    65536u,    131072u,    262144u,    524288u,    1048576u,
    2097152u, 4194304u, 8388608u, 16777216u, 33554432u, 67108864u, 134217728u, 268435456u, 536870912u, 1073741824u,
    1025u,    1026u,    1027u,    1028u,     1029u,     1030u,     1031u,      1032u,      1033u,      1034u};

// A key that cannot be opened counts as the option being off, and so does a missing value. Any
// number other than 0 turns it on, so 2 counts as well as 1.
bool gbUseWebClient()
{
    Registry key;
    DWORD value = 0;
    if (!key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Helmstead"), KEY_ALL_ACCESS, true))
        return false;
    return key.mbGetDword(QStringLiteral("UseWebClient"), value) && value != 0;
}

// Stricter than the web client option: only exactly 1 turns automation on, so a stored 2 leaves it
// off.
bool gbUiAutomation()
{
    Registry key;
    DWORD value = 0;
    if (!key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey(), KEY_ALL_ACCESS, true))
        return false;
    return key.mbGetDword(QStringLiteral("UIAutomation"), value) && value == 1;
}

bool gbIsSysRightListed(std::uint32_t value, bool useWebClient)
{
    // This test has to come before the table search, since 4096 is in kSysRightOrder and would
    // otherwise be found there and listed.
    if (value == kRightCantIgnoreWarnings)
        return false;
    // 128 is in the table too, so without the option it must be turned away here. Its row still
    // exists in the model and still takes part in reading and saving.
    if (value == kRightWebClient && !useWebClient)
        return false;
    for (std::uint32_t known : kSysRightOrder) {
        if (known == value)
            return true;
    }
    return false; // 2048 and anything else the vault may hold
}

namespace {

// The English name and description of every system permission: the texts
// shown when no language file holds them.
struct SysRightText
{
    std::uint32_t value;
    const char *name;
    const char *description;
};

// Keep this in step with kSysRightOrder: a permission with a row there but no entry here is shown
// by its number. The texts are converted with fromLatin1, so they must stay within Latin-1.
const SysRightText kSysRightTexts[] = {
    {1, "Administer users and groups", "Create, change and delete users and groups and their permissions."},
    {2, "Administer workflows", "Create and change workflows, their states and transitions."},
    {4, "Administer add-ins", "Add, update and remove the add-ins of the vault."},
    {8, "Cannot change own settings", "The user may not change his own settings."},
    {16, "Cannot change own password", "The user may not change his own password."},
    {32, "Cannot create local views", "The user may not create local views of the vault."},
    {64, "Edit data cards", "Open, change and save the data cards of the vault in the card editor."},
    {128, "Use the web client", "Log in to the vault through the web client."},
    {256, "Administer file templates", "Create and change the file templates of the vault."},
    {512, "Administer shared searches", "Create and change the searches offered to every user."},
    {1024, "Administer archive server settings", "Change the settings the archive server keeps for the vault."},
    {4096, "Can't ignore warnings", "Warnings that block an operation cannot be ignored."},
    {8192, "Administer document types", "Create and change the document types of the vault."},
    {16384, "Administer variables", "Create and change the variables of the vault."},
    {32768, "Administer revision numbers", "Create and change the revision number schemes of the vault."},
    {65536, "Administer column sets", "Create and change the column sets of lists and bills of materials."},
    {131072, "Administer card lists", "Create and change the value lists of data cards."},
    {262144, "Administer serial numbers", "Create and change the serial number generators of the vault."},
    {524288, "Administer bills of materials", "Change the settings of the bills of materials."},
    {1048576, "Administer the message system", "Change the mail settings of the vault."},
    {2097152, "Administer items", "Change the item settings of the vault."},
    {4194304, "Administer replication and archive status", "Change replication and see the archive status."},
    {8388608, "Administer the vault and file types",
     "Change the properties of the vault, read its logs and change its file types."},
    {16777216, "Save search cards", "Save search cards in the vault."},
    {33554432, "Save template cards", "Save the cards of file templates in the vault."},
    {67108864, "Administer user menus", "Change the menu commands offered to users."},
    {134217728, "Refuse login", "The user may not log in to the vault (the built-in administrator always may)."},
    {268435456, "Administer cold storage", "Change the cold storage schemas of the vault."},
    {536870912, "Administer indexing", "Change the indexing settings of the vault."},
    {1073741824, "Administer web API servers", "Add and remove the web API servers of the vault."},
    {1025, "Administer tasks", "Add, change and remove the tasks of the vault."},
    {1026, "Launch tasks", "Start tasks by hand."},
    {1027, "Schedule tasks", "Change when tasks run."},
    {1028, "Cancel tasks", "Stop tasks that are running."},
    {1029, "See task history", "Read the history of every task."},
    {1030, "Configure task add-ins", "Change the settings of the add-ins that offer tasks."},
    {1031, "Set task permissions", "Choose who may run each task."},
    {1032, "Set task notifications", "Choose who is told about each task."},
    {1033, "Remove task computers", "Remove the computers an add-in of a task runs on."},
    {1034, "See the task list", "Open the list of tasks."},
};

// Returns null for an unlisted value, which both callers have to handle; the result points into
// the static table and must not be freed.
const SysRightText *sysRightText(std::uint32_t value)
{
    for (const SysRightText &t : kSysRightTexts) {
        if (t.value == value)
            return &t;
    }
    return nullptr;
}

} // namespace

QString gsSysRightName(std::uint32_t value)
{
    // A value the vault holds that no row lists (2048, or one from a later
    // build) is named by its number rather than by a question mark.
    const SysRightText *t = sysRightText(value);
    // The hexadecimal digits alone are put in upper case, so the prefix keeps its small x: 2048
    // has no entry and becomes "Permission 0x800".
    return sectionText(QStringLiteral("SysRightBits"), value,
                       t ? QString::fromLatin1(t->name)
                         : QStringLiteral("Permission 0x") + QString::number(value, 16).toUpper());
}

QString gsSysRightDescription(std::uint32_t value)
{
    const SysRightText *t = sysRightText(value);
    // An unlisted value falls back to an empty text, which makes the tooltip consist of the name
    // alone.
    return sectionText(QStringLiteral("SysRightBitsDesc"), value, t ? QString::fromLatin1(t->description) : QString());
}

QString gsSysRightTooltip(std::uint32_t value)
{
    QString tip = gsSysRightName(value);
    const QString description = gsSysRightDescription(value);
    if (!description.isEmpty())
        tip += QLatin1Char('\n') + description;
    return tip;
}

void gvReadSystemRights(VaultInfo *vault, QWidget *owner)
{
    // Without a vault or its manager nothing is reported and the rights already held stay as they
    // are.
    if (!vault || !vault->mpoGetSpMgr(1))
        return;
    HRESULT hr = E_FAIL;
    if (IAdminServices *services = hs::adminServices()) {
        // On this path the service is the one to refill the vault's rights; the code below only
        // records the time or handles the failure.
        hr = services->mhReloadRights(vault);
    } else {
        SpUser *users = vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>();
        Lst<unsigned> rights;
        // A missing user provider becomes E_POINTER, so it ends in the same failure branch as a
        // database error.
        hr = users ? users->mhGetSystemRights(long(vault->m_userId), rights) : E_POINTER;
        if (SUCCEEDED(hr)) {
            // The old rights are dropped only once the new list has been read, and dropped first
            // so that repeated calls do not pile up duplicates.
            vault->m_rights.RemoveAll();
            for (unsigned r : rights)
                vault->m_rights.AddTail(r);
        }
    }
    if (SUCCEEDED(hr)) {
        // The time is renewed only after a successful read; a failure leaves the earlier value in
        // place.
        vault->m_loginTime = hs::getTickCount();
        return;
    }
    // Rights are cleared before the message is shown, so a failed read leaves the user with none
    // rather than with stale ones, even while the box is open.
    vault->m_rights.RemoveAll();
    messageBox(text(89, QStringLiteral("Error reading permissions from the database.")) + QLatin1Char('\n')
                   + errorText(hr),
               MB_ICONERROR, owner);
}

} // namespace peoplex

using namespace peoplex;

// --- SysPermRow ----------------------------------------------------------------

SysPermRow::SysPermRow(int permission, const QString &name, int state)
    : m_state(state)
    , m_name(name)
    , m_permission(permission)
{
    setShown(true);
}

SysPermRow::~SysPermRow() { delete m_popup; }

void SysPermRow::mvGetText(int column, QString &text, int length)
{
    // The length counts a place for a terminator, so a length of 10 yields at most 9 characters.
    // The lower bound of 0 matters because QString::left returns the whole string for a negative
    // count.
    text = column == 0 ? m_name.left(qMax(0, length - 1)) : QString();
}

int SysPermRow::miGetImage(int column)
{
    // Removing the unknown bit turns 16 into 0, so an unread row looks unchecked, while 0, 1 and 2
    // pass through unchanged as image numbers.
    if (column == 0)
        return m_state & ~kSysStateUnknown;
    return m_inherited ? rightsrows::imgGroups : rightsrows::imgEmpty;
}

int SysPermRow::miGetImage() { return m_state & ~kSysStateUnknown; }

bool SysPermRow::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    return mbOnCheckInput(bits, point, item, column, list);
}

void SysPermRow::mvSetCheck(int column, int state)
{
    // The second column only shows the mark for inherited permissions, so a check aimed at it
    // changes nothing.
    if (column > 0)
        return;
    m_modified = true;
    // A click always settles on 0 or 1. A mixed row (2) therefore becomes a decision for all
    // edited items, and a click cannot bring the mixed state back.
    m_state = state ? 1 : 0;
}

int SysPermRow::miGetCheck(int) { return m_state & ~kSysStateUnknown; }

bool SysPermRow::mbOnMouseMoveImpl(int, int column, QRect &iconRect, unsigned, QPoint &point, VListCtrl *list)
{
    // Plain movement asks to close the popup, while resting on the cell, handled by the hover
    // method below, asks to show it.
    return mbShowInhDialog(false, column, iconRect, point, list);
}

bool SysPermRow::mbOnMouseHoverImpl(int, int column, QRect &iconRect, unsigned, QPoint &point, VListCtrl *list)
{
    return mbShowInhDialog(true, column, iconRect, point, list);
}

// Returns false when the cell has no popup to offer, that is outside column 1 or for a permission
// that is not inherited. True means the event concerned this cell, even if nothing became visible.
bool SysPermRow::mbShowInhDialog(bool show, int column, QRect &iconRect, const QPoint &, VListCtrl *list)
{
    if (column != 1 || !m_inherited)
        return false;
    // The popup is created on first use and then kept for the life of the row. Without a list
    // there is no viewport to parent it to, so the call ends early.
    if (!m_popup) {
        if (!list)
            return true;
        m_popup = new rightsrows::InhPopup(list->viewport());
    }
    if (show) {
        // The data is refilled at each showing, so groups set after the popup was created appear
        // the next time it opens.
        m_popupData.moTitle = m_name;
        m_popupData.moGroups = m_groups;
        m_popup->mvShow(m_popupData, iconRect);
    } else {
        m_popup->mvClose();
    }
    return true;
}

// Closes the popup but keeps the object for the next showing; the result tells whether one had
// been created, not whether it was visible.
bool SysPermRow::mbRemovePopUpDialog()
{
    if (!m_popup)
        return false;
    m_popup->mvClose();
    return true;
}

// --- ItemPropModel -------------------------------------------------------------

ItemPropModel::ItemPropModel(const QList<UgItem *> &items, VaultInfo *vault, int flags) : m_vault(vault), m_flags(flags)
{
    // Rows are made for hidden permissions as well, so that their states are read and the warnings
    // page can reach the row of 4096 through m_cantIgnoreWarnings.
    for (std::uint32_t value : kSysRightOrder) {
        auto *row = new SysPermRow(int(value), gsSysRightName(value), kSysStateUnknown);
        // This reference belongs to m_sysRows and is given back in the destructor; the extra
        // pointer to the 4096 row holds none of its own.
        row->AddRef();
        m_sysRows.append(row);
        if (value == kRightCantIgnoreWarnings)
            m_cantIgnoreWarnings = row;
    }
    // Null entries are dropped here, which is why the other methods use the items without checking
    // them. The size of m_items can thus be smaller than that of the list passed in.
    for (UgItem *item : items) {
        if (!item)
            continue;
        item->AddRef();
        m_items.append(item);
    }
}

ItemPropModel::~ItemPropModel()
{
    for (SysPermRow *row : std::as_const(m_sysRows))
        row->Release();
    // Releases whatever items the model holds at this moment; after mvSwapItems these are the
    // swapped-in ones, and the others are the caller's to release.
    for (UgItem *item : std::as_const(m_items))
        item->Release();
}

// The rows are lent without an added reference, so they must not be used after the model is gone.
QList<SysPermRow *> ItemPropModel::moListedSysRows(bool useWebClient) const
{
    QList<SysPermRow *> listed;
    for (SysPermRow *row : m_sysRows) {
        if (gbIsSysRightListed(std::uint32_t(row->miGetPermission()), useWebClient))
            listed.append(row);
    }
    return listed;
}

// Gives null for a value without a row, such as 2048. The returned row remains owned by the model.
SysPermRow *ItemPropModel::mpoSysRow(std::uint32_t value) const
{
    for (SysPermRow *row : m_sysRows) {
        if (std::uint32_t(row->miGetPermission()) == value)
            return row;
    }
    return nullptr;
}

void ItemPropModel::mvReadSystemStates()
{
    // A single item simply overwrites the states, so this branch may run again at any time. An
    // item that yields no agent counts as having no permission.
    if (m_items.size() == 1) {
        const RefPtr<SpUmAgent> agent = m_items.first()->mpoGetItem();
        for (SysPermRow *row : std::as_const(m_sysRows)) {
            const bool has = agent && agent->mbHasSystemPermission(unsigned(row->miGetPermission()));
            row->mvSetState(has ? 1 : 0);
        }
        return;
    }
    // The merge builds on the state a row already has and so expects the rows to start at unknown
    // (16). With no items at all they stay at 16 and a later transfer changes nothing.
    for (UgItem *item : std::as_const(m_items)) {
        const RefPtr<SpUmAgent> agent = item->mpoGetItem();
        for (SysPermRow *row : std::as_const(m_sysRows)) {
            const bool has = agent && agent->mbHasSystemPermission(unsigned(row->miGetPermission()));
            // The first item sets 1 or 0, the first one that differs makes it 2, and 2 then stays.
            // For has, lacks, has the state runs 16, 1, 2, 2; for lacks, lacks it runs 16, 0, 0.
            const int s = row->miGetState();
            if (has)
                row->mvSetState(s == kSysStateUnknown ? 1 : s == 0 ? 2 : s);
            else
                row->mvSetState(s == kSysStateUnknown ? 0 : s == 1 ? 2 : s);
        }
    }
}

void ItemPropModel::mvSplitWarnOps(Lst<unsigned> &granted, Lst<unsigned> &revoked) const
{
    granted.RemoveAll();
    revoked.RemoveAll();
    // States 2 and 16 fall through both tests on purpose: they stand for no decision, so each item
    // keeps what it had. Adding at the head reverses the row order, which soApplySystemPermissions
    // reverses back.
    for (SysPermRow *row : m_sysRows) {
        if (row->miGetState() == 1)
            granted.AddHead(unsigned(row->miGetPermission()));
        else if (row->miGetState() == 0)
            revoked.AddHead(unsigned(row->miGetPermission()));
    }
}

Lst<unsigned> ItemPropModel::soApplySystemPermissions(const Lst<unsigned> &current, const Lst<unsigned> &granted,
                                                      const Lst<unsigned> &revoked)
{
    // Works on a copy, so the caller's list is unchanged. Values in neither list survive,
    // including those without a row such as 2048.
    Lst<unsigned> result = current;
    // With current {64} and rows 1 and 2 granted, the split delivers {2, 1}; adding each at the
    // head gives {1, 2, 64}, so new values end up in row order.
    for (unsigned value : granted) {
        if (!result.Find(value))
            result.AddHead(value);
    }
    // The loop removes repeated entries too; one removal would leave the permission in force if it
    // was stored twice. Since this runs last, a value in both lists ends up revoked.
    for (unsigned value : revoked) {
        while (LstPos pos = result.Find(value))
            result.RemoveAt(pos);
    }
    return result;
}

// The order of appending is the order offered, and it does not follow the link ids: with all three
// present the result is 3, 1, 0.
QList<int> ItemPropModel::moCommandLinks(bool hasPasswordCommand, bool itemsAreUsers) const
{
    QList<int> links;
    const bool single = m_items.size() == 1;
    if (single && hasPasswordCommand && itemsAreUsers)
        links.append(kLinkSetPassword);
    // "Send Mail..." needs the desktop's mail composer.
    if ((m_flags & kPropFlagSendMail) && single && !gsMailComposer().isEmpty())
        links.append(kLinkSendMail);
    if (m_flags & kPropFlagSettings)
        links.append(kLinkSettings);
    return links;
}

// --- UserPropModel -------------------------------------------------------------

UserPropModel::UserPropModel(const QList<UgItem *> &items, VaultInfo *vault, int flags, bool maySetPassword)
    : ItemPropModel(items, vault, flags)
    , m_maySetPassword(maySetPassword)
{
    // The checks in this constructor can only take the caller's permission away, never grant it.
    // The explicit this is needed because the parameter hides the items() method. Passing this
    // test also guarantees that first() below has an item.
    if (this->items().size() != 1 || !mbIsEditable())
        m_maySetPassword = false;
    if (!vault)
        m_maySetPassword = false;
    if (m_maySetPassword) {
        ArcServ server;
        int options = 0;
        // If the server cannot be reached or does not answer, setting a password is refused rather
        // than assumed to be possible.
        if (FAILED(server.mhAttach(vault)) || FAILED(server.mhGetVaultFlags(options))) {
            m_maySetPassword = false;
        } else if (options & 8) {
            bool creation = false;
            // Starting at 8 makes refusal the default: if the item has no user record the type is
            // never asked for, and the test below then fails on bit 8.
            int type = 8;
            const RefPtr<SpUmUser> user = this->items().first()->mpoGetUser();
            HRESULT hr = server.mhIsLoginCreationEnabled(creation);
            if (SUCCEEDED(hr) && user)
                hr = server.mhGetLoginType(user->moGetName(), type);
            // Permission survives only if both calls succeeded, creation is enabled and the type
            // has neither bit 8 nor bit 2. Type 4 would pass, while 10 (8 + 2) would not.
            if (FAILED(hr) || (type & 8) || !creation || (type & 2))
                m_maySetPassword = false;
        }
    }
    fillPageTable();
}

UserPropModel::~UserPropModel()
{
    // Gives back the references taken in mhLoadFileVisibility; the list is empty if that page was
    // never loaded.
    for (RightsRow *row : std::as_const(m_fileRows))
        row->Release();
}

void UserPropModel::fillPageTable()
{
    struct Entry
    {
        // The slot in m_pages, which skips 2 and 8. It is also the number soHelpTopic expects.
        int index;
        // The text id within the file named next, or within this module's texts when that is null.
        std::uint32_t id;
        const char *file; // null: this module
        const char *english;
        // Runs from 0 to 15 without gaps, unlike the index: slot 9 has page id 7. Mixing up the
        // two would select the wrong page.
        int pageId;
        std::initializer_list<int> ctrls;
    };
    const Entry entries[] = {
        {0, 132, nullptr, "General Properties", 0, {}},
        {1, 1, nullptr, "Groups", 1, {4012, 4009, 4010, 4060, 4134}},
        {3, 134, nullptr, "Administrative Permissions", 2, {4011, 4060}},
        {4, 135, nullptr, "Folder Permissions", 3, {4015, 4251, 4008, 4014, 4013, 4061, 4077, 4078}},
        {5, 38, nullptr, "State Permissions", 4, {4067, 4017, 4076, 4016, 4061, 4008}},
        {6, 84, nullptr, "Transition Permissions", 5, {4067, 4017, 4076, 4036, 4061, 4008}},
        {7, 141, nullptr, "Permissions per File", 6, {4053, 4054, 4055}},
        {9, 4, "Formkeeper", "Search Cards", 7, {4062, 4070, 4072}},
        {10, 17, "Pillaret", "Bills of Materials", 8, {4065, 4073, 4074, 4075}},
        {11, 222, nullptr, "Columns", 9, {}},
        {12, 174, nullptr, "Tasks", 10, {4098, 4070, 4072}},
        {13, 0, "Templates", "Templates", 11, {4066, 4070, 4072}},
        {14, 139, nullptr, "Warnings", 12, {4047, 4048, 4037, 4049, 4050}},
        {15, 198, nullptr, "Cache Options", 13, {}},
        {16, 205, nullptr, "Copy Tree", 14, {}},
        {17, 213, nullptr, "Branch", 15, {}},
    };
    // Slots 2 and 8 have no entry and keep the default page id of -1, which marks them as gaps.
    for (const Entry &e : entries) {
        PropPageDesc &page = m_pages[std::size_t(e.index)];
        const QString english = QString::fromLatin1(e.english);
        page.name = e.file ? fileText(QString::fromLatin1(e.file), e.id, english) : text(e.id, english);
        page.pageId = e.pageId;
        page.ctrlIds = QList<int>(e.ctrls);
    }
    // The automation links' names: descriptor k goes to entry k below 2,
    // k - 1 from 3 to 8 and k - 2 from 9 on.
    m_categoryNames = QStringList(kCategoryCount, QString());
    // Must follow the loop above, which sets the names copied here. Outside automation mode the
    // list still has its 16 entries, all empty, so indexing it stays valid.
    if (gbUiAutomation()) {
        for (int k : {0, 1, 3, 4, 5, 6, 7, 9, 10, 12, 13, 14, 15, 16, 17, 11}) {
            // Closes the two gaps: 3 goes to 2, 7 to 6, 9 to 7 and 17 to 15, the last of the 16
            // entries. The unused descriptors 2 and 8 must stay out of the list, as 8 would land
            // on the slot of 9.
            const int slot = k < 2 ? k : k <= 8 ? k - 1 : k - 2;
            m_categoryNames[slot] = m_pages[std::size_t(k)].name;
        }
    }
}

QString UserPropModel::soHelpTopic(int index, int tab)
{
    // For pages with two tabs, tab 0 takes the first topic and tab 1 the second; any other tab has
    // none. The remaining pages ignore the tab.
    auto byTab = [tab](const char *first, const char *second) {
        return tab == 0 ? QString::fromLatin1(first) : tab == 1 ? QString::fromLatin1(second) : QString();
    };
    switch (index) {
    case 0:
        return QStringLiteral("General");
    case 1:
        return QStringLiteral("Membership");
    case 3:
        return QStringLiteral("AdminPermissions");
    case 4:
        return byTab("PermissionPerFolder", "AssignedFolderPermission");
    case 5:
        return QStringLiteral("StatePermission");
    case 6:
        return QStringLiteral("TransitionPermission");
    case 7:
        return QStringLiteral("PermissionPerFile");
    case 9:
        return QStringLiteral("SearchCardPermissions");
    case 10:
        return QStringLiteral("BOMPermissions");
    case 11:
        return QStringLiteral("ColumnsPermissions");
    case 12:
        return QStringLiteral("TaskPermissions");
    case 13:
        return QStringLiteral("TemplatePermissions");
    case 14:
        return QStringLiteral("Warning");
    case 15:
        return byTab("CacheOptionsPerFolder", "AssignedCacheOptions");
    case 16:
        return byTab("CopyTreeOptions", "AssignedCopyTreeOptions");
    case 17:
        return byTab("BranchOptions", "AssignedBranchOptions");
    default:
        return QString();
    }
}

void UserPropModel::mvSetNewPassword(const QString &password)
{
    m_newPassword = password;
    // The separate flag lets an empty password count as a change, which the text alone could not
    // tell from no change.
    m_passwordChanged = true;
}

HRESULT UserPropModel::mhLoadFileVisibility()
{
    // Without a vault this reports success but leaves m_fileLoaded false, so the transfer does not
    // touch the stored groups. A second call returns here and keeps the user's clicks.
    if (m_fileLoaded || !vault())
        return S_OK;
    SpMgr *mgr = spMgr(vault());
    SpDocument *docs = mgr ? mgr->mpoGetSp<SpDocument>() : nullptr;
    // The page is not marked as loaded here, so a later call may try again.
    if (!docs)
        return E_POINTER;
    mvSetFileRestricted(false);
    bool first = true;
    HRESULT result = S_OK;
    for (UgItem *item : items()) {
        const RefPtr<SpUmUser> user = item->mpoGetUser();
        // Items without a user record are passed over before first is cleared, so the first real
        // user is the one that sets up the rows.
        if (!user)
            continue;
        bool restricted = false;
        Lst<long> groupIds;
        Lst<SpDocGroupInfo *> all;
        const HRESULT hr = docs->mhGetDefaultFilePermissions(user->mlGetID(), restricted, groupIds, all);
        // An error does not stop the loop; the last one is returned after the remaining users have
        // been read.
        if (FAILED(hr))
            result = hr;
        if (first && SUCCEEDED(hr)) {
            for (SpDocGroupInfo *group : std::as_const(all)) {
                // Rows are built once, since later users only adjust their states. They receive
                // the address of m_fileEnabled, so one flag switches them all, and the model has
                // to outlive their use.
                auto *row = new RightsRow(group->mlID, group->moName, RightsRow::FileVisibilityGroup,
                                          CheckState_NotGranted, false, &m_fileEnabled);
                row->AddRef();
                m_fileRows.append(row);
            }
        }
        // The query hands over the group objects to this code, so they are freed for each user,
        // also for those that add no rows.
        while (!all.IsEmpty())
            delete all.RemoveHead();

        // Id 0 marks a user not yet stored, whose groups can only come from the record itself and
        // not from the database.
        const bool isNew = user->mlGetID() == 0;
        const Lst<long> &pending = user->moGetDefaultFileGroups();
        // A lone -1 stands for everyone and is no restriction, nor is an empty list. So {-1}
        // leaves the page on everyone, while {5, 7} selects groups.
        const bool pendingGroups = isNew && user->mbDefaultFileGroupsSet() && !pending.IsEmpty()
            && !(pending.GetCount() == 1 && pending.GetHead() == -1);
        if (SUCCEEDED(hr) && (restricted || pendingGroups)) {
            // One restricted user is enough to switch the page to selected groups for the whole
            // selection.
            mvSetFileRestricted(true);
            for (RightsRow *row : std::as_const(m_fileRows)) {
                const long id = row->mlGetID();
                const bool listed = isNew ? pending.Find(id) != nullptr : groupIds.Find(id) != nullptr;
                // The first user sets plain checks, later ones only turn differences into mixed.
                // If the first has groups 5 and 7 and the second 5 and 9, then 5 stays granted
                // while 7 and 9 become mixed.
                if (first) {
                    if (listed)
                        row->mvSetCheckState(CheckState_Granted);
                } else if ((listed && row->meGetCheckState() == CheckState_NotGranted)
                           || (!listed && row->meGetCheckState() != CheckState_NotGranted)) {
                    // A mixed row stays mixed whatever later users have, since neither branch
                    // leads back to granted or not granted.
                    row->mvSetCheckState(CheckState_Mixed);
                }
            }
        }
        first = false;
    }
    m_fileLoaded = true;
    return result;
}

void UserPropModel::mvSetFileRestricted(bool restricted)
{
    m_fileRestricted = restricted;
    // The two flags are changed together because the rows read m_fileEnabled through a pointer
    // while the transfer looks at m_fileRestricted; setting one alone would let display and saved
    // result disagree.
    m_fileEnabled = restricted;
}

void UserPropModel::mvTransfer()
{
    // A password is written only for a single edited item, and only if one was accepted; the user
    // type is set to 1 along with it.
    if (items().size() == 1 && m_passwordChanged) {
        if (const RefPtr<SpUmUser> user = items().first()->mpoGetUser()) {
            user->mvSetPassword(m_newPassword);
            user->mvSetUserType(1);
        }
    }
    Lst<unsigned> granted, revoked;
    // The split is made once for the selection, but applied to each user's own list, so
    // permissions in a mixed state keep their individual values.
    mvSplitWarnOps(granted, revoked);
    for (UgItem *item : items()) {
        const RefPtr<SpUmUser> user = item->mpoGetUser();
        if (!user)
            continue;
        const Lst<unsigned> now = soApplySystemPermissions(user->moGetSystemPermissions(), granted, revoked);
        user->mvSetSystemPermissions(now, true);
        // If the page was never loaded, its flags are mere defaults; writing them would replace
        // the stored groups with everyone.
        if (!m_fileLoaded)
            continue;
        if (m_fileRestricted) {
            // The groups of checked or mixed rows; none at all is stored as 1.
            // The list replaces what the record held: the rows were loaded
            // from it, so a group unchecked here must not stay.
            Lst<long> chosen;
            for (RightsRow *row : std::as_const(m_fileRows)) {
                // All edited users receive the same list. The search keeps a group id from being
                // stored twice if two rows share it.
                if (row->meGetCheckState() != CheckState_NotGranted && !chosen.Find(row->mlGetID()))
                    chosen.AddTail(row->mlGetID());
            }
            // An empty list would not do for a new user, because loading treats it as no
            // restriction; the 1 keeps the choice of selected groups recognizable.
            if (chosen.IsEmpty())
                chosen.AddTail(1);
            user->mvSetDefaultFileGroups(chosen);
        } else {
            Lst<long> everyone;
            // The same marker that mhLoadFileVisibility recognizes as no restriction, so it has to
            // stay the only entry.
            everyone.AddTail(-1);
            user->mvSetDefaultFileGroups(everyone);
        }
    }
}
