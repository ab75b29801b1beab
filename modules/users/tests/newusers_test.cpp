// New users and groups over the shared vault fixture: New User through the
// add-users dialog with its archive-server login (proved by logging in
// through the archive server), the refused login names, New Group, the
// members of the group dialog, rights received through a group with the
// inheritance pop-up, the deleted-users view keeping its mode, every page of
// the module read offscreen for "?" texts, and the save paths on a private
// PostgreSQL server.

#include "modules/users/addmemberdlg.h"
#include "modules/users/groupdlg.h"
#include "modules/users/memberrow.h"
#include "modules/users/newgroupdlg.h"
#include "modules/users/newuser.h"
#include "modules/users/nodes.h"
#include "modules/users/savelogic.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/usersview.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/ui/vlistctrl.h"
#include "testsupport/astraltext.h"
#include "testsupport/pgserver.h"
#include "testsupport/pgvault.h"
#include "testsupport/productvalues.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"
#include "testsupport/widgetchecks.h"

#include "platform/hresult_codes.h"
#include "platform/text.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>

using namespace treetest;

namespace {

QString screenshots()
{
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder;
}

void type(QWidget *dialog, int id, const QString &value)
{
    auto *box = findControlAs<QLineEdit>(dialog, id);
    ASSERT_TRUE(box) << id;
    box->setText(value);
    Q_EMIT box->textEdited(value);
}

void click(QWidget *dialog, int id)
{
    auto *button = findControlAs<QAbstractButton>(dialog, id);
    ASSERT_TRUE(button) << id;
    button->click();
}

// A row's check box clicked, as the list hands the click on.
bool tick(VListCtrl *list, VListCtrlItem *row, int column)
{
    const int item = list->miGetItemIndex(row);
    const QPoint at = list->cellIconRect(item, column).center();
    return row->mbOnInput(VListBits_LButtonUp, at, 0, item, column, *list);
}

// Every text a user reads under a widget: window titles, labels, buttons,
// check boxes, group boxes, list headings and the texts of every list row.
QStringList visibleTexts(QWidget *root)
{
    QStringList out {root->windowTitle()};
    for (QLabel *w : root->findChildren<QLabel *>())
        out << w->text();
    for (QAbstractButton *w : root->findChildren<QAbstractButton *>())
        out << w->text() << w->toolTip();
    for (QGroupBox *w : root->findChildren<QGroupBox *>())
        out << w->title();
    for (QComboBox *w : root->findChildren<QComboBox *>()) {
        for (int i = 0; i < w->count(); ++i)
            out << w->itemText(i);
    }
    for (VListCtrl *list : root->findChildren<VListCtrl *>()) {
        for (int c = 0; c < list->columnCount(); ++c)
            out << list->model()->headerData(c, Qt::Horizontal).toString();
        for (int r = 0; r < list->arraySize(); ++r) {
            for (int c = 0; c < list->columnCount(); ++c) {
                QString text;
                list->arrayRow(r)->mvGetText(c, text, 1024);
                out << text;
            }
        }
    }
    return out;
}

using hs::test::astral;

QStringList questionMarks(QWidget *root)
{
    QStringList bad;
    for (const QString &text : visibleTexts(root)) {
        if (text.trimmed() == QLatin1String("?") || text.contains(QLatin1String("?\n"))
            || text.endsWith(QLatin1String("\n?")))
            bad << text;
    }
    return bad;
}

class NewUsersVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        useModule(QStringLiteral("Peoplex"));
        vault = loggedInVault(*prompter);
        ASSERT_TRUE(vault);
        prompter->clearRecords();
    }

    SpUserMgr *users() { return vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>(); }

    AdminNodeUsers *listNode(bool groups)
    {
        auto *node = new AdminNodeUsers;
        node->mlAddRef();
        EXPECT_TRUE(node->mbInit(vault, groups));
        nodes.append(node);
        return node;
    }

    void TearDown() override
    {
        for (AdminNode *node : std::as_const(nodes))
            node->mlRelease();
        TreeWorld::TearDown();
    }

    long userId(const QString &login)
    {
        long id = 0;
        vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>()->mhGetUserID(login, id);
        return id;
    }

    // A group saved as Admin with rights and members at the vault root.
    long addGroup(const QString &name, const Lst<unsigned> &rights, const QList<long> &members)
    {
        RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, name, rights, QString(), false));
        group->mvSetModifiedFlag(SpUmObj::New);
        for (long id : members)
            group->mvAddMember(id, QString(), QString(), QString(), true, 1, true);
        Lst<SpUmUserGroup *> list;
        list.AddTail(group.get());
        EXPECT_EQ(users()->mhSaveGroups(long(vault->m_userId), list), S_OK);
        return group->mlGetID();
    }

    RefPtr<SpUmUserGroup> readGroup(const QString &name)
    {
        Lst<SpUmUserGroup *> found;
        users()->mhGetGroups(found, 0, name, 0, 0);
        RefPtr<SpUmUserGroup> group(found.IsEmpty() ? nullptr : found.GetHead());
        for (SpUmUserGroup *g : found)
            g->Release();
        if (group)
            users()->mhGetGroupUsers(group.get());
        return group;
    }

    QList<long> memberIds(const QString &group)
    {
        QList<long> ids;
        if (RefPtr<SpUmUserGroup> g = readGroup(group)) {
            for (const SpUmUserGroup::Member &m : g->moGetMembers())
                ids.append(m.mlUserID);
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Scripts the add-users dialog: a new login with a password (and its
    // confirmation), Next, and OK in the property dialog of the new users.
    void scriptNewUser(const QString &login, const QString &password, const QString &confirm,
                       std::function<void(QDialog &)> more = {})
    {
        prompter->pushModalAnswer(QDialog::Accepted, [=, this](QDialog &d) {
            prompter->pushModalAnswer(QDialog::Accepted, [=](QDialog &n) {
                type(&n, 4037, login);
                click(&n, 1);
            });
            click(&d, 4025);
            type(&d, 4007, password);
            type(&d, 4010, confirm);
            if (more)
                more(d);
            prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &p) { click(&p, 1); });
            click(&d, 1);
        });
    }

    // New User and New Group with names of 128 characters outside the Basic
    // Multilingual Plane, and New Group with 129 of them.
    void newUserAndGroupOf128Characters()
    {
        const QString login = astral(128);
        // The automatic initials take whole characters of a full name whose
        // words begin outside the Basic Multilingual Plane.
        const QString fullName = QStringLiteral("\U0001F600nne \U00020000ob");
        const QString initials = QStringLiteral("\U0001F600\U00020000");
        scriptNewUser(login, QStringLiteral("pw-128"), QStringLiteral("pw-128"), [&](QDialog &d) {
            EXPECT_EQ(findControlAs<QLineEdit>(&d, 4037)->text(), login);
            EXPECT_EQ(findControlAs<QLineEdit>(&d, 4018)->text(), QStringLiteral("\U0001F600"));
            type(&d, 4004, fullName);
            EXPECT_EQ(findControlAs<QLineEdit>(&d, 4018)->text(), initials);
            // The user data takes 256 characters; a paste of one more is cut.
            auto *data = findControlAs<QPlainTextEdit>(&d, 4020);
            ASSERT_TRUE(data);
            data->selectAll();
            data->insertPlainText(astral(257));
            EXPECT_EQ(data->toPlainText(), astral(256));
        });
        AdminNode *created = nullptr;
        EXPECT_EQ(listNode(false)->meOnCommand(nullptr, 3, &created), AdminNode::cmcSelect);
        if (created)
            created->mlRelease();
        EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(QLatin1Char('|')).toStdString();
        Lst<SpUmUser *> found;
        ASSERT_EQ(users()->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
        ASSERT_EQ(found.GetCount(), 1);
        EXPECT_EQ(QString(found.GetHead()->moGetName()), login);
        EXPECT_EQ(QString(found.GetHead()->moGetFullName()), fullName);
        EXPECT_EQ(QString(found.GetHead()->moGetInitials()), initials);
        EXPECT_EQ(QString(found.GetHead()->moGetUserData()), astral(256));
        for (SpUmUser *u : found)
            u->Release();

        AdminNodeUsers *groups = listNode(true);
        bool refused = false;
        prompter->clearRecords();
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            type(&d, 4045, astral(129));
            prompter->pushAnswer(IDOK);
            click(&d, 1);
            refused = d.result() != QDialog::Accepted;
        });
        EXPECT_EQ(groups->meOnCommand(nullptr, 2, nullptr), AdminNode::cmcNone);
        EXPECT_TRUE(refused);
        EXPECT_EQ(messages(*prompter),
                  QStringList {QStringLiteral("Names longer than 128 characters are not permitted.")});

        const QString group = astral(128);
        prompter->clearRecords();
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            type(&d, 4045, group);
            click(&d, 1);
            EXPECT_EQ(d.result(), QDialog::Accepted);
        });
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) { click(&d, 1); });
        EXPECT_EQ(groups->meOnCommand(nullptr, 2, nullptr), AdminNode::cmcSelect);
        EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(QLatin1Char('|')).toStdString();
        RefPtr<SpUmUserGroup> saved = readGroup(group);
        ASSERT_TRUE(saved);
        EXPECT_EQ(QString(saved->moGetName()), group);
    }

    alertpane::ScriptedScope prompter;
    VaultInfo *vault = nullptr;
    QList<AdminNode *> nodes;
};

