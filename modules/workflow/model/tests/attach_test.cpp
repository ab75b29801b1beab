// Roles, role members, notifications and revision-counter increments: their
// round trip through a save into the vault and the reload, through the
// export block and the clipboard, and where the vault finds the users and
// groups they name.

#include "modules/workflow/model/tests/wfvault.h"
#include "modules/workflow/model/wfcondition.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/objectfile.h"

#include "outside/querion/spworkflow.h"

#include <gtest/gtest.h>

#include <set>

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// QString, which these macros open when Qt is built with one. With it a failed comparison shows
// the text itself and not the bytes of the object.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << s.toStdString(); }
QT_END_NAMESPACE

namespace {

using wftest::VaultTest;

// Collects the graph's objects of one type in graph order. The cast is unchecked, so T must be the
// class that belongs to the type value. The pointers hold no reference: they are good while the
// graph keeps the objects, so the tests fetch them anew after a save has reloaded it.
template <class T> std::vector<T *> all(WorkflowGraph *g, int type)
{
    std::vector<T *> out;
    for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
        if (o->meGetType() == type)
            out.push_back(static_cast<T *>(o.get()));
    }
    return out;
}

// Sets up a vault with two users, a group and one revision number, and gives the tests one
// standard graph and a way to compare graphs. The usual course is build, summary, then a round
// trip and a second summary that must equal the first. The vault's ids are kept as members because
// build puts them into the graph.
class Attached : public VaultTest
{
protected:
    void SetUp() override
    {
        // The base class has to run first: the lines below already use its vault.
        VaultTest::SetUp();
        group = wftest::addGroup(vault, QStringLiteral("Checkers"));
        carol = wftest::addUser(vault, QStringLiteral("carol"));
        dave = wftest::addUser(vault, QStringLiteral("dave"));
        SpRevGen *rev = vault->mpoGetSpMgr(0)->mpoGetSp<SpRevGen>();
        SpRevGen::RevGenerator major;
        major.moName = QStringLiteral("Major");
        // The insert fills in major.mlID, which the format of the revision number needs, so the
        // component must go in before the number. A failed ASSERT leaves SetUp, and GoogleTest
        // then skips the test body.
        ASSERT_EQ(rev->mhInsertRevGenerator(2, major, false), S_OK);
        component = major.mlID;
        SpRevGen::RevisionNumber number;
        number.moName = QStringLiteral("Drawing revision");
        // The first percent sign stays and %1 is replaced: with a component id of 7 the format
        // becomes "%7n".
        number.moFormat = QStringLiteral("%%1n").arg(component);
        ASSERT_EQ(rev->mhInsertRevisionNumber(2, number, false), S_OK);
        revNumber = number.mlID;
    }

    // States A and B, a parallel transition A to B with a role of carol,
    // dave and the group (two required), a notification on each, and an
    // increment of the component on each.
    RefPtr<WorkflowGraph> build()
    {
        // The objects made here carry temporary ids until a save. They refer to one another by id,
        // so an object must exist before its miGetId can be handed to the next one.
        RefPtr<WorkflowGraph> g(new WorkflowGraph(vault));
        RefPtr<WorkflowObjectState> a(new WorkflowObjectState(g));
        a->mvSetName(QStringLiteral("A"));
        g->mvAddObject(a);
        RefPtr<WorkflowObjectState> b(new WorkflowObjectState(g));
        b->mvSetName(QStringLiteral("B"));
        b->mvSetPosition(600, 400);
        g->mvAddObject(b);
        a->mvMakeInitialState();
        RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(g, a, b));
        t->mvSetName(QStringLiteral("Approve"));
        t->mvSetKind(2);
        g->mvAddObject(t);
        t->mvSetRight(true, int(carol), 1, true);

