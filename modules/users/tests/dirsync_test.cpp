// Directory questions of the users module through the fixture's archive
// server, which asks a private slapd: group searches, group members with the
// vault's property mapping, login resolution, and the validation of the
// vault's directory groups from the Groups node.

#include "modules/users/addmemberdlg.h"
#include "modules/users/adgroupupdate.h"
#include "modules/users/adimportwzd.h"
#include "modules/users/dirsync.h"
#include "modules/users/groupdlg.h"
#include "modules/users/newgroupdlg.h"
#include "modules/users/newuser.h"
#include "modules/users/nodes.h"
#include "modules/users/pxcommon.h"
#include "modules/users/savelogic.h"
#include "modules/users/tests/usertest.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpics.h"
#include "modules/users/userpicture.h"
#include "modules/users/userpropdlg.h"
#include "modules/users/validatedlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkldap.h"
#include "outside/vaultkeeper/vkstate.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/desktopalert.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/vlg.h"
#include "shared/ui/vlistctrl.h"
#include "shared/ui/vlistctrlitem.h"
#include "testsupport/fakeadminservices.h"
#include "testsupport/helppress.h"
#include "testsupport/slapdserver.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>

#include <signal.h>

#include <gtest/gtest.h>

using namespace treetest;
using namespace peoplex;

namespace {

// The tests here log in to a vault on the fixture's archive server, which passes directory
// questions on to the slapd that useDirectory() has set. The usual course is to store users and
// groups with the data layer, run a command or dialog with scripted answers, and read the vault
// back. A test can replace the directory halfway, for example by one with a wrong password or an
// address where nothing answers, to see how the same command fails. Answers must be queued before
// the call that needs them.
class DirectorySync : public TreeWorld
{
protected:
    // Asks for the directory server first and skips the test when there is none, before anything
    // else is prepared. The login is left to the tests, because each needs its own scripted
    // prompter for it; they then check that a vault came back.
    void SetUp() override
    {
        QString error;
        ldap = hs::test::sharedSlapd(&error);
        if (!ldap)
            GTEST_SKIP() << error.toStdString();
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        useModule(QStringLiteral("Peoplex"));
        useDirectory(ldap->uri());
        // Directory synchronisation allowed for the vault (option bit 0).
        ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("VaultOptions")}, {QStringLiteral("15")}), S_OK);
    }
    // The password is a parameter so that a test can have the directory refuse the archive
    // server's account. Nothing is asked while the object is made, so a wrong password or an
    // unreachable address shows up only with the first question.
    void useDirectory(const QString &uri, const QString &password = hs::test::SlapdServer::password())
    {
        vk::DirectoryConfig c;
        c.uri = uri;
        c.base = hs::test::SlapdServer::suffix();
        c.bindDn = hs::test::SlapdServer::managerDn();
        c.password = password;
        c.loginAttribute = QStringLiteral("uid");
        c.nameAttribute = QStringLiteral("cn");
        c.pictureAttribute = QStringLiteral("jpegPhoto");
        c.principalAttribute = QStringLiteral("mail");
        c.groupClass = QStringLiteral("groupOfNames");
        c.timeoutSecs = 5;
        QString error;
        auto d = vk::makeLdapDirectory(c, &error);
        ASSERT_TRUE(d) << error.toStdString();
        daemon.state().setDirectory(d);
    }
    // Stores one group without members. Type 1 makes it a directory group and type 0 one of the
    // vault's own. The flag New makes the save create it, and the member list is marked as loaded
    // because the empty list is meant as it stands. The list holds a plain pointer, so `group` has
    // to live until the save returns.
    void addGroup(VaultInfo *vault, const QString &name, long type)
    {
        RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, name, Lst<unsigned>(), QString(), false));
        group->mvSetType(type);
        group->mvSetModifiedFlag(SpUmObj::New);
        group->mvSetMembersLoaded(true);
        Lst<SpUmUserGroup *> list;
        list.AddTail(group.get());
        ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhSaveGroups(long(vault->m_userId), list), S_OK);
    }

    hs::test::SlapdServer *ldap = nullptr;
};

} // namespace

// Covers each kind of question once: the group list, a group's members, and the check of many
// logins. The visitors steer a listing through their return value: true asks for the next entry
// and false stops it.
TEST_F(DirectorySync, QueriesReachTheDirectoryThroughTheArchiveServer)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultsNamed(*prompter, {kVault}).value(0);
    ASSERT_TRUE(vault);

    QStringList groups;
    AdGroupQuery all;
    all.mvSetVault(vault, QString());
    ASSERT_EQ(all.mhGetAdGroups([&](const QString &n) {
        groups.append(n);
        return true;
    }),
              S_OK);
    // The directory promises no order, so the names are sorted before they are compared.
    groups.sort();
    EXPECT_EQ(groups,
              QStringList({QStringLiteral("EXAMPLE\\Drafting"), QStringLiteral("EXAMPLE\\Engineers"),
                           QStringLiteral("EXAMPLE\\Managers")}));
    AdGroupQuery hostile;
    // These characters have a meaning in an LDAP filter. They have to be searched for as plain
    // text, which no group name matches; taken as filter syntax they would change the question and
    // could bring entries back.
    hostile.mvSetVault(vault, QStringLiteral("*)(uid=*"));
    int extra = 0;
    // The comma expression counts the entry and still returns true, so the listing is not cut
    // short and `extra` would show all hits.
    EXPECT_EQ(hostile.mhGetAdGroups([&](const QString &) { return ++extra, true; }), S_OK);
    EXPECT_EQ(extra, 0);
    AdGroupQuery empty;
    // A query that was never given a vault answers with its own error and doesn't fall back to an
    // empty result; a missing visitor is refused in the same way below.
    EXPECT_EQ(empty.mhGetAdGroups([](const QString &) { return true; }), E_VONK_NOT_INITIALIZED);
    EXPECT_EQ(all.mhGetAdGroups(nullptr), E_INVALIDARG);

    // The vault's stored mapping fills the work phone from "mobile".
    Lst<SpADPropertyMap> mapping;
    // Stored before the members are read, since the query takes the vault's mapping into account.
    // alice's telephoneNumber is +1 555 0101 and her mobile +1 555 0901, so the number found in
    // field 13 tells which attribute was used.
    mapping.AddTail({QStringLiteral("Work phone"), QStringLiteral("telephoneNumber"), QStringLiteral("mobile")});
    ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpSettings>()->mhSetADPropertyMapping(mapping, false), S_OK);
    AdServerQuery members;
    members.mvSetVault(vault);
    QMap<QString, QStringList> records;
    ASSERT_EQ(members.mhGetAdUsers(
                  [&](const QStringList &r) {
                      // Field 0 is the login. value() gives an empty text for a record that is too
                      // short, where an index would fail.
                      records.insert(r.value(0), r);
                      return true;
                  },
                  QStringLiteral("EXAMPLE\\Engineers"), vault),
              S_OK);
    // A QMap returns its keys sorted, so this comparison needs no sorting of its own.
    EXPECT_EQ(records.keys(), QStringList({QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")}));
    EXPECT_EQ(records.value(QStringLiteral("alice")).value(13), QStringLiteral("+1 555 0901"));
    int seen = 0;
    // The visitor returns true for the first record (1 < 2) and false for the second (2 < 2). The
    // listing stops there and reports the stop as a cancel, not as success.
    EXPECT_EQ(members.mhGetAdUsers([&](const QStringList &) { return ++seen < 2; }, QString(), vault),
              E_VONK_CANCELLED_BY_USER);
    EXPECT_EQ(seen, 2);

    // More names than one request before a login may carry.
    std::set<QString> logins {QStringLiteral("alice"), QStringLiteral("gone"), QStringLiteral("EXAMPLE\\dave")};
    for (int i = 0; i < 1500; ++i)
        logins.insert(QStringLiteral("nobody%1").arg(i));
    ASSERT_EQ(ghResolveAdLogins(vault, logins), S_OK);
    EXPECT_EQ(logins, (std::set<QString> {QStringLiteral("EXAMPLE\\dave"), QStringLiteral("alice")}));
}

// Of the three groups one is known to the directory, one is not, and "Local Team" is the vault's
// own. The last is unknown to the directory too, but must not be marked, because only directory
// groups are checked.
TEST_F(DirectorySync, GroupValidationMarksTheDirectoryGroupsTheDirectoryDoesNotKnow)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultsNamed(*prompter, {kVault}).value(0);
    ASSERT_TRUE(vault);
    addGroup(vault, QStringLiteral("EXAMPLE\\Engineers"), 1);
    addGroup(vault, QStringLiteral("EXAMPLE\\Vanished"), 1);
    addGroup(vault, QStringLiteral("Local Team"), 0);

    auto *groupsNode = new AdminNodeUsers;
    groupsNode->mlAddRef();
    // The second argument decides what the node lists: true gives the groups and false the users.
    ASSERT_TRUE(groupsNode->mbInit(vault, true));
    bool offered = false;
    for (const AdminNodeUsers::MenuItem &item : groupsNode->moMenuItems())
        offered =
            offered || (item.command == 10 && item.text == QStringLiteral("Validate Groups from Active Directory"));
    EXPECT_TRUE(offered);

    // Lists the node's children anew and collects the marked ones. Each child arrives with a
    // reference that belongs to the caller, so it is released after its name has been taken. The
    // cast holds because this node was set up for groups.
    const auto invalidGroups = [&]() {
        QList<AdminNode *> children;
        groupsNode->mvGetChildren(children);
        QStringList invalid;
        for (AdminNode *child : children) {
            auto *group = static_cast<AdminNodeGroup *>(child);
            if (group->mbIsInvalid())
                invalid << group->moGetGroupName();
            child->mlRelease();
        }
        return invalid;
    };
    EXPECT_TRUE(invalidGroups().isEmpty()); // nothing asked before the command
    EXPECT_EQ(groupsNode->meOnCommand(nullptr, 10, nullptr), AdminNode::cmcReload);
    EXPECT_EQ(invalidGroups(), QStringList {QStringLiteral("EXAMPLE\\Vanished")});
    // The request doesn't outlast the listing above, so it can't start another check at a later
    // refresh.
    EXPECT_FALSE(groupsNode->mbIsGroupValidationRequested());

    // A directory that refuses the archive server's account: the failure is
    // shown once with the delegation hint, and no group is marked, since the
    // directory was not asked.
    useDirectory(ldap->uri(), QStringLiteral("wrong"));
    prompter->clearRecords();
    // Queued before the command, as the message waits for its answer wherever in the command or
    // the listing it comes up.
    prompter->pushAnswer(IDOK);
    groupsNode->meOnCommand(nullptr, 10, nullptr);
    EXPECT_TRUE(invalidGroups().isEmpty());
    const QStringList said = messages(*prompter);
    // There are two directory groups, but the failure is told once and not per group. The
    // assertion also guards the access to said[0].
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains(QStringLiteral("Trusted for Delegation"))) << said[0].toStdString();
    groupsNode->mlRelease();
}