TEST_F(NewUsersVault, NewUserIsSavedWithALoginTheArchiveServerAccepts)
{
    // The fixture saves on the program's wait command, as the program does.
    ASSERT_TRUE(vault->m_waitCmd);
    AdminNodeUsers *node = listNode(false);
    const QList<AdminNodeUsers::MenuItem> menu = node->moMenuItems();
    ASSERT_TRUE(std::any_of(menu.begin(), menu.end(), [](const auto &i) { return i.command == 3 && i.enabled; }));

    scriptNewUser(QStringLiteral("newbie"), QStringLiteral("n3w-pw"), QStringLiteral("n3w-pw"), [](QDialog &d) {
        auto &dialog = static_cast<AddUsersDlg &>(d);
        ASSERT_EQ(dialog.rows().size(), 1);
        EXPECT_TRUE(dialog.rows().first()->m_selected);
        EXPECT_EQ(dialog.rows().first()->m_userType, 1); // an archive-server login
        EXPECT_EQ(findControlAs<QLineEdit>(&d, 4004)->text(), QStringLiteral("newbie"));
        type(&d, 4004, QStringLiteral("New Bie"));
        EXPECT_EQ(findControlAs<QLineEdit>(&d, 4018)->text(), QStringLiteral("NB"));
    });
    AdminNode *created = nullptr;
    EXPECT_EQ(node->meOnCommand(nullptr, 3, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->moGetName(AdminNode::ntTreeText), QStringLiteral("newbie (New Bie)"));
    created->mlRelease();
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(QLatin1Char('|')).toStdString();

    Lst<SpUmUser *> found;
    ASSERT_EQ(users()->mhGetUsers(found, true, 0, QStringLiteral("newbie"), 0, 0), S_OK);
    ASSERT_EQ(found.GetCount(), 1);
    EXPECT_EQ(QString(found.GetHead()->moGetFullName()), QStringLiteral("New Bie"));
    EXPECT_EQ(found.GetHead()->mlGetUserType(), 1);
    for (SpUmUser *u : found)
        u->Release();

    // The new user logs in through the archive server with that password
    // (a new tree: the administrator's vault context goes with the old one).
    const long newbie = userId(QStringLiteral("newbie"));
    prompter->clearRecords();
    vault = nullptr;
    VaultInfo *asNewbie = loggedInVaultAs(*prompter, QStringLiteral("newbie"), QStringLiteral("n3w-pw"));
    ASSERT_TRUE(asNewbie);
    EXPECT_EQ(long(asNewbie->m_userId), newbie);
}

// The login names the new-user dialogs refuse, each with its own message.
TEST_F(NewUsersVault, EmptyTakenAndCaseTwinLoginsAreRefused)
{
    struct Case
    {
        QString login;
        QString message;
    };
    const Case cases[] = {
        {QStringLiteral("   "), QStringLiteral("Please enter a login name for the new user.")},
        {QString(129, QLatin1Char('x')), QStringLiteral("Names longer than 128 characters are not permitted.")},
        {astral(129), QStringLiteral("Names longer than 128 characters are not permitted.")},
        {QStringLiteral("jane"),
         QStringLiteral("The file vault already contains a user named 'jane'. Please enter a unique name.")},
        {QStringLiteral("JANE"),
         QStringLiteral("The file vault already contains a user named 'jane'. Please enter a unique name.")},
        {QStringLiteral("ANN"),
         QStringLiteral("You have already entered a user with name 'ANN'. Please enter a unique name.")},
    };
    AdminNodeUsers *node = listNode(false);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        auto &dialog = static_cast<AddUsersDlg &>(d);
        prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &n) {
            type(&n, 4037, QStringLiteral("ann"));
            click(&n, 1);
        });
        click(&d, 4025);
        ASSERT_EQ(dialog.rows().size(), 1);
        for (const Case &c : cases) {
            prompter->clearRecords();
            bool refused = false;
            prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &n) {
                prompter->pushAnswer(IDOK);
                type(&n, 4037, c.login);
                click(&n, 1);
                refused = n.result() != QDialog::Accepted;
            });
            click(&d, 4025);
            EXPECT_TRUE(refused) << c.login.toStdString();
            EXPECT_EQ(messages(*prompter), QStringList {c.message}) << c.login.toStdString();
        }
        EXPECT_EQ(dialog.rows().size(), 1);

        // Password and confirmation that differ stop Next on the password.
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        type(&d, 4007, QStringLiteral("one"));
        type(&d, 4010, QStringLiteral("two"));
        click(&d, 1);
        EXPECT_EQ(messages(*prompter),
                  QStringList {QStringLiteral("The password for user 'ann' does not match the confirmation field.")});
        EXPECT_TRUE(findControl(&d, 4007)->hasFocus() || !d.isVisible());
    });
    EXPECT_EQ(node->meOnCommand(nullptr, 3, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(userId(QStringLiteral("ann")), 0);
}

TEST_F(NewUsersVault, NewGroupWithAMemberIsSavedAndSelected)
{
    AdminNodeUsers *node = listNode(true);
    const long jane = userId(QStringLiteral("jane"));
    // The wizard names the group; no template.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto &wizard = static_cast<NewGroupWzd &>(d);
        EXPECT_EQ(wizard.page()->nameBox()->text(), QStringLiteral("New Group"));
        EXPECT_EQ(wizard.page()->templateBox()->currentText(), QStringLiteral("<None>"));
        EXPECT_FALSE(wizard.page()->permissionsBox()->isEnabled());
        type(&d, 4045, QStringLiteral("Designers"));
    });
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto &dialog = static_cast<GroupPropDlg &>(d);
        EXPECT_EQ(findControlAs<QLineEdit>(&d, 4001)->text(), QStringLiteral("Designers"));
        // A name of blanks is refused.
        type(&d, 4001, QStringLiteral("   "));
        prompter->pushAnswer(IDOK);
        dialog.accept();
        EXPECT_EQ(messages(*prompter), QStringList {QStringLiteral("You must enter a name for the group.")});
        EXPECT_NE(dialog.result(), QDialog::Accepted);
        type(&d, 4001, QStringLiteral("Designers"));
        ASSERT_TRUE(dialog.mbGoToSlot(1));
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &a) {
            auto &add = static_cast<AddMemberDlg &>(a);
            for (GroupMemberRow *row : add.candidates()) {
                if (row->m_login == QLatin1String("jane")) {
                    EXPECT_TRUE(tick(add.list(), row, 0));
                }
            }
            click(&a, 1);
        });
        click(&d, 4009);
        EXPECT_EQ(dialog.memberList()->itemCount(), 1);
        click(&d, 1);
    });
    AdminNode *created = nullptr;
    EXPECT_EQ(node->meOnCommand(nullptr, 2, &created), AdminNode::cmcSelect);
    ASSERT_TRUE(created);
    EXPECT_EQ(created->moGetName(AdminNode::ntFullName), QStringLiteral("Designers"));
    EXPECT_EQ(created->moGetClassID(), peoplex::CLSID_AdminNodeGroup);
    created->mlRelease();
    EXPECT_EQ(memberIds(QStringLiteral("Designers")), QList<long> {jane});

    // A cancelled wizard, or a cancelled group dialog, saves nothing.
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(node->meOnCommand(nullptr, 2, nullptr), AdminNode::cmcNone);
    prompter->pushModalAnswer(QDialog::Accepted);
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(node->meOnCommand(nullptr, 2, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(childNames(node), (QStringList {QStringLiteral("Designers")}));
}

// "Add Users" lists the archive server's logins that are no vault users as
// unmarked rows whose login cannot be changed and which need no password.
// Without login creation, "New Windows User" takes a system login of the
// archive server as a row of kind 2 and refuses a name that is none.
TEST_F(NewUsersVault, AddUsersListsTheArchiveServersLoginsAndTakesSystemLogins)
{
    ASSERT_EQ(daemon.state().setLogin(treetest::kVault, QStringLiteral("carol"), QStringLiteral("c-pw"), 0), S_OK);
    ASSERT_EQ(daemon.state().addWindowsLogin(treetest::kVault, QStringLiteral("sysop"), 0), S_OK);
    auto rowNamed = [](AddUsersDlg &dialog, const QString &login) -> NewUser * {
        for (NewUser *row : dialog.rows())
            if (row->moText(NewUser::tLogin).compare(login, Qt::CaseInsensitive) == 0)
                return row;
        return nullptr;
    };
    {
        AddUsersDlg dialog(vault, 0x0E, nullptr);
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            // The listing started with the dialog; its answers come with the
            // merge.
            dialog.mvWaitForListing();
            dialog.mvMergeListedUsers();
            EXPECT_EQ(dialog.miGetRunningKind(), 0);
            NewUser *carol = rowNamed(dialog, QStringLiteral("carol"));
            ASSERT_TRUE(carol);
            EXPECT_FALSE(carol->m_selected);
            EXPECT_FALSE(carol->m_editable);
            EXPECT_EQ(carol->m_userType, 1);
            EXPECT_TRUE(dialog.mbIsListedLogin(QStringLiteral("CAROL")));
            EXPECT_FALSE(rowNamed(dialog, QStringLiteral("jane"))); // a vault user
            // A second listing adds no second row.
            const qsizetype count = dialog.rows().size();
            dialog.mvStartListing(1);
            dialog.mvWaitForListing();
            dialog.mvMergeListedUsers();
            EXPECT_EQ(dialog.rows().size(), count);
            // Marked, its boxes open, but no password.
            carol->mvSetCheck(0, 1);
            dialog.mvSetCurrentRow(carol);
            EXPECT_TRUE(findControlAs<QLineEdit>(&d, 4004)->isEnabled());
            EXPECT_FALSE(findControlAs<QLineEdit>(&d, 4007)->isEnabled());
            // A new login of that name is refused.
            EXPECT_FALSE(dialog.mbValidateLogin(QStringLiteral("Carol"), &d, false));
        });
        prompter->pushAnswer(IDOK);
        dialog.DoModal();
        ASSERT_FALSE(messages(*prompter).isEmpty());
        EXPECT_TRUE(messages(*prompter).last().startsWith(
            QStringLiteral("The archive server already contains a user named 'Carol'.")));
    }

    // Windows logins only: no listing; "New Windows User" takes "sysop".
    ASSERT_EQ(daemon.state().setValues(treetest::kVault, {QStringLiteral("VaultOptions")}, {QStringLiteral("8")}),
              S_OK);
    prompter->clearRecords();
    AddUsersDlg dialog(vault, 8, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        EXPECT_TRUE(findControl(&d, 4132)->isEnabled());
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &n) {
            type(&n, 4037, QStringLiteral("nobody"));
            click(&n, 1);
        });
        prompter->pushAnswer(IDOK);
        click(&d, 4132);
        EXPECT_EQ(messages(*prompter),
                  QStringList {QStringLiteral("The user 'nobody' does not exist on the archive server.")});
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &n) {
            type(&n, 4037, QStringLiteral("sysop"));
            click(&n, 1);
        });
        click(&d, 4132);
        NewUser *sysop = rowNamed(dialog, QStringLiteral("sysop"));
        ASSERT_TRUE(sysop);
        EXPECT_EQ(sysop->m_userType, 2);
        EXPECT_TRUE(sysop->m_selected);
        EXPECT_EQ(dialog.rows().size(), 1);
    });
    dialog.DoModal();
}

