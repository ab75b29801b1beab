// The web card editor offscreen: the page shipped with the program gets the
// card's description through the bridge, lists the controls, and on OK
// hands back the new order, which lands in the card document; Cancel takes
// nothing.

#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/webcard.h"
#include "cards/webcard/browserdlg.h"
#include "cards/webcard/tests/webcardtest.h"
#include "cards/webcard/webcardbridge.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

using webcardtest::js;

namespace {

class WebCardEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_doc.mvSetCardType(CardType_File);
        m_doc.moCard().mvSetName(QStringLiteral("Drawing"));
        for (const char *name : {"Part number", "Description", "Material"})
            add(kCtrlText, QString::fromUtf8(name));
        m_doc.SetModifiedFlag(false);
    }

    CardCtrl *add(std::int32_t type, const QString &text)
    {
        auto *c = new CardCtrl(&m_doc);
        c->mlType = type;
        c->moText = text;
        c->mvSetNumber(++m_number);
        m_doc.mpAddCtrl(c);
        m_doc.mvRegisterCtrl(c, true);
        return c;
    }

    QString listed(CBrowserDlgFrame &frame, const char *part)
    {
        return js(frame,
                  QStringLiteral("Array.from(document.querySelectorAll('#controls li .%1'))"
                                 ".map(function(e){return e.textContent;}).join('|')")
                      .arg(QString::fromLatin1(part)))
            .toString();
    }

    // Opens the editor on the shipped page and waits until the page has
    // taken the bridge.
    std::unique_ptr<CBrowserDlgFrame> open()
    {
        auto frame = std::make_unique<CBrowserDlgFrame>();
        frame->mvSetDocument(&m_doc);
        frame->mvSetDescription(gsWriteWebCardDescription(m_doc));
        frame->mvSetCardName(m_doc.moCard().moGetName());
        frame->mvSetViewType(m_doc.mlWebCardView);
        frame->mvSetPage(QUrl::fromLocalFile(QStringLiteral(HS_WEBCARD_PAGE)));
        frame->mvInitDialog();
        frame->resize(900, 800);
        frame->show();
        WebCardBridge *bridge = frame->mpoGetInner()->mpoGetBridge();
        EXPECT_TRUE(QTest::qWaitFor([bridge] { return bridge->mbPageReady(); }, 60000));
        return frame;
    }

    CFormwrightDoc m_doc;
    int m_number = 0;
    alertpane::ScriptedScope m_prompts;
};

TEST_F(WebCardEditorTest, PageListsTheControlsAndOkHandsTheOrderBack)
{
    auto frame = open();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Web Card Configuration Editor - Drawing"));
    EXPECT_EQ(js(*frame, QStringLiteral("document.getElementById('title').textContent")).toString(),
              QStringLiteral("Drawing"));
    EXPECT_EQ(js(*frame,
                 QStringLiteral("Array.from(document.querySelectorAll('#controls li .name'))"
                                ".map(function(e){return e.textContent;}).join('|')"))
                  .toString(),
              QStringLiteral("Part number|Description|Material"));
    // The user moves "Material" up once and picks another view type.
    js(*frame,
       QStringLiteral("document.querySelectorAll('#controls li')[2].querySelectorAll('button')[0].click();"
                      "document.getElementById('view').value = '2'; true"));
    m_prompts->pushAnswer(IDOK);
    QSignalSpy finished(frame.get(), &QDialog::finished);
    findControlAs<QPushButton>(frame.get(), 1209)->click();
    ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished.count() == 1; }, 30000));
    EXPECT_EQ(frame->result(), QDialog::Accepted);
    // Description and Material swapped places; Part number kept its own.
    ASSERT_NE(m_doc.mpGetWebCardCtrlInfo(2), nullptr);
    ASSERT_NE(m_doc.mpGetWebCardCtrlInfo(3), nullptr);
    EXPECT_EQ(m_doc.mpGetWebCardCtrlInfo(1), nullptr);
    EXPECT_EQ(m_doc.mpGetWebCardCtrlInfo(3)->mlFlatIndex, 1);
    EXPECT_EQ(m_doc.mpGetWebCardCtrlInfo(2)->mlFlatIndex, 2);
    EXPECT_EQ(m_doc.mlWebCardView, 2);
    EXPECT_TRUE(m_doc.IsModified());
    const QList<alertpane::PromptRecord> shown = m_prompts->records();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.front().text.startsWith(QStringLiteral("Web data card configuration has been modified.")));

    // Opened again, the page shows the stored order; OK without a change
    // tells nothing.
    m_prompts->clearRecords();
    auto again = open();
    EXPECT_EQ(js(*again,
                 QStringLiteral("Array.from(document.querySelectorAll('#controls li .name'))"
                                ".map(function(e){return e.textContent;}).join('|')"))
                  .toString(),
              QStringLiteral("Part number|Material|Description"));
    QSignalSpy finishedAgain(again.get(), &QDialog::finished);
    findControlAs<QPushButton>(again.get(), 1209)->click();
    ASSERT_TRUE(QTest::qWaitFor([&finishedAgain] { return finishedAgain.count() == 1; }, 30000));
    EXPECT_TRUE(m_prompts->records().isEmpty());
}

