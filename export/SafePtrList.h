#pragma once

#include <cstddef>
#include <list>
#include <mutex>

namespace SafeCollectors {

// A list of untyped pointers that locks itself: every operation holds the list's lock for
// its whole duration, so threads may share the list. Lock() gives a caller the lock for a
// sequence of operations (the lock is recursive).
class CSafePtrList {
public:
    CSafePtrList() = default;
    CSafePtrList(const CSafePtrList&) = delete;
    CSafePtrList& operator=(const CSafePtrList&) = delete;

    void AddHead(void* p);
    void AddTail(void* p);
    // Adds every element of another list (taking its lock too), in its order.
    void AddHeadList(const CSafePtrList& other);
    void AddTailList(const CSafePtrList& other);
    // Null when the list is empty.
    void* RemoveHead();
    void* RemoveTail();
    // Inserts before or after the element at `index` (at the end when index is past it).
    void InsertBefore(size_t index, void* p);
    void InsertAfter(size_t index, void* p);
    // The element at `index`, removed; null past the end.
    void* RemoveAt(size_t index);
    // The element at `index`; null past the end.
    void* GetAt(size_t index) const;
    // The index of the first `p` from `from` on; -1 when there is none.
    long Find(const void* p, size_t from = 0) const;
    void RemoveAll();
    size_t GetCount() const;
    bool IsEmpty() const { return GetCount() == 0; }

    std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(m_mutex); }

private:
    std::list<void*>::iterator At(size_t index);
    std::list<void*>::const_iterator At(size_t index) const;

    mutable std::recursive_mutex m_mutex;
    std::list<void*> m_items;
};

} // namespace SafeCollectors
