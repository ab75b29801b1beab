// Card XML files: a card of every control kind written and read back, the
// shared sections (fonts, lists, images, tags), the write failures and the
// reader's refusals of malformed and hostile documents.

#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/cardxml.h"
#include "cards/model/tests/modelworld.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace modeltest;

namespace {

// Answers the writer's requests for lists and images from two maps, so the tests decide what
// exists and what is missing. A miss returns a failure code and leaves the output argument as it
// was; the counters go up on hits and misses alike.
class FakeSource : public CardXmlSource
{
public:
    HRESULT mhGetList(std::int32_t id, CardXmlList &list) override
    {
        ++listCalls;
        const auto it = lists.find(id);
        if (it == lists.end())
            return E_INVALIDARG;
        // The list is copied out, so the map keeps its own value and a test can later compare what
        // was read from the XML with lists[7] or lists[9].
        list = it->second;
        return S_OK;
    }
    HRESULT mhGetImage(const QString &name, QByteArray &bytes) override
    {
        ++imageCalls;
        // The name is lowered before the lookup, so keys put into images must be lower case.
        // "Logo.PNG" finds the key "logo.png", while a key "Logo.png" could never be found.
        const auto it = images.find(name.toLower());
        if (it == images.end())
            return E_FAIL;
        bytes = it->second;
        return S_OK;
    }
    std::map<std::int32_t, CardXmlList> lists;
    std::map<QString, QByteArray> images;
    int listCalls = 0;
    int imageCalls = 0;
};

// Fixture that holds two lists and one image for the writer and builds controls in a document. Its
// members are public because the table in WrittenFormDetails calls add and changes m_source
// through a CardXmlTest reference, which C++ does not allow for protected members of a base class.
class CardXmlTest : public ModelWorld
{
public:
    void SetUp() override
    {
        ModelWorld::SetUp();
        // List 7 carries its rows itself. List 9 is the SQL kind: it has a server, a database and
        // a user but no rows, and its refresh kind 1 goes with a registry key instead of a timer.
        CardXmlList text;
        text.mlID = 7;
        text.moName = QStringLiteral("Colours");
        text.mlType = 3;
        text.moRows = {{QStringLiteral("Red"), QStringLiteral("R")}, {QStringLiteral("Blue"), QStringLiteral("B")}};
        m_source.lists[7] = text;
        CardXmlList sql;
        sql.mlID = 9;
        sql.moName = QStringLiteral("Parts");
        sql.mlType = 2;
        sql.moServer = QStringLiteral("db1");
        sql.moDatabase = QStringLiteral("erp");
        sql.moUser = QStringLiteral("reader");
        sql.mlRefreshKind = 1;
        sql.moRegistryKey = QStringLiteral("Refresh\\Parts");
        m_source.lists[9] = sql;
        // The length 7 is given because the data has a zero byte in the middle. Without it the
        // constructor would stop there and keep four bytes.
        m_source.images[QStringLiteral("logo.png")] = QByteArray("\x89PNG\x00\x01\xff", 7);
    }
    // Looks a variable up by name and returns the id the library filled in. EXPECT_TRUE is used
    // because the ASSERT macros return without a value and so do not compile in a function that
    // returns one.
    std::int32_t idOf(const QString &name)
    {
        VarDefData def;
        def.moName = name;
        EXPECT_TRUE(VarLib::instance().mbGetVarDef(def, 0)) << name.toStdString();
        return def.mlID;
    }
    // Creates a control, places it in the document or under a parent, and registers it. The page
    // argument counts only together with a parent. The returned pointer is for further set-up; the
    // tests here never delete it.
    CardCtrl *add(CFormwrightDoc &doc, std::int32_t type, const QString &text, CardCtrl *parent = nullptr,
                  int page = -1)
    {
        auto *c = new CardCtrl(&doc);
        c->mlType = type;
        c->moText = text;
        // The position depends on the type, so controls of different kinds get different
        // rectangles and a mix-up shows. Type 3, for example, lands at (30, 15) with the size 80
        // by 20.
        c->mvSetRect(hs::Rect::fromSize(10 * type, 5 * type, 80, 20));
        if (parent) {
            c->mlPageIndex = page;
            parent->mbAddChild(c);
        } else {
            doc.mpAddCtrl(c);
        }
        doc.mvRegisterCtrl(c, true);
        return c;
    }
    // Writes the document with m_source behind it and returns the XML as text for searching and
    // counting. A failed write is recorded as a test failure, but the caller still goes on with
    // whatever bytes there are.
    QString write(CFormwrightDoc &doc)
    {
        QByteArray bytes;
        QString error;
        EXPECT_TRUE(gbWriteCardXmlBytes(doc, bytes, &m_source, &error)) << error.toStdString();
        return QString::fromUtf8(bytes);
    }
    FakeSource m_source;
};

// Every property the file carries, compared control by control in tree order.
void expectSameControls(const std::vector<CardCtrl *> &a, const std::vector<CardCtrl *> &b)
{
    // This check must end the function, since the loop below indexes b with positions taken from
    // a. In a nested call it ends that level only, and the outer levels go on comparing.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        const CardCtrl &x = *a[i];
        const CardCtrl &y = *b[i];
        // The traces nest with the recursion, so a failure deep in a tab control is reported with
        // the type names of the controls around it.
        SCOPED_TRACE(gsCtrlTypeXmlName(x.mlType).toStdString());
        EXPECT_EQ(x.mlType, y.mlType);
        // A drop-down combo is written with the height of its open list.
        hs::Rect written = x.moRect;
        // A combo made 20 high by add is expected back 160 high, with left, top and right
        // unchanged. For a combo that is 160 high already, this changes nothing.
        if (x.mlType == kCtrlComboDropDown || x.mlType == kCtrlComboDropList)
            written.bottom = written.top + 160;
        EXPECT_EQ(written, y.moRect);
        EXPECT_EQ(x.moText, y.moText);
        EXPECT_EQ(x.moVariable, y.moVariable);
        EXPECT_EQ(x.mlVariableType, y.mlVariableType);
        EXPECT_EQ(x.moCommand, y.moCommand);
        EXPECT_EQ(x.moFont, y.moFont);
        EXPECT_EQ(x.mlColour, y.mlColour);
        EXPECT_EQ(x.mlPageIndex, y.mlPageIndex);
        EXPECT_EQ(x.mbHasMin, y.mbHasMin);
        EXPECT_EQ(x.mbHasMax, y.mbHasMax);
        // A limit counts only while its flag is set, so a number left behind a cleared flag is
        // compared as 0. With a minimum of 2.5 and no maximum, both maxima become 0 here whatever
        // the members hold.
        EXPECT_DOUBLE_EQ(x.mbHasMin ? x.mdMin : 0, y.mbHasMin ? y.mdMin : 0);
        EXPECT_DOUBLE_EQ(x.mbHasMax ? x.mdMax : 0, y.mbHasMax ? y.mdMax : 0);
        EXPECT_EQ(x.mbPreview, y.mbPreview);
        EXPECT_EQ(x.mbShowInWeb, y.mbShowInWeb);
        EXPECT_EQ(x.mbReadOnly, y.mbReadOnly);
        EXPECT_EQ(x.mbMultiLine, y.mbMultiLine);
        EXPECT_EQ(x.mbAllConfigurations, y.mbAllConfigurations);
        EXPECT_EQ(x.mbExact, y.mbExact);
        EXPECT_EQ(x.mbDefaultOverwrites, y.mbDefaultOverwrites);
        EXPECT_EQ(x.mlConfigMode, y.mlConfigMode);
        // Only the low four option bits take part in the comparison; differences in higher bits
        // are ignored.
        EXPECT_EQ(x.mlOptionBits & 0xF, y.mlOptionBits & 0xF);
        EXPECT_EQ(x.moSerialName, y.moSerialName);
        EXPECT_EQ(x.moDefault, y.moDefault);
        EXPECT_EQ(x.moSourceVariable, y.moSourceVariable);
        EXPECT_EQ(x.mlSpecialValue, y.mlSpecialValue);
        EXPECT_EQ(x.mlSpecialIndex, y.mlSpecialIndex);
        EXPECT_EQ(x.moSpecialExtra, y.moSpecialExtra);
        EXPECT_EQ(x.mlDefaultType, y.mlDefaultType);
        EXPECT_EQ(x.mlDefaultSpecial, y.mlDefaultSpecial);
        EXPECT_EQ(x.moGetConfigurations(), y.moGetConfigurations());
        EXPECT_EQ(x.moFormula, y.moFormula);
        // The list id has a meaning only with the special value 104, which binds the control to
        // one fixed list. For other controls both sides become 0, so an unused id does not fail
        // the test.
        EXPECT_EQ(x.mlSpecialValue == 104 ? x.mlCardListID : 0, y.mlSpecialValue == 104 ? y.mlCardListID : 0);
        EXPECT_EQ(x.moListByVar.moVariable, y.moListByVar.moVariable);
        EXPECT_EQ(x.moListByVar.mlVariableID, y.moListByVar.mlVariableID);
        EXPECT_EQ(x.moListByVar.moValueToList, y.moListByVar.moValueToList);
        // The sizes are asserted before the loops because both sides are read with the same index.
        // Of each logic value the variable id is compared; its operator and text are not looked at
        // here.
        ASSERT_EQ(x.moLogic.moActions.size(), y.moLogic.moActions.size());
        for (std::size_t k = 0; k < x.moLogic.moActions.size(); ++k) {
            EXPECT_EQ(x.moLogic.moActions[k]->mlActionType, y.moLogic.moActions[k]->mlActionType);
            ASSERT_EQ(x.moLogic.moActions[k]->moValues.size(), y.moLogic.moActions[k]->moValues.size());
            for (std::size_t v = 0; v < x.moLogic.moActions[k]->moValues.size(); ++v)
                EXPECT_EQ(x.moLogic.moActions[k]->moValues[v]->mlVariableID,
                          y.moLogic.moActions[k]->moValues[v]->mlVariableID);
        }
        // Children are compared by position, so a parent must hold them in the order in which the
        // reader brings them back, that is page by page.
        expectSameControls(x.moGetChildren(), y.moGetChildren());
    }
}

