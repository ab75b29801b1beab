// A card opened again from the vault is the card the designer saved: a
// web-card record names the frame it was put in after the frame moved in
// the card's list, a control before it was deleted, the card came from a
// card file with the frame last, or a move was undone; a list controlled by
// a variable shows and stores that variable; a card window that the program
// maximises or restores marks nothing changed, while a sizing by the user
// does; and a click on a list whose items come from a special value or a
// variable changes nothing stored.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/app/webcardhook.h"
#include "cards/design/carddlg.h"
#include "cards/design/formview.h"
#include "cards/design/listbyvar.h"
#include "cards/design/propbar.h"
#include "cards/design/propvalue.h"
#include "cards/design/tests/exportanswer.h"
#include "cards/model/carddoc.h"
#include "cards/model/varlib.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/db.h"
#include "outside/wordhall/controlid.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace dbtest;

namespace reopenedcard {

// "Framed Card": a text, two frames each with an edit box in it. "Frame Last
// Card": its frame stands last in the card's list. "List Card": a simple
// combo box with the items a new one has.
const char kReopenVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "users": [ { "login": "Admin", "fullName": "Administrator" } ],
  "variables": [
    { "name": "PartNo", "type": 1 },
    { "name": "Description", "type": 1 },
    { "name": "Material", "type": 1 },
    { "name": "Revision", "type": 1 },
    { "name": "Finish", "type": 1 },
    { "name": "Weight", "type": 1 }
  ],
  "cards": [
    { "name": "Framed Card", "type": 0, "folder": "Projects", "extensions": ["prt"],
      "width": 500, "height": 360,
      "controls": [
        { "type": "text", "x": 20, "y": 10, "width": 90, "height": 16, "text": "Title" },
        { "type": "frame", "x": 20, "y": 40, "width": 220, "height": 120, "text": "Frame1" },
        { "type": "edit", "x": 30, "y": 60, "width": 150, "height": 22, "variable": "Description" },
        { "type": "frame", "x": 260, "y": 40, "width": 220, "height": 120, "text": "Frame2" },
        { "type": "edit", "x": 270, "y": 60, "width": 150, "height": 22, "variable": "PartNo" }
      ] },
    { "name": "Frame Last Card", "type": 0, "folder": "Projects", "extensions": ["asm"],
      "width": 400, "height": 300,
      "controls": [
        { "type": "edit", "x": 30, "y": 60, "width": 150, "height": 22, "variable": "Description" },
        { "type": "edit", "x": 30, "y": 200, "width": 150, "height": 22, "variable": "PartNo" },
        { "type": "frame", "x": 20, "y": 40, "width": 220, "height": 120, "text": "Frame1" }
      ] },
    { "name": "List Card", "type": 0, "folder": "Projects", "extensions": ["drw"],
      "width": 400, "height": 300,
      "controls": [
        { "type": "combo_simple", "x": 40, "y": 40, "width": 140, "height": 90, "text": "Item1\nItem2",
          "variable": "Material" }
      ] }
  ],
  "cardLists": [ { "name": "Materials", "type": 1, "rows": ["Steel", "Brass"] } ]
})";

constexpr int kSave = 57603;
constexpr int kSaveAs = 57604;
constexpr int kOpen = 57601;
constexpr int kClose = 57602;
constexpr int kImport = 32788;
constexpr int kExport = 32789;
constexpr int kDelete = 32794;
constexpr int kConfigureForWeb = 32829;

// No control stands there on any of the cards.
const QPoint kEmpty(6, 6);

// The rows of one table, each as text, sorted.
using TableRows = std::vector<std::string>;

// A web-card record as the web card page reports it: the control and the
// frame it is put in, by their texts (a variable for an edit box).
struct Placed
{
    QString control;
    QString frame;
};

class ReopenedCard : public CardOnScreen
{
protected:
    const char *description() const override { return kReopenVault; }
    QPoint emptyPlace() const override { return kEmpty; }

    void TearDown() override
    {
        gvSetWebCardEditor(nullptr);
        CardOnScreen::TearDown();
    }

    // Starts the editor on the card with a web card editor (the Edit menu
    // offers "Configure for web..." only then) whose page reports the
    // records of placeForWeb.
    void open(CFormwrightApp &app, const QString &card)
    {
        gvSetWebCardEditor([this](QWidget *, CFormwrightDoc &doc) {
            for (const WebCardCtrlInfoStruct &r : m_webPage)
                doc.mvSetWebCardCtrlInfo(&r);
            doc.SetModifiedFlag(true);
        });
        start(app, card);
    }

