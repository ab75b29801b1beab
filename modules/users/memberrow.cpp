/*
 * Keeps the rows of a membership list, checks group names against the vault and removes selected
 * rows. A row holds its membership in two forms, a count (m_memberIn out of m_groupsEdited) and a
 * single mark (m_memberMark); pictures and check states are worked out from these on request, and
 * mvSetCheck changes both together. m_displayMode selects the column layout, which moText and
 * miGetImage must read alike. moGetKey gives the key by which gbRemoveSelectedMemberRows finds a
 * selected row in the caller's map.
 */
#include "modules/users/memberrow.h"

#include "modules/users/pxcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "platform/hresult_codes.h"
#include "shared/ui/vlistctrl.h"

#include "shared/adminbase/wndmsg.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <algorithm>

GroupMemberRow::GroupMemberRow(int id, const QString &login, const QString &fullName, const QString &email,
                               int groupsEdited, int memberIn, bool editable, int rowImage)
    : m_id(id)
    , m_login(login)
    , m_fullName(fullName)
    , m_email(email)
    , m_groupsEdited(groupsEdited)
    , m_memberIn(memberIn)
    , m_rowImage(rowImage)
    , m_folderId(1)
    , m_memberMark(true)
    , m_dataChanged(true)
    , m_editable(editable)
{}

// The count starts at 0 here, so with one edited group it is the mark that tells whether the
// membership holds; miGetImage() without a column reads the count alone and answers 0.
GroupMemberRow::GroupMemberRow(int id, const QString &login, const QString &fullName, int groupsEdited, int rowImage,
                               int folderId, const QString &folderText, bool memberMark)
    : m_id(id)
    , m_login(login)
    , m_fullName(fullName)
    , m_groupsEdited(groupsEdited)
    , m_memberIn(0)
    , m_rowImage(rowImage)
    , m_folderText(folderText)
    , m_folderId(folderId)
    , m_memberMark(memberMark)
    , m_dataChanged(false)
    , m_editable(true)
{}

QString GroupMemberRow::moText(int column) const
{
    // Mode 1 has the columns login, mark, folder; otherwise they are login, full name, mark,
    // folder. The mark column has no text, only a picture, and an unknown column gives the login.
    if (m_displayMode == 1) {
        switch (column) {
        case 1:
            return QString();
        case 2:
            return m_folderText;
        default:
            return m_login;
        }
    }
    switch (column) {
    case 1:
        return m_fullName;
    case 2:
        return QString();
    case 3:
        return m_folderText;
    default:
        return m_login;
    }
}

void GroupMemberRow::mvGetText(int column, QString &text, int length)
{
    // At most length - 1 characters are handed over, so 10 gives up to 9; with 0 or less, text
    // keeps what it held.
    if (length > 0)
        text = moText(column).left(length - 1);
}

int GroupMemberRow::miGetImage()
{
    // 0 stands for none, 1 for all and 2 for some of the edited groups: 2 of 3 gives 2, 3 of 3
    // gives 1.
    if (m_memberIn == 0)
        return 0;
    return m_memberIn == m_groupsEdited ? 1 : 2;
}

int GroupMemberRow::miGetImage(int column)
{
    const int folderImage = m_folderId == 1 ? 18 : 4;
    if (m_displayMode == 1) {
        if (column == 1)
            return m_memberMark ? 1 : 0;
        if (column == 2)
            return folderImage;
    } else {
        if (column == 1)
            return m_groupsEdited == 1 ? 6 : miGetImage();
        if (column == 2)
            return m_memberMark ? 1 : 0;
        if (column == 3)
            return folderImage;
    }
    return m_imageMode == 1 ? m_rowImage : miGetImage();
}

// sortColumn counts from 1 and its sign gives the direction: -3 compares column 2 in reverse,
// tie-breaks included. Without registered sort columns only that column counts; with them, the
// others break ties in the order they were added, and a column not among them leaves the rows
// equal. The cast is unchecked, so the other item must be a GroupMemberRow.
int GroupMemberRow::miCompare(VListCtrlItem *otherItem, int sortColumn)
{
    auto *other = static_cast<GroupMemberRow *>(otherItem);
    const int column = std::abs(sortColumn) - 1;
    int result = 0;
    if (m_sortColumns.empty()) {
        result = moText(column).left(256).compare(other->moText(column).left(256), Qt::CaseInsensitive);
    } else if (std::find(m_sortColumns.begin(), m_sortColumns.end(), unsigned(column)) != m_sortColumns.end()) {
        result = moText(column).left(50).compare(other->moText(column).left(50), Qt::CaseInsensitive);
        for (unsigned next : m_sortColumns) {
            if (result != 0)
                break;
            if (int(next) != column)
                result = moText(int(next)).left(50).compare(other->moText(int(next)).left(50), Qt::CaseInsensitive);
        }
    }
    return sortColumn < 0 ? -result : result;
}

