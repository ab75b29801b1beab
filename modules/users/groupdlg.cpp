/*
 * Edits one or several user groups in a dialog of category pages, of which the general page and
 * the member page are built here. Member changes live in maps until they are written: m_members is
 * keyed by user and folder, m_newUsers and m_importRows by login, and m_removed is a set of member
 * keys. refillMemberList rebuilds the visible list from the three row maps. mvUpdateMembersFromAd
 * compares the rows with a Windows group and queues the differences. mbDoDataExchange then checks
 * the name, lets saveAdUsers create the new users so that their rows get ids, and writes the
 * result into each group record.
 */
#include "modules/users/groupdlg.h"

#include "modules/users/addmemberdlg.h"
#include "modules/users/adgroupupdate.h"
#include "modules/users/arcserv.h"
#include "modules/users/dirsync.h"
#include "modules/users/generaluserdlg.h"
#include "modules/users/newuser.h"
#include "modules/users/pxactions.h"
#include "modules/users/pxcommon.h"
#include "modules/users/savelogic.h"
#include "modules/users/sendmail.h"
#include "modules/users/ugitem.h"

#include "outside/alertpane/msgbox.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "shared/ui/charlimit.h"
#include "shared/ui/iconiceditbox.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonid.h"
#include "shared/ui/wficonloader.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace peoplex;

namespace {

constexpr int kMemberImageUser = 3;

// The slots of the category panel: name (text id, file, English), page id
// and controls.
struct SlotEntry
{
    int slot;
    std::uint32_t id;
    const char *file; // null: this module
    const char *english;
    int pageId;
};

// The slot is the index into m_slots, while the page id is what mbOnPageChange hands to
// mvSetCurPageId. The two run apart after slot 1: slot 8, for example, has page id 7. No name is
// set here for slots 2 and 7, and soHelpTopic has no topic for them either.
const SlotEntry kSlots[] = {
    {0, 132, nullptr, "General Properties", 0},
    {1, 133, nullptr, "Group Members", 1},
    {3, 134, nullptr, "Administrative Permissions", 2},
    {4, 135, nullptr, "Folder Permissions", 3},
    {5, 38, nullptr, "State Permissions", 4},
    {6, 84, nullptr, "Transition Permissions", 5},
    {8, 4, "Formkeeper", "Search Cards", 7},
    {9, 17, "Pillaret", "Bills of Materials", 8},
    {10, 222, nullptr, "Columns", 9},
    {11, 174, nullptr, "Tasks", 10},
    {12, 0, "Templates", "Templates", 11},
    {13, 139, nullptr, "Warnings", 12},
    {14, 198, nullptr, "Cache Options", 13},
    {15, 205, nullptr, "Copy Tree", 14},
    {16, 213, nullptr, "Branch", 15},
};

QString trimmedText(QWidget *dialog, int id)
{
    if (auto *line = findControlAs<QLineEdit>(dialog, id))
        return line->text().trimmed();
    if (auto *box = findControlAs<QPlainTextEdit>(dialog, id))
        return box->toPlainText().trimmed();
    return QString();
}

} // namespace

// The base class is constructed before m_model, so it gets the address of an object that does not
// exist yet and may only store it in its constructor.
GroupPropDlg::GroupPropDlg(const QList<UgItem *> &items, VaultInfo *vault, int flags, QWidget *parent,
                           GroupInputVerifyer *checker)
    : ItemPropDlg(&m_model, kTemplate, parent)
    , m_model(items, vault, flags)
    , m_checker(checker)
{
    setObjectName(QStringLiteral("GroupPropDlg"));
    for (const SlotEntry &e : kSlots) {
        PropPageDesc &page = m_slots[std::size_t(e.slot)];
        const QString english = QString::fromLatin1(e.english);
        page.name = e.file ? fileText(QString::fromLatin1(e.file), e.id, english) : text(e.id, english);
        page.pageId = e.pageId;
    }
    if (!vault)
        m_slots[16] = PropPageDesc();
    // The archive server is asked only for a single group in a vault. When the attach or the flags
    // call fails, the error is shown and construction goes on with m_adIntegration as it was
    // initialised. Otherwise the lowest bit of the flags decides it.
    if (items.size() == 1 && vault) {
        ArcServ server;
        int vaultFlags = 0;
        HRESULT hr = server.mhAttach(vault);
        if (SUCCEEDED(hr))
            hr = server.mhGetVaultFlags(vaultFlags);
        if (FAILED(hr))
            showError(hr, text(73, QStringLiteral("Failed to contact archive server.")), parent);
        else
            m_adIntegration = (vaultFlags & 1) != 0;
        const RefPtr<SpUmUserGroup> group = items.first()->mpoGetGroup();
        // A group not saved yet (the directory import) has nothing to update.
        m_offerAdUpdate =
            m_adIntegration && m_model.mbIsEditable() && group && group->mlGetType() == 1 && group->mlGetID() != 0;
    }
}

// The list is emptied first, because it shows the rows that are released next. Each map holds one
// reference for each of its rows and gives it back here.
GroupPropDlg::~GroupPropDlg()
{
    if (m_memberList)
        m_memberList->mvDeleteAllItems();
    for (GroupMemberRow *row : std::as_const(m_members))
        row->Release();
    for (GroupMemberRow *row : std::as_const(m_newUsers))
        row->Release();
    for (GroupMemberRow *row : std::as_const(m_importRows))
        row->Release();
}

