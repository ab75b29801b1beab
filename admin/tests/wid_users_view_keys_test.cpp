// The users view in the program's window, driven by keys: Ctrl+S saves the
// view's edits as File > Save does, with the focus in the list or in the
// quick-search box; the window's title marks the edits until they are saved.
#include "admin/helmsteadapp.h"
#include "admin/mainwindow.h"
#include "admin/nodedoc.h"
#include "admin/propertiesbar.h"
#include "admin/servertree/servernode.h"
#include "admin/servertree/vaultnode.h"
#include "admin/shellcontrols.h"

#include "outside/alertpane/prompter.h"
#include "outside/querion/spmgr.h"
#include "outside/querion/spuser.h"
#include "outside/wordhall/controlid.h"
#include "platform/hresult_codes.h"
#include "shared/adminbase/vaultinfo.h"
#include "testsupport/pump.h"
#include "testsupport/treeworld.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

namespace {

// The "Refuse login" right of a user.
constexpr unsigned kRefuseLogin = 0x8000000;

class UsersViewKeys : public TreeWorld
{
protected:
    void TearDown() override
    {
        HelmsteadApp::mvSetRootNodeFactory({});
        TreeWorld::TearDown();
    }

    static QTreeWidgetItem *child(PropertiesBar *pane, QTreeWidgetItem *item, const QString &text)
    {
        if (!item)
            return nullptr;
        pane->mvExpandItem(item);
        for (int i = 0; i < item->childCount(); ++i) {
            if (item->child(i)->text(0) == text)
                return item->child(i);
        }
        return nullptr;
    }

    // Whether the vault holds the user with the "Refuse login" right.
    static bool refused(VaultInfo *vault, const QString &login)
    {
        Lst<SpUmUser *> found;
        vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhGetUsers(found, true, 0, login, 0, 0);
        bool refuse = false;
        for (SpUmUser *u : found) {
            refuse = refuse || u->mbHasSystemPermission(kRefuseLogin);
            u->Release();
        }
        return refuse;
    }
};

TEST_F(UsersViewKeys, CtrlSSavesTheUsersViewWithTheFocusInTheListOrTheSearchBox)
{
    useModule(QStringLiteral("Peoplex"));
    alertpane::ScriptedScope prompter;
    VaultInfo *vault = loggedInVault(*prompter);
    ASSERT_TRUE(vault);
    // Admin may manage users and groups: granted in the vault's data.
    ASSERT_TRUE(grantRight(vault, 1));
    for (const char *login : {"ann", "bob"}) {
        RefPtr<SpUmUser> user(new SpUmUser(0, QString::fromLatin1(login), QString(), QString(), QString(),
                                           Lst<unsigned>(), QString(), true));
        user->mvSetModifiedFlag(SpUmObj::New);
        Lst<SpUmUser *> users;
        users.AddTail(user.get());
        ASSERT_EQ(vault->mpoGetSpMgr(1)->mpoGetSp<SpUserMgr>()->mhSaveUsers(2, SpStr(), users), S_OK);
    }
    HelmsteadApp::mvSetRootNodeFactory([this] {
        root->mlAddRef();
        return root;
    });
    HelmsteadApp app({QStringLiteral("Helmstead")}, programWithModules({QStringLiteral("Peoplex")}));
    ASSERT_TRUE(app.mbInitInstance());
    MainFrame *frame = app.mpoMainFrame();
    ASSERT_TRUE(frame);
    frame->resize(900, 700);
    frame->show();
    QApplication::setActiveWindow(frame);
    PropertiesBar *pane = frame->mpoTreePane();
    QTreeWidgetItem *vaultItem = nullptr;
    for (QTreeWidgetItemIterator it(pane->tree()); *it && !vaultItem; ++it) {
        // A vault logged in before its item was made reads "Name (user)".
        if ((*it)->text(0) == kVault || (*it)->text(0).startsWith(kVault + QStringLiteral(" (")))
            vaultItem = *it;
    }
    QTreeWidgetItem *usersItem =
        child(pane, child(pane, vaultItem, QStringLiteral("Users and Groups Management")), QStringLiteral("Users"));
    ASSERT_TRUE(usersItem);
    ASSERT_TRUE(pane->mbActivateNode(usersItem, TreeCtrl2::mpoGetItemNode(usersItem)));
    ASSERT_TRUE(hs::test::pump([&] { return frame->mpoActiveView() && frame->mpoActiveView()->mpoNodeWindow(); }));
    QWidget *window = frame->mpoActiveView()->mpoNodeWindow();
    // The module's own list and box, seen through the Qt classes they are.
    auto *list = findControlAs<QTableView>(window, 4000);
    auto *box = findControlAs<QLineEdit>(window, 4134);
    ASSERT_TRUE(list && box);
    QAction *save = frame->mpoCommandAction(MainFrame::kCmdSave);
    QWidget *subWindow = frame->mpoActiveView()->parentWidget();
    ASSERT_TRUE(subWindow);
    const auto title = [&] { return subWindow->windowTitle(); };
    EXPECT_EQ(title(), QStringLiteral("Demo - Users"));

    // Clicks a user's "Refuse login" check, puts the focus on a control of
    // the view and sends Ctrl+S to the focused widget, as the keyboard does.
    const auto editThenCtrlS = [&](const QString &login, QWidget *focus) {
        int row = -1;
        for (int i = 0; i < list->model()->rowCount() && row < 0; ++i) {
            if (list->model()->index(i, 0).data().toString() == login)
                row = i;
        }
        if (row < 0)
            return false;
        // The check is drawn at the cell's left.
        const QRect cell = list->visualRect(list->model()->index(row, 3));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(cell.left() + 10, cell.center().y()));
        focus->setFocus();
        QCoreApplication::processEvents();
        if (!save->isEnabled() || QApplication::focusWidget() != focus)
            return false;
        // The window's title marks the unsaved change until it is saved.
        EXPECT_EQ(title(), QStringLiteral("Demo - Users*"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::ControlModifier);
        QCoreApplication::processEvents();
        EXPECT_EQ(title(), QStringLiteral("Demo - Users"));
        return true;
    };
    ASSERT_TRUE(editThenCtrlS(QStringLiteral("ann"), list));
    EXPECT_TRUE(refused(vault, QStringLiteral("ann"))) << "Ctrl+S in the list saved";
    EXPECT_TRUE(hs::test::pump([&] { return !save->isEnabled(); })) << "nothing is left to save";

    ASSERT_TRUE(editThenCtrlS(QStringLiteral("bob"), box));
    EXPECT_TRUE(refused(vault, QStringLiteral("bob"))) << "Ctrl+S in the quick-search box saved";
    frame->close();
}

} // namespace