// A password is asked only for a login the archive server lacks: the boxes
// close and empty as a listed login is typed and open for another; a login
// the server got after the listing stops Next with a message instead of
// dropping the typed password.
TEST_F(NewUsersVault, APasswordForALoginTheArchiveServerHasIsNeverDroppedUnsaid)
{
    ASSERT_EQ(daemon.state().setLogin(treetest::kVault, QStringLiteral("carol"), QStringLiteral("c-pw"), 0), S_OK);
    AdminNodeUsers *node = listNode(false);
    bool accepted = false;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        auto &dialog = static_cast<AddUsersDlg &>(d);
        QObject::connect(&d, &QDialog::accepted, &d, [&] { accepted = true; });
        dialog.mvWaitForListing();
        dialog.mvMergeListedUsers();
        prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &n) {
            type(&n, 4037, QStringLiteral("ann"));
            click(&n, 1);
        });
        click(&d, 4025);
        auto *password = findControlAs<QLineEdit>(&d, 4007);
        auto *confirm = findControlAs<QLineEdit>(&d, 4010);
        ASSERT_TRUE(password && confirm);
        EXPECT_TRUE(password->isEnabled());
        type(&d, 4007, QStringLiteral("pw"));
        type(&d, 4010, QStringLiteral("pw"));
        type(&d, 4037, QStringLiteral("Carol"));
        EXPECT_FALSE(password->isEnabled());
        EXPECT_FALSE(confirm->isEnabled());
        EXPECT_TRUE(password->text().isEmpty());
        type(&d, 4037, QStringLiteral("dora"));
        EXPECT_TRUE(password->isEnabled());
        EXPECT_TRUE(confirm->isEnabled());
        // The server gets "dora" after the listing.
        ASSERT_EQ(daemon.state().setLogin(treetest::kVault, QStringLiteral("dora"), QStringLiteral("d-pw"), 0), S_OK);
        type(&d, 4007, QStringLiteral("pw"));
        type(&d, 4010, QStringLiteral("pw"));
        prompter->clearRecords();
        prompter->pushAnswer(IDOK);
        click(&d, 1);
        EXPECT_FALSE(accepted);
        const QStringList said = messages(*prompter);
        ASSERT_EQ(said.size(), 1);
        EXPECT_TRUE(said[0].startsWith(QStringLiteral("The archive server already has a login named 'dora'")))
            << said[0].toStdString();
        EXPECT_EQ(password->text(), QStringLiteral("pw"));
    });
    EXPECT_EQ(node->meOnCommand(nullptr, 3, nullptr), AdminNode::cmcNone);
    EXPECT_EQ(userId(QStringLiteral("dora")), 0);
}

