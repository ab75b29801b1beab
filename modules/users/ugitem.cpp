#include "modules/users/ugitem.h"

#include "modules/users/groupdlg.h"

#include "modules/users/pxactions.h"
#include "modules/users/pxcommon.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/whereused.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/vlistctrl.h"

#include "platform/hresult_codes.h"

#include <QCursor>
#include <QMenu>

#include <algorithm>

using namespace peoplex;

UgItem::UgItem(SpUmUser *user, bool editable, bool deletedUserMode, bool warnRestoreLogin)
    : m_agent(user)
    , m_user(user)
    , m_editable(editable)
    , m_deletedUserMode(deletedUserMode)
    , m_warnRestoreLogin(warnRestoreLogin)
    , m_hasActiveNamesake(warnRestoreLogin)
{}

UgItem::UgItem(SpUmUserGroup *group, bool editable) : m_agent(group), m_group(group), m_editable(editable) {}

UgItem::UgItem(const UgItem &other) : VListCtrlItem() { *this = other; }

UgItem &UgItem::operator=(const UgItem &other)
{
    if (this == &other)
        return *this;
    // RefPtr assignment takes the new reference before it drops the old one,
    // so equal records keep their counts.
    m_agent = other.m_agent;
    m_group = other.m_group;
    m_user = other.m_user;
    m_vault = other.m_vault;
    m_editable = other.m_editable;
    m_alreadyInVault = other.m_alreadyInVault;
    m_basicsModified = other.m_basicsModified;
    m_pendingWarnings = other.m_pendingWarnings;
    m_checkState = other.m_checkState;
    m_autoAddDisabled = other.m_autoAddDisabled;
    m_deletedUserMode = other.m_deletedUserMode;
    m_warnRestoreLogin = other.m_warnRestoreLogin;
    m_hasActiveNamesake = other.m_hasActiveNamesake;
    return *this;
}

UgItem::~UgItem() { m_pendingWarnings.clear(); }

void UgItem::mzvInsertColumns(VListCtrl &list, bool groups, bool deletedUsers)
{
    struct Col
    {
        std::uint32_t id;
        const char *text;
        int width;
    };
    static const Col kGroups[] = {{14, "Name", 150}, {34, "Automatic", 100}, {35, "Description", 300}};
    static const Col kUsers[] = {
        {14, "Name", 150}, {36, "Full Name", 300}, {37, "Initials", 150}, {240, "Refuse login", 100}};
    static const Col kDeleted[] = {{14, "Name", 150}, {36, "Full Name", 250},      {37, "Initials", 100},
                                   {242, "ID", 100},  {243, "Restore login", 100}, {244, "Warning", 100}};
    auto insert = [&list](const Col *cols, int count) {
        for (int i = 0; i < count; ++i)
            list.miInsertColumn(i, text(cols[i].id, QString::fromLatin1(cols[i].text)), cols[i].width);
    };
    if (groups)
        insert(kGroups, 3);
    else if (deletedUsers)
        insert(kDeleted, 6);
    else
        insert(kUsers, 4);
}

QString UgItem::moText(int column) const
{
    switch (column) {
    case 0: {
        const QString name = m_agent ? QString(m_agent->moGetName()) : QString();
        // A deleted user keeps "<login> (<id>)"; the list shows the login.
        return m_deletedUserMode ? baseLogin(name) : name;
    }
    case 1:
        return m_user ? QString(m_user->moGetFullName()) : QString();
    case 2:
        if (m_group) {
            // A row has one line: the lines of a description follow each
            // other in it instead of being cut at the first.
            QString description = m_group->moGetDescription();
            return description.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\n'), u' ');
        }
        return m_user ? QString(m_user->moGetInitials()) : QString();
    case 3:
        return m_deletedUserMode && m_user ? QString::number(m_user->mlGetID()) : QString();
    case 5:
        return m_deletedUserMode && m_warnRestoreLogin ? errorText(E_VONK_DUPLICATE_USER_RESTORE_WARNING) : QString();
    default:
        return QString();
    }
}

void UgItem::mvGetText(int column, QString &out, int length)
{
    if (length <= 0)
        return;
    out = moText(column).left(length - 1);
}