QString GroupPropDlg::soHelpTopic(int slot, int tab)
{
    auto byTab = [tab](const char *first, const char *second) {
        return tab == 0 ? QString::fromLatin1(first) : tab == 1 ? QString::fromLatin1(second) : QString();
    };
    switch (slot) {
    case 0:
        return QStringLiteral("GroupGeneral");
    case 1:
        return QStringLiteral("GroupMembership");
    case 3:
        return QStringLiteral("GroupAdminPermissions");
    case 4:
        return byTab("GroupPermissionPerFolder", "GroupAssignedFolderPermission");
    case 5:
        return QStringLiteral("GroupStatePermission");
    case 6:
        return QStringLiteral("GroupTransitionPermission");
    case 8:
        return QStringLiteral("GroupSearchCardPermissions");
    case 9:
        return QStringLiteral("GroupBOMPermissions");
    case 10:
        return QStringLiteral("GroupColumnsPermissions");
    case 11:
        return QStringLiteral("GroupTaskPermissions");
    case 12:
        return QStringLiteral("GroupTemplatePermissions");
    case 13:
        return QStringLiteral("GroupWarning");
    case 14:
        return byTab("GroupCacheOptionsPerFolder", "GroupAssignedCacheOptions");
    case 15:
        return byTab("GroupCopyTreeOptions", "GroupAssignedCopyTreeOptions");
    case 16:
        return byTab("GroupBranchOptions", "GroupAssignedBranchOptions");
    default:
        return QString();
    }
}

bool GroupPropDlg::OnInitDialog()
{
    // Pushed here and popped at the end of the method. An early return added in between would have
    // to pop it as well, or the pushed file would stay in force.
    gvPushDefaultFile(QStringLiteral("Peoplex"));
    mbInitStrWnd(this, QStringLiteral("GroupPropDlg"));
    ItemPropDlg::OnInitDialog();
    mvSetBandTitle(text(140, QStringLiteral("Group Options")));
    const QList<UgItem *> &items = m_model.items();
    if (items.size() > 1)
        setWindowTitle(text(18, QStringLiteral("Group Properties"))
                       + text(17, QStringLiteral("<More than one group is selected>")));
    bool windowsGroup = false;
    if (items.size() == 1) {
        const RefPtr<SpUmUserGroup> group = items.first()->mpoGetGroup();
        windowsGroup = group && group->mlGetType() == 1;
    }
    const QIcon icon =
        ghLoadWfPngIconAsPerDPI(windowsGroup ? QStringLiteral("PNG_WIN_GROUPS") : QStringLiteral("PNG_GROUPS"), 3)
            .icon();
    if (!icon.isNull())
        setWindowIcon(icon);

    // The member page has to exist before fillMembers runs, since refillMemberList does nothing
    // without m_memberList. The page windows go into the descriptors before mbGoToSlot, because
    // mbOnPageChange sizes and focuses the window it finds there.
    m_slots[0].pageWnd = buildGeneralPage();
    m_slots[1].pageWnd = buildMembersPage();
    fillMembers();
    mvCreateToolbar(m_slots.data(), kSlotCount);
    if (auto *help = findControlAs<QPushButton>(this, 4057)) {
        QObject::connect(help, &QPushButton::clicked, this, [this] {
            StrWnd::mbShowHelpOrTell(this, soHelpTopic(m_curSlot, miCurrentTab()), QStringLiteral("Peoplex"));
        });
    }
    mbGoToSlot(0);
    gvPopDefaultFile();
    return true;
}

