// The card editor through its frame, menus and views against the seeded test
// vault: closing asks about unsaved changes, Save As and the Open Card
// dialog, the card's size, the design commands, card files carried to
// another vault, and the batch installation.

#include "cards/app/appdialogs.h"
#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/design/carddlg.h"
#include "cards/design/cardfile.h"
#include "cards/design/ctrlview.h"
#include "cards/design/dbtreectrl.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/design/tests/exportanswer.h"
#include "cards/model/carddoc.h"
#include "cards/model/serialnumberlib.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spvariables.h"
#include "outside/wordhall/controlid.h"
#include "platform/hresult_codes.h"
#include "platform/registry.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"
#include "shared/infra/settings.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

// The vault with a card list, so that cards can carry one.
const char kSourceVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "users": [
    { "login": "Admin", "fullName": "Administrator" },
    { "login": "jane", "fullName": "Jane Doe" }
  ],
  "variables": [
    { "name": "PartNo", "type": 1 },
    { "name": "Description", "type": 1 },
    { "name": "Approved", "type": 5 }
  ],
  "serialNumbers": [
    { "name": "Serial", "type": 1, "data": "SN-%d", "counter": 7 }
  ],
  "cardLists": [
    { "name": "Colours", "rows": ["Red", ["Blue", "B"]] }
  ],
  "columnSets": [
    { "name": "Parts View", "kind": 1, "columns": [ { "header": "Part number", "variable": "PartNo", "width": 90 } ] }
  ],
  "cards": [
    { "name": "Part Card", "type": 0, "folder": "Projects", "extensions": ["dwg", "prt"],
      "width": 420, "height": 300,
      "controls": [
        { "type": "text", "x": 10, "y": 10, "width": 80, "height": 16, "text": "Part number:" },
        { "type": "edit", "x": 10, "y": 40, "width": 200, "height": 20, "variable": "PartNo" },
        { "type": "edit", "x": 10, "y": 80, "width": 120, "height": 20, "variable": "Description" },
        { "type": "date", "x": 10, "y": 250, "width": 120, "height": 20, "variable": "Approved" }
      ] },
    { "name": "Old Folder Card", "type": 1, "folder": "Projects", "extensions": ["."], "controls": [] },
    { "name": "Spare Folder Card", "type": 1, "folder": "Projects", "extensions": [], "controls": [] }
  ]
})";

// The vault a card file is carried to: no variables, serial numbers, lists
// or cards of the source, except the namesakes a row asks for.
const char kTargetVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Elsewhere"],
  "users": [ { "login": "Admin", "fullName": "Administrator" } ],
  "variables": [ { "name": "Weight", "type": 3 } ],
  "serialNumbers": [ { "name": "Other", "type": 1, "data": "O-%d", "counter": 1 } ]
})";

// The directory is made on the first call and shared by the tests of one process, then removed
// when the static is destroyed at exit. Tests therefore need file names of their own, such as
// part.crd, search.crd and screw.crd.
QString tempDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

// Fixture for the tests below. It hands the base class the source vault's description and scripts
// the answers to message boxes and dialogs. An answer is pushed before the action that raises its
// box, in the order in which the boxes come up.
class CardEditor : public EditorWorld
{
protected:
    const char *description() const override { return kSourceVault; }

    // Opens a new connection as Admin, apart from the one a running editor holds, so that a test
    // can read what really reached the vault. A failed open is reported with EXPECT because ASSERT
    // cannot be used in a function that returns a value; the caller still gets the object.
    static RefPtr<Db> login()
    {
        RefPtr<Db> db(new Db);
        db->mvSetLogin(QStringLiteral("Admin"));
        db->mvSetPassword(kAdminPassword);
        EXPECT_EQ(db->mhOpen(132, kVault, nullptr, nullptr, false), S_OK);
        return db;
    }

    // Returns 0 when the lookup does not succeed, so tests compare with 0 to learn whether a card
    // exists. The type takes part in the lookup and is the file type unless the caller passes
    // another.
    static long cardIdOf(Db *db, const QString &name, CardType type = CardType_File)
    {
        long id = 0;
        SpCard *cards = db->mpoGetSp()->mpoGetSp<SpCard>();
        return cards->mhCardExists(SpStr(name), type, 2, &id) == S_OK ? id : 0;
    }

    // Starts the editor with the stored "Part Card" open.
    bool startWithPartCard(CFormwrightApp &app)
    {
        long id = 0;
        {
            // The inner block drops this connection before the editor starts and logs in by
            // itself.
            RefPtr<Db> db = login();
            id = cardIdOf(db.get(), QStringLiteral("Part Card"));
        }
        // Without an id the command line below would name no card, so the start is given up here.
        if (id == 0)
            return false;
        if (!app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))))
            return false;
        // Success means exactly one card window, which lets callers take the first frame without
        // looking further.
        return app.mpoGetMainFrame()->moCardFrames().size() == 1;
    }

    // Gives the first control of the type in the document's order, or null. "Part Card" has two
    // edit boxes, so this reaches just one of them; tests that need both collect or count them
    // themselves.
    static CardCtrl *controlOf(CFormwrightDoc *doc, std::int32_t type)
    {
        for (CardCtrl *c : doc->moGetControls())
            if (c->mlType == type)
                return c;
        return nullptr;
    }

    // Looks for a part of the text in each prompt recorded so far. Records pile up, so a test that
    // expects the same question twice must clear them in between, or the first question would
    // satisfy both checks.
    bool asked(const QString &text) const
    {
        for (const alertpane::PromptRecord &r : m_prompts->records())
            if (r.text.contains(text))
                return true;
        return false;
    }

    // A member, so that scripting is in place for the whole test body, including the start of the
    // editor.
    alertpane::ScriptedScope m_prompts;
};

// Walks through the three answers to the save question on one modified card: Cancel, then Yes with
// a save that cannot succeed, then No. After each the window count is checked, and at the end the
// vault is read to see that nothing was written.
TEST_F(CardEditor, ClosingAModifiedCardAsksAndAFailedSaveKeepsTheWindow)
{
    CFormwrightApp app;
    ASSERT_TRUE(startWithPartCard(app));
    CMainFrame *frame = app.mpoGetMainFrame();
    CChildFrame *card = frame->moCardFrames().first();
    auto *view = static_cast<CFormwrightView *>(card->mpoGetSurface());
    CFormwrightDoc *doc = card->mpoGetDocument();
    CardCtrl *text = controlOf(doc, kCtrlText);
    ASSERT_TRUE(text);
    const hs::Rect before = text->moRect;
    // The text control spans 10 to 90 across and 10 to 26 down, so the press at (40, 18) lands on
    // it and the drag moves it.
    dragOn(view, QPoint(40, 18), QPoint(100, 130));
    ASSERT_NE(text->moRect, before);
    ASSERT_TRUE(doc->IsModified());

    const QString question = QStringLiteral("Do you want to save the changes you made to Part Card?");
    // Cancel keeps the card window, and the program.
    m_prompts->pushAnswer(IDCANCEL);
    EXPECT_FALSE(card->close());
    EXPECT_TRUE(asked(question));
    EXPECT_EQ(frame->moCardFrames().size(), 1);
    // Cleared so that the next check proves closing the main frame asks by itself; the record from
    // the card window has the same text.
    m_prompts->clearRecords();
    m_prompts->pushAnswer(IDCANCEL);
    EXPECT_FALSE(frame->close());
    EXPECT_TRUE(asked(question));
    EXPECT_EQ(frame->moCardFrames().size(), 1);

    // Yes with a control that fails validation: the save fails, the window
    // stays, and the failing control is the one selected. (The text control:
    // an edit box's page would store its caption over the text.)
    text->moText = QString(2001, QLatin1Char('x'));
    // Everything is selected first. Finding just the text control selected afterwards then shows
    // that the failed save changed the selection.
    view->mvOnEditSelectAll();
    // Two boxes follow one another here: the save question takes the first answer and the
    // validation message the second.
    m_prompts->pushAnswer(IDYES);
    m_prompts->pushAnswer(IDOK); // the validation message
    EXPECT_FALSE(card->close());
    EXPECT_EQ(frame->moCardFrames().size(), 1);
    EXPECT_EQ(view->moSelectedCtrls(), std::vector<CardCtrl *> {text});

    // No closes without saving.
    m_prompts->pushAnswer(IDNO);
    EXPECT_TRUE(card->close());
    // Pending events run before the list of card windows is read again.
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->moCardFrames().isEmpty());
    // A new connection and a new document read the stored card, so the rectangle compared below
    // comes from the vault and not from the closed window.
    RefPtr<Db> db = login();
    CardDesignDoc stored;
    gAppState().db = db;
    ASSERT_TRUE(stored.mbLoadCard(db.get(), cardIdOf(db.get(), QStringLiteral("Part Card"))));
    EXPECT_EQ(controlOf(&stored, kCtrlText)->moRect, before);
}