// The filter reads every row: the record's own string where the column has
// one, without a copy.
QStringView UgItem::moTextView(int column, int length, QString &scratch)
{
    if (length <= 0)
        return QStringView();
    return sortText(column, scratch).left(length - 1);
}

bool UgItem::checkColumn(int column) const
{
    if (m_group)
        return column == 1;
    return column == (m_deletedUserMode ? 4 : 3);
}

bool UgItem::mbIsProtectedUser() const
{
    if (!m_user)
        return false;
    const long id = m_user->mlGetID();
    return id == kAdminUserId || (m_vault && id != 0 && std::uint32_t(id) == m_vault->m_userId);
}

int UgItem::effectiveRefuseState() const
{
    if (m_checkState != csUnknown)
        return m_checkState;
    return m_user && m_user->mbHasSystemPermission(kRightRefuseLogin) ? csTicked : csNotTicked;
}

void UgItem::mvSetRefuseLoginCheckbox()
{
    if (m_user)
        m_checkState = m_user->mbHasSystemPermission(kRightRefuseLogin) ? csTicked : csNotTicked;
}

int UgItem::miGetImage(int column)
{
    if (column == 0) {
        if (m_user)
            return m_user->mlGetUserType() == 2 ? imgWinUser : imgOwn;
        return m_group && m_group->mlGetType() == 1 ? imgWinGroup : imgOwn;
    }
    if (m_group) {
        if (column != 1)
            return -1;
        if (m_autoAddDisabled)
            return imgDisabledUnchecked;
        return m_group->mbGetAutoAdd() ? imgChecked : imgUnchecked;
    }
    if (m_deletedUserMode) {
        if (column == 4)
            return m_warnRestoreLogin ? imgDisabledUnchecked : (m_checkState == csTicked ? imgChecked : imgUnchecked);
        if (column == 5)
            return m_warnRestoreLogin ? imgWarning : -1;
        return -1;
    }
    if (column == 3) {
        if (mbIsProtectedUser())
            return imgDisabledUnchecked;
        return effectiveRefuseState() == csTicked ? imgChecked : imgUnchecked;
    }
    return -1;
}

int UgItem::miGetCheck(int column)
{
    if (!checkColumn(column))
        return 0;
    if (m_group)
        return !m_autoAddDisabled && m_group->mbGetAutoAdd() ? 1 : 0;
    if (m_deletedUserMode)
        return m_checkState;
    return effectiveRefuseState();
}

void UgItem::mvSetCheck(int column, int state)
{
    if (!checkColumn(column))
        return;
    if (m_group) {
        m_group->mvSetAutoAdd(state != 0 && !m_autoAddDisabled);
        return;
    }
    if (m_deletedUserMode) {
        if (m_warnRestoreLogin)
            return;
        m_checkState = state ? csTicked : csNotTicked;
        return;
    }
    // "Refuse login": 'Admin' and the logged-in user keep their right list.
    if (mbIsProtectedUser() || !m_user)
        return;
    m_checkState = state ? csTicked : csNotTicked;
    Lst<unsigned> rights = m_user->moGetSystemPermissions();
    const LstPos at = rights.Find(kRightRefuseLogin);
    if (m_checkState == csTicked && !at) {
        rights.AddTail(kRightRefuseLogin);
        m_user->mvSetSystemPermissions(rights, true);
    } else if (m_checkState == csNotTicked && at) {
        while (LstPos p = rights.Find(kRightRefuseLogin))
            rights.RemoveAt(p);
        m_user->mvSetSystemPermissions(rights, true);
    }
}

const SpStr *UgItem::recordText(int column) const
{
    if (column == 0 && !m_deletedUserMode)
        return m_agent ? &m_agent->moGetName() : nullptr;
    if (m_user && !m_group && (column == 1 || column == 2))
        return column == 1 ? &m_user->moGetFullName() : &m_user->moGetInitials();
    return nullptr;
}

// The text of a column as moText gives it, without copying the record's string
// where it can (sorting 50,000 rows asks for it about a million times, and
// the filter once a row).
QStringView UgItem::sortText(int column, QString &scratch) const
{
    if (const SpStr *text = recordText(column))
        return QStringView(text->moGetText());
    scratch = moText(column);
    return QStringView(scratch);
}

