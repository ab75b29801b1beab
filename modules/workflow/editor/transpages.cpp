/*
 * Builds the pages of the workflow property dialogs that edit roles, permissions, revision numbers
 * and notifications of a transition, or rights, notifications and revision numbers of a state. A
 * page reads the graph's objects into controls or working copies of its own, and on saving removes
 * the old dependent objects and makes new ones from its rows. The permissions page differs: a
 * click writes at once, and a snapshot serves to put the rights back. The page factory near the
 * end puts a transition's set together and ties the actions page to the role list.
 */
#include "modules/workflow/editor/transpages.h"

#include "modules/workflow/editor/actionpages.h"
#include "modules/workflow/editor/condpage.h"

#include "modules/workflow/editor/wfcommon.h"
#include "modules/workflow/model/wfcondition.h"
#include "modules/workflow/model/wfdatabase.h"
#include "modules/workflow/model/wfgraph.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/lumobarwindow.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/popupmenu.h"
#include "shared/ui/waitcursor.h"
#include "shared/ui/wficonloader.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/folderpick/folderpickdlg.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "outside/wordhall/strwnd.h"
#include "outside/wordhall/wordhall.h"

#include "platform/com.h"

#include "controls/dpihelper.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace {

QString roleText(std::uint32_t id, const QString &english)
{
    return wfed::sectionText(QStringLiteral("TransitionRolesDlg"), id, english);
}

// The permissions and notifications pages use this section too, for the prompt of the members
// dialog (id 4), so a change to that text shows in three places.
QString addRoleText(std::uint32_t id, const QString &english)
{
    return wfed::sectionText(QStringLiteral("WfTransitionAddRoleDlg"), id, english);
}

QToolButton *toolButton(QWidget *parent, int id, const QString &text, const QString &icon)
{
    // The button serves in two ways: shown in a layout, or hidden beside a toolbar as the holder
    // of a command's id, caption and enabled state. For the hidden kind the visible bar button
    // must be enabled separately, which the mvEnableRemove and mvEnableCommand methods do.
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setIcon(wfed::namedIcon(icon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setAutoRaise(true);
    setControlId(b, id);
    return b;
}

// The page fills the host's page rectangle.
void placePage(WfPropertyPage *page, QWidget *host, const QRect &rect)
{
    // The page becomes a child of the host here, so Qt deletes it with the host. The background is
    // filled through the page's own palette, which keeps the tint independent of the host's
    // colour.
    page->setParent(host);
    page->setGeometry(rect);
    page->setAutoFillBackground(true);
    QPalette p = page->palette();
    p.setColor(QPalette::Window, QColor(251, 253, 255));
    page->setPalette(p);
}

// A null graph counts as having no vault, so callers can pass a graph pointer without testing it
// first.
bool hasVault(WorkflowGraph *graph) { return graph && graph->mpoGetVault(); }

} // namespace

// ---------------------------------------------------------------- RoleEditInfo

int RoleEditInfo::miCountUsers() const
{
    // Collecting ids in a set counts a person once, however many members bring them in. With user
    // 7 and a group holding users 7 and 8 the result is 2. A group's own id is not counted, and a
    // group whose userIds were not read adds nothing.
    std::set<int> users;
    for (const RoleMemberEntry &m : members) {
        if (!m.isGroup)
            users.insert(m.id);
        else
            users.insert(m.userIds.begin(), m.userIds.end());
    }
    return int(users.size());
}

bool RoleEditInfo::mbCoversUser(int userId) const
{
    // A direct user matches by id, a group by the list of its users. The isGroup test comes first
    // because m.id is a group's id in the second case and must not be compared with a user id.
    for (const RoleMemberEntry &m : members) {
        if (!m.isGroup ? m.id == userId : std::find(m.userIds.begin(), m.userIds.end(), userId) != m.userIds.end())
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- WfAddRoleDlg

WfAddRoleDlg::WfAddRoleDlg(WfRolesPage *page, WorkflowGraph *graph, QWidget *parent)
    : QDialog(parent)
    , m_page(page)
    , m_graph(graph)
{
    // The constructor only builds the controls and sets what depends on the vault. The role's
    // values arrive later in miRun, so the dialog has to be run through that method and not by
    // exec alone.
    setObjectName(QStringLiteral("WfTransitionAddRoleDlg"));
    setWindowIcon(wfed::namedIcon(QStringLiteral("PNG_PLUS")));
    // White behind the name and the number; the toolbar over the members
    // list; the buttons stand in the status bar under it.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *grid = new QGridLayout;
    grid->setContentsMargins(11, 11, 11, 8);
    // Its own spacing: the outer layout's 0 would put each caption against
    // its field.
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    auto *nameLabel = new QLabel(wfed::text(29, QStringLiteral("Name")) + QLatin1Char(':'), this);
    setControlId(nameLabel, 1162);
    grid->addWidget(nameLabel, 0, 0);
    m_name = new QLineEdit(this);
    setControlId(m_name, 1000);
    grid->addWidget(m_name, 0, 1);
    auto *requiredLabel = new QLabel(addRoleText(5, QStringLiteral("Required Users:")), this);
    setControlId(requiredLabel, 1161);
    grid->addWidget(requiredLabel, 1, 0);
    m_required = new QLineEdit(this);
    // The validator lets 0 and an empty field through while typing. Both come out of toInt as 0,
    // which accept refuses with its message.
    m_required->setValidator(new QIntValidator(0, 999999, m_required));
    setControlId(m_required, 1160);
    grid->addWidget(m_required, 1, 1, Qt::AlignLeft);
    layout->addLayout(grid);
    // "Add Member" and "Remove Member" are the toolbar's buttons, each its
    // picture beside its text; what does not fit goes into the ">>" menu.
    // The dialog keeps the two hidden buttons with the commands' ids and
    // captions, enabled as the commands are.
    RefPtr<Lumo::Win7Toolbar> toolbar(
        new Lumo::Win7Toolbar(0, 0, 400, CDPIHelper::get()->getToolbarButtonSizeExp() + 4));
    QToolButton *add = toolButton(this, 1071, addRoleText(7, QStringLiteral("Add Member")), QStringLiteral("PNG_USER"));
    m_remove = toolButton(this, 1072, addRoleText(8, QStringLiteral("Remove Member")), QStringLiteral("PNG_DELETE"));
    add->hide();
    m_remove->hide();
    RefPtr<Lumo::Button> addBarButton = wfed::barButton(1071, QStringLiteral("PNG_USER"), add->text(), 0xFF000000, 500);
    m_removeBarButton = wfed::barButton(1072, QStringLiteral("PNG_DELETE"), m_remove->text(), 0xFF000000, 500);
    toolbar->mvAddItem(addBarButton.get(), 5, true);
    toolbar->mvAddItem(m_removeBarButton.get(), 5, true);
    m_bar = new Lumo::BarWindow(toolbar, this);
    m_bar->setObjectName(QStringLiteral("toolbar"));
    // The bar button and the hidden button of a command lead to the same method. The test of the
    // hidden Add button carries the vault condition into the bar's handler.
    m_bar->setCommandHandler([this, add](int command) {
        if (command == 1071 && add->isEnabled())
            mvAddMembers();
        else if (command == 1072)
            mvRemoveMembers();
    });
    layout->addWidget(m_bar);
    layout->addSpacing(2);
    m_list = new QListWidget(this);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    setControlId(m_list, 1164);
    layout->addWidget(m_list, 1);
    auto *buttons = new QDialogButtonBox(this);
    buttons->setContentsMargins(11, 12, 11, 11);
    QPushButton *ok = buttons->addButton(addRoleText(1001, QStringLiteral("OK")), QDialogButtonBox::AcceptRole);
    setControlId(ok, 1);
    QPushButton *cancel = buttons->addButton(addRoleText(1002, QStringLiteral("Cancel")), QDialogButtonBox::RejectRole);
    setControlId(cancel, 2);
    QPushButton *help = buttons->addButton(addRoleText(57671, QStringLiteral("Help")), QDialogButtonBox::HelpRole);
    setControlId(help, 1163);
    connect(help, &QPushButton::clicked, this,
            [this] { StrWnd::mbShowHelpOrTell(this, QStringLiteral("AddRoleDlg"), QStringLiteral("Workflow")); });
    connect(buttons, &QDialogButtonBox::accepted, this, &WfAddRoleDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &WfAddRoleDlg::reject);
    layout->addWidget(buttons);
    // Only an empty text disables OK here. A name made of blanks still enables it and is caught in
    // accept, where the text is trimmed first.
    connect(m_name, &QLineEdit::textChanged, this, [ok](const QString &t) { ok->setEnabled(!t.isEmpty()); });
    connect(add, &QToolButton::clicked, this, [this] { mvAddMembers(); });
    connect(m_remove, &QToolButton::clicked, this, [this] { mvRemoveMembers(); });
    // Removing needs a chosen row and a vault, so without a vault the member list can be looked at
    // but not changed.
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { mvEnableRemove(!m_list->selectedItems().isEmpty() && hasVault(m_graph.get())); });
    mvEnableRemove(false);
    // Without a vault no member can be chosen and the name stays.
    if (!hasVault(graph)) {
        add->setEnabled(false);
        wfed::enableBarButton(m_bar, addBarButton.get(), false);
        m_name->setEnabled(false);
    } else {
        // The logged-in user's setting of how names show: full name first.
        SpSettingsData settings;
        VaultInfo *vault = graph->mpoGetVault();
        SpSettings *sp = vault->mpoGetSpMgr(0) ? vault->mpoGetSpMgr(0)->mpoGetSp<SpSettings>() : nullptr;
        // The setting only decides the order of the two names on a row. When there is no settings
        // object, the call fails or a ComError is thrown, m_fullNameFirst keeps the value it had
        // and the dialog opens all the same.
        try {
            if (sp
                && SUCCEEDED(sp->mhGetUserSettings(SpStr(graph->mpoGetDatabase()->moGetUserName(int(vault->m_userId))),
                                                   settings)))
                m_fullNameFirst = QString(settings.moGetUserNameDisplay()) == QStringLiteral("1");
        } catch (const ComError &) {}
    }
    // OK starts disabled after the textChanged connection is made. When miRun then sets the name
    // of an edited role, the signal enables it; for a new role the text stays empty, no signal
    // comes, and OK waits for the user to type.
    ok->setEnabled(false);
    resize(520, 360);
}

void WfAddRoleDlg::mvEnableRemove(bool enabled)
{
    // Both buttons must change together: the hidden one holds the state of the command, while the
    // one on the bar is what the user sees and presses.
    m_remove->setEnabled(enabled);
    wfed::enableBarButton(m_bar, m_removeBarButton.get(), enabled);
}

void WfAddRoleDlg::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // The status bar from the list's bottom down: a band five pixels high
    // shading from a darker tone into the bar's colour, then the colour.
    const int top = m_list->geometry().bottom() + 1;
    // When the list reaches the lower edge there is no bar to paint. Otherwise, with the list
    // ending at y 299 in a window 360 high, top is 300, the band covers 300 to 304 and the plain
    // colour the 55 rows from 305.
    if (top >= height())
        return;
    QPainter p(this);
    const QColor colour = QColor::fromRgba(kStatusBarColour);
    // Each channel is lowered by 30 and held at 0, since QColor accepts only values from 0 to 255.
    const QColor dark(std::max(0, colour.red() - 30), std::max(0, colour.green() - 30),
                      std::max(0, colour.blue() - 30));
    QLinearGradient band(0, top, 0, top + 5);
    band.setColorAt(0, dark);
    band.setColorAt(1, colour);
    p.fillRect(QRect(0, top, width(), 5), band);
    p.fillRect(QRect(0, top + 5, width(), height() - top - 5), colour);
}

QString WfAddRoleDlg::goDisplayText(const RoleMemberEntry &member, bool fullNameFirst)
{
    // Groups and users without a second name show the plain name, which avoids an empty pair of
    // brackets. For name "user1" and second name "First Last" the result is "First Last (user1)"
    // with fullNameFirst and "user1 (First Last)" without. Passing both texts to one arg call
    // matters: a percent sign with a digit inside the first name is not taken for a place marker.
    if (member.isGroup || member.secondName.isEmpty())
        return member.name;
    return fullNameFirst ? QStringLiteral("%1 (%2)").arg(member.secondName, member.name)
                         : QStringLiteral("%1 (%2)").arg(member.name, member.secondName);
}

int WfAddRoleDlg::miRun(RoleEditInfo &role, bool edit)
{
    // A new role is reset before the dialog opens, so the caller's object changes even when the
    // user cancels. The id -1 marks a role that has no object in the graph yet;
    // WfRolesPage::mvApply makes one for it.
    if (!edit) {
        role.id = -1;
        role.name.clear();
        role.requiredUsers = 1;
        role.members.clear();
    }
    setWindowTitle(edit ? addRoleText(1, QStringLiteral("Edit Role")) : addRoleText(2, QStringLiteral("Add Role")));
    m_name->setText(role.name);
    m_required->setText(QString::number(role.requiredUsers));
    // The dialog works on its own copy of the members, and m_openingName remembers the name so
    // that accept can tell an unchanged name from a new one.
    m_members = role.members;
    m_openingName = role.name;
    mvFillList();
    const int result = alertpane::prompter().runModal(*this);
    // Name, count and members go back to the caller only after OK. The id is left alone, so an
    // edited role still points at its object in the graph.
    if (result == QDialog::Accepted) {
        role.name = m_name->text().trimmed();
        role.requiredUsers = m_required->text().toInt();
        role.members = m_members;
    }
    return result;
}

void WfAddRoleDlg::accept()
{
    // The checks run from the cheapest to the one that needs the users of the groups. Each failing
    // check shows its message, puts the focus on the field concerned and returns, which keeps the
    // dialog open because QDialog::accept is not reached.
    if (m_required->text().toInt() <= 0) {
        wfed::messageBox(addRoleText(12, QStringLiteral("Required users can not be 0.")), MB_OK, this);
        m_required->selectAll();
        m_required->setFocus();
        return;
    }
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        wfed::messageBox(addRoleText(10, QStringLiteral("Please enter a name for the role.")), MB_OK, this);
        m_name->selectAll();
        m_name->setFocus();
        return;
    }
    // The trimmed name goes back into the field, so the user sees the text that is checked and
    // that miRun hands out.
    m_name->setText(name);
    // The name the role opened with is let through, also with other upper and lower case, because
    // the search would otherwise find the role itself. Any other name must be free both in the
    // graph and on the roles page, since roles added on the page are not in the graph until
    // mvApply runs.
    if (name.compare(m_openingName, Qt::CaseInsensitive) != 0
        && (wf::gpoFindRole(m_graph.get(), name) || (m_page && m_page->mbIsRoleNameUsed(name)))) {
        wfed::messageBox(addRoleText(9,
                                     QStringLiteral("A Role with the same name already exists. Please specify "
                                                    "another name.")),
                         MB_OK | MB_ICONEXCLAMATION, this);
        m_name->selectAll();
        m_name->setFocus();
        return;
    }
    // A parallel transition completes once the required number of the
    // role's users have acted: more than its members hold can never be met.
    // Without a vault the members' users are not known, and the count is
    // not shown either; a role still without members is left as it was.
    if (hasVault(m_graph.get()) && !m_members.empty()) {
        // The temporary object exists only to reuse miCountUsers, which counts overlapping groups
        // once. With 3 required users, user 5 and a group of users 5 and 6 come to 2, so the role
        // is refused although the list shows two members and three ids.
        RoleEditInfo members;
        members.members = m_members;
        const int required = m_required->text().toInt();
        const int users = members.miCountUsers();
        if (required > users) {
            QStringList names;
            for (const RoleMemberEntry &m : m_members)
                names << goDisplayText(m, false);
            const QString text =
                addRoleText(0,
                            QStringLiteral("The role requires %1 users, but its members (%2) are only %3 users. "
                                           "Add members or lower the number of required users."))
                    .arg(required)
                    .arg(names.join(QStringLiteral(", ")))
                    .arg(users);
            wfed::messageBox(text, MB_OK | MB_ICONEXCLAMATION, this);
            m_required->selectAll();
            m_required->setFocus();
            return;
        }
    }
    QDialog::accept();
}