// Follows a new card from its first control through the save dialog, the recent list and the Open
// Card dialog back into a window. The card id found in the vault after the save ties the steps
// together: the document, the recent list and the reopened window must each show it.
TEST_F(CardEditor, ANewCardIsSavedThroughTheCardDialogAndOpensAgainFromIt)
{
    CFormwrightApp app;
    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright"))));
    CMainFrame *frame = app.mpoGetMainFrame();
    ASSERT_EQ(frame->moCardFrames().size(), 1);
    CChildFrame *card = frame->moCardFrames().first();
    auto *view = static_cast<CFormwrightView *>(card->mpoGetSurface());
    CFormwrightDoc *doc = card->mpoGetDocument();
    view->mbOnInsertMode(32778);
    // A plain click, without a drag, is enough to place one control.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    ASSERT_EQ(doc->miCountControls(), 1);
    ASSERT_TRUE(view->moUndo().mbCanUndo());
    // The new edit box is bound to a variable on its page.
    PropVanilla *page = frame->mpoPropertiesBar()->mpoGetCurrentPage();
    // The page is identified before control 1006 is looked up on it, since a different page would
    // make the lookup meaningless.
    ASSERT_TRUE(page && page->miTemplateId() == 131);
    choose(findControlAs<QComboBox>(page, 1006), QStringLiteral("PartNo"));

    // Save on a card never saved runs Save As: the card dialog in save mode,
    // which starts in the root folder and checks the name.
    QStringList seen;
    // The function runs while the dialog is open, which happens inside `save->trigger()` below. It
    // stores what it sees in `seen`, so that the checks can follow once the dialog is gone.
    m_prompts->pushModalAnswer(QDialog::Accepted, [&seen](QDialog &d) {
        auto &dialog = static_cast<CardDlg &>(d);
        seen.append(dialog.windowTitle());
        seen.append(QString::number(dialog.mlCurrentFolder()));
        findControlAs<QLineEdit>(&dialog, CardDlg::kNameEdit)->setText(QStringLiteral("Bad\\Name"));
        // The refused OK leaves the dialog open, so the same function goes on and enters a name
        // that passes.
        findControlAs<QPushButton>(&dialog, CardDlg::kOk)->click(); // refused
        findControlAs<QLineEdit>(&dialog, CardDlg::kNameEdit)->setText(QStringLiteral("Bolt Card"));
        findControlAs<QLineEdit>(&dialog, CardDlg::kExtensionsEdit)->setText(QStringLiteral("dwg;ipt"));
        findControlAs<QPushButton>(&dialog, CardDlg::kOk)->click();
    });
    // Consumed by the message the bad name raises from inside the dialog function above.
    m_prompts->pushAnswer(IDOK); // the backslash message
    QAction *save = frame->mpoMenuAction(57603);
    ASSERT_TRUE(save && save->isEnabled());
    save->trigger();
    // The second entry is the folder the dialog started in: 1 is the root folder.
    EXPECT_EQ(seen, (QStringList {QStringLiteral("Save Card"), QStringLiteral("1")}));
    EXPECT_TRUE(asked(QStringLiteral("Card names must not contain backslashes")));
    RefPtr<Db> db = login();
    const long id = cardIdOf(db.get(), QStringLiteral("Bolt Card"));
    // Name and type were looked up over a second connection, so a nonzero id means the save
    // reached the vault.
    ASSERT_NE(id, 0);
    EXPECT_EQ(doc->moCard().mlGetCardID(), id);
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(card->windowTitle(), QStringLiteral("Bolt Card"));
    // After the save: nothing to undo, and the card heads the recent list.
    EXPECT_FALSE(view->moUndo().mbCanUndo());
    // The load reads the registry again, so the rows checked are the stored ones and not those the
    // editor holds in memory.
    ASSERT_TRUE(app.recentCards().mbLoad(kVault));
    ASSERT_FALSE(app.recentCards().rows().empty());
    // Rows are kept oldest first and `moNewest` reads from the back, so asking for one row yields
    // the card saved last.
    EXPECT_EQ(app.recentCards().moNewest(1).front().cardId, id);
    EXPECT_EQ(app.recentCards().moNewest(1).front().name, QStringLiteral("Bolt Card"));

    // File > Open...: the dialog lists the file cards of the vault with their
    // paths; the chosen card opens in a window of its own.
    card->close();
    // The window has to be out of the frame's list before the Open command is tried, or the count
    // of one below would prove nothing.
    QCoreApplication::processEvents();
    ASSERT_TRUE(frame->moCardFrames().isEmpty());
    QStringList listed;
    m_prompts->pushModalAnswer(QDialog::Accepted, [&listed](QDialog &d) {
        auto &dialog = static_cast<CardDlg &>(d);
        // Each row is noted as "path|extensions" before a selection is made, giving for example
        // "CardVault\Projects\Part Card|dwg;prt".
        for (int i = 0; i < dialog.miRowCount(); ++i)
            listed.append(dialog.moRowText(i, 0) + QLatin1Char('|') + dialog.moRowText(i, 1));
        // The path ends with the card's name, so the row is found wherever the list places it.
        for (int i = 0; i < dialog.miRowCount(); ++i)
            if (dialog.moRowText(i, 0).endsWith(QLatin1String("Bolt Card")))
                dialog.mvSelectRows({i});
        findControlAs<QPushButton>(&dialog, CardDlg::kOk)->click();
    });
    QAction *open = frame->mpoMenuAction(57601);
    ASSERT_TRUE(open);
    // Menu states are brought up to date first; triggering a disabled action would do nothing and
    // the dialog would never open.
    frame->mvUpdateCommandUI();
    ASSERT_TRUE(open->isEnabled());
    open->trigger();
    // The two folder cards of the seeded vault are missing from the expected list, which shows
    // that the dialog filters by card type.
    EXPECT_EQ(listed,
              (QStringList {QStringLiteral("CardVault\\Bolt Card|dwg;ipt"),
                            QStringLiteral("CardVault\\Projects\\Part Card|dwg;prt")}));
    ASSERT_EQ(frame->moCardFrames().size(), 1);
    // The same id as after the save: the window shows the stored card and not a new one.
    EXPECT_EQ(frame->moCardFrames().first()->mpoGetDocument()->moCard().mlGetCardID(), id);
}

