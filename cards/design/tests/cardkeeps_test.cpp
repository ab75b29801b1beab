// What the user enters on a card stays there: captions typed into the pages
// come back when the card is opened again, the wheel over the properties bar
// scrolls instead of rebinding, undo brings back a search form's users,
// groups and column set, a missing image stops the save, a card file comes
// back into its own vault, and a ".crdx" export makes the card that file's.

#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/design/imagemgr.h"
#include "cards/design/propbar.h"
#include "cards/design/propcard.h"
#include "cards/design/propvalue.h"
#include "cards/design/tests/exportanswer.h"
#include "cards/model/carddoc.h"
#include "cards/model/tests/modelworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spcolumns.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/sppicklore.h"
#include "outside/wordhall/controlid.h"
#include "shared/infra/asfilehandler.h"
#include "shared/infra/querionlink/assysfilecatalog_querion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

using namespace modeltest;

namespace {

// The test vault with a card list, a group, a column set and an image
// control whose image the archive server does not have.
const char kVaultWithList[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "groups": [ { "name": "Designers" } ],
  "users": [
    { "login": "Admin", "fullName": "Administrator" },
    { "login": "jane", "fullName": "Jane Doe" }
  ],
  "variables": [
    { "name": "PartNo", "type": 1, "values": ["A-1", "A-1", "B-2"] },
    { "name": "Description", "type": 1 },
    { "name": "Weight", "type": 3 },
    { "name": "Approved", "type": 5 },
    { "name": "FreeText", "type": "0x10001" }
  ],
  "serialNumbers": [ { "name": "Serial", "type": 1, "data": "SN-%d", "counter": 7 } ],
  "cardLists": [ { "name": "Colours", "rows": ["Red", ["Blue", "B"]] } ],
  "columnSets": [
    { "name": "Parts View", "kind": 1, "columns": [ { "header": "Part number", "variable": "PartNo", "width": 90 } ] }
  ],
  "cards": [
    { "name": "Part Card", "type": 0, "folder": "Projects", "extensions": ["dwg", "prt"],
      "width": 420, "height": 300,
      "controls": [
        { "type": "text", "x": 10, "y": 10, "width": 80, "height": 16, "text": "Part number:" },
        { "type": "tab", "x": 10, "y": 40, "width": 380, "height": 200, "text": "General\nDetails",
          "children": [
            { "type": "edit", "x": 20, "y": 70, "width": 200, "height": 20, "variable": "PartNo", "page": 0 },
            { "type": "edit", "x": 20, "y": 70, "width": 300, "height": 60, "variable": "Description", "page": 1 }
          ] },
        { "type": "date", "x": 10, "y": 250, "width": 120, "height": 20, "variable": "Approved" }
      ] },
    { "name": "Logo Card", "type": 0, "folder": "Projects", "width": 420, "height": 300,
      "controls": [
        { "type": "icon", "x": 10, "y": 10, "width": 40, "height": 30, "text": "logo.png" },
        { "type": "text", "x": 10, "y": 60, "width": 80, "height": 16, "text": "Logo" }
      ] }
  ]
})";

QString tempDir()
{
    static QTemporaryDir dir;
    return dir.path();
}

// A card window as the editor shows one: the design view with the
// properties bar beside it.
struct CardWindow
{
    explicit CardWindow(CardDesignDoc &doc, QSize size = QSize(1000, 900))
    {
        view = new CFormwrightView(&doc, &doc.moUndo);
        view->moClock = [] { return qint64(0); };
        frame.setCentralWidget(view);
        bar = new PropertiesBar(&frame);
        frame.addDockWidget(Qt::RightDockWidgetArea, bar);
        bar->mvAttach(view);
        view->mvInitialUpdate();
        bar->mvSetView(view);
        frame.resize(size);
        frame.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }
    ~CardWindow() { bar->mvRemoveView(view); }
    PropVanilla *page() const { return bar->mpoGetCurrentPage(); }
    template <class T> T *ctl(int id) const { return findControlAs<T>(page(), id); }
    void click(QPoint at)
    {
        view->mvOnLButtonDown(Qt::NoModifier, at);
        view->mvOnLButtonUp(Qt::NoModifier, at);
    }
    // Inserts with a tool as a quick click does: the new control is
    // selected and its page shown.
    CardCtrl *insert(int tool, QPoint at)
    {
        if (!view->mbOnInsertMode(tool))
            return nullptr;
        click(at);
        const std::vector<CardCtrl *> selected = view->moSelectedCtrls();
        return selected.size() == 1 ? selected.front() : nullptr;
    }
    // Chooses an entry of a page's combo box as the user does.
    void choose(int id, const QString &text)
    {
        auto *combo = ctl<QComboBox>(id);
        ASSERT_NE(combo, nullptr) << id;
        const int i = combo->findText(text, Qt::MatchExactly);
        ASSERT_GE(i, 0) << text.toStdString();
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }

