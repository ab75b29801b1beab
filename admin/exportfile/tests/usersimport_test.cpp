// Users and groups imported from an export file through the import walk
// with the users module loaded: every row the import stores (groups, users,
// memberships, rights and history) and the messages it shows, on SQLite and
// on a private PostgreSQL server. The second vault holds a group and a user
// of the file's names, so that the import updates them in place.
#include "admin/exportfile/exportfiledata.h"
#include "admin/exportfile/vaultimport.h"
#include "admin/exportfile/vxpformat.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/vaultkeeper/vkstate.h"
#include "platform/dynlib.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/plugin.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pgserver.h"
#include "testsupport/treeworld.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace treetest;

namespace {

const QString kSecond = QStringLiteral("Second");

SpUserMgr *users(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>(); }

long addGroup(VaultInfo *vault, const QString &name, const QList<unsigned> &rights = {},
              const QList<long> &members = {})
{
    Lst<unsigned> granted;
    for (unsigned r : rights)
        granted.AddTail(r);
    RefPtr<SpUmUserGroup> group(new SpUmUserGroup(0, name, granted, QString(QStringLiteral("about ") + name), false));
    group->mvSetModifiedFlag(SpUmObj::New);
    for (long id : members)
        group->mvAddMember(id, QString(), QString(), QString(), true, 0, true);
    group->mvSetMembersLoaded(true);
    Lst<SpUmUserGroup *> list;
    list.AddTail(group.get());
    EXPECT_EQ(users(vault)->mhSaveGroups(long(vault->m_userId), list), S_OK);
    return group->mlGetID();
}

long addUser(VaultInfo *vault, const QString &login, const QString &fullName, const QList<long> &groups = {},
             const QList<unsigned> &rights = {})
{
    Lst<unsigned> granted;
    for (unsigned r : rights)
        granted.AddTail(r);
    RefPtr<SpUmUser> user(new SpUmUser(0, login, fullName, QString(), QString(), granted,
                                       QString(login + QStringLiteral("@example.org")), true));
    user->mvSetModifiedFlag(SpUmObj::New);
    for (long g : groups)
        user->mvAddMembership(g, QString(), 1, true, true);
    Lst<SpUmUser *> list;
    list.AddTail(user.get());
    EXPECT_EQ(users(vault)->mhSaveUsers(long(vault->m_userId), SpStr(), list), S_OK);
    return user->mlGetID();
}

// Every row of the tables an import of users and groups writes, one text a
// row (history without its time).
QStringList storedRows(VaultInfo *vault)
{
    querion::Location location;
    EXPECT_TRUE(querion::parseServer(vault->m_databaseServer, location));
    std::unique_ptr<querion::Db> db;
    EXPECT_EQ(querion::openDatabase(location, vault->m_databaseName, false, db), S_OK);
    if (!db)
        return {};
    const char *const queries[] = {
        "SELECT 'group', id, name, name_key, description, auto_add, type, original_name FROM groups_",
        "SELECT 'user', id, login, login_key, active, full_name, initials, email FROM users",
        "SELECT 'member', user_id, group_id, folder_id, kind, member_flag, flag FROM memberships",
        "SELECT 'right', agent_kind, agent_id, seq, right_value FROM agent_system_rights",
        "SELECT 'folder right', agent_kind, agent_id, folder_id, mask FROM agent_folder_rights",
        "SELECT 'history', id, object_kind, object_id, name, change_kind, user_id, user_name, text FROM history",
    };
    QStringList rows;
    for (const char *sql : queries) {
        querion::Rows found;
        EXPECT_EQ(db->exec(sql, {}, &found), S_OK) << db->lastError().toStdString();
        for (const querion::Row &row : std::as_const(found)) {
            QStringList cells;
            for (const QVariant &cell : row)
                cells << cell.toString();
            rows << cells.join(u'|');
        }
    }
    rows.sort();
    return rows;
}

// The rows of `after` that `before` lacks.
QStringList added(const QStringList &before, const QStringList &after)
{
    QStringList out;
    for (const QString &row : after) {
        if (!before.contains(row))
            out << row;
    }
    return out;
}

class UsersImport : public TreeWorld, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        if (GetParam()) {
            if (querion::test::PgServer::binFolder().isEmpty())
                GTEST_SKIP() << "PostgreSQL is not installed";
            pg = std::make_unique<querion::test::PgServer>();
            QString error;
            ASSERT_TRUE(pg->start(error)) << error.toStdString();
            secondServer = pg->serverText();
        }
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
        useModule(QStringLiteral("Peoplex"));
        auto getTypes = host->module.resolveAs<PFN_gvGetObjectFileTypes>("gvGetObjectFileTypes");
        ASSERT_TRUE(getTypes);
        QList<ObjectFileItemType *> list;
        getTypes(list);
        ASSERT_EQ(list.size(), 1);
        type = RefPtr<ObjectFileItemType>(list.first());
        list.first()->Release();
        table.insert(0, type.get());
        table.insert(1, type.get());
        exportfile::environment().types = &table;
        exportfile::environment().programFolder = QStringLiteral(HS_BIN_DIR);
        QString error;
        ASSERT_TRUE(seedVaultsOn(R"({ "vault": "Second", "database": "SecondDb", "login": "second_owner", %SERVER%
                     "users": [ { "login": "Admin", "rights": [8388608] } ] })",
                                 secondServer, QStringLiteral("second"), QStringLiteral("second-pw"), &error))
            << error.toStdString();
        vk::ServerState &state = daemon.state();
        ASSERT_EQ(state.addVault(QStringLiteral("<local>\\Archives\\Second"),
                                 {QStringLiteral("Server"), QStringLiteral("SQLDbName"), QStringLiteral("DbName"),
                                  QStringLiteral("VaultID"), QStringLiteral("Description")},
                                 {secondServer, QStringLiteral("SecondDb"), QStringLiteral("SecondDb"),
                                  QStringLiteral("0C6E1F2B-8D4A-4E7F-9B3C-5A6D7E8F9012"), kSecond}),
                  S_OK);
        ASSERT_EQ(state.setSqlLogin(kSecond, QStringLiteral("second_owner"), QStringLiteral("second-pw")), S_OK);
        ASSERT_EQ(state.setLogin(kSecond, QStringLiteral("Admin"), kAdminPassword, 0), S_OK);
    }
    void TearDown() override
    {
        exportfile::environment() = exportfile::Environment();
        type = nullptr;
        TreeWorld::TearDown();
        if (secondServer.isEmpty())
            querion::dropVaultDatabase(QStringLiteral("localhost"), QStringLiteral("SecondDb"));
        pg.reset();
    }

    // Both vaults logged in as Admin, who may manage users and groups (the
    // right granted in each vault's data and read again as the program
    // does); empty when a step fails.
    QList<VaultInfo *> bothVaults(alertpane::Prompter &prompter)
    {
        const QList<VaultInfo *> vaults = loggedInVaultsNamed(prompter, {kVault, kSecond});
        for (VaultInfo *info : vaults) {
            if (!grantRight(info, 1))
                return {};
        }
        return vaults;
    }

    std::unique_ptr<querion::test::PgServer> pg;
    QString secondServer; // empty: SQLite
    RefPtr<ObjectFileItemType> type;
    ObjectFileTypeTable table;
};

