// File > History... in the card editor's frame: a card made and saved, changed
// and saved again by one designer, then after a restart changed, saved and
// renamed by another, shows those events in the history window, newest
// first, each with its user and the card's folder in the vault's local view;
// a vault whose cards have no history shows the empty window. On the
// embedded database and on a private PostgreSQL server.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/design/carddlg.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/database/tests/vaultworld.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "outside/wordhall/controlid.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"
#include "shared/infra/vaultloginsettings.h"
#include "testsupport/pgserver.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace dbtest;

namespace cardhistory {

// No card yet; "jane" may save cards in "Projects" through her group.
const char kHistoryVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "groups": [ { "name": "Designers" } ],
  "users": [
    { "login": "Admin", "fullName": "Administrator" },
    { "login": "jane", "fullName": "Jane Doe", "groups": ["Designers"] }
  ],
  "folderRights": [ { "group": "Designers", "folder": "Projects", "mask": "0x10000" } ],
  "variables": [ { "name": "PartNo", "type": 1 } ],
  "cards": []
})";

class CardHistory : public VaultWorld
{
protected:
    const char *description() const override { return kHistoryVault; }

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

    static void forgetRecentCards()
    {
        for (const QString &key : {MruRowList::soFileKey(), MruRowList::soVaultKey(kVault)}) {
            Registry reg;
            if (reg.mbOpen(HKEY_CURRENT_USER, key, KEY_ALL_ACCESS, false))
                reg.mbDeleteValue(QStringLiteral("FormwrightMru"));
        }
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

    // Chooses a menu item as the user does: its menu opens first.
    static bool choose(CMainFrame *frame, int id)
    {
        QAction *action = frame->mpoMenuAction(id);
        if (!action)
            return false;
        for (QAction *top : frame->menuBar()->actions()) {
            if (QMenu *menu = top->menu(); menu && menu->actions().contains(action))
                emit menu->aboutToShow();
        }
        if (!action->isEnabled())
            return false;
        action->trigger();
        QCoreApplication::processEvents();
        return true;
    }

    // An edit box drawn with the Mode menu's tool at a point of the card and
    // bound to "PartNo" on its page.
    static void insertEditBox(CMainFrame *frame, QPoint at)
    {
        ASSERT_TRUE(choose(frame, 32778));
        QTest::mouseClick(frame->mpoActiveView(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
        PropVanilla *page = frame->mpoPropertiesBar()->mpoGetCurrentPage();
        ASSERT_TRUE(page && page->miTemplateId() == 131);
        auto *variable = findControlAs<QComboBox>(page, 1006);
        ASSERT_TRUE(variable);
        variable->showPopup();
        variable->hidePopup();
        const int partNo = variable->findText(QStringLiteral("PartNo"));
        ASSERT_GE(partNo, 0);
        variable->setCurrentIndex(partNo);
        emit variable->activated(partNo);
    }

    // A copy of a text of the history window that outlives its library (a
    // literal of the library points into it).
    static QString own(const QString &text) { return QString(text.constData(), text.size()); }

    // File > History...: the window's title and its rows (date left out).
    QStringList showHistory(CMainFrame *frame, QString *title = nullptr, QStringList *headers = nullptr)
    {
        QStringList rows;
        m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &shown) {
            if (title)
                *title = own(shown.windowTitle());
            auto *table = shown.findChild<QTreeWidget *>(QStringLiteral("history"));
            if (!table)
                return;
            if (headers) {
                for (int c = 0; c < table->columnCount(); ++c)
                    headers->append(own(table->headerItem()->text(c)));
            }
            for (int i = 0; i < table->topLevelItemCount(); ++i) {
                QStringList cells;
                for (int c = 1; c < table->columnCount(); ++c)
                    cells.append(own(table->topLevelItem(i)->text(c)));
                rows.append(cells.join(QLatin1Char('|')));
            }
        });
        EXPECT_TRUE(choose(frame, 32809));
        EXPECT_EQ(m_prompts->pendingAnswers(), 0) << "the history window opened";
        return rows;
    }

    void historyOfACardEditedByTwoDesigners()
    {
        const QString projects = m_dir + QStringLiteral("/view/Projects/");
        long id = 0;
        {
            CFormwrightApp app;
            ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright CardVault"))));
            CMainFrame *frame = app.mpoGetMainFrame();
            ASSERT_TRUE(frame->moCardFrames().isEmpty());
            // No card has a history yet: the empty window, no message.
            QString title;
            QStringList headers;
            m_prompts->clearRecords();
            EXPECT_TRUE(showHistory(frame, &title, &headers).isEmpty());
            EXPECT_EQ(title, QStringLiteral("Card History"));
            EXPECT_EQ(headers,
                      (QStringList {QStringLiteral("Date"), QStringLiteral("Card"), QStringLiteral("Folder"),
                                    QStringLiteral("Change"), QStringLiteral("User")}));
            EXPECT_EQ(m_prompts->records().size(), 1) << "nothing but the window";

            // A new card with an edit box, saved into "Projects" through the
            // card dialog: its folder opened with a double click, the name
            // and extension typed, OK.
            ASSERT_TRUE(choose(frame, 57600));
            ASSERT_EQ(frame->moCardFrames().size(), 1);
            insertEditBox(frame, QPoint(30, 30));
            m_prompts->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
                auto &dialog = static_cast<CardDlg &>(d);
                dialog.show();
                QCoreApplication::processEvents();
                auto *list = findControlAs<QTreeWidget>(&dialog, CardDlg::kList);
                for (int i = 0; i < dialog.miRowCount(); ++i) {
                    if (dialog.mbIsFolderRow(i) && dialog.moRowText(i, 0).endsWith(QLatin1String("Projects"))) {
                        const QRect r = list->visualItemRect(list->topLevelItem(i));
                        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
                        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
                        break;
                    }
                }
                findControlAs<QLineEdit>(&dialog, CardDlg::kNameEdit)->setText(QStringLiteral("Bolt Card"));
                findControlAs<QLineEdit>(&dialog, CardDlg::kExtensionsEdit)->setText(QStringLiteral("dwg"));
                findControlAs<QPushButton>(&dialog, CardDlg::kOk)->click();
            });
            ASSERT_TRUE(choose(frame, 57603));
            CFormwrightDoc *doc = frame->moCardFrames().first()->mpoGetDocument();
            id = doc->moCard().mlGetCardID();
            ASSERT_NE(id, 0);
            ASSERT_FALSE(doc->IsModified());
            // Changed and saved in place.
            insertEditBox(frame, QPoint(30, 80));
            ASSERT_TRUE(doc->IsModified());
            ASSERT_TRUE(choose(frame, 57603));
            ASSERT_FALSE(doc->IsModified());
            ASSERT_TRUE(frame->close());
            app.ExitInstance(0);
        }

