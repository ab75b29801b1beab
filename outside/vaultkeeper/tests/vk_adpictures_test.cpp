// The login object's directory picture query over a table-backed directory.

#include "outside/vaultkeeper/tests/vk_testutil.h"
#include "outside/vaultkeeper/vkdirectory.h"

#include "platform/hresult_codes.h"

#include <QHash>

using namespace vktest;

namespace {

// A directory that knows pictures by principal name and nothing else.
class TableDirectory : public vk::Directory
{
public:
    QHash<QString, QByteArray> pictures;

    HRESULT findGroups(const QString &, const GroupVisitor &) override { return E_NOTIMPL; }
    HRESULT groupMembers(const QString &, const QString &, const UserVisitor &) override { return E_NOTIMPL; }
    HRESULT allUsers(const QString &, const UserVisitor &) override { return E_NOTIMPL; }
    HRESULT user(const QString &, const QString &, const UserVisitor &) override { return E_NOTIMPL; }
    HRESULT lookupAccount(const QString &, QString &) override { return E_NOTIMPL; }
    // Looks the name up in lower case, so keys must be inserted in lower case. An unknown name
    // still gives S_OK, with empty bytes: "no picture" is not an error here.
    HRESULT picture(const QString &principalName, QByteArray &bytes) override
    {
        bytes = pictures.value(principalName.toLower());
        return S_OK;
    }
};

// Opens the vault through one login object and asks for pictures through another interface of it.
// SetUp sets no directory, so a test can first ask without one.
class AdPictures : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function; without this check
        // the steps below would run on a server that may not have started.
        if (HasFatalFailure())
            return;
        addVault(QStringLiteral("<local>\\Archives\\Plans"));
        ASSERT_EQ(m_daemon.state().setSqlLogin(QStringLiteral("Plans"), QStringLiteral("vault_sa"),
                                               QStringLiteral("db-pass")),
                  S_OK);
        auto l = loginObject();
        ComPtr<IFVLoginVault> v = ComPtr<IFVLogin>(l).as<IFVLoginVault>();
        ASSERT_EQ(v->OpenVault(QStringLiteral("Plans"), QStringLiteral("127.0.0.1"), m_daemon.port()), S_OK);
        ad = ComPtr<IFVLogin>(l).as<IFVLoginAd>();
        ASSERT_TRUE(ad);
    }
    // The default password is the one SetUp stored for vault_sa; a test passes another one to be
    // refused.
    HRESULT ask(const QString &names, QString &answer, const QString &password = QStringLiteral("db-pass"))
    {
        BStr text;
        const HRESULT hr = ad->GetAdPictures(QStringLiteral("Plans"), QStringLiteral("vault_sa"), password,
                                             QStringLiteral("admin"), names, &text);
        answer = text.toString();
        return hr;
    }
    ComPtr<IFVLoginAd> ad;
};

} // namespace

TEST_F(AdPictures, UsersWithAPictureGiveThreeLinesAndOthersNone)
{
    QString answer;
    // Asked before setDirectory(), so the query has no directory to go to.
    EXPECT_EQ(ask(QStringLiteral("ann@x.example\n"), answer), vk::kDirectoryUnavailable);

    auto directory = std::make_shared<TableDirectory>();
    directory->pictures.insert(QStringLiteral("ann@x.example"), QByteArray("JPEGDATA"));
    m_daemon.state().setDirectory(directory);
    ASSERT_EQ(ask(QStringLiteral("ann@x.example\nbob@x.example\n"), answer), S_OK);
    const QStringList lines = answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Two names give three lines, all of them ann's: the name, the picture in base64 and a file
    // name in which "@" and "." became "_". For bob there is not even an empty line.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("ann@x.example"));
    EXPECT_EQ(QByteArray::fromBase64(lines[1].toLatin1()), QByteArray("JPEGDATA"));
    EXPECT_EQ(lines[2], QStringLiteral("ann_x_example.jpg"));

    // The directory is in place and knows ann by now, which leaves the wrong password as the
    // reason for the refusal.
    EXPECT_EQ(ask(QStringLiteral("ann@x.example\n"), answer, QStringLiteral("wrong")), E_VONK_PERMISSION_DENIED);
}
