// The indexing settings against the test archive server and the vault's
// data layer: the opening in each mode, the save cases with their stored
// values and catalog commands, the placeholder password, case-insensitive
// archive roots, the path dialog's rules, and the node.

#include "modules/maintenance/seekwell/dbmgrclient.h"
#include "modules/maintenance/seekwell/indexingdlg.h"
#include "modules/maintenance/seekwell/seekwellnode.h"
#include "modules/maintenance/seekwell/setpathdlg.h"
#include "modules/maintenance/seekwell/swcommon.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spsystem.h"
#include "outside/vaultkeeper/vkinterfaces.h"
#include "shared/adminbase/adminservices.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/asheader.h"
#include "shared/infra/errcode.h"
#include "testsupport/fakeadminservices.h"
#include "testsupport/fakefvserver.h"
#include "testsupport/treeworld.h"
#include "testsupport/widgetchecks.h"

#include "platform/hresult_codes.h"

#include <QAbstractButton>
#include <QDir>
#include <QLineEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;
using namespace seekwell;

namespace {

// The archive server as the dialog sees it: catalog commands go to the test
// server and are recorded ("command|arg|arg..."); the archive folders come
// from the test server unless a test gives its own answer.
class Spy : public FakeFVServer
{
public:
    // The base class gets an empty script of its own. The two overrides below pass their calls on
    // to m_real, and other calls stay with the fake.
    Spy(IFVServer *real) : FakeFVServer(std::make_shared<FakeServerScript>()), m_real(real) {}

    // A null folderAnswer passes the question on to the test server. A string that is empty but
    // not null would count as an answer of its own.
    HRESULT GetArchiveFolders(const BStr &vault, BStr *folders) override
    {
        if (folderAnswer.isNull())
            return m_real->GetArchiveFolders(vault, folders);
        *folders = BStr(folderAnswer);
        return S_OK;
    }
    // Decodes a copy of the request only to record it and forwards the request itself unchanged.
    // The record is made before the call, so a command that the server refuses is in the list too.
    HRESULT CallDbServer(const GUID *guid, const ByteSafeArray &request, ByteSafeArray *reply) override
    {
        const QByteArray raw = request.toByteArray();
        DataBlob in;
        in.mvAppend(raw.constData(), std::uint32_t(raw.size()));
        in.setPosition(0);
        std::int32_t version = 0, command = 0;
        in >> version >> command;
        // The version is read only to get past it. A command 1 with the strings "srv", "cat" and
        // "" is recorded as "1|srv|cat|", so an empty last argument shows as a trailing bar.
        QStringList parts {QString::number(command)};
        // Everything after the command number is read as strings up to the end of the blob, so a
        // command with a numeric argument would need its own decoding here.
        while (in.remaining() > 0)
            parts << in.moReadCString();
        commands << parts.join(QLatin1Char('|'));
        return m_real->CallDbServer(guid, request, reply);
    }
    // Command numbers only.
    QStringList numbers() const
    {
        QStringList out;
        for (const QString &c : commands)
            out << c.section(QLatin1Char('|'), 0, 0);
        return out;
    }