// Drives the dialog object directly, without the editor and without running it modally. Names are
// typed and `accept()` is called by hand; `mbValidated()` then tells whether the input passed and
// `moResult()` which cards it named.
TEST_F(CardEditor, TheOpenCardDialogFiltersOpensRenamesAndDeletes)
{
    RefPtr<Db> db = login();
    // No application object exists in this test, so the shared state that the editor would fill at
    // login is set by hand and released again at the end.
    gAppState().db = db;
    gAppState().vaultName = kVault;
    long admin = 0;
    ASSERT_TRUE(db->mbGetLoggedInUsersID(admin));
    CardDlg dialog(true, admin, db->mpoGetSp(), kVault);
    // Called by hand because the dialog is never executed; the rows checked next are there after
    // this call.
    dialog.OnInitDialog();
    // All folders: file cards with their paths.
    ASSERT_EQ(dialog.miRowCount(), 1);
    EXPECT_EQ(dialog.moRowText(0, 0), QStringLiteral("CardVault\\Projects\\Part Card"));
    // Folder cards: the status column, and only cards of that type.
    // Deleting the one in use hands the use to the other.
    auto *type = findControlAs<QComboBox>(&dialog, CardDlg::kTypeCombo);
    // The card type's value is used as the combo's index, so the order of the combo's rows must
    // follow the values of that enum.
    type->setCurrentIndex(CardType_Folder);
    ASSERT_EQ(dialog.miRowCount(), 2);
    // The two columns are joined without a separator, hence "Old Folder Card" and "Active" run
    // together in the expected text.
    EXPECT_EQ(dialog.moRowText(0, 0) + dialog.moRowText(0, 1),
              QStringLiteral("CardVault\\Projects\\Old Folder CardActive"));
    EXPECT_EQ(dialog.moRowText(1, 1), QStringLiteral("Not Used"));
    // Row 0 is the card in use. After it is deleted the other card moves up to row 0, and its
    // status must have changed from "Not Used" to "Active".
    dialog.mvSelectRows({0});
    m_prompts->pushAnswer(IDYES);
    dialog.mvOnDelete();
    ASSERT_EQ(dialog.miRowCount(), 1);
    EXPECT_EQ(dialog.moRowText(0, 1), QStringLiteral("Active"));
    type->setCurrentIndex(CardType_File);

    // Two quoted names, one of them twice: two cards, each once; a name
    // with the vault's path finds the card in its folder.
    auto *name = findControlAs<QLineEdit>(&dialog, CardDlg::kNameEdit);
    name->setText(QStringLiteral("\"Part Card\" \"Part Card\""));
    dialog.accept();
    ASSERT_TRUE(dialog.mbValidated());
    // Both quoted names stand for the same card, so the result holds one entry and not two.
    ASSERT_EQ(dialog.moResult().size(), 1u);
    // The vault's name is typed in small letters here, so the path has to match without regard to
    // case.
    name->setText(QStringLiteral("cardvault\\Projects\\Part Card"));
    dialog.accept();
    ASSERT_TRUE(dialog.mbValidated());
    EXPECT_EQ(dialog.moResult().front()->mlCardID, cardIdOf(db.get(), QStringLiteral("Part Card")));
    m_prompts->pushAnswer(IDOK);
    // "Other" is not this vault's name, so the text before the card name is looked up as a folder
    // path, fails, and is quoted in the message as 'Other\A'.
    name->setText(QStringLiteral("Other\\A\\Part Card"));
    dialog.accept();
    EXPECT_FALSE(dialog.mbValidated());
    EXPECT_TRUE(asked(QStringLiteral("Could not find the folder 'Other\\A'")));
    m_prompts->pushAnswer(IDOK);
    // One quote without a partner does not enclose a name; it counts as part of the name and is
    // refused.
    name->setText(QStringLiteral("\"Part Card"));
    dialog.accept();
    EXPECT_TRUE(asked(QStringLiteral("Card names must not contain quote characters")));

    // The context menu follows the selection; renaming keeps the name
    // without blanks around it and broadcasts nothing the test must see.
    dialog.mvSelectRows({0});
    // With a single row selected the menu offers opening, renaming and deleting, in this order.
    EXPECT_EQ(dialog.moContextMenuItems(),
              (QList<int> {CardDlg::kMenuOpen, CardDlg::kMenuRename, CardDlg::kMenuDelete}));
    // The edit is ended by hand with the text a user would have typed; the blanks at both ends
    // must be gone from the row and from the vault.
    dialog.mvEndLabelEdit(0, QStringLiteral("  Bracket Card  "));
    EXPECT_EQ(dialog.moRowText(0, 0), QStringLiteral("CardVault\\Projects\\Bracket Card"));
    // Found under the trimmed name, so the rename was stored and not just shown in the list.
    EXPECT_NE(cardIdOf(db.get(), QStringLiteral("Bracket Card")), 0);
    m_prompts->pushAnswer(IDOK);
    // Blanks alone are trimmed down to nothing, which makes this an empty name.
    dialog.mvEndLabelEdit(0, QStringLiteral("   "));
    EXPECT_TRUE(asked(QStringLiteral("Empty card names are not permitted.")));

    // Delete asks first; No keeps the card, Yes deletes it.
    dialog.mvSelectRows({0});
    m_prompts->pushAnswer(IDNO);
    dialog.mvOnDelete();
    // The row is still there after No, so the same selection serves for the second attempt.
    EXPECT_EQ(dialog.miRowCount(), 1);
    m_prompts->pushAnswer(IDYES);
    dialog.mvOnDelete();
    EXPECT_EQ(dialog.miRowCount(), 0);
    // The vault is asked too, since an empty list alone could come from the dialog's own rows.
    EXPECT_EQ(cardIdOf(db.get(), QStringLiteral("Bracket Card")), 0);
    // The state outlives this test; dropping the reference keeps the next one from starting with
    // this connection.
    gAppState().db = RefPtr<Db>();
}

// Resizes the card window and watches three places: the view's size, the document's width and
// height, and the stored card. The view reports a resize as finished only after a quiet period, so
// the test has to wait before it looks at undo steps.
TEST_F(CardEditor, TheCardsSizeIsStoredAndAResizeIsOneUndoStep)
{
    CFormwrightApp app;
    ASSERT_TRUE(startWithPartCard(app));
    CChildFrame *card = app.mpoGetMainFrame()->moCardFrames().first();
    auto *view = static_cast<CFormwrightView *>(card->mpoGetSurface());
    CFormwrightDoc *doc = card->mpoGetDocument();
    // The window's layout must have run before its size is measured.
    QCoreApplication::processEvents();
    // It is the view that has the card's 420 by 300; the frame around it is larger. Opening at
    // that size must not count as a change.
    EXPECT_EQ(view->size(), QSize(420, 300));
    EXPECT_FALSE(doc->IsModified());

    // The frame cannot be made narrower than its rightmost control.
    const auto settle = [] {
        // First the resize events are delivered, then the wait outlasts the view's settling time
        // by 200 ms, so that the run of resizes is taken as finished.
        QCoreApplication::processEvents();
        QTest::qWait(CFormwrightView::kResizeSettleMs + 200);
    };
    // 60 by 60 is far too small for the controls of this card, so the view has to stop at its
    // minimum.
    card->resize(60, 60);
    settle();
    EXPECT_GE(view->width(), view->moMinimumCardSize().width());
    EXPECT_GE(view->height(), view->moMinimumCardSize().height());
    // Without this check a resize that was ignored altogether would pass the two checks above.
    EXPECT_LT(view->width(), 420);
    ASSERT_TRUE(view->mbOnEditUndo());
    QCoreApplication::processEvents();
    EXPECT_EQ(view->size(), QSize(420, 300));

    // Two resizes in a row are one step.
    card->resize(card->size() + (QSize(600, 400) - view->size()));
    // Events are handled but the settling time is not waited for, so the next resize still belongs
    // to the same run.
    QCoreApplication::processEvents();
    // `resize` takes the frame's size, so the difference between the wanted and the present view
    // is added to it: from a view of 600 by 400 to 520 by 350 the frame shrinks by 80 by 50.
    card->resize(card->size() + (QSize(520, 350) - view->size()));
    settle();
    ASSERT_EQ(view->size(), QSize(520, 350));
    EXPECT_TRUE(doc->IsModified());
    // The document's own numbers must follow the view, because they are what a save writes.
    EXPECT_EQ(QSize(doc->mlWidth, doc->mlHeight), QSize(520, 350));
    // One undo must lead straight back to 420 by 300; stopping at 600 by 400 would mean that the
    // two resizes had become two steps.
    ASSERT_TRUE(view->mbOnEditUndo());
    QCoreApplication::processEvents();
    EXPECT_EQ(view->size(), QSize(420, 300));

    card->resize(card->size() + QSize(80, 40));
    settle();
    const QSize saved = view->size();
    // 420 plus 80 and 300 plus 40, counted from the size the undo restored.
    ASSERT_EQ(saved, QSize(500, 340));
    app.mpoGetMainFrame()->mpoMenuAction(57603)->trigger();
    EXPECT_FALSE(doc->IsModified());
    CardDesignDoc stored;
    // Loaded into a second document, so the size compared is the stored one.
    ASSERT_TRUE(stored.mbLoadCard(gpoGetDb(), doc->moCard().mlGetCardID()));
    EXPECT_EQ(QSize(stored.mlWidth, stored.mlHeight), saved);
}

