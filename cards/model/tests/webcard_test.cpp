// The web card description: the exact text of a small card, and a card of
// every control kind read back as JSON (parents, pages, frames, lists,
// variables, controls left out of the web card).

#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/tests/modelworld.h"
#include "cards/model/webcard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace modeltest;

namespace {

class WebCardTest : public ModelWorld
{
protected:
    // Creates a control with the next number and places it either on a page of the parent or
    // directly in the document; without a parent the page is ignored. It is registered last, once
    // its number and place are set.
    CardCtrl *add(CFormwrightDoc &doc, std::int32_t type, const QString &text, CardCtrl *parent = nullptr,
                  int page = -1)
    {
        auto *c = new CardCtrl(&doc);
        c->mlType = type;
        c->moText = text;
        c->mbPreview = false;
        c->mvSetNumber(++m_number);
        if (parent) {
            c->mlPageIndex = page;
            parent->mbAddChild(c);
        } else {
            doc.mpAddCtrl(c);
        }
        doc.mvRegisterCtrl(c, true);
        return c;
    }
    // Raised before use, so the numbers in each test start at 1 and follow the order of the add
    // calls.
    std::int32_t m_number = 0;
};

// Compares the whole text, so key order, line breaks and escapes are all fixed. In the name a
// quote becomes \" while the backslash becomes &#92, and the line break in the control's text
// becomes \n.
TEST_F(WebCardTest, SmallCardExactText)
{
    CFormwrightDoc doc;
    doc.mvSetCardType(CardType_File);
    doc.moCard().mvSetName(QStringLiteral("Part \"A\"\\B"));
    doc.mlWebCardView = 2;
    CardCtrl *edit = add(doc, kCtrlEdit, QStringLiteral("Line1\nLine2"));
    edit->mbMultiLine = true;
    // After the control's number come position 3, frame 99 and flat index 4. No control has the
    // number 99, so the frame is written as -1 while the other two appear unchanged.
    WebCardCtrlInfoStruct info {edit->mlGetNumber(), 3, 99, 4, QStringLiteral("Label")};
    doc.mvSetWebCardCtrlInfo(&info);
    CardCtrl *hidden = add(doc, kCtrlText, QStringLiteral("Hidden"));
    // The expected text has one control only, so this one must leave no trace in it.
    hidden->mbShowInWeb = false;
    // List 4 has two values and list 9 has none: an empty list is written with its ID alone,
    // without a "values" key.
    const QString text = gsWriteWebCardDescription(doc, {{4, {QStringLiteral("x"), QStringLiteral("y")}}, {9, {}}});
    const QString expected =
        QStringLiteral(
            "{\n\"WebCard\":{\n\"ViewType\":2,\n\"ID\":0,\n\"Name\":\"Part \\\"A\\\"&#92B\",\n\"controls\":[\n{\n"
            "\"ID\":%1,\n\"Name\":\"Line1\\nLine2\",\n\"ParentID\":-1,\n\"IsMultiLine\":true,\n\"IsReadOnly\":false,\n"
            "\"ShowInPreview\":false,\n\"UpdatesAllConfigurations\":false,\n\"Type\":\"editBox\",\n\"PageIndex\":-1,\n"
            "\"Position\":3,\n\"FlatIndex\":4,\n\"FrameID\":-1,\n\"Label\":\"Label\",\n\"Variable\":{\n\"ID\":0\n}\n}\n"
            "],\n\"lists\":[\n{\n\"ID\":4,\n\"values\":[\n\"x\",\"y\"]\n},\n{\n\"ID\":9\n}\n]\n}\n}")
            .arg(edit->mlGetNumber());
    EXPECT_EQ(text.toStdString(), expected.toStdString());
    // Search cards get no description.
    doc.mvSetCardType(CardType_Search);
    EXPECT_TRUE(gsWriteWebCardDescription(doc).isEmpty());
}

TEST_F(WebCardTest, EveryControlKindAsJson)
{
    CFormwrightDoc doc;
    doc.mvSetCardType(CardType_File);
    doc.moCard().mvSetName(QStringLiteral("Kinds"));
    std::map<std::int32_t, CardCtrl *> byType;
    // Adds the kinds in order, so control numbers 1 to 16 equal the types. The two controls added
    // to the tab afterwards get 17 and 18.
    for (std::int32_t type = 1; type <= 16; ++type)
        byType[type] = add(doc, type, QStringLiteral("Control %1").arg(type));
    CardCtrl *tab = byType[kCtrlTab];
    CardCtrl *inside = add(doc, kCtrlEdit, QStringLiteral("Inside"), tab, 1);
    inside->mvSetVariable(QStringLiteral("PartNo"), 1);
    CardCtrl *innerFrame = add(doc, kCtrlFrame, QStringLiteral("Inner frame"), tab, 1);
    // A frame beside the control is kept; one elsewhere becomes -1.
    WebCardCtrlInfoStruct kept {inside->mlGetNumber(), 1, innerFrame->mlGetNumber(), 2, QString()};
    doc.mvSetWebCardCtrlInfo(&kept);
    WebCardCtrlInfoStruct dropped {byType[kCtrlButton]->mlGetNumber(), 1, innerFrame->mlGetNumber(), 2, QString()};
    doc.mvSetWebCardCtrlInfo(&dropped);
    // Each of these four settings goes to one kind only, so the loop further down checks both that
    // it shows up there and that it is absent from the others.
    byType[kCtrlComboDropList]->mlCardListID = 5;
    byType[kCtrlRadio]->mbShowInWeb = false;
    byType[kCtrlDate]->mbReadOnly = true;
    byType[kCtrlCheckBox]->mbAllConfigurations = true;

    const QString text = gsWriteWebCardDescription(doc);
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(text.toUtf8(), &error);
    // On failure the parser's message and the full text are printed, as the later checks mean
    // nothing without valid JSON.
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << text.toStdString();
    const QJsonObject card = json.object().value(QStringLiteral("WebCard")).toObject();
    EXPECT_EQ(card.value(QStringLiteral("Name")).toString(), QStringLiteral("Kinds"));
    // No lists were passed this time, so the key itself is left out, not written as an empty
    // array.
    EXPECT_FALSE(card.contains(QStringLiteral("lists")));
    const QJsonArray controls = card.value(QStringLiteral("controls")).toArray();
    ASSERT_EQ(controls.size(), 17); // 16 kinds and 2 inside the tab, one radio left out
    std::map<int, QJsonObject> byId;
    int previous = 0;
    for (const QJsonValue &v : controls) {
        const QJsonObject o = v.toObject();
        // Strictly rising IDs show that controls are written in number order and that none appears
        // twice.
        EXPECT_GT(o.value(QStringLiteral("ID")).toInt(), previous);
        previous = o.value(QStringLiteral("ID")).toInt();
        byId[previous] = o;
    }
    // Indexed by type - 1, so the order must follow the control type values; type 4, for example,
    // reads entry 3, "editBox".
    const char *webNames[] = {
        "icon",     "text",    "frame", "editBox", "button",   "radioColumn", "comboBox",       "comboBoxDropDown",
        "dropList", "listBox", "tab",   "viewer",  "checkBox", "datePicker",  "propertySearch", "variableTree"};
    for (std::int32_t type = 1; type <= 16; ++type) {
        SCOPED_TRACE(type);
        const int id = byType[type]->mlGetNumber();
        if (type == kCtrlRadio) {
            // The hidden radio has no entry, and at() below would throw for it, so its absence is
            // checked and the loop moves on.
            EXPECT_EQ(byId.count(id), 0u);
            continue;
        }
        const QJsonObject o = byId.at(id);
        EXPECT_EQ(o.value(QStringLiteral("Type")).toString(), QString::fromLatin1(webNames[type - 1]));
        EXPECT_EQ(o.value(QStringLiteral("ParentID")).toInt(), -1);
        EXPECT_EQ(o.value(QStringLiteral("PageIndex")).toInt(), -1);
        // Compares presence with the type, so the key is required on the drop list and forbidden
        // on the other kinds.
        EXPECT_EQ(o.contains(QStringLiteral("CardListID")), type == kCtrlComboDropList);
        EXPECT_EQ(o.value(QStringLiteral("IsReadOnly")).toBool(), type == kCtrlDate);
        EXPECT_EQ(o.value(QStringLiteral("UpdatesAllConfigurations")).toBool(), type == kCtrlCheckBox);
        EXPECT_EQ(o.value(QStringLiteral("FrameID")).toInt(), -1);
    }
    EXPECT_EQ(byId.at(byType[kCtrlComboDropList]->mlGetNumber()).value(QStringLiteral("CardListID")).toInt(), 5);
    const QJsonObject in = byId.at(inside->mlGetNumber());
    // The parent is given by the tab's control number and the page by the index passed to add,
    // where the top-level controls have -1 for both.
    EXPECT_EQ(in.value(QStringLiteral("ParentID")).toInt(), tab->mlGetNumber());
    EXPECT_EQ(in.value(QStringLiteral("PageIndex")).toInt(), 1);
    EXPECT_EQ(in.value(QStringLiteral("FrameID")).toInt(), innerFrame->mlGetNumber());
    EXPECT_EQ(in.value(QStringLiteral("Position")).toInt(), 1);
    const QJsonObject variable = in.value(QStringLiteral("Variable")).toObject();
    EXPECT_EQ(variable.value(QStringLiteral("Name")).toString(), QStringLiteral("PartNo"));
    // A control bound to a variable carries a real id, against the 0 written for the unbound edit
    // box of the small card.
    EXPECT_GT(variable.value(QStringLiteral("ID")).toInt(), 1);
    EXPECT_TRUE(variable.contains(QStringLiteral("Unique")));

    // Nothing shown in the web card: an empty array.
    for (const auto &[type, c] : byType)
        c->mbShowInWeb = false;
    // The map holds only the sixteen controls of the first loop, so the two inside the tab have to
    // be hidden separately.
    inside->mbShowInWeb = false;
    innerFrame->mbShowInWeb = false;
    const QJsonObject empty = QJsonDocument::fromJson(gsWriteWebCardDescription(doc).toUtf8())
                                  .object()
                                  .value(QStringLiteral("WebCard"))
                                  .toObject();
    EXPECT_TRUE(empty.value(QStringLiteral("controls")).toArray().isEmpty());
}

} // namespace
