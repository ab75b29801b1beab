// The add-in properties dialog without a vault: the library counts its Files
// page accepts, the command links it offers, the texts of its Summary page
// and file rows, and the texts of add-in commands marked for translation.

#include "modules/addins/addincmds.h"
#include "modules/addins/propdlg.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/sptasks.h"
#include "outside/wordhall/controlid.h"
#include "shared/ui/vlistctrl.h"

#include <QLineEdit>

#include <gtest/gtest.h>

using namespace plugwell;

namespace {

// Records what the links ask for.
struct Recorder : MenuExecuteCallback
{
    void mvExecuteCommand(int commandId, const QString &commandText, QWidget *) override
    {
        // Both callbacks write into one list of strings, so a single comparison checks the ids,
        // the texts and the order of the calls.
        calls << QStringLiteral("run %1 %2").arg(commandId).arg(commandText);
    }
    void mvShowHistory(long addInId, QWidget *) override { calls << QStringLiteral("history %1").arg(addInId); }
    QStringList calls;
};

} // namespace

TEST(AddInPropDlg, TheFilesPageAcceptsOneAddInLibraryPerWidth)
{
    // The flags hold one entry per file. Judged by the expected messages, 3 counts as a 32-bit
    // library, 12 as a 64-bit one and 15 as both, while 0, 1 and 4 count as neither. A 64-bit
    // library is required and a 32-bit one is optional, as {12, 1} passes and {3} does not. With
    // {3, 3} the surplus is reported rather than the missing 64-bit library.
    struct Case
    {
        const char *name;
        QList<long> flags;
        const char *message; // null: accepted
    };
    const Case cases[] = {
        {"both widths in one", {15, 0}, nullptr},
        {"32 and 64", {3, 12}, nullptr},
        {"one 64", {12, 1}, nullptr},
        {"none", {0, 1, 4}, "Please select at least one DLL implementing the IVonkAddIn5 interface."},
        {"one 32 only", {3}, "Please select one 64-bit DLL implementing the IVonkAddIn5 interface."},
        {"two 64",
         {12, 12},
         "You have selected 2 64-bit DLLs implementing the IVonkAddIn5 interface.\nYou may only have one."},
        {"two 32 no 64",
         {3, 3},
         "You have selected 2 32-bit DLLs implementing the IVonkAddIn5 interface.\nYou may only have one."},
    };
    for (const Case &c : cases) {
        // A new scope per case keeps the prompts of earlier cases out of the records read below.
        alertpane::ScriptedScope prompter;
        AddInData record;
        int n = 0;
        for (long f : c.flags)
            record.moFiles.AddTail(AddInFile {f, SpStr(QStringLiteral("file%1").arg(n++))});
        AddInPropDlg dlg(&record, false, nullptr, nullptr, nullptr);
        ASSERT_TRUE(dlg.Create(kTemplatePropFrame, nullptr)) << c.name;
        EXPECT_EQ(dlg.files()->list()->itemCount(), c.flags.size()) << c.name;
        // The answer has to be queued before mbSave, because the message box comes up inside that
        // call.
        if (c.message)
            prompter->pushAnswer(IDOK);
        EXPECT_EQ(dlg.files()->mbSave(), c.message == nullptr) << c.name;
        const QList<alertpane::PromptRecord> shown = prompter->records();
        // This must be an ASSERT, since shown[0] is read next and would be out of range on an
        // empty list.
        ASSERT_EQ(shown.size(), c.message ? 1 : 0) << c.name;
        if (c.message) {
            EXPECT_EQ(shown[0].text, QString::fromUtf8(c.message)) << c.name;
        }
        // A refused save must leave as many entries in the record as an accepted one, neither
        // dropping nor doubling files.
        EXPECT_EQ(record.moFiles.GetCount(), c.flags.size()) << c.name << ": the list is rebuilt in every case";
    }
}

