// Rights, records and the archive form of the workflow objects, and the
// data block that carries a workflow in export files and on the clipboard.

#include "modules/workflow/model/tests/testview.h"
#include "modules/workflow/model/tests/wfvault.h"
#include "modules/workflow/model/wfarchive.h"
#include "modules/workflow/model/wfleaves.h"
#include "modules/workflow/model/wflink.h"
#include "modules/workflow/model/wfstate.h"
#include "modules/workflow/model/wftransition.h"

#include "shared/adminbase/objectfile.h"
#include "shared/infra/archive.h"

#include "outside/alertpane/msgbox.h"
#include "outside/alertpane/prompter.h"
#include "outside/querion/spworkflow.h"

#include "platform/hresult_codes.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <set>

namespace {

using wftest::VaultTest;

// Picks the graph's objects by type code and downcasts without a check, so T must be the class
// that the code stands for. The pointers take no reference of their own: use the list only while
// the objects are held elsewhere.
template <class T> std::list<T *> objectsOf(WorkflowGraph *g, int type)
{
    std::list<T *> out;
    for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
        if (o->meGetType() == type)
            out.push_back(static_cast<T *>(o.get()));
    }
    return out;
}

// Writes the common part of a record as a writer of that version did.
void writeCommon(hs::ArchiveWriter &w, int type, int id, const QString &name)
{
    // The type code leads every record. block() ends its list with 0xFFFF in the same place, so a
    // reader at a record boundary finds either a type code or the end.
    w.writeInt32(type);
    for (int v : {10, 20, 230, 75})
        w.writeInt32(v); // rectangle
    w.writeInt32(100); // layer
    // Ids are written positive. The tests that read them back expect the negated value, for
    // example 12 written and -12 read.
    w.writeInt32(id);
    w.writeString(name);
}

// A state record with the fields an archive of the version holds.
void writeState(hs::ArchiveWriter &w, int version, int id, const QString &name)
{
    writeCommon(w, WfType_State, id, name);
    w.writeString(QStringLiteral("IDI_STATUS_ICON20"));
    w.writeString(QStringLiteral("comment"));
    // Comes back as mbIgnoresPreviousRights().
    w.writeUInt8(1);
    w.writeString(QString()); // revision number
    w.writeInt32(0); // notifications
    w.writeInt32(0); // increments
    // A count, not a value: at 0 no nested right record follows. A writer that puts another number
    // here must write that many right records next.
    w.writeInt32(0); // rights
    // A record carries no length, so the version alone tells the reader where it ends. Version 12
    // stops before this text, 13 to 15 stop after it, and from 16 on the flags follow. A field too
    // many would be taken for the next record's type code.
    if (version >= 13)
        w.writeString(QString()); // revision variable
    if (version >= 16)
        w.writeInt32(1); // flags: archived
}

// A transition record with the fields an archive of the version holds.
void writeTransition(hs::ArchiveWriter &w, int version, int id, int from, int to)
{
    writeCommon(w, WfType_Transition, id, QStringLiteral("Approve"));
    // Written as 2 for every version, although a reader of the older versions makes 1 of it.
    w.writeInt32(2); // kind
    w.writeInt32(from);
    w.writeInt32(to);
    w.writeInt32(4); // middle number
    w.writeString(QStringLiteral("why"));
    w.writeString(QString()); // condition text
    w.writeInt32(0); // increments
    w.writeInt32(0); // rights
    // The order of fields is not the order of versions: this count from version 15 stands ahead of
    // the lists that came with version 2. Moving the blocks into version order would shift every
    // later field.
    if (version >= 15)
        w.writeInt32(0); // notification conditions
    if (version >= 2) {
        w.writeInt32(0); // notifications
        w.writeInt32(0); // conditions
        w.writeInt32(0); // actions
    }
    if (version >= 9)
        w.writeInt32(0); // role links
    if (version >= 5)
        w.writeInt32(1); // authentication
    // Version 7 adds all four texts at once; the tests expect a complete external target just
    // where they are present.
    if (version >= 7) {
        w.writeString(QStringLiteral("Other"));
        w.writeString(QStringLiteral("From"));
        w.writeString(QStringLiteral("To"));
        w.writeString(QStringLiteral("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"));
    }
    if (version >= 8)
        w.writeInt32(0); // hide when sibling
    if (version >= 14)
        w.writeInt32(1); // latest version overwrite
}

// Frames records as one block: version, records, 0xFFFF. With no records that is eight bytes,
// 11000000 ffff0000 for version 17. The callback is not given the version, so the caller must
// write its records for the same number as is passed here.
QByteArray block(int version, const std::function<void(hs::ArchiveWriter &)> &records)
{
    QByteArray bytes;
    hs::ArchiveWriter w(&bytes);
    w.writeInt32(version);
    records(w);
    w.writeInt32(0xFFFF);
    return bytes;
}

// A transition condition's record as a writer of that version wrote it;
// version 18 (an earlier build of this program) adds the names of the state.
struct ConditionRecord
{
    // In the order written, these come back as the condition's id, transition id, key, group kind
    // and argument type; eighth further down is the data type. With kind 7 the argument is a
    // state's id and is translated on reading, with kind 2 it stays plain text.
    int id = 0, owner = 0, key = 0, third = 0, kind = 7;
    QString text1, text2, argument;
    int eighth = 0, comparison = 100;
    QString workflowName, workflowGuid, stateName; // version 18 only
};

// Writes every text even when empty, so the number of fields depends on the version alone.
void writeCondition(hs::ArchiveWriter &w, int version, const ConditionRecord &c)
{
    writeCommon(w, WfType_TransCond, c.id, QString());
    w.writeInt32(c.owner);
    w.writeInt32(c.key);
    w.writeInt32(c.third);
    w.writeInt32(c.kind);
    w.writeString(c.text1);
    w.writeString(c.text2);
    w.writeString(c.argument);
    w.writeInt32(c.eighth);
    // A version 9 record ends before this number, whatever the struct holds. The reader then fills
    // in 160, not the struct's default of 100.
    if (version >= 10)
        w.writeInt32(c.comparison);
    if (version >= 18) {
        w.writeString(c.workflowName);
        w.writeString(c.workflowGuid);
        w.writeString(c.stateName);
    }
}