    QMainWindow frame;
    CFormwrightView *view = nullptr;
    PropertiesBar *bar = nullptr;
};

// A picture of a window for the screenshots folder beside the programs.
void shoot(QWidget &window, const char *name)
{
    QTest::qWait(30);
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    dir.mkpath(QStringLiteral("screenshots"));
    EXPECT_TRUE(window.grab().save(dir.filePath(QStringLiteral("screenshots/") + QString::fromLatin1(name))));
}

// Types into a caption control: a line or a multi-line edit.
void typeInto(QWidget *w, const QString &text)
{
    if (auto *line = qobject_cast<QLineEdit *>(w)) {
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        QTest::keyClicks(line, text);
    } else if (auto *multi = qobject_cast<QPlainTextEdit *>(w)) {
        multi->selectAll();
        QTest::keyClick(multi, Qt::Key_Delete);
        QTest::keyClicks(multi, text);
    }
}

class CardKeeps : public ModelWorld
{
protected:
    const char *description() const override { return kVaultWithList; }
    void SetUp() override
    {
        ModelWorld::SetUp();
        if (HasFatalFailure())
            return;
        gAppState().db = m_db;
        gAppState().vaultName = dbtest::kVault;
        ASSERT_TRUE(SerialNumberLib::instance().mbLoad(m_db.get()));
        m_partCard = cardId(QStringLiteral("Part Card"));
        ASSERT_NE(m_partCard, 0);
    }
    void TearDown() override
    {
        gAppState().db = RefPtr<Db>();
        gAppState().vaultName.clear();
        ModelWorld::TearDown();
    }
    long cardId(const QString &name, CardType type = CardType_File)
    {
        long id = 0;
        return m_db->mpoGetSp()->mpoGetSp<SpCard>()->mhCardExists(name, type, 2, &id) == S_OK ? id : 0;
    }
    static CardCtrl *at(CFormwrightDoc &doc, const hs::Rect &rect)
    {
        std::vector<CardCtrl *> all;
        for (CardCtrl *c : doc.moGetControls()) {
            all.push_back(c);
            c->mvCollectDescendants(all);
        }
        for (CardCtrl *c : all)
            if (c->moRect == rect)
                return c;
        return nullptr;
    }
    static CardCtrl *ofType(CFormwrightDoc &doc, std::int32_t type)
    {
        for (CardCtrl *c : doc.moGetControls())
            if (c->mlType == type)
                return c;
        return nullptr;
    }
    bool told(const QString &text) const
    {
        for (const alertpane::PromptRecord &r : m_prompts->records())
            if (r.text.contains(text))
                return true;
        return false;
    }
    std::vector<SpPicklore::CardList> lists()
    {
        std::vector<SpPicklore::CardList *> all;
        EXPECT_EQ(m_db->mpoGetSp()->mpoGetSp<SpPicklore>()->mhGetLists(all), S_OK);
        std::vector<SpPicklore::CardList> out;
        for (SpPicklore::CardList *l : all) {
            out.push_back(*l);
            delete l;
        }
        return out;
    }

    long m_partCard = 0;
};

} // namespace