void WfAddRoleDlg::mvAddMembers()
{
    if (!hasVault(m_graph.get())) {
        wfed::messageBox(addRoleText(11, QStringLiteral("Failed to get user and group information from database!")),
                         MB_ICONERROR, this);
        return;
    }
    // The members already on the role are handed to the dialog as its starting choice, and the
    // same vector brings the result back. The group flag is passed as 1 or 0 because MemberInfo
    // keeps it as a number.
    std::vector<MemberInfo> members;
    for (const RoleMemberEntry &m : m_members)
        members.push_back(MemberInfo {m.id, m.name, m.secondName, m.isGroup ? 1 : 0, {}});
    if (!wfed::gbShowMembersDlg(addRoleText(3, QStringLiteral("Add Member")),
                                addRoleText(4, QStringLiteral("Select the groups and users to add:")), members,
                                m_graph.get(), this))
        return;
    for (const MemberInfo &m : members) {
        // A member is known by its id together with its kind, since a user and a group may have
        // the same number. The loop only adds: an entry that was taken off in the members dialog
        // stays on the role until mvRemoveMembers removes it.
        const bool known = std::any_of(m_members.begin(), m_members.end(), [&](const RoleMemberEntry &e) {
            return e.id == m.id && e.isGroup == (m.isGroup == 1);
        });
        // The ids of a group's users come along from the members dialog, which lets accept count
        // the users of a freshly added group without another look-up.
        if (!known)
            m_members.push_back(RoleMemberEntry {m.name, m.secondText, m.id, m.isGroup == 1, m.memberIds});
    }
    mvFillList();
}

void WfAddRoleDlg::mvRemoveMembers()
{
    std::vector<int> rows;
    for (QListWidgetItem *item : m_list->selectedItems())
        rows.push_back(item->data(Qt::UserRole).toInt());
    // Rows are erased from the highest index down, because erasing shifts everything behind it.
    // For indices 1 and 3, erasing 3 first leaves 1 valid; the other way round, 3 would then name
    // the wrong member.
    std::sort(rows.rbegin(), rows.rend());
    for (int row : rows)
        m_members.erase(m_members.begin() + row);
    mvFillList();
}

void WfAddRoleDlg::mvFillList()
{
    // The list is sorted by what the user reads, while m_members keeps its own order. So indices
    // are sorted instead of members, and each row stores its index, by which mvRemoveMembers finds
    // the member. Any change of m_members makes the stored indices stale, and the list has to be
    // filled again after it.
    std::vector<int> order(m_members.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return goDisplayText(m_members[size_t(a)], m_fullNameFirst)
                   .compare(goDisplayText(m_members[size_t(b)], m_fullNameFirst), Qt::CaseInsensitive)
            < 0;
    });
    m_list->clear();
    for (int i : order) {
        const RoleMemberEntry &m = m_members[size_t(i)];
        auto *item =
            new QListWidgetItem(wfed::namedIcon(m.isGroup ? QStringLiteral("PNG_USERS") : QStringLiteral("PNG_USER")),
                                goDisplayText(m, m_fullNameFirst), m_list);
        item->setData(Qt::UserRole, i);
    }
}

// ---------------------------------------------------------------- WfRolesPage

WfRolesPage::WfRolesPage(WorkflowGraph *graph, WorkflowObjectTransition *transition)
    : m_graph(graph)
    , m_transition(transition)
{
    // The roles are split in two sets of working copies: m_roles holds those on the transition,
    // m_available the other roles of the workflow, keyed by name. An entry is moved from one set
    // to the other and never shared. The graph stays untouched until mvApply.
    setObjectName(QStringLiteral("TransitionRolesDlg"));
    // When two role objects have the same name, the first one found stands for it and later ones
    // are passed over.
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        if (o->meGetType() != WfType_Role || m_available.count(o->moGetName()))
            continue;
        m_available[o->moGetName()] = moMakeInfo(static_cast<WorkflowObjectRole *>(o.get()));
    }
    for (WorkflowObjectTrRoleInfo *link : transition->moGetRoleInfos()) {
        auto *role = static_cast<WorkflowObjectRole *>(link->mpoGetRole());
        if (!role)
            break; // a link whose role is gone ends the list
        std::unique_ptr<RoleEditInfo> info;
        // Taking the entry out of m_available keeps a role already on the transition out of the
        // Add button's menu. If the name is not there any more, for example because an earlier
        // link has taken it, the copy is made afresh from the role.
        const auto it = m_available.find(role->moGetName());
        if (it != m_available.end()) {
            info = std::move(it->second);
            m_available.erase(it);
        } else {
            info = moMakeInfo(role);
        }
        // The number of required users belongs to the link between role and transition. The same
        // role can therefore ask for 1 user on one transition and 3 on another.
        info->requiredUsers = link->miGetRequiredUsers();
        m_roles.push_back(std::move(info));
    }
}

WfRolesPage::~WfRolesPage() = default;

std::unique_ptr<RoleEditInfo> WfRolesPage::moMakeInfo(WorkflowObjectRole *role) const
{
    auto info = std::make_unique<RoleEditInfo>();
    info->id = role->miGetId();
    info->name = role->moGetRoleName();
    for (const RefPtr<WorkflowObjectRoleMember> &m : role->moGetMembers()) {
        RoleMemberEntry e {m->moGetMemberName(), m->moGetSecondName(), m->miGetMemberId(), m->mbIsGroup(), {}};
        // The users behind a group can only be read from a vault. Without one userIds stays empty
        // and miCountUsers would be too low, which is why moRequiredText leaves the count away in
        // that case.
        if (e.isGroup && hasVault(m_graph.get()))
            m_graph->mpoGetDatabase()->mvGetGroupMemberIDs(e.id, e.userIds);
        info->members.push_back(std::move(e));
    }
    return info;
}

QString WfRolesPage::moGetTitle() const { return wfed::text(150, QStringLiteral("Roles")); }

QIcon WfRolesPage::mhGetIcon() const { return wfed::namedIcon(QStringLiteral("PNG_DYMPARAM_OK")); }

bool WfRolesPage::mbCreatePage(QWidget *host, const QRect &rect)
{
    // Called once per page, since it installs the page's layout and makes its controls. The
    // commands are entered in m_buttons and m_barButtons before anything is enabled, because
    // mvEnableCommand does nothing for a command it cannot find in both.
    placePage(this, host, rect);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 1);
    layout->setSpacing(4);
    auto *label = new QLabel(wfed::text(163,
                                        QStringLiteral("Add the roles that should participate in the parallel "
                                                       "state change to the list.")),
                             this);
    label->setContentsMargins(6, 0, 0, 0);
    setControlId(label, 1159);
    layout->addWidget(label);
    // The toolbar: Add Role, Remove Role, Edit Role, each its picture beside
    // its text; Add Role's arrow offers the workflow's roles that are not on
    // the transition. What does not fit goes into the ">>" menu. The page
    // keeps a hidden button per command with its id and caption, enabled as
    // the command is.
    RefPtr<Lumo::FlatToolbar> toolbar = wfed::pageToolbar();
    const std::tuple<int, QString, const char *> commands[] = {
        {1071, roleText(1, QStringLiteral("Add Role")), "PNG_PLUS"},
        {1072, roleText(2, QStringLiteral("Remove Role")), "PNG_MINUS"},
        {1073, roleText(3, QStringLiteral("Edit Role")), "PNG_FILE"}};
    for (const auto &[id, text, icon] : commands) {
        QToolButton *hidden = toolButton(this, id, text, QString::fromLatin1(icon));
        hidden->hide();
        m_buttons[id] = hidden;
        m_barButtons[id] = wfed::barButtonEx(id, QString::fromLatin1(icon), text, 0xFF000000, 500);
        toolbar->mvAddItem(m_barButtons[id].get(), 5, true);
    }
    m_bar = new Lumo::BarWindow(toolbar, this);
    m_bar->setObjectName(QStringLiteral("toolbar"));
    // The commands do not check their enabled state here. The methods themselves return without a
    // change when the selection does not fit, as mbEditRole does for anything but exactly one row.
    m_bar->setCommandHandler([this](int command) {
        if (command == 1071)
            mbAddRole();
        else if (command == 1072)
            mbRemoveRoles();
        else if (command == 1073)
            mbEditRole();
    });
    layout->addWidget(m_bar);
    layout->addSpacing(1);
    m_list = new QTreeWidget(this);
    setControlId(m_list, 1079);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels(
        {wfed::text(160, QStringLiteral("Role")), wfed::text(164, QStringLiteral("Required Users"))});
    m_list->setColumnWidth(0, 250);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_list, 1);
    mvSetLinedList(m_list);
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, [this] { mvUpdateButtons(); });
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { mbEditRole(); });
    connect(m_list, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        const int selected = int(m_list->selectedItems().size());
        if (selected == 0)
            return;
        // The owner-drawn popup menu: Edit (one row only) and Remove; the
        // chosen command is posted to the page.
        PopupMenu menu;
        const int size = CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon);
        if (selected == 1)
            menu.mvAddItem(1073, 0, roleText(3, QStringLiteral("Edit")),
                           ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_FILE"), 3), true, false, size);
        menu.mvAddItem(1072, 0, roleText(2, QStringLiteral("Remove")),
                       ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_MINUS"), 3), true, false, size);
        const QPoint at = m_list->viewport()->mapToGlobal(p);
        unsigned chosen = 0;
        if (!menu.mbCreate(this, &at, &chosen))
            return;
        // The command runs from the event loop after this handler has returned, so its dialog or
        // message opens when the popup menu is already gone. The page is the timer's context: if
        // it is destroyed first, the call is dropped.
        if (chosen == 1073)
            QTimer::singleShot(0, this, [this] { mbEditRole(); });
        else if (chosen == 1072)
            QTimer::singleShot(0, this, [this] { mbRemoveRoles(); });
    });
    // Roles name users and groups of the vault: none can be added without one.
    mvEnableCommand(1071, m_transition->mbHasVault());
    // The menu is built before the list is filled, and filling the list also sets Remove and Edit
    // to disabled, as no row is selected yet.
    mvBuildRoleMenu();
    mvFillList();
    return true;
}

void WfRolesPage::mvEnableCommand(int command, bool enabled)
{
    // A command missing from either map is ignored, so both buttons change or neither does.
    const auto hidden = m_buttons.find(command);
    const auto bar = m_barButtons.find(command);
    if (hidden == m_buttons.end() || bar == m_barButtons.end())
        return;
    hidden->second->setEnabled(enabled);
    wfed::enableBarButton(m_bar, bar->second.get(), enabled);
}

QString WfRolesPage::moRequiredText(const RoleEditInfo &role) const
{
    // With a vault the text shows required users and users available, such as "2/5" for two
    // required out of five different users. Without a vault only "2" is shown.
    return hasVault(m_graph.get()) ? QStringLiteral("%1/%2").arg(role.requiredUsers).arg(role.miCountUsers())
                                   : QString::number(role.requiredUsers);
}

void WfRolesPage::mvFillList()
{
    // The listener is told first, even when the page's list has not been created. It holds raw
    // pointers from moRolePointers, so every change of m_roles has to end in this method;
    // otherwise the actions page would go on using a role set that no longer applies.
    if (onRolesChanged)
        onRolesChanged();
    if (!m_list)
        return;
    m_list->clear();
    for (const std::unique_ptr<RoleEditInfo> &r : m_roles) {
        auto *item = new QTreeWidgetItem(m_list, {r->name, moRequiredText(*r)});
        item->setIcon(0, mhGetIcon());
        // A row carries a raw pointer to its entry in m_roles. This works because the entries sit
        // behind unique_ptr and do not move when the vector grows, and because the rows are
        // rebuilt after each change of the vector.
        item->setData(0, Qt::UserRole, QVariant::fromValue<void *>(r.get()));
    }
    mvUpdateButtons();
}

void WfRolesPage::mvUpdateButtons()
{
    if (!m_list)
        return;
    // Removing works on any number of rows, editing on exactly one, because the role dialog holds
    // a single role.
    const int selected = int(m_list->selectedItems().size());
    mvEnableCommand(1072, selected > 0);
    mvEnableCommand(1073, selected == 1);
}