    QString folderAnswer;
    QStringList commands;

private:
    // Holds a reference, so the connection outlives the local pointer that SetUp opened it with.
    ComPtr<IFVServer> m_real;
};

bool checked(QWidget *w, int id) { return findControlAs<QAbstractButton>(w, id)->isChecked(); }

// Fills the path dialog and runs its OK checks.
std::function<void(QDialog &)> fillPath(const QString &mapped, const QString &user = QString(),
                                        const QString &password = QString(), const QString &confirm = QString())
{
    // The strings are captured by value because the function runs later, when the path dialog
    // opens, and fillPath's arguments are gone by then.
    return [=](QDialog &d) {
        findControlAs<QLineEdit>(&d, 1003)->setText(mapped);
        findControlAs<QLineEdit>(&d, 1004)->setText(user);
        findControlAs<QLineEdit>(&d, 1005)->setText(password);
        // Without a confirm argument the password is repeated, so the two fields match.
        findControlAs<QLineEdit>(&d, 1007)->setText(confirm.isNull() ? password : confirm);
        // The cast to a reference throws if another dialog is open, so a test can't go on with the
        // wrong one.
        auto &dlg = dynamic_cast<CSetPathDlg &>(d);
        // The result follows the dialog's own check, so a refused entry ends as a cancelled dialog
        // and the edited row stays as it was.
        d.setResult(dlg.mbCheck() ? QDialog::Accepted : QDialog::Rejected);
    };
}

// Gives each test a logged-in vault, its stored settings through sys, and a recording server
// through spy. A test first writes the settings with store(), then opens the dialog with open(),
// and at the end compares the stored values and the commands sent.
class Seekwell : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        vault = loggedInVault(*prompter);
        // A failed login ends SetUp here, because sys is reached through vault further down.
        ASSERT_TRUE(vault);
        // A connection of its own to the test archive server.
        ComPtr<IUnknown> unknown;
        ASSERT_EQ(CoCreateInstance(kClsidFVServer, nullptr, CLSCTX_ALL, IUnknown::iid, unknown.putVoid()), S_OK);
        ASSERT_EQ(OleRun(unknown.get()), S_OK);
        ComPtr<IFVServer> real;
        ASSERT_EQ(unknown.as(real), S_OK);
        ASSERT_EQ(real->OpenServer(BStr(QStringLiteral("127.0.0.1")), daemon.port()), S_OK);
        ASSERT_EQ(real->Login(BStr(kServerAdmin), BStr(kServerAdminPassword), BStr(QString())), S_OK);
        sys = vault->mpoGetSpMgr(0)->mpoGetSp<SpSysInfo>();
        // spyObject owns the object and spy is a plain pointer to the same one, so spy is valid
        // only as long as spyObject holds it.
        spyObject = makeComObject<IFVServer, Spy>(real.get());
        spy = static_cast<Spy *>(spyObject.get());
    }

    // Stored settings before the dialog opens.
    void store(bool indexed, bool windowsSearch, const QString &roots = QString())
    {
        // The setting is passed by reference for both directions: the second argument true writes
        // the variable and false reads into it. That is why a local copy is needed here.
        bool type = windowsSearch;
        ASSERT_EQ(sys->mhGetSetIndexingType(type, true), S_OK);
        ASSERT_EQ(sys->mhSetVaultIndexed(indexed), S_OK);
        // A null roots still gives a pointer to an empty, terminated text, so the default argument
        // stores an empty text and not a null pointer.
        ASSERT_EQ(sys->mhSetVaultArchiveRoot(reinterpret_cast<const char16_t *>(roots.utf16())), S_OK);
    }
    bool storedType()
    {
        bool type = false;
        EXPECT_EQ(sys->mhGetSetIndexingType(type, false), S_OK);
        return type;
    }
    bool storedIndexed()
    {
        VelmoraSysInfo info;
        EXPECT_EQ(sys->mhGetSysInfo(info, 0), S_OK);
        return info.mbIndexed;
    }
    QString storedRoots()
    {
        // A null text becomes a null QString, which compares equal to an empty one. Tests for
        // cleared paths therefore hold in both cases.
        const char16_t *text = nullptr;
        EXPECT_EQ(sys->mhGetVaultArchiveRoot(text), S_OK);
        return text ? QString::fromUtf16(text) : QString();
    }
    // A loaded dialog built as a child of the host.
    std::unique_ptr<IndexingTuneboxDlg> open()
    {
        // The server is set before mbLoad, which asks it for the archive folders and, for Indexing
        // Service, for the catalog. The controls are created last, from the loaded data.
        auto dlg = std::make_unique<IndexingTuneboxDlg>(vault, QIcon(), nullptr);
        dlg->mvSetServer(spy);
        EXPECT_TRUE(dlg->mbLoad());
        // The dialog is created as a child and not run modally, so the test can work its controls
        // directly. The returned pointer owns it, and it must go before host does.
        EXPECT_TRUE(dlg->Create(IndexingTuneboxDlg::kTemplate, &host));
        return dlg;
    }
    // Asks the server itself, not the dialog, what the catalog holds. The query goes through spy
    // and is recorded as well, so tests compare spy->commands before they call this.
    QStringList catalogRows()
    {
        QStringList out;
        DbMgrClient client(spy, vault->m_vaultGuid);
        for (const auto &r : client.moListRows(QStringLiteral("IDX")))
            out << r.mappedPath + QLatin1Char('|') + r.archivePath + QLatin1Char('|') + r.user;
        return out;
    }

    // Declared before the other members, so it is ready when SetUp logs in and is destroyed after
    // host.
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = nullptr;
    SpSysInfo *sys = nullptr;
    ComPtr<IFVServer> spyObject;
    Spy *spy = nullptr;
    QWidget host;
};

} // namespace

