#pragma once
// The card editor's tests against the seeded test vault: the editor logs in
// with the stored login of a user (Admin unless a test logs in as another)
// without the dialog, and the user's recent-card lists hold none of a test's
// entries before or after it. Menu items and combo-box entries are chosen
// as the user chooses them.

#include "cards/app/formwrightapp.h"
#include "cards/app/mainframe.h"

#include "outside/database/tests/vaultworld.h"
#include "shared/infra/settings.h"
#include "shared/infra/vaultloginsettings.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

namespace dbtest {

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

} // namespace dbtest