namespace {

// An entry of the Add button's menu: choosing it puts that role of the
// workflow onto the transition, once the menu has closed.
class RoleItemCallback : public Lumo::Callback
{
public:
    // The callback keeps the page in a QPointer, as the menu may outlive it, and the role by name
    // and not by pointer, as entries move between the page's two sets.
    RoleItemCallback(WfRolesPage *page, const QString &name) : Callback(-1), m_page(page), m_name(name) {}
    void mvOnClick(Lumo::UIObject *, int, int, QWidget *, int, int) override
    {
        ++m_clicks;
        // The page and the name are copied into locals for the timer's function. By the time it
        // runs, mvBuildRoleMenu may have replaced the menu that holds this callback, so the
        // function must not reach back into the callback's own members.
        QPointer<WfRolesPage> page = m_page;
        const QString name = m_name;
        QTimer::singleShot(0, page, [page, name] {
            if (page)
                page->mvAddAvailableRole(name);
        });
    }

private:
    QPointer<WfRolesPage> m_page;
    QString m_name;
};

} // namespace

void WfRolesPage::mvBuildRoleMenu()
{
    const auto add = m_barButtons.find(1071);
    if (add == m_barButtons.end())
        return;
    // With no role left to offer, the null menu is set on the button. The menu is rebuilt as a
    // whole, so every change of m_available needs another call, or the menu would go on offering a
    // role that is already on the transition.
    RefPtr<Lumo::CallbackMenu> menu;
    if (!m_available.empty()) {
        menu = new Lumo::CallbackMenu(-1, 3);
        const hs::IconHandle icon = ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_DYMPARAM_OK"), 3);
        for (const auto &entry : m_available)
            menu->mvAddItem(entry.first, new RoleItemCallback(this, entry.first), icon, 0, 0, 0,
                            CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon));
    }
    add->second->mvSetMenu(menu.get());
    if (m_bar)
        m_bar->update();
}

QStringList WfRolesPage::moAvailableRoleNames() const
{
    QStringList names;
    for (const auto &entry : m_available)
        names << entry.first;
    return names;
}

void WfRolesPage::mvAddAvailableRole(const QString &name)
{
    // The name may have gone from m_available between the click and this posted call; then no role
    // is added and only the menu is brought up to date.
    const auto it = m_available.find(name);
    if (it != m_available.end()) {
        m_roles.push_back(std::move(it->second));
        m_available.erase(it);
        mvFillList();
    }
    mvBuildRoleMenu();
}

std::vector<const RoleEditInfo *> WfRolesPage::moRolePointers() const
{
    // The pointers stay owned by m_roles and are valid only as long as their entries live. Callers
    // must fetch them again after a role was added or removed.
    std::vector<const RoleEditInfo *> out;
    for (const std::unique_ptr<RoleEditInfo> &r : m_roles)
        out.push_back(r.get());
    return out;
}

bool WfRolesPage::mbIsRoleNameUsed(const QString &name) const
{
    // Roles on the transition are compared without regard to case. The available ones are looked
    // up by their exact key in the map.
    for (const std::unique_ptr<RoleEditInfo> &r : m_roles) {
        if (r->name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return m_available.count(name) != 0;
}

int WfRolesPage::miSumRequiredUsers() const
{
    int sum = 0;
    for (const std::unique_ptr<RoleEditInfo> &r : m_roles)
        sum += r->requiredUsers;
    // The sum adds each role's own number, so a person who belongs to two roles is asked for in
    // both: roles requiring 1 and 2 users give 3.
    return sum;
}

bool WfRolesPage::mbAddRole()
{
    // The entry joins m_roles only after OK, still with the id -1. The role object in the graph is
    // made later by mvApply, and cancelling leaves nothing behind.
    auto info = std::make_unique<RoleEditInfo>();
    WfAddRoleDlg dialog(this, m_graph.get(), this);
    if (dialog.miRun(*info, false) != QDialog::Accepted)
        return false;
    m_roles.push_back(std::move(info));
    mvFillList();
    return true;
}

bool WfRolesPage::mbEditRole()
{
    if (!m_list)
        return false;
    const QList<QTreeWidgetItem *> selected = m_list->selectedItems();
    if (selected.size() != 1)
        return false;
    auto *entry = static_cast<RoleEditInfo *>(selected.front()->data(0, Qt::UserRole).value<void *>());
    // The dialog edits a copy, so Cancel leaves the entry as it was. On OK the copy is assigned
    // into the existing entry, which keeps its address, and the pointers held by the rows and by
    // the actions page stay valid.
    RoleEditInfo copy = *entry;
    WfAddRoleDlg dialog(this, m_graph.get(), this);
    if (dialog.miRun(copy, true) != QDialog::Accepted)
        return false;
    *entry = copy;
    mvFillList();
    return true;
}

bool WfRolesPage::mbRemoveRoles()
{
    if (!m_list)
        return false;
    // The entries are collected before anything changes, as refilling the list would delete the
    // rows they are read from.
    std::vector<RoleEditInfo *> chosen;
    for (QTreeWidgetItem *item : m_list->selectedItems())
        chosen.push_back(static_cast<RoleEditInfo *>(item->data(0, Qt::UserRole).value<void *>()));
    if (chosen.empty())
        return false;
    // The question is asked only with a vault, because only there can approvals be waiting. Any
    // answer but Yes leaves the roles as they are.
    if (m_transition->mbHasVault()
        && wfed::messageBox(roleText(4,
                                     QStringLiteral("Removing role will delete all pending approvals done by the "
                                                    "role for this transition.\nDo you want to continue?")),
                            MB_YESNO | MB_ICONQUESTION, this)
            != IDYES)
        return false;
    for (RoleEditInfo *info : chosen) {
        const auto it = std::find_if(m_roles.begin(), m_roles.end(), [&](const auto &r) { return r.get() == info; });
        if (it == m_roles.end())
            continue;
        // The name is read before the move, which leaves the unique_ptr in m_roles empty. The
        // entry goes back among the available roles with its id, so a role that is put on again
        // updates the same role object in mvApply.
        const QString name = (*it)->name;
        m_available[name] = std::move(*it);
        m_roles.erase(it);
    }
    mvBuildRoleMenu();
    mvFillList();
    return true;
}

void WfRolesPage::mvApply()
{
    // Writes the working copies into the graph. The transition's links are dropped first and made
    // anew for each entry, so a removed role loses its link simply by not being in m_roles. Its
    // role object stays in the graph for other transitions.
    WorkflowGraph *graph = m_graph.get();
    m_transition->mvRemoveDependentsOfType(WfType_TrRoleInfo);
    for (const std::unique_ptr<RoleEditInfo> &info : m_roles) {
        // An entry finds its role by id, and a new object is made for the id -1 or when the graph
        // no longer has that role. The new id goes back into the entry, so a second apply finds
        // this object and does not make another.
        WorkflowObjectRole *role = info->id != -1 ? wf::gpoGetRole(graph, info->id) : nullptr;
        RefPtr<WorkflowObjectRole> made;
        if (!role) {
            made = new WorkflowObjectRole(graph);
            graph->mvAddObject(made);
            role = made.get();
            info->id = role->miGetId();
        }
        // A name changed here changes for the whole workflow.
        role->mvSetRoleName(info->name);
        // The member objects are replaced as a whole, which saves comparing old and new lists.
        // Each new one gets both the role's id and the role itself, and is added to the graph as
        // well as to the role.
        role->mvRemoveMemberObjects();
        for (const RoleMemberEntry &e : info->members) {
            RefPtr<WorkflowObjectRoleMember> m(new WorkflowObjectRoleMember(graph));
            m->mvSetGroup(e.isGroup);
            m->mvSetMemberId(e.id);
            m->mvSetRoleId(role->miGetId());
            m->mvSetMemberName(e.name);
            m->mvSetSecondName(e.secondName);
            graph->mvAddObject(m);
            role->mvAddMember(m);
            m->mvSetRole(role);
        }
        // The link is what puts the role on this transition. It carries both ids and the required
        // number, the value the constructor reads back when the page is opened again.
        RefPtr<WorkflowObjectTrRoleInfo> link(new WorkflowObjectTrRoleInfo(graph));
        link->mvSetRoleId(role->miGetId());
        link->mvSetOwnerId(m_transition->miGetId());
        link->mvSetRequiredUsers(info->requiredUsers);
        link->mvSetRoleName(info->name);
        graph->mvAddObject(link);
        m_transition->mvAddRoleInfo(link);
    }
}

// ---------------------------------------------------------------- WfPermissionsPage

namespace {

// Rows of the rights list: every row is as tall as one that shows the
// inherited-right mark, so rows do not move under the pointer when the mark
// comes or goes and a click lands on the right it was aimed at.
class EvenRightRows : public QStyledItemDelegate
{
public:
    // The mark is the icon that mvShowSelectionRights puts on inherited rights. It must be the
    // same picture as there for the reserved height to fit.
    EvenRightRows(const QIcon &mark, QObject *parent) : QStyledItemDelegate(parent), m_mark(mark) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The normal size is computed first, then the style is asked how high the same row would
        // be with the icon. The greater height wins, so a row without the mark already has the
        // room. A view without a widget falls back to the application's style.
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        QStyleOptionViewItem marked(option);
        initStyleOption(&marked, index);
        marked.features |= QStyleOptionViewItem::HasDecoration;
        marked.icon = m_mark;
        marked.decorationSize = option.decorationSize;
        const QWidget *widget = option.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        size.setHeight(
            qMax(size.height(), style->sizeFromContents(QStyle::CT_ItemViewItem, &marked, QSize(), widget).height()));
        return size;
    }

private:
    QIcon m_mark;
};

// The English names of the state rights (the folder permissions a state
// grants), shown when no language file holds them.
QString stateRightEnglish(std::uint64_t bit)
{
    // Each case stands for one bit of a 64-bit set; the last ones need the ULL ending because they
    // lie beyond a signed 32-bit number. A bit not listed gives an empty text, which leaves the
    // name to the language file.
    switch (bit) {
    case 0x1:
        return QStringLiteral("Read files");
    case 0x2:
        return QStringLiteral("Check out files");
    case 0x4:
        return QStringLiteral("Check in files");
    case 0x8:
        return QStringLiteral("Add and rename files");
    case 0x10:
        return QStringLiteral("Delete files and folders");
    case 0x20:
        return QStringLiteral("Change the state of files");
    case 0x100:
        return QStringLiteral("Share files between folders");
    case 0x4000:
        return QStringLiteral("Move files between folders");
    case 0x80000:
        return QStringLiteral("Read bills of materials");
    case 0x100000:
        return QStringLiteral("Change bills of materials");
    case 0x200000:
        return QStringLiteral("Change folder properties");
    case 0x2000000:
        return QStringLiteral("Pin files");
    case 0x8000000:
        return QStringLiteral("Label versions");
    case 0x10000000:
        return QStringLiteral("Edit labels");
    case 0x40000000:
        return QStringLiteral("Run tasks on files");
    case 0x80000000ULL:
        return QStringLiteral("Send files by mail");
    case 0x400000000ULL:
        return QStringLiteral("Move versions to cold storage");
    case 0x800000000ULL:
        return QStringLiteral("Read protected variables");
    default:
        return QString();
    }
}

QString rightsErrorText(const QString &objectName, const ComError &e)
{
    return wfed::format(wfed::text(76, QStringLiteral("Failed getting rights info for object %s!\n\n%s")),
                        objectName.isEmpty() ? wfed::text(77, QStringLiteral("(no object)")) : objectName,
                        wfed::errorText(e.error()));
}

} // namespace

// The page serves a transition or a state. Exactly one of m_transition and m_state is set by the
// two constructors, and the methods below choose by it which kind of rights they read and write.
WfPermissionsPage::WfPermissionsPage(WorkflowGraph *graph, WorkflowObjectTransition *transition)
    : m_graph(graph)
    , m_transition(transition)
{
    setObjectName(QStringLiteral("WfPermissionsDlg"));
}

WfPermissionsPage::WfPermissionsPage(WorkflowGraph *graph, WorkflowObjectState *state) : m_graph(graph), m_state(state)
{
    setObjectName(QStringLiteral("WfPermissionsDlg"));
}

QString WfPermissionsPage::moGetTitle() const { return wfed::text(151, QStringLiteral("Permissions")); }

QIcon WfPermissionsPage::mhGetIcon() const { return wfed::namedIcon(QStringLiteral("PNG_GROUPS")); }

QString WfPermissionsPage::goRightName(std::uint32_t bit)
{
    QString english;
    // The cases follow the three bits that mvFillRightRows lists for a transition: 1, 2 and 4. Bit
    // 4 falls to the default, so any other value would get its name as well.
    switch (bit) {
    case 1:
        english = QStringLiteral("Permit the transition");
        break;
    case 2:
        english = QStringLiteral("Permit the transition without its conditions");
        break;
    default:
        english = QStringLiteral("Be notified of the transition");
        break;
    }
    return TSS_internal(bit, QStringLiteral("TransitionRightBits"), QStringLiteral("Peoplex"), english);
}

QString WfPermissionsPage::goStateRightName(std::uint64_t bit)
{
    const QString english = stateRightEnglish(bit);
    // Text ids have 32 bits, so the higher rights use a second table whose numbering starts again
    // at 1. Shifting by 31 gives 1 for 0x80000000, 8 for 0x400000000 and 16 for 0x800000000. Every
    // bit up to 0x40000000 is its own id in the first table.
    if (bit > 0x7FFFFFFFULL)
        return TSS_internal(std::uint32_t(bit >> 31), QStringLiteral("FolderRightBits2"), QStringLiteral("Peoplex"),
                            english);
    return TSS_internal(std::uint32_t(bit), QStringLiteral("FolderRightBits"), QStringLiteral("Peoplex"), english);
}

bool WfPermissionsPage::mbCreatePage(QWidget *host, const QRect &rect)
{
    placePage(this, host, rect);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 1);
    layout->setSpacing(5);
    // The toolbar across the top: Add Users/Groups, then Remove (greyed
    // until a row is chosen); what does not fit goes into the ">>" menu.
    // The page keeps the two hidden buttons with the commands' ids and
    // captions, enabled as the commands are.
    RefPtr<Lumo::FlatToolbar> toolbar = wfed::pageToolbar();
    QToolButton *add = toolButton(
        this, 1071, wfed::sectionText(QStringLiteral("WfPermissionsDlg"), 1071, QStringLiteral("Add Users/Groups")),
        QStringLiteral("PNG_GROUPS"));
    m_removeButton =
        toolButton(this, 1064, wfed::sectionText(QStringLiteral("WfPermissionsDlg"), 1064, QStringLiteral("Remove")),
                   QStringLiteral("PNG_DELETE"));
    add->hide();
    m_removeButton->hide();
    m_addBarButton = wfed::barButton(1071, QStringLiteral("PNG_GROUPS"), add->text(), toolbar->moGetTextColor(), 500);
    m_removeBarButton =
        wfed::barButton(1064, QStringLiteral("PNG_DELETE"), m_removeButton->text(), toolbar->moGetTextColor(), 500);
    toolbar->mvAddItem(m_addBarButton.get(), 5, true);
    toolbar->mvAddItem(m_removeBarButton.get(), 5, true);
    m_bar = new Lumo::BarWindow(toolbar, this);
    m_bar->setObjectName(QStringLiteral("toolbar"));
    m_bar->setCommandHandler([this](int command) {
        if (command == 1071)
            mvOnAdd();
        else if (command == 1064)
            mvOnRemove();
    });
    mvEnableRemove(false);
    layout->addWidget(m_bar);
    auto *lists = new QHBoxLayout;
    m_users = new QListWidget(this);
    setControlId(m_users, 1065);
    m_users->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_rights = new QListWidget(this);
    setControlId(m_rights, 1070);
    // A view does not take ownership of its delegate; the list is therefore passed as the
    // delegate's parent and deletes it.
    m_rights->setItemDelegate(new EvenRightRows(wfed::namedIcon(QStringLiteral("PNG_USERS")), m_rights));
    lists->addWidget(m_users, 1);
    lists->addWidget(m_rights, 1);
    layout->addLayout(lists, 1);
    mvSetLinedList(m_users);
    connect(m_users, &QListWidget::itemSelectionChanged, this, [this] { mvShowSelectionRights(); });
    connect(m_rights, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) { mvOnRightChanged(item); });
    RightsList list;
    // When the rights cannot be read, the lists stay empty and no snapshot is taken. The page
    // still counts as created, and mvRestoreRights then does nothing.
    if (mbReadRightsList(list)) {
        mvFillLists(list, false);
        m_snapshot.clear();
        for (const RefPtr<RightsObject> &r : list) {
            // The snapshot needs copies of its own, because the rows are changed in place with
            // every click. It holds all rows read, also those without any right, so someone who is
            // given rights later can be set back to none.
            RefPtr<RightsObject> copy(new RightsObject(r->m_id, r->m_isUser, r->m_name));
            copy->m_bits = r->m_bits;
            m_snapshot.push_back(copy);
        }
    }
    return true;
}