    // The main window active again after a dialog, as the user's click
    // makes it.
    void activate()
    {
        m_frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame));
        m_view = m_frame->mpoActiveView();
        ASSERT_TRUE(m_view);
    }

public:
    CFormwrightDoc *doc() const { return m_view->mpoGetDocument(); }
    PropVanilla *barPage() const { return m_frame->mpoPropertiesBar()->mpoGetCurrentPage(); }

    // The top-level control whose text (or variable) is `name`.
    CardCtrl *find(const QString &name) const
    {
        for (CardCtrl *c : doc()->moGetControls())
            if (c->moText == name || c->moVariable == name)
                return c;
        return nullptr;
    }

    static QPoint middle(const CardCtrl *c) { return c->moRect.toQRect().center(); }

    // The text of the frame that the control's web-card record names: empty
    // for no record, "-" for a record without a frame, "?" for a number
    // that is no frame of the card.
    std::string frameOf(const QString &name) const
    {
        const CardCtrl *c = find(name);
        const WebCardCtrlInfoStruct *record = c ? doc()->mpGetWebCardCtrlInfo(c->mlGetNumber()) : nullptr;
        if (!record)
            return std::string();
        if (record->mlFrameID == -1)
            return "-";
        const CardCtrl *frame = doc()->mpoFindCtrl(record->mlFrameID);
        return frame && frame->mlType == kCtrlFrame ? frame->moText.toStdString() : "?";
    }

    // Edit > Configure for web...: the web card page puts each control in
    // its frame (the page's records reach the document as the editor hands
    // them over).
    void placeForWeb(const std::vector<Placed> &placed)
    {
        std::vector<WebCardCtrlInfoStruct> &page = m_webPage;
        page.clear();
        std::int32_t at = 0;
        for (const Placed &p : placed) {
            const CardCtrl *c = find(p.control);
            const CardCtrl *frame = find(p.frame);
            ASSERT_TRUE(c && frame) << p.control.toStdString();
            ++at;
            page.push_back({c->mlGetNumber(), at, frame->mlGetNumber(), at, p.control});
        }
        ASSERT_TRUE(choose(kConfigureForWeb));
        ASSERT_TRUE(doc()->IsModified());
    }

    void key(int key, Qt::KeyboardModifiers mods = Qt::ControlModifier)
    {
        QTest::keyClick(m_view, Qt::Key(key), mods);
        QCoreApplication::processEvents();
    }

    // The stored rows of the card's layout and control tables.
    std::map<std::string, TableRows> cardRows(long id) const
    {
        std::map<std::string, TableRows> out;
        const std::unique_ptr<querion::Db> db = vaultDatabase();
        if (!db)
            return out;
        const std::pair<const char *, const char *> queries[] = {
            {"cards", "SELECT * FROM cards WHERE id = ?"},
            {"card_layout_records", "SELECT * FROM card_layout_records WHERE card_id = ?"},
            {"card_controls", "SELECT * FROM card_controls WHERE card_id = ?"},
        };
        for (const auto &[table, sql] : queries) {
            querion::Rows rows;
            EXPECT_EQ(db->exec(sql, {QVariant::fromValue(qlonglong(id))}, &rows), S_OK) << table;
            TableRows &texts = out[table];
            for (const querion::Row &row : rows) {
                QStringList cells;
                for (const QVariant &v : row)
                    cells << (v.isNull() ? QStringLiteral("NULL") : v.toString());
                texts.push_back(cells.join(QLatin1Char('|')).toStdString());
            }
            std::sort(texts.begin(), texts.end());
        }
        return out;
    }

    // File > Open... of the vault's card of that name.
    void openWithTheDialog(const QString &name)
    {
        m_prompts->pushModalAnswer(QDialog::Accepted, [name](QDialog &d) {
            auto &dialog = static_cast<CardDlg &>(d);
            for (int i = 0; i < dialog.miRowCount(); ++i)
                if (dialog.moRowText(i, 0).endsWith(QLatin1Char('\\') + name))
                    dialog.mvSelectRows({i});
            findControlAs<QPushButton>(&dialog, CardDlg::kOk)->click();
        });
        ASSERT_TRUE(choose(kOpen));
        QCoreApplication::processEvents();
        EXPECT_EQ(m_prompts->pendingAnswers(), 0);
        activate();
        ASSERT_EQ(doc()->moCard().moGetName(), name);
    }

    // "Controlled by variable" > Details...: the list follows `variable`,
    // whose value "10" gives the card list "Materials".
    void controlByVariable(const QString &variable)
    {
        findControlAs<QRadioButton>(barPage(), PropList::IDC_BY_VARIABLE)->click();
        m_prompts->pushModalAnswer(QDialog::Accepted, [variable](QDialog &dialog) {
            auto &d = static_cast<ListCtrlByVarDlg &>(dialog);
            auto *box = findControlAs<QComboBox>(&d, ListCtrlByVarDlg::IDC_VARIABLE);
            EditorWorld::choose(box, variable);
            ASSERT_NE(d.mpoEditValue(0), nullptr);
            d.mvOnEditText(QStringLiteral("10"));
            QComboBox *lists = d.mpoEditList(0);
            ASSERT_NE(lists, nullptr);
            const int i = lists->findText(QStringLiteral("Materials"));
            ASSERT_GE(i, 0);
            emit lists->activated(i);
            d.accept();
            EXPECT_EQ(d.result(), QDialog::Accepted);
        });
        findControlAs<QPushButton>(barPage(), PropList::IDC_DETAILS)->click();
        EXPECT_EQ(m_prompts->pendingAnswers(), 0);
        activate();
    }

    void webFrameStaysThroughASave(const std::function<void(ReopenedCard &)> &step);
    void importedFrameLastStaysThroughASave();
    void controllingVariableStaysThroughAReopen();
    void maximisedWindowsChangeNothing();
    void clickOnAListChangesNothing(bool byVariable);