TEST_F(Seekwell, ANotIndexedVaultOpensInWindowsSearchAndOkWithoutChangesWritesNothing)
{
    // The stored type false stands for Indexing Service, yet the dialog shows Windows Search as
    // long as the vault is not indexed.
    store(false, false, QStringLiteral("D:\\keep"));
    auto dlg = open();
    EXPECT_TRUE(dlg->mbWindowsSearch());
    EXPECT_TRUE(checked(dlg.get(), 1018));
    EXPECT_FALSE(checked(dlg.get(), 1000));
    // With 1000 unchecked, the list of archive roots and the choice of the mode are disabled.
    EXPECT_FALSE(findControl(dlg.get(), 1001)->isEnabled());
    EXPECT_FALSE(findControl(dlg.get(), 1017)->isEnabled());
    auto *list = findControlAs<QTreeWidget>(dlg.get(), 1001);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->headerItem()->text(1), QStringLiteral("Path to File Vault Root Folder from SQL Server"));
    // The one archive root takes the stored text's first token.
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("D:\\keep"));
    // Opening in Windows Search reads no catalog, while opening in Indexing Service sends command
    // 6.
    EXPECT_TRUE(spy->commands.isEmpty());

    findControlAs<QAbstractButton>(dlg.get(), 1)->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_TRUE(spy->commands.isEmpty());
    // The dialog showed Windows Search, so a save of what it shows would have turned the type to
    // true. It is still false, which proves that OK skipped the write.
    EXPECT_FALSE(storedType());
    EXPECT_FALSE(storedIndexed());
    EXPECT_EQ(storedRoots(), QStringLiteral("D:\\keep"));
}

TEST_F(Seekwell, WindowsSearchTakesTheStoredPathsInRowOrderAndTurningOffClearsThem)
{
    // The stored text holds one path for each row, separated by semicolons and matched by position
    // alone.
    store(true, true, QStringLiteral("P1;P2"));
    // The last folder of a line is the vault's and is dropped, with or without a final backslash:
    // "C:\Roots\A\V\" gives "C:\Roots\A", and "C:\roots\a\W" gives "C:\roots\a".
    spy->folderAnswer = QStringLiteral("C:\\Roots\\A\\V\\\nC:\\roots\\a\\W\nC:\\Other\\V\\");
    auto dlg = open();
    // Two lines whose roots differ only in case give one row.
    ASSERT_EQ(dlg->rows().size(), 2u);
    // The merged row keeps the spelling of the first line. The stored paths are handed out after
    // the merge, so P2 goes to C:\Other, the third line but the second row.
    EXPECT_EQ(dlg->rows()[0].archivePath, QStringLiteral("C:\\Roots\\A"));
    EXPECT_EQ(dlg->rows()[0].mappedPath, QStringLiteral("P1"));
    EXPECT_EQ(dlg->rows()[1].archivePath, QStringLiteral("C:\\Other"));
    EXPECT_EQ(dlg->rows()[1].mappedPath, QStringLiteral("P2"));

    // The answer is queued first, because mvEditRow opens the path dialog and needs it at once.
    prompter->pushModalAnswer(QDialog::Accepted, fillPath(QStringLiteral("Q1")));
    dlg->mvEditRow(0);
    EXPECT_TRUE(dlg->mbSave());
    // The save joins the paths of all rows again in row order: Q1 from the edited row 0 and P2
    // from the untouched row 1.
    EXPECT_EQ(storedRoots(), QStringLiteral("Q1;P2"));
    EXPECT_TRUE(storedType());
    EXPECT_TRUE(storedIndexed());
    // In Windows Search the paths live in the vault's settings, so saving them sends no catalog
    // command.
    EXPECT_TRUE(spy->commands.isEmpty());

    // Off with Windows Search stored: the text is cleared, the type kept.
    auto again = open();
    EXPECT_EQ(again->rows()[0].mappedPath, QStringLiteral("Q1"));
    // Indexing was stored as on, so this click turns it off.
    findControlAs<QAbstractButton>(again.get(), 1000)->click();
    EXPECT_TRUE(again->mbSave());
    EXPECT_EQ(storedRoots(), QString());
    EXPECT_TRUE(storedType());
    EXPECT_FALSE(storedIndexed());
    EXPECT_TRUE(spy->commands.isEmpty());
}