TEST_F(WebCardEditorTest, CancelTakesNothing)
{
    auto frame = open();
    js(*frame,
       QStringLiteral("document.querySelectorAll('#controls li')[1].querySelectorAll('button')[1].click(); true"));
    findControlAs<QPushButton>(frame.get(), 1226)->click();
    EXPECT_EQ(frame->result(), QDialog::Rejected);
    EXPECT_TRUE(m_doc.moWebCardInfo().empty());
    EXPECT_FALSE(m_doc.IsModified());
    EXPECT_TRUE(m_prompts->records().isEmpty());
}

// The page names each control as the designer knows it: a caption for
// the controls that have one, never the editor's placeholder texts of value
// controls ("Edit1", "Item1 Item2") nor an empty special value ("<>"), and
// the kind of control beside it.
TEST_F(WebCardEditorTest, ControlsAreNamedByCaptionOrKind)
{
    add(kCtrlEdit, QStringLiteral("Edit1"));
    add(kCtrlListBox, QStringLiteral("Item1 Item2"));
    add(kCtrlText, QStringLiteral("<>"));
    add(kCtrlButton, QStringLiteral("Save"));
    add(kCtrlFrame, QStringLiteral("Details"));
    add(kCtrlCheckBox, QStringLiteral("Approved"));
    add(kCtrlDate, QString());
    add(kCtrlComboDropList, QStringLiteral("Item1"));
    auto frame = open();
    EXPECT_EQ(listed(*frame, "name"),
              QStringLiteral("Part number|Description|Material|Edit box|List|Static text|Save|Details|Approved|"
                             "Date field|Drop-down list"));
    EXPECT_EQ(listed(*frame, "type"),
              QStringLiteral("Static text|Static text|Static text|Edit box|List|Static text|Button|Frame|Check box|"
                             "Date field|Drop-down list"));
    findControlAs<QPushButton>(frame.get(), 1226)->click();
}

TEST(WebCardBridgeTest, PageSideCalls)
{
    WebCardBridge bridge;
    EXPECT_EQ(bridge.NotifyPage(QStringLiteral("resolveOnClose")), S_FALSE);
    QSignalSpy notified(&bridge, &WebCardBridge::pageNotified);
    bridge.pageReady();
    EXPECT_EQ(bridge.NotifyPage(QStringLiteral("resolveOnClose")), S_OK);
    EXPECT_EQ(notified.count(), 1);
    bridge.setChangedControls({QVariantMap {{QStringLiteral("ID"), 4}, {QStringLiteral("FlatIndex"), 1}},
                               QVariantMap {{QStringLiteral("ID"), 4},
                                            {QStringLiteral("FlatIndex"), 7},
                                            {QStringLiteral("Label"), QStringLiteral("L")}},
                               QVariantMap {{QStringLiteral("ID"), 0}, {QStringLiteral("FlatIndex"), 2}},
                               QVariantMap {{QStringLiteral("FlatIndex"), 3}}});
    std::vector<WebCardCtrlInfoStruct> records;
    ASSERT_EQ(bridge.GetChangedControls(records), S_OK);
    // Control 0 (the first of a new card) keeps its record; one that names
    // no control is left out.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].mlControl, 0);
    EXPECT_EQ(records[2].mlFlatIndex, 2);
    // Applied in order, the later record for a control wins.
    CFormwrightDoc doc;
    for (const WebCardCtrlInfoStruct &r : records)
        doc.mvSetWebCardCtrlInfo(&r);
    EXPECT_EQ(doc.mpGetWebCardCtrlInfo(4)->mlFlatIndex, 7);
    EXPECT_EQ(doc.mpGetWebCardCtrlInfo(4)->moLabel, QStringLiteral("L"));
    EXPECT_EQ(doc.mpGetWebCardCtrlInfo(4)->mlPosition, -1);
}

} // namespace
