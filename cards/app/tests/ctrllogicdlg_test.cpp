// The control logic dialog as a designer uses it in the card editor: a
// condition on a date variable typed or picked in the vault's date format,
// a text that is not a date refused with the dialog left open, the date
// stored in the vault's form, and shown again after the card was saved and
// opened anew; the dialog's label and the words of its help page.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"
#include "cards/app/tests/editorworld.h"
#include "cards/design/ctrllogicdlg.h"
#include "cards/design/formview.h"
#include "cards/model/cardctrl.h"
#include "cards/model/carddoc.h"
#include "cards/model/ctrllogic.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/database/database.h"
#include "outside/querion/spcard.h"
#include "outside/querion/spmgr.h"
#include "platform/registry.h"
#include "shared/infra/settings.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace dbtest;

namespace {

// A card with a date box for "Approved", an edit box and a static text.
const char kLogicVault[] = R"({
  "vault": "CardVault", "database": "CardVault", "login": "card_owner",
  "folders": ["Projects"],
  "users": [ { "login": "Admin", "fullName": "Administrator" } ],
  "variables": [
    { "name": "PartNo", "type": 1 },
    { "name": "Approved", "type": 5 }
  ],
  "cards": [
    { "name": "Logic Card", "type": 0, "folder": "Projects", "extensions": ["dwg"],
      "width": 420, "height": 300,
      "controls": [
        { "type": "text", "x": 10, "y": 10, "width": 120, "height": 16, "text": "Part number:" },
        { "type": "edit", "x": 10, "y": 40, "width": 200, "height": 20, "variable": "PartNo" },
        { "type": "date", "x": 10, "y": 80, "width": 120, "height": 20, "variable": "Approved" }
      ] }
  ]
})";

class CtrlLogicDialog : public EditorWorld
{
protected:
    const char *description() const override { return kLogicVault; }

    void TearDown() override
    {
        gAppState().dateFormat = 0;
        EditorWorld::TearDown();
    }

    static void setDateFormat(DWORD code)
    {
        Registry entry;
        ASSERT_TRUE(entry.mbOpen(HKEY_CURRENT_USER, hs::productRootKey() + QStringLiteral("\\Vaults\\") + kVault,
                                 KEY_ALL_ACCESS, false));
        ASSERT_TRUE(entry.mbSetDword(QStringLiteral("DateFmt"), code));
    }

    // The editor started on the card from the vault, logged in as the
    // stored user.
    static CMainFrame *start(CFormwrightApp &app)
    {
        const long id = cardId(QStringLiteral("Logic Card"));
        if (id == 0 || !app.InitInstance(CommandLine(QStringLiteral("Formwright /esc CardVault %1").arg(id))))
            return nullptr;
        CMainFrame *frame = app.mpoGetMainFrame();
        frame->resize(1024, 768);
        QTest::qWait(100);
        return frame;
    }

    // The control of that type, selected with a click as the designer
    // selects it.
    static CardCtrl *select(CMainFrame *frame, std::int32_t type)
    {
        CardCtrl *found = nullptr;
        for (CardCtrl *c : frame->mpoActiveFrame()->mpoGetDocument()->moGetControls())
            if (c->mlType == type)
                found = c;
        if (!found)
            return nullptr;
        QTest::mouseClick(frame->mpoActiveView(), Qt::LeftButton, Qt::NoModifier,
                          QPoint((found->moRect.left + found->moRect.right) / 2, found->moRect.top + 5));
        QCoreApplication::processEvents();
        return found;
    }

    // The tree's item whose text starts with `start`, clicked.
    static bool clickItem(QTreeWidget *tree, const QString &start)
    {
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->text(0).startsWith(start)) {
                tree->scrollToItem(*it);
                QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(*it).center());
                return tree->currentItem() == *it;
            }
        }
        return false;
    }

    static void pressOk(QDialog &dialog)
    {
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        ASSERT_TRUE(buttons);
        buttons->button(QDialogButtonBox::Ok)->click();
        QCoreApplication::processEvents();
    }

    QStringList messages() const
    {
        QStringList texts;
        for (const alertpane::PromptRecord &r : m_prompts->records())
            if (r.kind == alertpane::PromptRecord::Kind::Message)
                texts << r.text;
        return texts;
    }

    alertpane::ScriptedScope m_prompts;
};

} // namespace