private:
    std::vector<WebCardCtrlInfoStruct> m_webPage;
};

// --- a web-card record's frame ---

// Each step is made on "Framed Card" as it was opened again with the edit
// boxes put in their frames; saved and opened again, each edit box still
// names its own frame.
void ReopenedCard::webFrameStaysThroughASave(const std::function<void(ReopenedCard &)> &step)
{
    CFormwrightApp app;
    open(app, QStringLiteral("Framed Card"));
    ASSERT_FALSE(HasFatalFailure());
    placeForWeb({{QStringLiteral("Description"), QStringLiteral("Frame1")},
                 {QStringLiteral("PartNo"), QStringLiteral("Frame2")}});
    ASSERT_FALSE(HasFatalFailure());
    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(frameOf(QStringLiteral("Description")), "Frame1");
    ASSERT_EQ(frameOf(QStringLiteral("PartNo")), "Frame2");

    step(*this);
    ASSERT_FALSE(HasFatalFailure());
    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(frameOf(QStringLiteral("Description")), "Frame1");
    EXPECT_EQ(frameOf(QStringLiteral("PartNo")), "Frame2");
    // And once more, saved without a change.
    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(frameOf(QStringLiteral("Description")), "Frame1");
    EXPECT_EQ(frameOf(QStringLiteral("PartNo")), "Frame2");
}

struct FrameStep
{
    const char *name;
    std::function<void(ReopenedCard &)> make;
};

void PrintTo(const FrameStep &step, std::ostream *out) { *out << step.name; }

// Frame1 is picked at a place inside it where its edit box does not stand.
QPoint insideFrame1(const CardCtrl *frame) { return frame->moRect.toQRect().topLeft() + QPoint(110, 80); }