TEST_F(Seekwell, IndexingServiceSavesTheCatalogAndSendsOnlyEditedRows)
{
    store(true, false);
    VelmoraSysInfo info;
    ASSERT_EQ(sys->mhGetSysInfo(info, 0), S_OK);
    const QString indexServer = info.moIndexServer;
    const QString catalog = DbMgrClient::soCatalogName(vault->m_vaultGuid);
    EXPECT_TRUE(catalog.startsWith(QStringLiteral("Velmora_")));
    // The prefix "Velmora_" has 8 characters and 32 follow it, 40 in all.
    EXPECT_EQ(catalog.size(), 8 + 32);
    // Lower-casing the whole name and then putting the prefix back must give the same name, so the
    // part after the prefix has no capital letters.
    EXPECT_EQ(catalog, catalog.toLower().replace(QStringLiteral("velmora_"), QStringLiteral("Velmora_")));

    auto dlg = open();
    // Opening in this mode lists the catalog once and sends nothing else.
    EXPECT_EQ(spy->numbers(), QStringList {QStringLiteral("6")});
    EXPECT_TRUE(checked(dlg.get(), 1017));
    ASSERT_EQ(dlg->rows().size(), 1u);
    const QString archive = dlg->rows()[0].archivePath;
    // The catalog has no entry for this vault yet, so the row comes from the archive folders alone
    // and its path is empty.
    EXPECT_TRUE(dlg->rows()[0].mappedPath.isEmpty());

    // A row without a path is refused while indexing is on.
    findControlAs<QAbstractButton>(dlg.get(), 1017)->click();
    prompter->pushAnswer(IDOK);
    EXPECT_FALSE(dlg->mbSave());
    // The message names the archive root that still lacks a path.
    EXPECT_TRUE(prompter->records().last().text.contains(archive));

    prompter->pushModalAnswer(QDialog::Accepted,
                              fillPath(QStringLiteral("\\\\idx\\share"), QStringLiteral("svc"), QStringLiteral("pw1")));
    dlg->mvEditRow(0);
    // Cleared after the opening and the edit, so the comparison below sees only what the save
    // sends.
    spy->commands.clear();
    ASSERT_TRUE(dlg->mbSave());
    // The order is part of the check: command 1 with an empty third argument, then command 3 for
    // the edited row, then command 4 with the server name alone.
    EXPECT_EQ(spy->commands,
              (QStringList {QStringLiteral("1|%1|%2|").arg(indexServer, catalog),
                            QStringLiteral("3|%1|%2|\\\\idx\\share|%3|svc|pw1").arg(indexServer, catalog, archive),
                            QStringLiteral("4|%1").arg(indexServer)}));
    EXPECT_FALSE(storedType());
    EXPECT_TRUE(storedIndexed());

    // Reopened: the row comes from the catalog with the placeholder; an
    // unedited row sends no command 3.
    spy->commands.clear();
    auto again = open();
    ASSERT_EQ(again->rows().size(), 1u);
    EXPECT_EQ(again->rows()[0].mappedPath, QStringLiteral("\\\\idx\\share"));
    EXPECT_EQ(again->rows()[0].user, QStringLiteral("svc"));
    // The password typed was "pw1", but the reopened row holds twelve X characters. Sent back
    // unchanged, they tell the server to keep what it has.
    EXPECT_EQ(again->rows()[0].password, QStringLiteral("XXXXXXXXXXXX"));
    findControlAs<QAbstractButton>(again.get(), 1017)->click();
    ASSERT_TRUE(again->mbSave());
    // The 6 comes from the reopening, since the list was cleared before it. Commands 1 and 4 are
    // sent even when no row was edited.
    EXPECT_EQ(spy->numbers(), (QStringList {QStringLiteral("6"), QStringLiteral("1"), QStringLiteral("4")}));

    // A changed user needs a new password; a changed path alone sends the
    // placeholder and the server keeps the stored password.
    prompter->pushModalAnswer(QDialog::Accepted, fillPath(QStringLiteral("\\\\idx\\share"), QStringLiteral("other")));
    // Two answers are needed for one edit: the filled path dialog and then the OK of the warning
    // that its check raises.
    prompter->pushAnswer(IDOK);
    prompter->clearRecords();
    again->mvEditRow(0);
    ASSERT_FALSE(prompter->records().isEmpty());
    EXPECT_EQ(prompter->records()[0].text, QStringLiteral("You must enter the password of the new user."));
    // The refused edit leaves the row's old user in place.
    EXPECT_EQ(again->rows()[0].user, QStringLiteral("svc"));
    // The password field is left empty for the same user, and the row then goes out with the
    // placeholder.
    prompter->pushModalAnswer(QDialog::Accepted, fillPath(QStringLiteral("\\\\idx\\moved"), QStringLiteral("svc")));
    again->mvEditRow(0);
    spy->commands.clear();
    ASSERT_TRUE(again->mbSave());
    // Stops the test before commands[1] is read from a list that may be too short.
    ASSERT_EQ(spy->commands.size(), 3);
    EXPECT_EQ(spy->commands[1],
              QStringLiteral("3|%1|%2|\\\\idx\\moved|%3|svc|XXXXXXXXXXXX").arg(indexServer, catalog, archive));
    // The moved path replaces the earlier entry of this archive root, so there is still one row.
    EXPECT_EQ(catalogRows(), QStringList {QStringLiteral("\\\\idx\\moved|%1|svc").arg(archive)});

    // Off with Indexing Service stored: command 2 removes the catalog.
    auto off = open();
    findControlAs<QAbstractButton>(off.get(), 1000)->click();
    spy->commands.clear();
    ASSERT_TRUE(off->mbSave());
    // Turning off sends command 2 alone, without the 1 and 4 of a normal save.
    EXPECT_EQ(spy->commands, QStringList {QStringLiteral("2|%1|%2").arg(indexServer, catalog)});
    EXPECT_FALSE(storedIndexed());
    // The type still says Indexing Service, so turning indexing off does not change the stored
    // mode.
    EXPECT_FALSE(storedType());
    EXPECT_TRUE(catalogRows().isEmpty());
}