// On a vault whose dates are day first and on one whose dates are month
// first: the designer adds "Grey out" with a condition on the date variable
// by the tree's own buttons, types a text that is not a date (refused, the
// dialog stays open with the text), then types or picks the date; OK, Save;
// the card opened again from the vault shows the same date in the dialog,
// stored as the vault's date text.
TEST_F(CtrlLogicDialog, ADateConditionIsEnteredStoredAndShownInTheVaultsDateFormat)
{
    struct Row
    {
        const char *name;
        DWORD format;
        const char *notADate;
        const char *typed; // null: picked in the calendar
        const char *stored;
    };
    const Row rows[] = {
        {"day first, typed", 3, "31/02/24", "5/3/24", "05/03/24"},
        {"month first, typed", 101, "13/05/2024", "03/05/2024", "03/05/2024"},
        {"month first, picked", 1, "next week", nullptr, "03/05/24"},
        {"the default form with its time, typed", 0, "Mar 05", "mar 5 2024", "Mar 05 2024 00:00 AM"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Each row on the vault as it was seeded.
        seed(kLogicVault);
        ASSERT_FALSE(HasFatalFailure());
        setDateFormat(row.format);
        {
            CFormwrightApp app;
            CMainFrame *frame = start(app);
            ASSERT_TRUE(frame);
            CardCtrl *date = select(frame, kCtrlDate);
            ASSERT_TRUE(date);
            QStringList refusals;
            bool stayedOpen = false;
            QString keptText;
            m_prompts->clearRecords();
            m_prompts->pushModalAnswer(QDialog::Accepted, [&](QDialog &dialog) {
                dialog.show();
                auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("CondTreeNodes"));
                auto *action = dialog.findChild<QComboBox *>(QStringLiteral("ActionName"));
                auto *variable = dialog.findChild<QComboBox *>(QStringLiteral("ConditionVariable"));
                auto *value = dialog.findChild<QLineEdit *>(QStringLiteral("ConditionValue"));
                ASSERT_TRUE(tree && action && variable && value);
                choose(action, QStringLiteral("Grey out"));
                dialog.findChild<QPushButton *>(QStringLiteral("AddAction"))->click();
                ASSERT_TRUE(clickItem(tree, QStringLiteral("Grey out")));
                // The new condition is selected in the tree.
                dialog.findChild<QPushButton *>(QStringLiteral("AddCondition"))->click();
                ASSERT_TRUE(value->isEnabled());
                choose(variable, QStringLiteral("Approved"));
                EXPECT_FALSE(value->placeholderText().isEmpty()) << "the date box shows the form";

                // Not a date: refused with the reason, the dialog open, the
                // text kept.
                QTest::keyClicks(value, QString::fromLatin1(row.notADate));
                m_prompts->pushAnswer(IDOK);
                pressOk(dialog);
                refusals = messages();
                stayedOpen = dialog.isVisible() && dialog.result() != QDialog::Accepted;
                keptText = value->text();

                value->selectAll();
                QTest::keyClick(value, Qt::Key_Backspace);
                if (row.typed) {
                    QTest::keyClicks(value, QString::fromLatin1(row.typed));
                } else {
                    auto *pick = dialog.findChild<QToolButton *>(QStringLiteral("ConditionDatePick"));
                    ASSERT_TRUE(pick && pick->isVisible());
                    pick->click();
                    auto *calendar = dialog.findChild<QCalendarWidget *>(QStringLiteral("ConditionCalendar"));
                    ASSERT_TRUE(calendar && calendar->isVisible());
                    calendar->setSelectedDate(QDate(2024, 3, 5));
                    QTest::keyClick(calendar->findChild<QTableView *>(), Qt::Key_Return);
                    EXPECT_FALSE(calendar->isVisible());
                }
                pressOk(dialog);
            });
            ASSERT_TRUE(choose(frame, 32825)); // Edit > Control Logic...
            ASSERT_EQ(m_prompts->pendingAnswers(), 0);
            ASSERT_EQ(refusals.size(), 1);
            EXPECT_TRUE(refusals[0].startsWith(QStringLiteral("Error saving control logic.\nCause: The condition on "
                                                              "\"Approved\" compares a date: \"%1\" is not a date.")
                                                   .arg(QLatin1String(row.notADate))))
                << refusals[0].toStdString();
            EXPECT_TRUE(stayedOpen);
            EXPECT_EQ(keptText, QString::fromLatin1(row.notADate));
            EXPECT_EQ(messages().size(), 1) << "the date was taken";
            ASSERT_TRUE(choose(frame, 57603)); // File > Save
            EXPECT_FALSE(frame->mpoActiveFrame()->mpoGetDocument()->IsModified());
        }
        {
            // The card again from the vault, and its logic in the dialog.
            CFormwrightApp app;
            CMainFrame *frame = start(app);
            ASSERT_TRUE(frame);
            CardCtrl *date = select(frame, kCtrlDate);
            ASSERT_TRUE(date);
            ASSERT_EQ(date->moLogic.moActions.size(), 1u);
            ASSERT_EQ(date->moLogic.moActions[0]->moValues.size(), 1u);
            EXPECT_EQ(date->moLogic.moActions[0]->mlActionType, kLogicGreyOut);
            EXPECT_EQ(date->moLogic.moActions[0]->moValues[0]->moText, QString::fromLatin1(row.stored));
            // The stored date shows as a date (not marked "not a date"), and
            // the calendar opens on it.
            QString shown, tip;
            QColor base;
            QDate calendarDate;
            m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
                dialog.show();
                auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("CondTreeNodes"));
                ASSERT_TRUE(tree && clickItem(tree, QStringLiteral("Approved")));
                auto *value = dialog.findChild<QLineEdit *>(QStringLiteral("ConditionValue"));
                shown = value->text();
                tip = value->toolTip();
                base = value->palette().color(QPalette::Base);
                auto *pick = dialog.findChild<QToolButton *>(QStringLiteral("ConditionDatePick"));
                ASSERT_TRUE(pick && pick->isVisible());
                pick->click();
                auto *calendar = dialog.findChild<QCalendarWidget *>(QStringLiteral("ConditionCalendar"));
                ASSERT_TRUE(calendar && calendar->isVisible());
                calendarDate = calendar->selectedDate();
                calendar->hide();
            });
            ASSERT_TRUE(choose(frame, 32825));
            EXPECT_EQ(shown, QString::fromLatin1(row.stored));
            EXPECT_TRUE(tip.isEmpty()) << tip.toStdString();
            EXPECT_NE(base, QColor(255, 200, 200)) << "marked as not a date";
            EXPECT_EQ(calendarDate, QDate(2024, 3, 5));
            // Nothing changed: the card closes without a question.
            m_prompts->clearRecords();
        }
    }
}

