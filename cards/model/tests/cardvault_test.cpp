// Cards to and from the vault: the layout receiver, the load with its
// conversion, validation, the save layout records, the save command's rights
// and the refresh messages, against the seeded vault's "Part Card".

#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/cardlayout.h"
#include "cards/model/tests/modelworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "shared/infra/settings.h"
#include "shared/ui/refreshmsg.h"

using namespace modeltest;

namespace {

// Every call of a layout stream as a line of text.
class Recorder final : public ICardNfoLayoutCreator
{
public:
    // The tests keep the recorder as a local variable, so AddRef and Release return fixed counts
    // and nothing ever deletes it.
    HRESULT QueryInterface(const IID &, void **) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    void mvSetHeader(const CardLayoutHeader &h) override
    {
        add(QStringLiteral("header %1 %2x%3").arg(h.mlCardID).arg(h.mlWidth).arg(h.mlHeight));
    }
    void mvAddFont(std::int32_t n, COLORREF c, const LOGFONTW *f) override
    {
        // Height and character set are recorded but not the face name, so comparing two recordings
        // does not notice a changed face.
        add(QStringLiteral("font %1 %2 %3 %4").arg(n).arg(c).arg(f->lfHeight).arg(f->lfCharSet));
    }
    void mvAddVariable(const CardLayoutVar &v) override
    {
        add(QStringLiteral("var %1 %2 %3").arg(v.mlNumber).arg(v.mlType).arg(v.moName.moGetText()));
    }
    void mvAddText(const SpStr &t) override { add(QStringLiteral("text ") + t.moGetText()); }
    void mvAddListLinkValue(const CardLayoutLinkValue &v) override
    {
        add(QStringLiteral("link %1 %2 %3 %4")
                .arg(v.mlVariable)
                .arg(v.mlControl)
                .arg(v.mlValue)
                .arg(v.moText.moGetText()));
    }
    void mvAddList(std::int32_t id, const SpStr &v, const SpStr &a) override
    {
        // Both texts go into one arg call, which fills them in a single pass. With chained calls a
        // "%1" inside the first text would be taken for a place to fill.
        add(QStringLiteral("list %1 %2 %3").arg(id).arg(v.moGetText(), a.moGetText()));
    }
    void mvAddSpecialList(std::int32_t s, const SpStr &v) override
    {
        add(QStringLiteral("slist %1 %2").arg(s).arg(v.moGetText()));
    }
    void mvAddControl(const CardLayoutCtrl &c) override
    {
        // The whole record is kept beside its line, so a test can check a single field without
        // parsing text.
        controls.push_back(c);
        // The flags are written in hexadecimal, the other numbers in decimal. The three texts
        // share the last arg call for the same reason as in the list records.
        add(QStringLiteral("ctrl %1 type %2 at %3,%4 %5x%6 parent %7 page %8 var %9 font %10 flags %11 dspecial %12 "
                           "serial %13 text [%14] cmd [%15] tip [%16]")
                .arg(c.mlID)
                .arg(c.mlType)
                .arg(c.mlX)
                .arg(c.mlY)
                .arg(c.mlWidth)
                .arg(c.mlHeight)
                .arg(c.mlParent)
                .arg(c.mlPage)
                .arg(c.mlVariable)
                .arg(c.mlFont)
                .arg(c.mulFlags, 0, 16)
                .arg(c.mlDefaultSpecial)
                .arg(c.mlSerial)
                .arg(c.moText.moGetText(), c.moCommand.moGetText(), c.moTooltipTitle.moGetText()));
    }
    void mvSetValidation(const CardLayoutRange &r) override
    {
        // Kept whole as well, since limits and flags are compared as numbers.
        ranges.push_back(r);
        add(QStringLiteral("range %1 %2 %3 %4").arg(r.mlControl).arg(r.mulFlags, 0, 16).arg(r.mdMin).arg(r.mdMax));
    }
    void mvAddLogicAction(const CardLayoutAction &a) override
    {
        add(QStringLiteral("action %1 %2 %3").arg(a.mlNumber).arg(a.mlControl).arg(a.mlKind));
    }
    void mvAddLogicNode(const CardLayoutNode &n) override
    {
        add(QStringLiteral("node %1 %2 %3 %4").arg(n.mlNumber).arg(n.mlParent).arg(n.mlAction).arg(n.mlData));
    }
    void mvAddLogicValue(const CardLayoutValue &v) override
    {
        add(QStringLiteral("value %1 %2 %3 %4").arg(v.mlNode).arg(v.ml1).arg(v.ml2).arg(v.moText.moGetText()));
    }
    void mvSetWebCardView(std::int32_t v) override { add(QStringLiteral("view %1").arg(v)); }
    void mvAddWebCardCtrlInfo(const CardLayoutWebInfo &w) override
    {
        add(QStringLiteral("web %1 %2 %3 %4 %5")
                .arg(w.mlControl)
                .arg(w.mlPosition)
                .arg(w.mlFrameID)
                .arg(w.mlFlatIndex)
                .arg(w.moLabel.moGetText()));
    }
    // The interface demands this call, but it leaves no line, so it has no effect on a comparison.
    void mvReserved1() override {}
    void mvMapControlNumber(std::int32_t n, std::int32_t r) override { add(QStringLiteral("map %1 %2").arg(n).arg(r)); }
    void mvReserved2() override {}

