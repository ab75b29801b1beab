// The transition dialog's roles, permissions, revision-number and
// notification pages (conditional notifications included), and the state
// dialog's permissions page, on a workflow of a vault: each page's change
// reaches the vault through OK, Save and a reload; the add-role dialog's
// checks; a parallel transition whose roles require nobody asks before OK.

#include "modules/workflow/editor/condpage.h"
#include "modules/workflow/editor/editlist.h"
#include "modules/workflow/editor/statedlg.h"
#include "modules/workflow/editor/tests/editortest.h"
#include "modules/workflow/editor/transdlg.h"
#include "modules/workflow/editor/transpages.h"
#include "modules/workflow/model/tests/wfvault.h"
#include "modules/workflow/model/wfcondition.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wfrights.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spsystem.h"
#include "outside/querion/spworkflow.h"
#include "outside/wordhall/controlid.h"

#include "controls/dpihelper.h"
#include "platform/text.h"
#include "shared/ui/wficonloader.h"
#include "testsupport/productvalues.h"
#include "testsupport/widgetchecks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Ticks the named entries of the members dialog.
std::function<void(QDialog &)> tickMembers(const QStringList &names)
{
    // The list is captured by value, because the function returned here is queued with the
    // prompter and runs later, when the members dialog comes up and the caller's temporary list is
    // gone.
    return [names](QDialog &d) {
        auto *list = findControlAs<QListWidget>(&d, 1002);
        ASSERT_TRUE(list);
        // A name that matches no row is passed over without a message, so a test that depends on
        // the ticks checks the resulting number of rows itself. Rows not named keep the state they
        // had.
        for (int i = 0; i < list->count(); ++i) {
            if (names.contains(list->item(i)->text()))
                list->item(i)->setCheckState(Qt::Checked);
        }
    };
}

// Finds a page by its class: the first page of the dialog that is a T, or null when there is none.
// Going by class rather than by index keeps the tests independent of the order of the tabs.
template <class T> T *pageOf(TransitionPropDlg *d)
{
    for (WfPropertyPage *p : d->moPages()) {
        if (auto *t = dynamic_cast<T *>(p))
            return t;
    }
    return nullptr;
}

// Gives each test a vault with the users carol and dave, the group Checkers, one revision number
// of one component, and the saved workflow "Checked" with states A and B and the transition
// Approve between them. A test changes the workflow through a dialog and then reads it back from
// the graph, often after saveAndReload() has replaced that graph.
class Pages : public wftest::VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        // The page factory is static and so outlives a single test. It is emptied here so that the
        // dialogs of these tests start with the standard pages whatever ran before.
        TransitionPropDlg::mvSetPageFactory({});
        group = wftest::addGroup(vault, QStringLiteral("Checkers"));
        carol = wftest::addUser(vault, QStringLiteral("carol"));
        dave = wftest::addUser(vault, QStringLiteral("dave"));
        SpRevGen *rev = vault->mpoGetSpMgr(0)->mpoGetSp<SpRevGen>();
        SpRevGen::RevGenerator major;
        major.moName = QStringLiteral("Major");
        // Inserting the component fills in its id, which the next lines need. The revision number
        // can therefore be described only after this call has succeeded.
        ASSERT_EQ(rev->mhInsertRevGenerator(2, major, false), S_OK);
        component = major.mlID;
        SpRevGen::RevisionNumber number;
        number.moName = QStringLiteral("Drawing revision");
        // The first percent sign is not followed by a digit, so arg() leaves it alone and replaces
        // just the "%1" behind it. With a component id of 5 the format becomes "%5n", which ties
        // the revision number to that component.
        number.moFormat = QStringLiteral("%%1n").arg(component);
        ASSERT_EQ(rev->mhInsertRevisionNumber(2, number, false), S_OK);

        // States A and B (B numbers revisions) and a transition A to B.
        graph = new WorkflowGraph(vault);
        RefPtr<WorkflowObjectState> a(new WorkflowObjectState(graph));
        a->mvSetName(QStringLiteral("A"));
        graph->mvAddObject(a);
        RefPtr<WorkflowObjectState> b(new WorkflowObjectState(graph));
        b->mvSetName(QStringLiteral("B"));
        b->mvSetPosition(600, 400);
        // B refers to the revision number by the id that the insertion above handed out. A gets
        // none, and the test of the state dialog's revision page relies on this difference between
        // the two states.
        b->mvSetRevisionNumberId(int(number.mlID));
        graph->mvAddObject(b);
        a->mvMakeInitialState();
        // The transition takes both of its end states at construction, so the states are made and
        // added to the graph before it.
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(graph, a, b));
        t->mvSetName(QStringLiteral("Approve"));
        graph->mvAddObject(t);
        // The name given here is the one saveAndReload() loads by, so the two have to stay the
        // same.
        ASSERT_EQ(graph->mhSaveToDatabase(QStringLiteral("Checked"), vault, true, false), S_OK);
        // Drops whatever was recorded while the vault was being built. Tests that expect exactly
        // one message count the records from this point on.
        prompter->clearRecords();
    }
    void TearDown() override
    {
        // Some tests end with their dialog still open, and a failed assertion can leave one too.
        // It is deleted directly, not posted for deletion, because it works on the transition and
        // has to be gone before the graph is emptied.
        if (TransitionPropDlg *d = TransitionPropDlg::mpoOpenDialog(transition()))
            delete d;
        // The graph was built on the vault, so it is emptied while the base class still keeps that
        // vault up.
        if (graph)
            graph->mvClear();
        VaultTest::TearDown();
    }

    WorkflowObjectTransition *transition() const
    {
        // Returns the first transition in the graph, which is the sole one the fixture makes. It
        // is looked up at each call instead of being stored, because saveAndReload() replaces the
        // graph and with it every object in it.
        for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
            if (o->meGetType() == WfType_Transition)
                return static_cast<WorkflowObjectTransition *>(o.get());
        }
        return nullptr;
    }

    // Saves and loads the workflow again from the vault.
    void saveAndReload()
    {
        // Everything the test then sees comes from the vault and not from memory. Pointers to
        // states, transitions or roles taken before the call belong to the old graph, so callers
        // fetch them again afterwards.
        ASSERT_EQ(graph->mhSave(), S_OK);
        graph->mvClear();
        graph = new WorkflowGraph(vault);
        ASSERT_EQ(graph->mhLoad(QStringLiteral("Checked"), vault), S_OK);
        // The loaded workflow has to be open for changes, since several tests edit and save it
        // again after the reload.
        ASSERT_FALSE(graph->mbIsReadOnly());
    }

    // The pictures come from the icon library beside the programs.
    void useIconLibrary()
    {
        hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                                  hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
        // Library bindings made before the location was set are dropped, so that the next picture
        // is looked up at the new place. Tests call this before they open the dialog whose
        // pictures they check.
        hs::ui::resetIconLibraryBindings();
    }

    // Answers the message boxes and modal dialogs of a test from a queue and records the texts
    // shown. An answer has to be queued before the action that raises its dialog, because the
    // dialog runs inside that action. An answer left over at the end means that an expected dialog
    // did not come.
    alertpane::ScriptedScope prompter;
    RefPtr<WorkflowGraph> graph;
    // Ids handed out by the vault in SetUp. Tests compare stored values with these and not with
    // fixed numbers.
    long group = 0, carol = 0, dave = 0, component = 0;
};

