/*
 * Shows the vault's groups or its users as a tickable list and turns the ticked rows into
 * memberships that hold in one vault folder. OnInitDialog reads the candidates, fills the list and
 * presets the root folder; the search box then filters the list and the browse button writes a
 * picked path into the folder box. On OK, accept resolves the folder text through folderOfText and
 * merges the ticked rows into m_members, so nothing is written to the vault here. Rows are
 * reference counted and shared by m_candidates, the list and m_members.
 */
#include "modules/users/addmemberdlg.h"

#include "modules/users/permassigndlg.h"
#include "modules/users/pxcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/iconiceditbox.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonid.h"
#include "shared/ui/wficonloader.h"

#include "modules/users/pxresources.h"

#include "platform/hresult_codes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace peoplex;

AddMemberDlg::AddMemberDlg(int mode, int editedCount, QMap<QString, GroupMemberRow *> &members, VaultInfo *vault,
                           QWidget *parent)
    : CDllDlg(peoplexResources(), kTemplate, parent)
    , m_mode(mode)
    , m_edited(editedCount)
    , m_members(members)
    , m_vault(vault)
{
    setObjectName(QStringLiteral("AddMemberDlg"));
    SpMgr *mgr = spMgr(vault);
    // Folder 1 is the root, and its name is the first part of every path that folderOfText
    // accepts. When it can't be read, the vault name takes its place.
    if (SpProject *folders = mgr ? mgr->mpoGetSp<SpProject>() : nullptr) {
        SpStr name;
        if (SUCCEEDED(folders->mhGetProjName(1, name)))
            m_rootName = name;
    }
    if (m_rootName.isEmpty() && vault)
        m_rootName = vault->m_vaultName;
}

// The list is emptied first because it shows the same row objects that are released below. Rows
// that accept put into m_members have a reference of their own and outlive the dialog.
AddMemberDlg::~AddMemberDlg()
{
    if (m_list)
        m_list->mvDeleteAllItems();
    for (GroupMemberRow *row : std::as_const(m_candidates))
        row->Release();
}

