#pragma once

#include "export/SafeTypedPtrList.h"

namespace SafeCollectors {

// A first-in first-out queue that locks itself and owns what it holds.
template <class T>
class CSafeTypedQueue : public CSafeTypedPtrList<T> {
public:
    void Enqueue(std::unique_ptr<T> p) { this->AddTail(std::move(p)); }
    // Null when the queue is empty.
    std::unique_ptr<T> Dequeue() { return this->RemoveHead(); }
    bool IsEmpty() const { return this->GetCount() == 0; }
};

} // namespace SafeCollectors
