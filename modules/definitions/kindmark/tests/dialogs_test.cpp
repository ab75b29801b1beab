// The file-types module's two dialogs over the shared vault fixture, driven
// by their control ids: the duplicate-file-name rule stored through the
// dialog's three options, and the properties of a file type with "Restore
// Defaults", a refused drawing extension and nothing written when nothing
// changed; and the export of every file type read once for repeated asks.

#include "modules/definitions/kindmark/kindexport.h"
#include "modules/definitions/kindmark/typedlgs.h"
#include "modules/definitions/kindmark/typenodes.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/provision.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/treeworld.h"

#include "platform/hresult_codes.h"

#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace treetest;
using namespace kindmark;

namespace {

class KindmarkDialogs : public TreeWorld
{
protected:
    void SetUp() override
    {
        // GoogleTest runs the suite set-up once for the whole suite; the call here runs it again
        // before each test, so a rule or type stored by one test is not what the next one is meant
        // to build on.
        TreeWorld::SetUpTestSuite();
        TreeWorld::SetUp();
    }
    void addTypes(VaultInfo *vault)
    {
        // The seeder writes to the vault's own database directly, not through the module. All four
        // types start with flags 0 and no drawing extensions, so whatever a test later finds there
        // came from the dialog.
        querion::VaultSeeder seeder;
        ASSERT_EQ(seeder.open(vault->m_databaseServer, vault->m_databaseName), S_OK);
        long id = 0;
        for (const char *ext : {"asm", "drw", "dft", "dwg"})
            ASSERT_EQ(seeder.addFileType(QLatin1String(ext), 0, QString(), id), S_OK);
    }
    SpFileFmt *formats(VaultInfo *vault) { return vault->mpoGetSpMgr(1)->mpoGetSp<SpFileFmt>(); }

    // The rule and the listed extensions as the vault holds them.
    QString rule(VaultInfo *vault)
    {
        Lst<SpFileFmt::FileType *> list;
        long flags = 0;
        // EXPECT, not ASSERT: the function returns a value, and the fatal macros only compile in
        // functions returning void.
        EXPECT_EQ(formats(vault)->mhGetUniqueNameExtensions(list, flags), S_OK);
        QStringList names;
        for (SpFileFmt::FileType *t : list) {
            names << t->moExtension.moGetText();
            // The records read from the vault belong to the caller, so each is deleted once its
            // extension is taken.
            delete t;
        }
        // Flags, a colon and the extensions: flags 8 with dwg and prt listed give "8:dwg,prt", and
        // flags 1 with an empty list gives "1:".
        return QString::number(flags) + QLatin1Char(':') + names.join(QLatin1Char(','));
    }
};

// Builds the callback that plays the user in the open dialog: pick an option, perhaps type the
// list, press OK. A null text leaves the box as the dialog filled it, while an empty but non-null
// one would clear it.
std::function<void(QDialog &)> choose(int option, const QString &lines = QString())
{
    return [option, lines](QDialog &dlg) {
        // A real click, because the dialog enables its extension box on the button group's click
        // signal, which setting the check state in code does not send.
        findControlAs<QRadioButton>(&dlg, option)->click();
        if (!lines.isNull())
            findControlAs<QPlainTextEdit>(&dlg, CUniqueNameExtDlg::idcExtensions)->setPlainText(lines);
        dlg.accept();
    };
}

} // namespace

TEST_F(KindmarkDialogs, DuplicateNameRuleIsStoredAsChosen)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    EXPECT_EQ(rule(vault), QStringLiteral("1:"));

    struct Step
    {
        int option;
        QString lines;
        QString stored;
    };
    // The steps build on each other: each one opens the dialog on the rule that the step before it
    // stored, so their order matters. The last one shows that going back to option 0 keeps dwg on
    // the list.
    const Step steps[] = {
        // No duplicates at all; the list stays as it is.
        {CUniqueNameExtDlg::idcNoneInVault, QString(), QStringLiteral("2:")},
        // Listed extensions: prefixes are stripped and "*" is ignored.
        {CUniqueNameExtDlg::idcNoneForListed, QStringLiteral("*.dwg\r\n*\r\n.prt\r\n"), QStringLiteral("8:dwg,prt")},
        // A deleted line takes the extension off the list.
        {CUniqueNameExtDlg::idcNoneForListed, QStringLiteral("dwg\r\n"), QStringLiteral("8:dwg")},
        {CUniqueNameExtDlg::idcAllow, QString(), QStringLiteral("1:dwg")},
    };
    KindmarkNode root(vault);
    for (const Step &s : steps) {
        // The answer has to be queued before the command runs, as the command opens the dialog and
        // returns only after it has closed.
        prompter->pushModalAnswer(QDialog::Accepted, choose(s.option, s.lines));
        EXPECT_EQ(root.meOnCommand(nullptr, cmdDuplicateNames), AdminNode::cmcReload);
        EXPECT_EQ(rule(vault), s.stored);
    }
    // Cancel changes nothing and still reloads.
    prompter->pushModalAnswer(QDialog::Rejected);
    // No callback is queued with this answer, so the dialog is rejected untouched and the rule
    // from the last step must still be there.
    EXPECT_EQ(root.meOnCommand(nullptr, cmdDuplicateNames), AdminNode::cmcReload);
    EXPECT_EQ(rule(vault), QStringLiteral("1:dwg"));
}

