#pragma once
// Reference-counted objects shared between owners and across libraries.
//
// RefObj carries an atomic signed 32-bit count that starts at 0. Whoever
// releases the last reference deletes the object through its virtual
// destructor. RefPtr<T> holds exactly one reference of the object it points
// to. util::RefCount gives the same counting to classes outside the RefObj
// tree (they derive from it and are deleted by the same rule).

#include <atomic>
#include <cstdint>
#include <utility>

namespace hs::detail {

// The counting both RefObj and util::RefCount use: an atomic signed 32-bit
// count starting at 0; the release of the last reference deletes through the
// virtual destructor. The tag keeps the two bases distinct types.
template <typename Tag> class AtomicRefCounted
{
public:
    AtomicRefCounted() = default;
    AtomicRefCounted(const AtomicRefCounted &) : m_refCount(0) {} // a copy is a new object with its own count
    AtomicRefCounted &operator=(const AtomicRefCounted &) { return *this; }
    virtual ~AtomicRefCounted() = default;

    // Takes one reference; returns the count after the increment.
    std::int32_t AddRef() const noexcept { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    // Drops one reference and deletes the object when the count before the
    // decrement was 1. The object is never touched after a decrement that did
    // not reach zero. Returns the count after the decrement.
    std::int32_t Release() const noexcept
    {
        const std::int32_t before = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
        if (before == 1)
            delete this;
        return before - 1;
    }

    // The current count (for diagnostics and tests; may change at once).
    std::int32_t refCount() const noexcept { return m_refCount.load(std::memory_order_relaxed); }

private:
    mutable std::atomic<std::int32_t> m_refCount {0};
};

struct RefObjTag;
struct RefCountTag;

} // namespace hs::detail

class RefObj : public hs::detail::AtomicRefCounted<hs::detail::RefObjTag>
{
};

template <typename T> class RefPtr
{
public:
    RefPtr() noexcept = default;
    RefPtr(T *p) noexcept : m_p(p) // NOLINT: implicit by design, like the raw pointer it wraps
    {
        if (m_p)
            m_p->AddRef();
    }
    RefPtr(const RefPtr &other) noexcept : RefPtr(other.m_p) {}
    template <typename U> RefPtr(const RefPtr<U> &other) noexcept : RefPtr(other.get()) {}
    RefPtr(RefPtr &&other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}

    virtual ~RefPtr()
    {
        if (m_p)
            m_p->Release();
    }

    // Assigning the held pointer does nothing; otherwise the old object is
    // released before the new one is referenced.
    RefPtr &operator=(T *p) noexcept
    {
        if (p == m_p)
            return *this;
        if (m_p)
            m_p->Release();
        m_p = p;
        if (m_p)
            m_p->AddRef();
        return *this;
    }
    RefPtr &operator=(const RefPtr &other) noexcept { return *this = other.m_p; }
    template <typename U> RefPtr &operator=(const RefPtr<U> &other) noexcept { return *this = other.get(); }
    RefPtr &operator=(RefPtr &&other) noexcept
    {
        if (this != &other) {
            T *old = std::exchange(m_p, std::exchange(other.m_p, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }

    T *get() const noexcept { return m_p; }
    T *operator->() const noexcept { return m_p; }
    T &operator*() const noexcept { return *m_p; }
    operator T *() const noexcept { return m_p; }
    bool isNull() const noexcept { return m_p == nullptr; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    // Hands the pointer and its reference to the caller; the holder becomes empty.
    T *detach() noexcept { return std::exchange(m_p, nullptr); }
    void reset() noexcept { *this = static_cast<T *>(nullptr); }

private:
    T *m_p = nullptr;
};

namespace util {

// Counting for classes that are not RefObj: same rules (starts at 0, the
// release of the last reference deletes through the virtual destructor).
class RefCount : public hs::detail::AtomicRefCounted<hs::detail::RefCountTag>
{
};

} // namespace util