// Type 2 is a Windows user, the kind that is checked against the directory. "alice" exists there
// and "erased" does not, so the pair shows both outcomes in one run.
TEST_F(DirectorySync, LoginValidationMarksAWindowsUserTheDirectoryDoesNotKnow)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultsNamed(*prompter, {kVault}).value(0);
    ASSERT_TRUE(vault);
    for (const QString &login : {QStringLiteral("alice"), QStringLiteral("erased")}) {
        RefPtr<SpUmUser> user(new SpUmUser(0, login, login, QString(), QString(), Lst<unsigned>(), QString(), true));
        user->mvSetUserType(2);
        // Id 0 together with the flag New makes the save create the user.
        user->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUser *> list;
        list.AddTail(user.get());
        ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhSaveUsers(long(vault->m_userId), SpStr(), list),
                  S_OK);
    }
    auto *usersNode = new AdminNodeUsers;
    usersNode->mlAddRef();
    ASSERT_TRUE(usersNode->mbInit(vault, false));
    // The marks are read from freshly listed children, which are released one by one. The list is
    // sorted so that its order doesn't depend on the vault's.
    const auto invalidLogins = [&]() {
        QList<AdminNode *> children;
        usersNode->mvGetChildren(children);
        QStringList invalid;
        for (AdminNode *child : children) {
            auto *user = static_cast<AdminNodeUser *>(child);
            if (user->mbIsInvalidLogin())
                invalid << user->moGetLoginName();
            child->mlRelease();
        }
        invalid.sort();
        return invalid;
    };
    // alice is in the directory; "erased" is not (nor is any other login of
    // the fixture's vault apart from those the archive server holds).
    usersNode->meOnCommand(nullptr, 9, nullptr);
    const QStringList invalid = invalidLogins();
    EXPECT_TRUE(invalid.contains(QStringLiteral("erased")));
    EXPECT_FALSE(invalid.contains(QStringLiteral("alice")));

    // A directory that cannot be reached: the failure is shown and nobody
    // is marked.
    useDirectory(QStringLiteral("ldap://127.0.0.1:1"));
    prompter->pushAnswer(IDOK);
    usersNode->meOnCommand(nullptr, 9, nullptr);
    EXPECT_TRUE(invalidLogins().isEmpty());
    usersNode->mlRelease();
}