// The file: groups with rights, users in them (one user in a group of the
// second vault's name and one of the second vault's login), a group with a
// name the vault refuses, imported with "Yes to All" through the walk.
TEST_P(UsersImport, AFileOfUsersAndGroupsStoresEveryRowAsBefore)
{
    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = bothVaults(*prompter);
    ASSERT_EQ(vaults.size(), 2);
    VaultInfo *source = vaults[0];
    VaultInfo *second = vaults[1];
    const long designers = addGroup(source, QStringLiteral("Designers"), {3, 9});
    const long checkers = addGroup(source, QStringLiteral("Checkers"), {5});
    const long drafters = addGroup(source, QStringLiteral("Drafters"));
    addGroup(source, QStringLiteral("Idle"), {7});
    addUser(source, QStringLiteral("ann"), QStringLiteral("Ann Archer"), {designers}, {4});
    addUser(source, QStringLiteral("bob"), QStringLiteral("Bob Baker"), {designers, checkers});
    addUser(source, QStringLiteral("cid"), QStringLiteral("Cid Cole"));
    addUser(source, QStringLiteral("dee"), QStringLiteral("Dee Dunn"), {drafters, checkers});
    // The second vault: other ids, a namesake bob and its own Checkers.
    addGroup(second, QStringLiteral("Filler"));
    addUser(second, QStringLiteral("bob"), QStringLiteral("Robert Old"));
    const long dave = addUser(second, QStringLiteral("dave"), QStringLiteral("Dave Doe"));
    addGroup(second, QStringLiteral("Checkers"), {6}, {dave});

    // Exported by name and saved as a file, read back as the import reads it.
    RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
    for (const char *name : {"ann", "bob", "cid", "dee"})
        ASSERT_EQ(type->mhExportByName(QString::fromLatin1(name), 0, source, data.get()), S_OK) << name;
    for (const char *name : {"Designers", "Checkers", "Drafters", "Idle"})
        ASSERT_EQ(type->mhExportByName(QString::fromLatin1(name), 1, source, data.get()), S_OK) << name;
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("people.vxp"));
    ASSERT_TRUE(data->mbSaveAs(path));
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    {
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        VxpReader::read(*file, in, table, false);
    }
    ASSERT_EQ(file->miItemCount(), 8);
    // A group whose name the vault refuses, between the others.
    ObjectFileItem *idle = file->mpoFindItem(QStringLiteral("Idle"), 1);
    ASSERT_TRUE(idle);
    idle->m_name = QString(300, QLatin1Char('g'));
    // The block's name: a marker, the length in 16 bits past 254, UTF-16.
    const QByteArray shortName("\xFF\xFE\xFF\x04I\0d\0l\0e\0", 12);
    QByteArray longName("\xFF\xFE\xFF\xFF\x2C\x01", 6);
    for (int i = 0; i < 300; ++i)
        longName.append("g\0", 2);
    ASSERT_TRUE(idle->m_data.indexOf(shortName) >= 0);
    idle->m_data.replace(idle->m_data.indexOf(shortName), shortName.size(), longName);

    const QStringList before = storedRows(second);
    prompter->clearRecords();
    prompter->pushAnswer(IDOK); // the refused group
    prompter->pushAnswer(IDOK); // the notice about passwords
    int options = ObjectFileImp::ioReplaceAll;
    EXPECT_EQ(file->mhImportToVault(second, &options, nullptr), S_OK);
    const QStringList said = messages(*prompter);
    const QStringList after = storedRows(second);

    // The refused group is told first, the password notice at the end.
    ASSERT_EQ(said.size(), 2) << said.join(u'|').toStdString();
    EXPECT_EQ(said[0], QStringLiteral("The name is not valid.")) << said[0].toStdString();
    // Every user made without a password is named, not only the first.
    EXPECT_TRUE(said[1].startsWith(QStringLiteral("The users 'ann', 'cid', 'dee' were imported without a password")))
        << said[1].toStdString();
    // New groups and users take the next ids, groups first (the users of a
    // walk are saved at its end); the history rows follow in the same order.
    // Checkers keeps its id and its member dave (4) and takes the file's
    // right; bob keeps his id and takes the file's name and groups.
    const QStringList stored {
        QStringLiteral("group|4|Designers|designers|about Designers|0|0|"),
        QStringLiteral("group|5|Drafters|drafters|about Drafters|0|0|"),
        QStringLiteral("history|10|1|3|bob|2|2|Admin|"),
        QStringLiteral("history|11|1|6|cid|1|2|Admin|"),
        QStringLiteral("history|12|1|7|dee|1|2|Admin|"),
        QStringLiteral("history|6|2|4|Designers|1|2|Admin|"),
        QStringLiteral("history|7|2|3|Checkers|2|2|Admin|"),
        QStringLiteral("history|8|2|5|Drafters|1|2|Admin|"),
        QStringLiteral("history|9|1|5|ann|1|2|Admin|"),
        QStringLiteral("member|3|3|1|0|1|0"),
        QStringLiteral("member|3|4|1|0|1|0"),
        QStringLiteral("member|5|4|1|0|1|0"),
        QStringLiteral("member|7|3|1|0|1|0"),
        QStringLiteral("member|7|5|1|0|1|0"),
        QStringLiteral("right|1|5|0|4"),
        QStringLiteral("right|2|3|0|5"),
        QStringLiteral("right|2|4|0|3"),
        QStringLiteral("right|2|4|1|9"),
        QStringLiteral("user|3|bob|bob|1|Bob Baker||bob@example.org"),
        QStringLiteral("user|5|ann|ann|1|Ann Archer||ann@example.org"),
        QStringLiteral("user|6|cid|cid|1|Cid Cole||cid@example.org"),
        QStringLiteral("user|7|dee|dee|1|Dee Dunn||dee@example.org"),
    };
    EXPECT_EQ(added(before, after), stored) << added(before, after).join(u'\n').toStdString();
    const QStringList replaced {QStringLiteral("right|2|3|0|6"),
                                QStringLiteral("user|3|bob|bob|1|Robert Old||bob@example.org")};
    EXPECT_EQ(added(after, before), replaced) << added(after, before).join(u'\n').toStdString();
}

