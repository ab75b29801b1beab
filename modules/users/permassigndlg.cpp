/*
 * Two modal dialogs are built around the same folder tree: one lists the users or groups holding
 * permissions in the current folder, the other hands back one picked folder. In both, DoModal
 * first runs OnInitDialog, which creates the controls and reads the tree, and enters the modal
 * loop only if that succeeded. In the first dialog a change of the current tree item refills the
 * owner list, so selecting the root also produces the first listing. The second dialog reads the
 * selection only when OK is pressed. Each holds one reference on the manager from constructor to
 * destructor.
 */
#include "modules/users/permassigndlg.h"

#include "modules/users/pxcommon.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "shared/adminbase/vaultfoldertree.h"
#include "shared/ui/imagelist.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/wficonloader.h"

#include "platform/hresult_codes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>

using namespace peoplex;

PermItem::PermItem(std::int32_t id, std::int64_t rights, std::int32_t kind, const QString &name)
    : m_id(id)
    , m_rights(rights)
    , m_kind(kind)
    , m_name(name)
{
    setShown(true);
}

// At most length - 1 characters are handed out, so a length of 5 turns "Managers" into "Mana". The
// qMax matters for length 0: QString::left with a negative count would return the whole name
// instead of nothing.
void PermItem::mvGetText(int, QString &text, int length) { text = m_name.left(qMax(0, length - 1)); }

// Index 0 is the single picture that OnInitDialog puts into the list's image list; whether it
// shows a user or a group is decided there, not per row.
int PermItem::miGetImage(int) { return 0; }

PermissionAssignmentsDlg::PermissionAssignmentsDlg(SpMgr *mgr, bool groups, long userId, QWidget *parent)
    : QDialog(parent)
    , m_mgr(mgr)
    , m_groups(groups)
    , m_userId(userId)
{
    if (m_mgr)
        m_mgr->AddRef();
    setObjectName(QStringLiteral("PermissionAssignmentsDlg"));
}

PermissionAssignmentsDlg::~PermissionAssignmentsDlg()
{
    // The list is null when OnInitDialog never ran. The rows are dropped here while the control
    // still exists, because Qt deletes child widgets in the base destructor, after this body.
    if (m_owners)
        m_owners->mvDeleteAllItems();
    if (m_mgr)
        m_mgr->Release();
}

