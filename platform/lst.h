#pragma once
// Lst<T>: the ordered, doubly linked list that data-layer records, widgets and
// shell objects travel in. It keeps head, tail and count; a position is an
// opaque node handle (null past either end). Elements are held by value: a
// Lst<RefPtr<X>> therefore holds one reference per element, a Lst<X*> holds
// plain pointers and frees only its nodes (AutoLst<X> deletes the records too).
//
// Nodes are allocated with the C heap (the task allocator's heap on this
// platform), so a node handed out can be freed by whoever removes it.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

using LstPos = struct LstPosTag *;

template <typename T> class Lst
{
    struct Node
    {
        template <typename... A> explicit Node(A &&...a) : value(std::forward<A>(a)...) {}
        Node *prev = nullptr;
        Node *next = nullptr;
        T value;
    };

public:
    using value_type = T;

    Lst() = default;
    Lst(const Lst &other) { AddTail(other); }
    Lst(Lst &&other) noexcept { swap(other); }
    Lst &operator=(const Lst &other)
    {
        if (this != &other) {
            Lst copy(other);
            swap(copy);
        }
        return *this;
    }
    Lst &operator=(Lst &&other) noexcept
    {
        if (this != &other) {
            RemoveAll();
            swap(other);
        }
        return *this;
    }
    ~Lst() { RemoveAll(); }

    void swap(Lst &other) noexcept
    {
        std::swap(m_head, other.m_head);
        std::swap(m_tail, other.m_tail);
        std::swap(m_count, other.m_count);
    }

    int GetCount() const { return int(m_count); }
    int GetSize() const { return int(m_count); }
    bool IsEmpty() const { return m_count == 0; }

    LstPos GetHeadPosition() const { return pos(m_head); }
    LstPos GetTailPosition() const { return pos(m_tail); }

    // Returns the element at pos and moves pos to the next one (null after the tail).
    T &GetNext(LstPos &p)
    {
        Node *n = node(p);
        p = pos(n->next);
        return n->value;
    }
    const T &GetNext(LstPos &p) const
    {
        Node *n = node(p);
        p = pos(n->next);
        return n->value;
    }
    T &GetPrev(LstPos &p)
    {
        Node *n = node(p);
        p = pos(n->prev);
        return n->value;
    }
    const T &GetPrev(LstPos &p) const
    {
        Node *n = node(p);
        p = pos(n->prev);
        return n->value;
    }
    T &GetAt(LstPos p) { return node(p)->value; }
    const T &GetAt(LstPos p) const { return node(p)->value; }
    void SetAt(LstPos p, const T &v) { node(p)->value = v; }

    T &GetHead() { return m_head->value; }
    const T &GetHead() const { return m_head->value; }
    T &GetTail() { return m_tail->value; }
    const T &GetTail() const { return m_tail->value; }

    LstPos AddHead(const T &v) { return InsertBefore(GetHeadPosition(), v); }
    LstPos AddHead(T &&v) { return InsertBefore(GetHeadPosition(), std::move(v)); }
    LstPos AddTail(const T &v) { return InsertAfter(GetTailPosition(), v); }
    LstPos AddTail(T &&v) { return InsertAfter(GetTailPosition(), std::move(v)); }
    // Appends copies of every element of another list.
    void AddTail(const Lst &other)
    {
        for (Node *n = other.m_head; n; n = n->next)
            AddTail(n->value);
    }

    // A null position inserts at the head (before) or the tail (after).
    template <typename V> LstPos InsertBefore(LstPos p, V &&v)
    {
        Node *at = node(p);
        Node *n = make(std::forward<V>(v));
        if (!at)
            at = m_head;
        if (!at) {
            m_head = m_tail = n;
        } else {
            n->next = at;
            n->prev = at->prev;
            if (at->prev)
                at->prev->next = n;
            else
                m_head = n;
            at->prev = n;
        }
        ++m_count;
        return pos(n);
    }
    template <typename V> LstPos InsertAfter(LstPos p, V &&v)
    {
        Node *at = node(p);
        Node *n = make(std::forward<V>(v));
        if (!at)
            at = m_tail;
        if (!at) {
            m_head = m_tail = n;
        } else {
            n->prev = at;
            n->next = at->next;
            if (at->next)
                at->next->prev = n;
            else
                m_tail = n;
            at->next = n;
        }
        ++m_count;
        return pos(n);
    }

    void RemoveAt(LstPos p)
    {
        Node *n = node(p);
        if (!n)
            return;
        unlink(n);
        destroy(n);
    }
    // Removes the head and returns its element (the list must not be empty).
    T RemoveHead()
    {
        Node *n = m_head;
        unlink(n);
        T v(std::move(n->value));
        destroy(n);
        return v;
    }
    T RemoveTail()
    {
        Node *n = m_tail;
        unlink(n);
        T v(std::move(n->value));
        destroy(n);
        return v;
    }
    void RemoveAll()
    {
        Node *n = m_head;
        m_head = m_tail = nullptr;
        m_count = 0;
        while (n) {
            Node *next = n->next;
            destroy(n);
            n = next;
        }
    }

    // The position of the first element equal to v after startAfter (or from the head).
    LstPos Find(const T &v, LstPos startAfter = nullptr) const
    {
        Node *n = startAfter ? node(startAfter)->next : m_head;
        for (; n; n = n->next)
            if (n->value == v)
                return pos(n);
        return nullptr;
    }
    // The position of the element with a zero-based index, null when out of range.
    LstPos FindIndex(int index) const
    {
        if (index < 0 || std::size_t(index) >= m_count)
            return nullptr;
        Node *n = m_head;
        while (index-- > 0)
            n = n->next;
        return pos(n);
    }
    T &operator[](int index) { return node(FindIndex(index))->value; }
    const T &operator[](int index) const { return node(FindIndex(index))->value; }

    // Sorts stably with a comparison function answering <0, 0, >0 (the nodes
    // stay, the elements move between them).
    template <typename Cmp> void mvSort(Cmp cmp)
    {
        if (m_count < 2)
            return;
        std::vector<Node *> nodes;
        nodes.reserve(m_count);
        for (Node *n = m_head; n; n = n->next)
            nodes.push_back(n);
        std::stable_sort(nodes.begin(), nodes.end(), [&](Node *a, Node *b) { return cmp(a->value, b->value) < 0; });
        m_head = nodes.front();
        m_tail = nodes.back();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            nodes[i]->prev = i ? nodes[i - 1] : nullptr;
            nodes[i]->next = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
        }
    }

    // Range-for support over the elements.
    template <typename N, typename V> class Iter
    {
    public:
        explicit Iter(N *n) : m_n(n) {}
        V &operator*() const { return m_n->value; }
        Iter &operator++()
        {
            m_n = m_n->next;
            return *this;
        }
        bool operator!=(const Iter &o) const { return m_n != o.m_n; }

    private:
        N *m_n;
    };
    Iter<Node, T> begin() { return Iter<Node, T>(m_head); }
    Iter<Node, T> end() { return Iter<Node, T>(nullptr); }
    Iter<const Node, const T> begin() const { return Iter<const Node, const T>(m_head); }
    Iter<const Node, const T> end() const { return Iter<const Node, const T>(nullptr); }

