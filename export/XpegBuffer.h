#pragma once

#include <cstddef>
#include <cstdint>

namespace XPegVideoFile {

// A growable byte buffer whose storage is whole pages, sized in steps of a granularity
// given at construction. Data is kept from the front of the storage on.
class CXpegBuffer {
public:
    explicit CXpegBuffer(size_t granularity);
    ~CXpegBuffer();
    CXpegBuffer(const CXpegBuffer&) = delete;
    CXpegBuffer& operator=(const CXpegBuffer&) = delete;

    // Grows the storage to hold at least `capacity` bytes (never shrinks). False when the
    // storage cannot be had; the data held is kept then.
    bool Reserve(size_t capacity);
    // Storage just large enough for the data held (in granularity steps).
    bool ShrinkToFit();
    // Appends `size` bytes, growing as needed.
    bool Append(const uint8_t* data, size_t size);
    // Copies n bytes from the front to `out` and moves the rest down. Asking for more than
    // is held takes what is there; asking for more than the capacity takes nothing.
    size_t Take(uint8_t* out, size_t n);
    // As Take, without copying out.
    size_t Drop(size_t n);
    // Replaces the data held with a copy of another buffer's.
    bool CopyFrom(const CXpegBuffer& other);
    void Free();

    const uint8_t* Data() const { return m_start; }
    uint8_t* Data() { return m_start; }
    size_t Size() const { return m_size; }
    size_t Capacity() const { return m_capacity; }
    size_t Granularity() const { return m_granularity; }
    // The free room behind the data, for filling in place; Commit then counts what was put there.
    uint8_t* End() { return m_start + m_size; }
    size_t Room() const { return m_capacity - m_size; }
    void Commit(size_t n);
    void Clear() { m_size = 0; }

private:
    bool Resize(size_t capacity);

    uint8_t* m_start = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
    size_t m_granularity;
};

} // namespace XPegVideoFile