// Runs commands through the menu actions, as a user would, and undoes each to see that one step is
// enough. The small helpers below look up controls, select them in a given order and run a command
// by its id.
TEST_F(CardEditor, DesignCommandsFromTheMenusAreOneUndoStepEach)
{
    CFormwrightApp app;
    ASSERT_TRUE(startWithPartCard(app));
    CMainFrame *frame = app.mpoGetMainFrame();
    CChildFrame *card = frame->moCardFrames().first();
    auto *view = static_cast<CFormwrightView *>(card->mpoGetSurface());
    CFormwrightDoc *doc = card->mpoGetDocument();
    // An undo replaces the card's controls: they are looked up afresh.
    const auto edit = [doc](int n) {
        // `seen` counts the edit boxes passed so far and grows only when the type matches, so n =
        // 1 skips the first edit box and returns the second, whatever other controls lie between.
        int seen = 0;
        for (CardCtrl *c : doc->moGetControls())
            if (c->mlType == kCtrlEdit && seen++ == n)
                return c;
        // The cast gives both return statements the same type, which a lambda without a declared
        // return type needs.
        return static_cast<CardCtrl *>(nullptr);
    };
    const auto date = [doc] { return controlOf(doc, kCtrlDate); };
    // Clears the selection and then selects one by one in the order given, since the first control
    // selected is the one the others are aligned to.
    const auto select = [view](const std::vector<CardCtrl *> &controls) {
        view->mbDeselectAll(nullptr);
        for (CardCtrl *c : controls)
            view->mpoSelect(c->mpoGetView(view));
    };
    // Refreshes the menu state before reading it. False means that the command is missing or
    // disabled, so a test can also check that a command is not available.
    const auto run = [frame](int id) {
        frame->mvUpdateCommandUI();
        QAction *a = frame->mpoMenuAction(id);
        if (!a || !a->isEnabled())
            return false;
        a->trigger();
        return true;
    };
    ASSERT_TRUE(edit(0) && edit(1) && date());
    // Select All is on the Edit menu.
    ASSERT_TRUE(run(32800));
    EXPECT_EQ(view->moSelectedCtrls().size(), doc->moGetControls().size());

    // The control selected first is the reference, not the leftmost.
    date()->mpoGetView(view)->mvMove(hs::Rect(30, 250, 150, 270));
    // Taken after the date was moved and before any command; each undo below must return to these
    // values.
    const hs::Rect edit0 = edit(0)->moRect, edit1 = edit(1)->moRect;
    // The date spans 30 to 150 across and 250 to 270 down, so it is 120 by 20. The first edit box
    // is 200 wide: aligned left it spans 30 to 230, aligned right it ends at 150 and starts at
    // -50, and made the same size it spans 10 to 130. The last command changes the vertical place
    // alone, to 250 to 270.
    const struct
    {
        int command;
        hs::Rect first, second;
    } rows[] = {
        {32793, hs::Rect(30, 40, 230, 60), hs::Rect(30, 80, 150, 100)}, // left
        {32795, hs::Rect(-50, 40, 150, 60), hs::Rect(30, 80, 150, 100)}, // right
        {32787, hs::Rect(10, 40, 130, 60), hs::Rect(10, 80, 130, 100)}, // same size
        {32798, hs::Rect(10, 250, 210, 270), hs::Rect(10, 250, 130, 270)}, // horizontal centre
    };
    for (const auto &row : rows) {
        select({date(), edit(0), edit(1)});
        // The present state is marked and saved before the command runs, so that the one undo
        // below has this state to return to.
        view->moUndo().mvMarkModified();
        view->moUndo().mvSaveState();
        // The command's number is printed on failure, since the rows share the same lines of code.
        ASSERT_TRUE(run(row.command)) << row.command;
        EXPECT_EQ(edit(0)->moRect, row.first) << row.command;
        EXPECT_EQ(edit(1)->moRect, row.second) << row.command;
        // The reference control itself must stay where it is.
        EXPECT_EQ(date()->moRect, hs::Rect(30, 250, 150, 270)) << row.command;
        // Command 57643 is Undo. The rectangles are compared through `edit(n)` again because
        // pointers taken before the undo no longer belong to the card.
        ASSERT_TRUE(run(57643)) << row.command;
        EXPECT_EQ(edit(0)->moRect, edit0) << row.command;
        EXPECT_EQ(edit(1)->moRect, edit1) << row.command;
    }
    // One control selected: nothing to align to.
    select({edit(0)});
    // False here means that the menu entry is disabled, not that the command ran and did nothing.
    EXPECT_FALSE(run(32793));

    // Glue Top: only the second has it, so both get it; again clears both;
    // the other glue bits stay.
    edit(1)->mlOptionBits = 2 | 1;
    select({edit(0), edit(1)});
    frame->mvUpdateCommandUI();
    // The entry is checked although just one of the two selected controls has the bit.
    EXPECT_TRUE(frame->mpoMenuAction(32813)->isChecked());
    ASSERT_TRUE(run(32813));
    // First run: one control lacks the bit, so it is set on both, 0 becoming 2 and 3 staying 3.
    // Second run: both have it, so it is cleared, 2 becoming 0 and 3 becoming 1.
    EXPECT_EQ(edit(0)->mlOptionBits, 2);
    EXPECT_EQ(edit(1)->mlOptionBits, 3);
    ASSERT_TRUE(run(32813));
    EXPECT_EQ(edit(0)->mlOptionBits, 0);
    EXPECT_EQ(edit(1)->mlOptionBits, 1);
    ASSERT_TRUE(run(57643));
    // The undo takes back the second run alone: the value is 3 again, as after the first run.
    EXPECT_EQ(edit(1)->mlOptionBits, 3);

    // The card type, checked on the menu, and one undo step.
    ASSERT_TRUE(run(32826));
    // The type has to change in the document at once, before the menu is refreshed.
    EXPECT_EQ(doc->moCard().meGetType(), CardType_Item);
    frame->mvUpdateCommandUI();
    EXPECT_TRUE(frame->mpoMenuAction(32826)->isChecked());
    EXPECT_FALSE(frame->mpoMenuAction(32819)->isChecked());
    ASSERT_TRUE(run(57643));
    EXPECT_EQ(doc->moCard().meGetType(), CardType_File);

    // The cursor shows the handle under it.
    select({edit(0)});
    const hs::Rect r = edit(0)->moRect;
    // Three pixels to the right of the edge and halfway down, at (213, 50) for a box from 10 to
    // 210 and 40 to 60: outside the control, but on its right handle.
    sendMove(view, QPoint(r.right + 3, (r.top + r.bottom) / 2));
    EXPECT_EQ(view->cursor().shape(), Qt::SizeHorCursor);
    // This point is inside the control and away from its edges, so the cursor offers to move it
    // rather than resize it.
    sendMove(view, QPoint(r.left + 20, r.top + 5));
    EXPECT_EQ(view->cursor().shape(), Qt::SizeAllCursor);
}

TEST_F(CardEditor, GridSettingsAndTheAboutBox)
{
    CFormwrightApp app;
    ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright"))));
    CMainFrame *frame = app.mpoGetMainFrame();
    // A known value to start from, so that the dialog's first text can be checked.
    gAppState().snapSize = 8;
    // Unchecking the grid stores the spacing negated; 2 is refused.
    m_prompts->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        // One opening of the dialog covers a refused and an accepted input: after the refusal the
        // dialog is still usable, so the function corrects the number and goes on.
        auto &dialog = static_cast<GridTuneboxDlg &>(d);
        auto *spacing = findControlAs<QLineEdit>(&dialog, GridTuneboxDlg::kSpacing);
        EXPECT_EQ(spacing->text(), QStringLiteral("8"));
        spacing->setText(QStringLiteral("2"));
        dialog.accept();
        EXPECT_FALSE(dialog.mbValidated());
        spacing->setText(QStringLiteral("8"));
        findControlAs<QCheckBox>(&dialog, GridTuneboxDlg::kDisplayGrid)->setChecked(false);
        // Without a grid there is no spacing to edit, so the field is locked but keeps its 8.
        EXPECT_FALSE(spacing->isEnabled());
        dialog.accept();
    });
    // For the message about the allowed range, which the spacing of 2 raises inside the dialog.
    m_prompts->pushAnswer(IDOK);
    frame->mvOnCommand(32802);
    EXPECT_TRUE(asked(QStringLiteral("between 3 and 50")));
    // The sign carries the check box and the amount the spacing: -8 means a spacing of 8 with the
    // grid not shown.
    EXPECT_EQ(gAppState().snapSize, -8);
    // Read back from the stored settings, so the value was saved as well as set in memory.
    EXPECT_EQ(CFormwrightApp::siReadSnapSize(), -8);
    m_prompts->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        auto &dialog = static_cast<GridTuneboxDlg &>(d);
        // Opened again with -8, the dialog has to take the number apart: the box is unchecked and
        // the spacing reads 8, without a sign.
        EXPECT_FALSE(findControlAs<QCheckBox>(&dialog, GridTuneboxDlg::kDisplayGrid)->isChecked());
        findControlAs<QCheckBox>(&dialog, GridTuneboxDlg::kDisplayGrid)->setChecked(true);
        EXPECT_EQ(findControlAs<QLineEdit>(&dialog, GridTuneboxDlg::kSpacing)->text(), QStringLiteral("8"));
        dialog.accept();
    });
    frame->mvOnCommand(32802);
    EXPECT_EQ(gAppState().snapSize, 8);

    QStringList about;
    // Copies the texts while the dialog exists; they are compared after it has closed.
    m_prompts->pushModalAnswer(QDialog::Accepted, [&about](QDialog &dialog) {
        about.append(findControlAs<QLineEdit>(&dialog, CAboutDlg::kClient)->text());
        about.append(findControlAs<QLineEdit>(&dialog, CAboutDlg::kBuild)->text());
    });
    frame->mpoMenuAction(57664)->trigger();
    EXPECT_EQ(about, (QStringList {QStringLiteral("<not installed>"), QStringLiteral("34.2 (B2)")}));
}