TEST_F(KindmarkDialogs, PropertiesRestoreDefaultsAndRefuseUnknownDrawings)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addTypes(vault);
    // The upper-case spelling checks that the tables are searched without regard to case.
    EXPECT_EQ(defaultFlags(QStringLiteral("DWG")), 16);
    // The order is that of the table, where the pair of drw and asm stands before that of dft and
    // asm.
    EXPECT_EQ(defaultDrawings(QStringLiteral("asm")), QStringLiteral("drw,dft"));
    EXPECT_TRUE(defaultDrawings(QStringLiteral("dwg")).isEmpty());

    KindmarkNode root(vault);
    // Each child comes with one reference, released at the end of the test. The asm node found
    // below is only borrowed from this list and must not be used after that.
    QList<AdminNode *> kids;
    root.mvGetChildren(kids);
    FileTypeNode *asmType = nullptr;
    for (AdminNode *k : kids)
        if (k->moGetName(AdminNode::ntTreeText) == QStringLiteral("asm"))
            asmType = static_cast<FileTypeNode *>(k);
    ASSERT_TRUE(asmType);

    // Restore Defaults checks 4, 16 and 32 and writes drw,dft; OK stores it.
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &dlg) {
        auto &props = static_cast<FileTypePropDlg &>(dlg);
        // Labels mark their key on their field; a selected property is
        // described.
        for (QLabel *label : dlg.findChildren<QLabel *>()) {
            // A label without a buddy would show the "&" as a plain character instead of
            // underlining the key.
            if (label->text().contains(QLatin1Char('&'))) {
                EXPECT_TRUE(label->buddy()) << label->text().toStdString();
            }
        }
        auto *flags = findControlAs<QTreeWidget>(&dlg, FileTypePropDlg::idcFlags);
        for (int i = 0; i < flags->topLevelItemCount(); ++i) {
            // Making a row current also selects it alone, which sends the selection signal that
            // fills the description.
            flags->setCurrentItem(flags->topLevelItem(i));
            EXPECT_FALSE(findControlAs<QPlainTextEdit>(&dlg, FileTypePropDlg::idcDescription)->toPlainText().isEmpty())
                << flags->topLevelItem(i)->text(0).toStdString();
        }
        // The extension is shown, not edited, and does not look editable.
        auto *extension = findControlAs<QLineEdit>(&dlg, FileTypePropDlg::idcExtension);
        auto *drawings = findControlAs<QLineEdit>(&dlg, FileTypePropDlg::idcDrawings);
        dlg.show();
        extension->setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // The key goes straight to the box, so the result does not depend on the window system
        // giving the dialog focus.
        QCoreApplication::sendEvent(extension, &press);
        EXPECT_EQ(extension->text(), QStringLiteral("asm"));
        EXPECT_EQ(extension->palette().color(QPalette::Base), dlg.palette().color(QPalette::Window));
        EXPECT_NE(extension->palette().color(QPalette::Base), drawings->palette().color(QPalette::Base));
        QDir().mkpath(QStringLiteral(HS_BUILD_DIR "/screenshots"));
        dlg.grab().save(QStringLiteral(HS_BUILD_DIR "/screenshots/file-type-properties.png"));
        findControlAs<QPushButton>(&dlg, FileTypePropDlg::idcRestoreDefaults)->click();
        EXPECT_EQ(findControlAs<QLineEdit>(&dlg, FileTypePropDlg::idcDrawings)->text(), QStringLiteral("drw,dft"));
        // The defaults of asm are 52, which is 4 + 16 + 32, so just these three rows may be
        // checked.
        for (long bit : kFlagBits)
            EXPECT_EQ(props.miRowState(bit), (bit == 4 || bit == 16 || bit == 32) ? 1 : 0) << bit;
        props.accept();
    });
    EXPECT_EQ(asmType->meOnStdCmd(AdminNode::scOpen, nullptr), AdminNode::cmcOpened);
    Lst<SpFileFmt::FileType *> stored;
    // Reads the types afresh from the vault, so the check covers what was stored and not what the
    // node holds in memory.
    ASSERT_EQ(formats(vault)->mhGetExtensionsWithDrawings(stored), S_OK);
    for (SpFileFmt::FileType *t : stored) {
        if (t->moExtension.moGetText() == QStringLiteral("asm")) {
            EXPECT_EQ(t->mlFlags, 52);
            EXPECT_EQ(t->moDrawings.moGetText(), QStringLiteral("drw,dft"));
        }
        delete t;
    }

    // A drawing extension the vault does not know: text 11, the dialog stays
    // open and the flags go back.
    prompter->clearRecords();
    // The callback presses OK itself and is refused; the queued Rejected then stands for the user
    // giving up.
    prompter->pushModalAnswer(QDialog::Rejected, [&prompter](QDialog &dlg) {
        auto &props = static_cast<FileTypePropDlg &>(dlg);
        // Turns on one more flag, so the record goes from 52 to 116 in accept and the check after
        // the dialog can tell that it went back.
        props.mvSetRowState(64, 1);
        findControlAs<QLineEdit>(&dlg, FileTypePropDlg::idcDrawings)->setText(QStringLiteral("drw, nosuch"));
        // Answers the message box that accept shows on the refusal, so it must be queued before
        // accept is called.
        prompter->pushAnswer(IDOK);
        props.accept();
        EXPECT_FALSE(props.result() == QDialog::Accepted);
    });
    asmType->meOnStdCmd(AdminNode::scOpen, nullptr);
    EXPECT_EQ(messages(*prompter),
              QStringList {QStringLiteral("Invalid drawing extensions. Use existing file types extensions. Separate "
                                          "extensions with commas.")});
    EXPECT_EQ(asmType->record()->mlFlags, 52);
    // Gives back the references taken by mvGetChildren; asmType is not valid after this.
    for (AdminNode *k : kids)
        k->mlRelease();
}