// The group in the vault has alice and zed, the one in the directory alice, bob and carol. The
// update is run twice, first cancelled and then confirmed with carol unticked, so each run is
// compared with a known state of the members.
TEST_F(DirectorySync, GroupUpdateAddsAndRemovesMembersAsTheDirectoryGroupDoes)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultsNamed(*prompter, {kVault}).value(0);
    ASSERT_TRUE(vault);
    SpUserMgr *users = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
    SpUser *sp = vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>();
    // The id stays 0 for an unknown login. Further down this shows that carol was not created.
    auto idOf = [&](const QString &login) {
        long id = 0;
        sp->mhGetUserID(login, id);
        return id;
    };
    for (const QString &login : {QStringLiteral("alice"), QStringLiteral("zed")}) {
        RefPtr<SpUmUser> user(new SpUmUser(0, login, login, QString(), QString(), Lst<unsigned>(), QString(), true));
        user->mvSetUserType(2);
        user->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUser *> list;
        list.AddTail(user.get());
        ASSERT_EQ(users->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
    }
    const QString name = QStringLiteral("EXAMPLE\\Engineers");
    RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, name, Lst<unsigned>(), QString(), false));
    group->mvSetType(1);
    group->mvSetOriginalName(name);
    group->mvSetModifiedFlag(SpUmObj::New);
    group->mvSetMembersLoaded(true);
    group->mvAddMember(idOf(QStringLiteral("alice")), QString(), QString(), QString(), true, 1, true);
    // zed is a member in the vault but is unknown to the directory, so he is the one the update
    // proposes to remove.
    group->mvAddMember(idOf(QStringLiteral("zed")), QString(), QString(), QString(), true, 1, true);
    Lst<SpUmUserGroup *> groups;
    groups.AddTail(group.get());
    ASSERT_EQ(users->mhSaveGroups(long(vault->m_userId), groups), S_OK);
    // The group was made with id 0, and the save gives it the id under which it is stored. It must
    // therefore be read after the save.
    const long groupId = group->mlGetID();
    // Reads the members from the server and not from the local group object, which the update
    // doesn't touch. Each user returned carries a reference that has to be released here.
    auto members = [&] {
        QStringList logins;
        Lst<SpUmUser *> read;
        users->mhGetGroupUsers(groupId, read);
        for (SpUmUser *u : read) {
            logins.append(u->moGetName());
            u->Release();
        }
        logins.sort();
        return logins;
    };

    // The node offers the update for a Windows group of a vault that syncs.
    auto *node = new AdminNodeGroup;
    node->mlAddRef();
    // The node gets the group after it has been saved, since the update finds the group again by
    // its stored id.
    node->mvInit(vault, group.get(), true);
    bool enabled = false;
    EXPECT_TRUE(node->mbOffersAdUpdate(&enabled));
    EXPECT_TRUE(enabled);

    // The proposed updates: zed leaves, bob and carol come (carol unticked),
    // alice's data are taken from the directory. Cancel changes nothing.
    QStringList rows;
    // Used for both runs. It writes each row as "action|user|status" and unticks carol's row on
    // the way, so in the second run the dialog is accepted without her.
    auto readRows = [&](QDialog &d) {
        auto &dialog = static_cast<UpdateGroupUsersFromAd &>(d);
        rows.clear();
        for (int i = 0; i < dialog.list()->itemCount(); ++i) {
            QString action, who, status;
            dialog.list()->shownRow(i)->mvGetText(0, action, 256);
            dialog.list()->shownRow(i)->mvGetText(1, who, 256);
            dialog.list()->shownRow(i)->mvGetText(2, status, 256);
            rows.append(action + u'|' + who + u'|' + status);
            if (who.startsWith(QLatin1String("carol")))
                dialog.mvSetChecked(i, false);
        }
        // The order of the rows is not part of the test, so they are sorted. Sorting changes only
        // the copied texts, not the dialog's list.
        rows.sort();
        EXPECT_TRUE(dialog.copyFrom()->isEnabled());
    };
    // F1 and Help open the dialog's own page, whose title names it.
    hs::test::HelpPress help;
    QString title;
    // The help pages are tried before the rows are read, all within the one opening of the dialog,
    // as the callback is the only place where it is open.
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        d.show();
        title = d.windowTitle();
        help = hs::test::pressHelp(&d);
        readRows(d);
    });
    // Returns false because the dialog was cancelled and the group was not changed. This calls the
    // function directly; the second run below goes through the node.
    EXPECT_FALSE(gbUpdateGroupFromAd(vault, groupId, QString(), nullptr));
    const QString page = hs::test::installedHelp() + QStringLiteral("/Peoplex/UpdateGroupUsersFromAd.html");
    EXPECT_EQ(help.byF1.toStdString(), page.toStdString());
    EXPECT_EQ(help.byButton.toStdString(), page.toStdString());
    EXPECT_TRUE(hs::test::helpTitleNames(hs::test::helpPageTitle(page), title)) << title.toStdString();
    // zed leaves since the directory doesn't know him as a member, and alice stays but has new
    // data there. The two new members are marked as users still to be created, because the vault
    // has no login of theirs.
    EXPECT_EQ(rows,
              QStringList({QStringLiteral("Add user|bob (Bob Baker)|OK (New user will be created)"),
                           QStringLiteral("Add user|carol (Carol Cooper)|OK (New user will be created)"),
                           QStringLiteral("Remove user|zed (zed)|OK"),
                           QStringLiteral("Update user|alice (Alice Archer)|OK (new user properties)")}));
    // Cancel must leave the vault alone, and that includes the proposed creations.
    EXPECT_EQ(members(), QStringList({QStringLiteral("alice"), QStringLiteral("zed")}));

    prompter->pushModalAnswer(QDialog::Accepted, readRows);
    node->mvUpdateFromAd(nullptr);
    EXPECT_EQ(members(), QStringList({QStringLiteral("alice"), QStringLiteral("bob")}));
    // An unticked row is dropped entirely: carol is not a member, and no user was created for her
    // either.
    EXPECT_EQ(idOf(QStringLiteral("carol")), 0);
    Lst<SpUmUser *> read;
    ASSERT_EQ(users->mhGetUsers(read, true, 0, QStringLiteral("bob"), 0, 0), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(QString(read.GetHead()->moGetFullName()), QStringLiteral("Bob Baker"));
    EXPECT_EQ(QString(read.GetHead()->moGetEmail()), QStringLiteral("bob@example.test"));
    EXPECT_EQ(read.GetHead()->mlGetUserType(), 2);
    for (SpUmUser *u : read)
        u->Release();
    // Empties the list before it is used again. The users in it were released just above, and the
    // count of 1 expected below would not hold with the old entry still there.
    read.RemoveAll();
    ASSERT_EQ(users->mhGetUsers(read, true, 0, QStringLiteral("alice"), 0, 0), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(QString(read.GetHead()->moGetFullName()), QStringLiteral("Alice Archer"));
    EXPECT_EQ(QString(read.GetHead()->moGetTelephone()), QStringLiteral("+1 555 0101"));
    for (SpUmUser *u : read)
        u->Release();
    node->mlRelease();
}

// Works on plain objects without a vault. The fields of a record are found by position: 1 is the
// full name, 8 the second e-mail address, 11 the department, 23 the user data and 26 the principal
// name. The mapping can switch a field off ("DoNotMapProperty") or open one that is otherwise not
// filled, as with "User data".
TEST(DirectoryUserData, TheMappingDecidesWhichFieldsAreCopied)
{
    // Makes 28 empty texts, so the positions can be assigned directly.
    QStringList record(28);
    record[1] = QStringLiteral("Alice Archer");
    record[8] = QStringLiteral("@");
    record[11] = QStringLiteral("Drafting");
    record[23] = QStringLiteral("badge 7");
    record[26] = QStringLiteral("alice@example.test");
    Lst<SpADPropertyMap> mapping;
    mapping.AddTail({QStringLiteral("Department"), QStringLiteral("department"), QStringLiteral("DoNotMapProperty")});
    SpUmUser user(0, QStringLiteral("alice"), QStringLiteral("old"), QString(), QStringLiteral("kept"), Lst<unsigned>(),
                  QString(), false);
    user.mvSetDepartment(QStringLiteral("Design"), false);
    user.mvSetEmail2(QStringLiteral("second@example.test"), false);
    gvApplyAdUserData(&user, record, mapping);
    EXPECT_EQ(QString(user.moGetFullName()), QStringLiteral("Alice Archer"));
    EXPECT_EQ(QString(user.moGetDepartment()), QStringLiteral("Design")) << "switched off by the mapping";
    EXPECT_EQ(QString(user.moGetEmail2()), QString()) << "an \"@\" empties it";
    EXPECT_EQ(QString(user.moGetUserData()), QStringLiteral("kept")) << "no record fills the user data";
    EXPECT_EQ(QString(user.moGetUserPrincipalName()), QStringLiteral("alice@example.test"));
    // The department stays as the vault has it, so the user still differs.
    EXPECT_TRUE(gbAdUserDiffers(user, record, mapping));

    mapping.AddTail({QStringLiteral("User data"), QStringLiteral("Userdata"), QStringLiteral("employeeNumber")});
    gvApplyAdUserData(&user, record, mapping);
    // Field 23 held "badge 7" during the first call too, but was copied only once the mapping had
    // an entry for "User data".
    EXPECT_EQ(QString(user.moGetUserData()), QStringLiteral("badge 7"));
    // The mapping spells the property "Department", so the name is compared without regard to
    // case.
    EXPECT_TRUE(gbIsNotMapped(mapping, QStringLiteral("department")));
    EXPECT_FALSE(gbIsNotMapped(mapping, QStringLiteral("City")));
    // "USERDATA" matches the record's default attribute "Userdata", again in another case. Neither
    // the property "User data" nor the mapped "employeeNumber" would match it.
    EXPECT_TRUE(gbIsMappedTo(mapping, QStringLiteral("USERDATA")));
}

// Three cases in turn: dave has new data in the directory, then dave has nothing new, and "nobody"
// is not in the directory at all. They differ in what the user sees: a passing alert, nothing, and
// a message box.
TEST_F(DirectorySync, UpdateFromTheDirectoryCopiesAWindowsUsersChangedData)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultsNamed(*prompter, {kVault}).value(0);
    ASSERT_TRUE(vault);
    SpUserMgr *users = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
    for (const QString &login : {QStringLiteral("dave"), QStringLiteral("nobody")}) {
        RefPtr<SpUmUser> user(new SpUmUser(0, login, login, QString(), QString(), Lst<unsigned>(), QString(), true));
        user->mvSetUserType(2);
        user->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUser *> list;
        list.AddTail(user.get());
        ASSERT_EQ(users->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
    }
    // The RefPtr takes its own reference on the first user before the loop releases those of the
    // list. The other way round the user could be gone before it is returned. An empty pointer
    // means that the login was not found.
    auto readUser = [&](const QString &login) {
        Lst<SpUmUser *> read;
        users->mhGetUsers(read, true, 0, login, 0, 0);
        RefPtr<SpUmUser> user(read.IsEmpty() ? nullptr : read.GetHead());
        for (SpUmUser *u : read)
            u->Release();
        return user;
    };

    // A Windows user's node offers the command.
    auto *light = new SpuLightData;
    light->moName = QStringLiteral("dave");
    // The command is offered for a Windows user, which is type 2, so the node is given that type.
    light->mlType = 2;
    auto *node = new AdminNodeUser;
    node->mlAddRef();
    node->mbInitFromLightData(vault, light, true, nullptr);
    bool offered = false;
    for (const AdminNodeUsers::MenuItem &item : node->moMenuItems())
        offered = offered || (item.command == 10 && item.enabled);
    EXPECT_TRUE(offered);

    // Success shows a desktop alert that closes by itself, no message box.
    prompter->clearRecords();
    // Command numbers belong to the kind of node: 10 updates the data on a user's node, while on
    // the groups' node it starts the group check.
    EXPECT_EQ(node->meOnCommand(nullptr, 10), AdminNode::cmcNone);
    // The node is given up before the alert is examined, so the alert has to stand without it.
    node->mlRelease();
    EXPECT_TRUE(prompter->records().isEmpty());
    DesktopAlertWnd *alert = nullptr;
    // Nothing hands the alert to the test, so it is looked for among the visible top-level
    // windows.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *a = dynamic_cast<DesktopAlertWnd *>(w); a && a->isVisible())
            alert = a;
    ASSERT_TRUE(alert) << "no alert after the update";
    QStringList read;
    for (const QLabel *label : alert->findChildren<QLabel *>())
        if (!label->text().isEmpty())
            read << label->text();
    EXPECT_EQ(read, QStringList {QStringLiteral("User(dave) update successful.")});
    // It stays long enough to be read.
    EXPECT_GE(alert->GetAutoCloseTime(), 5000);
    // A QPointer becomes null when the widget is deleted, so the loops below can watch the alert
    // without touching a deleted object.
    QPointer<DesktopAlertWnd> shown(alert);
    QElapsedTimer shownFor;
    shownFor.start();
    while (shown && shownFor.elapsed() < 1500) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents() alone doesn't carry out a deleteLater() here, because no event loop is
        // running around it. The deferred deletions are sent by hand so that an alert that has
        // closed really disappears.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The loop also ends early when the alert goes away, so this check tells the two ways out
    // apart.
    EXPECT_TRUE(shown && shown->isVisible()) << "gone within a second and a half";
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    // Taken before the alert closes by itself, since there is nothing to draw afterwards.
    EXPECT_TRUE(alert->grab().save(folder + QStringLiteral("/user-update-alert.png")));
    QPointer<DesktopAlertWnd> closing(alert);
    QElapsedTimer waited;
    waited.start();
    // The alert stays for at least 5 seconds, and 15 leave room for that on a slow machine. The
    // limit makes an alert that never closes fail the test instead of hanging it.
    while (closing && waited.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_TRUE(closing.isNull()) << "the alert closes by itself";
    RefPtr<SpUmUser> dave = readUser(QStringLiteral("dave"));
    ASSERT_TRUE(dave);
    EXPECT_EQ(QString(dave->moGetFullName()), QStringLiteral("Dave Dyer"));
    EXPECT_EQ(QString(dave->moGetMobile()), QStringLiteral("+1 555 0904"));
    EXPECT_EQ(QString(dave->moGetEmail()), QStringLiteral("dave@example.test"));

    // Nothing changed since: nothing is saved or said. A login the
    // directory does not know is reported.
    prompter->clearRecords();
    // dave's data were copied a moment ago, so there is nothing to save. An update without a
    // change stays silent and shows no success message box.
    gvUpdateUserFromAd(vault, QStringLiteral("dave"), QString(), QStringLiteral("dave"), nullptr);
    EXPECT_TRUE(prompter->records().isEmpty());
    prompter->pushAnswer(IDOK);
    gvUpdateUserFromAd(vault, QStringLiteral("nobody"), QString(), QStringLiteral("nobody"), nullptr);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text,
              QStringLiteral("The user 'nobody' was not found. Has the user been removed?"));
}

// Two ways to the same data are tested: listing all users of the directory, and naming a single
// one in the Windows-login dialog. The first dialog is rejected, so nothing of it reaches the
// second part.
TEST_F(DirectorySync, AddUsersListsTheDirectorysWindowsUsersWithTheirData)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultsNamed(*prompter, {kVault}).value(0);
    ASSERT_TRUE(vault);
    // 9 is binary 1001: directory sync stays allowed through bit 0, bit 3 stays on, and the two
    // bits between them are cleared compared with the 15 from SetUp.
    ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("VaultOptions")}, {QStringLiteral("9")}), S_OK);
    // Makes carol a Windows login of the archive server, which is what the note in the dialog
    // below asks for.
    ASSERT_EQ(daemon.state().addWindowsLogin(kVault, QStringLiteral("carol"), 0), S_OK);
    // Finds a row by login without regard to case and gives null when there is none, so callers
    // assert before they use it.
    auto rowNamed = [](AddUsersDlg &dialog, const QString &login) -> NewUser * {
        for (NewUser *row : dialog.rows())
            if (row->moText(NewUser::tLogin).compare(login, Qt::CaseInsensitive) == 0)
                return row;
        return nullptr;
    };
    {
        AddUsersDlg dialog(vault, 8, nullptr);
        prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
            auto *list = findControlAs<QAbstractButton>(&d, 4044);
            ASSERT_TRUE(list);
            EXPECT_TRUE(list->isVisibleTo(&d));
            // The click only starts the listing. The rows arrive later through a timer, so the
            // loop below has to process events or they would never be merged.
            list->click();
            // The timer merges the answers while the listing runs.
            QElapsedTimer waited;
            waited.start();
            while (dialog.miGetRunningKind() != 0 && waited.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            // The loop also ends after 10 seconds; this tells a finished listing from one that ran
            // out of time.
            EXPECT_EQ(dialog.miGetRunningKind(), 0);
            QStringList logins;
            for (NewUser *row : dialog.rows())
                logins.append(row->moText(NewUser::tLogin));
            logins.sort();
            EXPECT_EQ(logins,
                      QStringList({QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol"),
                                   QStringLiteral("dave")}));
            NewUser *bob = rowNamed(dialog, QStringLiteral("bob"));
            ASSERT_TRUE(bob);
            EXPECT_EQ(bob->m_userType, 2);
            EXPECT_EQ(bob->moText(NewUser::tFullName), QStringLiteral("Bob Baker"));
            EXPECT_EQ(bob->moText(NewUser::tEmail), QStringLiteral("bob@example.test"));
        });
        dialog.DoModal();
    }

    // "New Windows User" asks in the Windows-login dialog, with its note, and
    // fills the row from the directory; the created user gets the
    // directory's further data.
    AddUsersDlg dialog(vault, 8, nullptr);
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &d) {
        // The answer for the inner dialog is queued from within the outer one, but still before
        // the click on 4132 that opens it.
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &n) {
            EXPECT_EQ(n.objectName(), QStringLiteral("NewUserWin"));
            auto *note = findControlAs<QLabel>(&n, 4046);
            ASSERT_TRUE(note);
            EXPECT_TRUE(note->text().endsWith(
                QStringLiteral("must exist in the Windows login settings on the archive server.")));
            auto *login = findControlAs<QLineEdit>(&n, 4037);
            ASSERT_TRUE(login);
            EXPECT_EQ(note->buddy(), login);
            // Blanks only count as empty; the name is handed on trimmed.
            login->setText(QStringLiteral("   "));
            bool ended = false;
            // The callback runs while the dialog is open, so its end is watched through the
            // signal: a refused login name must not emit accepted().
            QObject::connect(&n, &QDialog::accepted, &n, [&ended] { ended = true; });
            prompter->pushAnswer(IDOK);
            findControlAs<QAbstractButton>(&n, 1)->click();
            EXPECT_FALSE(ended);
            // Takes the last message, as earlier ones may still be recorded.
            EXPECT_EQ(messages(*prompter).value(messages(*prompter).size() - 1),
                      QStringLiteral("Please enter a login name for the new user."));
            login->setText(QStringLiteral("  carol "));
            // setText() doesn't emit textEdited(), which Qt reserves for typing. The signal is
            // sent by hand so that the dialog sees the text as the user's input.
            Q_EMIT login->textEdited(login->text());
            findControlAs<QAbstractButton>(&n, 1)->click();
        });
        findControlAs<QAbstractButton>(&d, 4132)->click();
        // The name was typed as "  carol ". The row is found as "carol" because the dialog hands
        // the login on without the blanks.
        NewUser *carol = rowNamed(dialog, QStringLiteral("carol"));
        ASSERT_TRUE(carol);
        EXPECT_EQ(carol->m_userType, 2);
        EXPECT_EQ(carol->moText(NewUser::tFullName), QStringLiteral("Carol Cooper"));
        EXPECT_EQ(carol->moText(NewUser::tEmail), QStringLiteral("carol@example.test"));
        // mpoCreateUser() returns an item with a reference for the caller and the RefPtr adds
        // another. The first is released below, after which the RefPtr alone keeps the item alive.
        RefPtr<UgItem> item(carol->mpoCreateUser(nullptr, vault));
        ASSERT_TRUE(item);
        item->Release(); // the created row's own reference
        RefPtr<SpUmUser> user = item->mpoGetUser();
        ASSERT_TRUE(user);
        // Telephone number and last name are checked on the created user, not on the row: they are
        // the directory's further data, taken over when the user is made.
        EXPECT_EQ(QString(user->moGetTelephone()), QStringLiteral("+1 555 0103"));
        EXPECT_EQ(QString(user->moGetLastName()), QStringLiteral("Cooper"));
        EXPECT_EQ(QString(user->moGetFullName()), QStringLiteral("Carol Cooper"));
    });
    dialog.DoModal();
}

