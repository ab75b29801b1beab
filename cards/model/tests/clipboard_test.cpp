// The card clipboard payload: sizes, a full round trip with children and
// control logic, unknown variables and malformed blocks.

#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/clipboarddata.h"
#include "cards/model/tests/modelworld.h"

#include "outside/alertpane/msgbox.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spvariables.h"

using namespace modeltest;

namespace {

class ClipboardTest : public ModelWorld
{
protected:
    // Returns the id of the variable with this name. A failed lookup is recorded but does not stop
    // the test, as a function that returns a value cannot use the ASSERT macros.
    std::int32_t idOf(const QString &name)
    {
        VarDefData def;
        def.moName = name;
        EXPECT_TRUE(VarLib::instance().mbGetVarDef(def, 0)) << name.toStdString();
        return def.mlID;
    }
};

// Deletes the controls in its list when it goes out of scope, also when an ASSERT leaves the test
// early. Do not copy it, or both copies would delete the same controls. The tests declare it after
// the document, so the controls go first.
struct Owned
{
    std::vector<CardCtrl *> list;
    ~Owned()
    {
        for (CardCtrl *c : list)
            delete c;
    }
};

} // namespace

TEST_F(ClipboardTest, EmptySelectionIsSixBytes)
{
    CFormwrightDoc doc;
    std::vector<CardCtrl *> none;
    FormwrightClipboardData copy(none, &doc, VarLib::instance());
    const QByteArray bytes = copy.moCopy();
    // The length 6 is needed because the data starts with a zero byte; without it the expected
    // array would be empty.
    EXPECT_EQ(bytes, QByteArray("\x00\x01\x00\x00\x00\x00", 6));
    Owned pasted;
    FormwrightClipboardData paste(pasted.list, &doc, VarLib::instance());
    // A block with no controls is valid and pastes successfully, unlike an array of no bytes,
    // which the last test expects to fail.
    EXPECT_TRUE(paste.mbPaste(bytes));
    EXPECT_TRUE(pasted.list.empty());
}

// Copies a tab with an edit on it and a button, pastes the block into a second list and checks the
// new controls field by field. The edit carries settings of many sorts, while the button shows
// that the order of top-level controls is kept.
TEST_F(ClipboardTest, ControlsRoundTripWithChildrenAndLogic)
{
    CFormwrightDoc doc;
    Owned source;
    auto *tab = new CardCtrl(&doc);
    source.list.push_back(tab);
    tab->mlType = kCtrlTab;
    tab->mvSetRect(hs::Rect(10, 20, 300, 200));
    tab->moText = QStringLiteral("Page 1\nPage 2");
    LOGFONTW font;
    font.lfHeight = -13;
    font.lfWeight = 700;
    font.lfFaceName[0] = u'A';
    tab->mvSetFont(font, RGB(1, 2, 3));
    auto *edit = new CardCtrl(&doc);
    edit->mlType = kCtrlEdit;
    // Pages count from 0, so this is the one named "Page 2".
    edit->mlPageIndex = 1;
    edit->mvSetVariable(QStringLiteral("PartNo"), 1);
    // The maximum is given but switched off. The block must carry number and flag separately: 9.25
    // comes back although mbHasMax is false.
    edit->mvSetValidationRange(1.5, 9.25, true, false);
    edit->mbMultiLine = true;
    edit->mbPreview = false;
    edit->mlDefaultType = 3;
    edit->moSerialName = QStringLiteral("Serial");
    edit->mvSetConfigurations(QStringLiteral("Default;Alt*"));
    edit->moTooltipTitle = QStringLiteral("Part number");
    edit->mlCardListID = 77;
    edit->mbExact = true;
    auto action = std::make_unique<CtrlLogicAction>();
    action->mlActionType = kLogicHideRetain;
    auto value = std::make_unique<CtrlLogicValue>();
    value->mlVariableID = idOf(QStringLiteral("Weight"));
    value->mlOperator = 2;
    value->moText = QStringLiteral("10");
    action->moValues.push_back(std::move(value));
    edit->moLogic.moActions.push_back(std::move(action));
    // The edit is not in source.list and is reached through the tab only, so the rest of the test
    // makes sense only if this succeeds.
    ASSERT_TRUE(tab->mbAddChild(edit));
    auto *button = new CardCtrl(&doc);
    source.list.push_back(button);
    button->mlType = kCtrlButton;
    button->mvSetCommand(QStringLiteral("<Tool>"));

    FormwrightClipboardData copy(source.list, &doc, VarLib::instance());
    const QByteArray bytes = copy.moCopy();
    ASSERT_FALSE(bytes.isEmpty());

    Owned pasted;
    FormwrightClipboardData paste(pasted.list, &doc, VarLib::instance());
    ASSERT_TRUE(paste.mbPaste(bytes));
    ASSERT_EQ(pasted.list.size(), 2u);
    const CardCtrl *t = pasted.list[0];
    EXPECT_EQ(t->mlType, kCtrlTab);
    EXPECT_EQ(t->moRect, hs::Rect(10, 20, 300, 200));
    EXPECT_EQ(t->moText, tab->moText);
    EXPECT_EQ(t->moFont, font);
    EXPECT_EQ(t->mlColour, RGB(1, 2, 3));
    ASSERT_EQ(t->moGetChildren().size(), 1u);
    const CardCtrl *e = t->moGetChildren().front();
    // The parent has to be the pasted tab, not the one the edit was copied from.
    EXPECT_EQ(e->mpoGetParent(), t);
    EXPECT_EQ(e->mlPageIndex, 1);
    EXPECT_EQ(e->moVariable, QStringLiteral("PartNo"));
    EXPECT_EQ(e->mdMin, 1.5);
    EXPECT_EQ(e->mdMax, 9.25);
    EXPECT_TRUE(e->mbHasMin);
    EXPECT_FALSE(e->mbHasMax);
    EXPECT_TRUE(e->mbMultiLine);
    EXPECT_FALSE(e->mbPreview);
    EXPECT_EQ(e->mlDefaultType, 3);
    EXPECT_EQ(e->moSerialName, QStringLiteral("Serial"));
    EXPECT_EQ(e->moGetConfigurations(), QStringLiteral("Default;Alt*"));
    EXPECT_EQ(e->moTooltipTitle, QStringLiteral("Part number"));
    EXPECT_EQ(e->mlCardListID, 77);
    EXPECT_TRUE(e->mbExact);
    EXPECT_TRUE(e->moRecord->mbModified);
    ASSERT_EQ(e->moLogic.moActions.size(), 1u);
    EXPECT_EQ(e->moLogic.moActions.front()->mlActionType, kLogicHideRetain);
    ASSERT_EQ(e->moLogic.moActions.front()->moValues.size(), 1u);
    EXPECT_EQ(e->moLogic.moActions.front()->moValues.front()->mlVariableID, idOf(QStringLiteral("Weight")));
    // The command was set as "<Tool>"; the pasted button holds it in this form, with line breaks
    // around the word Addin.
    EXPECT_EQ(pasted.list[1]->moCommand, QStringLiteral("\nAddin:\nTool"));
    EXPECT_TRUE(m_prompts->records().isEmpty());
}