TEST_F(Pages, EachPageWritesItsChangeIntoTheVault)
{
    // The cases run one after another on the same workflow, so a change stays in place for the
    // cases after it. The first one leaves the transition parallel with a role that requires two
    // users, and each check looks at just the objects its own page writes.
    struct Case
    {
        // Names the case in the messages of a failed check; it has no part in the test itself.
        const char *what;
        // Works on the open dialog before OK, while the check below gets the transition of the
        // freshly loaded graph. Nothing a page merely keeps in memory can therefore satisfy the
        // check.
        std::function<void(TransitionPropDlg *)> change;
        std::function<void(WorkflowObjectTransition *)> check;
    } cases[] = {
        {"roles: a new role of carol, dave and a group, two required",
         [&](TransitionPropDlg *d) {
             // The combo's index is the kind that is stored: entry 2 makes the transition
             // parallel, and the check reads kind 2 back.
             findControlAs<QComboBox>(d, 1136)->setCurrentIndex(2);
             // Queued before Add Role is clicked, since the click does not return until the dialog
             // has closed. The members dialog opens from within this one, so its answer is queued
             // inside this handler, just before the click that needs it.
             prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
                 findControlAs<QLineEdit>(&dlg, 1000)->setText(QStringLiteral("Checkers role"));
                 findControlAs<QLineEdit>(&dlg, 1160)->setText(QStringLiteral("2"));
                 prompter->pushModalAnswer(
                     QDialog::Accepted,
                     tickMembers({QStringLiteral("carol"), QStringLiteral("dave"), QStringLiteral("Checkers")}));
                 dlg.show();
                 ASSERT_TRUE(
                     hs::test::clickBarItem(static_cast<WfAddRoleDlg &>(dlg).toolbar(), QStringLiteral("Add Member")));
                 // Three rows for two users and one group: the group is a single member here,
                 // however many users it holds.
                 EXPECT_EQ(findControlAs<QListWidget>(&dlg, 1164)->count(), 3);
             });
             ASSERT_TRUE(wfedtest::clickPageCommand(pageOf<WfRolesPage>(d), QStringLiteral("Add Role")));
             // The cell reads required users over users available. Nobody was put into Checkers,
             // so the three members amount to carol and dave: two required of two, hence "2/2".
             EXPECT_EQ(findControlAs<QTreeWidget>(d, 1079)->topLevelItem(0)->text(1), QStringLiteral("2/2"));
         },
         [&](WorkflowObjectTransition *t) {
             EXPECT_EQ(t->miGetKind(), 2);
             const auto links = t->moGetRoleInfos();
             ASSERT_EQ(links.size(), 1u);
             EXPECT_EQ(links.front()->miGetRequiredUsers(), 2);
             auto *role = static_cast<WorkflowObjectRole *>(links.front()->mpoGetRole());
             ASSERT_TRUE(role);
             EXPECT_EQ(role->moGetRoleName(), QStringLiteral("Checkers role"));
             // The group is stored as a member of its own next to the two users, so three come
             // back and not the two that the count in the list shows.
             EXPECT_EQ(role->moGetMembers().size(), 3u);
         }},
        {"permissions: carol may change state",
         [&](TransitionPropDlg *d) {
             WfPermissionsPage *page = pageOf<WfPermissionsPage>(d);
             prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("carol")}));
             ASSERT_TRUE(wfedtest::clickPageCommand(page, QStringLiteral("Add Users/Groups")));
             auto *users = findControlAs<QListWidget>(page, 1065);
             ASSERT_EQ(users->count(), 1);
             // The rights list works on the chosen row of the users list, so carol has to be
             // current before a right is ticked.
             users->setCurrentRow(0);
             auto *rights = findControlAs<QListWidget>(page, 1070);
             ASSERT_EQ(rights->count(), 3);
             rights->item(1)->setCheckState(Qt::Checked); // right 2 brings right 1
         },
         [&](WorkflowObjectTransition *t) {
             const auto rights = t->moGetRights();
             ASSERT_EQ(rights.size(), 1u);
             EXPECT_EQ(rights.front()->miGetUserId(), int(carol));
             // Just one row was ticked, yet two bits are stored: 2 for the ticked right and 1 for
             // the one it brings along, and 2 | 1 = 3.
             EXPECT_EQ(rights.front()->miGetBits(), 3u);
         }},
        {"revision numbers: the component is reset to 5",
         [&](TransitionPropDlg *d) {
             auto *list = dynamic_cast<EditListCtrl *>(findControl(d, 1077));
             // The one row stands for the one component in the format of B's revision number; B is
             // the state the transition leads to.
             ASSERT_EQ(list->rowCount(), 1);
             EXPECT_EQ(list->moCellText(0, 0), QStringLiteral("Major"));
             // Column 2 takes the value the component is reset to. The text is read as a number,
             // so the typed "05" comes back as "5".
             EXPECT_TRUE(list->mbCommitCell(QStringLiteral("05"), 0, 2));
             EXPECT_EQ(list->moCellText(0, 2), QStringLiteral("5"));
             // The preview of row 0 is asked for directly, so the check below does not depend on
             // when the page refreshes it by itself. The check wants some text there and leaves
             // its wording open.
             pageOf<WfTransRevNumbersPage>(d)->mvUpdatePreview(0);
             EXPECT_FALSE(list->moCellText(0, 3).isEmpty());
         },
         [&](WorkflowObjectTransition *t) {
             const auto incs = t->moGetDependentsOfType(WfType_RevInc);
             ASSERT_EQ(incs.size(), 1u);
             auto *inc = static_cast<WorkflowObjectRevInc *>(incs.front());
             EXPECT_EQ(inc->miGetComponentId(), int(component));
             // The increment is a flag that tells how to read the value, not an amount. Here 0
             // with value 5 means "set to 5"; the state page's test stores 1 with value 12 for
             // "raise by 12".
             EXPECT_EQ(inc->miGetIncrement(), 0);
             EXPECT_EQ(inc->miGetValue(), 5);
         }},
        {"notifications: dave is told, with a text and a delay",
         [&](TransitionPropDlg *d) {
             // Makes the notification that the recipients, the delay and the text entered next
             // belong to, so this click has to come first.
             findControlAs<QToolButton>(d, 1201)->click();
             prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("dave")}));
             findControlAs<QToolButton>(d, 1204)->click();
             findControlAs<QSpinBox>(d, 1221)->setValue(4);
             findControlAs<QPlainTextEdit>(d, 1222)->setPlainText(QStringLiteral("Please look"));
         },
         [&](WorkflowObjectTransition *t) {
             const auto notes = t->moGetDependentsOfType(WfType_Notification);
             ASSERT_EQ(notes.size(), 1u);
             auto *n = static_cast<WorkflowObjectNotification *>(notes.front());
             EXPECT_EQ(n->moGetValues().userId, int(dave));
             EXPECT_EQ(n->moGetValues().resendDays, 4);
             EXPECT_EQ(n->moGetText(), QStringLiteral("Please look"));
             // The flags are masked down to the two bits of interest, so other flags of the
             // notification may be set or not without failing the check.
             EXPECT_EQ(n->moGetValues().flags & (WfNotify_IfAdded | WfNotify_Notify),
                       WfNotify_IfAdded | WfNotify_Notify);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
        ASSERT_TRUE(d);
        // A page added to or taken from the dialog shows up here first, before any case goes
        // looking for its controls.
        ASSERT_EQ(d->moPages().size(), 6u);
        c.change(d);
        d->accept();
        // The closed dialog is deleted through a posted event, and no event loop runs in the test
        // to deliver it. Sending such events by hand destroys the dialog now. It has to be gone
        // before the reload below, which discards the transition it was opened on.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(TransitionPropDlg::mpoOpenDialog(transition()));
        saveAndReload();
        c.check(transition());
        // An answer that was not used up would go to the first dialog of the next case and make
        // that case fail in a confusing place.
        EXPECT_EQ(prompter->pendingAnswers(), 0);
    }
}

TEST_F(Pages, ParallelTransitionWithoutRequiredUsersAsksBeforeOk)
{
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    // The transition becomes parallel while its roles page is still empty, so nobody is required
    // to act. That is the situation OK asks about.
    findControlAs<QComboBox>(d, 1136)->setCurrentIndex(2);
    // Answering No has to stop the OK: the dialog must stay registered as open, with the choice of
    // kind intact for the second try below.
    prompter->pushAnswer(IDNO);
    d->accept();
    ASSERT_EQ(prompter->records().size(), 1);
    EXPECT_TRUE(prompter->records().front().text.startsWith(QStringLiteral("No users have been added to roles")));
    EXPECT_EQ(TransitionPropDlg::mpoOpenDialog(transition()), d); // still open
    prompter->pushAnswer(IDYES);
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(TransitionPropDlg::mpoOpenDialog(transition()));
    // Read from the graph in memory, without a save: OK itself writes the kind into the
    // transition.
    EXPECT_EQ(transition()->miGetKind(), 2);
}

TEST_F(Pages, AddRoleDialogRefusesBadInputAndShowsNamesAsSet)
{
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    WfRolesPage *roles = pageOf<WfRolesPage>(d);
    ASSERT_TRUE(roles);
    // The name is taken by a role of the workflow that is on no transition, which shows that the
    // check covers all of the workflow's roles. The case "reviewers" differs from it in the first
    // letter's case alone, so the comparison ignores case.
    RefPtr<WorkflowObjectRole> taken(new WorkflowObjectRole(graph));
    taken->mvSetRoleName(QStringLiteral("Reviewers"));
    graph->mvAddObject(taken);
    struct Case
    {
        const char *name;
        const char *required;
        const char *message; // empty: accepted
    } cases[] = {
        {"Checkers", "0", "Required users can not be 0."},
        {"   ", "1", "Please enter a name for the role."},
        {"reviewers", "1", "A Role with the same name already exists. Please specify another name."},
        {"Checkers", "1", ""},
    };
    // Each refused case has just one thing wrong: a zero count with a good name, a name of blanks
    // with a good count, and a name already in use. The message therefore tells which check fired.
    // The last case also shows that a role may carry the same name as a group.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog for each case, so that no text or result is carried over. It is not run
        // modally; its accept() is called directly.
        WfAddRoleDlg dialog(roles, graph, d);
        findControlAs<QLineEdit>(&dialog, 1000)->setText(QString::fromLatin1(c.name));
        findControlAs<QLineEdit>(&dialog, 1160)->setText(QString::fromLatin1(c.required));
        prompter->clearRecords();
        // An answer is queued just where a message box is expected. In the accepted case it would
        // stay in the queue and hide that no box came.
        if (*c.message)
            prompter->pushAnswer(IDOK);
        dialog.accept();
        if (*c.message) {
            ASSERT_EQ(prompter->records().size(), 1);
            EXPECT_EQ(prompter->records().front().text, QString::fromLatin1(c.message));
            // A QDialog starts with result 0, so 0 here shows that the refused OK did not close
            // the dialog.
            EXPECT_EQ(dialog.result(), 0);
        } else {
            // This role has no members and still passes with one required user. The check of the
            // count against the users that the members hold has a test of its own further down.
            EXPECT_TRUE(prompter->records().isEmpty());
            EXPECT_EQ(dialog.result(), int(QDialog::Accepted));
        }
    }
    // The captions keep a gap to their fields.
    {
        WfAddRoleDlg dialog(roles, graph, d);
        dialog.show();
        QCoreApplication::processEvents();
        // Each pair holds the control id of a caption and that of the field it belongs to.
        for (const auto &[label, field] : {std::pair {1162, 1000}, std::pair {1161, 1160}}) {
            QWidget *caption = findControl(&dialog, label);
            QWidget *box = findControl(&dialog, field);
            ASSERT_TRUE(caption && box);
            // The end of the caption is measured from its text, because the label widget may be
            // wider than what it shows. A label at x = 10 with a text 80 pixels wide ends at 90,
            // so its field has to begin at 96 or further right.
            const int captionEnd =
                caption->x() + caption->fontMetrics().horizontalAdvance(static_cast<QLabel *>(caption)->text());
            EXPECT_GE(box->x() - captionEnd, 6) << static_cast<QLabel *>(caption)->text().toStdString();
        }
        // Saving an image does not create missing folders, so the folder is made first.
        QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
        dialog.grab().save(QStringLiteral(HS_SCREENSHOT_DIR "/workflow-add-role.png"));
    }
    // The entries are a login name, a full name, an id, whether it is a group, and the ids of the
    // group's users. User 7 is on purpose also in the group with id 3.
    const RoleMemberEntry user {QStringLiteral("jdoe"), QStringLiteral("Doe, John"), 7, false, {}};
    const RoleMemberEntry plain {QStringLiteral("jdoe"), QString(), 7, false, {}};
    const RoleMemberEntry groupEntry {QStringLiteral("Drafters"), QStringLiteral("x"), 3, true, {7, 8, 9}};
    // The second argument puts the full name first, with the login name in brackets; without it
    // the order is turned round. A user without a full name shows the login name alone, and a
    // group shows its name whatever its second text holds.
    EXPECT_EQ(WfAddRoleDlg::goDisplayText(user, true), QStringLiteral("Doe, John (jdoe)"));
    EXPECT_EQ(WfAddRoleDlg::goDisplayText(user, false), QStringLiteral("jdoe (Doe, John)"));
    EXPECT_EQ(WfAddRoleDlg::goDisplayText(plain, true), QStringLiteral("jdoe"));
    EXPECT_EQ(WfAddRoleDlg::goDisplayText(groupEntry, true), QStringLiteral("Drafters"));
    // One user and a group of three of whom one is that user: three users.
    RoleEditInfo info;
    info.members = {user, groupEntry};
    EXPECT_EQ(info.miCountUsers(), 3);
    // User 9 is covered through the group alone, while 10 is in neither entry. Together with the
    // count above, this shows that users and groups are taken as one set of user ids: {7} and {7,
    // 8, 9} make {7, 8, 9}.
    EXPECT_TRUE(info.mbCoversUser(9));
    EXPECT_FALSE(info.mbCoversUser(10));
}