const FrameStep kFrameSteps[] = {
    // A drag re-files Frame1 at the end of the card's list.
    {"frame_dragged",
     [](ReopenedCard &t) {
         CardCtrl *frame = t.find(QStringLiteral("Frame1"));
         ASSERT_TRUE(frame);
         const std::vector<CardCtrl *> before = t.doc()->moGetControls();
         const hs::Rect was = frame->moRect;
         t.drag(insideFrame1(frame), insideFrame1(frame) + QPoint(0, 16));
         ASSERT_NE(frame->moRect, was);
         ASSERT_NE(t.doc()->moGetControls(), before) << "the frame was filed anew";
     }},
    // The text before Frame1 deleted: every later control's record comes
    // sooner.
    {"control_before_deleted",
     [](ReopenedCard &t) {
         CardCtrl *title = t.find(QStringLiteral("Title"));
         ASSERT_TRUE(title);
         t.click(ReopenedCard::middle(title));
         ASSERT_TRUE(t.choose(kDelete));
         ASSERT_FALSE(t.find(QStringLiteral("Title")));
     }},
    // Frame1 dragged and the drag undone.
    {"drag_undone",
     [](ReopenedCard &t) {
         CardCtrl *frame = t.find(QStringLiteral("Frame1"));
         ASSERT_TRUE(frame);
         const hs::Rect was = frame->moRect;
         t.drag(insideFrame1(frame), insideFrame1(frame) + QPoint(0, 16));
         t.click(kEmpty);
         t.key(Qt::Key_Z);
         ASSERT_EQ(t.find(QStringLiteral("Frame1"))->moRect, was);
         ASSERT_EQ(t.frameOf(QStringLiteral("Description")), "Frame1");
         // A change after the undo, so that the card is saved.
         CardCtrl *title = t.find(QStringLiteral("Title"));
         ASSERT_TRUE(title);
         t.drag(ReopenedCard::middle(title), ReopenedCard::middle(title) + QPoint(8, 0));
         ASSERT_TRUE(t.doc()->IsModified());
     }},
};

class WebFrame : public ReopenedCard, public ::testing::WithParamInterface<FrameStep>
{
};

TEST_P(WebFrame, StaysTheFrameItWasPutIn) { webFrameStaysThroughASave(GetParam().make); }

INSTANTIATE_TEST_SUITE_P(Steps, WebFrame, ::testing::ValuesIn(kFrameSteps),
                         [](const ::testing::TestParamInfo<FrameStep> &info) { return std::string(info.param.name); });

class WebFramePostgres : public OnPostgres<ReopenedCard>, public ::testing::WithParamInterface<FrameStep>
{
};

TEST_P(WebFramePostgres, StaysTheFrameItWasPutIn) { webFrameStaysThroughASave(GetParam().make); }

INSTANTIATE_TEST_SUITE_P(Steps, WebFramePostgres, ::testing::ValuesIn(kFrameSteps),
                         [](const ::testing::TestParamInfo<FrameStep> &info) { return std::string(info.param.name); });