// The record, then the characters of its string; the kept sort key with the
// record, since a compare reads both.
void UgItem::mvPrefetch(int column, int step) const
{
    const SpStr *text = recordText(column);
    if (step == 0) {
        if (text)
            __builtin_prefetch(text);
        if (column == m_sortKeyColumn)
            __builtin_prefetch(m_sortKey.constData());
    } else if (text) {
        __builtin_prefetch(text->moGetText().constData());
    }
}

QStringView UgItem::sortKey(int column)
{
    QString scratch;
    const QStringView text = sortText(column, scratch).left(256);
    // The record's string is checked by identity: a changed text is a new
    // string object; the view also drops the key when the record tells it of
    // a change.
    const void *source = scratch.isNull() ? static_cast<const void *>(text.data()) : nullptr;
    if (m_sortKeyColumn != column || !source || source != m_sortKeySource || text.size() != m_sortKeySourceSize) {
        m_sortKey = text.toString().toCaseFolded();
        m_sortKeyColumn = source ? column : -1;
        m_sortKeySource = source;
        m_sortKeySourceSize = text.size();
    }
    return QStringView(m_sortKey);
}

int UgItem::miCompare(VListCtrlItem *otherItem, int sortColumn)
{
    auto *other = static_cast<UgItem *>(otherItem);
    const int column = std::abs(sortColumn) - 1;
    int result = 0;
    if (m_deletedUserMode && m_user && column == 3) {
        const long a = m_user->mlGetID();
        const long b = other->m_user ? other->m_user->mlGetID() : 0;
        result = a == b ? 0 : (a < b ? -1 : 1);
    } else if (m_user && checkColumn(column) && miGetImage(column) != -1 && other->miGetImage(column) != -1) {
        result = miGetImage(column) - other->miGetImage(column);
    } else {
        result = sortKey(column).compare(other->sortKey(column));
    }
    return sortColumn < 0 ? -result : result;
}

bool UgItem::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    if (bits == VListBits_LDoubleClick) {
        if (!m_user && !m_group)
            return false;
        QList<int> one {item};
        mvShowProperties(list, one);
        return true;
    }
    if (bits == VListBits_ContextMenu) {
        mvContextMenu(list, point, item);
        return true;
    }
    if (m_group && column != 1)
        return false;
    const bool handled = mbOnCheckInput(bits, point, item, column, list);
    if (handled && bits != VListBits_LButtonDown && m_deletedUserMode && m_user && column == 4)
        applyRestoreRule(list);
    return handled;
}

void UgItem::applyRestoreRule(VListCtrl &list)
{
    const int s = m_checkState;
    if (s == csTicked || s == csNotTicked) {
        const bool restore = s == csTicked;
        QList<int> selected;
        list.mbGetSelectedItems(selected);
        if (selected.size() <= 1) {
            if (!m_warnRestoreLogin)
                m_user->mvSetRestored(restore);
        } else {
            // Two deleted users of one login are never both restored: the
            // first in selection order wins, the others get the warning.
            QStringList keys;
            for (int index : std::as_const(selected)) {
                auto *row = static_cast<UgItem *>(list.shownRow(index));
                if (!row || !row->m_user || row->m_hasActiveNamesake)
                    continue;
                const QString key = baseLogin(row->m_user->moGetName()).toLower();
                if (s == csTicked && keys.contains(key)) {
                    row->m_warnRestoreLogin = true;
                    continue;
                }
                keys.append(key);
                if (s == csNotTicked)
                    row->m_warnRestoreLogin = false;
                row->m_checkState = s;
                row->m_user->mvSetRestored(restore);
            }
        }
    }
    const int count = list.itemCount();
    if (count > 0)
        list.redrawItems(0, count - 1);
}

void UgItem::mvSetDb(VaultInfo *vault)
{
    if (m_vault.get() != vault)
        m_vault = vault;
}

void UgItem::mvSetDeleted()
{
    if (m_agent)
        m_agent->mvSetDeleted(true);
}

void UgItem::mvSetAuto(bool on)
{
    if (m_group)
        m_group->mvSetAutoAdd(on);
}

void UgItem::mvSetBlockWarning(int nodeType, int status, int value) { m_pendingWarnings[{nodeType, status}] = value; }