TEST_F(Pages, RemovedRoleReturnsToTheAddButtonsMenuAndCancelRestoresRights)
{
    // A parallel transition with one of the workflow's two roles.
    RefPtr<WorkflowObjectRole> first(new WorkflowObjectRole(graph)), second(new WorkflowObjectRole(graph));
    first->mvSetRoleName(QStringLiteral("First"));
    second->mvSetRoleName(QStringLiteral("Second"));
    graph->mvAddObject(first);
    graph->mvAddObject(second);
    WorkflowObjectTransition *t = transition();
    // Set on the transition directly, so that the dialog opens with the roles page already in its
    // parallel form.
    t->mvSetKind(2);
    RefPtr<WorkflowObjectTrRoleInfo> link(new WorkflowObjectTrRoleInfo(graph, first, t));
    // The link gets the ids of the role and of the transition in addition to the objects
    // themselves, and then has to be added both to the graph and to the transition before the
    // dialog can list it.
    link->mvSetRoleId(first->miGetId());
    link->mvSetOwnerId(t->miGetId());
    // An unusual number, so that the check after the role has been removed and added again can
    // tell a remembered count from a default one.
    link->mvSetRequiredUsers(4);
    graph->mvAddObject(link);
    t->mvAddRoleInfo(link);
    // Gives carol right 1 before the dialog opens. This is the state that Cancel has to bring back
    // at the end.
    t->mvSetRight(true, int(carol), 1, true);

    TransitionPropDlg *d = TransitionPropDlg::mvShow(t, nullptr);
    WfRolesPage *roles = pageOf<WfRolesPage>(d);
    auto *list = findControlAs<QTreeWidget>(d, 1079);
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(roles->moAvailableRoleNames(), QStringList {QStringLiteral("Second")});
    // The button has a menu as long as a role of the workflow is left to offer, here Second.
    EXPECT_TRUE(
        static_cast<CLumoButtonEx *>(hs::test::shownBarItem(roles->toolbar(), QStringLiteral("Add Role")))->menu());
    list->topLevelItem(0)->setSelected(true);
    // Removing a role asks first; this is the answer to that question.
    prompter->pushAnswer(IDYES);
    ASSERT_TRUE(roles->mbRemoveRoles());
    EXPECT_EQ(list->topLevelItemCount(), 0);
    // The removed role comes back in its place before Second, not at the end of the list.
    EXPECT_EQ(roles->moAvailableRoleNames(), (QStringList {QStringLiteral("First"), QStringLiteral("Second")}));
    roles->mvAddAvailableRole(QStringLiteral("First"));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // The role returns with the four required users it had before it was removed, so the page
    // takes up its earlier data instead of starting the role afresh.
    EXPECT_EQ(roles->moRoles().front()->requiredUsers, 4);

    // Removing carol on the permissions page writes at once; Cancel puts
    // her right back.
    WfPermissionsPage *permissions = pageOf<WfPermissionsPage>(d);
    auto *users = findControlAs<QListWidget>(permissions, 1065);
    ASSERT_EQ(users->count(), 1);
    users->setCurrentRow(0);
    ASSERT_TRUE(wfedtest::clickPageCommand(permissions, QStringLiteral("Remove")));
    // Removing a user clears the bits but leaves the entry in the list, which is why front() can
    // still be read here.
    EXPECT_EQ(t->moGetRights().front()->miGetBits(), 0u);
    d->reject();
    // The first check above shows that the change had already reached the transition, so Cancel
    // has to undo it actively and not merely forget it.
    EXPECT_EQ(t->moGetRights().front()->miGetBits(), 1u);
}

TEST_F(Pages, RolesToolbarRunsItsCommandsAndAddRolesArrowOffersTheWorkflowsOtherRoles)
{
    // A parallel transition with one of the workflow's three roles.
    WorkflowObjectTransition *t = transition();
    t->mvSetKind(2);
    std::vector<RefPtr<WorkflowObjectRole>> roleObjects;
    for (const char *name : {"First", "Second", "Third"}) {
        RefPtr<WorkflowObjectRole> role(new WorkflowObjectRole(graph));
        role->mvSetRoleName(QString::fromLatin1(name));
        graph->mvAddObject(role);
        // Keeps the roles at hand in the order they were made; the link below is for the first
        // one, so Second and Third are left for the arrow's menu.
        roleObjects.push_back(role);
    }
    RefPtr<WorkflowObjectTrRoleInfo> link(new WorkflowObjectTrRoleInfo(graph, roleObjects[0], t));
    link->mvSetRoleId(roleObjects[0]->miGetId());
    link->mvSetOwnerId(t->miGetId());
    link->mvSetRequiredUsers(1);
    graph->mvAddObject(link);
    t->mvAddRoleInfo(link);

    // Called before the dialog is made, so that its buttons already find their pictures.
    useIconLibrary();
    TransitionPropDlg *d = TransitionPropDlg::mvShow(t, nullptr);
    WfRolesPage *roles = pageOf<WfRolesPage>(d);
    // The toolbar is measured, grabbed and clicked below, which needs the page to be the visible
    // one.
    wfedtest::showPage(roles);
    ASSERT_TRUE(roles->isVisible());
    Lumo::BarWindow *bar = roles->toolbar();
    ASSERT_TRUE(bar);
    auto *list = findControlAs<QTreeWidget>(d, 1079);
    const QString add = QStringLiteral("Add Role"), remove = QStringLiteral("Remove Role"),
                  edit = QStringLiteral("Edit Role");
    EXPECT_EQ(hs::test::shownBarItems(bar), (QStringList {add, remove, edit}));
    EXPECT_TRUE(hs::test::barItemEnabled(bar, add));
    // Remove Role and Edit Role act on the chosen rows, and none is chosen yet.
    EXPECT_FALSE(hs::test::barItemEnabled(bar, remove));
    EXPECT_FALSE(hs::test::barItemEnabled(bar, edit));
    const QImage shot = bar->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/workflow-roles-toolbar.png")));
    for (const QString &text : {add, remove, edit})
        EXPECT_TRUE(hs::test::barPictureDrawn(bar, text, shot)) << text.toStdString() << " shows no picture";
    // The bar is filled with the page's colour, not left to what lies below.
    EXPECT_EQ(shot.pixel(shot.width() - 2, 1), QColor(251, 253, 255).rgb());
    // Pale lines run one pixel above the list and along the page's bottom.
    const QImage page = roles->grab().toImage();
    // Sampled five pixels in from the left edge, in the row directly above the list, where nothing
    // but the line is drawn.
    EXPECT_EQ(page.pixel(5, list->geometry().top() - 1), QColor(186, 201, 219).rgb());
    EXPECT_EQ(page.pixel(5, page.height() - 1), QColor(186, 201, 219).rgb());

    // The arrow of Add Role offers the two roles not on the transition; the
    // chosen one is listed.
    auto arrowMenu = [&](const QString &choose) {
        // Opens the arrow's menu, picks the named entry and returns all entries that were offered.
        // One call thus both checks the offer and changes the list of roles.
        return hs::test::chooseFromMenu([&] { return hs::test::clickBarArrow(bar, add); }, choose);
    };
    EXPECT_EQ(arrowMenu(QStringLiteral("Third")), (QStringList {QStringLiteral("Second"), QStringLiteral("Third")}));
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(roles->moAvailableRoleNames(), QStringList {QStringLiteral("Second")});

    // The rest of the button runs Add Role: the add-role dialog comes up.
    QString title;
    // The dialog is cancelled after its title has been read, so the number of roles must stay at
    // two.
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dlg) { title = dlg.windowTitle(); });
    ASSERT_TRUE(hs::test::clickBarItem(bar, add));
    EXPECT_EQ(title, QStringLiteral("Add Role"));
    EXPECT_EQ(list->topLevelItemCount(), 2);

    // A chosen row switches Remove Role and Edit Role on; narrowed to Add
    // Role, the bar offers them behind ">>", and Remove Role runs from there.
    list->topLevelItem(0)->setSelected(true);
    EXPECT_TRUE(hs::test::barItemEnabled(bar, remove));
    EXPECT_TRUE(hs::test::barItemEnabled(bar, edit));
    // The name is read now, because the row is gone once the role has been removed, and the menu
    // is checked for it later.
    const QString removed = list->topLevelItem(0)->text(0);
    auto *addButton = static_cast<Lumo::Button *>(hs::test::shownBarItem(bar, add));
    // Leaves room for Add Role and the ">>" button but not for Remove Role: the right edge of Add
    // Role, plus 30 pixels scaled to the screen, plus 10 to spare. At normal scale a right edge of
    // 120 gives a bar 160 wide.
    bar->resize(addButton->mvGetRect().right + CDPIHelper::get()->scaleX(30) + 10, bar->height());
    EXPECT_EQ(hs::test::shownBarItems(bar), (QStringList {add, QStringLiteral(">>")}));
    prompter->pushAnswer(IDYES);
    // The answer queued above is for the question that Remove Role asks. Both entries come back
    // without brackets because a row is still chosen at this moment.
    EXPECT_EQ(hs::test::chooseFromOverflow(bar, remove), (QStringList {remove, edit}));
    ASSERT_EQ(list->topLevelItemCount(), 1);
    // No row chosen: both are greyed in the menu.
    EXPECT_EQ(hs::test::chooseFromOverflow(bar, QString()),
              (QStringList {QLatin1Char('[') + remove + QLatin1Char(']'), QLatin1Char('[') + edit + QLatin1Char(']')}));

    // Narrowed below Add Role as well, its entry behind ">>" runs the
    // command, not the button's menu.
    bar->resize(CDPIHelper::get()->scaleX(30) + 10, bar->height());
    // The bar now has the width of the ">>" button and 10 pixels more, so no command fits beside
    // it.
    EXPECT_EQ(hs::test::shownBarItems(bar), QStringList {QStringLiteral(">>")});
    // Emptied so that the title read before cannot satisfy the check below if no dialog comes up
    // this time.
    title.clear();
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dlg) { title = dlg.windowTitle(); });
    // value(0) gives an empty text when the menu has no entries, so the check fails normally
    // instead of reading past the end of the list.
    EXPECT_EQ(hs::test::chooseFromOverflow(bar, add).value(0), add);
    EXPECT_EQ(title, QStringLiteral("Add Role"));
    // Wide enough for all buttons again, since the checks that follow need Add Role to be shown
    // with its arrow.
    bar->resize(600, bar->height());

    // The removed role is offered again; with every role on the transition
    // the arrow goes, and a click where it stood runs Add Role.
    EXPECT_TRUE(arrowMenu(removed).contains(removed));
    // Taken while Second is still on offer and the button therefore still has its arrow; the next
    // choice takes that away.
    const int widthWithArrow = addButton->mvGetRect().width();
    // One entry is left because First, Third and the role removed in between are all on the
    // transition again. Choosing it uses up the offer.
    EXPECT_EQ(arrowMenu(QStringLiteral("Second")).size(), 1);
    ASSERT_EQ(list->topLevelItemCount(), 3);
    // With nothing left to offer there is no arrow to hit, and the helper reports this by
    // returning false.
    EXPECT_FALSE(hs::test::clickBarArrow(bar, add));
    EXPECT_LT(addButton->mvGetRect().width(), widthWithArrow);
    title.clear();
    prompter->pushModalAnswer(QDialog::Rejected, [&](QDialog &dlg) { title = dlg.windowTitle(); });
    // The rectangle is read again after the button has become narrower. Three pixels inside its
    // right edge is where an arrow would stand, so the click shows that this part now belongs to
    // the command.
    const hs::Rect r = addButton->mvGetRect();
    hs::test::clickBarAt(bar, QPoint(r.right - 3, r.top + r.height() / 2));
    EXPECT_EQ(title, QStringLiteral("Add Role"));
    EXPECT_EQ(prompter->pendingAnswers(), 0);
}

