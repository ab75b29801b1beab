// The index catalogs of the database-server commands over the channel:
// create, add and change rows (one row per archive path whatever its case),
// the password placeholder, list, remove, the reply of the command coming
// back to the caller, and the catalogs surviving a restart.

#include "outside/vaultkeeper/tests/vk_testutil.h"
#include "outside/vaultkeeper/vkindex.h"

#include "shared/infra/asheader.h"

#include "platform/hresult_codes.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vktest;

namespace {

// The case matters: after the restart the rows are fetched with kCatalog.toUpper() and must still
// be found, so catalog names match whatever their case.
const QString kCatalog = QStringLiteral("Velmora_6b1f8d2a3c4e4f509a7b0c1d2e3f4a5b");
const QString kIndexServer = QStringLiteral("INDEXHOST");

// hr is the command's own outcome, taken from inside the reply. It is separate from what
// CallDbServer returns.
struct Answer
{
    HRESULT hr = E_FAIL;
    QString message;
    QStringList payload;
};

// Sends one command and decodes its reply.
Answer command(IFVServer *server, std::int32_t cmd, const QStringList &args)
{
    // Wire order: the number 1, the command number, then the arguments as C strings. No argument
    // count is written.
    DataBlob req;
    req << std::int32_t(1) << cmd;
    for (const QString &a : args)
        req.mvWriteCString(a);
    ByteSafeArray reply;
    const GUID guid = GUID::literal("{6B1F8D2A-3C4E-4F50-9A7B-0C1D2E3F4A5B}");
    Answer out;
    const HRESULT call = server->CallDbServer(
        &guid, ByteSafeArray::fromByteArray(QByteArray(reinterpret_cast<const char *>(req.data()), req.usedLength())),
        &reply);
    // This checks only that the call went through. It is EXPECT because ASSERT macros need a
    // function returning void.
    EXPECT_EQ(call, S_OK);
    const QByteArray bytes = reply.toByteArray();
    DataBlob r;
    if (!bytes.isEmpty())
        r.mvAppend(bytes.constData(), std::uint32_t(bytes.size()));
    // Reading starts at the front: status, then message, then strings until no bytes are left. An
    // empty string still becomes an entry, which the list tests rely on.
    r.setPosition(0);
    std::int32_t hr = 0;
    r >> hr;
    out.hr = HRESULT(hr);
    out.message = r.moReadCString();
    while (r.remaining() > 0)
        out.payload << r.moReadCString();
    return out;
}

} // namespace

TEST_F(ServerTest, IndexCatalogsFollowTheDatabaseServerCommands)
{
    auto s = server();
    ASSERT_TRUE(s);
    const QString placeholder = vk::IndexCatalogs::keptPassword();
    EXPECT_EQ(command(s.get(), 1, {kIndexServer, kCatalog, QString()}).hr, S_OK);
    // Argument order for command 3: server, catalog, share path, archive path, user, password.
    EXPECT_EQ(command(s.get(), 3,
                      {kIndexServer, kCatalog, QStringLiteral("\\\\nas\\a"), QStringLiteral("A:\\Arch"),
                       QStringLiteral("svc"), QStringLiteral("pw1")})
                  .hr,
              S_OK);
    // The same archive path in another case changes that row.
    EXPECT_EQ(command(s.get(), 3,
                      {kIndexServer, kCatalog, QStringLiteral("\\\\nas\\b"), QStringLiteral("a:\\arch"),
                       QStringLiteral("svc"), placeholder})
                  .hr,
              S_OK);
    EXPECT_EQ(
        command(s.get(), 3, {kIndexServer, kCatalog, QString(), QStringLiteral("B:\\Other"), QString(), QString()}).hr,
        S_OK);
    // A changed user with the placeholder is refused and changes nothing.
    const Answer refused = command(s.get(), 3,
                                   {kIndexServer, kCatalog, QStringLiteral("\\\\nas\\c"), QStringLiteral("A:\\Arch"),
                                    QStringLiteral("other"), placeholder});
    // The refused call also carried a new share path. The list below still shows \\nas\b, so a
    // refusal must leave the whole row alone.
    EXPECT_EQ(refused.hr, E_INVALIDARG);
    EXPECT_EQ(refused.message, QStringLiteral("The password of user other is needed."));
    EXPECT_EQ(command(s.get(), 4, {kIndexServer}).hr, S_OK);

    const Answer listed = command(s.get(), 6, {kIndexServer, kCatalog});
    EXPECT_EQ(listed.hr, S_OK);
    // Each row is three strings: share, archive path, user. Two rows give six, and three empty
    // strings close the list, nine in all. The password is not among them.
    EXPECT_EQ(listed.payload,
              (QStringList {QStringLiteral("\\\\nas\\b"), QStringLiteral("a:\\arch"), QStringLiteral("svc"), QString(),
                            QStringLiteral("B:\\Other"), QString(), QString(), QString(), QString()}));

    // The stored password survived the placeholder; no password is kept in the clear.
    m_daemon.stop();
    // A fresh object reads the folder, so the checks below see what was stored and not what the
    // server held in memory.
    vk::IndexCatalogs reread;
    ASSERT_TRUE(reread.load(m_dir + QStringLiteral("/data"), nullptr));
    const auto rows = reread.rows(kCatalog.toUpper());
    ASSERT_EQ(rows.size(), 2u);
    // Row 0 was last written with the placeholder, yet its hash must still match the first
    // password. Row 1 had no password, which is stored as an empty hash.
    EXPECT_TRUE(vk::verifyPassword(QStringLiteral("pw1"), rows[0].passwordHash));
    EXPECT_TRUE(rows[1].passwordHash.isEmpty());
    QFile file(m_dir + QStringLiteral("/data/index-catalogs.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("pw1"));
}

TEST_F(ServerTest, IndexCatalogsCanBeRemovedAndNeedALogin)
{
    auto s = server();
    ASSERT_TRUE(s);
    EXPECT_EQ(command(s.get(), 1, {kIndexServer, kCatalog, QString()}).hr, S_OK);
    EXPECT_EQ(command(s.get(), 2, {kIndexServer, kCatalog}).hr, S_OK);
    // Listing a removed catalog is no error: the reply holds just the three closing empty strings.
    EXPECT_EQ(command(s.get(), 6, {kIndexServer, kCatalog}).payload, (QStringList {QString(), QString(), QString()}));
    EXPECT_EQ(command(s.get(), 3, {kIndexServer, kCatalog, QString(), QStringLiteral("A:\\"), QString(), QString()}).hr,
              E_INVALIDARG)
        << "rows need their catalog";
    EXPECT_EQ(command(s.get(), 9, {kIndexServer, kCatalog}).hr, E_NOTIMPL);

    // Without a login the refusal is the result of CallDbServer itself, so command() with its S_OK
    // check cannot be used here.
    auto anonymous = server(false);
    ByteSafeArray reply;
    const GUID guid = GUID::literal("{6B1F8D2A-3C4E-4F50-9A7B-0C1D2E3F4A5B}");
    EXPECT_EQ(anonymous->CallDbServer(&guid, ByteSafeArray::fromByteArray(QByteArray(8, '\0')), &reply),
              E_VONK_PERMISSION_DENIED);
}
