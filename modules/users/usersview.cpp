#include "modules/users/usersview.h"

#include "modules/users/arcserv.h"
#include "modules/users/nodes.h"
#include "modules/users/pxcommon.h"
#include "modules/users/savelogic.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropmodel.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/adminbase/vaultwindow.h"
#include "shared/infra/settings.h"
#include "shared/ui/iconiceditbox.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>

using namespace peoplex;

namespace {

// The users views of the module that exist now: a save in one refills the
// unchanged others of the same node (a user restored from the deleted-users
// list belongs in the users list at once).
QList<UsersViewDlg *> &openViews()
{
    static QList<UsersViewDlg *> views;
    return views;
}

} // namespace

UsersViewDlg::UsersViewDlg() { openViews().append(this); }

UsersViewDlg::~UsersViewDlg()
{
    openViews().removeAll(this);
    mvClear();
    delete m_window.data();
    if (m_node)
        m_node->mlRelease();
}

void UsersViewDlg::mvClear()
{
    if (m_window)
        m_window->mvClear();
    for (UgItem *row : std::as_const(m_rows)) {
        if (RefPtr<SpUmAgent> record = row->mpoGetItem())
            record->mvSetModifyCallback(nullptr);
        row->Release();
    }
    m_rows.clear();
    m_rowOf.clear();
}

bool UsersViewDlg::mvSetNode(AdminNodeUsers *node)
{
    if (!node)
        return false;
    // The view keeps the mode it was opened in: the shared node's mode
    // changes with every context menu on it.
    const bool deletedUsers = node == m_node ? m_deletedUsers : node->miDeletedMode() != 0;
    // The rows are read before anything is let go: a cancelled read leaves
    // the view as it was.
    QList<UgItem *> rows;
    if (!node->mvGetItems(rows, deletedUsers ? 1 : 0))
        return false;
    mvClear();
    m_rows = rows;
    m_editable = node->mbIsEditable();
    if (node != m_node) {
        node->mlAddRef();
        if (m_node)
            m_node->mlRelease();
        m_node = node;
        mvSetVaultInfo(node->mpoGetVault());
        m_deletedUsers = deletedUsers;
    }
    m_groups = node->mbIsGroups();
    bool autoAddDisabled = false;
    if (m_groups) {
        SpMgr *mgr = spMgr(node->mpoGetVault());
        if (SpSettings *settings = mgr ? mgr->mpoGetSp<SpSettings>() : nullptr) {
            QMap<int, SpStr> ad;
            if (SUCCEEDED(settings->mhGetADSettings(ad)) && ad.contains(0)) {
                bool ok = false;
                const int bits = QString(ad.value(0)).toInt(&ok);
                autoAddDisabled = ok && (bits & 8) != 0;
            }
        }
    }
    for (UgItem *row : std::as_const(m_rows)) {
        row->mvSetDb(node->mpoGetVault());
        if (RefPtr<SpUmAgent> record = row->mpoGetItem()) {
            record->mvSetModifyCallback(this);
            m_rowOf.insert(record.get(), row);
        }
        if (RefPtr<SpUmUserGroup> group = row->mpoGetGroup(); group && (autoAddDisabled || group->mlGetType() == 1))
            row->mvDisableAutoAdd(true);
    }
    return true;
}

bool UsersViewDlg::mbIsSameNode(AdminNode *other)
{
    if (!other)
        return false;
    if (other == this || other == m_node)
        return true;
    // The full name carries the vault's name and the mode (users, groups or
    // deleted users); a vault of that name on another archive server has a
    // list of its own.
    return vaultwindow::isSameNodeOfVault(*this, other);
}

QWidget *UsersViewDlg::mhCreateWindow(QWidget &parent, int cx, int cy, QObject &doc)
{
    m_doc = &doc;
    delete m_window.data();
    auto *window = new UsersViewWindow(this, &parent);
    window->setGeometry(0, 0, cx, cy);
    window->show();
    m_window = window;
    window->mvFill();
    return window;
}