        RefPtr<WorkflowObjectRole> role(new WorkflowObjectRole(g));
        role->mvSetRoleName(QStringLiteral("Checkers role"));
        g->mvAddObject(role);
        // Ties a member to the role in two ways, by the role's id and by the role's own member
        // list; summary reads the list.
        auto member = [&](const QString &name, int id, bool isGroup) {
            RefPtr<WorkflowObjectRoleMember> m(new WorkflowObjectRoleMember(g));
            m->mvSetMemberName(name);
            // Users get their name in capitals, so carol has the second name CAROL, while the
            // group has none. A round trip that mixes up the two texts, or drops the second,
            // changes the summary.
            m->mvSetSecondName(isGroup ? QString() : name.toUpper());
            m->mvSetMemberId(id);
            m->mvSetGroup(isGroup);
            m->mvSetRoleId(role->miGetId());
            g->mvAddObject(m);
            role->mvAddMember(m);
        };
        member(QStringLiteral("carol"), int(carol), false);
        member(QStringLiteral("dave"), int(dave), false);
        member(QStringLiteral("Checkers"), int(group), true);
        // The link joins role and transition and carries the number of required users, here 2 of
        // the three entries. It is added to the graph and also to the transition, whose list
        // summary walks.
        RefPtr<WorkflowObjectTrRoleInfo> link(new WorkflowObjectTrRoleInfo(g, role, t));
        link->mvSetRoleId(role->miGetId());
        link->mvSetOwnerId(t->miGetId());
        link->mvSetRequiredUsers(2);
        g->mvAddObject(link);
        t->mvAddRoleInfo(link);

        // Notification on state B that names B itself as toStateId. That id changes with a save or
        // paste, whereas fromStateId is the plain number 2, which has to come back unchanged.
        WorkflowObjectNotification::Values sv;
        sv.toStateId = b->miGetId();
        sv.fromStateId = 2;
        sv.flags = WfNotify_IfAdded | WfNotify_DelayedInStatus;
        sv.userId = int(carol);
        sv.delayDays = 3;
        RefPtr<WorkflowObjectNotification> sn(new WorkflowObjectNotification(g, sv));
        g->mvAddObject(sn);
        b->mvAddDependent(sn);
        // The transition's notification differs from the state's in each respect that the summary
        // shows: a group and not a user, resend days and not delay days, and a text. A mix-up of
        // the two would be seen.
        WorkflowObjectNotification::Values tv;
        tv.transitionId = t->miGetId();
        tv.flags = WfNotify_Notify | WfNotify_ChangeState;
        tv.groupId = int(group);
        tv.resendDays = 5;
        RefPtr<WorkflowObjectNotification> tn(new WorkflowObjectNotification(g, tv));
        tn->mvSetText(QStringLiteral("Please check %filename%"));
        g->mvAddObject(tn);
        t->mvAddDependent(tn);