        // Jane starts the editor on the card, changes and saves it, then
        // renames it in File > Open...: F2 on its row, the new name, Enter.
        logInAs(QStringLiteral("jane"), kJanePassword);
        CFormwrightApp app;
        ASSERT_TRUE(app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))));
        CMainFrame *frame = app.mpoGetMainFrame();
        ASSERT_EQ(frame->moCardFrames().size(), 1);
        insertEditBox(frame, QPoint(30, 130));
        ASSERT_TRUE(choose(frame, 57603));
        ASSERT_FALSE(frame->moCardFrames().first()->mpoGetDocument()->IsModified());
        m_prompts->pushModalAnswer(QDialog::Rejected, [](QDialog &d) {
            auto &dialog = static_cast<CardDlg &>(d);
            dialog.show();
            QCoreApplication::processEvents();
            auto *list = findControlAs<QTreeWidget>(&dialog, CardDlg::kList);
            for (int i = 0; i < dialog.miRowCount(); ++i) {
                if (dialog.moRowText(i, 0).endsWith(QLatin1String("Bolt Card"))) {
                    const QRect r = list->visualItemRect(list->topLevelItem(i));
                    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
                    break;
                }
            }
            QTest::keyClick(list, Qt::Key_F2);
            auto *editor = list->viewport()->findChild<QLineEdit *>();
            ASSERT_TRUE(editor) << "F2 edits the card's name";
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("Bracket Card"));
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();
        });
        ASSERT_TRUE(choose(frame, 57601));
        ASSERT_EQ(m_prompts->pendingAnswers(), 0);

        // Newest first: card, folder, change, user.
        EXPECT_EQ(showHistory(frame),
                  (QStringList {QStringLiteral("Bracket Card|%1|Modified|Jane Doe").arg(projects),
                                QStringLiteral("Bolt Card|%1|Modified|Jane Doe").arg(projects),
                                QStringLiteral("Bolt Card|%1|Modified|Administrator").arg(projects),
                                QStringLiteral("Bolt Card|%1|Added|Administrator").arg(projects)}));
    }

    alertpane::ScriptedScope m_prompts;
};

TEST_F(CardHistory, TheHistoryWindowShowsEachSaveAndTheRenameWithItsUser) { historyOfACardEditedByTwoDesigners(); }

class CardHistoryPostgres : public CardHistory
{
protected:
    QString databaseServer() const override { return querion::test::sharedServerText(); }
    void SetUp() override
    {
        if (querion::test::PgServer::binFolder().isEmpty())
            GTEST_SKIP() << "PostgreSQL is not installed";
        QString error;
        ASSERT_FALSE(querion::test::sharedServerText(&error).isEmpty()) << error.toStdString();
        CardHistory::SetUp();
    }
};

TEST_F(CardHistoryPostgres, TheHistoryWindowShowsEachSaveAndTheRenameWithItsUser)
{
    historyOfACardEditedByTwoDesigners();
}

} // namespace cardhistory