// New Group... refuses a name longer than the vault takes in its own box,
// saying the limit, and the box stays open with the name as typed; a name
// of 128 characters goes on to the group's properties and is saved.
TEST_F(NewUsersVault, NewGroupRefusesANameOver128CharactersInItsBox)
{
    AdminNodeUsers *node = listNode(true);
    for (int length : {129, 272}) {
        bool refused = false;
        prompter->clearRecords();
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            type(&d, 4045, QString(length, u'g'));
            prompter->pushAnswer(IDOK);
            click(&d, 1);
            refused = d.result() != QDialog::Accepted;
            EXPECT_EQ(findControlAs<QLineEdit>(&d, 4045)->text().size(), length);
        });
        EXPECT_EQ(node->meOnCommand(nullptr, 2, nullptr), AdminNode::cmcNone);
        EXPECT_TRUE(refused) << length;
        EXPECT_EQ(messages(*prompter),
                  QStringList {QStringLiteral("Names longer than 128 characters are not permitted.")})
            << length;
    }
    const QString longest(128, u'g');
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        type(&d, 4045, longest);
        click(&d, 1);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) { click(&d, 1); });
    EXPECT_EQ(node->meOnCommand(nullptr, 2, nullptr), AdminNode::cmcSelect);
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(readGroup(longest));
}