        // Both increments use the same component but differ in owner and value: 0 on state B, 2 on
        // the transition, which also sets an increment of 1.
        RefPtr<WorkflowObjectRevInc> si(new WorkflowObjectRevInc(g));
        si->mvSetComponentId(int(component));
        si->mvSetStateId(b->miGetId());
        si->mvSetValue(0);
        g->mvAddObject(si);
        b->mvAddDependent(si);
        RefPtr<WorkflowObjectRevInc> ti(new WorkflowObjectRevInc(g));
        ti->mvSetComponentId(int(component));
        ti->mvSetTransitionId(t->miGetId());
        ti->mvSetIncrement(1);
        ti->mvSetValue(2);
        g->mvAddObject(ti);
        t->mvAddDependent(ti);
        return g;
    }

    // What a graph holds of these kinds, as comparable texts.
    std::multiset<QString> summary(WorkflowGraph *g)
    {
        // A multiset makes the comparison independent of object order and still counts duplicates.
        // Objects that get new ids on a save are written by name; users, groups and components are
        // written by id, since these tests stay within one vault. Anything not put into a text
        // here goes unnoticed in the tests that compare summaries.
        std::multiset<QString> out;
        auto stateName = [&](int id) {
            // An id that matches no state is printed as a number, so a lost reference shows up as
            // a difference and does not crash the test.
            WorkflowObjectState *s = g->mpoGetState(id);
            return s ? s->moGetName() : QString::number(id);
        };
        for (WorkflowObjectRole *r : all<WorkflowObjectRole>(g, WfType_Role)) {
            QStringList members;
            // With the standard graph a user entry reads carol/CAROL/ followed by the user's id
            // and /0; the group entry has an empty second text and ends in /1.
            for (const auto &m : r->moGetMembers())
                members << QStringLiteral("%1/%2/%3/%4")
                               .arg(m->moGetMemberName(), m->moGetSecondName())
                               .arg(m->miGetMemberId())
                               .arg(m->mbIsGroup());
            // Sorted because the order of members may differ after a reload and is not part of
            // what is compared.
            members.sort();
            out.insert(QStringLiteral("role %1: %2").arg(r->moGetRoleName(), members.join(QLatin1Char(','))));
        }
        for (WorkflowObjectTransition *t : all<WorkflowObjectTransition>(g, WfType_Transition)) {
            for (WorkflowObjectTrRoleInfo *l : t->moGetRoleInfos()) {
                auto *role = static_cast<WorkflowObjectRole *>(l->mpoGetRole());
                // The standard graph gives "link Approve Checkers role 2". A link whose role
                // cannot be found prints a question mark in place of the name.
                out.insert(QStringLiteral("link %1 %2 %3")
                               .arg(t->moGetName(), role ? role->moGetRoleName() : QStringLiteral("?"))
                               .arg(l->miGetRequiredUsers()));
            }
            for (WorkflowObject *o : t->moGetDependentsOfType(WfType_Notification)) {
                const auto &v = static_cast<WorkflowObjectNotification *>(o)->moGetValues();
                // The text is put in last, so percent signs in it, as in %filename%, cannot be
                // taken for a place marker by a later arg call.
                out.insert(QStringLiteral("tn %1 f%2 u%3 g%4 r%5 %6")
                               .arg(t->moGetName())
                               .arg(v.flags)
                               .arg(v.userId)
                               .arg(v.groupId)
                               .arg(v.resendDays)
                               .arg(static_cast<WorkflowObjectNotification *>(o)->moGetText()));
            }
            for (WorkflowObject *o : t->moGetDependentsOfType(WfType_RevInc)) {
                auto *inc = static_cast<WorkflowObjectRevInc *>(o);
                out.insert(QStringLiteral("ti %1 c%2 +%3 %4")
                               .arg(t->moGetName())
                               .arg(inc->miGetComponentId())
                               .arg(inc->miGetIncrement())
                               .arg(inc->miGetValue()));
            }
        }
        for (WorkflowObjectState *s : all<WorkflowObjectState>(g, WfType_State)) {
            for (WorkflowObject *o : s->moGetDependentsOfType(WfType_Notification)) {
                const auto &v = static_cast<WorkflowObjectNotification *>(o)->moGetValues();
                // The brackets make an empty notification text visible in the output.
                out.insert(QStringLiteral("sn %1 from%2 to %3 f%4 u%5 d%6 [%7]")
                               .arg(s->moGetName())
                               .arg(v.fromStateId)
                               .arg(stateName(v.toStateId))
                               .arg(v.flags)
                               .arg(v.userId)
                               .arg(v.delayDays)
                               .arg(static_cast<WorkflowObjectNotification *>(o)->moGetText()));
            }
            for (WorkflowObject *o : s->moGetDependentsOfType(WfType_RevInc)) {
                auto *inc = static_cast<WorkflowObjectRevInc *>(o);
                out.insert(QStringLiteral("si %1 c%2 +%3 %4")
                               .arg(s->moGetName())
                               .arg(inc->miGetComponentId())
                               .arg(inc->miGetIncrement())
                               .arg(inc->miGetValue()));
            }
        }
        return out;
    }

    long group = 0, carol = 0, dave = 0, component = 0, revNumber = 0;
};

