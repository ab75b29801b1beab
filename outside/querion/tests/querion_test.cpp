// The data layer against both backends: the same cases run on SQLite (a data
// folder of the test) and on a PostgreSQL server the test starts itself.

#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spdocument.h"
#include "outside/querion/spmasterdb.h"
#include "outside/querion/spmessage.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spmigration.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spuser.h"
#include "outside/querion/spvariables.h"
#include "outside/querion/spworkflow.h"
#include "outside/querion/tests/backends.h"
#include "outside/querion/tests/mgrptr.h"

#include "testsupport/pgserver.h"

#include "platform/com.h"
#include "platform/hresult_codes.h"
#include "platform/protect.h"
#include "testsupport/testenv.h"

#include <QDate>
#include <QFile>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace {

using querion::test::Backend;
using querion::test::g_pgError;
using querion::test::PgServer;

// Gives the server text that provisioning and connecting use for one backend. SQLite needs no
// server, so its text is fixed. For PostgreSQL an empty answer means there is no usable server,
// with the reason left in g_pgError; callers test for the empty text before they use it.
QString serverFor(Backend b)
{
    if (b == Backend::Sqlite)
        return QStringLiteral("localhost");
    return querion::test::sharedServerText(&g_pgError);
}

// SQL login and password of every test vault: the password holds characters
// that would break a spliced statement.
const QString kLogin = QStringLiteral("vault_owner");
const QString kPassword = QStringLiteral("s3cr'et;pw\"");

// Gives each case its own vault: SetUp provisions a login and a fresh database and connects the
// built-in administrator, and TearDown drops the database again. Cases open further sessions with
// connect() to act as other vault users against the same database. The type parameter picks the
// backend, so a case body must hold on both or branch on GetParam().
class QuerionTest : public ::testing::TestWithParam<Backend>
{
protected:
    // Runs before each case. A skip or a fatal failure here keeps googletest from running the case
    // body, but TearDown still runs, so anything set up half-way has to be recognisable there by
    // empty members.
    void SetUp() override
    {
        m_server = serverFor(GetParam());
        if (m_server.isEmpty()) {
            // Two outcomes are kept apart: without PostgreSQL programs on the computer the case is
            // skipped, but when they exist and the server fails to start the case fails, so a
            // broken server cannot pass for a missing one.
            if (PgServer::binFolder().isEmpty())
                GTEST_SKIP() << "PostgreSQL half skipped: " << g_pgError.toStdString();
            FAIL() << "PostgreSQL server did not start: " << g_pgError.toStdString();
        }
        // The counter lives as long as the test process, so the databases are called vault_t1,
        // vault_t2 and so on across all cases and both backends. A database that one case failed
        // to drop therefore does not get in the way of the next.
        static int n = 0;
        m_db = QStringLiteral("vault_t%1").arg(++n);
        // The login has to exist before the next call, which names it for the database. TearDown
        // drops the database but not the login, so this call must also answer S_OK when an earlier
        // case has already made the login on that server.
        ASSERT_EQ(querion::provisionLogin(m_server, kLogin, kPassword, false), S_OK);
        ASSERT_EQ(querion::provisionVaultDatabase(m_server, QStringLiteral("Demo"), m_db, kLogin), S_OK);
        admin = connect(QStringLiteral("Admin"));
        ASSERT_TRUE(admin);
        // Both pointers come out of admin and are fetched after the connection was checked. With a
        // failed connection they stay null and the body does not run.
        users = admin->mpoGetSp<SpUserMgr>();
        user = admin->mpoGetSp<SpUser>();
    }
    // Takes the case's database down, also after a skipped or failed SetUp. Sessions that a case
    // opened in local variables have ended by now, because the body's locals are destroyed before
    // TearDown is called.
    void TearDown() override
    {
        // The administrator's session must end before the drop, since PostgreSQL refuses to drop a
        // database that still has connections. After this line users and user no longer point at
        // anything usable.
        admin.reset();
        if (!m_db.isEmpty() && !m_server.isEmpty())
            querion::dropVaultDatabase(m_server, m_db);
    }

    // Builds the connection record for one vault user. The database login is the same for all of
    // them and moUser alone tells the sessions apart, so the permission cases exercise vault
    // rights and not rights of the database server. A caller that needs a wrong login or database
    // name changes the returned copy.
    SpConnectInfo info(const QString &userName, const QString &password = kPassword) const
    {
        SpConnectInfo ci;
        ci.moServer = m_server;
        ci.moDatabase = m_db;
        ci.moLogin = kLogin;
        ci.moPassword = password;
        ci.moVault = QStringLiteral("Demo");
        ci.moUser = userName;
        return ci;
    }
    // Opens a further session as the given vault user. A failure gives a null pointer, and the
    // code goes out through result first, so a caller can tell why. On that path p goes out of
    // scope and releases the manager that could not connect.
    MgrPtr connect(const QString &userName, HRESULT *result = nullptr)
    {
        auto *m = new SpMgr;
        // MgrPtr's deleter calls Release once, so one reference has to be taken before the pointer
        // is handed over. Without it the count would not match that Release.
        m->AddRef();
        MgrPtr p(m);
        const HRESULT hr = m->mhCreate(SpDbType_Database, info(userName));
        if (result)
            *result = hr;
        if (FAILED(hr))
            return nullptr;
        return p;
    }

    // Creates a user through the data layer and answers its id.
    long createUser(const QString &login, const Lst<unsigned> &rights = {})
    {
        // Id 0 marks the record as a user still to be created; the save writes the new id back
        // into the same object, which is where the return value comes from. The list holds plain
        // pointers, so u has to stay alive across the call.
        RefPtr<SpUmUser> u(new SpUmUser(0, login, QString(login + QStringLiteral(" Full")), QStringLiteral("XX"),
                                        QStringLiteral("data"), rights,
                                        QString(login + QStringLiteral("@example.org"))));
        Lst<SpUmUser *> list;
        list.AddTail(u.get());
        // The acting user is 2, the built-in administrator. EXPECT is used because googletest's
        // ASSERT macros need a function that returns void; a caller that depends on the user
        // checks the returned id itself.
        EXPECT_EQ(users->mhSaveUsers(2, SpStr(), list), S_OK);
        return u->mlGetID();
    }

    // Gives back the references a read handed out, one for each element, and leaves the list empty
    // so the same variable can take the next read. An element is unlinked before its Release
    // because that call may destroy it.
    static void release(Lst<SpUmUser *> &l)
    {
        while (!l.IsEmpty())
            l.RemoveHead()->Release();
    }
    static void release(Lst<SpUmUserGroup *> &l)
    {
        while (!l.IsEmpty())
            l.RemoveHead()->Release();
    }

    // Empty when the backend has no server to offer; TearDown then has nothing to drop.
    QString m_server;
    // Stays empty until SetUp has got past the server check, which tells TearDown whether a
    // database may exist.
    QString m_db;
    MgrPtr admin;
    // Borrowed from admin, like user below: neither is released by the fixture and neither may be
    // used after admin is reset.
    SpUserMgr *users = nullptr;
    SpUser *user = nullptr;
};

// The caller passes the database version it was built for and mhGetSysInfo compares it with the
// vault's. A different version is an error code, but the record is complete in both cases, so a
// caller can still say which version it found.
TEST_P(QuerionTest, SystemInfoAnswersVersion3402AndFlagsAMismatch)
{
    EXPECT_EQ(admin->mlGetDbVersion(), 3402);
    auto *sys = admin->mpoGetSp<SpSysInfo>();
    ASSERT_NE(sys, nullptr);
    // An area can be asked for by type or by its numeric id, and both ways must lead to the same
    // object.
    EXPECT_EQ(admin->mpoGetProc(SPID_SpSysInfo), sys);

    VelmoraSysInfo info;
    EXPECT_EQ(sys->mhGetSysInfo(info, 3402), S_OK);
    EXPECT_EQ(info.mlDbVersion, 3402);
    EXPECT_EQ(info.mlRevision, 1);
    EXPECT_FALSE(QString(info.moVaultGUID).isEmpty());

    VelmoraSysInfo other;
    EXPECT_EQ(sys->mhGetSysInfo(other, 3300), E_VONK_VERSION_MISMATCH);
    EXPECT_EQ(other.mlDbVersion, 3402); // the record is filled all the same
    EXPECT_EQ(other.moVaultGUID, info.moVaultGUID);
}

// Covers the login look-up of the administrator and of unknown names, and the rule for the last
// error text: a failing call leaves one, and the next successful call wipes it. The pairs of
// failure and success are ordered for that, so they cannot be swapped.
TEST_P(QuerionTest, AdminLoginInfoAndUnknownUsers)
{
    long id = 0, version = -1;
    Lst<unsigned> rights;
    EXPECT_EQ(user->mhGetAdminLoginInfo(QStringLiteral("Admin"), id, rights, version), S_OK);
    // User id 2 is the built-in administrator. The other cases rely on this number wherever they
    // pass 2 as the acting user.
    EXPECT_EQ(id, 2);
    // The built-in administrator lists every system right (the program
    // enables its vault commands by this list), never the blocked mark.
    EXPECT_TRUE(rights.Find(1u) && rights.Find(0x800000u) && rights.Find(1034u)) << rights.GetCount();
    EXPECT_FALSE(rights.Find(0x8000000u));

    EXPECT_EQ(user->mhGetAdminLoginInfo(QStringLiteral("nobody"), id, rights, version), E_VONK_INVALID_NAME);
    EXPECT_FALSE(Sp::moGetLastError().isEmpty());
    // GetErrorInfo hands over a reference to the thread's error object and clears the slot, so the
    // object must be released here.
    IErrorInfo *err = nullptr; // the failure also left the thread's error information
    ASSERT_EQ(GetErrorInfo(0, &err), S_OK);
    err->Release();
    EXPECT_EQ(user->mhGetUserID(QStringLiteral("nobody"), id), E_VONK_INVALID_NAME);
    // Look-ups ignore case.
    EXPECT_EQ(user->mhGetUserID(QStringLiteral("ADMIN"), id), S_OK);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(Sp::moGetLastError(), QString()) << "a later success leaves no text of the failure before it";
    // The manager's own calls and the server checks start afresh as well.
    EXPECT_EQ(admin->mhExecute(QStringLiteral("drop table users"), false, false), E_INVALIDARG);
    EXPECT_FALSE(Sp::moGetLastError().isEmpty());
    EXPECT_EQ(admin->mlGetDbVersion(), 3402);
    EXPECT_EQ(Sp::moGetLastError(), QString());
    // The same rule for static calls that work without any manager: the wrong password leaves a
    // text, and the right one removes it.
    bool isAdmin = false;
    EXPECT_EQ(SpMasterDb::mhCheckLogin(m_server, kLogin, QStringLiteral("wrong"), isAdmin), E_VONK_LOGIN_FAILED);
    EXPECT_FALSE(Sp::moGetLastError().isEmpty());
    EXPECT_EQ(SpMasterDb::mhCheckLogin(m_server, kLogin, kPassword, isAdmin), S_OK);
    EXPECT_EQ(Sp::moGetLastError(), QString());
}

// Logins the database server checks itself. The test's server trusts every
// role over loopback, as a server with "trust" for this computer does: a
// role it has is a login of the server with any password (the superuser an
// administrator, who may then open any vault database), a name it has no
// role for is none, and a login of the catalogue's own is still checked by
// its own password. The data layer's own account is the role libpq's
// settings name. The embedded data folder has no roles and no such account.
TEST_P(QuerionTest, ARoleTheServerLetsInIsALogin)
{
    // One table serves both backends. Where they differ, the expected value is worked out from
    // this flag: the postgres role logs in as an administrator on the server, and is an unknown
    // login in the data folder.
    const bool pg = GetParam() == Backend::Postgres;
    const struct
    {
        QString login, password;
        HRESULT result;
        bool admin;
    } rows[] = {
        {QStringLiteral("postgres"), QStringLiteral("any password"), pg ? S_OK : E_VONK_LOGIN_FAILED, pg},
        {QStringLiteral("postgres"), QString(), pg ? S_OK : E_VONK_LOGIN_FAILED, pg},
        {QStringLiteral("no_such_role"), QString(), E_VONK_LOGIN_FAILED, false},
        {kLogin, QStringLiteral("wrong"), E_VONK_LOGIN_FAILED, false},
        // In an embedded data folder every login of the folder's account is an administrator.
        {kLogin, kPassword, S_OK, !pg},
    };
    for (const auto &r : rows) {
        // Starts as the opposite of the expected value, so the comparison below passes only if the
        // call really writes the flag. That includes the failing rows, where it must come back
        // false.
        bool isAdmin = !r.admin;
        EXPECT_EQ(SpMasterDb::mhCheckLogin(m_server, r.login, r.password, isAdmin), r.result)
            << r.login.toStdString() << "/" << r.password.toStdString();
        EXPECT_EQ(isAdmin, r.admin) << r.login.toStdString();
    }
    // The check above only asks whether a login is good. Here the same role opens the vault,
    // although the database was provisioned for another login, and still names a vault user of its
    // own choice.
    SpConnectInfo ci = info(QStringLiteral("Admin"));
    ci.moLogin = QStringLiteral("postgres");
    ci.moPassword = QStringLiteral("any password");
    RefPtr<SpMgr> asRole(new SpMgr);
    EXPECT_EQ(asRole->mhCreate(SpDbType_Database, ci), pg ? S_OK : E_VONK_LOGIN_FAILED);

    SpStr account;
    bool accountIsAdmin = false;
    // Without a server there is no account to name: the call answers E_INVALIDARG, the text stays
    // empty and the administrator flag false.
    EXPECT_EQ(SpMasterDb::mhGetServerAccount(m_server, account, accountIsAdmin), pg ? S_OK : E_INVALIDARG);
    EXPECT_EQ(account, pg ? QStringLiteral("postgres") : QString());
    EXPECT_EQ(accountIsAdmin, pg);
}

// A user's effective rights are the union of his own list and the lists of his groups. The case
// gives bob one right directly and two through a group, and then asks for single rights and for
// the whole list.
TEST_P(QuerionTest, SystemRightsComeFromTheUserAndTheGroups)
{
    Lst<unsigned> own;
    own.AddTail(0x10000);
    const long bob = createUser(QStringLiteral("bob"), own);
    ASSERT_GT(bob, 2);

    Lst<unsigned> groupRights;
    groupRights.AddTail(1);
    groupRights.AddTail(1025);
    // The group is new because its id is 0, and its member is added before the save, so the
    // membership and the rights are stored by the same call.
    RefPtr<SpUmUserGroup> g(new SpUmUserGroup(0, QStringLiteral("Admins"), groupRights, SpStr(), false));
    g->mvAddMember(bob, QStringLiteral("bob"), SpStr(), SpStr(), true, 0, true);
    Lst<SpUmUserGroup *> groups;
    groups.AddTail(g.get());
    ASSERT_EQ(users->mhSaveGroups(2, groups), S_OK);

    struct Row
    {
        long user;
        unsigned right;
        HRESULT expected;
    } const rows[] = {
        {bob, 0x10000, S_OK}, // own right
        {bob, 1, S_OK}, // through the group
        {bob, 1025, S_OK}, // plain-number rights are list values too
        {bob, 128, S_FALSE}, // held by no one
        {2, 0x2000000, S_OK}, // the built-in Admin holds every right
    };
    for (const Row &r : rows)
        EXPECT_EQ(user->mhHasSystemRight(r.user, r.right), r.expected) << "user " << r.user << " right " << r.right;

    Lst<unsigned> rights;
    rights.AddTail(999); // refilled, not appended to
    EXPECT_EQ(user->mhGetSystemRights(bob, rights), S_OK);
    // Three values: 0x10000 of his own, and 1 and 1025 from the group. The 999 put in beforehand
    // must be gone.
    EXPECT_EQ(rights.GetCount(), 3);
    EXPECT_EQ(rights.Find(999), nullptr);
}