void UgItem::mvCommitBlockWarnings()
{
    if (!m_agent)
        return;
    Lst<SpUmAgent::BlockWarning> next;
    const Lst<SpUmAgent::BlockWarning> &current = m_agent->moGetBlockingWarnings();
    for (const auto &[key, state] : m_pendingWarnings) {
        SpUmAgent::BlockWarning warning;
        warning.mlNodeType = key.first;
        warning.mlWarning = key.second;
        if (state == 1 || (state == 2 && current.Find(warning)))
            next.AddTail(warning);
    }
    m_agent->mvSetBlockingWarnings(next, true);
    m_pendingWarnings.clear();
}

UgItem *UgItem::mpoClone() const
{
    UgItem *row = nullptr;
    if (m_user) {
        RefPtr<SpUmUser> copy(m_user->mpoClone(true));
        row = new UgItem(copy.get(), m_editable);
    } else if (m_group) {
        RefPtr<SpUmUserGroup> copy(m_group->mpoClone(true));
        row = new UgItem(copy.get(), m_editable);
    } else {
        return nullptr;
    }
    row->AddRef();
    return row;
}

void UgItem::mvCopy(const UgItem &other)
{
    m_editable = other.m_editable;
    if (m_user && other.m_user)
        m_user->mvCopy(*other.m_user);
    else if (m_group && other.m_group)
        m_group->mvCopy(*other.m_group);
}

void UgItem::mvContextMenu(VListCtrl &list, const QPoint &, int item)
{
    QList<int> items;
    if (!list.mbGetSelectedItems(items))
        items.append(item);
    QMenu menu(&list);
    QAction *properties = menu.addAction(text(22, QStringLiteral("Properties...")));
    properties->setEnabled(m_user != nullptr || m_group != nullptr);
    QAction *remove = menu.addAction(text(228, QStringLiteral("Delete")));
    remove->setEnabled(m_editable && !m_deletedUserMode);
    QAction *settings = menu.addAction(text(58, QStringLiteral("Settings...")));
    QAction *history = menu.addAction(fileText(QStringLiteral("Workflow"), 18, QStringLiteral("History")));
    QAction *chosen = menu.exec(QCursor::pos());
    if (chosen == properties)
        mvShowProperties(list, items);
    else if (chosen == remove)
        mvDeleteItems(list, items);
    else if (chosen == settings)
        mvShowSettings(list, items);
    else if (chosen == history)
        mvShowHistory(list, items);
}

void UgItem::mvShowProperties(VListCtrl &list, QList<int> &items)
{
    if (m_group) {
        mvShowGroupProperties(list, items);
        return;
    }
    if (!m_user)
        return;
    QList<UgItem *> rows;
    QList<UgItem *> clones;
    for (int index : std::as_const(items)) {
        auto *row = static_cast<UgItem *>(list.shownRow(index));
        if (!row || !row->m_user)
            continue;
        rows.append(row);
        clones.append(row->mpoClone()); // one reference each, given back below
    }
    if (clones.isEmpty())
        return;
    const int flags = m_editable
        ? (peoplex::kPropFlagSettings | peoplex::kPropFlagSendMail | peoplex::kPropFlagEditable)
        : (peoplex::kPropFlagSettings | peoplex::kPropFlagSendMail);
    bool accepted = false;
    {
        UserPropDlg dialog(true, clones, m_vault.get(), flags, &list);
        accepted = dialog.DoModal() == QDialog::Accepted && dialog.result() == QDialog::Accepted;
    }
    if (accepted) {
        int low = 100000;
        int high = 0;
        for (int i = 0; i < rows.size(); ++i) {
            UgItem *row = rows[i];
            row->mvCopy(*clones[i]);
            // The copy does not tell the view; a changed record does.
            if (row->m_user->meGetModifiedFlag() != SpUmObj::Unchanged)
                row->m_user->mvSetModifiedFlag(row->m_user->meGetModifiedFlag());
            row->mvSetRefuseLoginCheckbox();
            row->mvInvalidateSortKey();
            const int index = list.miGetItemIndex(row);
            low = qMin(low, index);
            high = qMax(high, index);
        }
        if (low <= high)
            list.redrawItems(low, high);
    }
    for (UgItem *clone : std::as_const(clones))
        clone->Release();
}