// Captions typed into the pages of inserted controls are what the card
// shows when it is opened again from the vault, and a further save keeps
// them.
TEST_F(CardKeeps, ACaptionTheUserTypesComesBackWhenTheCardIsOpenedAgain)
{
    struct Row
    {
        int tool;
        std::int32_t type;
        QPoint at;
        const char *caption;
        const char *variable; // value controls are bound to one
    };
    const Row rows[] = {
        {32781, kCtrlText, QPoint(100, 8), "Supplier", nullptr},
        {32772, kCtrlButton, QPoint(200, 8), "Go Now", nullptr},
        {32779, kCtrlRadio, QPoint(300, 8), "Steel", "Description"},
        {32773, kCtrlCheckBox, QPoint(150, 250), "Approved", "PartNo"},
        {32774, kCtrlFrame, QPoint(260, 250), "Dimensions", nullptr},
    };
    std::vector<hs::Rect> rects;
    {
        CardDesignDoc doc;
        ASSERT_TRUE(doc.mbLoadCard(m_db.get(), m_partCard));
        CardWindow window(doc);
        for (const Row &row : rows) {
            CardCtrl *ctrl = window.insert(row.tool, row.at);
            ASSERT_NE(ctrl, nullptr) << row.caption;
            ASSERT_EQ(ctrl->mlType, row.type);
            if (row.variable)
                window.choose(PropValue::IDC_VARIABLE, QString::fromLatin1(row.variable));
            QWidget *caption = findControl(window.page(), 1023);
            ASSERT_NE(caption, nullptr) << row.caption;
            typeInto(caption, QString::fromUtf8(row.caption));
            if (row.type == kCtrlButton || row.type == kCtrlRadio || row.type == kCtrlCheckBox) {
                // The card shows the caption at once, not at the next redraw.
                QStringList shown;
                for (const QAbstractButton *button : window.view->findChildren<QAbstractButton *>())
                    shown << button->text();
                EXPECT_TRUE(shown.contains(QString::fromUtf8(row.caption))) << shown.join(u'|').toStdString();
            }
            rects.push_back(ctrl->moRect);
        }
        ASSERT_TRUE(window.view->mbDeselectAll(nullptr));
        ASSERT_TRUE(doc.mbOnFileSave());
    }
    // Opened again as the Open Card dialog opens a card: a fresh document
    // shown in a window.
    for (int round = 0; round < 2; ++round) {
        CardDesignDoc reopened;
        ASSERT_TRUE(reopened.mbLoadCard(m_db.get(), m_partCard));
        CardWindow window(reopened);
        for (std::size_t i = 0; i < std::size(rows); ++i) {
            CardCtrl *ctrl = at(reopened, rects[i]);
            ASSERT_NE(ctrl, nullptr) << rows[i].caption;
            EXPECT_EQ(ctrl->moText, QString::fromUtf8(rows[i].caption)) << "round " << round;
        }
        if (round == 1)
            shoot(window.frame, "cardkeeps-captions-reopened.png");
        // Another change, saved: the captions stay.
        if (round == 0) {
            CardCtrl *edit = window.insert(32778, QPoint(320, 255));
            ASSERT_NE(edit, nullptr);
            window.choose(PropValue::IDC_VARIABLE, QStringLiteral("Weight"));
            ASSERT_TRUE(window.view->mbDeselectAll(nullptr));
            ASSERT_TRUE(reopened.mbOnFileSave());
        }
    }
}

