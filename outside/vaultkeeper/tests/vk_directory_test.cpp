// The archive server's directory over LDAP: the login object's directory
// queries answered from a private slapd, the filter escaping, the refusal of
// unencrypted connections to other hosts and the directory settings.

#include "outside/vaultkeeper/tests/vk_testutil.h"
#include "outside/vaultkeeper/vkdirectory.h"
#include "outside/vaultkeeper/vkldap.h"
#include "outside/vaultkeeper/vkschema.h"

#include "platform/hresult_codes.h"
#include "testsupport/skips.h"
#include "testsupport/slapdserver.h"

#include <QFile>

using namespace vktest;

namespace {

// Collects what a query delivers, one list of texts per user. OnUser adds three texts (login,
// name, mail), OnUserRecord all texts of the record, so the length of an entry tells which
// callback brought it.
struct Users : ComObject<IGetUsersExCallback>
{
    QList<QStringList> records;
    int stopAfter = -1;
    HRESULT OnUser(const BStr &login, const BStr &name, const BStr &mail) override
    {
        records.append({login, name, mail});
        return S_OK;
    }
    HRESULT OnUserRecord(const AdUserRecord *record, std::int32_t, std::int32_t) override
    {
        QStringList texts;
        for (const BStr &t : record->texts)
            texts.append(t);
        records.append(texts);
        // The record is stored before the count is checked: with stopAfter 1 the first record is
        // kept and the query is told to stop. The default of -1 never stops it.
        return stopAfter >= 0 && records.size() >= stopAfter ? E_VONK_CANCELLED_BY_USER : S_OK;
    }
    // Sorted, as the tests do not rely on the order of arrival. Duplicates stay in, so a user
    // delivered twice makes a comparison fail.
    QStringList logins() const
    {
        QStringList l;
        for (const QStringList &r : records)
            l.append(r.value(0));
        l.sort();
        return l;
    }
};

struct Groups : ComObject<IGetGroupsExCallback>
{
    QStringList names;
    HRESULT OnGroup(const BStr &name) override
    {
        names.append(name);
        return S_OK;
    }
};

// Names the attributes the test directory uses; fields not set here keep the defaults of
// DirectoryConfig. Tests copy this and spoil one field to provoke a particular failure.
vk::DirectoryConfig fixtureConfig(const hs::test::SlapdServer &ldap)
{
    vk::DirectoryConfig c;
    c.uri = ldap.uri();
    c.base = hs::test::SlapdServer::suffix();
    c.bindDn = hs::test::SlapdServer::managerDn();
    c.password = hs::test::SlapdServer::password();
    c.loginAttribute = QStringLiteral("uid");
    c.nameAttribute = QStringLiteral("cn");
    c.pictureAttribute = QStringLiteral("jpegPhoto");
    c.principalAttribute = QStringLiteral("mail");
    c.groupClass = QStringLiteral("groupOfNames");
    c.timeoutSecs = 5;
    return c;
}

// Runs the archive server against the shared slapd. login, ad and dir are three interfaces of one
// login object, whose vault is opened once in SetUp.
class DirectoryQueries : public ServerTest
{
protected:
    void SetUp() override
    {
        QString error;
        ldap = hs::test::sharedSlapd(&error);
        // Without a slapd the test is skipped, not failed, and before the archive server is
        // started.
        if (!ldap)
            GTEST_SKIP() << error.toStdString();
        ServerTest::SetUp();
        if (HasFatalFailure())
            return;
        addVault(QStringLiteral("<local>\\Archives\\Plans"));
        ASSERT_EQ(m_daemon.state().setSqlLogin(QStringLiteral("Plans"), QStringLiteral("vault_sa"),
                                               QStringLiteral("db-pass")),
                  S_OK);
        useDirectory(fixtureConfig(*ldap));
        auto l = loginObject();
        ComPtr<IFVLoginVault> v = ComPtr<IFVLogin>(l).as<IFVLoginVault>();
        ASSERT_EQ(v->OpenVault(vault, QStringLiteral("127.0.0.1"), m_daemon.port()), S_OK);
        login = l;
        ad = ComPtr<IFVLogin>(l).as<IFVLoginAd>();
        dir = ComPtr<IFVLogin>(l).as<IFVDirectory>();
        ASSERT_TRUE(ad && dir);
    }
    // Replaces the server's directory. Login objects that are already open meet the new one with
    // their next query, so a test can switch directories midway. A configuration that is refused
    // fails the test here and leaves the old directory in place.
    void useDirectory(const vk::DirectoryConfig &config)
    {
        QString error;
        auto d = vk::makeLdapDirectory(config, &error);
        ASSERT_TRUE(d) << error.toStdString();
        m_daemon.state().setDirectory(d);
    }
    // Gives the group names sorted, to be compared with a fixed list. Without hr, a query that
    // fails is itself a test failure, so an empty result means that no group matched.
    QStringList groups(const QString &filter, HRESULT *hr = nullptr)
    {
        Groups g;
        const HRESULT r = dir->FindAdGroups(vault, filter, dbLogin, dbPassword, &g);
        if (hr)
            *hr = r;
        else
            EXPECT_EQ(r, S_OK);
        g.names.sort();
        return g.names;
    }

