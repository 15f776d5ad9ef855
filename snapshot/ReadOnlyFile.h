#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A file opened for reading at given positions (no shared file position), as the snapshot
// library's file readers use it. Every read is bounded by the file's size at opening.
class CReadOnlyFile {
public:
    CReadOnlyFile() = default;
    ~CReadOnlyFile();
    CReadOnlyFile(const CReadOnlyFile&) = delete;
    CReadOnlyFile& operator=(const CReadOnlyFile&) = delete;

    // False when the path cannot be opened or is not a regular file.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    uint64_t Size() const { return m_size; }

    // Reads exactly `length` bytes at `offset`; false when they are not all there.
    bool ReadAt(uint64_t offset, uint8_t* buffer, size_t length) const;
    // Reads up to `length` bytes at `offset`; how many were read (0 at or past the end or on
    // an error).
    size_t ReadSomeAt(uint64_t offset, uint8_t* buffer, size_t length) const;

    // A whole file of at most maxBytes into `bytes`; false (and `bytes` empty) when it
    // cannot be read or is larger.
    static bool ReadWhole(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes);

private:
    int m_fd = -1;
    uint64_t m_size = 0;
};