void WfPermissionsPage::mvEnableRemove(bool enabled)
{
    m_removeButton->setEnabled(enabled);
    wfed::enableBarButton(m_bar, m_removeBarButton.get(), enabled);
}

bool WfPermissionsPage::mbReadRightsList(RightsList &list)
{
    if (!m_graph || (!m_transition && !m_state))
        return false;
    try {
        // The users and groups of the database come first, and the transition or state then fills
        // the list from them. A ComError from either step is shown with the object's name, and
        // false tells the caller not to use the list.
        std::vector<UserGroupEntry> usersAndGroups;
        m_graph->mpoGetDatabase()->mvGetUsersAndGroups(usersAndGroups);
        if (m_transition)
            m_transition->mvFillRightsList(list, usersAndGroups);
        else
            m_state->mvFillRightsList(list, usersAndGroups);
        return true;
    } catch (const ComError &e) {
        wfed::messageBox(rightsErrorText(m_transition ? m_transition->moGetName() : m_state->moGetName(), e),
                         MB_ICONERROR, this);
        return false;
    }
}

void WfPermissionsPage::mvSetRight(const RightsObject &row, std::uint64_t bits, bool set)
{
    // A transition's rights fit in 32 bits, so the value is narrowed for it; a state's rights use
    // the full 64 bits.
    if (m_transition)
        m_transition->mvSetRight(row.m_isUser, row.m_id, std::uint32_t(bits), set);
    else if (m_state)
        m_state->mvSetRight(row.m_isUser, row.m_id, bits, set);
}

void WfPermissionsPage::mvMarkModified()
{
    if (m_graph)
        m_graph->mvSetModified(true);
}

void WfPermissionsPage::mvFillRightRows()
{
    if (m_transition) {
        // The bit is stored in the row and read back from there, so the order of the rows can
        // change without touching the code that sets rights.
        for (std::uint32_t bit : {1u, 2u, 4u}) {
            auto *item = new QListWidgetItem(goRightName(bit), m_rights);
            item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(bit));
        }
    } else {
        // Ordered by name; a name already listed keeps only its lower bit.
        std::map<QString, std::uint64_t> byName;
        // The map sorts by the translated name, so the order on the page follows the language and
        // not the value of the bits.
        for (std::uint64_t bit : WorkflowObjectState::kAllRightBits)
            byName.emplace(goStateRightName(bit), bit);
        for (const auto &[name, bit] : byName) {
            auto *item = new QListWidgetItem(name, m_rights);
            item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(bit));
        }
    }
    for (int i = 0; i < m_rights->count(); ++i) {
        // The rows can be ticked but not selected, as ItemIsSelectable is left out. A selection in
        // this list would mean nothing, since the rights apply to the rows chosen in the other
        // list.
        m_rights->item(i)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        m_rights->item(i)->setCheckState(Qt::Unchecked);
    }
}

void WfPermissionsPage::mvFillLists(const RightsList &list, bool chosenMode)
{
    m_filling = true;
    m_users->clear();
    m_rights->clear();
    // There are two ways to fill the list. At the start, rows with at least one right are shown.
    // After the members dialog the choice in m_members decides: a chosen row shows even with no
    // right yet, and a row that was not chosen loses the rights it had, both in the list and in
    // the transition or state.
    std::vector<RightsObject *> groups, users;
    for (const RefPtr<RightsObject> &r : list) {
        if (!chosenMode) {
            if (r->m_bits != 0)
                (r->m_isUser ? users : groups).push_back(r.get());
            continue;
        }
        // Id and kind must both match, and the two flags run opposite ways: isGroup is 0 where
        // m_isUser is true.
        const bool chosen = std::any_of(m_members.begin(), m_members.end(), [&](const MemberInfo &m) {
            return m.id == r->m_id && m.isGroup == (r->m_isUser ? 0 : 1);
        });
        if (chosen)
            (r->m_isUser ? users : groups).push_back(r.get());
        else if (r->m_bits != 0) {
            r->m_bits = 0;
            if (m_transition)
                m_transition->mvClearRight(r->m_isUser, r->m_id);
            else
                m_state->mvClearRight(r->m_isUser, r->m_id);
        }
    }
    auto byName = [](RightsObject *a, RightsObject *b) {
        return a->m_name.compare(b->m_name, Qt::CaseInsensitive) < 0;
    };
    std::sort(groups.begin(), groups.end(), byName);
    std::sort(users.begin(), users.end(), byName);
    // The rows carry raw pointers, and m_rows keeps the objects behind them alive. It is replaced
    // only now, when the old rows are gone and m_members has been used for the choice above.
    m_rows = list;
    m_members.clear();
    // Groups come before users, each part sorted by name. m_members is built again in the same
    // order, so it matches what the list shows.
    for (const std::vector<RightsObject *> *part : {&groups, &users}) {
        for (RightsObject *r : *part) {
            auto *item = new QListWidgetItem(
                wfed::namedIcon(r->m_isUser ? QStringLiteral("PNG_USER") : QStringLiteral("PNG_GROUPS")), r->m_name,
                m_users);
            item->setData(Qt::UserRole, QVariant::fromValue<void *>(r));
            m_members.push_back(MemberInfo {r->m_id, r->m_name, QString(), r->m_isUser ? 0 : 1, {}});
        }
    }
    mvFillRightRows();
    m_filling = false;
    // Choosing the first row already shows its rights through the selection signal. The call after
    // it is needed for an empty list, where no signal comes and the rights and the Remove button
    // must be disabled.
    if (m_users->count() > 0)
        m_users->setCurrentRow(0);
    mvShowSelectionRights();
}

std::vector<RightsObject *> WfPermissionsPage::moSelected() const
{
    std::vector<RightsObject *> out;
    for (QListWidgetItem *item : m_users->selectedItems())
        out.push_back(static_cast<RightsObject *>(item->data(Qt::UserRole).value<void *>()));
    return out;
}

void WfPermissionsPage::mvShowSelectionRights()
{
    const std::vector<RightsObject *> selected = moSelected();
    m_rights->setEnabled(!selected.empty());
    mvEnableRemove(!selected.empty());
    // Common starts with the first row's rights and is narrowed by each row, while any collects
    // them. For two rows with rights 3 and 1, common is 1 and any is 3: right 1 is ticked, right 2
    // half ticked and right 4 clear.
    std::uint64_t common = selected.empty() ? 0 : selected.front()->m_bits, any = 0, inherited = 0;
    std::set<const RightsObject *> chosen(selected.begin(), selected.end());
    for (const RightsObject *r : selected) {
        common &= r->m_bits;
        any |= r->m_bits;
        if (!r->m_isUser)
            continue;
        for (const RightsObject *g : r->m_related) {
            // A group that is itself chosen is left out, because its rights already count in the
            // ticks; the mark is for rights that come from groups outside the selection.
            if (!chosen.count(g))
                inherited |= g->m_bits;
        }
    }
    // Setting ticks and icons makes the list report changed items. The flag stops mvOnRightChanged
    // from taking these for clicks and writing them into the transition or state.
    m_filling = true;
    for (int i = 0; i < m_rights->count(); ++i) {
        QListWidgetItem *item = m_rights->item(i);
        const std::uint64_t bit = item->data(Qt::UserRole).toULongLong();
        // The tick shows the rights the chosen rows hold themselves (ticked:
        // every one, half: some), which a click sets or clears; a right a
        // chosen user holds through a group shows the group's mark, so an
        // unticked right reads as unticked even where a group still grants it.
        item->setCheckState((common & bit) ? Qt::Checked : (any & bit) ? Qt::PartiallyChecked : Qt::Unchecked);
        item->setIcon((inherited & bit) ? wfed::namedIcon(QStringLiteral("PNG_USERS")) : QIcon());
    }
    m_filling = false;
}

void WfPermissionsPage::mvOnRightChanged(QListWidgetItem *item)
{
    if (m_filling || !item)
        return;
    const std::uint64_t bit = item->data(Qt::UserRole).toULongLong();
    // A click on a half-ticked box makes it ticked, so it gives the right to every chosen row; a
    // second click takes it from all of them.
    const bool set = item->checkState() == Qt::Checked;
    std::uint64_t touchedSet = set ? bit : 0, touchedClear = set ? 0 : bit;
    // A transition's right 2 includes right 1.
    if (m_transition) {
        // Two examples: ticking 2 on a row without rights sets 3, and clearing 1 on a row with 7
        // clears 1 and 2 and leaves 4. Ticking 1 or clearing 2 touches only that bit.
        if (bit == 2 && set)
            touchedSet |= 1;
        if (bit == 1 && !set)
            touchedClear |= 2;
    }
    for (RightsObject *r : moSelected()) {
        // The row's copy and the transition or state are changed side by side, so what the page
        // shows matches what is stored. Only the touched bits are written, and other rights that
        // differ between the chosen rows stay as they are.
        r->m_bits = (r->m_bits | touchedSet) & ~touchedClear;
        if (touchedSet)
            mvSetRight(*r, touchedSet, true);
        if (touchedClear)
            mvSetRight(*r, touchedClear, false);
    }
    mvMarkModified();
    // The refresh shows the effect on the linked right and runs after the list has finished
    // reporting this change, not from inside its signal.
    QTimer::singleShot(0, this, [this] { mvShowSelectionRights(); });
}

void WfPermissionsPage::mvOnAdd()
{
    if (!m_graph)
        return;
    // The starting choice is taken from the rows now shown, not from m_members, which still holds
    // those that mvOnRemove has taken off.
    std::vector<MemberInfo> members;
    for (int i = 0; i < m_users->count(); ++i) {
        auto *r = static_cast<RightsObject *>(m_users->item(i)->data(Qt::UserRole).value<void *>());
        members.push_back(MemberInfo {r->m_id, r->m_name, QString(), r->m_isUser ? 0 : 1, {}});
    }
    if (!wfed::gbShowMembersDlg(
            wfed::sectionText(QStringLiteral("WfPermissionsDlg"), 1071, QStringLiteral("Add Users/Groups")),
            addRoleText(4, QStringLiteral("Select the groups and users to add:")), members, m_graph.get(), this))
        return;
    // mvFillLists reads the new choice from m_members, so it must be set before that call. The
    // rights are read again because the dialog may bring in people who had no row so far.
    m_members = members;
    m_graph->mpoGetDatabase()->mvClearUsersGroupsLoaded();
    RightsList list;
    if (mbReadRightsList(list))
        mvFillLists(list, true);
}

void WfPermissionsPage::mvOnRemove()
{
    for (QListWidgetItem *item : m_users->selectedItems()) {
        auto *r = static_cast<RightsObject *>(item->data(Qt::UserRole).value<void *>());
        // The right is cleared in three places: the shared row object, the transition or state,
        // and the list. The mask 7 covers the three rights of a transition; for a state all 64
        // bits are cleared. The loop runs over a copy of the selection, so deleting items does not
        // disturb it.
        r->m_bits = 0;
        mvSetRight(*r, m_transition ? 7 : ~std::uint64_t(0), false);
        delete item;
    }
    mvMarkModified();
    mvShowSelectionRights();
}