// One notch of the wheel over the variable combo box of the properties bar
// scrolls the page and leaves the binding alone.
TEST_F(CardKeeps, TheWheelOverAComboBoxScrollsThePageWithoutChangingIt)
{
    CardDesignDoc doc;
    ASSERT_TRUE(doc.mbLoadCard(m_db.get(), m_partCard));
    CardWindow window(doc, QSize(900, 240));
    CardCtrl *date = ofType(doc, kCtrlDate);
    ASSERT_NE(date, nullptr);
    ASSERT_TRUE(window.view->mbSelectControl(date));
    auto *variable = window.ctl<QComboBox>(PropValue::IDC_VARIABLE);
    ASSERT_NE(variable, nullptr);
    ASSERT_EQ(variable->currentText(), QStringLiteral("Approved"));
    auto *scroll = window.bar->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    QTest::qWait(50);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the page is taller than the bar";
    scroll->verticalScrollBar()->setValue(0);
    // The combo box has no focus: the wheel is the page's.
    window.view->setFocus();
    ASSERT_FALSE(variable->hasFocus());
    const QPoint inside = variable->rect().center();
    for (const int notch : {-120, 120, -120}) {
        QWheelEvent wheel(inside, variable->mapToGlobal(inside), QPoint(), QPoint(0, notch), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(variable, &wheel);
    }
    EXPECT_EQ(variable->currentText(), QStringLiteral("Approved"));
    EXPECT_GT(scroll->verticalScrollBar()->value(), 0) << "the page scrolled";
    shoot(window.frame, "cardkeeps-wheel-scrolls-the-bar.png");
    ASSERT_TRUE(window.view->mbDeselectAll(nullptr));
    EXPECT_EQ(date->moVariable, QStringLiteral("Approved"));
    EXPECT_FALSE(doc.IsModified());
}

// A search form's users, groups and result column set come back with undo.
TEST_F(CardKeeps, UndoBringsBackTheUsersGroupsAndColumnSetOfASearchForm)
{
    long parts = 0;
    ASSERT_EQ(m_db->mpoGetSp()->mpoGetSp<SpColumns>()->mhGetColumnSetID(SpStr(QStringLiteral("Parts View")), parts),
              S_OK);
    CardDesignDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    ASSERT_TRUE(doc.mbInitNewCard(QStringLiteral("Find Parts"), CardType_Search));
    CardWindow window(doc);
    ASSERT_EQ(window.page()->miTemplateId(), 185) << "the card's page";
    const auto row = [&window](int list, const QString &name) -> QTreeWidgetItem * {
        auto *tree = window.ctl<QTreeWidget>(list);
        if (!tree)
            return nullptr;
        const QList<QTreeWidgetItem *> found = tree->findItems(name, Qt::MatchExactly);
        return found.isEmpty() ? nullptr : found.front();
    };
    const auto has = [](const Lst<long> &ids, long id) { return ids.Find(id) != nullptr; };
    // Jane, the designers and the column set "Parts View" for item results.
    ASSERT_NE(row(PropCard::IDC_USERS, QStringLiteral("jane")), nullptr);
    const long jane = row(PropCard::IDC_USERS, QStringLiteral("jane"))->data(0, Qt::UserRole).toLongLong();
    row(PropCard::IDC_USERS, QStringLiteral("jane"))->setCheckState(0, Qt::Checked);
    ASSERT_NE(row(PropCard::IDC_GROUPS, QStringLiteral("Designers")), nullptr);
    const long designers = row(PropCard::IDC_GROUPS, QStringLiteral("Designers"))->data(0, Qt::UserRole).toLongLong();
    row(PropCard::IDC_GROUPS, QStringLiteral("Designers"))->setCheckState(0, Qt::Checked);
    auto *result = window.ctl<QComboBox>(PropCard::IDC_RESULT_TYPE);
    ASSERT_NE(result, nullptr);
    const int item = result->findData(3);
    ASSERT_GE(item, 0);
    result->setCurrentIndex(item);
    emit result->activated(item);
    window.choose(PropCard::IDC_RESULT_SET, QStringLiteral("Parts View"));
    ASSERT_TRUE(has(doc.moInfo().moUserIDs, jane));
    ASSERT_TRUE(has(doc.moInfo().moGroupIDs, designers));
    ASSERT_EQ(doc.moInfo().mlResultColumnSetID, parts);

    // An edit box is inserted (the state before it is an undo step) ...
    CardCtrl *edit = window.insert(32778, QPoint(40, 40));
    ASSERT_NE(edit, nullptr);
    window.choose(PropValue::IDC_VARIABLE, QStringLiteral("PartNo"));
    ASSERT_TRUE(window.view->mbDeselectAll(nullptr));
    ASSERT_EQ(window.page()->miTemplateId(), 185) << "the card's page";
    // ... then Jane, the designers and the column set are taken away.
    row(PropCard::IDC_USERS, QStringLiteral("jane"))->setCheckState(0, Qt::Unchecked);
    row(PropCard::IDC_GROUPS, QStringLiteral("Designers"))->setCheckState(0, Qt::Unchecked);
    auto *sets = window.ctl<QComboBox>(PropCard::IDC_RESULT_SET);
    ASSERT_NE(sets, nullptr);
    const int none = sets->findData(0);
    ASSERT_GE(none, 0);
    sets->setCurrentIndex(none);
    emit sets->activated(none);
    ASSERT_FALSE(has(doc.moInfo().moUserIDs, jane));
    ASSERT_FALSE(has(doc.moInfo().moGroupIDs, designers));
    ASSERT_EQ(doc.moInfo().mlResultColumnSetID, 0);

    ASSERT_TRUE(window.view->mbOnEditUndo());
    EXPECT_TRUE(has(doc.moInfo().moUserIDs, jane));
    EXPECT_TRUE(has(doc.moInfo().moGroupIDs, designers));
    EXPECT_EQ(doc.moInfo().mlResultColumnSetID, parts);
    EXPECT_EQ(doc.moGetTitle(), QStringLiteral("Find Parts"));
}

// A card whose image the archive server does not have is not saved: the
// user is told which image, and the card stays as it is in the window.
TEST_F(CardKeeps, AnImageMissingOnTheArchiveServerStopsTheSave)
{
    const long logoCard = cardId(QStringLiteral("Logo Card"));
    ASSERT_NE(logoCard, 0);
    ImageMgr::instance().mvSetCacheRoot(tempDir() + QStringLiteral("/images"));
    ImageMgr::instance().mvClear();
    CardDesignDoc doc;
    ASSERT_TRUE(doc.mbLoadCard(m_db.get(), logoCard));
    CardWindow window(doc);
    CardCtrl *text = ofType(doc, kCtrlText);
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(window.view->mbSelectControl(text));
    typeInto(findControl(window.page(), PropText::IDC_TEXT), QStringLiteral("Our logo"));
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(doc.mbOnFileSave());
    EXPECT_TRUE(told(QStringLiteral("Failed to get information about image 'logo.png'")));
    EXPECT_TRUE(doc.IsModified());
    EXPECT_EQ(text->moText, QStringLiteral("Our logo"));
    {
        CFormwrightDoc stored;
        ASSERT_TRUE(stored.mbLoadCard(m_db.get(), logoCard));
        EXPECT_EQ(ofType(stored, kCtrlText)->moText, QStringLiteral("Logo"));
    }

    // With the image on the archive server the same save goes through.
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    {
        ASSysFileCatalogQuerion catalog(m_db->mpoGetSp());
        ASFileHandler handler(&catalog, dbtest::kVault, QString(), 0);
        ASSERT_EQ(handler.mhSetVault(dbtest::kVault), S_OK);
        std::int32_t id = 0;
        ASSERT_EQ(handler.mhAddFileFromBuffer(QStringLiteral("logo.png"), 0, true, png.constData(), png.size(), &id),
                  S_OK);
    }
    m_tick += ImageMgr::kFailureMemoryMs + 1;
    EXPECT_TRUE(doc.mbOnFileSave());
    CFormwrightDoc stored;
    ASSERT_TRUE(stored.mbLoadCard(m_db.get(), logoCard));
    EXPECT_EQ(ofType(stored, kCtrlText)->moText, QStringLiteral("Our logo"));
    ImageMgr::instance().mvSetCacheRoot(QString());
    ImageMgr::instance().mvClear();
}

// A card file exported from a vault comes back into it: the card list it
// carries is the vault's own list. A list of that name that differs is
// refused, and the refusal names the list.
TEST_F(CardKeeps, ACardFileComesBackIntoItsOwnVault)
{
    const std::vector<SpPicklore::CardList> before = lists();
    ASSERT_EQ(before.size(), 1u);
    const long colours = before.front().mlID;
    const QString file = tempDir() + QStringLiteral("/part.crd");
    {
        CardDesignDoc doc;
        ASSERT_TRUE(doc.mbLoadCard(m_db.get(), m_partCard));
        CardWindow window(doc);
        CardCtrl *list = window.insert(32784, QPoint(150, 255));
        ASSERT_NE(list, nullptr);
        window.choose(PropValue::IDC_VARIABLE, QStringLiteral("Description"));
        auto *source = window.ctl<QRadioButton>(PropList::IDC_SOURCE_RADIO);
        ASSERT_NE(source, nullptr);
        source->click();
        window.choose(PropList::IDC_SOURCE, QStringLiteral("Colours"));
        ASSERT_EQ(list->mlSpecialValue, 104);
        ASSERT_EQ(list->mlCardListID, colours);
        ASSERT_TRUE(window.view->mbDeselectAll(nullptr));
        exporttest::pushExportAnswer(*m_prompts, file);
        ASSERT_TRUE(doc.mbExportToFile());
    }

    // File > Import... in the same vault.
    m_prompts->setUnattended();
    {
        CardDesignDoc imported;
        ASSERT_TRUE(imported.OnOpenDocument(file)) << m_prompts->records().value(0).text.toStdString();
        CardCtrl *list = ofType(imported, kCtrlComboDropList);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->mlCardListID, colours);
        EXPECT_EQ(list->moRect.height(), 160) << "a drop-down combo is written with its list's height";
        EXPECT_EQ(lists().size(), 1u) << "no second list";
        CardWindow window(imported);
        shoot(window.frame, "cardkeeps-imported-into-its-own-vault.png");
    }

    // The vault's list changed since: a namesake that differs is refused.
    std::vector<SpPicklore::CardListRow> rows {{SpStr(QStringLiteral("Green")), SpStr()}};
    ASSERT_EQ(m_db->mpoGetSp()->mpoGetSp<SpPicklore>()->mhSetRows(colours, rows, 2), S_OK);
    m_prompts->clearRecords();
    CardDesignDoc refused;
    EXPECT_FALSE(refused.OnOpenDocument(file));
    EXPECT_TRUE(told(QStringLiteral("card list \"Colours\""))) << m_prompts->records().value(0).text.toStdString();
    EXPECT_EQ(lists().size(), 1u);
}