// Windows users marked "Add to Groups" join the vault groups whose Windows
// group the directory counts them in (a nested group too). In the new users'
// property dialog a group given to them reaches them only among the groups
// they come with, when they come with any, and a Windows group's only the
// Windows users the directory counts in it; with none, every group given
// reaches every new user.
TEST_F(DirectorySync, NewWindowsUsersJoinOnlyTheWindowsGroupsThatContainThem)
{
    // Each case runs the whole chain again: list the directory's users, choose carol and dave,
    // mark some for "Add to Groups", accept, give groups in the property dialog, and read the
    // memberships from the dialog's output. The new users are not saved, so the cases don't
    // influence each other.
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultsNamed(*prompter, {kVault}).value(0);
    ASSERT_TRUE(vault);
    ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("VaultOptions")}, {QStringLiteral("9")}), S_OK);
    // An empty Windows name makes a group of the vault's own, so "Docs" becomes type 0 and the
    // other two type 1.
    for (const auto &[name, windows] :
         {std::pair {"Eng", "Engineers"}, std::pair {"Mgmt", "Managers"}, std::pair {"Docs", ""}}) {
        RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, QString::fromLatin1(name), Lst<unsigned>(), QString(), false));
        group->mvSetType(*windows ? 1 : 0);
        // Stored without the "EXAMPLE\" prefix and under another name than the vault's group. The
        // directory group is still found, so the link goes through the original name and not
        // through the name shown.
        group->mvSetOriginalName(QString::fromLatin1(windows));
        group->mvSetModifiedFlag(SpUmObj::New);
        group->mvSetMembersLoaded(true);
        Lst<SpUmUserGroup *> list;
        list.AddTail(group.get());
        ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhSaveGroups(long(vault->m_userId), list), S_OK);
    }

    // The names in `added` and `checked` are vault groups, those in `addToGroups` are logins.
    // `expected` lists both users, also one who ends up without a group.
    struct Case
    {
        const char *name;
        QStringList addToGroups; // the logins marked "Add to Groups"
        QStringList added; // the groups "Add..." gives both users
        QStringList checked; // the rows then checked for both users
        QMap<QString, QStringList> expected;
    };
    const QString carol = QStringLiteral("carol");
    const QString dave = QStringLiteral("dave");
    const QString eng = QStringLiteral("Eng");
    const QString mgmt = QStringLiteral("Mgmt");
    const QString docs = QStringLiteral("Docs");
    // In the first case "Mgmt" and "Docs" are given to both but reach nobody, since carol comes
    // with "Eng" alone and dave has no mark. In the second case "Docs" is dropped for the same
    // reason. In the third nobody comes with a group, so both users get all that was given.
    const Case cases[] = {
        // carol comes with "Eng" (through "Drafting"); dave is not marked
        // and gets nothing, though the directory counts him in "Managers".
        {"one user comes with a group", {carol}, {mgmt, docs}, {}, {{carol, {eng}}, {dave, {}}}},
        // Both come with their Windows group; "Eng" and "Mgmt" checked for
        // both reach only the user the directory counts in them.
        {"both come with a group", {carol, dave}, {docs}, {eng, mgmt}, {{carol, {eng}}, {dave, {mgmt}}}},
        {"none comes with a group", {}, {mgmt, docs}, {}, {{carol, {docs, mgmt}}, {dave, {docs, mgmt}}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Option 1 shows the "Add to Groups" column, option 8 lists the
        // directory's users.
        AddUsersDlg dialog(vault, 9, nullptr);
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
            findControlAs<QAbstractButton>(&d, 4044)->click();
            QElapsedTimer waited;
            waited.start();
            while (dialog.miGetRunningKind() != 0 && waited.elapsed() < 10000)
                QApplication::processEvents(QEventLoop::AllEvents, 20);
            for (NewUser *row : dialog.rows()) {
                const QString login = row->moText(NewUser::tLogin);
                if (login == carol || login == dave) {
                    // A click on a selected row would take it out again, so only rows that are not
                    // selected yet are clicked.
                    if (!row->m_selected) {
                        EXPECT_TRUE(peoplextest::clickRow(dialog.list(), row, 0));
                    }
                    EXPECT_TRUE(row->m_selected);
                }
                if (c.addToGroups.contains(login)) {
                    // Column 4 is "Add to Groups". The click goes to the list as a user's would,
                    // and the flag of the row shows that it landed.
                    EXPECT_TRUE(peoplextest::clickRow(dialog.list(), row, 4));
                    EXPECT_TRUE(row->m_addToGroups);
                }
            }
            // The property dialog of the new users: groups added to both.
            prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &p) {
                auto &properties = static_cast<UserPropDlg &>(p);
                ASSERT_TRUE(properties.mbGoToDescriptor(1));
                prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &a) {
                    auto &add = static_cast<AddMemberDlg &>(a);
                    // This dialog offers groups here, and m_login holds the group's name.
                    for (GroupMemberRow *row : add.candidates()) {
                        if (c.added.contains(row->m_login)) {
                            EXPECT_TRUE(peoplextest::clickRow(add.list(), row));
                        }
                    }
                    findControlAs<QAbstractButton>(&a, 1)->click();
                });
                findControlAs<QAbstractButton>(&p, 4009)->click();
                for (GroupMemberRow *row : properties.memberships()) {
                    if (c.checked.contains(row->m_login)) {
                        // Check state 2 is the middle state: one of the two new users has the
                        // group and the other does not. The click turns it into 1, which asks for
                        // the group for both.
                        EXPECT_EQ(row->miGetCheck(0), 2); // held by one of the two
                        EXPECT_TRUE(peoplextest::clickRow(properties.membershipList(), row, 0));
                        EXPECT_EQ(row->miGetCheck(0), 1);
                    }
                }
                findControlAs<QAbstractButton>(&p, 1)->click();
            });
            findControlAs<QAbstractButton>(&d, 1)->click();
        });
        ASSERT_EQ(dialog.DoModal(), QDialog::Accepted);
        QMap<QString, QStringList> groupsOf;
        // The memberships are read from the output of the accepted dialog, before anything is
        // stored in the vault.
        for (UgItem *item : dialog.output()) {
            const RefPtr<SpUmUser> user = item->mpoGetUser();
            QStringList names;
            for (const SpUmUser::MemberOf &m : user->moGetMemberships())
                names << QString(m.moGroupName);
            names.sort();
            groupsOf.insert(user->moGetName(), names);
        }
        // Compared as text, which a failure shows readably.
        auto describe = [](const QMap<QString, QStringList> &groups) {
            QStringList parts;
            for (auto it = groups.cbegin(); it != groups.cend(); ++it)
                parts << it.key() + QStringLiteral(": ") + it.value().join(QLatin1Char(','));
            return parts.join(QStringLiteral("; ")).toStdString();
        };
        EXPECT_EQ(describe(groupsOf), describe(c.expected));
    }
}