    // Lines stay in the order of the calls, so two equal recordings also agree in the order of
    // their records.
    void add(const QString &line) { lines.append(line); }
    QStringList lines;
    std::vector<CardLayoutCtrl> controls;
    std::vector<CardLayoutRange> ranges;
};

// A document that records its refresh messages and selection.
class TestDoc : public CFormwrightDoc
{
public:
    struct Refresh
    {
        int type;
        long id;
        int kind;
    };
    std::vector<Refresh> refreshes;

protected:
    // Collects the message instead of passing it to the base class, so a test can check how many
    // were sent, in which order and of which kind.
    void mvSendRefresh(int cardType, long cardId, int kind) override { refreshes.push_back({cardType, cardId, kind}); }
};

class CardVault : public ModelWorld
{
protected:
    void SetUp() override
    {
        ModelWorld::SetUp();
        // A fatal assertion in the base set-up only leaves that function. Without this test the
        // lines below would go on with a database that may not be there.
        if (HasFatalFailure())
            return;
        // The document takes its login for saving from this global state, not from an argument, so
        // the fixture has to fill it before a test saves.
        gAppState().db = m_db;
        gAppState().vaultName = dbtest::kVault;
        long id = 0;
        // The seeded card's id is looked up by name and type, so the tests do not depend on a
        // fixed number. If this fails, the test body does not run.
        ASSERT_EQ(cards()->mhCardExists(QStringLiteral("Part Card"), CardType_File, 2, &id), S_OK);
        m_cardId = id;
    }
    void TearDown() override
    {
        // The global reference to the database is dropped before the base class takes down its
        // world, and nothing is left over for the next test.
        gAppState().db = RefPtr<Db>();
        gAppState().vaultName.clear();
        ModelWorld::TearDown();
    }
    // Works through m_db even while a test has put another login into the global state, so stored
    // cards are read back the same way throughout.
    SpCard *cards() { return m_db->mpoGetSp()->mpoGetSp<SpCard>(); }
    // The stored card as its stream of records and its information.
    QStringList stored(long cardId, SpFormwrightorInfo *info = nullptr)
    {
        Recorder r;
        SpFormwrightorInfo local;
        // The caller's information record is filled if there is one, otherwise a local one that is
        // thrown away. This has to be EXPECT, because a fatal assertion cannot be used in a
        // function that returns a value.
        EXPECT_EQ(cards()->mhGetCard(cardId, 0, 0, 0, SpStr(), &r, info ? info : &local), S_OK);
        return r.lines;
    }
    CardCtrl *find(CFormwrightDoc &doc, const QString &variable)
    {
        // Returns the first control whose variable matches exactly, including case, or null. Only
        // controls in the number map are searched.
        for (const auto &[n, c] : doc.moGetControlsByNumber()) {
            if (c->moVariable == variable)
                return c;
        }
        return nullptr;
    }

    long m_cardId = 0;
};

} // namespace