void UgItem::mvShowGroupProperties(VListCtrl &list, QList<int> &items)
{
    QList<UgItem *> rows;
    QList<UgItem *> clones;
    for (int index : std::as_const(items)) {
        auto *row = static_cast<UgItem *>(list.shownRow(index));
        if (!row || !row->m_group)
            continue;
        rows.append(row);
        clones.append(row->mpoClone()); // one reference each, given back below
    }
    if (clones.isEmpty())
        return;
    const int flags =
        m_editable ? (peoplex::kPropFlagSettings | peoplex::kPropFlagEditable) : peoplex::kPropFlagSettings;
    RefPtr<GroupInputVerifyer> checker(new GroupInputVerifyerDb(peoplex::spMgr(m_vault.get())));
    bool accepted = false;
    {
        GroupPropDlg dialog(clones, m_vault.get(), flags, &list, checker.get());
        accepted = dialog.DoModal() == QDialog::Accepted && dialog.result() == QDialog::Accepted;
    }
    if (accepted) {
        for (int i = 0; i < rows.size(); ++i) {
            UgItem *row = rows[i];
            row->mvCopy(*clones[i]);
            if (row->m_group->meGetModifiedFlag() != SpUmObj::Unchanged)
                row->m_group->mvSetModifiedFlag(row->m_group->meGetModifiedFlag());
            row->mvInvalidateSortKey();
        }
        list.lrOnRedrawAll();
    }
    for (UgItem *clone : std::as_const(clones))
        clone->Release();
}

void UgItem::mvDeleteItems(VListCtrl &list, QList<int> &items)
{
    if (!m_editable)
        return;
    std::vector<long> ids;
    bool groups = false;
    QList<RefPtr<UgItem>> rows;
    for (auto it = items.begin(); it != items.end();) {
        auto *row = static_cast<UgItem *>(list.shownRow(*it));
        if (!row || !row->m_agent) {
            it = items.erase(it);
            continue;
        }
        if (row->m_user && row->m_user->mlGetID() == kAdminUserId) {
            messageBox(text(81, QStringLiteral("Deleting the user 'Admin' is not permitted.")), MB_ICONWARNING, &list);
            it = items.erase(it);
            continue;
        }
        if (row->m_user && m_vault && std::uint32_t(row->m_user->mlGetID()) == m_vault->m_userId) {
            messageBox(text(82, QStringLiteral("It is not permitted to delete the user with which you are logged in.")),
                       MB_ICONWARNING, &list);
            it = items.erase(it);
            continue;
        }
        ids.push_back(row->m_agent->mlGetID());
        groups = groups || row->m_group;
        rows.append(RefPtr<UgItem>(row));
        ++it;
    }
    if (rows.isEmpty())
        return;
    WhereUsedCheck check;
    const HRESULT hr = check.mhFill(ids, groups, spMgr(m_vault.get()));
    if (FAILED(hr)) {
        showError(hr, QString(), &list);
        return;
    }
    if (check.mbShowIfUsed())
        return;
    for (const RefPtr<UgItem> &row : std::as_const(rows))
        row->mvSetDeleted();
    list.mvDeleteItems(items, true);
    list.mvUpdateItems(true, true);
}

void UgItem::mvShowSettings(VListCtrl &list, QList<int> &items)
{
    if (!m_vault)
        return;
    QList<long> ids;
    QStringList names;
    for (int index : std::as_const(items)) {
        if (auto *row = static_cast<UgItem *>(list.shownRow(index)); row && row->m_agent) {
            ids.append(row->m_agent->mlGetID());
            names.append(row->m_agent->moGetName());
        }
    }
    if (m_group)
        showGroupUserSettings(&list, m_vault.get(), ids, names, m_editable);
    else
        showUserSettings(&list, m_vault.get(), ids, m_editable);
}

void UgItem::mvShowHistory(VListCtrl &list, QList<int> &items)
{
    if (!m_vault)
        return;
    QList<long> ids;
    for (int index : std::as_const(items)) {
        if (auto *row = static_cast<UgItem *>(list.shownRow(index)); row && row->m_agent && row->m_agent->mlGetID() > 0)
            ids.append(row->m_agent->mlGetID());
    }
    QString title = historyTitle(m_group);
    if (items.size() == 1 && m_agent)
        title += QStringLiteral(" - ") + moText(0);
    showHistory(&list, m_vault.get(), m_group, ids, title);
}