TEST_F(Pages, AddRoleDialogsToolbarAddsAndRemovesMembersAndOffersWhatDoesNotFit)
{
    findControlAs<QComboBox>(TransitionPropDlg::mvShow(transition(), nullptr), 1136)->setCurrentIndex(2);
    // Finds the dialog opened in the line before through its transition, which also shows that the
    // open dialog is registered under it.
    WfRolesPage *roles = pageOf<WfRolesPage>(TransitionPropDlg::mpoOpenDialog(transition()));
    useIconLibrary();
    // Filled by the handler while the add-role dialog is up and compared with the page's data
    // after it has closed.
    QStringList listed;
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        dlg.show();
        // Wide enough for both buttons; the check of the ">>" menu narrows the bar later on.
        dlg.resize(520, 360);
        QCoreApplication::processEvents();
        Lumo::BarWindow *bar = static_cast<WfAddRoleDlg &>(dlg).toolbar();
        ASSERT_TRUE(bar);
        const QString add = QStringLiteral("Add Member"), remove = QStringLiteral("Remove Member");
        EXPECT_EQ(hs::test::shownBarItems(bar), (QStringList {add, remove}));
        EXPECT_TRUE(hs::test::barItemEnabled(bar, add));
        EXPECT_FALSE(hs::test::barItemEnabled(bar, remove));
        const QImage barShot = bar->grab().toImage();
        for (const QString &text : {add, remove})
            EXPECT_TRUE(hs::test::barPictureDrawn(bar, text, barShot)) << text.toStdString() << " shows no picture";
        prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("carol"), QStringLiteral("dave")}));
        ASSERT_TRUE(hs::test::clickBarItem(bar, add));
        auto *list = findControlAs<QListWidget>(&dlg, 1164);
        ASSERT_EQ(list->count(), 2);
        // OK refuses a role without a name, and this dialog is to be accepted at the end of the
        // handler.
        findControlAs<QLineEdit>(&dlg, 1000)->setText(QStringLiteral("Reviewers"));
        QCoreApplication::processEvents(); // the list lays its rows out
        const QImage shot = dlg.grab().toImage();
        EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/workflow-add-role-dialog.png")));
        // Under the list, the status bar in its colour holds the buttons.
        EXPECT_EQ(shot.pixel(3, shot.height() - 3), QColor::fromRgba(WfAddRoleDlg::kStatusBarColour).rgb());

        // A chosen member switches Remove Member on; the bar narrowed to Add
        // Member offers it behind ">>" and it runs from there.
        list->item(0)->setSelected(true);
        EXPECT_TRUE(hs::test::barItemEnabled(bar, remove));
        // Read before the bar is resized, as the new width is worked out from it in the same way
        // as for the roles page.
        const int addRight = hs::test::shownBarItem(bar, add)->mvGetRect().right;
        bar->resize(addRight + CDPIHelper::get()->scaleX(30) + 10, bar->height());
        EXPECT_EQ(hs::test::shownBarItems(bar), (QStringList {add, QStringLiteral(">>")}));
        EXPECT_EQ(hs::test::chooseFromOverflow(bar, remove), QStringList {remove});
        ASSERT_EQ(list->count(), 1);
        // Which of the two members is left depends on the order of the rows, so the test notes the
        // remaining name instead of assuming one.
        listed << list->item(0)->text();
        // Given no entry to choose, the helper just lists the menu; entries in square brackets are
        // greyed. Removing the member left no row chosen, so Remove Member is greyed again.
        EXPECT_EQ(hs::test::chooseFromOverflow(bar, QString()),
                  QStringList {QLatin1Char('[') + remove + QLatin1Char(']')});
    });
    wfedtest::showPage(roles);
    ASSERT_TRUE(wfedtest::clickPageCommand(roles, QStringLiteral("Add Role")));
    ASSERT_EQ(roles->moRoles().size(), 1u);
    // The role reaches the page with the one member left in the list, so a member removed in the
    // dialog does not come along.
    ASSERT_EQ(roles->moRoles().front()->members.size(), 1u);
    EXPECT_EQ(QStringList {roles->moRoles().front()->members.front().name}, listed);
    EXPECT_EQ(prompter->pendingAnswers(), 0);
}

// A parallel transition completes once the required number of the role's
// users acted: a count above what the members hold is refused by OK, naming
// the count and the members, and the dialog stays open with its entries.
TEST_F(Pages, AddRoleRefusesMoreRequiredUsersThanTheMembersHold)
{
    findControlAs<QComboBox>(TransitionPropDlg::mvShow(transition(), nullptr), 1136)->setCurrentIndex(2);
    WfRolesPage *roles = pageOf<WfRolesPage>(TransitionPropDlg::mpoOpenDialog(transition()));
    ASSERT_TRUE(roles);
    // The handler just collects the messages; they are checked after the dialog has closed,
    // together with whether it had stayed open.
    QStringList said;
    bool stayedOpen = false;
    // Gives every recorded text, so a second message for the same click would show up as an extra
    // entry in the count checked below.
    const auto messages = [](const alertpane::Prompter &p) {
        QStringList texts;
        for (const alertpane::PromptRecord &r : p.records())
            texts << r.text;
        return texts;
    };
    prompter->pushModalAnswer(QDialog::Accepted, [&](QDialog &dlg) {
        dlg.show();
        Lumo::BarWindow *bar = static_cast<WfAddRoleDlg &>(dlg).toolbar();
        ASSERT_TRUE(bar);
        prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("carol"), QStringLiteral("dave")}));
        ASSERT_TRUE(hs::test::clickBarItem(bar, QStringLiteral("Add Member")));
        findControlAs<QLineEdit>(&dlg, 1000)->setText(QStringLiteral("Reviewers"));
        auto *required = findControlAs<QLineEdit>(&dlg, 1160);
        auto *ok = findControlAs<QPushButton>(&dlg, 1);
        ASSERT_TRUE(required && ok);
        // Two users are available. Three is the smallest count that has to be refused, and five
        // stands for one well above.
        for (const char *count : {"5", "3"}) {
            required->setText(QString::fromLatin1(count));
            // Without this the text of the first refusal would be collected a second time along
            // with the next one.
            prompter->clearRecords();
            prompter->pushAnswer(IDOK);
            // The OK button itself is clicked, not accept() called, so the test covers the way a
            // user takes, including the button's connection.
            QTest::mouseClick(ok, Qt::LeftButton);
            said << messages(*prompter);
        }
        // Noted before the count is corrected below, because the accepted OK then sets the result
        // and ends the dialog.
        stayedOpen = dlg.isVisible() && dlg.result() != QDialog::Accepted;
        EXPECT_EQ(findControlAs<QListWidget>(&dlg, 1164)->count(), 2);
        // The members hold two users: two are accepted.
        required->setText(QStringLiteral("2"));
        // The record of the last refusal is dropped, so that any message found after this click
        // belongs to the accepted count. No answer is queued, since no box is expected: two
        // required of two users is the limit that still passes.
        prompter->clearRecords();
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_TRUE(messages(*prompter).isEmpty()) << messages(*prompter).join(u'|').toStdString();
        EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
    });
    ASSERT_TRUE(wfedtest::clickPageCommand(roles, QStringLiteral("Add Role")));
    // Exactly one message for each refused click. This also guards the two accesses by index
    // below.
    ASSERT_EQ(said.size(), 2);
    for (const auto &[message, count] :
         {std::pair(said[0], QStringLiteral("5")), std::pair(said[1], QStringLiteral("3"))}) {
        EXPECT_TRUE(message.startsWith(QStringLiteral("The role requires ") + count + QStringLiteral(" users")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("carol")) && message.contains(QStringLiteral("dave"))
                    && message.contains(QStringLiteral("only 2 users")))
            << message.toStdString();
    }
    EXPECT_TRUE(stayedOpen);
    ASSERT_EQ(roles->moRoles().size(), 1u);
    EXPECT_EQ(roles->moRoles().front()->requiredUsers, 2);
}