TEST(AddInPropDlg, LinksForTheFirstNineCommandsAndTheHistory)
{
    alertpane::ScriptedScope prompter;
    AddInData record;
    record.mlID = 7;
    record.moName = QString();
    record.mvSetPackageName(QStringLiteral("Report.VAF"));
    record.mlRequiredMajor = 19;
    // Twelve commands exceed the nine that get links. The third has id 40 instead of 3, so the ids
    // are neither consecutive nor sorted and a link's id can't be mistaken for its position.
    for (int id = 1; id <= 12; ++id)
        record.moCommands.AddTail(
            AddInCommand {id == 3 ? 40 : id, SpStr(QStringLiteral("Command %1").arg(id)), SpStr()});
    Recorder recorder;
    AddInPropDlg dlg(&record, false, nullptr, nullptr, &recorder);
    ASSERT_TRUE(dlg.Create(kTemplatePropFrame, nullptr));
    // The title shows the package name without its extension.
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Properties - AddIn - Report"));
    EXPECT_EQ(findControlAs<QLineEdit>(&dlg, idSummaryRequires)->text(),
              QStringLiteral("19.0 (Tarnwick Zef 2011, SP0)"));
    // The links keep the order of the record, with 40 in third place, and commands 10 to 12 get
    // none.
    EXPECT_EQ(dlg.moGetCommandLinkIds(), (QList<int> {1, 2, 40, 4, 5, 6, 7, 8, 9}));
    // The history id is one above 40, the highest command id in the record, so it can't collide
    // with a command.
    EXPECT_EQ(dlg.miGetHistoryLinkId(), 41);
    ASSERT_EQ(dlg.moGetLinks().size(), 10);
    EXPECT_EQ(dlg.moGetLinks().last()->text, QStringLiteral("History"));
    // The id decides the callback: 40 runs the command with its text, while 41 asks for the
    // history of the record's mlID, which is 7.
    dlg.mvOnLinkClicked(40, QStringLiteral("Command 3"));
    dlg.mvOnLinkClicked(41, QStringLiteral("History"));
    EXPECT_EQ(recorder.calls, (QStringList {QStringLiteral("run 40 Command 3"), QStringLiteral("history 7")}));
    // A change of identity from the Files page takes every link away.
    dlg.mvOnIdentityChanged();
    EXPECT_TRUE(dlg.moGetLinks().isEmpty());

    // A new add-in has no History link; a node without vault no links.
    record.mlID = 0;
    // The record still holds its twelve commands, so the nine links left are all command links.
    AddInPropDlg fresh(&record, false, nullptr, nullptr, &recorder);
    ASSERT_TRUE(fresh.Create(kTemplatePropFrame, nullptr));
    EXPECT_EQ(fresh.moGetLinks().size(), 9);
    AddInPropDlg readOnly(&record, true, nullptr, nullptr, nullptr);
    ASSERT_TRUE(readOnly.Create(kTemplatePropFrame, nullptr));
    EXPECT_TRUE(readOnly.moGetLinks().isEmpty());
    EXPECT_FALSE(findControl(readOnly.files(), idAddFiles)->isEnabled());
}

TEST(AddInPropDlg, SummaryAndRowTexts)
{
    // Only 0.0 gives an empty text; 0.2 is still spelled out. The minor number becomes the SP
    // number. The year is 2000 plus the major number for 0, 6 and 18, but 1992 plus the major
    // number for 27, giving 2019, as for 19 in the links test, giving 2011.
    struct Version
    {
        long major, minor;
        const char *text;
    };
    for (const Version &v :
         {Version {0, 0, ""}, Version {27, 3, "27.3 (Tarnwick Zef 2019, SP3)"},
          Version {6, 0, "6.0 (Tarnwick Zef 2006, SP0)"}, Version {0, 2, "0.2 (Tarnwick Zef 2000, SP2)"},
          Version {18, 1, "18.1 (Tarnwick Zef 2018, SP1)"}})
        EXPECT_EQ(requiredVersionText(v.major, v.minor), QString::fromLatin1(v.text)) << v.major << "." << v.minor;
    // Both bits of a pair, 1 and 2 or 4 and 8, are needed for an add-in; a lone 1 or 4 makes a COM
    // module. With 5, which has one bit of each pair, the 32-bit name wins.
    struct Type
    {
        long flags;
        const char *text;
    };
    for (const Type &t : {Type {15, "Tidewell add-in"}, Type {3, "32-bit Tidewell add-in"},
                          Type {12, "64-bit Tidewell add-in"}, Type {1, "32-bit COM module"},
                          Type {5, "32-bit COM module"}, Type {4, "64-bit COM module"}, Type {0, "Data file"}})
        EXPECT_EQ(fileTypeText(t.flags), QString::fromLatin1(t.text)) << t.flags;
}

