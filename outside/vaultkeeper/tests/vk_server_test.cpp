// The server interface of the client object against an in-process server.

#include "outside/vaultkeeper/tests/vk_testutil.h"

#include "outside/vaultkeeper/vkwork.h"
#include "platform/hresult_codes.h"
#include "platform/protect.h"
#include "shared/infra/asheader.h"
#include "shared/infra/vlg.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include <chrono>
#include <thread>

using namespace vktest;

namespace {

bool waitFor(const std::function<bool()> &condition, int ms = 5000)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

vk::WorkStatus statusOf(IFVServer *s, std::int32_t id)
{
    ByteSafeArray bytes;
    EXPECT_EQ(s->GetWorkItemStatus(id, &bytes), S_OK);
    vk::WorkStatus st;
    EXPECT_TRUE(vk::WorkStatus::decode(bytes.toByteArray(), st));
    return st;
}

} // namespace

TEST_F(ServerTest, KeyTreeListsFoldersAndBothKindsOfVaults)
{
    addVault(QStringLiteral("<local>\\Alpha\\Current"));
    addVault(QStringLiteral("<local>\\Beta\\Sub\\Second"));
    addVault(QStringLiteral("<local>\\Beta\\Older"), {QStringLiteral("FileVersion")}, {QStringLiteral("8.0")});
    auto s = server();
    BStr text;
    ASSERT_EQ(s->GetSubKeys(QStringLiteral("<local>"), &text), S_OK);
    EXPECT_EQ(text.toString(), QStringLiteral("Alpha\\Beta"));
    // Folders and the vault keys below a folder.
    ASSERT_EQ(s->GetSubKeys(QStringLiteral("<local>\\Beta"), &text), S_OK);
    EXPECT_EQ(text.toString(), QStringLiteral("Sub\\Older"));
    ASSERT_EQ(s->GetSubKeys(QStringLiteral("<local>\\Beta\\Sub"), &text), S_OK);
    EXPECT_EQ(text.toString(), QStringLiteral("Second"));
    ASSERT_EQ(s->GetSubKeys(QString(), &text), S_OK);
    EXPECT_EQ(text.toString(), QString()); // no remote computers; never "<local>"
    ASSERT_EQ(s->GetVaultList(QStringLiteral("<local>\\Alpha"), 1, &text), S_OK);
    EXPECT_EQ(text.toString(), QStringLiteral("Current"));
    ASSERT_EQ(s->GetVaultList(QStringLiteral("<local>\\Beta"), 1, &text), S_OK);
    EXPECT_EQ(text.toString(), QString());
    ASSERT_EQ(s->GetVaultList(QStringLiteral("<local>\\Beta"), 2, &text), S_OK);
    EXPECT_EQ(text.toString(), QStringLiteral("Older"));
    EXPECT_EQ(s->VaultExists(QStringLiteral("second")), S_OK);
    EXPECT_EQ(s->VaultExists(QStringLiteral("Missing")), S_FALSE);
}

TEST_F(ServerTest, AddVaultRefusesNamesThatWouldLeaveTheTree)
{
    auto s = server();
    for (const char *key : {"<local>\\..\\Evil", "<local>\\A/B\\V", "<local>\\A\\..", "Other\\A\\V", "<local>"}) {
        const HRESULT hr = s->AddVault(QString::fromLatin1(key), QString(), QString());
        EXPECT_TRUE(FAILED(hr)) << key;
    }
    EXPECT_FALSE(QFileInfo::exists(m_dir + QStringLiteral("/Evil")));
    EXPECT_EQ(s->AddVault(QStringLiteral("<local>\\Archives\\Fresh"), QStringLiteral("Description\n"),
                          QStringLiteral("A new vault\n")),
              S_OK);
    EXPECT_EQ(s->AddVault(QStringLiteral("<local>\\Archives\\FRESH"), QString(), QString()), E_FVC_VAULT_EXISTS);
    BStr folders;
    ASSERT_EQ(s->GetArchiveFolders(QStringLiteral("Fresh"), &folders), S_OK);
    EXPECT_EQ(folders.toString(), QStringLiteral("<local>\\Archives\\Fresh\\"));
}