// A card file carries the card's variables, serial numbers, card lists and
// images to another vault; a second import meets every one of them as a
// namesake.
TEST_F(CardEditor, ACardFileCarriesItsDefinitionsToAnotherVault)
{
    // Builds a card that refers to each kind of definition, exports it, replaces the vault by one
    // without them and imports the file three times: once refused by the vault, once with success
    // and once against namesakes.
    RefPtr<Db> db = login();
    gAppState().db = db;
    gAppState().vaultName = kVault;
    // Both libraries are single objects for the whole process and hold the contents of one vault,
    // so they are loaded here and must be emptied before the vault is replaced.
    ASSERT_TRUE(VarLib::instance().mbInit(db.get(), kVault));
    ASSERT_TRUE(SerialNumberLib::instance().mbLoad(db.get()));
    // A small picture encoded in memory; its bytes are kept in `png` and compared with what the
    // other vault holds at the end.
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    {
        ASSysFileCatalogQuerion catalog(db->mpoGetSp());
        ASFileHandler handler(&catalog, kVault, QString(), 0);
        ASSERT_EQ(handler.mhSetVault(kVault), S_OK);
        std::int32_t id = 0;
        ASSERT_EQ(handler.mhAddFileFromBuffer(QStringLiteral("logo.png"), 0, true, png.constData(), png.size(), &id),
                  S_OK);
    }
    // The lists come back as plain pointers that the caller has to delete, here and in each later
    // call.
    std::vector<SpPicklore::CardList *> lists;
    ASSERT_EQ(db->mpoGetSp()->mpoGetSp<SpPicklore>()->mhGetLists(lists), S_OK);
    ASSERT_EQ(lists.size(), 1u);
    // The id of the list in the source vault. The import must not keep it but use the id that the
    // list gets in the new vault.
    const std::int32_t colours = std::int32_t(lists.front()->mlID);
    for (auto *l : lists)
        delete l;
    lists.clear();

    CardDesignDoc doc;
    ASSERT_TRUE(doc.mbLoadCard(db.get(), cardIdOf(db.get(), QStringLiteral("Part Card"))));
    std::vector<CardCtrl *> edits;
    for (CardCtrl *c : doc.moGetControls())
        if (c->mlType == kCtrlEdit)
            edits.push_back(c);
    ASSERT_EQ(edits.size(), 2u);
    edits[0]->moSerialName = QStringLiteral("Serial");
    // With 104 the control takes its values from the card list named by `mlCardListID`; with 105,
    // on the second edit box, the list depends on the value of a variable.
    edits[0]->mlSpecialValue = 104;
    edits[0]->mlCardListID = colours;
    edits[1]->mlSpecialValue = 105;
    edits[1]->moListByVar.moVariable = QStringLiteral("PartNo");
    VarDefData sourcePartNo;
    sourcePartNo.moName = QStringLiteral("PartNo");
    // Filled in from the name alone; the id that it delivers is the one the control needs next.
    ASSERT_TRUE(VarLib::instance().mbGetVarDef(sourcePartNo, 0));
    edits[1]->moListByVar.mlVariableID = sourcePartNo.mlID;
    // When PartNo has the value "A-1" the control shows the Colours list. This hides a list id
    // inside a map, a second place that the import has to translate.
    edits[1]->moListByVar.moValueToList = {{QStringLiteral("A-1"), colours}};
    const hs::Rect imageRect(200, 10, 240, 40);
    CardCtrl *image = doc.mpoCreateCtrl(kCtrlImage, &imageRect);
    image->moText = QStringLiteral("logo.png");
    // Creating the control does not yet make it part of the card as the test needs it; it is
    // registered after its text is set.
    doc.mvRegisterCtrl(image, true);
    const QString file = tempDir() + QStringLiteral("/part.crd");
    // The export asks for a file name, so the answer has to be waiting before the call.
    exporttest::pushExportAnswer(*m_prompts, file);
    ASSERT_TRUE(doc.mbExportToFile());
    EXPECT_EQ(doc.moGetPathName(), file);
    // An exported card belongs to no folder of a vault, so the folder id is 0.
    EXPECT_EQ(doc.moCard().moGetProjectID().mlGet(), 0);

    // The other vault.
    VarLib::instance().mbInit(nullptr, QString());
    // Both libraries, the shared state and the local variable each refer to the old vault; all are
    // released before the new one is set up.
    SerialNumberLib::instance().mbLoad(nullptr);
    gAppState().db = RefPtr<Db>();
    db = RefPtr<Db>();
    seed(kTargetVault);
    // A fatal failure inside `seed` leaves only that function, so the test has to ask for it and
    // stop here.
    ASSERT_FALSE(HasFatalFailure());
    db = login();
    gAppState().db = db;
    ASSERT_TRUE(VarLib::instance().mbInit(db.get(), kVault));
    ASSERT_TRUE(SerialNumberLib::instance().mbLoad(db.get()));

    const auto importInto = [&](CardDesignDoc &target) { return target.OnOpenDocument(file); };
    // The vault refuses the list's rows once its record is written (a
    // trigger): the file is refused with the list named and the vault holds
    // no list, as before the file was opened.
    {
        // A raw connection beside the editor's own, used just to place the trigger and to take it
        // away again.
        const std::unique_ptr<querion::Db> raw = vaultDatabase();
        ASSERT_TRUE(raw);
        ASSERT_EQ(raw->exec("CREATE TRIGGER refuse_rows BEFORE INSERT ON card_list_rows"
                            " BEGIN SELECT RAISE(ABORT, 'the rows are refused'); END"),
                  S_OK);
        // Cleared so that the check for the message below cannot be met by an earlier one.
        m_prompts->clearRecords();
        m_prompts->pushAnswer(IDOK);
        CardDesignDoc refused;
        EXPECT_FALSE(importInto(refused));
        // Dropped before the remaining checks, because the next import has to be able to write the
        // rows.
        ASSERT_EQ(raw->exec("DROP TRIGGER refuse_rows"), S_OK);
        EXPECT_TRUE(asked(QStringLiteral("The card list \"Colours\" could not be added to the vault")));
        ASSERT_EQ(db->mpoGetSp()->mpoGetSp<SpPicklore>()->mhGetLists(lists), S_OK);
        // The list's record was written before its rows were refused, so an empty result shows
        // that the record was taken back too.
        EXPECT_TRUE(lists.empty()) << "no list without its rows";
        for (auto *l : lists)
            delete l;
        lists.clear();
    }
    CardDesignDoc first;
    // The same file into a new document, now that the trigger is gone: the earlier refusal must
    // leave nothing that hinders it.
    ASSERT_TRUE(importInto(first));
    // Every kind arrived.
    VarDefData partNo;
    partNo.moName = QStringLiteral("PartNo");
    // The target vault was seeded with "Weight" alone, so PartNo can have come only from the file.
    EXPECT_TRUE(VarLib::instance().mbGetVarDef(partNo, 0));
    SerialNumber serial;
    ASSERT_TRUE(SerialNumberLib::instance().mbFindSerialNumber(QStringLiteral("Serial"), serial));
    EXPECT_EQ(serial.moData, QStringLiteral("SN-%d"));
    // The counter travels with the serial number; it does not start anew in the other vault.
    EXPECT_EQ(serial.mlCounter, 7);
    ASSERT_EQ(db->mpoGetSp()->mpoGetSp<SpPicklore>()->mhGetLists(lists), S_OK);
    ASSERT_EQ(lists.size(), 1u);
    // The list's id in this vault, against which the controls of both imports are checked.
    const long newList = lists.front()->mlID;
    EXPECT_EQ(lists.front()->moName.moGetText(), QStringLiteral("Colours"));
    for (auto *l : lists)
        delete l;
    lists.clear();
    std::vector<SpPicklore::CardListRow> rows;
    ASSERT_EQ(db->mpoGetSp()->mpoGetSp<SpPicklore>()->mhGetRows(newList, rows), S_OK);
    ASSERT_EQ(rows.size(), 2u);
    // Row 1 is "Blue" with the alias "B" from the source, so aliases are carried along with the
    // values.
    EXPECT_EQ(rows[1].moAlias.moGetText(), QStringLiteral("B"));
    std::vector<CardCtrl *> imported;
    for (CardCtrl *c : first.moGetControls())
        if (c->mlType == kCtrlEdit)
            imported.push_back(c);
    ASSERT_EQ(imported.size(), 2u);
    // The direct reference, the list inside the value map and the variable must each hold this
    // vault's ids, not those written in the source vault.
    EXPECT_EQ(imported[0]->mlCardListID, newList);
    EXPECT_EQ(imported[1]->moListByVar.moValueToList.at(QStringLiteral("A-1")), newList);
    EXPECT_EQ(imported[1]->moListByVar.mlVariableID, partNo.mlID);
    {
        ASSysFileCatalogQuerion catalog(db->mpoGetSp());
        ASFileHandler handler(&catalog, kVault, QString(), 0);
        ASSERT_EQ(handler.mhSetVault(kVault), S_OK);
        std::int32_t id = 0;
        ASSERT_TRUE(SUCCEEDED(handler.mhGetSysFileID(QStringLiteral("logo.png"), 0, id)) && id > 0);
        QByteArray bytes;
        ASSERT_EQ(handler.mhGetFileToBuffer(id, 0, bytes), S_OK);
        // Compared byte for byte, so the image was carried unchanged and not encoded again.
        EXPECT_EQ(bytes, png);
    }
    // The card is new here: Save goes through Save As.
    EXPECT_EQ(first.moCard().mlGetCardID(), 0);

    // Namesakes: the vault's serial number and image stay as they are, and
    // the card list, now the vault's own and identical, is the same list.
    CardDesignDoc second;
    // The first import has put the definitions into the vault, so this time the file meets each of
    // them under its own name.
    ASSERT_TRUE(importInto(second));
    ASSERT_TRUE(SerialNumberLib::instance().mbFindSerialNumber(QStringLiteral("Serial"), serial));
    EXPECT_EQ(serial.mlCounter, 7);
    EXPECT_EQ(second.miCountControls(), first.miCountControls());
    for (CardCtrl *c : second.moGetControls()) {
        if (c->mlType == kCtrlEdit && c->mlSpecialValue == 104) {
            // A copy of the list would have an id of its own; the old id shows that the existing
            // list was reused.
            EXPECT_EQ(c->mlCardListID, newList);
        }
    }
    ASSERT_EQ(db->mpoGetSp()->mpoGetSp<SpPicklore>()->mhGetLists(lists), S_OK);
    EXPECT_EQ(lists.size(), 1u) << "no second list";
    for (auto *l : lists)
        delete l;

    // Emptied in the same way as before the change of vault, so that the next test does not find
    // libraries tied to this one.
    VarLib::instance().mbInit(nullptr, QString());
    SerialNumberLib::instance().mbLoad(nullptr);
    gAppState().db = RefPtr<Db>();
}