// Objects of another kind (3) that name users and groups: on writing one,
// it looks up what it names in the vault, as a role looks up its members.
class NamingType : public ObjectFileItemType
{
public:
    void mvGetTypeIDs(QList<ObjectFileItemTypeID> &kinds) override { kinds << 3; }
    QString moGetName(ObjectFileItemTypeID) override { return QStringLiteral("Role"); }
    QIcon mhGetIcon(ObjectFileItemTypeID) override { return QIcon(); }
    QString moGetPluralName(ObjectFileItemTypeID) override { return QStringLiteral("Roles"); }
    QIcon mhGetFolderIcon(ObjectFileItemTypeID) override { return QIcon(); }
    HRESULT mhExportByName(const QString &, ObjectFileItemTypeID, VaultInfo *, ExportFileDocument *) override
    {
        return E_INVALIDARG; // the vault has none
    }
    HRESULT mhCanImport(ObjectFileItem *, VaultInfo *) override { return S_OK; }
    HRESULT mhImport(ObjectFileItem *item, VaultInfo *vault) override { return mhImportEx(item, vault, nullptr); }
    HRESULT mhCreateNode(ObjectFileItem *, ObjectFile *, VaultInfo *, AdminNode **) override { return E_NOTIMPL; }
    int meGetImportAction(ObjectFileItem *, ObjectFileItem *) override { return 0; }
    HRESULT mhMerge(ObjectFileItem *, ObjectFileItem *) override { return E_NOTIMPL; }
    bool mbReserved1() override { return false; }
    int miReserved2() override { return 0; }
    HRESULT mhImportEx(ObjectFileItem *item, VaultInfo *vault, int *) override
    {
        for (const ObjectFileDependency &d : item->m_dependencies) {
            long id = 0;
            if (d.kind == 1) {
                users(vault)->mhGetGroupID(d.name, id);
            } else {
                Lst<SpUmUser *> found;
                users(vault)->mhGetUsers(found, true, 0, d.name, 0, 0);
                id = found.IsEmpty() ? 0 : found.GetHead()->mlGetID();
                for (SpUmUser *u : found)
                    u->Release();
            }
            seen << QStringLiteral("%1 %2").arg(d.name, id > 0 ? QStringLiteral("found") : QStringLiteral("missing"));
        }
        return S_OK;
    }

