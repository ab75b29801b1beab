// Database names, the setup-script splitter and the result-set rules of the
// direct connection.

#include "modules/vaultcreation/createvaultlogic.h"
#include "modules/vaultcreation/dbdirect.h"
#include "modules/vaultcreation/ids.h"
#include "modules/vaultcreation/sqlbatches.h"
#include "modules/vaultcreation/sqlnames.h"

#include "outside/alertpane/prompter.h"
#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

#include <vector>

// Pins down the text and value rules behind vault creation, mostly with tables of inputs and
// expected results. A database name has to get through separate checks, one for identifiers, one
// for syntax and one for the backend, and the default-name test feeds each proposal back through
// them. The tests that call the checks able to show a message hold a scripted prompter, whose
// records prove whether a box appeared. The remaining tests cover cutting a script into batches,
// reading nulls from a result set and deciding which ids count as set.
TEST(SqlNames, IdentifierRule)
{
    for (const char *valid : {"#Temp", "_x", "Vault1", "Ölvault"})
        EXPECT_TRUE(gbIsValidSQLIdentifier(QString::fromUtf8(valid))) << valid;
    // "select" and "Select" both fail, so the keyword match has to ignore letter case.
    for (const char *invalid : {"1abc", "a b", "select", "Select", "", "END-EXEC"})
        EXPECT_FALSE(gbIsValidSQLIdentifier(QString::fromUtf8(invalid))) << invalid;
}

TEST(SqlNames, BackendRuleAfterIdentifierRule)
{
    alertpane::ScriptedScope prompter;
    const struct
    {
        QString name;
        bool ok;
    } rows[] = {
        {QStringLiteral("Vault1"), true},
        {QStringLiteral("#Temp"), false}, // passes the identifier rule, not the backend's
        {QStringLiteral("Vault'1"), false},
        {QString(64, QLatin1Char('v')), false},
        {QStringLiteral("Vault/../x"), false},
        {QStringLiteral("select"), false},
    };
    for (const auto &r : rows)
        EXPECT_EQ(CreateVaultLogic::mzbVerifyDatabaseName(r.name, true), r.ok) << qPrintable(r.name);
    // With true as the second argument a refusal is reported only through the return value, so
    // five refused names leave no record.
    EXPECT_TRUE(prompter->records().isEmpty());
    // Not silent: the refusal is shown.
    prompter->pushAnswer(1);
    EXPECT_FALSE(CreateVaultLogic::mzbVerifyDatabaseName(QStringLiteral("#Temp"), false));
    EXPECT_EQ(prompter->records().size(), 1);
}

TEST(SqlNames, HyphenAndUnderscore)
{
    alertpane::ScriptedScope prompter;
    EXPECT_TRUE(CreateVaultLogic::mzbVerifyDatabaseNameSyntax(QStringLiteral("my-vault"), true));
    EXPECT_TRUE(CreateVaultLogic::mzbVerifyDatabaseNameSyntax(QStringLiteral("my_vault"), true));
    // Each character passes alone; only the mix is refused. A proposal with a "Velmora_" prefix
    // therefore can't keep a hyphen from the vault's name.
    EXPECT_FALSE(CreateVaultLogic::mzbVerifyDatabaseNameSyntax(QStringLiteral("my-new_vault"), true));
    EXPECT_TRUE(prompter->records().isEmpty());
}

TEST(SqlNames, DefaultDatabaseName)
{
    // A name that is already valid comes back unchanged, even when the second argument is empty.
    EXPECT_EQ(goMakeDefaultDatabaseName(QStringLiteral("Vault1"), QString()), QStringLiteral("Vault1"));
    // Without blanks the name would be valid; it is still put behind the prefix.
    EXPECT_EQ(goMakeDefaultDatabaseName(QStringLiteral("My Vault"), QStringLiteral("Tarnwick Zef")),
              QStringLiteral("TarnZef_MyVault"));
    EXPECT_EQ(goMakeDefaultDatabaseName(QStringLiteral("1 Vault"), QStringLiteral("Velmora")),
              QStringLiteral("Velmora_1Vault"));

    // Every proposal passes the checks of the page that offers it.
    alertpane::ScriptedScope prompter;
    const struct
    {
        const char *vault;
        const char *proposed;
    } rows[] = {
        {"Design-Office Vault", "Velmora_Design_OfficeVault"}, // "-" beside the prefix's "_"
        {"O'Brien", "Velmora_OBrien"}, // an identifier the server refuses
        {"Kassaskåp", "Velmora_Kassaskap"},
        {"Vault\"Q", "Velmora_VaultQ"},
        {"VelmoraMasterDb", "Velmora_VelmoraMasterDb"}, // the catalogue's own name
        {"Über..Vault 2", "Velmora_Uber.Vault2"},
        {"Drawings", "Drawings"},
    };
    // For example, "Über..Vault 2" loses its umlaut, its blank and one of the two dots, then gets
    // the prefix: "Velmora_Uber.Vault2". "Drawings" needs no repair and so gets no prefix.
    for (const auto &r : rows) {
        const QString proposed = goMakeDefaultDatabaseName(QString::fromUtf8(r.vault), QStringLiteral("Velmora"));
        EXPECT_EQ(proposed, QString::fromUtf8(r.proposed)) << r.vault;
        EXPECT_TRUE(CreateVaultLogic::mzbVerifyDatabaseNameSyntax(proposed, true)) << r.vault;
        EXPECT_TRUE(CreateVaultLogic::mzbVerifyDatabaseName(proposed, true)) << r.vault;
        EXPECT_TRUE(gbIsAcceptedDatabaseName(proposed)) << r.vault;
    }
    // The eight characters of "Velmora_" and 70 letters would make 78, so the proposal has to be
    // cut to 63. The backend check above refuses 64.
    const QString longName = goMakeDefaultDatabaseName(QString(70, QChar(0x00E9)), QStringLiteral("Velmora"));
    EXPECT_EQ(longName.size(), 63);
    EXPECT_TRUE(CreateVaultLogic::mzbVerifyDatabaseName(longName, true));
    EXPECT_TRUE(prompter->records().isEmpty());
}