TEST_F(KindmarkDialogs, ExportByNameWritesEveryTypeAndReadsTheVaultOnce)
{
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    addTypes(vault);
    // A document that keeps just the names of the items added to it, in order, so that two exports
    // can be compared.
    class Doc final : public ExportFileDocument
    {
    public:
        bool mbSave() override { return true; }
        void mvSetModified() override {}
        HRESULT mhAddItem(ObjectFileItem *item, VaultInfo *) override
        {
            names << item->m_name;
            return S_OK;
        }
        HRESULT mhRemoveItem(const QString &, ObjectFileItemTypeID) override { return S_FALSE; }
        int miReserved() override { return 0; }
        std::intptr_t moGetFirstPosition(ObjectFileItemTypeID) override { return 0; }
        ObjectFileItem *mpoGetNextItem(std::intptr_t &) override { return nullptr; }
        QStringList names;
    };
    // Both exports go through the same object, since the types read for an export are kept in it;
    // a second object would read the vault again.
    RefPtr<KindmarkObjectType> type(new KindmarkObjectType);
    RefPtr<Doc> first(new Doc), second(new Doc);
    EXPECT_EQ(type->mhExportByName(QStringLiteral("asm"), kFileTypeKind, vault, first.get()), S_OK);
    // The name asked for plays no part, so a name that no type has must give the same items as
    // "asm".
    EXPECT_EQ(type->mhExportByName(QStringLiteral("anything"), kFileTypeKind, vault, second.get()), S_OK);
    EXPECT_EQ(type->miReads, 1);
    EXPECT_EQ(first->names, second->names);
    EXPECT_TRUE(first->names.contains(QStringLiteral("dwg")) && first->names.contains(QStringLiteral("asm")));

    // An item of the old form (four bytes of flags) imports with no
    // drawings; two bytes are no file type.
    RefPtr<ObjectFileItem> old(new ObjectFileItem);
    old->m_kind = kFileTypeKind;
    old->m_name = QStringLiteral("dwg");
    // The length is given because the bytes contain zeros: without it the array would end after
    // the first byte. The lowest byte comes first, so these four make 16.
    old->m_data = QByteArray("\x10\x00\x00\x00", 4);
    std::unique_ptr<SpFileFmt::FileType> record = recordFromItem(*old);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->mlFlags, 16);
    EXPECT_TRUE(record->moDrawings.moGetText().isEmpty());
    old->m_data.truncate(2);
    EXPECT_FALSE(recordFromItem(*old));
    AdminNode *node = nullptr;
    // An item that gives no record must fail here as well, and leave the node pointer null.
    EXPECT_EQ(type->mhCreateNode(old.get(), nullptr, nullptr, &node), E_VONK_INVALID_FILE);
    EXPECT_FALSE(node);
}