TEST(CardLayoutReceiver, ListsControlsAndLogicRecords)
{
    const QString aliases = QStringLiteral("x");
    // Values and aliases are paired by position. The empty middle line stays as a value of its
    // own, and where the aliases run out the alias is empty.
    CardNfoList list(QStringLiteral("a\n\nb"), &aliases);
    EXPECT_EQ(list.moPairs,
              (std::vector<ValueAndAliasPair> {{QStringLiteral("a"), QStringLiteral("x")},
                                               {QString(), QString()},
                                               {QStringLiteral("b"), QString()}}));
    const QString crlfAliases = QStringLiteral("x\r\n");
    // Windows line ends split in the same places, and no carriage return stays attached to "a",
    // "b" or the alias.
    CardNfoList crlf(QStringLiteral("a\r\n\r\nb"), &crlfAliases);
    EXPECT_EQ(crlf.moPairs.size(), 3u);
    EXPECT_EQ(crlf.moPairs[0], list.moPairs[0]);
    EXPECT_EQ(crlf.moPairs[2], list.moPairs[2]);

    // The receiver is reference counted, so it is created on the heap, held by one AddRef and
    // given up by the Release at the end of the test.
    auto *layout = new CardNfoLayout;
    layout->AddRef();
    // The lists are delivered before the controls that name them, so they can be found when a
    // control arrives.
    layout->mvAddList(7, QStringLiteral("one\ntwo"), QString());
    layout->mvAddSpecialList(120, QStringLiteral("s1"));
    CardLayoutCtrl c;
    c.mlID = 3;
    c.mlSpecialValue = 104;
    c.mlCardList = 9; // never delivered
    layout->mvAddControl(c);
    EXPECT_FALSE(layout->moControls.at(3)->moList);
    // Same special value as before, but list 7 has been delivered, so this control gets its two
    // entries.
    c.mlID = 4;
    c.mlCardList = 7;
    layout->mvAddControl(c);
    EXPECT_EQ(layout->moControls.at(4)->moList->moPairs.size(), 2u);
    // The record still names card list 7, but with 105 in place of 104 that list is not attached.
    c.mlID = 5;
    c.mlSpecialValue = 105;
    layout->mvAddControl(c);
    EXPECT_FALSE(layout->moControls.at(5)->moList);
    // For 120 the list comes from the special lists, where it was delivered under that same
    // number.
    c.mlSpecialValue = 120;
    c.moText = QStringLiteral("later");
    layout->mvAddControl(c); // the same id again: the later one counts
    EXPECT_EQ(layout->moControls.at(5)->moRecord.moText.moGetText(), QStringLiteral("later"));
    EXPECT_TRUE(layout->moControls.at(5)->moList);
    // Each delivery is appended here, so the repeated id 5 counts twice, while the map holds three
    // ids.
    EXPECT_EQ(layout->moControlList.size(), 4u);

    // Records naming unknown controls, actions or nodes change nothing.
    layout->mvSetValidation({99, 0x20, 1, 2});
    // One unknown control breaks the whole chain: action 10 names control 99 and is dropped, so
    // node 11 finds no action and the value finds no node.
    layout->mvAddLogicAction({10, 99, 100});
    layout->mvAddLogicNode({11, 0, 10, 0});
    layout->mvAddLogicValue({11, 1, 2, SpStr(QStringLiteral("x"))});
    for (const auto &[id, ctrl] : layout->moControls) {
        EXPECT_EQ(ctrl->moRecord.mulFlags, 0u);
        EXPECT_FALSE(ctrl->moLogic);
    }
    layout->Release();
}

TEST_F(CardVault, LoadsTheStoredCard)
{
    TestDoc doc;
    ASSERT_TRUE(doc.mbLoadCard(m_db.get(), m_cardId));
    EXPECT_TRUE(doc.mbSaveAllowed);
    EXPECT_EQ(doc.moGetTitle(), QStringLiteral("Part Card"));
    EXPECT_EQ(doc.moGetExtensionList(), (QStringList {QStringLiteral("dwg"), QStringLiteral("prt")}));
    // The total includes nested controls, while the list below has only the outer ones. PartNo,
    // for example, is held by its tab.
    EXPECT_EQ(doc.miCountControls(), 5);
    EXPECT_EQ(doc.moGetControls().size(), 3u);
    CardCtrl *partNo = find(doc, QStringLiteral("PartNo"));
    ASSERT_NE(partNo, nullptr);
    ASSERT_NE(partNo->mpoGetParent(), nullptr);
    EXPECT_EQ(partNo->mpoGetParent()->mlType, kCtrlTab);
    EXPECT_EQ(partNo->mlPageIndex, 0);
    EXPECT_EQ(partNo->moTooltipTitle, QStringLiteral("The part's number"));
    EXPECT_EQ(partNo->moRect, hs::Rect(20, 70, 220, 90));
    CardCtrl *description = find(doc, QStringLiteral("Description"));
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->mbMultiLine);
    // Page indexes start at 0, so this control is on the tab's second page and PartNo on its
    // first.
    EXPECT_EQ(description->mlPageIndex, 1);
    EXPECT_EQ(doc.mlWidth, 420);
    // The load remembers the stored name and extensions apart from the current ones, and filling
    // the document does not count as a change.
    EXPECT_EQ(doc.moLoadedName, QStringLiteral("Part Card"));
    EXPECT_EQ(doc.moLoadedExtensions, QStringLiteral("dwg;prt"));
    EXPECT_FALSE(doc.IsModified());

    TestDoc missing;
    // The answer has to be queued before the load, because the message box appears inside that
    // call.
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(missing.mbLoadCard(m_db.get(), 4242));
    EXPECT_EQ(m_prompts->records().last().text,
              QStringLiteral("Data card does not exist, cannot load card from database."));
}