// "Frame Last Card" with its edit box put in its frame, exported to a card
// file (the frame last in the file's list) and imported: saved as a new
// card, closed and opened again, the edit box names the frame.
void ReopenedCard::importedFrameLastStaysThroughASave()
{
    CFormwrightApp app;
    open(app, QStringLiteral("Frame Last Card"));
    ASSERT_FALSE(HasFatalFailure());
    placeForWeb({{QStringLiteral("Description"), QStringLiteral("Frame1")}});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(doc()->moGetControls().back()->mlType, kCtrlFrame);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("framelast.crd"));
    exporttest::pushExportAnswer(*m_prompts, path);
    ASSERT_TRUE(choose(kExport));
    ASSERT_TRUE(QFile::exists(path));
    activate();
    ASSERT_FALSE(HasFatalFailure());

    m_prompts->pushFileAnswer({path});
    ASSERT_TRUE(choose(kImport));
    ASSERT_EQ(m_frame->moCardFrames().size(), 2);
    activate();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(doc()->moGetControls().back()->mlType, kCtrlFrame);
    ASSERT_EQ(frameOf(QStringLiteral("Description")), "Frame1");
    m_prompts->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
        findControlAs<QLineEdit>(&d, CardDlg::kNameEdit)->setText(QStringLiteral("Imported Card"));
        findControlAs<QPushButton>(&d, CardDlg::kOk)->click();
    });
    ASSERT_TRUE(choose(kSaveAs));
    ASSERT_EQ(m_prompts->pendingAnswers(), 0);
    activate();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(doc()->IsModified());
    ASSERT_EQ(doc()->moCard().moGetName(), QStringLiteral("Imported Card"));
    ASSERT_GT(doc()->moCard().mlGetCardID(), 0);
    m_frame->mpoActiveFrame()->close();
    QCoreApplication::processEvents();
    openWithTheDialog(QStringLiteral("Imported Card"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(frameOf(QStringLiteral("Description")), "Frame1");
}

TEST_F(ReopenedCard, AnImportedCardFileWithItsFrameLastKeepsTheFrame) { importedFrameLastStaysThroughASave(); }

using ReopenedCardPostgres = OnPostgres<ReopenedCard>;

TEST_F(ReopenedCardPostgres, AnImportedCardFileWithItsFrameLastKeepsTheFrame) { importedFrameLastStaysThroughASave(); }

// --- a list controlled by a variable ---

// The combo box of "List Card" controlled by "Weight", saved, closed and
// opened: Details shows "Weight"; OK without a change and Ctrl+S store
// "Weight" again, as the card opened once more shows.
void ReopenedCard::controllingVariableStaysThroughAReopen()
{
    CFormwrightApp app;
    open(app, QStringLiteral("List Card"));
    ASSERT_FALSE(HasFatalFailure());
    CardCtrl *combo = find(QStringLiteral("Material"));
    ASSERT_TRUE(combo);
    click(middle(combo));
    controlByVariable(QStringLiteral("Weight"));
    ASSERT_FALSE(HasFatalFailure());
    click(kEmpty);
    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());

    VarDefData weight;
    weight.moName = QStringLiteral("Weight");
    ASSERT_TRUE(VarLib::instance().mbGetVarDef(weight, 0));
    combo = find(QStringLiteral("Material"));
    ASSERT_TRUE(combo);
    click(middle(combo));
    ASSERT_TRUE(findControlAs<QRadioButton>(barPage(), PropList::IDC_BY_VARIABLE)->isChecked());
    QString shown;
    m_prompts->pushModalAnswer(QDialog::Accepted, [&shown](QDialog &dialog) {
        auto &d = static_cast<ListCtrlByVarDlg &>(dialog);
        shown = findControlAs<QComboBox>(&d, ListCtrlByVarDlg::IDC_VARIABLE)->currentText();
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Accepted) << "OK without a change is taken";
    });
    findControlAs<QPushButton>(barPage(), PropList::IDC_DETAILS)->click();
    EXPECT_EQ(shown, QStringLiteral("Weight"));
    activate();
    ASSERT_FALSE(HasFatalFailure());
    key(Qt::Key_S);
    EXPECT_FALSE(doc()->IsModified());
    m_frame->mpoActiveFrame()->close();
    QCoreApplication::processEvents();
    openWithTheDialog(QStringLiteral("List Card"));
    ASSERT_FALSE(HasFatalFailure());
    combo = find(QStringLiteral("Material"));
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->mlSpecialValue, 105);
    EXPECT_EQ(combo->moListByVar.moVariable, QStringLiteral("Weight"));
    EXPECT_EQ(combo->moListByVar.mlVariableID, weight.mlID);
    EXPECT_EQ(combo->moListByVar.moValueToList.size(), 1u);
    EXPECT_EQ(combo->moListByVar.moValueToList.count(QStringLiteral("10")), 1u);
}

TEST_F(ReopenedCard, AListControlledByAVariableKeepsItsVariable) { controllingVariableStaysThroughAReopen(); }

TEST_F(ReopenedCardPostgres, AListControlledByAVariableKeepsItsVariable) { controllingVariableStaysThroughAReopen(); }

// --- maximised card windows ---