QString UsersViewDlg::moGetName(NameType type) const
{
    return m_node ? m_node->moNameOf(type, m_deletedUsers ? 1 : 0) : QString();
}

GUID UsersViewDlg::moGetClassID() const { return CLSID_AdminNodeUsers; }

QIcon UsersViewDlg::mhGetIcon(IconType type) { return m_node ? m_node->mhGetIcon(type) : QIcon(); }

bool UsersViewDlg::mbIsStdCmdEnabled(StdCmd cmd) { return cmd == scSave && m_modified && m_editable; }

AdminNode::ContextMenuCmd UsersViewDlg::meOnStdCmd(StdCmd cmd, QWidget *window)
{
    if (cmd != scSave || !m_modified || !m_editable)
        return cmcNone;
    if (mhSave(window ? window : m_window.data()) != S_OK)
        return cmcSaveFailed;
    // The node's children in the tree are the users or groups just written.
    return cmcReload;
}

HRESULT UsersViewDlg::mhExport(ExportFileDocument *) { return E_FAIL; }

void UsersViewDlg::mvRecordChanged(SpUmObj *record)
{
    if (UgItem *row = m_rowOf.value(record))
        row->mvInvalidateSortKey();
    // The record's texts and check states are the rows' texts and order.
    if (m_window)
        m_window->list()->mvRowsChanged();
    m_modified = true;
    if (m_doc)
        m_doc->setProperty("modified", true);
    if (m_deletedUsers)
        mvUpdateRestoreWarnings();
}

void UsersViewDlg::mvUpdateRestoreWarnings()
{
    QStringList ticked;
    QStringList unticked;
    auto key = [](UgItem *row) { return row->moText(0).toLower(); };
    for (UgItem *row : std::as_const(m_rows)) {
        if (row->mbGetWarnRestoreLogin())
            continue;
        const QString name = key(row);
        if (row->miGetCheckState() == UgItem::csTicked) {
            unticked.removeAll(name);
            ticked.append(name);
        } else if (!ticked.contains(name)) {
            unticked.append(name);
        }
    }
    for (UgItem *row : std::as_const(m_rows)) {
        const QString name = key(row);
        if (row->miGetCheckState() != UgItem::csTicked && ticked.contains(name)) {
            row->mbSetWarnRestoreLogin(true);
        } else if (unticked.contains(name) && !row->mbHasActiveNamesake()) {
            row->mbSetWarnRestoreLogin(false);
            if (row->miGetCheckState() != UgItem::csTicked)
                row->mvSetCheck(4, 0);
        }
    }
    if (m_window)
        m_window->mvRedraw();
}

HRESULT UsersViewDlg::mhSave(QWidget *parent)
{
    if (!m_node)
        return E_POINTER;
    HRESULT hr;
    {
        WaitCursor wait;
        hr = m_groups ? saveGroups(parent) : saveUsers(parent);
    }
    if (hr != S_OK)
        return hr;
    // The administrator's own rights may have changed with the save.
    gvReadSystemRights(m_node->mpoGetVault(), parent);
    mvReload();
    for (UsersViewDlg *other : std::as_const(openViews())) {
        if (other != this && other->m_node == m_node && !other->m_modified)
            other->mvReload();
    }
    return S_OK;
}

void UsersViewDlg::svReloadOpenViews(VaultInfo *vault)
{
    if (!vault)
        return;
    // A reload may open or close nothing, but walk a copy all the same.
    const QList<UsersViewDlg *> views = openViews();
    for (UsersViewDlg *view : views) {
        if (openViews().contains(view) && view->m_node && view->m_node->mpoGetVault() == vault && !view->m_modified)
            view->mvReload();
    }
}

void UsersViewDlg::mvReload()
{
    // A cancelled read keeps the rows the view shows (those just written),
    // never an empty list in place of the vault's.
    if (mvSetNode(m_node) && m_window)
        m_window->mvFill();
    m_modified = false;
    if (m_doc)
        m_doc->setProperty("modified", false);
}

