// The rules of the user property dialog without its widgets, over the shared
// vault fixture: the page table, the system permission states over several
// users and their transfer, whether a password may be set, the
// "Permissions per File" choice, and reading the administrator's rights again.

#include "modules/users/savelogic.h"
#include "modules/users/ugitem.h"
#include "modules/users/userpropmodel.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spdocument.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkstate.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/settings.h"
#include "testsupport/fakeadminservices.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

using namespace treetest;

namespace {

class UserPropVault : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        vault = loggedInVault(*prompter);
        ASSERT_TRUE(vault);
        prompter->clearRecords();
    }
    void TearDown() override
    {
        for (UgItem *row : std::as_const(rows))
            row->Release();
        rows.clear();
        TreeWorld::TearDown();
    }

    SpUserMgr *users() { return vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>(); }

    long addUser(const QString &login, const Lst<unsigned> &rights = {})
    {
        RefPtr<SpUmUser> user(new SpUmUser(0, login, QString(), QString(), QString(), rights, QString(), true));
        user->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUser *> list;
        list.AddTail(user.get());
        EXPECT_EQ(users()->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
        return user->mlGetID();
    }
    long addGroup(const QString &name)
    {
        RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, name, Lst<unsigned>(), QString(), false));
        group->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUserGroup *> list;
        list.AddTail(group.get());
        EXPECT_EQ(users()->mhSaveGroups(long(vault->m_userId), list), S_OK);
        return group->mlGetID();
    }
    // A row over the vault's record of the login, as a user list holds it.
    UgItem *row(const QString &login)
    {
        Lst<SpUmUser *> found;
        EXPECT_EQ(users()->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
        if (found.GetCount() != 1)
            return nullptr;
        auto *item = new UgItem(found.GetHead(), true);
        item->AddRef();
        item->mvSetDb(vault);
        found.GetHead()->Release();
        rows.append(item);
        return item;
    }
    RefPtr<SpUmUser> reread(const QString &login)
    {
        Lst<SpUmUser *> found;
        EXPECT_EQ(users()->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
        RefPtr<SpUmUser> user(found.IsEmpty() ? nullptr : found.GetHead());
        for (SpUmUser *u : found)
            u->Release();
        return user;
    }
    void save(const QList<UgItem *> &items)
    {
        Lst<SpUmUser *> list;
        for (UgItem *item : items)
            list.AddTail(item->mpoGetUser().get());
        SaveUsersWaitLogic job(vault, users(), long(vault->m_userId), QString(), list, 0, false, QString(), false);
        ASSERT_EQ(ghRunWaitLogic(&job, vault, nullptr), S_OK);
    }
    static QList<long> asList(const Lst<long> &l)
    {
        QList<long> out;
        for (long v : l)
            out.append(v);
        return out;
    }

    alertpane::ScriptedScope prompter;
    VaultInfo *vault = nullptr;
    QList<UgItem *> rows;
};

Lst<unsigned> rightsOf(std::initializer_list<unsigned> values)
{
    Lst<unsigned> out;
    for (unsigned v : values)
        out.AddTail(v);
    return out;
}

constexpr int kEditable = peoplex::kPropFlagEditable | peoplex::kPropFlagSettings;

TEST_F(UserPropVault, ThePageTableHasItsGapsNamesAndHelpTopics)
{
    UserPropModel model({row(QStringLiteral("jane"))}, vault, kEditable, false);
    auto &pages = model.pages();
    EXPECT_EQ(pages[0].name, QStringLiteral("General Properties"));
    EXPECT_EQ(pages[3].pageId, 2);
    EXPECT_EQ(pages[3].ctrlIds, (QList<int> {4011, 4060}));
    EXPECT_EQ(pages[7].name, QStringLiteral("Permissions per File"));
    EXPECT_EQ(pages[17].pageId, 15);
    for (int gap : {2, 8}) {
        EXPECT_EQ(pages[std::size_t(gap)].pageId, -1);
        EXPECT_TRUE(pages[std::size_t(gap)].name.isEmpty());
        EXPECT_TRUE(UserPropModel::soHelpTopic(gap, 0).isEmpty());
    }
    EXPECT_FALSE(ItemPropModel::sbIsKnownPageId(16));
    EXPECT_TRUE(ItemPropModel::sbIsKnownPageId(15));
    EXPECT_EQ(UserPropModel::soHelpTopic(4, 1), QStringLiteral("AssignedFolderPermission"));
    EXPECT_TRUE(UserPropModel::soHelpTopic(4, 2).isEmpty());
    // Without automation mode the link names stay empty.
    EXPECT_EQ(model.categoryNames(), QStringList(16, QString()));
}

TEST_F(UserPropVault, TwoUsersShowMixedStatesAndOnlyClickedRowsChangeThem)
{
    const long a = addUser(QStringLiteral("ann"), rightsOf({1, 4096, 128, 2048}));
    const long b = addUser(QStringLiteral("bob"), rightsOf({4, 4096}));
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    UgItem *ann = row(QStringLiteral("ann"));
    UgItem *bob = row(QStringLiteral("bob"));
    UserPropModel model({ann, bob}, vault, kEditable, true);
    EXPECT_FALSE(model.mbMaySetPassword()); // two users
    EXPECT_EQ(model.moCommandLinks(model.mbMaySetPassword(), true), QList<int> {peoplex::kLinkSettings});
    model.mvReadSystemStates();
    EXPECT_EQ(model.mpoSysRow(1)->miGetState(), 2);
    EXPECT_EQ(model.mpoSysRow(4)->miGetState(), 2);
    EXPECT_EQ(model.mpoSysRow(4096)->miGetState(), 1);
    EXPECT_EQ(model.mpoSysRow(8)->miGetState(), 0);
    EXPECT_EQ(model.mpoSysRow(2048), nullptr);

    const QList<SysPermRow *> listed = model.moListedSysRows(peoplex::gbUseWebClient());
    EXPECT_EQ(listed.size(), 38); // without 4096 and (no "UseWebClient") 128
    for (SysPermRow *r : listed) {
        EXPECT_NE(r->miGetPermission(), 4096);
        EXPECT_NE(r->miGetPermission(), 128);
    }

    // Grant 8 to both; row 1 and row 4 stay mixed and untouched.
    model.mpoSysRow(8)->mvSetCheck(0, 1);
    model.mvTransfer();
    save({ann, bob});
    const RefPtr<SpUmUser> annAfter = reread(QStringLiteral("ann"));
    const RefPtr<SpUmUser> bobAfter = reread(QStringLiteral("bob"));
    for (unsigned v : {1u, 8u, 4096u, 128u, 2048u})
        EXPECT_TRUE(annAfter->mbHasSystemPermission(v)) << v;
    EXPECT_FALSE(annAfter->mbHasSystemPermission(4));
    for (unsigned v : {4u, 8u, 4096u})
        EXPECT_TRUE(bobAfter->mbHasSystemPermission(v)) << v;
    EXPECT_FALSE(bobAfter->mbHasSystemPermission(1));
}

TEST_F(UserPropVault, OneUsersHiddenRightsAreWrittenBackUnchanged)
{
    addUser(QStringLiteral("ann"), rightsOf({4096, 128, 16}));
    UgItem *ann = row(QStringLiteral("ann"));
    UserPropModel model({ann}, vault, kEditable, false);
    model.mvReadSystemStates();
    EXPECT_EQ(model.mpoSysRow(4096)->miGetState(), 1);
    EXPECT_EQ(model.mpoSysRow(128)->miGetState(), 1);
    model.mpoSysRow(16)->mvSetCheck(0, 0);
    Lst<unsigned> granted, revoked;
    model.mvSplitWarnOps(granted, revoked);
    EXPECT_TRUE(granted.Find(4096));
    EXPECT_TRUE(revoked.Find(16));
    model.mvTransfer();
    save({ann});
    const RefPtr<SpUmUser> after = reread(QStringLiteral("ann"));
    EXPECT_TRUE(after->mbHasSystemPermission(4096));
    EXPECT_TRUE(after->mbHasSystemPermission(128));
    EXPECT_FALSE(after->mbHasSystemPermission(16));
}

TEST_F(UserPropVault, APasswordMayBeSetOnlyForOneEditableArchiveServerLogin)
{
    addUser(QStringLiteral("CORP\\win"));
    ASSERT_EQ(daemon.state().addWindowsLogin(kVault, QStringLiteral("CORP\\win"), 0), S_OK);
    struct Case
    {
        const char *name;
        QString login;
        int flags;
        QString options; // empty: the vault's default (option bit 3 set, login creation on)
        bool may;
    };
    const Case cases[] = {
        {"archive-server login", QStringLiteral("jane"), kEditable, QString(), true},
        {"read-only dialog", QStringLiteral("jane"), 0, QString(), false},
        {"Windows login with option bit 3", QStringLiteral("CORP\\win"), kEditable, QString(), false},
        {"Windows login without option bit 3", QStringLiteral("CORP\\win"), kEditable, QStringLiteral("6"), true},
        {"login creation off", QStringLiteral("jane"), kEditable, QStringLiteral("12"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(daemon.state().setValues(kVault, {QStringLiteral("VaultOptions")},
                                           {c.options.isEmpty() ? QStringLiteral("14") : c.options}),
                  S_OK);
        UserPropModel model({row(c.login)}, vault, c.flags, true);
        EXPECT_EQ(model.mbMaySetPassword(), c.may);
        EXPECT_EQ(model.moCommandLinks(model.mbMaySetPassword(), true).contains(peoplex::kLinkSetPassword), c.may);
    }
    UserPropModel noVault({row(QStringLiteral("jane"))}, nullptr, kEditable, true);
    EXPECT_FALSE(noVault.mbMaySetPassword());
}

TEST_F(UserPropVault, SettingAPasswordMakesTheUserAnArchiveServerLogin)
{
    UgItem *jane = row(QStringLiteral("jane"));
    jane->mpoGetUser()->mvSetUserType(2, false);
    UserPropModel model({jane}, vault, kEditable, true);
    model.mvTransfer();
    EXPECT_FALSE(jane->mpoGetUser()->mbGetNewPassword()); // nothing before a password was chosen
    EXPECT_EQ(jane->mpoGetUser()->mlGetUserType(), 2);
    model.mvSetNewPassword(QStringLiteral("n3w-secret"));
    model.mvTransfer();
    EXPECT_TRUE(jane->mpoGetUser()->mbGetNewPassword());
    EXPECT_EQ(QString(jane->mpoGetUser()->moGetPassword()), QStringLiteral("n3w-secret"));
    EXPECT_EQ(jane->mpoGetUser()->mlGetUserType(), 1);
}

TEST_F(UserPropVault, FileVisibilityChoicesAreStoredAndReadBack)
{
    const long design = addGroup(QStringLiteral("Design"));
    addGroup(QStringLiteral("Sales"));
    UgItem *jane = row(QStringLiteral("jane"));
    {
        UserPropModel model({jane}, vault, kEditable, false);
        ASSERT_EQ(model.mhLoadFileVisibility(), S_OK);
        EXPECT_FALSE(model.mbFileRestricted());
        ASSERT_EQ(model.fileRows().size(), 2);
        EXPECT_EQ(model.fileRows()[0]->miGetImage(0), rightsrows::imgCheckDisabledNo); // 4053: disabled list
        model.mvSetFileRestricted(true); // 4054 with no group checked
        model.mvTransfer();
        EXPECT_EQ(asList(jane->mpoGetUser()->moGetDefaultFileGroups()), QList<long> {1});
        model.mvSetFileRestricted(false); // 4053
        model.mvTransfer();
        EXPECT_EQ(asList(jane->mpoGetUser()->moGetDefaultFileGroups()), QList<long> {-1});
        model.mvSetFileRestricted(true);
        model.fileRows()[0]->mvSetCheck(0, 1); // Design (rows by name)
        model.mvTransfer();
        save({jane});
    }
    bool restricted = false;
    Lst<long> ids;
    Lst<SpDocGroupInfo *> all;
    SpDocument *docs = vault->mpoGetSpMgr(1)->mpoGetSp<SpDocument>();
    ASSERT_EQ(docs->mhGetDefaultFilePermissions(jane->mpoGetUser()->mlGetID(), restricted, ids, all), S_OK);
    while (!all.IsEmpty())
        delete all.RemoveHead();
    EXPECT_TRUE(restricted);
    EXPECT_EQ(asList(ids), QList<long> {design});

    // Reopened: the saved choice shows.
    UserPropModel again({row(QStringLiteral("jane"))}, vault, kEditable, false);
    ASSERT_EQ(again.mhLoadFileVisibility(), S_OK);
    EXPECT_TRUE(again.mbFileRestricted());
    EXPECT_EQ(again.fileRows()[0]->meGetCheckState(), CheckState_Granted);
    EXPECT_EQ(again.fileRows()[1]->meGetCheckState(), CheckState_NotGranted);
}

TEST_F(UserPropVault, AMixedFileVisibilityRowCountsAsCheckedForEveryUser)
{
    const long design = addGroup(QStringLiteral("Design"));
    const long sales = addGroup(QStringLiteral("Sales"));
    addUser(QStringLiteral("ann"));
    addUser(QStringLiteral("bob"));
    UgItem *ann = row(QStringLiteral("ann"));
    UgItem *bob = row(QStringLiteral("bob"));
    Lst<long> onlyDesign, both;
    onlyDesign.AddTail(design);
    both.AddTail(design);
    both.AddTail(sales);
    ann->mpoGetUser()->mvSetDefaultFileGroups(onlyDesign);
    bob->mpoGetUser()->mvSetDefaultFileGroups(both);
    save({ann, bob});

    UgItem *ann2 = row(QStringLiteral("ann"));
    UgItem *bob2 = row(QStringLiteral("bob"));
    UserPropModel model({ann2, bob2}, vault, kEditable, false);
    ASSERT_EQ(model.mhLoadFileVisibility(), S_OK);
    EXPECT_TRUE(model.mbFileRestricted());
    ASSERT_EQ(model.fileRows().size(), 2);
    EXPECT_EQ(model.fileRows()[0]->meGetCheckState(), CheckState_Granted); // Design: both
    EXPECT_EQ(model.fileRows()[1]->meGetCheckState(), CheckState_Mixed); // Sales: bob only
    model.mvTransfer();
    EXPECT_EQ(asList(ann2->mpoGetUser()->moGetDefaultFileGroups()), (QList<long> {design, sales}));
    EXPECT_EQ(asList(bob2->mpoGetUser()->moGetDefaultFileGroups()), (QList<long> {design, sales}));
}

TEST_F(UserPropVault, ReadingTheRightsAgainGoesThroughTheProgramAndAFailureEmptiesThem)
{
    FakeAdminServices services;
    hs::setAdminServices(&services);
    ASSERT_FALSE(vault->m_rights.IsEmpty());
    peoplex::gvReadSystemRights(vault);
    EXPECT_EQ(services.reloadedRights, QList<VaultInfo *> {vault});
    EXPECT_FALSE(vault->m_rights.IsEmpty());
    EXPECT_TRUE(prompter->records().isEmpty());

    services.reloadResult = E_VONK_DATABASE_ACCESS;
    prompter->pushAnswer(IDOK);
    peoplex::gvReadSystemRights(vault);
    EXPECT_TRUE(vault->m_rights.IsEmpty());
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(
        prompter->records()[0].text.startsWith(QLatin1String("Error reading permissions from the database.\n")));
    hs::setAdminServices(nullptr);

    // Without the program's services the data layer is asked directly.
    peoplex::gvReadSystemRights(vault);
    EXPECT_TRUE(vault->m_rights.Find(8388608));
}

} // namespace