bool GroupMemberRow::mbOnInput(VListBits bits, const QPoint &point, unsigned, int item, int column, VListCtrl &list)
{
    const bool handled = mbOnCheckInput(bits, point, item, column, list);
    // The user dialog reacts to command 4031 for root-folder rows; it is
    // posted, so the dialog sees it after the list has finished the input.
    if (m_folderId == 1 && list.parentWidget()) {
        // The guarded pointer turns null if the dialog is destroyed before the queued call runs.
        // The row is not captured, so the call does not depend on it.
        QPointer<QWidget> owner = list.parentWidget();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [owner]() {
                if (owner) {
                    WndMsgEvent command(0x0111, 4031, 0);
                    QCoreApplication::sendEvent(owner.data(), &command);
                }
            },
            Qt::QueuedConnection);
    }
    return handled;
}

void GroupMemberRow::mvSetCheck(int, int state)
{
    if (!m_editable)
        return;
    // Any state but 0, including 2, makes the row a member of all edited groups. Count and mark
    // change together so that both ways of showing the row agree.
    m_memberIn = state ? m_groupsEdited : 0;
    m_memberMark = state != 0;
    m_modified = 1;
}

int GroupMemberRow::miGetCheck(int column)
{
    if (column == 1 && m_groupsEdited == 1)
        return m_memberMark ? 1 : 0;
    if (m_memberIn == 0)
        return 0;
    return m_memberIn == m_groupsEdited ? 1 : 2;
}

// The folder is part of the key, so id 12 in folders 1 and 5 gives two entries, "12_1" and "12_5".
QString GroupMemberRow::moGetKey() const { return QStringLiteral("%1_%2").arg(m_id).arg(m_folderId); }

void GroupMemberRow::mvAddSortColumn(unsigned column)
{
    // The order of adding is the tie-break order in miCompare; a column added again keeps its
    // first place.
    if (std::find(m_sortColumns.begin(), m_sortColumns.end(), column) == m_sortColumns.end())
        m_sortColumns.push_back(column);
}

GroupInputVerifyerDb::GroupInputVerifyerDb(SpMgr *mgr) : m_mgr(mgr)
{
    if (m_mgr)
        m_mgr->AddRef();
}

GroupInputVerifyerDb::~GroupInputVerifyerDb()
{
    if (m_mgr)
        m_mgr->Release();
}

bool GroupInputVerifyerDb::mbCheck(const QString &name, long groupId, QWidget *dialog)
{
    SpUserMgr *users = m_mgr ? m_mgr->mpoGetSp<SpUserMgr>() : nullptr;
    // Without a user manager the name is refused and no message is shown.
    if (!users)
        return false;
    long found = 0;
    const HRESULT hr = users->mhGetGroupID(name, found);
    if (FAILED(hr)) {
        peoplex::showError(hr, QString(), dialog);
        return false;
    }
    // A success code other than S_OK counts as no such group; equal ids let a group keep its own
    // name.
    if (hr != S_OK || found == groupId)
        return true;
    // A group is never replaced by a rename: the existing one keeps its
    // members and rights, and the name is refused. The message names the
    // group as the vault holds it (the typed name may differ in case).
    SpStr existing;
    auto *groups = m_mgr->mpoGetSp<SpUserGroup>();
    if (!groups || FAILED(groups->mhGetGroupNameFromId(found, existing)) || existing.IsEmpty())
        existing = name;
    peoplex::messageBox(
        QStringLiteral("The file vault already contains a group named '%1'. Please enter a unique name.")
            .arg(QString(existing)),
        MB_ICONWARNING, dialog);
    return false;
}

bool gbRemoveSelectedMemberRows(VListCtrl &list, QMap<QString, GroupMemberRow *> &rows, QSet<QString> &removed)
{
    QList<int> selected;
    if (!list.mbGetSelectedItems(selected) || selected.isEmpty())
        return false;
    for (int index : std::as_const(selected)) {
        auto *row = static_cast<GroupMemberRow *>(list.shownRow(index));
        if (!row)
            continue;
        const QString key = row->moGetKey();
        // Only a row the map held is noted and released. The key is copied beforehand because row
        // and mapped may be the same object.
        if (GroupMemberRow *mapped = rows.take(key)) {
            removed.insert(key);
            mapped->Release();
        }
    }
    list.mvDeleteItems(selected, true);
    list.mvUpdateItems(true, true);
    // True means that something was selected, even if none of it was in the map.
    return true;
}
