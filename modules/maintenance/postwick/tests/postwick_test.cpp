// The "Message System" node: the editor gets entry 3 and then entry 4 with
// the vault's data in order; a missing editor class shows its status text;
// the editor library edits and stores the settings with a protected
// password; History shows the saves, and nothing without the history
// library.

#include "modules/maintenance/postwick/postwicknode.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/gatepane/gatepane.h"
#include "outside/mailconfig/mailconfig.h"
#include "outside/querion/spmessage.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "shared/infra/errcode.h"
#include "shared/infra/settings.h"
#include "testsupport/testenv.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"
#include "platform/protect.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;
using namespace postwick;

namespace {

// An editor that records its calls ("entry|arg|arg...").
class RecordingEditor : public ComObject<IMailConfigEditor, IRunnableObject>
{
public:
    // Static because the class factory creates the editor and the test never holds the instance.
    // SetUp() empties the list, so calls from an earlier test do not show up in the next one.
    static inline QStringList calls;
    // Kept without a reference and meant only for comparing addresses, not for calling.
    static inline IUnknown *server = nullptr;

    // The node passes the object to OleRun, which reaches this method through IRunnableObject.
    HRESULT Run() override { return S_OK; }
    HRESULT Connect(const BStr &a, const BStr &b, const BStr &c, const BStr &d) override
    {
        // The leading "3" marks a Connect call and the "4" below an Edit call, so one list shows
        // both the order of the calls and their arguments.
        calls << QStringList {QStringLiteral("3"), a.toString(), b.toString(), c.toString(), d.toString()}.join(
            QLatin1Char('|'));
        return S_OK;
    }
    HRESULT Edit(std::int32_t userId, const BStr &guid, const BStr &archiveServer, std::int32_t port, IUnknown *srv,
                 const BStr &sqlLogin, const BStr &t1, const BStr &t2, const BStr &t3, const BStr &vaultName,
                 std::int32_t vaultType) override
    {
        server = srv;
        calls << QStringList {QStringLiteral("4"),
                              QString::number(userId),
                              guid.toString(),
                              archiveServer.toString(),
                              QString::number(port),
                              sqlLogin.toString(),
                              t1.toString(),
                              t2.toString(),
                              t3.toString(),
                              vaultName.toString(),
                              QString::number(vaultType)}
                     .join(QLatin1Char('|'));
        return S_OK;
    }
};

// Gives each test a logged-in vault, a node on it and a scripted prompter. Class registration and
// library lookup are global state that the tests change, so TearDown() resets both.
class Postwick : public TreeWorld
{
protected:
    void SetUp() override
    {
        TreeWorld::SetUp();
        vault = loggedInVault(*prompter);
        // A failed assertion leaves SetUp() early with node still null, which is why TearDown()
        // tests it before releasing.
        ASSERT_TRUE(vault);
        node = new PostwickNode(vault);
        // Takes the test's own reference, which TearDown() gives back with mlRelease().
        node->mlAddRef();
        RecordingEditor::calls.clear();
    }
    void TearDown() override
    {
        if (node)
            node->mlRelease();
        hs::com::unregisterClass(kClsidMailConfigEditor);
        hs::com::setInprocServerLookup({});
        TreeWorld::TearDown();
    }
    // Writes the "Location" value under the product's machine key. A failed assertion in here
    // returns only from this helper, not from the test that called it.
    void setInstallFolder(const QString &folder)
    {
        Registry machine;
        ASSERT_TRUE(machine.mbOpen(HKEY_LOCAL_MACHINE, hs::productRootKey(), KEY_ALL_ACCESS, true));
        ASSERT_TRUE(machine.mbSetString(QStringLiteral("Location"), folder));
    }

    alertpane::ScriptedScope prompter;
    VaultInfo *vault = nullptr;
    PostwickNode *node = nullptr;
};

} // namespace

TEST_F(Postwick, TheNodeAndItsEditorCallsInOrder)
{
    EXPECT_EQ(node->moGetName(AdminNode::ntKey), QStringLiteral("PostwickNode"));
    EXPECT_EQ(node->moGetName(AdminNode::ntTreeText), QStringLiteral("Message System"));
    EXPECT_EQ(node->mdwGetFlags(), 4u);
    EXPECT_EQ(node->meGetSysPerm(), SysRightBit(0x100000));
    EXPECT_TRUE(node->mbIsStdCmdEnabled(AdminNode::scOpen));
    EXPECT_FALSE(node->mbIsStdCmdEnabled(AdminNode::scSave));

    // Puts the recording class behind the editor's class id, so the node's own CoCreateInstance
    // call creates it and the node needs no test hook.
    hs::com::registerClass(kClsidMailConfigEditor, hs::com::factoryOf<RecordingEditor>());
    prompter->clearRecords();
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    // This is the check that shows success: meOnStdCmd() answers cmcOpened after a failure too,
    // but a failure would leave a message box in the records.
    EXPECT_TRUE(prompter->records().isEmpty());
    UserDataEx data;
    data.mlUserID = long(vault->m_userId);
    // Reads the user's data separately to get the expected login, full name and email for the Edit
    // call.
    ASSERT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpUser>()->mhGetUserData(data), S_OK);
    // Asserted rather than expected, because the lines below index both entries.
    ASSERT_EQ(RecordingEditor::calls.size(), 2);
    EXPECT_EQ(RecordingEditor::calls[0],
              QStringList({QStringLiteral("3"), vault->m_databaseServer, vault->m_databaseName, vault->m_dbLoginName,
                           vault->m_dbLoginPassword})
                  .join(QLatin1Char('|')));
    const QString guid = vault->m_vaultGuid.toPlainString().toLower();
    // 32 hexadecimal digits and 4 hyphens make 36, so the text carries no braces.
    EXPECT_EQ(guid.size(), 36);
    EXPECT_EQ(RecordingEditor::calls[1],
              QStringList({QStringLiteral("4"), QString::number(vault->m_userId), guid, vault->m_archiveServer,
                           QString::number(vault->m_archivePort), vault->m_dbLoginName, data.moLogin,
                           data.moTexts[UF_FullName], data.moTexts[UF_Email], vault->m_vaultName,
                           QString::number(int(vault->m_vaultType))})
                  .join(QLatin1Char('|')));
    EXPECT_EQ(RecordingEditor::server, vault->mpoGetArchiveLogin());
}

