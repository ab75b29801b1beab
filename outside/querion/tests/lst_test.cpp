// The list template: order after inserts and removals, search, index, stable
// sort, and the one reference per element a list of RefPtr holds.

#include "platform/lst.h"
#include "platform/refobj.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exercises the list template through its public calls, mostly by comparing its contents with a
// vector of expected values. The two helpers walk the list from either end, so a link broken in
// one direction shows up even when the other still works. The later tests cover sorting, copying
// and moving, and what happens to references and owned records when a list goes away.
std::vector<int> items(const Lst<int> &l)
{
    std::vector<int> out;
    for (LstPos p = l.GetHeadPosition(); p;)
        out.push_back(l.GetNext(p));
    return out;
}

std::vector<int> itemsBackwards(const Lst<int> &l)
{
    std::vector<int> out;
    for (LstPos p = l.GetTailPosition(); p;)
        out.push_back(l.GetPrev(p));
    return out;
}

TEST(LstTest, InsertAndRemoveKeepLinksBothWays)
{
    Lst<int> l;
    EXPECT_TRUE(l.IsEmpty());
    l.AddTail(2);
    l.AddHead(1);
    // This is the position of the value 4, so 3 goes in before it and 5 after it.
    LstPos three = l.AddTail(4);
    l.InsertBefore(three, 3);
    l.InsertAfter(three, 5);
    EXPECT_EQ(items(l), (std::vector<int> {1, 2, 3, 4, 5}));
    EXPECT_EQ(itemsBackwards(l), (std::vector<int> {5, 4, 3, 2, 1}));

    l.RemoveAt(l.Find(3));
    EXPECT_EQ(l.RemoveHead(), 1);
    EXPECT_EQ(l.RemoveTail(), 5);
    EXPECT_EQ(items(l), (std::vector<int> {2, 4}));
    EXPECT_EQ(itemsBackwards(l), (std::vector<int> {4, 2}));
    EXPECT_EQ(l.GetCount(), 2);
    EXPECT_EQ(l[1], 4);
    // Two elements are left, so index 2 is just past the end; it and a negative index give a null
    // position.
    EXPECT_EQ(l.FindIndex(2), nullptr);
    EXPECT_EQ(l.FindIndex(-1), nullptr);
    EXPECT_EQ(l.Find(3), nullptr);

    l.RemoveAll();
    EXPECT_TRUE(l.IsEmpty());
    EXPECT_EQ(l.GetHeadPosition(), nullptr);
    l.AddTail(7); // usable again after RemoveAll
    EXPECT_EQ(items(l), (std::vector<int> {7}));
}

TEST(LstTest, FindStartsAfterTheGivenPosition)
{
    Lst<int> l;
    for (int v : {1, 2, 1, 2})
        l.AddTail(v);
    LstPos first = l.Find(2);
    // The search begins behind the given position. In 1, 2, 1, 2 it moves from the second element
    // to the fourth, and a further search finds nothing.
    LstPos second = l.Find(2, first);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(l.Find(2, second), nullptr);
}

TEST(LstTest, SortIsStableAndRelinksBothWays)
{
    struct P
    {
        int key;
        int order;
        bool operator==(const P &o) const { return key == o.key && order == o.order; }
    };
    Lst<P> l;
    for (P p : {P {3, 0}, P {1, 1}, P {3, 2}, P {2, 3}, P {1, 4}})
        l.AddTail(p);
    // The comparison returns a signed difference, not a bool. Keys 1, 1, 2, 3, 3 then carry the
    // orders 1, 4, 3, 0, 2, with equal keys as they were inserted.
    l.mvSort([](const P &a, const P &b) { return a.key - b.key; });
    std::vector<int> orders;
    for (const P &p : l)
        orders.push_back(p.order);
    EXPECT_EQ(orders, (std::vector<int> {1, 4, 3, 0, 2}));
    EXPECT_EQ(l.GetTail().order, 2);
    LstPos p = l.GetTailPosition();
    // Called only to step back; the element before the tail must be the one with order 0.
    l.GetPrev(p);
    EXPECT_EQ(l.GetAt(p).order, 0);
}

TEST(LstTest, CopiesAreDeep)
{
    Lst<int> a;
    a.AddTail(1);
    Lst<int> b(a);
    b.AddTail(2);
    // Emptying b afterwards must not touch a, which shows that assignment copies the elements.
    a = b;
    b.RemoveAll();
    EXPECT_EQ(items(a), (std::vector<int> {1, 2}));
    Lst<int> c(std::move(a));
    EXPECT_TRUE(a.IsEmpty());
    EXPECT_EQ(items(c), (std::vector<int> {1, 2}));
}

class Counted : public RefObj
{
};

TEST(LstTest, ListOfRefPtrHoldsOneReferencePerElement)
{
    RefPtr<Counted> obj(new Counted);
    {
        Lst<RefPtr<Counted>> l;
        l.AddTail(obj);
        l.AddTail(obj);
        // One reference is held by obj and one by each of the two elements, though both point to
        // the same object.
        EXPECT_EQ(obj->refCount(), 3);
        l.RemoveHead();
        EXPECT_EQ(obj->refCount(), 2);
    }
    EXPECT_EQ(obj->refCount(), 1);
}

TEST(LstTest, AutoLstDeletesItsRecords)
{
    // Static because the member functions of a local struct cannot use an automatic variable of
    // the enclosing function.
    static int alive = 0;
    struct Rec
    {
        Rec() { ++alive; }
        ~Rec() { --alive; }
    };
    {
        AutoLst<Rec> l;
        l.AddTail(new Rec);
        l.AddTail(new Rec);
        EXPECT_EQ(alive, 2);
    }
    EXPECT_EQ(alive, 0);
}

} // namespace
