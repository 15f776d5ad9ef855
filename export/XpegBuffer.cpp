/*
 * Keeps a byte queue in anonymous mmap pages: data is appended at the back and taken or dropped
 * from the front, which moves the rest down. Growing maps new pages, copies the data and only then
 * unmaps the old ones, so a failed grow leaves the buffer as it was.
 */
#include "export/XpegBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace XPegVideoFile {

namespace {

size_t PageSize()
{
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return page;
}

// Rounds up to a multiple of `step`; 0 when that does not fit a size_t.
size_t RoundUp(size_t value, size_t step)
{
    // E.g. RoundUp(5000, 4096): rest 904, result 8192; when adding step - rest would overflow, the
    // result is 0.
    const size_t rest = value % step;
    if (rest == 0)
        return value;
    return value > SIZE_MAX - (step - rest) ? 0 : value + (step - rest);
}

} // namespace

CXpegBuffer::CXpegBuffer(size_t granularity) : m_granularity(std::max<size_t>(granularity, 1)) {}

CXpegBuffer::~CXpegBuffer()
{
    Free();
}

bool CXpegBuffer::Resize(size_t capacity)
{
    // Granularity first, then pages: granularity 3000 and capacity 5000 give 6000, then 8192 with
    // 4096-byte pages. Capacity 0 gives 0, which frees the storage.
    const size_t wanted = RoundUp(RoundUp(capacity, m_granularity), PageSize());
    if (capacity > 0 && wanted == 0)
        return false;
    uint8_t* storage = nullptr;
    if (wanted > 0) {
        void* pages = mmap(nullptr, wanted, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            return false;
        storage = static_cast<uint8_t*>(pages);
        // Callers pass a capacity of at least m_size, since this copies every held byte.
        if (m_size > 0)
            std::memcpy(storage, m_start, m_size);
    }
    if (m_start != nullptr)
        munmap(m_start, m_capacity);
    m_start = storage;
    m_capacity = wanted;
    return true;
}

bool CXpegBuffer::Reserve(size_t capacity)
{
    return capacity <= m_capacity || Resize(capacity);
}

bool CXpegBuffer::ShrinkToFit()
{
    return RoundUp(RoundUp(m_size, m_granularity), PageSize()) == m_capacity || Resize(m_size);
}

bool CXpegBuffer::Append(const uint8_t* data, size_t size)
{
    if (size > SIZE_MAX - m_size || !Reserve(m_size + size))
        return false;
    if (size > 0)
        std::memcpy(m_start + m_size, data, size);
    m_size += size;
    return true;
}

size_t CXpegBuffer::Take(uint8_t* out, size_t n)
{
    if (n > m_capacity)
        return 0;
    n = std::min(n, m_size);
    if (n > 0)
        std::memcpy(out, m_start, n);
    return Drop(n);
}

size_t CXpegBuffer::Drop(size_t n)
{
    if (n > m_capacity)
        return 0;
    n = std::min(n, m_size);
    if (n > 0 && n < m_size)
        std::memmove(m_start, m_start + n, m_size - n);
    m_size -= n;
    return n;
}

bool CXpegBuffer::CopyFrom(const CXpegBuffer& other)
{
    if (&other == this)
        return true;
    m_size = 0;
    return Append(other.m_start, other.m_size);
}

void CXpegBuffer::Free()
{
    if (m_start != nullptr)
        munmap(m_start, m_capacity);
    m_start = nullptr;
    m_size = 0;
    m_capacity = 0;
}

void CXpegBuffer::Commit(size_t n)
{
    // Counts at most the free room, so m_size never passes m_capacity.
    m_size += std::min(n, m_capacity - m_size);
}

} // namespace XPegVideoFile
