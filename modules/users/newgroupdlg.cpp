/*
 * Asks for the name of a new group and, if wanted, an existing group to copy permissions and
 * members from. NewGroupWzd is the dialog frame and checks the length of the name on OK;
 * SelectGroupPage holds the fields. The page fills its list of groups when it is built, and the
 * list's selection governs the two copy boxes. The answers are read from the page through
 * mhGetSelectedGroups, which loads the chosen group from the vault, and mvGetCopyOptions.
 */
#include "modules/users/newgroupdlg.h"

#include "modules/users/memberrow.h"
#include "modules/users/pxcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spumrecords.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"
#include "shared/adminbase/vaultinfo.h"

#include "platform/textlength.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

using namespace peoplex;

namespace {

constexpr int kMaxGroupNameLength = 128;

} // namespace

SelectGroupPage::SelectGroupPage(VaultInfo *vault, GroupInputVerifyer *checker, QWidget *parent)
    : QWidget(parent)
    , m_vault(vault)
    , m_checker(checker)
{
    setObjectName(QStringLiteral("SelectGroupPage"));
    auto *grid = new QGridLayout(this);
    auto *nameLabel = withId(new QLabel(QStringLiteral("Group &Name:"), this), 4118);
    m_name = withId(new QLineEdit(this), 4045);
    // The field takes more than kMaxGroupNameLength, so a name that is too long can be typed in
    // full; it is accept that refuses it.
    m_name->setMaxLength(272);
    nameLabel->setBuddy(m_name);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(m_name, 0, 1);
    auto *templateLabel = withId(new QLabel(QStringLiteral("&Copy from group:"), this), 4119);
    m_templates = withId(new QComboBox(this), 4114);
    templateLabel->setBuddy(m_templates);
    grid->addWidget(templateLabel, 1, 0);
    grid->addWidget(m_templates, 1, 1);
    m_permissions = withId(new QCheckBox(QStringLiteral("Copy &Permissions"), this), 4121);
    m_members = withId(new QCheckBox(QStringLiteral("Copy &Members"), this), 4116);
    for (QCheckBox *box : {m_permissions, m_members}) {
        box->setTristate(true);
        // clicked comes from the user's clicks and not from setCheckState, so the changes made in
        // the handler and in mvOnTemplateChanged do not call it again.
        QObject::connect(box, &QCheckBox::clicked, this, [this, box] { onCopyBoxClicked(box); });
    }
    grid->addWidget(m_permissions, 2, 1);
    grid->addWidget(m_members, 3, 1);
    grid->setRowStretch(4, 1);

    // This is paired with gvPopDefaultFile at the end of the constructor; a return in between
    // would leave the entry pushed.
    gvPushDefaultFile(QStringLiteral("Peoplex"));
    mvInitGroupFields();
    // The empty data of this first entry means no template, which mhGetSelectedGroups tests; other
    // methods rely on its index being 0.
    m_templates->addItem(text(211, QStringLiteral("<None>")), QString());
    SpMgr *mgr = spMgr(vault);
    SpUserGroup *groups = mgr ? mgr->mpoGetSp<SpUserGroup>() : nullptr;
    Lst<SpUserGroup::GroupInfo *> read;
    if (groups && SUCCEEDED(groups->mhGetGroups(read))) {
        // One entry per name without leading backslashes, ignoring case; the
        // first read wins.
        std::map<QString, QString> byKey;
        for (const SpUserGroup::GroupInfo *g : read) {
            QString key = g->moName;
            while (key.startsWith(QLatin1Char('\\')))
                key.remove(0, 1);
            // "\Sales" and "sales" share the key "sales", and emplace keeps the one read first.
            // The entry shows the name as read, backslash included, while the map puts the entries
            // in order of their lower-case keys.
            byKey.emplace(key.toLower(), QString(g->moName));
        }
        for (const auto &[key, name] : byKey)
            m_templates->addItem(name, name);
    }
    // The records belong to this constructor and are freed whether or not the read succeeded.
    for (SpUserGroup::GroupInfo *g : read)
        delete g;
    // The entry for no template counts as one, so more than 1 means that there is a group to copy
    // from.
    const bool any = m_templates->count() > 1;
    m_templates->setEnabled(any);
    m_permissions->setEnabled(any);
    m_members->setEnabled(any);
    m_templates->setCurrentIndex(0);
    // Connected only after the list is filled, since adding the first entry already changes the
    // current index. The direct call below then sets the boxes for the starting choice, unticked
    // and disabled.
    QObject::connect(m_templates, &QComboBox::currentIndexChanged, this, [this] { mvOnTemplateChanged(); });
    mvOnTemplateChanged();
    gvPopDefaultFile();
}

void SelectGroupPage::mvInitGroupFields()
{
    m_name->setText(text(51, QStringLiteral("New Group")));
    m_name->setEnabled(true);
    m_name->setFocus();
    m_name->selectAll();
}

