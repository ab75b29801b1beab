/*
 * Tests intrusive reference counting, first by calling AddRef() and Release() directly and then
 * through the RefPtr holder. The helper objects write to variables of the test when they are
 * destroyed, so the moment and number of deletions can be observed after the object is gone. Those
 * variables must therefore be declared before the holders and outlive them.
 */
#include "platform/refobj.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records its deletion, so tests see when and how often it happens.
struct Tracked : RefObj
{
    Tracked(int id, std::vector<int> &log) : id(id), log(log) {}
    ~Tracked() override { log.push_back(id); }
    int id;
    std::vector<int> &log;
};

// On deletion notes the count another object had at that moment.
struct OrderProbe : RefObj
{
    OrderProbe(const RefObj &other, int &seen) : other(other), seen(seen) {}
    // Reads the other object while this one is being destroyed, so that object must still be alive
    // then.
    ~OrderProbe() override { seen = other.refCount(); }
    const RefObj &other;
    int &seen;
};

// Same idea for the separate util::RefCount base, with a plain counter in place of a log.
struct Counted : util::RefCount
{
    explicit Counted(int &deleted) : deleted(deleted) {}
    ~Counted() override { ++deleted; }
    int &deleted;
};

} // namespace

TEST(RefObj, CreatedAndReleasedOnceIsDeletedOnce)
{
    std::vector<int> log;
    auto *o = new Tracked(1, log);
    // A new object starts at 0, not 1; the first AddRef() takes ownership.
    EXPECT_EQ(o->refCount(), 0);
    EXPECT_EQ(o->AddRef(), 1);
    // The object is gone once this returns 0, so o must not be used below.
    EXPECT_EQ(o->Release(), 0);
    EXPECT_EQ(log, std::vector<int> {1});
}

TEST(RefObj, LastOfSeveralReferencesDeletes)
{
    std::vector<int> log;
    auto *o = new Tracked(1, log);
    o->AddRef();
    o->AddRef();
    o->Release();
    EXPECT_TRUE(log.empty());
    o->Release();
    EXPECT_EQ(log, std::vector<int> {1});
}

TEST(RefPtr, SelfAssignmentWithLastReferenceKeepsObject)
{
    std::vector<int> log;
    RefPtr<Tracked> p(new Tracked(1, log));
    Tracked *raw = p.get();
    // Releasing first would take the count from 1 to 0 and delete the very object being assigned.
    p = raw; // same pointer: nothing happens
    ASSERT_TRUE(log.empty());
    EXPECT_EQ(p->refCount(), 1);
    RefPtr<Tracked> &same = p;
    p = same; // same holder (through a reference, so no compiler refuses it)
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(raw->refCount(), 1);
    p.reset();
    EXPECT_EQ(log, std::vector<int> {1});
}

TEST(RefPtr, NewObjectReleasesOldBeforeReferencingNew)
{
    std::vector<int> log;
    auto *second = new Tracked(2, log);
    int seen = -1;
    RefPtr<RefObj> p(new OrderProbe(*second, seen));
    // The probe is deleted during this assignment and records the count of second. Releasing first
    // gives 0; referencing first would give 1.
    p = second;
    EXPECT_EQ(seen, 0) << "the old object must be deleted before the new one is referenced";
    EXPECT_EQ(second->refCount(), 1);
    EXPECT_TRUE(log.empty());
}

TEST(RefPtr, CopiesMovesAndScopeEnd)
{
    std::vector<int> log;
    {
        RefPtr<Tracked> a(new Tracked(7, log));
        RefPtr<Tracked> b = a;
        EXPECT_EQ(a->refCount(), 2);
        // A move hands over the reference, so the count stays at 2 and b becomes null.
        RefPtr<Tracked> c = std::move(b);
        EXPECT_TRUE(b.isNull());
        EXPECT_EQ(a->refCount(), 2);
        RefPtr<RefObj> base = a; // to the base class
        EXPECT_EQ(a->refCount(), 3);
        // Assigning an empty holder drops the reference that c had, taking the count from 3 to 2.
        c = RefPtr<Tracked>();
        EXPECT_EQ(a->refCount(), 2);
        RefPtr<Tracked> empty;
        EXPECT_FALSE(empty);
        EXPECT_TRUE(log.empty());
    }
    EXPECT_EQ(log, std::vector<int> {7});
}

TEST(RefPtr, DetachHandsOverTheReference)
{
    std::vector<int> log;
    RefPtr<Tracked> p(new Tracked(3, log));
    // The holder gives up its pointer without releasing it, so the caller now owes one Release().
    Tracked *raw = p.detach();
    EXPECT_TRUE(p.isNull());
    EXPECT_EQ(raw->refCount(), 1);
    raw->Release();
    EXPECT_EQ(log, std::vector<int> {3});
}

TEST(UtilRefCount, SameRulesOutsideTheTree)
{
    int deleted = 0;
    RefPtr<Counted> p(new Counted(deleted));
    RefPtr<Counted> q = p;
    // The object survives because q still holds it; its reset brings the count to 0.
    p.reset();
    EXPECT_EQ(deleted, 0);
    q.reset();
    EXPECT_EQ(deleted, 1);
}