// Builds the page by hand and gives the controls the ids under which mbDoDataExchange finds them
// again. One group fills the boxes with its own data. Several groups get a placeholder in
// read-only boxes, which leaves the check box as the only thing to change.
QWidget *GroupPropDlg::buildGeneralPage()
{
    auto *page = new QWidget(this);
    auto *form = new QFormLayout(page);
    form->setContentsMargins(10, 10, 10, 10);
    const QList<UgItem *> &items = m_model.items();
    const bool single = items.size() == 1;
    const RefPtr<SpUmUserGroup> first = items.isEmpty() ? nullptr : items.first()->mpoGetGroup();

    auto *nameLabel = new QLabel(QStringLiteral("Group &name:"), page);
    setControlId(nameLabel, 4068);
    auto *name = new QLineEdit(page);
    setControlId(name, 4001);
    hs::ui::limitCharacters(name, 1000);
    nameLabel->setBuddy(name);
    form->addRow(nameLabel, name);

    auto *descriptionLabel = new QLabel(QStringLiteral("&Description:"), page);
    setControlId(descriptionLabel, 4003);
    auto *description = new QPlainTextEdit(page);
    setControlId(description, 4004);
    description->setMaximumHeight(90);
    descriptionLabel->setBuddy(description);
    form->addRow(descriptionLabel, description);
    // The description holds at most 255 characters.
    hs::ui::limitCharacters(description, 255);

    m_autoAdd = new QCheckBox(QStringLiteral("&Add new users automatically to this group"), page);
    setControlId(m_autoAdd, 4005);
    form->addRow(QString(), m_autoAdd);

    auto *windowsLabel = new QLabel(QStringLiteral("&Windows Group name:"), page);
    setControlId(windowsLabel, 4229);
    auto *windows = new QLineEdit(page);
    setControlId(windows, 4230);
    hs::ui::limitCharacters(windows, 1000);
    windowsLabel->setBuddy(windows);
    form->addRow(windowsLabel, windows);
    // The Windows group name is kept (and written back on OK) also while the
    // vault does not synchronise with a directory; it is only hidden then.
    windowsLabel->setVisible(m_adIntegration);
    windows->setVisible(m_adIntegration);

    if (single && first) {
        name->setText(first->moGetName());
        description->setPlainText(first->moGetDescription());
        windows->setText(first->moGetOriginalName());
        if (m_model.vault())
            windows->setPlaceholderText(text(239, QStringLiteral("domainGroupname")));
        // Auto-add is locked for a Windows group when the number in directory setting 0 contains
        // the bit 8. "12" is 8 + 4 and locks it, "4" does not, and a text that is no number does
        // not either.
        bool locked = false;
        if (first->mlGetType() == 1 && m_model.vault()) {
            SpMgr *mgr = spMgr(m_model.vault());
            if (SpSettings *settings = mgr ? mgr->mpoGetSp<SpSettings>() : nullptr) {
                QMap<int, SpStr> ad;
                if (SUCCEEDED(settings->mhGetADSettings(ad)) && ad.contains(0)) {
                    bool ok = false;
                    const int bits = QString(ad.value(0)).toInt(&ok);
                    locked = ok && (bits & 8) != 0;
                }
            }
        }
        m_autoAdd->setTristate(false);
        // A locked box shows unchecked whatever the record says. mbDoDataExchange writes a
        // two-state box back, so the unchecked state reaches the record too.
        m_autoAdd->setChecked(!locked && first->mbGetAutoAdd());
        if (locked)
            m_autoAdd->setEnabled(false);
    } else if (!single) {
        const QString several = text(17, QStringLiteral("<More than one group is selected>"));
        for (QWidget *box : {static_cast<QWidget *>(name), static_cast<QWidget *>(windows)}) {
            static_cast<QLineEdit *>(box)->setText(several);
            static_cast<QLineEdit *>(box)->setReadOnly(true);
        }
        description->setPlainText(several);
        description->setReadOnly(true);
        int on = 0;
        for (UgItem *item : items) {
            if (const RefPtr<SpUmUserGroup> group = item->mpoGetGroup(); group && group->mbGetAutoAdd())
                ++on;
        }
        m_autoAdd->setTristate(true);
        // With three groups, none on gives unchecked, three on gives checked, and one or two give
        // the partial state, which mbDoDataExchange takes as leaving each group alone.
        m_autoAdd->setCheckState(on == 0 ? Qt::Unchecked : on == items.size() ? Qt::Checked : Qt::PartiallyChecked);
    }
    // The first click turns the three-state box into a two-state one.
    QObject::connect(m_autoAdd, &QCheckBox::clicked, this, [this] {
        if (!m_autoAdd->isTristate())
            return;
        const bool indeterminate = m_autoAdd->checkState() == Qt::PartiallyChecked;
        m_autoAdd->setTristate(false);
        m_autoAdd->setCheckState(indeterminate ? Qt::Unchecked : Qt::Checked);
    });
    if (!m_model.mbIsEditable()) {
        m_autoAdd->setEnabled(false);
        name->setReadOnly(true);
        description->setReadOnly(true);
        windows->setReadOnly(true);
    }
    page->hide();
    return page;
}

QWidget *GroupPropDlg::buildMembersPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *caption =
        new QLabel(sectionText(QStringLiteral("SelectAdUsersPage"), 4090, QStringLiteral("Group Members:")), page);
    setControlId(caption, 4060);
    layout->addWidget(caption);
    m_memberFilter = new CIconicEditBox(page);
    setControlId(m_memberFilter, 4134);
    m_memberFilter->miAddWfIcon(WfIconID(475), 0, false);
    m_clearIcon = m_memberFilter->miAddIcon(QStringLiteral("PNG_QUICKSEARCH_CLEARSEARCH"), 1, true);
    m_memberFilter->mbShowIcon(m_clearIcon, false);
    m_memberFilter->mvSetIconsAdjustVert(true);
    m_memberFilter->mvSetBorder(true);
    layout->addWidget(m_memberFilter);
    m_memberList = new VListCtrl(page);
    setControlId(m_memberList, 4012);
    m_memberList->setSmallImageList(ItemPropDlg::soImages());
    m_memberList->miInsertColumn(0, text(20, QStringLiteral("Login")), 150);
    m_memberList->miInsertColumn(1, text(21, QStringLiteral("Full Name")), 150);
    m_memberList->miInsertColumn(2, text(119, QStringLiteral("Member")), 60);
    m_memberList->miInsertColumn(3, text(120, QStringLiteral("Folder")), 150);
    m_memberList->setInputMask(m_model.mbIsEditable() ? unsigned(VListBits_LButtonDown | VListBits_LButtonUp) : 0u);
    m_memberList->mvSortByColumn(1);
    layout->addWidget(m_memberList, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *add = new QPushButton(QStringLiteral("Add..."), page);
    setControlId(add, 4009);
    auto *remove = new QPushButton(QStringLiteral("Remove"), page);
    setControlId(remove, 4010);
    buttons->addWidget(add);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    if (m_offerAdUpdate) {
        auto *update = new QPushButton(
            sectionText(QStringLiteral("GroupPropDlg"), 4083, QStringLiteral("Update from Active Directory...")), page);
        setControlId(update, 4083);
        buttons->insertWidget(0, update);
        bool running = false;
        SpMgr *mgr = spMgr(m_model.vault());
        if (SpArchive *archive = mgr ? mgr->mpoGetSp<SpArchive>() : nullptr)
            archive->mhGetADSyncInProgress(running, SpStr(), -1);
        update->setEnabled(!running);
        QObject::connect(update, &QPushButton::clicked, this, [this] { mvUpdateMembersFromAd(); });
    }
    add->setEnabled(m_model.vault() && m_model.mbIsEditable());
    remove->setEnabled(false);
    QObject::connect(add, &QPushButton::clicked, this, [this] { mvOnAddMembers(); });
    QObject::connect(remove, &QPushButton::clicked, this, [this] { mvOnRemoveMembers(); });
    QObject::connect(m_memberList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { updateRemove(); });
    QObject::connect(m_memberFilter, &QLineEdit::textChanged, this, [this](const QString &filter) {
        // Columns 0 and 1 are the login and the full name. The clear icon shows only while there
        // is a filter text, and a click on it empties the box, which comes back through this
        // handler.
        m_memberList->mvFilterItems(filter, {0, 1});
        m_memberFilter->mbShowIcon(m_clearIcon, !filter.isEmpty());
    });
    QObject::connect(m_memberFilter, &CIconicEditBox::iconClicked, this,
                     [this](const IconicEditNotification &) { m_memberFilter->clear(); });
    page->hide();
    return page;
}