TEST_F(CardVault, UnchangedSaveKeepsTheRowsAndAnEditShows)
{
    SpFormwrightorInfo before;
    // The recording taken before the save is the reference for the comparison after it.
    const QStringList original = stored(m_cardId, &before);
    {
        TestDoc doc;
        ASSERT_TRUE(doc.mbLoadCard(m_db.get(), m_cardId));
        // Saves a document nobody has changed. The stored records must then match the first
        // recording line by line, serial numbers included.
        ASSERT_TRUE(doc.mbOnFileSave());
        EXPECT_TRUE(doc.refreshes.empty()); // nothing moved
    }
    SpFormwrightorInfo after;
    EXPECT_EQ(stored(m_cardId, &after), original);
    // The information record is not part of the recorded stream, so its fields are compared one by
    // one.
    EXPECT_EQ(after.moCtrls.GetCount(), before.moCtrls.GetCount());
    EXPECT_EQ(after.moName.moGetText(), before.moName.moGetText());
    EXPECT_EQ(after.moExtensions.moGetText(), before.moExtensions.moGetText());
    EXPECT_EQ(after.mlProjectID, before.mlProjectID);

    {
        TestDoc doc;
        ASSERT_TRUE(doc.mbLoadCard(m_db.get(), m_cardId));
        find(doc, QStringLiteral("PartNo"))->moText = QStringLiteral("changed text");
        // The text was written straight into the control, which does not tell the document, so the
        // flag is set by hand.
        doc.SetModifiedFlag(true);
        ASSERT_TRUE(doc.mbOnFileSave());
        EXPECT_FALSE(doc.IsModified());
    }
    // A new document, so the text it shows must come from the vault and not from memory.
    TestDoc reloaded;
    ASSERT_TRUE(reloaded.mbLoadCard(m_db.get(), m_cardId));
    EXPECT_EQ(find(reloaded, QStringLiteral("PartNo"))->moText, QStringLiteral("changed text"));
    // No answers were queued in this test; neither the loads nor the saves may show a message.
    EXPECT_TRUE(m_prompts->records().isEmpty());
}