private:
    static LstPos pos(Node *n) { return reinterpret_cast<LstPos>(n); }
    static Node *node(LstPos p) { return reinterpret_cast<Node *>(p); }

    template <typename V> static Node *make(V &&v)
    {
        void *mem = std::malloc(sizeof(Node));
        if (!mem)
            throw std::bad_alloc();
        try {
            return new (mem) Node(std::forward<V>(v));
        } catch (...) {
            std::free(mem);
            throw;
        }
    }
    static void destroy(Node *n)
    {
        n->~Node();
        std::free(n);
    }
    void unlink(Node *n)
    {
        if (n->prev)
            n->prev->next = n->next;
        else
            m_head = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            m_tail = n->prev;
        --m_count;
    }

    Node *m_head = nullptr;
    Node *m_tail = nullptr;
    std::size_t m_count = 0;
};

// A Lst of record pointers that deletes its records with itself (and on RemoveAll).
template <typename T> class AutoLst : public Lst<T *>
{
public:
    AutoLst() = default;
    AutoLst(const AutoLst &) = delete;
    AutoLst &operator=(const AutoLst &) = delete;
    ~AutoLst() { mvDeleteAll(); }
    void mvDeleteAll()
    {
        while (!this->IsEmpty())
            delete this->RemoveHead();
    }
};