bool PermissionAssignmentsDlg::OnInitDialog()
{
    setWindowTitle(
        sectionText(QStringLiteral("PermissionAssignmentsDlg"), 0, QStringLiteral("Permission Assignments")));
    auto *grid = new QGridLayout(this);
    auto *foldersLabel = new QLabel(QStringLiteral("&Folders:"), this);
    setControlId(foldersLabel, 4043);
    grid->addWidget(foldersLabel, 0, 0);
    auto *ownersLabel = new QLabel(m_groups ? text(116, QStringLiteral("&Groups with permissions:"))
                                            : QStringLiteral("&Users with permissions:"),
                                   this);
    setControlId(ownersLabel, 4014);
    grid->addWidget(ownersLabel, 0, 1);
    m_tree = new VaultFolderTreeCtrl(this);
    setControlId(m_tree, 4015);
    foldersLabel->setBuddy(m_tree);
    grid->addWidget(m_tree, 1, 0);
    m_owners = new VListCtrl(this);
    setControlId(m_owners, 4008);
    ownersLabel->setBuddy(m_owners);
    m_owners->miInsertColumn(0, QString(), 200);
    m_owners->horizontalHeader()->hide();
    m_owners->horizontalHeader()->setStretchLastSection(true);
    auto images = std::make_shared<ImageListXP>(16, true);
    // One picture serves all rows, since a dialog lists either groups or users and never both. It
    // must stay the first image added, because PermItem answers index 0.
    images->add(ghLoadWfPngIconAsPerDPI(m_groups ? QStringLiteral("PNG_USERS") : QStringLiteral("PNG_USER"), 3));
    m_owners->setSmallImageList(images);
    m_owners->mvSortByColumn(1);
    grid->addWidget(m_owners, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *close = new QPushButton(QStringLiteral("&Close"), this);
    setControlId(close, 4042);
    close->setDefault(true);
    buttons->addWidget(close);
    auto *help = new QPushButton(QStringLiteral("Help"), this);
    setControlId(help, 57671);
    buttons->addWidget(help);
    grid->addLayout(buttons, 2, 0, 1, 2);
    QObject::connect(close, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    QObject::connect(help, &QPushButton::clicked, this, [this] {
        StrWnd::mbShowHelpOrTell(this, QStringLiteral("PermissionAssignmentsDlg"), QStringLiteral("Peoplex"));
    });
    resize(520, 480);

    const HRESULT hr =
        m_tree->mhInitialize(m_userId, m_mgr, 1, QStringLiteral("PNG_VELMORA"), QStringLiteral("PNG_FOLDER_VAULT"),
                             QStringLiteral("PNG_FOLDER_VAULT"), true, false, QString(), QString(), QString(), false);
    if (FAILED(hr)) {
        // The folder tree cannot be read: the reason is shown before the
        // dialog ends with Cancel. A failed read the tree has already
        // reported; a tree without the vault's folder data says nothing
        // itself.
        if (hr == E_POINTER || hr == E_FAIL)
            showError(hr, QString(), parentWidget());
        return false;
    }
    // Connected after the tree has been filled and before the root is selected: filling it
    // triggers no permission reads, while selecting the root below runs mvOnFolderChanged and
    // gives the list its first content.
    QObject::connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { mvOnFolderChanged(); });
    if (QTreeWidgetItem *root = m_tree->mpoGetRootItem())
        m_tree->setCurrentItem(root);
    return true;
}

// Call it once per object, because OnInitDialog creates a fresh layout and a fresh set of controls
// each time it runs. A failed tree read comes back as Rejected without the dialog being shown.
int PermissionAssignmentsDlg::DoModal()
{
    if (!OnInitDialog())
        return QDialog::Rejected;
    return alertpane::prompter().runModal(*this);
}

// Refills the owner list from the current tree item. The old rows go first, so a placeholder item,
// no item or a failed read leaves the list empty rather than showing the owners of the previous
// folder.
void PermissionAssignmentsDlg::mvOnFolderChanged()
{
    m_owners->mvDeleteAllItems();
    QTreeWidgetItem *item = m_tree->currentItem();
    if (item && !VaultFolderTreeCtrl::sbIsDummy(item)) {
        QList<long> ids;
        m_tree->mvGetItemPath(item, &ids, nullptr);
        SpUserMgr *users = m_mgr ? m_mgr->mpoGetSp<SpUserMgr>() : nullptr;
        Lst<SpUserMgr::PermissionOwner> owners;
        // The first id of the item's path is taken as the folder itself, as in
        // SelectVaultFolderDlg::accept. A missing user manager or an empty path becomes E_POINTER
        // and is reported like a failed read; the isEmpty test also keeps first() from being
        // called on an empty list.
        const HRESULT hr = users && !ids.isEmpty() ? users->mhGetFolderPermissions(ids.first(), owners, -1) : E_POINTER;
        if (FAILED(hr)) {
            showError(hr, QString(), this);
        } else {
            for (const SpUserMgr::PermissionOwner &owner : owners) {
                // The read returns owners of both kinds together. Kind 2 is kept when the dialog
                // lists groups and kind 1 when it lists users; the rest are skipped.
                if (owner.mlKind == (m_groups ? 2 : 1))
                    m_owners->mvAddItem(new PermItem(owner.mlID, owner.mllRights, owner.mlKind, owner.moName));
            }
        }
    }
    // Reached on every path, including errors and placeholder items, so the control also gets
    // updated when the rows were only removed.
    m_owners->mvUpdateItems(true, true);
}

SelectVaultFolderDlg::SelectVaultFolderDlg(SpMgr *mgr, long userId, QWidget *parent)
    : QDialog(parent)
    , m_mgr(mgr)
    , m_userId(userId)
{
    if (m_mgr)
        m_mgr->AddRef();
    setObjectName(QStringLiteral("SelectVaultFolderDlg"));
}

SelectVaultFolderDlg::~SelectVaultFolderDlg()
{
    if (m_mgr)
        m_mgr->Release();
}

bool SelectVaultFolderDlg::OnInitDialog()
{
    setWindowTitle(text(202, QStringLiteral("Select Vault Folder")));
    auto *grid = new QGridLayout(this);
    auto *foldersLabel = new QLabel(text(203, QStringLiteral("&Folders:")), this);
    setControlId(foldersLabel, 4043);
    grid->addWidget(foldersLabel, 0, 0, 1, 3);
    m_tree = new VaultFolderTreeCtrl(this);
    setControlId(m_tree, 4015);
    foldersLabel->setBuddy(m_tree);
    grid->addWidget(m_tree, 1, 0, 1, 3);
    auto *ok = new QPushButton(QStringLiteral("&OK"), this);
    setControlId(ok, 1);
    ok->setDefault(true);
    auto *help = new QPushButton(QStringLiteral("Help"), this);
    setControlId(help, 57671);
    // The empty first column takes all spare width, which pushes OK and Help to the right edge
    // under the tree that spans all three columns.
    grid->setColumnStretch(0, 1);
    grid->addWidget(ok, 2, 1);
    grid->addWidget(help, 2, 2);
    QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(help, &QPushButton::clicked, this, [this] {
        StrWnd::mbShowHelpOrTell(this, QStringLiteral("SelectVaultFolderDlg"), QStringLiteral("Peoplex"));
    });
    resize(480, 460);

    const HRESULT hr =
        m_tree->mhInitialize(m_userId, m_mgr, 1, QStringLiteral("PNG_VELMORA"), QStringLiteral("PNG_FOLDER_VAULT"),
                             QStringLiteral("PNG_FOLDER_VAULT"), true, false, QString(), QString(), QString(), false);
    if (FAILED(hr)) {
        // The folder tree cannot be read: the reason is shown before the
        // dialog ends with Cancel. A failed read the tree has already
        // reported; a tree without the vault's folder data says nothing
        // itself.
        if (hr == E_POINTER || hr == E_FAIL)
            showError(hr, QString(), parentWidget());
        return false;
    }
    // No handler listens to the selection here. Selecting the root only means that OK has a folder
    // to take even if the user never clicks in the tree.
    if (QTreeWidgetItem *root = m_tree->mpoGetRootItem())
        m_tree->setCurrentItem(root);
    return true;
}

int SelectVaultFolderDlg::DoModal()
{
    if (!OnInitDialog())
        return QDialog::Rejected;
    return alertpane::prompter().runModal(*this);
}

// Overrides the QDialog slot, so the OK button ends here. Path and id are stored before the base
// call closes the dialog; leaving it by another way keeps the empty path and id 0. The tree is
// null if this runs before OnInitDialog.
void SelectVaultFolderDlg::accept()
{
    QTreeWidgetItem *item = m_tree ? m_tree->currentItem() : nullptr;
    if (!item || VaultFolderTreeCtrl::sbIsDummy(item))
        return; // nothing chosen yet: the dialog stays open
    QList<long> ids;
    QString path;
    m_tree->mvGetItemPath(item, &ids, &path);
    // Strips every outer backslash and keeps the inner ones: "\Demo\Projects\" becomes
    // "Demo\Projects". A path of backslashes alone ends up empty, and the second loop then has
    // nothing to do.
    while (path.startsWith(QLatin1Char('\\')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    m_path = path;
    m_folderId = ids.isEmpty() ? 0 : ids.first();
    QDialog::accept();
}