TEST_F(Seekwell, ThePathDialogAsksForAUserOnlyForAUncPath)
{
    struct Case
    {
        const char *mapped;
        const char *user;
        const char *password;
        const char *confirm;
        bool accepted;
        const char *message; // the warning, when refused
        const char *userAfter;
    };
    // The refused cases fail in turn on the path, the user and the matching passwords. In C++
    // source "\\\\x" is the text \\x, so the case "\\\\" is two backslashes with nothing after
    // them.
    const Case cases[] = {
        {"", "", "", "", false, "You must specify a path.", ""},
        {"\\\\x", "", "", "", false, "You must specify a user for the index server to login as.", ""},
        {"\\\\x", "u", "a", "b", false, "The two entered passwords don't match.", ""},
        {"\\\\x", "u", "a", "a", true, nullptr, "u"},
        {"\\\\", "u", "a", "a", true, nullptr, ""}, // not a UNC path: the account is cleared
        {"D:\\idx", "u", "a", "a", true, nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mapped);
        CSetPathDlg dlg(QIcon(), QStringLiteral("IDX"), nullptr);
        ASSERT_TRUE(dlg.Create(CSetPathDlg::kTemplate, &host));
        // A label with a mnemonic needs a buddy, or its keyboard shortcut has no field to move to.
        EXPECT_EQ(hs::test::mnemonicLabelsWithoutBuddy(&dlg), QStringList());
        findControlAs<QLineEdit>(&dlg, 1003)->setText(QString::fromUtf8(c.mapped));
        // The user field is enabled by the two leading backslashes alone. For a bare "\\" it is
        // therefore enabled, although mbCheck then does not accept the text as a UNC path and
        // clears the account.
        const bool unc = QString::fromUtf8(c.mapped).startsWith(QStringLiteral("\\\\"));
        EXPECT_EQ(findControl(&dlg, 1004)->isEnabled(), unc);
        findControlAs<QLineEdit>(&dlg, 1004)->setText(QString::fromUtf8(c.user));
        findControlAs<QLineEdit>(&dlg, 1005)->setText(QString::fromUtf8(c.password));
        findControlAs<QLineEdit>(&dlg, 1007)->setText(QString::fromUtf8(c.confirm));
        prompter->clearRecords();
        // An answer is queued only where a warning is expected.
        if (!c.accepted)
            prompter->pushAnswer(IDOK);
        EXPECT_EQ(dlg.mbCheck(), c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(prompter->records().isEmpty());
            EXPECT_EQ(dlg.m_user, QString::fromUtf8(c.userAfter));
        } else {
            ASSERT_EQ(prompter->records().size(), 1);
            EXPECT_EQ(prompter->records()[0].text, QString::fromUtf8(c.message));
            // The style also holds the button bits, so the mask leaves just the icon to compare.
            EXPECT_EQ(prompter->records()[0].style & MB_ICONMASK, MB_ICONWARNING);
        }
    }
    // Windows Search hides the account fields.
    CSetPathDlg ws(QIcon(), QStringLiteral("IDX"), nullptr);
    // Set before Create, because the mode decides which controls are shown.
    ws.m_windowsSearch = true;
    ASSERT_TRUE(ws.Create(CSetPathDlg::kTemplate, &host));
    // isHidden tells that the field itself was hidden. The host is not shown, so isVisible would
    // be false for the other fields as well.
    EXPECT_TRUE(findControl(&ws, 1004)->isHidden());
    EXPECT_TRUE(ws.moExplanation().startsWith(QStringLiteral("Provide a path to Archive root folder")));
}