TEST_F(Attached, SaveAndReloadKeepRolesNotificationsAndIncrements)
{
    RefPtr<WorkflowGraph> g = build();
    const std::multiset<QString> before = summary(g);
    // One entry each for the role, its link, the two notifications and the two increments. Without
    // this check two empty summaries would compare as equal further down.
    ASSERT_EQ(before.size(), 6u);
    ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Checked"), vault, true, false), S_OK);
    // The save reloads the graph: everything is there with vault ids, and
    // the workflow stays editable.
    EXPECT_FALSE(g->mbIsReadOnly()) << g->moGetReadOnlyReason().toStdString();
    EXPECT_EQ(summary(g), before);
    // The loop would pass on a graph without such objects; the summary comparison before it rules
    // that out.
    for (int type : {WfType_Role, WfType_Notification, WfType_RevInc})
        for (const RefPtr<WorkflowObject> &o : g->moGetObjects())
            if (o->meGetType() == type) {
                EXPECT_GT(o->miGetId(), 0) << type;
            }

    // A fresh load lists the vault's revision number with its component.
    RefPtr<WorkflowGraph> again(new WorkflowGraph(vault));
    ASSERT_EQ(again->mhLoad(QStringLiteral("Checked"), vault), S_OK);
    EXPECT_FALSE(again->mbIsReadOnly());
    EXPECT_EQ(summary(again), before);
    const auto numbers = all<WorkflowObjectRevNumber>(again, WfType_RevNumber);
    // The one revision number is the one SetUp put into the vault; build adds none to the graph.
    ASSERT_EQ(numbers.size(), 1u);
    EXPECT_EQ(numbers.front()->moGetName(), QStringLiteral("Drawing revision"));
    ASSERT_EQ(numbers.front()->moGetComponents().size(), 1u);
    EXPECT_EQ(numbers.front()->moGetComponents().front()->moGetName(), QStringLiteral("Major"));

    // Taking the notification and the increment off the transition removes
    // their rows at the next save; renaming the role renames it.
    WorkflowObjectTransition *t = all<WorkflowObjectTransition>(again, WfType_Transition).front();
    t->mvRemoveDependentsOfType(WfType_Notification);
    t->mvRemoveDependentsOfType(WfType_RevInc);
    all<WorkflowObjectRole>(again, WfType_Role).front()->mvSetRoleName(QStringLiteral("Reviewers"));
    // The third argument is false here, where the workflow is saved again under a name it already
    // has; the first save under a name passes true.
    ASSERT_EQ(again->mhSaveToDatabase(QStringLiteral("Checked"), vault, false, false), S_OK);
    // Taken from the graph after the save and not through t, which was fetched before the reload.
    const std::multiset<QString> after = summary(again);
    // The link still finds its role under the new name and keeps its two required users.
    EXPECT_EQ(after.count(QStringLiteral("link Approve Reviewers 2")), 1u);
    EXPECT_EQ(
        std::count_if(after.begin(), after.end(), [](const QString &s) { return s.startsWith(QStringLiteral("tn ")); }),
        0);
    EXPECT_EQ(
        std::count_if(after.begin(), after.end(), [](const QString &s) { return s.startsWith(QStringLiteral("ti ")); }),
        0);
    // The notification of state B must survive: the removal above concerned the transition alone.
    EXPECT_EQ(
        std::count_if(after.begin(), after.end(), [](const QString &s) { return s.startsWith(QStringLiteral("sn ")); }),
        1);
    g->mvClear();
    again->mvClear();
}

TEST_F(Attached, ExportBlockCarriesThemByNameAndUnknownRecipientsAreDroppedOnSave)
{
    RefPtr<WorkflowGraph> g = build();
    ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Checked"), vault, true, false), S_OK);
    const std::multiset<QString> before = summary(g);
    QByteArray data;
    QList<ObjectFileDependency> deps;
    ASSERT_EQ(g->mhExportData(data, deps), S_OK);
    // As a set, since one name may be reported several times: carol is both a role member and the
    // receiver of a notification. The kinds are 0 for a user, 1 for a group and 27 for a role, as
    // in the role export.
    std::set<std::pair<int, QString>> named;
    for (const ObjectFileDependency &d : deps)
        named.insert({d.kind, d.name});
    EXPECT_TRUE(named.count({0, QStringLiteral("carol")}));
    EXPECT_TRUE(named.count({1, QStringLiteral("Checkers")}));
    EXPECT_TRUE(named.count({27, QStringLiteral("Checkers role")}));

    RefPtr<WorkflowGraph> back(new WorkflowGraph(vault));
    ASSERT_EQ(back->mhImport(QStringLiteral("Imported"), data, vault), S_OK);
    // Revision numbers belong to the vault and are not imported.
    EXPECT_EQ(back->mlCountObjects(WfType_RevNumber), 0);
    // The summary holds the numeric ids of users, group and component, so equality also shows that
    // each was matched to the same vault entry again.
    EXPECT_EQ(summary(back), before);

    // The same block read in a vault that has no user "nobod": the state
    // notification keeps the name pending and is left out of the save,
    // the rest is saved.
    auto utf16 = [](const char *text) {
        // QString keeps its text as 16-bit units, so the bytes to search for in the block are two
        // per letter: five letters give ten bytes.
        const QString s = QString::fromLatin1(text);
        return QByteArray(reinterpret_cast<const char *>(s.utf16()), s.size() * 2);
    };
    // Both names have five letters, so ten bytes replace ten and the lengths in the block still
    // hold. The search is by exact bytes and leaves the second name CAROL alone.
    data.replace(utf16("carol"), utf16("nobod"));
    RefPtr<WorkflowGraph> third(new WorkflowGraph(vault));
    ASSERT_EQ(third->mhImport(QStringLiteral("Imported"), data, vault), S_OK);
    int pending = 0;
    for (WorkflowObjectNotification *n : all<WorkflowObjectNotification>(third, WfType_Notification))
        pending += n->moGetPendingUserName() == QStringLiteral("nobod");
    EXPECT_EQ(pending, 1);
    ASSERT_EQ(third->mhSaveToDatabase(QStringLiteral("Imported"), vault, true, false), S_OK);
    // Of the two notifications the one to the group is left. Both increments stay, as they name no
    // user.
    EXPECT_EQ(third->mlCountObjects(WfType_Notification), 1);
    EXPECT_EQ(third->mlCountObjects(WfType_RevInc), 2);
    g->mvClear();
    back->mvClear();
    third->mvClear();
}