// Names are counted in characters, as the refusal says: a login and a group
// name of 128 characters outside the Basic Multilingual Plane (256 UTF-16
// code units) are taken by New User and New Group, shown whole in their
// boxes and saved whole; 129 such characters are refused in the box.
TEST_F(NewUsersVault, NamesOf128CharactersOutsideTheBmpAreTakenAndSavedWhole) { newUserAndGroupOf128Characters(); }

// The same on a vault whose database is on a private PostgreSQL server.
class NewUsersOnPostgres : public NewUsersVault
{
protected:
    void SetUp() override
    {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        QString error;
        const QString server = querion::test::sharedServerText(&error);
        ASSERT_FALSE(server.isEmpty()) << error.toStdString();
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        useModule(QStringLiteral("Peoplex"));
        const QString name = QStringLiteral("PgNames");
        ASSERT_TRUE(seedVaultsOn(R"({ "vault": "PgNames", "database": "PgNamesDb", "login": "pg_owner", %SERVER%
                     "users": [ { "login": "Admin", "rights": [8388608] } ] })",
                                 server, QStringLiteral("pgnames"), QStringLiteral("pg-owner-pw"), &error))
            << error.toStdString();
        vk::ServerState &state = daemon.state();
        ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\PgNames"),
                                 {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                  QStringLiteral("VaultID"), QStringLiteral("Description")},
                                 {server, QStringLiteral("PgNamesDb"), QStringLiteral("PgNamesDb"),
                                  QStringLiteral("5B0E2C1A-7D3F-4A6E-8C9B-1F2E3D4C5B6A"), name}),
                  S_OK);
        ASSERT_EQ(state.setSqlLogin(name, QStringLiteral("pg_owner"), QStringLiteral("pg-owner-pw")), S_OK);
        ASSERT_EQ(state.setLogin(name, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
        const QList<VaultInfo *> vaults = loggedInVaultsNamed(*prompter, {name});
        ASSERT_EQ(vaults.size(), 1);
        vault = vaults.first();
        ASSERT_TRUE(vault);
        ASSERT_FALSE(vault->m_databaseServer.isEmpty());
        if (!vault->mbHasRight(1))
            vault->m_rights.AddTail(1);
        prompter->clearRecords();
    }
};

TEST_F(NewUsersOnPostgres, NamesOf128CharactersOutsideTheBmpAreTakenAndSavedWhole) { newUserAndGroupOf128Characters(); }

// A template group in the wizard: its permissions and members are copied
// when asked for, only its members when only that box is ticked, and
// "<None>" unticks and disables both boxes.
TEST_F(NewUsersVault, NewGroupCopiesTheTemplateGroupsPermissionsAndMembers)
{
    AdminNodeUsers *node = listNode(true);
    const long jane = userId(QStringLiteral("jane"));
    Lst<unsigned> rights;
    rights.AddTail(1);
    addGroup(QStringLiteral("Managers"), rights, {jane});
    struct Case
    {
        const char *name;
        bool permissions;
        bool members;
    };
    for (const Case &c : {Case {"Copy of Managers", true, true}, Case {"Managers' Team", false, true}}) {
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            SelectGroupPage *page = static_cast<NewGroupWzd &>(d).page();
            QComboBox *templates = page->templateBox();
            templates->setCurrentIndex(templates->findText(QStringLiteral("Managers")));
            ASSERT_TRUE(page->permissionsBox()->isEnabled());
            // The first click on a three-state box ticks it.
            if (c.permissions)
                page->permissionsBox()->click();
            if (c.members)
                page->membersBox()->click();
            EXPECT_EQ(page->membersBox()->checkState(), Qt::Checked);
            type(&d, 4045, QString::fromLatin1(c.name));
        });
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) { click(&d, 1); });
        EXPECT_EQ(node->meOnCommand(nullptr, 2, nullptr), AdminNode::cmcSelect) << c.name;
        const RefPtr<SpUmUserGroup> made = readGroup(QString::fromLatin1(c.name));
        ASSERT_TRUE(made) << c.name;
        EXPECT_EQ(made->moGetSystemPermissions().Find(1) != nullptr, c.permissions) << c.name;
        EXPECT_EQ(memberIds(QString::fromLatin1(c.name)), QList<long> {jane}) << c.name;
    }

    NewGroupWzd wizard(vault, nullptr, nullptr);
    SelectGroupPage *page = wizard.page();
    page->templateBox()->setCurrentIndex(page->templateBox()->findText(QStringLiteral("Managers")));
    page->permissionsBox()->click();
    page->templateBox()->setCurrentIndex(0);
    EXPECT_EQ(page->permissionsBox()->checkState(), Qt::Unchecked);
    EXPECT_FALSE(page->permissionsBox()->isEnabled());
    bool permissions = true, members = true;
    page->mvGetCopyOptions(permissions, members);
    EXPECT_FALSE(permissions || members);
}