TEST_F(Seekwell, AnOpeningErrorIsShownAndTheDialogClosesAsCancelled)
{
    store(true, false);
    // A null answer lets the spy ask the test server, which then fails on the unknown vault name.
    spy->folderAnswer = QString();
    // A vault the archive server does not know.
    vault->m_vaultName = QStringLiteral("Nowhere");
    IndexingTuneboxDlg dlg(vault, QIcon(), nullptr);
    dlg.mvSetServer(spy);
    prompter->pushAnswer(IDOK);
    prompter->clearRecords();
    // miRun does the loading itself. The helper open() can't be used here, because it expects
    // mbLoad to succeed.
    EXPECT_EQ(dlg.miRun(), QDialog::Rejected);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(prompter->records()[0].text.contains(QStringLiteral("\n\nError description: ")));
    vault->m_vaultName = kVault;
}

TEST_F(Seekwell, TheNodeOpensTheDialogAndKeepsTheServer)
{
    store(false, true);
    auto *node = new SeekwellNode(vault);
    // The test holds this reference until the mlRelease at its end, across both openings.
    node->mlAddRef();
    EXPECT_EQ(node->moGetName(AdminNode::ntKey), QStringLiteral("SeekwellNode"));
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Indexing"));
    EXPECT_EQ(node->meGetSysPerm(), SysRightBit(0x20000000));
    EXPECT_TRUE(node->mbIsStdCmdEnabled(AdminNode::scOpen));
    EXPECT_FALSE(node->mbIsStdCmdEnabled(AdminNode::scSave));
    // The first opening logs in to the archive server on a new connection
    // through the program's archive-server manager.
    FakeAdminServices services;
    services.createManager = [] { return newArchiveManager(); };
    hs::setAdminServices(&services);
    // The answers are queued in the order they are used: first the login, then the dialog, which
    // is cancelled.
    gatepane::scriptLogin(*prompter, kServerAdmin, kServerAdminPassword);
    prompter->pushModalAnswer(QDialog::Rejected);
    // The command reports the dialog as opened even though it was cancelled.
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    EXPECT_TRUE(node->mpoCachedServer());
    // Nothing is left over, so both the login and the dialog really appeared.
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    // The second opening uses the kept connection: no login.
    prompter->pushModalAnswer(QDialog::Rejected);
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    // Only the dialog's answer was queued, so a second login would have had none.
    EXPECT_EQ(prompter->pendingAnswers(), 0);
    node->mlRelease();
    // services is a local object, so the global pointer to it is taken back before it goes out of
    // scope.
    hs::setAdminServices(nullptr);
}