HRESULT UsersViewDlg::saveGroups(QWidget *parent)
{
    VaultInfo *vault = m_node->mpoGetVault();
    SpUserMgr *users = userMgr(vault);
    if (!users)
        return E_POINTER;
    Lst<SpUmUserGroup *> groups;
    QSet<QString> seen;
    QStringList replace;
    for (UgItem *row : std::as_const(m_rows)) {
        RefPtr<SpUmUserGroup> group = row->mpoGetGroup();
        if (!group)
            continue;
        if (!group->mbMembersLoaded())
            users->mhGetGroupUsers(group.get());
        groups.AddTail(group.get());
        const QString name = QString(group->moGetName()).toLower();
        if (seen.contains(name)) {
            messageBox(text(113,
                            QStringLiteral("You have created more than one group with the name '%s'.\nPlease "
                                           "make sure that the names are unique."))
                           .replace(QLatin1String("%s"), group->moGetName()),
                       MB_ICONWARNING, parent);
            return S_FALSE;
        }
        seen.insert(name);
        long id = 0;
        const HRESULT hr = users->mhGetGroupID(name, id);
        if (FAILED(hr)) {
            showError(hr, QString(), parent);
            return hr;
        }
        if (hr == S_OK && id != group->mlGetID())
            replace.append(group->moGetName());
    }
    // A group is never replaced by a rename: the existing ones keep their
    // members and rights, and the names are refused.
    if (replace.size() == 1) {
        messageBox(QStringLiteral("The file vault already contains a group named '%1'. Please enter a unique name.")
                       .arg(replace.first()),
                   MB_ICONWARNING, parent);
        return S_FALSE;
    } else if (replace.size() > 1) {
        messageBox(QStringLiteral("The file vault already contains groups with the following names:\n%1\nPlease "
                                  "enter unique names.")
                       .arg(replace.join(QLatin1Char('\n'))),
                   MB_ICONWARNING, parent);
        return S_FALSE;
    }
    SaveGroupsWaitLogic save(users, long(vault->m_userId), groups, false);
    const HRESULT hr = ghRunWaitLogic(&save, vault, parent);
    if (FAILED(hr)) {
        showError(hr, QString(), parent);
        return hr;
    }
    return S_OK;
}

HRESULT UsersViewDlg::saveUsers(QWidget *parent)
{
    VaultInfo *vault = m_node->mpoGetVault();
    SpUserMgr *users = userMgr(vault);
    if (!users)
        return E_POINTER;
    Lst<SpUmUser *> list;
    bool passwords = false;
    for (UgItem *row : std::as_const(m_rows)) {
        if (RefPtr<SpUmUser> user = row->mpoGetUser()) {
            list.AddTail(user.get());
            passwords = passwords || user->mbGetNewPassword();
        }
    }
    SettingsLight settings;
    SaveUsersWaitLogic save(vault, users, long(vault->m_userId), settings.moGetLanguage(), list, 0, false, QString(),
                            false);
    HRESULT hr = ghRunWaitLogic(&save, vault, parent);
    if (FAILED(hr)) {
        showError(hr, QString(), parent);
        return hr;
    }
    if (passwords) {
        // A password that did not reach the archive server fails the save:
        // the view stays modified, so Save tries again.
        QStringList notUpdated;
        if (!gbSetServerPasswords(vault, list, parent, &notUpdated)) {
            if (!notUpdated.isEmpty())
                messageBox(text(246, QStringLiteral("The new password was not set on the archive server for:\n%s"))
                               .replace(QLatin1String("%s"), notUpdated.join(QLatin1Char('\n'))),
                           MB_ICONWARNING, parent);
            return E_FAIL;
        }
    }
    QStringList created;
    for (const SpUmUser *user : list) {
        if (user->meGetModifiedFlag() == SpUmObj::New)
            created.append(user->moGetName());
    }
    ArcServ server;
    hr = server.mhAttach(vault);
    if (SUCCEEDED(hr))
        hr = server.mhProcessUserList(created);
    else if (created.isEmpty())
        hr = S_OK;
    if (FAILED(hr)) {
        showError(hr, QString(), parent);
        return hr;
    }
    return S_OK;
}