    QStringList seen;
};

// The users and groups of a file are stored before an object of another
// kind that names them is written.
TEST_P(UsersImport, AnObjectOfAnotherKindFindsTheUsersAndGroupsItNames)
{
    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = bothVaults(*prompter);
    ASSERT_EQ(vaults.size(), 2);
    VaultInfo *source = vaults[0];
    VaultInfo *second = vaults[1];
    const long designers = addGroup(source, QStringLiteral("Designers"));
    addUser(source, QStringLiteral("ann"), QStringLiteral("Ann Archer"), {designers});
    RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
    ASSERT_EQ(type->mhExportByName(QStringLiteral("ann"), 0, source, data.get()), S_OK);
    ASSERT_EQ(type->mhExportByName(QStringLiteral("Designers"), 1, source, data.get()), S_OK);
    ObjectFileImp *file = data->mpoGetObjectFile();
    ASSERT_TRUE(file);
    RefPtr<NamingType> naming(new NamingType);
    RefPtr<ObjectFileItem> role(new ObjectFileItem);
    role->m_kind = 3;
    role->m_name = QStringLiteral("Review");
    role->m_dependencies = {{1, QStringLiteral("Designers")}, {0, QStringLiteral("ann")}};
    file->mpoGetOrMakeFolder(3, naming.get(), QString(), QString())->mvAppend(role.get());
    ASSERT_EQ(file->miItemCount(), 3);

    prompter->pushAnswer(IDOK); // the notice about passwords
    int options = 0;
    EXPECT_EQ(file->mhImportToVault(second, &options, nullptr), S_OK);
    EXPECT_EQ(naming->seen, (QStringList {QStringLiteral("Designers found"), QStringLiteral("ann found")}));
    EXPECT_EQ(messages(*prompter).size(), 1) << messages(*prompter).join(u'|').toStdString();
}