TEST_F(Seekwell, Screenshot)
{
    store(true, false);
    auto dlg = open();
    const QString folder = QStringLiteral(HS_BUILD_DIR "/screenshots");
    QDir().mkpath(folder);
    // Without a parent the dialog becomes a window of its own and can be shown although host is
    // hidden. The pointer dlg still owns it.
    dlg->setParent(nullptr);
    dlg->resize(520, 360);
    dlg->show();
    EXPECT_TRUE(dlg->grab().save(folder + QStringLiteral("/indexing-dialog.png")));
}

TEST(SeekwellErrors, TheMessageFollowsTheCodeAndTheStep)
{
    alertpane::ScriptedScope prompter;
    const QString unknown = ErrCode(E_FAIL).moGetText();
    const QString notRegistered = ErrCode(REGDB_E_CLASSNOTREG).moGetText();
    // The step decides the order of the text. For E_FAIL while loading, "desc" comes first and the
    // error text follows a blank line; while saving, the error text comes first and "desc" stands
    // on the next line.
    struct Case
    {
        HRESULT hr;
        bool saving;
        QString expected; // empty: no message
    } const cases[] = {
        {E_VONK_CANCELLED_BY_USER, false, QString()},
        {E_VONK_SERVER_NOT_FOUND, true,
         QStringLiteral("Could not connect to the Velmora Database Server.\nPlease make sure it is started.")},
        // This computer's Windows version class is -1: the composed text.
        {REGDB_E_CLASSNOTREG, true, QStringLiteral("desc\n\nError description: ") + notRegistered},
        {E_FAIL, false, QStringLiteral("desc\n\nError description: ") + unknown},
        {E_FAIL, true, unknown + QStringLiteral("\ndesc")},
    };
    // Checked first because the text expected for REGDB_E_CLASSNOTREG depends on this value.
    EXPECT_EQ(windowsVersionClass(), -1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hr);
        prompter->clearRecords();
        // For a cancelled operation no message may appear, so no answer is queued.
        if (!c.expected.isEmpty())
            prompter->pushAnswer(IDOK);
        showError(ComError(c.hr, QStringLiteral("desc")), c.saving, nullptr);
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(prompter->records().isEmpty());
            continue;
        }
        ASSERT_EQ(prompter->records().size(), 1);
        EXPECT_EQ(prompter->records()[0].text, c.expected);
        EXPECT_EQ(prompter->records()[0].style & MB_ICONMASK, MB_ICONERROR);
    }
}