// --- UsersViewWindow ---------------------------------------------------------

UsersViewWindow::UsersViewWindow(UsersViewDlg *view, QWidget *parent) : QWidget(parent), m_view(view)
{
    setObjectName(QStringLiteral("UsersViewDlg"));
    m_search = new CIconicEditBox(this);
    setControlId(m_search, 4134);
    m_search->miAddWfIcon(WfIconID(475), 0, false);
    m_clearIcon = m_search->miAddIcon(QStringLiteral("PNG_QUICKSEARCH_CLEARSEARCH"), 1, true);
    m_search->mbShowIcon(m_clearIcon, false);
    m_search->mvSetIconsAdjustVert(true);
    m_search->mvSetBorder(true);
    m_search->mvSetCenterText(true);
    m_list = new VListCtrl(this);
    setControlId(m_list, 4000);
    m_help = new QPushButton(
        TSS_internal(57671, QStringLiteral("StrWnd"), QStringLiteral("Wordhall"), QStringLiteral("Help")), this);
    setControlId(m_help, 4058);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addWidget(m_list, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_help);
    layout->addLayout(bottom);

    m_images = std::make_shared<ImageListXP>(16, true);
    const QIcon own = view->mbIsGroups() ? groupOrUserIcon(true) : userIcon();
    m_images->add(own.pixmap(16, 16).toImage());
    for (const char *name :
         {"PNG_CHECK", "PNG_CHECK_NO", "PNG_WIN_USER", "PNG_WIN_GROUPS", "PNG_CHECK_DISABLED_NO", "PNG_WARNING"})
        m_images->add(ghLoadWfPngIconAsPerDPI(QString::fromLatin1(name), 3));
    m_list->setSmallImageList(m_images);
    UgItem::mzvInsertColumns(*m_list, view->mbIsGroups(), view->mbIsDeletedUsers());
    m_list->setInputMask(VListBits_LButtonDown | VListBits_LButtonUp | VListBits_ContextMenu | VListBits_LDoubleClick
                         | VListBits_SpaceKey);
    // Every change of a row reaches the view (mvRecordChanged, or a redraw
    // of the rows), which tells the list: the quick search then searches
    // the list's copy of the rows' texts.
    m_list->mvTrackRows(searchColumns());

    connect(m_search, &QLineEdit::textChanged, this, &UsersViewWindow::onSearchChanged);
    connect(m_search, &CIconicEditBox::iconClicked, this,
            [this](const IconicEditNotification &) { m_search->clear(); });
    connect(m_help, &QPushButton::clicked, this, [this]() {
        StrWnd::mbShowHelpOrTell(
            this, m_view->mbIsDeletedUsers() ? QStringLiteral("DeletedUsersViewDlg") : QStringLiteral("UsersViewDlg"),
            QStringLiteral("Peoplex"));
    });
}

UsersViewWindow::~UsersViewWindow() = default;

void UsersViewWindow::mvFill()
{
    m_list->mvDeleteAllItems();
    for (UgItem *row : m_view->rows())
        m_list->mvAddItem(row);
    // New rows are all shown: the text in the quick-search box is applied
    // to them, so that the list shows what the box says (and a double click
    // opens the row under the mouse, not one the filter would hide).
    const QString filter = m_search->text();
    if (filter.isEmpty())
        m_list->mvUpdateItems(true, true);
    else
        m_list->mvFilterItems(filter, searchColumns());
}

void UsersViewWindow::mvClear() { m_list->mvDeleteAllItems(); }

void UsersViewWindow::mvRedraw() { m_list->lrOnRedrawAll(); }

QList<unsigned> UsersViewWindow::searchColumns() const
{
    return m_view->mbIsGroups() ? QList<unsigned> {0} : QList<unsigned> {0, 1};
}

void UsersViewWindow::onSearchChanged(const QString &text)
{
    m_list->mvFilterItems(text, searchColumns());
    m_search->mbShowIcon(m_clearIcon, !text.isEmpty());
}