TEST_F(CardVault, SaveRightsFoldersAndRefreshes)
{
    // Jane holds no folder right in "Projects".
    RefPtr<Db> jane(new Db);
    jane->mvSetLogin(QStringLiteral("jane"));
    jane->mvSetPassword(dbtest::kJanePassword);
    ASSERT_EQ(jane->mhOpen(132, dbtest::kVault, nullptr, nullptr, false), S_OK);
    // The save command looks up the login here, so this makes Jane the one who saves. The
    // fixture's m_db keeps its own login.
    gAppState().db = jane;
    {
        TestDoc doc;
        // Jane may read the card; only saving it is refused.
        ASSERT_TRUE(doc.mbLoadCard(jane.get(), m_cardId));
        m_prompts->pushAnswer(IDOK);
        EXPECT_FALSE(doc.mbOnFileSave());
        EXPECT_EQ(m_prompts->records().last().text,
                  QStringLiteral("You do not have permission to save the card in this folder."));
    }
    // The data layer refuses too, whatever the client does.
    {
        TestDoc doc;
        ASSERT_TRUE(doc.mbLoadCard(jane.get(), m_cardId));
        long janeId = 0;
        ASSERT_TRUE(jane->mbGetLoggedInUsersID(janeId));
        // Calls the layout save directly, past the check that shows the message. The refusal comes
        // back as an error code, so no answer is queued.
        EXPECT_EQ(doc.mhSaveCardLayout(jane->mpoGetSp(), janeId), E_VONK_PERMISSION_DENIED);
    }
    // The steps below need a login that may save, so the fixture's own is put back first.
    gAppState().db = m_db;

    // A file card turned template card: kind 2 for the old type, kind 3 for
    // the new; the template card goes to folder 2 and keeps no extensions.
    TestDoc doc;
    ASSERT_TRUE(doc.mbLoadCard(m_db.get(), m_cardId));
    // The extensions are passed along on purpose, to show that the change of type drops them.
    ASSERT_TRUE(doc.mbSaveCard(QStringLiteral("Part Card"), CardType_Template, doc.moGetExtensionList(), ProjectID(2)));
    ASSERT_EQ(doc.refreshes.size(), 2u);
    EXPECT_EQ(doc.refreshes[0].type, CardType_File);
    EXPECT_EQ(doc.refreshes[0].kind, hs::refresh::kindLeftClass);
    EXPECT_EQ(doc.refreshes[1].type, CardType_Template);
    EXPECT_EQ(doc.refreshes[1].kind, hs::refresh::kindJoinedClass);
    // Only the id is filled in before the read. The same record serves again below because
    // changing type, name or folder keeps the card's id.
    CardNfoEx info;
    info.mlCardID = std::int32_t(m_cardId);
    ASSERT_EQ(cards()->mhGetCard(info), S_OK);
    EXPECT_EQ(info.mlProjectID, 2);
    EXPECT_TRUE(info.moExtensions.IsEmpty());

    // Folder cards store ".", file cards their extensions without ".".
    doc.refreshes.clear();
    // The document already has a stored card, so this save updates that card instead of adding
    // another.
    ASSERT_TRUE(doc.mbSaveCard(QStringLiteral("Folder Card"), CardType_Folder, {QStringLiteral("dwg")}, ProjectID(1)));
    ASSERT_EQ(cards()->mhGetCard(info), S_OK);
    EXPECT_EQ(info.moExtensions.moGetText(), QStringLiteral("."));
    ASSERT_TRUE(doc.mbSaveCard(QStringLiteral("Folder Card"), CardType_File,
                               {QStringLiteral("."), QStringLiteral("dwg")}, ProjectID(1)));
    ASSERT_EQ(cards()->mhGetCard(info), S_OK);
    EXPECT_EQ(info.moExtensions.moGetText(), QStringLiteral("dwg"));

    // A new card joins its type.
    TestDoc fresh;
    fresh.mbInitNewCard(QStringLiteral("New Card"), CardType_File);
    fresh.mpoCreateCtrl(kCtrlEdit);
    ASSERT_TRUE(fresh.mbSaveCard(QStringLiteral("New Card"), CardType_File, {}, ProjectID(1)));
    // One message only, since a new card has no earlier type to leave.
    ASSERT_EQ(fresh.refreshes.size(), 1u);
    EXPECT_EQ(fresh.refreshes[0].kind, hs::refresh::kindJoinedClass);
    // The first save gives the document the id that the vault assigned.
    EXPECT_GT(fresh.moCard().mlGetCardID(), 0);

    // Without a readable user id nothing is saved.
    RefPtr<Db> anonymous(new Db);
    // Uses the same data access and user name as a working login but passes 0 as the last
    // argument, so the refusal below is about the missing id and not about folder rights.
    anonymous->mvAttach(m_db->mpoGetSp(), dbtest::kVault, QStringLiteral("Admin"), 0);
    gAppState().db = anonymous;
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(fresh.mbSaveCard(QStringLiteral("New Card"), CardType_File, {}, ProjectID(1)));
    EXPECT_TRUE(m_prompts->records().last().text.contains(QStringLiteral("cannot be identified")));
}

