#pragma once

#include "export/SafePtrList.h"

#include <memory>
#include <vector>

namespace SafeCollectors {

// A self-locking list that owns its elements: what is added belongs to the list until it
// is removed again, and what is left is destroyed with the list.
template <class T>
class CSafeTypedPtrList {
public:
    CSafeTypedPtrList() = default;
    ~CSafeTypedPtrList() { RemoveAll(); }
    CSafeTypedPtrList(const CSafeTypedPtrList&) = delete;
    CSafeTypedPtrList& operator=(const CSafeTypedPtrList&) = delete;

    void AddTail(std::unique_ptr<T> p) { m_list.AddTail(p.release()); }
    // Null when the list is empty.
    std::unique_ptr<T> RemoveHead() { return std::unique_ptr<T>(static_cast<T*>(m_list.RemoveHead())); }
    // Every element, in order, leaving the list empty; one lock for the whole.
    std::vector<std::unique_ptr<T>> RemoveAllAndTake()
    {
        auto lock = m_list.Lock();
        std::vector<std::unique_ptr<T>> all;
        while (void* p = m_list.RemoveHead())
            all.emplace_back(static_cast<T*>(p));
        return all;
    }
    void RemoveAll() { RemoveAllAndTake(); }
    size_t GetCount() const { return m_list.GetCount(); }
    auto Lock() const { return m_list.Lock(); }

private:
    CSafePtrList m_list;
};

} // namespace SafeCollectors