TEST(SqlBatches, Splitting)
{
    const struct
    {
        const char *name;
        const char *script;
        std::vector<const char *> batches;
    } rows[] = {
        {"lower-case go", "create a\ngo\ncreate b\n go \ncreate c;;  ", {"create a", "create b", "create c"}},
        {"words holding GO", "select GOTO, LOGO, GO_ON, \"GO\"\nGO\nx", {"select GOTO, LOGO, GO_ON, \"GO\"", "x"}},
        {"GO in brackets splits", "a [GO] b", {"a [", "] b"}},
        {"line comment", "a -- no GO here\nb\nGO\nc", {"a -- no GO here\nb", "c"}},
        {"block comment", "a /* x GO y */ b\nGO\nc", {"a /* x GO y */ b", "c"}},
        {"nested block comment", "a /* x /* y */ GO */ b\nGO\nc", {"a /* x /* y */ GO */ b", "c"}},
        {"quote in a comment opens no literal", "a /* it's */\nGO\nb", {"a /* it's */", "b"}},
        {"string literal", "insert 'GO and ''GO''' x\nGO\ny", {"insert 'GO and ''GO''' x", "y"}},
        {"no GO", "create a; create b", {"create a; create b"}},
        {"blank batches", "GO\n\nGO\nGO\na\nGO\n", {"a"}},
    };
    for (const auto &r : rows) {
        QStringList out;
        gvSplitSqlBatches(QString::fromUtf8(r.script), out);
        QStringList expected;
        for (const char *b : r.batches)
            expected.append(QString::fromUtf8(b));
        EXPECT_EQ(out, expected) << r.name;
    }
}

TEST(DirectAccessResult, NullAndEmptyResults)
{
    CDbDirectAccessResultImpl result({{QVariant(), QVariant(), QVariant(7)}});
    // Starting at 99 shows that a null both returns the error and resets the output to 0.
    long n = 99;
    EXPECT_EQ(result.GetLong(1, 1, n), E_VONK_NULL_VALUE);
    EXPECT_EQ(n, 0);
    QString text = QStringLiteral("old");
    // Unlike a number, a null read as text succeeds and clears the old string.
    EXPECT_EQ(result.GetString(1, 2, text), S_OK);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(result.GetLong(1, 3, n), S_OK);
    EXPECT_EQ(n, 7);
    long b = 0;
    EXPECT_EQ(result.GetBool(1, 3, b), S_OK);
    // True is -1, as in COM's VARIANT_TRUE, even though the stored value is 7; a caller comparing
    // with 1 would go wrong.
    EXPECT_EQ(b, -1);
    CDbDirectAccessResultImpl empty({});
    long rows = -1;
    EXPECT_EQ(empty.GetRowCount(rows), S_OK);
    EXPECT_EQ(rows, 0);
}

TEST(IdValues, WhichIdsNameSomething)
{
    const struct
    {
        std::uint32_t id;
        bool any, folder, user;
    } rows[] = {{0, false, false, false}, {1, true, true, false}, {2, true, false, true}, {3, true, true, true}};
    for (const auto &r : rows) {
        const ID any(r.id);
        const ProjectID folder(r.id);
        const UserID user(r.id);
        // Calling through the base reference proves that the derived rule still applies: for id 1
        // a plain ID says true, but a UserID must say false.
        const ID &asBase = user;
        EXPECT_EQ(any.mbIsID(), r.any) << r.id;
        EXPECT_EQ(folder.mbIsID(), r.folder) << r.id;
        EXPECT_EQ(asBase.mbIsID(), r.user) << r.id;
    }
}