TEST_F(Attached, PastedStatesAndTransitionsBringTheirNotificationsAndIncrements)
{
    RefPtr<WorkflowGraph> g = build();
    WorkflowObjectState *b = nullptr;
    WorkflowObjectState *a = nullptr;
    for (WorkflowObjectState *s : all<WorkflowObjectState>(g, WfType_State))
        (s->moGetName() == QStringLiteral("B") ? b : a) = s;
    WorkflowObjectTransition *t = all<WorkflowObjectTransition>(g, WfType_Transition).front();
    QByteArray clip;
    // Only the two states and the transition are handed over. Their notifications and increments
    // are not in the list, so they can reach the clipboard only through their owners.
    ASSERT_EQ(g->mhCopyObjects({RefPtr<WorkflowObject>(a), RefPtr<WorkflowObject>(b), RefPtr<WorkflowObject>(t)}, clip),
              S_OK);
    std::set<int> stateIds;
    // The same clipboard data is pasted twice, to show that it can be used again and that the
    // second paste does not reuse the ids of the first.
    for (int round = 0; round < 2; ++round) {
        WorkflowObjectList pasted;
        ASSERT_EQ(g->mhPasteObjects(clip, pasted), S_OK);
        int notifications = 0, incs = 0;
        for (const RefPtr<WorkflowObject> &o : pasted) {
            if (o->meGetType() == WfType_State && o->moGetName() == QStringLiteral("B")) {
                auto *s = static_cast<WorkflowObjectState *>(o.get());
                // insert reports false for an id already in the set, so this fails if both rounds
                // give the pasted B the same id.
                EXPECT_TRUE(stateIds.insert(s->miGetId()).second);
                for (WorkflowObject *n : s->moGetDependentsOfType(WfType_Notification)) {
                    // The reference has to follow the copy: an id left pointing at the original B
                    // would fail here. The 2 in fromStateId is checked as unchanged.
                    EXPECT_EQ(static_cast<WorkflowObjectNotification *>(n)->moGetValues().toStateId, s->miGetId());
                    EXPECT_EQ(static_cast<WorkflowObjectNotification *>(n)->moGetValues().fromStateId, 2);
                }
                for (WorkflowObject *i : s->moGetDependentsOfType(WfType_RevInc))
                    EXPECT_EQ(static_cast<WorkflowObjectRevInc *>(i)->miGetStateId(), s->miGetId());
            }
            if (o->meGetType() == WfType_Transition) {
                auto *pt = static_cast<WorkflowObjectTransition *>(o.get());
                for (WorkflowObject *n : pt->moGetDependentsOfType(WfType_Notification))
                    EXPECT_EQ(static_cast<WorkflowObjectNotification *>(n)->moGetValues().transitionId, pt->miGetId());
            }
            notifications += o->meGetType() == WfType_Notification;
            incs += o->meGetType() == WfType_RevInc;
        }
        // The loops over dependents pass when there are none, so the totals make sure that the
        // pasted list really holds two of each kind, one from B and one from the transition.
        EXPECT_EQ(notifications, 2);
        EXPECT_EQ(incs, 2);
        for (const RefPtr<WorkflowObject> &o : pasted)
            o->mvUnlink();
    }
    g->mvClear();
}