// Exported as ".crdx", the card is that file's: its path, not modified and
// in no vault folder.
TEST_F(CardKeeps, AnXmlExportMakesTheCardThatFiles)
{
    CardDesignDoc doc;
    ASSERT_TRUE(doc.mbLoadCard(m_db.get(), m_partCard));
    CardWindow window(doc);
    CardCtrl *text = ofType(doc, kCtrlText);
    ASSERT_TRUE(window.view->mbSelectControl(text));
    typeInto(findControl(window.page(), PropText::IDC_TEXT), QStringLiteral("Part:"));
    ASSERT_TRUE(window.view->mbDeselectAll(nullptr));
    ASSERT_TRUE(doc.IsModified());
    const QString file = tempDir() + QStringLiteral("/part.crdx");
    exporttest::pushExportAnswer(*m_prompts, file);
    ASSERT_TRUE(doc.mbExportToFile());
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(doc.moGetPathName(), file);
    EXPECT_FALSE(doc.IsModified());
    EXPECT_EQ(doc.moCard().moGetProjectID().mlGet(), 0);
}

// A card file holds only what the card's type uses: a file card turned into
// a template input form drops "Updates All Configurations".
TEST_F(CardKeeps, ACardFileOfATemplateFormDropsUpdatesAllConfigurations)
{
    const QString file = tempDir() + QStringLiteral("/search.crd");
    hs::Rect rect;
    {
        CardDesignDoc doc;
        ASSERT_TRUE(doc.mbLoadCard(m_db.get(), m_partCard));
        CardWindow window(doc);
        CardCtrl *date = ofType(doc, kCtrlDate);
        ASSERT_NE(date, nullptr);
        rect = date->moRect;
        ASSERT_TRUE(window.view->mbSelectControl(date));
        auto *all = window.ctl<QAbstractButton>(PropValue::IDC_ALL_CONFIGS);
        ASSERT_NE(all, nullptr);
        ASSERT_TRUE(all->isEnabled());
        all->click();
        ASSERT_TRUE(window.view->mbDeselectAll(nullptr));
        ASSERT_TRUE(date->mbAllConfigurations);
        ASSERT_EQ(window.page()->miTemplateId(), 185) << "the card's page";
        auto *type = window.ctl<QComboBox>(PropCard::IDC_TYPE);
        ASSERT_NE(type, nullptr);
        type->setCurrentIndex(CardType_Template);
        emit type->activated(CardType_Template);
        ASSERT_EQ(doc.moCard().meGetType(), CardType_Template);
        exporttest::pushExportAnswer(*m_prompts, file);
        ASSERT_TRUE(doc.mbExportToFile());
    }
    CardDesignDoc opened;
    ASSERT_TRUE(opened.OnOpenDocument(file));
    EXPECT_EQ(opened.moCard().meGetType(), CardType_Template);
    CardCtrl *date = at(opened, rect);
    ASSERT_NE(date, nullptr);
    EXPECT_FALSE(date->mbAllConfigurations);
}
