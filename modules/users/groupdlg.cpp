#include "modules/users/groupdlg.h"

#include "modules/users/addmemberdlg.h"
#include "modules/users/arcserv.h"
#include "modules/users/generaluserdlg.h"
#include "modules/users/pxactions.h"
#include "modules/users/pxcommon.h"
#include "modules/users/sendmail.h"
#include "modules/users/ugitem.h"

#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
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
    }
}

GroupPropDlg::~GroupPropDlg()
{
    if (m_memberList)
        m_memberList->mvDeleteAllItems();
    for (GroupMemberRow *row : std::as_const(m_members))
        row->Release();
}

QString GroupPropDlg::soHelpTopic(int slot)
{
    switch (slot) {
    case 0:
        return QStringLiteral("GroupGeneral");
    case 1:
        return QStringLiteral("GroupMembership");
    case 3:
        return QStringLiteral("GroupAdminPermissions");
    default:
        return QString();
    }
}

bool GroupPropDlg::OnInitDialog()
{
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

    m_slots[0].pageWnd = buildGeneralPage();
    m_slots[1].pageWnd = buildMembersPage();
    fillMembers();
    mvCreateToolbar(m_slots.data(), kSlotCount);
    if (auto *help = findControlAs<QPushButton>(this, 4057)) {
        QObject::connect(help, &QPushButton::clicked, this,
                         [this] { StrWnd::mbShowHelpOrTell(this, soHelpTopic(m_curSlot), QStringLiteral("Peoplex")); });
    }
    mbGoToSlot(0);
    gvPopDefaultFile();
    return true;
}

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
    name->setMaxLength(1000);
    nameLabel->setBuddy(name);
    form->addRow(nameLabel, name);

    auto *descriptionLabel = new QLabel(QStringLiteral("&Description:"), page);
    setControlId(descriptionLabel, 4003);
    auto *description = new QPlainTextEdit(page);
    setControlId(description, 4004);
    description->setMaximumHeight(90);
    descriptionLabel->setBuddy(description);
    form->addRow(descriptionLabel, description);
    QObject::connect(description, &QPlainTextEdit::textChanged, description, [description] {
        // The description holds at most 255 characters.
        const QString text = description->toPlainText();
        if (text.size() > 255) {
            description->setPlainText(text.left(255));
            description->moveCursor(QTextCursor::End);
        }
    });

    m_autoAdd = new QCheckBox(QStringLiteral("&Add new users automatically to this group"), page);
    setControlId(m_autoAdd, 4005);
    form->addRow(QString(), m_autoAdd);

    auto *windowsLabel = new QLabel(QStringLiteral("&Windows Group name:"), page);
    setControlId(windowsLabel, 4229);
    auto *windows = new QLineEdit(page);
    setControlId(windows, 4230);
    windows->setMaxLength(1000);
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
    add->setEnabled(m_model.vault() && m_model.mbIsEditable());
    remove->setEnabled(false);
    QObject::connect(add, &QPushButton::clicked, this, [this] { mvOnAddMembers(); });
    QObject::connect(remove, &QPushButton::clicked, this, [this] { mvOnRemoveMembers(); });
    QObject::connect(m_memberList->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                     [this] { updateRemove(); });
    QObject::connect(m_memberFilter, &QLineEdit::textChanged, this, [this](const QString &filter) {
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
            const long folder = m.mlFolderID <= 0 ? 1 : m.mlFolderID;
            const QString key = QStringLiteral("%1_%2").arg(m.mlUserID).arg(folder);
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
            row->m_editable = m_model.mbIsEditable();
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
    m_memberList->mvDeleteAllItems();
    for (GroupMemberRow *row : std::as_const(m_members)) {
        row->setShown(true);
        row->m_imageMode = 1;
        m_memberList->mvAddItem(row);
    }
    m_memberList->mvUpdateItems(true, true);
    updateRemove();
}

void GroupPropDlg::updateRemove()
{
    QList<int> selected;
    const bool any = m_memberList && m_memberList->mbGetSelectedItems(selected) && !selected.isEmpty();
    gvEnableDlgItem(this, 4010, any && m_model.mbIsEditable());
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
    if (m_memberFilter)
        m_memberFilter->clear();
    refillMemberList();
}

void GroupPropDlg::mvOnRemoveMembers()
{
    if (!m_model.mbIsEditable() || !m_memberList)
        return;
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
    mvSetCurPageId(desc->pageId);
    if (!mbShowPage()) {
        mvSetCurPageId(previousId);
        return false;
    }
    if (!CategoryWizDlg::mbOnPageChange(newIndex, newPage, oldIndex, oldPage))
        return false;
    m_curSlot = int(desc - m_slots.data());
    if (desc->pageWnd) {
        desc->pageWnd->setGeometry(moGetPageArea());
        desc->pageWnd->setFocus();
    }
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
            const long type = windows.isEmpty() ? 0 : 1;
            if (group->mlGetType() != type)
                group->mvSetType(type, true);
        }
    }
    const Qt::CheckState autoAdd = m_autoAdd ? m_autoAdd->checkState() : Qt::PartiallyChecked;

    // The members: a cleared check removes the membership, a set one adds
    // it to every edited group, a partial one leaves each group as it is.
    QSet<QString> removed = m_removed;
    QList<GroupMemberRow *> toAdd;
    if (m_model.vault()) {
        for (auto it = m_members.cbegin(); it != m_members.cend(); ++it) {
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
            const int cut = key.lastIndexOf(QLatin1Char('_'));
            const long user = key.left(cut).toLong();
            const long folder = key.mid(cut + 1).toLong();
            if (group->mbHasMember(user, folder))
                group->mvDeleteMember(user, folder, true);
            if (folder == 1 && group->mbHasMember(user, 0))
                group->mvDeleteMember(user, 0, true);
        }
        const Lst<unsigned> &current = group->moGetSystemPermissions();
        const Lst<unsigned> next = ItemPropModel::soApplySystemPermissions(current, granted, revoked);
        bool same = next.GetCount() == current.GetCount();
        for (unsigned v : next)
            same = same && current.Find(v) != nullptr;
        if (!same)
            group->mvSetSystemPermissions(next, true);
    }
    return true;
}
