/*
 * Implements the self-locking pointer list on a std::list guarded by a recursive mutex. Every
 * public operation takes the lock, so a thread that already holds Lock() may call them again.
 * Indexes count from the head, and At, which relies on its caller's lock, maps any index past the
 * last element to the end.
 */
#include "export/SafePtrList.h"

#include <iterator>
#include <vector>

namespace SafeCollectors {

void CSafePtrList::AddHead(void* p)
{
    std::lock_guard lock(m_mutex);
    m_items.push_front(p);
}

void CSafePtrList::AddTail(void* p)
{
    std::lock_guard lock(m_mutex);
    m_items.push_back(p);
}

void CSafePtrList::AddHeadList(const CSafePtrList& other)
{
    // Adding a list to itself does nothing; for two lists, scoped_lock takes both mutexes
    // together, so two threads naming them in opposite orders cannot deadlock.
    if (&other == this)
        return;
    std::scoped_lock lock(m_mutex, other.m_mutex);
    m_items.insert(m_items.begin(), other.m_items.begin(), other.m_items.end());
}

void CSafePtrList::AddTailList(const CSafePtrList& other)
{
    if (&other == this)
        return;
    std::scoped_lock lock(m_mutex, other.m_mutex);
    m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
}

void* CSafePtrList::RemoveHead()
{
    std::lock_guard lock(m_mutex);
    if (m_items.empty())
        return nullptr;
    void* p = m_items.front();
    m_items.pop_front();
    return p;
}

void* CSafePtrList::RemoveTail()
{
    std::lock_guard lock(m_mutex);
    if (m_items.empty())
        return nullptr;
    void* p = m_items.back();
    m_items.pop_back();
    return p;
}

std::list<void*>::iterator CSafePtrList::At(size_t index)
{
    // This takes no lock, since every caller already holds m_mutex, and std::next walks from the
    // head, so the cost grows with the index.
    return index >= m_items.size() ? m_items.end() : std::next(m_items.begin(), static_cast<ptrdiff_t>(index));
}

std::list<void*>::const_iterator CSafePtrList::At(size_t index) const
{
    return index >= m_items.size() ? m_items.end() : std::next(m_items.begin(), static_cast<ptrdiff_t>(index));
}

void CSafePtrList::InsertBefore(size_t index, void* p)
{
    std::lock_guard lock(m_mutex);
    m_items.insert(At(index), p);
}

void CSafePtrList::InsertAfter(size_t index, void* p)
{
    std::lock_guard lock(m_mutex);
    auto at = At(index);
    // Past the end the element is appended; on a list of three, index 2 and index 7 both append.
    m_items.insert(at == m_items.end() ? at : std::next(at), p);
}

void* CSafePtrList::RemoveAt(size_t index)
{
    std::lock_guard lock(m_mutex);
    const auto at = At(index);
    if (at == m_items.end())
        return nullptr;
    void* p = *at;
    m_items.erase(at);
    return p;
}

void* CSafePtrList::GetAt(size_t index) const
{
    std::lock_guard lock(m_mutex);
    const auto at = At(index);
    return at == m_items.end() ? nullptr : *at;
}

long CSafePtrList::Find(const void* p, size_t from) const
{
    std::lock_guard lock(m_mutex);
    // The index starts at from, so the result counts from the head; searching [a,b,c,a] for a from
    // 2 returns 3.
    long index = static_cast<long>(from);
    for (auto at = At(from); at != m_items.end(); ++at, ++index) {
        if (*at == p)
            return index;
    }
    return -1;
}

void CSafePtrList::RemoveAll()
{
    std::lock_guard lock(m_mutex);
    m_items.clear();
}

size_t CSafePtrList::GetCount() const
{
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

} // namespace SafeCollectors