void GroupPropDlg::fillMembers()
{
    const QList<UgItem *> &items = m_model.items();
    VaultInfo *vault = m_model.vault();
    SpUserMgr *users = userMgr(vault);
    // Every edited group's members, read once when the record lacks them.
    for (UgItem *item : items) {
        const RefPtr<SpUmUserGroup> group = item->mpoGetGroup();
        if (group && users && !group->mbMembersLoaded() && group->mlGetID() != 0)
            users->mhGetGroupUsers(group.get());
    }
    // All folder ids are gathered first, so that one call resolves the paths for every group. A
    // path that stays empty is shown as the vault root.
    QMap<long, SpStr> paths;
    if (vault) {
        for (UgItem *item : items) {
            if (const RefPtr<SpUmUserGroup> group = item->mpoGetGroup()) {
                for (const SpUmUserGroup::Member &m : group->moGetMembers())
                    paths.insert(m.mlFolderID, SpStr());
            }
        }
        SpMgr *mgr = spMgr(vault);
        if (SpProject *folders = mgr ? mgr->mpoGetSp<SpProject>() : nullptr; folders && !paths.isEmpty())
            folders->mhGetProjectPaths(0, paths);
    }
    const int edited = int(items.size());
    for (UgItem *item : items) {
        const RefPtr<SpUmUserGroup> group = item->mpoGetGroup();
        if (!group)
            continue;
        for (const SpUmUserGroup::Member &m : group->moGetMembers()) {
            // Folder 0 and the root folder 1 mean the same place, so both give one key. User 7 in
            // folder 0 of one group and in folder 1 of another becomes a single row "7_1", with
            // m_memberIn at 2.
            const long folder = m.mlFolderID <= 0 ? 1 : m.mlFolderID;
            const QString key = QStringLiteral("%1_%2").arg(m.mlUserID).arg(folder);
            // value() gives null for an unknown key, so a row is made when a membership is first
            // met and only counted after that. Its name and email come from the first group that
            // has it.
            if (GroupMemberRow *row = m_members.value(key)) {
                ++row->m_memberIn;
                continue;
            }
            QString folderText;
            if (vault) {
                QString path = paths.value(m.mlFolderID);
                if (path.isEmpty())
                    path = QStringLiteral("\\");
                folderText = vault->m_vaultName + path;
            }
            auto *row = new GroupMemberRow(int(m.mlUserID), m.moLogin, m.moFullName, edited, kMemberImageUser,
                                           int(folder), folderText, m.mbMark);
            row->m_email = m.moEmail;
            row->m_imageMode = 1;
            row->m_memberIn = 1;
            // The members of an export file's group come from its user
            // items: they are shown, and changed only on the users.
            row->m_editable = m_model.mbIsEditable() && vault;
            // This reference belongs to m_members; whoever takes the row out of the map has to
            // release it.
            row->AddRef();
            m_members.insert(key, row);
        }
    }
    refillMemberList();
}

void GroupPropDlg::refillMemberList()
{
    if (!m_memberList)
        return;
    // The rows are shared with the maps, so the list is emptied and filled again rather than
    // adjusted. setShown(true) is called on each row, so that one a filter had hidden comes back.
    m_memberList->mvDeleteAllItems();
    for (const QMap<QString, GroupMemberRow *> *rows : {&m_members, &m_newUsers, &m_importRows}) {
        for (GroupMemberRow *row : *rows) {
            row->setShown(true);
            row->m_imageMode = 1;
            m_memberList->mvAddItem(row);
        }
    }
    m_memberList->mvUpdateItems(true, true);
    updateRemove();
}

// Remove needs a selection, an editable dialog and a vault. This runs on each change of the
// selection and again after the list was refilled or rows were removed.
void GroupPropDlg::updateRemove()
{
    QList<int> selected;
    const bool any = m_memberList && m_memberList->mbGetSelectedItems(selected) && !selected.isEmpty();
    gvEnableDlgItem(this, 4010, any && m_model.mbIsEditable() && m_model.vault());
}

void GroupPropDlg::mvOnAddMembers()
{
    if (!m_model.vault() || !m_model.mbIsEditable())
        return;
    AddMemberDlg dialog(AddMemberDlg::kUsers, int(m_model.items().size()), m_members, m_model.vault(), this);
    if (dialog.DoModal() != QDialog::Accepted)
        return;
    // A key added again is no longer removed.
    for (auto it = m_members.cbegin(); it != m_members.cend(); ++it)
        m_removed.remove(it.key());
    // refillMemberList shows every row, so the filter box is emptied first; otherwise it would
    // still show a text that the list no longer follows.
    if (m_memberFilter)
        m_memberFilter->clear();
    refillMemberList();
}