TEST_F(Postwick, AnUnregisteredEditorShowsItsStatusText)
{
    // Answers the same for every class id. With no class registered by this test either, creation
    // is expected to end in REGDB_E_CLASSNOTREG.
    hs::com::setInprocServerLookup([](const CLSID &) { return QString(); });
    prompter->clearRecords();
    // Queued before the command, because the message box is answered while meOnStdCmd() is still
    // running.
    prompter->pushAnswer(IDOK);
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].text, ErrCode(REGDB_E_CLASSNOTREG).moGetText());
}

TEST_F(Postwick, TheEditorStoresTheSettingsWithAProtectedPasswordAndHistoryShowsEachSave)
{
    const QString library = QStringLiteral(HS_BUILD_DIR "/bin/Mailconfig.so");
    // Only the editor's class id leads to the built library, so this test runs the real editor
    // instead of the recording one.
    hs::com::setInprocServerLookup(
        [library](const CLSID &clsid) { return clsid == kClsidMailConfigEditor ? library : QString(); });
    // Returns a function that fills in and accepts the dialog later, when it is open. The inner
    // lambda copies server and password because both references may be gone by then.
    auto fill = [](const QString &server, const QString &password) {
        return [=](QDialog &d) {
            findControlAs<QCheckBox>(&d, 1001)->setChecked(true);
            findControlAs<QLineEdit>(&d, 1002)->setText(server);
            findControlAs<QSpinBox>(&d, 1003)->setValue(587);
            findControlAs<QLineEdit>(&d, 1005)->setText(QStringLiteral("vault@example.test"));
            findControlAs<QCheckBox>(&d, 1007)->setChecked(true);
            findControlAs<QLineEdit>(&d, 1008)->setText(QStringLiteral("mailer"));
            // Both password fields get the same text; the second save passes an empty one for
            // both.
            findControlAs<QLineEdit>(&d, 1009)->setText(password);
            findControlAs<QLineEdit>(&d, 1010)->setText(password);
            d.accept();
        };
    };
    prompter->clearRecords();
    prompter->pushModalAnswer(QDialog::Accepted, fill(QStringLiteral("smtp.example.test"), QStringLiteral("s3cret")));
    EXPECT_EQ(node->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    // Exactly one record means that the dialog was shown and no error box followed it.
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_EQ(prompter->records()[0].dialogName, QStringLiteral("MailConfigDlg"));

    // Reads the settings back through the message object, so the checks cover what was stored and
    // not what the dialog held.
    auto *messages = vault->mpoGetSpMgr(0)->mpoGetSp<SpMessage>();
    MailSettings stored;
    ASSERT_EQ(messages->mhGetMailSettings(stored), S_OK);
    EXPECT_EQ(stored.moSmtpServer, QStringLiteral("smtp.example.test"));
    EXPECT_EQ(stored.mlPort, 587);
    EXPECT_EQ(stored.moUser, QStringLiteral("mailer"));
    // The stored text is Base64 around the protected bytes, so it has to be decoded before
    // unprotectSecret() can restore the password.
    const QByteArray blob = QByteArray::fromBase64(stored.moProtectedPassword.moGetText().toLatin1());
    EXPECT_FALSE(stored.moProtectedPassword.moGetText().contains(QStringLiteral("s3cret")));
    EXPECT_EQ(hs::unprotectSecret(blob), QByteArray("s3cret"));

    // A second save without a new password keeps the stored one.
    prompter->pushModalAnswer(QDialog::Accepted, fill(QStringLiteral("smtp2.example.test"), QString()));
    // The result is not checked here; the changed server name read back below shows that the save
    // took place.
    node->meOnStdCmd(AdminNode::scOpen, nullptr);
    ASSERT_EQ(messages->mhGetMailSettings(stored), S_OK);
    EXPECT_EQ(stored.moSmtpServer, QStringLiteral("smtp2.example.test"));
    EXPECT_EQ(hs::unprotectSecret(QByteArray::fromBase64(stored.moProtectedPassword.moGetText().toLatin1())),
              QByteArray("s3cret"));

    // History: one entry per save, in the history library's dialog.
    int rows = -1;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &d) {
        if (auto *table = d.findChild<QTreeWidget *>(QStringLiteral("history")))
            rows = table->topLevelItemCount();
    });
    EXPECT_TRUE(node->mbShowHistory(nullptr));
    // Two saves were made above, one for each server name, hence two entries.
    EXPECT_EQ(rows, 2);

    // Without the history library History shows nothing.
    setInstallFolder(hs::test::freshDir(QStringLiteral("nohistory")) + QLatin1Char('/'));
    prompter->clearRecords();
    // Command 2 answers cmcNone in either case, so the empty record list below is what proves that
    // nothing was shown.
    EXPECT_EQ(node->meOnCommand(nullptr, 2), AdminNode::cmcNone);
    EXPECT_TRUE(prompter->records().isEmpty());
}
