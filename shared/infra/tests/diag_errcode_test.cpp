/*
 * Checks how an error code becomes a name, a message and a one-line report. Names and messages
 * come from separate tables, and a code may be in both, in one or in neither. A code with no
 * message row gets a system text or an "Unknown error" line, and one with no name is shown in hex.
 * An installed message service can replace the English text. Its factory is shared by the whole
 * process, so the fixture for those tests takes it out again after each one.
 */
#include "shared/infra/errcode.h"
#include "shared/infra/msgtext.h"

#include "platform/hresult_codes.h"
#include "platform/hresult_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>

namespace {

TEST(ErrCode, EveryNameRowRoundTripsToItsFirstCode)
{
    std::size_t count = 0;
    const hs::HResultName *rows = hs::hresultNameTable(&count);
    // Guards against an empty or shortened table, with which the loop below would pass after
    // checking little or nothing.
    ASSERT_GT(count, 300u);
    for (std::size_t i = 0; i < count; ++i) {
        const QString name = ErrCode(rows[i].code).moGetName();
        // A code listed twice under different names would fail here, because the lookup can return
        // only one of them.
        EXPECT_EQ(name, QString::fromLatin1(rows[i].name)) << i;
        // name -> code: the first row carrying this name has this code's name.
        for (std::size_t j = 0; j < count; ++j) {
            // One name may belong to several codes, so the search stops at the first row that
            // carries it.
            if (QString::fromLatin1(rows[j].name) == name) {
                EXPECT_EQ(ErrCode(rows[j].code).moGetName(), name);
                break;
            }
        }
    }
}

TEST(ErrCode, MessageTableHasOneRowPerCodeAndDistinctIds)
{
    std::size_t count = 0;
    const hs::MessageRow *rows = hs::messageTable(&count);
    // An exact count, so adding or removing a message row means changing this number too.
    EXPECT_EQ(count, 321u);
    std::set<std::uint32_t> codes;
    std::map<unsigned, QString> textOfId;
    for (std::size_t i = 0; i < count; ++i) {
        // The second member of the result is false when the code is already in the set, which
        // exposes a duplicate row.
        EXPECT_TRUE(codes.insert(std::uint32_t(rows[i].code)).second) << std::hex << rows[i].code;
        // Rows of other kinds are left out before their text is read. Only plain text rows are
        // held to the rule of one text per string id.
        if (rows[i].kind != hs::MessageKind::Text)
            continue;
        const QString text = QString::fromUtf16(rows[i].english);
        EXPECT_FALSE(text.isEmpty());
        // One string id stands for one text only (E_FAIL and E_UNEXPECTED share theirs).
        auto [it, fresh] = textOfId.emplace(rows[i].stringId, text);
        if (!fresh) {
            EXPECT_EQ(it->second, text) << rows[i].stringId;
        }
    }
    // Names without a message and messages without a name.
    for (HRESULT noRow : {E_NOINTERFACE, E_ACCESSDENIED, S_FVC_STARTED, E_VONK_BAD_LENGTH})
        EXPECT_EQ(hs::findMessageRow(noRow), nullptr);
    // The reverse case: these codes have a message but no name, so ErrCode shows such a code in
    // hex, as 0x8004024D does in the next test.
    for (std::uint32_t noName : {0x8004024Du, 0x8004026Fu, 0x80040292u, 0x80040299u, 0x800402F6u, 0x80040312u}) {
        EXPECT_NE(hs::findMessageRow(HRESULT(noName)), nullptr);
        EXPECT_EQ(hs::hresultName(HRESULT(noName)), nullptr);
    }
}

struct TextCase
{
    const char *label;
    // Unsigned because these hex values don't fit a signed 32-bit HRESULT without a cast, which
    // the loop applies.
    std::uint32_t code;
    // Null means that the wording is not checked, only that there is some.
    const char16_t *text;
    const char *name;
};

TEST(ErrCode, TextsAndNamesOfTellingCodes)
{
    // Several texts hold a number worked out from the code. 0x80040440 less 0x80040432 is 14, the
    // revision control error. The low half of 0x80072EE1 is 0x2EE1, or 12001. 0x80040320 lies
    // 0x120 above 0x80040200, which gives 288. Hex is not padded, so code 5 appears as 0x5.
    const TextCase cases[] = {
        {"quoted row", 0x80040200u, u"Login failed because of an invalid user name or password.",
         "E_VONK_LOGIN_FAILED"},
        {"shared text", 0x8000FFFFu, u"An unspecified error occurred.", "E_UNEXPECTED"},
        {"revision control", 0x80040440u, u"Archive server revision control error 14 (0x080040440)",
         "E_FVC_RCE_ERR_14"},
        {"first revision control", 0x80040432u, u"Archive server revision control error 0 (0x080040432)",
         "E_FVC_RCE_ERR_0"},
        {"wininet known", 0x80072EE7u, u"The server name could not be resolved.", "0x80072EE7"},
        {"wininet other", 0x80072EE1u, u"A WinINet error occured (code=12001).", "0x80072EE1"},
        {"message without name", 0x8004024Du, nullptr, "0x8004024D"},
        {"in no table", 0x80040320u, u"IDispatch error #288", "0x80040320"},
        {"unknown", 0x80FF0001u, u"Unknown error 0x80FF0001", "0x80FF0001"},
        {"success without name", 0x00000005u, u"Unknown error 0x5", "0x5"},
        {"untranslated row", 0x8004027Du, u"E_VONK_GET_VONKFORMATROUTER", "E_VONK_GET_VONKFORMATROUTER"},
        {"db open", 0x80040222u, u"The ODBC data source was not found.", "E_VONK_DATASOURCE_NOT_FOUND"},
        {"db server", 0x80040220u,
         u"The TARNWICK ZEF Database Server cannot be found.\nMake Sure the service is installed and started.",
         "E_VONK_SERVER_NOT_FOUND"},
        {"other section", 0x80040312u, u"Tarnwick file is updated for compatibility with the Skyloft platform.",
         "0x80040312"},
    };
    for (const TextCase &c : cases) {
        const ErrCode e {HRESULT(c.code)};
        if (c.text)
            EXPECT_EQ(e.moGetText(), QString::fromUtf16(c.text)) << c.label;
        else
            EXPECT_FALSE(e.moGetText().isEmpty()) << c.label;
        EXPECT_EQ(e.moGetName(), QString::fromLatin1(c.name)) << c.label;
    }
}

TEST(ErrCode, BothCantOpenDatabaseCodesGiveSameTextAndName)
{
    // Two codes share one name and one text, so the name alone can't tell which code was raised.
    const ErrCode a {HRESULT(0x80040206u)};
    const ErrCode b {HRESULT(0x80040221u)};
    EXPECT_EQ(a.moGetText(), b.moGetText());
    EXPECT_EQ(a.moGetName(), b.moGetName());
    EXPECT_EQ(a.moGetName(), QStringLiteral("E_VONK_CANT_OPEN_DATABASE"));
    EXPECT_TRUE(a.moGetText().startsWith(QStringLiteral("Could not open database.")));
}

TEST(ErrCode, CompositeRows)
{
    EXPECT_EQ(ErrCode(E_VONK_SQLSERVER_UNSUPPORTED_VERSION).moGetText(),
              QStringLiteral("The SQL Server version is not supported by Velmora.\n\nSupported versions:\n"
                             "  SQL Server 2019 or later.\n  For SQL Server 2019 Cumulative Update 22 or later."));
    // The expected text is built from the same list of names that the message uses, so this checks
    // the layout, one name per line below the heading. The size check further down keeps the list
    // from being empty unnoticed.
    QString os = QStringLiteral("The operating system version is not supported\n"
                                "The following is the minimum requirement:");
    for (const QString &name : goGetOsNameArgs())
        os += QLatin1Char('\n') + name;
    EXPECT_EQ(goGetOsNameArgs().size(), 2);
    EXPECT_EQ(ErrCode(E_VONK_UNSUPPORTED_OS).moGetText(), os);
}

TEST(ErrCode, SystemTextsForCodesWithoutRow)
{
    // E_NOINTERFACE has a name but no message row: the system's text.
    EXPECT_EQ(ErrCode(E_NOINTERFACE).moGetText(), QStringLiteral("No such interface supported"));
    // A Windows error number with an errno counterpart.
    EXPECT_EQ(ErrCode(E_ACCESSDENIED).moGetText(), QString::fromLocal8Bit(strerror(EACCES)));
    EXPECT_EQ(ErrCode(HRESULT_FROM_WIN32(2)).moGetText(), QString::fromLocal8Bit(strerror(ENOENT)));
    // A Windows error number without one falls back.
    EXPECT_EQ(ErrCode(HRESULT_FROM_WIN32(1234)).moGetText(), QStringLiteral("Unknown error 0x800704D2"));
}

TEST(ErrCode, Report)
{
    EXPECT_EQ(ErrCode(E_FAIL).moGetReport(), QStringLiteral("0x80004005 E_FAIL: An unspecified error occurred."));
}

// A service that translates some ids and records what it was asked.
class FakeService : public TranslatedMessageService
{
public:
    // Kept apart from the service because the factory makes a new service on each call and hands
    // over its ownership. The record has to survive those objects so that the test can read it.
    struct Log
    {
        QStringList sections;
        QStringList groups;
        QList<unsigned> ids;
        QStringList args;
        // Zero accepts the section, and any other value refuses it.
        int openResult = 0;
    };
    explicit FakeService(Log *log) : m_log(log) {}
    int open(const QString &product, const QString &section) override
    {
        EXPECT_EQ(product, QStringLiteral("TARNWICK ZEF"));
        m_log->sections << section;
        return m_log->openResult;
    }
    int openWithArgs(const QString &product, const QString &section, const QStringList &args) override
    {
        m_log->args = args;
        // Goes through open, so the section is recorded whether or not arguments were given.
        return open(product, section);
    }
    std::optional<QString> lookup(unsigned id, const QString &group) override
    {
        m_log->ids << id;
        m_log->groups << group;
        // Only id 2 has a translation. Every other id gives no value, which sends the caller back
        // to the English text.
        if (id == 2)
            return QStringLiteral("Anmeldung fehlgeschlagen.");
        return std::nullopt;
    }

private:
    // Not owned. The Log belongs to the test body and must exist for as long as a service may be
    // asked.
    Log *m_log;
};

class MessageServiceTest : public ::testing::Test
{
protected:
    // Without this reset the factory would go on serving later tests and change the English texts
    // they expect.
    void TearDown() override { gvSetMessageServiceFactory({}); }
    void install(FakeService::Log *log)
    {
        gvSetMessageServiceFactory([log] { return std::make_unique<FakeService>(log); });
    }
};

TEST_F(MessageServiceTest, TranslationReplacesEnglishAndMissingOnesFallBack)
{
    FakeService::Log log;
    install(&log);
    EXPECT_EQ(ErrCode(E_VONK_LOGIN_FAILED).moGetText(), QStringLiteral("Anmeldung fehlgeschlagen."));
    EXPECT_EQ(ErrCode(E_VONK_PERMISSION_DENIED).moGetText(),
              QStringLiteral("You don't have permission to perform this action."));
    EXPECT_EQ(log.sections, QStringList({QStringLiteral("VonkInterface"), QStringLiteral("VonkInterface")}));
    EXPECT_EQ(log.groups, QStringList({QStringLiteral("ErrorCodes"), QStringLiteral("ErrorCodes")}));
    // The second lookup found no translation, but id 5 shows that the service was asked first. The
    // two recorded sections show that it is opened once for each text.
    EXPECT_EQ(log.ids, QList<unsigned>({2u, 5u}));

    // Empties the record in place. The factory holds the address of this object, so the next calls
    // still write to it.
    log = {};
    // This function looks in another section and group than moGetText does, so the same code has a
    // different text here.
    EXPECT_EQ(goGetDbOpenErrorText(E_VONK_CANT_OPEN_DATABASE), QStringLiteral("The database could not be opened."));
    EXPECT_EQ(log.sections, QStringList {QStringLiteral("Database")});
    EXPECT_EQ(log.groups, QStringList {QStringLiteral("Error Messages")});
    EXPECT_EQ(log.ids, QList<unsigned> {208u});
    // Any other code: the text of E_VONK_DATABASE_ACCESS.
    EXPECT_EQ(goGetDbOpenErrorText(E_FAIL), QStringLiteral("Could not access the item in the database."));
}

TEST_F(MessageServiceTest, RefusedSectionOrMissingServiceGivesEnglish)
{
    FakeService::Log log;
    log.openResult = 1;
    install(&log);
    EXPECT_EQ(ErrCode(E_VONK_LOGIN_FAILED).moGetText(),
              QStringLiteral("Login failed because of an invalid user name or password."));
    // After a refused section no id may be looked up at all.
    EXPECT_TRUE(log.ids.isEmpty());

    // A factory may also return a null pointer, which must be treated as having no translation.
    gvSetMessageServiceFactory([] { return std::unique_ptr<TranslatedMessageService>(); });
    EXPECT_EQ(ErrCode(E_VONK_LOGIN_FAILED).moGetText(),
              QStringLiteral("Login failed because of an invalid user name or password."));
}

TEST_F(MessageServiceTest, ArgumentsReachTheServiceUnchanged)
{
    FakeService::Log log;
    install(&log);
    const QStringList args {QStringLiteral("one"), QStringLiteral("two")};
    // The returned text is ignored, since only the arguments recorded by the service matter here.
    ErrCode(E_VONK_FILE_NOT_FOUND).moGetText(&args);
    EXPECT_EQ(log.args, args);
}

} // namespace