void GroupPropDlg::mvOnRemoveMembers()
{
    if (!m_model.vault() || !m_model.mbIsEditable() || !m_memberList)
        return;
    // New users brought in by the directory update are simply dropped.
    QList<int> selected;
    if (m_memberList->mbGetSelectedItems(selected)) {
        for (int index : std::as_const(selected)) {
            auto *row = static_cast<GroupMemberRow *>(m_memberList->shownRow(index));
            // Id 0 marks a user the vault does not have yet. Such rows are keyed by login, not by
            // user and folder, so they are looked up in the two login maps. An imported row stays
            // in m_importRows with its check cleared, which also makes mbAddNewUserMember refuse
            // the same login later.
            if (row && row->m_id == 0) {
                if (GroupMemberRow *mapped = m_newUsers.take(row->m_login))
                    mapped->Release();
                // A user of the directory import stays known, as not to be
                // added.
                if (GroupMemberRow *imported = m_importRows.value(row->m_login))
                    imported->mvSetCheck(0, 0);
            }
        }
    }
    if (gbRemoveSelectedMemberRows(*m_memberList, m_members, m_removed))
        updateRemove();
}

void GroupPropDlg::mvShowSettings()
{
    QList<long> ids;
    for (GroupMemberRow *row : std::as_const(m_members)) {
        if (row->m_id && !ids.contains(row->m_id))
            ids.append(row->m_id);
    }
    if (ids.isEmpty()) {
        messageBox(text(59, QStringLiteral("The group does not contain any users to show settings for.")), 0, this);
        return;
    }
    showUserSettings(this, m_model.vault(), ids, m_model.mbIsEditable());
}