TEST_F(CardVault, ConversionRules)
{
    // A layout written by hand: a multi-variable source, a default special
    // value with an index, an icon caption of two lines, a page child whose
    // tab is missing.
    ICardNfoLayoutCreator *raw = nullptr;
    ASSERT_EQ(cards()->mhCreateCardSaveLayout(&raw), S_OK);
    // The created layout is handed to this holder with attach, so the test has no Release call of
    // its own.
    ComPtr<ICardNfoLayoutCreator> creator;
    creator.attach(raw);
    CardLayoutCtrl source;
    source.mlID = 2;
    source.mlType = kCtrlEdit;
    source.moCommand = QStringLiteral("@(\"PartNo\")(...)");
    // Special value and index travel as one number: 255 plus index 2. The load must split it again
    // into 255 and 2.
    source.mlDefaultSpecial = 257;
    creator->mvAddControl(source);
    CardLayoutCtrl icon;
    icon.mlID = 3;
    icon.mlType = kCtrlImage;
    icon.moText = QStringLiteral("logo\nmore text");
    creator->mvAddControl(icon);
    creator->mvAddWebCardCtrlInfo({2, 5, 0, 1, SpStr(QStringLiteral("Label"))});
    SpFormwrightorInfo info;
    CardNfoEx card;
    card.moName = QStringLiteral("Rules");
    card.mlProjectID = 1;
    // The save writes the new card's id into the card record, and the loads below use it.
    ASSERT_EQ(cards()->mhSaveCardLayout(creator.get(), info, card, true, 2, 2, true), S_OK);

    TestDoc doc;
    ASSERT_TRUE(doc.mbLoadCard(m_db.get(), card.mlCardID));
    CardCtrl *s = doc.mpoFindCtrl(2);
    ASSERT_NE(s, nullptr);
    // For a multi-variable source the whole command text also becomes the variable name, with
    // variable type 1, and the command itself stays as it was.
    EXPECT_EQ(s->moVariable, source.moCommand.moGetText());
    EXPECT_EQ(s->moCommand, source.moCommand.moGetText());
    EXPECT_EQ(s->mlVariableType, 1);
    EXPECT_EQ(s->mlSpecialValue, 255);
    EXPECT_EQ(s->mlSpecialIndex, 2);
    // Only the first line of an icon's caption survives the load.
    EXPECT_EQ(doc.mpoFindCtrl(3)->moText, QStringLiteral("logo"));
    ASSERT_NE(doc.mpGetWebCardCtrlInfo(2), nullptr);
    EXPECT_EQ(doc.mpGetWebCardCtrlInfo(2)->moLabel, QStringLiteral("Label"));

    // With the web-card cache switched off the map stays empty.
    Registry key;
    ASSERT_TRUE(
        key.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Formwright"), KEY_ALL_ACCESS, true));
    // The switch is looked at during the load, so it has to be set before the next document loads
    // the same card.
    ASSERT_TRUE(key.mbSetDword(QStringLiteral("DisableReadingFromWebCtrlCache"), 1));
    TestDoc noWeb;
    ASSERT_TRUE(noWeb.mbLoadCard(m_db.get(), card.mlCardID));
    EXPECT_EQ(noWeb.mpGetWebCardCtrlInfo(2), nullptr);
    // Removed again because a registry value outlasts the test and would switch off the map for
    // later loads.
    key.mbDeleteValue(QStringLiteral("DisableReadingFromWebCtrlCache"));

    // A page child without its tab: the card opens but cannot be saved.
    ASSERT_EQ(cards()->mhCreateCardSaveLayout(&raw), S_OK);
    ComPtr<ICardNfoLayoutCreator> orphan;
    orphan.attach(raw);
    CardLayoutCtrl child;
    child.mlID = 2;
    child.mlType = kCtrlEdit;
    // No control 40 is in this layout, and the vault stores the record all the same. Only the
    // document's load notices the missing parent.
    child.mlParent = 40;
    orphan->mvAddControl(child);
    CardNfoEx orphanCard;
    orphanCard.moName = QStringLiteral("Orphan");
    orphanCard.mlProjectID = 1;
    ASSERT_EQ(cards()->mhSaveCardLayout(orphan.get(), info, orphanCard, true, 2, 2, true), S_OK);
    TestDoc partial;
    // The load shows a message yet still returns true, so the caller has to look at mbSaveAllowed
    // to know the card is incomplete.
    m_prompts->pushAnswer(IDOK);
    ASSERT_TRUE(partial.mbLoadCard(m_db.get(), orphanCard.mlCardID));
    EXPECT_FALSE(partial.mbSaveAllowed);
    // The save shows a message of its own, which needs a second answer.
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(partial.mbSaveCard(QStringLiteral("Orphan"), CardType_File, {}, ProjectID(1)));
    EXPECT_EQ(stored(orphanCard.mlCardID).size(), 3); // header, view, the control: untouched
}

TEST_F(CardVault, ValidationAndSaveLayoutRecords)
{
    TestDoc doc;
    doc.mbInitNewCard(QStringLiteral("Checks"), CardType_File);
    CardCtrl *text = doc.mpoCreateCtrl(kCtrlText);
    // Exactly 2000 characters is the longest text that passes; 2001 fails below.
    text->moText = QString(2000, QLatin1Char('x'));
    CardCtrl *failing = nullptr;
    EXPECT_TRUE(doc.mbValidateControls(failing));
    text->moText = QString(2001, QLatin1Char('y'));
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(doc.mbValidateControls(failing));
    // The failed check hands back the control at fault, so the caller can point to it.
    EXPECT_EQ(failing, text);
    // The message does not show the whole text. It ends in a cut excerpt with "..." and gives the
    // full length separately.
    EXPECT_TRUE(m_prompts->records().last().text.endsWith(QString(200, QLatin1Char('y')) + QStringLiteral("...")));
    EXPECT_TRUE(m_prompts->records().last().text.contains(QStringLiteral("(2001 characters)")));
    // Made valid again, because otherwise the check would keep failing on this text and not reach
    // the logic rule.
    text->moText = QStringLiteral("ok");

    // Logic that names a variable no control is bound to blocks the save.
    CardCtrl *date = doc.mpoCreateCtrl(kCtrlDate);
    date->mvSetVariable(QStringLiteral("Approved"), 5);
    // Only the lower limit is switched on; the 0 for the upper one is a filler.
    date->mvSetValidationRange(45000, 0, true, false);
    date->mlDefaultSpecial = 255;
    date->mlSpecialIndex = 3;
    auto action = std::make_unique<CtrlLogicAction>();
    auto value = std::make_unique<CtrlLogicValue>();
    VarDefData weight;
    weight.moName = QStringLiteral("Weight");
    // Logic refers to a variable by id, so the id is looked up by name. The assertion keeps the
    // test from going on with an id that was not filled.
    ASSERT_TRUE(VarLib::instance().mbGetVarDef(weight, 0));
    value->mlVariableID = weight.mlID;
    // The value is moved into the action before the action is moved into the control, since after
    // a move the local pointer is empty.
    action->moValues.push_back(std::move(value));
    date->moLogic.moActions.push_back(std::move(action));
    m_prompts->pushAnswer(IDOK);
    EXPECT_FALSE(doc.mbValidateControls(failing));
    EXPECT_EQ(failing, date);
    EXPECT_TRUE(
        m_prompts->records().last().text.startsWith(QStringLiteral("The variable 'Weight' is used by control logic")));
    // A control bound to Weight anywhere on the card is enough. The date's logic itself stays
    // unchanged and the check now passes.
    CardCtrl *weightEdit = doc.mpoCreateCtrl(kCtrlEdit);
    weightEdit->mvSetVariable(QStringLiteral("Weight"), 3);
    EXPECT_TRUE(doc.mbValidateControls(failing));

    Recorder r;
    SpFormwrightorInfo info;
    bool changed = false;
    std::int32_t counter = 2;
    // Writes this one control into the recorder instead of the vault, so the exact records can be
    // checked without saving a card.
    date->mvWriteSaveLayout(r, info, 0, doc, changed, counter);
    ASSERT_EQ(r.controls.size(), 1u);
    // The reverse of the split on load: 255 plus index 3 is written as 258.
    EXPECT_EQ(r.controls[0].mlDefaultSpecial, 258);
    ASSERT_EQ(r.ranges.size(), 1u);
    EXPECT_EQ(r.ranges[0].mulFlags, 0x20u | 0x8000u);
    // The upper limit is switched off, and its value goes out as 0.0.
    EXPECT_EQ(r.ranges[0].mdMax, 0.0);
    // The action is followed by one node holding its conditions.
    EXPECT_TRUE(r.lines.filter(QStringLiteral("action ")).size() == 1);
    EXPECT_TRUE(r.lines.filter(QStringLiteral("node ")).size() == 1);
    // Besides the layout records, the call adds one entry for the control to the information
    // record.
    EXPECT_EQ(info.moCtrls.GetCount(), 1);
}