// The update runs inside the group dialog here. The dialog changes the group object in memory, and
// the vault follows only with the save after OK, so the shown list and the stored members are
// checked separately.
TEST_F(DirectorySync, TheGroupDialogTakesItsMembersFromTheDirectoryGroup)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultsNamed(*prompter, {kVault}).value(0);
    ASSERT_TRUE(vault);
    SpUserMgr *users = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
    SpUser *sp = vault->mpoGetSpMgr(1)->mpoGetSp<SpUser>();
    auto idOf = [&](const QString &login) {
        long id = 0;
        sp->mhGetUserID(login, id);
        return id;
    };
    for (const QString &login : {QStringLiteral("alice"), QStringLiteral("zed")}) {
        RefPtr<SpUmUser> user(new SpUmUser(0, login, login, QString(), QString(), Lst<unsigned>(), QString(), true));
        user->mvSetUserType(2);
        user->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUser *> list;
        list.AddTail(user.get());
        ASSERT_EQ(users->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
    }
    const QString name = QStringLiteral("EXAMPLE\\Engineers");
    RefPtr<SpUmUserGroup> stored(new SpUmUserGroup(0, name, Lst<unsigned>(), QString(), false));
    stored->mvSetType(1);
    stored->mvSetOriginalName(name);
    stored->mvSetModifiedFlag(SpUmObj::New);
    stored->mvSetMembersLoaded(true);
    stored->mvAddMember(idOf(QStringLiteral("alice")), QString(), QString(), QString(), true, 1, true);
    stored->mvAddMember(idOf(QStringLiteral("zed")), QString(), QString(), QString(), true, 1, true);
    Lst<SpUmUserGroup *> groups;
    groups.AddTail(stored.get());
    ASSERT_EQ(users->mhSaveGroups(long(vault->m_userId), groups), S_OK);
    const long groupId = stored->mlGetID();

    // Reads the group and then its members, which takes a second call. The RefPtr gets its own
    // reference before the loop releases the list's, and it is empty when the group was not found.
    auto readGroup = [&] {
        Lst<SpUmUserGroup *> found;
        users->mhGetGroups(found, groupId, SpStr(), 0, 0);
        RefPtr<SpUmUserGroup> group(found.IsEmpty() ? nullptr : found.GetHead());
        for (SpUmUserGroup *g : found)
            g->Release();
        if (group)
            users->mhGetGroupUsers(group.get());
        return group;
    };
    auto shownLogins = [](GroupPropDlg &dialog) {
        QStringList logins;
        for (int i = 0; i < dialog.memberList()->itemCount(); ++i) {
            QString login;
            dialog.memberList()->shownRow(i)->mvGetText(0, login, 256);
            logins.append(login);
        }
        logins.sort();
        return logins;
    };
    // Opens the dialog on the stored group, runs the update from its members
    // page (the update dialog answered with `answer`) and ends with `end`.
    auto runDialog = [&](int answer, int end, QStringList &shown) {
        // Read anew for each run, so that changes left in memory by a cancelled run don't reach
        // the next.
        RefPtr<SpUmUserGroup> group = readGroup();
        RefPtr<UgItem> row(new UgItem(group.get(), true));
        row->mvSetDb(vault);
        RefPtr<GroupInputVerifyer> checker(new GroupInputVerifyerDb(vault->mpoGetSpMgr(1)));
        GroupPropDlg dialog({row.get()}, vault, kPropFlagEditable, nullptr, checker.get());
        prompter->pushModalAnswer(end, [&](QDialog &d) {
            auto &groupDialog = static_cast<GroupPropDlg &>(d);
            EXPECT_TRUE(groupDialog.mbOffersAdUpdate());
            ASSERT_TRUE(groupDialog.mbGoToSlot(1));
            auto *update = findControlAs<QAbstractButton>(&d, 4083);
            ASSERT_TRUE(update);
            EXPECT_TRUE(update->isEnabled());
            if (answer >= 0)
                prompter->pushModalAnswer(answer, [](QDialog &) {});
            else
                prompter->pushAnswer(IDOK);
            update->click();
            // Taken after the update and before the dialog ends, so it shows what the user sees
            // and not what was stored.
            shown = shownLogins(groupDialog);
            if (end == QDialog::Accepted)
                findControlAs<QAbstractButton>(&d, 1)->click();
        });
        const int result = dialog.DoModal();
        // Saving is the caller's part and not the dialog's, so the helper does it after OK. An
        // unchanged group is skipped.
        if (result == QDialog::Accepted && group->meGetModifiedFlag() != SpUmObj::Unchanged) {
            Lst<SpUmUserGroup *> list;
            list.AddTail(group.get());
            // The same save as in the program, with the new users created along with their
            // memberships. It works on the group object that the dialog changed.
            SaveGroupsWaitLogic save(users, long(vault->m_userId), list, false);
            EXPECT_EQ(ghRunWaitLogic(&save, vault, nullptr), S_OK);
        }
        return result;
    };
    auto storedMembers = [&] {
        QStringList logins;
        Lst<SpUmUser *> read;
        users->mhGetGroupUsers(groupId, read);
        for (SpUmUser *u : read) {
            logins.append(u->moGetName());
            u->Release();
        }
        logins.sort();
        return logins;
    };

    // Cancelling the update dialog leaves the list as it was.
    QStringList shown;
    prompter->clearRecords();
    runDialog(QDialog::Rejected, QDialog::Rejected, shown);
    EXPECT_EQ(shown, QStringList({QStringLiteral("alice"), QStringLiteral("zed")}));

    // Confirmed: zed leaves the list, bob and carol (nested group) join as
    // new users; OK creates them and the memberships follow the directory.
    runDialog(QDialog::Accepted, QDialog::Accepted, shown);
    EXPECT_EQ(shown, QStringList({QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")}));
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'\n').toStdString();
    // Read from the server after the save, so it proves that the two new users exist and are
    // members, beyond being shown in the list.
    EXPECT_EQ(storedMembers(), QStringList({QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")}));
    Lst<SpUmUser *> read;
    ASSERT_EQ(users->mhGetUsers(read, true, 0, QStringLiteral("bob"), 0, 0), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(QString(read.GetHead()->moGetFullName()), QStringLiteral("Bob Baker"));
    EXPECT_EQ(QString(read.GetHead()->moGetEmail()), QStringLiteral("bob@example.test"));
    EXPECT_EQ(read.GetHead()->mlGetUserType(), 2);
    for (SpUmUser *u : read)
        u->Release();
    read.RemoveAll();
    // alice was a member before and after. Her full name was the login at first, so the
    // directory's name shows that the update also renews the data of members who stay.
    ASSERT_EQ(users->mhGetUsers(read, true, 0, QStringLiteral("alice"), 0, 0), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(QString(read.GetHead()->moGetFullName()), QStringLiteral("Alice Archer"));
    for (SpUmUser *u : read)
        u->Release();

    // Now identical: the message says so and no update dialog opens.
    prompter->clearRecords();
    // The run before left the vault equal to the directory, so there is nothing to propose. The -1
    // makes the helper expect the message.
    runDialog(-1, QDialog::Rejected, shown);
    EXPECT_EQ(messages(*prompter),
              QStringList({QStringLiteral("There are no changes that need to be copied from Active Directory. The "
                                          "group is already up to date.")}));
}

// The sync itself is carried out by the archive server as the stored settings say; the node starts
// it, waits, and tells the result. The test sets the vault up with one user who has new data, one
// who is gone and two who are missing, and gives each a different fate.
TEST_F(DirectorySync, RunSyncBringsTheVaultInLineWithTheDirectoryAsTheSettingsSay)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultsNamed(*prompter, {kVault}).value(0);
    ASSERT_TRUE(vault);
    SpMgr *mgr = vault->mpoGetSpMgr(1);
    SpUserMgr *users = mgr->mpoGetSp<SpUserMgr>();
    SpUser *sp = mgr->mpoGetSp<SpUser>();
    auto idOf = [&](const QString &login) {
        long id = 0;
        sp->mhGetUserID(login, id);
        return id;
    };
    // Returns the first user found with a reference of its own, or an empty pointer; the list's
    // references are released before it returns.
    auto readUser = [&](const QString &login) {
        Lst<SpUmUser *> read;
        users->mhGetUsers(read, false, 0, login, 0, 0);
        RefPtr<SpUmUser> user(read.IsEmpty() ? nullptr : read.GetHead());
        for (SpUmUser *u : read)
            u->Release();
        return user;
    };
    // alice and zed are Windows users; zed is gone from the directory.
    for (const QString &login : {QStringLiteral("alice"), QStringLiteral("zed")}) {
        RefPtr<SpUmUser> user(new SpUmUser(0, login, login, QString(), QString(), Lst<unsigned>(), QString(), true));
        user->mvSetUserType(2);
        user->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUser *> list;
        list.AddTail(user.get());
        ASSERT_EQ(users->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
    }
    const QString name = QStringLiteral("EXAMPLE\\Engineers");
    RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, name, Lst<unsigned>(), QString(), false));
    group->mvSetType(1);
    group->mvSetOriginalName(name);
    group->mvSetModifiedFlag(SpUmObj::New);
    group->mvSetMembersLoaded(true);
    group->mvAddMember(idOf(QStringLiteral("alice")), QString(), QString(), QString(), true, 1, true);
    group->mvAddMember(idOf(QStringLiteral("zed")), QString(), QString(), QString(), true, 1, true);
    Lst<SpUmUserGroup *> groups;
    groups.AddTail(group.get());
    ASSERT_EQ(users->mhSaveGroups(long(vault->m_userId), groups), S_OK);
    auto members = [&] {
        QStringList logins;
        Lst<SpUmUser *> read;
        users->mhGetGroupUsers(group->mlGetID(), read);
        for (SpUmUser *u : read) {
            logins.append(u->moGetName());
            u->Release();
        }
        logins.sort();
        return logins;
    };

    // Groups: add users, remove users from the group, update users; users:
    // remove users by refusing their login. Users are not added by the users
    // pass, so only the group's new members are created.
    QMap<int, SpStr> settings;
    // The sum is 185. It is written as single bits so that the chosen actions can be changed one
    // at a time.
    settings.insert(0, QStringLiteral("%1").arg(1 | 8 | 16 | 32 | 128));
    settings.insert(1, QStringLiteral("0"));
    settings.insert(2, QStringLiteral("0"));
    // Mode 1 refuses the login of a removed user instead of deleting the user, which the checks on
    // zed rely on.
    settings.insert(4, QStringLiteral("1"));
    ASSERT_EQ(mgr->mpoGetSp<SpSettings>()->mhSetADSettings(settings), S_OK);

    // The run reaches the archive servers through the program's managers.
    FakeAdminServices services;
    services.createManager = [] { return newArchiveManager(); };
    hs::setAdminServices(&services);
    struct Unset
    {
        // Declared after `services`, so it is destroyed first and takes the global pointer back
        // while the object still exists. It also does so when an assertion leaves the test early.
        ~Unset() { hs::setAdminServices(nullptr); }
    } unset;
    auto *node = new GroupsAndUsersNode(vault);
    node->mlAddRef();
    bool offered = false;
    for (const GroupsAndUsersNode::MenuItem &item : node->moMenuItems())
        offered = offered || (item.command == 1 && item.enabled && item.text == QStringLiteral("Run Sync"));
    EXPECT_TRUE(offered);
    prompter->clearRecords();
    // The run logs in to the archive server before it starts and shows its summary at the end, so
    // the answers are queued in that order: the login first, then OK for the message.
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(node->meOnCommand(nullptr, 1), AdminNode::cmcNone);
    // The run says what it changed: bob and carol added, alice's data
    // updated, zed's login refused, the group's members changed.
    EXPECT_EQ(messages(*prompter),
              QStringList {QStringLiteral("The directory synchronisation is finished.\n\nUsers added: 2\nUsers "
                                          "changed: 1\nUsers removed: 1\nGroups changed: 1")});
    EXPECT_FALSE(node->mbIsSyncInProgress());

    EXPECT_EQ(members(), QStringList({QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")}));
    RefPtr<SpUmUser> bob = readUser(QStringLiteral("bob"));
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->mlGetUserType(), 2);
    EXPECT_EQ(QString(bob->moGetEmail()), QStringLiteral("bob@example.test"));
    EXPECT_EQ(QString(readUser(QStringLiteral("alice"))->moGetFullName()), QStringLiteral("Alice Archer"));
    // The record must still be there and not be flagged as deleted; what has changed is the right
    // that refuses the login. The member list above shows that he left the group as well.
    RefPtr<SpUmUser> zed = readUser(QStringLiteral("zed"));
    ASSERT_TRUE(zed);
    EXPECT_FALSE(zed->mbIsDeleted());
    EXPECT_TRUE(zed->mbHasSystemPermission(kRightRefuseLogin));
    // dave is in the directory but in no synchronised group: not added.
    EXPECT_EQ(idOf(QStringLiteral("dave")), 0);

    // A directory that cannot be reached: the start is refused with the
    // server's reason in its words and nothing changes.
    useDirectory(QStringLiteral("ldap://127.0.0.1:1"));
    prompter->clearRecords();
    // The second run logs in again, so the login is scripted once more.
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    prompter->pushAnswer(IDOK);
    node->meOnCommand(nullptr, 1);
    EXPECT_EQ(messages(*prompter), QStringList {QStringLiteral("The directory server cannot be reached.")});
    EXPECT_FALSE(node->mbIsSyncInProgress());
    // The members are the same as after the first run. A directory without an answer must not be
    // taken for one in which the group is empty.
    EXPECT_EQ(members(), QStringList({QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")}));
    node->mlRelease();

    // The archive server's log records both runs with the directory that
    // answered.
    QStringList runs;
    hs::vlg::Reader reader(daemon.logPath());
    hs::vlg::Record record;
    // The loop ends with the first read that gives no record, and isn't entered when the log can't
    // be opened. In that case `runs` stays empty and the assertion below reports it.
    while (reader.isOpen() && reader.next(&record) == hs::vlg::Reader::State::Record) {
        if (record.description.startsWith(QLatin1String("Directory sync "))
            && record.description.contains(QLatin1String(" for user ")))
            runs.append(record.description);
    }
    // Guards the access to runs[0] and runs[1]. The failed start has to be logged too, although it
    // changed nothing in the vault.
    ASSERT_EQ(runs.size(), 2) << runs.join(u'\n').toStdString();
    EXPECT_TRUE(runs[0].contains(QStringLiteral("ran with directory %1: ").arg(ldap->uri()))) << runs[0].toStdString();
    EXPECT_TRUE(runs[0].endsWith(QLatin1String(" change(s)."))) << runs[0].toStdString();
    EXPECT_TRUE(runs[1].contains(QLatin1String("with directory ldap://127.0.0.1:1 failed"))) << runs[1].toStdString();
}

// The whole wizard is run from one callback, page by page: groups, users, group properties.
// Finishing it opens the group dialog on the new groups, and the vault is checked after that.
// alice exists already, bob is unticked, and carol is new, so each kind of user takes part.
TEST_F(DirectorySync, ImportFromTheDirectoryMakesTheTickedGroupsWithTheirMembers)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultsNamed(*prompter, {kVault}).value(0);
    ASSERT_TRUE(vault);
    SpUserMgr *users = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
    {
        RefPtr<SpUmUser> alice(new SpUmUser(0, QStringLiteral("alice"), QStringLiteral("alice"), QString(), QString(),
                                            Lst<unsigned>(), QString(), true));
        alice->mvSetUserType(2);
        alice->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUser *> list;
        list.AddTail(alice.get());
        ASSERT_EQ(users->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
    }
    // A vault group of a directory group's name keeps that one off the list.
    addGroup(vault, QStringLiteral("Managers"), 0);

    auto *groupsNode = new AdminNodeUsers;
    groupsNode->mlAddRef();
    ASSERT_TRUE(groupsNode->mbInit(vault, true));
    bool offered = false;
    for (const AdminNodeUsers::MenuItem &item : groupsNode->moMenuItems())
        offered = offered || (item.command == 8 && item.enabled);
    EXPECT_TRUE(offered);

    // Returns when the condition holds or after 20 seconds, without saying which. A search that
    // didn't end shows in the row comparisons further down.
    auto waitFor = [](const std::function<bool()> &done) {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    };
    // Joins the first `columns` cells of each row with "|" and sorts the rows, so a whole list can
    // be compared in one step.
    auto rowTexts = [](VListCtrl *list, int columns) {
        QStringList rows;
        for (int i = 0; i < list->itemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < columns; ++c) {
                QString cell;
                list->shownRow(i)->mvGetText(c, cell, 256);
                cells.append(cell);
            }
            rows.append(cells.join(u'|'));
        }
        rows.sort();
        return rows;
    };
    // Filled while the wizard and the group dialog are open and compared after the command, when
    // both are gone.
    QStringList groupRows, userRows, dialogRows;
    QString groupName, wizardTitle;
    hs::test::HelpPress groupsHelp, usersHelp;
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        auto &wizard = static_cast<ImportAdGroupsWzd &>(d);
        SelectAdGroupsPage *page = wizard.groupsPage();
        // A name of blanks asks for a name and starts nothing.
        page->nameBox()->setText(QStringLiteral("  "));
        prompter->pushAnswer(IDOK);
        findControlAs<QAbstractButton>(page, 4086)->click();
        EXPECT_FALSE(page->mbIsSearching());
        ASSERT_EQ(messages(*prompter), QStringList({QStringLiteral("Group name needs to be entered.")}));
        // Next without a ticked group stays.
        prompter->pushAnswer(IDOK);
        // The page index is still 0 after the message, so the wizard doesn't move on without a
        // choice.
        wizard.mvNext();
        EXPECT_EQ(wizard.miGetCurPage(), 0);

        // The name box still holds blanks. The search was refused for that a moment ago, but after
        // the click on 4087 it runs without a name.
        findControlAs<QAbstractButton>(page, 4087)->click();
        findControlAs<QAbstractButton>(page, 4086)->click();
        waitFor([&] { return !page->mbIsSearching(); });
        groupRows = rowTexts(page->list(), 2);
        wizardTitle = d.windowTitle();
        groupsHelp = hs::test::pressHelp(&d);
        for (int i = 0; i < page->list()->itemCount(); ++i) {
            QString name;
            page->list()->shownRow(i)->mvGetText(0, name, 256);
            if (name == QLatin1String("Engineers") || name == QLatin1String("Drafting"))
                page->list()->shownRow(i)->mvSetCheck(0, 1);
        }
        // Control 4084 is the wizard's button for going on. Entering the users' page starts its
        // search by itself, so the test only waits for the end.
        findControlAs<QAbstractButton>(&d, 4084)->click();
        ASSERT_EQ(wizard.miGetCurPage(), 1);
        waitFor([&] { return !wizard.usersPage()->mbIsSearching(); });
        userRows = rowTexts(wizard.usersPage()->list(), 4);
        usersHelp = hs::test::pressHelp(&d);
        EXPECT_TRUE(wizard.usersPage()->copyFrom()->isEnabled());
        for (AdUserRow *row : wizard.usersPage()->rows()) {
            // The users found come ticked, so bob has to be unticked to be left out; the others
            // are not touched.
            if (row->moText(NewUser::tLogin) == QLatin1String("bob"))
                row->mvSetCheck(0, 0);
        }
        findControlAs<QAbstractButton>(&d, 4084)->click();
        ASSERT_EQ(wizard.miGetCurPage(), 2);
        // Two groups: their names stay, the name box is off.
        auto *name = findControlAs<QLineEdit>(&d, 4045);
        // The lookup by id searches the whole wizard. The loop then takes the line edit that sits
        // directly on the group page, so the name is read from the right page.
        for (QLineEdit *box : d.findChildren<QLineEdit *>()) {
            if (box->parentWidget() == wizard.groupPage())
                name = box;
        }
        groupName = name->text();
        EXPECT_FALSE(name->isEnabled());
        findControlAs<QAbstractButton>(&d, 4084)->click();
        // Then the group dialog on the two new groups.
        prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &g) {
            auto &dialog = static_cast<GroupPropDlg &>(g);
            dialogRows = rowTexts(dialog.memberList(), 2);
            findControlAs<QAbstractButton>(&g, 1)->click();
        });
    });
    // The new groups have to appear below the node, hence the answer that asks for a reload.
    EXPECT_EQ(groupsNode->meOnCommand(nullptr, 8, nullptr), AdminNode::cmcReload);
    groupsNode->mlRelease();

    EXPECT_EQ(groupRows, QStringList({QStringLiteral("Drafting|EXAMPLE"), QStringLiteral("Engineers|EXAMPLE")}));
    // A user who is in both ticked groups has one row with both groups in the last column, not two
    // rows. The status tells which logins the vault already has.
    EXPECT_EQ(userRows,
              QStringList({QStringLiteral("alice|Alice Archer|OK (Already present in the vault)|EXAMPLE\\Drafting, "
                                          "EXAMPLE\\Engineers"),
                           QStringLiteral("bob|Bob Baker|OK (New user will be created)|EXAMPLE\\Drafting, "
                                          "EXAMPLE\\Engineers"),
                           QStringLiteral("carol|Carol Cooper|OK (New user will be created)|EXAMPLE\\Drafting, "
                                          "EXAMPLE\\Engineers")}))
        << userRows.join(u'\n').toStdString();
    EXPECT_EQ(groupName, QStringLiteral("<More than one group is selected>"));
    // F1 and Help on the groups' and the users' page open the wizard's page,
    // whose title names the wizard.
    const QString page = hs::test::installedHelp() + QStringLiteral("/Peoplex/ADImportWizard.html");
    for (const hs::test::HelpPress &help : {groupsHelp, usersHelp}) {
        EXPECT_EQ(help.byF1.toStdString(), page.toStdString());
        EXPECT_EQ(help.byButton.toStdString(), page.toStdString());
    }
    EXPECT_TRUE(hs::test::helpTitleNames(hs::test::helpPageTitle(page), wizardTitle)) << wizardTitle.toStdString();
    // alice, already in the vault, comes with the directory's data.
    EXPECT_EQ(dialogRows, QStringList({QStringLiteral("alice|Alice Archer"), QStringLiteral("carol|Carol Cooper")}))
        << dialogRows.join(u'\n').toStdString();

    // The two groups, each a directory group with alice and carol; carol is a
    // new Windows user with her directory data, bob was left out.
    for (const QString &name : {QStringLiteral("EXAMPLE\\Engineers"), QStringLiteral("EXAMPLE\\Drafting")}) {
        Lst<SpUmUserGroup *> found;
        ASSERT_EQ(users->mhGetGroups(found, 0, name, 0, 0), S_OK);
        ASSERT_EQ(found.GetCount(), 1) << name.toStdString();
        SpUmUserGroup *group = found.GetHead();
        EXPECT_EQ(group->mlGetType(), 1);
        Lst<SpUmUser *> read;
        users->mhGetGroupUsers(group->mlGetID(), read);
        QStringList logins;
        for (SpUmUser *u : read) {
            logins.append(u->moGetName());
            u->Release();
        }
        logins.sort();
        EXPECT_EQ(logins, QStringList({QStringLiteral("alice"), QStringLiteral("carol")})) << name.toStdString();
        // The groups are released last, because `group` points into this list and is used for the
        // member query above.
        for (SpUmUserGroup *g : found)
            g->Release();
    }
    Lst<SpUmUser *> read;
    ASSERT_EQ(users->mhGetUsers(read, true, 0, QStringLiteral("carol"), 0, 0), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(read.GetHead()->mlGetUserType(), 2);
    EXPECT_EQ(QString(read.GetHead()->moGetEmail()), QStringLiteral("carol@example.test"));
    EXPECT_EQ(QString(read.GetHead()->moGetTelephone()), QStringLiteral("+1 555 0103"));
    for (SpUmUser *u : read)
        u->Release();
    read.RemoveAll();
    ASSERT_EQ(users->mhGetUsers(read, true, 0, QStringLiteral("bob"), 0, 0), S_OK);
    // bob was unticked on the users' page, so he is not just missing from the groups: no user was
    // made for him.
    EXPECT_TRUE(read.IsEmpty());
    // alice keeps her record and takes the directory's data.
    ASSERT_EQ(users->mhGetUsers(read, true, 0, QStringLiteral("alice"), 0, 0), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(QString(read.GetHead()->moGetFullName()), QStringLiteral("Alice Archer"));
    EXPECT_EQ(QString(read.GetHead()->moGetTelephone()), QStringLiteral("+1 555 0101"));
    EXPECT_EQ(QString(read.GetHead()->moGetEmail()), QStringLiteral("alice@example.test"));
    for (SpUmUser *u : read)
        u->Release();
}

// The picture is fetched while the picture area is being built, with no action by the user. Three
// users show when: a Windows user with a picture, one without, and a vault login that has the same
// name and address as the first.
TEST_F(DirectorySync, ANewWindowsUserShowsAndStoresTheDirectorysPicture)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultsNamed(*prompter, {kVault}).value(0);
    ASSERT_TRUE(vault);
    RefPtr<UserPicAccessVault> access(new UserPicAccessVault);
    // Makes a user that exists in memory only and is never saved. The principal name is what the
    // directory looks the picture up by.
    auto newUser = [](const QString &login, const QString &principal) {
        RefPtr<SpUmUser> user(new SpUmUser(0, login, login, QString(), QString(), Lst<unsigned>(), QString(), true));
        user->mvSetUserType(2);
        user->mvSetUserPrincipalName(principal);
        return user;
    };
    // alice has a picture in the directory: it shows and is stored at once.
    RefPtr<SpUmUser> alice = newUser(QStringLiteral("alice"), QStringLiteral("alice@example.test"));
    {
        UserPictureArea area(alice.get(), access.get(), vault, true, nullptr);
        EXPECT_TRUE(area.picture()->mbHasBitmap());
        // The picture was stored on arrival, so there is nothing left for the user to save and the
        // area doesn't count it as a change.
        EXPECT_FALSE(area.mbPictureChanged());
    }
    SpStr name;
    long fileId = 0;
    double date = 0;
    // Read after the area is gone, which shows that name, file id and date were put into the user
    // object and not kept in the control.
    alice->moGetPictureInfo(name, fileId, date);
    // Only the beginning of the name is fixed; what follows it is not part of the test.
    EXPECT_TRUE(QString(name).startsWith(QLatin1String("__5116FA35-5F68-4FE2-B5A5-E00E2ADB6348__user_")))
        << QString(name).toStdString();
    EXPECT_GT(fileId, 0);
    EXPECT_GT(date, 0.0);
    // bob has none, and a vault login is not looked up: no picture, no
    // message.
    for (RefPtr<SpUmUser> user : {newUser(QStringLiteral("bob"), QStringLiteral("bob@example.test")),
                                  newUser(QStringLiteral("alice"), QStringLiteral("alice@example.test"))}) {
        // The directory has a picture for this address, as the first part showed. Turned into type
        // 1, the user gets none, so it is the type that keeps the directory from being asked.
        if (user->moGetName() == QLatin1String("alice"))
            user->mvSetUserType(1);
        UserPictureArea area(user.get(), access.get(), vault, true, nullptr);
        EXPECT_FALSE(area.picture()->mbHasBitmap()) << QString(user->moGetName()).toStdString();
        // `name` still holds alice's picture from above, so the call has to overwrite it with an
        // empty text for the next check to pass.
        user->moGetPictureInfo(name, fileId, date);
        EXPECT_TRUE(QString(name).isEmpty());
    }
    EXPECT_TRUE(messages(*prompter).isEmpty());
}

namespace {

// Passes every question on to the real directory and notes when a login
// resolution starts and what it answered.
class CancelWatchedDirectory : public vk::Directory
{
public:
    // Takes over a share of the real directory. That keeps it alive once this object has replaced
    // it in the archive server's state.
    explicit CancelWatchedDirectory(std::shared_ptr<vk::Directory> real) : m_real(std::move(real)) {}
    HRESULT findGroups(const QString &filter, const GroupVisitor &visit) override
    {
        return m_real->findGroups(filter, visit);
    }
    HRESULT groupMembers(const QString &group, const QString &attributes, const UserVisitor &visit) override
    {
        return m_real->groupMembers(group, attributes, visit);
    }
    HRESULT allUsers(const QString &attributes, const UserVisitor &visit) override
    {
        return m_real->allUsers(attributes, visit);
    }
    HRESULT user(const QString &login, const QString &attributes, const UserVisitor &visit) override
    {
        return m_real->user(login, attributes, visit);
    }
    HRESULT lookupAccount(const QString &login, QString &account) override
    {
        return m_real->lookupAccount(login, account);
    }
    HRESULT picture(const QString &principalName, QByteArray &bytes) override
    {
        return m_real->picture(principalName, bytes);
    }
    // Called on a thread of the archive server while the test waits on its own, hence the atomic
    // members. `resolving` is set before the real call, so that the test can press Cancel while it
    // is under way. `answer` is stored before `answered`, so whoever sees `answered` as true also
    // reads the final code.
    HRESULT resolveLogins(const QStringList &logins, QStringList &resolved, const StopCheck &stopped) override
    {
        resolving.store(true);
        const HRESULT hr = m_real->resolveLogins(logins, resolved, stopped);
        answer.store(hr);
        answered.store(true);
        return hr;
    }

    std::atomic<bool> resolving {false};
    std::atomic<bool> answered {false};
    // Starts as S_OK and means nothing until `answered` is true.
    std::atomic<HRESULT> answer {S_OK};

private:
    std::shared_ptr<vk::Directory> m_real;
};

// The fixture's slapd stopped for the scope: it takes connections but
// answers nothing, like a directory that hangs.
class CancelFrozenSlapd
{
public:
    // SIGSTOP can't be caught or ignored, so the server halts whatever it is doing. The system
    // still accepts connections for it, which is why a client sees silence and not a refused
    // connection.
    explicit CancelFrozenSlapd(qint64 pid) : m_pid(pid) { ::kill(pid_t(m_pid), SIGSTOP); }
    // Runs on every way out of the scope, also after a failed assertion. Without it the shared
    // server would stay halted for the tests that follow.
    ~CancelFrozenSlapd() { ::kill(pid_t(m_pid), SIGCONT); }
    // A copy would wake the server when the first of the two is destroyed, while the other still
    // counts on it being halted.
    CancelFrozenSlapd(const CancelFrozenSlapd &) = delete;
    CancelFrozenSlapd &operator=(const CancelFrozenSlapd &) = delete;

private:
    qint64 m_pid;
};

// Keeps this thread's events running while it waits, as the dialogs live on it and would freeze
// otherwise. The condition is evaluated once more at the end, so the return value says whether it
// holds now and not how the loop ended.
bool cancelWaitFor(const std::function<bool()> &condition)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < 30000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return condition();
}

// Looks for the waiting dialog by its object name among the visible top-level windows, since the
// command that opens it doesn't hand it out.
bool cancelDialogStillOpen()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("CADValidateUsersDlg") && w->isVisible())
            return true;
    return false;
}

} // namespace

// Two cancels are tested, one during the login check and one during the group check, each with the
// directory server halted. A cancel must close the waiting dialog, leave users, groups and marks
// as they were, and say nothing. Between the two a full check runs, to show that the first cancel
// left nothing behind that blocks the next.
TEST_F(DirectorySync, CancelDuringTheValidationsEndsTheDirectoryQuestionAndChangesNothing)
{
    // kill() with 0 or a negative number addresses whole groups of processes, the test's own among
    // them, so the id has to be positive before it is used.
    ASSERT_GT(ldap->pid(), 0);
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVaultsNamed(*prompter, {kVault}).value(0);
    ASSERT_TRUE(vault);
    SpUserMgr *users = vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>();
    for (const QString &login : {QStringLiteral("alice"), QStringLiteral("erased")}) {
        RefPtr<SpUmUser> user(new SpUmUser(0, login, login, QString(), QString(), Lst<unsigned>(), QString(), true));
        user->mvSetUserType(2);
        user->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUser *> list;
        list.AddTail(user.get());
        ASSERT_EQ(users->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
    }
    // Writes each user as "login:type", for example "alice:2", so that a comparison before and
    // after shows added, lost and converted users at once.
    const auto storedKinds = [&] {
        QStringList kinds;
        Lst<SpUmUser *> all;
        users->mhGetUsers(all, true, 0, SpStr(), 0, 0);
        for (SpUmUser *u : all) {
            kinds.append(QString(u->moGetName()) + u':' + QString::number(u->mlGetUserType()));
            u->Release();
        }
        kinds.sort();
        return kinds;
    };
    const QStringList kindsBefore = storedKinds();
    // Wraps the directory that is set at the moment, so the questions still reach the same server
    // and are only observed.
    auto watched = std::make_shared<CancelWatchedDirectory>(daemon.state().directory());
    daemon.state().setDirectory(watched);

    auto *usersNode = new AdminNodeUsers;
    usersNode->mlAddRef();
    ASSERT_TRUE(usersNode->mbInit(vault, false));
    const auto invalidLogins = [&] {
        QList<AdminNode *> children;
        usersNode->mvGetChildren(children);
        QStringList invalid;
        for (AdminNode *child : children) {
            if (static_cast<AdminNodeUser *>(child)->mbIsInvalidLogin())
                invalid << static_cast<AdminNodeUser *>(child)->moGetLoginName();
            child->mlRelease();
        }
        return invalid;
    };

    // The directory hangs: the waiting dialog comes, and Cancel is pressed
    // while the archive server waits in the login resolution.
    QString caption;
    prompter->pushModalAnswer(2, [&](QDialog &d) {
        caption = findControlAs<QLabel>(&d, 4235)->text();
        // Pressing Cancel at once could come before the archive server had asked anything. Waiting
        // for the start of the resolution makes sure that a running question is cancelled.
        EXPECT_TRUE(cancelWaitFor([&] { return watched->resolving.load(); }));
        findControlAs<QAbstractButton>(&d, 2)->click();
    });
    {
        CancelFrozenSlapd frozen(ldap->pid());
        usersNode->meOnCommand(nullptr, 9, nullptr);
        EXPECT_TRUE(invalidLogins().isEmpty());
        EXPECT_EQ(caption, QStringLiteral("Validating logins"));
        // No answer is left over, so the waiting dialog really opened and used the one queued for
        // it.
        EXPECT_EQ(prompter->pendingAnswers(), 0);
        EXPECT_FALSE(cancelDialogStillOpen());
        // The archive server stopped the resolution on the cancel, while the
        // directory still answered nothing (its time-out would have given
        // another code).
        EXPECT_TRUE(cancelWaitFor([&] { return watched->answered.load(); }));
        EXPECT_EQ(watched->answer.load(), E_VONK_CANCELLED_BY_USER);
        // Called while the directory server is still halted, so that the cancelled work is
        // finished without any answer from it.
        gvFinishCancelledValidations();
    }
    EXPECT_EQ(storedKinds(), kindsBefore);
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'\n').toStdString();

    // With the directory answering again, the next validation runs whole.
    usersNode->meOnCommand(nullptr, 9, nullptr);
    // The same node now marks "erased". This also shows that the empty result above came from the
    // cancel and not from a check that finds nothing.
    EXPECT_TRUE(invalidLogins().contains(QStringLiteral("erased")));
    usersNode->mlRelease();

    // Cancel during the group check: no group is marked and nothing is said.
    addGroup(vault, QStringLiteral("EXAMPLE\\Vanished"), 1);
    addGroup(vault, QStringLiteral("EXAMPLE\\Gone"), 1);
    auto *groupsNode = new AdminNodeUsers;
    groupsNode->mlAddRef();
    ASSERT_TRUE(groupsNode->mbInit(vault, true));
    // Still holds the caption of the login check; emptied so that a dialog that never opens can't
    // pass with an old text.
    caption.clear();
    // Cancel is pressed here as soon as the dialog is open. The watching directory notes only
    // login resolutions, so there is no flag to wait for.
    prompter->pushModalAnswer(2, [&](QDialog &d) {
        caption = findControlAs<QLabel>(&d, 4235)->text();
        findControlAs<QAbstractButton>(&d, 2)->click();
    });
    QStringList marked;
    {
        CancelFrozenSlapd frozen(ldap->pid());
        groupsNode->meOnCommand(nullptr, 10, nullptr);
        QList<AdminNode *> children;
        // The children are listed while the server is still halted, so marks from a later answer
        // can't slip in, and each is released after it has been looked at.
        groupsNode->mvGetChildren(children);
        for (AdminNode *child : children) {
            if (static_cast<AdminNodeGroup *>(child)->mbIsInvalid())
                marked << static_cast<AdminNodeGroup *>(child)->moGetGroupName();
            child->mlRelease();
        }
        EXPECT_FALSE(cancelDialogStillOpen());
        gvFinishCancelledValidations();
    }
    EXPECT_EQ(caption, QStringLiteral("Validating groups from Active Directory"));
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    EXPECT_TRUE(marked.isEmpty()) << marked.join(u',').toStdString();
    EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'\n').toStdString();
    groupsNode->mlRelease();
}