// No directory group gives the default name and one gives its own name. With several, the field
// shows a notice instead of a name and is disabled, which also makes accept skip the length check.
void SelectGroupPage::mvInitGroupFields(const QStringList &directoryGroups)
{
    if (directoryGroups.size() <= 1) {
        mvInitGroupFields();
        if (directoryGroups.size() == 1)
            m_name->setText(directoryGroups.first());
        // Setting the text drops the selection, so it is made again to let typing replace the
        // name.
        m_name->selectAll();
        return;
    }
    m_name->setText(text(212, QStringLiteral("<More than one group is selected>")));
    m_name->setEnabled(false);
}

void SelectGroupPage::onCopyBoxClicked(QCheckBox *box)
{
    // The handler acts on the first click only: it ends the three-state mode, after which Qt's
    // plain toggling applies.
    if (!box->isTristate())
        return;
    // Qt steps unchecked, indeterminate, checked; the box's own order is
    // unchecked, checked, indeterminate. It ends ticked unless its new state
    // in that order is the indeterminate one (it was checked before).
    const bool wasChecked = box->checkState() == Qt::Unchecked;
    // An unticked box, for example, has just been stepped to indeterminate by Qt, so wasChecked is
    // false and the box ends ticked.
    box->setTristate(false);
    box->setCheckState(wasChecked ? Qt::Unchecked : Qt::Checked);
}

void SelectGroupPage::mvOnTemplateChanged()
{
    const bool chosen = m_templates->currentIndex() > 0;
    // Going back to no template clears both ticks; changing from one group to another keeps them.
    if (!chosen) {
        m_permissions->setCheckState(Qt::Unchecked);
        m_members->setCheckState(Qt::Unchecked);
    }
    m_permissions->setEnabled(chosen);
    m_members->setEnabled(chosen);
}

// The name is filled in on every path and the result is 1 throughout, so a caller must test
// templateGroup itself: it stays empty without a choice, without a user manager or when the group
// is not found.
int SelectGroupPage::mhGetSelectedGroups(RefPtr<SpUmUserGroup> &templateGroup, QString &name)
{
    templateGroup = {};
    name = m_name->text();
    const QString chosen = m_templates->currentData().toString();
    SpUserMgr *users = userMgr(m_vault.get());
    if (chosen.isEmpty() || !users)
        return 1;
    // Override cursors are stacked, so no return may come between this and the restore below.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    Lst<SpUmUserGroup *> found;
    if (SUCCEEDED(users->mhGetGroups(found, 0, chosen, 0, 0)) && !found.IsEmpty()) {
        templateGroup = found.GetHead();
        if (!templateGroup->mbMembersLoaded())
            users->mhGetGroupUsers(templateGroup.get());
    }
    // The loop releases the head of the list too; templateGroup outlives it through a reference of
    // its own.
    for (SpUmUserGroup *g : found)
        g->Release();
    QGuiApplication::restoreOverrideCursor();
    return 1;
}

void SelectGroupPage::mvGetCopyOptions(bool &copyPermissions, bool &copyMembers) const
{
    const bool chosen = m_templates->currentIndex() > 0;
    // An indeterminate box counts as wanted; only an unticked one, or having no template, turns
    // the option off.
    copyPermissions = chosen && m_permissions->checkState() != Qt::Unchecked;
    copyMembers = chosen && m_members->checkState() != Qt::Unchecked;
}

NewGroupWzd::NewGroupWzd(VaultInfo *vault, GroupInputVerifyer *checker, QWidget *parent)
    : QDialog(parent)
    , m_checker(checker)
{
    setObjectName(QStringLiteral("NewGroupsWzd"));
    setWindowTitle(text(51, QStringLiteral("New Group")));
    auto *layout = new QVBoxLayout(this);
    m_page = new SelectGroupPage(vault, checker, this);
    layout->addWidget(m_page, 1);
    auto *buttons = new QDialogButtonBox(this);
    auto *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    setControlId(ok, 1);
    ok->setDefault(true);
    auto *cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    setControlId(cancel, 2);
    auto *help = buttons->addButton(QStringLiteral("Help"), QDialogButtonBox::HelpRole);
    setControlId(help, 4058);
    layout->addWidget(buttons);
    // The click goes to the overridden accept, so the length check runs before the dialog can
    // close.
    QObject::connect(ok, &QPushButton::clicked, this, [this] { accept(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    QObject::connect(help, &QPushButton::clicked, this,
                     [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("GroupNew"), QStringLiteral("Peoplex")); });
    resize(460, 240);
}

int NewGroupWzd::DoModal() { return alertpane::prompter().runModal(*this); }

void NewGroupWzd::accept()
{
    // The vault takes group names of at most 128 characters. A longer name
    // is refused here, where it was typed, as the new-user box refuses a
    // long login: refused by the save, it would cost the group and all that
    // was entered in its properties. The group dialog that follows checks
    // the name against the vault's groups.
    QLineEdit *name = m_page->nameBox();
    // A disabled field holds the notice about several groups, not a typed name, and is therefore
    // not measured.
    if (name->isEnabled() && hs::characterCount(name->text()) > kMaxGroupNameLength) {
        messageBox(text(99, QStringLiteral("Names longer than 128 characters are not permitted.")), MB_OK, this);
        name->setFocus();
        return;
    }
    QDialog::accept();
}
