// Command line and batch modes: the quote rules of the argument reader, the
// two "/install" forms with hand-made input files, the import results, the
// password sources and the add-in replacement's extension check.
#include "admin/batchfiles.h"
#include "admin/batchservices.h"
#include "admin/commandline.h"
#include "admin/helmsteadapp.h"

#include "fixture.h"
#include "testsupport/testenv.h"

#include "shared/adminbase/vaultinfo.h"

#include "outside/alertpane/prompter.h"
#include "platform/hresult_codes.h"

#include <QBuffer>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The smallest stand-in export file: the fake import accepts files that
// begin with this signature.
const QByteArray kExportSignature = "VXP-FIXTURE\n";

// Filled in two steps: the login sets vault, user and password and clears file and mode, then the
// import adds file and mode. An empty file after a run therefore means that no import followed the
// last login.
struct ImportCall
{
    QString vault, user, password, file;
    int mode = 0;
};

// Takes the place of the real login, import and add-in replacement, so these tests need no vault.
// It records what the program passes in and counts the calls; the counts tell "refused before the
// call" from "failed in the call".
class FakeBatch : public BatchServices
{
public:
    // The user name alone decides: "admin" gets a vault and other names get null. The password is
    // recorded but not checked, so a test has to compare it through last.
    VaultInfo *mpoShowVault(const QString &vault, const QString &user, const QString &password,
                            HRESULT *failure) override
    {
        last = ImportCall {vault, user, password, QString(), 0};
        ++logins;
        // Written before the user is looked at, so it holds the failure code after a successful
        // login too. A caller must judge by the returned pointer, not by this value.
        if (failure)
            *failure = E_VONK_LOGIN_FAILED;
        if (user != QLatin1String("admin"))
            return nullptr;
        auto *info = new VaultInfo;
        info->m_vaultName = vault;
        // The fake keeps no pointer to the vault and never releases this reference; it goes out
        // with the returned pointer.
        info->AddRef();
        return info;
    }
    HRESULT mhImportObjectFile(VaultInfo &vault, const QString &file, int mode) override
    {
        last.file = file;
        last.mode = mode;
        // Counted before the file is looked at, so a refused file counts as an import as well.
        ++imports;
        // The vault must bear the name used at the last login. A test that calls the import
        // directly has to name its vault accordingly.
        EXPECT_EQ(vault.m_vaultName, last.vault);
        QFile in(file);
        // A file that cannot be opened, is shorter than the signature or begins otherwise gives
        // S_FALSE, which is a success code in HRESULT terms. The program has to turn it into an
        // error itself.
        if (!in.open(QIODevice::ReadOnly) || !in.read(kExportSignature.size()).startsWith(kExportSignature))
            return S_FALSE;
        return importResult;
    }
    HRESULT mhReplaceAddInItem(const QString &, const QString &, const QString &) override
    {
        ++replacements;
        return S_OK;
    }

    ImportCall last;
    int logins = 0, imports = 0, replacements = 0;
    // Returned only for a file that passes the signature check; S_FALSE comes first for others.
    HRESULT importResult = S_OK;
};

// Runs the start-up with the arguments after the program name.
struct StartUp
{
    explicit StartUp(const QStringList &args) : app(QStringList {QStringLiteral("Helmstead")} + args, dir.programPath())
    {
        dir.writeList("");
        // The services must be in place before mbInitInstance, because a batch run logs in and
        // imports inside that call.
        app.mvSetBatchServices(&batch);
        // False means that the arguments made a batch run which is already over; its outcome is
        // then in mhExitResult.
        started = app.mbInitInstance();
    }
    // The order of these members matters: app is built from dir's program path and is given a
    // pointer to batch, so both must be constructed before it and destroyed after it.
    ProgramFolder dir;
    FakeBatch batch;
    HelmsteadApp app;
    bool started = false;
};

} // namespace