// A conditional notification of the transition to dave, guarded by a
// condition on the file path: both share one condition group through a
// save and reload, an export block and a paste, and the workflow stays
// editable.
TEST_F(Attached, ConditionalNotificationKeepsItsConditionsThroughSaveExportAndPaste)
{
    RefPtr<WorkflowGraph> g = build();
    WorkflowObjectTransition *t = all<WorkflowObjectTransition>(g, WfType_Transition).front();
    // Notification and condition are tied together by this number alone, so both are given the
    // same one. The checks below take groups under -1 as temporary and groups over 1 as stored.
    const int condGroup = wf::miNextTemporaryId(wf::IdCounter::NotifCond) - 1;
    WorkflowObjectNotification::Values v;
    v.transitionId = t->miGetId();
    v.flags = WfNotify_Conditional | WfNotify_IfAdded;
    v.userId = int(dave);
    v.conditionId = condGroup;
    RefPtr<WorkflowObjectNotification> n(new WorkflowObjectNotification(g, v));
    g->mvAddObject(n);
    t->mvAddDependent(n);
    RefPtr<WorkflowObjectNotifCond> c(new WorkflowObjectNotifCond(g));
    // The check further down reads two of these values back: the transition's id and the path
    // pattern, which is \Projects\* once the escapes are resolved.
    TransCond tc;
    tc.ml1 = t->miGetId();
    tc.ml2 = 0;
    tc.ml3 = 3;
    tc.mlKind = 1;
    tc.mo3 = QStringLiteral("\\Projects\\*");
    tc.ml8 = 0;
    tc.ml9 = 160;
    c->mvFromTransCond(tc);
    // Set after the record has been taken over, so this group stands whatever the record brought
    // along.
    c->mvSetConditionId(condGroup);
    g->mvAddObject(c);
    t->mvAddDependent(c);

    // The notification and the conditions of one group on the transition.
    auto check = [&](WorkflowGraph *graph, bool storedIds) {
        SCOPED_TRACE(storedIds ? "stored" : "read");
        ASSERT_EQ(all<WorkflowObjectTransition>(graph, WfType_Transition).size(), 1u);
        WorkflowObjectTransition *tr = all<WorkflowObjectTransition>(graph, WfType_Transition).front();
        const auto conds = tr->moGetDependentsOfType(WfType_NotifCond);
        ASSERT_EQ(conds.size(), 1u);
        auto *cond = static_cast<WorkflowObjectNotifCond *>(conds.front());
        EXPECT_EQ(cond->miGetTransitionId(), tr->miGetId());
        EXPECT_EQ(cond->moGetArgument(), QStringLiteral("\\Projects\\*"));
        // The transition has two notifications: the standard one to the group, without the
        // conditional flag, and the one added by this test. Exactly one may therefore be counted.
        int guarded = 0;
        for (WorkflowObject *o : tr->moGetDependentsOfType(WfType_Notification)) {
            const auto &values = static_cast<WorkflowObjectNotification *>(o)->moGetValues();
            if (values.flags & WfNotify_Conditional) {
                ++guarded;
                // The rule under test: ids may be replaced on the way, but notification and
                // condition must get the same new one.
                EXPECT_EQ(values.conditionId, cond->miGetConditionId());
                EXPECT_EQ(values.userId, int(dave));
            }
        }
        EXPECT_EQ(guarded, 1);
        if (storedIds)
            EXPECT_GT(cond->miGetConditionId(), 1);
        else
            EXPECT_LT(cond->miGetConditionId(), -1);
    };

    ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Checked"), vault, true, false), S_OK);
    RefPtr<WorkflowGraph> again(new WorkflowGraph(vault));
    ASSERT_EQ(again->mhLoad(QStringLiteral("Checked"), vault), S_OK);
    EXPECT_FALSE(again->mbIsReadOnly()) << again->moGetReadOnlyReason().toStdString();
    check(again.get(), true);

    // Export and import under a new name: new groups, saved afresh.
    QByteArray data;
    QList<ObjectFileDependency> deps;
    ASSERT_EQ(again->mhExportData(data, deps), S_OK);
    RefPtr<WorkflowGraph> back(new WorkflowGraph(vault));
    ASSERT_EQ(back->mhImport(QStringLiteral("Imported"), data, vault), S_OK);
    // Read from the block but not saved yet, so the group must still be a temporary one.
    check(back.get(), false);
    ASSERT_EQ(back->mhSaveToDatabase(QStringLiteral("Imported"), vault, true, false), S_OK);
    RefPtr<WorkflowGraph> imported(new WorkflowGraph(vault));
    ASSERT_EQ(imported->mhLoad(QStringLiteral("Imported"), vault), S_OK);
    check(imported.get(), true);
    const int first = all<WorkflowObjectNotifCond>(again, WfType_NotifCond).front()->miGetConditionId();
    // The imported workflow must have a group of its own; with an equal id both workflows would
    // name the same conditions.
    EXPECT_NE(all<WorkflowObjectNotifCond>(imported, WfType_NotifCond).front()->miGetConditionId(), first);

    // A pasted transition takes its conditional notification along under a
    // group of its own.
    WorkflowObjectList copied;
    // Notifications and conditions are left out on purpose: the paste has to bring them along with
    // their transition.
    for (const RefPtr<WorkflowObject> &o : again->moGetObjects())
        if (o->meGetType() == WfType_State || o->meGetType() == WfType_Transition)
            copied.push_back(o);
    QByteArray clip;
    ASSERT_EQ(again->mhCopyObjects(copied, clip), S_OK);
    WorkflowObjectList pasted;
    ASSERT_EQ(again->mhPasteObjects(clip, pasted), S_OK);
    int pastedGroups = 0;
    for (const RefPtr<WorkflowObject> &o : pasted) {
        if (o->meGetType() != WfType_Transition)
            continue;
        auto *pt = static_cast<WorkflowObjectTransition *>(o.get());
        const auto conds = pt->moGetDependentsOfType(WfType_NotifCond);
        ASSERT_EQ(conds.size(), 1u);
        const int id = static_cast<WorkflowObjectNotifCond *>(conds.front())->miGetConditionId();
        // The graph was loaded from the vault, so its own group is above 1. A temporary id shows
        // that the copy does not share it.
        EXPECT_LT(id, -1);
        for (WorkflowObject *x : pt->moGetDependentsOfType(WfType_Notification)) {
            const auto &values = static_cast<WorkflowObjectNotification *>(x)->moGetValues();
            if (values.flags & WfNotify_Conditional)
                pastedGroups += values.conditionId == id;
        }
    }
    // Also fails if no transition was pasted, in which case the loop above would have checked
    // nothing.
    EXPECT_EQ(pastedGroups, 1);
    for (const RefPtr<WorkflowObject> &o : pasted)
        o->mvUnlink();
    for (RefPtr<WorkflowGraph> x : {g, again, back, imported})
        x->mvClear();
}