    hs::test::SlapdServer *ldap = nullptr;
    const QString vault = QStringLiteral("Plans");
    const QString dbLogin = QStringLiteral("vault_sa");
    const QString dbPassword = QStringLiteral("db-pass");
    ComPtr<IFVLogin> login;
    ComPtr<IFVLoginAd> ad;
    ComPtr<IFVDirectory> dir;
};

} // namespace

// An escaped character becomes a backslash and two hex digits: "*" is \2a, "(" is \28, ")" is \29
// and the backslash \5c. keepStars spares the star alone, so a wildcard still works while the
// parentheses around it cannot close the filter.
TEST(DirectoryFilters, EverySpecialCharacterOfAValueIsEscaped)
{
    struct Case
    {
        const char *in;
        bool keepStars;
        const char *out;
    };
    const Case cases[] = {
        {"Engineers", false, "Engineers"},
        {"*)(uid=*", false, "\\2a\\29\\28uid=\\2a"},
        {"*)(uid=*", true, "*\\29\\28uid=*"},
        {"a\\b", false, "a\\5cb"},
        {"x*y", true, "x*y"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vk::escapeFilterValue(QString::fromLatin1(c.in), c.keepStars), QString::fromLatin1(c.out)) << c.in;
    // Outside the table because a NUL would end the C string there.
    EXPECT_EQ(vk::escapeFilterValue(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")),
              QStringLiteral("a\\00b"));
}

// A type counts as text by its own syntax (here those ending in .15, .26 and .50, whatever length
// bound follows in braces) or by that of its superior: cn has none and takes it from name, while
// member inherits one that is not text. The loop of loopA and loopB must end, an unknown superior
// gives nothing, and a type without a name cannot be listed.
TEST(DirectoryFilters, TextAttributesAreThoseOfATextSyntaxOwnOrInherited)
{
    const QStringList types = {
        QStringLiteral("( 2.5.4.41 NAME 'name' DESC 'RFC4519: common supertype (of name)' EQUALITY caseIgnoreMatch "
                       "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{32768} )"),
        QStringLiteral("( 2.5.4.3 NAME ( 'cn' 'commonName' ) DESC 'RFC4519: common name(s)' SUP name )"),
        QStringLiteral("( 0.9.2342.19200300.100.1.3 NAME ( 'mail' 'rfc822Mailbox' ) "
                       "SYNTAX 1.3.6.1.4.1.1466.115.121.1.26{256} )"),
        QStringLiteral("( 2.5.4.20 NAME 'telephoneNumber' SYNTAX 1.3.6.1.4.1.1466.115.121.1.50{32} )"),
        QStringLiteral("( 2.5.4.31 NAME 'member' SUP distinguishedName )"),
        QStringLiteral("( 2.5.4.49 NAME 'distinguishedName' SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 )"),
        QStringLiteral("( 0.9.2342.19200300.100.1.60 NAME 'jpegPhoto' SYNTAX 1.3.6.1.4.1.1466.115.121.1.28 )"),
        QStringLiteral("( 1.1.1 NAME 'loopA' SUP loopB )"),
        QStringLiteral("( 1.1.2 NAME 'loopB' SUP loopA )"),
        QStringLiteral("( 1.1.3 NAME 'orphan' SUP 9.9.9 )"),
        QStringLiteral("( 1.1.4 DESC 'no name' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )"),
    };
    EXPECT_EQ(vk::textAttributesOfSchema(types),
              QStringList({QStringLiteral("name"), QStringLiteral("cn"), QStringLiteral("mail"),
                           QStringLiteral("telephoneNumber")}));
}

// A plain ldap connection is accepted to loopback only; another host needs ldaps, StartTLS or
// allowPlain. The last case shows that allowPlain does not let another scheme through.
TEST(DirectoryFilters, PlainConnectionsToOtherHostsAreRefusedUnlessAllowed)
{
    struct Case
    {
        const char *uri;
        bool startTls, allowPlain, accepted;
    };
    const Case cases[] = {
        {"ldap://127.0.0.1:389", false, false, true},    {"ldap://localhost", false, false, true},
        {"ldap://dc1.example.com", false, false, false}, {"ldap://dc1.example.com", true, false, true},
        {"ldap://dc1.example.com", false, true, true},   {"ldaps://dc1.example.com", false, false, true},
        {"http://dc1.example.com", false, true, false},
    };
    for (const Case &c : cases) {
        vk::DirectoryConfig config;
        config.uri = QString::fromLatin1(c.uri);
        config.startTls = c.startTls;
        config.allowPlain = c.allowPlain;
        QString error;
        EXPECT_EQ(vk::makeLdapDirectory(config, &error) != nullptr, c.accepted) << c.uri;
        // The error text is set exactly when the configuration is refused.
        EXPECT_EQ(error.isEmpty(), c.accepted) << c.uri;
    }
}

TEST(DirectoryFilters, TheSettingsAreReadAndAPasswordFileOthersMayReadIsRefused)
{
    const QString dir = hs::test::freshDir();
    const QString pw = dir + QStringLiteral("/bind.pw");
    QFile f(pw);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Only the first line is the password: the file holds "pa55" and "rest", and "pa55" is
    // expected below.
    f.write("pa55\nrest\n");
    f.close();
    // Set explicitly, since the mode of a new file depends on the umask and might let others read
    // it.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);

    Registry key;
    ASSERT_TRUE(key.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey() + QStringLiteral("\\ArchiveServer\\Directory"),
                           KEY_ALL_ACCESS, true));
    key.mbSetString(QStringLiteral("Uri"), QStringLiteral("ldaps://dc1.example.com"));
    key.mbSetString(QStringLiteral("Base"), QStringLiteral("dc=example,dc=com"));
    key.mbSetString(QStringLiteral("PasswordFile"), pw);
    key.mbSetString(QStringLiteral("LoginAttribute"), QStringLiteral("uid"));
    key.mbSetDword(QStringLiteral("StartTls"), 1);
    vk::DirectoryConfig config;
    QString error;
    ASSERT_TRUE(vk::readDirectoryConfig(config, &error)) << error.toStdString();
    EXPECT_EQ(config.password, QStringLiteral("pa55"));
    EXPECT_EQ(config.loginAttribute, QStringLiteral("uid"));
    EXPECT_EQ(config.memberAttribute, QStringLiteral("member")); // default kept
    EXPECT_TRUE(config.startTls);

    // Same file and same settings; the read bit for others is the only change, so it alone causes
    // the refusal.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    EXPECT_FALSE(vk::readDirectoryConfig(config, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("read by others"))) << error.toStdString();

    // Without a Uri the result is false with no error text: no directory is configured, which is
    // different from a faulty one. The error still holds the text of the refusal above, so the
    // call has to clear it.
    key.mbDeleteValue(QStringLiteral("Uri"));
    vk::DirectoryConfig none;
    EXPECT_FALSE(vk::readDirectoryConfig(none, &error));
    EXPECT_TRUE(error.isEmpty());
}

TEST_F(DirectoryQueries, GroupsAreFoundByNameAndAValueNeverWidensTheFilter)
{
    EXPECT_EQ(groups(QString()),
              QStringList({QStringLiteral("EXAMPLE\\Drafting"), QStringLiteral("EXAMPLE\\Engineers"),
                           QStringLiteral("EXAMPLE\\Managers")}));
    // A star in the filter is a wildcard, and the next query shows that case does not matter.
    EXPECT_EQ(groups(QStringLiteral("Eng*")), QStringList {QStringLiteral("EXAMPLE\\Engineers")});
    EXPECT_EQ(groups(QStringLiteral("managers")), QStringList {QStringLiteral("EXAMPLE\\Managers")});
    // With stars kept, this value becomes "*\29\28uid=*": still one group name to match, and no
    // group has such a name. Unescaped, it would add a condition of its own to the filter.
    EXPECT_TRUE(groups(QStringLiteral("*)(uid=*")).isEmpty());
    EXPECT_TRUE(groups(QStringLiteral("x)(|(objectClass=*")).isEmpty());

    Groups g;
    // The database password is checked as well, and a refused query delivers no group.
    EXPECT_EQ(dir->FindAdGroups(vault, QString(), dbLogin, QStringLiteral("wrong"), &g), E_VONK_PERMISSION_DENIED);
    EXPECT_TRUE(g.names.isEmpty());
}

TEST_F(DirectoryQueries, MembersOfNestedGroupsComeOnceAndTheMappingChoosesTheAttribute)
{
    Users u;
    ASSERT_EQ(ad->GetAdGroupMembers(vault, dbLogin, dbPassword, QStringLiteral("EXAMPLE\\Engineers"), QString(), &u),
              S_OK);
    // Drafting is a member of Engineers and Engineers of Drafting: each
    // user comes once and the walk ends.
    EXPECT_EQ(u.logins(), QStringList({QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")}));
    // Searched for by login, because the position of a user in the answer is not fixed; the
    // iterator is checked before it is used.
    const auto alice =
        std::find_if(u.records.begin(), u.records.end(), [](const QStringList &r) { return r[0] == u"alice"; });
    ASSERT_NE(alice, u.records.end());
    // A full record has 28 texts, each with a fixed place: 1 is the full name, 2 and 3 the given
    // name and surname, 7 the mail, 13 the telephone number and 27 the domain.
    ASSERT_EQ(alice->size(), 28);
    EXPECT_EQ((*alice)[1], QStringLiteral("Alice Archer"));
    EXPECT_EQ((*alice)[2], QStringLiteral("Alice"));
    EXPECT_EQ((*alice)[3], QStringLiteral("Archer"));
    EXPECT_EQ((*alice)[7], QStringLiteral("alice@example.test"));
    EXPECT_EQ((*alice)[13], QStringLiteral("+1 555 0101"));
    EXPECT_EQ((*alice)[27], QStringLiteral("EXAMPLE"));

    // The mapping is a list of "property,attribute;" pairs. The first fills place 13 from mobile,
    // so it changes from +1 555 0101 to +1 555 0901; DoNotMapProperty leaves place 2 empty, where
    // "Alice" stood without a mapping.
    Users mapped;
    ASSERT_EQ(ad->GetAdUser(vault, dbLogin, dbPassword, QStringLiteral("alice"),
                            QStringLiteral("telephoneNumber,mobile;givenName,DoNotMapProperty;"), &mapped),
              S_OK);
    ASSERT_EQ(mapped.records.size(), 1);
    EXPECT_EQ(mapped.records[0][13], QStringLiteral("+1 555 0901"));
    EXPECT_TRUE(mapped.records[0][2].isEmpty());

    Users none;
    EXPECT_EQ(ad->GetAdUser(vault, dbLogin, dbPassword, QStringLiteral("zed"), QString(), &none),
              vk::kDirectoryNoSuchObject);
    // A star is no wildcard in a group's name here, unlike in the filter of FindAdGroups;
    // otherwise the members of some group would come back.
    EXPECT_EQ(ad->GetAdGroupMembers(vault, dbLogin, dbPassword, QStringLiteral("*"), QString(), &none),
              vk::kDirectoryNoSuchObject);
}

TEST_F(DirectoryQueries, AllUsersListAndAHandlerThatSaysStopEndsTheQuery)
{
    Users all;
    // dave is listed here but not among the members of Engineers, so this is the whole directory
    // and not a group's members.
    ASSERT_EQ(ad->GetAllAdUsers(vault, 2, QString(), &all, dbLogin, dbPassword), S_OK);
    EXPECT_EQ(
        all.logins(),
        QStringList({QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol"), QStringLiteral("dave")}));
    Users first;
    first.stopAfter = 1;
    // The handler's own code comes back as the result of the query, and nothing is delivered after
    // it.
    EXPECT_EQ(ad->GetAllAdUsers(vault, 2, QString(), &first, dbLogin, dbPassword), E_VONK_CANCELLED_BY_USER);
    EXPECT_EQ(first.records.size(), 1);
    Users found;
    ASSERT_EQ(dir->FindAdUsers(vault, dbLogin, dbPassword, &found), S_OK);
    ASSERT_EQ(found.records.size(), 4);
    // Three texts per user: this query answers through OnUser, not with full records.
    EXPECT_EQ(found.records[0].size(), 3);
}

TEST_F(DirectoryQueries, LoginsAreResolvedAgainstTheDirectoryAndPicturesComeFromIt)
{
    BStr resolved;
    // Logins that are found come back as they were typed, with or without the domain, and in the
    // order asked. The unknown zed and the empty line are dropped, and no line end follows the
    // last one.
    ASSERT_EQ(
        login->ResolveLogins(vault, QStringLiteral("alice\nEXAMPLE\\bob\nzed\n\n"), dbLogin, dbPassword, &resolved),
        S_OK);
    EXPECT_EQ(resolved.toString(), QStringLiteral("alice\nEXAMPLE\\bob"));

    BStr pictures;
    ASSERT_EQ(ad->GetAdPictures(vault, dbLogin, dbPassword, QStringLiteral("admin"),
                                QStringLiteral("alice@example.test\nbob@example.test\n"), &pictures),
              S_OK);
    const QStringList lines = pictures.toString().split(u'\n', Qt::SkipEmptyParts);
    // Two names were asked for; the three lines are those of alice, as bob has no picture.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(QByteArray::fromBase64(lines[1].toLatin1()), hs::test::SlapdServer::pictureBytes());
}

TEST_F(DirectoryQueries, AWrongBindPasswordAndAServerThatIsDownAreReportedAsSuch)
{
    vk::DirectoryConfig wrong = fixtureConfig(*ldap);
    wrong.password = QStringLiteral("not-it");
    useDirectory(wrong);
    Groups g;
    // The server's own bind fails here, not the caller's login, hence E_ACCESSDENIED and not the
    // E_VONK_PERMISSION_DENIED that a wrong database password gives.
    EXPECT_EQ(dir->FindAdGroups(vault, QString(), dbLogin, dbPassword, &g), E_ACCESSDENIED);
    BStr resolved;
    EXPECT_EQ(login->ResolveLogins(vault, QStringLiteral("alice\n"), dbLogin, dbPassword, &resolved), E_ACCESSDENIED);

    vk::DirectoryConfig down = fixtureConfig(*ldap);
    // Nothing is expected to listen on port 1, so the connection fails; the directory itself can
    // still be made, as useDirectory() requires.
    down.uri = QStringLiteral("ldap://127.0.0.1:1");
    useDirectory(down);
    EXPECT_EQ(dir->FindAdGroups(vault, QString(), dbLogin, dbPassword, &g), vk::kDirectoryUnavailable);
    // g served both failed queries, so neither of them delivered a group.
    EXPECT_TRUE(g.names.isEmpty());
}

// Checks the list against the schema of a running slapd, where the filter test above uses made-up
// types. Only some names are compared, since the server's schema holds more.
TEST_F(DirectoryQueries, TheDirectorysTextAttributesAreListedForTheVaultsLogin)
{
    ComPtr<IFVDirectorySchema> schema = ComPtr<IFVLogin>(login).as<IFVDirectorySchema>();
    ASSERT_TRUE(schema);
    BStr names;
    ASSERT_EQ(schema->GetAdTextAttributes(vault, dbLogin, dbPassword, &names), S_OK);
    const QStringList list = names.toString().split(u'\n', Qt::SkipEmptyParts);
    for (const char *text : {"uid", "cn", "mail", "mobile", "telephoneNumber", "displayName", "givenName", "sn"})
        EXPECT_TRUE(list.contains(QString::fromLatin1(text))) << text;
    // A picture, a distinguished name and an object class: attributes whose syntax is not text.
    for (const char *other : {"jpegPhoto", "member", "objectClass"})
        EXPECT_FALSE(list.contains(QString::fromLatin1(other))) << other;

    BStr none;
    // Any failure code will do here; what counts is that no name is handed out with it.
    EXPECT_TRUE(FAILED(schema->GetAdTextAttributes(vault, dbLogin, QStringLiteral("wrong"), &none)));
    EXPECT_TRUE(none.toString().isEmpty());
}