// The dialog's label gives its mnemonic to the tree (no literal "&"), and
// the help page speaks of the actions with the dialog's own words.
TEST_F(CtrlLogicDialog, TheLabelsMnemonicAndTheHelpPageUseTheDialogsWords)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app);
    ASSERT_TRUE(frame);
    QStringList offered[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(select(frame, i == 0 ? kCtrlEdit : kCtrlText));
        m_prompts->pushModalAnswer(QDialog::Rejected, [&offered, i](QDialog &dialog) {
            QLabel *label = nullptr;
            for (QLabel *l : dialog.findChildren<QLabel *>())
                if (l->text().contains(QStringLiteral("Actions that should update")))
                    label = l;
            auto *tree = dialog.findChild<QWidget *>(QStringLiteral("CondTree"));
            ASSERT_TRUE(label && tree);
            EXPECT_EQ(label->text(), QStringLiteral("&Actions that should update this control:"));
            EXPECT_EQ(label->buddy(), tree) << "without a buddy the label shows the \"&\"";
            EXPECT_EQ(tree->focusProxy(), dialog.findChild<QTreeWidget *>(QStringLiteral("CondTreeNodes")));
            auto *action = dialog.findChild<QComboBox *>(QStringLiteral("ActionName"));
            ASSERT_TRUE(action);
            for (int k = 0; k < action->count(); ++k)
                offered[i] << action->itemText(k);
        });
        ASSERT_TRUE(choose(frame, 32825));
    }
    EXPECT_EQ(offered[0],
              (QStringList {QStringLiteral("Grey out"), QStringLiteral("Hide - Retain value"),
                            QStringLiteral("Hide - Clear value")}));
    EXPECT_EQ(offered[1], (QStringList {QStringLiteral("Grey out"), QStringLiteral("Hide")}));

    QFile page(QStringLiteral(HS_BIN_DIR "/help/Formwright/ControlLogic.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString help = QString::fromUtf8(page.readAll());
    for (const QString &words : offered[0] + offered[1])
        EXPECT_TRUE(help.contains(QLatin1Char('"') + words + QLatin1Char('"'))) << words.toStdString();
    EXPECT_FALSE(help.contains(QStringLiteral("Disable")));
}

// The comparisons follow the condition's variable: "contains" on a text
// variable only, and a condition moved to a date variable leaves it for "=".
// The help page says what the dialog offers.
TEST_F(CtrlLogicDialog, AConditionOffersTheComparisonsOfItsVariable)
{
    CFormwrightApp app;
    CMainFrame *frame = start(app);
    ASSERT_TRUE(frame);
    ASSERT_TRUE(select(frame, kCtrlEdit));
    QStringList onText, onDate;
    QString afterMove;
    m_prompts->pushModalAnswer(QDialog::Rejected, [&](QDialog &dialog) {
        dialog.show();
        auto *tree = dialog.findChild<QTreeWidget *>(QStringLiteral("CondTreeNodes"));
        auto *action = dialog.findChild<QComboBox *>(QStringLiteral("ActionName"));
        auto *variable = dialog.findChild<QComboBox *>(QStringLiteral("ConditionVariable"));
        auto *op = dialog.findChild<QComboBox *>(QStringLiteral("ConditionOperator"));
        ASSERT_TRUE(tree && action && variable && op);
        choose(action, QStringLiteral("Grey out"));
        dialog.findChild<QPushButton *>(QStringLiteral("AddAction"))->click();
        ASSERT_TRUE(clickItem(tree, QStringLiteral("Grey out")));
        dialog.findChild<QPushButton *>(QStringLiteral("AddCondition"))->click();
        const auto offered = [op] {
            QStringList texts;
            for (int i = 0; i < op->count(); ++i)
                texts << op->itemText(i);
            return texts;
        };
        choose(variable, QStringLiteral("PartNo"));
        onText = offered();
        choose(op, QStringLiteral("contains"));
        choose(variable, QStringLiteral("Approved"));
        onDate = offered();
        afterMove = op->currentText();
    });
    ASSERT_TRUE(choose(frame, 32825));
    const QStringList all = {QStringLiteral("="),        QStringLiteral("<>"),      QStringLiteral("<"),
                             QStringLiteral(">"),        QStringLiteral("<="),      QStringLiteral(">="),
                             QStringLiteral("contains"), QStringLiteral("is empty")};
    EXPECT_EQ(onText, all);
    QStringList withoutContains = all;
    withoutContains.removeAll(QStringLiteral("contains"));
    EXPECT_EQ(onDate, withoutContains);
    EXPECT_EQ(afterMove, QStringLiteral("="));

    QFile page(QStringLiteral(HS_BIN_DIR "/help/Formwright/ControlLogic.html"));
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const QString help = QString::fromUtf8(page.readAll());
    EXPECT_TRUE(help.contains(QStringLiteral("offers every variable of the vault")));
    EXPECT_TRUE(help.contains(QStringLiteral("for text variables only, \"contains\"")));
    EXPECT_FALSE(help.contains(QStringLiteral("Only variables that controls of this card show")));
}