// Gives each test a new graph that belongs to no vault. Tests that need real users, groups or
// foreign states use VaultTest and build their own graphs.
class StorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // New objects take negative ids from a counter that does not belong to a single graph.
        // Resetting it keeps a test's ids independent of the tests run before it.
        wf::mvResetTemporaryIds();
        graph = new WorkflowGraph;
    }
    // Empties the graph while the fixture still holds its reference, so the objects, which were
    // built with the graph, are let go before the graph itself is.
    void TearDown() override { graph->mvClear(); }

    // Reads a single block without a vault, so names in it can be matched only to what is known
    // without one. The objects are handed back in out, and the caller examines them there.
    HRESULT read(const QByteArray &bytes, WorkflowObjectList &out, bool withDeps)
    {
        hs::ArchiveReader r(bytes);
        return graph->mhSerializeObjects(r, out, nullptr, withDeps);
    }

    RefPtr<WorkflowGraph> graph;
};

TEST_F(StorageTest, StateArchiveVersionsReadTheirFields)
{
    struct Case
    {
        // The versions sit on both sides of each change: 12 and 13 around the revision variable,
        // 15 and 16 around the flags. Below 16 the flags must default to 0, although writeState
        // would store 1.
        int version;
        int flags;
    } cases[] = {{12, 0}, {13, 0}, {15, 0}, {16, 1}, {17, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        WorkflowObjectList out;
        ASSERT_EQ(
            read(block(c.version, [&](hs::ArchiveWriter &w) { writeState(w, c.version, 12, QStringLiteral("S")); }),
                 out, true),
            S_OK);
        ASSERT_EQ(out.size(), 1u);
        auto *s = static_cast<WorkflowObjectState *>(out.front().get());
        EXPECT_EQ(s->miGetId(), -12);
        EXPECT_EQ(s->miGetFlags(), c.flags);
        // Gives 0 both when the field is absent, as in version 12, and when it holds an empty
        // name, as from 13 on.
        EXPECT_EQ(s->miGetRevVariableId(), 0);
        EXPECT_EQ(s->moGetStatusDescription(), QStringLiteral("comment"));
        EXPECT_TRUE(s->mbIgnoresPreviousRights());
    }
}

TEST_F(StorageTest, TransitionArchiveVersionsReadTheirFields)
{
    struct Case
    {
        // Version 4 lies below all three features, 8 has authentication and the external target,
        // and 13 and 14 enclose the overwrite flag. Version 15 also moves the later fields by one
        // count, so wrong values there point to the notification conditions.
        int version;
        bool authentication;
        bool external;
        bool latestOverwrite;
    } cases[] = {{4, false, false, false}, {8, true, true, false}, {13, true, true, false},
                 {14, true, true, true},   {15, true, true, true}, {17, true, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        WorkflowObjectList out;
        ASSERT_EQ(
            read(block(c.version, [&](hs::ArchiveWriter &w) { writeTransition(w, c.version, 30, 5, 7); }), out, true),
            S_OK);
        ASSERT_EQ(out.size(), 1u);
        auto *t = static_cast<WorkflowObjectTransition *>(out.front().get());
        // The stored 2 counts merely as "true" in version 4 and so comes back as 1.
        EXPECT_EQ(t->miGetKind(), c.version < 8 ? 1 : 2); // a bool before version 8
        EXPECT_EQ(t->mbGetAuthentication(), c.authentication);
        EXPECT_EQ(t->mbHasCompleteExternalTarget(), c.external);
        EXPECT_EQ(t->mbGetLatestVersionOverwrite(), c.latestOverwrite);
        // Ends from an export name the negated ids of the states read with them.
        EXPECT_EQ(t->miGetSourceStateId(), -5);
        EXPECT_EQ(t->miGetDestinationStateId(), -7);
    }
    // 0 and 1 mean "none" and stay.
    WorkflowObjectList out;
    ASSERT_EQ(read(block(17, [](hs::ArchiveWriter &w) { writeTransition(w, 17, 30, 0, 1); }), out, true), S_OK);
    auto *t = static_cast<WorkflowObjectTransition *>(out.front().get());
    EXPECT_EQ(t->miGetSourceStateId(), 0);
    EXPECT_EQ(t->miGetDestinationStateId(), 1);
}

TEST_F(StorageTest, ConditionRecordsOfEachVersionReadTheirFields)
{
    struct Case
    {
        int version;
        int comparison; // as read
    };
    // 9 is the last version without a stored comparison, and 18 is the one that appends the three
    // names.
    for (const Case &c : {Case {9, 160}, Case {16, 100}, Case {17, 100}, Case {18, 100}}) {
        SCOPED_TRACE(c.version);
        ConditionRecord r;
        r.id = 44;
        r.owner = 30;
        r.key = 3;
        r.third = 2;
        r.text1 = QStringLiteral("Part No");
        r.text2 = QStringLiteral("Default");
        r.argument = QStringLiteral("12");
        r.eighth = 5;
        // The names are set for every case, but writeCondition stores them only for 18. There the
        // argument must still follow the state in the same block, not these names.
        r.workflowName = QStringLiteral("Mine");
        r.stateName = QStringLiteral("S");
        // Two records back to back: the second is read where the first
        // ended, so a field too many or too few shows.
        WorkflowObjectList out;
        ASSERT_EQ(read(block(c.version,
                             [&](hs::ArchiveWriter &w) {
                                 // The state is the first object in the block and has the id 12
                                 // that the first condition's argument names. Without it there
                                 // would be nothing in the block for that argument to point at.
                                 writeState(w, c.version, 12, QStringLiteral("S"));
                                 writeCondition(w, c.version, r);
                                 // Starts as a copy, so the two records differ only in id,
                                 // argument and kind. The kind of 2 shows that a text argument
                                 // passes through untranslated.
                                 ConditionRecord second = r;
                                 second.id = 45;
                                 second.argument = QStringLiteral("x");
                                 second.kind = 2;
                                 writeCondition(w, c.version, second);
                             }),
                       out, true),
                  S_OK);
        ASSERT_EQ(out.size(), 3u);
        // Position 0 holds the state, so the conditions are at 1 and 2, in the order written.
        for (int i : {1, 2}) {
            const RefPtr<WorkflowObject> &o = *std::next(out.begin(), i);
            ASSERT_EQ(o->meGetType(), WfType_TransCond);
            auto *cond = static_cast<WorkflowObjectTransCond *>(o.get());
            EXPECT_EQ(cond->miGetId(), i == 1 ? -44 : -45);
            EXPECT_EQ(cond->miGetTransitionId(), -30);
            EXPECT_EQ(cond->miGetKey(), 3);
            EXPECT_EQ(cond->miGetGroupKind(), 2);
            EXPECT_EQ(cond->miGetArgumentType(), i == 1 ? 7 : 2);
            EXPECT_EQ(cond->moGetVariable(), QStringLiteral("Part No"));
            EXPECT_EQ(cond->moGetSecondArgument(), QStringLiteral("Default"));
            // A state's id follows the state read with it (negated).
            EXPECT_EQ(cond->moGetArgument(), i == 1 ? QStringLiteral("-12") : QStringLiteral("x"));
            EXPECT_EQ(cond->miGetDataType(), 5);
            EXPECT_EQ(cond->miGetComparison(), c.comparison);
        }
        // Unlinks the objects while the list still holds them, before the next version is read
        // into a new list.
        for (const RefPtr<WorkflowObject> &o : out)
            o->mvUnlink();
    }
}

TEST_F(StorageTest, ArchiveRightNamingAdminComesBackAsUser2)
{
    const QByteArray bytes = block(17, [](hs::ArchiveWriter &w) {
        writeCommon(w, WfType_StatusRight, 0, QStringLiteral("Administrator"));
        // This byte is 0 where the first of the two texts names a user. In the transition right of
        // the import test below it is 1 and the second text names a group.
        w.writeUInt8(0);
        w.writeString(QStringLiteral("admin"));
        w.writeString(QString());
        w.writeInt32(12);
        // Bits 35 and 0. A reader that took only 32 bits would return 1 and leave four bytes over,
        // to be misread as the next record.
        w.writeUInt64(0x800000001ull);
        // A right of an archive before version 17 holds 32 bits.
    });
    WorkflowObjectList out;
    ASSERT_EQ(read(bytes, out, true), S_OK);
    auto *r = static_cast<WorkflowObjectStatusRight *>(out.front().get());
    // No vault is at hand to look the name up, yet "admin" gives user 2. The empty group name
    // gives 1, the value that stands for no group.
    EXPECT_EQ(r->miGetUserId(), 2);
    EXPECT_EQ(r->miGetGroupId(), 1);
    EXPECT_EQ(r->miGetStateId(), -12);
    EXPECT_EQ(r->miGetBits(), 0x800000001ull);

    const QByteArray old = block(16, [](hs::ArchiveWriter &w) {
        writeCommon(w, WfType_StatusRight, 0, QString());
        w.writeUInt8(0);
        w.writeString(QStringLiteral("ADMIN"));
        w.writeString(QString());
        w.writeInt32(3);
        // All 32 bits are set to catch a sign extension: the widened value must be 0xFFFFFFFF,
        // with the upper half zero.
        w.writeUInt32(0xFFFFFFFFu);
    });
    // Emptied so that front() is the right from the second read, not the one checked above.
    out.clear();
    ASSERT_EQ(read(old, out, true), S_OK);
    EXPECT_EQ(static_cast<WorkflowObjectStatusRight *>(out.front().get())->miGetBits(), 0xFFFFFFFFull);
}

// An export item's data: the object block, an empty condition block and
// the trailer.
QByteArray exportData(const std::function<void(hs::ArchiveWriter &)> &records)
{
    // Two blocks and a trailer follow each other with no lengths or offsets between them, so a
    // block that is read wrongly also spoils what comes after it.
    QByteArray bytes = block(17, records);
    bytes += block(17, [](hs::ArchiveWriter &) {});
    // Opened on bytes that already hold both blocks; the trailer is appended to them.
    hs::ArchiveWriter w(&bytes);
    w.writeInt32(17);
    // Names the state with id 5, which the import cases below write as "A".
    w.writeInt32(5); // initial state
    w.writeString(QString());
    w.writeString(QString());
    w.writeInt32(0xFFFF);
    return bytes;
}

TEST_F(StorageTest, ImportRefusesWhatAnExportCouldNotWriteBack)
{
    // Supplies ids 5 and 7, the valid ends for transition 30 in the cases below. Each bad case
    // changes one reference or number against this ground.
    auto states = [](hs::ArchiveWriter &w) {
        writeState(w, 17, 5, QStringLiteral("A"));
        writeState(w, 17, 7, QStringLiteral("B"));
    };
    auto transRight = [](hs::ArchiveWriter &w, int owner) {
        writeCommon(w, WfType_TransRight, 0, QString());
        w.writeUInt8(1);
        w.writeString(QString());
        w.writeString(QStringLiteral("Engineers"));
        w.writeInt32(owner);
        // A transition right has 32 bits even in version 17, where a state right has 64. The node
        // record that follows in the accepted case would be misread if the widths were mixed up.
        w.writeInt32(3);
    };
    auto node = [](hs::ArchiveWriter &w, int number) {
        writeCommon(w, WfType_Node, 40, QString());
        w.writeInt32(100);
        w.writeInt32(100);
        w.writeInt32(number);
        // The id of the transition the node belongs to; the cases that write a node also write
        // transition 30.
        w.writeInt32(30);
    };
    struct Case
    {
        const char *what;
        std::function<void(hs::ArchiveWriter &)> records;
        HRESULT expected;
    } cases[] = {
        {"two states and their transition",
         [&](hs::ArchiveWriter &w) {
             states(w);
             writeTransition(w, 17, 30, 5, 7);
             transRight(w, 30);
             node(w, 1);
         },
         S_OK},
        {"an end naming no state",
         [&](hs::ArchiveWriter &w) {
             states(w);
             // The states are 5 and 7, so the end 9 matches nothing in the file.
             writeTransition(w, 17, 30, 5, 9);
         },
         E_VONK_INVALID_FILE},
        {"a transition right of no transition",
         [&](hs::ArchiveWriter &w) {
             states(w);
             writeTransition(w, 17, 30, 5, 7);
             // The owner 31 is one past the only transition, 30.
             transRight(w, 31);
         },
         E_VONK_INVALID_FILE},
        {"a notification of no transition",
         [&](hs::ArchiveWriter &w) {
             states(w);
             writeTransition(w, 17, 30, 5, 7);
             writeCommon(w, WfType_Notification, 40, QString());
             for (int v : {7, 5, 0x21, 0x21})
                 w.writeInt32(v);
             for (int i = 0; i < 4; ++i)
                 w.writeString(QString()); // owner, folder, user, group
             // The 31 again names a transition that is not in the file; the delay and resend days
             // are 0.
             for (int v : {31, 0, 0})
                 w.writeInt32(v); // transition, delay and resend days
             w.writeString(QString()); // variable
             w.writeInt32(1);
             w.writeString(QStringLiteral("text"));
         },
         E_VONK_INVALID_FILE},
        {"a rectangle past the coordinate range",
         [&](hs::ArchiveWriter &w) {
             // Spelled out by hand because writeCommon has a fixed rectangle.
             w.writeInt32(WfType_State);
             for (int v : {0x7FFFFF00, 0, 0x7FFFFFFF, 20})
                 w.writeInt32(v);
             w.writeInt32(100);
             w.writeInt32(5);
             w.writeString(QStringLiteral("A"));
         },
         E_VONK_INVALID_FILE},
        {"a node number at the end of the range",
         [&](hs::ArchiveWriter &w) {
             states(w);
             writeTransition(w, 17, 30, 5, 7);
             // The largest 32-bit signed number, so that one more would overflow.
             node(w, 0x7FFFFFFF);
         },
         E_VONK_INVALID_FILE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new graph for each case, so that objects from an earlier case cannot satisfy a
        // reference that this one leaves open.
        RefPtr<WorkflowGraph> g(new WorkflowGraph);
        ASSERT_EQ(g->mhImport(QStringLiteral("W"), exportData(c.records), nullptr), c.expected);
        if (c.expected == S_OK) {
            // What was accepted comes back whole from an export.
            QByteArray again;
            QList<ObjectFileDependency> deps;
            // Shows that the export can write what the import let in, and the second import that
            // its result is readable. The comparison is by number of objects for each type, not by
            // content.
            ASSERT_EQ(g->mhExportData(again, deps), S_OK);
            RefPtr<WorkflowGraph> back(new WorkflowGraph);
            ASSERT_EQ(back->mhImport(QStringLiteral("W"), again, nullptr), S_OK);
            for (int type : {WfType_State, WfType_Transition, WfType_TransRight, WfType_Node})
                EXPECT_EQ(back->mlCountObjects(type), g->mlCountObjects(type)) << type;
            back->mvClear();
        }
        g->mvClear();
    }
}

TEST_F(StorageTest, PastingAStateTwiceGivesNewIdsAndItsRightsFollow)
{
    RefPtr<WorkflowObjectState> s(new WorkflowObjectState(graph));
    s->mvSetName(QStringLiteral("Review"));
    graph->mvAddObject(s);
    // The first argument chooses between user and group, here user 2, and the third holds the
    // bits. The state gets a right object of its own, which the copy must take along.
    s->mvSetRight(true, 2, 0x5, true);
    QByteArray clip;
    // Only the state is named here. Its right is expected to travel with it, which is why each
    // paste yields two objects.
    ASSERT_EQ(graph->mhCopyObjects({RefPtr<WorkflowObject>(s.get())}, clip), S_OK);

    // Starts with the original's id, so a paste must differ from the original as well as from the
    // other paste.
    std::set<int> ids {s->miGetId()};
    for (int i = 0; i < 2; ++i) {
        WorkflowObjectList pasted;
        // Pasting only fills the list; the objects join the graph when the caller adds them. The
        // second round therefore pastes into a graph that already holds the first copy.
        ASSERT_EQ(graph->mhPasteObjects(clip, pasted), S_OK);
        ASSERT_EQ(pasted.size(), 2u); // the state, then its right
        for (const RefPtr<WorkflowObject> &o : pasted)
            graph->mvAddObject(o.get()); // as the view adds a paste
        auto *p = static_cast<WorkflowObjectState *>(pasted.front().get());
        EXPECT_LT(p->miGetId(), 0);
        // insert() reports false for an id that was seen before.
        EXPECT_TRUE(ids.insert(p->miGetId()).second);
        const auto rights = p->moGetRights();
        ASSERT_EQ(rights.size(), 1u);
        // The right must name the new copy. Had it kept the copied id, it would act on the
        // original state.
        EXPECT_EQ(rights.front()->miGetStateId(), p->miGetId());
        EXPECT_EQ(rights.front()->miGetBits(), 0x5u);
    }
}

TEST_F(StorageTest, RecordsCarryOptionalTextsOnlyWhenHeld)
{
    RefPtr<WorkflowObjectState> s(new WorkflowObjectState(graph));
    s->mvSetName(QStringLiteral("S"));
    s->mvSetId(40);
    graph->mvAddObject(s);
    std::list<SpWfObject *> records;
    // Appends newly allocated records to the list, which the caller must delete.
    s->mvWriteRecords(records, nullptr);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(static_cast<SpWfStateInfo *>(records.front())->mbHasComment); // never read: vault keeps its own
    s->mvSetComment(QStringLiteral("new"));
    // Adds a second record instead of replacing the first, so front() is still the one without a
    // comment and back() is the one with it.
    s->mvWriteRecords(records, nullptr);
    EXPECT_TRUE(static_cast<SpWfStateInfo *>(records.back())->mbHasComment);

    RefPtr<WorkflowObjectState> back(new WorkflowObjectState(graph));
    // Reads into a separate object, so the id, rectangle and comment can only have come from the
    // record.
    ASSERT_TRUE(back->mbReadRecord(*records.back()));
    EXPECT_EQ(back->miGetId(), 40);
    EXPECT_EQ(back->mpoGetRect(), s->mpoGetRect());
    EXPECT_EQ(back->moGetStatusDescription(), QStringLiteral("new"));
    for (SpWfObject *r : records)
        delete r;
}

TEST_F(StorageTest, EmptyGraphExportsTwoEmptyBlocksAndTheTrailer)
{
    // The graph has no such state. The number is nevertheless written to the trailer, and it is
    // the import that drops it.
    graph->mvSetInitialStateId(12);
    // 300 characters do not fit a length of one byte, which forces the longer form of the string
    // header.
    graph->mvSetNameAndDescription(QStringLiteral("W"), QString(300, QLatin1Char('d')));
    graph->mvSetIdentifier(Guid::parse(u"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}").value());
    QByteArray data;
    QList<ObjectFileDependency> deps;
    ASSERT_EQ(graph->mhExportData(data, deps), S_OK);
    // Numbers are little-endian: 11000000 is version 17 and ffff0000 the end of a block. After two
    // empty blocks the trailer starts with its own version and the initial state, 0c000000 for 12.
    const QByteArray head = QByteArray::fromHex("11000000ffff0000"
                                                "11000000ffff0000"
                                                "11000000"
                                                "0c000000");
    EXPECT_EQ(data.left(head.size()).toHex(), head.toHex());
    // 300 characters: the marker, then 0xFF and the 16-bit length.
    EXPECT_EQ(data.mid(head.size(), 6).toHex(), QByteArray("fffeffff2c01"));
    const QByteArray guid = QStringLiteral("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9").toUtf8();
    // The identifier is expected as UTF-16 text, low byte first, in lower case and without braces,
    // although it was parsed from upper case with them. Adding a zero byte is enough because its
    // characters are all ASCII.
    QByteArray guidUtf16;
    for (char c : guid)
        guidUtf16 += QByteArray(1, c) + QByteArray(1, '\0');
    EXPECT_TRUE(data.contains(guidUtf16));
    EXPECT_TRUE(deps.isEmpty());

    RefPtr<WorkflowGraph> back(new WorkflowGraph);
    ASSERT_EQ(back->mhImport(QStringLiteral("W2"), data, nullptr), S_OK);
    // The file holds no state 12: the workflow has no initial state.
    EXPECT_EQ(back->miGetInitialStateId(), 0);
    EXPECT_EQ(back->moGetDescription().size(), 300);
    EXPECT_EQ(back->moGetIdentifier(), graph->moGetIdentifier());
    // The name comes from the caller of the import, not from the file.
    EXPECT_EQ(back->moGetName(), QStringLiteral("W2"));
}

TEST_F(StorageTest, ShortOrOversizedBlocksFailAsInvalidFile)
{
    RefPtr<WorkflowObjectState> a(new WorkflowObjectState(graph)), b(new WorkflowObjectState(graph));
    a->mvSetName(QStringLiteral("A"));
    b->mvSetName(QStringLiteral("B"));
    b->mvSetPosition(0, 400);
    graph->mvAddObject(a);
    graph->mvAddObject(b);
    RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(graph, a, b));
    graph->mvAddObject(t);
    a->mvMakeInitialState();
    QByteArray data;
    QList<ObjectFileDependency> deps;
    ASSERT_EQ(graph->mhExportData(data, deps), S_OK);
    RefPtr<WorkflowGraph> back(new WorkflowGraph);
    ASSERT_EQ(back->mhImport(QStringLiteral("W"), data, nullptr), S_OK);
    // Compares the nodes, which this test does not create itself, after a full round trip.
    EXPECT_EQ(back->mlCountObjects(WfType_Node), graph->mlCountObjects(WfType_Node));
    // Every shorter prefix is refused and leaves the graph as it was.
    const size_t held = back->moGetObjects().size();
    // Cuts the data at every length from 0 to one byte short of whole. The same graph takes all
    // the attempts, so anything left behind by a failed import would show up in the count or,
    // after the loop, in the name.
    for (int n = 0; n < data.size(); ++n) {
        ASSERT_EQ(back->mhImport(QStringLiteral("X"), data.left(n), nullptr), E_VONK_INVALID_FILE) << n;
        ASSERT_EQ(back->moGetObjects().size(), held);
    }
    EXPECT_EQ(back->moGetName(), QStringLiteral("W"));
    back->mvClear();

    // A count of inline rights larger than the bytes left, an unknown kind,
    // a dependent of the wrong kind and a version from the future.
    const QByteArray huge = block(17, [](hs::ArchiveWriter &w) {
        writeCommon(w, WfType_State, 3, QStringLiteral("S"));
        w.writeString(QString());
        w.writeString(QString());
        w.writeUInt8(0);
        w.writeString(QString());
        w.writeInt32(0);
        w.writeInt32(0);
        // Announces 2147483647 rights, with only the block's end marker behind it. The count has
        // to be held against the remaining bytes before it is relied on.
        w.writeInt32(0x7FFFFFFF);
    });
    const QByteArray wrongKind = block(17, [](hs::ArchiveWriter &w) {
        writeCommon(w, WfType_State, 3, QStringLiteral("S"));
        w.writeString(QString());
        w.writeString(QString());
        w.writeUInt8(0);
        w.writeString(QString());
        w.writeInt32(0);
        w.writeInt32(0);
        // Announces one right, so the record that follows is read as part of the state and not as
        // an object of its own.
        w.writeInt32(1);
        writeCommon(w, WfType_TransRight, 0, QString()); // not a state right
        // Keeps bytes after the common part, so the data does not end right behind the wrong type
        // code.
        for (int i = 0; i < 8; ++i)
            w.writeInt32(0);
    });
    const QByteArray unknown = block(17, [](hs::ArchiveWriter &w) { w.writeInt32(77); });
    // Has no records, which leaves the version as the only ground for refusal.
    const QByteArray future = block(wf::kNewestReadVersion + 1, [](hs::ArchiveWriter &) {});
    for (const QByteArray &bad : {huge, wrongKind, unknown, future}) {
        WorkflowObjectList out;
        EXPECT_EQ(read(bad, out, false), E_VONK_INVALID_FILE);
        // A failed read hands out no objects, not even those read before the error.
        EXPECT_TRUE(out.empty());
    }
}

TEST_F(StorageTest, ReidentifiedTransitionKeepsRightsAndRoleLinks)
{
    RefPtr<WorkflowObjectState> a(new WorkflowObjectState(graph));
    RefPtr<WorkflowObjectLink> link(new WorkflowObjectLink(graph));
    // The link stands for state 77 when the transition is built, and the transition's id depends
    // on it: changing the state below gives the transition a new id.
    link->mvSetStateID(77);
    graph->mvAddObject(a);
    graph->mvAddObject(link);
    RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(graph, a, link));
    graph->mvAddObject(t);
    t->mvSetRight(true, 2, 1, true);
    RefPtr<WorkflowObjectTrRoleInfo> role(new WorkflowObjectTrRoleInfo(graph, nullptr, t));
    // The owner is stored as a number, not a pointer, so it goes stale unless the transition
    // passes on its new id.
    role->mvSetOwnerId(t->miGetId());
    graph->mvAddObject(role);
    t->mvAddRoleInfo(role);
    const int before = t->miGetId();
    link->mvSetStateID(78);
    // Stops here if the id did not change, as the comparisons below would then prove nothing.
    ASSERT_NE(t->miGetId(), before);
    EXPECT_EQ(t->moGetRights().front()->miGetOwnerId(), t->miGetId());
    EXPECT_EQ(role->miGetOwnerId(), t->miGetId());
    for (const RefPtr<WorkflowObjectNode> &n : t->moGetNodes())
        EXPECT_EQ(n->miGetTransitionId(), t->miGetId());
}

// ---------------------------------------------------------------- rights against a vault

TEST_F(VaultTest, ExportCarriesTheRightsOfGroupsUsersAndTheAdministratorByName)
{
    // The group and the user are created in the vault first, because the rights below need their
    // ids and the export has to turn these into names.
    const long group = wftest::addGroup(vault, QStringLiteral("Drafters"));
    const long carol = wftest::addUser(vault, QStringLiteral("carol"));
    RefPtr<WorkflowGraph> graph(new WorkflowGraph(vault));
    RefPtr<WorkflowObjectState> s(new WorkflowObjectState(graph));
    s->mvSetName(QStringLiteral("Review"));
    graph->mvAddObject(s);
    s->mvSetRight(false, int(group), 0x10, true);
    s->mvSetRight(true, 2, 0x1, true);
    s->mvSetRight(true, int(carol), 0x4, true);
    ASSERT_EQ(s->moGetRights().size(), 3u);

    QByteArray data;
    QList<ObjectFileDependency> deps;
    ASSERT_EQ(graph->mhExportData(data, deps), S_OK);
    // The group and the user come along with the file; the administrator
    // is in every vault.
    QStringList named;
    // Kind 0 is a user and kind 1 a group. The entries are sorted below so that the check does not
    // depend on the order in which they were collected.
    for (const ObjectFileDependency &d : deps)
        named << QStringLiteral("%1 %2").arg(d.kind).arg(d.name);
    named.sort();
    EXPECT_EQ(named, (QStringList {QStringLiteral("0 carol"), QStringLiteral("1 Drafters")}));
    RefPtr<WorkflowGraph> back(new WorkflowGraph(vault));
    // Imports into the same vault, so the names must lead back to the very ids the rights began
    // with.
    ASSERT_EQ(back->mhImport(QStringLiteral("W"), data, vault), S_OK);
    const auto rights = objectsOf<WorkflowObjectStatusRight>(back, WfType_StatusRight);
    ASSERT_EQ(rights.size(), 3u);
    std::set<std::pair<int, int>> agents;
    for (WorkflowObjectStatusRight *r : rights) {
        agents.insert({r->miGetUserId(), r->miGetGroupId()});
        EXPECT_EQ(r->miGetStateId(), s->miGetId()); // a new state keeps its negative id
    }
    // Pairs of user and group id in which 1 means "none": the group's right has user 1, and the
    // two user rights have group 1.
    EXPECT_EQ(agents, (std::set<std::pair<int, int>> {{1, int(group)}, {2, 1}, {int(carol), 1}}));
    back->mvClear();

    // Cleared to 0: a state right stays and is written, a transition right is not.
    s->mvClearRight(true, int(carol));
    RefPtr<WorkflowObjectState> b(new WorkflowObjectState(graph));
    graph->mvAddObject(b);
    RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(graph, s, b));
    graph->mvAddObject(t);
    t->mvSetRight(true, int(carol), 2, true);
    // Taken before the right is cleared, to show that it existed with name, bits and owner.
    // Otherwise its absence from the records would mean little.
    auto right = t->moGetRights().front();
    EXPECT_EQ(right->moGetName(), QStringLiteral("carol"));
    EXPECT_EQ(right->miGetBits(), 2u);
    EXPECT_EQ(right->miGetOwnerId(), t->miGetId());
    t->mvClearRight(true, int(carol));
    std::list<SpWfObject *> records;
    // Collects records from every object in the graph. The caller owns them, and the loop below
    // deletes each after counting it.
    for (const RefPtr<WorkflowObject> &o : graph->moGetObjects())
        o->mvWriteRecords(records, vault);
    int stateRights = 0, transitionRights = 0, zeroState = 0;
    for (SpWfObject *r : records) {
        if (r->mlType == WfType_StatusRight) {
            ++stateRights;
            // The comparison adds 1 or 0, so this counts the state rights written without a bit.
            zeroState += static_cast<SpWfStatusRight *>(r)->mllRights == 0;
        }
        transitionRights += r->mlType == WfType_TransRight;
        delete r;
    }
    // The user's cleared right is still among the three and is the one with zero bits.
    EXPECT_EQ(stateRights, 3);
    EXPECT_EQ(zeroState, 1);
    EXPECT_EQ(transitionRights, 0);
    graph->mvClear();
}

} // namespace