// The workflow has to be saved first, since the query goes to the vault's user manager and not to
// the graph.
TEST_F(Attached, WhereUsedFindsUsersNamedByTransitions)
{
    RefPtr<WorkflowGraph> g = build();
    ASSERT_EQ(g->mhSaveToDatabase(QStringLiteral("Checked"), vault, true, false), S_OK);
    SpUserMgr *users = vault->mpoGetSpMgr(0)->mpoGetSp<SpUserMgr>();
    // One query each: the ids asked for, whether they are groups, the result and the number of
    // rows. User carol also receives the notification of state B, yet one row is expected for her,
    // so uses by states do not count here. Asking for dave and carol together gives one row for
    // each, from their places in the role.
    struct Case
    {
        std::vector<long> ids;
        bool groups;
        HRESULT expected;
        int rows;
    } cases[] = {
        {{carol}, false, S_OK, 1}, // a role member of the transition
        {{group}, true, S_OK, 2}, // the transition's notification and its role
        {{dave, carol}, false, S_OK, 2},
        {{2}, false, S_FALSE, 0}, // named by nothing
    };
    for (const Case &c : cases) {
        Lst<SpWhereUsedInfo> uses;
        // Compared exactly because S_FALSE is a success code as well: a SUCCEEDED test could not
        // tell an id without uses from one that has some.
        EXPECT_EQ(users->mhGetWhereUsedDetails(c.ids, c.groups, uses), c.expected);
        ASSERT_EQ(int(uses.GetCount()), c.rows);
        for (LstPos p = uses.GetHeadPosition(); p;) {
            const SpWhereUsedInfo &u = uses.GetNext(p);
            // The vault holds a single saved workflow with one transition, so each row must name
            // the same four texts, whichever kind of use it stands for.
            EXPECT_EQ(QString(u.moWorkflow), QStringLiteral("Checked"));
            EXPECT_EQ(QString(u.moTransition), QStringLiteral("Approve"));
            EXPECT_EQ(QString(u.moSourceState), QStringLiteral("A"));
            EXPECT_EQ(QString(u.moDestinationState), QStringLiteral("B"));
        }
    }
    g->mvClear();
}

} // namespace