void WfPermissionsPage::mvRestoreRights()
{
    // Clicks have already been written, so going back means applying the list from the time the
    // page was created. An empty snapshot means that no rights were read then, and nothing is
    // applied.
    if (m_snapshot.empty())
        return;
    if (m_transition)
        m_transition->mvApplyRightsList(m_snapshot);
    else if (m_state)
        m_state->mvApplyRightsList(m_snapshot);
}

// ---------------------------------------------------------------- WfTransRevNumbersPage

WfTransRevNumbersPage::WfTransRevNumbersPage(WorkflowObjectTransition *transition) : m_transition(transition)
{
    setObjectName(QStringLiteral("TrRevNumbersDlg"));
    // Revision numbers belong to a vault: without one the tab is greyed.
    m_tabDisabled = !transition->mbHasVault();
}

QString WfTransRevNumbersPage::moGetTitle() const { return wfed::text(154, QStringLiteral("Revision Numbers")); }

QIcon WfTransRevNumbersPage::mhGetIcon() const { return wfed::statusIcon(QStringLiteral("IDI_STATUS_ICON3")); }

bool WfTransRevNumbersPage::mbCreatePage(QWidget *host, const QRect &rect)
{
    placePage(this, host, rect);
    auto *layout = new QVBoxLayout(this);
    auto *label = new QLabel(wfed::sectionText(QStringLiteral("TrRevNumbersDlg"), 1072,
                                               QStringLiteral("Revision number components to update when a file "
                                                              "undergoes this state change:")),
                             this);
    setControlId(label, 1072);
    layout->addWidget(label);
    m_list = new EditListCtrl(this);
    setControlId(m_list, 1077);
    m_list->setColumnCount(4);
    m_list->setHorizontalHeaderLabels(
        {wfed::text(29, QStringLiteral("Name")), wfed::text(105, QStringLiteral("Increment by")),
         wfed::text(106, QStringLiteral("Reset to")), wfed::text(742, QStringLiteral("Preview"))});
    const int widths[] = {220, 80, 80, 200};
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, widths[c]);
    // The page is the owner that the list asks about edits, through mbOnCellEdited.
    m_list->mvSetOwner(this);
    layout->addWidget(m_list, 1);

    WorkflowGraph *graph = m_transition->mpoGetGraph();
    if (!hasVault(graph))
        return true;
    // The value has three meanings from here on: above 0 it is the id of the revision number, 0
    // means the destination has none, and below 0 the look-up failed. mbUpdateData writes only in
    // the first case, so the stored increments survive the other two.
    m_revNumberId = 0;
    if (WorkflowObjectStateBase *destination = m_transition->mpoGetDestination()) {
        try {
            // A destination of type WfType_State knows its revision number itself; for any other
            // kind the database is asked by the state's id, which can throw.
            m_revNumberId = destination->meGetType() == WfType_State
                ? destination->miGetRevisionNumberId()
                : graph->mpoGetDatabase()->mlGetRevNumberIDFromState(destination->miGetStateId());
        } catch (const ComError &) {
            m_revNumberId = -1;
        }
    }
    if (m_revNumberId < 0) {
        wfed::messageBox(wfed::text(139, QStringLiteral("Failed to get revision info from database!")), MB_ICONERROR,
                         this);
        return true;
    }
    if (m_revNumberId == 0)
        return true;
    const std::vector<WorkflowObject *> incs = m_transition->moGetDependentsOfType(WfType_RevInc);
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
        if (o->meGetType() != WfType_RevNumber || o->miGetId() != m_revNumberId)
            continue;
        for (const RefPtr<WorkflowObjectRevNumGen> &c :
             static_cast<WorkflowObjectRevNumber *>(o.get())->moGetComponents()) {
            const int row = m_list->rowCount();
            m_list->insertRow(row);
            auto *name = new QTableWidgetItem(wfed::namedIcon(QStringLiteral("PNG_REV_COMPONENT")), c->moGetName());
            // The component's id travels in the first cell, and both the preview and the saving
            // read it from there. That cell is not editable.
            name->setData(Qt::UserRole, c->miGetId());
            name->setFlags(name->flags() & ~Qt::ItemIsEditable);
            m_list->setItem(row, 0, name);
            for (int col = 1; col <= 3; ++col) {
                auto *cell = new QTableWidgetItem;
                if (col < 3)
                    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                else
                    cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
                m_list->setItem(row, col, cell);
            }
            for (WorkflowObject *i : incs) {
                auto *inc = static_cast<WorkflowObjectRevInc *>(i);
                if (inc->miGetComponentId() != c->miGetId() || inc->miGetTransitionId() != m_transition->miGetId())
                    continue;
                // An increment object holds one value and a flag for its meaning. A flag above 0
                // with value 2 shows 2 under "Increment by"; flag 0 with value 5 shows 5 under
                // "Reset to". The first object that matches the component is used.
                m_list->mvSetCellText(row, inc->miGetIncrement() > 0 ? 1 : 2, QString::number(inc->miGetValue()));
                break;
            }
        }
        break;
    }
    return true;
}

void WfTransRevNumbersPage::showEvent(QShowEvent *event)
{
    WfPropertyPage::showEvent(event);
    // The previews are asked once, when the page is first shown.
    if (!m_shownOnce) {
        m_shownOnce = true;
        // The -1 stands for all rows. Posting the call lets the page appear first, as each preview
        // may need a query to the database.
        QTimer::singleShot(0, this, [this] { mvUpdatePreview(-1); });
    }
}

bool WfTransRevNumbersPage::mbOnCellEdited(int row, int column, QString &text)
{
    if (!text.isEmpty()) {
        // The text is turned into a plain number before it is stored: " 07 " becomes 7, and a text
        // that is not a number, such as "3x", becomes 0. An empty text is left empty, which
        // removes the entry.
        text = QString::number(text.trimmed().toInt());
        // A component is either increased or reset, so a value in one column clears the other.
        // Clearing a cell does not touch its neighbour.
        m_list->mvSetCellText(row, column == 1 ? 2 : 1, QString());
    }
    QTimer::singleShot(0, this, [this, row] { mvUpdatePreview(row); });
    return true;
}