// With the card windows maximised, File > Open... opens "List Card"
// maximised and unchanged; restored and maximised again it stays unchanged,
// and File > Close asks nothing (any question fails the test). Opened
// again, its stored size is the one it had. A sizing by the user marks it
// changed, and the save stores the view's size.
void ReopenedCard::maximisedWindowsChangeNothing()
{
    CFormwrightApp app;
    open(app, QStringLiteral("Framed Card"));
    ASSERT_FALSE(HasFatalFailure());
    m_frame->mpoActiveFrame()->showMaximized();
    QCoreApplication::processEvents();
    ASSERT_TRUE(m_frame->mpoActiveFrame()->isMaximized());
    ASSERT_FALSE(doc()->IsModified());

    openWithTheDialog(QStringLiteral("List Card"));
    ASSERT_FALSE(HasFatalFailure());
    QTest::qWait(50);
    QMdiSubWindow *window = m_frame->mpoActiveFrame();
    ASSERT_TRUE(window->isMaximized());
    ASSERT_NE(m_view->size(), QSize(400, 300)) << "the maximised view is larger than the card";
    EXPECT_FALSE(doc()->IsModified()) << "opened maximised";
    EXPECT_EQ(QSize(doc()->mlWidth, doc()->mlHeight), QSize(400, 300));
    window->showNormal();
    QTest::qWait(50);
    EXPECT_FALSE(doc()->IsModified()) << "restored";
    window->showMaximized();
    QTest::qWait(50);
    EXPECT_FALSE(doc()->IsModified()) << "maximised again";
    ASSERT_TRUE(choose(kClose));
    ASSERT_EQ(m_frame->moCardFrames().size(), 1) << "closed without a question";
    m_view = m_frame->mpoActiveView();

    openWithTheDialog(QStringLiteral("List Card"));
    ASSERT_FALSE(HasFatalFailure());
    QTest::qWait(50);
    EXPECT_EQ(QSize(doc()->mlWidth, doc()->mlHeight), QSize(400, 300));
    // The user sizes the window's frame: that changes the card.
    window = m_frame->mpoActiveFrame();
    window->showNormal();
    QTest::qWait(50);
    ASSERT_FALSE(doc()->IsModified());
    window->resize(window->size() + QSize(40, 30));
    QTest::qWait(50);
    EXPECT_TRUE(doc()->IsModified()) << "sized by the user";
    const QSize sized = m_view->size();
    EXPECT_NE(sized, QSize(400, 300));
    EXPECT_EQ(QSize(doc()->mlWidth, doc()->mlHeight), sized);
    ASSERT_TRUE(choose(kSave));
    ASSERT_FALSE(doc()->IsModified());
    ASSERT_TRUE(choose(kClose));
    QCoreApplication::processEvents();
    m_view = m_frame->mpoActiveView();
    openWithTheDialog(QStringLiteral("List Card"));
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(QSize(doc()->mlWidth, doc()->mlHeight), sized);
}

TEST_F(ReopenedCard, MaximisedAndRestoredCardWindowsChangeNothing) { maximisedWindowsChangeNothing(); }

TEST_F(ReopenedCardPostgres, MaximisedAndRestoredCardWindowsChangeNothing) { maximisedWindowsChangeNothing(); }

// --- a click on a list ---

// The combo box of "List Card" (with the free text a new one has) takes
// its items from the card list "Materials" or from the variable "Weight";
// saved, closed and opened. A click on it and one beside it leave the card
// unchanged, and a save stores the records it had.
void ReopenedCard::clickOnAListChangesNothing(bool byVariable)
{
    CFormwrightApp app;
    open(app, QStringLiteral("List Card"));
    ASSERT_FALSE(HasFatalFailure());
    CardCtrl *combo = find(QStringLiteral("Material"));
    ASSERT_TRUE(combo);
    click(middle(combo));
    if (byVariable) {
        controlByVariable(QStringLiteral("Weight"));
        ASSERT_FALSE(HasFatalFailure());
    } else {
        findControlAs<QRadioButton>(barPage(), PropList::IDC_SOURCE_RADIO)->click();
        EditorWorld::choose(findControlAs<QComboBox>(barPage(), PropList::IDC_SOURCE), QStringLiteral("Materials"));
        ASSERT_EQ(combo->mlSpecialValue, 104);
    }
    click(kEmpty);
    saveAndOpenAgain(app);
    ASSERT_FALSE(HasFatalFailure());
    const std::map<std::string, TableRows> before = cardRows(m_id);

    combo = find(QStringLiteral("Material"));
    ASSERT_TRUE(combo);
    click(middle(combo));
    ASSERT_TRUE(findControlAs<QRadioButton>(barPage(), PropList::IDC_SOURCE_RADIO)) << "the list's page shows";
    click(kEmpty);
    EXPECT_FALSE(doc()->IsModified());
    ASSERT_TRUE(choose(kSave));
    const std::map<std::string, TableRows> after = cardRows(m_id);
    EXPECT_TRUE(after == before) << "a click changed the stored card";
}

TEST_F(ReopenedCard, AClickOnAListOfASpecialValueChangesNothing) { clickOnAListChangesNothing(false); }

TEST_F(ReopenedCard, AClickOnAListControlledByAVariableChangesNothing) { clickOnAListChangesNothing(true); }

TEST_F(ReopenedCardPostgres, AClickOnAListOfASpecialValueChangesNothing) { clickOnAListChangesNothing(false); }

TEST_F(ReopenedCardPostgres, AClickOnAListControlledByAVariableChangesNothing) { clickOnAListChangesNothing(true); }

} // namespace reopenedcard