// "/installcard" and "/setup" install cards without a window and end with
// the exit codes of the batch modes.
TEST_F(CardEditor, BatchInstallationInstallsCardsWithoutAWindow)
{
    // A card file of the vault's own card, exported once.
    {
        // The block prepares the card files and then releases the libraries and the connection, so
        // that the program runs below start without any state.
        RefPtr<Db> db = login();
        gAppState().db = db;
        gAppState().vaultName = kVault;
        ASSERT_TRUE(VarLib::instance().mbInit(db.get(), kVault));
        ASSERT_TRUE(SerialNumberLib::instance().mbLoad(db.get()));
        CardDesignDoc doc;
        ASSERT_TRUE(doc.mbLoadCard(db.get(), cardIdOf(db.get(), QStringLiteral("Part Card"))));
        // The new name keeps the installed card apart from "Part Card", which is still in the
        // vault.
        doc.moCard().mvSetName(QStringLiteral("Installed Card"));
        ASSERT_TRUE(doc.mbExportToPath(tempDir() + QStringLiteral("/installed.crd")));
        CardDesignDoc folderCard;
        ASSERT_TRUE(folderCard.mbInitNewCard(QStringLiteral("Default Folder Card"), CardType_Folder));
        QDir(tempDir()).mkpath(QStringLiteral("defaults"));
        // The three files hold the same card and differ in name alone, so the number of cards
        // found at the end tells how many file names were accepted.
        ASSERT_TRUE(folderCard.mbExportToPath(tempDir() + QStringLiteral("/defaults/all(.)_gb.crd")));
        ASSERT_TRUE(folderCard.mbExportToPath(tempDir() + QStringLiteral("/defaults/other(.)_gb.crd")));
        ASSERT_TRUE(folderCard.mbExportToPath(tempDir() + QStringLiteral("/defaults/noparens_gb.crd")));
        VarLib::instance().mbInit(nullptr, QString());
        SerialNumberLib::instance().mbLoad(nullptr);
        gAppState().db = RefPtr<Db>();
        gAppState().vaultName.clear();
    }
    long projects = 0;
    {
        RefPtr<Db> db = login();
        ASSERT_EQ(
            db->mpoGetSp()->mpoGetSp<SpProject>()->mhGetProjectIDFromPath(projects, SpStr(QStringLiteral("Projects"))),
            S_OK);
        // The root folder is 1, so a larger id makes sure that the check of the folder below
        // cannot be met by a card that landed in the root.
        ASSERT_GT(projects, 2);
    }
    {
        CFormwrightApp app;
        // The letters after the number are deliberate: the folder id has to be read from the
        // leading digits. InitInstance returns false because a batch run has no window and needs
        // no event loop.
        EXPECT_FALSE(app.InitInstance(CommandLine(QStringLiteral("Formwright /installcard /V:CardVault /F:%1abc \"%2\"")
                                                      .arg(projects)
                                                      .arg(tempDir() + QStringLiteral("/installed.crd")))));
        EXPECT_EQ(app.mpoGetMainFrame(), nullptr);
        // The result of the batch is read from the exit code, since the return value above is
        // false on success as well.
        EXPECT_EQ(app.ExitInstance(0), 0);
    }
    RefPtr<Db> db = login();
    const long installed = cardIdOf(db.get(), QStringLiteral("Installed Card"));
    ASSERT_NE(installed, 0);
    CardNfoEx info;
    info.mlCardID = std::int32_t(installed);
    ASSERT_EQ(db->mpoGetSp()->mpoGetSp<SpCard>()->mhGetCard(info), S_OK);
    // The card lies in the folder given on the command line, so "abc" did not spoil the number.
    EXPECT_EQ(info.mlProjectID, projects);

    // "/setup" with the default cards of a set; a set named with capitals
    // finds the file of the same set in small letters, "all" belongs to
    // every set, and a file of another set or without parentheses is left.
    {
        CFormwrightApp app;
        // Points the program at the three prepared files instead of the installed default cards.
        app.mvSetDefaultCardsFolder(tempDir() + QStringLiteral("/defaults"));
        EXPECT_FALSE(app.InitInstance(
            CommandLine(QStringLiteral("Formwright /setup MINE CardVault Admin %1 /silent").arg(kAdminPassword))));
        EXPECT_EQ(app.ExitInstance(0), 0);
    }
    Lst<CardNfoEx *> cards;
    // The filter is passed by address, so it needs a variable.
    const CardType folder = CardType_Folder;
    ASSERT_EQ(db->mpoGetSp()->mpoGetSp<SpCard>()->mhGetCards(cards, &folder, 0, false, true), S_OK);
    int defaults = 0;
    for (CardNfoEx *c : cards) {
        defaults += c->moName.moGetText() == QStringLiteral("Default Folder Card") ? 1 : 0;
        delete c;
    }
    // The set "MINE" has no file of its own here, so exactly one of the three was installed: the
    // one for "all".
    EXPECT_EQ(defaults, 1);

    // A wrong password ends with exit code 1 and, silent, shows nothing.
    {
        CFormwrightApp app;
        // Cleared first, so that an empty list of records afterwards speaks for this run alone.
        m_prompts->clearRecords();
        EXPECT_FALSE(
            app.InitInstance(CommandLine(QStringLiteral("Formwright /setup all CardVault Admin wrong /silent"))));
        EXPECT_EQ(app.ExitInstance(0), 1);
        EXPECT_TRUE(m_prompts->records().isEmpty());
    }
    // The program itself: a parameter file with an empty line fails.
    QFile params(tempDir() + QStringLiteral("/params.txt"));
    ASSERT_TRUE(params.open(QIODevice::WriteOnly | QIODevice::Text));
    // The first line names a card file that exists; the second newline adds the empty line that
    // has to make the run fail.
    params.write((tempDir() + QStringLiteral("/installed.crd\n\n")).toUtf8());
    params.close();
    QProcess program;
    // Started as a process of its own, so the exit code checked is the one a calling script would
    // get.
    program.start(QStringLiteral(HS_BIN_DIR "/Formwright"),
                  {QStringLiteral("/setup"), QStringLiteral("all"), kVault, QStringLiteral("Admin"), kAdminPassword,
                   QStringLiteral("/paramfile:") + params.fileName(), QStringLiteral("/silent")});
    // A program that waited for a user would never end; the limit of 60 seconds turns that into a
    // failure.
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 1);
}

