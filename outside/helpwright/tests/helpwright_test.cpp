// The support wizard: the archive it writes holds the chosen files with
// their exact bytes (checked with the system's tar), the target's checks,
// and what a failed log copy or a cancelled wizard leaves.

#include "outside/helpwright/helpwright.h"
#include "outside/helpwright/supportwizard.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"
#include "testsupport/testenv.h"

#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>

#include <gtest/gtest.h>

using namespace helpwright;

namespace {

// Serves `bytes` as the server log, or refuses when `fails` is set. The tests read `copies`
// afterwards to learn whether the wizard asked for the log at all.
class FakeLog final : public LogSource
{
public:
    QByteArray bytes;
    bool fails = false;
    int copies = 0;
    QString name() override { return QStringLiteral("Main (server log)"); }
    bool writeCopy(const QString &path) override
    {
        // Counted before the failure check, so a refused copy counts too and a count of 0 proves
        // that none was asked for.
        ++copies;
        if (fails)
            return false;
        QFile f(path);
        // A short write is reported as a failed copy, just like a file that cannot be opened.
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
};

// A file that cannot be opened reads as empty, so a comparison with non-empty bytes fails for a
// missing file as well.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE returns from the function it stands in, so this helper must return void; a failure
// ends the helper but not the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The files of a .tar.gz unpacked by the system's tar: name -> bytes.
QMap<QString, QByteArray> unpack(const QString &archive)
{
    // Each call uses the same folder name and the tests compare the full list of names, so a file
    // left by an earlier call would be taken for one of this archive's.
    const QString dir = hs::test::freshDir(QStringLiteral("unpacked"));
    QProcess tar;
    tar.start(QStringLiteral("tar"), {QStringLiteral("-xzf"), archive, QStringLiteral("-C"), dir});
    // False after 30 seconds, and also when tar could not be started.
    EXPECT_TRUE(tar.waitForFinished(30000));
    EXPECT_EQ(tar.exitCode(), 0) << tar.readAllStandardError().toStdString();
    // The map sorts by name, so keys() gives name order whatever the order inside the archive.
    QMap<QString, QByteArray> files;
    for (const QString &name : QDir(dir).entryList(QDir::Files))
        files.insert(name, readFile(QDir(dir).filePath(name)));
    return files;
}

// The first test expects lines built from these values, such as "Main:3030" from server and port
// and "Admin (2)" from user and id.
VaultFacts demoFacts()
{
    VaultFacts f;
    f.vaultName = QStringLiteral("Demo Vault");
    f.vaultId = QStringLiteral("{6B1F8D2A-3C4E-4F50-9A7B-0C1D2E3F4A5B}");
    f.archiveServer = QStringLiteral("Main");
    f.archivePort = 3030;
    f.archiveVersion = QStringLiteral("9.0");
    f.databaseName = QStringLiteral("DemoDb");
    f.userName = QStringLiteral("Admin");
    f.userId = 2;
    return f;
}

} // namespace

TEST(Helpwright, TheArchiveHoldsTheLocalLogTheServerLogAndTheVault)
{
    const QString dir = hs::test::freshDir(QStringLiteral("support"));
    const QString localLog = dir + QStringLiteral("/local.vlg");
    // Binary content with bytes of every value, and a size that is no
    // multiple of the tar block, so that padding faults show.
    QByteArray local;
    // 7 and 256 share no factor, so i * 7 runs through all 256 byte values. 1300 is 2 * 512 + 276,
    // which leaves the third block partly filled.
    for (int i = 0; i < 1300; ++i)
        local.append(char(i * 7));
    writeFile(localLog, local);
    FakeLog log;
    // 516 bytes: one full block of 512 and 4 bytes in the next.
    log.bytes = QByteArray(512, 'x') + QByteArray("tail");
    const VaultFacts facts = demoFacts();

    alertpane::ScriptedScope prompter;
    bool serverBoxEnabled = false;
    // Answers are queued before the wizard runs, in the order they are needed: first the dialog's,
    // then the message box's. The callback works on the live dialog, so control states must be
    // copied out here.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &shown) {
        serverBoxEnabled = findControl(&shown, SupportWizard::idServerLog)->isEnabled();
        // No ending: ".tar.gz" is added.
        findControlAs<QLineEdit>(&shown, SupportWizard::idTarget)->setText(dir + QStringLiteral("/case-17"));
    });
    prompter->pushAnswer(IDOK);
    EXPECT_TRUE(runSupportWizard(&facts, &log, nullptr, localLog));
    EXPECT_TRUE(serverBoxEnabled);
    // One record for the wizard and one for the message box. The assertion stops the test before
    // the indexing below could run past the end.
    ASSERT_EQ(prompter->records().size(), 2);
    EXPECT_EQ(prompter->records()[0].dialogName, QStringLiteral("SupportWizard"));
    EXPECT_TRUE(prompter->records()[1].text.startsWith(QStringLiteral("The support information was saved to ")));

    const QMap<QString, QByteArray> files = unpack(dir + QStringLiteral("/case-17.tar.gz"));
    EXPECT_EQ(files.keys(),
              (QStringList {QString::fromLatin1(kServerLogName), QString::fromLatin1(kLocalLogName),
                            QString::fromLatin1(kVaultFactsName)}));
    EXPECT_EQ(files.value(QString::fromLatin1(kLocalLogName)), local);
    EXPECT_EQ(files.value(QString::fromLatin1(kServerLogName)), log.bytes);
    const QString text = QString::fromUtf8(files.value(QString::fromLatin1(kVaultFactsName)));
    // The line break in the expected text pins the end of the value, so a longer vault name would
    // not match.
    EXPECT_TRUE(text.contains(QStringLiteral("File vault: Demo Vault\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Archive server: Main:3030\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Logged in as: Admin (2)\n")));
}

