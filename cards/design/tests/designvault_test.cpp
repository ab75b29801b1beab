// The design view on a card of the seeded test vault: a screenshot of a
// selected control with its handles and the text page in the bar, and a
// move, undo and move again that the vault keeps.

#include "cards/design/ctrlview.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/model/carddoc.h"
#include "cards/model/tests/modelworld.h"

#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"

#include <QDir>
#include <QMainWindow>
#include <QSet>
#include <QTest>

using namespace modeltest;

namespace {

// Adds to the base world what the design code reads from the global application state, the
// database and vault name, and looks up the id of the card under test.
class DesignVault : public ModelWorld
{
protected:
    void SetUp() override
    {
        ModelWorld::SetUp();
        // A failed assertion in the base SetUp only returns from that function, so it has to be
        // checked here before m_db is used.
        if (HasFatalFailure())
            return;
        gAppState().db = m_db;
        gAppState().vaultName = dbtest::kVault;
        long id = 0;
        ASSERT_EQ(
            m_db->mpoGetSp()->mpoGetSp<SpCard>()->mhCardExists(QStringLiteral("Part Card"), CardType_File, 2, &id),
            S_OK);
        m_cardId = id;
    }
    void TearDown() override
    {
        // The application state outlives the fixture, so its reference to the database is dropped
        // before the base class tears its world down.
        gAppState().db = RefPtr<Db>();
        gAppState().vaultName.clear();
        ModelWorld::TearDown();
    }
    static CardCtrl *textOf(CFormwrightDoc &doc)
    {
        // Returns the first text control in the document's order, or null if there is none.
        for (CardCtrl *c : doc.moGetControls())
            if (c->mlType == kCtrlText)
                return c;
        return nullptr;
    }
    long m_cardId = 0;
};

} // namespace

TEST_F(DesignVault, SelectedControlScreenshotAndAMoveThatIsKept)
{
    CardDesignDoc doc;
    ASSERT_TRUE(doc.mbLoadCard(m_db.get(), m_cardId));
    QMainWindow frame;
    // The frame takes ownership of the view through setCentralWidget, and the bar is its child.
    // The document is declared before the frame and so outlives both.
    auto *view = new CFormwrightView(&doc, &doc.moUndo);
    frame.setCentralWidget(view);
    auto *bar = new PropertiesBar(&frame);
    frame.addDockWidget(Qt::RightDockWidgetArea, bar);
    bar->mvAttach(view);
    view->mvInitialUpdate();
    bar->mvSetView(view);
    frame.resize(900, 560);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    CardCtrl *text = textOf(doc);
    ASSERT_NE(text, nullptr);
    const hs::Rect start = text->moRect;
    // Three pixels in from the corner is inside the control. Pressing and releasing at the same
    // point selects it without moving it.
    const QPoint inside(start.left + 3, start.top + 3);
    view->mvOnLButtonDown(Qt::NoModifier, inside);
    view->mvOnLButtonUp(Qt::NoModifier, inside);
    ASSERT_EQ(view->moSelectedCtrls(), std::vector<CardCtrl *> {text});
    ASSERT_EQ(bar->mpoGetCurrentPage()->miTemplateId(), 178);

    QTest::qWait(50);
    const QImage shot = frame.grab().toImage();
    QDir dir(QStringLiteral(HS_BIN_DIR));
    dir.cdUp();
    dir.mkpath(QStringLiteral("screenshots"));
    ASSERT_TRUE(shot.save(dir.filePath(QStringLiteral("screenshots/formwright-design.png"))));
    // The handles: black squares just outside the control's corners.
    const QImage surface = view->grab().toImage();
    // Three pixels beyond the bottom right corner, outside the control itself, so black there
    // comes from a handle.
    const QPoint corner(start.right + 3, start.bottom + 3);
    EXPECT_EQ(surface.pixelColor(corner), QColor(Qt::black));
    QSet<QRgb> colours;
    // Sampling every seventh pixel each way is enough to tell a drawn window from a blank one.
    for (int y = 0; y < shot.height(); y += 7)
        for (int x = 0; x < shot.width(); x += 7)
            colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 4);

    // Move, undo, move again, save.
    const auto drag = [&](QPoint from, QPoint to) {
        view->mvOnLButtonDown(Qt::NoModifier, from);
        view->mvOnMouseMove(Qt::LeftButton, to);
        view->mvOnLButtonUp(Qt::NoModifier, to);
    };
    drag(inside, inside + QPoint(60, 0));
    ASSERT_NE(textOf(doc)->moRect, start);
    ASSERT_TRUE(view->mbOnEditUndo());
    // The control is looked up again after the undo instead of relying on the earlier pointer.
    ASSERT_EQ(textOf(doc)->moRect, start);
    const hs::Rect back = textOf(doc)->moRect;
    drag(QPoint(back.left + 3, back.top + 3), QPoint(back.left + 3 + 30, back.top + 3 + 240));
    const hs::Rect moved = textOf(doc)->moRect;
    ASSERT_NE(moved, start);
    ASSERT_TRUE(doc.mbOnFileSave());

    // A second document loads the card from the database, so the comparison is with what was saved
    // and not with the first document's memory.
    CFormwrightDoc reopened;
    ASSERT_TRUE(reopened.mbLoadCard(m_db.get(), m_cardId));
    ASSERT_NE(textOf(reopened), nullptr);
    EXPECT_EQ(textOf(reopened)->moRect, moved);
    // The bar lets go of the view while both still exist; the frame destroys them when the test
    // ends.
    bar->mvRemoveView(view);
}