// The folder tree reads a branch when it opens and forgets it when it
// closes, so a folder added meanwhile shows.
TEST_F(CardEditor, TheFolderTreeReadsABranchWhenItOpens)
{
    // Opens and closes one branch and adds a folder to the vault in between, behind the tree's
    // back, to see that reopening reads the folders again.
    RefPtr<Db> db = login();
    long admin = 0;
    ASSERT_TRUE(db->mbGetLoggedInUsersID(admin));
    DbTreeCtrl tree;
    ASSERT_TRUE(tree.mbInit(db->mpoGetSp(), admin, QIcon(), QIcon(), QIcon(), QIcon(), 1, kVault, false));
    QTreeWidgetItem *root = tree.topLevelItem(0);
    ASSERT_TRUE(root);
    // Closed, the root has no child items but still shows the indicator, or a user would have
    // nothing to open.
    EXPECT_EQ(root->childCount(), 0);
    EXPECT_EQ(root->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    root->setExpanded(true);
    // The children appear while the item is being expanded, so no event handling is needed before
    // the count.
    ASSERT_EQ(root->childCount(), 1);
    QTreeWidgetItem *projects = root->child(0);
    EXPECT_EQ(projects->text(0), QStringLiteral("Projects"));
    // Projects has no subfolder yet, and the tree knows that without the branch having been
    // opened.
    EXPECT_EQ(projects->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    const long projectsId = tree.mlFolderOf(projects);
    ASSERT_GT(projectsId, 1);
    tree.setCurrentItem(projects);
    EXPECT_EQ(tree.mlGetSelectedFolder(), projectsId);

    long added = 0;
    // Added straight to the vault; the tree is not told.
    ASSERT_EQ(
        db->mpoGetSp()->mpoGetSp<SpProject>()->mhAddFolder(admin, projectsId, SpStr(QStringLiteral("Drawings")), added),
        S_OK);
    root->setExpanded(false);
    // The items of the branch are gone, so `projects` must not be used from here on; the code
    // below fetches the child again.
    EXPECT_EQ(root->childCount(), 0);
    EXPECT_EQ(tree.mlGetSelectedFolder(), 1); // the branch went, the root is current
    root->setExpanded(true);
    ASSERT_EQ(root->childCount(), 1);
    // The same folder now offers to be opened, because it was read again together with its new
    // subfolder.
    EXPECT_EQ(root->child(0)->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    root->child(0)->setExpanded(true);
    ASSERT_EQ(root->child(0)->childCount(), 1);
    // The id delivered when the folder was added is found on the item, so the new entry is that
    // folder.
    EXPECT_EQ(tree.mlFolderOf(root->child(0)->child(0)), added);
}

// The card editor as a user sees it, with screenshots in build/screenshots:
// a stored card whose control is moved and whose window is closed shows the
// real question box; a new card saved through the card dialog, opened again
// from the Open Card dialog, exported and opened in another vault.
TEST_F(CardEditor, ScreenshotsOfASessionWithTheCardEditor)
{
    // The screenshots go to a directory beside the one with the programs.
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    dir.mkpath(QStringLiteral("screenshots"));
    // Lets pending painting finish, saves the widget's picture and returns it, so that a caller
    // can check it further.
    const auto shoot = [&dir](QWidget *w, const char *name) {
        QCoreApplication::processEvents();
        const QImage image = w->grab().toImage();
        EXPECT_TRUE(image.save(dir.filePath(QStringLiteral("screenshots/") + QString::fromLatin1(name))));
        return image;
    };
    CFormwrightApp app;
    ASSERT_TRUE(startWithPartCard(app));
    CMainFrame *frame = app.mpoGetMainFrame();
    // A fixed size keeps the pictures comparable from run to run.
    frame->resize(1100, 700);
    CChildFrame *card = frame->moCardFrames().first();
    auto *view = static_cast<CFormwrightView *>(card->mpoGetSurface());
    dragOn(view, QPoint(40, 18), QPoint(160, 130));
    ASSERT_TRUE(card->mpoGetDocument()->IsModified());

    // The question is a real box: it is read, photographed and cancelled.
    QString question;
    // `card->close()` below does not return while the box is open, so the box has to be handled
    // from a timer that fires in the box's own event loop.
    QTimer watcher;
    watcher.setInterval(50);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        QWidget *box = QApplication::activeModalWidget();
        // The box is not up yet; the next tick, 50 ms later, looks again.
        if (!box)
            return;
        // Stopped before the picture is taken, because `shoot` handles events and a further tick
        // would enter this function a second time.
        watcher.stop();
        for (QLabel *label : box->findChildren<QLabel *>())
            question += label->text();
        shoot(box, "formwright-close-question.png");
        const QList<QAbstractButton *> buttons = box->findChildren<QAbstractButton *>();
        // Button texts can hold a "&" for the keyboard shortcut; it is removed before the
        // comparison.
        for (QAbstractButton *b : buttons)
            if (b->text().remove(QLatin1Char('&')) == QStringLiteral("Cancel"))
                b->click();
    });
    // Real boxes are wanted for this one question; scripting is switched on again as soon as the
    // close has returned.
    alertpane::prompter().setInteractive();
    watcher.start();
    EXPECT_FALSE(card->close());
    alertpane::prompter().setScripted();
    EXPECT_TRUE(question.contains(QStringLiteral("Do you want to save the changes you made to Part Card?")));
    EXPECT_EQ(frame->moCardFrames().size(), 1);
    shoot(frame, "formwright-moved-control.png");
    // With the flag cleared the close below has no changes to ask about.
    card->mpoGetDocument()->SetModifiedFlag(false);
    card->close();
    QCoreApplication::processEvents();

    // A new card, saved with Save As through the card dialog.
    frame->mvOnCommand(57600);
    ASSERT_EQ(frame->moCardFrames().size(), 1);
    card = frame->moCardFrames().first();
    view = static_cast<CFormwrightView *>(card->mpoGetSurface());
    view->mbOnInsertMode(32781);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    // An edit box bound to a new variable with a default value, and a drop
    // list bound to a card list, through their property pages.
    {
        // The list is added over a connection of its own while the editor is running, before the
        // control that uses it is placed.
        RefPtr<Db> db = login();
        SpPicklore::CardList materials;
        materials.moName = QStringLiteral("Materials");
        // The call fills in the id of the new list, which the rows need next.
        ASSERT_EQ(db->mpoGetSp()->mpoGetSp<SpPicklore>()->mhAddList(materials, 2, false), S_OK);
        ASSERT_EQ(db->mpoGetSp()->mpoGetSp<SpPicklore>()->mhSetRows(
                      materials.mlID, {SpPicklore::CardListRow {SpStr(QStringLiteral("Oak")), SpStr()}}, 2),
                  S_OK);
    }
    // Asks for the current page each time, because the page changes with the selected control.
    // Gives null when no page is shown.
    const auto pageCtl = [frame](int id) {
        PropVanilla *page = frame->mpoPropertiesBar()->mpoGetCurrentPage();
        return page ? findControl(page, id) : nullptr;
    };
    view->mbOnInsertMode(32778);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 50));
    // Two dialogs, one inside the other: the list of variables is open when this function runs,
    // and its button 1102 opens the editor. The answer for the editor is pushed just before that
    // click. The list itself is left with Rejected, yet the new variable stays, as the next choice
    // shows.
    m_prompts->pushModalAnswer(QDialog::Rejected, [this](QDialog &list) {
        m_prompts->pushModalAnswer(QDialog::Accepted, [](QDialog &editor) {
            findControlAs<QLineEdit>(&editor, 1001)->setText(QStringLiteral("Material"));
        });
        findControlAs<QPushButton>(&list, 1102)->click();
    });
    static_cast<QPushButton *>(pageCtl(1105))->click(); // "Variables..."
    choose(static_cast<QComboBox *>(pageCtl(1006)), QStringLiteral("Material"));
    static_cast<QRadioButton *>(pageCtl(1075))->click(); // "Text value"
    static_cast<QLineEdit *>(pageCtl(1229))->setText(QStringLiteral("Oak"));
    // The list page reads the standard-value lists: this installation has no
    // standard-values file, which a designer not told before is told once.
    Registry told;
    // The mark is kept in the user's registry and outlives a run, so it is deleted to make the
    // message appear here each time.
    if (told.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Card Editor\\Settings"), KEY_ALL_ACCESS,
                    false))
        told.mbDeleteValue(QStringLiteral("StdValMissingTold"));
    // For the message about the missing file, which comes up when the list control is placed.
    m_prompts->pushAnswer(IDOK);
    view->mbOnInsertMode(32784);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(20, 90));
    EXPECT_TRUE(asked(QStringLiteral("No standard-values file is installed")));
    // The properties bar now shows the page of the new control, so the same control id 1006 means
    // this control's variable.
    choose(static_cast<QComboBox *>(pageCtl(1006)), QStringLiteral("Description"));
    static_cast<QRadioButton *>(pageCtl(1025))->click(); // "Special Value:"
    choose(static_cast<QComboBox *>(pageCtl(1026)), QStringLiteral("Materials"));
    shoot(frame, "formwright-list-bound.png");
    m_prompts->pushModalAnswer(QDialog::Accepted, [&shoot](QDialog &d) {
        findControlAs<QLineEdit>(&d, CardDlg::kNameEdit)->setText(QStringLiteral("Screw Card"));
        findControlAs<QLineEdit>(&d, CardDlg::kExtensionsEdit)->setText(QStringLiteral("ipt"));
        // Sized to its contents so that the picture shows the dialog without cut-off parts.
        d.resize(d.sizeHint());
        shoot(&d, "formwright-save-as.png");
        findControlAs<QPushButton>(&d, CardDlg::kOk)->click();
    });
    // Save As is chosen outright here, whereas the earlier test reached the same dialog through
    // Save.
    frame->mpoMenuAction(57604)->trigger();
    EXPECT_EQ(card->windowTitle(), QStringLiteral("Screw Card"));
    card->close();
    QCoreApplication::processEvents();

    // Opened again from the Open Card dialog.
    m_prompts->pushModalAnswer(QDialog::Accepted, [&shoot](QDialog &d) {
        auto &dialog = static_cast<CardDlg &>(d);
        for (int i = 0; i < dialog.miRowCount(); ++i)
            if (dialog.moRowText(i, 0).endsWith(QLatin1String("Screw Card")))
                dialog.mvSelectRows({i});
        d.resize(d.sizeHint());
        // The picture is taken after the row was selected, so the selection is part of it.
        const QImage shot = shoot(&d, "formwright-open-card.png");
        EXPECT_FALSE(shot.isNull());
        findControlAs<QPushButton>(&dialog, CardDlg::kOk)->click();
    });
    frame->mpoMenuAction(57601)->trigger();
    ASSERT_EQ(frame->moCardFrames().size(), 1);
    card = frame->moCardFrames().first();
    EXPECT_EQ(card->mpoGetDocument()->moCard().moGetName(), QStringLiteral("Screw Card"));
    {
        // The bindings hold.
        CFormwrightDoc *reopened = card->mpoGetDocument();
        // The card has one edit box and one drop list, so looking for the first control of each
        // type is enough.
        CardCtrl *edit = controlOf(reopened, kCtrlEdit);
        CardCtrl *list = controlOf(reopened, kCtrlComboDropList);
        ASSERT_TRUE(edit && list);
        EXPECT_EQ(edit->moVariable, QStringLiteral("Material"));
        // The default type 1 together with the text "Oak" is what "Text value" on the property
        // page led to.
        EXPECT_EQ(edit->mlDefaultType, 1);
        EXPECT_EQ(edit->moDefault, QStringLiteral("Oak"));
        EXPECT_EQ(list->moVariable, QStringLiteral("Description"));
        // Choosing "Materials" as the special value must be stored as 104 with a list id; the id
        // differs from vault to vault, so it is only checked to be nonzero.
        EXPECT_EQ(list->mlSpecialValue, 104);
        EXPECT_NE(list->mlCardListID, 0);
    }
    shoot(frame, "formwright-reopened.png");

    // Exported to a card file, then opened in another vault.
    const QString file = tempDir() + QStringLiteral("/screw.crd");
    // The answer waits before the export command asks for the file name.
    exporttest::pushExportAnswer(*m_prompts, file);
    frame->mpoMenuAction(32789)->trigger();
    ASSERT_TRUE(QFile::exists(file));
    card->close();
    QCoreApplication::processEvents();
    // The editor keeps running while its vault is replaced, so whatever refers to the old one is
    // released first.
    VarLib::instance().mbInit(nullptr, QString());
    SerialNumberLib::instance().mbLoad(nullptr);
    gAppState().db = RefPtr<Db>();
    seed(kTargetVault);
    ASSERT_FALSE(HasFatalFailure());
    // Connects the running editor to the new vault; the command below needs that connection.
    ASSERT_TRUE(app.mbLogin());
    m_prompts->pushFileAnswer({file});
    frame->mpoMenuAction(32788)->trigger();
    ASSERT_EQ(frame->moCardFrames().size(), 1);
    card = frame->moCardFrames().first();
    EXPECT_EQ(card->mpoGetDocument()->moCard().moGetName(), QStringLiteral("Screw Card"));
    // The three controls placed by the clicks above: at 20, 50 and 90 down.
    EXPECT_EQ(card->mpoGetDocument()->miCountControls(), 3);
    shoot(frame, "formwright-imported.png");
}