// Open on a group node: members removed and added in the dialog change the
// group's memberships when it is saved; the dialog as the user sees it.
TEST_F(NewUsersVault, OpeningAGroupEditsItsMembers)
{
    const long jane = userId(QStringLiteral("jane"));
    const long blocked = userId(QStringLiteral("blocked"));
    addGroup(QStringLiteral("Reviewers"), {}, {jane});
    AdminNodeUsers *groups = listNode(true);
    AdminNode *groupNode = childNamed(groups, QStringLiteral("Reviewers"));
    ASSERT_TRUE(groupNode);
    nodes.append(groupNode);
    EXPECT_TRUE(groupNode->mbIsStdCmdEnabled(AdminNode::scOpen));
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto &dialog = static_cast<GroupPropDlg &>(d);
        EXPECT_EQ(findControlAs<QLineEdit>(&d, 4001)->text(), QStringLiteral("Reviewers"));
        ASSERT_TRUE(dialog.mbGoToSlot(1));
        ASSERT_EQ(dialog.memberList()->itemCount(), 1);
        dialog.memberList()->selectItem(0, false);
        click(&d, 4010);
        EXPECT_EQ(dialog.memberList()->itemCount(), 0);
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &a) {
            auto &add = static_cast<AddMemberDlg &>(a);
            for (GroupMemberRow *row : add.candidates()) {
                if (row->m_login == QLatin1String("blocked"))
                    tick(add.list(), row, 0);
            }
            click(&a, 1);
        });
        click(&d, 4009);
        d.resize(760, 560);
        EXPECT_TRUE(hs::test::mnemonicLabelsWithoutBuddy(&d).isEmpty());
        EXPECT_TRUE(questionMarks(&d).isEmpty()) << questionMarks(&d).join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(d.grab().save(screenshots() + QStringLiteral("/group-dialog-members.png")));
        click(&d, 1);
    });
    EXPECT_EQ(groupNode->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_EQ(memberIds(QStringLiteral("Reviewers")), QList<long> {blocked});
}

// A group renamed to another group's name is refused without offering a
// replace: the dialog stays open with the typed name, and the mended name is
// saved. A rename tells the file template manager; without its library the
// message names the file and the rename stands.
TEST_F(NewUsersVault, AGroupNameClashIsRefusedInTheOpenDialogAndARenameTellsTheTemplateManager)
{
    addGroup(QStringLiteral("Reviewers"), {}, {});
    addGroup(QStringLiteral("Checkers"), {}, {});
    AdminNodeUsers *groups = listNode(true);
    AdminNode *groupNode = childNamed(groups, QStringLiteral("Reviewers"));
    ASSERT_TRUE(groupNode);
    nodes.append(groupNode);
    bool closed = false;
    QString kept;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        QObject::connect(&d, &QDialog::accepted, &d, [&] { closed = true; });
        findControlAs<QPlainTextEdit>(&d, 4004)->setPlainText(QStringLiteral("reads drawings"));
        type(&d, 4001, QStringLiteral("checkers"));
        prompter->pushAnswer(IDOK);
        click(&d, 1);
        EXPECT_FALSE(closed);
        kept = findControlAs<QPlainTextEdit>(&d, 4004)->toPlainText();
        type(&d, 4001, QStringLiteral("Readers"));
        click(&d, 1);
        EXPECT_TRUE(closed);
    });
    EXPECT_EQ(groupNode->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcCreatedRefreshParent);
    EXPECT_EQ(messages(*prompter),
              QStringList {QStringLiteral("The file vault already contains a group named 'Checkers'. Please enter a "
                                          "unique name.")});
    EXPECT_EQ(kept, QStringLiteral("reads drawings"));
    ASSERT_TRUE(readGroup(QStringLiteral("Readers")));
    EXPECT_EQ(QString(readGroup(QStringLiteral("Readers"))->moGetDescription()), QStringLiteral("reads drawings"));
    EXPECT_TRUE(readGroup(QStringLiteral("Checkers")));

    // Without the template manager's library the rename stands and the
    // message names the file looked for.
    const QString empty = hs::test::freshDir(QStringLiteral("no-patternry")) + QLatin1Char('/');
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(empty, true));
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        type(&d, 4001, QStringLiteral("Reviewers"));
        prompter->pushAnswer(IDOK);
        click(&d, 1);
    });
    groupNode->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_EQ(messages(*prompter), QStringList {QStringLiteral("Could load the module '%1Patternry.so'.").arg(empty)});
    EXPECT_TRUE(readGroup(QStringLiteral("Reviewers")));
}

// The group menu needs the archive server: without it the user is told and
// no menu shows.
TEST_F(NewUsersVault, AGroupMenuWithoutTheArchiveServerSaysSoAndShowsNoMenu)
{
    RefPtr<VaultInfo> offline(new VaultInfo); // never logged in: no archive-server login object
    offline->m_vaultName = treetest::kVault;
    RefPtr<SpUmUserGroup> group(new SpUmUserGroup(5, QStringLiteral("Reviewers"), Lst<unsigned>(), QString(), false));
    auto *node = new AdminNodeGroup;
    node->mlAddRef();
    nodes.append(node);
    node->mvInit(offline.get(), group.get(), true);
    prompter->clearRecords();
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(node->meShowContextMenu(nullptr, QPoint(), nullptr), AdminNode::cmcNone);
    const QStringList said = messages(*prompter);
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith(QStringLiteral("Failed to contact archive server.\n"))) << said[0].toStdString();
}

// The mail domain typed in one run of Add Users is the default of the next;
// option value 1 shows the "Add to Groups" column between the e-mail and the
// user type.
TEST_F(NewUsersVault, AddUsersKeepsTheMailDomainAndShowsTheAddToGroupsColumn)
{
    for (const QString &login : {QStringLiteral("ann"), QStringLiteral("bob")}) {
        AddUsersDlg dialog(vault, 0x0D, nullptr);
        QString email;
        QStringList headers;
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            dialog.mvWaitForListing();
            prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &n) {
                type(&n, 4037, login);
                click(&n, 1);
            });
            click(&d, 4025);
            email = findControlAs<QLineEdit>(&d, 4022)->text();
            if (login == QLatin1String("ann"))
                type(&d, 4022, QStringLiteral("ann@corp.example"));
            auto *list = findControlAs<VListCtrl>(&d, 4008);
            for (int c = 0; c < list->columnCount(); ++c) {
                if (list->columnWidth(c) > 0)
                    headers << list->model()->headerData(c, Qt::Horizontal).toString();
            }
        });
        dialog.DoModal();
        if (login == QLatin1String("bob")) {
            EXPECT_EQ(email, QStringLiteral("bob@corp.example"));
        }
        EXPECT_EQ(
            headers,
            (QStringList {QStringLiteral("Login Name"), QStringLiteral("Full Name"), QStringLiteral("Initials"),
                          QStringLiteral("E-Mail"), QStringLiteral("Add to Groups"), QStringLiteral("User Type")}));
    }
}

