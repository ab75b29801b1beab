// File > History... in the card editor's frame: a card made and saved, changed
// and saved again by one designer, then after a restart changed, saved and
// renamed by another, shows those events in the history window, newest
// first, each with its user and the card's folder in the vault's local view;
// a vault whose cards have no history shows the empty window. On the
// embedded database and on a private PostgreSQL server.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/design/carddlg.h"
#include "cards/design/formview.h"
#include "cards/design/propbar.h"
#include "cards/design/propcard.h"
#include "cards/model/carddoc.h"

#include "outside/alertpane/prompter.h"
#include "outside/wordhall/controlid.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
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

class CardHistory : public EditorWorld
{
protected:
    const char *description() const override { return kHistoryVault; }

    // An edit box drawn with the Mode menu's tool at a point of the card and
    // bound to "PartNo" on its page.
    static void insertEditBox(CMainFrame *frame, QPoint at)
    {
        ASSERT_TRUE(choose(frame, 32778));
        QTest::mouseClick(frame->mpoActiveView(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
        PropVanilla *page = frame->mpoPropertiesBar()->mpoGetCurrentPage();
        ASSERT_TRUE(page && page->miTemplateId() == 131);
        choose(findControlAs<QComboBox>(page, 1006), QStringLiteral("PartNo"));
    }

    // Clicks the first row of the card dialog whose name ends with the text,
    // the dialog shown as the user sees it; null when there is none.
    static QTreeWidget *clickRow(CardDlg &dialog, const QString &end)
    {
        dialog.show();
        QCoreApplication::processEvents();
        auto *list = findControlAs<QTreeWidget>(&dialog, CardDlg::kList);
        for (int i = 0; i < dialog.miRowCount(); ++i) {
            if (dialog.moRowText(i, 0).endsWith(end)) {
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  list->visualItemRect(list->topLevelItem(i)).center());
                return list;
            }
        }
        return nullptr;
    }

    // The texts of a line of the history window from a column on, copied so
    // that they outlive the history library (its literals point into it).
    static QString texts(const QTreeWidgetItem *item, int from)
    {
        QStringList cells;
        for (int c = from; c < item->columnCount(); ++c)
            cells.append(QString(item->text(c).constData(), item->text(c).size()));
        return cells.join(QLatin1Char('|'));
    }

    // File > History...: the rows of the window (the date left out); its
    // title and column headers when asked.
    QStringList showHistory(CMainFrame *frame, QString *title = nullptr, QString *headers = nullptr)
    {
        QStringList rows;
        m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &shown) {
            if (title)
                *title = shown.windowTitle();
            auto *table = shown.findChild<QTreeWidget *>(QStringLiteral("history"));
            if (!table)
                return;
            if (headers)
                *headers = texts(table->headerItem(), 0);
            for (int i = 0; i < table->topLevelItemCount(); ++i)
                rows.append(texts(table->topLevelItem(i), 1));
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
            QString title, headers;
            m_prompts->clearRecords();
            EXPECT_TRUE(showHistory(frame, &title, &headers).isEmpty());
            EXPECT_EQ(title, QStringLiteral("Card History"));
            EXPECT_EQ(headers, QStringLiteral("Date|Card|Folder|Change|User"));
            EXPECT_EQ(m_prompts->records().size(), 1) << "nothing but the window";

            // A new card with an edit box, saved into "Projects" through the
            // card dialog: the folder opened with a double click, the name
            // and extension typed, OK.
            ASSERT_TRUE(choose(frame, 57600));
            ASSERT_EQ(frame->moCardFrames().size(), 1);
            insertEditBox(frame, QPoint(30, 30));
            // A click beside the control: the properties bar shows the card.
            QWidget *surface = frame->moCardFrames().first()->mpoGetSurface();
            QTest::mouseClick(surface, Qt::LeftButton, Qt::NoModifier, QPoint(300, 200));
            auto *cardName = findControlAs<QLineEdit>(frame->mpoPropertiesBar(), PropCard::IDC_NAME);
            auto *cardExtensions = findControlAs<QLineEdit>(frame->mpoPropertiesBar(), PropCard::IDC_EXTENSIONS);
            ASSERT_TRUE(cardName && cardExtensions && cardName->isVisible()) << "the card's page is shown";
            m_prompts->pushModalAnswer(QDialog::Accepted, [](QDialog &d) {
                auto &dialog = static_cast<CardDlg &>(d);
                QTreeWidget *list = clickRow(dialog, QStringLiteral("Projects"));
                ASSERT_TRUE(list);
                QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                                   list->visualItemRect(list->currentItem()).center());
                ASSERT_EQ(dialog.miRowCount(), 0) << "the empty folder is open";
                findControlAs<QLineEdit>(&dialog, CardDlg::kNameEdit)->setText(QStringLiteral("Bolt Card"));
                findControlAs<QLineEdit>(&dialog, CardDlg::kExtensionsEdit)->setText(QStringLiteral("dwg"));
                findControlAs<QPushButton>(&dialog, CardDlg::kOk)->click();
            });
            ASSERT_TRUE(choose(frame, 57603));
            CFormwrightDoc *doc = frame->moCardFrames().first()->mpoGetDocument();
            id = doc->moCard().mlGetCardID();
            ASSERT_NE(id, 0);
            ASSERT_FALSE(doc->IsModified());
            // The card's page shows the name and extension it was saved with.
            EXPECT_EQ(cardName->text(), QStringLiteral("Bolt Card"));
            EXPECT_EQ(cardExtensions->text(), QStringLiteral("dwg"));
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
            QTreeWidget *list = clickRow(static_cast<CardDlg &>(d), QStringLiteral("Bolt Card"));
            ASSERT_TRUE(list);
            QTest::keyClick(list, Qt::Key_F2);
            auto *editor = list->viewport()->findChild<QLineEdit *>();
            ASSERT_TRUE(editor) << "F2 edits the card's name";
            editor->selectAll();
            QTest::keyClicks(editor, QStringLiteral("Bracket Card"));
            QTest::keyClick(editor, Qt::Key_Return);
            QCoreApplication::processEvents();
            // The Enter that ends the typing opens nothing.
            EXPECT_NE(d.result(), int(QDialog::Accepted));
            EXPECT_FALSE(static_cast<CardDlg &>(d).mbValidated());
        });
        ASSERT_TRUE(choose(frame, 57601));
        ASSERT_EQ(m_prompts->pendingAnswers(), 0);
        // The open card's window takes the new name, and its next save
        // keeps it.
        ASSERT_EQ(frame->moCardFrames().size(), 1);
        EXPECT_EQ(frame->moCardFrames().first()->windowTitle(), QStringLiteral("Bracket Card"));
        insertEditBox(frame, QPoint(30, 180));
        ASSERT_TRUE(choose(frame, 57603));

        // Newest first: card, folder, change, user.
        EXPECT_EQ(showHistory(frame),
                  (QStringList {QStringLiteral("Bracket Card|%1|Modified|Jane Doe").arg(projects),
                                QStringLiteral("Bracket Card|%1|Modified|Jane Doe").arg(projects),
                                QStringLiteral("Bolt Card|%1|Modified|Jane Doe").arg(projects),
                                QStringLiteral("Bolt Card|%1|Modified|Administrator").arg(projects),
                                QStringLiteral("Bolt Card|%1|Added|Administrator").arg(projects)}));
    }

    alertpane::ScriptedScope m_prompts;
};

TEST_F(CardHistory, TheHistoryWindowShowsEachSaveAndTheRenameWithItsUser) { historyOfACardEditedByTwoDesigners(); }

using CardHistoryPostgres = OnPostgres<CardHistory>;

TEST_F(CardHistoryPostgres, TheHistoryWindowShowsEachSaveAndTheRenameWithItsUser)
{
    historyOfACardEditedByTwoDesigners();
}

} // namespace cardhistory