// Puts all 16 control types into one file card, writes it, reads it into a new document and
// compares the two. The second document is then written again and must give the same text, which
// also covers numbering and order. At the end the shared sections are read straight from the XML.
TEST_F(CardXmlTest, EveryControlKindRoundTrips)
{
    CFormwrightDoc doc;
    // The name holds the characters that XML reserves, so it comes back unchanged only if the
    // writer escapes them.
    doc.mvSetCardName(QStringLiteral("Drawing <& \"card\">"));
    doc.mvSetCardType(CardType_File);
    doc.moInfo().mbResizable = true;
    doc.mvSyncFromCard({QStringLiteral("sldprt"), QStringLiteral("dwg")});
    doc.moCard().mvSetExtensions({QStringLiteral("sldprt"), QStringLiteral("dwg")});
    doc.mlWidth = 640;
    doc.mlHeight = 480;
    CardNfoEx::DefVal def;
    def.mlVariableID = idOf(QStringLiteral("PartNo"));
    // The sequence "]]>" ends a CDATA section and may not stand unescaped in plain XML text
    // either, so this value shows whether the writer treats it properly.
    def.moValue = QStringLiteral("P-]]>-1");
    def.mlVariableType = 1;
    doc.moInfo().moDefVals.AddTail(def);

    LOGFONTW bold;
    bold.lfHeight = -13;
    bold.lfWeight = 700;
    bold.lfCharSet = 0;
    bold.lfItalic = 1;
    bold.lfFaceName[0] = u'A';
    bold.lfFaceName[1] = u'r';
    for (std::int32_t type = 1; type <= 16; ++type) {
        const QString text = type == kCtrlImage                      ? QStringLiteral("images\\Logo.png")
            : type == kCtrlTab                                       ? QStringLiteral("General\nDetails")
            : type >= kCtrlComboSimple && type <= kCtrlComboDropList ? QStringLiteral("One\nTwo\u00A412\n")
                                                                     : QStringLiteral("Label of %1\u00A44").arg(type);
        CardCtrl *c = add(doc, type, type == kCtrlEdit ? QString() : text);
        c->mvSetVariable(QStringLiteral("PartNo"), 1);
        // Odd types share one bold red font, while even types and the tab's children keep the font
        // they were created with. That is why exactly two font elements are expected further down.
        if (type % 2)
            c->mvSetFont(bold, RGB(255, 0, 0));
        // The remainders spread the settings over the types in differing combinations. Type 12,
        // for example, has the preview on, is hidden on the web and has no configurations, while
        // type 16 ends up with option bits 0.
        c->mbPreview = type % 3 == 0;
        c->mbShowInWeb = type % 4 != 0;
        // Each of these flags is true for a single type, so if two of them were swapped in the
        // file, the comparison would fail at that control.
        c->mbReadOnly = type == kCtrlDate;
        c->mbMultiLine = type == kCtrlEdit;
        c->mbAllConfigurations = type == kCtrlCheckBox;
        c->mbExact = type == kCtrlPropSearch;
        c->mbDefaultOverwrites = type == kCtrlRadio;
        c->mlConfigMode = type % 3;
        c->mlOptionBits = type & 0xF;
        c->mvSetConfigurations(type % 3 ? QStringLiteral("Default;Alt*") : QString());
        if (type == kCtrlEdit) {
            // Both limits can be written exactly with six decimals (2.500000 and 99.125000), so
            // the text form costs no precision.
            c->mvSetValidationRange(2.5, 99.125, true, true);
            c->moSerialName = QStringLiteral("Serial");
            c->moDefault = QStringLiteral("x < y & z");
            c->mlDefaultType = 4;
            c->moSourceVariable = QStringLiteral("Weight");
            auto action = std::make_unique<CtrlLogicAction>();
            action->mlActionType = kLogicHideRetain;
            auto value = std::make_unique<CtrlLogicValue>();
            value->mlVariableID = idOf(QStringLiteral("Weight"));
            value->mlOperator = 2;
            value->moText = QStringLiteral("10");
            // The value moves into the action and the action into the control, which owns them
            // from then on; both local pointers are empty afterwards.
            action->moValues.push_back(std::move(value));
            c->moLogic.moActions.push_back(std::move(action));
        }
        if (type == kCtrlButton)
            c->mvSetCommand(QStringLiteral("<Tool>"));
        // The drop list names list 7 directly, while the list box below picks a list by the value
        // of Weight: 9 for "heavy" and 7 for "light". List 7 is thus used twice but must be
        // written once.
        if (type == kCtrlComboDropList) {
            c->mlSpecialValue = 104;
            c->mlCardListID = 7;
        }
        if (type == kCtrlListBox) {
            c->mlSpecialValue = 105;
            c->moListByVar.moVariable = QStringLiteral("Weight");
            c->moListByVar.mlVariableID = idOf(QStringLiteral("Weight"));
            c->moListByVar.moValueToList = {{QStringLiteral("heavy"), 9}, {QStringLiteral("light"), 7}};
        }
        if (type == kCtrlText) {
            c->mlSpecialValue = 3;
            c->mlSpecialIndex = 2;
            c->moSpecialExtra = QStringLiteral("extra");
            c->mlDefaultSpecial = 5;
        }
        if (type == kCtrlTab) {
            c->moFormula = QStringLiteral("###1");
            // The file groups a tab control's children by page.
            CardCtrl *inner = add(doc, kCtrlTab, QStringLiteral("A\nB"), c, 0);
            add(doc, kCtrlCheckBox, QStringLiteral("Deep"), inner, 1);
            add(doc, kCtrlEdit, QStringLiteral("On details"), c, 1);
        }
    }

    const QString xml = write(doc);
    CFormwrightDoc back;
    QString error;
    ASSERT_TRUE(gbReadCardXml(back, xml.toUtf8(), &error)) << error.toStdString();
    EXPECT_EQ(back.moCard().moGetName(), doc.moCard().moGetName());
    EXPECT_EQ(back.moInfo().meType, CardType_File);
    EXPECT_TRUE(back.moInfo().mbResizable);
    EXPECT_EQ(back.moGetExtensionList(), QStringList({QStringLiteral("sldprt"), QStringLiteral("dwg")}));
    EXPECT_EQ(back.mlWidth, 640);
    EXPECT_EQ(back.mlHeight, 480);
    // Asserted, not just expected, because GetHead on the next line needs an element to return.
    ASSERT_EQ(back.moInfo().moDefVals.GetCount(), 1);
    EXPECT_EQ(back.moInfo().moDefVals.GetHead(), def);
    expectSameControls(doc.moGetControls(), back.moGetControls());
    EXPECT_EQ(back.miCountControls(), doc.miCountControls());
    // Must be checked before the document is written a second time, because that write uses the
    // same source and the same counter.
    EXPECT_EQ(m_source.imageCalls, 1);
    // Written again, the file is the same.
    EXPECT_EQ(write(back).toStdString(), xml.toStdString());
    // Each list, image and font once; the password of the SQL list nowhere.
    EXPECT_EQ(xml.count(QStringLiteral("<list name=\"Colours\"")), 1);
    EXPECT_EQ(xml.count(QStringLiteral("<list name=\"Parts\"")), 1);
    // The space after the element name keeps longer names that begin the same way out of the
    // count.
    EXPECT_EQ(xml.count(QStringLiteral("<image ")), 1);
    EXPECT_EQ(xml.count(QStringLiteral("<font ")), 2);
    // Opens the same bytes with the lower-level reader, which hands out the lists and images as
    // they stand in the file. The comparison of the two documents does not cover their contents.
    CardXmlFile file;
    ASSERT_TRUE(file.mbOpenBytes(xml.toUtf8()));
    std::uint32_t count = 0;
    QSize size;
    CardNfoEx info;
    QStringList ext;
    std::vector<CardXmlDefault> defaults;
    ASSERT_TRUE(file.mbReadCardHeader(count, size, info, ext, defaults));
    std::vector<CardXmlList> lists = file.moReadLists();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0], m_source.lists[7]);
    CardXmlList sql = m_source.lists[9];
    // The timer belongs to refresh kind 0. This list has kind 1, so its timer is expected to come
    // back as 0.
    sql.mlTimer = 0;
    EXPECT_EQ(lists[1], sql);
    // The control's text was "images\\Logo.png". The image is stored without the folder but with
    // its case kept, while the bytes are those the source holds under the lower-case key.
    EXPECT_EQ(
        file.moReadImages(),
        (std::map<QString, QByteArray> {{QStringLiteral("Logo.png"), m_source.images[QStringLiteral("logo.png")]}}));
}