// Several runs share one prompter. Its records are cleared between the groups because the checks
// address them by index.
TEST(Helpwright, WhatWasLeftOutIsToldAndNothingIsWrittenWithoutATarget)
{
    const QString dir = hs::test::freshDir(QStringLiteral("support"));
    FakeLog log;
    log.fails = true;
    const VaultFacts facts = demoFacts();
    alertpane::ScriptedScope prompter;

    // The server log's copy fails and the local log is missing: the archive
    // holds the description, and the message names both gaps.
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &shown) {
        findControlAs<QLineEdit>(&shown, SupportWizard::idTarget)->setText(dir + QStringLiteral("/a.tar.gz"));
    });
    prompter->pushAnswer(IDOK);
    // True even though both logs are missing: the vault's description alone is enough for an
    // archive.
    EXPECT_TRUE(runSupportWizard(&facts, &log, nullptr, dir + QStringLiteral("/missing.vlg")));
    ASSERT_EQ(prompter->records().size(), 2);
    EXPECT_TRUE(prompter->records()[1].text.contains(QStringLiteral("The log Main (server log) could not be copied.")));
    EXPECT_TRUE(prompter->records()[1].text.contains(QStringLiteral("could not be read")));
    EXPECT_EQ(unpack(dir + QStringLiteral("/a.tar.gz")).keys(), QStringList {QString::fromLatin1(kVaultFactsName)});

    // Unticked boxes collect nothing of theirs; no log: its box is off.
    prompter->clearRecords();
    // Starts as true, so the check for false below also proves that the callback ran.
    bool serverBoxEnabled = true;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &shown) {
        serverBoxEnabled = findControl(&shown, SupportWizard::idServerLog)->isEnabled();
        findControlAs<QCheckBox>(&shown, SupportWizard::idLocalLog)->setChecked(false);
        findControlAs<QLineEdit>(&shown, SupportWizard::idTarget)->setText(dir + QStringLiteral("/b.tar.gz"));
    });
    prompter->pushAnswer(IDOK);
    // The first run's refused copy was counted; from here on the count covers the later runs only.
    log.copies = 0;
    EXPECT_TRUE(runSupportWizard(&facts, nullptr, nullptr, dir + QStringLiteral("/missing.vlg")));
    EXPECT_FALSE(serverBoxEnabled);
    EXPECT_EQ(unpack(dir + QStringLiteral("/b.tar.gz")).keys(), QStringList {QString::fromLatin1(kVaultFactsName)});

    // Cancelled, or a folder that does not exist: no file and no copy made.
    prompter->clearRecords();
    // No message box answer is queued with this one, as a cancelled wizard has no outcome to tell.
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_FALSE(runSupportWizard(&facts, &log, nullptr, QString()));
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &shown) {
        findControlAs<QLineEdit>(&shown, SupportWizard::idTarget)->setText(dir + QStringLiteral("/no/such/c.tar.gz"));
    });
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(runSupportWizard(&facts, &log, nullptr, QString()));
    // The server log's box is ticked by default, as the first test relies on, so 0 copies means
    // that the target was refused before anything was collected.
    EXPECT_EQ(log.copies, 0);
    // The cancelled wizard, the accepted wizard and the message about the folder.
    ASSERT_EQ(prompter->records().size(), 3);
    EXPECT_TRUE(prompter->records()[2].text.startsWith(QStringLiteral("The folder ")))
        << prompter->records()[2].text.toStdString();
    EXPECT_FALSE(QFile::exists(dir + QStringLiteral("/no/such/c.tar.gz")));
}

TEST(Helpwright, TargetsAndNames)
{
    const QString dir = hs::test::freshDir(QStringLiteral("targets"));
    QString reason;
    // A target of blanks counts as none: the result is empty and the reason is set.
    EXPECT_EQ(checkedTarget(QStringLiteral("  "), &reason), QString());
    EXPECT_FALSE(reason.isEmpty());
    // The ending is matched without regard to case, and the path keeps the spelling it was given.
    EXPECT_EQ(checkedTarget(dir + QStringLiteral("/x.TAR.GZ"), &reason), dir + QStringLiteral("/x.TAR.GZ"));
    // ".tar" alone is not the ending, so the whole ".tar.gz" is added after it.
    EXPECT_EQ(checkedTarget(dir + QStringLiteral("/x.tar"), &reason), dir + QStringLiteral("/x.tar.tar.gz"));
    // A folder's name gets the ending: the file lies beside the folder.
    EXPECT_EQ(checkedTarget(dir, &reason), dir + QStringLiteral(".tar.gz"));
    // Names that could leave the unpacking folder are refused.
    for (const char *bad : {"../x", "/etc/x", "a/b", "..", ""}) {
        // A new string for each name, so that the message of the one before cannot satisfy the
        // check.
        QString error;
        EXPECT_TRUE(packTarGz({{QString::fromLatin1(bad), QByteArray("1")}}, 0, &error).isEmpty()) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
}

// Grabs the wizard before and after next(), without running it as a dialog. The test fails only
// when an image cannot be saved; what the images show is not compared.
TEST(Helpwright, Screenshot)
{
    const VaultFacts facts = demoFacts();
    SupportWizard wizard(&facts, QStringLiteral("Main"), nullptr);
    wizard.show();
    const QString folder = QStringLiteral(HS_SCREENSHOT_DIR);
    // Saving an image does not create folders, so the path is made first.
    QDir().mkpath(folder);
    EXPECT_TRUE(wizard.grab().save(folder + QStringLiteral("/support-wizard.png")));
    wizard.next();
    EXPECT_TRUE(wizard.grab().save(folder + QStringLiteral("/support-wizard-target.png")));
}