// Follows two users through their life: created with id 0, read back, one deleted, found again
// among the inactive ones and restored. The built-in administrator closes the case as the one user
// that cannot be deleted.
TEST_P(QuerionTest, SaveUsersCreatesIdZeroUsersAndDeletedMarkHidesThem)
{
    RefPtr<SpUmUser> a(new SpUmUser(0, QStringLiteral("alice"), QStringLiteral("Alice A"), QStringLiteral("AA"),
                                    SpStr(), {}, QStringLiteral("alice@example.org")));
    RefPtr<SpUmUser> b(
        new SpUmUser(0, QStringLiteral("bruno"), QStringLiteral("Bruno B"), SpStr(), SpStr(), {}, SpStr()));
    // Set before the first save, so the value has to travel with the creation of the user; there
    // is no id yet under which it could be stored on its own.
    a->mvSetSettingsVar(36, QStringLiteral("away"));
    Lst<SpUmUser *> list;
    list.AddTail(a.get());
    list.AddTail(b.get());
    // The text beside the acting user is the language for users this save creates. It ends up in
    // their settings variable 0, which is read back below.
    ASSERT_EQ(users->mhSaveUsers(2, QStringLiteral("de"), list), S_OK);
    EXPECT_GT(a->mlGetID(), 2);
    // Ids are handed out in list order, so the second record gets the higher one.
    EXPECT_GT(b->mlGetID(), a->mlGetID());
    EXPECT_EQ(a->meGetModifiedFlag(), SpUmObj::New); // the save keeps the modification state

    Lst<SpUmUser *> read;
    ASSERT_EQ(users->mhGetUsers(read, true, a->mlGetID(), SpStr()), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(read.GetHead()->moGetFullName(), SpStr(QStringLiteral("Alice A")));
    EXPECT_EQ(read.GetHead()->moGetEmail(), SpStr(QStringLiteral("alice@example.org")));
    EXPECT_EQ(read.GetHead()->moGetSettingsVar(36), SpStr(QStringLiteral("away")));
    EXPECT_EQ(read.GetHead()->moGetSettingsVar(0), SpStr(QStringLiteral("de"))); // language of new users
    EXPECT_EQ(read.GetHead()->refCount(), 1); // one reference for the caller
    release(read);

    // Delete bruno.
    b->mvSetDeleted(true);
    // The deletion is an ordinary save of a marked record. The same object is used that was
    // created above, so it already carries the id that the save needs.
    Lst<SpUmUser *> del;
    del.AddTail(b.get());
    ASSERT_EQ(users->mhSaveUsers(2, SpStr(), del), S_OK);

    Lst<SpUser::UserData> enabled;
    ASSERT_EQ(user->mhGetAllEnabled(enabled), S_OK);
    for (const auto &e : enabled)
        EXPECT_NE(e.mlID, b->mlGetID());
    EXPECT_EQ(enabled.GetCount(), 2); // Admin and alice
    ASSERT_EQ(users->mhGetUsers(read, true, 0, QStringLiteral("bruno")), S_OK);
    EXPECT_TRUE(read.IsEmpty());
    long count = 0;
    // With false the count leaves the built-in administrator out: alice alone remains, while the
    // list of enabled users above has two entries. Passing true counts Admin as well.
    EXPECT_EQ(users->mhGetUsersCount(count, false), S_OK);
    EXPECT_EQ(count, 1);

    // Still readable with active-only false, with the login freed by a suffix.
    ASSERT_EQ(users->mhGetUsers(read, false, b->mlGetID(), SpStr()), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_FALSE(read.GetHead()->mbIsActive());
    EXPECT_TRUE(QString(read.GetHead()->moGetName()).startsWith(QStringLiteral("bruno (")));
    release(read);

    // Restore brings the login back.
    EXPECT_EQ(users->mhRestoreUser(2, b->mlGetID()), S_OK);
    long id = 0;
    // The login is asked for in another case than it was created in, and it has to lead to the old
    // id: restoring revives the same row and makes no new user.
    EXPECT_EQ(user->mhGetUserID(QStringLiteral("Bruno"), id), S_OK);
    EXPECT_EQ(id, b->mlGetID());

    // The built-in Admin is never deleted.
    ASSERT_EQ(users->mhGetUsers(read, true, 2, SpStr()), S_OK);
    read.GetHead()->mvSetDeleted(true);
    EXPECT_EQ(users->mhSaveUsers(2, SpStr(), read), E_VONK_PERMISSION_DENIED);
    release(read);
}

// Many new users in one save go in many to a statement (600 cross the row
// chunks): each reads back with its own fields, its language and its history
// row. A user deleted in the same list, ahead of a new user of its login,
// frees the login first.
TEST_P(QuerionTest, ManyNewUsersOfOneSaveReadBackWithTheirSettingsAndHistory)
{
    // This user is to be deleted and her login given to a new user within one save, which works
    // only if the deletion is carried out before the new rows are written.
    const long doraId = createUser(QStringLiteral("dora"));
    Lst<SpUmUser *> found;
    ASSERT_EQ(users->mhGetUsers(found, true, doraId, SpStr()), S_OK);
    ASSERT_EQ(found.GetCount(), 1);
    // The read handed out one reference for the caller. dora takes one of its own before release()
    // drops that one, otherwise the record would be gone before it is marked.
    RefPtr<SpUmUser> dora(found.GetHead());
    release(found);
    dora->mvSetDeleted(true);

    constexpr int kMany = 600;
    QList<RefPtr<SpUmUser>> made;
    Lst<SpUmUser *> list;
    list.AddTail(dora.get());
    for (int i = 0; i < kMany; ++i) {
        // The last of the 600 records, index 599, takes over the login dora. It stands far from
        // the deletion at the head of the list, so the two are not neighbours in the work of the
        // save.
        const QString login = i == kMany - 1 ? QStringLiteral("dora") : QStringLiteral("many%1").arg(i);
        made.append(RefPtr<SpUmUser>(new SpUmUser(0, login, QStringLiteral("Many %1").arg(i), SpStr(), SpStr(), {},
                                                  QString(login + QStringLiteral("@example.org")))));
        list.AddTail(made.last().get());
    }
    ASSERT_EQ(users->mhSaveUsers(2, QStringLiteral("fr"), list), S_OK);

    long count = 0;
    ASSERT_EQ(users->mhGetUsersCount(count, true), S_OK);
    // 600 new users and Admin make 601. The deleted dora is not counted, so a deletion that failed
    // to happen would show here as 602.
    EXPECT_EQ(count, kMany + 1); // and Admin
    // Samples at the ends and on both sides of 256 and 512, where a slip in splitting rows into
    // statements would give a record the fields of its neighbour.
    for (int i : {0, 1, 255, 256, 511, 512, 513, kMany - 2, kMany - 1}) {
        Lst<SpUmUser *> read;
        ASSERT_EQ(users->mhGetUsers(read, true, made[i]->mlGetID(), SpStr()), S_OK);
        ASSERT_EQ(read.GetCount(), 1) << i;
        EXPECT_EQ(read.GetHead()->moGetName(), made[i]->moGetName()) << i;
        EXPECT_EQ(read.GetHead()->moGetFullName(), SpStr(QStringLiteral("Many %1").arg(i))) << i;
        EXPECT_EQ(read.GetHead()->moGetSettingsVar(0), SpStr(QStringLiteral("fr"))) << i;
        release(read);
        ChroniclexItem *items = nullptr;
        long rows = 0;
        ASSERT_EQ(users->mhGetUserHistory(items, rows, made[i]->mlGetID(), SpStr()), S_OK);
        // One creation row for each user. More would mean that a chunk was written twice, none
        // that it was skipped.
        EXPECT_EQ(rows, 1) << i;
        // The history comes back as a block that belongs to the caller, so each successful read is
        // paired with this call.
        CoTaskMemFree(items);
    }
    EXPECT_NE(made.last()->mlGetID(), doraId);
}

// Fills a group with one value of nearly each kind it can hold, saves it once and compares
// everything after a read by name. The same record is then changed, renamed and deleted, and its
// history has to show these three steps.
TEST_P(QuerionTest, SaveGroupsRoundTripsMembersPermissionsWarningsTypeAndOriginalName)
{
    const long carl = createUser(QStringLiteral("carl"));
    const long dora = createUser(QStringLiteral("dora"));
    long folder = 0;
    // Folder 1 is the root of the vault, so the new folder's path is \Projects\. It is made first
    // because the folder right below needs a real folder id to be read back with its path.
    ASSERT_EQ(admin->mpoGetSp<SpProject>()->mhAddFolder(2, 1, QStringLiteral("Projects"), folder), S_OK);

    Lst<unsigned> rights;
    rights.AddTail(0x10000);
    rights.AddTail(1030);
    RefPtr<SpUmUserGroup> g(new SpUmUserGroup(0, QStringLiteral("Design"), rights, QStringLiteral("Designers"), true));
    g->mvSetType(1);
    g->mvSetOriginalName(QStringLiteral("CORP\\Design Team"));
    g->mvAddMember(carl, QStringLiteral("carl"), SpStr(), SpStr(), true, 0, true);
    g->mvAddMember(dora, QStringLiteral("dora"), SpStr(), SpStr(), true, 0, true);
    // The mask is wider than 32 bits: 0x800000001 has bit 35 and bit 0 set. A column or variable
    // of 32 bits on the way would return 1.
    g->mvAddFolderRights(folder, QStringLiteral("\\Projects\\"), 0x800000001LL);
    g->mvSetStatusRights(7, QStringLiteral("Released"), 0x3);
    g->mvSetTransitionRights(7, 12, 0x1);
    g->mvSetSearchCardRights(40, QStringLiteral("Find parts"), true);
    g->mvSetBOMRights(55, QStringLiteral("BOM"), 2, 0xC00);
    g->mvAddCustomColumnSet(9, true);
    Lst<SpUmAgent::BlockWarning> warnings;
    warnings.AddTail({4, 1});
    warnings.AddTail({17, 3});
    g->mvSetBlockingWarnings(warnings);
    Lst<SpUmUserGroup *> save;
    save.AddTail(g.get());
    ASSERT_EQ(users->mhSaveGroups(2, save), S_OK);
    ASSERT_GT(g->mlGetID(), 0);

    Lst<SpUmUserGroup *> read;
    ASSERT_EQ(users->mhGetGroups(read, 0, QStringLiteral("design")), S_OK); // by name, any case
    ASSERT_EQ(read.GetCount(), 1);
    // r points into read and holds no reference of its own. It stays valid for the rename and the
    // deletion below because read is released only after both.
    SpUmUserGroup *r = read.GetHead();
    EXPECT_EQ(r->mlGetID(), g->mlGetID());
    EXPECT_EQ(r->moGetDescription(), SpStr(QStringLiteral("Designers")));
    EXPECT_TRUE(r->mbGetAutoAdd());
    EXPECT_EQ(r->mlGetType(), 1);
    EXPECT_EQ(r->moGetOriginalName(), SpStr(QStringLiteral("CORP\\Design Team")));
    EXPECT_TRUE(r->mbHasMember(carl, 0));
    EXPECT_TRUE(r->mbHasMember(dora, 0));
    EXPECT_EQ(r->moGetMembers().GetCount(), 2);
    EXPECT_EQ(r->moGetSystemPermissions().GetCount(), 2);
    EXPECT_TRUE(r->mbHasSystemPermission(1030));
    EXPECT_EQ(r->mllGetFolderRights(folder), 0x800000001LL);
    EXPECT_EQ(r->moGetFolderRights().GetHead()->moGetPath(), SpStr(QStringLiteral("\\Projects\\")));
    EXPECT_EQ(r->meGetStatusRights(7, QStringLiteral("Released")), 0x3);
    EXPECT_EQ(r->meGetTransitionRights(7, 12), 0x1u);
    EXPECT_EQ(r->meGetBOMRights(55), 0xC00u);
    EXPECT_TRUE(r->mbGetIsColumnSetDefault(9));
    ASSERT_EQ(r->moGetSearchCardRights().GetCount(), 1);
    EXPECT_TRUE(r->moGetSearchCardRights().GetHead()->mbGranted);
    EXPECT_EQ(r->moGetBlockingWarnings().GetCount(), 2);
    EXPECT_TRUE(r->moGetBlockingWarnings().Find({17, 3}) != nullptr);
    // A record fresh from the vault counts as unchanged until one of its setters is called.
    EXPECT_EQ(r->meGetModifiedFlag(), SpUmObj::Unchanged);

    // A user's memberships name the group.
    Lst<SpUmUser *> carlRead;
    ASSERT_EQ(users->mhGetUsers(carlRead, true, carl, SpStr()), S_OK);
    ASSERT_EQ(carlRead.GetHead()->moGetMemberships().GetCount(), 1);
    EXPECT_EQ(carlRead.GetHead()->moGetMemberships().GetHead().moGroupName, SpStr(QStringLiteral("Design")));
    release(carlRead);

    // Removing a member and renaming sticks; deleting removes the group.
    r->mvDeleteMember(dora, 0, false);
    r->mvSetName(QStringLiteral("Design 2"));
    // Saves the list that was read, after editing its one element in place. Reading, changing and
    // saving the same records is the normal way to update a group.
    ASSERT_EQ(users->mhSaveGroups(2, read), S_OK);
    long id = 0;
    EXPECT_EQ(users->mhGetGroupID(QStringLiteral("design 2"), id), S_OK);
    EXPECT_EQ(id, g->mlGetID());
    // A group name that does not exist is answered with S_FALSE, not with an error as for users.
    // The variable is passed to further calls below as the group's id, so this miss must leave its
    // value alone.
    EXPECT_EQ(users->mhGetGroupID(QStringLiteral("Design"), id), S_FALSE);
    Lst<SpUmUser *> members;
    ASSERT_EQ(users->mhGetGroupUsers(id, members), S_OK);
    EXPECT_EQ(members.GetCount(), 1);
    release(members);

    r->mvSetDeleted(true);
    ASSERT_EQ(users->mhSaveGroups(2, read), S_OK);
    release(read);
    // Reading a deleted group by its id is a success with an empty list, not an error.
    ASSERT_EQ(users->mhGetGroups(read, id, SpStr()), S_OK);
    EXPECT_TRUE(read.IsEmpty());

    // History of the group: created, changed, deleted.
    ChroniclexItem *items = nullptr;
    long count = 0;
    ASSERT_EQ(users->mhGetGroupHistory(items, count, id, SpStr()), S_OK);
    // One entry for each save: kind 1 for the creation, 2 for the change and 3 for the deletion,
    // oldest first. The removal of a member and the rename were one save and so make one entry.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(items[0].mlKind, 1);
    EXPECT_EQ(items[2].mlKind, 3);
    CoTaskMemFree(items);
}

// A user's state and transition permissions saved again hold what the
// record holds, whether the save changes a few rows (written one by one) or
// many (the user's rows rewritten), with rows added, changed and dropped.
TEST_P(QuerionTest, WorkflowPermissionsSavedAgainHoldWhatTheRecordHolds)
{
    const long id = createUser(QStringLiteral("wanda"));
    using Rows = std::map<std::pair<long, QString>, std::int64_t>;
    // Flattens both permission lists into one map so that two records can be compared at once.
    // States use their name as the key and transitions the text of their id; names such as "State
    // 5" never equal a plain number such as "105", so the two kinds do not overwrite each other.
    const auto rowsOf = [](const SpUmAgent &a) {
        Rows out;
        for (const SpUmStateRights &r : a.moGetStatusRightsList())
            out[{r.mlWorkflowID, r.moStateName}] = r.mllMask;
        for (const SpUmTransitionRights &r : a.moGetTransitionRightsList())
            out[{r.mlWorkflowID, QString::number(r.mlTransitionID)}] = r.mlMask;
        return out;
    };
    // Reads the user afresh and returns the record with a reference of its own, so the list can be
    // released at once. Anything but exactly one hit gives a null pointer, which the caller
    // asserts on.
    const auto readBack = [&]() -> RefPtr<SpUmUser> {
        Lst<SpUmUser *> read;
        EXPECT_EQ(users->mhGetUsers(read, true, id, SpStr()), S_OK);
        RefPtr<SpUmUser> u = read.GetCount() == 1 ? RefPtr<SpUmUser>(read.GetHead()) : nullptr;
        release(read);
        return u;
    };
    struct Step
    {
        const char *name;
        std::function<void(SpUmUser &)> edit;
    };
    // Each step edits what the previous one left in the vault, so their order matters. The sizes
    // are chosen to lie on both sides of the choice between writing single rows and rewriting the
    // user's whole set.
    const Step steps[] = {{"rows of a new save",
                           [](SpUmUser &u) {
                               // Makes 60 state rows and 60 transition rows over the workflows 7,
                               // 8 and 9. Row i belongs to workflow 7 + i % 3, so "State 4" and
                               // transition 104 are in workflow 8; the later steps use the same
                               // formula to hit existing rows.
                               for (int i = 0; i < 60; ++i) {
                                   u.mvSetStatusRights(7 + i % 3, QStringLiteral("State %1").arg(i), 0x1 + i);
                                   u.mvSetTransitionRights(7 + i % 3, 100 + i, 0x1 + i % 7);
                               }
                           }},
                          {"a few changed, dropped and added",
                           [](SpUmUser &u) {
                               // Changes "State 0" from mask 1 to 4, drops "State 1" and adds one
                               // state, then does the same to the transitions. That is six touched
                               // rows, and the total stays at 120. The added state resembles
                               // "State 2" but is another name, so the old row must survive beside
                               // it.
                               u.mvSetStatusRights(7, QStringLiteral("State 0"), 0x4);
                               u.mvRemoveStatusRights(8, QStringLiteral("State 1"));
                               u.mvSetStatusRights(9, QStringLiteral("State 2 (new name)"), 0x3);
                               u.mvSetTransitionRights(7, 100, 0x3);
                               u.mvRemoveTransitionRights(8, 101);
                               u.mvSetTransitionRights(9, 500, 0x2);
                           }},
                          {"many changed and dropped",
                           [](SpUmUser &u) {
                               // Of the 57 numbers from 3 to 59 the 29 odd ones lose their state
                               // row and the 28 even ones get a new mask, while all 57 transitions
                               // are set to 7. What remains is 31 states and 60 transitions, 91
                               // rows.
                               for (int i = 3; i < 60; ++i) {
                                   if (i % 2)
                                       u.mvRemoveStatusRights(7 + i % 3, QStringLiteral("State %1").arg(i));
                                   else
                                       u.mvSetStatusRights(7 + i % 3, QStringLiteral("State %1").arg(i), 0x100);
                                   u.mvSetTransitionRights(7 + i % 3, 100 + i, 0x7);
                               }
                           }},
                          {"every row dropped", [](SpUmUser &u) {
                               while (!u.moGetStatusRightsList().IsEmpty()) {
                                   // Copied by value on purpose: the removal destroys the list
                                   // element, so a reference to the head would dangle while its
                                   // fields are still being used as arguments.
                                   const SpUmStateRights r = u.moGetStatusRightsList().GetHead();
                                   u.mvRemoveStatusRights(r.mlWorkflowID, r.moStateName);
                               }
                               while (!u.moGetTransitionRightsList().IsEmpty()) {
                                   const SpUmTransitionRights r = u.moGetTransitionRightsList().GetHead();
                                   u.mvRemoveTransitionRights(r.mlWorkflowID, r.mlTransitionID);
                               }
                           }}};
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        RefPtr<SpUmUser> u = readBack();
        ASSERT_TRUE(u);
        step.edit(*u);
        // Taken before the save, so the comparison is against what the caller asked for and not
        // against anything the save may have done to the record.
        const Rows wanted = rowsOf(*u);
        Lst<SpUmUser *> save;
        save.AddTail(u.get());
        ASSERT_EQ(users->mhSaveUsers(2, SpStr(), save), S_OK);
        const RefPtr<SpUmUser> stored = readBack();
        ASSERT_TRUE(stored);
        EXPECT_EQ(rowsOf(*stored), wanted);
        // The map folds rows with equal keys into one, so a row stored twice would not show in the
        // comparison above. Comparing the plain list lengths with the size of the map catches it.
        EXPECT_EQ(stored->moGetStatusRightsList().GetCount() + stored->moGetTransitionRightsList().GetCount(),
                  int(wanted.size()));
    }
}

// The database login is checked before the vault user matters: Admin is a valid vault user
// throughout, and the failures come from the login's name or password. The manager is also reused
// after a failed attempt, so a refusal must leave it able to take another mhCreate.
TEST_P(QuerionTest, LoginIsRefusedForAWrongPasswordOrUnknownLogin)
{
    auto *m = new SpMgr;
    m->AddRef();
    EXPECT_EQ(m->mhCreate(SpDbType_Database, info(QStringLiteral("Admin"), QStringLiteral("wrong"))),
              E_VONK_LOGIN_FAILED);
    m->Release();

    SpConnectInfo ci = info(QStringLiteral("Admin"));
    ci.moLogin = QStringLiteral("intruder");
    m = new SpMgr;
    m->AddRef();
    EXPECT_EQ(m->mhCreate(SpDbType_Database, ci), E_VONK_LOGIN_FAILED);
    // A database type outside the known values is an argument error and must not be reported as a
    // failed login, although the rest of the record is right.
    EXPECT_EQ(m->mhCreate(SpDbType(2), info(QStringLiteral("Admin"))), E_INVALIDARG);
    // A database name that would leave the data folder never reaches the backend.
    ci = info(QStringLiteral("Admin"));
    ci.moDatabase = QStringLiteral("../etc");
    EXPECT_EQ(m->mhCreate(SpDbType_Database, ci), E_INVALIDARG);
    m->Release();
}

// The same five writes are tried by a user with the right, by the built-in administrator and by a
// user without it. Reading the setting has to work for all three.
TEST_P(QuerionTest, IndexingSettingsNeedTheIndexingRight)
{
    Lst<unsigned> indexing;
    indexing.AddTail(0x20000000u);
    createUser(QStringLiteral("ivy"), indexing);
    createUser(QStringLiteral("pat"));
    // The sessions are opened after the users were saved, since connecting names an existing vault
    // user.
    MgrPtr asIvy = connect(QStringLiteral("ivy"));
    MgrPtr asPat = connect(QStringLiteral("pat"));
    ASSERT_TRUE(asIvy && asPat);
    struct Holder
    {
        const char *name;
        SpMgr *mgr;
        HRESULT expected;
    } const holders[] = {{"the right", asIvy.get(), S_OK},
                         {"the built-in administrator", admin.get(), S_OK},
                         {"no right", asPat.get(), E_VONK_PERMISSION_DENIED}};
    for (const Holder &h : holders) {
        SCOPED_TRACE(h.name);
        auto *sys = h.mgr->mpoGetSp<SpSysInfo>();
        bool type = true;
        // One method both writes and reads: true as the second argument stores the value, and
        // false fills it from the vault.
        EXPECT_EQ(sys->mhGetSetIndexingType(type, true), h.expected);
        EXPECT_EQ(sys->mhSetVaultIndexed(true), h.expected);
        EXPECT_EQ(sys->mhSetVaultArchiveRoot(u"A:\\Arch\\|"), h.expected);
        EXPECT_EQ(sys->mhCreateIndexServerLink(), h.expected);
        EXPECT_EQ(sys->mhDropIndexServerLink(), h.expected);
        // Reading needs no right.
        bool read = false;
        EXPECT_EQ(sys->mhGetSetIndexingType(read, false), S_OK);
    }
    // The refused writes changed nothing after the allowed ones.
    auto *sys = asPat->mpoGetSp<SpSysInfo>();
    // Starts as false, so the true expected below has to come from the vault, where the two
    // allowed writers put it.
    bool type = false;
    ASSERT_EQ(sys->mhGetSetIndexingType(type, false), S_OK);
    EXPECT_TRUE(type);
}

// One row of mail settings is saved twice by users who hold the right and attacked in two ways
// that must fail. The values and the history are then checked to reflect exactly the two good
// saves.
TEST_P(QuerionTest, MailSettingsNeedTheMessageSystemRightAndEachSaveIsHistory)
{
    Lst<unsigned> messages;
    messages.AddTail(0x100000u);
    const long mia = createUser(QStringLiteral("mia"), messages);
    const long pat = createUser(QStringLiteral("pat"));
    MgrPtr asMia = connect(QStringLiteral("mia"));
    MgrPtr asPat = connect(QStringLiteral("pat"));
    ASSERT_TRUE(asMia && asPat);

    auto *mail = asMia->mpoGetSp<SpMessage>();
    ASSERT_TRUE(mail);
    MailSettings read;
    // Before the first save there is nothing stored, which is S_FALSE and no error. The record
    // then shows its defaults, of which port 25 is checked.
    EXPECT_EQ(mail->mhGetMailSettings(read), S_FALSE);
    EXPECT_EQ(read.mlPort, 25);

    MailSettings s;
    s.mbEnabled = true;
    s.moSmtpServer = QStringLiteral("smtp.example.test");
    s.mlPort = 587;
    s.mlSecurity = 1;
    s.moSenderAddress = QStringLiteral("vault@example.test");
    s.moSenderName = QStringLiteral("Vault");
    s.mbAuthenticate = true;
    s.moUser = QStringLiteral("mailer");
    s.moProtectedPassword = QStringLiteral("AQID");
    ASSERT_EQ(mail->mhSetMailSettings(s, mia), S_OK);
    s.mlPort = 465;
    s.mlSecurity = 2;
    // The second save comes from another session and another user, so the history can show that it
    // records who saved each time.
    ASSERT_EQ(admin->mpoGetSp<SpMessage>()->mhSetMailSettings(s, 2), S_OK);

    // Without the right nothing is stored; bad values are refused.
    MailSettings other = s;
    other.moSmtpServer = QStringLiteral("evil.test");
    EXPECT_EQ(asPat->mpoGetSp<SpMessage>()->mhSetMailSettings(other, pat), E_VONK_PERMISSION_DENIED);
    // This attempt comes from the user who holds the right, so the refusal can only come from the
    // port. The copy still names the other server, which must not show up in the read below.
    other.mlPort = 0;
    EXPECT_EQ(mail->mhSetMailSettings(other, mia), E_INVALIDARG);

    // Read through the session of the user who may not write: looking at the settings needs no
    // right, and it sees what the other two sessions stored.
    ASSERT_EQ(asPat->mpoGetSp<SpMessage>()->mhGetMailSettings(read), S_OK);
    EXPECT_TRUE(read.mbEnabled);
    EXPECT_EQ(read.moSmtpServer, QStringLiteral("smtp.example.test"));
    EXPECT_EQ(read.mlPort, 465);
    EXPECT_EQ(read.mlSecurity, 2);
    EXPECT_EQ(read.moSenderAddress, QStringLiteral("vault@example.test"));
    EXPECT_EQ(read.moSenderName, QStringLiteral("Vault"));
    EXPECT_TRUE(read.mbAuthenticate);
    EXPECT_EQ(read.moUser, QStringLiteral("mailer"));
    EXPECT_EQ(read.moProtectedPassword, QStringLiteral("AQID"));

    ChroniclexItem *items = nullptr;
    long count = 0;
    ASSERT_EQ(mail->mhGetMessageSystemHistory(items, count), S_OK);
    // Two entries for two good saves; neither the refused nor the invalid one left a trace. The
    // first save is kind 1, created, and the second kind 2, changed.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(items[0].mlKind, 1);
    EXPECT_EQ(items[1].mlKind, 2);
    EXPECT_EQ(QString::fromUtf16(items[0].mzUser), QStringLiteral("mia"));
    EXPECT_EQ(QString::fromUtf16(items[1].mzUser), QStringLiteral("Admin"));
    // The entry names the server with its port, here the port of the second save. The protected
    // password must not appear in the text, because the history is shown to people.
    EXPECT_TRUE(QString::fromUtf16(items[1].mzText).contains(QStringLiteral("smtp.example.test:465")));
    EXPECT_FALSE(QString::fromUtf16(items[1].mzText).contains(QStringLiteral("AQID")));
    CoTaskMemFree(items);
}

// The switch belongs to the vault and not to a session. One session sets it, a second one reads
// it, may not set it back, and then sees the first one's later change.
TEST_P(QuerionTest, MigratedFilesSwitchIsOffUntilAnAdministratorSwitchesIt)
{
    auto *migration = admin->mpoGetSp<SpPlatformMigration>();
    ASSERT_TRUE(migration);
    // Starts as true, so the false below proves that the call wrote its answer for a vault in
    // which nobody has set the switch.
    bool allowed = true;
    EXPECT_EQ(migration->mhIsOperationsOnMigratedFilesAllowed(allowed), S_OK);
    EXPECT_FALSE(allowed);
    EXPECT_EQ(migration->mhEnableOpOnMigratedFiles(true), S_OK);

    createUser(QStringLiteral("ivy"));
    HRESULT hr = S_OK;
    MgrPtr asIvy = connect(QStringLiteral("ivy"), &hr);
    ASSERT_EQ(hr, S_OK);
    auto *ivys = asIvy->mpoGetSp<SpPlatformMigration>();
    EXPECT_EQ(ivys->mhIsOperationsOnMigratedFilesAllowed(allowed), S_OK);
    EXPECT_TRUE(allowed) << "every session reads the vault's switch";
    EXPECT_EQ(ivys->mhEnableOpOnMigratedFiles(false), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(migration->mhEnableOpOnMigratedFiles(false), S_OK);
    // The second session has already read the switch once as on. It must see the new value without
    // reconnecting, so the answer may not be remembered per session.
    EXPECT_EQ(ivys->mhIsOperationsOnMigratedFilesAllowed(allowed), S_OK);
    EXPECT_FALSE(allowed);
}

// A user without rights tries to save a user and a group, once as herself and once under the
// administrator's id. Nothing may be stored and no id handed out; after the right is granted the
// very same call has to pass.
TEST_P(QuerionTest, WritesWithoutTheRightAreRefused)
{
    const long eve = createUser(QStringLiteral("eve"));
    HRESULT hr = S_OK;
    MgrPtr asEve = connect(QStringLiteral("eve"), &hr);
    ASSERT_EQ(hr, S_OK);
    auto *mgr = asEve->mpoGetSp<SpUserMgr>();

    RefPtr<SpUmUser> u(new SpUmUser(0, QStringLiteral("mallory"), SpStr(), SpStr(), SpStr(), {}, SpStr()));
    Lst<SpUmUser *> list;
    list.AddTail(u.get());
    EXPECT_EQ(mgr->mhSaveUsers(eve, SpStr(), list), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(u->mlGetID(), 0);
    // Acting as another user is refused too.
    EXPECT_EQ(mgr->mhSaveUsers(2, SpStr(), list), E_VONK_PERMISSION_DENIED);
    RefPtr<SpUmUserGroup> g(new SpUmUserGroup(0, QStringLiteral("Hackers"), {}, SpStr(), false));
    Lst<SpUmUserGroup *> groups;
    groups.AddTail(g.get());
    EXPECT_EQ(mgr->mhSaveGroups(eve, groups), E_VONK_PERMISSION_DENIED);
    long id = 0;
    EXPECT_EQ(asEve->mpoGetSp<SpUser>()->mhGetUserID(QStringLiteral("mallory"), id), E_VONK_INVALID_NAME);

    // Granted right 1, the same save passes.
    Lst<SpUmUser *> read;
    ASSERT_EQ(users->mhGetUsers(read, true, eve, SpStr()), S_OK);
    Lst<unsigned> rights;
    rights.AddTail(1);
    read.GetHead()->mvSetSystemPermissions(rights);
    ASSERT_EQ(users->mhSaveUsers(2, SpStr(), read), S_OK);
    release(read);
    // The session was opened before the right was granted and has not been reopened. Passing here
    // means that rights are looked up when the save is made and not once at connecting.
    EXPECT_EQ(mgr->mhSaveUsers(eve, SpStr(), list), S_OK);
    EXPECT_GT(u->mlGetID(), 0);
}

// The menu layouts of several users written at once: each user's rows read
// back in order (551 rows cross the statements' row chunks), a layout stored
// before is replaced, and a user without the right to users and groups may
// write only his own.
TEST_P(QuerionTest, MenuLayoutsOfManyUsersAreWrittenTogether)
{
    const long ids[] = {createUser(QStringLiteral("alice")), createUser(QStringLiteral("bruno")),
                        createUser(QStringLiteral("carl"))};
    // Together 551 rows. The sizes differ so that the borders between users fall at different
    // places than the borders between statements, and the layout of one row stands last, right
    // behind the longest.
    const int sizes[] = {200, 350, 1};
    auto *menus = admin->mpoGetSp<SpMenu>();
    Lst<RefPtr<MenuCmdInfo>> old;
    old.AddTail(RefPtr<MenuCmdInfo>(new MenuCmdInfo(9, 999, 0, -1, 0)));
    // Stores a layout of one command first, so that the big save has something to replace. If the
    // old row survived, the read below would find 201 commands for alice.
    ASSERT_EQ(menus->mhSetUserMenuInfo(QStringLiteral("alice"), old), S_OK);
    QList<QPair<long, Lst<RefPtr<MenuCmdInfo>>>> layouts;
    for (int u = 0; u < 3; ++u) {
        Lst<RefPtr<MenuCmdInfo>> layout;
        for (int i = 0; i < sizes[u]; ++i)
            layout.AddTail(RefPtr<MenuCmdInfo>(new MenuCmdInfo(1 + u, 1000 + i, i, i % 3 ? -1 : 2, u)));
        layouts.append({ids[u], layout});
    }
    // All three layouts go in one call, each paired with its user's id.
    ASSERT_EQ(menus->mhSetUserMenus(layouts), S_OK);
    for (int u = 0; u < 3; ++u) {
        Lst<RefPtr<MenuCmdInfo>> read;
        ASSERT_EQ(menus->mhGetUserMenuInfo(ids[u], read), S_OK);
        ASSERT_EQ(read.GetCount(), sizes[u]) << u;
        // Counts along with the list, because the commands must come back in the order of their
        // positions: command 1000 + i has to be found at place i.
        int i = 0;
        for (const RefPtr<MenuCmdInfo> &m : read) {
            EXPECT_EQ(m->mlMenuID, 1 + u);
            EXPECT_EQ(m->mlCommandID, 1000 + i);
            EXPECT_EQ(m->mlPosition, i);
            EXPECT_EQ(m->mlSubMenuID, i % 3 ? -1 : 2);
            ++i;
        }
    }

    HRESULT hr = S_OK;
    MgrPtr asAlice = connect(QStringLiteral("alice"), &hr);
    ASSERT_EQ(hr, S_OK);
    auto *hers = asAlice->mpoGetSp<SpMenu>();
    // One layout in the list is her own and one is not, so the whole call is refused. The next
    // call, with hers alone, passes.
    EXPECT_EQ(hers->mhSetUserMenus({layouts[0], layouts[1]}), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(hers->mhSetUserMenus({{ids[0], old}}), S_OK);
    Lst<RefPtr<MenuCmdInfo>> read;
    ASSERT_EQ(menus->mhGetUserMenuInfo(ids[1], read), S_OK);
    EXPECT_EQ(read.GetCount(), sizes[1]); // bruno's stays as it was
    read.RemoveAll();
    ASSERT_EQ(menus->mhGetUserMenuInfo(ids[0], read), S_OK);
    // Her layout of 200 commands has been replaced by the single one she wrote herself, while the
    // layout of the other user above still has its 350.
    EXPECT_EQ(read.GetCount(), 1);
}

// A name that would end a quoted literal and start a new statement has to be stored as plain text.
// It is written and looked up as a login, and as the name and description of a group, so writing
// and searching are both covered.
TEST_P(QuerionTest, NamesWithQuotesAndSemicolonsRoundTrip)
{
    const QString nasty = QStringLiteral("O'Brien\"; DROP TABLE users;--");
    const long id = createUser(nasty);
    ASSERT_GT(id, 0);
    long found = 0;
    EXPECT_EQ(user->mhGetUserID(nasty, found), S_OK);
    EXPECT_EQ(found, id);
    // The caller supplies the buffer for the name, and the result is read as zero-terminated text.
    // Clearing it first means no stray characters can follow the name.
    char16_t buffer[130] = {};
    EXPECT_EQ(user->mhGetUserName(id, buffer), S_OK);
    EXPECT_EQ(QString::fromUtf16(buffer), nasty);

    RefPtr<SpUmUserGroup> g(new SpUmUserGroup(0, QStringLiteral("G'; DELETE FROM groups_;"), {}, nasty, false));
    Lst<SpUmUserGroup *> groups;
    groups.AddTail(g.get());
    ASSERT_EQ(users->mhSaveGroups(2, groups), S_OK);
    Lst<SpUmUserGroup *> read;
    ASSERT_EQ(users->mhGetGroups(read, 0, QStringLiteral("G'; DELETE FROM groups_;")), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(read.GetHead()->moGetDescription(), SpStr(nasty));
    release(read);
}

// The first record is good and comes before the clash, so it has been accepted by the time the
// save fails. Afterwards it must not be in the vault and its object must be back at id 0, or a
// second try would treat it as an existing user. The clash also shows that logins differing in
// case are the same name.
TEST_P(QuerionTest, DuplicateNamesAreRefusedAndNothingOfTheSaveRemains)
{
    createUser(QStringLiteral("frank"));
    RefPtr<SpUmUser> ok(new SpUmUser(0, QStringLiteral("gina"), SpStr(), SpStr(), SpStr(), {}, SpStr()));
    RefPtr<SpUmUser> dup(new SpUmUser(0, QStringLiteral("FRANK"), SpStr(), SpStr(), SpStr(), {}, SpStr()));
    Lst<SpUmUser *> list;
    list.AddTail(ok.get());
    list.AddTail(dup.get());
    EXPECT_EQ(users->mhSaveUsers(2, SpStr(), list), E_VONK_NAME_ALREADY_EXISTS);
    EXPECT_EQ(ok->mlGetID(), 0);
    long id = 0;
    EXPECT_EQ(user->mhGetUserID(QStringLiteral("gina"), id), E_VONK_INVALID_NAME);
}

// A save of many new users that fails half-way (a login the vault has, after
// hundreds of new rows were written) stores none of them and gives the
// records back their id 0.
TEST_P(QuerionTest, AManyUserSaveFailingHalfWayLeavesNothing)
{
    createUser(QStringLiteral("frank"));
    long before = 0;
    ASSERT_EQ(users->mhGetUsersCount(before, true), S_OK);
    QList<RefPtr<SpUmUser>> made;
    Lst<SpUmUser *> list;
    Lst<unsigned> rights;
    // Each new user carries a right, so the failing save has rows in a second table to take back
    // as well.
    rights.AddTail(128);
    for (int i = 0; i < 1100; ++i) {
        // The clash sits at index 1050 of 1100, after more than two blocks of 512 records and
        // before some that follow it. It differs in case from the existing login, so it must be
        // found by the rule for equal names and not by comparing the texts exactly.
        const QString login = i == 1050 ? QStringLiteral("Frank") : QStringLiteral("bulk%1").arg(i);
        made.append(RefPtr<SpUmUser>(new SpUmUser(0, login, SpStr(), SpStr(), SpStr(), rights, SpStr())));
        list.AddTail(made.last().get());
    }
    EXPECT_EQ(users->mhSaveUsers(2, QStringLiteral("de"), list), E_VONK_NAME_ALREADY_EXISTS);
    long after = 0;
    ASSERT_EQ(users->mhGetUsersCount(after, true), S_OK);
    EXPECT_EQ(after, before);
    long id = 0;
    EXPECT_EQ(user->mhGetUserID(QStringLiteral("bulk0"), id), E_VONK_INVALID_NAME);
    // Samples from the first two blocks, the record just before the clash and the last one behind
    // it. All must be back at 0, whether or not their rows had been written when the save failed.
    for (int i : {0, 511, 512, 1049, 1099})
        EXPECT_EQ(made[i]->mlGetID(), 0) << i;
}

// Rows written together (Db::insertRows, the path of many new rows) store
// exactly what one INSERT per row stores: texts with quotes, backslashes,
// tabs, line ends and COPY's own null mark, empty texts and nulls, numbers
// at their limits and bytes. Rows that fail half-way in a transaction leave
// nothing once it is rolled back.
TEST_P(QuerionTest, RowsWrittenTogetherStoreWhatSingleInsertsStore)
{
    // Works below the data layer: a second connection to the case's database, opened directly on
    // Db, with tables of its own beside the vault's.
    querion::Location loc;
    ASSERT_TRUE(querion::parseServer(m_server, loc));
    std::unique_ptr<querion::Db> db;
    ASSERT_EQ(querion::openDatabase(loc, m_db, false, db), S_OK);
    // Two tables of the same shape, one filled row by row and one in a single call. The single
    // inserts serve as the reference, so backend differences in rendering a value cancel out.
    for (const char *table : {"one_by_one", "together"}) {
        const QByteArray sql = QByteArray("CREATE TABLE ") + table
            + " (id BIGINT PRIMARY KEY, name TEXT UNIQUE, n BIGINT, d DOUBLE PRECISION, b BYTEA)";
        ASSERT_EQ(db->exec(sql.constData()), S_OK);
    }
    // Each row aims at one way a text format for bulk loading can go wrong. Row 4 holds the four
    // characters \x41 as bytes, which must not be decoded to one byte. Rows 5 and 6 keep the empty
    // text apart from null, and the name in row 8 is the line that ends COPY data.
    const QList<QVariantList> rows = {
        {qint64(1), QStringLiteral("O'Brien\"; DROP TABLE users;--"), qint64(-1), 0.1, QByteArray("\x00\x5c\xff", 3)},
        {qint64(2), QStringLiteral("back\\slash \\N \\t \\\\"), std::numeric_limits<qint64>::max(), 1e308,
         QByteArray()},
        {qint64(3), QStringLiteral("tab\there\nnew line\r\nend"), std::numeric_limits<qint64>::min(), -2.5e-300,
         QVariant()},
        {qint64(4), QStringLiteral("Gr\u00fc\u00dfe \u2713 \U0001F600"), qint64(0), 0.0, QByteArray("\\x41")},
        {qint64(5), QString(QStringLiteral("")), QVariant(), QVariant(), QByteArray("plain")},
        {qint64(6), QVariant(), qint64(7), 3.0, QByteArray()},
        {qint64(7), QString(QStringLiteral("nul") + QChar(0) + QStringLiteral("after")), qint64(8), 1.0 / 3,
         QByteArray()},
        {qint64(8), QStringLiteral("\\."), qint64(9), 2.0, QByteArray()},
    };
    QVariantList all;
    for (const QVariantList &row : rows) {
        ASSERT_EQ(db->exec("INSERT INTO one_by_one (id, name, n, d, b) VALUES (?, ?, ?, ?, ?)", row), S_OK);
        all += row;
    }
    // The values are passed as one flat list, row after row, and the 5 says how many of them make
    // a row: 8 rows are 40 values.
    ASSERT_EQ(db->insertRows("together", "id, name, n, d, b", 5, all), S_OK);
    querion::Rows single, together;
    ASSERT_EQ(db->exec("SELECT id, name, n, d, b FROM one_by_one ORDER BY id", {}, &single), S_OK);
    ASSERT_EQ(db->exec("SELECT id, name, n, d, b FROM together ORDER BY id", {}, &together), S_OK);
    ASSERT_EQ(single.size(), rows.size());
    ASSERT_EQ(together.size(), rows.size());
    for (qsizetype r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < 5; ++c) {
            // Asked before the texts are compared, because a null and an empty text both turn into
            // an empty string and would pass as equal.
            EXPECT_EQ(together[r][c].isNull(), single[r][c].isNull()) << r << "," << c;
            EXPECT_EQ(together[r][c].toString(), single[r][c].toString()) << r << "," << c;
        }
        // Every text but the one with a NUL is stored exactly.
        if (r != 6) {
            // The row at index 6 is left out since PostgreSQL text cannot hold a NUL character.
            // For that row it is enough that both ways of writing store the same, which the loop
            // above has checked.
            EXPECT_EQ(together[r][1].toString(), rows[r][1].toString()) << r;
        }
        EXPECT_EQ(together[r][4].toByteArray(), rows[r][4].toByteArray()) << r;
    }

    // A write of many rows that fails on its last row, inside a transaction
    // that already holds other rows: the rollback leaves the table as it was.
    ASSERT_EQ(db->begin(), S_OK);
    // 700 rows, of which the first 300 are written by a call that succeeds. The other 400 go with
    // one more row whose name row 8 already has, so the second call fails on its last row with 300
    // good rows pending in the same transaction.
    QVariantList more;
    for (int i = 0; i < 700; ++i)
        more += QVariantList {qint64(100 + i), QStringLiteral("more%1").arg(i), qint64(i), 0.0, QByteArray()};
    ASSERT_EQ(db->insertRows("together", "id, name, n, d, b", 5, more.mid(0, 300 * 5)), S_OK);
    QVariantList failing = more.mid(300 * 5);
    failing += QVariantList {qint64(1000), QStringLiteral("\\."), qint64(0), 0.0, QByteArray()};
    EXPECT_EQ(db->insertRows("together", "id, name, n, d, b", 5, failing), E_VONK_NAME_ALREADY_EXISTS);
    EXPECT_EQ(db->rollback(), S_OK);
    // Back to the 8 rows from before the transaction; both the failed call's rows and the 300 of
    // the successful one are gone.
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM together").toLongLong(), qint64(rows.size()));
    // One value cannot fill two columns. A count that is not a whole number of rows is refused as
    // an argument error.
    EXPECT_EQ(db->insertRows("together", "id, name", 2, {qint64(9)}), E_INVALIDARG);
}

// Reads sent together (Db::readAll, one wait on PostgreSQL) give each
// statement its own rows, in order, empty ones included; a failing one fails
// the whole call.
TEST_P(QuerionTest, ReadsSentTogetherAnswerEachStatementInOrder)
{
    querion::Location loc;
    ASSERT_TRUE(querion::parseServer(m_server, loc));
    std::unique_ptr<querion::Db> db;
    ASSERT_EQ(querion::openDatabase(loc, m_db, false, db), S_OK);
    ASSERT_EQ(db->exec("CREATE TABLE r (id BIGINT PRIMARY KEY, name TEXT, b BYTEA)"), S_OK);
    ASSERT_EQ(db->insertRows("r", "id, name, b", 3,
                             {qint64(1), QStringLiteral("one"), QByteArray("\x00\x01", 2), qint64(2),
                              QStringLiteral("two"), QVariant(), qint64(3), QStringLiteral("three"), QByteArray()}),
              S_OK);
    // Four different shapes on purpose: two rows, no row, a row with bytes, and a count. If
    // answers were assigned to the wrong statement, the sizes alone would show it.
    const QList<querion::Db::Query> queries = {
        {"SELECT name FROM r WHERE id >= ? ORDER BY id", {qint64(2)}},
        {"SELECT name FROM r WHERE id = ?", {qint64(99)}},
        {"SELECT id, b FROM r WHERE name = ?", {QStringLiteral("one")}},
        {"SELECT COUNT(*) FROM r", {}},
    };
    QList<querion::Rows> results;
    ASSERT_EQ(db->readAll(queries, results), S_OK);
    // One result for each query at the query's own index. The statement without hits keeps its
    // place as an empty entry, otherwise the later answers would move up by one.
    ASSERT_EQ(results.size(), 4);
    ASSERT_EQ(results[0].size(), 2);
    EXPECT_EQ(results[0][0][0].toString(), QStringLiteral("two"));
    EXPECT_EQ(results[0][1][0].toString(), QStringLiteral("three"));
    EXPECT_TRUE(results[1].isEmpty());
    ASSERT_EQ(results[2].size(), 1);
    EXPECT_EQ(results[2][0][0].toLongLong(), 1);
    EXPECT_EQ(results[2][0][1].toByteArray(), QByteArray("\x00\x01", 2));
    ASSERT_EQ(results[3].size(), 1);
    EXPECT_EQ(results[3][0][0].toLongLong(), 3);

    QList<querion::Db::Query> failing = queries;
    // The bad statement goes in at index 1, so there are good ones before and behind it whose
    // answers have to be dealt with before the connection can be used again.
    failing.insert(1, {"SELECT no_such_column FROM r", {}});
    EXPECT_TRUE(FAILED(db->readAll(failing, results)));
    if (GetParam() == Backend::Postgres) {
        // One that fails only when it runs (SQLite answers null there).
        failing[1] = {"SELECT 1 / (id - ?) FROM r", {qint64(1)}};
        EXPECT_TRUE(FAILED(db->readAll(failing, results)));
    }
    // The connection serves the next statements as before.
    EXPECT_EQ(db->scalar("SELECT name FROM r WHERE id = ?", {qint64(3)}).toString(), QStringLiteral("three"));
    ASSERT_EQ(db->readAll(queries, results), S_OK);
    EXPECT_EQ(results[3][0][0].toLongLong(), 3);

    // Inside a transaction the reads see its own writes, and it goes on.
    ASSERT_EQ(db->begin(), S_OK);
    ASSERT_EQ(db->exec("INSERT INTO r (id, name) VALUES (?, ?)", {qint64(4), QStringLiteral("four")}), S_OK);
    ASSERT_EQ(db->readAll(queries, results), S_OK);
    // Four rows: three committed ones and the one inserted a line above. The batch therefore runs
    // inside the open transaction and must neither end it nor go around it.
    EXPECT_EQ(results[3][0][0].toLongLong(), 4);
    EXPECT_TRUE(db->inTransaction());
    ASSERT_EQ(db->rollback(), S_OK);
    EXPECT_EQ(db->scalar("SELECT COUNT(*) FROM r").toLongLong(), 3);
}

// Groups saved several to a call: each new group gets its id and a history
// row naming the acting user, a deleted one its "deleted" row; a call whose
// last group takes a name in use stores nothing and gives its new groups
// back their id 0.
TEST_P(QuerionTest, GroupsOfOneSaveGetIdsAndHistoryAndAFailedSaveLeavesNothing)
{
    // Makes a group record that is not stored yet. Each gets a description derived from its name,
    // so a mix-up of rows would not go unnoticed in the data.
    auto group = [](const QString &name) {
        return RefPtr<SpUmUserGroup>(new SpUmUserGroup(0, name, {}, QString(name + QStringLiteral(" text")), false));
    };
    QList<RefPtr<SpUmUserGroup>> made {group(QStringLiteral("alpha")), group(QStringLiteral("beta")),
                                       group(QStringLiteral("gamma"))};
    Lst<SpUmUserGroup *> list;
    for (const auto &g : made)
        list.AddTail(g.get());
    ASSERT_EQ(users->mhSaveGroups(2, list), S_OK);
    // Collects the ids so that the size check below proves that they differ, and so that a later
    // group can be compared with them.
    std::set<long> ids;
    for (const auto &g : made) {
        ASSERT_GT(g->mlGetID(), 0);
        ids.insert(g->mlGetID());
        ChroniclexItem *items = nullptr;
        long rows = 0;
        ASSERT_EQ(users->mhGetGroupHistory(items, rows, g->mlGetID(), SpStr()), S_OK);
        // Exactly one row for each group right after its creation, naming the acting user of the
        // save.
        ASSERT_EQ(rows, 1);
        EXPECT_EQ(items[0].mlKind, 1);
        EXPECT_EQ(QString::fromUtf16(items[0].mzUser), QStringLiteral("Admin"));
        CoTaskMemFree(items);
    }
    EXPECT_EQ(ids.size(), 3u);

    // beta deleted and delta made in one call.
    made[1]->mvSetModifiedFlag(SpUmObj::Deleted);
    // Saved in the same list as the deletion of beta, so one call has to carry both kinds of work
    // and write a history row of the right kind for each.
    const RefPtr<SpUmUserGroup> delta = group(QStringLiteral("delta"));
    list.RemoveAll();
    list.AddTail(made[1].get());
    list.AddTail(delta.get());
    ASSERT_EQ(users->mhSaveGroups(2, list), S_OK);
    // The new group must not get an id that was used before, not even that of the group deleted by
    // the same call; otherwise it would take over that group's history.
    EXPECT_EQ(ids.count(delta->mlGetID()), 0u);
    ChroniclexItem *items = nullptr;
    long rows = 0;
    ASSERT_EQ(users->mhGetGroupHistory(items, rows, made[1]->mlGetID(), SpStr()), S_OK);
    ASSERT_EQ(rows, 2);
    // Compared as a set, because the point is that both a creation and a deletion were recorded,
    // whatever their order.
    std::set<int> kinds {items[0].mlKind, items[1].mlKind};
    EXPECT_EQ(kinds, (std::set<int> {1, 3}));
    CoTaskMemFree(items);

    const RefPtr<SpUmUserGroup> epsilon = group(QStringLiteral("epsilon"));
    // Equal to alpha by the rule that ignores case. It comes second, so the save has already dealt
    // with a good record when it fails, and both must be back at id 0.
    const RefPtr<SpUmUserGroup> clash = group(QStringLiteral("ALPHA"));
    list.RemoveAll();
    list.AddTail(epsilon.get());
    list.AddTail(clash.get());
    EXPECT_EQ(users->mhSaveGroups(2, list), E_VONK_NAME_ALREADY_EXISTS);
    EXPECT_EQ(epsilon->mlGetID(), 0);
    EXPECT_EQ(clash->mlGetID(), 0);
    long id = 0;
    EXPECT_EQ(users->mhGetGroupID(QStringLiteral("epsilon"), id), S_FALSE);
}

// A save of many new groups (their rows go many to a statement) whose name
// clash comes after whole statements were written: nothing of it stays, in
// any table the save writes, and no group keeps an id.
TEST_P(QuerionTest, AManyGroupSaveFailingHalfWayLeavesNothing)
{
    querion::Location loc;
    ASSERT_TRUE(querion::parseServer(m_server, loc));
    std::unique_ptr<querion::Db> db;
    ASSERT_EQ(querion::openDatabase(loc, m_db, false, db), S_OK);
    // Counts the rows of the tables a group save touches, through a connection of its own and
    // straight from the tables. A leftover would be seen here even if the data layer's reads hid
    // it.
    const auto counts = [&db] {
        QList<qint64> out;
        for (const char *sql : {"SELECT COUNT(*) FROM groups_", "SELECT COUNT(*) FROM agent_system_rights",
                                "SELECT COUNT(*) FROM history", "SELECT COUNT(*) FROM memberships"})
            out << db->scalar(sql).toLongLong();
        return out;
    };
    RefPtr<SpUmUserGroup> kept(new SpUmUserGroup(0, QStringLiteral("Checkers"), {}, QString(), false));
    Lst<SpUmUserGroup *> list;
    list.AddTail(kept.get());
    // A group that stays: its name is the one the big save will collide with. It is stored before
    // the first count, so its rows belong to the starting figures.
    ASSERT_EQ(users->mhSaveGroups(2, list), S_OK);
    const QList<qint64> before = counts();
    QList<RefPtr<SpUmUserGroup>> made;
    Lst<unsigned> rights;
    rights.AddTail(128);
    rights.AddTail(4);
    list.RemoveAll();
    for (int i = 0; i < 1100; ++i) {
        // The clash is at index 1050 of 1100, so complete blocks of rows have been sent when it is
        // found. Only the case of the letters tells the name from the existing one.
        const QString name = i == 1050 ? QStringLiteral("CHECKERS") : QStringLiteral("bulk%1").arg(i);
        made.append(RefPtr<SpUmUserGroup>(new SpUmUserGroup(0, name, rights, QStringLiteral("text"), false)));
        list.AddTail(made.last().get());
    }
    EXPECT_EQ(users->mhSaveGroups(2, list), E_VONK_NAME_ALREADY_EXISTS);
    EXPECT_EQ(counts(), before);
    long id = 0;
    EXPECT_EQ(users->mhGetGroupID(QStringLiteral("bulk0"), id), S_FALSE);
    for (int i : {0, 511, 512, 1049, 1099})
        EXPECT_EQ(made[i]->mlGetID(), 0) << i;
    // The same groups without the clash are all stored, each with its
    // rights and one history row.
    list.RemoveAll();
    // Reuses the very objects of the failed save. That works because their ids were set back to 0;
    // with an id left in place they would be taken for groups that exist.
    for (int i = 0; i < 1100; ++i) {
        if (i != 1050)
            list.AddTail(made[i].get());
    }
    ASSERT_EQ(users->mhSaveGroups(2, list), S_OK);
    const QList<qint64> after = counts();
    // Without the clash 1099 groups remain. Each adds one group row, two rights (128 and 4) and
    // one history row, so the rights grow by 2198, and the memberships stay as they were because
    // no group has members.
    EXPECT_EQ(after, (QList<qint64> {before[0] + 1099, before[1] + 2 * 1099, before[2] + 1099, before[3]}));
    ASSERT_EQ(users->mhGetGroupID(QStringLiteral("bulk1099"), id), S_OK);
    EXPECT_EQ(id, made[1099]->mlGetID());
}

// mhExecute is no way to run free SQL: it accepts words that steer a transaction, in any case, and
// refuses the rest. The save made between the two words belongs to that transaction, so it may not
// commit on its own and the rollback takes it back.
TEST_P(QuerionTest, OnlyTransactionWordsPassThroughExecute)
{
    EXPECT_EQ(admin->mhExecute(QStringLiteral("DELETE FROM users"), true, false), E_INVALIDARG);
    ASSERT_EQ(admin->mhExecute(QStringLiteral("Begin Transaction"), true, false), S_OK);
    createUser(QStringLiteral("henry"));
    ASSERT_EQ(admin->mhExecute(QStringLiteral("Rollback"), true, false), S_OK);
    long id = 0;
    EXPECT_EQ(user->mhGetUserID(QStringLiteral("henry"), id), E_VONK_INVALID_NAME);
}

TEST_P(QuerionTest, FoldersResolveByPathAndUnknownPathsGiveIdZero)
{
    auto *proj = admin->mpoGetSp<SpProject>();
    long a = 0, b = 0;
    ASSERT_EQ(proj->mhAddFolder(2, 1, QStringLiteral("A"), a), S_OK);
    ASSERT_EQ(proj->mhAddFolder(2, a, QStringLiteral("B"), b), S_OK);
    long id = -1;
    // This form is written without separators at the ends and ignores case.
    EXPECT_EQ(proj->mhGetProjectIDFromPath(id, QStringLiteral("a\\b")), S_OK);
    EXPECT_EQ(id, b);
    EXPECT_EQ(proj->mhGetProjectIDFromPath(id, QStringLiteral("A\\missing")), S_OK);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(proj->mhGetProjectIDFromDbPath(id, QStringLiteral("\\A\\missing\\")), S_FALSE);
    // A reserved name in place of a path: it leads to the folder for items, which is told from
    // ordinary ones by its type 2.
    EXPECT_EQ(proj->mhGetProjectIDFromPath(id, QStringLiteral("<items>")), S_OK);
    long type = 0;
    EXPECT_EQ(proj->mGetFolderType(id, type), S_OK);
    EXPECT_EQ(type, 2);
    SpStr path;
    EXPECT_EQ(proj->mhGetProjectPath(b, path), S_OK);
    EXPECT_EQ(path, SpStr(QStringLiteral("\\A\\B\\")));

    Lst<SpProject::ChildList> children;
    EXPECT_EQ(proj->mhGetChildList(1, 2, children, false, false, false, false), S_OK);
    // Of the root's children A alone is listed, and its own count of 1 stands for B.
    ASSERT_EQ(children.GetCount(), 1); // the items folder only with the item branch
    EXPECT_EQ(children.GetHead().mlChildCount, 1);
}

// Two threads share one manager and so one connection. Each save has several steps and writes an
// id back, so this fails if the steps of one thread get mixed with those of the other.
TEST_P(QuerionTest, OneManagerServesTwoThreads)
{
    // The threads only count their failures, and the check is made after both have been joined, on
    // the test's own thread.
    std::atomic<int> failures {0};
    auto work = [&](const QString &prefix) {
        for (int i = 0; i < 20; ++i) {
            RefPtr<SpUmUser> u(
                new SpUmUser(0, QString(prefix + QString::number(i)), SpStr(), SpStr(), SpStr(), {}, SpStr()));
            Lst<SpUmUser *> list;
            list.AddTail(u.get());
            // A good save also has to give the new user an id above 2, the highest id of the
            // built-in accounts the tests reckon with.
            if (users->mhSaveUsers(2, SpStr(), list) != S_OK || u->mlGetID() <= 2)
                ++failures;
        }
    };
    std::thread t1(work, QStringLiteral("left"));
    std::thread t2(work, QStringLiteral("right"));
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    long count = 0;
    EXPECT_EQ(users->mhGetUsersCount(count, true), S_OK);
    // Two times 20 new users, and Admin.
    EXPECT_EQ(count, 41);
}

// The log is written as single events but read as pairs: a logout completes the entry of the login
// that it matches, so two events give one entry with both times. The second half asks on which
// other computers a user has a live session.
TEST_P(QuerionTest, LoginLogPairsLogoutsAndSessionsShowOtherComputers)
{
    auto *audit = admin->mpoGetSp<SpLoginAudit>();
    LoginLogInfo in;
    in.mlEvent = 1;
    in.mdTime = 45000.5;
    in.moComputer = QStringLiteral("ws-1");
    in.mlUserID = 2;
    in.moProcess = QStringLiteral("Helmstead");
    ASSERT_TRUE(audit->mbAddToLoginLog(in));
    // The logout is a copy of the login with another event number and time. Computer, user and
    // process stay equal, so the two can be recognised as one session.
    LoginLogInfo out = in;
    out.mlEvent = 2;
    out.mdTime = 45000.75;
    ASSERT_TRUE(audit->mbAddToLoginLog(out));
    Lst<LoginLogEntry> entries;
    ASSERT_TRUE(audit->mbGetLoginLogs(entries));
    ASSERT_EQ(entries.GetCount(), 1);
    EXPECT_DOUBLE_EQ(entries.GetHead().mdLoginTime, 45000.5);
    EXPECT_DOUBLE_EQ(entries.GetHead().mdLogoutTime, 45000.75);
    EXPECT_EQ(entries.GetHead().moUserName, SpStr(QStringLiteral("Admin")));

    // A second live session of Admin is listed; this session itself is not.
    Lst<SpStr> computers;
    // The asking session also belongs to user 2, and the empty answer shows that it leaves itself
    // out.
    ASSERT_EQ(audit->mhGetMachinesWithLoggedInUserForHelmstead(2, computers), S_OK);
    EXPECT_TRUE(computers.IsEmpty());
    MgrPtr second = connect(QStringLiteral("Admin"));
    ASSERT_TRUE(second);
    ASSERT_EQ(audit->mhGetMachinesWithLoggedInUserForHelmstead(2, computers), S_OK);
    EXPECT_EQ(computers.GetCount(), 1);
    second.reset(); // the last Release ends the session
    computers.RemoveAll();
    ASSERT_EQ(audit->mhGetMachinesWithLoggedInUserForHelmstead(2, computers), S_OK);
    EXPECT_TRUE(computers.IsEmpty());
}

// Entries are kept under the name of an archive server and written only while logging is switched
// on. One entry is read back field by field, and a second under another server shows that reading
// and deleting stay within one server's log.
TEST_P(QuerionTest, GetLogIsKeptPerServerWhileLoggingIsOn)
{
    auto *archive = admin->mpoGetSp<SpArchive>();
    GetLogInfo e;
    e.mlFlags = 1;
    e.mdTime = 45100.25;
    e.mlClientType = 2;
    e.moDestMachine = QStringLiteral("ws-7");
    e.moDestIP = QStringLiteral("10.0.0.7");
    e.moDocName = QStringLiteral("bracket.prt");
    e.mlDocID = 42;
    e.moDocPath = QStringLiteral("\\Parts\\");
    e.moArchiveServer = QStringLiteral("Main");
    e.mlVersion = 3;
    e.moUser = QStringLiteral("ivy");
    // Nothing is written while get logging is off.
    EXPECT_EQ(archive->mhAddArchiveServerGetLog(QStringLiteral("Main"), e), S_FALSE);
    ASSERT_EQ(archive->mhEnableGetLogging(true), S_OK);
    ASSERT_EQ(archive->mhAddArchiveServerGetLog(QStringLiteral("Main"), e), S_OK);
    GetLogInfo other = e;
    other.mlDocID = 43;
    // The entry's own moArchiveServer still says Main, yet it is found under Backup later. The
    // argument decides where an entry belongs, not the field in the record.
    ASSERT_EQ(archive->mhAddArchiveServerGetLog(QStringLiteral("Backup"), other), S_OK);
    EXPECT_EQ(archive->mhAddArchiveServerGetLog(QString(), e), E_INVALIDARG);

    // Read by server, without regard to case, every field kept.
    Lst<GetLogInfo> entries;
    ASSERT_EQ(archive->mhReadArchiveServerGetLogs(QStringLiteral("MAIN"), entries), S_OK);
    ASSERT_EQ(entries.GetCount(), 1);
    const GetLogInfo &r = entries.GetHead();
    EXPECT_EQ(r.mlFlags, 1);
    EXPECT_DOUBLE_EQ(r.mdTime, 45100.25);
    EXPECT_EQ(r.mlClientType, 2);
    EXPECT_EQ(QString(r.moDestMachine), QStringLiteral("ws-7"));
    EXPECT_EQ(QString(r.moDestIP), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(QString(r.moDocName), QStringLiteral("bracket.prt"));
    EXPECT_EQ(r.mlDocID, 42);
    EXPECT_EQ(QString(r.moDocPath), QStringLiteral("\\Parts\\"));
    EXPECT_EQ(QString(r.moArchiveServer), QStringLiteral("Main"));
    EXPECT_EQ(r.mlVersion, 3);
    EXPECT_EQ(QString(r.moUser), QStringLiteral("ivy"));

    // Deleting needs the vault-management right and empties that server's log only.
    createUser(QStringLiteral("ivy"));
    MgrPtr asIvy = connect(QStringLiteral("ivy"));
    ASSERT_TRUE(asIvy);
    // The user appears as the one who fetched the file but has no rights, so she may not empty the
    // log.
    EXPECT_TRUE(FAILED(asIvy->mpoGetSp<SpArchive>()->mhDeleteArchiveServerGetLogs(QStringLiteral("Main"))));
    ASSERT_EQ(archive->mhDeleteArchiveServerGetLogs(QStringLiteral("main")), S_OK);
    entries.RemoveAll();
    ASSERT_EQ(archive->mhReadArchiveServerGetLogs(QStringLiteral("Main"), entries), S_OK);
    EXPECT_TRUE(entries.IsEmpty());
    ASSERT_EQ(archive->mhReadArchiveServerGetLogs(QStringLiteral("Backup"), entries), S_OK);
    EXPECT_EQ(entries.GetCount(), 1);
}

// While the lock is on, a new session can still connect; it is the login information that is
// refused. The session that set the lock carries on, which is what allows it to unlock the vault
// again. The refused session needs no reconnecting once the lock is off.
TEST_P(QuerionTest, VaultLockKeepsOtherSessionsOut)
{
    ASSERT_EQ(admin->mpoGetSp<SpSysInfo>()->mhSetVaultLock(true), S_OK);
    MgrPtr other = connect(QStringLiteral("Admin"));
    ASSERT_TRUE(other);
    long id = 0, version = 0;
    Lst<unsigned> rights;
    EXPECT_EQ(other->mpoGetSp<SpUser>()->mhGetAdminLoginInfo(QStringLiteral("Admin"), id, rights, version),
              E_VONK_LOCKED);
    EXPECT_EQ(user->mhGetAdminLoginInfo(QStringLiteral("Admin"), id, rights, version), S_OK);
    ASSERT_EQ(admin->mpoGetSp<SpSysInfo>()->mhSetVaultLock(false), S_OK);
    EXPECT_EQ(other->mpoGetSp<SpUser>()->mhGetAdminLoginInfo(QStringLiteral("Admin"), id, rights, version), S_OK);
}

// An area can be taken away from a manager, after which asking for it gives a null pointer while
// the others are still served. Code that fetches an area therefore has to be ready for null.
TEST_P(QuerionTest, WithheldAreasAnswerNull)
{
    admin->mvWithholdProc(SPID_SpLoginAudit);
    EXPECT_EQ(admin->mpoGetSp<SpLoginAudit>(), nullptr);
    EXPECT_NE(admin->mpoGetSp<SpArchive>(), nullptr);
}

// The workflow reads: a state holding a file cannot be deleted (reason 1),
// nor one that a condition names (2) or a workflow link leads to (3); a free
// state can. Lists, descriptions and roles read back what was seeded.
TEST_P(QuerionTest, WorkflowReadsAndStateDeleteReasons)
{
    // The seeder writes definitions straight into the case's database. Each state is given exactly
    // one thing that may hold on to it, so that each reason can be seen by itself.
    querion::VaultSeeder seed;
    ASSERT_EQ(seed.open(m_server, m_db), S_OK);
    long wf = 0, other = 0, sFile = 0, sCond = 0, sLink = 0, sFree = 0, sArch = 0, tr = 0, id = 0;
    ASSERT_EQ(seed.addWorkflow(QStringLiteral("Release"), 0, wf, QStringLiteral("main flow")), S_OK);
    ASSERT_EQ(seed.addWorkflow(QStringLiteral("Old"), 1, other), S_OK);
    ASSERT_EQ(seed.addState(wf, QStringLiteral("Work"), 0, sFile, QStringLiteral("being edited")), S_OK);
    ASSERT_EQ(seed.addState(wf, QStringLiteral("Check"), 0, sCond), S_OK);
    ASSERT_EQ(seed.addState(wf, QStringLiteral("Done"), 0, sLink), S_OK);
    ASSERT_EQ(seed.addState(wf, QStringLiteral("Free"), 0, sFree), S_OK);
    ASSERT_EQ(seed.addState(wf, QStringLiteral("Gone"), 1, sArch), S_OK);
    ASSERT_EQ(seed.addTransition(wf, QStringLiteral("Submit"), sFile, sCond, tr, QStringLiteral("ask")), S_OK);
    ASSERT_EQ(seed.addDocument(1, QStringLiteral("a.txt"), sFile, id), S_OK);
    // The condition holds the state's id as text. With 160 that id counts as a reference to the
    // state and blocks its deletion, whereas the same kind of row with 108 below does not.
    ASSERT_EQ(seed.addTransitionCondition(tr, 7, QString::number(sCond), 160, id), S_OK);
    // Matching a state by name (108) does not hold on to the state.
    ASSERT_EQ(seed.addTransitionCondition(tr, 7, QString::number(sFree), 108, id), S_OK);
    ASSERT_EQ(seed.addWorkflowLink(other, wf, sLink, id), S_OK);
    ASSERT_EQ(seed.addRole(QStringLiteral("Checkers"), id), S_OK);

    auto *w = admin->mpoGetSp<SpWorkflow>();
    ASSERT_NE(w, nullptr);
    // The last row asks about a state that does not exist: nothing refers to it, so it counts as
    // deletable with reason 0.
    const struct
    {
        long state;
        bool can;
        long reason;
    } rows[] = {{sFile, false, 1}, {sCond, false, 2}, {sLink, false, 3}, {sFree, true, 0}, {999, true, 0}};
    for (const auto &r : rows) {
        // Begins at a value no answer uses, so the 0 expected for a free state must have been
        // written by the call.
        long reason = -1;
        EXPECT_EQ(w->mbCanDeleteState(r.state, reason), r.can) << r.state;
        EXPECT_EQ(reason, r.reason) << r.state;
    }

    AutoLst<SpWorkflowInfo> wfs;
    ASSERT_EQ(w->mhGetWorkflows(wfs), S_OK);
    ASSERT_EQ(wfs.GetCount(), 2);
    EXPECT_EQ(QString(wfs.GetHead()->moName), QStringLiteral("Release"));
    EXPECT_EQ(wfs.GetTail()->mlFlags & 1, 1);
    EXPECT_FALSE(wfs.GetHead()->moGUID.isNull());

    AutoLst<SpWorkflowState> states;
    ASSERT_EQ(w->mhGetStates(wf, states), S_OK);
    // All five states of the workflow are listed, with the one seeded with flag 1 among them; that
    // one also carries a second name with a suffix.
    ASSERT_EQ(states.GetCount(), 5);
    EXPECT_EQ(QString(states.GetTail()->moArchivedName), QStringLiteral("Gone (Archived)"));

    SpStr text;
    ASSERT_EQ(w->mhGetStatusDesc(sFile, text), S_OK);
    EXPECT_EQ(QString(text), QStringLiteral("being edited"));
    ASSERT_EQ(w->mhGetTransitionDesc(tr, text), S_OK);
    EXPECT_EQ(QString(text), QStringLiteral("ask"));
    EXPECT_EQ(w->mhGetTransitionDesc(999, text), E_VONK_INVALID_ID);

    long role = -5;
    ASSERT_EQ(w->mhGetRoleID(SpStr(QStringLiteral("CHECKERS")), role), S_OK);
    EXPECT_GT(role, 2);
    // An unknown role name is a success with id 0, unlike an unknown transition above, which is an
    // error. The caller has to look at the id.
    ASSERT_EQ(w->mhGetRoleID(SpStr(QStringLiteral("nobody")), role), S_OK);
    EXPECT_EQ(role, 0);
}

// The name-and-id reads of the definitions a workflow names.
TEST_P(QuerionTest, DefinitionNameReads)
{
    // Seeds one definition of each sort and reads it by name or id. What matters for callers is
    // how a miss is reported, as this differs from one area to the next.
    querion::VaultSeeder seed;
    ASSERT_EQ(seed.open(m_server, m_db), S_OK);
    long var = 0, rev = 0, comp = 0, dt = 0, script = 0, task = 0, wf = 0, st = 0;
    ASSERT_EQ(seed.addVariable(QStringLiteral("Number"), VariableType_Integer, var), S_OK);
    ASSERT_EQ(seed.addRevisionNumber(QStringLiteral("Major"), rev), S_OK);
    ASSERT_EQ(seed.addRevComponent(QStringLiteral("Letters"), comp), S_OK);
    ASSERT_EQ(seed.addDocType(QStringLiteral("Drawing"), dt), S_OK);
    ASSERT_EQ(seed.addExportScript(QStringLiteral("ERP"), 0x400, script), S_OK);
    ASSERT_EQ(seed.addTask(QStringLiteral("Convert"), 0x400, task), S_OK);
    ASSERT_EQ(seed.addWorkflow(QStringLiteral("W"), 0, wf), S_OK);
    // The state is tied to the revision number seeded above, which is what the look-up from a
    // state to its revision number finds below.
    ASSERT_EQ(seed.addState(wf, QStringLiteral("S"), 0, st, QString(), rev), S_OK);

    auto *vars = admin->mpoGetSp<SpUpdateVariableDefinition>();
    long id = 0;
    VariableType type = VariableType_None;
    ASSERT_EQ(vars->mhGetVariableID(SpStr(QStringLiteral("number")), id, type), S_OK);
    EXPECT_EQ(id, var);
    EXPECT_EQ(type, VariableType_Integer);
    // A missing variable is an error, while a missing revision number below gives S_FALSE with no
    // failure.
    EXPECT_EQ(vars->mhGetVariableID(SpStr(QStringLiteral("missing")), id, type), E_VONK_KEY_NOT_FOUND);
    SpStr name;
    ASSERT_EQ(vars->mhGetVariableName(var, name), S_OK);
    EXPECT_EQ(QString(name), QStringLiteral("Number"));
    AutoLst<VarDef> defs;
    ASSERT_EQ(vars->mhGetVariables(defs), S_OK);
    EXPECT_EQ(defs.GetCount(), 1);

    auto *revs = admin->mpoGetSp<SpRevGen>();
    SpRevGen::RevisionNumber rn;
    EXPECT_EQ(revs->mhGetRevisionNumber(rev, rn), S_OK);
    EXPECT_EQ(revs->mhGetRevisionNumber(999, rn), S_FALSE);
    long fromState = -1;
    ASSERT_EQ(revs->mhGetRevNumIDFromState(st, fromState), S_OK);
    EXPECT_EQ(fromState, rev);
    SpStr preview;
    // Renders the component for a counter of 7 without a generator having to be used, and with
    // nothing else in the format the result is the bare number.
    ASSERT_EQ(revs->mhGetRevGeneratorPreviewValue(comp, 7, preview), S_OK);
    EXPECT_EQ(QString(preview), QStringLiteral("7"));

    auto *types = admin->mpoGetSp<SpDocType>();
    SpDocType::DocType t;
    ASSERT_EQ(types->mhGetDocType(dt, t), S_OK);
    EXPECT_EQ(QString(t.moName), QStringLiteral("Drawing"));

    AutoLst<SpTradewickNS::ExportScript> scripts;
    ASSERT_EQ(admin->mpoGetSp<SpTradewick>()->mhGetExportScripts(SpStr(m_db), scripts), S_OK);
    ASSERT_EQ(scripts.GetCount(), 1);
    EXPECT_EQ(scripts.GetHead()->mlKind, 0x400);

    AutoLst<TaskInfo> tasks;
    ASSERT_EQ(admin->mpoGetSp<SpTasks>()->mhGetTaskInfo(tasks, 2), S_OK);
    ASSERT_EQ(tasks.GetCount(), 1);
    EXPECT_EQ(QString(tasks.GetHead()->moName), QStringLiteral("Convert"));
}

namespace {

// Records the controls and texts a card load replays.
class LayoutRecorder : public ComObject<ICardNfoLayoutCreator>
{
public:
    void mvSetHeader(const CardLayoutHeader &h) override { cardId = h.mlCardID; }
    void mvAddFont(std::int32_t, COLORREF, const LOGFONTW *) override { ++fonts; }
    void mvAddVariable(const CardLayoutVar &v) override { variables << QString(v.moName); }
    // The interface requires a method for each kind of card element. The ones with empty bodies
    // are those the case does not compare, so what a card load sends them is dropped.
    void mvAddText(const SpStr &) override {}
    void mvAddListLinkValue(const CardLayoutLinkValue &) override {}
    void mvAddList(std::int32_t, const SpStr &, const SpStr &) override {}
    void mvAddSpecialList(std::int32_t, const SpStr &) override {}
    void mvAddControl(const CardLayoutCtrl &c) override
    {
        // Joins command and text into one string, so a value that landed in the wrong field shows
        // up as a bar on the wrong side.
        controls << QString(c.moCommand) + QLatin1Char('|') + QString(c.moText);
    }
    void mvSetValidation(const CardLayoutRange &) override {}
    void mvAddLogicAction(const CardLayoutAction &) override {}
    void mvAddLogicNode(const CardLayoutNode &) override {}
    void mvAddLogicValue(const CardLayoutValue &) override {}
    void mvSetWebCardView(std::int32_t) override {}
    void mvAddWebCardCtrlInfo(const CardLayoutWebInfo &) override {}
    void mvReserved1() override {}
    void mvMapControlNumber(std::int32_t, std::int32_t) override {}
    void mvReserved2() override {}

    long cardId = -1;
    int fonts = 0;
    QStringList variables;
    QStringList controls;
};

} // namespace

// Cards and serial numbers of the card editor on both backends.
TEST_P(QuerionTest, CardsAndSerialNumbers)
{
    // Saves a card through one layout object and has it replayed into another that records the
    // calls. The second half checks that updating a serial-number generator does not reset its
    // counter by accident.
    auto *cards = admin->mpoGetSp<SpCard>();
    ICardNfoLayoutCreator *raw = nullptr;
    ASSERT_EQ(cards->mhCreateCardSaveLayout(&raw), S_OK);
    ComPtr<ICardNfoLayoutCreator> creator;
    // The pointer from the call already carries a reference. attach takes that one over; a normal
    // assignment would add another that nobody gives back.
    creator.attach(raw);
    LOGFONTW font;
    font.lfHeight = -12;
    creator->mvAddFont(1, 0x00112233, &font);
    creator->mvAddVariable({2, 1, SpStr(QStringLiteral("Title"))});
    CardLayoutCtrl edit;
    edit.mlID = 2;
    edit.mlType = 4;
    edit.moText = QStringLiteral("O'Brien \"quoted\"");
    creator->mvAddControl(edit);
    CardLayoutCtrl button;
    button.mlID = 3;
    button.mlType = 6;
    button.moCommand = QStringLiteral("@(\"Title\")(...)");
    creator->mvAddControl(button);
    SpFormwrightorInfo info;
    CardNfoEx card;
    card.moName = QStringLiteral("Part Card");
    card.mlProjectID = 1;
    // The new card's id is written back into card, and the read below depends on it.
    ASSERT_EQ(cards->mhSaveCardLayout(creator.get(), info, card, true, 2, 2, true), S_OK);
    ASSERT_GT(card.mlCardID, 0);

    auto recorder = makeComObject<ICardNfoLayoutCreator, LayoutRecorder>();
    // The recorder is held through its interface, while its lists belong to the class. The cast
    // gives access to them, and the pointer is good for as long as recorder holds the object.
    auto *seen = static_cast<LayoutRecorder *>(recorder.get());
    ASSERT_EQ(cards->mhGetCard(card.mlCardID, 0, 0, 0, SpStr(), recorder.get(), nullptr), S_OK);
    EXPECT_EQ(seen->fonts, 1);
    EXPECT_EQ(seen->variables, QStringList {QStringLiteral("Title")});
    // The first control has a text and no command, the second a command and no text, so the bar
    // stands first in one and last in the other. The quotes in both have to survive storing.
    EXPECT_EQ(seen->controls,
              (QStringList {QStringLiteral("|O'Brien \"quoted\""), QStringLiteral("@(\"Title\")(...)|")}));
    long found = 0;
    EXPECT_EQ(cards->mhCardExists(SpStr(QStringLiteral("PART CARD")), card.meType, 1, &found), S_OK);
    EXPECT_EQ(found, card.mlCardID);
    EXPECT_EQ(cards->mhCardExists(SpStr(QStringLiteral("Other")), card.meType, 1, &found), S_FALSE);

    // A serial-number generator keeps its counter unless told to replace it.
    auto *serials = admin->mpoGetSp<SpSerialNo>();
    SerNoDef def;
    def.moName = QStringLiteral("Drawing");
    def.mlCounter = 41;
    def.mlUpdateCounter = 1;
    ASSERT_EQ(serials->mhUpdateSerNoDef(def, 2, true, SpStr()), S_OK);
    def.mlCounter = 7;
    // With mlUpdateCounter 0 the 7 set above is ignored and the stored 41 stays, while the new
    // pattern in moData is taken over by the same call.
    def.mlUpdateCounter = 0;
    def.moData = QStringLiteral("D-%d");
    ASSERT_EQ(serials->mhUpdateSerNoDef(def, 2, true, SpStr()), S_OK);
    AutoLst<SerNoDef> generators;
    ASSERT_EQ(serials->mhGetSerialNumberGenerators(generators, 0, SpStr()), S_OK);
    ASSERT_EQ(generators.GetCount(), 1);
    EXPECT_EQ(generators.GetHead()->mlCounter, 41);
    EXPECT_EQ(QString(generators.GetHead()->moData), QStringLiteral("D-%d"));
}

// A card's history: created, changed, renamed and deleted, each with the
// user, the card's name at the time and the folder it was in; a refused save
// leaves none.
TEST_P(QuerionTest, CardHistoryNamesEachEventWithItsUserAndFolder)
{
    auto *cards = admin->mpoGetSp<SpCard>();
    long projects = 0;
    ASSERT_EQ(admin->mpoGetSp<SpProject>()->mhAddFolder(2, 1, QStringLiteral("Projects"), projects), S_OK);
    // Saves a card with an empty layout. The first save of a record writes the new id into it, so
    // calling this again with the same record is a change and not a second card.
    const auto save = [cards](CardNfoEx &card) {
        ICardNfoLayoutCreator *raw = nullptr;
        EXPECT_EQ(cards->mhCreateCardSaveLayout(&raw), S_OK);
        ComPtr<ICardNfoLayoutCreator> creator;
        creator.attach(raw);
        SpFormwrightorInfo info;
        return cards->mhSaveCardLayout(creator.get(), info, card, true, 2, 2, true);
    };
    CardNfoEx bolt;
    bolt.moName = QStringLiteral("Bolt Card");
    bolt.mlProjectID = std::int32_t(projects);
    ASSERT_EQ(save(bolt), S_OK);
    bolt.mlWidth = 500;
    ASSERT_EQ(save(bolt), S_OK);
    // A rename is recorded as a change, kind 2, under the new name. The two older entries keep the
    // old one.
    ASSERT_EQ(cards->mhRenameCard(bolt.mlCardID, SpStr(QStringLiteral("Bracket Card")), 2), S_OK);
    // A card of the root, and one whose folder is not in the vault.
    CardNfoEx other;
    other.moName = QStringLiteral("Other Card");
    other.mlProjectID = 1;
    ASSERT_EQ(save(other), S_OK);
    ASSERT_EQ(cards->mhDeleteCard(other.mlCardID, 2, nullptr), S_OK);
    CardNfoEx lost;
    lost.moName = QStringLiteral("Lost Card");
    // No folder has this id. The card is accepted all the same, and its entry gets the replacement
    // text in place of a path.
    lost.mlProjectID = 999;
    ASSERT_EQ(save(lost), S_OK);
    // Refused: the name is taken in that folder. No entry is written.
    CardNfoEx clash;
    clash.moName = QStringLiteral("BRACKET CARD");
    clash.mlProjectID = std::int32_t(projects);
    // Collides with the name the first card got by its rename, not with the one it was created
    // under, and differs from it in case.
    ASSERT_EQ(save(clash), E_VONK_NAME_ALREADY_EXISTS);

    struct Entry
    {
        int kind;
        QString name;
        QString folder;
    };
    // Reads the history of one card, or of all cards for id 0, and checks on the way what holds
    // for each entry. The view is the local root that folder paths are translated to; the entries
    // are copied out before the block is freed.
    const auto read = [cards](long cardId, const QString &view) {
        ChroniclexItem *items = nullptr;
        long count = 0;
        EXPECT_EQ(cards->mhGetCardHistory(items, count, SpStr(view), SpStr(QStringLiteral("<Deleted folder>")), cardId),
                  S_OK);
        std::vector<Entry> entries;
        for (long i = 0; i < count; ++i) {
            EXPECT_EQ(items[i].mlUserID, 2);
            EXPECT_EQ(QString::fromUtf16(items[i].mzUser), QStringLiteral("Admin"));
            EXPECT_GT(items[i].mdDate, 45000.0);
            if (i > 0) {
                EXPECT_GT(items[i].mlNumber, items[i - 1].mlNumber) << "in the order of the events";
            }
            entries.push_back(
                {items[i].mlKind, QString::fromUtf16(items[i].mzName), QString::fromUtf16(items[i].mzText)});
        }
        CoTaskMemFree(items);
        return entries;
    };
    const QString view = QStringLiteral("/home/designer/Vault/");
    const std::vector<Entry> one = read(bolt.mlCardID, view);
    ASSERT_EQ(one.size(), 3u);
    // Listed in the order of the events over all cards. The first three belong to the bolt card,
    // so the same table also serves for the read of that card alone.
    const Entry expected[] = {{1, QStringLiteral("Bolt Card"), view + QStringLiteral("Projects/")},
                              {2, QStringLiteral("Bolt Card"), view + QStringLiteral("Projects/")},
                              {2, QStringLiteral("Bracket Card"), view + QStringLiteral("Projects/")},
                              {1, QStringLiteral("Other Card"), view},
                              {3, QStringLiteral("Other Card"), view},
                              {1, QStringLiteral("Lost Card"), QStringLiteral("<Deleted folder>")}};
    for (size_t i = 0; i < one.size(); ++i) {
        EXPECT_EQ(one[i].kind, expected[i].kind) << i;
        EXPECT_EQ(one[i].name, expected[i].name) << i;
        EXPECT_EQ(one[i].folder, expected[i].folder) << i;
    }
    const std::vector<Entry> all = read(0, view);
    ASSERT_EQ(all.size(), std::size(expected));
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].kind, expected[i].kind) << i;
        EXPECT_EQ(all[i].name, expected[i].name) << i;
        EXPECT_EQ(all[i].folder, expected[i].folder) << i;
    }
    // Without a local view the vault's path; a view in the other separator
    // keeps its own.
    EXPECT_EQ(read(bolt.mlCardID, QString()).front().folder, QStringLiteral("\\Projects\\"));
    EXPECT_EQ(read(bolt.mlCardID, QStringLiteral("V:\\Vault")).front().folder, QStringLiteral("V:\\Vault\\Projects\\"));
    // A card with no history: no entries, no failure.
    EXPECT_TRUE(read(12345, view).empty());
}

// Numbers are taken from a generator's counter: patterns render it with the
// date, lists hand out their values in order and stop at the end.
TEST_P(QuerionTest, SerialNumbersRenderTheirPatternOrListValue)
{
    auto *serials = admin->mpoGetSp<SpSerialNo>();
    const QDate today = QDate::currentDate();
    const QString yyyy = QString::number(today.year());
    // The padded forms of month and day match the fields with a width of 2; the case with %D alone
    // expects the day without a leading zero.
    const QString mm = QString::number(today.month()).rightJustified(2, QLatin1Char('0'));
    const QString dd = QString::number(today.day()).rightJustified(2, QLatin1Char('0'));
    struct Case
    {
        const char *pattern;
        long counter;
        QString number;
    };
    // The width is a minimum: %05d makes 00042 of 42, while %03d leaves 12345 whole. %x and %X
    // write hexadecimal, so 255 becomes ff and, padded to four, 00FF. The last pattern has no
    // field that can be filled and comes back as it is.
    const QList<Case> cases = {
        {"SN-%05d", 42, QStringLiteral("SN-00042")},
        {"%d", 7, QStringLiteral("7")},
        {"%03d", 12345, QStringLiteral("12345")},
        {"%x/%04X", 255, QStringLiteral("ff/00FF")},
        {"%010d", 9, QStringLiteral("0000000009")},
        {"%4y-%2m-%2D #%d", 3, yyyy + QLatin1Char('-') + mm + QLatin1Char('-') + dd + QStringLiteral(" #3")},
        {"%2Y%D", 1, yyyy.right(2) + QString::number(today.day())},
        {"100%% %q %", 5, QStringLiteral("100%% %q %")},
    };
    for (const Case &c : cases) {
        SerNoDef def;
        def.moName = QString::fromLatin1(c.pattern);
        def.mlType = 1;
        def.moData = QString::fromLatin1(c.pattern);
        def.mlCounter = c.counter;
        // Has the update take over the counter given here; each row starts at its own number.
        def.mlUpdateCounter = 1;
        ASSERT_EQ(serials->mhUpdateSerNoDef(def, 2, false, SpStr()), S_OK) << c.pattern;
        SpStr number;
        ASSERT_EQ(serials->mhTakeSerialNumber(def.mlID, 2, number), S_OK) << c.pattern;
        EXPECT_EQ(number.moGetText(), c.number) << c.pattern;
        ASSERT_EQ(serials->mhGetSerNoDef(def), S_OK);
        // Taking a number moves the counter on by one, also for the pattern that does not show it.
        EXPECT_EQ(def.mlCounter, c.counter + 1) << c.pattern;
    }

    SerNoDef list;
    list.moName = QStringLiteral("Bins");
    list.mlType = 4;
    // The counter of a list generator is the place of the next value, counted from 1: at 2 the
    // first number taken is B and the second C. After that it stands at 4, one past the last of
    // three values, and further attempts must not move it.
    list.mlCounter = 2;
    list.mlUpdateCounter = 1;
    for (const char *v : {"A", "B", "C"})
        list.moValues.AddTail(SpStr(QString::fromLatin1(v)));
    ASSERT_EQ(serials->mhUpdateSerNoDef(list, 2, false, SpStr()), S_OK);
    SpStr number;
    ASSERT_EQ(serials->mhTakeSerialNumber(list.mlID, 2, number), S_OK);
    EXPECT_EQ(number.moGetText(), QStringLiteral("B"));
    ASSERT_EQ(serials->mhTakeSerialNumber(list.mlID, 2, number), S_OK);
    EXPECT_EQ(number.moGetText(), QStringLiteral("C"));
    // Used up: refused, and the counter stays where it was.
    EXPECT_EQ(serials->mhTakeSerialNumber(list.mlID, 2, number), E_VONK_END_OF_SN_FILE);
    ASSERT_EQ(serials->mhGetSerNoDef(list), S_OK);
    EXPECT_EQ(list.mlCounter, 4);

    SerNoDef addIn;
    addIn.moName = QStringLiteral("Made elsewhere");
    addIn.mlType = 3;
    addIn.moData = QStringLiteral("Numberer.VAF");
    ASSERT_EQ(serials->mhUpdateSerNoDef(addIn, 2, false, SpStr()), S_OK);
    // Generators of type 3 name an add-in that makes the numbers, and this layer does not run it.
    // Defining one works, taking a number from it does not.
    EXPECT_EQ(serials->mhTakeSerialNumber(addIn.mlID, 2, number), E_NOTIMPL);
    EXPECT_EQ(serials->mhTakeSerialNumber(99999, 2, number), E_VONK_INVALID_ID);
}

// Two programs taking numbers of one generator at once never get the same
// number, and no number is skipped.
TEST_P(QuerionTest, SerialNumbersTakenFromTwoConnectionsAtOnceNeverRepeat)
{
    auto *serials = admin->mpoGetSp<SpSerialNo>();
    SerNoDef def;
    def.moName = QStringLiteral("Shared");
    def.mlType = 1;
    def.moData = QStringLiteral("%d");
    def.mlCounter = 1;
    ASSERT_EQ(serials->mhUpdateSerNoDef(def, 2, false, SpStr()), S_OK);
    // Two managers mean two connections to the database, as two programs would have. The counter
    // has to be guarded by the database itself; a lock within one manager would not help here.
    MgrPtr first = connect(QStringLiteral("Admin"));
    MgrPtr second = connect(QStringLiteral("Admin"));
    ASSERT_TRUE(first && second);
    constexpr int kEach = 40;
    QStringList taken[2];
    std::atomic<int> failures {0};
    std::atomic<bool> go {false};
    auto take = [&](SpMgr *mgr, QStringList &out) {
        // Both threads wait for the flag, so that neither is finished before the other has started
        // and the takes really overlap.
        while (!go.load())
            std::this_thread::yield();
        for (int i = 0; i < kEach; ++i) {
            SpStr number;
            if (FAILED(mgr->mpoGetSp<SpSerialNo>()->mhTakeSerialNumber(def.mlID, 2, number)))
                ++failures;
            else
                out << number.moGetText();
        }
    };
    // std::thread copies its arguments, so the lists are passed by std::ref. Each thread fills its
    // own list and they are read after the joins, so they need no lock.
    std::thread a(take, first.get(), std::ref(taken[0]));
    std::thread b(take, second.get(), std::ref(taken[1]));
    go = true;
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    std::set<int> all;
    for (const QStringList &list : taken)
        for (const QString &n : list)
            all.insert(n.toInt());
    // 80 different numbers, with 1 as the smallest and 80 as the largest: that rules out repeats
    // as well as gaps, whichever thread got which number.
    EXPECT_EQ(all.size(), std::size_t(2 * kEach));
    EXPECT_EQ(*all.begin(), 1);
    EXPECT_EQ(*all.rbegin(), 2 * kEach);
    ASSERT_EQ(serials->mhGetSerNoDef(def), S_OK);
    EXPECT_EQ(def.mlCounter, 2 * kEach + 1);
}

// ---------------------------------------------------------------- tasks and add-ins

namespace {

// Builds a task with something in almost every member, not stored yet. Each call makes a new GUID,
// so two tasks from here can clash by name but not by GUID.
TaskInfo fullTask(const QString &name)
{
    TaskInfo t;
    t.moName = name;
    t.moTaskGUID = Guid::create();
    t.moAddInName = QStringLiteral("Sample.VAF");
    t.moCardName = QStringLiteral("Input");
    t.moRunAsUser = QStringLiteral("Admin");
    t.moRunAsPassword = QStringLiteral("pa'ss;word");
    t.mlRetries = 3;
    t.mlTimeoutMinutes = 15;
    // Bits the module never owns ride along with its own ones.
    t.mllFlags = 0x4 | 0x10 | 0x240 | 0x1000 | (std::int64_t(1) << 40);
    t.mllReserved0 = 77;
    t.moSuccessNotification.moSubject = QStringLiteral("Done %1");
    t.moSuccessNotification.moText = QStringLiteral("Ran fine");
    t.moSuccessNotification.moUsers.AddTail(TaskUser {2, SpStr(), SpStr()});
    t.moErrorNotification.moSubject = QStringLiteral("Failed");
    t.mlMaxResends = 5;
    t.mlResendMinutes = 30;
    // One schedule. Its presence matters beyond its values, since a stored schedule makes the task
    // count as scheduled in its flags.
    t.moSchedules.AddTail(TaskSchedule {0, 1, 46000.5, 0, 1440, 0});
    t.moUsers.AddTail(TaskUser {2, SpStr(), SpStr()});
    t.moGroups.AddTail(TaskGroup {0, QStringLiteral("Nobody")}); // unknown by name: left out
    t.moMenuCmds.AddTail(TaskMenu {1001, QStringLiteral("Convert"), 9, QStringLiteral("Converts the file")});
    // The three variables cover the two ways of naming one, by name or by id, and three value
    // types: text, whole number and floating point. Each must come back with its type, not as
    // text.
    t.moVars.AddTail(TaskVar {0, QStringLiteral("Format"), Variant::fromString(QStringLiteral("PDF"))});
    t.moVars.AddTail(TaskVar {52, SpStr(), Variant::fromI4(-7)});
    t.moVars.AddTail(TaskVar {0, QStringLiteral("Scale"), Variant::fromR8(0.25)});
    t.moSelection.AddTail(TaskSel {4, 1, 2, 3, SpStr(), 0, QStringLiteral("\\Projects\\*.dwg")});
    t.moComment = QStringLiteral("first");
    return t;
}

} // namespace

// Goes through the life of a task: stored, read in long and short form, protected against a second
// task of its name, replaced by a poorer record and deleted. The history at the end must show the
// good writes and nothing else.
TEST_P(QuerionTest, TaskRoundTripDuplicateNameAndScheduledMark)
{
    auto *tasks = admin->mpoGetSp<SpTasks>();
    long host = 0;
    ASSERT_EQ(tasks->mhAddReactorHost(QStringLiteral("BUILD1"), 9, host), S_OK);
    TaskInfo t = fullTask(QStringLiteral("Convert to PDF"));
    // The computer is given by its id with an empty name; the read below returns the name it was
    // registered under.
    t.moHosts.AddTail(TaskHost {host, SpStr(), 1});
    ASSERT_EQ(tasks->mhUpdateTask(t, 2), S_OK);
    ASSERT_GT(t.mlTaskID, 0);

    AutoLst<TaskInfo> read;
    ASSERT_EQ(tasks->mhGetTaskInfo(read, 2, t.mlTaskID), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    const TaskInfo &r = *read.GetHead();
    EXPECT_EQ(QString(r.moName), QStringLiteral("Convert to PDF"));
    EXPECT_EQ(r.moTaskGUID, t.moTaskGUID);
    EXPECT_EQ(QString(r.moRunAsPassword), QStringLiteral("pa'ss;word"));
    EXPECT_EQ(r.mllFlags, t.mllFlags | 0x1) << "the stored schedule marks the task scheduled";
    EXPECT_EQ(r.mllReserved0, 77);
    EXPECT_EQ(r.mlRetries, 3);
    EXPECT_EQ(r.mlTimeoutMinutes, 15);
    EXPECT_EQ(r.mlMaxResends, 5);
    EXPECT_EQ(QString(r.moSuccessNotification.moSubject), QStringLiteral("Done %1"));
    ASSERT_EQ(r.moSuccessNotification.moUsers.GetCount(), 1);
    // The recipient was saved as user 2 without a name. The name comes from the vault's users when
    // the task is read.
    EXPECT_EQ(QString(r.moSuccessNotification.moUsers.GetHead().moUserName), QStringLiteral("Admin"));
    EXPECT_TRUE(r.moGroups.IsEmpty());
    ASSERT_EQ(r.moHosts.GetCount(), 1);
    EXPECT_EQ(QString(r.moHosts.GetHead().moName), QStringLiteral("BUILD1"));
    ASSERT_EQ(r.moSchedules.GetCount(), 1);
    EXPECT_EQ(r.moSchedules.GetHead().mlIntervalMinutes, 1440);
    EXPECT_EQ(r.moMenuCmds.GetHead().mlCmdFlags, 9);
    ASSERT_EQ(r.moVars.GetCount(), 3);
    // Walks the list by position, so the variables are also checked for coming back in the order
    // they were saved in.
    LstPos p = r.moVars.GetHeadPosition();
    EXPECT_EQ(r.moVars.GetNext(p).moValue, Variant::fromString(QStringLiteral("PDF")));
    const TaskVar &byId = r.moVars.GetNext(p);
    EXPECT_EQ(byId.mlVarID, 52);
    EXPECT_TRUE(QString(byId.moName).isEmpty());
    EXPECT_EQ(byId.moValue, Variant::fromI4(-7));
    EXPECT_EQ(r.moVars.GetNext(p).moValue, Variant::fromR8(0.25));
    EXPECT_EQ(QString(r.moSelection.GetHead().moSelPath), QStringLiteral("\\Projects\\*.dwg"));
    EXPECT_EQ(r.moSelection.GetHead().mlValue3, 3);

    Lst<ShortTaskInfo> shorts;
    ASSERT_EQ(tasks->mhGetShortTaskInfo(shorts, 2), S_OK);
    ASSERT_EQ(shorts.GetCount(), 1);
    EXPECT_EQ(shorts.GetHead().mllFlags & 0x1, 0x1);

    // A second task under the same name (in other case) is refused and the
    // record stays new.
    TaskInfo twin = fullTask(QStringLiteral("convert TO pdf"));
    // The twin has a GUID of its own, so the refusal rests on the name alone, compared without
    // regard to case.
    EXPECT_EQ(tasks->mhUpdateTask(twin, 2), E_VONK_NAME_ALREADY_EXISTS);
    EXPECT_EQ(twin.mlTaskID, 0);

    // Replacing the task with fewer members drops the others; no run-as
    // user stores no password whatever was typed.
    TaskInfo plain;
    // The id makes this a replacement. Everything the new record does not mention is dropped, as a
    // record is stored whole and not merged with the old one.
    plain.mlTaskID = t.mlTaskID;
    plain.moName = QStringLiteral("  Convert to PDF  ");
    plain.moRunAsPassword = QStringLiteral("typed anyway");
    // The caller claims the scheduled mark but gives no schedule. The mark is worked out from the
    // schedules when storing, so 0x7C1 comes back as 0x7C0. Spaces around the name are removed as
    // well.
    plain.mllFlags = 0x7C0 | 0x1;
    ASSERT_EQ(tasks->mhUpdateTask(plain, 2), S_OK);
    read.mvDeleteAll();
    ASSERT_EQ(tasks->mhGetTaskInfo(read, 2, t.mlTaskID), S_OK);
    EXPECT_EQ(QString(read.GetHead()->moName), QStringLiteral("Convert to PDF"));
    EXPECT_TRUE(QString(read.GetHead()->moRunAsPassword).isEmpty());
    EXPECT_EQ(read.GetHead()->mllFlags, 0x7C0) << "without a schedule the scheduled mark goes";
    EXPECT_TRUE(read.GetHead()->moVars.IsEmpty());
    EXPECT_TRUE(read.GetHead()->moHosts.IsEmpty());

    // Unknown ids: reading gives 0x80040207, replacing gives an invalid id.
    read.mvDeleteAll();
    EXPECT_EQ(tasks->mhGetTaskInfo(read, 2, 999), E_VONK_DATABASE_ACCESS);
    plain.mlTaskID = 999;
    plain.moName = QStringLiteral("Other");
    EXPECT_EQ(tasks->mhUpdateTask(plain, 2), E_VONK_INVALID_ID);

    // The system history lists the task's changes, and only for kind 26.
    ASSERT_EQ(tasks->mhDeleteTask(t.mlTaskID, 2), S_OK);
    // The list of wanted kinds ends with a 0, so the 0 here is its end and not a kind.
    const long kinds[] = {26, 0};
    SystemHistory h(QStringLiteral("/home/view"), 0, kinds);
    ASSERT_EQ(admin->mpoGetSp<SpHistory>()->mhGetSystemHistory(h), S_OK);
    // Creation, replacement and deletion. The refused twin and the update of an unknown id have
    // left no entry. The text of the first entry is the comment the task had when it was created.
    ASSERT_EQ(h.mlCount, 3);
    EXPECT_EQ(h.mpItems[0].mlKind, 1);
    EXPECT_EQ(QString::fromUtf16(h.mpItems[0].mzText), QStringLiteral("first"));
    EXPECT_EQ(h.mpItems[2].mlKind, 3);
    const long userKinds[] = {1, 0};
    SystemHistory none(QString(), t.mlTaskID, userKinds);
    ASSERT_EQ(admin->mpoGetSp<SpHistory>()->mhGetSystemHistory(none), S_OK);
    EXPECT_EQ(none.mlCount, 0);
}

// A run-as password sealed for the archive server, and one protected with
// another account's key, are read as they are stored (this program cannot
// open them) and a save of the record read keeps them unchanged, so a task
// keeps its password until one is entered again; the sealed one opens with
// the server's key.
TEST_P(QuerionTest, ARunAsPasswordThisProgramCannotReadIsKeptAsStored)
{
    auto *tasks = admin->mpoGetSp<SpTasks>();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> serverKey(EVP_RSA_gen(2048), &EVP_PKEY_free);
    ASSERT_TRUE(serverKey);
    unsigned char *der = nullptr;
    // With a null pointer passed in, i2d_PUBKEY allocates the buffer itself, so it has to be given
    // back with OPENSSL_free. That can happen at once, since the QByteArray has made its own copy.
    const int derLen = i2d_PUBKEY(serverKey.get(), &der);
    ASSERT_GT(derLen, 0);
    const QByteArray publicKey(reinterpret_cast<const char *>(der), derLen);
    OPENSSL_free(der);

    TaskInfo sealed = fullTask(QStringLiteral("Sealed"));
    // Replaces the password in the record by its sealed form, using the public key alone. From
    // here on only the holder of the private key can open it, which the last check does.
    ASSERT_TRUE(SpTasks::mbSealRunAsPassword(sealed, publicKey));
    EXPECT_EQ(SpTasks::meRunAsPasswordForm(sealed.moRunAsPassword), SpTasks::RunAsSealed);
    // The password another account's program stored before passwords were
    // sealed: protected with that account's key.
    const QByteArray ownConfig = qgetenv("XDG_CONFIG_HOME");
    // The key that protectSecret uses depends on the configuration folder, so a fresh folder
    // stands in for another account. The variable counts for the whole process and is put back
    // right after, before anything is saved or read as this account.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(hs::test::freshDir(QStringLiteral("other-account"))));
    const QString otherAccounts = QString::fromLatin1(hs::protectSecret("pw-old").toBase64());
    qputenv("XDG_CONFIG_HOME", ownConfig);
    ASSERT_FALSE(otherAccounts.isEmpty());
    TaskInfo old = fullTask(QStringLiteral("Old"));
    old.moRunAsPassword = otherAccounts;

    for (TaskInfo *t : {&sealed, &old}) {
        // Remembered before the first save, so the comparison is with what was handed in.
        const QString stored = t->moRunAsPassword;
        ASSERT_EQ(tasks->mhUpdateTask(*t, 2), S_OK);
        // Two rounds, because the second one reads what was saved from the first read. A value
        // spoilt by saving it again would show only there.
        for (int save = 0; save < 2; ++save) {
            AutoLst<TaskInfo> read;
            ASSERT_EQ(tasks->mhGetTaskInfo(read, 2, t->mlTaskID), S_OK);
            ASSERT_EQ(read.GetCount(), 1);
            EXPECT_EQ(QString(read.GetHead()->moRunAsPassword), stored) << QString(t->moName).toStdString();
            // Saved again as read, by the wizard's OK for one.
            ASSERT_EQ(tasks->mhUpdateTask(*read.GetHead(), 2), S_OK);
        }
    }
    EXPECT_EQ(SpTasks::meRunAsPasswordForm(old.moRunAsPassword), SpTasks::RunAsOtherAccount);
    // The archive server tells a task that holds no password (as an import
    // stores it) from one whose stored value no read can give back.
    TaskInfo none = fullTask(QStringLiteral("None"));
    none.moRunAsPassword = SpStr();
    ASSERT_EQ(tasks->mhUpdateTask(none, 2), S_OK);
    // Three answers have to be told apart: S_FALSE for a task without a password, S_OK for one
    // that has something stored, readable or not, and an error for a task that does not exist.
    EXPECT_EQ(tasks->mhHasStoredRunAsPassword(none.mlTaskID), S_FALSE);
    EXPECT_EQ(tasks->mhHasStoredRunAsPassword(sealed.mlTaskID), S_OK);
    EXPECT_EQ(tasks->mhHasStoredRunAsPassword(none.mlTaskID + 1000), E_VONK_INVALID_ID);
    QByteArray opened;
    EXPECT_TRUE(hs::openSealedSecret(SpTasks::moSealedRunAsPassword(sealed.moRunAsPassword), serverKey.get(), &opened));
    EXPECT_EQ(opened, QByteArray("pa'ss;word"));
}

// The user may look at tasks but not change them. Creating and deleting are refused while the list
// is open to her; the deletion is tried on a task that really exists, so the refusal cannot come
// from a missing id.
TEST_P(QuerionTest, TaskWritesNeedRight1025)
{
    Lst<unsigned> viewOnly;
    viewOnly.AddTail(1034);
    const long eve = createUser(QStringLiteral("eve"), viewOnly);
    MgrPtr asEve = connect(QStringLiteral("eve"));
    ASSERT_TRUE(asEve);
    TaskInfo t = fullTask(QStringLiteral("Nightly"));
    EXPECT_EQ(asEve->mpoGetSp<SpTasks>()->mhUpdateTask(t, eve), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(t.mlTaskID, 0);
    ASSERT_EQ(admin->mpoGetSp<SpTasks>()->mhUpdateTask(t, 2), S_OK);
    EXPECT_EQ(asEve->mpoGetSp<SpTasks>()->mhDeleteTask(t.mlTaskID, eve), E_VONK_PERMISSION_DENIED);
    Lst<ShortTaskInfo> shorts;
    ASSERT_EQ(asEve->mpoGetSp<SpTasks>()->mhGetShortTaskInfo(shorts, eve), S_OK);
    EXPECT_EQ(shorts.GetCount(), 1);
}

// A computer is registered for each add-in separately: alpha for the add-ins 9 and 10, beta for 9.
// Removing it for one add-in must keep the other registration, and must take the computer out of
// the tasks that use the one removed.
TEST_P(QuerionTest, ComputersOfAnAddInAndTheTasksThatUseThem)
{
    auto *tasks = admin->mpoGetSp<SpTasks>();
    long a = 0, b = 0, other = 0;
    ASSERT_EQ(tasks->mhAddReactorHost(QStringLiteral("alpha"), 9, a), S_OK);
    ASSERT_EQ(tasks->mhAddReactorHost(QStringLiteral("beta"), 9, b), S_OK);
    ASSERT_EQ(tasks->mhAddReactorHost(QStringLiteral("alpha"), 10, other), S_OK);
    AutoLst<TaskHost> hosts;
    ASSERT_EQ(tasks->mhGetReactorHosts(9, hosts), S_OK);
    ASSERT_EQ(hosts.GetCount(), 2);
    hosts.mvDeleteAll();
    // An add-in id of -1 asks for the computers of all add-ins. There are three registrations, but
    // alpha is reported once.
    ASSERT_EQ(tasks->mhGetReactorHosts(-1, hosts), S_OK);
    EXPECT_EQ(hosts.GetCount(), 2) << "every computer once";

    TaskInfo t = fullTask(QStringLiteral("Plot"));
    t.moHosts.AddTail(TaskHost {a, SpStr(), 1});
    t.moHosts.AddTail(TaskHost {b, SpStr(), 1});
    ASSERT_EQ(tasks->mhUpdateTask(t, 2), S_OK);
    AutoLst<TaskData> using_;
    // Finds the tasks that run on a computer by its name, in any case; the detail of an entry is
    // the add-in's name.
    ASSERT_EQ(tasks->mhGetTaskList(QStringLiteral("ALPHA"), using_), S_OK);
    ASSERT_EQ(using_.GetCount(), 1);
    EXPECT_EQ(QString(using_.GetHead()->moName), QStringLiteral("Plot"));
    EXPECT_EQ(QString(using_.GetHead()->moDetail), QStringLiteral("Sample.VAF"));

    Lst<HostReactor> gone;
    gone.AddTail(HostReactor {QStringLiteral("alpha"), 9, 1});
    ASSERT_EQ(tasks->mhRemoveTaskHostsComputers(gone), S_OK);
    hosts.mvDeleteAll();
    ASSERT_EQ(tasks->mhGetReactorHosts(10, hosts), S_OK);
    EXPECT_EQ(hosts.GetCount(), 1) << "the computer stays for the other add-in";
    AutoLst<TaskInfo> read;
    ASSERT_EQ(tasks->mhGetTaskInfo(read, 2, t.mlTaskID), S_OK);
    // The task was saved with both computers. Removing alpha for add-in 9 took it from the task,
    // and beta is left.
    ASSERT_EQ(read.GetHead()->moHosts.GetCount(), 1);
    EXPECT_EQ(read.GetHead()->moHosts.GetHead().mlHostID, b);

    TaskInstanceEx gone2;
    gone2.mllInstanceID = 12345;
    EXPECT_EQ(tasks->mhGetTaskInstance(gone2), E_VONK_INVALID_ID);
}

// An add-in is recognised by its class id together with its package name, the latter without
// regard to case. Both equal means an update under the same ids, and a class id paired with
// another add-in's package is a clash.
TEST_P(QuerionTest, AddInsAreStoredOncePerClassAndPackage)
{
    auto *addIns = admin->mpoGetSp<SpAddIns>();
    EXPECT_EQ(addIns->mhHasAddIns(), S_FALSE);
    AddInData a;
    a.moClassID = Guid::create();
    a.mvSetPackageName(QStringLiteral("Sample.VAF"));
    a.moName = QStringLiteral("Sample");
    a.mlVersion = 3;
    // 64 characters, the length of a SHA-256 value in hexadecimal.
    a.moPackageSha256 = QByteArray(64, 'a');
    a.moFiles.AddTail(AddInFile {8, QStringLiteral("libsample.so")});
    a.moCommands.AddTail(AddInCommand {5, QStringLiteral("Run"), QStringLiteral("Runs it")});
    ASSERT_EQ(addIns->mhAddAddIn(a, 2), S_OK);
    EXPECT_GT(a.mlID, 0);
    EXPECT_GT(a.mlPackageFileID, 0);
    EXPECT_EQ(addIns->mhHasAddIns(), S_OK);

    // The same package again replaces the record under the same ids.
    AddInData again;
    again.moClassID = a.moClassID;
    again.mvSetPackageName(QStringLiteral("sample.vaf"));
    again.mlVersion = 4;
    ASSERT_EQ(addIns->mhAddAddIn(again, 2), S_OK);
    EXPECT_EQ(again.mlID, a.mlID);
    EXPECT_EQ(again.mlPackageFileID, a.mlPackageFileID);

    AutoLst<AddInData> read;
    ASSERT_EQ(addIns->mhGetAddIns(read, 0), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    EXPECT_EQ(read.GetHead()->mlVersion, 4);
    // The second record had no files, and the first record's file is gone: an update replaces the
    // lists too and does not add to them.
    EXPECT_TRUE(read.GetHead()->moFiles.IsEmpty());

    // A class id of one add-in with the package name of another is refused.
    AddInData b;
    b.moClassID = Guid::create();
    b.mvSetPackageName(QStringLiteral("Other.VAF"));
    ASSERT_EQ(addIns->mhAddAddIn(b, 2), S_OK);
    AddInData clash;
    clash.moClassID = b.moClassID;
    clash.mvSetPackageName(QStringLiteral("Sample.VAF"));
    EXPECT_EQ(addIns->mhAddAddIn(clash, 2), E_VONK_NAME_ALREADY_EXISTS);
    read.mvDeleteAll();
    ASSERT_EQ(addIns->mhGetAddIns(read, 12345), S_OK);
    EXPECT_TRUE(read.IsEmpty());
}

// Removing an add-in: the tasks that run it forbid the removal, the removal
// hands back the package's system file and leaves a history entry with the
// class id; a second removal finds nothing.
TEST_P(QuerionTest, AddInUsageRemovalAndHistory)
{
    auto *addIns = admin->mpoGetSp<SpAddIns>();
    AddInData a;
    a.moClassID = Guid::create();
    a.mvSetPackageName(QStringLiteral("Audit.VAF"));
    ASSERT_EQ(addIns->mhAddAddIn(a, 2), S_OK);
    TaskInfo task;
    task.moName = QStringLiteral("Nightly audit");
    // Written in lower case, while the package is stored with capitals; the usage check must still
    // see the connection.
    task.moAddInName = QStringLiteral("audit.vaf");
    ASSERT_EQ(admin->mpoGetSp<SpTasks>()->mhUpdateTask(task, 2), S_OK);

    Lst<SpAddIns::Usage> uses;
    ASSERT_EQ(addIns->mhCheckAddInUsage(a.mlID, uses), S_OK);
    ASSERT_EQ(uses.GetCount(), 1);
    // The user of the add-in is reported with its object type, and 26 is the number the system
    // history also uses for tasks.
    EXPECT_EQ(uses.GetHead().mlObjectType, 26);
    EXPECT_EQ(QString::fromStdU16String(uses.GetHead().moObjectName), QStringLiteral("Nightly audit"));
    EXPECT_EQ(uses.GetHead().mbWarnOnly, 0);

    Lst<long> files;
    // This succeeds although the task still names the add-in. The usage check reports and the
    // removal does not repeat it, so a caller who wants to protect such tasks has to ask before
    // removing.
    ASSERT_EQ(addIns->mhRemoveAddIn(a.mlID, 2, files), S_OK);
    ASSERT_EQ(files.GetCount(), 1);
    EXPECT_EQ(files.GetHead(), a.mlPackageFileID);
    EXPECT_EQ(addIns->mhHasAddIns(), S_FALSE);
    files.RemoveAll();
    EXPECT_EQ(addIns->mhRemoveAddIn(a.mlID, 2, files), E_VONK_ADDIN_NOT_FOUND);
    EXPECT_TRUE(files.IsEmpty());

    ChroniclexItem *items = nullptr;
    long count = -1;
    // Read after the removal: the entries outlive the add-in and are still found under its old id.
    // The class id in the last one is what remains to identify it.
    ASSERT_EQ(addIns->mhGetHistory(items, count, a.mlID), S_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(items[0].mlKind, 1);
    EXPECT_EQ(items[1].mlKind, 3);
    EXPECT_EQ(QString::fromUtf16(items[1].mzText), a.moClassID.toString());
    CoTaskMemFree(items);
    ASSERT_EQ(addIns->mhGetHistory(items, count, 999), S_OK);
    // The variable still held 2 from the read before, so the 0 shows that the call sets the count
    // for an id without entries as well.
    EXPECT_EQ(count, 0);
    CoTaskMemFree(items);

    // Removing needs the add-in right.
    const long plain = createUser(QStringLiteral("plain"));
    MgrPtr other = connect(QStringLiteral("plain"));
    ASSERT_TRUE(other);
    AddInData b;
    b.moClassID = Guid::create();
    b.mvSetPackageName(QStringLiteral("Other.VAF"));
    ASSERT_EQ(addIns->mhAddAddIn(b, 2), S_OK);
    EXPECT_EQ(other->mpoGetSp<SpAddIns>()->mhRemoveAddIn(b.mlID, plain, files), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(addIns->mhHasAddIns(), S_OK);
}

// The groups that may by default see a user's files: what the user save
// writes reads back through SpDocument, with every group of the vault.
TEST_P(QuerionTest, DefaultFilePermissionsSavedWithAUserReadBack)
{
    Lst<SpUmUserGroup *> groups;
    for (const char *name : {"Zeta", "Alpha"}) {
        auto *g = new SpUmUserGroup(0, QString::fromLatin1(name), Lst<unsigned>(), QString(), false);
        // These objects are kept in a plain list and not in a RefPtr, so the reference that
        // release() gives back has to be taken by hand.
        g->AddRef();
        g->mvSetModifiedFlag(SpUmObj::New);
        groups.AddTail(g);
    }
    ASSERT_EQ(users->mhSaveGroups(2, groups), S_OK);
    // The list still holds the saved records in their order, each with its new id. Both ids are
    // taken before the records are released.
    const long zeta = groups.GetHead()->mlGetID();
    const long alpha = groups.GetTail()->mlGetID();
    release(groups);
    SpDocument *docs = admin->mpoGetSp<SpDocument>();
    ASSERT_TRUE(docs);

    // What is handed to the save, and what the read is expected to make of it. An empty list in
    // stored means that the setter is not called at all.
    struct Case
    {
        const char *name;
        QList<long> stored; // empty: nothing written
        bool restricted;
        QList<long> listed;
    };
    const Case cases[] = {
        {"never set", {}, false, {}},
        {"everyone", {-1}, false, {}},
        {"no group", {1}, true, {1}},
        {"two groups", {zeta, alpha}, true, {zeta, alpha}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RefPtr<SpUmUser> u(new SpUmUser(0, QString::fromLatin1(c.name).remove(QLatin1Char(' ')), SpStr(), SpStr(),
                                        SpStr(), {}, SpStr()));
        u->mvSetModifiedFlag(SpUmObj::New);
        if (!c.stored.isEmpty()) {
            Lst<long> pending;
            for (long g : c.stored)
                pending.AddTail(g);
            u->mvSetDefaultFileGroups(pending);
        }
        Lst<SpUmUser *> list;
        list.AddTail(u.get());
        ASSERT_EQ(users->mhSaveUsers(2, SpStr(), list), S_OK);

        // Set to the opposite of the expected answer, so a call that did not write the flag would
        // fail the comparison.
        bool restricted = !c.restricted;
        Lst<long> ids;
        Lst<SpDocGroupInfo *> all;
        ASSERT_EQ(docs->mhGetDefaultFilePermissions(u->mlGetID(), restricted, ids, all), S_OK);
        EXPECT_EQ(restricted, c.restricted);
        QList<long> got;
        for (long g : ids)
            got.append(g);
        // The ids come back in the order they were saved, zeta before alpha, while the list of all
        // groups next to it is sorted by name.
        EXPECT_EQ(got, c.listed);
        ASSERT_EQ(all.GetCount(), 2);
        EXPECT_EQ(QString(all.GetHead()->moName), QStringLiteral("Alpha")); // by name
        EXPECT_EQ(all.GetHead()->mlID, alpha);
        // These records are plain objects handed to the caller and not counted ones, so they are
        // deleted and not released.
        while (!all.IsEmpty())
            delete all.RemoveHead();
    }
}

// Runs each case of the fixture once for each backend. The function gives the readable end of the
// test name, which has to differ between the values and consist of characters googletest allows.
INSTANTIATE_TEST_SUITE_P(Backends, QuerionTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const auto &info) {
                             return std::string(info.param == Backend::Sqlite ? "Sqlite" : "Postgres");
                         });

} // namespace

// The embedded backend reports a duplicate key as an existing name and every
// other constraint failure as a database failure, and creates its database
// file readable by its owner only whatever the process's umask.
TEST(QuerionSqlite, OnlyDuplicateKeysAreExistingNamesAndNewFilesAreOwnerOnly)
{
    querion::Location loc;
    loc.dataFolder = hs::test::freshDir(QStringLiteral("sqlite"));
    // Under this mask a file created with the usual mode would end up as 0644. The old mask is put
    // back before the result is checked, so a failed assertion cannot leave the changed one behind
    // for later tests.
    const mode_t previousMask = ::umask(0022);
    std::unique_ptr<querion::Db> db;
    const HRESULT opened = querion::openDatabase(loc, QStringLiteral("constraints"), true, db);
    ::umask(previousMask);
    ASSERT_EQ(opened, S_OK);
    struct stat st
    {
    };
    ASSERT_EQ(::stat(QFile::encodeName(loc.dataFolder + QStringLiteral("/constraints.sqlite")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // SQLite checks references only on connections where this is switched on; otherwise the row
    // with the broken reference would be stored and the case would prove nothing.
    ASSERT_EQ(db->exec("PRAGMA foreign_keys=ON"), S_OK);
    ASSERT_EQ(db->exec("CREATE TABLE p (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)"), S_OK);
    ASSERT_EQ(db->exec("CREATE TABLE c (id INTEGER PRIMARY KEY, p INTEGER NOT NULL REFERENCES p(id))"), S_OK);
    ASSERT_EQ(db->exec("INSERT INTO p (id, name) VALUES (?, ?)", {1, QStringLiteral("one")}), S_OK);

    struct Row
    {
        const char *name;
        const char *sql;
        QVariantList params;
        HRESULT expected;
    };
    // The first two rows break a unique column and a primary key, and both mean that the name
    // exists. The other two are refused by the database as well but are no duplicates, so they
    // must not be reported as a taken name.
    const Row rows[] = {
        {"duplicate unique name",
         "INSERT INTO p (id, name) VALUES (?, ?)",
         {2, QStringLiteral("one")},
         E_VONK_NAME_ALREADY_EXISTS},
        {"duplicate primary key",
         "INSERT INTO p (id, name) VALUES (?, ?)",
         {1, QStringLiteral("two")},
         E_VONK_NAME_ALREADY_EXISTS},
        {"missing value", "INSERT INTO p (id, name) VALUES (?, ?)", {3, QVariant()}, E_VONK_DATABASE_ACCESS},
        {"broken reference", "INSERT INTO c (id, p) VALUES (?, ?)", {1, 99}, E_VONK_DATABASE_ACCESS},
    };
    for (const Row &row : rows)
        EXPECT_EQ(db->exec(row.sql, row.params), row.expected) << row.name;
}

// PostgreSQL sends the writes of a batch without waiting for each answer: a
// failure among them still reaches the caller, the rest of the transaction is
// refused, and a transaction with a failed statement never reports a commit.
TEST(QuerionPostgres, WritesSentAheadReportTheirFailureAndAFailedTransactionNeverCommits)
{
    // This case stands outside the fixture because it is about PostgreSQL alone, so it checks for
    // the server itself, makes its own database and removes it at the end.
    const QString server = serverFor(Backend::Postgres);
    if (server.isEmpty()) {
        if (PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "no PostgreSQL server programs";
        FAIL() << "PostgreSQL server did not start: " << g_pgError.toStdString();
    }
    querion::Location loc;
    ASSERT_TRUE(querion::parseServer(server, loc));
    std::unique_ptr<querion::Db> db;
    ASSERT_EQ(querion::openDatabase(loc, QStringLiteral("pipeline_t"), true, db), S_OK);
    ASSERT_EQ(db->exec("CREATE TABLE p (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE)"), S_OK);
    auto count = [&] { return db->scalar("SELECT COUNT(*) FROM p").toLongLong(); };
    const char *insert = "INSERT INTO p (id, name) VALUES (?, ?)";

    // More rows than one round of answers, with a read in the middle that
    // sees the rows sent before it.
    ASSERT_EQ(db->begin(), S_OK);
    {
        // While this object lives, a write returns once it is sent and its answer is collected
        // later. finish() gathers the outstanding answers and reports how the batch went, so it
        // has to be called before the batch counts as good.
        querion::DeferredWrites batch(*db);
        for (int i = 1; i <= 2500; ++i) {
            ASSERT_EQ(db->exec(insert, {i, QStringLiteral("n%1").arg(i)}), S_OK);
            // A read cannot be put off like a write. It has to wait for the 1200 rows sent so far
            // and count them, and the batch then goes on.
            if (i == 1200) {
                EXPECT_EQ(count(), 1200);
            }
        }
        EXPECT_EQ(batch.finish(), S_OK);
    }
    ASSERT_EQ(db->commit(), S_OK);
    EXPECT_EQ(count(), 2500);

    // A duplicate among the deferred writes.
    ASSERT_EQ(db->begin(), S_OK);
    {
        querion::DeferredWrites batch(*db);
        EXPECT_EQ(db->exec(insert, {3000, QStringLiteral("new")}), S_OK);
        // The name n1 is taken, yet the call answers S_OK, as the server's answer has not been
        // read yet. The failure comes out at finish(), and a write tried after that is turned away
        // with the same code.
        EXPECT_EQ(db->exec(insert, {3001, QStringLiteral("n1")}), S_OK);
        EXPECT_EQ(db->exec(insert, {3002, QStringLiteral("other")}), S_OK);
        EXPECT_EQ(batch.finish(), E_VONK_NAME_ALREADY_EXISTS);
        EXPECT_EQ(db->exec(insert, {3003, QStringLiteral("later")}), E_VONK_NAME_ALREADY_EXISTS);
    }
    // The commit has to fail, and the transaction is over all the same, so the connection can
    // begin a new one. None of the rows 3000 to 3003 may have stayed.
    EXPECT_TRUE(FAILED(db->commit()));
    EXPECT_FALSE(db->inTransaction());
    EXPECT_EQ(count(), 2500);

    // A failed statement sent the ordinary way: COMMIT would only roll back.
    ASSERT_EQ(db->begin(), S_OK);
    EXPECT_EQ(db->exec(insert, {4000, QStringLiteral("kept?")}), S_OK);
    EXPECT_EQ(db->exec(insert, {4001, QStringLiteral("n2")}), E_VONK_NAME_ALREADY_EXISTS);
    // PostgreSQL answers COMMIT in a failed transaction by rolling back, without an error. The
    // data layer has to turn that into a failure, or the caller would believe row 4000 was stored.
    EXPECT_TRUE(FAILED(db->commit()));
    EXPECT_EQ(count(), 2500);

    // The connection must be closed first, as PostgreSQL does not drop a database that is in use.
    db.reset();
    querion::dropDatabase(loc, QStringLiteral("pipeline_t"));
}

namespace {

// Makes a column for a set. The width is worked out from the position, 90 for the first and 91 for
// the second, so columns that changed places would be noticed; flags and look-up mode are the same
// for all.
ColumnInfo *column(std::int32_t position, std::int32_t kind, std::int32_t variableId, const QString &header,
                   QStringList configurations = {})
{
    auto *c = new ColumnInfo;
    c->mlPosition = position;
    c->mlKind = kind;
    c->mlVariableID = variableId;
    c->moHeader = header;
    c->mlFlags = ColumnInfo::kStandard | ColumnInfo::kRight;
    c->mlWidth = 90 + position;
    c->mlLookupMode = 2;
    for (const QString &n : configurations)
        c->moConfigurations.AddTail(SpStr(n));
    return c;
}

} // namespace

// Stores a column set with all its parts and a nearly empty one, and reads them by id and by name.
// It then replaces the first through its name and deletes the second, and the history has to add
// up in the end.
TEST_P(QuerionTest, ColumnSetsRoundTripAndAreReplacedAndDeleted)
{
    auto *columns = admin->mpoGetSp<SpColumns>();
    ASSERT_TRUE(columns);
    AutoLst<ColumnSet> read;
    // Id 0 asks for all sets. A new vault has none, and that is a success with an empty list.
    ASSERT_EQ(columns->mhGetColumnSets(read, 0), S_OK);
    EXPECT_TRUE(read.IsEmpty());

    ColumnSet bom;
    bom.moName = QStringLiteral("Parts BOM");
    bom.moSecondText = QStringLiteral("second");
    bom.meKind = 2;
    bom.moColumns.AddTail(
        column(0, 0, 12, QStringLiteral("Description"), {QStringLiteral("Default"), QStringLiteral("Alt")}));
    bom.moColumns.AddTail(column(1, 22, 13, QStringLiteral("Qty")));
    bom.moStandardColumns.AddTail(column(0, 1, -1, QStringLiteral("Name")));
    bom.moUserIDs.AddTail(2);
    bom.moUserIDs.AddTail(7);
    bom.moGroupIDs.AddTail(3);
    auto *rights = new ColumnSetRights;
    rights->mlID = 3;
    rights->moName = QStringLiteral("Engineers");
    rights->mlRights = 5;
    bom.moRights.AddTail(rights);
    bom.moBOMSettings = {1, 2, 3, 4, 5, 6, 1};
    bom.moUserPreferred = {{2, true}, {7, false}};
    bom.moGroupPreferred = {{3, true}};
    bom.mlSortColumn = 1;
    bom.mlSortOrder = 1;
    bom.mbySearchCard = 1;
    bom.mbyLocalize = 1;
    ColumnSet list;
    list.moName = QStringLiteral("Files");
    list.meKind = 0;
    Lst<ColumnSet *> sets;
    // The sets are local variables and the list holds only their addresses. The save writes the
    // new ids into them, in list order.
    sets.AddTail(&bom);
    sets.AddTail(&list);
    ASSERT_EQ(columns->mhUpdateColumnSets(sets, {}, 2, false), S_OK);
    ASSERT_GT(bom.mlID, 0);
    ASSERT_GT(list.mlID, bom.mlID);

    read.mvDeleteAll();
    ASSERT_EQ(columns->mhGetColumnSets(read, bom.mlID), S_OK);
    ASSERT_EQ(read.GetCount(), 1);
    const ColumnSet &r = *read.GetHead();
    EXPECT_EQ(QString(r.moName), QStringLiteral("Parts BOM"));
    EXPECT_EQ(QString(r.moSecondText), QStringLiteral("second"));
    EXPECT_EQ(r.meKind, 2);
    ASSERT_EQ(r.moColumns.GetCount(), 2);
    ASSERT_EQ(r.moStandardColumns.GetCount(), 1);
    const ColumnInfo &c0 = *r.moColumns[0];
    EXPECT_EQ(c0.mlVariableID, 12);
    EXPECT_EQ(QString(c0.moHeader), QStringLiteral("Description"));
    // The two flags set by column() come back as the bits 4 and 1.
    EXPECT_EQ(c0.mlFlags, 5);
    EXPECT_EQ(c0.mlWidth, 90);
    EXPECT_EQ(c0.mlLookupMode, 2);
    ASSERT_EQ(c0.moConfigurations.GetCount(), 2);
    EXPECT_EQ(QString(c0.moConfigurations[1]), QStringLiteral("Alt"));
    EXPECT_EQ(r.moColumns[1]->mlKind, 22);
    EXPECT_EQ(r.moColumns[1]->mlPosition, 1);
    EXPECT_TRUE(r.moColumns[1]->moConfigurations.IsEmpty());
    EXPECT_EQ(r.moStandardColumns[0]->mlVariableID, -1);
    EXPECT_EQ(r.moUserIDs.GetCount(), 2);
    EXPECT_EQ(r.moUserIDs[1], 7);
    EXPECT_EQ(r.moGroupIDs.GetCount(), 1);
    ASSERT_EQ(r.moRights.GetCount(), 1);
    EXPECT_EQ(QString(r.moRights.GetHead()->moName), QStringLiteral("Engineers"));
    EXPECT_EQ(r.moRights.GetHead()->mlRights, 5);
    EXPECT_FALSE(r.moRights.GetHead()->mbIsUser);
    EXPECT_EQ(r.moBOMSettings.mlReferenceVersion, 6);
    EXPECT_EQ(r.moBOMSettings.mbyDerivedReferences, 1);
    EXPECT_EQ(r.moUserPreferred, bom.moUserPreferred);
    EXPECT_EQ(r.moGroupPreferred, bom.moGroupPreferred);
    EXPECT_EQ(r.mlSortColumn, 1);
    EXPECT_EQ(r.mlSortOrder, 1);
    EXPECT_EQ(r.mbySearchCard, 1);
    EXPECT_EQ(r.mbyLocalize, 1);

    // By name without regard to case; a name no set has is another success.
    ColumnSet found;
    EXPECT_EQ(columns->mhGetColumnSetByName(QStringLiteral("parts bom"), found), S_OK);
    EXPECT_EQ(found.mlID, bom.mlID);
    EXPECT_EQ(found.moColumns.GetCount(), 2);
    EXPECT_EQ(columns->mhGetColumnSetByName(QStringLiteral("Nothing"), found), S_FALSE);
    long id = 0;
    EXPECT_EQ(columns->mhGetColumnSetID(QStringLiteral("FILES"), id), S_OK);
    EXPECT_EQ(id, list.mlID);
    // The look-up of the id treats an unknown name as an error, whereas the look-up of the whole
    // set just above gives S_FALSE for it.
    EXPECT_EQ(columns->mhGetColumnSetID(QStringLiteral("Nothing"), id), E_VONK_KEY_NOT_FOUND);

    // A new set under a taken name replaces that set, keeping its id; an
    // update drops the columns the record no longer has.
    ColumnSet again;
    again.moName = QStringLiteral("PARTS BOM");
    again.meKind = 4;
    Lst<ColumnSet *> one;
    one.AddTail(&again);
    ASSERT_EQ(columns->mhUpdateColumnSets(one, {}, 2, false), S_OK);
    // The record came with id 0 and a name that differs from the stored one in case. It is taken
    // for the existing set, whose id it receives.
    EXPECT_EQ(again.mlID, bom.mlID);
    read.mvDeleteAll();
    ASSERT_EQ(columns->mhGetColumnSets(read, 0), S_OK);
    ASSERT_EQ(read.GetCount(), 2);
    EXPECT_EQ(read.GetHead()->meKind, 4);
    EXPECT_TRUE(read.GetHead()->moColumns.IsEmpty());
    EXPECT_TRUE(read.GetHead()->moRights.IsEmpty());

    // Delete, with its history.
    Lst<ColumnSet *> none;
    Lst<long> del;
    del.AddTail(list.mlID);
    ASSERT_EQ(columns->mhUpdateColumnSets(none, del, 2, false), S_OK);
    read.mvDeleteAll();
    ASSERT_EQ(columns->mhGetColumnSets(read, list.mlID), S_OK);
    EXPECT_TRUE(read.IsEmpty());
    // The same id once more: the set is gone, so this is an error, and it must not add a line to
    // the history counted below.
    EXPECT_EQ(columns->mhUpdateColumnSets(none, del, 2, false), E_VONK_INVALID_ID);
    ChroniclexItem *items = nullptr;
    long count = 0;
    ASSERT_EQ(columns->mhGetColumnHistory(items, count), S_OK);
    ASSERT_EQ(count, 4); // two created, one changed, one deleted
    EXPECT_EQ(items[3].mlKind, 3);
    EXPECT_EQ(QString::fromUtf16(items[3].mzName), QStringLiteral("Files"));
    CoTaskMemFree(items);
}

// Two users try the same save. The one without the right is refused and the record keeps id 0,
// which is why it can be passed on unchanged to the session that may store it.
TEST_P(QuerionTest, ColumnSetWritesNeedTheColumnsRight)
{
    Lst<unsigned> columnsRight;
    columnsRight.AddTail(kRightColumnSets);
    const long carol = createUser(QStringLiteral("carol"), columnsRight);
    const long eve = createUser(QStringLiteral("eve"));
    ColumnSet s;
    s.moName = QStringLiteral("Mine");
    Lst<ColumnSet *> sets;
    sets.AddTail(&s);
    HRESULT hr = S_OK;
    MgrPtr asEve = connect(QStringLiteral("eve"), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(asEve->mpoGetSp<SpColumns>()->mhUpdateColumnSets(sets, {}, eve, false), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(s.mlID, 0);
    MgrPtr asCarol = connect(QStringLiteral("carol"), &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(asCarol->mpoGetSp<SpColumns>()->mhUpdateColumnSets(sets, {}, carol, false), S_OK);
    EXPECT_GT(s.mlID, 0);
}

// Needs neither a vault nor a backend, since the two functions are static and answer from the kind
// of list alone.
TEST(ColumnKinds, StandardColumnsAndVariableLists)
{
    // Turns the list into a set, so the checks are about which codes a kind offers and not about
    // their order.
    auto codes = [](long kind) {
        std::set<long> out;
        for (long c : SpColumns::soGetStandardColumns(kind))
            out.insert(c);
        return out;
    };
    EXPECT_EQ(codes(0), (std::set<long> {1, 2, 3, 6, 7, 8, 10, 12, 32}));
    EXPECT_EQ(codes(1), codes(6));
    EXPECT_EQ(codes(8), codes(9));
    EXPECT_EQ(codes(10), (std::set<long> {0, 1, 2, 4, 5, 7, 10, 14, 18, 19, 68}));
    EXPECT_EQ(codes(10).count(6), 0u);
    for (long kind : {2L, 3L, 4L, 5L, 7L, 15L, 16L, -1L})
        EXPECT_TRUE(codes(kind).empty()) << kind;
    // Of the kinds from -1 to 16 only 7 and 15 are lists of variables. Both are also among the
    // kinds above that offer no standard columns.
    for (long kind = -1; kind <= 16; ++kind)
        EXPECT_EQ(SpColumns::soIsVarList(kind), kind == 7 || kind == 15) << kind;
}