TEST_F(Pages, StateRevisionNumbersPageWritesIncrementsAndTheRevisionNumber)
{
    WorkflowObjectState *a = nullptr, *b = nullptr;
    // Sorts the states of the graph into the two pointers: the one named A goes to a and any other
    // to b, which is enough for a workflow of two states. It is run again after each reload.
    auto states = [&] {
        for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
            if (o->meGetType() == WfType_State)
                (o->moGetName() == QStringLiteral("A") ? a : b) = static_cast<WorkflowObjectState *>(o.get());
        }
    };
    states();
    // A state without a revision number: no rows, no variable.
    useIconLibrary();
    StatePropDlg *da = StatePropDlg::mvShow(a, nullptr);
    WfStateRevNumbersPage *pa = da->mpoRevNumbersPage();
    wfedtest::showPage(pa);
    const QString none = QStringLiteral("<Do not use a revision number>");
    EXPECT_EQ(hs::test::shownBarItems(pa->toolbar()), (QStringList {QStringLiteral("Revision Numbers:"), none}));
    // The whole button stands on the bar, and the variable's label after it.
    QCoreApplication::processEvents(); // the dialog lays itself out
    // The first check fails if the button's text is cut off by the end of the bar, the second if
    // the bar reaches into the label beside it.
    EXPECT_LE(pa->mpoRevNumberButton()->mvGetRect().right, pa->toolbar()->width());
    EXPECT_LT(pa->toolbar()->geometry().right(), findControl(pa, 1190)->geometry().left());
    EXPECT_EQ(pa->mpoList()->rowCount(), 0);
    EXPECT_FALSE(pa->mpoVariables()->isEnabled());
    da->reject();

    StatePropDlg *db = StatePropDlg::mvShow(b, nullptr);
    WfStateRevNumbersPage *pb = db->mpoRevNumbersPage();
    wfedtest::showPage(pb);
    Lumo::BarWindow *bar = pb->toolbar();
    EXPECT_EQ(hs::test::shownBarItems(bar),
              (QStringList {QStringLiteral("Revision Numbers:"), QStringLiteral("Drawing revision")}));
    // One tooltip is expected for a bar of two items, so the caption in front of the button has
    // none.
    Lst<Lumo::HeaderBar::Tooltip> tips;
    bar->bar()->mvGetTooltips(tips);
    ASSERT_EQ(tips.GetCount(), 1);
    EXPECT_EQ(tips.GetHead().text, QStringLiteral("State revision number"));
    const QImage shot = pb->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/workflow-state-revision-numbers.png")));
    // The button shows the revision number's picture and the arrow.
    auto *shown = static_cast<Lumo::Pair *>(pb->mpoRevNumberButton()->content());
    // The casts follow the way the button is built: a pair whose first part is again a pair
    // beginning with the picture, and whose second part is the arrow. A change to that layout has
    // to be followed here.
    auto *picture = static_cast<Lumo::Icon *>(static_cast<Lumo::Pair *>(shown->first())->first());
    EXPECT_TRUE(picture->hasPicture());
    EXPECT_TRUE(static_cast<Lumo::Icon *>(shown->second())->hasPicture());
    EXPECT_EQ(shot.pixel(5, shot.height() - 1), QColor(186, 201, 219).rgb());
    EditListCtrl *list = pb->mpoList();
    ASSERT_EQ(list->rowCount(), 1);
    // The value to reset to is entered first so that the next line can show it being cleared: a
    // component is either set to a value or raised by one, not both.
    EXPECT_TRUE(list->mbCommitCell(QStringLiteral("7"), 0, 2));
    // Column 1 takes the increment. Just the leading digits count, so "12abc" becomes 12, and
    // entering it empties the 7 in column 2.
    EXPECT_TRUE(list->mbCommitCell(QStringLiteral("12abc"), 0, 1));
    EXPECT_EQ(list->moCellText(0, 1), QStringLiteral("12"));
    EXPECT_EQ(list->moCellText(0, 2), QString());
    pb->mvUpdatePreview(0);
    // A state's increment depends on the file's number at the time, so the page shows this text in
    // place of a number.
    EXPECT_EQ(list->moCellText(0, 3), QStringLiteral("(Not available for increments)"));
    db->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();
    // Both pointers are into the graph that the reload discarded. Clearing them makes a state that
    // is not found again show up as null.
    a = b = nullptr;
    states();
    const auto incs = b->moGetDependentsOfType(WfType_RevInc);
    ASSERT_EQ(incs.size(), 1u);
    auto *inc = static_cast<WorkflowObjectRevInc *>(incs.front());
    EXPECT_EQ(inc->miGetComponentId(), int(component));
    // 1 marks the value as an increment, so the 12 below is what was typed in column 1. The reset
    // value 7 has left no trace.
    EXPECT_EQ(inc->miGetIncrement(), 1);
    EXPECT_EQ(inc->miGetValue(), 12);

    // Choosing no revision number clears the state's and its variable.
    StatePropDlg *again = StatePropDlg::mvShow(b, nullptr);
    // Picks the entry for no revision number and returns the whole menu, in which that entry
    // stands first, ahead of the vault's revision numbers.
    EXPECT_EQ(wfedtest::chooseRevNumber(again->mpoRevNumbersPage(), none),
              (QStringList {none, QStringLiteral("Drawing revision")}));
    EXPECT_EQ(hs::test::shownBarItems(again->mpoRevNumbersPage()->toolbar()).value(1), none);
    EXPECT_EQ(again->mpoRevNumbersPage()->mpoList()->rowCount(), 0);
    EXPECT_FALSE(again->mpoRevNumbersPage()->mpoVariables()->isEnabled());
    again->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Checked without a save, as OK writes to the state in the graph. 0 stands for no revision
    // number, and the increments stored with the old one are dropped with it.
    EXPECT_EQ(b->miGetRevisionNumberId(), 0);
    EXPECT_TRUE(b->moGetDependentsOfType(WfType_RevInc).empty());
}

TEST_F(Pages, ConditionalNotificationKeepsItsConditionsThroughOkSaveAndReopen)
{
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    WfNotificationsPage *page = pageOf<WfNotificationsPage>(d);
    ASSERT_TRUE(page && page->mpoConditions());
    findControlAs<QToolButton>(page, 1201)->click();
    prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("dave")}));
    findControlAs<QToolButton>(page, 1204)->click();
    auto *conditional = findControlAs<QCheckBox>(page, 1216);
    ASSERT_TRUE(conditional);
    // The conditions can be edited just while the check box is ticked, so it has to be ticked
    // before a condition is added.
    EXPECT_FALSE(page->mpoConditions()->isEnabled());
    conditional->setChecked(true);
    EXPECT_TRUE(page->mpoConditions()->isEnabled());
    ASSERT_TRUE(page->mpoConditions()->mpoAddCondition());
    std::vector<TransCond> shown;
    // The condition as the page holds it is copied out before OK destroys the page. Its kind is
    // compared with the stored one after each reload.
    page->mpoConditions()->mvSaveConditions(shown);
    ASSERT_EQ(shown.size(), 1u);
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();

    // One notification to dave and one condition, in one stored group.
    auto groupOf = [&] {
        // Checks that there is one notification and one condition tied by the same condition id,
        // and returns that id so that two saves can be compared.
        const auto conds = transition()->moGetDependentsOfType(WfType_NotifCond);
        const auto notes = transition()->moGetDependentsOfType(WfType_Notification);
        EXPECT_EQ(conds.size(), 1u);
        EXPECT_EQ(notes.size(), 1u);
        // A lambda that returns a number cannot use ASSERT, so it leaves by hand before front()
        // would read an empty list. The 0 returned fails the checks of its callers as well.
        if (conds.size() != 1u || notes.size() != 1u)
            return 0;
        const auto &v = static_cast<WorkflowObjectNotification *>(notes.front())->moGetValues();
        EXPECT_TRUE(v.flags & WfNotify_Conditional);
        EXPECT_EQ(v.userId, int(dave));
        auto *cond = static_cast<WorkflowObjectNotifCond *>(conds.front());
        EXPECT_EQ(cond->miGetConditionId(), v.conditionId);
        EXPECT_EQ(cond->miGetArgumentType(), int(shown.front().mlKind));
        return v.conditionId;
    };
    const int stored = groupOf();
    // A notification without conditions is stored with the id 1, as the end of this test shows. A
    // higher number therefore means that a group of its own was made.
    EXPECT_GT(stored, 1);

    // Reopened: the item is conditional with its condition; OK keeps the
    // group; unticking drops the conditions at the next OK.
    TransitionPropDlg *again = TransitionPropDlg::mvShow(transition(), nullptr);
    WfNotificationsPage *reopened = pageOf<WfNotificationsPage>(again);
    EXPECT_TRUE(findControlAs<QCheckBox>(reopened, 1216)->isChecked());
    EXPECT_EQ(reopened->mpoConditions()->mpoTree()->topLevelItemCount(), 1);
    again->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();
    EXPECT_EQ(groupOf(), stored);

    TransitionPropDlg *third = TransitionPropDlg::mvShow(transition(), nullptr);
    // Just the tick is taken away; the condition is still in the page at this point, and it is OK
    // that must leave it out.
    findControlAs<QCheckBox>(pageOf<WfNotificationsPage>(third), 1216)->setChecked(false);
    third->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();
    EXPECT_TRUE(transition()->moGetDependentsOfType(WfType_NotifCond).empty());
    const auto notes = transition()->moGetDependentsOfType(WfType_Notification);
    ASSERT_EQ(notes.size(), 1u);
    const auto &v = static_cast<WorkflowObjectNotification *>(notes.front())->moGetValues();
    EXPECT_FALSE(v.flags & WfNotify_Conditional);
    EXPECT_EQ(v.conditionId, 1);
}