// One block, made at the start, serves three parts: cut short at each length, with a changed first
// byte, and pasted whole after its variable was renamed.
TEST_F(ClipboardTest, UnknownVariablesAndBadBlocks)
{
    CFormwrightDoc doc;
    Owned source;
    auto *edit = new CardCtrl(&doc);
    source.list.push_back(edit);
    edit->mlType = kCtrlEdit;
    auto action = std::make_unique<CtrlLogicAction>();
    auto value = std::make_unique<CtrlLogicValue>();
    value->mlVariableID = idOf(QStringLiteral("Approved"));
    action->moValues.push_back(std::move(value));
    edit->moLogic.moActions.push_back(std::move(action));
    FormwrightClipboardData copy(source.list, &doc, VarLib::instance());
    const QByteArray bytes = copy.moCopy();
    ASSERT_FALSE(bytes.isEmpty());

    // Every block that ends early fails without reading past its end
    // (checked under the address sanitizer) and without a message.
    for (int n = 0; n < bytes.size(); ++n) {
        const QByteArray prefix(bytes.constData(), n); // an exact-size copy
        // Made anew in each round, so controls that a failed paste may have put into the list are
        // deleted before the next length is tried.
        Owned pasted;
        FormwrightClipboardData paste(pasted.list, &doc, VarLib::instance());
        EXPECT_FALSE(paste.mbPaste(prefix)) << n;
    }
    EXPECT_TRUE(m_prompts->records().isEmpty());

    // A wrong marker is reported.
    QByteArray wrong = bytes;
    // Writing to the copy detaches it from the shared data, so bytes stays intact for the last
    // part.
    wrong[0] = 1;
    // The answer is queued first because the message appears while mbPaste is running.
    m_prompts->pushAnswer(IDOK);
    Owned none;
    FormwrightClipboardData paste(none.list, &doc, VarLib::instance());
    EXPECT_FALSE(paste.mbPaste(wrong));
    ASSERT_EQ(m_prompts->records().size(), 1);
    EXPECT_EQ(m_prompts->records().last().text, QStringLiteral("Invalid clipboard data."));

    // The variable is renamed in the vault before the paste: it is named in
    // the message and the paste fails.
    VarDefData renamed;
    // The whole definition is loaded by id first, so the update changes the name and passes the
    // other fields on as they were.
    renamed.mlID = idOf(QStringLiteral("Approved"));
    ASSERT_TRUE(VarLib::instance().mbGetVarDef(renamed, 1));
    renamed.moName = QStringLiteral("ApprovedOn");
    Lst<VarDefData *> one;
    one.AddTail(&renamed);
    ASSERT_EQ(m_db->mpoGetSp()->mpoGetSp<SpUpdateVariableDefinition>()->mhUpdateVariables(2, one, Lst<long>(), nullptr),
              S_OK);
    // The rename went through the database call and not through VarLib, so the clock is moved on
    // before the paste that must see the new name.
    m_tick += 5000;
    m_prompts->pushAnswer(IDOK);
    Owned pasted;
    FormwrightClipboardData again(pasted.list, &doc, VarLib::instance());
    EXPECT_FALSE(again.mbPaste(bytes));
    // The vault now knows the variable as ApprovedOn, so the old name in the message comes from
    // the block.
    EXPECT_EQ(m_prompts->records().last().text, QStringLiteral("Failed to load the following variables\n\nApproved"));
    // A failed paste can still leave controls in the list, and the caller has to delete them; here
    // Owned does.
    EXPECT_EQ(pasted.list.size(), 1u);
}
