#pragma once
// The card editor's tests against the seeded test vault: the editor logs in
// with the stored login of a user (Admin unless a test logs in as another)
// without the dialog, and the user's recent-card lists hold none of a test's
// entries before or after it. Menu items and combo-box entries are chosen
// as the user chooses them. CardOnScreen: the editor started on a stored
// card in an active window, driven with the mouse and the menus.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/design/formview.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/database/tests/vaultworld.h"
#include "outside/querion/db.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "shared/infra/settings.h"
#include "shared/infra/vaultloginsettings.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTest>

#include <memory>

namespace dbtest {

// A move of the mouse with the left button held, as a drag sends it.
inline void sendMove(QWidget *w, const QPoint &at)
{
    QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// A drag of the mouse on a view, as the user makes it.
inline void dragOn(QWidget *view, QPoint from, QPoint to)
{
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    sendMove(view, (from + to) / 2);
    sendMove(view, to);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    QCoreApplication::processEvents();
}

// The pixels in which two pictures differ (all of them when the sizes do).
inline int differingPixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int n = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            n += pa[x] != pb[x];
    }
    return n;
}

class EditorWorld : public VaultWorld
{
protected:
    void SetUp() override
    {
        VaultWorld::SetUp();
        if (HasFatalFailure())
            return;
        logInAs(QStringLiteral("Admin"), kAdminPassword);
        forgetRecentCards();
    }

    void TearDown() override
    {
        forgetRecentCards();
        VaultWorld::TearDown();
    }

    // The login the editor takes at its next start without asking.
    static void logInAs(const QString &user, const QString &password)
    {
        VaultLoginSettings stored;
        stored.m_vaultName = kVault;
        stored.m_serverName = QStringLiteral("127.0.0.1");
        stored.m_user = user;
        stored.m_password = password;
        stored.m_remember = true;
        stored.m_fromServer = false;
        ASSERT_TRUE(stored.mbWrite());
    }

    // The id of the vault's file card of that name, looked up as Admin; 0
    // when there is none.
    static long cardId(const QString &name)
    {
        RefPtr<Db> db(new Db);
        db->mvSetLogin(QStringLiteral("Admin"));
        db->mvSetPassword(kAdminPassword);
        if (db->mhOpen(132, kVault, nullptr, nullptr, false) != S_OK)
            return 0;
        long id = 0;
        SpCard *cards = db->mpoGetSp()->mpoGetSp<SpCard>();
        return cards->mhCardExists(SpStr(name), CardType_File, 2, &id) == S_OK ? id : 0;
    }

    // The vault's database, opened on its server past the archive server;
    // null (and a failure) when it does not open.
    std::unique_ptr<querion::Db> vaultDatabase() const
    {
        querion::Location loc;
        EXPECT_TRUE(querion::parseServer(databaseServer(), loc));
        std::unique_ptr<querion::Db> db;
        EXPECT_EQ(querion::openDatabase(loc, kVault, false, db), S_OK);
        return db;
    }

    // The menu-bar menu that holds an action.
    static QMenu *menuOf(CMainFrame *frame, QAction *action)
    {
        for (QAction *top : frame->menuBar()->actions())
            if (QMenu *menu = top->menu(); menu && menu->actions().contains(action))
                return menu;
        return nullptr;
    }

    // Chooses a menu item as the user does: the menu opens (its items take
    // their states) and the item is chosen when it is enabled.
    static bool choose(CMainFrame *frame, int id)
    {
        QAction *action = frame->mpoMenuAction(id);
        QMenu *menu = action ? menuOf(frame, action) : nullptr;
        if (!menu)
            return false;
        emit menu->aboutToShow();
        if (!action->isEnabled())
            return false;
        action->trigger();
        QCoreApplication::processEvents();
        return true;
    }

    // Picks an entry of a combo box as the user does: its list opens (and
    // fills) and the entry is chosen.
    static void choose(QComboBox *combo, const QString &text)
    {
        ASSERT_TRUE(combo);
        combo->showPopup();
        combo->hidePopup();
        const int i = combo->findText(text);
        ASSERT_GE(i, 0) << text.toStdString();
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }

    static void forgetRecentCards()
    {
        for (const QString &key : {MruRowList::soFileKey(), MruRowList::soVaultKey(kVault)}) {
            Registry reg;
            if (reg.mbOpen(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS, false))
                reg.mbDeleteValue(QStringLiteral("FormwrightMru"));
        }
    }
};

// The editor started on a stored card in an active window. A fixture names
// the place on its cards where no control stands.
class CardOnScreen : public EditorWorld
{
protected:
    virtual QPoint emptyPlace() const = 0;

    // Starts the editor with the card open, as the Open Card dialog opens it.
    void start(CFormwrightApp &app, const QString &card)
    {
        m_id = cardId(card);
        ASSERT_NE(m_id, 0);
        ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(m_id))));
        m_frame = app.mpoGetMainFrame();
        m_frame->resize(1100, 800);
        m_frame->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame));
        m_view = m_frame->mpoActiveView();
        ASSERT_TRUE(m_view);
        // The list box's page reads the standard-value lists: this
        // installation has none, which is said once.
        m_prompts->setUnansweredHandler([](const alertpane::PromptRecord &r) {
            if (!r.text.startsWith(QStringLiteral("No standard-values file is installed")))
                ADD_FAILURE() << "unexpected prompt: " << r.text.toStdString();
        });
    }

    // Saves with File > Save, closes the card and opens it again from the
    // vault.
    void saveAndOpenAgain(CFormwrightApp &app)
    {
        ASSERT_TRUE(choose(kSaveCommand));
        ASSERT_FALSE(m_view->mpoGetDocument()->IsModified());
        m_frame->mpoActiveFrame()->close();
        QCoreApplication::processEvents();
        ASSERT_TRUE(m_frame->moCardFrames().isEmpty());
        app.mvOpenCard(m_id, 2);
        ASSERT_EQ(m_frame->moCardFrames().size(), 1);
        m_view = m_frame->mpoActiveView();
        ASSERT_TRUE(m_view);
    }

public:
    bool choose(int id) { return EditorWorld::choose(m_frame, id); }

    void click(QPoint at, Qt::KeyboardModifiers keys = Qt::NoModifier)
    {
        QTest::mouseClick(m_view, Qt::LeftButton, keys, at);
        QCoreApplication::processEvents();
    }

    // A drag of the mouse on the design view, as the user makes it.
    void drag(QPoint from, QPoint to) { dragOn(m_view, from, to); }

    // The card as the design view shows it, with nothing selected.
    QImage picture()
    {
        click(emptyPlace());
        EXPECT_TRUE(m_view->moSelectedCtrls().empty());
        return m_view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

protected:
    static constexpr int kSaveCommand = 57603; // File > Save

    alertpane::ScriptedScope m_prompts;
    long m_id = 0;
    CMainFrame *m_frame = nullptr;
    CFormwrightView *m_view = nullptr;
};

} // namespace dbtest