namespace {

TEST_F(StorageTest, PermissionRowsCarryTheRightsAndMemberships)
{
    RefPtr<WorkflowObjectState> s(new WorkflowObjectState(graph));
    graph->mvAddObject(s);
    s->mvSetRight(false, 5, 0x10, true);
    // The set-up may have marked the graph as modified; clearing the mark makes the last check
    // speak for mvApplyRightsList alone.
    graph->mvSetModified(false);
    // Each entry is a name, whether it is a user, a user id and a group id. "ann" appears once
    // alone and once as a member of group 5, so three entries must make two rows.
    const std::vector<UserGroupEntry> list {
        {QStringLiteral("ann"), true, 3, 0}, {QStringLiteral("ann"), true, 3, 5}, {QStringLiteral("Eng"), false, 0, 5}};
    RightsList rows;
    s->mvFillRightsList(rows, list);
    ASSERT_EQ(rows.size(), 2u);
    RightsObject *ann = rows[0].get(), *eng = rows[1].get();
    EXPECT_TRUE(ann->m_isUser);
    EXPECT_EQ(ann->m_bits, 0u);
    EXPECT_EQ(eng->m_bits, 0x10u);
    // The membership entry links the rows in both directions. These are plain pointers into the
    // same list, valid only while the rows exist.
    EXPECT_EQ(ann->m_related, std::vector<RightsObject *> {eng});
    EXPECT_EQ(eng->m_related, std::vector<RightsObject *> {ann});
    // Applied back: the group's right takes its row's bits; the user without
    // a right gets none, and the graph is not marked modified.
    ann->m_bits = 0x1;
    // The row replaces the right's bits instead of adding to them: 0x10 becomes 0x30.
    eng->m_bits = 0x30;
    s->mvApplyRightsList(rows);
    // Still one right: the 0x1 set on the row of "ann" creates none.
    ASSERT_EQ(s->moGetRights().size(), 1u);
    EXPECT_EQ(s->moGetRights().front()->miGetBits(), 0x30u);
    EXPECT_FALSE(graph->mbIsModified());
}

} // namespace