// Brings the member rows in line with the Windows group in four steps: put every row in the remove
// list, sort each record of the query into the lists, let the administrator confirm, and apply the
// lists to the maps. The users and memberships that result are written later, by saveAdUsers and
// mbDoDataExchange. It needs a single saved Windows group, which m_offerAdUpdate stands for, and
// the member page in front.
void GroupPropDlg::mvUpdateMembersFromAd()
{
    VaultInfo *vault = m_model.vault();
    const QList<UgItem *> &items = m_model.items();
    if (!vault || !m_offerAdUpdate || !m_memberList || items.size() != 1 || m_curSlot != 1)
        return;
    const RefPtr<SpUmUserGroup> group = items.first()->mpoGetGroup();
    SpMgr *mgr = spMgr(vault);
    SpUser *sp = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    if (!group || !sp)
        return;
    WaitCursor wait;
    m_adToUpdate.clear();
    m_adNewData.clear();
    m_adNotFound.clear();
    m_adTemplate = nullptr;
    m_adTemplateId = 0;
    const QString windowsName = group->moGetOriginalName();

    // The members the directory does not list stay in the remove list: every
    // row, by login (text: full name, row key).
    AdUpdateList lists[AdKinds];
    QMap<long, QString> keyOfId;
    for (auto it = m_members.cbegin(); it != m_members.cend(); ++it) {
        lists[AdRemove][it.value()->m_login] = {it.value()->m_fullName, it.key()};
        // The key is user and folder, as in "7_1", so the part before the underscore is the user
        // id. The query handler asks only whether an id is present, so one entry for each user is
        // enough.
        const long id = it.key().section(u'_', 0, 0).toLong();
        if (!keyOfId.contains(id))
            keyOfId.insert(id, it.key());
    }
    // New users have no membership key yet. The empty second text is how the apply step further
    // down tells them from members.
    for (GroupMemberRow *row : std::as_const(m_newUsers))
        lists[AdRemove][row->m_login] = {row->m_fullName, QString()};
    // Strikes a login off the remove list without regard to case, so "Anna" in a row is confirmed
    // by "anna" from the directory. erase() returns the next entry, hence the step forward only in
    // the other branch.
    auto confirm = [&lists](const QString &login) {
        for (auto it = lists[AdRemove].begin(); it != lists[AdRemove].end();) {
            if (it->first.compare(login, Qt::CaseInsensitive) == 0)
                it = lists[AdRemove].erase(it);
            else
                ++it;
        }
    };
    auto isNewRow = [this](const QString &login) {
        for (GroupMemberRow *row : std::as_const(m_newUsers)) {
            if (row->m_login.compare(login, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    Lst<SpADPropertyMap> mapping;
    if (SpSettings *settings = mgr->mpoGetSp<SpSettings>())
        settings->mhGetADPropertyMapping(mapping);

    // The query hands each record to the handler on this thread, from inside
    // the call, so the maps need no lock.
    AdServerQuery query;
    query.mvSetVault(vault);
    // With rows "anna" and "bob" and records for "anna" and "carl", anna is struck off, carl goes
    // to one of the add lists, and bob is left over in the remove list.
    const HRESULT queried = query.mhGetAdUsers(
        [&](const QStringList &record) {
            const QString login = record.value(0);
            const QStringList pair = {record.value(1), record.value(7)};
            long id = 0;
            // Each record falls into one of three cases. A login the vault does not know, failed
            // lookups included, is offered as a new user, unless a new row for it exists already.
            // One whose id is among the members is confirmed and, if its data differ, offered for
            // an update. One that the vault knows but the group lacks is offered as an existing
            // user.
            if (FAILED(sp->mhGetUserID(login, id)) || id <= 0) {
                if (isNewRow(login))
                    confirm(login);
                else
                    lists[AdAddNew].emplace(login, pair);
                // Kept for a new row from an earlier run as well, since the records were cleared
                // above and saveAdUsers fills the new user from them.
                m_adNewData.emplace(login, record);
            } else if (keyOfId.contains(id)) {
                confirm(login);
                if (gbVaultUserDiffersFromAd(*sp, id, record, mapping))
                    lists[AdNewProperties].emplace(login, record);
            } else {
                lists[AdAddExisting].emplace(login, pair);
            }
            return true;
        },
        windowsName, vault);
    // No row has been touched up to here, so a failed query leaves the member list as it was.
    if (FAILED(queried)) {
        gvShowAdGroupQueryFailure(queried, windowsName, this);
        m_adNewData.clear();
        m_memberList->update();
        return;
    }

    // New logins the archive server cannot resolve are offered with a
    // warning.
    if (!lists[AdAddNew].empty()) {
        std::set<QString> resolved;
        for (const auto &entry : lists[AdAddNew])
            resolved.insert(entry.first);
        // resolved goes in with all new logins, and those still in it afterwards count as
        // resolved. After a failure it is emptied, which moves every new login to AdAddNotFound
        // instead of ending the update.
        const HRESULT hr = ghResolveAdLogins(vault, resolved);
        if (FAILED(hr)) {
            showError(hr, QString(), this);
            resolved.clear();
        }
        for (auto it = lists[AdAddNew].begin(); it != lists[AdAddNew].end();) {
            if (resolved.count(it->first)) {
                ++it;
            } else {
                lists[AdAddNotFound].insert(*it);
                it = lists[AdAddNew].erase(it);
            }
        }
    }

    if (std::all_of(std::begin(lists), std::end(lists), [](const AdUpdateList &l) { return l.empty(); })) {
        messageBox(text(169,
                        QStringLiteral("There are no changes that need to be copied from Active Directory. The "
                                       "group is already up to date.")),
                   MB_ICONINFORMATION, this);
        Lst<SpUmUser *> none;
        gvAddGroupWindowsUsers(vault, group.get(), none, true);
        m_memberList->update();
        return;
    }
    {
        UpdateGroupUsersFromAd dialog(lists, windowsName, vault, this);
        if (dialog.DoModal() != QDialog::Accepted) {
            m_adNewData.clear();
            return;
        }
        m_adTemplate = dialog.moTemplate();
        m_adTemplateId = dialog.mlTemplateId();
    }

    // Members the directory no longer lists leave the list (and the group on
    // OK); new users that it no longer lists are dropped.
    for (const auto &[login, texts] : lists[AdRemove]) {
        const QString key = texts.value(1);
        if (key.isEmpty()) {
            if (GroupMemberRow *row = m_newUsers.take(login))
                row->Release();
            continue;
        }
        // The row is gone from m_members after this, so the key goes to m_removed; without it
        // mbDoDataExchange could not see that the membership has to end.
        if (GroupMemberRow *row = m_members.take(key)) {
            row->Release();
            m_removed.insert(key);
        }
    }
    for (const auto &[login, record] : lists[AdNewProperties])
        m_adToUpdate.emplace(login, record);
    const QString rootFolder = vault->m_vaultName + u'\\';
    const int edited = int(items.size());
    for (const AdUpdateKind kind : {AdAddNew, AdAddNotFound}) {
        for (const auto &[login, pair] : lists[kind]) {
            if (kind == AdAddNotFound)
                m_adNotFound.insert(login);
            // The id stays 0 until saveAdUsers has created the user. An older row with the same
            // login is released before it is replaced, so the map keeps one reference for each
            // login.
            auto *row = new GroupMemberRow(0, login, pair.value(0), pair.value(1), edited, 1, true, kMemberImageUser);
            row->m_imageMode = 1;
            row->m_folderText = rootFolder;
            row->AddRef();
            if (GroupMemberRow *old = m_newUsers.value(login))
                old->Release();
            m_newUsers.insert(login, row);
        }
    }
    for (const auto &[login, pair] : lists[AdAddExisting]) {
        long id = 0;
        sp->mhGetUserID(login, id);
        if (id <= 0)
            continue;
        auto *row = new GroupMemberRow(int(id), login, pair.value(0), pair.value(1), edited, 1, true, kMemberImageUser);
        row->m_imageMode = 1;
        row->m_folderText = rootFolder;
        row->AddRef();
        // The row is filed by user and folder, as in fillMembers. The key also leaves m_removed,
        // so a member removed earlier in this dialog counts as one again.
        const QString key = row->moGetKey();
        m_removed.remove(key);
        if (GroupMemberRow *old = m_members.value(key))
            old->Release();
        m_members.insert(key, row);
    }
    refillMemberList();
}

// Adds a row for a user who is not in the vault yet. A login already in m_importRows is refused
// and changes nothing. saveAdUsers and mbDoDataExchange do not go through m_importRows, so the row
// is shown here but neither of them creates the user or the membership.
bool GroupPropDlg::mbAddNewUserMember(const QString &login, const QString &fullName, const QString &email, int groupsIn)
{
    if (m_importRows.contains(login))
        return false;
    auto *row = new GroupMemberRow(0, login, fullName, email, int(m_model.items().size()), groupsIn,
                                   m_model.mbIsEditable(), kMemberImageUser);
    row->m_imageMode = 1;
    if (VaultInfo *vault = m_model.vault())
        row->m_folderText = vault->m_vaultName + u'\\';
    row->AddRef();
    m_importRows.insert(login, row);
    refillMemberList();
    return true;
}

// Creates the users of the checked new rows, applies the queued directory data and then turns
// those rows into ordinary members. The result is true also when there is nothing to do. It is
// false after a failed save, which makes mbDoDataExchange stop before it writes memberships.
bool GroupPropDlg::saveAdUsers()
{
    VaultInfo *vault = m_model.vault();
    SpUserMgr *users = userMgr(vault);
    SpMgr *mgr = spMgr(vault);
    SpUser *sp = mgr ? mgr->mpoGetSp<SpUser>() : nullptr;
    const QList<UgItem *> &items = m_model.items();
    QList<GroupMemberRow *> fresh;
    for (GroupMemberRow *row : std::as_const(m_newUsers)) {
        if (row->miGetCheck(0) != 0)
            fresh.append(row);
    }
    if (!users || !sp || (fresh.isEmpty() && m_adToUpdate.empty()))
        return true;
    const Lst<unsigned> rights = m_adTemplate ? m_adTemplate->moGetSystemPermissions() : Lst<unsigned>();
    Lst<SpUmUser *> list;
    for (GroupMemberRow *row : std::as_const(fresh)) {
        auto *user = new SpUmUser(0, row->m_login, row->m_fullName, gsMakeInitials(row->m_fullName), QString(), rights,
                                  row->m_email, true);
        user->AddRef();
        gvCopyUserSettings(user, m_adTemplate.get(), vault);
        user->mvSetUserType(2);
        user->mvSetModifiedFlag(SpUmObj::New);
        list.AddTail(user);
    }
    QString windowsName;
    if (items.size() == 1) {
        if (const RefPtr<SpUmUserGroup> group = items.first()->mpoGetGroup()) {
            windowsName = group->moGetOriginalName();
            if (group->mlGetID() != 0)
                gvAddGroupWindowsUsers(vault, group.get(), list, false);
        }
        Lst<SpADPropertyMap> mapping;
        if (SpSettings *settings = mgr->mpoGetSp<SpSettings>())
            settings->mhGetADPropertyMapping(mapping);
        // Queued changes are applied by login, to whichever users of the list have a record in
        // m_adToUpdate. The records in m_adNewData go only to users with id 0, so they do not
        // touch one who already has an id.
        for (SpUmUser *user : list) {
            const QString login = user->moGetName();
            if (const auto it = m_adToUpdate.find(login); it != m_adToUpdate.end())
                gvApplyAdUserData(user, it->second, mapping);
            if (const auto it = m_adNewData.find(login); it != m_adNewData.end() && user->mlGetID() == 0)
                gvApplyAdUserData(user, it->second, mapping);
        }
    }
    HRESULT hr;
    {
        const HeldUsers held(list);
        SettingsLight settings;
        SaveUsersWaitLogic save(vault, users, long(vault->m_userId), settings.moGetLanguage(), list, m_adTemplateId,
                                true, windowsName, false);
        hr = ghRunWaitLogic(&save, vault, nullptr);
    }
    list.RemoveAll();
    // The new rows and the queued records stay in place, so the next attempt can save them again.
    if (FAILED(hr)) {
        showError(hr, text(75, QStringLiteral("Could not save the new users to the database.")), this);
        return false;
    }
    // The saved users' ids make their rows ordinary members.
    for (GroupMemberRow *row : std::as_const(fresh)) {
        long id = 0;
        sp->mhGetUserID(row->m_login, id);
        if (id <= 0)
            continue;
        // The row moves from the login map to the member map together with its one reference, so
        // there is no AddRef() or Release() for it. The id has to be set before the key is asked
        // for, since the key is made of user and folder. A login that still has no id stays among
        // the new rows.
        m_newUsers.remove(row->m_login);
        row->m_id = int(id);
        const QString key = row->moGetKey();
        if (GroupMemberRow *old = m_members.value(key))
            old->Release();
        m_members.insert(key, row);
    }
    m_adToUpdate.clear();
    m_adNewData.clear();
    return true;
}

bool GroupPropDlg::mbGoToSlot(int slot)
{
    if (slot < 0 || slot >= kSlotCount)
        return false;
    const int index = miPageOfDescriptor(&m_slots[std::size_t(slot)]);
    if (index < 0)
        return false;
    const int old = miGetCurPage();
    const QList<Page *> &pages = moGetPages();
    Page *oldPage = old >= 0 && old < pages.size() && old != index ? pages[old] : nullptr;
    if (!mbOnPageChange(index, pages[index], old, oldPage))
        return false;
    update();
    return true;
}

bool GroupPropDlg::mbOnPageChange(int newIndex, Page *newPage, int oldIndex, Page *oldPage)
{
    PropPageDesc *desc = m_registered.value(newIndex);
    if (!desc)
        return false;
    const int previousId = miGetCurPageId();
    // mbShowPage runs with the new id already set. When it refuses, the previous id is put back,
    // so the dialog stays on its page.
    mvSetCurPageId(desc->pageId);
    if (!mbShowPage()) {
        mvSetCurPageId(previousId);
        return false;
    }
    if (!CategoryWizDlg::mbOnPageChange(newIndex, newPage, oldIndex, oldPage))
        return false;
    // The registered descriptors point into m_slots, so the distance from its start is the slot
    // number. A descriptor from elsewhere would give a meaningless slot.
    m_curSlot = int(desc - m_slots.data());
    if (desc->pageWnd) {
        desc->pageWnd->setGeometry(moGetPageArea());
        desc->pageWnd->setFocus();
    }
    // Leaving the page that holds the permission list closes the pop-ups of its rows, which would
    // otherwise stay open without their page.
    if (oldPage && oldPage->wnd == sysList()->parentWidget()) {
        for (SysPermRow *row : m_model.sysRows())
            row->mbRemovePopUpDialog();
    }
    return true;
}

void GroupPropDlg::mvOnLinkClicked(int linkId, const QString &)
{
    if (linkId == kLinkSettings && (m_model.flags() & kPropFlagSettings))
        mvShowSettings();
    else if (linkId == kLinkSendMail && m_model.items().size() == 1)
        gbSendMail(this, m_model.items().first());
}

// Writes the dialog into the group records in a fixed order: check the name, write a single
// group's own data, create the directory users, collect the membership changes, then apply them to
// each group. The name is checked before the first setter here, so a refused one leaves name,
// description, Windows name and type alone.
bool GroupPropDlg::mbDoDataExchange()
{
    if (!ItemPropDlg::mbDoDataExchange())
        return false;
    WaitCursor wait;
    const QList<UgItem *> &items = m_model.items();
    if (items.size() == 1) {
        const RefPtr<SpUmUserGroup> group = items.first()->mpoGetGroup();
        const QString name = trimmedText(this, 4001);
        if (name.isEmpty()) {
            messageBox(text(183, QStringLiteral("You must enter a name for the group.")), 0, this);
            // The box can take the focus only on a visible page, so the general page is brought
            // forward first.
            mbGoToSlot(0);
            if (QWidget *box = findControl(this, 4001))
                box->setFocus();
            return false;
        }
        if (m_checker && group && !m_checker->mbCheck(name, group->mlGetID(), this)) {
            mbGoToSlot(0);
            if (QWidget *box = findControl(this, 4001))
                box->setFocus();
            return false;
        }
        if (group) {
            const QString description = trimmedText(this, 4004);
            const QString windows = trimmedText(this, 4230);
            // Only what changed marks the record changed, so an OK without
            // edits saves nothing.
            if (QString(group->moGetName()) != name)
                group->mvSetName(name, true);
            if (QString(group->moGetDescription()) != description)
                group->mvSetDescription(description, true);
            if (QString(group->moGetOriginalName()) != windows)
                group->mvSetOriginalName(windows, true);
            // The type follows from the Windows name: an empty box gives 0, and a filled one gives
            // 1, a Windows group.
            const long type = windows.isEmpty() ? 0 : 1;
            if (group->mlGetType() != type)
                group->mvSetType(type, true);
        }
    }
    const Qt::CheckState autoAdd = m_autoAdd ? m_autoAdd->checkState() : Qt::PartiallyChecked;
    // Has to run before the members are collected: it gives the new rows their ids and moves them
    // to m_members, where the loop below picks them up.
    if (m_model.vault() && !saveAdUsers())
        return false;

    // The members: a cleared check removes the membership, a set one adds
    // it to every edited group, a partial one leaves each group as it is.
    QSet<QString> removed = m_removed;
    QList<GroupMemberRow *> toAdd;
    if (m_model.vault()) {
        for (auto it = m_members.cbegin(); it != m_members.cend(); ++it) {
            // A key can be in m_removed and in m_members when a member was removed and added
            // again. The row wins then: its key leaves the set, and only its check decides.
            removed.remove(it.key());
            const int check = it.value()->miGetCheck(0);
            if (check == 0)
                removed.insert(it.key());
            else if (check == 1)
                toAdd.append(it.value());
        }
    }

    Lst<unsigned> granted;
    Lst<unsigned> revoked;
    m_model.mvSplitWarnOps(granted, revoked);
    for (UgItem *item : items) {
        const RefPtr<SpUmUserGroup> group = item->mpoGetGroup();
        if (!group)
            continue;
        if (autoAdd != Qt::PartiallyChecked && group->mbGetAutoAdd() != (autoAdd == Qt::Checked))
            group->mvSetAutoAdd(autoAdd == Qt::Checked, true);
        // The vault root is folder 1; memberships stored with folder 0 hold
        // there as well.
        auto has = [&group](long user, long folder) {
            return group->mbHasMember(user, folder) || (folder == 1 && group->mbHasMember(user, 0));
        };
        for (GroupMemberRow *row : std::as_const(toAdd)) {
            if (!has(row->m_id, row->m_folderId))
                group->mvAddMember(row->m_id, row->m_login, row->m_fullName, row->m_email, true, row->m_folderId,
                                   row->m_memberMark);
        }
        for (const QString &key : std::as_const(removed)) {
            // Takes the key apart again: "12_1" gives user 12 and folder 1.
            const int cut = key.lastIndexOf(QLatin1Char('_'));
            const long user = key.left(cut).toLong();
            const long folder = key.mid(cut + 1).toLong();
            if (group->mbHasMember(user, folder))
                group->mvDeleteMember(user, folder, true);
            // fillMembers shows a folder 0 membership as folder 1, so removing that row has to
            // delete both, or the user would still be a member at the root.
            if (folder == 1 && group->mbHasMember(user, 0))
                group->mvDeleteMember(user, 0, true);
        }
        const Lst<unsigned> &current = group->moGetSystemPermissions();
        const Lst<unsigned> next = ItemPropModel::soApplySystemPermissions(current, granted, revoked);
        // Compares the lists without regard to order. With equal counts and every new value found
        // in the old list, 1, 2 against 2, 1 is no change, and the setter is not called.
        bool same = next.GetCount() == current.GetCount();
        for (unsigned v : next)
            same = same && current.Find(v) != nullptr;
        if (!same)
            group->mvSetSystemPermissions(next, true);
    }
    return true;
}