QString fullNameOf(VaultInfo *vault, const QString &login)
{
    Lst<SpUmUser *> found;
    EXPECT_EQ(users(vault)->mhGetUsers(found, true, 0, login, 0, 0), S_OK);
    const QString name = found.IsEmpty() ? QString() : QString(found.GetHead()->moGetField(UF_FullName));
    for (SpUmUser *u : found)
        u->Release();
    return name;
}

// "Import..." over a file whose Admin and jane the vault holds in other
// versions: No for Admin, Yes to All for jane, through the replace question
// the program shows. A sound file imports jane and its groups and names
// Admin as kept; a file whose user data cannot be read fails, and the report
// names the object it stopped at and the one answered No.
TEST_P(UsersImport, NoForAdminAndYesToAllForJaneReportWhatTheImportDid)
{
    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = bothVaults(*prompter);
    ASSERT_EQ(vaults.size(), 2);
    VaultInfo *source = vaults[0];
    VaultInfo *second = vaults[1];
    // The source's Admin differs from the second vault's.
    {
        Lst<SpUmUser *> found;
        ASSERT_EQ(users(source)->mhGetUsers(found, true, 0, QStringLiteral("Admin"), 0, 0), S_OK);
        ASSERT_EQ(found.GetCount(), 1);
        found.GetHead()->mvSetFullName(SpStr(QStringLiteral("Source Admin")));
        found.GetHead()->mvSetModifiedFlag(SpUmObj::Modified);
        EXPECT_EQ(users(source)->mhSaveUsers(long(source->m_userId), SpStr(), found), S_OK);
        for (SpUmUser *u : found)
            u->Release();
    }
    const long reviewers = addGroup(source, QStringLiteral("Reviewers"));
    Lst<SpUmUser *> janes;
    ASSERT_EQ(users(source)->mhGetUsers(janes, true, 0, QStringLiteral("jane"), 0, 0), S_OK);
    ASSERT_EQ(janes.GetCount(), 1);
    const QString sourceJane = janes.GetHead()->moGetField(UF_FullName);
    janes.GetHead()->mvAddMembership(reviewers, QString(), 1, true, true);
    janes.GetHead()->mvSetModifiedFlag(SpUmObj::Modified);
    EXPECT_EQ(users(source)->mhSaveUsers(long(source->m_userId), SpStr(), janes), S_OK);
    for (SpUmUser *u : janes)
        u->Release();
    addUser(second, QStringLiteral("jane"), QStringLiteral("Jane Old"));
    const QString secondAdmin = fullNameOf(second, QStringLiteral("Admin"));
    ASSERT_NE(secondAdmin, QStringLiteral("Source Admin"));

    QTemporaryDir files;
    const QString sound = files.filePath(QStringLiteral("people.vxp"));
    {
        RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
        for (const char *name : {"Admin", "jane"})
            ASSERT_EQ(type->mhExportByName(QString::fromLatin1(name), 0, source, data.get()), S_OK) << name;
        ASSERT_EQ(type->mhExportByName(QStringLiteral("Reviewers"), 1, source, data.get()), S_OK);
        ASSERT_TRUE(data->mbSaveAs(sound));
    }
    // The view tests' file: the names of users and groups with data blocks
    // that are no user or group records.
    const QString damaged = files.filePath(QStringLiteral("damaged.vxp"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(HS_TEST_SOURCE_DIR "/../tests/fixtures/users-and-groups.vxp"), damaged));

    struct Row
    {
        QString path;
        QString report;
        QString jane; // her full name in the second vault afterwards
        bool reviewers;
    };
    const QString kept = QStringLiteral("These objects from the file '%1' were not imported; the file vault keeps "
                                        "its own version:\nAdmin (User)");
    // The damaged file first: it leaves jane and the groups as they were.
    const Row rows[] = {
        {damaged,
         QStringLiteral("Failed to import the file '%1'.\nCause: A read or write error occurred.\nThe object 'jane' "
                        "(User) could not be imported; the import stopped there.\n")
                 .arg(damaged)
             + kept.arg(damaged),
         QStringLiteral("Jane Old"), false},
        {sound, QStringLiteral("Import completed.\n") + kept.arg(sound), sourceJane, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path.toStdString());
        RefPtr<ObjectFileImp> file(new ObjectFileImp);
        {
            QFile in(row.path);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            VxpReader::read(*file, in, table, false);
        }
        prompter->clearRecords();
        prompter->clearAnswers();
        prompter->pushAnswer(IDNO); // Admin
        prompter->pushAnswer(100); // jane: Yes to All
        for (int i = 0; i < 3; ++i)
            prompter->pushAnswer(IDOK); // notices and the report
        bool closed = false;
        EXPECT_TRUE(vaultimport::mbImportFiles(second, [&] {
            return QList<vaultimport::OpenedFile> {{row.path, file.get(), [&closed] { closed = true; }}};
        }));
        EXPECT_TRUE(closed);
        QStringList texts;
        for (const alertpane::PromptRecord &r : prompter->records())
            texts << r.text;
        ASSERT_GE(texts.size(), 3) << texts.join(u'|').toStdString();
        EXPECT_TRUE(texts[0].contains(QStringLiteral("object 'Admin' (User)"))) << texts[0].toStdString();
        EXPECT_TRUE(texts[1].contains(QStringLiteral("object 'jane' (User)"))) << texts[1].toStdString();
        EXPECT_EQ(texts.last(), row.report) << texts.last().toStdString();
        EXPECT_EQ(fullNameOf(second, QStringLiteral("Admin")), secondAdmin);
        EXPECT_EQ(fullNameOf(second, QStringLiteral("jane")), row.jane);
        long id = 0;
        users(second)->mhGetGroupID(QStringLiteral("Reviewers"), id);
        EXPECT_EQ(id > 0, row.reviewers);
    }
}

