/*
 * Wraps a file descriptor opened read-only and records the file's size when it is opened. Reads go
 * through pread at explicit offsets, so they never depend on a shared file position. ReadWhole
 * loads a small file through Open and ReadAt.
 */
#include "snapshot/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CReadOnlyFile::~CReadOnlyFile()
{
    Close();
}

bool CReadOnlyFile::Open(const std::string& path)
{
    Close();
    // O_CLOEXEC keeps the descriptor from being inherited across exec.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status {};
    // Directories, devices and pipes are refused, so m_size is always a regular file's length.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    m_size = static_cast<uint64_t>(status.st_size);
    return true;
}

void CReadOnlyFile::Close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_size = 0;
}

size_t CReadOnlyFile::ReadSomeAt(uint64_t offset, uint8_t* buffer, size_t length) const
{
    if (m_fd < 0 || offset >= m_size)
        return 0;
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(m_fd, buffer + done, length - done, static_cast<off_t>(offset + done));
        // An interrupted call is retried; end of file or any other error ends the loop with a
        // short count.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    return done;
}

bool CReadOnlyFile::ReadAt(uint64_t offset, uint8_t* buffer, size_t length) const
{
    // The check is written as a subtraction, so offset + length cannot wrap.
    if (offset > m_size || length > m_size - offset)
        return false;
    return ReadSomeAt(offset, buffer, length) == length;
}

bool CReadOnlyFile::ReadWhole(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    CReadOnlyFile file;
    if (!file.Open(path) || file.Size() > maxBytes)
        return false;
    bytes.resize(static_cast<size_t>(file.Size()));
    if (!file.ReadAt(0, bytes.data(), bytes.size())) {
        bytes.clear();
        return false;
    }
    return true;
}