// Builds a small card per row and searches the written XML for fragments that must or must not
// occur. This pins the exact spelling of the file, which a round trip cannot do, since writer and
// reader could change together.
TEST_F(CardXmlTest, WrittenFormDetails)
{
    struct Row
    {
        const char *name;
        std::function<void(CardXmlTest &, CFormwrightDoc &)> build;
        std::vector<const char *> present;
        std::vector<const char *> absent;
    };
    // Some rows rest on small rules. A lone edit gets id 2 and its font id 3, so controls and
    // fonts draw from one number sequence. The combo text "a\nb\n" is split at both line breaks
    // and gives three rows, the last with an empty tag. An empty edit gets no tag attribute.
    const std::vector<Row> rows = {
        {"an empty card has no controls element",
         [](CardXmlTest &, CFormwrightDoc &d) { d.mvSetCardType(CardType_Folder); },
         {"<settings>", "<cards>", "type=\"folder\""},
         {"<controls", "<extensions"}},
        {"ids of controls and fonts interleave",
         [](CardXmlTest &t, CFormwrightDoc &d) { t.add(d, kCtrlEdit, QString()); },
         {"id=\"2\"", "<font id=\"3\"", "font=\"3\""},
         {"tag="}},
        {"a minimum has six decimals and sets bit 5",
         [](CardXmlTest &t, CFormwrightDoc &d) {
             // Line breaks of either kind become spaces in the tag of an edit. The expected flags
             // 1048608 are 1048576 + 32, that is bits 20 and 5. Preview and web display are set
             // explicitly, so the number does not depend on the defaults of a new control.
             CardCtrl *c = t.add(d, kCtrlEdit, QStringLiteral("A\nB\rC"));
             c->mvSetValidationRange(2.5, 0, true, false);
             c->mbPreview = false;
             c->mbShowInWeb = false;
         },
         {"min=\"2.500000\"", "flags=\"1048608\"", "tag=\"A B C\""},
         {"max="}},
        {"combo rows with a trailing line break",
         [](CardXmlTest &t, CFormwrightDoc &d) { t.add(d, kCtrlComboDropDown, QStringLiteral("a\nb\n")); },
         {"<row index=\"0\" tag=\"a\"/>", "<row index=\"1\" tag=\"b\"/>", "<row index=\"2\" tag=\"\"/>"},
         {}},
        {"tags with and without ids",
         [](CardXmlTest &t, CFormwrightDoc &d) {
             // The text is cut at the sign. What follows is the id, and with nothing after the
             // sign the id is still written, as 0.
             t.add(d, kCtrlText, QStringLiteral("Word\u00A412"));
             t.add(d, kCtrlText, QStringLiteral("Bare\u00A4"));
         },
         {"tag=\"Word\" tag_id=\"12\"", "tag=\"Bare\" tag_id=\"0\""},
         {}},
        {"a red font without charset 1",
         [](CardXmlTest &t, CFormwrightDoc &d) {
             // Charset 1 is the value the writer leaves out. RGB() keeps red in the lowest byte,
             // yet the file has the usual web order with red first, so pure red must appear as
             // FF0000 and not as 0000FF.
             LOGFONTW f;
             f.lfCharSet = 1;
             t.add(d, kCtrlText, QStringLiteral("x"))->mvSetFont(f, RGB(255, 0, 0));
         },
         {"color=\"FF0000\""},
         {"charset="}},
        {"a search card with its result type",
         [](CardXmlTest &, CFormwrightDoc &d) {
             d.mvSetCardType(CardType_Search);
             d.moInfo().mlResultType = 4;
         },
         {"type=\"search\"", "result_type=\"item_folder\""},
         {}},
        {"an SQL list refreshed by timer",
         [](CardXmlTest &t, CFormwrightDoc &d) {
             // The list still has its registry key, but with refresh kind 0 the timer is written
             // and reg_key is not. The change to m_source stays in place for the rows after this
             // one, so a new row that uses list 9 has to set it up again.
             t.m_source.lists[9].mlRefreshKind = 0;
             t.m_source.lists[9].mlTimer = 15;
             CardCtrl *c = t.add(d, kCtrlComboDropList, QString());
             c->mlSpecialValue = 104;
             c->mlCardListID = 9;
         },
         {"refresh=\"timer\"", "timer=\"15\"", "list=\"Parts\"", "type=\"SQL\""},
         {"reg_key=", "<row"}},
        {"two icons in different case share one image",
         [](CardXmlTest &t, CFormwrightDoc &d) {
             // The two names differ only in case and count as one image. The file takes the
             // spelling that comes first.
             t.add(d, kCtrlImage, QStringLiteral("Logo.PNG"));
             t.add(d, kCtrlImage, QStringLiteral("logo.png"));
         },
         {"<image name=\"Logo.PNG\">"},
         {"<image name=\"logo.png\">"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CFormwrightDoc doc;
        // Set before build runs, so a row can replace it, as the search card does.
        doc.mvSetCardType(CardType_Folder);
        row.build(*this, doc);
        const QString xml = write(doc);
        for (const char *p : row.present)
            EXPECT_TRUE(xml.contains(QString::fromUtf8(p))) << p << "\n" << xml.toStdString();
        for (const char *a : row.absent)
            EXPECT_FALSE(xml.contains(QString::fromUtf8(a))) << a << "\n" << xml.toStdString();
    }
}

// Two writes that must fail and one that must succeed, all to the same path. The successful one
// has to come last, because the file it leaves would make the checks for a missing file fail.
TEST_F(CardXmlTest, WriteFailuresLeaveNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.crdx"));
    {
        CFormwrightDoc doc;
        doc.mvSetCardType(CardType_Folder);
        // "Only" gives the tab a single page with index 0, so the edit on page 3 has no page to be
        // written under and the write is refused.
        CardCtrl *tab = add(doc, kCtrlTab, QStringLiteral("Only"));
        add(doc, kCtrlEdit, QString(), tab, 3);
        QString error;
        EXPECT_FALSE(gbWriteCardXml(doc, path, &m_source, &error));
        EXPECT_FALSE(QFile::exists(path));
    }
    {
        CFormwrightDoc doc;
        doc.mvSetCardType(CardType_Folder);
        // The source has no image of this name and answers E_FAIL, which must fail the whole write
        // and not just drop the image.
        add(doc, kCtrlImage, QStringLiteral("missing.png"));
        EXPECT_FALSE(gbWriteCardXml(doc, path, &m_source));
        EXPECT_FALSE(QFile::exists(path));
    }
    CFormwrightDoc doc;
    doc.mvSetCardType(CardType_Folder);
    add(doc, kCtrlText, QStringLiteral("fine"));
    ASSERT_TRUE(gbWriteCardXml(doc, path, &m_source));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    CFormwrightDoc back;
    EXPECT_TRUE(gbReadCardXml(back, file.readAll()));
    ASSERT_EQ(back.moGetControls().size(), 1u);
    EXPECT_EQ(back.moGetControls().front()->moText, QStringLiteral("fine"));
}

// A tab control with one page without a name (an empty tag, or none)
// holding a control: read, written and read again, with the control on that
// page each time.
TEST_F(CardXmlTest, ATabWithOneUnnamedPageHoldingAControlRoundTrips)
{
    // The two forms of an unnamed page must be read alike. Each opening tag replaces %1 in the
    // document below, which supplies the closing tag.
    for (const char *page : {R"(<page index="0" tag="">)", R"(<page index="0">)"}) {
        SCOPED_TRACE(page);
        const QByteArray bytes =
            QStringLiteral("<?xml version=\"1.0\"?><settings><cards><card type=\"folder\"><controls>"
                           "<control type=\"tab\" id=\"2\" x=\"0\" y=\"0\" width=\"200\" height=\"120\">%1"
                           "<control type=\"edit\" id=\"3\" x=\"5\" y=\"20\" width=\"40\" height=\"20\"/></page>"
                           "</control></controls></card></cards></settings>")
                .arg(QLatin1String(page))
                .toUtf8();
        CFormwrightDoc doc;
        QString error;
        ASSERT_TRUE(gbReadCardXml(doc, bytes, &error)) << error.toStdString();
        ASSERT_EQ(doc.moGetControls().size(), 1u);
        const CardCtrl *tab = doc.moGetControls().front();
        // The tab's text is empty although it has a page, so the text alone cannot tell one
        // unnamed page from none. The child on page 0 makes the difference, and the writer must
        // still produce one page element. In Qt a null string equals an empty one, so either
        // passes.
        EXPECT_EQ(tab->moText, QString());
        ASSERT_EQ(tab->moGetChildren().size(), 1u);
        EXPECT_EQ(tab->moGetChildren().front()->mlPageIndex, 0);

        const QString xml = write(doc);
        EXPECT_EQ(xml.count(QStringLiteral("<page ")), 1) << xml.toStdString();
        CFormwrightDoc back;
        ASSERT_TRUE(gbReadCardXml(back, xml.toUtf8(), &error)) << error.toStdString();
        expectSameControls(doc.moGetControls(), back.moGetControls());
        EXPECT_EQ(write(back).toStdString(), xml.toStdString());
    }
}

// Each row is read into a document that already holds a control. A document that is accepted
// replaces this content; one that is refused must report an error and leave the content alone.
TEST_F(CardXmlTest, ReaderDefaultsAndRefusals)
{
    // Passing both strings to a single arg call fills the two places at once, so a percent sign in
    // the attributes is not taken for a place to fill.
    const auto card = [](const QString &cardAttrs, const QString &body = QString()) {
        return QStringLiteral("<?xml version=\"1.0\"?><settings><cards><card %1>%2</card></cards></settings>")
            .arg(cardAttrs, body)
            .toUtf8();
    };
    struct Row
    {
        const char *name;
        QByteArray bytes;
        bool ok;
        // Width and number of controls are checked for accepted documents only; the zeros in the
        // refused rows are fillers.
        int width;
        int controls;
    };
    // The entity b stands for five times ten letters, just 50 characters. The refusal therefore
    // cannot depend on the expanded size.
    const QByteArray laughs = QByteArrayLiteral(
        "<?xml version=\"1.0\"?><!DOCTYPE settings [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>"
        "<settings><cards><card type=\"folder\" name=\"&b;\"/></cards></settings>");
    // Nothing in the body refers to the external document type, so its declaration alone must lead
    // to the refusal.
    const QByteArray external =
        QByteArrayLiteral("<?xml version=\"1.0\"?><!DOCTYPE settings SYSTEM \"file:///etc/passwd\">"
                          "<settings><cards><card type=\"folder\"/></cards></settings>");
    // A missing or unreadable width falls back to 100, but a written 0 is kept as 0. Card types
    // are compared with case, control types without. A page index must be a number that fits the
    // tab's pages: 7 is refused with one page. Logic data needs whole bytes, so the five digits
    // D204A are refused.
    const std::vector<Row> rows = {
        {"width not a number", card(QStringLiteral("type=\"folder\" width=\"abc\"")), true, 100, 0},
        {"width zero", card(QStringLiteral("type=\"folder\" width=\"0\"")), true, 0, 0},
        {"width missing", card(QStringLiteral("type=\"folder\"")), true, 100, 0},
        {"card type compared with case", card(QStringLiteral("type=\"Search\"")), false, 0, 0},
        {"search card without result type", card(QStringLiteral("type=\"search\"")), false, 0, 0},
        // The writer leaves "extensions" out for an empty list.
        {"file card without extensions", card(QStringLiteral("type=\"file\"")), true, 100, 0},
        {"a tab page index beyond the pages",
         card(QStringLiteral("type=\"folder\""),
              QStringLiteral("<controls><control type=\"tab\" id=\"2\"><page index=\"7\" tag=\"A\">"
                             "<control type=\"edit\" id=\"3\"/></page></control></controls>")),
         false, 0, 0},
        {"a tab page index not a number",
         card(QStringLiteral("type=\"folder\""),
              QStringLiteral("<controls><control type=\"tab\" id=\"2\"><page index=\"?\" tag=\"A\"/>"
                             "</control></controls>")),
         false, 0, 0},
        {"control type in any case",
         card(QStringLiteral("type=\"folder\""),
              QStringLiteral("<controls><control type=\"EDIT\" id=\"2\"/></controls>")),
         true, 100, 1},
        {"unknown control type",
         card(QStringLiteral("type=\"folder\""),
              QStringLiteral("<controls><control type=\"blob\" id=\"2\"/></controls>")),
         false, 0, 0},
        {"odd logic digits",
         card(QStringLiteral("type=\"folder\""),
              QStringLiteral("<controls><control type=\"edit\" id=\"2\"><logic><![CDATA[D204A]]></logic></control>"
                             "</controls>")),
         false, 0, 0},
        {"logic not hexadecimal",
         card(QStringLiteral("type=\"folder\""),
              QStringLiteral("<controls><control type=\"edit\" id=\"2\"><logic><![CDATA[ZZ]]></logic></control>"
                             "</controls>")),
         false, 0, 0},
        {"two controls with one id",
         card(
             QStringLiteral("type=\"folder\""),
             QStringLiteral("<controls><control type=\"edit\" id=\"2\"/><control type=\"edit\" id=\"2\"/></controls>")),
         false, 0, 0},
        {"a control inside a non-tab control's page",
         card(QStringLiteral("type=\"folder\""),
              QStringLiteral("<controls><control type=\"edit\" id=\"2\"><page index=\"0\">"
                             "<control type=\"edit\" id=\"3\"/></page></control></controls>")),
         false, 0, 0},
        {"internal entities", laughs, false, 0, 0},
        {"external document type", external, false, 0, 0},
        {"not XML", QByteArrayLiteral("<settings><cards>"), false, 0, 0},
        {"no card", QByteArrayLiteral("<settings><cards/></settings>"), false, 0, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        CFormwrightDoc doc;
        // Shows which way the read went: gone after a success, still there after a refusal.
        add(doc, kCtrlText, QStringLiteral("kept"));
        QString error;
        const bool ok = gbReadCardXml(doc, row.bytes, &error);
        EXPECT_EQ(ok, row.ok) << error.toStdString();
        if (ok) {
            EXPECT_EQ(doc.mlWidth, row.width);
            EXPECT_EQ(int(doc.moGetControls().size()), row.controls);
        } else {
            // A refusal without an error text counts as a failure too, since the caller would have
            // nothing to show.
            EXPECT_FALSE(error.isEmpty());
            ASSERT_EQ(doc.moGetControls().size(), 1u);
            EXPECT_EQ(doc.moGetControls().front()->moText, QStringLiteral("kept"));
        }
    }
}

} // namespace