void WfTransRevNumbersPage::mvUpdatePreview(int row)
{
    if (!m_list)
        return;
    WorkflowGraph *graph = m_transition->mpoGetGraph();
    // A row below 0 means the whole list. With an empty list last is then -1 and the loop does not
    // run; the second condition stops a posted call whose row is no longer there.
    const int first = row < 0 ? 0 : row, last = row < 0 ? m_list->rowCount() - 1 : row;
    for (int r = first; r <= last && r < m_list->rowCount(); ++r) {
        QString preview;
        // The result of an increment depends on a file's present value, so a note stands in place
        // of a preview. Only a reset has a fixed result the database can give, and a row with
        // neither entry has its preview emptied.
        if (!m_list->moCellText(r, 1).isEmpty()) {
            preview = wfed::text(743, QStringLiteral("(Not available for increments)"));
        } else if (!m_list->moCellText(r, 2).isEmpty() && graph) {
            WaitCursor wait;
            try {
                preview = graph->mpoGetDatabase()->moGetRevComponentPreviewValue(
                    m_list->item(r, 0)->data(Qt::UserRole).toInt(), m_list->moCellText(r, 2).toInt());
            } catch (const ComError &e) {
                preview = wfed::format(wfed::text(744,
                                                  QStringLiteral("Failed to get preview value for revision "
                                                                 "generator component from database. %s")),
                                       wfed::errorText(e.error()));
            }
        }
        m_list->mvSetCellText(r, 3, preview);
        // The note for increments is grey, a real preview or an error text black. The colour is
        // set on each pass because an edit can change a row from one kind to the other.
        if (QTableWidgetItem *cell = m_list->item(r, 3))
            cell->setForeground(m_list->moCellText(r, 1).isEmpty() ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    }
}

bool WfTransRevNumbersPage::mbUpdateData(bool save)
{
    // Nothing is written unless the rows were filled from a revision number. Going on with an
    // empty list would remove the stored increments and put nothing in their place.
    WorkflowGraph *graph = m_transition->mpoGetGraph();
    if (!save || !m_list || !hasVault(graph) || m_revNumberId <= 0)
        return true;
    // The former increments leave the transition; the rows make new ones.
    for (WorkflowObject *o : m_transition->moGetDependentsOfType(WfType_RevInc)) {
        // The old objects get the transition id 0 before they are dropped, so one that is still
        // held elsewhere no longer names this transition.
        auto *inc = static_cast<WorkflowObjectRevInc *>(o);
        if (inc->miGetTransitionId() == m_transition->miGetId())
            inc->mvSetTransitionId(0);
    }
    m_transition->mvRemoveDependentsOfType(WfType_RevInc);
    for (int r = 0; r < m_list->rowCount(); ++r) {
        const QString increment = m_list->moCellText(r, 1), reset = m_list->moCellText(r, 2);
        if (increment.isEmpty() && reset.isEmpty())
            continue;
        RefPtr<WorkflowObjectRevInc> inc(new WorkflowObjectRevInc(graph));
        inc->mvSetComponentId(m_list->item(r, 0)->data(Qt::UserRole).toInt());
        inc->mvSetTransitionId(m_transition->miGetId());
        // This is the reverse of the reading in mbCreatePage: "Increment by" 2 gives flag 1 and
        // value 2, "Reset to" 5 gives flag 0 and value 5. A row with both cells empty makes no
        // object, so the component is left alone.
        inc->mvSetIncrement(increment.isEmpty() ? 0 : 1);
        inc->mvSetValue(increment.isEmpty() ? reset.toInt() : increment.toInt());
        graph->mvAddObject(inc);
        m_transition->mvAddDependent(inc);
    }
    return true;
}

// ---------------------------------------------------------------- WfNotificationsPage

namespace {
// The flag bits an item edits, with their check boxes' texts and ids.
struct FlagBox
{
    // The position in the table counts: m_flagBoxes is filled in this order, and mvShowItem and
    // mvStoreItem pair each box with its entry by index.
    int bit;
    int id;
    const char16_t *english;
};
const FlagBox kFlagBoxes[] = {
    {WfNotify_IfAdded, 1210, u"If the file is added"},
    {WfNotify_IfUnlocked, 1211, u"If the file is checked in"},
    {WfNotify_IfLocked, 1212, u"If the file is checked out"},
    {WfNotify_OnlyCreator, 1213, u"Only the creator of the file"},
    {WfNotify_OnlyModifier, 1214, u"Only the last modifier of the file"},
    {WfNotify_DelayedInStatus, 1215, u"When the file stays in the state"},
};
// Only these bits are kept in an item when a notification is read. The bit for the change of state
// and each recipient's notify bit are added again in mvSaveNotifications, so they do not keep
// equal notifications from being joined.
constexpr int kItemFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x40 | 0x100;

QString noteText(std::uint32_t id, const char16_t *english)
{
    return wfed::sectionText(QStringLiteral("WfNotificationsDlg"), id, QString::fromUtf16(english));
}
} // namespace

// As on the permissions page, either the transition or the state is set. The items are read
// already here, so m_graph and its owner must be set before mvFillItems runs.
WfNotificationsPage::WfNotificationsPage(WorkflowGraph *graph, WorkflowObjectTransition *transition)
    : m_graph(graph)
    , m_transition(transition)
{
    setObjectName(QStringLiteral("WfNotificationsDlg"));
    mvFillItems();
}

WfNotificationsPage::WfNotificationsPage(WorkflowGraph *graph, WorkflowObjectState *state)
    : m_graph(graph)
    , m_state(state)
{
    setObjectName(QStringLiteral("WfNotificationsDlg"));
    mvFillItems();
}

std::vector<WorkflowObject *> WfNotificationsPage::moOwnedNotifications() const
{
    if (m_transition)
        return m_transition->moGetDependentsOfType(WfType_Notification);
    if (m_state)
        return m_state->moGetDependentsOfType(WfType_Notification);
    return {};
}

QString WfNotificationsPage::moGetTitle() const { return wfed::text(155, QStringLiteral("Notifications")); }

QIcon WfNotificationsPage::mhGetIcon() const { return wfed::namedIcon(QStringLiteral("PNG_NOTIFICATION")); }

void WfNotificationsPage::mvFillItems()
{
    WorkflowDatabase *db = m_graph->mpoGetDatabase();
    for (WorkflowObject *o : moOwnedNotifications()) {
        // The graph holds one notification per recipient, while the page shows one item for all
        // recipients of the same message. This loop joins them and mvSaveNotifications takes them
        // apart again.
        auto *n = static_cast<WorkflowObjectNotification *>(o);
        const WorkflowObjectNotification::Values &v = n->moGetValues();
        Item item;
        item.flags = v.flags & kItemFlags;
        item.projectId = v.projectId;
        item.delayDays = v.delayDays;
        item.resendDays = v.resendDays;
        item.conditionId = v.conditionId;
        item.owner = v.owner;
        item.text = n->moGetText();
        Recipient r;
        r.notify = (v.flags & WfNotify_Notify) != 0;
        // Ids 0 and 1 name nobody; a workflow outside a vault names its
        // users, groups and variables by temporary (negative) ids.
        const auto named = [](int id) { return id >= 2 || id < 0; };
        try {
            // The three ids are tried in the order variable, user, group, and the first that names
            // somebody wins. With variable 1, user 14 and group 1 the recipient is user 14. The
            // group is the last resort and is taken without a test.
            if (named(v.variableId)) {
                r = Recipient {v.variableId, db->moGetVariableName(v.variableId), false, true, r.notify};
            } else if (named(v.userId)) {
                r = Recipient {v.userId, db->moGetUserLoginOrFullName(v.userId), false, false, r.notify};
            } else {
                r = Recipient {v.groupId, db->moGetGroupName(v.groupId), true, false, r.notify};
            }
        } catch (const ComError &) {
            r.name = QString::number(r.id);
        }
        // A recipient whose id gives no name shows the name the notification itself carries.
        if (r.name.isEmpty())
            r.name = n->moGetPendingUserName();
        // Recipients of equal notifications make one item.
        const auto equal = std::find_if(m_items.begin(), m_items.end(), [&](const Item &i) {
            return i.flags == item.flags && i.projectId == item.projectId && i.delayDays == item.delayDays
                && i.resendDays == item.resendDays && i.conditionId == item.conditionId && i.text == item.text;
        });
        // Only the first notification of an item reads the conditions. The later ones have the
        // same conditionId and so the same conditions; reading them again would double the list.
        if (equal != m_items.end()) {
            equal->recipients.push_back(r);
        } else {
            item.recipients.push_back(r);
            // A conditional item brings the conditions of its group.
            if (m_transition && (item.flags & WfNotify_Conditional)) {
                for (WorkflowObject *c : m_transition->moGetDependentsOfType(WfType_NotifCond)) {
                    auto *cond = static_cast<WorkflowObjectNotifCond *>(c);
                    // The transition holds the conditions of all its notifications together, and
                    // the conditionId picks out those of this item.
                    if (cond->miGetConditionId() == item.conditionId)
                        item.conditions.push_back(cond->moToTransCond());
                }
            }
            m_items.push_back(item);
        }
    }
}

QString WfNotificationsPage::moRecipientIconName(const Recipient &r)
{
    // A variable's value names the recipient: it shows the picture the
    // vault's variables have.
    if (r.isVariable)
        return QStringLiteral("PNG_ALL_CARD");
    return r.isGroup ? QStringLiteral("PNG_USERS") : QStringLiteral("PNG_USER");
}

QString WfNotificationsPage::moItemText(const Item &item) const
{
    QStringList names;
    for (const Recipient &r : item.recipients)
        names << r.name;
    const QString who = names.isEmpty() ? noteText(20, u"(no recipients)") : names.join(QStringLiteral(", "));
    // Only the first line of the message is shown to keep the row on one line. Recipients A and B
    // with the text "Check" and a second line below it give "A, B: Check".
    return item.text.isEmpty() ? who : QStringLiteral("%1: %2").arg(who, item.text.section(QLatin1Char('\n'), 0, 0));
}

bool WfNotificationsPage::mbCreatePage(QWidget *host, const QRect &rect)
{
    placePage(this, host, rect);
    // The list of notifications on the left, with its buttons above it one
    // under the other, and the selected notification's editor beside it in
    // tabs: who and on which events, the conditions of a transition's
    // notification, and the message with its days and folder. So every
    // text keeps the room it needs at the dialog's default size.
    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    QToolButton *add = toolButton(this, 1201, noteText(1, u"New Notification"), QStringLiteral("PNG_PLUS"));
    QToolButton *remove = toolButton(this, 1202, noteText(2, u"Delete"), QStringLiteral("PNG_DELETE"));
    left->addWidget(add, 0, Qt::AlignLeft);
    left->addWidget(remove, 0, Qt::AlignLeft);
    m_list = new QListWidget(this);
    setControlId(m_list, 1200);
    left->addWidget(m_list, 1);
    layout->addLayout(left, 1);

    auto *tabs = new QTabWidget(this);
    setControlId(tabs, 1240);
    m_editor = tabs;
    const auto tabPage = [tabs](const QString &title) {
        auto *page = new QWidget(tabs);
        tabs->addTab(page, title);
        return page;
    };

    // Who: the recipients, with their buttons under the label; and on
    // which events of the file.
    QWidget *who = tabPage(noteText(16, u"Recipients"));
    auto *whoColumns = new QHBoxLayout(who);
    whoColumns->setContentsMargins(6, 6, 6, 6);
    auto *form = new QVBoxLayout;
    form->setSpacing(4);
    form->addWidget(new QLabel(noteText(3, u"Recipients:"), who));
    auto *recipientBar = new QHBoxLayout;
    QToolButton *addRecipients = toolButton(who, 1204, noteText(4, u"Add Recipients"), QStringLiteral("PNG_USER"));
    recipientBar->addWidget(addRecipients);
    // The variable and removal buttons show their pictures; their texts
    // are their tips.
    auto pictureOnly = [](QToolButton *b) {
        b->setToolTip(b->text());
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        return b;
    };
    // m_transition also decides about the conditions tab further down. On a state's page
    // m_conditional and m_conditions are not created, and the methods below test them before use.
    if (m_transition) {
        // On a transition the file's variable may name the recipient.
        QToolButton *variable = toolButton(who, 1205, noteText(13, u"Add Variable"), QStringLiteral("PNG_PLUS"));
        variable->setPopupMode(QToolButton::InstantPopup);
        auto *menu = new QMenu(variable);
        try {
            for (const auto &entry : m_graph->mpoGetDatabase()->mpoGetVariableMap()) {
                const int id = entry.second;
                const QString name = entry.first;
                // Id and name are copied into the action, as the loop's entry is gone by the time
                // the user chooses it.
                menu->addAction(name, this, [this, id, name] { mvAddVariableRecipient(id, name); });
            }
        } catch (const ComError &) {
            // Without the vault's variables only users and groups are offered.
        }
        variable->setMenu(menu);
        variable->setEnabled(!menu->isEmpty());
        recipientBar->addWidget(pictureOnly(variable));
    }
    QToolButton *removeRecipients =
        toolButton(who, 1206, noteText(14, u"Remove Recipient"), QStringLiteral("PNG_DELETE"));
    recipientBar->addWidget(pictureOnly(removeRecipients));
    recipientBar->addStretch(1);
    form->addLayout(recipientBar);
    m_recipients = new QListWidget(who);
    setControlId(m_recipients, 1203);
    m_recipients->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_recipients->setMinimumHeight(40);
    form->addWidget(m_recipients, 1);
    whoColumns->addLayout(form, 1);
    auto *events = new QVBoxLayout;
    events->setSpacing(4);
    for (const FlagBox &f : kFlagBoxes) {
        auto *box = new QCheckBox(noteText(std::uint32_t(f.id), f.english), who);
        setControlId(box, f.id);
        events->addWidget(box);
        m_flagBoxes.push_back(box);
        // Each control stores the whole item when it changes, so no separate step is needed before
        // another row is chosen. The conditions are the exception and are fetched by
        // mvStoreConditions.
        connect(box, &QCheckBox::toggled, this, [this] { mvStoreItem(); });
    }
    events->addStretch(1);
    whoColumns->addLayout(events);
    connect(removeRecipients, &QToolButton::clicked, this, [this] { mvRemoveRecipients(); });

    if (m_transition) {
        // A conditional notification is sent only for files that meet the
        // conditions of its own tree.
        QWidget *when = tabPage(noteText(17, u"Conditions"));
        auto *conditions = new QVBoxLayout(when);
        conditions->setContentsMargins(6, 6, 6, 6);
        m_conditional = new QCheckBox(noteText(8, u"Only for files that meet the conditions below"), when);
        setControlId(m_conditional, 1216);
        conditions->addWidget(m_conditional);
        m_conditions = new WfConditionsPage(m_graph.get());
        // The conditions page is used here as a part of the tab. The rectangle is only a starting
        // size, as the tab's layout places the page afterwards.
        m_conditions->mbCreatePage(when, QRect(0, 0, 300, 120));
        if (auto *label = findControlAs<QLabel>(m_conditions, WfConditionsPage::idcText)) {
            label->setText(noteText(9, u"Notify only when the following conditions are met:"));
            label->setWordWrap(true);
        }
        m_conditions->setMinimumHeight(100);
        conditions->addWidget(m_conditions, 1);
        connect(m_conditional, &QCheckBox::toggled, this, [this](bool on) {
            m_conditions->setEnabled(on);
            mvStoreItem();
        });
    }

    // The message: its text, the days, and the folder whose files it is
    // about (none means every folder).
    QWidget *message = tabPage(noteText(18, u"Message"));
    auto *messageColumns = new QHBoxLayout(message);
    messageColumns->setContentsMargins(6, 6, 6, 6);
    auto *textColumn = new QVBoxLayout;
    textColumn->addWidget(new QLabel(noteText(7, u"Text:"), message));
    m_text = new QPlainTextEdit(message);
    setControlId(m_text, 1222);
    // At least three lines of the text show.
    m_text->setMinimumHeight(m_text->fontMetrics().lineSpacing() * 3 + 2 * m_text->frameWidth() + 8);
    textColumn->addWidget(m_text, 1);
    messageColumns->addLayout(textColumn, 1);
    m_days = new QWidget(message);
    auto *days = new QGridLayout(m_days);
    days->setContentsMargins(0, 0, 0, 0);
    days->addWidget(new QLabel(noteText(5, u"Delay (days):"), m_days), 0, 0);
    m_delay = new QSpinBox(m_days);
    m_delay->setRange(0, 3650);
    setControlId(m_delay, 1220);
    days->addWidget(m_delay, 1, 0, Qt::AlignLeft);
    days->addWidget(new QLabel(noteText(6, u"Resend every (days):"), m_days), 2, 0);
    m_resend = new QSpinBox(m_days);
    m_resend->setRange(0, 3650);
    setControlId(m_resend, 1221);
    days->addWidget(m_resend, 3, 0, Qt::AlignLeft);
    days->addWidget(new QLabel(noteText(10, u"Folder:"), m_days), 4, 0);
    auto *folderButtons = new QHBoxLayout;
    QToolButton *browse = toolButton(m_days, 1231, noteText(12, u"Browse..."), QString());
    browse->setToolButtonStyle(Qt::ToolButtonTextOnly);
    browse->setEnabled(m_graph->mpoGetVault() != nullptr);
    folderButtons->addWidget(browse);
    m_clearFolder = toolButton(m_days, 1232, noteText(15, u"Clear"), QString());
    m_clearFolder->setToolButtonStyle(Qt::ToolButtonTextOnly);
    folderButtons->addWidget(m_clearFolder);
    folderButtons->addStretch(1);
    days->addLayout(folderButtons, 5, 0);
    m_folder = new QLineEdit(m_days);
    m_folder->setReadOnly(true);
    m_folder->setPlaceholderText(noteText(11, u"All folders"));
    setControlId(m_folder, 1230);
    days->addWidget(m_folder, 6, 0);
    days->setRowStretch(7, 1);
    messageColumns->addWidget(m_days);
    connect(browse, &QToolButton::clicked, this, [this] { mvPickFolder(); });
    // Folder 2 stands for all folders, as 0 does; moFolderText shows both as empty, and the field
    // then displays its placeholder.
    connect(m_clearFolder, &QToolButton::clicked, this, [this] { mvSetFolder(2); });
    layout->addWidget(tabs, 3);

    connect(m_delay, &QSpinBox::valueChanged, this, [this] { mvStoreItem(); });
    connect(m_resend, &QSpinBox::valueChanged, this, [this] { mvStoreItem(); });
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] { mvStoreItem(); });
    // Connected before the rows are added, so that choosing the first row at the end of this
    // method already shows its item.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { mvShowItem(row); });
    connect(add, &QToolButton::clicked, this, [this] {
        Item item;
        item.flags = WfNotify_IfAdded;
        // The item goes into m_items before its row goes into the list. Choosing the row calls
        // mvShowItem, which would otherwise find the index out of range and show nothing.
        m_items.push_back(item);
        m_list->addItem(moItemText(item));
        m_list->setCurrentRow(m_list->count() - 1);
    });
    connect(remove, &QToolButton::clicked, this, [this] {
        const int row = m_list->currentRow();
        if (row < 0 || row >= int(m_items.size()))
            return;
        // The order matters here. m_current is set to -1 before the row goes, because taking it
        // out changes the current row and calls mvShowItem, which first stores the conditions on
        // screen under m_current; they would end up in the item that moved into the gap. The last
        // call shows the row that is current once list and items agree again.
        m_items.erase(m_items.begin() + row);
        m_current = -1;
        delete m_list->takeItem(row);
        mvShowItem(m_list->currentRow());
    });
    connect(addRecipients, &QToolButton::clicked, this, [this] { mvAddRecipients(); });
    for (const Item &item : m_items)
        m_list->addItem(moItemText(item));
    if (!m_items.empty())
        m_list->setCurrentRow(0);
    // Needed for an empty list, where no row change is reported: the index -1 disables the editor.
    mvShowItem(m_list->currentRow());
    return true;
}

void WfNotificationsPage::mvStoreConditions()
{
    // Does nothing for a state's page or when no item is shown. It must run before m_current
    // changes or the items are saved, since the conditions page does not report its edits to
    // mvStoreItem.
    if (!m_conditions || m_current < 0 || m_current >= int(m_items.size()))
        return;
    Item &item = m_items[size_t(m_current)];
    // The old conditions go in any case. An item whose conditional flag is off therefore loses
    // them here, even if the conditions page still shows some.
    item.conditions.clear();
    if (item.flags & WfNotify_Conditional)
        m_conditions->mvSaveConditions(item.conditions);
}

void WfNotificationsPage::mvShowItem(int index)
{
    // The conditions on screen belong to the item shown so far, so they are stored before the
    // index moves on. An index outside the items becomes -1, and an empty item then clears the
    // controls.
    mvStoreConditions();
    m_current = index >= 0 && index < int(m_items.size()) ? index : -1;
    m_editor->setEnabled(m_current >= 0);
    m_days->setEnabled(m_current >= 0);
    // Filling the controls makes them signal changes one by one. Without the flag, the first
    // signal would call mvStoreItem and overwrite the new item with what the other controls still
    // show from the former one.
    m_showing = true;
    const Item empty;
    const Item &item = m_current >= 0 ? m_items[size_t(m_current)] : empty;
    m_recipients->clear();
    for (const Recipient &r : item.recipients)
        m_recipients->addItem(new QListWidgetItem(wfed::namedIcon(moRecipientIconName(r)), r.name));
    for (size_t i = 0; i < m_flagBoxes.size(); ++i)
        m_flagBoxes[i]->setChecked((item.flags & kFlagBoxes[i].bit) != 0);
    m_delay->setValue(item.delayDays);
    m_resend->setValue(item.resendDays);
    m_text->setPlainText(item.text);
    m_folder->setText(moFolderText(item.projectId));
    m_clearFolder->setEnabled(m_current >= 0 && item.projectId != 2 && item.projectId != 0);
    if (m_conditional) {
        const bool conditional = (item.flags & WfNotify_Conditional) != 0;
        m_conditional->setChecked(conditional);
        m_conditions->mvLoadConditions(item.conditions);
        // Set directly as well, because the check box signals only a change: going from one
        // unconditional item to another would give no signal.
        m_conditions->setEnabled(conditional);
    }
    m_showing = false;
}