TEST(CliCommandLine, QuoteRules)
{
    struct Row
    {
        const char *name;
        QString text;
        QStringList args;
    };
    // The third row traced: ab"" is unquoted and loses its end quotes, giving ab. In """cd the
    // first quote opens and the second closes, giving an empty argument; the third opens again
    // and, being unclosed, runs to the end, giving cd.
    const Row rows[] = {
        {"spaces and tabs separate", QStringLiteral("prog  a\tb "), {u"prog"_s, u"a"_s, u"b"_s}},
        {"quoted runs to the next quote",
         QStringLiteral("prog \"C:/My Files/x.vxp\" /replace"),
         {u"prog"_s, u"C:/My Files/x.vxp"_s, u"/replace"_s}},
        {"unquoted trims quotes at both ends",
         QStringLiteral("prog ab\"\" \"\"\"cd"),
         {u"prog"_s, u"ab"_s, u""_s, u"cd"_s}},
        {"quote inside an unquoted argument stays", QStringLiteral("prog a\"b"), {u"prog"_s, u"a\"b"_s}},
        {"empty quoted argument", QStringLiteral("prog \"\" x"), {u"prog"_s, u""_s, u"x"_s}},
        {"unclosed quote runs to the end", QStringLiteral("prog \"a b"), {u"prog"_s, u"a b"_s}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(HelmsteadCommandLine::splitCommandLine(row.text), row.args) << row.name;

    // Index 0 is the program name, so the switch is at 1 and its quoted argument at 2. Index 3
    // lies past the end, where mbGetArg must return false.
    const HelmsteadCommandLine cmd = HelmsteadCommandLine::fromText(QStringLiteral("prog /INSTALL \"v 1\""));
    QString arg;
    EXPECT_TRUE(cmd.mbIsArg(1, QStringLiteral("/install"))) << "switches compare without case";
    ASSERT_TRUE(cmd.mbGetArg(2, arg));
    EXPECT_EQ(arg, QStringLiteral("v 1"));
    EXPECT_FALSE(cmd.mbGetArg(3, arg));
}

// A leading slash begins both a switch and an absolute path. The three cases here fix how they are
// told apart: a path, a shell switch and a switch of the program itself.
TEST(CliCommandLine, AbsolutePathIsAFileNotASwitch)
{
    const HelmsteadCommandLine path = HelmsteadCommandLine::fromText(QStringLiteral("prog /home/a/b.vxp"));
    EXPECT_EQ(path.meShell(), HelmsteadCommandLine::Shell::OpenFile);
    EXPECT_EQ(path.moFile(), QStringLiteral("/home/a/b.vxp"));

    const HelmsteadCommandLine reg = HelmsteadCommandLine::fromText(QStringLiteral("prog /Regserver"));
    EXPECT_EQ(reg.meShell(), HelmsteadCommandLine::Shell::Register);

    const HelmsteadCommandLine own = HelmsteadCommandLine::fromText(QStringLiteral("prog /vault v u p"));
    EXPECT_EQ(own.meShell(), HelmsteadCommandLine::Shell::None) << "the program's own switch opens no file";
}

// One argument fits neither form: the first needs two files, the second a vault, user, password
// and export file. The start-up then goes on as usual, with no login tried.
TEST(CliBatch, InstallWithOneArgumentStartsNormally)
{
    StartUp run({QStringLiteral("/install"), QStringLiteral("only-one")});
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.app.mhExitResult(), S_OK);
    EXPECT_EQ(run.batch.logins, 0);
}

// The vault description supplies the login and the setup file lists the export files. The
// description is written without login values here, so the expected vault, user and password are
// the helper's defaults.
TEST(CliBatch, InstallFromDescriptionAndSetupFiles)
{
    struct Row
    {
        const char *name;
        bool replace;
        // The mode the import must receive: 4 with the replace switch, 8 without it.
        int mode;
    };
    for (const Row &row : {Row {"with /replace", true, 4}, Row {"without", false, 8}}) {
        const QString folder = hs::test::freshDir();
        const QString exportFile = folder + QStringLiteral("/objects.vxp");
        // The fake reads no further than the signature, so the payload only shows that more data
        // may follow it.
        writeBytes(exportFile, kExportSignature + "payload", kOwnerOnly);
        const QString vaultFile = writeVaultDescription(folder + QStringLiteral("/vault.dat"));
        const QString setupFile = writeSetup(folder + QStringLiteral("/setup.dat"), {exportFile});
        QStringList args {QStringLiteral("/install"), vaultFile, setupFile};
        if (row.replace)
            args << QStringLiteral("/REPLACE");
        StartUp run(args);
        EXPECT_FALSE(run.started) << row.name;
        EXPECT_EQ(run.app.mhExitResult(), S_OK) << row.name;
        EXPECT_EQ(run.batch.last.vault, QStringLiteral("Drawings")) << row.name;
        EXPECT_EQ(run.batch.last.user, QStringLiteral("admin")) << row.name;
        EXPECT_EQ(run.batch.last.password, QStringLiteral("s3cret")) << row.name;
        EXPECT_EQ(run.batch.last.file, exportFile) << row.name;
        EXPECT_EQ(run.batch.last.mode, row.mode) << row.name;
        EXPECT_TRUE(run.app.mbUnattended()) << row.name;
        EXPECT_FALSE(QFile::exists(vaultFile)) << row.name;
        EXPECT_FALSE(QFile::exists(setupFile)) << row.name;
        EXPECT_TRUE(QFile::exists(exportFile)) << "the export file is the caller's";
    }
}

TEST(CliBatch, InstallFromFilesFailsAndStillDeletesThem)
{
    struct Row
    {
        const char *name;
        QFile::Permissions vaultPerms;
        QString exportName;
        QByteArray exportBytes;
        HRESULT expected;
    };
    const QFile::Permissions shared = kOwnerOnly | QFile::ReadGroup | QFile::ReadOther;
    // Each row breaks one thing only. The first has a good export file, so just the description's
    // permissions can cause its result; an empty export name marks the row whose file is never
    // written.
    const Row rows[] = {
        {"description readable by others", shared, u"a.vxp"_s, kExportSignature, E_ACCESSDENIED},
        {"export file missing", kOwnerOnly, QString(), QByteArray(), E_VONK_FILE_NOT_FOUND},
        {"export file empty", kOwnerOnly, u"a.vxp"_s, QByteArray(), E_VONK_INVALID_FILE},
        {"not an export file", kOwnerOnly, u"a.vxp"_s, "plain text", E_VONK_INVALID_FILE},
    };
    for (const Row &row : rows) {
        const QString folder = hs::test::freshDir();
        QString exportFile = folder + QStringLiteral("/missing.vxp");
        if (!row.exportName.isEmpty()) {
            exportFile = folder + QLatin1Char('/') + row.exportName;
            writeBytes(exportFile, row.exportBytes, kOwnerOnly);
        }
        const QString vaultFile = writeVaultDescription(folder + QStringLiteral("/vault.dat"), row.vaultPerms);
        const QString setupFile = writeSetup(folder + QStringLiteral("/setup.dat"), {exportFile});
        StartUp run({QStringLiteral("/install"), vaultFile, setupFile});
        EXPECT_FALSE(run.started) << row.name;
        EXPECT_EQ(run.app.mhExitResult(), row.expected) << row.name;
        EXPECT_FALSE(QFile::exists(vaultFile)) << row.name;
        EXPECT_FALSE(QFile::exists(setupFile)) << row.name;
    }
}

TEST(CliBatch, InstallWithLoginArguments)
{
    const QString folder = hs::test::freshDir();
    const QString exportFile = folder + QStringLiteral("/objects.vxp");
    writeBytes(exportFile, kExportSignature, kOwnerOnly);
    const QString passwordFile = folder + QStringLiteral("/pw");
    // Only the first line is the password; the second must not become part of it.
    writeBytes(passwordFile, "from-file\nignored\n", kOwnerOnly);
    {
        StartUp run({QStringLiteral("/install"), QStringLiteral("Drawings"), QStringLiteral("admin"),
                     QLatin1Char('@') + passwordFile, exportFile, QStringLiteral("/replace")});
        EXPECT_FALSE(run.started);
        EXPECT_EQ(run.app.mhExitResult(), S_OK);
        EXPECT_EQ(run.batch.last.password, QStringLiteral("from-file"));
        EXPECT_EQ(run.batch.last.mode, 4);
        EXPECT_TRUE(run.app.mbUnattended()) << "no batch run waits for an answer";
    }
    {
        // FakeBatch refuses "guest", so the login's code must become the run's result and the
        // import must not be reached.
        StartUp run({QStringLiteral("/install"), QStringLiteral("Drawings"), QStringLiteral("guest"),
                     QStringLiteral("pw"), exportFile});
        EXPECT_EQ(run.app.mhExitResult(), E_VONK_LOGIN_FAILED);
        EXPECT_EQ(run.batch.imports, 0);
    }
    {
        StartUp run({QStringLiteral("/install"), QStringLiteral("Drawings"), QStringLiteral("admin"),
                     QStringLiteral("pw"), exportFile});
        // Too late for the run itself, which finished in the constructor. It sets what the direct
        // calls below get back: a cancel passes through unchanged, while E_FAIL is told as an
        // invalid file.
        run.batch.importResult = E_VONK_CANCELLED_BY_USER;
        EXPECT_EQ(run.app.mhExitResult(), S_OK) << "the import ran before the result was changed";
        RefPtr<VaultInfo> vault(new VaultInfo);
        vault->m_vaultName = QStringLiteral("Drawings");
        EXPECT_EQ(run.app.mhImportExportFile(*vault, exportFile, 8), E_VONK_CANCELLED_BY_USER);
        run.batch.importResult = E_FAIL;
        EXPECT_EQ(run.app.mhImportExportFile(*vault, exportFile, 8), E_VONK_INVALID_FILE);
    }
    {
        // A password file that others may read is refused before any login.
        QFile::setPermissions(passwordFile, kOwnerOnly | QFile::ReadOther);
        StartUp run({QStringLiteral("/install"), QStringLiteral("Drawings"), QStringLiteral("admin"),
                     QLatin1Char('@') + passwordFile, exportFile});
        EXPECT_EQ(run.app.mhExitResult(), E_ACCESSDENIED);
        EXPECT_EQ(run.batch.logins, 0);
    }
}

TEST(CliBatch, PasswordSources)
{
    QBuffer input;
    input.setData("typed\r\nnext\n");
    input.open(QIODevice::ReadOnly);
    QString password;
    // One line is read and its line end removed, carriage return included: "typed\r\nnext\n" gives
    // "typed".
    EXPECT_EQ(ghResolvePassword(QStringLiteral("-"), password, &input), S_OK);
    EXPECT_EQ(password, QStringLiteral("typed"));
    // A doubled "@" stands for a password that itself begins with "@", so no file is looked for.
    EXPECT_EQ(ghResolvePassword(QStringLiteral("@@at"), password), S_OK);
    EXPECT_EQ(password, QStringLiteral("@at"));
    EXPECT_EQ(ghResolvePassword(QStringLiteral("@/no/such/file"), password), E_VONK_FILE_NOT_FOUND);
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    // Input that ends before any line is an error, not an empty password.
    EXPECT_EQ(ghResolvePassword(QStringLiteral("-"), password, &empty), E_FAIL);
}

// A password typed into the arguments brings a warning that names the safe
// ways; "-" (and "@FILE") bring none.
TEST(CliBatch, APasswordOnTheCommandLineIsWarnedOf)
{
    const QString captured = hs::test::freshDir() + QStringLiteral("/stderr.txt");
    // Text still buffered from earlier output would otherwise land in the captured file once the
    // descriptor is switched.
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(QFile::encodeName(captured).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    ::close(file);
    QBuffer input;
    input.setData("typed\n");
    input.open(QIODevice::ReadOnly);
    QString password;
    // Both calls write to the same capture, so the count of exactly one below shows that "-" added
    // no warning.
    EXPECT_EQ(ghResolvePassword(QStringLiteral("-"), password, &input), S_OK);
    EXPECT_EQ(ghResolvePassword(QStringLiteral("secret"), password), S_OK);
    // Pushes the warning into the file while descriptor 2 still points there; after the restore it
    // would go to the real standard error.
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    QFile text(captured);
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    const QByteArray written = text.readAll();
    EXPECT_EQ(written.count("Warning: a password given on the command line"), 1) << written.constData();
    EXPECT_TRUE(written.contains("\"@FILE\"")) << written.constData();
    EXPECT_FALSE(written.contains("secret")) << "the warning never repeats the password";
}

// The arguments are an export file, an add-in package and a second export file. None of the files
// exist: the names alone decide, and a wrong extension must end the run before the replacement is
// called.
TEST(CliBatch, ReplaceAddInChecksExtensions)
{
    struct Row
    {
        const char *name;
        QString first, package, second;
        HRESULT expected;
        int calls;
    };
    const Row rows[] = {
        {"zip package", u"a.vxp"_s, u"addin.zip"_s, u"b.vxp"_s, E_INVALIDARG, 0},
        {"second file not an export file", u"a.vxp"_s, u"addin.vaf"_s, u"b.txt"_s, E_INVALIDARG, 0},
        {"extensions without case", u"a.VXP"_s, u"addin.VAF"_s, u"b.Vxp"_s, S_OK, 1},
    };
    for (const Row &row : rows) {
        StartUp run({QStringLiteral("/replaceaddin"), row.first, row.package, row.second});
        EXPECT_FALSE(run.started) << row.name;
        EXPECT_EQ(run.app.mhExitResult(), row.expected) << row.name;
        EXPECT_EQ(run.batch.replacements, row.calls) << row.name;
    }
    // Unlike "/install" with too few arguments, this switch does not fall back to a normal start,
    // yet the result stays S_OK.
    StartUp missing({QStringLiteral("/replaceaddin"), QStringLiteral("a.vxp")});
    EXPECT_FALSE(missing.started) << "ends also when arguments are missing";
    EXPECT_EQ(missing.app.mhExitResult(), S_OK);
}