// erin is a member of the group Checkers. With erin and dave chosen, the
// right "Read files" that both hold (and erin also through Checkers) is
// unticked with the keyboard: it goes for both rows, Checkers keeps it,
// and the list shows it half ticked with the group's mark, as inherited.
TEST_F(Pages, UntickingARightAlsoHeldThroughAGroupClearsItForEveryChosenRowAndShowsItInherited)
{
    // erin, a member of Checkers.
    RefPtr<SpUmUser> member(
        new SpUmUser(0, QStringLiteral("erin"), QString(), QString(), QString(), Lst<unsigned>(), QString()));
    // The membership is given to the new user before she is saved, so that one call stores both.
    member->mvAddMembership(group, QStringLiteral("Checkers"), 1, true, true);
    Lst<SpUmUser *> newUsers;
    // The list holds a plain pointer, so the user object has to stay alive through the call that
    // saves it.
    newUsers.AddTail(member.get());
    ASSERT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpUserMgr>()->mhSaveUsers(2, SpStr(), newUsers), S_OK);
    // The user was made with id 0 and gets her real one from the save, so the id can be read just
    // from here on.
    const long erin = member->mlGetID();
    WorkflowObjectState *a = nullptr;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_State && o->moGetName() == QStringLiteral("A"))
            a = static_cast<WorkflowObjectState *>(o.get());
    ASSERT_TRUE(a);
    useIconLibrary();
    StatePropDlg *d = StatePropDlg::mvShow(a, nullptr);
    WfPermissionsPage *page = d->mpoPermissionsPage();
    ASSERT_TRUE(page);
    wfedtest::showPage(page);
    auto *users = findControlAs<QListWidget>(page, 1065);
    auto *rights = findControlAs<QListWidget>(page, 1070);
    prompter->pushModalAnswer(
        QDialog::Accepted, tickMembers({QStringLiteral("erin"), QStringLiteral("dave"), QStringLiteral("Checkers")}));
    ASSERT_TRUE(wfedtest::clickPageCommand(page, QStringLiteral("Add Users/Groups")));
    ASSERT_EQ(users->count(), 3);
    // Finds a row of the users list by its name, or null when there is none; all three names are
    // checked once below before they are used.
    const auto row = [users](const QString &name) {
        for (int i = 0; i < users->count(); ++i)
            if (users->item(i)->text() == name)
                return users->item(i);
        return static_cast<QListWidgetItem *>(nullptr);
    };
    // This item is used to the end of the test. It stays good because the page updates its rows in
    // place when the choice of users changes and does not fill the list anew.
    QListWidgetItem *read = nullptr;
    for (int i = 0; i < rights->count(); ++i)
        if (rights->item(i)->text() == QStringLiteral("Read files"))
            read = rights->item(i);
    ASSERT_TRUE(read && row(QStringLiteral("erin")) && row(QStringLiteral("dave")) && row(QStringLiteral("Checkers")));
    // Chooses rows as the user does: a click, Ctrl+clicks for more.
    const auto choose = [&](const QStringList &names) {
        for (int i = 0; i < names.size(); ++i) {
            QListWidgetItem *item = row(names[i]);
            // The click goes to the middle of the row's rectangle, which lies inside the visible
            // area just after the row has been scrolled there.
            users->scrollToItem(item);
            // The first click has no modifier and so replaces the old choice; the ones after it
            // hold Ctrl and add to it.
            QTest::mouseClick(users->viewport(), Qt::LeftButton, i ? Qt::ControlModifier : Qt::NoModifier,
                              users->visualItemRect(item).center());
        }
        QCoreApplication::processEvents();
    };
    // Space on the chosen right flips its tick.
    const auto pressSpaceOnRead = [&] {
        // The space key acts on the current item of the rights list, so the right is made current
        // first. The chosen users are not touched by this.
        rights->setCurrentItem(read);
        QTest::keyClick(rights, Qt::Key_Space);
        QCoreApplication::processEvents(); // the list shows the choice again
    };
    const auto bitsOf = [&](bool isUser, long id) {
        // The bits held directly by one user or group, without what comes through membership, or 0
        // when there is no entry. The first comparison matches the kind: an entry for a user is
        // not a group, so false differs from the true passed for a user.
        for (const auto *r : a->moGetRights())
            if (r->mbIsGroup() != isUser && (isUser ? r->miGetUserId() : r->miGetGroupId()) == int(id))
                return r->miGetBits();
        return std::uint64_t(0);
    };
    // Checkers gets the right first, so that erin already holds it through the group when she and
    // dave are chosen. The next press must still give it to both of them directly.
    choose({QStringLiteral("Checkers")});
    pressSpaceOnRead();
    choose({QStringLiteral("erin"), QStringLiteral("dave")});
    ASSERT_EQ(users->selectedItems().size(), 2);
    pressSpaceOnRead();
    // "Read files" is the lowest bit, 1. These asserts set the scene: if one fails, the checks
    // after the untick would say nothing.
    ASSERT_EQ(bitsOf(true, erin) & 1, 1u);
    ASSERT_EQ(bitsOf(true, dave) & 1, 1u);
    ASSERT_EQ(bitsOf(false, group) & 1, 1u);
    ASSERT_EQ(read->checkState(), Qt::Checked);

    pressSpaceOnRead();
    EXPECT_EQ(bitsOf(true, erin) & 1, 0u);
    EXPECT_EQ(bitsOf(true, dave) & 1, 0u);
    EXPECT_EQ(bitsOf(false, group) & 1, 1u);
    // The choice has to survive the update of the list, or the next key press would work on other
    // users than the ones just seen.
    EXPECT_EQ(users->selectedItems().size(), 2);
    // Inherited is told by two things together: the item's state is unchecked, since nobody chosen
    // holds the right directly, and it has an icon, since a group gives it.
    EXPECT_EQ(read->checkState(), Qt::Unchecked) << "the unticked right still shows as held";
    EXPECT_FALSE(read->icon().isNull()) << "the right erin holds through Checkers is not shown as inherited";
    // erin alone: held through Checkers only.
    choose({QStringLiteral("erin")});
    // The same display for one user as for the two before, so the mark does not depend on several
    // rows being chosen.
    EXPECT_EQ(read->checkState(), Qt::Unchecked);
    EXPECT_FALSE(read->icon().isNull());
    // Rows with the mark are as tall as the others, so no row moves under
    // the pointer when a mark comes or goes.
    QSet<int> heights;
    int unmarked = 0;
    // Collects the different heights of all rows. A single value in the set means that they are
    // all equally tall.
    for (int i = 0; i < rights->count(); ++i) {
        heights.insert(rights->visualItemRect(rights->item(i)).height());
        unmarked += rights->item(i)->icon().isNull() ? 1 : 0;
    }
    // The comparison needs rows of both kinds. "Read files" has just been seen with the mark, and
    // this makes sure that others are without it.
    EXPECT_GT(unmarked, 0);
    EXPECT_EQ(heights.size(), 1) << "rows with the inherited mark are taller than the others";
    // A tick sets it for erin herself again, in one press.
    pressSpaceOnRead();
    // One press is enough because the inherited right counts as unticked. Had it been shown as
    // ticked, the first press would have had to clear it.
    EXPECT_EQ(bitsOf(true, erin) & 1, 1u);
    EXPECT_EQ(read->checkState(), Qt::Checked);
    // dave alone: nothing.
    choose({QStringLiteral("dave")});
    EXPECT_EQ(read->checkState(), Qt::Unchecked);
    // dave is not in Checkers, so after the untick nothing gives him the right, and there is no
    // mark either.
    EXPECT_TRUE(read->icon().isNull());
    d->reject();
}

TEST_F(Pages, StatePermissionsPageWritesRightsAndCancelPutsThemBack)
{
    // Looks the state up at each call, as the test reloads the workflow in between and a stored
    // pointer would belong to the old graph.
    auto stateA = [&]() -> WorkflowObjectState * {
        for (const RefPtr<WorkflowObject> &o : graph->moGetObjects()) {
            if (o->meGetType() == WfType_State && o->moGetName() == QStringLiteral("A"))
                return static_cast<WorkflowObjectState *>(o.get());
        }
        return nullptr;
    };
    StatePropDlg *d = StatePropDlg::mvShow(stateA(), nullptr);
    WfPermissionsPage *page = d->mpoPermissionsPage();
    ASSERT_TRUE(page);
    auto *users = findControlAs<QListWidget>(page, 1065);
    auto *rights = findControlAs<QListWidget>(page, 1070);
    // Nobody holds a right on the state yet.
    EXPECT_EQ(users->count(), 0);
    // The rights belong to the chosen user or group, so with no row to choose the list is switched
    // off.
    EXPECT_FALSE(rights->isEnabled());

    prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("carol")}));
    ASSERT_TRUE(wfedtest::clickPageCommand(page, QStringLiteral("Add Users/Groups")));
    ASSERT_EQ(users->count(), 1);
    users->setCurrentRow(0);
    EXPECT_TRUE(rights->isEnabled());
    // The state's rights, one row each, in name order.
    ASSERT_EQ(rights->count(), 18);
    QStringList names;
    for (int i = 0; i < rights->count(); ++i)
        names << rights->item(i)->text();
    // The rows are compared with a sorted copy of themselves, which tests the order without
    // listing the 18 names here.
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
    EXPECT_FALSE(names.contains(QStringLiteral("?")));
    for (int i = 0; i < rights->count(); ++i) {
        const QString name = rights->item(i)->text();
        // The two rights are found by name because their rows follow the alphabet and not the
        // order of their bits.
        if (name == QStringLiteral("Read files") || name == QStringLiteral("Pin files"))
            rights->item(i)->setCheckState(Qt::Checked);
    }
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();
    // The bits of the first entry, or 0 when there is none. carol's is the sole entry, so the
    // order of the list does not matter.
    auto rightsOfA = [&] {
        const auto list = stateA()->moGetRights();
        return list.empty() ? std::uint64_t(0) : list.front()->miGetBits();
    };
    ASSERT_EQ(stateA()->moGetRights().size(), 1u);
    EXPECT_EQ(stateA()->moGetRights().front()->miGetUserId(), int(carol));
    // Read files is 0x1 and Pin files is 0x2000000, so the stored number is 0x2000001. Neither
    // brings another right along, which a higher number would show.
    EXPECT_EQ(rightsOfA(), 0x1u | 0x2000000u);

    // The toolbar shows both commands with their pictures; narrowed, Remove
    // is offered behind ">>" (greyed until a row is chosen) and runs from
    // there. Removing carol writes at once; Cancel puts her rights back.
    useIconLibrary();
    StatePropDlg *again = StatePropDlg::mvShow(stateA(), nullptr);
    WfPermissionsPage *permissions = again->mpoPermissionsPage();
    wfedtest::showPage(permissions);
    Lumo::BarWindow *bar = permissions->toolbar();
    ASSERT_TRUE(bar);
    EXPECT_EQ(hs::test::shownBarItems(bar),
              (QStringList {QStringLiteral("Add Users/Groups"), QStringLiteral("Remove")}));
    auto *againUsers = findControlAs<QListWidget>(permissions, 1065);
    ASSERT_EQ(againUsers->count(), 1);
    // Makes sure that no row is chosen, whatever the page did on opening, so that Remove has to be
    // greyed.
    againUsers->clearSelection();
    EXPECT_TRUE(hs::test::barItemEnabled(bar, QStringLiteral("Add Users/Groups")));
    EXPECT_FALSE(hs::test::barItemEnabled(bar, QStringLiteral("Remove")));
    QDir().mkpath(QStringLiteral(HS_SCREENSHOT_DIR));
    const QImage shot = bar->grab().toImage();
    EXPECT_TRUE(shot.save(QStringLiteral(HS_SCREENSHOT_DIR "/workflow-permissions-toolbar.png")));
    for (const QString &text : {QStringLiteral("Add Users/Groups"), QStringLiteral("Remove")}) {
        ASSERT_TRUE(hs::test::shownBarItem(bar, text));
        EXPECT_TRUE(hs::test::barPictureDrawn(bar, text, shot)) << text.toStdString() << " shows no picture";
    }
    auto *addButton = static_cast<Lumo::Button *>(hs::test::shownBarItem(bar, QStringLiteral("Add Users/Groups")));
    // Room for the first button and the ">>" button, so that Remove is the one that has to move
    // into the menu.
    bar->resize(addButton->mvGetRect().right + 40, bar->height());
    EXPECT_EQ(hs::test::shownBarItems(bar), (QStringList {QStringLiteral("Add Users/Groups"), QStringLiteral(">>")}));
    EXPECT_EQ(hs::test::chooseFromOverflow(bar, QString()), QStringList {QStringLiteral("[Remove]")});
    againUsers->setCurrentRow(0);
    EXPECT_EQ(hs::test::chooseFromOverflow(bar, QStringLiteral("Remove")), QStringList {QStringLiteral("Remove")});
    EXPECT_EQ(againUsers->count(), 0);
    // Holds before any OK: the change went to the state as soon as Remove ran. It reads 0 whether
    // the entry is kept without bits or gone.
    EXPECT_EQ(rightsOfA(), 0u);
    again->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After Cancel, both bits are back as they were loaded from the vault, not just the fact that
    // carol has an entry.
    EXPECT_EQ(rightsOfA(), 0x1u | 0x2000000u);
}

} // namespace