void WfNotificationsPage::mvStoreItem()
{
    if (m_showing || m_current < 0)
        return;
    Item &item = m_items[size_t(m_current)];
    // Only the bits that have a box are set or cleared; other bits of the item pass through
    // unchanged. The recipients, the folder and the conditions are not read here, as their own
    // methods store them.
    for (size_t i = 0; i < m_flagBoxes.size(); ++i) {
        if (m_flagBoxes[i]->isChecked())
            item.flags |= kFlagBoxes[i].bit;
        else
            item.flags &= ~kFlagBoxes[i].bit;
    }
    if (m_conditional) {
        if (m_conditional->isChecked())
            item.flags |= WfNotify_Conditional;
        else
            item.flags &= ~WfNotify_Conditional;
    }
    item.delayDays = m_delay->value();
    item.resendDays = m_resend->value();
    item.text = m_text->toPlainText();
    // The row's text contains the first line of the message and follows it while the user types.
    if (QListWidgetItem *row = m_list->item(m_current))
        row->setText(moItemText(item));
}

void WfNotificationsPage::mvAddRecipients()
{
    if (m_current < 0)
        return;
    Item &item = m_items[size_t(m_current)];
    // The members dialog knows only users and groups. The variables are held back here and put in
    // front of its result below, otherwise choosing members would drop them.
    std::vector<MemberInfo> members;
    for (const Recipient &r : item.recipients) {
        if (!r.isVariable)
            members.push_back(MemberInfo {r.id, r.name, QString(), r.isGroup ? 1 : 0, {}});
    }
    if (!wfed::gbShowMembersDlg(noteText(4, u"Add Recipients"),
                                addRoleText(4, QStringLiteral("Select the groups and users to add:")), members,
                                m_graph.get(), this))
        return;
    std::vector<Recipient> recipients;
    for (const Recipient &r : item.recipients) {
        if (r.isVariable)
            recipients.push_back(r);
    }
    for (const MemberInfo &m : members)
        recipients.push_back(Recipient {m.id, m.name, m.isGroup == 1, false, true});
    // The result replaces the list, so a member taken off in the dialog is gone from the item.
    // mvShowItem is then called with the same index to show the new list, and it stores and
    // reloads the conditions on its way without changing the item's other values.
    item.recipients = recipients;
    mvShowItem(m_current);
    if (QListWidgetItem *row = m_list->item(m_current))
        row->setText(moItemText(item));
}

void WfNotificationsPage::mvAddVariableRecipient(int id, const QString &name)
{
    if (m_current < 0)
        return;
    Item &item = m_items[size_t(m_current)];
    // A variable can be a recipient only once. The kind is compared along with the id, because a
    // user or group may have the same number.
    for (const Recipient &r : item.recipients) {
        if (r.isVariable && r.id == id)
            return;
    }
    item.recipients.push_back(Recipient {id, name, false, true, true});
    mvShowItem(m_current);
    if (QListWidgetItem *row = m_list->item(m_current))
        row->setText(moItemText(item));
}

void WfNotificationsPage::mvRemoveRecipients()
{
    if (m_current < 0)
        return;
    Item &item = m_items[size_t(m_current)];
    std::vector<Recipient> kept;
    // The rows of the recipient list stand in the same order as item.recipients, so the row number
    // is the index. The kept ones are collected in a new vector, which avoids shifting indices
    // while the selection is read.
    for (int i = 0; i < int(item.recipients.size()); ++i) {
        QListWidgetItem *row = m_recipients->item(i);
        if (!row || !row->isSelected())
            kept.push_back(item.recipients[size_t(i)]);
    }
    if (kept.size() == item.recipients.size())
        return;
    item.recipients = kept;
    mvShowItem(m_current);
    if (QListWidgetItem *row = m_list->item(m_current))
        row->setText(moItemText(item));
}

QString WfNotificationsPage::moFolderText(int projectId) const
{
    if (projectId == 0 || projectId == 2)
        return QString();
    try {
        const QString path = m_graph->mpoGetDatabase()->moGetProjectPath(projectId);
        // An empty path and a failed query are treated alike: folder 57 would be shown as "(57)".
        if (!path.isEmpty())
            return path;
    } catch (const ComError &) {}
    // A folder the vault no longer names keeps its id.
    return QStringLiteral("(%1)").arg(projectId);
}

void WfNotificationsPage::mvSetFolder(int projectId)
{
    if (m_current < 0)
        return;
    // The folder is stored at once and not through mvStoreItem, because the field shows a path,
    // from which the id could not be read back.
    m_items[size_t(m_current)].projectId = projectId;
    m_folder->setText(moFolderText(projectId));
    m_clearFolder->setEnabled(projectId != 2 && projectId != 0);
}

void WfNotificationsPage::mvPickFolder()
{
    VaultInfo *vault = m_graph->mpoGetVault();
    if (m_current < 0 || !vault)
        return;
    FolderpickDlg picker(this, vault->mpoGetSpMgr(0), long(vault->m_userId), QString(), noteText(16, u"Select Folder"),
                         noteText(17, u"Select the folder whose files the notification is about:"), 0, 0, nullptr, 0,
                         false, false);
    // A cancelled dialog and an id of 0 or less both leave the item's folder as it is.
    if (!picker.mbDoModal() || picker.mlGetFolderID() <= 0)
        return;
    mvSetFolder(int(picker.mlGetFolderID()));
}

bool WfNotificationsPage::mbUpdateData(bool save)
{
    // Without the list the page was never created, and saving would replace the notifications by
    // copies that nobody could have changed.
    if (save && m_list)
        mvSaveNotifications();
    return true;
}

void WfNotificationsPage::mvSaveNotifications()
{
    WorkflowGraph *graph = m_graph.get();
    // The item on screen may have conditions that were not stored yet. They are fetched before the
    // loop reads the items.
    mvStoreConditions();
    if (m_transition) {
        m_transition->mvRemoveDependentsOfType(WfType_Notification);
        m_transition->mvRemoveDependentsOfType(WfType_NotifCond);
    } else if (m_state)
        m_state->mvRemoveDependentsOfType(WfType_Notification);
    else
        return;
    VaultInfo *vault = graph->mpoGetVault();
    for (const Item &item : m_items) {
        // A conditional item's group: its own id, or a new temporary one
        // for an item that has none yet (the item keeps its own).
        int conditionId = 1;
        if (m_transition && (item.flags & WfNotify_Conditional)) {
            conditionId = item.conditionId;
            // Ids from -1 to 1 mean that the item has no group yet. A new temporary id of -1 falls
            // in the same range and could not be told from none, so the counter is asked once
            // more. An id such as -7 or 25 is kept.
            if (conditionId >= -1 && conditionId <= 1) {
                conditionId = wf::miNextTemporaryId(wf::IdCounter::NotifCond);
                if (conditionId == -1)
                    conditionId = wf::miNextTemporaryId(wf::IdCounter::NotifCond);
            }
            // The condition is taken by value, so writing the transition's id into it leaves the
            // item's own copy alone. All conditions of an item get the same conditionId, by which
            // mvFillItems finds them again.
            for (TransCond c : item.conditions) {
                c.ml1 = m_transition->miGetId();
                RefPtr<WorkflowObjectNotifCond> cond(new WorkflowObjectNotifCond(graph));
                cond->mvFromTransCond(c);
                cond->mvSetConditionId(conditionId);
                graph->mvAddObject(cond);
                m_transition->mvAddDependent(cond);
            }
        }
        // Each recipient gets an object of its own with the same text, days and folder. An item
        // without recipients makes no notification, and so does not come back when the page is
        // opened again.
        for (const Recipient &r : item.recipients) {
            WorkflowObjectNotification::Values v;
            if (m_transition) {
                v.toStateId = m_transition->miGetDestinationStateId();
                v.fromStateId = m_transition->miGetSourceStateId();
                v.transitionId = m_transition->miGetId();
                v.flags = item.flags | WfNotify_ChangeState | (r.notify ? WfNotify_Notify : 0);
            } else {
                // A state's notification: from-state 2, no transition; the
                // state's name is its status, which gives the status flag.
                v.toStateId = m_state->miGetId();
                v.fromStateId = 2;
                v.transitionId = 0;
                v.flags = item.flags | (m_state->moGetName().isEmpty() ? 0 : WfNotify_ChangeState)
                    | (r.notify ? WfNotify_Notify : 0);
            }
            // The vault's user writes the notifications; outside a vault
            // they keep the writer they came with.
            v.owner = vault ? int(vault->m_userId) : item.owner;
            v.projectId = item.projectId;
            v.delayDays = item.delayDays;
            v.resendDays = item.resendDays;
            v.conditionId = conditionId;
            // Exactly one of the three ids names the recipient and the others get 1, which stands
            // for nobody. Group 12 gives user 1, group 12 and variable 1, and mvFillItems reads
            // that back as the group.
            v.userId = !r.isGroup && !r.isVariable ? r.id : 1;
            v.groupId = r.isGroup ? r.id : 1;
            v.variableId = r.isVariable ? r.id : 1;
            RefPtr<WorkflowObjectNotification> n(new WorkflowObjectNotification(graph, v));
            n->mvSetText(item.text);
            graph->mvAddObject(n);
            if (m_transition)
                m_transition->mvAddDependent(n);
            else
                m_state->mvAddDependent(n);
        }
    }
}

// ---------------------------------------------------------------- the pages

std::vector<WfPropertyPage *> wfed::goTransitionPages(TransitionPropDlg *dialog)
{
    WorkflowObjectTransition *t = dialog->mpoGetTransition();
    WorkflowGraph *graph = t ? t->mpoGetGraph() : nullptr;
    // A transition without a graph gets no pages at all, since the pages use the graph without
    // testing it.
    if (!t || !graph)
        return {};
    auto *roles = new WfRolesPage(graph, t);
    auto *actions = new WfActionsPage(graph, t);
    // The actions page offers the roles' users as approvers and follows
    // every change of the roles.
    actions->mvSetRoleMap(roles->moRolePointers());
    // The function keeps plain pointers to both pages. It is called on every refill of the roles
    // list, so the two pages must live equally long; here both go into the same list for the
    // dialog.
    roles->onRolesChanged = [roles, actions] { actions->mvSetRoleMap(roles->moRolePointers()); };
    // The order of this list is the order of the tabs, with the roles first as the dialog expects.
    return {roles,   new WfPermissionsPage(graph, t), new WfConditionsPage(graph),
            actions, new WfTransRevNumbersPage(t),    new WfNotificationsPage(graph, t)};
}

// ---------------------------------------------------------------- WfStateRevNumbersPage

namespace {
QString stateRevText(std::uint32_t id, const QString &english)
{
    return wfed::sectionText(QStringLiteral("WfStateRevNumsDlg"), id, english);
}

// The leading number of a text; 0 when it has none.
int leadingNumber(const QString &text)
{
    // Takes an optional sign and the digits after it and ignores the rest: "12abc" gives 12, "
    // -3x" gives -3. A text without digits, a sign alone, or a number too large for an int gives
    // 0, because toInt fails on it.
    const QString t = text.trimmed();
    int end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
        ++end;
    while (end < t.size() && t[end].isDigit())
        ++end;
    return t.left(end).toInt();
}
} // namespace

WfStateRevNumbersPage::WfStateRevNumbersPage(WorkflowObjectState *state) : m_state(state)
{
    setObjectName(QStringLiteral("WfStateRevNumsDlg"));
}

QString WfStateRevNumbersPage::moGetTitle() const { return wfed::text(154, QStringLiteral("Revision Numbers")); }

QIcon WfStateRevNumbersPage::mhGetIcon() const { return wfed::statusIcon(QStringLiteral("IDI_STATUS_ICON3")); }

namespace {

// An entry of the revision-number menu: choosing it shows that revision
// number (index 0 with none: no revision number).
class RevNumberCallback : public Lumo::Callback
{
public:
    // The callback holds a reference to the revision number, so the number lives as long as the
    // menu entry. The page is held weakly, since the menu may outlast it.
    RevNumberCallback(WfStateRevNumbersPage *page, WorkflowObjectRevNumber *number, int index)
        : Callback(-1)
        , m_page(page)
        , m_number(number)
        , m_index(index)
    {}
    void mvOnClick(Lumo::UIObject *, int, int, QWidget *, int, int) override
    {
        ++m_clicks;
        // The call is made directly and not posted: choosing a number changes the button's content
        // and the rows, but not the menu that this callback belongs to.
        if (m_page)
            m_page->mvSelectRevNumber(m_index, m_number.get());
    }

private:
    QPointer<WfStateRevNumbersPage> m_page;
    RefPtr<WorkflowObjectRevNumber> m_number;
    int m_index;
};

hs::IconHandle revNumberPicture()
{
    const int size = CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon);
    return hs::IconHandle(wfed::statusIcon(QStringLiteral("IDI_STATUS_ICON3")).pixmap(size, size).toImage());
}

} // namespace