bool AddMemberDlg::OnInitDialog()
{
    // Pairs with gvPopDefaultFile at the end of this method; an early return in between would
    // leave the file pushed.
    gvPushDefaultFile(QStringLiteral("Peoplex"));
    mbInitStrWnd(this, QStringLiteral("AddMemberDlg"));
    if (auto *folderLabel = findControlAs<QLabel>(this, 4044))
        folderLabel->setText(text(201, QStringLiteral("Add membership in folder:")));
    m_list = findControlAs<VListCtrl>(this, 4008);
    m_search = findControlAs<CIconicEditBox>(this, 4134);
    auto images = std::make_shared<ImageListXP>(16, true);
    images->add(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_CHECK_NO"), 3));
    images->add(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_CHECK"), 3));
    m_list->setSmallImageList(images);

    SpUserMgr *users = userMgr(m_vault.get());
    if (m_mode == kGroups) {
        setWindowTitle(text(44, QStringLiteral("Group Memberships")));
        if (auto *label = findControlAs<QLabel>(this, 4014))
            label->setText(text(45, QStringLiteral("Select groups from the list:")));
        m_list->miInsertColumn(0, text(3, QStringLiteral("Group")), 400);
        m_list->setToolTip(text(46, QStringLiteral("Select groups to be member of from the list.")));
        Lst<SpuLightData *> groups;
        // A missing user manager is turned into E_POINTER, so it ends in the same message as a
        // failed read.
        const HRESULT hr = users ? users->mhGetGroups(groups) : E_POINTER;
        if (FAILED(hr))
            showError(hr, text(4, QStringLiteral("Failed to read groups from database.\nCause: %s")), this);
        // The entries read belong to this loop and are deleted even after a failed read, when none
        // of them becomes a candidate.
        for (SpuLightData *g : groups) {
            if (SUCCEEDED(hr))
                m_candidates.append(new GroupMemberRow(int(g->mlID), g->moName, QString(), 2, 5, 1, QString(), true));
            delete g;
        }
    } else {
        m_list->miInsertColumn(0, text(20, QStringLiteral("Login")), 200);
        m_list->miInsertColumn(1, text(21, QStringLiteral("Full Name")), 200);
        Lst<SpuLightData *> list;
        const HRESULT hr = users ? users->mhGetUsers(list, 0, true) : E_POINTER;
        if (FAILED(hr))
            showError(hr, text(5, QStringLiteral("Failed to read users from database.\nCause: %s")), this);
        for (SpuLightData *u : list) {
            if (SUCCEEDED(hr))
                m_candidates.append(
                    new GroupMemberRow(int(u->mlID), u->moName, u->moFullName, 2, 3, 1, QString(), true));
            delete u;
        }
    }
    // The reference taken here is the one the destructor gives back.
    for (GroupMemberRow *row : std::as_const(m_candidates)) {
        row->AddRef();
        row->m_imageMode = 0;
        m_list->mvAddItem(row);
    }
    m_list->setInputMask(VListBits_LButtonDown | VListBits_LButtonUp | VListBits_SpaceKey);
    m_list->mvSortByColumn(1);
    m_list->mvUpdateItems(true, true);
    // Matches the preset text: folderOfText resolves the bare root name to 1.
    m_folderId = 1;
    if (auto *folder = findControlAs<QLineEdit>(this, 4045))
        folder->setText(m_rootName);

    if (m_search) {
        m_search->miAddWfIcon(WfIconID(475), 0, false);
        m_clearIcon = m_search->miAddIcon(QStringLiteral("PNG_QUICKSEARCH_CLEARSEARCH"), 1, true);
        m_search->mbShowIcon(m_clearIcon, false);
        m_search->mvSetBorder(true);
        QObject::connect(m_search, &QLineEdit::textChanged, this, [this](const QString &filter) {
            mvFilterList(filter);
            m_search->mbShowIcon(m_clearIcon, !filter.isEmpty());
        });
        // Clearing the box fires textChanged, which brings back the full list and hides the clear
        // icon again.
        QObject::connect(m_search, &CIconicEditBox::iconClicked, this,
                         [this](const IconicEditNotification &) { m_search->clear(); });
    }
    if (auto *browse = findControlAs<QPushButton>(this, 4052)) {
        // mvOnChooseFolder takes the user id from the vault, so browsing needs one.
        browse->setEnabled(m_vault != nullptr);
        QObject::connect(browse, &QPushButton::clicked, this, [this] { mvOnChooseFolder(); });
    }
    if (auto *ok = findControlAs<QPushButton>(this, 1))
        QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    if (auto *cancel = findControlAs<QPushButton>(this, 2))
        QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    if (auto *help = findControlAs<QPushButton>(this, 57671)) {
        QObject::connect(help, &QPushButton::clicked, this, [this] {
            StrWnd::mbShowHelpOrTell(this, QStringLiteral("AddMemberDlg"), QStringLiteral("Peoplex"));
        });
    }
    gvPopDefaultFile();
    return true;
}

// Cancelling the picker keeps the old folder. The path put into the box is what counts in the end,
// as accept resolves the text again and overwrites m_folderId.
void AddMemberDlg::mvOnChooseFolder()
{
    SpMgr *mgr = spMgr(m_vault.get());
    if (!mgr)
        return;
    SelectVaultFolderDlg picker(mgr, long(m_vault->m_userId), this);
    if (picker.DoModal() != QDialog::Accepted)
        return;
    m_folderId = int(picker.mlGetFolderId());
    if (auto *folder = findControlAs<QLineEdit>(this, 4045))
        folder->setText(picker.moGetPath());
}

void AddMemberDlg::mvFilterList(const QString &filter)
{
    if (m_list)
        m_list->mvFilterItems(filter, {0, 1});
}

long AddMemberDlg::folderOfText(const QString &typed) const
{
    QString folder = typed;
    auto isEdge = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\\'); };
    while (!folder.isEmpty() && isEdge(folder.front()))
        folder.remove(0, 1);
    while (!folder.isEmpty() && isEdge(folder.back()))
        folder.chop(1);
    if (folder.isEmpty())
        return -1;
    const int cut = folder.indexOf(QLatin1Char('\\'));
    const QString root = cut < 0 ? folder : folder.left(cut);
    if (root != m_rootName)
        return 0;
    if (cut < 0)
        return 1;
    SpMgr *mgr = spMgr(m_vault.get());
    SpProject *folders = mgr ? mgr->mpoGetSp<SpProject>() : nullptr;
    long id = 0;
    if (!folders || FAILED(folders->mhGetProjectIDFromPath(id, folder.mid(cut + 1))))
        return 0;
    return id;
}

// Both checks come before any row is changed, and a refusal returns without calling the base
// accept, so the dialog stays open with its ticks.
void AddMemberDlg::accept()
{
    QList<GroupMemberRow *> ticked;
    // Goes through the candidates and not the visible list, so a ticked row that the search filter
    // hides at the moment still counts.
    for (GroupMemberRow *row : std::as_const(m_candidates)) {
        if (row->miGetCheck(0) != 0)
            ticked.append(row);
    }
    if (ticked.isEmpty()) {
        messageBox(text(180, QStringLiteral("Please select at least one entry from the list.")), 0, this);
        return;
    }
    auto *folderBox = findControlAs<QLineEdit>(this, 4045);
    const QString typed = folderBox ? folderBox->text() : m_rootName;
    const long folder = folderOfText(typed);
    if (folder <= 0) {
        messageBox(
            folder < 0
                ? text(181, QStringLiteral("Please enter a valid folder name."))
                : text(182, QStringLiteral("The folder '%s' does not exist.")).replace(QLatin1String("%s"), typed),
            0, this);
        if (folderBox)
            folderBox->setFocus();
        return;
    }
    // The typed folder is the one the new memberships hold in.
    m_folderId = int(folder);
    // The text shown for the folder is the vault name plus the path; for root folder 1 in a vault
    // "Main" it is "Main\".
    QString folderText;
    if (m_vault) {
        QString path = QStringLiteral("\\");
        if (folder != 1) {
            SpMgr *mgr = spMgr(m_vault.get());
            SpStr stored;
            if (SpProject *folders = mgr ? mgr->mpoGetSp<SpProject>() : nullptr;
                folders && SUCCEEDED(folders->mhGetProjectPath(folder, stored)))
                path = stored;
        }
        folderText = m_vault->m_vaultName + path;
    }
    for (GroupMemberRow *row : std::as_const(ticked)) {
        // This key is taken before the row changes, so it finds an existing entry only for the
        // folder the row holds now. If another folder was chosen, that entry says nothing about it
        // and the row is added anyway.
        const QString key = row->moGetKey();
        GroupMemberRow *mapped = m_members.value(key);
        if (!mapped || m_folderId != row->m_folderId) {
            // The new membership applies to everything being edited: with m_edited at 3, both
            // counts become 3.
            row->m_groupsEdited = m_edited;
            row->m_memberIn = m_edited;
            row->m_memberMark = true;
            row->m_modified = 1;
            row->m_folderId = m_folderId;
            row->m_folderText = folderText;
            // The key is read again after the folder was set, so the map files the row under its
            // new state. The map gets its own reference, and an entry it replaces is released
            // first, since insert would only overwrite the pointer.
            const QString newKey = row->moGetKey();
            row->AddRef();
            if (GroupMemberRow *old = m_members.value(newKey))
                old->Release();
            m_members.insert(newKey, row);
        } else if (m_edited > 1 && mapped->miGetCheck(0) == 2) {
            // The membership exists already but has check state 2 while several are edited, so it
            // is raised to all of them. Other existing entries stay untouched.
            mapped->m_memberIn = m_edited;
            mapped->m_modified = 1;
        }
    }
    CDllDlg::accept();
}