// A search card's result column set travels by name: the other vault is
// asked before it gets the set, and a set it has is used without asking.
TEST_F(CardEditor, AResultColumnSetIsAddedToTheOtherVaultWhenTheUserAgrees)
{
    // Exports a search card that refers to a column set and opens it three times in a vault
    // without that set: answered with No, then with Yes, then with the set already there.
    RefPtr<Db> db = login();
    gAppState().db = db;
    gAppState().vaultName = kVault;
    ASSERT_TRUE(VarLib::instance().mbInit(db.get(), kVault));
    ASSERT_TRUE(SerialNumberLib::instance().mbLoad(db.get()));
    long setId = 0;
    // The id is valid in this vault only, which is why the file has to carry the set by its name.
    ASSERT_EQ(db->mpoGetSp()->mpoGetSp<SpColumns>()->mhGetColumnSetID(SpStr(QStringLiteral("Parts View")), setId),
              S_OK);
    CardDesignDoc search;
    ASSERT_TRUE(search.mbInitNewCard(QStringLiteral("Find Parts"), CardType_Search));
    search.moInfo().mlResultType = 3;
    search.moInfo().mlResultColumnSetID = std::int32_t(setId);
    const QString file = tempDir() + QStringLiteral("/search.crd");
    ASSERT_TRUE(search.mbExportToPath(file));

    // The same release as in the other tests that change vaults: libraries, shared state, then the
    // local reference.
    VarLib::instance().mbInit(nullptr, QString());
    SerialNumberLib::instance().mbLoad(nullptr);
    gAppState().db = RefPtr<Db>();
    db = RefPtr<Db>();
    seed(kTargetVault);
    ASSERT_FALSE(HasFatalFailure());
    db = login();
    gAppState().db = db;
    ASSERT_TRUE(VarLib::instance().mbInit(db.get(), kVault));
    ASSERT_TRUE(SerialNumberLib::instance().mbLoad(db.get()));
    SpColumns *columns = db->mpoGetSp()->mpoGetSp<SpColumns>();
    long found = 0;

    CardDesignDoc refused;
    m_prompts->pushAnswer(IDNO);
    // No refuses the column set, not the card: the file still opens.
    ASSERT_TRUE(refused.OnOpenDocument(file));
    EXPECT_TRUE(asked(QStringLiteral("column view named 'Parts View'")));
    // The reference is cleared, since an id from the source vault would mean nothing here.
    EXPECT_EQ(refused.moInfo().mlResultColumnSetID, 0);
    EXPECT_FALSE(refused.IsModified());
    EXPECT_NE(columns->mhGetColumnSetID(SpStr(QStringLiteral("Parts View")), found), S_OK);

    CardDesignDoc added;
    m_prompts->pushAnswer(IDYES);
    // The same file again, this time with consent; the set must now exist and the card must point
    // at its new id.
    ASSERT_TRUE(added.OnOpenDocument(file));
    ASSERT_EQ(columns->mhGetColumnSetID(SpStr(QStringLiteral("Parts View")), found), S_OK);
    EXPECT_EQ(added.moInfo().mlResultColumnSetID, found);
    // Unlike after No, the document counts as changed once the set was added for it.
    EXPECT_TRUE(added.IsModified());

    // A set of that name is there now: nothing is asked or added.
    m_prompts->clearRecords();
    CardDesignDoc again;
    ASSERT_TRUE(again.OnOpenDocument(file));
    // No answer was pushed either; the empty records show that none was needed.
    EXPECT_TRUE(m_prompts->records().isEmpty());
    Lst<ColumnSet *> sets;
    ASSERT_EQ(columns->mhGetColumnSets(sets, 0), S_OK);
    // Counts by name, so that a second set with the same name would be found even though the
    // lookup by name returns one id.
    int named = 0;
    for (ColumnSet *c : sets) {
        named += c->moName.moGetText() == QStringLiteral("Parts View") ? 1 : 0;
        delete c;
    }
    EXPECT_EQ(named, 1);

    // Leaves the libraries and the shared state empty for whichever test runs next.
    VarLib::instance().mbInit(nullptr, QString());
    SerialNumberLib::instance().mbLoad(nullptr);
    gAppState().db = RefPtr<Db>();
}

} // namespace