bool WfStateRevNumbersPage::mbCreatePage(QWidget *host, const QRect &rect)
{
    placePage(this, host, rect);
    WorkflowGraph *graph = m_state->mpoGetGraph();
    const bool vault = hasVault(graph);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 1);
    layout->setSpacing(0);
    auto *label = new QLabel(stateRevText(1165,
                                          QStringLiteral("Select Revision Number Components to update and "
                                                         "Revision Variable to set when Set Revision is used "
                                                         "in this state.")),
                             this);
    label->setWordWrap(true);
    label->setContentsMargins(6, 0, 6, 0);
    setControlId(label, 1165);
    layout->addWidget(label);
    layout->addSpacing(CDPIHelper::get()->scaleY(11));
    // The header toolbar: "Revision Numbers:" and a button that shows the
    // chosen revision number and opens the menu of the state's revision
    // numbers; the variable's label and list follow on its row.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(3, 0, 6, 0);
    RefPtr<Lumo::FlatToolbar> toolbar = wfed::pageToolbar();
    m_caption = new Lumo::Text(wfed::text(750, QStringLiteral("Revision Numbers:")), 0xFF000000, nullptr, 0xFFFDC237,
                               0xFF8D8D8D, 0, 0, 14, 400, 0, 0, false, QStringLiteral("MS Shell Dlg"));
    toolbar->mvAddItem(m_caption.get(), 3, true);
    RefPtr<Lumo::CallbackMenu> menu(new Lumo::CallbackMenu(-1, 3));
    // The first entry has index 0 and no number; the state's own numbers follow from 1.
    // mvSelectRevNumber treats any index below 1 as no number.
    menu->mvAddItem(wfed::text(107, QStringLiteral("<Do not use a revision number>")),
                    new RevNumberCallback(this, nullptr, 0));
    int initialIndex = 0;
    WorkflowObjectRevNumber *initial = nullptr;
    if (vault) {
        const hs::IconHandle picture = revNumberPicture();
        int index = 0;
        for (const RefPtr<WorkflowObjectRevNumber> &o : m_state->moGetRevNumbers()) {
            ++index;
            menu->mvAddItem(o->moGetName(), new RevNumberCallback(this, o.get(), index), picture, 0, 0, 0,
                            CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon));
            // The id 0 means that the state has no number, so an object with the id 0 must not be
            // taken for the chosen one. If none matches, initialIndex stays 0 and the page opens
            // with the entry for no number.
            if (o->miGetId() != 0 && o->miGetId() == m_state->miGetRevisionNumberId()) {
                initialIndex = index;
                initial = o.get();
            }
        }
    } else {
        menu->setDisabled(true);
    }
    m_numberButton = new Lumo::Button(wfed::barContent(QStringLiteral("PNG_TREE_EXPANDED"), QString(), 0xFF000000),
                                      menu.get(), QString(), 0, 0, 0, 0, false, 3);
    m_numberButton->mvSetTooltipText(wfed::text(167, QStringLiteral("State revision number")));
    toolbar->mvAddItem(m_numberButton.get(), 5, true);
    m_bar = new Lumo::BarWindow(toolbar, this);
    m_bar->setObjectName(QStringLiteral("toolbar"));
    row->addWidget(m_bar);
    row->addSpacing(6);
    auto *variableLabel = new QLabel(stateRevText(1190, QStringLiteral("Revision Variable:")), this);
    setControlId(variableLabel, 1190);
    row->addWidget(variableLabel);
    m_variables = new QComboBox(this);
    setControlId(m_variables, 1158);
    // The list gives way to the toolbar, which shows the whole name of the
    // chosen revision number.
    m_variables->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_variables->setMinimumContentsLength(12);
    row->addWidget(m_variables, 1);
    layout->addLayout(row);
    layout->addSpacing(CDPIHelper::get()->scaleY(2) + 3);
    m_list = new EditListCtrl(this);
    setControlId(m_list, 1077);
    m_list->mvSetOwner(this);
    layout->addWidget(m_list, 1);
    mvSetLinedList(m_list);

    m_variables->addItem(wfed::text(752, QStringLiteral("<Do not set a variable>")), 0);
    if (!vault) {
        m_list->setEnabled(false);
        m_variables->setEnabled(false);
        // This call resets the button and then returns early for lack of a vault. The name from
        // the file has to be shown after it, or it would be overwritten.
        mvSelectRevNumber(0, nullptr);
        // A workflow opened in its export file knows its revision number by
        // the name the file gives; the page shows it (and cannot change it).
        // Without a vault the name comes from what the graph holds, so the
        // look-up reads nothing and cannot fail.
        if (m_state->miGetRevisionNumberId() != 0 && graph)
            mvShowRevNumber(graph->mpoGetDatabase()->moGetRevNumberName(m_state->miGetRevisionNumberId()));
        return true;
    }
    m_list->setColumnCount(4);
    m_list->setHorizontalHeaderLabels(
        {wfed::text(29, QStringLiteral("Name")), wfed::text(105, QStringLiteral("Increment by")),
         wfed::text(106, QStringLiteral("Reset to")), wfed::text(742, QStringLiteral("Preview"))});
    const int widths[] = {220, 80, 80, 120};
    for (int c = 0; c < 4; ++c)
        m_list->setColumnWidth(c, widths[c]);
    // The variables of the vault, sorted by name.
    try {
        WorkflowDatabase *db = graph->mpoGetDatabase();
        const auto &types = db->mpoGetVariableTypes();
        std::vector<std::pair<QString, int>> variables;
        for (const auto &entry : db->mpoGetVariableMap()) {
            // Only variables whose type is known are offered. Each entry of the box carries the
            // variable's id, and mbUpdateData reads it from there, so the order by name has no
            // influence on what is stored.
            if (types.count(entry.second))
                variables.push_back({entry.first, entry.second});
        }
        std::sort(variables.begin(), variables.end(),
                  [](const auto &a, const auto &b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
        for (const auto &v : variables) {
            m_variables->addItem(v.first, v.second);
            if (v.second > 0 && v.second == m_state->miGetRevVariableId())
                m_variables->setCurrentIndex(m_variables->count() - 1);
        }
    } catch (const ComError &e) {
        wfed::messageBox(
            wfed::format(wfed::text(38, QStringLiteral("Error accessing database.\n\n%s")), wfed::errorText(e.error())),
            MB_ICONERROR, this);
    }
    // This comes last because it needs the list's columns and the filled variable box. With no
    // number it sets the box back to its first entry and disables it, which would be lost if the
    // variables were chosen after it.
    mvSelectRevNumber(initialIndex, initial);
    return true;
}

void WfStateRevNumbersPage::mvSelectRevNumber(int index, WorkflowObjectRevNumber *number)
{
    if (index < 1)
        number = nullptr;
    mvShowRevNumber(number ? number->moGetName() : QString());
    // Without a vault only the button's text changes; the list has no columns then, and filling
    // rows would make no sense.
    if (!hasVault(m_state->mpoGetGraph())) {
        m_selected = nullptr;
        return;
    }
    // The rows are built anew from the components of the number and the increments stored on the
    // state. Values typed for the number shown before are not carried over.
    m_list->setRowCount(0);
    if (number) {
        const std::vector<WorkflowObject *> incs = m_state->moGetDependentsOfType(WfType_RevInc);
        for (const RefPtr<WorkflowObjectRevNumGen> &c : number->moGetComponents()) {
            const int row = m_list->rowCount();
            m_list->insertRow(row);
            auto *name = new QTableWidgetItem(wfed::namedIcon(QStringLiteral("PNG_REV_COMPONENT")), c->moGetName());
            name->setData(Qt::UserRole, c->miGetId());
            name->setFlags(name->flags() & ~Qt::ItemIsEditable);
            m_list->setItem(row, 0, name);
            for (int col = 1; col <= 3; ++col) {
                auto *cell = new QTableWidgetItem;
                if (col < 3)
                    cell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                else
                    cell->setFlags(cell->flags() & ~Qt::ItemIsEditable);
                m_list->setItem(row, col, cell);
            }
            for (WorkflowObject *i : incs) {
                auto *inc = static_cast<WorkflowObjectRevInc *>(i);
                if (inc->miGetStateId() == m_state->miGetId() && inc->miGetComponentId() == c->miGetId()) {
                    // Read as on the transition's page: a flag of 1 or more puts the value under
                    // "Increment by", 0 under "Reset to". The state's id is checked too, so an
                    // increment made for something else is not shown.
                    m_list->mvSetCellText(row, inc->miGetIncrement() >= 1 ? 1 : 2, QString::number(inc->miGetValue()));
                    break;
                }
            }
        }
    }
    // Without a revision number no variable receives one.
    if (!number)
        m_variables->setCurrentIndex(0);
    m_variables->setEnabled(number != nullptr);
    m_selected = number;
    // The previews come after m_selected is set and all rows are there; -1 asks for every row.
    mvUpdatePreview(-1);
}

void WfStateRevNumbersPage::mvShowRevNumber(const QString &number)
{
    // The button shows the revision number's picture and name (none: no
    // picture) before the drop-down arrow.
    const int size = CDPIHelper::get()->getDesiredBitmapImageSz(eImageSmallIcon);
    const bool none = number.isEmpty();
    RefPtr<Lumo::Icon> picture(new Lumo::Icon(none ? hs::IconHandle() : revNumberPicture(), size, size, true, 0, 0,
                                              false, 0, QString(), 3, 0));
    RefPtr<Lumo::Text> name(
        new Lumo::Text(none ? wfed::text(107, QStringLiteral("<Do not use a revision number>")) : number, 0xFF000000,
                       nullptr, 0xFFFDC237, 0xFF8D8D8D, 0, 0, 14, 400, 0, 0, false, QStringLiteral("MS Shell Dlg")));
    RefPtr<Lumo::Icon> arrow(new Lumo::Icon(ghLoadWfPngIconAsPerDPI(QStringLiteral("PNG_TREE_EXPANDED"), 3), size, size,
                                            true, 0, 0, false, 0, QString(), 3, 0));
    // The content is a pair within a pair: picture and name first, then the arrow to their right.
    // It is made new each time and replaces the button's former content.
    RefPtr<Lumo::Pair> shown(new Lumo::Pair(new Lumo::Pair(picture, name, 3, false, 3), arrow, 3, false, 3));
    m_numberButton->mvSetContent(shown.get());
    if (m_bar) {
        // The bar is as wide as its caption and the whole button; the
        // variable's label and list follow it on the row.
        int needed = 5;
        for (Lumo::UIObject *item :
             {static_cast<Lumo::UIObject *>(m_caption.get()), static_cast<Lumo::UIObject *>(m_numberButton.get())})
            needed += item ? item->mvGetRect().width() + 5 : 0;
        m_bar->setFixedWidth(needed);
        m_bar->update();
    }
}

bool WfStateRevNumbersPage::mbOnCellEdited(int row, int column, QString &text)
{
    if (!text.isEmpty() && hasVault(m_state->mpoGetGraph())) {
        // The number at the start of the text is kept, so "3x" becomes 3 here, while a text
        // without a number becomes 0. As on the transition's page, a value in one column empties
        // the other.
        text = QString::number(leadingNumber(text));
        m_list->mvSetCellText(row, column == 1 ? 2 : 1, QString());
    }
    QTimer::singleShot(0, this, [this, row] { mvUpdatePreview(row); });
    return true;
}

void WfStateRevNumbersPage::mvUpdatePreview(int row)
{
    WorkflowGraph *graph = m_state->mpoGetGraph();
    const int first = row < 0 ? 0 : row, last = row < 0 ? m_list->rowCount() - 1 : row;
    // The row is checked against the present count because the call is posted: the user may have
    // chosen a revision number with fewer components since the edit.
    for (int r = first; r <= last && r < m_list->rowCount(); ++r) {
        QString preview;
        if (!m_list->moCellText(r, 1).isEmpty()) {
            preview = wfed::text(743, QStringLiteral("(Not available for increments)"));
        } else if (!m_list->moCellText(r, 2).isEmpty() && graph) {
            WaitCursor wait;
            try {
                preview = graph->mpoGetDatabase()->moGetRevComponentPreviewValue(
                    m_list->item(r, 0)->data(Qt::UserRole).toInt(), m_list->moCellText(r, 2).toInt());
            } catch (const ComError &e) {
                preview = QStringLiteral("Failed to get preview value for revision generator component from "
                                         "database. %1")
                              .arg(wfed::errorText(e.error()));
            }
        }
        m_list->mvSetCellText(r, 3, preview);
        if (QTableWidgetItem *cell = m_list->item(r, 3))
            cell->setForeground(m_list->moCellText(r, 1).isEmpty() ? QColor(Qt::black) : QColor(0x80, 0x80, 0x80));
    }
}

bool WfStateRevNumbersPage::mbUpdateData(bool save)
{
    WorkflowGraph *graph = m_state->mpoGetGraph();
    // Without a vault the page could not be edited, so the state keeps its revision number,
    // variable and increments as they came.
    if (!save || !m_list || !hasVault(graph))
        return true;
    // The former increments no longer belong to the state; the rows make
    // new ones.
    for (WorkflowObject *o : m_state->moGetDependentsOfType(WfType_RevInc)) {
        auto *inc = static_cast<WorkflowObjectRevInc *>(o);
        // The id is reset before the object is dropped, and the comparison in mvSelectRevNumber
        // then no longer accepts it for this state.
        if (inc->miGetStateId() == m_state->miGetId())
            inc->mvSetStateId(0);
    }
    m_state->mvRemoveDependentsOfType(WfType_RevInc);
    m_state->mvSetRevisionNumberId(m_selected ? m_selected->miGetId() : 0);
    // With no number chosen the state ends up with the id 0 and without increments, as the old
    // ones were removed above.
    if (m_selected) {
        for (int r = 0; r < m_list->rowCount(); ++r) {
            const QString increment = m_list->moCellText(r, 1), reset = m_list->moCellText(r, 2);
            if (increment.isEmpty() && reset.isEmpty())
                continue;
            RefPtr<WorkflowObjectRevInc> inc(new WorkflowObjectRevInc(graph));
            inc->mvSetComponentId(m_list->item(r, 0)->data(Qt::UserRole).toInt());
            inc->mvSetStateId(m_state->miGetId());
            // A filled "Increment by" cell wins and sets the flag to 1; otherwise the reset value
            // is stored with flag 0. An entry of 0 under "Reset to" counts as filled and is
            // stored, and only two empty cells skip the component.
            inc->mvSetIncrement(increment.isEmpty() ? 0 : 1);
            inc->mvSetValue(increment.isEmpty() ? reset.toInt() : increment.toInt());
            graph->mvAddObject(inc);
            m_state->mvAddDependent(inc);
        }
    }
    // The first entry of the box, and a box with nothing chosen, mean that no variable is set, and
    // 0 is stored. mvSelectRevNumber puts the box on that entry when no number is used, so the
    // variable is cleared together with the number.
    m_state->mvSetRevVariableId(m_variables->currentIndex() <= 0 ? 0 : m_variables->currentData().toInt());
    return true;
}