// A member of a group that holds right 1 sees it marked as received through
// that group, and the pop-up of the mark names the group.
TEST_F(NewUsersVault, ARightOfAGroupIsMarkedInheritedWithTheGroupsName)
{
    const long jane = userId(QStringLiteral("jane"));
    Lst<unsigned> rights;
    rights.AddTail(1);
    addGroup(QStringLiteral("Managers"), rights, {jane});
    Lst<SpUmUser *> found;
    ASSERT_EQ(users()->mhGetUsers(found, true, 0, QStringLiteral("jane"), 0, 0), S_OK);
    RefPtr<UgItem> row(new UgItem(found.GetHead(), true));
    for (SpUmUser *u : found)
        u->Release();
    row->mvSetDb(vault);
    UserPropDlg dialog(true, {row.get()}, vault, peoplex::kPropFlagEditable, nullptr);
    bool checked = false;
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        d.resize(760, 600);
        SysPermRow *users = dialog.model()->mpoSysRow(1);
        EXPECT_TRUE(users->mbIsInherited());
        EXPECT_EQ(users->miGetState(), 0); // jane's own right is not set
        EXPECT_FALSE(dialog.model()->mpoSysRow(2)->mbIsInherited());
        ASSERT_TRUE(dialog.mbGoToDescriptor(3));
        const int item = dialog.sysList()->miGetItemIndex(users);
        QRect icon = dialog.sysList()->cellIconRect(item, 1);
        QPoint at = icon.center();
        ASSERT_TRUE(users->mbOnMouseHoverImpl(item, 1, icon, 0, at, dialog.sysList()));
        EXPECT_EQ(users->moGetName(), QStringLiteral("Administer users and groups"));
        EXPECT_TRUE(questionMarks(&d).isEmpty()) << questionMarks(&d).join(QLatin1Char('|')).toStdString();
        QWidget *popup = d.findChild<QWidget *>(QStringLiteral("CPermGroupInheritance"));
        ASSERT_TRUE(popup);
        auto *names = findControlAs<QListWidget>(popup, 4239);
        ASSERT_TRUE(names && names->count() == 1);
        EXPECT_EQ(names->item(0)->text(), QStringLiteral("Managers"));
        EXPECT_TRUE(d.grab().save(screenshots() + QStringLiteral("/user-dialog-inherited-right.png")));
        EXPECT_TRUE(popup->grab().save(screenshots() + QStringLiteral("/inheritance-popup.png")));

        // Removing the membership on the Groups page takes the mark away.
        ASSERT_TRUE(dialog.mbGoToDescriptor(1));
        ASSERT_EQ(dialog.membershipList()->itemCount(), 1);
        dialog.membershipList()->selectItem(0, false);
        click(dialog.membershipList()->parentWidget(), 4010);
        EXPECT_FALSE(users->mbIsInherited());
        checked = true;
    });
    dialog.DoModal();
    EXPECT_TRUE(checked);
}

// A deleted-users view keeps showing deleted users after a save, even when a
// menu on the shared Users node has reset the node's mode meanwhile.
TEST_F(NewUsersVault, TheDeletedUsersViewKeepsItsModeAcrossASave)
{
    Lst<SpUmUser *> found;
    ASSERT_EQ(users()->mhGetUsers(found, true, 0, QStringLiteral("blocked"), 0, 0), S_OK);
    found.GetHead()->mvSetDeleted(true);
    ASSERT_EQ(users()->mhSaveUsers(long(vault->m_userId), SpStr(), found), S_OK);
    for (SpUmUser *u : found)
        u->Release();
    AdminNodeUsers *node = listNode(false);
    AdminNode *viewNode = nullptr;
    ASSERT_EQ(node->meOnCommand(nullptr, 11, &viewNode), AdminNode::cmcOpened);
    auto *view = static_cast<UsersViewDlg *>(viewNode);
    nodes.append(view);
    ASSERT_EQ(view->rows().size(), 1);
    node->mvSetDeletedMode(0); // what any context menu on the node does
    view->rows().first()->mpoGetUser()->mvSetRestored(true); // what ticking "Restore login" does
    ASSERT_TRUE(view->mbIsModified());
    EXPECT_EQ(view->mhSave(nullptr), S_OK);
    EXPECT_TRUE(view->mbIsDeletedUsers());
    EXPECT_EQ(view->moGetName(AdminNode::ntTreeText), QStringLiteral("Deleted Users"));
    EXPECT_TRUE(view->rows().isEmpty()); // the restored user left the list; no active user came in
}