namespace {

// The shown parts of a notifications page, in page coordinates: its own
// controls and the embedded conditions page as one block.
std::vector<std::pair<QWidget *, QRect>> shownParts(WfNotificationsPage *page)
{
    std::vector<std::pair<QWidget *, QRect>> out;
    const QList<QWidget *> all = page->findChildren<QWidget *>();
    for (QWidget *w : all) {
        // Whether a widget would be visible is asked relative to the page, so parts of tabs that
        // are not in front drop out. Scroll bars belong to the control they scroll and are no
        // parts of their own.
        if (!w->isVisibleTo(page) || w->inherits("QScrollBar"))
            continue;
        QWidget *parent = w->parentWidget();
        // Starts with the parent, not the widget itself, so the conditions page, a list or a spin
        // box is still taken as one part, while the pieces it is built from are left out.
        bool insideControl = false;
        for (QWidget *p = parent; p && p != page; p = p->parentWidget())
            insideControl = insideControl || p == page->mpoConditions() || p->inherits("QAbstractScrollArea")
                || p->inherits("QAbstractSpinBox");
        // Containers without a look of their own are skipped, and so are
        // the tabs' frame and stack (their tab bar and pages are parts).
        const bool container =
            w->metaObject() == &QWidget::staticMetaObject || w->inherits("QTabWidget") || w->inherits("QStackedWidget");
        // Plain containers would overlap everything inside them, so they must not be compared with
        // the other parts.
        if (insideControl || container)
            continue;
        // Positions are given relative to each widget's own parent. Mapped to the page, parts from
        // different parents can be compared with each other.
        out.emplace_back(w, QRect(w->mapTo(page, QPoint(0, 0)), w->size()));
    }
    return out;
}

// Every tab of a shown notifications page: its parts lie apart inside the
// page, no text is cut, and the text box shows several lines.
void expectEveryPartShown(WfNotificationsPage *page, const char *which)
{
    auto *tabs = findControlAs<QTabWidget>(page, 1240);
    ASSERT_TRUE(tabs) << which;
    // Each tab is brought to the front in turn, as the parts of the others do not count as
    // visible.
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        QCoreApplication::processEvents();
        const std::string where = std::string(which) + ", tab " + tabs->tabText(tab).toStdString() + ", page "
            + std::to_string(page->width()) + "x" + std::to_string(page->height());
        const auto parts = shownParts(page);
        // Without a lower limit, a tab that shows nothing would pass all the checks below.
        ASSERT_GE(parts.size(), 5u) << where;
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(page->rect().contains(parts[i].second))
                << parts[i].first->metaObject()->className() << " leaves the page; " << where;
            // Begins behind i, so each pair is compared once and no part with itself.
            for (size_t j = i + 1; j < parts.size(); ++j) {
                // Parts that merely touch do not count as overlapping: one that covers x 0 to 9
                // and one that starts at x 10 have no pixel in common.
                EXPECT_FALSE(parts[i].second.intersects(parts[j].second))
                    << parts[i].first->metaObject()->className() << " " << controlId(parts[i].first) << " overlaps "
                    << parts[j].first->metaObject()->className() << " " << controlId(parts[j].first) << "; " << where;
            }
        }
        // No text is cut: "Recipients:", "Add Recipients", the check boxes,
        // the conditions' buttons.
        EXPECT_EQ(hs::test::cutControls(page, page), QStringList()) << where;
        // The text box is on one of the tabs alone, so its height is checked just where it is
        // visible. With a line spacing of 16 pixels it has to be at least 48 high.
        if (auto *text = findControlAs<QPlainTextEdit>(page, 1222); text->isVisibleTo(page)) {
            EXPECT_GE(text->height(), text->fontMetrics().lineSpacing() * 3) << where;
        }
    }
    // The page is left on its first tab, as it was on opening.
    tabs->setCurrentIndex(0);
}