TEST(AddInCommands, MarkedTextsAreTranslatedOnlyWhenWholeAndSwitchedOn)
{
    // A whole mark is the section sign followed by a number, a group and a file name in
    // parentheses; the text to show comes after it.
    const QString marked = QStringLiteral("\u00A7(7,TS,MyAddIn)Run Report");
    struct Case
    {
        QString text;
        bool translate;
        QString shown;
    };
    // With the switch off the mark stays visible. The broken marks lack the closing parenthesis,
    // lack the third field or have a letter for the number, and each comes back unchanged rather
    // than partly stripped.
    const Case cases[] = {
        {marked, true, QStringLiteral("Run Report")},
        {marked, false, marked},
        {QStringLiteral("\u00A7(7,TS,MyAddIn Run Report"), true, QStringLiteral("\u00A7(7,TS,MyAddIn Run Report")},
        {QStringLiteral("\u00A7(7,TS)Run Report"), true, QStringLiteral("\u00A7(7,TS)Run Report")},
        {QStringLiteral("\u00A7(x,TS,MyAddIn)Run Report"), true, QStringLiteral("\u00A7(x,TS,MyAddIn)Run Report")},
        {QStringLiteral("Run Report"), true, QStringLiteral("Run Report")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(moShownCommandText(c.text, c.translate), c.shown) << c.text.toStdString();
}

TEST(AddInPropDlg, FilesChangeOnlyOnAWritablePageWithALocalView)
{
    alertpane::ScriptedScope prompter;
    AddInData record;
    record.moFiles.AddTail(AddInFile {12, SpStr(QStringLiteral("libreport.so"))});
    // A read-only page takes nothing and says nothing.
    AddInPropDlg readOnly(&record, true, nullptr, nullptr, nullptr);
    ASSERT_TRUE(readOnly.Create(kTemplatePropFrame, nullptr));
    readOnly.files()->mvOnDropFiles({QStringLiteral(HS_TEST_SOURCE_DIR "/propdlg_test.cpp")});
    readOnly.files()->mvAddFile(QStringLiteral(HS_TEST_SOURCE_DIR "/propdlg_test.cpp"));
    EXPECT_EQ(readOnly.files()->list()->itemCount(), 1);
    EXPECT_TRUE(prompter->records().isEmpty());
    // Without a vault client that has a local view, dropping and removing
    // say why and change nothing.
    AddInPropDlg writable(&record, false, nullptr, nullptr, nullptr);
    ASSERT_TRUE(writable.Create(kTemplatePropFrame, nullptr));
    prompter->pushAnswer(IDOK);
    writable.files()->mvOnDropFiles({QStringLiteral(HS_TEST_SOURCE_DIR "/propdlg_test.cpp")});
    // The removal needs a selected row, so that the refusal comes from the missing local view and
    // not from an empty selection.
    writable.files()->list()->selectItem(0, false);
    prompter->pushAnswer(IDOK);
    writable.files()->OnRemoveFiles();
    // One row means that the drop added nothing and the removal took nothing away.
    EXPECT_EQ(writable.files()->list()->itemCount(), 1);
    const QList<alertpane::PromptRecord> shown = prompter->records();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].text, QStringLiteral("You need to have a local vault view to modify the add-in."));
    EXPECT_EQ(shown[1].text, shown[0].text);
}

// The size grip sits in the lower right corner, at the first size and after
// a resize (it sat over the band's top left corner).
TEST(AddInPropDlg, TheSizeGripSitsInTheLowerRightCorner)
{
    alertpane::ScriptedScope prompter;
    AddInData record;
    record.mvSetPackageName(QStringLiteral("Report.VAF"));
    AddInPropDlg dlg(&record, false, nullptr, nullptr, nullptr);
    ASSERT_TRUE(dlg.Create(kTemplatePropFrame, nullptr));
    QWidget *grip = findControl(&dlg, idSizeGrip);
    ASSERT_TRUE(grip);
    // The first pass keeps the dialog's initial size, the second enlarges it.
    for (const QSize size : {dlg.size(), QSize(900, 640)}) {
        dlg.resize(size);
        // A child widget counts as visible only once its window is shown, and Qt holds back the
        // resize event of a hidden widget until then.
        dlg.show();
        // QRect's bottom right is the last pixel inside, so at 900 by 640 both sides must be (899,
        // 639).
        EXPECT_EQ(grip->geometry().bottomRight(), dlg.rect().bottomRight()) << size.width();
        EXPECT_TRUE(grip->isVisible());
    }
}