TEST_F(ServerTest, ValuesComeBackOnePerNameAndUnequalListsAreNotSent)
{
    addVault(QStringLiteral("<local>\\Archives\\Vals"), {QStringLiteral("Description"), QStringLiteral("Server")},
             {QStringLiteral("Drawings"), QStringLiteral("dbhost")});
    auto s = server();
    BStr values;
    ASSERT_EQ(
        s->GetValues(QStringLiteral("Vals"), QStringLiteral("FileVersion\nDescription\nUnset\nServer\n"), &values),
        S_OK);
    EXPECT_EQ(values.toString(), QStringLiteral("9.0\nDrawings\n\ndbhost\n"));

    const std::uint64_t before = vk::clientRequestCount();
    EXPECT_EQ(s->SetValues(QStringLiteral("Vals"), QStringLiteral("Replicate\nDescription\n"), QStringLiteral("1\n")),
              E_INVALIDARG);
    EXPECT_EQ(vk::clientRequestCount(), before);

    ASSERT_EQ(s->SetValues(QStringLiteral("Vals"), QStringLiteral("Replicate\nVaultID\n"),
                           QStringLiteral("1\n0f1e2d3c-0000-4000-8000-00000000abcd\n")),
              S_OK);
    ASSERT_EQ(s->GetValues(QStringLiteral("Vals"), QStringLiteral("Replicate\nVaultID\n"), &values), S_OK);
    EXPECT_EQ(values.toString(), QStringLiteral("1\n0f1e2d3c-0000-4000-8000-00000000abcd\n"));
    EXPECT_EQ(s->GetValues(QStringLiteral("Nope"), QStringLiteral("A\n"), &values), E_FVC_VAULT_DOESNT_EXIST);
}

TEST_F(ServerTest, ServerOperationsNeedTheServerLogin)
{
    addVault(QStringLiteral("<local>\\Archives\\V"));
    auto s = server(false);
    std::int32_t state = -1;
    ASSERT_EQ(s->GetLoginState(1, &state), S_OK);
    EXPECT_EQ(state, 1);
    BStr text;
    EXPECT_EQ(s->GetSubKeys(QStringLiteral("<local>"), &text), E_VONK_PERMISSION_DENIED);
    EXPECT_EQ(s->Login(QString(), QString(), QString()), E_VONK_LOGIN_FAILED); // no OS login over TCP
    EXPECT_EQ(s->Login(kAdminUser, QStringLiteral("wrong"), QString()), E_VONK_LOGIN_FAILED);
    EXPECT_EQ(s->Login(QStringLiteral("nobody"), kAdminPassword, QString()), E_VONK_LOGIN_FAILED);
    ASSERT_EQ(s->Login(kAdminUser, kAdminPassword, QString()), S_OK);
    ASSERT_EQ(s->GetLoginState(1, &state), S_OK);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(s->GetSubKeys(QStringLiteral("<local>"), &text), S_OK);
    BStr name;
    ASSERT_EQ(s->GetServerName(&name), S_OK);
    EXPECT_EQ(name.toString(), m_daemon.state().serverName());
}