// Every page and list of the module, read offscreen: no text reads "?".
TEST_F(NewUsersVault, NoPageOrListOfTheModuleReadsAQuestionMark)
{
    const long jane = userId(QStringLiteral("jane"));
    Lst<unsigned> rights;
    rights.AddTail(1);
    rights.AddTail(0x10000);
    addGroup(QStringLiteral("Managers"), rights, {jane});
    QStringList bad;
    auto collect = [&](QWidget *w, const QString &where) {
        for (const QString &text : questionMarks(w))
            bad << where + QStringLiteral(": ") + text;
    };
    // The views.
    for (int kind = 0; kind < 3; ++kind) {
        AdminNodeUsers *node = listNode(kind == 1);
        node->mvSetDeletedMode(kind == 2 ? 1 : 0);
        auto *view = static_cast<UsersViewDlg *>(node->mpoGetViewNode());
        nodes.append(view);
        QWidget frame;
        QObject doc;
        QWidget *window = view->mhCreateWindow(frame, 700, 400, doc);
        ASSERT_TRUE(window);
        collect(window, QStringLiteral("view %1").arg(kind));
    }
    // The user dialog, every page, and the group dialog, every page.
    Lst<SpUmUser *> found;
    ASSERT_EQ(users()->mhGetUsers(found, true, 0, QStringLiteral("jane"), 0, 0), S_OK);
    RefPtr<UgItem> user(new UgItem(found.GetHead(), true));
    for (SpUmUser *u : found)
        u->Release();
    user->mvSetDb(vault);
    {
        UserPropDlg dialog(true, {user.get()}, vault, peoplex::kPropFlagEditable | peoplex::kPropFlagSettings, nullptr);
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            for (int k = 0; k < UserPropModel::kPageCount; ++k) {
                if (dialog.mbGoToDescriptor(k))
                    collect(&d, QStringLiteral("user page %1").arg(k));
            }
            for (SysPermRow *row : dialog.model()->sysRows()) {
                if (peoplex::gsSysRightTooltip(std::uint32_t(row->miGetPermission())).contains(QLatin1Char('?')))
                    bad << QStringLiteral("tooltip %1").arg(row->miGetPermission());
            }
            // The add-membership dialog in groups mode.
            prompter->pushModalAnswer(QDialog::Rejected,
                                      [&](QDialog &a) { collect(&a, QStringLiteral("add groups")); });
            dialog.mvOnAddMembership();
        });
        dialog.DoModal();
    }
    RefPtr<SpUmUserGroup> group = readGroup(QStringLiteral("Managers"));
    ASSERT_TRUE(group);
    RefPtr<UgItem> groupRow(new UgItem(group.get(), true));
    groupRow->mvSetDb(vault);
    {
        RefPtr<GroupInputVerifyer> checker(new GroupInputVerifyerList);
        GroupPropDlg dialog({groupRow.get()}, vault, peoplex::kPropFlagEditable, nullptr, checker.get());
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            for (int slot = 0; slot < GroupPropDlg::kSlotCount; ++slot) {
                if (dialog.mbGoToSlot(slot))
                    collect(&d, QStringLiteral("group slot %1").arg(slot));
            }
            prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &a) { collect(&a, QStringLiteral("add users")); });
            dialog.mvOnAddMembers();
        });
        dialog.DoModal();
    }
    // The add-users dialog and its new-user dialog.
    AdminNodeUsers *usersNode = listNode(false);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        collect(&d, QStringLiteral("add users dialog"));
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &n) { collect(&n, QStringLiteral("new user")); });
        click(&d, 4025);
    });
    usersNode->meOnCommand(nullptr, 3, nullptr);
    EXPECT_TRUE(bad.isEmpty()) << bad.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(prompter->pendingAnswers(), 0);
}

} // namespace

namespace {

// The save paths of new users and of a group's members on a private
// PostgreSQL server (no archive server: the vault context holds only the
// two data-access managers).
TEST(NewUsersPostgres, NewUsersAndAGroupsMembersAreSavedAndReadBack)
{
    if (querion::test::PgServer::binFolder().isEmpty())
        GTEST_SKIP() << "PostgreSQL is not installed";
    QString error;
    const QString server = querion::test::sharedServerText(&error);
    ASSERT_FALSE(server.isEmpty()) << error.toStdString();
    RefPtr<VaultInfo> vault = querion::test::pgVault(server, QStringLiteral("PgNewUsers"), &error);
    ASSERT_TRUE(vault) << error.toStdString();
    vault->m_rights.AddTail(1);
    alertpane::ScriptedScope prompter;
    SpUserMgr *users = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();

    // Two users made from new-user rows, saved through the save job.
    QString domain;
    QList<UgItem *> made;
    for (const char *login : {"ann", "bob"}) {
        RefPtr<NewUser> row(new NewUser(&domain, QString::fromLatin1(login), nullptr));
        row->m_userType = 1;
        made.append(row->mpoCreateUser(nullptr, vault.get()));
    }
    Lst<SpUmUser *> list;
    for (UgItem *row : made)
        list.AddTail(row->mpoGetUser().get());
    SaveUsersWaitLogic save(vault.get(), users, long(vault->m_userId), QString(), list, 0, false, QString(), false);
    ASSERT_EQ(ghRunWaitLogic(&save, vault.get(), nullptr), S_OK);
    const long ann = made[0]->mpoGetUser()->mlGetID();
    ASSERT_NE(ann, 0);
    for (UgItem *row : made)
        row->Release();

    // A new group given ann as member in its dialog, then saved.
    RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, SpStr(), Lst<unsigned>(), SpStr(), false));
    group->mvSetModifiedFlag(SpUmObj::New);
    group->mvSetMembersLoaded(true);
    RefPtr<UgItem> groupRow(new UgItem(group.get(), true));
    RefPtr<GroupInputVerifyer> checker(new GroupInputVerifyerDb(vault->mpoGetSpMgr(1)));
    {
        // Without an archive server the dialog says so and opens all the same.
        prompter->pushAnswer(IDOK);
        GroupPropDlg dialog({groupRow.get()}, vault.get(), peoplex::kPropFlagEditable, nullptr, checker.get());
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            type(&d, 4001, QStringLiteral("Crew"));
            prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &a) {
                for (GroupMemberRow *row : static_cast<AddMemberDlg &>(a).candidates()) {
                    if (row->m_login == QLatin1String("ann"))
                        row->mvSetCheck(0, 1);
                }
                click(&a, 1);
            });
            static_cast<GroupPropDlg &>(d).mvOnAddMembers();
            click(&d, 1);
        });
        ASSERT_EQ(dialog.DoModal(), QDialog::Accepted);
    }
    Lst<SpUmUserGroup *> groups;
    groups.AddTail(group.get());
    SaveGroupsWaitLogic saveGroup(users, long(vault->m_userId), groups, false);
    ASSERT_EQ(ghRunWaitLogic(&saveGroup, vault.get(), nullptr), S_OK);

    Lst<SpUmUserGroup *> back;
    ASSERT_EQ(users->mhGetGroups(back, 0, QStringLiteral("Crew"), 0, 0), S_OK);
    ASSERT_EQ(back.GetCount(), 1);
    ASSERT_EQ(users->mhGetGroupUsers(back.GetHead()), S_OK);
    ASSERT_EQ(back.GetHead()->moGetMembers().GetCount(), 1);
    EXPECT_EQ(back.GetHead()->moGetMembers().GetHead().mlUserID, ann);
    for (SpUmUserGroup *g : back)
        g->Release();
    EXPECT_EQ(messages(*prompter),
              QStringList {QStringLiteral("Failed to contact archive server.\nAn unspecified error occurred.")});
}

} // namespace