TEST_F(Pages, NotificationsPageLaysOutEveryPartApartAtTheDefaultSizeAndTheSizeIsKept)
{
    // The pictures of the buttons, as the program shows them, from the
    // icon library beside the programs of the build.
    hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), QStringLiteral("Location"), REG_SZ,
                              hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    // Noted before anything resizes the dialog; the last part of the test adds to this size.
    const QSize defaultSize = d->size();
    WfNotificationsPage *page = pageOf<WfNotificationsPage>(d);
    ASSERT_TRUE(page);
    // The dialog shows a page by its number, so the place of the page in the list is worked out
    // here.
    const int index = int(std::find(d->moPages().begin(), d->moPages().end(), page) - d->moPages().begin());
    d->mvShowPage(index);
    // A notification is added first, so that the page is checked with its fields in use and not in
    // its empty form.
    findControlAs<QToolButton>(page, 1201)->click();
    QCoreApplication::processEvents();
    ASSERT_TRUE(page->isVisible());
    expectEveryPartShown(page, "transition dialog");

    // The state dialog's notifications page at its default size, too.
    {
        StatePropDlg *sd =
            StatePropDlg::mvShow(static_cast<WorkflowObjectState *>(transition()->mpoGetDestination()), nullptr);
        ASSERT_TRUE(sd);
        WfNotificationsPage *notes = sd->mpoNotificationsPage();
        ASSERT_TRUE(notes);
        // The state dialog's pages lie in a stacked layout of their parent, and the wanted one is
        // brought to the front through it.
        auto *stack = qobject_cast<QStackedLayout *>(notes->parentWidget()->layout());
        ASSERT_TRUE(stack);
        stack->setCurrentWidget(notes);
        findControlAs<QToolButton>(notes, 1201)->click();
        QCoreApplication::processEvents();
        ASSERT_TRUE(notes->isVisible());
        expectEveryPartShown(notes, "state dialog");
        sd->reject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // A resized dialog opens again at its size.
    d->resize(defaultSize + QSize(120, 90));
    // Closed with Cancel: the size is kept even though no change of the dialog is accepted.
    d->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The first dialog has been destroyed above, so this is a new one and its size can come just
    // from what was kept.
    d = TransitionPropDlg::mvShow(transition(), nullptr);
    EXPECT_EQ(d->size(), defaultSize + QSize(120, 90));
    d->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

namespace {

// The value cell of a condition row.
QWidget *valueCell(WfConditionsPage *page, QTreeWidgetItem *row) { return page->mpoTree()->itemWidget(row, 2); }

// A new condition row on the given argument.
QTreeWidgetItem *newCondition(WfConditionsPage *page, const QString &argument)
{
    // No row is current when the new one is added, so its place does not depend on the row worked
    // on before. The tests compare the stored conditions in order.
    page->mpoTree()->setCurrentItem(nullptr);
    QTreeWidgetItem *row = page->mpoAddCondition();
    auto *combo = static_cast<QComboBox *>(page->mpoTree()->itemWidget(row, 0));
    // An argument the list does not offer gives index -1 and leaves the combo without a choice,
    // which the check below reports.
    combo->setCurrentIndex(combo->findText(argument));
    EXPECT_EQ(combo->currentText(), argument);
    return row;
}

TEST_F(Pages, ConditionsOnStatesUsersAndGroupsArePickedByNameAndStoredByTheirIds)
{
    // The id of state B, which is what a condition on a state has to store. It is kept as a number
    // because the graph is replaced before it is compared.
    int b = 0;
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        if (o->meGetType() == WfType_State && o->moGetName() == QStringLiteral("B"))
            b = o->miGetId();
    ASSERT_GT(b, 1);
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    WfConditionsPage *page = d->mpoConditionsPage();
    ASSERT_TRUE(page);
    // An argument as the condition page lists it, and the entry picked for its value. A state is
    // shown with its workflow in front: "Checked.B" is state B of "Checked".
    struct Pick
    {
        QString argument, name;
    };
    const Pick picks[] = {{QStringLiteral("User"), QStringLiteral("carol")},
                          {QStringLiteral("Group"), QStringLiteral("Checkers")},
                          {QStringLiteral("State of referenced file"), QStringLiteral("Checked.B")}};
    for (const Pick &p : picks) {
        QTreeWidgetItem *row = newCondition(page, p.argument);
        // The value cell is asked for after the argument has been set, because the argument
        // decides which control stands there.
        auto *value = qobject_cast<QComboBox *>(valueCell(page, row));
        ASSERT_TRUE(value) << p.argument.toStdString();
        // A new condition begins without a value, so the one stored later comes from the choice
        // made here and not from a first entry taken by default.
        EXPECT_EQ(value->currentIndex(), -1);
        const int at = value->findText(p.name);
        ASSERT_GE(at, 0) << p.name.toStdString();
        value->setCurrentIndex(at);
    }
    // A state name pattern is typed, not picked: the cell turns to text.
    QTreeWidgetItem *pattern = newCondition(page, QStringLiteral("State of referenced file"));
    auto *comparison = static_cast<QComboBox *>(page->mpoTree()->itemWidget(pattern, 1));
    // Chosen by the comparison's data value, so the test does not depend on the wording of the
    // entry.
    comparison->setCurrentIndex(comparison->findData(108));
    // Read again after the comparison has changed, as the picking list was replaced by a text
    // field at that moment.
    auto *text = qobject_cast<QLineEdit *>(valueCell(page, pattern));
    ASSERT_TRUE(text);
    text->setText(QStringLiteral("Appr*"));
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();

    // Each pair is the stored argument type and argument, in the order of the rows.
    std::vector<std::pair<int, QString>> stored;
    for (WorkflowObject *o : transition()->moGetDependentsOfType(WfType_TransCond)) {
        auto *c = static_cast<WorkflowObjectTransCond *>(o);
        stored.emplace_back(c->miGetArgumentType(), c->moGetArgument());
    }
    // The picked names are stored as ids written as text: type 8 for carol, 9 for Checkers, 7 for
    // state B. The pattern has type 7 as well but keeps its typed text, so the type alone does not
    // tell whether the argument is an id.
    const std::vector<std::pair<int, QString>> expected {{8, QString::number(carol)},
                                                         {9, QString::number(group)},
                                                         {7, QString::number(b)},
                                                         {7, QStringLiteral("Appr*")}};
    EXPECT_EQ(stored, expected);

    // Reopened, each picked value shows its name; a user the vault no
    // longer has keeps the stored id.
    d = TransitionPropDlg::mvShow(transition(), nullptr);
    page = d->mpoConditionsPage();
    QStringList shown;
    for (int i = 0; i < page->mpoTree()->topLevelItemCount(); ++i) {
        QWidget *cell = valueCell(page, page->mpoTree()->topLevelItem(i));
        // A picked value sits in a combo box and a typed one in a text field, so both kinds are
        // read.
        if (auto *combo = qobject_cast<QComboBox *>(cell))
            shown << combo->currentText();
        else if (auto *line = qobject_cast<QLineEdit *>(cell))
            shown << line->text();
    }
    EXPECT_EQ(shown,
              (QStringList {QStringLiteral("carol"), QStringLiteral("Checkers"), QStringLiteral("Checked.B"),
                            QStringLiteral("Appr*")}));
    // A condition on a user with an id that none of the fixture's users has, loaded straight into
    // the open page so that no user has to be deleted from the vault.
    std::vector<TransCond> gone {TransCond {0, 0, 3, 8, SpStr(), SpStr(), SpStr(QStringLiteral("999")), 1, 160}};
    page->mvLoadConditions(gone);
    auto *kept = qobject_cast<QComboBox *>(valueCell(page, page->mpoTree()->topLevelItem(0)));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->currentText(), QStringLiteral("999"));
    std::vector<TransCond> out;
    // Saving after nothing but a load must give back the id as it was. If the page dropped values
    // it cannot name, an OK without any change would alter the condition.
    page->mvSaveConditions(out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(QString(out.front().mo3), QStringLiteral("999"));
    d->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The picture a recipient row shows, as an image to compare.
QImage rowPicture(QListWidget *list, const QString &name)
{
    // Gives an empty image when no row has that name, so callers check for it before they compare
    // pictures.
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == name)
            return list->item(i)->icon().pixmap(16, 16).toImage();
    return QImage();
}

TEST_F(Pages, ANotificationKeepsItsFolderAndItsVariableRecipients)
{
    // The folder picker and icon libraries beside the programs of the build.
    for (const QString &name : {QStringLiteral("SharedLocation"), QStringLiteral("Location")})
        hs::test::putProductValue(HKEY_LOCAL_MACHINE, QString(), name, REG_SZ,
                                  hs::toUtf16Le(QStringLiteral(HS_BIN_DIR), true));
    // A variable recipient shows a picture of its own, never a user's.
    const auto variableHasItsPicture = [](QListWidget *recipients) {
        const QImage variable = rowPicture(recipients, QStringLiteral("Checker"));
        const QImage user = rowPicture(recipients, QStringLiteral("dave"));
        // Both pictures must be there before they are compared: a missing one would differ from
        // the other and let the last check pass for the wrong reason.
        EXPECT_FALSE(variable.isNull());
        EXPECT_FALSE(user.isNull());
        EXPECT_NE(variable, user);
    };
    // Filled by the two calls below with the ids of the new variable and the new folder, and
    // compared with the stored notifications later.
    long partNo = 0, projects = 0;
    ASSERT_EQ(seed.addVariable(QStringLiteral("Checker"), 1, partNo), S_OK);
    ASSERT_EQ(vault->mpoGetSpMgr(0)->mpoGetSp<SpProject>()->mhAddFolder(2, 1, QStringLiteral("Projects"), projects),
              S_OK);
    // The workflow is loaded anew once the vault has the variable and the folder, so that the
    // dialog opened next can offer them.
    saveAndReload();
    TransitionPropDlg *d = TransitionPropDlg::mvShow(transition(), nullptr);
    WfNotificationsPage *page = pageOf<WfNotificationsPage>(d);
    ASSERT_TRUE(page);
    findControlAs<QToolButton>(page, 1201)->click();
    prompter->pushModalAnswer(QDialog::Accepted, tickMembers({QStringLiteral("dave"), QStringLiteral("carol")}));
    findControlAs<QToolButton>(page, 1204)->click();
    // The variable comes from the button's menu of the vault's variables.
    auto *variable = findControlAs<QToolButton>(page, 1205);
    ASSERT_TRUE(variable && variable->menu());
    QAction *checker = nullptr;
    // The menu is made from the variables of the vault, so the entry is found by its text and
    // triggered as if it had been chosen.
    for (QAction *a : variable->menu()->actions())
        if (a->text() == QStringLiteral("Checker"))
            checker = a;
    ASSERT_TRUE(checker);
    checker->trigger();
    // carol is taken off again.
    auto *recipients = findControlAs<QListWidget>(page, 1203);
    // Two users and a variable stand in the same list, so all three can be chosen and removed
    // alike.
    ASSERT_EQ(recipients->count(), 3);
    variableHasItsPicture(recipients);
    // Sets the choice for every row, so carol is the only one chosen even if adding the recipients
    // had left others selected.
    for (int i = 0; i < recipients->count(); ++i)
        recipients->item(i)->setSelected(recipients->item(i)->text() == QStringLiteral("carol"));
    findControlAs<QToolButton>(page, 1206)->click();
    ASSERT_EQ(recipients->count(), 2);
    // The folder is picked in the vault's folder tree.
    prompter->pushModalAnswer(QDialog::Accepted, [](QDialog &picker) {
        auto *tree = findControlAs<QTreeWidget>(&picker, 1001);
        ASSERT_TRUE(tree);
        QTreeWidgetItem *top = tree->topLevelItem(0);
        // The top folder is opened before its children are read, since a tree may fill in a
        // folder's children when it is opened.
        top->setExpanded(true);
        for (int i = 0; i < top->childCount(); ++i)
            if (top->child(i)->text(0) == QStringLiteral("Projects"))
                tree->setCurrentItem(top->child(i));
    });
    findControlAs<QToolButton>(page, 1231)->click();
    auto *folder = findControlAs<QLineEdit>(page, 1230);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->text().contains(QStringLiteral("Projects"))) << folder->text().toStdString();
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();

    std::vector<std::pair<int, int>> who; // (variable id, user id)
    for (WorkflowObject *o : transition()->moGetDependentsOfType(WfType_Notification)) {
        const auto &v = static_cast<WorkflowObjectNotification *>(o)->moGetValues();
        // One notification is stored for each recipient, and each of them has to carry the folder
        // that was picked once for the item.
        EXPECT_EQ(v.projectId, int(projects));
        who.emplace_back(v.variableId, v.userId);
    }
    // The order in which the notifications are stored is not part of the test. Sorted by variable
    // id, the one for dave comes first, because its variable id is 1.
    std::sort(who.begin(), who.end());
    // The side that is not used holds 1: {1, dave} is a user without a variable and {Checker's id,
    // 1} a variable without a user. carol is missing, since she was taken off before OK.
    EXPECT_EQ(who, (std::vector<std::pair<int, int>> {{1, int(dave)}, {int(partNo), 1}}));

    // Reopened: one item with both recipients and the folder; Clear gives
    // every folder back.
    d = TransitionPropDlg::mvShow(transition(), nullptr);
    page = pageOf<WfNotificationsPage>(d);
    // The two stored notifications come back as one item with two recipients, the reverse of what
    // OK did.
    ASSERT_EQ(page->moItems().size(), 1u);
    recipients = findControlAs<QListWidget>(page, 1203);
    QStringList names;
    for (int i = 0; i < recipients->count(); ++i)
        names << recipients->item(i)->text();
    // Sorted so that the comparison does not depend on the order of the rows; the capital letter
    // puts Checker ahead of dave.
    names.sort();
    EXPECT_EQ(names, (QStringList {QStringLiteral("Checker"), QStringLiteral("dave")}));
    variableHasItsPicture(recipients);
    EXPECT_TRUE(findControlAs<QLineEdit>(page, 1230)->text().contains(QStringLiteral("Projects")));
    findControlAs<QToolButton>(page, 1232)->click();
    EXPECT_TRUE(findControlAs<QLineEdit>(page, 1230)->text().isEmpty());
    d->accept();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    saveAndReload();
    // With no folder picked, 2 is stored as the folder id, and not 0 or the 1 that stands for an
    // unused recipient. Both notifications of the item must have it.
    for (WorkflowObject *o : transition()->moGetDependentsOfType(WfType_Notification))
        EXPECT_EQ(static_cast<WorkflowObjectNotification *>(o)->moGetValues().projectId, 2);
}

} // namespace