TEST_F(ServerTest, DeleteVaultReportsFilesThatRemained)
{
    addVault(QStringLiteral("<local>\\Archives\\Busy"));
    addVault(QStringLiteral("<local>\\Archives\\Idle"));
    const QString busy = m_dir + QStringLiteral("/data/archives/Archives/Busy");
    const QString idle = m_dir + QStringLiteral("/data/archives/Archives/Idle");
    const QStringList files = {busy + QStringLiteral("/0001.gz"), busy + QStringLiteral("/0001.gz.lck"),
                               busy + QStringLiteral("/0002.gz"), idle + QStringLiteral("/0001.gz")};
    for (const QString &f : files) {
        QDir().mkpath(QFileInfo(f).absolutePath());
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    auto s = server();
    EXPECT_EQ(s->DeleteVault(QStringLiteral("Busy")), HRESULT(1));
    EXPECT_TRUE(QFileInfo::exists(busy + QStringLiteral("/0001.gz"))); // in use: stays
    EXPECT_FALSE(QFileInfo::exists(busy + QStringLiteral("/0002.gz")));
    EXPECT_EQ(s->VaultExists(QStringLiteral("Busy")), S_FALSE);
    EXPECT_EQ(s->DeleteVault(QStringLiteral("Idle")), S_OK);
    EXPECT_FALSE(QFileInfo::exists(idle));
    EXPECT_EQ(s->DeleteVault(QStringLiteral("Idle")), E_FVC_VAULT_DOESNT_EXIST);
}

TEST_F(ServerTest, UpgradeRunsOncePerVaultAndReportsItsStatus)
{
    m_daemon.work().timing().stepPause = std::chrono::milliseconds(20);
    m_daemon.work().timing().upgradeSteps = 5;
    addVault(QStringLiteral("<local>\\Archives\\Up"), {QStringLiteral("FileVersion"), QStringLiteral("VaultID")},
             {QStringLiteral("9.1"), QStringLiteral("11111111-2222-4333-8444-555555555555")});
    auto s = server();
    std::int32_t id = 0;
    ASSERT_EQ(s->StartArchiveUpgrade(QStringLiteral("{11111111-2222-4333-8444-555555555555}"), &id), S_OK);
    std::int32_t second = 0;
    EXPECT_EQ(s->StartArchiveUpgrade(QStringLiteral("11111111-2222-4333-8444-555555555555"), &second),
              E_FVC_INVALID_OPERATION);
    EXPECT_FALSE(lastErrorText().isEmpty());
    IntSafeArray ids;
    ASSERT_EQ(s->GetWorkIds(vk::kWorkAllKinds, &ids), S_OK);
    EXPECT_EQ(ids.data(), std::vector<std::int32_t> {id});

    ASSERT_TRUE(waitFor([&] { return (statusOf(s.get(), id).state & vk::kWorkFinishedMask) != 0; }));
    const vk::WorkStatus done = statusOf(s.get(), id);
    EXPECT_EQ(done.state, vk::kWorkCompleted);
    EXPECT_DOUBLE_EQ(done.progress, 100.0);
    EXPECT_TRUE(done.title.contains(QStringLiteral("Up")));
    BStr values;
    ASSERT_EQ(s->GetValues(QStringLiteral("Up"), QStringLiteral("FileVersion\n"), &values), S_OK);
    EXPECT_EQ(values.toString(), QStringLiteral("9.0\n"));
    // Finished: a new upgrade may start.
    EXPECT_EQ(s->StartArchiveUpgrade(QStringLiteral("11111111-2222-4333-8444-555555555555"), &second), S_OK);
    ByteSafeArray bytes;
    EXPECT_TRUE(FAILED(s->GetWorkItemStatus(9999, &bytes)));
}

TEST_F(ServerTest, CancelEndsTheWorkAndQuestionsWaitForTheirAnswer)
{
    m_daemon.work().timing().stepPause = std::chrono::milliseconds(30);
    m_daemon.work().timing().upgradeSteps = 50;
    addVault(QStringLiteral("<local>\\Archives\\C1"), {QStringLiteral("VaultID")},
             {QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001")});
    addVault(QStringLiteral("<local>\\Archives\\C2"), {QStringLiteral("VaultID"), QStringLiteral("UpgradeQuestion")},
             {QStringLiteral("aaaaaaaa-0000-4000-8000-000000000002"), QStringLiteral("1")});
    auto s = server();
    std::int32_t cancelled = 0, asking = 0;
    ASSERT_EQ(s->StartArchiveUpgrade(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000001"), &cancelled), S_OK);
    ASSERT_EQ(s->StartArchiveUpgrade(QStringLiteral("aaaaaaaa-0000-4000-8000-000000000002"), &asking), S_OK);
    EXPECT_TRUE(statusOf(s.get(), cancelled).flags & vk::kWorkFlagCancellable);
    EXPECT_EQ(s->CancelWorkItem(cancelled), S_OK);
    ASSERT_TRUE(waitFor([&] { return statusOf(s.get(), cancelled).state == vk::kWorkCancelled; }));

    ASSERT_TRUE(waitFor([&] { return (statusOf(s.get(), asking).flags & vk::kWorkFlagNeedsAnswer) != 0; }));
    EXPECT_EQ(statusOf(s.get(), asking).state, vk::kWorkWaiting);
    ByteSafeArray request;
    ASSERT_EQ(s->GetWorkItemData(asking, &request), S_OK);
    DataBlob q;
    const QByteArray qb = request.toByteArray();
    q.mvAppend(qb.constData(), std::uint32_t(qb.size()));
    q.setPosition(0);
    std::uint32_t type = 1, style = 0;
    QString message;
    q >> type >> message >> style;
    EXPECT_EQ(type, 0u);
    EXPECT_TRUE(message.contains(QStringLiteral("C2")));
    DataBlob a;
    a << std::uint32_t(0) << std::uint32_t(6); // IDYES
    ASSERT_EQ(s->SendWorkItemData(asking,
                                  ByteSafeArray::fromByteArray(
                                      QByteArray(reinterpret_cast<const char *>(a.data()), int(a.usedLength())))),
              S_OK);
    ASSERT_TRUE(waitFor([&] { return statusOf(s.get(), asking).state != vk::kWorkWaiting; }));
    m_daemon.work().cancel(asking); // do not wait for the remaining steps
}

TEST_F(ServerTest, StatusBytesMissingFieldsDoNotDecode)
{
    vk::WorkStatus st;
    st.title = QStringLiteral("T");
    st.progress = 42.5;
    st.furtherText = QStringLiteral("end");
    const QByteArray bytes = st.encode();
    vk::WorkStatus back;
    ASSERT_TRUE(vk::WorkStatus::decode(bytes, back));
    EXPECT_EQ(back.title, QStringLiteral("T"));
    EXPECT_DOUBLE_EQ(back.progress, 42.5);
    EXPECT_EQ(back.furtherText, QStringLiteral("end"));
    EXPECT_FALSE(vk::WorkStatus::decode(bytes.left(bytes.size() - 1), back));
}

TEST_F(ServerTest, LogReaderShowsFailedRequests)
{
    auto s = server();
    BStr values;
    EXPECT_TRUE(FAILED(s->GetValues(QStringLiteral("Ghost"), QStringLiteral("A\n"), &values)));
    ComPtr<IFVLogReader> log = s.as<IFVLogReader>();
    ASSERT_TRUE(log);
    std::int32_t count = 0;
    ASSERT_EQ(log->GetRecordCount(&count), S_OK);
    bool found = false;
    for (std::int32_t i = 0; i < count; ++i) {
        HRESULT status = 0;
        std::uint32_t flags = 0;
        double time = 0;
        BStr message, module, details;
        ASSERT_EQ(log->GetRecord(i, &status, &flags, &time, &message, &module, &details), S_OK);
        // The message is the record's function (the operation), the details
        // its description.
        if (status == E_FVC_VAULT_DOESNT_EXIST && details.toString().contains(QStringLiteral("Ghost"))) {
            found = true;
            EXPECT_FALSE(message.toString().contains(QStringLiteral("Ghost")));
            EXPECT_FALSE(message.toString().isEmpty());
            EXPECT_EQ(flags, 0x2000u);
            EXPECT_GT(time, 40000.0);
        }
    }
    EXPECT_TRUE(found);
    ComPtr<IFVCheckRepair> repair = s.as<IFVCheckRepair>();
    EXPECT_TRUE(repair);
    ComPtr<IFVServer> back = repair.as<IFVServer>();
    EXPECT_EQ(back.get(), s.get());
}

namespace {

class RepairReport : public ComObject<IFVCheckRepairCallback>
{
public:
    HRESULT OnText(const BStr &text) override
    {
        lines.append(text.toString());
        return S_OK;
    }
    HRESULT OnProgress(std::int32_t position, const BStr &text) override
    {
        positions.append(position);
        if (!text.toString().isEmpty())
            lines.append(text.toString());
        return stopAtProgress ? E_VONK_CANCELLED_BY_USER : S_OK;
    }
    HRESULT OnStart(std::int32_t total, const BStr &) override
    {
        this->total = total;
        return stopAtStart ? E_VONK_CANCELLED_BY_USER : S_OK;
    }
    void clear()
    {
        lines.clear();
        positions.clear();
        total = -1;
    }
    QStringList lines;
    QList<std::int32_t> positions;
    std::int32_t total = -1;
    bool stopAtProgress = false;
    bool stopAtStart = false;
};

} // namespace

TEST_F(ServerTest, CheckStreamsItsReportAndEachRepairModeMendsItsProblems)
{
    addVault(QStringLiteral("<local>\\Archives\\Chk"));
    const QString folder = m_dir + QStringLiteral("/data/archives/Archives/Chk");
    QDir().mkpath(folder);
    const char *const names[] = {"0001.gz",         "0001.gz.lck",    "0002.gz.lck",    "0003.gz.badname",
                                 "0004.gz.baddate", "0005.gz.baduid", "0006.gz.missing"};
    for (const char *name : names) {
        QFile f(folder + u'/' + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto exists = [&](const char *name) { return QFileInfo::exists(folder + u'/' + QLatin1String(name)); };
    auto s = server();
    ComPtr<IFVCheckRepair> repair = s.as<IFVCheckRepair>();
    ASSERT_TRUE(repair);
    auto report = makeComObject<IFVCheckRepairCallback, RepairReport>();
    auto *r = static_cast<RepairReport *>(report.get());

    // Check only: one step per file, a line per problem, nothing changed.
    ASSERT_EQ(repair->CheckRepair(QStringLiteral("Chk"), 0, 0, report.get()), S_OK);
    EXPECT_EQ(r->total, 7);
    EXPECT_EQ(r->positions, (QList<std::int32_t> {1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(r->lines.size(), 6) << r->lines.join(u'\n').toStdString(); // five problems and the summary
    EXPECT_FALSE(r->lines.join(u'\n').contains(QStringLiteral("0001.gz.lck"))); // its file exists
    EXPECT_EQ(r->lines.last(), QStringLiteral("7 files checked, 5 problems found, 0 repaired."));
    for (const char *name : names)
        EXPECT_TRUE(exists(name)) << name;

    // A stop at the first report (before any step) or at a step ends the job there.
    r->clear();
    r->stopAtStart = true;
    EXPECT_EQ(repair->CheckRepair(QStringLiteral("Chk"), 3, 0, report.get()), E_VONK_CANCELLED_BY_USER);
    EXPECT_TRUE(r->positions.isEmpty());
    EXPECT_TRUE(exists("0005.gz.baduid"));
    r->stopAtStart = false;
    r->stopAtProgress = true;
    EXPECT_EQ(repair->CheckRepair(QStringLiteral("Chk"), 0, 0, report.get()), E_VONK_CANCELLED_BY_USER);
    EXPECT_EQ(r->positions, QList<std::int32_t> {1});
    r->stopAtProgress = false;

    struct Mode
    {
        std::int32_t mode;
        const char *gone;
        const char *appears;
    };
    const Mode modes[] = {{1, "0003.gz.badname", "0003.gz"},
                          {2, "0004.gz.baddate", nullptr},
                          {3, "0005.gz.baduid", nullptr},
                          {5, "0006.gz.missing", nullptr}};
    for (const Mode &m : modes) {
        SCOPED_TRACE(m.mode);
        r->clear();
        ASSERT_EQ(repair->CheckRepair(QStringLiteral("Chk"), m.mode, 0, report.get()), S_OK);
        EXPECT_FALSE(exists(m.gone));
        if (m.appears) {
            EXPECT_TRUE(exists(m.appears));
        }
    }
    EXPECT_FALSE(exists("0002.gz.lck")) << "every repair removes stale locks";
    EXPECT_TRUE(exists("0001.gz.lck"));
    EXPECT_EQ(repair->CheckRepair(QStringLiteral("Nope"), 0, 0, report.get()), E_FVC_VAULT_DOESNT_EXIST);
}

TEST_F(ServerTest, ADatabasePasswordThatCannotBeUnprotectedIsAnErrorNotAnEmptyPassword)
{
    addVault(QStringLiteral("<local>\\Archives\\Keyed"));
    ASSERT_EQ(m_daemon.state().setSqlLogin(QStringLiteral("Keyed"), QStringLiteral("sa"), QStringLiteral("pw")), S_OK);
    auto s = server();
    BStr t1, t2, login, password;
    ASSERT_EQ(s->GetVaultLoginData(QStringLiteral("Keyed"), &t1, &t2, &login, &password), S_OK);
    EXPECT_EQ(password.toString(), QStringLiteral("pw"));
    // Another user's key (the key file replaced) cannot open the stored blob.
    QFile key(hs::secretKeyPath());
    ASSERT_TRUE(key.remove());
    EXPECT_EQ(s->GetVaultLoginData(QStringLiteral("Keyed"), &t1, &t2, &login, &password), E_FVC_BAD_SQL_ACCOUNT);
}

// The server's key file: a server that makes a new key logs it (clients that
// pinned an earlier key refuse it, and run-as passwords sealed for that key
// no longer open); one found again is not logged. A key file that group or
// others may read or write, or a link in its place, is refused as the
// program refuses its own key file: the server does not start.
TEST_F(ServerTest, TheServerKeyFileIsLoggedWhenMadeAndRefusedWhenOthersMayUseIt)
{
    const QString data = m_dir + QStringLiteral("/data");
    const QString keyFile = data + QStringLiteral("/server-key.pem");
    const QString logPath = m_daemon.logPath();
    const auto newKeyNotes = [&] {
        hs::vlg::Reader reader(logPath);
        hs::vlg::Record record;
        int count = 0;
        while (reader.isOpen() && reader.next(&record) == hs::vlg::Reader::State::Record)
            if (QString(record.function + record.description)
                    .contains(QStringLiteral("A new server key was made in %1, as there was none.").arg(keyFile)))
                ++count;
        return count;
    };
    EXPECT_EQ(newKeyNotes(), 1);
    m_daemon.stop();
    vk::DaemonConfig config;
    config.dataDir = data;
    config.port = 0;
    config.discovery = false;
    config.logRequests = false;
    QString error;
    ASSERT_TRUE(m_daemon.start(config, &error)) << error.toStdString();
    m_daemon.stop();
    EXPECT_EQ(newKeyNotes(), 1) << "the key was found again";

    struct Case
    {
        const char *name;
        QFileDevice::Permissions permissions;
    };
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    const Case cases[] = {
        {"readable by the group", owner | QFileDevice::ReadGroup},
        {"readable by others", owner | QFileDevice::ReadOther},
        {"writable by others", owner | QFileDevice::WriteOther},
    };
    for (const Case &c : cases) {
        ASSERT_TRUE(QFile::setPermissions(keyFile, c.permissions)) << c.name;
        error.clear();
        EXPECT_FALSE(m_daemon.start(config, &error)) << c.name;
        m_daemon.stop();
        EXPECT_TRUE(error.contains(
            QStringLiteral("The server key file '%1' is not a private key file of this user.").arg(keyFile)))
            << c.name << ": " << error.toStdString();
    }
    ASSERT_TRUE(QFile::setPermissions(keyFile, owner));
    // A link to a private key file in its place.
    ASSERT_TRUE(QFile::rename(keyFile, data + QStringLiteral("/elsewhere.pem")));
    ASSERT_TRUE(QFile::link(data + QStringLiteral("/elsewhere.pem"), keyFile));
    error.clear();
    EXPECT_FALSE(m_daemon.start(config, &error));
    m_daemon.stop();
    EXPECT_TRUE(error.contains(QStringLiteral("The server key file '%1' cannot be opened").arg(keyFile)))
        << error.toStdString();
    ASSERT_TRUE(QFile::remove(keyFile));
    ASSERT_TRUE(QFile::rename(data + QStringLiteral("/elsewhere.pem"), keyFile));
    // As the owner's alone it is used again, and nothing new is made.
    ASSERT_TRUE(m_daemon.start(config, &error)) << error.toStdString();
    EXPECT_EQ(newKeyNotes(), 1);
}