// A file of another writer holds jane, a member of "Reviewers", without the
// group and without naming it as her dependency. Imported over the vault's
// jane, her membership of the group that neither the file nor the vault
// holds is dropped: the report names it, and its last line counts it.
TEST_P(UsersImport, AMembershipOfAGroupNoOneHoldsIsNamedAsLeftOut)
{
    alertpane::ScriptedScope prompter;
    const QList<VaultInfo *> vaults = bothVaults(*prompter);
    ASSERT_EQ(vaults.size(), 2);
    VaultInfo *source = vaults[0];
    VaultInfo *second = vaults[1];
    const long reviewers = addGroup(source, QStringLiteral("Reviewers"));
    addUser(source, QStringLiteral("ruth"), QStringLiteral("Ruth Reviewer"), {reviewers});
    addUser(second, QStringLiteral("ruth"), QStringLiteral("Ruth Old"));

    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("ruth.vxp"));
    {
        RefPtr<ExportFileDataImp> exported(new ExportFileDataImp);
        ASSERT_EQ(type->mhExportByName(QStringLiteral("ruth"), 0, source, exported.get()), S_OK);
        ObjectFileItem *ruth = exported->mpoGetObjectFile()->mpoFindItem(QStringLiteral("ruth"), 0);
        ASSERT_TRUE(ruth);
        ASSERT_EQ(ruth->m_dependencies.size(), 1);
        RefPtr<ObjectFileItem> alone(new ObjectFileItem);
        alone->m_kind = 0;
        alone->m_name = ruth->m_name;
        alone->m_version = ruth->m_version;
        alone->m_data = ruth->m_data;
        RefPtr<ExportFileDataImp> data(new ExportFileDataImp);
        ASSERT_EQ(data->mhAddItem(alone.get(), nullptr), S_OK);
        ASSERT_TRUE(data->mbSaveAs(path));
    }
    RefPtr<ObjectFileImp> file(new ObjectFileImp);
    {
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        VxpReader::read(*file, in, table, false);
    }
    prompter->clearRecords();
    prompter->pushAnswer(IDYES); // ruth: replace
    for (int i = 0; i < 3; ++i)
        prompter->pushAnswer(IDOK);
    EXPECT_TRUE(vaultimport::mbImportFiles(second, [&] {
        return QList<vaultimport::OpenedFile> {{path, file.get(), [] {}}};
    }));
    prompter->clearAnswers();
    ASSERT_FALSE(prompter->records().isEmpty());
    const QString report = prompter->records().last().text;
    EXPECT_EQ(report,
              QStringLiteral("Import completed.\nThese parts of the objects imported were left out:\nNeither "
                             "the file nor the vault holds the group 'Reviewers': the user 'ruth' is not made "
                             "a member of it.\nNot everything from the file '%1' was imported: objects not "
                             "imported: 0, parts of objects left out: 1.")
                  .arg(path))
        << report.toStdString();
    EXPECT_EQ(fullNameOf(second, QStringLiteral("ruth")), QStringLiteral("Ruth Reviewer"));
}

INSTANTIATE_TEST_SUITE_P(Backends, UsersImport, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("PostgreSQL") : std::string("SQLite");
                         });

} // namespace
