/*
 * Reads one regular file with positioned reads at a file pointer of its own. It tracks a parse
 * flag, an open flag and an atomic consumed position for the progress. Open resets the state,
 * checks the file, then lets the container kind check its header from offset 0. Parse only claims
 * the walk, which subclasses then run.
 */
#include "export/XpegFileReader.h"

#include "platform/ByteOrder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace XPegVideoFile {

CXpegFileReader::~CXpegFileReader()
{
    CloseHandle();
}

float CXpegFileReader::GetProgress() const
{
    if (m_fileSize == 0)
        return 100.0f;
    // E.g. position 524288 of 2097152 bytes gives 25.
    return static_cast<float>(100.0 * static_cast<double>(m_position.load()) / static_cast<double>(m_fileSize));
}

bool CXpegFileReader::Open(const std::string& path)
{
    if (m_opened.load())
        return false;
    // Clears an abort flag left by an earlier Stop, so it cannot end this walk.
    Reset();
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0)
        return false;
    struct stat info {};
    // Directories, pipes and devices are refused; each failure path calls Reset, which closes the
    // descriptor.
    if (fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        Reset();
        return false;
    }
    posix_fadvise(m_fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    m_fileSize = static_cast<uint64_t>(info.st_size);
    m_position.store(0);
    m_filePointer = 0;
    if (!ReadHeader()) {
        Reset();
        return false;
    }
    m_opened.store(true);
    return true;
}

bool CXpegFileReader::Close()
{
    if (m_parsing.load())
        Stop();
    CloseHandle();
    m_opened.store(false);
    m_fileSize = 0;
    m_position.store(0);
    return true;
}

bool CXpegFileReader::Parse()
{
    // exchange lets only one caller begin a walk; a second one gets false.
    if (!m_opened.load() || m_parsing.exchange(true))
        return false;
    return true;
}

bool CXpegFileReader::Stop()
{
    // Sets the abort flag only while a walk is running, so a Stop while idle changes nothing.
    if (m_parsing.exchange(false))
        SetAborted(true);
    return true;
}

void CXpegFileReader::Reset()
{
    SetAborted(false);
    m_parsing.store(false);
    m_opened.store(false);
    m_fileSize = 0;
    m_position.store(0);
    m_filePointer = 0;
    CloseHandle();
}

void CXpegFileReader::CloseHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

size_t CXpegFileReader::ReadSome(void* data, size_t size, bool& failed)
{
    failed = false;
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(data);
    while (done < size && m_fd >= 0) {
        // pread leaves the descriptor's own offset alone; an interrupted call is retried, and 0
        // means the end of the file.
        const ssize_t got = pread(m_fd, out + done, size - done, static_cast<off_t>(m_filePointer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
        m_filePointer += static_cast<uint64_t>(got);
    }
    failed = failed || m_fd < 0;
    return done;
}

bool CXpegFileReader::ReadExact(void* data, size_t size)
{
    bool failed = false;
    return ReadSome(data, size, failed) == size;
}

bool CXpegFileReader::ReadBe32(uint32_t& value)
{
    uint8_t bytes[4];
    if (!ReadExact(bytes, sizeof bytes))
        return false;
    value = GetBe32(bytes);
    return true;
}

bool CXpegFileReader::ReadBe64(uint64_t& value)
{
    uint8_t bytes[8];
    if (!ReadExact(bytes, sizeof bytes))
        return false;
    value = GetBe64(bytes);
    return true;
}

bool CXpegFileReader::ReadLe32(uint32_t& value)
{
    uint8_t bytes[4];
    if (!ReadExact(bytes, sizeof bytes))
        return false;
    value = GetLe32(bytes);
    return true;
}

} // namespace XPegVideoFile