namespace {

// An export-file document that keeps the items handed to it.
class KeepingDocument : public ExportFileDocument
{
public:
    bool mbSave() override { return true; }
    void mvSetModified() override {}
    HRESULT mhAddItem(ObjectFileItem *item, VaultInfo *) override
    {
        // The item goes straight into a counted reference, so it outlives the export call and the
        // test can inspect it.
        items.emplace_back(item);
        return S_OK;
    }
    HRESULT mhRemoveItem(const QString &, ObjectFileItemTypeID) override { return S_FALSE; }
    int miReserved() override { return 0; }
    // Position 0 and a null item make the document look empty to a caller that walks it. The tests
    // read the items member instead.
    std::intptr_t moGetFirstPosition(ObjectFileItemTypeID) override { return 0; }
    ObjectFileItem *mpoGetNextItem(std::intptr_t &) override { return nullptr; }
    std::vector<RefPtr<ObjectFileItem>> items;
};

// The check before an export: a transition condition on a state of another
// workflow (by id; not one that names states by a pattern) is left out after
// the question, No cancelling the export; the workflow's own states stay.
TEST_F(VaultTest, ExportAsksBeforeLeavingOutConditionsOnOtherWorkflowsStates)
{
    // The foreign state is put into the vault through the seed, outside the graph under test. Its
    // id is therefore real, but belongs to another workflow.
    long other = 0, foreign = 0;
    ASSERT_EQ(seed.addWorkflow(QStringLiteral("Other"), 0, other), S_OK);
    ASSERT_EQ(seed.addState(other, QStringLiteral("Elsewhere"), 0, foreign), S_OK);
    RefPtr<WorkflowGraph> graph(new WorkflowGraph(vault));
    graph->mvSetNameAndDescription(QStringLiteral("Mine"), QString());
    RefPtr<WorkflowObjectState> s(new WorkflowObjectState(graph));
    s->mvSetName(QStringLiteral("Here"));
    graph->mvAddObject(s);
    s->mvMakeInitialState();
    RefPtr<WorkflowObjectTransition> t(new WorkflowObjectTransition(graph, s, s));
    graph->mvAddObject(t);
    RefPtr<WorkflowObjectTransCond> byId(new WorkflowObjectTransCond(graph)),
        byName(new WorkflowObjectTransCond(graph));
    // Both conditions start out alike, on the foreign state by id. Only byName is changed
    // afterwards, so the comparison and the argument alone explain why it is kept.
    for (WorkflowObjectTransCond *c : {byId.get(), byName.get()}) {
        c->mvSetTransitionId(t->miGetId());
        c->mvSetArgumentType(7);
        c->mvSetComparison(100);
        c->mvSetArgument(QString::number(foreign));
        graph->mvAddObject(c);
    }
    byName->mvSetComparison(108); // names the state, not its id: kept
    byName->mvSetArgument(QStringLiteral("Else*"));

    const QString question = QStringLiteral(
        "The workflow \"Mine\" contains one or more transitions with child reference state conditions that refer "
        "to states in other workflow(s). Any such conditions will be deleted.\nDo you want to continue?");
    RefPtr<KeepingDocument> doc(new KeepingDocument);
    alertpane::ScriptedScope prompts;
    // The answer is queued before the export, which asks its question during the call.
    prompts->pushAnswer(IDNO);
    EXPECT_EQ(graph->mhExport(doc.get()), E_VONK_CANCELLED_BY_USER);
    EXPECT_TRUE(doc->items.empty());
    ASSERT_EQ(prompts->records().size(), 1);
    EXPECT_EQ(prompts->records().front().text, question);
    EXPECT_EQ(prompts->records().front().style, std::uint32_t(MB_YESNO | MB_ICONWARNING));
    // The condition is already marked deleted after the answer No, while the one with the pattern
    // is still listed. That is why the second export finds nothing to ask about.
    EXPECT_TRUE(graph->mbIsDeleted(byId.get()));
    EXPECT_TRUE(graph->mbIsListed(byName.get()));

    // Nothing left to ask about: the item holds the rest.
    prompts->clearRecords();
    ASSERT_EQ(graph->mhExport(doc.get()), S_OK);
    EXPECT_TRUE(prompts->records().isEmpty());
    ASSERT_EQ(doc->items.size(), 1u);
    const ObjectFileItem &item = *doc->items.front();
    EXPECT_EQ(item.m_kind, 3);
    EXPECT_EQ(item.m_version, 5);
    EXPECT_EQ(item.m_name, QStringLiteral("Mine"));
    EXPECT_EQ(item.m_data.left(4).toHex(), QByteArray("11000000"));
    RefPtr<WorkflowGraph> back(new WorkflowGraph(vault));
    // Reads the item back to see what was really written, instead of relying on the state of the
    // exporting graph.
    ASSERT_EQ(back->mhImport(QStringLiteral("Copy"), item.m_data, vault), S_OK);
    QStringList conditions;
    for (const RefPtr<WorkflowObject> &o : back->moGetObjects()) {
        if (o->meGetType() == WfType_TransCond)
            conditions << static_cast<WorkflowObjectTransCond *>(o.get())->moGetArgument();
    }
    EXPECT_EQ(conditions, QStringList {QStringLiteral("Else*")});
    for (WorkflowGraph *g : {graph.get(), back.get()})
        g->mvClear();
}

// Files of version 18, written by an earlier build, name the state of a
// condition on another workflow's state: an import into a vault takes the
// vault's state of those names, or leaves the condition waiting (the save
// leaves it out) when the vault has none; opened without a vault it stays
// as read.
TEST_F(VaultTest, Version18FilesNameTheStatesOfTheirConditions)
{
    long other = 0, foreign = 0;
    ASSERT_EQ(seed.addWorkflow(QStringLiteral("Other"), 0, other), S_OK);
    ASSERT_EQ(seed.addState(other, QStringLiteral("Elsewhere"), 0, foreign), S_OK);
    ConditionRecord known, unknown;
    known.id = 1;
    // An owner of 0 means no transition, so the file can hold conditions alone, without states or
    // a transition.
    known.owner = 0;
    // An id from wherever the file was written. The import must go by the names and not look for
    // 901 in this vault.
    known.argument = QStringLiteral("901");
    known.workflowName = QStringLiteral("Other");
    known.stateName = QStringLiteral("Elsewhere");
    // Differs from the first record only in its id and in a state name that the vault does not
    // have.
    unknown = known;
    unknown.id = 2;
    unknown.stateName = QStringLiteral("Gone");
    QByteArray data = block(18, [&](hs::ArchiveWriter &w) {
        writeCondition(w, 18, known);
        writeCondition(w, 18, unknown);
    });
    // The trailer is written by hand because exportData() always writes version 17.
    data += block(18, [](hs::ArchiveWriter &) {});
    {
        hs::ArchiveWriter w(&data);
        w.writeInt32(18);
        w.writeInt32(0);
        w.writeString(QString());
        w.writeString(QString());
        w.writeInt32(0xFFFF);
    }
    // Puts the argument and the waiting mark into one text, so a single comparison checks both, in
    // the order of the graph's objects.
    auto arguments = [](WorkflowGraph *g) {
        QStringList out;
        for (const RefPtr<WorkflowObject> &o : g->moGetObjects()) {
            if (o->meGetType() == WfType_TransCond) {
                auto *c = static_cast<WorkflowObjectTransCond *>(o.get());
                out << c->moGetArgument() + (c->mbWaitsForState() ? QStringLiteral(" waits") : QString());
            }
        }
        return out;
    };
    RefPtr<WorkflowGraph> here(new WorkflowGraph(vault));
    ASSERT_EQ(here->mhImport(QStringLiteral("Copy"), data, vault), S_OK);
    // The first condition takes the id of the seeded state. The second finds the workflow but not
    // the state, so its argument becomes 0 and it waits.
    EXPECT_EQ(arguments(here.get()), (QStringList {QString::number(foreign), QStringLiteral("0 waits")}));
    RefPtr<WorkflowGraph> loose(new WorkflowGraph);
    ASSERT_EQ(loose->mhImport(QStringLiteral("Copy"), data, nullptr), S_OK);
    // Without a vault no name can be looked up, so both conditions wait. The argument is negated
    // like other ids from a file, from 901 to -901.
    EXPECT_EQ(arguments(loose.get()), (QStringList {QStringLiteral("-901 waits"), QStringLiteral("-901 waits")}));
    // Written again, as every writer writes: version 17.
    QByteArray again;
    QList<ObjectFileDependency> deps;
    ASSERT_EQ(loose->mhExportData(again, deps), S_OK);
    // The data read in began with 12000000, for version 18; the export starts with 17 again.
    EXPECT_EQ(again.left(4).toHex(), QByteArray("11000000"));
    for (WorkflowGraph *g : {here.get(), loose.get()})
        g->mvClear();
}

} // namespace
